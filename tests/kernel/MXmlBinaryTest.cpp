/*
 * Checks the binary form of an XML tree, MBX, as plain bytes, compressed and as a "$" Base64 line,
 * next to text XML, and then how a store treats a file that cannot be read. Trees are built, saved
 * to a stream, loaded back and compared, often by the bytes they save to. Damage is made by hand,
 * by cutting or from random numbers, and helpers turn the exception into a message and code. The
 * store tests work in a scratch folder and follow a bad file to the name it is kept under.
 */
#include "kernel/MXmlBinary.h"

#include "kernel/MDamagedFile.h"
#include "kernel/MException.h"
#include "kernel/MFileStream.h"
#include "kernel/MMemoryStream.h"
#include "kernel/MStream.h"
#include "kernel/MXmlItem.h"

#include "../common/MEntriesAtAName.h"
#include "../common/MScratchFolder.h"
#include "../common/MZLibText.h"
#include "MXmlBinaryTestHelpers.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <unistd.h>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

using namespace std::string_literals;

namespace
{
// The length comes from the stream, since MBX holds zero bytes that would end a C string early.
std::string BinaryBytes(const MMemoryStream& stream)
{
    return std::string(reinterpret_cast<const char*>(stream.GetData()), static_cast<size_t>(stream.GetSize()));
}

// The plain MBX bytes serve as a tree's fingerprint. Value types are part of them, so an integer
// that came back as a text would show.
std::string Plain(const MXmlItem& item)
{
    MMemoryStream stream;
    item.SaveMBX(stream, false);
    return BinaryBytes(stream);
}

// Gives the bytes that a value takes inside MBX, so an expected document can be put together
// without repeating the variant's own layout.
std::string BinaryRecord(const MVariant& value)
{
    MMemoryStream stream;
    {
        MStreamWriter writer(stream);
        value.Save(writer);
    }
    return BinaryBytes(stream);
}

std::string TextXML(const MXmlItem& item)
{
    MMemoryStream stream;
    item.SaveXML(stream, false, false);
    return BinaryBytes(stream);
}

// The length is needed because the first byte is zero: taken as a C string, the literal would be
// empty.
const std::string Magic("\0MBX", 4);

/** A small catalogue-like tree with text needing escapes, non-ASCII values and numbers. */
void FillSample(MXmlItem& root)
{
    root.SetName(MStringT<60>("catalogue"));
    root.SetAttribute(MStringAndHashT<24>(MStringT<60>("version")), MVariant(int32_t(3)));
    for (int i = 0; i < 20; ++i)
    {
        MXmlItem* product = root.AddSubItem(MStringT<60>("product"));
        product->SetAttribute(MStringAndHashT<24>(MStringT<60>("name")), MVariant(MStringT<60>(u"Caf\u00e9 & <Delay> &lt;")));
        // The sizes run from 0 to 19000000, so the saved numbers take one byte as well as four.
        product->SetAttribute(MStringAndHashT<24>(MStringT<60>("size")), MVariant(int64_t(1000000 * i)));
        product->AddSubItem(MStringT<60>("note"))->SetValue(MVariant(MStringT<60>("x < y")));
    }
}

// Loads the data as MBX alone, without trying the other forms. An empty message with code -1 means
// that nothing was thrown; -1 stands apart from the codes 0 and 256 that the tests expect.
std::pair<std::string, int> Failure(const std::string& data)
{
    MMemoryStream stream;
    stream.Attach(data.data(), static_cast<long long>(data.size()));
    MXmlItem item;
    try
    {
        item.LoadMBX(stream);
    }
    catch (const MException& exception)
    {
        return {exception.GetMessage().GetSTDString(), exception.GetCode()};
    }
    return {"", -1};
}

/**
 * Fills `compressed` with a zlib stream whose plain form is `head` followed by `fill` bytes
 * (zeros unless told), `plainSize` bytes in all.
 */
void CompressZeros(MMemoryStream& compressed, const std::string& head, int64_t plainSize, char fill = '\0')
{
    z_stream z{};
    ASSERT_EQ(deflateInit(&z, 9), Z_OK);
    // The plain form is fed in blocks of at most 16 MiB, so a document of 200 MiB does not have to
    // exist in memory at once.
    const std::string zeros(1 << 24, fill);
    std::string out(1 << 20, '\0');
    std::string input = head;
    int64_t left = plainSize;
    for (int flush = Z_NO_FLUSH; flush != Z_FINISH;)
    {
        // The first turn feeds the head, and later turns feed up to one block of the fill. The
        // piece that brings left to 0 must go in with Z_FINISH, which also ends the loop.
        // plainSize must therefore be at least the length of the head, or left would pass 0
        // without meeting it.
        if (input.empty())
            input.assign(zeros.data(), static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(zeros.size()))));
        left -= static_cast<int64_t>(input.size());
        flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        z.next_in = reinterpret_cast<Bytef*>(input.data());
        z.avail_in = static_cast<uInt>(input.size());
        // An output block that came back full can mean that more is waiting, so deflate is called
        // again. A block with room left means that the piece has been taken in whole.
        do
        {
            z.next_out = reinterpret_cast<Bytef*>(out.data());
            z.avail_out = static_cast<uInt>(out.size());
            deflate(&z, flush);
            compressed.Write(out.data(), static_cast<long long>(out.size() - z.avail_out));
        } while (z.avail_out == 0);
        input.clear();
    }
    deflateEnd(&z);
    // The caller loads from the current position, which stands at the end after the writes.
    compressed.Seek(0, MStream::SeekFromStart);
}

/** The message and code of the MException that `load` throws. */
template <class Load>
std::pair<std::string, int> LoadFailure(Load&& load)
{
    try
    {
        load();
    }
    catch (const MException& exception)
    {
        return {exception.GetMessage().GetSTDString(), exception.GetCode()};
    }
    return {"", -1};
}
} // namespace

TEST(MXmlBinaryTest, CompressedDocumentsBeyondTheLimitAreDamagedData)
{
    // Load tries compressed MBX first and compressed text XML next: each kind of document reaches
    // its own loader, and the failure is not taken for a reason to try the other forms.
    // The failure names the limit.
    const std::pair<std::string, int> damaged{"The document is larger than the 64 MiB that are read back.", 256};
    // One byte beyond the limit is the smallest document that has to be refused; the limit itself
    // is tried at the end of the test.
    const int64_t tooLarge = MXmlItem::MaxDocumentSize + 1;
    MXmlItem item;

    MMemoryStream mbx;
    CompressZeros(mbx, Magic, tooLarge);
    // A few hundred kilobytes that would inflate beyond the limit.
    EXPECT_LT(mbx.GetSize(), 1 << 20);
    EXPECT_EQ(LoadFailure([&] { item.Load(mbx); }), damaged);

    // Blanks: a text document holds no zero byte.
    MMemoryStream text;
    CompressZeros(text, "<a>", tooLarge, ' ');
    EXPECT_EQ(LoadFailure([&] { item.Load(text); }), damaged);

    // A bomb of 200 MiB is refused at the limit, and so is a plain file of one byte beyond it, of
    // text and of MBX.
    MMemoryStream bomb;
    CompressZeros(bomb, "<a>", int64_t(200) << 20, ' ');
    EXPECT_EQ(LoadFailure([&] { item.Load(bomb); }), damaged);
    MScratchFolder scratch;
    std::string plain = "<a>";
    plain.resize(static_cast<size_t>(tooLarge), ' ');
    ASSERT_EQ(tooLarge, 67108865);
    // The MBX document gets the same length as the text one. Its own start takes 9 bytes, four of
    // magic, then X, a, a zero, V and s, and replaces the first 9 bytes of the text; blanks fill
    // the rest as one long value.
    for (const std::string& bytes : {plain, std::string(Magic) + "Xa" + std::string(1, '\0') + "Vs" + plain.substr(9)})
    {
        const std::string path = scratch.Home("large");
        {
            std::ofstream file(path, std::ios::binary);
            file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        }
        // The first 8 bytes are enough to tell which document failed; the whole would put 64 MiB
        // into the output.
        EXPECT_EQ(LoadFailure([&] { item.Load(MStringT<60>(path.c_str())); }), damaged) << bytes.substr(0, 8);
    }

    // Up to the limit a document loads.
    MMemoryStream largest;
    // The document is over after its "~", and zeros fill the stream up to the limit. The load
    // succeeds, so bytes after the end mark do not count as damage.
    CompressZeros(largest, Plain(MXmlItem(MStringT<60>("r"))), MXmlItem::MaxDocumentSize);
    item.LoadMBXCompressed(largest);
    EXPECT_EQ(item.GetName(), "r");
}

