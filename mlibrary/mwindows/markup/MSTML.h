#pragma once

// The styled-text markup document: the root container of the item tree and the receiver of
// the markup tokenizer, with the style stacks that give each word its font and colour, the
// tag table, tag sets (the markup's macros) and the pictures that "img" tags refer to.

#include "graphics/MGraphicsForward.h"
#include "mwindows/MWindowsForward.h"
#include "mwindows/markup/MSTMLItem.h"

#include "kernel/MXmlParser.h"

#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

/**
 * A markup document. Built empty, given SingleLine by its owner, loaded once (Load), then
 * measured and painted many times (Paint, GetWidth, the item protocol). Nothing in markup is
 * an error: unknown tags do nothing, unbalanced tags are tolerated, content where no
 * container is current is dropped. Used by one thread at a time (the GUI thread, under the
 * lock of the content that shows it). Copies (for the content that owns the document) carry
 * the items, the picture table and SingleLine, with a fresh parsing state.
 */
class MSTML : public MSTMLContainer, public MMLParser
{
public:
    /** A picture that "img" tags name by id; Id -1 marks a free slot. Not owned. */
    struct Image
    {
        int32_t Id = -1;
        MBitmap* Bitmap = nullptr;
        MAlphaMask* Mask = nullptr;
    };

    /** A recorded tag set: the tags between "<tagset name=...>" and "</tagset>". */
    struct TagSet
    {
        struct Tag
        {
            MStringT<60> Name;
            /** A copy of the recorded tag's attributes. */
            MAttributeList Attributes;
            /** The recorded tag was an end tag. */
            bool End = false;
        };

        MStringT<60> Name;
        std::vector<Tag> Tags;
    };

    /** Number of picture slots. */
    static constexpr int ImageSlots = 64;
    /** Tag sets replayed from within replays deeper than this are ignored. */
    static constexpr int MaxReplayDepth = 16;
    /** Tag sets and their tags replayed in one load, at most; further replays are ignored. */
    static constexpr int MaxReplays = 65536;
    /** This document's bound on replays: MaxReplays, unless lowered (fuzzing keeps its documents small). */
    int32_t ReplayLimit = MaxReplays;
    /** Rows ("tr", "li") nested deeper than this are ignored. */
    static constexpr int MaxRowNesting = 8;

    MSTML();
    /** The items (container copy), the picture table and SingleLine; the parsing state starts afresh. */
    MSTML(const MSTML& source);
    ~MSTML() override;

    //==========================================================================
    // Loading

    /** The parsing state for a new load (the items, RowStack, SingleLine and Images stay). */
    void InitializeState();

    /**
     * InitializeState, then the markup tokenizer over the text. A syntax error of the
     * tokenizer throws its MException; the items built before it stay.
     */
    void Load(const MStringT<60>& text);

    /** Handles one start or end tag (see the tag table in MSTML.cpp); returns false. */
    bool ProcessTag(const MStringT<60>& name, MAttributeList& attributes, bool end) override;

    /** Appends text to the open paragraph (opening one); dropped while no container is current; returns false. */
    bool ProcessText(const MStringT<60>& text) override;

    /**
     * Registers a picture under an id for "img" tags, at the first free slot from the id's
     * hash. Returns false and changes nothing when the table is full, the id is -1 or already
     * registered. The document does not own the pictures.
     */
    bool AddImage(int32_t id, MBitmap* bitmap, MAlphaMask* mask);

    /** The picture registered under id, or null. */
    const Image* FindImage(int32_t id) const;

    //==========================================================================
    // Measuring and painting

    using MSTMLContainer::Paint;

    /**
     * Lays the document out for rect and paints it: font -1 means normal, a colour with alpha
     * 0 means the drawer's text colour; inverted paints the background in the text colour.
     */
    void Paint(MDrawer& drawer, MRectT<int> rect, bool inverted, MStdFont::Enum font, MColor colour);

    /**
     * The narrowest width at which the document is no higher than `height` (a binary search
     * between the widest unbreakable part and the natural width); 0 without items.
     */
    int GetWidth(MDrawer& drawer, int height, MStdFont::Enum font);

