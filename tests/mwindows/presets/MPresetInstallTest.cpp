/*
 * Runs whole installations of a delivered presets file over a user's file in scratch folders and
 * checks the result, the log and the bytes left on disk. An installation first compares file time
 * and content, then writes the delivery as it is or merges it, and asks a callback what to do when
 * the user's file cannot be read. Installation holds the target, the delivery and the prepared
 * answer for one such run; its Run calls MPresetManager::Install and its Installed reads the
 * outcome back. The hook before the replacing of the file is shared by the whole program, so a
 * test that sets it in this process must clear it again.
 */
#include "mwindows/presets/MPresetManager.h"

#include "kernel/MDateTime.h"
#include "kernel/MException.h"
#include "kernel/MFile.h"
#include "kernel/MFileStream.h"
#include "kernel/MKernelServices.h"
#include "kernel/MLargeResourceLibrary.h"
#include "kernel/MProgressWindowOrBar.h"
#include "mwindows/presets/MPresetFile.h"

#include "PresetTestSupport.h"

#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace PresetTest;

namespace
{
// Run gives this time with each delivery, and a merged file is stamped with it. A user file that
// already carries it counts as unchanged.
const MDateTime PackageTime(MDate(2023, 5, 6), MTime(7, 8, 9));

// A is in both files with different values, Mine only here and New only in the delivery. A merge
// therefore gives A=factory, Mine=m and New=n, and counts 2 changes: A replaced and New added.
const char* const UserFile = R"(<Demopresets><preset name="A"><state value="user"/></preset><preset name="Mine"><state value="m"/></preset></Demopresets>)";
// The spaces around A make the match depend on tidying the names first; otherwise A would be added
// as another preset.
const char* const Delivered = R"(<Demopresets><preset name=" A "><state value="factory"/></preset><preset name="New"><state value="n"/></preset></Demopresets>)";

/** A delivered file as a stream that counts the bytes read from it. */
class DeliveredStream : public MMemoryStream
{
public:
    // Writing leaves the position at the end, so without the seek the first read would find
    // nothing.
    explicit DeliveredStream(const std::string& bytes)
    {
        MMemoryStream::Write(bytes.data(), static_cast<long long>(bytes.size()));
        Seek(0, SeekFromStart);
    }
    // Counts what was really delivered, not what was asked for, so a total of 0 means that no
    // content was taken from the stream.
    long long Read(void* buffer, long long length) override
    {
        const long long count = MMemoryStream::Read(buffer, length);
        BytesRead += count;
        return count;
    }
    long long BytesRead = 0;
};

// One target file with its delivery. Each test makes its own, so no file, backup or recorded
// question passes from one test to the next.
struct Installation
{
    // Must stay declared before Path: members are initialized in this order, and Path is built
    // from Scratch.
    Folders Scratch;
    std::string Path;
    std::string DeliveredBytes;
    std::vector<std::string> Questions;
    // No makes an installation with an unreadable user file throw, so a test that does not expect
    // the question cannot pass by a silent rewrite.
    MPresetInstallAnswer Answer = MPresetInstallAnswer::No;

    explicit Installation(const char* name = "Demo.presets") : Path(Scratch.User(name))
    {
        DeliveredBytes = Mbx(*Parse(Delivered));
    }
    void WriteUser(const std::string& text) const { MScratchFolder::Write(Path, text); }
    // Returns what Install returns. Without a stream from the caller a new one is made from
    // DeliveredBytes, so a repeated run reads the delivery from its start again; a caller passes
    // its own stream to look at the read count afterwards.
    int Run(MStringT<60>& log, MStream* delivered = nullptr)
    {
        DeliveredStream own(DeliveredBytes);
        MStream& stream = delivered ? *delivered : own;
        return MPresetManager::Install(nullptr, Folders::Lib(Path), stream, PackageTime, log,
                                       [this](MControl*, const MStringT<60>& question) {
                                           Questions.push_back(question.GetSTDString());
                                           return Answer;
                                       });
    }
    /** The installed presets as "name=value" in file order. */
    std::string Installed() const
    {
        // The tree is read from disk rather than taken from the manager, so the result shows what
        // was really saved.
        MXmlItem tree;
        MPresetFile::LoadTree(tree, Folders::Lib(Path), MXmlItem::MaxDocumentSize, MDamagedFile::Links::Followed);
        MPointerList<MXmlItem> list;
        MPresetManager::GetPresetList(tree, list, false);
        std::string result;
        for (int i = 0; i < list.Count; ++i)
        {
            // A stored preset may be packed, so its settings are loaded into an item of their own
            // before the name and value are read.
            MXmlItem settings;
            MPresetManager::LoadPresetXML(*list[i], settings);
            MXmlItem* state = settings.GetExistingSubItem(MStringT<60>("state"));
            // The value comes from the state element if there is one, else from the attribute v,
            // which the style schemes use. UserFile would give A=user|Mine=m.
            result += (i ? "|" : "") + Attr(settings, "name") + "=" + (state ? Attr(*state, "value") : Attr(settings, "v"));
        }
        return result;
    }
};

/** The package time as the file system stores it (the library reads file times as UTC fields). */
void StampWithPackageTime(const std::string& native)
{
    // UTIME_OMIT leaves the access time as it is. The modification time is counted from 1970 by
    // the system but from another start by MDateTime, hence the subtraction.
    timespec times[2];
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = PackageTime.DateTimeToSeconds() - MDateTime::UnixEpochSeconds;
    times[1].tv_nsec = 0;
    ASSERT_EQ(::utimensat(AT_FDCWD, native.c_str(), times, 0), 0);
}
} // namespace

