/*
 * Pins down how MPresetManager combines preset trees: merging, category names, exchange indexes
 * and the removal of duplicates and retired folders. Most tests parse small XML snippets, call one
 * static method and compare the tree, written back as text, with the exact expected string, so
 * both content and sibling order count. Where a method returns a count or a flag, that is checked
 * as well. The last test builds its trees in code, because its subject is nesting depth, and then
 * merges a tree into one of its own folders.
 */
#include "mwindows/presets/MPresetManager.h"

#include "kernel/MException.h"
#include "kernel/MStringList.h"

#include "PresetTestSupport.h"

#include <gtest/gtest.h>

using namespace PresetTest;

namespace
{
// One row of the merge table. Target and Source are parsed afresh for each row, Stamp, Mode and
// ByIdentity go to Merge unchanged, Count is the number of presets it must report, and After is
// the target's full text afterwards. Edge labels a failure.
struct MergeCase
{
    const char* Edge;
    const char* Target;
    const char* Source;
    // With -1 the merged presets receive no ExchangeIndex; 0 is a real stamp and is written.
    int Stamp;
    // 0 keeps the target's preset when names match, 1 replaces it where it stands, and 2 appends
    // the source's preset beside it.
    int Mode;
    bool ByIdentity;
    int Count;
    const char* After;
};

/** A chain of depth folders named "d", with one preset in the innermost. */
void BuildChain(MXmlItem& root, int depth, const char* preset)
{
    MXmlItem* folder = &root;
    for (int i = 0; i < depth; ++i)
    {
        // AddSubItem returns the new item, so each pass steps one level down and the loop needs no
        // recursion, whatever the depth.
        folder = folder->AddSubItem(MStringT<60>("Directory"));
        folder->SetAttribute("Name", MVariant(MStringT<60>("d")));
    }
    folder->AddSubItem(MStringT<60>("preset"))->SetAttribute("name", MVariant(MStringT<60>(preset)));
}
} // namespace

TEST(MPresetMergeTest, ModesAddReplaceOrDuplicatePresetsAndFoldersMergeByName)
{
    // A few rows depend on details. A packed source replaces the children but leaves info,
    // Favourite and ExchangeIndex as the target had them. Two source presets named "x" are both
    // added even in mode 1, so a preset just added is not a match for the next one. With
    // ByIdentity, "a" differs in info and is added at the top, while "b" inside the folder still
    // matches by name and mode 0 skips it, giving a count of 1.
    const MergeCase cases[] = {
        {"mode 0 matches names without regard to case", R"(<t><preset name="Pad" v="t"/></t>)",
         R"(<s><preset name="PAD" v="s"/><preset name="New"/></s>)", -1, 0, false, 1,
         R"(<t><preset name="Pad" v="t"/><preset name="New"/></t>)"},
        {"mode 1 replaces in place", R"(<t><preset name="a" v="t"><x/></preset><preset name="b"/></t>)",
         R"(<s><preset name="a" v="s"/></s>)", -1, 1, false, 1, R"(<t><preset name="a" v="s"/><preset name="b"/></t>)"},
        {"packed settings replace only the settings",
         R"(<t><preset name="a" info="mine" Favourite="1" ExchangeIndex="9"><x/></preset></t>)",
         R"(<s><preset name="a" info="theirs" compressed="1">AAAA</preset></s>)", -1, 1, false, 1,
         R"(<t><preset name="a" info="mine" Favourite="1" ExchangeIndex="9" compressed="1">AAAA</preset></t>)"},
        {"mode 2 duplicates at every depth",
         R"(<t><preset name="a"/><Directory Name="f"><preset name="b"/></Directory></t>)",
         R"(<s><preset name="a"/><Directory Name="f"><preset name="b"/></Directory></s>)", -1, 2, false, 2,
         R"(<t><preset name="a"/><Directory Name="f"><preset name="b"/><preset name="b"/></Directory><preset name="a"/></t>)"},
        {"source presets of one name are both added", R"(<t/>)", R"(<s><preset name="x" v="1"/><preset name="x" v="2"/></s>)",
         -1, 1, false, 2, R"(<t><preset name="x" v="1"/><preset name="x" v="2"/></t>)"},
        {"new folders are copied whole", R"(<t><Directory Name="f"/></t>)",
         R"(<s><Directory Name="g"><preset name="a"/><Directory Name="h"><preset name="b"/></Directory></Directory></s>)", -1, 0,
         false, 2,
         R"(<t><Directory Name="f"/><Directory Name="g"><preset name="a"/><Directory Name="h"><preset name="b"/></Directory></Directory></t>)"},
        {"nothing to merge", R"(<t><preset name="a"/></t>)", R"(<s><other/></s>)", 0, 1, false, 0, R"(<t><preset name="a"/></t>)"},
        {"by identity at the top, by name below",
         R"(<t><preset name="a" info="1"/><Directory Name="f"><preset name="b" info="1"/></Directory></t>)",
         R"(<s><preset name="a" info="2"/><Directory Name="f"><preset name="b" info="2"/></Directory></s>)", -1, 0, true, 1,
         R"(<t><preset name="a" info="1"/><Directory Name="f"><preset name="b" info="1"/></Directory><preset name="a" info="2"/></t>)"},
    };
    for (const MergeCase& c : cases)
    {
        auto target = Parse(c.Target);
        auto source = Parse(c.Source);
        EXPECT_EQ(MPresetManager::Merge(*target, *source, c.Stamp, c.Mode, false, c.ByIdentity), c.Count) << c.Edge;
        EXPECT_EQ(Text(*target), c.After) << c.Edge;
    }
}

