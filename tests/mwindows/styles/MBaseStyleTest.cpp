/*
 * Builds style packages in memory, loads them into a base style, initialises it against a GUI
 * module and compares the resulting metrics, fonts, images and colours with values worked out by
 * hand. BaseStyle routes virtual calls to the base style's own code, and Initialised does the load
 * and the Initialize in the order they depend on. Configuration tests first change the loaded
 * resource tree and see the effect after the next Initialize; one of them replaces the
 * process-wide preset store factory for its scope. Geometry, cursor and icon tests work without a
 * package, since borders come from plain fields and pictures from built-in tables. The
 * value-colour tests at the end use the plain test style inside a test GUI.
 */
#include "mwindows/styles/MBaseStyle.h"

#include "kernel/MException.h"
#include "kernel/MMemoryStream.h"
#include "kernel/MResourceLibrary.h"
#include "mwindows/core/MControl.h"
#include "mwindows/styles/MBaseStylePresetManager.h"
#include "mwindows/styles/MWindows.h"

#include "../support/MTestGUI.h"
#include "../support/MTestStyle.h"
#include "StylePackageSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

//==============================================================================
// The base style with a real package: loading and saving it, Initialize (metrics, scale, icons,
// bitmaps, fonts, colours, text shadows), the colour queries, the configuration item and colour
// schemes, the built-in icons and cursors, the generic geometry and the cursor scopes.
//==============================================================================

namespace
{
// The tests depend on this font being installed at this path. Its bytes go into each package
// unaltered, so the save test can compare the font resource with the file again.
const std::string RobotoRegular = "/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Regular.ttf";

/** The test style with the base style's own resources, colours and geometry, and settable borders. */
class BaseStyle : public MTestStyle
{
public:
    // A qualified call is not dispatched virtually, so this and the forwarders below end in the
    // base style's implementation, whatever the test style in between does with the same method.
    void Load(MStream& stream) override { MBaseStyle::Load(stream); }
    void Save(MStream& stream) override { MBaseStyle::Save(stream); }
    void SetResourceLibrary(MResourceLibrary& library) override { MBaseStyle::SetResourceLibrary(library); }
    MAlphaMask* GetIcon(MStdIcon::Enum icon, MControl* control, MControlState::Set state) override
    {
        return MBaseStyle::GetIcon(icon, control, state);
    }
    MBitmap* GetBitmap(MStdBitmap::Enum bitmap, MControl* control, MControlState::Set state) override
    {
        return MBaseStyle::GetBitmap(bitmap, control, state);
    }
    MFont* GetFont(MStdFont::Enum font, MControl* control, MControlState::Set state) override
    {
        return MBaseStyle::GetFont(font, control, state);
    }
    MCursor* GetCursor(MStdCursor::Enum cursor, MControl* control, MControlState::Set state) override
    {
        return MBaseStyle::GetCursor(cursor, control, state);
    }
    MColor GetColor(MStdColor::Enum color, MControl* control, MControlState::Set state) override
    {
        return MBaseStyle::GetColor(color, control, state);
    }
    int GetMetrics(MStyleMetrics::Enum metric) override { return MBaseStyle::GetMetrics(metric); }
    void FinishClientRectangle(MControl& control, MRectT<int>& rect) override
    {
        MBaseStyle::FinishClientRectangle(control, rect);
    }
    bool IsInverted(MControl& control, MControlState::Set state) override
    {
        return MBaseStyle::IsInverted(control, state);
    }
    // The control type, caption type and flag are ignored, so geometry results depend on the three
    // fields below alone and can be worked out by hand.
    int GetCaptionHeight(MControlType::Enum, MCaptionType::Enum, bool) override { return Caption; }
    MVector2DT<int> GetBorderSize(MControlType::Enum, bool inner) override { return inner ? Inner : Outer; }

    int Caption = 20;
    // The getters read these fields on each call, so a test may change a border between two
    // queries without initialising the style again.
    MVector2DT<int> Outer{2, 2};
    MVector2DT<int> Inner{2, 2};
};

/** Root attributes and elements of a package around the fonts every package needs. */
std::string Package(const std::string& rootAttributes, const std::string& fonts = "",
                    const std::string& elements = "")
{
    // Normal has no width while small has one, so the tests can tell the fallback from a value
    // that was read. The height 22 of large3 also decides Large4, which has no element here.
    const std::string defaultFonts =
        "<normal id='regular' height='12' verticalspace='7' spacebetweenchars='0.5'/>"
        "<bold id='regular' height='13' verticalshift='2'/><italic id='regular' height='12' italic='1'/>"
        "<small id='regular' height='11' width='10'/><large1 id='regular' height='17'/>"
        "<large2 id='regular' height='19'/><large3 id='regular' height='22'/>";
    // Fonts passed in replace the whole default list and are not merged with it: a caller that
    // gives just a normal font gets a package without bold. The three resources are the same for
    // each package, which is the count the save test expects.
    return stylepackage::Build("<mstyle " + rootAttributes + "><fonts>" + (fonts.empty() ? defaultFonts : fonts) +
                                   "</fonts>" + elements + "</mstyle>",
                               {{"regular", stylepackage::ReadFile(RobotoRegular), false},
                                {"bitmapyes", stylepackage::SolidTGA(10, 8, 200, 100, 50, 255), true},
                                {"mask", stylepackage::SolidMask(10, 6, 128), true}});
}

// Writing leaves the stream's position behind the last byte, so it is moved back to the start
// before the style reads from it.
void LoadPackage(MBaseStyle& style, const std::string& bytes)
{
    MMemoryStream stream;
    stream.Write(bytes.data(), static_cast<long long>(bytes.size()));
    stream.Seek(0, MStream::SeekFromStart);
    style.Load(stream);
}

// Returns the saved package as a string, so that two saves can be compared byte for byte or fed to
// LoadPackage again.
std::string SavePackage(MBaseStyle& style)
{
    MMemoryStream stream;
    style.Save(stream);
    return stylepackage::Contents(stream);
}

/** A style initialised from a package with the given root attributes (and optional elements). */
struct Initialised
{
    explicit Initialised(const std::string& rootAttributes, const std::string& fonts = "",
                         const std::string& elements = "")
    {
        // Initialize reads the package's resources, so the load has to come first. Anything that
        // must be set between the two steps, such as the DPI multiplier, cannot use this struct.
        LoadPackage(Style, Package(rootAttributes, fonts, elements));
        Style.Initialize(Module);
    }
    // Declared before the style, so it is constructed first and destroyed last: the style goes
    // away while the module it was initialised with still exists.
    MWindowsModule Module;
    BaseStyle Style;
};

/** Fonts come from the package only. */
class MBaseStyleResourcesTest : public stylepackage::FontFixture
{
};

// Only MException is turned into text; another exception type passes through and fails the test by
// itself. The fixed answer for a run without an exception makes a missing failure show up as a
// readable mismatch.
std::string MessageOf(const std::function<void()>& action)
{
    try
    {
        action();
    }
    catch (MException& failure)
    {
        return failure.GetMessage().GetSTDString();
    }
    return "(no exception)";
}

// The resource library is itself the root element of the package, so attributes and child elements
// can be read from it directly. It needs a loaded package, otherwise GetResources throws.
MXmlItem& Root(MBaseStyle& style)
{
    return style.GetResources();
}

// The default "(absent)" keeps a missing attribute apart from one that is present but empty.
std::string RootText(MBaseStyle& style, const char* key)
{
    return Root(style).GetAttribute(MStringAndHashT<24>(MStringT<60>(key)), MStringT<60>("(absent)")).GetSTDString();
}
} // namespace

//==============================================================================
// Initialize

