/*
 * Cuts texts into string lists, joins, sorts and copies those lists, and checks keys that carry a
 * hash beside their text. The list tests fill a MStringList, run an operation on it and mostly
 * read the result back through Texts, since comparing MString items directly would hide
 * differences of case and diacritics. The copying test looks at pointers and reference counts
 * instead, and the last test leaves lists aside for MStringAndHashT.
 */
#include "kernel/MStringList.h"

#include "kernel/MStringAndHash.h"

#include "MStringTestHelpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The length is passed along, so the text's end is not searched for. The cast reads the char16_t
// units in place as MChar, which holds only while both have the same size.
MString FromU16(const std::u16string& text)
{
    return MString(reinterpret_cast<const MChar*>(text.data()), int(text.size()));
}

std::vector<std::u16string> Texts(const MStringList& list)
{
    std::vector<std::u16string> texts;
    for (const MString& item : list)
        texts.push_back(Chars(item));
    return texts;
}

} // namespace

TEST(StringListTest, SplitAtACharacter)
{
    struct Case
    {
        const char* Text;
        std::vector<std::u16string> Pieces;
    };
    // A separator closes the piece before it, and what follows the last one is added only if it is
    // not empty. So "a,," gives "a" and "" but no third piece, "," gives one empty piece, and an
    // empty text gives none.
    const Case cases[] = {
        {"a,b", {u"a", u"b"}},
        {"a,,b", {u"a", u"", u"b"}},
        {",a", {u"", u"a"}},
        {"a,", {u"a"}},
        {"a,,", {u"a", u""}},
        {",", {u""}},
        {"", {}},
        {"abc", {u"abc"}},
    };
    for (const Case& c : cases)
    {
        MStringList list;
        MString(c.Text).Split(MChar(','), list);
        EXPECT_EQ(Texts(list), c.Pieces) << c.Text;
    }

    // Pieces are appended; the separator matches exactly.
    MStringList list{"first"};
    MString(u"x\u00e9y\u00c9z").Split(MChar(u'\u00e9'), list);
    EXPECT_EQ(Texts(list), (std::vector<std::u16string>{u"first", u"x", u"y\u00c9z"}));

    // The general form takes the item for empty pieces; the free functions cut alike.
    MStringList general;
    // The text starts with a separator and has two in a row, so "-" stands in for the piece before
    // the first comma and for the one between the second and third.
    MString(",a,,b").SplitT(CutOffClassificators::SpecificCharacter{MChar(',')}, general, MString("-"));
    EXPECT_EQ(Texts(general), (std::vector<std::u16string>{u"-", u"a", u"-", u"b"}));
    MStringList free;
    MSplit(MString("a,,b"), MChar(','), free);
    EXPECT_EQ(Texts(free), (std::vector<std::u16string>{u"a", u"", u"b"}));
}

TEST(StringListTest, SplitAtATextIgnoresTheCaseOfTheSeparator)
{
    struct Case
    {
        const char* Text;
        const char* Separator;
        std::vector<std::u16string> Pieces;
    };
    // The blanks around "AND" stay with the pieces, as only the separator is removed. An empty
    // separator cuts nowhere, and the four dashes in "b----c" are two separators with an empty
    // piece between them.
    const Case cases[] = {
        {"1 AND 2 and 3", "and", {u"1 ", u" 2 ", u" 3"}},
        {"andx", "and", {u"", u"x"}},
        {"xand", "and", {u"x"}},
        {"", "and", {}},
        {"abc", "", {u"abc"}},
        {"a--b----c", "--", {u"a", u"b", u"", u"c"}},
    };
    for (const Case& c : cases)
    {
        MStringList list;
        MString(c.Text).Split(MString(c.Separator), list);
        EXPECT_EQ(Texts(list), c.Pieces) << c.Text << " / " << c.Separator;
    }
}