TEST(MXmlBinaryTest, WritesTheDocumentedBytes)
{
    MXmlItem lone(MStringT<60>("Lone"));
    // An element is X, its name and a zero, and "~" ends the document; the root gets no closing
    // "/". The explicit lengths of these literals keep the zeros inside them.
    EXPECT_EQ(Plain(lone), Magic + std::string("XLone\0~", 7));

    MXmlItem root(MStringT<60>("Root"));
    root.SetAttribute(MStringAndHashT<24>(MStringT<60>("a")), MVariant("text"));
    root.AddSubItem(MStringT<60>("Item"));
    // An attribute is A, its name with a zero, and its value record. A child stands between its X
    // and a "/", after the attributes of its parent.
    EXPECT_EQ(Plain(root), Magic + std::string("XRoot\0Aa\0", 9) + BinaryRecord(MVariant("text")) +
                               std::string("XItem\0/~", 8));

    // An empty text value writes no 'V'; the number 0 does.
    MXmlItem empty(MStringT<60>("E"));
    empty.SetValue(MVariant(""));
    EXPECT_EQ(Plain(empty), Magic + std::string("XE\0~", 4));
    empty.SetValue(MVariant(int32_t(0)));
    EXPECT_EQ(Plain(empty), Magic + std::string("XE\0V", 4) + BinaryRecord(MVariant(int32_t(0))) + "~");
}

TEST(MXmlBinaryTest, ChildSavedAloneIsARootAndRenamesTheLoader)
{
    MXmlItem root(MStringT<60>("Root"));
    MXmlItem* child = root.AddSubItem(MStringT<60>("Child"));
    child->AddSubItem(MStringT<60>("Leaf"));
    // Saved alone, the child takes the place of the root and loses its closing "/", while the leaf
    // inside keeps its own.
    const std::string bytes = Plain(*child);
    EXPECT_EQ(bytes, Magic + std::string("XChild\0XLeaf\0/~", 15));
    MMemoryStream stream;
    stream.Attach(bytes.data(), static_cast<long long>(bytes.size()));
    // The loader starts under another name to show that loading replaces it.
    MXmlItem other(MStringT<60>("Other"));
    other.LoadMBX(stream);
    EXPECT_EQ(other.GetName().GetSTDString(), "Child");
    EXPECT_EQ(other.GetChildCount(), 1);
}

TEST(MXmlBinaryTest, DamagedDataThrows)
{
    // The rows break the format at different steps: a "/" that would close the root, a "~" while C
    // is still open, a "/" after which the data stops before its "~", and names or records that
    // are cut. The code is 0 for these, unlike the 256 of a document beyond the size limit.
    const std::pair<std::string, std::string> cases[] = {
        {"NOPE", "Not an MBX file."},
        {"\0MB", "Not an MBX file."},
        {Magic + std::string("Aa\0", 3) + BinaryRecord(MVariant("x")) + "~", "MBX data before the first element."},
        {Magic + std::string("XR\0/", 4), "Incorrect MBX ending."},
        {Magic + std::string("XR\0XC\0~", 7), "Unexpected MBX end."},
        {Magic + std::string("XR\0Q", 4), "Incorrect MBX command identifier."},
        {Magic + std::string("XR\0XC\0/", 7), "Data range not available."},
        {Magic + std::string("XR", 2), "Not a terminated string for GetStringLength."},
        {Magic + std::string("XR\0A", 4), "Invalid buffer GetStringLength call."},
        {Magic, "Data range not available."},
    };
    for (const auto& [data, message] : cases)
        EXPECT_EQ(Failure(data), std::make_pair(message, 0)) << message;
}

TEST(MXmlBinaryTest, AFailedAttributeRecordLeavesTheAttributesBeforeIt)
{
    // The element keeps what was read before the failure; the attribute whose value record is
    // damaged is not added, not even with an empty value.
    const std::string data = Magic + std::string("XR\0Aa\0", 6) + BinaryRecord(MVariant("x")) + std::string("Ab\0Q", 4);
    MMemoryStream stream;
    stream.Attach(data.data(), static_cast<long long>(data.size()));
    MXmlItem item;
    try
    {
        item.LoadMBX(stream);
        ADD_FAILURE() << "no exception";
    }
    catch (const MException& exception)
    {
        EXPECT_EQ(exception.GetMessage().GetSTDString(), "Unknown variant type.");
    }
    EXPECT_EQ(item.GetName(), "R");
    ASSERT_EQ(item.GetAttributeCount(), 1);
    EXPECT_EQ(item.GetFirstAttribute()->GetName().GetString(), "a");
    EXPECT_EQ(item.GetFirstAttribute()->Value.GetString(), "x");
    // The chain has to end here: a half-read attribute must not hang behind the good one.
    EXPECT_EQ(item.GetFirstAttribute()->Next, nullptr);
}

TEST(MXmlBinaryTest, AttributeNames)
{
    // A repeated attribute is appended, not merged; a name with a blank loses its blanks.
    const std::string bytes = Magic + std::string("XR\0Ak\0", 6) + BinaryRecord(MVariant("1")) + std::string("Ak\0", 3) +
                              BinaryRecord(MVariant("2")) + std::string("Amy key\0", 8) + BinaryRecord(MVariant("3")) + "~";
    MMemoryStream stream;
    stream.Attach(bytes.data(), static_cast<long long>(bytes.size()));
    MXmlItem item;
    item.LoadMBX(stream);
    EXPECT_EQ(item.GetAttributeCount(), 3);
    // A lookup of the repeated name gives the first of the two.
    EXPECT_EQ(item.GetAttribute(MStringAndHashT<24>(MStringT<60>("k")), MStringT<60>()).GetSTDString(), "1");
    EXPECT_TRUE(item.HasAttribute(MStringAndHashT<24>(MStringT<60>("mykey"))));
}

