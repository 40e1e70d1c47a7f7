/*
 * A push button that can also hold an on/off state, either its own or an int shared by a ring of
 * buttons. Mouse and Return events set a pushed mark on press; a release that finds the mark ends
 * in Click, which switches the state, runs the handlers and may end the window's modal loop.
 * Painting asks GetControlState, where a switched or held button counts as pressed, and
 * GetContent, which picks one of four contents. The contents are shared under Lock. The pushed
 * marks live in ButtonFlags and are cleared by InitializeControl, so the order of Initialize and
 * setting a mark matters.
 */
#include "mwindows/controls/MButton.h"

#include "kernel/MLock.h"
#include "kernel/MStringAndHash.h"
#include "kernel/MVariant.h"
#include "kernel/MXmlItem.h"
#include "graphics/MDrawer.h"
#include "platform/MWindowSystem.h"
#include "mwindows/styles/MStyle.h"
#include "mwindows/styles/MWindows.h"
#include "mwindows/values/MKeywordTables.h"

#include <algorithm>
#include <cstdint>

namespace
{
// What a preset button shows and which value it ends a modal window with.
struct PresetFace
{
    const char* Text;
    MStdIcon::Enum Icon;
    MModalValue::Enum ModalValue;
};

// Indexed directly by Preset::Enum, so the rows must stay in the order of that enum, from Ok to
// Process. Cancel and Close end the modal loop with the same value; Process has None, so its click
// leaves the window open.
constexpr PresetFace PresetFaces[] = {
    {"Ok", MStdIcon::Ok, MModalValue::Ok},
    {"Cancel", MStdIcon::Cancel, MModalValue::Cancel},
    {"Close", MStdIcon::Close, MModalValue::Cancel},
    {"Yes", MStdIcon::Ok, MModalValue::Yes},
    {"No", MStdIcon::Cancel, MModalValue::No},
    {"Process", MStdIcon::Process, MModalValue::None},
};

constexpr int PresetMinimalClientHeight = 24;

// Upper bound on the steps SwitchValueButton takes along the NextButton chain.
constexpr int MaximalRingLength = 4096;

// Event compares against both bits together, so Command or Option alone does not count.
constexpr std::uint8_t CommandOption = MSystemEventFlags::Command | MSystemEventFlags::Option;

/** The colour that stands out against c: a dark colour brightened to full intensity, a bright one black. */
MColor ContrastColor(MColor c)
{
    // The largest channel sets the scale, so the others keep their ratio to it: (64, 32, 0) gives
    // (255, 127, 0), while (200, 90, 10) has a scale of 0 and gives black. Alpha is left as it
    // was.
    const int largest = std::max({c.R, c.G, c.B});
    // Black has no ratio to keep and would divide by zero below, so it turns white here.
    if (largest == 0)
    {
        c.R = c.G = c.B = 255;
        return c;
    }
    const int scale = largest < 128 ? 255 : 0;
    c.R = static_cast<unsigned char>(c.R * scale / largest);
    c.G = static_cast<unsigned char>(c.G * scale / largest);
    c.B = static_cast<unsigned char>(c.B * scale / largest);
    return c;
}

/** The value of an 8-bit flag attribute when present. */
bool ReadFlag(MXmlItem& item, const MStringAndHashT<24>& name, bool& value)
{
    // GetAttribute takes no name, so it has to follow the HasAttribute call that found the
    // attribute. When the attribute is missing, value stays untouched and the caller keeps its
    // present setting.
    if (!item.HasAttribute(name))
        return false;
    value = item.GetAttribute().GetInt8() != 0;
    return true;
}
} // namespace

//==============================================================================
// Construction

MButton::MButton(MControl& parent, const MStringT<60>& name, const MContent& content, const ClickHandler& handler)
    : MControlWithForwardGenerateDocCallback<MControlContent>(parent, name)
{
    Content = content;
    // Init centres Content, so it has to come after the assignment, which would overwrite the
    // alignment.
    Init();
    if (handler.TargetObject != nullptr)
        OnClick.AddHandler(handler);
}

