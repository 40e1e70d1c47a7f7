/*
 * Checks extension filters, directory listing, drives, mount points and icon lookup, mostly
 * against a scratch directory tree. Tests that reach the file system create an MScratchFolder
 * first, because paths such as "~/list" or "/Users" resolve into its tree. They place entries
 * through the native paths of Home() and Root(), query the library with its own path forms and
 * compare the answers. The filter and mount table tests work on names and text alone. The icon
 * test also registers a fake platform service, which has to be removed again before it goes out of
 * scope.
 */
#include "kernel/MFileIterator.h"

#include "kernel/MFileSystemRoot.h"
#include "kernel/MFileVolumes_p.h"
#include "kernel/MPathFormat.h"
#include "kernel/MPlatformServices.h"
#include "kernel/MSystemPath.h"

#include "../common/MNativeNames.h"
#include "MFileTestHelpers.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{
using Lib = MScratchFolder;

// Copies the list into a standard vector, so one EXPECT_EQ checks content, order and length
// together and prints both sides on a mismatch.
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
    // An empty extension list matches every name, even one without an extension. This second type
    // is why "a.txt" and "noextension" pass below, while "a.WAV" already matches the first type
    // regardless of case.
    filter.Add(MStringT<60>("All files"), MStringT<60>(""));
    EXPECT_TRUE(filter.Is(MStringT<60>("a.WAV")));
    EXPECT_TRUE(filter.Is(MStringT<60>("a.txt")));
    EXPECT_TRUE(filter.Is(MStringT<60>("noextension")));
    // ASSERT stops the test on null, because the next line dereferences the result. The lookup has
    // to yield the specific type and not the catch-all that would accept "wav" as well.
    ASSERT_NE(filter.GetByExtension(MStringT<60>("wav")), nullptr);
    EXPECT_EQ(filter.GetByExtension(MStringT<60>("wav"))->Name.GetSTDString(), "Audio files");

    EXPECT_TRUE(MFileFilter::Images.Is(MStringT<60>("a.jpeg")));
    EXPECT_TRUE(MFileFilter::Images.Is(MStringT<60>("a.MIMG")));
    EXPECT_FALSE(MFileFilter::Images.Is(MStringT<60>("a.gif")));
    // Without a catch-all type in the filter, a name that has no extension is rejected.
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
    // The results show what the arguments do: the first admits folders, the equal third and fourth
    // make names relative to the listed folder, and the 0 before the list keeps the listing from
    // descending. So "a" appears, but nothing inside it.
    MFile::GetFileList(1, 1, folder, folder, 0, list);
    // Leading numbers compare by value, 2 before 10, where plain text order would put "10.txt"
    // first. Hidden files are listed too.
    EXPECT_EQ(Items(list), (std::vector<std::string>{".hidden", "2.txt", "10.txt", "a"}));

    list = MStringList();
    // In absolute paths the numbers follow a '/', so they compare as text: natural order applies
    // to numbers at the start of a name or after a blank.
    MFile::GetFileList(0, 1, MStringT<60>(), MStringT<60>("~/list/"), 1, list);
    EXPECT_EQ(Items(list), (std::vector<std::string>{scratch.Home("list/.hidden"), scratch.Home("list/10.txt"), scratch.Home("list/2.txt"),
                                                     scratch.Home("list/a/deep/x.txt"), scratch.Home("list/a/inner.wav")}));

    list = MStringList();
    // The filter applies to files only. "a/deep" stays although its single file, x.txt, is
    // filtered out, so a filtered listing can contain folders without a match.
    MFile::GetFileList(1, 1, folder, folder, 1, list, &MFileFilter::Audio);
    EXPECT_EQ(Items(list), (std::vector<std::string>{"a", "a/deep", "a/inner.wav"}));

    list = MStringList();
    // A path that names a file lists that one file. Relative to itself its name is empty, so the
    // result is one empty string and not an empty list.
    MFile::GetFileList(0, 1, MStringT<60>("~/list/2.txt"), MStringT<60>("~/list/2.txt"), 0, list);
    EXPECT_EQ(Items(list), (std::vector<std::string>{""}));
    list = MStringList();
    // A missing folder is no error; it leaves the list empty.
    MFile::GetFileList(1, 1, MStringT<60>(), MStringT<60>("~/missing"), 1, list);
    EXPECT_EQ(list.Count, 0);
}

