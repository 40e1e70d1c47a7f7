/*
 * Builds painters from XML elements and draws them, one ControlPainter holding a state painter for
 * each control state. Settings flow downwards on loading: the control element gives defaults to
 * its states, and each state gives its own to its images, so an attribute counts until a lower
 * element replaces it. The style's main colours and the display scale are worked in once at load
 * time, while a control's own colour is applied at each painting, with the recoloured bitmaps kept
 * in a cache per image. Painting chooses a state painter and its alpha, then draws the image and
 * the shape over it. Loading must therefore come first, with the style's main colours and scale
 * already set.
 */
#include "mwindows/styles/MTexturedPainter.h"

#include "kernel/MCompressStream.h"
#include "kernel/MException.h"
#include "kernel/MResourceLibrary.h"
#include "kernel/MXmlItem.h"
#include "graphics/MBitmapRepository.h"
#include "graphics/MDrawer.h"
#include "mwindows/core/MControl.h"
#include "mwindows/styles/MTexturedStyle.h"
#include "mwindows/values/MKeywordTables.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

//==============================================================================
// Loading, colorization and painting of the textured style's painters.
//==============================================================================

namespace
{
using Painters = MTexturedPainters;

/** The state painters' element names and alpha attributes, by StateIndex. */
constexpr const char* StateNames[Painters::StateCount] = {"normal", "focused", "hl", "focusedhl",
                                                         "clicked", "clickedhl", "disabled"};
// The entries must stay in the order of StateNames, as ControlPainter::Load indexes both with one
// counter.
constexpr const char* AlphaNames[Painters::StateCount] = {"normalalpha", "Focusedalpha", "HLalpha", "FocusedHLalpha",
                                                         "Clickedalpha", "ClickedHLalpha", "Disabledalpha"};

MStringAndHashT<24> Key(const char* name)
{
    return MStringAndHashT<24>(MStringT<60>::FromStaticText(name));
}

/** The attribute as a 32-bit integer into value when the element has it; false leaves value. */
bool ReadInt(MXmlItem& element, const MStringAndHashT<24>& key, int& value)
{
    // HasAttribute also selects the attribute that GetAttribute then reads, so no other lookup on
    // the element may come between them.
    if (!element.HasAttribute(key))
        return false;
    value = element.GetAttribute().GetInt32();
    return true;
}

// The by-value fallback doubles as the result: it is overwritten if the attribute exists and
// returned as it is otherwise.
int ReadInt(MXmlItem& element, const char* name, int fallback)
{
    ReadInt(element, Key(name), fallback);
    return fallback;
}

/** The attribute's text when the element has it and it is not empty (an empty value counts as absent). */
bool ReadText(MXmlItem& element, const MStringAndHashT<24>& key, MStringT<60>& text)
{
    if (!element.HasAttribute(key))
        return false;
    text = element.GetAttribute().GetString();
    return !text.IsEmpty();
}

/**
 * A worded attribute: the default when absent, else the keyword's value (the enumeration's own
 * fallback for an empty or unknown word).
 */
template <class E>
E ReadEnum(MXmlItem& element, const char* name, E fallback, E (*parse)(const MStringT<60>&) noexcept)
{
    if (!element.HasAttribute(Key(name)))
        return fallback;
    return parse(element.GetAttribute().GetString());
}

/** Hue and saturation kept, brightness V becomes 255 - V; black becomes white. */
MColor InvertBrightness(MColor color) noexcept
{
    // The largest channel is the brightness V, and all channels are scaled by (255 - V) / V. (200,
    // 100, 50) has V = 200 and becomes (55, 27, 13). Black has to be handled apart because it
    // would divide by zero.
    const int v = color.GetMaxChannel();
    if (v == 0)
        return MColor(255, 255, 255, color.A);
    const auto scale = [v](unsigned char c) { return static_cast<unsigned char>(c * (255 - v) / v); };
    return MColor(scale(color.R), scale(color.G), scale(color.B), color.A);
}

unsigned char ScaleAlpha(unsigned char alpha, int amount) noexcept
{
    // An amount of 255 keeps the alpha and 128 about halves it: 256 * 128 >> 8 = 128 for full
    // alpha. Only the low eight bits of amount count.
    return static_cast<unsigned char>(((alpha + 1) * (amount & 255)) >> 8);
}

bool IsClose(double a, double b) noexcept
{
    return std::fabs(a - b) < 1e-10;
}
} // namespace

//==============================================================================
// ColorizationSettings

namespace
{
/** The names of the colorization attributes after a prefix, with their hashes. */
struct ColorizationKeys
{
    // Names are joined as prefix, attribute, digit: "label" gives "labelchangecolortomain3" for
    // index 3. The default index -1 adds no digit, and one character is enough as the indexes stop
    // at 4.
    explicit ColorizationKeys(const MStringT<60>& prefix)
    {
        const auto name = [&prefix](const char* attribute, int index = -1) {
            MStringT<60> text(prefix);
            text << attribute;
            if (index >= 0)
                text << static_cast<char>('0' + index);
            return MStringAndHashT<24>(text);
        };
        for (int i = 0; i < 5; ++i)
        {
            ChangeColorToMain[i] = name("changecolortomain", i);
            ChangeRectColorToMain[i] = name("changerectcolortomain", i);
        }
        ChangeColorByColorize = name("changecolorbycolorize");
        ChangeRectColorByColorize = name("changerectcolorbycolorize");
        ColorizeWithSaturation = name("colorizewithsaturation");
        ColorizeWithSaturation2 = name("colorizewithsaturation2");
        ColorizeWithBrightness = name("colorizewithbrightness");
        ColorizationAlgorithm = name("colorizationalgorithm");
    }

