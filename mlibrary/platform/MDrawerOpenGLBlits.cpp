#include "platform/MDrawerOpenGL.h"

#include "graphics/MFont.h"
#include "graphics/MRenderingDrawer.h"
#include "kernel/MException.h"
#include "platform/MGLTexture.h"
#include "platform/MOpenGLFunctions_p.h"

#include <algorithm>
#include <cmath>

//==============================================================================
// The OpenGL drawer's pictures: every blit is one textured quad (or a fan for the sector)
// that maps a source rectangle of the picture's texture onto the destination. Bitmaps are
// drawn in (255, 255, 255, alpha), so the alpha argument scales their own alpha; masks in
// their colour, whose alpha the coverage scales (GL_MODULATE).
//==============================================================================

namespace
{
/** A quad whose corners lie half a pixel outside an integer rectangle covers exactly its pixels. */
constexpr float Half = 0.5f;

/** Texture coordinates of a source rectangle: per-pixel steps times its edges. */
struct TextureSpan
{
    float Left, Top, Right, Bottom;

    TextureSpan(const MGLTexture& texture, const MRectT<int>& src)
    {
        const double su = texture.ExtentU / texture.ImageWidth, sv = texture.ExtentV / texture.ImageHeight;
        Left = static_cast<float>(su * src.Left);
        Top = static_cast<float>(sv * src.Top);
        Right = static_cast<float>(su * (static_cast<double>(src.Right) + 1.0));
        Bottom = static_cast<float>(sv * (static_cast<double>(src.Bottom) + 1.0));
    }
};

/**
 * Binds the texture with the wrapping and the sampling of this draw. A texture keeps no
 * wrapping of its own: the same picture may be tiled by one draw and stretched by the next,
 * and a picture tiled one way must not bleed into its opposite edge the other way.
 */
void BindTexture(const MGLTexture& texture, MDrawerOpenGL::Wrap wrap, bool nearest)
{
    MGL::BindTexture(GL_TEXTURE_2D, texture.TextureName);
    MGL::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, (wrap & MDrawerOpenGL::RepeatAcross) ? GL_REPEAT : GL_CLAMP_TO_EDGE);
    MGL::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, (wrap & MDrawerOpenGL::RepeatDown) ? GL_REPEAT : GL_CLAMP_TO_EDGE);
    const GLint filter = nearest ? GL_NEAREST : GL_LINEAR;
    MGL::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    MGL::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
}

bool Pixelated(const MGLTexture& texture) noexcept
{
    return (texture.Flags & MGLTexture::PixelatedWhenEnlarged) != 0;
}

/** One quad at the corners (left, top, right, bottom) showing the span of the bound texture. */
void TexturedQuad(const TextureSpan& t, float left, float top, float right, float bottom)
{
    MGL::Begin(GL_QUADS);
    MGL::TexCoord2f(t.Left, t.Top);
    MGL::Vertex2f(left, top);
    MGL::TexCoord2f(t.Right, t.Top);
    MGL::Vertex2f(right, top);
    MGL::TexCoord2f(t.Right, t.Bottom);
    MGL::Vertex2f(right, bottom);
    MGL::TexCoord2f(t.Left, t.Bottom);
    MGL::Vertex2f(left, bottom);
    MGL::End();
}

/** The bitmaps' drawing colour: white, the alpha scaling the picture's own. */
void SetBitmapColor(unsigned char alpha)
{
    MGL::Color4ub(255, 255, 255, alpha);
}

/**
 * A bitmap blit under its guard: the picture's texture for region (a tile when wrap repeats),
 * then the painter mapping sourceOf(region) onto rect, in white of the given alpha.
 */
template <class TRect, class TSourceOf>
void PaintBitmap(MDrawerOpenGL& drawer, const MStringT<60>& guard, const TRect& rect, MBitmap& bitmap,
                 MRectT<int> region, unsigned char alpha, MColorOp::Enum op, MDrawerOpenGL::Wrap wrap,
                 TSourceOf sourceOf)
{
    MCatchAllGuard(guard, [&] {
        if (!MDrawerOpenGL::Paints(op) || rect.IsEmpty())
            return;
        SetBitmapColor(alpha);
        MGLTexture* texture = MGLTexture::Get(bitmap, region, drawer, wrap != MDrawerOpenGL::Clamp);
        drawer.PaintGLTexture(rect, sourceOf(region), texture, op, wrap);
    });
}

/** The source of a stretched blit: the region looked up (rewritten when a sub-texture holds it). */
MRectT<int> Itself(const MRectT<int>& region)
{
    return region;
}