TEST(MXmlBinaryTest, RepeatedAndManyDistinctNamesLoadBack)
{
    // More distinct names than a loader would remember, each used twice, in and out of order.
    MXmlItem root(MStringT<60>("r"));
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < 300; ++i)
        {
            // The second round runs from 299 down to 0, so names return in another order than they
            // were first met. A loader that reuses names must find the right one for both orders.
            const int n = round == 0 ? i : 299 - i;
            MXmlItem* child = root.AddSubItem(MStringT<60>(("e" + std::to_string(n)).c_str()));
            child->AppendAttribute(MStringAndHashT<24>(MStringT<60>(("a" + std::to_string(n)).c_str())), MVariant(int32_t(n)));
            // One name is repeated on all 600 children, beside names that occur twice.
            child->AppendAttribute(MStringAndHashT<24>(MStringT<60>(u"k\u00e9")), MVariant(MStringT<60>("v")));
        }
    const std::string saved = Plain(root);
    MMemoryStream stream;
    stream.Attach(saved.data(), static_cast<long long>(saved.size()));
    MXmlItem back;
    back.LoadMBX(stream);
    EXPECT_EQ(Plain(back), saved);
    EXPECT_EQ(TextXML(back), TextXML(root));
    const MXmlItem* last = back.GetLastChild();
    EXPECT_EQ(last->GetName().GetSTDString(), "e0");
    EXPECT_EQ(last->GetFirstAttribute()->GetName().GetString().GetSTDString(), "a0");
    EXPECT_TRUE(last->GetFirstAttribute()->GetName() == MStringAndHashT<24>(MStringT<60>("a0")));
}

namespace
{
// The explicit length lets U+0000 and lone surrogates reach the string unit by unit.
MStringT<60> Units(const std::u16string& units)
{
    return MStringT<60>(units.data(), static_cast<int>(units.size()));
}

/** The message of the MException that `save` throws, unit by unit; empty when it throws none. */
template <class Save>
std::u16string SaveFailure(Save&& save)
{
    try
    {
        save();
    }
    catch (const MException& exception)
    {
        // A message can quote a name that holds U+0000, as one case further down does, so it is
        // compared by units and not as a terminated text.
        return TextUnits(exception.GetMessage());
    }
    return std::u16string();
}

/** Each form of MBX: the tree saved (throwing what the save throws) and loaded back by the form's loader. */
struct MBXForm
{
    const char* Name;
    std::function<void(const MXmlItem& tree, MXmlItem& loaded)> RoundTrip;
};

std::vector<MBXForm> MBXForms()
{
    // The stream is rewound and goes through the general Load, which has to recognise the form by
    // itself: it is not told which one was saved.
    const auto load = [](MMemoryStream& stream, MXmlItem& loaded) {
        stream.Seek(0, MStream::SeekFromStart);
        loaded.Load(stream);
    };
    return {
        {"plain", [load](const MXmlItem& tree, MXmlItem& loaded) { MMemoryStream s; tree.SaveMBX(s, false); load(s, loaded); }},
        {"compressed", [load](const MXmlItem& tree, MXmlItem& loaded) { MMemoryStream s; tree.SaveMBX(s, true); load(s, loaded); }},
        {"$ line", [load](const MXmlItem& tree, MXmlItem& loaded) { MMemoryStream s; s.WriteText(tree.SaveBASE64()); load(s, loaded); }},
    };
}

} // namespace

TEST(MXmlBinaryTest, ReadsBackAsMBXSaysWhatEachPartCarries)
{
    using Part = MXmlItem::TextPart;
    struct Case
    {
        std::u16string Text;
        bool AsElementName; // and as a text value
        bool AsAttributeName;
    };
    // In these rows element names and values pass unless they hold U+0000 or a lone surrogate.
    // Attribute names are narrower: characters beyond U+00FF and the space are out as well, though
    // a tab passes. A surrogate pair is a whole character, so U+1F3B5 is fine in a value.
    const Case cases[] = {
        {u"", true, true},
        {u"name", true, true},
        {u"caf\u00e9\u00ff\t", true, true},
        {u"my key", true, false},
        {std::u16string(u"a\0b", 3), false, false},
        {u"v\xD800w", false, false},
        {u"v\xDC00", false, false},
        {u"\xD800", false, false},
        {u"a\uFEFF", true, false},
        {u"\u0100", true, false},
        {u"\u0141", true, false}, // a base letter (L) is still another name
        {u"\u2028", true, false},
        {u"\u4E00", true, false},
        {u"\U0001F3B5", true, false},
        {u"\U0010FE41\U0010FE3C", true, false},
    };
    for (const Case& c : cases)
    {
        const MStringT<60> text = Units(c.Text);
        EXPECT_EQ(MXmlItem::ReadsBackAsMBX(text, Part::ElementName), c.AsElementName) << text.GetSTDString();
        EXPECT_EQ(MXmlItem::ReadsBackAsMBX(text, Part::AttributeValue), c.AsElementName) << text.GetSTDString();
        EXPECT_EQ(MXmlItem::ReadsBackAsMBX(text, Part::ElementValue), c.AsElementName) << text.GetSTDString();
        EXPECT_EQ(MXmlItem::ReadsBackAsMBX(text, Part::AttributeName), c.AsAttributeName) << text.GetSTDString();
    }
}

TEST(MXmlBinaryTest, WhatMBXCannotCarryIsRefusedNamingIt)
{
    struct Case
    {
        const char* What;
        std::function<void(MXmlItem& root)> Make;
        std::u16string Message;
    };
    // The message has to lead the user to the place: it names the element, and for an attribute
    // both the attribute and its element. A name that cannot be carried is quoted as it stands,
    // U+0000 included.
    const Case cases[] = {
        {"U+0000 in a value, which ended its record",
         [](MXmlItem& r) { r.AddSubItem(MStringT<60>("item"))->SetValue(MVariant(Units(std::u16string(u"a\0b", 3)))); },
         u"MBX cannot carry the value of the element 'item'."},
        {"a lone high surrogate, which took the next character",
         [](MXmlItem& r) { r.SetAttribute(MStringAndHashT<24>(MStringT<60>("k")), MVariant(Units(u"v\xD800w"))); },
         u"MBX cannot carry the value of the attribute 'k' of the element 'root'."},
        {"a lone low surrogate, which vanished",
         [](MXmlItem& r) { r.SetValue(MVariant(Units(u"v\xDC00"))); }, u"MBX cannot carry the value of the element 'root'."},
        {"U+0000 in an element name", [](MXmlItem& r) { r.AddSubItem(Units(std::u16string(u"n\0x", 3))); },
         u"MBX cannot carry the element name 'n" + std::u16string(1, u'\0') + u"x'."},
        {"U+2028 in an attribute name, which became '('",
         [](MXmlItem& r) { r.AppendAttribute(MStringAndHashT<24>(Units(u"a\u2028")), MVariant("v")); },
         u"MBX cannot carry the attribute name 'a\u2028' of the element 'root'."},
        {"U+4E00 in an attribute name, which became '?'",
         [](MXmlItem& r) { r.AppendAttribute(MStringAndHashT<24>(Units(u"\u4E00")), MVariant("v")); },
         u"MBX cannot carry the attribute name '\u4E00' of the element 'root'."},
        {"a blank in an attribute name, which the reader removes",
         [](MXmlItem& r) { r.AppendAttribute(MStringAndHashT<24>(MStringT<60>("my key")), MVariant("v")); },
         u"MBX cannot carry the attribute name 'my key' of the element 'root'."},
    };
    for (const Case& c : cases)
    {
        MXmlItem root(MStringT<60>("root"));
        c.Make(root);
        // The refusal must not depend on the form: the same tree goes through each, and the
        // message has to match unit by unit.
        for (const MBXForm& form : MBXForms())
        {
            MXmlItem loaded;
            EXPECT_EQ(SaveFailure([&] { form.RoundTrip(root, loaded); }), c.Message) << c.What << ", " << form.Name;
        }
    }
}

