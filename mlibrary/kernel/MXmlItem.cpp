/*
 * Implements an XML element tree: linked lists of children and attributes, with names shared
 * through a process-wide table and nodes allocated from shared pools. Lookups walk the lists and
 * compare names without regard to case, while the name table compares exact characters, so "Item"
 * and "item" are two entries but one match. The Has... lookups leave their result in a cache that
 * the parameterless getters read, and code that removes nodes clears the caches of the list it
 * changes. Copying and destruction follow parent and sibling links instead of recursing.
 * Destruction goes through Reclaim, which must see descendants before their ancestors, and the
 * tree iterator keeps its own stack.
 */
#include "kernel/MXmlItem.h"

#include "kernel/MException.h"
#include "kernel/MKeywordFilter.h"
#include "kernel/MLock.h"
#include "kernel/MMemoryPool.h"
#include "kernel/MMemoryStream.h"
#include "kernel/MXmlNodes_p.h"
#include "kernel/MRand.h"
#include "kernel/MStringCompare.h"
#include "kernel/MStringFormatter.h"
#include "kernel/MStringSameCharacters_p.h"

#include <climits>
#include <cstring>
#include <new>

MXmlPools::ItemPool& MXmlPools::Items() noexcept
{
    // Never destroyed: elements may still be freed during static destruction.
    static ItemPool* pool = new ItemPool();
    return *pool;
}

MXmlPools::AttributePool& MXmlPools::Attributes() noexcept
{
    static AttributePool* pool = new AttributePool();
    return *pool;
}

namespace
{
using MXmlPools::AttributePool;
using MXmlPools::ItemPool;

// INT_MAX as the limit makes the comparison cover both names whole, so a name that merely begins
// with the other is not equal to it.
bool NamesEqual(const MStringT<60>& a, const MStringT<60>& b) noexcept
{
    return CompareStrings(a, 0, b, 0, INT_MAX) == 0;
}

/** The next random decision value: one step of the global generator, shifted right by 16 bits. */
uint32_t DrawDecision() noexcept
{
    return static_cast<uint32_t>(MRand::Global.Step() >> 16);
}
} // namespace

//==============================================================================
// Names

MXmlName::NameEntry::NameEntry(const MStringT<60>& text, const MStringAndHashT<24>& key, bool own)
    : Text(text), Key(key), Own(own),
      TextForms(static_cast<uint8_t>((MXmlItem::ReadsBackAsText(text, MXmlItem::TextPart::ElementName) ? ElementNameForm : 0) |
                                     (MXmlItem::ReadsBackAsText(text, MXmlItem::TextPart::AttributeName) ? AttributeNameForm : 0) |
                                     (MXmlItem::ReadsBackAsMBX(text, MXmlItem::TextPart::ElementName) ? MBXElementNameForm : 0) |
                                     (MXmlItem::ReadsBackAsMBX(text, MXmlItem::TextPart::AttributeName) ? MBXAttributeNameForm : 0)))
{
}

/** The shared entries by their key hash (open addressing over twice the bound, so a probe ends at a free slot). */
class MXmlName::Table
{
public:
    /** Never destroyed: elements may still be freed during static destruction. */
    static Table& Get()
    {
        static Table* table = new Table();
        return *table;
    }

    /** The shared entry with these characters, made when new; null when the table is full. */
    const NameEntry* FindOrAdd(const MStringT<60>& text, const MStringAndHashT<24>& key)
    {
        // The lock covers the probe and the insertion together, so two threads that bring the same
        // new name cannot both add it. The entry returned is read without the lock, which works
        // because it is not changed or deleted afterwards.
        MLockerT<1> lock(Lock);
        // Linear probing from the hash's low bits. With 8192 slots, hash 0x12345 starts at slot
        // 0x345 (837), goes on to 838 when another name is there, and wraps from 8191 to 0.
        for (uint32_t slot = key.Hash & (SlotCount - 1);; slot = (slot + 1) & (SlotCount - 1))
        {
            const NameEntry* entry = Slots[slot];
            if (!entry)
            {
                // Tested after the probe has met a free slot, so a full table still finds the
                // names it holds and turns away new ones alone. Find then makes an entry owned by
                // the handle.
                if (Count == MaxSharedNames)
                    return nullptr;
                // Made before the slot and the count change, so a failed allocation leaves the
                // table as it was.
                entry = new NameEntry{text, key, false};
                Slots[slot] = entry;
                ++Count;
                return entry;
            }
            // Different names can have the same hash, so the characters decide; comparing the
            // hashes first spares most of the text comparisons.
            if (entry->Key.Hash == key.Hash && SameCharacters(entry->Text, text))
                return entry;
        }
    }

private:
    // At most half of the slots fill up, which is what ends a probe for an absent name. The mask
    // in FindOrAdd also needs the power of two.
    static constexpr uint32_t SlotCount = 2 * MaxSharedNames;
    static_assert((SlotCount & (SlotCount - 1)) == 0, "the slot count is a power of two");

