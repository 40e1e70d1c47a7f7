/*
 * Turns compound drawing jobs into calls on the primitives that real drawers override. Framed
 * bitmaps are cut into corners, edges and a centre, and the edges and centre go through FillBlt,
 * which picks the primitive for a fill mode. Gradients are reduced from eight kinds to one
 * direction and, in the default implementation, to one-pixel strips. PaintRectangle chooses its
 * route by corner type and fills before it frames, while AlignedBlt computes a target and leaves
 * the painting to overloads chosen by image type. Rectangles are inclusive throughout, hence the
 * many + 1 and - 1 terms.
 */
#include "graphics/MDrawer.h"

#include "graphics/MAlphaMask.h"
#include "graphics/MBitmap.h"
#include "kernel/MException.h"
#include "kernel/MList.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

//==============================================================================
// The composite painters of MDrawer: bitmap fills, nine-region scaling, gradients, framed
// rectangles and aligned images, built only on the virtual primitives.
//==============================================================================

namespace
{
/** The low two bits of a bitmap fill hold the fill mode (MBitmapFill::Stretch ... Pattern). */
constexpr unsigned FillModeBits = 3;

/**
 * Strip k of 255 between first (k = 0) and second (k = 255), each byte the mix
 * (second * k + first * (255 - k)) / 255 rounded to the nearest integer. Dividing by 255, not
 * 256, keeps a gradient between two equal colours at that colour.
 */
MColor GradientColor(MColor first, MColor second, unsigned k) noexcept
{
    // Both end values would come out of the mix unchanged as well; returning early only saves the
    // arithmetic.
    if (k == 0)
        return first;
    if (k == 255)
        return second;
    // 255 is odd, so the quotient never ends in exactly one half.
    const auto mix = [k](unsigned a, unsigned b) noexcept {
        // Adding 127 before the division rounds to nearest: a = 0, b = 3, k = 50 gives (150 + 127)
        // / 255 = 1, where plain truncation would give 0.
        return static_cast<unsigned char>((b * k + a * (255 - k) + 127) / 255);
    };
    // Alpha is mixed like the colour bytes, so a gradient can also fade in or out.
    return MColor(mix(first.R, second.R), mix(first.G, second.G), mix(first.B, second.B), mix(first.A, second.A));
}

/** The point list of PaintRectangle's shapes, which stay within its 32 inline points. */
using Outline = MPolygonT<MVector2DT<int>>;

// Replaces the contents of outline, so one list can serve several shapes in turn. The longest
// shape here has eight points, plus one that PaintRectangle adds to close it.
void SetOutline(Outline& outline, std::initializer_list<MVector2DT<int>> points)
{
    outline.Clear(0, 0);
    for (const MVector2DT<int>& point : points)
        outline.Add(point);
}
}

//==============================================================================
// Bitmap fills

void MDrawer::FillBlt(const MRectT<int>& rect, MBitmap& bitmap, const MRectT<int>& sourceRegion, MSet<char> fill,
                      unsigned char alpha, MColorOp::Enum op)
{
    // Going through unsigned char keeps the value within 0 to 255 even where char is signed, so a
    // set top bit cannot spread into the higher bits.
    const unsigned bits = static_cast<unsigned char>(fill.GetBits());
    // Tested before the flag check: an empty bitmap or a disabled fill returns quietly even when
    // stray bits are set.
    if (bitmap.GetWidth() < 1 || bitmap.GetHeight() < 1 || (bits & MBitmapFill::Disabled) != 0)
        return;
    if (bits > FillModeBits)
        throw MException::General("Invalid bitmap layout flags specified for processing.");
    // Only 0 to 3 can arrive here, so the default branch stands for the one mode not listed,
    // Pattern.
    switch (bits & FillModeBits)
    {
    case MBitmapFill::Stretch:
        StretchBlt(rect, bitmap, sourceRegion, alpha, op);
        break;
    // The pattern's direction is the one that repeats, the primitive's letter the one that scales:
    // a horizontal pattern therefore needs StretchBltV.
    case MBitmapFill::HPattern:
        StretchBltV(rect, bitmap, sourceRegion, alpha, op);
        break;
    case MBitmapFill::VPattern:
        StretchBltH(rect, bitmap, sourceRegion, alpha, op);
        break;
    default:
        PatBltFromRect(rect, bitmap, sourceRegion, alpha, op);
        break;
    }
}

