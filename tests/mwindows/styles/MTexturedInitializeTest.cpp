/*
 * Builds style packages in memory or in a scratch folder, loads them and checks what
 * initialisation leaves in the style. Loading, whether from a stream or through a configuration,
 * only chooses the package; Initialize then fills the painters, descriptors, kind records and
 * pointers to the painters in use. With nothing loaded, Initialize takes the built-in package,
 * which the tests reach through the global resource library. That library is shared state, so a
 * test that fills it also clears it.
 */
#include "mwindows/styles/MTexturedStyle.h"

#include "kernel/MException.h"
#include "kernel/MGlobals.h"
#include "mwindows/core/MControl.h"
#include "kernel/MMemoryStream.h"
#include "kernel/MVariant.h"
#include "mwindows/styles/MWindows.h"

#include "MBuiltInResources.h"
#include "StylePackageSupport.h"
#include "TexturedStyleSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>

//==============================================================================
// The textured style's initialisation: every painter and descriptor loaded from the package's
// elements, the per-kind records and default layout borders filled from them.
//==============================================================================

namespace
{
// Read from disk each time Package is called, so tests with their own packages need this font
// installed.
const std::string RobotoRegular = "/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Regular.ttf";

/** A package with one font for every role, the items "strip" (30 x 10), "square" (24 x 24) and "mark", and the given elements. */
std::string Package(const std::string& elements)
{
    std::string fonts;
    // Every role points at the same font item and height; the tests depend on the roles being
    // present, not on how they look.
    for (const char* role : {"normal", "bold", "italic", "small", "large1", "large2", "large3"})
        fonts += std::string("<") + role + " id=\"regular\" height=\"12\"/>";
    return stylepackage::Build("<mstyle><fonts>" + fonts + "</fonts>" + elements + "</mstyle>",
                               {{"regular", stylepackage::ReadFile(RobotoRegular), false},
                                {"strip", stylepackage::SolidTGA(30, 10, 90, 90, 90, 255), true},
                                {"square", stylepackage::SolidTGA(24, 24, 90, 90, 90, 255), true},
                                {"mark", stylepackage::SolidMask(13, 13, 200), true}});
}

// Added to each package that is meant to initialise, because a package without these marks makes
// Initialize throw.
const std::string CheckMarks = "<controlcheckbox iconon=\"mark\" iconoff=\"mark\" icongrayed=\"mark\"/>";

void Initialise(MTexturedStyle& style, MWindowsModule& module, const std::string& bytes)
{
    MMemoryStream stream;
    stream.Write(bytes.data(), static_cast<long long>(bytes.size()));
    // Writing leaves the position at the end of the stream, so without this seek Load would start
    // reading after the package.
    stream.Seek(0, MStream::SeekFromStart);
    style.Load(stream);
    // Initialize works on the package just loaded, so the order is fixed. An exception from either
    // call goes on to the test.
    style.Initialize(module);
}

MVector2DT<int> FirstImageSize(const MTexturedPainters::ControlPainter& painter)
{
    const MTexturedPainters::Painter& normal = painter.GetNormal();
    // A painter without images gives 0 x 0, so a comparison with an expected size fails instead of
    // reading an empty list.
    return normal.HasImages() ? normal.Images.front()->Bitmap.Size : MVector2DT<int>(0, 0);
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    // The stream is a temporary, destroyed at the end of this statement, so the file is flushed
    // and closed before the caller goes on to load it.
    std::ofstream(path, std::ios::binary) << bytes;
}

/** A configuration item naming a style. */
struct StyleItem : MXmlItem
{
    explicit StyleItem(const char* style) { SetAttribute("Style", MVariant(MStringT<60>(style))); }
};

// Returns the text of an MException, or an empty text when the action completes. Other exceptions
// are not caught and fail the test.
std::string Message(const std::function<void()>& action)
{
    try
    {
        action();
    }
    catch (MException& failure)
    {
        return failure.GetMessage().GetSTDString();
    }
    return "";
}

/** Fonts come from the package only. */
class MTexturedInitializeTest : public stylepackage::FontFixture
{
};
} // namespace

