/*
 * Turns markup into a tree of paragraphs, words, rows and cells, then measures and paints that
 * tree. Tags go to ProcessTag and text to ProcessText; both work on the current container and
 * current paragraph, while stacks of fonts, colours and opacities decide how the next word looks.
 * Style tags start a new word, rows and cells move the current container, and unknown names replay
 * recorded tag sets. Load must reset this state first, and painting prepares the tree for the
 * target size before it draws. The last functions build markup for menu rows.
 */
#include "mwindows/markup/MSTML.h"

#include "graphics/MDrawer.h"
#include "kernel/MEscapeConvertor.h"
#include "kernel/MStringFormatter.h"
#include "kernel/MWordParser.h"
#include "mwindows/markup/MSTMLObject.h"
#include "mwindows/markup/MSTMLParagraph.h"
#include "mwindows/markup/MSTMLSupport_p.h"
#include "mwindows/markup/MSTMLTable.h"
#include "mwindows/values/MKeywordTables.h"

#include <algorithm>
#include <climits>

namespace
{
// Folds the four bytes of the id together by XOR: 0x0102 becomes 0x0103 before the mask. The mask
// needs ImageSlots to be a power of two, and the unsigned copy keeps negative ids from shifting in
// sign bits.
int ImageSlotOf(int32_t id)
{
    const uint32_t bits = static_cast<uint32_t>(id);
    return static_cast<int>((bits ^ (bits >> 8) ^ (bits >> 16) ^ (bits >> 24)) & (MSTML::ImageSlots - 1));
}

/** The font tags and their fonts. */
struct FontTag
{
    const char* Name;
    MStdFont::Enum Font;
};
constexpr FontTag FontTags[] = {
    {"b", MStdFont::Bold},       {"i", MStdFont::Italic},     {"s", MStdFont::Small},
    {"l1", MStdFont::Large1},    {"l2", MStdFont::Large2},    {"l3", MStdFont::Large3},
    {"l4", MStdFont::Large4},    {"normal", MStdFont::Normal},
};

/** The colour tags and their standard colours. */
struct ColorTag
{
    const char* Name;
    MStdColor::Enum Color;
};
constexpr ColorTag ColorTags[] = {
    {"cd", MStdColor::Text}, {"cred", MStdColor::Red}, {"cgreen", MStdColor::Green}, {"cblue", MStdColor::Blue}};

// The position in this table is the alignment number stored in a paragraph's flags, so reordering
// the names changes what they do.
constexpr const char* AlignmentTags[] = {"left", "center", "right", "justify"};
}

//==============================================================================
// Life cycle

MSTML::MSTML()
{
    InitializeState();
}

// Copies the content, the pictures and the line mode but not the parsing state. That state holds
// pointers into the source document, and CurrentContainer has to point to this object.
MSTML::MSTML(const MSTML& source)
    : MSTMLContainer(source), MMLParser(), Images(source.Images), SingleLine(source.SingleLine)
{
    InitializeState();
}

MSTML::~MSTML() = default;

void MSTML::InitializeState()
{
    // Each stack keeps one bottom entry that end tags cannot pop, so back() is valid at any time.
    FontStack.assign(1, -1);
    ColorStack.assign(1, -1);
    CustomColorStack.assign(1, MColor(0, 0, 0, 0));
    AlphaStack.assign(1, 255);
    InvertCounter = 0;
    CurrentContainer = this;
    CurrentParagraph = nullptr;
    // RecordingTagSet and TagSetsByName hold plain pointers to sets owned by TagSets, so the three
    // are reset together.
    RecordingTagSet = nullptr;
    Alignment = 0;
    TagSets.clear();
    TagSetsByName.clear();
    ReplayDepth = 0;
    ReplayCount = 0;
}

void MSTML::Load(const MStringT<60>& text)
{
    // Only parsing state is reset here; registered pictures stay, so they may be added before the
    // text is loaded.
    InitializeState();
    MWordParser parser(text);
    Process(parser);
}

//==============================================================================
// Pictures

