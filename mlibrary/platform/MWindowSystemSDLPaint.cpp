// The two painting paths. Software: the control core paints what is invalid into the window's
// back buffer through the software drawer, and the changed part of the back buffer is copied to
// the window's surface. OpenGL (windows made while the GPU switch was on): every frame paints the
// whole window through its OpenGL drawer with the shared context current on it, then swaps. A
// window whose OpenGL fails paints in software from then on, so it is never left blank.

#include "platform/MSDLFunctions_p.h"
#include "platform/MWindowSystemSDL.h"

#include "kernel/MException.h"
#include "platform/MOpenGLContext.h"
#include "platform/MWindowGeometry.h"
#include "platform/MWindowSystemSDL_p.h"

#include <algorithm>
#include <cmath>

namespace
{
MRectT<int> Union(MRectT<int> a, MRectT<int> b)
{
    if (a.IsEmpty())
        return b;
    if (b.IsEmpty())
        return a;
    return {std::min(a.Left, b.Left), std::min(a.Top, b.Top), std::max(a.Right, b.Right), std::max(a.Bottom, b.Bottom)};
}

MRectT<int> Intersect(MRectT<int> a, MRectT<int> b)
{
    return {std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right), std::min(a.Bottom, b.Bottom)};
}

// The back buffer's bytes are R, G, B, A; the window shows them opaque, so the fourth byte is
// read as padding.
#if SDL_BYTEORDER == SDL_BIG_ENDIAN
constexpr Uint32 BackBufferFormat = SDL_PIXELFORMAT_RGBX8888;
#else
constexpr Uint32 BackBufferFormat = SDL_PIXELFORMAT_XBGR8888;
#endif
} // namespace

void MWindowSystemSDL::DrawResizeRect(MControl&, int, int, int, int, bool)
{
}

void MWindowSystemSDL::Invalidate(MControl& control, MRectT<int> rect)
{
    MSDLWindowDescriptor* descriptor = FindDescriptor(control);
    if (!descriptor)
        return;
    const MVector2DT<int> size = Client->GetClientSize(*descriptor->Control);
    const MRectT<int> whole{0, 0, size.X - 1, size.Y - 1};
    rect = Client->RepaintsWholeWindow(*descriptor->Control) ? whole : Intersect(rect, whole);
    if (!rect.IsEmpty())
        descriptor->Dirty = Union(descriptor->Dirty, rect);
}

void MWindowSystemSDL::Update(MControl& control)
{
    MSDLWindowDescriptor* descriptor = FindDescriptor(control);
    if (descriptor && !descriptor->Dirty.IsEmpty())
        PaintWindow(*descriptor);
}

MDrawer* MWindowSystemSDL::GetDrawer(MControl& control)
{
    MSDLWindowDescriptor* descriptor = FindDescriptor(control);
    if (!descriptor)
        return nullptr;
    if (descriptor->OpenGL && descriptor->OpenGLInitialized)
    {
        // The clip is in drawing units: a frame painted at another scale than 1 has a device
        // size (GetWidth) that would cut the window's picture short or leave it unclipped.
        MDrawerOpenGL& drawer = descriptor->DrawerOpenGL;
        drawer.SetClipRect({0, 0, drawer.PaintWidth - 1, drawer.PaintHeight - 1});
        return &drawer;
    }
    MDrawerToMBitmap& drawer = descriptor->Drawer;
    drawer.SetClipRect({0, 0, drawer.GetWidth() - 1, drawer.GetHeight() - 1});
    return &drawer;
}

