/*
 * Checks values that hold an index into a fixed table of named entries, where the index is the
 * state and the entry name is its text form. The tests set that index through definition XML, a
 * name, a step, a ratio or a bound integer, then read it back as index, text or ratio. Rows of a
 * case table share one value object, so in the stepping test a row starts from the index the
 * previous row left. Storing writes the entry name as an attribute, and restoring looks the name
 * up again.
 */
#include "mwindows/values/MValueEnum.h"

#include "ValueTestSupport.h"

#include <gtest/gtest.h>

using namespace ValueTestSupport;

namespace
{
using ColorValue = MValueEnumT<MStdColor::Enum>;
using PriorityValue = MValueEnumT<MThread::Priority::Value>;
using IconValue = MValueEnumT<MStdIcon::Enum>;
using CheckValue = MValueEnumT<MCheckBoxState::Enum>;
} // namespace

TEST(MValueEnumTest, DefinitionFromXml)
{
    auto unknown = Defined<ColorValue>(R"(<value type="stdcolor" value="purple"/>)");
    EXPECT_EQ(unknown->GetIndex(), MStdColor::Shape);
    EXPECT_EQ(unknown->GetDefaultIndex(), MStdColor::Shape) << "the default follows the value";
    auto empty = Defined<ColorValue>(R"(<value type="stdcolor" value=""/>)");
    EXPECT_EQ(empty->GetIndex(), MStdColor::Shape);

    // With no value attribute the index starts at Idle while the default is Normal, so the two
    // differ right after the definition and SetDefault reports a change.
    auto bare = Defined<PriorityValue>(R"(<value type="threadpriority"/>)");
    EXPECT_EQ(Text(bare->GetText()), "Idle");
    EXPECT_EQ(bare->GetDefaultIndex(), MThread::Priority::Normal);
    EXPECT_FALSE(bare->IsDefault());
    EXPECT_TRUE(bare->SetDefault());
    EXPECT_EQ(Text(bare->GetText()), "Normal");

    // When both attributes are present they stay independent: value gives index 2 and default
    // gives index 1.
    auto both = Defined<IconValue>(R"(<value type="stdicon" default="right" value="up"/>)");
    EXPECT_EQ(both->GetIndex(), 2);
    EXPECT_EQ(both->GetDefaultIndex(), 1);

    auto layout = Defined<MValueEnumT<MHorizontalObjectLayout::Enum>>(R"(<value value="center"/>)");
    EXPECT_EQ(Text(layout->GetText()), "Center");
    EXPECT_TRUE(layout->IsValueSet());
}

TEST(MValueEnumTest, SteppingStopsAtTheEnds)
{
    CheckValue value;
    // The large shift does not lengthen the step here: the index goes from 0 to 1, not to the last
    // entry 2.
    EXPECT_TRUE(value.UpDown(1, 7));
    EXPECT_EQ(value.GetIndex(), 1);
    value.SetAvailableValue(2);
    EXPECT_FALSE(value.UpDown(1, 0));
    EXPECT_TRUE(value.GetStorage().HasValue());

    IconValue icons;
    // Four units make one entry, the quotient is truncated, and a smaller nonzero amount still
    // moves one. So 3 gives 0 + 1 = 1, 8 gives 1 + 2 = 3, and -13 gives 3 - 3 = 0. The last row
    // stops at 137, the end of 138 entries.
    const struct
    {
        int Amount;
        int Index;
    } cases[] = {{3, 1}, {8, 3}, {-13, 0}, {0, 0}, {7, 1}, {12, 4}, {-1000, 0}, {100000, 137}};
    for (const auto& c : cases)
    {
        icons.Increase(c.Amount);
        EXPECT_EQ(icons.GetIndex(), c.Index) << "Increase(" << c.Amount << ")";
    }
}

