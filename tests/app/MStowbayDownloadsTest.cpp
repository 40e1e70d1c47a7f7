// The download engine: MD5 lists against lists made by split and md5sum, the retry policy, the
// report of failed deletes, status publishing, and package transfers against
// nginx and the fault server on loopback (tests/net's fixtures), with resume and the failures a
// server can cause. The dialog bridge is tested in MStowbayDownloadConcurrencyTest.cpp.

#include "AppTestSupport.h"

#include "../common/MScopedEnvironment.h"
#include "../net/MNetTestEnvironment.h"

#include "kernel/MFileSystemRoot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace AppTest;
namespace fs = std::filesystem;

namespace
{
// The MD5 lists hold one digest per block of this size, with a shorter last block, so resume
// offsets and verified sizes in these tests are multiples of it: 3145728 is three blocks. The type
// is long long so that products such as 10 * MiB and the sizes compared with them are 64-bit.
constexpr long long MiB = 1048576;

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// The search goes on one character after each match, so overlapping matches count too: "aa" is
// found twice in "aaa".
size_t Count(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

/** An engine whose waits are counted instead of spent (unless RealPauses is set). */
class MDownloadEngine : public MRecordingEngine
{
public:
    // Overrides the engine's wait, so tests can check the length of a retry delay without spending
    // it. The sum and the number of calls are kept apart because together they show the slicing:
    // 1000 ms in 10 calls means slices of 100 ms.
    void Pause(int milliseconds) override
    {
        PausedMilliseconds += milliseconds;
        ++Pauses;
        if (RealPauses)
            MStowbayEngine::Pause(milliseconds);
    }

    // Atomic, so that a wait on the engine's thread may be counted while a test reads the sums.
    std::atomic<long long> PausedMilliseconds{0};
    std::atomic<int> Pauses{0};
    bool RealPauses = false;
};

// GoogleTest builds a new fixture for each test, so every test starts with its own Engine. The
// engine is constructed before SetUp runs, that is before Settings has its value and the log is
// open. The run switches, the log, Server and CurrentDownload lie outside the fixture and are
// shared by the tests.
class DownloadsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The settings folder comes first, since the log that Log() reads is a file in it.
        Settings = PrepareSettingsFolder();
        OpenApplicationLog(true);
    }
    void TearDown() override
    {
        CloseApplicationLog();
        // The certificates and the run switches belong to the process and not to the engine, so
        // they are put back here; otherwise a test's SilentInstall or exit code would reach the
        // next one.
        MHTTPStream::SetAdditionalCertificates(std::string());
        ResetRunSwitches();
    }

    /** One package "Foo" of version 1.0 in "KWPKG/Foo", marked for download only. */
    void BuildFoo()
    {
        // The XML has to be loaded before FillPackageItems, which makes the items from it.
        LoadText(Engine.Definition, "<Definition><files path=\"KWPKG/Foo\" flags=\"global\"/></Definition>");
        LoadText(Engine.Database, "<KWINSTALLERDATABASE><packages name=\"Foo\"><v version=\"1.0\" time=\"2023-01-01 10:00:00\"/>"
                                  "</packages></KWINSTALLERDATABASE>");
        LoadText(Engine.PackageSettings, "<StowbayPackagesSettings/>");
        Engine.FillPackageItems();
        // The version becomes part of the file name: "1.0" leads to Foo_1.0.pkgm, the name that
        // Publish and LocalFile use. A test that wants another file changes it after BuildFoo.
        Foo().Version = "1.0";
        Foo().Download = true;
        Foo().Install = false;
    }

    // Valid only after FillPackageItems has run; before that PackageItems has no first entry to
    // refer to.
    MStowbayEngine::MPackageItem& Foo() { return *Engine.PackageItems[0]; }

    /** Serves the server's "KWPKG/Foo" through `base` ("/files" of nginx, or a fault path). */
    void Serve(const std::string& base)
    {
        // Both variables are set just until Serve returns, so ConfigureServers has to be called
        // within this scope to see them.
        MScopedEnvironment certificates("KESTOWE_CA_FILE", MNetTest::Net().Certificates->CA.c_str());
        MScopedEnvironment server("KESTOWE_SERVER", MNetTest::Net().Nginx().Url("/files").c_str());
        ConfigureServers();
        // Assigned last, so that the address chosen by the test stands whatever ConfigureServers
        // has set. Item paths such as "/KWPKG/Foo/Foo_1.0.pkgm" are appended to it, so base has no
        // slash at its end.
        Server = Text(base);
    }

    /** A package of `size` random bytes as "KWPKG/Foo/Foo_1.0.pkgm" on the server, with its list. */
    MNetTest::MPackage Publish(long long size)
    {
        // The folder under Files mirrors the path in the catalogue, so the same relative path
        // names the package on the server and in the local cache.
        const std::string folder = MNetTest::Net().Files + "/KWPKG/Foo";
        fs::create_directories(folder);
        return MNetTest::MakePackage(folder, "Foo_1.0.pkgm", size);
    }

    // The place where the engine stores Foo 1.0. Tests write here before ProcessOne to stand in
    // for what an earlier run left behind.
    std::string LocalFile() const { return Settings + "/KWPKG/Foo/Foo_1.0.pkgm"; }
    std::string Log() const { return ReadFile(Settings + "/log.txt"); }

    std::string Settings;
    MDownloadEngine Engine;
};
} // namespace

//==================================================================================================
// MD5 lists

