/*
 * Keeps the text of an edit control together with its caret, selection, display lines and scroll
 * position. The operations work on the string behind EditedText, and Lines holds only start and
 * count pairs into it, so a changed text needs ActualiseLineList before lines are looked up again.
 * Typing and pasting share one path: remove the selection, insert at the caret, then FinishChange
 * rebuilds the lines, scrolls to the caret, repaints and queues the change event. SetText and
 * DeleteSelection rebuild the lines but queue no event. Positions pass through the surrogate
 * helpers, so that cuts fall between whole characters.
 */
#include "mwindows/controls/MEdit.h"

#include "kernel/MException.h"
#include "graphics/MFont.h"
#include "platform/MClipboard.h"
#include "mwindows/controls/MButton.h"
#include "mwindows/controls/MControlsSupport_p.h"
#include "mwindows/controls/MEditIcons_p.h"
#include "mwindows/controls/MKeyboardControl.h"
#include "mwindows/controls/MScrollBar.h"
#include "mwindows/core/MControlServices.h"
#include "mwindows/layouts/MLayoutSide.h"
#include "mwindows/styles/MStyle.h"

#include <algorithm>
#include <climits>

//==============================================================================
// Surrogate pairs

namespace
{
using MControlsDetail::IsHighSurrogate;
using MControlsDetail::IsLowSurrogate;

/** The position moved left off the middle of a surrogate pair. */
int PairStart(const MStringT<60>& text, int index) noexcept
{
    // Positions 0 and the text length are boundaries already, and the tests on index keep both
    // reads inside the text. With a pair at 3 and 4, position 4 becomes 3, while 3 and 5 stay.
    if (index > 0 && index < text.GetLength() && IsLowSurrogate(text[index]) && IsHighSurrogate(text[index - 1]))
        return index - 1;
    return index;
}

/** The position moved right off the middle of a surrogate pair. */
int PairEnd(const MStringT<60>& text, int index) noexcept
{
    // PairStart moves a position only when it is inside a pair, so a difference means one step
    // right reaches the far side. With a pair at 3 and 4, position 4 becomes 5.
    return PairStart(text, index) != index ? index + 1 : index;
}

/** The longest start of count characters at characters that ends on a pair boundary. */
int CutAtPair(const MChar* characters, int count) noexcept
{
    // Looking at the last unit is enough: a high half there has its partner beyond the cut. A
    // count of 1 can become 0, which callers that must advance have to handle.
    return count > 0 && IsHighSurrogate(characters[count - 1]) ? count - 1 : count;
}

/** The text without surrogates that have no partner, in characters of its own (never a borrowed 8-bit text). */
MStringT<60> WithoutLoneSurrogates(const MStringT<60>& text)
{
    const int length = text.GetLength();
    MStringT<60> result;
    for (int i = 0; i < length; ++i)
    {
        const MChar c = text[i];
        // Both halves are copied together and the low one is skipped, so it is not tested again as
        // a lone unit. The sequence high, "a", high, low becomes "a", high, low.
        if (IsHighSurrogate(c) && i + 1 < length && IsLowSurrogate(text[i + 1]))
        {
            result << c << text[i + 1];
            ++i;
        }
        else if (!IsHighSurrogate(c) && !IsLowSurrogate(c))
            result << c;
    }
    return result;
}

/** Shows a clipboard error in the error dialog over the edit. */
void ShowClipboardError(MControl& edit, const MException& error)
{
    if (MControlServices* services = MControlServices::Get())
        services->ShowError(edit, MContent(error.GetMessage(), MSet<char>(24)));
}
} // namespace

//==============================================================================
// Construction

