/*
 * Routes mouse, key, timer and menu input into changes of the edit's text, caret and selection,
 * and paints the result. Most caret moves take the same path: SetTextCursorPos places Caret,
 * SetSelection extends from SelectionAnchor or ClearSelection drops the selection, and
 * EnsureTextCursorVisible follows. A negative SelectionEnd means that nothing is selected.
 * Positions count UTF-16 units, so several steps check for surrogate pairs to avoid splitting a
 * character. CaretPhase links the timer to Paint, which also corrects the scroll of a single line.
 */
#include "mwindows/controls/MEdit.h"

#include "kernel/MStringAndHash.h"
#include "kernel/MVariant.h"
#include "kernel/MXmlItem.h"
#include "graphics/MDrawer.h"
#include "graphics/MFont.h"
#include "platform/MWindowSystem.h"
#include "mwindows/controls/MButton.h"
#include "mwindows/controls/MControlsSupport_p.h"
#include "mwindows/controls/MScrollBar.h"
#include "mwindows/core/MContent.h"
#include "mwindows/core/MControlServices.h"
#include "mwindows/styles/MWindows.h"

#include <algorithm>
#include <vector>

namespace
{
using MControlsDetail::IsHighSurrogate;
using MControlsDetail::IsLowSurrogate;
using MControlsDetail::SetHelpText;

// The interval between two toggles of CaretPhase, so a full on and off cycle takes two of them.
constexpr int CaretPeriod = 200;

const char* const EditDescription =
    "Edit control provides a standard way to specify any kind of text or numeric string. It can have a limited "
    "length or a limited set of allowed characters.";

const char* const EditUsage[] = {
    "<control>Shift+arrows/Home/End</control> modifies selection.",
    "<control>Ctrl+C</control> copies the selected text to the system clipboard.",
    "<control>Ctrl+V</control> pastes text from the system clipboard replacing the selected text or inserting it at "
    "the current cursor position.",
    "<control>Ctrl+A</control> selects the whole text.",
    "<control>Ctrl+Tab</control> inserts a tabulation character. This combination is provided because the Tab key "
    "alone moves the keyboard focus to the next control.",
};

/** Letters (also accented ones) and digits make up the words a double click selects. */
bool IsWordCharacter(MChar c) noexcept
{
    // Comparing the bare letter lets an accented e pass as a plain one. Spaces, hyphens and
    // underscores fall outside all three ranges and so end a word.
    const MChar base = c.GetWithoutDiacritics();
    return (base >= u'A' && base <= u'Z') || (base >= u'a' && base <= u'z') || (base >= u'0' && base <= u'9');
}

// Selection and caret are filled with this after the text is drawn, using MColorOp::Invert, so
// they alter the pixels already there instead of covering them.
const MColor Inverting(255, 255, 255, 255);
} // namespace

//==============================================================================
// Painting

