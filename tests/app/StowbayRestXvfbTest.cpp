// The installer's main window at rest on a real X server (Xvfb, no window manager), in the test
// process as the program runs it: the built-in style, the SDL window system, the window run
// modally by the window system's loop with its frame timers and the controller's ticks, a
// catalogue from the settings folder with no server answering. Once the window (and the popup
// menu, when one is opened over it) has been shown and has settled, two seconds of ticks put no
// frame on the screen, with the software drawer, with the OpenGL drawer on Mesa's software
// renderer and with the drawer the program chooses (the GPU switch on, the renderer asked: the
// software drawer there); and the loop sleeps between the ticks of its timers, the controller's
// and the test's own, instead of waking for frame timers that have nothing to do. The time is
// counted in ticks of a timer in the window system's loop, never slept.

#include "AppTestSupport.h"

#include "app/Stowbay.h"
#include "graphics/MFont.h"
#include "kernel/MGlobals.h"
#include "kernel/MResourceLibrary.h"
#include "mwindows/controls/MMenuWithSections.h"
#include "mwindows/styles/MWindows.h"
#include "platform/MDrawerOpenGL.h"
#include "platform/MOpenGLRenderer.h"
#include "platform/MSDLVideo.h"
#include "platform/MTimer.h"
#include "platform/MWindowSystemSDL.h"

#include "../common/MDisplayCommands.h"
#include "../common/MScopedEnvironment.h"
#include "MBuiltInResources.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <utility>

using namespace AppTest;

namespace
{
const char* const Catalogue = "<Definition><category name=\"Effects\" columns=\"2\"><item name=\"Alpha\"/><item name=\"Beta\"/>"
                              "<item name=\"Gamma\"/></category></Definition>";

/** How a case's windows draw. */
enum class MRestDrawer
{
    /** The GPU switch off. */
    Software,
    /** The GPU switch on and Mesa's software renderer accepted. */
    OpenGL,
    /** The GPU switch on, the renderer asked: what a user's start on this machine draws with. */
    Chosen,
};

/** How a case draws and whether a popup menu is open while the window rests. */
struct MRestCase
{
    MRestDrawer Drawer;
    const char* Factor;
    bool Popup;
};

const char* DrawerName(MRestDrawer drawer)
{
    switch (drawer)
    {
    case MRestDrawer::Software: return "Software";
    case MRestDrawer::OpenGL: return "OpenGL";
    case MRestDrawer::Chosen: return "Chosen";
    }
    return "";
}

void PrintTo(const MRestCase& rest, std::ostream* stream)
{
    *stream << DrawerName(rest.Drawer) << " drawer at factor " << rest.Factor << (rest.Popup ? " with a popup" : "");
}

std::string RestCaseName(const ::testing::TestParamInfo<MRestCase>& info)
{
    return std::string(DrawerName(info.param.Drawer)) + "AtFactor" + info.param.Factor + (info.param.Popup ? "WithPopup" : "");
}

/** The processor time of the whole process so far (every thread). */
std::chrono::nanoseconds ProcessCpuTime()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

/** What the window did between the settled tick and the last one. */
struct MRestFigures
{
    /** The ticks of the test's own timer that the loop ran. */
    int Ticks = 0;
    bool DrawnWithOpenGL = false;
    std::uint64_t SettledFrames = 0;
    std::uint64_t Frames = 0;
    std::uint64_t WakeUps = 0;
    std::chrono::nanoseconds Cpu{0};
};

/** A timer of the test in the window system's loop: calls OnTick with the number of its tick (1, 2, …). */
class MTickCounter : public MTimer
{
public:
    void OnTimer() override { OnTick(++Ticks); }