bool MWindowSystemSDL::GetScreenshot(MControl& control, MBitmap& bitmap)
{
    if (!FindDescriptor(control))
        return false;
    for (int pass = 0; pass < 2; ++pass)
    {
        Client->Invalidate(control);
        Client->Update(control);
    }
    MSDLWindowDescriptor* descriptor = FindDescriptor(control);
    if (!descriptor)
        return false;
    const MVector2DT<int> size = Client->GetClientSize(*descriptor->Control);
    if (descriptor->OpenGL)
    {
        // A frame painted for the purpose and read back before it is shown.
        if (!MSDLIsShown(descriptor->View) || size.X < 1 || size.Y < 1)
            return false;
        if (PaintOpenGL(*descriptor, false))
        {
            descriptor = FindDescriptor(control);
            if (!descriptor)
                return false;
            descriptor->DrawerOpenGL.ReadPixels(bitmap);
            bitmap.SetAlpha(255);
            return true;
        }
    }
    if (Client->IsGPUEnabled() && (size.X < 1 || size.Y < 1))
        return false;
    if (descriptor->BackBuffer.Size != size)
    {
        descriptor->Dirty = {0, 0, size.X - 1, size.Y - 1};
        PaintWindow(*descriptor);
        descriptor = FindDescriptor(control);
        if (!descriptor)
            return false;
    }
    bitmap = descriptor->BackBuffer;
    bitmap.SetAlpha(255);
    return true;
}

void MWindowSystemSDL::PaintPending()
{
    // Painting may create or destroy windows: the records are visited by control, each looked up again.
    std::vector<MControl*> windows;
    for (MSDLWindowDescriptor* descriptor : Descriptors)
        if (!descriptor->Dirty.IsEmpty())
            windows.push_back(descriptor->Control);
    for (MControl* window : windows)
        if (IsLive(window))
            PaintWindow(*FindDescriptor(*window));
}

void MWindowSystemSDL::PaintWindow(MSDLWindowDescriptor& descriptor)
{
    // Another client destroyed the window: nothing is drawn there any more.
    if (descriptor.Gone)
    {
        descriptor.Dirty = {0, 0, -1, -1};
        return;
    }
    if (descriptor.OpenGL && PaintOpenGL(descriptor, true))
        return;
    MControl* window = descriptor.Control;
    const MVector2DT<int> size = Client->GetClientSize(*window);
    if (size.X < 1 || size.Y < 1)
    {
        descriptor.Dirty = {0, 0, -1, -1};
        return;
    }
    if (descriptor.BackBuffer.Size != size)
    {
        // A new size: a new back buffer, painted whole.
        descriptor.BackBuffer.Create(size);
        Client->InvalidateControl(*window);
        descriptor.Dirty = {0, 0, size.X - 1, size.Y - 1};
    }
    const MRectT<int> rect = descriptor.Dirty;
    descriptor.Dirty = {0, 0, -1, -1};
    Client->PerformPaintDispatch(*window);
    if (IsLive(window))
        Present(*FindDescriptor(*window), rect);
}

