/*
 * Checks values that pick an entry from a caller's array of strings, addressed by index, text or
 * ratio. The array is passed as pointer plus count, and the value reads its texts from there, so
 * the two have to agree. Text lookup ignores case but needs the whole entry, stepping stops at
 * both ends, and a text that matches nothing leaves the index alone. SetAvailableValue writes an
 * index without checking it; EnsureRange brings it back into the list.
 */
#include "mwindows/values/MValueList.h"

#include "ValueTestSupport.h"

#include <gtest/gtest.h>

using namespace ValueTestSupport;

namespace
{
// 39 entries, like the note lengths of the time editor.
const char* const Lengths[39] = {
    "8/1",  "6/1",  "4/1",   "3/1",  "2/1",   "3/2",  "1/1",  "3/4",  "1/2 D", "1/2",  "1/2 T", "3/8", "1/4 D",
    "1/4",  "1/4 T", "3/16", "1/8 D", "1/8",  "1/8 T", "1/16 D", "1/16", "1/16 T", "1/32 D", "1/32", "1/32 T", "1/64",
    "1/64 T", "1/128", "5/4", "5/8",  "5/16", "7/4",  "7/8",  "7/16", "9/8",  "9/16", "11/8", "11/16", "13/16",
};
const char* const Three[3] = {"Low", "Mid", "High"};
const char* const One[1] = {"Only"};
} // namespace

TEST(MValueListTest, TextEntryIgnoresCase)
{
    // The third argument is the starting index, and entry 13 of the table is "1/4".
    MValueStaticStringList value(Lengths, 39, 13);
    EXPECT_EQ(Text(value.GetText()), "1/4");
    EXPECT_TRUE(value.SetText_("1/8 t"));
    EXPECT_EQ(value.GetIndex(), 18);
    EXPECT_FALSE(value.SetText_("1/7"));
    EXPECT_EQ(value.GetIndex(), 18);
    EXPECT_FALSE(value.SetText_("1/8 T")) << "the same entry again changes nothing";
    // "1/1" is entry 6 and the last index is 38, hence 6 / 38. A text that is not in the list
    // gives 0, the same ratio as the first entry, so the result alone cannot tell the two apart.
    EXPECT_DOUBLE_EQ(value.ParseRatioText("1/1"), 6.0 / 38);
    EXPECT_EQ(value.ParseRatioText("none"), 0);
}

TEST(MValueListTest, RatiosChooseTheEntryWhoseIntervalHoldsThem)
{
    MValueStaticStringList lengths(Lengths, 39, 13);
    // Half of 39 entries is 19.5, and taking off 0.5 gives index 19. Ratios below 0 or above 1 end
    // at the first or last entry.
    const struct
    {
        double Ratio;
        int Index;
    } lengthCases[] = {{0.5, 19}, {1, 38}, {0, 0}, {-3, 0}, {7, 38}};
    for (const auto& c : lengthCases)
    {
        lengths.SetRatio(c.Ratio);
        EXPECT_EQ(lengths.GetIndex(), c.Index) << c.Ratio;
    }
    MValueStaticStringList three(Three, 3, 0);
    // Exact borders go to the even index: 1/3 * 3 - 0.5 is 0.5 and gives 0, 2/3 gives 1.5 and so
    // 2. Just above the first border, 0.34 gives 0.52 and so 1.
    const struct
    {
        double Ratio;
        int Index;
    } threeCases[] = {{1.0 / 3, 0}, {0.34, 1}, {2.0 / 3, 2}, {0.5, 1}};
    for (const auto& c : threeCases)
    {
        three.SetRatio(c.Ratio);
        EXPECT_EQ(three.GetIndex(), c.Index) << c.Ratio;
        EXPECT_EQ(Text(three.GetRatioText(c.Ratio)), Three[c.Index]);
    }
    for (int i = 0; i < 3; ++i)
    {
        three.SetAvailableValue(i);
        EXPECT_DOUBLE_EQ(three.GetRatio(), i * 0.5);
        EXPECT_FALSE(three.SetRatio(three.GetRatio())) << "every entry keeps its own ratio";
    }
    // Reading uses index / 38 and writing uses ratio * 39 - 0.5, so entry i comes back as i + i /
    // 38 - 0.5, at most half an entry away from i. The ends lie exactly on a half and depend on
    // the tie rule and the limit.
    for (int i = 0; i < 39; ++i)
    {
        lengths.SetAvailableValue(i);
        lengths.SetRatio(lengths.GetRatio());
        EXPECT_EQ(lengths.GetIndex(), i);
    }
}

