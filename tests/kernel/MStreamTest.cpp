/*
 * Tests the stream base class through small byte sources and sinks, then the buffered reader and
 * writer and the saving of strings. The base class builds line reading, skipping, copying and
 * comparing on a few services that a derived stream supplies, and a service left out throws.
 * Failures are checked by message and code through one helper. Writers sit in inner scopes because
 * their destructor delivers the last buffered bytes, so the sink is complete only after the scope
 * ends.
 */
#include "kernel/MStream.h"

#include "kernel/MException.h"
#include "kernel/MMemoryStream.h"
#include "kernel/MStringSave.h"
#include "MStreamTestHelpers.h"
#include "MStringTestHelpers.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>

namespace
{
// Returns the message of the MException that the action throws, or a text that matches no expected
// message if it throws none. In that case the code is left as it was, so callers preset it to a
// value they don't expect. Exceptions of other types pass through and fail the test.
std::string MessageOf(const std::function<void()>& action, int* code = nullptr)
{
    try
    {
        action();
    }
    catch (MException& e)
    {
        if (code)
            *code = e.GetCode();
        return e.GetMessage().GetSTDString();
    }
    return "<no exception>";
}

void Fill(MMemoryStream& stream, const std::string& bytes)
{
    stream.Write(bytes.data(), static_cast<long long>(bytes.size()));
    // Reading and comparing start at the current position, which the write has left at the end.
    stream.Seek(0, MStream::SeekFromStart);
}
} // namespace

TEST(MStream, DefaultServicesThrowNotImplemented)
{
    MStream stream;
    char byte;
    const struct
    {
        std::function<void()> Action;
        const char* Message;
    } cases[] = {
        {[&] { stream.GetStream(); }, "Service \"return substream\" is not implemented."},
        {[&] { stream.Write("x", 1); }, "Service \"write to stream\" is not implemented."},
        {[&] { stream.Read(&byte, 1); }, "Service \"read from stream\" is not implemented."},
        {[&] { stream.GetPosition(); }, "Service \"get stream position\" is not implemented."},
        {[&] { stream.Flush(); }, "Service \"flush stream\" is not implemented."},
        {[&] { stream.Eof(); }, "Service \"end of stream test\" is not implemented."},
        {[&] { stream.Truncate(); }, "Service \"truncate stream\" is not implemented."},
        {[&] { stream.GetSize(); }, "Service \"stream size detection\" is not implemented."},
    };
    for (const auto& c : cases)
    {
        int code = -1;
        EXPECT_EQ(MessageOf(c.Action, &code), c.Message);
        EXPECT_EQ(code, 1) << c.Message;
    }
    // Unlike the services above, this one has a default answer and doesn't throw.
    EXPECT_TRUE(stream.IsOpen());
}

TEST(MStream, DefaultReadLineToBufferStatuses)
{
    char buffer[8];
    // The length is given because the text contains a zero byte, where the plain constructor would
    // stop.
    ByteSource source(std::string("ab\r\ncd\0ef", 9));
    EXPECT_EQ(source.ReadLineToBuffer(buffer, sizeof(buffer)), MStream::LineEnded);
    EXPECT_STREQ(buffer, "ab");
    // A zero byte ends the line in the default.
    EXPECT_EQ(source.ReadLineToBuffer(buffer, sizeof(buffer)), MStream::LineEnded);
    EXPECT_STREQ(buffer, "cd");
    // The last line has no line end but still counts as ended; only the call after it reports that
    // there is no data, and it empties the buffer.
    EXPECT_EQ(source.ReadLineToBuffer(buffer, sizeof(buffer)), MStream::LineEnded);
    EXPECT_STREQ(buffer, "ef");
    EXPECT_EQ(source.ReadLineToBuffer(buffer, sizeof(buffer)), MStream::LineNoData);
    EXPECT_STREQ(buffer, "");

    ByteSource longLine("abcdefghij\n");
    // Four bytes hold three characters and the closing zero. With a size of 1 only the zero fits,
    // so nothing of the line can be stored.
    EXPECT_EQ(longLine.ReadLineToBuffer(buffer, 4), MStream::LineBufferFull);
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(longLine.Offset, 3) << "a full buffer reads no further";
    EXPECT_EQ(longLine.ReadLineToBuffer(buffer, 1), MStream::LineBufferFull);
    EXPECT_STREQ(buffer, "");
}

