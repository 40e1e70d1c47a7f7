/*
 * Puts the special edits into a shown, headless window and sends them keys, characters and mouse
 * events through EventDispatcher, as the window system would. The combo tests define the control
 * from XML and choose from its drop-down; the choice reaches the text through the queue, so
 * RunQueued has to come before the text is read. The password tests look at what leaves the
 * control: the drawn string, the saved state, the clipboard and the popup menu. The multi-line
 * test checks what its XML element sets up.
 */
#include "mwindows/controls/MEditVariants.h"

#include "kernel/MException.h"
#include "kernel/MXmlItem.h"
#include "mwindows/controls/MButton.h"

#include "../../common/MRecordingDrawer.h"
#include "../../graphics/FixedAdvanceFont.h"
#include "../core/MInteractionTestSupport.h"
#include "../values/ValueTestSupport.h"
#include "MControlFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

//==============================================================================
// The combo edit's menu of predefined texts, the password edit's mask and its protection from
// the clipboard and the state file, and the multi-line edit of definitions.
//==============================================================================

namespace
{
using ValueTestSupport::ParseElement;

/** The edit made from the first child of a window definition. */
template <class T>
T& Define(MControl& window, const std::string& definition)
{
    // The definition is wrapped in a window element so that the control is created as a child of
    // the given window.
    window.LoadDefinition(*ParseElement("<window>" + definition + "</window>"));
    // A newly loaded control is the last sub-control, so this finds it even if the window already
    // has others.
    auto* edit = dynamic_cast<T*>(window.SubControls[window.SubControls.Count - 1]);
    // Throws because the function returns a reference and has none to give; gtest's ASSERT macros
    // work only in functions that return void.
    if (edit == nullptr)
        throw std::runtime_error("not the expected kind of edit");
    return *edit;
}

// Returns the dispatcher's result; the tests expect 1 for a key that was handled.
int Key(MControl& window, int type, int code)
{
    return window.EventDispatcher(MakeKey(type, code));
}

// A typed character is an event of its own, apart from the key going down, so a test of a real key
// press sends both.
int Type(MControl& window, char16_t character)
{
    MSystemEventParams event = MakeSystemEvent(MSystemEventType::Character);
    event.Character = character;
    return window.EventDispatcher(event);
}

/** The values of every "text" attribute in the tree. */
void CollectTexts(MXmlItem& item, std::vector<std::string>& texts)
{
    // Stands for an absent attribute, which keeps an empty text, a real value, in the list.
    const MStringT<60> none("(none)");
    const MStringT<60> text = item.GetAttribute("text", none);
    if (!(text == none))
        texts.push_back(text.GetSTDString());
    // Visits the children after the item itself, so the texts come out in document order.
    for (MXmlItem* child = item.GetFirstChild(); child != nullptr; child = child->GetNext())
        CollectTexts(*child, texts);
}
} // namespace

//==============================================================================
// Combo edit

TEST(MComboEditTest, DefinedItemsFillTheMenuInOrderAndAChoiceReplacesTheTextQuietly)
{
    MControlFixture fixture;
    auto& combo = Define<MComboEdit>(
        fixture.Window, R"(<comboedit id="c" text="typed"><items><item text="First"/><item text="Second"/></items></comboedit>)");
    // Attached after the definition is loaded, so the initial text is not counted.
    MChangeCounter changes(combo);
    fixture.Show();
    combo.SetFocus();
    ASSERT_NE(combo.DropDown, nullptr);
    auto& items = combo.DropDown->GetItems();
    ASSERT_EQ(items.Count, 2);
    EXPECT_EQ(items[0]->Text.GetSTDString(), "First");
    EXPECT_EQ(items[1]->Text.GetSTDString(), "Second");

    combo.SetTextCursorPos(2);
    EXPECT_EQ(Key(fixture.Window, MSystemEventType::KeyDown, MKeyCode::Down), 1);
    EXPECT_TRUE(combo.DropDown->Flags.Visible) << "Down opens the menu";
    EXPECT_EQ(combo.Caret, 2) << "and does not move the caret";
    // Items count from 0, so 1 is "Second".
    combo.DropDown->SetSelected(MTypeStorage<int, int>(1), 0);
    combo.DropDown->ExecuteSelected();
    // The choice is applied from the queue; before this call the old text could still be there.
    MControlFixture::RunQueued();
    EXPECT_EQ(combo.GetText().GetSTDString(), "Second");
    EXPECT_EQ(changes.Count, 0) << "no change event";
}

