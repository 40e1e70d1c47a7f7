// The self-update against nginx on the loopback address with a throw-away test CA: the version
// list, the installer's download, saving and verification, and the hand-over of its package to
// a fake desktop opener that records its arguments.

#include "AppTestSupport.h"

#include "app/Stowbay.h"

#include "../common/MScopedEnvironment.h"
#include "../mwindows/support/MTestGUI.h"
#include "../net/MNetTestEnvironment.h"

#include "kernel/MHTTPStream.h"
#include "kernel/MSystemPath.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

using namespace AppTest;
namespace fs = std::filesystem;

namespace
{
// The tests compare this with starts_with, because the text after "Error: " depends on which check
// rejected the list.
const char* const CorruptList = "Downloaded list of available Stowbay versions is corrupt, self update will not work. It is recommended to "
                                "reinstall this app and send this message to our support. Error: ";
// PublishNewer writes its archive under this name. The package inside has to be
// Kestowe_03_10_setupmac.pkg, the same name with the other extension, or verification rejects the
// download.
const char* const NewerName = "Kestowe_03_10_setupmac.zip";

bool SelfUpdateTextContains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// HOME must be set, because a std::string cannot be built from the null pointer that getenv
// returns for a missing variable. Downloads below this folder is where the update saves first.
std::string Home()
{
    return std::getenv("HOME");
}

// TMPDIR must be set, for the same reason as HOME. The update falls back to a folder in here when
// Downloads cannot be used.
std::string Temporary()
{
    return std::getenv("TMPDIR");
}

/** Writes a ZIP archive holding the named files (python's zipfile, independent of the program's reader). */
void MakeZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries)
{
    // With -c, sys.argv[0] is "-c", argv[1] is the archive and name and content pairs follow. Two
    // entries make six arguments, so the loop runs with i = 2 and i = 4.
    std::string command = "python3 -c 'import sys, zipfile\nwith zipfile.ZipFile(sys.argv[1], \"w\") as z:\n"
                          "    for i in range(2, len(sys.argv), 2): z.writestr(sys.argv[i], sys.argv[i + 1])' " +
                          MNetTest::Quote(path);
    // Names are handed to zipfile as they stand, which lets a test store an entry such as
    // "../escaped.pkg".
    for (const auto& [name, content] : entries)
        command += " " + MNetTest::Quote(name) + " " + MNetTest::Quote(content);
    MNetTest::Run(command);
}

/** An engine that answers the update question as told and counts the progress windows it would show. */
class MUpdateEngine : public MRecordingEngine
{
public:
    // Recording the question separately from the answer lets a test tell "never asked" from "asked
    // and declined".
    bool AskYesNo(const MStringT<60>& text, bool) override
    {
        Questions.push_back(Std(text));
        return Answer;
    }
    // The null pointer means that no progress window exists. The update has to run to its end
    // without one, as the tests that fetch an installer do.
    std::shared_ptr<MProgressWindowOrBar> ShowSelfUpdateProgress(const MStringT<60>& text) override
    {
        ProgressTexts.push_back(Std(text));
        return nullptr;
    }

    // Answers at once with 1 instead of waiting for a user. These texts go to Dialogs, not to the
    // inherited Messages, so a test has to look in the list that belongs to the path it exercises.
    int ShowDialogNow(const MStringT<60>& message, char, const MStringT<60>&, const MStringT<60>&, const MStringT<60>&, char,
                      const MStringT<60>&) override
    {
        Dialogs.push_back(Std(message));
        return 1;
    }

    // Takes effect only when a question is asked. Without the CheckAutoSelfUpdate setting the
    // update starts without consulting it.
    bool Answer = true;
    std::vector<std::string> Questions;
    std::vector<std::string> Dialogs;
    std::vector<std::string> ProgressTexts;
};

class SelfUpdateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The settings folder comes before the log, because Log() reads log.txt from inside
        // SettingsPath.
        PrepareSettingsFolder();
        OpenApplicationLog(true);
        Served = MNetTest::MakeTempFolder("kestowe-selfupdate-");
        // Two separate branches below the document root: downloads/kestowe holds the version list
        // and kestowe holds the installers. InstallerWasRequested relies on the two paths being
        // different.
        fs::create_directories(Served + "/files/downloads/kestowe");
        fs::create_directories(Served + "/files/kestowe");
        Nginx = std::make_unique<MNetTest::MNginxServer>(Served + "/nginx", Served + "/files", *MNetTest::Net().Certificates);
        // Both variables are locals of SetUp, so ConfigureServers has to run before the function
        // ends. The server must already be up, since its address goes into the first one.
        MScopedEnvironment server("KESTOWE_SERVER", Nginx->Url("/files").c_str());
        MScopedEnvironment certificates("KESTOWE_CA_FILE", MNetTest::Net().Certificates->CA.c_str());
        ConfigureServers();
        // This is global state, and the test of the unreadable list leaves it true. Without the
        // reset a later test in the same process would start offline.
        OfflineMode = false;
    }
    void TearDown() override
    {
        CloseApplicationLog();
        // The certificates are set through a static call and belong to no object of the fixture,
        // so destroying the fixture would not take them back.
        MHTTPStream::SetAdditionalCertificates(std::string());
        // The server goes before its folder, because its own files lie in Served + "/nginx".
        Nginx.reset();
        // The error_code overload keeps a failed clean-up from throwing out of TearDown.
        std::error_code ignored;
        fs::remove_all(Served, ignored);
    }

    /** Publishes a version list whose macOS group ends with this installer. */
    void Publish(const std::string& version, const std::string& setupName)
    {
        // Each call replaces the whole list, so a test can publish again while the server runs.
        // Both values go into the XML unescaped and must not hold quotes, "<" or "&".
        MNetTest::WriteText(Served + "/files/downloads/kestowe/KWSTOWBAYDATABASE.xml",
                            "<KWSTOWBAYDATABASE><kestowe_installers name=\"AVAILABLE_VERSIONS_MAC\">"
                            "<kestowe version=\"" + version + "\" setupname=\"" + setupName + "\"/></kestowe_installers></KWSTOWBAYDATABASE>");
    }

    /** Publishes 03.10 with an archive holding its package (and whatever else is given). */
    void PublishNewer(std::vector<std::pair<std::string, std::string>> entries = {{"Kestowe_03_10_setupmac.pkg", "the 03.10 package\n"}})
    {
        // The version is written with a dot in the list and with an underscore in the file name:
        // 03.10 goes with Kestowe_03_10_setupmac.zip.
        Publish("03.10", NewerName);
        MakeZip(Served + "/files/kestowe/" + NewerName, entries);
    }

    // The list is served from /files/downloads/kestowe/, which does not contain "/files/kestowe/",
    // so fetching the list does not count. The access log keeps growing while the server lives:
    // after one installer request this stays true for the rest of the test.
    bool InstallerWasRequested() const { return SelfUpdateTextContains(MNetTest::ReadText(Nginx->AccessLog), "/files/kestowe/"); }

    // Reads the whole file again on each call. Lines of all engines used in one test end up in the
    // same log.
    std::string Log() const { return ReadFile(Std(SettingsPath) + "/log.txt"); }

    /** The messages the engine showed, in order. */
    std::vector<std::string> Messages() const
    {
        std::vector<std::string> texts;
        // The first half of each pair, the kind of message, is dropped.
        for (const auto& [kind, text] : Engine.Messages)
            texts.push_back(text);
        return texts;
    }

    // Holds "/files", the document root, and "/nginx", the folder given to the server.
    std::string Served;
    std::unique_ptr<MNetTest::MNginxServer> Nginx;
    // Google Test builds a new fixture for each test, so this engine starts without recorded
    // messages. Tests that loop over cases create an engine per case for the same effect.
    MUpdateEngine Engine;
};

/** A fake desktop opener first in PATH: it writes its argument count and arguments, one a line, into `record`. */
class MFakeOpener
{
public:
    // The initialisers run in the order in which the members are declared: Record is built from
    // Folder, Path needs Folder and RecordVariable needs Record. Reordering the declarations would
    // read members before they are built.
    MFakeOpener()
        : Folder(Temporary() + "/opener"), Record(Folder + "/record"),
          Path("PATH", (Folder + ":" + std::getenv("PATH")).c_str()), RecordVariable("OPENER_RECORD", Record.c_str())
    {
        fs::create_directories(Folder);
        // The quoted "$@" keeps an argument with spaces in one piece, and "$#" shows whether the
        // caller split it. The script writes to a .part file and renames it, so once Record exists
        // it is complete and WaitForRecord cannot read half of it.
        WriteFile(Folder + "/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"$OPENER_RECORD.part\" && mv \"$OPENER_RECORD.part\" \"$OPENER_RECORD\"\n");
        // Without the execute permission the search through PATH would not run the script.
        fs::permissions(Folder + "/xdg-open", fs::perms::owner_all);
    }

    /** What the opener recorded, once it ran (empty after ten seconds without a run). */
    std::string WaitForRecord() const
    {
        // The opener runs as a separate process and may finish after PerformSelfUpdate returns,
        // hence the polling: 1000 rounds of 10 ms make the ten seconds.
        for (int i = 0; i < 1000 && !fs::exists(Record); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return ReadFile(Record);
    }

    std::string Folder;
    std::string Record;
    // This and RecordVariable hold the changed environment for the life of the object, so the
    // opener must be created before PerformSelfUpdate and stay in scope until its record has been
    // read.
    MScopedEnvironment Path;
    MScopedEnvironment RecordVariable;
};
} // namespace

TEST_F(SelfUpdateTest, TheRunningVersionPublishedIsUpToDate)
{
    // 03.00 is the version this program reports as installed, as the log line checked at the end
    // shows.
    Publish("03.00", "Kestowe_03_00_setupmac.zip");
    Engine.CheckForSelfUpdates();
    EXPECT_TRUE(Engine.UpToDate);
    EXPECT_EQ(Std(Engine.LatestVersion), "03.00");
    EXPECT_TRUE(Engine.Messages.empty());
    EXPECT_TRUE(Engine.Questions.empty());
    EXPECT_FALSE(InstallerWasRequested());
    EXPECT_FALSE(fs::exists(Home() + "/Downloads/Kestowe_03_00_setupmac.zip"));
    const std::string log = Log();
    // The leading line break proves that the text starts a line of its own. The flag is logged as
    // a number, 1 here and 0 when a newer version is found.
    EXPECT_TRUE(SelfUpdateTextContains(log, "\nStowbay update check, is this version up to date? : 1\r\n")) << log;
    EXPECT_TRUE(SelfUpdateTextContains(log, "\nStowbay installed version: 03.00, Stowbay newest version: 03.00\r\n")) << log;
}