/** Cuts an unscaled block transfer to the picture: every target pixel keeps its source pixel. */
bool ClipBlock(MRectT<int>& rect, MVector2DT<int>& position, int width, int height)
{
    if (position.X < 0)
    {
        rect.Left -= position.X;
        position.X = 0;
    }
    if (position.Y < 0)
    {
        rect.Top -= position.Y;
        position.Y = 0;
    }
    rect.Right = static_cast<int>(std::min<long long>(rect.Right, static_cast<long long>(rect.Left) + width - 1 - position.X));
    rect.Bottom =
        static_cast<int>(std::min<long long>(rect.Bottom, static_cast<long long>(rect.Top) + height - 1 - position.Y));
    return !rect.IsEmpty();
}
}

//==============================================================================
// Painters

void MDrawerOpenGL::PaintGLTexture(const MRectT<int>& dst, const MRectT<int>& src, MGLTexture* texture,
                                   MColorOp::Enum op, Wrap wrap)
{
    MCatchAllGuard("MDrawerOpenGL::PaintGLTexture", [&] {
        if (texture == nullptr || dst.IsEmpty() || !Prepare(op))
            return;
        BindTexture(*texture, wrap,
                    Pixelated(*texture) && src.Right - src.Left < dst.Right - dst.Left &&
                        src.Bottom - src.Top < dst.Bottom - dst.Top);
        TextureBound = true;
        TexturedQuad(TextureSpan(*texture, src), static_cast<float>(dst.Left) - Half, static_cast<float>(dst.Top) - Half,
                     static_cast<float>(dst.Right) + Half, static_cast<float>(dst.Bottom) + Half);
    });
}

void MDrawerOpenGL::PaintGLTexture(const MRectT<double>& dst, const MRectT<int>& src, MGLTexture* texture,
                                   MColorOp::Enum op, Wrap wrap)
{
    MCatchAllGuard("MDrawerOpenGL::PaintGLTexture", [&] {
        if (texture == nullptr || dst.IsEmpty() || !Prepare(op))
            return;
        // The double destination's extent counts no end pixel: it is enlarged when it spans
        // more than the source's pixels.
        BindTexture(*texture, wrap,
                    Pixelated(*texture) && dst.Right - dst.Left > src.Right - src.Left + 1 &&
                        dst.Bottom - dst.Top > src.Bottom - src.Top + 1);
        TextureBound = true;
        TexturedQuad(TextureSpan(*texture, src), static_cast<float>(dst.Left - 0.5), static_cast<float>(dst.Top - 0.5),
                     static_cast<float>(dst.Right + 0.5), static_cast<float>(dst.Bottom + 0.5));
    });
}

//==============================================================================
// Blits

void MDrawerOpenGL::PatBltFromRect(MRectT<int> rect, MBitmap& source, MRectT<int> sourceRegion, unsigned char alpha,
                                   MColorOp::Enum op)
{
    // The tile repeats from the destination's top-left corner.
    PaintBitmap(*this, "MDrawerOpenGL::PatBlt", rect, source, sourceRegion, alpha, op, RepeatBoth,
                [&](const MRectT<int>&) { return MRectT<int>(0, 0, rect.Right - rect.Left, rect.Bottom - rect.Top); });
}

void MDrawerOpenGL::BitBlt(MRectT<int> rect, MBitmap& source, MVector2DT<int> position, unsigned char alpha,
                           MColorOp::Enum op)
{
    MCatchAllGuard("MDrawerOpenGL::BitBlt", [&] {
        if (!Paints(op) || !ClipBlock(rect, position, source.GetWidth(), source.GetHeight()))
            return;
        SetBitmapColor(alpha);
        MRectT<int> src(position.X, position.Y, position.X + rect.Right - rect.Left,
                        position.Y + rect.Bottom - rect.Top);
        MGLTexture* texture = MGLTexture::Get(source, src, *this, 0);
        PaintGLTexture(rect, src, texture, op, Clamp);
    });
}

void MDrawerOpenGL::AlphaMask(MRectT<int> rect, MAlphaMask& mask, MVector2DT<int> position, MColor color,
                              MColorOp::Enum op)
{
    MCatchAllGuard("MDrawerOpenGL::AlphaMask", [&] {
        // A mask wholly outside the clip is neither looked up nor uploaded.
        const MRectT<int>& clip = ClipRect;
        if (std::max(rect.Left, clip.Left) > std::min(rect.Right, clip.Right) ||
            std::max(rect.Top, clip.Top) > std::min(rect.Bottom, clip.Bottom))
            return;
        if (!Paints(op) || !ClipBlock(rect, position, mask.GetWidth(), mask.GetHeight()))
            return;
        const MRectT<int> src(position.X, position.Y, position.X + rect.Right - rect.Left,
                              position.Y + rect.Bottom - rect.Top);
        MGL::Color4ub(color.R, color.G, color.B, color.A);
        PaintGLTexture(rect, src, MGLTexture::Get(mask, *this), op, Clamp);
    });
}

