/*
 * Four threads each run twenty rounds of building a tree, saving it as MBX to memory, loading it,
 * copying it and checking the names in the copy. The test itself shares only a mismatch counter
 * between them, which the main thread checks once all have ended.
 */
#include "kernel/MXmlItem.h"

#include "kernel/MMemoryStream.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

// Element and attribute names are shared by the whole process: threads that build, copy, load
// and destroy trees at once, with names in common and names of their own, must each read back
// exactly the names they gave.
TEST(MXmlNameConcurrency, ThreadsBuildTreesWithSharedAndOwnNames)
{
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&wrong, t] {
            for (int round = 0; round < 20; ++round)
            {
                MXmlItem tree(MStringT<60>("catalogue"));
                for (int i = 0; i < 50; ++i)
                {
                    // The remainder makes each thread ask for its seven own names again and again:
                    // for t = 2, both i = 2 and i = 9 give "thread2-2".
                    const std::string own = "thread" + std::to_string(t) + "-" + std::to_string(i % 7);
                    const std::string name = i % 2 ? "packages" : own;
                    MXmlItem* child = tree.AddSubItem(MStringT<60>(name.c_str()));
                    child->SetAttribute(MStringAndHashT<24>(MStringT<60>(i % 3 ? "version" : own.c_str())), MVariant(MStringT<60>("1")));
                    child->AddSubItem(MStringT<60>(std::string(80, char('a' + t)).c_str()));
                }
                MMemoryStream stream;
                tree.SaveMBX(stream, false);
                // Loading starts at the stream's position, which the save left at the end.
                stream.Seek(0, MStream::SeekFromStart);
                MXmlItem loaded;
                loaded.LoadMBX(stream);
                MXmlItem copy;
                copy = loaded;
                int i = 0;
                // i follows the children in the order they were added, so the expected names can
                // be worked out again.
                for (const MXmlItem* child = copy.GetFirstChild(); child; child = child->GetNext(), ++i)
                {
                    const std::string own = "thread" + std::to_string(t) + "-" + std::to_string(i % 7);
                    if (child->GetName().GetSTDString() != (i % 2 ? "packages" : own) ||
                        MStringT<60>(child->GetFirstAttribute()->GetName().GetString()).GetSTDString() != (i % 3 ? "version" : own) ||
                        child->GetFirstChild()->GetName().GetSTDString() != std::string(80, char('a' + t)))
                        ++wrong;
                }
                // A lost child would otherwise just end the loop early, with no mismatch counted.
                if (i != 50)
                    ++wrong;
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong, 0);
}
