#pragma once

// The library's dynamic array MListT with its four item kinds, its sorting and sorted insertion,
// the fixed array MArray and the polygon point list MPolygonT.

#include "kernel/MAlgorithms.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

/** How an MListT holds its items. */
struct MItemType
{
    enum Enum : int
    {
        /** The value itself, copied as bytes, nothing to destroy. */
        Plain = 0,
        /** An object constructed in place; its destructor runs on removal. */
        Object = 1,
        /** A pointer to an object the list owns and deletes (unless the caller detaches it). */
        Owned = 2,
        /** A pointer to an object owned elsewhere. */
        Borrowed = 3,
    };
};

namespace MPrivate {

/** The inline slots of a list; none for N = 0. */
template <class Slot, int N>
struct MListInlineArea
{
    alignas(Slot) unsigned char Bytes[N * sizeof(Slot)];
    Slot* Get() noexcept { return reinterpret_cast<Slot*>(Bytes); }
};

template <class Slot>
struct MListInlineArea<Slot, 0>
{
    Slot* Get() noexcept { return nullptr; }
};

/** Items that point into themselves (lists with an inline area) and must be re-aimed after a byte move. */
template <class T>
concept MSelfReferringItem = requires(T& item) { item.RepairInlinePointer(); };

[[nodiscard]] inline void* MListReallocate(void* block, std::size_t bytes)
{
    void* result = std::realloc(block, bytes);
    if (result == nullptr)
        throw std::bad_alloc();
    return result;
}

} // namespace MPrivate

//==================================================================================================
// MListT

/**
 * Dynamic array of items of type T held as the item kind says (MItemType), with an inline area for
 * the first N slots. Fields: Items (null while Capacity is 0, the inline area while Capacity is
 * 1..N, a heap block beyond), Capacity and Count. Read them freely; change them only through the
 * operations.
 *
 * Growth: a full list grows to Count + 1 slots while Count is below max(N, 2), and otherwise to the
 * next power of two above Count. The fitting capacity of n items (used by copying, assignment,
 * shrinking and DeleteAllFrom) is n up to max(N, 2) and otherwise the smallest power of two >= n.
 *
 * Items move as bytes (memmove/realloc), never through constructors: an item type held in place
 * must stay valid when its bytes move (items that are themselves lists with an inline area are
 * re-aimed by the list). Plain-value lists (kind 0) never run an item's destructor. Indices are not range-checked, except where an operation says so.
 * No operation locks; a shared list is guarded by its owner. Memory exhaustion, and a count
 * beyond MaxCapacity, throw std::bad_alloc and leave the list as it was.
 *
 * Copies duplicate the items as the kind says (owned objects through T's copy constructor);
 * moves take over the storage.
 */
template <class T, int Kind = MItemType::Plain, int Flag = (Kind == MItemType::Plain ? 1 : 0), int N = 0>
class MListT
{
    static_assert(Kind >= MItemType::Plain && Kind <= MItemType::Borrowed, "unknown item kind");
    static_assert(N >= 0, "negative inline capacity");

public:
    static constexpr bool HoldsPointers = Kind == MItemType::Owned || Kind == MItemType::Borrowed;
    /** What one slot holds: the item itself, or a pointer to it. */
    using Slot = std::conditional_t<HoldsPointers, T*, T>;
    using Type = T;
    static constexpr int InlineCapacity = N;

    static_assert(alignof(Slot) <= alignof(std::max_align_t), "heap blocks cannot hold this alignment");

    /** First slot; see the class description. */
    Slot* Items = nullptr;
    /** Number of slots the storage holds. */
    int32_t Capacity = 0;
    /** Number of slots in use. */
    int32_t Count = 0;

private:
    [[no_unique_address]] MPrivate::MListInlineArea<Slot, N> Inline;

public:
    //----------------------------------------------------------------------------------------------
    // Comparators (see MergeSort, InsertSorted and MAlgorithms)

    /** Compares two items with the item type's own ordering (MItemOrder). */
    struct ComparatorMethod
    {
        int Compare(const Slot& a, const Slot& b) const { return MItemOrder<T>::Compare(Deref(a), Deref(b)); }
    };

    /** Compares two items with a function of the caller. */
    struct ComparatorUserFunction
    {
        int (*Function)(const T& a, const T& b);

