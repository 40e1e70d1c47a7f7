// Downloads of the installer against nginx on the loopback address with a throw-away test CA
// (tests/net's fixtures): memory downloads with byte ranges and their failures, and whole runs
// against the demo server and against servers that answer with web pages, nothing, or broken
// catalogue files.

#include "AppProcess.h"

#include "../common/MScopedEnvironment.h"
#include "../net/MNetTestEnvironment.h"

#include "kernel/MMemoryStream.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace AppTest;
namespace fs = std::filesystem;

namespace
{
/** The demo server's files, made once per test process by tools/kestowe-demo. */
const std::string& NetDemoFiles()
{
    static const std::string folder = [] {
        const std::string out = MNetTest::MakeTempFolder("kestowe-demo-") + "/files";
        MNetTest::Run(MNetTest::Quote(KESTOWE_DEMO_TOOL) + " server " + MNetTest::Quote(std::string(KESTOWE_SOURCE_DIR) + "/resources/demo") +
                      " " + MNetTest::Quote(out) + " >/dev/null");
        return out;
    }();
    return folder;
}

/** A copy of the demo server's files to spoil, served by an nginx of its own. */
class MServedCopy
{
public:
    MServedCopy() : Folder(MNetTest::MakeTempFolder("kestowe-served-"))
    {
        fs::copy(NetDemoFiles(), Folder + "/files", fs::copy_options::recursive);
        Server = std::make_unique<MNetTest::MNginxServer>(Folder + "/nginx", Folder + "/files", *MNetTest::Net().Certificates);
    }
    ~MServedCopy()
    {
        Server.reset();
        std::error_code ignored;
        fs::remove_all(Folder, ignored);
    }

    std::string Catalogue(const std::string& name) const { return Folder + "/files/downloads/kestowe/" + name; }

    /** The environment of a run against this server. */
    std::vector<std::pair<std::string, std::string>> Environment() const
    {
        return {{"KESTOWE_SERVER", Server->Url("/files")}, {"KESTOWE_CA_FILE", MNetTest::Net().Certificates->CA}};
    }

    std::string Folder;
    std::unique_ptr<MNetTest::MNginxServer> Server;
};

bool NetTextContains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

size_t NetTextCount(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

std::string ReadLog()
{
    return ReadFile(SettingsFolder() + "/log.txt");
}

/** The tree of an XML file as its compact text, for comparing trees. */
std::string NetTreeText(MXmlItem& item)
{
    MMemoryStream stream;
    item.SaveXML(stream, false, true);
    return std::string(reinterpret_cast<const char*>(stream.GetData()), static_cast<size_t>(stream.GetSize()));
}

class DownloadFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        PrepareSettingsFolder();
        OpenApplicationLog(true);
        MNetTest::WriteText(MNetTest::Net().Files + "/hundreds.bin", std::string(100, 'a') + std::string(100, 'b'));
    }
    void TearDown() override
    {
        CloseApplicationLog();
        MHTTPStream::SetAdditionalCertificates(std::string());
    }

    /** Trusts the test CA and points both servers at nginx's "/files". */
    void UseNginx()
    {
        MScopedEnvironment server("KESTOWE_SERVER", MNetTest::Net().Nginx().Url("/files/").c_str());
        MScopedEnvironment certificates("KESTOWE_CA_FILE", MNetTest::Net().Certificates->CA.c_str());
        ConfigureServers();
    }

    static std::string Bytes(const MMemoryStream& stream)
    {
        return std::string(reinterpret_cast<const char*>(stream.GetData()), static_cast<size_t>(stream.GetSize()));
    }

    MRecordingEngine Engine;
};
} // namespace

