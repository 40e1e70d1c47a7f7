#pragma once

// The hashed keyword tables through which every worded enumeration turns a word into its value.

#include "kernel/MString.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <type_traits>

namespace MKeywordResolverDetail
{
/**
 * The keyword hash over the first min(count, hashLength) characters: h starts at 1; each
 * character code c (an 8-bit character as a signed byte widened to 16 bits) gets 32 added when
 * it is one of A-Z, and h ^= s * (i + 5), s being the low byte of the result as a signed byte.
 * Only A-Z are folded: a character above U+00FF hashes like the Latin-1 character with its low byte.
 */
template <class C>
uint32_t Hash(const C* text, int count, int hashLength) noexcept
{
    int32_t h = 1;
    const int n = count < hashLength ? count : hashLength;
    for (int i = 0; i < n; ++i)
    {
        uint16_t c;
        if constexpr (sizeof(C) == 1)
            c = static_cast<uint16_t>(static_cast<int16_t>(static_cast<signed char>(text[i])));
        else
            c = MStringDetail::CodeOf(text[i]);
        if (static_cast<uint16_t>(c - 65) < 26)
            c = static_cast<uint16_t>(c + 32);
        const int32_t s = static_cast<signed char>(c & 0xFF);
        h = static_cast<int32_t>(static_cast<uint32_t>(h) ^ static_cast<uint32_t>(s * (i + 5)));
    }
    return static_cast<uint32_t>(h);
}

/** The keyword hash of a string's text over at most hashLength characters. */
uint32_t Hash(const MStringT<60>& text, int hashLength) noexcept;

/**
 * Builds a resolver's table over `count` keywords (null or empty entries are left out, so they
 * never match) and returns the chosen hash length. `slots` and `nextSlot` receive the table;
 * `homes` and `counts` are scratch arrays of `count` entries.
 */
int32_t Build(const char* const* names, int count, int32_t* slots, int32_t* nextSlot, int32_t* homes,
              int32_t* counts) noexcept;

/** The index of the keyword the text names in a built table, or -1. */
int Find(const MStringT<60>& text, const char* const* names, int count, const int32_t* slots,
         const int32_t* nextSlot, int32_t hashLength) noexcept;
} // namespace MKeywordResolverDetail

//==============================================================================
/**
 * A fixed-size hash table over an enumeration's keyword table (entry i is the keyword of value i):
 * `Get` gives the index of the keyword a text names, matched whole without regard to ASCII
 * letter case (and diacritics, as CompareStrings matches), or -1.
 *
 * The table is built on the first `Get`. The hash covers the shortest prefix K under which no
 * slot is the home of more than two keywords (or the best prefix by the score Z·M + K, Z being
 * the slots no keyword hashes to and M the fullest slot's load); keywords whose home is taken
 * are placed in the lowest free slots and chained behind their home slot. Null and empty entries
 * of the table take no slot and are never found.
 *
 * Threads: the first build runs once, guarded, whichever thread gets there first; afterwards
 * lookups are lock-free reads and any number of threads may look up at once. Lookups allocate
 * nothing and never throw. One resolver per enumeration (MKeywordParser below keeps it), living
 * as long as the process. The second and third template arguments are 2 and int in every use.
 */
template <int N, int Unused = 2, class IndexType = int>
class MKeywordResolver
{
    static_assert(N >= 1, "a keyword table holds at least one entry");

public:
    /** A resolver over a static keyword table of N entries; nothing is built yet. */
    constexpr explicit MKeywordResolver(const char* const* nameTable) noexcept : NameTable(nameTable) {}

    MKeywordResolver(const MKeywordResolver&) = delete;
    MKeywordResolver& operator=(const MKeywordResolver&) = delete;

    /** The index (0 to N-1) of the keyword the text names, or -1; the first call builds the table. */
    IndexType Get(const MStringT<60>& text) noexcept
    {
        if (!Initialized.load(std::memory_order_acquire))
            std::call_once(Once, [this] { Initialize(); });
        return static_cast<IndexType>(
            MKeywordResolverDetail::Find(text, NameTable, N, Slots, NextSlot, HashLength));
    }

    //==============================================================================
    // The built table, for inspection

    /** True once the first Get has built the table. */
    bool IsInitialized() const noexcept { return Initialized.load(std::memory_order_acquire); }
    /** The number of leading characters the hash covers (K). */
    int32_t GetHashLength() const noexcept { return HashLength; }
    /** The keyword index held by each slot (-1 for a slot without keyword). */
    const int32_t* GetSlots() const noexcept { return Slots; }
    /** The slot that follows each slot on its chain; N ends a chain. */
    const int32_t* GetNextSlot() const noexcept { return NextSlot; }

private:
    void Initialize() noexcept
    {
        int32_t homes[N];
        int32_t counts[N];
        HashLength = MKeywordResolverDetail::Build(NameTable, N, Slots, NextSlot, homes, counts);
        Initialized.store(true, std::memory_order_release);
    }

    const char* const* NameTable;
    int32_t Slots[N] = {};
    int32_t NextSlot[N] = {};
    int32_t HashLength = 1;
    std::atomic<bool> Initialized{false};
    std::once_flag Once;
};

//==============================================================================
/**
 * The one resolver of the keyword table `Names` (a static array, or its first N entries when it
 * ends with a null entry) and the ParseString rule built on it. An enumeration E implements
 * `E::ParseString(text)` as `Enum(MKeywordParser<E::Names>::Parse(text, fallback))`.
 */
template <const auto& Names, int N = static_cast<int>(std::extent_v<std::remove_reference_t<decltype(Names)>>)>
struct MKeywordParser
{
    /** The resolver of the table, constructed on first use. */
    static MKeywordResolver<N, 2, int>& GetResolver() noexcept
    {
        static MKeywordResolver<N, 2, int> KeywordResolver(Names);
        return KeywordResolver;
    }

    /**
     * The value a text names: an empty text gives `fallback` without touching the resolver;
     * otherwise the keyword's index, or `fallback` when the text is no keyword.
     */
    static int Parse(const MStringT<60>& text, int fallback) noexcept
    {
        if (text.IsEmpty())
            return fallback;
        const int index = GetResolver().Get(text);
        return index < 0 ? fallback : index;
    }
};