TEST_F(DownloadsTest, ListsMadeBySplitAndMd5sumVerifyTheirFilesAndAPrefixUpToItsLastWholeBlock)
{
    const std::string folder = MNetTest::MakeTempFolder("kestowe-lists-");
    // The sizes lie on both sides of the block edges: a lone byte, one byte short of a block,
    // exactly one, one byte more, a half block at the end, and many whole blocks.
    for (long long size : {1LL, MiB - 1, MiB, MiB + 1, 3 * MiB + MiB / 2, 10 * MiB})
    {
        const MNetTest::MPackage package = MNetTest::MakePackage(folder, "p" + std::to_string(size), size);
        MStringList digests;
        int64_t listed = 0;
        ASSERT_TRUE(MStowbayEngine::ReadMD5List(Text(package.Path + ".md5"), digests, listed)) << size;
        EXPECT_EQ(listed, size);
        EXPECT_EQ(static_cast<size_t>(digests.Count), package.Digests.size());
        // The size on disk comes from stat and not from the list, so an error in the list cannot
        // confirm itself.
        const long long onDisk = std::stoll(MNetTest::Capture("stat -c %s " + MNetTest::Quote(package.Path)));
        EXPECT_EQ(MStowbayEngine::GetVerifiedSize(Text(package.Path), digests, listed), onDisk) << size;
        EXPECT_NO_THROW(MStowbayEngine::VerifyDownloadedFile(Text(package.Path), digests, listed)) << size;

        // A prefix is verified up to its last whole block, and never a half block.
        const long long cut = size / 2;
        // Only the package is cut, the digests still describe the full file. For 3.5 MiB, cut is
        // 1835008 and 1835008 / MiB * MiB gives 1048576, one block; for sizes 1 and MiB + 1 the
        // result is 0.
        fs::resize_file(package.Path, static_cast<uintmax_t>(cut));
        EXPECT_EQ(MStowbayEngine::GetVerifiedSize(Text(package.Path), digests, listed), cut / MiB * MiB) << size;
        // A short file is refused even when it ends on a block edge, as with 10 MiB cut to 5 MiB,
        // where each remaining block matches its digest.
        EXPECT_THROW(MStowbayEngine::VerifyDownloadedFile(Text(package.Path), digests, listed), MException) << size;
    }
}

// A package and its list reached through another account's link are read with his rights: in a
// folder of root's that he may not enter, a run as root reads nothing of them.
TEST_F(DownloadsTest, AListAndItsPackageAreReadOnlyWithTheRightsOfTheAccountWhoseLinkLeadsToThem)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "Only a run as root can be led by another account's link.";
    bool made = false;
    // This first link is root's own, so the package can be made and its list read while nothing
    // stands in the way. The loop below then sets the link anew for each owner.
    const std::string secret = LinkToRootsPrivateFolder(Settings + "/Linked", 0, made);
    const MNetTest::MPackage package = MNetTest::MakePackage(secret, "p", MiB + 1);
    MStringList digests;
    int64_t listed = 0;
    // An assertion, because the digests read here are the ones both rounds of the loop use.
    ASSERT_TRUE(MStowbayEngine::ReadMD5List(Text(package.Path + ".md5"), digests, listed)) << "read by root where it lies";
    for (const bool his : {true, false})
    {
        SCOPED_TRACE(his ? "his link" : "root's link");
        // Only the owner of the link changes between the rounds; the folder, the package and its
        // list stay the same, so a different result can come only from whose link it is.
        LinkToRootsPrivateFolder(Settings + "/Linked", his ? HisAccount : 0, made);
        ASSERT_TRUE(made);
        const std::string linked = Settings + "/Linked/p";
        MStringList read;
        int64_t size = 0;
        EXPECT_EQ(MStowbayEngine::ReadMD5List(Text(linked + ".md5"), read, size), !his);
        // Uses the digests from the direct read, so the result depends on access to the package
        // alone and not on the list that was refused the line before. A file that may not be read
        // counts as 0 verified bytes and raises no exception.
        EXPECT_EQ(MStowbayEngine::GetVerifiedSize(Text(linked), digests, listed), his ? 0 : MiB + 1);
    }
}

TEST_F(DownloadsTest, DigestsAreComparedWithoutCaseAndDamagedListsAreRefused)
{
    const std::string folder = MNetTest::MakeTempFolder("kestowe-lists-");
    const MNetTest::MPackage package = MNetTest::MakePackage(folder, "p", MiB + 10);
    // The package has MiB + 10 bytes and therefore two digests. Each has 32 characters, so in the
    // joined text the first is at 0 to 31, the line feed at 32 and the second starts at 33, which
    // is how the CR LF case takes them apart again.
    std::string upper = package.Digests[0] + "\n" + package.Digests[1];
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    struct Case
    {
        const char* Name;
        std::string Text;
        bool Usable;
    };
    const std::string size = std::to_string(MiB + 10);
    // A usable list is "L", the size, "B" and then exactly one digest for each block, here two.
    // The size must be a plain positive number: a blank before it, zero, a sign or a value beyond
    // 64 bits makes the whole list unusable.
    const Case cases[] = {
        {"lower case", "L\n" + size + "\nB\n" + package.Digests[0] + "\n" + package.Digests[1] + "\n", true},
        {"upper case with CR LF", "L\r\n" + size + "\r\nB\r\n" + upper.substr(0, 32) + "\r\n" + upper.substr(33) + "\r\n", true},
        {"size after a blank", "L\n " + size + "\nB\n" + package.Digests[0] + "\n" + package.Digests[1] + "\n", false},
        {"a size without digests", "L\n" + size + "\nB\n", false},
        {"a digest missing", "L\n" + size + "\nB\n" + package.Digests[0] + "\n", false},
        {"a digest that is no digest", "L\n" + size + "\nB\n" + package.Digests[0] + "\nnot-a-digest\n", false},
        {"size 0", "L\n0\nB\n" + package.Digests[0] + "\n", false},
        {"a negative size", "L\n-5\nB\n" + package.Digests[0] + "\n", false},
        {"a size beyond any package", "L\n99999999999999999999999\nB\n" + package.Digests[0] + "\n", false},
        {"empty", "", false},
    };
    for (const Case& test : cases)
    {
        // Replaces the list beside the same package in every round, so only the text of the list
        // differs between the cases.
        WriteFile(package.Path + ".md5", test.Text);
        MStringList digests;
        int64_t listed = 0;
        EXPECT_EQ(MStowbayEngine::ReadMD5List(Text(package.Path + ".md5"), digests, listed), test.Usable) << test.Name;
        if (test.Usable)
        {
            EXPECT_EQ(MStowbayEngine::GetVerifiedSize(Text(package.Path), digests, listed), MiB + 10) << test.Name;
        }
        else
        {
            // A refused list hands out no digests, not even the good one that stood before the
            // damaged line.
            EXPECT_EQ(digests.Count, 0) << test.Name;
        }
    }
    MStringList digests;
    // Starts at 7 so that the 0 expected below proves that a failed read resets the size.
    int64_t listed = 7;
    EXPECT_FALSE(MStowbayEngine::ReadMD5List(Text(folder + "/missing.md5"), digests, listed));
    EXPECT_EQ(listed, 0);
    EXPECT_EQ(MStowbayEngine::GetVerifiedSize(Text(folder + "/missing"), digests, 10), 0);
}

