#pragma once

#include "kernel/MColor.h"
#include "kernel/MEvent.h"
#include "kernel/MString.h"
#include "graphics/MTagSet.h"
#include "mwindows/core/MContent.h"
#include "mwindows/core/MControl.h"
#include "mwindows/values/MTypeStorage.h"

#include <cstdint>

class MXmlItem;

//==============================================================================
// MCaptionButton: an extra button that a control shows in its caption beside the standard
// ones. The application adds it with MControl::AddUserCaptionButton; the style turns it into a
// button control showing Content, binds that control's switch state to Value and attaches the
// control's click handler (MControl::OnCaptionButtonClickHandler).
//==============================================================================

/** Bits of MCaptionButton::ButtonFlags (the style reads them when it builds the button control). */
namespace MCaptionButtonFlags
{
inline constexpr std::uint16_t Visible = 1 << 0;
inline constexpr std::uint16_t Enabled = 1 << 1;
inline constexpr std::uint16_t MouseTransparent = 1 << 2;
/** The button control is enabled only while the owner has EnabledSubControls. */
inline constexpr std::uint16_t FollowOwnerEnable = 1 << 4;
/** The button control toggles Value; SaveState and LoadState keep it. */
inline constexpr std::uint16_t Switchable = 1 << 5;
/** The button control keeps detecting its minimal size from its face. */
inline constexpr std::uint16_t DetectMinimalSize = 1 << 6;
inline constexpr std::uint16_t IncludeInParentHelp = 1 << 7;
/** The caption puts an 8 x 1 gap before the button, unless it is the first one shown. */
inline constexpr std::uint16_t Separator = 1 << 10;
/** The button control's texts are drawn in capitals (where the style allows them). */
inline constexpr std::uint16_t UpperCase = 1 << 11;
/** The button control shows its switched face while switched. */
inline constexpr std::uint16_t UseSwitchedContent = 1 << 12;
/** The button control shows AdaptiveContent where it fits. */
inline constexpr std::uint16_t Adaptive = 1 << 13;
/** The button control has no background of its own ("nobackground"). */
inline constexpr std::uint16_t NoBackground = 1 << 3;
/** The button control's face is drawn fully opaque instead of slightly translucent. */
inline constexpr std::uint16_t FullOpacity = 1 << 15;
/** Marks the enable button (MCaptionButtonEnable). */
inline constexpr std::uint16_t EnableButton = 1 << 14;
/** Bits 0, 1, 4, 6, 7 and 8. */
inline constexpr std::uint16_t Default = 0x1d3;
} // namespace MCaptionButtonFlags

/** A caption button. Its owner control deletes it (UserCaptionButtons). GUI thread only; not copyable. */
class MCaptionButton : public MEventTarget
{
public:
    /** The tag under which the style keeps the button control in Tags ("CSBC"). */
    static constexpr std::uint32_t ButtonControlTag = MTagSet<8>::MakeTag("CSBC");
    /** The tag under which the button control keeps this caption button ("IBCC"). */
    static constexpr std::uint32_t CaptionButtonTag = MTagSet<16>::MakeTag("IBCC");

    /**
     * A button saved under id. The value storage is taken over: a binding to an outside
     * variable is kept, an own value is copied when it holds one (else the state is false).
     */
    MCaptionButton(const MStringT<60>& id, bool switchable, const MTypeStorage<char, char>& value);
    /** The same, showing content. */
    MCaptionButton(const MStringT<60>& id, const MContent& content, bool switchable,
                   const MTypeStorage<char, char>& value);
    MCaptionButton(const MCaptionButton&) = delete;
    MCaptionButton& operator=(const MCaptionButton&) = delete;
    ~MCaptionButton() override;

    /** Called when the owner initialises; nothing in the base. */
    virtual void InitializeControl();

    /** A switchable button writes its state as the attribute named ID (1 or 0); true when it wrote. */
    bool SaveState(MXmlItem& item);
    /** A switchable button reads its state from the attribute named ID (the current state when absent); marks it changed. */
    void LoadState(MXmlItem& item);
    bool IsSwitchable() const noexcept { return (ButtonFlags & MCaptionButtonFlags::Switchable) != 0; }

    /** The face of the button control. */
    MContent Content;
    /** Its face while switched on (with UseSwitchedContent). */
    MContent SwitchedContent;
    /** Handed to the button control as its secondary face. */
    MContent SecondaryContent;
    /** Handed to the button control as its adaptive face (with Adaptive). */
    MContent AdaptiveContent;
    /** The switch state, possibly bound to a variable of the application. */
    MTypeStorage<char, char> Value;
    /** The second switch value of the button control. */
    MTypeStorage<char, char> SecondValue{0};
    /** The key of the saved switch state. */
    MStringT<60> ID;
    /** The help of the button control. */
    MStringT<60> HelpText;
    /** The button control made by the style, under ButtonControlTag. */
    MTagSet<8> Tags;
    /** The control the button was added to. */
    MControl* Owner = nullptr;
    /** The button control made by the style. */
    MControl* ButtonControl = nullptr;
    /** Run at once when the button control is clicked, with this button. */
    MEvent<MOnItemParams<MCaptionButton*>> OnClick;
    /** Added by the style to the button control's OnSystemEvent. */
    MEvent<MOnSystemEventParams> OnSystemEvent;
    MEvent<MOnItemParams<MCaptionButton*>> OnSecondClick;
    std::int32_t RangeMin = 0;
    std::int32_t RangeMax = 2147483647;
    /** The button control's least width in standard units, so that a changing text does not make it jump; 0 for none. */
    std::int32_t MinimalWidth = 0;
    /** The button control's greatest width in standard units; a wider face is cut. */
    std::int32_t MaximalWidth = 2147483647;
    /** MCaptionButtonFlags bits. */
    std::uint16_t ButtonFlags = MCaptionButtonFlags::Default;
    /** The style shows a control's caption buttons sorted by Order, ascending, equal values in their order. */
    std::int8_t Order = 0;
    /** Alpha 0: none of its own; AddUserCaptionButton gives it the owner's Colorize. */
    MColor Colorize{0x80, 0x80, 0x80, 0};
};

/**
 * A caption button that switches a control's enabling: the target's Enabled, or with
 * childrenOnly its EnabledSubControls, follows Value.
 */
class MCaptionButtonEnable : public MCaptionButton
{
public:
    /** Applies the value to the target once (a null target is allowed). */
    MCaptionButtonEnable(const MTypeStorage<char, char>& value, MControl* target, bool childrenOnly);

    /** Applies the value to the target again. */
    void InitializeControl() override;

    MControl* Target = nullptr;
    bool ChildrenOnly = false;

private:
    void Apply();
    void OnEnableClick(MOnItemParams<MCaptionButton*>& params);
};
