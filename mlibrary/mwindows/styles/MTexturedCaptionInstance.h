#pragma once

#include "mwindows/controls/MButton.h"
#include "mwindows/controls/MPanel.h"
#include "mwindows/core/MControl.h"
#include "mwindows/styles/MTexturedStyle.h"

class MCaptionButton;
class MSpacer;

//==============================================================================
// The caption band of a captioned control: a caption panel (a child panel of the control) laid
// out with a placeholder that reserves the place of the caption text, then one button control per
// shown caption button: the control's own buttons (sorted by their order), then help, collapse,
// minimize, maximize and close. The textured style creates it when the control initialises, keeps
// it in the control's tag set under 'EDCC' and connects a double click on the panel to its
// OnCaptionClick and a right click on the placeholder to the control's caption right-click handler.
//==============================================================================

/** The caption record of one captioned control; owned by the control's tag set. */
class MTexturedStyle::ControlCaptionInstance : public MTaggedObject
{
public:
    class MCaptionPanel;
    class MCaptionContentDummy;
    class MCaptionButtonControl;
    class SpecialCaptionButtonTag;

    /** Creates the caption panel (with its content placeholder) as a child of the control. */
    ControlCaptionInstance(MControl& control, CaptionDescriptor* descriptor);

    /**
     * Brings the caption panel in line with the control's caption: hidden without a caption;
     * otherwise placed in the band between the descriptor's content borders, laid out with the
     * placeholder and the shown caption buttons, and shown. Button controls made before are
     * reused; one no longer shown stays in the panel, hidden and outside the layout.
     */
    void Update(MTexturedStyle& style, MControl& control);

    /**
     * Shows or hides one caption button's control in slot. A shown button is made on first use
     * (with the click handlers, when they have a target), then added to the panel's layout,
     * after an 8 x 1 spacer when spacerBefore. button is the control's own caption button, or
     * null for a standard one. True when a control was made.
     */
    bool ManageButton(MCaptionButtonControl*& slot, bool show, MTexturedStyle& style, const MStringT<60>& name,
                      const MContent& content, const MButton::ClickHandler& click,
                      const MButton::ClickHandler& rightClick, bool spacerBefore, MCaptionButton* button);

    /** Makes or updates the button control of one of the control's own caption buttons. */
    void UpdateOwnButton(MTexturedStyle& style, MControl& control, MCaptionButton& button);

    /** The caption panel; a child of the control, owned by the control tree. */
    MCaptionPanel* CaptionPanel = nullptr;
    /** The standard buttons' controls (children of the panel), null until first shown. */
    MCaptionButtonControl* CloseButton = nullptr;
    MCaptionButtonControl* MinimizeButton = nullptr;
    MCaptionButtonControl* MaximizeButton = nullptr;
    MCaptionButtonControl* HelpButton = nullptr;
    MCaptionButtonControl* CollapseButton = nullptr;
    /** The caption buttons shown by the last Update. */
    int ShownButtonCount = 0;
};

/**
 * The panel across the caption band ("CaptionPanel"): an overlay child of the captioned control.
 * As a panel it is no Tab stop.
 */
class MTexturedStyle::ControlCaptionInstance::MCaptionPanel : public MPanel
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

/** The placeholder of the caption text ("Dummy"), a panel: it only reserves the text's width. */
class MTexturedStyle::ControlCaptionInstance::MCaptionContentDummy : public MPanel
{
public:
    MCaptionContentDummy(MCaptionPanel& panel, CaptionDescriptor* descriptor);

    /**
     * The width of the caption content (or text) in the caption font plus 8; the height is left
     * as it is. Content is measured in the capitals the captioned control asks for its caption.
     */
    void GetMinimalClientAreaSize(int& width, int& height) override;
    /** Measures the caption again, so that a changed caption content or text gets its width. */
    void InitializeControl() override;
    /**
     * Takes a right press, so that the release comes back here and queues OnRightClick (the
     * control's caption right-click handler) instead of going to the caption panel.
     */
    int Event(const MSystemEventParams& event) override;

    CaptionDescriptor* Descriptor;
};

/** One caption button in the caption panel; a "nobackground" or "captionbutton" push button. */
class MTexturedStyle::ControlCaptionInstance::MCaptionButtonControl : public MButton
{
public:
    MCaptionButtonControl(MCaptionPanel& panel, const MStringT<60>& name, const MContent& content);

    /** Raises the width to MinimalWidth (standard units); MaximalSize then caps it. */
    void PostProcessMinimalSize(MVector2DT<int>& size) override;

    MCaptionPanel* Panel;
    /** The caption button's MinimalWidth. */
    int MinimalWidth = 0;
    /** The 8 x 1 gap placed before the button in the layout; made on first use, a child of the panel. */
    MSpacer* Spacer = nullptr;
};

/**
 * What a caption button keeps under MCaptionButton::ButtonControlTag: the button control the
 * style made for it. Releasing the tag destroys that control, so a caption button never points
 * at a control that is gone and a control never outlives the caption button it stands for.
 */
class MTexturedStyle::ControlCaptionInstance::SpecialCaptionButtonTag : public MTaggedObject
{
public:
    SpecialCaptionButtonTag() = default;
    SpecialCaptionButtonTag(const SpecialCaptionButtonTag&) = delete;
    SpecialCaptionButtonTag& operator=(const SpecialCaptionButtonTag&) = delete;
    ~SpecialCaptionButtonTag() override;

    MCaptionButtonControl* Control = nullptr;
};