TEST_F(MBaseStyleResourcesTest, InitializeReadsMetricsFontsBitmapsAndTextShadowsFromThePackage)
{
    // One metric is given, one is given as 0 and the rest are left out, which covers a read value,
    // a replaced value and built-in defaults with one package.
    Initialised fixture("XSpaceInMContent='5' AutoColorInvertLimit='0'", "",
                        "<contentrendering><button textshadowalpha='300'/></contentrendering>");
    BaseStyle& style = fixture.Style;
    EXPECT_EQ(style.GetMetrics(MStyleMetrics::XSpaceInMContent), 5);
    EXPECT_EQ(style.GetMetrics(MStyleMetrics::YSpaceInMContent), 2) << "the built-in default";
    EXPECT_EQ(style.GetMetrics(MStyleMetrics::SelectorAlpha), 200);
    EXPECT_EQ(style.GetMetrics(MStyleMetrics::AutoColorInvertLimit), 128) << "0 is replaced";
    EXPECT_EQ(style.GetMetrics(MStyleMetrics::DefLayoutSpace), 1);

    MControl control;
    control.ControlType = MControlType::Button;
    // The alpha keeps the low 8 bits of the number: 300 - 256 = 44. It is wrapped here, unlike the
    // state alphas of the colours, which are limited.
    EXPECT_EQ(style.GetTextShadowAlpha(control), 44) << "300 kept in 8 bits";

    MFont& normal = *style.GetFont(MStdFont::Normal, nullptr, {});
    ASSERT_NE(normal.Processor, nullptr);
    EXPECT_EQ(normal.Processor->AskedHeight, 12);
    EXPECT_EQ(normal.Processor->Width, 12) << "no width: the height";
    EXPECT_EQ(normal.VerticalSpace, 7);
    // 26.6 fixed point counts 64 units to the pixel, so 0.5 * 64 = 32.
    EXPECT_EQ(normal.SpaceBetweenChars, 32) << "0.5 pixel in 26.6 fixed point";
    EXPECT_EQ(style.GetFont(MStdFont::Bold, nullptr, {})->VerticalShift, 2);
    EXPECT_EQ(style.GetFont(MStdFont::Small, nullptr, {})->Processor->Width, 10);
    EXPECT_EQ(style.GetFont(MStdFont::Large4, nullptr, {})->Processor->AskedHeight, 66) << "large3 tripled";

    EXPECT_EQ(style.GetBitmap(MStdBitmap::Yes, nullptr, {})->Size, MVector2DT<int>(10, 8));
    // The package holds a picture for Yes but none for No. The query still yields a bitmap, one
    // transparent pixel, so callers get an object they can draw.
    MBitmap& missing = *style.GetBitmap(MStdBitmap::No, nullptr, {});
    ASSERT_EQ(missing.Size, MVector2DT<int>(1, 1));
    EXPECT_EQ(missing.Pixel(0, 0), MColor(0, 0, 0, 0));
}

TEST_F(MBaseStyleResourcesTest, TheResizeFactorScalesMetricsIconsBitmapsAndFonts)
{
    struct Case
    {
        const char* Resize;
        double Factor;
        int IconSize;
        bool LargeIcons;
        int DefLayoutSpace;
        int BitmapWidth;
        int Large4Height;
    };
    // Large4 is tripled before it is scaled: 22 * 3 * 1.3 = 85.8 gives 86, whereas scaling and
    // rounding first would give 29 * 3 = 87. Icons start from 13 pixels, so 13 * 1.3 = 16.9 gives
    // 17, and from 1.4 on the 26-pixel set is the source. Bitmaps follow the factor from 1.5: 10 *
    // 1.5 = 15.
    const Case cases[] = {
        {"1", 1.0, 13, false, 1, 10, 66},
        {"0.05", 1.0, 13, false, 1, 10, 66}, // below 0.1: 1
        {"1000", 1.0, 13, false, 1, 10, 66}, // above 10: 1, so that a package cannot blow images up
        {"nan", 1.0, 13, false, 1, 10, 66},
        {"1.3", 1.3, 17, false, 2, 10, 86},  // small set scaled up
        {"1.4", 1.4, 18, true, 2, 10, 92},   // 18.2; bitmaps keep their size below 1.5
        {"1.5", 1.5, 20, true, 2, 15, 99},   // 19.5 to even
        {"2", 2.0, 26, true, 3, 20, 132},    // DefLayoutSpace 1 + 4 - 2
    };
    for (const Case& c : cases)
    {
        // A new module and style for each factor, so that no scaled image or font of the previous
        // case can be mistaken for a fresh one.
        Initialised fixture(std::string("Resize='") + c.Resize + "'");
        BaseStyle& style = fixture.Style;
        SCOPED_TRACE(c.Resize);
        EXPECT_DOUBLE_EQ(style.GetResizeFactor(), c.Factor);
        EXPECT_EQ(style.IconSize, MVector2DT<int>(c.IconSize, c.IconSize));
        // The set is recognised by the address of its table, so this checks which artwork is
        // scaled, which the icon's size alone would not show.
        EXPECT_EQ(style.IconSet, c.LargeIcons ? MBaseStyle::Icons26 : MBaseStyle::Icons13);
        EXPECT_EQ(style.GetMetrics(MStyleMetrics::DefLayoutSpace), c.DefLayoutSpace);
        EXPECT_EQ(style.GetBitmap(MStdBitmap::Yes, nullptr, {})->GetWidth(), c.BitmapWidth);
        EXPECT_EQ(style.GetFont(MStdFont::Large4, nullptr, {})->Processor->AskedHeight, c.Large4Height);
        MAlphaMask& icon = *style.GetIcon(MStdIcon::Add, nullptr, {});
        EXPECT_EQ(icon.Size, MVector2DT<int>(c.IconSize, c.IconSize));
        // The mask in the package is 10 x 6. At 1.3 it becomes 13 wide, while the bitmap of the
        // same width stays at 10 because it is below the bitmap threshold.
        MAlphaMask mask;
        style.LoadStyleAlphaMask(mask, "mask", true);
        EXPECT_EQ(mask.Size, MVector2DT<int>(style.ConvertStandardX(10), style.ConvertStandardY(6)))
            << "masks always follow the factor";
    }
}

TEST_F(MBaseStyleResourcesTest, OutsizedLengthsOfAPackageAreLimitedInsteadOfOverflowing)
{
    // 2000000000 * 4 is 8000000000, beyond the largest int 2147483647. The heights 1e30 and nan
    // and the width -5 must get through Initialize without throwing, as the queries below need a
    // finished style.
    Initialised fixture("XSpaceInMContent='2000000000' Resize='4'",
                        "<normal id='regular' height='1e30' width='-5'/><bold id='regular' height='nan'/>"
                        "<italic id='regular' height='12'/><small id='regular' height='11'/>"
                        "<large1 id='regular' height='17'/><large2 id='regular' height='19'/>"
                        "<large3 id='regular' height='22'/>");
    BaseStyle& style = fixture.Style;
    EXPECT_EQ(style.GetMetrics(MStyleMetrics::XSpaceInMContent), INT_MAX) << "saturated, not wrapped";
    // The lower end saturates as well: -2000000000 * 4 would be -8000000000.
    EXPECT_EQ(style.ConvertStandardX(-2000000000), INT_MIN);
    // A height is limited before the factor 4 applies, so the bound is 4 * 4096 = 16384. The check
    // is an upper bound and leaves the exact limit open.
    EXPECT_LE(style.GetFont(MStdFont::Normal, nullptr, {})->Processor->AskedHeight, 4 * 4096);
    EXPECT_LE(style.GetFont(MStdFont::Large4, nullptr, {})->Processor->AskedHeight, 4 * 66);
}

