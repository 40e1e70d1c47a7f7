/*
 * Drives a colour editor and the colour buttons through scripted input and direct calls, then
 * reads the results back from trackers, hex field, boxes and bound colours. MakeEditor has to run
 * before the helpers that post scripts, because it sets the window they post to. Run delivers the
 * input, drains the window system's queue and then executes the queued events, so a test sees the
 * finished state. Dialog tests queue their steps first, and the click that opens the dialog works
 * through them before it returns. Random draws are checked against a second generator started from
 * the same state.
 */
#include "mwindows/controls/MColorEditor.h"

#include "kernel/MRand.h"
#include "kernel/MXmlItem.h"
#include "mwindows/controls/MEdit.h"
#include "mwindows/controls/MStatic.h"
#include "mwindows/controls/MTracker.h"
#include "mwindows/core/MCaptionButton.h"
#include "mwindows/core/MControlXmlLoader.h"
#include "mwindows/core/MStyleDrawer.h"

#include "../../common/MRecordingDrawer.h"
#include "../values/ValueTestSupport.h"
#include "ControlsTestSupport.h"
#include "DialogTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

//==============================================================================
// The colour editor in the built-in style: its colour arithmetic through the hex field, the
// field and the trackers, the random buttons on a seeded generator, presets, definition and the
// saved state, and which edits set the previous colour. The colour buttons: size, painting,
// definition and state, and the select button's dialog run by a script.
//==============================================================================

namespace
{
using ValueTestSupport::ParseElement;
using Storage = MColorEditor::ColorStorage;

// Adds editor helpers to the dialog fixture, whose window system, style and dialog script they
// share. Tests of a single button use the inherited Window and leave Host null.
class MColorEditorTest : public MDialogTest
{
protected:
    /** A shown 800 × 600 window filled by an editor bound to storage. */
    MColorEditor& MakeEditor(const Storage& storage = Storage())
    {
        MControl& host = Gui.MakeWindow("host", MVector2DT<int>(800, 600));
        host.Style = &Style;
        auto* editor = new MColorEditor(host, "editor", storage);
        // Makes the editor fill the window, which gives the field and the trackers their real
        // sizes before scripted coordinates are used.
        host.SetClientLayout(editor);
        Gui.Show(host);
        // Remembered for Run, and as a parent for further controls in the same window.
        Host = &host;
        return *editor;
    }

    /** Delivers the script to the editor's window and runs the queued events. */
    void Run(const std::string& script)
    {
        // Three stages in a fixed order: the script is posted, the queue turns it into input for
        // the controls, and the events those controls queued are executed last. Reading a result
        // before the last stage would miss the change handlers.
        Gui.System->PostScript(*Host, script);
        Gui.System->RunQueue();
        MEventProcessor::Global.ExecuteEvents();
    }

    /** Types text into the hex field and presses Return. */
    void EnterHex(MColorEditor& editor, const std::string& text)
    {
        // Focus comes first, because the script's characters go to the focused control. Emptying
        // the field makes the typed text replace the old colour instead of extending it.
        editor.Hex->SetFocus();
        editor.Hex->SetText(MStringT<60>());
        std::string script;
        // Each character becomes its own script line: "ff" gives "char f", "char f", then the key
        // press and release for Return.
        for (char c : text)
            script += std::string("char ") + c + "\n";
        Run(script + "key 13\nkeyup 13");
    }

    /** A press at (dx, dy) of the field, then a move to (mx, my) with the button held, and the release. */
    void DragField(MColorEditor& editor, int dx, int dy, int mx, int my)
    {
        // The field's client area in window coordinates. Adding the client offset makes (0, 0) the
        // first pixel of the colour area rather than of its border.
        const MVector2DT<int> origin(editor.Field->WindowPosition.X + editor.Field->ClientRect.Left,
                                     editor.Field->WindowPosition.Y + editor.Field->ClientRect.Top);
        const auto at = [&](int x, int y) {
            return std::to_string(origin.X + x) + " " + std::to_string(origin.Y + y);
        };
        // The flags line marks the button as held, so the move counts as a drag; it is cleared
        // again before the release. Coordinates may lie outside the field, which is how the tests
        // reach the clamping.
        Run("move " + at(dx, dy) + "\npress " + at(dx, dy) + "\nflags 1\nmove " + at(mx, my) + "\nflags 0\nrelease " +
            at(mx, my));
    }

