/*
 * Drives value-bound controls through their public calls and checks the bound value, the shown
 * text and the announcements. The fixture supplies the window, a clock that the tests advance by
 * hand, a counter of change events and services that record a request for a menu or text entry
 * instead of showing it. A typical test triggers such a request, compares the recorded call and
 * then plays the user's answer back through the same services. The counter is shared by the
 * controls of a test, so its expected numbers add up from one control to the next. The last test
 * swaps in the toolkit's own services and works with a real menu.
 */
#include "mwindows/core/MControlValue.h"

#include "kernel/MException.h"
#include "kernel/MVariant.h"
#include "kernel/MXmlItem.h"
#include "mwindows/controls/MMenu.h"
#include "mwindows/controls/MValueButton.h"
#include "mwindows/core/MControlLabel.h"
#include "mwindows/core/MControlXmlLoader.h"
#include "mwindows/styles/MBaseStyle.h"
#include "mwindows/styles/MWindows.h"
#include "mwindows/values/MValueList.h"
#include "mwindows/values/MValueUnits.h"

#include "../../common/MRecordingDrawer.h"
#include "../values/ValueTestSupport.h"
#include "ValueControlTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

//==============================================================================
// Value-bound controls: the shown text, ranges, steps, resets and their menu, tap tempo, the
// menus of selectable values and text entry (through the recording services), painting, saved
// state and definitions.
//==============================================================================

