// Downloads of the installer against nginx on the loopback address with a throw-away test CA
// (tests/net's fixtures): memory downloads with byte ranges and their failures, and whole runs
// against the demo server and against servers that answer with web pages, nothing, or broken
// catalogue files.

#include "AppProcess.h"

#include "AppDemoServer.h"
#include "../common/MDescriptorsProbe.h"
#include "../common/MImmutable.h"
#include "../common/MNativeNames.h"
#include "../common/MOtherAccount.h"
#include "../common/MScopedEnvironment.h"
#include "../common/MShellWords.h"
#include "../common/MTemporaries.h"
#include "../net/MNetTestEnvironment.h"

#include "kernel/MMemoryStream.h"

#include <glob.h>
#include <grp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace AppTest;
namespace fs = std::filesystem;

namespace
{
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

/** The lines in their sorted order, each ended by a line feed. */
std::string NetSortedLines(std::vector<std::string> lines)
{
    std::sort(lines.begin(), lines.end());
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

std::string ReadLog()
{
    return ReadFile(SettingsFolder() + "/log.txt");
}

/** The scratch HOME and KESTOWE_ROOT emptied, with package settings for drawing in software. */
void NetFreshScratch()
{
    for (const char* variable : {"HOME", "KESTOWE_ROOT"})
        for (const auto& entry : fs::directory_iterator(std::getenv(variable)))
            fs::remove_all(entry.path());
    UseSoftwareDrawing();
}

/** The one path that a pattern (its "*" standing for a temporary's writer and number) names on the disk; empty when there is none. */
std::string NetFound(const std::string& pattern)
{
    glob_t found{};
    std::string path;
    if (::glob(pattern.c_str(), GLOB_NOSORT, nullptr, &found) == 0 && found.gl_pathc == 1)
        path = found.gl_pathv[0];
    ::globfree(&found);
    return path;
}

/** A call of strace's output: the thread that made it, which call of its kind in that thread it is, and its line. */
struct MNetCall
{
    std::string Thread;
    int Number = 0;
    std::string Line;
};

/** The calls to `syscall` in `trace` (strace's output with the thread of each call first), in order. */
std::vector<MNetCall> NetCalls(const std::string& trace, const std::string& syscall)
{
    std::vector<MNetCall> calls;
    std::map<std::string, int> counts;
    std::istringstream lines(trace);
    for (std::string line; std::getline(lines, line);)
    {
        const size_t blank = line.find(' ');
        const size_t call = line.find_first_not_of(' ', blank);
        if (call == std::string::npos || line.compare(call, syscall.size() + 1, syscall + "(") != 0)
            continue;
        const std::string thread = line.substr(0, blank);
        calls.push_back({thread, ++counts[thread], line});
    }
    return calls;
}

/**
 * Which call of its kind, in the thread that made it, the `occurrence`th call of `trace` to
 * `syscall` whose line holds `part` is; 0 when there is none. strace counts the calls it
 * injects into per system call and per thread in the same way.
 */
int NetCallNumber(const std::string& trace, const std::string& syscall, const std::string& part, int occurrence = 1)
{
    for (const MNetCall& call : NetCalls(trace, syscall))
        if (NetTextContains(call.Line, part) && --occurrence == 0)
            return call.Number;
    return 0;
}

/**
 * NetCallNumber of the first call to `syscall` whose line holds `part` that the thread of the
 * first call to `syscall` holding `after` made after that one; 0 when there is none.
 */
int NetCallNumberAfter(const std::string& trace, const std::string& syscall, const std::string& after, const std::string& part)
{
    std::string thread;
    for (const MNetCall& call : NetCalls(trace, syscall))
    {
        if (thread.empty() && NetTextContains(call.Line, after))
            thread = call.Thread;
        else if (call.Thread == thread && NetTextContains(call.Line, part))
            return call.Number;
    }
    return 0;
}

/**
 * The scratch HOME and KESTOWE_ROOT as text, one line per entry: its path ("home/…", "root/…"),
 * its kind, mode, owner and group, and a file's bytes as a digest. The logs are left out, and of the settings
 * files only kind and mode count: what a run writes into them differs from run to run (the
 * window settings' thread counts follow the processors the writing run found).
 */
std::string NetTreeWithModes()
{
    std::vector<std::string> lines;
    for (const auto& [prefix, variable] : {std::pair{"home/", "HOME"}, std::pair{"root/", "KESTOWE_ROOT"}})
    {
        const fs::path base = std::getenv(variable);
        for (auto it = fs::recursive_directory_iterator(base); it != fs::recursive_directory_iterator(); ++it)
        {
            const std::string path = prefix + fs::relative(it->path(), base).string();
            const std::string name = it->path().filename().string();
            if (std::regex_match(name, std::regex(R"(log(\.[0-9]+)?\.txt)")) && path.find("/Downloader/") != std::string::npos)
                continue;
            struct stat status{};
            ::lstat(it->path().c_str(), &status);
            char mode[40];
            std::snprintf(mode, sizeof mode, "%04o %u:%u", static_cast<unsigned>(status.st_mode & 07777), static_cast<unsigned>(status.st_uid),
                          static_cast<unsigned>(status.st_gid));
            std::string line = path + (S_ISDIR(status.st_mode) ? "/ " : S_ISLNK(status.st_mode) ? " link " : " file ") + mode;
            // A state file keeps the identities of what its installation made, whose inode numbers are the file system's choice.
            const std::string bytes = S_ISREG(status.st_mode) ? ReadFile(it->path().string()) : std::string();
            if (S_ISREG(status.st_mode) && name != "SettingsPackage.xml" && name != "SettingsPlugins.xml" && name != "GPU.xml")
                line += " " + std::to_string(std::hash<std::string>()(name.ends_with(".state") ? std::regex_replace(bytes, std::regex("inode=\"[0-9]+\""), "inode=\"\"") : bytes));
            lines.push_back(line);
        }
    }
    return NetSortedLines(std::move(lines));
}

/** "Installed" of the package's (or plugin's) element in the package settings or `file` ("" when it has none). */
std::string NetRecordedInstalled(const char* package, const std::string& file = SettingsFolder() + "/SettingsPackage.xml")
{
    MXmlItem settings;
    settings.LoadXML(Text(file));
    MXmlItem* item = settings.GetExistingSubItem(MStringT<60>("item"), MStringT<60>("name"), MVariant(MStringT<60>(package)));
    return item ? Std(item->GetAttribute(MStringT<60>("Installed"), MStringT<60>())) : std::string();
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

TEST(MStowbayNet, WhatStandsAtTheCachedDatabasesNameIsKeptAsideAndTheDownloadedOneTakesItsPlace)
{
    UseSoftwareDrawing();
    MServedCopy served;
    const std::string cached = SettingsFolder() + "/KWINSTALLERDATABASE.mbx";
    const std::vector<std::pair<const char*, std::function<void()>>> spoilers = {
        {"a folder", [&] {
             fs::create_directory(cached);
             WriteFile(cached + "/mine.txt", "mine");
         }},
        {"a pipe", [&] { ASSERT_EQ(::mkfifo(cached.c_str(), 0600), 0); }},
        {"a link", [&] { fs::create_symlink(served.Catalogue("KWINSTALLERDATABASE.xml"), cached); }},
    };
    for (const auto& [spoilt, spoil] : spoilers)
    {
        SCOPED_TRACE(spoilt);
        fs::remove_all(cached);
        fs::remove_all(cached + ".damaged");
        spoil();
        const MRun run = RunApp({"/silent", "/uninstall", "Alpha"}, served.Environment());
        EXPECT_EQ(run.ExitCode, 0) << run.Output << run.Errors << ReadLog();
        EXPECT_TRUE(NetTextContains(run.Errors, "Warning: The package list copy \"" + cached + "\" cannot be read (")) << run.Errors;
        EXPECT_TRUE(NetTextContains(run.Errors, "); it is kept as \"" + cached + ".damaged\", and the downloaded one takes its place.\n")) << run.Errors;
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(cached))) << "the downloaded list is cached";
        EXPECT_TRUE(fs::exists(fs::symlink_status(cached + ".damaged"))) << "kept as it was";
        if (spoilt == std::string("a folder"))
        {
            EXPECT_EQ(ReadFile(cached + ".damaged/mine.txt"), "mine");
        }
    }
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
    served.Release(2);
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

TEST(MStowbayNet, APackagesProgramHoldsNoneOfTheRunsDescriptorsButTheStandardThree)
{
    // The demo's Alpha with a program that its installation starts, which writes down the
    // descriptors it was started with, while the run holds its connections to the server open.
    const std::string demo = MNetTest::MakeTempFolder("kestowe-demo-probe-");
    fs::copy(std::string(KESTOWE_SOURCE_DIR) + "/resources/demo", demo + "/source", fs::copy_options::recursive);
    const std::string output = std::string(std::getenv("TMPDIR")) + "/probe";
    fs::create_directories(output);
    fs::permissions(output, fs::perms::all);
    // As root the program runs as nobody, who must reach the plugin folder and the list.
    MOtherAccount::LetOthersReach(output);
    MOtherAccount::LetOthersReach(std::getenv("KESTOWE_ROOT"));
    std::string script;
    for (const char c : "#!/bin/sh\n" + DescriptorsProbeScript(output + "/descriptors.txt"))
        script += c == '\n' ? std::string("&#10;") : c == '"' ? std::string("&quot;") : c == '&' ? std::string("&amp;") : c == '<' ? std::string("&lt;") : std::string(1, c);
    std::string packages = ReadFile(demo + "/source/packages.xml");
    const std::string component = "<Component name=\"Alpha\" destination=\"{vstplugins64}\" destinationmac=\"{vstplugins}\">";
    const size_t at = packages.find(component);
    ASSERT_NE(at, std::string::npos);
    packages.insert(at + component.size(), "<file name=\"probe.sh\" op=\"create\" text=\"" + script + "\"/><execute>probe.sh</execute>");
    WriteFile(demo + "/source/packages.xml", packages);
    MNetTest::Run(MNetTest::Quote(KESTOWE_DEMO_TOOL) + " server " + MNetTest::Quote(demo + "/source") + " " + MNetTest::Quote(demo + "/files") + " >/dev/null");
    {
        MNetTest::MNginxServer server(demo + "/nginx", demo + "/files", *MNetTest::Net().Certificates);
        const MRun run = RunApp({"/silent", "Alpha"}, {{"KESTOWE_SERVER", server.Url("/files")}, {"KESTOWE_CA_FILE", MNetTest::Net().Certificates->CA}});
        EXPECT_EQ(run.ExitCode, 0) << run.Output << run.Errors << ReadLog();
    }
    const std::string found = ReadFile(output + "/descriptors.txt");
    EXPECT_NE(found, "") << ReadLog();
    EXPECT_FALSE(NamesMoreThanTheStandardThree(found)) << "the program holds " << found;
    fs::remove_all(demo);
}

TEST(MStowbayNet, ASilentInstallWritesOnlyBelowTheFoldersItIsGivenWhateverTheirBytes)
{
    MServedCopy served;
    // Each run gets HOME, KESTOWE_ROOT, TMPDIR and XDG_RUNTIME_DIR below folders of four other
    // names that the system may hold: bytes that are no UTF-8, Latin-1, cut and overlong
    // sequences, backslashes, the UTF-8 of characters that carry raw bytes, generated ones.
    const std::vector<std::string> names = MNativeNames::Names(40, 90);
    for (size_t round = 0; round + 4 <= names.size(); round += 4)
    {
        const std::string base = std::string(std::getenv("TMPDIR")) + "/odd-" + std::to_string(round / 4);
        const std::string home = base + "/" + names[round] + "/home";
        const std::string root = base + "/" + names[round + 1];
        const std::string temporary = base + "/" + names[round + 2];
        const std::string runtime = base + "/" + names[round + 3];
        for (const std::string& folder : {home, root, temporary, runtime})
            fs::create_directories(folder);
        ::chmod(runtime.c_str(), 0700);
        const std::string settings = home + "/Library/Application Support/Brenmoor/Downloader";
        // The user's own entries of such names where the run lists folders.
        const std::string usersBundle = root + "/Library/Audio/Plug-Ins/VST3/" + names[round] + ".vst3/Contents/Info.plist";
        const std::string usersFile = settings + "/KWPKG/" + names[round + 1];
        for (const fs::path& folder : {fs::path(usersBundle).parent_path(), fs::path(usersFile).parent_path()})
            fs::create_directories(folder);
        WriteFile(settings + "/SettingsPackage.xml", "<StowbayPackagesSettings GPUEnabled=\"0\"/>");
        WriteFile(usersBundle, "the user's");
        WriteFile(usersFile, "the user's");
        const std::string shown = ::testing::PrintToString(std::vector<std::string>(names.begin() + round, names.begin() + round + 4));

        std::vector<std::pair<std::string, std::string>> environment = served.Environment();
        environment.insert(environment.end(), {{"HOME", home}, {"KESTOWE_ROOT", root}, {"TMPDIR", temporary}, {"XDG_RUNTIME_DIR", runtime}});
        const MRun run = RunApp({"/silent", "Alpha"}, environment);
        EXPECT_EQ(run.ExitCode, 0) << shown << run.Output << run.Errors;
        EXPECT_EQ(ReadFile(root + "/Library/Audio/Plug-Ins/VST3/Alpha.vst3/Contents/Info.plist"), "Alpha 1.1") << shown;
        EXPECT_TRUE(NetTextContains(ReadFile(settings + "/log.txt"), "Install/change of selected plugins finished successfully.")) << shown;
        EXPECT_TRUE(fs::exists(settings + "/KWPKG/Alpha-mac/Alpha-mac_1.1.pkgm")) << shown;
        EXPECT_TRUE(fs::exists(runtime + "/KestoweSingleInstanceAPP.lock")) << shown;
        EXPECT_EQ(ReadFile(usersBundle), "the user's") << shown;
        EXPECT_EQ(ReadFile(usersFile), "the user's") << shown;

        // Nothing appeared beside the folders given.
        std::set<std::string> beside;
        for (const fs::directory_entry& entry : fs::directory_iterator(base))
            beside.insert(entry.path().filename().string());
        EXPECT_EQ(beside, (std::set<std::string>{names[round], names[round + 1], names[round + 2], names[round + 3]})) << shown;
        std::set<std::string> besideHome;
        for (const fs::directory_entry& entry : fs::directory_iterator(base + "/" + names[round]))
            besideHome.insert(entry.path().filename().string());
        EXPECT_EQ(besideHome, (std::set<std::string>{"home"})) << shown;
    }
    // Nor in the folders of the test's own variables.
    for (const char* variable : {"HOME", "KESTOWE_ROOT"})
        EXPECT_TRUE(fs::is_empty(std::getenv(variable))) << variable;
}

TEST(MStowbayNet, EverySpellingOfTheFolderVariablesInstallsAndRemovesAsThePlainSpellingDoes)
{
    // Each of the four folders spelt another way than the plain path of the folder it names, the
    // others plain: a step ".", a step "..", a doubled slash, a trailing slash and "/.", a link on
    // the way and a link to the folder itself. The run installs and removes as it does with the
    // plain spellings, writes only into the folders named, and (as root) repairs the permissions.
    MServedCopy served;
    const std::string base = std::string(std::getenv("TMPDIR")) + "/spelt";
    const std::map<std::string, std::string> plain = {
        {"HOME", base + "/in/home"}, {"KESTOWE_ROOT", base + "/in/root"}, {"TMPDIR", base + "/in/tmp"}, {"XDG_RUNTIME_DIR", base + "/in/run"}};
    const auto spellings = [&base](const std::string& folder) {
        const std::string name = fs::path(folder).filename().string();
        return std::vector<std::pair<std::string, std::string>>{
            {"a step \".\"", base + "/in/./" + name},
            {"a step \"..\"", base + "/in/other/../" + name},
            {"a doubled slash", base + "//in//" + name},
            {"a trailing slash", folder + "/"},
            {"a trailing \"/.\"", folder + "/."},
            {"a link on the way", base + "/way/" + name},
            {"a link to the folder", base + "/to-" + name},
        };
    };
    for (const auto& [variable, folder] : plain)
        for (const auto& [how, spelt] : spellings(folder))
        {
            const std::string shown = variable + " with " + how + ": " + spelt;
            fs::remove_all(base);
            for (const auto& [name, made] : plain)
                fs::create_directories(made);
            fs::create_directories(base + "/in/other");
            ::chmod((base + "/in/run").c_str(), 0700);
            fs::create_directory_symlink("in", base + "/way");
            fs::create_directory_symlink("in/" + fs::path(folder).filename().string(), base + "/to-" + fs::path(folder).filename().string());
            const std::string settings = plain.at("HOME") + "/Library/Application Support/Brenmoor/Downloader";
            fs::create_directories(settings);
            WriteFile(settings + "/SettingsPackage.xml", "<StowbayPackagesSettings GPUEnabled=\"0\"/>");
            std::vector<std::pair<std::string, std::string>> environment = served.Environment();
            for (const auto& [name, made] : plain)
                environment.emplace_back(name, name == variable ? spelt : made);
            const std::string bundle = plain.at("KESTOWE_ROOT") + "/Library/Audio/Plug-Ins/VST3/Alpha.vst3/Contents/Info.plist";

            const MRun installed = RunApp({"/silent", "Alpha"}, environment);
            EXPECT_EQ(installed.ExitCode, 0) << shown << "\n" << installed.Errors;
            EXPECT_EQ(ReadFile(bundle), "Alpha 1.1") << shown;
            EXPECT_TRUE(fs::exists(plain.at("XDG_RUNTIME_DIR") + "/KestoweSingleInstanceAPP.lock")) << shown;
            const std::string log = ReadFile(settings + "/log.txt");
            EXPECT_FALSE(NetTextContains(log, "Permissions not repaired") || NetTextContains(log, "cannot be set")) << shown << "\n" << log;

            const MRun removed = RunApp({"/silent", "/uninstall", "Alpha"}, environment);
            EXPECT_EQ(removed.ExitCode, 0) << shown << "\n" << removed.Errors;
            EXPECT_FALSE(fs::exists(fs::path(bundle).parent_path().parent_path())) << shown;

            // Nothing beside the folders given.
            std::set<std::string> beside;
            for (const fs::directory_entry& entry : fs::directory_iterator(base + "/in"))
                beside.insert(entry.path().filename().string());
            EXPECT_EQ(beside, (std::set<std::string>{"home", "root", "tmp", "run", "other"})) << shown;
            EXPECT_TRUE(fs::is_empty(base + "/in/other")) << shown;
        }
    fs::remove_all(base);
}

TEST(MStowbayNet, FoldersTooLongForWhatARunMakesBelowThemAreNamedOnceWithTheSystemsReason)
{
    // Folders whose paths leave no room for the names below them: the four of them 4,030 bytes
    // long, and a home folder that leaves room for a name but whose settings folder does not. The
    // run says so once, at its start, naming the folder and the system's reason, and writes
    // nothing; no later step fails for it.
    MServedCopy served;
    const std::string base = std::string(std::getenv("TMPDIR")) + "/long";
    const auto folderOf = [&base](const std::string& name, size_t length) {
        std::string folder = base + "/" + name;
        while (folder.size() < length)
            folder += "/" + std::string(std::min<size_t>(200, length - folder.size() - 1), 'd');
        return folder;
    };
    const struct
    {
        size_t Length;
        bool HomeOnly;
        int ExitCode;
        std::string Line;
    } cases[] = {
        {4030, false, 255, "KESTOWE_ROOT must name a folder that can hold files; \"" + folderOf("KESTOWE_ROOT", 4030) +
                               "\" cannot be used: File name too long.\n"},
        {4030, true, 255, "HOME must name a folder that can hold files; \"" + folderOf("HOME", 4030) + "\" cannot be used: File name too long.\n"},
        {3820, true, 5, "The settings folder \"" + folderOf("HOME", 3820) + "/Library/Application Support/Brenmoor/Downloader\" cannot be written: "
                                                                            "File name too long.\n"},
    };
    for (const auto& test : cases)
    {
        fs::remove_all(base);
        std::vector<std::pair<std::string, std::string>> environment = served.Environment();
        std::map<std::string, std::string> folders;
        for (const char* variable : {"HOME", "KESTOWE_ROOT", "TMPDIR", "XDG_RUNTIME_DIR"})
        {
            const std::string folder = test.HomeOnly && std::string(variable) != "HOME" ? base + "/" + variable : folderOf(variable, test.Length);
            fs::create_directories(folder);
            ::chmod(folder.c_str(), 0700);
            environment.emplace_back(variable, folder);
            folders[variable] = folder;
        }
        const MRun run = RunApp({"/silent", "Alpha"}, environment);
        EXPECT_EQ(run.ExitCode, test.ExitCode) << test.Length;
        EXPECT_EQ(run.Errors, test.Line);
        EXPECT_EQ(run.Output, "");
        EXPECT_TRUE(fs::is_empty(folders["KESTOWE_ROOT"])) << "nothing is installed";
        EXPECT_TRUE(fs::is_empty(folders["XDG_RUNTIME_DIR"])) << "no lock is taken";
    }
    fs::remove_all(base);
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
    // The program's temporary files: ".<file>.<process id>.<number>.tmp".
    const std::regex temporary(R"(\..+\.[0-9]+\.[0-9]+\.tmp)");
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

TEST(MStowbayNet, ASilentRunOpensNoWindowLibrary)
{
    // A silent run builds its windows but never shows them: their SDL windows wait for a call
    // that needs one, so SDL, and Xlib with it, are never opened. The dynamic loader names every
    // library it opens, in a file per process.
    UseSoftwareDrawing();
    MServedCopy served;
    const fs::path traces = fs::path(std::getenv("TMPDIR")) / "loader-traces";
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{"/silent", "/uninstall", "Alpha"}, {"/silent", "Glimmer"},
                                                      {"/silent", "/uninstall", "Glimmer"}})
    {
        const std::string what = arguments.back() + (arguments.size() == 3 ? " removed" : " installed");
        fs::remove_all(traces);
        fs::create_directories(traces);
        std::vector<std::pair<std::string, std::string>> environment = served.Environment();
        environment.emplace_back("LD_DEBUG", "files");
        environment.emplace_back("LD_DEBUG_OUTPUT", (traces / "loader").string());
        const MRun run = RunApp(arguments, environment);
        ASSERT_EQ(run.ExitCode, 0) << what << ": " << run.Output << run.Errors;
        std::string opened;
        for (const auto& entry : fs::directory_iterator(traces))
            opened += ReadFile(entry.path().string());
        ASSERT_TRUE(NetTextContains(opened, "libc.so.6")) << "the loader's trace is read";
        for (const char* library : {"libSDL2", "libX11"})
            EXPECT_FALSE(NetTextContains(opened, library)) << what << ": " << library;
    }
    EXPECT_FALSE(fs::exists(std::string(std::getenv("KESTOWE_ROOT")) + "/Library/Application Support/Brenmoor/Glimmer"));
}

TEST(MStowbayNet, ARunWaitsForTheDiskOnlyForWhatItWrote)
{
    if (!NetCanTrace())
        GTEST_SKIP() << "strace cannot trace here (not installed, or tracing is not permitted)";
    UseSoftwareDrawing();
    MServedCopy served;
    // The names of the files (a temporary under the name of the file it replaces) and folders
    // that a run flushed to the disk.
    const std::string trace = std::string(std::getenv("TMPDIR")) + "/flushes.txt";
    const auto flushed = [&](const std::vector<std::string>& arguments) {
        const MRun run = NetRunTraced(arguments, served.Environment(), {"-y", "-e", "trace=fsync,fdatasync,syncfs,sync_file_range"}, trace);
        EXPECT_EQ(run.ExitCode, 0) << run.Output << run.Errors;
        std::set<std::string> names;
        const std::regex flush(R"(\d+ +\w+\(\d+<([^>]*)>.*)");
        std::istringstream lines(ReadFile(trace));
        std::smatch match;
        for (std::string line; std::getline(lines, line);)
            if (std::regex_match(line, match, flush))
                names.insert(fs::path(match[1].str()).filename().string());
        return names;
    };
    const auto holds = [](const std::set<std::string>& names, const std::string& file) {
        return std::any_of(names.begin(), names.end(), [&](const std::string& name) { return name == file || name.starts_with("." + file + "."); });
    };
    // The first run writes the settings, the GUI switches and the drum product's folder, each
    // waiting for the disk at the run's end or when it is written.
    const std::set<std::string> first = flushed({"/silent", "/uninstall"});
    for (const char* file : {"SettingsPackage.xml", "SettingsPlugins.xml", "GPU.xml", "TobriskConfig.xml", "log.txt"})
        EXPECT_TRUE(holds(first, file)) << file;
    // A run with nothing to do finds each file as it would write it: only its log is flushed.
    EXPECT_EQ(flushed({"/silent", "/uninstall"}), std::set<std::string>{"log.txt"});
    // A run that changes the settings on its way still waits for them at its end.
    const std::set<std::string> install = flushed({"/silent", "Alpha"});
    for (const char* file : {"SettingsPackage.xml", "SettingsPlugins.xml"})
        EXPECT_TRUE(holds(install, file)) << file;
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

//==================================================================================================
// Damaged settings files

TEST(MStowbayNet, ADamagedSettingsFileIsKeptAsideAndSaidAndThePluginsOnTheDiskStayRemovable)
{
    MServedCopy served;
    const std::string packages = SettingsFolder() + "/SettingsPackage.xml";
    const std::string plugins = SettingsFolder() + "/SettingsPlugins.xml";
    const std::string glimmer = std::string(std::getenv("KESTOWE_ROOT")) + "/Library/Application Support/Brenmoor/Glimmer";
    const auto installed = [](const std::string& file, const char* name, const char* versionKey) {
        MXmlItem settings;
        settings.LoadXML(Text(file));
        MXmlItem* item = settings.GetExistingSubItem(MStringT<60>("item"), MStringT<60>("name"), MVariant(MStringT<60>(name)));
        return item ? Std(item->GetAttribute(MStringT<60>("Installed"), MStringT<60>())) + " " +
                          Std(item->GetAttribute(MStringT<60>(versionKey), MStringT<60>()))
                    : std::string("none");
    };
    // Each file cut in the middle of Glimmer's element, and both.
    for (const std::vector<std::string>& cut : {std::vector<std::string>{packages}, {plugins}, {packages, plugins}})
    {
        SCOPED_TRACE(cut.size() == 2 ? "both" : cut[0]);
        NetFreshScratch();
        ASSERT_EQ(RunApp({"/silent", "Glimmer"}, served.Environment()).ExitCode, 0) << ReadLog();
        std::vector<std::string> damaged;
        for (const std::string& file : cut)
        {
            const std::string text = ReadFile(file);
            const size_t element = text.find("<item name=\"Glimmer\"");
            ASSERT_NE(element, std::string::npos) << text;
            damaged.push_back(text.substr(0, element + 30));
            WriteFile(file, damaged.back());
        }

        // The damaged package settings take the switch to drawing in software with them: the run
        // draws with the GPU, whose driver keeps allocations that the leak checker would report.
        auto environment = served.Environment();
        NetWithoutLeakCheck(environment);
        const MRun run = RunApp({"/silent", "Delta"}, environment);
        EXPECT_EQ(run.ExitCode, 0) << run.Output << run.Errors << ReadLog();
        const std::string log = ReadLog();
        for (size_t i = 0; i < cut.size(); ++i)
        {
            // Kept beside it, said once on standard error and in the log.
            EXPECT_EQ(ReadFile(cut[i] + ".damaged"), damaged[i]);
            const std::string warning = "Warning: The settings file \"" + cut[i] + "\" cannot be read (";
            const std::string kept = "); it is kept as \"" + cut[i] + ".damaged\", and its settings start from their defaults.";
            EXPECT_EQ(NetTextCount(run.Errors, warning), 1u) << run.Errors;
            EXPECT_TRUE(NetTextContains(run.Errors, kept + "\n")) << run.Errors;
            EXPECT_EQ(NetTextCount(log, warning), 1u) << log;
        }
        EXPECT_EQ(NetTextCount(run.Errors, "Warning: "), cut.size()) << run.Errors;
        // The records follow the disk: Glimmer is installed, at the version its state file names.
        EXPECT_EQ(installed(packages, "Glimmer", "InstalledPackageVersion"), "1 2.0");
        EXPECT_EQ(installed(plugins, "Glimmer", "Version"), "1 2.0");
        EXPECT_EQ(installed(packages, "Delta", "InstalledPackageVersion"), "1 1.0");

        MXmlItem settings;
        settings.LoadXML(Text(packages));
        settings.SetAttribute(MStringT<60>("GPUEnabled"), MVariant(static_cast<int32_t>(0)));
        settings.SaveXML(Text(packages), false);
        const MRun removal = RunApp({"/silent", "/uninstall", "Glimmer"}, served.Environment());
        EXPECT_EQ(removal.ExitCode, 0) << removal.Output << removal.Errors << ReadLog();
        EXPECT_EQ(removal.Errors, "");
        EXPECT_FALSE(fs::exists(glimmer));
        EXPECT_EQ(installed(packages, "Glimmer", "InstalledPackageVersion"), "0 ");
        EXPECT_EQ(installed(plugins, "Glimmer", "Version"), "0 ");
    }
}

//==================================================================================================
// Runs killed in the middle of a package of many files

namespace
{
/** Glimmer's folder in the scratch root. */
std::string NetGlimmerFolder()
{
    return std::string(std::getenv("KESTOWE_ROOT")) + "/Library/Application Support/Brenmoor/Glimmer";
}

/** The files below Glimmer's folder, temporary ones included. */
size_t NetGlimmerFiles()
{
    size_t count = 0;
    if (fs::exists(NetGlimmerFolder()))
        for (auto it = fs::recursive_directory_iterator(NetGlimmerFolder()); it != fs::recursive_directory_iterator(); ++it)
            count += it->is_regular_file() ? 1 : 0;
    return count;
}

/** "/silent /uninstall Glimmer" succeeds, says nothing on standard error and leaves no file of Glimmer. */
void NetExpectGlimmerRemoved(const MServedCopy& served)
{
    const MRun removal = RunApp({"/silent", "/uninstall", "Glimmer"}, served.Environment());
    EXPECT_EQ(removal.ExitCode, 0) << removal.Output << removal.Errors << ReadLog();
    EXPECT_EQ(removal.Errors, "");
    EXPECT_FALSE(fs::exists(NetGlimmerFolder())) << NetGlimmerFiles() << " files left";
}

/**
 * "/silent Glimmer" killed at the `number`th call to `syscall` of a thread (of the installation's
 * thread): "renameat" puts records and files that replace others in place, "linkat" gives a
 * file made without a name the name that nothing held.
 */
MRun NetKillGlimmerAt(const MServedCopy& served, const std::string& syscall, int number)
{
    return NetRunTraced({"/silent", "Glimmer"}, served.Environment(), {"-e", "trace=" + syscall, "-e", "inject=" + syscall + ":signal=KILL:when=" + std::to_string(number)});
}
} // namespace

TEST(MStowbayNet, AnInstallationKilledAnywhereAmongItsFilesIsRemovedWholeThoughNotRecordedAsInstalled)
{
    if (!NetCanTrace())
        GTEST_SKIP() << "strace cannot trace here (not installed, or tracing is not permitted)";
    MServedCopy served(true);
    const std::string record = SettingsFolder() + "/Uninstall/Glimmer.state";

    // Which link of its thread gives each installed file its name: an installation traced to its end.
    NetFreshScratch();
    const std::string trace = std::string(std::getenv("TMPDIR")) + "/links.txt";
    MRun killed = NetRunTraced({"/silent", "Glimmer"}, served.Environment(), {"--seccomp-bpf", "-e", "trace=linkat"}, trace);
    ASSERT_EQ(killed.ExitCode, 0) << killed.Output << killed.Errors;
    const std::string links = ReadFile(trace);
    // The Nth installed file of Glimmer (the fonts' one counting as the first) is given its name
    // by the link `samples + N - 2` of its thread.
    const int samples = NetCallNumber(links, "linkat", "\"Samples.bin\"");
    ASSERT_GT(samples, 0) << links;
    ASSERT_LT(NetCallNumber(links, "linkat", "\"DemoSans.txt\""), samples) << "the fonts' file comes first";
    ASSERT_EQ(NetCallNumber(links, "linkat", "\"Grain1500.txt\""), samples + 1501);

    // The tree beside the record of Glimmer's installation, which a removal of what the record
    // lists leaves.
    const auto besideTheRecord = [] {
        std::string tree = NetTreeWithModes();
        const size_t line = tree.find("home/Library/Application Support/Brenmoor/Downloader/Uninstall/Glimmer.state file ");
        EXPECT_NE(line, std::string::npos) << "the record stays";
        if (line != std::string::npos)
            tree.erase(line, tree.find('\n', line) + 1 - line);
        return tree;
    };

    // A tree that never had the plugin's files: the run killed as its first file was to take its
    // name, with the record written and nothing in the plugin's folder, and then the removal.
    NetFreshScratch();
    killed = NetKillGlimmerAt(served, "linkat", samples);
    ASSERT_EQ(killed.ExitCode, 128 + SIGKILL) << killed.Output << killed.Errors;
    ASSERT_TRUE(fs::exists(record)) << "the record is written before the first file";
    ASSERT_EQ(NetGlimmerFiles(), 0u);
    NetExpectGlimmerRemoved(served);
    const std::string untouched = besideTheRecord();

    // Killed as it gives its Nth installed file its name: the readme, and early, middle and last
    // ones of the 1,500 small files. Nothing of the package is recorded as installed, yet the
    // removal takes what the disk holds of it; only the record stays.
    for (const int file : {3, 100, 751, 1503})
    {
        SCOPED_TRACE("killed at installed file " + std::to_string(file));
        NetFreshScratch();
        killed = NetKillGlimmerAt(served, "linkat", samples + file - 2);
        ASSERT_EQ(killed.ExitCode, 128 + SIGKILL) << killed.Output << killed.Errors;
        const std::string log = ReadLog();
        EXPECT_TRUE(NetTextContains(log, "INITIATING INSTALL TO " + NetGlimmerFolder())) << log;
        EXPECT_FALSE(NetTextContains(log, "Glimmer_2.0.pkgm package finished successfully.")) << "killed inside the installation";
        EXPECT_EQ(NetGlimmerFiles(), static_cast<size_t>(file - 2)) << "the files linked before; the one being linked is nowhere";
        EXPECT_EQ(NetRecordedInstalled("Glimmer"), "0") << "not recorded as installed";
        NetExpectGlimmerRemoved(served);
        EXPECT_EQ(besideTheRecord(), untouched);
    }
}

TEST(MStowbayNet, AKilledInstallationOfManyFilesIsCompletedByTheNextAndAKilledUpdateOfThemRemovedWhole)
{
    if (!NetCanTrace())
        GTEST_SKIP() << "strace cannot trace here (not installed, or tracing is not permitted)";
    MServedCopy served(true);
    NetFreshScratch();
    MRun killed = NetKillGlimmerAt(served, "linkat", 100);
    ASSERT_EQ(killed.ExitCode, 128 + SIGKILL) << killed.Output << killed.Errors;
    const MRun completed = RunApp({"/silent", "Glimmer"}, served.Environment());
    EXPECT_EQ(completed.ExitCode, 0) << completed.Output << completed.Errors << ReadLog();
    EXPECT_EQ(NetGlimmerFiles(), 1502u) << "every file, no temporary";
    EXPECT_EQ(ReadFile(NetGlimmerFolder() + "/Grains/Grain1500.txt"), "grain 1500 of Glimmer 2.0");

    // Recorded as installed: an update of every file killed in its middle is removed whole.
    served.Release(2, " --many-files");
    // The files of an update replace those that stand: each is renamed into place.
    killed = NetKillGlimmerAt(served, "renameat", 200);
    ASSERT_EQ(killed.ExitCode, 128 + SIGKILL) << killed.Output << killed.Errors;
    EXPECT_TRUE(NetTextContains(ReadLog(), "Glimmer_2.1.pkgm")) << "killed in the update";
    EXPECT_EQ(NetRecordedInstalled("Glimmer"), "1");
    NetExpectGlimmerRemoved(served);
}

namespace
{
/** What a run says to get out of an unfinished installation of Glimmer whose record is lost. */
const std::string NetWayOut = "Installing it again clears this: kestowe /silent Glimmer";

/**
 * Which link of its thread gives Glimmer's readme its name, from an installation in a fresh
 * scratch traced to its end; 0 when it did not end well.
 */
int NetReadmeLink(const MServedCopy& served)
{
    NetFreshScratch();
    const std::string trace = std::string(std::getenv("TMPDIR")) + "/links.txt";
    const MRun traced = NetRunTraced({"/silent", "Glimmer"}, served.Environment(), {"--seccomp-bpf", "-e", "trace=linkat"}, trace);
    EXPECT_EQ(traced.ExitCode, 0) << traced.Output << traced.Errors;
    return traced.ExitCode == 0 ? NetCallNumber(ReadFile(trace), "linkat", "\"Readme.txt\"") : 0;
}

/**
 * Glimmer's installation killed as its readme was to take its name, with what a killed write
 * leaves where a file gets its name by a rename (a file system that makes no file without a
 * name): the readme's temporary, half written, of a writer that is gone. Returns that temporary.
 */
std::string NetKillGlimmerAtTheReadme(const MServedCopy& served, int readme)
{
    const MRun killed = NetKillGlimmerAt(served, "linkat", readme);
    EXPECT_EQ(killed.ExitCode, 128 + SIGKILL) << killed.Output << killed.Errors;
    EXPECT_FALSE(fs::exists(NetGlimmerFolder() + "/Readme.txt")) << "killed before the readme had its name";
    const std::string left = NetGlimmerFolder() + "/" + TemporaryNameOf("Readme.txt", GoneProcessId());
    WriteFile(left, "half");
    return left;
}
} // namespace

TEST(MStowbayNet, WhatTheNextRunCannotLookForOfAKilledInstallationFailsThatRunAndKeepsItsMark)
{
    if (!NetCanTrace())
        GTEST_SKIP() << "strace cannot trace here (not installed, or tracing is not permitted)";
    MServedCopy served;
    const std::string record = SettingsFolder() + "/Uninstall/Glimmer.state";
    const std::string mark = SettingsFolder() + "/Uninstall/Glimmer.unfinished";
    const std::string cannot = "Error: What an unfinished installation of Glimmer left cannot be looked for: ";
    const int readme = NetReadmeLink(served);
    ASSERT_GT(readme, 0);
    // Killed as Glimmer's readme was to take its name, with the record then spoilt: cut, or a
    // link to a device in its place.
    for (const char* spoilt : {"cut", "a link to a device"})
    {
        SCOPED_TRACE(spoilt);
        NetFreshScratch();
        const std::string left = NetKillGlimmerAtTheReadme(served, readme);
        ASSERT_TRUE(fs::exists(mark));
        const std::string whole = ReadFile(record);
        fs::remove(record);
        if (spoilt == std::string("cut"))
            WriteFile(record, whole.substr(0, whole.size() / 2));
        else
            fs::create_symlink("/dev/zero", record);

        // The first run keeps the record aside and says why; the next finds only its copy. Each
        // installs what it was asked for, and fails: what was left stays, and so does the mark.
        // Each says the way out.
        const std::vector<std::string> reasons = {
            "The state file \"" + record + "\" cannot be read (",
            "The state file of package Glimmer could not be read and is kept as \"" + record + ".damaged\"; the files it lists are not removed. " +
                NetWayOut + "\n"};
        for (const std::string& reason : reasons)
        {
            const MRun run = RunApp({"/silent", "Delta"}, served.Environment());
            EXPECT_EQ(run.ExitCode, 1) << run.Output << run.Errors << ReadLog();
            EXPECT_TRUE(run.Errors.starts_with(cannot + reason)) << run.Errors;
            EXPECT_TRUE(NetLineContains(run.Errors, cannot, NetWayOut)) << run.Errors;
            EXPECT_TRUE(NetTextContains(run.Output, "All finished.")) << run.Output;
            EXPECT_EQ(ReadFile(std::string(std::getenv("KESTOWE_ROOT")) + "/Library/Audio/Plug-Ins/VST/Delta.vst/Contents/Info.plist"), "Delta 1.0");
            EXPECT_TRUE(fs::exists(left));
            EXPECT_TRUE(fs::exists(mark));
        }
        EXPECT_FALSE(fs::exists(fs::symlink_status(record)));
        if (spoilt == std::string("cut"))
            EXPECT_EQ(ReadFile(record + ".damaged"), whole.substr(0, whole.size() / 2));
        else
            EXPECT_EQ(fs::read_symlink(record + ".damaged"), "/dev/zero");
    }
}

//==================================================================================================
// The permission repair owed by a killed run

namespace
{
/**
 * A run as root of "/silent Delta", killed as each of `kills` (made from a trace of the whole run)
 * says, and then once run again to its end, leaves the tree, modes and owners included, that a
 * run never killed leaves: the repair the killed run owed is done, and no repair script is left
 * over. The run again finds most files in place and changes nothing itself: Delta's bundle, which
 * holds no program, is not replaced whole. The repair leaves neither its list nor the record of
 * what the runs changed.
 */
void NetExpectKilledRunsMended(const std::function<std::vector<MNetKill>(const std::string& trace)>& kills)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "the repair of folder permissions belongs to a run that is root";
    if (!NetCanTrace())
        GTEST_SKIP() << "strace cannot trace here (not installed, or tracing is not permitted)";
    MServedCopy served;
    const std::string list = SettingsFolder() + "/permissions_repair.txt";
    const std::string journal = SettingsFolder() + "/permissions_changes.txt";
    const std::string vst = std::string(std::getenv("KESTOWE_ROOT")) + "/Library/Audio/Plug-Ins/VST";
    const auto pending = [] {
        MXmlItem settings;
        settings.LoadXML(Text(SettingsFolder() + "/SettingsPackage.xml"));
        return Std(settings.GetAttribute(MStringT<60>("PermissionsResetPending"), MStringT<60>()));
    };

    // The run never killed, traced to its end to find where the kills fall.
    NetFreshScratch();
    const std::string tracePath = std::string(std::getenv("TMPDIR")) + "/calls.txt";
    const MRun traced =
        NetRunTraced({"/silent", "Delta"}, served.Environment(), {"--seccomp-bpf", "-e", "trace=renameat,linkat,chmod,wait4,unlink,unlinkat"}, tracePath);
    ASSERT_EQ(traced.ExitCode, 0) << traced.Output << traced.Errors;
    const std::string trace = ReadFile(tracePath);
    NetFreshScratch();
    const MRun clean = RunApp({"/silent", "Delta"}, served.Environment());
    ASSERT_EQ(clean.ExitCode, 0) << clean.Output << clean.Errors;
    struct stat status{};
    ASSERT_EQ(::stat(vst.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0775u) << "the repair makes the plugin folders group-writable";
    EXPECT_EQ(pending(), "0");
    const std::string cleanTree = NetTreeWithModes();

    for (const MNetKill& kill : kills(trace))
    {
        SCOPED_TRACE("killed " + kill.Name);
        NetFreshScratch();
        const MRun killed = NetRunTraced({"/silent", "Delta"}, served.Environment(), kill.Tracing);
        ASSERT_EQ(killed.ExitCode, 128 + SIGKILL) << killed.Output << killed.Errors;
        const MRun rerun = RunApp({"/silent", "Delta"}, served.Environment());
        EXPECT_EQ(rerun.ExitCode, 0) << rerun.Output << rerun.Errors << ReadLog();
        EXPECT_EQ(NetTreeWithModes(), cleanTree);
        EXPECT_FALSE(fs::exists(list));
        EXPECT_FALSE(fs::exists(journal));
        EXPECT_EQ(pending(), "0");
    }
}
} // namespace

TEST(MStowbayNet, ASilentRunAsRootRepairsWhatItChangedWithoutStartingAProgram)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "the repair of folder permissions belongs to a run that is root";
    if (!NetCanTrace())
        GTEST_SKIP() << "strace cannot trace here (not installed, or tracing is not permitted)";
    MServedCopy served;
    NetFreshScratch();
    const std::string tracePath = std::string(std::getenv("TMPDIR")) + "/programs.txt";
    const MRun run = NetRunTraced({"/silent", "Delta"}, served.Environment(), {"-e", "trace=execve,execveat"}, tracePath);
    ASSERT_EQ(run.ExitCode, 0) << run.Output << run.Errors;
    const std::string trace = ReadFile(tracePath);
    size_t programs = 0;
    for (size_t at = 0; (at = trace.find(" execve", at)) != std::string::npos; ++at)
        ++programs;
    EXPECT_EQ(programs, 1u) << "only the program itself: " << trace;
    const std::string log = ReadLog();
    EXPECT_TRUE(NetTextContains(log, "Fixing folder permissions...")) << log;
    EXPECT_TRUE(NetTextContains(log, "Script results: 0")) << log;
    struct stat status{};
    ASSERT_EQ(::stat((std::string(std::getenv("KESTOWE_ROOT")) + "/Library/Audio/Plug-Ins/VST").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0775u);
}

namespace
{
/** The entries below the scratch root's plugin folders as relative paths (folders with a trailing '/'), a file with its bytes. */
std::string NetPluginFolders()
{
    const std::string plugins = std::string(std::getenv("KESTOWE_ROOT")) + "/Library/Audio/Plug-Ins";
    std::vector<std::string> lines;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(plugins, error); !error && it != fs::recursive_directory_iterator(); it.increment(error))
    {
        const std::string path = fs::relative(it->path(), plugins).string();
        lines.push_back(it->is_symlink() ? path + " link" : it->is_directory() ? path + "/" : path + " " + ReadFile(it->path().string()));
    }
    return NetSortedLines(std::move(lines));
}

/**
 * What Alpha's package of `version` leaves in the plugin folders: its three bundles, and from 1.3
 * on beside each the folder its archive unpacks into.
 */
std::string NetAlphaPluginFolders(const std::string& version)
{
    std::vector<std::string> lines;
    for (const auto& [format, bundle] : {std::pair{"VST", "Alpha.vst"}, std::pair{"VST3", "Alpha.vst3"}, std::pair{"Components", "Alpha.component"}})
    {
        const std::string folder = std::string(format) + "/";
        const std::string contents = folder + bundle + "/Contents/";
        lines.insert(lines.end(), {folder, folder + bundle + "/", contents, contents + "Info.plist Alpha " + version, contents + "MacOS/",
                                   contents + "MacOS/Alpha Alpha binary " + version, contents + "Resources/"});
        if (version == "1.3")
            lines.insert(lines.end(), {folder + "AlphaExtra/", folder + "AlphaExtra/Extra.txt Alpha extra " + version, folder + "AlphaExtra/Sounds/",
                                       folder + "AlphaExtra/Sounds/Room.txt a room of Alpha-mac"});
    }
    return NetSortedLines(std::move(lines));
}
} // namespace

// From its release 1.3 on, the demo's Alpha brings an archive that is unpacked into each plugin
// folder. Once the first run as root has repaired them (0775, the repair's group may write), the
// update to that release, an installation again, another after the administrator gave the group
// everything there himself, and the removal, each as root, unpack or remove there and end 0,
// and the plugin folders hold exactly the package's files after each.
TEST(MStowbayNet, APackageUnpackedIntoAPluginFolderInstallsUpdatesAndIsRemovedByRootAfterTheRepair)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "the repair of the plugin folders belongs to a run that is root";
    MServedCopy served;
    NetFreshScratch();
    const std::string plugins = std::string(std::getenv("KESTOWE_ROOT")) + "/Library/Audio/Plug-Ins";
    MRun run = RunApp({"/silent", "Alpha"}, served.Environment());
    ASSERT_EQ(run.ExitCode, 0) << run.Output << run.Errors;
    EXPECT_EQ(NetPluginFolders(), NetAlphaPluginFolders("1.1"));
    const group* repairGroup = ::getgrnam("sudo");
    ASSERT_NE(repairGroup, nullptr);
    for (const char* format : {"VST", "VST3", "Components"})
    {
        struct stat status{};
        ASSERT_EQ(::stat((plugins + "/" + format).c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0775u) << format;
        EXPECT_EQ(status.st_uid, 0u) << format;
        EXPECT_EQ(status.st_gid, repairGroup->gr_gid) << format;
    }

    served.Release(2);
    run = RunApp({"/silent", "Alpha"}, served.Environment());
    EXPECT_EQ(run.ExitCode, 0) << run.Output << run.Errors;
    EXPECT_EQ(NetPluginFolders(), NetAlphaPluginFolders("1.3")) << "updated";

    run = RunApp({"/silent", "Alpha"}, served.Environment());
    EXPECT_EQ(run.ExitCode, 0) << run.Output << run.Errors;
    EXPECT_EQ(NetPluginFolders(), NetAlphaPluginFolders("1.3")) << "installed again";

    MNetTest::Run("chown -R root:sudo " + MNetTest::Quote(plugins) + " && chmod -R g+w " + MNetTest::Quote(plugins));
    run = RunApp({"/silent", "Alpha"}, served.Environment());
    EXPECT_EQ(run.ExitCode, 0) << run.Output << run.Errors;
    EXPECT_EQ(NetPluginFolders(), NetAlphaPluginFolders("1.3")) << "installed again after the administrator's own repair";

    run = RunApp({"/silent", "/uninstall", "Alpha"}, served.Environment());
    EXPECT_EQ(run.ExitCode, 0) << run.Output << run.Errors;
    EXPECT_EQ(NetPluginFolders(), "") << "removed";
}

TEST(MStowbayNet, ARunKilledAsItRecordsOwesItsRepairToTheNextRunWhichLeavesTheTreeOfACleanRun)
{
    NetExpectKilledRunsMended([](const std::string& trace) {
        return std::vector<MNetKill>{
            NetKillAt("before anything changed (the cached database)", "renameat", NetCallNumber(trace, "renameat", "\"KWINSTALLERDATABASE.mbx\"")),
            NetKillAt("as the first record was written", "renameat", NetCallNumber(trace, "renameat", "\"Fonts.state\"")),
            NetKillAt("as the record of the changes was begun", "openat", 1, SettingsFolder() + "/permissions_changes.txt"),
            NetKillAt("as the owed repair was recorded", "renameat", NetCallNumberAfter(trace, "renameat", "\"Fonts.state\"", "\"SettingsPackage.xml\"")),
            NetKillAt("as the plugin's record was written", "renameat", NetCallNumber(trace, "renameat", "\"Delta.state\"")),
            NetKillAt("as the once-only record was written", "renameat", NetCallNumber(trace, "renameat", "\"InstallerComponents.xml\"")),
        };
    });
}

TEST(MStowbayNet, ARunKilledAsItWritesItsFilesOwesItsRepairToTheNextRunWhichLeavesTheTreeOfACleanRun)
{
    NetExpectKilledRunsMended([](const std::string& trace) {
        // Every file the installation writes (each takes a free name by a link), and every rename
        // up to its last file: the records and the unpacked folder's swap.
        std::vector<MNetKill> kills;
        const int files = NetCallNumber(trace, "linkat", "\"Components.txt\"");
        EXPECT_GT(files, 0) << trace;
        for (int file = 1; file <= files; ++file)
            kills.push_back(NetKillAt("at installed file " + std::to_string(file), "linkat", file));
        const size_t last = trace.find("\"Components.txt\"");
        int renames = 0;
        for (const MNetCall& call : NetCalls(trace, "renameat"))
            if (trace.find(call.Line) < last)
                renames = std::max(renames, call.Number);
        EXPECT_GT(renames, 0) << trace;
        for (int rename = 1; rename <= renames; ++rename)
            kills.push_back(NetKillAt("at rename " + std::to_string(rename), "renameat", rename));
        return kills;
    });
}

TEST(MStowbayNet, ARunKilledBeforeOrDuringItsRepairOwesItToTheNextRunWhichLeavesTheTreeOfACleanRun)
{
    NetExpectKilledRunsMended([](const std::string& trace) {
        // The repair changes modes through the entries' descriptors; the package settings are
        // saved last when its mark is cleared.
        const int firstChange = NetCallNumber(trace, "chmod", "\"/proc/self/fd/");
        int cleared = 0;
        for (int occurrence = 1; NetCallNumber(trace, "renameat", "\"SettingsPackage.xml\"", occurrence) != 0; ++occurrence)
            cleared = NetCallNumber(trace, "renameat", "\"SettingsPackage.xml\"", occurrence);
        EXPECT_GT(firstChange, 0) << trace;
        EXPECT_LT(trace.find("chmod(\"/proc/self/fd/"), trace.rfind("\"SettingsPackage.xml\"")) << "the mark is cleared after the repair";
        return std::vector<MNetKill>{
            // The plugins' settings are written at the start, when the run ends, and by the
            // process's end before the repair.
            NetKillAt("as the plugins were recorded installed", "renameat", NetCallNumber(trace, "renameat", "\"SettingsPlugins.xml\"", 2)),
            // The repair first rewrites its own log, in the folder opened for it.
            NetKillAt("as the repair began", "openat", 1, std::string(std::getenv("HOME")) + "/Library/Logs"),
            NetKillAt("while the repair ran", "chmod", firstChange),
            NetKillAt("after the repair, before its mark was cleared", "renameat", cleared),
            // The record goes through its folder's handle, by its name there.
            NetKillAt("after its mark was cleared, before its record went", "unlinkat",
                      NetCallNumber(trace, "unlinkat", "\"permissions_changes.txt\"")),
        };
    });
}

//==================================================================================================
// Runs killed inside a shared package

namespace
{
/** The folder of the shared package of the plugin binaries in the scratch root. */
std::string NetComponentsFolder()
{
    return std::string(std::getenv("KESTOWE_ROOT")) + "/Library/Application Support/Brenmoor/Components";
}

/** Every temporary the program makes, and the mark of an installation that has not ended, in the scratch HOME and root. */
std::string NetTemporaries()
{
    const std::regex temporary(R"(\..+\.[0-9]+\.[0-9]+\.tmp|.*\.unfinished)");
    std::string found;
    for (const char* variable : {"HOME", "KESTOWE_ROOT"})
        for (auto it = fs::recursive_directory_iterator(std::getenv(variable)); it != fs::recursive_directory_iterator(); ++it)
            if (std::regex_match(it->path().filename().string(), temporary))
                found += it->path().string() + "\n";
    return found;
}

/** A kill inside the shared package, and what it leaves (a pattern of NetFound). */
struct MNetKillInside
{
    MNetKill Kill;
    std::string Left;
};


/**
 * Glimmer's installation brings the shared package of the plugin binaries after its own: an
 * archive unpacked into a folder beside it, a plain file, and the record of the once-only
 * component. The kills at each of those steps, found in an installation traced to its end.
 */
std::vector<MNetKillInside> NetKillsInsideTheSharedPackage(const MServedCopy& served)
{
    NetFreshScratch();
    const std::string tracePath = std::string(std::getenv("TMPDIR")) + "/calls.txt";
    const MRun traced = NetRunTraced({"/silent", "Glimmer"}, served.Environment(), {"--seccomp-bpf", "-e", "trace=renameat,mkdirat,linkat"}, tracePath);
    EXPECT_EQ(traced.ExitCode, 0) << traced.Output << traced.Errors;
    const std::string trace = ReadFile(tracePath);
    const std::string components = NetComponentsFolder();
    return {
        {NetKillAt("as the archive was written", "linkat", NetCallNumber(trace, "linkat", "\"^Runtime\"")), ""},
        {NetKillAt("as the unpacking made a folder", "mkdirat", NetCallNumber(trace, "mkdirat", "\"Licenses\"")),
         components + "/.Runtime.*.tmp/Runtime.txt"},
        {NetKillAt("as the unpacking wrote its first file", "linkat", NetCallNumber(trace, "linkat", "\"Runtime.txt\"")),
         components + "/.Runtime.*.tmp"},
        {NetKillAt("as the unpacking wrote a file in a folder", "linkat", NetCallNumber(trace, "linkat", "\"License.txt\"")),
         components + "/.Runtime.*.tmp/Licenses"},
        {NetKillAt("as the unpacked folder took its place", "renameat", NetCallNumber(trace, "renameat", "\"Runtime\")")),
         components + "/.Runtime.*.tmp"},
        {NetKillAt("as the plain file was written", "linkat", NetCallNumber(trace, "linkat", "\"Components.txt\"")), ""},
        {NetKillAt("as the components file was saved", "renameat", NetCallNumber(trace, "renameat", "\"InstallerComponents.xml\"")),
         std::string(std::getenv("HOME")) + "/Library/Application Support/Brenmoor/.InstallerComponents.xml.*.tmp"},
    };
}
} // namespace

TEST(MStowbayNet, ARunKilledInsideTheSharedPackageLeavesNoTemporaryOnceAnyNextRunHasEnded)
{
    if (!NetCanTrace())
        GTEST_SKIP() << "strace cannot trace here (not installed, or tracing is not permitted)";
    MServedCopy served;
    const std::vector<MNetKillInside> kills = NetKillsInsideTheSharedPackage(served);
    // The next run is a removal of the plugin, of everything, or an installation of another one.
    const std::vector<std::vector<std::string>> nextRuns = {{"/silent", "/uninstall", "Glimmer"}, {"/silent", "/uninstall"}, {"/silent", "Delta"}};
    for (size_t i = 0; i < kills.size(); ++i)
    {
        const MNetKillInside& kill = kills[i];
        const std::vector<std::string>& next = nextRuns[i % nextRuns.size()];
        SCOPED_TRACE("killed " + kill.Kill.Name + ", then " + next.back());
        NetFreshScratch();
        const MRun killed = NetRunTraced({"/silent", "Glimmer"}, served.Environment(), kill.Kill.Tracing);
        ASSERT_EQ(killed.ExitCode, 128 + SIGKILL) << killed.Output << killed.Errors;
        if (!kill.Left.empty())
        {
            ASSERT_NE(NetFound(kill.Left), "") << NetTemporaries();
        }
        ASSERT_TRUE(fs::exists(SettingsFolder() + "/Uninstall/BINEffectsMac_bin.unfinished"));

        const MRun run = RunApp(next, served.Environment());
        // What the run says is what the disk holds: it succeeded, and nothing is left.
        EXPECT_EQ(run.ExitCode, 0) << run.Output << run.Errors << ReadLog();
        EXPECT_EQ(run.Errors, "");
        EXPECT_TRUE(NetTextContains(run.Output, "All finished.")) << run.Output;
        EXPECT_EQ(NetTemporaries(), "");
        if (next[1] == "/uninstall")
            EXPECT_FALSE(fs::exists(NetGlimmerFolder())) << NetGlimmerFiles() << " files of the plugin left";
        else
            EXPECT_EQ(ReadFile(std::string(std::getenv("KESTOWE_ROOT")) + "/Library/Audio/Plug-Ins/VST/Delta.vst/Contents/Info.plist"), "Delta 1.0");
    }
}

TEST(MStowbayNet, WhatTheNextRunCannotRemoveOfAKilledRunIsSaidFailsThatRunAndGoesWithALaterOne)
{
    if (!NetCanTrace())
        GTEST_SKIP() << "strace cannot trace here (not installed, or tracing is not permitted)";
    MServedCopy served;
    const std::vector<MNetKillInside> kills = NetKillsInsideTheSharedPackage(served);
    const MNetKillInside& kill = kills[5];
    ASSERT_EQ(kill.Kill.Name, "as the plain file was written");
    NetFreshScratch();
    const MRun killed = NetRunTraced({"/silent", "Glimmer"}, served.Environment(), kill.Kill.Tracing);
    ASSERT_EQ(killed.ExitCode, 128 + SIGKILL) << killed.Output << killed.Errors;
    // What a killed write of the plain file leaves where files get their names by a rename (a
    // file system that makes no file without a name).
    const std::string left = NetComponentsFolder() + "/" + TemporaryNameOf("Components.txt", GoneProcessId());
    WriteFile(left, "half");
    // A file nobody may delete, root included, while it is immutable.
    if (MNetTest::Capture("chattr +i " + MNetTest::Quote(left) + " 2>/dev/null && echo immutable") != "immutable\n")
        GTEST_SKIP() << "no immutable files here (needs root and a file system that has them)";
    struct MMutable
    {
        std::string Path;
        ~MMutable() { MNetTest::Capture("chattr -i " + MNetTest::Quote(Path) + " 2>/dev/null"); }
    } mutableAgain{left};

    MRun run = RunApp({"/silent", "/uninstall", "Glimmer"}, served.Environment());
    EXPECT_EQ(run.ExitCode, 1) << run.Output << run.Errors << ReadLog();
    EXPECT_TRUE(run.Errors.starts_with("Error: What an unfinished installation of BINEffectsMac_bin left cannot be deleted: Cannot delete " +
                                       left + ". (Operation not permitted)\n"))
        << run.Errors;
    EXPECT_FALSE(fs::exists(NetGlimmerFolder())) << "the removal itself went on";
    EXPECT_TRUE(fs::exists(SettingsFolder() + "/Uninstall/BINEffectsMac_bin.unfinished")) << "kept for the next run";

    MNetTest::Capture("chattr -i " + MNetTest::Quote(left));
    run = RunApp({"/silent", "/uninstall", "Glimmer"}, served.Environment());
    EXPECT_EQ(run.ExitCode, 0) << run.Output << run.Errors << ReadLog();
    EXPECT_EQ(run.Errors, "");
    EXPECT_EQ(NetTemporaries(), "");
}

TEST(MStowbayNet, TheWayOutThatARunNamesAfterALostRecordWorksInOneRunAndEveryKindOfRunWorksAfterIt)
{
    if (!NetCanTrace())
        GTEST_SKIP() << "strace cannot trace here (not installed, or tracing is not permitted)";
    MServedCopy served;
    const std::string record = SettingsFolder() + "/Uninstall/Glimmer.state";
    const std::string mark = SettingsFolder() + "/Uninstall/Glimmer.unfinished";
    const int readme = NetReadmeLink(served);
    ASSERT_GT(readme, 0);
    // Killed as the readme was to take its name, its record then cut.
    NetFreshScratch();
    const std::string left = NetKillGlimmerAtTheReadme(served, readme);
    const std::string whole = ReadFile(record);
    WriteFile(record, whole.substr(0, whole.size() / 2));

    // A run that cannot go on names the way out; taken, it ends the trouble in that one run.
    MRun run = RunApp({"/silent", "/uninstall", "Glimmer"}, served.Environment());
    EXPECT_EQ(run.ExitCode, 1) << run.Output << run.Errors << ReadLog();
    EXPECT_TRUE(NetLineContains(run.Errors, "Error: What an unfinished installation of Glimmer left cannot be looked for: ", NetWayOut)) << run.Errors;
    EXPECT_TRUE(NetLineContains(run.Errors, "Uninstallation of package Glimmer failed.", NetWayOut)) << run.Errors;
    run = RunApp({"/silent", "Glimmer"}, served.Environment());
    EXPECT_EQ(run.ExitCode, 0) << run.Output << run.Errors << ReadLog();
    EXPECT_TRUE(NetLineContains(run.Errors, "Error: What an unfinished installation of Glimmer left cannot be looked for: ", NetWayOut)) << run.Errors;
    EXPECT_TRUE(NetTextContains(run.Output, "The unfinished installation of Glimmer is complete now: nothing it left is there any more.\n"))
        << run.Output;
    EXPECT_FALSE(fs::exists(fs::symlink_status(left)));
    EXPECT_FALSE(fs::exists(fs::symlink_status(mark)));
    EXPECT_EQ(NetTemporaries(), "");
    EXPECT_EQ(NetRecordedInstalled("Glimmer"), "1");

    // Then every kind of run works, without a word on standard error and with nothing left: an
    // installation of another plugin, a removal without a server, the plugin again, its removal,
    // and the removal of everything.
    const std::vector<std::pair<std::vector<std::string>, bool>> runs = {
        {{"/silent", "Delta"}, true},           {{"/silent", "/uninstall", "Glimmer"}, false}, {{"/silent", "Glimmer"}, true},
        {{"/silent", "/uninstall", "Glimmer"}, true}, {{"/silent", "/uninstall"}, true},
    };
    for (const auto& [arguments, online] : runs)
    {
        std::string name;
        for (const std::string& argument : arguments)
            name += argument + " ";
        SCOPED_TRACE(name + (online ? "" : "without a server"));
        std::vector<std::pair<std::string, std::string>> environment = served.Environment();
        if (!online)
            environment.emplace_back("KESTOWE_SERVER", "https://127.0.0.1:1");
        run = RunApp(arguments, environment);
        EXPECT_EQ(run.ExitCode, 0) << run.Output << run.Errors << ReadLog();
        EXPECT_EQ(run.Errors, online ? "" : run.Errors);
        EXPECT_FALSE(NetTextContains(run.Errors, "Glimmer")) << run.Errors;
        EXPECT_EQ(NetTemporaries(), "");
    }
    EXPECT_FALSE(fs::exists(NetGlimmerFolder())) << NetGlimmerFiles() << " files left";
    EXPECT_FALSE(fs::exists(std::string(std::getenv("KESTOWE_ROOT")) + "/Library/Audio/Plug-Ins/VST/Delta.vst"));
}

TEST(MStowbayNet, WhatARunCannotRemoveBesideTheFilesOfAnEndedInstallationIsNamedInEveryRunAndFailsNothing)
{
    MServedCopy served;
    NetFreshScratch();
    ASSERT_EQ(RunApp({"/silent", "Glimmer"}, served.Environment()).ExitCode, 0);
    // A temporary of a writer that is gone beside the readme, which nobody may delete (a run of
    // another account made it and marked it so): no installation of this account is unfinished.
    const std::string left = NetGlimmerFolder() + "/" + TemporaryNameOf("Readme.txt", GoneProcessId());
    WriteFile(left, "left");
    if (MNetTest::Capture("chattr +i " + MNetTest::Quote(left) + " 2>/dev/null && echo immutable") != "immutable\n")
        GTEST_SKIP() << "no immutable files here (needs root and a file system that has them)";
    struct MMutable
    {
        std::string Path;
        ~MMutable() { MNetTest::Capture("chattr -i " + MNetTest::Quote(Path) + " 2>/dev/null"); }
    } mutableAgain{left};
    const std::string said = "Warning: What a killed run left cannot be deleted: Cannot delete " + left + ". (Operation not permitted)\n";
    // Each run that writes the readme again meets it: it is named once, and the run did what it
    // was asked.
    for (int run = 1; run <= 2; ++run)
    {
        SCOPED_TRACE("run " + std::to_string(run));
        fs::remove(NetGlimmerFolder() + "/Readme.txt");
        const MRun installation = RunApp({"/silent", "Glimmer"}, served.Environment());
        EXPECT_EQ(installation.ExitCode, 0) << installation.Output << installation.Errors << ReadLog();
        EXPECT_EQ(installation.Errors, said);
        EXPECT_EQ(NetTextCount(ReadLog(), said.substr(0, said.size() - 1)), 1u) << ReadLog();
        EXPECT_TRUE(fs::exists(NetGlimmerFolder() + "/Readme.txt"));
        EXPECT_EQ(ReadFile(left), "left");
    }
}

//==================================================================================================
// A run as root in another account's home

namespace
{
/** The account the homes of these tests belong to (nobody), and one that no password entry names. */
constexpr uid_t NetHomeOwner = 65534;
constexpr uid_t NetOtherAccount = 23456;
/** What the files of root and of the other account hold: found where the home's owner may read it, it leaked. */
const std::string NetSecret = "only-root-may-read-this-7c1f";

/** The names below the home that a run installing Alpha uses, each folder before what it holds. */
const std::vector<std::string> NetHomeNames = {
    "Documents",
    "Documents/Brenmoor",
    "Documents/Brenmoor/Factory",
    "Documents/Brenmoor/Factory/Bright.mpreset",
    "Library",
    "Library/Application Support",
    "Library/Application Support/Brenmoor",
    "Library/Application Support/Brenmoor/GPU.xml",
    "Library/Application Support/Brenmoor/InstallerComponents.xml",
    "Library/Application Support/Brenmoor/TobriskConfig.xml",
    "Library/Application Support/Brenmoor/Downloader",
    "Library/Application Support/Brenmoor/Downloader/SettingsPackage.xml",
    "Library/Application Support/Brenmoor/Downloader/SettingsPlugins.xml",
    "Library/Application Support/Brenmoor/Downloader/KWINSTALLERDATABASE.mbx",
    "Library/Application Support/Brenmoor/Downloader/KWInstallerDefinition.mbx",
    "Library/Application Support/Brenmoor/Downloader/log.txt",
    "Library/Application Support/Brenmoor/Downloader/ico.tga",
    "Library/Application Support/Brenmoor/Downloader/KWPKG",
    "Library/Application Support/Brenmoor/Downloader/KWPKG/Alpha-mac",
    "Library/Application Support/Brenmoor/Downloader/KWPKG/Alpha-mac/Alpha-mac_1.1.pkgm",
    "Library/Application Support/Brenmoor/Downloader/KWPKG/Alpha-mac/Alpha-mac_1.1.pkgm.md5",
    "Library/Application Support/Brenmoor/Downloader/Uninstall",
    "Library/Application Support/Brenmoor/Downloader/Uninstall/Alpha-mac.state",
    "Library/Logs",
    "Library/Logs/stowbay_sh_log.txt",
};

/** Every entry below `folder` (links not followed) as "path kind mode owner:group digest" lines. */
std::string NetDescribeTree(const std::string& folder)
{
    std::vector<std::string> lines;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error); it != fs::recursive_directory_iterator(); it.increment(error))
    {
        struct stat status{};
        ::lstat(it->path().c_str(), &status);
        char line[64];
        std::snprintf(line, sizeof line, " %o %u:%u", static_cast<unsigned>(status.st_mode), static_cast<unsigned>(status.st_uid),
                      static_cast<unsigned>(status.st_gid));
        std::string text = fs::relative(it->path(), folder).string() + line;
        if (S_ISREG(status.st_mode))
            text += " " + std::to_string(std::hash<std::string>()(ReadFile(it->path().string())));
        if (S_ISLNK(status.st_mode))
            text += " -> " + fs::read_symlink(it->path()).string();
        lines.push_back(text);
    }
    return NetSortedLines(std::move(lines));
}

