#include "kernel/MKeywordResolver.h"

#include <climits>
#include <cstring>

namespace MKeywordResolverDetail
{
namespace
{
bool IsKeyword(const char* name) noexcept
{
    return name != nullptr && name[0] != 0;
}

/** Home slot of every keyword over `hashLength` characters (-1 for entries without keyword). */
void ComputeHomes(const char* const* names, int count, int hashLength, int32_t* homes) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        homes[i] = IsKeyword(names[i])
                       ? static_cast<int32_t>(Hash(names[i], static_cast<int>(std::strlen(names[i])), hashLength) %
                                              static_cast<uint32_t>(count))
                       : -1;
    }
}

/** The hash length whose spread of home slots is best (see MKeywordResolver). */
int32_t ChooseHashLength(const char* const* names, int count, int32_t* homes, int32_t* counts) noexcept
{
    int longest = 0;
    for (int i = 0; i < count; ++i)
    {
        if (IsKeyword(names[i]))
        {
            const int length = static_cast<int>(std::strlen(names[i]));
            longest = length > longest ? length : longest;
        }
    }
    if (longest == 0)
        return 1;
    int best = INT_MAX;
    int32_t bestLength = 1;
    for (int length = 1; length <= longest; ++length)
    {
        ComputeHomes(names, count, length, homes);
        for (int s = 0; s < count; ++s)
            counts[s] = 0;
        for (int i = 0; i < count; ++i)
        {
            if (homes[i] >= 0)
                ++counts[homes[i]];
        }
        int fullest = 0;
        int empty = 0;
        for (int s = 0; s < count; ++s)
        {
            fullest = counts[s] > fullest ? counts[s] : fullest;
            empty += counts[s] == 0 ? 1 : 0;
        }
        // The comparison counts the length itself, the stored score only a quarter of it.
        if (empty * fullest + length < best)
        {
            if (fullest <= 2)
                return length;
            best = empty * fullest + length / 4;
            bestLength = length;
        }
    }
    return bestLength;
}
} // namespace

uint32_t Hash(const MStringT<60>& text, int hashLength) noexcept
{
    return MStringDetail::WithText(text, 0, [&](const auto* characters) {
        return Hash(characters, text.GetLength(), hashLength);
    });
}

int32_t Build(const char* const* names, int count, int32_t* slots, int32_t* nextSlot, int32_t* homes,
              int32_t* counts) noexcept
{
    const int32_t hashLength = ChooseHashLength(names, count, homes, counts);
    ComputeHomes(names, count, hashLength, homes);
    for (int s = 0; s < count; ++s)
    {
        slots[s] = -1;
        nextSlot[s] = count;
    }
    // First pass: keywords whose home slot is free take it. `counts` now marks the keywords
    // left for the second pass.
    for (int i = 0; i < count; ++i)
    {
        counts[i] = 0;
        if (homes[i] < 0)
            continue;
        if (slots[homes[i]] < 0)
            slots[homes[i]] = i;
        else
            counts[i] = 1;
    }
    // Second pass: the others take the lowest free slots in index order, each linked directly
    // behind its home slot. There are exactly as many free slots as keywords without one.
    int cursor = 0;
    for (int i = 0; i < count; ++i)
    {
        if (counts[i] == 0)
            continue;
        while (slots[cursor] >= 0)
            ++cursor;
        slots[cursor] = i;
        nextSlot[cursor] = nextSlot[homes[i]];
        nextSlot[homes[i]] = cursor;
        ++cursor;
    }
    return hashLength;
}

int Find(const MStringT<60>& text, const char* const* names, int count, const int32_t* slots,
         const int32_t* nextSlot, int32_t hashLength) noexcept
{
    return MStringDetail::WithText(text, 0, [&](const auto* characters) {
        int slot = static_cast<int>(Hash(characters, text.GetLength(), hashLength) % static_cast<uint32_t>(count));
        while (slot != count)
        {
            const int index = slots[slot];
            if (index >= 0 && CompareStringsTemplate(characters, names[index], INT_MAX) == 0)
                return index;
            slot = nextSlot[slot];
        }
        return -1;
    });
}
} // namespace MKeywordResolverDetail