    MStringAndHashT<24> ChangeColorToMain[5];
    MStringAndHashT<24> ChangeRectColorToMain[5];
    MStringAndHashT<24> ChangeColorByColorize;
    MStringAndHashT<24> ChangeRectColorByColorize;
    MStringAndHashT<24> ColorizeWithSaturation;
    MStringAndHashT<24> ColorizeWithSaturation2;
    MStringAndHashT<24> ColorizeWithBrightness;
    MStringAndHashT<24> ColorizationAlgorithm;
};
} // namespace

void MTexturedPainters::ColorizationSettings::Load(MXmlItem& element, const ColorizationSettings& defaults,
                                                   const MStringT<60>& prefix)
{
    // Nearly every painter of a package reads the names without a prefix: those are made once
    // for the process (and never freed, so that no painter loaded at its end outlives them).
    static const ColorizationKeys& plainKeys = *new ColorizationKeys(MStringT<60>());
    // Holds the prefixed names for the length of this call, since keys below is just a reference
    // to them.
    std::optional<ColorizationKeys> prefixedKeys;
    const ColorizationKeys& keys = prefix.IsEmpty() ? plainKeys : prefixedKeys.emplace(prefix);
    // The number is cut to its low byte, so amounts are meant to lie between 0 and 255.
    const auto readByte = [&element](const MStringAndHashT<24>& key, unsigned char fallback) {
        return element.HasAttribute(key) ? static_cast<unsigned char>(element.GetAttribute().GetInt32()) : fallback;
    };
    for (int i = 0; i < 5; ++i)
    {
        ChangeColorToMain[i] = readByte(keys.ChangeColorToMain[i], defaults.ChangeColorToMain[i]);
        ChangeRectColorToMain[i] = readByte(keys.ChangeRectColorToMain[i], defaults.ChangeRectColorToMain[i]);
    }
    // The pull towards the control's colour follows the strongest pull towards the colours that
    // shape the control (main colour 4 overlays inactive windows and does not count).
    const auto derived = [](const unsigned char (&amounts)[5]) { return int(*std::max_element(amounts, amounts + 4)); };
    // The mark -1 stands for "not given", and a negative attribute is treated alike. Amounts of
    // 10, 200, 0, 0 and 255 give 200, because the last one is left out. The pull itself is not
    // inherited from the defaults; the amounts it is derived from are.
    ChangeColorByColorize = -1;
    ReadInt(element, keys.ChangeColorByColorize, ChangeColorByColorize);
    if (ChangeColorByColorize < 0)
        ChangeColorByColorize = derived(ChangeColorToMain);
    ChangeRectColorByColorize = -1;
    ReadInt(element, keys.ChangeRectColorByColorize, ChangeRectColorByColorize);
    if (ChangeRectColorByColorize < 0)
        ChangeRectColorByColorize = derived(ChangeRectColorToMain);
    ColorizeWithSaturation = readByte(keys.ColorizeWithSaturation, defaults.ColorizeWithSaturation);
    // This second setting serves the control's own colour, the first one the main colours. It
    // starts as a copy, and a nonzero attribute does not set it but flips it: with the first at 1,
    // a 1 here yields 0.
    ColorizeWithSaturation2 = ColorizeWithSaturation;
    int negate = 0;
    ReadInt(element, keys.ColorizeWithSaturation2, negate);
    if (negate != 0)
        ColorizeWithSaturation2 = ColorizeWithSaturation == 0 ? 1 : 0;
    ColorizeWithBrightness = readByte(keys.ColorizeWithBrightness, defaults.ColorizeWithBrightness);
    ColorizationAlgorithm = element.HasAttribute(keys.ColorizationAlgorithm)
                                ? MColorizationBrightnessAlgorithm::ParseString(element.GetAttribute().GetString())
                                : defaults.ColorizationAlgorithm;
}

// Applies the main colours one after another, each to the result of the one before, so their order
// matters. Amounts of 0 are skipped, and rect selects the amounts for the border colour in place
// of the fill's.
MColor MTexturedPainters::ColorizationSettings::Colorize(MColor color, MTexturedStyle& style, bool rect) const
{
    const unsigned char* amounts = rect ? ChangeRectColorToMain : ChangeColorToMain;
    for (int i = 0; i < 5; ++i)
    {
        if (amounts[i] == 0)
            continue;
        MColor target = style.MainColors[i];
        // The amount weakens the target's alpha, which sets how strong the pull is.
        target.A = ScaleAlpha(target.A, amounts[i]);
        color.Colorize(target, static_cast<char>(ColorizeWithSaturation), static_cast<char>(ColorizeWithBrightness),
                       ColorizationAlgorithm);
    }
    return color;
}

// The counterpart of Colorize for a single colour given by the control, with its own saturation
// setting. A transparent target means no colour, and the input comes back unchanged.
MColor MTexturedPainters::ColorizationSettings::ColorizeTowards(MColor color, MColor target, int strength) const
{
    if (target.A == 0)
        return color;
    target.A = ScaleAlpha(target.A, strength);
    color.Colorize(target, static_cast<char>(ColorizeWithSaturation2), static_cast<char>(ColorizeWithBrightness),
                   ColorizationAlgorithm);
    return color;
}

//==============================================================================
// Loading defaults

void MTexturedPainters::ImageLoadingDefaults::Load(MXmlItem& element, const ImageLoadingDefaults& defaults)
{
    // The defaults are copied before the attributes are read, so missing ones keep the inherited
    // value. The method may be called with the object itself as defaults, as ControlPainter::Load
    // does.
    MinW = defaults.MinW;
    MinH = defaults.MinH;
    HCorner = defaults.HCorner;
    VCorner = defaults.VCorner;
    ReadInt(element, Key("minw"), MinW);
    ReadInt(element, Key("minh"), MinH);
    ReadInt(element, Key("hcorner"), HCorner);
    ReadInt(element, Key("vcorner"), VCorner);
    // Not inherited, unlike the fields around it: an element without the attribute counts as
    // oversampling 1 even if its parent gives another number.
    Oversampling = ReadInt(element, "Oversampling", 1);
    const auto readFill = [&element](const char* name, unsigned char fallback) {
        MStringT<60> text;
        // An empty word keeps the inherited fill instead of going through the parser.
        return ReadText(element, Key(name), text) ? static_cast<unsigned char>(MBitmapFill::ParseString(text)) : fallback;
    };
    VFill = readFill("vfill", defaults.VFill);
    HFill = readFill("hfill", defaults.HFill);
    Fill = readFill("fill", defaults.Fill);
    Colorization.Load(element, defaults.Colorization, MStringT<60>());
}

