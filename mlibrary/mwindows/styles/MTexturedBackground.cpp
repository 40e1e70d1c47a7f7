#include "mwindows/styles/MTexturedStyle.h"

#include "graphics/MDrawer.h"
#include "mwindows/core/MCaptionButton.h"
#include "mwindows/core/MControl.h"
#include "mwindows/core/MControlValue.h"
#include "mwindows/controls/MCheckBox.h"
#include "mwindows/controls/MProgressBar.h"
#include "mwindows/controls/MScrollBar.h"
#include "mwindows/values/MValue.h"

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
            PaintCheckBox(control, drawer, rect, state);
            return true;
        case MControlType::Tracker:
        case MControlType::VTracker:
        {
            TrackerDescriptor& descriptor = control.ControlType == MControlType::Tracker ? Tracker : VTracker;
            // A control of the kind that is no value control paints as one without values.
            auto* tracker = dynamic_cast<MControlValue*>(&control);
            const MValue* value = tracker != nullptr ? tracker->Value : nullptr;
            const MValue* maxValue = tracker != nullptr ? tracker->MaxValue : nullptr;
            double a = NoRatio, b = NoRatio;
            if (value != nullptr && maxValue != nullptr)
            {
                a = value->GetRatioVisual();
                b = maxValue->GetRatioVisual();
            }
            else if (value != nullptr || maxValue != nullptr)
            {
                // A single value comes as the second ratio, whichever of the two it is.
                b = (value != nullptr ? value : maxValue)->GetRatioVisual();
            }
            return descriptor.Paint(control, drawer, *this, a, b, rect, state,
                                    tracker != nullptr && tracker->HasValueFlag(MValueFlags::StyleClientArea));
        }
        case MControlType::ProgressBar:
        {
            // A control of the kind that is no progress bar shows an empty bar.
            const auto* bar = dynamic_cast<const MProgressBar*>(&control);
            const double ratio = bar != nullptr ? bar->GetRatio(bar->GetValue()) : 0;
            return ProgressBar.Paint(control, drawer, *this, 0, ratio, rect, state, false);
        }
        case MControlType::Rotator:
        case MControlType::Knob:
            GetRotatorDescriptor(control).Paint(*this, drawer, control, GetKnobFace(control), state);
            return true;
        case MControlType::HScrollBar:
        case MControlType::VScrollBar:
            PaintScrollBar(control, drawer, rect, state);
            return true;
        case MControlType::NoBackground:
            // Nothing of its own; a control without background that holds the focus (a button
            // that shows only an overlay) shows the ring of a focused button.
            if (state.Has(MControlState::StateEnabled | MControlState::StateFocused))
            {
                Painter& focused = Button.Image.Painters[MTexturedPainters::StateFocused];
                if (focused.IsLoaded())
                    focused.PaintShape(control, drawer, rect, Button.Image.Alphas[MTexturedPainters::StateFocused]);
            }
            return true;
        default:
            // Empty and static controls paint nothing of their own.
            return true;
    }
}

MTexturedStyle::CheckBoxDescriptor& MTexturedStyle::GetCheckBoxDescriptor(MControl& control) noexcept
{
    auto* box = dynamic_cast<MCheckBox*>(&control);
    const bool radio = box != nullptr && (box->Group != nullptr || (box->BoxFlags & MCheckBox::Radio) != 0);
    return radio ? RadioButton : CheckBox;
}

void MTexturedStyle::PaintCheckBox(MControl& control, MDrawer& drawer, const MRectT<int>& rect,
                                   MControlState::Set state)
{
    // A control of the kind that is no check box shows an unchecked box.
    auto* box = dynamic_cast<MCheckBox*>(&control);
    CheckBoxDescriptor& descriptor = GetCheckBoxDescriptor(control);
    descriptor.Image.Paint(control, drawer, rect, state, true);

    const int value = box != nullptr ? box->GetCheck() : 0;
    const int x = descriptor.Image.BorderX;
    const int w = descriptor.On.GetNormal().Width;
    if (box != nullptr)
    {
        // The owner's own mark stands in for the style's.
        if (const MContent* image = box->GetImage(value == 0 || value == 2 ? value : 1))
        {
            int width = 0, height = 0;
            image->GetSize(drawer, width, height);
            image->Paint(drawer, MRectT<int>(x, 0, x + std::max(width, w), rect.Bottom));
            return;
        }
    }
    ControlPainter& mark = value == 0 ? descriptor.Off : value == 2 ? descriptor.Grayed : descriptor.On;
    const Painter& normal = mark.GetNormal();
    const int pw = normal.Width;
    // A painter that turns its images draws them square.
    const int ph = normal.Value != nullptr ? normal.Width : normal.Height;
    const int height = rect.Bottom - rect.Top + 1;
    const int left = (w - pw + 2 * x + 1) / 2;
    const int top = (height - ph) / 2;
    mark.Paint(control, drawer, MRectT<int>(left, top, left + pw - 1, top + ph - 1), state, true);
}

void MTexturedStyle::PaintScrollBar(MControl& control, MDrawer& drawer, const MRectT<int>& rect,
                                    MControlState::Set state)
{
    const bool vertical = control.ControlType == MControlType::VScrollBar;
    ScrollBarDescriptor& descriptor = vertical ? VScrollBar : HScrollBar;
    // The dark artwork on parents whose shapes are dark in every channel.
    bool dark = false;
    if (control.Parent != nullptr)
    {
        const MColor shape = control.Parent->GetColor(MStdColor::Shape);
        dark = shape.R < 128 && shape.G < 128 && shape.B < 128;
    }
    (dark ? descriptor.ImageDark : descriptor.Image).Paint(control, drawer, rect, state, true);

    // A control of the kind that is no scroll bar has no locator.
    auto* bar = dynamic_cast<MScrollBar*>(&control);
    if (bar == nullptr)
        return;
    bar->CalculateLocatorPosition(GetScrollBarArrowLength(*bar),
                                  vertical ? descriptor.MinimalLocatorSize.Y : descriptor.MinimalLocatorSize.X);
    const MRectT<int> locator = vertical ? MRectT<int>(0, bar->LocatorStart, rect.Right, bar->LocatorEnd)
                                         : MRectT<int>(bar->LocatorStart, 0, bar->LocatorEnd, rect.Bottom);
    (dark ? descriptor.LocatorDark : descriptor.Locator).Paint(control, drawer, locator, state, true);
}

void MTexturedStyle::SortCaptionButtons(std::vector<MCaptionButton*>& buttons)
{
    std::stable_sort(buttons.begin(), buttons.end(),
                     [](const MCaptionButton* a, const MCaptionButton* b) { return a->Order < b->Order; });
}
