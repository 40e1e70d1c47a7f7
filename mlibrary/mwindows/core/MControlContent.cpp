/*
 * Measures and paints the one content a control shows, and lets other threads swap it. SetContent
 * and SetVerticalText store under Lock; measuring and painting take the same recursive Lock, fetch
 * a handle through GetContent and work from that. Vertical text takes a detour: it is only stored
 * at first, and PreparePainting later turns it into a mask that replaces Content, which is why
 * Paint and GetMinimalClientAreaSize call it before GetContent.
 */
#include "mwindows/core/MControlContent.h"

#include "graphics/MFont.h"
#include "graphics/MRenderingDrawer.h"
#include "raster/MDrawerToMBitmap.h"
#include "mwindows/core/MRenderer.h"
#include "mwindows/core/MStyleDrawer.h"
#include "mwindows/styles/MStyle.h"

#include <algorithm>

//==============================================================================
// MControlMeasuringDrawer

MControlMeasuringDrawer::MControlMeasuringDrawer(MControl& control) : Control(control)
{
    if (control.Window != nullptr && control.Window->Renderer != nullptr)
    {
        Renderer = control.Window->Renderer.get();
        Drawer = Renderer->GetControlDrawer(control);
        if (Drawer != nullptr)
            return;
        // Renderer stays set only while its drawer is borrowed, because the destructor takes a
        // non-null Renderer as the sign that there is something to give back.
        Renderer = nullptr;
    }
    Own = std::make_unique<MDrawerUsingStyle<MDrawerToMBitmap>>();
    MSetupStyleDrawer(*Own, control);
    Drawer = Own.get();
}

MControlMeasuringDrawer::~MControlMeasuringDrawer()
{
    if (Renderer != nullptr)
        Renderer->ReleaseControlDrawer(Control, *Drawer);
}

//==============================================================================
// MControlContent

MControlContent::MControlContent(MControl& parent, const MStringT<60>& id, const MContent& content)
    : MControl(parent, id), Content(content)
{
}

MControlContent::~MControlContent() = default;

void MControlContent::LoadDefinition(MXmlItem& item)
{
    MControl::LoadDefinition(item);
    Content.LoadDefinition(item);
}

void MControlContent::DeInitializeStyle()
{
    MControl::DeInitializeStyle();
    MLockerT<1> locker(Lock);
    // The text itself is kept: an empty mask is what marks it as pending for PreparePainting.
    VerticalText.Mask.Clear();
}

void MControlContent::InitContent(MContent&) {}

MContent MControlContent::GetContent(MDrawer*, const MVector2DT<int>&)
{
    MLockerT<1> locker(Lock);
    return Content;
}

MContent& MControlContent::GetContentRef()
{
    return Content;
}

void MControlContent::SetContentUnsafe(const MContent& content)
{
    MLockerT<1> locker(Lock);
    Content = content;
    // Still under Lock, so an override can adjust the new content before another thread measures
    // or paints it.
    InitContent(Content);
}

void MControlContent::SetContent(const MContent& content)
{
    SetContentUnsafe(content);
    // Outside Lock: painting takes the painting lock first and Lock inside it, so asking for the
    // repaint while holding Lock could deadlock with a paint on the GUI thread.
    Invalidate();
}

void MControlContent::SetCenteredLabel()
{
    LayoutRatio.X = 100;
    LayoutPlacement = MAlignment::CenterCenter;
    Content.Change().TextAlignment = MSet<char>(MRenderingFlags::SingleLine | MRenderingFlags::VCenter |
                                                MRenderingFlags::HCenter);
}

void MControlContent::SetVerticalText(const MStringT<60>& text, char direction)
{
    MLockerT<1> locker(Lock);
    VerticalText.Text = text;
    // Without this, PreparePainting would take the old mask for the new text's and return early.
    // No repaint is requested here.
    VerticalText.Mask.Clear();
    VerticalTextDirection = direction;
}

