#include "raster/MDrawerToMBitmap.h"

#include "kernel/MException.h"
#include "graphics/MFont.h"
#include "graphics/MRenderingDrawer.h"
#include "raster/MColorOp.h"
#include "raster/MRasterTransform.h"

//==============================================================================
// Glyph text: a text laid out by the text layout engine, each glyph's coverage mask painted
// in the operation colour by the mask painter. The layout rectangle decides placement and
// where line breaking stops, never what is painted: only the target's clip rectangle cuts.
//==============================================================================

template <class Op>
void MBitmap::AlignedTextOut(MRectT<int> rect, const MStringT<60>& text, MFont& font, MSet<char> flags, Op op)
{
    if (font.Processor == nullptr)
        return;
    MRenderingStringSource source(text, &font);
    MRenderingDrawer layout(rect, source, flags);
    MRenderingNextParams params;
    while (layout.GetNext(params))
    {
        // Blanks, glyphs without pixels and objects have no mask: the layout has already
        // moved the pen past them.
        if (params.Mask == nullptr)
            continue;
        MAlphaMask& glyph = *params.Mask;
        const MVector2DT<int> at = params.MaskPosition;
        AlphaMask(MRectT<int>(at.X, at.Y, at.X + glyph.Size.X - 1, at.Y + glyph.Size.Y - 1), glyph,
                  MVector2DT<int>(0, 0), op);
    }
}

#define MRASTER_ALIGNED_TEXT_OUT_INSTANCE(Op)                                                                        \
    template void MBitmap::AlignedTextOut<Op>(MRectT<int>, const MStringT<60>&, MFont&, MSet<char>, Op);
MRASTER_FOR_EACH_OP_CLASS(MRASTER_ALIGNED_TEXT_OUT_INSTANCE)
#undef MRASTER_ALIGNED_TEXT_OUT_INSTANCE

void MDrawerToMBitmap::AlignedTextOutCore(MFont& font, MRectT<int> rect, const MStringT<60>& text,
                                          MSet<char> flags, MColor color, MColorOp::Enum op)
{
    MCatchAllGuard("MDrawerToMBitmap::AlignedTextOut", [&] {
        if (font.Processor == nullptr)
            return;
        MColorOp::Dispatch(op, color, [&](auto operation) {
            TargetBitmap->AlignedTextOut(rect, text, font, flags, operation);
        });
    });
}
