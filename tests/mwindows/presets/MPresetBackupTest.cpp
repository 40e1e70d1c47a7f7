/*
 * Runs preset backup and restore against real folders and checks the results from outside. A
 * fixture builds a small user folder, a backup packs it into one library file in a temporary
 * folder, and the tests then empty, keep or replace the user folder before restoring into it.
 * Library contents are cross-checked with a Python reader, zstd and plain byte comparison, so a
 * fault shared by the writing and reading code would still show. Other libraries are compiled by
 * hand to carry item paths and contents chosen by the test. The restore tests look at the files on
 * disk as well as at the returned counts, error text and report.
 */
#include "mwindows/presets/MPresetBackup.h"

#include "kernel/MException.h"
#include "kernel/MFileStream.h"
#include "kernel/MLargeResourceLibrary.h"
#include "kernel/MProgressWindowOrBar.h"
#include "mwindows/presets/MPresetFile.h"
#include "mwindows/presets/MPresetManager.h"

#include "PresetTestSupport.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <sstream>

using namespace PresetTest;

namespace
{
// A user folder filled on construction, with the library written to the temporary folder. The two
// are separate, so a test can delete the whole root and still restore from the library.
struct Backups
{
    Folders Scratch;
    MProgressWindowOrBar Progress;

    Backups()
    {
        // A packed file as a manager writes it, a text one in a sub-folder, and what backup leaves.
        FakePresetObject object;
        MControl control;
        MPresetManager manager;
        manager.Initialize(object, "A", nullptr, MStringT<60>());
        manager.AddNamedPreset(control, "Pad", false, true);
        Write("Sub/B.presets", R"(<Bpresets><preset name="b1"><state value="1"/></preset></Bpresets>)");
        // Neither this old-style name nor the text file below ends in ".presets", so the library
        // is expected to hold just two items.
        Write("Old/Cpresets.xml", "<x/>");
        Write("notes.txt", "notes");
        // Occupies the first name a safety copy of A.presets would take. A later restore must
        // therefore pick "A 2.presets", and the backup itself must skip this folder.
        Write("PRESETBACKUP/A.presets", "an older safety copy");
    }
    std::string Root(const std::string& tail = "") const { return Scratch.User(tail); }
    void Write(const std::string& relative, const std::string& text) const { MScratchFolder::Write(Root(relative), text); }
    MStringT<60> Lib() const { return Folders::Lib(Root()); }

