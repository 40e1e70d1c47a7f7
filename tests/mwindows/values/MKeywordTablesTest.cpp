/*
 * Checks the keyword tables of the enumerations and the parsers that turn a keyword back into its
 * index. Tables lists each enumeration with its names, a parser reduced to a common signature, the
 * index for unknown text and a digest of the expected keywords. One test walks that list, so a new
 * enumeration needs only another row there. The other tests pin single texts, the cursors that
 * have no keyword, and the corner targets, whose parser throws instead of falling back.
 */
#include "mwindows/values/MKeywordTables.h"

#include "graphics/MColorOpEnum.h"
#include "kernel/MColor.h"
#include "kernel/MException.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <string>

namespace
{
using Parser = int (*)(const MStringT<60>&);

// One enumeration under test, in a form that lets a single loop handle all of them although their
// types differ.
struct Table
{
    const char* Name;
    const char* const* Names;
    int Count;
    Parser Parse;
    // The index the parser returns for empty or unknown text. It is not always 0: MStdColor gives
    // 1 and MLocale::Language gives 31.
    int Fallback;
    // FNV-1a (64 bits) of the expected keywords joined by line feeds: any keyword out of place
    // or misspelt changes it.
    uint64_t Digest;
};

// Reads count entries as zero-terminated texts, so none of them may be null. An empty text is
// allowed and adds only its separator.
uint64_t Digest(const char* const* names, int count)
{
    uint64_t hash = 0xcbf29ce484222325ULL;
    for (int i = 0; i < count; ++i)
    {
        // The separator goes between keywords and not before the first. Without it "ab", "c" and
        // "a", "bc" would give the same digest.
        if (i > 0)
            hash = (hash ^ '\n') * 0x100000001b3ULL;
        // The cast keeps a character above 127 from being sign-extended, which would flip the
        // upper bits of the hash where char is signed.
        for (const char* c = names[i]; *c != 0; ++c)
            hash = (hash ^ static_cast<unsigned char>(*c)) * 0x100000001b3ULL;
    }
    return hash;
}

// Changes only the letters a to z, by their distance of 32 in ASCII, so the result does not depend
// on the locale.
std::string Upper(const char* text)
{
    std::string upper(text);
    for (char& c : upper)
        c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    return upper;
}

/** A parser of any enumeration as a function giving int. */
template <auto Parse>
int ParseAs(const MStringT<60>& text)
{
    // Parse is a template argument, so each enumeration gets a plain function of its own whose
    // address fits the Parser type.
    return static_cast<int>(Parse(text));
}

// Names is taken as a reference to the array itself, which keeps its length; as a pointer it would
// lose it and std::size would not compile.
template <const auto& Names, auto Parse>
Table Describe(const char* name, int fallback, uint64_t digest)
{
    return Table{name, Names, static_cast<int>(std::size(Names)), &ParseAs<Parse>, fallback, digest};
}

// The numbers in a row are the fallback index and the digest. Adding, renaming or moving a keyword
// changes the digest, so its row has to change along with the table.
const Table Tables[] = {
    Describe<MStdIcon::Names, &MStdIcon::ParseString>("MStdIcon", 0, 0x26c6d2ab5dafe414),
    Describe<MStdBitmap::Names, &MStdBitmap::ParseString>("MStdBitmap", 0, 0xaf0dbdb08a0a5102),
    Describe<MStdFont::Names, &MStdFont::ParseString>("MStdFont", 0, 0x53263fedddc22bea),
    Describe<MAlignment::Names, &MAlignment::ParseString>("MAlignment", 0, 0xb9c5e6ee9d7ab45b),
    Describe<MControlType::Names, &MControlType::ParseString>("MControlType", 2, 0xfda51b789eaec59a),
    Describe<MCaptionType::Names, &MCaptionType::ParseString>("MCaptionType", 0, 0x6d74c4f73269e11e),
    Describe<MStyleMetrics::Names, &MStyleMetrics::ParseString>("MStyleMetrics", 0, 0x598526d9cfcf569e),
    Describe<MHorizontalObjectLayout::Names, &MHorizontalObjectLayout::ParseString>
        ("MHorizontalObjectLayout", 1, 0xaf6666b3737bcd1f),
    Describe<MVerticalObjectLayout::Names, &MVerticalObjectLayout::ParseString>
        ("MVerticalObjectLayout", 1, 0xd8d06d335a089088),
    Describe<MStdColor::Names, &MStdColor::ParseString>("MStdColor", 1, 0x92396d672a762799),
    Describe<MModalValue::Names, &MModalValue::ParseString>("MModalValue", 0, 0xab7e6c7993934973),
    Describe<MStdCursor::Names, &MStdCursor::ParseString>("MStdCursor", 0, 0xc6ec05ffce1a3cbb),
    Describe<MCheckBoxState::Names, &MCheckBoxState::ParseString>("MCheckBoxState", 0, 0x81d4e524591af027),
    Describe<MBitmapFill::Names, &MBitmapFill::ParseString>("MBitmapFill", 0, 0x6ea8f9707ab8960a),
    Describe<MGradientType::Names, &MGradientType::ParseString>("MGradientType", 2, 0xfbead5eb7bf3be4d),
    Describe<MCornerType::Names, &MCornerType::ParseString>("MCornerType", 1, 0x17f753957ae1f2ce),
    Describe<MControlInversionAlgorithm::Names, &MControlInversionAlgorithm::ParseString>
        ("MControlInversionAlgorithm", 3, 0x9384533574404a5f),
    Describe<MThread::Priority::Names, &MThread::Priority::ParseString>
        ("MThread::Priority", 3, 0x6eda66f94ab39125),
    Describe<MLocale::Language::Names, &MLocale::Language::ParseString>
        ("MLocale::Language", 31, 0xed2f89b1e9fc864e),
    Describe<MLocale::Country::Names, &MLocale::Country::ParseString>
        ("MLocale::Country", 0, 0xb0f4dbf9041d6356),
};
} // namespace