        explicit ComparatorUserFunction(int (*function)(const T&, const T&)) : Function(function) {}
        int Compare(const Slot& a, const Slot& b) const { return Function(Deref(a), Deref(b)); }
    };

    /** Compares the item at an index of List with an item being inserted, with the type's own ordering. */
    struct ComparatorMethodWithIndex
    {
        const MListT& List;

        explicit ComparatorMethodWithIndex(const MListT& list) : List(list) {}
        int Compare(int index, const Slot& item) const
        {
            return MItemOrder<T>::Compare(Deref(List.Items[index]), Deref(item));
        }
    };

    /** Compares the item at an index of List with a key (the item type's CompareKey). */
    template <class K>
    struct KeyComparatorMethod
    {
        const MListT& List;

        explicit KeyComparatorMethod(const MListT& list) : List(list) {}
        int Compare(int index, const K& key) const { return MItemOrder<T>::CompareKey(Deref(List.Items[index]), key); }
    };

    //----------------------------------------------------------------------------------------------
    // Life cycle

    /** An empty list without storage. */
    MListT() noexcept = default;

    /** Copies every item as the kind says; the capacity is the fitting capacity of the count. */
    MListT(const MListT& source)
    {
        const int capacity = FitCapacity(source.Count);
        if (capacity != 0)
            AllocateSpecific(capacity);
        try
        {
            CopyItemsFrom(source);
        }
        catch (...)
        {
            // No destructor runs for a constructor that throws: release the items copied so far.
            Clear(0, 1);
            throw;
        }
    }

    /** Takes over the source's storage and items; the source is left empty without storage. */
    MListT(MListT&& source) noexcept { TakeStorageFrom(source); }

    /** Releases every item and frees the storage (Clear(0, 1)). */
    ~MListT() { Clear(0, 1); }

    /**
     * Releases this list's items (keeping the storage), sets the capacity to the fitting capacity
     * of the source's count when it differs, then copies each item. Self-assignment does nothing.
     */
    MListT& operator=(const MListT& source)
    {
        if (this == &source)
            return *this;
        Clear(0, 0);
        const int capacity = FitCapacity(source.Count);
        if (capacity != Capacity)
            AllocateSpecific(capacity);
        CopyItemsFrom(source);
        return *this;
    }

    /** Releases this list's items and storage, then takes over the source's. */
    MListT& operator=(MListT&& source) noexcept
    {
        if (this != &source)
        {
            Clear(0, 1);
            TakeStorageFrom(source);
        }
        return *this;
    }

    //----------------------------------------------------------------------------------------------
    // Access (no range checks)

    Slot& operator[](int index) noexcept { return Items[index]; }
    const Slot& operator[](int index) const noexcept { return Items[index]; }
    Slot* begin() noexcept { return Items; }
    Slot* end() noexcept { return Items + Count; }
    const Slot* begin() const noexcept { return Items; }
    const Slot* end() const noexcept { return Items + Count; }

    //----------------------------------------------------------------------------------------------
    // Adding

    /**
     * Appends an item, growing by the growth rule when full. Kinds 0 and 1 copy it into the new
     * slot (an item that is itself a slot of this list is copied before the storage moves); kind 2
     * takes ownership of the pointer (and deletes it when growing fails); kind 3 stores it.
     */
    void Add(const Slot& item)
    {
        if constexpr (HoldsPointers)
        {
            Slot pointer = item;
            GrowOwning(pointer);
            Items[Count++] = pointer;
        }
        else
        {
            if (IsOwnSlot(&item))
            {
                T copy(item);
                Add(std::move(copy));
                return;
            }
            Grow();
            ConstructAt(Items + Count, item);
            ++Count;
        }
    }

    /** Appends an object by moving it into the new slot (kinds 0 and 1). */
    void Add(T&& item)
        requires(!HoldsPointers)
    {
        if (IsOwnSlot(&item))
        {
            T copy(std::move(item));
            Add(std::move(copy));
            return;
        }
        Grow();
        ::new (static_cast<void*>(Items + Count)) T(std::move(item));
        ++Count;
    }

    /**
     * Kind 0: grows like Add, raises the count and returns the new last slot, whose bytes are left
     * as they are for the caller to fill.
     */
    T* AddEmpty()
        requires(Kind == MItemType::Plain)
    {
        Grow();
        return Items + Count++;
    }

