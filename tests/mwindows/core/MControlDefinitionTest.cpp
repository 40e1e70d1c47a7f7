/*
 * Loads controls from XML definitions and checks the result at three depths. The registry tests
 * ask which element and value names are known and what they create. The attribute tests load one
 * control at a time and look at its fields after parsing, defaulting and clamping. The remaining
 * tests load whole trees, where children join layouts while the loader walks the elements, then
 * show the window so that the layouts run, and finally compare rectangles and pixels. Errors
 * arrive as exceptions, and controls built before the error stay in the window.
 */
#include "mwindows/core/MControl.h"
#include "mwindows/core/MControlContainers.h"
#include "mwindows/core/MControlXmlLoader.h"
#include "kernel/MException.h"
#include "kernel/MStringAndHash.h"
#include "kernel/MXmlItem.h"
#include "mwindows/layouts/MLayoutCorner.h"
#include "mwindows/layouts/MLayoutGrid.h"
#include "mwindows/layouts/MLayoutSide.h"
#include "mwindows/values/MValueNumber.h"

#include "../../common/GoldenImage.h"
#include "../support/MTestGUI.h"
#include "../support/MTestPrinters.h"
#include "../values/ValueTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <typeinfo>

//==============================================================================
// Control definitions: the element registry, the attributes every control reads, and whole
// definitions built into control trees, laid out and painted.
//==============================================================================

namespace
{
using ValueTestSupport::ParseElement;

MStringT<60> Text(const std::string& text)
{
    return MStringT<60>(text.data(), static_cast<int>(text.size()));
}

/** A window of the test GUI loaded from a definition (the window's own element). */
struct DefinitionFixture
{
    // Gui is declared before Window, so it exists when the initializer asks it for the window. The
    // definition is loaded into that existing window: the root element describes the window
    // itself, and its children become sub controls.
    explicit DefinitionFixture(const std::string& definition, MVector2DT<int> size = MVector2DT<int>(320, 200))
        : Window(Gui.MakeWindow("window", size))
    {
        Element = ParseElement(definition);
        Window.LoadDefinition(*Element);
    }

    MControl* Find(const char* id) { return FindIn(Window, id); }

    // Searches depth first and tests a control before its children. With a duplicate ID the first
    // in that order wins; the parent itself is not compared, and no match gives null.
    static MControl* FindIn(MControl& parent, const char* id)
    {
        for (MControl* control : parent.SubControls)
        {
            if (control->ID == id)
                return control;
            if (MControl* found = FindIn(*control, id))
                return found;
        }
        return nullptr;
    }

    MControl& Child(int index) { return *Window.SubControls[index]; }

    MTestGUI Gui;
    MControl& Window;
    std::unique_ptr<MXmlItem> Element;
};

/** Controls loaded from one element each, in windows of one test GUI. */
class MControlAttributeTest : public ::testing::Test
{
protected:
    // Takes the attributes as raw XML text, quotes included. Each call makes another window, so a
    // test can hold several controls side by side. The parsed element is freed on return while the
    // control is used on, so a control must not depend on its element after loading.
    MControl& LoadChild(const std::string& attributes)
    {
        MControl& window = Gui.MakeWindow("attributes", MVector2DT<int>(100, 100));
        auto element = ParseElement("<window><control " + attributes + "/></window>");
        window.LoadDefinition(*element);
        return *window.SubControls[window.SubControls.Count - 1];
    }