void MDrawerOpenGL::StretchBlt(MRectT<int> rect, MBitmap& source, MRectT<int> sourceRegion, unsigned char alpha,
                               MColorOp::Enum op)
{
    PaintBitmap(*this, "MDrawerOpenGL::StretchBlt", rect, source, sourceRegion, alpha, op, Clamp, Itself);
}

void MDrawerOpenGL::StretchBltF(MRectT<double> rect, MBitmap& source, MRectT<int> sourceRegion, unsigned char alpha,
                                MColorOp::Enum op)
{
    PaintBitmap(*this, "MDrawerOpenGL::StretchBlt", rect, source, sourceRegion, alpha, op, Clamp, Itself);
}

void MDrawerOpenGL::StretchBltH(MRectT<int> rect, MBitmap& source, MRectT<int> sourceRegion, unsigned char alpha,
                                MColorOp::Enum op)
{
    // Stretched across, tiled downwards.
    PaintBitmap(*this, "MDrawerOpenGL::StretchBltH", rect, source, sourceRegion, alpha, op, RepeatDown,
                [&](const MRectT<int>& region) {
                    return MRectT<int>(0, 0, region.Right - region.Left, rect.Bottom - rect.Top);
                });
}

void MDrawerOpenGL::StretchBltV(MRectT<int> rect, MBitmap& source, MRectT<int> sourceRegion, unsigned char alpha,
                                MColorOp::Enum op)
{
    // Tiled across, stretched downwards.
    PaintBitmap(*this, "MDrawerOpenGL::StretchBltV", rect, source, sourceRegion, alpha, op, RepeatAcross,
                [&](const MRectT<int>& region) {
                    return MRectT<int>(0, 0, rect.Right - rect.Left, region.Bottom - region.Top);
                });
}

void MDrawerOpenGL::RotatedBlt(MRectT<int> rect, MBitmap& source, MRectT<int> sourceRegion, float angle,
                               unsigned char alpha, MColorOp::Enum op)
{
    MCatchAllGuard("MDrawerOpenGL::RotatedBlt", [&] {
        if (!Paints(op) || rect.IsEmpty())
            return;
        SetBitmapColor(alpha);
        MGLTexture* texture = MGLTexture::Get(source, sourceRegion, *this, 0);
        if (texture == nullptr || !Prepare(op))
            return;
        const TextureSpan t(*texture, sourceRegion);
        BindTexture(*texture, Clamp,
                    Pixelated(*texture) && sourceRegion.Right - sourceRegion.Left < rect.Right - rect.Left &&
                        sourceRegion.Bottom - sourceRegion.Top < rect.Bottom - rect.Top);
        TextureBound = true;
        const double w = static_cast<double>(rect.Right) - rect.Left + 1, h = static_cast<double>(rect.Bottom) - rect.Top + 1;
        const double cx = (static_cast<double>(rect.Left) + rect.Right) / 2, cy = (static_cast<double>(rect.Top) + rect.Bottom) / 2;
        const double cs = std::cos(static_cast<double>(angle)), sn = std::sin(static_cast<double>(angle));
        // On the screen, whose y axis points down, a positive angle turns anticlockwise.
        const auto corner = [&](double dx, double dy, float u, float v) {
            MGL::TexCoord2f(u, v);
            MGL::Vertex2d(cx + dx * cs + dy * sn, cy - dx * sn + dy * cs);
        };
        MGL::Begin(GL_QUADS);
        corner(-w / 2, -h / 2, t.Left, t.Top);
        corner(w / 2, -h / 2, t.Right, t.Top);
        corner(w / 2, h / 2, t.Right, t.Bottom);
        corner(-w / 2, h / 2, t.Left, t.Bottom);
        MGL::End();
    });
}

