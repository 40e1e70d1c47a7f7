/*
 * Keeps a list of curve points ordered by x, answers geometric questions about it, such as
 * smoothing windows and the segment under an x, and repairs it after edits. The ordering and
 * window code is a template shared by a list of pointers and a list of values, while editing and
 * repair exist only for the owning envelope. Edits usually leave the list in need of Repair, which
 * clamps, untangles and sorts the points. Most operations leave counting the change to the caller,
 * so CountChange has to follow them before a change can be noticed through ChangeCounter.
 */
#include "audio/MEnvelope.h"

#include "kernel/MKeywordResolver.h"
#include "kernel/MRand.h"
#include "kernel/MStringFormatter.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

//==============================================================================
// Keyword tables

namespace MEnvelopeItemType
{
// Indexed by the enum value, and ParseString casts the position found here back to Enum, so the
// order must match the enum.
const char* const Names[Count] = {
    "Mode 1", "Mode 2", "Mode 3", "Free 1", "Double 1", "Double 2", "Smooth 1",
    "Smooth 2", "Stairs", "Pulses", "Saw", "Triangles", "Sines",
};

// Bits combine InfoBits: 0x06 is curvature c with the handle at the middle, 0x03 is cx and c
// together, and 0x04 is a middle handle without any curvature.
const Info Infos[Count] = {
    {0x06, "Fastest, minimal curvature freedom."},
    {0x06, "Fast, average curvature freedom."},
    {0x06, "Very slow, very high curvature freedom."},
    {0x03, "Normal speed, curvature adjustable in both axes."},
    {0x06, "Double curved shape."},
    {0x06, "Double curved shape with high curvature."},
    {0x04, "Fast, no curvature, provides smooth connection between neighbouring segments."},
    {0x04, "Fast, no curvature, provides smooth connection between neighbouring segments."},
    {0x02, "Stairs-like image, curvature controls the number of stairs."},
    {0x02, "Pulses, curvature controls the number of pulses."},
    {0x02, "Saw, curvature controls the number of saw teeth."},
    {0x02, "Triangles, curvature controls the number of triangles."},
    {0x02, "Sines, curvature controls the number of waves."},
};

Enum ParseString(const MStringT<60>& text) noexcept
{
    return Enum(MKeywordParser<Names>::Parse(text, Mode2));
}
} // namespace MEnvelopeItemType

namespace MEnvelopeSmoothingType
{
const char* const Names[Count] = {"Mode 1", "Mode 2"};

Enum ParseString(const MStringT<60>& text) noexcept
{
    return Enum(MKeywordParser<Names>::Parse(text, Mode1));
}
} // namespace MEnvelopeSmoothingType

namespace MEnvelopeMode
{
const char* const Names[Count] = {"Normal", "Drawing", "Bells"};

Enum ParseString(const MStringT<60>& text) noexcept
{
    return Enum(MKeywordParser<Names>::Parse(text, Normal));
}
} // namespace MEnvelopeMode

//==============================================================================
// MEnvelopeItem

bool MEnvelopeItem::IsDefault() const noexcept
{
    constexpr uint8_t required = FlagProportional | FlagIntegralCurvature;
    // Position, FlagLockSides and the fixed, selected and locked states are ignored, so a point
    // can count as default anywhere and in any editing state.
    return std::fabs(cx) < 1e-10 && std::fabs(c) < 1e-10 && std::fabs(SmoothX1) < 1e-10 &&
           std::fabs(SmoothX2) < 1e-10 && Type == MEnvelopeItemType::Mode2 &&
           SmoothingType == MEnvelopeSmoothingType::Mode1 && (Flags & required) == required;
}

void MEnvelopeItem::CopySettings(const MEnvelopeItem& from) noexcept
{
    // Only the shape-related bits travel. Fixed, undeletable, selected and locked describe the
    // target point itself and stay as they are, and so do its curvatures and smoothing widths.
    constexpr uint8_t copied = FlagLockSides | FlagProportional | FlagIntegralCurvature;
    Type = from.Type;
    SmoothingType = from.SmoothingType;
    Flags = static_cast<uint8_t>((Flags & ~copied) | (from.Flags & copied));
}