TEST_F(MBaseStyleResourcesTest, TheDPIMultiplierJoinsTheResizeFactor)
{
    // Module and style are set up by hand because the multiplier must be in place before
    // Initialize combines it with the package's factor: 1.25 * 1.6 = 2.0, and 13 * 2 = 26.
    MWindowsModule module;
    BaseStyle style;
    LoadPackage(style, Package("Resize='1.25'"));
    style.DPIMultiplier = 1.6;
    style.Initialize(module);
    EXPECT_DOUBLE_EQ(style.GetResizeFactor(), 2.0);
    EXPECT_EQ(style.ConvertStandardY(13), 26);
}

TEST_F(MBaseStyleResourcesTest, PackageFailuresAreReportedByName)
{
    MWindowsModule module;
    BaseStyle style;
    // Before the first load there are no resources at all, and reading and saving report this with
    // the same message.
    EXPECT_EQ(MessageOf([&] { style.GetResources(); }), "Style resources have not been loaded.");
    EXPECT_EQ(MessageOf([&] { MMemoryStream out; style.Save(out); }), "Style resources have not been loaded.");

    // The three packages fail at successive points: no fonts element, then no bold element, then a
    // normal font whose id names no resource. The last one lacks bold too, but the unknown font is
    // reported first. The same style is loaded again each time, so a failed Initialize does not
    // block the next load.
    LoadPackage(style, stylepackage::Build("<mstyle/>", {}));
    EXPECT_EQ(MessageOf([&] { style.Initialize(module); }), "Could not find required subitem (fonts).");
    LoadPackage(style, Package("", "<normal id='regular' height='12'/>"));
    EXPECT_EQ(MessageOf([&] { style.Initialize(module); }), "Could not find required subitem (bold).");
    LoadPackage(style, Package("", "<normal id='nosuchfont' height='12'/>"));
    EXPECT_EQ(MessageOf([&] { style.Initialize(module); }), "No fonts are available on the system.");

    // The style still holds the previous package at this point, so the check that it has no
    // resources afterwards shows that a failed load also drops the old one.
    MMemoryStream damaged;
    damaged.Write("\0\0\0\0\xff\xff\0\0", 8);
    damaged.Seek(0, MStream::SeekFromStart);
    EXPECT_THROW(style.Load(damaged), MException);
    EXPECT_FALSE(style.HasResources()) << "a failed load leaves no package";
}

TEST_F(MBaseStyleResourcesTest, LoadDefaultsReportsWhyTheBuiltInPackageFailedBeforeFailingItself)
{
    // The test program embeds no package.
    static std::string reported;
    // The string is static so that the lambda can use it without capturing it. Being static it
    // also outlives the test, and a repeated run in the same process would otherwise start with
    // the earlier message.
    reported.clear();
    // The hook is shared by the whole process, so the previous one is put back as soon as the call
    // is over and before the reported text is checked.
    auto* const saved = MBaseStyle::PackageErrorHook;
    MBaseStyle::PackageErrorHook = [](const MStringT<60>& message) { reported = message.GetSTDString(); };
    BaseStyle style;
    // Two channels are tested: the hook receives the reason, while the exception carries the
    // general message that no resources are loaded.
    EXPECT_EQ(MessageOf([&] { style.LoadDefaults(); }), "Style resources have not been loaded.");
    MBaseStyle::PackageErrorHook = saved;
    EXPECT_NE(reported.find("mstyle"), std::string::npos) << reported;
}

TEST_F(MBaseStyleResourcesTest, APackageSavedAfterInitializeHoldsTheCreatedElementsAndSavesBackByteForByte)
{
    Initialised fixture("");
    // The package came without colors and contentrendering elements. Initialize adds them to the
    // tree with the values it used, so what is saved here is already the completed package.
    const std::string saved = SavePackage(fixture.Style);
    EXPECT_NE(Root(fixture.Style).GetExistingSubItem(MStringT<60>("colors")), nullptr);
    MXmlItem* rendering = Root(fixture.Style).GetExistingSubItem(MStringT<60>("contentrendering"));
    ASSERT_NE(rendering, nullptr);
    EXPECT_NE(rendering->GetExistingSubItem(MStringT<60>("button")), nullptr);

    // The copy is loaded but not initialised, so nothing is added to its tree and its save has to
    // match the input exactly.
    BaseStyle copy;
    LoadPackage(copy, saved);
    EXPECT_EQ(SavePackage(copy), saved);
    MResourceLibrary& library = copy.GetResources();
    ASSERT_EQ(library.GetItemCount(), 3);
    // Comparing the font with the file on disk shows that a resource survives build, load, save
    // and a second load without a changed byte.
    MMemoryStream& font = library.Get(MStringT<60>("regular")).GetMemoryStream();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(font.GetData()), static_cast<size_t>(font.GetSize())),
              stylepackage::ReadFile(RobotoRegular));
}

//==============================================================================
// Colours

TEST_F(MBaseStyleResourcesTest, InvertedMainColoursKeepHueAndSaturationAndTheConfiguredOnesStay)
{
    // Inversion replaces the brightness by 255 minus it. For 204080 the brightness 128 becomes 127
    // and the other channels shrink in proportion: 32 * 127 / 128 gives 31 and 64 * 127 / 128
    // gives 63. Black becomes white, and both alphas stay as they were.
    Initialised fixture("InvertColors='1' MainColor0='204080FF' MainColor1='00000080'");
    EXPECT_EQ(fixture.Style.MainColors[0], MColor(31, 63, 127, 0xFF));
    EXPECT_EQ(fixture.Style.MainColors[1], MColor(255, 255, 255, 0x80));
    // The configured colour must stay untouched, because it is what gets saved; saving the
    // inverted one would flip the colours with each round trip.
    EXPECT_EQ(fixture.Style.ConfiguredMainColors[0], MColor(0x20, 0x40, 0x80, 0xFF));
}

TEST_F(MBaseStyleResourcesTest, TextAndShapeColoursPairTheMainTextColourWithItsContrast)
{
    struct Case
    {
        const char* Attributes;
        MColor First;
        MColor Second;
    };
    // The first set is for dark backgrounds, the second for light ones. A dark main colour stays
    // in the second set and is raised to brightness 255 for the first: 402010 is multiplied by 255
    // / 64, which gives 255, 127, 63. The light C0C0C0 stays in the first set and is paired with
    // black. The alpha of the main colour goes to both.
    const Case cases[] = {
        {"", MColor(255, 255, 255, 255), MColor(0, 0, 0, 255)}, // NoColor2ForTextAndShapes defaults to 255
        {"NoColor2ForTextAndShapes='0' MainColor2='402010FF'", MColor(255, 127, 63, 0xFF), MColor(0x40, 0x20, 0x10, 0xFF)},
        {"NoColor2ForTextAndShapes='0' MainColor2='C0C0C0FF'", MColor(0xC0, 0xC0, 0xC0, 0xFF), MColor(0, 0, 0, 0xFF)},
        {"NoColor2ForTextAndShapes='0' MainColor2='00000080'", MColor(255, 255, 255, 0x80), MColor(0, 0, 0, 0x80)},
    };
    for (const Case& c : cases)
    {
        Initialised fixture(c.Attributes);
        SCOPED_TRACE(c.Attributes);
        for (MStdColor::Enum color : {MStdColor::Text, MStdColor::Shape})
        {
            // The first index selects the set and the second the colour; text and shapes take the
            // same pair.
            EXPECT_EQ(fixture.Style.StandardColors[0][color], c.First);
            EXPECT_EQ(fixture.Style.StandardColors[1][color], c.Second);
        }
    }
}

