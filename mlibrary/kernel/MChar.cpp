/*
 * Maps a character to its base without diacritics through a table, or a hexadecimal digit to its
 * value, judging by the character code alone.
 */
#include "kernel/MChar.h"

#include "kernel/MException.h"

#include <algorithm>

char16_t MChar::LookUpWithoutDiacritics(char16_t code) noexcept
{
    const DiacriticPair* end = RemoveDiacriticsTab + RemoveDiacriticsCount;
    // The binary search needs the table in ascending order of Character; an entry out of order
    // could be missed and its code returned unchanged.
    const DiacriticPair* found = std::lower_bound(RemoveDiacriticsTab, end, code,
                                                  [](const DiacriticPair& pair, char16_t c) { return pair.Character < c; });
    return (found != end && found->Character == code) ? found->Base : code;
}

int MChar::ConvertHexaToNumber() const
{
    if (Code >= u'0' && Code <= u'9')
        return Code - u'0';
    if (Code >= u'A' && Code <= u'F')
        return Code - u'A' + 10;
    if (Code >= u'a' && Code <= u'f')
        return Code - u'a' + 10;
    throw MException::General("Invalid character to be converted to a number.");
}
