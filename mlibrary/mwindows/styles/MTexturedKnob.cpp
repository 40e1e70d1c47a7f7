/*
 * Draws a knob as layers placed by one square frame size: optional value button and background,
 * the image frame for the value, then arc, pointer, label and value text. Load reads the settings
 * and ties the image painters to the descriptor's Value and Origin fields; Paint writes those
 * fields before it paints, and the painters read them through pointers. The style's methods copy
 * what is needed from the control into a KnobFace under its lock, and the descriptor measures from
 * that copy. A descriptor thus holds the value of the knob painted last, not one per control.
 */
#include "mwindows/styles/MTexturedStyle.h"

#include "mwindows/core/MControl.h"
#include "mwindows/controls/MKnob.h"
#include "mwindows/styles/MTexturedStyle_p.h"
#include "mwindows/values/MKeywordTables.h"
#include "mwindows/values/MValue.h"

#include <algorithm>
#include <cmath>
#include <optional>

//==============================================================================
// Knob and rotator geometry: the displayed knob size and the rectangle of the two text lines.
//==============================================================================

MTexturedDescriptors::RotatorDescriptor::RotatorDescriptor()
{
    // Binds without rotation so that the pointers are set from the start; Load binds again once
    // the rotation flag and the base angle are known.
    BindPainters(false);
}

// The painters keep the addresses of this descriptor's own fields, so the binding holds just as
// long as the descriptor stays where it is.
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
            // Copied by value, unlike Value and Origin: a later change of BaseAngle reaches the
            // painters through another BindPainters call.
            state.BaseAngle = BaseAngle;
        }
}

void MTexturedDescriptors::RotatorDescriptor::Clear() noexcept
{
    // The bindings outlast this, since clearing a painter drops its images and its loaded mark but
    // not its Value and Origin pointers.
    for (ControlPainter* painter : {&Image, &ImageCenter, &Selector, &ValueButton})
        painter->Clear();
}

namespace
{
MStdFont::Enum ReadFont(MXmlItem& element, const MStringAndHashT<24>& key, MStdFont::Enum fallback)
{
    // GetAttribute refers to the attribute that HasAttribute has just found, so the two calls
    // belong together in this order.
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
    // At a scale of 100 percent the artwork stays as loaded, oversampled or not; GetKnobSize
    // divides the oversampling out.
    if (style.ConvertStandardX(100) == 100)
        return;
    for (const auto& image : normal.Images)
    {
        // The nominal size is the pixel size without oversampling: a strip 240 pixels wide at
        // oversampling 2 counts as 120, and becomes 180 at 150 percent.
        MVector2DT<int> size = image->Bitmap.Size;
        if (image->Oversampling >= 2)
            size = MVector2DT<int>(size.X / image->Oversampling, size.Y / image->Oversampling);
        const MVector2DT<int> scaled(style.ConvertStandardX(size.X), style.ConvertStandardY(size.Y));
        // A size beyond the bound leaves the image as it was loaded.
        if (MBaseStyle::IsAcceptableImageSize(scaled.X, scaled.Y))
        {
            style.TakePainterImagePixels(scaled);
            image->Bitmap.ChangeSize(scaled, 1);
        }
    }
}
} // namespace

