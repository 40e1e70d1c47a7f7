// Fuzzes control definitions: the input is text XML whose root element defines a control inside a
// window of the headless test window system. The definition is built into a control tree
// (attributes, layouts, controls, values), laid out and painted. Definition errors throw
// MException; nothing may crash, overflow the stack or leak.
#include "FuzzSupport.h"

#include "kernel/MException.h"
#include "kernel/MMemoryStream.h"
#include "kernel/MXmlItem.h"
#include "mwindows/core/MControlContainers.h"
#include "mwindows/styles/MWindows.h"

#include "../tests/mwindows/support/MTestGUI.h"

#include <cstdint>

namespace
{
/** One GUI for the whole run; never destroyed, so that process exit tears nothing down twice. */
MTestGUI& Gui()
{
    static MTestGUI* gui = new MTestGUI();
    return *gui;
}

/** Windows larger than this are not painted: the renderer's bitmap would only measure memory. */
constexpr int LargestPaintedSide = 2048;
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzUseScratchFolders();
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
        if (window.Size.X <= LargestPaintedSide && window.Size.Y <= LargestPaintedSide)
        {
            gui.Windows.PerformQueuedInvalidations();
            gui.System->PaintPending();
        }
    }
    catch (MException&)
    {
    }
    delete &window;
    return 0;
}