    std::function<void(int)> OnTick;
    int Ticks = 0;
};

class StowbayRestXvfbTest : public ::testing::TestWithParam<MRestCase>
{
protected:
    void SetUp() override
    {
        if (!HasDisplay())
            GTEST_SKIP() << "needs an X display (run under xvfb-run)";
        MMemoryStream image;
        image.Attach(MBuiltInResources::GetData(), MBuiltInResources::GetSize());
        MGlobalsInstance.ResourceLibrary.Load(image);
        MFont::Init();
        Folder = PrepareSettingsFolder();
        WriteCachedCatalogue(Folder, Catalogue, "<StowbayPluginsSettings/>", "<StowbayPackagesSettings/>");
        // No server answers: the start goes on with the cached catalogue, and nothing arrives later.
        MainServer = "https://127.0.0.1:1";
        Server = "https://127.0.0.1:1";
        OpenApplicationLog(true);
        SavedGPU = std::exchange(MWindows::EnableGPU, GetParam().Drawer == MRestDrawer::Software ? 0 : 1);
        // The drawer is chosen as the program chooses it, by the renderer's probe of the build tree.
        MOpenGLRenderer::SetOptions({KESTOWE_OPENGL_RENDERER, std::chrono::seconds(30)});
        Module.InitMWindows(nullptr, nullptr, new MWindowSystemSDL(MSDLVideo::Run::Windowed));
        System = dynamic_cast<MWindowSystemSDL*>(MWindows::Instance->GetWindowSystem());
        ASSERT_NE(System, nullptr);
    }

    void TearDown() override
    {
        Controller.reset();
        if (System)
            Module.CloseMWindows();
        CloseApplicationLog();
        ResetRunSwitches();
        MFont::Close();
        MGlobalsInstance.ResourceLibrary.Clear();
        MWindows::EnableGPU = SavedGPU;
        MOpenGLRenderer::SetOptions(MOpenGLRenderer::GetDefaultOptions());
    }

    /**
     * Runs the window as the program does, in ticks of 100 ms (as long as the controller's own)
     * counted from the window's loop on: the window (and the popup) settle for a second, then what
     * two seconds of rest cost is counted.
     */
    MRestFigures Rest()
    {
        const MRestCase rest = GetParam();
        constexpr int PopupTick = 5, SettledTick = 15, LastTick = 35;
        int firstTick = -1;
        MRestFigures figures;
        std::uint64_t settledWakeUps = 0;
        std::chrono::nanoseconds settledCpu{0};
        MMenuWithSections* popup = nullptr;
        MTickCounter counter;
        counter.OnTick = [&](int ticks) {
            if (firstTick < 0)
            {
                // The start says in a message box that no server answers: it is answered as it appears.
                for (MControl* window : MWindows::Instance->Windows)
                    if (window->Flags.Modal && window->IsWindowVisible())
                        window->EndModal(MModalValue::Ok);
                return;
            }
            const int tick = ticks - firstTick;
            if (tick == 1)
            {
                // The controller's timer and this one tick together from here on, as two timers
                // started at once do: the window's own ticks are the loop's only ones.
                Controller->Start(100);
                counter.Start(100);
            }
            else if (tick == PopupTick && rest.Popup)
            {
                popup = new MMenuWithSections(*Controller, MStringT<60>("Rest"));
                Module.SetPopupMenu(popup);
                popup->AddSection(MContent("Plugin"));
                popup->AddItem(MStringT<60>("Help"), MStringT<60>("Shows information about this plugin item."), MStdIcon::Help, 1);
                popup->ShowMenu();
                ASSERT_TRUE(popup->IsWindowVisible());
            }
            else if (tick == SettledTick)
            {
                figures.SettledFrames = System->GetFramesShown();
                settledWakeUps = System->GetWakeUps();
                settledCpu = ProcessCpuTime();
                figures.DrawnWithOpenGL = dynamic_cast<MDrawerOpenGL*>(System->GetDrawer(*Controller)) != nullptr;
            }
            else if (tick == LastTick)
            {
                figures.Frames = System->GetFramesShown() - figures.SettledFrames;
                figures.WakeUps = System->GetWakeUps() - settledWakeUps;
                figures.Cpu = ProcessCpuTime() - settledCpu;
                figures.Ticks = LastTick - SettledTick;
                if (popup)
                {
                    EXPECT_TRUE(popup->IsWindowVisible()) << "the popup stayed open";
                    popup->EndModal(MModalValue::Cancel);
                }
                Controller->EndModal(MModalValue::Ok);
            }
        };
        counter.Start(100);
        Controller = std::make_unique<Stowbay>(*Module.GetRootControl());
        firstTick = counter.Ticks;
        Controller->DoModal();
        counter.Stop();
        EXPECT_EQ(counter.Ticks - firstTick, LastTick) << "the loop ran the ticks";
        return figures;
    }