TEST(MXmlBinaryTest, ATextRecordThatIsNoUTF8IsRefused)
{
    // The writer stores a text beyond U+00FF as its UTF-8: a stray byte was dropped, a broken
    // sequence became U+0001, a zero byte ended the text, and the next save kept what was read.
    const auto record = [](const std::string& utf8) {
        // One byte of the four-byte length is filled and the others are zero, so a sample may have
        // at most 255 bytes.
        const auto size = static_cast<char>(utf8.size());
        return Magic + "Xr" + std::string(1, '\0') + "Ak" + std::string(1, '\0') + "u" + std::string{size, 0, 0, 0} + utf8 + "~";
    };
    MXmlItem loaded;
    MMemoryStream stream;
    const std::string good = record("\xe6\x97\xa5\xef\xbb\xbf");
    stream.Attach(good.data(), static_cast<long long>(good.size()));
    // The good record comes first: it shows that the failures below are due to the bytes and not
    // to the way the record is put together.
    ASSERT_EQ(LoadFailure([&] { loaded.LoadMBX(stream); }), std::make_pair(""s, -1));
    EXPECT_EQ(TextUnits(loaded.GetFirstAttribute()->Value.GetString()), u"\u65e5\uFEFF");
    // The samples are a sequence broken by 0xFF, a stray 0xFF, a cut sequence, a lead byte
    // followed by "(", an overlong form, an encoded surrogate and a zero byte after a whole
    // character. The literal is split before b because b would otherwise be read as another digit
    // of the hex escape.
    for (const std::string& utf8 : {"\xe6\x97\xff"s, "a\xff" "b"s, "\xe6\x97"s, "\xc3(x"s, "\xc0\xaf"s, "\xed\xa0\x80"s, "\xe6\x97\xa5\0x"s})
    {
        const std::string damaged = record(utf8);
        stream.Attach(damaged.data(), static_cast<long long>(damaged.size()));
        EXPECT_EQ(LoadFailure([&] { loaded.LoadMBX(stream); }), std::make_pair("A text of the data is not UTF-8."s, 0)) << utf8;
    }
}

TEST(MXmlBinaryTest, UPlusFEFFComesBackFromEveryForm)
{
    // It vanished from element names and texts beyond U+00FF, as in text XML, and the writer
    // refused it: now both forms carry it.
    MXmlItem root(Units(u"\uFEFFroot\uFEFF"));
    // U+FEFF is tried at the start and end of a name, inside a value and as a whole value. At the
    // start of a text it could be mistaken for a byte order mark, and a value of nothing else
    // could come back empty.
    root.SetAttribute(MStringAndHashT<24>(MStringT<60>("path")), MVariant(Units(u"/Tob\uFEFFx")));
    root.SetAttribute(MStringAndHashT<24>(MStringT<60>("only")), MVariant(Units(u"\uFEFF")));
    root.AddSubItem(Units(u"f\uFEFF"))->SetValue(MVariant(Units(u"bom-\uFEFF.txt \u65e5\uFEFF")));
    for (const MBXForm& form : MBXForms())
    {
        MXmlItem loaded;
        ASSERT_EQ(SaveFailure([&] { form.RoundTrip(root, loaded); }), u"") << form.Name;
        EXPECT_TRUE(SameStoredTree(root, loaded)) << form.Name;
    }
}

TEST(MXmlBinaryTest, EveryFormGivesBackAGeneratedTreeOrRefusesItNamingWhatItCannotCarry)
{
    // Texts of the units that the stored forms find hard to carry, between ordinary ones: U+0000,
    // lone and paired surrogates, U+FEFF, blanks and controls, names beyond U+00FF (with and
    // without a base letter) and the characters that stand for raw bytes.
    // The first pieces every part carries; one piece in eight is drawn from the others.
    const std::u16string pieces[] = {u"a", u"Z9", u"\u00e9", u"\u00ff", u"\t", u"<&>", std::u16string(1, u'\0'), u"\xD800", u"\xDC00",
                                     u"\uFEFF", u" ", u"\u0100", u"\u0141", u"\u2028", u"\u4E00", u"\U0001F3B5", u"\U0010FE41",
                                     u"\U0010FE3C", u"\U0010FEE9"};
    // The first six pieces are the ones that each part carries. A new piece of that kind belongs
    // in front, and this count has to grow with it.
    const size_t plain = 6;
    // The fixed seed makes a failing round repeatable.
    std::mt19937 random(91);
    const auto text = [&](int most) {
        std::u16string units;
        // The loop runs down to 0, so text(3) joins one to three pieces and is not empty. The
        // remainder by 8 is 0 for one draw in eight, and that draw takes a piece from the
        // difficult part of the table.
        for (int n = static_cast<int>(random() % most); n >= 0; --n)
            units += random() % 8 ? pieces[random() % plain] : pieces[plain + random() % (std::size(pieces) - plain)];
        return Units(units);
    };
    const auto value = [&]() {
        // Cases 4 and 5 go to the default, so about a third of the values are texts, the kind that
        // can be refused.
        switch (random() % 6)
        {
        case 0: return MVariant(static_cast<int64_t>(random()) << 20);
        case 1: return MVariant(static_cast<double>(random()) / 7.0);
        case 2: return MVariant(static_cast<float>(random() % 1000) / 8.0f);
        case 3:
        {
            MVariant buffer;
            const uint32_t bytes = random();
            // The length is 0 to 4 and the source has at least four bytes, so the read stays
            // inside it. Length 0 gives the empty text and not a buffer.
            buffer.SetBuffer(&bytes, static_cast<int64_t>(random() % 5), false);
            return buffer;
        }
        default: return MVariant(text(4));
        }
    };
    int refused = 0;
    int carried = 0;
    for (int round = 0; round < 400; ++round)
    {
        MXmlItem root(text(3));
        std::vector<MXmlItem*> elements{&root};
        // Each new element picks its parent among those made so far, the root included, so shapes
        // range from flat lists to chains.
        for (int i = static_cast<int>(random() % 5); i > 0; --i)
            elements.push_back(elements[random() % elements.size()]->AddSubItem(text(3)));
        for (MXmlItem* element : elements)
        {
            for (int i = static_cast<int>(random() % 3); i > 0; --i)
                element->AppendAttribute(MStringAndHashT<24>(text(3)), value());
            if (random() % 2)
                element->SetValue(value());
        }
        // The expected message is worked out from the tree itself, empty when it can be carried.
        // Each form is then measured against the same answer.
        const std::u16string refusal = ExpectedRefusal(root);
        (refusal.empty() ? carried : refused) += 1;
        for (const MBXForm& form : MBXForms())
        {
            MXmlItem loaded;
            const std::u16string failure = SaveFailure([&] { form.RoundTrip(root, loaded); });
            EXPECT_EQ(failure, refusal) << form.Name << ", round " << round;
            if (failure.empty())
            {
                EXPECT_TRUE(SameStoredTree(root, loaded)) << form.Name << ", round " << round;
            }
        }
    }
    // Both outcomes are met often enough to tell.
    EXPECT_GT(carried, 40);
    EXPECT_GT(refused, 40);
}