bool MSTML::AddImage(int32_t id, MBitmap* bitmap, MAlphaMask* mask)
{
    // Id -1 marks a free slot and cannot be stored. A duplicate id is refused and the first
    // picture stays.
    if (id == -1 || FindImage(id) != nullptr)
        return false;
    const int first = ImageSlotOf(id);
    // Probes slot by slot from the hashed place and wraps around at the end, so it fails only when
    // all slots are taken.
    for (int i = 0; i < ImageSlots; ++i)
    {
        Image& slot = Images[(first + i) & (ImageSlots - 1)];
        if (slot.Id == -1)
        {
            slot = Image{id, bitmap, mask};
            return true;
        }
    }
    return false;
}

const MSTML::Image* MSTML::FindImage(int32_t id) const
{
    if (id == -1)
        return nullptr;
    // Follows the same probe order as AddImage. A free slot does not end the search, so an unknown
    // id costs a full round.
    const int first = ImageSlotOf(id);
    for (int i = 0; i < ImageSlots; ++i)
    {
        const Image& slot = Images[(first + i) & (ImageSlots - 1)];
        if (slot.Id == id)
            return &slot;
    }
    return nullptr;
}

//==============================================================================
// Tags
//
// ProcessTag compares the name with the built-in tags in this order (case and diacritics
// ignored) and runs the first that matches:
//   "tagset"                         start a tag set named by "name" / end the recording
//   any tag while recording          stored in the tag set instead of being processed
//   b i s l1 l2 l3 l4 normal         push / pop a font
//   cd cred cgreen cblue             push / pop a standard colour
//   ci                               invert words (nesting counter)
//   c color=RRGGBB                   push / pop a custom colour
//   alpha value=N                    push / pop an opacity
//   left center right justify        alignment of the next paragraphs, opening one
//   p                                open / close a paragraph
//   header1 header2                  a title paragraph in large1 / large2, set off by empty lines
//   tr td li                         table rows, cells and bullet rows
//   img hline rectangle indicator    objects (their end tags replay tag sets)
//   spacer                           one blank
//   anything else                    replays the tag sets of that name