void MTexturedPainters::PainterLoadingDefaults::Load(MXmlItem& element, MTexturedStyle& style,
                                                     const PainterLoadingDefaults& defaults)
{
    // ControlPainter::Load passes the object as its own defaults, in which case there is nothing
    // to copy.
    if (this != &defaults)
        *this = defaults;
    ReadInt(element, Key("width"), Width);
    ReadInt(element, Key("height"), Height);
    MinimalSizeByCorners = static_cast<unsigned char>(ReadInt(element, "minimalsizebycorners", MinimalSizeByCorners));
    ReadInt(element, Key("cornersize"), CornerSize);
    ReadInt(element, Key("linewidth"), LineWidth);
    MStringT<60> text;
    if (ReadText(element, Key("op"), text))
        Op = MColorOp::ParseString(text);
    Alpha = static_cast<unsigned char>(ReadInt(element, "alpha", Alpha));
    // A colour given here is inverted once; an inherited one was inverted where it was read.
    const auto readColor = [&](const char* name, MColor& color) {
        if (!ReadText(element, Key(name), text))
            return;
        color.ParseString(text);
        if (style.InvertColors)
            color = InvertBrightness(color);
    };
    readColor("color", Color);
    readColor("rectanglecolor", RectangleColor);
    ReadInt(element, Key("rectangleborderx"), RectangleBorderX);
    ReadInt(element, Key("rectanglebordery"), RectangleBorderY);
    ReadInt(element, Key("rectangleofsx"), RectangleOfsX);
    ReadInt(element, Key("rectangleofsy"), RectangleOfsY);
    ReadInt(element, Key("gradient"), Gradient);
    // The present value is passed as the fallback, so an absent attribute leaves the inherited one
    // in place.
    GradientType = ReadEnum(element, "gradienttype", GradientType, &MGradientType::ParseString);
    CornerType = ReadEnum(element, "cornertype", CornerType, &MCornerType::ParseString);
    Inversion = ReadEnum(element, "inversion", Inversion, &MControlInversionAlgorithm::ParseString);
}

//==============================================================================
// Painter::Image

MTexturedPainters::Painter::Image::Image(const Image& other)
    : ImageLoadingDefaults(other), KnobCompression(other.KnobCompression), ChangeContrast(other.ChangeContrast),
      ChangeBrightness(other.ChangeBrightness), ChangeSaturation(other.ChangeSaturation),
      MultiplySaturation(other.MultiplySaturation), Bitmap(other.Bitmap)
{
    // The cache holds its bitmaps through unique pointers, so each entry is rebuilt with a bitmap
    // copy of its own and neither image can change the other's.
    for (const auto& entry : other.Cache)
        Cache.push_back(std::make_unique<ColorizedBitmap>(ColorizedBitmap{entry->Key, entry->Bitmap}));
}

