#pragma once

// Exact equality of two texts, for the kernel's tables keyed by text.

#include "kernel/MString.h"

#include <cstring>

/** Whether the texts hold the same characters; the string type's own comparison folds case and diacritics. */
template <int N, int M>
bool SameCharacters(const MStringT<N>& a, const MStringT<M>& b) noexcept
{
    const int length = a.GetLength();
    if (length != b.GetLength())
        return false;
    const MChar* x = a.GetCharacters();
    const MChar* y = b.GetCharacters();
    if (x && y)
        return std::memcmp(x, y, static_cast<size_t>(length) * sizeof(MChar)) == 0;
    for (int i = 0; i < length; ++i)
        if (a.GetAt(i).GetCode() != b.GetAt(i).GetCode())
            return false;
    return true;
}