/**
 * The entries below `folder` (links not followed) whose owner is not `owner`, but for the entry of
 * inode `except` wherever it went (it may have been kept aside) and what it holds.
 */
std::vector<std::string> NetEntriesNotOf(const std::string& folder, uid_t owner, ino_t except = 0)
{
    std::vector<std::string> found;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error); it != fs::recursive_directory_iterator(); it.increment(error))
    {
        struct stat status{};
        if (::lstat(it->path().c_str(), &status) != 0)
            continue;
        if (except != 0 && status.st_ino == except)
            it.disable_recursion_pending();
        else if (status.st_uid != owner)
            found.push_back(it->path().string() + " is " + std::to_string(status.st_uid) + "'s");
    }
    return found;
}

/** The regular files below `folder` (links not followed) that hold `text`. */
std::vector<std::string> NetFilesHolding(const std::string& folder, const std::string& text)
{
    std::vector<std::string> found;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error); it != fs::recursive_directory_iterator(); it.increment(error))
        if (it->is_regular_file(error) && !it->is_symlink(error) && NetTextContains(ReadFile(it->path().string()), text))
            found.push_back(it->path().string());
    return found;
}

/** What the home's owner finds at a name of his home before a run as root: his own link or pipe, or an entry of root's. */
struct MNetForeignEntry
{
    const char* Name;
    /** Whether it stands at the names of folders (else of files). */
    bool AtFolders;
    /** Makes it at the native `path` with what it leads to below `outside`; true when the entry is root's, not the home owner's. */
    std::function<bool(const std::string& path, const std::string& outside)> Make;
};

