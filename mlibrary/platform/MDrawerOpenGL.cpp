/*
 * Keeps the OpenGL state of a frame in step with what the drawer remembers of it. StartPainting
 * resets that state, Prepare applies a pending clip and the blending ahead of a drawing call, and
 * FinishPainting may shade the finished picture. ClipPending and TextureBound mirror the scissor
 * box and the texture binding, so code that changes either directly must update its flag too.
 * Clips are in drawing units and pixel reads in device pixels, both from the top, while OpenGL
 * counts rows from the bottom, hence the flips.
 */
#include "platform/MDrawerOpenGL.h"

#include "graphics/MStyleQueries.h"
#include "kernel/MException.h"
#include "platform/MWindowSystem.h"
#include "platform/MGLTexture.h"
#include "platform/MOpenGLContext.h"
#include "platform/MOpenGLFunctions_p.h"

#include <algorithm>
#include <cmath>

//==============================================================================
// The OpenGL drawer's frame: viewport, projection and pipeline state, the clip as scissor
// box, the blending of the colour operations, single pixels and the process-wide release.
//==============================================================================

bool MDrawerOpenGL::NPOTTexturesSupported = true;
int MDrawerOpenGL::MaxTextureSize = 2147483647;

namespace
{
/** Rounds to the nearest integer, halves to even (the current rounding mode). */
int RoundEven(double value)
{
    return static_cast<int>(std::nearbyint(value));
}
}

// The first factor scales the colour being drawn, the second the colour already in the buffer, and
// OpenGL adds the two products and clamps the sum. The setting lasts until the next call.
void MSetGLOp(MColorOp::Enum op)
{
    switch (op)
    {
    case MColorOp::Copy:
        MGL::BlendFunc(GL_ONE, GL_ZERO);
        break;
    case MColorOp::Modulate:
        // Buffer times source: 200 under a source of 128 becomes about 100. The source's alpha has
        // no effect on the colour.
        MGL::BlendFunc(GL_ZERO, GL_SRC_COLOR);
        break;
    case MColorOp::Invert:
        // Source times the inverse of the buffer: white drawn over 200 leaves 55, while a darker
        // source gives a darker result.
        MGL::BlendFunc(GL_ONE_MINUS_DST_COLOR, GL_ZERO);
        break;
    case MColorOp::Add:
        MGL::BlendFunc(GL_SRC_ALPHA, GL_ONE);
        break;
    case MColorOp::Subtract:
        // The buffer is scaled by the inverse of the source, not reduced by a difference: 200
        // under a source of 51 becomes 160, not 149.
        MGL::BlendFunc(GL_ZERO, GL_ONE_MINUS_SRC_COLOR);
        break;
    default:
        // The operations blending cannot express are painted as ordinary alpha blending.
        MGL::BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        break;
    }
}

//==============================================================================
// Construction

MDrawerOpenGL::MDrawerOpenGL() = default;

MDrawerOpenGL::~MDrawerOpenGL()
{
    Clear();
}

void MDrawerOpenGL::Clear() noexcept
{
    // With a size of 0, ReadPixel finds every point outside and answers black without asking
    // OpenGL.
    DeviceWidth = DeviceHeight = 0;
    OpenLineCount = 0;
}

void MDrawerOpenGL::AttachWindow(MWindowSystemClient* client, MControl* windowControl)
{
    Client = client;
    WindowControl = windowControl;
    MGLTexture::DeleteReleasedNames();
    GLint size = 0;
    MGL::GetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
    // A query that yields nothing leaves size at 0, and the limit known before stays.
    if (size > 0)
        MaxTextureSize = size;
    NPOTTexturesSupported = true;
}

//==============================================================================
// Frame