    /**
     * Appends count copies of item, first raising the capacity to the fitting capacity of the new
     * count when that is larger. A count below 1 adds nothing. Not for owned pointers, which cannot
     * be held twice.
     */
    void AddMultiple(int count, const Slot& item)
        requires(Kind != MItemType::Owned)
    {
        if (count < 1)
            return;
        if (IsOwnSlot(&item))
        {
            Slot copy(item);
            AddMultiple(count, copy);
            return;
        }
        RequireRoomFor(std::int64_t(Count) + count);
        const int capacity = FitCapacity(Count + count);
        if (capacity > Capacity)
            AllocateSpecific(capacity, 1);
        for (int i = 0; i < count; ++i)
        {
            ConstructAt(Items + Count, item);
            ++Count;
        }
    }

    /**
     * Inserts an item at index (clamped into 0..Count: larger appends, negative inserts at 0),
     * moving the later items up one slot; copies the item as Add does. Returns the index used.
     */
    int Insert(int index, const Slot& item)
    {
        if constexpr (HoldsPointers)
        {
            Slot pointer = item;
            GrowOwning(pointer);
            index = OpenGap(index);
            Items[index] = pointer;
            return index;
        }
        else
        {
            if (IsOwnSlot(&item))
            {
                T copy(item);
                return Insert(index, std::move(copy));
            }
            Grow();
            index = OpenGap(index);
            try
            {
                ConstructAt(Items + index, item);
            }
            catch (...)
            {
                CloseGap(index);
                throw;
            }
            return index;
        }
    }

    /** Inserts an object by moving it into the slot (kinds 0 and 1); otherwise as Insert(index, const&). */
    int Insert(int index, T&& item)
        requires(!HoldsPointers)
    {
        if (IsOwnSlot(&item))
        {
            T copy(std::move(item));
            return Insert(index, std::move(copy));
        }
        Grow();
        index = OpenGap(index);
        try
        {
            ::new (static_cast<void*>(Items + index)) T(std::move(item));
        }
        catch (...)
        {
            CloseGap(index);
            throw;
        }
        return index;
    }

    //----------------------------------------------------------------------------------------------
    // Removing

    /**
     * Removes the item at index; does nothing for an index outside 0..Count-1. Unless detach is set
     * the item is released (kind 1 destroyed, kind 2 deleted); with detach the caller has taken it
     * over. With shrink set the capacity becomes the fitting capacity of the new count.
     */
    void DeleteIndex(int index, char detach = 0, char shrink = 0)
    {
        if (index < 0 || index >= Count)
            return;
        T* owned = nullptr;
        if constexpr (Kind == MItemType::Owned)
            owned = Items[index];
        else if constexpr (Kind == MItemType::Object)
        {
            if (!detach)
                Items[index].~T();
        }
        CloseGap(index);
        if (shrink)
        {
            const int capacity = FitCapacity(Count);
            if (capacity != Capacity)
                AllocateSpecific(capacity);
        }
        // Deleted only once the list is consistent again, in case its destructor reads the list.
        if constexpr (Kind == MItemType::Owned)
        {
            if (!detach)
                delete owned;
        }
    }

    /**
     * Removes the items from index on (a negative index counts as 0); does nothing when Count is
     * below index. The removed items are released as Clear releases them, unless detach is set.
     * The capacity always becomes the fitting capacity of the new count (0 frees the storage).
     */
    void DeleteAllFrom(int index, char detach = 0)
    {
        if (Count < index)
            return;
        if (index < 0)
            index = 0;
        ReleaseRange(index, Count, detach);
        Count = index;
        AllocateSpecific(FitCapacity(Count));
    }

    /**
     * Empties the list. Unless detach is set every item is released (kind 1 destroyed, kind 2
     * deleted); with detach kind 2 only forgets its pointers. With release set the storage is freed
     * (Items null, Capacity 0); otherwise storage and capacity stay.
     */
    void Clear(char detach = 0, char release = 1)
    {
        const int count = Count;
        Count = 0;
        // Count is 0 before any destructor runs, so an owned object that looks at the list sees it empty.
        ReleaseItems(Items, count, detach);
        if (release)
            AllocateSpecific(0);
    }

    //----------------------------------------------------------------------------------------------
    // Storage