TEST_F(SelfUpdateTest, ANewerVersionIsFetchedSavedVerifiedAndHandedToTheOpenerAsOneArgument)
{
    PublishNewer();
    // A link planted at the installer's name in the Downloads folder is replaced, never written through.
    fs::create_directories(Home() + "/Downloads");
    WriteFile(Temporary() + "/victim", "keep");
    // If saving followed the link, the archive would land in "victim". The checks below therefore
    // want a regular file at the installer's name, the served bytes in it and "keep" still in the
    // victim.
    fs::create_symlink(Temporary() + "/victim", Home() + "/Downloads/" + NewerName);

    Engine.CheckForSelfUpdates();
    EXPECT_FALSE(Engine.UpToDate) << Log();
    // Google Test evaluates the streamed part only when the expectation fails, so Messages()[0] is
    // not reached while the list is empty.
    EXPECT_TRUE(Engine.Messages.empty()) << Messages()[0];
    EXPECT_TRUE(Engine.Questions.empty()) << "without the setting the update starts without a question";
    EXPECT_EQ(Engine.ProgressTexts, std::vector<std::string>{"A new version 03.10 of Kestowe is available. Updating now..."});
    const std::string archive = Home() + "/Downloads/" + NewerName;
    EXPECT_EQ(Std(Engine.SelfUpdateSetupPath), archive);
    EXPECT_FALSE(fs::is_symlink(archive));
    EXPECT_EQ(ReadFile(archive), ReadFile(Served + "/files/kestowe/" + NewerName));
    EXPECT_EQ(ReadFile(Temporary() + "/victim"), "keep");
    const std::string log = Log();
    // The log texts are compared byte for byte, including the double space and the spelling
    // "sucesfully". Changing them in the program breaks this test.
    for (const std::string& line : std::vector<std::string>{"\nStowbay update check, is this version up to date? : 0\r\n", "Performing Stowbay self update...\r\n",
                                   "Stowbay  installer sucesfully copied to: " + archive + "\r\n", "Self update setup verified: " + archive + "\r\n"})
        EXPECT_TRUE(SelfUpdateTextContains(log, line)) << line << log;

    // What the start-up does with a waiting installer: unpack and verify it again, then open it.
    MFakeOpener opener;
    // Gets the archive, not the package: unpacking derives the package's name from it and puts the
    // package in the same folder.
    PerformSelfUpdate(Engine.SelfUpdateSetupPath);
    const std::string package = Home() + "/Downloads/Kestowe_03_10_setupmac.pkg";
    // The leading 1 is the argument count, so the path arrived whole and nothing else was passed.
    EXPECT_EQ(opener.WaitForRecord(), "1\n" + package + "\n");
    EXPECT_EQ(ReadFile(package), "the 03.10 package\n");
    EXPECT_TRUE(SelfUpdateTextContains(Log(), "    Extracting file " + archive + "\r\n"));
}

TEST_F(SelfUpdateTest, OnlyThePackageThisRunFetchedPassesVerification)
{
    PublishNewer();
    Engine.CheckForSelfUpdates();
    ASSERT_FALSE(Engine.UpToDate) << Log();
    // The package already lies beside the archive at this point, because verifying the download
    // unpacks it.
    const std::string package = Home() + "/Downloads/Kestowe_03_10_setupmac.pkg";
    const std::string server = Std(Server);
    // An empty result means accepted. A refusal comes back as the message text rather than as an
    // exception.
    EXPECT_EQ(Std(VerifySetupSignature(Text(package))), "");

    // The same bytes elsewhere (an offline data folder's installer, say) are not the package fetched.
    fs::create_directories(Home() + "/offline");
    // Content and name are the same here and only the folder differs, so this shows that the path
    // counts as well as the bytes.
    fs::copy_file(package, Home() + "/offline/Kestowe_03_10_setupmac.pkg");
    EXPECT_EQ(Std(VerifySetupSignature(Text(Home() + "/offline/Kestowe_03_10_setupmac.pkg"))),
              "The installer " + Home() + "/offline/Kestowe_03_10_setupmac.pkg is not signed by " + server + ".");

    // Changed bytes, or a link in its place, are refused; so is everything after the next check.
    WriteFile(package, "the 03.10 package, changed\n");
    // Now the path is right and the bytes are wrong, the reverse of the copy above.
    EXPECT_EQ(Std(VerifySetupSignature(Text(package))), "The installer " + package + " is not signed by " + server + ".");
    fs::remove(package);
    // The link leads to the original bytes, so a check that followed it would find the right
    // content at the right path. It has to be refused for being a link.
    fs::create_symlink(Home() + "/offline/Kestowe_03_10_setupmac.pkg", package);
    EXPECT_FALSE(Std(VerifySetupSignature(Text(package))).empty());
    // The published version equals the running one, so this check fetches nothing and still
    // withdraws the acceptance given by the first.
    Publish("03.00", "Kestowe_03_00_setupmac.zip");
    Engine.CheckForSelfUpdates();
    // The link must go first, since copy_file does not overwrite an existing target. Path and
    // bytes are then the ones that passed at the start, so the refusal below can come only from
    // the check in between.
    fs::remove(package);
    fs::copy_file(Home() + "/offline/Kestowe_03_10_setupmac.pkg", package);
    EXPECT_FALSE(Std(VerifySetupSignature(Text(package))).empty());

    // A package that fails verification raises before anything is opened.
    MFakeOpener opener;
    // The archive from the first check is still in Downloads, so there is something to unpack. The
    // throw comes from verification, which has no fetched package on record any more.
    EXPECT_THROW(PerformSelfUpdate(Text(Home() + "/Downloads/" + NewerName)), MException);
    EXPECT_FALSE(fs::exists(opener.Record));
}