TEST(MValueEnumTest, RatiosOfEntries)
{
    CheckValue three;
    for (int i = 0; i < 3; ++i)
    {
        three.SetAvailableValue(i);
        EXPECT_DOUBLE_EQ(three.GetRatio(), i * 0.5);
    }
    // The results fit ratio * count - 0.5 rounded to the nearest index, with a tie going to the
    // even one and the result limited to the table. For three entries 1/3 gives 0.5 and so 0,
    // while 2/3 gives 1.5 and so 2.
    const struct
    {
        double Ratio;
        int Index;
    } threeCases[] = {{1.0 / 3, 0}, {0.34, 1}, {2.0 / 3, 2}, {1.5, 2}, {-1, 0}};
    for (const auto& c : threeCases)
    {
        three.SetRatio(c.Ratio);
        EXPECT_EQ(three.GetIndex(), c.Index) << c.Ratio;
        EXPECT_EQ(Text(three.GetRatioText(c.Ratio)), MCheckBoxState::Names[c.Index]);
    }
    ColorValue five;
    // With five entries these ratios fall exactly on the borders 0.5, 1.5, 2.5 and 3.5, so the
    // even neighbour is chosen: 0, 2, 2 and 4.
    const struct
    {
        double Ratio;
        int Index;
    } fiveCases[] = {{0.2, 0}, {0.4, 2}, {0.6, 2}, {0.8, 4}};
    for (const auto& c : fiveCases)
    {
        five.SetRatio(c.Ratio);
        EXPECT_EQ(five.GetIndex(), c.Index) << c.Ratio;
    }
    // An entry's ratio is index / (count - 1), so index 2 of five gives 2 / 4. An unknown name is
    // read as Shape, index 1, which gives 1 / 4.
    EXPECT_DOUBLE_EQ(five.ParseRatioText("red"), 0.5);
    EXPECT_DOUBLE_EQ(five.ParseRatioText("purple"), 0.25) << "the ratio of the fallback";

    // Every entry of every size keeps its index through its own ratio.
    MValueEnumT<MLocale::Country::Enum> countries;
    for (int i = 0; i < MLocale::Country::Count; ++i)
    {
        countries.SetAvailableValue(i);
        countries.SetRatio(countries.GetRatio());
        ASSERT_EQ(countries.GetIndex(), i);
    }
}

TEST(MValueEnumTest, BoundIntegerIsCorrectedOnceAndReadSafely)
{
    int high = 7;
    // Construction writes the corrected index back into the bound variable, so 7 becomes the last
    // index 2. The variable has to outlive the value that refers to it.
    CheckValue fromHigh(MTypeStorage<int, int>::Bind(high), MCheckBoxState::Off);
    EXPECT_EQ(high, 2);
    int low = -1;
    CheckValue fromLow(MTypeStorage<int, int>::Bind(low), MCheckBoxState::On);
    EXPECT_EQ(low, 0);
    EXPECT_EQ(fromLow.GetDefaultIndex(), MCheckBoxState::On) << "the index is not moved to the default";
    EXPECT_TRUE(fromLow.SetText_("GRAYED"));
    EXPECT_EQ(low, 2);

    // The owner writes its integer out of range later: the text is empty, nothing is read outside.
    low = 99;
    EXPECT_EQ(Text(fromLow.GetText()), "");
    EXPECT_EQ(Text(fromLow.GetAvailableValueText(3)), "");
    // Unlike the text, the ratio limits the index first: 99 counts as 2, and 2 / 2 is 1.
    EXPECT_DOUBLE_EQ(fromLow.GetRatio(), 1);
    low = -5;
    EXPECT_EQ(Text(fromLow.GetText()), "");
}

TEST(MValueEnumTest, AvailableValuesAndCursorsWithoutKeyword)
{
    IconValue icons;
    EXPECT_EQ(icons.GetAvailableValueCount(), 138);
    EXPECT_EQ(Text(icons.GetAvailableValueText(5)), "rightthin");
    EXPECT_TRUE(icons.SetAvailableValue(5));
    EXPECT_EQ(Text(icons.GetText()), "rightthin");

    MValueEnumT<MStdCursor::Enum> cursor;
    // This entry has an empty name, so an empty text does not by itself mean that the index is out
    // of range.
    cursor.SetAvailableValue(MStdCursor::DragAccepted);
    EXPECT_EQ(Text(cursor.GetText()), "");
    cursor.SetAvailableValue(MStdCursor::Hollow);
    EXPECT_EQ(Text(cursor.GetText()), "hollow");
}

TEST(MValueEnumTest, StoredByKeyword)
{
    auto value = Defined<ColorValue>(R"(<value id="Colour" default="text"/>)");
    MXmlItem element("state");
    StoreInto(*value, element);
    EXPECT_EQ(element.GetAttributeCount(), 0);
    value->SetText_("Blue");
    StoreInto(*value, element);
    // The table's spelling is stored, not the typed "Blue", and the attribute is found although
    // the identifier was defined as "Colour".
    EXPECT_EQ(Text(element.GetAttribute("colour", "")), "blue");

    auto back = Defined<ColorValue>(R"(<value id="Colour" default="text"/>)");
    auto stored = ParseElement(ToText(element));
    RestoreFrom(*back, *stored);
    EXPECT_EQ(back->GetIndex(), MStdColor::Blue);
    MXmlItem missing("state");
    // A missing attribute sets the default again, so Blue from the previous restore does not
    // remain.
    RestoreFrom(*back, missing);
    EXPECT_EQ(back->GetIndex(), MStdColor::Text);
}
