#include "mwindows/styles/MTexturedStyle.h"

#include "graphics/MDrawer.h"
#include "mwindows/core/MCaptionButton.h"
#include "mwindows/core/MControl.h"

#include <algorithm>

//==============================================================================
// The textured style's background painting: the painter of each control kind, its state
// painter chosen by the control's state, the resize grip of resizable windows; and the order of
// caption buttons in a caption bar.
//==============================================================================

namespace
{
bool IsEmpty(const MRectT<int>& rect) noexcept
{
    return rect.Right < rect.Left || rect.Bottom < rect.Top;
}
} // namespace

int MTexturedStyle::GetResizeGripOffset(MVector2DT<int> border, int lineWidth) noexcept
{
    const int line = std::max(lineWidth, 1);
    return std::max(std::min(border.X, border.Y) * 15 / 10, line + 5);
}

bool MTexturedStyle::PaintBackground(MControl& control, MDrawer& drawer)
{
    const MControlState::Set state = control.GetControlState();
    // Size is the expanded size also while the control is collapsed.
    const MRectT<int> rect(0, 0, control.Size.X - 1, control.Size.Y - 1);
    if (IsEmpty(rect))
        return true;
    switch (control.ControlType)
    {
        case MControlType::Window:
        {
            ControlWithCaptionPainter& painter = CaptionPainters[CaptionWindow];
            painter.Paint(control, drawer, *this, rect, state);
            // Resizable top-level windows show a grip in the bottom right corner.
            if (control.IsTopLevel() && control.WindowFlags.Bit21 &&
                (control.WindowFlags.ResizableX || control.WindowFlags.ResizableY))
            {
                const int line = std::max(painter.Body.GetNormal().LineWidth, 1);
                const int o = GetResizeGripOffset(Kinds[MControlType::Window].Border, line);
                const int r = rect.Right, b = rect.Bottom;
                drawer.FillTriangle(MVector2DT<int>(r - o, b - line - 1), MVector2DT<int>(r - line - 1, b - line - 1),
                                    MVector2DT<int>(r - line - 1, b - o), MColor(0, 0, 0, 255), MColorOp::AlphaBlend);
            }
            return true;
        }
        case MControlType::Panel:
            CaptionPainters[CaptionPanel].Paint(control, drawer, *this, rect, state);
            return true;
        case MControlType::Control:
            CaptionPainters[CaptionControl].Paint(control, drawer, *this, rect, state);
            return true;
        case MControlType::Display:
            DisplayPainterInUse->Paint(control, drawer, *this, rect, state);
            return true;
        case MControlType::Editor:
            EditorPainterInUse->Paint(control, drawer, *this, rect, state);
            return true;
        case MControlType::Edit:
            CaptionPainters[CaptionEdit].Paint(control, drawer, *this, rect, state);
            return true;
        case MControlType::Menu:
            CaptionPainters[CaptionMenu].Paint(control, drawer, *this, rect, state);
            return true;
        case MControlType::Button:
            Button.Image.Paint(control, drawer, rect, state, true);
            return true;
        case MControlType::CaptionButton:
            CaptionButton.Image.Paint(control, drawer, rect, state, true);
            return true;
        case MControlType::Switcher:
        case MControlType::Value:
            ValuePainterInUse->Paint(control, drawer, rect, state, true);
            return true;
        case MControlType::Selector:
            SelectorPainterInUse->Paint(control, drawer, rect, state, true);
            return true;
        case MControlType::TabSet:
            TabSet.Image.Paint(control, drawer, rect, state, true);
            return true;
        case MControlType::MenuBar:
            MenuBar.Image.Paint(control, drawer, rect, state, true);
            return true;
        case MControlType::CheckBox:
        {
            // The box by state, then the unchecked mark in the mark's column.
            CheckBox.Image.Paint(control, drawer, rect, state, true);
            const int x = CheckBox.Image.BorderX;
            const int w = CheckBox.On.GetNormal().Width;
            ControlPainter& mark = CheckBox.Off;
            const Painter& normal = mark.GetNormal();
            const int pw = normal.Width;
            const int ph = normal.Value != nullptr ? normal.Width : normal.Height;
            const int height = rect.Bottom - rect.Top + 1;
            const int left = (w - pw + 2 * x + 1) / 2;
            const int top = (height - ph) / 2;
            mark.Paint(control, drawer, MRectT<int>(left, top, left + pw - 1, top + ph - 1), state, true);
            return true;
        }
        case MControlType::Tracker:
        case MControlType::VTracker:
        {
            TrackerDescriptor& descriptor = control.ControlType == MControlType::Tracker ? Tracker : VTracker;
            return descriptor.Paint(control, drawer, *this, NoRatio, NoRatio, rect, state, false);
        }
        case MControlType::ProgressBar:
            return ProgressBar.Paint(control, drawer, *this, 0, 0, rect, state, false);
        case MControlType::Rotator:
        case MControlType::Knob:
            GetRotatorDescriptor(control).Paint(*this, drawer, control, KnobFace(), state);
            return true;
        case MControlType::HScrollBar:
        case MControlType::VScrollBar:
        {
            ScrollBarDescriptor& descriptor = control.ControlType == MControlType::HScrollBar ? HScrollBar : VScrollBar;
            // The dark artwork on parents whose shapes are dark in every channel.
            bool dark = false;
            if (control.Parent != nullptr)
            {
                const MColor shape = control.Parent->GetColor(MStdColor::Shape);
                dark = shape.R < 128 && shape.G < 128 && shape.B < 128;
            }
            (dark ? descriptor.ImageDark : descriptor.Image).Paint(control, drawer, rect, state, true);
            return true;
        }
        default:
            // Empty, no-background and static controls paint nothing of their own.
            return true;
    }
}

void MTexturedStyle::SortCaptionButtons(std::vector<MCaptionButton*>& buttons)
{
    std::stable_sort(buttons.begin(), buttons.end(),
                     [](const MCaptionButton* a, const MCaptionButton* b) { return a->Order < b->Order; });
}

//==============================================================================
// Trackers and scroll bars before their controls exist

double MTexturedStyle::GetTrackerRatio(MTracker&, int)
{
    return 0;
}

MRectT<int> MTexturedStyle::GetTrackerButtonArea(MTracker&)
{
    return MRectT<int>(0, 0, -1, -1);
}

MRectT<int> MTexturedStyle::GetVTrackerButtonArea(MVTracker&)
{
    return MRectT<int>(0, 0, -1, -1);
}

void MTexturedStyle::ProcessScrollBarMouseEvent(MScrollBar&, const MSystemEventParams&) {}

MStdCursor::Enum MTexturedStyle::GetScrollBarCursor(MScrollBar&, const MVector2DT<int>&, MCursor**)
{
    return MStdCursor::Arrow;
}