    /**
     * Sets the capacity to exactly capacity (which must not be below Count), moving the items
     * between no storage, the inline area and a heap block. fix is accepted for callers that pass
     * it: items with an inline area are always re-aimed after a move.
     */
    void AllocateSpecific(int capacity, char fix = 0)
    {
        (void)fix;
        if (capacity == Capacity)
            return;
        Slot* const previous = Items;
        Slot* const inlineArea = Inline.Get();
        const bool onHeap = Capacity > N;
        if (capacity <= 0)
        {
            capacity = 0;
            if (onHeap)
                std::free(previous);
            Items = nullptr;
        }
        else if (capacity > N)
        {
            const std::size_t bytes = std::size_t(capacity) * sizeof(Slot);
            if (!onHeap && Capacity > 0)
            {
                Slot* block = static_cast<Slot*>(MPrivate::MListReallocate(nullptr, bytes));
                std::memcpy(static_cast<void*>(block), static_cast<const void*>(previous), std::size_t(Count) * sizeof(Slot));
                Items = block;
            }
            else
                Items = static_cast<Slot*>(MPrivate::MListReallocate(onHeap ? previous : nullptr, bytes));
        }
        else
        {
            if (onHeap)
            {
                std::memcpy(static_cast<void*>(inlineArea), static_cast<const void*>(previous), std::size_t(Count) * sizeof(Slot));
                std::free(previous);
            }
            Items = inlineArea;
        }
        Capacity = capacity;
        if (Items != previous)
            RepairMoved(0, Count);
    }

    /** Sets the capacity to the fitting capacity of the count (0 frees the storage). */
    void AllocateUpOrDown(char fix = 1) { AllocateSpecific(FitCapacity(Count), fix); }

    /**
     * Appends all items to the end of target and leaves this list empty without storage. An empty
     * target gives up its own storage and takes this list's as it stands; otherwise the target's
     * capacity becomes exactly the combined count first.
     */
    void MoveTo(MListT& target)
    {
        if (this == &target)
            return;
        if (target.Count == 0)
        {
            target.AllocateSpecific(0);
            target.TakeStorageFrom(*this);
            return;
        }
        if (Count == 0)
        {
            AllocateSpecific(0);
            return;
        }
        RequireRoomFor(std::int64_t(target.Count) + Count);
        target.AllocateSpecific(target.Count + Count, 1);
        std::memcpy(static_cast<void*>(target.Items + target.Count), static_cast<const void*>(Items),
                    std::size_t(Count) * sizeof(Slot));
        target.Count += Count;
        target.RepairMoved(target.Count - Count, target.Count);
        Count = 0;
        AllocateSpecific(0);
    }

    /** Re-aims Items at the inline area when the items live there (after this list's bytes moved). */
    void RepairInlinePointer() noexcept
        requires(N > 0)
    {
        if (Capacity >= 1 && Capacity <= N)
            Items = Inline.Get();
    }

    //----------------------------------------------------------------------------------------------
    // Searching and ordering

    /** Index of the first item whose key comparison (MItemOrder::CompareKey) finds it equal to key, or -1. */
    template <class K>
    int Search(const K& key) const
    {
        for (int i = 0; i < Count; ++i)
            if (MItemOrder<T>::CompareKey(Deref(Items[i]), key) == 0)
                return i;
        return -1;
    }

    /**
     * Inserts item at its sorted place and returns the index it took. Up to 7 items the list is
     * scanned and the item goes before the first item not before it; from 8 items on the place is
     * MAlgorithms::BinarySearchForInsert's. The comparator has Compare(index, item) (as
     * ComparatorMethodWithIndex). Equal items are kept.
     */
    template <class Comparator>
    int InsertSorted(const Slot& item, const Comparator& comparator)
    {
        return Insert(SortedPosition(item, comparator), item);
    }

    template <class Comparator>
    int InsertSorted(T&& item, const Comparator& comparator)
        requires(!HoldsPointers)
    {
        return Insert(SortedPosition(item, comparator), std::move(item));
    }

    /** InsertSorted with the item type's own ordering. */
    int InsertSorted(const Slot& item) { return InsertSorted(item, ComparatorMethodWithIndex(*this)); }

    int InsertSorted(T&& item)
        requires(!HoldsPointers)
    {
        return InsertSorted(std::move(item), ComparatorMethodWithIndex(*this));
    }