    MLock Lock;
    const NameEntry* Slots[SlotCount] = {};
    int Count = 0;
};

// Stands in for null: a handle without a name points here, so the accessors need no check. Its Own
// flag is false, so no handle deletes it.
const MXmlName::NameEntry* MXmlName::GetEmptyEntry() noexcept
{
    // Never destroyed, as the table.
    static const NameEntry* empty = new NameEntry();
    return empty;
}

// Tries the cheapest source first: the empty entry, an own entry for an overlong name, the
// thread's recent names, the locked table, and at last an own entry when the table is full. A
// given key must belong to the text, since its hash is used unchecked.
const MXmlName::NameEntry* MXmlName::Find(const MStringT<60>& text, const MStringAndHashT<24>* key)
{
    if (text.IsEmpty())
        return GetEmptyEntry();
    if (text.GetLength() > MaxSharedLength)
        return key ? new NameEntry{text, *key, true} : new NameEntry{text, MStringAndHashT<24>(text), true};
    // The names a thread met last, by hash, spare it the table's lock: a tree is mostly built
    // from a handful of names.
    thread_local const NameEntry* recent[64] = {};
    // This hash is compared with the one stored in an entry's key, so MGetStringHash and
    // MStringAndHashT must agree on a text, or names given without a key would miss this cache.
    const uint32_t hash = key ? key->Hash : MGetStringHash(text);
    // A reference, so the assignment after the table lookup replaces the slot. Hash 0x12345 uses
    // slot 5, and a later name with the same low six bits takes it over.
    const NameEntry*& cached = recent[hash & 63];
    if (cached && cached->Key.Hash == hash && SameCharacters(cached->Text, text))
        return cached;
    MStringAndHashT<24> made;
    if (!key)
    {
        // Built after the cache has missed, so a hit costs no key. The local key may go at the end
        // of the call because an entry holds its own copy.
        made = MStringAndHashT<24>(text);
        key = &made;
    }
    if (const NameEntry* shared = Table::Get().FindOrAdd(text, *key))
        return cached = shared;
    // Not put in the thread's cache: this entry is deleted with its handle, and the cached pointer
    // would outlive it.
    return new NameEntry{text, *key, true};
}

MXmlName::MXmlName() noexcept : Entry(GetEmptyEntry()) {}

MXmlName::MXmlName(const MStringT<60>& text) : Entry(Find(text, nullptr)) {}

MXmlName::MXmlName(const MStringAndHashT<24>& key) : Entry(Find(MStringT<60>(key.GetString()), &key)) {}

// Meant for entries whose Own flag is set. The flag is copied along, so the new handle deletes its
// copy, and the form bits are taken over without examining the text again.
const MXmlName::NameEntry* MXmlName::CopyOwn(const NameEntry& entry)
{
    return new NameEntry(entry);
}

MXmlName& MXmlName::operator=(const MXmlName& other)
{
    if (this != &other)
    {
        // The copy is made before the old entry is released, so a failed allocation leaves this
        // handle with the name it had.
        const NameEntry* copy = other.Entry->Own ? CopyOwn(*other.Entry) : other.Entry;
        if (Entry->Own)
            Release();
        Entry = copy;
    }
    return *this;
}

MXmlName& MXmlName::operator=(MXmlName&& other) noexcept
{
    if (this != &other)
    {
        if (Entry->Own)
            Release();
        Entry = other.Entry;
        // The source must let go of the entry, or both handles would delete an own one. It is left
        // as the empty name and can be used again.
        other.Entry = GetEmptyEntry();
    }
    return *this;
}

// Callers check Own first. Deleting a shared entry would leave the table, the thread caches and
// other handles pointing at freed memory.
void MXmlName::Release() noexcept
{
    delete Entry;
    Entry = GetEmptyEntry();
}

//==============================================================================
// Reclaiming

namespace
{
/**
 * Asks for the cache lines of a node about to be destroyed while the one before it still is: the
 * walk otherwise waits on memory at every link it follows.
 */
template <class Node>
void PrefetchNode(const Node* node) noexcept
{
    // One request per 64 bytes of the node: a size of 150 bytes would give offsets 0, 64 and 128.
    // The last argument announces a write, since destroying the node changes it.
    for (size_t offset = 0; offset < sizeof(Node); offset += 64)
        __builtin_prefetch(reinterpret_cast<const char*>(node) + offset, 1);
}
} // namespace

/**
 * Destroys elements and attributes and gathers their slots, which go back to the pools a run at a
 * time: a large tree takes each pool's lock once per run instead of once per node, and the free
 * lists end as deleting the nodes one by one in the same order leaves them.
 */
