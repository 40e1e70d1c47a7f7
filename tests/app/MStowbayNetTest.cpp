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
#include <sstream>
#include <string>
#include <thread>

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
        FaultServer.reset();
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

    /** The fault-injecting server over the same files (started at the first call). */
    MNetTest::MFaultServer& Faults()
    {
        if (!FaultServer)
            FaultServer = std::make_unique<MNetTest::MFaultServer>(Folder, Folder + "/files", *MNetTest::Net().Certificates,
                                                                   std::string(KESTOWE_SOURCE_DIR) + "/tests/tools/https_fault_server.py");
        return *FaultServer;
    }

    std::string Folder;
    std::unique_ptr<MNetTest::MNginxServer> Server;
    std::unique_ptr<MNetTest::MFaultServer> FaultServer;
};

bool NetTextContains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

/** True when one line of `text` holds `first` and, behind it, `second`. */
bool NetLineContains(const std::string& text, const std::string& first, const std::string& second)
{
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (const size_t at = line.find(first); at != std::string::npos && line.find(second, at + first.size()) != std::string::npos)
            return true;
    return false;
}

/** The log's line that holds `marker`, without its date and time, the blanks after them and its line end; empty when none does. */
std::string NetLogLine(const std::string& log, const std::string& marker)
{
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
        if (line.find(marker) != std::string::npos)
        {
            const size_t text = line.find_first_not_of(' ', std::string("YYYY-MM-DD HH:MM:SS ").size());
            return line.substr(text, line.find_last_not_of('\r') + 1 - text);
        }
    return std::string();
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
    // The library's reason follows: "no response" alone would not tell a refusal from a time-out.
    const std::string refused = Std(Engine.DownloadFile("/hundreds.bin", data, 1, nullptr, -1, -1, 200));
    EXPECT_TRUE(refused.starts_with("Cannot download the file. No response from the server, please check your internet connection. (Failed to "
                                    "connect to 127.0.0.1 port 1 "))
        << refused;
    EXPECT_TRUE(refused.ends_with(": Couldn't connect to server (Connection refused))")) << refused;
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

TEST(MStowbayNet, AConnectionThatFailsIsReportedWithItsAddressAndTheLibrarysReason)
{
    UseSoftwareDrawing();
    MServedCopy served;
    const MNetTest::MTestCertificates stranger(MNetTest::MakeTempFolder("kestowe-stranger-ca-"));
    struct Case
    {
        std::string Server;
        /** The CA file; empty: none. */
        std::string Certificates;
        /** The error's text and, behind it, the library's reason. */
        std::string Error;
        std::string Reason;
    };
    const Case cases[] = {
        {"https://127.0.0.1:1", MNetTest::Net().Certificates->CA,
         "Cannot download the file. No response from the server, please check your internet connection. (Failed to connect to 127.0.0.1 port 1 ",
         ": Couldn't connect to server (Connection refused))"},
        {served.Server->Url("/files"), stranger.CA, "SSL peer certificate or SSH remote key was not OK (SSL certificate problem: ",
         "unable to get local issuer certificate)"},
        {served.Server->Url("/files"), "", "SSL peer certificate or SSH remote key was not OK (SSL certificate problem: ",
         "unable to get local issuer certificate)"},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.Server + " " + test.Certificates);
        const MRun run = RunApp({"/silent", "Alpha"}, {{"KESTOWE_SERVER", test.Server}, {"KESTOWE_CA_FILE", test.Certificates}});
        EXPECT_EQ(run.ExitCode, 2) << run.Output;
        // The sentence as it was, then the address and why.
        const std::string connection = "The connection test with \"" + test.Server + "/KWPKG/ConnectionTest.pkgm\" failed: ";
        EXPECT_TRUE(run.Errors.starts_with("Error: Could not establish a connection to the company servers. Please ensure you have an active "
                                           "internet connection or configure your firewall/VPN to allow HTTPS traffic on port 443 (TCP).\n" +
                                           connection + test.Error))
            << run.Errors;
        EXPECT_TRUE(NetLineContains(run.Errors, connection + test.Error, test.Reason) && NetTextContains(run.Errors, test.Reason + "\n"))
            << run.Errors;
        // The log has the line too, and the download's own line has the reason as well.
        std::istringstream lines(ReadLog());
        int withReason = 0;
        for (std::string line; std::getline(lines, line);)
            withReason += NetLineContains(line, test.Error, test.Reason) ? 1 : 0;
        EXPECT_EQ(withReason, 2) << ReadLog();
        EXPECT_TRUE(NetLineContains(ReadLog(), connection + test.Error, test.Reason)) << ReadLog();
    }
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
    MNetTest::MFaultServer& faults = served.Faults();
    struct Case
    {
        /** The ending of the file names that come without end. */
        const char* Ending;
        int ExitCode;
        /** The report's start, before the file's address, and its end, behind the server's address. */
        const char* Report;
        const char* Tail;
    };
    // An MD5 list fails its package at the bound its package's size gives. Without the package
    // list the run goes on offline, and ends as runs without a server do.
    const Case cases[] = {
        {".md5", 1, "Package operation aborted: Cannot download security info for ", ".md5\" is larger than the 135168 bytes expected of it.)"},
        {"KWINSTALLERDATABASE.xml", 2, "Could not download the list of available packages (INSTALLERDATABASE.xml) (Network error: The file \"",
         "/downloads/kestowe/KWINSTALLERDATABASE.xml\" is larger than the 67108864 bytes expected of it.)."},
    };
    for (const Case& test : cases)
    {
        const std::string server = faults.Url(std::string("/faults/endless=") + test.Ending + "/files");
        const MRun run = RunApp({"/silent", "Alpha"}, {{"KESTOWE_SERVER", server}, {"KESTOWE_CA_FILE", MNetTest::Net().Certificates->CA}});
        EXPECT_EQ(run.ExitCode, test.ExitCode) << test.Ending << run.Output << run.Errors;
        const std::string log = ReadLog();
        // Standard error has the log's line, the file and the reason with it.
        const std::string line = NetLogLine(log, test.Report);
        EXPECT_TRUE(NetLineContains(line, test.Report, server) && NetLineContains(line, server, test.Tail)) << test.Ending << log;
        EXPECT_TRUE(NetTextContains(run.Errors, "\n" + line + "\n") || run.Errors.starts_with(line + "\n")) << line << "\n" << run.Errors;
    }
}

