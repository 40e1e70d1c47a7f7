// Whole silent runs of the installer as a program (from its start to its end) against nginx over
// TLS on the loopback address, each beside the tool a user would otherwise use on the same files
// and held to its goal (RunRow: ours and the peer in alternating order, the medians with their
// ranges, the load average at the row's start and end, the goals with their verdicts, and the
// file system the runs wrote to):
//
// - BM_SilentAlphaInstall: the silent installation of the demo's Alpha from a fresh start
//   (catalogue, security info, packages, installation, permission repair) with the connections it
//   opened to the server (nginx's access log), beside one curl fetching the same files in the same
//   order over one connection. Goal: 5 times curl.
// - BM_SilentInstallOfFiles/files:N/ext4_image:1|0: the silent installation of a package of N
//   files of 2 KB in 100 folders (served as the demo's Glimmer) from a fresh start, beside `tar
//   -xf` of the same tree followed by `sync -f` of the target. Both write on an ext4 image of the
//   row's own, mounted through a loop device without `discard` (ext4_image:1), or in the scratch
//   folder on its own file system (ext4_image:0). Goal: 3 times tar and sync for 20,000 files,
//   2.5 times for 2,000, where the fixed part of a run weighs more.
// - BM_SilentRemovalOfFiles/files:N/ext4_image:1|0: the silent removal of that installation,
//   beside `rm -rf` of the same tree followed by `sync -f`, on the same two places. Goal: 2 times
//   rm and sync for 20,000 files, 1.5 times for 2,000.
// - BM_SilentRunForAnotherAccountsHome/files:N/removal:0|1: as root, the silent installation
//   (removal:0) or removal (removal:1) of the package of N small files into root's folders below
//   KESTOWE_ROOT, with HOME another account's (nobody's) home, as `sudo -E` gives it: the run does
//   the work in his home with his rights and that in root's folders with root's. Beside the same
//   run with root's own home, in alternating order. Goal: 1.1 times the run with root's home.
//   Rows of a process that is not root, or whose scratch folder another account cannot reach
//   (bench.sh makes it in TMPDIR), are skipped.
// - BM_HelpRun and BM_SilentRemovalOfNothing: the fixed part of every run, a run that has no work
//   to do, on the settings a first run (not timed) left: "/help", which prints the usage, and a
//   silent removal with nothing installed (the connection test and the catalogue, then nothing
//   to remove), with their peak memory. Goal: 20 ms of processor time (user and system, from the
//   program's start to its end).
// - BM_SilentDownloadOfLargePackage: the silent installation of a package of one file of 1 GiB
//   (KESTOWE_RUN_BENCH_MIB sets another size in MiB), its file already in place from an earlier
//   installation (the same time and size, which the installation leaves as it is), so that the
//   run is its download step (transfer, block-wise MD5 check, cache) between its start and its
//   end; beside `curl -o` of the same file from the same server, and for the processor time
//   beside `curl -o` plus `md5sum` of the file. Goals: 1.5 times curl's wall time, 1.5 times the
//   processor time of curl and md5sum.
// - BM_SilentRunOver20000PluginCatalogue/same_bytes:0|1: a silent run over a catalogue of 20,000
//   plugins (`kestowe-demo catalogue 20000`: the definition and the package database downloaded,
//   parsed, cached and built into items; a removal of everything, of which nothing is installed)
//   with the peak of its resident memory, on the settings an earlier run left. The run reads the
//   definition in its compressed binary form (about 280 KB) and the database as text (about
//   15 MB). Its peer, with same_bytes:0, is `xmllint --noout` of the definition's text (about
//   4.7 MB, more to parse than the binary form) and the database's text from the disk, the peer
//   the goal was set against (4 times its time, 1.5 times its peak memory: a store read costs
//   about its tree, so the run holds little beyond the trees xmllint builds too); with same_bytes:1 it
//   is curl fetching the very requests the run made (the same bytes over one connection) and
//   `xmllint --noout` of the database it fetched: no outside tool reads the binary form, so that
//   peer only fetches it (goal: 4 times its time). "ours_MB" and "peer_MB" count the bytes each
//   side fetched or read.
//
// Each row runs Rounds() rounds (KESTOWE_BENCH_ROUNDS, else 5). The servers' files are made by
// the demo tool and the benchmark's own set-up in a private folder when a row first needs them,
// and removed at exit; an ext4 image lives as long as its row.

