/*
 * Checks the text codecs against outside references: the generator script for the committed
 * tables, Python's codecs and the C library's iconv. Small helpers turn byte vectors and UTF-16
 * units into the kernel's buffers and strings and back, so that results can be compared directly.
 * Further tests cover encoding as the inverse of decoding, the look-up of codecs by name, and the
 * ASCII, UTF-16 and UTF-8 codecs. PythonCodecs has to keep the order of MEncoding::EncodingTables,
 * because both are read with the same index.
 */
#include "kernel/MEncoding.h"

#include "kernel/MException.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <iconv.h>
#include <unistd.h>

namespace
{
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

MBuffer Bytes(const std::vector<uint8_t>& bytes)
{
    MBuffer buffer;
    buffer.Allocate(static_cast<int64_t>(bytes.size()));
    for (size_t i = 0; i < bytes.size(); ++i)
        buffer.GetData()[i] = bytes[i];
    return buffer;
}

std::vector<uint8_t> Vector(const MBuffer& buffer)
{
    return std::vector<uint8_t>(buffer.GetData(), buffer.GetData() + buffer.GetSize());
}

// Gives the raw UTF-16 units, so a character beyond U+FFFF shows up as two of them.
std::u16string Units(const MStringT<60>& text)
{
    std::u16string units;
    for (int i = 0; i < text.GetLength(); ++i)
        units += text.GetAt(i).Code;
    return units;
}

// The length is passed along, so the text does not depend on a closing zero.
MStringT<60> FromUnits(const std::u16string& units)
{
    return MStringT<60>(units.data(), static_cast<int>(units.size()));
}

// Runs a python3 program and returns its standard output.
std::string RunPython(const std::string& program)
{
    char path[] = "/tmp/kestowe-codepages-XXXXXX";
    // Creates the file and writes its name into `path`. The descriptor is closed at once, as the
    // shell opens the file by name.
    const int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    close(fd);
    // The program stands between single quotes, so it must not contain one itself. Double quotes
    // and backslashes reach Python unchanged.
    const std::string command = "/usr/bin/python3 -c '" + program + "' > " + path;
    const int status = std::system(command.c_str());
    // Read and removed before the status is checked, so a failed run leaves no file behind.
    const std::string output = ReadFile(path);
    std::remove(path);
    // Does not end the calling test. The output is returned even after a failure, and the caller
    // then misses the lines it expects.
    EXPECT_EQ(status, 0) << command;
    return output;
}

// Python's codec for each table.
const char* const PythonCodecs[MEncoding::TableCodecCount] = {
    "koi8_r",     "koi8_u",     "iso8859_2",  "iso8859_3",  "iso8859_4",  "iso8859_5",
    "iso8859_6",  "iso8859_7",  "iso8859_8",  "iso8859_9",  "iso8859_10", "iso8859_13",
    "iso8859_14", "iso8859_16", "cp850",      "cp874",      "cp866",      "cp1250",
    "cp1251",     "cp1252",     "cp1253",     "cp1254",     "cp1255",     "cp1256",
    "cp1257",     "cp1258",     "mac_roman",  "hp_roman8",  "latin_1",    "iso8859_15",
};

std::string ThrownMessage(const MStringT<60>& name)
{
    try
    {
        MEncoding::GetCodec(name);
    }
    catch (const MException& e)
    {
        EXPECT_EQ(e.GetCode(), 0);
        return e.GetMessage().GetSTDString();
    }
    // Differs from every message expected below, so a look-up that wrongly succeeds fails the
    // comparison.
    return "(nothing thrown)";
}
} // namespace

TEST(MEncodingCodePagesTest, CommittedTablesMatchGenerator)
{
    char path[] = "/tmp/kestowe-codepages-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    const std::string command = std::string("/usr/bin/python3 " KESTOWE_SOURCE_DIR "/tools/gen_codepages.py ") + path;
    const int status = std::system(command.c_str());
    const std::string generated = ReadFile(path);
    // Has to come before the assertions, which leave the test at once when they fail.
    std::remove(path);
    ASSERT_EQ(status, 0) << command;
    // The committed file must equal the script's output byte for byte. A change to the tables
    // therefore belongs in the script, followed by a new run of it.
    EXPECT_EQ(generated, ReadFile(KESTOWE_SOURCE_DIR "/mlibrary/kernel/MEncodingTables.cpp"));
}

