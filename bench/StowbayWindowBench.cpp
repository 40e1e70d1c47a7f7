// The installer's main window with a catalogue of 2,000 plugins (6,002 packages), in the package
// built into the program, through the GUI's headless window system: the time from the
// controller's construction to a laid-out window, with every picture cached in the settings
// folder and the catalogue read from its cached files (no server answers), beside the reading
// of those two files alone; and "Select all" on 1,000 tiles (the goal is one frame, 25 ms).
// With 200 plugins whose pictures are all missing, the same start fetches them from nginx over
// TLS on the loopback address while the window is up (timed until the last one is shown, with
// the time to the ready window and the connections used as counters), beside `curl --parallel`
// fetching the same 200 files from the same server. A start of 2,000 plugins whose pictures the
// server lacks counts its connections and requests, and those of the next start. Last, the CPU
// time the ready window of 2,000 plugins uses while it does nothing: its timers and paints run as
// the window system's loop runs them, over a fixed wall interval (the process's CPU time, every
// thread included, against that interval), with the loop's wake-ups per second (each wait it
// comes back from).

#include "app/MStowbayGlobals.h"
#include "app/MStowbayPluginItem.h"
#include "app/Stowbay.h"
#include "graphics/MFont.h"
#include "kernel/MGlobals.h"
#include "kernel/MMemoryStream.h"
#include "kernel/MModule.h"
#include "kernel/MResourceLibrary.h"
#include "kernel/MXmlItem.h"
#include "mwindows/controls/MPanel.h"
#include "mwindows/styles/MTexturedStyle.h"
#include "platform/MTimer.h"

#include "../tests/net/MNetTestServers.h"
#include "StowbayBench.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

namespace
{
void BM_StowbayWindowReady2000PicturesCached(benchmark::State& state)
{
    PrepareCatalogue(2000, true);
    BuiltInGui gui;
    int tiles = 0;
    for (auto _ : state)
    {
        std::unique_ptr<Stowbay> controller = gui.Open();
        tiles = controller->PluginItems.Count;
        state.PauseTiming();
        controller.reset();
        state.ResumeTiming();
    }
    state.counters["tiles"] = tiles;
}
// The process's CPU time: the pictures are decoded on several threads.
BENCHMARK(BM_StowbayWindowReady2000PicturesCached)->Unit(benchmark::kMillisecond)->Iterations(5)->MeasureProcessCPUTime()->UseRealTime();

void BM_StowbayCatalogueFilesParsed2000(benchmark::State& state)
{
    const std::string folder = PrepareCatalogue(2000, false);
    for (auto _ : state)
    {
        MXmlItem definition;
        MXmlItem database;
        definition.LoadMBXCompressed(MStringT<60>((folder + "/KWInstallerDefinition.mbx").c_str()));
        database.LoadMBXCompressed(MStringT<60>((folder + "/KWINSTALLERDATABASE.mbx").c_str()));
        benchmark::DoNotOptimize(database.GetChildCount());
    }
}
BENCHMARK(BM_StowbayCatalogueFilesParsed2000)->Unit(benchmark::kMillisecond);

/** nginx over TLS on the loopback address serving the pictures of `plugins` plugins, as the download server does. */
struct PictureServer
{
    explicit PictureServer(int plugins)
    {
        Folder = MNetTest::MakeTempFolder("kestowe-picturebench-");
        WritePictures(Folder + "/files/kestowe/pluginpictures", plugins);
        Certificates = std::make_unique<MNetTest::MTestCertificates>(Folder);
        Nginx = std::make_unique<MNetTest::MNginxServer>(Folder + "/nginx", Folder + "/files", *Certificates);
    }
    ~PictureServer()
    {
        Nginx.reset();
        std::error_code ignored;
        std::filesystem::remove_all(Folder, ignored);
    }

    /** The address of a plugin's picture, as the installer asks for it (names are plain ASCII words). */
    std::string PictureUrl(int plugin) const { return Nginx->Url("/files/kestowe/pluginpictures/" + MDemoCatalogue::PluginName(plugin) + ".png"); }

