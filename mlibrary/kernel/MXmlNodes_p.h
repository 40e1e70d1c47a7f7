#pragma once

// The pools of elements and attributes, and the maker through which the loaders and the tree copy
// take their slots a run at a time.

#include "kernel/MMemoryPool.h"
#include "kernel/MXmlItem.h"

#include <new>
#include <utility>

namespace MXmlPools
{
using ItemPool = MMemoryPoolT<MXmlItem, 1, 1048576>;
using AttributePool = MMemoryPoolT<MAttribute, 1, 1048576>;

/** The process-wide pools behind MXmlItem's and MAttribute's operator new and delete; never destroyed. */
ItemPool& Items() noexcept;
AttributePool& Attributes() noexcept;
} // namespace MXmlPools

/**
 * Makes the elements and attributes of one load or copy, their slots taken from the pools a run
 * at a time (MMemoryPoolT::Takings): a tree of a hundred thousand nodes takes the pools' locks a
 * few thousand times rather than once per node. What it makes is owned and freed as any element
 * or attribute made with new. Used by one thread; the slots it took and did not hand out go back
 * when it is destroyed.
 */
class MXmlNodeMaker
{
public:
    MXmlNodeMaker() noexcept = default;
    MXmlNodeMaker(const MXmlNodeMaker&) = delete;
    MXmlNodeMaker& operator=(const MXmlNodeMaker&) = delete;

    /** A new element with the name, appended as the last child of `parent`. */
    MXmlItem* AddSubItem(MXmlItem& parent, const MXmlName& name)
    {
        MXmlItem* child = Make<MXmlItem>(Items, name);
        parent.AppendChild(child);
        return child;
    }

    /** A new unlinked attribute made from the arguments (as MAttribute's constructors take them). */
    template <class... Arguments>
    MAttribute* NewAttribute(Arguments&&... arguments)
    {
        return Make<MAttribute>(Attributes, std::forward<Arguments>(arguments)...);
    }

private:
    template <class T, class Takings, class... Arguments>
    static T* Make(Takings& takings, Arguments&&... arguments)
    {
        void* slot = takings.Alloc();
        try
        {
            return ::new (slot) T(std::forward<Arguments>(arguments)...);
        }
        catch (...)
        {
            T::operator delete(slot, sizeof(T));
            throw;
        }
    }

    MXmlPools::ItemPool::Takings Items{MXmlPools::Items()};
    MXmlPools::AttributePool::Takings Attributes{MXmlPools::Attributes()};
};
