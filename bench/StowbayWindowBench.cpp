// The installer's main window with a catalogue of 2,000 plugins (6,002 packages), in the package
// built into the program, through the GUI's headless window system: the time from the
// controller's construction to a laid-out window, with every picture cached in the settings
// folder and the catalogue read from its cached files (no server answers), beside the reading
// of those two files alone; and "Select all" on 1,000 tiles (the goal is one frame, 25 ms).
// With 200 plugins whose pictures are all missing, the same start fetches them from nginx over
// TLS on the loopback address, beside `curl --parallel` fetching the same 200 files from the
// same server. Last, the CPU time the ready window of 2,000 plugins uses while it does nothing:
// its timers and paints run as the window system's loop runs them, over a fixed wall interval
// (the process's CPU time, every thread included, against that interval).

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
    for (auto _ : state)
    {
        std::unique_ptr<Stowbay> controller = gui.Open();
        state.PauseTiming();
        pictures = 0;
        for (const MStowbayEngine::MPluginItem* plugin : controller->PluginItems)
            pictures += plugin->Picture.IsEmpty() ? 0 : 1;
        controller.reset();
        std::filesystem::remove_all(folder + "/PluginPictures");
        state.ResumeTiming();
    }
    state.counters["pictures"] = pictures;
    unsetenv("KESTOWE_SERVER");
    unsetenv("KESTOWE_CA_FILE");
    MHTTPStream::SetAdditionalCertificates(std::string());
}
BENCHMARK(BM_StowbayWindowReady200PicturesFetched)->Unit(benchmark::kMillisecond)->Iterations(5)->MeasureProcessCPUTime()->UseRealTime();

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
        while (std::chrono::steady_clock::now() < end)
        {
            timers.FireDue();
            gui.Gui->System->PaintPending();
            std::this_thread::sleep_for(std::chrono::milliseconds(timers.GetWaitMilliseconds(100)));
        }
        const double used = std::chrono::duration<double>(ProcessCpuTime() - cpu).count();
        state.counters["cpu_percent_of_a_core"] = 100.0 * used / std::chrono::duration<double>(interval).count();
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