MEdit::MEdit(MControl& parent, const MStringT<60>& name, const MStringT<60>& text, char keyboardButton)
    : MControl(parent, name), Text(WithoutLoneSurrogates(text))
{
    ControlType = MControlType::Edit;
    Flags.TrackHover = true;
    LayoutRatio.Y = 0;

    const auto makeBar = [this](const char* id, MControlType::Enum type) {
        auto* bar = new MScrollBar(*this, id);
        bar->ControlType = type;
        bar->LayoutRatio = type == MControlType::VScrollBar ? MVector2DT<int>(0, 100) : MVector2DT<int>(100, 0);
        bar->Flags.TabStop = false;
        bar->Flags.UseParentHelp = true;
        bar->OnChange.Add(this, &MEdit::OnScrollBarMove);
        bar->Flags.Visible = false;
        return bar;
    };
    // Both bars are created for single-line edits too, hidden at first, because
    // ActualiseScrollBars and OnScrollBarMove use them without a null test.
    VScrollBar = makeBar("VScrollBar", MControlType::VScrollBar);
    (new MLayoutRight(*this))->Add(*VScrollBar);
    HScrollBar = makeBar("HScrollBar", MControlType::HScrollBar);
    (new MLayoutBottom(*this))->Add(*HScrollBar);

    if (keyboardButton == 0)
        return;
    MEditIcons::LoadKeyboardIcon(KeyboardIcon);
    KeyboardButton = new MButton(*this, "Key", MContent(KeyboardIcon, MStdColor::Shape, MSet<unsigned char>(0)));
    KeyboardButton->ControlType = MControlType::NoBackground;
    KeyboardButton->Flags.TabStop = false;
    KeyboardButton->OnClick.Add(this, &MEdit::OnShowKeyboard);
    (new MLayoutRight(*this))->Add(*KeyboardButton);
}

MEdit::~MEdit()
{
    DeleteKeyboardWindow();
    Stop();
}

bool MEdit::IsSameText(const MStringT<60>& a, const MStringT<60>& b) noexcept
{
    const int length = a.GetLength();
    if (length != b.GetLength())
        return false;
    for (int i = 0; i < length; ++i)
        if (a[i] != b[i])
            return false;
    return true;
}

//==============================================================================
// Measuring

MFont* MEdit::GetMeasuringFont()
{
    // A font without a processor cannot measure, so it counts as no font. Callers then fall back
    // to width 0, line height 1 or a whole rest that fits on one line.
    MFont* font = GetFontObject();
    return font != nullptr && font->Processor != nullptr ? font : nullptr;
}

int MEdit::GetLineHeight()
{
    const MFont* font = GetMeasuringFont();
    // The height is at least 1 because ActualiseLineList and GetXYIndex divide by it.
    return font != nullptr ? std::max(1, static_cast<int>(font->Processor->LineHeight)) : 1;
}

int MEdit::MeasureWidth(int start, int count)
{
    MFont* font = GetMeasuringFont();
    if (font == nullptr || count <= 0)
        return 0;
    return font->GetTextWidth(EditedText->GetCharacters() + start, count);
}

MStringT<60> MEdit::GetShownText() const
{
    if (!IsMasked())
        return *EditedText;
    // One mask character stands for each UTF-16 unit, not for each visible character, so an index
    // found in the masked text is valid in EditedText as well.
    MStringT<60> masked;
    masked.AppendCharacters(PasswordCharacter, EditedText->GetLength());
    return masked;
}

//==============================================================================
// Text, caret and selection

void MEdit::SetText(const MStringT<60>& text)
{
    const MStringT<60> clean = WithoutLoneSurrogates(text);
    // The comparison uses the cleaned text, so an argument that differs only by lone surrogates
    // changes nothing.
    if (IsSameText(*EditedText, clean))
        return;
    *EditedText = clean;
    Changed = 1;
    // The caret is brought into the new text before ClearSelection, which copies it into the
    // anchor.
    SetTextCursorPos(Caret);
    ActualiseLineList();
    ClearSelection();
    Invalidate();
}

void MEdit::SetReadOnly(char readOnly)
{
    SetSwitch(ReadOnly, readOnly != 0);
    if (KeyboardButton != nullptr)
        KeyboardButton->SetVisible(readOnly == 0);
}