// Works with two corner sizes: cx and cy measure the corner in the source, kx and ky the same
// corner in the target. They differ only when the corners are scaled, and each rectangle below
// must use the pair of its own side.
double MDrawer::StretchBltWithCorners(const MRectT<int>& rect, MBitmap& bitmap, const MRectT<int>& sourceRegion,
                                      MVector2DT<int> corner, MSet<char> centreFill, MSet<char> topBottomFill,
                                      MSet<char> leftRightFill, unsigned char alpha, MColorOp::Enum op, double scale)
{
    const MRectT<int>& d = rect;
    const MRectT<int>& s = sourceRegion;
    if (bitmap.GetWidth() < 1 || bitmap.GetHeight() < 1)
        return 1.0;
    // A tolerance instead of equality, so that a scale computed as a quotient still counts as 1.
    const bool unitScale = std::fabs(scale - 1.0) < 1e-10;
    // With equal sizes and unscaled corners every region would land at its own size, so one blit
    // replaces nine. The fill modes are not consulted on this path.
    if (d.Right - d.Left == s.Right - s.Left && d.Bottom - d.Top == s.Bottom - s.Top &&
        ((corner.X == 0 && corner.Y == 0) || unitScale))
    {
        BitBlt(d, bitmap, MVector2DT<int>(s.Left, s.Top), alpha, op);
        return 1.0;
    }

    // Corner size in source pixels: two corners must leave at least one pixel between them.
    const int cx = std::min(corner.X, (bitmap.GetWidth() - 1) / 2);
    // The bound comes from the whole bitmap: a height of 9 or 10 allows corners of at most 4,
    // leaving 1 or 2 rows between them.
    const int cy = std::min(corner.Y, (bitmap.GetHeight() - 1) / 2);
    // Without a corner in either direction the whole region is treated as centre.
    if (cx < 1 && cy < 1)
    {
        FillBlt(d, bitmap, s, centreFill, alpha, op);
        return 1.0;
    }

    // Unscaled corners need room for two of them in each direction. They may just touch: for a
    // width of 8 and cx = 4 the middle strip runs from Left + 4 to Left + 3 and is empty. The
    // 64-bit sums keep extreme coordinates from overflowing.
    const bool unscaled = std::int64_t(d.Right) - d.Left + 1 >= 2 * std::int64_t(cx) &&
                          std::int64_t(d.Bottom) - d.Top + 1 >= 2 * std::int64_t(cy) && unitScale;
    double used = scale;
    int kx = cx, ky = cy;
    if (!unscaled)
    {
        // One scale serves both directions, so corners keep their proportions; the tighter
        // direction decides. For 20 target pixels and cx = 16 the limit is 19 / 32 = 0.59375,
        // which makes kx = 9 and leaves 2 pixels between the corners. Scales above 1 take this
        // path too and enlarge the corners as far as they fit.
        if (cx > 0)
            used = std::min(used, static_cast<double>(d.Right - d.Left) / (2.0 * cx));
        if (cy > 0)
            used = std::min(used, static_cast<double>(d.Bottom - d.Top) / (2.0 * cy));
        // Truncating, not rounding, keeps two corners within the target. A result of 0 drops the
        // corners and the edges of that thickness below.
        kx = static_cast<int>(cx * used);
        ky = static_cast<int>(cy * used);
    }

    // Top and bottom edges cover only the columns between the corners, in the source as in the
    // target.
    if (ky > 0)
    {
        FillBlt(MRectT<int>(d.Left + kx, d.Top, d.Right - kx, d.Top + ky - 1), bitmap,
                MRectT<int>(s.Left + cx, s.Top, s.Right - cx, s.Top + cy - 1), topBottomFill, alpha, op);
        FillBlt(MRectT<int>(d.Left + kx, d.Bottom - ky + 1, d.Right - kx, d.Bottom), bitmap,
                MRectT<int>(s.Left + cx, s.Bottom - cy + 1, s.Right - cx, s.Bottom), topBottomFill, alpha, op);
        if (kx > 0)
        {
            // Order: top left, bottom left, top right, bottom right. The source arrays below are
            // matched to it by index, so all three must change together.
            const MRectT<int> targets[4] = {
                MRectT<int>(d.Left, d.Top, d.Left + kx - 1, d.Top + ky - 1),
                MRectT<int>(d.Left, d.Bottom - ky + 1, d.Left + kx - 1, d.Bottom),
                MRectT<int>(d.Right - kx + 1, d.Top, d.Right, d.Top + ky - 1),
                MRectT<int>(d.Right - kx + 1, d.Bottom - ky + 1, d.Right, d.Bottom),
            };
            if (unscaled)
            {
                // Start points are enough because BitBlt takes the block's size from the target.
                // Here kx equals cx and ky equals cy.
                const MVector2DT<int> positions[4] = {
                    MVector2DT<int>(s.Left, s.Top),
                    MVector2DT<int>(s.Left, s.Bottom - ky + 1),
                    MVector2DT<int>(s.Right - kx + 1, s.Top),
                    MVector2DT<int>(s.Right - kx + 1, s.Bottom - ky + 1),
                };
                for (int i = 0; i < 4; ++i)
                    BitBlt(targets[i], bitmap, positions[i], alpha, op);
            }
            else
            {
                // Source corners keep the full cx by cy size while the targets are kx by ky;
                // StretchBlt bridges the difference.
                const MRectT<int> sources[4] = {
                    MRectT<int>(s.Left, s.Top, s.Left + cx - 1, s.Top + cy - 1),
                    MRectT<int>(s.Left, s.Bottom - cy + 1, s.Left + cx - 1, s.Bottom),
                    MRectT<int>(s.Right - cx + 1, s.Top, s.Right, s.Top + cy - 1),
                    MRectT<int>(s.Right - cx + 1, s.Bottom - cy + 1, s.Right, s.Bottom),
                };
                for (int i = 0; i < 4; ++i)
                    StretchBlt(targets[i], bitmap, sources[i], alpha, op);
            }
        }
    }
    // The side edges lie between the corner rows; with ky = 0 they run over the target's full
    // height.
    if (kx > 0)
    {
        FillBlt(MRectT<int>(d.Left, d.Top + ky, d.Left + kx - 1, d.Bottom - ky), bitmap,
                MRectT<int>(s.Left, s.Top + cy, s.Left + cx - 1, s.Bottom - cy), leftRightFill, alpha, op);
        FillBlt(MRectT<int>(d.Right - kx + 1, d.Top + ky, d.Right, d.Bottom - ky), bitmap,
                MRectT<int>(s.Right - cx + 1, s.Top + cy, s.Right, s.Bottom - cy), leftRightFill, alpha, op);
    }
    // The centre takes what remains. The regions do not overlap, so a translucent bitmap is
    // blended once per pixel.
    FillBlt(MRectT<int>(d.Left + kx, d.Top + ky, d.Right - kx, d.Bottom - ky), bitmap,
            MRectT<int>(s.Left + cx, s.Top + cy, s.Right - cx, s.Bottom - cy), centreFill, alpha, op);
    return used;
}

