/*
 * Carries out the commands that delete, spread, randomize, mirror or replace the points of an
 * envelope. Some act on the caller's target list, whose pointers refer to points the envelope
 * owns, while randomizing and step replacement work on the whole envelope. Flags on each point
 * decide what a command may touch. Nothing here takes the envelope's lock, so the caller must hold
 * it around the call.
 */
#include "instruments/MEnvelopePointCommands.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

namespace
{
// True when at least one of the given bits is set, so a combined mask asks for any of them, not
// all.
bool HasFlag(const MEnvelopeItem& point, uint8_t flags) noexcept
{
    return (point.Flags & flags) != 0;
}

// These aliases name the flags by their effect here: FixedX keeps MirrorX from moving a point
// sideways, FixedY keeps its y from Randomize and MirrorY. Either one, like Locked, also bars
// deletion.
constexpr uint8_t FixedX = MEnvelopeItem::FlagFixed;
constexpr uint8_t FixedY = MEnvelopeItem::FlagUndeletable;
constexpr uint8_t Locked = MEnvelopeItem::FlagLocked;
} // namespace

MEnvelopePointCommands::Result MEnvelopePointCommands::ClearPoints(MEnvelope& envelope, MEnvelopeTargets& targets,
                                                                   int minPoints)
{
    Result result;
    std::unordered_set<const MEnvelopeItem*> deletable;
    for (MEnvelopeItem* target : targets)
    {
        if (!HasFlag(*target, FixedX | FixedY | Locked))
            deletable.insert(target);
    }
    // With 6 points, a minimum of 2 and 5 deletable targets, 4 may go, so Cut is set and the
    // leftmost deletable one stays.
    const int allowed = std::max(0, envelope.GetCount() - std::max(minPoints, 0));
    result.Cut = static_cast<int>(deletable.size()) > allowed;

    // The last deletable points go first, so a limited clear keeps the leftmost ones; one pass
    // compacts the list, as deleting by index would cost a move of the rest per point.
    std::unordered_set<const MEnvelopeItem*> doomed;
    for (int i = envelope.GetCount() - 1; i >= 0 && static_cast<int>(doomed.size()) < allowed; --i)
    {
        const MEnvelopeItem* point = &envelope.GetPoint(i);
        if (deletable.contains(point))
            doomed.insert(point);
    }
    if (doomed.empty())
        return result;

    // Targets drops the doomed pointers before the points are freed, so the caller's list is left
    // without dangling entries.
    int kept = 0;
    for (MEnvelopeItem* target : targets)
    {
        if (!doomed.contains(target))
            targets.Items[kept++] = target;
    }
    targets.Count = kept;

    kept = 0;
    MEnvelopePointList& points = envelope.Points;
    for (int i = 0; i < points.Count; ++i)
    {
        MEnvelopeItem* point = points.Items[i];
        if (doomed.contains(point))
            delete point;
        else
            points.Items[kept++] = point;
    }
    result.Count = points.Count - kept;
    points.Count = kept;
    return result;
}

// Spaces the inner targets evenly between the first and last, which stay put; the list must be in
// x order. Five targets from 0 to 1 land on 0.25, 0.5 and 0.75. A locked target keeps its x but
// still uses up its slot, so the envelope is sorted afterwards.
void MEnvelopePointCommands::Distribute(MEnvelope& envelope, const MEnvelopeTargets& targets)
{
    const int count = targets.Count;
    if (count < 3)
        return;
    const double first = targets.Items[0]->x;
    const double last = targets.Items[count - 1]->x;
    for (int i = 1; i < count - 1; ++i)
    {
        if (!HasFlag(*targets.Items[i], Locked))
            targets.Items[i]->x = i * (last - first) * (1.0 / (count - 1)) + first;
    }
    envelope.Sort();
}

