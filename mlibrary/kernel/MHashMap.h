#pragma once

// The library's hash map: a fixed power-of-two array of buckets, each a small sorted dynamic array
// with four items inside it, searched by halving. Also the fixed slot table MHashSet.

#include "kernel/MAlgorithms.h"
#include "kernel/MList.h"
#include "kernel/MString.h"
#include "kernel/MStringAndHash.h"

#include <bit>
#include <climits>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>

//==================================================================================================
// Key traits

/**
 * Hash and order of a map key type. Strings hash with MGetStringHash and compare with CompareStrings
 * (A-Z case and diacritics ignored); addresses hash as x XOR (x >> 7) of their low 32 bits and
 * compare as signed 64-bit numbers; characters and integers hash to their own value and compare as
 * numbers (16-bit characters unsigned, integers with their sign). Specialise it for other key types.
 */
template <class K>
struct MHashKeyTraits
{
    static uint32_t Hash(const K& key) noexcept
    {
        if constexpr (std::is_pointer_v<K>)
        {
            const auto x = uint32_t(reinterpret_cast<uintptr_t>(key));
            return x ^ (x >> 7);
        }
        else
        {
            static_assert(std::is_integral_v<K> || std::is_enum_v<K>, "no hash for this key type: specialise MHashKeyTraits");
            return uint32_t(key);
        }
    }

    static int Compare(const K& a, const K& b) noexcept
    {
        if constexpr (std::is_pointer_v<K>)
        {
            const auto x = int64_t(reinterpret_cast<intptr_t>(a));
            const auto y = int64_t(reinterpret_cast<intptr_t>(b));
            return (x > y) - (x < y);
        }
        else
            return (a > b) - (a < b);
    }
};

template <>
struct MHashKeyTraits<MChar>
{
    static uint32_t Hash(MChar key) noexcept { return key.Code; }
    static int Compare(MChar a, MChar b) noexcept { return int(a.Code) - int(b.Code); }
};

template <int N>
struct MHashKeyTraits<MStringT<N>>
{
    static uint32_t Hash(const MStringT<N>& key) noexcept { return MGetStringHash(key); }
    static int Compare(const MStringT<N>& a, const MStringT<N>& b) noexcept { return CompareStrings(a, 0, b, 0, INT_MAX); }
};

//==================================================================================================
// Item holders: how a map item holds its key or its value

/** A T held in place with its constructor and destructor (strings). */
template <class T>
struct MStaticListItemC
{
    static constexpr bool Owns = false;
    using Type = T;
    using Argument = const T&;
    using Result = T*;
    using ConstResult = const T*;

    T Value;

    explicit MStaticListItemC(const T& value) : Value(value) {}
    T* Get() noexcept { return &Value; }
    const T* Get() const noexcept { return &Value; }
};

/** A plain value held in place (character, address, integer). */
template <class T>
struct MStaticListItem
{
    static constexpr bool Owns = false;
    using Type = T;
    using Argument = const T&;
    using Result = T*;
    using ConstResult = const T*;

    T Value;

    explicit MStaticListItem(const T& value) noexcept : Value(value) {}
    T* Get() noexcept { return &Value; }
    const T* Get() const noexcept { return &Value; }
};

/** A pointer to a T that the map owns and deletes. */
template <class T>
struct MListItem
{
    static constexpr bool Owns = true;
    using Type = T*;
    using Argument = T*;
    using Result = T*;
    using ConstResult = T*;

    T* Value;

    explicit MListItem(T* value) noexcept : Value(value) {}
    MListItem(MListItem&& other) noexcept : Value(std::exchange(other.Value, nullptr)) {}
    MListItem(const MListItem&) = delete;
    MListItem& operator=(const MListItem&) = delete;
    ~MListItem() { delete Value; }
    T* Get() const noexcept { return Value; }
};

/** A pointer to a T owned elsewhere. */
template <class T>
struct MPointerListItem
{
    static constexpr bool Owns = false;
    using Type = T*;
    using Argument = T*;
    using Result = T*;
    using ConstResult = T*;

    T* Value;

    explicit MPointerListItem(T* value) noexcept : Value(value) {}
    T* Get() const noexcept { return Value; }
};