TEST_F(MBaseStyleResourcesTest, RedGreenAndBlueTakeTheTextBrightnessInTheFirstSetAndHalfInTheSecond)
{
    Initialised fixture("NoColor2ForTextAndShapes='0' MainColor2='C0C0C0FF'", "",
                        "<colors red='784857FF' green='70D7AE80' blue='84DCEA'/>");
    // Blue is written with six digits in the package and is expected with full alpha, while green
    // keeps its own alpha of 0x80.
    const MColor parsed[3] = {MColor(0x78, 0x48, 0x57, 0xFF), MColor(0x70, 0xD7, 0xAE, 0x80), MColor(0x84, 0xDC, 0xEA, 0xFF)};
    // The loop counts up from Red, so it needs Red, Green and Blue to follow each other in the
    // enumeration.
    for (int i = 0; i < 3; ++i)
    {
        unsigned char hue, saturation, value;
        // The expected colours go through the same 8-bit hue and saturation as the style's, so
        // both sides round alike and can be compared exactly.
        parsed[i].GetHSV(hue, saturation, value);
        MColor first = parsed[i], second = parsed[i];
        first.SetHSV(hue, saturation, 0xC0);
        second.SetHSV(hue, saturation, 128);
        EXPECT_EQ(fixture.Style.StandardColors[0][MStdColor::Red + i], first) << i;
        EXPECT_EQ(fixture.Style.StandardColors[1][MStdColor::Red + i], second) << i;
        // A check that does not rest on SetHSV: the largest channel is the brightness, and it has
        // to equal that of the main text colour C0C0C0.
        EXPECT_EQ(fixture.Style.StandardColors[0][MStdColor::Red + i].GetMaxChannel(), 0xC0) << i;
    }
}

TEST_F(MBaseStyleResourcesTest, StateAlphasFadeColoursOfControlsOnly)
{
    // An alpha is the fraction of 255 with the remainder cut off: 0.5 gives 127, 0.8 gives 204,
    // and 2 would give 510 and is limited to 255.
    Initialised fixture("", "", "<colors disabledalpha='0.5' focusedalpha='0.8' clickedalpha='2'/>");
    BaseStyle& style = fixture.Style;
    MControl control;
    // A disabled control has no bit of its own: it is the state in which StateEnabled is missing,
    // so the empty set stands for it.
    const MControlState::Set disabled;
    EXPECT_EQ(style.GetColor(MStdColor::Text, nullptr, disabled).A, 255) << "no control: full alpha";
    EXPECT_EQ(style.GetColor(MStdColor::Text, &control, disabled).A, 127);
    EXPECT_EQ(style.GetColor(MStdColor::Text, &control, MControlState::Set(MControlState::StateEnabled)).A, 255);
    EXPECT_EQ(style.GetColor(MStdColor::Text, &control, MControlState::Set(MControlState::StateEnabled | MControlState::StateFocused)).A, 204);
    EXPECT_EQ(style.GetColor(MStdColor::Text, &control, MControlState::Set(MControlState::StateEnabled | MControlState::StatePressed)).A, 255)
        << "limited to 255";

    // Inversion picks the second colour set, where text is black. Highlight inverts as well, so
    // with both flags set the colour comes from the first set again.
    control.Flags.Inverted = true;
    EXPECT_EQ(style.GetColor(MStdColor::Text, &control, MControlState::Set(MControlState::StateEnabled)), MColor(0, 0, 0, 255));
    control.Flags.Highlight = true;
    EXPECT_EQ(style.GetColor(MStdColor::Text, &control, MControlState::Set(MControlState::StateEnabled)), MColor(255, 255, 255, 255))
        << "both inversions cancel out";
}

TEST_F(MBaseStyleResourcesTest, DisabledTextHasAnAlphaOfItsOwnAndStateAlphasAreBounded)
{
    // Text and shapes of a disabled control; an alpha that is no finite number counts as absent.
    MControl control;
    const MControlState::Set disabled;
    struct Case
    {
        const char* Colors;
        int Text;
        int Shape;
    };
    // 0.1 * 255 = 25.5 gives 25 and 0.6 * 255 = 153. Without a usable text alpha, text follows the
    // general disabled alpha; without a usable disabled alpha, nothing fades. 1e400 and -inf are
    // not finite and count as absent, but 1e-400 is a number that ends up as 0 and hides the text.
    // A leading space and a decimal comma are accepted, so ' 0,5' gives 127.
    const Case cases[] = {
        {"<colors disabledalpha='0.1' disabledtextalpha='0.6'/>", 153, 25},
        {"<colors disabledalpha='0.1'/>", 25, 25},
        {"<colors disabledalpha='0.1' disabledtextalpha='7'/>", 255, 25},
        {"<colors disabledalpha='0.1' disabledtextalpha='-1'/>", 0, 25},
        {"<colors disabledalpha='0.1' disabledtextalpha='half'/>", 25, 25},
        {"<colors disabledalpha='0.1' disabledtextalpha='nan'/>", 25, 25},
        {"<colors disabledalpha='nan'/>", 255, 255},
        {"<colors disabledalpha='1e400' disabledtextalpha='0.5'/>", 127, 255},
        {"<colors disabledalpha='-inf' disabledtextalpha='1e-400'/>", 0, 255},
        {"<colors disabledalpha='-2' disabledtextalpha=' 0,5'/>", 127, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Colors);
        Initialised fixture("", "", c.Colors);
        EXPECT_EQ(fixture.Style.GetColor(MStdColor::Text, &control, disabled).A, c.Text);
        EXPECT_EQ(fixture.Style.GetColor(MStdColor::Shape, &control, disabled).A, c.Shape);
        // The disabled alphas must leave enabled controls alone, even where the attribute is
        // malformed.
        EXPECT_EQ(fixture.Style.GetColor(MStdColor::Text, &control, MControlState::Set(MControlState::StateEnabled)).A, 255);
    }
}

TEST_F(MBaseStyleResourcesTest, TheDisabledTextAlphaSavesWithThePackageAndLoadsBack)
{
    Initialised fixture("", "", "<colors disabledalpha='0.1' disabledtextalpha='0.4'/>");
    BaseStyle copy;
    // The values travel through the saved bytes into a second style, and they reach its fields
    // with the Initialize below.
    LoadPackage(copy, SavePackage(fixture.Style));
    MWindowsModule module;
    copy.Initialize(module);
    // 0.4 and 0.1 have no exact binary form, so the comparison allows the small tolerance of a
    // float check.
    EXPECT_FLOAT_EQ(copy.DisabledTextAlpha, 0.4f);
    EXPECT_FLOAT_EQ(copy.StateAlphas[MBaseStyle::DisabledAlpha], 0.1f);
}

TEST_F(MBaseStyleResourcesTest, AdjustColorMovesColoursThatWouldVanishOnTheControlsBackground)
{
    Initialised fixture(""); // white shapes: a control's background is dark
    BaseStyle& style = fixture.Style;
    MControl control;
    const MControlState::Set enabled(MControlState::StateEnabled);
    // This is the last colour that counts as too dark: one step more red, 116, is returned
    // unchanged below. A colour that is moved goes to brightness 255 with its saturation cut to at
    // most 128, so that it becomes lighter and not merely more vivid.
    const MColor dark(115, 20, 20, 255);
    MColor lifted = dark;
    unsigned char hue, saturation, value;
    dark.GetHSV(hue, saturation, value);
    // The type is spelled out because 128 is an int and std::min needs both arguments of one type.
    lifted.SetHSV(hue, std::min<unsigned char>(saturation, 128), 255);
    EXPECT_EQ(style.AdjustColor(dark, &control, enabled), lifted);
    EXPECT_EQ(style.AdjustColor(MColor(116, 20, 20, 255), &control, enabled), MColor(116, 20, 20, 255));
    EXPECT_EQ(style.AdjustColor(dark, nullptr, enabled), lifted) << "without a control: not inverted";

    // The direction turns round for an inverted control: the light colour is darkened to
    // brightness 96, with the same limit of 128 on its saturation.
    control.Flags.Inverted = true; // a light background: light colours move to 96
    MColor darkened = MColor(250, 240, 200, 255);
    darkened.GetHSV(hue, saturation, value);
    darkened.SetHSV(hue, std::min<unsigned char>(saturation, 128), 96);
    EXPECT_EQ(style.AdjustColor(MColor(250, 240, 200, 255), &control, enabled), darkened);
}