    // Keeps the windows until the test ends, and with them the controls that LoadChild returns by
    // reference.
    MTestGUI Gui;
};

//==============================================================================
// Registry

TEST(MControlXmlLoaderTest, RegistersEveryNameOnceInShortBuckets)
{
    // Pins the hash to a fixed number, because the bucket of a name depends on it. A changed hash
    // function would show here first and not as a puzzling bucket length below.
    EXPECT_EQ(MGetStringHash(Text("type")), 0x3165b05du);
    EXPECT_EQ(MGetStringHash(Text("TYPE")), 0x3165b05du) << "the hash ignores letter case";

    const MControlXmlLoader& loader = MControlXmlLoader::Instance();
    // The counts change whenever an element or a value type is registered or removed and have to
    // be updated along with it. The limits of 4 and 7 a bucket keep the lookup short: 47 names in
    // 32 buckets, 30 in 8.
    EXPECT_EQ(loader.GetCreatorCount(), 47);
    EXPECT_EQ(loader.GetValueCreatorCount(), 30);
    for (int bucket = 0; bucket < 32; ++bucket)
        EXPECT_LE(loader.GetCreatorBucketList(bucket).Count, 4) << bucket;
    for (int bucket = 0; bucket < 8; ++bucket)
        EXPECT_LE(loader.GetValueCreatorBucket(bucket).Count, 7) << bucket;

    // Covers layouts, controls and different letter case. The second list holds names that must
    // not be found as elements, among them the value type "int", the empty name and a near miss.
    for (const char* name : {"grid", "overlay", "occupyborder", "control", "BUTTON", "Button", "vector2deditor"})
        EXPECT_NE(loader.FindCreator(Text(name)), nullptr) << name;
    for (const char* name : {"int", "value", "item", "", "buttons"})
        EXPECT_EQ(loader.FindCreator(Text(name)), nullptr) << name;
    EXPECT_EQ(loader.FindValueCreator(Text("button")), nullptr) << "element names are no value types";
}

TEST(MControlXmlLoaderTest, ValueTypesCreateTheirClasses)
{
    MControlXmlLoader& loader = MControlXmlLoader::Instance();
    auto first = loader.CreateValue(*ParseElement(R"(<value type="int"/>)"));
    auto second = loader.CreateValue(*ParseElement(R"(<value type="INT32"/>)"));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Two registered names may stand for one class. typeid on the dereferenced pointers compares
    // the classes of the objects, not the declared pointer type.
    EXPECT_EQ(typeid(*first), typeid(*second));
    EXPECT_EQ(typeid(*first), typeid(MValueNumber<int, int, 1, 0>));
    // An unknown or empty type gives null, whereas a missing attribute throws. Callers therefore
    // have to handle both.
    EXPECT_EQ(loader.CreateValue(*ParseElement(R"(<value type="button"/>)")), nullptr);
    EXPECT_EQ(loader.CreateValue(*ParseElement(R"(<value type=""/>)")), nullptr);
    // Caught by hand because the message is compared too. ADD_FAILURE reports the case in which
    // nothing is thrown.
    try
    {
        loader.CreateValue(*ParseElement(R"(<value/>)"));
        ADD_FAILURE() << "a value without type was created";
    }
    catch (const MException& error)
    {
        EXPECT_EQ(error.GetMessage().GetSTDString(), "Could not find required attribute (type).");
    }
}

TEST(MControlXmlLoaderTest, ClassesNotInTheLibraryYetFailPlainly)
{
    MTestGUI gui;
    MControl& window = gui.MakeWindow("window", MVector2DT<int>(100, 100));
    auto element = ParseElement(R"(<window><control id="kept"/><signalgeneratoreditor id="v"/></window>)");
    try
    {
        window.LoadDefinition(*element);
        ADD_FAILURE() << "a signal generator editor was made";
    }
    catch (const MException& error)
    {
        EXPECT_EQ(error.GetMessage().GetSTDString(), "Control \"signalgeneratoreditor\" is not available yet.");
    }
    // Loading is not undone on failure: the first child was finished before the second one threw.
    // A caller that wants all or nothing must remove the controls itself.
    ASSERT_EQ(window.SubControls.Count, 1) << "what was built before stays";
    EXPECT_EQ(window.SubControls[0]->ID, "kept");
}

//==============================================================================
// Attributes

TEST_F(MControlAttributeTest, WordsReadAsNumbersAndFlagsTakeTheLowestBit)
{
    // The attributes are parsed as numbers, and a word has no digits, so "true" gives 0 just like
    // "false". Definitions have to write 1 to switch a flag on.
    MControl& hidden = LoadChild(R"(visible="true" enabled="false" tabstop="2")");
    EXPECT_FALSE(hidden.Flags.Visible) << "true reads as 0";
    EXPECT_FALSE(hidden.Flags.Enabled);
    EXPECT_FALSE(hidden.Flags.TabStop) << "the lowest bit of 2 is 0";

    // Only the lowest bit counts: 3 is binary 11 and 5 is binary 101, so both switch their flag
    // on, while the 2 above is binary 10. One attribute, autodetectminimalsize, sets the flags of
    // both axes.
    MControl& shown = LoadChild(R"(visible="1" tabstop="3" plastic="1" overlaycontrol="5" autodetectminimalsize="0")");
    EXPECT_TRUE(shown.Flags.Visible);
    EXPECT_TRUE(shown.Flags.TabStop);
    EXPECT_TRUE(shown.Flags.Plastic);
    EXPECT_TRUE(shown.Flags.OverlayControl);
    EXPECT_FALSE(shown.Flags.AutoDetectMinimalWidth);
    EXPECT_FALSE(shown.Flags.AutoDetectMinimalHeight);
}

TEST_F(MControlAttributeTest, KeywordsNumbersAndColours)
{
    struct Case
    {
        const char* Attributes;
        MControlType::Enum Type;
        MStdFont::Enum Font;
        int Placement;
        MColor Colorize;
        MVector2DT<int> Position;
    };
    // The colour expected when a definition gives none. Its alpha of 0 sets it apart from the
    // parsed colours below.
    const MColor inherited(0x80, 0x80, 0x80, 0);
    // Each row changes one or two attributes and expects the defaults for the rest. An unreadable
    // controltype becomes Window, while a missing one leaves Control. Six colour digits get alpha
    // 255, and with eight the last two are the alpha, 80 being 128. A leading "#" is not
    // understood and gives opaque black. Numbers stop at the first other character, so "12px" is
    // 12.
    const Case cases[] = {
        {R"(controltype="")", MControlType::Window, MStdFont::Normal, 1, inherited, {0, 0}},
        {R"(controltype="windows")", MControlType::Window, MStdFont::Normal, 1, inherited, {0, 0}},
        {R"(controltype="PANEL" font="heavy")", MControlType::Panel, MStdFont::Normal, 1, inherited, {0, 0}},
        {R"(font="Bold" layoutplacement="top")", MControlType::Control, MStdFont::Bold, 0, inherited, {0, 0}},
        {R"(layoutplacement="left,top")", MControlType::Control, MStdFont::Normal, 5, inherited, {0, 0}},
        {R"(colorize="FF8000")", MControlType::Control, MStdFont::Normal, 1, MColor(255, 128, 0, 255), {0, 0}},
        {R"(colorize="FF800080")", MControlType::Control, MStdFont::Normal, 1, MColor(255, 128, 0, 128), {0, 0}},
        {R"(colorize="#FF8000")", MControlType::Control, MStdFont::Normal, 1, MColor(0, 0, 0, 255), {0, 0}},
        {R"(posx="-5" posy="12px")", MControlType::Control, MStdFont::Normal, 1, inherited, {-5, 12}},
    };
    for (const Case& c : cases)
    {
        MControl& control = LoadChild(c.Attributes);
        EXPECT_EQ(control.ControlType, c.Type) << c.Attributes;
        EXPECT_EQ(control.Font, c.Font) << c.Attributes;
        EXPECT_EQ(control.LayoutPlacement, c.Placement) << c.Attributes;
        EXPECT_EQ(control.Colorize, c.Colorize) << c.Attributes;
        EXPECT_EQ(control.Position, c.Position) << c.Attributes;
    }
    // Text without leading digits reads as 0 and does not keep an earlier size or raise an error.
    EXPECT_EQ(LoadChild(R"(sizex="abc" sizey="40")").Size, MVector2DT<int>(0, 40));
}

TEST_F(MControlAttributeTest, PositionsSizesRatiosAndBordersAreClampedToAMillion)
{
    // Mixes the smallest int, a value one step beyond the bound and one within it: -1000001
    // becomes -1000000, while -7 stays. The bound matters because the smallest int has no positive
    // counterpart, and layouts go on to add and multiply these numbers.
    MControl& low = LoadChild(R"(posx="-2147483648" posy="-1000001" sizex="-2147483648" sizey="-7"
                                 minclientsizex="-2147483648" layoutratiox="-2147483648" layoutborderx="-2147483648")");
    EXPECT_EQ(low.Position, MVector2DT<int>(-1'000'000, -1'000'000));
    EXPECT_EQ(low.Size, MVector2DT<int>(-1'000'000, -7)) << "numbers within the bound read as they stand";
    EXPECT_EQ(low.MinimalClientSize.X, -1'000'000);
    EXPECT_EQ(low.LayoutRatio.X, -1'000'000);
    EXPECT_EQ(low.LayoutBorder.X, -1'000'000);

    // Here sizey is exactly the bound and must come through unchanged, so the limit itself is
    // allowed.
    MControl& high = LoadChild(R"(posx="2147483647" sizey="1000000" minclientsizey="2147483647"
                                  layoutratioy="2147483647" layoutbordery="2147483647")");
    EXPECT_EQ(high.Position.X, 1'000'000);
    EXPECT_EQ(high.Size.Y, 1'000'000);
    EXPECT_EQ(high.MinimalClientSize.Y, 1'000'000);
    EXPECT_EQ(high.LayoutRatio.Y, 1'000'000);
    EXPECT_EQ(high.LayoutBorder.Y, 1'000'000);
}

TEST_F(MControlAttributeTest, LayoutBordersAreBoundedBeforeTheParentCountsThemTwice)
{
    // Small borders, negative ones included, are taken as written. Only values beyond the bound
    // are changed.
    MControl& sane = LoadChild(R"(layoutborderx="3" layoutbordery="-2")");
    EXPECT_EQ(sane.LayoutBorder, MVector2DT<int>(3, -2));

    // The client control's border pays twice into its window's minimal size.
    MControl& huge = LoadChild(R"(clientlayout="1" layoutborderx="-2000000000" layoutbordery="2000000000")");
    EXPECT_EQ(huge.LayoutBorder, MVector2DT<int>(-1'000'000, 1'000'000));
    // The actual border is checked after Show because that is when the layout has run.
    huge.Window->Show();
    EXPECT_EQ(huge.LayoutBorderActual.Y, 1'000'000);
    // Twice the bounded border is 2000000, which fits an int; twice the 2000000000 from the
    // definition would be 4000000000 and would not. The check is "at least" because other parts
    // may add to the minimal size.
    EXPECT_GE(huge.Window->MinimalSize.Y, 2'000'000);
}

TEST_F(MControlAttributeTest, HelpCaptionAndOrder)
{
    MControl& plain = LoadChild("");
    // 0x1f has the five lowest bits set, and the Help button's 8 is one of them. This is the
    // starting state that the next case must leave alone.
    EXPECT_EQ(plain.CaptionButtons, 0x1f);
    EXPECT_EQ(plain.ID, "") << "controls made from elements have an empty ID";

    MControl& noHelp = LoadChild(R"(showhelp="0")");
    EXPECT_EQ(noHelp.CaptionButtons & 8, 8) << "showhelp 0 leaves the Help button as it is";

    // The element names useparenthelp before help, and yet the flag is set at the end. The loader
    // reads attributes in its own fixed order, so their order in the XML text does not matter, but
    // a change to the order of reading would.
    MControl& helped = LoadChild(R"(useparenthelp="1" help="Read me" caption="Title" captiontype="small")");
    EXPECT_EQ(helped.HelpText, "Read me");
    EXPECT_TRUE(helped.Flags.UseParentHelp) << "useparenthelp is read after help";
    EXPECT_EQ(helped.CaptionText, "Title");
    EXPECT_EQ(helped.CaptionType, MCaptionType::Small) << "captiontype is read after caption";

    MControl& emptyHelp = LoadChild(R"(help="")");
    EXPECT_EQ(emptyHelp.HelpText, "");
    EXPECT_FALSE(emptyHelp.Flags.UseParentHelp);
}

TEST(MControlDefinitionTest, ClientLayoutGoesToTheLastSiblingAskingForIt)
{
    // "a" asks first and is replaced by "b", which must also clear the layout flag of "a". "c"
    // carries the attribute with 0, which does not count as asking.
    DefinitionFixture f(R"(<window><control id="a" clientlayout="1"/><control id="b" clientlayout="1"/>
                           <control id="c" clientlayout="0"/></window>)");
    EXPECT_EQ(f.Window.ClientLayoutControl, f.Find("b"));
    EXPECT_FALSE(f.Find("a")->Flags.InLayout);
    EXPECT_TRUE(f.Find("b")->Flags.InLayout);
}

//==============================================================================
// Layouts and controls from elements

TEST(MControlDefinitionTest, ChildrenJoinTheLastLayoutMadeForTheirParent)
{
    // Layouts are no controls: nested or not, they all end up in the window's one list, in the
    // order of their opening tags. A new control joins the last entry of that list, and a closing
    // tag does not bring the outer layout back.
    DefinitionFixture f(R"(<window>
        <vertical layoutspace="3">
          <control id="first" space="7"/>
          <left><control id="side"/></left>
          <control id="after"/>
          <control id="client" clientlayout="1"/>
          <int/>
        </vertical>
        <grid columns="2"><display id="d"/><editor id="e" hspan="2"/></grid>
      </window>)");
    ASSERT_EQ(f.Window.Layouts.Count, 3);
    auto* vertical = dynamic_cast<MLayoutVertical*>(f.Window.Layouts[0]);
    auto* left = dynamic_cast<MLayoutLeft*>(f.Window.Layouts[1]);
    auto* grid = dynamic_cast<MLayoutGrid*>(f.Window.Layouts[2]);
    ASSERT_TRUE(vertical && left && grid);
    EXPECT_EQ(vertical->Space, 3);
    // Only "first" comes before the nested layout opens. "side" and "after" then both go to the
    // left layout, although "after" is written inside the vertical one.
    ASSERT_EQ(vertical->Controls.Count, 1);
    EXPECT_EQ(vertical->Controls[0], f.Find("first"));
    // The control's own space attribute is kept as its layout parameter, apart from the
    // layoutspace of the layout.
    EXPECT_EQ(f.Find("first")->LayoutParams, 7);
    ASSERT_EQ(left->Controls.Count, 2) << "a control after a nested layout joins that layout";
    EXPECT_EQ(left->Controls[1], f.Find("after"));
    EXPECT_EQ(f.Window.ClientLayoutControl, f.Find("client")) << "the client-layout control joins no layout";
    EXPECT_EQ(f.Find("d")->ControlType, MControlType::Display);
    EXPECT_EQ(f.Find("e")->ControlType, MControlType::Editor);
    EXPECT_EQ(grid->Columns, 2);
    // first, side, after, client, d and e. An element name that is not registered for controls is
    // passed over without an error.
    EXPECT_EQ(f.Window.SubControls.Count, 6) << "the \"int\" element is skipped";
}

TEST(MControlDefinitionTest, CornerTargetsAreRequiredAndChecked)
{
    {
        // The target name ignores letter case. Two controls claim corner 3: the later one gets it,
        // and the earlier one must lose its layout flag, or it would count as laid out while no
        // layout places it.
        DefinitionFixture f(R"(<window><corner><control id="b" target="BOTTOM"/><control id="x" target="corner3"/>
                               <control id="y" target="corner3"/></corner></window>)");
        auto* corner = dynamic_cast<MLayoutCorner*>(f.Window.Layouts[0]);
        ASSERT_NE(corner, nullptr);
        EXPECT_EQ(corner->BottomLayout.Controls.Count, 1);
        EXPECT_EQ(corner->Corners[3], f.Find("y"));
        EXPECT_FALSE(f.Find("x")->Flags.InLayout);
    }
    // One definition has no target and the other an unknown one. Both must throw, since a corner
    // layout has no default place for a control.
    for (const char* definition : {R"(<window><corner><control/></corner></window>)",
                                   R"(<window><corner><control target="middle"/></corner></window>)"})
    {
        MTestGUI gui;
        MControl& window = gui.MakeWindow("window", MVector2DT<int>(100, 100));
        EXPECT_THROW(window.LoadDefinition(*ParseElement(definition)), MException) << definition;
        // The control exists before its target is looked up, so it is still a child of the window
        // after the exception.
        EXPECT_EQ(window.SubControls.Count, 1) << "the control made so far stays";
    }
}

TEST(MControlDefinitionTest, ExtremeNumbersAreLaidOutAndPaintedWithoutOverflow)
{
    // Each definition once overflowed int somewhere in the layouts or the control's sizing.
    const char* const definitions[] = {
        R"(<window><vertical><control layoutborderx="2147483647" layoutbordery="2147483647" minclientsizex="5"/>
           <control/></vertical></window>)",
        R"(<window><grid columns="3"><control sizex="2147483647" hspan="2"/><control sizex="2147483647"/>
           <control sizex="2147483647"/><control sizex="2147483647" layoutratiox="2147483647"/>
           <control layoutratiox="2147483647"/></grid></window>)",
        R"(<window><left><control sizey="2147483647" space="2147483647"/>
           <control sizey="2147483647" space="2147483647"/></left>
           <top layoutspace="2147483647"><control sizex="2147483647" layoutratiox="2147483647"/>
           <control layoutratiox="2147483647"/></top></window>)",
        R"(<window><corner layoutspace="2147483647"><control target="corner0" minclientsizex="2147483647"/>
           <control target="corner1"/><control target="left" layoutborderx="2147483647"/>
           <control target="right" layoutborderx="-2147483648"/></corner></window>)",
        R"(<window><occupyborder x1="2147483647" y1="2147483647" x2="2147483647" y2="-2147483648"/></window>)",
        R"(<window><control posx="-2147483648" posy="-2147483648" sizex="0" sizey="0"/>
           <control posx="2147483647" posy="2147483647" sizex="2147483647" sizey="2147483647"/></window>)",
        R"(<window><grid columns="1000" deflayoutborderx="2147483647" verticalfill="1">
           <control hspan="1000" vspan="1000" layoutratioy="2147483647"/>
           <control layoutratiox="2147483647" layoutratioy="5"/></grid></window>)",
    };
    for (const char* definition : definitions)
    {
        MTestGUI gui;
        MControl& window = gui.MakeWindow("window", MVector2DT<int>(160, 120));
        window.LoadDefinition(*ParseElement(definition));
        // Loading only stores the numbers. Showing runs the layouts, and the two calls after it
        // take the resulting rectangles through invalidation and painting, so the arithmetic of
        // all three stages is reached.
        gui.Show(window);
        gui.Windows.PerformQueuedInvalidations();
        gui.System->PaintPending();
        // Signed overflow is undefined in C++, so a positive size only rules out its plainest
        // effect. A build that traps overflow, such as one with UndefinedBehaviorSanitizer,
        // reports it at the place where it happens.
        EXPECT_GT(window.Size.X, 0) << definition;
        EXPECT_GT(window.Size.Y, 0) << definition;
    }
}