TEST(MFileIteratorTest, VirtualFoldersAndVolumes)
{
    MScratchFolder scratch;
    // The user's folders are listed as far as they exist; listing makes none.
    MFileDescriptor entry;
    // Captures the outer entry by reference, so the last entry read stays available after the
    // call. The trailing "*" folds the IsUserFolder flag into the name, letting one comparison
    // check both.
    const auto listRoot = [&entry] {
        MFile::Iterator root(MStringT<60>("/"), 0, 0);
        std::vector<std::string> names;
        while (root.GetNext(entry))
        {
            EXPECT_TRUE(entry.IsDirectory && entry.IsSpecial);
            names.push_back(entry.Name.GetSTDString() + (entry.IsUserFolder ? "*" : ""));
        }
        return names;
    };
    EXPECT_EQ(listRoot(), (std::vector<std::string>{"Applications", "Library", "System", "Users", "Volumes", scratch.Home() + "*"}));
    for (const char* folder : {"Desktop", "Documents", "Downloads"})
        EXPECT_FALSE(std::filesystem::exists(scratch.Home(folder))) << folder;
    std::filesystem::create_directory(scratch.Home("Desktop"));
    std::filesystem::create_directory(scratch.Home("Downloads"));
    // Documents still does not exist, so it is left out between its two neighbours. User folders
    // carry their full native path as name, unlike the system folders before them.
    EXPECT_EQ(listRoot(), (std::vector<std::string>{"Applications", "Library", "System", "Users", "Volumes", scratch.Home() + "*", scratch.Home("Desktop") + "*",
                                                    scratch.Home("Downloads") + "*"}));
    EXPECT_FALSE(std::filesystem::exists(scratch.Home("Documents")));
    // Relies on entry still holding the last item of the listing, as the final GetNext that
    // returns false leaves it untouched. The display name is just the last component of the full
    // path.
    EXPECT_EQ(MDirectoryTreeBase(entry).DisplayName.GetSTDString(), "Downloads");

    Lib::Write(scratch.Root("Users/alice/file"), "");
    // The odd spelling checks that virtual folders are found regardless of case. Here the home
    // folder appears under its bare name, yet is still marked as a user folder.
    MFile::Iterator users(MStringT<60>("/uSeRs"), 1, 1);
    std::vector<std::string> names;
    while (users.GetNext(entry))
        names.push_back(entry.Name.GetSTDString() + (entry.IsUserFolder ? "*" : ""));
    EXPECT_EQ(names, (std::vector<std::string>{"alice", "home*"}));

    Lib::Write(scratch.Root("Volumes/plain"), "");
    // Three kinds of entry count as drives: a plain file, a symbolic link to "/" and a folder with
    // a colon in its name. They come back sorted without regard to case, so "plain" precedes
    // "Startup".
    ASSERT_EQ(symlink("/", scratch.Root("Volumes/Startup").c_str()), 0);
    Lib::Write(scratch.Root("Volumes/Disk:2/x"), "");
    MStringList drives;
    MFile::GetDriveList(drives);
    EXPECT_EQ(Items(drives), (std::vector<std::string>{"/Volumes/Disk:2", "/Volumes/plain", "/Volumes/Startup"}));
    // A drive is a direct entry of the volumes folder, and only that.
    EXPECT_TRUE(MFile::IsDrivePath(MStringT<60>("/Volumes/Disk:2")));
    EXPECT_TRUE(MFile::IsDrivePath(MStringT<60>("/Volumes/Disk:2/")));
    EXPECT_FALSE(MFile::IsDrivePath(MStringT<60>("/Volumes/Disk:2/x")));
    EXPECT_FALSE(MFile::IsDrivePath(MStringT<60>("/Volumes")));
    EXPECT_FALSE(MFile::IsDrivePath(MStringT<60>("/Users/alice")));
}