//==================================================================================================
// Retry policy and the report of failed deletes

TEST_F(DownloadsTest, FailedAttemptsWaitLongerAndTheFifthAbortsTheRun)
{
    BuildFoo();
    // In a silent run an abort is reported by the exit code, which is checked at the end of this
    // test.
    SilentInstall = true;
    const MStringT<60> message("Cannot download security info for Foo (x)");
    // What must hold after each failure. Waited is the sum since the start of the test, not the
    // wait of that one step.
    struct Step
    {
        int Counter;
        long long Waited;
        const char* LogLine;
        bool StatusShowsRetry;
    };
    // The n-th failure waits n - 1 seconds, so the sums grow by 0, 1, 2 and 3 seconds to 0, 1000,
    // 3000 and 6000 ms. The first retry follows without a wait, and the status text then shows no
    // retry.
    const Step steps[] = {
        {1, 0, "  Package Foo failed, retrying (attempt 2 of 5).", false},
        {2, 1000, "  Package Foo failed, retrying (attempt 3 of 5).", true},
        {3, 3000, "  Package Foo failed, retrying (attempt 4 of 5).", true},
        {4, 6000, "  Package Foo failed, retrying (attempt 5 of 5).", true},
    };
    for (const Step& step : steps)
    {
        // The last argument makes the failure count as an attempt; with false the run is aborted
        // at once, as the next test shows.
        Engine.FailPackage(&Foo(), message, true);
        EXPECT_EQ(Engine.FailedAttempts, step.Counter);
        EXPECT_EQ(Engine.PausedMilliseconds.load(), step.Waited) << "waits of (n - 1) s in 100 ms slices";
        // 6000 ms in total means 60 calls of Pause.
        EXPECT_EQ(Engine.Pauses.load(), step.Waited / 100);
        EXPECT_TRUE(Foo().Download) << "the package stays marked for the next attempt";
        EXPECT_TRUE(Contains(Log(), step.LogLine)) << step.LogLine;
        // The lock ends with each pass of the loop, before the next FailPackage changes the same
        // status.
        MLockerT<1> lock(CurrentDownload.Lock);
        EXPECT_EQ(Contains(Std(CurrentDownload.Text), "Retrying, attempt"), step.StatusShowsRetry) << step.Counter;
    }
    EXPECT_TRUE(Contains(Log(), "Cannot download security info for Foo (x) Retrying, attempt 5 of 5..."));
    Engine.FailPackage(&Foo(), message, true);
    EXPECT_FALSE(Foo().Download) << "the fifth failure aborts";
    EXPECT_EQ(Engine.FailedAttempts, 0);
    // Four retries for five failures: the fifth writes the abort instead, and the counter is back
    // at 0 for the next run.
    EXPECT_EQ(Count(Log(), "retrying (attempt"), 4u);
    EXPECT_TRUE(Contains(Log(), "  Package operation aborted: Cannot download security info for Foo (x)"));
    EXPECT_EQ(SilentReturnErrCode, 1);
    EXPECT_TRUE(Engine.DownloadThread.StopRequested());
}

TEST_F(DownloadsTest, AFailureNotCountedAbortsAtOnceAndAnInteractiveAbortIsFinishedByTheTimer)
{
    BuildFoo();
    // InstallChange stands for a run with a user in front of it, in contrast to the silent run
    // above.
    Engine.RunMode = MRunMode::InstallChange;
    Engine.FailPackage(&Foo(), MStringT<60>("broken"), false);
    EXPECT_FALSE(Foo().Download);
    // The abort itself only leaves a request behind. The message and the return to Idle follow
    // when ServeTimer handles it.
    EXPECT_EQ(Engine.FinalizeAbortPending.load(), 1);
    // The run is not silent, so the failure goes to the message and leaves the exit code at 0.
    EXPECT_EQ(SilentReturnErrCode, 0);
    // Clears the request, shows one message with the reason given to FailPackage and makes the
    // engine idle again.
    Engine.ServeTimer();
    EXPECT_EQ(Engine.FinalizeAbortPending.load(), 0);
    EXPECT_EQ(Engine.RunMode.load(), MRunMode::Idle);
    ASSERT_EQ(Engine.Messages.size(), 1u);
    EXPECT_EQ(Engine.Messages[0].second,
              "The installation could not be completed.\n\nbroken\n\nPlease try again. If it keeps failing, use Repair installation.");
    EXPECT_TRUE(Contains(Log(), "  info : Installation failed: broken"));
}

