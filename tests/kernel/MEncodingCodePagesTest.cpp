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

std::u16string Units(const MStringT<60>& text)
{
    std::u16string units;
    for (int i = 0; i < text.GetLength(); ++i)
        units += text.GetAt(i).Code;
    return units;
}

MStringT<60> FromUnits(const std::u16string& units)
{
    return MStringT<60>(units.data(), static_cast<int>(units.size()));
}

// Runs a python3 program and returns its standard output.
std::string RunPython(const std::string& program)
{
    char path[] = "/tmp/kestowe-codepages-XXXXXX";
    const int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    close(fd);
    const std::string command = "/usr/bin/python3 -c '" + program + "' > " + path;
    const int status = std::system(command.c_str());
    const std::string output = ReadFile(path);
    std::remove(path);
    EXPECT_EQ(status, 0) << command;
    return output;
}

// Python's codec for each table and the bytes where the library's code page deliberately
// differs from it (older editions, undefined ranges).
const struct
{
    const char* Python;
    std::map<int, char16_t> Differences;
} PythonCodecs[MEncoding::TableCodecCount] = {
    {"koi8_r", {}},      {"koi8_u", {}},      {"iso8859_2", {}},  {"iso8859_3", {}},  {"iso8859_4", {}},
    {"iso8859_5", {}},   {"iso8859_6", {}},
    {"iso8859_7", {{0xA4, 0xFFFD}, {0xA5, 0xFFFD}, {0xAA, 0xFFFD}}},
    {"iso8859_8", {{0xAF, 0x203E}, {0xFD, 0xFFFD}, {0xFE, 0xFFFD}}},
    {"iso8859_9", {}},   {"iso8859_10", {}},  {"iso8859_13", {}}, {"iso8859_14", {}}, {"iso8859_16", {}},
    {"cp850", {}},       {"cp874", {}},       {"cp866", {}},      {"cp1250", {}},     {"cp1251", {}},
    {"cp1252", {}},      {"cp1253", {}},      {"cp1254", {}},     {"cp1255", {}},     {"cp1256", {}},
    {"cp1257", {}},      {"cp1258", {}},      {"mac_roman", {}},
    {"hp_roman8", {{0x80, 0xFFFD}, {0x81, 0xFFFD}, {0x82, 0xFFFD}, {0x83, 0xFFFD}, {0x84, 0xFFFD}, {0x85, 0xFFFD},
                   {0x86, 0xFFFD}, {0x87, 0xFFFD}, {0x88, 0xFFFD}, {0x89, 0xFFFD}, {0x8A, 0xFFFD}, {0x8B, 0xFFFD},
                   {0x8C, 0xFFFD}, {0x8D, 0xFFFD}, {0x8E, 0xFFFD}, {0x8F, 0xFFFD}, {0x90, 0xFFFD}, {0x91, 0xFFFD},
                   {0x92, 0xFFFD}, {0x93, 0xFFFD}, {0x94, 0xFFFD}, {0x95, 0xFFFD}, {0x96, 0xFFFD}, {0x97, 0xFFFD},
                   {0x98, 0xFFFD}, {0x99, 0xFFFD}, {0x9A, 0xFFFD}, {0x9B, 0xFFFD}, {0x9C, 0xFFFD}, {0x9D, 0xFFFD},
                   {0x9E, 0xFFFD}, {0x9F, 0xFFFD}}},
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
    std::remove(path);
    ASSERT_EQ(status, 0) << command;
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
    for (const auto& codec : PythonCodecs)
        program += std::string("\"") + codec.Python + "\",";
    program += "]:\n    print(\" \".join(\"%x\" % cp(c, b) for b in range(1, 256)))\n";
    std::istringstream lines(RunPython(program));

    std::vector<uint8_t> all;
    for (int b = 1; b < 256; ++b)
        all.push_back(static_cast<uint8_t>(b));
    for (int t = 0; t < MEncoding::TableCodecCount; ++t)
    {
        std::string line;
        ASSERT_TRUE(std::getline(lines, line)) << t;
        std::istringstream values(line);
        const MEncoding::Codec* codec = MEncoding::GetCodec(MStringT<60>::FromStaticText(MEncoding::EncodingTables[t].Names[0]));
        ASSERT_EQ(codec, &MEncoding::GetTableCodec(t));
        const std::u16string decoded = Units(codec->Decode(Bytes(all)));
        ASSERT_EQ(decoded.size(), 255u) << t;
        for (int b = 1; b < 256; ++b)
        {
            unsigned expected = 0;
            values >> std::hex >> expected;
            const auto difference = PythonCodecs[t].Differences.find(b);
            if (difference != PythonCodecs[t].Differences.end())
                expected = difference->second;
            EXPECT_EQ(decoded[b - 1], expected) << PythonCodecs[t].Python << " byte " << b;
        }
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
            if (b < 0x80 || codec.GetTable().CodePoints[b - 0x80] != 0xFFFD)
                defined.push_back(static_cast<uint8_t>(b));
        }
        const MStringT<60> text = codec.Decode(Bytes(defined));
        EXPECT_EQ(Vector(codec.Encode(text, 0)), defined) << t;

        // Characters the code page lacks (and U+FFFD) are dropped; the zero byte is counted.
        std::u16string mixed = u"a";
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
    EXPECT_EQ(MEncoding::GetCodec(""), &MEncoding::GetASCIICodec());
    EXPECT_EQ(ThrownMessage("latin1"), "No codec found for encoding latin1.");
    EXPECT_EQ(ThrownMessage("utf-32"), "No codec found for encoding utf-32.");

    // Every name of every table selects its codec, in any case.
    for (int t = 0; t < MEncoding::TableCodecCount; ++t)
    {
        for (const char* name : MEncoding::EncodingTables[t].Names)
        {
            if (name == nullptr)
                continue;
            std::string lower(name);
            for (char& c : lower)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            EXPECT_EQ(MEncoding::GetCodec(MStringT<60>::FromStaticText(name)), &MEncoding::GetTableCodec(t)) << name;
            EXPECT_EQ(MEncoding::GetCodec(MStringT<60>(lower.c_str())), &MEncoding::GetTableCodec(t)) << lower;
        }
    }

    MEncoding::Codec* latin = MEncoding::GetCodec("iso-8859-1");
    EXPECT_EQ(latin->GetName().GetSTDString(), "windows-1252");
    EXPECT_EQ(Units(latin->Decode(Bytes({0x80, 0xE9}))), u"\u20AC\u00E9");
    EXPECT_EQ(MEncoding::GetCodec("ISO 8859-8-I")->GetName().GetSTDString(), "ISO-8859-8");
    EXPECT_EQ(MEncoding::GetCodec("apple roman")->GetName().GetSTDString(), "Apple Roman");
    EXPECT_EQ(MEncoding::GetCodec("KOI8-RU"), MEncoding::GetCodec("koi8-u"));

    // Tear-down empties the maps; the next look-up fills them again.
    MEncoding::Clear();
    EXPECT_EQ(MEncoding::GetCodec("cp1251"), &MEncoding::GetTableCodec(18));
    EXPECT_EQ(Vector(MEncoding::GetTableCodec(18).Encode(FromUnits(u"\u0416"), 0)), std::vector<uint8_t>{0xC6});
}

TEST(MEncodingCodePagesTest, ASCIICodec)
{
    const MEncoding::Codec& codec = MEncoding::GetASCIICodec();
    EXPECT_EQ(codec.GetName().GetSTDString(), "ascii");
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
    const std::u16string text = u"A\u0100\u0A0D\U0001F600";
    const std::vector<uint8_t> bytes = {0x41, 0, 0x00, 0x01, 0x0D, 0x0A, 0x3D, 0xD8, 0x00, 0xDE};
    EXPECT_EQ(Vector(codec.Encode(FromUnits(text), 0)), bytes);
    std::vector<uint8_t> terminated = bytes;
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
    EXPECT_EQ(Units(codec->Decode(Bytes({0xEF, 0xBB, 0xBF, 0x41}))), u"A");
    EXPECT_EQ(Units(codec->Decode(Bytes({0xC3, 0x41}))), u"\u0001");
    EXPECT_EQ(Vector(codec->Encode(FromUnits(u"\U0001F600A"), 0)), (std::vector<uint8_t>{0xF0, 0x9F, 0x98, 0x80, 0x41}));
}
