/*
 * Finds keys in the control tree by ID or by the text they show, clicks them and compares the text
 * of the edit with what should have been typed. KeyboardFixture puts an edit and its keyboard into
 * one window; filter and multi-line switch have to be set before the keyboard is created, because
 * they decide which panels and keys it gets. Typing goes through the queue, so text is read after
 * a queue run. The last two tests open the separate keyboard window instead and count the events
 * that reach the original edit when it closes.
 */
#include "mwindows/controls/MKeyboardControl.h"

#include "mwindows/controls/MButton.h"
#include "mwindows/controls/MCollapsableContainer.h"
#include "mwindows/controls/MEdit.h"

#include "../core/MInteractionTestSupport.h"
#include "MControlFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

//==============================================================================
// The on-screen keyboard: the panels a filter asks for, the capitals it types, its special
// keys, and the window an edit opens it in, which hands back only what was typed there.
//==============================================================================

namespace
{
// Searches depth first, starting with the root itself, and returns the first match. Visibility
// plays no part, so controls in a collapsed panel are found too.
MControl* Find(MControl& root, const std::string& id)
{
    if (root.ID.GetSTDString() == id)
        return &root;
    for (MControl* child : root.SubControls)
        if (MControl* found = Find(*child, id))
            return found;
    return nullptr;
}

/** The key (a button) showing the text. */
MButton* FindKey(MControl& root, const std::string& text)
{
    if (auto* button = dynamic_cast<MButton*>(&root); button != nullptr && button->Content.GetText().GetSTDString() == text)
        return button;
    for (MControl* child : root.SubControls)
        if (MButton* found = FindKey(*child, text))
            return found;
    return nullptr;
}

/** Clicks a key as the mouse does and runs the queued click. */
void Press(MControl& root, const std::string& text)
{
    MButton* key = FindKey(root, text);
    // A fatal assertion leaves just this function, so after a missing key the calling test goes on
    // and its text comparison fails as well.
    ASSERT_NE(key, nullptr) << text;
    key->Click(MVector2DT<int>(0, 0));
    MControlFixture::RunQueued();
}

class EnterCounter : public MEventTarget
{
public:
    void OnEnter(MOnNotifyParams&) { ++Count; }
    int Count = 0;
};

/** A window with an edit and a keyboard typing into it. */
struct KeyboardFixture
{
    explicit KeyboardFixture(const MCharFilter::Interface& filter = MCharFilter::All, bool multiLine = false)
        : Edit(PlaceControl<MEdit>(Fixture.Window, {0, 0, 200, 19}, "e", MStringT<60>(), 1))
    {
        if (multiLine)
            Edit.Switches |= MEdit::MultiLine;
        // Switches and filter come before CreateVirtualKeyboard, which builds the keyboard from
        // them; set afterwards they would not change the keys of this one.
        Edit.SetCharFilter(filter);
        Keyboard = Edit.CreateVirtualKeyboard(Fixture.Window);
        // With automatic sizing off, the size below holds. The keyboard starts under the edit and
        // ends at row 190, inside the window's 200.
        Keyboard->Flags.AutoSize = false;
        Keyboard->Position = MVector2DT<int>(0, 30);
        Keyboard->Size = MVector2DT<int>(280, 160);
    }

    std::string Text() const { return Edit.GetText().GetSTDString(); }

    // Declared before Edit, because members are built in this order and Edit is placed into this
    // window.
    MControlFixture Fixture{MVector2DT<int>(300, 200)};
    MEdit& Edit;
    MKeyboardControl* Keyboard = nullptr;
};
} // namespace

//==============================================================================
// Panels

