#pragma once

#include "graphics/MDrawer.h"
#include "graphics/MRenderingDrawer.h"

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
} // namespace MTexturedDetail
