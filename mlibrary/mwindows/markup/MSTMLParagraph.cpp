/*
 * Feeds a paragraph's words to the text layout as one run of characters, then measures or paints
 * what the layout makes of them. Prepare, Paint, ComputeMinimalHeight and
 * ComputeTotallyMinimalWidth each build a fresh MSTMLParagraphDataSource and hand it to
 * MRenderingDrawer together with Flags. The source keeps WordIndex, WordStart and Position in
 * step, so that a paragraph index can be turned into a place inside a word; IsFinished has to
 * answer false before a character or object is taken. While painting, the same source also tells
 * the style of the cell that the layout has just returned.
 */
#include "mwindows/markup/MSTMLParagraph.h"

#include "graphics/MAlphaMask.h"
#include "graphics/MDrawer.h"
#include "graphics/MFont.h"
#include "mwindows/markup/MSTMLSupport_p.h"

#include <algorithm>
#include <climits>

using MSTMLSupport::ClampToInt;

namespace
{
int LineHeightOf(MDrawer& drawer, int32_t font)
{
    // A missing font, or one without a processor, counts as height 0, so callers can take a
    // maximum or add a fallback without a null check.
    const MFont* answered = drawer.GetFont(static_cast<MStdFont::Enum>(font));
    return answered != nullptr && answered->Processor != nullptr ? answered->Processor->LineHeight : 0;
}

std::unique_ptr<MSTMLObject> DuplicateObject(const std::unique_ptr<MSTMLObject>& object)
{
    if (object == nullptr)
        return nullptr;
    // Duplicate answers through the item base type, so ownership is released and wrapped again.
    // The cast is unchecked: it holds only while an inline object duplicates into another
    // MSTMLObject.
    return std::unique_ptr<MSTMLObject>(static_cast<MSTMLObject*>(object->Duplicate().release()));
}
}

//==============================================================================
// MSTMLWord

MSTMLWord::MSTMLWord(const MSTMLWord& source)
    : Object(DuplicateObject(source.Object)), Text(source.Text), Font(source.Font), ColorIndex(source.ColorIndex),
      CustomColor(source.CustomColor), Alpha(source.Alpha), Inverted(source.Inverted)
{
}

MSTMLWord& MSTMLWord::operator=(const MSTMLWord& source)
{
    // The right side is a temporary, so the move assignment is chosen and nothing recurses. The
    // copy is complete before the old object goes, so a duplication that throws leaves this word
    // as it was.
    if (this != &source)
        *this = MSTMLWord(source);
    return *this;
}

MSTMLWord::~MSTMLWord() = default;

//==============================================================================
// MSTMLParagraph::MSTMLParagraphDataSource

MSTMLParagraph::MSTMLParagraphDataSource::MSTMLParagraphDataSource(MSTMLState& state, MSTMLParagraph& paragraph)
    : State(&state), Paragraph(&paragraph)
{
    // FillState indexes Words without a check, so a paragraph without words keeps the default
    // style.
    if (!paragraph.Words.empty())
        FillState();
}

void MSTMLParagraph::MSTMLParagraphDataSource::FillState()
{
    const MSTMLWord& word = Paragraph->Words[WordIndex];
    // An object word changes only the inversion; colour and font stay those of the text word taken
    // on before it.
    if (word.Object == nullptr)
    {
        MDrawer& drawer = *State->Drawer;
        MColor colour = word.ColorIndex == -1 ? State->TextColor
                                              : drawer.GetColor(static_cast<MStdColor::Enum>(word.ColorIndex));
        // Adding 1 lets Alpha 255 keep the opacity exactly: 256 * 255 >> 8 is 255. An opacity of
        // 127 with Alpha 128 gives 128 * 128 >> 8 = 64.
        colour.A = static_cast<unsigned char>(((colour.A + 1) * word.Alpha) >> 8);
        if (word.CustomColor.A > 0)
        {
            // A custom colour gives only its hue and opacity: it keeps the brightness of the
            // colour the word would have had, so that it reads on the style's background.
            MColor custom = word.CustomColor;
            custom.A = static_cast<unsigned char>(((custom.A + 1) * word.Alpha) >> 8);
            const MColor adjusted = drawer.AdjustColor(custom);
            const unsigned brightness = colour.GetMaxChannel();
            const unsigned m = adjusted.GetMaxChannel();
            // An adjusted colour of (200, 100, 50) with m 200 and brightness 100 becomes (100, 50,
            // 25). When m is 0 there is no hue to scale: the result is a grey of that brightness,
            // and the division by 0 is avoided.
            const auto scale = [&](unsigned char c) {
                return static_cast<unsigned char>(m == 0 ? brightness : c * brightness / m);
            };
            colour = MColor(scale(adjusted.R), scale(adjusted.G), scale(adjusted.B), adjusted.A);
        }
        CurrentColor = colour;
        CurrentFont = drawer.GetFont(static_cast<MStdFont::Enum>(word.Font == -1 ? State->Font : word.Font));
    }
    CurrentInverted = word.Inverted;
}