double MEnvelopeItem::GetRepeatCount() const noexcept
{
    // Squaring drops the sign and gives finer control at low counts: c = 0.125 gives 1, c = 0.5 or
    // -0.5 gives 16 and c = 1 gives 64.
    const double n = c * c * 64.0;
    if (Flags & FlagIntegralCurvature)
        return std::max(std::floor(n + 0.5), 1.0);
    return std::max(n, 0.5);
}

MStringT<60> MEnvelopeItem::GetCurvatureString() const
{
    // Halfway cases round to even, as the editors show them.
    auto percent = [](double value) { return static_cast<long long>(std::nearbyint(value * 100.0)); };
    switch (Type)
    {
    case MEnvelopeItemType::Mode1:
    case MEnvelopeItemType::Mode2:
    case MEnvelopeItemType::Mode3:
    case MEnvelopeItemType::Double1:
    case MEnvelopeItemType::Double2:
    {
        MStringT<60> text;
        text.InitializeInt(percent(c), 10, 0, MChar(' '));
        text << "%";
        return text;
    }
    case MEnvelopeItemType::Free1:
        return MStringT<60>::Format("{0}% x {1}%").arg(percent(cx)).arg(percent(c));
    case MEnvelopeItemType::Stairs:
    case MEnvelopeItemType::Pulses:
    case MEnvelopeItemType::Saw:
    case MEnvelopeItemType::Triangles:
    case MEnvelopeItemType::Sines:
    {
        static const char* const singular[] = {"1 stair", "1 pulse", "1 tooth", "1 triangle", "1 wave"};
        static const char* const plural[] = {" stairs", " pulses", " teeth", " triangles", " waves"};
        // Relies on the five repeating types being consecutive in the enum and in the same order
        // as both text tables; Saw (10) minus Stairs (8) picks entry 2, the tooth.
        const int kind = Type - MEnvelopeItemType::Stairs;
        const auto count = static_cast<long long>(std::nearbyint(GetRepeatCount()));
        // Without FlagIntegralCurvature the count can be as low as 0.5, which rounds to 0 and is
        // still shown as the singular.
        if (count < 2)
            return MStringT<60>::FromStaticText(singular[kind]);
        MStringT<60> text;
        text.InitializeInt(count, 10, 0, MChar(' '));
        text << plural[kind];
        return text;
    }
    default:
        return MStringT<60>();
    }
}

//==============================================================================
// MEnvelopeT

namespace
{
constexpr uint8_t FixedAndUndeletable = MEnvelopeItem::FlagFixed | MEnvelopeItem::FlagUndeletable;

bool IsFixedAndUndeletable(const MEnvelopeItem& point) noexcept
{
    // Both bits are required here; a point with just one of them gets no precedence in the sort.
    return (point.Flags & FixedAndUndeletable) == FixedAndUndeletable;
}

template <class L>
struct MPointComparator
{
    using Slot = typename L::Slot;

    static const MEnvelopeItem& Point(const Slot& slot) noexcept
    {
        if constexpr (L::HoldsPointers)
            return *slot;
        else
            return slot;
    }

    int Compare(const Slot& a, const Slot& b) const noexcept
    {
        return MEnvelopeT<L>::ComparePoints(Point(a), Point(b));
    }
};
} // namespace

template <class L>
int MEnvelopeT<L>::ComparePoints(const MEnvelopeItem& a, const MEnvelopeItem& b) noexcept
{
    // The tolerance makes points such as 0.5 and 0.5 + 5e-11 tie on x, so that the flags decide
    // and rounding noise does not.
    const double difference = a.x - b.x;
    if (difference > 1e-10)
        return 1;
    if (difference < -1e-10)
        return -1;
    const bool aFirst = IsFixedAndUndeletable(a);
    const bool bFirst = IsFixedAndUndeletable(b);
    return aFirst == bFirst ? 0 : (aFirst ? -1 : 1);
}