TEST(MKeyboardControlTest, PanelsFollowTheFilter)
{
    {
        KeyboardFixture fixture(MCharFilter::Integer);
        EXPECT_NE(Find(*fixture.Keyboard, "Numbers"), nullptr);
        EXPECT_EQ(Find(*fixture.Keyboard, "Letters"), nullptr);
        EXPECT_EQ(Find(*fixture.Keyboard, "RightPanel"), nullptr) << "no symbols";
        EXPECT_NE(Find(*fixture.Keyboard, "SpecKeys2"), nullptr);
        // For integers the point key is there but disabled, while the minus stays usable. The
        // float keyboard below has both enabled.
        EXPECT_FALSE(FindKey(*fixture.Keyboard, ".")->Flags.Enabled);
        EXPECT_TRUE(FindKey(*fixture.Keyboard, "-")->Flags.Enabled);
        EXPECT_EQ(fixture.Keyboard->SubControls.Count > 0 ? Find(*fixture.Keyboard, "Numbers")->MinimalClientSize.X : 0, 150);
    }
    {
        KeyboardFixture fixture(MCharFilter::Float);
        EXPECT_TRUE(FindKey(*fixture.Keyboard, ".")->Flags.Enabled);
        EXPECT_TRUE(FindKey(*fixture.Keyboard, "-")->Flags.Enabled);
        EXPECT_EQ(Find(*fixture.Keyboard, "RightPanel"), nullptr);
    }
    KeyboardFixture fixture;
    EXPECT_NE(Find(*fixture.Keyboard, "Letters"), nullptr);
    EXPECT_NE(Find(*fixture.Keyboard, "Numbers"), nullptr);
    auto* symbols = dynamic_cast<MCollapsableContainer*>(Find(*fixture.Keyboard, "RightPanel"));
    ASSERT_NE(symbols, nullptr);
    EXPECT_TRUE(symbols->IsCollapsedNow()) << "collapsed from the start";
    EXPECT_EQ(symbols->ExpandButton->Content.GetText().GetSTDString(), "") << "sideways: the icon, the caption vertical";
    fixture.Fixture.Show();
    // The control exists while its container is collapsed, so a null check would say nothing about
    // what the user sees.
    EXPECT_FALSE(Find(*fixture.Keyboard, "SpecChar")->IsVisibleButMayBeEmpty(false));
    MOnClickParams click;
    // Expands the container by calling its handler directly; the result can be read without a
    // queue run.
    symbols->OnButtonClick(click);
    EXPECT_TRUE(Find(*fixture.Keyboard, "SpecChar")->IsVisibleButMayBeEmpty(false));
    EXPECT_TRUE(Find(*fixture.Keyboard, "AutoCapsLock")->IsVisibleButMayBeEmpty(false));
    for (const char* key : {"+", ";", "~", "]", "`", "\""})
        EXPECT_NE(FindKey(*fixture.Keyboard, key), nullptr) << key;
}

TEST(MKeyboardControlTest, TabAndEnterOnlyOnAMultiLineKeyboard)
{
    {
        KeyboardFixture fixture;
        EXPECT_EQ(Find(*fixture.Keyboard, "Tab"), nullptr);
        EXPECT_EQ(Find(*fixture.Keyboard, "Enter"), nullptr);
    }
    KeyboardFixture fixture(MCharFilter::All, true);
    fixture.Fixture.Show();
    ASSERT_NE(Find(*fixture.Keyboard, "Tab"), nullptr);
    ASSERT_NE(Find(*fixture.Keyboard, "Enter"), nullptr);
    Press(*fixture.Keyboard, "Q");
    // These keys are looked up by ID. The casts rely on the two asserts above, and one queue run
    // then delivers both clicks in the order in which they were made.
    static_cast<MButton*>(Find(*fixture.Keyboard, "Tab"))->Click(MVector2DT<int>(0, 0));
    static_cast<MButton*>(Find(*fixture.Keyboard, "Enter"))->Click(MVector2DT<int>(0, 0));
    MControlFixture::RunQueued();
    EXPECT_EQ(fixture.Text(), "Q\t\n");
    // One press removes one character, the line break, and leaves the tab.
    static_cast<MButton*>(Find(*fixture.Keyboard, "BackSpace"))->Click(MVector2DT<int>(0, 0));
    MControlFixture::RunQueued();
    EXPECT_EQ(fixture.Text(), "Q\t");
}

//==============================================================================
// Capitals

TEST(MKeyboardControlTest, AutoCapitalsStartEverySentence)
{
    KeyboardFixture fixture;
    fixture.Fixture.Show();
    // H is a capital as the first letter and W as the first after the full stop and the space. The
    // digit does not start a sentence, so x stays small, and the exclamation mark does, even with
    // Y following directly.
    for (const char* key : {"H", "I", ".", "", "W", "E", "3", "X", "!", "Y"})
        Press(*fixture.Keyboard, key);
    EXPECT_EQ(fixture.Text(), "Hi. We3x!Y");
}

