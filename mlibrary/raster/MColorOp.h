#pragma once

#include "graphics/MBitmap.h"
#include "kernel/MColor.h"
#include "graphics/MColorOpEnum.h"

#include <cstdint>
#include <type_traits>

//==============================================================================
// The 26 colour operations by which every drawing primitive combines a colour (shape rule)
// or a source pixel (blit rule) with a target pixel, in exact 8-bit integer arithmetic.
//
// Each operation is one small class holding one MColor, the operation colour. Its core is a
// static Combine(target, s, weight): s is the colour being combined (the operation colour
// or a source pixel) and weight the rule's W. The shape and blit rules only form W and call
// it, so every primitive instantiated over an operation class carries the same arithmetic
// in its own pixel loop:
//
//   shape rule  W = ((A + 1) * coverage) >> 8      A: the operation colour's alpha
//   blit rule   W = ((As + 1) * Aop) >> 8          As: the source alpha, Aop: the op alpha
//
// Operations that mix a per-channel result r = Channel(d, s) by W (AlphaBlend, Combine,
// Modulate, Screen, ModulateScreen, ScreenModulate, Invert, Min, Max, Difference, IncContrast,
// DecContrast) also expose `static unsigned Channel(unsigned d, unsigned s)`, which lets row
// kernels process whole runs of bytes at once (see "raster/MPixelRow.h").
//
// A primitive calls ShapePixel(pixel, coverage) or BlitPixel(pixel, source) on a pixel it
// has already clipped. CopyOp has the same core but no ProcessShapePixel / ProcessPixel:
// the routines apply Copy themselves (often as a whole-pixel store or block copy).
//==============================================================================

namespace MColorOp
{
//==============================================================================
// Arithmetic shared by the rules

/** mix(d, r, W): W = 0 keeps d, W = 255 gives r, else (d * (255 - W) + r * W) >> 8. */
inline unsigned Mix(unsigned d, unsigned r, unsigned weight) noexcept
{
    if (weight == 0)
        return d;
    if (weight == 255)
        return r;
    return (d * (255 - weight) + r * weight) >> 8;
}

/** Stores Mix(d, rule(d, s), W) in R, G and B; alpha is kept. */
template <class TRule>
inline void MixChannels(MColor& target, MColor s, unsigned weight, TRule rule) noexcept
{
    if (weight == 0)
        return;
    target.R = static_cast<unsigned char>(Mix(target.R, rule(target.R, s.R), weight));
    target.G = static_cast<unsigned char>(Mix(target.G, rule(target.G, s.G), weight));
    target.B = static_cast<unsigned char>(Mix(target.B, rule(target.B, s.B), weight));
}

/** Mixes the R, G, B of a rebuilt colour into the target; alpha is kept. */
inline void MixColor(MColor& target, MColor rebuilt, unsigned weight) noexcept
{
    MixChannels(target, rebuilt, weight, [](unsigned, unsigned r) noexcept { return r; });
}

inline unsigned MultiplyChannel(unsigned d, unsigned s) noexcept { return ((d + 1) * s) >> 8; }
inline unsigned ScreenChannel(unsigned d, unsigned s) noexcept { return 255 - (((256 - d) * (255 - s)) >> 8); }

//==============================================================================
// Common base: the colour, the two weights and the per-pixel entry points

/**
 * The colour and rule entry points of an operation class TOp, which supplies
 * `static void Combine(MColor& target, MColor s, unsigned weight) noexcept` and
 * `static constexpr bool ZeroWeightKeepsTarget` (true when W = 0 never changes a pixel,
 * which lets primitives skip such pixels).
 */
template <class TOp>
struct MOpCoreT
{
    /** The operation colour: drawn colour for shapes, (alpha << 24) | 0xFFFFFF for blits. */
    MColor Colour;

    /** Shape weight W = ((A + 1) * coverage) >> 8. */
    unsigned ShapeWeight(unsigned coverage) const noexcept { return ((Colour.A + 1u) * coverage) >> 8; }
    /** Blit weight W = ((As + 1) * Aop) >> 8. */
    unsigned BlitWeight(unsigned sourceAlpha) const noexcept { return ((sourceAlpha + 1u) * Colour.A) >> 8; }