TEST(MStream, ReadLineJoinsPiecesAndReportsTheEnd)
{
    ByteSource source("a\r\nb");
    MStringT<60> line;
    EXPECT_TRUE(source.ReadLine(line, 0));
    EXPECT_EQ(Chars(line), u"a");
    EXPECT_TRUE(source.ReadLine(line, 0));
    // An unfinished last line is still delivered, and false comes only when nothing was left to
    // read.
    EXPECT_EQ(Chars(line), u"b");
    EXPECT_FALSE(source.ReadLine(line, 0));

    ByteSource empty("");
    EXPECT_FALSE(empty.ReadLine(line, 0));
    int code = 0;
    // This overload returns the line itself and has no way to report the end, so it throws.
    EXPECT_EQ(MessageOf([&] { empty.ReadLine(0); }, &code), "Could not load a line from stream.");
    EXPECT_EQ(code, 256);

    ByteSource blank("\n");
    // A blank line gives true with an empty string, which keeps it apart from the end of the
    // stream.
    EXPECT_TRUE(blank.ReadLine(line, 0));
    EXPECT_TRUE(line.IsEmpty());

    // 300 characters take more than one 255-byte piece, and the following read must start right
    // after the line feed.
    ByteSource long300(std::string(300, 'x') + "\nnext");
    EXPECT_TRUE(long300.ReadLine(line, 0));
    EXPECT_EQ(line.GetLength(), 300);
    EXPECT_EQ(Chars(long300.ReadLine(0)), u"next");
}

TEST(MStream, ReadLineDecodesUtf8AcrossPieceBoundary)
{
    // The two-byte sequence for U+00E9 straddles the 255-byte piece boundary.
    std::string bytes(254, 'a');
    bytes += "\xC3\xA9z\n";
    ByteSource source(bytes);
    const MStringT<60> line = source.ReadLine(1);
    // 254 letters, one character decoded from two bytes and the 'z'. Decoding each piece by itself
    // would break the sequence, since 0xC3 is byte 255 and 0xA9 is byte 256.
    ASSERT_EQ(line.GetLength(), 256);
    EXPECT_EQ(line[254].Code, 0xE9);
    EXPECT_EQ(line[255].Code, 'z');
}

TEST(MStream, WriteTextAndLines)
{
    ByteSink sink;
    // The second argument selects the line end: 1 writes a line feed alone, 0 a carriage return
    // and a line feed.
    sink.WriteLine("x", 1);
    EXPECT_EQ(sink.Bytes, "x\n");
    sink.Bytes.clear();
    sink.WriteLine("x", 0);
    EXPECT_EQ(sink.Bytes, "x\r\n");
    sink.Bytes.clear();
    sink.WriteText(MStringT<60>(u"\u00E9"));
    EXPECT_EQ(sink.Bytes, "\xC3\xA9");
    EXPECT_EQ(sink.Calls.back(), 2);

    sink.Bytes.clear();
    // The filler is zero bytes, not blanks. It goes out in pieces of at most 2,048 bytes, so the
    // last call writes the remaining 452.
    sink.WriteSpace(2500);
    EXPECT_EQ(sink.Bytes, std::string(2500, '\0'));
    EXPECT_EQ(sink.Calls.back(), 2500 - 2048);
}