    // Tests index this list: 0 to 3 are red, green, blue and alpha, 4 is hue, 5 saturation and 6
    // value.
    static std::vector<int> Trackers(MColorEditor& editor)
    {
        return {editor.Red.GetValue(), editor.Green.GetValue(),      editor.Blue.GetValue(), editor.Alpha.GetValue(),
                editor.Hue.GetValue(), editor.Saturation.GetValue(), editor.Value.GetValue()};
    }

    // Returns the first button with the ID, or null. The order matters for "Random", an ID that
    // two buttons of the editor carry: the one found is the editor's own, not the preset button.
    static MCaptionButton* CaptionButton(MControl& control, const char* id)
    {
        for (MCaptionButton* button : control.UserCaptionButtons)
            if (button->ID == id)
                return button;
        return nullptr;
    }

    // Fires the click handler directly, then runs the events it queued. If the ID is missing, the
    // assertion leaves only this helper, and the calling test goes on with a failure recorded.
    static void ClickCaption(MControl& control, const char* id)
    {
        MCaptionButton* button = CaptionButton(control, id);
        ASSERT_NE(button, nullptr) << id;
        MOnItemParams<MCaptionButton*> params;
        params.Sender = button;
        params.Item = button;
        button->OnClick.ExecuteImmediately(params);
        MEventProcessor::Global.ExecuteEvents();
    }

    /** Queues a click on the dialog's button that ends it with the value. */
    void ThenClickModal(MModalValue::Enum value)
    {
        // The value is captured by copy because the step runs later, when the dialog is open and
        // this function has already returned.
        Then([this, value](MControl& dialog) {
            MButton* button = FindModal(dialog, value);
            ASSERT_NE(button, nullptr);
            Click(*button);
        });
    }

    // Searches depth first, starting with the root itself, and returns null when no button in the
    // tree ends the dialog with the value.
    static MButton* FindModal(MControl& root, MModalValue::Enum value)
    {
        if (auto* button = dynamic_cast<MButton*>(&root); button != nullptr && button->ModalValue == value)
            return button;
        for (MControl* child : root.SubControls)
            if (MButton* found = FindModal(*child, value))
                return found;
        return nullptr;
    }

    // Null until MakeEditor runs; Run dereferences it without a check.
    MControl* Host = nullptr;
};
} // namespace

//==============================================================================
// The colour editor

TEST_F(MColorEditorTest, UntilTheFirstEditTheTrackersShowFullValuesAndTheBoxesTheBoundColour)
{
    // The bound colour differs from 255 in each component, so full trackers prove that binding
    // alone does not move them. The two boxes read the bound colour directly.
    MColor outside(10, 20, 30, 40);
    MColorEditor& editor = MakeEditor(Storage::Bind(outside));
    EXPECT_EQ(Trackers(editor), (std::vector<int>{255, 255, 255, 255, 255, 255, 255}));
    EXPECT_TRUE(editor.Hex->GetText().IsEmpty());
    EXPECT_EQ(editor.Field->Hue, 0);
    EXPECT_EQ(editor.Field->Saturation, 128);
    EXPECT_EQ(editor.ColorBox->Color, outside);
    EXPECT_EQ(editor.ColorBoxPrevious->Color, outside);
    EXPECT_EQ(editor.Red.GetDefaultValue(), 128);
    EXPECT_EQ(editor.Red.GetLargeStep(), 10);
    EXPECT_NE(CaptionButton(editor, "Random"), nullptr);
    EXPECT_NE(CaptionButton(editor, "RandomizeWithAlpha"), nullptr);

    // A second editor in the same window, with storage that is neither bound nor set, shows the
    // colour used when nothing is supplied.
    MColorEditor& own = *new MColorEditor(*Host, "own", Storage());
    EXPECT_EQ(own.GetColor(), MColor(255, 255, 255, 255)) << "an unset storage edits opaque white";
}