TEST(MXmlBinaryTest, ARefusedTreeLeavesTheFileAsItWas)
{
    MScratchFolder scratch;
    const MStringT<60> path("~/tree.mbx");
    MXmlItem sample;
    FillSample(sample);
    MXmlItem refused(MStringT<60>("catalogue"));
    refused.AddSubItem(MStringT<60>("note"))->SetValue(MVariant(Units(std::u16string(u"a\0b", 3))));
    for (bool compress : {false, true})
    {
        sample.SaveMBX(path, compress);
        // The refused save aims at the file that the good tree has just been written to. A save
        // that emptied the file before it found the bad value would leave nothing to load below.
        EXPECT_EQ(SaveFailure([&] { refused.SaveMBX(path, compress); }), u"MBX cannot carry the value of the element 'note'.");
        MXmlItem loaded;
        loaded.Load(path);
        EXPECT_EQ(Plain(loaded), Plain(sample));
    }
}

TEST(MXmlBinaryTest, ElementNamesOutsideASCIIComeBack)
{
    // Names are written as UTF-8; reading decodes them, so a save and load keeps them (a
    // character per byte would turn "é" into "Ã©" and grow with every round trip).
    const MStringT<60> name(u"Pr\u00e9set\u20ac\U0001F3B5");
    MXmlItem root(name);
    root.AddSubItem(MStringT<60>(u"caf\u00e9"));
    const std::string bytes = Plain(root);
    // The bytes after the four of magic are X, two for "Pr", two for U+00E9, three for "set",
    // three for U+20AC, four for U+1F3B5 and the closing zero: 1 + 2 + 2 + 3 + 3 + 4 + 1 = 16.
    EXPECT_EQ(bytes.substr(4, 16), std::string("XPr\xC3\xA9set\xE2\x82\xAC\xF0\x9F\x8E\xB5\0", 16));
    MMemoryStream stream;
    stream.Attach(bytes.data(), static_cast<long long>(bytes.size()));
    MXmlItem loaded;
    loaded.LoadMBX(stream);
    EXPECT_EQ(loaded.GetName().GetSTDString(), name.GetSTDString());
    EXPECT_EQ(Plain(loaded), bytes);

    // Bytes that are not UTF-8 are no name the writer wrote: a Latin-1 letter, a cut sequence,
    // an encoded surrogate (which would vanish on saving) and an overlong form are damage.
    for (const std::string& name : {"caf\xE9"s, "caf\xC3"s, "a\xED\xA0\x80"s, "a\xC0\xAF"s})
    {
        const std::string damaged = Magic + "X" + name + std::string("\0~", 2);
        // The same item is loaded again after each failure, so a failed load must leave it usable.
        stream.Attach(damaged.data(), static_cast<long long>(damaged.size()));
        EXPECT_EQ(LoadFailure([&] { loaded.LoadMBX(stream); }), std::make_pair("An element name of the MBX data is not UTF-8."s, 0)) << name;
    }
}

TEST(MXmlBinaryTest, EveryStoredFormLoadsBack)
{
    MXmlItem sample;
    FillSample(sample);
    const std::string expected = Plain(sample);

    MMemoryStream plain, compressed, text, base64;
    sample.SaveMBX(plain, false);
    sample.SaveMBX(compressed, true);
    // A loader can tell the forms apart by their first bytes, so the compressed one must not begin
    // with the magic.
    EXPECT_NE(BinaryBytes(compressed).substr(0, 4), Magic);
    sample.SaveXML(text, false, false);
    base64.WriteText(sample.SaveBASE64());
    EXPECT_EQ(BinaryBytes(base64)[0], '$');
    for (MMemoryStream* stream : {&plain, &compressed, &text, &base64})
    {
        // Saving left the stream at its end, and Load reads from where the stream stands.
        stream->Seek(0, MStream::SeekFromStart);
        MXmlItem loaded;
        loaded.Load(*stream);
        // Text XML keeps no value types: compare that form by its text.
        if (stream == &text)
            EXPECT_EQ(TextXML(loaded), TextXML(sample));
        else
            EXPECT_EQ(Plain(loaded), expected);
    }
    compressed.Seek(0, MStream::SeekFromStart);
    MXmlItem loaded;
    loaded.LoadMBXCompressed(compressed);
    EXPECT_EQ(Plain(loaded), expected);
    // The loader for compressed MBX also takes the plain form. Loading into the item that already
    // holds the tree shows that a load replaces the content and does not add to it.
    plain.Seek(0, MStream::SeekFromStart);
    loaded.LoadMBXCompressed(plain);
    EXPECT_EQ(Plain(loaded), expected);
}

TEST(MXmlBinaryTest, EveryStoredFormLoadsFromWhereTheStreamStands)
{
    MXmlItem sample;
    FillSample(sample);
    MMemoryStream plain, compressed, text, compressedText, base64;
    sample.SaveMBX(plain, false);
    sample.SaveMBX(compressed, true);
    sample.SaveXML(text, false, false);
    sample.SaveXML(compressedText, true, false);
    base64.WriteText(sample.SaveBASE64());
    // The bytes before the document look like other forms: the form is told by the document's own first bytes.
    for (const std::string& before : {std::string(), Magic, std::string("\x78\x9c", 2), std::string("<x/>")})
        for (MMemoryStream* form : {&plain, &compressed, &text, &compressedText, &base64})
        {
            // Prefix and document lie in one block with the stream placed at the border. Load
            // tries several forms, and an attempt that went back to position 0 would meet the
            // prefix, which looks like a form of its own.
            const std::string bytes = before + BinaryBytes(*form);
            MMemoryStream stream;
            stream.Attach(bytes.data(), static_cast<long long>(bytes.size()));
            stream.Seek(static_cast<long long>(before.size()), MStream::SeekFromStart);
            MXmlItem loaded;
            loaded.Load(stream);
            EXPECT_EQ(TextXML(loaded), TextXML(sample)) << bytes.size();
            if (form == &text || form == &compressedText)
            {
                // The text forms have a second loader, which has to start from the same place.
                stream.Seek(static_cast<long long>(before.size()), MStream::SeekFromStart);
                MXmlItem again;
                again.LoadXMLCompressed(stream);
                EXPECT_EQ(TextXML(again), TextXML(sample)) << bytes.size();
            }
        }
}

TEST(MXmlBinaryTest, DisableMBXWritesTextXML)
{
    MXmlItem sample;
    FillSample(sample);
    MMemoryStream stream;
    // The switch is shared by the tests, so it is set back right after the one save. Left on,
    // later tests would get text XML where they expect MBX bytes.
    MXmlBinary::DisableMBX = true;
    sample.SaveMBX(stream, false);
    MXmlBinary::DisableMBX = false;
    EXPECT_EQ(BinaryBytes(stream).substr(0, 5), "<?xml");
    stream.Seek(0, MStream::SeekFromStart);
    MXmlItem loaded;
    loaded.Load(stream);
    EXPECT_EQ(TextXML(loaded), TextXML(sample));
}

TEST(MXmlBinaryTest, EmptyStreamCannotLoad)
{
    MMemoryStream stream;
    MXmlItem item;
    try
    {
        // With no bytes there is no form to recognise, and Load throws where it could have
        // returned an empty tree.
        item.Load(stream);
        FAIL();
    }
    catch (const MException& exception)
    {
        EXPECT_EQ(exception.GetMessage().GetSTDString(), "Could not read the required data from stream.");
    }
}