TEST_F(MBaseStyleResourcesTest, TheInactiveShadeIsTheOverlayColourAtHalfItsAlpha)
{
    // Half of an alpha of 0 is 0, and half of 255 is rounded up to 128. The colour channels stay
    // as they are.
    Initialised fixture("MainColor4='3F3F3F00'");
    EXPECT_EQ(fixture.Style.GetInactiveColor(nullptr), MColor(0x3F, 0x3F, 0x3F, 0));
    Initialised opaque("MainColor4='3F3F3FFF'");
    EXPECT_EQ(opaque.Style.GetInactiveColor(nullptr), MColor(0x3F, 0x3F, 0x3F, 128));
}

//==============================================================================
// Configuration

namespace
{
/** A preset store holding fixed colour schemes, standing in for the preset manager. */
class SchemeStore : public MPresetStore
{
public:
    // The style creates its store through the factory and the test never holds that object, so the
    // schemes and the recorded product name are static. They keep their values from one test to
    // the next and must be set before use.
    static inline std::vector<std::map<std::string, std::string>> Schemes;
    static inline std::string Product;

    void Initialize(MPresetBase&, const MStringT<60>& product, MControl*, const MStringT<60>&) override
    {
        // The product name is the one thing recorded, as it shows how the style turned its own
        // name into the name of a preset collection.
        Product = product.GetSTDString();
    }
    void LoadXML() override {}
    void GetItemExtracted(int index, MXmlItem& out) override
    {
        // Negative and too large indexes both throw, which is how the style learns that a scheme
        // does not exist. The check comes first because the vector is indexed without one.
        if (index < 0 || index >= static_cast<int>(Schemes.size()))
            throw MException::General("Preset hasn't been found.");
        // The attributes are added to the item passed in; nothing already in it is cleared here.
        for (const auto& [key, value] : Schemes[static_cast<size_t>(index)])
            out.SetAttribute(MStringAndHashT<24>(MStringT<60>(key.c_str())), MVariant(MStringT<60>(value.c_str())));
    }
    MCaptionButton* CreateCaptionButton(MControl&, int, bool, bool, bool) override { return nullptr; }
    void CreateCaptionButtonsCopyPaste(MControl&) override {}
    MEvent<MOnNotifyParams>& GetLoadedEvent() override { return Loaded; }
    MControl* GetPresetWindow() override { return nullptr; }

    MEvent<MOnNotifyParams> Loaded;
};

struct SchemeStoreScope
{
    SchemeStoreScope() : Saved(MPresetStore::Create)
    {
        // The factory is a plain function pointer, as the type of Saved shows, so the lambda may
        // not capture anything.
        MPresetStore::Create = [] { return std::unique_ptr<MPresetStore>(new SchemeStore); };
    }
    // Puts the former factory back even when an assertion ends the test early, so later tests do
    // not get the fake store.
    ~SchemeStoreScope() { MPresetStore::Create = Saved; }
    std::unique_ptr<MPresetStore> (*Saved)();
};

// Returns the item so that calls can be nested; the innermost call is carried out first.
MXmlItem& Set(MXmlItem& item, const char* key, const char* value)
{
    item.SetAttribute(MStringAndHashT<24>(MStringT<60>(key)), MVariant(MStringT<60>(value)));
    return item;
}
} // namespace

TEST_F(MBaseStyleResourcesTest, AnEmptyConfigurationResetsScaleAndFlagsAndKeepsThePackagesColours)
{
    MWindowsModule module;
    BaseStyle style;
    // Everything in the package differs from the defaults, so each reset value can be told from
    // one that was merely left alone.
    LoadPackage(style, Package("Resize='2' InvertColors='1' EnableUpperCase='0' MainColor0='112233FF'"));
    EXPECT_EQ(style.ColorScheme, -1);
    MXmlItem empty("StyleConfiguration");
    // An absent key is treated in two ways: scale and flags go back to 1, 0 and 1, while an absent
    // colour leaves the package's colour in place. The scheme number changes from -1, the value
    // before a configuration was loaded, to 0.
    style.LoadConfiguration(empty);
    EXPECT_EQ(RootText(style, "Resize"), "1");
    EXPECT_EQ(RootText(style, "InvertColors"), "0");
    EXPECT_EQ(RootText(style, "EnableUpperCase"), "1");
    EXPECT_EQ(RootText(style, "MainColor0"), "112233FF");
    EXPECT_EQ(style.ColorScheme, 0);
    // Loading a configuration changes the resource tree; the style's own colour fields are filled
    // by this call.
    style.Initialize(module);
    EXPECT_EQ(style.ConfiguredMainColors[0], MColor(0x11, 0x22, 0x33, 0xFF));
}

TEST_F(MBaseStyleResourcesTest, AConfigurationIsAppliedByTheNextInitializeAndSavedBack)
{
    MWindowsModule module;
    BaseStyle style;
    LoadPackage(style, Package(""));
    MXmlItem item("StyleConfiguration");
    // The colour is given with six digits and the scheme with a trailing letter, to cover the
    // lenient reading of both. The colour comes back from the save with eight digits, its alpha
    // filled in as FF.
    Set(Set(Set(Set(item, "Resize", "1.5"), "InvertColors", "1"), "MainColor1", "FF8000"), "ColorScheme", "3x");
    style.LoadConfiguration(item);
    EXPECT_EQ(style.ColorScheme, 3) << "read as far as the digits go";
    style.Initialize(module);
    EXPECT_EQ(style.ConfiguredMainColors[1], MColor(0xFF, 0x80, 0x00, 0xFF));
    EXPECT_DOUBLE_EQ(style.GetResizeFactor(), 1.5);

    MXmlItem saved("StyleConfiguration");
    style.SaveConfiguration(saved);
    EXPECT_EQ(saved.GetAttribute(MStringAndHashT<24>(MStringT<60>("MainColor1")), MStringT<60>()).GetSTDString(), "FF8000FF")
        << "the configured colour, not the inverted one";
    EXPECT_EQ(saved.GetAttribute(MStringAndHashT<24>(MStringT<60>("ColorScheme")), MStringT<60>()).GetSTDString(), "3");
    // Closes the circle: what the style saves has to count as its current configuration. If it did
    // not, comparing against a saved item would report a change where there is none.
    EXPECT_TRUE(style.IsSameConfiguration(saved));

    MXmlItem letters("StyleConfiguration");
    // Without a leading digit the number reads as 0, so the 3 from the previous configuration does
    // not survive.
    style.LoadConfiguration(Set(letters, "ColorScheme", "x"));
    EXPECT_EQ(style.ColorScheme, 0);
}