bool MSTMLParagraph::MSTMLParagraphDataSource::IsFinished()
{
    const std::vector<MSTMLWord>& words = Paragraph->Words;
    const int count = static_cast<int>(words.size());
    if (WordIndex < count && Position < words[WordIndex].Text.GetLength())
        return false;
    while (WordIndex + 1 < count)
    {
        // Has to be done before WordIndex moves on, since SeekToCharacter later derives Position
        // from WordStart.
        WordStart += words[WordIndex].Text.GetLength();
        ++WordIndex;
        Position = 0;
        // Empty words are passed over without taking on their style.
        if (!words[WordIndex].Text.IsEmpty())
        {
            FillState();
            return false;
        }
    }
    // No text is longer than INT_MAX, so further calls keep answering true until SeekToCharacter
    // sets Position again. WordIndex stays on the last word.
    Position = INT_MAX;
    return true;
}

bool MSTMLParagraph::MSTMLParagraphDataSource::IsCharacter()
{
    return GetCurrentObject() == nullptr;
}

// Text is indexed with no check here and the font is the one FillState took on last, so IsFinished
// must have answered false just before.
MFont* MSTMLParagraph::MSTMLParagraphDataSource::GetNextCharacter(MChar* code)
{
    *code = Paragraph->Words[WordIndex].Text[Position++];
    return CurrentFont;
}

MVector2DT<int> MSTMLParagraph::MSTMLParagraphDataSource::GetNextObjectSize()
{
    // Steps past the single character of the object word, so that the next IsFinished moves on to
    // the following word.
    ++Position;
    MSTMLObject* object = GetCurrentObject();
    return object != nullptr ? object->GetObjectSize(*State) : MVector2DT<int>(0, 0);
}

void MSTMLParagraph::MSTMLParagraphDataSource::SeekToCharacter(int index)
{
    const std::vector<MSTMLWord>& words = Paragraph->Words;
    const int count = static_cast<int>(words.size());
    if (count == 0)
        return;
    index = std::max(index, 0);
    // The character lies in the first word that ends at or after it. The layout seeks line by
    // line, forward and back to the start of the current line, so the walk starts from the
    // current word rather than from word 0 (same result, without a pass over the whole
    // paragraph for every line).
    while (WordIndex > 0 && WordStart >= index)
    {
        --WordIndex;
        WordStart -= words[WordIndex].Text.GetLength();
    }
    // With words of 3 and 4 characters, index 3 stops at the end of word 0, not at the start of
    // word 1; the next IsFinished steps over and takes on word 1's style. An index past the end
    // stays in the last word, where IsFinished answers true.
    while (WordIndex + 1 < count && WordStart + words[WordIndex].Text.GetLength() < index)
    {
        WordStart += words[WordIndex].Text.GetLength();
        ++WordIndex;
    }
    Position = index - WordStart;
    FillState();
}

MSTMLObject* MSTMLParagraph::MSTMLParagraphDataSource::GetCurrentObject() const
{
    const std::vector<MSTMLWord>& words = Paragraph->Words;
    return WordIndex < static_cast<int>(words.size()) ? words[WordIndex].Object.get() : nullptr;
}

//==============================================================================
// MSTMLParagraph

MSTMLParagraph::~MSTMLParagraph() = default;

std::unique_ptr<MSTMLItem> MSTMLParagraph::Duplicate() const
{
    return std::make_unique<MSTMLParagraph>(*this);
}

