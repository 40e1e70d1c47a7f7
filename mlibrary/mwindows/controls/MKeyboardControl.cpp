/*
 * Builds an on-screen keyboard from ordinary buttons and attaches it to an edit, either embedded
 * in a parent or as a modal window. The filter's mask decides which panels exist; a key keeps its
 * code in a tag, and a press reads it back, wraps it in a system event and sends it to the
 * targets. Letter keys store capitals, and the case is settled at press time from the text before
 * the caret. The window holds a second edit to type into, whose state is copied back on closing if
 * its text changed. KeyboardWindow and KeyboardEdit are cleared together, so later calls do not
 * reach a deleted window.
 */
#include "mwindows/controls/MKeyboardControl.h"

#include "platform/MWindowSystem.h"
#include "mwindows/controls/MButton.h"
#include "mwindows/controls/MCollapsableContainer.h"
#include "mwindows/controls/MEdit.h"
#include "mwindows/controls/MEditIcons_p.h"
#include "mwindows/controls/MPanel.h"
#include "mwindows/layouts/MLayoutCorner.h"
#include "mwindows/layouts/MLayoutGrid.h"
#include "mwindows/layouts/MLayoutSide.h"
#include "mwindows/styles/MWindows.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace
{
// One of the letter bits is enough to show letters, but the symbols need all of theirs. As the
// digit bit is among the symbol bits, a mask that shows symbols also shows digits.
constexpr std::uint8_t LetterBits = 1 | 8;
constexpr std::uint8_t DigitBit = 2;
constexpr std::uint8_t SymbolBits = 2 | 4 | 16;

/** A panel of keys: a container without background or focus that takes its help from the keyboard. */
MContainer& MakePanel(MControl& parent, const char* name, int ratioX)
{
    auto* panel = new MContainer(parent, name);
    panel->ControlType = MControlType::Empty;
    panel->Flags.TabStop = false;
    panel->Flags.UseParentHelp = true;
    panel->LayoutRatio.X = ratioX;
    return *panel;
}

void SetKeyCode(MButton& key, int code)
{
    // The code is stored as a number in the pointer-sized tag and is never dereferenced;
    // GetKeyCode reverses the same casts.
    key.Tags.SetPointer(MKeyboardControl::KeyCodeTag, reinterpret_cast<void*>(static_cast<std::intptr_t>(code)));
}

int GetKeyCode(void* sender)
{
    // The pointer must really refer to an MControl, as the cast checks nothing. A null sender
    // gives code 0.
    auto* key = static_cast<MControl*>(sender);
    return key != nullptr ? static_cast<int>(reinterpret_cast<std::intptr_t>(key->Tags.GetPointer(MKeyboardControl::KeyCodeTag)))
                          : 0;
}

bool IsLetter(MChar c) noexcept
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}
} // namespace

//==============================================================================
// Building the keyboard

