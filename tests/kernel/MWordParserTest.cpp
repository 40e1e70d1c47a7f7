/*
 * Checks how a parser splits text into words, special characters and delimited stretches, from a
 * stream or a string. StreamParser builds the chain of memory stream, reader and parser and sets
 * the character classes before a test reads. Each read goes on where the one before stopped, so
 * the order of the expectations matters.
 */
#include "kernel/MWordParser.h"

#include "kernel/MException.h"
#include "kernel/MMemoryStream.h"
#include "kernel/MStream.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
/** A parser over a memory stream with blanks and control characters as separators and "=" special. */
struct StreamParser
{
    // The comma expression writes the text, rewinds and yields the stream, so reading starts at
    // the first character. It needs Stream declared before Reader and Reader before Parser, since
    // members are built in declaration order.
    explicit StreamParser(const std::string& text) : Reader((Stream.Write(text.data(), static_cast<long long>(text.size())), Stream.Seek(0, MStream::SeekFromStart), Stream)), Parser(&Reader, nullptr)
    {
        for (int code = 0; code <= 32; ++code)
            Parser.SetClass(code, MWordParser::ClassSeparator);
        Parser.SetClass('=', MWordParser::ClassSpecial);
    }

    MMemoryStream Stream;
    MStreamReader Reader;
    MWordParser Parser;
};

std::string WordText(const MStringT<60>& s)
{
    return s.GetSTDString();
}
} // namespace

TEST(MWordParserTest, TokensWordsAndSpecialCharacters)
{
    StreamParser p("name=value\nnext  line\n");
    EXPECT_EQ(WordText(p.Parser.Read()), "name");
    EXPECT_EQ(WordText(p.Parser.Read()), "=");
    // No special character follows the "=", so the code is 0 and the word behind it is left for
    // the next read.
    EXPECT_EQ(p.Parser.ReadSpecChar().Code, 0);
    EXPECT_EQ(WordText(p.Parser.Read()), "value");
    EXPECT_EQ(WordText(p.Parser.Read()), "next");
    EXPECT_EQ(WordText(p.Parser.Read()), "line");
    EXPECT_EQ(WordText(p.Parser.Read()), "");
    EXPECT_TRUE(p.Parser.IsEnd());
}

TEST(MWordParserTest, CollapsedAndRawReading)
{
    StreamParser collapsed("  \tab\ncd<rest");
    // The run of blanks and the tab become one blank, and the "<" is consumed, so the next word is
    // "rest".
    EXPECT_EQ(WordText(collapsed.Parser.ReadToCharacterNoException(MChar(u'<'))), " ab cd");
    EXPECT_EQ(WordText(collapsed.Parser.Read()), "rest");

    StreamParser raw("first part\nsecond \"tail");
    EXPECT_EQ(WordText(raw.Parser.ReadToCharacter(MChar(u'"'), false)), "first part second ");

    StreamParser missing("no delimiter here");
    EXPECT_THROW(missing.Parser.ReadToCharacter(MChar(u'"'), false), MException);
    EXPECT_TRUE(missing.Parser.IsEnd());
    StreamParser missingCollapsed("no delimiter");
    try
    {
        missingCollapsed.Parser.ReadToCharacter(MChar(u'>'), true);
        FAIL();
    }
    catch (MException& e)
    {
        EXPECT_EQ(WordText(e.GetMessage()), "Invalid file contents. No ending delimiter found.");
        EXPECT_EQ(e.GetCode(), 256);
    }
    StreamParser end("tail");
    // Here a missing delimiter is no failure: the text up to the end comes back, with a blank
    // behind it.
    EXPECT_EQ(WordText(end.Parser.ReadToCharacterNoException(MChar(u'<'))), "tail ");
    EXPECT_TRUE(end.Parser.IsEnd());
}

TEST(MWordParserTest, ReadToSequence)
{
    StreamParser p("one two--> three");
    EXPECT_EQ(WordText(p.Parser.ReadToSequence(MStringT<60>("-->"))), "one two");
    EXPECT_EQ(WordText(p.Parser.Read()), "three");
    EXPECT_EQ(WordText(p.Parser.ReadToSequence(MStringT<60>("-->"))), "");
    EXPECT_TRUE(p.Parser.IsEnd());
    // The blank breaks the sequence, so the search runs to the end and throws.
    StreamParser broken("one -- > two");
    EXPECT_THROW(broken.Parser.ReadToSequence(MStringT<60>("-->")), MException);
}

TEST(MWordParserTest, StringSourceEnds)
{
    MWordParser parser(MStringT<60>("alpha beta"));
    parser.SetClass(' ', MWordParser::ClassSeparator);
    EXPECT_EQ(WordText(parser.Read()), "alpha");
    EXPECT_EQ(WordText(parser.Read()), "beta");
    // The end is known after a read that finds nothing, not after the last word.
    EXPECT_FALSE(parser.IsEnd());
    EXPECT_EQ(WordText(parser.Read()), "");
    EXPECT_TRUE(parser.IsEnd());
}