//==============================================================================
// Gradients

void MDrawer::FillRectangleGradientDefault(MRectT<int> rect, MColor first, MColor second,
                                           MOrientation::Enum orientation, MColorOp::Enum op)
{
    if (rect.IsEmpty())
        return;
    // The loop is cut to the clip, so a rectangle 100000 pixels wide under an 800 pixel clip costs
    // at most 800 fills.
    const MRectT<int> clip = GetClipRect();
    const bool columns = orientation == MOrientation::Horizontal;
    const int start = columns ? rect.Left : rect.Top;
    const int end = columns ? rect.Right : rect.Bottom;
    const std::int64_t span = std::int64_t(end) - start;
    // A single strip has span 0; dividing by 1 instead gives k = 0, the first colour.
    const std::int64_t divisor = span >= 2 ? span : 1;
    const int from = std::max(start, columns ? clip.Left : clip.Top);
    const int to = std::min(end, columns ? clip.Right : clip.Bottom);
    for (int i = from; i <= to; ++i)
    {
        // The position is counted from the rectangle's own start, not from the clipped one, so a
        // partial repaint produces the same colours as a full one. Five strips (span 4) get k = 0,
        // 63, 127, 191 and 255.
        const auto k = static_cast<unsigned char>(((std::int64_t(i) - start) * 255) / divisor);
        const MColor colour = GradientColor(first, second, k);
        FillRectangle(columns ? MRectT<int>(i, rect.Top, i, rect.Bottom) : MRectT<int>(rect.Left, i, rect.Right, i),
                      colour, op);
    }
}