MKeyboardControl::MKeyboardControl(MControl& parent, const MStringT<60>& name, const MCharFilter::Interface* filter,
                                   char multiLine)
    : MControl(parent, name)
{
    ControlType = MControlType::Empty;
    if (multiLine != 0)
    {
        // For multi-line text the edit gets the horizontal layout and the keys a bottom one; for a
        // single line the edit gets a top layout and the keys the horizontal one. All three must
        // exist before the panels below are added to KeyLayout.
        ButtonLayout = new MLayoutBottom(*this);
        KeyLayout = new MLayoutBottom(*this);
        EditLayout = new MLayoutHorizontal(*this);
    }
    else
    {
        EditLayout = new MLayoutTop(*this);
        ButtonLayout = new MLayoutBottom(*this);
        KeyLayout = new MLayoutHorizontal(*this);
    }
    MEditIcons::LoadEnterIcon(EnterIcon);
    MEditIcons::LoadBackspaceIcon(BackspaceIcon);

    // Without a filter the mask 23 (1 + 2 + 4 + 16) shows everything: 23 & 9 is 1, so letters; 23
    // & 2 is 2, so digits; 23 & 22 is 22, so symbols.
    const std::uint8_t mask = filter != nullptr ? filter->GetCharacterMask() : 23;
    const bool letters = (mask & LetterBits) != 0;
    const bool symbols = (mask & SymbolBits) == SymbolBits;
    const auto addSpacer = [this] { KeyLayout->Add(*new MSpacer(*this, "spacer", 8, 8)); };

    if (letters)
    {
        MContainer& panel = MakePanel(*this, "Letters", 10);
        // Made before the rows, because CreateButtonLine adds to the panel's last layout and would
        // install a grid if there were none.
        new MLayoutVertical(panel);
        // The last two numbers inset a row at its two sides; the larger insets of the shorter rows
        // stagger the keys.
        CreateButtonLine(panel, "QWERTYUIOP", filter, 0, 0);
        CreateButtonLine(panel, "ASDFGHJKL", filter, 10, 10);
        CreateButtonLine(panel, "ZXCVBNM", filter, 20, 30);
        MContainer& spaceBarContainer = MakePanel(panel, "SpacebarContainer", 100);
        new MLayoutOccupyBorder(spaceBarContainer, 30, 0, 40, 0);
        auto* spaceBar = new MButton(spaceBarContainer, "Spacebar", MContent("", MSet<char>(24)));
        spaceBar->Flags.TabStop = false;
        // 32 is the space character. It goes through OnPressCharacter like a letter, and
        // ChooseCase leaves it unchanged because it lies outside A to Z.
        SetKeyCode(*spaceBar, 32);
        spaceBar->OnClick.Add(this, &MKeyboardControl::OnPressCharacter);
        spaceBarContainer.SetClientLayout(spaceBar);
        panel.Layouts[panel.Layouts.Count - 1]->Add(spaceBarContainer);
        KeyLayout->Add(panel);
        addSpacer();
    }
    if ((mask & DigitBit) != 0)
    {
        MContainer& panel = MakePanel(*this, "Numbers", 3);
        // Without the letters panel beside it, the digit panel gets a minimum width of its own.
        if (!letters)
            panel.MinimalClientSize.X = 150;
        new MLayoutVertical(panel);
        for (const char* row : {"789", "456", "123", ".0-"})
            CreateButtonLine(panel, row, filter, 0, 0);
        KeyLayout->Add(panel);
    }
    addSpacer();

    MContainer& special = MakePanel(*this, "SpecKeys2", 0);
    auto* specialLayout = new MLayoutVertical(special);
    // These keys carry key codes rather than characters, so they are wired to OnPressKey, which
    // sends a key press and release.
    const auto addKey = [&](const char* id, const MContent& content, int code) {
        auto* key = new MButton(special, id, content);
        key->Flags.TabStop = false;
        SetKeyCode(*key, code);
        key->OnClick.Add(this, &MKeyboardControl::OnPressKey);
        specialLayout->Add(*key);
    };
    addKey("BackSpace", MContent("Backspace", BackspaceIcon, MStdColor::Shape, MSide::Right), MKeyCode::Backspace);
    addKey("Delete", MContent("Delete", MSet<char>(24)), MKeyCode::Delete);
    if (multiLine != 0)
    {
        addKey("Tab", MContent("Tab", MSet<char>(24)), MKeyCode::Tab);
        addKey("Enter", MContent("Enter", EnterIcon, MStdColor::Shape, MSide::Right), MKeyCode::Return);
    }
    KeyLayout->Add(special);

    // A digits-only keyboard, such as mask 2, ends here: it has no symbols to show and no letters
    // for the case modes to act on.
    if (!letters && !symbols)
        return;
    addSpacer();
    auto* right = new MCollapsableContainer(*this, "RightPanel", "Symbols", MSide::Left, MSide::Right);
    right->LayoutRatio.X = 0;
    KeyLayout->Add(*right);
    // Content goes into the inner container, not into the collapsable panel itself.
    MContainer& client = *right->InnerContainer;
    auto* columns = new MLayoutHorizontal(client);
    if (letters)
    {
        MContainer& modes = MakePanel(client, "SpecKeys1", 0);
        auto* modeLayout = new MLayoutVertical(modes);
        modeLayout->Add(MakePanel(modes, "Filler", 100));
        const auto addMode = [&](const char* id, const char* text, const MTypeStorage<char, char>& storage) {
            auto* box = new MCheckBox(modes, id, MContent(text, MSet<char>(24)), storage);
            box->Flags.TabStop = false;
            CapsModeGroup.Add(*box);
            modeLayout->Add(*box);
        };
        // The first two boxes are bound to the fields that ChooseCase reads. "Disabled" is bound
        // to neither and stands for both being zero.
        addMode("AutoCapsLock", " Auto Caps ", MTypeStorage<char, char>::Bind(AutoCapitals));
        addMode("CapsLock", " Caps Lock ", MTypeStorage<char, char>::Bind(CapsLock));
        addMode("NoCapsLock", " Disabled ", MTypeStorage<char, char>());
        columns->Add(modes);
    }
    if (symbols)
    {
        MContainer& panel = MakePanel(client, "SpecChar", 0);
        new MLayoutVertical(panel);
        for (const char* row : {"+-/*=%", ".,!?:;", "`\"@#$~", "<>()[]"})
            CreateButtonLine(panel, row, filter, 0, 0);
        columns->Add(panel);
    }
    // The panel starts collapsed, once its content is in place.
    right->SetCollapsedValue(true);
}

