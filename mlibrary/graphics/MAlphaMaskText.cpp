/*
 * Draws laid-out text into alpha masks and measures it with the same layout engine. AlignedTextOut
 * builds a layout over a string source, and TextOut walks it, adding each glyph through AlphaMask,
 * which also does the clipping. Vertical text is measured, drawn horizontally into a scratch mask
 * and then turned, so measuring has to come first.
 */
#include "graphics/MAlphaMask.h"

#include "graphics/MFont.h"
#include "graphics/MRenderingDrawer.h"

//==============================================================================
// Text into alpha masks, and the font measurements that need the layout engine.
//==============================================================================

template <class Op, class TDrawer>
void MAlphaMask::TextOut(TDrawer drawer, Op& op)
{
    MRenderingNextParams params;
    while (drawer.GetNext(params))
    {
        if (params.Mask == nullptr)
            continue;
        MAlphaMask& glyph = *params.Mask;
        const MVector2DT<int> at = params.MaskPosition;
        // Corners are inclusive, hence the - 1. A glyph wholly outside ClipRect is dropped inside
        // AlphaMask.
        AlphaMask(MRectT<int>(at.X, at.Y, at.X + glyph.Size.X - 1, at.Y + glyph.Size.Y - 1), glyph,
                  MVector2DT<int>(0, 0), op, 0);
    }
}

template <class Op>
void MAlphaMask::AlignedTextOut(MRectT<int> rect, const MStringT<60>& text, MFont& font, MSet<char> flags, Op op)
{
    if (font.Processor == nullptr)
        return;
    MRenderingStringSource source(text, &font);
    // The layout is passed by value, so walking it to its end consumes only the copy in TextOut.
    TextOut(MRenderingDrawer(rect, source, flags), op);
}

template void MAlphaMask::TextOut<MAlphaOp::Add, MRenderingDrawer>(MRenderingDrawer, MAlphaOp::Add&);
template void MAlphaMask::AlignedTextOut<MAlphaOp::Add>(MRectT<int>, const MStringT<60>&, MFont&, MSet<char>,
                                                        MAlphaOp::Add);

//==============================================================================
// MFont

MVector2DT<int> MFont::GetTextSize(const MStringT<60>& text)
{
    MRenderingStringSource source(text, this);
    // No flags: only line feeds start new lines in a rectangle this wide.
    const MRenderingDrawer layout(MRectT<int>(0, 0, 2147483645, 2147483645), source, 0);
    // The constructor has already done the layout, so its totals can be read without fetching a
    // glyph.
    return MVector2DT<int>(layout.MaxWidth, layout.TotalHeight);
}

void MFont::GetVerticalTextAlphaMask(MStringT<60> text, MAlphaMask& target, char left)
{
    const MVector2DT<int> size = GetTextSize(text);
    MAlphaMask horizontal;
    horizontal.Create(size);
    horizontal.Fill(0);
    // The rectangle is exactly the measured size, and SingleLine goes with centring in both axes.
    horizontal.AlignedTextOut(MRectT<int>(0, 0, size.X - 1, size.Y - 1), text, *this,
                              static_cast<char>(MRenderingFlags::HCenter | MRenderingFlags::VCenter | MRenderingFlags::SingleLine),
                              MAlphaOp::Add{255});
    // The turn swaps width and height; target is cleared and recreated by it, so its earlier
    // contents are lost.
    if (left != 0)
        horizontal.GetRotatedL(target);
    else
        horizontal.GetRotatedR(target);
}