#include "StowbayProcessBench.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
namespace fs = std::filesystem;
using namespace StowbayProcessBench;
using MNetTest::Quote;

/** The private folder and the servers made in it, each when first asked for. */
struct Setup
{
    Setup() : Folder(MNetTest::MakeTempFolder("kestowe-runbench-")) {}
    ~Setup()
    {
        Servers.clear();
        std::error_code ignored;
        fs::remove_all(Folder, ignored);
    }

    /** The demo's server. */
    MServer& Demo()
    {
        return Server("demo", [](const std::string&) {});
    }

    /** A server named `name` (its files in Folder/name), made by the demo tool and then changed by `change`. */
    MServer& Server(const std::string& name, const std::function<void(const std::string&)>& change)
    {
        std::unique_ptr<MServer>& server = Servers[name];
        if (!server)
        {
            const std::string folder = Folder + "/" + name;
            MakeDemoServer(folder);
            change(folder);
            server = std::make_unique<MServer>(folder);
        }
        return *server;
    }

    std::string Folder;
    std::map<std::string, std::unique_ptr<MServer>> Servers;
};

Setup& GetSetup()
{
    static Setup setup;
    return setup;
}

/** The addresses of the requests in an access log's text ("GET /files/... HTTP/..."), in order. */
std::vector<std::string> RequestedPaths(const std::string& log)
{
    std::vector<std::string> paths;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
    {
        const size_t path = line.find(' ');
        if (path != std::string::npos)
            paths.push_back(line.substr(path + 1, line.find(' ', path + 1) - path - 1));
    }
    return paths;
}

/** A fresh scratch folder for a run (HOME, KESTOWE_ROOT, TMPDIR and the runtime folder below it). */
std::string FreshScratch(const std::string& scratch)
{
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
    return scratch;
}

/** Where Glimmer's files are installed below a run's scratch folder. */
std::string GlimmerFolder(const std::string& scratch)
{
    return scratch + "/root/Library/Application Support/Brenmoor/Glimmer";
}

size_t CountFiles(const std::string& folder)
{
    size_t files = 0;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator(); it.increment(error))
        files += it->is_regular_file() ? 1 : 0;
    return files;
}

std::string RunLog(const std::string& scratch)
{
    return MNetTest::ReadText(scratch + "/home/Library/Application Support/Brenmoor/Downloader/log.txt");
}

//==================================================================================================
// A one-plugin installation

/**
 * The shell command of one curl fetching the server's addresses `paths` in their order over one
 * connection into `target`/0, `target`/1, …; its list of addresses is written to `list`.
 */
std::string CurlFetching(const MServer& server, const std::vector<std::string>& paths, const std::string& list, const std::string& target)
{
    std::string lines;
    for (size_t i = 0; i < paths.size(); ++i)
        lines += "url = \"" + server.Nginx->Url(paths[i]) + "\"\noutput = \"" + target + "/" + std::to_string(i) + "\"\n";
    MNetTest::WriteText(list, lines);
    return "curl -s -S --fail --create-dirs --cacert " + Quote(server.Certificates->CA) + " -K " + Quote(list);
}