std::vector<MNetForeignEntry> NetForeignEntries()
{
    const auto link = [](const char* target) {
        return [target](const std::string& path, const std::string& outside) {
            fs::create_symlink(outside + "/" + target, path);
            ::lchown(path.c_str(), NetHomeOwner, NetHomeOwner);
            return false;
        };
    };
    const auto pipe = [](const std::string& path, const std::string&) {
        ::mkfifo(path.c_str(), 0644);
        ::lchown(path.c_str(), NetHomeOwner, NetHomeOwner);
        return false;
    };
    const auto rootsFolder = [](const std::string& path, const std::string&) {
        fs::create_directory(path);
        ::chmod(path.c_str(), 0755);
        return true;
    };
    const auto rootsFile = [](const std::string& path, const std::string&) {
        WriteFile(path, "root's own");
        ::chmod(path.c_str(), 0644);
        return true;
    };
    std::vector<MNetForeignEntry> entries;
    for (const bool folders : {true, false})
    {
        entries.push_back({folders ? "a link of his to a folder only root may enter" : "a link of his to a file only root may read", folders,
                           link(folders ? "secret-folder" : "secret-file")});
        entries.push_back({"a link of his to a folder of root's that others may not change", folders, link("roots-folder")});
        entries.push_back({folders ? "a link of his to another account's folder" : "a link of his to another account's file", folders,
                           link(folders ? "others-folder" : "others-file")});
        entries.push_back({"a pipe of his", folders, pipe});
        entries.push_back({folders ? "a folder of root's" : "a file of root's", folders, folders ? rootsFolder : rootsFile});
    }
    return entries;
}