// Each row types a text, then checks the colour in the bound variable, in the trackers and in the
// rewritten field. The field shows eight digits in the order red, green, blue, alpha, whatever
// length was typed.
TEST_F(MColorEditorTest, TheHexFieldReadsDigitsAsTheColourAndShowsTheNormalisedForm)
{
    struct Case
    {
        const char* Typed;
        MColor Expected;
        const char* Shown;
    };
    // Fewer than eight characters are read as a number whose low six digits are the colour, with
    // full alpha: "ff" is 0000FF, and "1020304" loses its leading 1. Eight characters include
    // alpha. "abcdefgh" has eight, but its digits end at f, so the number is 00ABCDEF and EF
    // becomes the alpha.
    const Case cases[] = {
        {"ff", MColor(0, 0, 255, 255), "0000FFFF"},
        {"102030", MColor(0x10, 0x20, 0x30, 255), "102030FF"},
        {"10203040", MColor(0x10, 0x20, 0x30, 0x40), "10203040"},
        {"1020304", MColor(0x02, 0x03, 0x04, 255), "020304FF"},
        {"abcdefgh", MColor(0x00, 0xAB, 0xCD, 0xEF), "00ABCDEF"},
    };
    MColor outside;
    MColorEditor& editor = MakeEditor(Storage::Bind(outside));
    for (const Case& c : cases)
    {
        EnterHex(editor, c.Typed);
        EXPECT_EQ(outside, c.Expected) << c.Typed << ": written into the bound colour";
        EXPECT_EQ(editor.GetTrackerColor(), c.Expected) << c.Typed;
        EXPECT_EQ(editor.Hex->GetText().GetSTDString(), c.Shown) << c.Typed;
    }
}

// Black has no defined hue or saturation and a grey has no hue, so computing them from red, green
// and blue would reset the trackers. The editor keeps the old positions for whatever the new
// colour leaves open.
TEST_F(MColorEditorTest, BlackKeepsHueAndSaturationAndAGreyKeepsTheHue)
{
    MColorEditor& editor = MakeEditor();
    // The largest component is 255, hence the value of 255; the other two readings serve as the
    // reference for the next colours.
    editor.SetColorEdited(Storage(MColor(0, 128, 255, 255)), 1, 0);
    const std::vector<int> blue = Trackers(editor);
    EXPECT_EQ(blue[6], 255);
    editor.SetColorEdited(Storage(MColor(0, 0, 0, 255)), 1, 0);
    EXPECT_EQ(Trackers(editor)[4], blue[4]);
    EXPECT_EQ(Trackers(editor)[5], blue[5]);
    EXPECT_EQ(Trackers(editor)[6], 0);
    editor.SetColorEdited(Storage(MColor(100, 100, 100, 255)), 1, 0);
    EXPECT_EQ(Trackers(editor)[4], blue[4]) << "a grey has no hue";
    EXPECT_EQ(Trackers(editor)[5], 0);
}

// The move ends below the field, so the value is clamped to 0 and the colour turns black. Column
// 100 still sets the saturation to 100, which could not be recovered from black afterwards; the
// alpha of 200 comes from its own tracker.
TEST_F(MColorEditorTest, DraggingTheFieldToTheBottomGivesBlackAndKeepsHueAndSaturation)
{
    MColorEditor& editor = MakeEditor();
    editor.SetColorEdited(Storage(MColor(255, 0, 0, 200)), 1, 0);
    DragField(editor, 100, 50, 100, 400);
    EXPECT_EQ(editor.GetTrackerColor(), MColor(0, 0, 0, 200)) << "the alpha tracker is kept";
    EXPECT_EQ(editor.Hue.GetValue(), 0);
    EXPECT_EQ(editor.Saturation.GetValue(), 100);
    EXPECT_EQ(editor.Value.GetValue(), 0);
    EXPECT_EQ(editor.Field->Saturation, 100);
    EXPECT_EQ(editor.Field->Value, 0);
}

