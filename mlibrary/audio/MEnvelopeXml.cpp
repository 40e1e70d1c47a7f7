// The XML form of envelopes: attributes of the envelope's element, one "Point" child per point,
// defaults left out, the compact "ENVPRESET" form of two-point envelopes and the older keys.

#include "audio/MEnvelope.h"

#include "kernel/MLock.h"
#include "kernel/MStringAndHash.h"
#include "kernel/MVariant.h"
#include "kernel/MXmlItem.h"
#include "kernel/MXmlStore.h"

#include <algorithm>
#include <cmath>

namespace
{
/** The attribute's value, or null when the element has none of that name. */
const MVariant* Find(MXmlItem& element, const MStringAndHashT<24>& key)
{
    // GetAttribute takes no key, so it depends on the HasAttribute call just before it. Keep the
    // pair together and in this order.
    return element.HasAttribute(key) ? &element.GetAttribute() : nullptr;
}

double ReadDouble(MXmlItem& element, const MStringAndHashT<24>& key, double fallback)
{
    const MVariant* value = Find(element, key);
    return value ? value->GetDouble() : fallback;
}

// Nonzero integers read as true. The fallback has to equal the value at which the writer leaves
// the attribute out, or a saved default would come back changed.
bool ReadFlag(MXmlItem& element, const MStringAndHashT<24>& key, bool fallback)
{
    const MVariant* value = Find(element, key);
    return value ? value->GetInt64() != 0 : fallback;
}

int32_t ReadInt32(MXmlItem& element, const MStringAndHashT<24>& key, int32_t fallback)
{
    const MVariant* value = Find(element, key);
    return value ? static_cast<int32_t>(value->GetInt64()) : fallback;
}

void WriteDouble(MXmlItem& element, const MStringAndHashT<24>& key, double value)
{
    element.SetAttribute(key, MVariant(value));
}

void WriteFlag(MXmlItem& element, const MStringAndHashT<24>& key, bool value)
{
    element.SetAttribute(key, MVariant(static_cast<int8_t>(value ? 1 : 0)));
}

void WriteName(MXmlItem& element, const MStringAndHashT<24>& key, const char* name)
{
    element.SetAttribute(key, MVariant(MStringT<60>::FromStaticText(name)));
}

/** A double written only when it is not 0 (within 1e-10). */
void WriteNonZero(MXmlItem& element, const MStringAndHashT<24>& key, double value)
{
    // NaN fails this comparison too, so it is left out like a zero and the load gives 0.
    if (std::fabs(value) >= 1e-10)
        WriteDouble(element, key, value);
}

/** The type a point's curvature implies: "Mode 3" when curved, else "Mode 2". */
int ImpliedType(double c) noexcept
{
    // Both directions of the point's Store use this: the writer leaves Type out when it equals the
    // implied one, and the reader fills it in. With c = 0.3, Mode3 needs no attribute, while Mode3
    // with c = 0 is written out. Changing the rule changes how stored points without a Type load.
    return std::fabs(c) >= 1e-10 ? MEnvelopeItemType::Mode3 : MEnvelopeItemType::Mode2;
}

/** The compact code of a level: 0 MinY, 2 MaxY, 1 the middle, −1 none of them. */
int LevelCode(double y, double minY, double maxY) noexcept
{
    // In the range -24 to 24, a level of 0 gives code 1. When MinY equals MaxY all three tests can
    // match, and the first one wins with 0.
    if (std::fabs(y - minY) < 1e-8)
        return 0;
    if (std::fabs(y - maxY) < 1e-8)
        return 2;
    if (std::fabs(y - (minY + maxY) / 2) < 1e-8)
        return 1;
    return -1;
}

/** The level a compact code stands for. */
double CodeLevel(int code, double minY, double maxY) noexcept
{
    if (code == 2)
        return maxY;
    // Two bits can also hold 3, which LevelCode never produces; it reads as the middle so that
    // each two-bit value yields a level.
    if (code == 1 || code == 3)
        return (minY + maxY) / 2;
    return minY;
}

/** Maps v from the range low′…high′ into low…high; a source range without width leaves v. */
double MapRange(double v, double fromLow, double fromHigh, double toLow, double toHigh) noexcept
{
    // For example, 0.25 in the range 0 to 1 maps into -24 to 24 as 0.25 * 48 / 1 - 24 = -12. The
    // width test prevents a division by zero.
    const double width = fromHigh - fromLow;
    if (std::fabs(width) < 1e-10)
        return v;
    return (v - fromLow) * (toHigh - toLow) / width + toLow;
}
} // namespace

//==============================================================================
// One point