void MEdit::Paint(MDrawer& drawer)
{
    // Caret, the selection ends and the Lines entries index this string directly, so the shown
    // text has to keep the positions of EditedText, also when it is masked.
    const MStringT<60> shown = GetShownText();
    if (shown.IsEmpty())
        ClearSelection();
    MFont* font = drawer.GetFont(Font);
    if (font == nullptr)
        return;
    const MColor color = drawer.GetColor(TextColor);
    const MRectT<int> field = GetFieldRect(ClientRect);
    // With nothing to draw the method ends here, which also skips the correction of
    // HorizontalScroll further down.
    MClipRect clip(drawer, field, 1);
    if (clip.IsEmpty())
        return;
    // Added to the flags of each text call: a centred single line passes 0x18 + 1 = 0x19, a
    // centred multi-line text 0x10 + 1 = 0x11.
    const char centred = (Switches & CenterText) != 0 ? 1 : 0;

    // The hint needs both an empty text and no focus. A focused empty edit goes on below, so that
    // its caret is drawn.
    if (shown.IsEmpty() && Window->FocusedControl != this)
    {
        if (HintText.IsEmpty())
            return;
        if (MFont* italic = drawer.GetFont(MStdFont::Italic))
        {
            const int flags = (Switches & MultiLine) != 0 ? 0x10 : 0x18;
            MAlignedTextOut(drawer, *italic, field, HintText, MSet<char>(static_cast<char>(flags + centred)), color,
                            MColorOp::AlphaBlend);
        }
        return;
    }

    // last is the index of the final selected character, not one past it, which is why the widths
    // below measure to - from + 1 characters.
    int first = 0, last = -1;
    const bool selection = SelectionEnd >= 0;
    if (selection)
        GetSelection(first, last);
    const bool showCaret = CaretPhase == 1 && (Switches & ReadOnly) == 0;
    const MChar* characters = shown.GetCharacters();
    // Measures a run as a whole and answers 0 for an empty or negative count without asking the
    // font.
    const auto width = [&](int start, int count) { return count > 0 ? font->GetTextWidth(characters + start, count) : 0; };

    if ((Switches & MultiLine) != 0)
    {
        // A height of at least 1 keeps the line tops growing; with 0 every line would land on the
        // same top and the loop could not stop at the bottom of the field.
        const int lineHeight = std::max(1, static_cast<int>(font->Processor != nullptr ? font->Processor->LineHeight : 1));
        const int x0 = field.Left - HorizontalScroll;
        for (int index = std::max(FirstLine, 0); index < Lines.Count; ++index)
        {
            const int top = field.Top + (index - FirstLine) * lineHeight;
            // Tops only grow with the index, so no later line can be visible either.
            if (top > field.Bottom)
                break;
            const MEditLine line = Lines[index];
            MAlignedTextOut(drawer, *font, MRectT<int>(x0, top, field.Right, field.Bottom),
                            shown.GetSubString(line.Start, line.Count), MSet<char>(static_cast<char>(0x10 + centred)),
                            color, MColorOp::AlphaBlend);
            if (selection)
            {
                // Cuts the selection down to this line. For a line starting at 10 with 5
                // characters and a selection of 12 to 20, from is 2 and to is min(10, 4) = 4, so
                // three characters are inverted. A line outside the selection ends up with from >
                // to.
                const int from = std::max(first - line.Start, 0);
                const int to = std::min(last - line.Start, line.Count - 1);
                if (from <= to)
                {
                    // The right and bottom edges belong to the filled rectangle, hence the - 1 on
                    // both; the caret is a rectangle whose left and right are equal.
                    const int left = x0 + width(line.Start, from);
                    drawer.FillRectangle(MRectT<int>(left, top, left + width(line.Start + from, to - from + 1) - 1,
                                                     top + lineHeight - 1),
                                         Inverting, MColorOp::Invert);
                }
            }
            const int offset = Caret - line.Start;
            if (showCaret && ((offset >= 0 && offset <= line.Count) || index == Lines.Count - 1))
            {
                const int x = x0 + width(line.Start, std::clamp(offset, 0, line.Count));
                drawer.FillRectangle(MRectT<int>(x, top, x, top + lineHeight - 1), Inverting, MColorOp::Invert);
            }
        }
        return;
    }

    // A single line scrolls by whole characters so that the caret stays in the field.
    const int length = shown.GetLength();
    const int available = field.Right - field.Left;
    // Here HorizontalScroll counts characters hidden on the left, whereas the multi-line branch
    // subtracts it as pixels. The clamp covers a text that has become shorter since the last
    // paint.
    int visible = std::clamp(HorizontalScroll, 0, length);
    const int caret = std::clamp(Caret, 0, length);
    // A text narrower than the field starts at its beginning. Otherwise the view moves just far
    // enough to reach the caret: with characters 10 wide, a field of 100, 30 characters and the
    // caret at 15, visible grows from 0 to 5, where the width before the caret is 100 and fits.
    if (width(0, length) < available)
        visible = 0;
    else if (caret < visible)
        visible = caret;
    else
        while (width(visible, caret - visible) > available && visible < length)
            ++visible;
    // Starting between the two halves of a pair would draw a broken character, so the view begins
    // after it. Testing visible > 0 first keeps the index visible - 1 valid.
    if (visible > 0 && visible < length && IsLowSurrogate(characters[visible]) && IsHighSurrogate(characters[visible - 1]))
        ++visible;
    // Painting stores the corrected scroll, and the comparison keeps an unchanged paint from
    // updating the scroll bars again.
    if (visible != HorizontalScroll)
    {
        HorizontalScroll = visible;
        ActualiseScrollBars();
    }
    MAlignedTextOut(drawer, *font, field, shown.GetSubString(visible, length - visible),
                    MSet<char>(static_cast<char>(0x18 + centred)), color, MColorOp::AlphaBlend);
    if (selection)
    {
        const int from = std::max(first - visible, 0);
        const int to = std::max(last - visible, 0);
        // The test of last is needed because to is held at 0: with visible at 5 and a selection of
        // 1 to 3, from and to are both 0, and the first visible character would be inverted by
        // mistake.
        if (from <= to && last >= visible)
        {
            const int left = field.Left + width(visible, from);
            drawer.FillRectangle(MRectT<int>(left, field.Top, left + width(visible + from, to - from + 1) - 1, field.Bottom),
                                 Inverting, MColorOp::Invert);
        }
    }
    if (showCaret)
    {
        // Skipping a surrogate pair above can leave visible one past the caret; the maximum then
        // holds the caret at the left edge.
        const int x = field.Left + width(visible, std::max(caret - visible, 0));
        drawer.FillRectangle(MRectT<int>(x, field.Top, x, field.Bottom), Inverting, MColorOp::Invert);
    }
}