TEST(MEncodingCodePagesTest, DecodingAgreesWithPythonCodecs)
{
    // One line per codec: the code point of every byte 0x01..0xFF, FFFD where Python has none.
    std::string program = "import codecs\n"
                          "def cp(c, b):\n"
                          "    try:\n"
                          "        t = bytes([b]).decode(c)\n"
                          "    except UnicodeDecodeError:\n"
                          "        return 0xFFFD\n"
                          "    return 0xFFFD if t == \"\\ufffe\" else ord(t)\n"
                          "for c in [";
    // The codecs go into the Python list in table order, so output line t belongs to table t.
    for (const auto& codec : PythonCodecs)
        program += std::string("\"") + codec + "\",";
    program += "]:\n    print(\" \".join(\"%x\" % cp(c, b) for b in range(1, 256)))\n";
    std::istringstream lines(RunPython(program));

    // Byte 0 is left out, so the character at index b - 1 belongs to byte b.
    std::vector<uint8_t> all;
    for (int b = 1; b < 256; ++b)
        all.push_back(static_cast<uint8_t>(b));
    for (int t = 0; t < MEncoding::TableCodecCount; ++t)
    {
        std::string line;
        ASSERT_TRUE(std::getline(lines, line)) << t;
        std::istringstream values(line);
        const MEncoding::Codec* codec = MEncoding::GetCodec(MStringT<60>::FromStaticText(MEncoding::EncodingTables[t].Names[0]));
        // Compares addresses: the look-up by name and the access by index must give the same
        // object, not just equal ones.
        ASSERT_EQ(codec, &MEncoding::GetTableCodec(t));
        const std::u16string decoded = Units(codec->Decode(Bytes(all)));
        // Each byte has to give exactly one unit. A byte without a character becomes U+FFFD and is
        // not dropped, or the positions after it would shift.
        ASSERT_EQ(decoded.size(), 255u) << t;
        for (int b = 1; b < 256; ++b)
        {
            unsigned expected = 0;
            values >> std::hex >> expected;
            EXPECT_EQ(decoded[b - 1], expected) << PythonCodecs[t] << " byte " << b;
        }
    }
}

namespace
{
/**
 * The characters the C library's iconv gives for each of the bytes 1 to 255 on its own, read as
 * the character set `name`: U+FFFD for a byte it refuses or reads as other than one character;
 * empty when it knows no character set of that name.
 */
std::u16string IconvDecoded(const char* name)
{
    // The target comes first and the source second. Naming the byte order keeps iconv from writing
    // a byte order mark, which would count as an additional unit.
    const iconv_t converter = iconv_open("UTF-16LE", name);
    if (converter == reinterpret_cast<iconv_t>(-1))
        return {};
    std::u16string decoded;
    for (int b = 1; b < 256; ++b)
    {
        // Returns the converter to its initial state, so that a refused byte or a letter held back
        // does not affect the next one.
        iconv(converter, nullptr, nullptr, nullptr, nullptr);
        char byte = static_cast<char>(b);
        char* in = &byte;
        size_t inLeft = 1;
        char16_t out[8];
        char* outAt = reinterpret_cast<char*>(out);
        size_t outLeft = sizeof out;
        const bool read = iconv(converter, &in, &inLeft, &outAt, &outLeft) != static_cast<size_t>(-1);
        // A code page that combines letters with the marks after them holds a letter back.
        iconv(converter, nullptr, nullptr, &outAt, &outLeft);
        // The number of units follows from the space used up in `out`.
        const size_t units = (sizeof out - outLeft) / sizeof(char16_t);
        // Two units or none count as undefined just like a refusal, so the result keeps one entry
        // for each byte.
        decoded += read && units == 1 ? out[0] : u'\uFFFD';
    }
    iconv_close(converter);
    return decoded;
}
} // namespace

