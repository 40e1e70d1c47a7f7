// The installer's start with the demo catalogue, step by step, drawn in software, against the
// demo's download server (nginx over TLS on the loopback address, its files made by the demo
// tool), as a user's second start finds it (settings and tile pictures in the settings folder):
//
// - BM_StartupProgramToGui: the program as a process from its start to its end with "/help",
//   which ends right after the GUI has started: loading, the module, the GUI with its style
//   package, the settings' GPU switch, the command line. The part of a start before the controller.
// - BM_StartupWindow: in this process, as Main runs it, the steps after that with their times as
//   counters: "gui_ms" the GUI module started (SDL, the style package), "controller_ms" the
//   controller built (settings, connection test, version list, catalogue, package and plugin
//   items, the window's controls, tiles and pictures, start-up actions), "first_paint_ms" the
//   window shown: laid out, its first frame painted and presented as it maps. The time is their
//   sum.
// - BM_StartupCatalogue: the controller's network part alone (connection test, version list,
//   definition and database on one connection), part of "controller_ms".
//
// From the process's start to its first painted window is about BM_StartupProgramToGui (less
// its own end) plus BM_StartupWindow less "gui_ms", which both count. Run under xvfb-run for an
// X server; without a display SDL's offscreen driver serves.

#include "app/MStowbayGlobals.h"
#include "app/Stowbay.h"
#include "graphics/MFont.h"
#include "kernel/MGlobals.h"
#include "kernel/MMemoryStream.h"
#include "kernel/MModule.h"
#include "kernel/MResourceLibrary.h"
#include "mwindows/styles/MWindows.h"
#include "platform/MSDLVideo.h"
#include "platform/MWindowSystemSDL.h"

#include "MBuiltInResources.h"
#include "StowbayProcessBench.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

namespace
{
using namespace StowbayProcessBench;
using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

/** The demo's server, the program's resources as its entry point hands them over, the settings folder. */
struct Setup
{
    Setup()
    {
        Folder = MNetTest::MakeTempFolder("kestowe-startupbench-");
        MakeDemoServer(Folder);
        Server = std::make_unique<MServer>(Folder);
        setenv("KESTOWE_SERVER", Server->Nginx->Url("/files").c_str(), 1);
        setenv("KESTOWE_CA_FILE", Server->Certificates->CA.c_str(), 1);
        MMemoryStream image;
        image.Attach(MBuiltInResources::GetData(), MBuiltInResources::GetSize());
        MGlobalsInstance.ResourceLibrary.Load(image);
        MFont::Init();
    }
    ~Setup()
    {
        MFont::Close();
        MGlobalsInstance.ResourceLibrary.Clear();
        // The added certificates stay: their store, made after this object, is gone by now.
        unsetenv("KESTOWE_SERVER");
        unsetenv("KESTOWE_CA_FILE");
        Server.reset();
        std::error_code ignored;
        std::filesystem::remove_all(Folder, ignored);
    }

    std::string Folder;
    std::unique_ptr<MServer> Server;
};

Setup& GetSetup()
{
    static Setup setup;
    return setup;
}

/** What one start measured. */
struct MSteps
{
    double Gui = 0;
    double Controller = 0;
    double FirstPaint = 0;
};

/** One start as Main runs it, drawn in software, ended again; `steps` gets its times. */
void StartOnce(MSteps& steps)
{
    ResetRunSwitches();
    MWindows::EnableGPU = 0;
    const Clock::time_point start = Clock::now();
    auto module = std::make_unique<MWindowsModule>();
    module->InitMWindows(nullptr, nullptr, new MWindowSystemSDL(MSDLVideo::Run::Windowed));
    const Clock::time_point gui = Clock::now();
    SettingsPath = MModule::GetDataPath_User(MStringT<60>("Downloader"), 0);
    OpenApplicationLog(true);
    ConfigureServers();
    auto controller = std::make_unique<Stowbay>(*module->GetRootControl());
    const Clock::time_point built = Clock::now();
    controller->Show();
    const Clock::time_point painted = Clock::now();
    steps = {Milliseconds(start, gui), Milliseconds(gui, built), Milliseconds(built, painted)};
    controller->FinishPictureFetch();
    controller.reset();
    CloseApplicationLog();
    module->CloseMWindows();
}

void BM_StartupProgramToGui(benchmark::State& state)
{
    Setup& setup = GetSetup();
    const std::string scratch = setup.Folder + "/process";
    for (auto _ : state)
    {
        const MRun run = RunInstaller(*setup.Server, scratch, {"/help"});
        state.SetIterationTime(run.Milliseconds / 1000.0);
        if (run.Code != 3)
            state.SkipWithError("the program did not end with the usage text");
    }
}
BENCHMARK(BM_StartupProgramToGui)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

void BM_StartupWindow(benchmark::State& state)
{
    GetSetup();
    MSteps steps;
    // The first start makes the settings and fetches the pictures, as a user's first start does.
    StartOnce(steps);
    MSteps sum;
    for (auto _ : state)
    {
        StartOnce(steps);
        state.SetIterationTime((steps.Gui + steps.Controller + steps.FirstPaint) / 1000.0);
        sum.Gui += steps.Gui;
        sum.Controller += steps.Controller;
        sum.FirstPaint += steps.FirstPaint;
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["gui_ms"] = sum.Gui / runs;
    state.counters["controller_ms"] = sum.Controller / runs;
    state.counters["first_paint_ms"] = sum.FirstPaint / runs;
}
BENCHMARK(BM_StartupWindow)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

void BM_StartupCatalogue(benchmark::State& state)
{
    GetSetup();
    ResetRunSwitches();
    SettingsPath = MModule::GetDataPath_User(MStringT<60>("Downloader"), 0);
    ConfigureServers();
    for (auto _ : state)
    {
        MStowbayEngine engine;
        engine.LoadSettings();
        engine.LoadCatalogue();
        if (OfflineMode)
            state.SkipWithError("the catalogue did not arrive");
    }
}
BENCHMARK(BM_StartupCatalogue)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
} // namespace