void MEdit::SetMaxLength(int maximum)
{
    if (maximum == MaxLength)
        return;
    MaxLength = maximum;
    const int length = EditedText->GetLength();
    if (length <= std::max(maximum, 0))
        return;
    // A negative maximum counts as 0. With a maximum of 5 and a pair at 4 and 5, the cut moves to
    // 4, so the text ends up one unit shorter than allowed.
    EditedText->Delete(PairStart(*EditedText, std::max(maximum, 0)), length);
    SetTextCursorPos(Caret);
    if (SelectionEnd >= 0)
        SetSelection(std::min(SelectionAnchor, EditedText->GetLength()), std::min(SelectionEnd, EditedText->GetLength()));
    ActualiseLineList();
    Invalidate();
}

void MEdit::SetTextCursorPos(int position)
{
    position = PairStart(*EditedText, std::clamp(position, 0, EditedText->GetLength()));
    if (position == Caret)
        return;
    Caret = position;
    Invalidate();
}

void MEdit::SetSelection(int anchor, int end)
{
    if (anchor == SelectionAnchor && end == SelectionEnd)
        return;
    SelectionAnchor = anchor;
    SelectionEnd = end;
    Invalidate();
}

void MEdit::GetSelection(int& first, int& last) const
{
    // The stored end is exclusive and may lie before the anchor, while last is inclusive. Anchor 5
    // and end 2 give 2 to 4. The limit brings SelectAllEnd back into the text: with 3 characters
    // and anchor 0, last is 2. An empty text gives -1 for both.
    const int limit = EditedText->GetLength() - 1;
    first = std::min(std::min(SelectionAnchor, SelectionEnd), limit);
    last = std::min(std::max(SelectionAnchor, SelectionEnd) - 1, limit);
}

void MEdit::GetSelectionRange(int& first, int& end) const
{
    int last = 0;
    GetSelection(first, last);
    // The ends move outward to whole pairs, so a half-selected pair is taken completely. For an
    // empty text the -1 values become the empty range 0 to 0.
    first = PairStart(*EditedText, std::max(first, 0));
    end = PairEnd(*EditedText, std::max(last + 1, first));
}

void MEdit::ClearSelection()
{
    if (SelectionEnd >= 0)
        Invalidate();
    SelectionEnd = -1;
    SelectionAnchor = Caret;
}

void MEdit::SetCharFilter(const MCharFilter::Interface& filter)
{
    // Filters are compared and kept by address, so the filter object must live as long as the edit
    // uses it.
    if (&filter == CharFilter)
        return;
    CharFilter = &filter;
    // Before the window is initialised there is no layout to renew, so storing the filter is
    // enough.
    if (!Window->Flags.Initialized)
        return;
    if (IsTopLevel())
        FirstInitialize();
    else if (Flags.ControlsInitialized)
    {
        Invalidate();
        InitializeAllControls();
    }
}

void MEdit::SetSwitch(std::uint8_t bit, bool on) noexcept
{
    Switches = static_cast<std::uint8_t>(on ? (Switches | bit) : (Switches & ~bit));
}

void MEdit::RebuildWhenInitialized()
{
    if (!Window->Flags.Initialized)
        return;
    ActualiseLineList();
    Invalidate();
}

void MEdit::CloneEditState(MEdit& target)
{
    target.SetText(*EditedText);
    target.Font = Font;
    // The caret and the selection are copied after SetText, which clears the target's selection
    // and would otherwise undo them. The caret is limited again because it is assigned directly,
    // past SetTextCursorPos.
    target.Caret = PairStart(*target.EditedText, std::clamp(Caret, 0, target.EditedText->GetLength()));
    target.SelectionAnchor = SelectionAnchor;
    target.SelectionEnd = SelectionEnd;
    target.MaxLength = MaxLength;
    target.CharFilter = CharFilter;
    target.PasswordCharacter = PasswordCharacter;
    target.HintText = HintText;
    target.MinimalLines = MinimalLines;
    target.SetSwitch(MultiLine, (Switches & MultiLine) != 0);
    if ((target.Switches & WordWrap) != (Switches & WordWrap))
    {
        target.SetSwitch(WordWrap, (Switches & WordWrap) != 0);
        target.RebuildWhenInitialized();
    }
    target.SetSwitch(CenterText, (Switches & CenterText) != 0);
    target.SetSwitch(ClipboardAllowed, (Switches & ClipboardAllowed) != 0);
    target.MinimalClientSize = MinimalClientSize;
}