    std::string Folder;
    std::unique_ptr<MNetTest::MTestCertificates> Certificates;
    std::unique_ptr<MNetTest::MNginxServer> Nginx;
};

void BM_StowbayWindowReady200PicturesFetched(benchmark::State& state)
{
    PictureServer server(200);
    const std::string folder = PrepareCatalogue(200, false);
    setenv("KESTOWE_SERVER", server.Nginx->Url("/files").c_str(), 1);
    setenv("KESTOWE_CA_FILE", server.Certificates->CA.c_str(), 1);
    ConfigureServers();
    BuiltInGui gui;
    int pictures = 0;
    size_t connections = 0;
    double window = 0;
    for (auto _ : state)
    {
        const size_t before = MNetTest::ReadText(server.Nginx->AccessLog).size();
        const auto start = std::chrono::steady_clock::now();
        std::unique_ptr<Stowbay> controller = gui.Open();
        window += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        // The pictures arrive while the window is up; the time runs until the last one is shown.
        controller->FinishPictureFetch();
        state.PauseTiming();
        pictures = 0;
        for (const MStowbayEngine::MPluginItem* plugin : controller->PluginItems)
            pictures += plugin->Picture.IsEmpty() ? 0 : 1;
        connections = MNetTest::ConnectionsOf(MNetTest::ReadText(server.Nginx->AccessLog).substr(before)).size();
        controller.reset();
        std::filesystem::remove_all(folder + "/PluginPictures");
        state.ResumeTiming();
    }
    state.counters["pictures"] = pictures;
    state.counters["connections"] = static_cast<double>(connections);
    state.counters["window_ms"] = window / static_cast<double>(state.iterations());
    unsetenv("KESTOWE_SERVER");
    unsetenv("KESTOWE_CA_FILE");
    MHTTPStream::SetAdditionalCertificates(std::string());
}
BENCHMARK(BM_StowbayWindowReady200PicturesFetched)->Unit(benchmark::kMillisecond)->Iterations(5)->MeasureProcessCPUTime()->UseRealTime();

/**
 * A window start of 2,000 plugins against a server that has the catalogue and none of their
 * pictures (the connection test, the version list, the definition and the database, then a
 * request for every picture while the window is up), and the next start with the same
 * catalogue, which remembers what the server lacks: the connections and requests of each start
 * to the server (nginx's access log). The time is the first start's, to its last answer.
 */
void BM_StowbayWindowStart2000PicturesMissing(benchmark::State& state)
{
    constexpr int Plugins = 2000;
    PictureServer server(0);
    const std::string catalogue = server.Folder + "/files/downloads/kestowe/";
    std::filesystem::create_directories(catalogue);
    std::filesystem::create_directories(server.Folder + "/files/KWPKG");
    MNetTest::WriteText(server.Folder + "/files/KWPKG/ConnectionTest.pkgm", "1");
    MNetTest::WriteText(catalogue + "KWINSTALLERDATABASE.xml", MDemoCatalogue::MakeDatabase(Plugins));
    {
        const std::string text = MDemoCatalogue::MakeDefinition(Plugins);
        MMemoryStream stream;
        stream.Attach(text.data(), static_cast<long long>(text.size()));
        MXmlItem definition;
        definition.LoadXML(stream);
        definition.SaveMBX(MStringT<60>((catalogue + "KWInstallerDefinition.mbx").c_str()), true);
    }
    const std::string folder = PrepareCatalogue(0, false);
    std::filesystem::remove(folder + "/PluginPicturesMissing.xml");
    setenv("KESTOWE_SERVER", server.Nginx->Url("/files").c_str(), 1);
    setenv("KESTOWE_CA_FILE", server.Certificates->CA.c_str(), 1);
    ConfigureServers();
    BuiltInGui gui;
    const auto start = [&](size_t& connections, size_t& requests) {
        const std::string before = MNetTest::ReadText(server.Nginx->AccessLog);
        std::unique_ptr<Stowbay> controller = gui.Open();
        controller->FinishPictureFetch();
        const std::string log = MNetTest::ReadText(server.Nginx->AccessLog).substr(before.size());
        connections = MNetTest::ConnectionsOf(log).size();
        requests = static_cast<size_t>(std::count(log.begin(), log.end(), '\n'));
    };
    size_t connections = 0, requests = 0, nextConnections = 0, nextRequests = 0;
    for (auto _ : state)
    {
        start(connections, requests);
        state.PauseTiming();
        start(nextConnections, nextRequests);
        std::filesystem::remove(folder + "/PluginPicturesMissing.xml");
        state.ResumeTiming();
    }
    state.counters["connections"] = static_cast<double>(connections);
    state.counters["requests"] = static_cast<double>(requests);
    state.counters["next_connections"] = static_cast<double>(nextConnections);
    state.counters["next_requests"] = static_cast<double>(nextRequests);
    unsetenv("KESTOWE_SERVER");
    unsetenv("KESTOWE_CA_FILE");
    MHTTPStream::SetAdditionalCertificates(std::string());
}
BENCHMARK(BM_StowbayWindowStart2000PicturesMissing)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

/** The reference: `curl --parallel` fetching the same 200 pictures from the same nginx into a folder. */
void BM_Curl200PicturesParallel(benchmark::State& state)
{
    PictureServer server(200);
    const std::string target = server.Folder + "/fetched";
    std::string list;
    for (int i = 0; i < 200; ++i)
        list += "url = \"" + server.PictureUrl(i) + "\"\noutput = \"" + target + "/" + MDemoCatalogue::PluginName(i) + ".png\"\n";
    MNetTest::WriteText(server.Folder + "/curl.list", list);
    const std::string command = "curl -s -S --no-progress-meter --fail --parallel --create-dirs --cacert " + MNetTest::Quote(server.Certificates->CA) + " -K " +
                                MNetTest::Quote(server.Folder + "/curl.list");
    for (auto _ : state)
    {
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("curl failed");
        state.PauseTiming();
        std::filesystem::remove_all(target);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Curl200PicturesParallel)->Unit(benchmark::kMillisecond)->Iterations(5);

/** The process's CPU time (every thread). */
std::chrono::nanoseconds ProcessCpuTime()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

void BM_StowbayIdleWindow2000(benchmark::State& state)
{
    PrepareCatalogue(2000, true);
    BuiltInGui gui;
    std::unique_ptr<Stowbay> controller = gui.Open();
    gui.Gui->System->PaintPending();
    MTimerQueue& timers = MTimerQueue::Get();
    // The loop of the window system with nothing happening: due timers, pending paints, then a
    // wait until the next timer is due (at most 100 ms, as long as a wait for an event lasts).
    const auto interval = std::chrono::seconds(2);
    for (auto _ : state)
    {
        const auto cpu = ProcessCpuTime();
        const auto end = std::chrono::steady_clock::now() + interval;
        int wakeUps = 0;
        for (; std::chrono::steady_clock::now() < end; ++wakeUps)
        {
            timers.FireDue();
            gui.Gui->System->PaintPending();
            std::this_thread::sleep_for(std::chrono::milliseconds(timers.GetWaitMilliseconds(100)));
        }
        const double seconds = std::chrono::duration<double>(interval).count();
        const double used = std::chrono::duration<double>(ProcessCpuTime() - cpu).count();
        state.counters["cpu_percent_of_a_core"] = 100.0 * used / seconds;
        state.counters["wakeups_per_second"] = wakeUps / seconds;
    }
    controller.reset();
}
BENCHMARK(BM_StowbayIdleWindow2000)->Unit(benchmark::kMillisecond)->Iterations(1)->MeasureProcessCPUTime()->UseRealTime();

void BM_StowbaySelectAll1000Tiles(benchmark::State& state)
{
    PrepareCatalogue(1000, true);
    BuiltInGui gui;
    std::unique_ptr<Stowbay> controller = gui.Open();
    OfflineMode = false;
    MOnNotifyParams params;
    for (auto _ : state)
    {
        state.PauseTiming();
        controller->OnSelectNoneBundles(params);
        state.ResumeTiming();
        controller->OnSelectAllBundles(params);
    }
    state.counters["selected"] = controller->SelectedPluginCount;
    controller.reset();
}
BENCHMARK(BM_StowbaySelectAll1000Tiles)->Unit(benchmark::kMillisecond);
} // namespace
