#pragma once

#include "graphics/MAlphaMask.h"
#include "graphics/MFont.h"

#include <memory>

//==============================================================================
// A font without FreeType for exact layout tests: its processor's glyph cache is filled in
// advance, so every lookup is answered from the cache. Each code has a whole-pixel advance;
// printable codes (above 32) have a mask of advance x Ascent pixels whose bytes are
// ((code + x + 3 * y) & 0xFF) | 1 (never 0), sitting on the baseline (BitmapTop = Ascent).
// Blanks and control codes have no mask.
//==============================================================================

class FixedAdvanceFont : public MFont
{
public:
    /** Every code 0-255 advances `advance` pixels; ascent and line height in pixels. */
    FixedAdvanceFont(int advance, int ascent, int lineHeight)
    {
        // A processor of the font's own (not shared): the font's destructor deletes it.
        Processor = new MFontProcessor();
        Processor->Ascent = ascent;
        Processor->Descent = lineHeight - ascent;
        Processor->LineHeight = lineHeight;
        for (int code = 0; code < 256; ++code)
            Fill(Processor->LowCharacters[code], code, advance);
    }

    /** Gives code its own advance (and a mask of that width when it is printable). */
    void SetAdvance(int code, int advance)
    {
        if (code < 256)
            Fill(Processor->LowCharacters[code], code, advance);
        else
        {
            auto record = std::make_unique<MFontCharacter>();
            Fill(*record, code, advance);
            Processor->Characters.Insert(MChar(code), std::move(record));
        }
    }

    /** The byte the mask of code holds at (x, y). */
    static unsigned char MaskByte(int code, int x, int y) { return static_cast<unsigned char>(((code + x + 3 * y) & 0xFF) | 1); }

private:
    void Fill(MFontCharacter& record, int code, int advance)
    {
        record.Grabbed = 1;
        record.GlyphIndex = static_cast<uint32_t>(code);
        record.AdvanceX = advance * 64;
        record.AdvanceY = 0;
        record.BitmapLeft = 0;
        record.BitmapTop = Processor->Ascent;
        record.Mask.reset();
        if (code > 32 && advance > 0 && Processor->Ascent > 0)
        {
            record.Mask = std::make_unique<MAlphaMask>();
            record.Mask->Create(MVector2DT<int>(advance, Processor->Ascent));
            for (int y = 0; y < Processor->Ascent; ++y)
                for (int x = 0; x < advance; ++x)
                    record.Mask->Item(x, y) = MaskByte(code, x, y);
        }
    }
};