//==============================================================================
// The unchanged test and new files

TEST(MPresetInstallTest, AFileWithThePackageTimeIsLeftAloneWithoutReadingTheDelivery)
{
    Installation install;
    install.WriteUser(UserFile);
    StampWithPackageTime(install.Path);
    DeliveredStream delivered(install.DeliveredBytes);
    // The text put in beforehand shows that Install replaces the log instead of adding to it.
    MStringT<60> log("earlier");
    EXPECT_EQ(install.Run(log, &delivered), 0);
    EXPECT_EQ(log.GetSTDString(), "Omitting because unchanged.");
    // The file time alone decides: the contents differ, yet the delivery is not opened for
    // comparison.
    EXPECT_EQ(delivered.BytesRead, 0);
    EXPECT_EQ(MScratchFolder::Read(install.Path), UserFile);
}

TEST(MPresetInstallTest, AFileEqualToTheDeliveryIsLeftAlone)
{
    Installation install;
    // This file carries the time of writing, not the package time, so here it is the equal content
    // that stops the installation.
    install.WriteUser(install.DeliveredBytes);
    MStringT<60> log;
    EXPECT_EQ(install.Run(log), 0);
    EXPECT_EQ(log.GetSTDString(), "Omitting because unchanged.");
}

TEST(MPresetInstallTest, WithoutAUserFileTheDeliveryIsWrittenAsItIs)
{
    Installation install;
    MStringT<60> log;
    EXPECT_EQ(install.Run(log), MPresetManager::InstallWrittenAsDelivered);
    // The missing file time is only logged; the installation goes on and reports the delivery as
    // written.
    EXPECT_EQ(log.GetSTDString(), "COMPARISON ERROR: Cannot retrieve file time of  \"" + install.Path + "\".");
    const std::string delivered = install.Scratch.Temp("delivered");
    MScratchFolder::Write(delivered, install.DeliveredBytes);
    // Starts at -1 so that only a status of 0 stored by the shell call can pass. cmp compares the
    // bytes without help from the library under test.
    int status = -1;
    Shell("cmp -s '" + delivered + "' '" + install.Path + "'", &status);
    EXPECT_EQ(status, 0) << "the written file equals the delivered one";
}

//==============================================================================
// Merging

TEST(MPresetInstallTest, DeliveredPresetsAreMergedAndTheOldFileIsKeptAsBackup)
{
    Installation install;
    install.WriteUser(UserFile);
    MStringT<60> log;
    EXPECT_EQ(install.Run(log), 2);
    EXPECT_EQ(log.GetSTDString(), "Merging.\nReturned count: 2\nSaving backup\nSaving new file " + install.Path + "\nAdded presets : 2");
    // A keeps its place and takes the factory value, Mine stays untouched, and New goes to the
    // end.
    EXPECT_EQ(install.Installed(), "A=factory|Mine=m|New=n") << "names are tidied before they are matched";

    struct stat info;
    ASSERT_EQ(::stat(install.Path.c_str(), &info), 0);
    // This stamp is what lets the second run below stop at the time test.
    EXPECT_EQ(info.st_mtim.tv_sec, PackageTime.DateTimeToSeconds() - MDateTime::UnixEpochSeconds);
    // The length must be given because the first byte is zero; a plain literal would end there and
    // compare as empty. The user's file was XML text, the merged one is MBX.
    EXPECT_EQ(MScratchFolder::Read(install.Path).substr(0, 4), std::string("\0MBX", 4));
    const std::string old = install.Scratch.Temp("old");
    MScratchFolder::Write(old, UserFile);
    int status = -1;
    Shell("cmp -s '" + old + "' '" + install.Path + "backup'", &status);
    EXPECT_EQ(status, 0) << "Demo.presetsbackup is the file installed before";

    // The same package again stops at the time test.
    MStringT<60> again;
    EXPECT_EQ(install.Run(again), 0);
    EXPECT_EQ(again.GetSTDString(), "Omitting because unchanged.");
}

