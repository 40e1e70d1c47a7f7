#pragma once

#include "kernel/MColor.h"
#include "kernel/MString.h"
#include "kernel/MStringList.h"
#include "kernel/MXmlItem.h"
#include "mwindows/core/MControl.h"
#include "mwindows/styles/MBaseStylePresetManager.h"
#include "mwindows/values/MValueList.h"

class MBaseStyle;
class MColorSelectButton;
class MSelector;
class MTexturedStyle;

//==============================================================================
// The style configuration window: the user changes the look of the program while watching it
// (variant, scale, the five main colours, inversion, upper case, colour-scheme presets). Every
// change is applied to the live style and all windows are re-initialised; Ok keeps the result,
// Cancel restores the configuration the style had when the window opened.
//==============================================================================

/** The twelve scales the window offers. */
struct MTexturedStyleSizes
{
    static constexpr int Count = 12;
    /** "60%" … "300%". */
    static const char* const Names[Count];
    /** 60 … 300, percent. */
    static const int Sizes[Count];
    /** The index of the first scale not below factor × 100 (rounded), "100%" above 300 %. */
    static int IndexOfFactor(double factor) noexcept;
};

/**
 * The shell of a style configuration window: a top-level window "MBaseStyleConfiguration" under
 * the owner's module root, owned by the owner's window, painted in the style it configures, with
 * the style's colour-scheme presets and the snapshot of its configuration. GUI thread only.
 */
class MBaseStyleConfiguration : public MWindow
{
public:
    MBaseStyleConfiguration(MControl& owner, MBaseStyle& style);
    ~MBaseStyleConfiguration() override;

    /** Applies the window's choices to the style; the arguments: the variant changed, a preset was loaded. */
    virtual void UpdateStyle(char variantChanged, char presetLoaded) = 0;

    /**
     * Re-initialises the style and every window after a change (with prepare, the shared style is
     * first copied for its module); an open preset window keeps at least its size and comes to
     * the front, else this window does.
     */
    void UpdateChange(char prepare);
    /** Restores the snapshot, re-initialises and ends the modal loop with "cancel". */
    void OnCancel(MOnNotifyParams& params);
    void OnStylePresetChange(MOnNotifyParams& params);
    /** The presets' loaded event, forwarded as this window's change event. */
    void OnPresetsLoaded(MOnNotifyParams& params);

    /** The colour-scheme presets of the configured style. */
    MBaseStylePresetManager Presets;
    /** The style's configuration when the window opened. */
    MXmlItem Snapshot;

protected:
    /**
     * When the module of the window's style shares it with other holders, the module gets a copy
     * and this window and its presets follow it, so that only this module changes. Returns the
     * style to change.
     */
    MBaseStyle& PrepareStyle();
    /** The style being configured (the window's main style). */
    MBaseStyle& ConfiguredStyle() const;
    /** Called after PrepareStyle moved to a copy. */
    virtual void OnStyleReplaced(MBaseStyle& style);
};

/** The style configuration window of the textured style (see the shell). */
class MTexturedStyleConfiguration : public MBaseStyleConfiguration
{
public:
    MTexturedStyleConfiguration(MControl& owner, MTexturedStyle& style);
    ~MTexturedStyleConfiguration() override;

    void UpdateStyle(char variantChanged, char presetLoaded) override;
    /** The presets shown become those of the selected variant. */
    void UpdateSelectedStyle();

    void OnStyleChange(MOnNotifyParams& params);
    void OnStyleResizeChange(MOnNotifyParams& params);
    void OnStyleSettingsChange(MOnNotifyParams& params);

    /** The selected variant's name; empty when there are none. */
    MStringT<60> GetSelectedStyleName() const;

    /** Not owned. */
    MTexturedStyle* TexturedStyle;
    /** The variants; owned by the window as its child. */
    MSelector* Styles = nullptr;
    MStringList StyleNames;
    MValueStaticStringList SizeValue;
    MColor EditedColors[5] = {
        {255, 255, 255, 255}, {255, 255, 255, 255}, {255, 255, 255, 255}, {255, 255, 255, 255}, {255, 255, 255, 255}};
    /** The caption switches' bytes (0 or 1). */
    char EditedInvertColors = 0;
    char EditedEnableUpperCase = 0;
    /** The five colour buttons; owned by the window. */
    MColorSelectButton* ColorButtons[5] = {};

protected:
    void OnStyleReplaced(MBaseStyle& style) override;

private:
    /** The edited colours and switches from the style; the buttons repaint. */
    void CopyFromStyle();
};
