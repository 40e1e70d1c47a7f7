#pragma once

#include "kernel/MColor.h"
#include "kernel/MEvent.h"
#include "kernel/MString.h"
#include "graphics/MStyleEnums.h"
#include "mwindows/controls/MControlWithForwardGenerateDocCallback.h"
#include "mwindows/core/MContent.h"
#include "mwindows/core/MControlContent.h"
#include "mwindows/values/MTypeStorage.h"

#include <cstdint>

//==============================================================================
// MButton
//==============================================================================

/**
 * The push button: shows a content, acts on the release of the left button inside it and on
 * the release of Return, and fires its click event. The same class serves as a switch (a toggle
 * over a char of its own or of the caller), as a member of a ring of value buttons that share
 * one int (the button is on while the int holds its switched value), and as a dialog button
 * whose modal value ends its window's modal loop.
 *
 * A click queues the change event and, for a button without modal value, the click event on
 * MEventProcessor::Global; a button with a modal value runs its click handlers at once and then
 * ends its window's modal loop, queueing no click. Besides the main content a button can show a
 * switched content while on, a secondary content on demand and an adaptive content when it fits
 * (GetContent). A button of type "nobackground" paints a translucent overlay in place of the
 * style's background (PaintBackground).
 *
 * GUI thread only; the content setters hold the content lock while they replace a content.
 */
class MButton : public MControlWithForwardGenerateDocCallback<MControlContent>
{
public:
    /** The standard dialog buttons. */
    struct Preset
    {
        enum Enum : int
        {
            Ok = 0,
            Cancel = 1,
            Close = 2,
            Yes = 3,
            No = 4,
            Process = 5,
        };
    };

    /** Bits of ButtonFlags. */
    enum FlagBits : std::uint16_t
    {
        /** The switched content is shown while the button is on. */
        ShowSwitchedContent = 0x1,
        /** Between a left press on the button and its release. */
        PushedByMouse = 0x2,
        /** Between a Return press on the button and its release. */
        PushedByKey = 0x4,
        /** The overlay shows even at rest. */
        Emphasized = 0x8,
        Switchable = 0x10,
        /** A click of a switchable button toggles it (default on). */
        SwitchOnClick = 0x20,
        /** A value button that is on can be switched off by a click, writing UnswitchedValue. */
        Unswitchable = 0x40,
        /** The adaptive content is shown when it fits. */
        AdaptiveContentEnabled = 0x80,
        /** A switchable button tints its background green while on and red while off. */
        Colored = 0x100,
        StrongOverlay = 0x200,
        /** Set by SetDefault: Return anywhere in the window clicks the button. */
        DefaultButton = 0x400,
    };

    using ClickHandler = MHandler<MOnClickParams, MEventTarget, MHandlerNoAdditionals>;

    /** A click handler calling method on target, for the constructors. */
    template <class T, class Q>
    static ClickHandler Handler(T* target, void (T::*method)(Q&))
    {
        return ClickHandler::Make(target, method, MHandlerNoAdditionals());
    }

    /** A push button showing content; a handler with a target is added to the click event. */
    MButton(MControl& parent, const MStringT<60>& name, const MContent& content = MContent(),
            const ClickHandler& handler = ClickHandler());
    /** A standard dialog button: its text and icon (text left of it), its modal value, 24 units high at least. */
    MButton(MControl& parent, const MStringT<60>& name, Preset::Enum preset);
    /** A switchable button over the caller's char (own char for null); the caller's char must outlive the button. */
    MButton(MControl& parent, const MStringT<60>& name, const MContent& content, char* switched);
    ~MButton() override;

    /**
     * A button with an empty ID under parent that closes its window with modalValue, showing
     * the face's content when that shows something, else the face's text beside its icon: the
     * button that MControlServices::CreateModalButton makes. Owned by parent.
     */
    static MButton* CreateModalButton(MControl& parent, const MButtonFace& face, MModalValue::Enum modalValue);

    //==========================================================================
    // State and contents (each repaints the button)

    /** A value button performs the value switch (on is not consulted); another one takes on. */
    void SetSwitched(char on);
    /** Whether the button is on: its value storage holds its switched value, or its switched char is set. */
    bool IsSwitched() const noexcept;
    void SetSwitchedValue(int value);
    void SetUnswitchedValue(int value);
    /** Binds the button to an int shared by a ring of value buttons (null: none); the int must outlive the binding. */
    void SetValueStorage(int* storage);
    /** Control type "button" when show, else "nobackground" (the overlay look); no repaint. */
    void SetShowBackground(char show);
    /** Shows content while the button is on. */
    void SetSwitchedContent(const MContent& content);
    void SetSecondaryContent(const MContent& content);
    void SetAdaptiveContent(const MContent& content);
    void DisableSwitchedContent();
    /** The secondary content becomes the main content with text and image in color. */
    void SetSecondaryContentColor(MStdColor::Enum color);
    /** Makes the button its window's default button (bold font, Return anywhere clicks it). */
    void SetDefault();

