#pragma once

// The demo's download server for the tests of whole runs: the demo server's files made by
// tools/kestowe-demo, served by an nginx of their own with the test CA (tests/net's fixtures), and
// runs of the installer under strace that kill it at a chosen system call.

#include "AppProcess.h"

#include "../net/MNetTestEnvironment.h"

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace AppTest
{
/** The demo server's files, made by tools/kestowe-demo once per test process and variant. */
inline const std::string& NetDemoFiles(bool manyFiles = false)
{
    const auto make = [](const char* options) {
        const std::string out = MNetTest::MakeTempFolder("kestowe-demo-") + "/files";
        MNetTest::Run(MNetTest::Quote(KESTOWE_DEMO_TOOL) + " server " + MNetTest::Quote(std::string(KESTOWE_SOURCE_DIR) + "/resources/demo") +
                      " " + MNetTest::Quote(out) + options + " >/dev/null");
        return out;
    };
    if (manyFiles)
    {
        static const std::string folder = make(" --many-files");
        return folder;
    }
    static const std::string folder = make("");
    return folder;
}

/** A copy of the demo server's files (with Glimmer's 1,500 small files when asked) to spoil, served by an nginx of its own. */
class MServedCopy
{
public:
    explicit MServedCopy(bool manyFiles = false) : Folder(MNetTest::MakeTempFolder("kestowe-served-"))
    {
        std::filesystem::copy(NetDemoFiles(manyFiles), Folder + "/files", std::filesystem::copy_options::recursive);
        Server = std::make_unique<MNetTest::MNginxServer>(Folder + "/nginx", Folder + "/files", *MNetTest::Net().Certificates);
    }
    ~MServedCopy()
    {
        FaultServer.reset();
        Server.reset();
        std::error_code ignored;
        std::filesystem::remove_all(Folder, ignored);
    }

    /**
     * Serves the demo's release `state` (2: the one after the next release) from now on, with
     * the other `options` of tools/kestowe-demo (" --many-files"), made from `source` (the
     * demo's own by default, or a changed copy of it).
     */
    void Release(int state, const std::string& options = "", const std::string& source = std::string(KESTOWE_SOURCE_DIR) + "/resources/demo") const
    {
        MNetTest::Run(MNetTest::Quote(KESTOWE_DEMO_TOOL) + " server " + MNetTest::Quote(source) + " " + MNetTest::Quote(Folder + "/files") +
                      " --state " + std::to_string(state) + options + " >/dev/null");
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

/** True when strace can trace and kill the program here. */
inline bool NetCanTrace()
{
    return MNetTest::Capture("strace -f -qq -o /dev/null true >/dev/null 2>&1 && echo traced") == "traced\n";
}

/** The environment with the leak checker off. */
inline void NetWithoutLeakCheck(std::vector<std::pair<std::string, std::string>>& environment)
{
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    environment.emplace_back("ASAN_OPTIONS", std::string(sanitizer ? sanitizer : "") + ":detect_leaks=0");
}

/**
 * The command words that run what follows them under strace, which kills it at the system call
 * its `tracing` options choose ("-e", "inject=…:signal=KILL:when=N"…) and writes what it traced
 * to `output`. The leak checker cannot work in a traced process: the run's `environment` gets it
 * off.
 */
inline std::vector<std::string> NetTracedPrefix(std::vector<std::pair<std::string, std::string>>& environment, const std::vector<std::string>& tracing,
                                                const std::string& output = "/dev/null")
{
    NetWithoutLeakCheck(environment);
    std::vector<std::string> prefix = {"strace", "-f", "-qq", "-o", output};
    prefix.insert(prefix.end(), tracing.begin(), tracing.end());
    return prefix;
}

/** Runs the installer with `arguments` under strace (NetTracedPrefix). */
inline MRun NetRunTraced(const std::vector<std::string>& arguments, std::vector<std::pair<std::string, std::string>> environment,
                         const std::vector<std::string>& tracing, const std::string& output = "/dev/null")
{
    const std::vector<std::string> prefix = NetTracedPrefix(environment, tracing, output);
    return RunApp(arguments, environment, prefix);
}

/** Where a run is killed: strace's options for it. */
struct MNetKill
{
    std::string Name;
    std::vector<std::string> Tracing;
};

/** A kill at the `number`th call of `syscall` in a thread (`path`: only calls naming that path count). */
inline MNetKill NetKillAt(const std::string& name, const std::string& syscall, int number, const std::string& path = "")
{
    MNetKill kill{name, {"-e", "trace=" + syscall, "-e", "inject=" + syscall + ":signal=KILL:when=" + std::to_string(number)}};
    if (!path.empty())
        kill.Tracing.insert(kill.Tracing.begin(), {"-P", path});
    return kill;
}
} // namespace AppTest