TEST_F(DownloadsTest, OfflineDataRetriesWaitASecondAndEndAfterFiveAttempts)
{
    BuildFoo();
    Engine.OfflineDownloadMode = 2;
    // Unlike the installation, the wait does not grow: four failures give 1000, 2000, 3000 and
    // 4000 ms in total.
    for (int attempt = 1; attempt < 5; ++attempt)
    {
        Engine.FailPackage(&Foo(), MStringT<60>("gone"), true);
        EXPECT_EQ(Engine.PausedMilliseconds.load(), attempt * 1000LL);
        EXPECT_TRUE(Foo().Download);
    }
    Engine.FailPackage(&Foo(), MStringT<60>("gone"), true);
    EXPECT_FALSE(Foo().Download);
    EXPECT_TRUE(Contains(Log(), "  Package Foo could not be downloaded for the offline installation data."));
    // Nothing is marked for download any more, so this step ends the offline run: it sets the
    // final status, returns the mode to 0 and leaves a request for the dialog.
    Engine.ProcessOne();
    // Taken after ProcessOne, which writes the same status.
    MLockerT<1> lock(CurrentDownload.Lock);
    EXPECT_EQ(Std(CurrentDownload.Text), "The offline installation data were not created.");
    EXPECT_EQ(Engine.OfflineDownloadMode.load(), 0);
    EXPECT_EQ(Engine.OfflineDownloadEndedPending.load(), 1);
}

TEST_F(DownloadsTest, FailedDeletesListTenAndCountTheRest)
{
    struct Case
    {
        int Files;
        bool MoreLine;
        bool Silent;
        bool Uninstall;
        int ExitCode;
    };
    // Ten files are the most the message lists, so 10 needs no extra line and 11 gives "... and 1
    // more". The silent cases check that both installation and uninstallation show no message and
    // return exit code 1.
    const Case cases[] = {
        {0, false, false, false, 0}, {10, false, false, false, 0}, {11, true, false, false, 0},
        {3, false, true, true, 1},   {3, false, true, false, 1},
    };
    for (const Case& test : cases)
    {
        ResetRunSwitches();
        SilentInstall = test.Silent;
        SilentUninstall = test.Uninstall;
        // One engine serves all cases, so messages from the case before have to go.
        Engine.Messages.clear();
        for (int i = 0; i < test.Files; ++i)
            Engine.InstallProcessing.FailedDeletes.Add(Text("/p/f" + std::to_string(i)));
        Engine.ReportFailedDeletes();
        // Reporting empties the list, so the same files are not reported twice and the next case
        // counts from zero.
        EXPECT_EQ(Engine.InstallProcessing.FailedDeletes.Count, 0);
        EXPECT_EQ(SilentReturnErrCode, test.ExitCode) << test.Files;
        if (test.Files == 0 || test.Silent)
        {
            EXPECT_TRUE(Engine.Messages.empty());
            continue;
        }
        ASSERT_EQ(Engine.Messages.size(), 1u);
        const std::string& report = Engine.Messages[0].second;
        // rfind with position 0 can match only at the very start, so this checks that the report
        // begins with the text and the first file.
        EXPECT_EQ(report.rfind("Some files could not be removed; the log gives the system's reason for each:\n\n/p/f0\n", 0), 0u);
        // Numbering starts at 0, so f9 is the tenth and last listed file, and f10 is the one that
        // is only counted.
        EXPECT_TRUE(Contains(report, "/p/f9\n"));
        EXPECT_FALSE(Contains(report, "/p/f10"));
        EXPECT_EQ(Contains(report, "\n... and 1 more, see the log.\n"), test.MoreLine);
        EXPECT_TRUE(Contains(report, "\n\nWhere an application holds them (a DAW with the plugin loaded, say), close it and remove the plugin again."));
    }
}

//==================================================================================================
// Status and the dialog bridge

TEST_F(DownloadsTest, ProgressIsHeldWithinZeroAndOne)
{
    // A value beyond either end is set to that end, while 0.25 passes unchanged. The values stored
    // are exact in binary, so they can be compared for equality.
    const std::pair<double, double> cases[] = {{1.7, 1.0}, {-0.2, 0.0}, {0.25, 0.25}};
    for (const auto& [given, stored] : cases)
    {
        Engine.SetDownloadInfo(MStringT<60>("x"), true, given);
        MLockerT<1> lock(CurrentDownload.Lock);
        EXPECT_EQ(CurrentDownload.Progress, stored);
    }
    // With false the progress argument is ignored: 0.25 from the last case above stays although
    // 0.9 is passed.
    Engine.SetDownloadInfo(MStringT<60>("text only"), false, 0.9);
    MLockerT<1> lock(CurrentDownload.Lock);
    EXPECT_EQ(CurrentDownload.Progress, 0.25);
    EXPECT_EQ(Std(CurrentDownload.Text), "text only");
}

TEST_F(DownloadsTest, AnExceptionThatEscapesAStepAbortsTheRunAndTheThreadGoesOn)
{
    class MThrowingEngine : public MDownloadEngine
    {
    public:
        // Stands in for a broken installation script: the exception leaves the step on the
        // engine's thread and has to be caught there. Its text ends up at the end of the abort
        // message checked below.
        void InstallPackageItem(MPackageItem*, bool, bool, float) override { throw MException::General(MStringT<60>("broken script")); }
    };
    ResetRunSwitches();
    MThrowingEngine engine;
    LoadText(engine.Definition, "<Definition><files path=\"KWPKG/Foo\" flags=\"global\"/></Definition>");
    LoadText(engine.PackageSettings, "<StowbayPackagesSettings/>");
    engine.FillPackageItems();
    MStowbayEngine::MPackageItem& foo = *engine.PackageItems[0];
    // An installed package marked for uninstallation gives the thread a step that calls
    // InstallPackageItem without any server.
    foo.Installed = true;
    foo.Last = true;
    foo.SetUninstall(1);
    SilentInstall = true;
    // The owner has to be set before Run, as this test uses its own engine and not the fixture's.
    engine.DownloadThread.Owner = &engine;
    engine.DownloadThread.Run();
    // The thread must have ended before its results are read, and an assertion stops the test when
    // it has not.
    ASSERT_TRUE(engine.DownloadThread.WaitFor(20000));
    EXPECT_EQ(SilentReturnErrCode, 1);
    EXPECT_TRUE(Contains(Log(), "  Package operation aborted: Uninstallation of package Foo failed. broken script"));
    EXPECT_FALSE(foo.Uninstall);
}