MButton::MButton(MControl& parent, const MStringT<60>& name, Preset::Enum preset)
    : MControlWithForwardGenerateDocCallback<MControlContent>(parent, name)
{
    // The range check guards the table index. A preset outside it gets no face, no modal value and
    // no minimal height from here.
    if (preset >= Preset::Ok && preset <= Preset::Process)
    {
        const PresetFace& face = PresetFaces[preset];
        Content = MContent(face.Text, face.Icon, MSide::Right);
        ModalValue = face.ModalValue;
        MinimalClientSize.Y = std::max(MinimalClientSize.Y, PresetMinimalClientHeight);
    }
    Init();
}

MButton::MButton(MControl& parent, const MStringT<60>& name, const MContent& content, char* switched)
    : MControlWithForwardGenerateDocCallback<MControlContent>(parent, name)
{
    Content = content;
    Init();
    // Switchable alone does not make a click flip the state; Click also wants SwitchOnClick.
    ButtonFlags |= Switchable;
    if (switched != nullptr)
    {
        Switched = MTypeStorage<char, char>::Bind(*switched);
        Invalidate();
    }
}

MButton::~MButton() = default;

// Builds a button whose click ends the modal loop with modalValue. The face's own content wins if
// it would show something, be it an image, custom drawing, STML or text; an empty one falls back
// to the face's text and icon, and a negative icon means text alone.
MButton* MButton::CreateModalButton(MControl& parent, const MButtonFace& face, MModalValue::Enum modalValue)
{
    constexpr std::uint16_t showing = MContentData::HasImage | MContentData::HasCustom | MContentData::HasSTML;
    const bool ownContent = face.Content != nullptr && ((face.Content->Data().Flags & showing) != 0 ||
                                                        !face.Content->GetText().IsEmpty());
    MContent content;
    if (ownContent)
        content = *face.Content;
    else if (face.Icon < 0)
        content = MContent(face.Text);
    else
        content = MContent(face.Text, static_cast<MStdIcon::Enum>(face.Icon), MSide::Right);
    auto* button = new MButton(parent, MStringT<60>(), content);
    button->ModalValue = modalValue;
    return button;
}

void MButton::Init()
{
    ControlType = MControlType::Button;
    Flags.TrackHover = true;
    Flags.UpperCase = false;
    InitContent(Content);
}

//==============================================================================
// State and contents

bool MButton::IsSwitched() const noexcept
{
    // With a storage the state is not kept in the button but derived: a button with SwitchedValue
    // 3 is on exactly while the shared int is 3. Writing the int therefore switches one button on
    // and another off at once.
    return ValueStorage != nullptr ? *ValueStorage == SwitchedValue : Switched.Get() != 0;
}

// Makes the shared int take this button's value and returns whether it changed. With buttons
// valued 1, 2 and 3 and the int at 1, switching the third repaints the first and stores 3.
bool MButton::SwitchValueButton()
{
    // Kept from before the write, as the ring walk needs it to find the buttons that were on.
    const int old = *ValueStorage;
    if (old == SwitchedValue)
    {
        // Without Unswitchable, a button that is on stays on, as in a radio group; another one has
        // to be chosen instead.
        if ((ButtonFlags & Unswitchable) == 0)
            return false;
        *ValueStorage = UnswitchedValue;
        Invalidate();
        return true;
    }
    // The members that showed the old value repaint. A ring that never leads back to this
    // button is walked no further than any real ring could reach.
    int steps = 0;
    for (MButton* button = NextButton; button != nullptr && button != this && steps < MaximalRingLength;
         button = button->NextButton, ++steps)
        if (button->SwitchedValue == old)
            button->Invalidate();
    *ValueStorage = SwitchedValue;
    Invalidate();
    return true;
}

