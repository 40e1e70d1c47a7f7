/*
 * Checks reading and writing of encoded text on top of byte streams. Whole-stream decoding runs
 * over fixed bytes and a memory stream, while the writer is checked by the exact bytes and number
 * of Write calls that reach a sink. The reader then splits a memory stream into lines.
 */
#include "kernel/MStreamText.h"

#include "kernel/MMemoryStream.h"
#include "MStreamTestHelpers.h"
#include "MStringTestHelpers.h"

#include <gtest/gtest.h>

TEST(MStreamText, GetStringUTF8EndsEveryLine)
{
    ByteSource lines("a\nb");
    EXPECT_EQ(Chars(lines.GetStringUTF8(0)), u"a\nb\n");
    ByteSource empty("");
    EXPECT_EQ(Chars(empty.GetStringUTF8(0)), u"");
    // The byte order mark and the control byte 0x01 disappear, and \r\n becomes one \n. The
    // literal is split after the mark because the c of "caf" would otherwise extend the hex
    // escape.
    ByteSource text("\xEF\xBB\xBF" "caf\xC3\xA9\r\n\x01x\n");
    EXPECT_EQ(Chars(text.GetStringUTF8(0)), u"caf\u00E9\nx\n");

    MMemoryStream again;
    again.Write("one\ntwo", 7);
    EXPECT_EQ(Chars(again.GetStringUTF8(1)), u"one\ntwo\n");
}

TEST(MStreamText, WriterEncodesThroughTheCodec)
{
    ByteSink sink;
    {
        MStreamTextWriter writer(sink, "utf-8");
        writer.WriteText(MStringT<60>(u"\u00E9"));
        writer.WriteLine("x");
        EXPECT_TRUE(sink.Bytes.empty()) << "buffered until destruction";
    }
    EXPECT_EQ(sink.Bytes, "\xC3\xA9x\n");
    // Both pieces of text arrive in one Write call, made when the writer is destroyed.
    EXPECT_EQ(sink.Calls.size(), 1u);

    MMemoryStream stream;
    stream.Write("first\nsecond", 12);
    stream.Seek(0, MStream::SeekFromStart);
    MStreamTextReader reader(stream, "utf-8");
    MStringT<60> line;
    ASSERT_TRUE(reader.ReadLine(line));
    EXPECT_EQ(Chars(line), u"first");
    ASSERT_TRUE(reader.ReadLine(line));
    // The last line has no line end but still counts as a line; only the call after it reports the
    // end.
    EXPECT_EQ(Chars(line), u"second");
    EXPECT_FALSE(reader.ReadLine(line));
}