TEST(MPresetInstallTest, TheOlderFileIsMergedAndLeftWhereItIs)
{
    Installation install;
    // The older name is the product name with presets.xml added, in the same folder. Its presets
    // are merged when Demo.presets does not exist, and the result goes to Demo.presets.
    const std::string legacy = install.Scratch.User("Demopresets.xml");
    MScratchFolder::Write(legacy, UserFile);
    MStringT<60> log;
    EXPECT_EQ(install.Run(log), 2);
    EXPECT_EQ(log.GetSTDString(), "COMPARISON ERROR: Cannot retrieve file time of  \"" + install.Path +
                                      "\".\n\nMerging.\nReturned count: 2\nSaving backup\nSaving new file " + install.Path +
                                      "\nAdded presets : 2");
    EXPECT_EQ(install.Installed(), "A=factory|Mine=m|New=n");
    EXPECT_EQ(MScratchFolder::Read(legacy), UserFile);
    // Only a file that stood at the target path is backed up, and here there was none.
    EXPECT_FALSE(Exists(install.Path + "backup"));
}

TEST(MPresetInstallTest, AMergeThatFailsOrAddsNothingWritesNothing)
{
    struct Case
    {
        const char* Delivery;
        int Result;
        const char* LastLine;
    };
    // A delivered preset without a name makes the merge fail, which gives -1 and a logged reason
    // instead of an exception. An empty folder merges without adding anything and gives 0.
    const Case cases[] = {
        {R"(<d><preset><state/></preset></d>)", -1, "Cannot merge: Cannot merge presets without names."},
        {R"(<d><Directory Name="empty"/></d>)", 0, "Returned count: 0"},
    };
    for (const Case& c : cases)
    {
        Installation install;
        install.WriteUser(UserFile);
        install.DeliveredBytes = Mbx(*Parse(c.Delivery));
        MStringT<60> log;
        EXPECT_EQ(install.Run(log), c.Result) << c.Delivery;
        const std::string text = log.GetSTDString();
        // Takes the last line of the log. Without a line break rfind gives npos, and adding 1
        // wraps to 0, so the whole text is compared.
        EXPECT_EQ(text.substr(text.rfind('\n') + 1), c.LastLine);
        EXPECT_EQ(MScratchFolder::Read(install.Path), UserFile);
        EXPECT_FALSE(Exists(install.Path + "backup"));
    }
}

TEST(MPresetInstallTest, StyleSettingsPutTheDeliveryFirstAndNeverDuplicateAPreset)
{
    // For these settings the merge is turned round: the user's presets are added to the delivery,
    // so the delivered order comes first and the user's own schemes follow.
    Installation install("StyleSettings_Charcoal.presets");
    const auto scheme = [](const char* name, const char* colour) {
        // A scheme keeps its value in the attribute v and has no state element, the second form
        // Installed understands.
        return std::string("<preset name=\"") + name + "\" v=\"" + colour + "\"/>";
    };
    install.WriteUser("<s>" + scheme("Dark", "1") + scheme("Mine", "2") + "</s>");
    install.DeliveredBytes = Mbx(*Parse("<s>" + scheme("Dark", "1") + scheme("Light", "3") + "</s>"));
    MStringT<60> log;
    EXPECT_EQ(install.Run(log), 1);
    EXPECT_EQ(log.GetSTDString(), "Merging.\nStyle settings -> inverted merging\nReturned count: 1\nSaving backup\nSaving new file " +
                                      install.Path + "\nAdded presets : 1");
    EXPECT_EQ(install.Installed(), "Dark=1|Light=3|Mine=2");

    // Each later delivery keeps the user's own scheme once; the user's file is packed by now.
    FakePresetObject object;
    MPresetManager manager;
    manager.Initialize(object, "StyleSettings_Charcoal", nullptr, MStringT<60>());
    manager.LoadXML();
    install.DeliveredBytes = Mbx(*Parse("<s>" + scheme("Dark", "1") + scheme("Light", "3") + scheme("Grey", "4") + "</s>"));
    MStringT<60> second;
    install.Run(second);
    // Grey joins the delivered presets ahead of Mine, and Mine appears once although the merge has
    // run twice.
    EXPECT_EQ(install.Installed(), "Dark=1|Light=3|Grey=4|Mine=2");

    // A delivery that brings nothing new leaves the file as it is.
    install.DeliveredBytes = Mbx(*Parse("<s>" + scheme("Light", "3") + "</s>"));
    const std::string before = MScratchFolder::Read(install.Path);
    MStringT<60> third;
    EXPECT_EQ(install.Run(third), 0);
    // The bytes are compared, so even a reordering with Light in front would be noticed.
    EXPECT_EQ(MScratchFolder::Read(install.Path), before);
}

