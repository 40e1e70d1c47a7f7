/*
 * Tests the controls on two levels. The first fixture has a simple test style and looks at fields,
 * hit areas, drags, layout and definitions; the second has the textured style and looks at
 * measured sizes, colours and what gets painted. Mouse input goes through the window's event
 * dispatcher as hand-made events. Painting is observed in recorded drawer calls, or in the value
 * that a descriptor keeps from its last painting.
 */
#include "mwindows/controls/MKnob.h"

#include "kernel/MVariant.h"
#include "kernel/MXmlItem.h"
#include "mwindows/controls/MPanel.h"
#include "mwindows/controls/MStatic.h"
#include "mwindows/controls/MValueButton.h"
#include "mwindows/core/MControlContainers.h"
#include "mwindows/core/MControlLabel.h"
#include "mwindows/core/MControlXmlLoader.h"
#include "mwindows/layouts/MLayoutGrid.h"
#include "mwindows/styles/MTexturedStyle.h"
#include "mwindows/values/MValueList.h"

#include "../../common/MRecordingDrawer.h"
#include "../core/ValueControlTestSupport.h"
#include "../styles/StylePackageSupport.h"
#include "../values/ValueTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

//==============================================================================
// Knobs, rotators and value buttons: what construction sets, the drag distance per step, the
// knob's label and text area, help, definitions, sizing through the style; and, with the
// built-in package, the textured style's knob sizes and the descriptor it paints a knob with.
//==============================================================================

namespace
{
/** A list value of count entries "e0", "e1", ... whose texts live as long as the test. */
class EntryList
{
public:
    // Takes the pointers in a second pass, when all texts are in place. A growing vector moves its
    // strings, and a short string keeps its characters inside the object, so pointers taken in the
    // first loop could be left dangling.
    explicit EntryList(int count)
    {
        for (int i = 0; i < count; ++i)
            Texts.push_back("e" + std::to_string(i));
        for (const std::string& text : Texts)
            Pointers.push_back(text.c_str());
    }
    // Each call makes a new value that starts at entry 0 and refers to the pointers held here, so
    // the list has to outlive any use of the value's texts.
    MValueStaticStringList* New() const
    {
        return new MValueStaticStringList(Pointers.data(), static_cast<int>(Pointers.size()), 0);
    }

private:
    std::vector<std::string> Texts;
    std::vector<const char*> Pointers;
};

/** The value test style that answers the knob size query with a fixed size and remembers the knob. */
class KnobSizingStyle : public MValueTestStyle
{
public:
    // Width and height differ, so swapped results would show, and neither is a size that a style
    // without knobs would answer.
    void GetKnobMinimalClientAreaSize(MKnob& knob, int& width, int& height) override
    {
        Asked = &knob;
        width = 33;
        height = 11;
    }
    MKnob* Asked = nullptr;
};

// The alignment bits a knob's label is expected to end up with, whatever alignment the caller
// passed in.
constexpr char CentredLine = 0x19;

class MKnobTest : public ::testing::Test, public ValueControlFixture
{
protected:
    // Fills in just the type and the position. Positions are in window coordinates, so a test adds
    // the control's own offset.
    MSystemEventParams Event(int type, MVector2DT<int> position)
    {
        MSystemEventParams event;
        event.Type = type;
        event.Position = position;
        return event;
    }
};
} // namespace