TEST_F(SelfUpdateTest, ADeclinedQuestionFetchesNothing)
{
    PublishNewer();
    Engine.PackageSettings.SetName(MStringT<60>("StowbayPackagesSettings"));
    // 256 is 0x100: not zero as a 32-bit number, but zero in its lowest eight bits. A plain "not
    // zero" test would take it as consent to update without asking.
    Engine.SetPackageSetting("CheckAutoSelfUpdate", MVariant(static_cast<int32_t>(256)));
    Engine.Answer = false;
    Engine.CheckForSelfUpdates();
    // UpToDate is true although a newer version exists. False therefore means that a verified
    // installer is waiting, not merely that the list names a newer release.
    EXPECT_TRUE(Engine.UpToDate);
    EXPECT_EQ(Engine.Questions, std::vector<std::string>{"A new version 03.10 of Kestowe is available. Would you like to update now ? "})
        << "256 has no low bits set: the user is asked";
    EXPECT_FALSE(InstallerWasRequested());
    EXPECT_FALSE(fs::exists(Home() + "/Downloads/" + NewerName));
}

TEST_F(SelfUpdateTest, AnInstallerThatCannotBeFetchedOrIsNoArchiveIsReportedAndNothingIsWritten)
{
    // No space follows "from:" in this message, while the one for a failed verification has one.
    // The texts are compared exactly, so the two cannot share a constant.
    const std::string advice = "\nPlease download and install Stowbay manually from:" + Std(MCompanyWWW) + "/downloads";
    struct Case
    {
        // Null means that no file is published, which makes the server answer 404. Otherwise this
        // is the content sent in place of an archive.
        const char* Served;
        std::string Error;
    };
    // ZIP files begin with the letters "PK". The first body has other bytes there, and "P" is
    // shorter than the signature, so the check also has to cope with a file that ends too early.
    const Case cases[] = {
        {nullptr, "The server returned HTTP error 404."},
        {"<html>no archive</html>", "The downloaded file is not a valid installer."},
        {"P", "The downloaded file is not a valid installer."},
    };
    for (const Case& test : cases)
    {
        Publish("03.10", NewerName);
        // Removes what the previous case served, so that each case starts without an installer.
        fs::remove(Served + "/files/kestowe/" + NewerName);
        if (test.Served)
            MNetTest::WriteText(Served + "/files/kestowe/" + NewerName, test.Served);
        MUpdateEngine engine;
        engine.CheckForSelfUpdates();
        EXPECT_TRUE(engine.UpToDate) << test.Error;
        ASSERT_EQ(engine.Messages.size(), 1u) << test.Error;
        EXPECT_EQ(engine.Messages[0].second, "Cannot perform Stowbay self update, error: " + test.Error + advice);
        EXPECT_TRUE(SelfUpdateTextContains(Log(), "Download error: " + test.Error)) << test.Error;
        EXPECT_FALSE(fs::exists(Home() + "/Downloads/" + NewerName)) << test.Error;
        // Looks for a leftover of the download in the temporary folder. The match is
        // case-sensitive, so a folder named with the fixture's lower-case "kestowe-selfupdate-"
        // prefix would not count.
        for (const auto& entry : fs::directory_iterator(Temporary()))
            EXPECT_FALSE(SelfUpdateTextContains(entry.path().filename().string(), "Kestowe")) << entry.path();
    }
}

TEST_F(SelfUpdateTest, AnInstallerNameOrVersionOfAnotherFormMakesTheListCorrupt)
{
    struct Case
    {
        std::string Version;
        std::string SetupName;
    };
    // The first seven cases pair a good version with a bad file name: a path, another extension, a
    // one-digit part, something appended or a small first letter. The last four pair the good name
    // with a bad version. Either fault alone is enough to reject the list.
    const Case cases[] = {
        {"03.10", "../Kestowe_03_10_setupmac.zip"},
        {"03.10", "/tmp/Kestowe_03_10_setupmac.zip"},
        {"03.10", "sub/Kestowe_03_10_setupmac.zip"},
        {"03.10", "Kestowe_03_10_setup.exe"},
        {"03.10", "Kestowe_3_10_setupmac.zip"},
        {"03.10", "Kestowe_03_10_setupmac.zip.sh"},
        {"03.10", "kestowe_03_10_setupmac.zip"},
        {"3.10", "Kestowe_03_10_setupmac.zip"},
        {"03.10.1", "Kestowe_03_10_setupmac.zip"},
        {"03/10", "Kestowe_03_10_setupmac.zip"},
        {"", "Kestowe_03_10_setupmac.zip"},
    };
    for (const Case& test : cases)
    {
        Publish(test.Version, test.SetupName);
        MUpdateEngine engine;
        engine.CheckForSelfUpdates();
        EXPECT_TRUE(engine.UpToDate) << test.SetupName;
        // Holds for the first seven cases too, where the version itself is well formed: a bad
        // installer name keeps it from being stored.
        EXPECT_EQ(Std(engine.LatestVersion), "") << "only a plain version is kept for the installer names made from it";
        ASSERT_EQ(engine.Messages.size(), 1u) << test.SetupName;
        EXPECT_TRUE(engine.Messages[0].second.starts_with(CorruptList)) << engine.Messages[0].second;
        EXPECT_FALSE(InstallerWasRequested()) << test.SetupName;
        // The test does not create Downloads, so its absence shows that the list is rejected
        // before the folder for the installer is prepared.
        EXPECT_FALSE(fs::exists(Home() + "/Downloads")) << test.SetupName;
    }
}