    /**
     * Sorts the whole list in place, stably (bottom-up merge sort, items moved as bytes). The
     * comparator has Compare(const Slot&, const Slot&) (as ComparatorMethod). While it runs,
     * Items may point at the scratch area holding the latest pass.
     */
    template <class Comparator>
    void MergeSort(const Comparator& comparator)
    {
        if (Count < 2)
            return;
        const std::size_t bytes = std::size_t(Count) * sizeof(Slot);
        if (bytes < StackSortLimit)
        {
            alignas(Slot) unsigned char scratch[StackSortLimit];
            MergeSortWith(reinterpret_cast<Slot*>(scratch), comparator);
        }
        else
        {
            std::unique_ptr<void, decltype(&std::free)> scratch(MPrivate::MListReallocate(nullptr, bytes), &std::free);
            MergeSortWith(static_cast<Slot*>(scratch.get()), comparator);
        }
    }

    /** MergeSort with the item type's own ordering. */
    void MergeSort() { MergeSort(ComparatorMethod()); }

    /** MergeSort with a default-constructed comparator (MergeSort<ComparatorMethod>()). */
    template <class Comparator>
    void MergeSort()
    {
        MergeSort(Comparator());
    }

    //----------------------------------------------------------------------------------------------
    // Capacity rules

    /** max(N, 2): up to this many items lists grow and fit one slot at a time. */
    static constexpr int SmallLimit = N >= 2 ? N : 2;

    /** The most slots a list holds: the largest power of two an int32 can count. */
    static constexpr int MaxCapacity = 1 << 30;

    /**
     * The fitting capacity of count items: count up to SmallLimit, else the next power of two.
     * count must not exceed MaxCapacity (the operations that add items check it first).
     */
    static constexpr int FitCapacity(int count) noexcept
    {
        if (count <= SmallLimit)
            return count < 0 ? 0 : count;
        return int(std::bit_ceil(uint32_t(count)));
    }

private:
    /** Sorts whose scratch area stays below this many bytes take it from the stack. */
    static constexpr std::size_t StackSortLimit = 204800;

    static const T& Deref(const Slot& slot) noexcept
    {
        if constexpr (HoldsPointers)
            return *slot;
        else
            return slot;
    }

    bool IsOwnSlot(const void* address) const noexcept
    {
        const auto* bytes = static_cast<const unsigned char*>(address);
        const auto* first = reinterpret_cast<const unsigned char*>(Items);
        return Items != nullptr && std::less_equal<>()(first, bytes) &&
               std::less<>()(bytes, first + std::size_t(Capacity) * sizeof(Slot));
    }

    static void ConstructAt(Slot* slot, const Slot& item)
    {
        if constexpr (Kind == MItemType::Object)
            ::new (static_cast<void*>(slot)) T(item);
        else
            std::memcpy(static_cast<void*>(slot), static_cast<const void*>(&item), sizeof(Slot));
    }

    /** Refuses, before anything changes, a count of items that no capacity can hold. */
    static void RequireRoomFor(std::int64_t count)
    {
        if (count > MaxCapacity)
            throw std::bad_alloc();
    }

    /** Makes room for one more item by the growth rule. */
    void Grow()
    {
        if (Capacity > Count)
            return;
        RequireRoomFor(std::int64_t(Count) + 1);
        uint32_t m = uint32_t(Count);
        if (Count >= SmallLimit)
        {
            m |= m >> 1;
            m |= m >> 2;
            m |= m >> 4;
            m |= m >> 8;
            m |= m >> 16;
        }
        AllocateSpecific(int(m + 1), 1);
    }

    /** Grow for a pointer that the list is about to own: an owned pointer is not leaked when growing fails. */
    void GrowOwning(Slot pointer)
    {
        if constexpr (Kind == MItemType::Owned)
        {
            try
            {
                Grow();
            }
            catch (...)
            {
                delete pointer;
                throw;
            }
        }
        else
        {
            (void)pointer;
            Grow();
        }
    }

    /** Clamps index into 0..Count, moves the later items up one slot and counts the new one. Capacity must allow it. */
    int OpenGap(int index) noexcept
    {
        if (index > Count)
            index = Count;
        if (index < 0)
            index = 0;
        std::memmove(static_cast<void*>(Items + index + 1), static_cast<const void*>(Items + index),
                     std::size_t(Count - index) * sizeof(Slot));
        ++Count;
        RepairMoved(index + 1, Count);
        return index;
    }

    /** Moves the items after index down one slot over it and counts one item less. */
    void CloseGap(int index) noexcept
    {
        std::memmove(static_cast<void*>(Items + index), static_cast<const void*>(Items + index + 1),
                     std::size_t(Count - index - 1) * sizeof(Slot));
        --Count;
        RepairMoved(index, Count);
    }

