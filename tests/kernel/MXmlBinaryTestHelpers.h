#pragma once

// What an MBX round trip is held to: the comparison of a tree with the tree its MBX loads back as,
// the refusal the writer gives a tree it cannot carry (by MXmlItem::ReadsBackAsMBX), and what a
// load of MBX data is held to: its texts are those its records spell.

#include "kernel/MVariant.h"
#include "kernel/MXmlItem.h"

#include "MXmlTextTestHelpers.h"

#include <cstdint>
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

/**
 * The first element name or text of `tree` that no record of the plain MBX data `mbx` spells,
 * as MBX holds it (a text of characters below U+0100 one byte each, or UTF-8 after its length;
 * an element name as UTF-8): what a load made of bytes that are not the text they claim. Empty
 * when each is spelled.
 */
inline std::string UnspelledText(const MXmlItem& tree, const std::string& mbx)
{
    const auto spelled = [&mbx](const MStringT<60>& text) {
        // An 's' record holds a text of characters below U+0100 one byte each, a 'u' record its
        // UTF-8 after its length.
        std::string bytes = "s";
        bool narrow = true;
        for (int i = 0; i < text.GetLength() && narrow; ++i)
        {
            narrow = text.GetAt(i).Code < 0x100;
            bytes += static_cast<char>(text.GetAt(i).Code);
        }
        if (narrow && mbx.find(bytes + std::string(1, '\0')) != std::string::npos)
            return true;
        const std::string utf8 = Utf8(text);
        const auto size = static_cast<uint32_t>(utf8.size());
        const std::string record = "u" + std::string{static_cast<char>(size), static_cast<char>(size >> 8), static_cast<char>(size >> 16),
                                                     static_cast<char>(size >> 24)} + utf8;
        return mbx.find(record) != std::string::npos;
    };
    MXmlItem::IteratorRecursive walk;
    walk.Reset(const_cast<MXmlItem*>(&tree));
    while (++walk)
    {
        if (mbx.find("X" + Utf8(walk->GetName()) + std::string(1, '\0')) == std::string::npos)
            return "the element name '" + Utf8(walk->GetName()) + "'";
        for (const MAttribute* a = walk->GetFirstAttribute(); a; a = a->Next)
            if (a->Value.GetType() == MVariant::TypeString && !spelled(a->Value.GetString()))
                return "the value '" + Utf8(a->Value.GetString()) + "'";
        if (walk->GetValue().GetType() == MVariant::TypeString && !walk->GetValue().IsEmpty() && !spelled(walk->GetValue().GetString()))
            return "the value '" + Utf8(walk->GetValue().GetString()) + "'";
    }
    return std::string();
}