TEST(MStream, DefaultSeekSkipsForwardOnly)
{
    ByteSource source("abcdef");
    source.Seek(2, MStream::SeekFromStart);
    EXPECT_EQ(source.Offset, 2);
    source.Seek(1, MStream::SeekFromCurrent);
    EXPECT_EQ(source.Offset, 3);
    // One before the end of six bytes is offset 5, which still lies ahead of offset 3 and can be
    // reached by skipping.
    source.Seek(-1, MStream::SeekFromEnd);
    EXPECT_EQ(source.Offset, 5);

    int code = 0;
    EXPECT_EQ(MessageOf([&] { source.Seek(-1, MStream::SeekFromCurrent); }, &code),
              "Service \"backward seek in a stream\" is not implemented.");
    EXPECT_EQ(code, 1);
    EXPECT_EQ(MessageOf([&] { source.Seek(0, static_cast<MStream::SeekOrigin>(3)); }, &code), "Invalid seek origin.");
    EXPECT_EQ(code, 2);

    ByteSource three("abc");
    // Skipping past the end stops there without an exception, so a caller can't tell from the seek
    // alone that it fell short.
    three.Seek(5, MStream::SeekFromCurrent);
    EXPECT_EQ(three.Offset, 3);
}

TEST(MStream, GetStringMapsZeroAndDropsControlCharacters)
{
    ByteSource source(std::string("a\0b\r\n\t\x01z", 8));
    // The zero byte becomes a line feed, the carriage return and 0x01 are dropped, and the tab and
    // the real line feed stay.
    EXPECT_EQ(Chars(source.GetString(0)), u"a\nb\n\tz");

    // Bytes from 0x80 stay one character each.
    ByteSource latin("\xE9");
    EXPECT_EQ(Chars(latin.GetString(0)), u"\u00E9");
}

TEST(MStream, CopyToCountsAndStopsAtShortPieces)
{
    ByteSource exact(std::string(65536, 'q'));
    ByteSink sink;
    EXPECT_EQ(exact.CopyTo(sink, 65536), 65536);
    // Once the requested count is reached, no further read is made to look for the end.
    EXPECT_EQ(exact.Reads, 1);

    ByteSource none("abc");
    EXPECT_EQ(none.CopyTo(sink, 0), 0);
    EXPECT_EQ(none.Reads, 0);

    ByteSource big(std::string(200000, 'r'));
    ByteSink all;
    // A count larger than the source copies up to its end, and the result is the number of bytes
    // really copied.
    EXPECT_EQ(big.CopyTo(all, LLONG_MAX), 200000);
    EXPECT_EQ(all.Bytes, big.Bytes);
}

TEST(MStream, CompareEqualDifferentAndShort)
{
    const std::string tenThousand(10000, 'k');
    MMemoryStream a, b;
    Fill(a, tenThousand);
    Fill(b, tenThousand);
    EXPECT_EQ(a.Compare(b), 0);
    // Equal streams are both put back to where the comparison began; the unequal ones below stay
    // where reading stopped.
    EXPECT_EQ(a.GetPosition(), 0);
    EXPECT_EQ(b.GetPosition(), 0);

    MMemoryStream c, d;
    Fill(c, std::string(5000, 'k'));
    Fill(d, std::string(4096, 'k'));
    // The first 4,096 bytes agree, and the result is the 904 bytes that only the longer stream
    // has.
    EXPECT_EQ(c.Compare(d), 904);
    EXPECT_EQ(c.GetPosition(), 5000);
    EXPECT_EQ(d.GetPosition(), 4096);

    MMemoryStream e, f;
    // As a signed char 0xF0 would be -16 and sort below 0x10.
    Fill(e, "abc\xF0");
    Fill(f, "abc\x10");
    EXPECT_GT(e.Compare(f), 0) << "bytes compare as unsigned values";
    EXPECT_LT(f.Compare(e), 0);
}