/** The targets of the entries' links: root's and another account's, none of which the home's owner may change or (but the folder of root's) read. */
void NetMakeForeignTargets(const std::string& outside)
{
    fs::create_directories(outside + "/secret-folder");
    fs::create_directories(outside + "/roots-folder");
    fs::create_directories(outside + "/others-folder");
    WriteFile(outside + "/secret-file", NetSecret);
    WriteFile(outside + "/secret-folder/secret-file", NetSecret);
    WriteFile(outside + "/roots-folder/kept.txt", "root's own");
    WriteFile(outside + "/others-file", NetSecret);
    WriteFile(outside + "/others-folder/secret-file", NetSecret);
    ::chmod(outside.c_str(), 0755);
    ::chmod((outside + "/secret-file").c_str(), 0600);
    ::chmod((outside + "/secret-folder").c_str(), 0700);
    ::chmod((outside + "/secret-folder/secret-file").c_str(), 0600);
    ::chmod((outside + "/roots-folder").c_str(), 0755);
    ::chmod((outside + "/roots-folder/kept.txt").c_str(), 0644);
    for (const char* path : {"/others-file", "/others-folder", "/others-folder/secret-file"})
        ::lchown((outside + path).c_str(), NetOtherAccount, NetOtherAccount);
    ::chmod((outside + "/others-file").c_str(), 0600);
    ::chmod((outside + "/others-folder").c_str(), 0700);
    ::chmod((outside + "/others-folder/secret-file").c_str(), 0600);
}