TEST_F(MBaseStyleResourcesTest, IsSameConfigurationComparesScaleFlagsAndPresentColours)
{
    Initialised fixture("MainColor0='102030FF'");
    BaseStyle& style = fixture.Style;
    struct Case
    {
        const char* Key;
        const char* Value;
        bool Same;
    };
    // Each item holds a single key, so the missing ones have to match the style by their defaults,
    // and missing colours are not compared. Flags are compared as on or off: 5 equals the upper
    // case setting 1, and 2 differs from an inversion of 0. The scheme number has no influence.
    // Six digits mean full alpha, so 102030 equals 102030FF.
    const Case cases[] = {
        {"ColorScheme", "7", true},
        {"Resize", "1.00000000005", true}, // within 1e-10
        {"Resize", "1.001", false},
        {"InvertColors", "0", true},
        {"InvertColors", "2", false},
        {"EnableUpperCase", "5", true},
        {"EnableUpperCase", "0", false},
        {"MainColor0", "102030FF", true},
        {"MainColor0", "102030", true},
        {"MainColor0", "102031FF", false},
    };
    for (const Case& c : cases)
    {
        MXmlItem item("StyleConfiguration");
        EXPECT_EQ(style.IsSameConfiguration(Set(item, c.Key, c.Value)), c.Same) << c.Key << "=" << c.Value;
    }
}

TEST_F(MBaseStyleResourcesTest, LoadMainColorsFillsMissingColoursWithGreyAndTheOverlayFromColourThree)
{
    MXmlItem item("x");
    // Colour three has an alpha of 0x40 to show that the overlay takes over its channels but not
    // its alpha, which becomes 0.
    Set(item, "MainColor3", "10203040");
    MColor colors[5];
    MBaseStyle::LoadMainColors(item, colors);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(colors[i], MColor(0x7F, 0x7F, 0x7F, 0xFF)) << i;
    EXPECT_EQ(colors[3], MColor(0x10, 0x20, 0x30, 0x40));
    EXPECT_EQ(colors[4], MColor(0x10, 0x20, 0x30, 0x00));
}

TEST_F(MBaseStyleResourcesTest, AColourSchemeRequestTakesTheSchemesColoursOrFallsBackToThePackages)
{
    SchemeStoreScope scope;
    // The schemes are set before the request because the style reads them through a store it
    // creates itself. There is just one, so index 0 is valid and index 4 is not.
    SchemeStore::Schemes = {{{"MainColor0", "AABBCCFF"}, {"InvertColors", "1"}}};
    BaseStyle style;
    LoadPackage(style, Package(""));

    MXmlItem item("StyleConfiguration");
    // The item carries its own MainColor0, so the check below shows that the scheme's colour wins
    // over a colour already present.
    Set(Set(Set(Set(item, "SetDefaultColors", "1"), "ColorScheme", "0"), "MainColor0", "000000FF"), "Style", "Charcoal 2.0");
    style.PreProcessConfiguration(item);
    EXPECT_EQ(SchemeStore::Product, "StyleSettings_Charcoal") << "only the letters of the style name";
    EXPECT_EQ(item.GetAttribute(MStringAndHashT<24>(MStringT<60>("MainColor0")), MStringT<60>()).GetSTDString(), "AABBCCFF");
    EXPECT_TRUE(item.HasAttribute(MStringAndHashT<24>(MStringT<60>("SetDefaultColors"))));

    MXmlItem beyond("StyleConfiguration");
    // The store throws for index 4. The request is still answered: colours and inversion are
    // removed from the item, and as an absent colour keeps the package's, loading it then falls
    // back to the package.
    Set(Set(Set(Set(beyond, "SetDefaultColors", "1"), "ColorScheme", "4"), "MainColor2", "000000FF"), "InvertColors", "1");
    style.PreProcessConfiguration(beyond);
    EXPECT_FALSE(beyond.HasAttribute(MStringAndHashT<24>(MStringT<60>("MainColor2"))));
    EXPECT_FALSE(beyond.HasAttribute(MStringAndHashT<24>(MStringT<60>("InvertColors"))));

    // Without SetDefaultColors the scheme number alone changes nothing, so colours chosen by the
    // user stay in the item.
    MXmlItem noRequest("StyleConfiguration");
    Set(Set(noRequest, "ColorScheme", "0"), "MainColor2", "000000FF");
    style.PreProcessConfiguration(noRequest);
    EXPECT_TRUE(noRequest.HasAttribute(MStringAndHashT<24>(MStringT<60>("MainColor2"))));
    EXPECT_EQ(SchemeStore::Product, "StyleSettings_Charcoal");
}

TEST_F(MBaseStyleResourcesTest, ConfigurationNeedsAPackage)
{
    // No load has taken place. A configuration is kept in the package's resource tree, so both
    // directions have nothing to work on and must report it.
    BaseStyle style;
    MXmlItem item("StyleConfiguration");
    EXPECT_EQ(MessageOf([&] { style.LoadConfiguration(item); }), "Style resources have not been loaded.");
    EXPECT_EQ(MessageOf([&] { style.SaveConfiguration(item); }), "Style resources have not been loaded.");
}

//==============================================================================
// Standard resources

TEST_F(MBaseStyleResourcesTest, CursorsAreBuiltOnceFromTheBuiltInTableWithTheirHotSpots)
{
    // The rows follow the order of MStdCursor. A cursor added to the enumeration without a row
    // here would be compared with 0, 0, since missing initialisers are zero.
    const int hotSpots[MStdCursor::Count][2] = {{1, 1},   {14, 22}, {25, 22}, {13, 19}, {19, 1},  {25, 18},
                                                {8, 0},   {14, 5},  {10, 0},  {35, 33}, {30, 18}, {30, 23},
                                                {36, 16}, {10, 0},  {1, 1},   {1, 1}};
    BaseStyle style;
    for (int i = 0; i < MStdCursor::Count; ++i)
    {
        // The style has no package at this point; cursors come from the built-in table and must be
        // available all the same.
        MCursor* cursor = style.GetCursor(static_cast<MStdCursor::Enum>(i), nullptr, {});
        ASSERT_NE(cursor->GetImage(), nullptr) << i;
        EXPECT_EQ(cursor->GetImage()->Size, MVector2DT<int>(64, 64)) << i;
        EXPECT_EQ(cursor->GetImage()->PixelScale, 2) << i;
        EXPECT_EQ(cursor->HotSpotX, hotSpots[i][0]) << i;
        EXPECT_EQ(cursor->HotSpotY, hotSpots[i][1]) << i;
        // The same pointer on the second request shows that the cursor is kept and not built
        // again.
        EXPECT_EQ(style.GetCursor(static_cast<MStdCursor::Enum>(i), nullptr, {}), cursor);
    }
    MBitmap& accepted = *style.GetCursor(MStdCursor::DragAccepted, nullptr, {})->GetImage();
    MBitmap& refused = *style.GetCursor(MStdCursor::DropRefused, nullptr, {})->GetImage();
    // The images are compared by content, four bytes for each of the 64 * 64 pixels, and not by
    // address.
    EXPECT_EQ(std::memcmp(accepted.GetPixels(), refused.GetPixels(), 64 * 64 * 4), 0) << "one shared image";
}

TEST_F(MBaseStyleResourcesTest, EveryIconOfBothTablesDecodesToAVisibleMaskOfItsSize)
{
    for (const MBaseStyle::IconBuffer* table : {MBaseStyle::Icons13, MBaseStyle::Icons26})
        for (int i = 0; i < MStdIcon::Count; ++i)
        {
            MMemoryStream compressed;
            compressed.Attach(table[i].Data, table[i].Length);
            MZLibStream stream;
            stream.Reset(&compressed, 0, 100);
            MAlphaMask mask;
            mask.Load(stream);
            // The table does not carry its icon size, so the size follows from which of the two
            // tables is being read.
            const int size = table == MBaseStyle::Icons13 ? 13 : 26;
            ASSERT_EQ(mask.Size, MVector2DT<int>(size, size)) << i;
            int inked = 0;
            // A mask value above 128 counts as inked. At least four such pixels are needed, which
            // catches an icon that decodes with the right size but is blank.
            for (int p = 0; p < size * size; ++p)
                inked += mask.GetItems()[p] > 128 ? 1 : 0;
            EXPECT_GT(inked, 3) << "icon " << i << " is nearly empty";
        }
}