    void RepairMoved(int from, int to) noexcept
    {
        if constexpr (!HoldsPointers && MPrivate::MSelfReferringItem<T>)
            for (int i = from; i < to; ++i)
                Items[i].RepairInlinePointer();
        else
        {
            (void)from;
            (void)to;
        }
    }

    static void ReleaseItems(Slot* items, int count, char detach)
    {
        if constexpr (Kind == MItemType::Owned)
        {
            for (int i = 0; i < count; ++i)
            {
                T* item = items[i];
                items[i] = nullptr;
                if (!detach)
                    delete item;
            }
        }
        else if constexpr (Kind == MItemType::Object)
        {
            if (!detach)
                for (int i = 0; i < count; ++i)
                    items[i].~T();
        }
        else
        {
            (void)items;
            (void)count;
            (void)detach;
        }
    }

    void ReleaseRange(int from, int to, char detach) { ReleaseItems(Items + from, to - from, detach); }

    /** Appends a copy of each of the source's items; the capacity must already hold them. */
    void CopyItemsFrom(const MListT& source)
    {
        if constexpr (Kind == MItemType::Plain || Kind == MItemType::Borrowed)
        {
            if (source.Count > 0)
                std::memcpy(static_cast<void*>(Items), static_cast<const void*>(source.Items),
                            std::size_t(source.Count) * sizeof(Slot));
            Count = source.Count;
        }
        else if constexpr (Kind == MItemType::Object)
        {
            for (int i = 0; i < source.Count; ++i)
            {
                ::new (static_cast<void*>(Items + i)) T(source.Items[i]);
                ++Count;
            }
        }
        else
        {
            for (int i = 0; i < source.Count; ++i)
            {
                Items[i] = source.Items[i] != nullptr ? new T(*source.Items[i]) : nullptr;
                ++Count;
            }
        }
    }

    /** Takes the source's storage, capacity and count; this list must have no storage. The source ends empty. */
    void TakeStorageFrom(MListT& source) noexcept
    {
        Capacity = source.Capacity;
        Count = source.Count;
        if (source.Capacity > N)
            Items = source.Items;
        else if (source.Capacity > 0)
        {
            Items = Inline.Get();
            std::memcpy(static_cast<void*>(Items), static_cast<const void*>(source.Items),
                        std::size_t(source.Count) * sizeof(Slot));
            RepairMoved(0, Count);
        }
        else
            Items = nullptr;
        source.Items = nullptr;
        source.Capacity = 0;
        source.Count = 0;
    }

    template <class Comparator, class Item>
    int SortedPosition(const Item& item, const Comparator& comparator) const
    {
        if (Count <= 7)
        {
            for (int i = 0; i < Count; ++i)
                if (comparator.Compare(i, item) >= 0)
                    return i;
            return Count;
        }
        return MAlgorithms::BinarySearchForInsert(0, Count - 1, comparator, item);
    }

    template <class Comparator>
    void MergeSortWith(Slot* scratch, const Comparator& comparator)
    {
        Slot* const own = Items;
        Slot* source = own;
        Slot* target = scratch;
        const int64_t count = Count;
        // Short runs are sorted in place first (stably, so the result is the one the merges alone
        // give): it saves the first merge passes over the whole list.
        InsertionSortRuns(own, count, comparator);
        if (count <= FirstRunWidth)
            return;
        try
        {
            for (int64_t width = FirstRunWidth;; width *= 2)
            {
                for (int64_t start = 0; start < count; start += 2 * width)
                    MergeRuns(source, target, start, std::min(start + width, count), std::min(start + 2 * width, count),
                              comparator);
                // The next pass's comparators read the list, which now shows the area just written.
                Items = target;
                RepairMoved(0, Count);
                std::swap(source, target);
                if (2 * width >= count)
                    break;
            }
        }
        catch (...)
        {
            // A pass leaves its source intact: give the list back a complete (partly sorted) set.
            if (source != own)
                std::memcpy(static_cast<void*>(own), static_cast<const void*>(source), std::size_t(count) * sizeof(Slot));
            Items = own;
            RepairMoved(0, Count);
            throw;
        }
        if (Items != own)
        {
            std::memcpy(static_cast<void*>(own), static_cast<const void*>(Items), std::size_t(count) * sizeof(Slot));
            Items = own;
            RepairMoved(0, Count);
        }
    }