namespace MPrivate {

/** The holder for an item kind (MItemType): 0 plain value, 1 object in place, 2 owned pointer, 3 borrowed pointer. */
template <class T, int Kind>
struct MHashHolderFor;
template <class T>
struct MHashHolderFor<T, MItemType::Plain>
{
    using Type = MStaticListItem<T>;
};
template <class T>
struct MHashHolderFor<T, MItemType::Object>
{
    using Type = MStaticListItemC<T>;
};
template <class T>
struct MHashHolderFor<T, MItemType::Owned>
{
    using Type = MListItem<T>;
};
template <class T>
struct MHashHolderFor<T, MItemType::Borrowed>
{
    using Type = MPointerListItem<T>;
};

} // namespace MPrivate

//==================================================================================================
// MHashMapItemT

/** One map item: the key followed by the value. Items order by key (MHashKeyTraits). */
template <class KeyHolder, class ValueHolder, int Flag = 0>
struct MHashMapItemT
{
    using KeyType = typename KeyHolder::Type;
    using Traits = MHashKeyTraits<KeyType>;

    KeyHolder Key;
    ValueHolder Value;

    MHashMapItemT(const KeyType& key, typename ValueHolder::Argument value) : Key(key), Value(value) {}

    int Compare(const MHashMapItemT& other) const noexcept { return Traits::Compare(Key.Value, other.Key.Value); }
    int CompareKey(const KeyType& key) const noexcept { return Traits::Compare(Key.Value, key); }
};

//==================================================================================================
// MHashMapBaseT

/**
 * A hash map of Item (an MHashMapItemT). The first Add creates 32 buckets and their number never
 * changes after that; each bucket is a dynamic array with 4 items inside it, kept in ascending key
 * order, so a lookup hashes once and compares about log2 of the bucket's count keys.
 *
 * Adding an existing key stores a second item. No operation reports an error; a lookup on a map
 * without buckets finds nothing. No locking: the owner guards a shared map. Not copyable.
 */
template <class Item>
class MHashMapBaseT
{
public:
    using KeyType = typename Item::KeyType;
    using Bucket = MStaticListC<Item, 4>;

    /** The buckets; their count is 0 or a power of two. */
    MStaticListC<Bucket> Buckets;
    /** Number of buckets - 1 (0 without buckets). */
    int32_t Mask = 0;
    /** Number of items added since the map was last cleared. */
    int32_t Count = 0;

    MHashMapBaseT() noexcept = default;
    MHashMapBaseT(const MHashMapBaseT&) = delete;
    MHashMapBaseT& operator=(const MHashMapBaseT&) = delete;

    /** Releases every item (keys destroyed, owned values deleted). */
    ~MHashMapBaseT() { Clear(); }

    /**
     * Sets up n buckets, rounded up to a power of two (n itself when n < 3; at least 1). Items
     * already in the map are redistributed into the new buckets.
     */
    void Initialize(int n)
    {
        const int count = n < 3 ? (n < 1 ? 1 : n) : int(std::bit_ceil(uint32_t(n)));
        if (count == Buckets.Count)
            return;
        MStaticListC<Bucket> old(std::move(Buckets));
        Buckets.AllocateSpecific(count);
        for (int i = 0; i < count; ++i)
            Buckets.Add(Bucket());
        Mask = count - 1;
        for (Bucket& bucket : old)
            for (Item& item : bucket)
                BucketFor(item.Key.Value).InsertSorted(std::move(item));
    }

    /**
     * Releases every item, bucket by bucket from bucket 0 and in ascending key order inside a
     * bucket, frees the buckets and sets mask and count to 0. The next Add creates buckets again.
     */
    void Clear()
    {
        Buckets.Clear(0, 1);
        Mask = 0;
        Count = 0;
    }

    /** The bucket index of a key: its hash masked (0 without buckets). */
    int GetBucketIndex(const KeyType& key) const noexcept { return int32_t(MHashKeyTraits<KeyType>::Hash(key)) & Mask; }

    /** The item with the key, or null. With several equal keys, the one the search meets first. */
    Item* Find(const KeyType& key) noexcept { return const_cast<Item*>(std::as_const(*this).Find(key)); }

