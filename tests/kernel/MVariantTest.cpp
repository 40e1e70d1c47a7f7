/*
 * Pins down how a variant is stored, read, converted, compared, copied and moved. Record saves a
 * value through a stream writer into bytes, LoadRecord parses such bytes through a buffer, Bytes
 * extracts a value's raw content, and MessageOf turns a thrown MException into a text to compare.
 * Record layouts are checked byte for byte, since saved data depends on them. Damaged and random
 * records then check that a bad length or tag ends in an exception.
 */
#include "kernel/MVariant.h"

#include "kernel/MBuffer.h"
#include "kernel/MException.h"
#include "kernel/MMemoryStream.h"
#include "kernel/MStream.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

namespace
{
// Catches MException alone, so another exception type still fails the test. The marker returned
// without a throw lets a caller check with EXPECT_NE that something was thrown.
std::string MessageOf(auto action)
{
    try
    {
        action();
    }
    catch (MException& e)
    {
        return e.GetMessage().GetSTDString();
    }
    return "<no exception>";
}

std::vector<uint8_t> Record(const MVariant& v)
{
    // The inner scope ends the writer before the bytes are copied out, so whatever its destructor
    // does is done by then.
    MMemoryStream stream;
    {
        MStreamWriter writer(stream);
        v.Save(writer);
    }
    return std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.GetSize());
}

// When given, end receives the offset just past the record, which shows whether the load consumed
// it whole.
MVariant LoadRecord(const std::vector<uint8_t>& bytes, int64_t* end = nullptr)
{
    MBuffer buffer;
    buffer.Attach(bytes.data(), static_cast<int64_t>(bytes.size()));
    MVariant v;
    const int64_t position = v.Load(buffer, 0);
    if (end)
        *end = position;
    return v;
}

// The maximum cuts the output and does not make longer content fail: a limit of 9 on the 43-byte
// text further down gives its first 9 bytes.
std::string Bytes(const MVariant& v, bool decompress, bool binarized, int64_t maximum = 1 << 20)
{
    MMemoryStream stream;
    v.GetBuffer(stream, decompress, binarized, maximum);
    return std::string(reinterpret_cast<const char*>(stream.GetData()), static_cast<size_t>(stream.GetSize()));
}
} // namespace

TEST(MVariantTest, IntegerRecordsUseTheSmallestWidth)
{
    struct Case
    {
        int64_t value;
        std::vector<uint8_t> record;
        int32_t loadedType;
    };
    // The tag's low digit is the width in bytes, and the value follows with its low byte first:
    // 300 is 0x012C, stored as 0x32, 0x2C, 0x01. The value decides the width, not the type it was
    // held in, so the int64 5 loads back as TypeInt8. The rows sit at the limits: -128 fits one
    // byte and -129 does not.
    const Case cases[] = {
        {5, {0x31, 0x05}, MVariant::TypeInt8},
        {300, {0x32, 0x2C, 0x01}, MVariant::TypeInt16},
        {-129, {0x32, 0x7F, 0xFF}, MVariant::TypeInt16},
        {-128, {0x31, 0x80}, MVariant::TypeInt8},
        {2147483648LL, {0x38, 0, 0, 0, 0x80, 0, 0, 0, 0}, MVariant::TypeInt64},
        {-2147483648LL, {0x34, 0, 0, 0, 0x80}, MVariant::TypeInt32},
    };
    for (const Case& c : cases)
    {
        const MVariant v(c.value);
        EXPECT_EQ(Record(v), c.record) << c.value;
        int64_t end = 0;
        const MVariant loaded = LoadRecord(c.record, &end);
        EXPECT_EQ(loaded.GetType(), c.loadedType);
        EXPECT_EQ(loaded.GetInt64(), c.value);
        EXPECT_EQ(end, static_cast<int64_t>(c.record.size()));
    }
}