// Runs the bitmap through fixed steps: unpacking, inversion, contrast and brightness, saturation,
// main colours. Each works on the result of the one before, so changing their order changes the
// picture.
void MTexturedPainters::Painter::Image::Load(MXmlItem& element, MTexturedStyle& style, const LoadingDefaults& defaults)
{
    ImageLoadingDefaults::Load(element, defaults);
    // Two corners and at least one pixel between them must fit: with HCorner 4 a MinW of 8 or less
    // is raised to 9.
    if (MinW <= 2 * HCorner)
        MinW = 2 * HCorner + 1;
    if (MinH <= 2 * VCorner)
        MinH = 2 * VCorner + 1;

    // Read before the other image attributes because the same id also names the separate alpha
    // item below.
    const MStringT<60> id = element.GetExistingAttribute(Key("id")).GetString();
    style.LoadStyleBitmap(Bitmap, id, false);
    style.TakePainterImagePixels(Bitmap.Size);
    // Without images every one is the transparent pixel LoadStyleBitmap gave: nothing to unpack or recolour.
    if (!style.LoadsImages)
        return;

    // Kind 1 unpacks from the bitmap alone; kind 2 also needs the alpha item, named by the id with
    // "alpha" added, so "knob" looks for "knobalpha".
    KnobCompression = ReadInt(element, "knobcompression", 0);
    if (KnobCompression == 1)
        MBitmapRepository::DecompressKnobImage1(Bitmap, Bitmap.GetWidth());
    else if (KnobCompression == 2)
    {
        MStringT<60> alphaID(id);
        alphaID << "alpha";
        // The alpha item holds a zlib stream of its own.
        MZLibStream alphas;
        alphas.Reset(&style.GetResources().Get(alphaID).GetStream(), 0, 100);
        MBitmapRepository::DecompressKnobImage2(Bitmap, Bitmap.GetWidth(), alphas);
    }

    // Comes before the adjustments below, which therefore act on the inverted picture.
    if (style.InvertColors)
        Bitmap.InvertBrightness();

    const auto readDouble = [&element](const char* name, double fallback) {
        return element.HasAttribute(Key(name)) ? element.GetAttribute().GetDouble() : fallback;
    };
    ChangeContrast = readDouble("changecontrast", 1.0);
    ChangeBrightness = readDouble("changebrightness", 0.0);
    ChangeSaturation = readDouble("changesaturation", 0.0);
    MultiplySaturation = readDouble("multiplysaturation", 1.0);

    bool changed = false;
    // Neutral settings skip the pass, which spares the work and leaves the bitmap unmarked.
    if (!IsClose(ChangeContrast, 1.0) || !IsClose(ChangeBrightness, 0.0))
    {
        changed = true;
        if (!Bitmap.Palettized && !Bitmap.IsEmpty())
        {
            // Contrast and brightness become integers on a 255 scale. Contrast 2 and brightness
            // 0.1 give k = 510 and b = 25, so a channel of 100 becomes 510 * -27 / 255 + 25 + 127
            // = 98.
            const int k = static_cast<int>(ChangeContrast * 255);
            const int b = static_cast<int>(ChangeBrightness * 255);
            const auto adjust = [k, b](unsigned char c) {
                // Contrast pivots on 127, so with brightness 0 a channel of 127 stays put. The
                // clamp stops bright and dark values from wrapping round.
                return static_cast<unsigned char>(std::clamp(k * (c - 127) / 255 + b + 127, 0, 255));
            };
            MColor* pixel = Bitmap.GetPixels();
            for (int i = 0, count = Bitmap.GetWidth() * Bitmap.GetHeight(); i < count; ++i, ++pixel)
            {
                // Alpha is left alone, so the outline of the picture does not change.
                pixel->R = adjust(pixel->R);
                pixel->G = adjust(pixel->G);
                pixel->B = adjust(pixel->B);
            }
        }
    }
    if (!IsClose(ChangeSaturation, 0.0) || !IsClose(MultiplySaturation, 1.0))
    {
        changed = true;
        Bitmap.ChangeSaturation(static_cast<int>(ChangeSaturation), static_cast<float>(MultiplySaturation));
    }
    // The same pulls that ColorizationSettings::Colorize gives a single colour, done here for a
    // whole bitmap. They are baked in once, so painting starts from the result.
    for (int i = 0; i < 5; ++i)
    {
        if (Colorization.ChangeColorToMain[i] == 0)
            continue;
        changed = true;
        MColorizationSettings settings;
        settings.Enabled = true;
        settings.Color = style.MainColors[i];
        settings.Color.A = ScaleAlpha(settings.Color.A, Colorization.ChangeColorToMain[i]);
        settings.WithSaturation = Colorization.ColorizeWithSaturation != 0;
        settings.WithBrightness = Colorization.ColorizeWithBrightness != 0;
        settings.BrightnessAlgorithm = Colorization.ColorizationAlgorithm;
        Bitmap.Colorize(settings);
    }
    // Marks a bitmap whose pixels may no longer match the resource it came from.
    if (changed)
        Bitmap.Flags |= MBaseBitmap::Changed;
}

// Returns a copy of the bitmap pulled towards key, made on first use and kept with the latest in
// front. Entries are told apart by the colour alone, so calls on one image should pass the same
// settings, as its painter does. The reference lasts until the entry is pushed out or the image
// goes away.
MBitmap& MTexturedPainters::Painter::Image::GetColorized(MColor key, const ColorizationSettings& settings)
{
    for (size_t j = 0; j < Cache.size(); ++j)
    {
        if (Cache[j]->Key.GetWord() != key.GetWord())
            continue;
        // Moves the entry found to the front and the ones before it back by one. Only pointers
        // move; the bitmaps stay where they are.
        if (j > 0)
            std::rotate(Cache.begin(), Cache.begin() + static_cast<std::ptrdiff_t>(j),
                        Cache.begin() + static_cast<std::ptrdiff_t>(j) + 1);
        return Cache.front()->Bitmap;
    }
    // At most 33 copies are kept: the least recently used go before a new one comes in front.
    constexpr size_t Kept = 32;
    // With 33 entries this drops the last one and the insertion below makes 33 again.
    if (Cache.size() >= Kept)
        Cache.resize(Kept);
    auto entry = std::make_unique<ColorizedBitmap>(ColorizedBitmap{key, Bitmap});
    MColorizationSettings colorize;
    colorize.Enabled = true;
    colorize.Color = key;
    // The cache key keeps the colour's full alpha, while the recolouring uses the weakened one.
    colorize.Color.A = ScaleAlpha(key.A, settings.ChangeColorByColorize);
    colorize.WithSaturation = settings.ColorizeWithSaturation2 != 0;
    colorize.WithBrightness = settings.ColorizeWithBrightness != 0;
    colorize.BrightnessAlgorithm = settings.ColorizationAlgorithm;
    entry->Bitmap.Colorize(colorize);
    Cache.insert(Cache.begin(), std::move(entry));
    return Cache.front()->Bitmap;
}

//==============================================================================
// Painter

MTexturedPainters::Painter::Painter(const Painter& other)
    : LoadingDefaults(other), Loaded(other.Loaded), ImageSize(other.ImageSize), Value(other.Value),
      Origin(other.Origin), Arc(other.Arc), RotateImage(other.RotateImage), BaseAngle(other.BaseAngle)
{
    // The images are copied deeply, but Value and Origin above are copied as pointers: the new
    // painter follows the same fields as the old one.
    for (const auto& image : other.Images)
        Images.push_back(std::make_unique<Image>(*image));
}

MTexturedPainters::Painter& MTexturedPainters::Painter::operator=(const Painter& other)
{
    if (this != &other)
    {
        // The copying that can fail happens on a temporary, so a failure leaves this painter as it
        // was; after that the images are just moved over.
        Painter copy(other);
        static_cast<LoadingDefaults&>(*this) = copy;
        Loaded = copy.Loaded;
        Images = std::move(copy.Images);
        ImageSize = copy.ImageSize;
        Value = copy.Value;
        Origin = copy.Origin;
        Arc = copy.Arc;
        RotateImage = copy.RotateImage;
        BaseAngle = copy.BaseAngle;
    }
    return *this;
}

void MTexturedPainters::Painter::Clear() noexcept
{
    // Sizes, colours and the value pointers stay. The loaded mark is what makes
    // ControlPainter::Choose pass over this painter.
    Images.clear();
    Loaded = 0;
}