bool MSTML::ProcessTag(const MStringT<60>& name, MAttributeList& attributes, bool end)
{
    // Tested before the recording check, so that the end tag can stop a recording and a set never
    // contains a tagset tag. A second opening tag simply switches recording to the new set.
    if (name == "tagset")
    {
        if (!end)
        {
            auto set = std::make_unique<TagSet>();
            for (const MAttributeList::Entry& attribute : attributes.GetEntries())
                if (MSTMLSupport::Is(attribute, "name"))
                    set->Name = attribute.Value;
            // The plain pointers are taken before the set moves into TagSets. The set itself lives
            // on the heap, so they stay valid when that vector grows.
            RecordingTagSet = set.get();
            TagSetsByName[MGetStringHash(set->Name)].push_back(set.get());
            TagSets.push_back(std::move(set));
        }
        else
            RecordingTagSet = nullptr;
        return false;
    }
    // Only tags are held back; ProcessText does not look at the recording, so text between them
    // still enters the document.
    if (RecordingTagSet != nullptr)
    {
        RecordingTagSet->Tags.push_back(TagSet::Tag{name, attributes, end});
        return false;
    }
    for (const FontTag& tag : FontTags)
        if (name == tag.Name)
        {
            ProcessTextStyle(tag.Font, end);
            return false;
        }
    for (const ColorTag& tag : ColorTags)
        if (name == tag.Name)
        {
            ProcessTextColor(tag.Color, end, MColor(0, 0, 0, 0));
            return false;
        }
    if (name == "ci")
    {
        // A counter lets inversion nest: after two opening tags and one end tag it is 1, and words
        // stay inverted.
        InvertCounter += end ? -1 : 1;
        if (CurrentContainer != nullptr)
            CreateParagraphWord();
        return false;
    }
    if (name == "c")
    {
        if (end)
            ProcessTextColor(MStdColor::Text, true, MColor(0, 0, 0, 0));
        else
            for (const MAttributeList::Entry& attribute : attributes.GetEntries())
                if (MSTMLSupport::Is(attribute, "color"))
                {
                    MColor custom;
                    custom.ParseString(attribute.Value);
                    // The standard index pushed beside the custom colour keeps both colour stacks
                    // at the same height.
                    ProcessTextColor(MStdColor::Text, false, custom);
                }
        return false;
    }
    if (name == "alpha")
    {
        ProcessTextAlpha(attributes, end);
        return false;
    }
    for (char layout = 0; layout < 4; ++layout)
        if (name == AlignmentTags[static_cast<int>(layout)])
        {
            ProcessTextHorizontalLayout(layout, attributes, end);
            return false;
        }
    if (name == "p")
    {
        ProcessParagraph(attributes, end);
        return false;
    }
    if (name == "header1" || name == "header2")
    {
        const MStdFont::Enum font = name == "header1" ? MStdFont::Large1 : MStdFont::Large2;
        if (!end)
        {
            // The first call leaves an empty paragraph as the blank line and the second opens the
            // one for the title. At the top, where no paragraph is open, no blank line is made.
            if (CurrentParagraph != nullptr)
            {
                ProcessParagraph(attributes, false);
                ProcessParagraph(attributes, false);
            }
            // The font is pushed after the blank line, which therefore keeps the font of the
            // surrounding text; at the end tag it is popped first for the same reason.
            ProcessTextStyle(font, false);
        }
        else
        {
            ProcessTextStyle(font, true);
            ProcessParagraph(attributes, false);
            ProcessParagraph(attributes, false);
        }
        return false;
    }
    if (name == "tr")
    {
        ProcessTableRow(attributes, end);
        return false;
    }
    if (name == "td")
    {
        ProcessTableCell(attributes, end);
        return false;
    }
    if (!end && CurrentContainer != nullptr)
    {
        if (name == "img")
        {
            auto image = std::make_unique<MSTMLImage>();
            image->ProcessAttributes(attributes);
            // A picture becomes a word and flows with the text, while the other three objects
            // become items of the container.
            CreateParagraphWord(std::move(image));
            return false;
        }
        if (name == "hline")
        {
            auto line = std::make_unique<MSTMLLine>();
            line->ProcessAttributes(attributes);
            CurrentContainer->Add(std::move(line));
            // Text after the line must open a new paragraph below it. Rectangles and indicators
            // leave the current paragraph open, so text goes on in it.
            CurrentParagraph = nullptr;
            return false;
        }
        if (name == "rectangle")
        {
            auto rectangle = std::make_unique<MSTMLRectangle>();
            rectangle->ProcessAttributes(attributes);
            CurrentContainer->Add(std::move(rectangle));
            return false;
        }
        if (name == "indicator")
        {
            auto indicator = std::make_unique<MSTMLIndicator>();
            indicator->ProcessAttributes(attributes);
            CurrentContainer->Add(std::move(indicator));
            return false;
        }
    }
    if (!end && (name == "img" || name == "hline" || name == "rectangle" || name == "indicator"))
        return false; // an object where no container is current is dropped
    if (name == "li")
    {
        ProcessBullet(attributes, end);
        return false;
    }
    if (name == "spacer")
    {
        // This takes the path of ordinary text, so a spacer at the very start of a paragraph is
        // dropped like any other leading blank.
        ProcessText(MStringT<60>(" "));
        return false;
    }
    ReplayTagSets(name, end);
    return false;
}