void MButton::SetSwitched(char on)
{
    if (ValueStorage != nullptr)
    {
        SwitchValueButton();
        return;
    }
    if (Switched.Get() == on)
        return;
    Switched.Write(on);
    Invalidate();
}

void MButton::SetSwitchedValue(int value)
{
    // The new value can change the outcome of IsSwitched without the storage being written, hence
    // the repaint.
    SwitchedValue = value;
    Invalidate();
}

void MButton::SetUnswitchedValue(int value)
{
    UnswitchedValue = value;
    Invalidate();
}

void MButton::SetValueStorage(int* storage)
{
    ValueStorage = storage;
    Invalidate();
}

void MButton::SetShowBackground(char show)
{
    // NoBackground makes PaintBackground draw the overlay in place of the normal button
    // background.
    ControlType = show != 0 ? MControlType::Button : MControlType::NoBackground;
}

void MButton::ReplaceContent(MContent& slot, const MContent& content)
{
    {
        // GetContent copies under the same lock, so it cannot pick up a slot that is half
        // assigned.
        MLockerT<1> locker(Lock);
        slot = content;
        InitContent(slot);
    }
    // Outside the content lock, as MControlContent::SetContent does.
    Invalidate();
}

void MButton::SetSwitchedContent(const MContent& content)
{
    ButtonFlags |= ShowSwitchedContent;
    ReplaceContent(SwitchedContent, content);
}

void MButton::SetSecondaryContent(const MContent& content)
{
    ReplaceContent(SecondaryContent, content);
}

void MButton::SetAdaptiveContent(const MContent& content)
{
    ReplaceContent(AdaptiveContent, content);
}

void MButton::DisableSwitchedContent()
{
    // The content itself is kept; GetContent just stops choosing it until SetSwitchedContent
    // raises the bit again.
    ButtonFlags &= static_cast<std::uint16_t>(~ShowSwitchedContent);
    Invalidate();
}

// Makes the secondary content a recoloured copy of the main one. It is a snapshot: a later change
// of Content does not reach it.
void MButton::SetSecondaryContentColor(MStdColor::Enum color)
{
    MContent copy;
    {
        // The block ends before SetSecondaryContent is called, because that takes the same lock
        // itself.
        MLockerT<1> locker(Lock);
        copy = Content;
    }
    MContentData& data = copy.Change();
    data.TextColor = color;
    data.ImageColor = color;
    SetSecondaryContent(copy);
}

void MButton::SetDefault()
{
    // PostEvent checks this bit to decide whether the button answers Return there.
    ButtonFlags |= DefaultButton;
    AddDefaultButton(*this);
}

void MButton::InitContent(MContent& content)
{
    content.Change().Alignment = MAlignment::CenterCenter;
}

// Chooses by priority: adaptive content if it fits, then secondary, then switched, then the main
// content. The result is a copy, as the lock is released on return.
MContent MButton::GetContent(MDrawer* drawer, const MVector2DT<int>& size)
{
    MLockerT<1> locker(Lock);
    // Fitting can be judged only with a drawer to measure with and a real width; otherwise the
    // adaptive content is passed over.
    if ((ButtonFlags & AdaptiveContentEnabled) != 0 && drawer != nullptr && size.X > 0)
    {
        int width = 0;
        int height = 0;
        AdaptiveContent.GetSize(*drawer, width, height);
        // Both dimensions must fit: in 80 x 20, content of 60 x 16 is used, while 90 x 16 falls
        // through to the choices below.
        if (width <= size.X && height <= size.Y)
            return AdaptiveContent;
    }
    if (SecondarySwitch.Get() != 0)
        return SecondaryContent;
    if ((ButtonFlags & ShowSwitchedContent) != 0 && IsSwitched())
        return SwitchedContent;
    return Content;
}

//==============================================================================
// Clicking

