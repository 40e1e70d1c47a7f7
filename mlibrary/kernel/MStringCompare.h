#pragma once

// Comparison, ordering, search and replacement of MStringT. Included by MString.h; include
// MString.h rather than this file.

#include "kernel/MString.h"

#include <climits>
#include <compare>
#include <cstdint>

namespace MStringDetail
{
/** Calls f with the string's text from `index` on: a const char* (borrowed) or a const MChar*. */
template <int M, class F>
decltype(auto) WithText(const MStringT<M>& s, int index, F&& f)
{
    const int from = index < 0 ? 0 : (index > s.GetLength() ? s.GetLength() : index);
    if (s.GetKind() == MStringKind::Borrowed)
        return f(s.GetBorrowedText() + from);
    return f(s.GetCharacters() + from);
}

/** Calls f with the texts of both strings from their indices, in their stored forms. */
template <int M, int K, class F>
decltype(auto) WithTexts(const MStringT<M>& a, int ia, const MStringT<K>& b, int ib, F&& f)
{
    return WithText(a, ia, [&](const auto* pa) { return WithText(b, ib, [&](const auto* pb) { return f(pa, pb); }); });
}

inline bool IsNumberRunCharacter(char16_t c) noexcept
{
    return (c >= u'0' && c <= u'9') || c == u'+' || c == u'-';
}

inline std::weak_ordering ToOrdering(int difference) noexcept
{
    return difference < 0 ? std::weak_ordering::less
                          : (difference > 0 ? std::weak_ordering::greater : std::weak_ordering::equivalent);
}
} // namespace MStringDetail

//==============================================================================
// Comparisons: negative when a orders before b, 0 when equal, positive after; the value is the
// difference of the first two folded characters that differ.

/**
 * Compares at most n characters of zero-terminated texts (8-bit `char` or 16-bit `MChar` on either
 * side), ignoring diacritics and the case of A-Z. n < 1 gives 0.
 */
template <class A, class B>
int CompareStringsTemplate(const A* a, const B* b, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        const char16_t x = MStringDetail::FoldDiacriticsAndCase(MStringDetail::CodeOf(a[i]));
        const char16_t y = MStringDetail::FoldDiacriticsAndCase(MStringDetail::CodeOf(b[i]));
        if (x != y)
            return static_cast<int>(x) - static_cast<int>(y);
        if (x == 0)
            return 0;
    }
    return 0;
}

/** As CompareStringsTemplate, case-sensitive (diacritics are still ignored). */
template <class A, class B>
int CompareStringsCSTemplate(const A* a, const B* b, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        const char16_t x = MStringDetail::FoldDiacritics(MStringDetail::CodeOf(a[i]));
        const char16_t y = MStringDetail::FoldDiacritics(MStringDetail::CodeOf(b[i]));
        if (x != y)
            return static_cast<int>(x) - static_cast<int>(y);
        if (x == 0)
            return 0;
    }
    return 0;
}

/**
 * Compares at most n characters of a from index ia with b from index ib, ignoring diacritics
 * and the case of A-Z. CompareStrings(a, 0, b, 0, INT_MAX) is the system's equality and order.
 */
template <int M, int K>
int CompareStrings(const MStringT<M>& a, int ia, const MStringT<K>& b, int ib, int n) noexcept
{
    return MStringDetail::WithTexts(a, ia, b, ib, [n](const auto* pa, const auto* pb) { return CompareStringsTemplate(pa, pb, n); });
}

/** As CompareStrings, case-sensitive (diacritics are still ignored). */
template <int M, int K>
int CompareStringsCS(const MStringT<M>& a, int ia, const MStringT<K>& b, int ib, int n) noexcept
{
    return MStringDetail::WithTexts(a, ia, b, ib, [n](const auto* pa, const auto* pb) { return CompareStringsCSTemplate(pa, pb, n); });
}