//==================================================================================================
// Transfers against nginx

TEST_F(DownloadsTest, APackageArrivesWholeFromNginx)
{
    const MNetTest::MPackage package = Publish(10 * MiB);
    BuildFoo();
    Serve(MNetTest::Net().Nginx().Url("/files"));
    // One step does the whole job: it fetches the list, then the package, and checks the blocks as
    // they arrive.
    Engine.ProcessOne();
    // cmp prints nothing and succeeds only when the files are equal, so "same" appears for equal
    // files alone; a missing local file fails here too.
    EXPECT_EQ(MNetTest::Capture("cmp " + MNetTest::Quote(package.Path) + " " + MNetTest::Quote(LocalFile()) + " && echo same"), "same\n");
    // The mark moves from Download to Downloaded, so the next step does not fetch the package
    // again.
    EXPECT_FALSE(Foo().Download);
    EXPECT_TRUE(Foo().Downloaded);
    EXPECT_EQ(Foo().ExpectedSize, 10 * MiB);
    EXPECT_TRUE(Contains(Log(), "  info : Download of Foo finished successfully"));
}

TEST_F(DownloadsTest, AnEarlierFileIsResumedAfterItsLastGoodBlockKeptWhenCompleteAndCutWhenLonger)
{
    const MNetTest::MPackage package = Publish(10 * MiB);
    BuildFoo();
    Serve(MNetTest::Net().Nginx().Url("/files"));
    const std::string access = MNetTest::Net().Nginx().AccessLog;
    // The local file is written here before the engine has had a reason to make its folder.
    fs::create_directories(Settings + "/KWPKG/Foo");
    // Seed is the number of good bytes already on disk, ExtraBytes appends four more, and
    // Transfers tells whether the package itself has to be requested.
    struct Case
    {
        const char* Name;
        long long Seed;
        bool ExtraBytes;
        const char* Expected;
        bool Transfers;
    };
    // With 3.5 MiB on disk three blocks are verified, so the request starts at byte 3 * 1048576 =
    // 3145728 and the server answers 206. The half block is fetched again. The other two cases
    // hold every block, so only the list is requested.
    const Case cases[] = {
        {"3.5 MiB", 3 * MiB + MiB / 2, false, "\"bytes=3145728-\" 206", true},
        {"complete", 10 * MiB, false, "", false},
        {"longer", 10 * MiB, true, "", false},
    };
    for (const Case& test : cases)
    {
        MNetTest::Run("head -c " + std::to_string(test.Seed) + " " + MNetTest::Quote(package.Path) + " > " + MNetTest::Quote(LocalFile()));
        if (test.ExtraBytes)
            MNetTest::Run("printf tail >> " + MNetTest::Quote(LocalFile()));
        // Empties the server's log, so that the requests found below belong to this case alone.
        MNetTest::WriteText(access, "");
        // The case before ended with the mark cleared; without it ProcessOne would find nothing to
        // fetch.
        Foo().Download = true;
        Engine.ProcessOne();
        // The digest list, then the package when it still has bytes to fetch.
        const std::string requests = MNetTest::AccessLogSince(access, "", test.Transfers ? 2 : 1);
        EXPECT_TRUE(Contains(requests, "GET /files/KWPKG/Foo/Foo_1.0.pkgm.md5 ")) << test.Name;
        // " HTTP" right after the name separates the package from its list, whose request goes on
        // with ".md5".
        EXPECT_EQ(Contains(requests, "GET /files/KWPKG/Foo/Foo_1.0.pkgm HTTP"), test.Transfers) << test.Name << requests;
        if (test.Transfers)
        {
            EXPECT_TRUE(Contains(requests, test.Expected)) << test.Name << requests;
        }
        // For the longer file this also proves that the four extra bytes were cut off, since cmp
        // fails on files of different length.
        EXPECT_EQ(MNetTest::Capture("cmp " + MNetTest::Quote(package.Path) + " " + MNetTest::Quote(LocalFile()) + " && echo same"), "same\n")
            << test.Name;
        EXPECT_TRUE(Foo().Downloaded) << test.Name;
    }
}

TEST_F(DownloadsTest, AMissingPackageIsAnHttpErrorRetriedAsAFailedAttempt)
{
    BuildFoo();
    // No test here publishes a 9.9, so a package left on the server by another test cannot answer.
    Foo().Version = "9.9";
    Serve(MNetTest::Net().Nginx().Url("/files"));
    Engine.ProcessOne();
    // The list is requested before the package, so a missing version is noticed there and the
    // message speaks of the security info.
    EXPECT_TRUE(Contains(Log(), "Cannot download security info for Foo (The server returned HTTP error 404.)")) << Log();
    EXPECT_EQ(Engine.FailedAttempts, 1);
    EXPECT_TRUE(Foo().Download);
}

TEST_F(DownloadsTest, AListWithoutDigestsIsCorruptBeforeAnyTransfer)
{
    Publish(2 * MiB);
    // Replaces the list made by Publish. The size is the true one, 2 MiB, so only the missing
    // digests can be the reason for the refusal.
    MNetTest::WriteText(MNetTest::Net().Files + "/KWPKG/Foo/Foo_1.0.pkgm.md5", "L\n2097152\nB\n");
    BuildFoo();
    Serve(MNetTest::Net().Nginx().Url("/files"));
    MNetTest::WriteText(MNetTest::Net().Nginx().AccessLog, "");
    Engine.ProcessOne();
    EXPECT_TRUE(Contains(Log(), "   Corrupt security info for Foo.\r\n"));
    EXPECT_FALSE(Contains(MNetTest::ReadText(MNetTest::Net().Nginx().AccessLog), "Foo_1.0.pkgm HTTP"));
    EXPECT_FALSE(fs::exists(LocalFile() + ".md5")) << "the corrupt list is deleted";
    EXPECT_EQ(Engine.FailedAttempts, 1);
}