void MDrawerOpenGL::StartPainting(MVector2DT<int> size, MVector2DT<double> scale)
{
    MGLTexture::DeleteReleasedNames();

    PaintWidth = size.X;
    PaintHeight = size.Y;
    ScaleX = scale.X;
    ScaleY = scale.Y;
    Scaled = std::fabs(ScaleX - 1.0) >= 1e-10 || std::fabs(ScaleY - 1.0) >= 1e-10;
    // Halves go to the even neighbour: at scale 1.5, 99 units give 148 pixels (148.5) and 101
    // units give 152 (151.5).
    DeviceWidth = RoundEven(PaintWidth * ScaleX);
    DeviceHeight = RoundEven(PaintHeight * ScaleY);

    ClipRect = MRectT<int>(0, 0, PaintWidth - 1, PaintHeight - 1);
    ClipPending = true;
    UpdateBeforeDrawing();

    MGL::Viewport(0, 0, DeviceWidth, DeviceHeight);
    // The scissor test stays enabled from the frame before and limits Clear as well, so the box
    // must span the whole device first or parts of the old picture would survive.
    MGL::Scissor(0, 0, DeviceWidth, DeviceHeight);
    MGL::ClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    MGL::Clear(GL_COLOR_BUFFER_BIT);

    // One unit per drawing unit, y downwards; integer coordinates address pixel centres.
    MGL::MatrixMode(GL_PROJECTION);
    MGL::LoadIdentity();
    MGL::Ortho(0.0, PaintWidth, PaintHeight, 0.0, 0.0, 1.0);
    MGL::MatrixMode(GL_MODELVIEW);
    MGL::LoadIdentity();
    // With this shift, a quad for columns 10 to 19, drawn from 9.5 to 19.5, spans 10 to 20 and so
    // covers exactly those ten columns at scale 1.
    MGL::Translatef(0.5f, 0.5f, 0.0f);

    MGL::Disable(GL_DEPTH_TEST);
    MGL::Disable(GL_STENCIL_TEST);
    MGL::Enable(GL_SCISSOR_TEST);
    MGL::Enable(GL_BLEND);
    // The only points drawn are SetPixel's single pixels, which smoothing spreads over their
    // neighbours.
    MGL::Disable(GL_POINT_SMOOTH);
    MGL::Enable(GL_LINE_SMOOTH);
    MGL::Disable(GL_POLYGON_SMOOTH);
    MGL::Hint(GL_LINE_SMOOTH_HINT, GL_NICEST);
    MGL::Hint(GL_POLYGON_SMOOTH_HINT, GL_NICEST);
    // Texturing stays enabled for plain fills too: while texture 0 has no image, the fixed
    // pipeline draws as if texturing were off.
    MGL::Enable(GL_TEXTURE_2D);
    MGL::BindTexture(GL_TEXTURE_2D, 0);
    TextureBound = false;
    MGL::TexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    MGL::EnableClientState(GL_VERTEX_ARRAY);
    MGL::DisableClientState(GL_COLOR_ARRAY);

    // The scissor box set above already matches the full ClipRect.
    ClipPending = false;
}

void MDrawerOpenGL::FinishPainting()
{
    if (Client == nullptr || WindowControl == nullptr)
        return;
    MControl& window = *WindowControl;
    if (Client->CountsAsActive(window) && Client->GetModalChild(window) == nullptr)
        return;
    MGL::Enable(GL_SCISSOR_TEST);
    MGL::Enable(GL_BLEND);
    MStyleQueries* style = Client->GetWindowStyle(window);
    // Without a style the alpha is 0, which means no shade.
    const MColor shade = style != nullptr ? style->GetInactiveColor(&window) : MColor(0, 0, 0, 0);
    if (shade.A == 0)
        return;
    // Painting leaves the clip of the last control painted: the shade covers the whole window.
    SetClipRect(MRectT<int>(0, 0, PaintWidth - 1, PaintHeight - 1));
    FillRectangle(MRectT<int>(0, 0, PaintWidth - 1, PaintHeight - 1), shade, MColorOp::AlphaBlend);
}

void MDrawerOpenGL::UpdateBeforeDrawing()
{
    if (!ClipPending)
        return;
    ClipPending = false;
    const MRectT<int>& c = ClipRect;
    // Device pixel columns [x0, x1) and rows [y0, y1) of the clip, rows counted from the top;
    // OpenGL counts the scissor box's rows from the bottom. An empty clip gives an empty box,
    // which lets nothing through.
    long long x0, x1, y0, y1;
    if (Scaled)
    {
        x0 = std::llround(std::nearbyint(c.Left * ScaleX));
        // Scaling the exclusive edge makes neighbouring clips meet: at scale 1.5, columns 0 to 2
        // end at 4 (4.5 to even), and a clip starting at column 3 begins at 4 too.
        x1 = std::llround(std::nearbyint((static_cast<double>(c.Right) + 1.0) * ScaleX));
        y0 = std::llround(std::nearbyint(c.Top * ScaleY));
        y1 = std::llround(std::nearbyint((static_cast<double>(c.Bottom) + 1.0) * ScaleY));
    }
    else
    {
        x0 = c.Left;
        x1 = static_cast<long long>(c.Right) + 1;
        y0 = c.Top;
        y1 = static_cast<long long>(c.Bottom) + 1;
    }
    const auto limit = [](long long value) {
        return static_cast<GLint>(std::clamp<long long>(value, -(1LL << 30), 1LL << 30));
    };
    // OpenGL rejects a negative size and would keep the previous box, so an inverted clip is
    // brought to 0 here.
    const long long width = std::max(x1 - x0, 0LL), height = std::max(y1 - y0, 0LL);
    // In a device 100 rows high, clip rows 10 to 19 give y1 = 20, so the box starts at row 80 from
    // the bottom and is 10 high.
    MGL::Scissor(limit(x0), limit(DeviceHeight - y1), static_cast<GLsizei>(limit(width)),
              static_cast<GLsizei>(limit(height)));
}