// The press decides which part is dragged, and the move then stays with it. In a row, column x
// gives the saturation and row y gives 255 - y as the value, both held within 0 to 255: a press at
// (263, 10) gives 255 and 245. From column 264 on, only the hue changes, again as 255 - y.
TEST_F(MColorEditorTest, DragsClampToTheFieldAndMoveTheBarFromColumn264On)
{
    // The first four numbers are the mouse positions. Horizontal is compared with the saturation,
    // Vertical with the value and Fixed with the hue.
    struct Case
    {
        int PressX, PressY, MoveX, MoveY;
        int Horizontal, Vertical, Fixed;
    };
    // Hue fixed at 10 (saturation 0, value 155): across is saturation, upwards value, the bar the hue.
    const Case cases[] = {
        {100, 100, -20, -20, 0, 255, 10},   {100, 100, 100, 400, 100, 0, 10},
        {256, 100, 256, 100, 255, 155, 10}, {263, 10, 263, 10, 255, 245, 10},
        {264, 100, 264, 100, 0, 155, 155},  {300, 100, 330, 300, 0, 155, 0},
        {300, 100, 500, -5, 0, 155, 255},
    };
    MColorEditor& editor = MakeEditor();
    for (const Case& c : cases)
    {
        // Restored before each drag, since the previous case leaves its own result in the field.
        // An unchanged 10, 0 or 155 then shows which component the drag left alone.
        editor.Field->Hue = 10;
        editor.Field->Saturation = 0;
        editor.Field->Value = 155;
        DragField(editor, c.PressX, c.PressY, c.MoveX, c.MoveY);
        const std::string where = std::to_string(c.MoveX) + "," + std::to_string(c.MoveY);
        EXPECT_EQ(editor.Field->Saturation, c.Horizontal) << where;
        EXPECT_EQ(editor.Field->Value, c.Vertical) << where;
        EXPECT_EQ(editor.Field->Hue, c.Fixed) << where;
    }
}

// Choosing saturation moves it to the bar and leaves hue and value to the field. Three different
// component values are set first, so a mix-up of the axes would give other pixels.
TEST_F(MColorEditorTest, TheRadioBoxesChooseTheComponentOfTheBar)
{
    MColorEditor& editor = MakeEditor();
    MControl* saturation = Find(editor, "Saturationlabel");
    ASSERT_NE(saturation, nullptr);
    editor.Field->Hue = 85;
    editor.Field->Saturation = 40;
    editor.Field->Value = 200;
    Click(*saturation);
    Gui.System->RunQueue();
    EXPECT_EQ(editor.Field->FixedComponent, MColorEditorField::FixedSaturation);
    // The top of the bar stands for the full component, so the expected pixel has saturation 255
    // with the field's hue and value.
    MColor top(0, 0, 0, 255);
    top.SetHSV(85, 255, 200);
    EXPECT_EQ(editor.Field->SelectorBitmap.Pixel(0, 0), top);
    // Value 0 is black for any hue, so this corner confirms that the value falls towards the
    // bottom row.
    MColor corner(0, 0, 0, 255);
    corner.SetHSV(255, 40, 0);
    EXPECT_EQ(editor.Field->FieldBitmap.Pixel(255, 255), corner) << "across hue, upwards value";
}

// Both buttons consume the same number of draws. Random throws its fourth draw away and keeps the
// alpha of 77, while RandomizeWithAlpha uses it.
TEST_F(MColorEditorTest, RandomKeepsAlphaAndBothButtonsDrawFourTimes)
{
    MColorEditor& editor = MakeEditor();
    editor.SetColorEdited(Storage(MColor(1, 2, 3, 77)), 1, 0);
    // The global generator and the local copy start from the same state, so the copy predicts what
    // the editor will draw.
    MRand::Global.SetState(0x1234);
    MRand expected(0x1234);
    ClickCaption(editor, "Random");
    MColor random;
    // The order red, green, blue has to match the editor's. The cast keeps the low eight bits of a
    // draw.
    random.R = static_cast<unsigned char>(expected.Draw());
    random.G = static_cast<unsigned char>(expected.Draw());
    random.B = static_cast<unsigned char>(expected.Draw());
    random.A = 77;
    // The discarded alpha draw; without it the copy would lag one draw behind.
    expected.Draw();
    EXPECT_EQ(editor.GetTrackerColor(), random);
    // Equal next draws prove that the click used four. The comparison advances both generators by
    // one, so they are still in step for the second button.
    EXPECT_EQ(MRand::Global.Draw(), expected.Draw()) << "four draws";

    ClickCaption(editor, "RandomizeWithAlpha");
    MColor withAlpha;
    withAlpha.R = static_cast<unsigned char>(expected.Draw());
    withAlpha.G = static_cast<unsigned char>(expected.Draw());
    withAlpha.B = static_cast<unsigned char>(expected.Draw());
    withAlpha.A = static_cast<unsigned char>(expected.Draw());
    EXPECT_EQ(editor.GetTrackerColor(), withAlpha);
    EXPECT_EQ(MRand::Global.Draw(), expected.Draw());
}

