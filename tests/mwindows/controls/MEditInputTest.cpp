/*
 * One edit in a shown window is driven with system events, mostly through the window's dispatcher,
 * and its text, caret and selection are checked afterwards. Change events are queued, so they are
 * counted only once the queue has run, which TakeChanges does. Menus, help and errors reach
 * recording services, and painting reaches a recording drawer; the tests search the calls both
 * have noted. Characters count as ten pixels wide and the edit starts at 10, so a click at 10 + 25
 * lands on position 2.
 */
#include "mwindows/controls/MEdit.h"

#include "kernel/MXmlItem.h"
#include "platform/MTimer.h"
#include "mwindows/controls/MScrollBar.h"

#include "../../common/MRecordingDrawer.h"
#include "../../graphics/FixedAdvanceFont.h"
#include "../core/MInteractionTestSupport.h"
#include "../values/ValueTestSupport.h"
#include "MControlFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

//==============================================================================
// The edit's keys, mouse, caret, context menu (through the recording control services),
// painting decisions (through the recording drawer), help, saved state and definition.
//==============================================================================

namespace
{
using ValueTestSupport::ParseElement;

/** The timer queue reads a virtual clock while it lives. */
struct VirtualTimerClock
{
    VirtualTimerClock()
    {
        // The function captures this object, so the object must stay where it is while the clock
        // is installed.
        MTimerQueue::Get().SetClock([this] { return MTimerQueue::TimePoint(std::chrono::milliseconds(Now)); });
    }
    // Without this the queue would go on calling a function that reads a destroyed object.
    ~VirtualTimerClock() { MTimerQueue::Get().SetClock({}); }
    void Advance(long long milliseconds)
    {
        // Time moves before the timers are fired, so a timer due exactly at the new time runs
        // within this call.
        Now += milliseconds;
        MTimerQueue::Get().FireDue();
    }
    long long Now = 1000000;
};

/** Counts OnEnter. */
class EnterCounter : public MEventTarget
{
public:
    void OnEnter(MOnNotifyParams&) { ++Count; }
    int Count = 0;
};

/** A shown window with a focused 101-pixel edit (ten characters fit) at (10, 10). */
struct InputFixture
{
    // The edges are inclusive: 10 to 110 makes 101 pixels. The height is 20 pixels, or 50 with
    // several lines.
    explicit InputFixture(const char* text = "", bool multiLine = false)
        : Edit(PlaceControl<MEdit>(Fixture.Window, {10, 10, 110, multiLine ? 59 : 29}, "e", MStringT<60>(text), 0)),
          Changes(Edit)
    {
        // Set before the window is shown and the edit focused, so both already happen in
        // multi-line mode.
        if (multiLine)
            Edit.Switches |= MEdit::MultiLine;
        Fixture.Show();
        Edit.SetFocus();
    }

    // Returns the dispatcher's answer, which the tests read as 1 for a key that was taken and 0
    // for one left alone.
    int Key(int code, std::uint8_t flags = 0, int type = MSystemEventType::KeyDown)
    {
        MSystemEventParams event = MakeKey(type, code);
        event.Flags = flags;
        return Fixture.Window.EventDispatcher(event);
    }
    int KeyUp(int code, std::uint8_t flags = 0) { return Key(code, flags, MSystemEventType::KeyUp); }
    // Sends the character event alone, with no key down or key up around it.
    int Type(char16_t character)
    {
        MSystemEventParams event = MakeSystemEvent(MSystemEventType::Character);
        event.Character = character;
        return Fixture.Window.EventDispatcher(event);
    }
    // Positions are those of the window, so tests add the edit's left edge of 10 to the offset
    // they mean.
    void Mouse(int type, int x, int y, std::uint8_t flags = 0)
    {
        Fixture.Window.EventDispatcher(MakeSystemEvent(type, MVector2DT<int>(x, y), flags));
    }
    /** Runs the queued events; the change events counted since the last call. */
    int TakeChanges()
    {
        // The queue has to run before the count is read, or changes made since the last call would
        // be missed and turn up in the next one.
        MControlFixture::RunQueued();
        const int count = Changes.Count;
        Changes.Count = 0;
        return count;
    }
    std::string Text() const { return Edit.GetText().GetSTDString(); }
    std::vector<std::string> Calls(const char* operation) const { return Fixture.Gui.Services.CallsOf(operation); }

