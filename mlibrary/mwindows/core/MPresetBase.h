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
     * true; false, content unchanged, when the element has no "name".
     */
    virtual bool GetPresetContent(MXmlItem& preset, MContent& content, MControl& control);
    /**
     * Writes the present settings into preset; false when the user cancelled. The base writes no
     * settings: silent, it answers true at once; otherwise it asks for the preset's name and
     * information (see MPresetManager) and writes them as "name" and "info".
     */
    virtual bool SavePreset(MXmlItem& preset, int index, MControl& control, bool silent, const MStringT<60>& name);
    /**
     * Takes settings from an element (outside input: pasted, imported or restored settings reach it
     * too); true when they were accepted. The base loads nothing and answers false.
     */
    virtual bool LoadPreset(MXmlItem& settings, MControl* control);
    /** Randomises from the presets; nothing in the base. */
    virtual void RandomizeUsingPresets();
};