// The digest pins the spelling and order of the keywords, and the round trip shows that the parser
// finds each one at its own index, also in capitals.
TEST(MKeywordTablesTest, EveryTableHoldsThePublishedKeywords)
{
    for (const Table& table : Tables)
    {
        // Adds the name of the table to each failure message, since all tables run through the
        // same lines.
        SCOPED_TRACE(table.Name);
        EXPECT_EQ(Digest(table.Names, table.Count), table.Digest);
        for (int i = 0; i < table.Count; ++i)
        {
            // An entry without a keyword cannot be parsed back: empty text gives the fallback, not
            // the index of the entry.
            if (table.Names[i][0] == 0)
                continue;
            EXPECT_EQ(table.Parse(MStringT<60>::FromStaticText(table.Names[i])), i) << table.Names[i];
            EXPECT_EQ(table.Parse(MStringT<60>(Upper(table.Names[i]).c_str())), i) << table.Names[i];
        }
        EXPECT_EQ(table.Parse(MStringT<60>()), table.Fallback);
        EXPECT_EQ(table.Parse("no such keyword"), table.Fallback);
    }
    // The colorization table stands beside the colour and ends with a null entry.
    EXPECT_EQ(Digest(MColorizationBrightnessAlgorithm::Names, 3), 0x88c23dbe87f787d3u);
    // The null entry is why this table is checked apart with a count of 3: std::size would count
    // it as a keyword and Digest would read through it.
    EXPECT_EQ(MColorizationBrightnessAlgorithm::Names[3], nullptr);
    EXPECT_EQ(MColorizationBrightnessAlgorithm::ParseString("linear BRIGHTNESS"), 1);
    EXPECT_EQ(MColorizationBrightnessAlgorithm::ParseString(""), 0);
}