void MEnvelopeItem::Store(MXmlStore& store)
{
    MXmlItem& element = *store.Item;
    if (store.IsWriting())
    {
        WriteNonZero(element, "x", x);
        WriteNonZero(element, "y", y);
        WriteNonZero(element, "c", c);
        WriteNonZero(element, "cx", cx);
        // The bounds check protects the index into Names. A type outside the table is left out,
        // and the load then derives one from c.
        if (Type != ImpliedType(c) && Type >= 0 && Type < MEnvelopeItemType::Count)
            WriteName(element, "Type", MEnvelopeItemType::Names[Type]);
        // Written even when 0, because a missing FlagsB sends the load to its fallbacks, which
        // switch other flags on. The signed cast can turn the byte negative, such as 0x81 into
        // -127; the load's mask with 0xFF restores 0x81.
        element.SetAttribute("FlagsB", MVariant(static_cast<int8_t>(Flags)));
        if (SmoothingType > 0 && SmoothingType < MEnvelopeSmoothingType::Count)
            WriteName(element, "SmoothingType", MEnvelopeSmoothingType::Names[SmoothingType]);
        WriteNonZero(element, "SmoothX1", SmoothX1);
        // With locked sides the load copies SmoothX1 into SmoothX2, so a second value would be
        // redundant.
        if (!(Flags & FlagLockSides))
            WriteNonZero(element, "SmoothX2", SmoothX2);
        return;
    }

    x = ReadDouble(element, "x", 0.0);
    y = ReadDouble(element, "y", 0.0);
    // Clamped before Type is determined, since a missing Type is implied from c.
    c = std::clamp(ReadDouble(element, "c", 0.0), -1.0, 1.0);
    cx = std::clamp(ReadDouble(element, "cx", 0.0), -1.0, 1.0);
    const MVariant* type = Find(element, "Type");
    Type = type ? MEnvelopeItemType::ParseString(type->GetString()) : ImpliedType(c);
    // The first key found wins. FlagsB is taken as it stands, Flags gains FlagIntegralCurvature,
    // and without either the "fixed" value gains FlagLockSides and FlagProportional.
    if (const MVariant* flags = Find(element, "FlagsB"))
        Flags = static_cast<uint8_t>(flags->GetInt64() & 0xFF);
    else if (const MVariant* older = Find(element, "Flags"))
        Flags = static_cast<uint8_t>((older->GetInt64() & 0xFF) | FlagIntegralCurvature);
    else
        Flags = static_cast<uint8_t>((ReadInt32(element, "fixed", 0) & 0xFF) | FlagLockSides | FlagProportional);
    const MVariant* smoothing = Find(element, "SmoothingType");
    SmoothingType = smoothing ? MEnvelopeSmoothingType::ParseString(smoothing->GetString()) : MEnvelopeSmoothingType::Mode1;
    SmoothX1 = ReadDouble(element, "SmoothX1", 0.0);
    // Needs Flags and SmoothX1 to be loaded already, as the lock flag decides whether SmoothX2 has
    // a value of its own.
    SmoothX2 = (Flags & FlagLockSides) ? SmoothX1 : ReadDouble(element, "SmoothX2", 0.0);
}

//==============================================================================
// The envelope

