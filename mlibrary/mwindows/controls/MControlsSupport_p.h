#pragma once

#include "mwindows/core/MControl.h"

// Small helpers shared by the basic controls' source files.

namespace MControlsDetail
{
/**
 * Clears a window's initialised mark for a scope and restores it: a control that changes several
 * sub-controls' visibility or measures them keeps the window from re-initialising step by step.
 */
class NotInitializedScope
{
public:
    explicit NotInitializedScope(MControl& window) noexcept : Window(window), Saved(window.Flags.Initialized)
    {
        Window.Flags.Initialized = false;
    }
    NotInitializedScope(const NotInitializedScope&) = delete;
    NotInitializedScope& operator=(const NotInitializedScope&) = delete;
    ~NotInitializedScope() { Window.Flags.Initialized = Saved; }

private:
    MControl& Window;
    bool Saved;
};
} // namespace MControlsDetail