namespace
{
// Reads the text from the content that the control composes, not from the value, so ranges and
// style effects are included.
std::string TextOf(MControlContent& control)
{
    return control.GetContent(nullptr, MVector2DT<int>(0, 0)).GetText().GetSTDString();
}

/** A list value over texts that the test keeps alive. */
class TextList
{
public:
    // The pointers lead into the strings of Texts, so they are taken after the vector has reached
    // its final place. Texts must not change afterwards, and a copied list would still point into
    // the strings of the first one.
    explicit TextList(std::vector<std::string> texts) : Texts(std::move(texts))
    {
        for (const std::string& text : Texts)
            Pointers.push_back(text.c_str());
    }
    // The index picks the entry that is current at the start, counted from 0: New(2) over "Sine",
    // "Saw", "Square" starts at "Square".
    MValueStaticStringList* New(int index = 0) const
    {
        return new MValueStaticStringList(Pointers.data(), static_cast<int>(Pointers.size()), index);
    }

private:
    std::vector<std::string> Texts;
    std::vector<const char*> Pointers;
};

// With an empty prefix the text equals the index, so a shown "42" tells directly which entry was
// chosen.
std::vector<std::string> Numbered(int count, const std::string& prefix)
{
    std::vector<std::string> texts;
    for (int i = 0; i < count; ++i)
        texts.push_back(prefix + std::to_string(i));
    return texts;
}

class MControlValueTest : public ::testing::Test, public ValueControlFixture
{
protected:
    // Hands both values over to the control, which is why the tests pass fresh objects and never
    // delete them. The change counter is already attached to the returned control.
    MControlValue& Make(const char* id, MValue* value, MValue* maxValue = nullptr)
    {
        return Placed(*new MControlValue(Window, id, value, true, maxValue, true), MRectT<int>(10, 10, 109, 29));
    }
    // The cast is unchecked, so this may be used just for controls whose value is an MIntValue or
    // derived from it.
    static int IntOf(MValue* value) { return static_cast<MIntValue*>(value)->GetValue(); }
};

TEST_F(MControlValueTest, ARangeShowsBothEndsAndSwapsThemWhenReversed)
{
    MControlValue& range = Make("range", nullptr);
    // MaxValue is assigned as a plain field, so the ownership that SetValue would take with its
    // second argument has to be set by flag.
    range.MaxValue = NewInt(20, 0, 100);
    range.SetValueFlag(MValueFlags::OwnsMaxValue, true);
    // The maximum of 20 is already in place, so binding 80 produces a reversed range. The control
    // then exchanges the two: Value becomes 20 and MaxValue 80.
    range.SetValue(NewInt(80, 0, 100), true);
    EXPECT_EQ(TextOf(range), "20 .. 80");
    EXPECT_EQ(IntOf(range.Value), 20);
    EXPECT_EQ(IntOf(range.MaxValue), 80);
    EXPECT_EQ(Counter.Changes, 1) << "the swap is announced";
    EXPECT_EQ(range.GetContent(nullptr, {0, 0}).Data().TextAlignment.GetBits(), 0x19);

    MControlValue& kept = Make("kept", nullptr);
    kept.SetValueFlag(MValueFlags::KeepRangeOrder, true);
    kept.MaxValue = NewInt(20, 0, 100);
    kept.SetValueFlag(MValueFlags::OwnsMaxValue, true);
    kept.SetValue(NewInt(80, 0, 100), true);
    EXPECT_EQ(TextOf(kept), "80 .. 20");
    // The count is still the 1 of the first range. With the order kept there is no swap, and
    // binding a value is not announced by itself.
    EXPECT_EQ(Counter.Changes, 1);

    MControlValue& empty = Make("empty", nullptr);
    EXPECT_EQ(TextOf(empty), "");
    // A control without a value differs from the range above in the lowest alignment bit, 0x18
    // against 0x19.
    EXPECT_EQ(empty.GetContent(nullptr, {0, 0}).Data().TextAlignment.GetBits(), 0x18);
}

TEST_F(MControlValueTest, StepsAndRatiosAnnounceEveryChangeMadeThroughTheControl)
{
    MControlValue& control = Make("v", NewInt(99, 0, 100));
    control.Increase(0, false);
    EXPECT_EQ(Counter.Changes, 0) << "no steps, no change";
    // Five steps from 99 would reach 104, but the value stops at its upper limit of 100.
    control.Increase(5, false);
    EXPECT_EQ(IntOf(control.Value), 100);
    EXPECT_EQ(TextOf(control), "100");
    control.Increase(5, false);
    EXPECT_EQ(Counter.Changes, 2) << "an unchanged value still announces";
    // The second argument selects the maximum. This control has none, so the call neither changes
    // nor announces anything.
    control.Increase(5, true);
    EXPECT_EQ(Counter.Changes, 2) << "no maximum to step";

    struct Case
    {
        double Ratio;
        int Number;
    };
    // Ratios are limited to 0 to 1 before they are applied, and a NaN counts as 0. The order of
    // the cases matters: the two that expect 0 follow a 100 and a 50, so a call that did nothing
    // would be noticed.
    for (const Case& test : {Case{1.7, 100}, Case{-0.2, 0}, Case{0.5, 50}, Case{std::nan(""), 0}})
    {
        control.SetRatio(test.Ratio, false);
        EXPECT_EQ(IntOf(control.Value), test.Number) << test.Ratio;
    }
    // Two announcements from the steps above and one for each of the four ratios.
    EXPECT_EQ(Counter.Changes, 6);
}

TEST_F(MControlValueTest, AFailingChangeHandlerDoesNotStopTheOthers)
{
    struct Thrower : MEventTarget
    {
        void OnChange(MOnNotifyParams&) { throw std::runtime_error("handler"); }
        void OnChangeMException(MOnNotifyParams&) { throw MException(MStringT<60>(), "handler", 0); }
    } thrower;
    // The order of the handlers is the point here. The counter attached by Make comes first, then
    // the two that throw, then the counter again, so a count of 2 shows that the call went on
    // after both exceptions.
    MControlValue& control = Make("v", NewInt(5, 0, 10));
    control.OnChange.Add(&thrower, &Thrower::OnChange);
    control.OnChange.Add(&thrower, &Thrower::OnChangeMException);
    control.OnChange.Add(&Counter, &MValueChangeCounter::OnChange);
    EXPECT_NO_THROW(control.Increase(1, false));
    EXPECT_EQ(Counter.Changes, 2) << "the counter watches twice; both calls ran";
    EXPECT_EQ(IntOf(control.Value), 6) << "the change stays";
}

TEST_F(MControlValueTest, TheResetGestureFollowsRightClickDefault)
{
    struct Case
    {
        const char* Name;
        bool RightClickDefault;
        std::uint8_t Flags;
        bool Resets;
    };
    // Switching RightClickDefault exchanges the two gestures. With the switch off, Command alone
    // resets and the others open the menu; with it on, Command alone opens the menu and the others
    // reset. Shift added to Command makes it a different gesture.
    const Case cases[] = {
        {"switch off, Command alone", false, MSystemEventFlags::Command, true},
        {"switch off, no modifier", false, 0, false},
        {"switch off, Command and Shift", false, MSystemEventFlags::Command | MSystemEventFlags::Shift, false},
        {"switch on, no modifier", true, 0, true},
        {"switch on, Option", true, MSystemEventFlags::Option, true},
        {"switch on, Command alone", true, MSystemEventFlags::Command, false},
    };
    for (const Case& test : cases)
    {
        MWindows::RightClickDefault = test.RightClickDefault;
        // The number given to the constructor, 3, is the default. SetText_ changes the current
        // value without touching that default, so 3 and 7 tell a reset from a menu.
        MControlValue& control = Make("v", new MIntValue(MIntValue::StorageType(3), 0, 10));
        control.Value->SetText_("7");
        Gui.Services.Calls.clear();
        MSystemEventParams event;
        event.Flags = test.Flags;
        // True stands for a handled gesture, whether it reset the value or opened the menu.
        EXPECT_TRUE(control.Default(&event)) << test.Name;
        EXPECT_EQ(IntOf(control.Value), test.Resets ? 3 : 7) << test.Name;
        EXPECT_EQ(Gui.Services.CallsOf("ShowControlMenu").size(), test.Resets ? 0u : 1u) << test.Name;
        delete &control;
    }

    // The switch is static and the last case turned it on, so it has to be put back before the
    // checks below.
    MWindows::RightClickDefault = false;
    MControlValue& control = Make("v", NewInt(7, 0, 10));
    // Without an event there is no gesture to judge: the control resets directly, and the result
    // tells whether anything was changed.
    EXPECT_FALSE(control.Default(nullptr)) << "already at its default";
    control.SetValueFlag(MValueFlags::DefaultValueMenu, false);
    Gui.Services.Calls.clear();
    MSystemEventParams plain;
    // The gesture still counts as handled when the menu is disabled, so the result alone does not
    // show that a menu appeared.
    EXPECT_TRUE(control.Default(&plain));
    EXPECT_TRUE(Gui.Services.Calls.empty()) << "no default menu";
}

TEST_F(MControlValueTest, TheDefaultMenuResetsOrOpensHelp)
{
    MControlValue& control = Make("v", new MIntValue(MIntValue::StorageType(3), 0, 10));
    control.DefaultMenu();
    // The last field of each recorded item is the ID that a choice reports back: 1 resets the
    // value, and 2, offered once a help text is set, opens the help.
    EXPECT_EQ(Gui.Services.Calls, std::vector<std::string>{"ShowControlMenu v Menu [Default value|Resets the parameter "
                                                           "to its default value.|116|1]"});
    control.HelpText = "Cut-off frequency.";
    Gui.Services.Calls.clear();
    control.DefaultMenu();
    EXPECT_EQ(Gui.Services.Calls,
              std::vector<std::string>{"ShowControlMenu v Menu [Default value|Resets the parameter to its default "
                                       "value.|116|1] [Help|Displays information about the parameter.|30|2]"});

    // The menu recorded above is still waiting for its answer. Changing the value now shows that
    // the reset happens at the time of the choice, from 9 back to 3.
    control.Value->SetText_("9");
    Gui.Services.ChooseMenuItem(1);
    EXPECT_EQ(IntOf(control.Value), 3);
    Gui.Services.ChooseMenuItem(2);
    EXPECT_EQ(Gui.Services.CallsOf("ShowDetails"), std::vector<std::string>{"ShowDetails w \"Help\" generate 1 stml"});
}

TEST_F(MControlValueTest, TapTempoMeasuresBetweenTwoTapsEvenAcrossControls)
{
    MControlValue& first = Make("first", new MValueTimeMS());
    MControlValue& second = Make("second", new MValueTimeMS());
    // The first argument marks the opening tap, the second selects the maximum. The time of the
    // first tap is held in a static member, so the closing tap may come from another control, and
    // that control receives the measured time.
    first.ProcessTempoTap(true, false);
    Clock.Advance(250);
    second.ProcessTempoTap(false, false);
    // The clock moves on by 250 milliseconds and the value reports 0.25, so it is held in seconds.
    EXPECT_DOUBLE_EQ(static_cast<MValueTimeMS*>(second.Value)->GetValue(), 0.25);
    // The closing tap uses up the start time. Zero means that no tap is pending, which is why the
    // next closing tap has no effect.
    EXPECT_EQ(MControlValue::TempoTapLast, 0);
    EXPECT_EQ(Counter.Changes, 1);

    Clock.Advance(250);
    second.ProcessTempoTap(false, false);
    EXPECT_EQ(Counter.Changes, 1) << "no pending first tap";
    first.ProcessTempoTap(true, true);
    EXPECT_EQ(MControlValue::TempoTapLast, 0) << "no maximum, no tap";
}

TEST_F(MControlValueTest, CyclingWrapsAroundTheSelectableValues)
{
    const TextList texts({"Sine", "Saw", "Square", "Noise"});
    MControlValue& control = Make("v", texts.New(0));
    // The shown window takes the new value's text at its re-initialisation.
    MTestGUI::Show(Window);
    control.CycleValue(-1);
    EXPECT_EQ(TextOf(control), "Noise");
    control.CycleValue(1);
    EXPECT_EQ(TextOf(control), "Sine");
    // From index 0, 401 steps back lead to -401. Adding 101 full rounds of four, 404, gives index
    // 3, "Noise". A single correction by the number of values would not be enough for such a
    // distance.
    control.CycleValue(-401);
    EXPECT_EQ(TextOf(control), "Noise") << "far below the first";
    EXPECT_EQ(Counter.Changes, 3);

    MControlValue& continuous = Make("c", new MValueTimeMS());
    continuous.CycleValue(1);
    MControlValue& range = Make("r", texts.New(0), texts.New(2));
    range.CycleValue(1);
    EXPECT_EQ(TextOf(range), "Sine .. Square");
    EXPECT_EQ(Counter.Changes, 3) << "neither a continuous value nor a range cycles";
}

TEST_F(MControlValueTest, TheValueSetMenuTakesItsFormFromTheValues)
{
    std::vector<std::string> grouped = Numbered(25, "");
    // Replaces the entries 3 to 8, so six of the 25 texts begin with the same word.
    for (int i = 0; i < 6; ++i)
        grouped[static_cast<std::size_t>(i + 3)] = "Saw " + std::to_string(i);
    // The first 19 entries still contain the six "Saw" texts. The plain menu expected for them
    // therefore comes from the smaller number of texts, not from missing groups.
    std::vector<std::string> short19(grouped.begin(), grouped.begin() + 19);
    std::vector<std::string> table = {"Bass # Deep", "Bass # Soft", "Lead # Bright"};
    struct Case
    {
        const char* Name;
        std::vector<std::string> Texts;
        const char* Call;
    };
    // The form follows from the number of values and from their texts. Long lists are split into
    // columns, 70 values into two while 40 fit in one. A grouped menu is requested with 0 columns,
    // and three texts are enough for it when they carry the # marker.
    const Case cases[] = {
        {"70 values", Numbered(70, ""), "ShowValueSetMenu v menu entries 70 columns 2"},
        {"40 values", Numbered(40, ""), "ShowValueSetMenu v menu entries 40 columns 1"},
        {"25 texts, six sharing a word", grouped, "ShowValueSetMenu v grouped entries 25 columns 0"},
        {"19 texts", short19, "ShowValueSetMenu v menu entries 19 columns 1"},
        {"group markers", table, "ShowValueSetMenu v grouped entries 3 columns 0"},
    };
    for (const Case& test : cases)
    {
        const TextList texts(test.Texts);
        MControlValue& control = Make("v", texts.New(1));
        Gui.Services.Calls.clear();
        control.ShowValueSetMenu();
        EXPECT_EQ(Gui.Services.Calls, std::vector<std::string>{test.Call}) << test.Name;
        // The menu is told the current index, here the 1 passed to New, so it can mark that entry.
        EXPECT_EQ(Gui.Services.ValueSetMenu.Current, 1) << test.Name;
        delete &control;
    }

    const TextList texts(Numbered(5, "Value "));
    MControlValue& control = Make("v", texts.New(0));
    MTestGUI::Show(Window);
    control.ShowValueSetMenu();
    // The ID of an item is the index of its value, so 3 selects "Value 3". An answer of -1 leaves
    // the value alone and announces nothing.
    Gui.Services.ChooseMenuItem(3);
    EXPECT_EQ(TextOf(control), "Value 3");
    EXPECT_EQ(Counter.Changes, 1);
    Gui.Services.ChooseMenuItem(-1);
    EXPECT_EQ(TextOf(control), "Value 3") << "no item chosen";

    control.SetValueFlag(MValueFlags::ValueMenu, false);
    Gui.Services.Calls.clear();
    control.ShowValueSetMenu();
    EXPECT_TRUE(Gui.Services.Calls.empty());
}

TEST_F(MControlValueTest, TextEntryIsTitledWithTheLabelAndSetsTheValue)
{
    MControlValue& control = Make("v", NewInt(5, 0, 100), NewInt(50, 0, 100));
    control.ShowEditText(false);
    EXPECT_EQ(Gui.Services.Calls, std::vector<std::string>{"ShowEditText v \"Enter new value\" \"5\" customize"});
    // Compares addresses: the text entry must use the filter object of the value itself, not that
    // of another value.
    EXPECT_EQ(Gui.Services.EditText.Filter, &control.Value->GetCharFilter());
    ASSERT_NE(control.EditDialog, nullptr);
    EXPECT_EQ(control.EditDialog->ID.GetSTDString(), "ValueByText");
    // 140 is first limited to 100, the top of the value's range. That lies above the maximum of
    // 50, so the two are exchanged and the control ends at 50 and 100.
    Gui.Services.ConfirmEditText("140");
    EXPECT_EQ(IntOf(control.Value), 50) << "corrected into the range, then swapped below the maximum";
    EXPECT_EQ(TextOf(control), "50 .. 100");

    auto* label = new MControlContent(Window, "label", MContent("Cut-off"));
    control.LabelControl = label;
    Gui.Services.Calls.clear();
    // Edits the maximum, which starts at 100 after the exchange above. The title now ends with the
    // text of the label.
    control.ShowEditText(true);
    EXPECT_EQ(Gui.Services.Calls,
              std::vector<std::string>{"ShowEditText v \"Enter new maximum value : Cut-off\" \"100\""});
    // 70 is still above the lower value of 50, so no exchange follows and MaxValue takes the
    // entered number.
    Gui.Services.ConfirmEditText("70");
    EXPECT_EQ(IntOf(control.MaxValue), 70);
    EXPECT_EQ(control.GetValueName(false).GetSTDString(), "Cut-off");
    // The window opened before was replaced (and deleted) by the second one.
    EXPECT_NE(control.EditDialog, nullptr);

    MControlValue& single = Make("single", NewInt(5, 0, 100));
    Gui.Services.Calls.clear();
    single.ShowEditText(true);
    EXPECT_TRUE(Gui.Services.Calls.empty()) << "no maximum to edit";
}

TEST_F(MControlValueTest, TextEntryShowsTheNormalCursorDuringALongOperation)
{
    MControlValue& control = Make("v", NewInt(5, 0, 100), NewInt(50, 0, 100));
    MTestGUI::Show(Window);
    Gui.System->Activate(Window);
    // Requests the wait cursor until the end of the test. The window is activated before this,
    // because the cursor calls counted below are made for the active window.
    MWaitCursor wait;
    for (const bool max : {false, true})
    {
        // Starts from the wrong answer, so that NoOpinion can come from nothing but the entry that
        // follows.
        Gui.Services.EditTextCursor = MStdCursor::Wait;
        Gui.System->Calls.clear();
        control.ShowEditText(max);
        EXPECT_EQ(Gui.Services.EditTextCursor, MStdCursor::NoOpinion) << "max " << max;
        EXPECT_EQ(MWindows::Instance->GetCursor(), MStdCursor::Wait) << "the wait cursor returns after the entry";
        // The active window shows each change at once: its own cursor, then the wait cursor again.
        const std::vector<std::string> cursors = Gui.System->CallsOf("SetMouseCursor");
        ASSERT_EQ(cursors.size(), 2u) << "max " << max;
        // Two changes are expected: the first has to show something other than the wait cursor,
        // the second has to bring it back.
        EXPECT_NE(cursors[0], "SetMouseCursor w " + std::to_string(MStdCursor::Wait));
        EXPECT_EQ(cursors[1], "SetMouseCursor w " + std::to_string(MStdCursor::Wait));
    }
}

TEST_F(MControlValueTest, PaintingDrawsTheValueBarFromTheOrigin)
{
    struct Case
    {
        const char* Name;
        bool Horizontal;
        std::int16_t Alpha;
        const char* Bar;
    };
    // A value of 25 between 0 and 100 fills a quarter of the area. Horizontally the bar ends at 10
    // + 25 = 35; vertically it grows from the bottom and begins at 29 - 5 = 24. An alpha of 0
    // suppresses the bar, and the null text stands for no expected fill.
    const Case cases[] = {
        {"left to right", true, -1, "FillRectangle (10,10,35,29) #0000FFFF AlphaBlend"},
        {"bottom to top", false, -1, "FillRectangle (10,24,109,29) #0000FFFF AlphaBlend"},
        {"no bar", true, 0, nullptr},
    };
    for (const Case& test : cases)
    {
        MControlValue& control = Make("v", NewInt(25, 0, 100));
        // Paint is called directly on the recording drawer, so the area it works from is set by
        // hand.
        control.ClientRect = MRectT<int>(10, 10, 109, 29);
        control.SetValueFlag(MValueFlags::HorizontalBar, test.Horizontal);
        control.ButtonAlpha = test.Alpha;
        MRecordingDrawer drawer;
        control.Paint(drawer);
        const std::vector<std::string> fills = drawer.CallsOf("FillRectangle");
        EXPECT_EQ(fills, test.Bar != nullptr ? std::vector<std::string>{test.Bar} : std::vector<std::string>{})
            << test.Name;
        EXPECT_TRUE(control.Flags.Bit41) << "restored after painting";
        delete &control;
    }
}

TEST_F(MControlValueTest, TheStyleGivesTheContentItsOpacityAndColour)
{
    // The metrics have to be set before Actualise, which carries them over into the control's
    // content.
    Style.Metrics[MStyleMetrics::UnitAlphaValueButton] = 200;
    Style.Metrics[MStyleMetrics::UnitColorizeValueButton] = 128;
    auto& button = Placed(*new MValueButton(Window, "button", NewInt(5, 0, 10), true), MRectT<int>(0, 0, 49, 19));
    button.Actualise();
    const MContent content = button.GetContent(nullptr, {0, 0});
    EXPECT_EQ(content.Data().Alpha, 200);
    EXPECT_EQ(content.Data().ImageAlpha, 200);
    EXPECT_EQ(content.Data().TextColor, -1);
    // Shape 0x404040 mixed with the bar's blue at (256 x 128) >> 8 = 128.
    EXPECT_EQ(content.Data().Color, MColor(31, 31, 159, 255));
    EXPECT_EQ(button.ControlType, MControlType::Value);
    EXPECT_EQ(button.ContentAlpha, 180);

    MControlValue& plain = Make("plain", NewInt(5, 0, 10));
    plain.ValueAlpha = 90;
    plain.Actualise();
    EXPECT_EQ(plain.GetContent(nullptr, {0, 0}).Data().Alpha, 90);
    plain.SetValueFlag(MValueFlags::StyleValueContent, false);
    // The content is refreshed again because a changed flag has no effect on content already
    // composed. Without the style's part the alpha returns to 255 although ValueAlpha is still 90.
    plain.Actualise();
    EXPECT_EQ(plain.GetContent(nullptr, {0, 0}).Data().Alpha, 255);
}

TEST_F(MControlValueTest, SavedStateKeepsWhatDiffersFromTheDefaults)
{
    MControlValue& control = Make("v", NewInt(5, 0, 100), NewInt(50, 0, 100));
    // 7 differs from the default of 5 and is therefore saved, while the untouched maximum is not.
    control.Value->SetText_("7");
    MXmlItem state;
    EXPECT_TRUE(control.SaveState(state));
    ASSERT_NE(state.GetExistingSubItem("Value"), nullptr);
    EXPECT_EQ(state.GetExistingSubItem("Value")->GetAttribute("value", "").GetSTDString(), "7");
    EXPECT_EQ(state.GetExistingSubItem("MaxValue"), nullptr) << "the maximum at its default is left out";

    // Moves both values away from the saved state, so that loading has to restore each of them: 7
    // from the state and 50 from the default.
    control.Value->SetText_("9");
    control.MaxValue->SetText_("60");
    control.LoadState(state);
    EXPECT_EQ(IntOf(control.Value), 7);
    EXPECT_EQ(IntOf(control.MaxValue), 50) << "a maximum left out is its default";
    EXPECT_EQ(Counter.StatesLoaded, 1);

    // Holds both forms with different numbers. The result 2 can come just from the "selected"
    // attribute, since the saved value would give 40.
    auto selected = ValueTestSupport::ParseElement("<state selected=\"2\"><Value value=\"40\"/></state>");
    control.LoadState(*selected);
    EXPECT_EQ(IntOf(control.Value), 2) << "\"selected\" wins over the saved value";

    control.SetDefaultState();
    EXPECT_EQ(IntOf(control.Value), 5);
    // Two loads and the return to the defaults: SetDefaultState is reported in the same way as a
    // loaded state.
    EXPECT_EQ(Counter.StatesLoaded, 3);
}

TEST_F(MControlValueTest, DefinitionsBindOwnedValues)
{
    auto element = ValueTestSupport::ParseElement(
        "<control><valuebutton id=\"gain\"><value type=\"int\" min=\"0\" max=\"10\" value=\"3\"/></valuebutton>"
        "<valuebutton id=\"range\"><value type=\"int\" min=\"0\" max=\"10\" value=\"6\"/>"
        "<maxvalue type=\"int\" min=\"0\" max=\"10\" value=\"2\"/></valuebutton>"
        "<valuebutton id=\"none\"/></control>");
    // The children appear in the order of the definition, so the indices 0 to 2 below stand for
    // "gain", "range" and "none".
    MControlXmlLoader::CreateChildren(Window, *element, 0);
    ASSERT_EQ(Window.SubControls.Count, 3);
    auto* gain = dynamic_cast<MValueButton*>(Window.SubControls[0]);
    ASSERT_NE(gain, nullptr);
    EXPECT_EQ(gain->ID.GetSTDString(), "gain");
    EXPECT_EQ(TextOf(*gain), "3");
    EXPECT_TRUE(gain->HasValueFlag(MValueFlags::OwnsValue));
    // The definition gives 6 with a maximum of 2, and the same exchange as for bound ranges turns
    // it into 2 .. 6.
    EXPECT_EQ(TextOf(*static_cast<MValueButton*>(Window.SubControls[1])), "2 .. 6");
    EXPECT_EQ(static_cast<MValueButton*>(Window.SubControls[2])->Value, nullptr);

    // A second definition replaces the owned value; a bound value stays without one.
    gain->LoadDefinition(*ValueTestSupport::ParseElement("<valuebutton><value type=\"int\" value=\"1\"/></valuebutton>"));
    EXPECT_EQ(TextOf(*gain), "1");
    // Lives on the stack, so it is bound with false: the control must not delete it, neither when
    // it is bound a second time nor when a definition without a value is loaded.
    MIntValue outside(MIntValue::StorageType(4), 0, 10);
    gain->SetValue(&outside, false);
    gain->SetValue(&outside, false);
    gain->LoadDefinition(*ValueTestSupport::ParseElement("<valuebutton/>"));
    EXPECT_EQ(gain->Value, &outside);
    // Unbinds the value before it goes out of scope, because the control lives on in the window.
    gain->SetValue(nullptr, false);
}

/** A label as the labels of the toolkit are made: parent, ID, content and a flag word. */
class MTestLabel : public MControlContent
{
public:
    // The unnamed last parameter is not used. It gives the class the constructor form through
    // which CreateLabelForControl makes its labels.
    MTestLabel(MControl& parent, const MStringT<60>& id, const MContent& content, int)
        : MControlContent(parent, id, content)
    {
    }
};

TEST_F(MControlValueTest, ALabelBesideTheControlNamesItsValue)
{
    auto* gain = new MControlValue(Window, "gain", NewInt(5, 0, 10), true, nullptr, false);
    auto* pan = new MControlValue(Window, "pan", NewInt(5, 0, 10), true, nullptr, false);
    MTestLabel& label = Window.CreateLabelForControl<MTestLabel>(MContent("Gain"), *gain);
    Window.CreateLabelForControl<MTestLabel>(MContent("Pan"), *pan);
    ASSERT_EQ(Window.Layouts.Count, 1) << "one two-column grid for both";
    MLayout& grid = *Window.Layouts[0];
    // The grid is filled in pairs, first the label and then its control, so two calls give four
    // entries in one layout.
    ASSERT_EQ(grid.Controls.Count, 4);
    EXPECT_EQ(grid.Controls[0], &label);
    EXPECT_EQ(grid.Controls[1], gain);
    EXPECT_EQ(label.ID.GetSTDString(), "gainLabel");
    EXPECT_EQ(label.LayoutRatio, MVector2DT<int>(0, 0));
    EXPECT_EQ(gain->LayoutRatio.X, 100);
    EXPECT_EQ(gain->LabelControl, &label);

    gain->ShowEditText(false);
    EXPECT_EQ(Gui.Services.Calls, std::vector<std::string>{"ShowEditText gain \"Enter new value : Gain\" \"5\" customize"});
}

TEST_F(MControlValueTest, RebindingTheOwnedValueKeepsIt)
{
    MControlValue& control = Make("v", NewInt(5, 0, 10));
    MValue* value = control.Value;
    // Binds the pointer that the control already owns. If the old value were deleted without
    // comparing the two, the control would be left with a destroyed object.
    control.SetValue(value, true);
    EXPECT_EQ(TextOf(control), "5") << "the value was not deleted";
}
} // namespace

