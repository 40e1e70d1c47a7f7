// Real stores in every stored form, damaged by one byte at every place (each of its bits flipped,
// the byte dropped, a byte added before it), as a failing disk or a crash leaves them, loaded as
// the stores load them (MXmlItem::Load, text XML as MDamagedFile reads it). A damaged store
// either loads as what its bytes say or is refused (which the stores answer by keeping the file
// aside); it never loads as another text:
//   - text XML whose bytes are not UTF-8 throughout (with no declaration naming another
//     encoding) or hold a zero byte is refused;
//   - a record the program writes itself (MXmlMarkup::WellFormed) loads exactly when libxml2, a
//     parser that refuses whatever is not well-formed XML, reads it, and then as the tree libxml2
//     reads (element values compared with their blanks collapsed, as the reader collapses them);
//   - markup from outside (the catalogue, MXmlMarkup::Lenient) that loads gives the tree the
//     general markup parser reads from the same bytes, and one that is refused is refused for a
//     reason the bytes earn, the parser's or the reader's own;
//   - in MBX every element name and text of the tree loaded is spelled by the bytes of a record
//     of the data (UTF-8 as the writer writes it, or one byte per character);
//   - the compressed forms and the "$" line carry a checksum: what loads is the tree stored;
//   - and every tree that loads is saved and loaded back as itself: no save stores other names
//     or texts than the damaged file held.
// And every generated tree that the writer saves is one libxml2 reads, as that same tree: a value
// it cannot carry is refused, never written.

#include "kernel/MXmlItem.h"