// Scale mode 1 brings each image to the display scale, 0 only oversampled ones, and -1 none. The
// result is the oversampling of the last image scaled, or 1 if none was; ControlPainter::Load uses
// it to convert its borders.
int MTexturedPainters::Painter::Load(MXmlItem& element, MTexturedStyle& style, const LoadingDefaults& defaults,
                                     int scaleMode)
{
    // Both parts are read before the images, since the painter passes itself to them as their
    // defaults.
    PainterLoadingDefaults::Load(element, style, defaults);
    ImageLoadingDefaults::Load(element, defaults);
    // Loading again replaces the images instead of adding to them.
    Images.clear();
    int result = 1;
    MXmlItem::IteratorName children;
    children.Reset(&element, MStringT<60>("image"));
    while (++children)
    {
        Images.push_back(std::make_unique<Image>());
        Image& image = *Images.back();
        image.Load(*children.Get(), style, *this);
        const int oversampling = image.Oversampling;
        if (scaleMode == 1 || (scaleMode == 0 && oversampling >= 2))
        {
            // Keeps an oversampling of 0 or less from dividing by zero or turning the size
            // negative. At oversampling 2 and 150 percent, 200 pixels become 100 and then 150.
            const int o = std::max(oversampling, 1);
            const MVector2DT<int> scaled(style.ConvertStandardX(image.Bitmap.GetWidth() / o),
                                         style.ConvertStandardY(image.Bitmap.GetHeight() / o));
            // A size beyond the bound keeps the image as loaded, as the base style's bitmaps do.
            if (MBaseStyle::IsAcceptableImageSize(scaled.X, scaled.Y))
            {
                // Reported with the new size before the bitmap is resized, just as Image::Load
                // reports the size as loaded.
                style.TakePainterImagePixels(scaled);
                image.Bitmap.ChangeSize(scaled, 2);
            }
            image.HCorner = style.ConvertStandardX(image.HCorner / o);
            image.VCorner = style.ConvertStandardY(image.VCorner / o);
            result = oversampling;
        }
    }
    // Lengths are converted except in mode 0 with artwork that is not oversampled. Mode -1
    // converts them too, although it leaves the pixels alone.
    if (!(scaleMode == 0 && result < 2))
    {
        Width = style.ConvertStandardX(Width);
        RectangleBorderX = style.ConvertStandardX(RectangleBorderX);
        RectangleOfsX = style.ConvertStandardX(RectangleOfsX);
        Height = style.ConvertStandardY(Height);
        RectangleBorderY = style.ConvertStandardY(RectangleBorderY);
        RectangleOfsY = style.ConvertStandardY(RectangleOfsY);
        LineWidth = style.ConvertStandardX(LineWidth);
        CornerSize = style.ConvertStandardX(CornerSize);
    }
    // Comes last because it derives the painter's size from the images as scaled and mixes the
    // main colours into the final colour fields.
    Initialize(style);
    return result;
}

// Finishes a load and is meant to run once for it: the main colours are mixed into Color and
// RectangleColor in place, so a second run would pull them further.
void MTexturedPainters::Painter::Initialize(MTexturedStyle& style)
{
    if (!Images.empty())
    {
        // ImageSize follows the first image, but the size is raised to that of the last, which
        // ChooseImage reaches only when those before it do not fit.
        ImageSize = Images.front()->Bitmap.Size;
        Width = std::max(Width, Images.back()->Bitmap.GetWidth());
        Height = std::max(Height, Images.back()->Bitmap.GetHeight());
    }
    Loaded = 1;
    Color = Colorization.Colorize(Color, style, false);
    RectangleColor = Colorization.Colorize(RectangleColor, style, true);
    // Replaces the width and height given or taken from the bitmaps with the largest minimum of
    // the images, so the control may shrink until the corners nearly meet.
    if (!Images.empty() && MinimalSizeByCorners)
    {
        Width = 0;
        Height = 0;
        for (const auto& image : Images)
        {
            Width = std::max(Width, image->MinW);
            Height = std::max(Height, image->MinH);
        }
    }
    // An enlarged single stretched image keeps sharp pixels on the GPU path.
    const double factor = style.GetResizeFactor();
    // Scales between 0.8 and 1.2 do not get the flag, nor do images with corners, a tiled fill or
    // alternatives.
    if (Images.size() == 1 && (factor >= 1.2 || factor <= 0.8))
    {
        Image& image = *Images.front();
        if (image.Fill == MBitmapFill::Stretch && image.HCorner == 0 && image.VCorner == 0)
            image.Bitmap.Flags |= MBaseBitmap::PixelatedWhenEnlarged;
    }
}

// A single image serves any rectangle. Among several the first whose minimum fits is taken: with
// minimum widths of 30 and 9, a rectangle 20 wide gets the second and one 5 wide gets none, so
// that no image is drawn.
MTexturedPainters::Painter::Image* MTexturedPainters::Painter::ChooseImage(const MRectT<int>& rect) const noexcept
{
    if (Images.empty())
        return nullptr;
    if (Images.size() == 1)
        return Images.front().get();
    const int width = rect.Right - rect.Left + 1, height = rect.Bottom - rect.Top + 1;
    for (const auto& image : Images)
        if (image->MinW <= width && image->MinH <= height)
            return image.get();
    return nullptr;
}

void MTexturedPainters::Painter::Paint(MControl& control, MDrawer& drawer, MRectT<int> rect, unsigned char alpha,
                                       bool stretch)
{
    // The image goes first and the shape over it, both with the state's alpha.
    PaintImage(control, drawer, rect, alpha, stretch);
    PaintShape(control, drawer, rect, alpha);
}

