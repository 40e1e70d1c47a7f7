#pragma once

// What XML 1.0 takes for a name: the one rule the text writer holds element and attribute names
// to and the reader of the program's own records (MXmlMarkup::WellFormed) reads them by.

#include <cstdint>

namespace MXmlNameRules
{
/** Whether a character (a code point) may begin an XML name (NameStartChar). */
constexpr bool MayBegin(uint32_t code) noexcept
{
    if (code < 0x80)
        return (code >= 'a' && code <= 'z') || (code >= 'A' && code <= 'Z') || code == '_' || code == ':';
    return (code >= 0xC0 && code <= 0xD6) || (code >= 0xD8 && code <= 0xF6) || (code >= 0xF8 && code <= 0x2FF) ||
           (code >= 0x370 && code <= 0x37D) || (code >= 0x37F && code <= 0x1FFF) || (code >= 0x200C && code <= 0x200D) ||
           (code >= 0x2070 && code <= 0x218F) || (code >= 0x2C00 && code <= 0x2FEF) || (code >= 0x3001 && code <= 0xD7FF) ||
           (code >= 0xF900 && code <= 0xFDCF) || (code >= 0xFDF0 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0xEFFFF);
}

/** Whether a character may stand in an XML name after its first (NameChar). */
constexpr bool MayContinue(uint32_t code) noexcept
{
    if (code < 0x80)
        return MayBegin(code) || (code >= '0' && code <= '9') || code == '-' || code == '.';
    return MayBegin(code) || code == 0xB7 || (code >= 0x300 && code <= 0x36F) || (code >= 0x203F && code <= 0x2040);
}

/**
 * Whether the `length` units spell an XML name, `codeOf(unit)` giving each unit's code (a byte
 * read as Latin-1, or a UTF-16 unit): not empty, its first character one that may begin a name,
 * each other one that may stand in it; a surrogate pair is the character it stands for, an
 * unpaired surrogate no character.
 */
template <class Unit, class CodeOf>
bool IsName(const Unit* units, int length, CodeOf codeOf) noexcept
{
    if (length <= 0)
        return false;
    for (int i = 0; i < length; ++i)
    {
        uint32_t code = codeOf(units[i]);
        if (code >= 0xD800 && code < 0xE000)
        {
            const uint32_t low = i + 1 < length ? codeOf(units[i + 1]) : 0;
            if (code >= 0xDC00 || low < 0xDC00 || low >= 0xE000)
                return false;
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            ++i;
            if (i == 1 ? !MayBegin(code) : !MayContinue(code))
                return false;
            continue;
        }
        if (i == 0 ? !MayBegin(code) : !MayContinue(code))
            return false;
    }
    return true;
}
} // namespace MXmlNameRules
