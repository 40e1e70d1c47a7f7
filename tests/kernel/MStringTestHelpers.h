#pragma once

#include "kernel/MString.h"

#include <cstdint>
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

/** A small deterministic generator of numbers: the same ones on every run from the same seed. */
struct SeededNumbers
{
    uint32_t State;
    uint32_t operator()()
    {
        State = State * 1103515245u + 12345u;
        return State >> 8;
    }
};