    // The order of these members matters: the edit is placed on this fixture's window and the
    // counter is built on the edit, so each needs the one before it.
    MControlFixture Fixture;
    MEdit& Edit;
    MChangeCounter Changes;
};

/** The recording drawer with the test font, painting the edit. */
std::vector<std::string> PaintCalls(MEdit& edit, MFont& font)
{
    // A new drawer for every call, so the list returned belongs to a single painting.
    MRecordingDrawer drawer;
    drawer.Font = &font;
    // Also notes calls that only ask for something, such as GetFont, which the hint test looks
    // for.
    drawer.RecordQueries = true;
    edit.Paint(drawer);
    return drawer.Calls;
}

bool Contains(const std::vector<std::string>& lines, const std::string& part)
{
    for (const std::string& line : lines)
        if (line.find(part) != std::string::npos)
            return true;
    return false;
}
} // namespace

//==============================================================================
// Typing and deleting

TEST(MEditInputTest, TypingFollowsTheFilterAndTheMaximumLength)
{
    InputFixture fixture;
    fixture.Edit.SetMaxLength(4);
    fixture.Edit.SetCharFilter(MCharFilter::Integer);
    // The filter refuses "a" and ".", but lets the minus through even after a digit. The "3" is
    // the fourth character, so the "4" is refused by the length limit.
    for (char16_t c : std::u16string(u"1a-2.34"))
        fixture.Type(c);
    EXPECT_EQ(fixture.Text(), "1-23");
    EXPECT_EQ(fixture.TakeChanges(), 4) << "queued, one per character typed";
}

TEST(MEditInputTest, BackspaceAtTheStartStillQueuesAChange)
{
    InputFixture fixture("ab");
    EXPECT_EQ(fixture.Key(MKeyCode::Home), 1);
    // Empties the counter, so that the change counted below can only come from Backspace.
    fixture.TakeChanges();
    EXPECT_EQ(fixture.Key(MKeyCode::Backspace), 1);
    EXPECT_EQ(fixture.Text(), "ab");
    EXPECT_EQ(fixture.TakeChanges(), 1);
    // The caret is still at 0, so Delete takes the "a" that Backspace could not reach.
    fixture.Key(MKeyCode::Delete);
    EXPECT_EQ(fixture.Text(), "b");
}

TEST(MEditInputTest, SurrogatePairsMoveAndDeleteWhole)
{
    InputFixture fixture("a");
    fixture.Key(MKeyCode::End);
    // The two halves form one character but take two places in the text, so "a", the pair and "b"
    // have length 4.
    fixture.Type(0xD83D);
    EXPECT_EQ(fixture.Edit.GetText().GetLength(), 1) << "the first half waits for the second";
    fixture.Type(0xDE00);
    fixture.Type(u'b');
    ASSERT_EQ(fixture.Edit.GetText().GetLength(), 4);
    // The caret goes from 4 to 3 and then to 1, skipping position 2 in the middle of the pair.
    fixture.Key(MKeyCode::Left);
    fixture.Key(MKeyCode::Left);
    EXPECT_EQ(fixture.Edit.Caret, 1) << "one step over the pair";
    fixture.Key(MKeyCode::Right);
    EXPECT_EQ(fixture.Edit.Caret, 3);
    fixture.Key(MKeyCode::Backspace);
    EXPECT_EQ(fixture.Text(), "ab") << "Backspace takes the pair whole";
    fixture.Edit.SetText(MStringT<60>(u"\xD83D\xDE00", 2));
    fixture.Key(MKeyCode::Home);
    fixture.Key(MKeyCode::Delete);
    EXPECT_TRUE(fixture.Edit.GetText().IsEmpty()) << "Delete takes the pair whole";

    // The limit counts places, not characters, so a pair needs two and cannot fit into one.
    fixture.Edit.SetMaxLength(1);
    fixture.Type(0xD83D);
    fixture.Type(0xDE00);
    EXPECT_TRUE(fixture.Edit.GetText().IsEmpty()) << "a pair that does not fit is refused whole";
    fixture.Type(0xDE00);
    fixture.Type(u'x');
    EXPECT_EQ(fixture.Text(), "x") << "a lone second half is dropped";
}