TEST_F(MKnobTest, ConstructionSetsTypeFontLayoutAndValueLook)
{
    auto* knob = new MKnob(Window, "k", "Gain");
    auto* rotator = new MRotator(Window, "r", "Pan");
    auto* button = new MValueButton(Window, "v");
    struct Row
    {
        const char* Name;
        MControlValueVerticalDragging* Control;
        MControlType::Enum Type;
        MStdFont::Enum Font;
        int RatioX;
        std::int16_t ButtonAlpha;
        std::int32_t AlphaMetric;
        std::int32_t ColorizeMetric;
        unsigned char ContentAlpha;
    };
    // Knob and rotator have a fixed alpha of 0 and no metrics. The value button has -1 and names
    // two metrics, because negative settings are looked up in the style, and its content is drawn
    // with alpha 180 instead of 255.
    const Row rows[] = {
        {"knob", knob, MControlType::Knob, MStdFont::Normal, 100, 0, -1, -1, 255},
        {"rotator", rotator, MControlType::Rotator, MStdFont::Large1, 100, 0, -1, -1, 255},
        {"value button", button, MControlType::Value, MStdFont::Normal, 100, -1, MStyleMetrics::UnitAlphaValueButton,
         MStyleMetrics::UnitColorizeValueButton, 180},
    };
    for (const Row& row : rows)
    {
        MControlValueVerticalDragging& control = *row.Control;
        EXPECT_EQ(control.ControlType, row.Type) << row.Name;
        EXPECT_EQ(control.Font, row.Font) << row.Name;
        EXPECT_EQ(control.LayoutRatio.X, row.RatioX) << row.Name;
        EXPECT_EQ(control.LayoutRatio.Y, 0) << row.Name;
        EXPECT_TRUE(control.Flags.TrackHover) << row.Name << ": repaints on enter, leave and release";
        EXPECT_EQ(control.Drag.UnitsPerStep, 1) << row.Name << ": no value";
        EXPECT_EQ(control.Drag.CustomDragPixels, 0) << row.Name;
        EXPECT_EQ(control.Drag.DragRemainder, 0) << row.Name;
        EXPECT_EQ(control.ButtonAlpha, row.ButtonAlpha) << row.Name << ": the value colour field";
        EXPECT_EQ(control.AlphaMetric, row.AlphaMetric) << row.Name;
        EXPECT_EQ(control.ColorizeMetric, row.ColorizeMetric) << row.Name;
        EXPECT_EQ(control.ContentAlpha, row.ContentAlpha) << row.Name;
        EXPECT_EQ(control.DetectResizability(), 1) << row.Name << ": wider only";
    }
    EXPECT_TRUE(knob->ShowValueText);
    // No value was passed to the constructor, and none is made up in its place. This is also why
    // the drag step above is 1.
    EXPECT_EQ(knob->Value, nullptr);
}

TEST_F(MKnobTest, DragUnitsPerStepFollowTheValuesCountOfDistinctValues)
{
    const EntryList three(3), four(4), thousand(1000), more(1001);
    struct Case
    {
        const char* Name;
        MValue* Value;
        int Units;
    };
    // The figures match 1000 divided by the number of entries, rounded down: 3 gives 333, 4 gives
    // 250 and 1000 gives 1. With 1001 the division would give 0, which could never complete a
    // step, so 1 is expected there, as for a count of 0.
    const Case cases[] = {
        {"an enumeration of 3", three.New(), 333},
        {"an enumeration of 4", four.New(), 250},
        {"1000 entries", thousand.New(), 1},
        {"1001 entries move like a continuous value", more.New(), 1},
        {"a continuous value (0 available values)", new MValueNumber<double, double, 0, 0>(
                                                          MValueNumber<double, double, 0, 0>::StorageType(0.5), 0, 1),
         1},
    };
    for (const Case& test : cases)
    {
        // The knob owns the value and the button below borrows it, hence true and false. The
        // button is declared later and so destroyed first, while the value still exists.
        MKnob knob(Window, "k", "Gain", test.Value, true);
        EXPECT_EQ(knob.Drag.UnitsPerStep, test.Units) << test.Name;
        MValueButton button(Window, "v", test.Value, false);
        EXPECT_EQ(button.Drag.UnitsPerStep, test.Units) << test.Name << " (value button)";
    }

    // 333 units are 83.25 pixels: a drag of 83 pixels up makes no step, one of 84 pixels one.
    auto& knob = Placed(*new MKnob(Window, "k", "Mode", three.New(), true), MRectT<int>(10, 10, 109, 129));
    MTestGUI::Show(Window);
    auto* value = static_cast<MValueStaticStringList*>(knob.Value);
    // A pixel counts as 4 units, so 83 pixels are 332 units, one short of a step, and 84 are 336.
    // The rest of the first drag must not be carried into the second, or 332 + 336 = 668 units
    // would make two steps of 333 and end at entry 2.
    for (const int pixels : {83, 84})
    {
        Window.EventDispatcher(Event(MSystemEventType::LeftButtonDown, {20, 120}));
        Window.EventDispatcher(Event(MSystemEventType::MouseMove, {20, 120 - pixels}));
        Window.EventDispatcher(Event(MSystemEventType::LeftButtonUp, {20, 120 - pixels}));
        EXPECT_EQ(value->GetIndex(), pixels == 83 ? 0 : 1) << pixels << " pixels";
    }
}

