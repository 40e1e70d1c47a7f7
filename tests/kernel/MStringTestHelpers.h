#pragma once

#include "kernel/MString.h"

#include <ostream>
#include <string>

// The exact characters of a string (MStringT's == ignores case and diacritics).
template <int N>
std::u16string Chars(const MStringT<N>& s)
{
    std::u16string result;
    for (int i = 0; i < s.GetLength(); ++i)
        result.push_back(s[i].Code);
    return result;
}

// Readable test failure output for MStringT and u16string.
template <int N>
void PrintTo(const MStringT<N>& s, std::ostream* out)
{
    *out << '"' << s.GetSTDString() << '"';
}
