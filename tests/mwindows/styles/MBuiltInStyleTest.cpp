/*
 * Both tests drive the base style's own code with the embedded package, but hand it over by
 * different routes. The first writes the package into a stream, loads it, saves it again and
 * compares the two byte strings, then looks up single items to see how they are stored. The second
 * puts the package into the global resource library, lets Initialize pick it up from there,
 * empties the library and reads colours, metrics, fonts, bitmaps and XML elements back from the
 * style. BuiltInStyle is the subject of both, and Saved produces the bytes for the comparison.
 */
#include "mwindows/styles/MBaseStyle.h"

#include "kernel/MGlobals.h"
#include "kernel/MMemoryStream.h"
#include "kernel/MResourceLibrary.h"
#include "mwindows/styles/MWindows.h"
#include "mwindows/values/MKeywordTables.h"

#include "../support/MTestStyle.h"
#include "MBuiltInResources.h"
#include "StylePackageSupport.h"

#include <gtest/gtest.h>

#include <string>

//==============================================================================
// The built-in style package "Charcoal" as the program embeds it: it loads, saves back byte for
// byte, and initialises a style with the values the package fixes.
//==============================================================================

namespace
{
class BuiltInStyle : public MTestStyle
{
public:
    void Load(MStream& stream) override { MBaseStyle::Load(stream); }
    void Save(MStream& stream) override { MBaseStyle::Save(stream); }
    MFont* GetFont(MStdFont::Enum font, MControl* control, MControlState::Set state) override
    {
        return MBaseStyle::GetFont(font, control, state);
    }
    MBitmap* GetBitmap(MStdBitmap::Enum bitmap, MControl* control, MControlState::Set state) override
    {
        return MBaseStyle::GetBitmap(bitmap, control, state);
    }
    int GetMetrics(MStyleMetrics::Enum metric) override { return MBaseStyle::GetMetrics(metric); }
};

// Save is called through the base reference, so for a BuiltInStyle it reaches MBaseStyle::Save by
// way of the override above.
std::string Saved(MBaseStyle& style)
{
    MMemoryStream out;
    style.Save(out);
    return stylepackage::Contents(out);
}

/** Fonts come from the package only. */
class MBuiltInStyleTest : public stylepackage::FontFixture
{
};
} // namespace

TEST_F(MBuiltInStyleTest, ThePackageSavesBackWithTheSameDirectoryAndItemBytes)
{
    const std::string package = stylepackage::BuiltInPackage();
    BuiltInStyle style;
    MMemoryStream in;
    in.Write(package.data(), static_cast<long long>(package.size()));
    // Writing leaves the position behind the last byte; Load has to start at the first one.
    in.Seek(0, MStream::SeekFromStart);
    style.Load(in);
    // The whole strings are compared, so a changed order or length of items fails just as a
    // changed byte does.
    EXPECT_EQ(Saved(style), package);

    // Fonts are stored plain (read through memory streams); images compressed.
    MResourceLibrary& library = style.GetResources();
    for (const char* font : {"robotoregular", "robotobold", "robotoitalic", "robotolight"})
        EXPECT_FALSE(library.Get(MStringT<60>(font)).IsCompressed()) << font;
    for (const char* image : {"iconon", "iconoff", "icongrayed", "knob", "bitmapyes", "checkon", "button"})
        EXPECT_TRUE(library.Get(MStringT<60>(image)).IsCompressed()) << image;
    // The alpha planes of the dial strips are zlib streams of their own, read as they are stored.
    for (const char* alpha : {"knobalpha", "rotatoralpha"})
        EXPECT_FALSE(library.Get(MStringT<60>(alpha)).IsCompressed()) << alpha;
}