TEST_F(MKnobTest, TheLabelIsAlwaysOneCentredLineOfTheKnobsOwn)
{
    MKnob knob(Window, "k", "Gain");
    EXPECT_EQ(knob.GetLabelContentRef().GetText().GetSTDString(), "Gain");
    EXPECT_EQ(knob.GetLabelContentRef().Data().TextAlignment.GetBits(), CentredLine);

    const MContent left("Output level", MSet<char>(0));
    // The knob changes the alignment of what it stores, so it needs content of its own; the caller
    // may go on using the original for other controls.
    knob.SetLabelContent(left);
    EXPECT_EQ(knob.GetLabelContentRef().GetText().GetSTDString(), "Output level");
    EXPECT_EQ(knob.GetLabelContentRef().Data().TextAlignment.GetBits(), CentredLine) << "centred all the same";
    EXPECT_EQ(left.Data().TextAlignment.GetBits(), 0) << "the caller's content is not changed";

    // GetLabelContent hands out a handle to the label itself.
    const MContent handle = knob.GetLabelContent();
    // Compares addresses, not texts: an equal copy would fail here.
    EXPECT_EQ(&handle.Data(), &knob.GetLabelContentRef().Data());
    EXPECT_EQ(knob.GetValueName(false).GetSTDString(), "Output level") << "names the value in text entry";
}

TEST_F(MKnobTest, TheTextAreaStartsRightOfTheKnobSquare)
{
    // A value of many steps: a click on the text opens the text entry rather than a menu.
    auto& knob = Placed(*new MKnob(Window, "k", "Gain", NewInt(3, 0, 3999), true), MRectT<int>(10, 10, 109, 49));
    MTestGUI::Show(Window);
    // Set by hand after the window is shown, so that the cases have known limits and the layout
    // does not replace them. Columns 2 to 97 and rows 2 to 37 belong to it, both ends included.
    knob.ClientRect = MRectT<int>(2, 2, 97, 37);
    struct Case
    {
        MVector2DT<int> Position;
        bool Text;
    };
    // Positions are relative to the knob. It is 40 pixels high, so the square reaches to x = 40
    // and text begins at 41, provided the point is also inside the client rectangle.
    const Case cases[] = {
        {{40, 20}, false}, // x equal to the height: still the knob
        {{41, 20}, true},  {{97, 2}, true}, {{97, 37}, true}, // edges of the client rectangle count
        {{98, 20}, false}, {{41, 1}, false}, {{41, 38}, false},
    };
    for (const Case& test : cases)
        EXPECT_EQ(knob.IsTextArea(test.Position), test.Text) << test.Position.X << "," << test.Position.Y;

    // A click on the text opens text entry; one on the knob starts a drag.
    Gui.Services.Calls.clear();
    // The knob starts at (10, 10) in the window, so 10 + 41 and 30 mean the point (41, 20) of the
    // table above, the first column of the text.
    Window.EventDispatcher(Event(MSystemEventType::LeftButtonDown, {10 + 41, 30}));
    Window.EventDispatcher(Event(MSystemEventType::LeftButtonUp, {10 + 41, 30}));
    EXPECT_EQ(Gui.Services.CallsOf("ShowEditText").size(), 1u);
    // One pixel further left is still the square, so the same press starts a drag instead of a
    // text entry.
    Window.EventDispatcher(Event(MSystemEventType::LeftButtonDown, {10 + 40, 30}));
    EXPECT_TRUE(knob.Dragging);
    Window.EventDispatcher(Event(MSystemEventType::LeftButtonUp, {10 + 40, 30}));
}