// Flips the caret and marks the client area for repainting. The repaint is pushed out at once only
// if the window is initialized and has a system window; otherwise the invalidation is all that
// happens.
void MEdit::OnTimer()
{
    CaretPhase = CaretPhase != 0 ? 0 : 1;
    Invalidate(ClientRect);
    if (!Window->Flags.Initialized || !Window->Flags.HasSystemWindow)
        return;
    Window->PerformInvalidate();
    if (MWindows::Instance != nullptr && MWindows::Instance->GetWindowSystem() != nullptr)
        MWindows::Instance->GetWindowSystem()->Update(*Window);
}

// Starts the blinking with the caret shown, so a click or a new focus displays it right away
// whatever phase it was in.
void MEdit::StartCaret()
{
    CaretPhase = 1;
    Invalidate();
    RestartCaretTimer();
}

// Unlike StartCaret, leaves CaretPhase as it is.
void MEdit::RestartCaretTimer()
{
    Start(CaretPeriod);
}

//==============================================================================
// Events

int MEdit::Event(const MSystemEventParams& event)
{
    // GetXYIndex is given positions relative to the control, so the control's own position is
    // taken off first.
    const MVector2DT<int> local = event.Position - WindowPosition;
    const bool shift = (event.Flags & MSystemEventFlags::Shift) != 0;
    switch (event.Type)
    {
        case MSystemEventType::LeftButtonDown:
        {
            StartCaret();
            SetTextCursorPos(GetXYIndex(local.X, local.Y));
            if (shift)
            {
                // Shift and click keep the anchor and move only the end of the selection; nothing
                // is set if the end is already at the caret.
                if (SelectionEnd != Caret)
                    SetSelection(SelectionAnchor, Caret);
            }
            else
                ClearSelection();
            EnsureTextCursorVisible();
            return 1;
        }
        // Consumed without moving the caret, so the selection is still there for the menu that
        // opens on release.
        case MSystemEventType::RightButtonDown: return 1;
        case MSystemEventType::RightButtonUp: ShowContextMenu(); return 1;
        case MSystemEventType::LeftDoubleClick:
            SelectWordAt(GetXYIndex(local.X, local.Y));
            return 1;
        case MSystemEventType::MouseMove:
            // Only a drag selects; a move without the button held goes to MControl::Event.
            if (!Flags.LeftButtonDown)
                break;
            SetTextCursorPos(GetXYIndex(local.X, local.Y));
            if (SelectionEnd != Caret)
                SetSelection(SelectionAnchor, Caret);
            EnsureTextCursorVisible();
            return 1;
        case MSystemEventType::Wheel:
            if ((Switches & MultiLine) != 0 &&
                (event.Flags & (MSystemEventFlags::Command | MSystemEventFlags::Option | MSystemEventFlags::Shift)) == 0)
                return VScrollBar->Event(event);
            break;
        case MSystemEventType::KeyDown:
            // Drops a high surrogate still waiting in TypeCharacter, so that a low half arriving
            // after this key press is not joined to it.
            PendingHighSurrogate = 0;
            // A negative result means that the key was not used and is handed to MControl::Event;
            // KeyUp follows the same rule.
            if (int result = KeyDown(event); result >= 0)
                return result;
            break;
        case MSystemEventType::KeyUp:
            if (int result = KeyUp(event); result >= 0)
                return result;
            break;
        case MSystemEventType::Character:
            // Control characters (Return, Tab) are left to the key event that follows them.
            if (event.Character < 32)
                break;
            return TypeCharacter(event.Character);
        case MSystemEventType::FocusGained: StartCaret(); break;
        case MSystemEventType::FocusLost:
            // The phase is cleared before the repaint to erase the caret, and the timer is stopped
            // because its next tick would bring the caret back.
            CaretPhase = 0;
            Invalidate();
            Stop();
            break;
        default: break;
    }
    return MControl::Event(event);
}