// Draws the chosen image in one of several ways: aligned without stretching, as a stretched
// picture, turned by the value, as one frame of a strip, or as an arc cut out of a frame.
void MTexturedPainters::Painter::PaintImage(MControl& control, MDrawer& drawer, const MRectT<int>& rect,
                                            unsigned char alpha, bool stretch)
{
    Image* image = ChooseImage(rect);
    if (image == nullptr)
        return;
    const MColor colorize = control.GetColorizeValue();
    // Without a colour of the control's own, or with a pull of 0, the loaded bitmap is used
    // directly and the cache is not touched.
    MBitmap& source = colorize.A != 0 && Colorization.ChangeColorByColorize > 0
                          ? image->GetColorized(colorize, Colorization)
                          : image->Bitmap;
    const int w = source.GetWidth(), h = source.GetHeight();
    // Also protects the frame count below, which divides by the width.
    if (w < 1 || h < 1)
        return;
    // The painter's own alpha times that of the state: 128 with 255 gives 129 * 255 >> 8 = 128.
    const auto a2 = static_cast<unsigned char>(((Alpha + 1) * alpha) >> 8);
    const MRectT<int> whole(0, 0, w - 1, h - 1);
    const MVector2DT<int> corners(image->HCorner, image->VCorner);
    const auto nineSlice = [&](const MRectT<int>& from) {
        drawer.StretchBltWithCorners(rect, source, from, corners, MSet<char>(static_cast<char>(image->Fill)),
                                     MSet<char>(static_cast<char>(image->HFill)),
                                     MSet<char>(static_cast<char>(image->VFill)), a2, Op, 1.0);
    };

    // The value plays no part here: the whole bitmap is drawn, even if it is a strip of frames.
    if (!stretch)
    {
        drawer.AlignedBlt<MBitmap, unsigned char>(rect, source, whole, MSet<unsigned char>(), a2, Op,
                                                  MVector2DT<int>(-1, -1));
        return;
    }
    // Without a bound value this is an ordinary picture, with its corners kept and the parts
    // between them filled.
    if (Value == nullptr)
    {
        nineSlice(whole);
        return;
    }
    const double value = *Value;
    if (RotateImage)
    {
        // Turns by the value's share of the sweep, with a negative sign: for a base angle of a
        // quarter of pi, value 1 gives -1.5 pi and value 0.5 gives -0.75 pi.
        const double angle = (2 * BaseAngle - 2 * std::numbers::pi) * value;
        drawer.RotatedBlt(rect, source, whole, static_cast<float>(angle), a2, Op);
        return;
    }
    // A vertical strip of square frames. A bitmap wider than tall holds no whole frame: it is
    // drawn as the only frame.
    const int frames = h / w;
    // A strip of 60 by 1860 holds 31 frames. Value 0.5 picks index 30 * 0.5 = 15, which covers the
    // rows 900 to 959.
    MRectT<int> frame = whole;
    if (frames >= 1)
    {
        const int index = static_cast<int>(std::nearbyint((frames - 1) * value));
        // Keeps a value outside 0 to 1 within the strip.
        const int clamped = std::clamp(index, 0, frames - 1);
        frame = MRectT<int>(0, clamped * w, w - 1, clamped * w + w - 1);
    }
    if (!Arc)
    {
        nineSlice(frame);
        return;
    }
    // An unbound origin counts as 0, so the arc starts at the beginning of the sweep.
    const double origin = Origin != nullptr ? *Origin : 0.0;
    // A full arc shows the whole frame, without cutting at the two end angles.
    if (origin < 0.0001 && value > 0.9999)
    {
        drawer.StretchBlt(rect, source, frame, a2, Op);
        return;
    }
    const double sweep = 2 * std::numbers::pi - 2 * BaseAngle;
    // Origin and value become angles along the sweep: with a base angle of a quarter of pi, origin
    // 0.5 and value 0.75 run from pi to 1.375 pi. For a value below the origin the first angle is
    // the larger one.
    drawer.StretchBltArc(rect, source, frame, BaseAngle + origin * sweep, BaseAngle + value * sweep, a2, Op);
}

void MTexturedPainters::Painter::PaintShape(MControl& control, MDrawer& drawer, const MRectT<int>& rect,
                                            unsigned char alpha)
{
    // Most of the work is skipped for painters that are just an image; one visible colour is
    // enough to go on.
    if (Color.A == 0 && RectangleColor.A == 0)
        return;
    MColor fill, border;
    GetColors(control, fill, border);
    MRectangleDrawParams params;
    // The border insets the shape on both sides while the offset shifts it: columns 0 to 99 with
    // border 2 and offset 1 give 3 to 98.
    params.Rect = MRectT<int>(rect.Left + RectangleBorderX + RectangleOfsX, rect.Top + RectangleBorderY + RectangleOfsY,
                              rect.Right - RectangleBorderX + RectangleOfsX,
                              rect.Bottom - RectangleBorderY + RectangleOfsY);
    params.BorderColor = border;
    params.BorderColor.A = ScaleAlpha(border.A, alpha);
    params.FillColor = fill;
    params.FillColor.A = ScaleAlpha(fill.A, alpha);
    // Equal colours make a flat fill, which stands unless a gradient is set.
    params.SecondFillColor = params.FillColor;
    if (Gradient > 0)
    {
        const int g = Gradient & 255;
        const int m = params.FillColor.GetMaxChannel();
        // A dark fill runs to a lighter second colour and a light one to a darker, so there is
        // room for the step. For (200, 100, 50) and a gradient of 40 the target is 160 and the
        // colour (160, 80, 40).
        const int target = m < 128 ? std::min(255, m + g) : std::max(0, m - g);
        MColor& second = params.SecondFillColor;
        // Black has no channel ratio to keep and would divide by zero, so it runs to a plain grey.
        if (m == 0)
            second = MColor(static_cast<unsigned char>(target), static_cast<unsigned char>(target),
                            static_cast<unsigned char>(target), params.FillColor.A);
        else
        {
            second.R = static_cast<unsigned char>(params.FillColor.R * target / m);
            second.G = static_cast<unsigned char>(params.FillColor.G * target / m);
            second.B = static_cast<unsigned char>(params.FillColor.B * target / m);
        }
    }
    params.BorderWidth = LineWidth;
    params.CornerSize = CornerSize;
    params.GradientType = GradientType;
    params.CornerType = CornerType;
    params.BorderOp = params.FillOp = Op;
    if (Op == MColorOp::Copy && !Images.empty())
    {
        // Copying a translucent shape over an image would punch a hole into it.
        params.BorderOp = params.BorderColor.A == 255 ? MColorOp::Copy : MColorOp::AlphaBlend;
        params.FillOp = params.FillColor.A == 255 ? MColorOp::Copy : MColorOp::AlphaBlend;
    }
    drawer.PaintRectangle(params);
}

