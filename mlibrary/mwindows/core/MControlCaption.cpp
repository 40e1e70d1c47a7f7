/*
 * Stores a control's caption, builds the standard button row of dialogs and reacts to clicks on
 * caption buttons. A caption is either plain text or a content object that takes precedence over
 * it, and setting text discards the content. Dialog buttons are created through MControlServices
 * and go into whichever layout is last in Layouts, so a row's layout has to be created first and
 * moved to the front only after its buttons are added. The handlers read modifier keys from the
 * native window system and otherwise act on the control or its Window.
 */
#include "mwindows/core/MControl.h"

#include "graphics/MRenderingDrawer.h"
#include "platform/MWindowSystem.h"
#include "mwindows/core/MCaptionButton.h"
#include "mwindows/core/MContent.h"
#include "mwindows/core/MControl_p.h"
#include "mwindows/layouts/MLayout.h"
#include "mwindows/layouts/MLayoutSide.h"
#include "mwindows/styles/MWindows.h"

//==============================================================================
// Captions, the caption buttons and their handlers, and the standard Ok, Cancel and Close
// buttons of dialogs.
//==============================================================================

using namespace MControlDetail;

//==============================================================================
// Captions

MStringT<60> MControl::GetCaptionText() const
{
    return CaptionText;
}

MContent MControl::GetCaptionContent() const
{
    if (CaptionContent != nullptr)
        return *CaptionContent;
    return MContent(CaptionText, MSet<char>(static_cast<char>(MRenderingFlags::VCenter | MRenderingFlags::SingleLine)));
}

void MControl::SetCaption(const MStringT<60>& text, MCaptionType::Enum type)
{
    // Content is dropped before the equality test, so passing the current text still removes it,
    // though that path returns without Initialize.
    CaptionContent.reset();
    if (type == CaptionType && text == CaptionText)
        return;
    CaptionText = text;
    CaptionType = type;
    // The window system receives the control rather than the text, so CaptionText and CaptionType
    // must already be assigned here.
    if (IsTopLevel() && Flags.HasSystemWindow)
        if (MWindowSystem* windowSystem = GetWindowSystem())
            windowSystem->SetCaption(*this);
    Initialize();
}

void MControl::SetCaptionType(MCaptionType::Enum type)
{
    CaptionType = type;
    Initialize();
}

void MControl::SetCaptionContent(const MContent& content)
{
    CaptionContent = std::make_unique<MContent>(content);
    // Deliberately the shared record, not a private copy: whoever holds content sees it single-line too.
    MContentData& data = CaptionContent->ChangeShared();
    // OR keeps the alignment bits already present and only adds the single-line one.
    data.TextAlignment = MSet<char>(static_cast<char>(data.TextAlignment.GetBits() | MRenderingFlags::SingleLine));
}

void MControl::AddUserCaptionButton(MCaptionButton* button)
{
    if (button == nullptr)
        return;
    UserCaptionButtons.Add(button);
    button->Owner = this;
    // Zero alpha counts as no colour chosen, so the button takes over this control's colour as it
    // is at this moment.
    if (button->Colorize.A == 0)
        button->Colorize = Colorize;
}

//==============================================================================
// Standard buttons

MControl* MControl::CreateModalButton(const MContent* content, MModalValue::Enum modalValue, bool isDefault)
{
    MButtonFace face;
    face.Content = content;
    return AddStandardButton(face, modalValue, isDefault);
}

MControl* MControl::AddStandardButton(const MButtonFace& face, MModalValue::Enum modalValue, bool isDefault)
{
    MControlServices* services = MControlServices::Get();
    MControl* button = services != nullptr ? services->CreateModalButton(*this, face, modalValue) : nullptr;
    // Without services, or if they create nothing, the result is null, and the Create functions
    // pass that null on to their callers.
    if (button == nullptr)
        return nullptr;
    button->ID = MStringT<60>();
    button->MinimalClientSize.Y = 24;
    // A non-null button implies that services is non-null, so no second check is needed.
    if (isDefault)
        services->SetDefaultButton(*button);
    if (Layouts.Count > 0)
        Layouts[Layouts.Count - 1]->Add(*button);
    return button;
}

void MControl::AddDefaultButton(MControl& button)
{
    button.Font = MStdFont::Bold;
    // Registration goes to the button's own window, which must be set by now.
    button.Window->DefaultButtons.Add(&button);
}

// Returns the Cancel button; Ok is handed out through okButton, which may be null. A defaultButton
// of 0 selects Ok, 1 selects Cancel, and other values leave the row without a default.
MControl* MControl::CreateOkCancelButtons(int defaultButton, MControl** okButton, const MContent* okContent,
                                          const MContent* cancelContent)
{
    new MLayoutBottom(*this);
    MControl* const ok = AddStandardButton({okContent, "Ok", MStdIcon::Ok}, MModalValue::Ok, defaultButton == 0);
    if (okButton != nullptr)
        *okButton = ok;
    MControl* const cancel =
        AddStandardButton({cancelContent, "Cancel", MStdIcon::Cancel}, MModalValue::Cancel, defaultButton == 1);
    MoveLastLayoutToFront();
    return cancel;
}