    std::string Backup()
    {
        const std::string path = Scratch.Temp("all.presetbackup");
        MPresetBackup::Backup(Lib(), Folders::Lib(path), Progress);
        return path;
    }
};

/** The file items of a library as the outside reader sees them: path, first byte, end. */
std::vector<std::tuple<std::string, long long, long long>> Items(const std::string& library)
{
    // An item's end is not read directly but derived as the next larger start, with the data size
    // closing the last one. Starts 0 and 120 with a data size of 300 give the ranges 0 to 120 and
    // 120 to 300.
    const std::string script =
        "import sys; sys.path.insert(0, sys.argv[1]); import lrl_reader as r\n"
        "data, info = r.read_library(sys.argv[2])\n"
        "files = [a for k, a in r.items_of(info['root']) if k == 'file']\n"
        "starts = sorted({a['filestart'] for a in files} | {info['data_size']})\n"
        "for a in files: print(a['path'], a['filestart'], next(s for s in starts if s > a['filestart']))\n";
    MScratchFolder::Write(library + ".py", script);
    // Each printed line is read back as three whitespace-separated fields, so item paths must not
    // contain spaces. Reading stops at the first line that does not parse, and a script that
    // prints nothing yields an empty list.
    std::istringstream lines(Shell("python3 '" + library + ".py' '" KESTOWE_SOURCE_DIR "/tests/tools' '" + library + "'"));
    std::vector<std::tuple<std::string, long long, long long>> items;
    std::string path;
    long long start = 0, end = 0;
    while (lines >> path >> start >> end)
        items.emplace_back(path, start, end);
    return items;
}

std::vector<std::string> Found(const std::string& root)
{
    // An independent list of what a backup should contain. The sed step strips the leading "./"
    // that find prints, so the paths compare directly with the item paths in the library.
    std::istringstream lines(Shell("cd '" + root + "' && find . -type f -name '*.presets' -not -path './PRESETBACKUP/*' | sed 's|^\\./||' | sort"));
    std::vector<std::string> paths;
    for (std::string line; std::getline(lines, line);)
        paths.push_back(line);
    return paths;
}

/** Every file below root with its bytes (lock files left out). */
std::map<std::string, std::string> Contents(const std::string& root)
{
    std::map<std::string, std::string> contents;
    // Keys are relative to root, which lets a snapshot taken before the folder is deleted be
    // compared with one taken after a restore.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        if (entry.is_regular_file() && entry.path().extension() != ".lock")
            contents[std::filesystem::relative(entry.path(), root).string()] = MScratchFolder::Read(entry.path().string());
    return contents;
}

/** A resolver that gives every file item the same bytes, whatever its path says. */
class FixedItems final : public MLargeResourceLibrary::MItemResolver
{
public:
    explicit FixedItems(std::map<std::string, std::string> bytes) : Bytes(std::move(bytes)) {}
    MStream* IsFile(const MStringT<60>&, MXmlItem& element) override
    {
        // The bytes are looked up by the exact path attribute, with no check of the path, so an
        // item such as "../x.presets" reaches the library unchanged. An element that is not a
        // file, or has an unknown path, gets null.
        const auto found = Bytes.find(element.GetAttribute("path", MStringT<60>()).GetSTDString());
        if (element.GetName() != MStringT<60>("file") || found == Bytes.end())
            return nullptr;
        const std::string& text = found->second;
        auto* stream = new MMemoryStream();
        stream->Write(text.data(), static_cast<long long>(text.size()));
        // Writing leaves the position at the end, so without this a reader would start after the
        // last byte.
        stream->Seek(0, MStream::SeekFromStart);
        return stream;
    }
    std::map<std::string, std::string> Bytes;
};

/** A library of items with the given paths and bytes. */
std::string HandBuilt(const Folders& scratch, const std::map<std::string, std::string>& items)
{
    MXmlItem definition("PresetBackup");
    // The map orders the items by path and rules out duplicates. Only the path goes into the
    // definition; the bytes are supplied by the resolver during Compile.
    for (const auto& [path, bytes] : items)
        definition.AddSubItem(MStringT<60>("file"))->SetAttribute("path", MVariant(MStringT<60>(path.c_str())));
    const std::string library = scratch.Temp("hand.presetbackup");
    MFileStream output(Folders::Lib(library), MFileStream::FlagWrite | MFileStream::FlagCreate);
    FixedItems resolver(items);
    MProgressWindowOrBar progress;
    // 0x23 is also the value that the first backup test finds, low byte first, in the last four
    // bytes of a library.
    MLargeResourceLibrary::Compile(MStringT<60>(), definition, output, resolver, progress, 0x23, 80);
    return library;
}
} // namespace

//==============================================================================
// Backup

