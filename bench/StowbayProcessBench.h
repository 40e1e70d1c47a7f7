#pragma once

// What the benchmarks of whole installer runs share: the demo download server's files made by
// the demo tool (optionally with a catalogue of any size in place of the demo's), nginx over TLS
// on the loopback address serving them, and the installer started as a program in a scratch
// HOME, KESTOWE_ROOT and TMPDIR of its own, timed from its start to its end with the peak of its
// resident memory.

#include "../tests/net/MNetTestServers.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace StowbayProcessBench
{
/** How a program ran: its exit code, the wall time from its start to its end, its peak resident memory. */
struct MRun
{
    int Code = -1;
    double Milliseconds = 0;
    double PeakMB = 0;
};

/**
 * Runs the program `arguments[0]` (an absolute path) to its end with the variables `environment`
 * ("NAME=value") added to this process's and DISPLAY removed; its output goes to `output`.
 */
inline MRun RunProgram(const std::vector<std::string>& arguments, const std::vector<std::string>& environment, const std::string& output)
{
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child < 0)
        throw std::runtime_error("cannot start " + arguments[0]);
    if (child == 0)
    {
        for (const std::string& variable : environment)
            ::putenv(const_cast<char*>(variable.c_str()));
        ::unsetenv("DISPLAY");
        const int file = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (file < 0 || ::dup2(file, 1) < 0 || ::dup2(file, 2) < 0)
            ::_exit(127);
        ::execv(arguments[0].c_str(), argv.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    MRun run;
    run.Milliseconds = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    run.Code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.PeakMB = static_cast<double>(usage.ru_maxrss) / 1024.0;
    return run;
}

/** The demo server's files (state 1) in `folder`/files, made by the demo tool from the demo's sources. */
inline void MakeDemoServer(const std::string& folder)
{
    MNetTest::Run(MNetTest::Quote(KESTOWE_DEMO_TOOL) + " server " + MNetTest::Quote(std::string(KESTOWE_SOURCE_DIR) + "/resources/demo") + " " +
                  MNetTest::Quote(folder + "/files") + " > /dev/null");
}

/**
 * A catalogue of `plugins` plugins made by the demo tool in `folder`/catalogue, served in place of
 * the demo's: "definition.xml" (its text, also the server's second chance) and
 * "KWINSTALLERDATABASE.xml" are the texts a reader of the catalogue reads.
 */
inline void ServeCatalogue(const std::string& folder, int plugins)
{
    const std::string catalogue = folder + "/catalogue";
    MNetTest::Run(MNetTest::Quote(KESTOWE_DEMO_TOOL) + " catalogue " + std::to_string(plugins) + " " + MNetTest::Quote(catalogue) + " > /dev/null");
    const std::string served = folder + "/files/downloads/kestowe/";
    const auto replace = std::filesystem::copy_options::overwrite_existing;
    std::filesystem::copy_file(catalogue + "/KWInstallerDefinition.mbx", served + "KWInstallerDefinition.mbx", replace);
    std::filesystem::copy_file(catalogue + "/definition.xml", served + "KWInstallerDefinition.install", replace);
    std::filesystem::copy_file(catalogue + "/KWINSTALLERDATABASE.xml", served + "KWINSTALLERDATABASE.xml", replace);
}

/** nginx over TLS on the loopback address serving `folder`/files below "/files/", with its CA. */
struct MServer
{
    explicit MServer(const std::string& folder)
    {
        Certificates = std::make_unique<MNetTest::MTestCertificates>(folder);
        Nginx = std::make_unique<MNetTest::MNginxServer>(folder + "/nginx", folder + "/files", *Certificates);
    }

    /** The access log's lines written since the log held `before` bytes. */
    std::string LogSince(size_t before) const { return MNetTest::ReadText(Nginx->AccessLog).substr(before); }
    size_t LogSize() const { return MNetTest::ReadText(Nginx->AccessLog).size(); }

    std::unique_ptr<MNetTest::MTestCertificates> Certificates;
    std::unique_ptr<MNetTest::MNginxServer> Nginx;
};

/** The installer as a program against the server, in the scratch folder `scratch` (made when missing). */
inline MRun RunInstaller(const MServer& server, const std::string& scratch, const std::vector<std::string>& arguments)
{
    for (const char* part : {"home", "root", "tmp", "run"})
        std::filesystem::create_directories(scratch + "/" + part);
    std::filesystem::permissions(scratch + "/run", std::filesystem::perms::owner_all);
    std::vector<std::string> command = {KESTOWE_APP};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return RunProgram(command,
                      {"HOME=" + scratch + "/home", "KESTOWE_ROOT=" + scratch + "/root", "TMPDIR=" + scratch + "/tmp",
                       "XDG_RUNTIME_DIR=" + scratch + "/run", "KESTOWE_SERVER=" + server.Nginx->Url("/files"),
                       "KESTOWE_CA_FILE=" + server.Certificates->CA},
                      scratch + "/output.txt");
}

/** The number of requests (lines) in an access log's text. */
inline size_t RequestsOf(const std::string& log)
{
    size_t lines = 0;
    for (const char c : log)
        lines += c == '\n' ? 1 : 0;
    return lines;
}
} // namespace StowbayProcessBench
