// Fuzzes the window state file: the first input byte chooses the style's resize factor, the
// rest is the file as the loader reads it (every stored XML form). A state tree is restored onto
// a window with a collapsable panel and a switchable caption button, on the headless window
// system with one 1280 x 1024 screen, then saved again. The window holds a graph editor with a
// layer, so the editor's state and its zoomers' are restored as well. Nothing may crash or overflow, and a
// restored window that is not maximised starts on the screen.
#include "FuzzSupport.h"

#include "kernel/MException.h"
#include "kernel/MMemoryStream.h"
#include "kernel/MXmlItem.h"
#include "instruments/MGraph.h"
#include "instruments/MGraphEditor.h"
#include "mwindows/core/MCaptionButton.h"

#include "../tests/mwindows/support/MTestGUI.h"

#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzUseScratchFolders();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    MMemoryStream input;
    input.Attach(data + 1, static_cast<long long>(size - 1));
    MXmlItem element;
    try
    {
        element.Load(input);
    }
    catch (MException&)
    {
        return 0;
    }
    if (!(element.GetName() == "ControlState"))
        return 0;

    // Declared first so that it outlives the editor (it leaves it when the window goes).
    MGraphWithRanges<MGraphWithRangesBase> layer;
    MTestGUI gui;
    gui.System->Logging = false;
    gui.Style.Logging = false;
    gui.System->Screens = {MRectT<int>(0, 0, 1279, 1023)};
    gui.Style.ResizeFactor = 1.0 + (data[0] & 3) * 0.5;
    MControl& window = gui.MakeWindow("Main", MVector2DT<int>(300, 200));
    window.Flags.Collapsable = true;
    window.WindowFlags.SaveSubControlState = true;
    MControl& panel = MTestGUI::Place(window, "panel", {0, 0, 99, 99});
    panel.Flags.Collapsable = true;
    window.AddUserCaptionButton(new MCaptionButton("Pin", true, MTypeStorage<char, char>(0)));
    auto* editor = new MGraphEditor(window, "graph");
    editor->Flags.AutoSize = false;
    editor->Position = MVector2DT<int>(100, 0);
    editor->Size = MVector2DT<int>(200, 150);
    editor->AddGraph(layer, 1);

    window.LoadState(element);
    if (window.WindowFlags.StateRestored && !window.IsMaximized())
        FuzzRequire(window.Position.X >= 0 && window.Position.X <= 1279 && window.Position.Y >= 0 &&
                        window.Position.Y <= 1023,
                    "a restored window starts on the screen");
    MXmlItem saved("ControlState");
    window.SaveState(saved);
    return 0;
}