void MSTML::ReplayTagSets(const MStringT<60>& name, bool end)
{
    // A tag set may name itself or sets that name each other: the depth bound ends such
    // cycles, and the count bound keeps sets that replay others several times (which grows
    // exponentially with the nesting) from building an unbounded document. Every set replayed
    // counts, even an empty one, so that many sets of one name cost no more than their tags.
    if (ReplayDepth >= MaxReplayDepth)
        return;
    // The map is keyed by hash, so different names can share an entry; the names are compared
    // below.
    const auto found = TagSetsByName.find(MGetStringHash(name));
    if (found == TagSetsByName.end())
        return;
    ++ReplayDepth;
    // Replays never record (a "tagset" tag is never recorded) and never add sets, so the
    // sets and their tags stay where they are while they are replayed.
    for (const TagSet* set : found->second)
    {
        // The count is reset only by InitializeState, so the limit covers the whole document and
        // not one replay.
        if (ReplayCount >= ReplayLimit)
            break;
        ++ReplayCount;
        if (set->Name != name)
            continue;
        const int count = static_cast<int>(set->Tags.size());
        for (int i = 0; i < count && ReplayCount < ReplayLimit; ++i)
        {
            // An end tag undoes the set from its last tag to its first. If bold and then italic
            // were recorded, the end pops italic before bold, as the stacks require.
            const TagSet::Tag& tag = set->Tags[end ? count - 1 - i : i];
            // Recorded end tags already closed their partner during the opening replay, so undoing
            // them again would pop too much.
            if (end && tag.End)
                continue;
            ++ReplayCount;
            // ProcessTag takes the attributes by non-const reference; the copy keeps the recorded
            // tag unchanged for later replays.
            MAttributeList attributes = tag.Attributes;
            ProcessTag(tag.Name, attributes, end || tag.End);
        }
    }
    --ReplayDepth;
}

bool MSTML::ProcessText(const MStringT<60>& text)
{
    // Text between a row's start and its first cell has nowhere to go and is dropped.
    if (CurrentContainer == nullptr)
        return false;
    if (CurrentParagraph == nullptr)
        CreateParagraph();
    std::vector<MSTMLWord>& words = CurrentParagraph->Words;
    // Only the first word of a paragraph is trimmed. If nothing but blanks arrive it stays empty,
    // and the next text is trimmed as well.
    if (words.size() == 1 && words.front().Text.IsEmpty())
    {
        // Blanks at the start of a paragraph's text are dropped.
        MStringT<60> trimmed = text;
        trimmed.CutOffFromBeginningT(CutOffClassificators::Whitespace());
        words.back().Text << trimmed;
    }
    else
        words.back().Text << text;
    return false;
}

//==============================================================================
// Paragraphs and words

void MSTML::CreateParagraph()
{
    if (CurrentContainer == nullptr)
        return;
    auto paragraph = std::make_unique<MSTMLParagraph>();
    // One byte carries both the alignment number and the single-line bit, so that bit is masked
    // out of the alignment before it is set from SingleLine.
    paragraph->Flags = static_cast<char>((Alignment & ~MSTMLParagraph::SingleLine) |
                                         (SingleLine ? MSTMLParagraph::SingleLine : 0));
    paragraph->Words.emplace_back();
    // Must be set before CreateParagraphWord is called, which would otherwise find no paragraph
    // and call back into this method without end.
    CurrentParagraph = paragraph.get();
    CurrentContainer->Add(std::move(paragraph));
    // The word just added is still empty, so this styles it and adds no second one.
    CreateParagraphWord();
}

void MSTML::CreateParagraphWord()
{
    if (CurrentParagraph == nullptr)
    {
        CreateParagraph();
        return; // CreateParagraph styles its first word
    }
    // An empty last word is restyled, not followed by another, so bold and red opened in a row
    // give one word with both. A word that has text keeps its look.
    std::vector<MSTMLWord>& words = CurrentParagraph->Words;
    if (words.empty() || !words.back().Text.IsEmpty())
        words.emplace_back();
    MSTMLWord& word = words.back();
    word.Font = FontStack.back();
    word.ColorIndex = ColorStack.back();
    word.CustomColor = CustomColorStack.back();
    word.Alpha = AlphaStack.back();
    word.Inverted = InvertCounter > 0;
}

void MSTML::CreateParagraphWord(std::unique_ptr<MSTMLObject> object)
{
    if (CurrentContainer == nullptr)
        return;
    // Makes sure the last word is empty, so the object does not take over a word that already
    // holds text.
    CreateParagraphWord();
    MSTMLWord& word = CurrentParagraph->Words.back();
    // The blank makes the word non-empty. The call below therefore starts a fresh word for the
    // following text and does not reuse the object's word.
    word.Text = MStringT<60>(" ");
    word.Object = std::move(object);
    CreateParagraphWord();
}

