#include "raster/MDrawerToMBitmap.h"

#include "kernel/MException.h"
#include "raster/MBitmapBlit.h"
#include "raster/MColorOp.h"
#include "raster/MRasterTransform.h"

#include <climits>
#include <cmath>
#include <memory>
#include <new>

//==============================================================================
// The software drawer's mask painting and its scaled, one-axis, rotated and sector blits:
// each picks the instance of the bitmap routine for its operation (MRasterTransform.h).
//==============================================================================

namespace
{
/** value (a number) rounded to the nearest integer, halves to the even neighbour, limited to the int range. */
int RoundCoordinate(double value) noexcept
{
    const double rounded = std::nearbyint(value);
    if (rounded <= static_cast<double>(INT_MIN))
        return INT_MIN;
    if (rounded >= static_cast<double>(INT_MAX))
        return INT_MAX;
    return static_cast<int>(rounded);
}

bool HasPixels(const MBitmap& source) noexcept
{
    return source.Size.X > 0 && source.Size.Y > 0;
}

/**
 * The copy kept with source of its region scaled to the size of rect, sampled now unless the
 * kept one already is that; null when the blit samples the source itself. A copy stands for
 * the blit only where the two give the same pixels: the region lies inside the source (so the
 * copy gets a sample everywhere), and the clip cuts rect at most on the right and at the
 * bottom (a span cut at its start counts its positions from the cut, which rounds otherwise).
 * A copy larger than four times the region is not kept.
 */
const MBitmap* KeptScaledCopy(const MBitmap& target, MRectT<int> rect, MBitmap& source, MRectT<int> region)
{
    if ((source.Flags & MBaseBitmap::KeepScaledCopy) == 0 || &source == &target || source.Palettized ||
        !HasPixels(source))
        return nullptr;
    if (region.Left < 0 || region.Top < 0 || region.Right < region.Left || region.Bottom < region.Top ||
        region.Right >= source.Size.X || region.Bottom >= source.Size.Y)
        return nullptr;
    const MRectT<int>& clip = target.ClipRect;
    if (rect.Right < rect.Left || rect.Bottom < rect.Top || clip.Left > rect.Left || clip.Top > rect.Top ||
        clip.Right < rect.Left || clip.Bottom < rect.Top)
        return nullptr;
    const long long width = static_cast<long long>(rect.Right) - rect.Left + 1;
    const long long height = static_cast<long long>(rect.Bottom) - rect.Top + 1;
    const long long regionPixels =
        static_cast<long long>(region.Right - region.Left + 1) * (region.Bottom - region.Top + 1);
    if (width * height > 4 * regionPixels)
        return nullptr;

    MKeptScaledCopy* kept = MKeptScaledCopy::Of(source);
    if (kept == nullptr)
    {
        auto made = std::make_unique<MKeptScaledCopy>();
        kept = made.get();
        try
        {
            source.Tags.SetObject(MKeptScaledCopy::Tag, std::move(made));
        }
        catch (MException&)
        {
            // Every tag slot is taken: the blit samples the source as if nothing were kept.
            return nullptr;
        }
    }
    const MVector2DT<int> size(static_cast<int>(width), static_cast<int>(height));
    const MBitmap& pixels = source;
    if (kept->Pixels.Size != size || kept->Region != region || kept->SourceGeneration != pixels.GetGeneration())
    {
        try
        {
            kept->Pixels.Create(size);
        }
        catch (std::bad_alloc&)
        {
            // No room for a copy: the blit samples the source as it always could.
            return nullptr;
        }
        kept->Pixels.StretchBlt(MRectT<int>(0, 0, size.X - 1, size.Y - 1), pixels, static_cast<float>(region.Left),
                                static_cast<float>(region.Top), static_cast<float>(region.Right),
                                static_cast<float>(region.Bottom), MColorOp::CopyOp{{MColorOp::BlitColour(255)}}, 1);
        kept->Region = region;
        kept->SourceGeneration = pixels.GetGeneration();
        ++kept->Scalings;
    }
    return &kept->Pixels;
}
}

void MDrawerToMBitmap::AlphaMask(MRectT<int> rect, MAlphaMask& mask, MVector2DT<int> position, MColor color,
                                 MColorOp::Enum op)
{
    MCatchAllGuard("MDrawerToMBitmap::AlphaMask", [&] {
        MColorOp::Dispatch(op, color,
                           [&](auto operation) { TargetBitmap->AlphaMask(rect, mask, position, operation); });
    });
}