TEST_F(DownloadFileTest, ByteRangesAreAskedForAsTheArgumentsSay)
{
    UseNginx();
    struct Case
    {
        long long From;
        long long To;
        std::string Expected;
        const char* Range;
    };
    const Case cases[] = {
        {100, -1, std::string(100, 'b'), "\"bytes=100-\" 206"},
        {0, 99, std::string(100, 'a'), "\"bytes=0-99\" 206"},
        {-1, -1, std::string(100, 'a') + std::string(100, 'b'), "\"-\" 200"},
    };
    for (const Case& test : cases)
    {
        MMemoryStream data;
        const std::string before = MNetTest::ReadText(MNetTest::Net().Nginx().AccessLog);
        EXPECT_EQ(Std(Engine.DownloadFile("/hundreds.bin", data, 1, nullptr, test.From, test.To, 200)), "");
        EXPECT_EQ(Bytes(data), test.Expected);
        const std::string access = MNetTest::AccessLogSince(MNetTest::Net().Nginx().AccessLog, before, 1);
        EXPECT_TRUE(NetTextContains(access, "GET /files/hundreds.bin HTTP/2.0 " + std::string(test.Range)) ||
                    NetTextContains(access, "GET /files/hundreds.bin HTTP/1.1 " + std::string(test.Range)))
            << access;
    }
    const std::string log = ReadFile(Std(SettingsPath) + "/log.txt");
    EXPECT_TRUE(NetTextContains(log, "  range 100 to -1\r\n")) << log;
    EXPECT_TRUE(NetTextContains(log, "  range 0 to 99\r\n")) << log;
    EXPECT_TRUE(NetTextContains(log, "\nDownloading file /hundreds.bin\r\n")) << log;
    EXPECT_FALSE(NetTextContains(log, "TLS available")) << "only the connection test logs it";
}

TEST_F(DownloadFileTest, FailuresComeBackAsText)
{
    UseNginx();
    MMemoryStream data;
    EXPECT_EQ(Std(Engine.DownloadFile("/missing.bin", data, 0, nullptr, -1, -1, 200)), "The server returned HTTP error 404.");
    Server = "https://127.0.0.1:1";
    EXPECT_EQ(Std(Engine.DownloadFile("/hundreds.bin", data, 1, nullptr, -1, -1, 200)),
              "Cannot download the file. No response from the server, please check your internet connection.");
    EXPECT_EQ(data.GetSize(), 0);
}

TEST_F(DownloadFileTest, AnAnswerIsStoppedAsSoonAsItPassesItsBound)
{
    UseNginx();
    const std::string address = Std(Server) + "/hundreds.bin";
    for (const long long bound : {200LL, 199LL})
    {
        MMemoryStream data;
        const std::string error = Std(Engine.DownloadFile("/hundreds.bin", data, 1, nullptr, -1, -1, bound));
        EXPECT_EQ(error, bound >= 200 ? "" : "The file \"" + address + "\" is larger than the 199 bytes expected of it.") << bound;
        EXPECT_EQ(data.GetSize(), bound >= 200 ? 200 : 0) << bound;
    }

    // An answer without end ends at its bound, not when memory runs out.
    const std::string folder = MNetTest::MakeTempFolder("kestowe-endless-");
    {
        MNetTest::MFaultServer faults(folder, MNetTest::Net().Files, *MNetTest::Net().Certificates,
                                      std::string(KESTOWE_SOURCE_DIR) + "/tests/tools/https_fault_server.py");
        Server = Text(faults.Url("/faults/endless=.bin/files"));
        MMemoryStream data;
        const std::string error = Std(Engine.DownloadFile("/hundreds.bin", data, 1, nullptr, -1, -1, 1 << 20));
        EXPECT_EQ(error, "The file \"" + Std(Server) + "/hundreds.bin\" is larger than the 1048576 bytes expected of it.");
        EXPECT_EQ(data.GetSize(), 0);
    }
    fs::remove_all(folder);

    // An MD5 list may hold a line per block of its package, twice over, for 1 GiB … 1 TiB.
    for (const auto& [size, bound] : {std::pair{0.0, 135168LL}, {double(1LL << 30), 135168LL}, {double(10LL << 30), 1314816LL},
                                       {double(1LL << 50), 134221824LL}, {-5.0, 135168LL}})
        EXPECT_EQ(MStowbayEngine::GetMaximalListDownload(size), bound) << size;
}