class MXmlItem::Reclaim
{
public:
    /** Destroys the element's attributes, then the element itself; its children must be gone. */
    void Element(MXmlItem* element) noexcept
    {
        // Goes first so that the destructor finds neither attributes nor children, returns at its
        // first test and does not set up a Reclaim of its own for each node.
        element->DeleteAllAttributes(*this);
        // The children were reclaimed before it: the destructor must not walk them again.
        element->FirstChild = nullptr;
        element->~MXmlItem();
        // The slot is handed over after the destructor has run, so the pool gets plain memory. The
        // element must therefore have come from the pool, not from the stack.
        Items.Add(element);
    }

    // Ends the attribute's life without unlinking it, so the caller reads the links it still needs
    // beforehand and resets the list afterwards.
    void Attribute(MAttribute* attribute) noexcept
    {
        attribute->~MAttribute();
        Attributes.Add(attribute);
    }

private:
    ItemPool::Returns Items{MXmlPools::Items()};
    AttributePool::Returns Attributes{MXmlPools::Attributes()};
};

//==============================================================================
// Storage

void* MAttribute::operator new(size_t size)
{
    // The pool's slots fit exactly this class. Another size, as a derived class would ask for,
    // goes to the global heap, and operator delete makes the same test so that the memory returns
    // to where it came from.
    if (size != sizeof(MAttribute))
        return ::operator new(size);
    return MXmlPools::Attributes().Alloc();
}

void MAttribute::operator delete(void* slot, size_t size) noexcept
{
    if (size != sizeof(MAttribute))
        ::operator delete(slot);
    else
        MXmlPools::Attributes().Free(slot);
}

void* MXmlItem::operator new(size_t size)
{
    if (size != sizeof(MXmlItem))
        return ::operator new(size);
    return MXmlPools::Items().Alloc();
}

void MXmlItem::operator delete(void* slot, size_t size) noexcept
{
    if (size != sizeof(MXmlItem))
        ::operator delete(slot);
    else
        MXmlPools::Items().Free(slot);
}

//==============================================================================
// Structure

MXmlItem::~MXmlItem()
{
    // Leaves take this way out, as do the nodes that Reclaim has already emptied, and so skip the
    // cost of a Reclaim.
    if (!FirstChild && !FirstAttribute)
        return;
    Reclaim reclaim;
    DeleteAllSubItems(reclaim);
    DeleteAllAttributes(reclaim);
}

// Appends even when a child of that name exists, so repeated calls make repeated elements;
// GetSubItem is the variant that looks first.
MXmlItem* MXmlItem::AddSubItem(const MStringT<60>& name)
{
    auto* child = new MXmlItem(name);
    AppendChild(child);
    return child;
}

MXmlItem* MXmlItem::AddSubItem(const MXmlName& name)
{
    auto* child = new MXmlItem(name);
    AppendChild(child);
    return child;
}

// The child must belong to this element, since the ends of this list and its count are adjusted.
// Its own links are cleared so that it can be inserted again or destroyed alone.
void MXmlItem::UnlinkChild(MXmlItem* child) noexcept
{
    if (child->Previous)
        child->Previous->Next = child->Next;
    else
        FirstChild = child->Next;
    if (child->Next)
        child->Next->Previous = child->Previous;
    else
        LastChild = child->Previous;
    child->Previous = child->Next = child->Parent = nullptr;
    --ChildCount;
    // Without this, GetSubItem() could return an element that has been moved away or destroyed.
    if (ChildCache == child)
        ChildCache = nullptr;
}

// Expects an unlinked child and a non-null `before` from this element's list. LastChild needs no
// update, as something always follows the inserted child.
void MXmlItem::InsertChildBefore(MXmlItem* child, MXmlItem* before) noexcept
{
    child->Parent = this;
    child->Next = before;
    child->Previous = before->Previous;
    if (before->Previous)
        before->Previous->Next = child;
    else
        FirstChild = child;
    before->Previous = child;
    ++ChildCount;
}

void MXmlItem::AppendAttribute(const MStringAndHashT<24>& key, const MVariant& value)
{
    AppendAttribute(new MAttribute(key, value));
}

// The element must have been made with new, and pointers to it or into its subtree are dead
// afterwards. Unlinking comes first because the destructor leaves the parent's list alone.
void MXmlItem::Delete() noexcept
{
    if (Parent)
        Parent->UnlinkChild(this);
    delete this;
}

// Sets the upward link alone: the parent's child list is not touched, and neither are this
// element's name, value, attributes and existing children.
void MXmlItem::DuplicateHierarchy(const MXmlItem& source, MXmlItem* parent)
{
    Parent = parent;
    MXmlNodeMaker maker;
    AppendDeepCopies(source, maker);
}