// Color and RectangleColor already hold the main colours from Initialize; here the control's own
// colour is added to copies, so the painter stays the same for other controls.
void MTexturedPainters::Painter::GetColors(MControl& control, MColor& fill, MColor& border) const
{
    fill = Color;
    border = RectangleColor;
    const MColor colorize = control.GetColorizeValue();
    if (colorize.A == 0)
        return;
    if (Colorization.ChangeColorByColorize > 0)
        fill = Colorization.ColorizeTowards(fill, colorize, Colorization.ChangeColorByColorize);
    if (Colorization.ChangeRectColorByColorize > 0)
        border = Colorization.ColorizeTowards(border, colorize, Colorization.ChangeRectColorByColorize);
}

// Sets the control's Inverted flag by this painter's rule. It returns true only in the
// by-the-parent case, so that a caller painting an item inside the control can put the saved
// inversion in place of the parent's.
bool MTexturedPainters::Painter::SetupInversion(MControl& control) const
{
    switch (Inversion)
    {
        case MControlInversionAlgorithm::NotInverted:
            control.Flags.Inverted = false;
            return false;
        case MControlInversionAlgorithm::Inverted:
            control.Flags.Inverted = true;
            return false;
        case MControlInversionAlgorithm::ByTheParent:
            // A control without a parent counts as not inverted.
            control.Flags.Inverted = control.Parent != nullptr && control.Parent->Flags.Inverted;
            return true;
        default:
            break;
    }
    // The automatic rule judges the fill colour as the control would show it. Images and the
    // colour's alpha are not looked at.
    MColor fill, border;
    GetColors(control, fill, border);
    // These limits hold when the control has no main style; otherwise the style chosen for its
    // window supplies them.
    int limit = 128, physical = 255;
    if (MStyle* main = control.GetMainStyle())
    {
        MStyle* style = control.Window != nullptr ? main->GetStyleForWindow(*control.Window) : main;
        limit = style->GetMetrics(MStyleMetrics::AutoColorInvertLimit);
        physical = style->GetMetrics(MStyleMetrics::AutoColorInvertPhysical);
    }
    // The choice of measure matters for strong colours: pure blue has a weighted lightness of 29
    // but a largest channel of 255, so with a limit of 128 only the second one inverts.
    const int lightness =
        physical != 0 ? static_cast<int>((19595u * fill.R + 38469u * fill.G + 7471u * fill.B) >> 16) : fill.GetMaxChannel();
    control.Flags.Inverted = lightness >= limit;
    return false;
}

// Reduces oversampled images to their nominal size together with their corners and minimums.
// Images with an oversampling below 2 are left alone.
void MTexturedPainters::Painter::Downsample()
{
    for (size_t i = 0; i < Images.size(); ++i)
    {
        Image& image = *Images[i];
        const int o = image.Oversampling;
        if (o < 2)
            continue;
        image.Bitmap.ChangeSize(MVector2DT<int>(image.Bitmap.GetWidth() / o, image.Bitmap.GetHeight() / o), 1);
        image.HCorner /= o;
        image.VCorner /= o;
        image.MinW /= o;
        image.MinH /= o;
        // Marks the pixels as nominal, so that neither a second call nor GetKnobSize divides once
        // more.
        image.Oversampling = 1;
        // ImageSize describes the first image and has to shrink along with it.
        if (i == 0)
            ImageSize = MVector2DT<int>(ImageSize.X / o, ImageSize.Y / o);
    }
}

namespace
{
/** A fill of a picture turned a quarter: tiling along x becomes tiling along y and back. */
unsigned char TurnedFill(unsigned char fill) noexcept
{
    if (fill == MBitmapFill::HPattern)
        return MBitmapFill::VPattern;
    if (fill == MBitmapFill::VPattern)
        return MBitmapFill::HPattern;
    return fill;
}

/** The fills of images turned a quarter: the edges trade places, and each tiles along the other axis. */
void TurnFills(MTexturedPainters::ImageLoadingDefaults& image) noexcept
{
    // Saved because HFill is overwritten before VFill needs it. A tiled HFill of HPattern with a
    // stretched VFill ends as a stretched HFill and a VFill of VPattern.
    const unsigned char hfill = image.HFill;
    image.HFill = TurnedFill(image.VFill);
    image.VFill = TurnedFill(hfill);
    image.Fill = TurnedFill(image.Fill);
}
} // namespace

// Turns the painter a quarter to the right, so artwork made for one direction can serve the other.
// Sizes, borders and offsets along x and y trade places with the picture.
void MTexturedPainters::Painter::Rotate()
{
    // The images draw with their own fills, which turn with their bitmaps so that a tiled edge or
    // centre is tiled along the same side of the picture as before.
    for (const auto& image : Images)
    {
        image->Bitmap.RotateRight();
        std::swap(image->MinW, image->MinH);
        std::swap(image->HCorner, image->VCorner);
        TurnFills(*image);
    }
    // The painter's own fields are the defaults its images were loaded from; each image holds its
    // own copy, turned in the loop above.
    std::swap(MinW, MinH);
    TurnFills(*this);
    std::swap(Width, Height);
    std::swap(RectangleBorderX, RectangleBorderY);
    std::swap(RectangleOfsX, RectangleOfsY);
}