// Inverted kinds are the plain ones with the colours exchanged. Single gradients go through the
// virtual FillRectangleGradient, so a drawer's own implementation is used where it has one.
void MDrawer::FillRectangleGradientFull(MRectT<int> rect, MColor first, MColor second, MGradientType::Enum type,
                                        MColorOp::Enum op)
{
    switch (type)
    {
    case MGradientType::Vertical:
        FillRectangleGradient(rect, first, second, MOrientation::Vertical, op);
        break;
    case MGradientType::VerticalInverted:
        FillRectangleGradient(rect, second, first, MOrientation::Vertical, op);
        break;
    case MGradientType::VerticalDouble:
        FillRectangleGradientDouble(rect, first, second, MOrientation::Vertical, op);
        break;
    case MGradientType::VerticalDoubleInverted:
        FillRectangleGradientDouble(rect, second, first, MOrientation::Vertical, op);
        break;
    case MGradientType::Horizontal:
        FillRectangleGradient(rect, first, second, MOrientation::Horizontal, op);
        break;
    case MGradientType::HorizontalInverted:
        FillRectangleGradient(rect, second, first, MOrientation::Horizontal, op);
        break;
    case MGradientType::HorizontalDouble:
        FillRectangleGradientDouble(rect, first, second, MOrientation::Horizontal, op);
        break;
    case MGradientType::HorizontalDoubleInverted:
        FillRectangleGradientDouble(rect, second, first, MOrientation::Horizontal, op);
        break;
    }
}

void MDrawer::FillRectangleGradientDouble(MRectT<int> rect, MColor first, MColor second,
                                          MOrientation::Enum orientation, MColorOp::Enum op)
{
    MRectT<int> firstHalf = rect, secondHalf = rect;
    if (orientation == MOrientation::Vertical)
    {
        // Rows 0 to 4 split at 2, into 0 to 2 and 3 to 4, so the odd row goes to the first half.
        // The sum is formed in 64 bits because two large coordinates could overflow an int.
        const int middle = static_cast<int>((std::int64_t(rect.Top) + rect.Bottom) / 2);
        firstHalf.Bottom = middle;
        secondHalf.Top = middle + 1;
    }
    else
    {
        const int middle = static_cast<int>((std::int64_t(rect.Left) + rect.Right) / 2);
        firstHalf.Right = middle;
        secondHalf.Left = middle + 1;
    }
    // A one-strip rectangle has no second half; a drawer that orders corners would otherwise
    // turn the inverted half into a strip outside the rectangle.
    if (!firstHalf.IsEmpty())
        FillRectangleGradient(firstHalf, first, second, orientation, op);
    // The colours are exchanged, so both halves meet in the second colour at the middle.
    if (!secondHalf.IsEmpty())
        FillRectangleGradient(secondHalf, second, first, orientation, op);
}

//==============================================================================
// Framed rectangles

void MDrawer::PaintRectangleBordersLR(const MRectangleDrawParams& params, int inset, char left, char right)
{
    const MRectT<int>& r = params.Rect;
    // The width counts inwards from the edge: with w = 3, Left = 10 and Right = 50 the bars cover
    // columns 10 to 12 and 48 to 50.
    const int w = params.BorderWidth;
    if (left)
        FillRectangle(MRectT<int>(r.Left, r.Top + inset, r.Left + w - 1, r.Bottom - inset), params.BorderColor,
                      params.BorderOp);
    if (right)
        FillRectangle(MRectT<int>(r.Right - w + 1, r.Top + inset, r.Right, r.Bottom - inset), params.BorderColor,
                      params.BorderOp);
}

