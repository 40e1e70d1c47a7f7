#pragma once

// The GUI module's start as a program makes it: the built-in style package in the program's
// resource library, a module started without arguments (the platform's window system, the
// textured style from the package), one window with a caption shown, a few frames of the event
// pass, and a clean end. Shared by the headless test and the one on a real X server.

#include "kernel/MGlobals.h"
#include "kernel/MMemoryStream.h"
#include "platform/MDrawerOpenGL.h"
#include "platform/MTimer.h"
#include "mwindows/core/MControl.h"
#include "mwindows/styles/MTexturedStyle.h"
#include "mwindows/styles/MWindows.h"

#include "MBuiltInResources.h"

#include <gtest/gtest.h>

#include <functional>

/** Runs the scenario; shown waits until the platform shows the window. */
inline void RunGUIStartScenario(const std::function<bool(MControl&)>& shown)
{
    MMemoryStream image;
    image.Attach(MBuiltInResources::GetData(), MBuiltInResources::GetSize());
    MGlobalsInstance.ResourceLibrary.Load(image);
    {
        MWindowsModule module;
        module.InitMWindows();
        ASSERT_NE(dynamic_cast<MTexturedStyle*>(module.CurrentStyle), nullptr) << "the built-in package's style";
        MWindowSystem& system = *MWindows::Instance->GetWindowSystem();
        auto* window = new MWindow(*module.GetRootControl(), "Start");
        window->Flags.AutoSize = false;
        window->WindowFlags.AutoSaveState = false;
        window->Size = MVector2DT<int>(240, 120);
        window->MakeWindow(nullptr, "Kestowe start", false, MVector2DT<int>(0, 0), window->Size, false, false);
        window->Show();
        EXPECT_TRUE(shown(*window));
        // Frames as the event loop runs them: platform events, due timers (the singleton's frame
        // timer among them), then the pass.
        for (int frame = 0; frame < 5; ++frame)
        {
            system.FlushMessages(*window);
            MTimerQueue::Get().FireDue();
            MWindows::Instance->ProcessEvents();
        }
        EXPECT_TRUE(MWindows::Instance->IsThereVisibleWindow());
        if (MWindows::EnableGPU != 0)
        {
            EXPECT_NE(dynamic_cast<MDrawerOpenGL*>(system.GetDrawer(*window)), nullptr) << "the window paints through OpenGL";
        }
        MBitmap shot;
        ASSERT_TRUE(system.GetScreenshot(*window, shot));
        const MColor centre = shot.Pixel(shot.GetWidth() / 2, shot.GetHeight() / 2);
        EXPECT_EQ(centre.A, 255) << "the window painted its background";
        module.CloseMWindows();
        EXPECT_EQ(MWindows::Instance->Windows.Count, 0) << "closing the GUI destroyed the module's windows";
    }
    EXPECT_EQ(MWindows::Instance, nullptr) << "the last module took the singleton with it";
    MGlobalsInstance.ResourceLibrary.Clear();
}