//==============================================================================
// Lines and scrolling

void MEdit::ActualiseLineList()
{
    if ((Switches & MultiLine) == 0)
    {
        ActualiseScrollBars();
        return;
    }
    Lines.Clear(0, 0);
    const MRectT<int> field = GetFieldRect(ClientRect);
    const int fieldWidth = field.Right - field.Left;
    // A field of negative width leaves the list empty. GetTextCursorLine then answers -1 and
    // GetXYIndex 0 for a multi-line edit.
    if (fieldWidth < 0)
        return;
    MFont* font = GetMeasuringFont();
    const MChar* characters = EditedText->GetCharacters();
    const int length = EditedText->GetLength();
    if ((Switches & WordWrap) != 0)
    {
        int position = 0;
        while (position < length)
        {
            const int rest = length - position;
            int counted = font != nullptr ? font->GetTextLengthToFit(characters + position, rest, fieldWidth, nullptr) : rest;
            // A line never ends inside a surrogate pair, and it always takes at least one
            // character: one that does not fit alone gets a line of its own.
            if (counted < rest)
                counted = CutAtPair(characters + position, counted);
            if (counted <= 0)
                counted = rest > 1 && IsHighSurrogate(characters[position]) && IsLowSurrogate(characters[position + 1]) ? 2 : 1;
            // Character 10 is the line break. It is left out of the stored count, but position
            // still steps over it.
            const bool endsWithBreak = characters[position + counted - 1] == 10;
            // A break at the very end opens one more, empty line for the caret. If all 3 units of
            // "ab" plus a break fit, the lines are {0, 2} and {3, 0}.
            if (counted == rest && endsWithBreak)
            {
                Lines.Add(MEditLine{position, counted - 1});
                Lines.Add(MEditLine{position + counted, 0});
                break;
            }
            Lines.Add(MEditLine{position, endsWithBreak ? counted - 1 : counted});
            position += counted;
        }
    }
    else if (length > 0)
    {
        WidestLine = 0;
        int start = 0;
        // The loop runs one step past the last character so that the final line is closed too.
        // "ab", a break and "c" give {0, 2} and {3, 1}.
        for (int i = 0; i <= length; ++i)
        {
            if (i < length && characters[i] != 10)
                continue;
            Lines.Add(MEditLine{start, i - start});
            if (font != nullptr)
                WidestLine = std::max(WidestLine, font->GetTextWidth(characters + start, i - start));
            start = i + 1;
        }
    }
    // An empty text still has one empty line, so that the caret has a line to stand on.
    if (Lines.Count == 0)
        Lines.Add(MEditLine{0, 0});
    FirstLine = std::clamp(FirstLine, 0, Lines.Count - 1);
    // Only whole lines count. A field from 0 to 99 with a line height of 20 shows 5.
    VisibleLines = (field.Bottom - field.Top + 1) / GetLineHeight();
    ActualiseScrollBars();
}

int MEdit::GetTextCursorLine() const
{
    if (Lines.Count == 0)
        return -1;
    for (int i = 0; i < Lines.Count; ++i)
        if (Lines[i].Start <= Caret && Lines[i].Count >= Caret - Lines[i].Start)
            return i;
    return Lines.Count - 1;
}