TEST(MComboEditTest, TheMenuTakesTheKeysAsSoonAsItOpens)
{
    MControlFixture fixture;
    auto& combo = Define<MComboEdit>(
        fixture.Window,
        R"(<comboedit id="c" text="typed"><items><item text="First"/><item text="Second"/><item text="Third"/></items></comboedit>)");
    fixture.Show();
    combo.SetFocus();
    Key(fixture.Window, MSystemEventType::KeyDown, MKeyCode::Down);
    ASSERT_TRUE(combo.DropDown->Flags.Visible);
    // The window system hands the keys to the menu's window, which has the activation.
    MControl& menu = *combo.DropDown;
    // Home goes to the first item whatever was selected on opening, Down moves to the second and
    // Return chooses it.
    for (int key : {MKeyCode::Home, MKeyCode::Down, MKeyCode::Return})
    {
        Key(menu, MSystemEventType::KeyDown, key);
        Key(menu, MSystemEventType::KeyUp, key);
    }
    MControlFixture::RunQueued();
    EXPECT_EQ(combo.GetText().GetSTDString(), "Second");
    EXPECT_FALSE(menu.IsWindowVisible());
}

TEST(MComboEditTest, UpAndDownOpenTheMenuEvenMultiLineAndSpaceTypesABlank)
{
    MControlFixture fixture;
    // The reference &#10; is a line break, so the text has three units and caret 3 is the end of
    // the second line.
    auto& combo = Define<MComboEdit>(fixture.Window, R"(<comboedit id="c" multiline="1" text="a&#10;b"><items/></comboedit>)");
    fixture.Show();
    combo.SetFocus();
    combo.SetTextCursorPos(3);
    for (int key : {MKeyCode::Up, MKeyCode::Down})
    {
        EXPECT_EQ(Key(fixture.Window, MSystemEventType::KeyDown, key), 1);
        EXPECT_EQ(Key(fixture.Window, MSystemEventType::KeyUp, key), 1);
        // In a multi-line edit Up would normally go to the first line; here both arrows belong to
        // the menu.
        EXPECT_EQ(combo.Caret, 3) << "the caret stays on the second line";
    }
    // The menu is closed and the focus given back first, so that the blank goes to the edit.
    combo.DropDown->Hide();
    combo.SetFocus();
    Type(fixture.Window, u' ');
    Key(fixture.Window, MSystemEventType::KeyDown, MKeyCode::Space);
    // Three units plus one blank. The key event after the character must not add a second one.
    EXPECT_EQ(combo.GetText().GetLength(), 4) << "a blank typed";
    EXPECT_FALSE(combo.DropDown->Flags.Visible && combo.DropDown->IsWindowVisible()) << "Space opens nothing";
}

TEST(MComboEditTest, AnItemWithoutTextFailsTheDefinition)
{
    MControlFixture fixture;
    try
    {
        Define<MComboEdit>(fixture.Window, R"(<comboedit id="c"><items><item/></items></comboedit>)");
        // Reached only when the definition loads without an exception, which is the failure here.
        ADD_FAILURE() << "no exception";
    }
    catch (MException& error)
    {
        EXPECT_EQ(error.GetMessage().GetSTDString(), "Could not find required attribute (text).");
    }
}

//==============================================================================
// Password edit

TEST(MEditPasswordTest, MasksHitTestsTheMasksAndShowsOnRequest)
{
    MControlFixture fixture;
    auto& font = static_cast<FixedAdvanceFont&>(*fixture.Style.Font);
    // The mask is twice as wide as the letters, so measuring the wrong characters gives another
    // answer: x 45 is in the third mask, index 2, but beyond all four letters, which end at 40.
    font.SetAdvance('#', 20);
    auto& edit = PlaceControl<MEditPassword>(fixture.Window, {10, 10, 209, 29}, "p", MStringT<60>("abcd"), 0);
    fixture.Show();

    MRecordingDrawer drawer;
    drawer.Font = &font;
    edit.Paint(drawer);
    // An ASSERT, because the next line reads the first call and needs it to exist.
    ASSERT_EQ(drawer.CallsOf("AlignedTextOutCore").size(), 1u);
    EXPECT_NE(drawer.CallsOf("AlignedTextOutCore")[0].find("\"####\""), std::string::npos);

    // The edit starts at x 10, so the click is 45 pixels into it.
    fixture.Window.EventDispatcher(MakeSystemEvent(MSystemEventType::LeftButtonDown, MVector2DT<int>(10 + 45, 15),
                                                   MSystemEventFlags::LeftButton));
    EXPECT_EQ(edit.Caret, 2) << "the caret lands between the masks";

    MOnClickParams click;
    // The field is set and the handler called directly, in place of a click on the switch.
    edit.ShowSwitch = 1;
    edit.OnChangeShowPassword(click);
    // Forgets the masked drawing, so that entry 0 below comes from the new one.
    drawer.Reset();
    edit.Paint(drawer);
    EXPECT_NE(drawer.CallsOf("AlignedTextOutCore")[0].find("\"abcd\""), std::string::npos);
}

TEST(MEditPasswordTest, NeitherTheStateFileNorTheClipboardGetsThePassword)
{
    MControlFixture fixture;
    fixture.Window.WindowFlags.AutoSaveState = true;
    auto& password = PlaceControl<MEditPassword>(fixture.Window, {10, 10, 209, 29}, "p", MStringT<60>("s3cret"), 0);
    PlaceControl<MEdit>(fixture.Window, {10, 40, 209, 59}, "plain", MStringT<60>("visible"), 0);
    fixture.Show();
    // SaveState returns false when the file was written.
    ASSERT_FALSE(fixture.Window.SaveState()) << "written";
    MXmlItem saved;
    saved.Load(fixture.Window.GetStateFileName());
    std::vector<std::string> texts;
    CollectTexts(saved, texts);
    // The plain edit is the counter-check: its text shows that texts are saved at all, so the
    // password's absence is not just an empty file.
    EXPECT_EQ(texts, std::vector<std::string>{"visible"}) << "Window_Main.winstate holds the plain edit's text only";

    MXmlItem state(MStringT<60>("p"));
    // The state is made by hand, as the edit's own saved state holds no text to load back.
    state.SetAttribute("text", MVariant(MStringT<60>("planted")));
    password.LoadState(state);
    EXPECT_EQ(password.GetText().GetSTDString(), "s3cret") << "a text in the state file is ignored";

    password.SetFocus();
    // All six characters are selected, so that Copy and Cut would have something to take.
    password.SetSelection(0, 6);
    EXPECT_EQ(fixture.Window.EventDispatcher([] {
        MSystemEventParams event = MakeKey(MSystemEventType::KeyDown, 'C');
        event.Flags = MSystemEventFlags::Command;
        return event;
    }()),
              1);
    // The check takes the absence of a reported error as the sign that the clipboard was not
    // tried.
    EXPECT_TRUE(fixture.Gui.Services.CallsOf("ShowError").empty()) << "Command+C does not reach the clipboard";
    fixture.Window.EventDispatcher(MakeSystemEvent(MSystemEventType::RightButtonDown, MVector2DT<int>(20, 15),
                                                   MSystemEventFlags::RightButton));
    fixture.Window.EventDispatcher(MakeSystemEvent(MSystemEventType::RightButtonUp, MVector2DT<int>(20, 15)));
    const std::vector<MPopupMenuItem>& items = fixture.Gui.Services.MenuItems;
    ASSERT_EQ(items.size(), 5u);
    EXPECT_FALSE(items[0].Enabled) << "no Copy";
    EXPECT_FALSE(items[2].Enabled) << "no Cut";
    // Picks Cut although it is disabled, so the edit itself has to refuse the command, not just
    // grey out the item.
    fixture.Gui.Services.ChooseMenuItem(2);
    MControlFixture::RunQueued();
    EXPECT_EQ(password.GetText().GetSTDString(), "s3cret") << "a Cut chosen anyway does nothing";
}

//==============================================================================
// Multi-line edit

TEST(MEditMultiLineTest, TheElementMakesAnEditAtLeastFiveLinesHigh)
{
    MControlFixture fixture;
    // The element carries no multiline attribute, so the switch checked below comes from the
    // control itself.
    auto& edit = Define<MEditMultiLine>(fixture.Window, R"(<multilineedit id="m" text="one"/>)");
    fixture.Show();
    EXPECT_NE(edit.Switches & MEdit::MultiLine, 0);
    EXPECT_EQ(edit.LayoutRatio.Y, 100);
    // At least 50 pixels; borders or other additions may make it more.
    EXPECT_GE(edit.MinimalSize.Y, 5 * 10) << "five lines of the 10-pixel test font";
    EXPECT_NE(edit.KeyboardButton, nullptr);
}