//==============================================================================
// An unreadable user file

TEST(MPresetInstallTest, AnUnreadableUserFileIsRewrittenKeptOrEndsTheInstallationAsTheUserAnswers)
{
    // The text is no presets file in any form, so loading fails and the question is asked. Yes
    // writes the delivery over it, Ignore returns 0 and keeps it, and No ends the installation
    // with an exception and keeps it too.
    const std::string damaged = "<<< not a presets file";
    {
        Installation install;
        install.WriteUser(damaged);
        install.Answer = MPresetInstallAnswer::Yes;
        MStringT<60> log;
        EXPECT_EQ(install.Run(log), MPresetManager::InstallWrittenAsDelivered);
        EXPECT_EQ(log.GetSTDString(), "Couldn't load existing presets. Rewriting.");
        EXPECT_EQ(MScratchFolder::Read(install.Path), install.DeliveredBytes);
        ASSERT_EQ(install.Questions.size(), 1u);
        // A result of 0 from rfind with start 0 means that the text begins with this prefix; the
        // wording after it is left open.
        EXPECT_EQ(install.Questions[0].rfind("<b>Preset file seems to be corrupt<b><p><p>" + install.Path + "<p><p>Do you want", 0), 0u);
    }
    {
        Installation install;
        install.WriteUser(damaged);
        install.Answer = MPresetInstallAnswer::Ignore;
        MStringT<60> log;
        EXPECT_EQ(install.Run(log), 0);
        EXPECT_EQ(log.GetSTDString(), "Couldn't load existing presets. Ignoring.");
        EXPECT_EQ(MScratchFolder::Read(install.Path), damaged);
    }
    {
        Installation install;
        install.WriteUser(damaged);
        install.Answer = MPresetInstallAnswer::No;
        MStringT<60> log;
        try
        {
            install.Run(log);
            // ADD_FAILURE records the failure without leaving the test, so the file is still
            // checked below.
            ADD_FAILURE() << "the installation went on";
        }
        catch (MException& error)
        {
            EXPECT_EQ(error.GetMessage().GetSTDString().rfind("Couldn't load existing presets. Terminating. ", 0), 0u);
            EXPECT_EQ(error.GetCode(), 0);
        }
        EXPECT_EQ(MScratchFolder::Read(install.Path), damaged);
    }
}

TEST(MPresetInstallTest, TheQuestionIsAskedOnTheInstallingThreadAndWithoutAWayToAskTheAnswerIsNo)
{
    Installation install;
    install.WriteUser("damaged");
    install.Answer = MPresetInstallAnswer::Ignore;
    std::thread::id asked;
    std::thread download([&] {
        DeliveredStream delivered(install.DeliveredBytes);
        MStringT<60> log;
        MPresetManager::Install(nullptr, Folders::Lib(install.Path), delivered, PackageTime, log,
                                [&asked](MControl*, const MStringT<60>&) {
                                    // Written on the other thread without a lock; the test reads
                                    // it only after join, which orders the two.
                                    asked = std::this_thread::get_id();
                                    return MPresetInstallAnswer::Ignore;
                                });
    });
    // The id must be taken before join, since a joined thread object no longer has one.
    const std::thread::id downloadId = download.get_id();
    download.join();
    EXPECT_EQ(asked, downloadId);

    MControl owner;
    DeliveredStream delivered(install.DeliveredBytes);
    MStringT<60> log;
    // This call passes no callback for the question, so the answer is No and the installation ends
    // with an exception instead of touching the damaged file.
    EXPECT_THROW(MPresetManager::Install(owner, Folders::Lib(install.Path), delivered, PackageTime, log), MException);
    EXPECT_EQ(MScratchFolder::Read(install.Path), "damaged");
}