TEST_F(MControlValueTest, SeventyValuesShowInTwoColumnsOfTheToolkitsMenu)
{
    // The toolkit's own services in place of the recording ones.
    struct ToolkitServices
    {
        // Setting the services returns the ones in use before. They are kept so that the
        // destructor can put them back, which also happens when a failed ASSERT leaves the test
        // early.
        explicit ToolkitServices(MTestGUI& gui) : Previous(MControlServices::Set(gui.Windows.GetToolkitServices())) {}
        ~ToolkitServices() { MControlServices::Set(Previous); }
        MControlServices* Previous;
    } services(Gui);
    const TextList texts(Numbered(70, ""));
    MControlValue& control = Make("v", texts.New(3));
    MTestGUI::Show(Window);
    control.ShowValueSetMenu();
    auto* menu = dynamic_cast<MMenu*>(Gui.Module.GetPopupMenu());
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->GetCount(), 70);
    EXPECT_EQ(menu->ColumnCount, 2);
    EXPECT_EQ(menu->GetCurrent(), 3) << "the current value is the menu's current item";
    EXPECT_TRUE(menu->IsWindowVisible());
    // Selecting an entry does not yet choose it; ExecuteSelected does. The queued events are run
    // after that and before the text and the menu's visibility are checked.
    menu->SetSelected(MTypeStorage<int, int>(42), 0);
    menu->ExecuteSelected();
    MEventProcessor::Global.ExecuteEvents();
    EXPECT_EQ(TextOf(control), "42");
    EXPECT_FALSE(menu->IsWindowVisible());
}
