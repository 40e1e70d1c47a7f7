#pragma once

#include "kernel/MStringAndHash.h"
#include "kernel/MVariant.h"
#include "kernel/MXmlItem.h"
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

/** Sets an attribute of a help information record to a text. */
inline void SetHelpText(MXmlItem& info, const char* attribute, const char* text)
{
    info.SetAttribute(MStringAndHashT<24>(MStringT<60>::FromStaticText(attribute)), MVariant(MStringT<60>(text)));
}

/** The halves of a character outside the basic plane, which text editing never separates. */
inline bool IsHighSurrogate(MChar c) noexcept
{
    return c >= 0xD800 && c <= 0xDBFF;
}

inline bool IsLowSurrogate(MChar c) noexcept
{
    return c >= 0xDC00 && c <= 0xDFFF;
}
} // namespace MControlsDetail