// Goes through five kinds of user edit and checks that the previous colour survives them, then
// loads a definition, which does replace it. The last argument of SetColorEdited decides this:
// with 1 the previous colour is set as well.
TEST_F(MColorEditorTest, OnlyTheDefinitionTheStateAndTheDialogSetThePreviousColour)
{
    MColorEditor& editor = MakeEditor();
    editor.SetColorEdited(Storage(MColor(9, 9, 9, 255)), 1, 1);
    const MColor previous = editor.ColorBoxPrevious->Color;
    // Watching starts after the setup edit, which therefore does not count among the five events.
    MEventLog log;
    log.WatchChange(editor);

    // Takes the first visible colour button among the direct children, so the test relies on the
    // order in which the editor creates its swatches.
    MControl* swatch = nullptr;
    for (MControl* child : editor.SubControls)
        if (dynamic_cast<MColorButton*>(child) != nullptr && child->IsVisible())
        {
            swatch = child;
            break;
        }
    ASSERT_NE(swatch, nullptr);
    Click(*swatch);
    Gui.System->RunQueue();
    EXPECT_EQ(editor.GetTrackerColor(), MColor(0, 0, 0, 255)) << "the first swatch is black";
    // Tracker 0 is red. A ratio of 1 is 255, which turns the black from the swatch into pure red.
    editor.Trackers[0]->SetRatio(1.0, false);
    MEventProcessor::Global.ExecuteEvents();
    EXPECT_EQ(editor.GetTrackerColor(), MColor(255, 0, 0, 255));
    EnterHex(editor, "00FF00");
    ClickCaption(editor, "Random");
    // Clicking the previous colour is itself an edit: it copies 9, 9, 9 back into the trackers and
    // raises the fifth change event.
    Click(*editor.ColorBoxPrevious);
    Gui.System->RunQueue();
    EXPECT_EQ(editor.GetTrackerColor(), previous) << "a click on the previous colour takes it";
    EXPECT_EQ(editor.ColorBoxPrevious->Color, previous);
    EXPECT_EQ(log.Take().size(), 5u) << "one change event per edit";

    auto definition = ParseElement(R"(<coloreditor color="11223344"/>)");
    editor.LoadDefinition(*definition);
    EXPECT_EQ(editor.ColorBoxPrevious->Color, MColor(0x11, 0x22, 0x33, 0x44));
    EXPECT_EQ(editor.Hex->GetText().GetSTDString(), "11223344");
}

// Saving needs no permission, but loading does: savesubcontrolstate has to be 1 in the definition.
// A restored colour also becomes the previous colour.
TEST_F(MColorEditorTest, TheStateIsWrittenAlwaysButReadOnlyWhenTheDefinitionAsks)
{
    MColorEditor& editor = MakeEditor();
    editor.SetColorEdited(Storage(MColor(1, 2, 3, 4)), 1, 1);
    MXmlItem state("state");
    editor.SaveState(state);
    EXPECT_EQ(state.GetAttribute("color", MStringT<60>()).GetSTDString(), "01020304");

    // The same state is loaded twice, before and after the definition switches loading on, so that
    // switch is the only difference.
    auto other = ParseElement(R"(<state color="AABBCCDD"/>)");
    editor.LoadState(*other);
    EXPECT_EQ(editor.GetTrackerColor(), MColor(1, 2, 3, 4)) << "off by default: nothing restored";

    auto definition = ParseElement(R"(<coloreditor savesubcontrolstate="1"/>)");
    editor.LoadDefinition(*definition);
    editor.LoadState(*other);
    EXPECT_EQ(editor.GetTrackerColor(), MColor(0xAA, 0xBB, 0xCC, 0xDD));
    EXPECT_EQ(editor.ColorBoxPrevious->Color, MColor(0xAA, 0xBB, 0xCC, 0xDD));
    // A state without the attribute leaves the editor alone. LoadPreset differs here: a preset
    // without a value gives opaque black.
    MXmlItem none("state");
    editor.LoadState(none);
    EXPECT_EQ(editor.GetTrackerColor(), MColor(0xAA, 0xBB, 0xCC, 0xDD)) << "no colour keeps the colour";
    auto empty = ParseElement(R"(<state color=""/>)");
    editor.LoadState(*empty);
    EXPECT_EQ(editor.GetTrackerColor(), MColor(0, 0, 0, 255)) << "an empty colour is opaque black";
}

