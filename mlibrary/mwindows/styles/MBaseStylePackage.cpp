#include "mwindows/styles/MBaseStyle.h"

#include "kernel/MException.h"
#include "kernel/MGlobals.h"
#include "kernel/MResourceLibrary.h"
#include "kernel/MXmlItem.h"
#include "mwindows/styles/MWindows.h"
#include "mwindows/values/MKeywordTables.h"

#include <algorithm>
#include <climits>
#include <cmath>

//==============================================================================
// The style package: getting it into memory, loading its bitmaps, masks and fonts, and
// Initialize, which turns the package root (with the configuration written into it) into the
// style's settings.
//==============================================================================

namespace
{
/** How a metric is converted to pixels. */
enum class Conversion : char
{
    None,
    X,
    Y,
};

/** The built-in default of each metric and its conversion, by MStyleMetrics value. */
struct MetricDefault
{
    int Value;
    Conversion Convert;
};

constexpr MetricDefault MetricDefaults[MStyleMetrics::Count] = {
    {4, Conversion::X},     // XSpaceInMContent
    {2, Conversion::None},  // YSpaceInMContent
    {2, Conversion::X},     // XBorderInMContent
    {0, Conversion::None},  // YBorderInMContent
    {1, Conversion::None},  // DefLayoutSpace (raised afterwards)
    {8, Conversion::X},     // DefGridLayoutSpace
    {1, Conversion::X},     // ScrollerLayoutSpace
    {0, Conversion::X},     // LabelSpace
    {14, Conversion::None}, // DefaultListBoxItemHeight
    {8, Conversion::None},  // ListBoxItemCheckBoxSize
    {14, Conversion::None}, // DefaultTreeItemHeight
    {8, Conversion::None},  // TreeItemCheckBoxSize
    {12, Conversion::None}, // TabSetLeftSize
    {12, Conversion::None}, // TabSetRightSize
    {0, Conversion::None},  // TabSetOverlapSize
    {4, Conversion::None},  // MenuBarLeftSize
    {4, Conversion::None},  // MenuBarRightSize
    {0, Conversion::None},  // MenuBarOverlapSize
    {16, Conversion::X},    // MaxStdIconSizeX
    {16, Conversion::Y},    // MaxStdIconSizeY
    {48, Conversion::X},    // MaxStdBitmapSizeX
    {48, Conversion::Y},    // MaxStdBitmapSizeY
    {6, Conversion::Y},     // HSplitterSize
    {6, Conversion::X},     // VSplitterSize
    {3, Conversion::X},     // WindowBorderSizeX
    {3, Conversion::X},     // WindowBorderSizeY
    {255, Conversion::None}, // NoColor2ForTextAndShapes
    {128, Conversion::None}, // AutoColorInvertLimit (0 is replaced by 128)
    {255, Conversion::None}, // AutoColorInvertPhysical
    {0, Conversion::None},  // BarMeterLineSize
    {0, Conversion::None},  // BarMeterAlpha
    {0, Conversion::None},  // BarMeterBackgroundAlpha
    {0, Conversion::None},  // BarMeterColorize
    {32, Conversion::None}, // BarMeterMinLightness
    {40, Conversion::None}, // SelectorGradient
    {200, Conversion::None}, // SelectorAlpha
    {50, Conversion::None}, // ValueButtonAlpha
    {0, Conversion::None},  // ValueButtonColorize
    {70, Conversion::None}, // GraphGridAlpha
    {35, Conversion::None}, // GraphGridSmallAlpha
    {140, Conversion::None}, // GraphUnitsAlpha
    {230, Conversion::None}, // PointGraphAlpha
    {25, Conversion::None}, // PointGraphAxisAlpha
    {255, Conversion::None}, // UnitAlphaValueButton
    {255, Conversion::None}, // UnitAlphaSwitcher
    {255, Conversion::None}, // UnitAlphaTracker
    {255, Conversion::None}, // UnitAlphaProgressBar
    {0, Conversion::None},  // UnitColorizeValueButton
    {0, Conversion::None},  // UnitColorizeSwitcher
    {0, Conversion::None},  // UnitColorizeTracker
};

/**
 * Packages are outside input: a size factor outside [0.1, 10] (NaN included) counts as 1, as
 * no screen and no configuration ask for more, and a package must not make the style allocate
 * images of gigabytes.
 */
constexpr double SmallestResize = 0.1;
constexpr double LargestResize = 10.0;

/** The largest font height or width in designed pixels a package may ask for. */
constexpr float LargestFontDimension = 4096.0f;

/** The family names tried when a font element gives no face and no usable embedded file. */
constexpr const char* FallbackFamilies[] = {"Roboto", "D-Din", "Arial", "Tahoma"};

int ReadInt(MXmlItem& element, const MStringAndHashT<24>& key, int fallback)
{
    return element.HasAttribute(key) ? element.GetAttribute().GetInt32() : fallback;
}

char ReadFlag(MXmlItem& element, const MStringAndHashT<24>& key)
{
    return static_cast<char>(ReadInt(element, key, 0));
}
} // namespace