bool MDrawerOpenGL::Paints(MColorOp::Enum op) noexcept
{
    // Relies on the painting operations lying together in the enumeration, from AlphaBlend to
    // DarkenByContrast.
    return op >= MColorOp::AlphaBlend && op <= MColorOp::DarkenByContrast;
}

// Must run before Begin, since OpenGL accepts no scissor or blending change between Begin and End.
bool MDrawerOpenGL::Prepare(MColorOp::Enum op)
{
    if (!Paints(op))
        return false;
    UpdateBeforeDrawing();
    MSetGLOp(op);
    return true;
}

bool MDrawerOpenGL::Prepare(MColor color, MColorOp::Enum op)
{
    if (!Prepare(op))
        return false;
    // A texture left bound would be multiplied into the plain colour.
    UnbindTexture();
    MGL::Color4ub(color.R, color.G, color.B, color.A);
    return true;
}

void MDrawerOpenGL::UnbindTexture()
{
    if (!TextureBound)
        return;
    MGL::BindTexture(GL_TEXTURE_2D, 0);
    TextureBound = false;
}

void MDrawerOpenGL::ReadPixels(MBitmap& target)
{
    target.Create(MVector2DT<int>(DeviceWidth, DeviceHeight));
    if (target.IsEmpty())
        return;
    MGL::PixelStorei(GL_PACK_ALIGNMENT, 4);
    // Widening before the multiplication keeps the pixel count from overflowing int.
    std::vector<MColor> rows(static_cast<std::size_t>(DeviceWidth) * DeviceHeight);
    MGL::ReadPixels(0, 0, DeviceWidth, DeviceHeight, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
    for (int y = 0; y < DeviceHeight; ++y)
    {
        // Row 0 of the target is the last one read: with 100 rows, y = 0 takes row 99.
        const MColor* row = rows.data() + static_cast<std::size_t>(DeviceHeight - 1 - y) * DeviceWidth;
        std::copy(row, row + DeviceWidth, target.Row(y));
    }
    target.Flags |= MBaseBitmap::Changed;
}

MColor MDrawerOpenGL::ReadPixel(MVector2DT<int> point)
{
    MColor colour(0, 0, 0, 255);
    if (point.X < 0 || point.Y < 0 || point.X >= DeviceWidth || point.Y >= DeviceHeight)
        return colour;
    MGL::PixelStorei(GL_PACK_ALIGNMENT, 4);
    MGL::ReadPixels(point.X, DeviceHeight - 1 - point.Y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &colour);
    return colour;
}

//==============================================================================
// Size, clip and pixels

int MDrawerOpenGL::GetWidth()
{
    return DeviceWidth;
}

int MDrawerOpenGL::GetHeight()
{
    return DeviceHeight;
}

MRectT<int> MDrawerOpenGL::GetClipRect() const
{
    return ClipRect;
}

void MDrawerOpenGL::SetClipRect(const MRectT<int>& rect)
{
    // Returning here leaves ClipPending untouched, so an earlier change not yet applied is still
    // pending.
    if (rect == ClipRect)
        return;
    ClipRect = rect;
    ClipPending = true;
}

void MDrawerOpenGL::SetPixel(const MVector2DT<int>& point, MColor color)
{
    MCatchAllGuard("MDrawerOpenGL::SetPixel", [&] {
        UpdateBeforeDrawing();
        UnbindTexture();
        MGL::Color4ub(color.R, color.G, color.B, color.A);
        MGL::BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        MGL::Begin(GL_POINTS);
        MGL::Vertex2i(point.X, point.Y);
        MGL::End();
    });
}

//==============================================================================
// Process-wide release

void MDrawerOpenGL::ReleaseGlobals()
{
    // Texture names belong to the context, so they have to be deleted while it still exists.
    MGLTexture::DestroyAll();
    ReleaseSDLGlobals();
}

void MDrawerOpenGL::ReleaseSDLGlobals()
{
    MOpenGLContext::Destroy();
}

void MDrawerOpenGL::ReleaseTextures()
{
    MGLTexture::DeleteReleasedNames();
}
