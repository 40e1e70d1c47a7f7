/*
 * Joins the items of a string list into one text, sorts them in natural order and cuts a text into
 * list items. Joining and sorting work on both stored forms of a text, 8-bit borrowed and 16-bit.
 * Splitting at a separator text searches from the end of the previous match and appends each piece
 * to the caller's list.
 */
#include "kernel/MStringList.h"

#include "kernel/MStringCompare.h"

#include <climits>
#include <cstring>

namespace {

/** Writes the characters of text at out (a borrowed text widened) and returns the end. */
MChar* CopyCharacters(MChar* out, const MStringT<60>& text) noexcept
{
    const int length = text.GetLength();
    if (text.GetKind() == MStringKind::Borrowed)
        MStringDetail::Widen(out, text.GetBorrowedText(), length);
    else if (length > 0)
        std::memcpy(out, text.GetCharacters(), static_cast<size_t>(length) * sizeof(MChar));
    return out + length;
}

// Negative when a sorts first. INT_MAX lets the comparison run up to the terminators; "Preset 2"
// against "Preset 10" reaches the numbers, compares 2 with 10 and gives -1.
int CompareAlphaNum(const MStringT<60>& a, const MStringT<60>& b)
{
    return MStringDetail::WithTexts(a, 0, b, 0, [](const auto* pa, const auto* pb) {
        return CompareStringsAlphaNumTemplate(pa, pb, INT_MAX);
    });
}

} // namespace

MStringList::MStringList(std::initializer_list<MStringT<60>> items)
{
    AllocateSpecific(FitCapacity(int(items.size())));
    for (const MStringT<60>& item : items)
        Add(item);
}

MStringT<60> MStringList::GetString(const MStringT<60>& separator) const
{
    if (Count == 0)
        return MStringT<60>();
    if (Count == 1)
        return Items[0];
    // One buffer of the final size, filled once: no intermediate reallocations.
    int64_t total = int64_t(separator.GetLength()) * (Count - 1);
    // For "a", "bc" and "d" joined with ", " the total is 2 * 2 + 4 = 8 characters.
    for (const MStringT<60>& item : *this)
        total += item.GetLength();
    MStringT<60> result;
    result.PrepareToModifyAndResize(int(total));
    MChar* out = result.GetModifiableCharacters();
    out = CopyCharacters(out, Items[0]);
    for (int i = 1; i < Count; ++i)
    {
        out = CopyCharacters(out, separator);
        out = CopyCharacters(out, Items[i]);
    }
    result.SetLength(int(total));
    return result;
}

void MStringList::SortAlphaNum()
{
    MergeSort(ComparatorUserFunction(&CompareAlphaNum));
}

void MSplit(const MStringT<60>& text, MChar separator, MStringList& list)
{
    MSplitT(text, CutOffClassificators::SpecificCharacter{separator}, list, MStringT<60>());
}

void MSplit(const MStringT<60>& text, const MStringT<60>& separator, MStringList& list)
{
    const int length = text.GetLength();
    if (length == 0)
        return;
    const int separatorLength = separator.GetLength();
    if (separatorLength == 0)
    {
        // Nothing to cut at; searching for the empty text would find it at every position forever.
        list.Add(text);
        return;
    }
    int position = 0;
    // A separator at the very end leaves position equal to length, so no empty last item is added:
    // "a, b, " cut at ", " moves position through 0, 3 and 6 and gives "a" and "b". Two separators
    // in a row do give an empty item.
    while (position < length)
    {
        // SearchT ignores the case of A-Z, so the separator "x" also cuts at "X".
        const int found = text.SearchT(separator, position);
        if (found < 0)
        {
            list.Add(text.GetSubString(position, length - position));
            return;
        }
        list.Add(text.GetSubString(position, found - position));
        position = found + separatorLength;
    }
}