TEST(MPresetBackupTest, TheBackupHoldsEveryPresetsFileAsAnOutsideReaderAndDecoderSeeIt)
{
    Backups backups;
    const std::string library = backups.Backup();
    EXPECT_EQ(Shell("tail -c 4 '" + library + "' | xxd -p"), "23000000\n");

    const auto items = Items(library);
    std::vector<std::string> paths;
    for (const auto& [path, start, end] : items)
    {
        paths.push_back(path);
        // The two iflag values make dd count skip and count in bytes instead of blocks: start 120
        // and end 300 copy exactly 180 bytes. The pipeline's status is that of cmp, so it is zero
        // only if the unpacked bytes equal the file on disk.
        const std::string command = "dd if='" + library + "' iflag=skip_bytes,count_bytes skip=" + std::to_string(start) +
                                    " count=" + std::to_string(end - start) + " status=none | zstd -dc | cmp -s - '" +
                                    backups.Root(path) + "'";
        int status = -1;
        Shell(command, &status);
        EXPECT_EQ(status, 0) << path;
    }
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, Found(backups.Root()));
    // The comparison with find alone would also pass if both lists were empty, so the expected
    // names are spelled out too.
    EXPECT_EQ(paths, (std::vector<std::string>{"A.presets", "Sub/B.presets"}));

    MStringList files;
    files.Add("A.presets");
    files.Add("Sub/B.presets");
    EXPECT_EQ(MPresetBackup::GetBackupReport(files).GetSTDString(),
              "Backup has been successful, processed 2 preset files:\n\nA.presets, Sub/B.presets");
}

TEST(MPresetBackupTest, AFailedBackupLeavesNeitherAFileNorATemporaryOne)
{
    Backups backups;
    // The target gets a folder of its own, so that the emptiness check below catches a leftover
    // temporary file as well as a partial library.
    const std::string path = backups.Scratch.Temp("out/all.presetbackup");
    std::filesystem::create_directories(backups.Scratch.Temp("out"));
    MPresetFile::SetBeforeReplaceHook([](const MStringT<60>&) { throw MException::StreamFailure("disk full"); });
    EXPECT_THROW(MPresetBackup::Backup(backups.Lib(), Folders::Lib(path), backups.Progress), MException);
    // The hook is shared static state, and left in place it would make later tests throw.
    // EXPECT_THROW does not end the test when it fails, so this line is still reached.
    MPresetFile::SetBeforeReplaceHook(nullptr);
    EXPECT_TRUE(std::filesystem::is_empty(backups.Scratch.Temp("out")));
}

//==============================================================================
// Restore

TEST(MPresetBackupTest, RestoringIntoAnEmptyRootRecreatesEveryFileByteForByte)
{
    Backups backups;
    const std::string library = backups.Backup();
    const auto before = Contents(backups.Root());
    std::filesystem::remove_all(backups.Root());
    std::filesystem::create_directories(backups.Root());
    const MPresetRestoreResult result = MPresetBackup::Restore(backups.Lib(), Folders::Lib(library));
    EXPECT_EQ(result.GetReport().GetSTDString(), "Restore has been successful, processed 2 preset files:\n\nA.presets, Sub/B.presets");
    const auto after = Contents(backups.Root());
    // Two files also means that no safety copy was made, since there was nothing to overwrite. The
    // assertion is fatal because the lookups below need both entries.
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after.at("A.presets"), before.at("A.presets"));
    EXPECT_EQ(after.at("Sub/B.presets"), before.at("Sub/B.presets"));
}