void MSTML::ProcessParagraph(const MAttributeList& attributes, bool end)
{
    if (!end && CurrentContainer != nullptr)
    {
        CreateParagraph();
        // Applied after creation, so the tag's own attributes act on top of the current alignment
        // for this paragraph.
        CurrentParagraph->ProcessAttributes(attributes);
    }
    else if (end)
        CurrentParagraph = nullptr;
}

void MSTML::ProcessTextStyle(MStdFont::Enum font, bool end)
{
    // An end tag pops the top font whichever font it names. A surplus end tag leaves the bottom
    // entry alone.
    if (!end)
        FontStack.push_back(font);
    else if (FontStack.size() > 1)
        FontStack.pop_back();
    if (CurrentContainer != nullptr)
        CreateParagraphWord();
}

void MSTML::ProcessTextColor(MStdColor::Enum index, bool end, MColor custom)
{
    if (!end)
    {
        // Both stacks grow and shrink together, which is why testing the size of one is enough for
        // the end tag.
        ColorStack.push_back(index);
        CustomColorStack.push_back(custom);
    }
    else if (ColorStack.size() > 1)
    {
        ColorStack.pop_back();
        CustomColorStack.pop_back();
    }
    if (CurrentContainer != nullptr)
        CreateParagraphWord();
}

void MSTML::ProcessTextAlpha(const MAttributeList& attributes, bool end)
{
    if (!end)
    {
        uint8_t alpha = 255;
        for (const MAttributeList::Entry& attribute : attributes.GetEntries())
            if (MSTMLSupport::Is(attribute, "value"))
            {
                alpha = static_cast<uint8_t>(MSTMLSupport::GetInt32(attribute.Value));
                break;
            }
        // An opening tag without a value still pushes 255, so that its end tag has an entry of its
        // own to pop.
        AlphaStack.push_back(alpha);
    }
    else if (AlphaStack.size() > 1)
        AlphaStack.pop_back();
    if (CurrentContainer != nullptr)
        CreateParagraphWord();
}

void MSTML::ProcessTextHorizontalLayout(char layout, const MAttributeList& attributes, bool end)
{
    if (end)
    {
        // The alignment stays for the paragraphs that follow until another alignment tag.
        CurrentParagraph = nullptr;
        return;
    }
    // Remembered even where no container is current, so it takes effect in the next cell.
    Alignment = static_cast<uint8_t>(layout);
    if (CurrentContainer != nullptr)
    {
        CreateParagraph();
        CurrentParagraph->ProcessAttributes(attributes);
    }
}

//==============================================================================
// Rows, cells and bullets

MSTMLTableRow* MSTML::OpenRow()
{
    // A row needs a container to stand in (there is none between "tr" and its first "td"),
    // and rows nest only so deep: measuring content-sized cells visits each level twice.
    if (CurrentContainer == nullptr || static_cast<int>(RowStack.size()) >= MaxRowNesting)
        return nullptr;
    // The container takes ownership and Add returns the item just added, so the cast gives back
    // the row created here.
    MSTMLTableRow* row = static_cast<MSTMLTableRow*>(CurrentContainer->Add(std::make_unique<MSTMLTableRow>()));
    RowStack.push_back(row);
    // Null until the first cell opens; text and objects are dropped meanwhile.
    CurrentContainer = nullptr;
    CurrentParagraph = nullptr;
    return row;
}

void MSTML::RestoreContainerAfterRow()
{
    if (RowStack.empty())
        CurrentContainer = this;
    else
    {
        // After an inner row ends, writing goes on in the last cell of the row around it, or in
        // the document when no row is open. An outer row without cells leaves no container.
        const MList<MSTMLTableCell>& cells = RowStack.back()->Cells;
        CurrentContainer = cells.Count > 0 ? cells[cells.Count - 1] : nullptr;
    }
    CurrentParagraph = nullptr;
}