    //==========================================================================
    // Menu item markup

    /**
     * A one-line menu row: an icon column (shaded, the icon centred; empty for icon -1) and
     * the text, escaped so that it shows as it is, in bold when asked.
     */
    static MStringT<60> GetMenuSTML(MStringT<60> text, MStdIcon::Enum icon, bool bold);

    /**
     * A two-line menu row: the icon column, the text in bold and below it the description at
     * half opacity. Only the text is escaped: the description may carry markup.
     */
    static MStringT<60> GetMenuSTML(MStringT<60> text, const MStringT<60>& description, MStdIcon::Enum icon,
                                    bool bold);

    //==========================================================================
    // Creation operations of the tag handlers

    /** A paragraph with the current alignment and SingleLine, appended to the current container and opened, with one empty word. */
    void CreateParagraph();
    /** Opens a paragraph if none is; appends an empty word after a word with text; styles the last word from the stacks. */
    void CreateParagraphWord();
    /** Makes the object an inline word of the open paragraph, followed by an empty word; dropped without container. */
    void CreateParagraphWord(std::unique_ptr<MSTMLObject> object);
    void ProcessParagraph(const MAttributeList& attributes, bool end);
    void ProcessTextStyle(MStdFont::Enum font, bool end);
    void ProcessTextColor(MStdColor::Enum index, bool end, MColor custom);
    void ProcessTextAlpha(const MAttributeList& attributes, bool end);
    void ProcessTextHorizontalLayout(char layout, const MAttributeList& attributes, bool end);
    void ProcessTableRow(const MAttributeList& attributes, bool end);
    void ProcessTableCell(const MAttributeList& attributes, bool end);
    void ProcessBullet(const MAttributeList& attributes, bool end);

    //==========================================================================
    // Data

    /** Pictures for "img" tags (not owned). */
    std::array<Image, ImageSlots> Images;
    /** MStdFont values; the top is the font of new words, -1 the drawing state's. */
    std::vector<int32_t> FontStack;
    /** MStdColor values; -1 the drawing state's colour. */
    std::vector<int32_t> ColorStack;
    /** Custom colours of "c", pushed and popped with ColorStack; alpha 0 means none. */
    std::vector<MColor> CustomColorStack;
    /** Opacity of new words. */
    std::vector<uint8_t> AlphaStack;
    /** Nesting depth of "ci" tags. */
    int32_t InvertCounter = 0;
    /** Where new paragraphs and objects go; null between "tr" and its first "td" and after a "td" ends. */
    MSTMLContainer* CurrentContainer = nullptr;
    /** The open paragraph that text goes to, or null. */
    MSTMLParagraph* CurrentParagraph = nullptr;
    /** Open table and bullet rows, innermost last (not owned). */
    std::vector<MSTMLTableRow*> RowStack;
    /** Alignment of the next paragraphs: 0 left, 1 centre, 2 right, 3 justify. */
    uint8_t Alignment = 0;
    /** Every paragraph made gets the single-line flag. */
    bool SingleLine = false;
    /** Defined tag sets, in definition order. */
    std::vector<std::unique_ptr<TagSet>> TagSets;
    /** The tag set being recorded, or null. */
    TagSet* RecordingTagSet = nullptr;

private:
    /** Processes the tag sets of a name as a start or an end tag. */
    void ReplayTagSets(const MStringT<60>& name, bool end);
    /** After a row ends: the last cell of the row now on top, or the document. */
    void RestoreContainerAfterRow();
    /** Appends a new row to the current container and opens it; null when rows cannot go there. */
    MSTMLTableRow* OpenRow();
    /** The drawing state of a Paint or GetWidth call. */
    MSTMLState MakeState(MDrawer& drawer, MStdFont::Enum font, MColor colour);

    /** Replays in progress, nested. */
    int32_t ReplayDepth = 0;
    /** Tag sets and tags replayed since the last InitializeState. */
    int32_t ReplayCount = 0;
    /** TagSets by the hash of their names (case and diacritics folded), each list in definition order. */
    std::unordered_map<uint32_t, std::vector<TagSet*>> TagSetsByName;
};
