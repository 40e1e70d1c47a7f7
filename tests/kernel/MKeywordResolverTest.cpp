/*
 * Pins down how a keyword table turns text into an index: the hash values, the slot layout built
 * from them, and the answers that lookups give. A resolver starts unbuilt and its first Get fills
 * the slots, so checks on slots or hash length come after a lookup. ExpectEveryKeywordFound
 * carries the common part, looking up a whole name array, while the tests add misses and table
 * details of their own. The parser test puts a resolver behind a fallback value.
 */
#include "kernel/MKeywordResolver.h"

#include "kernel/MLocale.h"
#include "kernel/MThread.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// The standard fonts' keywords: up to five characters "large1" to "large4" share their prefix,
// so the hash has to cover six.
const char* const FontNames[8] = {"normal", "bold", "italic", "small", "large1", "large2", "large3", "large4"};

// A table whose last two entries hold no keyword.
const char* const CursorLikeNames[16] = {"arrow", "wait",      "cross", "ibeam",   "link",    "no",
                                         "pen",   "eraser",    "selection", "move", "size",  "arrowud",
                                         "arrowlr", "hollow", "",      ""};

// The first letters already differ, n against h after folding, so one character is enough to tell
// the two apart.
const char* const TwoNames[2] = {"Normal", "Harmonics"};

MStringT<60> Upper(const char* text)
{
    std::string upper(text);
    // Subtracting 32 turns an ASCII small letter into its capital, a (97) into A (65), so a lookup
    // of the result depends on case folding.
    for (char& c : upper)
        c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    return MStringT<60>(upper.c_str());
}

template <int N>
void ExpectEveryKeywordFound(MKeywordResolver<N, 2, int>& resolver, const char* const (&names)[N])
{
    for (int i = 0; i < N; ++i)
    {
        // An entry without text is no keyword, so it has no index that a lookup could return.
        if (names[i][0] == 0)
            continue;
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(resolver.Get(MStringT<60>::FromStaticText(names[i])), i);
        EXPECT_EQ(resolver.Get(Upper(names[i])), i);
        // The same text held as 16-bit characters.
        MStringT<60> wide = MStringT<60>::FromStaticText(names[i]);
        wide.PrepareToModify();
        EXPECT_EQ(resolver.Get(wide), i);
    }
}
} // namespace

TEST(MKeywordResolverTest, HashFoldsOnlyCapitalsAndCoversThePrefix)
{
    using MKeywordResolverDetail::Hash;
    // 1 ^ 97*5 ^ 98*6 ^ 99*7
    EXPECT_EQ(Hash(MStringT<60>("abc"), 3), 285u);
    EXPECT_EQ(Hash(MStringT<60>("ABC"), 3), 285u);
    // The length 3 stops the hash before the d, so the value stays 285.
    EXPECT_EQ(Hash(MStringT<60>("abcd"), 3), 285u);
    EXPECT_EQ(Hash(MStringT<60>(""), 3), 1u);
    // A character above U+00FF contributes its low byte only; 0xE9 is a negative byte.
    EXPECT_EQ(Hash(MStringT<60>(u"\u01E9"), 1), Hash(MStringT<60>(u"\u00E9"), 1));
    // As a signed byte 0xE9 is -23; -23 * 5 is -115, and 1 ^ -115 is -116, which reads as
    // 4294967180 in 32 unsigned bits.
    EXPECT_EQ(Hash(MStringT<60>(u"\u00E9"), 1), static_cast<uint32_t>(1 ^ (-23 * 5)));
    // Latin-1 capitals are not folded.
    EXPECT_NE(Hash(MStringT<60>(u"\u00C9"), 1), Hash(MStringT<60>(u"\u00E9"), 1));
}

TEST(MKeywordResolverTest, FontTableBuildsTheKnownSlots)
{
    MKeywordResolver<8, 2, int> resolver(FontNames);
    EXPECT_FALSE(resolver.IsInitialized());
    // The first lookup builds the table although its text is no keyword.
    EXPECT_EQ(resolver.Get(MStringT<60>("")), -1);
    EXPECT_TRUE(resolver.IsInitialized());
    EXPECT_EQ(resolver.GetHashLength(), 6);
    const std::vector<int32_t> slots(resolver.GetSlots(), resolver.GetSlots() + 8);
    const std::vector<int32_t> next(resolver.GetNextSlot(), resolver.GetNextSlot() + 8);
    EXPECT_EQ(slots, (std::vector<int32_t>{7, 4, 0, 3, 2, 1, 6, 5}));
    // 8, the table size, ends a chain. Slot 2 holds keyword 0 (normal) and leads to slot 1 with
    // keyword 4 (large1); slot 4 holds keyword 2 (italic) and leads to slot 7 with keyword 5
    // (large2).
    EXPECT_EQ(next, (std::vector<int32_t>{8, 8, 1, 8, 7, 8, 8, 8}));
}

