#pragma once

#include "kernel/MColor.h"
#include "kernel/MList.h"
#include "kernel/MString.h"
#include "graphics/MBitmap.h"
#include "mwindows/controls/MButtonVariants.h"
#include "mwindows/controls/MCheckBox.h"
#include "mwindows/controls/MPanel.h"
#include "mwindows/styles/MBaseStylePresetManager.h"
#include "mwindows/values/MTypeStorage.h"
#include "mwindows/values/MValueNumber.h"

#include <memory>

class MColorBox;
class MEdit;
class MTracker;

//==============================================================================
// The colour editor: an HSV field with a selector bar, trackers for R, G, B, A, H, S, V, a
// hexadecimal field, swatches and the current and previous colours; and the colour select
// button that opens it in a modal window.
//==============================================================================

/**
 * The picking field of the colour editor: a 256 × 256 field showing two of hue, saturation and
 * value, and 16 pixels to its right a 24 pixel wide bar for the third (the fixed component).
 * y runs from 255 at the top to 0 at the bottom. Dragging with the left button moves the marker
 * (field) or the bar's level (from x 264 on) and queues the change event on
 * MEventProcessor::Global. GUI thread only.
 */
class MColorEditorField : public MControl
{
public:
    /** The component the bar controls. */
    enum Component : int
    {
        FixedHue = 0,
        FixedSaturation = 1,
        FixedValue = 2,
    };

    MColorEditorField(MControl& parent, const MStringT<60>& id);
    ~MColorEditorField() override;

    /** 312 × 256 pixels. */
    void GetMinimalClientAreaSize(int& width, int& height) override;
    /** The field, its marker circle, the bar and the two level marks beside it. */
    void Paint(MDrawer& drawer) override;
    /** Left press and pointer moves while the left button is held on the field; the rest as any control. */
    int Event(const MSystemEventParams& event) override;

    /** Every row of the bar in the colour of its level of the fixed component. */
    void FillSelectorBitmap();
    /** Every pixel of the field in the colour of its two components and the fixed one. */
    void FillFieldBitmap();
    /** Both bitmaps and a repaint. */
    void Refresh();

    /** The component shown across (x) and the one shown upwards (y) for the fixed component. */
    unsigned char& Horizontal() noexcept;
    unsigned char& Vertical() noexcept;
    /** The byte of the fixed component. */
    unsigned char& Fixed() noexcept;

    unsigned char Hue = 0;
    unsigned char Saturation = 128;
    unsigned char Value = 128;
    /** A Component value. */
    int FixedComponent = FixedHue;
    MBitmap FieldBitmap;
    MBitmap SelectorBitmap;

private:
    /** The colour of the field's components and fixed level at (x, y), y from the bottom. */
    MColor FieldColor(int x, int y) const noexcept;
};

/**
 * The colour editor panel, bound to a colour storage: a bound storage edits the caller's colour
 * directly, one with a value edits a copy, an unset one edits an opaque white colour of the
 * editor's own. Every edit passes through SetColorEdited and queues the editor's change event
 * on MEventProcessor::Global. Its presets ("mcolor") hold the colour under "value"; its state
 * holds it under "color", restored only while "savesubcontrolstate" is on (off unless a
 * definition switches it on). GUI thread only.
 */
class MColorEditor : public MPanel
{
public:
    using ColorStorage = MTypeStorage<MColor, const MColor&>;

    MColorEditor(MControl& parent, const MStringT<60>& id, const ColorStorage& color);
    ~MColorEditor() override;

    //==========================================================================
    // MControl and the preset operations

    /** True: a preview shows the preset's colour. */
    bool IsPresetContentNeedData() override;
    /** A 48 × 24 unit bitmap of the preset's "value" (opaque black when missing or empty); true. */
    bool GetPresetContent(MXmlItem& preset, MContent& content, MControl& control) override;
    /** "value" = the trackers' colour; true. */
    bool SavePreset(MXmlItem& preset, int index, MControl& control, bool silent, const MStringT<60>& name) override;
    /** Applies "value" (opaque black when missing) without touching the previous colour; true. */
    bool LoadPreset(MXmlItem& preset, MControl* control) override;
    /** The control's attributes, then "color", which also becomes the previous colour. */
    void LoadDefinition(MXmlItem& item) override;
    /** 32 × 32 standard units; the children's layouts give the real size. */
    void GetMinimalClientAreaSize(int& width, int& height) override;
    /** The control's state, then "color". */
    bool SaveState(MXmlItem& item) override;
    /** The control's state; "color" only while "savesubcontrolstate" is on. */
    void LoadState(MXmlItem& item) override;

    //==========================================================================
    // Editing

    /**
     * The single entry of every edit: binds or writes the colour as the storage says (see the
     * class), shows it in the trackers (black keeps hue and saturation, a grey keeps the hue),
     * with updateField in the field, in the hex field and the current-colour box, and with
     * setPrevious in the previous-colour box.
     */
    void SetColorEdited(const ColorStorage& color, char updateField, char setPrevious);
    /** The colour the Red, Green, Blue and Alpha trackers show. */
    MColor GetTrackerColor() const;
    /** The colour the editor is bound to. */
    const MColor& GetColor() const noexcept { return Color.Get(); }

    void OnRandomize(MOnItemParams<MCaptionButton*>& params);
    void OnRandomizeWithAlpha(MOnItemParams<MCaptionButton*>& params);
    void OnColorButton(MOnClickParams& params);
    void OnTrackerChange(MOnNotifyParams& params);
    void OnHSVTrackerChange(MOnNotifyParams& params);
    void OnHexChange(MOnNotifyParams& params);
    void OnSelectPreviousColor(MOnClickParams& params);
    void OnEditorChange(MOnNotifyParams& params);
    void OnFixedChange(MOnNotifyParams& params);
    /** A preset or pasted colour was loaded: the change event is queued. */
    void OnPresetsLoaded(MOnNotifyParams& params);

    //==========================================================================
    // Data

    MValueNumber<int, int, 1, 0> Red, Green, Blue, Alpha, Hue, Saturation, Value;
    ColorStorage Color;
    MColorEditorField* Field = nullptr;
    MCheckBoxGroup FixedGroup;
    /** Red, Green, Blue, Alpha, Hue, Saturation, Value. */
    MPointerList<MTracker, 8> Trackers;
    MEdit* Hex = nullptr;
    MColorBox* ColorBox = nullptr;
    MColorBox* ColorBoxPrevious = nullptr;
    /** The "mcolor" presets. */
    std::unique_ptr<MPresetStore> Presets;

private:
    /** Applies a colour the editor made (a copy), then queues the change event. */
    void ApplyAndNotify(const MColor& color, char updateField);
    /** Queues the change event with the editor as sender. */
    void Notify();
};

/**
 * A colour button that opens a modal colour editor ("Select a color") when clicked. Every edit is
 * shown on the button (and written into a bound colour) at once; Ok keeps the edited colour, any
 * other end puts the colour from before the click back. The change event is queued after the
 * dialog in any case, besides once per edit. GUI thread only.
 */
class MColorSelectButton : public MColorButton
{
public:
    using MColorButton::MColorButton;
    ~MColorSelectButton() override;

    /** The button's click, then the dialog (see the class); the editor window is gone when it returns. */
    void Click(const MVector2DT<int>& position) override;
    /** The editor's colour onto the button; the change event is queued. */
    void OnEditorChange(MOnNotifyParams& params);
};