// Replaces the name and value but appends the attributes, so callers use it on an element that has
// none: one just cleared or just made.
void MXmlItem::CopyContentFrom(const MXmlItem& source, MXmlNodeMaker& maker)
{
    Name = source.Name;
    Value = source.Value;
    CopyAttributesFrom(source, maker);
}

void MXmlItem::CopyAttributesFrom(const MXmlItem& source, MXmlNodeMaker& maker)
{
    // Duplicate keys in the source stay duplicates, as nothing is looked up here.
    for (const MAttribute* a = source.FirstAttribute; a; a = a->Next)
        AppendAttribute(maker.NewAttribute(a->GetSharedName(), a->Value));
}

// `target` is kept as the copy of the parent of `from`, and both move down and up together. For a
// source with children A(B, C) and D, A is copied under this element, B and C under the copy of A,
// then the walk climbs one level and copies D under this element.
void MXmlItem::AppendDeepCopies(const MXmlItem& source, MXmlNodeMaker& maker)
{
    // Walks the source with its links instead of recursing, so deep trees cannot exhaust the stack.
    const MXmlItem* from = source.FirstChild;
    MXmlItem* target = this;
    while (from)
    {
        MXmlItem* copy = maker.AddSubItem(*target, from->Name);
        copy->Value = from->Value;
        copy->CopyAttributesFrom(*from, maker);
        if (from->FirstChild)
        {
            from = from->FirstChild;
            target = copy;
            continue;
        }
        while (from && !from->Next)
        {
            from = from->Parent;
            target = target->Parent;
            // Back at the source, so everything is copied. By now `target` has moved above this
            // element and may be null, so the return must come before any further use of it.
            if (from == &source)
                return;
        }
        if (from)
            from = from->Next;
    }
}

void MXmlItem::DeleteAllSubItems() noexcept
{
    Reclaim reclaim;
    DeleteAllSubItems(reclaim);
}

void MXmlItem::DeleteAllSubItems(Reclaim& reclaim) noexcept
{
    // Every node after its descendants, without recursion: the document's order backwards, from
    // its last leaf. The pools hand out the slot returned last first, so a tree made in the
    // document's order after this one (a load, a copy) takes its slots in this one's document
    // order: a tree laid out in the order it is walked stays so however many trees come and go,
    // where freeing the first child first would hand the next tree its slots mirrored, and each
    // later tree in an order farther from its own. Nothing is unlinked on the way, as every link
    // in the subtree goes with it.
    MXmlItem* node = LastChild;
    // For children A(B, C) and D the order is D, C, B, A: each pass descends to a last leaf, and
    // the inner loop then destroys it and those ancestors that have no earlier sibling left to
    // visit.
    while (node)
    {
        while (node->LastChild)
            node = node->LastChild;
        for (;;)
        {
            // Both links are read now, because the node's memory is gone after the call to
            // Element.
            MXmlItem* const previous = node->Previous;
            MXmlItem* const parent = node->Parent;
            if (previous)
                PrefetchNode(previous);
            reclaim.Element(node);
            if (previous)
            {
                node = previous;
                break;
            }
            if (parent == this)
            {
                node = nullptr;
                break;
            }
            // Stays in the inner loop on purpose: the parent's children are all destroyed but its
            // LastChild still points at one, so descending from it again would follow a dead link.
            node = parent;
        }
    }
    // The list's ends and the cache point at destroyed nodes until here, so they are reset before
    // anything else can use the element.
    FirstChild = LastChild = nullptr;
    ChildCount = 0;
    ChildCache = nullptr;
}

void MXmlItem::DeleteAllAttributes() noexcept
{
    Reclaim reclaim;
    DeleteAllAttributes(reclaim);
}

void MXmlItem::DeleteAllAttributes(Reclaim& reclaim) noexcept
{
    // The last first, as the elements go (DeleteAllSubItems): the next attributes made in order
    // take these slots in order.
    MAttribute* a = LastAttribute;
    while (a)
    {
        MAttribute* previous = a->Previous;
        if (previous)
            PrefetchNode(previous);
        reclaim.Attribute(a);
        a = previous;
    }
    FirstAttribute = LastAttribute = nullptr;
    AttributeCount = 0;
    AttributeCache = nullptr;
}

// Climbs the parent links, so the cost grows with the depth. The const_cast lets SetTreeFlags
// write to the root that a const walk found.
MXmlItem* MXmlItem::GetRoot() const noexcept
{
    const MXmlItem* item = this;
    while (item->Parent)
        item = item->Parent;
    return const_cast<MXmlItem*>(item);
}

uint8_t MXmlItem::GetTreeFlags() const noexcept
{
    return GetRoot()->TreeFlags & 3;
}