TEST_F(MKnobTest, HelpDescribesEachKind)
{
    MKnob knob(Window, "k", "Gain");
    MRotator rotator(Window, "r", "Pan");
    MValueButton button(Window, "v");
    struct Case
    {
        MControl* Control;
        const char* Name;
        const char* Description;
    };
    // A rotator has no help of its own and answers with the knob's name and text.
    const Case cases[] = {
        {&knob, "Knob", "Knob simulates physical knobs used to edit various values."},
        {&rotator, "Knob", "Knob simulates physical knobs used to edit various values."},
        {&button, "Value button",
         "Value button is an alternative to the knobs and its main advantage is that it is very small. In some cases "
         "the button simply serves as a clickable item and a menu is shown when clicked. However the mouse wheel and "
         "other controls still do work."},
    };
    for (const Case& test : cases)
    {
        MXmlItem help;
        test.Control->GetHelpInfo(help);
        EXPECT_EQ(help.GetAttribute("controlname", MStringT<60>()).GetSTDString(), test.Name);
        EXPECT_EQ(help.GetAttribute("control", MStringT<60>()).GetSTDString(), test.Description);
        int items = 0;
        // Counts the direct children, which are the usage hints; name and description are
        // attributes of the item itself.
        for (MXmlItem* child = help.GetFirstChild(); child != nullptr; child = child->GetNext())
            ++items;
        EXPECT_EQ(items, 7) << test.Name << ": the dragging controls' usage hints come first";
    }
}

TEST_F(MKnobTest, ALabelKnobTakesAWholeRowOfTheContainersGrid)
{
    // The container starts without any layout, so the single one found below must have been made
    // by CreateLabelKnob.
    auto& panel = Placed(*new MControlContainer(Window, "panel"), MRectT<int>(0, 0, 199, 149));
    MKnob* knob = panel.CreateLabelKnob(MContent("Depth"), "Depth", NewInt(1, 0, 9), true);
    ASSERT_EQ(panel.Layouts.Count, 1);
    auto* grid = dynamic_cast<MLayoutGrid*>(panel.Layouts[0]);
    ASSERT_NE(grid, nullptr) << "a grid is made for the knob";
    EXPECT_EQ(grid->Columns, 2);
    EXPECT_EQ(knob->Parent, &panel);
    EXPECT_EQ(knob->ID.GetSTDString(), "Depth");
    EXPECT_EQ(knob->GetLabelContentRef().GetText().GetSTDString(), "Depth");
    // The knob shows its own label, so it needs no label control beside it and takes both columns,
    // where other controls use one for the label and one for themselves.
    EXPECT_EQ(MLayoutGrid::GetHSpan(*knob), 2);

    // The next label and control pair starts a row of its own, and a second knob joins the grid.
    auto& amount = *new MValueButton(panel, "Amount");
    panel.CreateLabelForControl<MLabel>(MContent("Amount"), amount);
    MKnob* second = panel.CreateLabelKnob(MContent("Rate"), "Rate", nullptr, false);
    EXPECT_EQ(panel.Layouts.Count, 1);
    // Cells are addressed by row and column. The wide knob fills row 0, so the label and its
    // button go to row 1 and the second knob to row 2; three rows, none of them skipped.
    EXPECT_EQ(grid->GetCell(0, 0), knob);
    EXPECT_EQ(grid->GetCell(1, 0), amount.LabelControl);
    EXPECT_EQ(grid->GetCell(1, 1), &amount);
    EXPECT_EQ(grid->GetCell(2, 0), second);
    EXPECT_EQ(grid->GetRowCount(), 3);

    // The value test style measures knobs as nothing: the knob asks for a row's height itself.
    knob->MinimalClientSize = MVector2DT<int>(20, 20);
    MTestGUI::Show(Window);
    // The left edge is that of the label column and the right edge, checked next, that of the
    // value column, so the span also holds after the real layout and not just as a setting.
    EXPECT_EQ(knob->Position.X, amount.LabelControl->Position.X);
    EXPECT_EQ(knob->Position.X + knob->Size.X, amount.Position.X + amount.Size.X) << "across both columns";
}