void PrintTo(const MNetForeignEntry& entry, std::ostream* stream)
{
    *stream << entry.Name << (entry.AtFolders ? " at a folder's name" : " at a file's name");
}

/**
 * Makes below `base` the home of NetHomeOwner with his temporary and runtime folders ("home",
 * "tmp", "run") and root's install root, temporary and runtime folders ("root", "root-tmp",
 * "root-run"); gives the environment of a run as root there against `served`.
 */
std::vector<std::pair<std::string, std::string>> NetForeignHomeEnvironment(const MServedCopy& served, const std::string& base)
{
    for (const char* own : {"/home", "/tmp", "/run"})
    {
        fs::create_directories(base + own);
        ::chown((base + own).c_str(), NetHomeOwner, NetHomeOwner);
    }
    ::chmod((base + "/run").c_str(), 0700);
    for (const char* roots : {"/root", "/root-tmp", "/root-run"})
        fs::create_directories(base + roots);
    ::chmod((base + "/root-tmp").c_str(), 0700);
    ::chmod((base + "/root-run").c_str(), 0700);
    std::vector<std::pair<std::string, std::string>> environment = served.Environment();
    environment.insert(environment.end(),
                       {{"HOME", base + "/home"}, {"KESTOWE_ROOT", base + "/root"}, {"TMPDIR", base + "/root-tmp"}, {"XDG_RUNTIME_DIR", base + "/root-run"}});
    return environment;
}

/**
 * A fresh folder `name` below TMPDIR that every account reaches, holding the temporary and
 * runtime folders of the home's owner ("tmp", "run") and of root ("root-tmp", "root-run"), each
 * private to its account but "tmp".
 */
std::string NetAccountsBase(const std::string& name)
{
    const std::string base = std::string(std::getenv("TMPDIR")) + "/" + name;
    fs::create_directories(base);
    MOtherAccount::LetOthersReach(base);
    for (const char* folder : {"/tmp", "/run", "/root-tmp", "/root-run"})
    {
        fs::create_directories(base + folder);
        if (std::string(folder).starts_with("/root"))
            ::chmod((base + folder).c_str(), 0700);
        else
            ::chown((base + folder).c_str(), NetHomeOwner, NetHomeOwner);
    }
    ::chmod((base + "/run").c_str(), 0700);
    return base;
}

/**
 * A fresh NetAccountsBase(name) whose install root "root" holds the home "root/home/u" of
 * NetHomeOwner, as on a real machine, with the variables of a run as root for that home (as
 * sudo -E leaves them) added to `environment`. Returns the base.
 */
std::string NetHomeInsideTheInstallRoot(const std::string& name, std::vector<std::pair<std::string, std::string>>& environment)
{
    const std::string base = NetAccountsBase(name);
    const std::string root = base + "/root";
    const std::string home = root + "/home/u";
    fs::create_directories(home);
    ::chmod(root.c_str(), 0755);
    ::chmod((root + "/home").c_str(), 0755);
    ::chown(home.c_str(), NetHomeOwner, NetHomeOwner);
    environment.insert(environment.end(), {{"HOME", home}, {"KESTOWE_ROOT", root}, {"TMPDIR", base + "/root-tmp"}, {"XDG_RUNTIME_DIR", base + "/root-run"}});
    return base;
}

class NetForeignHomeTest : public ::testing::TestWithParam<MNetForeignEntry>
{
};

std::string NetForeignEntryName(const ::testing::TestParamInfo<MNetForeignEntry>& info)
{
    std::string name;
    for (const char* c = info.param.Name; *c; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c)))
            name += name.empty() || c[-1] != ' ' ? *c : static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
    return name + (info.param.AtFolders ? "AtAFoldersName" : "AtAFilesName");
}
} // namespace

// A run as root with the HOME of another account (as "sudo --preserve-env" gives it) meets, at
// every name of that home it uses, in turn one of the entries its owner could have put there. It
// works there with its owner's rights: what root and the other account keep stays as it was and
// is read nowhere the home's owner could read, every entry the run leaves in the home is his, and
// once the entry is gone his own next run works.
TEST_P(NetForeignHomeTest, ARunAsRootInAnotherAccountsHomeActsWithHisRightsAtEveryName)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "runs the installer as root in another account's home";
    const MNetForeignEntry& entry = GetParam();
    MServedCopy served;
    for (const std::string& name : NetHomeNames)
    {
        const bool folder = std::find_if(NetHomeNames.begin(), NetHomeNames.end(), [&name](const std::string& other) {
                                return other.starts_with(name + "/");
                            }) != NetHomeNames.end();
        if (folder != entry.AtFolders)
            continue;
        SCOPED_TRACE(std::string(entry.Name) + " at " + name);
        const std::string base = std::string(std::getenv("TMPDIR")) + "/foreign-home";
        fs::create_directories(base);
        MOtherAccount::LetOthersReach(base);
        const std::string home = base + "/home";
        const std::string outside = base + "/outside";
        fs::create_directories(outside);
        NetMakeForeignTargets(outside);
        const std::vector<std::pair<std::string, std::string>> environment = NetForeignHomeEnvironment(served, base);
        // The folders on the way are his, as his own runs made them.
        const fs::path at = fs::path(home) / name;
        for (fs::path on = at.parent_path(); on != fs::path(home); on = on.parent_path())
            fs::create_directories(on);
        for (fs::path on = at.parent_path(); on != fs::path(home); on = on.parent_path())
            ::lchown(on.c_str(), NetHomeOwner, NetHomeOwner);
        const bool roots = entry.Make(at.string(), outside);
        struct stat planted{};
        ::lstat(at.c_str(), &planted);
        const std::string before = NetDescribeTree(outside);

        const MRun run = RunApp({"/silent", "Alpha"}, environment);
        EXPECT_TRUE(run.ExitCode == 0 || run.ExitCode == 1 || run.ExitCode == 5) << run.ExitCode << run.Output << run.Errors;
        if (run.ExitCode != 0)
        {
            EXPECT_FALSE(run.Errors.empty()) << "what was refused is named";
        }
        EXPECT_EQ(NetDescribeTree(outside), before) << "root's and the other account's entries stay as they were";
        EXPECT_EQ(NetFilesHolding(home, NetSecret), std::vector<std::string>()) << "nothing the home's owner may not read reached his home";
        EXPECT_FALSE(NetTextContains(run.Output + run.Errors, NetSecret)) << run.Output << run.Errors;
        EXPECT_EQ(NetEntriesNotOf(home, NetHomeOwner, roots ? planted.st_ino : 0), std::vector<std::string>());

        // Once the entry is gone (kept aside or not), his own run works in what the run as root left.
        for (const auto& left : fs::recursive_directory_iterator(home))
            if (struct stat status{}; ::lstat(left.path().c_str(), &status) == 0 && status.st_ino == planted.st_ino)
            {
                fs::remove_all(left.path());
                break;
            }
        const MRun own = RunAppAs(NetHomeOwner, {"/silent", "/uninstall", "Glimmer"},
                                  {{"KESTOWE_SERVER", "https://127.0.0.1:1"}, {"HOME", home}, {"KESTOWE_ROOT", base + "/root"}, {"TMPDIR", base + "/tmp"},
                                   {"XDG_RUNTIME_DIR", base + "/run"}});
        EXPECT_EQ(own.ExitCode, 0) << own.Output << own.Errors;
        EXPECT_EQ(NetEntriesNotOf(home, NetHomeOwner), std::vector<std::string>());
        std::error_code ignored;
        fs::remove_all(base, ignored);
    }
}

INSTANTIATE_TEST_SUITE_P(MStowbayNet, NetForeignHomeTest, ::testing::ValuesIn(NetForeignEntries()), NetForeignEntryName);

// The record of a removal as root lies in the home of the account the run acts for: he may change
// it. Another vendor's bundle he makes it name in the machine's plugin folder, root's with a
// private folder and file, stays as it was and is named once; with the package in the cache
// (checked against the server's list) the package's own bundles go and the run ends 0; without
// it, or with a package of his own making in its place that the list beside it vouches for,
// nothing of root's goes on his word alone and the run ends 1.
TEST(MStowbayNet, ARecordInAUsersHomeNarrowsWhatARemovalAsRootDeletesAndNeverWidensIt)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "runs the installer as root in another account's home";
    MServedCopy served;
    const std::string base = std::string(std::getenv("TMPDIR")) + "/record-home";
    fs::create_directories(base);
    MOtherAccount::LetOthersReach(base);
    const std::string home = base + "/home";
    const std::vector<std::pair<std::string, std::string>> environment = NetForeignHomeEnvironment(served, base);
    const std::string plugins = base + "/root/Library/Audio/Plug-Ins";
    const std::string downloader = home + "/Library/Application Support/Brenmoor/Downloader";
    const std::string state = downloader + "/Uninstall/Alpha-mac.state";
    const std::string other = R"(<dir name="Other.vst" op="create"><dir name="Contents" op="create"><file name="Info.plist" op="create"/></dir></dir>)";
    enum class MCache
    {
        AsDelivered,
        Gone,
        /** Replaced by one he made, which places the other bundle too, with a list beside it to match. */
        ChangedWithItsList,
    };
    for (const MCache cache : {MCache::AsDelivered, MCache::Gone, MCache::ChangedWithItsList})
    {
        const bool cached = cache == MCache::AsDelivered;
        SCOPED_TRACE(cached ? "the package in the cache" : cache == MCache::Gone ? "the package gone from the cache" : "the package in the cache his");
        const MRun installed = RunApp({"/silent", "Alpha"}, environment);
        ASSERT_EQ(installed.ExitCode, 0) << installed.Output << installed.Errors;
        ASSERT_TRUE(fs::exists(plugins + "/VST/Alpha.vst/Contents/Info.plist"));
        fs::create_directories(plugins + "/VST/Other.vst/Contents");
        WriteFile(plugins + "/VST/Other.vst/Contents/Info.plist", NetSecret);
        ::chmod((plugins + "/VST/Other.vst/Contents/Info.plist").c_str(), 0600);
        ::chmod((plugins + "/VST/Other.vst/Contents").c_str(), 0700);
        const std::string before = NetDescribeTree(plugins + "/VST/Other.vst");
        std::string record = ReadFile(state);
        const size_t at = record.find("<dir name=\"Alpha.vst\"");
        ASSERT_NE(at, std::string::npos) << record;
        WriteFile(state, record.insert(at, other));
        const std::string package = downloader + "/KWPKG/Alpha-mac/Alpha-mac_1.1.pkgm";
        if (cache == MCache::Gone)
            fs::remove(package);
        if (cache == MCache::ChangedWithItsList)
        {
            CompilePackage(package, record, "made by him", base + "/tmp");
            // The list's own form (its first and third lines) with his file's size and digests.
            MNetTest::Capture("python3 -c \"import hashlib,sys;d=open(sys.argv[1],'rb').read();l=open(sys.argv[2]).read().split('\\n');"
                              "open(sys.argv[2],'w').write('\\n'.join([l[0],str(len(d)),l[2]]+[hashlib.md5(d[i:i+1048576]).hexdigest().upper() "
                              "for i in range(0,len(d),1048576)])+'\\n')\" " +
                              MNetTest::Quote(package) + " " + MNetTest::Quote(package + ".md5"));
        }

        const MRun removal = RunApp({"/silent", "/uninstall", "Alpha"}, environment);
        EXPECT_EQ(NetDescribeTree(plugins + "/VST/Other.vst"), before) << removal.Errors;
        EXPECT_EQ(ReadFile(plugins + "/VST/Other.vst/Contents/Info.plist"), NetSecret);
        const std::string named = cached ? "the package's record names it but the package's own installation data do not: "
                                         : "the package's own installation data are not at hand to show that it is the package's: ";
        EXPECT_EQ(NetTextCount(removal.Errors, named + plugins + "/VST/Other.vst\n"), 1u) << removal.Errors;
        if (cached)
        {
            EXPECT_EQ(removal.ExitCode, 0) << removal.Output << removal.Errors;
            for (const char* bundle : {"/VST/Alpha.vst", "/VST3/Alpha.vst3", "/Components/Alpha.component"})
                EXPECT_FALSE(fs::exists(plugins + bundle)) << bundle;
        }
        else
        {
            EXPECT_EQ(removal.ExitCode, 1) << removal.Output << removal.Errors;
            EXPECT_TRUE(fs::exists(plugins + "/VST/Alpha.vst/Contents/Info.plist")) << "nothing of root's goes on his word alone";
            EXPECT_EQ(NetTextCount(removal.Errors, named + plugins + "/VST/Alpha.vst\n"), 1u) << removal.Errors;
        }
        fs::remove_all(plugins + "/VST/Other.vst");
    }
    std::error_code ignored;
    fs::remove_all(base, ignored);
}

namespace
{
/** Glimmer's record `record` with its Samples.bin entry misnamed Samples.bim: well-formed XML that names a file the package does not have. */
std::string NetWithSamplesMisnamed(std::string record)
{
    const size_t at = record.find("name=\"Samples.bin\"");
    EXPECT_NE(at, std::string::npos) << record;
    if (at != std::string::npos)
        record[at + std::string("name=\"Samples.bi").size()] = 'm';
    return record;
}

// A removal as root of a package of plain files whose record lies in another account's home,
// without the package's own install data at hand (offline, the package in the cache or not) or
// with a record that names an entry they do not place: what only the record names stays, each
// entry is named once on standard error, and the run ends 1; the package's files those data do
// place go. The record as it was then removes everything.
TEST(MStowbayNet, ARootRemovalOfPlainFilesForAnotherAccountsHomeEndsOneAndNamesEachEntry)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "runs the installer as root in another account's home";
    MServedCopy served;
    const std::string base = NetAccountsBase("plain-record-home");
    const std::string home = base + "/home";
    const std::vector<std::pair<std::string, std::string>> online = NetForeignHomeEnvironment(served, base);
    std::vector<std::pair<std::string, std::string>> offline = online;
    for (auto& [name, value] : offline)
        if (name == "KESTOWE_SERVER")
            value = "https://127.0.0.1:1";
    const std::string downloader = home + "/Library/Application Support/Brenmoor/Downloader";
    const std::string state = downloader + "/Uninstall/Glimmer.state";
    const std::string glimmer = base + "/root/Library/Application Support/Brenmoor/Glimmer";
    const std::string samples = glimmer + "/Samples.bin";
    const std::string readme = glimmer + "/Readme.txt";
    const std::string unchecked = "Error: Not removed, since only the package's record names it and the package's own installation data are not at hand "
                                  "to show that it is the package's: ";
    struct Case
    {
        const char* Name;
        bool Online;
        bool Cached;
        bool Misnamed;
    };
    for (const Case& test : {Case{"offline, the package in the cache", false, true, false}, Case{"offline, the package gone from the cache", false, false, false},
                             Case{"offline, a misnamed entry", false, true, true}, Case{"online, a misnamed entry", true, true, true}})
    {
        SCOPED_TRACE(test.Name);
        const MRun installed = RunApp({"/silent", "Glimmer"}, online);
        ASSERT_EQ(installed.ExitCode, 0) << installed.Output << installed.Errors;
        ASSERT_TRUE(fs::exists(samples) && fs::exists(readme));
        const std::string record = ReadFile(state);
        if (test.Misnamed)
            WriteFile(state, NetWithSamplesMisnamed(record));
        if (!test.Cached)
            fs::remove(downloader + "/KWPKG/Glimmer/Glimmer_2.0.pkgm");

        const MRun removal = RunApp({"/silent", "/uninstall", "Glimmer"}, test.Online ? online : offline);
        EXPECT_EQ(removal.ExitCode, 1) << removal.Output << removal.Errors;
        EXPECT_TRUE(fs::exists(samples)) << removal.Errors;
        if (test.Online)
        {
            EXPECT_FALSE(fs::exists(readme)) << "the package's own data place it";
            EXPECT_EQ(NetTextCount(removal.Errors, "names it but the package's own installation data do not: " + glimmer + "/Samples.bim\n"), 0u)
                << "what is not there is not said to be left in place: " << removal.Errors;
            EXPECT_EQ(NetTextCount(removal.Errors, "Error: " + samples + " of the package stays"), 1u) << removal.Errors;
        }
        else
        {
            EXPECT_TRUE(fs::exists(readme));
            EXPECT_EQ(NetTextCount(removal.Errors, unchecked + readme + "\n"), 1u) << removal.Errors;
            EXPECT_EQ(NetTextCount(removal.Errors, unchecked + (test.Misnamed ? glimmer + "/Samples.bim" : samples) + "\n"), test.Misnamed ? 0u : 1u)
                << removal.Errors;
        }
        // The way out: installed again (the package back in the cache), it is removed whole.
        WriteFile(state, record);
        const MRun reinstalled = RunApp({"/silent", "Glimmer"}, online);
        EXPECT_EQ(reinstalled.ExitCode, 0) << reinstalled.Output << reinstalled.Errors;
        const MRun again = RunApp({"/silent", "/uninstall", "Glimmer"}, online);
        EXPECT_EQ(again.ExitCode, 0) << again.Output << again.Errors;
        EXPECT_FALSE(fs::exists(glimmer)) << again.Errors;
    }
    std::error_code ignored;
    fs::remove_all(base, ignored);
}