TEST(MEncodingCodePagesTest, DecodingAgreesWithTheCLibrarysIconvByEveryNameItKnows)
{
    // Where the C library reads a byte otherwise, and why the table keeps its own reading.
    const std::map<std::string, std::map<int, char16_t>> differences = {
        // Unicode's mapping of Apple's code page: the increment sign and the Apple logo (a
        // private character), where the C library has the Greek capital delta and its own one.
        {"macintosh", {{0xC6, 0x2206}, {0xF0, 0xF8FF}}},
        {"mac", {{0xC6, 0x2206}, {0xF0, 0xF8FF}}},
        {"csMacintosh", {{0xC6, 0x2206}, {0xF0, 0xF8FF}}},
    };
    // KOI8-RU, which the C library has as its own code page, is served by the KOI8-U table:
    // they differ in eleven bytes.
    const std::string servedByAnother = "KOI8-RU";

    std::vector<uint8_t> all;
    for (int b = 1; b < 256; ++b)
        all.push_back(static_cast<uint8_t>(b));
    for (int t = 0; t < MEncoding::TableCodecCount; ++t)
    {
        const MEncoding::TableCodec& codec = MEncoding::GetTableCodec(t);
        const std::u16string decoded = Units(codec.Decode(Bytes(all)));
        ASSERT_EQ(decoded.size(), 255u) << t;
        // Counts the names that iconv knew, so a table that was compared with nothing can be told
        // from one that passed.
        int checked = 0;
        for (const char* name : codec.GetTable().Names)
        {
            // The table of names has empty slots, which hold null.
            if (name == nullptr || name == servedByAnother)
                continue;
            std::u16string expected = IconvDecoded(name);
            // A name the C library does not know offers nothing to compare with and is skipped.
            if (expected.empty())
                continue;
            ++checked;
            if (const auto known = differences.find(name); known != differences.end())
                for (const auto& [byte, character] : known->second)
                {
                    // Guards the list of differences itself. Once the C library gives the same
                    // character the entry has no use any more, and this check fails to say so.
                    EXPECT_NE(expected[byte - 1], character) << name << ": the C library now agrees at byte " << byte;
                    // Puts the table's own reading in place, so the loop below can compare all
                    // bytes alike and still finds differences that are not listed.
                    expected[byte - 1] = character;
                }
            for (int b = 1; b < 256; ++b)
                EXPECT_EQ(static_cast<unsigned>(decoded[b - 1]), static_cast<unsigned>(expected[b - 1])) << name << " byte 0x" << std::hex << b;
        }
        EXPECT_GT(checked, 0) << codec.GetTable().Names[0] << ": the C library knows none of its names";
    }
}

TEST(MEncodingCodePagesTest, EncodingInvertsDecoding)
{
    for (int t = 0; t < MEncoding::TableCodecCount; ++t)
    {
        const MEncoding::TableCodec& codec = MEncoding::GetTableCodec(t);
        std::vector<uint8_t> defined;
        for (int b = 1; b < 256; ++b)
        {
            // CodePoints covers only the bytes from 0x80 up, hence the offset, with 0xFFFD marking
            // a byte without a character. The lower bytes are taken as defined in all tables.
            if (b < 0x80 || codec.GetTable().CodePoints[b - 0x80] != 0xFFFD)
                defined.push_back(static_cast<uint8_t>(b));
        }
        const MStringT<60> text = codec.Decode(Bytes(defined));
        // Getting the same bytes back also shows that no two defined bytes of a table are mixed
        // up. The 0 asks for no closing zero byte; the 1 further down asks for one.
        EXPECT_EQ(Vector(codec.Encode(text, 0)), defined) << t;

        // Characters the code page lacks (and U+FFFD) are dropped; the zero byte is counted.
        std::u16string mixed = u"a";
        // A Chinese character that none of these code pages contains.
        mixed += char16_t(0x4E2D);
        mixed += char16_t(0xFFFD);
        mixed += u"b";
        EXPECT_EQ(Vector(codec.Encode(FromUnits(mixed), 1)), (std::vector<uint8_t>{'a', 'b', 0})) << t;
        EXPECT_EQ(Vector(codec.Encode("", 0)), std::vector<uint8_t>{});
    }
}

