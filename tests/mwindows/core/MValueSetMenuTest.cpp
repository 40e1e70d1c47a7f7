/*
 * Checks how a value-set menu plan is made from a list of texts: which form it takes, which values
 * become entries and how these fall into columns. Tests pass their texts through Plan to
 * MValueSetMenuPlan::Make and read the finished plan. Texts wraps the list as the index-to-content
 * function that Make takes, and Columns flattens the grouped result into strings, so a whole menu
 * is compared at once.
 */
#include "mwindows/core/MValueSetMenu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
std::function<MContent(int)> Texts(const std::vector<std::string>& texts)
{
    // The lambda keeps its own copy of the list, so it stays usable after the caller's vector is
    // gone. operator[] does not check the index, which must lie inside the list.
    return [texts](int i) {
        const std::string& text = texts[static_cast<std::size_t>(i)];
        return MContent(MStringT<60>(text.data(), static_cast<int>(text.size())));
    };
}

std::vector<std::string> Numbered(int count, const std::string& prefix = "Value ")
{
    std::vector<std::string> texts;
    for (int i = 0; i < count; ++i)
        texts.push_back(prefix + std::to_string(i));
    return texts;
}

// The ratio picks the current value by its place among count - 1 steps: 2/3 with four texts is
// index 2, and the default 0 is the first text.
MValueSetMenuPlan Plan(const std::vector<std::string>& texts, double ratio = 0, int columns = 0, bool grouped = true)
{
    return MValueSetMenuPlan::Make(static_cast<int>(texts.size()), ratio, columns, grouped, Texts(texts));
}

TEST(MValueSetMenuTest, FormFollowsCountAndSharedFirstWords)
{
    // Six texts in a row share their first word only when the list has something else around them.
    std::vector<std::string> texts = Numbered(19, "");
    for (int i = 0; i < 6; ++i)
        texts[static_cast<std::size_t>(i + 3)] = "Saw " + std::to_string(i);
    EXPECT_EQ(Plan(texts).Kind, MValueSetMenuPlan::SimpleMenu) << "19 texts";
    texts.resize(25, "Other");
    for (std::size_t i = 19; i < 25; ++i)
        texts[i] = "x" + std::to_string(i);
    // The same run of six is in both lists, so the different result comes from the six texts added
    // since.
    EXPECT_EQ(Plan(texts).Kind, MValueSetMenuPlan::GroupedWindow) << "25 texts";
    EXPECT_EQ(Plan(texts, 0, 0, false).Kind, MValueSetMenuPlan::SimpleMenu) << "grouped menus switched off";
    EXPECT_EQ(Plan(texts, 0, 4).Kind, MValueSetMenuPlan::ButtonGrid);
}

TEST(MValueSetMenuTest, ManyValuesGetListColumns)
{
    EXPECT_EQ(Plan(Numbered(70, "")).ListColumns, 2);
    EXPECT_EQ(Plan(Numbered(40, "")).ListColumns, 1);
}

TEST(MValueSetMenuTest, GroupMarkerListsEveryValueInTableMode)
{
    std::vector<std::string> texts = {"", "Bass # Deep", "Bass # Soft", "Lead # Bright"};
    // The "#" marker is enough for a grouped window here, though the list has just four texts.
    const MValueSetMenuPlan plan = Plan(texts);
    EXPECT_TRUE(plan.TableMode);
    EXPECT_EQ(plan.Kind, MValueSetMenuPlan::GroupedWindow);
    ASSERT_EQ(plan.Entries.size(), 4u) << "all values, the empty one included";
    EXPECT_EQ(plan.Entries[3].Index, 3);
}

TEST(MValueSetMenuTest, EmptyEntriesAreLeftOutAndTheCurrentOneIsMarked)
{
    const MValueSetMenuPlan plan = Plan({"Sine", "", "Saw up", "Square"}, 2.0 / 3.0);
    EXPECT_EQ(plan.Current, 2);
    ASSERT_EQ(plan.Entries.size(), 3u);
    // Index counts in the full list and not in Entries: with the empty text dropped, "Saw up" is
    // entry 1 but value 2.
    EXPECT_EQ(plan.Entries[1].Index, 2);
    EXPECT_EQ(plan.Entries[1].Key.GetSTDString(), "Saw");
    EXPECT_EQ(plan.Entries[1].Content.Data().Font, MStdFont::Bold);
    EXPECT_EQ(plan.Entries[1].Content.Data().TextColor, MStdColor::Red);
    EXPECT_EQ(plan.Entries[0].Content.Data().Font, MStdFont::Default);
}
/** Each column as "[gap] caption: item, item" (the current item marked with "*"). */
std::vector<std::string> Columns(const MValueSetMenuPlan& plan)
{
    std::vector<std::string> lines;
    for (const MValueSetMenuColumn& column : plan.GroupedColumns())
    {
        std::string line = (column.GapBefore ? "| " : "") + column.Caption.GetSTDString() + ":";
        // Bold marks the current entry. Items are joined by plain spaces, so "Warm Pad soft" below
        // stands for the two items "Warm" and "Pad soft".
        for (const MValueSetMenuEntry& item : column.Items)
            line += " " + item.Content.GetText().GetSTDString() + (item.Content.Data().Font == MStdFont::Bold ? "*" : "");
        lines.push_back(line);
    }
    return lines;
}

TEST(MValueSetMenuTest, GroupedColumnsInListMode)
{
    // A run of "Saw" entries, single entries before and after it, and a pair sharing "Pad".
    std::vector<std::string> texts = {"Sine", "Triangle"};
    for (int i = 1; i <= 6; ++i)
        texts.push_back("Saw " + std::to_string(i));
    texts.push_back("Saw wide");
    texts.push_back("Noise");
    texts.push_back("Pad Warm");
    texts.push_back("Pad soft");
    for (int i = 0; i < 10; ++i)
        texts.push_back("x" + std::to_string(i));
    // There are 2 + 6 + 1 + 1 + 2 + 10 = 22 texts, so 3 / 21 makes index 3, "Saw 2", current.
    const MValueSetMenuPlan plan = Plan(texts, 3.0 / 21.0);
    ASSERT_EQ(plan.Kind, MValueSetMenuPlan::GroupedWindow);
    EXPECT_EQ(Columns(plan), (std::vector<std::string>{
                                 ": Sine Triangle",
                                 "| Saw: 1 2* 3 4 5 6 Saw wide",
                                 "| : Noise",
                                 "| Pad: Warm Pad soft",
                                 "| : x0 x1 x2 x3 x4 x5 x6 x7 x8 x9",
                             }))
        << "a digit or capital after the shared word drops it; a lower-case word keeps it";
}

TEST(MValueSetMenuTest, GroupedColumnsInTableMode)
{
    // Ratio 0.25 over four steps is index 1, "Soft". The spaces around "Deep" are trimmed, the
    // empty text gives no item, and a text without the marker lands in a column without caption.
    const MValueSetMenuPlan plan = Plan({"Bass #  Deep ", "Bass # Soft", "", "Lead # Bright", "Plain"}, 0.25);
    ASSERT_TRUE(plan.TableMode);
    EXPECT_EQ(Columns(plan), (std::vector<std::string>{"Bass: Deep Soft*", "| Lead: Bright", "| : Plain"}));
}
} // namespace
