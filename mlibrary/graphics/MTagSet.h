#pragma once

#include "kernel/MException.h"

#include <cstdint>
#include <memory>

//==============================================================================
// MTagSet: a few slots of objects that other subsystems attach to a control or a bitmap
// under 32-bit tags (usually four characters, see MakeTag), with open addressing.
//==============================================================================

/** Base of the objects a tag set can hold and own; deleted through the virtual destructor. */
class MTaggedObject
{
public:
    virtual ~MTaggedObject() = default;
};

/**
 * TSlots slots (4, 8 or 16), each empty or holding a tag with either a plain pointer (never
 * owned) or an object (owned or not). The first slot tried for a tag is the exclusive-or of
 * its four bytes modulo TSlots; the search steps to the next slot until it meets the tag or a
 * free slot, which a store claims, and gives up after visiting every slot once, so a full set
 * answers "absent" instead of searching forever. Not copyable; not synchronised: the owner's
 * thread uses it.
 */
template <int TSlots>
class MTagSetT
{
    static_assert(TSlots == 4 || TSlots == 8 || TSlots == 16, "a tag set has 4, 8 or 16 slots");

public:
    /** The tag of a free slot. */
    static constexpr std::uint32_t EmptyTag = 0xFFFFFFFFu;

    /** What a slot holds. */
    enum Kind : std::int32_t
    {
        KindNothing = 0,
        /** A plain pointer (or a number stored as one), not owned. */
        KindPointer = 1,
        /** An MTaggedObject, owned when the slot's owned byte is set. */
        KindObject = 2,
    };

