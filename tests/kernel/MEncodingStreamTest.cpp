/*
 * Runs the codecs over streams: headers, reading line by line, and writing text with or without a
 * line end. Bytes enter through a ByteSource and an MStreamReader, text leaves through an
 * MStreamWriter into a ByteSink, and tables hold the expected results. The long-line test joins
 * both directions over one MMemoryStream. Small buffer capacities make characters and line ends
 * span refills, and a source that throws keeps a failed read distinct from the end of the data.
 */
#include "kernel/MEncoding.h"

#include "kernel/MException.h"
#include "kernel/MMemoryStream.h"
#include "kernel/MStreamText.h"
#include "MStreamTestHelpers.h"
#include "MStringTestHelpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
MStringT<60> StreamText(const std::u16string& text)
{
    return MStringT<60>(text.data(), static_cast<int>(text.size()));
}

// Every line ReadLine gives for the bytes, read through a reader of the given capacity.
std::vector<std::u16string> ReadLines(const char* codecName, const std::string& bytes, int capacity = 1024)
{
    ByteSource source(bytes);
    MStreamReader reader(source, capacity);
    const MEncoding::Codec* codec = MEncoding::GetCodec(codecName);
    std::vector<std::u16string> lines;
    // With input that holds no line, the first ReadLine already returns false, and the check after
    // the loop then fails unless that call emptied this text itself.
    MStringT<60> line("stale");
    while (codec->ReadLine(reader, line))
        lines.push_back(Chars(line));
    EXPECT_TRUE(line.IsEmpty()) << "a line is emptied when the data has ended";
    return lines;
}

// The bytes WriteText (or WriteLine) gives for the text.
std::string Written(const char* codecName, const std::u16string& text, bool line = false)
{
    ByteSink sink;
    {
        // No flush is called: the bytes are read after the writer has left its scope, so whatever
        // it still buffers must have reached the sink by then.
        MStreamWriter writer(sink, 16);
        const MEncoding::Codec* codec = MEncoding::GetCodec(codecName);
        if (line)
            codec->WriteLine(writer, StreamText(text));
        else
            codec->WriteText(writer, StreamText(text));
    }
    return sink.Bytes;
}

// A stream whose reads fail after its bytes.
class FailingSource : public ByteSource
{
public:
    using ByteSource::ByteSource;

    long long Read(void* buffer, long long length) override
    {
        if (Offset >= static_cast<long long>(Bytes.size()))
            throw MException("", "Could not read from the disk.", 256);
        return ByteSource::Read(buffer, length);
    }
};
} // namespace

TEST(MEncodingStream, HeadersOnlyForUTF16)
{
    for (const char* name : {"", "utf8", "windows-1252"})
    {
        ByteSink sink;
        MEncoding::GetCodec(name)->WriteHeader(sink);
        EXPECT_TRUE(sink.Bytes.empty()) << name;
        // ReadHeader must not consume even a UTF-8 byte order mark here; for utf8 it is ReadLine
        // that drops the mark.
        ByteSource source("\xEF\xBB\xBFx");
        MEncoding::GetCodec(name)->ReadHeader(source);
        EXPECT_EQ(source.Offset, 0) << name;
    }

    ByteSink sink;
    MEncoding::GetCodec("utf-16")->WriteHeader(sink);
    EXPECT_EQ(sink.Bytes, "\xFF\xFE");

    ByteSource good("\xFF\xFE" "A");
    MEncoding::GetCodec("utf16")->ReadHeader(good);
    EXPECT_EQ(good.Offset, 2);
    EXPECT_EQ(good.Reads, 2) << "the header is read one byte at a time";

    struct Case
    {
        std::string bytes;
        int code;
    };
    // The code tells short input from wrong input: nothing or a lone FF gives 256, while two bytes
    // other than FF FE, such as the swapped FE FF, give 0.
    const Case bad[] = {{"", 256}, {"\xFF", 256}, {"\xFE\xFF", 0}, {"AB", 0}};
    for (const Case& c : bad)
    {
        ByteSource source(c.bytes);
        try
        {
            MEncoding::GetUTF16Codec().ReadHeader(source);
            ADD_FAILURE() << "no exception for " << c.bytes.size() << " bytes";
        }
        catch (const MException& e)
        {
            EXPECT_EQ(e.GetCode(), c.code);
            if (c.code == 256)
            {
                EXPECT_EQ(e.GetMessage().GetSTDString(), "Could not read the required data from stream.");
            }
        }
    }
}