TEST_F(DownloadFileTest, TheConnectionTestLogsWhetherTLSCanBeVerified)
{
    UseNginx();
    fs::create_directories(MNetTest::Net().Files + "/KWPKG");
    MNetTest::WriteText(MNetTest::Net().Files + "/KWPKG/ConnectionTest.pkgm", "ok");
    Engine.TestConnection();
    EXPECT_FALSE(OfflineMode);
    EXPECT_TRUE(NetTextContains(ReadFile(Std(SettingsPath) + "/log.txt"), "TLS available: 1\r\n"));

    // Without the test CA the certificate cannot be verified: no connection.
    MHTTPStream::SetAdditionalCertificates(std::string());
    Engine.TestConnection();
    EXPECT_TRUE(OfflineMode);
}

TEST(MStowbayNet, ASilentRunAgainstTheDemoServerIsOnlineAndCachesTheDatabase)
{
    UseSoftwareDrawing();
    MServedCopy served;
    const MRun run = RunApp({"/silent"}, served.Environment());
    EXPECT_EQ(run.ExitCode, 0) << run.Output << ReadLog();
    const std::string log = ReadLog();
    EXPECT_TRUE(NetTextContains(log, "Stowbay is in ONLINE mode.")) << log;
    EXPECT_TRUE(NetTextContains(log, "TLS available: 1")) << log;

    // The cached database is the served one, in compressed binary XML.
    const std::string cached = SettingsFolder() + "/KWINSTALLERDATABASE.mbx";
    const std::string header = MNetTest::Capture("python3 -c 'import zlib,sys; print(zlib.decompress(open(sys.argv[1],\"rb\").read())[:4].hex())' " +
                                                 MNetTest::Quote(cached));
    EXPECT_EQ(header, "004d4258\n");
    MXmlItem fromCache;
    fromCache.LoadMBXCompressed(Text(cached));
    MXmlItem fromServer;
    fromServer.LoadXML(Text(served.Catalogue("KWINSTALLERDATABASE.xml")));
    EXPECT_EQ(NetTreeText(fromCache), NetTreeText(fromServer));

    // Every package of the catalogue has its settings, every plugin of a silent run too (also the
    // one of the distribution service, which a silent run shows).
    const std::string packages = ReadFile(SettingsFolder() + "/SettingsPackage.xml");
    for (const char* name : {"Fonts", "Alpha-presets", "Alpha-mac", "BINEffectsMac_bin"})
        EXPECT_TRUE(NetTextContains(packages, std::string("<item name=\"") + name + "\"")) << name;
    EXPECT_TRUE(NetTextContains(ReadFile(SettingsFolder() + "/SettingsPlugins.xml"), "<item name=\"Delta\""));
}

TEST(MStowbayNet, AWebPageInsteadOfTheDatabaseLeavesTheRunOnTheCachedOne)
{
    UseSoftwareDrawing();
    MServedCopy served;
    ASSERT_EQ(RunApp({"/silent"}, served.Environment()).ExitCode, 0);
    MNetTest::WriteText(served.Catalogue("KWINSTALLERDATABASE.xml"), "<!DOCTYPE html><html><body>Blocked by the proxy</body></html>");
    const MRun run = RunApp({"/silent"}, served.Environment());
    EXPECT_EQ(run.ExitCode, 2);
    const std::string log = ReadLog();
    EXPECT_TRUE(NetTextContains(log, "Could not download the list of available packages (INSTALLERDATABASE.xml) (Downloaded file is not a valid XML / "
                              "HTML proxy response received).\n\n"))
        << log;
    EXPECT_TRUE(NetTextContains(log, "Switching to offline mode...")) << log;
    EXPECT_FALSE(NetTextContains(log, "Cannot load the file INSTALLERDATABASE.mbx")) << "the cached database is used";
    EXPECT_TRUE(NetTextContains(ReadFile(SettingsFolder() + "/SettingsPackage.xml"), "<item name=\"Alpha-mac\""));
}

