// Downloads of the installer against nginx on the loopback address with a throw-away test CA
// (tests/net's fixtures): memory downloads with byte ranges and their failures, and whole runs
// against the demo server and against servers that answer with web pages, nothing, or broken
// catalogue files.

#include "AppProcess.h"

#include "../common/MScopedEnvironment.h"
#include "../net/MNetTestEnvironment.h"

#include "kernel/MMemoryStream.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

using namespace AppTest;
namespace fs = std::filesystem;

namespace
{
/** The demo server's files, made once per test process by tools/kestowe-demo. */
const std::string& DemoFiles()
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
        fs::copy(DemoFiles(), Folder + "/files", fs::copy_options::recursive);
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

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

std::string ReadLog()
{
    return ReadFile(SettingsFolder() + "/log.txt");
}

/** The tree of an XML file as its compact text, for comparing trees. */
std::string TreeText(MXmlItem& item)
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
        EXPECT_EQ(Std(Engine.DownloadFile("/hundreds.bin", data, 1, nullptr, test.From, test.To)), "");
        EXPECT_EQ(Bytes(data), test.Expected);
        const std::string access = MNetTest::ReadText(MNetTest::Net().Nginx().AccessLog);
        EXPECT_TRUE(Contains(access, "GET /files/hundreds.bin HTTP/2.0 " + std::string(test.Range)) ||
                    Contains(access, "GET /files/hundreds.bin HTTP/1.1 " + std::string(test.Range)))
            << access;
    }
    const std::string log = ReadFile(Std(SettingsPath) + "/log.txt");
    EXPECT_TRUE(Contains(log, "  range 100 to -1\r\n")) << log;
    EXPECT_TRUE(Contains(log, "  range 0 to 99\r\n")) << log;
    EXPECT_TRUE(Contains(log, "\nDownloading file /hundreds.bin\r\n")) << log;
    EXPECT_FALSE(Contains(log, "TLS available")) << "only the connection test logs it";
}

TEST_F(DownloadFileTest, FailuresComeBackAsText)
{
    UseNginx();
    MMemoryStream data;
    EXPECT_EQ(Std(Engine.DownloadFile("/missing.bin", data, 0, nullptr, -1, -1)), "The server returned HTTP error 404.");
    Server = "https://127.0.0.1:1";
    EXPECT_EQ(Std(Engine.DownloadFile("/hundreds.bin", data, 1, nullptr, -1, -1)),
              "Cannot download the file. No response from the server, please check your internet connection.");
    EXPECT_EQ(data.GetSize(), 0);
}

TEST_F(DownloadFileTest, TheConnectionTestLogsWhetherTLSCanBeVerified)
{
    UseNginx();
    fs::create_directories(MNetTest::Net().Files + "/KWPKG");
    MNetTest::WriteText(MNetTest::Net().Files + "/KWPKG/ConnectionTest.pkgm", "ok");
    Engine.TestConnection();
    EXPECT_FALSE(OfflineMode);
    EXPECT_TRUE(Contains(ReadFile(Std(SettingsPath) + "/log.txt"), "TLS available: 1\r\n"));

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
    EXPECT_EQ(run.ExitCode, 0) << run.Output;
    const std::string log = ReadLog();
    EXPECT_TRUE(Contains(log, "Stowbay is in ONLINE mode.")) << log;
    EXPECT_TRUE(Contains(log, "TLS available: 1")) << log;

    // The cached database is the served one, in compressed binary XML.
    const std::string cached = SettingsFolder() + "/KWINSTALLERDATABASE.mbx";
    const std::string header = MNetTest::Capture("python3 -c 'import zlib,sys; print(zlib.decompress(open(sys.argv[1],\"rb\").read())[:4].hex())' " +
                                                 MNetTest::Quote(cached));
    EXPECT_EQ(header, "004d4258\n");
    MXmlItem fromCache;
    fromCache.LoadMBXCompressed(Text(cached));
    MXmlItem fromServer;
    fromServer.LoadXML(Text(served.Catalogue("KWINSTALLERDATABASE.xml")));
    EXPECT_EQ(TreeText(fromCache), TreeText(fromServer));

    // Every package of the catalogue has its settings, every plugin of a silent run too (also the
    // one of the distribution service, which a silent run shows).
    const std::string packages = ReadFile(SettingsFolder() + "/SettingsPackage.xml");
    for (const char* name : {"Fonts", "Alpha-presets", "Alpha-mac", "BINEffectsMac_bin"})
        EXPECT_TRUE(Contains(packages, std::string("<item name=\"") + name + "\"")) << name;
    EXPECT_TRUE(Contains(ReadFile(SettingsFolder() + "/SettingsPlugins.xml"), "<item name=\"Delta\""));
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
    EXPECT_TRUE(Contains(log, "Could not download the list of available packages (INSTALLERDATABASE.xml) (Downloaded file is not a valid XML / "
                              "HTML proxy response received).\n\n"))
        << log;
    EXPECT_TRUE(Contains(log, "Switching to offline mode...")) << log;
    EXPECT_FALSE(Contains(log, "Cannot load the file INSTALLERDATABASE.mbx")) << "the cached database is used";
    EXPECT_TRUE(Contains(ReadFile(SettingsFolder() + "/SettingsPackage.xml"), "<item name=\"Alpha-mac\""));
}

TEST(MStowbayNet, AMissingDatabaseIsANetworkError)
{
    UseSoftwareDrawing();
    MServedCopy served;
    fs::remove(served.Catalogue("KWINSTALLERDATABASE.xml"));
    const MRun run = RunApp({"/silent"}, served.Environment());
    EXPECT_EQ(run.ExitCode, 2);
    EXPECT_TRUE(Contains(ReadLog(), "Could not download the list of available packages (INSTALLERDATABASE.xml) (Network error: The server "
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
    EXPECT_TRUE(Contains(log, "Could not download the file InstallerDefinition.mbx (Downloaded stream is corrupted or unparseable).\n\n")) << log;
    EXPECT_TRUE(Contains(log, "File InstallerDefinition.mbx loaded successfully.")) << log;
    EXPECT_TRUE(Contains(ReadFile(SettingsFolder() + "/SettingsPlugins.xml"), "<item name=\"Alpha\"")) << "the shipped definition builds the plugins";
}