TEST(MVariantTest, TextRecordsAndRoundTrips)
{
    // The empty variant is written as a text record without characters, so it loads back empty.
    // Characters up to U+00FF take one byte each, and a zero ends the text.
    EXPECT_EQ(Record(MVariant()), (std::vector<uint8_t>{0x73, 0x00}));
    EXPECT_TRUE(LoadRecord({0x73, 0x00}).IsEmpty());
    EXPECT_EQ(Record(MVariant(MStringT<60>(u"\u00e9a"))), (std::vector<uint8_t>{0x73, 0xE9, 0x61, 0x00}));
    const MStringT<60> wide(u"x\u0416y");
    const auto record = Record(MVariant(wide));
    // U+0416 lies beyond U+00FF, so the text is stored as UTF-8 behind a four-byte length. The
    // length counts bytes, not characters: x, two bytes for U+0416 and y make 4.
    EXPECT_EQ(record, (std::vector<uint8_t>{0x75, 4, 0, 0, 0, 'x', 0xD0, 0x96, 'y'}));
    EXPECT_EQ(LoadRecord(record).GetString(), wide);

    const MVariant values[] = {MVariant(1.25f), MVariant(-3.5), MVariant(int16_t(-2)), MVariant(MStringT<60>("a long text that does not fit inline"))};
    for (const MVariant& v : values)
    {
        const MVariant loaded = LoadRecord(Record(v));
        // The int16 value -2 fits one byte and so loads back as TypeInt8; the other types here
        // come back as they were.
        EXPECT_EQ(loaded.GetType(), v.GetType() == MVariant::TypeInt16 ? MVariant::TypeInt8 : v.GetType());
        EXPECT_EQ(loaded.Compare(v), 0);
    }
}

TEST(MVariantTest, BufferRecordsRoundTripPlainAndCompressed)
{
    const std::string data = "hello hello hello hello hello";
    for (bool compress : {false, true})
    {
        MVariant v;
        v.SetBuffer(data.data(), static_cast<int64_t>(data.size()), compress);
        const auto record = Record(v);
        // The tag alone tells the two modes apart. Below, the content of both comes back plain
        // although Bytes is not asked to decompress.
        EXPECT_EQ(record[0], compress ? 'x' : 'b');
        const MVariant loaded = LoadRecord(record);
        EXPECT_EQ(loaded.GetCompression(), v.GetCompression());
        EXPECT_EQ(Bytes(loaded, false, false), data);
        EXPECT_EQ(loaded.Compare(v), 0);
    }
}