void MEdit::ActualiseScrollBars()
{
    if ((Switches & MultiLine) == 0)
    {
        HScrollBar->SetVisible(false);
        VScrollBar->SetVisible(false);
        return;
    }
    const MRectT<int> field = GetFieldRect(ClientRect);
    const int fieldWidth = field.Right - field.Left;
    const bool horizontal = (Switches & WordWrap) == 0;
    HScrollBar->SetVisible(horizontal);
    if (horizontal)
    {
        // The range 0 to WidestLine has WidestLine + 1 positions. With a widest line of 299 and a
        // field width of 100, the page is 100 and the largest scroll position 200.
        const int page = std::max(1, std::min(WidestLine + 1, fieldWidth));
        const int position = std::clamp(HorizontalScroll, 0, std::max(0, WidestLine + 1 - page));
        HScrollBar->SetAll(0, WidestLine, position, page, 0);
        HScrollBar->Invalidate();
        // The value is read back from the bar, so that the edit and its bar agree on the position.
        HorizontalScroll = HScrollBar->ScrollPosition;
    }
    VScrollBar->SetVisible(true);
    // With 10 lines of which 4 are visible, the page is 4 and FirstLine can reach 6.
    const int page = std::max(1, std::min(Lines.Count, VisibleLines));
    const int position = std::clamp(FirstLine, 0, std::max(0, Lines.Count - page));
    VScrollBar->SetAll(0, std::max(0, Lines.Count - 1), position, page, 0);
    VScrollBar->Invalidate();
    FirstLine = VScrollBar->ScrollPosition;
}

void MEdit::EnsureTextCursorVisible()
{
    if ((Switches & MultiLine) == 0)
        return;
    const int line = GetTextCursorLine();
    if (line < 0)
        return;
    if (line < FirstLine || line >= FirstLine + VisibleLines)
    {
        FirstLine = line < FirstLine ? line : line - VisibleLines + 1;
        ActualiseScrollBars();
        Invalidate();
    }
    if ((Switches & WordWrap) != 0)
        return;
    const MRectT<int> field = GetFieldRect(ClientRect);
    const int fieldWidth = field.Right - field.Left;
    const int width = MeasureWidth(Lines[line].Start, Caret - Lines[line].Start);
    int scroll = HorizontalScroll;
    if (width < scroll && scroll != 0)
        scroll = std::max(width, 0);
    // A caret exactly at the field's width still counts as visible. In a field 100 wide at scroll
    // 0, a width of 100 moves nothing, while 130 scrolls to 30.
    if (width >= scroll + fieldWidth + 1)
        scroll = width - fieldWidth;
    if (scroll != HorizontalScroll)
    {
        HorizontalScroll = scroll;
        ActualiseScrollBars();
        Invalidate();
    }
}

int MEdit::GetXYIndex(int x, int y)
{
    // Centred text is not hit-tested; the answer is the present caret.
    if ((Switches & CenterText) != 0)
        return Caret;
    const MStringT<60> shown = GetShownText();
    const MChar* characters = shown.GetCharacters();
    const MRectT<int> field = GetFieldRect(ClientRect);
    MFont* font = GetMeasuringFont();
    x -= field.Left;
    if ((Switches & MultiLine) != 0)
    {
        if (Lines.Count == 0)
            return 0;
        const int lineHeight = GetLineHeight();
        const int line = std::clamp((y - field.Top + FirstLine * lineHeight) / lineHeight, 0, Lines.Count - 1);
        const MEditLine& entry = Lines[line];
        const int fit = font != nullptr ? font->GetTextLengthToFitNWA(characters + entry.Start, entry.Count,
                                                                       x + HorizontalScroll, nullptr)
                                        : 0;
        return PairStart(*EditedText, entry.Start + std::max(fit, 0));
    }
    // Here HorizontalScroll is a character index, so measuring starts at that character, whereas
    // the multi-line branch adds it to x as pixels.
    const int first = std::clamp(HorizontalScroll, 0, shown.GetLength());
    if (x >= 0)
    {
        const int fit = font != nullptr ? font->GetTextLengthToFitNWA(characters + first, shown.GetLength() - first, x, nullptr)
                                        : 0;
        return PairStart(*EditedText, first + fit);
    }
    // Left of the field: walk back over the hidden characters until the point is reached.
    int index = first;
    // Each step adds the width of one hidden character to the negative x. With scroll 4, x -15 and
    // characters 10 wide, x becomes -5 at index 3 and 5 at index 2, so the result is 2.
    while (index >= 2)
    {
        --index;
        x += font != nullptr ? font->GetCharWidth(characters[index]) : 0;
        if (x >= 0)
            return PairStart(*EditedText, index);
    }
    // The walk ran out, so index is 1 or 0 and the result 0 or -1. The latter appears when nothing
    // is scrolled off to the left.
    return index - 1;
}