TEST_F(MKnobTest, DefinitionsMakeKnobsRotatorsAndValueButtons)
{
    auto element = ValueTestSupport::ParseElement(
        "<control><knob id=\"gain\" label=\"Gain\"><value type=\"int\" min=\"0\" max=\"2\" value=\"1\"/></knob>"
        "<rotator id=\"pan\" label=\"Pan\"/><valuebutton id=\"mix\"/><knob id=\"bare\"/></control>");
    // The children are appended in the order of the definition, which is what the indices 0 to 3
    // below rely on.
    MControlXmlLoader::CreateChildren(Window, *element, 0);
    ASSERT_EQ(Window.SubControls.Count, 4);

    auto* gain = dynamic_cast<MKnob*>(Window.SubControls[0]);
    ASSERT_NE(gain, nullptr);
    EXPECT_EQ(gain->ControlType, MControlType::Knob);
    EXPECT_EQ(gain->ID.GetSTDString(), "gain");
    EXPECT_EQ(gain->GetLabelContentRef().GetText().GetSTDString(), "Gain");
    EXPECT_EQ(gain->GetLabelContentRef().Data().TextAlignment.GetBits(), CentredLine);
    ASSERT_NE(gain->Value, nullptr);
    EXPECT_EQ(gain->Value->GetText().GetSTDString(), "1");
    // The step is worked out in the constructor, where this knob had no value yet, and loading the
    // value later does not change it.
    EXPECT_EQ(gain->Drag.UnitsPerStep, 1) << "a value from the definition keeps one unit per step";

    auto* pan = dynamic_cast<MRotator*>(Window.SubControls[1]);
    ASSERT_NE(pan, nullptr);
    EXPECT_EQ(pan->ControlType, MControlType::Rotator);
    EXPECT_EQ(pan->Font, MStdFont::Large1);
    EXPECT_EQ(pan->GetLabelContentRef().GetText().GetSTDString(), "Pan");

    auto* mix = dynamic_cast<MValueButton*>(Window.SubControls[2]);
    ASSERT_NE(mix, nullptr);
    EXPECT_EQ(mix->Value, nullptr);
    EXPECT_EQ(mix->Drag.UnitsPerStep, 1);
    EXPECT_EQ(mix->ContentAlpha, 180);

    auto* bare = dynamic_cast<MKnob*>(Window.SubControls[3]);
    ASSERT_NE(bare, nullptr);
    // Without a label attribute the name stays empty; the ID is not used instead.
    EXPECT_TRUE(bare->GetLabelContentRef().GetText().IsEmpty());

    // A later definition without "label" keeps the name.
    gain->LoadDefinition(*ValueTestSupport::ParseElement("<knob/>"));
    EXPECT_EQ(gain->GetLabelContentRef().GetText().GetSTDString(), "Gain");
}

TEST_F(MKnobTest, TheMinimalSizeIsTheStyles)
{
    MKnob knob(Window, "k", "Gain");
    // The start values are not zero, so the zeros below prove that both were written.
    int width = 5, height = 7;
    knob.GetMinimalClientAreaSize(width, height);
    EXPECT_EQ(width, 0) << "a style without knob sizes answers nothing";
    EXPECT_EQ(height, 0);
    MValueButton button(Window, "v");
    // The qualified name calls the base class's own version and goes past any override in the test
    // style.
    EXPECT_EQ(Style.MStyle::GetValueButtonColor(button), MColor(0, 0, 0, 0)) << "nor a value button colour";

    KnobSizingStyle sizing;
    // The knob gets its style through the window. The test's own style is put back right after the
    // call, because the local object is gone before the window is.
    Window.Style = &sizing;
    knob.GetMinimalClientAreaSize(width, height);
    Window.Style = &Style;
    EXPECT_EQ(sizing.Asked, &knob);
    EXPECT_EQ(width, 33);
    EXPECT_EQ(height, 11);
}