TEST(MControlDefinitionTest, DeepNestingIsRefusedWithAMessage)
{
    std::string definition = "<window>";
    // Far beyond the limit of 256, so the loader must stop by counting levels and not by running
    // out of stack. The parser has to get through all 5000 levels first, since the limit tested
    // here belongs to the loader.
    for (int level = 0; level < 5000; ++level)
        definition += "<control>";
    for (int level = 0; level < 5000; ++level)
        definition += "</control>";
    definition += "</window>";
    MTestGUI gui;
    MControl& window = gui.MakeWindow("window", MVector2DT<int>(100, 100));
    auto element = ParseElement(definition);
    try
    {
        window.LoadDefinition(*element);
        ADD_FAILURE() << "5000 levels were built";
    }
    catch (const MException& error)
    {
        EXPECT_EQ(error.GetMessage().GetSTDString(), "The control definition is nested more than 256 levels deep.");
    }
    // Controls made before the limit was reached may remain in the window, but never more than the
    // limit.
    EXPECT_LE(window.GetSubControlTotalCount(), MControlXmlLoader::MaximalDepth);
}

//==============================================================================
// A whole dialog

/** The dialog of the control-tree picture, as a definition (without reversed buttons and filled list). */
const char* const DialogDefinition = R"(<window id="dialog">
  <top>
    <control id="title" sizex="10" sizey="22" minclientsizex="10" minclientsizey="22" layoutratiox="100" layoutratioy="0" layoutborderx="1" layoutbordery="1"/>
  </top>
  <bottom>
    <control id="ok" sizex="70" sizey="22" minclientsizex="70" minclientsizey="22" layoutratiox="0" layoutratioy="0" layoutborderx="1" layoutbordery="1"/>
    <control id="cancel" sizex="70" sizey="22" minclientsizex="70" minclientsizey="22" layoutratiox="0" layoutratioy="0" layoutborderx="1" layoutbordery="1"/>
  </bottom>
  <left>
    <control id="tab1" minclientsizex="56" minclientsizey="24" layoutratiox="0" layoutratioy="0" layoutborderx="1" layoutbordery="1"/>
    <control id="tab2" minclientsizex="56" minclientsizey="24" layoutratiox="0" layoutratioy="0" layoutborderx="1" layoutbordery="1"/>
    <control id="tab3" minclientsizex="56" minclientsizey="24" layoutratiox="0" layoutratioy="0" layoutborderx="1" layoutbordery="1"/>
  </left>
  <right>
    <control id="frame" controltype="empty" minclientsizex="90" minclientsizey="60" layoutratiox="0" layoutratioy="100" layoutborderx="1" layoutbordery="1">
      <corner>
        <control id="vbar" target="right" minclientsizex="8" minclientsizey="8" layoutratiox="0" layoutratioy="100"/>
        <control id="hbar" target="bottom" minclientsizex="8" minclientsizey="8" layoutratiox="100" layoutratioy="0"/>
        <control id="box" target="corner3" minclientsizex="8" minclientsizey="8"/>
      </corner>
      <control id="list" clientlayout="1" layoutratiox="100" layoutratioy="100"/>
    </control>
  </right>
  <control id="form" clientlayout="1" layoutborderx="2" layoutbordery="2">
    <grid columns="2" layoutspace="2">
      <control id="label1" minclientsizex="44" minclientsizey="16" layoutratiox="0" layoutratioy="0" layoutborderx="1" layoutbordery="1"/>
      <control id="field1" minclientsizex="40" minclientsizey="16" layoutratiox="100" layoutratioy="0" layoutborderx="1" layoutbordery="1"/>
      <control id="label2" minclientsizex="44" minclientsizey="16" layoutratiox="0" layoutratioy="0" layoutborderx="1" layoutbordery="1"/>
      <control id="field2" minclientsizex="40" minclientsizey="16" layoutratiox="100" layoutratioy="0" layoutborderx="1" layoutbordery="1"/>
      <control id="label3" minclientsizex="44" minclientsizey="16" layoutratiox="0" layoutratioy="0" layoutborderx="1" layoutbordery="1"/>
      <control id="field3" minclientsizex="40" minclientsizey="16" layoutratiox="100" layoutratioy="0" layoutborderx="1" layoutbordery="1"/>
    </grid>
  </control>