TEST(MEditInputTest, EnterIsTakenOnlyWithAListener)
{
    InputFixture fixture("a");
    // Sent straight to the edit, so the answer is the edit's own and not that of a window that may
    // use Return itself.
    EXPECT_EQ(fixture.Edit.Event(MakeKey(MSystemEventType::KeyDown, MKeyCode::Return)), 0)
        << "left to the window (its default button)";
    // The release follows the same rule as the press, both without and with a listener.
    EXPECT_EQ(fixture.Edit.Event(MakeKey(MSystemEventType::KeyUp, MKeyCode::Return)), 0);
    EnterCounter counter;
    fixture.Edit.OnEnter.Add(&counter, &EnterCounter::OnEnter);
    EXPECT_EQ(fixture.Edit.Event(MakeKey(MSystemEventType::KeyDown, MKeyCode::Return)), 1);
    EXPECT_EQ(fixture.Edit.Event(MakeKey(MSystemEventType::KeyUp, MKeyCode::Return)), 1);
    // OnEnter is queued like the change events; the press and release together raise it once.
    MControlFixture::RunQueued();
    EXPECT_EQ(counter.Count, 1);
}

TEST(MEditInputTest, HelpOpensOnF1KeyUp)
{
    InputFixture fixture("a");
    EXPECT_EQ(fixture.Key(MKeyCode::F1), 1) << "swallowed on key down";
    EXPECT_TRUE(fixture.Calls("ShowDetails").empty());
    fixture.KeyUp(MKeyCode::F1);
    EXPECT_EQ(fixture.Calls("ShowDetails").size(), 1u);
}

TEST(MEditInputTest, CommandAAndTheMenusSelectAllDiffer)
{
    InputFixture fixture("abcdef");
    fixture.Key(MKeyCode::Home);
    // Command+A moves the caret to the end, 6, and stores the real text length as the selection's
    // end.
    fixture.Key('A', MSystemEventFlags::Command);
    EXPECT_EQ(fixture.Edit.Caret, 6);
    EXPECT_EQ(fixture.Edit.SelectionAnchor, 0);
    EXPECT_EQ(fixture.Edit.SelectionEnd, 6);

    fixture.Key(MKeyCode::Left);
    EXPECT_EQ(fixture.Edit.Caret, 0) << "Left puts the caret on the selection's start";
    fixture.Key(MKeyCode::Right);
    fixture.Mouse(MSystemEventType::RightButtonDown, 20, 15);
    fixture.Mouse(MSystemEventType::RightButtonUp, 20, 15);
    // Item 4 is "Select all" in the menu of a writable edit. The choice takes effect when the
    // queue runs.
    fixture.Fixture.Gui.Services.ChooseMenuItem(4);
    MControlFixture::RunQueued();
    EXPECT_EQ(fixture.Edit.Caret, 1) << "the menu leaves the caret";
    EXPECT_EQ(fixture.Edit.SelectionAnchor, 0);
    // The menu stores a constant instead of the text length, so code that reads SelectionEnd must
    // expect both forms.
    EXPECT_EQ(fixture.Edit.SelectionEnd, MEdit::SelectAllEnd);
}

TEST(MEditInputTest, ShiftEndSelectsToTheEnd)
{
    InputFixture fixture("abcdef");
    fixture.Mouse(MSystemEventType::LeftButtonDown, 10 + 25, 15, MSystemEventFlags::LeftButton);
    fixture.Mouse(MSystemEventType::LeftButtonUp, 10 + 25, 15);
    ASSERT_EQ(fixture.Edit.Caret, 2);
    // The anchor stays where the click put it and only the end moves.
    fixture.Key(MKeyCode::End, MSystemEventFlags::Shift);
    EXPECT_EQ(fixture.Edit.SelectionAnchor, 2);
    EXPECT_EQ(fixture.Edit.SelectionEnd, 6);
    // The end may lie before the anchor: here the selection runs from 2 back to 0, and typing then
    // replaces "ab".
    fixture.Key(MKeyCode::Home, MSystemEventFlags::Shift);
    EXPECT_EQ(fixture.Edit.SelectionEnd, 0);
    fixture.Type(u'x');
    EXPECT_EQ(fixture.Text(), "xcdef") << "typing replaces the selection";
}