void MButton::Click(const MVector2DT<int>& position)
{
    // The state switches before any handler is called, so that handlers read the new state. Both
    // bits are needed; with just one, the click reports but does not switch.
    if ((ButtonFlags & (Switchable | SwitchOnClick)) == (Switchable | SwitchOnClick))
    {
        if (ValueStorage != nullptr)
            SwitchValueButton();
        else
        {
            Switched.Write(Switched.Get() != 0 ? 0 : 1);
            Invalidate();
        }
    }

    // Sent for each click, even when the state did not change.
    MOnNotifyParams change;
    change.Sender = this;
    OnChange.Execute(MEventProcessor::Global, change);

    MOnClickParams click;
    click.Sender = this;
    click.Position = position;
    click.Flags = static_cast<std::uint8_t>(GetButtons());
    if (ModalValue == MModalValue::None)
    {
        OnClick.Execute(MEventProcessor::Global, click);
        return;
    }
    // The handlers see the dialog before it closes. They may close or destroy windows: the
    // modal loop is ended only when the window is still one of ours.
    MControl* const window = Window;
    OnClick.ExecuteImmediately(click);
    if (MWindows::Instance == nullptr || MWindows::Instance->IsValidWindow(window))
        window->EndModal(ModalValue);
}

// Event keeps the mouse mark only if this returns true; without the mark, the release never gets
// to Unpush.
bool MButton::Push(const MVector2DT<int>&)
{
    return true;
}

void MButton::Unpush(const MVector2DT<int>& position)
{
    // Releasing the mouse outside the button abandons the click.
    if (IsHitBy(position))
        Click(position);
}

void MButton::PushKey(const MVector2DT<int>&) {}

void MButton::UnpushKey(const MVector2DT<int>& position)
{
    // No hit test here, unlike Unpush: a key press is meant for the button wherever the pointer
    // is.
    Click(position);
}

//==============================================================================
// MControlContent

void MButton::LoadDefinition(MXmlItem& item)
{
    MControlContent::LoadDefinition(item);
    // Sets or clears one bit, so an attribute of 0 turns off a flag that was on, whereas a missing
    // attribute leaves it alone.
    const auto setFlag = [this](bool on, std::uint16_t bit) {
        ButtonFlags = static_cast<std::uint16_t>(on ? ButtonFlags | bit : ButtonFlags & ~bit);
    };
    bool flag = false;
    if (ReadFlag(item, "switchable", flag))
        setFlag(flag, Switchable);
    if (ReadFlag(item, "unswitchable", flag))
        setFlag(flag, Unswitchable);
    if (ReadFlag(item, "buttoncolored", flag))
        setFlag(flag, Colored);
    if (item.HasAttribute("switched"))
        SetSwitched(static_cast<char>(item.GetAttribute().GetInt8()));
    if (item.HasAttribute("switchedvalue"))
        SetSwitchedValue(item.GetAttribute().GetInt32());
    if (item.HasAttribute("unswitchedvalue"))
        SetUnswitchedValue(item.GetAttribute().GetInt32());
    if (item.HasAttribute("modalvalue"))
        ModalValue = MModalValue::ParseString(item.GetAttribute().GetString());
    if (ReadFlag(item, "showbackground", flag))
        SetShowBackground(flag ? 1 : 0);
}

void MButton::InitializeControl()
{
    MControlContent::InitializeControl();
    // Drops a press in progress. Code that calls Initialize must therefore test the marks before
    // it or set them after it.
    ButtonFlags &= static_cast<std::uint16_t>(~(PushedByMouse | PushedByKey));
}

MControlState::Set MButton::GetControlState()
{
    const MControlState::Set state = MControlContent::GetControlState();
    // Being switched on and being held down look the same to the painting code: both add the
    // pressed bit to the base class's state.
    if (IsSwitched() || (ButtonFlags & (PushedByMouse | PushedByKey)) != 0)
        return MControlState::Set(static_cast<unsigned char>(state.GetBits() | MControlState::StatePressed));
    return state;
}

