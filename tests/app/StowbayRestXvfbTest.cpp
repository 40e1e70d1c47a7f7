// The installer's main window at rest on a real X server (Xvfb, no window manager), in the test
// process as the program runs it: the built-in style, the SDL window system, the window run
// modally by the window system's loop with its frame timers and the controller's ticks, a
// catalogue from the settings folder with no server answering. Once the window (and the popup
// menu, when one is opened over it) has been shown and has settled, two seconds of ticks put no
// frame on the screen, with the software drawer and with the OpenGL drawer on Mesa's software
// renderer. The time is counted in ticks of a timer in the window system's loop, never slept.

#include "AppTestSupport.h"

#include "app/Stowbay.h"
#include "graphics/MFont.h"
#include "kernel/MGlobals.h"
#include "kernel/MResourceLibrary.h"
#include "mwindows/controls/MMenuWithSections.h"
#include "mwindows/styles/MWindows.h"
#include "platform/MDrawerOpenGL.h"
#include "platform/MSDLVideo.h"
#include "platform/MTimer.h"
#include "platform/MWindowSystemSDL.h"

#include "../common/MDisplayCommands.h"
#include "../common/MScopedEnvironment.h"
#include "MBuiltInResources.h"

#include <gtest/gtest.h>

#include <cstdint>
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

/** How a case draws and whether a popup menu is open while the window rests. */
struct MRestCase
{
    bool OpenGL;
    const char* Factor;
    bool Popup;
};

void PrintTo(const MRestCase& rest, std::ostream* stream)
{
    *stream << (rest.OpenGL ? "OpenGL" : "software") << " at factor " << rest.Factor << (rest.Popup ? " with a popup" : "");
}

std::string RestCaseName(const ::testing::TestParamInfo<MRestCase>& info)
{
    return std::string(info.param.OpenGL ? "OpenGL" : "Software") + "AtFactor" + info.param.Factor + (info.param.Popup ? "WithPopup" : "");
}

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
        SavedGPU = std::exchange(MWindows::EnableGPU, GetParam().OpenGL ? 1 : 0);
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
    }

    std::string Folder;
    int SavedGPU = MWindows::EnableGPU;
    MScopedEnvironment Factor{"KESTOWE_DPI", GetParam().Factor};
    // Mesa's llvmpipe stands in for a GPU on Xvfb: the OpenGL drawer is taken all the same.
    MScopedEnvironment SoftwareOpenGL{MWindowSystemSDL::SoftwareOpenGLVariable, GetParam().OpenGL ? "1" : nullptr};
    MWindowsModule Module;
    MWindowSystemSDL* System = nullptr;
    std::unique_ptr<Stowbay> Controller;
};
} // namespace

TEST_P(StowbayRestXvfbTest, TheWindowAtRestDrawsNoFrame)
{
    const MRestCase rest = GetParam();
    // In ticks of 100 ms, as long as the controller's own, counted from the window's loop on: the
    // window (and the popup) settle for a second, then the frames of two seconds are counted.
    constexpr int PopupTick = 5, SettledTick = 15, LastTick = 35;
    int firstTick = -1;
    std::uint64_t settledFrames = 0, lastFrames = 0;
    bool drawnWith = false;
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
        if (tick == PopupTick && rest.Popup)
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
            settledFrames = System->GetFramesShown();
            drawnWith = dynamic_cast<MDrawerOpenGL*>(System->GetDrawer(*Controller)) != nullptr;
        }
        else if (tick == LastTick)
        {
            lastFrames = System->GetFramesShown();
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

    ASSERT_EQ(counter.Ticks - firstTick, LastTick) << "the loop ran the ticks";
    EXPECT_EQ(drawnWith, rest.OpenGL) << "the window was drawn with the drawer asked for";
    EXPECT_GT(settledFrames, 0u) << "the window was put on the screen";
    EXPECT_EQ(lastFrames - settledFrames, 0u) << "frames drawn at rest in two seconds";
}

INSTANTIATE_TEST_SUITE_P(Drawers, StowbayRestXvfbTest,
                         ::testing::Values(MRestCase{false, "1", false}, MRestCase{true, "1", false}, MRestCase{true, "2", false},
                                           MRestCase{false, "1", true}, MRestCase{true, "1", true}),
                         RestCaseName);