//==============================================================================
// Editing

void MEdit::QueueChange()
{
    MOnNotifyParams params;
    params.Sender = this;
    OnChange.Execute(MEventProcessor::Global, params);
}

void MEdit::QueueEnter()
{
    MOnNotifyParams params;
    params.Sender = this;
    OnEnter.Execute(MEventProcessor::Global, params);
}

void MEdit::FinishChange()
{
    // The lines come first, because EnsureTextCursorVisible finds the caret through them.
    ActualiseLineList();
    EnsureTextCursorVisible();
    Invalidate();
    QueueChange();
}

void MEdit::RemoveRange(int first, int end)
{
    // The range is limited to the text and widened to whole pairs. With a pair at 3 and 4,
    // removing 4 to 5 deletes both halves and leaves the caret at 3.
    first = PairStart(*EditedText, std::clamp(first, 0, EditedText->GetLength()));
    end = PairEnd(*EditedText, std::clamp(end, first, EditedText->GetLength()));
    EditedText->Delete(first, end - first);
    // The caret is set before ClearSelection, which places the anchor on it.
    Caret = first;
    ClearSelection();
}

void MEdit::RemoveSelection()
{
    if (SelectionEnd < 0)
        return;
    int first = 0, end = 0;
    GetSelectionRange(first, end);
    RemoveRange(first, end);
}

void MEdit::DeleteSelection()
{
    if (SelectionEnd < 0)
        return;
    RemoveSelection();
    ActualiseLineList();
}

void MEdit::CopySelection()
{
    // A masked text never leaves the edit.
    if (SelectionEnd < 0 || IsMasked())
        return;
    int first = 0, end = 0;
    GetSelectionRange(first, end);
    // An empty range returns here, so the clipboard keeps what it holds.
    if (end <= first)
        return;
    try
    {
        MClipboard::Set(EditedText->GetSubString(first, end - first));
    }
    catch (MException& error)
    {
        ShowClipboardError(*this, error);
    }
}

void MEdit::InsertAtCaret(const MChar* characters, int count)
{
    const int length = EditedText->GetLength();
    const int caret = std::clamp(Caret, 0, length);
    // The length limit and the filter are not applied here; PasteSelection applies them before it
    // calls. A count of 0 inserts nothing but still finishes the change.
    EditedText->InsertT(caret, MStringT<60>(characters, count));
    Caret = caret + count;
    SelectionAnchor = Caret;
    FinishChange();
}

void MEdit::InsertCharacter(MChar character)
{
    // A single unit cannot hold a pair, so both halves have to arrive together through InsertText.
    if (IsHighSurrogate(character) || IsLowSurrogate(character))
        return;
    InsertText(MStringT<60>(&character, 1));
}

void MEdit::InsertText(const MStringT<60>& text)
{
    const MStringT<60> clean = WithoutLoneSurrogates(text);
    // Tested before the selection is removed, so a text with nothing usable in it leaves the
    // selection alone.
    if (clean.IsEmpty())
        return;
    // The lines are rebuilt once, after the insertion.
    RemoveSelection();
    InsertAtCaret(clean.GetCharacters(), clean.GetLength());
}

