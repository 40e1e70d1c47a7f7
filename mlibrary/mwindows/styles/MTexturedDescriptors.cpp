/*
 * Each Load turns one XML element into painters or masks plus plain numbers, taking a default
 * wherever ReadInt finds no value. Painters come from named child elements and are loaded through
 * the style, which also supplies the conversion from standard to style pixels. The Clear methods
 * empty painters only, so the numbers keep their last values until the next Load.
 */
#include "mwindows/styles/MTexturedDescriptors.h"

#include "mwindows/styles/MTexturedStyle_p.h"

#include <algorithm>

//==============================================================================
// Loading the button, check-box, scroll-bar, tab-set and list check-mark descriptors.
//==============================================================================

using namespace MTexturedDetail;

void MTexturedDescriptors::ButtonDescriptor::Load(MXmlItem& element, MTexturedStyle& style)
{
    Image.Load(Child(element, "image"), style, 0);
    // Both shifts are stored as read, without the style conversion that the scroll bar sizes go
    // through.
    ContentMoveX = ReadInt(element, "contentmovex", 0);
    ContentMoveY = ReadInt(element, "contentmovey", 0);
}

void MTexturedDescriptors::CheckBoxDescriptor::Clear() noexcept
{
    for (ControlPainter* painter : {&Image, &On, &Off, &Grayed})
        painter->Clear();
}

// The control type is accepted but not used, so every type loads the same way.
void MTexturedDescriptors::CheckBoxDescriptor::Load(MXmlItem& element, MTexturedStyle& style, MControlType::Enum)
{
    Image.Load(Child(element, "image"), style, 0);
    On.Load(Child(element, "on"), style, 1);
    Off.Load(Child(element, "off"), style, 1);
    Grayed.Load(Child(element, "grayed"), style, 1);
    ContentSpace = ReadInt(element, "contentspace", 2);
}

void MTexturedDescriptors::ScrollBarDescriptor::Clear() noexcept
{
    for (ControlPainter* painter : {&Image, &Locator, &ImageDark, &LocatorDark})
        painter->Clear();
}

void MTexturedDescriptors::ScrollBarDescriptor::Load(MXmlItem& element, MTexturedStyle& style)
{
    Image.Load(Child(element, "image"), style, 1);
    Locator.Load(Child(element, "locator"), style, 1);
    // The fallback copies the normal painter, so Image and Locator must already be loaded at this
    // point.
    if (MXmlItem* dark = element.GetExistingSubItem(MStringT<60>("imagedark")))
        ImageDark.Load(*dark, style, 1);
    else
        ImageDark = Image;
    if (MXmlItem* dark = element.GetExistingSubItem(MStringT<60>("locatordark")))
        LocatorDark.Load(*dark, style, 1);
    else
        LocatorDark = Locator;
    const int arrow = ReadInt(element, "arrowsize", 16);
    // One number gives two lengths because the horizontal and vertical conversion factors may
    // differ.
    ArrowSize = MVector2DT<int>(style.ConvertStandardX(arrow), style.ConvertStandardY(arrow));
    // The locator's image is already at the style's size; only the 16 standard pixels are converted
    // (converting the image's size again would grow the thumb with the square of the factor).
    const Painter& locator = Locator.GetNormal();
    // The HasImages test guards front(), which must not be called on an empty list; a zero size
    // lets the converted 16 win below.
    const MVector2DT<int> image = locator.HasImages() ? locator.Images.front()->Bitmap.Size : MVector2DT<int>(0, 0);
    // The larger value is taken per axis: if 16 converts to 24 on both and the image is 10 by 30,
    // the result is 24 by 30.
    MinimalLocatorSize = MVector2DT<int>(std::max(style.ConvertStandardX(16), image.X),
                                         std::max(style.ConvertStandardY(16), image.Y));
    ScrollBarSize = style.ConvertStandardX(ReadInt(element, "scrollbarsize", 12));
}

void MTexturedDescriptors::TabSetDescriptor::Clear() noexcept
{
    for (ControlPainter* painter : {&Image, &Item, &SelectedItem})
        painter->Clear();
}

void MTexturedDescriptors::TabSetDescriptor::Load(MXmlItem& element, MTexturedStyle& style)
{
    Image.Load(Child(element, "image"), style, 0);
    Item.Load(Child(element, "item"), style, 0);
    SelectedItem.Load(Child(element, "selecteditem"), style, 0);
}

void MTexturedDescriptors::ControlCheckBoxDescriptor::Load(MXmlItem& element, MTexturedStyle& style)
{
    const auto id = [&element](const char* name) {
        return element.GetExistingAttribute(MStringAndHashT<24>(MStringT<60>::FromStaticText(name))).GetString();
    };
    style.LoadStyleAlphaMask(On, id("iconon"), true);
    style.LoadStyleAlphaMask(Off, id("iconoff"), true);
    style.LoadStyleAlphaMask(Grayed, id("icongrayed"), true);
    // The cast keeps only the low byte, so values should stay within 0 to 255; 256 would become 0.
    Alpha = static_cast<unsigned char>(ReadInt(element, "alpha", 255));
}