//==============================================================================
// Safety

TEST(MPresetInstallTest, AFailedSaveKeepsTheUsersFileAndItsBackup)
{
    Installation install;
    install.WriteUser(UserFile);
    MScratchFolder::Write(install.Path + "backup", "earlier backup");
    // The hook runs when the new content is ready but has not yet replaced the user's file, so
    // throwing here stands for a save that fails at its last step.
    MPresetFile::SetBeforeReplaceHook([](const MStringT<60>&) { throw MException::StreamFailure("disk full"); });
    MStringT<60> log;
    EXPECT_THROW(install.Run(log), MException);
    // The hook would otherwise fail each later save in this program. EXPECT_THROW has caught the
    // exception, so this line is reached.
    MPresetFile::SetBeforeReplaceHook(nullptr);
    EXPECT_EQ(MScratchFolder::Read(install.Path), UserFile);
    EXPECT_EQ(MScratchFolder::Read(install.Path + "backup"), "earlier backup");
}

TEST(MPresetInstallTest, PathsOutsideTheDataFoldersAreRefused)
{
    Folders scratch;
    std::filesystem::create_directories(scratch.User("Product"));
    std::filesystem::create_directories(scratch.Temp("elsewhere"));
    // A link inside the data folder that leads out of it: the path looks allowed until the link is
    // followed.
    std::filesystem::create_symlink(scratch.Temp("elsewhere"), scratch.User("Product/link"));
    // In turn: a folder outside, one step up, two steps up from a subfolder, the way through the
    // link, and a path that is not absolute.
    const std::string cases[] = {
        scratch.Temp("x.presets"),
        scratch.User("../x.presets"),
        scratch.User("Product/../../x.presets"),
        scratch.User("Product/link/x.presets"),
        "relative.presets",
    };
    for (const std::string& path : cases)
    {
        DeliveredStream delivered(Mbx(*Parse(Delivered)));
        MStringT<60> log;
        try
        {
            MPresetManager::Install(nullptr, Folders::Lib(path), delivered, PackageTime, log, nullptr);
            ADD_FAILURE() << path;
        }
        catch (MException& error)
        {
            // The message is checked because another failure would throw the same exception type.
            EXPECT_NE(error.GetMessage().GetSTDString().find("outside the data folders"), std::string::npos) << path;
        }
    }
    EXPECT_TRUE(std::filesystem::is_empty(scratch.Temp("elsewhere")));
    EXPECT_FALSE(Exists(scratch.Temp("x.presets")));

    // Inside either data root the installation goes on.
    for (const std::string& path : {scratch.User("Product/Inside.presets"), scratch.Global("Product/Inside.presets")})
    {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        DeliveredStream delivered(Mbx(*Parse(Delivered)));
        MStringT<60> log;
        EXPECT_EQ(MPresetManager::Install(nullptr, Folders::Lib(path), delivered, PackageTime, log, nullptr),
                  MPresetManager::InstallWrittenAsDelivered)
            << path;
    }
}

//==============================================================================
// The resource library's extraction merges through the manager

namespace
{
// A progress bar without a window: it keeps the value it is given and ignores the range.
class Bar final : public MProgressBarService
{
public:
    double Increase(double amount, char) override { return Value += amount; }
    void SetValue(double value, char) override { Value = value; }
    void SetRange(double, double) override {}
    double Value = 0;
};
} // namespace