//==============================================================================
// ControlPainter

MTexturedPainters::ControlPainter::ControlPainter() = default;

// Reads the shared defaults from the element itself, then the states as its children. The normal
// state is loaded in any case and is the one Choose falls back on.
void MTexturedPainters::ControlPainter::Load(MXmlItem& element, MTexturedStyle& style, int scaleMode)
{
    LoadingDefaults defaults;
    // The fresh object serves as its own defaults, so attributes that are missing keep the
    // built-in values.
    defaults.ImageLoadingDefaults::Load(element, defaults);
    defaults.PainterLoadingDefaults::Load(element, style, defaults);

    const int oversampling =
        Painters[StateNormal].Load(*element.GetSubItem(MStringT<60>("normal")), style, defaults, scaleMode);
    Alphas[StateNormal] = static_cast<unsigned char>(ReadInt(element, AlphaNames[StateNormal], 255));
    for (int state = StateFocused; state < StateCount; ++state)
    {
        if (MXmlItem* child = element.GetExistingSubItem(MStringT<60>::FromStaticText(StateNames[state])))
            Painters[state].Load(*child, style, defaults, scaleMode);
        else
            Painters[state].Clear();
        // Read even for a state without a painter, because Choose takes the alpha of the exact
        // state whichever painter stands in for it.
        Alphas[state] = static_cast<unsigned char>(ReadInt(element, AlphaNames[state], 255));
    }

    BorderX = ReadInt(element, "borderx", 2);
    BorderY = ReadInt(element, "bordery", 2);
    ContentOffsetX = ReadInt(element, "contentoffsetx", 0);
    ContentOffsetY = ReadInt(element, "contentoffsety", 0);
    // The layout borders are converted whatever the artwork, unlike the borders and offsets above.
    DefLayoutBorderX = style.ConvertStandardX(ReadInt(element, "deflayoutborderx", 0));
    DefLayoutBorderY = style.ConvertStandardY(ReadInt(element, "deflayoutbordery", 0));
    // Borders of oversampled artwork are given in its pixels.
    if (oversampling >= 2)
    {
        // Converted before dividing, which loses less to rounding: a border of 4 at 150 percent
        // and oversampling 2 gives 6 / 2 = 3. Without oversampling the numbers stay unconverted
        // here.
        BorderX = style.ConvertStandardX(BorderX) / oversampling;
        BorderY = style.ConvertStandardY(BorderY) / oversampling;
        ContentOffsetX = style.ConvertStandardX(ContentOffsetX) / oversampling;
        ContentOffsetY = style.ConvertStandardY(ContentOffsetY) / oversampling;
    }
    InvertClicked = static_cast<unsigned char>(ReadInt(element, "invertclicked", 0));
}

void MTexturedPainters::ControlPainter::Clear() noexcept
{
    // Unloaded state painters leave Choose with the normal one, which then has no images.
    for (Painter& painter : Painters)
        painter.Clear();
    BorderX = BorderY = ContentOffsetX = ContentOffsetY = DefLayoutBorderX = DefLayoutBorderY = 0;
    InvertClicked = 0;
}

// Picks alpha and painter separately: the alpha belongs to the exact combination of states, the
// painter to the closest one loaded. A focused control under the mouse with no painter for that
// pair uses the focused-and-highlighted alpha with the focused painter.
MTexturedPainters::Painter& MTexturedPainters::ControlPainter::Choose(MControlState::Set state,
                                                                      unsigned char& alpha) noexcept
{
    // Disabled outranks the rest, so focus, hover and pressing have no effect here.
    if (!state.Has(MControlState::StateEnabled))
    {
        alpha = Alphas[StateDisabled];
        return Painters[StateDisabled].IsLoaded() ? Painters[StateDisabled] : Painters[StateNormal];
    }
    const bool focused = state.Has(MControlState::StateFocused);
    const bool highlighted = state.Has(MControlState::StateHover);
    const bool clicked = state.Has(MControlState::StatePressed);
    // Pressed goes before focused, so a control that is both takes a clicked alpha.
    if (clicked)
        alpha = Alphas[highlighted ? StateClickedHighlighted : StateClicked];
    else if (focused)
        alpha = Alphas[highlighted ? StateFocusedHighlighted : StateFocused];
    else
        alpha = Alphas[highlighted ? StateHighlighted : StateNormal];

    // The entries follow StateIndex and mark each state whose conditions all hold. The disabled
    // one stays false because that case has returned already.
    const bool wanted[StateCount] = {true, focused, highlighted, focused && highlighted, clicked, clicked && highlighted, false};
    // From the most specific state to the least. A pressed and focused control without clicked
    // painters therefore falls back to the focused one before the normal one.
    constexpr StateIndex Sequence[] = {StateClickedHighlighted, StateClicked, StateFocusedHighlighted, StateFocused,
                                       StateHighlighted};
    for (StateIndex index : Sequence)
        if (wanted[index] && Painters[index].IsLoaded())
            return Painters[index];
    return Painters[StateNormal];
}

void MTexturedPainters::ControlPainter::Paint(MControl& control, MDrawer& drawer, MRectT<int> rect,
                                              MControlState::Set state, bool stretch)
{
    unsigned char alpha = 255;
    Painter& painter = Choose(state, alpha);
    painter.Paint(control, drawer, rect, alpha, stretch);
}

// Turns the states along with the borders and offsets, so the content keeps its place relative to
// the picture.
void MTexturedPainters::ControlPainter::Rotate()
{
    for (Painter& painter : Painters)
        painter.Rotate();
    std::swap(BorderX, BorderY);
    std::swap(ContentOffsetX, ContentOffsetY);
    std::swap(DefLayoutBorderX, DefLayoutBorderY);
}
