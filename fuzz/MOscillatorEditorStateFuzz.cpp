// Fuzzes the signal generator editor's saved state: the input is text XML read as the state
// element of an editor in a window of the headless test window system (LoadState takes the
// oscillator's settings from its child "value", publishes and renders them), then the editor is
// laid out and painted. Bad settings throw MException; nothing may crash, hang or leak.
#include "FuzzSupport.h"

#include "kernel/MException.h"
#include "kernel/MMemoryStream.h"
#include "kernel/MXmlItem.h"
#include "instruments/MInstruments.h"
#include "instruments/MOscillatorEditor.h"
#include "mwindows/styles/MWindows.h"

#include "../tests/mwindows/support/MTestGUI.h"

#include <cstdint>

namespace
{
/** One GUI for the whole run; never destroyed, so that process exit tears nothing down twice. */
MTestGUI& Gui()
{
    static MTestGUI* gui = [] {
        auto* made = new MTestGUI();
        made->System->Logging = false;
        made->Style.Logging = false;
        return made;
    }();
    return *gui;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzUseScratchFolders();
    MInstruments::Initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MMemoryStream input;
    input.Attach(data, static_cast<long long>(size));
    MXmlItem state;
    try
    {
        state.LoadXML(input);
    }
    catch (MException&)
    {
        return 0;
    }

    MTestGUI& gui = Gui();
    // One window serves every input: its surface (half a megabyte, cleared when made) is made
    // once; each input gets an editor of its own in it, which goes with the input.
    static MControl& window = [&]() -> MControl& {
        MControl& made = gui.MakeWindow("window", MVector2DT<int>(480, 300));
        gui.Show(made);
        return made;
    }();
    auto* editor = new MOscillatorEditor(window, "gen");
    window.SetClientLayout(editor);
    try
    {
        editor->LoadState(state);
        editor->InitializeControl();
        window.Invalidate();
        gui.Windows.PerformQueuedInvalidations();
        gui.System->PaintPending();
    }
    catch (MException&)
    {
    }
    MEventProcessor::Global.ExecuteEvents();
    window.SetClientLayout(nullptr);
    delete editor;
    MEventProcessor::Global.ExecuteEvents();
    gui.Style.InitCount.clear();
    gui.Style.DestroyCount.clear();
    gui.Style.EventTypes.clear();
    return 0;
}
