/*
 * Pins down the rules for comparing, ordering, searching and replacing text. Comparison folds
 * diacritics to their base letter, and case as well unless the CS form is used; plain substring
 * search folds ASCII case only, while a prepared MStringSearch also folds diacritics. Most checks
 * use exact return values and not just signs, so a change in folding or in the returned difference
 * shows up here. Many of them mix 8-bit literals with 16-bit text, or strings of different
 * capacities, because the result must not depend on how a text is stored.
 */
#include "kernel/MString.h"
#include "kernel/MStringSearch.h"

#include "MStringTestHelpers.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace
{
// Compares whole texts: both offsets are 0 and INT_MAX sets no limit, so the end of the text stops
// the comparison.
int Compare(const MStringT<60>& a, const MStringT<60>& b)
{
    return CompareStrings(a, 0, b, 0, INT_MAX);
}

int CompareCS(const MStringT<60>& a, const MStringT<60>& b)
{
    return CompareStringsCS(a, 0, b, 0, INT_MAX);
}

// The casts rely on MChar having the same layout as one char16_t. Both texts must end in a zero,
// since no length is passed.
int Natural(const char16_t* a, const char16_t* b)
{
    return CompareStringsAlphaNumTemplate(reinterpret_cast<const MChar*>(a), reinterpret_cast<const MChar*>(b), INT_MAX);
}
} // namespace

TEST(MStringCompareTest, FoldsDiacriticsAndAsciiCase)
{
    struct Case
    {
        MStringT<60> a;
        MStringT<60> b;
        int insensitive;
        int sensitive;
    };
    const Case cases[] = {
        {MStringT<60>(u"\u00C9lan"), "elan", 0, -32},
        {MStringT<60>(u"\u00C9lan"), "Elan", 0, 0},
        {"elan", "Elan", 0, 32},
        {"abc", "abd", -1, -1},
        {"ab", "abc", -99, -99},
        {"", "", 0, 0},
        {"abc", "", 97, 97},
        {MStringT<60>(u"\u03A3"), MStringT<60>(u"\u03C3"), 0x03A3 - 0x03C3, 0x03A3 - 0x03C3},
        {MStringT<60>(u"Stra\u00DFe"), "Strasse", 0xDF - 's', 0xDF - 's'},
        {MStringT<60>(u"\u01D5ber"), "uber", 0, 'U' - 'u'},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(Compare(c.a, c.b), c.insensitive) << c.a.GetSTDString() << " / " << c.b.GetSTDString();
        EXPECT_EQ(CompareCS(c.a, c.b), c.sensitive) << c.a.GetSTDString() << " / " << c.b.GetSTDString();
    }
}

TEST(MStringCompareTest, OffsetsAndCounts)
{
    const MStringT<60> a("xxHello");
    const MStringT<24> b(u"hELLO world");
    EXPECT_EQ(CompareStrings(a, 2, b, 0, 5), 0);
    // The first five characters match. At the sixth, a has ended and b has a blank, so the result
    // is 0 - 32.
    EXPECT_EQ(CompareStrings(a, 2, b, 0, 6), -' ');
    EXPECT_EQ(CompareStrings(a, 0, b, 0, 0), 0);
    // A count of zero or less compares nothing, which makes the texts equal even though their
    // first characters differ.
    EXPECT_EQ(CompareStrings(a, 0, b, 0, -4), 0);
    // The offsets skip to "ello" and "ELLO", so the first pair already decides.
    EXPECT_EQ(CompareStringsCS(a, 3, b, 1, 4), 'e' - 'E');
}

TEST(MStringCompareTest, TemplatesOnEveryPairingOfStoredForms)
{
    const MChar wide[] = {MChar(u'\u00C0'), MChar('b'), MChar(0)};
    EXPECT_EQ(CompareStringsTemplate("ab", wide, INT_MAX), 0);
    EXPECT_EQ(CompareStringsTemplate(wide, "AB", INT_MAX), 0);
    EXPECT_EQ(CompareStringsTemplate(wide, wide, INT_MAX), 0);
    EXPECT_EQ(CompareStringsTemplate("a", "b", INT_MAX), -1);
    EXPECT_EQ(CompareStringsCSTemplate("Ab", wide, INT_MAX), 0);
    EXPECT_EQ(CompareStringsCSTemplate("ab", wide, INT_MAX), 32);
    // The digits after the blank compare as the numbers 10 and 9; character by character, '1'
    // would come before '9'.
    EXPECT_EQ(CompareStringsAlphaNumTemplate("x 10", "X 9", INT_MAX), 1);
}