TEST(MFileIteratorTest, TheUsersFoldersOfTheRootSortAfterTheSystemFolders)
{
    MScratchFolder scratch;
    for (const char* folder : {"Desktop", "Documents", "Downloads"})
        std::filesystem::create_directory(scratch.Home(folder));
    MFile::Iterator root(MStringT<60>("/"), 1, 0);
    MFileDescriptor entry;
    std::vector<int> priorities;
    while (root.GetNext(entry))
        priorities.push_back(MDirectoryTreeBase(entry).Priority);
    // Five system folders have priority 0; the home folder, Desktop, Documents and Downloads have
    // priority 1. Creating all three folders beforehand is what makes the count nine.
    EXPECT_EQ(priorities, (std::vector<int>{0, 0, 0, 0, 0, 1, 1, 1, 1}));
}

TEST(MFileIteratorTest, WithoutAVolumesFolderNoEntryOfItIsADrive)
{
    MScratchFolder scratch;
    // The volumes are then the machine's own mount points, which no path below "/Volumes" names.
    EXPECT_FALSE(MFile::IsDrivePath(MStringT<60>("/Volumes/plain")));
    MFile::Iterator volumes(MStringT<60>("/Volumes"), 1, 0);
    MFileDescriptor entry;
    // How many mount points turn up depends on the machine, possibly none, so the checks hold for
    // each entry and no count is expected. Names are absolute here, which lets them go to
    // IsDrivePath unchanged.
    while (volumes.GetNext(entry))
    {
        EXPECT_TRUE(entry.IsDirectory && entry.IsSpecial);
        EXPECT_EQ(entry.Name.GetAt(0), '/') << entry.Name.GetSTDString();
        EXPECT_TRUE(MFile::IsDrivePath(entry.Name)) << entry.Name.GetSTDString();
    }
}

TEST(MFileIteratorTest, EveryNameIsListedAndNamesItsEntry)
{
    MScratchFolder scratch;
    const std::vector<std::string> names = MNativeNames::Names(60, 123);
    std::set<std::string> made;
    // Indexes 0, 3, 6 and so on become folders; the others become files of i bytes. As file sizes
    // differ, a name that resolved to another file would show up in the size check below.
    for (size_t i = 0; i < names.size(); ++i)
    {
        const std::string native = scratch.Home("mixed/" + names[i]);
        if (i % 3 == 0)
            std::filesystem::create_directories(native);
        else
            Lib::Write(native, std::string(i, 'x'));
        made.insert(native);
    }
    const MStringT<60> folder("~/mixed");
    MFile::Iterator iterator(folder, 1, 1);
    MFileDescriptor entry;
    std::set<std::string> listed;
    while (iterator.GetNext(entry))
    {
        // The name joined to its folder reaches the very entry the system listed.
        const MStringT<60> path = MPathFormat<0>::AppendPath(folder, entry.Name);
        const std::string native = MFileSystemRoot::GetNativePath(path);
        listed.insert(native);
        // PrintToString escapes unusual bytes, keeping a failure message readable whatever the
        // generated name contains.
        EXPECT_EQ(entry.IsDirectory != 0, std::filesystem::is_directory(native)) << testing::PrintToString(native);
        if (!entry.IsDirectory)
        {
            EXPECT_EQ(MFile::GetFileSize(path), static_cast<int64_t>(std::filesystem::file_size(native))) << testing::PrintToString(native);
        }
    }
    // Comparing sets ignores the listing order but reports both names that were missed and names
    // that lead to something never created.
    EXPECT_EQ(listed, made);
}

