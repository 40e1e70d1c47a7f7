#include "mwindows/styles/MTexturedStyle.h"

#include "kernel/MException.h"
#include "kernel/MMemoryStream.h"
#include "kernel/MResourceLibrary.h"
#include "mwindows/styles/MWindows.h"

#include "StylePackageSupport.h"
#include "TexturedStyleSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>

//==============================================================================
// Small hostile packages: a few kilobytes whose images, run-length coded and compressed, load
// large and are scaled by the package's own factor of 10. The style scales images only within
// the image bound and refuses a package whose images together pass its pixel limit.
//
// With KESTOWE_STYLE_FUZZ_SEEDS set to a folder, the tests also write their packages there as
// seeds of the style package fuzz target (a leading 0: the package's own configuration).
//==============================================================================

namespace
{
/** The two-glyph font of a seed of the fuzz target: the packages stay a few kilobytes. */
std::string SmallFont()
{
    const std::string seed = stylepackage::ReadFile(KESTOWE_SOURCE_DIR "/fuzz/corpus/MStylePackage/full");
    MMemoryStream stream;
    stream.Write(seed.data() + 1, static_cast<long long>(seed.size()) - 1);
    stream.Seek(0, MStream::SeekFromStart);
    MResourceLibrary library;
    library.Load(stream);
    MStream& item = library.Get(MStringT<60>("f")).GetStream();
    std::string bytes;
    char buffer[1024];
    for (long long count; (count = item.Read(buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, static_cast<size_t>(count));
    return bytes;
}

/** A run-length coded 32-bit TGA image of one colour: a few bytes per 128 pixels. */
std::string RunLengthTGA(int width, int height)
{
    std::string out(18, '\0');
    out[2] = 10;
    out[12] = char(width);
    out[13] = char(width >> 8);
    out[14] = char(height);
    out[15] = char(height >> 8);
    out[16] = 32;
    out[17] = 0x28;
    for (long long left = static_cast<long long>(width) * height; left > 0; left -= 128)
        out += std::string{char(0x80 | (std::min<long long>(left, 128) - 1)), char(90), char(90), char(90), char(255)};
    return out;
}

/** A package at resize factor 10 with the item "big" (width x height) and the given elements. */
std::string Package(const std::string& elements, int width, int height)
{
    std::string fonts;
    for (const char* role : {"normal", "bold", "italic", "small", "large1", "large2", "large3"})
        fonts += std::string("<") + role + " id='f' height='12'/>";
    return stylepackage::Build("<mstyle Resize='10'><fonts>" + fonts + "</fonts>" +
                                   "<controlcheckbox iconon='mark' iconoff='mark' icongrayed='mark'/>" + elements +
                                   "</mstyle>",
                               {{"f", SmallFont(), false},
                                {"big", RunLengthTGA(width, height), true},
                                {"mark", stylepackage::SolidMask(13, 13, 200), true}});
}

/** Writes the package as a fuzz seed named name when KESTOWE_STYLE_FUZZ_SEEDS names a folder. */
void OfferAsSeed(const std::string& name, const std::string& package)
{
    if (const char* folder = std::getenv("KESTOWE_STYLE_FUZZ_SEEDS"))
        std::ofstream(std::string(folder) + "/" + name, std::ios::binary) << '\0' << package;
}

void Initialise(MTexturedStyle& style, const std::string& package)
{
    MMemoryStream stream;
    stream.Write(package.data(), static_cast<long long>(package.size()));
    stream.Seek(0, MStream::SeekFromStart);
    style.Load(stream);
    MWindowsModule module;
    style.Initialize(module);
}

MVector2DT<int> FirstImageSize(const MTexturedPainters::ControlPainter& painter)
{
    const MTexturedPainters::Painter& normal = painter.GetNormal();
    return normal.HasImages() ? normal.Images.front()->Bitmap.Size : MVector2DT<int>(0, 0);
}

class MTexturedPackageBoundsTest : public stylepackage::FontFixture
{
};
} // namespace

TEST_F(MTexturedPackageBoundsTest, ImagesAreScaledOnlyToSizesWithinTheImageBound)
{
    struct Case
    {
        const char* Name;
        const char* Elements;
        MVector2DT<int> Loaded;
        MVector2DT<int> Expected;
    };
    // Scroll-bar tracks scale every image; a knob strip without several resolutions is scaled too.
    const char* track = "<hscrollbar><image><normal><image id='big'/></normal></image></hscrollbar>";
    const char* strip = "<knob enablemultiimage='0'><image><normal><image id='big'/></normal></image></knob>";
    const Case cases[] = {
        {"track_scaled", track, {60, 2}, {600, 20}},
        {"track_beyond_side", track, {7000, 1}, {7000, 1}},
        {"track_beyond_pixels", track, {3000, 300}, {3000, 300}},
        {"knob_beyond_side", strip, {7000, 2}, {7000, 2}},
    };
    for (const Case& c : cases)
    {
        const std::string package = Package(c.Elements, c.Loaded.X, c.Loaded.Y);
        OfferAsSeed(std::string("hostile_") + c.Name, package);
        TexturedTestStyle style;
        Initialise(style, package);
        const bool knob = std::string(c.Elements).starts_with("<knob");
        EXPECT_EQ(FirstImageSize(knob ? style.Knob.Image : style.HScrollBar.Image), c.Expected) << c.Name;
    }
}

TEST_F(MTexturedPackageBoundsTest, APackageWhoseImagesPassThePixelLimitIsRefused)
{
    struct Case
    {
        const char* Name;
        std::string Elements;
        MVector2DT<int> Loaded;
    };
    std::string manyImages;
    for (int i = 0; i < 20; ++i)
        manyImages += "<image id='big'/>";
    const Case cases[] = {
        // 36 million pixels once scaled: within the bound of one image, beyond the style's limit.
        {"scaled_past_limit", "<hscrollbar><image><normal><image id='big'/></normal></image></hscrollbar>", {600, 600}},
        // Twenty painter images of one million pixels each, none of them scaled.
        {"many_images", "<panel><image><normal>" + manyImages + "</normal></image></panel>", {1000, 1000}},
    };
    for (const Case& c : cases)
    {
        const std::string package = Package(c.Elements, c.Loaded.X, c.Loaded.Y);
        EXPECT_LT(package.size(), 2048u) << c.Name;
        OfferAsSeed(std::string("hostile_") + c.Name, package);
        TexturedTestStyle style;
        try
        {
            Initialise(style, package);
            ADD_FAILURE() << c.Name << " initialised";
        }
        catch (MException& failure)
        {
            EXPECT_EQ(failure.GetMessage().GetSTDString(), "The images of the style package are too large.") << c.Name;
        }
    }
}

TEST_F(MTexturedPackageBoundsTest, TheBuiltInPackageStaysWellWithinThePixelLimitAtEveryFactor)
{
    for (const char* factor : {"0.5", "1", "2", "10"})
    {
        MWindowsModule module;
        TexturedTestStyle style;
        stylepackage::InitializeBuiltIn(style, module, factor);
        EXPECT_GT(style.PainterImagePixelsLeft, style.PainterImagePixelLimit * 3 / 4) << factor;
    }
}