TEST_F(DownloadsTest, APackageFolderThatCannotBeMadeIsSaidWithTheSystemsReasonBeforeAnyTransfer)
{
    Publish(2 * MiB);
    BuildFoo();
    Serve(MNetTest::Net().Nginx().Url("/files"));
    // A file where the package cache belongs: no folder of it can be made.
    MNetTest::WriteText(Settings + "/KWPKG", "in the way");
    MNetTest::WriteText(MNetTest::Net().Nginx().AccessLog, "");
    Engine.ProcessOne();
    // The reason is the system's text for a path that leads through a file.
    EXPECT_TRUE(Contains(Log(), "The package folder \"" + Settings + "/KWPKG/Foo\" cannot be written: Not a directory.")) << Log();
    EXPECT_FALSE(Contains(Log(), "Cannot create the file")) << Log();
    // Searched without " HTTP", so a request for the list would be found as well.
    EXPECT_FALSE(Contains(MNetTest::ReadText(MNetTest::Net().Nginx().AccessLog), "Foo_1.0.pkgm")) << "nothing is fetched for it";
    EXPECT_EQ(Engine.FailedAttempts, 1);
}

TEST_F(DownloadsTest, AFileNameFromTheCatalogueThatLeavesItsFolderIsNeverWritten)
{
    BuildFoo();
    // The version goes into the file name, so the path would be
    // KWPKG/Foo/Foo_1.0/../../../../escape.pkgm. The four steps up lead from Foo_1.0 to Foo,
    // KWPKG, the settings folder and then its parent, outside the cache.
    Foo().Version = "1.0/../../../../escape";
    Serve(MNetTest::Net().Nginx().Url("/files"));
    SilentInstall = true;
    Engine.ProcessOne();
    EXPECT_TRUE(Contains(Log(), "The package Foo has an unsafe file name and is not downloaded.")) << Log();
    EXPECT_EQ(SilentReturnErrCode, 1);
    // A single step is enough: a bad name would be the same on each attempt, so the run is aborted
    // without retries.
    EXPECT_FALSE(Foo().Download);
}

