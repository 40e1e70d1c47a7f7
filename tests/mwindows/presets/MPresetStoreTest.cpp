/*
 * Follows a presets file from disk into a manager's tree and back, with emphasis on what happens
 * to the user's file when something goes wrong. The fixture gives a test its own scratch folders
 * and a bound but unloaded manager; the test writes a file, calls LoadXML, and compares bytes,
 * stamps or folder listings around later stores. Loading packs the settings and may itself rewrite
 * the file, so the states to compare against are taken after the load. Failures in the middle of a
 * store come from a static hook, which has to be cleared again afterwards. Locks are checked from
 * forked child processes.
 */
#include "mwindows/presets/MPresetManager.h"

#include "kernel/MException.h"
#include "kernel/MFileStream.h"
#include "kernel/MXmlStore.h"
#include "mwindows/presets/MPresetFile.h"

#include "../../common/MRecordedWarnings.h"
#include "../../common/MZLibText.h"
#include "PresetTestSupport.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace PresetTest;

namespace
{
// The presets are addressed as "A" and "F~B". Favourite and ExchangeIndex differ from the values
// shown after packing (1 and 0), so a test can tell the outer attributes from the packed ones.
const char* const Unpacked = R"(<Demopresets>
  <preset name="A" info="first" Favourite="7" ExchangeIndex="42"><state value="1"/></preset>
  <Directory Name="F"><preset name="B"><state value="2"/></preset></Directory>
</Demopresets>)";

struct Store
{
    Folders Scratch;
    FakePresetObject Object;
    MControl Control;
    MPresetManager Manager;