TEST(MEditInputTest, DoubleClickSelectsAWordButNotABlank)
{
    // The literal is split because the "d" would otherwise be read as another digit of the
    // hexadecimal escape. The word covers positions 3 to 5, and the blanks are at 2, 6 and 7.
    InputFixture fixture("ab c\xE9" "d  e");
    fixture.Mouse(MSystemEventType::LeftDoubleClick, 10 + 45, 15);
    EXPECT_EQ(fixture.Edit.SelectionAnchor, 3);
    EXPECT_EQ(fixture.Edit.SelectionEnd, 6) << "an accented letter belongs to its word";
    EXPECT_EQ(fixture.Edit.Caret, 4) << "the caret stays where the click was";
    // Position 7 is the second of two blanks, so there is a blank before it and a word after it,
    // and neither is selected.
    fixture.Mouse(MSystemEventType::LeftDoubleClick, 10 + 75, 15);
    EXPECT_EQ(fixture.Edit.SelectionAnchor, 7);
    EXPECT_EQ(fixture.Edit.SelectionEnd, 7) << "a blank selects nothing";
}

TEST(MEditInputTest, DraggingSelects)
{
    InputFixture fixture("abcdef");
    fixture.Mouse(MSystemEventType::LeftButtonDown, 10 + 15, 15, MSystemEventFlags::LeftButton);
    // The move carries the left button flag, as in a real drag. The press at offset 15 sets the
    // anchor to 1 and the move to offset 45 sets the end to 4.
    fixture.Mouse(MSystemEventType::MouseMove, 10 + 45, 15, MSystemEventFlags::LeftButton);
    EXPECT_EQ(fixture.Edit.SelectionAnchor, 1);
    EXPECT_EQ(fixture.Edit.SelectionEnd, 4);
}

TEST(MEditInputTest, MultiLineKeysMoveBetweenLines)
{
    InputFixture fixture("abc\nde\nfghij", true);
    // The lines start at 0, 4 and 7. From column 2 of the first line, Down gives 4 + 2 = 6, the
    // end of "de", and then 7 + 2 = 9.
    fixture.Edit.SetTextCursorPos(2);
    fixture.Key(MKeyCode::Down);
    EXPECT_EQ(fixture.Edit.Caret, 6) << "as far along as the line allows";
    fixture.Key(MKeyCode::Down);
    EXPECT_EQ(fixture.Edit.Caret, 9);
    fixture.Key(MKeyCode::Down);
    EXPECT_EQ(fixture.Edit.Caret, 9) << "the last line stays";
    fixture.Key(MKeyCode::PageUp);
    EXPECT_EQ(fixture.Edit.Caret, 2);
    fixture.Key(MKeyCode::End);
    EXPECT_EQ(fixture.Edit.Caret, 3) << "End of the line";
    // With several lines Return types a line break even without a listener, where a single-line
    // edit leaves the key alone. The break goes in at 3 and puts the caret at 4, where the tab is
    // typed next.
    fixture.Key(MKeyCode::Return);
    EXPECT_EQ(fixture.Edit.GetText().GetSTDString(), "abc\n\nde\nfghij");
    fixture.Key(MKeyCode::Tab, MSystemEventFlags::Command);
    EXPECT_EQ(fixture.Edit.GetText()[4], MChar(9)) << "Command+Tab types a tab";
}

//==============================================================================
// Read-only, caret and painting