void MDrawer::PaintRectangleBordersUD(const MRectangleDrawParams& params, int inset, char top, char bottom)
{
    const MRectT<int>& r = params.Rect;
    // Passing an inset equal to the width leaves the corner squares to the side bars. For columns
    // 0 to 9 and w = 2, the bars then cover columns 2 to 7.
    const int w = params.BorderWidth;
    if (top)
        FillRectangle(MRectT<int>(r.Left + inset, r.Top, r.Right - inset, r.Top + w - 1), params.BorderColor,
                      params.BorderOp);
    if (bottom)
        FillRectangle(MRectT<int>(r.Left + inset, r.Bottom - w + 1, r.Right - inset, r.Bottom), params.BorderColor,
                      params.BorderOp);
}

// The first two branches handle round and cut corners completely and return. Everything else
// shares one rectangular fill, after which the switch paints the frame; a break there leads to the
// plain frame at the end, a return skips it.
void MDrawer::PaintRectangle(const MRectangleDrawParams& params)
{
    const bool borderVisible = params.BorderColor.A != 0;
    const bool fillVisible = params.FillColor.A != 0;
    if (!borderVisible && !fillVisible)
        return;
    const int l = params.Rect.Left, t = params.Rect.Top, r = params.Rect.Right, b = params.Rect.Bottom;
    const int w = params.BorderWidth;
    const int c = params.CornerSize;
    const MCornerType::Enum type = params.CornerType;

    // This route uses one fill colour and a border without a width: SecondFillColor, GradientType
    // and BorderWidth have no effect here. The outline comes second so that it lies over the
    // fill's edge.
    if (type == MCornerType::Round && c > 0)
    {
        if (fillVisible)
            FillRoundRectangle(params.Rect, c, params.FillColor, params.FillOp);
        if (borderVisible)
            RoundRectangle(params.Rect, c, params.BorderColor, params.BorderOp);
        return;
    }

    // The cut shape is built only when the border is thinner than the cut; other cases continue to
    // the rectangular fill below.
    if (type == MCornerType::Triangle && c > 0 && w < c)
    {
        Outline outline;
        // The outline points are already in this drawer's coordinates, so no displacement is
        // wanted.
        const MVector2DT<int> origin(0, 0);
        if (w <= 1)
        {
            // Eight points, down the left side, along the bottom, up the right side and back along
            // the top. For a rectangle from 0 to 9 with c = 3 they begin (0, 3), (0, 6), (3, 9),
            // (6, 9).
            SetOutline(outline, {{l, t + c}, {l, b - c}, {l + c, b}, {r - c, b}, {r, b - c}, {r, t + c}, {r - c, t},
                                 {l + c, t}});
            if (fillVisible)
                FillPolygon(outline, params.FillColor, params.FillOp, origin);
            if (borderVisible)
            {
                // The line must return to its start, or the top left cut would stay open. This
                // relies on FillPolygon having left the points unchanged.
                outline.Add(outline[0]);
                MLineParams line;
                line.Color = params.BorderColor;
                line.Width = 1;
                line.Op = params.BorderOp;
                PolyLine(outline, line, origin);
            }
            return;
        }
        if (fillVisible)
        {
            // The fill is the same octagon drawn in by the border width. The offsets differ from
            // side to side (l + w, but r - w + 1), so one corner cannot simply be mirrored to get
            // the others.
            SetOutline(outline, {{l + w, t + c}, {l + w, b - c}, {l + c, b - w}, {r - c, b - w}, {r - w + 1, b - c},
                                 {r - w + 1, t + c}, {r - c, t + w - 1}, {l + c, t + w - 1}});
            FillPolygon(outline, params.FillColor, params.FillOp, origin);
        }
        if (borderVisible)
        {
            // A thick border is made of four slanted pieces, one for each cut, and four straight
            // bars. With l = t = 0, c = 4 and w = 2 this piece is (0, 4), (2, 4), (5, 2), (5, 0).
            SetOutline(outline, {{l, t + c}, {l + w, t + c}, {l + c + 1, t + w}, {l + c + 1, t}});
            FillPolygon(outline, params.BorderColor, params.BorderOp, origin);
            SetOutline(outline, {{l, b - c - 1}, {l + w, b - c - 1}, {l + c + 1, b - w}, {l + c + 1, b}});
            FillPolygon(outline, params.BorderColor, params.BorderOp, origin);
            SetOutline(outline, {{r, b - c - 1}, {r - w, b - c - 1}, {r - c, b - w}, {r - c, b}});
            FillPolygon(outline, params.BorderColor, params.BorderOp, origin);
            SetOutline(outline, {{r, t + c}, {r - w, t + c}, {r - c, t + w}, {r - c, t}});
            FillPolygon(outline, params.BorderColor, params.BorderOp, origin);
            // The bars start c + 1 pixels in, leaving the cuts to the slanted pieces: for rows 0
            // to 19 and c = 4 the side bars cover rows 5 to 14.
            PaintRectangleBordersLR(params, c + 1, 1, 1);
            PaintRectangleBordersUD(params, c + 1, 1, 1);
        }
        return;
    }

    if (fillVisible)
    {
        // The fill stays inside a visible border, so a translucent border blends with the
        // background and not with the fill.
        const int inset = borderVisible ? w : 0;
        const MRectT<int> fill(l + inset, t + inset, r - inset, b - inset);
        // A flat fill needs both colours equal. Leaving SecondFillColor at its default of all
        // zeros beside a visible FillColor gives a gradient that fades out.
        if (params.SecondFillColor == params.FillColor)
            FillRectangle(fill, params.FillColor, params.FillOp);
        else
            FillRectangleGradientFull(fill, params.FillColor, params.SecondFillColor, params.GradientType,
                                      params.FillOp);
    }
    if (!borderVisible)
        return;

    switch (type)
    {
    // Each corner shows a quarter of a disc of radius w, curving around the inner corner of the
    // frame. Below a width of 2 the plain frame is used instead.
    case MCornerType::RoundExterior:
        if (w < 2)
            break;
        {
            const MRectT<int> squares[4] = {
                MRectT<int>(l, t, l + w - 1, t + w - 1),
                MRectT<int>(l, b - w + 1, l + w - 1, b),
                MRectT<int>(r - w + 1, b - w + 1, r, b),
                MRectT<int>(r - w + 1, t, r, t + w - 1),
            };
            // Same order as the squares. With l = t = 0 and w = 4 the first square is 0 to 3 in
            // both directions and its centre is (4, 4), so the clip leaves just the disc's upper
            // left part.
            const MVector2DT<int> centres[4] = {
                MVector2DT<int>(l + w, t + w),
                MVector2DT<int>(l + w, b - w),
                MVector2DT<int>(r - w, b - w),
                MVector2DT<int>(r - w, t + w),
            };
            // The guard lives only in this block: its destructor must restore the clip before the
            // bars are painted, or they would be confined to the last square.
            MClipRect guard(*this, squares[0], 1);
            for (int i = 0; i < 4; ++i)
            {
                // Set intersects with the clip saved at construction, not with the previous
                // square, so moving from one corner to the next does not end in an empty clip.
                if (i > 0)
                    guard.Set(squares[i], 1);
                // An empty request leaves the drawer's clip as it was, so painting now would put
                // the disc outside its square.
                if (!guard.IsEmpty())
                    FillCircle(centres[i], w, params.BorderColor, params.BorderOp);
            }
        }
        PaintRectangleBordersLR(params, w, 1, 1);
        PaintRectangleBordersUD(params, w, 1, 1);
        return;
    // Each comparison excludes the opposite single side: RoundLeftLine paints only the left bar,
    // RoundRightLine only the right, and the combined kind both. The bars stop w pixels short of
    // the ends.
    case MCornerType::RoundLeftLine:
    case MCornerType::RoundRightLine:
    case MCornerType::RoundLeftRightLine:
        PaintRectangleBordersLR(params, w, type != MCornerType::RoundRightLine, type != MCornerType::RoundLeftLine);
        return;
    case MCornerType::RoundTopLine:
    case MCornerType::RoundBottomLine:
    case MCornerType::RoundTopBottomLine:
        PaintRectangleBordersUD(params, w, type != MCornerType::RoundBottomLine, type != MCornerType::RoundTopLine);
        return;
    case MCornerType::TriangleExterior:
        if (w < 2)
            break;
        // Stacks one-pixel rows inwards from the top and the bottom, each starting one pixel
        // further left than the one before: for w = 3 at l + 2, l + 1 and l.
        for (int i = 0; i < w; ++i)
        {
            // On a narrow rectangle x1 can exceed x2, so the ends are put in order before they
            // form a rectangle.
            const int x1 = l + w - 1 - i, x2 = r - w + i;
            FillRectangle(MRectT<int>(std::min(x1, x2), t + i, std::max(x1, x2), t + i), params.BorderColor,
                          params.BorderOp);
            FillRectangle(MRectT<int>(std::min(x1, x2), b - i, std::max(x1, x2), b - i), params.BorderColor,
                          params.BorderOp);
        }
        // The rows above already form the whole top and bottom, so only the sides between them
        // remain.
        PaintRectangleBordersLR(params, w, 1, 1);
        return;
    case MCornerType::Triangle:
        // With c above 0 this is reached only when the border is at least as thick as the cut; the
        // fill is then all that gets painted. Without a cut the plain frame follows.
        if (c > 0)
            return;
        break;
    default:
        // This compares enumerator values, so the order of MCornerType matters: kinds placed after
        // TriangleExterior get no frame at widths of 2 or more.
        if (type > MCornerType::TriangleExterior && w >= 2)
            return;
        break;
    }

    // The plain frame.
    if (w >= 2)
    {
        // The side bars take the full height and the others are inset by w, so no corner pixel is
        // blended twice.
        PaintRectangleBordersLR(params, 0, 1, 1);
        PaintRectangleBordersUD(params, w, 1, 1);
    }
    else
        Rectangle(params.Rect, params.BorderColor, params.BorderOp);
}