TEST(MKeywordTablesTest, ParsingEdgeCases)
{
    // Apart from case the text must match exactly. "center,top" gives 4, but a space after the
    // comma gives the fallback 0, and a doubled space turns "Round left & right line" from 5 into
    // the fallback 1. Some names stand in both locale tables at different places: "Tonga" is 123
    // as a language and 214 as a country. "english" and "Klingon" both give 31, as that index is
    // also the fallback.
    const struct
    {
        Parser Parse;
        const char* Text;
        int Expected;
    } cases[] = {
        {&ParseAs<&MControlType::ParseString>, "Window", 2},
        {&ParseAs<&MControlType::ParseString>, "slider", 2},
        {&ParseAs<&MThread::Priority::ParseString>, "", 3},
        {&ParseAs<&MGradientType::ParseString>, "vertical double", 2},
        {&ParseAs<&MGradientType::ParseString>, "diagonal", 2},
        {&ParseAs<&MCornerType::ParseString>, "Round left & right line", 5},
        {&ParseAs<&MCornerType::ParseString>, "Round left &  right line", 1},
        {&ParseAs<&MAlignment::ParseString>, "center,top", 4},
        {&ParseAs<&MAlignment::ParseString>, "center, top", 0},
        {&ParseAs<&MAlignment::ParseString>, "YYY", 3},
        {&ParseAs<&MAlignment::ParseString>, "xxx", 7},
        {&ParseAs<&MStyleMetrics::ParseString>, "defaultlistboxitemheight", 8},
        {&ParseAs<&MStdFont::ParseString>, "large4", 7},
        {&ParseAs<&MStdFont::ParseString>, " normal", 0},
        {&ParseAs<&MStdIcon::ParseString>, "Rotate-Left", 18},
        {&ParseAs<&MStdCursor::ParseString>, "HOLLOW", 13},
        {&ParseAs<&MColorOp::ParseString>, "screenmodulate", 6},
        {&ParseAs<&MColorOp::ParseString>, "", 1},
        {&ParseAs<&MColorOp::ParseString>, "Blend", 1},
        {&ParseAs<&MLocale::Language::ParseString>, "english", 31},
        {&ParseAs<&MLocale::Language::ParseString>, "Klingon", 31},
        {&ParseAs<&MLocale::Language::ParseString>, "Default", 0},
        {&ParseAs<&MLocale::Language::ParseString>, "NYNORSK", 141},
        {&ParseAs<&MLocale::Country::ParseString>, "UnitedKingdom", 224},
        {&ParseAs<&MLocale::Country::ParseString>, "unitedstates", 225},
        {&ParseAs<&MLocale::Country::ParseString>, "United Kingdom", 0},
        {&ParseAs<&MLocale::Language::ParseString>, "Tonga", 123},
        {&ParseAs<&MLocale::Country::ParseString>, "Tonga", 214},
        {&ParseAs<&MLocale::Language::ParseString>, "Fiji", 35},
        {&ParseAs<&MLocale::Country::ParseString>, "Fiji", 72},
        {&ParseAs<&MLocale::Language::ParseString>, "Nauru", 83},
        {&ParseAs<&MLocale::Country::ParseString>, "Nauru", 149},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.Parse(MStringT<60>(c.Text)), c.Expected) << '"' << c.Text << '"';
}

TEST(MKeywordTablesTest, CursorsWithoutKeyword)
{
    // These two cursors exist as values but have an empty name, so no text leads to them.
    EXPECT_STREQ(MStdCursor::Names[MStdCursor::DragAccepted], "");
    EXPECT_STREQ(MStdCursor::Names[MStdCursor::DropRefused], "");
    // Empty text must not match the first empty name in the table; it gives the fallback, which is
    // the arrow.
    EXPECT_EQ(MStdCursor::ParseString(""), MStdCursor::Arrow);
    EXPECT_EQ(MStdCursor::ParseString("copy"), MStdCursor::Arrow);
}

TEST(MKeywordTablesTest, CornerLayoutTargets)
{
    // The position in this list is the expected result: the four corners are 0 to 3, then left 4,
    // top 5, right 6 and bottom 7.
    const char* const targets[] = {"corner0", "corner1", "Corner2", "CORNER3", "left", "Top", "right", "bottom"};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(MParseCornerLayoutTarget(MStringT<60>(targets[i])), i) << targets[i];
    // There is no fallback here: unknown text, empty text and a corner number past 3 each throw.
    for (const char* text : {"middle", "", "corner4"})
    {
        try
        {
            MParseCornerLayoutTarget(MStringT<60>(text));
            // Runs only if the call returned, and records which text was accepted; the loop then
            // goes on with the next one.
            ADD_FAILURE() << '"' << text << "\" was taken";
        }
        catch (MException& e)
        {
            EXPECT_EQ(e.GetMessage(), MStringT<60>("Invalid target for corner layout."));
        }
    }
}
