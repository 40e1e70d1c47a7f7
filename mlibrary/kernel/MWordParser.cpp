/*
 * Splits text into words, single special characters and stretches up to a delimiter, working on
 * one line at a time from a stream or on one given string. The read methods all go through Peek,
 * which fetches the next line once Position has passed the current one. Position equal to the
 * line's length is the line end, read as a zero character; one step further asks for the next
 * line. End of input also reads as zero, so callers test End after Peek to tell the two apart.
 */
#include "kernel/MWordParser.h"

#include "kernel/MBuffer.h"
#include "kernel/MException.h"
#include "kernel/MStream.h"

#include <cstring>
#include <string>

namespace
{
MStringT<60> MakeString(const std::u16string& text)
{
    return MStringT<60>(text.data(), static_cast<int>(text.size()));
}

// The zero read at a line end is also at most 32, so a line end counts as whitespace and skipping
// runs on across lines.
bool IsWhitespace(MChar c) noexcept
{
    return c.Code <= 32;
}
} // namespace

MWordParser::MWordParser(MStreamReader* reader, MEncoding::Codec* codec)
    : Reader(reader), Codec(codec ? codec : &MEncoding::GetUTF8Codec())
{
    std::memset(Classes, ClassWord, sizeof(Classes));
    // Nothing is read yet: the first Peek fetches the first line.
    Position = 1;
}

// Line feeds inside the text do not split it; they stay ordinary characters of this single line.
MWordParser::MWordParser(const MStringT<60>& text) : Line(text)
{
    std::memset(Classes, ClassWord, sizeof(Classes));
}

// Returns false only when no byte is left, so an empty line still counts as a line. On false, Line
// and Position stay as they were.
bool MWordParser::NextLine()
{
    if (!Reader)
        return false;
    std::string bytes;
    bool any = false;
    try
    {
        for (;;)
        {
            const uint8_t byte = Reader->ReadByte();
            any = true;
            if (byte == '\n')
                break;
            bytes.push_back(static_cast<char>(byte));
        }
    }
    catch (MException&)
    {
        // The reader signals the end of its stream by throwing; a last line without a line end stays.
        if (!any)
            return false;
    }
    // Removes one carriage return, so lines ending in CR LF and in LF read alike.
    if (!bytes.empty() && bytes.back() == '\r')
        bytes.pop_back();
    MBuffer buffer;
    if (!bytes.empty())
        buffer.Attach(bytes.data(), static_cast<int64_t>(bytes.size()));
    Line = Codec->Decode(buffer);
    Position = 0;
    return true;
}

MChar MWordParser::Peek()
{
    while (Position > Line.GetLength())
    {
        if (End || !NextLine())
        {
            End = true;
            return MChar(char16_t(0));
        }
    }
    return Line.GetAt(Position);
}

bool MWordParser::SkipWhitespace()
{
    for (;;)
    {
        const MChar c = Peek();
        if (End)
            return false;
        if (!IsWhitespace(c))
            return true;
        ++Position;
    }
}

// With '=' as a special character, "a=b" gives "a", "=" and "b". An empty result means the end of
// input, because separators and line ends are skipped first.
MStringT<60> MWordParser::Read()
{
    for (;;)
    {
        const MChar c = Peek();
        if (End)
            return MStringT<60>();
        // The line's terminating zero always separates.
        if (Position == Line.GetLength() || ClassOf(c) == ClassSeparator)
        {
            ++Position;
            continue;
        }
        if (ClassOf(c) == ClassSpecial)
        {
            ++Position;
            return MStringT<60>(&c, 1);
        }
        break;
    }
    const int start = Position;
    while (Position < Line.GetLength() && ClassOf(Line.GetAt(Position)) == ClassWord)
        ++Position;
    MStringT<60> word = Line.GetSubString(start, Position - start);
    // One separator or line end after the word is consumed with it; a special character stays for
    // the next call.
    if (Position == Line.GetLength() || ClassOf(Line.GetAt(Position)) == ClassSeparator)
        ++Position;
    return word;
}

