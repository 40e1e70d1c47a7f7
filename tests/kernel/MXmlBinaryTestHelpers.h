#pragma once

// What an MBX round trip is held to: the comparison of a tree with the tree its MBX loads back as,
// and the refusal the writer gives a tree it cannot carry (by MXmlItem::ReadsBackAsMBX).

#include "kernel/MVariant.h"
#include "kernel/MXmlItem.h"

#include "MXmlTextTestHelpers.h"

#include <string>

inline bool IsInteger(const MVariant& value)
{
    return value.GetType() >= MVariant::TypeInt64 && value.GetType() <= MVariant::TypeInt8;
}

/**
 * Whether two values are the same as MBX keeps them: both empty, integers of one value (a record
 * takes the smallest integer type that holds it), or of one type with one text.
 */
inline bool SameValue(const MVariant& a, const MVariant& b)
{
    if (a.IsEmpty() || b.IsEmpty())
        return a.IsEmpty() && b.IsEmpty();
    if (IsInteger(a) || IsInteger(b))
        return IsInteger(a) && IsInteger(b) && a.GetInt64() == b.GetInt64();
    return a.GetType() == b.GetType() && TextUnits(a.GetString()) == TextUnits(b.GetString());
}

/** Whether two trees have the same names unit by unit, and the same values (SameValue), in the same order. */
inline bool SameStoredTree(const MXmlItem& a, const MXmlItem& b)
{
    if (TextUnits(a.GetName()) != TextUnits(b.GetName()) || !SameValue(a.GetValue(), b.GetValue()))
        return false;
    const MAttribute* x = a.GetFirstAttribute();
    const MAttribute* y = b.GetFirstAttribute();
    for (; x && y; x = x->Next, y = y->Next)
        if (TextUnits(MStringT<60>(x->GetName().GetString())) != TextUnits(MStringT<60>(y->GetName().GetString())) ||
            !SameValue(x->Value, y->Value))
            return false;
    if (x || y)
        return false;
    const MXmlItem* c = a.GetFirstChild();
    const MXmlItem* d = b.GetFirstChild();
    for (; c && d; c = c->GetNext(), d = d->GetNext())
        if (!SameStoredTree(*c, *d))
            return false;
    return !c && !d;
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