MKeyboardControl::~MKeyboardControl() = default;

void MKeyboardControl::CreateButtonLine(MControl& panel, const MStringT<60>& characters,
                                        const MCharFilter::Interface* filter, int x1, int x2)
{
    // A panel passed without a layout gets a one-column grid, so the index Count - 1 below is
    // valid.
    if (panel.Layouts.Count == 0)
        new MLayoutGrid(panel, 1);
    MContainer& line = MakePanel(panel, "ButtonLine", 100);
    panel.Layouts[panel.Layouts.Count - 1]->Add(line);
    new MLayoutOccupyBorder(line, x1, 0, x2, 0);
    auto* keys = new MLayoutHorizontal(line);
    for (int i = 0; i < characters.GetLength(); ++i)
    {
        const MChar character = characters[i];
        auto* key = new MButton(line, MStringT<60>(), MContent(MStringT<60>(&character, 1), MSet<char>(24)));
        // Keys stay out of the tab order; they are meant for the mouse.
        key->Flags.TabStop = false;
        key->SetFont(MStdFont::Large2);
        // For a letter this is the capital on the label; the case actually typed is decided at
        // each press.
        SetKeyCode(*key, character);
        key->OnClick.Add(this, &MKeyboardControl::OnPressCharacter);
        if (filter != nullptr && !filter->IsGoodCharacter(character))
            key->SetEnabled(false);
        keys->Add(*key);
    }
}

//==============================================================================
// Typing

MChar MKeyboardControl::ChooseCase(MChar capital) const
{
    // Only A to Z have a small form, 32 higher: "Q" is 81 and "q" is 113. Digits, symbols and the
    // space come out the same in both cases.
    const MChar small = capital >= u'A' && capital <= u'Z' ? MChar(capital + 32) : capital;
    // Auto capitals take precedence over caps lock, but need an edit whose text can be examined.
    if (AutoCapitals == 0 || TargetEdit == nullptr)
        return CapsLock != 0 ? capital : small;
    // A sentence starts at the beginning of the text or after ".", "!" or "?".
    const MStringT<60> text = TargetEdit->GetText();
    int index = TargetEdit->Caret - 1;
    if (TargetEdit->SelectionEnd >= 0)
    {
        // A typed character replaces the selection, so the search starts before the selection's
        // first character instead of before the caret.
        int first = 0, last = 0;
        TargetEdit->GetSelection(first, last);
        index = first - 1;
    }
    // Walks back to the nearest character that decides, passing over spaces, commas, quotes and
    // the like. With the caret after "Hi. " it skips the space, meets "." and gives a capital;
    // after "Hi" it meets "i" and gives a small letter. The bound keeps the index inside the text.
    for (index = std::min(index, text.GetLength() - 1); index >= 0; --index)
    {
        const MChar c = text[index];
        if (IsLetter(c) || (c >= u'0' && c <= u'9'))
            return small;
        if (c == u'.' || c == u'!' || c == u'?')
            return capital;
    }
    // Nothing before the caret decided, as in an empty text, so this is the start of a sentence.
    return capital;
}

MSystemEventParams MKeyboardControl::MakeEvent(int type) const
{
    MSystemEventParams event;
    event.Control = TargetEdit;
    event.Type = type;
    MWindowSystem* windowSystem = MWindows::Instance != nullptr ? MWindows::Instance->GetWindowSystem() : nullptr;
    // Without a system window there is no pointer to ask about, and the event keeps its default
    // position and flags.
    if (windowSystem != nullptr && Window != nullptr && Window->Flags.HasSystemWindow)
    {
        event.Position = windowSystem->GetWindowMouseCursorPos(*Window);
        event.Flags = static_cast<std::uint8_t>(windowSystem->GetButtons());
    }
    return event;
}

void MKeyboardControl::Send(const MSystemEventParams& event)
{
    // Both targets are optional and get the same event. The order matters to SecondTarget, which
    // sees the key before the edit has acted on it.
    if (SecondTarget != nullptr)
        SecondTarget->Event(event);
    if (TargetEdit != nullptr)
        TargetEdit->Event(event);
}

void MKeyboardControl::OnPressCharacter(MOnClickParams& params)
{
    MSystemEventParams event = MakeEvent(MSystemEventType::Character);
    // The case is chosen before sending, while the edit's text does not yet contain the new
    // character.
    event.Character = ChooseCase(MChar(GetKeyCode(params.Sender)));
    Send(event);
}