// Zero means the end of input or that a word character comes next; that character stays unread,
// though the separators before it are gone.
MChar MWordParser::ReadSpecChar()
{
    for (;;)
    {
        const MChar c = Peek();
        if (End)
            return MChar(char16_t(0));
        if (Position == Line.GetLength() || ClassOf(c) == ClassSeparator)
        {
            ++Position;
            continue;
        }
        if (ClassOf(c) == ClassSpecial)
        {
            ++Position;
            return c;
        }
        return MChar(char16_t(0));
    }
}

MChar MWordParser::PeekAfterSeparators()
{
    for (;;)
    {
        const MChar c = Peek();
        if (End)
            return MChar(char16_t(0));
        if (Position == Line.GetLength() || ClassOf(c) == ClassSeparator)
        {
            ++Position;
            continue;
        }
        return c;
    }
}

// Up to '>', "a  b >" gives "a b ": each whitespace run, line ends included, becomes one blank,
// even at the start or just before the delimiter. The delimiter is consumed but not returned.
MStringT<60> MWordParser::ReadCollapsed(MChar delimiter, bool& found)
{
    std::u16string result;
    bool blankAdded = false;
    found = false;
    for (;;)
    {
        MChar c = Peek();
        if (End)
            return MakeString(result);
        if (IsWhitespace(c) && c.Code != delimiter.Code)
        {
            SkipWhitespace();
            result.push_back(u' ');
            blankAdded = true;
            if (End)
                return MakeString(result);
            continue;
        }
        if (c.Code == delimiter.Code)
        {
            ++Position;
            found = true;
            return MakeString(result);
        }
        if (!result.empty() && !blankAdded)
            result.push_back(u' ');
        while (Position < Line.GetLength())
        {
            c = Line.GetAt(Position);
            if (IsWhitespace(c) || c.Code == delimiter.Code)
                break;
            result.push_back(c.Code);
            ++Position;
        }
        blankAdded = false;
    }
}

void MWordParser::ThrowNoDelimiter()
{
    End = true;
    throw MException::InvalidContents("No ending delimiter found.");
}

MStringT<60> MWordParser::ReadToCharacterNoException(MChar delimiter)
{
    bool found;
    return ReadCollapsed(delimiter, found);
}

MStringT<60> MWordParser::ReadToCharacter(MChar delimiter, bool collapse)
{
    if (collapse)
    {
        // An empty text is a valid result when the delimiter comes first, so only the flag can
        // report a missing one.
        bool found;
        MStringT<60> text = ReadCollapsed(delimiter, found);
        if (!found)
            ThrowNoDelimiter();
        return text;
    }
    std::u16string result;
    for (;;)
    {
        const MChar c = Peek();
        if (End)
            ThrowNoDelimiter();
        if (Position == Line.GetLength())
        {
            // Steps past the line end so that the next Peek fetches a line; the break itself
            // becomes one blank.
            ++Position;
            result.push_back(u' ');
            continue;
        }
        ++Position;
        if (c.Code == delimiter.Code)
            return MakeString(result);
        result.push_back(c.Code);
    }
}

// Input already at its end gives an empty text, while running out later throws. The search covers
// one whitespace-free run at a time, so a match cannot span a blank or line end.
MStringT<60> MWordParser::ReadToSequence(const MStringT<60>& sequence)
{
    Peek();
    if (End)
        return MStringT<60>();
    std::u16string result;
    for (;;)
    {
        if (!SkipWhitespace())
            ThrowNoDelimiter();
        const int start = Position;
        while (Position < Line.GetLength() && !IsWhitespace(Line.GetAt(Position)))
            ++Position;
        const MStringT<60> run = Line.GetSubString(start, Position - start);
        const int found = run.SearchT(sequence, 0);
        if (found >= 0)
        {
            // For "ab  c-->d" and "-->", the second run matches at 1: the result is "ab c" and
            // reading resumes at 'd'. A match at 0 adds no blank, so "ab -->" gives "ab".
            if (!result.empty() && found > 0)
                result.push_back(u' ');
            for (int i = 0; i < found; ++i)
                result.push_back(run.GetAt(i).Code);
            Position = start + found + sequence.GetLength();
            return MakeString(result);
        }
        if (!result.empty())
            result.push_back(u' ');
        for (int i = 0; i < run.GetLength(); ++i)
            result.push_back(run.GetAt(i).Code);
    }
}