/**
 * The natural comparison: runs of digits, '+' and '-' at the start of a text, after a character
 * of code 32 or below, or after another run compare by value ('Preset 2' before 'Preset 10');
 * elsewhere characters compare as CompareStringsTemplate does ('Preset2' after 'Preset10').
 * Returns −1 or 1 for different numbers, else a character difference or 0.
 */
template <class A, class B>
int CompareStringsAlphaNumTemplate(const A* a, const B* b, int n) noexcept
{
    using MStringDetail::CodeOf;
    while (n > 0)
    {
        if (MStringDetail::IsNumberRunCharacter(CodeOf(*a)) && MStringDetail::IsNumberRunCharacter(CodeOf(*b)))
        {
            // Accumulated without overflow traps: runs beyond 18 characters wrap around.
            uint64_t v = 0;
            int runA = 0;
            while (runA < n && MStringDetail::IsNumberRunCharacter(CodeOf(a[runA])))
                v = v * 10 + static_cast<uint64_t>(static_cast<int64_t>(CodeOf(a[runA++])) - '0');
            uint64_t w = 0;
            int runB = 0;
            while (runB < n && MStringDetail::IsNumberRunCharacter(CodeOf(b[runB])))
                w = w * 10 + static_cast<uint64_t>(static_cast<int64_t>(CodeOf(b[runB++])) - '0');
            if (v != w)
                return static_cast<int64_t>(v) < static_cast<int64_t>(w) ? -1 : 1;
            const char16_t x = CodeOf(a[runA]);
            const char16_t y = CodeOf(b[runB]);
            if (x == 0)
                return -static_cast<int>(y);
            if (y == 0)
                return 1;
            if (x <= 32)
                ++runA;
            if (y <= 32)
                ++runB;
            n -= runA < runB ? runA : runB;
            a += runA;
            b += runB;
            continue;
        }
        for (;;)
        {
            if (n <= 0)
                return 0;
            const char16_t x = MStringDetail::FoldDiacriticsAndCase(CodeOf(*a));
            const char16_t y = MStringDetail::FoldDiacriticsAndCase(CodeOf(*b));
            if (x != y)
                return static_cast<int>(x) - static_cast<int>(y);
            if (x == 0)
                return 0;
            --n;
            ++a;
            ++b;
            if (x <= 32)
                break;
        }
    }
    return 0;
}

//==============================================================================
// Members of MStringT

template <int N>
template <int M>
bool MStringT<N>::operator==(const MStringT<M>& other) const noexcept
{
    return CompareStrings(*this, 0, other, 0, INT_MAX) == 0;
}

template <int N>
bool MStringT<N>::operator==(const char* text) const noexcept
{
    return MStringDetail::WithText(*this, 0, [text](const auto* p) { return CompareStringsTemplate(p, text, INT_MAX); }) == 0;
}

template <int N>
template <int M>
std::weak_ordering MStringT<N>::operator<=>(const MStringT<M>& other) const noexcept
{
    return MStringDetail::ToOrdering(CompareStrings(*this, 0, other, 0, INT_MAX));
}

template <int N>
std::weak_ordering MStringT<N>::operator<=>(const char* text) const noexcept
{
    return MStringDetail::ToOrdering(
        MStringDetail::WithText(*this, 0, [text](const auto* p) { return CompareStringsTemplate(p, text, INT_MAX); }));
}

namespace MStringDetail
{
/** Naive forward search of an already folded needle; fold is applied to the text's characters. */
template <class T, class F>
int SearchForward(const T* text, int length, const MChar* needle, int m, int start, F fold) noexcept
{
    if (length < start)
        return -1;
    if (start < 0)
        start = 0;
    for (int i = start; i <= length - m; ++i)
    {
        if (m == 0)
            return i;
        if (fold(CodeOf(text[i])) != needle[0].Code)
            continue;
        int j = 1;
        while (j < m && fold(CodeOf(text[i + j])) == needle[j].Code)
            ++j;
        if (j == m)
            return i;
    }
    return -1;
}

/** The characters of a private copy of the needle with A-Z lowered. */
template <int M>
const MChar* FoldNeedle(MStringT<M>& needle)
{
    if (needle.IsEmpty())
        return nullptr;
    MChar* characters = needle.GetModifiableCharacters();
    for (int i = 0; i < needle.GetLength(); ++i)
        characters[i] = characters[i].ToLowerASCII();
    return characters;
}

inline char16_t NoFold(char16_t c) noexcept { return c; }
} // namespace MStringDetail