TEST(MStowbayNet, AMissingDatabaseIsANetworkError)
{
    UseSoftwareDrawing();
    MServedCopy served;
    fs::remove(served.Catalogue("KWINSTALLERDATABASE.xml"));
    const MRun run = RunApp({"/silent"}, served.Environment());
    EXPECT_EQ(run.ExitCode, 2);
    EXPECT_TRUE(NetTextContains(ReadLog(), "Could not download the list of available packages (INSTALLERDATABASE.xml) (Network error: The server "
                                    "returned HTTP error 404.).\n\n"))
        << ReadLog();
}

TEST(MStowbayNet, ATruncatedDefinitionIsCorruptAndTheShippedOneIsUsed)
{
    UseSoftwareDrawing();
    MServedCopy served;
    const std::string definition = MNetTest::ReadText(served.Catalogue("KWInstallerDefinition.mbx"));
    MNetTest::WriteText(served.Catalogue("KWInstallerDefinition.mbx"), definition.substr(0, definition.size() / 2));
    const MRun run = RunApp({"/silent"}, served.Environment());
    EXPECT_EQ(run.ExitCode, 2);
    const std::string log = ReadLog();
    EXPECT_TRUE(NetTextContains(log, "Could not download the file InstallerDefinition.mbx (Downloaded stream is corrupted or unparseable).\n\n")) << log;
    EXPECT_TRUE(NetTextContains(log, "File InstallerDefinition.mbx loaded successfully.")) << log;
    EXPECT_TRUE(NetTextContains(ReadFile(SettingsFolder() + "/SettingsPlugins.xml"), "<item name=\"Alpha\"")) << "the shipped definition builds the plugins";
}

//==================================================================================================
// Silent runs that fetch and install packages

TEST(MStowbayNet, ASilentInstallThenAReleaseUpdatesFirstAndInstallsTheRequestedPluginAfterwards)
{
    UseSoftwareDrawing();
    MServedCopy served;
    MRun run = RunApp({"/silent", "Alpha"}, served.Environment());
    ASSERT_EQ(run.ExitCode, 0) << run.Output << ReadLog();
    std::string log = ReadLog();
    EXPECT_TRUE(NetTextContains(log, "STARTING DOWNLOAD FOR ITEM Alpha-mac")) << log;
    EXPECT_FALSE(NetTextContains(log, "STARTING DOWNLOAD FOR ITEM Alpha-pc")) << "never the package of another system";
    EXPECT_TRUE(NetTextContains(log, "Installation of ")) << log;
    EXPECT_FALSE(NetTextContains(log, "was interrupted")) << "the run's own start does not stop its first transfer";
    const std::string local = SettingsFolder() + "/KWPKG/Alpha-mac/Alpha-mac_1.1.pkgm";
    EXPECT_EQ(MNetTest::Capture("cmp " + MNetTest::Quote(local) + " " +
                                MNetTest::Quote(served.Folder + "/files/KWPKG/Alpha-mac/Alpha-mac_1.1.pkgm") + " && echo same"),
              "same\n");

    // The server publishes a release: the update comes first, then the requested installation.
    MNetTest::Run(MNetTest::Quote(KESTOWE_DEMO_TOOL) + " server " + MNetTest::Quote(std::string(KESTOWE_SOURCE_DIR) + "/resources/demo") +
                  " " + MNetTest::Quote(served.Folder + "/files") + " --state 2 >/dev/null");
    run = RunApp({"/silent", "Alpha"}, served.Environment());
    ASSERT_EQ(run.ExitCode, 0) << run.Output << ReadLog();
    log = ReadLog();
    const size_t update = log.find("STARTING DOWNLOAD FOR ITEM Alpha-mac");
    ASSERT_NE(update, std::string::npos) << log;
    EXPECT_TRUE(NetTextContains(log, "Some packages can be updated.")) << log;
    EXPECT_TRUE(NetTextContains(log, "KWPKG/Alpha-mac/Alpha-mac_1.3.pkgm")) << log;
    EXPECT_FALSE(NetTextContains(log, "Update of selected plugins finished successfully.")) << "a silent update publishes no text of its own";
    const size_t requested = log.find("Install/change of selected plugins finished successfully.");
    ASSERT_NE(requested, std::string::npos) << log;
    EXPECT_LT(update, requested);
    EXPECT_EQ(NetTextCount(log, "STARTING DOWNLOAD FOR ITEM Alpha-mac"), 2u) << "once for the update, once for the installation";
}

