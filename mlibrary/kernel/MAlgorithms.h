#pragma once

// Item orderings and the binary searches that the dynamic arrays, their sorted insertion and
// the hash-map buckets are built on.

#include <compare>
#include <concepts>
#include <type_traits>

//==================================================================================================
// Item ordering

/**
 * The ordering of an item type: Compare(a, b) is negative when a goes before b, zero when they
 * are equal and positive when a goes after b. CompareKey(item, key) does the same for an item
 * and a search key.
 *
 * By default an item type orders through its member `int Compare(const T&) const` (and
 * `int CompareKey(const K&) const` for keys), else through operator<=> (strings: CompareStrings);
 * arithmetic, enumeration and pointer types order by value. Specialise this template for a type that brings its ordering from elsewhere.
 */
template <class T>
struct MItemOrder
{
    static int Compare(const T& a, const T& b)
    {
        if constexpr (requires { { a.Compare(b) } -> std::convertible_to<int>; })
            return a.Compare(b);
        else if constexpr (std::is_arithmetic_v<T> || std::is_enum_v<T> || std::is_pointer_v<T>)
            return (b < a) - (a < b);
        else
        {
            static_assert(std::three_way_comparable<T>,
                          "the item type needs a member Compare, operator<=> or a specialisation of MItemOrder");
            const auto order = a <=> b;
            return (order > 0) - (order < 0);
        }
    }

    template <class K>
    static int CompareKey(const T& item, const K& key)
    {
        if constexpr (requires { { item.CompareKey(key) } -> std::convertible_to<int>; })
            return item.CompareKey(key);
        else
            return MItemOrder<T>::Compare(item, key);
    }
};

/**
 * A value wrapper whose ordering tolerates rounding: a goes after b when a - b > 1e-10, and values
 * closer than that compare equal (so a stable sort keeps their order).
 */
template <class T>
struct MExtendedType
{
    T Value{};

    MExtendedType() = default;
    MExtendedType(T value) : Value(value) {}
    operator T() const { return Value; }

    int Compare(const MExtendedType& other) const
    {
        const T difference = Value - other.Value;
        if (difference > T(1e-10))
            return 1;
        if (difference < T(-1e-10))
            return -1;
        return 0;
    }
};

//==================================================================================================
// Binary searches

/**
 * Searches over an index range first..last (inclusive) of any indexed storage. The comparator is
 * an object with `int Compare(int index, const K& value) const` that compares the item at index
 * with value (negative: the item goes before the value). Every halving step probes the lower
 * middle of the span. Ranges must be sorted by the comparator.
 */
namespace MAlgorithms {

/**
 * Exact search (Exact = 1): the index of an item equal to key, or -1 when there is none (also for
 * an empty range, last < first). With several equal items, the one the probes meet first.
 *
 * Insertion search (Exact = 0): the index at which item belongs, for a range whose items are not
 * all before or after it; -1 for an empty range. With forInsert set, a probe sequence that meets
 * no equal item gives the index of the first item after item, else the last item before it.
 */
template <int Exact, class Comparator, class K>
int BinarySearch(int first, int last, const Comparator& comparator, const K& key, int forInsert = 1)
{
    if (last < first)
        return -1;
    if constexpr (Exact != 0)
    {
        (void)forInsert;
        int span = last - first;
        while (span >= 1)
        {
            const int middle = first + span / 2;
            const int result = comparator.Compare(middle, key);
            if (result == 0)
                return middle;
            if (result < 0)
                first = middle + 1;
            else
                last = middle - 1;
            if (last < first)
                return -1;
            span = last - first;
        }
        return comparator.Compare(first, key) == 0 ? first : -1;
    }
    else
    {
        if (first == last)
            return first;
        if (comparator.Compare(first, key) >= 0)
            return first;
        if (comparator.Compare(last, key) <= 0)
            return last;
        // From here item[first] < key < item[last].
        for (;;)
        {
            if (last == first + 1)
                return forInsert ? last : first;
            const int middle = first + (last - first) / 2;
            const int result = comparator.Compare(middle, key);
            if (result == 0)
                return middle;
            if (result < 0)
                first = middle;
            else
                last = middle;
        }
    }
}

/**
 * The index at which item is to be inserted into the sorted range first..last: first for an
 * empty range, last + 1 when the last item is not after item (so an item equal to the last one
 * goes behind it), otherwise the insertion search with forInsert set.
 */
template <class Comparator, class K>
int BinarySearchForInsert(int first, int last, const Comparator& comparator, const K& item)
{
    if (last < first)
        return first;
    if (comparator.Compare(last, item) <= 0)
        return last + 1;
    return BinarySearch<0>(first, last, comparator, item, 1);
}

} // namespace MAlgorithms
