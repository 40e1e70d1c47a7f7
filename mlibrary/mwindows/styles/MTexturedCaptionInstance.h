#pragma once

#include "mwindows/core/MControl.h"
#include "mwindows/styles/MTexturedStyle.h"

//==============================================================================
// The caption band of a captioned control: a caption panel (a child panel of the control) laid
// out with a placeholder that reserves the place of the caption text. The textured style creates
// it when the control initialises, keeps it in the control's tag set under 'EDCC' and connects
// a double click on the panel to its OnCaptionClick and a right click on the placeholder to the
// control's caption right-click handler.
//==============================================================================

/** The caption record of one captioned control; owned by the control's tag set. */
class MTexturedStyle::ControlCaptionInstance : public MTaggedObject
{
public:
    class MCaptionPanel;
    class MCaptionContentDummy;

    /** Creates the caption panel (with its content placeholder) as a child of the control. */
    ControlCaptionInstance(MControl& control, CaptionDescriptor* descriptor);

    /**
     * Brings the caption panel in line with the control's caption: hidden without a caption;
     * otherwise placed in the band between the descriptor's content borders, laid out with the
     * placeholder, and shown.
     */
    void Update(MTexturedStyle& style, MControl& control);

    /** The caption panel; a child of the control, owned by the control tree. */
    MCaptionPanel* CaptionPanel = nullptr;
    /** The caption buttons shown by the last Update. */
    int ShownButtonCount = 0;
};

/** The panel across the caption band ("CaptionPanel"): an overlay child of the captioned control. */
class MTexturedStyle::ControlCaptionInstance::MCaptionPanel : public MControl
{
public:
    MCaptionPanel(MControl& control, CaptionDescriptor* descriptor);

    /** Adds the descriptor's left and right content borders to the width. */
    void PostProcessMinimalSize(MVector2DT<int>& size) override;
    /**
     * Takes a left double click anywhere on the panel (its placeholder and buttons pass it on) and
     * queues OnCaptionDoubleClick with the panel and the position; other events as any control.
     */
    int Event(const MSystemEventParams& event) override;

    CaptionDescriptor* Descriptor;
    /** Queued by a double click on the caption; the style collapses, maximizes or shrinks the control. */
    MEvent<MOnClickParams> OnCaptionDoubleClick;
    /** The placeholder of the caption text; a child of the panel. */
    MCaptionContentDummy* Dummy = nullptr;
};

/** The placeholder of the caption text ("Dummy"): it only reserves the text's width. */
class MTexturedStyle::ControlCaptionInstance::MCaptionContentDummy : public MControl
{
public:
    MCaptionContentDummy(MCaptionPanel& panel, CaptionDescriptor* descriptor);

    /** The caption text's width in the caption font plus 8; the height is left as it is. */
    void GetMinimalClientAreaSize(int& width, int& height) override;
    /**
     * Takes a right press, so that the release comes back here and queues OnRightClick (the
     * control's caption right-click handler) instead of going to the caption panel.
     */
    int Event(const MSystemEventParams& event) override;

    CaptionDescriptor* Descriptor;
};
