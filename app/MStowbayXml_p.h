#pragma once

// Reading catalogue and settings attributes with the defaults the installer gives them.

#include "kernel/MString.h"
#include "kernel/MVariant.h"
#include "kernel/MXmlItem.h"

#include <cstdint>

namespace MStowbayXml
{
/** The attribute as a 64-bit integer; `fallback` when it is missing. */
inline int64_t GetInteger(MXmlItem& item, const MStringAndHashT<24>& key, int64_t fallback)
{
    return item.HasAttribute(key) ? item.GetAttribute().GetInt64() : fallback;
}

/** The attribute's low 8 bits as a flag (256 counts as 0); false when it is missing. */
inline bool GetFlag(MXmlItem& item, const MStringAndHashT<24>& key)
{
    return static_cast<std::uint8_t>(GetInteger(item, key, 0)) != 0;
}

/** The attribute as text; `fallback` when it is missing. */
inline MStringT<60> GetText(const MXmlItem& item, const MStringAndHashT<24>& key, const MStringT<60>& fallback = MStringT<60>())
{
    return item.GetAttribute(key, fallback);
}

/** Writes a flag as an 8-bit integer 0 or 1. */
inline void SetFlag(MXmlItem& item, const MStringAndHashT<24>& key, bool value)
{
    item.SetAttribute(key, MVariant(static_cast<int8_t>(value ? 1 : 0)));
}

/** The element has neither attribute nor child. */
inline bool IsEmpty(const MXmlItem& item)
{
    return item.GetAttributeCount() == 0 && item.GetChildCount() == 0;
}
} // namespace MStowbayXml