//==============================================================================
// Getting the package into memory

void MBaseStyle::Load(MStream& stream)
{
    Resources.reset();
    auto library = std::make_unique<MResourceLibrary>();
    library->Load(stream);
    Resources = std::move(library);
}

void MBaseStyle::Save(MStream& stream)
{
    GetResources().Save(stream);
}

void MBaseStyle::SetResourceLibrary(MResourceLibrary& library)
{
    Resources.reset(&library);
    LibraryGiven = true;
}

MResourceLibrary& MBaseStyle::GetResources() const
{
    if (Resources == nullptr)
        throw MException::General("Style resources have not been loaded.");
    return *Resources;
}

void MBaseStyle::LoadDefaults()
{
    try
    {
        Load(MGlobalsInstance.ResourceLibrary.Get(MStringT<60>("mstyle")).GetStream());
    }
    catch (MException& failure)
    {
        // The empty configuration below fails with a message that no longer names the cause.
        PackageErrorHook(failure.GetMessage());
        MXmlItem empty;
        LoadConfiguration(empty);
    }
}

//==============================================================================
// Items of the package

bool MBaseStyle::IsAcceptableImageSize(int width, int height) noexcept
{
    constexpr long long MaxSide = 65535, MaxPixels = 64LL * 1024 * 1024;
    return width >= 0 && height >= 0 && width <= MaxSide && height <= MaxSide &&
           static_cast<long long>(width) * height <= MaxPixels;
}

void MBaseStyle::LoadStyleBitmap(MBitmap& bitmap, const MStringT<60>& id, bool resize)
{
    MResourceLibrary& library = GetResources();
    if (LoadsImages && library.Exists(id))
    {
        MResourceLibrary::Item& item = library.Get(id);
        try
        {
            bitmap.LoadTGA(item, 1);
        }
        catch (MException&)
        {
            bitmap.LoadJPG(library.Get(id).GetStream());
        }
    }
    else
    {
        bitmap.Create(MVector2DT<int>(1, 1));
        bitmap.Fill(MColor(0, 0, 0, 0));
    }
    // Factors from 1 up to just below 1.5 keep the stored size: the images are drawn for it.
    const MVector2DT<int> scaled(ConvertStandardX(bitmap.GetWidth()), ConvertStandardY(bitmap.GetHeight()));
    if (resize && (ResizeFactor < 0.9999999999 || ResizeFactor >= 1.5 - 1e-10) && IsAcceptableImageSize(scaled.X, scaled.Y))
        bitmap.ChangeSize(scaled, 0);
    bitmap.Flags &= static_cast<unsigned char>(~MBaseBitmap::ScaleWithDPI);
}

void MBaseStyle::LoadStyleAlphaMask(MAlphaMask& mask, const MStringT<60>& id, bool resize)
{
    MResourceLibrary& library = GetResources();
    if (library.Exists(id))
    {
        try
        {
            mask.Load(library.Get(id).GetStream());
        }
        catch (MException&)
        {
            // A damaged mask stays as the loader left it.
        }
    }
    else
        mask.Clear();
    const MVector2DT<int> scaled(ConvertStandardX(mask.GetWidth()), ConvertStandardY(mask.GetHeight()));
    if (resize && IsAcceptableImageSize(scaled.X, scaled.Y))
        mask.ChangeSize(scaled, 0);
    mask.Flags &= static_cast<unsigned char>(~MBaseBitmap::ScaleWithDPI);
}

