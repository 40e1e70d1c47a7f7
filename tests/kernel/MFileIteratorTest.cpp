#include "kernel/MFileIterator.h"

#include "kernel/MPlatformServices.h"
#include "kernel/MSystemPath.h"

#include "MFileTestHelpers.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <vector>

namespace
{
using Lib = MScratchFolder;

std::vector<std::string> Items(const MStringList& list)
{
    std::vector<std::string> result;
    for (const MStringT<60>& item : list)
        result.push_back(item.GetSTDString());
    return result;
}

TEST(MFileFilterTest, TypesMatchByExtension)
{
    MFileFilter filter;
    filter.Add(MStringT<60>("Audio files"), MStringT<60>("wav;flac"));
    filter.Add(MStringT<60>("All files"), MStringT<60>(""));
    EXPECT_TRUE(filter.Is(MStringT<60>("a.WAV")));
    EXPECT_TRUE(filter.Is(MStringT<60>("a.txt")));
    EXPECT_TRUE(filter.Is(MStringT<60>("noextension")));
    ASSERT_NE(filter.GetByExtension(MStringT<60>("wav")), nullptr);
    EXPECT_EQ(filter.GetByExtension(MStringT<60>("wav"))->Name.GetSTDString(), "Audio files");

    EXPECT_TRUE(MFileFilter::Images.Is(MStringT<60>("a.jpeg")));
    EXPECT_TRUE(MFileFilter::Images.Is(MStringT<60>("a.MIMG")));
    EXPECT_FALSE(MFileFilter::Images.Is(MStringT<60>("a.gif")));
    EXPECT_FALSE(MFileFilter::Images.Is(MStringT<60>("a")));
    EXPECT_TRUE(MFileFilter::Audio.Is(MStringT<60>("/x/y.sd2")));
    EXPECT_TRUE(MFileFilter::NAM.Is(MStringT<60>("amp.nam")));
    EXPECT_EQ(MFileFilter::Text.GetTypes().front()->Name.GetSTDString(), "Text files");
}

TEST(MFileIteratorTest, GetFileListSortsAndRelates)
{
    MScratchFolder scratch;
    Lib::Write(scratch.Home("list/10.txt"), "");
    Lib::Write(scratch.Home("list/2.txt"), "");
    Lib::Write(scratch.Home("list/a/inner.wav"), "");
    Lib::Write(scratch.Home("list/a/deep/x.txt"), "");
    Lib::Write(scratch.Home("list/.hidden"), "");
    const MStringT<60> folder = Lib::Library(scratch.Home("list"));

    MStringList list;
    MFile::GetFileList(1, 1, folder, folder, 0, list);
    EXPECT_EQ(Items(list), (std::vector<std::string>{".hidden", "2.txt", "10.txt", "a"}));

    list = MStringList();
    // In absolute paths the numbers follow a '/', so they compare as text: natural order applies
    // to numbers at the start of a name or after a blank.
    MFile::GetFileList(0, 1, MStringT<60>(), MStringT<60>("~/list/"), 1, list);
    EXPECT_EQ(Items(list), (std::vector<std::string>{scratch.Home("list/.hidden"), scratch.Home("list/10.txt"), scratch.Home("list/2.txt"),
                                                     scratch.Home("list/a/deep/x.txt"), scratch.Home("list/a/inner.wav")}));

    list = MStringList();
    MFile::GetFileList(1, 1, folder, folder, 1, list, &MFileFilter::Audio);
    EXPECT_EQ(Items(list), (std::vector<std::string>{"a", "a/deep", "a/inner.wav"}));

    list = MStringList();
    MFile::GetFileList(0, 1, MStringT<60>("~/list/2.txt"), MStringT<60>("~/list/2.txt"), 0, list);
    EXPECT_EQ(Items(list), (std::vector<std::string>{""}));
    list = MStringList();
    MFile::GetFileList(1, 1, MStringT<60>(), MStringT<60>("~/missing"), 1, list);
    EXPECT_EQ(list.Count, 0);
}

TEST(MFileIteratorTest, VirtualFoldersAndVolumes)
{
    MScratchFolder scratch;
    MFile::Iterator root(MStringT<60>("/"), 0, 0);
    MFileDescriptor entry;
    std::vector<std::string> names;
    while (root.GetNext(entry))
    {
        EXPECT_TRUE(entry.IsDirectory && entry.IsSpecial);
        names.push_back(entry.Name.GetSTDString() + (entry.IsUserFolder ? "*" : ""));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Applications", "Library", "System", "Users", "Volumes", scratch.Home() + "*", scratch.Home("Desktop") + "*",
                                               scratch.Home("Documents") + "*", scratch.Home("Downloads") + "*"}));
    EXPECT_EQ(MDirectoryTreeBase(entry).DisplayName.GetSTDString(), "Downloads");

    Lib::Write(scratch.Root("Users/alice/file"), "");
    MFile::Iterator users(MStringT<60>("/uSeRs"), 1, 1);
    names.clear();
    while (users.GetNext(entry))
        names.push_back(entry.Name.GetSTDString() + (entry.IsUserFolder ? "*" : ""));
    EXPECT_EQ(names, (std::vector<std::string>{"alice", "home*"}));

    Lib::Write(scratch.Root("Volumes/plain"), "");
    ASSERT_EQ(symlink("/", scratch.Root("Volumes/Startup").c_str()), 0);
    Lib::Write(scratch.Root("Volumes/Disk:2/x"), "");
    MStringList drives;
    MFile::GetDriveList(drives);
    EXPECT_EQ(Items(drives), (std::vector<std::string>{"/Volumes/Disk:2", "/Volumes/plain", "/Volumes/Startup"}));
}