void MSTMLParagraph::ProcessAttributes(const MAttributeList& attributes)
{
    for (const MAttributeList::Entry& attribute : attributes.GetEntries())
    {
        if (MSTMLSupport::Is(attribute, "singleline"))
        {
            // The other bits are kept apart first so that the alignment survives. If the attribute
            // is given twice, the last one counts.
            const char others = static_cast<char>(Flags.GetBits() & ~SingleLine);
            Flags = MSTMLSupport::GetInt32(attribute.Value) != 0 ? static_cast<char>(others | SingleLine) : others;
        }
    }
    MSTMLItem::ProcessAttributes(attributes);
}

int MSTMLParagraph::EmptyHeight(MSTMLState& state) const
{
    return LineHeightOf(*state.Drawer, Words.empty() ? -1 : Words.front().Font);
}

int MSTMLParagraph::Prepare(MSTMLState& state, MVector2DT<int> size)
{
    MSTMLParagraphDataSource source(state, *this);
    // The rectangle's edges are inclusive: a width of 100 runs from 0 to 99. Subtracting 1LL
    // widens the difference before it is clamped.
    const MRenderingDrawer layout(
        MRectT<int>(0, 0, ClampToInt(size.X - 1LL), ClampToInt(size.Y - 1LL)), source, Flags);
    Height = layout.TotalHeight != 0 ? layout.TotalHeight : EmptyHeight(state);
    return Height;
}

// Measures without storing Height, unlike Prepare, so a width can be tried out without changing
// the prepared height.
int MSTMLParagraph::ComputeMinimalHeight(MSTMLState& state, int width, int& usedWidth)
{
    MSTMLParagraphDataSource source(state, *this);
    const int height = MRenderingDrawer::ComputeMinimalHeight(source, width, &usedWidth, Flags);
    return height != 0 ? height : EmptyHeight(state);
}

int MSTMLParagraph::ComputeTotallyMinimalWidth(MSTMLState& state)
{
    MSTMLParagraphDataSource source(state, *this);
    return MRenderingDrawer::ComputeTotallyMinimalWidth(source, Flags);
}

int MSTMLParagraph::ComputeTotallyMinimalHeight(MSTMLState& state)
{
    int height = 0;
    for (const MSTMLWord& word : Words)
        height = std::max(height, LineHeightOf(*state.Drawer, word.Font));
    return height;
}

void MSTMLParagraph::Paint(MSTMLState& state, MRectT<int> rect, bool inverted)
{
    MDrawer& drawer = *state.Drawer;
    MSTMLParagraphDataSource source(state, *this);
    MRenderingDrawer layout(rect, source, Flags);
    const MColor text = MSTMLSupport::ShapeInTextColor(drawer);
    // Inside inverted surroundings the text colour is already the background, so an inverted word
    // needs the complement to stand out.
    const MColor highlight = inverted ? MSTMLSupport::Complement(text) : text;
    const bool content = InvertRect(state, rect, inverted, 0, 255);

    MRenderingNextParams step;
    // GetNext moves the source along, and the Current values read below belong to the cell in
    // step, so they must be read before the next call.
    while (layout.GetNext(step))
    {
        if (source.CurrentInverted)
            drawer.FillRectangle(step.Cell, highlight, MColorOp::AlphaBlend);
        // Two inversions cancel out: an inverted word inside inverted content is painted in its
        // normal colour.
        const bool flipped = source.CurrentInverted != content;
        if (step.IsObject)
        {
            if (MSTMLObject* object = source.GetCurrentObject())
                object->Paint(state, step.Cell, flipped);
        }
        else if (step.Mask != nullptr)
        {
            MColor colour = source.CurrentColor;
            if (flipped)
                colour.SetMostDifferentBrightness();
            const MVector2DT<int> at = step.MaskPosition;
            // Glyphs of far-off cells come at the end of the int range: their edges are summed wide.
            const MRectT<int> target(at.X, at.Y, ClampToInt(static_cast<long long>(at.X) + step.Mask->Size.X - 1),
                                     ClampToInt(static_cast<long long>(at.Y) + step.Mask->Size.Y - 1));
            drawer.AlphaMask(target, *step.Mask, MVector2DT<int>(0, 0), colour, MColorOp::AlphaBlend);
        }
    }
}

bool MSTMLParagraph::IsPlastic() const
{
    return !Flags.Has(SingleLine);
}
