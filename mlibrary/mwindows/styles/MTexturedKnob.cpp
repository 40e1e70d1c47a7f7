#include "mwindows/styles/MTexturedStyle.h"

#include "mwindows/core/MControl.h"
#include "mwindows/styles/MTexturedStyle_p.h"
#include "mwindows/values/MKeywordTables.h"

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

void MTexturedDescriptors::RotatorDescriptor::Clear() noexcept
{
    for (ControlPainter* painter : {&Image, &ImageCenter, &Selector, &ValueButton})
        painter->Clear();
}

namespace
{
MStdFont::Enum ReadFont(MXmlItem& element, const MStringAndHashT<24>& key, MStdFont::Enum fallback)
{
    return element.HasAttribute(key) ? MStdFont::ParseString(element.GetAttribute().GetString()) : fallback;
}

/** Brings the knob strip's normal images to the style's scale (see Load). */
void RescaleKnobImages(MTexturedPainters::Painter& normal, MTexturedStyle& style, bool multiImage)
{
    const bool magnified = style.ConvertStandardX(100) > 100;
    if (multiImage)
    {
        // Oversampled artwork serves a magnified display as it is.
        if (!magnified)
            normal.Downsample();
        return;
    }
    if (style.ConvertStandardX(100) == 100)
        return;
    for (const auto& image : normal.Images)
    {
        MVector2DT<int> size = image->Bitmap.Size;
        if (image->Oversampling >= 2)
            size = MVector2DT<int>(size.X / image->Oversampling, size.Y / image->Oversampling);
        image->Bitmap.ChangeSize(MVector2DT<int>(style.ConvertStandardX(size.X), style.ConvertStandardY(size.Y)), 1);
    }
}
} // namespace

void MTexturedDescriptors::RotatorDescriptor::Load(MXmlItem& element, MTexturedStyle& style, bool rotatorDefaults)
{
    using namespace MTexturedDetail;
    HasCenterImage = 0;
    if (MXmlItem* image = element.GetExistingSubItem(MStringT<60>("image")))
    {
        Image.Load(*image, style, -1);
        MXmlItem* center = element.GetExistingSubItem(MStringT<60>("imagecenter"));
        if (ReadFlag(element, "hascenterimage", false) && center != nullptr)
        {
            ImageCenter.Load(*center, style, -1);
            HasCenterImage = 1;
        }
    }
    if (MXmlItem* selector = element.GetExistingSubItem(MStringT<60>("selector")))
        Selector.Load(*selector, style, -1);

    Enabled = ReadFlag(element, "enabled", false);
    HasArc = ReadFlag(element, "hasarc", false);
    if (HasArc)
        ImageArc.Load(Child(element, "imagearc"), style, 1);
    HasBackground = ReadFlag(element, "hasbackground", false);
    if (HasBackground)
        ImageBackground.Load(Child(element, "imagebackground"), style, 1);

    BaseAngle = ReadDouble(element, "baseangle", 0.7853981633974483);
    SelectorRatio = ReadDouble(element, "selectorratio", 0.5);
    EnableValueButton = ReadFlag(element, "enablevaluebutton", false);
    EnablePointer = ReadFlag(element, "enablepointer", false);
    EnableMultiImage = ReadFlag(element, "enablemultiimage", false);
    const bool rotate = ReadFlag(element, "enablerotation", false) != 0;
    Value = Origin = 0.0;
    BindPainters(rotate);

    RescaleKnobImages(Image.GetNormal(), style, EnableMultiImage != 0);
    if (HasCenterImage)
        RescaleKnobImages(ImageCenter.GetNormal(), style, EnableMultiImage != 0);

    CenterText = ReadFlag(element, "centertext", true);
    UpperCaseName = ReadFlag(element, "uppercasename", true);
    ValueButtonOffsetX = ReadInt(element, "valuebuttonoffsetx", 0);
    ValueButtonOffsetY = ReadInt(element, "valuebuttonoffsety", 0);
    FontLabel = ReadFont(element, "fontlabel", rotatorDefaults ? MStdFont::Large1 : MStdFont::Bold);
    FontUnits = ReadFont(element, "fontunits", MStdFont::Normal);
    const ColorizationSettings none;
    LabelColorization.Load(element, none, MStringT<60>("label"));
    UnitsColorization.Load(element, none, MStringT<60>("units"));
    ValueAlpha = static_cast<unsigned char>(ReadInt(element, "valuealpha", 255));
    ValueLightness = ReadInt(element, "valuelightness", 0);

    if (EnableValueButton)
    {
        ValueButton.Load(Child(element, "valuebutton"), style, 0);
        WidenValueButton(ValueButton, style);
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
