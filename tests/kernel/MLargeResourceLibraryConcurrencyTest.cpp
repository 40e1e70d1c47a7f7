/*
 * Runs the library code under several threads, once while compiling and once while reading. The
 * first test compresses a folder on worker threads and counts finished tasks through a fake
 * window. The second compiles eight files of different length into a library on disk, opens it by
 * path, and lets four threads read the items through one shared library object, with a new loader
 * for each read. The threads report mismatches through an atomic counter that is checked after the
 * joins.
 */
#include "kernel/MLargeResourceLibrary.h"

#include "kernel/MFileStream.h"
#include "kernel/MMemoryStream.h"
#include "kernel/MProgressWindowOrBar.h"

#include "MLargeResourceLibraryTestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace MLargeResourceLibraryTest;

// A parallel compilation (flag 0x01 without 0x08) compresses the items on the first thread
// pool's workers and writes them in order under one lock; every finished task is counted once.
TEST(MLargeResourceLibraryConcurrency, ParallelCompileCountsTasksOnTheWindowsLastBar)
{
    MScratchFolder scratch;
    for (int i = 0; i < 40; ++i)
        MScratchFolder::Write(scratch.Home("src/f" + std::to_string(i)), RandomBytes(2000, i));
    MXmlItem definition(MStringT<60>("Package"));
    DescribeTree(scratch.Home("src"), definition);
    MMemoryStream output;
    MLargeResourceLibrary::MItemResolver resolver;
    FakeWindow window;
    MProgressWindowOrBar progress(&window, nullptr, nullptr);
    MLargeResourceLibrary::Compile(Text(scratch.Home("src")), definition, output, resolver, progress, 0x23, 80);
    // One task per file: forty files give forty tasks, and the definition's root adds none.
    EXPECT_EQ(window.Tasks, 40);
}

// A library opened by path reads its file with positioned reads: loaders on several threads read
// their items at once, each getting its own bytes.
TEST(MLargeResourceLibraryConcurrency, LoadersOfALibraryFileReadOnSeveralThreadsAtOnce)
{
    MScratchFolder scratch;
    std::vector<std::string> contents;
    for (int i = 0; i < 8; ++i)
    {
        // Seed and length both change with i, from 300000 to 307000 bytes, so the bytes of a
        // neighbouring item cannot pass for the right ones.
        contents.push_back(RandomBytes(300000 + 1000 * i, i));
        MScratchFolder::Write(scratch.Home("src/f" + std::to_string(i)), contents.back());
    }
    // 0x0A leaves bit 0x01 out, so the items lie uncompressed in the file; 0x2B has it set, so the
    // loaders decompress while they read.
    for (int flags : {0x0A, 0x2B})
    {
        SCOPED_TRACE(flags);
        MXmlItem definition(MStringT<60>("Package"));
        DescribeTree(scratch.Home("src"), definition);
        const std::string path = scratch.Home("library-" + std::to_string(flags));
        {
            MFileStream output(Text(path), MFileStream::FlagWrite | MFileStream::FlagCreate);
            MLargeResourceLibrary::MItemResolver resolver;
            MProgressWindowOrBar progress;
            MLargeResourceLibrary::Compile(Text(scratch.Home("src")), definition, output, resolver, progress, flags, 80);
        }
        MLargeResourceLibrary library;
        library.Load(Text(path));
        std::vector<MXmlItem*> items;
        for (MXmlItem* item = library.GetFirstChild(); item; item = item->GetNext())
            items.push_back(item);
        ASSERT_EQ(items.size(), contents.size());
        std::atomic<int> wrong{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&, t] {
                for (size_t i = 0; i < items.size(); ++i)
                {
                    // Thread t begins at item 3t modulo 8, that is at 0, 3, 6 and 1, so the
                    // threads start on different items and still visit all eight.
                    const size_t index = (i + static_cast<size_t>(t) * 3) % items.size();
                    std::unique_ptr<MLargeResourceLibraryLoader> loader(library.GetFile(*items[index]));
                    std::string bytes;
                    char piece[5000];
                    for (long long count; (count = loader->Reader.Read(piece, sizeof piece)) > 0;)
                        bytes.append(piece, static_cast<size_t>(count));
                    // DescribeTree sorts the names: f0 … f7.
                    if (bytes != contents[index])
                        ++wrong;
                }
            });
        for (std::thread& thread : threads)
            thread.join();
        EXPECT_EQ(wrong.load(), 0);
    }
}