TEST(MKeywordResolverTest, FontTableLookups)
{
    MKeywordResolver<8, 2, int> resolver(FontNames);
    ExpectEveryKeywordFound(resolver, FontNames);
    const struct
    {
        const char* Text;
        int Index;
    } cases[] = {
        {"normal", 0}, {"Normal", 0}, {"NORMAL", 0}, {"large4", 7}, {"normalx", -1},
        {"normal ", -1}, {" normal", -1}, {"norma", -1}, {"large", -1}, {"large5", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(resolver.Get(MStringT<60>(c.Text)), c.Index) << '"' << c.Text << '"';
}

TEST(MKeywordResolverTest, EmptyEntriesTakeNoSlotAndNeverMatch)
{
    MKeywordResolver<16, 2, int> resolver(CursorLikeNames);
    ExpectEveryKeywordFound(resolver, CursorLikeNames);
    EXPECT_EQ(resolver.Get(MStringT<60>("")), -1);
    EXPECT_EQ(resolver.Get(MStringT<60>("copy")), -1);
    int freeSlots = 0;
    std::vector<bool> seen(16, false);
    for (int s = 0; s < 16; ++s)
    {
        const int index = resolver.GetSlots()[s];
        if (index < 0)
        {
            ++freeSlots;
            continue;
        }
        // Entries 14 and 15 hold no keyword, so their indices must not turn up in a slot.
        EXPECT_LT(index, 14);
        EXPECT_FALSE(seen[index]) << "keyword " << index << " placed twice";
        seen[index] = true;
    }
    EXPECT_EQ(freeSlots, 2);
}

TEST(MKeywordResolverTest, TwoKeywordsKeepAOneCharacterHash)
{
    MKeywordResolver<2, 2, int> resolver(TwoNames);
    ExpectEveryKeywordFound(resolver, TwoNames);
    EXPECT_EQ(resolver.GetHashLength(), 1);
    // Its one-character hash equals that of Harmonics, so it takes a comparison of the whole text
    // to turn it down.
    EXPECT_EQ(resolver.Get(MStringT<60>("Harmonic")), -1);
}

TEST(MKeywordResolverTest, LargeTablesFindEveryKeyword)
{
    MKeywordResolver<MLocale::Language::Count, 2, int> languages(MLocale::Language::Names);
    ExpectEveryKeywordFound(languages, MLocale::Language::Names);
    MKeywordResolver<MLocale::Country::Count, 2, int> countries(MLocale::Country::Names);
    ExpectEveryKeywordFound(countries, MLocale::Country::Names);
    // Every slot is used, and every chain ends.
    for (int s = 0; s < MLocale::Country::Count; ++s)
    {
        EXPECT_GE(countries.GetSlots()[s], 0);
        int steps = 0;
        // The bound on steps ends the walk if a chain loops: a loop leaves with Count + 1 steps
        // and fails the check below, while a chain through the whole table takes exactly Count.
        for (int t = s; t != MLocale::Country::Count && steps <= MLocale::Country::Count; t = countries.GetNextSlot()[t])
            ++steps;
        EXPECT_LE(steps, MLocale::Country::Count);
    }
}

TEST(MKeywordResolverTest, ParserFallsBackWithoutTouchingTheResolverForEmptyText)
{
    using Parser = MKeywordParser<TwoNames>;
    EXPECT_EQ(Parser::Parse(MStringT<60>(""), 7), 7);
    // Has to stand before the first Parse of a keyword, because that call builds the resolver
    // behind the parser.
    EXPECT_FALSE(Parser::GetResolver().IsInitialized());
    EXPECT_EQ(Parser::Parse(MStringT<60>("harmonics"), 7), 1);
    EXPECT_EQ(Parser::Parse(MStringT<60>("harmonics "), 7), 7);
    EXPECT_TRUE(Parser::GetResolver().IsInitialized());

    EXPECT_EQ(MThread::Priority::ParseString(MStringT<60>("")), MThread::Priority::Normal);
    EXPECT_EQ(MThread::Priority::ParseString(MStringT<60>("highest")), MThread::Priority::Highest);
    EXPECT_EQ(MThread::Priority::ParseString(MStringT<60>("IDLE")), MThread::Priority::Idle);
    EXPECT_EQ(MThread::Priority::ParseString(MStringT<60>("Realtime")), MThread::Priority::Normal);
}