namespace
{
/** The coverage of a built-in icon, size x size values. */
std::vector<unsigned char> BuiltInIcon(const MBaseStyle::IconBuffer* table, MStdIcon::Enum icon, int size)
{
    // The tables hold compressed data, so the bytes pass through the zlib stream before the mask
    // reads its size and values from them.
    MMemoryStream compressed;
    compressed.Attach(table[icon].Data, table[icon].Length);
    MZLibStream stream;
    stream.Reset(&compressed, 0, 100);
    MAlphaMask mask;
    mask.Load(stream);
    // A size check with ASSERT is not possible here, because that macro returns without a value
    // and this function has to return one.
    EXPECT_EQ(mask.Size, MVector2DT<int>(size, size));
    return std::vector<unsigned char>(mask.GetItems(), mask.GetItems() + size * size);
}

/** The groups of pixels inked more than half that touch each other, corners included. */
int InkedGroups(const std::vector<unsigned char>& coverage, int size)
{
    // 0 means not visited yet; a pixel that belongs to a group gets that group's number, starting
    // with 1.
    std::vector<int> group(coverage.size(), 0);
    int groups = 0;
    for (int start = 0; start < size * size; ++start)
    {
        if (coverage[start] <= 128 || group[start] != 0)
            continue;
        std::vector<int> open{start};
        // Pixels are marked when they go onto the stack and not when they leave it, so that a
        // pixel with several inked neighbours is pushed once.
        group[start] = ++groups;
        while (!open.empty())
        {
            const int p = open.back();
            open.pop_back();
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                {
                    // Column and row are worked out separately so that a step over the right edge
                    // does not wrap round. At size 13, pixel 12 is the end of the first row; its
                    // right neighbour has x = 13 and is rejected, although index 13 exists as the
                    // start of the next row.
                    const int x = p % size + dx, y = p / size + dy;
                    if (x < 0 || y < 0 || x >= size || y >= size)
                        continue;
                    const int q = y * size + x;
                    if (coverage[q] > 128 && group[q] == 0)
                    {
                        group[q] = groups;
                        open.push_back(q);
                    }
                }
        }
    }
    return groups;
}
} // namespace

TEST_F(MBaseStyleResourcesTest, TheHelpMarkIsOneStrokeAndADotAndTheListIconIsSharpAtBothSizes)
{
    for (const MBaseStyle::IconBuffer* table : {MBaseStyle::Icons13, MBaseStyle::Icons26})
    {
        const int size = table == MBaseStyle::Icons13 ? 13 : 26;
        // Touching corners count as connected, so even a diagonal contact between stroke and dot
        // would bring the number down to 1, and a gap in the stroke would raise it.
        EXPECT_EQ(InkedGroups(BuiltInIcon(table, MStdIcon::Help, size), size), 2)
            << size << ": the hook runs into the stem";
        const std::vector<unsigned char> list = BuiltInIcon(table, MStdIcon::List, size);
        // Values from 25 to 231 are partial coverage, which appears where an edge falls between
        // pixels. The small margins at both ends allow for values that are almost empty or almost
        // full.
        const auto blurred = std::count_if(list.begin(), list.end(), [](unsigned char c) { return c > 24 && c < 232; });
        EXPECT_EQ(blurred, 0) << size << ": bullets and rows lie on whole pixels";
        // Bullets and rows stay apart from each other at both sizes, which makes six separate
        // groups.
        EXPECT_EQ(InkedGroups(list, size), 6) << size;
    }
}

TEST_F(MBaseStyleResourcesTest, FontsFollowTheUpperCaseSettingOfStyleAndControl)
{
    Initialised fixture("");
    BaseStyle& style = fixture.Style;
    MControl control;
    // Upper case needs the consent of both sides: with the style on, the control decides; with the
    // style off, the control's flag has no effect. Without a control the style's setting applies
    // alone.
    control.Flags.UpperCase = false;
    EXPECT_EQ(style.GetFont(MStdFont::Normal, nullptr, {})->UpperCase, 1);
    EXPECT_EQ(style.GetFont(MStdFont::Normal, &control, {})->UpperCase, 0);
    control.Flags.UpperCase = true;
    EXPECT_EQ(style.GetFont(MStdFont::Normal, &control, {})->UpperCase, 1);
    style.EnableUpperCase = false;
    EXPECT_EQ(style.GetFont(MStdFont::Normal, &control, {})->UpperCase, 0);
    EXPECT_EQ(style.GetFont(MStdFont::Normal, nullptr, {})->UpperCase, 0);
}

//==============================================================================
// Geometry

TEST_F(MBaseStyleResourcesTest, BordersThatOverlapTheClientAreaImposeAMinimalSize)
{
    BaseStyle style;
    MControl control;
    control.ControlType = MControlType::Panel;
    // A negative border reaches into the client area from both sides, so the area needs at least 2
    // * 2 by 2 * 3 pixels. A positive border lies outside and needs no room there.
    style.Outer = MVector2DT<int>(-2, -3);
    // The geometry methods are called with the base class named, since BaseStyle does not forward
    // them and the test style may answer differently.
    EXPECT_EQ(style.MBaseStyle::GetMinimalClientSize(control), MVector2DT<int>(4, 6));
    style.Outer = MVector2DT<int>(2, 3);
    EXPECT_EQ(style.MBaseStyle::GetMinimalClientSize(control), MVector2DT<int>(0, 0));
    // The borders still overlap, so the result of 0, 0 comes from the control type and not from
    // the border size.
    control.ControlType = static_cast<MControlType::Enum>(25);
    style.Outer = MVector2DT<int>(-2, -3);
    EXPECT_EQ(style.MBaseStyle::GetMinimalClientSize(control), MVector2DT<int>(0, 0));
    EXPECT_EQ(style.MBaseStyle::GetDefaultLayoutBorder(control), MVector2DT<int>(0, 0));
}

TEST_F(MBaseStyleResourcesTest, AClientSizeGrowsByBordersAndCaption)
{
    BaseStyle style;
    MControl control;
    control.ControlType = MControlType::Panel;
    control.CaptionType = MCaptionType::Normal;
    // The width grows by both borders, 100 + 2 + 2. In the height the caption takes the place of
    // the upper border: 50 + 20 + 2 = 72. Without a caption it is 50 + 2 + 2 = 54.
    EXPECT_EQ(style.MBaseStyle::ClientAreaSizeToSize(control, MVector2DT<int>(100, 50), 1), MVector2DT<int>(104, 72));
    control.CaptionType = MCaptionType::None;
    EXPECT_EQ(style.MBaseStyle::ClientAreaSizeToSize(control, MVector2DT<int>(100, 50), 1), MVector2DT<int>(104, 54));
    // A collapsed control keeps its two horizontal borders, 2 + 2 = 4, or the caption's 20 alone
    // if it has one. The width is left at 0.
    EXPECT_EQ(style.MBaseStyle::GetCollapsedControlSize(control), MVector2DT<int>(0, 4));
    control.CaptionType = MCaptionType::Normal;
    EXPECT_EQ(style.MBaseStyle::GetCollapsedControlSize(control), MVector2DT<int>(0, 20));
}