template <class L>
void MEnvelopeT<L>::Sort()
{
    Points.MergeSort(MPointComparator<L>());
}

template <class L>
void MEnvelopeT<L>::GetSmoothWidthPosition(int index, double& left, double& right) const noexcept
{
    const MEnvelopeItem& point = GetPoint(index);
    const int count = GetCount();
    const bool hasBefore = index > 0;
    const bool hasAfter = index + 1 < count;
    double low = point.x;
    double high = point.x;
    double rightWidth = (point.Flags & MEnvelopeItem::FlagLockSides) ? point.SmoothX1 : point.SmoothX2;
    if (Mode == MEnvelopeMode::Bells)
    {
        low = point.x - 0.2 * (MaxX - MinX);
        high = point.x + 0.2 * (MaxX - MinX);
        // Bells are symmetric: SmoothX1 sets both sides even when FlagLockSides is clear.
        rightWidth = point.SmoothX1;
    }
    else if (point.Flags & MEnvelopeItem::FlagProportional)
    {
        // The huge value stands in for a missing neighbour so that the minimum takes the other
        // side. With neighbours at 0.2 and 0.9, a point at 0.5 gets min(0.15, 0.2) = 0.15 on both
        // sides.
        double half = hasBefore ? (point.x - GetPoint(index - 1).x) / 2 : 1.7e308;
        if (hasAfter)
            half = std::min(half, (GetPoint(index + 1).x - point.x) / 2);
        // A lone point has no neighbour to size its window by.
        if (!hasBefore && !hasAfter)
            half = 0.0;
        low = point.x - half;
        high = point.x + half;
    }
    else if (hasBefore || hasAfter)
    {
        // Each side reaches its own middle: for x values 0.2, 0.5 and 0.9 the window is 0.35 to
        // 0.7. An end point mirrors its one known side, which the enclosing condition guarantees
        // to exist.
        if (hasBefore)
            low = (GetPoint(index - 1).x + point.x) / 2;
        if (hasAfter)
            high = (point.x + GetPoint(index + 1).x) / 2;
        if (!hasBefore)
            low = 2 * point.x - high;
        if (!hasAfter)
            high = 2 * point.x - low;
    }
    // The widths scale the distance from the point: with low 0.35, x 0.5 and SmoothX1 0.5, left
    // becomes 0.425. Zero widths collapse the window onto x.
    left = point.x - (point.x - low) * point.SmoothX1;
    right = point.x + (high - point.x) * rightWidth;
}

template <class L>
void MEnvelopeT<L>::GetSmoothWidthExtremes(int index, double& left, double& right) const noexcept
{
    const MEnvelopeItem& point = GetPoint(index);
    const double x = point.x;
    const bool hasBefore = index > 0;
    const bool hasAfter = index + 1 < GetCount();
    // Tested before the lone-point case, so in Bells mode even a single point has an extent.
    if (Mode == MEnvelopeMode::Bells)
    {
        const double half = (MaxX - MinX) * 0.2;
        left = x - half;
        right = x + half;
        return;
    }
    if (!hasBefore && !hasAfter)
    {
        left = right = x;
        return;
    }
    // The 0.0 values are placeholders; the code below reads a middle only when its neighbour
    // exists.
    const double middleBefore = hasBefore ? (GetPoint(index - 1).x + x) / 2 : 0.0;
    const double middleAfter = hasAfter ? (x + GetPoint(index + 1).x) / 2 : 0.0;
    if (point.Flags & MEnvelopeItem::FlagProportional)
    {
        const double half = std::min(hasBefore ? x - middleBefore : 1.7e308, hasAfter ? middleAfter - x : 1.7e308);
        left = x - half;
        right = x + half;
        return;
    }
    // The right side is computed first because a first point, having no left neighbour, mirrors it
    // to get its left side.
    right = hasAfter ? middleAfter : 2 * x - middleBefore;
    left = hasBefore ? middleBefore : 2 * x - right;
}