    std::string Folder;
    int SavedGPU = MWindows::EnableGPU;
    MScopedEnvironment Factor{"KESTOWE_DPI", GetParam().Factor};
    // Mesa's llvmpipe stands in for a GPU on Xvfb: the OpenGL drawer is taken all the same.
    MScopedEnvironment SoftwareOpenGL{MWindowSystemSDL::SoftwareOpenGLVariable, GetParam().Drawer == MRestDrawer::OpenGL ? "1" : nullptr};
    MWindowsModule Module;
    MWindowSystemSDL* System = nullptr;
    std::unique_ptr<Stowbay> Controller;
};
} // namespace

TEST_P(StowbayRestXvfbTest, TheWindowAtRestDrawsNoFrame)
{
    const MRestFigures figures = Rest();
    ASSERT_EQ(figures.Ticks, 20) << "the loop ran the ticks";
    EXPECT_EQ(figures.DrawnWithOpenGL, GetParam().Drawer == MRestDrawer::OpenGL) << "the window was drawn with the drawer asked for";
    if (GetParam().Drawer == MRestDrawer::Chosen)
    {
        EXPECT_EQ(MOpenGLRenderer::Get(), MOpenGLRenderer::Kind::Software) << "the renderer's probe says what Xvfb's OpenGL is";
    }
    EXPECT_GT(figures.SettledFrames, 0u) << "the window was put on the screen";
    EXPECT_EQ(figures.Frames, 0u) << "frames drawn at rest in two seconds";
}

TEST_P(StowbayRestXvfbTest, TheLoopAtRestWakesOnlyForTheTicksOfItsTimers)
{
    // At rest nothing is queued and nothing is invalid: the frame timers (the GUI's and each
    // modal loop's, 40 a second) have nothing to do, and the loop wakes only for the ticks of the
    // controller's timer of 100 ms (10 a second), with which the test's own ticks, however late
    // they come on a busy machine. Counted per tick, not per second.
    const MRestFigures figures = Rest();
    ASSERT_EQ(figures.Ticks, 20) << "the loop ran the ticks";
    EXPECT_LE(figures.WakeUps, static_cast<std::uint64_t>(figures.Ticks + 4)) << "wake-ups of the loop in " << figures.Ticks << " ticks";
    // A loop that polls (the display, a clock) would use the processor the ticks leave it; the
    // ticks' own work at rest is a small part of one core even with the sanitizers.
    const double cpuPercent = 100.0 * std::chrono::duration<double>(figures.Cpu).count() / (0.1 * figures.Ticks);
    EXPECT_LT(cpuPercent, 10.0) << "processor time at rest, percent of a core";
    RecordProperty("wake_ups", static_cast<int>(figures.WakeUps));
    RecordProperty("cpu_percent_of_a_core", std::to_string(cpuPercent));
}

INSTANTIATE_TEST_SUITE_P(Drawers, StowbayRestXvfbTest,
                         ::testing::Values(MRestCase{MRestDrawer::Software, "1", false}, MRestCase{MRestDrawer::OpenGL, "1", false},
                                           MRestCase{MRestDrawer::OpenGL, "2", false}, MRestCase{MRestDrawer::Chosen, "1", false},
                                           MRestCase{MRestDrawer::Chosen, "2", false}, MRestCase{MRestDrawer::Software, "1", true},
                                           MRestCase{MRestDrawer::OpenGL, "1", true}, MRestCase{MRestDrawer::Chosen, "1", true}),
                         RestCaseName);