// The check after a removal as root for another account's home asks the disk nothing of what the
// removal itself took or found absent: after the removal's last deletion of the package of 1,500
// files, its identity changes and status calls do not grow with the files.
TEST(MStowbayNet, TheCheckAfterARemovalForAnotherAccountsHomeAsksNothingOfWhatTheRemovalTook)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "runs the installer as root in another account's home";
    if (!NetCanTrace())
        GTEST_SKIP() << "strace cannot trace here (not installed, or tracing is not permitted)";
    MServedCopy served(true);
    const std::string base = NetAccountsBase("checked-home");
    const std::vector<std::pair<std::string, std::string>> environment = NetForeignHomeEnvironment(served, base);
    const MRun installed = RunApp({"/silent", "Glimmer"}, environment);
    ASSERT_EQ(installed.ExitCode, 0) << installed.Output << installed.Errors;
    const std::string glimmer = base + "/root/Library/Application Support/Brenmoor/Glimmer";
    size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(glimmer))
        files += entry.is_regular_file() ? 1 : 0;
    ASSERT_GE(files, 1500u);

    const std::string trace = base + "/calls.txt";
    const MRun removal = NetRunTraced({"/silent", "/uninstall", "Glimmer"}, environment,
                                      {"-e", "trace=unlinkat,newfstatat,fstatat64,statx,setfsuid,setfsgid,setgroups"}, trace);
    EXPECT_EQ(removal.ExitCode, 0) << removal.Output << removal.Errors;
    EXPECT_FALSE(fs::exists(glimmer));
    // The removal's last deletion is that of the package's folder; what follows is the check and the end of the run.
    std::vector<std::string> calls;
    std::istringstream lines(ReadFile(trace));
    for (std::string line; std::getline(lines, line);)
        calls.push_back(line);
    size_t last = calls.size();
    for (size_t i = 0; i < calls.size(); ++i)
        if (NetTextContains(calls[i], "unlinkat(") && NetTextContains(calls[i], "\"Glimmer\", AT_REMOVEDIR"))
            last = i;
    ASSERT_LT(last, calls.size()) << "the package's folder is deleted";
    const size_t after = calls.size() - last - 1;
    // The end of the run (the record, the settings, the repair's plan) makes about 150 calls of its own.
    std::string following;
    for (size_t i = last + 1; i < calls.size() && i < last + 100; ++i)
        following += calls[i] + "\n";
    EXPECT_LT(after, files / 5) << after << " calls after the removal's last deletion, the first of them:\n" << following;
    std::error_code ignored;
    fs::remove_all(base, ignored);
}

/**
 * The environment of a run as root below `base` (NetForeignHomeEnvironment): for his home, or with
 * root's own home "root-home" there; `home` gets the home.
 */
std::vector<std::pair<std::string, std::string>> NetSwapEnvironment(const MServedCopy& served, const std::string& base, bool hisHome, std::string& home)
{
    fs::create_directories(base);
    MOtherAccount::LetOthersReach(base);
    std::vector<std::pair<std::string, std::string>> environment = NetForeignHomeEnvironment(served, base);
    home = base + "/home";
    if (hisHome)
        return environment;
    home = base + "/root-home";
    fs::create_directories(home);
    for (auto& [name, value] : environment)
        if (name == "HOME")
            value = home;
    return environment;
}

/** A plugin folder another account may write: its mode and group, and whether the run is for his home. */
struct NetSwapCase
{
    const char* Name;
    mode_t Mode;
    gid_t Group;
    bool HisHome;
};

/** Another vendor's bundle of root's in the folder `vst`, "Other.vst", with a private folder and licence. */
void NetPutOtherBundle(const std::string& vst)
{
    fs::create_directories(vst + "/Other.vst/Contents/MacOS");
    fs::create_directories(vst + "/Other.vst/Contents/Private");
    WriteFile(vst + "/Other.vst/Contents/Info.plist", "Other 2.0");
    WriteFile(vst + "/Other.vst/Contents/MacOS/Other", "Other binary 2.0");
    WriteFile(vst + "/Other.vst/Contents/Private/Licence.key", NetSecret);
    ::chmod((vst + "/Other.vst/Contents/Private/Licence.key").c_str(), 0600);
    ::chmod((vst + "/Other.vst/Contents/Private").c_str(), 0700);
}

/** As the other account: Alpha.vst in the folder `vst` renamed to Aside.vst, and Other.vst to Alpha.vst. */
bool NetSwapInOtherBundle(const std::string& vst)
{
    return MOtherAccount::InChildAs(MOtherAccount::Nobody, [&] {
               return ::rename((vst + "/Alpha.vst").c_str(), (vst + "/Aside.vst").c_str()) == 0 &&
                              ::rename((vst + "/Other.vst").c_str(), (vst + "/Alpha.vst").c_str()) == 0
                          ? 0
                          : 1;
           }) == 0;
}

// In a plugin folder that another account may write (everybody, or a group he is in), he renames
// root's installed bundle aside and another vendor's bundle of root's, with a private folder and
// file, to its name. A removal as root and then an update leave that bundle as it was, byte for
// byte, name it once each and end 1: what stands at the package's name is not what the
// installation made there. Put back, the package's own bundle is removed and the run ends 0. So in
// root's own home, and for his home handed on with his environment.
TEST(MStowbayNet, ABundleSwappedInAFolderOthersMayWriteIsNeitherRemovedNorOverwrittenByRoot)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "runs the installer as root beside another account's writes";
    MServedCopy served;
    const NetSwapCase cases[] = {{"everybody may write, root's home", 0777, 0, false},
                 {"his group may write, root's home", 0775, MOtherAccount::Nobody, false},
                 {"everybody may write, his home", 0777, 0, true},
                 {"his group may write, his home", 0775, MOtherAccount::Nobody, true}};
    const std::string named = "it is not what the installation made there and another account may rename what its folder holds: ";
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.Name);
        const std::string base = std::string(std::getenv("TMPDIR")) + "/swapped-bundle";
        std::string home;
        const std::vector<std::pair<std::string, std::string>> environment = NetSwapEnvironment(served, base, test.HisHome, home);
        const std::string vst = base + "/root/Library/Audio/Plug-Ins/VST";
        const MRun installed = RunApp({"/silent", "Alpha"}, environment);
        ASSERT_EQ(installed.ExitCode, 0) << installed.Output << installed.Errors;
        ASSERT_TRUE(fs::exists(vst + "/Alpha.vst/Contents/Info.plist"));
        ::chown(vst.c_str(), 0, test.Group);
        ::chmod(vst.c_str(), test.Mode);
        MOtherAccount::LetOthersReach(vst);
        // Another vendor's bundle, root's, beside it.
        NetPutOtherBundle(vst);
        // What everybody may read has the group the repair gives it, as an earlier repair left it.
        const ::group* repairs = ::getgrnam("sudo");
        ASSERT_NE(repairs, nullptr);
        for (const char* entry : {"", "/Contents", "/Contents/Info.plist", "/Contents/MacOS", "/Contents/MacOS/Other"})
            ::chown((vst + "/Other.vst" + entry).c_str(), 0, repairs->gr_gid);
        ASSERT_TRUE(NetSwapInOtherBundle(vst));
        const std::string before = NetDescribeTree(vst + "/Alpha.vst");

        const MRun removal = RunApp({"/silent", "/uninstall", "Alpha"}, environment);
        EXPECT_EQ(removal.ExitCode, 1) << removal.Output << removal.Errors;
        EXPECT_EQ(NetDescribeTree(vst + "/Alpha.vst"), before) << removal.Errors;
        EXPECT_EQ(ReadFile(vst + "/Alpha.vst/Contents/Private/Licence.key"), NetSecret);
        EXPECT_EQ(NetTextCount(removal.Errors, named + vst + "/Alpha.vst\n"), 1u) << removal.Errors;

        ::chmod(vst.c_str(), test.Mode);
        const MRun update = RunApp({"/silent", "Alpha"}, environment);
        EXPECT_EQ(update.ExitCode, 1) << update.Output << update.Errors;
        EXPECT_EQ(NetDescribeTree(vst + "/Alpha.vst"), before) << update.Errors;
        EXPECT_EQ(NetTextCount(update.Errors, named + vst + "/Alpha.vst\n"), 1u) << update.Errors;

        // Put back, the package's own bundle is what the removal takes.
        fs::remove_all(vst + "/Alpha.vst");
        fs::rename(vst + "/Aside.vst", vst + "/Alpha.vst");
        ::chmod(vst.c_str(), test.Mode);
        const MRun again = RunApp({"/silent", "/uninstall", "Alpha"}, environment);
        EXPECT_EQ(again.ExitCode, 0) << again.Output << again.Errors;
        EXPECT_FALSE(fs::exists(vst + "/Alpha.vst"));
        std::error_code ignored;
        fs::remove_all(base, ignored);
    }
}

// A record written before the identities were kept names none: in a plugin folder others may
// write, root's removal takes the bundle whose files hold the package's own bytes (its cached
// package, which matches its MD5 list, says what they are) and nothing else: another vendor's
// bundle moved to its name stays as it was, is named once, and fails the run.
TEST(MStowbayNet, ARecordWithoutIdentitiesIsRemovedByRootInAFolderOthersMayWriteWhereThePackageHoldsItsOwnBytes)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "runs the installer as root beside another account's writes";
    MServedCopy served;
    const NetSwapCase cases[] = {{"everybody may write, root's home", 0777, 0, false}, {"his group may write, his home", 0775, MOtherAccount::Nobody, true}};
    const std::string named = "it is not what the installation made there and another account may rename what its folder holds: ";
    for (const auto& test : cases)
        for (const bool swapped : {false, true})
        {
            SCOPED_TRACE(std::string(test.Name) + (swapped ? ", another bundle at its name" : ", its own bundle"));
            const std::string base = std::string(std::getenv("TMPDIR")) + "/old-record";
            std::string home;
            const std::vector<std::pair<std::string, std::string>> environment = NetSwapEnvironment(served, base, test.HisHome, home);
            const std::string vst = base + "/root/Library/Audio/Plug-Ins/VST";
            const MRun installed = RunApp({"/silent", "Alpha"}, environment);
            ASSERT_EQ(installed.ExitCode, 0) << installed.Output << installed.Errors;
            ASSERT_TRUE(fs::exists(vst + "/Alpha.vst/Contents/Info.plist"));
            // The record as an earlier version of the program wrote it, in place.
            const std::string record = home + "/Library/Application Support/Brenmoor/Downloader/Uninstall/Alpha-mac.state";
            const std::string text = ReadFile(record);
            const std::string older = std::regex_replace(text, std::regex("<identities>[\\s\\S]*</identities>"), "");
            ASSERT_NE(older, text) << "the installation kept identities";
            std::ofstream(record, std::ios::trunc) << older;
            ::chown(vst.c_str(), 0, test.Group);
            ::chmod(vst.c_str(), test.Mode);
            MOtherAccount::LetOthersReach(vst);
            if (swapped)
            {
                NetPutOtherBundle(vst);
                ASSERT_TRUE(NetSwapInOtherBundle(vst));
            }
            const std::string before = NetDescribeTree(vst + "/Alpha.vst");

            const MRun removal = RunApp({"/silent", "/uninstall", "Alpha"}, environment);
            if (!swapped)
            {
                EXPECT_EQ(removal.ExitCode, 0) << removal.Output << removal.Errors;
                EXPECT_FALSE(fs::exists(fs::symlink_status(vst + "/Alpha.vst"))) << removal.Errors;
            }
            else
            {
                EXPECT_EQ(removal.ExitCode, 1) << removal.Output << removal.Errors;
                EXPECT_EQ(NetDescribeTree(vst + "/Alpha.vst"), before) << removal.Errors;
                EXPECT_EQ(ReadFile(vst + "/Alpha.vst/Contents/Private/Licence.key"), NetSecret);
                EXPECT_EQ(NetTextCount(removal.Errors, named + vst + "/Alpha.vst\n"), 1u) << removal.Errors;
            }
            std::error_code ignored;
            fs::remove_all(base, ignored);
        }
}

// A run as root for another account's home checks its removal against the package file in his
// cache only as a regular file at its name whose every block it reads matches the server's MD5
// list, the last one too: a link of his there (even to a true copy) and a changed last byte leave
// the run without the package's data, which it names, and nothing of root's goes.
TEST(MStowbayNet, ARemovalAsRootForAnotherAccountsHomeTakesNoPackageFileThroughALinkOrWithAChangedLastBlock)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "runs the installer as root in another account's home";
    MServedCopy served;
    const struct
    {
        const char* Name;
        bool Link;
        const char* Reason;
    } cases[] = {{"a link of his to a true copy", true, "it is not in the package cache."},
                 {"its last byte changed", false, "does not match its MD5 list."}};
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.Name);
        const std::string base = std::string(std::getenv("TMPDIR")) + "/package-file";
        fs::create_directories(base);
        MOtherAccount::LetOthersReach(base);
        const std::string home = base + "/home";
        const std::vector<std::pair<std::string, std::string>> environment = NetForeignHomeEnvironment(served, base);
        const std::string plugins = base + "/root/Library/Audio/Plug-Ins";
        const std::string downloader = home + "/Library/Application Support/Brenmoor/Downloader";
        const MRun installed = RunApp({"/silent", "Alpha"}, environment);
        ASSERT_EQ(installed.ExitCode, 0) << installed.Output << installed.Errors;
        const std::string package = downloader + "/KWPKG/Alpha-mac/Alpha-mac_1.1.pkgm";
        if (test.Link)
        {
            const std::string copy = home + "/Alpha-mac_1.1.pkgm";
            fs::rename(package, copy);
            fs::create_symlink(copy, package);
            ::lchown(package.c_str(), NetHomeOwner, NetHomeOwner);
        }
        else
        {
            std::string bytes = ReadFile(package);
            ASSERT_FALSE(bytes.empty());
            bytes.back() = static_cast<char>(bytes.back() ^ 1);
            WriteFile(package, bytes);
        }

        const MRun removal = RunApp({"/silent", "/uninstall", "Alpha"}, environment);
        EXPECT_EQ(removal.ExitCode, 1) << removal.Output << removal.Errors;
        EXPECT_TRUE(fs::exists(plugins + "/VST/Alpha.vst/Contents/Info.plist"));
        EXPECT_EQ(NetTextCount(removal.Errors, "the package's own installation data are not at hand to show that it is the package's: " + plugins +
                                                   "/VST/Alpha.vst\n"),
                  1u)
            << removal.Errors;
        EXPECT_EQ(NetTextCount(ReadFile(downloader + "/log.txt"), test.Reason), 1u);
        std::error_code ignored;
        fs::remove_all(base, ignored);
    }
}

// Root's own home with a folder of another account's on the way to the settings tree: the stores
// are his, worked in with his rights. His link there into a folder of root's that he may not
// write stops the run before anything is written through it, naming the settings folder; without
// a link the run works and what it keeps there is his.
TEST(MStowbayNet, ARunAsRootWhoseSettingsTreeAnotherAccountControlsWritesItOnlyWithHisRights)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "runs the installer as root beside another account's folders";
    MServedCopy served;
    const struct
    {
        const char* Name;
        /** Where his link to root's private folder stands below his "Application Support" ("": none). */
        const char* Link;
    } cases[] = {{"his link at Brenmoor", "Brenmoor"}, {"his link at Downloader in his Brenmoor", "Brenmoor/Downloader"}, {"no link", ""}};
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.Name);
        const std::string base = std::string(std::getenv("TMPDIR")) + "/roots-home";
        std::vector<std::pair<std::string, std::string>> environment = NetForeignHomeEnvironment(served, base);
        const std::string home = base + "/roots-home";
        const std::string support = home + "/Library/Application Support";
        fs::create_directories(support);
        ::chown(support.c_str(), NetHomeOwner, NetHomeOwner);
        const std::string canary = base + "/private";
        fs::create_directories(canary);
        ::chmod(canary.c_str(), 0700);
        MOtherAccount::LetOthersReach(base);
        for (auto& [name, value] : environment)
            if (name == "HOME")
                value = home;
        if (*test.Link)
        {
            const fs::path at = fs::path(support) / test.Link;
            fs::create_directories(at.parent_path());
            ::chown(at.parent_path().c_str(), NetHomeOwner, NetHomeOwner);
            fs::create_directory_symlink(canary, at);
            ::lchown(at.c_str(), NetHomeOwner, NetHomeOwner);
        }

        const MRun run = RunApp({"/silent", "Alpha"}, environment);
        EXPECT_TRUE(fs::is_empty(canary)) << NetDescribeTree(canary);
        const std::string settings = support + "/Brenmoor/Downloader";
        if (*test.Link)
        {
            EXPECT_EQ(run.ExitCode, 5) << run.Output << run.Errors;
            EXPECT_EQ(NetTextCount(run.Errors, "The settings folder \"" + settings + "\" cannot be written: Permission denied."), 1u) << run.Errors;
        }
        else
        {
            EXPECT_EQ(run.ExitCode, 0) << run.Output << run.Errors;
            struct stat state{};
            ASSERT_EQ(::lstat((settings + "/Uninstall/Alpha-mac.state").c_str(), &state), 0);
            EXPECT_EQ(state.st_uid, NetHomeOwner);
        }
        std::error_code ignored;
        fs::remove_all(base, ignored);
    }
}

