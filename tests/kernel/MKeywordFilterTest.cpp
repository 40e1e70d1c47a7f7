/*
 * Checks that a filter expression splits at "|" into alternative groups and at "&" into words that
 * must all occur somewhere in the text, ignoring case and diacritics. An expression without groups
 * accepts every text.
 */
#include "kernel/MKeywordFilter.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
MStringT<60> Text16(const char16_t* text)
{
    return MStringT<60>(text, static_cast<int>(std::char_traits<char16_t>::length(text)));
}
} // namespace

TEST(MKeywordFilterTest, AlternativesOfWordSets)
{
    // "&" binds tighter than "|": "c" alone satisfies "a&b|c", which a&(b|c) would reject. Empty
    // parts are dropped and do not match everything, so "x|" rejects "abc"; "|" has nothing left
    // and accepts "x" like an empty expression.
    const struct
    {
        const char16_t* Expression;
        const char16_t* Text;
        bool Matches;
    } cases[] = {
        {u"", u"anything", true},           {u"", u"", true},
        {u"a&b|c", u"xaxbx", true},         {u"a&b|c", u"c", true},         {u"a&b|c", u"only a", false},
        {u"a&b|c", u"", false},             {u"Piano", u"GRAND PIANO", true}, {u"pi\u00E1no", u"Piano", true},
        {u"soft&piano", u"piano soft", true}, {u"|", u"x", true},           {u"||x", u"abc", false},
        {u"x|", u"abc", false},             {u"&a", u"b", false},            {u"&a", u"xa", true},            {u"strings|brass&horn", u"brass", false},
    };
    for (const auto& c : cases)
    {
        MKeywordFilter filter;
        filter.Initialize(Text16(c.Expression));
        EXPECT_EQ(filter.Is(Text16(c.Text)), c.Matches)
            << Text16(c.Expression).GetSTDString() << " / " << Text16(c.Text).GetSTDString();
    }
}

TEST(MKeywordFilterTest, InitializeReplacesGroupsAndCopiesAreIndependent)
{
    MKeywordFilter filter;
    filter.Initialize("a&b|c|d");
    EXPECT_EQ(filter.GetGroupCount(), 3);
    // Taken before the next Initialize: if the copy shared its groups, it would lose "c" as well.
    MKeywordFilter copy(filter);
    filter.Initialize("z");
    EXPECT_EQ(filter.GetGroupCount(), 1);
    EXPECT_FALSE(filter.Is("c"));
    EXPECT_TRUE(copy.Is("c"));
    filter.Initialize("");
    EXPECT_EQ(filter.GetGroupCount(), 0);
    EXPECT_TRUE(filter.Is("c"));
}
