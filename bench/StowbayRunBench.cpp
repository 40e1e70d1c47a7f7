// Whole silent runs of the installer as a program (from its start to its end) against nginx over
// TLS on the loopback address, each beside the tool a user would otherwise use on the same files,
// ours and the peer taking turns round by round (Compare: the medians of both, their ratio and
// the load average in each row):
//
// - BM_SilentAlphaInstall: the silent installation of the demo's Alpha from a fresh start
//   (catalogue, security info, packages, installation, permission repair) with the connections it
//   opened to the server (nginx's access log), beside one curl fetching the same files in the same
//   order over one connection;
// - BM_SilentInstallOfFiles/N: the silent installation of a package of N files of 2 KB in 100
//   folders (served as the demo's Glimmer) from a fresh start, beside `tar -xf` of the same tree
//   followed by `sync -f` of the target;
// - BM_SilentRemovalOfFiles/N: the silent removal of that installation, beside `rm -rf` of the
//   same tree followed by `sync -f`;
// - BM_SilentDownloadOfLargePackage: the silent installation of a package of one file of 1 GiB
//   (KESTOWE_RUN_BENCH_MIB sets another size in MiB), its file already in place from an earlier
//   installation (the same time and size, which the installation leaves as it is), so that the
//   run is its download step (transfer, block-wise MD5 check, cache) between its start and its
//   end; beside `curl -o` of the same file from the same server, and for the processor time
//   beside `curl -o` plus `md5sum` of the file;
// - BM_SilentRunOver20000PluginCatalogue: a silent run over a catalogue of 20,000 plugins
//   (`kestowe-demo catalogue 20000`: the definition and the package database downloaded, parsed,
//   cached and built into items; a removal of everything, of which nothing is installed) with the
//   peak of its resident memory, beside `xmllint --noout` of the definition's and the database's
//   text.
//
// The servers' files are made by the demo tool and the benchmark's own set-up in a private folder
// when a row first needs them, and removed at exit.

#include "StowbayProcessBench.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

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

void BM_SilentAlphaInstall(benchmark::State& state)
{
    MServer& server = GetSetup().Demo();
    const std::string folder = GetSetup().Folder;
    std::vector<std::string> paths;
    size_t connections = 0, peerConnections = 0;
    const auto ours = [&] {
        const std::string scratch = FreshScratch(folder + "/alpha");
        const size_t before = server.LogSize();
        const MRun run = RunInstaller(server, scratch, {"/silent", "Alpha"});
        const std::string log = server.LogSince(before);
        connections = MNetTest::ConnectionsOf(log).size();
        paths = RequestedPaths(log);
        return run;
    };
    // One curl fetching the files the installation fetched, in its order, over one connection.
    const auto peer = [&] {
        const std::string target = folder + "/curl";
        fs::remove_all(target);
        std::string list;
        for (size_t i = 0; i < paths.size(); ++i)
            list += "url = \"" + server.Nginx->Url(paths[i]) + "\"\noutput = \"" + target + "/" + std::to_string(i) + "\"\n";
        MNetTest::WriteText(folder + "/curl.list", list);
        const size_t before = server.LogSize();
        const MRun run = RunShell("curl -s -S --fail --create-dirs --cacert " + Quote(server.Certificates->CA) + " -K " + Quote(folder + "/curl.list"),
                                  folder + "/curl.txt");
        peerConnections = MNetTest::ConnectionsOf(server.LogSince(before)).size();
        return run;
    };
    Compare(state, ours, peer);
    state.counters["requests"] = static_cast<double>(paths.size());
    state.counters["connections"] = static_cast<double>(connections);
    state.counters["peer_connections"] = static_cast<double>(peerConnections);
}
BENCHMARK(BM_SilentAlphaInstall)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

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

