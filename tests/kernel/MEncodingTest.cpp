/*
 * Pins down the UTF-8 codec byte by byte, on whole buffers rather than lines. Tables fix the
 * treatment of malformed bytes and unpaired surrogates, then random texts assembled from pieces
 * with known bytes go through the buffer encoder, the stream writer and the variant that keeps
 * carried bytes as characters. A last test compares both directions with Python's own codec. The
 * Decode and Encode helpers turn the codec's strings and buffers into plain containers that can be
 * compared.
 */
#include "kernel/MEncoding.h"

#include "MStringTestHelpers.h"

#include "kernel/MMemoryStream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
using ByteVector = std::vector<uint8_t>;

MStringT<60> Decode(const ByteVector& bytes)
{
    MBuffer buffer;
    buffer.Attach(bytes.data(), static_cast<int64_t>(bytes.size()));
    return MEncoding::GetUTF8Codec().Decode(buffer);
}

// A zero argument of 1 adds one zero byte after the text, even after an empty one, and the
// buffer's size counts it; 0 adds nothing.
ByteVector Encode(const std::u16string& text, char zero = 0)
{
    const MStringT<60> s(reinterpret_cast<const MChar*>(text.data()), static_cast<int>(text.size()));
    const MBuffer buffer = MEncoding::GetUTF8Codec().Encode(s, zero);
    return ByteVector(buffer.GetData(), buffer.GetData() + buffer.GetSize());
}

std::string TempPath()
{
    // mkstemp writes the unique suffix into this array, so it must be writable. It also creates
    // the file, which stays after the descriptor is closed; the caller has to remove it.
    char path[] = "/tmp/kestowe-utf8-XXXXXX";
    const int fd = mkstemp(path);
    close(fd);
    return path;
}
} // namespace