    //==========================================================================
    // The button's operations (derived buttons override the last four)

    /**
     * Switches a switchable button and queues the change event; then queues the click event or,
     * with a modal value, runs its handlers at once and ends the window's modal loop.
     */
    virtual void Click(const MVector2DT<int>& position);
    /** A left press; true when the push is accepted (the button shows pushed). */
    virtual bool Push(const MVector2DT<int>& position);
    /** The left release: clicks when position (window coordinates) lies on the button. */
    virtual void Unpush(const MVector2DT<int>& position);
    /** A Return press; nothing here. */
    virtual void PushKey(const MVector2DT<int>& position);
    /** A Return release that belongs to a Return press on the button: clicks at position. */
    virtual void UnpushKey(const MVector2DT<int>& position);

    //==========================================================================
    // MControlContent

    /**
     * The content attributes, then "switchable", "unswitchable", "buttoncolored", "switched",
     * "switchedvalue", "unswitchedvalue", "modalvalue" and "showbackground".
     */
    void LoadDefinition(MXmlItem& item) override;
    /** Also clears both pushed marks, so a re-initialised window never shows a stuck button. */
    void InitializeControl() override;
    /** The base state, pressed while the button is on or pushed. */
    MControlState::Set GetControlState() override;
    bool PaintBackground(MDrawer& drawer) override;
    /** A default button takes Return from the window. */
    int PostEvent(const MSystemEventParams& event) override;
    int Event(const MSystemEventParams& event) override;
    /** The link cursor everywhere on the button. */
    MStdCursor::Enum GetCursor(MVector2DT<int> position, MCursor** cursor) override;
    /** "switched" of a switchable or value button. */
    bool SaveState(MXmlItem& item) override;
    void LoadState(MXmlItem& item) override;
    /** Makes the content private and centres it. */
    void InitContent(MContent& content) override;
    /** The adaptive content when it fits size, else the secondary, the switched or the main content. */
    MContent GetContent(MDrawer* drawer, const MVector2DT<int>& size) override;

    //==========================================================================
    // Data

    /** Not None: a click ends the window's modal loop with this value. */
    MModalValue::Enum ModalValue = MModalValue::None;
    MContent SwitchedContent;
    MContent SecondaryContent;
    MContent AdaptiveContent;
    /** The on/off state of a switchable button. */
    MTypeStorage<char, char> Switched;
    /** Non-zero: the secondary content is shown. */
    MTypeStorage<char, char> SecondarySwitch;
    /** Not null: a value button, on while the int holds SwitchedValue. */
    int* ValueStorage = nullptr;
    int SwitchedValue = 0;
    int UnswitchedValue = -1;
    /** The next member of the ring of value buttons sharing ValueStorage. */
    MButton* NextButton = nullptr;
    /** MStdColor of the overlay; -1: none. */
    int OverlayStdColor = -1;
    /** The overlay colour; used when its alpha is not 0. */
    MColor OverlayColor{255, 255, 255, 0};
    /**
     * The button's click event (Sender: the button, Position: window coordinates). It takes the
     * place of the control's own OnClick, which a button leaves without handlers.
     */
    MEvent<MOnClickParams> OnClick;
    /** Scales the overlay while pressed; 255 also lets pressing drive the highlight flag. */
    unsigned char PressedOverlayAlpha = 255;
    /** Scales every overlay; 0 turns it off. */
    unsigned char OverlayAlpha = 255;
    /** 0 or more: its lowest bit, exclusive-or the inverted flag, sets the highlight flag while painting. */
    signed char HighlightOverride = -1;
    std::uint16_t ButtonFlags = SwitchOnClick;

private:
    /** The defaults every constructor applies. */
    void Init();
    /** The value-button switch; true when it changed something. */
    bool SwitchValueButton();
    /** Sets PushedByKey after re-initialising (which clears it) and pushes. */
    void PressReturn(const MVector2DT<int>& position);
    /** Ends a Return push that this button saw begin: clears the mark, re-initialises and unpushes. */
    void ReleaseReturn(const MVector2DT<int>& position);
    void PaintOverlay(MDrawer& drawer);
    /** Stores content into slot under the content lock, centred, and repaints. */
    void ReplaceContent(MContent& slot, const MContent& content);
};
