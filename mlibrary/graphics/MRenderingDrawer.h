#pragma once

#include "graphics/MGraphicsForward.h"
#include "graphics/MRect.h"
#include "graphics/MSet.h"
#include "kernel/MChar.h"
#include "kernel/MString.h"

#include <cstdint>

//==============================================================================
// The text layout engine: MRenderingDrawer breaks the items of an MRenderingSource into lines
// that fit a rectangle, aligns each line (left, centred, right, justified) and the block of
// lines (top, centred, bottom), and yields the items one by one with their glyph masks and
// positions. Every text of the system is laid out here: the drawers paint the yielded masks,
// content measuring uses the static size queries, and MFont::GetTextSize lays a text out
// without a width limit.
//
// Widths follow the fonts' character-width rule: (AdvanceX + SpaceBetweenChars) / 64 per
// character, truncated, capitals for 'a' to 'z' while the font's UpperCase is set. Only items
// with codes up to 32 are break opportunities (no hyphenation).
//==============================================================================

/** Bits of the rendering flags (an MSet<char>) given to MRenderingDrawer. */
namespace MRenderingFlags
{
enum : char
{
    /** Lines centred; together with HRight, lines justified. */
    HCenter = 1,
    /** Lines right-aligned; together with HCenter, lines justified. */
    HRight = 2,
    /** The block of lines at the bottom of the rectangle. */
    VBottom = 4,
    /** The block of lines centred vertically (wins over VBottom). */
    VCenter = 8,
    /** No wrapping: one line, ended by the first line feed. */
    SingleLine = 16,
};
}

//==============================================================================
// MRenderingSource

/**
 * A sequence of items to lay out: characters, each with the font that measures and draws it,
 * or objects with a size (pictures and rules of styled text). The layout moves back and forth
 * with SeekToCharacter, so a source must be able to return to any earlier index. Sources are
 * not deleted through this interface.
 */
class MRenderingSource
{
public:
    /** True when no item is left. */
    virtual bool IsFinished() = 0;
    /** True when the next item is a character, false for an object with a size. */
    virtual bool IsCharacter() { return true; }
    /**
     * Stores the next character's code, advances, and returns the font to measure and draw it
     * with; a font without processor makes the character take no room.
     */
    virtual MFont* GetNextCharacter(MChar* code) = 0;
    /** The next object's width and height, and advances. */
    virtual MVector2DT<int> GetNextObjectSize() { return MVector2DT<int>(0, 0); }
    /** Moves to the index-th item (0 is the first). */
    virtual void SeekToCharacter(int index) = 0;

protected:
    MRenderingSource() = default;
    MRenderingSource(const MRenderingSource&) = default;
    MRenderingSource& operator=(const MRenderingSource&) = default;
    ~MRenderingSource() = default;
};

/** The characters of one text in one font. Shares the text's buffer; a plain value. */
class MRenderingStringSource : public MRenderingSource
{
public:
    /** A source over text in font, at the first character. */
    MRenderingStringSource(const MStringT<60>& text, MFont* font) noexcept : Text(text), Font(font) {}

    bool IsFinished() override { return Position >= Text.GetLength(); }
    MFont* GetNextCharacter(MChar* code) override
    {
        *code = Text[Position++];
        return Font;
    }
    void SeekToCharacter(int index) override { Position = index; }

    /** The characters (sharing the caller's buffer). */
    MStringT<60> Text;
    /** The one font of all characters; not owned. */
    MFont* Font = nullptr;
    /** Index of the next character. */
    int32_t Position = 0;
};

//==============================================================================
// MRenderingNextParams

/** One laid-out item, as MRenderingDrawer::GetNext yields it. */
struct MRenderingNextParams
{
    /** Non-zero: the item is an object (no glyph). */
    char IsObject = 0;
    /** Where the glyph mask's top-left pixel goes; set only when Mask is not null. */
    MVector2DT<int> MaskPosition;
    /** The glyph's mask in the font processor's cache (not owned); null for objects and blanks. */
    MAlphaMask* Mask = nullptr;
    /** The item's box (inclusive): the pen position over the item's advance, the line's top over its extent. */
    MRectT<int> Cell{0, 0, -1, -1};
};

//==============================================================================
// MRenderingLineDrawer