void MBaseStyle::LoadFontDimensions(MXmlItem& element, float factor, float& width, float& height)
{
    if (!element.HasAttribute("height"))
        return;
    // Limited before the conversion to integers, which a huge or NaN value would overflow.
    const auto limit = [](float value) { return value >= 0 ? std::min(value, LargestFontDimension) : 0.0f; };
    height = limit(element.GetAttribute().GetFloat() * factor);
    width = limit((element.HasAttribute("width") ? element.GetAttribute().GetFloat() : 0.0f) * factor);
    if (width < 1)
        width = height;
    width = static_cast<float>(ConvertStandardX(static_cast<int>(width)));
    height = static_cast<float>(ConvertStandardY(static_cast<int>(height)));
}

//==============================================================================
// Initialize

void MBaseStyle::Initialize(MWindowsModule& module)
{
    MStyle::Initialize(module);
    if (Resources == nullptr)
        LoadDefaults();
    MResourceLibrary& root = GetResources();

    InvertColors = ReadInt(root, "InvertColors", 0) != 0;
    EnableUpperCase = ReadInt(root, "EnableUpperCase", 1) != 0;

    LoadMainColors(root, ConfiguredMainColors);
    DeriveMainColors();

    Resize = root.HasAttribute("Resize") ? root.GetAttribute().GetDouble() : 1.0;
    if (!(Resize >= SmallestResize && Resize <= LargestResize))
        Resize = 1.0;
    ResizeFactor = Resize * MWindows::GetMainDPIFactor() * DPIMultiplier;

    for (int kind = MControlType::Empty; kind <= MControlType::Window; ++kind)
        DefaultLayoutBorders[kind] = MVector2DT<int>(0, 0);

    for (int i = 0; i < MStyleMetrics::Count; ++i)
    {
        const int value = ReadInt(root, MStringAndHashT<24>(MStringT<60>::FromStaticText(MStyleMetrics::Names[i])), MetricDefaults[i].Value);
        switch (MetricDefaults[i].Convert)
        {
            case Conversion::X:
                Metrics[i] = ConvertStandardX(value);
                break;
            case Conversion::Y:
                Metrics[i] = ConvertStandardY(value);
                break;
            case Conversion::None:
                Metrics[i] = value;
                break;
        }
    }
    Metrics[MStyleMetrics::DefLayoutSpace] += ConvertStandardX(2) - 2;
    if (Metrics[MStyleMetrics::AutoColorInvertLimit] == 0)
        Metrics[MStyleMetrics::AutoColorInvertLimit] = 128;

    // Icons decode lazily at the new size; the larger set serves from 18 pixels on.
    const int iconSize = ConvertStandardY(13);
    IconSize = MVector2DT<int>(iconSize, iconSize);
    IconSet = iconSize >= 18 ? Icons26 : Icons13;
    for (MAlphaMask& icon : Icons)
        icon.Clear();

    const bool invertBitmaps = ReadInt(root, "invertbitmaps", 0) != 0;
    for (int i = 0; i < MStdBitmap::Count; ++i)
    {
        MStringT<60> id("bitmap");
        id << MStringT<60>::FromStaticText(MStdBitmap::Names[i]);
        LoadStyleBitmap(Bitmaps[i], id, true);
        if (invertBitmaps)
            Bitmaps[i].Invert();
    }

    LoadFonts(root);
    DeriveTextAndShapeColors();
    LoadStandardColors(*root.GetSubItem(MStringT<60>("colors")));

    MXmlItem& rendering = *root.GetSubItem(MStringT<60>("contentrendering"));
    for (int kind = 0; kind < MControlType::Count; ++kind)
        ContentRendering[kind].Load(*rendering.GetSubItem(MStringT<60>::FromStaticText(MControlType::Names[kind])));
}

