#pragma once

#include "mwindows/core/MControl.h"
#include "mwindows/styles/MWindows.h"

#include "MTestControlServices.h"
#include "MTestStyle.h"
#include "MTestWindowSystem.h"

#include <memory>

//==============================================================================
// MTestGUI: a GUI for one test: the singleton with the headless window system, a module with
// its root control, the fixed-metric test style and the recording control services. Windows made with MakeWindow are native
// windows of the test window system; Show makes one visible and runs its first initialisation.
//==============================================================================

class MTestGUI
{
public:
    MTestGUI()
    {
        auto windowSystem = std::make_unique<MTestWindowSystem>();
        System = windowSystem.get();
        Windows.Initialize(std::move(windowSystem));
        Module.CurrentStyle = &Style;
        Module.InitMWindows();
    }
    MTestGUI(const MTestGUI&) = delete;
    MTestGUI& operator=(const MTestGUI&) = delete;
    ~MTestGUI()
    {
        // Windows go before the module's root, the style and the window system.
        while (Windows.Windows.Count > 0)
            delete Windows.Windows[Windows.Windows.Count - 1];
    }

    MControl& Root() { return *Module.GetRootControl(); }

    /** A new top-level window with a native window of the given size at (0, 0); not shown yet. */
    template <class T = MWindow>
    T& MakeWindow(const char* id, MVector2DT<int> size, bool autoSize = false)
    {
        auto* window = new T(Root(), id);
        window->Flags.AutoSize = autoSize;
        window->WindowFlags.MoveToScreenCenter = false;
        window->WindowFlags.AutoSaveState = false;
        window->Size = size;
        window->CreateSystemWindow(id, false, MVector2DT<int>(0, 0), size, nullptr, false, false);
        return *window;
    }

    /** A free child (no layout, no automatic size) at the rectangle in its parent. */
    static MControl& Place(MControl& parent, const char* id, MRectT<int> rect)
    {
        auto* control = new MControl(parent, id);
        control->Flags.AutoSize = false;
        control->Position = MVector2DT<int>(rect.Left, rect.Top);
        control->Size = MVector2DT<int>(rect.Right - rect.Left + 1, rect.Bottom - rect.Top + 1);
        return *control;
    }

    /** Shows the window: first initialisation, initial focus, native window shown and activated. */
    static void Show(MControl& window) { window.Show(); }

    MTestControlServices Services;
    MWindows Windows;
    MTestWindowSystem* System = nullptr;
    MWindowsModule Module;
    MTestStyle Style;
};