TEST(MStowbayNet, ASilentRunNamingAPluginItCannotInstallFails)
{
    UseSoftwareDrawing();
    MServedCopy served;
    struct Case
    {
        const char* Name;
        const char* Error;
        bool ThreadLine;
    };
    for (const Case& test : {Case{"Omega", "Error: Plugin \"Omega\" is not in the catalogue.", true},
                             Case{"Gamma", "Error: Plugin Gamma has nothing to install on this computer.", true}})
    {
        const MRun run = RunApp({"/silent", test.Name}, served.Environment());
        EXPECT_EQ(run.ExitCode, 1) << test.Name << run.Output;
        const std::string log = ReadLog();
        EXPECT_TRUE(NetTextContains(log, test.Error)) << log;
        EXPECT_TRUE(NetTextContains(run.Errors, test.Error)) << run.Errors;
        EXPECT_EQ(NetTextContains(log, "No need to start download thread. Exiting."), test.ThreadLine) << log;
        EXPECT_FALSE(NetTextContains(log, "STARTING DOWNLOAD FOR ITEM")) << log;
    }
}

TEST(MStowbayNet, AMemoryDownloadWithoutEndIsStoppedAtItsBoundAndTheRunSaysWhichFile)
{
    UseSoftwareDrawing();
    MServedCopy served;
    MNetTest::MFaultServer faults(served.Folder, served.Folder + "/files", *MNetTest::Net().Certificates,
                                  std::string(KESTOWE_SOURCE_DIR) + "/tests/tools/https_fault_server.py");
    struct Case
    {
        /** The ending of the file names that come without end. */
        const char* Ending;
        int ExitCode;
        /** The report's start, before the file's address, and its end, behind the server's address. */
        const char* Report;
        const char* Tail;
        /** Whether the report reaches standard error as well. */
        bool OnErrors;
    };
    // An MD5 list fails its package at the bound its package's size gives. Without the package
    // list the run goes on offline, and ends as runs without a server do.
    const Case cases[] = {
        {".md5", 1, "Cannot download security info for ", ".md5\" is larger than the 135168 bytes expected of it.)", false},
        {"KWINSTALLERDATABASE.xml", 2, "Could not download the list of available packages (INSTALLERDATABASE.xml) (Network error: The file \"",
         "/downloads/kestowe/KWINSTALLERDATABASE.xml\" is larger than the 67108864 bytes expected of it.).", true},
    };
    for (const Case& test : cases)
    {
        const std::string server = faults.Url(std::string("/faults/endless=") + test.Ending + "/files");
        const MRun run = RunApp({"/silent", "Alpha"}, {{"KESTOWE_SERVER", server}, {"KESTOWE_CA_FILE", MNetTest::Net().Certificates->CA}});
        EXPECT_EQ(run.ExitCode, test.ExitCode) << test.Ending << run.Output << run.Errors;
        const std::string log = ReadLog();
        EXPECT_TRUE(NetTextContains(log, test.Report) && NetTextContains(log, test.Tail)) << test.Ending << log;
        if (test.OnErrors)
        {
            EXPECT_TRUE(NetTextContains(run.Errors, test.Report + server + test.Tail + "\n")) << run.Errors;
        }
    }
}