void MSTML::ProcessTableRow(const MAttributeList& attributes, bool end)
{
    if (!end)
    {
        if (MSTMLTableRow* row = OpenRow())
            row->ProcessAttributes(attributes);
    }
    else if (!RowStack.empty())
    {
        RowStack.pop_back();
        RestoreContainerAfterRow();
    }
}

void MSTML::ProcessTableCell(const MAttributeList& attributes, bool end)
{
    // A cell tag outside a row is ignored, and the text stays in the current container.
    if (RowStack.empty())
        return;
    MSTMLTableRow& row = *RowStack.back();
    if (!end)
    {
        auto cell = std::make_unique<MSTMLTableCell>();
        cell->ProcessAttributes(attributes);
        // The pointer is taken before the row receives the cell. A cell left open needs no end tag
        // here, since the next cell simply becomes the container.
        CurrentContainer = cell.get();
        row.Cells.Add(cell.release());
        CurrentParagraph = nullptr;
    }
    else if (row.Cells.Count > 0)
    {
        // After a cell ends nothing can be added until another cell opens or the row ends.
        CurrentContainer = nullptr;
        CurrentParagraph = nullptr;
    }
}

// A bullet is a row of two cells: an icon cell sized to its content and a text cell that becomes
// the current container. Its end tag closes the row as the end of a table row would, so a bullet
// that is not ended has the next one nested in its text cell.
void MSTML::ProcessBullet(const MAttributeList& attributes, bool end)
{
    if (end)
    {
        if (!RowStack.empty())
            RowStack.pop_back();
        RestoreContainerAfterRow();
        return;
    }
    // Sizes 1 and 2 choose the first two icons and all other numbers the third; without the
    // attribute it is 2.
    int32_t size = 2;
    for (const MAttributeList::Entry& attribute : attributes.GetEntries())
        if (MSTMLSupport::Is(attribute, "size"))
            size = MSTMLSupport::GetInt32(attribute.Value);
    MSTMLTableRow* row = OpenRow();
    if (row == nullptr)
        return;
    auto bullet = std::make_unique<MSTMLImage>();
    bullet->Source = MSTMLImage::StdIcon;
    bullet->SourceValue = size == 1 ? MStdIcon::Bullet1 : size == 2 ? MStdIcon::Bullet2 : MStdIcon::Bullet3;
    bullet->VAlign = MVerticalObjectLayout::Center;
    auto iconCell = std::make_unique<MSTMLTableCell>();
    iconCell->AutoSize = true;
    iconCell->VAlign = MVerticalObjectLayout::Center;
    iconCell->Add(std::move(bullet));
    auto textCell = std::make_unique<MSTMLTableCell>();
    // The text cell is current from the start, so the text after the bullet tag needs no cell tag.
    CurrentContainer = textCell.get();
    row->Cells.Add(iconCell.release());
    row->Cells.Add(textCell.release());
}

//==============================================================================
// Measuring and painting

MSTMLState MSTML::MakeState(MDrawer& drawer, MStdFont::Enum font, MColor colour)
{
    MSTMLState state;
    state.Document = this;
    state.Drawer = &drawer;
    state.Font = font == MStdFont::Default ? MStdFont::Normal : font;
    // A colour with opacity 0 means that none was given, and the drawer's text colour is used;
    // GetWidth passes such a colour.
    state.TextColor = colour.A != 0 ? colour : drawer.GetColor(MStdColor::Text);
    return state;
}

void MSTML::Paint(MDrawer& drawer, MRectT<int> rect, bool inverted, MStdFont::Enum font, MColor colour)
{
    MSTMLState state = MakeState(drawer, font, colour);
    // The items must be prepared for the rectangle's size before they are painted. An edge pair of
    // 0 and 99 gives 100, and the difference is taken in 64 bits so that far apart edges cannot
    // overflow.
    Prepare(state, MVector2DT<int>(MSTMLSupport::ClampToInt(static_cast<long long>(rect.Right) - rect.Left + 1),
                                   MSTMLSupport::ClampToInt(static_cast<long long>(rect.Bottom) - rect.Top + 1)));
    MSTMLContainer::Paint(state, rect, inverted);
}