// A run as root for another account's home may carry that account's environment, and what its
// server sends decides what root writes in the machine's folders: such a run names the server and
// the certificate file it trusts once, on standard error and in the log; a run in root's own home
// with the same variables says nothing of it.
TEST(MStowbayNet, ARunAsRootForAnotherAccountsHomeNamesTheServerAndCertificatesTheEnvironmentHandsIt)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "runs the installer as root in another account's home";
    MServedCopy served;
    const std::string base = std::string(std::getenv("TMPDIR")) + "/trusted-server";
    fs::create_directories(base);
    MOtherAccount::LetOthersReach(base);
    const std::vector<std::pair<std::string, std::string>> foreign = NetForeignHomeEnvironment(served, base);
    const std::string server = served.Environment()[0].second;
    const std::string certificates = served.Environment()[1].second;
    const std::string warning = "Warning: This run as root works for the home \"" + base + "/home\" of another account and trusts the server " +
                                server + " of KESTOWE_SERVER and the certificates of KESTOWE_CA_FILE \"" + certificates + "\"";

    const MRun run = RunApp({"/silent", "Alpha"}, foreign);
    EXPECT_EQ(run.ExitCode, 0) << run.Output << run.Errors;
    EXPECT_EQ(NetTextCount(run.Errors, warning), 1u) << run.Errors;
    EXPECT_EQ(NetTextCount(ReadFile(base + "/home/Library/Application Support/Brenmoor/Downloader/log.txt"), warning), 1u);

    std::vector<std::pair<std::string, std::string>> own = foreign;
    fs::create_directories(base + "/root-home");
    for (auto& [name, value] : own)
        if (name == "HOME")
            value = base + "/root-home";
    // A plugin of its own: what the first run made in the machine's folders is not in root's own record.
    const MRun rootsOwn = RunApp({"/silent", "Delta"}, own);
    EXPECT_EQ(rootsOwn.ExitCode, 0) << rootsOwn.Output << rootsOwn.Errors;
    EXPECT_EQ(NetTextCount(rootsOwn.Errors, "trusts"), 0u) << rootsOwn.Errors;

    std::error_code ignored;
    fs::remove_all(base, ignored);
}

// A record changed into other well-formed XML (one letter of a name flipped) is followed as it
// stands, and the removal is checked against the package's own install data: the file it left
// fails the run, which names it; the record as it was then removes everything and ends 0.
TEST(MStowbayNet, ARemovalFromAChangedRecordThatLeavesAFileOfThePackageFailsAndNamesIt)
{
    MServedCopy served;
    NetFreshScratch();
    const MRun installed = RunApp({"/silent", "Glimmer"}, served.Environment());
    ASSERT_EQ(installed.ExitCode, 0) << installed.Output << installed.Errors;
    const std::string state = SettingsFolder() + "/Uninstall/Glimmer.state";
    const std::string record = ReadFile(state);
    WriteFile(state, NetWithSamplesMisnamed(record));

    const MRun removal = RunApp({"/silent", "/uninstall", "Glimmer"}, served.Environment());
    EXPECT_EQ(removal.ExitCode, 1) << removal.Output << removal.Errors;
    const std::string samples = NetGlimmerFolder() + "/Samples.bin";
    EXPECT_TRUE(fs::exists(samples));
    EXPECT_EQ(NetTextCount(removal.Errors, "Error: " + samples + " of the package stays"), 1u) << removal.Errors;
    WriteFile(state, record);
    NetExpectGlimmerRemoved(served);
}

// Without the package's own install data (its package gone from the cache, online or not) a
// removal in the account's own home follows its record unchecked, yet knows what it cannot
// confirm: an entry the record names that is not there is named, and so is the package's folder
// that stays because it still holds files; the run ends 1 while they stand.
TEST(MStowbayNet, AnUncheckedRemovalNamesWhatItsRecordNamesAndIsNotThereAndFailsWhileThePackagesFolderStays)
{
    MServedCopy served;
    for (const bool online : {false, true})
    {
        SCOPED_TRACE(online ? "online" : "offline");
        NetFreshScratch();
        const MRun installed = RunApp({"/silent", "Glimmer"}, served.Environment());
        ASSERT_EQ(installed.ExitCode, 0) << installed.Output << installed.Errors;
        const std::string state = SettingsFolder() + "/Uninstall/Glimmer.state";
        const std::string record = ReadFile(state);
        WriteFile(state, NetWithSamplesMisnamed(record));
        fs::remove(SettingsFolder() + "/KWPKG/Glimmer/Glimmer_2.0.pkgm");

        const std::vector<std::pair<std::string, std::string>> environment =
            online ? served.Environment() : std::vector<std::pair<std::string, std::string>>{{"KESTOWE_SERVER", "https://127.0.0.1:1"}};
        const MRun removal = RunApp({"/silent", "/uninstall", "Glimmer"}, environment);
        EXPECT_EQ(removal.ExitCode, 1) << removal.Output << removal.Errors;
        EXPECT_FALSE(NetTextContains(removal.Output + removal.Errors, "Package Glimmer uninstalled successfully.")) << removal.Output;
        const std::string folder = NetGlimmerFolder();
        EXPECT_TRUE(fs::exists(folder + "/Samples.bin"));
        EXPECT_FALSE(fs::exists(folder + "/Readme.txt")) << "the record is followed";
        EXPECT_EQ(NetTextCount(removal.Errors, "Error: " + folder + "/Samples.bim, which the package's record names, is not there, and " + folder +
                                                   " of the package stays"),
                  1u)
            << removal.Errors;

        // The record as it was takes the rest, and nothing is left to confirm.
        WriteFile(state, record);
        const MRun again = RunApp({"/silent", "/uninstall", "Glimmer"}, environment);
        EXPECT_EQ(again.ExitCode, 0) << again.Output << again.Errors;
        EXPECT_FALSE(fs::exists(folder));
    }
}

// What only an older version of a package installs (a file, a folder, an unpacked archive) and
// the update does not delete stays on the disk, and the update's record still names it: the
// removal of everything takes it with the rest and ends 0. So it is in the account's own home,
// and as root for another account's home inside the install root (as sudo -E leaves HOME), where
// the removal takes from his record only what the packages' own data place: the older version's
// package, which the cache keeps while the record names what it placed, places it. With that
// package gone from the cache, root's removal leaves it, names each entry and ends 1.
TEST(MStowbayNet, WhatOnlyAnOlderVersionInstalledStaysInTheRecordOfAnUpdateAndGoesWithTheRemoval)
{
    MServedCopy served;
    const std::string source = served.Folder + "/source";
    fs::copy(std::string(KESTOWE_SOURCE_DIR) + "/resources/demo", source, fs::copy_options::recursive);
    std::string packages = ReadFile(source + "/packages.xml");
    const std::string readme = R"(<file name="Readme.txt" op="create" time="{time}" text="Glimmer {version}"/>)";
    const size_t at = packages.find(readme);
    ASSERT_NE(at, std::string::npos) << packages;
    const std::map<std::string, std::string> dropped = {
        {"Old.txt", R"(<file name="Old.txt" op="create" time="{time}" text="up to 2.0" until="2.0"/>)"},
        {"OldFolder", R"(<dir name="OldFolder" op="create" until="2.0"><file name="Inside.txt" op="create" time="{time}" text="inside"/></dir>)"},
        {"^OldSounds", R"(<file name="^OldSounds" op="create" time="{time}" zip="Sound.txt=a sound;Deep/More.txt=more" until="2.0"/>)"},
    };
    for (const auto& [name, element] : dropped)
        packages.insert(at + readme.size(), element);
    WriteFile(source + "/packages.xml", packages);
    const std::vector<std::string> old = {"/Old.txt", "/OldFolder/Inside.txt", "/OldSounds/Sound.txt", "/OldSounds/Deep/More.txt"};
    struct Case
    {
        const char* Name;
        bool ForHim;
        bool OlderPackageGone;
    };
    for (const Case& test : {Case{"in the account's own home", false, false}, Case{"root for another account's home inside the install root", true, false},
                             Case{"root for another account's home, the older package gone from the cache", true, true}})
    {
        SCOPED_TRACE(test.Name);
        const bool forHim = test.ForHim;
        if (forHim && ::geteuid() != 0)
            GTEST_SKIP() << "the run as root for another account's home needs root (the account's own home passed)";
        NetFreshScratch();
        std::vector<std::pair<std::string, std::string>> environment = served.Environment();
        std::string installRoot = std::getenv("KESTOWE_ROOT");
        std::string settings = SettingsFolder();
        std::string base;
        if (forHim)
        {
            base = NetHomeInsideTheInstallRoot("older-version-home", environment);
            installRoot = base + "/root";
            settings = installRoot + "/home/u/Library/Application Support/Brenmoor/Downloader";
        }
        const std::string glimmer = installRoot + "/Library/Application Support/Brenmoor/Glimmer";
        served.Release(1, "", source);
        MRun run = RunApp({"/silent", "Glimmer"}, environment);
        ASSERT_EQ(run.ExitCode, 0) << run.Output << run.Errors << ReadFile(settings + "/log.txt");
        for (const std::string& file : old)
            ASSERT_TRUE(fs::is_regular_file(glimmer + file)) << file;

        served.Release(2, "", source);
        run = RunApp({"/silent", "Glimmer"}, environment);
        ASSERT_EQ(run.ExitCode, 0) << run.Output << run.Errors << ReadFile(settings + "/log.txt");
        EXPECT_EQ(ReadFile(glimmer + "/Readme.txt"), "Glimmer 2.1");
        for (const std::string& file : old)
            EXPECT_TRUE(fs::is_regular_file(glimmer + file)) << file << " is left by the update";
        const std::string record = ReadFile(settings + "/Uninstall/Glimmer.state");
        EXPECT_TRUE(NetTextContains(record, "InstalledPackageVersion=\"2.1\"")) << record;
        for (const auto& [name, element] : dropped)
            EXPECT_TRUE(NetTextContains(record, "name=\"" + name + "\"")) << name << " in " << record;

        if (test.OlderPackageGone)
        {
            ASSERT_TRUE(fs::remove(settings + "/KWPKG/Glimmer/Glimmer_2.0.pkgm"));
            run = RunApp({"/silent", "/uninstall"}, environment);
            EXPECT_EQ(run.ExitCode, 1) << run.Output << run.Errors;
            for (const std::string& entry : {"/Old.txt", "/OldFolder/Inside.txt", "/OldSounds"})
            {
                EXPECT_TRUE(fs::exists(glimmer + entry)) << entry;
                EXPECT_EQ(NetTextCount(run.Errors, "the package's own installation data are not at hand to show that it is the package's: " + glimmer + entry + "\n"), 1u)
                    << entry << " in " << run.Errors;
            }
            EXPECT_FALSE(fs::exists(glimmer + "/Readme.txt")) << "the installed version's data place it";
            std::error_code ignored;
            fs::remove_all(base, ignored);
            continue;
        }
        run = RunApp({"/silent", "/uninstall"}, environment);
        EXPECT_EQ(run.ExitCode, 0) << run.Output << run.Errors << ReadFile(settings + "/log.txt");
        // Root's run for his home says only which server it trusts.
        std::istringstream lines(run.Errors);
        for (std::string line; std::getline(lines, line);)
            EXPECT_TRUE(forHim && line.starts_with("Warning: This run as root works for the home ")) << line;
        EXPECT_FALSE(fs::exists(glimmer)) << "files left: " << (fs::exists(glimmer) ? NetDescribeTree(glimmer) : std::string());
        if (!base.empty())
        {
            std::error_code ignored;
            fs::remove_all(base, ignored);
        }
    }
}
} // namespace


// On a real machine every home lies inside the install root ("/"): a run as root with the home of
// another account below its KESTOWE_ROOT (root's folders above the home) does its work in that
// home with his rights, wherever the package's paths resolve, over generated homes in which each
// folder of the program's tree is there or not, his or root's. Nothing it leaves there is root's
// but root's own folders as they were, and once those are gone his own next run works.
TEST(MStowbayNet, ARunAsRootWithAHomeInsideTheInstallRootLeavesOnlyHisEntriesThere)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "runs the installer as root in another account's home";
    MServedCopy served;
    std::vector<std::string> folders;
    for (const std::string& name : NetHomeNames)
        if (std::any_of(NetHomeNames.begin(), NetHomeNames.end(), [&name](const std::string& other) { return other.starts_with(name + "/"); }))
            folders.push_back(name);
    std::mt19937 random(110);
    for (int layout = 0; layout < 5; ++layout)
    {
        std::vector<std::pair<std::string, std::string>> environment = served.Environment();
        const std::string base = NetHomeInsideTheInstallRoot("inner-home", environment);
        const std::string root = base + "/root";
        const std::string home = root + "/home/u";
        // The first home has none of the program's folders, the second all of them as his; the
        // others each folder or not, his or root's (a folder of root's holds nothing of his).
        std::string described;
        std::vector<std::string> roots;
        for (const std::string& folder : folders)
        {
            const std::string path = home + "/" + folder;
            if (!fs::exists(fs::path(path).parent_path()) || layout == 0 || (layout > 1 && random() % 4 == 0))
                continue;
            const bool rootsFolder = layout > 1 && random() % 3 == 0;
            if (std::any_of(roots.begin(), roots.end(), [&path](const std::string& above) { return path.starts_with(above + "/"); }))
                continue;
            fs::create_directory(path);
            ::chmod(path.c_str(), 0755);
            if (rootsFolder)
                roots.push_back(path);
            else
                ::chown(path.c_str(), NetHomeOwner, NetHomeOwner);
            described += " " + folder + (rootsFolder ? " (root's)" : "");
        }
        SCOPED_TRACE("layout " + std::to_string(layout) + ":" + described);

        const MRun run = RunApp({"/silent", "Alpha"}, environment);
        if (roots.empty())
        {
            EXPECT_EQ(run.ExitCode, 0) << run.Output << run.Errors;
        }
        else if (run.ExitCode != 0)
        {
            EXPECT_FALSE(run.Errors.empty()) << "what was refused is named";
        }
        std::vector<std::string> notHis;
        for (const std::string& entry : NetEntriesNotOf(home, NetHomeOwner))
            if (!std::any_of(roots.begin(), roots.end(), [&entry](const std::string& folder) {
                    return entry == folder + " is 0's" || entry.starts_with(folder + "/");
                }))
                notHis.push_back(entry);
        EXPECT_EQ(notHis, std::vector<std::string>()) << run.Output << run.Errors;

        for (const std::string& folder : roots)
            fs::remove_all(folder);
        // His own update rewrites what the run put in his home; he reads the server's authority
        // from a copy he may read.
        fs::copy_file(MNetTest::Net().Certificates->CA, base + "/ca.pem");
        ::chmod((base + "/ca.pem").c_str(), 0644);
        const std::vector<std::pair<std::string, std::string>> his = {{"KESTOWE_SERVER", served.Server->Url("/files")}, {"KESTOWE_CA_FILE", base + "/ca.pem"},
                                                                      {"HOME", home}, {"KESTOWE_ROOT", root}, {"TMPDIR", base + "/tmp"},
                                                                      {"XDG_RUNTIME_DIR", base + "/run"}};
        // Only an installation that was made is his to update: with a folder of root's in the
        // way the run as root failed, and his own would install into root's folders. Root's
        // bundles in the machine's folders are not his to replace: his run names them with the
        // system's reason and ends 1.
        if (run.ExitCode == 0)
        {
            const MRun own = RunAppAs(NetHomeOwner, {"/silent", "Alpha"}, his);
            EXPECT_EQ(own.ExitCode, 1) << own.Output << own.Errors;
            EXPECT_TRUE(NetLineContains(own.Errors, root + "/Library/Audio/Plug-Ins/VST/Alpha.vst", "(Permission denied)")) << own.Errors;
        }
        EXPECT_EQ(NetEntriesNotOf(home, NetHomeOwner), std::vector<std::string>());
        std::error_code ignored;
        fs::remove_all(base, ignored);
    }
}