TEST(MEncodingStream, ReadLineEndsAndControlPerCodec)
{
    struct Case
    {
        const char* codec;
        std::string bytes;
        std::vector<std::u16string> lines;
    };
    // A zero ends a line as a line feed does. In utf16 whole units are compared, so the bytes 00
    // 01 0D 0A are U+0100 U+0A0D and end no line, and an odd last byte is ignored. With the empty
    // name a byte above 7F is sign-extended: E9 becomes U+FFE9. In utf8, C3 followed by A gives
    // one U+0001 and uses up the A.
    const Case cases[] = {
        {"", "a\r\nb\n\nc", {u"a", u"b", u"", u"c"}},
        {"", std::string("x\0y\n", 4), {u"x", u"y"}},
        {"", "\xE9\n", {u"\uFFE9"}},
        {"", "\r", {}},
        {"", "", {}},
        {"utf8", "\xEF\xBB\xBF" "caf\xC3\xA9\r\n\xF0\x9F\x98\x80", {u"caf\u00E9", u"\U0001F600"}},
        {"utf8", "\xC3" "A\n\x80\xF8z", {u"\u0001", u"z"}},
        {"utf8", std::string("a\0b\n\n", 5), {u"a", u"b", u""}},
        {"utf8", "\xC0\xAF\n\xE2\x82", {u"\u0001", u"\u0001"}},
        {"utf8", "\xEF\xBB\xBF", {}},
        {"utf16", std::string("A\0\r\0\n\0\0\x01\r\x0A\0\0B\0C", 15), {u"A", u"\u0100\u0A0D", u"B"}},
        {"utf16", std::string("\n\0\n\0", 4), {u"", u""}},
        {"windows-1252", "\x80\r\n\x81" "b", {u"\u20AC", u"\uFFFDb"}},
        {"KOI8-R", std::string("\xC0\0x", 3), {u"\u044E", u"x"}},
    };
    for (const Case& c : cases)
    {
        // Two bytes cannot hold "a\r\n" or a four-byte character whole, so decoding has to carry
        // on correctly from one fill to the next.
        for (int capacity : {1024, 2, 3})
            EXPECT_EQ(ReadLines(c.codec, c.bytes, capacity), c.lines) << c.codec << " capacity " << capacity;
    }
}

TEST(MEncodingStream, WriteTextAndLinePerCodec)
{
    struct Case
    {
        const char* codec;
        std::u16string text;
        std::string text_bytes;
    };
    // What a codec cannot write differs: windows-1252 leaves out U+0416, while the empty name
    // keeps the low byte, so U+0141 becomes 41. In utf8 an unpaired high surrogate takes the next
    // unit with it, so D800 A B gives only B.
    const Case cases[] = {
        {"", u"A\u00E9\u0141", "A\xE9\x41"},
        {"utf8", u"\U0001F600A\u00E9", "\xF0\x9F\x98\x80" "A\xC3\xA9"},
        {"utf8", u"\xD800" u"AB", "B"},
        {"utf8", u"\xDC00" u"A", "A"},
        {"utf16", u"A\u20AC", std::string("A\0\xAC\x20", 4)},
        {"windows-1252", u"\u20ACx\u0416", "\x80x"},
        {"ISO-8859-5", u"\u0416", "\xB6"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(Written(c.codec, c.text), c.text_bytes) << c.codec;
        const std::string lineFeed = std::string(c.codec) == "utf16" ? std::string("\n\0", 2) : "\n";
        EXPECT_EQ(Written(c.codec, c.text, true), c.text_bytes + lineFeed) << c.codec;
    }
}

// Lines far longer than the reader's buffer and the line's gathering block, through the text
// writer and reader, header included.
TEST(MEncodingStream, LongLinesRoundTripThroughEveryCodec)
{
    struct Case
    {
        const char* codec;
        std::u16string piece;
    };
    const Case cases[] = {
        {"ascii-is-empty", u"abc"},
        {"utf-8", u"a\u00E9\u20AC\U0001F600"},
        {"utf-16", u"a\u00E9\u20AC\U0001F600\u0100"},
        {"windows-1251", u"z\u0416\u0436"},
    };
    for (const Case& c : cases)
    {
        const std::string name = std::string(c.codec) == "ascii-is-empty" ? "" : c.codec;
        std::u16string longLine;
        while (longLine.size() < 3000)
            longLine += c.piece;
        // The empty line must come back as a line of its own; if it were taken for the end, the
        // two lines after it would be missing.
        const std::vector<std::u16string> lines = {longLine, u"", u"short", longLine + u"!"};

        MMemoryStream stream;
        {
            MStreamTextWriter writer(stream, MStringT<60>(name.c_str(), static_cast<int>(name.size())));
            for (const std::u16string& line : lines)
                writer.WriteLine(StreamText(line));
        }
        stream.Seek(0, MStream::SeekFromStart);
        MStreamTextReader reader(stream, MStringT<60>(name.c_str(), static_cast<int>(name.size())));
        std::vector<std::u16string> read;
        MStringT<60> line;
        while (reader.ReadLine(line))
            read.push_back(Chars(line));
        EXPECT_EQ(read, lines) << c.codec;
    }
}

TEST(MEncodingStream, FailingReadIsNotTakenForTheEnd)
{
    for (const char* name : {"", "utf8", "utf16", "KOI8-U"})
    {
        FailingSource source(std::string("ab", 2));
        MStreamReader reader(source, 8);
        MStringT<60> line;
        try
        {
            MEncoding::GetCodec(name)->ReadLine(reader, line);
            ADD_FAILURE() << "no exception for " << name;
        }
        catch (const MException& e)
        {
            // The message is compared because running out of data also gives code 256; only the
            // text shows that the source's own exception came through.
            EXPECT_EQ(e.GetMessage().GetSTDString(), "Could not read from the disk.") << name;
        }
    }
}
