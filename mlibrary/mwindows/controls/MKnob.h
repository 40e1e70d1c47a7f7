#pragma once

#include "kernel/MString.h"
#include "mwindows/core/MControlValueVerticalDragging.h"

//==============================================================================
// MKnob and MRotator: rotary value controls. The style draws the knob square at the left (or
// in the middle) with the knob's name and its value text; dragging up and down, the wheel and
// the keys change the value (MControlValueVerticalDragging).
//==============================================================================

/**
 * A knob bound to one value, with a name (its label) shown by the style beside or over the knob.
 * The knob paints nothing itself: the style's background painting draws all of it. A click on
 * the text beside the knob opens the value's text entry. The label is guarded by the control's
 * content lock, so another thread may replace it with SetLabelContent. GUI thread otherwise.
 */
class MKnob : public MControlValueVerticalDragging
{
public:
    /**
     * A child of parent named label, bound to value (may be null; owned with ownsValue). A value
     * with 1 to 1000 distinct values moves one step per 1000 / count drag units, any other one
     * per unit.
     */
    MKnob(MControl& parent, const MStringT<60>& id, const MStringT<60>& label, MValue* value = nullptr,
          bool ownsValue = false);
    ~MKnob() override;

    //==========================================================================
    // MControl and MControlValue

    /** The value control's definition, then the attribute "label" (when present) as the label. */
    void LoadDefinition(MXmlItem& item) override;
    /** The size the style gives the knob's texts (the value text only while ShowValueText is set). */
    void GetMinimalClientAreaSize(int& width, int& height) override;
    /** Resizable in x only. */
    std::uint8_t DetectResizability() override;
    /** Nothing: the style's background is the whole knob. */
    void Paint(MDrawer& drawer) override;
    /** The dragging controls' usage hints, then the knob's description and name. */
    void GetHelpInfo(MXmlItem& info) override;
    /** A new handle to the label. */
    MContent GetLabelContent() override;
    /** Right of the knob square (x greater than the height) and inside the client rectangle, edges included. */
    bool IsTextArea(const MVector2DT<int>& position) override;

    //==========================================================================
    // Label

    /** The label itself, without locking (GUI thread, or under Lock). */
    virtual MContent& GetLabelContentRef();
    /**
     * Shows content as the label (any thread): shared, passed through InitContent, then made
     * the knob's own and set to one centred line whatever alignment it came with; repaints.
     */
    void SetLabelContent(const MContent& content);

    /** The style measures and draws the value text; clear it to show the knob and its name alone. */
    bool ShowValueText = true;

private:
    MContent Label;
};

/** A knob painted as a rotary control, its name in the large font. */
class MRotator : public MKnob
{
public:
    MRotator(MControl& parent, const MStringT<60>& id, const MStringT<60>& label, MValue* value = nullptr,
             bool ownsValue = false);
    ~MRotator() override;
};