template <int N>
template <int M>
int MStringT<N>::SearchT(MStringT<M> needle, int start) const
{
    const MChar* folded = MStringDetail::FoldNeedle(needle);
    const int m = needle.GetLength();
    return MStringDetail::WithText(*this, 0, [&](const auto* text) {
        return MStringDetail::SearchForward(text, Length, folded, m, start, MStringDetail::FoldCase);
    });
}

template <int N>
template <int M>
int MStringT<N>::SearchCST(const MStringT<M>& needle, int start) const
{
    if (needle.GetKind() == MStringKind::Borrowed)
    {
        MStringT<M> copy(needle);
        copy.PrepareToModify();
        return SearchCST(copy, start);
    }
    const MChar* characters = needle.GetCharacters();
    const int m = needle.GetLength();
    return MStringDetail::WithText(*this, 0, [&](const auto* text) {
        return MStringDetail::SearchForward(text, Length, characters, m, start, MStringDetail::NoFold);
    });
}

template <int N>
template <int M>
int MStringT<N>::SearchFromEndT(MStringT<M> needle, int start) const
{
    const MChar* folded = MStringDetail::FoldNeedle(needle);
    const int m = needle.GetLength();
    const int from = (Length - m) < start ? Length - m : start;
    if (from < 0)
        return -1;
    return MStringDetail::WithText(*this, 0, [&](const auto* text) {
        for (int i = from; i >= 0; --i)
        {
            int j = 0;
            while (j < m && MStringDetail::FoldCase(MStringDetail::CodeOf(text[i + j])) == folded[j].Code)
                ++j;
            if (j == m)
                return i;
        }
        return -1;
    });
}

template <int N>
template <int M, int K>
int MStringT<N>::ReplaceAllT(const MStringT<M>& find, const MStringT<K>& replacement, char caseSensitive)
{
    // An empty find text would match forever at the same place.
    if (find.IsEmpty())
        return 0;
    // Copies guard against find or replacement being this string (they share, so this is cheap).
    const MStringT<M> findCopy(find);
    const MStringT<K> replacementCopy(replacement);
    int count = 0;
    int position = 0;
    for (;;)
    {
        const int found = caseSensitive ? SearchCST(findCopy, position) : SearchT(findCopy, position);
        if (found < 0)
            break;
        Delete(found, findCopy.GetLength());
        InsertT(found, replacementCopy);
        ++count;
        position = found + replacementCopy.GetLength();
    }
    return count;
}

template <int N>
template <int M, int K>
int MStringT<N>::ReplaceT(const MStringT<M>& find, const MStringT<K>& replacement, char caseSensitive)
{
    if (find.IsEmpty())
        return 0;
    const MStringT<M> findCopy(find);
    const MStringT<K> replacementCopy(replacement);
    const int found = caseSensitive ? SearchCST(findCopy, 0) : SearchT(findCopy, 0);
    if (found < 0)
        return 0;
    Delete(found, findCopy.GetLength());
    InsertT(found, replacementCopy);
    return 1;
}

template <int N>
template <int M>
int MStringT<N>::ReplaceAllT(MChar c, const MStringT<M>& replacement)
{
    const MStringT<M> replacementCopy(replacement);
    const char16_t folded = MStringDetail::FoldCase(c.Code);
    int count = 0;
    int position = 0;
    for (;;)
    {
        int found = -1;
        for (int i = position; i < Length; ++i)
        {
            if (MStringDetail::FoldCase(GetAt(i).Code) == folded)
            {
                found = i;
                break;
            }
        }
        if (found < 0)
            break;
        Delete(found, 1);
        InsertT(found, replacementCopy);
        ++count;
        position = found + replacementCopy.GetLength();
    }
    return count;
}