template <class L>
int MEnvelopeT<L>::GetSegmentIndex(double x) const noexcept
{
    const int count = GetCount();
    if (count == 0)
        return 0;
    if (x < GetPoint(0).x)
        return -1;
    for (int k = 1; k < count; ++k)
    {
        // The strict comparison puts an x lying exactly on a point into the segment starting
        // there. For points at 0, 0.5 and 1, x = 0.5 gives 1, while x = 1 finds nothing beyond it
        // and gives 3.
        if (GetPoint(k).x > x)
            return k - 1;
    }
    return count;
}

// The template's member bodies live in this source file, so any further list type needs its own
// instantiation here.
template class MEnvelopeT<MEnvelopePointList>;
template class MEnvelopeT<MEnvelopePointValues>;

//==============================================================================
// MEnvelope

MEnvelope::MEnvelope() : ChangeCounter(static_cast<int32_t>(MRand::Global.Draw()))
{
}

MEnvelope::~MEnvelope() = default;

MEnvelope& MEnvelope::operator=(const MEnvelope& source)
{
    // Without this check, self-assignment would clear the points before they could be copied.
    if (this == &source)
        return *this;
    Points.Clear();
    Points.AllocateSpecific(source.GetCount());
    for (int i = 0; i < source.GetCount(); ++i)
        Points.Add(new MEnvelopeItem(source.GetPoint(i)));
    Mode = source.Mode;
    MinX = source.MinX;
    MaxX = source.MaxX;
    MinY = source.MinY;
    MaxY = source.MaxY;
    OverrideUnitsX = source.OverrideUnitsX;
    OverrideUnitsY = source.OverrideUnitsY;
    SnapToGridX = source.SnapToGridX;
    SnapToGridY = source.SnapToGridY;
    ShowEnvPoints = source.ShowEnvPoints;
    StoreRanges = source.StoreRanges;
    std::copy(std::begin(source.FixedPoints), std::end(source.FixedPoints), std::begin(FixedPoints));
    Assignable = true;
    UseFixedPoints = false;
    CountChange();
    return *this;
}

void MEnvelope::CountChange() noexcept
{
    // The addition is done unsigned because signed overflow is undefined. 2147483647 wraps to a
    // negative value and becomes 0, so the counter never turns into -1.
    const auto next = static_cast<int32_t>(static_cast<uint32_t>(ChangeCounter) + 1u);
    ChangeCounter = next < 0 ? 0 : next;
}

void MEnvelope::RefreshFixedPoints() noexcept
{
    // Entries beyond the current count keep their earlier contents, so with three points only the
    // first three are meaningful.
    const int count = std::min(GetCount(), FixedPointCount);
    for (int i = 0; i < count; ++i)
        FixedPoints[i] = GetPoint(i);
}

void MEnvelope::AddEnvelopePoints(double yStart, double yEnd)
{
    Points.Clear();
    CountChange();
    for (const auto& [x, y] : {std::pair{MinX, yStart}, std::pair{MaxX, yEnd}})
    {
        auto* point = new MEnvelopeItem(x, y);
        // Fixed alone is enough to keep Repair from separating the end points from their x and
        // DeleteSelection from removing them.
        point->Flags = MEnvelopeItem::DefaultFlags | MEnvelopeItem::FlagFixed;
        Points.Add(point);
    }
    RefreshFixedPoints();
    CountChange();
}