TEST_F(MTexturedInitializeTest, TheBuiltInPackageFillsEveryKindRecord)
{
    MMemoryStream image;
    // The library is filled by hand here so that Initialize finds the built-in package without an
    // earlier Load.
    image.Attach(MBuiltInResources::GetData(), MBuiltInResources::GetSize());
    MGlobalsInstance.ResourceLibrary.Load(image);
    MWindowsModule module;
    TexturedTestStyle style;
    style.Initialize(module); // the built-in package
    // Cleared as soon as the style is initialised, so later tests do not find the package; the
    // checks below use what the style has already taken from it.
    MGlobalsInstance.ResourceLibrary.Clear();

    // This loop and the next split all kinds between them: these three have no painter and every
    // other kind must have one. A new kind is covered without a change here, and fails until it
    // has a painter.
    for (MControlType::Enum kind : {MControlType::Empty, MControlType::NoBackground, MControlType::Static})
        EXPECT_EQ(style.Kinds[kind].Painter, nullptr) << kind;
    for (int kind = 0; kind < MControlType::Count; ++kind)
        if (kind != MControlType::Empty && kind != MControlType::NoBackground && kind != MControlType::Static)
        {
            EXPECT_NE(style.Kinds[kind].Painter, nullptr) << kind;
        }
    // Charcoal has no editor element: editors paint with the control painter.
    EXPECT_EQ(style.EditorPainterInUse, &style.CaptionPainters[MTexturedStyle::CaptionControl]);
    // Records point at painters inside the style, so comparing addresses shows which painter a
    // kind shares, not merely one that looks alike.
    EXPECT_EQ(style.Kinds[MControlType::Editor].Painter, &style.CaptionPainters[MTexturedStyle::CaptionControl].Body);
    EXPECT_EQ(style.Kinds[MControlType::Display].Painter, &style.CaptionPainters[MTexturedStyle::CaptionDisplay].Body);
    EXPECT_EQ(style.Kinds[MControlType::Switcher].Painter, &style.ValuePainter);
    EXPECT_EQ(style.Kinds[MControlType::Selector].Painter, &style.SelectorPainter);
    // Values, switchers and selectors have a body of their own, lighter under the mouse.
    for (const MTexturedPainters::ControlPainter* painter : {&style.ValuePainter, &style.SelectorPainter})
    {
        const MColor normal = painter->GetNormal().Color;
        const MColor highlighted = painter->Painters[MTexturedPainters::StateHighlighted].Color;
        EXPECT_EQ(normal.A, 255);
        // Lighter means a larger sum of the three colour channels; a single channel may still
        // fall.
        EXPECT_GT(highlighted.R + highlighted.G + highlighted.B, normal.R + normal.G + normal.B);
    }
    EXPECT_TRUE(style.ValuePainter.Painters[MTexturedPainters::StateClicked].IsLoaded()) << "a clicked value";
    EXPECT_EQ(style.ValuePainter.BorderX, 2);
    EXPECT_EQ(style.Kinds[MControlType::Knob].Painter, &style.Knob.Image);
    // Its knob and rotator variants are disabled: the plain descriptors serve every placement.
    for (int i = 0; i < MTexturedStyle::RotatorVariantCount; ++i)
        EXPECT_EQ(style.RotatorsInUse[i], i < MTexturedStyle::KnobInControl ? &style.Rotator : &style.Knob) << i;
    EXPECT_GT(style.Knob.GetKnobSize(style), 0);
    EXPECT_EQ(style.VTracker.Vertical, 1);
    EXPECT_GT(style.ControlCheckBox.On.Size.X, 0);

    const MTexturedPainters::ControlPainter& box = style.CheckBox.Image;
    // Half of the mark's width plus the content space, rounded up. Border and content offset both
    // move by this amount, and the vertical border stays that of the box image.
    const int shift = (style.CheckBox.On.GetNormal().Width + style.CheckBox.ContentSpace + 1) / 2;
    EXPECT_EQ(style.Kinds[MControlType::CheckBox].Border, MVector2DT<int>(box.BorderX + shift, box.BorderY));
    EXPECT_EQ(style.Kinds[MControlType::CheckBox].ContentOffset.X, box.ContentOffsetX + shift);
}