void BM_SilentInstallOfFiles(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    MSmallFiles& files = SmallFiles(count);
    const std::string folder = GetSetup().Folder;
    size_t installed = 0;
    const auto ours = [&] {
        const std::string scratch = FreshScratch(folder + "/install");
        Settle(folder);
        const MRun run = RunInstaller(*files.Server, scratch, {"/silent", "Glimmer"});
        installed = CountFiles(GlimmerFolder(scratch));
        return run;
    };
    const auto peer = [&] {
        const std::string target = folder + "/extracted";
        fs::remove_all(target);
        fs::create_directories(target);
        Settle(folder);
        return RunShell("tar -xf " + Quote(files.Archive) + " -C " + Quote(target) + " && sync -f " + Quote(target), folder + "/tar.txt");
    };
    Compare(state, ours, peer);
    if (installed != static_cast<size_t>(count))
        state.SkipWithError("the installation did not put every file in place");
    state.counters["files"] = count;
}
BENCHMARK(BM_SilentInstallOfFiles)->Arg(20000)->Arg(2000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void BM_SilentRemovalOfFiles(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    MSmallFiles& files = SmallFiles(count);
    const std::string folder = GetSetup().Folder;
    bool removed = true;
    const auto ours = [&] {
        const std::string scratch = FreshScratch(folder + "/remove");
        const MRun install = RunInstaller(*files.Server, scratch, {"/silent", "Glimmer"});
        if (install.Code != 0)
            return install;
        Settle(folder);
        const MRun run = RunInstaller(*files.Server, scratch, {"/silent", "/uninstall", "Glimmer"});
        removed = removed && !fs::exists(GlimmerFolder(scratch) + "/folder0");
        return run;
    };
    const auto peer = [&] {
        const std::string target = folder + "/extracted";
        PlaceTree(files, target);
        return RunShell("rm -rf " + Quote(target) + " && sync -f " + Quote(folder), folder + "/rm.txt");
    };
    Compare(state, ours, peer);
    if (!removed)
        state.SkipWithError("the removal left the files");
    state.counters["files"] = count;
}
BENCHMARK(BM_SilentRemovalOfFiles)->Arg(20000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

//==================================================================================================
// The download of a large package

long long LargePackageBytes()
{
    const char* mib = std::getenv("KESTOWE_RUN_BENCH_MIB");
    return (mib && std::atoll(mib) > 0 ? std::atoll(mib) : 1024) * 1048576LL;
}

void BM_SilentDownloadOfLargePackage(benchmark::State& state)
{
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
    // The earlier installation that leaves the file in place; every timed run starts with a fresh
    // home (no settings, no cache) on that root.
    FreshScratch(scratch);
    if (RunInstaller(server, scratch, {"/silent", "Glimmer"}).Code != 0)
        return state.SkipWithError("the first installation failed");
    bool left = true;
    const auto ours = [&] {
        for (const char* part : {"home", "tmp", "run"})
            fs::remove_all(scratch + "/" + part);
        Settle(folder);
        const MRun run = RunInstaller(server, scratch, {"/silent", "Glimmer"});
        left = left && RunLog(scratch).find("has identical timestamp") != std::string::npos;
        return run;
    };
    const std::string url = server.Nginx->Url("/files/KWPKG/Glimmer/Glimmer_2.0.pkgm");
    const auto peer = [&] {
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
    Compare(state, ours, peer, true);
    if (!left)
        state.SkipWithError("the run installed the file again: it measured more than the download");
    state.counters["MiB"] = static_cast<double>(LargePackageBytes() / 1048576);
    fs::remove_all(scratch);
}
BENCHMARK(BM_SilentDownloadOfLargePackage)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

//==================================================================================================
// A large catalogue

/** A silent removal of everything over the 20,000-plugin catalogue; the settings written by the first run stay. */
void BM_SilentRunOver20000PluginCatalogue(benchmark::State& state)
{
    Setup& setup = GetSetup();
    MServer& server = setup.Server("large-catalogue", [](const std::string& folder) { ServeCatalogue(folder, 20000); });
    const std::string scratch = setup.Folder + "/large-run";
    // The first run (not timed) leaves the settings files a user's later runs read.
    if (RunInstaller(server, scratch, {"/silent", "/uninstall"}).Code != 0)
        return state.SkipWithError("the silent run failed");
    const std::string catalogue = setup.Folder + "/large-catalogue/catalogue/";
    const std::string xmllint = MNetTest::FindProgram("xmllint");
    double peak = 0, peerPeak = 0;
    size_t connections = 0;
    const auto ours = [&] {
        const size_t before = server.LogSize();
        const MRun run = RunInstaller(server, scratch, {"/silent", "/uninstall"});
        peak = run.PeakMB;
        connections = MNetTest::ConnectionsOf(server.LogSince(before)).size();
        return run;
    };
    // xmllint reading the same two texts.
    const auto peer = [&] {
        const MRun run = RunProgram({xmllint, "--noout", catalogue + "definition.xml", catalogue + "KWINSTALLERDATABASE.xml"}, {}, setup.Folder + "/xmllint.txt");
        peerPeak = run.PeakMB;
        return run;
    };
    Compare(state, ours, peer);
    state.counters["peak_MB"] = peak;
    state.counters["peer_peak_MB"] = peerPeak;
    state.counters["connections"] = static_cast<double>(connections);
}
BENCHMARK(BM_SilentRunOver20000PluginCatalogue)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
} // namespace