void MXmlItem::SetTreeFlags(uint8_t flags) noexcept
{
    // Bits above the lowest two are dropped, so 7 is stored as 3. Called on any element, this
    // changes the flags for the whole tree.
    GetRoot()->TreeFlags = flags & 3;
}

//==============================================================================
// Children

bool MXmlItem::HasSubItem(const MStringT<60>& name)
{
    // A miss stores null, so a following GetSubItem() throws instead of returning the find of an
    // earlier search.
    ChildCache = GetExistingSubItem(name);
    return ChildCache != nullptr;
}

MXmlItem* MXmlItem::GetSubItem()
{
    if (!ChildCache)
        throw MException::General(
            "There is no subitem in the cache. Previous call to HasSubItem probably did not succeed.");
    return ChildCache;
}

bool MXmlItem::HasSubItemRecursive(const MStringT<60>& name)
{
    IteratorRecursive it;
    it.Reset(this);
    // The first step yields the starting element itself; taking it here keeps that element out of
    // the search even when its own name matches.
    ++it;
    ChildCache = nullptr;
    while (++it)
    {
        if (NamesEqual(it->GetName(), name))
        {
            ChildCache = it.Get();
            return true;
        }
    }
    return false;
}

MXmlItem* MXmlItem::GetSubItem(const MStringT<60>& name)
{
    if (MXmlItem* found = GetExistingSubItem(name))
        return found;
    return AddSubItem(name);
}

MXmlItem* MXmlItem::GetExistingSubItem(const MStringT<60>& name) const noexcept
{
    for (MXmlItem* child = FirstChild; child; child = child->Next)
        if (NamesEqual(child->GetName(), name))
            return child;
    return nullptr;
}

MXmlItem* MXmlItem::GetExistingSubItemOrException(const MStringT<60>& name) const
{
    if (MXmlItem* found = GetExistingSubItem(name))
        return found;
    throw MException::General(MStringT<60>::Format("Could not find required subitem ({0}).").arg(name));
}

MXmlItem* MXmlItem::GetExistingSubItem(const MStringT<60>& name, const MStringAndHashT<24>& attributeName, const MVariant& value)
{
    // The order of the conditions matters: HasAttribute fills the child's AttributeCache, which
    // the last condition reads. The search therefore changes the caches of the children it tests,
    // and of several attributes with the key it sees the first.
    for (MXmlItem* child = FirstChild; child; child = child->Next)
        if (NamesEqual(child->GetName(), name) && child->HasAttribute(attributeName) && child->AttributeCache->Value.Compare(value) == 0)
            return child;
    return nullptr;
}

MXmlItem* MXmlItem::GetSubItem(const MStringT<60>& name, const MStringAndHashT<24>& attributeName, const MVariant& value)
{
    if (MXmlItem* found = GetExistingSubItem(name, attributeName, value))
        return found;
    // Reached also when children of that name exist with other values: asking for id 2 where there
    // is an element with id 1 appends a second element.
    MXmlItem* child = AddSubItem(name);
    child->SetAttribute(attributeName, value);
    return child;
}

MXmlItem* MXmlItem::GetExistingSubItemWithValue(const MStringT<60>& name, const MStringT<60>& text) const
{
    const MVariant wanted(text);
    for (MXmlItem* child = FirstChild; child; child = child->Next)
        if (NamesEqual(child->GetName(), name) && child->Value.Compare(wanted) == 0)
            return child;
    return nullptr;
}

void MXmlItem::DeleteSubItems(const MStringT<60>& name) noexcept
{
    MXmlItem* child = FirstChild;
    while (child)
    {
        // Read before the deletion, which frees the child and its link.
        MXmlItem* next = child->Next;
        if (NamesEqual(child->GetName(), name))
            child->Delete();
        child = next;
    }
}

int MXmlItem::GetSubItemCountRecursive(const MStringT<60>& name) const
{
    IteratorRecursive it;
    it.Reset(const_cast<MXmlItem*>(this));
    // Steps past this element, so the count covers descendants alone.
    ++it;
    int count = 0;
    while (++it)
        if (NamesEqual(it->GetName(), name))
            ++count;
    return count;
}

int MXmlItem::GetSubItemCountRecursiveSearch(const MStringT<60>& name, const MStringAndHashT<24>& attribute1,
                                             const MStringAndHashT<24>& attribute2, const MKeywordFilter& filter)
{
    IteratorRecursive it;
    it.Reset(this);
    ++it;
    int count = 0;
    while (++it)
    {
        if (!NamesEqual(it->GetName(), name))
            continue;
        // The filter sees both texts joined by a blank: "Piano" and "Grand" give "Piano Grand". A
        // missing attribute counts as empty text, and the blank stays.
        MStringT<60> text = it->GetAttribute(attribute1, MStringT<60>());
        text << " " << it->GetAttribute(attribute2, MStringT<60>());
        if (filter.Is(text))
            ++count;
    }
    return count;
}