//==============================================================================
// With the textured style of the built-in package

namespace
{
class MKnobTexturedTest : public stylepackage::BuiltInWindowFixture
{
protected:
    // The base class comes first, since it creates the window whose type is set here.
    void SetUp() override
    {
        BuiltInWindowFixture::SetUp();
        Window->ControlType = MControlType::Window;
    }

    // Measures with the font that the style gives this control in its present state, so expected
    // sizes are not fixed numbers and follow the package.
    MVector2DT<int> TextSize(MStdFont::Enum font, MControl& control, const char* text)
    {
        return Style.GetFont(font, &control, control.GetControlState())->GetTextSize(MStringT<60>(text));
    }
};
} // namespace

TEST_F(MKnobTexturedTest, ClearingShowValueTextSizesTheKnobWithoutItsValueText)
{
    // Seven digits make the value text wider than the label, so the measured width shows which of
    // the two was used.
    MKnob knob(*Window, "k", "Pan", NewInt(1234567, 0, 9999999), true);
    const MVector2DT<int> value = TextSize(Style.Knob.FontUnits, knob, "1234567");
    const MVector2DT<int> label = TextSize(Style.Knob.FontLabel, knob, "Pan");
    // Without this difference the width checks below could not tell a knob with value text from
    // one without.
    ASSERT_GT(value.X, label.X);

    int width = 0, height = 0;
    knob.GetMinimalClientAreaSize(width, height);
    EXPECT_EQ(width, value.X);
    // Width and height are each the larger of the two texts, not their sum.
    EXPECT_EQ(height, std::max(value.Y, label.Y));

    knob.ShowValueText = false;
    // Cleared so that the results of the first measurement cannot pass for those of the second.
    width = height = 0;
    knob.GetMinimalClientAreaSize(width, height);
    EXPECT_EQ(width, label.X) << "the label alone";
    EXPECT_EQ(height, label.Y);

    // A rotator measures with the rotator descriptor's fonts.
    MRotator rotator(*Window, "r", "Pan");
    rotator.ShowValueText = false;
    width = height = 0;
    rotator.GetMinimalClientAreaSize(width, height);
    EXPECT_EQ(width, TextSize(Style.Rotator.FontLabel, rotator, "Pan").X);
}

TEST_F(MKnobTexturedTest, TheBackgroundIsTheKnobOfTheDescriptorOfItsNearestContainer)
{
    // Every placement its own descriptor, so that the one painted with can be told apart by the
    // value it was last painted at.
    for (int i = 0; i < MTexturedStyle::RotatorVariantCount; ++i)
        Style.RotatorsInUse[i] = &Style.RotatorVariants[i];
    // The panel is none of the three special containers, so its controls fall back to the general
    // descriptors. The inner control container sits in the editor, which shows that the nearest
    // one decides and not the outermost.
    MControlContainer control(*Window, "control");
    MDisplayContainer display(*Window, "display");
    MEditorContainer editor(*Window, "editor");
    MPanel panel(*Window, "panel");
    MControlContainer inner(editor, "inner");
    struct Case
    {
        const char* Name;
        MControl* Parent;
        bool Rotator;
        MTexturedDescriptors::RotatorDescriptor* Expected;
    };
    const Case cases[] = {
        {"knob in a control", &control, false, &Style.RotatorVariants[MTexturedStyle::KnobInControl]},
        {"knob in a display", &display, false, &Style.RotatorVariants[MTexturedStyle::KnobInDisplay]},
        {"knob in an editor", &editor, false, &Style.RotatorVariants[MTexturedStyle::KnobInEditor]},
        {"knob in a panel", &panel, false, &Style.Knob},
        {"knob in the window", Window, false, &Style.Knob},
        {"knob in a control in an editor", &inner, false, &Style.RotatorVariants[MTexturedStyle::KnobInControl]},
        {"rotator in a control", &control, true, &Style.RotatorVariants[MTexturedStyle::RotatorInControl]},
        {"rotator in a display", &display, true, &Style.RotatorVariants[MTexturedStyle::RotatorInDisplay]},
        {"rotator in an editor", &editor, true, &Style.RotatorVariants[MTexturedStyle::RotatorInEditor]},
        {"rotator in a panel", &panel, true, &Style.Rotator},
    };
    // Holds the two general descriptors and all the variants, so that a painting with the wrong
    // one cannot go unnoticed.
    std::vector<MTexturedDescriptors::RotatorDescriptor*> all = {&Style.Knob, &Style.Rotator};
    for (auto& variant : Style.RotatorVariants)
        all.push_back(&variant);
    for (const Case& test : cases)
    {
        MKnob* knob = test.Rotator ? new MRotator(*test.Parent, "k", "Gain", NewInt(5, 0, 10), true)
                                   : new MKnob(*test.Parent, "k", "Gain", NewInt(5, 0, 10), true);
        knob->Size = MVector2DT<int>(80, 44);
        // A painted value lies between 0 and 1, so -1 means "not painted in this round". It has to
        // be set again for each case, or the previous case would still show.
        for (auto* descriptor : all)
            descriptor->Value = -1;
        MRecordingDrawer drawer;
        EXPECT_TRUE(Style.PaintBackground(*knob, drawer));
        // 5 in the range 0 to 10 is 0.5, which a double holds exactly. The expected descriptor
        // must have it and the others must still have -1.
        for (auto* descriptor : all)
            EXPECT_EQ(descriptor->Value, descriptor == test.Expected ? 0.5 : -1) << test.Name;
        // Removes the knob from its parent, so that no later case shares the container with it.
        delete knob;
    }
}

