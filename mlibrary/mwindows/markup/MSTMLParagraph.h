#pragma once

// Running text of markup: words (runs of text with one style, or one inline object) and the
// paragraph that lays them out with the word-wrapping text layout and paints their glyphs.

#include "graphics/MGraphicsForward.h"
#include "mwindows/markup/MSTMLObject.h"

#include "graphics/MRenderingDrawer.h"
#include "graphics/MSet.h"
#include "kernel/MString.h"

#include <memory>
#include <vector>

//==============================================================================
// MSTMLWord

/**
 * A run of text with one font, colour, opacity and inversion, or a single inline object (then
 * Text is " ", so that it counts as one character). Copies share the text and duplicate the
 * object.
 */
class MSTMLWord
{
public:
    MSTMLWord() = default;
    MSTMLWord(const MSTMLWord& source);
    MSTMLWord& operator=(const MSTMLWord& source);
    MSTMLWord(MSTMLWord&&) noexcept = default;
    MSTMLWord& operator=(MSTMLWord&&) noexcept = default;
    ~MSTMLWord();

    /** The inline object of an object word, owned; null for a text word. */
    std::unique_ptr<MSTMLObject> Object;
    /** The characters; " " for an object word. */
    MStringT<60> Text;
    /** An MStdFont value, or -1 for the drawing state's font. */
    int32_t Font = -1;
    /** An MStdColor value, or -1 for the drawing state's colour. */
    int32_t ColorIndex = -1;
    /** A colour given by the "c" tag; used only when its alpha is not 0. */
    MColor CustomColor{0, 0, 0, 0};
    /** Opacity of the word (255 opaque). */
    uint8_t Alpha = 255;
    /** Painted on a text-coloured background (inside a "ci" tag). */
    bool Inverted = false;
};

//==============================================================================
// MSTMLParagraph

/**
 * A paragraph of words laid out by MRenderingDrawer: wrapped to the width unless it is single
 * line, its lines aligned by Flags. It always holds at least one word once the parser made it.
 */
class MSTMLParagraph : public MSTMLItem
{
public:
    /** Bits of Flags, as the text layout reads them. */
    enum FlagBits : char
    {
        /** Lines centred; with AlignRight, justified. */
        AlignCenter = MRenderingFlags::HCenter,
        /** Lines right-aligned; with AlignCenter, justified. */
        AlignRight = MRenderingFlags::HRight,
        /** One line, not wrapped. */
        SingleLine = MRenderingFlags::SingleLine,
    };

    /**
     * The character source of the text layout over a paragraph's words, built on the stack for
     * one call. Characters are counted over all words, an object word counting one; the current
     * word's font, colour and inversion are taken on when a non-empty word becomes current.
     */
    class MSTMLParagraphDataSource : public MRenderingSource
    {
    public:
        /** A source at the first character, filled with word 0's style. */
        MSTMLParagraphDataSource(MSTMLState& state, MSTMLParagraph& paragraph);

        /** Moves over finished and empty words; true when no character is left. */
        bool IsFinished() override;
        /** True unless the current word is an object word. */
        bool IsCharacter() override;
        /** The next character of the current word and its font. */
        MFont* GetNextCharacter(MChar* code) override;
        /** Passes over the current object word and returns the object's natural size. */
        MVector2DT<int> GetNextObjectSize() override;
        /** Moves to the index-th character of the paragraph and takes on that word's style. */
        void SeekToCharacter(int index) override;

        /** The current word's object (null for a text word). */
        MSTMLObject* GetCurrentObject() const;

        MSTMLState* State;
        MSTMLParagraph* Paragraph;
        /** Index of the next character inside the current word. */
        int32_t Position = 0;
        /** Index of the current word. */
        int32_t WordIndex = 0;
        /** The current word's font, from the drawer. */
        MFont* CurrentFont = nullptr;
        /** The current word's colour. */
        MColor CurrentColor{255, 255, 255, 255};
        /** The current word's Inverted. */
        bool CurrentInverted = false;

    private:
        /** Takes on the style of the word at WordIndex. */
        void FillState();

        /** Paragraph character index of the current word's first character. */
        int32_t WordStart = 0;
    };

    MSTMLParagraph() = default;
    MSTMLParagraph(const MSTMLParagraph&) = default;
    ~MSTMLParagraph() override;

    std::unique_ptr<MSTMLItem> Duplicate() const override;
    /** Height = the laid-out lines' height in the size, or one line of the first word's font when there is no character. */
    int Prepare(MSTMLState& state, MVector2DT<int> size) override;
    /** The lines' height at the width (one line of the first word's font when empty); usedWidth the widest line. */
    int ComputeMinimalHeight(MSTMLState& state, int width, int& usedWidth) override;
    /** The longest unbreakable word, or the whole line when single line. */
    int ComputeTotallyMinimalWidth(MSTMLState& state) override;
    /** The largest line height of the words' fonts (the first word's font when that is 0). */
    int ComputeTotallyMinimalHeight(MSTMLState& state) override;
    /** The background, then each laid-out glyph and inline object; inverted words on the text colour. */
    void Paint(MSTMLState& state, MRectT<int> rect, bool inverted) override;
    /** True unless single line. */
    bool IsPlastic() const override;

    /** Reads "singleline" (not 0 sets SingleLine, 0 clears it), then the generic attributes. */
    void ProcessAttributes(const MAttributeList& attributes);

    /** The words in reading order. */
    std::vector<MSTMLWord> Words;
    /** FlagBits handed to the text layout. */
    MSet<char> Flags;

private:
    /** One line height of the font the drawer answers for the first word's font value (0 without font). */
    int EmptyHeight(MSTMLState& state) const;
};
