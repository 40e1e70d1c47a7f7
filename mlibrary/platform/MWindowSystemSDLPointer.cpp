// Cursors, the pointer position and the value drag that keeps the pointer away from the screen's
// edges.

#include "platform/MSDLFunctions_p.h"
#include "platform/MWindowSystemSDL.h"

#include "graphics/MCursor.h"
#include "platform/MSDLInput.h"
#include "platform/MWindowGeometry.h"
#include "platform/MWindowSystemSDL_p.h"
#include "platform/MX11Support_p.h"

uint32_t MWindowSystemSDL::ReadGlobalPointer(int& x, int& y)
{
    unsigned int buttons = 0;
    if (!Descriptors.empty() && MX11Support::QueryPointer(Descriptors.front()->View, x, y, buttons))
        return buttons;
    return MSDL::GetGlobalMouseState(&x, &y);
}

namespace
{
/** The SDL cursor of each standard cursor. */
constexpr SDL_SystemCursor StandardCursors[16] = {
    SDL_SYSTEM_CURSOR_ARROW,     // arrow
    SDL_SYSTEM_CURSOR_ARROW,     // wait: the program never shows a busy pointer
    SDL_SYSTEM_CURSOR_CROSSHAIR, // cross
    SDL_SYSTEM_CURSOR_IBEAM,     // ibeam
    SDL_SYSTEM_CURSOR_HAND,      // link
    SDL_SYSTEM_CURSOR_NO,        // no
    SDL_SYSTEM_CURSOR_CROSSHAIR, // pen
    SDL_SYSTEM_CURSOR_CROSSHAIR, // eraser
    SDL_SYSTEM_CURSOR_CROSSHAIR, // selection
    SDL_SYSTEM_CURSOR_SIZEALL,   // move
    SDL_SYSTEM_CURSOR_SIZENWSE,  // size
    SDL_SYSTEM_CURSOR_SIZENS,    // arrowud
    SDL_SYSTEM_CURSOR_SIZEWE,    // arrowlr
    SDL_SYSTEM_CURSOR_ARROW,     // hollow
    SDL_SYSTEM_CURSOR_ARROW,     // drag accepted
    SDL_SYSTEM_CURSOR_NO,        // drop refused
};

/** The SDL form of an MCursor's image, kept in its tag set and freed with it. */
class MSDLCursor : public MTaggedObject
{
public:
    /** `screenFactor`: X pixels per point. */
    MSDLCursor(const MCursor& cursor, double screenFactor)
    {
        MBitmap* image = cursor.GetImage();
        if (!image || image->IsEmpty())
            return;
        // The image has PixelScale pixels per point; the cursor shows it at its point size, of
        // screenFactor X pixels per point.
        const double scale = std::max<int>(1, image->PixelScale) / screenFactor;
        const int width = static_cast<int>(image->GetWidth() / scale);
        const int height = static_cast<int>(image->GetHeight() / scale);
        if (width < 1 || height < 1)
            return;
        SDL_Surface* source = MSDL::CreateRGBSurfaceWithFormatFrom(image->GetPixels(), image->GetWidth(), image->GetHeight(), 32,
                                                                   image->GetWidth() * 4, SDL_PIXELFORMAT_RGBA32);
        SDL_Surface* sized = source;
        if (source && (width != image->GetWidth() || height != image->GetHeight()))
        {
            sized = MSDL::CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_RGBA32);
            if (sized && MSDL::SoftStretchLinear(source, nullptr, sized, nullptr) != 0)
            {
                MSDL::FreeSurface(sized);
                sized = nullptr;
            }
        }
        if (sized)
            Cursor = MSDL::CreateColorCursor(sized, static_cast<int>(cursor.HotSpotX / scale), static_cast<int>(cursor.HotSpotY / scale));
        if (sized && sized != source)
            MSDL::FreeSurface(sized);
        if (source)
            MSDL::FreeSurface(source);
    }

    ~MSDLCursor() override
    {
        if (Cursor)
            MSDL::FreeCursor(Cursor);
    }

    SDL_Cursor* Cursor = nullptr;
};
} // namespace