TEST(MEditInputTest, ReadOnlyOffersCopyOnly)
{
    InputFixture fixture("abc");
    fixture.Edit.SetReadOnly(1);
    fixture.Edit.SetSelection(0, 2);
    fixture.Type(u'x');
    EXPECT_EQ(fixture.Text(), "abc");
    // A writable edit answers 1 to Backspace even when there is nothing to delete.
    EXPECT_EQ(fixture.Key(MKeyCode::Backspace), 0) << "left to the window";
    EXPECT_EQ(fixture.Text(), "abc");
    // The error is the evidence that copying is still attempted when the edit is read-only.
    fixture.Key('C', MSystemEventFlags::Command);
    EXPECT_EQ(fixture.Calls("ShowError"), std::vector<std::string>{"ShowError e \"Error accessing system clipboard.\""})
        << "Command+C tried the clipboard (which the offscreen display lacks)";

    fixture.Mouse(MSystemEventType::RightButtonDown, 20, 15, MSystemEventFlags::RightButton);
    fixture.Mouse(MSystemEventType::RightButtonUp, 20, 15);
    const std::vector<MPopupMenuItem>& items = fixture.Fixture.Gui.Services.MenuItems;
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].Text.GetSTDString(), "Copy");
    EXPECT_TRUE(items[0].Enabled);
    EXPECT_EQ(items[1].Text.GetSTDString(), "Select all");

    // Puts the caret in its visible phase, so that its absence below comes from the read-only
    // switch and not from blinking.
    fixture.Edit.CaretPhase = 1;
    auto& font = static_cast<FixedAdvanceFont&>(*fixture.Fixture.Style.Font);
    EXPECT_FALSE(Contains(PaintCalls(fixture.Edit, font), "Invert (")) << "nothing inverted but the selection";
    // Removes the selection, so the wider search below, for any Invert call, cannot be answered by
    // it.
    fixture.Edit.SetSelection(0, -1);
    // Something must have been painted, or finding no Invert call would prove nothing.
    EXPECT_TRUE(PaintCalls(fixture.Edit, font).size() > 0);
    EXPECT_FALSE(Contains(PaintCalls(fixture.Edit, font), "Invert")) << "no caret in a read-only edit";
}

TEST(MEditInputTest, PastingWithoutAClipboardShowsTheErrorAndKeepsTheText)
{
    InputFixture fixture("abc");
    fixture.Edit.SetSelection(0, 2);
    fixture.TakeChanges();
    // The clipboard has to be read before the selection is removed; in the other order a failed
    // paste would lose "ab".
    fixture.Key('V', MSystemEventFlags::Command);
    EXPECT_EQ(fixture.Calls("ShowError"), std::vector<std::string>{"ShowError e \"Error accessing system clipboard.\""});
    EXPECT_EQ(fixture.Text(), "abc");
    EXPECT_EQ(fixture.Edit.SelectionEnd, 2) << "the selection stays too";
    EXPECT_EQ(fixture.TakeChanges(), 0);
}

TEST(MEditInputTest, WritableMenuItemsFollowTheState)
{
    InputFixture fixture("abc");
    fixture.Mouse(MSystemEventType::RightButtonDown, 20, 15, MSystemEventFlags::RightButton);
    fixture.Mouse(MSystemEventType::RightButtonUp, 20, 15);
    // Copied, so the list checked here stays as it was when the menu opened. Copy and Cut are
    // disabled because nothing is selected, while Paste is enabled without asking whether there is
    // a clipboard.
    std::vector<MPopupMenuItem> items = fixture.Fixture.Gui.Services.MenuItems;
    ASSERT_EQ(items.size(), 5u);
    const char* texts[] = {"Copy", "Paste", "Cut", "Clear", "Select all"};
    const bool enabled[] = {false, true, false, true, true};
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ(items[i].Text.GetSTDString(), texts[i]);
        // The IDs equal the positions in the menu, and ChooseMenuItem is given one of them: 3 is
        // Clear.
        EXPECT_EQ(items[i].ID, i);
        EXPECT_EQ(items[i].Enabled, enabled[i]) << texts[i];
    }
    fixture.TakeChanges();
    fixture.Fixture.Gui.Services.ChooseMenuItem(3);
    MControlFixture::RunQueued();
    EXPECT_EQ(fixture.Text(), "");
    EXPECT_EQ(fixture.TakeChanges(), 1) << "Clear queues a change";
}

TEST(MEditInputTest, CaretBlinksEvery200Milliseconds)
{
    // Declared before the fixture, so the virtual clock is in place before the edit starts a timer
    // and is removed only after the edit's window has gone.
    VirtualTimerClock clock;
    InputFixture fixture("abc");
    fixture.Edit.SetFocus();
    // The click puts the caret in phase 1, from which the steps below are counted.
    fixture.Mouse(MSystemEventType::LeftButtonDown, 20, 15, MSystemEventFlags::LeftButton);
    fixture.Mouse(MSystemEventType::LeftButtonUp, 20, 15);
    EXPECT_EQ(fixture.Edit.CaretPhase, 1);
    std::vector<int> phases;
    // The steps add up to 199, 200, 399, 400 and 600 milliseconds. The phase changes exactly at
    // 200, 400 and 600, and not one millisecond sooner.
    for (int step : {199, 1, 199, 1, 200})
    {
        clock.Advance(step);
        phases.push_back(fixture.Edit.CaretPhase);
    }
    EXPECT_EQ(phases, (std::vector<int>{1, 0, 0, 1, 0}));
    fixture.Edit.Stop();
}