// A removal by an account of a bundle he may not delete (a file nobody may change in it, a
// folder in it he may not write, a folder of another account's in it, a read-only file system at
// it, a file system mounted in it) ends 1 and says what stays with the system's reason, and no
// cause of its own; his settings keep the plugin installed while its bundle stays, and once it
// may go his next removal takes it. His installation over bundles of the same version that
// another account owns says what it could not do and ends 1.
TEST(MStowbayNet, WhatARunCannotDeleteOrReplaceIsSaidWithTheSystemsReasonAndTheSettingsSayWhatStays)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "runs the installer as another account beside entries he may not change";
    MServedCopy served;
    const std::string base = NetAccountsBase("reasons");
    const std::string root = base + "/root";
    fs::create_directories(root);
    ::chown(root.c_str(), NetHomeOwner, NetHomeOwner);
    fs::copy_file(MNetTest::Net().Certificates->CA, base + "/ca.pem");
    ::chmod((base + "/ca.pem").c_str(), 0644);
    const auto his = [&](const std::string& home) {
        fs::create_directories(home);
        ::chown(home.c_str(), NetHomeOwner, NetHomeOwner);
        return std::vector<std::pair<std::string, std::string>>{{"KESTOWE_SERVER", served.Server->Url("/files")}, {"KESTOWE_CA_FILE", base + "/ca.pem"},
                                                                {"HOME", home}, {"KESTOWE_ROOT", root}, {"TMPDIR", base + "/tmp"},
                                                                {"XDG_RUNTIME_DIR", base + "/run"}};
    };
    const std::string home = base + "/home";
    const std::vector<std::pair<std::string, std::string>> environment = his(home);
    const std::string settings = home + "/Library/Application Support/Brenmoor/Downloader";
    const std::string bundle = root + "/Library/Audio/Plug-Ins/VST/Alpha.vst";
    const auto chownTree = [](const std::string& path, uid_t owner) {
        ::lchown(path.c_str(), owner, owner);
        for (const auto& entry : fs::recursive_directory_iterator(path))
            ::lchown(entry.path().c_str(), owner, owner);
    };
    struct Case
    {
        const char* Name;
        const char* Reason;
        /** Puts the fault in place; what it returns takes it away again. */
        std::function<std::function<void()>()> Make;
        /** Mounts, in a namespace of the removal's own, that make the fault (a shell script, the bundle as "$0"). */
        const char* Mounts = nullptr;
    };
    const auto none = [] { return std::function<void()>([] {}); };
    const Case cases[] = {
        {"a file nobody may change", "(Operation not permitted)",
         [&] {
             auto immutable = std::make_shared<MImmutable>(bundle + "/Contents/Info.plist");
             return std::function<void()>([immutable]() mutable { immutable.reset(); });
         }},
        {"a folder he may not write", "(Permission denied)",
         [&] {
             ::chmod((bundle + "/Contents").c_str(), 0555);
             return std::function<void()>([&] { ::chmod((bundle + "/Contents").c_str(), 0755); });
         }},
        {"another account's folder", "(Permission denied)",
         [&] {
             chownTree(bundle + "/Contents", NetOtherAccount);
             return std::function<void()>([&] { chownTree(bundle + "/Contents", NetHomeOwner); });
         }},
        {"a read-only file system", "(Read-only file system)", none, "mount --bind \"$0\" \"$0\" && mount -o remount,bind,ro \"$0\""},
        {"a file system mounted in it", "(Device or resource busy)", none, "mount -t tmpfs kestowe-busy \"$0/Contents/MacOS\""},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.Name);
        const MRun installed = RunAppAs(NetHomeOwner, {"/silent", "Alpha"}, environment);
        ASSERT_EQ(installed.ExitCode, 0) << installed.Output << installed.Errors;
        ASSERT_TRUE(fs::exists(bundle + "/Contents/Info.plist"));
        const std::function<void()> undo = test.Make();
        std::vector<std::string> outer;
        if (test.Mounts)
        {
            outer = InMountNamespace(test.Mounts, bundle);
            if (outer.empty())
            {
                RunAppAs(NetHomeOwner, {"/silent", "/uninstall", "Alpha"}, environment);
                continue;
            }
        }

        const MRun removal = RunAppAs(NetHomeOwner, {"/silent", "/uninstall", "Alpha"}, environment, KESTOWE_APP, outer);
        EXPECT_EQ(removal.ExitCode, 1) << removal.Output << removal.Errors;
        EXPECT_TRUE(fs::exists(bundle + "/Contents"));
        EXPECT_TRUE(NetLineContains(removal.Errors, "Could not delete bundle " + bundle + ". ", test.Reason)) << removal.Errors;
        EXPECT_FALSE(NetTextContains(removal.Errors, "most likely because")) << removal.Errors;
        EXPECT_FALSE(NetTextContains(removal.Errors, "did not lead the removal to it")) << removal.Errors;
        EXPECT_EQ(NetRecordedInstalled("Alpha-mac", settings + "/SettingsPackage.xml"), "1") << "its bundle stays";
        EXPECT_EQ(NetRecordedInstalled("Alpha", settings + "/SettingsPlugins.xml"), "1") << "its bundle stays";

        undo();
        const MRun again = RunAppAs(NetHomeOwner, {"/silent", "/uninstall", "Alpha"}, environment);
        EXPECT_EQ(again.ExitCode, 0) << again.Output << again.Errors;
        EXPECT_FALSE(fs::exists(bundle));
        EXPECT_EQ(NetRecordedInstalled("Alpha-mac", settings + "/SettingsPackage.xml"), "0");
    }

    // Bundles of the same version that another account owns: his installation cannot replace them.
    ASSERT_EQ(RunAppAs(NetHomeOwner, {"/silent", "Alpha"}, environment).ExitCode, 0);
    chownTree(bundle, NetOtherAccount);
    const MRun over = RunAppAs(NetHomeOwner, {"/silent", "Alpha"}, his(base + "/second-home"));
    EXPECT_EQ(over.ExitCode, 1) << over.Output << over.Errors;
    EXPECT_TRUE(NetLineContains(over.Errors, bundle, "(Permission denied)")) << over.Errors;
    std::error_code ignored;
    fs::remove_all(base, ignored);
}

// An update that fails as it rewrites a file (one nobody may change) leaves the package of the
// version installed and its MD5 list in the cache, and a record that names that version and what
// the attempt wrote; once the file may change again, a removal takes every bundle and ends 0: in
// root's own home, and as root for another account's home inside the install root.
TEST(MStowbayNet, AFailedUpdateLeavesTheInstalledVersionsPackageAndARecordOfWhatIsThereWhichARemovalFollows)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "makes a file immutable, and runs as root in another account's home";
    for (const bool foreign : {false, true})
    {
        SCOPED_TRACE(foreign ? "root for another account's home inside the install root" : "root in its own home");
        MServedCopy served;
        std::vector<std::pair<std::string, std::string>> environment = served.Environment();
        std::string home = std::getenv("HOME");
        std::string root = std::getenv("KESTOWE_ROOT");
        std::string base;
        if (foreign)
        {
            base = NetHomeInsideTheInstallRoot("failed-update", environment);
            root = base + "/root";
            home = root + "/home/u";
        }
        else
            NetFreshScratch();
        const std::string downloader = home + "/Library/Application Support/Brenmoor/Downloader";
        const std::string plugins = root + "/Library/Audio/Plug-Ins";
        MRun run = RunApp({"/silent", "Alpha"}, environment);
        ASSERT_EQ(run.ExitCode, 0) << run.Output << run.Errors;

        served.Release(2);
        {
            const MImmutable fixed(plugins + "/VST/Alpha.vst/Contents/Info.plist");
            if (!fixed.Made())
                GTEST_SKIP() << "no immutable files here (needs a file system that has them)";
            run = RunApp({"/silent", "Alpha"}, environment);
        }
        EXPECT_EQ(run.ExitCode, 1) << run.Output << run.Errors;
        EXPECT_TRUE(NetTextContains(run.Output + run.Errors, "Could not rewrite file")) << run.Output << run.Errors;
        const std::string cached = downloader + "/KWPKG/Alpha-mac/Alpha-mac_1.1.pkgm";
        for (const std::string& file : {cached, cached + ".md5"})
            EXPECT_EQ(MNetTest::Capture("cmp " + MNetTest::Quote(file) + " " + MNetTest::Quote(served.Folder + "/files/KWPKG/Alpha-mac/" +
                                                                                                  fs::path(file).filename().string()) +
                                        " && echo same"),
                      "same\n")
                << file;
        const std::string record = ReadFile(downloader + "/Uninstall/Alpha-mac.state");
        EXPECT_TRUE(NetTextContains(record, " Installed=\"1\" InstalledPackageVersion=\"1.1\"")) << record;

        run = RunApp({"/silent", "/uninstall", "Alpha"}, environment);
        EXPECT_EQ(run.ExitCode, 0) << run.Output << run.Errors;
        for (const char* bundle : {"/VST/Alpha.vst", "/VST3/Alpha.vst3", "/Components/Alpha.component"})
            EXPECT_FALSE(fs::exists(plugins + bundle)) << bundle;
        if (foreign)
        {
            std::error_code ignored;
            fs::remove_all(base, ignored);
        }
    }
}

namespace
{
/** A folder on the way of a folder variable that another account may write, and whether it is sticky. */
struct MSwapCase
{
    /** "HOME" or "KESTOWE_ROOT". */
    const char* Variable;
    /** Which folder of the way base/a/b/VARIABLE's folder another account may write: 0 (a), 1 (b), 2 (the variable's own). */
    int Writable;
    bool Sticky;
};
} // namespace

// A folder variable (HOME, KESTOWE_ROOT) names root's folder below a folder another account may
// write. At a moment of the run as root (once it has made a number of entries, drawn for each
// case), that account renames the entry of the writable folder on the variable's way away and puts
// his own in its place, whose way leads through a link of his to root's private folder where the
// run's files go (the settings folder in a home, the machine's Library below the root). The run
// acts there with the rights of the account that may replace what lies below: nothing reaches
// root's private folders, and what the run failed at is said. In a sticky folder he cannot move
// root's folder at all.
TEST(MStowbayNet, AFolderOnAVariablesWaySwappedByTheAccountThatMayWriteItNeverLetsTheRunWriteOutsideWhatHeCould)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "runs the installer as root beside another account's folders";
    MServedCopy served;
    std::mt19937 random(110);
    std::vector<MSwapCase> cases;
    for (const char* variable : {"HOME", "KESTOWE_ROOT"})
        for (int writable = 0; writable < 3; ++writable)
            for (const bool sticky : {false, true})
                cases.push_back({variable, writable, sticky});
    int swapped = 0;
    for (const MSwapCase& test : cases)
    {
        const bool home = std::string(test.Variable) == "HOME";
        const std::string base = NetAccountsBase("swapped");
        const std::string outside = base + "/outside";
        fs::create_directories(outside);
        NetMakeForeignTargets(outside);
        const std::string way = base + "/a/b/" + (home ? "home" : "root");
        fs::create_directories(way);
        for (const std::string& folder : {base + "/a", base + "/a/b", way})
            ::chmod(folder.c_str(), 0755);
        const std::vector<std::string> steps = {"a", "b", home ? "home" : "root"};
        const std::string writable = base + (test.Writable == 0 ? "/a" : test.Writable == 1 ? "/a/b" : "/a/b/" + steps[2]);
        ::chmod(writable.c_str(), test.Sticky ? 01777 : 0777);
        // What he puts in place of the entry below the writable folder: his own folders down to
        // the variable's, then down to the link that leads to root's private folder.
        const std::string name = test.Writable < 2 ? steps[static_cast<size_t>(test.Writable) + 1] : "Library";
        std::string rest;
        for (int step = test.Writable + 2; step < 3; ++step)
            rest += "/" + steps[static_cast<size_t>(step)];
        const std::string linkAt = home ? rest + (test.Writable < 2 ? "/Library" : "") + "/Application Support/Brenmoor/Downloader"
                                        : rest + (test.Writable < 2 ? "/Library" : "");
        fs::create_directories(base + "/root-home");
        ::chmod((base + "/root-home").c_str(), 0700);
        fs::create_directories(base + "/machine");
        ::chmod((base + "/machine").c_str(), 0755);
        // The moment: once the run has made that many entries anywhere below the base.
        size_t made = 0;
        for (auto it = fs::recursive_directory_iterator(base); it != fs::recursive_directory_iterator(); ++it)
            ++made;
        const std::string entries = std::to_string(made + 1 + random() % 3);
        SCOPED_TRACE(std::string(test.Variable) + ": " + writable + (test.Sticky ? " (sticky)" : "") + " swapped at " + name + " after " + entries +
                     " entries");
        const std::string stop = base + "/stop";
        const std::string placed = writable + "/" + name;
        const std::string linked = placed + linkAt;
        // Root watches for the moment (the run's entries lie in root's private folders too); he swaps.
        std::string swap = "mv -T " + MNetTest::Quote(placed) + " " + MNetTest::Quote(writable + "/away") + " 2>/dev/null || exit 1; mkdir -p " +
                           MNetTest::Quote(fs::path(linked).parent_path().string()) + " && ln -s " + MNetTest::Quote(outside + "/secret-folder") + " " +
                           MNetTest::Quote(linked);
        std::string script = "until [ -e " + MNetTest::Quote(stop) + " ] || [ \"$(find " + MNetTest::Quote(base) + " -mindepth 1 | wc -l)\" -ge " + entries +
                             " ]; do :; done; [ -e " + MNetTest::Quote(stop) + " ] && exit 0;";
        for (const std::string& word : MOtherAccount::Prefix(NetHomeOwner))
            script += " " + MNetTest::Quote(word);
        script += " sh -c " + MNetTest::Quote(swap) + " && touch " + MNetTest::Quote(base + "/moved");
        const std::string command = "sh -c " + MNetTest::Quote(script);
        const std::string before = NetDescribeTree(outside);
        std::thread attacker([command] { (void)std::system(command.c_str()); });
        std::vector<std::pair<std::string, std::string>> environment = served.Environment();
        environment.insert(environment.end(), {{"HOME", home ? way : base + "/root-home"},
                                               {"KESTOWE_ROOT", home ? base + "/machine" : way},
                                               {"TMPDIR", base + "/root-tmp"},
                                               {"XDG_RUNTIME_DIR", base + "/root-run"}});
        const MRun run = RunApp({"/silent", "Glimmer"}, environment);
        WriteFile(stop, "");
        attacker.join();
        std::fprintf(stderr, "DEBUG %s\n%d %s %s\n", command.c_str(), run.ExitCode, run.Output.c_str(), run.Errors.c_str());
        swapped += fs::exists(base + "/moved") ? 1 : 0;
        EXPECT_EQ(NetDescribeTree(outside), before) << "nothing reached root's private folders";
        if (run.ExitCode != 0)
        {
            EXPECT_FALSE(run.Errors.empty()) << "what was refused is named";
        }
        if (test.Sticky)
        {
            EXPECT_FALSE(fs::exists(base + "/moved")) << "root's folder in a sticky folder is root's to move";
        }
        if (fs::exists(base + "/moved"))
        {
            EXPECT_EQ(NetEntriesNotOf(placed, NetHomeOwner), std::vector<std::string>()) << "what the run made in his folder is his";
        }
        std::error_code ignored;
        fs::remove_all(base, ignored);
    }
    // A run that acts for him in a folder he may replace fails soon: some of his swaps still come while it works.
    EXPECT_GE(swapped, 1);
}

TEST(MStowbayNet, TheWayOutAfterALostRecordOfAnyPackageSharedOrNotIsACommandThatWorks)
{
    if (!NetCanTrace())
        GTEST_SKIP() << "strace cannot trace here (not installed, or tracing is not permitted)";
    MServedCopy served;
    // Glimmer's installation brings the fonts every plugin shares, its own package, and the
    // plugin binaries they share: killed inside each as one of its files was to take its name,
    // with that package's record then cut.
    NetFreshScratch();
    const std::string tracePath = std::string(std::getenv("TMPDIR")) + "/links.txt";
    const MRun traced = NetRunTraced({"/silent", "Glimmer"}, served.Environment(), {"--seccomp-bpf", "-e", "trace=linkat"}, tracePath);
    ASSERT_EQ(traced.ExitCode, 0) << traced.Output << traced.Errors;
    const std::string trace = ReadFile(tracePath);
    const std::pair<const char*, const char*> packages[] = {{"Fonts", "DemoSans.txt"}, {"Glimmer", "Readme.txt"}, {"BINEffectsMac_bin", "Components.txt"}};
    for (const auto& [package, file] : packages)
    {
        SCOPED_TRACE(package);
        NetFreshScratch();
        const int link = NetCallNumber(trace, "linkat", std::string("\"") + file + "\"");
        ASSERT_GT(link, 0) << trace;
        const MRun killed = NetRunTraced({"/silent", "Glimmer"}, served.Environment(), NetKillAt(file, "linkat", link).Tracing);
        ASSERT_EQ(killed.ExitCode, 128 + SIGKILL) << killed.Output << killed.Errors;
        const std::string record = SettingsFolder() + "/Uninstall/" + package + ".state";
        ASSERT_TRUE(fs::exists(SettingsFolder() + "/Uninstall/" + package + ".unfinished"));
        const std::string whole = ReadFile(record);
        WriteFile(record, whole.substr(0, whole.size() / 2));

        // A run that cannot go on names the way out: a command, which then ends the trouble.
        MRun run = RunApp({"/silent", "/uninstall"}, served.Environment());
        EXPECT_EQ(run.ExitCode, 1) << run.Output << run.Errors << ReadLog();
        const std::string clears = "clears this: ";
        const size_t at = run.Errors.find(clears);
        ASSERT_NE(at, std::string::npos) << run.Errors;
        // The command as a shell takes it, pasted.
        const std::string command = run.Errors.substr(at + clears.size(), run.Errors.find('\n', at) - at - clears.size());
        const std::string words = WordsAsTheShellGivesThem(command);
        const std::string start = std::string("kestowe") + '\0' + "/silent" + '\0';
        ASSERT_TRUE(words.starts_with(start) && words.size() > start.size() && words.find('\0', start.size()) == words.size() - 1) << command;
        const std::string plugin = words.substr(start.size(), words.size() - start.size() - 1);
        SCOPED_TRACE("the way out names " + plugin);
        run = RunApp({"/silent", plugin}, served.Environment());
        EXPECT_EQ(run.ExitCode, 0) << run.Output << run.Errors << ReadLog();
        EXPECT_TRUE(NetTextContains(run.Output, std::string("The unfinished installation of ") + package + " is complete now"))
            << run.Output;
        EXPECT_EQ(NetTemporaries(), "");

        // Then every run works again, the removal of everything included, and nothing is left.
        for (const std::vector<std::string>& arguments : {std::vector<std::string>{"/silent", "Glimmer"}, std::vector<std::string>{"/silent", "/uninstall"}})
        {
            SCOPED_TRACE(arguments.back());
            run = RunApp(arguments, served.Environment());
            EXPECT_EQ(run.ExitCode, 0) << run.Output << run.Errors << ReadLog();
            EXPECT_EQ(run.Errors, "");
            EXPECT_EQ(NetTemporaries(), "");
        }
        EXPECT_FALSE(fs::exists(NetGlimmerFolder())) << NetGlimmerFiles() << " files left";
    }
}

TEST(MStowbayNet, ASilentRunWhoseWorkNeedsALibraryThatCannotBeHadEndsWithFiveAndNamesIt)
{
    // In place of libarchive, which unpacks the plugin binaries' archive, on the loader's path:
    // a file that is no library, and a library that has none of its functions.
    MServedCopy served;
    const std::string stub = std::string(std::getenv("TMPDIR")) + "/libraries";
    const std::string library = stub + "/" + KESTOWE_SONAME_ARCHIVE;
    fs::create_directories(stub);
    const std::pair<std::string, std::function<void()>> cases[] = {
        {std::string("The library ") + KESTOWE_SONAME_ARCHIVE + " could not be loaded: ", [&] { WriteFile(library, "no library"); }},
        {std::string("The library ") + KESTOWE_SONAME_ARCHIVE + " has no function archive_", [&] { fs::copy_file(KESTOWE_OTHER_LIBRARY, library); }},
    };
    for (const auto& [reason, make] : cases)
    {
        SCOPED_TRACE(reason);
        NetFreshScratch();
        fs::remove(library);
        make();
        std::vector<std::pair<std::string, std::string>> environment = served.Environment();
        environment.emplace_back("LD_LIBRARY_PATH", stub);
        const MRun run = RunApp({"/silent", "Glimmer"}, environment);
        EXPECT_EQ(run.ExitCode, 5) << run.Output << run.Errors;
        EXPECT_TRUE(NetTextContains(run.Errors, "Package operation aborted: " + reason)) << run.Errors;
        EXPECT_TRUE(NetTextContains(run.Errors, "The run failed (exit code 5); the log ")) << run.Errors;
    }
}
