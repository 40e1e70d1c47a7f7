#pragma once

#include "graphics/MDrawer.h"
#include "graphics/MRenderingDrawer.h"
#include "kernel/MXmlItem.h"
#include "mwindows/styles/MTexturedStyle.h"

#include <algorithm>

//==============================================================================
// Helpers shared by the textured style's source files.
//==============================================================================

namespace MTexturedDetail
{
/**
 * Text laid out in rect (the drawer's coordinates) through the drawer's text primitive, which
 * takes target coordinates: the origins of the whole chain of forwarding drawers are added.
 */
inline void PaintText(MDrawer& drawer, MFont& font, MRectT<int> rect, const MStringT<60>& text, MSet<char> flags,
                      MColor color)
{
    MVector2DT<int> origin(0, 0);
    for (const MDrawer* level = &drawer; level->Target != nullptr; level = level->Target)
        origin = origin + level->Origin;
    rect = MRectT<int>(rect.Left + origin.X, rect.Top + origin.Y, rect.Right + origin.X, rect.Bottom + origin.Y);
    drawer.AlignedTextOutCore(font, rect, text, flags, color, MColorOp::AlphaBlend);
}

/** Single line, centred vertically, left-aligned (horizontally centred with center). */
inline MSet<char> SingleLineFlags(bool center) noexcept
{
    return MSet<char>(static_cast<char>(MRenderingFlags::SingleLine | MRenderingFlags::VCenter |
                                        (center ? MRenderingFlags::HCenter : 0)));
}

/** The rectangle's width in pixels. */
inline int WidthOf(const MRectT<int>& rect) noexcept
{
    return rect.Right - rect.Left + 1;
}

inline int HeightOf(const MRectT<int>& rect) noexcept
{
    return rect.Bottom - rect.Top + 1;
}

/** An integer attribute of a descriptor element, fallback when absent. */
inline int ReadInt(MXmlItem& element, const MStringAndHashT<24>& key, int fallback)
{
    return element.HasAttribute(key) ? element.GetAttribute().GetInt32() : fallback;
}

inline double ReadDouble(MXmlItem& element, const MStringAndHashT<24>& key, double fallback)
{
    return element.HasAttribute(key) ? element.GetAttribute().GetDouble() : fallback;
}

/** A flag attribute: any non-zero number sets it. */
inline unsigned char ReadFlag(MXmlItem& element, const MStringAndHashT<24>& key, bool fallback)
{
    return ReadInt(element, key, fallback ? 1 : 0) != 0 ? 1 : 0;
}

/** A child element, created empty when missing so that its painters stay empty. */
inline MXmlItem& Child(MXmlItem& element, const char* name)
{
    return *element.GetSubItem(MStringT<60>::FromStaticText(name));
}

/**
 * A value button never narrower than 60 standard pixels: its first normal image's minimal width
 * and the normal painter's width are raised to 60 and converted to the style's scale.
 */
inline void WidenValueButton(MTexturedPainters::ControlPainter& button, MTexturedStyle& style)
{
    MTexturedPainters::Painter& normal = button.GetNormal();
    if (!normal.HasImages())
        return;
    MTexturedPainters::Painter::Image& first = *normal.Images.front();
    first.MinW = style.ConvertStandardX(std::max(60, first.MinW));
    normal.Width = style.ConvertStandardX(std::max(60, normal.Width));
}

/** A tracker's value-button flag: set on value controls that let the style give them their client area (MTexturedTracker.cpp). */
bool ShowsValueButton(MControl& tracker);
} // namespace MTexturedDetail