TEST_F(MKnobTexturedTest, TheBackgroundShowsTheKnobsLabelAndValueText)
{
    auto* knob = new MKnob(*Window, "k", "Gain", NewInt(7, 0, 10), true);
    knob->Size = MVector2DT<int>(80, 44);
    MRecordingDrawer drawer;
    // This drawer comes with no font of the package, so it gets the one the style would use for a
    // knob in this state.
    drawer.Font = Style.GetFont(MStdFont::Normal, knob, knob->GetControlState());
    Style.PaintBackground(*knob, drawer);
    // Searches for a part of a recorded call. The callers include the quotation marks, so "7"
    // matches a drawn text and not a coordinate such as 17.
    const auto has = [&drawer](const std::string& text) {
        for (const std::string& call : drawer.Calls)
            if (call.find(text) != std::string::npos)
                return true;
        return false;
    };
    EXPECT_TRUE(has("\"Gain\""));
    EXPECT_TRUE(has("\"7\""));

    // A control of the kind that is no knob paints an empty knob.
    MControl plain(*Window, "plain");
    plain.ControlType = MControlType::Knob;
    plain.Size = MVector2DT<int>(80, 44);
    MRecordingDrawer empty;
    empty.Font = drawer.Font;
    EXPECT_TRUE(Style.PaintBackground(plain, empty));
    for (const std::string& call : empty.Calls)
        EXPECT_EQ(call.find("\"7\""), std::string::npos);
}

TEST_F(MKnobTexturedTest, AValueButtonsColourFieldFollowsItsOwnSettings)
{
    MValueButton button(*Window, "v", NewInt(5, 0, 10), true);
    EXPECT_EQ(Style.GetValueButtonColor(button), Style.ComputeValueButtonColor(button, -1, -1, false))
        << "the style's metrics for negative settings";
    // Zero is a setting of its own and does not count as missing: the result is the plain shape
    // colour and not the style's metrics.
    button.ButtonColorize = 0;
    button.ButtonAlpha = 0;
    EXPECT_EQ(Style.GetValueButtonColor(button), button.GetColor(MStdColor::Shape)) << "no pull, alpha kept";
    // Now just the alpha differs from the case before, and both settings are passed on as they
    // are, 0 for the colouring and 128 for the alpha.
    button.ButtonAlpha = 128;
    EXPECT_EQ(Style.GetValueButtonColor(button), Style.ComputeValueButtonColor(button, 0, 128, false));
}
