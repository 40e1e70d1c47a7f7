#include "mwindows/core/MValueSetMenu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
std::function<MContent(int)> Texts(const std::vector<std::string>& texts)
{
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
    EXPECT_EQ(plan.Entries[1].Index, 2);
    EXPECT_EQ(plan.Entries[1].Key.GetSTDString(), "Saw");
    EXPECT_EQ(plan.Entries[1].Content.Data().Font, MStdFont::Bold);
    EXPECT_EQ(plan.Entries[1].Content.Data().TextColor, MStdColor::Red);
    EXPECT_EQ(plan.Entries[0].Content.Data().Font, MStdFont::Default);
}
} // namespace
