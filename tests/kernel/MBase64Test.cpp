/*
 * Checks how streams turn bytes into Base64 and hexadecimal text and back. Text is made by filling
 * a MMemoryStream and asking it for its string; it is read back by writing that string into a
 * ByteSink, whose collected bytes and returned count are compared with the input. One test takes
 * its expected text from a python3 process, so the encoder is also held against an independent
 * implementation. MHexaStream is tested as a filter over a memory stream, which is rewound before
 * digits written to it are read.
 */
#include "kernel/MBase64.h"

#include "kernel/MException.h"
#include "kernel/MHexaStream.h"
#include "kernel/MMemoryStream.h"
#include "MStreamTestHelpers.h"
#include "MStringTestHelpers.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <random>

namespace
{
// A non-zero dollar puts a '$' in front of the text, even when there are no bytes to encode.
MStringT<60> Base64Of(const std::string& bytes, char dollar = 0)
{
    MMemoryStream stream;
    stream.Write(bytes.data(), static_cast<long long>(bytes.size()));
    // The position stands at the end after the write, yet the whole content is encoded, so no
    // rewind is needed here.
    return stream.GetBASE64String(1, dollar);
}

std::pair<std::string, int> Decode(const MStringT<60>& text, char binarized)
{
    ByteSink sink;
    const int count = sink.WriteBinarizedBASE64String(text, binarized);
    return {sink.Bytes, count};
}

// Runs python3 with a script and returns what it prints.
std::string Python(const std::string& script)
{
    // The script is passed inside single quotes of the shell, so it must not contain one itself;
    // its Python strings use double quotes.
    const std::string command = "python3 -c '" + script + "'";
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return "<python3 not available>";
    std::string output;
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        output.append(buffer, got);
    pclose(pipe);
    return output;
}
} // namespace

TEST(MBase64, EncodingEdges)
{
    // The bits 111110 111111 1111(00) give the values 62, 63 and 60, so this input covers both
    // characters that differ between Base64 alphabets, '+' and '-', as well as the padding.
    EXPECT_EQ(Base64Of("\xFB\xFF").GetSTDString(), "+-8=");
    EXPECT_EQ(Base64Of("a").GetSTDString(), "YQ==");
    EXPECT_EQ(Base64Of("").GetSTDString(), "");
    EXPECT_EQ(Base64Of("", 1).GetSTDString(), "$");
    EXPECT_EQ(Base64Of("abc", 1).GetSTDString(), "$YWJj");
}

TEST(MBase64, EqualsPythonWithTheLibraryAlphabet)
{
    // 192-byte pieces are multiples of 3, so the whole text equals one encoding of all bytes.
    std::mt19937 random(0x1234);
    std::string bytes(1000, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random());
    std::string hex;
    for (unsigned char c : bytes)
    {
        char digits[3];
        std::snprintf(digits, sizeof(digits), "%02x", c);
        hex += digits;
    }
    // altchars replaces the characters for 62 and 63, so Python writes '-' where its default is
    // '/'. sys.stdout.write adds no line end, which would break the comparison.
    const std::string expected =
        Python("import base64,sys; sys.stdout.write(base64.b64encode(bytes.fromhex(\"" + hex + "\"), altchars=b\"+-\").decode())");
    EXPECT_EQ(Base64Of(bytes).GetSTDString(), expected);
    EXPECT_EQ(Decode(MStringT<60>(expected.c_str()), 0).first, bytes);
}