// Returns 1 on every path, so a character refused for being read-only, too long or filtered out is
// still consumed.
int MEdit::TypeCharacter(MChar character)
{
    if ((Switches & ReadOnly) != 0)
        return 1;
    // Taken and cleared before anything else, so a high half waits for just one character:
    // followed by a plain letter it is dropped and the letter is handled alone.
    const MChar pending = PendingHighSurrogate;
    PendingHighSurrogate = 0;
    // A character outside the basic plane arrives as its two halves, one event each: the first
    // waits for the second, and the pair goes in whole or not at all.
    if (IsHighSurrogate(character))
    {
        PendingHighSurrogate = character;
        return 1;
    }
    if (IsLowSurrogate(character))
    {
        // Both halves must fit: with MaxLength 10 and 9 units present a pair is refused, though a
        // single unit would still be accepted.
        if (pending != 0 && EditedText->GetLength() + 2 <= MaxLength && CharFilter->IsGoodCharacter(pending) &&
            CharFilter->IsGoodCharacter(character))
        {
            const MChar pair[2] = {pending, character};
            InsertText(MStringT<60>(pair, 2));
        }
        return 1;
    }
    if (EditedText->GetLength() < MaxLength && CharFilter->IsGoodCharacter(character))
        InsertCharacter(character);
    return 1;
}

// Final step of the keyboard moves. The position may lie one outside the text, as Left at the
// start passes -1 and Right at the end passes the length plus 1, so keeping it in range is left to
// SetTextCursorPos.
void MEdit::MoveCaret(int position, int key, bool shift)
{
    // Left or Right without Shift collapses a selection to its near end instead of moving by a
    // character. The range has to be read before ClearSelection discards it.
    if (!shift && SelectionEnd >= 0 && (key == MKeyCode::Left || key == MKeyCode::Right))
    {
        int first = 0, end = 0;
        GetSelectionRange(first, end);
        position = key == MKeyCode::Left ? first : end;
    }
    SetTextCursorPos(position);
    if (shift)
    {
        if (SelectionEnd != Caret)
            SetSelection(SelectionAnchor, Caret);
    }
    else
        ClearSelection();
    EnsureTextCursorVisible();
}

// Spreads from the caret in both directions over word characters. In "one two" a double click at 5
// gives anchor 4 and end 7, while the caret itself stays at 5.
void MEdit::SelectWordAt(int index)
{
    SetTextCursorPos(index);
    const MStringT<60>& text = *EditedText;
    int anchor = Caret;
    int end = Caret;
    while (anchor > 0 && IsWordCharacter(text[anchor - 1]))
        --anchor;
    while (end < text.GetLength() && IsWordCharacter(text[end]))
        ++end;
    // The fields are written directly, not through SetSelection, so the repaint is requested here.
    SelectionAnchor = anchor;
    SelectionEnd = end;
    EnsureTextCursorVisible();
    Invalidate();
}