TEST_F(MTexturedInitializeTest, RecordsBordersVariantsAndTheRotatedVerticalTracker)
{
    MWindowsModule module;
    TexturedTestStyle style;
    // One package covers several rules at once, so each element carries numbers that can be told
    // apart: 3 and 4 for the border, 5 and 6 for the layout border, and a 30 x 10 image where
    // turning must show.
    Initialise(style, module,
               Package(CheckMarks +
                       "<panel><image borderx=\"3\" bordery=\"4\" contentoffsetx=\"1\" invertclicked=\"1\""
                       " deflayoutborderx=\"5\" deflayoutbordery=\"6\"/></panel>"
                       "<window><image><normal><image id=\"square\"/></normal></image></window>"
                       "<checkbox contentspace=\"4\"><image borderx=\"1\"/><on width=\"13\"/></checkbox>"
                       "<tracker><image><normal><image id=\"strip\"/></normal></image></tracker>"
                       "<knob><image><normal><image id=\"square\"/></normal></image></knob>"
                       "<knobineditor enabled=\"1\"><image><normal><image id=\"strip\"/></normal></image></knobineditor>"
                       "<knobindisplay><image><normal><image id=\"strip\"/></normal></image></knobindisplay>"));

    const MTexturedStyle::KindRecord& panel = style.Kinds[MControlType::Panel];
    EXPECT_EQ(panel.Border, MVector2DT<int>(3, 4));
    // The vertical offset is not given in the element and stays 0.
    EXPECT_EQ(panel.ContentOffset, MVector2DT<int>(1, 0));
    EXPECT_TRUE(panel.InvertClicked);
    EXPECT_EQ(style.DefaultLayoutBorders[MControlType::Panel], MVector2DT<int>(5, 6));
    // A window of a single image keeps a standard margin.
    EXPECT_EQ(style.DefaultLayoutBorders[MControlType::Window], MVector2DT<int>(8, 8));
    // (13 + 4 + 1) / 2 = 9 beside the mark.
    EXPECT_EQ(style.Kinds[MControlType::CheckBox].Border.X, 1 + 9);
    // The box image has no content offset of its own, so the shift of 9 stands alone, while the
    // border above adds its 1.
    EXPECT_EQ(style.Kinds[MControlType::CheckBox].ContentOffset.X, 9);

    // Without a vtracker element the horizontal tracker is turned a quarter.
    EXPECT_EQ(FirstImageSize(style.Tracker.Image), MVector2DT<int>(30, 10));
    // The turned image has its sides swapped, from 30 x 10 to 10 x 30.
    EXPECT_EQ(FirstImageSize(style.VTracker.Image), MVector2DT<int>(10, 30));
    EXPECT_EQ(style.VTracker.Vertical, 1);

    // Only an enabled variant replaces the plain knob.
    EXPECT_EQ(style.RotatorsInUse[MTexturedStyle::KnobInEditor], &style.RotatorVariants[MTexturedStyle::KnobInEditor]);
    EXPECT_EQ(FirstImageSize(style.RotatorVariants[MTexturedStyle::KnobInEditor].Image), MVector2DT<int>(30, 10));
    // The knobindisplay element has an image but no enabled attribute, so its image alone does not
    // bring it into use.
    EXPECT_EQ(style.RotatorsInUse[MTexturedStyle::KnobInDisplay], &style.Knob);
    // With no size given for the knob, its size is the side of the 24 x 24 image.
    EXPECT_EQ(style.Knob.GetKnobSize(style), 24);
    // Editors and displays without elements of their own use the control painter.
    EXPECT_EQ(style.DisplayPainterInUse, &style.CaptionPainters[MTexturedStyle::CaptionControl]);
    // The value painter falls back to the edit painter's body, not to the control painter used for
    // displays.
    EXPECT_EQ(style.ValuePainterInUse, &style.CaptionPainters[MTexturedStyle::CaptionEdit].Body);
}