TEST(MStowbayNet, EveryPackageFailureReachesStandardErrorWithThePackageTheAddressAndTheReason)
{
    UseSoftwareDrawing();
    MServedCopy served;
    MNetTest::MFaultServer& faults = served.Faults();
    struct Case
    {
        /** The faults of the server's address. */
        const char* Faults;
        /** What the line says after the package's address, and the reason the library gives. */
        std::string Failure;
        std::string Reason;
    };
    const std::string plain = "http://127.0.0.1:" + std::to_string(faults.Port) + "/faults/";
    const Case cases[] = {
        {"redirect=Fonts_1.0.pkgm&to=http", "\" failed: Unsupported protocol (", "; the server redirected to \"" + plain},
        {"redirect=Fonts_1.0.pkgm&to=file", "\" failed: Unsupported protocol (", "; the server redirected to \"file:///etc/passwd\")"},
        {"redirect=Fonts_1.0.pkgm&to=loop", "\" failed: Number of redirects hit maximum amount (", "Maximum (5) redirects followed"},
        {"missing=1", "\" failed: The server returned HTTP error 404.", ""},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.Faults);
        if (std::string(test.Faults) == "missing=1")
            fs::remove(served.Folder + "/files/KWPKG/Fonts/Fonts_1.0.pkgm");
        const std::string server = faults.Url(std::string("/faults/") + test.Faults + "/files");
        const MRun run = RunApp({"/silent", "Alpha"}, {{"KESTOWE_SERVER", server}, {"KESTOWE_CA_FILE", MNetTest::Net().Certificates->CA}});
        EXPECT_EQ(run.ExitCode, 1) << run.Output << run.Errors;
        // The run's first package fails: the line names it, its address and why.
        const std::string line = NetLogLine(ReadLog(), "Package operation aborted: ");
        EXPECT_TRUE(line.starts_with("Package operation aborted: Download of Fonts from \"" + server + "/KWPKG/Fonts/Fonts_1.0.pkgm" + test.Failure))
            << line;
        EXPECT_TRUE(NetTextContains(line, test.Reason)) << line;
        EXPECT_TRUE(run.Errors.starts_with(line + "\n")) << run.Errors;
        EXPECT_TRUE(NetTextContains(run.Errors, "The run failed (exit code 1); the log \"")) << run.Errors;
    }

    // A run for the distribution service keeps the console quiet, its failures included.
    const MRun quiet = RunApp({"/silent", "/mossdeck", "Alpha"},
                              {{"KESTOWE_SERVER", faults.Url("/faults/redirect=Fonts_1.0.pkgm/files")}, {"KESTOWE_CA_FILE", MNetTest::Net().Certificates->CA}});
    EXPECT_EQ(quiet.ExitCode, 1);
    EXPECT_TRUE(NetTextContains(ReadLog(), "Package operation aborted: Download of ")) << ReadLog();
    EXPECT_EQ(quiet.Errors, "");
    EXPECT_EQ(quiet.Output, "");
}

TEST(MStowbayNet, AFullDiskUnderThePackageCacheEndsTheRunAndStandardErrorNamesTheFile)
{
    // The run gets a mount namespace of its own, with a small file system over the package cache.
    const std::string cache = SettingsFolder() + "/KWPKG";
    fs::create_directories(cache);
    if (MNetTest::Capture("unshare -m --propagation private sh -c 'mount -t tmpfs -o size=2m kestowe-full \"$0\"' " + MNetTest::Quote(cache) +
                          " >/dev/null 2>&1 && echo mounted") != "mounted\n")
        GTEST_SKIP() << "no mount namespace of its own here (needs root)";
    UseSoftwareDrawing();
    MServedCopy served;
    const MRun run = RunApp({"/silent", "Glimmer"}, served.Environment(),
                            {"unshare", "-m", "--propagation", "private", "sh", "-c", "mount -t tmpfs -o size=2m kestowe-full \"$0\" && exec \"$@\"", cache});
    EXPECT_EQ(run.ExitCode, 1) << run.Output << run.Errors;
    const std::string line = NetLogLine(ReadLog(), "Package operation aborted: ");
    EXPECT_TRUE(line.starts_with("Package operation aborted: Download of Glimmer from \"")) << ReadLog();
    EXPECT_TRUE(NetTextContains(line, "\" failed: Error writing to file \"" + cache + "/Glimmer/Glimmer_2.0.pkgm\". Probably the disk is full.")) << line;
    EXPECT_TRUE(run.Errors.starts_with(line + "\n")) << run.Errors;
    EXPECT_TRUE(fs::is_empty(cache)) << "the small file system went with the run";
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
    MNetTest::MFaultServer& faults = served.Faults();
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