// Returns 1 for a key that was used and -1 for one left to MControl::Event.
int MEdit::KeyDown(const MSystemEventParams& event)
{
    const bool readOnly = (Switches & ReadOnly) != 0;
    const bool command = (event.Flags & MSystemEventFlags::Command) != 0;
    const bool shift = (event.Flags & MSystemEventFlags::Shift) != 0;
    const bool multiLine = (Switches & MultiLine) != 0;
    const MStringT<60>& text = *EditedText;
    // Taken once, before any change, so it no longer fits the text after a removal or insertion.
    const int length = text.GetLength();
    const int key = event.KeyCode;

    // Vertical moves keep the horizontal position the caret has on its line.
    const auto moveToLine = [&](int target) {
        const int line = GetTextCursorLine();
        if (line < 0)
            return;
        target = std::clamp(target, 0, Lines.Count - 1);
        // On the first or last line a move beyond it is clamped to the same line and ends here,
        // leaving caret and selection untouched.
        if (target == line)
            return;
        // The column is carried over as a pixel width, since equal character counts would not line
        // up in a proportional font. It is measured afresh on each move, so passing through a
        // short line loses a wider column.
        const int width = MeasureWidth(Lines[line].Start, Caret - Lines[line].Start);
        MFont* font = GetMeasuringFont();
        const MEditLine next = Lines[target];
        const int fit = font != nullptr ? font->GetTextLengthToFitNWA(text.GetCharacters() + next.Start, next.Count, width, nullptr)
                                        : 0;
        MoveCaret(next.Start + fit, key, shift);
    };

    switch (key)
    {
        case MKeyCode::Home:
        {
            // Without a caret line, as in a single-line edit, Home goes to the start of the whole
            // text, and End likewise to its end.
            const int line = multiLine ? GetTextCursorLine() : -1;
            MoveCaret(line >= 0 ? Lines[line].Start : 0, key, shift);
            return 1;
        }
        case MKeyCode::End:
        {
            const int line = multiLine ? GetTextCursorLine() : -1;
            MoveCaret(line >= 0 ? Lines[line].Start + Lines[line].Count : length, key, shift);
            return 1;
        }
        case MKeyCode::Left:
        {
            int position = Caret - 1;
            if (command)
            {
                // Starting two back steps over a separator just before the caret. In "ab cd" the
                // caret goes from 5 to 3 and from there to 0. Codes up to 32 separate words here,
                // so punctuation counts as part of a word, unlike in IsWordCharacter.
                position = Caret - 2;
                while (position >= 0 && text[position] > 32)
                    --position;
                position = std::max(position + 1, 0);
            }
            else if (position > 0 && IsLowSurrogate(text[position]) && IsHighSurrogate(text[position - 1]))
                --position;
            MoveCaret(position, key, shift);
            return 1;
        }
        case MKeyCode::Right:
        {
            int position = Caret + 1;
            if (command)
            {
                // Stops at the separator after the word, not at the next word: in "ab cd" the
                // caret goes from 0 to 2 and then to 5.
                while (position < length && text[position] > 32)
                    ++position;
                position = std::max(std::min(position, length), Caret + 1);
            }
            // The step must not end between the halves of a pair, so it takes the second one too.
            if (position < length && IsLowSurrogate(text[position]) && IsHighSurrogate(text[position - 1]))
                ++position;
            MoveCaret(position, key, shift);
            return 1;
        }
        case MKeyCode::Up:
        case MKeyCode::Down:
            if (!multiLine)
                return -1;
            moveToLine(GetTextCursorLine() + (key == MKeyCode::Up ? -1 : 1));
            return 1;
        case MKeyCode::PageUp:
        case MKeyCode::PageDown:
            if (!multiLine)
                return -1;
            // moveToLine clamps the target, so a page beyond either end lands on the first or last
            // line.
            moveToLine(GetTextCursorLine() + (key == MKeyCode::PageUp ? -VisibleLines : VisibleLines));
            return 1;
        case MKeyCode::Backspace:
        case MKeyCode::Delete:
            if (readOnly)
                return -1;
            // The lines are rebuilt once, by the closing steps.
            if (SelectionEnd >= 0)
                RemoveSelection();
            else if (key == MKeyCode::Backspace && Caret > 0)
            {
                // A pair before the caret goes as one character: with its halves at 2 and 3 and
                // the caret at 4, the range 2 to 4 is removed, its end not included.
                const int from = Caret > 1 && IsLowSurrogate(text[Caret - 1]) && IsHighSurrogate(text[Caret - 2]) ? Caret - 2
                                                                                                                 : Caret - 1;
                RemoveRange(from, Caret);
            }
            else if (key == MKeyCode::Delete && Caret < length)
                RemoveRange(Caret, Caret + 1);
            ClearSelection();
            FinishChange();
            return 1;
        case MKeyCode::Tab:
            // A plain Tab is passed on, which leaves it free to move the focus.
            if (readOnly || !command)
                return -1;
            InsertCharacter(MChar(9));
            return 1;
        case MKeyCode::Return:
            if (readOnly)
                return -1;
            if (multiLine)
            {
                InsertCharacter(MChar(10));
                return 1;
            }
            // A single-line edit queues Enter in any case, but claims the key only if OnEnter has
            // a handler; otherwise it goes on to MControl::Event.
            QueueEnter();
            return OnEnter.GetHandlerCount() > 0 ? 1 : -1;
        case MKeyCode::Escape: return -1;
        case 'A':
            // Selects with the caret at the end and without scrolling, so a multi-line view stays
            // where it is. The plain letter also counts as used here, since its text arrives
            // through the Character event.
            if (command)
            {
                SelectionAnchor = 0;
                Caret = length;
                SelectionEnd = length;
                Invalidate();
            }
            return 1;
        case 'C':
            if (command && (Switches & ClipboardAllowed) != 0)
                CopySelection();
            return 1;
        case 'V':
            if (readOnly)
                return -1;
            if (command && (Switches & ClipboardAllowed) != 0)
                PasteSelection();
            return 1;
        // An editable control claims the remaining keys, as they may be typing; a read-only one
        // passes them on.
        default: return readOnly ? -1 : 1;
    }
}

