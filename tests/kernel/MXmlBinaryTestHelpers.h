#pragma once

// What an MBX round trip is held to: the comparison of a tree with the tree its MBX loads back as,
// and the refusal the writer gives a tree it cannot carry (by MXmlItem::ReadsBackAsMBX).

#include "kernel/MVariant.h"
#include "kernel/MXmlItem.h"

#include "MXmlTextTestHelpers.h"

#include <string>

/**
 * Whether two values have the same type as MBX keeps types: both empty, both integers (a record
 * takes the smallest integer type that holds a value), or of one type.
 */
inline bool SameStoredType(const MVariant& a, const MVariant& b)
{
    const auto integer = [](const MVariant& v) { return v.GetType() >= MVariant::TypeInt64 && v.GetType() <= MVariant::TypeInt8; };
    if (a.IsEmpty() || b.IsEmpty())
        return a.IsEmpty() && b.IsEmpty();
    return integer(a) ? integer(b) : a.GetType() == b.GetType();
}

/**
 * Whether a tree loads back from MBX as it was: the same names and texts of values unit by unit
 * (SameTree), and every value of the same type (SameStoredType).
 */
inline bool SameStoredTree(const MXmlItem& a, const MXmlItem& b)
{
    if (!SameTree(a, b))
        return false;
    // The trees have the same shape: walked side by side.
    MXmlItem::IteratorRecursive x, y;
    x.Reset(const_cast<MXmlItem*>(&a));
    y.Reset(const_cast<MXmlItem*>(&b));
    while (++x && ++y)
    {
        if (!SameStoredType(x->GetValue(), y->GetValue()))
            return false;
        for (const MAttribute *p = x->GetFirstAttribute(), *q = y->GetFirstAttribute(); p; p = p->Next, q = q->Next)
            if (!SameStoredType(p->Value, q->Value))
                return false;
    }
    return true;
}

/**
 * The message with which MBX refuses the first part of `tree` (in document order) that it cannot
 * carry, unit by unit (a name may hold what UTF-8 cannot); empty when there is none.
 */
inline std::u16string ExpectedRefusal(const MXmlItem& tree)
{
    using Part = MXmlItem::TextPart;
    const auto carries = [](const MVariant& value) {
        return value.GetType() != MVariant::TypeString || MXmlItem::ReadsBackAsMBX(value.GetString(), Part::AttributeValue);
    };
    MXmlItem::IteratorRecursive walk;
    walk.Reset(const_cast<MXmlItem*>(&tree));
    while (++walk)
    {
        const MXmlItem& item = *walk.Get();
        const std::u16string element = TextUnits(item.GetName());
        if (!MXmlItem::ReadsBackAsMBX(item.GetName(), Part::ElementName))
            return u"MBX cannot carry the element name '" + element + u"'.";
        for (const MAttribute* a = item.GetFirstAttribute(); a; a = a->Next)
        {
            const MStringT<60> name(a->GetName().GetString());
            if (!MXmlItem::ReadsBackAsMBX(name, Part::AttributeName))
                return u"MBX cannot carry the attribute name '" + TextUnits(name) + u"' of the element '" + element + u"'.";
            if (!carries(a->Value))
                return u"MBX cannot carry the value of the attribute '" + TextUnits(name) + u"' of the element '" + element + u"'.";
        }
        if (!item.GetValue().IsEmpty() && !carries(item.GetValue()))
            return u"MBX cannot carry the value of the element '" + element + u"'.";
    }
    return std::u16string();
}