void MEnvelope::Repair()
{
    const int count = GetCount();
    // A signature of the x values tells whether FixedPoints must follow them.
    auto signature = [this, count] {
        // The running value is mixed before each x enters, so the order of the points matters as
        // well as their values. Only x takes part: a clamped y alone does not trigger a refresh.
        uint64_t value = 0;
        for (int i = 0; i < count; ++i)
            value = (value + static_cast<uint64_t>(-4886718345LL)) ^ std::bit_cast<uint64_t>(GetPoint(i).x);
        return value;
    };
    const uint64_t before = UseFixedPoints ? signature() : 0;

    bool outOfOrder = false;
    for (int i = 0; i < count; ++i)
    {
        MEnvelopeItem& point = GetPoint(i);
        // std::clamp requires MinX <= MaxX and MinY <= MaxY. Fixed and locked points are clamped
        // too; only the passes below spare them.
        point.x = std::clamp(point.x, MinX, MaxX);
        point.y = std::clamp(point.y, MinY, MaxY);
        // Recorded now, against the already clamped predecessor, because the passes below can hide
        // the disorder by moving x values.
        if (i > 0 && point.x < GetPoint(i - 1).x)
            outOfOrder = true;
    }

    if (Mode != MEnvelopeMode::Bells && count >= 2)
    {
        auto held = [](const MEnvelopeItem& point) {
            return (point.Flags & (MEnvelopeItem::FlagFixed | MEnvelopeItem::FlagLocked)) != 0;
        };
        // The forward pass pushes free points up to their predecessor, or 1e-10 past a held one,
        // so a free 0.4 after a held 0.6 lands just above 0.6.
        for (int i = 1; i < count; ++i)
        {
            MEnvelopeItem& point = GetPoint(i);
            const MEnvelopeItem& previous = GetPoint(i - 1);
            if (!held(point))
                point.x = std::max(point.x, held(previous) ? previous.x + 1e-10 : previous.x);
        }
        // The backward pass handles free points beyond a later held one: in 0.2, 0.9, 0.5 with 0.5
        // held, the forward pass leaves 0.9 alone and this one lowers it to just under 0.5.
        for (int i = count - 2; i >= 0; --i)
        {
            MEnvelopeItem& point = GetPoint(i);
            const MEnvelopeItem& next = GetPoint(i + 1);
            if (!held(point))
                point.x = std::min(point.x, held(next) ? next.x - 1e-10 : next.x);
        }
    }
    // Held points are not moved by the passes, so two of them in reverse order are put right only
    // here. In Bells mode this is the only ordering step.
    if (outOfOrder)
        Sort();
    if (UseFixedPoints && signature() != before)
        RefreshFixedPoints();
}

void MEnvelope::RepairFull()
{
    // Unlike Repair, refreshes FixedPoints unconditionally, so changed y values, curvatures and
    // flags reach it too.
    Repair();
    RefreshFixedPoints();
    CountChange();
}

void MEnvelope::DeleteDuplicities()
{
    for (int i = 1; i < GetCount();)
    {
        const MEnvelopeItem& point = GetPoint(i);
        const MEnvelopeItem& previous = GetPoint(i - 1);
        // Both coordinates must match, so a vertical step, with equal x but different y, survives.
        // After a deletion the index stays, as the next point has moved into it; a run of equal
        // points shrinks to its first, which keeps its own shape and flags.
        if (std::fabs(point.x - previous.x) < 1e-10 && std::fabs(point.y - previous.y) < 1e-10)
            Points.DeleteIndex(i);
        else
            ++i;
    }
}

int MEnvelope::GetSelectedCount() const noexcept
{
    int selected = 0;
    for (int i = 0; i < GetCount(); ++i)
        selected += (GetPoint(i).Flags & MEnvelopeItem::FlagSelected) ? 1 : 0;
    return selected;
}

void MEnvelope::SelectAll() noexcept
{
    for (int i = 0; i < GetCount(); ++i)
        GetPoint(i).Flags |= MEnvelopeItem::FlagSelected;
}

void MEnvelope::ClearSelection() noexcept
{
    for (int i = 0; i < GetCount(); ++i)
        GetPoint(i).Flags &= static_cast<uint8_t>(~MEnvelopeItem::FlagSelected);
}

void MEnvelope::DeleteSelection()
{
    // Runs backwards so that a deletion does not shift the points still to be visited.
    for (int i = GetCount() - 1; i >= 0; --i)
    {
        const uint8_t flags = GetPoint(i).Flags;
        // Either flag alone protects a point, and a protected one stays selected. FlagLocked gives
        // no protection here.
        if ((flags & MEnvelopeItem::FlagSelected) && !(flags & FixedAndUndeletable))
            Points.DeleteIndex(i);
    }
}