// Largely mirrors KeyDown, so that the release of a key goes the same way as its press. Help on F1
// opens on release and is reached only when the edit is not read-only.
int MEdit::KeyUp(const MSystemEventParams& event)
{
    if ((Switches & ReadOnly) != 0)
        return -1;
    const int key = event.KeyCode;
    const bool multiLine = (Switches & MultiLine) != 0;
    switch (key)
    {
        case MKeyCode::Return: return multiLine || OnEnter.GetHandlerCount() > 0 ? 1 : -1;
        case MKeyCode::Escape: return -1;
        case MKeyCode::Up:
        case MKeyCode::Down: return multiLine ? 1 : -1;
        case MKeyCode::F1: DoHelp(MHelpReason::KeyOrMenu, this); return 1;
        default: return 1;
    }
}

//==============================================================================
// Context menu

void MEdit::ShowContextMenu()
{
    MControlServices* services = MControlServices::Get();
    if (services == nullptr)
        return;
    const bool readOnly = (Switches & ReadOnly) != 0;
    const bool clipboard = (Switches & ClipboardAllowed) != 0;
    const bool selection = SelectionEnd >= 0;
    std::vector<MPopupMenuItem> items;
    // The id comes back as params.Value in OnEditMenu, so the numbers in both places have to
    // match.
    const auto add = [&items](const char* text, MStdIcon::Enum icon, int id, bool enabled) {
        MPopupMenuItem item;
        item.Text = MStringT<60>(text);
        item.Icon = icon;
        item.ID = id;
        item.Enabled = enabled;
        items.push_back(item);
    };
    // A masked text offers no way onto the clipboard.
    add("Copy", MStdIcon::ClipboardCopy, 0, selection && clipboard && !IsMasked());
    // A read-only edit lists only Copy and Select all.
    if (!readOnly)
    {
        add("Paste", MStdIcon::ClipboardPaste, 1, clipboard);
        add("Cut", MStdIcon::Delete, 2, selection && !IsMasked());
        add("Clear", MStdIcon::Eraser, 3, !EditedText->IsEmpty());
    }
    add("Select all", MStdIcon::Selector, 4, true);
    services->ShowControlMenu(*this, "Menu", items, static_cast<MControlServices::MenuHandler>(&MEdit::OnEditMenu));
}

void MEdit::OnEditMenu(MOnNotifyParams& params)
{
    switch (params.Value)
    {
        case 0: CopySelection(); break;
        case 1: PasteSelection(); break;
        case 2:
            if (IsMasked())
                break;
            // The copy has to come first, because it needs the selection that the next step
            // deletes.
            CopySelection();
            DeleteSelection();
            ClearSelection();
            Invalidate();
            QueueChange();
            break;
        case 3:
            SetText(MStringT<60>());
            Invalidate();
            QueueChange();
            break;
        case 4:
            // Goes through SetSelection with SelectAllEnd, whereas Ctrl+A writes the text length
            // and the caret itself.
            if (SelectionAnchor != 0 || SelectionEnd != SelectAllEnd)
                SetSelection(0, SelectAllEnd);
            Invalidate();
            break;
        default: break;
    }
}