void MControlContent::PreparePainting()
{
    MLockerT<1> locker(Lock);
    // Both mask dimensions above zero mean the text is rendered already, so repeated paints cost
    // nothing.
    if (VerticalText.Text.IsEmpty() || (VerticalText.Mask.Size.X > 0 && VerticalText.Mask.Size.Y > 0))
        return;
    MStyle* style = GetStyle();
    MFont* font = style != nullptr ? style->GetFont(Font, this, GetControlState()) : nullptr;
    // Without a style or font the mask stays empty, and the next call tries again.
    if (font == nullptr)
        return;
    font->GetVerticalTextAlphaMask(VerticalText.Text, VerticalText.Mask, VerticalTextDirection);
    Content = MContent(VerticalText.Mask, MStdColor::Shape, MSet<unsigned char>(0));
    // Rendered at device size already.
    VerticalText.Mask.Flags &= static_cast<unsigned char>(~MBaseBitmap::ScaleWithDPI);
}

// A dimension whose SizeFlags bit is clear keeps the value the caller passed in; with both bits
// clear neither the lock nor a drawer is taken.
void MControlContent::GetMinimalClientAreaSize(int& width, int& height)
{
    if ((SizeFlags & (SizeFromContentX | SizeFromContentY)) == 0)
        return;
    MLockerT<1> locker(Lock);
    MControlMeasuringDrawer measuring(*this);
    PreparePainting();
    const MContent content = GetContent(nullptr, MVector2DT<int>(0, 0));
    int w = 0;
    int h = 0;
    // A plastic control can be given other sizes later, so it reports the least width and height,
    // each asked for separately; other controls report the content's size as one pair.
    if (Flags.Plastic)
    {
        w = content.GetMinimalWidth(measuring.Get());
        h = content.GetMinimalHeight(measuring.Get());
    }
    else
        content.GetSize(measuring.Get(), w, h);
    if ((SizeFlags & SizeFromContentX) != 0)
        width = w;
    if ((SizeFlags & SizeFromContentY) != 0)
        height = h;
}

int MControlContent::GetPlasticClientSize(std::uint8_t axis, int value)
{
    MLockerT<1> locker(Lock);
    MControlMeasuringDrawer measuring(*this);
    const MContent content = GetContent(nullptr, MVector2DT<int>(0, 0));
    return axis == 1 ? content.GetWidth(measuring.Get(), value) : content.GetHeight(measuring.Get(), value);
}

bool MControlContent::PaintBackground(MDrawer& drawer)
{
    if (ControlType > MControlType::NoBackground)
    {
        MStyle* style = GetStyle();
        return style != nullptr ? style->PaintBackground(*this, drawer) : true;
    }
    if (!Flags.PlainBackground)
        return true;
    MColor color = drawer.GetColor(MStdColor::Shape);
    // The strongest channel decides. (100, 50, 0) has largest 100, so scale is 255 and the result
    // (255, 127, 0); (200, 50, 0) gives scale 0 and black. Pure black becomes white in a branch of
    // its own, which also keeps the division below from dividing by zero.
    const int largest = std::max({color.R, color.G, color.B});
    if (largest == 0)
        color.R = color.G = color.B = 255;
    else
    {
        // A dark shape colour is brightened to full intensity, a bright one gives black.
        const int scale = largest < 128 ? 255 : 0;
        color.R = static_cast<unsigned char>(color.R * scale / largest);
        color.G = static_cast<unsigned char>(color.G * scale / largest);
        color.B = static_cast<unsigned char>(color.B * scale / largest);
    }
    const MVector2DT<int> size = GetCurrentSize();
    drawer.FillRectangle(MRectT<int>(0, 0, size.X - 1, size.Y - 1), color, MColorOp::AlphaBlend);
    return true;
}

void MControlContent::Paint(MDrawer& drawer)
{
    MClipRect clip(drawer, ClientRect, 1);
    if (clip.IsEmpty())
        return;
    MLockerT<1> locker(Lock);
    PreparePainting();
    // Rectangles include their right and bottom edges, hence the + 1: Left 4 and Right 103 make a
    // width of 100.
    const MVector2DT<int> clientSize(ClientRect.Right - ClientRect.Left + 1, ClientRect.Bottom - ClientRect.Top + 1);
    const MContent content = GetContent(&drawer, clientSize);
    content.Paint(drawer, ClientRect, nullptr, ContentAlpha);
}
