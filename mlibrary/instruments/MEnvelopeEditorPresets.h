#pragma once

// The preset side of envelope layers: what a "menvelope" preset holds, its preview image and the
// preset store the envelope editors show.

#include "graphics/MStyleEnums.h"
#include "kernel/MString.h"
#include "mwindows/presets/MPresetManager.h"

class MContent;
class MControl;
class MDrawer;
class MEnvelope;
class MEnvelopeGraph;
class MSynchronizer;
class MXmlItem;

/**
 * The envelope preset operations of a layer, reached only through the three virtual operations
 * that name the envelope, its lock and the report after loading. A preset is the envelope as
 * `MEnvelope::Store` writes it plus the attributes "minx", "maxx", "miny" and "maxy" (the ranges
 * at saving; loading reads only what `MEnvelope::Store` reads). Loaded presets are outside input:
 * `MEnvelope::Store` checks and repairs their points (`MEnvelope::RepairLoadedPoints`) so that
 * painting never fails on them. GUI thread; each operation holds the envelope's lock and throws
 * MException "Could not acquire lock." when it cannot take it.
 */
class MEnvelopePresetBase_Imp
{
public:
    virtual ~MEnvelopePresetBase_Imp() = default;

    virtual MEnvelope* GetPresetEnvelope() = 0;
    /** The envelope's lock, or null. */
    virtual MSynchronizer* GetPresetEnvelopeLock() = 0;
    /** Reports the change a preset load made. */
    virtual void PresetEnvelopeLoaded() = 0;

    /** A 48 x 48 standard-unit preview of the preset drawn in the envelope's present ranges; true. */
    bool Envelope_GetPresetContent(MXmlItem& item, MContent& content, MControl& control);
    /** Writes the envelope and its ranges into item; true. */
    bool Envelope_SavePreset(MXmlItem& item, int index, MControl& control, char silent, const MStringT<60>& name);
    /** Reads the envelope from item (repaired), then reports the change; true. */
    bool Envelope_LoadPreset(MXmlItem& item, MControl* control);

    /**
     * Draws the envelope's curve over the drawer's whole area, one pixel of frame left on every
     * side, in the drawer's colour 1 ("shape") with operation `op`. Nothing below 3 x 3 pixels;
     * an envelope without height draws along its bottom instead of dividing by zero.
     */
    static void GetGraphImage(MEnvelope& envelope, MDrawer& drawer, MColorOp::Enum op);
};

/** Adds the preset operations to a layer type B; they forward to MEnvelopePresetBase_Imp. */
template <class B>
class MEnvelopePresetBaseT : public B, public MEnvelopePresetBase_Imp
{
public:
    bool IsPresetContentNeedData() override { return true; }
    bool GetPresetContent(MXmlItem& preset, MContent& content, MControl& control) override
    {
        return Envelope_GetPresetContent(preset, content, control);
    }
    bool SavePreset(MXmlItem& preset, int index, MControl& control, bool silent, const MStringT<60>& name) override
    {
        return Envelope_SavePreset(preset, index, control, silent ? 1 : 0, name);
    }
    bool LoadPreset(MXmlItem& settings, MControl* control) override { return Envelope_LoadPreset(settings, control); }
};

/** The preset store of an envelope layer: preset name "menvelope", the default preset file. */
class MEnvelopeGraphPresetManager : public MPresetManager
{
public:
    static constexpr char PresetName[] = "menvelope";

    void Initialize(MEnvelopeGraph& graph, MControl* control);
    using MPresetManager::Initialize;
};