void BM_SilentAlphaInstall(benchmark::State& state)
{
    Guard(state, [&] {
        MServer& server = GetSetup().Demo();
        const std::string folder = GetSetup().Folder;
        std::vector<std::string> paths;
        size_t connections = 0, peerConnections = 0;
        MRow row;
        row.Ours = [&] {
            const std::string scratch = FreshScratch(folder + "/alpha");
            const size_t before = server.LogSize();
            const MRun run = RunInstaller(server, scratch, {"/silent", "Alpha"});
            const std::string log = server.LogSince(before);
            connections = MNetTest::ConnectionsOf(log).size();
            paths = RequestedPaths(log);
            return run;
        };
        // The requests of ours' latest run: the first round runs ours first.
        row.Peer = [&] {
            const std::string target = folder + "/curl";
            fs::remove_all(target);
            const std::string command = CurlFetching(server, paths, folder + "/curl.list", target);
            const size_t before = server.LogSize();
            const MRun run = RunShell(command, folder + "/curl.txt");
            peerConnections = MNetTest::ConnectionsOf(server.LogSince(before)).size();
            return run;
        };
        row.Goals = {{MGoal::Measure::Ratio, 5}};
        row.FileSystem = FileSystemOf(folder);
        row.PeerName = "curl of the same requests";
        RunRow(state, row);
        state.counters["requests"] = static_cast<double>(paths.size());
        state.counters["connections"] = static_cast<double>(connections);
        state.counters["peer_connections"] = static_cast<double>(peerConnections);
    });
}
BENCHMARK(BM_SilentAlphaInstall)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(Rounds());

//==================================================================================================
// Packages of many small files