void MEnvelope::Store(MXmlStore& store, char repair)
{
    MXmlItem& element = *store.Item;
    if (store.IsWriting())
    {
        MLockerT<0> reading(Lock);
        // Comes before the compact form, which returns early; the load likewise reads it ahead of
        // choosing between the two forms.
        if (!Assignable)
            WriteFlag(element, "Assignable", false);
        // The compact form has no room for these settings, and its load resets them to exactly the
        // values tested here. A new setting stored below needs a test here as well, or it would be
        // lost. Envelopes that store their ranges are excluded because the compact load reads no
        // ranges.
        if (!StoreRanges && GetCount() == 2 && Mode == MEnvelopeMode::Normal && !SnapToGridX && !SnapToGridY &&
            OverrideUnitsX == 0 && OverrideUnitsY == 0 && ShowEnvPoints)
        {
            const MEnvelopeItem& first = GetPoint(0);
            const MEnvelopeItem& second = GetPoint(1);
            const int firstCode = LevelCode(first.y, MinY, MaxY);
            const int secondCode = LevelCode(second.y, MinY, MaxY);
            // The points must sit at the two ends of the X range and on levels that have a code,
            // since the code carries no positions.
            if (std::fabs(first.x - MinX) < 1e-8 && std::fabs(second.x - MaxX) < 1e-8 && first.IsDefault() &&
                std::fabs(second.SmoothX1) < 1e-10 && std::fabs(second.SmoothX2) < 1e-10 &&
                second.SmoothingType == MEnvelopeSmoothingType::Mode1 &&
                (second.Flags & MEnvelopeItem::FlagProportional) && firstCode >= 0 && secondCode >= 0)
            {
                // The first level takes the low two bits and the second the next two. A rise from
                // MinY to MaxY is 0 + 4 * 2 = 8, which the load splits into 8 & 3 = 0 and (8 >> 2)
                // & 3 = 2.
                element.SetAttribute("ENVPRESET", MVariant(static_cast<int32_t>(firstCode + 4 * secondCode)));
                return;
            }
        }
        // Bells are kept only where they are allowed; the file says what a load will give.
        const int mode = (Mode == MEnvelopeMode::Bells && !BellsAllowed) || Mode < 0 || Mode >= MEnvelopeMode::Count
                             ? MEnvelopeMode::Normal
                             : Mode;
        // The local mode is within the table here, so the index is valid; the envelope's own Mode
        // stays untouched by saving.
        WriteName(element, "Mode", MEnvelopeMode::Names[mode]);
        if (SnapToGridX)
            WriteFlag(element, "SnapToGridX", true);
        if (SnapToGridY)
            WriteFlag(element, "SnapToGridY", true);
        if (OverrideUnitsX != 0)
            element.SetAttribute("OverrideUnitsX", MVariant(OverrideUnitsX));
        if (OverrideUnitsY != 0)
            element.SetAttribute("OverrideUnitsY", MVariant(OverrideUnitsY));
        if (!ShowEnvPoints)
            WriteFlag(element, "ShowEnvPoints", false);
        if (StoreRanges)
        {
            WriteNonZero(element, "MinX", MinX);
            WriteNonZero(element, "MinY", MinY);
            if (std::fabs(MaxX - 1.0) >= 1e-10)
                WriteDouble(element, "MaxX", MaxX);
            if (std::fabs(MaxY - 1.0) >= 1e-10)
                WriteDouble(element, "MaxY", MaxY);
        }
        // Children are added in point order, and the load appends them in the order its iterator
        // meets them.
        for (int i = 0; i < GetCount(); ++i)
        {
            MXmlStore child(*element.AddSubItem("Point"), true);
            GetPoint(i).Store(child);
        }
        return;
    }

    // Held until the method returns, so the replacement, repair and removal of points all happen
    // under the one lock.
    MLockerT<1> writing(Lock);
    Assignable = ReadFlag(element, "Assignable", true);
    if (const MVariant* preset = Find(element, "ENVPRESET"))
    {
        const auto code = static_cast<int32_t>(preset->GetInt64());
        Points.Clear();
        CountChange();
        // Codes resolve against this envelope's current MinY and MaxY, so the same preset spans
        // whatever range the receiving envelope has.
        AddEnvelopePoints(CodeLevel(code & 3, MinY, MaxY), CodeLevel((code >> 2) & 3, MinY, MaxY));
        Mode = MEnvelopeMode::Normal;
        OverrideUnitsX = 0;
        OverrideUnitsY = 0;
        SnapToGridX = false;
        SnapToGridY = false;
        ShowEnvPoints = true;
    }
    else
    {
        const MVariant* mode = Find(element, "Mode");
        Mode = mode ? MEnvelopeMode::ParseString(mode->GetString()) : MEnvelopeMode::Normal;
        // Read after Mode, so DrawingMode wins when both are present, and a zero in it forces
        // Normal.
        if (const MVariant* drawing = Find(element, "DrawingMode"))
            Mode = drawing->GetInt64() != 0 ? MEnvelopeMode::Drawing : MEnvelopeMode::Normal;
        // Has to follow both mode keys, so that an element naming Bells cannot bring them into an
        // envelope that disallows them.
        if (Mode == MEnvelopeMode::Bells && !BellsAllowed)
            Mode = MEnvelopeMode::Normal;
        SnapToGridX = ReadFlag(element, "SnapToGridX", false);
        SnapToGridY = ReadFlag(element, "SnapToGridY", false);
        OverrideUnitsX = ReadInt32(element, "OverrideUnitsX", 0);
        OverrideUnitsY = ReadInt32(element, "OverrideUnitsY", 0);
        ShowEnvPoints = ReadFlag(element, "ShowEnvPoints", true);
        if (StoreRanges)
        {
            MinX = ReadDouble(element, "MinX", 0.0);
            MinY = ReadDouble(element, "MinY", 0.0);
            MaxX = ReadDouble(element, "MaxX", 1.0);
            MaxY = ReadDouble(element, "MaxY", 1.0);
        }

        Points.Clear();
        MXmlItem::IteratorName child;
        child.Reset(&element, "Point");
        // The iterator is advanced before the first Get, so an element without Point children
        // leaves the list empty.
        while (++child)
        {
            auto* point = new MEnvelopeItem;
            Points.Add(point);
            MXmlStore pointStore(*child.Get(), false);
            point->Store(pointStore);
        }

        // A preset saved by an envelope of other ranges: map its points into this envelope's.
        if (!StoreRanges && (element.GetTreeFlags() & 1))
        {
            // A missing bound falls back to this envelope's own. With all four missing, source and
            // target ranges agree and the points keep their places.
            const double minX = ReadDouble(element, "MinX", MinX);
            const double maxX = ReadDouble(element, "MaxX", MaxX);
            const double minY = ReadDouble(element, "MinY", MinY);
            const double maxY = ReadDouble(element, "MaxY", MaxY);
            for (int i = 0; i < GetCount(); ++i)
            {
                MEnvelopeItem& point = GetPoint(i);
                point.x = MapRange(point.x, minX, maxX, MinX, MaxX);
                point.y = MapRange(point.y, minY, maxY, MinY, MaxY);
            }
        }
    }

    // Outside data: points that would make the evaluation fail or poison Repair go first.
    RepairLoadedPoints();
    // Repair works on the points that RepairLoadedPoints has left, so positions are finite by
    // then. The fixed points are refreshed after it, from the repaired list.
    if (repair)
    {
        Repair();
        RefreshFixedPoints();
        CountChange();
    }
    if (!UseFixedPoints)
    {
        constexpr uint8_t identity = MEnvelopeItem::FlagFixed | MEnvelopeItem::FlagUndeletable;
        // The index stays put after a deletion, so a run collapses completely: of three equal
        // points, the second goes, then the third moves up and is compared with the first. The
        // earliest point survives with its own curvature and smoothing.
        for (int i = 0; i + 1 < GetCount();)
        {
            const MEnvelopeItem& point = GetPoint(i);
            const MEnvelopeItem& next = GetPoint(i + 1);
            // Points that share x but differ in y form a vertical step and are kept, as are
            // coinciding points whose fixed or undeletable flags differ.
            if (std::fabs(next.x - point.x) < 1e-10 && std::fabs(next.y - point.y) < 1e-10 &&
                (next.Flags & identity) == (point.Flags & identity))
                Points.DeleteIndex(i + 1);
            else
                ++i;
        }
    }
    CountChange();
}

