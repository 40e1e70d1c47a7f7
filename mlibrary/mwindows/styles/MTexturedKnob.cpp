#include "mwindows/styles/MTexturedStyle.h"

#include "mwindows/core/MControl.h"

//==============================================================================
// Knob and rotator geometry: the displayed knob size and the rectangle of the two text lines.
//==============================================================================

MTexturedDescriptors::RotatorDescriptor::RotatorDescriptor()
{
    BindPainters(false);
}

void MTexturedDescriptors::RotatorDescriptor::BindPainters(bool rotate)
{
    // The knob and centre images show the frame (or the turn) of the value; the arc only the
    // sector from the origin to the value.
    for (ControlPainter* painter : {&Image, &ImageCenter, &ImageArc})
        for (Painter& state : painter->Painters)
        {
            state.Value = &Value;
            state.Origin = &Origin;
            state.Arc = painter == &ImageArc ? 1 : 0;
            state.RotateImage = painter == &ImageArc ? 0 : (rotate ? 1 : 0);
            state.BaseAngle = BaseAngle;
        }
}

int MTexturedDescriptors::RotatorDescriptor::GetKnobSize(MTexturedStyle& style) const
{
    const Painter& normal = Image.GetNormal();
    if (normal.Images.empty())
        return 0;
    // The image is a strip of square frames: a frame is as high as the image is wide.
    const Painter::Image& first = *normal.Images.front();
    const int frame = first.Oversampling >= 2 ? first.Bitmap.GetWidth() / first.Oversampling : first.Bitmap.GetWidth();
    return style.ConvertStandardY(frame);
}

MRectT<int> MTexturedDescriptors::RotatorDescriptor::GetClientRect(MTexturedStyle& style, MControl& knob) const
{
    const int size = GetKnobSize(style);
    const MVector2DT<int> current = knob.GetCurrentSize();
    const int top = (current.Y - size) / 2;
    const MVector2DT<int> border = style.GetBorderSize(knob.ControlType, false);
    const int bx = style.ConvertStandardX(border.X), by = style.ConvertStandardY(border.Y);
    // Beside the knob in the value-button layout, over it otherwise.
    const int left = EnableValueButton ? size - 1 : 0;
    return MRectT<int>(left + bx, top + by, current.X - 1 - bx, top + size - 1 - by);
}