namespace
{
/** The "$" line of the bytes: "$" and their Base64 text. */
std::string DollarLine(const std::string& bytes)
{
    MMemoryStream stream;
    stream.Write(bytes.data(), static_cast<long long>(bytes.size()));
    return stream.GetBASE64String(1, 1).GetSTDString();
}

/** The stored forms of a text document that Load tries: as it stands, compressed, and a "$" line of it compressed. */
std::vector<std::pair<const char*, std::string>> TextForms(const std::string& text)
{
    return {{"plain text", text}, {"compressed text", MZLibText(text)}, {"\"$\" line", DollarLine(MZLibText(text))}};
}

/** The failure of Load on `data`; "<loaded N children>" when it loaded. */
std::string LoadOutcome(const std::string& data)
{
    MMemoryStream stream;
    stream.Attach(data.data(), static_cast<long long>(data.size()));
    MXmlItem item;
    try
    {
        item.Load(stream);
    }
    catch (const MException& exception)
    {
        return exception.GetMessage().GetSTDString();
    }
    // The marker starts with "<loaded", so a caller can test for success by the prefix without
    // knowing the number of children.
    return "<loaded " + std::to_string(item.GetChildCount()) + " children>";
}
} // namespace

TEST(MXmlBinaryTest, ADocumentThatNoFormReadsWholeFailsWithTheTextReadersReason)
{
    // Taken for the part before its damage, a document saved back would lose what followed.
    const std::pair<std::string, std::string> cases[] = {
        {"<root><a x=\"1\"/><b x=\"2", "Invalid file contents. No ending delimiter found."},
        {"<root><a></b></root>", "Invalid file contents. Invalid closing element name."},
        {"<root><a/></wrong>", "Invalid file contents. Invalid closing element name."},
        {"<root><a/>", "Invalid file contents. The document ends before its root element does. 'root'"},
        {"<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<root>\n\t<a x=\"1\"/>\n\t<b>\n\t</b>\n",
         "Invalid file contents. The document ends before its root element does. 'root'"},
    };
    // The compression and the Base64 line are whole, and the damage lies in the text inside them.
    // The reader's reason therefore has to come through those layers unchanged.
    for (const auto& [text, message] : cases)
        for (const auto& [form, data] : TextForms(text))
            EXPECT_EQ(LoadOutcome(data), message) << form << ": " << text;
}

TEST(MXmlBinaryTest, EveryStoredFormCutAnywhereFails)
{
    MXmlItem sample;
    FillSample(sample);
    MMemoryStream mbx, compressedMbx;
    sample.SaveMBX(mbx, false);
    sample.SaveMBX(compressedMbx, true);
    const std::string text = TextXML(sample);
    // The text form is whole once its root's end tag is: the line end after it is not needed.
    const size_t textWhole = text.rfind('>') + 1;
    std::vector<std::pair<const char*, std::string>> forms = TextForms(text);
    forms.emplace_back("MBX", BinaryBytes(mbx));
    forms.emplace_back("compressed MBX", BinaryBytes(compressedMbx));
    forms.emplace_back("\"$\" line of compressed MBX", sample.SaveBASE64().GetSTDString());
    for (const auto& [form, data] : forms)
    {
        SCOPED_TRACE(form);
        // The whole form has to load first, or the failures of the cuts would prove nothing.
        EXPECT_EQ(LoadOutcome(data), "<loaded 20 children>");
        // A "$" line decodes to its bytes without the padding at its end.
        const size_t whole = data == text ? textWhole : data[0] == '$' ? data.find_last_not_of('=') + 1 : data.size();
        // Lengths from 1 to one less than the whole are tried; length 0 is the empty stream, which
        // has a test of its own. rfind from position 0 finds the marker at the very start or not
        // at all.
        for (size_t length = 1; length < whole; ++length)
            EXPECT_EQ(LoadOutcome(data.substr(0, length)).rfind("<loaded", 0), std::string::npos) << "cut at " << length;
    }
}

//==============================================================================
// What a store does with a file of its own that does not load whole

namespace
{
// A reporter is a plain function pointer and can carry no state, so the warnings land in this
// shared list. A test that uses it has to clear it first.
std::vector<std::string> DamagedFileWarnings;

void RecordDamagedFileWarning(const MStringT<60>& warning)
{
    DamagedFileWarnings.push_back(warning.GetSTDString());
}
} // namespace

TEST(MDamagedFileTest, AFileThatDoesNotLoadWholeUnderItsRootIsKeptAsideUnderANameOfItsOwn)
{
    const MScratchFolder scratch;
    const std::string path = scratch.Temp("store.xml");
    const MStringT<60> file = MScratchFolder::Library(path);
    MXmlItem tree;
    MStringT<60> warning;
    // Tree, file and warning are shared between the calls, so each check sees what the latest load
    // left in them.
    const auto load = [&] {
        return MDamagedFile::Load(tree, file, MDamagedFile::Links::Refused, MStringT<60>("Store"), "store file", "it starts empty", warning);
    };
    // A store that does not exist yet is not damage: nothing is kept aside, and the warning stays
    // empty.
    EXPECT_EQ(load(), MDamagedFile::Result::Missing);
    EXPECT_TRUE(warning.IsEmpty());

    MScratchFolder::Write(path, "<store a='1'><item/></store>");
    EXPECT_EQ(load(), MDamagedFile::Result::Loaded)
        << "root names compare as element names do";
    EXPECT_EQ(tree.GetChildCount(), 1);

    // Each damaged file gets a name of its own; none replaces a copy kept before.
    const std::pair<std::string, std::string> cases[] = {
        {"<Store><item/>", "Invalid file contents. The document ends before its root element does. 'Store'"},
        {"<Other/>", "The root element is <Other>, not <Store>."},
        {"", "Could not read the required data from stream."},
    };
    int number = 0;
    for (const auto& [content, reason] : cases)
    {
        // The names run store.xml.damaged, store.xml.damaged.2 and store.xml.damaged.3. The
        // earlier copies stay in the folder, and that is what moves each case on to the next
        // number.
        const std::string kept = path + ".damaged" + (++number > 1 ? "." + std::to_string(number) : "");
        SCOPED_TRACE(content);
        MScratchFolder::Write(path, content);
        EXPECT_EQ(load(), MDamagedFile::Result::Damaged);
        // Before the first case the tree still held the store loaded above, so an empty one shows
        // that a failed load clears it.
        EXPECT_TRUE(tree.GetName().IsEmpty());
        EXPECT_EQ(tree.GetChildCount(), 0) << "nothing of it is taken";
        EXPECT_FALSE(std::filesystem::exists(path));
        EXPECT_EQ(MScratchFolder::Read(kept), content);
        EXPECT_EQ(warning.GetSTDString(), "Warning: The store file \"" + file.GetSTDString() + "\" cannot be read (" + reason + "); it is kept as \"" +
                                              file.GetSTDString() + kept.substr(path.size()) + "\", and it starts empty.");
    }
    // An empty name for the copy means that keeping the file aside failed, and the text then says
    // so where it would have named the copy.
    EXPECT_EQ(MDamagedFile::Describe(file, "store file", MStringT<60>("Why."), MStringT<60>(), "it starts empty").GetSTDString(),
              "The store file \"" + file.GetSTDString() + "\" cannot be read (Why.) and cannot be kept aside; it starts empty.");

    // Without a file there is nothing to keep aside.
    EXPECT_TRUE(MDamagedFile::KeepAside(file).IsEmpty());
}