/** `files` files of 2 KB in 100 folders below `tree`, of bytes that hardly compress, with some runs that do. */
void MakeSmallFilesTree(const std::string& tree, int files)
{
    std::vector<char> bytes(2048);
    unsigned long long seed = 7;
    const int folders = 100;
    const int perFolder = (files + folders - 1) / folders;
    for (int folder = 0; folder < folders; ++folder)
    {
        const std::string folderPath = tree + "/folder" + std::to_string(folder);
        fs::create_directories(folderPath);
        for (int file = folder * perFolder; file < std::min(files, (folder + 1) * perFolder); ++file)
        {
            for (char& byte : bytes)
            {
                seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
                byte = (seed >> 62) == 0 ? 'a' : static_cast<char>(seed >> 33);
            }
            std::ofstream(folderPath + "/item" + std::to_string(file) + ".bin", std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        }
    }
}

/** The server whose Glimmer is `files` small files, and the tree's tar archive for the peers. */
struct MSmallFiles
{
    MServer* Server = nullptr;
    std::string Archive;
};

MSmallFiles& SmallFiles(int files)
{
    static std::map<int, MSmallFiles> made;
    MSmallFiles& entry = made[files];
    if (!entry.Server)
    {
        Setup& setup = GetSetup();
        const std::string name = "files-" + std::to_string(files);
        const std::string tree = setup.Folder + "/" + name + "-tree";
        entry.Archive = setup.Folder + "/" + name + ".tar";
        MakeSmallFilesTree(tree, files);
        MNetTest::Run("tar -C " + Quote(tree) + " -cf " + Quote(entry.Archive) + " .");
        entry.Server = &setup.Server(name, [&tree](const std::string& folder) { ServeGlimmerPackage(folder, tree); });
        fs::remove_all(tree);
    }
    return entry;
}

/** The tree put in place at `target` with tar and synced, untimed. */
void PlaceTree(const MSmallFiles& files, const std::string& target)
{
    fs::remove_all(target);
    fs::create_directories(target);
    MNetTest::Run("tar -xf " + Quote(files.Archive) + " -C " + Quote(target) + " && sync -f " + Quote(target));
}

MWriteFolder::Place PlaceOf(const benchmark::State& state)
{
    return state.range(1) != 0 ? MWriteFolder::Place::Ext4Image : MWriteFolder::Place::ScratchFolder;
}

void BM_SilentInstallOfFiles(benchmark::State& state)
{
    Guard(state, [&] {
        const int count = static_cast<int>(state.range(0));
        MSmallFiles& files = SmallFiles(count);
        const MWriteFolder volume(GetSetup().Folder, PlaceOf(state));
        const std::string folder = volume.Path;
        MRow row;
        row.Ours = [&] {
            const std::string scratch = FreshScratch(folder + "/install");
            Settle(folder);
            MRun run = RunInstaller(*files.Server, scratch, {"/silent", "Glimmer"});
            if (const size_t installed = CountFiles(GlimmerFolder(scratch)); installed != static_cast<size_t>(count))
                run.Failure = "the installation put " + std::to_string(installed) + " of " + std::to_string(count) + " files in place";
            return run;
        };
        row.Peer = [&] {
            const std::string target = folder + "/extracted";
            fs::remove_all(target);
            fs::create_directories(target);
            Settle(folder);
            return RunShell("tar -xf " + Quote(files.Archive) + " -C " + Quote(target) + " && sync -f " + Quote(target), folder + "/tar.txt");
        };
        row.Goals = {{MGoal::Measure::Ratio, count < 20000 ? 2.5 : 3.0}};
        row.FileSystem = volume.FileSystem;
        row.PeerName = "tar -xf + sync -f";
        RunRow(state, row);
        state.counters["files"] = count;
    });
}
BENCHMARK(BM_SilentInstallOfFiles)
    ->ArgNames({"files", "ext4_image"})
    ->Args({20000, 1})
    ->Args({2000, 1})
    ->Args({20000, 0})
    ->Args({2000, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(Rounds());

void BM_SilentRemovalOfFiles(benchmark::State& state)
{
    Guard(state, [&] {
        const int count = static_cast<int>(state.range(0));
        MSmallFiles& files = SmallFiles(count);
        const MWriteFolder volume(GetSetup().Folder, PlaceOf(state));
        const std::string folder = volume.Path;
        MRow row;
        row.Ours = [&] {
            const std::string scratch = FreshScratch(folder + "/remove");
            MRun install = RunInstaller(*files.Server, scratch, {"/silent", "Glimmer"});
            if (install.Code != 0)
            {
                install.Failure = "the installation before the removal failed";
                return install;
            }
            Settle(folder);
            MRun run = RunInstaller(*files.Server, scratch, {"/silent", "/uninstall", "Glimmer"});
            if (const size_t left = CountFiles(GlimmerFolder(scratch)); left != 0)
                run.Failure = "the removal left " + std::to_string(left) + " files";
            return run;
        };
        row.Peer = [&] {
            const std::string target = folder + "/extracted";
            PlaceTree(files, target);
            return RunShell("rm -rf " + Quote(target) + " && sync -f " + Quote(folder), folder + "/rm.txt");
        };
        row.Goals = {{MGoal::Measure::Ratio, count < 20000 ? 1.5 : 2.0}};
        row.FileSystem = volume.FileSystem;
        row.PeerName = "rm -rf + sync -f";
        RunRow(state, row);
        state.counters["files"] = count;
    });
}
BENCHMARK(BM_SilentRemovalOfFiles)
    ->ArgNames({"files", "ext4_image"})
    ->Args({20000, 1})
    ->Args({2000, 1})
    ->Args({20000, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(Rounds());

/**
 * Lets another account pass every folder from `folder` up to the folder holding the temporary
 * folder (bench.sh's scratch folder, made for this benchmark): its runs then reach a home below
 * them. False, with nothing changed above that folder, when the way there is closed to others.
 */
bool LetOthersPass(const std::string& folder)
{
    const char* temporary = std::getenv("TMPDIR");
    if (!temporary || temporary[0] != '/')
        return false;
    const fs::path top = fs::path(temporary).parent_path();
    for (fs::path step = top.parent_path();; step = step.parent_path())
    {
        struct stat info{};
        if (::stat(step.c_str(), &info) != 0 || (info.st_mode & S_IXOTH) == 0)
            return false;
        if (step == step.root_path())
            break;
    }
    const std::string prefix = top.string() + "/";
    for (fs::path step = fs::path(folder);; step = step.parent_path())
    {
        if (step != top && step.string().rfind(prefix, 0) != 0)
            return false;
        fs::permissions(step, fs::perms::others_exec, fs::perm_options::add);
        if (step == top)
            return true;
    }
}

void BM_SilentRunForAnotherAccountsHome(benchmark::State& state)
{
    Guard(state, [&] {
        if (::geteuid() != 0)
            return state.SkipWithError("only a run as root works in another account's home");
        const int count = static_cast<int>(state.range(0));
        const bool removal = state.range(1) != 0;
        MSmallFiles& files = SmallFiles(count);
        const std::string folder = GetSetup().Folder + "/another-home";
        fs::create_directories(folder);
        if (!LetOthersPass(folder))
            return state.SkipWithError("another account cannot reach the scratch folder: run it with TMPDIR in a folder others may pass");
        // One run of either kind: his home (owned by nobody) or root's own.
        const auto runOnce = [&](bool his) {
            const std::string scratch = FreshScratch(folder + (his ? "/his" : "/roots"));
            fs::create_directories(scratch + "/home");
            fs::permissions(scratch, fs::perms::others_exec, fs::perm_options::add);
            if (his)
                ::chown((scratch + "/home").c_str(), 65534, 65534);
            if (removal)
            {
                MRun install = RunInstaller(*files.Server, scratch, {"/silent", "Glimmer"});
                if (install.Code != 0)
                {
                    install.Failure = "the installation before the removal failed";
                    return install;
                }
            }
            Settle(folder);
            MRun run = RunInstaller(*files.Server, scratch, removal ? std::vector<std::string>{"/silent", "/uninstall", "Glimmer"}
                                                                   : std::vector<std::string>{"/silent", "Glimmer"});
            const size_t installed = CountFiles(GlimmerFolder(scratch));
            if (run.Code == 0 && installed != (removal ? 0 : static_cast<size_t>(count)))
                run.Failure = "the run left " + std::to_string(installed) + " files of " + std::to_string(count);
            return run;
        };
        MRow row;
        row.Ours = [&] { return runOnce(true); };
        row.Peer = [&] { return runOnce(false); };
        row.Goals = {{MGoal::Measure::Ratio, 1.1}};
        row.FileSystem = FileSystemOf(folder);
        row.PeerName = "the same run as root with root's home";
        row.What = removal ? "removal" : "installation";
        RunRow(state, row);
        state.counters["files"] = count;
    });
}
BENCHMARK(BM_SilentRunForAnotherAccountsHome)
    ->ArgNames({"files", "removal"})
    ->Args({2000, 0})
    ->Args({2000, 1})
    ->Args({20000, 0})
    ->Args({20000, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(Rounds());

//==================================================================================================
// The fixed part of a run

/**
 * A run of `arguments` that ends with `exitCode` and has nothing to do, against the demo's
 * server in a scratch folder of its own, held to its processor time; a first run, not timed,
 * leaves the settings that a user's later runs find.
 */
void RunWithoutWork(benchmark::State& state, const std::string& name, const std::vector<std::string>& arguments, int exitCode, const std::string& what)
{
    Guard(state, [&] {
        MServer& server = GetSetup().Demo();
        const std::string scratch = FreshScratch(GetSetup().Folder + "/" + name);
        const auto runOnce = [&] {
            MRun run = RunInstaller(server, scratch, arguments);
            if (run.Code == exitCode)
                run.Code = 0;
            else
                run.Failure = "the run ended with exit code " + std::to_string(run.Code) + ", not " + std::to_string(exitCode);
            return run;
        };
        const MRun first = runOnce();
        if (!first.Failure.empty())
            return state.SkipWithError(("the first run: " + first.Failure).c_str());
        MRow row;
        row.Ours = runOnce;
        row.Goals = {{MGoal::Measure::CpuMilliseconds, 20}};
        row.FileSystem = FileSystemOf(scratch);
        row.ShowPeak = true;
        row.What = what;
        RunRow(state, row);
    });
}

void BM_HelpRun(benchmark::State& state)
{
    RunWithoutWork(state, "help", {"/help"}, 3, "/help");
}
BENCHMARK(BM_HelpRun)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(Rounds());

void BM_SilentRemovalOfNothing(benchmark::State& state)
{
    RunWithoutWork(state, "nothing", {"/silent", "/uninstall"}, 0, "/silent /uninstall, nothing installed");
}
BENCHMARK(BM_SilentRemovalOfNothing)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(Rounds());

//==================================================================================================
// The download of a large package

long long LargePackageBytes()
{
    const char* mib = std::getenv("KESTOWE_RUN_BENCH_MIB");
    return (mib && std::atoll(mib) > 0 ? std::atoll(mib) : 1024) * 1048576LL;
}

void BM_SilentDownloadOfLargePackage(benchmark::State& state)
{
    Guard(state, [&] {
        Setup& setup = GetSetup();
        const std::string folder = setup.Folder;
        const std::string scratch = folder + "/large-package-run";
        MServer& server = setup.Server("large-package", [&](const std::string& files) {
            const std::string tree = folder + "/large-package-tree";
            fs::create_directories(tree);
            MNetTest::Run("head -c " + std::to_string(LargePackageBytes()) + " /dev/urandom > " + Quote(tree + "/Samples.bin"));
            ServeGlimmerPackage(files, tree);
            fs::remove_all(tree);
        });
        // The earlier installation that leaves the file in place; every timed run starts with a
        // fresh home (no settings, no cache) on that root.
        FreshScratch(scratch);
        if (RunInstaller(server, scratch, {"/silent", "Glimmer"}).Code != 0)
            return state.SkipWithError("the first installation failed");
        std::vector<double> peaks;
        MRow row;
        row.Ours = [&] {
            for (const char* part : {"home", "tmp", "run"})
                fs::remove_all(scratch + "/" + part);
            Settle(folder);
            MRun run = RunInstaller(server, scratch, {"/silent", "Glimmer"});
            if (RunLog(scratch).find("has identical timestamp") == std::string::npos)
                run.Failure = "the run installed the file again: it measured more than the download";
            peaks.push_back(run.PeakMB);
            return run;
        };
        const std::string url = server.Nginx->Url("/files/KWPKG/Glimmer/Glimmer_2.0.pkgm");
        row.Peer = [&] {
            const std::string target = folder + "/curl-package.pkgm";
            fs::remove_all(target);
            Settle(folder);
            MRun curl = RunShell("curl -s -S --fail --cacert " + Quote(server.Certificates->CA) + " -o " + Quote(target) + " " + Quote(url), folder + "/curl.txt");
            const MRun md5sum = RunShell("md5sum " + Quote(target) + " > /dev/null", folder + "/md5sum.txt");
            // The wall time is the transfer's; the processor time is the transfer's and the check's.
            curl.CpuMilliseconds += md5sum.CpuMilliseconds;
            curl.Code = curl.Code != 0 ? curl.Code : md5sum.Code;
            fs::remove_all(target);
            return curl;
        };
        row.Goals = {{MGoal::Measure::Ratio, 1.5}, {MGoal::Measure::CpuRatio, 1.5}};
        row.FileSystem = FileSystemOf(folder);
        row.PeerName = "curl -o (cpu: + md5sum)";
        RunRow(state, row);
        state.counters["MiB"] = static_cast<double>(LargePackageBytes() / 1048576);
        state.counters["peak_MB"] = Median(peaks);
        fs::remove_all(scratch);
    });
}
BENCHMARK(BM_SilentDownloadOfLargePackage)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(Rounds());

//==================================================================================================
// A large catalogue

/** A silent removal of everything over the 20,000-plugin catalogue; the settings written by a first run stay. */
void BM_SilentRunOver20000PluginCatalogue(benchmark::State& state)
{
    Guard(state, [&] {
        const bool sameBytes = state.range(0) != 0;
        Setup& setup = GetSetup();
        MServer& server = setup.Server("large-catalogue", [](const std::string& folder) { ServeCatalogue(folder, 20000); });
        const std::string scratch = FreshScratch(setup.Folder + "/large-run");
        std::vector<std::string> paths;
        long long oursBytes = 0, peerBytes = 0;
        const auto runOurs = [&] {
            const size_t before = server.LogSize();
            MRun run = RunInstaller(server, scratch, {"/silent", "/uninstall"});
            const std::string log = server.LogSince(before);
            paths = RequestedPaths(log);
            oursBytes = BytesOf(log);
            return run;
        };
        // The first run (not timed) leaves the settings files a user's later runs read.
        if (runOurs().Code != 0)
            return state.SkipWithError("the silent run failed");
        std::vector<double> connections;
        MRow row;
        row.Ours = [&] {
            const size_t before = server.LogSize();
            const MRun run = runOurs();
            connections.push_back(static_cast<double>(MNetTest::ConnectionsOf(server.LogSince(before)).size()));
            return run;
        };
        const std::string xmllint = MNetTest::FindProgram("xmllint");
        if (!sameBytes)
        {
            // xmllint reading the definition's and the database's text from the disk.
            const std::string catalogue = setup.Folder + "/large-catalogue/catalogue/";
            const std::vector<std::string> texts = {catalogue + "definition.xml", catalogue + "KWINSTALLERDATABASE.xml"};
            peerBytes = static_cast<long long>(fs::file_size(texts[0]) + fs::file_size(texts[1]));
            row.Peer = [&, texts] { return RunProgram({xmllint, "--noout", texts[0], texts[1]}, {}, setup.Folder + "/xmllint.txt"); };
            row.Goals = {{MGoal::Measure::Ratio, 4}, {MGoal::Measure::PeakRatio, 1.5}};
            row.PeerName = "xmllint --noout of the definition's and the database's text";
        }
        else
        {
            // curl fetching what ours' latest run fetched, then xmllint reading the database it fetched.
            row.Peer = [&] {
                const auto database = std::find_if(paths.begin(), paths.end(), [](const std::string& path) {
                    return path.size() >= 24 && path.compare(path.size() - 24, 24, "/KWINSTALLERDATABASE.xml") == 0;
                });
                if (database == paths.end())
                {
                    MRun missing;
                    missing.Failure = "our run fetched no package database";
                    return missing;
                }
                const std::string target = setup.Folder + "/curl";
                fs::remove_all(target);
                const std::string fetched = target + "/" + std::to_string(database - paths.begin());
                const std::string command = CurlFetching(server, paths, setup.Folder + "/curl.list", target) + " && " + Quote(xmllint) +
                                            " --noout " + Quote(fetched);
                const size_t before = server.LogSize();
                const MRun run = RunShell(command, setup.Folder + "/curl.txt");
                peerBytes = BytesOf(server.LogSince(before));
                return run;
            };
            row.Goals = {{MGoal::Measure::Ratio, 4}};
            row.ShowPeak = true;
            row.PeerName = "curl of the same requests + xmllint --noout of the database";
        }
        row.FileSystem = FileSystemOf(scratch);
        RunRow(state, row);
        state.counters["ours_MB"] = static_cast<double>(oursBytes) / 1048576.0;
        state.counters["peer_MB"] = static_cast<double>(peerBytes) / 1048576.0;
        state.counters["connections"] = Median(connections);
    });
}
BENCHMARK(BM_SilentRunOver20000PluginCatalogue)
    ->ArgName("same_bytes")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(Rounds());
} // namespace