TEST_F(MTexturedInitializeTest, AVerticalTrackerElementWithContentIsLoadedAsItIs)
{
    MWindowsModule module;
    TexturedTestStyle style;
    Initialise(style, module,
               Package(CheckMarks + "<tracker><image><normal><image id=\"strip\"/></normal></image></tracker>"
                                    "<vtracker><image><normal><image id=\"square\"/></normal></image></vtracker>"));
    // A turned copy of the tracker's strip would be 10 x 30, so 24 x 24 can only come from the
    // vtracker element.
    EXPECT_EQ(FirstImageSize(style.VTracker.Image), MVector2DT<int>(24, 24));
}

TEST_F(MTexturedInitializeTest, APackageWithoutListCheckMarksCannotInitialise)
{
    MWindowsModule module;
    TexturedTestStyle style;
    // The package still has its fonts and images; only the check mark element is left out.
    EXPECT_THROW(Initialise(style, module, Package("")), MException);
}

//==============================================================================
// Choosing the package by the configuration's Style

TEST(MTexturedConfigurationTest, OnlyBareFileNamesNameAStyle)
{
    // Spaces and dots within a name are allowed, so a dot alone does not make a name invalid.
    for (const char* name : {"Charcoal", "My style", "dark.v2"})
        EXPECT_TRUE(MTexturedStyle::IsBareStyleName(MStringT<60>(name))) << name;
    // Covers the empty name, the two dot folders, both kinds of slash and a control character.
    for (const char* name : {"", ".", "..", "../Charcoal", "/tmp/evil", "sub/dark", "a\\b", "tab\there"})
        EXPECT_FALSE(MTexturedStyle::IsBareStyleName(MStringT<60>(name))) << name;
}

TEST_F(MTexturedInitializeTest, TheStyleFileNamedByTheConfigurationIsLoadedAndSaved)
{
    // The scratch root stands for the root of the disk, so this folder is the one the style finds
    // as /Library/Styles below.
    const std::string folder = Scratch->Root("Library/Styles");
    std::filesystem::create_directories(folder);
    WriteFile(folder + "/Mine.mstyle", Package(CheckMarks + "<panel><image borderx=\"7\"/></panel>"));
    MWindowsModule module;
    TexturedTestStyle style;
    // Must be set before LoadConfiguration, which looks for the named file in this folder.
    style.ResourcePath = MStringT<60>("/Library/Styles");
    StyleItem item("Mine");
    style.LoadConfiguration(item);
    style.Initialize(module);
    EXPECT_EQ(style.StyleName.GetSTDString(), "Mine");
    // The border of 7 exists only in Mine.mstyle, so it proves that the file was used and not just
    // its name kept.
    EXPECT_EQ(style.Kinds[MControlType::Panel].Border.X, 7);

    MXmlItem saved;
    style.SaveConfiguration(saved);
    EXPECT_EQ(saved.GetAttribute(MStringAndHashT<24>("Style"), MStringT<60>()).GetSTDString(), "Mine");
    // Compares against the item just saved, so saving and comparing have to agree on the attribute
    // they use.
    EXPECT_TRUE(style.IsSameConfiguration(saved));
    StyleItem other("Other");
    EXPECT_FALSE(style.IsSameConfiguration(other));
}