TEST(MBase64, DecodingRules)
{
    // A group cut short by the end of the text or by '=' still yields its whole bytes: "YQ" holds
    // 12 bits and gives one, "Y" holds 6 and gives none. A '=' also ends the decoding. A line feed
    // is skipped, but a carriage return or '/' stops it and drops the group begun, so the "YW"
    // before the '\r' yields nothing.
    const struct
    {
        const char* Text;
        // With 1, a leading '$' marks Base64 and other text is read as hexadecimal digits. With 0,
        // the text is Base64 and a '$' is an invalid character.
        char Binarized;
        std::string Bytes;
        int Count;
    } cases[] = {
        {"", 0, "", 0},
        {"YWJj", 0, "abc", 3},
        {"YQ", 0, "a", 1},
        {"YWI", 0, "ab", 2},
        {"Y", 0, "", 0},
        {"YQ==", 0, "a", 1},
        {"YQ==YWJj", 0, "a", 1},
        {"YWJj\nYWJj", 0, "abcabc", 6},
        {"YWJjYW\rJj", 0, "abc", 3},
        {"YWJj/WJj", 0, "abc", 3},
        {"+-8=", 0, "\xFB\xFF", 2},
        {"0aFF", 1, "\x0A\xFF", 2},
        {"0aF", 1, "\x0A", 1},
        {"$YWJj", 1, "abc", 3},
        {"$YWJj", 0, "", 0},
    };
    for (const auto& c : cases)
    {
        const auto result = Decode(MStringT<60>(c.Text), c.Binarized);
        EXPECT_EQ(result.first, c.Bytes) << c.Text;
        EXPECT_EQ(result.second, c.Count) << c.Text;
    }

    // A line feed every 76 characters decodes as if there were none.
    std::string bytes(300, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7);
    const std::string plain = Base64Of(bytes).GetSTDString();
    std::string wrapped;
    for (size_t i = 0; i < plain.size(); i += 76)
        wrapped += plain.substr(i, 76) + "\n";
    EXPECT_EQ(Decode(MStringT<60>(wrapped.c_str()), 0).first, bytes);

    // Characters above 255 stop decoding like any invalid character.
    EXPECT_EQ(Decode(MStringT<60>(u"YWJj\u0141WJj"), 0).first, "abc");
}

//==============================================================================
// Hexadecimal text

TEST(MHexaStream, WritesAndReadsDigits)
{
    MMemoryStream text;
    MHexaStream hexa(&text);
    // The length is given explicitly because the first byte is zero and would end a C string.
    hexa.Write("\x00\x7F\xFF", 3);
    EXPECT_EQ(text.GetString(1).GetSTDString(), "007FFF");
    EXPECT_EQ(hexa.GetSize(), 3);

    MMemoryStream input;
    input.Write("0a0B", 4);
    input.Seek(0, MStream::SeekFromStart);
    MHexaStream reader(&input);
    unsigned char bytes[4] = {};
    // Four bytes are asked for but four digits hold just two, so the read returns a short count
    // instead of throwing.
    EXPECT_EQ(reader.Read(bytes, 4), 2);
    EXPECT_EQ(bytes[0], 0x0A);
    EXPECT_EQ(bytes[1], 0x0B);

    MMemoryStream bad;
    bad.Write("0g", 2);
    bad.Seek(0, MStream::SeekFromStart);
    MHexaStream badReader(&bad);
    try
    {
        badReader.Read(bytes, 1);
        FAIL() << "no exception";
    }
    catch (MException& e)
    {
        EXPECT_EQ(e.GetMessage().GetSTDString(), "Invalid character to be converted to a number.");
        EXPECT_EQ(e.GetCode(), 0);
    }
}

TEST(MHexaStream, SeekAndPositionInBytes)
{
    MMemoryStream text;
    text.Write("00112233445566", 14);
    MHexaStream hexa(&text);
    // Positions of the filter count bytes and those of the text count digits, so byte 3 is digit
    // 6.
    hexa.Seek(3, MStream::SeekFromStart);
    EXPECT_EQ(text.GetPosition(), 6);
    EXPECT_EQ(hexa.GetPosition(), 3);
    EXPECT_TRUE(hexa.IsOpen());
    EXPECT_FALSE(MHexaStream().IsOpen());
}

TEST(MHexaStream, RoundTripsRandomBytesThroughStreamText)
{
    std::mt19937 random(0x4321);
    std::string bytes(1000, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random());
    MMemoryStream source;
    source.Write(bytes.data(), static_cast<long long>(bytes.size()));
    const MStringT<60> text = source.GetHexaString(1);
    EXPECT_EQ(text.GetLength(), 2000);

    ByteSink sink;
    EXPECT_EQ(sink.WriteBinarizedHexaString(text), 1000);
    EXPECT_EQ(sink.Bytes, bytes);

    MMemoryStream digits;
    digits.Write(text.GetSTDString().data(), 2000);
    digits.Seek(0, MStream::SeekFromStart);
    MHexaStream reader(&digits);
    std::string back(1000, '\0');
    EXPECT_EQ(reader.Read(back.data(), 1000), 1000);
    EXPECT_EQ(back, bytes);

    ByteSink lower;
    // The odd last digit has no partner and is dropped without an error.
    EXPECT_EQ(lower.WriteBinarizedHexaString("0aff7"), 2);
    EXPECT_EQ(lower.Bytes, "\x0A\xFF");
}
