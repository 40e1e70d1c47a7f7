#pragma once

#include "kernel/MEvent.h"
#include "kernel/MKernelForward.h"
#include "kernel/MString.h"
#include "mwindows/MWindowsForward.h"

//==============================================================================
// MPresetBase: the preset operations every control offers (its first base), so that preset
// stores can save, load and randomise whole control trees.
//==============================================================================

/** The five preset operations with their defaults. Copies start without event handlers. */
class MPresetBase : public MEventTarget
{
public:
    MPresetBase() noexcept = default;
    ~MPresetBase() override = default;

    /** Whether GetPresetContent needs the preset's data loaded; false. */
    virtual bool IsPresetContentNeedData();
    /**
     * Fills content from the preset element's "name" ("Unnamed preset" when empty) and returns
     * true; false when the element has no "name". The base has no content to fill and returns false.
     */
    virtual bool GetPresetContent(MXmlItem& preset, MContent& content, MControl& control);
    /** Whether the object takes part in presets; the control overrides it to save its state. */
    virtual bool SavePreset(MXmlItem& preset, int flags, MControl& control, bool selection, const MStringT<60>& name);
    /** Restores from a preset element; nothing in the base. */
    virtual void LoadPreset(MXmlItem& preset, MControl* control);
    /** Randomises from the presets; nothing in the base. */
    virtual void RandomizeUsingPresets();
};