TEST(MPresetMergeTest, AStampIsAnIntegerOnPresetsAndTextInsideNewFolders)
{
    auto target = Parse(R"(<t><preset name="a"/><Directory Name="f"/></t>)");
    // Gives each route one preset or more: "a" replaces, "n" is new at the top, "in" goes to a
    // folder the target has, and "x" and "y" arrive inside the new folder "g". That makes the
    // count 5.
    auto source = Parse(R"(<s><preset name="a"/><preset name="n"/><Directory Name="f"><preset name="in"/></Directory>
        <Directory Name="g"><preset name="x" ExchangeIndex="7"/><Directory Name="h"><preset name="y"/></Directory></Directory></s>)");
    EXPECT_EQ(MPresetManager::Merge(*target, *source, 0, 1, false, false), 5);
    MPointerList<MXmlItem> list;
    MPresetManager::GetPresetList(*target, list, false);
    // Presets of a level are listed before those in its folders, which is why "n" precedes "in"
    // although folder "f" stands earlier in the tree. The index test below relies on this order.
    ASSERT_EQ(Names(list), "a|n|in|x|y");
    for (int i = 0; i < list.Count; ++i)
    {
        ASSERT_TRUE(list[i]->HasAttribute("ExchangeIndex")) << i;
        // Indexes 3 and 4 are "x" and "y", which came in with the copied folder "g" and carry the
        // stamp as text. The old value 7 on "x" must also have become 0.
        const bool inNewFolder = i >= 3;
        // GetAttribute without a name reads the attribute that HasAttribute has just found, so the
        // check above has to come first.
        EXPECT_EQ(list[i]->GetAttribute().GetType(), inNewFolder ? MVariant::TypeString : MVariant::TypeInt32) << i;
        EXPECT_EQ(list[i]->GetAttribute().GetString(), "0") << i;
    }
}