bool MWindowSystemSDL::PaintOpenGL(MSDLWindowDescriptor& descriptor, bool present)
{
    MControl* window = descriptor.Control;
    const MVector2DT<int> size = Client->GetClientSize(*window);
    descriptor.Dirty = {0, 0, -1, -1};
    if (size.X < 1 || size.Y < 1)
        return true;
    try
    {
        MOpenGLContext::MakeCurrent(descriptor.GetView());
    }
    catch (MException&)
    {
        // No OpenGL for this window: software from now on.
        descriptor.OpenGL = false;
        descriptor.Dirty = {0, 0, size.X - 1, size.Y - 1};
        return false;
    }
    if (!descriptor.OpenGLInitialized)
    {
        descriptor.OpenGLInitialized = true;
        descriptor.DrawerOpenGL.AttachWindow(Client, window);
        Client->InitializeOpenGL(*window, descriptor.DrawerOpenGL);
        if (!IsLive(window))
            return true;
    }

    // The drawable has pixelsPerPoint pixels per point of the window (the screens' factor: a
    // point is that many X pixels); the toolkit paints at the window's factor, so a window whose
    // factor differs paints scaled.
    int drawableWidth = 0, drawableHeight = 0, windowWidth = 0, windowHeight = 0;
    MSDL::GL_GetDrawableSize(descriptor.GetView(), &drawableWidth, &drawableHeight);
    MSDL::GetWindowSize(descriptor.GetView(), &windowWidth, &windowHeight);
    const double pixelsPerPoint =
        windowWidth > 0 ? static_cast<double>(drawableWidth) / windowWidth * ScreenFactor : descriptor.DPIFactor;
    const bool systemMatches = std::fabs(DPIFactor - pixelsPerPoint) < 1e-10;
    double scale = 1.0;
    if (Client->IsGPUEnabled())
    {
        if (systemMatches)
            descriptor.ScaleCheck = false;
        if (descriptor.DPIFactor > 0 && std::fabs(descriptor.DPIFactor - pixelsPerPoint) >= 1e-10)
            scale = pixelsPerPoint / descriptor.DPIFactor;
    }
    else
    {
        // The switch went off after the window was made: the main window's tree paints at the
        // system's factor.
        descriptor.ScaleCheck = systemMatches;
        MControl* top = window;
        while (MControl* owner = Client->GetOwnerWindow(*top))
            top = owner;
        const MSDLWindowDescriptor* topDescriptor = FindDescriptor(*top);
        if (descriptor.ScaleCheck && topDescriptor && topDescriptor->MainWindow)
            scale = 1.0 / DPIFactor;
    }

    // The buffer keeps nothing between frames: every frame paints the whole window.
    Client->InvalidateControl(*window);
    descriptor.DrawerOpenGL.StartPainting(size, {scale, scale});
    Client->PerformPaintDispatch(*window);
    if (!IsLive(window))
        return true;
    MSDLWindowDescriptor& painted = *FindDescriptor(*window);
    painted.DrawerOpenGL.FinishPainting();
    // What the frame invalidated is painted already.
    painted.Dirty = {0, 0, -1, -1};
    if (present)
    {
        MSDL::GL_SwapWindow(painted.GetView());
        ++FramesShown;
    }
    return true;
}

void MWindowSystemSDL::Present(MSDLWindowDescriptor& descriptor, MRectT<int> rect)
{
    MBitmap& buffer = descriptor.BackBuffer;
    rect = Intersect(rect, {0, 0, buffer.GetWidth() - 1, buffer.GetHeight() - 1});
    if (rect.IsEmpty() || buffer.IsEmpty() || !MSDLIsShown(descriptor.View))
        return;
    SDL_Surface* target = MSDL::GetWindowSurface(descriptor.GetView());
    SDL_Surface* source = MSDL::CreateRGBSurfaceWithFormatFrom(buffer.GetPixels(), buffer.GetWidth(), buffer.GetHeight(), 32,
                                                               buffer.GetWidth() * 4, BackBufferFormat);
    if (target && source)
    {
        MSDL::SetSurfaceBlendMode(source, SDL_BLENDMODE_NONE);
        if (target->w == buffer.GetWidth() && target->h == buffer.GetHeight())
        {
            SDL_Rect area = {rect.Left, rect.Top, rect.Right - rect.Left + 1, rect.Bottom - rect.Top + 1};
            SDL_Rect destination = area;
            MSDL::UpperBlit(source, &area, target, &destination);
            MSDL::UpdateWindowSurfaceRects(descriptor.GetView(), &area, 1);
        }
        else
        {
            // The window's factor is not the screens': its X size is not its size in pixels.
            const MRectT<int> covered = MWindowGeometry::CoverScaled(rect, static_cast<double>(buffer.GetWidth()) / target->w);
            MSDL::UpperBlitScaled(source, nullptr, target, nullptr);
            SDL_Rect area = {covered.Left, covered.Top, covered.Right - covered.Left + 1, covered.Bottom - covered.Top + 1};
            MSDL::UpdateWindowSurfaceRects(descriptor.GetView(), &area, 1);
        }
        ++FramesShown;
    }
    if (source)
        MSDL::FreeSurface(source);
}
