// Whole silent runs of the installer as a program against nginx over TLS on the loopback
// address, each beside the tool a user would otherwise use on the same files:
//
// - the silent installation of the demo's Alpha from a fresh start (catalogue, security info,
//   packages, installation) with the number of connections it opened to the server (nginx's
//   access log), beside one curl fetching the same files over one connection;
// - a silent run over a catalogue of 20,000 plugins (`kestowe-demo catalogue 20000`: the
//   definition and the package database downloaded, parsed, cached and built into items; a
//   removal of everything, of which nothing is installed), its time and peak resident memory
//   ("peak_MB") beside `xmllint --noout` of the definition's and the database's text.
//
// Compare the times and the peaks of each pair. The servers' files are made by the demo tool in a
// private folder at start and removed at exit.

#include "StowbayProcessBench.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using namespace StowbayProcessBench;

/** The demo's server, and one with the 20,000-plugin catalogue in place of the demo's. */
struct Setup
{
    Setup()
    {
        Folder = MNetTest::MakeTempFolder("kestowe-runbench-");
        MakeDemoServer(Folder + "/demo");
        Demo = std::make_unique<MServer>(Folder + "/demo");
        MakeDemoServer(Folder + "/large");
        ServeCatalogue(Folder + "/large", 20000);
        Large = std::make_unique<MServer>(Folder + "/large");
    }
    ~Setup()
    {
        Demo.reset();
        Large.reset();
        std::error_code ignored;
        std::filesystem::remove_all(Folder, ignored);
    }

    std::string Folder;
    std::unique_ptr<MServer> Demo;
    std::unique_ptr<MServer> Large;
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

//==================================================================================================
// Connections: a silent installation

std::vector<std::string> AlphaPaths;

void BM_SilentAlphaInstallFresh(benchmark::State& state)
{
    Setup& setup = GetSetup();
    size_t connections = 0, requests = 0;
    int run = 0;
    for (auto _ : state)
    {
        const std::string scratch = setup.Folder + "/alpha-" + std::to_string(run++);
        const size_t before = setup.Demo->LogSize();
        const MRun result = RunInstaller(*setup.Demo, scratch, {"/silent", "Alpha"});
        state.SetIterationTime(result.Milliseconds / 1000.0);
        if (result.Code != 0)
            state.SkipWithError("the installation failed");
        const std::string log = setup.Demo->LogSince(before);
        connections = MNetTest::ConnectionsOf(log).size();
        requests = RequestsOf(log);
        AlphaPaths = RequestedPaths(log);
        std::error_code ignored;
        std::filesystem::remove_all(scratch, ignored);
    }
    state.counters["connections"] = static_cast<double>(connections);
    state.counters["requests"] = static_cast<double>(requests);
}
BENCHMARK(BM_SilentAlphaInstallFresh)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

/** The peer: one curl fetching the files the installation fetched, in its order, over one connection. */
void BM_CurlAlphaFiles(benchmark::State& state)
{
    Setup& setup = GetSetup();
    if (AlphaPaths.empty())
        return state.SkipWithError("BM_SilentAlphaInstallFresh did not run");
    const std::string target = setup.Folder + "/curl";
    std::string list;
    for (size_t i = 0; i < AlphaPaths.size(); ++i)
        list += "url = \"" + setup.Demo->Nginx->Url(AlphaPaths[i]) + "\"\noutput = \"" + target + "/" + std::to_string(i) + "\"\n";
    MNetTest::WriteText(setup.Folder + "/curl.list", list);
    const std::string command = "curl -s -S --fail --create-dirs --cacert " + MNetTest::Quote(setup.Demo->Certificates->CA) + " -K " +
                                MNetTest::Quote(setup.Folder + "/curl.list");
    size_t connections = 0;
    for (auto _ : state)
    {
        const size_t before = setup.Demo->LogSize();
        const auto start = std::chrono::steady_clock::now();
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("curl failed");
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        connections = MNetTest::ConnectionsOf(setup.Demo->LogSince(before)).size();
        std::error_code ignored;
        std::filesystem::remove_all(target, ignored);
    }
    state.counters["connections"] = static_cast<double>(connections);
    state.counters["requests"] = static_cast<double>(AlphaPaths.size());
}
BENCHMARK(BM_CurlAlphaFiles)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

//==================================================================================================
// A large catalogue

/** A silent removal of everything over the 20,000-plugin catalogue; the settings written by the first run stay. */
void BM_SilentRunOver20000PluginCatalogue(benchmark::State& state)
{
    Setup& setup = GetSetup();
    const std::string scratch = setup.Folder + "/large-run";
    // The first run (not timed) leaves the settings files a user's later runs read.
    if (RunInstaller(*setup.Large, scratch, {"/silent", "/uninstall"}).Code != 0)
        return state.SkipWithError("the silent run failed");
    double peak = 0;
    size_t connections = 0;
    for (auto _ : state)
    {
        const size_t before = setup.Large->LogSize();
        const MRun result = RunInstaller(*setup.Large, scratch, {"/silent", "/uninstall"});
        state.SetIterationTime(result.Milliseconds / 1000.0);
        if (result.Code != 0)
            state.SkipWithError("the silent run failed");
        peak = result.PeakMB;
        connections = MNetTest::ConnectionsOf(setup.Large->LogSince(before)).size();
    }
    state.counters["peak_MB"] = peak;
    state.counters["connections"] = static_cast<double>(connections);
}
BENCHMARK(BM_SilentRunOver20000PluginCatalogue)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

/** The peer: xmllint reading the same two texts. */
void BM_XmllintOver20000PluginCatalogue(benchmark::State& state)
{
    Setup& setup = GetSetup();
    const std::string catalogue = setup.Folder + "/large/catalogue/";
    const std::string xmllint = MNetTest::FindProgram("xmllint");
    double peak = 0;
    for (auto _ : state)
    {
        const MRun result =
            RunProgram({xmllint, "--noout", catalogue + "definition.xml", catalogue + "KWINSTALLERDATABASE.xml"}, {}, setup.Folder + "/xmllint.txt");
        state.SetIterationTime(result.Milliseconds / 1000.0);
        if (result.Code != 0)
            state.SkipWithError("xmllint failed");
        peak = result.PeakMB;
    }
    state.counters["peak_MB"] = peak;
}
BENCHMARK(BM_XmllintOver20000PluginCatalogue)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
} // namespace
