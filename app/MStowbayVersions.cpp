/*
 * Orders version parts and makes quick plausibility checks on downloaded data. A version part is
 * reduced to its leading number and the one character after it, and the numbers decide before the
 * characters do. The stream checks judge by the first bytes alone and parse nothing, so a file
 * that passes can still fail to load. Both leave the stream positioned at its start, ready for the
 * next reader.
 */
#include "app/MStowbayVersions.h"

#include "kernel/MMemoryStream.h"
#include "kernel/MPathFormat.h"
#include "kernel/MStringCompare.h"

#include <climits>
#include <cstdint>

namespace
{
struct VersionPart
{
    int64_t Number = 0;
    // -1 means nothing follows the number; it is below any character code, so a bare number sorts
    // before the same number with a letter.
    int Suffix = -1;
};

// "12b" gives 12 and the code of 'b', "b" gives 0 and that code, and an empty text gives 0 and -1.
VersionPart ReadPart(const MStringT<60>& text)
{
    VersionPart part;
    int i = 0;
    for (; i < text.GetLength(); ++i)
    {
        const char16_t c = text.GetAt(i).Code;
        if (c < '0' || c > '9')
            break;
        // Parts are short in every real catalogue; a longer run keeps the largest 32-bit value
        // instead of wrapping into a smaller one.
        part.Number = part.Number * 10 + (c - '0');
        // Capping at every digit keeps the next multiplication by ten far inside 64 bits, however
        // long the run is.
        if (part.Number > INT32_MAX)
            part.Number = INT32_MAX;
    }
    if (i < text.GetLength())
        part.Suffix = text.GetAt(i).Code;
    return part;
}

int Sign(int64_t difference)
{
    return difference < 0 ? -1 : difference > 0 ? 1 : 0;
}

bool StartsWith(const MStringT<60>& text, const char* prefix)
{
    const MStringT<60> start(prefix);
    return text.GetLength() >= start.GetLength() && CompareStringsCS(text, 0, start, 0, start.GetLength()) == 0;
}
} // namespace

// "10" against "9b" gives 1 by number alone. "3" against "3b" ties at 3, then -1 - 98 is negative,
// so "3" comes first.
int CompareVersions(MStringT<60> a, MStringT<60> b)
{
    const VersionPart first = ReadPart(a);
    const VersionPart second = ReadPart(b);
    if (first.Number != second.Number)
        return Sign(first.Number - second.Number);
    return Sign(static_cast<int64_t>(first.Suffix) - second.Suffix);
}

bool IsValidXmlStream(MMemoryStream& data)
{
    data.Seek(0, MStream::SeekFromStart);
    if (data.GetSize() < 5)
        return false;
    unsigned char head[63];
    const long long count = data.Read(head, sizeof head);
    data.Seek(0, MStream::SeekFromStart);
    if (count <= 0)
        return false;
    int start = 0;
    // These three bytes are the UTF-8 byte order mark, which may precede the first tag.
    if (count >= 3 && head[0] == 239 && head[1] == 187 && head[2] == 191)
        start = 3;
    MStringT<60> text;
    for (long long i = start; i < count && head[i] != 0; ++i)
        text << MChar(static_cast<char16_t>(head[i]));
    int first = 0;
    while (first < text.GetLength())
    {
        const char16_t c = text.GetAt(first).Code;
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
            break;
        ++first;
    }
    text = text.GetSubString(first, text.GetLength() - first);
    if (text.IsEmpty())
        return false;
    // A page can open with a tag just as XML does, so these markers are tested first. They are
    // found only within the 63 bytes read, and an XML file with a DOCTYPE there is refused too.
    if (text.SearchT(MStringT<60>("<!DOCTYPE"), 0) >= 0 || text.SearchT(MStringT<60>("<html"), 0) >= 0)
        return false;
    return StartsWith(text, "<");
}

bool IsValidSetupStream(MMemoryStream& data, const MStringT<60>& name)
{
    data.Seek(0, MStream::SeekFromStart);
    if (data.GetSize() < 2)
        return false;
    const uint8_t* bytes = data.GetData();
    const MStringT<60> extension = MPathFormat<0>::ExtractExtension(name);
    if (CompareStrings(extension, 0, MStringT<60>("exe"), 0, INT_MAX) == 0)
        return bytes[0] == 'M' && bytes[1] == 'Z';
    if (CompareStrings(extension, 0, MStringT<60>("zip"), 0, INT_MAX) == 0)
        return bytes[0] == 'P' && bytes[1] == 'K';
    // Names with other extensions pass with any content of at least two bytes.
    return true;
}