TEST(MFileVolumesTest, MountPointsBelowTheUsersMediaFolders)
{
    // Records in the format of Linux mountinfo, where the fifth field is the mount point and
    // special bytes are octal escapes: \040 is a blank, \377 the byte 0xFF. Record 48 ends after
    // its fourth field, so it has no mount point.
    const std::string table =
        "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
        "40 22 8:17 / /media/alice/STICK rw,nosuid shared:20 - vfat /dev/sdb1 rw\n"
        "41 22 8:18 / /media/alice/My\\040Disk rw shared:21 - exfat /dev/sdb2 rw\n"
        "42 22 8:19 / /run/media/alice/Backup rw - ext4 /dev/sdc1 rw\n"
        "43 22 8:20 / /mnt/data rw - ext4 /dev/sdd1 rw\n"
        "44 22 8:21 / /mnt rw - ext4 /dev/sdd2 rw\n"
        "45 22 8:22 / /media/bob/Other rw - vfat /dev/sde1 rw\n"
        "46 22 8:23 / /media/aliceX/Near rw - vfat /dev/sde2 rw\n"
        // Bytes that are no UTF-8 are the point's own.
        "47 22 8:24 / /media/alice/Bad\\377 rw - vfat /dev/sde3 rw\n"
        "48 22 8:25 /media/alice/STICK\n"
        "49 22 8:17 / /media/alice/STICK rw - vfat /dev/sdb1 rw\n"
        // Steps are resolved before the comparison: these lie outside, or are a point seen before.
        "50 22 8:26 / /mnt/../etc rw - ext4 /dev/sdf1 rw\n"
        "51 22 8:27 / /media/alice/../bob/Other rw - vfat /dev/sdf2 rw\n"
        "52 22 8:28 / /mnt/data/.. rw - ext4 /dev/sdf3 rw\n"
        "53 22 8:29 / /mnt/./data rw - ext4 /dev/sdf4 rw\n"
        "54 22 8:30 / /mnt/.//more/../Disk rw - ext4 /dev/sdf5 rw\n";
    const std::vector<MStringT<60>> points = MFileVolumes::ParseMountInfo(table, MFileVolumes::GetMountFolders("alice"));
    std::vector<std::string> texts;
    for (const MStringT<60>& point : points)
        texts.push_back(point.GetSTDString());
    // Points keep the order of the table and appear once. "/mnt" itself is dropped because a point
    // must lie below a mount folder, and "/media/aliceX/Near" because the match covers whole
    // components. Record 52 resolves to "/mnt" and is dropped, 53 repeats "/mnt/data", and 54
    // resolves to "/mnt/Disk" and is kept.
    EXPECT_EQ(texts, (std::vector<std::string>{"/media/alice/STICK", "/media/alice/My Disk", "/run/media/alice/Backup", "/mnt/data",
                                               "/media/alice/Bad\xFF", "/mnt/Disk"}));
    EXPECT_FALSE(MFileVolumes::IsBelowMountFolder("/mnt/../etc"));
    // Two steps up from "/mnt/x" lead to "/", outside the mount folder, although the text starts
    // with "/mnt/".
    EXPECT_FALSE(MFileVolumes::IsBelowMountFolder("/mnt/x/../.."));
    EXPECT_TRUE(MFileVolumes::IsBelowMountFolder("/mnt/x/../Disk"));
    // A user name that is no plain path component keeps only the shared folder.
    EXPECT_EQ(MFileVolumes::GetMountFolders("../x"), (std::vector<std::string>{"/mnt"}));
    // An empty name is refused like "../x"; appended to "/media" it would select the folder shared
    // by all users.
    EXPECT_EQ(MFileVolumes::GetMountFolders(""), (std::vector<std::string>{"/mnt"}));
}

/** Hands out distinct tokens instead of real bitmaps and records what it was asked for. */
class FakeIcons final : public MPlatformServices
{
public:
    MBitmap* LoadDirectoryIcon(const MStringT<60>& path) override
    {
        // Counts before the possible throw, so failed loads are included.
        ++DirectoryLoads;
        if (MScratchFolder::Read(path.GetSTDString()) == "broken")
            throw MException("", "Not a PNG.", 0);
        // Uses the slot one past the last enum value, which keeps a folder's own picture distinct
        // from every built-in icon.
        return reinterpret_cast<MBitmap*>(&Tokens[MFileIcon::Count]);
    }
    MBitmap* LoadFileIcon(MFileIcon::Enum icon) override { return reinterpret_cast<MBitmap*>(&Tokens[icon]); }
    MBitmap* Token(int index) { return reinterpret_cast<MBitmap*>(&Tokens[index]); }