TEST_F(DownloadsTest, TheInstallationReadsAPackageAgainOnlyWhenThisRunHasNotCheckedEveryBlockOfIt)
{
    // The package is a resource library of one 3.5 MiB file, served with its list.
    const std::string served = MNetTest::Net().Files + "/KWPKG/Foo/Foo_1.0.pkgm";
    fs::create_directories(fs::path(served).parent_path());
    std::string content(3 * MiB + MiB / 2, '\0');
    // Each byte is computed from its position: i = 1 gives 2654435761 >> 13 = 324027, of which the
    // low byte, 187, is kept. The installed data.bin is later compared with this text.
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>((i * 2654435761u) >> 13);
    CompilePackage(served, R"X(<Component name="Foo" destination="{target}"><file name="data.bin" op="create" time="2024-01-01 00:00:00"/></Component>)X", content, Settings);
    // The list describes the compiled package, so it has to be made after CompilePackage has
    // written it.
    MNetTest::MakeMD5List(served);
    BuildFoo();
    const std::string target = std::string(std::getenv("HOME")) + "/Target";
    Engine.AddPathMacro(MStringT<60>("target"), Text(target));
    Engine.UninstallFolder = Text(Settings + "/Uninstall");
    fs::create_directories(Settings + "/Uninstall");
    Serve(MNetTest::Net().Nginx().Url("/files"));
    const std::string checked = " was checked against its MD5 list while it arrived.";
    // Overwrites one byte in place. Opening for both reading and writing keeps the rest of the
    // file and its size, and requires that the file exists. The stream is closed when the lambda
    // returns, so the engine sees the change.
    const auto corrupt = [&](long long at) {
        std::fstream file(LocalFile(), std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(at);
        file.put('\x5a');
    };
    // The log of each step: what was written to it since `mark`.
    size_t mark = 0;
    // Reads mark by reference, so it follows each new value; a step that does not go through
    // install has to set mark itself.
    const auto since = [&] { return Log().substr(mark); };
    // Installs and returns the outcome as text: "installed", "installed wrong", or the message of
    // the exception. The target is removed first, so that a data.bin from an earlier installation
    // cannot pass for a new one, and mark is moved, so that since() covers this installation only.
    const auto install = [&](MStowbayEngine& engine) -> std::string {
        fs::remove_all(target);
        mark = Log().size();
        try
        {
            engine.InstallPackageItem(engine.PackageItems[0], false, false, 0);
        }
        catch (MException& error)
        {
            return Std(error.GetMessage());
        }
        return ReadFile(target + "/data.bin") == content ? "installed" : "installed wrong";
    };

    // Fetched whole in this run: every block was checked as it arrived.
    Engine.ProcessOne();
    ASSERT_TRUE(Foo().Downloaded) << Log();
    EXPECT_EQ(install(Engine), "installed");
    EXPECT_TRUE(Contains(since(), LocalFile() + checked)) << "not read a second time";

    // Resumed after an earlier run whose second block was damaged: the part kept from it is
    // checked before the transfer resumes, the rest as it arrives.
    MNetTest::Run("head -c 2621440 " + MNetTest::Quote(served) + " > " + MNetTest::Quote(LocalFile()));
    // 2621440 bytes are 2.5 blocks, and the changed byte lies in the second. Only the first block
    // still counts, hence the 1048576 bytes in the log.
    corrupt(MiB + 10);
    Foo().Download = true;
    // Marks the log here because the download is checked before install moves the mark.
    mark = Log().size();
    Engine.ProcessOne();
    EXPECT_TRUE(Contains(since(), "  only 1048576 bytes match the MD5 list, the rest is downloaded again")) << since();
    EXPECT_EQ(install(Engine), "installed");
    // The kept block and the ones fetched now together cover the whole file, so the installation
    // does not read it again.
    EXPECT_TRUE(Contains(since(), LocalFile() + checked));

    // Changed after its check: read again, and refused when damaged.
    corrupt(2 * MiB + 5);
    EXPECT_EQ(install(Engine), "The downloaded file " + LocalFile() + " does not match its security info. Please try again, the damaged part will be "
                                                                       "downloaded again.");
    EXPECT_FALSE(Contains(since(), checked));

    // A file from an earlier run that this run never looked at is read whole before it is used.
    MNetTest::Run("cp " + MNetTest::Quote(served) + " " + MNetTest::Quote(LocalFile()));
    // A second engine plays the part of a later run: it has the same definition and target but
    // knows nothing of the blocks Engine has checked.
    MDownloadEngine later;
    LoadText(later.Definition, "<Definition><files path=\"KWPKG/Foo\" flags=\"global\"/></Definition>");
    LoadText(later.PackageSettings, "<StowbayPackagesSettings/>");
    later.FillPackageItems();
    later.AddPathMacro(MStringT<60>("target"), Text(target));
    later.UninstallFolder = Engine.UninstallFolder;
    // Set by hand, since this engine downloads nothing that would tell it where the package lies.
    later.PackageItems[0]->LocalFile = Text(LocalFile());
    EXPECT_EQ(install(later), "installed");
    EXPECT_FALSE(Contains(since(), checked));
    EXPECT_FALSE(Contains(since(), "No MD5 list")) << "the list beside the file was read";
}

//==================================================================================================
// Transfers against the fault server

TEST_F(DownloadsTest, ACorruptBlockIsFetchedAgainAndCorruptionOnEveryAttemptAbortsTheRun)
{
    const MNetTest::MPackage package = Publish(3 * MiB);
    BuildFoo();
    // Byte 1500000 lies in the second block, which runs from 1048576 to 2097151, so the first
    // block arrives intact. The fault is limited to one time, so the next step can finish the
    // file.
    Serve(MNetTest::Net().Faults().Url("/faults/corrupt=1500000&times=1/files"));
    Engine.ProcessOne();
    EXPECT_TRUE(Contains(Log(), "MD5 mismatch detected, retrying.")) << Log();
    EXPECT_TRUE(Contains(Log(), "  The transfer of Foo made progress, it is not counted as a failed attempt."));
    EXPECT_EQ(fs::file_size(LocalFile()), static_cast<uintmax_t>(MiB)) << "the verified first block stays";
    Engine.ProcessOne();
    EXPECT_EQ(MNetTest::Capture("cmp " + MNetTest::Quote(package.Path) + " " + MNetTest::Quote(LocalFile()) + " && echo same"), "same\n");
    // The second step asks only for what follows the verified block.
    EXPECT_TRUE(Contains(MNetTest::Net().Faults().ReadLog(), "range=bytes=1048576-"));

    // Corrupt from the first block on every attempt: five counted attempts, then the abort.
    fs::remove(LocalFile());
    // Silent from here on, so that the abort shows in the exit code.
    SilentInstall = true;
    Foo().Download = true;
    Foo().Downloaded = false;
    // Byte 10 lies in the first block and the fault has no limit, so no attempt leaves a verified
    // block behind. Without progress every failure is counted.
    Serve(MNetTest::Net().Faults().Url("/faults/corrupt=10/files"));
    // Four steps end in a retry and the fifth in the abort.
    for (int step = 0; step < 5; ++step)
        Engine.ProcessOne();
    EXPECT_EQ(Count(Log(), "  Package Foo failed, retrying (attempt"), 5u) << "one for the first part, four here";
    EXPECT_TRUE(Contains(Log(), "  Package operation aborted: Download of Foo from \"" + MNetTest::Net().Faults().Url("/faults/corrupt=10/files") +
                                    "/KWPKG/Foo/Foo_1.0.pkgm\" failed: MD5 mismatch detected"))
        << Log();
    EXPECT_EQ(SilentReturnErrCode, 1);
    EXPECT_FALSE(Foo().Download);
}

TEST_F(DownloadsTest, AServerThatIgnoresTheRangeMakesTheTransferStartAfresh)
{
    const MNetTest::MPackage package = Publish(3 * MiB);
    BuildFoo();
    fs::create_directories(Settings + "/KWPKG/Foo");
    // 2097152 bytes are two good blocks, so the engine asks for the rest with a range, which the
    // server is told to ignore once.
    MNetTest::Run("head -c 2097152 " + MNetTest::Quote(package.Path) + " > " + MNetTest::Quote(LocalFile()));
    Serve(MNetTest::Net().Faults().Url("/faults/norange=1&times=1/files"));
    Engine.ProcessOne();
    EXPECT_TRUE(Contains(Log(), "Server refused partial download (Range Error)")) << Log();
    // The first step failed because of the range; this one has to deliver a complete file again.
    Engine.ProcessOne();
    EXPECT_EQ(MNetTest::Capture("cmp " + MNetTest::Quote(package.Path) + " " + MNetTest::Quote(LocalFile()) + " && echo same"), "same\n");
}

TEST_F(DownloadsTest, AStalledOrCutTransferIsRetriedFromItsLastVerifiedBlock)
{
    const MNetTest::MPackage package = Publish(3 * MiB);
    BuildFoo();
    // A short limit, so that the test does not wait long for the stall to be noticed.
    Engine.PackageStallTimeout = 2;
    // The stall comes at byte 1600000, after the first whole block, which is why the attempt
    // counts as progress.
    Serve(MNetTest::Net().Faults().Url("/faults/stall=1600000&times=2/files"));
    Engine.ProcessOne();
    EXPECT_TRUE(Contains(Log(), "  info : Download of Foo was interrupted, please check your internet connection.")) << Log();
    EXPECT_TRUE(Contains(Log(), "  The transfer of Foo made progress, it is not counted as a failed attempt."));
    EXPECT_EQ(Engine.FailedAttempts, 1);
    EXPECT_TRUE(Foo().Download);
    Engine.ProcessOne();
    EXPECT_EQ(MNetTest::Capture("cmp " + MNetTest::Quote(package.Path) + " " + MNetTest::Quote(LocalFile()) + " && echo same"), "same\n");

    fs::remove(LocalFile());
    Foo().Download = true;
    // Clears the requests of the first part, so that the range found below comes from the cut
    // transfer.
    MNetTest::WriteText(MNetTest::Net().Faults().Log, "");
    // A cut at 2500000 bytes leaves two whole blocks, 2097152 bytes, and the rest of the third is
    // discarded. The second step therefore resumes at 2097152.
    Serve(MNetTest::Net().Faults().Url("/faults/drop=2500000&times=1/files"));
    Engine.ProcessOne();
    Engine.ProcessOne();
    EXPECT_EQ(MNetTest::Capture("cmp " + MNetTest::Quote(package.Path) + " " + MNetTest::Quote(LocalFile()) + " && echo same"), "same\n");
    EXPECT_TRUE(Contains(MNetTest::Net().Faults().ReadLog(), "range=bytes=2097152-")) << MNetTest::Net().Faults().ReadLog();
}

TEST_F(DownloadsTest, OnASlowLinkTheStatusNamesThePackageTransferFromItsStart)
{
    // Five bytes a second after the first kilobyte (the MD5 list is shorter): the transfer never
    // reaches the first MiB after which it reports itself.
    Publish(3 * MiB);
    BuildFoo();
    Engine.PackageStallTimeout = 2;
    Serve(MNetTest::Net().Faults().Url("/faults/stall=1000&times=2/files"));
    Engine.ProcessOne();
    // Collects the status texts from the log in the order they were written.
    std::vector<std::string> statuses;
    std::istringstream lines(Log());
    // The prefix has 9 characters, and the lines keep their CR because getline splits at the line
    // feed. For "  info : abc" and a CR, at is 0 and the last other character is at 11, so the
    // length is 11 - 0 - 8 = 3.
    for (std::string line; std::getline(lines, line);)
        if (const size_t at = line.find("  info : "); at != std::string::npos)
            statuses.push_back(line.substr(at + 9, line.find_last_not_of("\r") - at - 8));
    // The transfer library says why the transfer ended.
    EXPECT_EQ(statuses, (std::vector<std::string>{"Downloading security info for Foo...", "Downloading package Foo...",
                                                  "Download of Foo was interrupted, please check your internet connection. (Operation too slow. "
                                                  "Less than 100 bytes/sec transferred the last 2 seconds)"}));
}

TEST_F(DownloadsTest, AnItemThatIsNoPackageGetsTheSameFiveAttempts)
{
    // A fixture add-on: not a package, served from "KWPKG/Addon" on a server that does not have it.
    class MAddon : public MStowbayEngine::MItem
    {
    public:
        // The engine works with this item through the MItem interface alone, so the class supplies
        // just enough state for a download: the marks, the paths and the name for messages.
        MAddon(MStowbayEngine& engine, MXmlItem& catalogue, MXmlItem& settings) : MItem(engine, catalogue, settings) {}
        MStringT<60> GetName() const override { return MStringT<60>("Addon"); }
        bool IsContainsPlugins() const override { return false; }
        bool IsPackage() const override { return false; }
        bool IsLast() const override { return false; }
        bool ShouldDownload() const override { return Download; }
        void StartDownload() override { Downloading = true; }
        bool CheckDownloaded() override { return Downloaded; }
        // A path relative to Server, like the one of the list below; neither file is published, so
        // the first request already fails.
        MStringT<60> GetUrl() const override { return MStringT<60>("/KWPKG/Addon/Addon_1.0.pkgm"); }
        MStringT<60> GetFolder(char) const override { return MStringT<60>("KWPKG/Addon"); }
        MStringT<60> GetMD5Url() const override { return MStringT<60>("/KWPKG/Addon/Addon_1.0.pkgm.md5"); }
        void SetDownloaded() override { Download = false, Downloaded = true; }
        // In this class only SetDownloaded and CancelInstall clear Download, so with nothing to
        // fetch it is the cancelling that ends the loop of this test.
        void CancelInstall() override { Download = false, Install = false; }
        void SetNotInstalled() override { Installed = false; }
        void SetInstalled() override { Installed = true; }
        void SetUninstall(char) override {}
        bool ShouldUninstall() const override { return false; }
        void UpdateStatus() override {}
        float GetProgress(float, float) override { return 0; }
        float GetMinProgress() const override { return 0; }
        float GetMaxProgress() const override { return 1; }
    };
    Serve(MNetTest::Net().Nginx().Url("/files"));
    // Declared before the add-on, which takes both by reference, so that they are destroyed after
    // it.
    MXmlItem catalogue;
    MXmlItem settings;
    MAddon addon(Engine, catalogue, settings);
    addon.Download = true;
    SilentInstall = true;
    int attempts = 0;
    // The limit of 10 lets the test fail instead of running forever should the abort not come.
    while (addon.Download && attempts < 10)
    {
        // Called directly because the add-on is not among the engine's PackageItems, where
        // ProcessOne finds its work.
        Engine.DownloadAndInstallItem(&addon);
        ++attempts;
    }
    EXPECT_EQ(attempts, 5);
    EXPECT_TRUE(Contains(Log(), "  Package operation aborted: Cannot download security info for Addon"));
    EXPECT_EQ(SilentReturnErrCode, 1);
}