/** Hands out distinct tokens instead of real bitmaps and records what it was asked for. */
class FakeIcons final : public MPlatformServices
{
public:
    MBitmap* LoadDirectoryIcon(const MStringT<60>& path) override
    {
        ++DirectoryLoads;
        if (MScratchFolder::Read(path.GetSTDString()) == "broken")
            throw MException("", "Not a PNG.", 0);
        return reinterpret_cast<MBitmap*>(&Tokens[MFileIcon::Count]);
    }
    MBitmap* LoadFileIcon(MFileIcon::Enum icon) override { return reinterpret_cast<MBitmap*>(&Tokens[icon]); }
    MBitmap* Token(int index) { return reinterpret_cast<MBitmap*>(&Tokens[index]); }

    char Tokens[MFileIcon::Count + 1] = {};
    int DirectoryLoads = 0;
};

TEST(MFileIteratorTest, FileIconsGoThroughThePlatformServices)
{
    MScratchFolder scratch;
    FakeIcons icons;
    MPlatformServices::Set(&icons);
    MBitmap* unused = nullptr;
    MBitmap& bitmap = *reinterpret_cast<MBitmap*>(&unused);

    Lib::Write(scratch.Home("pictured/.directoryicon"), "png");
    Lib::Write(scratch.Home("pictured/sub/deeper/.keep"), "");
    Lib::Write(scratch.Home("broken/.directoryicon"), "broken");
    Lib::Write(scratch.Home("plain/.keep"), "");
    EXPECT_EQ(MFile::GetFileIcon(MStringT<60>("~/pictured/sub/deeper"), bitmap), icons.Token(MFileIcon::Count));
    EXPECT_EQ(MFile::GetFileIcon(MStringT<60>("~/pictured"), bitmap), icons.Token(MFileIcon::Count));
    EXPECT_EQ(icons.DirectoryLoads, 1);
    EXPECT_EQ(MFile::GetFileIcon(MStringT<60>("~/broken"), bitmap), nullptr);

    EXPECT_EQ(MFile::GetFileIcon(MFile::SystemPath::Get(MFile::SystemPath::User), bitmap), icons.Token(MFileIcon::Home));
    EXPECT_EQ(MFile::GetFileIcon(MFile::SystemPath::Get(MFile::SystemPath::Download), bitmap), icons.Token(MFileIcon::Downloads));
    EXPECT_EQ(MFile::GetFileIcon(MStringT<60>("~/plain"), bitmap), icons.Token(MFileIcon::Folder));
    EXPECT_EQ(MFile::GetFileIcon(MStringT<60>("a.mp3"), bitmap), icons.Token(MFileIcon::FileAudio));
    EXPECT_EQ(MFile::GetFileIcon(MStringT<60>("a.png"), bitmap), icons.Token(MFileIcon::FileImage));
    EXPECT_EQ(MFile::GetFileIcon(MStringT<60>("a.pdf"), bitmap), icons.Token(MFileIcon::FileText));
    EXPECT_EQ(MFile::GetFileIcon(MStringT<60>("a.xyz"), bitmap), icons.Token(MFileIcon::File));
    MPlatformServices::Set(nullptr);
}
} // namespace