TEST(MStowbayNet, ARunKilledAtARenameLeavesNoTemporaryFileOnceTheNextRunHasEnded)
{
    if (MNetTest::Capture("strace -f -qq -o /dev/null true >/dev/null 2>&1 && echo traced") != "traced\n")
        GTEST_SKIP() << "strace cannot trace here (not installed, or tracing is not permitted)";
    MServedCopy served;
    const std::string home = std::getenv("HOME");
    const std::string root = std::getenv("KESTOWE_ROOT");
    // The program's temporary files: "<file>.<process id>.tmp", "<file>.new", ".<file>.kestowe-new",
    // ".<folder>.kestowe-unpacked".
    const std::regex temporary(R"(.*\.[0-9]+\.tmp|.*\.new|\..*\.kestowe-(new|unpacked))");
    const auto temporaries = [&] {
        std::string found;
        for (const std::string& folder : {home, root})
            for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it)
                if (std::regex_match(it->path().filename().string(), temporary))
                    found += it->path().string() + "\n";
        return found;
    };
    // A fresh installation's renames, in order: the cached database, GPU.xml, the package settings,
    // the plugin settings, the MD5 lists, then the installed files and records.
    for (const char* rename : {"1", "2", "3", "5", "9", "10"})
    {
        SCOPED_TRACE(std::string("killed at rename ") + rename);
        for (const std::string& folder : {home, root})
            for (const auto& entry : fs::directory_iterator(folder))
                fs::remove_all(entry.path());
        UseSoftwareDrawing();
        // The killed run leaves no leak report: it is killed before its end.
        const MRun killed = RunApp({"/silent", "Alpha"}, served.Environment(),
                                   {"strace", "-f", "-qq", "-o", "/dev/null", "-e", std::string("inject=rename,renameat,renameat2:signal=KILL:when=") + rename});
        EXPECT_EQ(killed.ExitCode, 128 + SIGKILL) << killed.Output << killed.Errors;
        EXPECT_NE(temporaries(), "") << "the kill left the file it was renaming";
        const MRun run = RunApp({"/silent", "Alpha"}, served.Environment());
        EXPECT_EQ(run.ExitCode, 0) << run.Output << run.Errors << ReadLog();
        EXPECT_EQ(temporaries(), "");
    }
}

TEST(MStowbayNet, ASilentInstallLoadsNoOpenGLSetsItsLocaleUpOnceAndSleepsNoFixedTime)
{
    if (MNetTest::Capture("strace -f -qq -o /dev/null true >/dev/null 2>&1 && echo traced") != "traced\n")
        GTEST_SKIP() << "strace cannot trace here (not installed, or tracing is not permitted)";
    // The GPU switch stays on (no settings yet), as on a user's first run.
    MServedCopy served;
    const std::string trace = std::string(std::getenv("TMPDIR")) + "/trace.txt";
    // The leak checker cannot run under a tracer.
    std::vector<std::pair<std::string, std::string>> environment = served.Environment();
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    environment.emplace_back("ASAN_OPTIONS", std::string(sanitizer ? sanitizer : "") + ":detect_leaks=0");
    const MRun run = RunApp({"/silent", "Alpha"}, environment, {"strace", "-f", "-qq", "-e", "trace=openat,execve,nanosleep,clock_nanosleep", "-o", trace});
    ASSERT_EQ(run.ExitCode, 0) << run.Output << run.Errors;

    // Each line: the thread's id, then the call. The program's own threads are those that start no
    // program; its children (the permission repair's tools) start one each.
    std::istringstream lines(ReadFile(trace));
    std::vector<std::pair<std::string, std::string>> calls;
    std::set<std::string> children;
    for (std::string line; std::getline(lines, line);)
    {
        const size_t space = line.find(' ');
        if (space == std::string::npos)
            continue;
        calls.emplace_back(line.substr(0, space), line.substr(space + 1));
        if (calls.size() > 1 && calls.back().second.starts_with("execve("))
            children.insert(calls.back().first);
    }
    ASSERT_FALSE(calls.empty());
    const std::regex openGL(R"(openat\(.*/(libGL|libGLX|libGLU|libOpenGL|libGLdispatch|libEGL|libgallium)[^/]*\.so.*|openat\(.*_dri\.so.*)");
    // The waits of a run end with what they wait for, not after a fixed time of 100 ms or more.
    const std::regex longSleep(R"((clock_)?nanosleep\(.*tv_sec=([1-9][0-9]*|0, tv_nsec=[1-9][0-9]{8})\D.*)");
    int localeOpens = 0;
    for (const auto& [thread, call] : calls)
    {
        const bool failed = NetTextContains(call, " = -1 ");
        EXPECT_FALSE(std::regex_match(call, openGL) && !failed) << "a silent run opened " << call;
        if (children.count(thread))
            continue;
        if (call.starts_with("openat(") && (NetTextContains(call, "/usr/lib/locale/") || NetTextContains(call, "/gconv/")))
            ++localeOpens;
        EXPECT_FALSE(std::regex_match(call, longSleep)) << call;
    }
    EXPECT_LT(localeOpens, 50) << "the locale and the character conversion are set up once per process";
}