SDL_Cursor* MWindowSystemSDL::GetSystemCursor(int index)
{
    if (!SystemCursors[index])
        SystemCursors[index] = MSDL::CreateSystemCursor(StandardCursors[index]);
    return SystemCursors[index];
}

void MWindowSystemSDL::ShowArrow()
{
    if (SDL_Cursor* arrow = GetSystemCursor(MStdCursor::Arrow))
        MSDL::SetCursor(arrow);
}

void MWindowSystemSDL::SetMouseCursor(MControl& control, MCursor& cursor, MStdCursor::Enum value)
{
    if (!FindDescriptor(control))
        return;
    if (value <= MStdCursor::DropRefused)
    {
        if (SDL_Cursor* standard = GetSystemCursor(value < 0 ? MStdCursor::Arrow : value))
            MSDL::SetCursor(standard);
        return;
    }
    auto* native = dynamic_cast<MSDLCursor*>(cursor.Tags.GetObject(MSDLCursorTag));
    if (!native)
    {
        auto made = std::make_unique<MSDLCursor>(cursor, ScreenFactor);
        native = made.get();
        cursor.Tags.SetObject(MSDLCursorTag, std::move(made));
    }
    // An image that gives no cursor leaves the current one.
    if (native->Cursor)
        MSDL::SetCursor(native->Cursor);
}

MVector2DT<int> MWindowSystemSDL::GetMouseCursorPos()
{
    int x = 0, y = 0;
    ReadGlobalPointer(x, y);
    const double factor = FromXPixels(DPIFactor);
    return {MWindowGeometry::Round(x * factor), MWindowGeometry::Round(y * factor)};
}

MVector2DT<int> MWindowSystemSDL::GetWindowMouseCursorPos(MControl& control)
{
    MSDLWindowDescriptor* descriptor = FindDescriptor(control);
    if (!descriptor)
        return {0, 0};
    int x = 0, y = 0, left = 0, top = 0;
    ReadGlobalPointer(x, y);
    MSDL::GetWindowPosition(descriptor->GetView(), &left, &top);
    const MVector2DT<int> position = MWindowGeometry::PointToPixels(x - left, y - top, FromXPixels(descriptor->DPIFactor));
    if (position.X < -10000 || position.X > 10000)
        return {0, 0};
    return position;
}

bool MWindowSystemSDL::SetWindowMouseCursorPos(MControl&, MVector2DT<int>)
{
    int x = 0, y = 0;
    ReadGlobalPointer(x, y);
    // A separate flag says whether a start point is saved: (0, 0) is a position like any other.
    if (!Captured)
    {
        CaptureX = x;
        CaptureY = y;
        Captured = true;
        MSDL::ShowCursor(SDL_DISABLE);
        return false;
    }
    const int displays = std::min(MSDL::GetNumVideoDisplays(), 16);
    for (int display = 0; display < displays; ++display)
    {
        SDL_Rect bounds;
        if (MSDL::GetDisplayBounds(display, &bounds) != 0 || x < bounds.x || x >= bounds.x + bounds.w || y < bounds.y ||
            y >= bounds.y + bounds.h)
            continue;
        // 40 points, whatever their size in X pixels.
        const double below = (y - bounds.y) / ScreenFactor;
        if (below > 40 && below < bounds.h / ScreenFactor - 41)
            return false;
        if (MSDL::WarpMouseGlobal(CaptureX, CaptureY) != 0)
            return false;
        // The warp's own motion must not reach the toolkit as a drag step.
        MSDL::PumpEvents();
        MSDL::FlushEvent(SDL_MOUSEMOTION);
        return true;
    }
    return false;
}

void MWindowSystemSDL::SetMouseCapture(MControl&, bool capture)
{
    if (capture || !Captured)
        return;
    MSDL::WarpMouseGlobal(CaptureX, CaptureY);
    Captured = false;
    MSDL::ShowCursor(SDL_ENABLE);
}

void MWindowSystemSDL::ProcessMouseEnterLeave(MControl&, bool)
{
}

int MWindowSystemSDL::GetButtons()
{
    int x = 0, y = 0;
    return MSDLInput::ButtonFlags(ReadGlobalPointer(x, y)) |
           MSDLInput::ModifierFlags(static_cast<uint16_t>(MSDL::GetModState()));
}