bool MButton::PaintBackground(MDrawer& drawer)
{
    if (ControlType == MControlType::NoBackground)
    {
        PaintOverlay(drawer);
        // The overlay shows the pointer and the press; the focus is the style's to show.
        if (GetControlState().Has(MControlState::StateFocused))
            if (MStyle* style = GetStyle())
                style->PaintBackground(*this, drawer);
        return true;
    }
    // Green for on, red for off; set before the base class paints, which is when the colour is to
    // be used.
    if ((ButtonFlags & (Colored | Switchable)) == (Colored | Switchable))
        Colorize = IsSwitched() ? MColor(0, 255, 0, 255) : MColor(255, 0, 0, 255);
    return MControlContent::PaintBackground(drawer);
}

// Lays a translucent rectangle over the button, its strength depending on pressed, hovered,
// emphasised or idle, in that order of precedence.
void MButton::PaintOverlay(MDrawer& drawer)
{
    if (OverlayAlpha == 0)
        return;
    const bool pressed = GetControlState().Has(MControlState::StatePressed);
    const bool hovered = GetControlState().Has(MControlState::StateHover);
    if (PressedOverlayAlpha == 255)
        Flags.Highlight = pressed;
    // A negative override means none. Otherwise its lowest bit is the wanted highlight, flipped
    // when Inverted is set: 1 with Inverted gives no highlight.
    if (HighlightOverride >= 0)
        Flags.Highlight = ((HighlightOverride & 1) != 0) != Flags.Inverted;

    // An explicit colour with some alpha comes first, then a standard colour other than -1, then
    // Shape. Only the Shape fallback clears given, which lets a press swap it for its contrast
    // colour.
    MColor color;
    bool given = true;
    if (OverlayColor.A != 0)
        color = OverlayColor;
    else if (OverlayStdColor != -1)
        color = drawer.GetColor(static_cast<MStdColor::Enum>(OverlayStdColor));
    else
    {
        color = drawer.GetColor(MStdColor::Shape);
        given = false;
    }
    const int a = color.A;
    const bool strong = (ButtonFlags & StrongOverlay) != 0 && OverlayColor.A != 0;

    int alpha;
    if (pressed)
    {
        if (PressedOverlayAlpha == 0)
            return;
        // Adding 1 before the shift by 8 lets full values survive: a = 255 with
        // PressedOverlayAlpha = 255 gives 256 * 255 >> 8 = 255. Without the strong overlay, the
        // next step lowers that to 230.
        alpha = ((a + 1) * PressedOverlayAlpha) >> 8;
        if (!given)
            color = ContrastColor(color);
        if (!strong)
            alpha = (alpha * 230 + 230) >> 8;
    }
    else if (hovered)
        alpha = ((a + 1) * (strong ? 100 : 30)) >> 8;
    else if ((ButtonFlags & Emphasized) != 0)
        alpha = ((a + 1) * (strong ? 100 : 10)) >> 8;
    else
        alpha = strong ? a : 0;

    // Scales by the overall opacity: a hover alpha of 30 with OverlayAlpha 128 gives 31 * 128 =
    // 3968, and shifted by 8 that is 15. Anything under 256 would shift to 0, so there is nothing
    // to draw.
    const int scaled = (alpha + 1) * OverlayAlpha;
    if (scaled < 256)
        return;
    color.A = static_cast<unsigned char>(scaled >> 8);
    const MVector2DT<int> size = GetCurrentSize();
    drawer.FillRectangle(MRectT<int>(0, 0, size.X - 1, size.Y - 1), color, MColorOp::AlphaBlend);
}

void MButton::PressReturn(const MVector2DT<int>& position)
{
    // Re-initialising clears the pushed marks: the mark is set after it.
    Initialize();
    ButtonFlags |= PushedByKey;
    PushKey(position);
}

