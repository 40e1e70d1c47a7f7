/*
 * Each paint method picks a painter or a colour for one kind of item, corrects the drawer's state
 * bits for that item where needed, and draws into the rectangle it is given. Methods that paint a
 * background for text then set control.Flags.Inverted from a painter's inversion rule or from the
 * saved value. That flag is the one thing they leave behind on the control.
 */
#include "mwindows/styles/MTexturedStyle.h"

#include "graphics/MDrawer.h"
#include "mwindows/core/MControl.h"

#include <algorithm>

//==============================================================================
// The pieces lists, menus, trees, tab sets, menu bars and splitters ask the style for: item check
// marks, item backgrounds, tree marks and lines, tabs, menu-bar entries and splitter bars.
//==============================================================================

namespace
{
/** Black for a light colour (luminance 128 or more), white for a dark one; the alpha is kept. */
MColor ContrastGrey(MColor color) noexcept
{
    // The weights add up to 65535, so the threshold 8388608 (128 * 65536) tests the luminance
    // without a division. Pure green gives 38469 * 255 = 9809595 and turns black; pure red gives
    // 4996725 and turns white.
    const unsigned luminance = 19595u * color.R + 38469u * color.G + 7471u * color.B;
    const unsigned char grey = luminance >= 8388608u ? 0 : 255;
    return MColor(grey, grey, grey, color.A);
}

MControlState::Set WithBit(MControlState::Set state, unsigned char bit, bool on) noexcept
{
    // Both operands are promoted to int, where ~bit has its high bits set; the cast back to a byte
    // drops them.
    return MControlState::Set(static_cast<unsigned char>(on ? state.GetBits() | bit : state.GetBits() & ~bit));
}

/** Runs the inversion set-up of the painter the control's own state selects; "by the parent" restores the saved inversion. */
void SetupTextInversion(MTexturedPainters::ControlPainter& painter, MControl& control)
{
    unsigned char alpha = 0;
    // SetupInversion returns true just for the by-the-parent rule, after it has written the
    // parent's flag; the saved value then replaces that.
    if (painter.Choose(control.GetControlState(), alpha).SetupInversion(control))
        control.Flags.Inverted = control.Flags.SavedInverted;
}
} // namespace

void MTexturedStyle::PaintControlCheck(MControl&, MDrawer& drawer, MListItemState::Set state, const MRectT<int>& rect)
{
    const int check = state.GetBits() & MListItemState::CheckMask;
    // A check value other than 0 and 2 shows the On mask.
    MAlphaMask& mask = check == 0 ? ControlCheckBox.Off : check == 2 ? ControlCheckBox.Grayed : ControlCheckBox.On;
    if (mask.GetWidth() < 1 || mask.GetHeight() < 1)
        return;
    const unsigned char alpha = ApplyStateFactor(ControlCheckBox.Alpha, drawer.GetControlState());
    MColor color = drawer.GetColor(MStdColor::Shape);
    // Adding 1 before the multiplication keeps full values exact: alpha 255 with factor 255 gives
    // 256 * 255 >> 8 = 255.
    color.A = static_cast<unsigned char>(((color.A + 1) * alpha) >> 8);
    drawer.AlignedBlt<MAlphaMask, MColor>(rect, mask, MRectT<int>(0, 0, mask.GetWidth() - 1, mask.GetHeight() - 1),
                                          MSet<unsigned char>(), color, MColorOp::AlphaBlend, MVector2DT<int>(-1, -1));
}

void MTexturedStyle::PaintControlItem(MControl& control, MDrawer& drawer, const MRectT<int>& rect,
                                      MListItemState::Set state, bool highlighted)
{
    MControlState::Set drawing = drawer.GetControlState();
    // The bit is cleared here but not set, so an enabled item in a disabled control still draws as
    // disabled.
    if (!state.Has(MListItemState::Enabled))
        drawing = WithBit(drawing, MControlState::StateEnabled, false);
    const bool menu = control.ControlType == MControlType::Menu;
    ControlPainter& selected = menu ? MenuSelectedItem : ListSelectedItem;
    ControlPainter& selector = menu ? MenuSelector : ListSelector;
    const bool isSelected = state.Has(MListItemState::Selected);
    // The selection goes first, so that the highlight of the same item lies over it.
    if (isSelected)
        selected.Paint(control, drawer, rect, drawing, true);
    if (highlighted)
        selector.Paint(control, drawer, rect, drawing, true);
    // A plain item has no background of its own, so it takes the saved inversion.
    if (!isSelected && !highlighted)
        control.Flags.Inverted = control.Flags.SavedInverted;
    else
        SetupTextInversion(selected, control);
}

