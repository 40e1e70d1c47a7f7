// Fuzzes style packages as a style reads them from the style folder: the package is loaded,
// a configuration item is applied to it, the style is initialised (metrics, colours, bitmaps,
// fonts from the package's own font items, text shadows), every item is loaded once as a bitmap
// and once as a mask with scaling, and every standard colour is asked for in every control
// state. A package that initialises must save and load back to the same bytes. The textured
// style then initialises from the same package, loading every painter and descriptor its
// elements describe. No system fonts are scanned: every font comes from the package.
#include "FuzzSupport.h"

#include "kernel/MException.h"
#include "kernel/MMemoryStream.h"
#include "kernel/MResourceLibrary.h"
#include "mwindows/core/MControl.h"
#include "mwindows/styles/MBaseStyle.h"
#include "mwindows/styles/MTexturedStyle.h"
#include "mwindows/styles/MWindows.h"

#include <cstdint>
#include <string>

namespace
{
/** A style with the GUI module's side left out: no background, trackers or scroll bars of its own. */
template <class Style>
class WithoutGUIModule : public Style
{
public:
    MStringT<60> GetInfo() const override { return MStringT<60>(); }
    bool PaintBackground(MControl&, MDrawer&) override { return false; }
    double GetTrackerRatio(MTracker&, int) override { return 0; }
    MRectT<int> GetTrackerButtonArea(MTracker&) override { return MRectT<int>(); }
    MRectT<int> GetVTrackerButtonArea(MVTracker&) override { return MRectT<int>(); }
    void ProcessScrollBarMouseEvent(MScrollBar&, const MSystemEventParams&) override {}
    MStdCursor::Enum GetScrollBarCursor(MScrollBar&, const MVector2DT<int>&, MCursor**) override
    {
        return MStdCursor::Arrow;
    }
};

/** The base style with nothing of its own to paint. */
class PackageStyle final : public WithoutGUIModule<MBaseStyle>
{
public:
    void PaintControlCheck(MControl&, MDrawer&, MListItemState::Set, const MRectT<int>&) override {}
    void PaintControlItem(MControl&, MDrawer&, const MRectT<int>&, MListItemState::Set, bool) override {}
    void PaintTreeControlParentCross(MControl&, MDrawer&, const MRectT<int>&, int, int, bool) override {}
    void PaintTreeControlLine(MControl&, MDrawer&, int, int, int, int) override {}
    void PaintTabSetButton(MControl&, MDrawer&, MRectT<int>, bool) override {}
    void PaintMenuBarItem(MControl&, MDrawer&, MRectT<int>, bool, bool) override {}
    void PaintSplitter(MControl&, MDrawer&, MRectT<int>, MOrientation::Enum, bool) override {}
    int GetCaptionHeight(MControlType::Enum, MCaptionType::Enum, bool) override { return 0; }
    MVector2DT<int> GetBorderSize(MControlType::Enum, bool) override { return MVector2DT<int>(0, 0); }
};

using TexturedPackageStyle = WithoutGUIModule<MTexturedStyle>;

std::string Saved(MBaseStyle& style)
{
    MMemoryStream out;
    style.Save(out);
    return std::string(reinterpret_cast<const char*>(out.GetData()), static_cast<size_t>(out.GetSize()));
}

/**
 * Decoding and scaling images is many times slower in this instrumented build than in the
 * program: packages with larger images are left to the image loaders' own targets, and images
 * are scaled only up to this size.
 */
constexpr long long ScaledPixelLimit = 1 << 20;

/** Whether every image of the package, as its TGA header gives its size, stays within the limit. */
bool ImagesAreSmall(MResourceLibrary& library)
{
    for (int i = 0; i < library.GetItemCount(); ++i)
    {
        unsigned char header[18];
        try
        {
            if (library.GetItem(i).GetStream().Read(header, sizeof header) == static_cast<long long>(sizeof header) &&
                static_cast<long long>(header[12] | (header[13] << 8)) * (header[14] | (header[15] << 8)) > ScaledPixelLimit)
                return false;
        }
        catch (MException&)
        {
            // An item that cannot be read is no image of any size.
        }
    }
    return true;
}

bool SmallWhenScaled(PackageStyle& style, int width, int height)
{
    return static_cast<long long>(style.ConvertStandardX(width)) * style.ConvertStandardY(height) <= ScaledPixelLimit;
}

void LoadEveryItem(PackageStyle& style)
{
    MResourceLibrary& library = style.GetResources();
    for (int i = 0; i < library.GetItemCount(); ++i)
    {
        const MStringT<60> id = library.GetItem(i).GetID();
        try
        {
            MBitmap bitmap;
            style.LoadStyleBitmap(bitmap, id, false);
            if (SmallWhenScaled(style, bitmap.GetWidth(), bitmap.GetHeight()))
                style.LoadStyleBitmap(bitmap, id, true);
        }
        catch (MException&)
        {
        }
        MAlphaMask mask;
        style.LoadStyleAlphaMask(mask, id, false);
        if (SmallWhenScaled(style, mask.Size.X, mask.Size.Y))
            style.LoadStyleAlphaMask(mask, id, true);
    }
}

/** Every standard colour of a control in every state, so that the state alphas reach their arithmetic. */
void QueryEveryColour(MBaseStyle& style)
{
    MControl control;
    for (int state = 0; state < 16; ++state)
        for (int colour = 0; colour < MStdColor::Count; ++colour)
            (void)style.GetColor(MStdColor::Enum(colour), &control, MControlState::Set(state));
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzUseScratchFolders();
    MFont::LinuxFontFolders = MStringList();
    MFont::SystemFontsScanned = 1;
    MFont::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The first byte picks the configuration item applied before initialising.
    if (size == 0)
        return 0;
    MMemoryStream input;
    input.Attach(data + 1, static_cast<long long>(size - 1));
    PackageStyle style;
    try
    {
        style.Load(input);
    }
    catch (MException&)
    {
        return 0;
    }
    if (!ImagesAreSmall(style.GetResources()))
        return 0;
    MXmlItem configuration("StyleConfiguration");
    if ((data[0] & 1) != 0)
        configuration.SetAttribute(MStringAndHashT<24>(MStringT<60>("Resize")), MVariant(1.5));
    if ((data[0] & 2) != 0)
        configuration.SetAttribute(MStringAndHashT<24>(MStringT<60>("InvertColors")), MVariant(std::int32_t(1)));
    MWindowsModule module;
    try
    {
        if ((data[0] & 4) != 0)
            style.LoadConfiguration(configuration);
        style.Initialize(module);
    }
    catch (MException&)
    {
        return 0;
    }
    LoadEveryItem(style);
    QueryEveryColour(style);
    const std::string first = Saved(style);
    PackageStyle again;
    MMemoryStream reread;
    reread.Attach(first.data(), static_cast<long long>(first.size()));
    again.Load(reread);
    FuzzRequire(Saved(again) == first, "an initialised package saves and loads back to the same bytes");

    TexturedPackageStyle textured;
    // Scaling images is many times slower in this instrumented build than in the program: a
    // smaller limit keeps every run short, and reaching it takes the same paths.
    textured.PainterImagePixelLimit = ScaledPixelLimit;
    MMemoryStream texturedInput;
    texturedInput.Attach(first.data(), static_cast<long long>(first.size()));
    textured.Load(texturedInput);
    try
    {
        textured.Initialize(module);
    }
    catch (MException&)
    {
    }
    return 0;
}