TEST_F(MTexturedInitializeTest, AStyleNameWithAFolderPartFallsBackInsteadOfLeavingTheStyleFolder)
{
    const std::string folder = Scratch->Root("Library/Styles");
    std::filesystem::create_directories(folder);
    // A package beside the style folder that a path in the settings could reach.
    WriteFile(Scratch->Root("Library/evil.mstyle"), Package(CheckMarks + "<panel><image borderx=\"9\"/></panel>"));
    MMemoryStream image;
    image.Attach(MBuiltInResources::GetData(), MBuiltInResources::GetSize());
    // The built-in package has to be available here, since a refused name falls back to it.
    MGlobalsInstance.ResourceLibrary.Load(image);
    MWindowsModule module;
    TexturedTestStyle style;
    style.ResourcePath = MStringT<60>("/Library/Styles");
    for (const char* name : {"../evil", "/Library/evil", "Styles/../../evil"})
    {
        StyleItem item(name);
        style.LoadConfiguration(item);
        // Checked after each name, because every LoadConfiguration chooses a package again.
        EXPECT_EQ(style.StyleName.GetSTDString(), "Charcoal") << name;
    }
    style.Initialize(module);
    MGlobalsInstance.ResourceLibrary.Clear();
    // Looks past the name to the content: the package initialised must not be the marked one.
    EXPECT_NE(style.Kinds[MControlType::Panel].Border.X, 9);
}

TEST_F(MTexturedInitializeTest, WithoutTheNamedOrBuiltInPackageAnyStyleFileServesAndWithoutOneLoadingFails)
{
    const std::string folder = Scratch->Root("Library/Styles");
    std::filesystem::create_directories(folder);
    TexturedTestStyle style;
    style.ResourcePath = MStringT<60>("/Library/Styles");
    StyleItem item("Missing");
    // The folder is empty and this test puts nothing into the resource library, so neither the
    // named file, the built-in package nor any other file can serve.
    EXPECT_EQ(Message([&] { style.LoadConfiguration(item); }), "No styles are available. Please reinstall the software.");

    // A file that is no package has to be passed over rather than end the search, whichever of the
    // two files is tried first.
    WriteFile(folder + "/Broken.mstyle", "not a package");
    WriteFile(folder + "/Plain.mstyle", Package(CheckMarks));
    // The same style object is used again after the failure, so a failed load must leave it able
    // to load.
    style.LoadConfiguration(item);
    EXPECT_EQ(style.StyleName.GetSTDString(), "Plain");
}

TEST_F(MTexturedInitializeTest, AKnobsMinimalClientSizeFitsItsTextsAndOnlyASizingValueTextSetsIt)
{
    MWindowsModule module;
    TexturedTestStyle style;
    Initialise(style, module, Package(CheckMarks));
    MControl knob;
    // A bare control with its type set by hand is enough, as the texts come from the face and not
    // from the control.
    knob.ControlType = MControlType::Knob;
    MTexturedDescriptors::KnobFace face;
    face.Label = MStringT<60>("Gain");
    face.ValueText = MStringT<60>("-12.50 dB");
    // Measured with the descriptor's own fonts, so the expected sizes do not depend on the metrics
    // of the installed font.
    const MVector2DT<int> value = style.GetFont(style.Knob.FontUnits, &knob, {})->GetTextSize(face.ValueText);
    const MVector2DT<int> label = style.GetFont(style.Knob.FontLabel, &knob, {})->GetTextSize(face.Label);
    // Without this the width checks could not tell which of the two texts set the result.
    ASSERT_GT(value.X, label.X);

    // The value text sets the size (a larger one coming in is replaced), the label raises it.
    int width = 500, height = 1;
    style.Knob.GetKnobMinimalClientAreaSize(style, knob, face, width, height);
    EXPECT_EQ(width, value.X);
    EXPECT_EQ(height, std::max(value.Y, label.Y));

    // A value text that does not size the knob leaves what came in, raised to the label.
    face.ValueSizing = false;
    width = 3;
    height = 1;
    style.Knob.GetKnobMinimalClientAreaSize(style, knob, face, width, height);
    EXPECT_EQ(width, label.X);
    EXPECT_EQ(height, label.Y);
}