void MTexturedStyle::PaintTreeControlParentCross(MControl& control, MDrawer& drawer, const MRectT<int>& rect,
                                                 int crossX, int crossY, bool open)
{
    MColor color = control.GetColor(MStdColor::Shape);
    if (InvertLineColor)
        color = ContrastGrey(color);
    // Taken after the optional inversion, so that it contrasts with the colour really drawn.
    const MColor contrast = ContrastGrey(color);
    const MVector2DT<int> centre((rect.Left + rect.Right) / 2, (rect.Top + rect.Bottom) / 2);
    // A mark rectangle narrower than 4 pixels would give a negative radius.
    const int radius = std::max(0, (rect.Right - rect.Left + 1) / 2 - 2);
    // An open node is a ring on a contrasting disc; a closed one is a solid disc with a cross in
    // the contrast colour.
    if (open)
    {
        drawer.FillCircle(centre, radius, contrast, MColorOp::AlphaBlend);
        drawer.Circle(centre, radius, color, MColorOp::AlphaBlend);
        return;
    }
    drawer.FillCircle(centre, radius, color, MColorOp::AlphaBlend);
    drawer.Circle(centre, radius, color, MColorOp::AlphaBlend);
    const MLineParams line{contrast, 1, MColorOp::AlphaBlend};
    drawer.Line(MVector2DT<int>(rect.Left + ParentCrossOffset, crossY), MVector2DT<int>(rect.Right - ParentCrossOffset, crossY),
                line);
    drawer.Line(MVector2DT<int>(crossX, rect.Top + ParentCrossOffset), MVector2DT<int>(crossX, rect.Bottom - ParentCrossOffset),
                line);
}

void MTexturedStyle::PaintTreeControlLine(MControl& control, MDrawer& drawer, int x1, int y1, int x2, int y2)
{
    MColor color = control.GetColor(MStdColor::Shape);
    if (InvertLineColor)
        color = ContrastGrey(color);
    drawer.Line(MVector2DT<int>(x1, y1), MVector2DT<int>(x2, y2), MLineParams{color, 1, MColorOp::AlphaBlend});
}

void MTexturedStyle::PaintTabSetButton(MControl& control, MDrawer& drawer, MRectT<int> rect, bool selected)
{
    ControlPainter& painter = selected ? TabSet.SelectedItem : TabSet.Item;
    unsigned char alpha = 0;
    // The state painter is chosen once, so the inversion set below belongs to the very painter
    // that drew the tab.
    Painter& state = painter.Choose(drawer.GetControlState(), alpha);
    state.Paint(control, drawer, rect, alpha, true);
    if (state.SetupInversion(control))
        control.Flags.Inverted = control.Flags.SavedInverted;
}

void MTexturedStyle::PaintMenuBarItem(MControl& control, MDrawer& drawer, MRectT<int> rect, bool selected, bool enabled)
{
    ControlPainter& painter = selected ? MenuBar.SelectedItem : MenuBar.Item;
    MControlState::Set drawing = drawer.GetControlState();
    if (!enabled)
        drawing = WithBit(drawing, MControlState::StateEnabled, false);
    unsigned char alpha = 0;
    Painter& state = painter.Choose(drawing, alpha);
    state.Paint(control, drawer, rect, alpha, true);
    if (state.SetupInversion(control))
        control.Flags.Inverted = control.Flags.SavedInverted;
}

void MTexturedStyle::PaintSplitter(MControl& control, MDrawer& drawer, MRectT<int> rect, MOrientation::Enum orientation,
                                   bool dragged)
{
    ControlPainter& painter = orientation == MOrientation::Vertical ? SplitterVImage : SplitterHImage;
    // The bit follows dragged alone, so a pressed state of the drawer does not show on a bar that
    // is not being dragged.
    const MControlState::Set drawing = WithBit(drawer.GetControlState(), MControlState::StatePressed, dragged);
    painter.Paint(control, drawer, rect, drawing, true);
}
