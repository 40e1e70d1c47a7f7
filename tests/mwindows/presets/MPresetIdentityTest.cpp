/*
 * Checks how a preset is identified: by its place in the flat list, by a path id that leads back
 * to that place, and by a key made from its attributes or packed settings. GetPresetList flattens
 * a parsed tree, and GetPresetID and GetPresetIndexByID then work on that list, so an index has a
 * meaning only together with the list it came from. The tidying of names is tested last.
 */
#include "mwindows/presets/MPresetManager.h"

#include "kernel/MException.h"
#include "mwindows/styles/MWindows.h"

#include "PresetTestSupport.h"

#include <gtest/gtest.h>

using namespace PresetTest;

namespace
{
// Without the top-level randomizer folders the flat list is 0 top, 1 the unnamed preset, 2 the
// second top, 3 a1, 4 a2, 5 deep, 6 a3, 7 b1; with them, rnd and multi follow as 8 and 9. The
// tests below use these numbers, so a change here moves them.
const char* const Tree = R"(<r>
  <preset name="top"/>
  <Directory Name="beta"><preset name="b1"/></Directory>
  <Directory Name="Randomizer"><preset name="rnd"/></Directory>
  <Directory Name="Alpha"><preset name="a1"/><Directory Name="Randomizer"><preset name="deep"/></Directory><preset name="a2"/></Directory>
  <Directory Name="alpha"><preset name="a3"/></Directory>
  <Directory Name="Randomizer Multi"><preset name="multi"/></Directory>
  <preset/>
  <preset name="top"/>
</r>)";

/** A scope with the GUI setting that lets the randomizer folders take part. */
struct SecretFeatures
{
    // The setting is shared by the whole program, so the old value is kept and comes back when the
    // scope ends. Nested scopes end in reverse order, each restoring what it found.
    explicit SecretFeatures(bool on) : Saved(MWindows::EnableSecretFeatures) { MWindows::EnableSecretFeatures = on; }
    ~SecretFeatures() { MWindows::EnableSecretFeatures = Saved; }
    bool Saved;
};

/** A packed preset whose value is the outside compressor's frame of the settings at a level. */
std::unique_ptr<MXmlItem> PackedByZstd(const Folders& scratch, const MXmlItem& settings, int level)
{
    // The zstd command line tool compresses the MBX file to its standard output, and that frame
    // becomes the BASE64 text of a preset marked compressed. The level changes the bytes of the
    // frame, not what it unpacks to.
    const std::string mbx = scratch.Temp("settings.mbx");
    MScratchFolder::Write(mbx, Mbx(settings));
    const std::string frame = Shell("zstd -" + std::to_string(level) + " -c -q '" + mbx + "'");
    MMemoryStream bytes;
    bytes.Write(frame.data(), static_cast<long long>(frame.size()));
    return Parse("<preset name=\"p\" compressed=\"1\">" + bytes.GetBASE64String(1, 1).GetSTDString() + "</preset>");
}
} // namespace

TEST(MPresetIdentityTest, TheFlatListTakesPresetsThenFoldersByNameLeavingOutTopLevelRandomizers)
{
    auto tree = Parse(Tree);
    SecretFeatures off(false);
    MPointerList<MXmlItem> list;
    MPresetManager::GetPresetList(*tree, list, true);
    // deep follows a2 although its folder stands between a1 and a2 in the text: a folder's own
    // presets go before those of its subfolders. Its Randomizer folder lies below Alpha and so is
    // kept.
    EXPECT_EQ(Names(list), "top|<none>|top|a1|a2|deep|a3|b1") << "folders equal but for case keep their order";

    MPointerList<MXmlItem> all;
    MPresetManager::GetPresetList(*tree, all, false);
    EXPECT_EQ(Names(all), "top|<none>|top|a1|a2|deep|a3|b1|rnd|multi");

    SecretFeatures on(true);
    MPointerList<MXmlItem> secret;
    MPresetManager::GetPresetList(*tree, secret, true);
    EXPECT_EQ(Names(secret), Names(all));
}