// A preset stores the colour as eight digits under "value", not under "color" as the saved state
// does. Loading one changes the trackers but not the previous colour.
TEST_F(MColorEditorTest, PresetsHoldTheColourUnderValueAndPreviewIt)
{
    MColorEditor& editor = MakeEditor();
    editor.SetColorEdited(Storage(MColor(5, 6, 7, 8)), 1, 1);
    MXmlItem preset("preset");
    ASSERT_TRUE(editor.SavePreset(preset, 0, editor, true, MStringT<60>()));
    EXPECT_EQ(preset.GetAttribute("value", MStringT<60>()).GetSTDString(), "05060708");
    // Overwrites both the colour and the previous colour, so the load has something to restore and
    // the untouched previous colour can be told apart.
    editor.SetColorEdited(Storage(MColor(0, 0, 0, 0)), 1, 1);
    EXPECT_TRUE(editor.LoadPreset(preset, nullptr));
    EXPECT_EQ(editor.GetTrackerColor(), MColor(5, 6, 7, 8)) << "saved and loaded back";
    EXPECT_EQ(editor.ColorBoxPrevious->Color, MColor(0, 0, 0, 0)) << "a preset leaves the previous colour";

    MXmlItem bare("preset");
    EXPECT_TRUE(editor.LoadPreset(bare, nullptr));
    EXPECT_EQ(editor.GetTrackerColor(), MColor(0, 0, 0, 255));

    EXPECT_TRUE(editor.IsPresetContentNeedData());
    // Previews one preset with a value and one without, which has to show the same opaque black
    // that loading it gives.
    for (MXmlItem* item : {&preset, &bare})
    {
        MContent content;
        ASSERT_TRUE(editor.GetPresetContent(*item, content, editor));
        // The image pointer is untyped, hence the cast. It refers to the bitmap that the content
        // itself owns, so it is valid only as long as content lives.
        auto* bitmap = static_cast<MBitmap*>(content.Data().Image.Pointer);
        ASSERT_NE(bitmap, nullptr);
        EXPECT_EQ(bitmap->GetWidth(), Style.ConvertStandardX(48));
        EXPECT_EQ(bitmap->GetHeight(), Style.ConvertStandardY(24));
        // A pixel slightly inside the corner holds the plain colour, with the preset's alpha of 8
        // kept as it is.
        EXPECT_EQ(bitmap->Pixel(3, 3), item == &preset ? MColor(5, 6, 7, 8) : MColor(0, 0, 0, 255));
        EXPECT_EQ(content.Data().OwnedBitmap.get(), bitmap) << "the content owns its bitmap";
    }
}

// Lists the caption buttons as ID and order in the sequence in which the editor holds them. Its
// two random buttons come first with order 0, and the preset buttons follow with rising numbers,
// Copy and Paste sharing 165.
TEST_F(MColorEditorTest, TheEditorHasItsPresetButtonsAndALoadedPresetIsAnEdit)
{
    MColorEditor& editor = MakeEditor();
    std::vector<std::string> keys;
    // The cast to unsigned char makes orders above 127 print as positive numbers where char is
    // signed.
    for (MCaptionButton* button : editor.UserCaptionButtons)
        keys.push_back(button->ID.GetSTDString() + ":" + std::to_string(static_cast<unsigned char>(button->Order)));
    EXPECT_EQ(keys, (std::vector<std::string>{"Random:0", "RandomizeWithAlpha:0", "Presets:156", "Previous:157",
                                              "Next:158", "Random:159", "Create:161", "Copy:165", "Paste:165"}));
    MEventLog log;
    log.WatchChange(editor);
    MOnNotifyParams loaded;
    // Raises the loaded event by hand, without a real preset, to show that the editor answers it
    // with one change event of its own.
    editor.Presets->GetLoadedEvent().ExecuteImmediately(loaded);
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"change editor"}));
}