// Searches for the narrowest width at which the items together are no taller than height. It
// starts between the widest unbreakable item and the width used when there is unlimited room, and
// halves that range. This relies on items not growing taller as they get wider.
int MSTML::GetWidth(MDrawer& drawer, int height, MStdFont::Enum font)
{
    MSTMLState state = MakeState(drawer, font, MColor(0, 0, 0, 0));
    long long low = 0;
    long long high = 0;
    for (MSTMLItem* item : Items)
    {
        low = std::max<long long>(low, item->ComputeTotallyMinimalWidth(state));
        int used = 0;
        // With unlimited width the height is of no interest; the call is made for the width it
        // reports in used.
        item->ComputeMinimalHeight(state, INT_MAX, used);
        high = std::max<long long>(high, used);
    }
    // high holds the narrowest width known to fit and low one taken as too narrow. From 50 and 200
    // the first try is 125; if that fits, the next is 87. If no try fits, high keeps its starting
    // value. Each round measures all items again.
    while (high - low > 1)
    {
        const long long middle = (low + high) / 2;
        long long total = 0;
        for (MSTMLItem* item : Items)
        {
            int used = 0;
            total += item->ComputeMinimalHeight(state, static_cast<int>(middle), used);
        }
        if (total <= height)
            high = middle;
        else
            low = middle;
    }
    return static_cast<int>(high);
}

//==============================================================================
// Menu item markup

namespace
{
/** The escaped text (in bold when asked) and the icon markup of a menu row. */
void MenuPieces(const MStringT<60>& text, MStdIcon::Enum icon, bool bold, MStringT<60>& shownText,
                MStringT<60>& iconMarkup)
{
    // The bold tag is put in before the escaped text is appended; escaping both would show the tag
    // as characters.
    shownText = bold ? MStringT<60>("<b>") : MStringT<60>();
    shownText << MEscapeConvertor::ConvertToXML(text);
    // A value that is no icon (the callers' -1 included) leaves the icon column empty.
    const char* keyword = icon >= 0 && icon < MStdIcon::Count ? MStdIcon::Names[icon] : nullptr;
    iconMarkup = keyword != nullptr ? MStringT<60>(MStringT<60>::Format("<img icon={0} align=center valign=center>")
                                                       .arg(MStringT<60>(keyword)))
                                    : MStringT<60>();
}
}

MStringT<60> MSTML::GetMenuSTML(MStringT<60> text, MStdIcon::Enum icon, bool bold)
{
    MStringT<60> shownText, iconMarkup;
    MenuPieces(text, icon, bold, shownText, iconMarkup);
    // The alignment tag of the second cell needs no end tag, because the end of the cell drops the
    // current paragraph. The arguments fill the places in the order icon, text.
    return MStringT<60>::Format("<tr padding=0 cellspaces=0 height=100%><td valign=center width=MaxStdIconSizeX "
                                "fillalpha=50 padding=3><center>{0}</center></td><td valign=center><left>{1}</td></tr>")
        .arg(iconMarkup)
        .arg(shownText);
}

MStringT<60> MSTML::GetMenuSTML(MStringT<60> text, const MStringT<60>& description, MStdIcon::Enum icon, bool bold)
{
    MStringT<60> shownText, iconMarkup;
    MenuPieces(text, icon, bold, shownText, iconMarkup);
    // The description goes in as markup, without the escaping that the text gets, so a caller with
    // plain text has to escape it first. It stands in its own paragraph below the bold text, at
    // about half opacity (128 of 255).
    return MStringT<60>::Format("<tr padding=0 cellspaces=0 height=100%><td valign=center width=MaxStdIconSizeX "
                                "fillalpha=50 padding=3><center>{0}</center></td><td valign=center autosize=1><left>"
                                "<b>{1}</b><p><alpha value=128>{2}</td></tr>")
        .arg(iconMarkup)
        .arg(shownText)
        .arg(description);
}