TEST_F(SelfUpdateTest, AListThatCannotBeFetchedOrReadIsReportedAsSuch)
{
    // Nothing has been published yet, so the request for the list gets a 404.
    Engine.CheckForSelfUpdates();
    ASSERT_EQ(Engine.Messages.size(), 1u);
    // The message names STOWBAYDATABASE.xml although the file requested is KWSTOWBAYDATABASE.xml.
    // The comparison is exact and expects the shorter name.
    EXPECT_EQ(Engine.Messages[0].second, "Could not download Stowbay version list - STOWBAYDATABASE.xml.\nPlease check your internet connection."
                                         "\n\nThe server returned HTTP error 404.");
    EXPECT_TRUE(Engine.UpToDate);

    // A web page in its place fails in the XML reader: a corrupt list, not a failed download.
    MNetTest::WriteText(Served + "/files/downloads/kestowe/KWSTOWBAYDATABASE.xml", "<!DOCTYPE html><html><body>Sign in</body></html>");
    MUpdateEngine engine;
    engine.CheckForSelfUpdates();
    ASSERT_EQ(engine.Messages.size(), 1u);
    EXPECT_TRUE(engine.Messages[0].second.starts_with(CorruptList)) << engine.Messages[0].second;
    EXPECT_TRUE(engine.UpToDate);

    // Offline, nothing is asked of any server.
    OfflineMode = true;
    // The web page is still published in place of the list. Had this engine fetched it, the
    // corrupt-list message would appear, so the empty Messages below shows that it did not.
    MUpdateEngine offline;
    offline.CheckForSelfUpdates();
    EXPECT_TRUE(offline.UpToDate);
    EXPECT_TRUE(offline.Messages.empty());
}