void MDrawerToMBitmap::StretchBlt(MRectT<int> rect, MBitmap& source, MRectT<int> sourceRegion, unsigned char alpha,
                                  MColorOp::Enum op)
{
    MCatchAllGuard("MDrawerToMBitmap::StretchBlt", [&] {
        if (const MBitmap* copy = KeptScaledCopy(*TargetBitmap, rect, source, sourceRegion))
        {
            MColorOp::Dispatch(op, MColorOp::BlitColour(alpha), [&](auto operation) {
                TargetBitmap->BitBlt(rect, *copy, MVector2DT<int>(0, 0), operation);
            });
            return;
        }
        // The drawer always samples bilinear; the routine falls back to nearest for sources
        // under 2 pixels wide or high.
        MColorOp::Dispatch(op, MColorOp::BlitColour(alpha), [&](auto operation) {
            TargetBitmap->StretchBlt(rect, source, static_cast<float>(sourceRegion.Left),
                                     static_cast<float>(sourceRegion.Top), static_cast<float>(sourceRegion.Right),
                                     static_cast<float>(sourceRegion.Bottom), operation, 1);
        });
    });
}

void MDrawerToMBitmap::StretchBltF(MRectT<double> rect, MBitmap& source, MRectT<int> sourceRegion,
                                   unsigned char alpha, MColorOp::Enum op)
{
    // No guard of its own: the virtual StretchBlt (a derived drawer's, if any) guards itself.
    if (std::isnan(rect.Left) || std::isnan(rect.Top) || std::isnan(rect.Right) || std::isnan(rect.Bottom))
        return;
    StretchBlt(MRectT<int>(RoundCoordinate(rect.Left), RoundCoordinate(rect.Top), RoundCoordinate(rect.Right),
                           RoundCoordinate(rect.Bottom)),
               source, sourceRegion, alpha, op);
}

void MDrawerToMBitmap::StretchBltH(MRectT<int> rect, MBitmap& source, MRectT<int> sourceRegion,
                                   unsigned char alpha, MColorOp::Enum op)
{
    MCatchAllGuard("MDrawerToMBitmap::StretchBltH", [&] {
        if (!HasPixels(source))
            return;
        MColorOp::Dispatch(op, MColorOp::BlitColour(alpha), [&](auto operation) {
            TargetBitmap->StretchBltH(rect, source, static_cast<float>(sourceRegion.Left), sourceRegion.Top,
                                      static_cast<float>(sourceRegion.Right), sourceRegion.Bottom, operation);
        });
    });
}

void MDrawerToMBitmap::StretchBltV(MRectT<int> rect, MBitmap& source, MRectT<int> sourceRegion,
                                   unsigned char alpha, MColorOp::Enum op)
{
    MCatchAllGuard("MDrawerToMBitmap::StretchBltV", [&] {
        if (!HasPixels(source))
            return;
        MColorOp::Dispatch(op, MColorOp::BlitColour(alpha), [&](auto operation) {
            TargetBitmap->StretchBltV(rect, source, sourceRegion.Left, static_cast<float>(sourceRegion.Top),
                                      sourceRegion.Right, static_cast<float>(sourceRegion.Bottom), operation);
        });
    });
}

void MDrawerToMBitmap::RotatedBlt(MRectT<int> rect, MBitmap& source, MRectT<int> sourceRegion, float angle,
                                  unsigned char alpha, MColorOp::Enum op)
{
    MCatchAllGuard("MDrawerToMBitmap::RotatedBlt", [&] {
        if (!HasPixels(source))
            return;
        MColorOp::Dispatch(op, MColorOp::BlitColour(alpha), [&](auto operation) {
            TargetBitmap->RotatedBlt(rect, source, static_cast<float>(sourceRegion.Left),
                                     static_cast<float>(sourceRegion.Top), static_cast<float>(sourceRegion.Right),
                                     static_cast<float>(sourceRegion.Bottom), angle, operation);
        });
    });
}

void MDrawerToMBitmap::StretchBltArc(MRectT<int> rect, MBitmap& source, MRectT<int> sourceRegion, double angle1,
                                     double angle2, unsigned char alpha, MColorOp::Enum op)
{
    MCatchAllGuard("MDrawerToMBitmap::StretchBltArc", [&] {
        if (!HasPixels(source))
            return;
        MColorOp::Dispatch(op, MColorOp::BlitColour(alpha), [&](auto operation) {
            TargetBitmap->StretchBltArc(rect, source, static_cast<float>(sourceRegion.Left),
                                        static_cast<float>(sourceRegion.Top), static_cast<float>(sourceRegion.Right),
                                        static_cast<float>(sourceRegion.Bottom), angle1, angle2, operation);
        });
    });
}