// Builds the editor from its element name through the loader instead of a constructor call. Six
// digits give full alpha, and the definition's colour reaches both the trackers and the previous
// colour.
TEST_F(MColorEditorTest, TheDefinitionCreatorMakesAnEditorWithItsColour)
{
    MControl& host = Gui.MakeWindow("host", MVector2DT<int>(800, 600));
    host.Style = &Style;
    auto definition = ParseElement(R"(<control><coloreditor id="picker" color="FF0000"/></control>)");
    MControlXmlLoader::CreateChildren(host, *definition, 0);
    auto* editor = dynamic_cast<MColorEditor*>(Find(host, "picker"));
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->GetTrackerColor(), MColor(255, 0, 0, 255));
    EXPECT_EQ(editor->ColorBoxPrevious->Color, MColor(255, 0, 0, 255));
}

//==============================================================================
// The colour buttons

TEST_F(MColorEditorTest, AColourButtonIs32By16UnitsAndReadsSixOrEightDigits)
{
    // The size is given in standard units, so the expected pixels are converted with the same
    // style that the button uses.
    MColorButton& button = *new MColorButton(*Window, "b", Storage());
    int width = 0, height = 0;
    button.GetMinimalClientAreaSize(width, height);
    EXPECT_EQ(width, Style.ConvertStandardX(32));
    EXPECT_EQ(height, Style.ConvertStandardY(16));

    // The definition is read by its attribute: an element named for the select button works for a
    // plain colour button too. Six digits add an alpha of 255, eight bring their own.
    auto six = ParseElement(R"(<colorselectbutton color="102030"/>)");
    button.LoadDefinition(*six);
    EXPECT_EQ(button.Color.Get(), MColor(0x10, 0x20, 0x30, 255));
    EXPECT_TRUE(button.Color.HasValue());
    auto eight = ParseElement(R"(<colorselectbutton color="10203040"/>)");
    button.LoadDefinition(*eight);
    EXPECT_EQ(button.Color.Get(), MColor(0x10, 0x20, 0x30, 0x40));

    MXmlItem state("state");
    button.SaveState(state);
    EXPECT_EQ(state.GetAttribute("color", MStringT<60>()).GetSTDString(), "10203040");
    EXPECT_FALSE(state.HasAttribute("switched"));
    // Changed to a colour unlike the saved one, so the following load has a visible effect.
    button.SetColor(MColor(0, 0, 0, 0));
    button.LoadState(state);
    EXPECT_EQ(button.Color.Get(), MColor(0x10, 0x20, 0x30, 0x40)) << "saved and loaded back";
    MXmlItem none("state");
    button.LoadState(none);
    EXPECT_EQ(button.Color.Get(), MColor(0x10, 0x20, 0x30, 0x40)) << "no colour keeps the colour";
}