    // Nothing is loaded yet, so a test can put its file in place first. With the empty path the
    // manager works on "Demo.presets" in the user folder.
    Store() { Manager.Initialize(Object, "Demo", nullptr, MStringT<60>()); }
    std::string File() const { return Scratch.User("Demo.presets"); }
    std::string Bytes() const { return MScratchFolder::Read(File()); }
    void Write(const std::string& text) const { MScratchFolder::Write(File(), text); }
    // Finds a preset by its path in the flat list of the tree. The reference points into
    // PresetTree, so it must not be kept across a reload. A missing preset throws, which lets
    // tests use EXPECT_NO_THROW as an existence check.
    MXmlItem& Preset(const char* path)
    {
        MPointerList<MXmlItem> list;
        MPresetManager::GetPresetList(Manager.PresetTree, list, false);
        const int index = MPresetManager::GetPresetIndexByID(Manager.PresetTree, list, MStringT<60>(path));
        if (index < 0)
            throw std::runtime_error(std::string("no preset ") + path);
        return *list[index];
    }
    /** Names of the files in the per-user root. */
    std::vector<std::string> Listing() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(Scratch.User()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

// Copies the packed bytes by their explicit size, since they may contain zeros. A value without a
// stored buffer gives an empty string.
std::string StoredBuffer(MXmlItem& preset)
{
    const MBuffer* buffer = preset.GetValue().GetStoredBuffer();
    if (!buffer)
        return std::string();
    return std::string(reinterpret_cast<const char*>(buffer->GetData()), static_cast<size_t>(buffer->GetSize()));
}

MPresetFileStamp StampOf(const std::string& native)
{
    return MPresetFile::GetStamp(Folders::Lib(native));
}
} // namespace

//==============================================================================
// Loading and packing

TEST(MPresetStoreTest, UnpackedPresetsArePackedAndTheFileIsRewrittenOnceAsBinaryXml)
{
    Store store;
    store.Write(Unpacked);
    store.Manager.LoadXML();

    const std::string bytes = store.Bytes();
    ASSERT_GE(bytes.size(), 4u);
    // The length 4 is needed: the literal starts with a zero byte, and without the length the
    // string would be empty.
    EXPECT_EQ(bytes.substr(0, 4), std::string("\0MBX", 4)) << "the packed tree went back to the file as binary XML";
    MXmlItem& a = store.Preset("A");
    EXPECT_EQ(Attr(a, "compressed"), "1");
    EXPECT_EQ(Attr(a, "Favourite"), "1") << "outside, only the presence of Favourite shows";
    EXPECT_EQ(Attr(a, "ExchangeIndex"), "0");
    EXPECT_EQ(Attr(a, "info"), "first");
    // The state element has moved into the packed value, so no child is left in the tree.
    EXPECT_EQ(a.GetChildCount(), 0);
    EXPECT_EQ(Attr(store.Preset("F~B"), "compressed"), "1");

    // Unchanged on disk: the second load neither reads nor writes (an edit in memory survives it).
    const MPresetFileStamp packed = StampOf(store.File());
    // The attribute exists in memory alone; reading the file again would replace the tree and lose
    // it.
    store.Manager.PresetTree.SetAttribute("Marker", MVariant(MStringT<60>("kept")));
    store.Manager.LoadXML();
    EXPECT_EQ(Attr(store.Manager.PresetTree, "Marker"), "kept");
    EXPECT_EQ(StampOf(store.File()), packed);

    // A fresh manager reads the packed file and finds nothing to pack: the file stays as it is.
    FakePresetObject object;
    MPresetManager second;
    second.Initialize(object, "Demo", nullptr, MStringT<60>());
    second.LoadXML();
    EXPECT_EQ(StampOf(store.File()), packed);
    EXPECT_EQ(store.Bytes(), bytes);
}

TEST(MPresetStoreTest, PackedSettingsAreZstandardFramesOfTheWholePresetWithItsRealAttributes)
{
    Store store;
    store.Write(Unpacked);
    store.Manager.LoadXML();
    // The command line decoder is an independent judge: a mistake made alike in packing and
    // unpacking would go unseen if only LoadPresetXML read the bytes back.
    const std::string frame = store.Scratch.Temp("a.zst");
    MScratchFolder::Write(frame, StoredBuffer(store.Preset("A")));

    int status = 0;
    const std::string plain = Shell("zstd -d -c -q '" + frame + "'", &status);
    ASSERT_EQ(status, 0) << "the outside decoder reads the packed value";
    MXmlItem settings;
    MMemoryStream stream;
    stream.Write(plain.data(), static_cast<long long>(plain.size()));
    // Writing leaves the stream at its end, so it is wound back before the load reads from it.
    stream.Seek(0, MStream::SeekFromStart);
    settings.LoadMBX(stream);
    // Inside the frame the values are still 7 and 42, while the node outside shows 1 and 0.
    EXPECT_EQ(Text(settings),
              "<preset name=\"A\" info=\"first\" Favourite=\"7\" ExchangeIndex=\"42\"><state value=\"1\"/></preset>");

    MXmlItem ours;
    MPresetManager::LoadPresetXML(store.Preset("A"), ours);
    EXPECT_EQ(Text(ours), Text(settings));
}

TEST(MPresetStoreTest, SettingsPackedByTheOutsideCompressorLoad)
{
    Store store;
    // The stored form is built by hand, step by step: the tree becomes binary XML, that a zstd
    // frame, and the frame BASE64 text inside a preset marked compressed="1".
    const auto settings = Parse(R"(<preset name="Z" ExchangeIndex="5"><state value="outside"/></preset>)");
    const std::string mbx = store.Scratch.Temp("z.mbx");
    MScratchFolder::Write(mbx, Mbx(*settings));
    int status = 0;
    const std::string frame = Shell("zstd -5 -c -q '" + mbx + "'", &status);
    ASSERT_EQ(status, 0);
    MMemoryStream bytes;
    bytes.Write(frame.data(), static_cast<long long>(frame.size()));
    const std::string base64 = bytes.GetBASE64String(1, 1).GetSTDString();
    store.Write("<Demopresets><preset name=\"Z\" compressed=\"1\" ExchangeIndex=\"0\">" + base64 + "</preset></Demopresets>");

    store.Manager.LoadXML();
    MXmlItem extracted;
    store.Manager.GetItemExtracted(0, extracted);
    EXPECT_EQ(Text(extracted), Text(*settings));
    ASSERT_TRUE(store.Manager.LoadPreset(store.Preset("Z"), nullptr));
    EXPECT_EQ(store.Object.LastValue(), "outside");
    EXPECT_TRUE(store.Object.Marked.back()) << "settings are handed over with the preset mark";
}

//==============================================================================
// Storing

TEST(MPresetStoreTest, AFailingStoreKeepsTheOldFileAndLeavesNoTemporaryFile)
{
    Store store;
    store.Write(Unpacked);
    store.Manager.LoadXML();
    const std::string before = store.Bytes();
    const std::vector<std::string> listing = store.Listing();

    // The hook throws before the new file takes the old one's place. The error has to reach the
    // caller, and a leftover temporary file would show as an extra name in the listing.
    MPresetFile::SetBeforeReplaceHook([](const MStringT<60>&) { throw MException::StreamFailure("disk full"); });
    store.Object.Value = "new";
    EXPECT_THROW(store.Manager.AddNamedPreset(store.Control, "C", false, true), MException);
    // A hook left set would make the stores of later tests throw.
    MPresetFile::SetBeforeReplaceHook(nullptr);
    EXPECT_EQ(store.Bytes(), before);
    EXPECT_EQ(store.Listing(), listing) << "the temporary file went";
}

TEST(MPresetStoreTest, AStoreReplacesTheFileInOneRenameKeepingItsPermissionsAndRemembersItsTime)
{
    Store store;
    // The mode is changed before the load, so it has to survive two replacements: the rewrite
    // after packing and the store of C.
    store.Write(Unpacked);
    ::chmod(store.File().c_str(), 0640);
    store.Manager.LoadXML();
    struct stat before;
    ASSERT_EQ(::stat(store.File().c_str(), &before), 0);
    store.Manager.AddNamedPreset(store.Control, "C", false, true);
    struct stat after;
    ASSERT_EQ(::stat(store.File().c_str(), &after), 0);
    // A rename puts a new inode under the old name; writing in place would keep the number and
    // could let a reader see half a file.
    EXPECT_NE(after.st_ino, before.st_ino) << "a new file took the old one's place";
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    // The manager has to remember the file as its own store left it, or the next LoadXML would
    // take it for changed.
    EXPECT_EQ(store.Manager.FileSize, static_cast<std::int64_t>(after.st_size));
    EXPECT_EQ(store.Manager.FileTime, ModifiedNanoseconds(store.File()));

    // What was stored loads back.
    FakePresetObject object;
    MPresetManager reader;
    reader.Initialize(object, "Demo", nullptr, MStringT<60>());
    reader.LoadXML();
    EXPECT_EQ(Text(reader.PresetTree), Text(store.Manager.PresetTree));
}

TEST(MPresetStoreTest, TheLockFileIsHeldWhileTheFileIsWritten)
{
    Store store;
    store.Write(Unpacked);
    store.Manager.LoadXML();
    const std::string lock = store.File() + ".lock";
    // Another process asks for the lock without waiting, once during the write, once after it.
    const auto lockedElsewhere = [&lock] {
        // The child opens the lock file anew, because flock belongs to the open file and an
        // inherited handle would not conflict with the parent's. O_CREAT is left out, so a missing
        // file counts as not held. Exit code 1 means that the file opened and flock was refused.
        const pid_t child = fork();
        if (child == 0)
        {
            const int handle = ::open(lock.c_str(), O_RDWR);
            _exit(handle >= 0 && ::flock(handle, LOCK_EX | LOCK_NB) != 0 ? 1 : 0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 1;
    };
    bool heldDuringWrite = false;
    MPresetFile::SetBeforeReplaceHook([&](const MStringT<60>&) { heldDuringWrite = lockedElsewhere(); });
    store.Manager.AddNamedPreset(store.Control, "C", false, true);
    MPresetFile::SetBeforeReplaceHook(nullptr);
    EXPECT_TRUE(heldDuringWrite);
    // A lock file that is gone also gives false here, so its removal is checked separately below.
    EXPECT_FALSE(lockedElsewhere());
    EXPECT_FALSE(Exists(lock)) << "the lock file goes when its operation ends";
    EXPECT_EQ(store.Listing(), std::vector<std::string>{"Demo.presets"});
}

TEST(MPresetStoreTest, ProcessesTakingTheLockInTurnNeverHoldItAtOnce)
{
    // Each process adds one to a number in a file many times, each time under the lock: a lock file
    // removed by its holder while another process waits on it must not let two in at once.
    Folders scratch;
    const std::string counter = scratch.User("Counter.presets");
    MScratchFolder::Write(counter, "0");
    constexpr int Processes = 4;
    constexpr int Rounds = 250;
    std::vector<pid_t> children;
    for (int p = 0; p < Processes; ++p)
    {
        const pid_t child = fork();
        if (child == 0)
        {
            for (int round = 0; round < Rounds; ++round)
            {
                // The lock lasts for one pass of the loop. The stream two lines down is a
                // temporary, closed at the end of its statement, so the number is written out
                // before the lock is released.
                MPresetFileLock lock(Folders::Lib(counter));
                // Two processes inside at once could both read 41 and both write 42, and the total
                // would end below 4 * 250 = 1000. One that reads between the truncation and the
                // write finds no text, and stoi throws.
                const int value = std::stoi(MScratchFolder::Read(counter));
                std::ofstream(counter, std::ios::trunc) << value + 1;
            }
            _exit(0);
        }
        children.push_back(child);
    }
    for (const pid_t child : children)
    {
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(MScratchFolder::Read(counter), std::to_string(Processes * Rounds));
    EXPECT_FALSE(Exists(counter + ".lock"));
}

TEST(MPresetStoreTest, ALockFileThatIsALinkOrAPipeIsRefusedAndLeftAlone)
{
    Folders scratch;
    const std::string presets = scratch.User("Demo.presets");
    const std::string lock = presets + ".lock";
    const std::string victim = scratch.Temp("victim");
    MScratchFolder::Write(victim, "precious");
    std::filesystem::create_directories(scratch.User());
    std::filesystem::create_symlink(victim, lock);
    // The refusal must come without following the link: the link stays, and the file it points to
    // keeps its text.
    EXPECT_THROW(MPresetFileLock{Folders::Lib(presets)}, MException);
    EXPECT_TRUE(std::filesystem::is_symlink(lock));
    EXPECT_EQ(MScratchFolder::Read(victim), "precious");

    std::filesystem::remove(lock);
    // Opening one end of a pipe can block until the other end is opened, so code that did not
    // refuse it might hang here instead of failing.
    ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0);
    EXPECT_THROW(MPresetFileLock{Folders::Lib(presets)}, MException);
    EXPECT_TRUE(std::filesystem::is_fifo(lock)) << "what someone else put there stays";
}

TEST(MPresetStoreTest, AFileThatCannotBeReadIsNeverOverwrittenUntilTheUserAgrees)
{
    Store store;
    const std::string damaged = "this is no presets file\n";
    store.Write(damaged);
    // An unreadable file does not make the load throw: the tree is empty, the path is remembered,
    // and stores are refused while it is.
    store.Manager.LoadXML();
    EXPECT_EQ(store.Manager.PresetTree.GetChildCount(), 0);
    EXPECT_EQ(store.Manager.GetUnreadableFile(), Folders::Lib(store.File()));
    try
    {
        // The tree in memory is empty, so a store now would replace the user's file by the single
        // preset C. The error must name the file, so that the user knows which one to mend.
        store.Manager.AddNamedPreset(store.Control, "C", false, true);
        FAIL() << "the store was not refused";
    }
    catch (MException& error)
    {
        EXPECT_NE(error.GetMessage().GetSTDString().find(store.File()), std::string::npos) << error.GetMessage().GetSTDString();
    }
    EXPECT_EQ(store.Bytes(), damaged);
    // Another load that fails again keeps refusing.
    store.Manager.LoadXMLForced();
    EXPECT_THROW(store.Manager.StorePresetFile(), MException);
    EXPECT_EQ(store.Bytes(), damaged);

    // This call stands for the user's consent: the same AddNamedPreset that threw above now goes
    // through and replaces the damaged file.
    store.Manager.RewriteUnreadableFile();
    store.Manager.AddNamedPreset(store.Control, "C", false, true);
    EXPECT_EQ(Attr(store.Preset("C"), "compressed"), "1");
    EXPECT_NE(store.Bytes(), damaged);
}

TEST(MPresetStoreTest, ACutOrMisNestedFileIsRefusedWithOneWarningAndStaysWhereItIs)
{
    // Read as far as the damage, such a file would be replaced by its presets before it at the
    // next store. The user's file stays in place: they may mend it or agree to its replacement.
    const std::string whole = Unpacked;
    // In turn: the root is not closed; the text stops inside a tag, at "<state va" (the match plus
    // 9 characters); the 12 characters of "</Directory>" become a wrong closing tag; and the first
    // cut again, passed through MZLibText. Preset A is still complete in each source text, yet the
    // tree must stay empty.
    const std::string cases[] = {whole.substr(0, whole.find("<Directory")), whole.substr(0, whole.find("<state value=\"2\"") + 9),
                                 std::string(whole).replace(whole.find("</Directory>"), 12, "</preset>"), MZLibText(whole.substr(0, whole.find("<Directory")))};
    for (const std::string& damaged : cases)
    {
        SCOPED_TRACE(damaged);
        // A new recorder for each case, made before the store, so its count covers two loads and
        // one refused store of the same file.
        const MRecordedWarnings warnings;
        Store store;
        store.Write(damaged);
        store.Manager.LoadXML();
        store.Manager.LoadXMLForced();
        EXPECT_EQ(store.Manager.PresetTree.GetChildCount(), 0);
        EXPECT_EQ(store.Manager.GetUnreadableFile(), Folders::Lib(store.File()));
        EXPECT_THROW(store.Manager.AddNamedPreset(store.Control, "C", false, true), MException);
        EXPECT_EQ(store.Bytes(), damaged);
        ASSERT_EQ(warnings.Lines.size(), 1u) << "one warning for the file";
        // Searching backwards from position 0 can match only at the start, so this tests a prefix
        // and leaves the reason in the brackets open.
        EXPECT_EQ(warnings.Lines[0].rfind("Warning: The presets file \"" + store.File() + "\" cannot be read (", 0), 0u) << warnings.Lines[0];
    }
}

TEST(MPresetStoreTest, AFileReadAgainSuccessfullyAllowsStoresAgain)
{
    Store store;
    store.Write("garbage");
    store.Manager.LoadXML();
    EXPECT_THROW(store.Manager.StorePresetFile(), MException);
    // The file is mended from outside. A plain LoadXML is enough to notice it, since the file on
    // disk has changed.
    store.Write(Unpacked);
    store.Manager.LoadXML();
    EXPECT_TRUE(store.Manager.GetUnreadableFile().IsEmpty());
    store.Manager.AddNamedPreset(store.Control, "C", false, true);
    EXPECT_NO_THROW(store.Preset("C"));
    EXPECT_NO_THROW(store.Preset("A"));
}

TEST(MPresetStoreTest, TheOlderFileAndThenTheComputerWideFileAreReadButNeverWritten)
{
    Store store;
    const std::string legacy = store.Scratch.User("Demopresets.xml");
    // Both fallback files exist at first, so finding "Old" shows that the older per-user file goes
    // before the computer-wide one.
    MScratchFolder::Write(legacy, R"(<Demopresets><preset name="Old"><state value="o"/></preset></Demopresets>)");
    const std::string global = store.Scratch.Global("Demo.presets");
    MScratchFolder::Write(global, R"(<Demopresets><preset name="Global"/></Demopresets>)");
    const std::int64_t globalTime = ModifiedNanoseconds(global);

    store.Manager.LoadXML();
    EXPECT_EQ(Attr(*store.Manager.PresetTree.GetFirstChild(), "name"), "Old");
    EXPECT_FALSE(Exists(store.File())) << "nothing is written while only reading";
    store.Manager.AddNamedPreset(store.Control, "New", false, true);
    EXPECT_TRUE(Exists(store.File()));
    EXPECT_EQ(MScratchFolder::Read(legacy), R"(<Demopresets><preset name="Old"><state value="o"/></preset></Demopresets>)");

    // Without per-user files the computer-wide one serves; the store still goes to the user.
    std::filesystem::remove(legacy);
    // AddNamedPreset created this file above; left in place, it would be read before the
    // computer-wide one.
    std::filesystem::remove(store.File());
    FakePresetObject object;
    MPresetManager reader;
    reader.Initialize(object, "Demo", nullptr, MStringT<60>());
    reader.LoadXML();
    EXPECT_EQ(Attr(*reader.PresetTree.GetFirstChild(), "name"), "Global");
    reader.AddNamedPreset(store.Control, "Mine", false, true);
    EXPECT_EQ(ModifiedNanoseconds(global), globalTime);
    EXPECT_TRUE(Exists(store.File()));

    // An explicit path uses no fallback and names the file.
    MPresetManager explicitManager;
    // Nothing was written to this path, while "Demo.presets" exists in both the user and the
    // computer-wide folder by now. The empty tree shows that neither was used.
    explicitManager.Initialize(object, "Demo", nullptr, Folders::Lib(store.Scratch.Temp("own/Other.presets")));
    EXPECT_EQ(explicitManager.GetPresetFileName(), "Other.presets");
    explicitManager.LoadXML();
    EXPECT_EQ(explicitManager.PresetTree.GetChildCount(), 0);
}

TEST(MPresetStoreTest, PackingFlattensTheExchangeFolderAndStopsAtAnUnnamedPresetWithSettings)
{
    struct Case
    {
        const char* Tree;
        int Count;
        const char* After;
    };
    // In the first case b and c move up behind d and both subfolders go; the count is 1 although
    // two presets moved. An unnamed preset without settings is dropped and counts 0, one with
    // settings stays, and an exchange folder whose subfolder holds no presets is left as it is.
    const Case cases[] = {
        {R"(<r><Directory Name="ONLINE EXCHANGE"><preset name="a" compressed="1"/><Directory Name="x"><preset name="b" compressed="1"/><Directory Name="y"><preset name="c" compressed="1"/></Directory></Directory><preset name="d" compressed="1"/></Directory></r>)",
         1,
         R"(<r><Directory Name="ONLINE EXCHANGE"><preset name="a" compressed="1"/><preset name="d" compressed="1"/><preset name="b" compressed="1"/><preset name="c" compressed="1"/></Directory></r>)"},
        {R"(<r><preset/><preset name="a" compressed="1"/></r>)", 0, R"(<r><preset name="a" compressed="1"/></r>)"},
        {R"(<r><preset><state/></preset></r>)", 0, R"(<r><preset><state/></preset></r>)"},
        {R"(<r><Directory Name="online exchange"><Directory Name="x"/></Directory></r>)", 0,
         R"(<r><Directory Name="online exchange"><Directory Name="x"/></Directory></r>)"},
    };
    for (const Case& c : cases)
    {
        auto tree = Parse(c.Tree);
        EXPECT_EQ(MPresetManager::Compress(*tree), c.Count) << c.Tree;
        EXPECT_EQ(Text(*tree), c.After) << c.Tree;
    }

    // An unnamed preset with settings stops packing: the presets packed before it stay packed in
    // memory, and the file is not written back.
    Store store;
    const std::string text = R"(<Demopresets><preset name="a"><s/></preset><preset><s/></preset></Demopresets>)";
    store.Write(text);
    store.Manager.LoadXML();
    EXPECT_EQ(Attr(*store.Manager.PresetTree.GetFirstChild(), "compressed"), "1");
    EXPECT_EQ(store.Bytes(), text);
}

TEST(MPresetStoreTest, SharedAttributesComeFromThePresetOrItsFolderUpToTheFirstGap)
{
    // For p, index 0 comes from the folder, 1 from the preset although the folder has one too, 2
    // from the preset and 3 from the folder; at 4 neither has a value and copying ends. For q
    // neither has index 1, so g2 is not reached.
    auto tree = Parse(R"(<r><Directory Name="f" SharedAttribute0="f0" SharedAttribute1="f1" SharedAttribute3="f3">
        <preset name="p" SharedAttribute1="p1" SharedAttribute2="p2"/></Directory>
        <Directory Name="g" SharedAttribute0="g0" SharedAttribute2="g2"><preset name="q"/></Directory></r>)");
    MXmlItem settings("s");
    MPresetManager::CopySharedAttributes(*tree->GetFirstChild()->GetFirstChild(), settings);
    EXPECT_EQ(Text(settings), R"(<s SharedAttribute0="f0" SharedAttribute1="p1" SharedAttribute2="p2" SharedAttribute3="f3"/>)");
    MXmlItem other("s");
    MPresetManager::CopySharedAttributes(*tree->GetLastChild()->GetFirstChild(), other);
    EXPECT_EQ(Text(other), R"(<s SharedAttribute0="g0"/>)");
}

TEST(MPresetStoreTest, TheCurrentPresetRecordKeepsTheIdAndFindsTheName)
{
    struct Case
    {
        const char* Stored;
        const char* Id;
        const char* Name;
    };
    // A stored name wins. Without one the name is the part of the ID after "~", or the whole ID
    // when it has no "~".
    const Case cases[] = {
        {R"(<s CurrentPresetID="Pads~Warm"/>)", "Pads~Warm", "Warm"},
        {R"(<s CurrentPresetID="Pads~Warm" CurrentPresetName="Other"/>)", "Pads~Warm", "Other"},
        {R"(<s CurrentPresetID="Plain"/>)", "Plain", "Plain"},
        {R"(<s/>)", "", ""},
    };
    for (const Case& c : cases)
    {
        auto item = Parse(c.Stored);
        MPresetManagerState state;
        // The flag picks the direction: with false, Store fills the state from the item; with
        // true, it writes the state into the item.
        MXmlStore reading(*item, false);
        state.Store(reading);
        EXPECT_EQ(state.PresetID.GetSTDString(), c.Id);
        EXPECT_EQ(state.PresetName.GetSTDString(), c.Name);

        MXmlItem written("s");
        MXmlStore writing(written, true);
        state.Store(writing);
        MPresetManagerState back;
        MXmlStore again(written, false);
        back.Store(again);
        EXPECT_EQ(back.PresetID.GetSTDString(), c.Id) << "the record loads back";
        // An empty record leaves no trace in the item, not even an empty attribute.
        if (state.PresetID.IsEmpty())
        {
            EXPECT_EQ(written.GetAttributeCount(), 0);
        }
    }
}

TEST(MPresetStoreTest, ColourSchemeStoresArePresetManagers)
{
    Folders scratch;
    MScratchFolder::Write(scratch.User("StyleSettings_Charcoal.presets"),
                          R"(<x><preset name="Dark" MainColor0="112233FF"/><preset name="Light" MainColor0="EEEEEEFF"/></x>)");
    std::unique_ptr<MPresetStore> store = MPresetStore::Create();
    ASSERT_NE(dynamic_cast<MPresetManager*>(store.get()), nullptr);
    FakePresetObject object;
    store->Initialize(object, "StyleSettings_Charcoal", nullptr, MStringT<60>());
    store->LoadXML();
    MXmlItem scheme;
    // Indices count from 0, so 1 is "Light" and 2 is one past the end, which throws.
    store->GetItemExtracted(1, scheme);
    EXPECT_EQ(Attr(scheme, "MainColor0"), "EEEEEEFF");
    EXPECT_THROW(store->GetItemExtracted(2, scheme), MException);
}

TEST(MPresetStoreTest, AFileIsReadWhenItCannotBeLockedOrWrittenBack)
{
    Store store;
    store.Write(Unpacked);
    // A folder where the lock file would go: the lock cannot be taken.
    std::filesystem::create_directories(store.File() + ".lock");
    // Two obstacles at once: the lock cannot be taken, and a rewrite that got as far as the hook
    // would fail too. Neither may keep the presets from being read.
    MPresetFile::SetBeforeReplaceHook([](const MStringT<60>&) { throw MException::StreamFailure("read-only"); });
    store.Manager.LoadXML();
    MPresetFile::SetBeforeReplaceHook(nullptr);
    // A failed write-back must not mark the file as unreadable, or later stores would be refused
    // although its presets were read.
    EXPECT_TRUE(store.Manager.GetUnreadableFile().IsEmpty());
    EXPECT_EQ(Attr(store.Preset("A"), "compressed"), "1") << "packed in memory";
    EXPECT_EQ(store.Bytes(), Unpacked) << "the file stays as it was";
}