TEST_F(SelfUpdateTest, WithoutAUsableDownloadsFolderTheInstallerGoesToAFreshPrivateFolder)
{
    PublishNewer();
    // A plain file at this path means that no folder can be created there and nothing can be saved
    // below it, which forces the fallback.
    WriteFile(Home() + "/Downloads", "a file where the folder should be");
    // The folder the installer once used, planted by someone else as a link to their folder.
    fs::create_directories(Temporary() + "/theirs");
    fs::create_directory_symlink(Temporary() + "/theirs", Temporary() + "/Kestowe");

    Engine.CheckForSelfUpdates();
    EXPECT_FALSE(Engine.UpToDate) << Log();
    EXPECT_TRUE(Engine.Messages.empty());
    const fs::path archive = Std(Engine.SelfUpdateSetupPath);
    const std::string folder = archive.parent_path().string();
    // The dot matters: the folder has the planted name plus a suffix, for example "Kestowe." and
    // some further characters, so it cannot be the link at "Kestowe".
    EXPECT_TRUE(folder.starts_with(Temporary() + "/Kestowe.")) << folder;
    EXPECT_FALSE(fs::is_symlink(folder));
    struct stat status{};
    // lstat describes the entry itself, where stat would follow a link. The mask 07777 covers the
    // permission bits and the set-user, set-group and sticky bits, so the mode has to be exactly
    // 0700, owner only.
    ASSERT_EQ(::lstat(folder.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0700u);
    EXPECT_EQ(ReadFile(archive), ReadFile(Served + "/files/kestowe/" + NewerName));
    EXPECT_TRUE(fs::is_empty(Temporary() + "/theirs"));
    // Two attempts are made, first Downloads and then the temporary folder. Since the second
    // succeeds, the user sees no message and the first error is found only in the log.
    EXPECT_TRUE(SelfUpdateTextContains(Log(), "Cannot perform Stowbay self update, error: ")) << "the first attempt's failure is logged only";
    EXPECT_TRUE(SelfUpdateTextContains(Log(), "Self update setup verified: " + archive.string()));
}

TEST_F(SelfUpdateTest, AnArchiveWithoutItsPackageFailsVerificationAndIsDeleted)
{
    // The package inside must carry the archive's own name.
    PublishNewer({{"Kestowe.pkg", "a package of another name\n"}});
    // The archive is a valid ZIP, so the download itself succeeds and the failure comes from
    // verification. That looks for Kestowe_03_10_setupmac.pkg, a name taken from the archive, and
    // does not accept the differently named package inside.
    Engine.CheckForSelfUpdates();
    EXPECT_TRUE(Engine.UpToDate);
    const std::string archive = Home() + "/Downloads/" + NewerName;
    EXPECT_FALSE(fs::exists(archive)) << "a rejected installer is deleted";
    ASSERT_EQ(Engine.Messages.size(), 1u);
    // A missing package is reported with the same "is not signed by" text as a changed one, and
    // the message names the package, not the archive that was downloaded.
    EXPECT_EQ(Engine.Messages[0].second, "Cannot perform Stowbay self update, the downloaded installer failed verification.\n\nThe installer " +
                                             Home() + "/Downloads/Kestowe_03_10_setupmac.pkg is not signed by " + Std(Server) +
                                             ".\n\nPlease download and install Stowbay manually from: " + Std(MCompanyWWW) + "/downloads");
    EXPECT_TRUE(SelfUpdateTextContains(Log(), "Self update cancelled: The installer "));
}

TEST_F(SelfUpdateTest, UnpackingWritesOnlyThePackageNamedAfterTheArchive)
{
    // The folder's name contains ".zip" on purpose. Replacing the first match in the whole path
    // would yield ".../in.pkg.d/..." instead of a file beside the archive.
    const std::string folder = Home() + "/in.zip.d";
    fs::create_directories(folder);
    const std::string archive = folder + "/Kestowe_03_10_setupmac.ZIP";
    // The wanted entry comes last, after one that points out of the folder and one that is merely
    // unrelated, so it has to be found by name and not by position.
    MakeZip(archive, {{"../escaped.pkg", "x"}, {"other.txt", "y"}, {"Kestowe_03_10_setupmac.pkg", "package"}});
    // Only the file's own extension changes, in any letter case; the folder's ".zip" stays.
    EXPECT_EQ(Std(ExtractMacSetup(Text(archive))), folder + "/Kestowe_03_10_setupmac.pkg");
    EXPECT_EQ(ReadFile(folder + "/Kestowe_03_10_setupmac.pkg"), "package");
    EXPECT_FALSE(fs::exists(folder + "/other.txt"));
    // From this folder "../escaped.pkg" would resolve to the home folder, so that is where a
    // written entry would show up.
    EXPECT_FALSE(fs::exists(Home() + "/escaped.pkg"));
    // The two entries are the archive and its package.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2) << "no temporary file is left";

    // A damaged archive is an unpacking error; verification reports it instead of raising it.
    WriteFile(folder + "/damaged.zip", "PK but nothing more");
    const std::string unpacking = "Error uzipping file " + folder + "/damaged.zip. Please contact our support.";
    // The exception is caught by hand because the test compares its message. ADD_FAILURE is
    // reached when the call returns normally.
    try
    {
        ExtractMacSetup(Text(folder + "/damaged.zip"));
        ADD_FAILURE() << "no exception";
    }
    catch (MException& exception)
    {
        EXPECT_EQ(Std(exception.GetMessage()), unpacking);
    }
    EXPECT_EQ(Std(VerifySelfUpdateSetup(Text(folder + "/damaged.zip"))), unpacking);
    // An installer no update check of this run fetched is never accepted.
    EXPECT_EQ(Std(VerifySelfUpdateSetup(Text(archive))),
              "The installer " + folder + "/Kestowe_03_10_setupmac.pkg is not signed by " + Std(Server) + ".");
}

TEST_F(SelfUpdateTest, TheLastEntryOfTheFirstUsableMacGroupDecides)
{
    struct Case
    {
        // The lists are given to the engine directly, without a server. Setup names such as "b"
        // pass here, because GetLatestStowbayVersion does not check their form.
        // CheckForSelfUpdates does reject such names.
        const char* List;
        const char* Version;
        const char* SetupName;
        // Null means the lookup succeeds. Otherwise this is the exact text of the exception, and
        // Version and SetupName are null.
        const char* Error;
    };
    // The first case picks 03.20 over 09.00, so position decides and not the higher number. In the
    // second, element, attribute and group names match in any letter case. In the third, the
    // Windows group is passed over, the first Mac group ends in a note and is passed over too, and
    // the second Mac group gives 03.50. In the sixth, a group without a name raises an error
    // although a usable group follows it.
    const Case cases[] = {
        {"<l><kestowe_installers name=\"AVAILABLE_VERSIONS_MAC\"><kestowe version=\"09.00\" setupname=\"a\"/>"
         "<kestowe version=\"03.20\" setupname=\"b\"/></kestowe_installers></l>",
         "03.20", "b", nullptr},
        {"<l><KESTOWE_INSTALLERS NAME=\"available_versions_mac\"><KESTOWE VERSION=\"03.30\" SETUPNAME=\"c\"/></KESTOWE_INSTALLERS></l>",
         "03.30", "c", nullptr},
        {"<l><kestowe_installers name=\"AVAILABLE_VERSIONS_WIN\"><kestowe version=\"04.00\" setupname=\"w\"/></kestowe_installers>"
         "<kestowe_installers name=\"AVAILABLE_VERSIONS_MAC\"><kestowe version=\"03.40\" setupname=\"d\"/><note/></kestowe_installers>"
         "<kestowe_installers name=\"AVAILABLE_VERSIONS_MAC\"><kestowe version=\"03.50\" setupname=\"e\"/></kestowe_installers></l>",
         "03.50", "e", nullptr},
        {"<l><kestowe_installers name=\"AVAILABLE_VERSIONS_MAC\"><kestowe version=\"03.40\" setupname=\"d\"/><note/></kestowe_installers></l>",
         nullptr, nullptr, "No corresponding Stowbay version found in STOWBAYDATABASE! XML is corrupted."},
        {"<l><kestowe_installers name=\"AVAILABLE_VERSIONS_WIN\"><kestowe version=\"04.00\" setupname=\"w\"/></kestowe_installers></l>",
         nullptr, nullptr, "No corresponding Stowbay version found in STOWBAYDATABASE! XML is corrupted."},
        {"<l><kestowe_installers><kestowe version=\"04.00\" setupname=\"w\"/></kestowe_installers>"
         "<kestowe_installers name=\"AVAILABLE_VERSIONS_MAC\"><kestowe version=\"03.40\" setupname=\"d\"/></kestowe_installers></l>",
         nullptr, nullptr, "Could not find required attribute (name)."},
        {"<l><kestowe_installers name=\"AVAILABLE_VERSIONS_MAC\"><kestowe version=\"03.40\"/></kestowe_installers></l>", nullptr, nullptr,
         "Could not find required attribute (setupname)."},
    };
    for (const Case& test : cases)
    {
        LoadText(Engine.VersionList, test.List);
        // A starting value that no list contains, so the comparison at the end shows that the
        // lookup really wrote the name.
        MStringT<60> setupName("unchanged");
        if (test.Error)
        {
            try
            {
                Engine.GetLatestStowbayVersion(setupName);
                ADD_FAILURE() << test.List;
            }
            catch (MException& exception)
            {
                EXPECT_EQ(Std(exception.GetMessage()), test.Error) << test.List;
            }
            // The comparisons below would build strings from the null Version and SetupName of a
            // failing case.
            continue;
        }
        EXPECT_EQ(Std(Engine.GetLatestStowbayVersion(setupName)), test.Version) << test.List;
        EXPECT_EQ(Std(setupName), test.SetupName) << test.List;
    }
    // The logged line has a space before its line end, which the exception's message lacks.
    EXPECT_TRUE(SelfUpdateTextContains(Log(), "No corresponding Stowbay version found in STOWBAYDATABASE! XML is corrupted. \r\n"));
}

TEST_F(SelfUpdateTest, AControllerWithAVerifiedInstallerWaitingBuildsNoWindow)
{
    // The demo catalogue online, with a newer installer published beside it.
    const std::string demo = MNetTest::MakeTempFolder("kestowe-demo-") + "/files";
    MNetTest::Run(MNetTest::Quote(KESTOWE_DEMO_TOOL) + " server " + MNetTest::Quote(std::string(KESTOWE_SOURCE_DIR) + "/resources/demo") + " " +
                  MNetTest::Quote(demo) + " >/dev/null");
    // The server keeps running while its document root is replaced. The path stays the same, so no
    // new address has to be configured.
    fs::remove_all(Served + "/files");
    fs::copy(demo, Served + "/files", fs::copy_options::recursive);
    fs::remove_all(fs::path(demo).parent_path());
    // Has to follow the copy: the old tree is deleted above, and the demo brings its own version
    // list, which this call overwrites.
    PublishNewer();

    MTestGUI gui;
    // The constructor does the whole start-up, including the update check, so the state can be
    // examined without a running event loop.
    auto controller = std::make_unique<Stowbay>(gui.Root());
    EXPECT_FALSE(OfflineMode);
    // With an installer waiting the constructor still loads the catalogue but builds no interface.
    // The checks below go through what must be absent: tiles, root container, timer and a busy
    // download thread.
    EXPECT_FALSE(controller->UpToDate) << Log();
    EXPECT_EQ(Std(controller->SelfUpdateSetupPath), Home() + "/Downloads/" + NewerName);
    EXPECT_GT(controller->PackageItems.Count, 0) << "the catalogue is still loaded";
    EXPECT_EQ(controller->PluginItems.Count, 0) << "no tiles";
    EXPECT_EQ(controller->RootContainer, nullptr);
    EXPECT_FALSE(controller->IsRunning()) << "no timer";
    EXPECT_EQ(controller->DownloadThread.GetState(), MThread::StateIdle);
    const std::string log = Log();
    EXPECT_TRUE(SelfUpdateTextContains(log, "Self update setup verified: ")) << log;
    EXPECT_FALSE(SelfUpdateTextContains(log, "Stowbay GUI created successfully.")) << log;
    // Destroyed before the settings file is read, so that anything written on the way out would be
    // seen as well.
    controller.reset();
    EXPECT_FALSE(SelfUpdateTextContains(ReadFile(Std(SettingsPath) + "/SettingsPackage.xml"), "CheckAutoSelfUpdate")) << "nothing is saved";
}

TEST_F(SelfUpdateTest, TheDemoServersInstallerPassesTheUpdateAndItsVerification)
{
    const std::string demo = MNetTest::MakeTempFolder("kestowe-demo-") + "/files";
    MNetTest::Run(MNetTest::Quote(KESTOWE_DEMO_TOOL) + " server " + MNetTest::Quote(std::string(KESTOWE_SOURCE_DIR) + "/resources/demo") + " " +
                  MNetTest::Quote(demo) + " >/dev/null");
    fs::remove_all(Served + "/files");
    fs::copy(demo, Served + "/files", fs::copy_options::recursive);
    fs::remove_all(fs::path(demo).parent_path());

    // As the demo publishes it, the running version: nothing to fetch.
    Engine.CheckForSelfUpdates();
    EXPECT_TRUE(Engine.UpToDate) << Log();
    // Has to be checked before the second update check, because the access log is not cleared and
    // that check does request the installer.
    EXPECT_FALSE(InstallerWasRequested());

    // The same archive announced as a newer release is fetched, and its package verifies.
    const std::string list = Served + "/files/downloads/kestowe/KWSTOWBAYDATABASE.xml";
    const std::string published = MNetTest::ReadText(list);
    const std::string running = "version=\"03.00\" setupname=\"Kestowe_03_00_setupmac.zip\"";
    // Stops the test if the demo list changes its form. Otherwise replace would be called with
    // npos as its position and throw std::out_of_range.
    ASSERT_NE(published.rfind(running), std::string::npos) << published;
    // Replaces the 15 characters of version="03.00" and leaves the setupname after them alone.
    // rfind takes the last match, since the last entry of the group decides.
    MNetTest::WriteText(list, std::string(published).replace(published.rfind(running), 15, "version=\"03.10\""));
    Engine.CheckForSelfUpdates();
    EXPECT_FALSE(Engine.UpToDate) << Log();
    EXPECT_TRUE(Engine.Messages.empty()) << Messages()[0];
    // The file name still says 03_00 while the list announces 03.10. This passes because the
    // package is matched against the archive's name, not against the announced version.
    const std::string archive = Home() + "/Downloads/Kestowe_03_00_setupmac.zip";
    EXPECT_EQ(Std(Engine.SelfUpdateSetupPath), archive);
    EXPECT_TRUE(SelfUpdateTextContains(Log(), "Self update setup verified: " + archive + "\r\n")) << Log();

    MFakeOpener opener;
    PerformSelfUpdate(Engine.SelfUpdateSetupPath);
    const std::string package = Home() + "/Downloads/Kestowe_03_00_setupmac.pkg";
    EXPECT_EQ(opener.WaitForRecord(), "1\n" + package + "\n");
    EXPECT_EQ(ReadFile(package), "Kestowe 03.00 demo installer package\n");
}

TEST_F(SelfUpdateTest, InstallersForOfflineDataAreFetchedOnceByTheirPlainNamesOnly)
{
    const std::string folder = Home() + "/offline";
    fs::create_directories(folder);
    Engine.OfflineFolderPath = Text(folder);
    MNetTest::WriteText(Served + "/files/kestowe/Kestowe_03_10_setup.exe", "MZ the installer");
    const auto requests = [this](const std::string& name) {
        size_t count = 0;
        const std::string log = MNetTest::ReadText(Nginx->AccessLog);
        // Starting the next search at + 1 steps past the match just found. Without it the loop
        // would find the same place for ever.
        for (size_t at = log.find("/files/kestowe/" + name); at != std::string::npos; at = log.find("/files/kestowe/" + name, at + 1))
            ++count;
        return count;
    };

    EXPECT_TRUE(Engine.DownloadInstaller(MStringT<60>("Kestowe_03_10_setup.exe")));
    EXPECT_EQ(ReadFile(folder + "/Kestowe_03_10_setup.exe"), "MZ the installer");
    // True means that the installer is in the folder, whether this call fetched it or found it
    // there.
    EXPECT_TRUE(Engine.DownloadInstaller(MStringT<60>("Kestowe_03_10_setup.exe")));
    EXPECT_EQ(requests("Kestowe_03_10_setup.exe"), 1u) << "an installer in the folder is not fetched again";

    // A failed download is reported, answers false and leaves no file, partial or whole.
    EXPECT_FALSE(Engine.DownloadInstaller(MStringT<60>("Kestowe_03_20_setupmac.zip")));
    EXPECT_TRUE(SelfUpdateTextContains(Log(), "Download error: The server returned HTTP error 404. \nsetup file: Kestowe_03_20_setupmac.zip")) << Log();
    // The one remaining entry is the .exe from the first download.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    ASSERT_EQ(Engine.Dialogs.size(), 1u);
    EXPECT_TRUE(Engine.Dialogs[0].starts_with("The installer Kestowe_03_20_setupmac.zip could not be downloaded")) << Engine.Dialogs[0];
    // Emptied so that the last part can expect exactly one dialog. That count also shows that the
    // refused names in between raise none.
    Engine.Dialogs.clear();

    // Without a version read the name would be "Kestowe__setup.exe": names of other forms are never asked for.
    for (const char* name : {"Kestowe__setup.exe", "Kestowe__setupmac.zip", "../Kestowe_03_10_setup.exe", "Kestowe_03_10_setup.exe/x"})
    {
        EXPECT_FALSE(Engine.DownloadInstaller(MStringT<60>(name))) << name;
        EXPECT_EQ(requests(name), 0u) << name;
    }

    // A folder that cannot be written is reported through the dialog bridge.
    Engine.OfflineFolderPath = Text(folder + "/Kestowe_03_10_setup.exe");
    // The target folder is now a regular file, so nothing can be created below it. The installer's
    // name is well formed and its file is published, which leaves saving as the step that fails.
    EXPECT_FALSE(Engine.DownloadInstaller(MStringT<60>("Kestowe_03_10_setup.exe")));
    ASSERT_EQ(Engine.Dialogs.size(), 1u);
    // The name appears twice because the first is the "folder" and the second the file that was to
    // be saved in it.
    EXPECT_TRUE(Engine.Dialogs[0].starts_with("Cannot save setup: " + folder + "/Kestowe_03_10_setup.exe/Kestowe_03_10_setup.exe"))
        << Engine.Dialogs[0];
}