TEST(MPresetMergeTest, CategoriesComeFromTheFirstFragmentFoundInTheName)
{
    struct Case
    {
        const char* Name;
        const char* Category;
    };
    // Fragments match inside words and without regard to case: "Harp" contains "arp" and "Monkey"
    // contains "key". A name with no known fragment, such as "My folder", comes back unchanged.
    const Case cases[] = {
        {"Synth Pads", "Pad"},  {"Bass Drums", "Drums"},   {"Harp", "Arp"},     {"Monkey", "Keyboards"},
        {"SFX", "FX"},          {"Side effects", "FX"},    {"Leads", "Lead"},   {"Sequences 2", "Sequences"},
        {"Drones", "Drones"},   {"My folder", "My folder"}, {"STRINGS", "Strings"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MPresetManager::GetCategoryName(MStringT<60>(c.Name)).GetSTDString(), c.Category) << c.Name;

    // Two source folders of one category are each appended: the index holds only the target's folders.
    auto target = Parse(R"(<t/>)");
    auto source = Parse(R"(<s><Directory Name="Lead Synths"><preset name="a"/></Directory><Directory Name="Leads"><preset name="b"/></Directory></s>)");
    // The fifth argument turns on category naming, so "Lead Synths" and "Leads" both arrive as
    // "Lead".
    EXPECT_EQ(MPresetManager::Merge(*target, *source, -1, 2, true, false), 2);
    EXPECT_EQ(Text(*target), R"(<t><Directory Name="Lead"><preset name="a"/></Directory><Directory Name="Lead"><preset name="b"/></Directory></t>)");
}

TEST(MPresetMergeTest, UnnamedPresetsWithSettingsAndUnnamedFoldersStopTheMergeWithAClearError)
{
    struct Case
    {
        const char* Target;
        const char* Source;
        bool ByIdentity;
        const char* Message;
    };
    // The second and third rows have an empty source, so the target must be examined even when
    // there is nothing to add.
    const Case cases[] = {
        {R"(<t/>)", R"(<s><preset><x/></preset></s>)", false, "Cannot merge presets without names."},
        {R"(<t><preset name="a"><x/></preset></t>)", R"(<s/>)", true, "Cannot merge presets without names."},
        {R"(<t><Directory/></t>)", R"(<s/>)", false, "Could not find required attribute (Name)."},
        {R"(<t/>)", R"(<s><Directory/></s>)", false, "Could not find required attribute (Name)."},
    };
    for (const Case& c : cases)
    {
        auto target = Parse(c.Target);
        auto source = Parse(c.Source);
        try
        {
            MPresetManager::Merge(*target, *source, 0, 1, false, c.ByIdentity);
            ADD_FAILURE() << c.Source;
        }
        catch (MException& error)
        {
            EXPECT_EQ(error.GetMessage().GetSTDString(), c.Message) << c.Source;
        }
    }
}

TEST(MPresetMergeTest, OlderFilesLoseTheirDuplicatesAndRetiredFolders)
{
    // Only "X Pad" meets every condition for removal: it has the prefix and an exactly equal name
    // in the "XTD" folder. "X pad" differs in case, "Y Pad" lacks the prefix, and "X Lone" has no
    // copy there.
    auto tree = Parse(R"(<r><preset name="X Pad"/><preset name="X pad"/><preset name="Y Pad"/><preset name="X Lone"/>
        <Directory Name="Library"><Directory Name="XTD"><preset name="X Pad"/><preset name="Y Pad"/></Directory></Directory>
        <Directory Name="Basic shapes"/><Directory Name="complex"/><Directory Name="Complex"/><Directory Name="Special"/></r>)");
    EXPECT_TRUE(MPresetManager::RemoveDuplicatePresetsFromRoot(*tree, "X ", "XTD"));
    EXPECT_TRUE(MPresetManager::RemoveFoldersFromRoot(*tree, MStringList{"Basic shapes", "Complex", "Special"}));
    // The surviving presets now follow the folders, though they preceded them in the input.
    // "complex" stays because retired folder names match by exact case.
    EXPECT_EQ(Text(*tree),
              R"(<r><Directory Name="Library"><Directory Name="XTD"><preset name="X Pad"/><preset name="Y Pad"/></Directory></Directory><Directory Name="complex"/><preset name="X pad"/><preset name="Y Pad"/><preset name="X Lone"/></r>)");

    const std::string before = Text(*tree);
    EXPECT_FALSE(MPresetManager::RemoveDuplicatePresetsFromRoot(*tree, "X ", "xtd")) << "the folder name matches exactly";
    EXPECT_FALSE(MPresetManager::RemoveFoldersFromRoot(*tree, MStringList{"COMPLEX"}));
    EXPECT_EQ(Text(*tree), before);
}

TEST(MPresetMergeTest, ExchangeIndexesAreSetBelowFoldersOnlyWhereAsked)
{
    auto tree = Parse(R"(<r><preset name="a" ExchangeIndex="old"/><preset name="b"/><x><preset name="hidden"/></x>
        <Directory Name="f"><preset name="c"/></Directory></r>)");
    // Without overwriting, "b" and "c" are filled in, giving 2, and "a" keeps "old". The preset
    // inside "x" is not reached, since "x" is not a Directory.
    EXPECT_EQ(MPresetManager::SetExchangeIndex(*tree, false, "5"), 2);
    EXPECT_EQ(Text(*tree), R"(<r><preset name="a" ExchangeIndex="old"/><preset name="b" ExchangeIndex="5"/><x><preset name="hidden"/></x><Directory Name="f"><preset name="c" ExchangeIndex="5"/></Directory></r>)");
    // Overwriting also takes in "a", hence 3; "hidden" is still left out.
    EXPECT_EQ(MPresetManager::SetExchangeIndex(*tree, true, "6"), 3);
}

TEST(MPresetMergeTest, DeeplyNestedFoldersMergeWithoutRecursion)
{
    // Deep enough that one stack frame per level could exhaust the stack in merging, listing or
    // destroying the trees.
    constexpr int Depth = 200000;
    MXmlItem target("t");
    MXmlItem source("s");
    BuildChain(target, Depth, "old");
    BuildChain(source, Depth, "new");
    EXPECT_EQ(MPresetManager::Merge(target, source, -1, 1, false, false), 1);
    MPointerList<MXmlItem> list;
    MPresetManager::GetPresetList(target, list, false);
    EXPECT_EQ(Names(list), "old|new");

    // A source that holds the target merges a copy of itself instead of growing while it is read.
    auto tree = Parse(R"(<r><preset name="a"/><Directory Name="f"><preset name="b"/></Directory></r>)");
    MXmlItem& folder = *tree->GetLastChild();
    // The two merged presets are "a" and the "b" of the copied folder. "f" has no subfolder "f" of
    // its own, so the copy is added as a new one.
    EXPECT_EQ(MPresetManager::Merge(folder, *tree, -1, 2, false, false), 2);
    EXPECT_EQ(Text(*tree), R"(<r><preset name="a"/><Directory Name="f"><preset name="b"/><preset name="a"/><Directory Name="f"><preset name="b"/></Directory></Directory></r>)");
}