// The operators follow the insensitive comparison, diacritics included, with a literal on either
// side and between different capacities. A default-constructed string equals the empty literal.
TEST(MStringCompareTest, Operators)
{
    const MStringT<60> a(u"Caf\u00E9");
    EXPECT_TRUE(a == "cafe");
    EXPECT_TRUE("CAFE" == a);
    EXPECT_TRUE(a == MStringT<24>("CAFE"));
    EXPECT_TRUE(a != "cafes");
    EXPECT_TRUE(a < "cafes");
    EXPECT_TRUE(MStringT<60>("b") > MStringT<60>("A"));
    EXPECT_TRUE(MStringT<60>() == "");
}

TEST(MStringCompareTest, NaturalOrder)
{
    struct Case
    {
        const char16_t* a;
        const char16_t* b;
        int sign;
    };
    // Digits count as a number at the start or after a blank, so "Preset 2" comes before "Preset
    // 10". Directly after a letter they compare as characters, so "Preset2" comes after "Preset10"
    // because '2' is above '1'. Leading zeros do not matter, a minus is not a sign (-5 comes
    // before -6), and 1.5 comes after 1.10.
    const Case cases[] = {
        {u"Preset 2", u"Preset 10", -1},
        {u"Preset2", u"Preset10", 1},
        {u"007 a", u"7 a", 0},
        {u"Pad -5", u"Pad -6", -1},
        {u"1.5", u"1.10", 1},
        {u"10", u"9", 1},
        {u"2", u"2 b", -1},
        {u"2 b", u"2", 1},
        {u"abc", u"ABC", 0},
        {u"\u00C9t\u00E9 3", u"ete 12", -1},
        {u"", u"", 0},
        {u"", u"a", -1},
    };
    for (const Case& c : cases)
    {
        const int result = Natural(c.a, c.b);
        // Reduces the result to -1, 0 or 1, because the table fixes only the direction and not the
        // size of the difference.
        EXPECT_EQ((result > 0) - (result < 0), c.sign) << std::string(c.a, c.a + std::char_traits<char16_t>::length(c.a));
    }
    // A 19-digit run leaves the 64-bit range: the comparison still terminates without traps.
    (void)Natural(u"99999999999999999999999", u"1");
}

TEST(MStringCompareTest, Searches)
{
    const MStringT<60> hello("Hello World");
    EXPECT_EQ(hello.SearchT(MStringT<60>("world"), 0), 6);
    EXPECT_EQ(hello.SearchCST(MStringT<60>("world"), 0), -1);
    EXPECT_EQ(hello.SearchCST(MStringT<60>("World"), 0), 6);
    // The only match starts at 6, before the start offset 7. An offset beyond the end, as in the
    // next check, finds nothing and is not an error.
    EXPECT_EQ(hello.SearchT(MStringT<60>("world"), 7), -1);
    EXPECT_EQ(hello.SearchT(MStringT<60>("o"), 20), -1);
    // The o at 4 lies before the start offset, so the one at 7 is found.
    EXPECT_EQ(hello.SearchT(MStringT<60>("O"), 5), 7);

    const MStringT<60> dashes("a-b-c");
    // The dashes are at 1 and 3. A start beyond the end searches from the end, a start of 2 leaves
    // only the dash at 1, and a start of 0 leaves none.
    EXPECT_EQ(dashes.SearchFromEndT(MStringT<60>("-"), 10), 3);
    EXPECT_EQ(dashes.SearchFromEndT(MStringT<60>("-"), 2), 1);
    EXPECT_EQ(dashes.SearchFromEndT(MStringT<60>("-"), 0), -1);
    EXPECT_EQ(dashes.SearchFromEndT(MStringT<60>("a-b-c-d"), 10), -1);

    // Substring searches fold A-Z only, not diacritics.
    const MStringT<60> accented(u"caf\u00E9");
    EXPECT_EQ(accented.SearchT(MStringT<60>("e"), 0), -1);
    EXPECT_EQ(accented.SearchT(MStringT<60>(u"\u00E9"), 0), 3);

    // The needle taken by value is folded in its own copy.
    const MStringT<60> needle("WORLD");
    EXPECT_EQ(hello.SearchT(needle, 0), 6);
    EXPECT_EQ(Chars(needle), u"WORLD");
}