TEST(MStowbayNet, ASilentRemovalWithNothingInstalledStartsNoThread)
{
    UseSoftwareDrawing();
    MServedCopy served;
    const MRun run = RunApp({"/silent", "/uninstall", "Alpha"}, served.Environment());
    EXPECT_EQ(run.ExitCode, 0) << run.Output;
    const std::string log = ReadLog();
    for (const char* line : {"No need to start download thread. Exiting.", "Starting download thread ...", "Download thread started."})
        EXPECT_FALSE(NetTextContains(log, line)) << line;
}

TEST(MStowbayNet, ASilentRunKilledDuringATransferResumesAtItsLastVerifiedBlock)
{
    UseSoftwareDrawing();
    MServedCopy served;
    MNetTest::MFaultServer faults(served.Folder, served.Folder + "/files", *MNetTest::Net().Certificates,
                                  std::string(KESTOWE_SOURCE_DIR) + "/tests/tools/https_fault_server.py");
    const std::string source = served.Folder + "/files/KWPKG/Glimmer/Glimmer_2.0.pkgm";
    const long long size = static_cast<long long>(fs::file_size(source));
    ASSERT_GT(size, 8 * 1048576LL) << "the demo's large package";
    const std::string local = SettingsFolder() + "/KWPKG/Glimmer/Glimmer_2.0.pkgm";
    auto environment = [&](const std::string& faultsPath) {
        return std::vector<std::pair<std::string, std::string>>{{"KESTOWE_SERVER", faults.Url(faultsPath + "/files")},
                                                                {"KESTOWE_CA_FILE", MNetTest::Net().Certificates->CA}};
    };
    // Cuts in the middle of a block, on a block boundary and in a later block: the transfer
    // trickles from there on, and the run is killed once the file holds every whole block before.
    long long fetched = 0;
    long long resumeAt = 0;
    const long long cuts[] = {1572864, 4194304, 6815744};
    for (long long cut : cuts)
    {
        MAppProcess process({"/silent", "Glimmer"}, environment("/faults/stall=" + std::to_string(cut)));
        const long long verified = cut / 1048576 * 1048576;
        MRun ended;
        bool early = false;
        while (!(fs::exists(local) && static_cast<long long>(fs::file_size(local)) >= verified))
        {
            if (process.TryWait(ended))
            {
                early = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_FALSE(early) << ended.Output << ReadLog();
        process.KillInstaller();
        EXPECT_EQ(static_cast<long long>(fs::file_size(local)), verified) << "only verified blocks are on disk";
        fetched += cut - resumeAt;
        resumeAt = verified;
    }
    const MRun run = RunApp({"/silent", "Glimmer"}, environment("/faults/none=1"));
    EXPECT_EQ(run.ExitCode, 0) << run.Output << ReadLog();
    fetched += size - resumeAt;
    const std::string requests = faults.ReadLog();
    for (long long start : {1048576LL, 4194304LL, 6291456LL})
        EXPECT_TRUE(NetTextContains(requests, "Glimmer_2.0.pkgm range=bytes=" + std::to_string(start) + "-")) << start << requests;
    EXPECT_EQ(MNetTest::Capture("cmp " + MNetTest::Quote(source) + " " + MNetTest::Quote(local) + " && echo same"), "same\n");
    EXPECT_LE(fetched, size + 3 * 1048576LL);
}