//==============================================================================
// Aligned images

namespace
{
// The overloads let one AlignedBlt template serve both image types. They must stay declared above
// it, where its unqualified calls can find them.
void PaintUnscaled(MDrawer& drawer, const MRectT<int>& target, MBitmap& bitmap, MVector2DT<int> position,
                   unsigned char alpha, MColorOp::Enum op)
{
    drawer.BitBltImage(target, bitmap, position, alpha, op);
}

void PaintUnscaled(MDrawer& drawer, const MRectT<int>& target, MAlphaMask& mask, MVector2DT<int> position,
                   MColor color, MColorOp::Enum op)
{
    drawer.BitBltImage(target, mask, position, color, op);
}

void PaintScaled(MDrawer& drawer, const MRectT<int>& target, MBitmap& bitmap, const MRectT<int>& sourceRegion,
                 unsigned char alpha, MColorOp::Enum op)
{
    drawer.StretchBlt(target, bitmap, sourceRegion, alpha, op);
}

void PaintScaled(MDrawer& drawer, const MRectT<int>& target, MAlphaMask& mask, const MRectT<int>& sourceRegion,
                 MColor color, MColorOp::Enum op)
{
    // A shrunk mask is averaged here and blitted as it is: each drawer would sample a scaled
    // one its own way, and thin strokes (a check box's frame) would come and go with the
    // sample positions.
    const MVector2DT<int> size(target.Right - target.Left + 1, target.Bottom - target.Top + 1);
    // Both directions must be no larger than the source. A mask stretched in one direction alone
    // goes the bitmap way.
    if (size.X <= sourceRegion.Right - sourceRegion.Left + 1 && size.Y <= sourceRegion.Bottom - sourceRegion.Top + 1)
    {
        MAlphaMask shrunk;
        shrunk.CreateAreaAveraged(mask, sourceRegion, size);
        // The averaged mask holds just the wanted region at its final size, so it is blitted from
        // (0, 0) whatever the region's position in the original.
        if (shrunk.GetItems() != nullptr)
            drawer.BitBltImage(target, shrunk, MVector2DT<int>(0, 0), color, op);
        return;
    }
    // The drawers have no scaled mask primitive: an enlarged mask goes as its bitmap in the colour.
    drawer.StretchBlt(target, *mask.GetBitmap(color), sourceRegion, 255, op);
}
}