void MKeyboardControl::OnPressKey(MOnClickParams& params)
{
    const int code = GetKeyCode(params.Sender);
    MSystemEventParams event = MakeEvent(MSystemEventType::KeyDown);
    event.KeyCode = code;
    // Command+Tab makes an edit type a tab instead of moving the focus.
    if (code == MKeyCode::Tab)
        event.Flags |= MSystemEventFlags::Command;
    Send(event);
    // The release reuses the press event, so it has the same key code and, for Tab, the same
    // Command flag.
    event.Type = MSystemEventType::KeyUp;
    Send(event);
}

//==============================================================================
// The edit's keyboard window

MKeyboardControl* MEdit::CreateVirtualKeyboard(MControl& parent)
{
    auto* keyboard = new MKeyboardControl(parent, "Keyboard", CharFilter, (Switches & MultiLine) != 0 ? 1 : 0);
    // The keyboard keeps a plain pointer to this edit and checks it only for null, so it must not
    // send keys after the edit is gone.
    keyboard->TargetEdit = this;
    return keyboard;
}

void MEdit::DeleteKeyboardWindow()
{
    // The members are cleared before the window is torn down, so code reached during the teardown
    // finds no keyboard.
    MKeyboardControl* keyboard = std::exchange(KeyboardWindow, nullptr);
    KeyboardEdit = nullptr;
    if (keyboard == nullptr)
        return;
    // This edit stops listening first, so that the deletion does not call back into its close and
    // destroy handlers.
    keyboard->OnDestroy.RemoveHandlers(this);
    keyboard->OnClose.RemoveHandlers(this);
    keyboard->BeforeDestruction();
    delete keyboard;
}

void MEdit::OnKeyboardWindowDestroyed(MOnNotifyParams& params)
{
    // The module deletes its windows newest first when it closes: the keyboard may go first.
    if (params.Sender == KeyboardWindow)
    {
        // With both pointers null, a later DeleteKeyboardWindow returns early instead of deleting
        // the window again, and OnShowKeyboardClose has nothing to copy.
        KeyboardWindow = nullptr;
        KeyboardEdit = nullptr;
    }
}

void MEdit::OnShowKeyboard(MOnClickParams&)
{
    if (Module == nullptr || Module->GetRootControl() == nullptr)
        return;
    // An edit has at most one keyboard window, so one left from an earlier opening is removed
    // before a new one is made.
    DeleteKeyboardWindow();
    const bool multiLine = (Switches & MultiLine) != 0;
    auto* keyboard = new MKeyboardControl(*Module->GetRootControl(), "Keyboard", CharFilter, multiLine ? 1 : 0);
    KeyboardWindow = keyboard;
    keyboard->OnDestroy.Add(this, &MEdit::OnKeyboardWindowDestroyed);
    keyboard->ControlType = MControlType::Window;

    auto* edit = new MEdit(*keyboard, "Edit", *EditedText, 0);
    // The inner edit takes over this edit's state, and the keys type into it rather than into this
    // edit.
    CloneEditState(*edit);
    edit->LayoutRatio.Y = multiLine ? 100 : 0;
    keyboard->EditLayout->Add(*edit);
    keyboard->TargetEdit = edit;
    KeyboardEdit = edit;
    // Taken after the state has been cloned, so the comparison on closing sees only what changed
    // while the window was open.
    KeyboardStartText = edit->GetText();

    auto* close = new MButton(*keyboard, "Close", MButton::Preset::Close);
    close->Flags.TabStop = false;
    keyboard->ButtonLayout->Add(*close);

    keyboard->MakeWindow(this, "Keyboard", true, MVector2DT<int>(0, 0), MVector2DT<int>(1, 1), false, false);
    keyboard->SetCaptionType(MCaptionType::None);
    if (keyboard->Flags.Initialized)
        keyboard->FirstInitialize();
    keyboard->WindowFlags.AutoSaveState = false;
    keyboard->WindowFlags.CloseModalWindowsOnDeactivation = true;
    keyboard->PlaceWindowOverControl(*this, false);
    keyboard->OnClose.Add(this, &MEdit::OnShowKeyboardClose);
    // Focus goes to the inner edit before the window is shown modally, so the real keyboard can
    // type there too.
    edit->SetFocus();
    keyboard->ShowModal();
}

void MEdit::OnShowKeyboardClose(MOnNotifyParams&)
{
    // Closing without typing anything reports nothing and keeps what the edit holds now.
    if (KeyboardEdit == nullptr || IsSameText(KeyboardEdit->GetText(), KeyboardStartText))
        return;
    // The clone now runs the other way, from the window's edit to this one. It precedes the
    // notifications, so listeners find the new text.
    KeyboardEdit->CloneEditState(*this);
    QueueChange();
    QueueEnter();
}