TEST(MStreamReader, ReadsBytesAndUnitsThenThrows)
{
    ByteSource source("ab\x01\x02z");
    MStreamReader reader(source, 4);
    EXPECT_EQ(reader.ReadByte(), 'a');
    EXPECT_EQ(reader.ReadByte(), 'b');
    // Units are read low byte first: 0x01 then 0x02 gives 0x0201.
    EXPECT_EQ(reader.ReadUInt16(), 0x0201);
    // One byte kept, then the refill behind it finds "z" and nothing more.
    EXPECT_EQ(reader.ReadByte(), 'z');
    int code = 0;
    EXPECT_EQ(MessageOf([&] { reader.ReadByte(); }, &code), "No more data in source stream.");
    EXPECT_EQ(code, 256);

    ByteSource straddle("abc\x34\x12");
    MStreamReader units(straddle, 4);
    EXPECT_EQ(units.ReadByte(), 'a');
    EXPECT_EQ(units.ReadByte(), 'b');
    EXPECT_EQ(units.ReadByte(), 'c');
    // The buffer holds four bytes, so 0x34 is the last byte of the first fill and 0x12 comes with
    // the next one.
    EXPECT_EQ(units.ReadUInt16(), 0x1234) << "a unit split across refills";
    EXPECT_EQ(MessageOf([&] { units.ReadUInt16(); }), "No more data in source stream.");
}

TEST(MStreamWriter, GathersSmallWritesAndFlushes)
{
    ByteSink sink;
    {
        MStreamWriter writer(sink, 8);
        for (char c : std::string("abcdefgh"))
            writer.WriteByte(static_cast<uint8_t>(c));
        // The byte buffer holds capacity − 1 bytes before it flushes.
        EXPECT_EQ(sink.Bytes, "abcdefg");
        writer.Write("xy", 2);
        EXPECT_EQ(sink.Bytes, "abcdefg");
        // The buffer holds "hxy" here. Ten more bytes don't fit, so the older bytes must go out
        // first to keep the order.
        writer.Write("0123456789", 10);
        EXPECT_EQ(sink.Bytes, "abcdefghxy0123456789");
        writer.Write("tail", 4);
    }
    EXPECT_EQ(sink.Bytes, "abcdefghxy0123456789tail");

    uint8_t own[16] = {0, 'M', 'B', 'X'};
    ByteSink magic;
    {
        // The caller's buffer already holds four bytes, as the last argument says, and new output
        // is appended to them. The buffer is declared outside the scope because the writer still
        // uses it in its destructor.
        MStreamWriter writer(magic, own, sizeof(own), 4);
        writer.WriteByte('!');
    }
    EXPECT_EQ(magic.Bytes, std::string("\0MBX!", 5));
}

TEST(MStreamWriter, AbandonsOutputWhileUnwinding)
{
    ByteSink sink;
    try
    {
        MStreamWriter writer(sink, 64);
        // Seven bytes fit the buffer of 64, so nothing has reached the sink when the exception is
        // thrown, and the destructor then drops them instead of writing half a result.
        writer.Write("partial", 7);
        throw MException("", "failed", 0);
    }
    catch (MException&)
    {
    }
    EXPECT_TRUE(sink.Bytes.empty());
}

TEST(MStringSave, SaveVariants)
{
    ByteSink sink;
    {
        MStreamWriter writer(sink);
        // The flag decides whether a closing zero byte is written, as the expected bytes show: it
        // follows the first string but not "ab".
        MStringT<60>(u"\u00E9").Save(writer, 1);
        MStringT<60>("ab").Save(writer, 0);
        // Each character becomes one byte here: U+015C is reduced to a plain 'S', while U+00E7
        // fits a byte and is kept as 0xE7.
        MStringT<24>(u"\u015C\u00E7").SaveASCII(writer, 1);
        // The length goes first as a four-byte integer with the low byte in front, and no zero
        // follows the text.
        MStringT<24>(u"abc").SaveWithSize<int>(writer);
    }
    EXPECT_EQ(sink.Bytes, std::string("\xC3\xA9\0ab" "S\xE7\0" "\x03\0\0\0abc", 15));
}

TEST(MStream, ThrowOperatorError)
{
    int code = 0;
    EXPECT_EQ(MessageOf([] { MStream::ThrowOperatorError(); }, &code), "Could not read the required data from stream.");
    // The same code as for a line or byte that could not be read because the data ran out.
    EXPECT_EQ(code, 256);
}