// Matches are added in document order behind whatever the list already holds, since it is not
// cleared first.
void MXmlItem::GetListOfSubItemsAnyLevel(const MStringT<60>& name, MPointerList<MXmlItem, 0>& list) const
{
    IteratorRecursive it;
    it.Reset(const_cast<MXmlItem*>(this));
    ++it;
    while (++it)
        if (NamesEqual(it->GetName(), name))
            list.Add(it.Get());
}

// Bubble sort in alternating directions that relinks the nodes, so pointers to the children stay
// valid. Few passes suffice when the children are nearly in order, while a badly mixed list costs
// quadratic time.
void MXmlItem::SortByAttribute(const MStringAndHashT<24>& attributeName) noexcept
{
    // Both passes start from a neighbour of the first or last child, which would be a null access
    // without children.
    if (ChildCount < 2)
        return;
    // Fetching the texts may throw, and an exception must not leave a noexcept function. Such a
    // pair counts as equal and keeps its order.
    auto compare = [&attributeName](const MXmlItem* a, const MXmlItem* b) noexcept {
        try
        {
            return CompareStrings(a->GetAttribute(attributeName, MStringT<60>()), 0, b->GetAttribute(attributeName, MStringT<60>()), 0,
                                  INT_MAX);
        }
        catch (...)
        {
            return 0;
        }
    };
    // Moves `node` in front of its predecessor `before` by relinking.
    auto swapBefore = [this](MXmlItem* node, MXmlItem* before) noexcept {
        // Unlinking and inserting leave the child count unchanged, but the child cache is emptied
        // when it held the moved node.
        UnlinkChild(node);
        InsertChildBefore(node, before);
    };
    for (;;)
    {
        bool swapped = false;
        // The forward pass carries the largest text to the end: 3, 1, 2 becomes 1, 3, 2 and then
        // 1, 2, 3. The backward pass then finds nothing to swap and the sort ends.
        for (MXmlItem* node = FirstChild->Next; node;)
        {
            MXmlItem* previous = node->Previous;
            // Strictly greater, so children with equal texts are not exchanged and the sort stays
            // stable.
            if (compare(previous, node) > 0)
            {
                swapBefore(node, previous);
                swapped = true;
                // `previous` now stands behind the moved node, so the next one to compare with it
                // is its new successor.
                node = previous->Next;
            }
            else
                node = node->Next;
        }
        if (!swapped)
            return;
        swapped = false;
        for (MXmlItem* node = LastChild->Previous; node;)
        {
            MXmlItem* following = node->Next;
            if (compare(node, following) > 0)
            {
                swapBefore(following, node);
                swapped = true;
                // The moved node is carried on towards the front: its new predecessor becomes
                // `node`, and the node just moved is again the one following it.
                node = following->Previous;
            }
            else
                node = node->Previous;
        }
        if (!swapped)
            return;
    }
}

//==============================================================================
// Attributes

void MXmlItem::SetAttribute(const MStringAndHashT<24>& key, const MVariant& value)
{
    for (MAttribute* a = FirstAttribute; a; a = a->Next)
        if (a->GetName().Compare(key) == 0)
        {
            a->Value = value;
            return;
        }
    AppendAttribute(key, value);
}

bool MXmlItem::HasAttribute(const MStringAndHashT<24>& key)
{
    // Cleared first, so that a miss does not leave the attribute of an earlier call in the cache.
    AttributeCache = nullptr;
    for (MAttribute* a = FirstAttribute; a; a = a->Next)
        if (a->GetName().Compare(key) == 0)
        {
            AttributeCache = a;
            return true;
        }
    return false;
}

MVariant& MXmlItem::GetAttribute()
{
    if (!AttributeCache)
        throw MException::General(
            "There is no attribute in the cache. Previous call to HasAttribute probably did not succeed.");
    // The reference allows changes in place and holds until that attribute is deleted. Appending
    // others does not move it, as each attribute is a node of its own.
    return AttributeCache->Value;
}

MStringT<60> MXmlItem::GetAttribute(const MStringAndHashT<24>& key, const MStringT<60>& defaultValue) const
{
    // The default stands in for a missing attribute alone; one that is present but empty gives its
    // own text.
    for (MAttribute* a = FirstAttribute; a; a = a->Next)
        if (a->GetName().Compare(key) == 0)
            return a->Value.GetString();
    return defaultValue;
}

const MVariant& MXmlItem::GetExistingAttribute(const MStringAndHashT<24>& key) const
{
    for (MAttribute* a = FirstAttribute; a; a = a->Next)
        if (a->GetName().Compare(key) == 0)
            return a->Value;
    throw MException::General(
        MStringT<60>::Format("Could not find required attribute ({0}).").arg(MStringT<60>(key.GetString())));
}

