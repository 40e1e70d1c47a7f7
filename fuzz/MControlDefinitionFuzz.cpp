// Fuzzes control definitions: the input is text XML whose root element defines a control inside a
// window of the headless test window system. The definition is built into a control tree
// (attributes, layouts, controls, values), laid out and painted. Definition errors throw
// MException; nothing may crash, overflow the stack or leak.
#include "FuzzSupport.h"

#include "kernel/MException.h"
#include "kernel/MMemoryStream.h"
#include "kernel/MXmlItem.h"
#include "instruments/MInstruments.h"
#include "mwindows/core/MControlContainers.h"
#include "mwindows/styles/MWindows.h"

#include "../tests/mwindows/support/MTestGUI.h"

#include <algorithm>
#include <cstdint>

namespace
{
/** One GUI for the whole run; never destroyed, so that process exit tears nothing down twice. */
MTestGUI& Gui()
{
    static MTestGUI* gui = [] {
        auto* made = new MTestGUI();
        // What the test doubles record would only pile up over the run.
        made->System->Logging = false;
        made->Style.Logging = false;
        return made;
    }();
    return *gui;
}

/**
 * Windows larger than this, or whose controls hold more pixels than PaintedPixelBudget together,
 * are not painted: the renderer gives every control a bitmap of its own, which would only measure
 * memory, and clearing those bitmaps would take most of the time of an input.
 */
constexpr int LargestPaintedSide = 1024;
constexpr long long PaintedPixelBudget = 1024LL * 1024;

/** Whether the pixels of every control in the tree add up to at most what is left of budget; lowers it by them. */
bool FitsPixelBudget(MControl& control, long long& budget)
{
    const MVector2DT<int> size = control.GetCurrentSize();
    // One side is at most 2^31, so a product is well inside 64 bits.
    budget -= static_cast<long long>(std::max(size.X, 0)) * std::max(size.Y, 0);
    if (budget < 0)
        return false;
    for (MControl* child : control.SubControls)
        if (!FitsPixelBudget(*child, budget))
            return false;
    return true;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzUseScratchFolders();
    // The creator table as the program has it, with the instrument library's controls.
    MInstruments::Initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MMemoryStream input;
    input.Attach(data, static_cast<long long>(size));
    MXmlItem root;
    try
    {
        root.LoadXML(input);
    }
    catch (MException&)
    {
        return 0;
    }

    MTestGUI& gui = Gui();
    MControl& window = gui.MakeWindow("window", MVector2DT<int>(160, 120));
    auto* defined = new MControlContainer(window, "defined");
    window.SetClientLayout(defined);
    try
    {
        defined->LoadDefinition(root);
    }
    catch (MException&)
    {
        // A refused definition keeps what was built before the error; that part is shown too.
    }
    try
    {
        gui.Show(window);
        long long budget = PaintedPixelBudget;
        if (window.Size.X <= LargestPaintedSide && window.Size.Y <= LargestPaintedSide &&
            FitsPixelBudget(window, budget))
        {
            gui.Windows.PerformQueuedInvalidations();
            gui.System->PaintPending();
        }
    }
    catch (MException&)
    {
    }
    delete &window;
    gui.Style.InitCount.clear();
    gui.Style.DestroyCount.clear();
    gui.Style.EventTypes.clear();
    return 0;
}