TEST(MPresetIdentityTest, IdsNameThePathOfFoldersAndFindThePresetAgain)
{
    auto tree = Parse(Tree);
    SecretFeatures off(false);
    MPointerList<MXmlItem> list;
    MPresetManager::GetPresetList(*tree, list, true);
    MXmlItem& unnamed = *list[1];
    EXPECT_EQ(MPresetManager::GetPresetID(*list[4], list), "Alpha~a2");
    EXPECT_EQ(MPresetManager::GetPresetID(*list[5], list), "Alpha~Randomizer~deep");
    // A preset without a name gets the separator and its list index as id; the index is -1 if the
    // list does not hold it.
    EXPECT_EQ(MPresetManager::GetPresetID(unnamed, list).GetSTDString(), "~1");
    MPointerList<MXmlItem> empty;
    EXPECT_EQ(MPresetManager::GetPresetID(unnamed, empty).GetSTDString(), "~-1");

    struct Case
    {
        const char* Id;
        int Index;
    };
    // The list has eight entries, so ~8 is past the end, while ~ without digits and ~00 both give
    // 0. The name top finds the first of two; the second needs ~2. Folder names are matched with
    // case, and rnd is in the tree but not in this list.
    const Case cases[] = {
        {"", -1},          {"~", 0},        {"~-1", -1},      {"~2", 2},     {"~8", -1},     {"~00", 0},
        {"top", 0},        {"Alpha~a2", 4}, {"alpha~a2", -1}, {"alpha~a3", 6}, {"beta~b1", 7}, {"Alpha~x", -1},
        {"Randomizer~rnd", -1}, {"Alpha~Randomizer~deep", 5}, {"Nowhere~top", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MPresetManager::GetPresetIndexByID(*tree, list, MStringT<60>(c.Id)), c.Index) << c.Id;
}

TEST(MPresetIdentityTest, NamesHoldingTheSeparatorAreFoundAgain)
{
    // The folder x~y and the folder y inside x spell the same path, and ~Pad begins like an index
    // id, so a plain split at the separator would miss some of these.
    auto tree = Parse(R"(<r><preset name="a~b"/><preset name="~Pad"/><Directory Name="x~y"><preset name="p"/></Directory>
        <Directory Name="x"><Directory Name="y"><preset name="q"/></Directory></Directory></r>)");
    MPointerList<MXmlItem> list;
    MPresetManager::GetPresetList(*tree, list, false);
    for (int i = 0; i < list.Count; ++i)
    {
        const MStringT<60> id = MPresetManager::GetPresetID(*list[i], list);
        EXPECT_EQ(MPresetManager::GetPresetIndexByID(*tree, list, id), i) << id.GetSTDString();
    }
}

TEST(MPresetIdentityTest, TheIdentityKeyLeavesOutTheExchangeIndexInAnyCase)
{
    struct Case
    {
        const char* A;
        const char* B;
        bool Same;
    };
    // Apart from the exchange index, the value, the presence and the order of the attributes all
    // change the key.
    const Case cases[] = {
        {R"(<preset name="x" ExchangeIndex="1"/>)", R"(<preset name="x" exchangeindex="2"/>)", true},
        {R"(<preset name="x" EXCHANGEINDEX="1"/>)", R"(<preset name="x"/>)", true},
        {R"(<preset name="x" info="a"/>)", R"(<preset name="x" info="b"/>)", false},
        {R"(<preset name="x" Favourite="1"/>)", R"(<preset name="x"/>)", false},
        {R"(<preset name="x" info="a"/>)", R"(<preset info="a" name="x"/>)", false},
    };
    for (const Case& c : cases)
    {
        auto a = Parse(c.A);
        auto b = Parse(c.B);
        EXPECT_EQ(MPresetManager::GetPresetIDFromAttributes(*a).GetSTDString() ==
                      MPresetManager::GetPresetIDFromAttributes(*b).GetSTDString(),
                  c.Same)
            << c.A << " " << c.B;
    }
    auto plain = Parse(R"(<preset name="x" ExchangeIndex="1" info="i"/>)");
    EXPECT_EQ(MPresetManager::GetPresetIDFromAttributes(*plain), "name=x;info=i;");
    auto withSettings = Parse(R"(<preset><state/></preset>)");
    try
    {
        MPresetManager::GetPresetIDFromAttributes(*withSettings);
        FAIL();
    }
    catch (MException& error)
    {
        EXPECT_EQ(error.GetMessage().GetSTDString(), "Cannot merge presets without names.");
    }
    EXPECT_EQ(MPresetManager::GetPresetName(*plain), "x");
    EXPECT_THROW(MPresetManager::GetPresetName(*withSettings), MException);
}

TEST(MPresetIdentityTest, OneSettingsPackedAtTwoLevelsGiveOneKey)
{
    Folders scratch;
    std::string values;
    for (int i = 0; i < 3000; ++i)
        values += std::to_string((i * 7919) % 1009) + (i % 13 == 0 ? "x" : " ");
    auto settings = Parse("<preset name=\"p\" ExchangeIndex=\"3\"><state value=\"" + values + "\"/></preset>");
    auto fast = PackedByZstd(scratch, *settings, 1);
    auto strong = PackedByZstd(scratch, *settings, 19);
    // If both levels gave the same bytes, the equal keys below would prove nothing about
    // unpacking.
    ASSERT_NE(Text(*fast), Text(*strong)) << "the stored bytes differ";
    EXPECT_EQ(MPresetManager::GetPresetIDFromAttributes(*fast).GetSTDString(),
              MPresetManager::GetPresetIDFromAttributes(*strong).GetSTDString());

    // Our own packing of the same settings gives the same key; other settings another one.
    MXmlItem ours;
    ours = *settings;
    MPresetManager::PackPreset(ours);
    EXPECT_EQ(MPresetManager::GetPresetIDFromAttributes(ours).GetSTDString(),
              MPresetManager::GetPresetIDFromAttributes(*fast).GetSTDString());
    auto other = Parse(R"(<preset name="p"><state value="2"/></preset>)");
    MPresetManager::PackPreset(*other);
    // Both presets are named p, so a key made from the name alone would pass the checks above but
    // fail here.
    EXPECT_NE(MPresetManager::GetPresetIDFromAttributes(*other).GetSTDString(),
              MPresetManager::GetPresetIDFromAttributes(ours).GetSTDString());
}

TEST(MPresetIdentityTest, NamesAreTidiedAndPutInSentenceCase)
{
    struct Case
    {
        const char16_t* Text;
        const char16_t* Tidy;
        const char16_t* Sentence;
    };
    const Case cases[] = {
        {u"  Warm   pad ", u"Warm pad", u"Warm   pad"},
        {u"a \tb", u"a\tb", u"A \tb"},
        {u"BIG BRASS", u"BIG BRASS", u"Big brass"},
        {u"bIG", u"bIG", u"Big"},
        {u"x9 LEAD", u"x9 LEAD", u"X9 lead"},
        {u"\u00e9COLE", u"\u00e9COLE", u"\u00e9cole"},
        {u"   ", u"", u""},
        {u"PAD 2", u"PAD 2", u"Pad 2"},
        {u"ab", u"ab", u"Ab"},
    };
    for (const Case& c : cases)
    {
        const auto make = [](const char16_t* text) {
            return MStringT<60>(text, static_cast<int>(std::char_traits<char16_t>::length(text)));
        };
        MStringT<60> text = make(c.Text);
        MPresetManager::CutOffPlusDoubleSpaces(text);
        EXPECT_EQ(text.GetSTDString(), make(c.Tidy).GetSTDString());
        EXPECT_EQ(MPresetManager::GetSentence(make(c.Text)).GetSTDString(), make(c.Sentence).GetSTDString());
    }
    auto tree = Parse(R"(<r><preset name="  a  b "/><Directory Name=" f  g "><x><preset name=" deep "/></x></Directory></r>)");
    MPresetManager::FixPresetNames(*tree);
    // Presets are reached at any depth, even below the unknown element x, but the folder's own
    // name keeps its spaces.
    EXPECT_EQ(Text(*tree), R"(<r><preset name="a b"/><Directory Name=" f  g "><x><preset name="deep"/></x></Directory></r>)");
}