void MEdit::PasteSelection()
{
    MStringT<60> pasted;
    try
    {
        // The clipboard is read before anything is changed, so an error leaves text and selection
        // as they were.
        pasted = MClipboard::Get();
    }
    catch (MException& error)
    {
        ShowClipboardError(*this, error);
        return;
    }
    pasted = WithoutLoneSurrogates(pasted);
    if (pasted.GetLength() > PasteLimit)
        pasted = pasted.GetSubString(0, CutAtPair(pasted.GetCharacters(), PasteLimit));

    const bool deleted = SelectionEnd >= 0;
    RemoveSelection();
    // Tested after the removal, so the selection's room can be used again. With a maximum of 10
    // and a full text of which 4 are selected, 4 new characters fit.
    if (EditedText->GetLength() >= MaxLength)
    {
        // The deleted selection is a change the owner must hear of, even with nothing pasted.
        if (deleted)
            FinishChange();
        return;
    }
    if ((Switches & MultiLine) == 0)
    {
        // A single-line text cannot hold breaks, so tabs, line feeds and other control characters
        // become spaces, one for one. The filter below therefore sees the spaces.
        MChar* characters = pasted.GetModifiableCharacters();
        for (int i = 0; i < pasted.GetLength(); ++i)
            if (characters[i] <= 32)
                characters[i] = 32;
    }
    if (CharFilter != nullptr)
    {
        MStringT<60> kept;
        for (int i = 0; i < pasted.GetLength(); ++i)
            if (CharFilter->IsGoodCharacter(pasted[i]))
                kept << pasted[i];
        // A filter that keeps one half of a pair only must not leave it alone.
        pasted = WithoutLoneSurrogates(kept);
    }
    // The room is at least 1 after the test above. If it is 4 and the fourth pasted unit is a high
    // half, CutAtPair lowers the count to 3.
    const int count = std::min(pasted.GetLength(), MaxLength - EditedText->GetLength());
    InsertAtCaret(pasted.GetCharacters(), CutAtPair(pasted.GetCharacters(), count));
}

void MEdit::OnScrollBarMove(MOnNotifyParams&)
{
    FirstLine = VScrollBar->ScrollPosition;
    HorizontalScroll = HScrollBar->ScrollPosition;
    Invalidate();
}

//==============================================================================
// Sizing

MRectT<int> MEdit::GetFieldRect(MRectT<int> client)
{
    return client;
}

void MEdit::InitializeControl()
{
    MControl::InitializeControl();
    // The lines depend on ClientRect and the font, so they are rebuilt whenever the control is
    // initialised.
    ActualiseLineList();
}

void MEdit::GetMinimalClientAreaSize(int&, int& height)
{
    height = MinimalLines * GetLineHeight();
}

void MEdit::PostProcessMinimalSize(MVector2DT<int>& size)
{
    MControl::PostProcessMinimalSize(size);
    const bool singleLine = (Switches & MultiLine) == 0;
    // The buttons on the sides of a single-line field (keyboard, menu, "Show") fill its height,
    // whatever their contents would ask; beside a multi-line field they stay centred.
    for (MControl* child : SubControls)
        if (child != VScrollBar && child != HScrollBar && child->Flags.InLayout)
            child->LayoutPlacement = singleLine ? MAlignment::Fill : MAlignment::LeftCenter;
    // Multi-line, collapsed and captioned edits keep the height the base class worked out.
    if (!singleLine || Collapsed.Get() || CaptionType != MCaptionType::None)
        return;
    MStyle& style = RequireStyle();
    int width = 0, height = 0;
    GetMinimalClientAreaSize(width, height);
    // The client height is the largest of three: the text lines, the definition's own minimum when
    // it is not 0, and the style's minimum. ClientAreaSizeToSize then turns it into the control's
    // outer height.
    if (MinimalClientSize.Y != 0)
        height = std::max(height, style.ConvertStandardY(MinimalClientSize.Y));
    height = std::max(height, style.GetMinimalClientSize(*this).Y);
    size.Y = style.ClientAreaSizeToSize(*this, MVector2DT<int>(0, height), 0).Y;
}

std::uint8_t MEdit::DetectResizability()
{
    // Bit 1 stands for horizontal resizing and bit 2 adds vertical, so 3 means both.
    return (Switches & MultiLine) != 0 ? 3 : 1;
}

MStdCursor::Enum MEdit::GetCursor(MVector2DT<int>, MCursor**)
{
    return MStdCursor::IBeam;
}