/** Measures and yields one line at a time; the base of MRenderingDrawer. A plain value. */
class MRenderingLineDrawer
{
public:
    /**
     * Measures the next line of at most maxWidth pixels from the source's position: the line
     * ends at a line feed, at the end of the source, or when an item would overflow; then it
     * breaks after the last item with a code up to 32 (consumed, not drawn), or, without such
     * an item, before the overflowing one. LineLength 0: no more lines (also when not even the
     * first character fits). The source is left somewhere inside or after the line.
     */
    void PreCompute(int maxWidth);
    /**
     * Measures the next line without a width limit (single-line mode): everything up to the
     * first line feed; a trailing character with a code from 1 to 32 at the end of the source
     * keeps its width but is not yielded.
     */
    void PreCompute();
    /**
     * The next item of the current line (the pen advances past it); false when the line or the
     * source is exhausted. Control characters other than the tab yield nothing.
     */
    bool GetNext(MRenderingNextParams& params);

    /** Pen position: left edge of the next item, top of the current line. */
    int32_t PenX = 0;
    int32_t PenY = 0;
    /** The largest Ascent of the line's fonts: the baseline's distance below the line's top. */
    int32_t LineAscent = 0;
    /** The line's width. */
    int32_t LineWidth = 0;
    /** The line's height: the largest LineHeight of its fonts and height of its objects. */
    int32_t LineExtent = 0;
    /** The distance to the next line's top: the largest LineHeight + VerticalSpace of its fonts. */
    int32_t LineAdvance = 0;
    /** The largest LineHeight of the line's fonts (0 for a line without text). */
    int32_t LineFontHeight = 0;
    /** Items of the line still to yield. */
    int32_t CharactersLeft = 0;
    /** Items the line consumes from the source (0: no more lines). */
    int32_t LineLength = 0;
    /** Non-zero: the line ends at a line feed or at the end of the source. */
    char LineEnds = 0;
    /** Non-zero: the line reached the end of the source. */
    char SourceFinished = 0;
    /** The items' source; not owned. */
    MRenderingSource* Source = nullptr;
    /** Blanks and tabs of the line that take a share of the justification space. */
    int32_t Spaces = 0;
    /** Justification pixels still to share among Spaces. */
    int32_t ExtraSpace = 0;
    /** Justification pixels added after every item. */
    int32_t GapSpace = 0;

private:
    void Measure(int maxWidth, bool limited);
};

//==============================================================================
// MRenderingDrawer

/**
 * One layout of a source in a rectangle. Construction measures every line (count, total
 * height, widest line), places the block vertically and starts line 0; GetNext then walks
 * the items line by line. Built for one pass and used once; it may be copied (the copy shares
 * the source). The source must outlive the drawer. Glyph lookups go through the font
 * processors' caches, which lock themselves; the drawer itself belongs to one thread.
 */
class MRenderingDrawer : public MRenderingLineDrawer
{
public:
    /** Lays source out in rect (inclusive) with the rendering flags and prepares line 0. */
    MRenderingDrawer(MRectT<int> rect, MRenderingSource& source, MSet<char> flags);

    /**
     * The next item of the layout; false when the layout is exhausted or the next line would
     * start below Rect's bottom. A line whose top lies inside Rect is yielded whole.
     */
    bool GetNext(MRenderingNextParams& params);
    /** Starts the next line: measurement, horizontal placement, justification. */
    void InitNextLine();

    /** The widest run of items between characters with codes up to 32. */
    static int ComputeLongestWordWidth(MRenderingSource& source);
    /** The height of the layout in width pixels; usedWidth, when given, receives its widest line. */
    static int ComputeMinimalHeight(MRenderingSource& source, int width, int* usedWidth, MSet<char> flags);
    /** The smallest useful width: the whole line with SingleLine, else the longest word. */
    static int ComputeTotallyMinimalWidth(MRenderingSource& source, MSet<char> flags);
    /**
     * The smallest width whose layout is no taller than maxHeight (a bisection between the
     * longest word and the widest paragraph); with SingleLine, the widest paragraph.
     */
    static int ComputeMinimalWidth(MRenderingSource& source, int maxHeight, MSet<char> flags);

    /** The layout rectangle, inclusive. */
    MRectT<int> Rect;
    /** Top of the next line to start. */
    int32_t NextLineTop = 0;
    /** Rect's width and height. */
    int32_t RectWidth = 0;
    int32_t RectHeight = 0;
    /** Source items consumed by the lines started so far. */
    int32_t Consumed = 0;
    /** Height of all lines. */
    int32_t TotalHeight = 0;
    /** Width of the widest line. */
    int32_t MaxWidth = 0;
    int32_t LineCount = 0;
    /** Index of the line being yielded. */
    int32_t CurrentLine = 0;
    /** The rendering flags (MRenderingFlags). */
    MSet<char> Flags;
};