TEST(MEncodingCodePagesTest, CodecLookUp)
{
    EXPECT_EQ(MEncoding::GetCodec("UTF-8"), &MEncoding::GetUTF8Codec());
    EXPECT_EQ(MEncoding::GetCodec("utf8"), &MEncoding::GetUTF8Codec());
    EXPECT_EQ(MEncoding::GetCodec("Utf-16"), &MEncoding::GetUTF16Codec());
    EXPECT_EQ(MEncoding::GetCodec("utf16"), &MEncoding::GetUTF16Codec());
    // An empty name is no error and selects the ASCII codec.
    EXPECT_EQ(MEncoding::GetCodec(""), &MEncoding::GetASCIICodec());
    // No ISO 8859 part has the number 12.
    EXPECT_EQ(ThrownMessage("ISO-8859-12"), "No codec found for encoding ISO-8859-12.");
    // The blank counts as part of the name: latin1 is known, but this spelling is refused.
    EXPECT_EQ(ThrownMessage("latin 1"), "No codec found for encoding latin 1.");
    EXPECT_EQ(ThrownMessage("utf-32"), "No codec found for encoding utf-32.");

    // Every name of every table selects its codec, in any case.
    for (int t = 0; t < MEncoding::TableCodecCount; ++t)
    {
        for (const char* name : MEncoding::EncodingTables[t].Names)
        {
            if (name == nullptr)
                continue;
            std::string lower(name);
            // tolower is undefined for negative values, so a char has to pass through unsigned
            // char first.
            for (char& c : lower)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            EXPECT_EQ(MEncoding::GetCodec(MStringT<60>::FromStaticText(name)), &MEncoding::GetTableCodec(t)) << name;
            EXPECT_EQ(MEncoding::GetCodec(MStringT<60>(lower.c_str())), &MEncoding::GetTableCodec(t)) << lower;
        }
    }

    // The registry's names, some of which the C library does not know, select the code page
    // they name; ISO-8859-1 is not windows-1252, which gives 0x80 to 0x9F other characters.
    const struct
    {
        const char* Name;
        const char* Codec;
    } names[] = {
        {"latin1", "ISO-8859-1"},          {"L1", "ISO-8859-1"},
        {"ISO_8859-1", "ISO-8859-1"},      {"ISO_8859-1:1987", "ISO-8859-1"},
        {"iso-ir-100", "ISO-8859-1"},      {"IBM819", "ISO-8859-1"},
        {"csISOLatin1", "ISO-8859-1"},     {"ISO-8859-15", "ISO-8859-15"},
        {"latin9", "ISO-8859-15"},         {"Latin-9", "ISO-8859-15"},
        {"csISO885915", "ISO-8859-15"},    {"ISO-8859-8-I", "ISO-8859-8"},
        {"csISO88598E", "ISO-8859-8"},     {"ISO_8859-6-E", "ISO-8859-6"},
        {"csISO88596I", "ISO-8859-6"},     {"csISOLatinGreek", "ISO-8859-7"},
        {"cswindows1252", "windows-1252"}, {"windows-874", "IBM874"},
        {"macintosh", "Apple Roman"},      {"csHPRoman8", "roman8"},
        {"csKOI8U", "KOI8-U"},             {"ISO_8859-10:1992", "ISO-8859-10"},
    };
    // Compares by the codec's own name, so each alias is tied to one code page whatever its index
    // is.
    for (const auto& n : names)
        EXPECT_EQ(MEncoding::GetCodec(n.Name)->GetName().GetSTDString(), n.Codec) << n.Name;
    MEncoding::Codec* latin = MEncoding::GetCodec("iso-8859-1");
    std::u16string latinHigh;
    std::vector<uint8_t> highBytes;
    // In ISO-8859-1 each byte has the value of its code point, so the expected text is simply the
    // numbers 0x80 to 0xFF.
    for (int b = 0x80; b <= 0xFF; ++b)
    {
        latinHigh += static_cast<char16_t>(b);
        highBytes.push_back(static_cast<uint8_t>(b));
    }
    EXPECT_EQ(Units(latin->Decode(Bytes(highBytes))), latinHigh);
    EXPECT_EQ(Vector(latin->Encode(FromUnits(latinHigh), 0)), highBytes);
    // Here byte 0x80 is the euro sign, where ISO-8859-1 has a control character, while 0xE9 is the
    // same letter in both.
    EXPECT_EQ(Units(MEncoding::GetCodec("windows-1252")->Decode(Bytes({0x80, 0xE9}))), u"\u20AC\u00E9");
    EXPECT_EQ(MEncoding::GetCodec("ISO 8859-8-I")->GetName().GetSTDString(), "ISO-8859-8");
    EXPECT_EQ(MEncoding::GetCodec("apple roman")->GetName().GetSTDString(), "Apple Roman");
    EXPECT_EQ(MEncoding::GetCodec("KOI8-RU"), MEncoding::GetCodec("koi8-u"));

    // Tear-down empties the maps; the next look-up fills them again.
    MEncoding::Clear();
    // Index 18 is cp1251, counting from 0 in PythonCodecs. A change in the order of the tables has
    // to be carried over to this number.
    EXPECT_EQ(MEncoding::GetCodec("cp1251"), &MEncoding::GetTableCodec(18));
    EXPECT_EQ(Vector(MEncoding::GetTableCodec(18).Encode(FromUnits(u"\u0416"), 0)), std::vector<uint8_t>{0xC6});
}