void MDrawerOpenGL::StretchBltArc(MRectT<int> rect, MBitmap& source, MRectT<int> sourceRegion, double angle1,
                                  double angle2, unsigned char alpha, MColorOp::Enum op)
{
    MCatchAllGuard("MDrawerOpenGL::StretchBltArc", [&] {
        if (!Paints(op))
            return;
        SetBitmapColor(alpha);
        MGLTexture* texture = MGLTexture::Get(source, sourceRegion, *this, 0);
        if (texture == nullptr || !Prepare(op))
            return;
        const double a1 = std::min(angle1, angle2), a2 = std::max(angle1, angle2);
        if (std::fabs(a1 - a2) < 1e-10)
            return;
        const TextureSpan t(*texture, sourceRegion);
        const float du = t.Right - t.Left, dv = t.Bottom - t.Top;
        const double l = rect.Left, top = rect.Top, r = rect.Right, b = rect.Bottom;
        const double w = r - l, h = b - top;

        // Angle 0 points from the centre down to the middle of the bottom edge; angles grow
        // clockwise on the screen. Rays end on the rectangle's boundary.
        const auto octant = [](double a) { return std::clamp(static_cast<int>(std::floor(a * 1.2732395447351628)), 0, 7); };
        const auto boundaryPoint = [&](double a) {
            const double cs = std::cos(a), sn = std::sin(a);
            double qx, qy;
            if (std::fabs(std::fabs(sn) - std::fabs(cs)) < 1e-8)
            {
                qx = (cs > 0) - (cs < 0);
                qy = (sn > 0) - (sn < 0);
            }
            else if (std::fabs(sn) >= std::fabs(cs))
            {
                qx = cs / std::max(std::fabs(sn), 1e-10);
                qy = sn;
            }
            else
            {
                qx = cs;
                qy = sn / std::max(std::fabs(cs), 1e-10);
            }
            switch (octant(a))
            {
            case 0:
            case 7: {
                const double p = 0.5 - qy / 2;
                MGL::TexCoord2f(static_cast<float>(t.Left + p * du), t.Bottom);
                MGL::Vertex2d(l + p * w + 0.5, b + 0.5);
                break;
            }
            case 1:
            case 2: {
                const double p = 0.5 + qx / 2;
                MGL::TexCoord2f(t.Left, static_cast<float>(t.Top + p * dv));
                MGL::Vertex2d(l - 0.5, top + p * h + 0.5);
                break;
            }
            case 3:
            case 4: {
                const double p = 0.5 - qy / 2;
                MGL::TexCoord2f(static_cast<float>(t.Left + p * du), t.Top);
                MGL::Vertex2d(l + p * w - 0.5, top - 0.5);
                break;
            }
            default: {
                const double p = 0.5 + qx / 2;
                MGL::TexCoord2f(t.Right, static_cast<float>(t.Top + p * dv));
                MGL::Vertex2d(r + 0.5, top + p * h - 0.5);
                break;
            }
            }
        };
        // The ends of the eight octants: the bottom-left corner, the left middle, the top-left
        // corner, the top middle, the top-right corner, the right middle, the bottom-right
        // corner and the bottom middle.
        static constexpr double Fx[8] = {0, 0, 0, 0.5, 1, 1, 1, 0.5};
        static constexpr double Fy[8] = {1, 0.5, 0, 0, 0, 0.5, 1, 1};
        static constexpr double Ox[8] = {-0.5, -0.5, -0.5, 0, 0.5, 0.5, 0.5, 0};
        static constexpr double Oy[8] = {0.5, 0, -0.5, -0.5, -0.5, 0, 0.5, 0.5};

        BindTexture(*texture, Clamp,
                    Pixelated(*texture) && sourceRegion.Right - sourceRegion.Left < rect.Right - rect.Left &&
                        sourceRegion.Bottom - sourceRegion.Top < rect.Bottom - rect.Top);
        TextureBound = true;
        MGL::Begin(GL_TRIANGLE_FAN);
        MGL::TexCoord2f(t.Left + du / 2, t.Top + dv / 2);
        MGL::Vertex2d(l + w / 2, top + h / 2);
        boundaryPoint(a1);
        for (int k = octant(a1); k < octant(a2); ++k)
        {
            MGL::TexCoord2f(static_cast<float>(t.Left + Fx[k] * du), static_cast<float>(t.Top + Fy[k] * dv));
            MGL::Vertex2d(l + Fx[k] * w + Ox[k], top + Fy[k] * h + Oy[k]);
        }
        boundaryPoint(a2);
        MGL::End();
    });
}

//==============================================================================
// Text

void MDrawerOpenGL::AlignedTextOutCore(MFont& font, MRectT<int> rect, const MStringT<60>& text, MSet<char> flags,
                                       MColor color, MColorOp::Enum op)
{
    MCatchAllGuard("MDrawerOpenGL::AlignedTextOut", [&] {
        if (font.Processor == nullptr || !Paints(op))
            return;
        MRenderingStringSource source(text, &font);
        MRenderingDrawer layout(rect, source, flags);
        MRenderingNextParams params;
        // One quad per glyph, each from the texture of the glyph's mask in the font's cache.
        while (layout.GetNext(params))
        {
            if (params.Mask == nullptr)
                continue;
            MAlphaMask& glyph = *params.Mask;
            const MVector2DT<int> at = params.MaskPosition;
            AlphaMask(MRectT<int>(at.X, at.Y, at.X + glyph.GetWidth() - 1, at.Y + glyph.GetHeight() - 1), glyph,
                      MVector2DT<int>(0, 0), color, op);
        }
    });
}