MControl* MControl::CreateOkButton(const MContent* content)
{
    new MLayoutBottom(*this);
    MControl* const ok = AddStandardButton({content, "Ok", MStdIcon::Ok}, MModalValue::Ok, true);
    MoveLastLayoutToFront();
    return ok;
}

MControl* MControl::CreateCloseButton(const MContent* content)
{
    new MLayoutBottom(*this);
    // Close reports MModalValue::Ok, so the modal value does not tell it apart from an Ok button.
    MControl* const close = AddStandardButton({content, "Close", MStdIcon::Close}, MModalValue::Ok, true);
    MoveLastLayoutToFront();
    return close;
}

void MControl::MoveLastLayoutToFront()
{
    // The button row is placed before every other layout, so it keeps the bottom of the control.
    if (Layouts.Count < 2)
        return;
    // The pointer is saved before its entry is removed: layouts A, B, row become row, A, B.
    MLayout* const row = Layouts[Layouts.Count - 1];
    Layouts.DeleteIndex(Layouts.Count - 1, 1);
    Layouts.Insert(0, row);
}

//==============================================================================
// Caption button handlers

int MControl::GetButtons() const
{
    MWindowSystem* windowSystem = GetNativeWindowSystem(*this);
    // Zero means no buttons or modifiers, so the shortcut tests below fail when there is no native
    // window system.
    return windowSystem != nullptr ? windowSystem->GetButtons() : 0;
}

void MControl::OnCaptionButtonClickHandler(MOnNotifyParams& params)
{
    MControl* const buttonControl = params.GetControl();
    if (buttonControl == nullptr)
        return;
    auto* button = static_cast<MCaptionButton*>(buttonControl->Tags.GetPointer(MCaptionButton::CaptionButtonTag));
    if (button == nullptr)
        return;
    if (MControlServices* services = MControlServices::Get())
    {
        // The switched state is copied into Value before OnClick runs, so click handlers already
        // see the new state. Write is skipped when nothing changed, but MarkSet is called either
        // way.
        const char switched = services->IsButtonSwitched(*buttonControl) ? 1 : 0;
        if (button->Value.Get() != switched)
            button->Value.Write(switched);
        button->Value.MarkSet();
    }
    MOnItemParams<MCaptionButton*> clicked;
    clicked.Sender = button;
    clicked.Item = button;
    button->OnClick.ExecuteImmediately(clicked);
}

void MControl::OnCloseHandler(MOnNotifyParams&)
{
    if (CanClose())
        Close();
}

void MControl::OnMaximizeHandler(MOnNotifyParams&)
{
    if (IsMaximized())
        UnMaximize();
    else
        Maximize();
}

void MControl::OnMinimizeHandler(MOnNotifyParams&)
{
    MWindowSystem* windowSystem = GetNativeWindowSystem(*this);
    if (windowSystem == nullptr || !IsMinimizable())
        return;
    // A modal window goes down together with the windows it was opened from.
    for (MControl* window = Window; window != nullptr; window = window->Flags.Modal ? window->OwnerWindow : nullptr)
    {
        windowSystem->SetMouseCapture(*window, false);
        windowSystem->Minimize(*window);
    }
    ResizeMode = 0;
    WindowFlags.MoveMode = false;
}

void MControl::OnCollapseHandler(MOnNotifyParams&)
{
    // Any nonzero state becomes 0, and 0 becomes 1.
    SetCollapsed(MTypeStorage<char, char>(static_cast<char>(Collapsed.Get() != 0 ? 0 : 1)));
}

void MControl::OnControlHelpHandler(MOnNotifyParams&)
{
    constexpr int CommandOptionShift = MSystemEventFlags::Command | MSystemEventFlags::Option | MSystemEventFlags::Shift;
    MControlServices* services = MControlServices::Get();
    // Comparing with the full mask requires all three keys together; holding just two of them
    // opens the normal help.
    if (Window->Flags.HasSystemWindow && MWindows::EnableDocumentation != 0 &&
        (GetButtons() & CommandOptionShift) == CommandOptionShift)
    {
        if (services != nullptr)
            services->GenerateDocPDF(*this);
        // Returns even when services is null, so this key combination never falls through to help.
        return;
    }
    DoHelp(MHelpReason::CaptionButton, this);
}

void MControl::OnControlHelpRHandler(MOnNotifyParams&)
{
    constexpr int CommandShift = MSystemEventFlags::Command | MSystemEventFlags::Shift;
    const int buttons = GetButtons();
    MControlServices* services = MControlServices::Get();
    if (!Window->Flags.HasSystemWindow || (buttons & CommandShift) != CommandShift || services == nullptr)
        return;
    // Command and Shift are already known to be held: adding Option yields the control structure,
    // leaving it out yields the screenshot.
    if ((buttons & MSystemEventFlags::Option) != 0)
        services->GenerateControlStructure(*this);
    else
        services->GenerateScreenshot(*this);
}

void MControl::OnControlCaptionRHandler(MOnNotifyParams& params)
{
    OnControlHelpRHandler(params);
}
