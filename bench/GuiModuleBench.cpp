#include "graphics/MFont.h"
#include "kernel/MGlobals.h"
#include "kernel/MLock.h"
#include "kernel/MMemoryStream.h"
#include "mwindows/core/MControl.h"
#include "mwindows/styles/MTexturedStyle.h"
#include "mwindows/styles/MWindows.h"

#include "../tests/common/MScratchFolder.h"
#include "MBuiltInResources.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

//==============================================================================
// The GUI module as a program starts it: from the module's construction (the GUI singleton,
// "GPU.xml"), through InitMWindows without arguments (the SDL window system, the textured style
// from the built-in package) to the first painted frame of a captioned window, and the module's
// end; once with the software drawer and once with OpenGL (Mesa's llvmpipe). Run under xvfb-run
// for the X11 figures; without a display SDL's offscreen driver serves.
//
// The idle pass: one event-processing and repainting pass with ten shown windows and nothing
// queued, beside its floor in the same run: draining the empty event queue under a lock.
//==============================================================================

namespace
{
/** A scratch home and root, the built-in package in the program's resource library, fonts started. */
struct Environment
{
    explicit Environment(bool openGL)
    {
        MScratchFolder::Write(Scratch.Home("Library/Application Support/" + MCompany.GetSTDString() + "/GPU.xml"),
                              openGL ? "<GPU/>" : "<GPU Enable=\"0\"/>");
        MMemoryStream image;
        image.Attach(MBuiltInResources::GetData(), MBuiltInResources::GetSize());
        MGlobalsInstance.ResourceLibrary.Load(image);
        MFont::Init();
    }
    ~Environment()
    {
        MFont::Close();
        MGlobalsInstance.ResourceLibrary.Clear();
    }
    MScratchFolder Scratch;
};

MWindow& OpenWindow(MWindowsModule& module, const char* id, MVector2DT<int> position)
{
    auto* window = new MWindow(*module.GetRootControl(), id);
    window->Flags.AutoSize = false;
    window->WindowFlags.AutoSaveState = false;
    window->WindowFlags.MoveToScreenCenter = false;
    window->Size = MVector2DT<int>(320, 200);
    window->MakeWindow(nullptr, id, false, position, window->Size, false, false);
    window->SetCaption(MStringT<60>(id), MCaptionType::Large);
    window->Show();
    return *window;
}

void BM_GuiModule_StartToFirstFrame(benchmark::State& state)
{
    Environment environment(state.range(0) != 0);
    for (auto _ : state)
    {
        MWindowsModule module;
        module.InitMWindows();
        MWindow& window = OpenWindow(module, "Kestowe", MVector2DT<int>(10, 10));
        MWindowSystem& system = *MWindows::Instance->GetWindowSystem();
        system.FlushMessages(window);
        MWindows::Instance->ProcessEvents();
        window.Update();
        module.CloseMWindows();
    }
    state.SetLabel(state.range(0) != 0 ? "OpenGL" : "software");
}
BENCHMARK(BM_GuiModule_StartToFirstFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GuiModule_IdlePass(benchmark::State& state)
{
    Environment environment(false);
    MWindowsModule module;
    module.InitMWindows();
    for (int i = 0; i < 10; ++i)
    {
        // Appended, not concatenated: once it has inlined "w" + std::to_string(i), GCC warns of an
        // overlap inside std::string's own copy, in a branch no string of this size reaches.
        std::string id("w");
        id += std::to_string(i);
        OpenWindow(module, id.c_str(), MVector2DT<int>(20 * i + 1, 20 * i + 1));
    }
    MWindows& windows = *MWindows::Instance;
    for (int i = 0; i < windows.Windows.Count; ++i)
        windows.Windows[i]->Update();
    windows.ProcessEvents();
    for (auto _ : state)
        windows.ProcessEvents();
    state.counters["windows"] = windows.Windows.Count;
    module.CloseMWindows();
}
BENCHMARK(BM_GuiModule_IdlePass)->Unit(benchmark::kMicrosecond);

void BM_GuiModule_EmptyQueueFloor(benchmark::State& state)
{
    MLock lock;
    for (auto _ : state)
    {
        MLockerT<1> locked(lock);
        MEventProcessor::Global.ExecuteEvents();
    }
}
BENCHMARK(BM_GuiModule_EmptyQueueFloor)->Unit(benchmark::kMicrosecond);
} // namespace