TEST(MVariantTest, DamagedRecordsThrowClearly)
{
    struct Case
    {
        std::vector<uint8_t> bytes;
        const char* message;
    };
    // Lengths are checked against the bytes present: the '4' record needs four bytes after its tag
    // and has two, and the 'u' record announces 5 and has one. The huge lengths are those that a
    // sign conversion or a sum with the position could turn into a small number.
    const Case cases[] = {
        {{'!'}, "Unknown variant type."},
        {{'q'}, "Unknown variant type."},
        {{}, "Data range not available."},
        {{'4', 1, 2}, "Data range not available."},
        {{'s', 'a', 'b'}, "Not a terminated string for GetStringLength."},
        {{'u', 5, 0, 0, 0, 'a'}, "Data range not available."},
        {{'u', 0xFF, 0xFF, 0xFF, 0xFF}, "Data range not available."},
        {{'b', 0xFF, 0xFF, 0xFF, 0xFF}, "Data range not available."},
        {{'b', 9, 0, 0, 0, 1, 2}, "Data range not available."},
        {{'X', 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 1}, "Data range not available."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MessageOf([&] { LoadRecord(c.bytes); }), c.message);
}

TEST(MVariantTest, NumberReadings)
{
    // 256 cut to eight bits would be 0, yet a nonzero number reads as 1, and so does 0.5, while
    // 1e-11 counts as zero. A text takes another path: "300" is parsed and then cut to eight bits,
    // 300 - 256 = 44.
    EXPECT_EQ(MVariant(int32_t(256)).GetInt8(), 1);
    EXPECT_EQ(MVariant(0.5).GetInt8(), 1);
    EXPECT_EQ(MVariant(1e-11).GetInt8(), 0);
    EXPECT_EQ(MVariant("300").GetInt8(), 44);
    // Parsing stops at the first character that does not belong to the number; a leading blank or
    // plus sign therefore gives 0.
    EXPECT_EQ(MVariant("12abc").GetInt32(), 12);
    EXPECT_EQ(MVariant(" 12").GetInt32(), 0);
    EXPECT_EQ(MVariant("+12").GetInt32(), 0);
    EXPECT_EQ(MVariant("-7").GetInt32(), -7);
    // Halves round to the even neighbour, so 2.5 gives 2 and 3.5 gives 4.
    EXPECT_EQ(MVariant(2.5).GetInt32(), 2);
    EXPECT_EQ(MVariant(3.5).GetInt32(), 4);
    EXPECT_EQ(MVariant(int64_t(70000)).GetInt16(), static_cast<int16_t>(70000));
    EXPECT_EQ(MVariant(int8_t(-3)).GetInt64(), -3);
    // The 64-bit reading of a large double keeps its whole value.
    EXPECT_EQ(MVariant(3000000000.0).GetInt64(), 3000000000LL);
    // The 32-bit reading wraps: 3000000000 - 4294967296 = -1294967296. A double beyond the 64-bit
    // range, such as 1e300, reads as 0.
    EXPECT_EQ(MVariant(3000000000.0).GetInt32(), -1294967296);
    EXPECT_DOUBLE_EQ(MVariant("2,5").GetDouble(), 2.5);
    EXPECT_EQ(MVariant(1e300).GetInt64(), 0);
    EXPECT_EQ(MVariant().GetInt32(), 0);
}

TEST(MVariantTest, TextForms)
{
    EXPECT_EQ(MVariant(int64_t(-42)).GetString(), "-42");
    // A float prints with six fixed decimals, so 1e-7 shows as zeros; the double 0.1 prints
    // without padding.
    EXPECT_EQ(MVariant(1e-7f).GetString(), "0.000000");
    EXPECT_EQ(MVariant(0.5f).GetString(), "0.500000");
    EXPECT_EQ(MVariant(0.1).GetString(), "0.1");
    MVariant buffer;
    const uint8_t bytes[] = {1, 2, 3};
    buffer.SetBuffer(bytes, 3, false);
    // A buffer reads as "$" followed by the Base64 text of its bytes.
    EXPECT_EQ(buffer.GetString(), "$AQID");
    MStringT<60> text;
    MVariant(true).Get(text);
    EXPECT_EQ(text, "1");
}

TEST(MVariantTest, EmptinessClearingAndAppending)
{
    MVariant v;
    // A buffer of length 0 is not kept as a buffer: the variant becomes the empty text. The number
    // 0, in contrast, is not empty.
    v.SetBuffer("x", 0, false);
    EXPECT_TRUE(v.IsEmpty());
    EXPECT_EQ(v.GetType(), MVariant::TypeString);
    EXPECT_FALSE(MVariant(0).IsEmpty());
    v = MVariant(5);
    // Appending to a number replaces it and does not continue its digits: 5 with "ab" and "cd"
    // appended gives "abcd".
    v.AppendString(MStringT<60>("ab"));
    EXPECT_EQ(v.GetType(), MVariant::TypeString);
    v.AppendString(MStringT<60>("cd"));
    EXPECT_EQ(v.GetString(), "abcd");
    MVariant copy;
    copy.SetBuffer("xyz", 3, false);
    MVariant other(copy);
    copy = copy;
    EXPECT_EQ(Bytes(copy, false, false), "xyz");
    copy.Clear();
    EXPECT_EQ(Bytes(other, false, false), "xyz");
}

TEST(MVariantTest, MovesHandOverTextAndBufferAndLeaveTheEmptyVariant)
{
    // A text too long for the variant's own area lives in a shared block, which a move keeps.
    MStringT<24> longText(u"a text longer than both the variant's own area and that of the general string", 77);
    ASSERT_EQ(longText.GetKind(), MStringKind::Shared);
    // The address is kept to show that two moves hand over the same characters and not an equal
    // copy.
    const MChar* block = longText.GetCharacters();
    MVariant text(static_cast<MStringT<24>&&>(longText));
    EXPECT_TRUE(longText.IsEmpty());
    MVariant moved(static_cast<MVariant&&>(text));
    EXPECT_EQ(moved.GetString(), "a text longer than both the variant's own area and that of the general string");
    EXPECT_EQ(moved.GetString().GetCharacters(), block) << "no copy of the characters";
    EXPECT_EQ(moved.GetString().GetReferenceCount(), 2) << "the variant's one reference and this reading's";
    EXPECT_EQ(text.GetType(), MVariant::TypeString);
    EXPECT_TRUE(text.IsEmpty());

    MVariant buffer;
    buffer.SetBuffer("xyz", 3, false);
    const MBuffer* stored = buffer.GetStoredBuffer();
    // The target holds a number first, so the move also has to change its type.
    MVariant target(int32_t(7));
    target = static_cast<MVariant&&>(buffer);
    EXPECT_EQ(target.GetStoredBuffer(), stored);
    EXPECT_EQ(Bytes(target, false, false), "xyz");
    EXPECT_TRUE(buffer.IsEmpty());
    EXPECT_EQ(buffer.GetStoredBuffer(), nullptr);

    // Moving over a buffer variant frees its buffer (the sanitizers see a leak otherwise); moving
    // a variant into itself keeps it.
    target = MVariant(int16_t(-3));
    EXPECT_EQ(target.GetType(), MVariant::TypeInt16);
    EXPECT_EQ(target.GetInt32(), -3);
    MVariant& same = target;
    target = static_cast<MVariant&&>(same);
    EXPECT_EQ(target.GetInt32(), -3);
}

TEST(MVariantTest, Comparisons)
{
    // Numbers of different types compare with a tolerance, so a difference of 1e-11 counts as
    // equal.
    EXPECT_EQ(MVariant(int32_t(5)).Compare(MVariant(5.00000000001)), 0);
    EXPECT_NE(MVariant("abc").Compare(MVariant("ABC")), 0);
    // With a text on one side the comparison is by text, where "10" comes before "9".
    EXPECT_LT(MVariant(int32_t(10)).Compare(MVariant("9")), 0);
    // Far-apart 32-bit values keep their order (a 32-bit difference would wrap).
    EXPECT_GT(MVariant(int32_t(2147483647)).Compare(MVariant(int32_t(-2))), 0);
    EXPECT_LT(MVariant(int64_t(-5000000000LL)).Compare(MVariant(int64_t(1))), 0);
    EXPECT_LT(MVariant(1.0f).Compare(MVariant(2.0f)), 0);
    MVariant a, b;
    a.SetBuffer("ab", 2, false);
    b.SetBuffer("abc", 3, false);
    // A buffer comes before a longer one that starts with it; at equal length the bytes decide, as
    // "ab" and "aa" show below.
    EXPECT_LT(a.Compare(b), 0);
    b.SetBuffer("aa", 2, false);
    EXPECT_GT(a.Compare(b), 0);
}

TEST(MVariantTest, GetBufferDecodesAndDecompresses)
{
    EXPECT_EQ(MessageOf([] { Bytes(MVariant(3), false, false); }), "Not a buffer variant.");

    const std::string plain = "the quick brown fox jumps over the lazy dog";
    uLongf size = compressBound(plain.size());
    // compressBound gives the largest size the packed form can take; compress2 writes the real
    // size back, and the vector shrinks to it.
    std::vector<uint8_t> zipped(size);
    ASSERT_EQ(compress2(zipped.data(), &size, reinterpret_cast<const Bytef*>(plain.data()), plain.size(), 9), Z_OK);
    zipped.resize(size);
    MVariant holder;
    holder.SetBuffer(zipped.data(), static_cast<int64_t>(zipped.size()), false);
    // The text is the "$" form of the packed bytes, so the reads below must decode it first and
    // then, where asked, inflate it.
    const MVariant text(holder.GetString());
    EXPECT_EQ(Bytes(text, true, true), plain);
    EXPECT_EQ(Bytes(text, false, true), std::string(zipped.begin(), zipped.end()));
    EXPECT_EQ(Bytes(text, true, true, 9), plain.substr(0, 9));

    MVariant zstd;
    zstd.SetBuffer(plain.data(), static_cast<int64_t>(plain.size()), true);
    EXPECT_EQ(Bytes(zstd, false, false), plain);
    EXPECT_EQ(Bytes(MVariant(zstd.GetString()), true, true), plain);
    // Without a leading "$" the text is read as hexadecimal pairs: 41, 42 and 43 are A, B and C.
    EXPECT_EQ(Bytes(MVariant("414243"), false, true), "ABC");

    // A Zstandard frame cut short is damaged data in both forms (the text form once handed out its
    // raw bytes as if they were the value).
    MVariant cut;
    cut.SetBuffer(zstd.GetStoredBuffer()->GetData(), zstd.GetStoredBuffer()->GetSize() - 3, false);
    // The cut frame was stored as a plain buffer, so its record has the tag b. Changing it to x
    // makes the loader take the damaged bytes as compressed.
    const std::vector<uint8_t> cutRecord = [&] {
        auto r = Record(cut);
        r[0] = 'x';
        return r;
    }();
    EXPECT_NE(MessageOf([&] { Bytes(LoadRecord(cutRecord), false, false); }), "<no exception>");
    EXPECT_EQ(MessageOf([&] { Bytes(MVariant(cut.GetString()), true, true); }), "Value doesn't have correct format.");
    // Without decompression the same text is just its bytes; bytes without the frame's magic that
    // zlib cannot read either are a plain value.
    EXPECT_EQ(Bytes(MVariant(cut.GetString()), false, true).size(), static_cast<size_t>(cut.GetStoredBuffer()->GetSize()));
    EXPECT_EQ(Bytes(MVariant("28B52F"), true, true), "\x28\xB5\x2F");
}

TEST(MVariantTest, RandomRecordsNeverReadOutsideTheBuffer)
{
    // A fixed start value makes each run produce the same records; the unsigned product wraps,
    // which is well defined.
    uint32_t state = 777;
    const uint8_t tags[] = {'1', '2', '4', '8', 'f', 'd', 's', 'u', 'b', 'z', 'x', 'B', 'Z', 'X', '!'};
    for (int round = 0; round < 2000; ++round)
    {
        state = state * 1103515245u + 12345u;
        std::vector<uint8_t> bytes((state >> 8) % 14);
        for (uint8_t& b : bytes)
        {
            state = state * 1103515245u + 12345u;
            b = static_cast<uint8_t>(state >> 16);
        }
        // Putting a tag from the table first gets rounds past the tag check and into the readers.
        // A record of length 0 is left as it is.
        if (!bytes.empty())
            bytes[0] = tags[(state >> 4) % sizeof(tags)];
        try
        {
            const MVariant v = LoadRecord(bytes);
            MMemoryStream sink;
            // GetBuffer throws on numbers, so the types below TypeString are left out. The limit
            // keeps a decompressed result to 64 KiB.
            if (v.GetType() >= MVariant::TypeString)
                v.GetBuffer(sink, true, true, 1 << 16);
        }
        catch (MException&)
        {
        }
    }
}

TEST(MVariantTest, StringsTakeTheTextFormByAssignment)
{
    MStringT<60> text(u"old", 3);
    text = MVariant(int32_t{-42});
    EXPECT_EQ(text.GetSTDString(), "-42");
    MStringT<24> key;
    key = MVariant("a longer text than twenty-four characters");
    EXPECT_EQ(key.GetSTDString(), "a longer text than twenty-four characters");
}