// The button paints an outline and, one pixel further in, a filled rectangle. The fill takes red,
// green and blue from the colour but alpha from the shape colour, so an alpha of 0 does not make
// it vanish.
TEST_F(MColorEditorTest, AColourButtonFillsItsColourAtTheShapeAlphaInsideAnOutline)
{
    MColorButton& button = PlaceControl<MColorButton>(*Window, {10, 10, 69, 39}, "b", Storage(MColor(200, 100, 50, 0)));
    Window->Invalidate();
    // This drawer records each call as text instead of drawing, which lets the test compare
    // coordinates, colours and blend mode exactly.
    MDrawerUsingStyle<MRecordingDrawer> drawer;
    // Has to come before Paint, so that the drawer is set up for this button when the calls
    // arrive.
    MSetupStyleDrawer(drawer, button);
    button.Paint(drawer);
    const MColor shape = button.GetColor(MStdColor::Shape);
    char expected[2][96];
    // The outline lies 4 pixels inside the client area, in the shape colour with that colour's own
    // alpha.
    std::snprintf(expected[0], sizeof expected[0], "Rectangle (%d,%d,%d,%d) #%02X%02X%02X%02X AlphaBlend",
                  button.ClientRect.Left + 4, button.ClientRect.Top + 4, button.ClientRect.Right - 4,
                  button.ClientRect.Bottom - 4, shape.R, shape.G, shape.B, shape.A);
    // C86432 is the colour 200, 100, 50 in hex; the last two digits are the shape's alpha. The
    // inset of 5 keeps the fill within the outline.
    std::snprintf(expected[1], sizeof expected[1], "FillRectangle (%d,%d,%d,%d) #C86432%02X AlphaBlend",
                  button.ClientRect.Left + 5, button.ClientRect.Top + 5, button.ClientRect.Right - 5,
                  button.ClientRect.Bottom - 5, shape.A);
    EXPECT_EQ(drawer.Calls, (std::vector<std::string>{expected[0], expected[1]}))
        << "a transparent colour still shows its red, green and blue";
}

// Opens the dialog three times: cancelled after an edit, accepted without one, and accepted after
// one. Click returns only when the dialog has ended, so the steps are queued before it and their
// effects can be checked right after it.
TEST_F(MColorEditorTest, TheSelectButtonKeepsTheColourOnOkAndPutsItBackOnCancel)
{
    MColor outside(10, 20, 30, 255);
    auto& button = PlaceControl<MColorSelectButton>(*Window, {10, 10, 69, 39}, "pick", Storage::Bind(outside));
    MEventLog log;
    log.WatchChange(button);

    // Cancel after an edit: the edit is shown live, then undone.
    MColor live;
    // The dialog handed to the step is the editor itself. Capturing by reference works because the
    // step runs inside Click below, while the locals still exist.
    Then([&](MControl& dialog) {
        auto* editor = dynamic_cast<MColorEditor*>(&dialog);
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(dialog.GetCaptionText().GetSTDString(), "Select a color");
        EXPECT_EQ(editor->ColorBoxPrevious->Color, MColor(10, 20, 30, 255));
        // Setting the text alone is not an edit; the colour is taken over when the enter handler
        // runs, and the bound variable is copied to live after the queued events.
        editor->Hex->SetText("405060");
        MOnNotifyParams enter;
        editor->Hex->OnEnter.ExecuteImmediately(enter);
        MEventProcessor::Global.ExecuteEvents();
        live = outside;
    });
    // The second step runs after the edit, so there is a changed colour to put back.
    ThenClickModal(MModalValue::Cancel);
    button.Click(MVector2DT<int>(20, 20));
    EXPECT_EQ(live, MColor(0x40, 0x50, 0x60, 255)) << "the edit shows on the bound colour at once";
    EXPECT_EQ(outside, MColor(10, 20, 30, 255)) << "Cancel puts the colour back";
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"change pick", "change pick", "change pick"}))
        << "the button's click, one edit, then the end of the dialog";

    // Ok without an edit: the colour stays, and the change event still comes.
    ThenClickModal(MModalValue::Ok);
    // Two events instead of three: without an edit, only the click and the end of the dialog
    // report a change.
    button.Click(MVector2DT<int>(20, 20));
    EXPECT_EQ(outside, MColor(10, 20, 30, 255));
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"change pick", "change pick"}))
        << "the button's click and the end of the dialog";

    // Ok after an edit keeps it.
    Then([&](MControl& dialog) {
        // The cast to a reference throws if the dialog is not an editor, so no null check is
        // needed here.
        auto& editor = dynamic_cast<MColorEditor&>(dialog);
        editor.SetColorEdited(Storage(MColor(1, 2, 3, 4)), 1, 0);
    });
    ThenClickModal(MModalValue::Ok);
    button.Click(MVector2DT<int>(20, 20));
    // The alpha of 4 is kept along with the other components, so accepting takes the whole colour.
    EXPECT_EQ(outside, MColor(1, 2, 3, 4));
    EXPECT_EQ(Dialog(), nullptr) << "the editor window is gone";
}
