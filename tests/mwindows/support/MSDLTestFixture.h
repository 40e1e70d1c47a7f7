#pragma once

// The fixture of the toolkit's end-to-end tests on a real X server (Xvfb, no window manager):
// the GUI singleton over the SDL window system, the test style, a scratch home, and helpers that
// move xdotool's pointer and wait for a condition with a deadline instead of sleeping. A test
// that needs more of the module or the style sets it in its own SetUp before calling this one's.

#include "mwindows/core/MControl.h"
#include "mwindows/styles/MWindows.h"
#include "platform/MWindowSystemSDL.h"

#include "../../common/MDisplayCommands.h"
#include "../../common/MScopedEnvironment.h"
#include "../../common/MScratchFolder.h"
#include "MTestStyle.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <utility>

/** How an end-to-end test draws: the drawer (MWindows::EnableGPU) and the screens' factor ("KESTOWE_DPI"). */
struct MSDLDrawing
{
    int GPU;
    const char* Factor;
};

/** How GoogleTest names the drawing in a test's description. */
inline void PrintTo(const MSDLDrawing& drawing, std::ostream* stream)
{
    *stream << (drawing.GPU != 0 ? "OpenGL" : "software") << " at factor " << drawing.Factor;
}

/** The software and the OpenGL drawer at factors 1 and 2, for INSTANTIATE_TEST_SUITE_P. */
inline auto AllSDLDrawings()
{
    return ::testing::Values(MSDLDrawing{0, "1"}, MSDLDrawing{0, "2"}, MSDLDrawing{1, "1"}, MSDLDrawing{1, "2"});
}

/** "SoftwareAtFactor1" and so on: the test-name suffix of a drawing. */
inline std::string SDLDrawingName(const ::testing::TestParamInfo<MSDLDrawing>& info)
{
    return std::string(info.param.GPU != 0 ? "OpenGL" : "Software") + "AtFactor" + info.param.Factor;
}

/**
 * Draws the fixture's windows as the drawing says for as long as it lives: a member of a
 * parameterized fixture, made before the fixture starts the window system and gone after its
 * windows. The OpenGL drawing runs on Mesa's llvmpipe, which stands in for a GPU here.
 */
class MSDLDrawingScope
{
public:
    explicit MSDLDrawingScope(const MSDLDrawing& drawing)
        : SavedGPU(std::exchange(MWindows::EnableGPU, drawing.GPU)), Factor("KESTOWE_DPI", drawing.Factor),
          SoftwareOpenGL(MWindowSystemSDL::SoftwareOpenGLVariable, drawing.GPU != 0 ? "1" : nullptr)
    {
    }
    ~MSDLDrawingScope() { MWindows::EnableGPU = SavedGPU; }

    MSDLDrawingScope(const MSDLDrawingScope&) = delete;
    MSDLDrawingScope& operator=(const MSDLDrawingScope&) = delete;

private:
    int SavedGPU;
    MScopedEnvironment Factor;
    MScopedEnvironment SoftwareOpenGL;
};

class MSDLTestFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!HasDisplay())
            GTEST_SKIP() << "needs an X display (run under xvfb-run)";
        Windows->Initialize(std::make_unique<MWindowSystemSDL>());
        Style.Logging = false;
        Module.CurrentStyle = &Style;
        Module.InitMWindows();
    }

    void TearDown() override
    {
        MEventProcessor::Global.ExecuteEvents();
        // Windows go before the module's root and the window system.
        while (Windows->Windows.Count > 0)
            delete Windows->Windows[Windows->Windows.Count - 1];
    }

    MWindowSystem& System() { return *Windows->GetWindowSystem(); }

    /** Runs the window system's event handling and the queued events until the condition holds, at most ten seconds. */
    bool PumpUntil(const std::function<bool()>& condition)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;)
        {
            System().FlushMessages(*Module.GetRootControl());
            MEventProcessor::Global.ExecuteEvents();
            if (condition())
                return true;
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    /** xdotool with the pointer at a point of the window (window pixels) first, then the further commands. */
    static void PointerAt(MControl& window, MVector2DT<int> point, const std::string& then)
    {
        const MVector2DT<int> screen = window.Position + point;
        XdotoolWithPointerAt(screen.X, screen.Y, then);
    }

    MScratchFolder Scratch;
    MScopedEnvironment Factor{"KESTOWE_DPI", nullptr};
    // Made before the module, which would otherwise make a GUI singleton of its own.
    std::unique_ptr<MWindows> Windows = std::make_unique<MWindows>();
    MWindowsModule Module;
    MTestStyle Style;
};
