/*
 * Moves a zoom window and its locks between memory and an XML element, using the same helpers for
 * both directions, with missing attributes standing for defaults.
 */
#include "instruments/MZoomState.h"

#include "kernel/MStringAndHash.h"
#include "kernel/MVariant.h"
#include "kernel/MXmlItem.h"
#include "kernel/MXmlStore.h"

#include <algorithm>
#include <cmath>

namespace
{
/** One axis: its minimum and maximum under the two keys. */
void StoreAxis(MXmlItem& element, bool writing, const char* minKey, const char* maxKey, double& minimum,
               double& maximum)
{
    const MStringAndHashT<24> minName(minKey);
    const MStringAndHashT<24> maxName(maxKey);
    if (writing)
    {
        if (std::fabs(minimum) >= 1e-10)
            element.SetAttribute(minName, MVariant(minimum));
    }
    else
    {
        // An absent key must reset the field, since writing leaves a default out.
        const double value = element.HasAttribute(minName) ? element.GetAttribute().GetDouble() : 0.0;
        minimum = std::isfinite(value) ? value : 0.0;
    }
    // Stopping 1e-10 short of 1 leaves room for a maximum that is above the minimum and still at
    // most 1.
    minimum = std::min(minimum, 0.9999999999);
    if (writing)
    {
        if (std::fabs(maximum - 1.0) >= 1e-10)
            element.SetAttribute(maxName, MVariant(maximum));
        return;
    }
    double value = element.HasAttribute(maxName) ? element.GetAttribute().GetDouble() : 1.0;
    if (!std::isfinite(value))
        value = 1.0;
    // A stored minimum of 0.5 with a maximum of 0.2 gives 0.5000000001, so the window keeps a
    // width above zero.
    maximum = std::max(std::min(value, 1.0), minimum + 1e-10);
}

void StoreLock(MXmlItem& element, bool writing, const char* key, uint8_t& lock)
{
    const MStringAndHashT<24> name(key);
    if (writing)
    {
        // The lock is written as a signed byte and cast back on reading: 200 goes out as -56 and
        // returns as 200.
        if (lock != 0)
            element.SetAttribute(name, MVariant(static_cast<int8_t>(lock)));
        return;
    }
    lock = element.HasAttribute(name) ? static_cast<uint8_t>(element.GetAttribute().GetInt64()) : 0;
}
} // namespace

void MZoomState::Store(MXmlStore& store, const MStringT<60>& name)
{
    MXmlItem& element = *store.Item->GetSubItem(name);
    const bool writing = store.IsWriting();
    StoreAxis(element, writing, "MinX", "MaxX", MinX, MaxX);
    StoreAxis(element, writing, "MinY", "MaxY", MinY, MaxY);
    StoreLock(element, writing, "LX", LX);
    StoreLock(element, writing, "LY", LY);
    // This runs after reading too. An element that still holds attributes or children is kept.
    if (element.GetAttributeCount() == 0 && element.GetChildCount() == 0)
        element.Delete();
}