TEST_F(MBaseStyleResourcesTest, TheClientAreaLiesInsideTheBordersAndBelowTheCaption)
{
    BaseStyle style;
    // The two borders and the two axes all differ, so a mixed-up border or axis changes the
    // result.
    style.Outer = MVector2DT<int>(1, 2);
    style.Inner = MVector2DT<int>(3, 4);
    MControl control;
    control.ControlType = MControlType::Panel;
    control.Size = MVector2DT<int>(50, 40);
    MRectT<int> outer, inner;
    style.MBaseStyle::SetupControlClientArea(control, outer, inner);
    // Right and bottom are the last pixels inside the area: 50 - 1 - 1 = 48 and 40 - 2 - 1 = 37.
    // The inner rectangle follows the same way from its own border: 50 - 3 - 1 = 46 and 40 - 4 - 1
    // = 35.
    EXPECT_EQ(outer, MRectT<int>(1, 2, 48, 37));
    EXPECT_EQ(inner, MRectT<int>(3, 4, 46, 35));
    // Without a caption the strip above the inner area still counts, here the rows 0 to 3. With a
    // caption it reaches down to row 19, the last one above the client area.
    EXPECT_TRUE(style.MBaseStyle::IsInsideControlCaption(control, MVector2DT<int>(10, 3)));
    EXPECT_FALSE(style.MBaseStyle::IsInsideControlCaption(control, MVector2DT<int>(10, 4)));
    control.CaptionType = MCaptionType::Normal;
    style.MBaseStyle::SetupControlClientArea(control, outer, inner);
    EXPECT_EQ(outer, MRectT<int>(1, 20, 48, 37));
    EXPECT_EQ(inner, MRectT<int>(3, 20, 46, 35));
    EXPECT_TRUE(style.MBaseStyle::IsInsideControlCaption(control, MVector2DT<int>(10, 19)));
    // These conversions use the outer border on both sides and leave the caption out. True selects
    // the vertical axis, 10 + 2 * 2 = 14; false the horizontal one, 10 - 2 * 1 = 8.
    EXPECT_EQ(style.MBaseStyle::GetSizeFromClientSize(control, true, 10), 14);
    EXPECT_EQ(style.MBaseStyle::GetClientSizeFromSize(control, false, 10), 8);
}

//==============================================================================
// Cursor scopes

TEST_F(MBaseStyleResourcesTest, CursorScopesForceAndSuspendTheWaitCursor)
{
    // The scopes act on the GUI singleton, so the test GUI has to exist before the first of them
    // and outlive the last.
    MTestGUI gui;
    ASSERT_EQ(MWindows::Instance->GetCursor(), MStdCursor::NoOpinion);
    {
        MWaitCursor wait;
        EXPECT_EQ(MWindows::Instance->GetCursor(), MStdCursor::Wait);
        {
            MControl dialog;
            // The dialog is declared first and so is destroyed after the scope that refers to it.
            // When the scope ends, the outer wait cursor must come back, not the state from before
            // both scopes.
            MNormalCursor normal(dialog);
            EXPECT_EQ(MWindows::Instance->GetCursor(), MStdCursor::NoOpinion);
        }
        EXPECT_EQ(MWindows::Instance->GetCursor(), MStdCursor::Wait);
    }
    EXPECT_EQ(MWindows::Instance->GetCursor(), MStdCursor::NoOpinion);
}

//==============================================================================
// Value-button, selector and bar-meter colours (the test style's shape colour is 606070FF)

namespace
{
// The colour is taken by value, so the caller's stays as it is. Hue and saturation pass through
// the same 8-bit steps as in the style, which allows exact comparison.
MColor AtBrightness(MColor color, unsigned char brightness)
{
    unsigned char hue, saturation, value;
    color.GetHSV(hue, saturation, value);
    color.SetHSV(hue, saturation, brightness);
    return color;
}
} // namespace

TEST(MBaseStyleValueColourTest, ValueButtonsAndSelectorsPullTheShapeColourTowardsTheHighlight)
{
    MTestGUI gui;
    MControl& window = gui.MakeWindow("w", MVector2DT<int>(100, 100));
    MControl control(window, "c");
    MTestStyle& style = gui.Style;
    // The highlight is set directly on the style, as no package is loaded here. Its hue is far
    // from the grey shape colour, so a pull is easy to see.
    style.MainColors[3] = MColor(0x01, 0x69, 0x89, 0xFF);
    style.Metrics[MStyleMetrics::ValueButtonAlpha] = 130;
    style.Metrics[MStyleMetrics::ValueButtonColorize] = 0;
    const MColor shape(0x60, 0x60, 0x70, 0xFF);

    // The two numbers are the strength of the pull and the alpha. For a value button an alpha of 0
    // keeps the shape colour's own and -1 takes the metric's 130; for a selector 0 is meant
    // literally.
    EXPECT_EQ(style.ComputeValueButtonColor(control, 0, 0, false), shape) << "no pull, alpha kept";
    EXPECT_EQ(style.ComputeValueButtonColor(control, 0, -1, false), MColor(0x60, 0x60, 0x70, 130)) << "the metric's alpha";
    EXPECT_EQ(style.ComputeValueButtonColor(control, 0, 0, true).A, 0) << "a selector's 0 is transparent";
    EXPECT_EQ(style.ComputeValueButtonColor(control, 0, 64, true).A, 64);

    // A full pull takes the highlight's hue and saturation at the shape colour's brightness.
    MColor pulled = AtBrightness(style.MainColors[3], 0x70);
    pulled.A = 0xFF;
    // 255 is the full pull. Brightness stays at 0x70, the largest channel of the shape colour
    // 606070, and does not follow the highlight.
    EXPECT_EQ(style.ComputeValueButtonColor(control, 255, 0, false), pulled);
    style.Metrics[MStyleMetrics::ValueButtonColorize] = 255;
    EXPECT_EQ(style.ComputeValueButtonColor(control, -1, 0, false), pulled) << "a negative setting takes the metric";

    // The control's own colorize colour at full alpha then decides the hue.
    control.Colorize = MColor(0xFF, 0x00, 0x00, 0xFF);
    // The switch applies to the whole process, so its value is saved and put back right after the
    // one call that needs it.
    const bool savedColorize = MWindows::EnableColorize;
    MWindows::EnableColorize = true;
    // The pull is 0 here, so the red must come from the control's own colour and not from the
    // highlight.
    const MColor red = style.ComputeValueButtonColor(control, 0, 0, false);
    MWindows::EnableColorize = savedColorize;
    EXPECT_GT(red.R, red.G);
    EXPECT_GT(red.R, red.B);
    EXPECT_EQ(red.GetMaxChannel(), 0x70) << "at the shape colour's brightness";
}

TEST(MBaseStyleValueColourTest, BarMetersPullTheShapeColourTowardsTheBackground)
{
    MTestGUI gui;
    MControl& window = gui.MakeWindow("w", MVector2DT<int>(100, 100));
    MControl control(window, "c");
    MTestStyle& style = gui.Style;
    style.MainColors[0] = MColor(0x50, 0x5C, 0x63, 0xFF);
    style.Metrics[MStyleMetrics::BarMeterColorize] = 0;
    // The shape colour's brightness of 0x70 is 112, well above 32, so the limit leaves the colour
    // unchanged in both comparisons below.
    style.Metrics[MStyleMetrics::BarMeterMinLightness] = 32;
    EXPECT_EQ(style.ComputeBarMeterColor(control), MColor(0x60, 0x60, 0x70, 0xFF));
    style.Metrics[MStyleMetrics::BarMeterColorize] = 0x1FF; // the low 8 bits: a full pull
    // The bar meter is pulled towards the first main colour where value buttons use the fourth,
    // and it likewise keeps the shape colour's brightness.
    MColor pulled = AtBrightness(style.MainColors[0], 0x70);
    EXPECT_EQ(style.ComputeBarMeterColor(control), pulled);
}