TEST(MEditInputTest, HintShowsInItalicsUntilFocused)
{
    InputFixture fixture("");
    fixture.Edit.HintText = MStringT<60>("Search");
    auto& font = static_cast<FixedAdvanceFont&>(*fixture.Fixture.Style.Font);
    // The fixture has already focused the edit, so the focus is taken away directly on the window.
    fixture.Fixture.Window.FocusedControl = nullptr;
    const std::vector<std::string> unfocused = PaintCalls(fixture.Edit, font);
    EXPECT_TRUE(Contains(unfocused, "GetFont 2"));
    EXPECT_TRUE(Contains(unfocused, "\"Search\""));
    fixture.Edit.SetFocus();
    // The text is still empty here, so the focus alone is what hides the hint.
    EXPECT_FALSE(Contains(PaintCalls(fixture.Edit, font), "\"Search\""));
}

//==============================================================================
// Help, state, definition

TEST(MEditInputTest, HelpDescribesTheEdit)
{
    InputFixture fixture;
    MXmlItem help(MStringT<60>("help"));
    fixture.Edit.GetHelpInfo(help);
    EXPECT_EQ(help.GetAttribute("controlname", MStringT<60>()).GetSTDString(), "Edit");
    int items = 0;
    // Only direct children with this name are counted; elements of other kinds may stand beside
    // them.
    for (MXmlItem* child = help.GetFirstChild(); child != nullptr; child = child->GetNext())
        items += child->GetName() == MStringT<60>("controlitem") ? 1 : 0;
    EXPECT_EQ(items, 5);
}

TEST(MEditInputTest, SavedTextLoadsBackAndRunsTheStateLoadedEvent)
{
    InputFixture fixture("first");
    MXmlItem state(MStringT<60>("e"));
    fixture.Edit.SaveState(state);
    EXPECT_EQ(state.GetAttribute("text", MStringT<60>()).GetSTDString(), "first");
    fixture.Edit.SetText(MStringT<60>("second"));
    MChangeCounter loaded(fixture.Edit);
    // The counter's handler is attached to a second event. The queue is not run before the check,
    // so changes queued by SetText or LoadState do not add to the count.
    fixture.Edit.OnStateLoaded.Add(&loaded, &MChangeCounter::OnChange);
    fixture.Edit.LoadState(state);
    EXPECT_EQ(fixture.Text(), "first");
    EXPECT_EQ(loaded.Count, 1) << "at once";
}

TEST(MEditInputTest, DefinitionSetsTheSwitchesAndTheFilter)
{
    InputFixture fixture;
    // Several values go past what the edit keeps: the text is longer than maxlength, selectionend
    // lies beyond the text, and showchar has two characters, of which the first is used.
    auto element = ParseElement(R"(<edit readonly="1" multiline="1" maxlength="5" text="abcdefgh" cursorpos="3"
                                       showchar="*x" selectionstart="1" selectionend="99" filter="INT"/>)");
    fixture.Edit.LoadDefinition(*element);
    EXPECT_NE(fixture.Edit.Switches & MEdit::ReadOnly, 0);
    EXPECT_NE(fixture.Edit.Switches & MEdit::MultiLine, 0);
    EXPECT_EQ(fixture.Edit.MaxLength, 5);
    // The limit of 5 holds for typing, as the first test shows, but not for a text that comes from
    // the definition.
    EXPECT_EQ(fixture.Text(), "abcdefgh") << "a defined text is not cut";
    EXPECT_EQ(fixture.Edit.Caret, 3);
    EXPECT_EQ(fixture.Edit.PasswordCharacter, MChar('*'));
    EXPECT_EQ(fixture.Edit.SelectionAnchor, 1);
    EXPECT_EQ(fixture.Edit.SelectionEnd, 8) << "held to the text";
    // Compared by address: the name in the definition selects the shared filter object, not a copy
    // of it.
    EXPECT_EQ(fixture.Edit.CharFilter, &MCharFilter::Integer);
}