void MBaseStyle::LoadFonts(MXmlItem& root)
{
    MXmlItem& fonts = *root.GetExistingSubItemOrException(MStringT<60>("fonts"));
    for (int index = 0; index < MStdFont::Count; ++index)
    {
        MFont& font = Fonts[index];
        float factor = 1.0f;
        MXmlItem* element = fonts.GetExistingSubItem(MStringT<60>::FromStaticText(MStdFont::Names[index]));
        if (element == nullptr && index == MStdFont::Large4)
        {
            // The largest font may be left out: it is the next one three times as large.
            element = fonts.GetExistingSubItemOrException(MStringT<60>::FromStaticText(MStdFont::Names[MStdFont::Large3]));
            factor = 3.0f;
        }
        else if (element == nullptr)
            element = fonts.GetExistingSubItemOrException(MStringT<60>::FromStaticText(MStdFont::Names[index]));

        float width = 0.0f, height = 12.0f;
        LoadFontDimensions(*element, factor, width, height);

        bool loaded = false;
        MXmlItem* firstFace = nullptr;
        MXmlItem::IteratorName faces;
        faces.Reset(element, MStringT<60>("face"));
        while (!loaded && ++faces)
        {
            MXmlItem& face = *faces.Get();
            const MStringT<60> name = face.GetAttribute("name", MStringT<60>());
            if (name.IsEmpty())
                continue;
            if (firstFace == nullptr)
                firstFace = &face;
            LoadFontDimensions(face, factor, width, height);
            MFontStyle style;
            style.Face = name;
            style.Bold = ReadFlag(face, "bold");
            style.Italic = ReadFlag(face, "italic");
            style.AcceptAnyStyle = 1;
            style.Height = height;
            style.Width = width;
            try
            {
                font.Load(style);
                loaded = true;
            }
            catch (MException&)
            {
                // The next face is tried.
            }
        }

        if (!loaded && element->HasAttribute("id"))
        {
            try
            {
                const MStringT<60> id = element->GetAttribute().GetString();
                MMemoryStream& file = GetResources().Get(id).GetMemoryStream();
                const char bold = ReadFlag(*element, "bold"), italic = ReadFlag(*element, "italic");
                // A face of the package built into the program is read where it lies; one of
                // another package is copied, since its package may go before the font.
                if (file.GetSize() <= INT_MAX && MIsEmbeddedData(file.GetData(), file.GetSize()))
                    font.LoadEmbeddedFile(file.GetData(), static_cast<int>(file.GetSize()), bold, italic, height, width);
                else
                    font.LoadFile(file, bold, italic, height, width);
                loaded = true;
            }
            catch (MException&)
            {
                // A missing, compressed or damaged font file: the fallback below.
            }
        }

        if (!loaded)
        {
            MXmlItem empty;
            MXmlItem& source = firstFace != nullptr ? *firstFace : empty;
            LoadFontDimensions(source, factor, width, height);
            MFontStyle style;
            style.Bold = ReadFlag(source, "bold");
            style.Italic = ReadFlag(source, "italic");
            style.AcceptAnyStyle = 1;
            style.Height = height;
            style.Width = width;
            for (const char* family : FallbackFamilies)
            {
                style.Face = MStringT<60>(family);
                try
                {
                    font.Load(style);
                    loaded = true;
                    break;
                }
                catch (MException&)
                {
                    // The next family is tried.
                }
            }
            if (!loaded)
            {
                MFont::ScanSystemFonts();
                if (MFont::SystemFonts.empty())
                    throw MException::General("No fonts are available on the system.");
                font.Clear();
                font.Processor = MFontProcessor::GetFontProcessor(*MFont::SystemFonts.front(), height, width);
            }
        }

        const double spacing = element->HasAttribute("spacebetweenchars") ? element->GetAttribute().GetDouble() : 0.0;
        font.SpaceBetweenChars = static_cast<std::int32_t>(std::lround(spacing * 64));
        font.VerticalShift = ReadInt(*element, "verticalshift", 0);
        font.VerticalSpace = ReadInt(*element, "verticalspace", 0);
    }
}
