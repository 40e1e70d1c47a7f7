#pragma once

// Key strings that carry a precomputed case-insensitive hash, and that hash itself (also the hash
// of the string keys of MHashMapBaseT).

#include "kernel/MString.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>

//==================================================================================================
// Key hash

/**
 * The Jenkins one-at-a-time hash of count characters (8-bit bytes zero-extended, or MChar), each
 * folded the way CompareStrings folds it: diacritics removed, then A-Z lowered. For ASCII texts this
 * is the one-at-a-time hash of the lower-cased bytes ("abc" and "ABC" give 3977453403); the empty
 * text gives 0. Texts that CompareStrings finds equal therefore always hash equal.
 */
template <class C>
uint32_t MGetStringHash(const C* text, int count) noexcept
{
    uint32_t hash = 0;
    for (int i = 0; i < count; ++i)
    {
        hash += MStringDetail::FoldDiacriticsAndCase(MStringDetail::CodeOf(text[i]));
        hash += hash << 10;
        hash ^= hash >> 6;
    }
    hash += hash << 3;
    hash ^= hash >> 11;
    hash += hash << 15;
    return hash;
}

/** The key hash of a string's text (a borrowed literal hashes by its bytes, with the same result). */
template <int M>
uint32_t MGetStringHash(const MStringT<M>& text) noexcept
{
    if (text.GetKind() == MStringKind::Borrowed)
        return MGetStringHash(text.GetBorrowedText(), text.GetLength());
    return MGetStringHash(text.GetCharacters(), text.GetLength());
}

//==================================================================================================
// MStringAndHashT

/**
 * A key text (MStringT<N>, inline up to N-1 characters) with its key hash (MGetStringHash) computed
 * when the text is set. Keys compare by hash first, so unequal keys usually cost one integer
 * comparison; equal hashes fall back to the diacritic- and A-Z-case-insensitive text comparison.
 * A value type: copies share the text as MStringT does.
 */
template <int N>
class MStringAndHashT
{
public:
    /** The key hash of Text. */
    uint32_t Hash = 0;
    /** The key text. */
    MStringT<N> Text;

    /** The empty key (hash 0). */
    MStringAndHashT() noexcept = default;

    /** A key holding text (shared when long, inline when it fits). */
    MStringAndHashT(const MStringT<60>& text) { SetString(text); }

    /** A key holding a copy of the array's text (as MStringT makes it), hashed by its bytes. */
    template <std::size_t L>
    MStringAndHashT(const char (&text)[L]) : Hash(MGetStringHash(text, int(strnlen(text, L)))), Text(text)
    {
    }

    /** Replaces the text (attached as MStringT::Attach does) and recomputes the hash. */
    template <int M>
    void SetString(const MStringT<M>& text)
    {
        Text.Attach(text);
        Hash = MGetStringHash(Text);
    }

    /** The key text. */
    const MStringT<N>& GetString() const noexcept { return Text; }

    /**
     * Zero when the keys are equal (same hash and CompareStrings-equal texts). With different hashes
     * the difference of the hashes (this minus other, wrapping to a signed 32-bit value); otherwise
     * the text comparison. Only the test for zero is meaningful as an order across hashes.
     */
    int Compare(const MStringAndHashT& other) const noexcept
    {
        if (Hash != other.Hash)
            return int32_t(Hash - other.Hash);
        return CompareStrings(Text, 0, other.Text, 0, INT_MAX);
    }

    bool operator==(const MStringAndHashT& other) const noexcept { return Compare(other) == 0; }
};