TEST(StringListTest, JoinPutsTheSeparatorBetweenItems)
{
    EXPECT_EQ(Chars(MStringList({"x", "y", "z"}).GetString(", ")), u"x, y, z");
    EXPECT_EQ(Chars(MStringList({"only"}).GetString(", ")), u"only");
    EXPECT_EQ(Chars(MStringList().GetString(", ")), u"");

    MStringList letters;
    // The letters run through the alphabet again and again, so the last one, at 299, is 'a' + 13,
    // an 'n'.
    for (int i = 0; i < 300; ++i)
        letters.Add(FromU16(std::u16string(1, char16_t(u'a' + i % 26))));
    const MString joined = letters.GetString("");
    ASSERT_EQ(joined.GetLength(), 300);
    EXPECT_EQ(joined[299].Code, u'a' + 299 % 26);

    // Borrowed, inline and shared items, and characters beyond Latin-1, keep their characters.
    const MString longText = FromU16(std::u16string(100, u'\u4e2d'));
    MStringList mixed{"lit", MString(u"\u00e9t\u00e9"), longText};
    EXPECT_EQ(Chars(mixed.GetString(MString(u" \u2013 "))), u"lit \u2013 \u00e9t\u00e9 \u2013 " + std::u16string(100, u'\u4e2d'));
}

TEST(StringListTest, SortingOrdersNaturallyOrWithoutCaseAndDiacritics)
{
    // Digits compare as numbers, so 2 comes before 10, which a comparison by character would
    // reverse.
    MStringList presets{"Preset 10", "Preset 2", "preset 1"};
    presets.SortAlphaNum();
    EXPECT_EQ(Texts(presets), (std::vector<std::u16string>{u"preset 1", u"Preset 2", u"Preset 10"}));

    MStringList words{"b", MString(u"\u00c9"), "a", "B", "e", "A"};
    words.MergeSort();
    EXPECT_EQ(Texts(words), (std::vector<std::u16string>{u"a", u"A", u"b", u"B", u"\u00c9", u"e"}));

    MStringList sorted{"a", "B", "c"};
    // The result is the index of the new item. It goes before an equal one already there, so "b"
    // lands at 1 and pushes "B" to 2.
    EXPECT_EQ(sorted.InsertSorted(MString("b")), 1);
    EXPECT_EQ(Texts(sorted), (std::vector<std::u16string>{u"a", u"b", u"B", u"c"}));
}

TEST(StringListTest, CopiesShareTheItemsText)
{
    const MString longText = FromU16(std::u16string(80, u'x'));
    MStringList list{longText, MString::FromStaticText("literal")};
    MStringList copy(list);
    EXPECT_EQ(copy[0].GetCharacters(), longText.GetCharacters());
    EXPECT_EQ(copy[1].GetKind(), MStringKind::Borrowed);
    // The three owners are longText itself, the item in list and the item in copy. Deleting one
    // item gives back just its own reference.
    EXPECT_EQ(longText.GetReferenceCount(), 3);
    list.DeleteIndex(0);
    EXPECT_EQ(longText.GetReferenceCount(), 2);
}

TEST(StringAndHashTest, KeysHashWithoutCaseAndCompareByHashThenText)
{
    const MStringAndHashT<24> upper(MString::FromStaticText("ABC"));
    const MStringAndHashT<24> lower(MString(u"abc"));
    // Both spellings are held to a fixed number, so a changed hash function fails here even if the
    // two keys still agree with each other.
    EXPECT_EQ(upper.Hash, 3977453403u);
    EXPECT_EQ(lower.Hash, 3977453403u);
    EXPECT_EQ(upper.Text.GetKind(), MStringKind::Borrowed);
    EXPECT_EQ(lower.Text.GetKind(), MStringKind::Inline);
    EXPECT_EQ(MStringAndHashT<24>("").Hash, 0u);
    EXPECT_EQ(MStringAndHashT<24>().Hash, 0u);

    EXPECT_EQ(MStringAndHashT<24>("Name").Compare(MStringAndHashT<24>("name")), 0);
    EXPECT_NE(MStringAndHashT<24>("name").Compare(MStringAndHashT<24>("names")), 0);

    MStringAndHashT<24> key("old");
    const MString longName = FromU16(std::u16string(30, u'n'));
    // Thirty characters do not fit into the key's own 24, so the text moves to a block. The hash
    // must follow each SetString, or the key would compare by its old text.
    key.SetString(longName);
    EXPECT_EQ(key.Text.GetKind(), MStringKind::Shared);
    EXPECT_EQ(key.Hash, MGetStringHash(longName));
    key.SetString(MStringT<4>("ab"));
    EXPECT_EQ(key.Hash, MGetStringHash(MString("AB")));
    EXPECT_EQ(key, MStringAndHashT<24>("aB"));
}