TEST(MKeyboardControlTest, CapsLockAndDisabled)
{
    KeyboardFixture fixture;
    fixture.Fixture.Show();
    // Automatic capitals are switched off first, so that B can only be a capital through caps
    // lock; automatic capitals alone would give "Ab".
    fixture.Keyboard->AutoCapitals = 0;
    fixture.Keyboard->CapsLock = 1;
    Press(*fixture.Keyboard, "A");
    Press(*fixture.Keyboard, "B");
    auto* disabled = dynamic_cast<MCheckBox*>(Find(*fixture.Keyboard, "NoCapsLock"));
    ASSERT_NE(disabled, nullptr);
    EXPECT_EQ(disabled->Content.GetText().GetSTDString(), " Disabled ");
    // The click on the check box clears both modes at once, before any queue run.
    disabled->Click(MVector2DT<int>(0, 0));
    EXPECT_EQ(fixture.Keyboard->AutoCapitals, 0);
    EXPECT_EQ(fixture.Keyboard->CapsLock, 0);
    // The full stop would start a new sentence with automatic capitals, so the small c proves that
    // they are really off.
    Press(*fixture.Keyboard, ".");
    Press(*fixture.Keyboard, "C");
    EXPECT_EQ(fixture.Text(), "AB.c");
}

//==============================================================================
// The keyboard window

TEST(MKeyboardControlTest, DeactivationWithNothingTypedReportsNothing)
{
    KeyboardFixture fixture;
    fixture.Fixture.Show();
    fixture.Edit.SetText(MStringT<60>("start"));
    // Created after the first SetText, so that the count covers only what happens from here on.
    MChangeCounter changes(fixture.Edit);
    EnterCounter enter;
    fixture.Edit.OnEnter.Add(&enter, &EnterCounter::OnEnter);
    MOnClickParams click;
    fixture.Edit.OnShowKeyboard(click);
    MKeyboardControl* window = fixture.Edit.KeyboardWindow;
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->IsWindowVisible());
    EXPECT_EQ(fixture.Edit.KeyboardEdit->GetText().GetSTDString(), "start");
    EXPECT_EQ(window->WindowFlags.AutoSaveState, false);

    // The original edit now differs from the copy in the keyboard window. If closing copied the
    // text back regardless, "start" would return here.
    fixture.Edit.SetText(MStringT<60>("changed meanwhile"));
    // A window just shown keeps its activation for a moment.
    fixture.Fixture.Clock.Advance(200);
    fixture.Fixture.Gui.System->PostScript(*window, "activate 0");
    fixture.Fixture.Gui.System->RunQueue();
    // The second run delivers what the first one queued; without it the zero counts below could
    // simply be too early.
    MControlFixture::RunQueued();
    MControlFixture::RunQueued();
    EXPECT_FALSE(window->IsWindowVisible()) << "losing the activation closes the window";
    EXPECT_EQ(changes.Count, 0);
    EXPECT_EQ(enter.Count, 0);
    EXPECT_EQ(fixture.Text(), "changed meanwhile");
}

TEST(MKeyboardControlTest, CloseAfterTypingCopiesBackOnce)
{
    KeyboardFixture fixture;
    fixture.Fixture.Show();
    MChangeCounter changes(fixture.Edit);
    EnterCounter enter;
    fixture.Edit.OnEnter.Add(&enter, &EnterCounter::OnEnter);
    MOnClickParams click;
    fixture.Edit.OnShowKeyboard(click);
    MKeyboardControl& window = *fixture.Edit.KeyboardWindow;
    Press(window, "O");
    Press(window, "K");
    EXPECT_EQ(fixture.Text(), "") << "typed into the window's own edit";
    auto* close = dynamic_cast<MButton*>(Find(window, "Close"));
    ASSERT_NE(close, nullptr);
    close->Click(MVector2DT<int>(0, 0));
    MControlFixture::RunQueued(); // the close event
    MControlFixture::RunQueued(); // the events it queued
    EXPECT_FALSE(window.IsWindowVisible());
    EXPECT_EQ(fixture.Text(), "Ok");
    // Two keys were typed, but the original edit sees one change and one enter, both at closing
    // and not per key.
    EXPECT_EQ(changes.Count, 1);
    EXPECT_EQ(enter.Count, 1);
}
