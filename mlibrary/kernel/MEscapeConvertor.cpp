#include "kernel/MEscapeConvertor.h"

#include <cstring>
#include <iterator>
#include <type_traits>
#include <utility>

namespace
{
// Gathers output in a local block of 1,024 characters and appends it per full block, so a
// result grows a few times per text rather than once per character.
class MBlockAppender
{
public:
    void Put(MChar c)
    {
        if (Used == BlockSize)
            Flush();
        Block[Used++] = c;
    }

    MStringT<60> Finish()
    {
        Flush();
        return std::move(Result);
    }

private:
    // Out of line: inlined into the callers' loops, GCC 12 loses track of which object the
    // block and the result's inline characters belong to and warns that they overlap
    // (-Wrestrict), which two members of one object cannot.
    [[gnu::noinline]] void Flush()
    {
        Result.AppendCharacterArray(Block, Used);
        Used = 0;
    }

    static constexpr int BlockSize = 1024;
    MChar Block[BlockSize];
    int Used = 0;
    MStringT<60> Result;
};
} // namespace

//==============================================================================
// MCharReplacer

MCharReplacer::MCharReplacer() noexcept
{
    std::memset(Flags, 0, sizeof(Flags));
}

void MCharReplacer::Set(unsigned char character, const MStringT<60>& replacement)
{
    Flags[character] = true;
    Replacements[character] = replacement;
}

MStringT<60> MCharReplacer::Replace(const MStringT<60>& text) const
{
    MBlockAppender output;
    const int length = text.GetLength();
    for (int i = 0; i < length; ++i)
    {
        const MChar c = text.GetAt(i);
        if (c.Code < 256 && Flags[c.Code])
        {
            const MStringT<60>& replacement = Replacements[c.Code];
            for (int j = 0; j < replacement.GetLength(); ++j)
                output.Put(replacement.GetAt(j));
        }
        else
        {
            output.Put(c);
        }
    }
    return output.Finish();
}

//==============================================================================
// MEscapeConvertor

const MEscapeConvertor::Item MEscapeConvertor::DefItems[8] = {
    {MChar(u'&'), "amp"},  {MChar(u'<'), "lt"},    {MChar(u'>'), "gt"},    {MChar(u'\''), "apos"},
    {MChar(u'"'), "quot"}, {MChar(u'\n'), "#10"}, {MChar(u'\t'), "#9"}, {MChar(u'\r'), "#13"},
};

namespace
{
MStringT<60> Reference(const char* name)
{
    MStringT<60> reference("&");
    reference << name << ";";
    return reference;
}

// Whether the entity name and a semicolon follow the ampersand at `at` of the `count` characters
// (name without regard to case).
template <class Unit>
bool IsReferenceAt(const Unit* text, int count, int at, const char* name) noexcept
{
    const auto lower = [](unsigned code) { return code >= 'A' && code <= 'Z' ? code + 32 : code; };
    int i = 0;
    for (; name[i] != 0; ++i)
        if (at + 1 + i >= count || lower(static_cast<std::make_unsigned_t<Unit>>(text[at + 1 + i])) != lower(static_cast<unsigned char>(name[i])))
            return false;
    return at + 1 + i < count && text[at + 1 + i] == ';';
}

/**
 * ConvertEscapeSequencies over characters of either width. One pass: a reference is replaced by
 * its character and reading goes on after the reference, so the character it gives never
 * starts another one ("&amp;lt;" stays "&lt;").
 */
template <class Unit>
int ConvertReferences(const MEscapeConvertor::Item* items, int itemCount, const Unit* text, int length, char16_t* out) noexcept
{
    int count = 0;
    int i = 0;
    while (i < length)
    {
        int next = i;
        while (next < length && text[next] != '&')
            ++next;
        for (; i < next; ++i)
            out[count++] = static_cast<std::make_unsigned_t<Unit>>(text[i]);
        if (next == length)
            break;
        int matched = -1;
        for (int k = 0; k < itemCount && matched < 0; ++k)
            if (IsReferenceAt(text, length, next, items[k].Name))
                matched = k;
        if (matched < 0)
        {
            out[count++] = u'&';
            i = next + 1;
        }
        else
        {
            out[count++] = items[matched].Character.Code;
            i = next + static_cast<int>(std::strlen(items[matched].Name)) + 2;
        }
    }
    return count;
}
} // namespace

MEscapeConvertor::MEscapeConvertor() noexcept : Items(DefItems), Count(static_cast<int>(std::size(DefItems))) {}

MEscapeConvertor::~MEscapeConvertor() = default;

void MEscapeConvertor::InitializeEncoder()
{
    auto encoder = std::make_unique<MCharReplacer>();
    for (int i = 0; i < Count; ++i)
        encoder->Set(static_cast<unsigned char>(Items[i].Character.Code), Reference(Items[i].Name));
    Encoder = std::move(encoder);
}

MStringT<60> MEscapeConvertor::ConvertSpecialChars(MStringT<60> text) const
{
    if (Encoder)
        return Encoder->Replace(text);
    // The ampersand comes first in the table, so references made later are not escaped again.
    for (int i = 0; i < Count; ++i)
        text.ReplaceAllT(Items[i].Character, Reference(Items[i].Name));
    return text;
}

MStringT<60> MEscapeConvertor::ConvertEscapeSequencies(MStringT<60> text) const
{
    const int length = text.GetLength();
    int first = 0;
    while (first < length && text.GetAt(first).Code != u'&')
        ++first;
    if (first == length)
        return text;
    static_assert(sizeof(MChar) == sizeof(char16_t));
    MStringT<60> result;
    result.PrepareToModifyAndResize(length);
    auto* out = reinterpret_cast<char16_t*>(result.GetModifiableCharacters());
    // Read where the text stands: a shared text is not copied to be read.
    const char* borrowed = text.GetBorrowedText();
    const int count = borrowed ? ConvertEscapeSequencies(borrowed, length, out)
                               : ConvertEscapeSequencies(reinterpret_cast<const char16_t*>(text.GetCharacters()), length, out);
    result.SetLength(count);
    return result;
}

int MEscapeConvertor::ConvertEscapeSequencies(const char16_t* text, int length, char16_t* out) const noexcept
{
    return ConvertReferences(Items, Count, text, length, out);
}

int MEscapeConvertor::ConvertEscapeSequencies(const char* text, int length, char16_t* out) const noexcept
{
    return ConvertReferences(Items, Count, text, length, out);
}

MStringT<60> MEscapeConvertor::ConvertToXML(MStringT<60> text)
{
    static const MEscapeConvertor convertor;
    return convertor.ConvertSpecialChars(std::move(text));
}