TEST_F(MBuiltInStyleTest, LoadDefaultsInitialisesTheFixedValuesOfThePackage)
{
    MMemoryStream image;
    image.Attach(MBuiltInResources::GetData(), MBuiltInResources::GetSize());
    // This has to come before Initialize, which takes the built-in package from the global
    // library.
    MGlobalsInstance.ResourceLibrary.Load(image);
    MWindowsModule module;
    BuiltInStyle style;
    style.Initialize(module); // no package yet: the built-in one
    // Emptied before the checks, so the values below must come from the style itself, and no
    // package is left behind in the global library.
    MGlobalsInstance.ResourceLibrary.Clear();

    EXPECT_EQ(style.ConfiguredMainColors[0], MColor(0x50, 0x5C, 0x63, 0xFF));
    EXPECT_EQ(style.ConfiguredMainColors[1], MColor(0x17, 0x17, 0x17, 0xFF));
    EXPECT_EQ(style.ConfiguredMainColors[2], MColor(0xFF, 0xFF, 0xFF, 0xFF));
    EXPECT_EQ(style.ConfiguredMainColors[3], MColor(0x01, 0x69, 0x89, 0xFF));
    // The only one of the five colours with alpha 0, so it is fully transparent.
    EXPECT_EQ(style.ConfiguredMainColors[4], MColor(0x3F, 0x3F, 0x3F, 0x00));
    EXPECT_EQ(style.GetMetrics(MStyleMetrics::AutoColorInvertLimit), 170);
    EXPECT_EQ(style.GetMetrics(MStyleMetrics::ValueButtonAlpha), 130);
    EXPECT_EQ(style.GetMetrics(MStyleMetrics::SelectorGradient), 0);
    EXPECT_FLOAT_EQ(style.StateAlphas[MBaseStyle::DisabledAlpha], 0.1f);
    EXPECT_FLOAT_EQ(style.DisabledTextAlpha, 0.65f);
    EXPECT_EQ(style.StandardColors[0][MStdColor::Text], MColor(255, 255, 255, 255));
    EXPECT_EQ(style.StandardColors[1][MStdColor::Text], MColor(0, 0, 0, 255));

    // Height is compared with the height asked of the font processor; the other numbers are
    // compared with the fields as stored.
    struct FontCase
    {
        MStdFont::Enum Font;
        double Height;
        double Width;
        int Shift;
        int Space;
    };
    // The rows differ where a mix-up would hide: Small is 11 high but 10 wide, Large4 has shift 3
    // with space 0, and Normal has shift 0 with space 7.
    const FontCase fonts[] = {
        {MStdFont::Normal, 12, 12, 0, 7}, {MStdFont::Bold, 12, 12, 0, 7},   {MStdFont::Italic, 12, 12, 0, 0},
        {MStdFont::Small, 11, 10, 0, 0},  {MStdFont::Large1, 17, 17, 0, 0}, {MStdFont::Large4, 58, 58, 3, 0},
    };
    for (const FontCase& c : fonts)
    {
        MFont& font = *style.GetFont(c.Font, nullptr, {});
        // An assertion that ends the test, because the next lines dereference Processor.
        ASSERT_NE(font.Processor, nullptr) << c.Font;
        EXPECT_EQ(font.Processor->AskedHeight, c.Height) << c.Font;
        EXPECT_EQ(font.Processor->Width, c.Width) << c.Font;
        EXPECT_EQ(font.VerticalShift, c.Shift) << c.Font;
        EXPECT_EQ(font.VerticalSpace, c.Space) << c.Font;
    }
    for (int i = 0; i < MStdBitmap::Count; ++i)
        EXPECT_EQ(style.GetBitmap(static_cast<MStdBitmap::Enum>(i), nullptr, {})->GetWidth(), 48) << i;

    // The same GetResources result that the first test reads as a resource library serves here as
    // the XML item whose sub items describe the elements.
    MXmlItem& root = style.GetResources();
    // The lookup runs contentrendering, then the kind's name, then the attribute. "0" is also the
    // default passed in, so a kind may leave the attribute out, but its element has to exist
    // because the result is dereferenced.
    for (int kind = 0; kind < MControlType::Count; ++kind)
        EXPECT_EQ(root.GetExistingSubItem(MStringT<60>("contentrendering"))
                      ->GetExistingSubItem(MStringT<60>::FromStaticText(MControlType::Names[kind]))
                      ->GetAttribute(MStringAndHashT<24>(MStringT<60>("textshadowalpha")), MStringT<60>("0"))
                      .GetSTDString(),
                  "0");
    for (const char* element : {"window", "panel", "control", "menu", "edit", "display", "value", "selector", "button",
                                "captionbutton", "checkbox", "radiobutton", "tracker", "vtracker", "progressbar",
                                "knob", "rotator", "knobincontrol", "knobindisplay", "knobineditor",
                                "rotatorincontrol", "rotatorindisplay", "rotatorineditor", "hscrollbar",
                                "vscrollbar", "tabset", "menubar", "controlcheckbox", "listcontrol", "treecontrol",
                                "splitter"})
        EXPECT_NE(root.GetExistingSubItem(MStringT<60>(element)), nullptr) << element;
    EXPECT_EQ(root.GetExistingSubItem(MStringT<60>("editor")), nullptr) << "editors paint with the control painter";
}