    // Only the addresses matter: one per icon plus one for folder pictures. The tests compare them
    // and never read a bitmap through them.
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
    // Neither "deeper" nor "sub" has a picture, so the search climbs to "pictured" and uses the
    // one there.
    EXPECT_EQ(MFile::GetFileIcon(MStringT<60>("~/pictured/sub/deeper"), bitmap), icons.Token(MFileIcon::Count));
    EXPECT_EQ(MFile::GetFileIcon(MStringT<60>("~/pictured"), bitmap), icons.Token(MFileIcon::Count));
    // Two lookups caused one load, so the picture is remembered for the folder that holds it. This
    // has to be checked before the "broken" lookup, which raises the counter too.
    EXPECT_EQ(icons.DirectoryLoads, 1);
    // The exception from the loader does not reach the caller. The result is null, not the general
    // folder icon.
    EXPECT_EQ(MFile::GetFileIcon(MStringT<60>("~/broken"), bitmap), nullptr);

    EXPECT_EQ(MFile::GetFileIcon(MFile::SystemPath::Get(MFile::SystemPath::User), bitmap), icons.Token(MFileIcon::Home));
    EXPECT_EQ(MFile::GetFileIcon(MFile::SystemPath::Get(MFile::SystemPath::Download), bitmap), icons.Token(MFileIcon::Downloads));
    EXPECT_EQ(MFile::GetFileIcon(MStringT<60>("~/plain"), bitmap), icons.Token(MFileIcon::Folder));
    // These files are never created; the icon follows from the extension alone, and an unknown one
    // gets the general file icon.
    EXPECT_EQ(MFile::GetFileIcon(MStringT<60>("a.mp3"), bitmap), icons.Token(MFileIcon::FileAudio));
    EXPECT_EQ(MFile::GetFileIcon(MStringT<60>("a.png"), bitmap), icons.Token(MFileIcon::FileImage));
    EXPECT_EQ(MFile::GetFileIcon(MStringT<60>("a.pdf"), bitmap), icons.Token(MFileIcon::FileText));
    EXPECT_EQ(MFile::GetFileIcon(MStringT<60>("a.xyz"), bitmap), icons.Token(MFileIcon::File));

    // Within a look-up scope siblings find what they found without one.
    Lib::Write(scratch.Home("pictured/sub/other/.keep"), "");
    Lib::Write(scratch.Home("plain/other/.keep"), "");
    Lib::Write(scratch.Home("plain/third/.directoryicon"), "png");
    {
        // The scope lasts until the end of this block, and the lookups inside it share what they
        // learn about parent folders.
        const MFile::IconLookupScope scope;
        EXPECT_EQ(MFile::GetFileIcon(MStringT<60>("~/pictured/sub/deeper"), bitmap), icons.Token(MFileIcon::Count));
        EXPECT_EQ(MFile::GetFileIcon(MStringT<60>("~/pictured/sub/other"), bitmap), icons.Token(MFileIcon::Count));
        EXPECT_EQ(MFile::GetFileIcon(MStringT<60>("~/plain/other"), bitmap), icons.Token(MFileIcon::Folder));
        // Climbing from "plain/other" passed through "plain" and recorded that it has no picture,
        // so this check depends on the lookup before it. The scope is asked with the native path,
        // not the "~" form.
        EXPECT_TRUE(scope.IsKnownWithoutIcon(MStringT<60>(scratch.Home("plain").c_str())));
        EXPECT_EQ(MFile::GetFileIcon(MStringT<60>("~/plain/third"), bitmap), icons.Token(MFileIcon::Count)) << "its own folder is looked at";
    }
    // The fake lives on this test's stack, so it must be unregistered before the function returns
    // or later lookups would use a dangling pointer. Failed EXPECT checks still reach this line; a
    // failed ASSERT would skip it.
    MPlatformServices::Set(nullptr);
}
} // namespace