// Takes no lock itself; Store calls it with the lock held. Returns true when anything was altered
// or removed.
bool MEnvelope::RepairLoadedPoints()
{
    bool changed = false;
    auto finiteRange = [&changed](double& low, double& high) {
        // One bad bound resets the pair, so 0.8 to 0.2 becomes 0 to 1. Equal bounds are accepted.
        // NaN needs the isfinite tests, because low > high is false for it.
        if (!std::isfinite(low) || !std::isfinite(high) || low > high)
        {
            low = 0.0;
            high = 1.0;
            changed = true;
        }
    };
    finiteRange(MinX, MaxX);
    finiteRange(MinY, MaxY);
    if (Mode < 0 || Mode >= MEnvelopeMode::Count)
    {
        Mode = MEnvelopeMode::Normal;
        changed = true;
    }
    auto bounded = [&changed](double& value, double low, double high) {
        // An infinite value becomes 0 and not the nearer limit, while a finite one is clamped: 1.5
        // with limits 0 and 1 gives 1.
        const double repaired = std::isfinite(value) ? std::clamp(value, low, high) : 0.0;
        if (repaired != value || std::isnan(value))
        {
            value = repaired;
            changed = true;
        }
    };
    // Runs backwards so that a deletion shifts only points already checked.
    for (int i = GetCount() - 1; i >= 0; --i)
    {
        MEnvelopeItem& point = GetPoint(i);
        // A position without a finite value has no sensible replacement, so the whole point goes.
        // Finite positions outside the ranges are left alone here.
        if (!std::isfinite(point.x) || !std::isfinite(point.y))
        {
            Points.DeleteIndex(i);
            changed = true;
            continue;
        }
        bounded(point.c, -1.0, 1.0);
        bounded(point.cx, -1.0, 1.0);
        bounded(point.SmoothX1, 0.0, 1.0);
        bounded(point.SmoothX2, 0.0, 1.0);
        // Keeps Type usable as an index into its name table. The replacement is Mode2 whatever the
        // curvature.
        if (point.Type < 0 || point.Type >= MEnvelopeItemType::Count)
        {
            point.Type = MEnvelopeItemType::Mode2;
            changed = true;
        }
        if (point.SmoothingType < 0 || point.SmoothingType >= MEnvelopeSmoothingType::Count)
        {
            point.SmoothingType = MEnvelopeSmoothingType::Mode1;
            changed = true;
        }
    }
    return changed;
}
