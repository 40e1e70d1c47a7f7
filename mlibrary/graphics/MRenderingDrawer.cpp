#include "graphics/MRenderingDrawer.h"

#include "graphics/MFont.h"

#include <algorithm>
#include <climits>

namespace
{
/** value limited to the int range: layout sums over huge rectangles must not wrap. */
int32_t ClampToInt(long long value) noexcept
{
    return static_cast<int32_t>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

bool HasProcessor(const MFont* font) noexcept
{
    return font != nullptr && font->Processor != nullptr;
}

bool IsBlank(MChar code) noexcept
{
    return code == u' ' || code == u'\t';
}

/** The vertical metrics of a line, as they were at some point of its measurement. */
struct LineMetrics
{
    int32_t Ascent = 0;
    int32_t Extent = 0;
    int32_t Advance = 0;
    int32_t FontHeight = 0;
};

/** Width of the widest line of source laid out in a rectangle of the given size. */
int LayoutMaxWidth(MRenderingSource& source, int right, int bottom, MSet<char> flags)
{
    return MRenderingDrawer(MRectT<int>(0, 0, right, bottom), source, flags).MaxWidth;
}

// The largest rectangles of the size queries: room for every line, and a height that no
// layout reaches.
constexpr int UnlimitedRight = 2147483645;
constexpr int UnlimitedBottom = 2147483646;
}

//==============================================================================
// MRenderingLineDrawer

void MRenderingLineDrawer::PreCompute(int maxWidth)
{
    Measure(maxWidth, true);
}

void MRenderingLineDrawer::PreCompute()
{
    Measure(0, false);
}

void MRenderingLineDrawer::Measure(int maxWidth, bool limited)
{
    // ExtraSpace is not reset here: starting a line sets it after measuring the line.
    LineWidth = 0;
    CharactersLeft = 0;
    LineLength = 0;
    LineEnds = 0;
    SourceFinished = 0;
    Spaces = 0;
    GapSpace = 0;
    LineMetrics metrics;

    enum class Ending
    {
        SourceEnd,
        AtBreak,
        Overflow,
    };
    Ending ending = Ending::SourceEnd;
    long long width = 0;
    int taken = 0;
    // The last item with a code up to 32: the line's break opportunity.
    int breakCount = 0;
    long long breakWidth = 0;
    LineMetrics breakMetrics;
    bool breakIsBlank = false;
    // A last character with a code from 1 to 32 is not yielded in single-line mode.
    bool lastIsControl = false;

    if (Source->IsFinished())
    {
        LineEnds = 1;
        SourceFinished = 1;
    }
    else
        for (;;)
        {
            if (!Source->IsCharacter())
            {
                const MVector2DT<int> size = Source->GetNextObjectSize();
                long long objectWidth = size.X;
                if (limited)
                {
                    if (width > 0 && width + objectWidth > maxWidth)
                    {
                        ending = Ending::Overflow;
                        break;
                    }
                    // An object that cannot fit anywhere takes a line of its own.
                    objectWidth = std::min<long long>(objectWidth, maxWidth);
                    // Only the extent: an object taller than the text overlaps the next line.
                    metrics.Extent = std::max(metrics.Extent, size.Y);
                }
                else
                {
                    metrics.Extent = std::max(metrics.Extent, size.Y);
                    metrics.Advance = std::max(metrics.Advance, size.Y);
                }
                width += objectWidth;
                ++taken;
                lastIsControl = false;
            }
            else
            {
                MChar code;
                MFont* font = Source->GetNextCharacter(&code);
                lastIsControl = code >= 1 && code <= 32;
                if (!HasProcessor(font))
                    ++taken;
                else
                {
                    const MFontProcessor& processor = *font->Processor;
                    metrics.Ascent = std::max(metrics.Ascent, processor.Ascent);
                    metrics.Extent = std::max(metrics.Extent, processor.LineHeight);
                    metrics.Advance = std::max(metrics.Advance, processor.LineHeight + font->VerticalSpace);
                    metrics.FontHeight = std::max(metrics.FontHeight, processor.LineHeight);
                    bool measured = true;
                    if (code <= 32)
                    {
                        breakCount = taken + 1;
                        breakWidth = width;
                        breakMetrics = metrics;
                        breakIsBlank = IsBlank(code);
                        if (code == u'\n')
                        {
                            LineEnds = 1;
                            ending = Ending::AtBreak;
                            break;
                        }
                        if (breakIsBlank)
                            ++Spaces;
                        else
                            measured = false;
                    }
                    if (measured)
                    {
                        const long long characterWidth = font->GetCharWidth(code);
                        if (limited && width + characterWidth > maxWidth)
                        {
                            ending = Ending::Overflow;
                            break;
                        }
                        width += characterWidth;
                    }
                    ++taken;
                }
            }
            if (Source->IsFinished())
            {
                LineEnds = 1;
                SourceFinished = 1;
                ending = Ending::SourceEnd;
                break;
            }
        }

    if (ending == Ending::Overflow && breakCount > 0)
        ending = Ending::AtBreak;
    switch (ending)
    {
    case Ending::SourceEnd:
        LineLength = CharactersLeft = taken;
        if (!limited && lastIsControl && taken > 0)
            LineLength = CharactersLeft = taken - 1;
        break;
    case Ending::AtBreak:
        // The line feed or the breaking blank is consumed but not drawn, and takes no share
        // of the justification space.
        LineLength = breakCount;
        CharactersLeft = breakCount - 1;
        if (breakIsBlank)
            --Spaces;
        width = breakWidth;
        metrics = breakMetrics;
        break;
    case Ending::Overflow:
        // A word longer than the line is cut before the overflowing item; when not even the
        // first item fits, LineLength stays 0 and the layout has no further lines.
        LineLength = CharactersLeft = taken;
        break;
    }

    LineWidth = ClampToInt(width);
    LineAscent = metrics.Ascent;
    LineExtent = metrics.Extent;
    LineAdvance = metrics.Advance;
    LineFontHeight = metrics.FontHeight;
    if (LineFontHeight == 0)
        LineAscent = LineExtent - 1;
}

bool MRenderingLineDrawer::GetNext(MRenderingNextParams& params)
{
    for (;;)
    {
        if (Source->IsFinished() || CharactersLeft <= 0)
            return false;
        --CharactersLeft;

        int advance = 0;
        int verticalAdvance = 0;
        params.Mask = nullptr;
        if (!Source->IsCharacter())
        {
            params.IsObject = 1;
            advance = Source->GetNextObjectSize().X;
        }
        else
        {
            MChar code;
            MFont* font = Source->GetNextCharacter(&code);
            if (code < 32 && code != u'\t')
                continue;
            params.IsObject = 0;
            // A character of a font without processor took no room when it was measured: it is
            // yielded as an empty item.
            if (HasProcessor(font))
            {
                const MFontCharacter& glyph = *font->GetCharacter(code);
                params.Mask = glyph.Mask.get();
                if (params.Mask != nullptr)
                    params.MaskPosition = MVector2DT<int>(
                        ClampToInt(static_cast<long long>(PenX) + glyph.BitmapLeft),
                        ClampToInt(static_cast<long long>(PenY) + LineAscent - glyph.BitmapTop - font->VerticalShift));
                advance = (glyph.AdvanceX + font->SpaceBetweenChars) / 64;
                if (IsBlank(code) && Spaces > 0)
                {
                    // Later blanks take the larger shares; the last one takes the rest.
                    const int share = ExtraSpace / Spaces;
                    ExtraSpace -= share;
                    --Spaces;
                    advance += share;
                }
                verticalAdvance = glyph.AdvanceY;
            }
        }
        params.Cell = MRectT<int>(PenX, PenY, ClampToInt(static_cast<long long>(PenX) + advance - 1),
                                  ClampToInt(static_cast<long long>(PenY) + LineExtent - 1));
        PenX = ClampToInt(static_cast<long long>(PenX) + advance + GapSpace);
        PenY = ClampToInt(static_cast<long long>(PenY) + verticalAdvance);
        return true;
    }
}

//==============================================================================
// MRenderingDrawer

MRenderingDrawer::MRenderingDrawer(MRectT<int> rect, MRenderingSource& source, MSet<char> flags)
    : Rect(rect), Flags(flags)
{
    Source = &source;
    RectWidth = ClampToInt(static_cast<long long>(rect.Right) - rect.Left + 1);
    RectHeight = ClampToInt(static_cast<long long>(rect.Bottom) - rect.Top + 1);
    Spaces = 0;
    ExtraSpace = 0;

    if (flags.Has(MRenderingFlags::SingleLine))
    {
        LineCount = 1;
        source.SeekToCharacter(0);
        PreCompute();
        TotalHeight = LineExtent;
        MaxWidth = LineWidth;
    }
    else
    {
        long long totalHeight = 0;
        int position = 0;
        int32_t lastExtent = 0;
        int32_t lastAdvance = 0;
        for (;;)
        {
            source.SeekToCharacter(position);
            PreCompute(RectWidth);
            if (LineLength == 0)
                break;
            ++LineCount;
            totalHeight += LineAdvance;
            MaxWidth = std::max(MaxWidth, LineWidth);
            lastExtent = LineExtent;
            lastAdvance = LineAdvance;
            position += LineLength;
        }
        // The last line ends at its extent: no spacing after it.
        if (LineCount > 0)
            totalHeight += lastExtent - lastAdvance;
        TotalHeight = ClampToInt(totalHeight);
    }

    long long offset = 0;
    if (flags.Has(MRenderingFlags::VCenter))
        offset = (static_cast<long long>(RectHeight) - TotalHeight) / 2;
    else if (flags.Has(MRenderingFlags::VBottom))
        offset = static_cast<long long>(RectHeight) - TotalHeight;
    NextLineTop = ClampToInt(rect.Top + std::max<long long>(offset, 0));
    Consumed = 0;
    CurrentLine = 0;
    InitNextLine();
}

void MRenderingDrawer::InitNextLine()
{
    Source->SeekToCharacter(Consumed);
    bool textFollows = false;
    if (!Flags.Has(MRenderingFlags::SingleLine))
    {
        PreCompute(RectWidth);
        textFollows = SourceFinished == 0;
    }
    if (LineLength == 0)
        return;
    Consumed += LineLength;

    PenY = NextLineTop;
    const bool centred = Flags.Has(MRenderingFlags::HCenter);
    const bool right = Flags.Has(MRenderingFlags::HRight);
    const long long spare = static_cast<long long>(RectWidth) - LineWidth;
    long long offset = 0;
    if (centred && !right)
        offset = (spare + 1) >> 1; // rounded down, also for lines wider than the rectangle
    else if (right && !centred)
        offset = spare;
    PenX = ClampToInt(Rect.Left + offset);

    // A line that is not spread shares nothing: a remainder left by the previous justified
    // line (one without blanks to take it) must not widen this line's blanks.
    ExtraSpace = 0;
    if (centred && right && LineEnds == 0 && textFollows)
    {
        // The spare width goes into the gaps between the drawn items, so that the last one
        // ends at the right edge; a breaking blank at the end is consumed, not drawn, and has
        // no gap after it. What the gaps leave is shared among the blanks.
        const int32_t extra = ClampToInt(spare);
        const int32_t gaps = CharactersLeft - 1;
        GapSpace = gaps < 1 ? 0 : extra / gaps;
        ExtraSpace = extra - gaps * GapSpace;
    }

    Source->SeekToCharacter(Consumed - LineLength);
    NextLineTop = ClampToInt(static_cast<long long>(NextLineTop) + LineAdvance);
}

bool MRenderingDrawer::GetNext(MRenderingNextParams& params)
{
    while (CurrentLine < LineCount)
    {
        if (MRenderingLineDrawer::GetNext(params))
            return true;
        if (NextLineTop > Rect.Bottom)
            return false;
        InitNextLine();
        ++CurrentLine;
    }
    return false;
}

//==============================================================================
// Size queries

int MRenderingDrawer::ComputeLongestWordWidth(MRenderingSource& source)
{
    long long longest = 0;
    long long word = 0;
    source.SeekToCharacter(0);
    while (!source.IsFinished())
    {
        if (!source.IsCharacter())
        {
            word += source.GetNextObjectSize().X;
            continue;
        }
        MChar code;
        MFont* font = source.GetNextCharacter(&code);
        if (code <= 32)
        {
            longest = std::max(longest, word);
            word = 0;
        }
        else if (HasProcessor(font))
            word += font->GetCharWidth(code);
    }
    return ClampToInt(std::max(longest, word));
}

int MRenderingDrawer::ComputeMinimalHeight(MRenderingSource& source, int width, int* usedWidth, MSet<char> flags)
{
    const MRenderingDrawer layout(MRectT<int>(0, 0, ClampToInt(static_cast<long long>(width) - 1), UnlimitedBottom),
                                  source, flags);
    if (usedWidth != nullptr)
        *usedWidth = layout.MaxWidth;
    return layout.TotalHeight;
}

int MRenderingDrawer::ComputeTotallyMinimalWidth(MRenderingSource& source, MSet<char> flags)
{
    if (flags.Has(MRenderingFlags::SingleLine))
        return LayoutMaxWidth(source, UnlimitedRight, UnlimitedRight, flags);
    return ComputeLongestWordWidth(source);
}

int MRenderingDrawer::ComputeMinimalWidth(MRenderingSource& source, int maxHeight, MSet<char> flags)
{
    if (flags.Has(MRenderingFlags::SingleLine))
        return LayoutMaxWidth(source, UnlimitedRight, UnlimitedRight, 0);
    // Every width between the longest word and the widest paragraph is a candidate; each step
    // either raises the lower bound or moves the upper one to a layout's real width.
    int low = ComputeLongestWordWidth(source);
    int high = LayoutMaxWidth(source, UnlimitedRight, UnlimitedBottom, 0);
    while (static_cast<long long>(high) - low > 1)
    {
        const int middle = ClampToInt((static_cast<long long>(low) + high) / 2);
        const MRenderingDrawer layout(MRectT<int>(0, 0, middle - 1, UnlimitedBottom), source, 0);
        if (layout.TotalHeight > maxHeight)
            low = middle;
        else
            high = layout.MaxWidth;
    }
    return high;
}