TEST(MPresetBackupTest, RestoringOntoTheSameFilesMergesThemAsTextAndKeepsEveryEarlierVersion)
{
    Backups backups;
    const std::string library = backups.Backup();
    // Must be read before the restore, which rewrites A.presets as text. These packed bytes are
    // what the safety copy has to match.
    const std::string oldA = MScratchFolder::Read(backups.Root("A.presets"));
    MPresetRestoreResult result = MPresetBackup::Restore(backups.Lib(), Folders::Lib(library));
    EXPECT_EQ(result.Restored, 2) << "identical presets are replaced, so both files count";
    EXPECT_TRUE(result.Errors.IsEmpty()) << result.Errors.GetSTDString();
    int status = -1;
    Shell("xmllint --noout '" + backups.Root("A.presets") + "' '" + backups.Root("Sub/B.presets") + "'", &status);
    EXPECT_EQ(status, 0) << "merged files are written as text XML";
    EXPECT_EQ(MScratchFolder::Read(backups.Root("PRESETBACKUP/A.presets")), "an older safety copy") << "never overwritten";
    EXPECT_EQ(MScratchFolder::Read(backups.Root("PRESETBACKUP/A 2.presets")), oldA);
    // No earlier copy of this file existed, so it keeps its plain name, and its sub-folder is
    // repeated below PRESETBACKUP.
    EXPECT_EQ(MScratchFolder::Read(backups.Root("PRESETBACKUP/Sub/B.presets")),
              R"(<Bpresets><preset name="b1"><state value="1"/></preset></Bpresets>)");

    // The merged file still holds the same presets, now stamped by the merge.
    FakePresetObject object;
    MPresetManager manager;
    manager.Initialize(object, "A", nullptr, MStringT<60>());
    manager.LoadXML();
    MPointerList<MXmlItem> list;
    MPresetManager::GetPresetList(manager.PresetTree, list, false);
    EXPECT_EQ(Names(list), "Pad");

    // A second restore saves the merged text as the next free number, 3, and must leave copy 2
    // with the original packed bytes.
    const std::string textA = MScratchFolder::Read(backups.Root("A.presets"));
    MPresetBackup::Restore(backups.Lib(), Folders::Lib(library));
    EXPECT_EQ(MScratchFolder::Read(backups.Root("PRESETBACKUP/A 3.presets")), textA);
    EXPECT_EQ(MScratchFolder::Read(backups.Root("PRESETBACKUP/A 2.presets")), oldA);
}

TEST(MPresetBackupTest, ADamagedLibraryRestoresNothing)
{
    Backups backups;
    const std::string library = backups.Backup();
    std::string bytes = MScratchFolder::Read(library);
    // A byte of the definition, just before the tail.
    bytes[bytes.size() - 29] = static_cast<char>(bytes[bytes.size() - 29] ^ 0x5A);
    MScratchFolder::Write(library, bytes);
    // Starting from an empty root, any file written before the damage is noticed would show up in
    // the last check.
    std::filesystem::remove_all(backups.Root());
    std::filesystem::create_directories(backups.Root());
    EXPECT_THROW(MPresetBackup::Restore(backups.Lib(), Folders::Lib(library)), MException);
    EXPECT_TRUE(std::filesystem::is_empty(backups.Root()));
}

TEST(MPresetBackupTest, ItemPathsAreTakenOnlyAsPresetsFilesInsideTheRoot)
{
    struct Case
    {
        const char* Item;
        // Where the item is restored, relative to the root, or null if the path must be refused.
        const char* Relative;
    };
    // An old-style name has its "presets.xml" ending replaced by ".presets", whatever the case of
    // that ending, while the part before it keeps its own: "ALPHAPRESETS.XML" becomes
    // "ALPHA.presets". A bare "presets.xml" has nothing before the ending and stays as it is.
    const Case cases[] = {
        {"A.presets", "A.presets"},
        {"Alpha/Alphapresets.xml", "Alpha/Alpha.presets"},
        {"presets.xml", "presets.xml"},
        {"Alpha/ALPHAPRESETS.XML", "Alpha/ALPHA.presets"},
        {"../x.presets", nullptr},
        {"/abs/x.presets", nullptr},
        {"a/../../x.presets", nullptr},
        {"a/./x.presets", nullptr},
        {"a//x.presets", nullptr},
        {"a\\..\\x.presets", nullptr},
        {"", nullptr},
        {"notes.txt", nullptr},
        {"PRESETBACKUP/x.presets", nullptr},
        {"x.presets/", nullptr},
    };
    for (const Case& c : cases)
    {
        MStringT<60> relative;
        const bool taken = MPresetBackup::DecideRestorePath(MStringT<60>(c.Item), relative);
        EXPECT_EQ(taken, c.Relative != nullptr) << c.Item;
        // A wrong answer has already been recorded above without ending the test, so the null
        // check keeps a refused case from being compared with a null string.
        if (taken && c.Relative)
        {
            EXPECT_EQ(relative.GetSTDString(), c.Relative) << c.Item;
        }
    }
    MStringT<60> relative;
    // The explicit length of 11 carries the embedded null character into the string; a literal
    // measured up to its terminator would be just "a".
    EXPECT_FALSE(MPresetBackup::DecideRestorePath(MStringT<60>(u"a\0b.presets", 11), relative));
}

