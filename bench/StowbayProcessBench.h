#pragma once

// What the benchmarks of whole installer runs share: the demo download server's files made by
// the demo tool (optionally with a catalogue of any size, or a package of any shape, in place of
// the demo's), nginx over TLS on the loopback address serving them, the installer started as a
// program in a scratch HOME, KESTOWE_ROOT and TMPDIR of its own, timed from its start to its end
// with its processor time and the peak of its resident memory, and the comparison of such runs
// with a peer's, round by round.

#include "../tests/net/MNetTestServers.h"

#include "kernel/MFileStream.h"
#include "kernel/MLargeResourceLibrary.h"
#include "kernel/MProgressWindowOrBar.h"
#include "kernel/MXmlItem.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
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
/**
 * How a program ran: its exit code, the wall time from its start to its end, its processor time
 * (user and system, its waited-for children included), its peak resident memory.
 */
struct MRun
{
    int Code = -1;
    double Milliseconds = 0;
    double CpuMilliseconds = 0;
    double PeakMB = 0;
};

/** The processor time of a finished process and its waited-for children, in milliseconds. */
inline double CpuMillisecondsOf(const rusage& usage)
{
    const auto milliseconds = [](const timeval& time) { return static_cast<double>(time.tv_sec) * 1000.0 + static_cast<double>(time.tv_usec) / 1000.0; };
    return milliseconds(usage.ru_utime) + milliseconds(usage.ru_stime);
}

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
    run.CpuMilliseconds = CpuMillisecondsOf(usage);
    run.PeakMB = static_cast<double>(usage.ru_maxrss) / 1024.0;
    return run;
}

/** Runs a shell command line to its end, timed as RunProgram times a program (the shell's children included). */
inline MRun RunShell(const std::string& command, const std::string& output)
{
    return RunProgram({"/bin/sh", "-c", command}, {}, output);
}

/** Lets the system write out what is pending below `folder`, so that no timed run pays for another's writes. */
inline void Settle(const std::string& folder)
{
    MNetTest::Run("sync -f " + MNetTest::Quote(folder));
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

/**
 * A package of the shape a real one has, built from the tree `tree` (the files and folders below
 * it, all created with the time "2024-01-01 00:00:00") and served as the demo's Glimmer 2.0 in
 * the server files `folder`/files (made by MakeDemoServer): the package file, its MD5 list and its
 * size in the package database. Glimmer installs into its own folder of the shared data folder.
 */
inline void ServeGlimmerPackage(const std::string& folder, const std::string& tree)
{
    MXmlItem definition{MStringT<60>("Component")};
    definition.SetAttribute(MStringT<60>("name"), MVariant(MStringT<60>("Glimmer")));
    definition.SetAttribute(MStringT<60>("destination"), MVariant(MStringT<60>("{data}/Glimmer")));
    const std::function<void(MXmlItem&, const std::filesystem::path&)> add = [&](MXmlItem& parent, const std::filesystem::path& below) {
        std::vector<std::filesystem::directory_entry> entries(std::filesystem::directory_iterator(std::filesystem::path(tree) / below), {});
        std::sort(entries.begin(), entries.end());
        for (const std::filesystem::directory_entry& entry : entries)
        {
            const std::string name = entry.path().filename().string();
            const std::string path = (below / name).string();
            MXmlItem* item = parent.AddSubItem(MStringT<60>(entry.is_directory() ? "dir" : "file"));
            item->SetAttribute(MStringT<60>("name"), MVariant(MStringT<60>(name.c_str())));
            item->SetAttribute(MStringT<60>("path"), MVariant(MStringT<60>(path.c_str())));
            item->SetAttribute(MStringT<60>("op"), MVariant(MStringT<60>("create")));
            if (entry.is_directory())
                add(*item, below / name);
            else
                item->SetAttribute(MStringT<60>("time"), MVariant(MStringT<60>("2024-01-01 00:00:00")));
        }
    };
    add(definition, {});
    const std::string package = folder + "/files/KWPKG/Glimmer/Glimmer_2.0.pkgm";
    {
        MFileStream output(MStringT<60>(package.c_str()), MFileStream::FlagWrite | MFileStream::FlagCreate);
        MLargeResourceLibrary::MItemResolver resolver;
        MProgressWindowOrBar progress;
        MLargeResourceLibrary::Compile(MStringT<60>(tree.c_str()), definition, output, resolver, progress,
                                       MLargeResourceLibrary::FlagDefinitionCompressed | MLargeResourceLibrary::FlagSequential, 80);
    }
    MNetTest::MakeMD5List(package);
    const std::string databasePath = folder + "/files/downloads/kestowe/KWINSTALLERDATABASE.xml";
    MXmlItem database;
    database.LoadXML(MStringT<60>(databasePath.c_str()));
    MXmlItem* glimmer = database.GetExistingSubItem(MStringT<60>("packages"), MStringT<60>("name"), MVariant(MStringT<60>("Glimmer")));
    if (!glimmer || !glimmer->GetFirstChild())
        throw std::runtime_error("the demo database has no Glimmer");
    glimmer->GetFirstChild()->SetAttribute(MStringT<60>("size"),
                                           MVariant(MStringT<60>(std::to_string(std::filesystem::file_size(package)).c_str())));
    database.SaveXML(MStringT<60>(databasePath.c_str()), false);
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

//==================================================================================================
// Rounds

/** The system's load average over the last minute. */
inline double LoadAverage()
{
    double load[1] = {0};
    return ::getloadavg(load, 1) == 1 ? load[0] : -1;
}

inline double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

/**
 * Ours beside the peer, round by round: each iteration of `state` runs `ours`, then `peer` (each
 * prepares what it needs untimed, and times only its program), so that both meet the machine as
 * it is in that round. The iteration's time is ours; the row's counters are the medians of both ("ours_ms",
 * "peer_ms"), their ratio, the same for processor time when `cpu` is set ("ours_cpu_ms",
 * "peer_cpu_ms", "cpu_ratio"), and the load average when the row ended ("load"). A run that
 * fails ends the row with an error.
 */
inline void Compare(benchmark::State& state, const std::function<MRun()>& ours, const std::function<MRun()>& peer, bool cpu = false)
{
    std::vector<double> oursTimes, peerTimes, oursCpu, peerCpu;
    for (auto _ : state)
    {
        const MRun our = ours();
        const MRun their = peer();
        state.SetIterationTime(our.Milliseconds / 1000.0);
        if (our.Code != 0 || their.Code != 0)
        {
            state.SkipWithError(our.Code != 0 ? "our run failed" : "the peer failed");
            return;
        }
        oursTimes.push_back(our.Milliseconds);
        peerTimes.push_back(their.Milliseconds);
        oursCpu.push_back(our.CpuMilliseconds);
        peerCpu.push_back(their.CpuMilliseconds);
    }
    state.counters["ours_ms"] = Median(oursTimes);
    state.counters["peer_ms"] = Median(peerTimes);
    state.counters["ratio"] = Median(oursTimes) / Median(peerTimes);
    if (cpu)
    {
        state.counters["ours_cpu_ms"] = Median(oursCpu);
        state.counters["peer_cpu_ms"] = Median(peerCpu);
        state.counters["cpu_ratio"] = Median(oursCpu) / Median(peerCpu);
    }
    state.counters["load"] = LoadAverage();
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