void MTexturedDescriptors::RotatorDescriptor::Load(MXmlItem& element, MTexturedStyle& style, bool rotatorDefaults)
{
    using namespace MTexturedDetail;
    HasCenterImage = 0;
    if (MXmlItem* image = element.GetExistingSubItem(MStringT<60>("image")))
    {
        // Mode -1 makes Painter::Load leave the pixels alone while it still converts widths and
        // borders. RescaleKnobImages sizes the pixels further down, when EnableMultiImage has been
        // read.
        Image.Load(*image, style, -1);
        MXmlItem* center = element.GetExistingSubItem(MStringT<60>("imagecenter"));
        // The centre image needs both the flag and its element, and is looked for only beside a
        // main image.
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

    // The default is a quarter of pi. The gap in the circle is twice the base angle, so it takes
    // 90 degrees and the value sweeps the other 270.
    BaseAngle = ReadDouble(element, "baseangle", 0.7853981633974483);
    SelectorRatio = ReadDouble(element, "selectorratio", 0.5);
    EnableValueButton = ReadFlag(element, "enablevaluebutton", false);
    EnablePointer = ReadFlag(element, "enablepointer", false);
    EnableMultiImage = ReadFlag(element, "enablemultiimage", false);
    const bool rotate = ReadFlag(element, "enablerotation", false) != 0;
    Value = Origin = 0.0;
    // Has to follow the reading of BaseAngle, which it copies into each state painter.
    BindPainters(rotate);

    // Only the normal state's images are brought to scale here.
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
    // The prefix separates two sets of the same attributes on one element: the label's names begin
    // with "label", the units' names with "units".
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

// The knob's height and width in display units, taken from the first normal image; 0 when there is
// none.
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

// The rectangle is inclusive and centred vertically on the knob. At 100 percent, with a control of
// 100 by 60, a knob of 40, borders of 2 and the value button on, top is 10 and the result is (41,
// 12, 97, 47).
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

//==============================================================================
// Painting

MColor MTexturedDescriptors::RotatorDescriptor::ColorizeText(MColor color, MControl& knob, MTexturedStyle& style,
                                                             const ColorizationSettings& settings) const
{
    // Either towards the knob's own colour or towards the main colours, never both.
    const MColor target = knob.GetColorizeValue();
    // A target with alpha 0 means that the knob has no colour of its own.
    if (settings.ChangeColorByColorize > 0 && target.A != 0)
        return settings.ColorizeTowards(color, target, settings.ChangeColorByColorize);
    return settings.Colorize(color, style, false);
}

// Paints back to front, so the order of the steps is the order of the layers. The knob's UpperCase
// flag is changed on the way and put back at the end; a return added in between would have to
// restore it too.
void MTexturedDescriptors::RotatorDescriptor::Paint(MTexturedStyle& style, MDrawer& drawer, MControl& knob,
                                                    const KnobFace& face, MControlState::Set state)
{
    using namespace MTexturedDetail;
    const double ratio = face.Value != nullptr ? face.Value->GetRatioVisual() : 0.0;
    const MVector2DT<int> size = knob.GetCurrentSize();

    // The strip's frames are square: a frame is as high as the strip is wide.
    int fw = 0;
    if (const Painter& normal = Image.GetNormal(); normal.HasImages())
    {
        const Painter::Image& first = *normal.Images.front();
        fw = first.Oversampling >= 2 ? first.Bitmap.GetWidth() / first.Oversampling : first.Bitmap.GetWidth();
    }
    const int fh = fw;
    const int knobSize = style.ConvertStandardY(fh);
    const int top = (size.Y - knobSize) / 2;
    const int bottom = knobSize + top - 1;
    const int midY = (top + bottom) / 2;
    int left = (size.X - knobSize) / 2;
    int right = left + knobSize - 1;
    // In this layout the knob moves from the centre to the left edge, and the button runs from the
    // knob's last column to the control's right edge.
    if (EnableValueButton)
    {
        left = 0;
        right = knobSize - 1;
        const int height = style.ConvertStandardY(ValueButton.GetNormal().Height);
        const int buttonTop = midY - height / 2 + ValueButtonOffsetY;
        ValueButton.Paint(knob, drawer, MRectT<int>(knobSize - 1 + ValueButtonOffsetX, buttonTop, size.X - 1, buttonTop + height - 1),
                          state, true);
    }
    if (HasBackground)
        ImageBackground.Paint(knob, drawer, MRectT<int>(left, top, right, bottom), state, true);

    int fitW = fw, fitH = fh;
    // Guards the divisions below; without an image the fitted size stays 0.
    if (fw != 0 && fh != 0 && right >= left && knobSize >= 1)
    {
        // The larger of the two ratios decides, so the frame fits both ways: a frame of 40 in a
        // knob of 80 gives 1 / 0.5 = 2 and a fitted size of 80.
        const double k = 1.0 / std::max(static_cast<double>(fh) / knobSize, static_cast<double>(fw) / (right - left + 1));
        fitW = static_cast<int>(fw * k);
        fitH = static_cast<int>(fh * k);
    }
    // The rounding of midY can lift an even-sized image one pixel too high: for rows 0 to 79 midY
    // is 39, and 39 - 40 = -1 is brought back to 0.
    const int imageTop = std::max(midY - fitH / 2, top);
    const MRectT<int> imageRect(left, imageTop, right, imageTop + fitH - 1);

    // Must be set before the image and arc are painted, since their painters read both fields
    // through pointers.
    Value = ratio;
    Origin = face.Value != nullptr ? face.Value->GetOrigin() : 0.0;
    // An origin in the middle, within a small tolerance, selects the centre image if one was
    // loaded.
    if (HasCenterImage && std::abs(Origin - 0.5) < 0.00001)
        ImageCenter.Paint(knob, drawer, imageRect, state, true);
    else
        Image.Paint(knob, drawer, imageRect, state, true);
    if (HasArc)
        ImageArc.Paint(knob, drawer, imageRect, state, true);

    if (EnablePointer)
    {
        constexpr double Pi = 3.14159265358979323846;
        // With a base angle of a quarter of pi, ratio 0 gives -45 degrees, which the signs below
        // place at the lower left; ratio 0.5 points straight up and ratio 1 to the lower right.
        const double angle = BaseAngle - Pi / 2 + (2 * Pi - 2 * BaseAngle) * ratio;
        const Painter& pointer = Selector.GetNormal();
        const MVector2DT<int> pointerSize = pointer.HasImages() ? pointer.Images.front()->Bitmap.Size : MVector2DT<int>(0, 0);
        // The offset is cut to whole pixels on the full radius before SelectorRatio moves the
        // pointer towards the centre; 0.5 puts it halfway out.
        const int dx = static_cast<int>(std::lround(std::trunc(-std::cos(angle) * (fitW / 2)) * SelectorRatio));
        const int dy = static_cast<int>(std::lround(std::trunc(-std::sin(angle) * (fitH / 2)) * SelectorRatio));
        const int x = (left + right) / 2 - pointerSize.X / 2 + dx;
        const int y = midY - pointerSize.Y / 2 + dy;
        Selector.Paint(knob, drawer, MRectT<int>(x, y, x + pointerSize.X - 1, y + pointerSize.Y - 1), state, true);
    }

    // The label over the upper half of the client rectangle, the value text under it.
    const MRectT<int> client = GetClientRect(style, knob);
    const int border = style.GetMetrics(MStyleMetrics::XBorderInMContent);
    const int middle = (client.Bottom + client.Top) / 2;
    const MSet<char> flags = SingleLineFlags(CenterText != 0);
    const bool savedUpperCase = knob.Flags.UpperCase;
    // The label is drawn in capitals only if both the knob and the descriptor ask for them.
    knob.Flags.UpperCase = savedUpperCase && UpperCaseName;
    const MColor label = ColorizeText(drawer.GetColor(MStdColor::Shape), knob, style, LabelColorization);
    if (MFont* font = drawer.GetFont(FontLabel))
        PaintText(drawer, *font, MRectT<int>(client.Left + border, client.Top, client.Right - border, middle), face.Label,
                  flags, label);

    MColor units = drawer.GetColor(MStdColor::Shape);
    units.A = static_cast<unsigned char>(((units.A + 1) * ValueAlpha) >> 8);
    if (ValueLightness != 0)
    {
        unsigned char h, s, v;
        units.GetHSV(h, s, v);
        // Only the brightness moves; the clamp keeps large shifts from wrapping round in the byte.
        units.SetHSV(h, s, static_cast<unsigned char>(std::clamp(v + ValueLightness, 0, 255)));
    }
    // A second, fixed reduction on top of ValueAlpha: full alpha becomes 256 * 180 >> 8 = 180. It
    // comes before the colorization, which starts from the reduced colour.
    units.A = static_cast<unsigned char>(((units.A + 1) * 180) >> 8);
    units = ColorizeText(units, knob, style, UnitsColorization);
    knob.Flags.UpperCase = false;
    const MRectT<int> valueRect(client.Left + border, middle, client.Right - border, client.Bottom);
    if (MFont* font = drawer.GetFont(FontUnits))
    {
        // A knob that keeps its value text out of its size keeps it inside its rectangle.
        std::optional<MClipRect> clip;
        // The clip lives until the end of this block, so it covers the value text alone.
        if (!face.ValueSizing)
            clip.emplace(drawer, valueRect, 1);
        if (!clip || !clip->IsEmpty())
            PaintText(drawer, *font, valueRect, face.ValueText, flags, units);
    }
    knob.Flags.UpperCase = savedUpperCase;
}

// Width and height go in as well as out. Without value sizing the caller's numbers are the floor
// for the label; with it the value text's size replaces them first.
void MTexturedDescriptors::RotatorDescriptor::GetKnobMinimalClientAreaSize(MTexturedStyle& style, MControl& knob,
                                                                           const KnobFace& face, int& width,
                                                                           int& height)
{
    const MControlState::Set state = knob.GetControlState();
    if (face.ValueSizing)
        if (MFont* font = style.GetFont(FontUnits, &knob, state))
        {
            const MVector2DT<int> value = font->GetTextSize(face.ValueText);
            width = value.X;
            height = value.Y;
        }
    const bool savedUpperCase = knob.Flags.UpperCase;
    knob.Flags.UpperCase = savedUpperCase && UpperCaseName;
    if (MFont* font = style.GetFont(FontLabel, &knob, state))
    {
        const MVector2DT<int> label = font->GetTextSize(face.Label);
        width = std::max(width, label.X);
        height = std::max(height, label.Y);
    }
    knob.Flags.UpperCase = savedUpperCase;
}

//==============================================================================
// The style's side: knobs as the controls are

MTexturedDescriptors::KnobFace MTexturedStyle::GetKnobFace(MControl& control)
{
    KnobFace face;
    auto* knob = dynamic_cast<MKnob*>(&control);
    // Another kind of control gets the default face, which Paint and the measuring code accept
    // like any other.
    if (knob == nullptr)
        return face;
    // Held while the content is refreshed and read, so that the label, the text and the value
    // pointer are taken together.
    MLockerT<1> locker(knob->Lock);
    knob->ActualiseContent();
    face.Value = knob->Value;
    face.Label = knob->GetLabelContentRef().GetText();
    face.ValueText = knob->GetContentRef().GetText();
    face.ValueSizing = knob->ShowValueText;
    return face;
}

void MTexturedStyle::GetKnobMinimalClientAreaSize(MKnob& knob, int& width, int& height)
{
    // Sizes come from the plain descriptor whatever container the knob stands in.
    RotatorDescriptor& descriptor = knob.ControlType == MControlType::Rotator ? Rotator : Knob;
    // The face is built before the call and its lock is released by then, so the measuring runs
    // without it.
    descriptor.GetKnobMinimalClientAreaSize(*this, knob, GetKnobFace(knob), width, height);
}