//==============================================================================
// Help, state and definition

void MEdit::GetHelpInfo(MXmlItem& help)
{
    MControl::GetHelpInfo(help);
    SetHelpText(help, HelpInfoControlName, "Edit");
    SetHelpText(help, HelpInfoControlAttribute, EditDescription);
    for (const char* line : EditUsage)
        help.AddSubItem(HelpInfoControlItemElement)->SetValue(MVariant(MStringT<60>(line)));
}

bool MEdit::SaveState(MXmlItem& item)
{
    MControl::SaveState(item);
    // A password is never written to a state file.
    if (!IsMasked())
        item.SetAttribute("text", MVariant(*EditedText));
    return true;
}

// The current text is the default, so an item without the attribute leaves it unchanged.
// OnStateLoaded runs last, when a restored text is already in place, and also for a masked edit,
// whose text is not loaded.
void MEdit::LoadState(MXmlItem& item)
{
    MControl::LoadState(item);
    if (!IsMasked())
    {
        MStringT<60> text = item.GetAttribute("text", *EditedText);
        SetText(text);
    }
    Changed = 1;
    MOnNotifyParams params;
    params.Sender = this;
    OnStateLoaded.ExecuteImmediately(params);
}

// Applies only the attributes present. GetAttribute without a name reads the one HasAttribute has
// just found, so no other lookup may come between the two. The text is set before the cursor and
// the selection because those are positions in it.
void MEdit::LoadDefinition(MXmlItem& element)
{
    MControl::LoadDefinition(element);
    if (element.HasAttribute("wraplines"))
    {
        const bool wrap = element.GetAttribute().GetInt8() != 0;
        // The lines are rebuilt only if wrapping really changes.
        if (wrap != ((Switches & WordWrap) != 0))
        {
            SetSwitch(WordWrap, wrap);
            RebuildWhenInitialized();
        }
    }
    if (element.HasAttribute("readonly"))
        SetReadOnly(element.GetAttribute().GetInt8() != 0 ? 1 : 0);
    if (element.HasAttribute("multiline"))
        SetSwitch(MultiLine, element.GetAttribute().GetInt8() != 0);
    if (element.HasAttribute("centertext"))
        SetSwitch(CenterText, element.GetAttribute().GetInt8() != 0);
    if (element.HasAttribute("maxlength"))
        SetMaxLength(element.GetAttribute().GetInt32());
    if (element.HasAttribute("text"))
        SetText(element.GetAttribute().GetString());
    if (element.HasAttribute("cursorpos"))
        SetTextCursorPos(element.GetAttribute().GetInt32());
    if (element.HasAttribute("showchar"))
    {
        const MStringT<60> shown = element.GetAttribute().GetString();
        // Only the first character is used, and an empty value keeps the present one.
        if (!shown.IsEmpty())
            PasswordCharacter = shown[0];
    }
    // The selection ends of a definition are held to the text; without either the edit keeps its
    // own (an anchor taken from an empty selection would be -1).
    const bool hasStart = element.HasAttribute("selectionstart");
    const int start = hasStart ? element.GetAttribute().GetInt32() : SelectionAnchor;
    const bool hasEnd = element.HasAttribute("selectionend");
    const int end = hasEnd ? element.GetAttribute().GetInt32() : SelectionEnd;
    if (hasStart || hasEnd)
    {
        const int length = EditedText->GetLength();
        // The end may be -1, which stands for no selection, but the start may not: with 5
        // characters, a start of 9 and an end of -4 become 5 and -1.
        SetSelection(std::clamp(start, 0, length), std::clamp(end, -1, length));
    }
    if (element.HasAttribute("filter"))
    {
        const MStringT<60> name = element.GetAttribute().GetString();
        // Any name other than "int" or "float" selects the filter that is called All; without the
        // attribute the present filter stays.
        SetCharFilter(name == MStringT<60>("int")     ? MCharFilter::Integer
                      : name == MStringT<60>("float") ? MCharFilter::Float
                                                      : MCharFilter::All);
    }
}
