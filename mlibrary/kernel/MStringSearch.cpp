#include "kernel/MStringSearch.h"

#include <cstring>

namespace
{
// Borrowed texts are 7-bit: they only need A-Z lowered.
struct ProcessorLowerCase
{
    MChar operator()(MChar c) const noexcept { return c.ToLowerASCII(); }
};

struct ProcessorNone
{
    MChar operator()(MChar c) const noexcept { return c; }
};
} // namespace

void MStringSearch::Initialize(MStringT<60> pattern, char caseSensitive)
{
    CaseSensitive = caseSensitive;
    const int m = pattern.GetLength();
    Pattern.Clear(1);
    if (m > 0)
    {
        // Characters are kept whole (not narrowed to a byte) so that a pattern outside Latin-1
        // matches exactly its own characters; the shift table still works on their low byte.
        Pattern.Allocate(static_cast<int64_t>(m) * 2);
        auto* folded = reinterpret_cast<char16_t*>(Pattern.GetData());
        for (int i = 0; i < m; ++i)
        {
            MChar c = pattern[i].GetWithoutDiacritics();
            if (!caseSensitive)
                c = c.ToLowerASCII();
            folded[i] = c.Code;
        }
    }
    for (int32_t& entry : Shift)
        entry = m + 1;
    const auto* folded = reinterpret_cast<const char16_t*>(Pattern.GetData());
    for (int i = 0; i < m; ++i)
        Shift[folded[i] & 0xFF] = m - i;
}

int MStringSearch::Search(const MStringT<60>& text, int start) const
{
    if (const char* bytes = text.GetBorrowedText())
    {
        if (CaseSensitive)
            return SearchT(bytes, text.GetLength(), start, ProcessorNone());
        return SearchT(bytes, text.GetLength(), start, ProcessorLowerCase());
    }
    if (CaseSensitive)
        return SearchT(text.GetCharacters(), text.GetLength(), start, MChar::ProcessorRemoveDiacritics());
    return SearchT(text.GetCharacters(), text.GetLength(), start, MChar::ProcessorRemoveDiacriticsLowerCase());
}