TEST(MStringCompareTest, Replacements)
{
    MStringT<60> s("aXa");
    // Inserted text is not searched again. Otherwise the replacement "aa", which contains the
    // needle "a", would never come to an end.
    EXPECT_EQ(s.ReplaceAllT(MStringT<60>("a"), MStringT<60>("aa"), 0), 2);
    EXPECT_EQ(Chars(s), u"aaXaa");

    MStringT<60> x("xXx");
    EXPECT_EQ(x.ReplaceAllT(MChar('x'), MStringT<60>("-")), 3);
    EXPECT_EQ(Chars(x), u"---");

    MStringT<60> cs("AbAb");
    // The last argument 1 makes the search case-sensitive, so "ab" is not found in "AbAb"; with 0
    // both pairs are replaced.
    EXPECT_EQ(cs.ReplaceAllT(MStringT<60>("ab"), MStringT<24>("z"), 1), 0);
    EXPECT_EQ(cs.ReplaceAllT(MStringT<60>("ab"), MStringT<24>("z"), 0), 2);
    EXPECT_EQ(Chars(cs), u"zz");

    MStringT<60> once("one one");
    // ReplaceT stops after the first match, and its return value tells whether there was one.
    EXPECT_EQ(once.ReplaceT(MStringT<60>("ONE"), MStringT<60>("two"), 0), 1);
    EXPECT_EQ(Chars(once), u"two one");
    EXPECT_EQ(once.ReplaceT(MStringT<60>("three"), MStringT<60>("x"), 0), 0);

    MStringT<60> unchanged("abc");
    // An empty needle matches nothing here, so the text stays as it is and the count is 0.
    EXPECT_EQ(unchanged.ReplaceAllT(MStringT<60>(), MStringT<60>(), 0), 0);
    EXPECT_EQ(unchanged.ReplaceT(MStringT<60>(), MStringT<60>("x"), 1), 0);
    EXPECT_EQ(Chars(unchanged), u"abc");

    MStringT<60> self("abab");
    // The string is its own needle, so the needle must keep its characters while the target is
    // rewritten.
    EXPECT_EQ(self.ReplaceAllT(self, MStringT<60>("c"), 0), 1);
    EXPECT_EQ(Chars(self), u"c");
}

TEST(MStringCompareTest, PreparedSearch)
{
    MStringSearch umlaut;
    // Unlike SearchT, the prepared search folds diacritics on both sides, so this needle finds a
    // plain a in 8-bit and in 16-bit text.
    umlaut.Initialize(MStringT<60>(u"\u00E4"), 0);
    EXPECT_EQ(umlaut.Search(MStringT<60>(u"B\u00C4R"), 0), 1);
    EXPECT_EQ(umlaut.Search(MStringT<60>("bar"), 0), 1);
    EXPECT_EQ(umlaut.Search(MStringT<60>(u"bar"), 0), 1);

    MStringSearch sensitive;
    // With case kept, the needle still folds to a plain 'a', so it matches "xa" but not "xA".
    sensitive.Initialize(MStringT<60>(u"\u00E4"), 1);
    EXPECT_EQ(sensitive.Search(MStringT<60>(u"xa"), 0), 1);
    EXPECT_EQ(sensitive.Search(MStringT<60>(u"xA"), 0), -1);
    EXPECT_EQ(sensitive.Search(MStringT<60>("xA"), 0), -1);

    MStringSearch sharp;
    sharp.Initialize(MStringT<60>(u"\u00DF"), 0);
    EXPECT_EQ(sharp.Search(MStringT<60>(u"Stra\u00DFe"), 0), 4);
    EXPECT_EQ(sharp.Search(MStringT<60>(u"Strasse"), 0), -1);

    MStringSearch word;
    word.Initialize("needle", 0);
    const MStringT<60> hay(u"a haystack with a NEEDLE and a n\u00E9\u00E9dle");
    // NEEDLE starts at 18. Starting one later skips it and finds the accented word at 31, and from
    // 32 nothing is left.
    EXPECT_EQ(word.Search(hay, 0), 18);
    EXPECT_EQ(word.Search(hay, 19), 31);
    EXPECT_EQ(word.Search(hay, 32), -1);
    EXPECT_EQ(word.Search(MStringT<60>("needl"), 0), -1);
    EXPECT_EQ(word.Search(MStringT<60>("needle"), 0), 0);

    // Characters outside Latin-1 match themselves only, not other characters of the same low byte.
    MStringSearch greek;
    greek.Initialize(MStringT<60>(u"\u03A3\u03B1"), 1);
    EXPECT_EQ(greek.Search(MStringT<60>(u"x\u03A3\u03B1"), 0), 1);
    EXPECT_EQ(greek.Search(MStringT<60>(u"x\u00A3\u00B1"), 0), -1);

    MStringSearch empty;
    empty.Initialize(MStringT<60>(), 0);
    // An empty needle matches at once, so the result is the start offset itself.
    EXPECT_EQ(empty.Search(MStringT<60>("abc"), 2), 2);
}