#include "kernel/MException.h"
#include "kernel/MMemoryStream.h"
#include "kernel/MStream.h"
#include "../../tools/kestowe-demo/MDemoCatalogue.h"
#include "MXmlBinaryTestHelpers.h"
#include "MXmlLibxml2TestHelpers.h"
#include "MXmlTextFixtures.h"
#include "MXmlTextTestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
/** A file of the source tree, whole. */
std::string SourceFileText(const std::string& relative)
{
    std::ifstream file(std::string(KESTOWE_SOURCE_DIR "/") + relative, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

/** The text XML SaveXML writes of `tree` (compressed with `compress`). */
std::string SavedText(const MXmlItem& tree, bool compress)
{
    MMemoryStream stream;
    tree.SaveXML(stream, compress, false);
    return std::string(reinterpret_cast<const char*>(stream.GetData()), static_cast<size_t>(stream.GetSize()));
}

std::string SavedMBX(const MXmlItem& tree, bool compress)
{
    MMemoryStream stream;
    tree.SaveMBX(stream, compress);
    return std::string(reinterpret_cast<const char*>(stream.GetData()), static_cast<size_t>(stream.GetSize()));
}

/** A store as the program writes and reads it: its name, its text as it stands on the disk and how its markup is read. */
struct RealStore
{
    std::string Name;
    std::string Text;
    MXmlMarkup Markup = MXmlMarkup::WellFormed;
};

/** A record of `root` with the attributes (names and texts) and, below it, one element of each name of `children` with them too. */
std::unique_ptr<MXmlItem> Record(const char* root, std::initializer_list<std::pair<const char*, const char*>> attributes,
                                 std::initializer_list<const char*> children = {})
{
    auto tree = std::make_unique<MXmlItem>(MStringT<60>(root));
    const auto set = [&attributes](MXmlItem& item) {
        for (const auto& [name, value] : attributes)
            item.SetAttribute(MStringAndHashT<24>(MStringT<60>(name)), MVariant(MStringT<60>(value)));
    };
    set(*tree);
    for (const char* child : children)
        set(*tree->AddSubItem(MStringT<60>(child)));
    return tree;
}

/**
 * The stores: the settings files of the program's tests, the demo catalogue, a package's state
 * file, the settings of a user whose folders and packages have names in other languages, the
 * factory folder kept in "TobriskConfig.xml" with letters beyond ASCII, and a settings file in
 * Latin-1.
 */
std::vector<RealStore> RealStores()
{
    MXmlItem factory(MStringT<60>("TobriskConfig"));
    factory.SetAttribute(MStringAndHashT<24>(MStringT<60>("Path")),
                         MVariant(MStringT<60>(u"/Users/J\u00e9r\u00f4me/Documents/s\u00e9\u65e5\u672c\U0001F600/Tobrisk/")));
    // A value with a tab, a line feed and a carriage return in it, which only references give.
    const std::unique_ptr<MXmlItem> pictures = Record("PluginPicturesMissing", {{"catalogue", "3f2a\t9\r\n"}});
    pictures->AddSubItem(MStringT<60>("picture"))->SetAttribute(MStringAndHashT<24>(MStringT<60>("name")), MVariant(MStringT<60>("Glimmer & Co <1>")));
    const std::unique_ptr<MXmlItem> fonts = Record("MSystemFontCache", {{"Sans-Bold", "/usr/share/fonts/Sans Bold.ttf"}, {"Mono_1.0", "/fonts/mono.otf"}});
    fonts->AddSubItem(MStringT<60>("Font"))->SetValue(MVariant(MStringT<60>("Sans 'Bold' \"Face\"")));
    return {
        {"package settings", SourceFileText("tests/app/data/SettingsPackage.golden.xml")},
        {"plug-in settings", SourceFileText("tests/app/data/SettingsPlugins.golden.xml")},
        {"catalogue definition", MDemoCatalogue::MakeDefinition(1), MXmlMarkup::Lenient},
        {"state file",
         "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
         "<Component name=\"Alpha-presets\" destination=\"{presets}\" flags=\"gbyplugfolder\" pluginname=\"Alpha\" company=\"Brenmoor\">\n"
         "<copy destination=\"{userdocuments}\" windows=\"1\"/>\n"
         "<dir name=\"Factory\" op=\"create\"><file name=\"Warm.mpreset\" op=\"create\" time=\"2023-01-10 10:00:00\" "
         "filesize=\"12\"/><file name=\"D\xc3\xa9mo.presets\" op=\"create\"/></dir></Component>\n"},
        {"settings of other languages", SavedText(*MXmlTextFixtures::MakeSettings(1), false)},
        {"factory folder", SavedText(factory, false)},
        {"Latin-1 settings", SourceFileText("tests/kernel/data/xml/settings-latin1.xml")},
        {"components record", SavedText(*Record("InstalledComponents", {{"GlimmerPresets", "1"}, {"Alpha2", "1"}}), false)},
        {"missing pictures", SavedText(*pictures, false)},
        {"GUI settings", SavedText(*Record("GPU", {{"Enable", "1"}, {"FPS", "60"}, {"SampleRoot", "~/Music"}}), false)},
        {"font cache", SavedText(*fonts, false)},
    };
}

enum class StoredForm
{
    Text,
    CompressedText,
    MBX,
    CompressedMBX,
    Base64Line,
};

/** The failure of Load over `bytes` (text XML read as `markup` says), the tree in `tree`; empty when it loads. */
std::string AnyFormFailure(const std::string& bytes, MXmlItem& tree, MXmlMarkup markup = MXmlMarkup::Lenient)
{
    MMemoryStream stream;
    stream.Attach(bytes.data(), static_cast<long long>(bytes.size()));
    try
    {
        tree.Load(stream, markup);
    }
    catch (MException& e)
    {
        return std::to_string(e.GetCode()) + " " + e.GetMessage().GetSTDString();
    }
    return std::string();
}

/** `tree` saved in `form` and loaded back (text XML as `markup` says), as units (TreeUnits). */
std::u16string SavedAndLoadedAgain(const MXmlItem& tree, StoredForm form, MXmlMarkup markup)
{
    const bool mbx = form == StoredForm::MBX || form == StoredForm::CompressedMBX;
    std::string saved;
    try
    {
        saved = mbx ? SavedMBX(tree, false) : SavedText(tree, false);
    }
    catch (MException&)
    {
        // A tree that would not read back is not saved: the file keeps what it held.
        return TreeUnits(tree);
    }
    MXmlItem again;
    const std::string failure = AnyFormFailure(saved, again, markup);
    return failure.empty() ? TreeUnits(again) : u"refused";
}

/**
 * What a load of `damaged`, one form of a store whose tree is `stored` and whose markup is read
 * as `markup` says, did wrong; empty when it held to the rules above.
 */
std::string BrokenRule(StoredForm form, const std::string& damaged, const MXmlItem& stored, MXmlMarkup markup)
{
    MXmlItem loaded;
    const std::string failure = AnyFormFailure(damaged, loaded, markup);
    if (form == StoredForm::Text && markup == MXmlMarkup::WellFormed)
    {
        const std::string strict = StrictShape(damaged);
        // A document in an encoding that the program has no codec for cannot be read, whatever it
        // holds; libxml2 takes a document type declaration whose name follows "<!DOCTYPE"
        // without the blank XML asks for.
        const size_t doctype = damaged.find("<!DOCTYPE");
        const bool unspacedDoctype = doctype != std::string::npos && doctype + 9 < damaged.size() &&
                                     std::string(" \t\r\n").find(damaged[doctype + 9]) == std::string::npos;
        if (!failure.empty())
            return strict.empty() || failure.find("No codec found for encoding") != std::string::npos || unspacedDoctype
                       ? std::string()
                       : "refused what a strict XML parser reads: " + failure;
        // The codec of ISO-8859-1 reads the bytes from 0x80 to 0x9F as windows-1252 does (the
        // euro sign, which a name may hold, ...), where libxml2 reads the control characters
        // their codes are: such a document is only held to the rule that a save keeps its tree.
        const bool windows1252 = !DeclaresOnlyUTF8(damaged) &&
                                 std::any_of(damaged.begin(), damaged.end(), [](char c) { return static_cast<uint8_t>(c) >= 0x80 && static_cast<uint8_t>(c) < 0xA0; });
        if (!windows1252 && strict.empty())
            return "loaded what a strict XML parser refuses";
        if (!windows1252 && TreeShape(loaded) != strict)
            return "loaded " + TreeShape(loaded) + " where a strict XML parser reads " + strict;
    }
    else if (form == StoredForm::Text)
    {
        long long offset = 0;
        if (const OwnRefusal kind = OwnRefusalOf(failure, offset); kind != OwnRefusal::None)
            return EarnsOwnRefusal(damaged, kind, offset) ? std::string() : "refused for what it does not hold: " + failure;
        char16_t standIn = 0;
        bool comparable = true;
        const std::string theirs = WithStandInForFEFF(damaged, standIn, comparable);
        MMemoryStream stream;
        stream.Attach(theirs.data(), static_cast<long long>(theirs.size()));
        MXmlItem reference;
        std::string referenceFailure;
        try
        {
            LoadWithMarkupParser(reference, stream);
        }
        catch (MException& e)
        {
            referenceFailure = WithFEFFForStandIn(std::to_string(e.GetCode()) + " " + e.GetMessage().GetSTDString(), standIn);
        }
        if (!failure.empty())
            return referenceFailure.empty() && comparable ? "refused what the markup parser reads: " + failure : std::string();
        if (damaged.find('\0') != std::string::npos)
            return "loaded with a zero byte";
        if (DeclaresOnlyUTF8(damaged) && FirstMalformed(damaged) != std::string::npos)
            return "loaded with bytes that are no UTF-8 at " + std::to_string(FirstMalformed(damaged));
        if (comparable && (!referenceFailure.empty() || TreeUnits(loaded) != TreeUnits(reference, standIn)))
            return "loaded as another tree than the markup parser reads";
    }
    else if (!failure.empty())
        return std::string();
    else if (form == StoredForm::MBX)
    {
        const std::string unspelled = UnspelledText(loaded, damaged);
        if (!unspelled.empty())
            return "loaded " + unspelled + ", which no record spells";
    }
    else if (TreeUnits(loaded) != TreeUnits(stored))
        return "loaded another tree through the checksum";
    // The stored tree reads back as itself: only another one needs to be saved again.
    if (TreeUnits(loaded) != TreeUnits(stored) && SavedAndLoadedAgain(loaded, form, markup) != TreeUnits(loaded))
        return "loaded a tree that its next save changes";
    return std::string();
}

/**
 * Each store in the forms `chosen(store, form)` picks, damaged at every place in every way, held
 * to the rules; at most a few failures are told of each form.
 */
template <class Chosen>
void ExpectEveryDamageLoadsAsItsBytesSayOrIsRefused(Chosen chosen)
{
    // Bytes added before each place in turn: of no UTF-8, UTF-8 leads, delimiters and a letter.
    const char added[] = {'\xff', '\x80', '\xc3', '\xe6', '<', '"', ' ', 'a', '\0', '&', '>'};
    for (const RealStore& store : RealStores())
    {
        MXmlItem tree;
        ASSERT_EQ(AnyFormFailure(store.Text, tree, store.Markup), "") << store.Name;
        if (store.Markup == MXmlMarkup::WellFormed)
        {
            ASSERT_NE(StrictShape(store.Text), "") << store.Name;
        }
        const std::pair<StoredForm, std::string> forms[] = {
            {StoredForm::Text, store.Text},
            {StoredForm::CompressedText, SavedText(tree, true)},
            {StoredForm::MBX, SavedMBX(tree, false)},
            {StoredForm::CompressedMBX, SavedMBX(tree, true)},
            {StoredForm::Base64Line, tree.SaveBASE64().GetSTDString()},
        };
        for (const auto& [form, bytes] : forms)
        {
            if (!chosen(store, form))
                continue;
            MXmlItem again;
            ASSERT_EQ(AnyFormFailure(bytes, again, store.Markup), "") << store.Name << ", form " << static_cast<int>(form);
            ASSERT_EQ(TreeUnits(again), TreeUnits(tree)) << store.Name << ", form " << static_cast<int>(form);
            ASSERT_EQ(SavedAndLoadedAgain(tree, form, store.Markup), TreeUnits(tree)) << store.Name << ", form " << static_cast<int>(form);
            int broken = 0;
            for (size_t at = 0; at < bytes.size() && broken < 5; ++at)
            {
                std::vector<std::pair<std::string, std::string>> damages;
                for (int bit = 0; bit < 8; ++bit)
                {
                    std::string flipped = bytes;
                    flipped[at] = static_cast<char>(flipped[at] ^ (1 << bit));
                    damages.emplace_back("bit " + std::to_string(bit) + " flipped", flipped);
                }
                damages.emplace_back("dropped", std::string(bytes).erase(at, 1));
                damages.emplace_back("added", std::string(bytes).insert(at, 1, added[at % std::size(added)]));
                for (const auto& [damage, damaged] : damages)
                {
                    const std::string rule = BrokenRule(form, damaged, tree, store.Markup);
                    if (!rule.empty())
                    {
                        ++broken;
                        ADD_FAILURE() << store.Name << ", form " << static_cast<int>(form) << ", byte " << at << " " << damage << ": " << rule
                                      << "; around it: " << testing::PrintToString(damaged.substr(at < 24 ? 0 : at - 24, 48));
                    }
                }
            }
        }
    }
}
} // namespace

TEST(MXmlLoadDamageTest, AStoreInTextDamagedByOneByteLoadsAsItsBytesSayOrIsRefused)
{
    ExpectEveryDamageLoadsAsItsBytesSayOrIsRefused([](const RealStore&, StoredForm form) { return form == StoredForm::Text; });
}

// Apart, so that the two run side by side. What a checksum holds does not depend on what it
// holds: the compressed forms of two stores, one of them beyond ASCII.
TEST(MXmlLoadDamageBinaryTest, AStoreInMBXOrACompressedFormDamagedByOneByteLoadsAsItsBytesSayOrIsRefused)
{
    ExpectEveryDamageLoadsAsItsBytesSayOrIsRefused([](const RealStore& store, StoredForm form) {
        return form == StoredForm::MBX ||
               (form != StoredForm::Text && (store.Name == "plug-in settings" || store.Name == "factory folder"));
    });
}

TEST(MXmlLoadDamageTest, EveryGeneratedTreeTheWriterSavesIsReadByLibxml2AsThatTree)
{
    // Values and texts of characters of every kind: markup, blanks, control characters, the
    // characters XML does not allow (U+FFFE, U+FFFF, unpaired surrogates) and their neighbours.
    const std::u16string pieces[] = {u"a", u"Z", u" ", u"\t", u"\n", u"\r", u"&", u"<", u">", u"\"", u"'", u"]]>", u"\x7f",
                                     u"\u00e9", u"\uFEFF", u"\uFFFD", u"\u65e5", u"\U0001F600", u"\U0001FFFF", u"\U0010FFFF"};
    const std::u16string refusedPieces[] = {u"\x01", u"\x1f", u"\uFFFE", u"\uFFFF", u"\xD800"};
    const char* const names[] = {"a", "b", "c", "d"};
    std::mt19937 random(116);
    // About every other tree holds a piece that is refused.
    const auto text = [&] {
        std::u16string units;
        for (int count = static_cast<int>(random() % 9); count > 0; --count)
            units += random() % 40 == 0 ? refusedPieces[random() % std::size(refusedPieces)] : pieces[random() % std::size(pieces)];
        return MStringT<60>(units.data(), static_cast<int>(units.size()));
    };
    int refused = 0, written = 0;
    for (int round = 0; round < 3000 && !::testing::Test::HasFailure(); ++round)
    {
        MXmlItem tree(MStringT<60>("r"));
        bool carried = true;
        std::vector<MXmlItem*> elements{&tree};
        for (int count = static_cast<int>(random() % 6); count > 0; --count)
            elements.push_back(elements[random() % elements.size()]->AddSubItem(MStringT<60>(names[random() % std::size(names)])));
        for (MXmlItem* element : elements)
        {
            for (const char* name : names)
                if (random() % 3 == 0)
                {
                    const MStringT<60> value = text();
                    carried = carried && MXmlItem::ReadsBackAsText(value, MXmlItem::TextPart::AttributeValue);
                    element->SetAttribute(MStringAndHashT<24>(MStringT<60>(name)), MVariant(value));
                }
            if (random() % 2 == 0)
            {
                // An element's value is written with the characters an attribute's may hold; its
                // blanks come back collapsed, as the shapes compare them.
                const MStringT<60> value = text();
                carried = carried && MXmlItem::ReadsBackAsText(value, MXmlItem::TextPart::AttributeValue);
                element->SetValue(MVariant(value));
            }
        }
        for (const bool compact : {false, true})
        {
            MMemoryStream stream;
            try
            {
                tree.SaveXML(stream, false, compact);
            }
            catch (MException& e)
            {
                ++refused;
                EXPECT_FALSE(carried) << "refused a tree text XML carries: " << e.GetMessage().GetSTDString() << "\n" << TreeShape(tree);
                continue;
            }
            ++written;
            const std::string saved(reinterpret_cast<const char*>(stream.GetData()), static_cast<size_t>(stream.GetSize()));
            EXPECT_TRUE(carried) << "wrote a value text XML cannot carry: " << testing::PrintToString(saved);
            EXPECT_EQ(StrictShape(saved), TreeShape(tree)) << testing::PrintToString(saved);
            MXmlItem again;
            EXPECT_EQ(AnyFormFailure(saved, again, MXmlMarkup::WellFormed), "") << testing::PrintToString(saved);
            EXPECT_EQ(TreeShape(again), TreeShape(tree)) << testing::PrintToString(saved);
        }
    }
    EXPECT_GT(refused, 1000);
    EXPECT_GT(written, 1000);
}