void MEnvelopePointCommands::Randomize(MEnvelope& envelope, MRand& generator)
{
    const double span = envelope.MaxY - envelope.MinY;
    for (int i = 0; i < envelope.GetCount(); ++i)
    {
        MEnvelopeItem& point = envelope.GetPoint(i);
        if (HasFlag(point, FixedY | Locked))
            continue;
        // Draw maps the all-ones draw to 0, which gives r = −1: r stays in [−1, 1).
        const double r = 2.0 * generator.Draw() / 4294967295.0 - 1.0;
        // The shift is at most a tenth of the y range either way.
        point.y += r * span * 0.1;
    }
    envelope.Sort();
    envelope.RepairFull();
}

void MEnvelopePointCommands::MirrorX(MEnvelope& envelope, const MEnvelopeTargets& targets)
{
    const int count = targets.Count;
    auto held = [](const MEnvelopeItem& point) { return HasFlag(point, FixedX | Locked); };
    if (count > 1)
    {
        // Swapping whole points first keeps the target list in x order after the mirroring: 0.1,
        // 0.3, 0.8 in a 0 to 1 range become 0.8, 0.3, 0.1, then 0.2, 0.7, 0.9. A free point paired
        // with a held one takes its x, and so ends up opposite it.
        for (int i = 0; i < count / 2; ++i)
        {
            MEnvelopeItem& a = *targets.Items[i];
            MEnvelopeItem& b = *targets.Items[count - 1 - i];
            if (!held(a) && !held(b))
                std::swap(a, b);
            else if (!held(a))
                a.x = b.x;
            else if (!held(b))
                b.x = a.x;
        }
    }
    for (MEnvelopeItem* target : targets)
    {
        if (!held(*target))
            target->x = envelope.MaxX - target->x + envelope.MinX;
    }
    if (count > 1)
    {
        MEnvelopeItem& first = *targets.Items[0];
        MEnvelopeItem& last = *targets.Items[count - 1];
        // Ends fixed in x cannot trade places, so they exchange only their heights.
        if (HasFlag(first, FixedX) && HasFlag(last, FixedX) && !HasFlag(first, Locked) && !HasFlag(last, Locked))
            std::swap(first.y, last.y);
    }
    envelope.Sort();
    envelope.RepairFull();
}

void MEnvelopePointCommands::MirrorY(MEnvelope& envelope, const MEnvelopeTargets& targets)
{
    for (MEnvelopeItem* target : targets)
    {
        if (!HasFlag(*target, FixedY | Locked))
            target->y = envelope.MaxY - target->y + envelope.MinY;
    }
}

void MEnvelopePointCommands::ReplaceBySteps(MEnvelope& envelope, int stepCount, const double* values)
{
    const int count = envelope.GetCount();
    // The end flags must be read before the list is cleared, to be carried over to the new ends.
    const bool firstFixed = count > 0 && HasFlag(envelope.GetPoint(0), FixedX);
    const bool lastFixed = count > 1 && HasFlag(envelope.GetPoint(count - 1), FixedX);
    const int n = std::clamp(stepCount, 1, 32);
    envelope.Points.Clear(0, 0);
    envelope.CountChange();
    envelope.Points.AllocateSpecific(n + 1);
    for (int i = 0; i <= n; ++i)
    {
        // n steps need n + 1 points, the last repeating the final value: 4 steps over 0 to 1 give
        // x of 0, 0.25, 0.5, 0.75 and 1. The values array must hold n entries, and at least one
        // even for a step count of 0.
        auto* point = new MEnvelopeItem(i * (envelope.MaxX - envelope.MinX) / n + envelope.MinX,
                                        values[std::min(i, n - 1)]);
        point->Type = MEnvelopeItemType::Stairs;
        envelope.Points.Add(point);
    }
    auto setFixed = [](MEnvelopeItem& point, bool fixed) {
        point.Flags = static_cast<uint8_t>(fixed ? point.Flags | FixedX : point.Flags & ~FixedX);
    };
    setFixed(envelope.GetPoint(0), firstFixed);
    setFixed(envelope.GetPoint(n), lastFixed);
}