// Works in four steps: choose the extents, shrink them in proportion, place them by the flags,
// then paint with or without scaling.
template <class TImage, class TTint>
MRectT<int> MDrawer::AlignedBlt(const MRectT<int>& rect, TImage& image, const MRectT<int>& sourceRegion,
                                MSet<unsigned char> alignment, TTint tint, MColorOp::Enum op, MVector2DT<int> size)
{
    const MRectT<int>& d = rect;
    const MRectT<int>& s = sourceRegion;
    // Extents are right - left: one less than the pixel counts.
    const int sourceExtentX = s.Right - s.Left, sourceExtentY = s.Bottom - s.Top;
    // A negative size.X selects the region's extent in both directions; size.Y is then ignored.
    std::uint32_t e = size.X < 0 ? sourceExtentX : size.X - 1;
    std::uint32_t f = size.X < 0 ? sourceExtentY : size.Y - 1;
    const int dw = d.Right - d.Left, dh = d.Bottom - d.Top;
    // Extents of 0 are refused too, so an image or rectangle only one pixel wide or high paints
    // nothing. This also keeps the divisors below from being 0. The casts are needed because an
    // unsigned value is never negative.
    if (static_cast<std::int32_t>(e) <= 0 || static_cast<std::int32_t>(f) <= 0 || dw <= 0 || dh <= 0)
        return MRectT<int>(0, 0, -1, -1);

    const std::uint32_t w = static_cast<std::uint32_t>(dw), h = static_cast<std::uint32_t>(dh);
    if (e > w || f > h)
    {
        // Compares h / f with w / e without dividing, to find the tighter direction. Extents of
        // 200 by 100 in 100 by 20 give 4000 < 10000, so the height decides and the result is 40 by
        // 20; in 100 by 80 the width decides and gives 100 by 50.
        if (h * e < w * f)
        {
            e = h * e / f;
            f = h;
        }
        else
        {
            f = w * f / e;
            e = w;
        }
    }

    int x, y;
    // Tested first, so FullWidth outranks Left and Right. It comes after the shrinking and changes
    // only the width, so the proportions may be lost. When centring, an odd remainder goes to the
    // left: dw = 10 and e = 5 start 3 pixels in and leave 2 on the right.
    if (alignment.Has(MImageAlignment::FullWidth))
    {
        e = w;
        x = d.Left;
    }
    else if (alignment.Has(MImageAlignment::Left))
        x = d.Left;
    else if (alignment.Has(MImageAlignment::Right))
        x = d.Right - static_cast<int>(e);
    else
        x = d.Left + (dw - static_cast<int>(e) + 1) / 2;
    // The same rules vertically: FullHeight outranks Top, and Top outranks Bottom.
    if (alignment.Has(MImageAlignment::FullHeight))
    {
        f = h;
        y = d.Top;
    }
    else if (alignment.Has(MImageAlignment::Top))
        y = d.Top;
    else if (alignment.Has(MImageAlignment::Bottom))
        y = d.Bottom - static_cast<int>(f);
    else
        y = d.Top + (dh - static_cast<int>(f) + 1) / 2;

    const MRectT<int> target(x, y, x + static_cast<int>(e), y + static_cast<int>(f));
    // The final extents decide, not the path taken to them: an image stretched to a width it
    // already has is still blitted unscaled.
    if (static_cast<int>(e) == sourceExtentX && static_cast<int>(f) == sourceExtentY)
        PaintUnscaled(*this, target, image, MVector2DT<int>(s.Left, s.Top), tint, op);
    else
        PaintScaled(*this, target, image, s, tint, op);
    return target;
}

// The template's body is visible only here, so another pair of image and tint types needs its own
// instantiation here, the matching extern declaration in the header, and overloads of
// PaintUnscaled and PaintScaled.
template MRectT<int> MDrawer::AlignedBlt<MBitmap, unsigned char>(const MRectT<int>&, MBitmap&, const MRectT<int>&,
                                                                 MSet<unsigned char>, unsigned char, MColorOp::Enum,
                                                                 MVector2DT<int>);
template MRectT<int> MDrawer::AlignedBlt<MAlphaMask, MColor>(const MRectT<int>&, MAlphaMask&, const MRectT<int>&,
                                                             MSet<unsigned char>, MColor, MColorOp::Enum,
                                                             MVector2DT<int>);