    /** Length of the runs the merge sort starts from; items that point into themselves start from single items. */
    static constexpr int64_t FirstRunWidth = (!HoldsPointers && MPrivate::MSelfReferringItem<T>) ? 1 : 8;

    /** Sorts each run of FirstRunWidth items stably by insertion, moving items as bytes. */
    template <class Comparator>
    static void InsertionSortRuns(Slot* items, int64_t count, const Comparator& comparator)
    {
        if constexpr (FirstRunWidth > 1)
        {
            alignas(Slot) unsigned char held[sizeof(Slot)];
            const Slot& item = *reinterpret_cast<const Slot*>(held);
            for (int64_t start = 0; start < count; start += FirstRunWidth)
            {
                const int64_t end = std::min(start + FirstRunWidth, count);
                for (int64_t i = start + 1; i < end; ++i)
                {
                    if (comparator.Compare(items[i - 1], items[i]) <= 0)
                        continue;
                    std::memcpy(static_cast<void*>(held), static_cast<const void*>(items + i), sizeof(Slot));
                    int64_t hole = i;
                    try
                    {
                        do
                        {
                            std::memcpy(static_cast<void*>(items + hole), static_cast<const void*>(items + hole - 1), sizeof(Slot));
                            --hole;
                        } while (hole > start && comparator.Compare(items[hole - 1], item) > 0);
                    }
                    catch (...)
                    {
                        std::memcpy(static_cast<void*>(items + hole), static_cast<const void*>(held), sizeof(Slot));
                        throw;
                    }
                    std::memcpy(static_cast<void*>(items + hole), static_cast<const void*>(held), sizeof(Slot));
                }
            }
        }
        else
        {
            (void)items;
            (void)count;
            (void)comparator;
        }
    }

    /** Merges [start, middle) and [middle, end) of source into the same slots of target; left wins ties. */
    template <class Comparator>
    static void MergeRuns(const Slot* source, Slot* target, int64_t start, int64_t middle, int64_t end,
                          const Comparator& comparator)
    {
        int64_t left = start;
        int64_t right = middle;
        int64_t out = start;
        while (left < middle && right < end)
        {
            const Slot* next = comparator.Compare(source[left], source[right]) > 0 ? &source[right++] : &source[left++];
            std::memcpy(static_cast<void*>(target + out++), static_cast<const void*>(next), sizeof(Slot));
        }
        // One run is used up: the rest of the other moves as one block.
        const int64_t restFrom = left < middle ? left : right;
        const int64_t restCount = end - out;
        if (restCount > 0)
            std::memcpy(static_cast<void*>(target + out), static_cast<const void*>(source + restFrom),
                        std::size_t(restCount) * sizeof(Slot));
    }
};

//==================================================================================================
// Aliases by item kind

/** Plain values held in place (kind 0). */
template <class T, int N = 0>
using MStaticList = MListT<T, MItemType::Plain, 1, N>;

/** Objects constructed in place (kind 1). */
template <class T, int N = 0>
using MStaticListC = MListT<T, MItemType::Object, 0, N>;

/** Pointers to objects the list owns and deletes (kind 2). */
template <class T, int N = 0>
using MList = MListT<T, MItemType::Owned, 0, N>;

/** Pointers to objects owned elsewhere (kind 3). */
template <class T, int N = 0>
using MPointerList = MListT<T, MItemType::Borrowed, 0, N>;

//==================================================================================================
// Fixed arrays and polygons

namespace MPrivate {

/**
 * A fixed array of N objects held inside its owner: constructed in index order with the owner,
 * destroyed from the last to the first. No count, no growth, no range checks.
 */
template <class T, int N>
class MArrayBase
{
public:
    T Items[N];

    T& operator[](int index) noexcept { return Items[index]; }
    const T& operator[](int index) const noexcept { return Items[index]; }
};

} // namespace MPrivate

/** A fixed array of N objects; see MPrivate::MArrayBase. */
template <class T, int N, int Flag = 0>
class MArray : public MPrivate::MArrayBase<T, N>
{
};

/**
 * The point list of a polygon or poly-line: up to 32 points live inside the object, more go to a
 * heap block sized by the list's growth rule.
 */
template <class P>
class MPolygonT : public MStaticList<P, 32>
{
};