</window>)";

// Lists the controls below the window as text, one a line, with inclusive corners: a control at 1
// that is 318 wide ends at 1 + 318 - 1 = 318. One string comparison then shows all moved controls
// at once.
std::string Rectangles(MControl& window)
{
    std::string text;
    // The chain runs through controls of every depth, so no recursion is needed. It may end in
    // null or lead back to the window, and both stop the walk.
    for (MControl* control = window.NextInChain; control != nullptr && control != &window;
         control = control->NextInChain)
    {
        const MVector2DT<int> at = control->WindowPosition;
        text += control->ID.GetSTDString() + " (" + std::to_string(at.X) + "," + std::to_string(at.Y) + "," +
                std::to_string(at.X + control->Size.X - 1) + "," + std::to_string(at.Y + control->Size.Y - 1) + ")\n";
    }
    return text;
}

TEST(MControlDefinitionTest, ADialogDefinitionLaidOutAndPainted)
{
    MTestGUI gui;
    MControl& dialog = gui.MakeWindow("dialog", MVector2DT<int>(320, 200));
    const std::pair<const char*, MColor> fills[] = {
        {"dialog", MColor(0xEE, 0xEC, 0xE6, 255)}, {"title", MColor(0x3A, 0x5F, 0x8F, 255)},
        {"tab1", MColor(0xF2, 0xB1, 0x4C, 255)},   {"tab2", MColor(0xD9, 0xD5, 0xCC, 255)},
        {"tab3", MColor(0xD9, 0xD5, 0xCC, 255)},   {"form", MColor(0xFA, 0xF9, 0xF6, 255)},
        {"ok", MColor(0x4C, 0x9A, 0x5F, 255)},     {"cancel", MColor(0xB5, 0x4C, 0x4C, 255)},
        {"list", MColor(0xFF, 0xFF, 0xFF, 255)},   {"vbar", MColor(0xA8, 0xA4, 0x9C, 255)},
        {"hbar", MColor(0xA8, 0xA4, 0x9C, 255)},   {"box", MColor(0x70, 0x6C, 0x66, 255)}};
    // Fills are looked up by control ID, so they can be set before the controls exist, but must be
    // there before painting. "frame" gets none: it is an empty control that only holds the list
    // and its bars.
    for (const auto& [id, colour] : fills)
        gui.Style.Fills[id] = colour;
    for (const char* label : {"label1", "label2", "label3"})
        gui.Style.Fills[label] = MColor(0xC9, 0xD6, 0xE3, 255);
    for (const char* field : {"field1", "field2", "field3"})
        gui.Style.Fills[field] = MColor(0xFF, 0xFF, 0xFF, 255);
    dialog.LoadDefinition(*ParseElement(DialogDefinition));
    gui.Show(dialog);
    gui.Windows.PerformQueuedInvalidations();
    gui.System->PaintPending();

    // The title is 320 - 2 * 1 = 318 wide, as its ratio of 100 stretches it between its borders.
    // "ok" ends at 70 and "cancel" starts at 74: the three columns between them are the two
    // borders and one pixel of spacing. The tabs keep the same distance downwards, 49 to 53.
    // "form" takes what the four sides leave, less its border of 2, hence 61 after the tabs' 56.
    EXPECT_EQ(Rectangles(dialog), "title (1,1,318,22)\n"
                                  "ok (1,177,70,198)\n"
                                  "cancel (74,177,143,198)\n"
                                  "tab1 (1,26,56,49)\n"
                                  "tab2 (1,53,56,76)\n"
                                  "tab3 (1,80,56,103)\n"
                                  "frame (229,26,318,173)\n"
                                  "vbar (310,26,317,163)\n"
                                  "hbar (229,165,308,172)\n"
                                  "box (310,165,318,173)\n"
                                  "list (229,26,308,163)\n"
                                  "form (61,27,224,172)\n"
                                  "label1 (62,28,105,43)\n"
                                  "field1 (118,28,223,43)\n"
                                  "label2 (62,49,105,64)\n"
                                  "field2 (118,49,223,64)\n"
                                  "label3 (62,70,105,85)\n"
                                  "field3 (118,70,223,85)\n");
    MBitmap shot;
    // Asserted, because without a screenshot there is nothing to compare. The rectangles come
    // first, so a layout change is reported by control name and not only as a difference between
    // pictures.
    ASSERT_TRUE(gui.System->GetScreenshot(dialog, shot));
    // Compare returns a description of the difference, and an empty string means that the picture
    // matches the stored one.
    const std::string difference = GoldenImage::Compare(shot, "control_definition_dialog");
    EXPECT_TRUE(difference.empty()) << difference;
}
} // namespace