TEST(MDamagedFileTest, WarningsGoToTheRegisteredReporter)
{
    // The registration outlives the test, so the earlier reporter is remembered and put back at
    // the end. SetReporter returns the one it replaces, which the last check relies on.
    const MDamagedFile::Reporter previous = MDamagedFile::SetReporter(&RecordDamagedFileWarning);
    DamagedFileWarnings.clear();
    MDamagedFile::Report(MStringT<60>("Warning: one"));
    EXPECT_EQ(DamagedFileWarnings, std::vector<std::string>{"Warning: one"});
    EXPECT_EQ(MDamagedFile::SetReporter(previous), &RecordDamagedFileWarning);
}

namespace
{
// The tests below count its one child to tell a loaded store from an empty tree.
const char* const StoreDocument = "<Store a='1'><item/></Store>";
} // namespace

TEST(MDamagedFileTest, OnlyARegularFileWithinItsLimitIsTakenAndWhateverElseStandsThereIsKeptAsideWithItsReason)
{
    const MScratchFolder scratch;
    const std::string path = scratch.Temp("store.xml");
    // The target of the links lies outside the two names that are cleared between the cases, so
    // one copy serves them all.
    const std::string whole = scratch.Temp("whole.xml");
    MScratchFolder::Write(whole, StoreDocument);
    const MStringT<60> file = MScratchFolder::Library(path);
    using Links = MDamagedFile::Links;
    using Result = MDamagedFile::Result;
    // Make puts the entry at the path just before the load. Reason and Kept are compared for
    // Damaged rows; the others leave them empty and none.
    struct Case
    {
        const char* Edge;
        std::function<void()> Make;
        Links Following;
        Result Expected;
        /** The reason of a Damaged one. */
        std::string Reason;
        /** What is kept aside whole, in its kind. */
        std::filesystem::file_type Kept;
    };
    const std::string linkRefused = "It is a link, and links are not followed there.";
    // Where links are refused, even one to a whole file is damage. Where they are followed, the
    // target is judged, so a link to /dev/zero is reported as a device. What is moved aside is the
    // entry at the name: for a link that is the link itself, not its target.
    const Case cases[] = {
        {"a whole file", [&] { MScratchFolder::Write(path, StoreDocument); }, Links::Refused, Result::Loaded, "", std::filesystem::file_type::none},
        {"a folder",
         [&] {
             std::filesystem::create_directory(path);
             MScratchFolder::Write(path + "/inside", "kept with it");
         },
         Links::Followed, Result::Damaged, "It is a folder, not a file.", std::filesystem::file_type::directory},
        {"a link to a whole file where links are refused", [&] { std::filesystem::create_symlink(whole, path); }, Links::Refused, Result::Damaged, linkRefused,
         std::filesystem::file_type::symlink},
        {"a link to a whole file where links are followed", [&] { std::filesystem::create_symlink(whole, path); }, Links::Followed, Result::Loaded, "",
         std::filesystem::file_type::none},
        {"a link to a device", [&] { std::filesystem::create_symlink("/dev/zero", path); }, Links::Followed, Result::Damaged, "It is a device, not a file.",
         std::filesystem::file_type::symlink},
        // The user's own link to a free name: no store yet, which a save creates where it leads.
        {"a link to nothing where links are followed", [&] { std::filesystem::create_symlink(scratch.Temp("nothing"), path); }, Links::Followed,
         Result::Missing, "", std::filesystem::file_type::none},
        {"a link into a folder that is not there", [&] { std::filesystem::create_symlink(scratch.Temp("gone/nothing"), path); }, Links::Followed,
         Result::Damaged, "It is a link to \"" + scratch.Temp("gone/nothing") + "\", which leads to nothing.", std::filesystem::file_type::symlink},
        {"a link to nothing where links are refused", [&] { std::filesystem::create_symlink(scratch.Temp("nothing"), path); }, Links::Refused,
         Result::Damaged, linkRefused, std::filesystem::file_type::symlink},
        {"a pipe", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, Links::Followed, Result::Damaged, "It is a pipe, not a file.",
         std::filesystem::file_type::fifo},
        {"a socket", [&] { EXPECT_TRUE(MakeSocketAt(path)); }, Links::Refused, Result::Damaged, "It is a socket, not a file.", std::filesystem::file_type::socket},
        // Sparse: the size is refused before anything is read.
        {"a file larger than the limit",
         [&] {
             // A valid document is stretched to 110 MiB, 110 * 1048576 = 115343360 bytes, above
             // the limit of 64 MiB. The reason has to name both sizes.
             MScratchFolder::Write(path, StoreDocument);
             std::filesystem::resize_file(path, 115343360);
         },
         Links::Refused, Result::Damaged, "It is larger than 67108864 bytes (115343360 bytes).", std::filesystem::file_type::regular},
        {"a file of another root", [&] { MScratchFolder::Write(path, "<Other/>"); }, Links::Refused, Result::Damaged,
         "The root element is <Other>, not <Store>.", std::filesystem::file_type::regular},
    };
    for (const Case& test : cases)
    {
        // The trace names the row, since the checks below are the same for all of them.
        SCOPED_TRACE(test.Edge);
        // The case before can have left a link, folder, pipe or socket at either name, and an old
        // copy would push the next one to ".damaged.2". remove_all takes a link away without
        // following it, so the file behind it survives.
        for (const std::string& name : {path, path + ".damaged"})
            std::filesystem::remove_all(name);
        test.Make();
        MXmlItem tree;
        MStringT<60> warning;
        EXPECT_EQ(MDamagedFile::Load(tree, file, test.Following, MStringT<60>("Store"), "store file", "it starts empty", warning), test.Expected);
        // symlink_status looks at the entry itself. A check that follows links would call a link
        // to nothing absent and miss that it still stands there. With the error code, a missing
        // name does not throw.
        std::error_code error;
        if (test.Expected != Result::Damaged)
        {
            EXPECT_TRUE(warning.IsEmpty()) << warning.GetSTDString();
            EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path + ".damaged", error)));
            EXPECT_EQ(tree.GetChildCount(), test.Expected == Result::Loaded ? 1 : 0);
            continue;
        }
        EXPECT_EQ(warning.GetSTDString(), "Warning: The store file \"" + file.GetSTDString() + "\" cannot be read (" + test.Reason +
                                              "); it is kept as \"" + file.GetSTDString() + ".damaged\", and it starts empty.");
        EXPECT_EQ(tree.GetChildCount(), 0);
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path, error))) << "nothing is left at the name";
        EXPECT_EQ(std::filesystem::symlink_status(path + ".damaged", error).type(), test.Kept) << "kept whole, as what it is";
        EXPECT_TRUE(MDamagedFile::HasKeptCopy(file));
    }
}

TEST(MDamagedFileTest, AStoreMayHoldLessThanTheLimitOfEveryStore)
{
    const MScratchFolder scratch;
    const std::string path = scratch.Temp("small.xml");
    MScratchFolder::Write(path, StoreDocument);
    MXmlItem tree;
    MStringT<60> reason;
    const MStringT<60> file = MScratchFolder::Library(path);
    const long long size = static_cast<long long>(std::strlen(StoreDocument));
    // The limit is inclusive: a file of exactly that size loads, and with a limit one byte lower
    // it is refused.
    EXPECT_EQ(MDamagedFile::Read(tree, file, MDamagedFile::Links::Refused, MStringT<60>(), reason, size), MDamagedFile::Result::Loaded);
    EXPECT_EQ(MDamagedFile::Read(tree, file, MDamagedFile::Links::Refused, MStringT<60>(), reason, size - 1), MDamagedFile::Result::Damaged);
    EXPECT_EQ(reason.GetSTDString(), "It is larger than " + std::to_string(size - 1) + " bytes (" + std::to_string(size) + " bytes).");
    EXPECT_EQ(MScratchFolder::Read(path), StoreDocument) << "Read leaves it where it is";
}