    const Item* Find(const KeyType& key) const noexcept
    {
        if (Buckets.Count == 0)
            return nullptr;
        const Bucket& bucket = Buckets[GetBucketIndex(key)];
        const int index = MAlgorithms::BinarySearch<1>(0, bucket.Count - 1,
                                                       typename Bucket::template KeyComparatorMethod<KeyType>(bucket), key);
        return index < 0 ? nullptr : &bucket[index];
    }

    /** Whether an item with the key exists. */
    bool Exists(const KeyType& key) const noexcept { return Find(key) != nullptr; }

protected:
    /** Inserts the item into its bucket in key order (creating 32 buckets first when there are none). */
    void AddItem(Item&& item)
    {
        if (Buckets.Count == 0)
            Initialize(32);
        BucketFor(item.Key.Value).InsertSorted(std::move(item));
        ++Count;
    }

private:
    Bucket& BucketFor(const KeyType& key) noexcept { return Buckets[GetBucketIndex(key)]; }
};

//==================================================================================================
// Front ends

/**
 * A hash map with keys held by KeyHolder and values by ValueHolder. Get gives, for pointer values,
 * the stored pointer or null, and for values held in place, the address of the stored value or null.
 */
template <class KeyHolder, class ValueHolder>
class MHashMapFrontT : public MHashMapBaseT<MHashMapItemT<KeyHolder, ValueHolder, 0>>
{
    using Base = MHashMapBaseT<MHashMapItemT<KeyHolder, ValueHolder, 0>>;
    using Item = MHashMapItemT<KeyHolder, ValueHolder, 0>;

public:
    using KeyType = typename KeyHolder::Type;
    using ValueArgument = typename ValueHolder::Argument;

    /**
     * Adds one item without looking for an existing equal key. A string key or value is copied as
     * a shared string; an owned pointer passes into the map's ownership; plain values are copied.
     */
    void Add(const KeyType& key, ValueArgument value)
    {
        if constexpr (ValueHolder::Owns)
        {
            // The map owns the value from the call on: it is deleted when copying the key or
            // growing a bucket fails.
            std::unique_ptr<std::remove_pointer_t<ValueArgument>> owner(value);
            Item item(key, owner.get());
            owner.release();
            this->AddItem(std::move(item));
        }
        else
            this->AddItem(Item(key, value));
    }

    /** The value stored for key, or null. */
    typename ValueHolder::Result Get(const KeyType& key) noexcept
    {
        Item* item = this->Find(key);
        return item != nullptr ? item->Value.Get() : nullptr;
    }

    typename ValueHolder::ConstResult Get(const KeyType& key) const noexcept
    {
        const Item* item = this->Find(key);
        return item != nullptr ? item->Value.Get() : nullptr;
    }
};

/** String keys (MStringT<60>, held in place) to values of the given item kind (0 plain, 2 owned, 3 borrowed). */
template <class V, int ValueKind>
class MHashMapStringT
    : public MHashMapFrontT<MStaticListItemC<MStringT<60>>, typename MPrivate::MHashHolderFor<V, ValueKind>::Type>
{
};

/** Keys of type K held as KeyKind to values of type V held as ValueKind (0 plain, 1 in place, 2 owned, 3 borrowed). */
template <class K, int KeyKind, class V, int ValueKind>
class MHashMapT : public MHashMapFrontT<typename MPrivate::MHashHolderFor<K, KeyKind>::Type,
                                        typename MPrivate::MHashHolderFor<V, ValueKind>::Type>
{
};

/** String keys to string values, both held in place. */
class MHashMapStringToString : public MHashMapFrontT<MStaticListItemC<MStringT<60>>, MStaticListItemC<MStringT<60>>>
{
};

//==================================================================================================
// MHashSet

/**
 * A fixed table of N slots held inside its owner. A slot holds a signed 32-bit key, -1 while the
 * slot is empty, and two pointer-size words, zero while it is empty.
 */
template <class T, int N>
class MHashSet
{
public:
    struct Slot
    {
        int32_t Key = -1;
        T* Value = nullptr;
        Slot* Next = nullptr;
    };

    Slot Slots[N];
};