// Removes the first attribute with the key; further ones appended with the same key stay.
void MXmlItem::DeleteAttribute(const MStringAndHashT<24>& key) noexcept
{
    for (MAttribute* a = FirstAttribute; a; a = a->Next)
        if (a->GetName().Compare(key) == 0)
        {
            if (a->Previous)
                a->Previous->Next = a->Next;
            else
                FirstAttribute = a->Next;
            if (a->Next)
                a->Next->Previous = a->Previous;
            else
                LastAttribute = a->Previous;
            --AttributeCount;
            if (AttributeCache == a)
                AttributeCache = nullptr;
            delete a;
            return;
        }
}

//==============================================================================
// Value

void MXmlItem::SetValue(const void* data, int64_t length, bool compress)
{
    Value.SetBuffer(data, length, compress);
}

void MXmlItem::GetValue(MStream& stream, bool decompress) const
{
    // With an empty value the stream is neither written nor moved to its start.
    if (Value.IsEmpty())
        return;
    Value.GetBuffer(stream, decompress, true, INT64_MAX);
    try
    {
        stream.Seek(0, MStream::SeekFromStart);
    }
    catch (MException&)
    {
        // A stream that cannot seek still received the bytes; the caller reads on from where it is.
    }
}

int32_t MXmlItem::GetValue(void* buffer, int32_t length, bool decompress, int mode) const
{
    auto* bytes = static_cast<uint8_t*>(buffer);
    // An empty value is no error, even in mode 0. Every other mode zeroes the whole buffer,
    // including mode 1, which leaves the rest alone for a short value.
    if (Value.IsEmpty())
    {
        if (mode != 0 && length > 0)
            std::memset(bytes, 0, static_cast<size_t>(length));
        return 0;
    }
    int32_t count = 0;
    try
    {
        // The bytes go through a stream of their own, so when reading them fails in mode 0 the
        // caller's buffer has not been touched.
        MMemoryStream read;
        Value.GetBuffer(read, decompress, true, length > 0 ? length : 0);
        count = static_cast<int32_t>(read.GetSize());
        if (count > 0)
            std::memcpy(bytes, read.GetData(), static_cast<size_t>(count));
    }
    catch (MException&)
    {
        if (mode == 0)
            throw;
        if (length > 0)
            std::memset(bytes, 0, static_cast<size_t>(length));
        return 0;
    }
    // For 5 bytes read into a buffer of 8, mode 0 throws with those 5 already copied, mode 1
    // leaves bytes 5 to 7 as they were, and mode 2 zeroes them; the last two return 5.
    if (count < length)
    {
        if (mode == 0)
            throw MException::General("Value doesn't have correct format.");
        if (mode != 1)
            std::memset(bytes + count, 0, static_cast<size_t>(length - count));
    }
    return count;
}

//==============================================================================
// Whole element

void MXmlItem::Clear() noexcept
{
    Value.Clear();
    DeleteAllAttributes();
    DeleteAllSubItems();
    ChildCache = nullptr;
    AttributeCache = nullptr;
    // These are the element's own flags. Below a root they are not consulted, so clearing such an
    // element leaves the tree's flags alone.
    TreeFlags = 0;
}

MXmlItem& MXmlItem::operator=(const MXmlItem& other)
{
    // Clearing would otherwise destroy the content about to be copied.
    if (this == &other)
        return *this;
    // Clearing would destroy a source that lies inside this element's own subtree: copy it first.
    for (const MXmlItem* up = other.Parent; up; up = up->Parent)
        if (up == this)
        {
            // The temporary has no parent, so neither of the two assignments enters this branch
            // again. It owns the copied subtree and frees it on return.
            MXmlItem copy;
            copy = other;
            return *this = copy;
        }
    Clear();
    MXmlNodeMaker maker;
    CopyContentFrom(other, maker);
    AppendDeepCopies(other, maker);
    return *this;
}

MXmlItem& MXmlItem::operator+=(const MXmlItem& other)
{
    for (const MAttribute* a = other.FirstAttribute; a; a = a->Next)
        SetAttribute(a->GetName(), a->Value);
    // Appending an element's children to itself would lengthen the list being walked, and the walk
    // would not end.
    if (&other != this)
    {
        MXmlNodeMaker maker;
        AppendDeepCopies(other, maker);
    }
    return *this;
}

