#pragma once

#include "kernel/MBuffer.h"
#include "kernel/MChar.h"
#include "kernel/MString.h"

#include <cstdint>

/**
 * A pattern prepared once and searched for in many texts (Sunday's quick search). Diacritics
 * are always ignored; the case of A-Z is ignored unless the search is case-sensitive.
 *
 * After Initialize, several threads may search with one object at once; Initialize itself must
 * not run while another thread searches.
 */
class MStringSearch
{
public:
    MStringSearch() = default;

    /** Prepares `pattern`: folds it (diacritics removed; A-Z lowered unless caseSensitive) and builds the shift table. */
    void Initialize(MStringT<60> pattern, char caseSensitive);

    /** The first occurrence of the pattern in text at or after start, or −1; an empty pattern is found at start. */
    int Search(const MStringT<60>& text, int start) const;

    /**
     * The search over `length` characters at text (zero-terminated), each character folded by
     * the processor before it is compared (MChar::ProcessorRemoveDiacritics or
     * MChar::ProcessorRemoveDiacriticsLowerCase).
     */
    template <class T, class Processor>
    int SearchT(const T* text, int length, int start, const Processor& processor) const
    {
        const int m = GetPatternLength();
        if (length - m < start)
            return -1;
        if (start < 0)
            start = 0;
        if (m < 1)
            return start;
        const auto* pattern = reinterpret_cast<const char16_t*>(Pattern.GetData());
        int s = start;
        while (s <= length - m)
        {
            int i = 0;
            while (i < m && pattern[i] == Fold(text[s + i], processor))
                ++i;
            if (i == m)
                return s;
            // The character just after the window (the terminator at the end) decides the shift.
            s += Shift[Fold(text[s + m], processor) & 0xFF];
        }
        return -1;
    }

    /** The number of characters of the prepared pattern. */
    int GetPatternLength() const noexcept { return static_cast<int>(Pattern.GetSize() / 2); }

private:
    template <class Processor>
    static char16_t Fold(MChar c, const Processor& processor) noexcept
    {
        return processor(c).Code;
    }

    template <class Processor>
    static char16_t Fold(char c, const Processor& processor) noexcept
    {
        return processor(MChar(c)).Code;
    }

    char CaseSensitive = 0;
    /** The folded pattern, one 16-bit character per two bytes. */
    MBuffer Pattern;
    /** Shift distance by the low byte of the character after the window. */
    int32_t Shift[256] = {};
};