TEST(MValueListTest, SteppingNeverWraps)
{
    MValueStaticStringList value(Lengths, 39, 37);
    EXPECT_TRUE(value.UpDown(1, 3));
    EXPECT_EQ(value.GetIndex(), 38);
    EXPECT_FALSE(value.UpDown(1, 0));
    EXPECT_TRUE(value.GetStorage().HasValue());
    value.SetAvailableValue(10);
    // Four units count as one entry and a smaller amount still moves one: 3 takes 10 to 11, and 9
    // / 4 = 2 takes 11 to 13.
    value.Increase(3);
    EXPECT_EQ(value.GetIndex(), 11);
    value.Increase(9);
    EXPECT_EQ(value.GetIndex(), 13);
    value.Increase(-1000);
    EXPECT_EQ(value.GetIndex(), 0);
    EXPECT_FALSE(value.Increase(0));
}

TEST(MValueListTest, SmallAndEmptyLists)
{
    MValueStaticStringList one(One, 1, 0);
    // With a single entry count - 1 is 0, so the ratio is fixed at 0 instead of dividing. The text
    // for a ratio is empty here, while the text of the value itself still works.
    EXPECT_EQ(one.GetRatio(), 0);
    EXPECT_EQ(Text(one.GetRatioText(0.7)), "");
    EXPECT_EQ(Text(one.GetText()), "Only");
    EXPECT_EQ(one.ParseRatioText("Only"), 0);

    MValueStaticStringList none(nullptr, 0, 0);
    EXPECT_EQ(Text(none.GetText()), "");
    // An empty list has no entry to step to; the index stays 0 although 0 is not a valid entry
    // either.
    none.UpDown(5, 0);
    EXPECT_EQ(none.GetIndex(), 0);
    EXPECT_EQ(none.GetAvailableValueCount(), 0);
}

TEST(MValueListTest, UncheckedIndexGivesAnEmptyText)
{
    MValueStaticStringList value(Three, 3, 1);
    value.SetAvailableValue(7);
    EXPECT_EQ(value.GetIndex(), 7) << "written without correction";
    EXPECT_EQ(Text(value.GetText()), "");
    EXPECT_EQ(Text(value.GetAvailableValueText(-1)), "");
    EXPECT_EQ(Text(value.GetAvailableValueText(3)), "");
    EXPECT_EQ(Text(value.GetAvailableValueText(2)), "High");
    // Index 7 is treated as 2 for the ratio, 2 / 2 = 1, but the stored index is still 7 until
    // EnsureRange corrects it.
    EXPECT_DOUBLE_EQ(value.GetRatio(), 1) << "the ratio limits the index";
    value.EnsureRange();
    EXPECT_EQ(value.GetIndex(), 2);
}

TEST(MValueListTest, StoredByTextInAnyCase)
{
    MValueStaticStringList value(Three, 3, 0);
    MXmlItem element("state");
    StoreInto(value, element);
    EXPECT_EQ(element.GetAttributeCount(), 0);
    value.SetAvailableValue(2);
    StoreInto(value, element);
    EXPECT_EQ(Text(element.GetAttribute("value", "")), "High");

    MValueStaticStringList back(Three, 3, 0);
    auto stored = ParseElement(R"(<state value="mID"/>)");
    RestoreFrom(back, *stored);
    EXPECT_EQ(back.GetIndex(), 1);
    // "Highest" begins with the entry "High", so a match on the beginning alone would wrongly move
    // the index to 2.
    auto unknown = ParseElement(R"(<state value="Highest"/>)");
    RestoreFrom(back, *unknown);
    EXPECT_EQ(back.GetIndex(), 1) << "a stored text that is no entry keeps the entry";
    EXPECT_TRUE(back.SetDefault());
    EXPECT_TRUE(back.IsDefault());
}