TEST(MPresetInstallTest, ExtractionMergesExistingPresetsFilesThroughTheManager)
{
    Folders scratch;
    const std::string source = scratch.Temp("package");
    MScratchFolder::Write(source + "/Demo.presets", Mbx(*Parse(Delivered)));
    MXmlItem definition("Package");
    MStringList files{"Demo.presets"};
    MLargeResourceLibrary::CreateDefinitionFromPath(files, definition);
    const std::string libraryPath = scratch.Temp("package.lrl");
    Bar bar;
    MProgressWindowOrBar progress(nullptr, nullptr, &bar);
    {
        // The inner scope closes the output file before the library is loaded from it below.
        MFileStream output(Folders::Lib(libraryPath), MFileStream::FlagWrite | MFileStream::FlagCreate);
        MLargeResourceLibrary::MItemResolver resolver;
        MLargeResourceLibrary::Compile(Folders::Lib(source), definition, output, resolver, progress, 0x23, 80);
    }
    MScratchFolder::Write(scratch.User("Demo.presets"), UserFile);
    // Extraction gives the time of extraction as the package time: the file must be older.
    StampWithPackageTime(scratch.User("Demo.presets"));

    // Once registered, the manager merges the presets files that extraction finds already in
    // place. The registration is not tied to one library object, so it is taken back after the
    // extraction.
    MPresetManager::RegisterWithResourceLibrary(true);
    MLargeResourceLibrary library;
    library.Load(Folders::Lib(libraryPath));
    library.ExtractFiles(Folders::Lib(scratch.User()), progress, nullptr, nullptr, 1);
    MPresetManager::RegisterWithResourceLibrary(false);

    MXmlItem tree;
    MPresetFile::LoadTree(tree, Folders::Lib(scratch.User("Demo.presets")), MXmlItem::MaxDocumentSize, MDamagedFile::Links::Followed);
    MPointerList<MXmlItem> list;
    MPresetManager::GetPresetList(tree, list, false);
    // Mine is in the user's file only, so its presence shows that extraction merged the file and
    // did not overwrite it.
    EXPECT_EQ(Names(list), "A|Mine|New");
}

//==============================================================================
// What a killed write leaves

TEST(MPresetInstallTest, AWriteKilledBeforeItsRenameLeavesWhatALaterProcessTellsFromAWriteUnderWay)
{
    Installation install;
    install.WriteUser(UserFile);
    const std::string folder = std::filesystem::path(install.Path).parent_path().string();
    const std::string file = std::filesystem::path(install.Path).filename().string();
    // Collects names such as .Demo.presets.x.tmp, the form a save gives its temporary file beside
    // the target.
    const auto temporaries = [&] {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            if (const std::string name = entry.path().filename().string(); name.starts_with("." + file + ".") && name.ends_with(".tmp"))
                names.push_back(name);
        return names;
    };
    const int handle = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(handle, 0);

    // While this process writes, neither its temporary file nor the lock it holds is anyone's to take.
    bool taken = true;
    std::vector<MFile::StaleTemporary> stale;
    MPresetFile::SetBeforeReplaceHook([&](const MStringT<60>&) {
        // Runs in the middle of the save. It becomes true if the search fails, if the temporary
        // file in use is reported as stale, or if the lock can be removed while it is held.
        taken = !MFile::FindStaleTemporaries(handle, stale) || !stale.empty() || MPresetFile::RemoveUnheldLock(handle, file + ".lock");
    });
    MStringT<60> log;
    install.Run(log);
    MPresetFile::SetBeforeReplaceHook(nullptr);
    EXPECT_FALSE(taken);

    // A process that ends as its merge was about to replace the file leaves both.
    install.WriteUser(UserFile);
    // The user file was written anew because the run above gave it the package time; the next
    // installation would stop at the time test and never reach the hook.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        // _exit ends the process without destructors or exit handlers, so nothing tidies up the
        // temporary file and the lock. Code 0 means the hook was reached, code 1 that the
        // installation returned. The hook is set only in the child's copy of the memory.
        MPresetFile::SetBeforeReplaceHook([](const MStringT<60>&) { ::_exit(0); });
        MStringT<60> childLog;
        install.Run(childLog);
        ::_exit(1);
    }
    int status = 0;
    // The child must have ended before the leftovers are examined; until then its write counts as
    // under way.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "ended in the middle of its write";
    const std::vector<std::string> left = temporaries();
    ASSERT_EQ(left.size(), 1u);
    ASSERT_TRUE(MFile::FindStaleTemporaries(handle, stale));
    ASSERT_EQ(stale.size(), 1u);
    // Entry is the name of the temporary file itself, Target the file it was meant to replace.
    EXPECT_EQ(stale[0].Entry, left[0]);
    EXPECT_EQ(stale[0].Target, file);
    // The same call failed while the lock was held; now its holder is gone and the file can be
    // removed.
    EXPECT_TRUE(MPresetFile::RemoveUnheldLock(handle, file + ".lock"));
    EXPECT_FALSE(std::filesystem::exists(install.Path + ".lock"));

    // A lock file that is a link stays.
    std::filesystem::create_symlink(install.Path, install.Path + ".lock");
    // The link points to the existing presets file, and neither the link nor that file may be
    // taken for a lock left behind.
    EXPECT_FALSE(MPresetFile::RemoveUnheldLock(handle, file + ".lock"));
    EXPECT_TRUE(std::filesystem::is_symlink(install.Path + ".lock"));
    ::close(handle);
}
