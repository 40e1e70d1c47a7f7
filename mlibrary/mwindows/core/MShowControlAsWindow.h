#pragma once

#include "kernel/MString.h"
#include "graphics/MRect.h"
#include "graphics/MStyleEnums.h"

#include <cstdint>

class MControl;
class MLayout;

//==============================================================================
// MShowControlAsWindow: takes a control out of its parent, shows it as a window of its own and
// puts it back where it was (parent, layout and place in the layout, client-layout role,
// visibility) when hidden. The window's rectangle is kept from one showing to the next.
//==============================================================================

/** Alternates between shown (Control set) and hidden. GUI thread only; not copyable. */
class MShowControlAsWindow
{
public:
    MShowControlAsWindow() noexcept = default;
    MShowControlAsWindow(const MShowControlAsWindow&) = delete;
    MShowControlAsWindow& operator=(const MShowControlAsWindow&) = delete;

    /**
     * Shows control as a window owned by owner's window (none for the root), with the caption
     * (the control's caption when empty). A library failure while detaching leaves the control
     * where the failure left it.
     */
    void Show(MControl& control, MControl& owner, const MStringT<60>& caption);
    /** Puts the control back into its old parent; nothing when no control is shown. */
    void Hide();

    /** The control shown as a window; null while hidden. */
    MControl* Control = nullptr;
    MControl* OldParent = nullptr;
    /** The parent's layout the control was registered with; null when none. */
    MLayout* OldLayout = nullptr;
    /** The control's place in that layout's list; -1 when it was not listed. */
    std::int32_t OldLayoutIndex = -1;
    /** The control was its parent's client-layout control. */
    bool WasClientLayout = false;
    bool WasVisible = false;
    MControlType::Enum SavedControlType = MControlType::Control;
    MCaptionType::Enum SavedCaptionType = MCaptionType::None;
    /** WindowRect holds the window's rectangle from the last Hide. */
    bool HasWindowRect = false;
    /** Inclusive, on the screen. */
    MRectT<int> WindowRect{0, 0, -1, -1};
};