void MButton::ReleaseReturn(const MVector2DT<int>& position)
{
    // Only the release of a Return press that this button saw clicks it: a Return pressed to
    // confirm another window must not click a button of the window below on its release.
    if ((ButtonFlags & PushedByKey) == 0)
        return;
    // Cleared before the click, so a second release without a new press does nothing.
    ButtonFlags &= static_cast<std::uint16_t>(~PushedByKey);
    Initialize();
    UnpushKey(position);
}

int MButton::PostEvent(const MSystemEventParams& event)
{
    // A default button takes both halves of Return here, because ReleaseReturn clicks only after
    // PressReturn has set the mark.
    if ((ButtonFlags & DefaultButton) != 0 && event.KeyCode == MKeyCode::Return)
    {
        if (event.Type == MSystemEventType::KeyDown)
        {
            PressReturn(event.Position);
            return 1;
        }
        if (event.Type == MSystemEventType::KeyUp)
        {
            ReleaseReturn(event.Position);
            return 1;
        }
    }
    return MControlContent::PostEvent(event);
}

int MButton::Event(const MSystemEventParams& event)
{
    switch (event.Type)
    {
        case MSystemEventType::LeftButtonDown:
        // The second press of a fast pair arrives as a double click; handling it like a plain
        // press lets each press have its own click.
        case MSystemEventType::LeftDoubleClick:
            // Command+Option clicks are kept for the documentation tools; with Shift they press.
            if ((event.Flags & CommandOption) == CommandOption && (event.Flags & MSystemEventFlags::Shift) == 0)
                return 1;
            // Set before Push and withdrawn if Push refuses, so the mark is already visible while
            // Push runs.
            ButtonFlags |= PushedByMouse;
            if (!Push(event.Position))
                ButtonFlags &= static_cast<std::uint16_t>(~PushedByMouse);
            Invalidate();
            return 1;
        case MSystemEventType::LeftButtonUp:
            // A release without the mark, say after a refused Push or a re-initialisation, is
            // consumed but clicks nothing.
            if ((ButtonFlags & PushedByMouse) != 0)
            {
                // Cleared ahead of Unpush, so handlers that Click runs immediately find the button
                // already released.
                ButtonFlags &= static_cast<std::uint16_t>(~PushedByMouse);
                Initialize();
                Unpush(event.Position);
            }
            return 1;
        case MSystemEventType::KeyDown:
            if (event.KeyCode != MKeyCode::Return)
                break;
            PressReturn(event.Position);
            return 1;
        case MSystemEventType::KeyUp:
            if (event.KeyCode != MKeyCode::Return)
                break;
            ReleaseReturn(event.Position);
            return 1;
        default:
            break;
    }
    return MControlContent::Event(event);
}

MStdCursor::Enum MButton::GetCursor(MVector2DT<int>, MCursor**)
{
    return MStdCursor::Link;
}

//==============================================================================
// Saved state

bool MButton::SaveState(MXmlItem& item)
{
    const bool wrote = MControlContent::SaveState(item);
    // A plain button has no state worth saving; it reports just what the base class wrote.
    if (ValueStorage == nullptr && (ButtonFlags & Switchable) == 0)
        return wrote;
    item.SetAttribute("switched", MVariant(static_cast<std::int8_t>(IsSwitched() ? 1 : 0)));
    return true;
}

void MButton::LoadState(MXmlItem& item)
{
    MControlContent::LoadState(item);
    if (ValueStorage != nullptr)
    {
        // A saved 0 leaves the shared int alone, since another button on the same storage may be
        // the one that was on.
        if (item.HasAttribute("switched") && item.GetAttribute().GetInt32() != 0)
            SwitchValueButton();
        return;
    }
    if ((ButtonFlags & Switchable) == 0)
        return;
    // Without the attribute the present state stands in, so the comparison below finds no change
    // and nothing is written or repainted.
    const char switched =
        item.HasAttribute("switched") ? static_cast<char>(item.GetAttribute().GetInt8()) : Switched.Get();
    if (switched == Switched.Get())
        return;
    Switched.Write(switched);
    Invalidate();
}