TEST(MEncodingCodePagesTest, ASCIICodec)
{
    const MEncoding::Codec& codec = MEncoding::GetASCIICodec();
    EXPECT_EQ(codec.GetName().GetSTDString(), "ascii");
    // Byte 0xE9 is kept as U+00E9 although it lies outside ASCII. The zero byte ends the text, so
    // the B after it is lost.
    EXPECT_EQ(Units(codec.Decode(Bytes({'A', 0xE9, 0, 'B'}))), u"A\u00E9");
    EXPECT_EQ(Units(codec.Decode(MBuffer())), u"");
    // Characters from 256 up become their base letter, else their low byte.
    EXPECT_EQ(Vector(codec.Encode(FromUnits(u"\u0100\u00E9\u4E2D"), 1)), (std::vector<uint8_t>{'A', 0xE9, 0x2D, 0}));
    EXPECT_EQ(Vector(codec.Encode("abc", 0)), (std::vector<uint8_t>{'a', 'b', 'c'}));
}

TEST(MEncodingCodePagesTest, UTF16Codec)
{
    const MEncoding::Codec& codec = MEncoding::GetUTF16Codec();
    EXPECT_EQ(codec.GetName().GetSTDString(), "utf16");
    // U+0100 has a zero low byte, which must not end the text, and U+0A0D has the bytes of a line
    // end, which must pass unchanged. The last character takes the pair D83D DE00, stored low byte
    // first as 3D D8 00 DE.
    const std::u16string text = u"A\u0100\u0A0D\U0001F600";
    const std::vector<uint8_t> bytes = {0x41, 0, 0x00, 0x01, 0x0D, 0x0A, 0x3D, 0xD8, 0x00, 0xDE};
    EXPECT_EQ(Vector(codec.Encode(FromUnits(text), 0)), bytes);
    std::vector<uint8_t> terminated = bytes;
    // The closing zero is a whole unit, so two bytes are added.
    terminated.push_back(0);
    terminated.push_back(0);
    EXPECT_EQ(Vector(codec.Encode(FromUnits(text), 1)), terminated);
    EXPECT_EQ(Units(codec.Decode(Bytes(bytes))), text);
    // A zero unit ends the text; an odd last byte is no unit.
    EXPECT_EQ(Units(codec.Decode(Bytes({0x41, 0, 0, 0, 0x42, 0}))), u"A");
    EXPECT_EQ(Units(codec.Decode(Bytes({0x41, 0, 0x42}))), u"A");
    EXPECT_EQ(Vector(codec.Encode("hi", 0)), (std::vector<uint8_t>{'h', 0, 'i', 0}));
    EXPECT_EQ(Vector(codec.Encode("", 0)), std::vector<uint8_t>{});
}

TEST(MEncodingCodePagesTest, UTF8ThroughLookUp)
{
    const MEncoding::Codec* codec = MEncoding::GetCodec("UTF-8");
    // The three leading bytes are the UTF-8 byte order mark, which is dropped from the text.
    EXPECT_EQ(Units(codec->Decode(Bytes({0xEF, 0xBB, 0xBF, 0x41}))), u"A");
    // C3 opens a sequence of two bytes that 41 cannot properly continue. The pair is still
    // consumed as one, and the result is the single character U+0001 with no exception.
    EXPECT_EQ(Units(codec->Decode(Bytes({0xC3, 0x41}))), u"\u0001");
    // The two surrogate units have to be joined into U+1F600 first and then give one sequence of
    // four bytes. Encoding each by itself would give two sequences of three.
    EXPECT_EQ(Vector(codec->Encode(FromUnits(u"\U0001F600A"), 0)), (std::vector<uint8_t>{0xF0, 0x9F, 0x98, 0x80, 0x41}));
}