    /** The tag whose bytes in memory order are the four characters ("W3WD" gives 0x44573357). */
    static constexpr std::uint32_t MakeTag(const char (&text)[5]) noexcept
    {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(text[0])) |
               static_cast<std::uint32_t>(static_cast<unsigned char>(text[1])) << 8 |
               static_cast<std::uint32_t>(static_cast<unsigned char>(text[2])) << 16 |
               static_cast<std::uint32_t>(static_cast<unsigned char>(text[3])) << 24;
    }

    /** The first slot tried for the tag: the exclusive-or of its four bytes modulo TSlots. */
    static constexpr int HomeSlot(std::uint32_t tag) noexcept
    {
        return static_cast<int>((tag ^ (tag >> 8) ^ (tag >> 16) ^ (tag >> 24)) & 0xFFu) % TSlots;
    }

    /** Every slot free. */
    MTagSetT() noexcept = default;
    MTagSetT(const MTagSetT&) = delete;
    MTagSetT& operator=(const MTagSetT&) = delete;

    /** Deletes every owned object once. */
    ~MTagSetT()
    {
        for (Slot& slot : Slots)
            Release(slot);
    }

    /**
     * Stores a plain pointer under the tag (replacing what the tag held; an owned object
     * held there is deleted). Throws MException (code 0) when the tag is absent and every
     * slot is taken, or for the tag EmptyTag.
     */
    void SetPointer(std::uint32_t tag, void* pointer)
    {
        Slot& slot = Claim(tag);
        Release(slot);
        slot.Tag = tag;
        slot.SlotKind = KindPointer;
        slot.Object = pointer;
    }

    /**
     * Stores an object the set owns from now on (deleted when replaced or with the set).
     * When the store fails (as SetPointer) the object is deleted before the exception leaves.
     */
    void SetObject(std::uint32_t tag, std::unique_ptr<MTaggedObject> object)
    {
        Slot& slot = Claim(tag);
        Release(slot);
        slot.Tag = tag;
        slot.SlotKind = KindObject;
        slot.Owned = object != nullptr;
        slot.Object = object.release();
    }

    /** Stores an object the set does not own. Throws as SetPointer. */
    void SetUnownedObject(std::uint32_t tag, MTaggedObject* object)
    {
        Slot& slot = Claim(tag);
        Release(slot);
        slot.Tag = tag;
        slot.SlotKind = KindObject;
        slot.Owned = false;
        slot.Object = object;
    }

    /**
     * Frees the tag's slot (deleting an owned object) and moves the entries that followed it on
     * their probe path back, so every remaining tag is still found. Nothing when absent.
     */
    void Remove(std::uint32_t tag) noexcept
    {
        int hole = Find(tag);
        if (hole < 0)
            return;
        Release(Slots[hole]);
        Slots[hole].Tag = EmptyTag;
        for (int index = (hole + 1) % TSlots; Slots[index].Tag != EmptyTag; index = (index + 1) % TSlots)
        {
            // An entry may fill the hole when the hole lies on its probe path, i.e. between its
            // home slot and its present slot (cyclically).
            const int home = HomeSlot(Slots[index].Tag);
            const int fromHome = (index - home + TSlots) % TSlots;
            const int holeFromHome = (hole - home + TSlots) % TSlots;
            if (holeFromHome < fromHome)
            {
                Slots[hole] = Slots[index];
                Slots[index] = Slot();
                hole = index;
            }
        }
    }

    /** Frees every slot, deleting each owned object once. */
    void Clear() noexcept
    {
        for (Slot& slot : Slots)
        {
            Release(slot);
            slot.Tag = EmptyTag;
        }
    }

    /** True when a slot holds the tag. */
    bool Contains(std::uint32_t tag) const noexcept { return Find(tag) >= 0; }

    /** The plain pointer stored under the tag; null when absent or holding an object. */
    void* GetPointer(std::uint32_t tag) const noexcept
    {
        const int index = Find(tag);
        return index >= 0 && Slots[index].SlotKind == KindPointer ? Slots[index].Object : nullptr;
    }

    /** The object stored under the tag (still held by the set); null when absent or a plain pointer. */
    MTaggedObject* GetObject(std::uint32_t tag) const noexcept
    {
        const int index = Find(tag);
        return index >= 0 && Slots[index].SlotKind == KindObject ? static_cast<MTaggedObject*>(Slots[index].Object)
                                                                 : nullptr;
    }

    /** The slot index holding the tag, or -1. */
    int Find(std::uint32_t tag) const noexcept
    {
        if (tag == EmptyTag)
            return -1;
        int index = HomeSlot(tag);
        for (int probes = 0; probes < TSlots; ++probes)
        {
            if (Slots[index].Tag == tag)
                return index;
            if (Slots[index].Tag == EmptyTag)
                return -1;
            index = (index + 1) % TSlots;
        }
        return -1;
    }

    /** The tag of slot index (EmptyTag when free); for inspection. */
    std::uint32_t GetSlotTag(int index) const noexcept { return Slots[index].Tag; }

private:
    struct Slot
    {
        std::uint32_t Tag = EmptyTag;
        std::int32_t SlotKind = KindNothing;
        void* Object = nullptr;
        bool Owned = false;
    };

    /** The slot holding the tag or the first free one on its probe path. */
    Slot& Claim(std::uint32_t tag)
    {
        if (tag == EmptyTag)
            throw MException::General("The tag marks a free slot and cannot be stored.");
        int index = HomeSlot(tag);
        for (int probes = 0; probes < TSlots; ++probes)
        {
            if (Slots[index].Tag == tag || Slots[index].Tag == EmptyTag)
                return Slots[index];
            index = (index + 1) % TSlots;
        }
        throw MException::General("The tag set is full.");
    }

    static void Release(Slot& slot) noexcept
    {
        if (slot.SlotKind == KindObject && slot.Owned)
            delete static_cast<MTaggedObject*>(slot.Object);
        slot.Object = nullptr;
        slot.Owned = false;
        slot.SlotKind = KindNothing;
    }

    Slot Slots[TSlots];
};

/** The name the rest of the library uses. */
template <int TSlots>
using MTagSet = MTagSetT<TSlots>;