TEST(MPresetBackupTest, HostileItemsAndPlantedLinksWriteNothingOutsideTheRoot)
{
    Folders scratch;
    const std::string outside = scratch.Temp("outside");
    std::filesystem::create_directories(outside);
    MScratchFolder::Write(outside + "/victim.presets", "victim");
    const std::string root = scratch.User();
    std::filesystem::create_directories(root);
    // Two kinds of link are covered: a folder link in the middle of an item's path, and a file
    // link at its end.
    std::filesystem::create_symlink(outside, root + "/linked");
    std::filesystem::create_symlink(outside + "/victim.presets", root + "/planted.presets");
    const std::string presets = R"(<x><preset name="evil"/></x>)";
    const std::string library = HandBuilt(scratch, {{"../x.presets", presets},
                                                    {"/abs/x.presets", presets},
                                                    {"a/../../x.presets", presets},
                                                    {"linked/victim.presets", presets},
                                                    {"planted.presets", presets},
                                                    {"fine.presets", presets}});
    const MPresetRestoreResult result = MPresetBackup::Restore(Folders::Lib(root), Folders::Lib(library));
    EXPECT_EQ(result.Restored, 1);
    EXPECT_EQ(result.Processed.GetString(MStringT<60>(", ")).GetSTDString(), "fine.presets");
    EXPECT_EQ(MScratchFolder::Read(outside + "/victim.presets"), "victim");
    std::vector<std::string> outsideFiles;
    // Both "../x.presets" and "a/../../x.presets" would land beside the root, so the search covers
    // the whole scratch area and not just the root.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(scratch.Base))
        if (entry.is_regular_file() && entry.path().filename() == "x.presets")
            outsideFiles.push_back(entry.path().string());
    EXPECT_TRUE(outsideFiles.empty());
    // The link must survive as a link: replacing it with a regular file would leave the victim
    // intact but still count as restoring a refused item.
    EXPECT_TRUE(std::filesystem::is_symlink(root + "/planted.presets"));
    const std::string errors = result.Errors.GetSTDString();
    for (const char* item : {"../x.presets", "/abs/x.presets", "a/../../x.presets", "linked/victim.presets", "planted.presets"})
        EXPECT_NE(errors.find(std::string("\"") + item + "\" is not restored"), std::string::npos) << item;
    // Searching backwards from position 0 can match only there, which makes this a test that the
    // report starts with the error heading.
    EXPECT_EQ(result.GetReport().GetSTDString().rfind("There have been errors:\n\n", 0), 0u);
}

TEST(MPresetBackupTest, AFileThatCannotBeMergedIsReplacedAndTheReportSaysSo)
{
    Folders scratch;
    const std::string root = scratch.User();
    // The preset has no name, which makes the merge fail. The restore then writes the library's
    // bytes unchanged, keeps the old file as a safety copy, and counts the file as restored even
    // though an error is reported.
    MScratchFolder::Write(root + "/U.presets", R"(<x><preset><settings/></preset></x>)");
    const std::string backed = R"(<x><preset name="kept"/></x>)";
    const std::string library = HandBuilt(scratch, {{"U.presets", backed}});
    const MPresetRestoreResult result = MPresetBackup::Restore(Folders::Lib(root), Folders::Lib(library));
    EXPECT_EQ(result.Restored, 1);
    EXPECT_EQ(MScratchFolder::Read(root + "/U.presets"), backed);
    EXPECT_EQ(MScratchFolder::Read(root + "/PRESETBACKUP/U.presets"), R"(<x><preset><settings/></preset></x>)");
    EXPECT_NE(result.Errors.GetSTDString().find("Cannot merge presets without names."), std::string::npos);
}