    /** The shape rule on one pixel that the caller has clipped. */
    void ShapePixel(MColor& target, unsigned coverage) const noexcept
    {
        TOp::Combine(target, Colour, ShapeWeight(coverage));
    }
    /** The blit rule on one pixel that the caller has clipped. */
    void BlitPixel(MColor& target, MColor source) const noexcept
    {
        TOp::Combine(target, source, BlitWeight(source.A));
    }
};

/** MOpCoreT plus the addressed rule members of the 25 operations other than Copy. */
template <class TOp>
struct MOpRulesT : MOpCoreT<TOp>
{
    /** Shape rule on pixel (x, y) of target; the last argument is unused (callers pass 0). */
    void ProcessShapePixel(MBitmap& target, int x, int y, unsigned char coverage, int) const noexcept
    {
        this->ShapePixel(target.Pixel(x, y), coverage);
    }
    /**
     * Blit rule on pixel (x, y) of target with source (by value). The source bitmap and the
     * source position are handed in by the routines; no operation reads them.
     */
    void ProcessPixel(MBitmap& target, int x, int y, MColor source, const MBitmap&, float, float) const noexcept
    {
        this->BlitPixel(target.Pixel(x, y), source);
    }
};

//==============================================================================
// The operation classes

struct AlphaBlendOp : MOpRulesT<AlphaBlendOp>
{
    static constexpr Enum Value = AlphaBlend;
    static constexpr bool ZeroWeightKeepsTarget = true;
    static unsigned Channel(unsigned, unsigned c) noexcept { return c; }
    /**
     * MixChannels on the whole pixel word: R and B side by side in one word (each lane's sum
     * d * (255 - W) + c * W stays below 65536), G on its own, alpha kept. Shapes that visit
     * pixel by pixel (circles, outlines, clipped line ends) blend through it.
     */
    static void Combine(MColor& t, MColor s, unsigned w) noexcept
    {
        if (w == 0)
            return;
        if (w > 255)
        {
            MixChannels(t, s, w, Channel);
            return;
        }
        std::uint32_t p = t.GetWord();
        const std::uint32_t c = s.GetWord();
        if (w == 255)
            p = (p & 0xFF000000u) | (c & 0x00FFFFFFu);
        else
        {
            const std::uint32_t keep = 255 - w;
            const std::uint32_t rb = (((p & 0x00FF00FFu) * keep + (c & 0x00FF00FFu) * w) >> 8) & 0x00FF00FFu;
            const std::uint32_t g = (((p & 0x0000FF00u) * keep + (c & 0x0000FF00u) * w) >> 8) & 0x0000FF00u;
            p = (p & 0xFF000000u) | rb | g;
        }
        t = MColor::FromWord(p);
    }
};

struct CombineOp : MOpRulesT<CombineOp>
{
    static constexpr Enum Value = MColorOp::Combine;
    static constexpr bool ZeroWeightKeepsTarget = true;
    static unsigned Channel(unsigned d, unsigned c) noexcept
    {
        return d < 128 ? 2 * (((d + 1) * c) >> 8) : 255 - (((255 - c) * (512 - 2 * d)) >> 8);
    }
    static void Combine(MColor& t, MColor s, unsigned w) noexcept { MixChannels(t, s, w, Channel); }
};

struct ModulateOp : MOpRulesT<ModulateOp>
{
    static constexpr Enum Value = Modulate;
    static constexpr bool ZeroWeightKeepsTarget = true;
    static unsigned Channel(unsigned d, unsigned c) noexcept { return MultiplyChannel(d, c); }
    static void Combine(MColor& t, MColor s, unsigned w) noexcept { MixChannels(t, s, w, Channel); }
};

struct ScreenOp : MOpRulesT<ScreenOp>
{
    static constexpr Enum Value = Screen;
    static constexpr bool ZeroWeightKeepsTarget = true;
    static unsigned Channel(unsigned d, unsigned c) noexcept { return ScreenChannel(d, c); }
    static void Combine(MColor& t, MColor s, unsigned w) noexcept { MixChannels(t, s, w, Channel); }
};

struct ModulateScreenOp : MOpRulesT<ModulateScreenOp>
{
    static constexpr Enum Value = ModulateScreen;
    static constexpr bool ZeroWeightKeepsTarget = true;
    static unsigned Channel(unsigned d, unsigned c) noexcept
    {
        const unsigned mul = MultiplyChannel(d, c), scr = ScreenChannel(d, c);
        if (d == 0)
            return mul;
        if (d == 255)
            return scr;
        return (mul * (255 - d) + scr * d) >> 8;
    }
    static void Combine(MColor& t, MColor s, unsigned w) noexcept { MixChannels(t, s, w, Channel); }
};

struct ScreenModulateOp : MOpRulesT<ScreenModulateOp>
{
    static constexpr Enum Value = ScreenModulate;
    static constexpr bool ZeroWeightKeepsTarget = true;
    static unsigned Channel(unsigned d, unsigned c) noexcept
    {
        const unsigned mul = MultiplyChannel(d, c), scr = ScreenChannel(d, c);
        if (d == 0)
            return scr;
        if (d == 255)
            return mul;
        return (mul * d + scr * (255 - d)) >> 8;
    }
    static void Combine(MColor& t, MColor s, unsigned w) noexcept { MixChannels(t, s, w, Channel); }
};

/** Hue of the s-colour, saturation and value of the target. */
struct ColorOp : MOpRulesT<ColorOp>
{
    static constexpr Enum Value = Color;
    static constexpr bool ZeroWeightKeepsTarget = true;
    static void Combine(MColor& t, MColor s, unsigned w) noexcept
    {
        if (w == 0)
            return;
        unsigned char sh, ss, sv, th, ts, tv;
        s.GetHSV(sh, ss, sv);
        t.GetHSV(th, ts, tv);
        MColor c = s;
        c.SetHSV(sh, ts, tv);
        MixColor(t, c, w);
    }
};

/** Hue and saturation of the s-colour, value of the target. */
struct ColorWithSaturationOp : MOpRulesT<ColorWithSaturationOp>
{
    static constexpr Enum Value = ColorWithSaturation;
    static constexpr bool ZeroWeightKeepsTarget = true;
    static void Combine(MColor& t, MColor s, unsigned w) noexcept
    {
        if (w == 0)
            return;
        unsigned char sh, ss, sv;
        s.GetHSV(sh, ss, sv);
        MColor c = s;
        c.SetHSV(sh, ss, t.GetMaxChannel());
        MixColor(t, c, w);
    }
};

/** Hue of the s-colour, the product of both saturations, value of the target. */
struct ColorMulSaturationOp : MOpRulesT<ColorMulSaturationOp>
{
    static constexpr Enum Value = ColorMulSaturation;
    static constexpr bool ZeroWeightKeepsTarget = true;
    static void Combine(MColor& t, MColor s, unsigned w) noexcept
    {
        if (w == 0)
            return;
        unsigned char sh, ss, sv, th, ts, tv;
        s.GetHSV(sh, ss, sv);
        t.GetHSV(th, ts, tv);
        MColor c = s;
        c.SetHSV(sh, static_cast<unsigned char>(((ss + 1u) * ts) >> 8), t.GetMaxChannel());
        MixColor(t, c, w);
    }
};

/** The target takes the saturation of the s-colour (MColor::CopyS). */
struct CopySOp : MOpRulesT<CopySOp>
{
    static constexpr Enum Value = CopyS;
    static constexpr bool ZeroWeightKeepsTarget = true;
    static void Combine(MColor& t, MColor s, unsigned w) noexcept
    {
        if (w == 0)
            return;
        s.A = static_cast<unsigned char>(w);
        t.CopyS(s);
    }
};

/** The target takes the value of the s-colour (MColor::CopyV). */
struct CopyVOp : MOpRulesT<CopyVOp>
{
    static constexpr Enum Value = CopyV;
    static constexpr bool ZeroWeightKeepsTarget = true;
    static void Combine(MColor& t, MColor s, unsigned w) noexcept
    {
        if (w == 0)
            return;
        s.A = static_cast<unsigned char>(w);
        t.CopyV(s);
    }
};

/** The pixel becomes (R, G, B of s, W), for every W including 0. No addressed rule members. */
struct CopyOp : MOpCoreT<CopyOp>
{
    static constexpr Enum Value = Copy;
    static constexpr bool ZeroWeightKeepsTarget = false;
    static void Combine(MColor& t, MColor s, unsigned w) noexcept
    {
        t = MColor(s.R, s.G, s.B, static_cast<unsigned char>(w));
    }
};

/** Transparent targets are replaced by (s, W); others mix s and raise their alpha by W. */
struct OverlayOp : MOpRulesT<OverlayOp>
{
    static constexpr Enum Value = Overlay;
    static constexpr bool ZeroWeightKeepsTarget = false;
    static void Combine(MColor& t, MColor s, unsigned w) noexcept
    {
        if (t.A == 0)
        {
            t = MColor(s.R, s.G, s.B, static_cast<unsigned char>(w));
            return;
        }
        if (w == 0)
            return;
        const unsigned alpha = t.A + w;
        MixColor(t, s, w);
        t.A = static_cast<unsigned char>(alpha > 255 ? 255 : alpha);
    }
};

/** 255 - d; only the weight depends on the colour. */
struct InvertOp : MOpRulesT<InvertOp>
{
    static constexpr Enum Value = Invert;
    static constexpr bool ZeroWeightKeepsTarget = true;
    static unsigned Channel(unsigned d, unsigned) noexcept { return 255 - d; }
    static void Combine(MColor& t, MColor s, unsigned w) noexcept { MixChannels(t, s, w, Channel); }
};

struct AddOp : MOpRulesT<AddOp>
{
    static constexpr Enum Value = MColorOp::Add;
    static constexpr bool ZeroWeightKeepsTarget = true;
    static unsigned char DirectChannel(unsigned d, unsigned c, unsigned w) noexcept
    {
        const unsigned sum = d + (((c + 1) * w) >> 8);
        return static_cast<unsigned char>(sum > 255 ? 255 : sum);
    }
    static void Combine(MColor& t, MColor s, unsigned w) noexcept
    {
        t.R = DirectChannel(t.R, s.R, w);
        t.G = DirectChannel(t.G, s.G, w);
        t.B = DirectChannel(t.B, s.B, w);
    }
};

struct SubtractOp : MOpRulesT<SubtractOp>
{
    static constexpr Enum Value = Subtract;
    static constexpr bool ZeroWeightKeepsTarget = true;
    static unsigned char DirectChannel(unsigned d, unsigned c, unsigned w) noexcept
    {
        const unsigned k = ((c + 1) * w) >> 8;
        return static_cast<unsigned char>(d > k ? d - k : 0);
    }
    static void Combine(MColor& t, MColor s, unsigned w) noexcept
    {
        t.R = DirectChannel(t.R, s.R, w);
        t.G = DirectChannel(t.G, s.G, w);
        t.B = DirectChannel(t.B, s.B, w);
    }
};

/** Transparent targets are replaced by (s, W); others mix the channel average. */
struct AverageOp : MOpRulesT<AverageOp>
{
    static constexpr Enum Value = Average;
    static constexpr bool ZeroWeightKeepsTarget = false;
    static void Combine(MColor& t, MColor s, unsigned w) noexcept
    {
        if (t.A == 0)
        {
            t = MColor(s.R, s.G, s.B, static_cast<unsigned char>(w));
            return;
        }
        MixChannels(t, s, w, [](unsigned d, unsigned c) noexcept { return (c + d) >> 1; });
    }
};

struct MinOp : MOpRulesT<MinOp>
{
    static constexpr Enum Value = Min;
    static constexpr bool ZeroWeightKeepsTarget = true;
    static unsigned Channel(unsigned d, unsigned c) noexcept { return c < d ? c : d; }
    static void Combine(MColor& t, MColor s, unsigned w) noexcept { MixChannels(t, s, w, Channel); }
};

struct MaxOp : MOpRulesT<MaxOp>
{
    static constexpr Enum Value = Max;
    static constexpr bool ZeroWeightKeepsTarget = true;
    static unsigned Channel(unsigned d, unsigned c) noexcept { return c > d ? c : d; }
    static void Combine(MColor& t, MColor s, unsigned w) noexcept { MixChannels(t, s, w, Channel); }
};

/** Scales the target's channels so that its brightest channel becomes n (m = 0: grey n). */
inline void ScaleBrightness(MColor& t, unsigned m, unsigned n) noexcept
{
    if (m == 0)
    {
        t.R = t.G = t.B = static_cast<unsigned char>(n);
        return;
    }
    t.R = static_cast<unsigned char>((t.R * n) / m);
    t.G = static_cast<unsigned char>((t.G * n) / m);
    t.B = static_cast<unsigned char>((t.B * n) / m);
}

/** Raises the target's brightest channel by ((sMax + 1) * W) >> 8, keeping the hue. */
struct LightenOp : MOpRulesT<LightenOp>
{
    static constexpr Enum Value = Lighten;
    static constexpr bool ZeroWeightKeepsTarget = true;
    static void Combine(MColor& t, MColor s, unsigned w) noexcept
    {
        const unsigned k = ((s.GetMaxChannel() + 1u) * w) >> 8;
        const unsigned m = t.GetMaxChannel();
        const unsigned n = m + k > 255 ? 255 : m + k;
        ScaleBrightness(t, m, n);
    }
};

/** Lowers the target's brightest channel by ((256 - sMax) * W) >> 8, keeping the hue. */
struct DarkenOp : MOpRulesT<DarkenOp>
{
    static constexpr Enum Value = Darken;
    static constexpr bool ZeroWeightKeepsTarget = true;
    static void Combine(MColor& t, MColor s, unsigned w) noexcept
    {
        const unsigned k = ((256u - s.GetMaxChannel()) * w) >> 8;
        const unsigned m = t.GetMaxChannel();
        const unsigned n = m > k ? m - k : 0;
        ScaleBrightness(t, m, n);
    }
};

/** One-sided difference max(0, s - d). */
struct DifferenceOp : MOpRulesT<DifferenceOp>
{
    static constexpr Enum Value = Difference;
    static constexpr bool ZeroWeightKeepsTarget = true;
    static unsigned Channel(unsigned d, unsigned c) noexcept { return c > d ? c - d : 0u; }
    static void Combine(MColor& t, MColor s, unsigned w) noexcept { MixChannels(t, s, w, Channel); }
};

/** Raises the contrast about 127 with a gain from 17 (s = 0) down to 1 (s = 255). */
struct IncContrastOp : MOpRulesT<IncContrastOp>
{
    static constexpr Enum Value = IncContrast;
    static constexpr bool ZeroWeightKeepsTarget = true;
    static unsigned Channel(unsigned d, unsigned c) noexcept
    {
        int g = ((static_cast<int>(d) - 127) * (4335 - 16 * static_cast<int>(c))) / 255;
        g = g < -127 ? -127 : (g > 128 ? 128 : g);
        return static_cast<unsigned>(g + 127);
    }
    static void Combine(MColor& t, MColor s, unsigned w) noexcept { MixChannels(t, s, w, Channel); }
};

/** Lowers the contrast towards 127 by the factor s / 255. */
struct DecContrastOp : MOpRulesT<DecContrastOp>
{
    static constexpr Enum Value = DecContrast;
    static constexpr bool ZeroWeightKeepsTarget = true;
    static unsigned Channel(unsigned d, unsigned c) noexcept
    {
        return static_cast<unsigned>((static_cast<int>(d) - 127) * static_cast<int>(c) / 255 + 127);
    }
    static void Combine(MColor& t, MColor s, unsigned w) noexcept { MixChannels(t, s, w, Channel); }
};

/** Colour dodge with the strength ((s + 1) * W) >> 8. */
struct LightenByContrastOp : MOpRulesT<LightenByContrastOp>
{
    static constexpr Enum Value = LightenByContrast;
    static constexpr bool ZeroWeightKeepsTarget = true;
    static unsigned char DirectChannel(unsigned d, unsigned c, unsigned w) noexcept
    {
        const unsigned k = ((c + 1) * w) >> 8;
        if (k == 255)
            return 255;
        const unsigned r = (d * 255) / (255 - k);
        return static_cast<unsigned char>(r > 255 ? 255 : r);
    }
    static void Combine(MColor& t, MColor s, unsigned w) noexcept
    {
        t.R = DirectChannel(t.R, s.R, w);
        t.G = DirectChannel(t.G, s.G, w);
        t.B = DirectChannel(t.B, s.B, w);
    }
};

/** Colour burn with the strength ((256 - s) * W) >> 8. */
struct DarkenByContrastOp : MOpRulesT<DarkenByContrastOp>
{
    static constexpr Enum Value = DarkenByContrast;
    static constexpr bool ZeroWeightKeepsTarget = true;
    static unsigned char DirectChannel(unsigned d, unsigned c, unsigned w) noexcept
    {
        const int k = static_cast<int>(((256 - c) * w) >> 8);
        if (k == 255)
            return 0;
        int r = (static_cast<int>(d) - k) * 255 / (255 - k);
        r = r < 0 ? 0 : (r > 255 ? 255 : r);
        return static_cast<unsigned char>(r);
    }
    static void Combine(MColor& t, MColor s, unsigned w) noexcept
    {
        t.R = DirectChannel(t.R, s.R, w);
        t.G = DirectChannel(t.G, s.G, w);
        t.B = DirectChannel(t.B, s.B, w);
    }
};

//==============================================================================
// Dispatch

/**
 * Builds the operation object of op's class holding colour and calls function(object);
 * returns false without calling it for None and every value outside 1 to 26. The one
 * switch through which drawers pick the instance of a raster template per operation.
 */
template <class TFunction>
bool Dispatch(int op, MColor colour, TFunction&& function)
{
    switch (op)
    {
    case AlphaBlend: function(AlphaBlendOp{{colour}}); return true;
    case MColorOp::Combine: function(CombineOp{{colour}}); return true;
    case Modulate: function(ModulateOp{{colour}}); return true;
    case Screen: function(ScreenOp{{colour}}); return true;
    case ModulateScreen: function(ModulateScreenOp{{colour}}); return true;
    case ScreenModulate: function(ScreenModulateOp{{colour}}); return true;
    case Color: function(ColorOp{{colour}}); return true;
    case ColorWithSaturation: function(ColorWithSaturationOp{{colour}}); return true;
    case ColorMulSaturation: function(ColorMulSaturationOp{{colour}}); return true;
    case CopyS: function(CopySOp{{colour}}); return true;
    case CopyV: function(CopyVOp{{colour}}); return true;
    case Copy: function(CopyOp{{colour}}); return true;
    case Overlay: function(OverlayOp{{colour}}); return true;
    case Invert: function(InvertOp{{colour}}); return true;
    case MColorOp::Add: function(AddOp{{colour}}); return true;
    case Subtract: function(SubtractOp{{colour}}); return true;
    case Average: function(AverageOp{{colour}}); return true;
    case Min: function(MinOp{{colour}}); return true;
    case Max: function(MaxOp{{colour}}); return true;
    case Lighten: function(LightenOp{{colour}}); return true;
    case Darken: function(DarkenOp{{colour}}); return true;
    case Difference: function(DifferenceOp{{colour}}); return true;
    case IncContrast: function(IncContrastOp{{colour}}); return true;
    case DecContrast: function(DecContrastOp{{colour}}); return true;
    case LightenByContrast: function(LightenByContrastOp{{colour}}); return true;
    case DarkenByContrast: function(DarkenByContrastOp{{colour}}); return true;
    default: return false;
    }
}

/** The operation colour of the blit primitives: white with the caller's alpha. */
constexpr MColor BlitColour(unsigned char alpha) noexcept { return MColor(255, 255, 255, alpha); }

/** True for CopyOp, which the primitives handle themselves. */
template <class Op>
inline constexpr bool IsCopy = std::is_same_v<Op, CopyOp>;
}

static_assert(sizeof(MColorOp::AlphaBlendOp) == 4 && sizeof(MColorOp::CopyOp) == 4,
              "an operation object holds exactly one MColor");