TEST(MEncodingTest, DecodeWellFormedAndMalformed)
{
    struct Case
    {
        const char* name;
        ByteVector bytes;
        std::u16string expected;
    };
    // A fault inside a sequence gives one U+0001, and the byte that broke it is used up: C3 41 42
    // gives U+0001 and B. Bytes that cannot start a sequence, such as 80 or F8, vanish without a
    // mark, yet F5 still counts as a four-byte lead and gives one U+0001. A zero ends the text
    // only between characters; in E2 00 42 it is the breaking byte, and B is still decoded.
    const Case cases[] = {
        {"ascii", {'a', 'b'}, u"ab"},
        {"bom dropped", {0xEF, 0xBB, 0xBF, 0x41}, u"A"},
        {"bom inside dropped", {0x41, 0xEF, 0xBB, 0xBF, 0x42}, u"AB"},
        {"two bytes", {0xC3, 0xA9}, u"\u00E9"},
        {"three bytes", {0xE2, 0x82, 0xAC}, u"\u20AC"},
        {"four bytes", {0xF0, 0x9F, 0x98, 0x80}, u"\U0001F600"},
        {"broken sequence consumes byte", {0xC3, 0x41, 0x42}, u"\u0001B"},
        {"stray continuation skipped", {0x80, 0xBF, 0x41}, u"A"},
        {"invalid lead skipped", {0xF8, 0xFF, 0x41}, u"A"},
        {"zero ends text", {0x41, 0x00, 0x42}, u"A"},
        {"zero inside sequence is a fault", {0xE2, 0x00, 0x42}, u"\u0001B"},
        {"overlong slash", {0xC0, 0xAF}, u"\u0001"},
        {"overlong zero", {0xC0, 0x80, 0x41}, u"\u0001A"},
        {"overlong three bytes", {0xE0, 0x80, 0xAF}, u"\u0001"},
        {"beyond U+10FFFF", {0xF4, 0x90, 0x80, 0x80}, u"\u0001"},
        {"encoded high surrogate", {0xED, 0xA0, 0x80}, u"\u0001"},
        {"encoded low surrogate", {0xED, 0xBF, 0xBF, 0x41}, u"\u0001A"},
        {"last before surrogates", {0xED, 0x9F, 0xBF}, u"\uD7FF"},
        {"lead F5", {0xF5, 0x80, 0x80, 0x80}, u"\u0001"},
        {"largest code point", {0xF4, 0x8F, 0xBF, 0xBF}, u"\U0010FFFF"},
        {"truncated at end", {0x41, 0xE2, 0x82}, u"A\u0001"},
        {"empty", {}, u""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Chars(Decode(c.bytes)), c.expected) << c.name;
}

TEST(MEncodingTest, EncodeSurrogatesAndRawBytes)
{
    struct Case
    {
        const char* name;
        std::u16string text;
        ByteVector expected;
    };
    // A high surrogate always takes the next unit with it, so D83D D83D DE00 z loses the first two
    // as a bad pair, then DE00 as a lone low one, and only z is left. U+10FE01 to U+10FEFF stand
    // for raw bytes and are written as their low byte: DBFF DE01 gives 01. U+10FE00 lies just
    // below that range and gets its ordinary four bytes.
    const Case cases[] = {
        {"pair then A", u"\U0001F600A", {0xF0, 0x9F, 0x98, 0x80, 0x41}},
        {"lone high then A", std::u16string{0xD83D, u'A'}, {}},
        {"lone low", std::u16string{u'x', 0xDE00, u'y'}, {'x', 'y'}},
        {"high at end", std::u16string{u'x', 0xD83D}, {'x'}},
        {"high high low", std::u16string{0xD83D, 0xD83D, 0xDE00, u'z'}, {'z'}},
        {"raw byte code points", std::u16string{0xDBFF, 0xDE01, 0xDBFF, 0xDEFF}, {0x01, 0xFF}},
        {"edge of raw range", std::u16string{0xDBFF, 0xDE00}, {0xF4, 0x8F, 0xB8, 0x80}},
        {"two and three bytes", u"\u07FF\u0800\uFFFF", {0xDF, 0xBF, 0xE0, 0xA0, 0x80, 0xEF, 0xBF, 0xBF}},
        {"nine letters then a pair", u"abcdefghi\U0001F600", {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 0xF0, 0x9F, 0x98, 0x80}},
        {"eight letters, a lone low, a letter", std::u16string{u'a', u'b', u'c', u'd', u'e', u'f', u'g', u'h', 0xDE00, u'z'},
         {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'z'}},
        {"letters around a two-byte one", u"abcdefghijk\u00E9lmnopqrstu", {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 0xC3, 0xA9, 'l',
                                                                     'm', 'n', 'o', 'p', 'q', 'r', 's', 't', 'u'}},
        {"empty", u"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Encode(c.text), c.expected) << c.name;
    EXPECT_EQ(Encode(u"a", 1), (ByteVector{'a', 0}));
    EXPECT_EQ(Encode(u"", 1), (ByteVector{0}));
    EXPECT_FALSE(MEncoding::GetUTF8Codec().Encode(MStringT<60>("lit"), 0).IsAttached());
    EXPECT_EQ(MEncoding::GetUTF8Codec().GetName().GetSTDString(), "utf8");
}

TEST(MEncodingTest, EveryTextGivesTheBytesOfItsCharactersOneByOne)
{
    // Texts made of pieces whose bytes are known each on its own: runs of letters of every
    // length beside characters of two, three and four bytes, carried bytes, a lone low surrogate
    // (dropped), and a high surrogate with the letter it swallows. The encoder takes runs of
    // letters whole: wherever a run starts and ends, the bytes are the pieces' bytes in order,
    // in the buffer, through a stream writer and with carried bytes kept as characters.
    struct Piece
    {
        std::u16string Text;
        ByteVector Bytes;
        ByteVector AsCharacters;
    };
    // No piece may end in a high surrogate, because it would swallow the first unit of the next
    // piece and the bytes could no longer be added up piece by piece; hence D83D comes with its
    // own q. Only U+10FEE9 differs between the two byte lists: E9 when carried, F4 8F BB A9 as a
    // character.
    const std::vector<Piece> others = {
        {u"\u00E9", {0xC3, 0xA9}, {0xC3, 0xA9}},
        {u"\u4E2D", {0xE4, 0xB8, 0xAD}, {0xE4, 0xB8, 0xAD}},
        {u"\U0001F600", {0xF0, 0x9F, 0x98, 0x80}, {0xF0, 0x9F, 0x98, 0x80}},
        {std::u16string{0xDBFF, 0xDEE9}, {0xE9}, {0xF4, 0x8F, 0xBB, 0xA9}},
        {std::u16string{0xDE00}, {}, {}},
        {std::u16string{0xD83D, u'q'}, {}, {}},
        {std::u16string{0x0080}, {0xC2, 0x80}, {0xC2, 0x80}},
        {std::u16string{0x007F}, {0x7F}, {0x7F}},
    };
    // The fixed seed gives the same texts on each run, so the round number printed on a failure is
    // enough to find the text again.
    std::mt19937 random(20261220);
    for (int round = 0; round < 2000; ++round)
    {
        std::u16string text;
        ByteVector bytes;
        ByteVector asCharacters;
        const int pieces = static_cast<int>(random() % 8);
        for (int piece = 0; piece < pieces; ++piece)
        {
            if (random() % 2 == 0)
            {
                const int run = static_cast<int>(random() % 40);
                for (int k = 0; k < run; ++k)
                {
                    // The range is 1 to 7F: each value is a single byte in UTF-8, and zero is left
                    // out.
                    const char16_t letter = static_cast<char16_t>(1 + random() % 0x7F);
                    text.push_back(letter);
                    bytes.push_back(static_cast<uint8_t>(letter));
                    asCharacters.push_back(static_cast<uint8_t>(letter));
                }
            }
            else
            {
                const Piece& other = others[random() % others.size()];
                text += other.Text;
                bytes.insert(bytes.end(), other.Bytes.begin(), other.Bytes.end());
                asCharacters.insert(asCharacters.end(), other.AsCharacters.begin(), other.AsCharacters.end());
            }
        }
        const auto* characters = reinterpret_cast<const MChar*>(text.data());
        const int length = static_cast<int>(text.size());
        ASSERT_EQ(Encode(text), bytes) << round;
        ByteVector terminated = bytes;
        terminated.push_back(0);
        ASSERT_EQ(Encode(text, 1), terminated) << round;
        const MBuffer kept = MEncoding::UTF8Codec::EncodeCharacters(characters, length, 0, MEncoding::UTF8Codec::CarriedBytes::AsCharacters);
        ASSERT_EQ(ByteVector(kept.GetData(), kept.GetData() + kept.GetSize()), asCharacters) << round;
        MMemoryStream stream;
        {
            // Runs of up to 39 letters do not fit this 16-byte buffer, so they are written across
            // its boundary. The writer leaves its scope before the stream's data is compared.
            MStreamWriter writer(stream, 16);
            MEncoding::GetUTF8Codec().WriteText(writer, MStringT<60>(characters, length));
        }
        ASSERT_EQ(ByteVector(stream.GetData(), stream.GetData() + stream.GetSize()), bytes) << round;
    }
}

TEST(MEncodingTest, AgreesWithPython)
{
    // A sample across the Basic Multilingual Plane (no surrogates, no zero, no U+FEFF) and some
    // supplementary characters (outside the raw-byte range U+10FE01..U+10FEFF).
    std::u16string text;
    // The exclusions keep the comparison fair: the decoder stops at a zero and drops U+FEFF, so
    // neither would survive the way back, and a surrogate alone is no character. In the loop
    // below, the raw-byte range would be written as single bytes where Python writes four.
    for (char32_t c = 1; c < 0x10000; c += 7)
    {
        if ((c >= 0xD800 && c <= 0xDFFF) || c == 0xFEFF)
            continue;
        text.push_back(static_cast<char16_t>(c));
    }
    for (char32_t c = 0x10000; c <= 0x10FFFF; c += 4099)
    {
        if (c >= 0x10FE01 && c <= 0x10FEFF)
            continue;
        // For example U+11003 leaves 1003 after the subtraction: its upper bits give D804 and its
        // low ten bits DC03.
        text.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
        text.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    }
    const std::string input = TempPath();
    const std::string output = TempPath();
    {
        std::ofstream out(input, std::ios::binary);
        for (char16_t unit : text)
        {
            // The low byte goes first and no mark is written, as utf-16-le expects. The stream's
            // scope ends before the command runs, which closes the file.
            out.put(static_cast<char>(unit & 0xFF));
            out.put(static_cast<char>(unit >> 8));
        }
    }
    const std::string command = "python3 -c \"import sys; open(sys.argv[2], 'wb').write(open(sys.argv[1], 'rb')"
                                ".read().decode('utf-16-le').encode('utf-8'))\" " +
                                input + " " + output;
    const int status = std::system(command.c_str());
    std::ifstream in(output, std::ios::binary);
    std::ostringstream read;
    read << in.rdbuf();
    const std::string expected = read.str();
    // Both files are removed before the status is asserted, since a failing ASSERT_EQ leaves the
    // test at once.
    std::remove(input.c_str());
    std::remove(output.c_str());
    ASSERT_EQ(status, 0);

    const ByteVector encoded = Encode(text);
    EXPECT_EQ(std::string(encoded.begin(), encoded.end()), expected);
    EXPECT_EQ(Chars(Decode(ByteVector(expected.begin(), expected.end()))), text);
}