// Each decision takes one step of the global generator, and the branches take different numbers of
// steps, so adding or reordering a draw changes the outcome of the later ones.
void MXmlItem::RandomMerge(MXmlItem& other, bool recursive)
{
    if ((DrawDecision() & 1) != 0)
        Value = other.Value;
    for (MXmlItem* child = FirstChild; child;)
    {
        MXmlItem* next = child->Next;
        // An equally named next sibling marks the child as one of a series, which makes it
        // eligible for being dropped or multiplied below.
        const bool hasTwin = next && NamesEqual(next->GetName(), child->GetName());
        MXmlItem* source = other.GetExistingSubItem(child->GetName());
        if (!source)
        {
            child = next;
            continue;
        }
        // Of eight outcomes, 0 keeps the child, 1 replaces it, and 2 deletes it or appends a copy
        // of the source if it has a twin. The others, and 2 without a twin, merge the pair when
        // `recursive` is set and otherwise keep the child.
        const uint32_t k = DrawDecision() % 8;
        bool destroyed = false;
        if (k == 1)
            *child = *source;
        else if (k == 2 && hasTwin)
        {
            if ((DrawDecision() & 1) != 0)
            {
                child->Delete();
                destroyed = true;
            }
            else
            {
                MXmlItem* copy = AddSubItem(source->Name);
                *copy = *source;
            }
        }
        else if (k != 0 && recursive)
            child->RandomMerge(*source, true);
        // Consuming the source pairs the next child of that name with the next source. It also
        // ends the walk: copies appended above are visited too, but each needs another source to
        // cause more work.
        source->Delete();
        // The walk goes on with the sibling that follows now (a copy may just have been appended).
        child = destroyed ? next : child->Next;
    }
    MXmlNodeMaker maker;
    for (MXmlItem* left = other.FirstChild; left; left = left->Next)
    {
        if ((DrawDecision() & 1) == 0)
            continue;
        // The empty name is a placeholder that CopyContentFrom overwrites. The copy gets name,
        // value and attributes but not the children of `left`.
        MXmlItem* copy = AddSubItem(MStringT<60>());
        copy->CopyContentFrom(*left, maker);
    }
    for (const MAttribute* a = other.FirstAttribute; a; a = a->Next)
        if (DrawDecision() % 3 == 0)
            SetAttribute(a->GetName(), a->Value);
}

//==============================================================================
// Iterators

void MXmlItem::Iterator::Reset(const MXmlItem* parent, bool first) noexcept
{
    Parent = parent;
    // The first child is loaded already, and with `first` set the first step just reports it,
    // which suits a loop of the form while (++it). Without it, that step moves on to the second
    // child. A null parent gives an empty walk.
    Current = parent ? parent->FirstChild : nullptr;
    First = first;
}

bool MXmlItem::Iterator::operator++() noexcept
{
    if (First)
        First = false;
    else if (Current)
        Current = Current->Next;
    return Current != nullptr;
}

void MXmlItem::IteratorName::Reset(const MXmlItem* parent, const MStringT<60>& name) noexcept
{
    Name = name;
    Iterator::Reset(parent, true);
    while (Current && !NamesEqual(Current->GetName(), Name))
        Current = Current->Next;
}

bool MXmlItem::IteratorName::operator++() noexcept
{
    if (First)
    {
        First = false;
        return Current != nullptr;
    }
    if (Current)
        Current = Current->Next;
    while (Current && !NamesEqual(Current->GetName(), Name))
        Current = Current->Next;
    return Current != nullptr;
}

namespace
{
bool HasPrefix(const MStringT<60>& name, const MStringT<60>& prefix) noexcept
{
    return prefix.IsEmpty() || CompareStrings(name, 0, prefix, 0, prefix.GetLength()) == 0;
}
} // namespace

void MXmlItem::IteratorPrefix::Reset(const MXmlItem* parent, const MStringT<60>& prefix) noexcept
{
    Prefix = prefix;
    Iterator::Reset(parent, true);
    while (Current && !HasPrefix(Current->GetName(), Prefix))
        Current = Current->Next;
}

bool MXmlItem::IteratorPrefix::operator++() noexcept
{
    if (First)
    {
        First = false;
        return Current != nullptr;
    }
    if (Current)
        Current = Current->Next;
    while (Current && !HasPrefix(Current->GetName(), Prefix))
        Current = Current->Next;
    return Current != nullptr;
}

void MXmlItem::IteratorRecursive::Reset(MXmlItem* root)
{
    Stack.clear();
    Iterator children;
    children.Reset(root, true);
    Stack.push_back(children);
    Current = root;
    First = true;
}

bool MXmlItem::IteratorRecursive::operator++()
{
    if (First)
    {
        First = false;
        return Current != nullptr;
    }
    while (!Stack.empty())
    {
        if (++Stack.back())
        {
            Current = Stack.back().Get();
            if (Current->FirstChild)
            {
                Iterator children;
                children.Reset(Current, true);
                Stack.push_back(children);
            }
            return true;
        }
        Stack.pop_back();
    }
    Current = nullptr;
    return false;
}
