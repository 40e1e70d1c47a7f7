/*
 * Predicts what the preset randomizer and the name generator will pick by running a second
 * generator, Jrand48, from the same seed. A fixture writes a presets text to a scratch folder,
 * binds a manager to a fake object, counts its events and loads the file; the tests then call
 * Randomize and inspect the settings the object received. A prediction holds only while the
 * reference is stepped as often, and in the same order, as the tested code draws.
 */
#include "mwindows/presets/MPresetManager.h"

#include "kernel/MException.h"

#include "PresetTestSupport.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <regex>

using namespace PresetTest;

namespace
{
/**
 * Ten presets without settings elements, each marked with its own attribute "B<i>" and with its
 * number as SharedAttribute0, so that the base shows in the result by its mark and the last mixed
 * preset by the shared attribute it leaves behind. A mix of such a preset draws four times: the
 * value coin and one per attribute of the mixed preset.
 */
std::string TenPresets(const std::string& rootAttributes, const std::string& folders = "")
{
    std::string text = "<Demopresets " + rootAttributes + ">";
    for (int i = 0; i < 10; ++i)
        text += "<preset name=\"P" + std::to_string(i) + "\" B" + std::to_string(i) + "=\"1\" SharedAttribute0=\"" +
                std::to_string(i) + "\"/>";
    return text + folders + "</Demopresets>";
}

// Members are destroyed in reverse order, so the scratch folders outlive the manager. Loaded and
// Randomized here count events, while the fields of the same names in Object record what the
// object itself received.
struct Randomizer
{
    Folders Scratch;
    FakePresetObject Object;
    MPresetManager Manager;
    int Loaded = 0;
    int Randomized = 0;

    explicit Randomizer(const std::string& file)
    {
        MScratchFolder::Write(Scratch.User("Demo.presets"), file);
        Manager.Initialize(Object, "Demo", nullptr, MStringT<60>());
        Manager.PresetLoaded.Add(&Listener, &Events::OnLoaded);
        Manager.Randomized.Add(&Listener, &Events::OnRandomized);
        // The handlers use Owner without a null check, so it has to be set before LoadXML or
        // another call that could raise an event.
        Listener.Owner = this;
        Manager.LoadXML();
    }
    struct Events : MEventTarget
    {
        Randomizer* Owner = nullptr;
        void OnLoaded(MOnNotifyParams&) { ++Owner->Loaded; }
        void OnRandomized(MOnNotifyParams&) { ++Owner->Randomized; }
    } Listener;
};

/** The mark of the base preset in a result ("B<i>" attributes; the mix may add others'). */
bool HasMark(MXmlItem& result, int index)
{
    return result.HasAttribute(MStringAndHashT<24>(MStringT<60>(("B" + std::to_string(index)).c_str())));
}
} // namespace

TEST(MPresetRandomizerTest, BaseAndMixedPresetsAreTheGeneratorsPicks)
{
    Randomizer randomizer(TenPresets("Iterations=\"1\""));
    const std::uint64_t seed = 0x0000BEEF1234ULL;
    SeededGenerator seeded(seed);
    Jrand48 reference(seed);
    for (int call = 0; call < 20; ++call)
    {
        std::vector<int> remaining{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
        const int base = remaining[reference.Next() % 10];
        // The base leaves the pool before the second draw, so a preset is not mixed with itself.
        // With base 4 the pool is 0, 1, 2, 3, 5 and so on, and a second index of 4 means preset 5:
        // the result must carry B4 and SharedAttribute0="5".
        remaining.erase(remaining.begin() + base);
        const int mixed = remaining[reference.Next() % 9];
        // The checks hold whatever these four draws are, but skipping them would shift the
        // reference for the calls that follow: one call takes six draws.
        for (int i = 0; i < 4; ++i)
            reference.Next();
        ASSERT_EQ(randomizer.Manager.Randomize(), 1);
        MXmlItem& result = *randomizer.Object.Loaded.back();
        EXPECT_TRUE(HasMark(result, base)) << "call " << call;
        EXPECT_EQ(Attr(result, "SharedAttribute0"), std::to_string(mixed)) << "call " << call;
        EXPECT_EQ(Attr(*result.GetExistingSubItem(MStringT<60>("ActivePreset")), "Edit"), "1");
        EXPECT_TRUE(randomizer.Object.Marked.back());
    }
    EXPECT_EQ(randomizer.Loaded, 20);
}

TEST(MPresetRandomizerTest, RandomizerFoldersArePickedByCoinAndByWeight)
{
    // "Randomizer" alone serves whatever the coin says; among its folders the weight decides (the
    // weight 0 wins only a draw of 0; "b" has the default weight 100).
    const std::string folders = R"(<Directory Name="Randomizer"><Directory Name="a" Probability="0" Merge="0">
        <preset name="a1" A="1"/><preset name="a2" A="2"/></Directory><Directory Name="b" Merge="0">
        <preset name="b1" B="1"/><preset name="b2" B="2"/></Directory></Directory>)";
    Randomizer randomizer(TenPresets("", folders));
    const std::uint64_t seed = 0x00001111AAAAULL;
    SeededGenerator seeded(seed);
    Jrand48 reference(seed);
    for (int call = 0; call < 12; ++call)
    {
        // The coin is dropped, then one draw picks the folder and one the preset; with Merge="0"
        // no mixing draws follow. The weights 0 and 100 make the folder draw modulo 100, so a draw
        // of 57 picks "b", and an odd preset draw then expects "B=2".
        reference.Next();
        const char* folder = reference.Next() % 100 == 0 ? "A" : "B";
        const std::string expected = std::string(folder) + "=" + std::to_string(reference.Next() % 2 + 1);
        ASSERT_EQ(randomizer.Manager.Randomize(), 1);
        EXPECT_EQ(std::string(folder) + "=" + Attr(*randomizer.Object.Loaded.back(), folder), expected) << call;
    }
}