TEST(MDamagedFileTest, TheStreamReadsWhatWasOpenedWhateverTakesItsNameAfterwards)
{
    const MScratchFolder scratch;
    const std::string path = scratch.Temp("opened.xml");
    MScratchFolder::Write(path, StoreDocument);
    MFileStream stream;
    ASSERT_TRUE(MDamagedFile::Open(stream, MScratchFolder::Library(path), MDamagedFile::Links::Refused));
    // The name is free again, and something else takes it: the stream still reads the file it opened.
    std::filesystem::rename(path, scratch.Temp("moved.xml"));
    // A folder under the old name cannot be read as a file, so the bytes below have to come from
    // the file that is already open.
    std::filesystem::create_directory(path);
    std::string bytes(std::strlen(StoreDocument), '\0');
    EXPECT_EQ(stream.Read(bytes.data(), static_cast<long long>(bytes.size())), static_cast<long long>(bytes.size()));
    EXPECT_EQ(bytes, StoreDocument);
    // The stream goes on reporting the name it was opened under, although the file has moved.
    EXPECT_EQ(stream.GetFileName().GetSTDString(), path);
    // A failed Open does not leave the earlier file in use: the stream is closed afterwards.
    EXPECT_FALSE(MDamagedFile::Open(stream, MScratchFolder::Library(scratch.Temp("missing.xml")), MDamagedFile::Links::Followed));
    EXPECT_FALSE(stream.IsOpen());
}

TEST(MDamagedFileTest, ACopyKeptBeforeHoldsItsNameEvenWhenItIsALinkToNothing)
{
    const MScratchFolder scratch;
    const std::string path = scratch.Temp("linked.xml");
    // The name for the copy is held by a link without a target. A check that follows links would
    // take the name for free, and the move would then replace what was kept before.
    std::filesystem::create_symlink(scratch.Temp("nothing"), path + ".damaged");
    const MStringT<60> file = MScratchFolder::Library(path);
    EXPECT_TRUE(MDamagedFile::HasKeptCopy(file));
    std::filesystem::create_directory(path);
    // The copy goes to the next number, and the link keeps its place.
    EXPECT_EQ(MDamagedFile::KeepAside(file).GetSTDString(), path + ".damaged.2");
    EXPECT_TRUE(std::filesystem::is_symlink(path + ".damaged"));
    EXPECT_TRUE(std::filesystem::is_directory(path + ".damaged.2"));
}

TEST(MXmlBinaryTest, DeepTreesNeedNoRecursion)
{
    MXmlItem root(MStringT<60>("r"));
    MXmlItem* current = &root;
    // Each turn adds a child to the one just made, which gives a chain of 100000 levels. Saving,
    // loading or destroying it with one nested call per level could exhaust the stack.
    for (int i = 0; i < 100000; ++i)
        current = current->AddSubItem(MStringT<60>("d"));
    const std::string bytes = Plain(root);
    MMemoryStream stream;
    stream.Attach(bytes.data(), static_cast<long long>(bytes.size()));
    MXmlItem loaded;
    loaded.LoadMBX(stream);
    EXPECT_EQ(Plain(loaded), bytes);
}

// Random damage ends in MException, never in a crash or a read outside the data.
TEST(MXmlBinaryTest, CorruptedDataNeverCrashes)
{
    MXmlItem sample;
    FillSample(sample);
    const std::string good = Plain(sample);
    // The fixed seed repeats the same damage in each run.
    std::mt19937 random(5);
    for (int round = 0; round < 300; ++round)
    {
        std::string bad = good;
        // Three bytes are overwritten at random places from index 4 to the last. The magic is
        // spared, so the damage reaches the parser and is not turned away at the first check.
        for (int i = 0; i < 3; ++i)
            bad[4 + random() % (bad.size() - 4)] = static_cast<char>(random());
        // One round in three is also cut, to a length from 0 to one less than the whole, which can
        // take the magic away too.
        if (round % 3 == 0)
            bad.resize(random() % bad.size());
        // The result is dropped, because a changed byte can still leave a document that loads.
        // Failure catches MException alone, so another exception would fail the test.
        Failure(bad);
    }
}

TEST(MXmlBinaryTest, FilesRoundTrip)
{
    // mkdtemp writes the final name over the X characters, so the pattern has to be an array that
    // can be changed and not a pointer to a literal.
    char pattern[] = "/tmp/kestowe-mbx-XXXXXX";
    const std::string folder = mkdtemp(pattern);
    const std::string path = folder + "/tree.mbx";
    MXmlItem sample;
    FillSample(sample);
    // The second turn writes the compressed form over the plain one at the same path, and both
    // loaders have to read either.
    for (bool compress : {false, true})
    {
        sample.SaveMBX(MStringT<60>(path.c_str()), compress);
        MXmlItem loaded;
        loaded.LoadMBXCompressed(MStringT<60>(path.c_str()));
        EXPECT_EQ(Plain(loaded), Plain(sample));
        MXmlItem viaLoad;
        viaLoad.Load(MStringT<60>(path.c_str()));
        EXPECT_EQ(Plain(viaLoad), Plain(sample));
    }
    std::filesystem::remove_all(folder);
}

namespace
{
/** Hands out a string's bytes and knows neither its position nor its size. */
class SizelessStream final : public MStream
{
public:
    explicit SizelessStream(std::string bytes) : Bytes(std::move(bytes)) {}
    long long Read(void* buffer, long long length) override
    {
        // Gives what is asked for up to what remains, and 0 after the last byte. A reader that
        // cannot learn the size finds the end by that 0.
        const long long count = std::min<long long>(length, static_cast<long long>(Bytes.size() - Offset));
        std::memcpy(buffer, Bytes.data() + Offset, static_cast<size_t>(count));
        Offset += static_cast<size_t>(count);
        return count;
    }
    // Open to the test, which compares it with the document's size to see that the load read to
    // the end.
    size_t Offset = 0;

private:
    std::string Bytes;
};
} // namespace

TEST(MXmlBinaryTest, EverySourceStreamGivesTheSameTreeAndIsReadToItsEnd)
{
    MXmlItem root;
    FillSample(root);
    const std::string document = Plain(root);

    // In memory, after other bytes: parsed where the bytes are, the stream left at its end.
    const std::string prefixed = "head" + document;
    MMemoryStream memory;
    memory.Attach(prefixed.data(), static_cast<long long>(prefixed.size()));
    // Skips the four bytes of "head". A loader that parsed from the start of the memory would meet
    // them where it expects the magic.
    memory.Seek(4, MStream::SeekFromStart);
    MXmlItem fromMemory;
    fromMemory.LoadMBX(memory);
    EXPECT_EQ(Plain(fromMemory), document);
    // The bytes are parsed in place, so the position has to be moved to the end by the loader; a
    // caller sees the stream as if it had been read.
    EXPECT_EQ(memory.GetPosition(), memory.GetSize());

    // A stream that knows neither its position nor its size is read as before (files, which know
    // their size and get their room at once, are read in FilesRoundTrip).
    SizelessStream sizeless(document);
    MXmlItem fromSizeless;
    fromSizeless.LoadMBX(sizeless);
    EXPECT_EQ(Plain(fromSizeless), document);
    EXPECT_EQ(sizeless.Offset, document.size());
}