TEST(MPresetRandomizerTest, NothingToMixReportsNothingLoadedAndStillForgetsTheCurrentPreset)
{
    // The single preset has no partner to be mixed with. The result is 0 and no loaded event, yet
    // the randomized event and the object's own notice still come once.
    Randomizer randomizer(R"(<Demopresets><preset name="Only"><state/></preset></Demopresets>)");
    randomizer.Manager.CurrentPreset.PresetID = MStringT<60>("Only");
    randomizer.Manager.CurrentPreset.PresetName = MStringT<60>("Only");
    EXPECT_EQ(randomizer.Manager.Randomize(), 0);
    EXPECT_TRUE(randomizer.Object.Loaded.empty());
    EXPECT_EQ(randomizer.Loaded, 0) << "no settings were loaded";
    EXPECT_EQ(randomizer.Randomized, 1);
    EXPECT_EQ(randomizer.Object.Randomized, 1);
    EXPECT_TRUE(randomizer.Manager.CurrentPreset.PresetID.IsEmpty());
    EXPECT_TRUE(randomizer.Manager.CurrentPreset.PresetName.IsEmpty());
}

TEST(MPresetRandomizerTest, RefusedOrFailingLoadsAreReportedAndAManagerWithoutObjectSaysSo)
{
    // A refusal by the object is an ordinary result: Randomize returns 0 and still raises the
    // randomized event.
    Randomizer refused(TenPresets(""));
    refused.Object.Accept = false;
    EXPECT_EQ(refused.Manager.Randomize(), 0);
    EXPECT_EQ(refused.Loaded, 0);
    EXPECT_EQ(refused.Randomized, 1);

    // An exception from the object passes through Randomize with its message intact, and the
    // loaded event is not raised.
    Randomizer failing(TenPresets(""));
    failing.Object.Throw = "settings refused";
    try
    {
        failing.Manager.Randomize();
        ADD_FAILURE() << "the failure was swallowed";
    }
    catch (MException& error)
    {
        EXPECT_EQ(error.GetMessage().GetSTDString(), "settings refused");
    }
    EXPECT_EQ(failing.Loaded, 0);

    MPresetManager unbound;
    try
    {
        unbound.Randomize();
        ADD_FAILURE();
    }
    catch (MException& error)
    {
        EXPECT_FALSE(error.GetMessage().IsEmpty());
    }
}

TEST(MPresetRandomizerTest, ASubfolderCanSuppressPostProcessing)
{
    // No seed is set, so the test does not know what is picked. The root and the inner folder both
    // switch post-processing off, and the count must stay 0 either way.
    Randomizer randomizer(TenPresets("AllowPostProcessing=\"0\"", R"(<Directory Name="Randomizer Multi">
        <Directory Name="only" AllowPostProcessing="0"><preset name="x" X="1"/><preset name="y" Y="1"/></Directory></Directory>)"));
    randomizer.Manager.Randomize();
    EXPECT_EQ(randomizer.Object.Randomized, 0);
}

//==============================================================================
// Random names

TEST(MPresetRandomizerTest, WordsAreOtherLinesThanTheFirstEachEquallyLikely)
{
    Folders scratch;
    // Five lines yield three words: the first line is skipped, the empty one does not count,
    // blanks and line ends are trimmed, and the last line counts without a closing newline.
    MScratchFolder::Write(scratch.User("WORDLIST1.txt"), "header\r\n  ALPHA \r\n\r\nsecond\nthird-and-last");
    MScratchFolder::Write(scratch.User("WORDLIST2.txt"), "x\nbEta\n");
    const std::uint64_t seed = 0x00005555AAAAULL;
    SeededGenerator seeded(seed);
    Jrand48 reference(seed);
    const char* const words[] = {"ALPHA", "second", "third-and-last"};
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(MPresetManager::ReadWordFromWordList(1).GetSTDString(), words[reference.Next() % 3]);

    // Both generators return to the seed, as the loop above advanced them. List 2 has a single
    // word, so only the first draw matters. "ALPHA" and "bEta" are joined, lowered, and the first
    // letter is raised: "Alpha beta".
    MRand::Global.SetState(seed);
    reference = Jrand48(seed);
    std::string expected = std::string(words[reference.Next() % 3]) + " beta";
    std::transform(expected.begin(), expected.end(), expected.begin(), [](char c) { return static_cast<char>(std::tolower(c)); });
    expected[0] = static_cast<char>(std::toupper(expected[0]));
    EXPECT_EQ(MPresetManager::GenerateRandomName().GetSTDString(), expected);
}

TEST(MPresetRandomizerTest, AListWithoutWordsGivesTheDateAndTime)
{
    Folders scratch;
    MScratchFolder::Write(scratch.User("WORDLIST1.txt"), "only a header\n");
    MScratchFolder::Write(scratch.User("WORDLIST2.txt"), "x\nword\n");
    // Reading a list without words throws, but GenerateRandomName does not pass that on: it falls
    // back to the clock, even though the second list has a word.
    EXPECT_THROW(MPresetManager::ReadWordFromWordList(1), MException);
    const std::string name = MPresetManager::GenerateRandomName().GetSTDString();
    EXPECT_TRUE(std::regex_match(name, std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}"))) << name;
    std::filesystem::remove(scratch.User("WORDLIST2.txt"));
    EXPECT_THROW(MPresetManager::ReadWordFromWordList(2), MException);
}
