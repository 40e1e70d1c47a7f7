/*
 * Turns an envelope's control points into a row of curve pieces ordered by x and evaluates that
 * row at one position, at evenly stepped positions or at positions in any order. Initialize copies
 * the points under the envelope's lock, then builds either bells over a baseline or a row of
 * segments in three passes: plain segments with placeholders for smooth ones, the cubics that fill
 * the placeholders, and the rounding of corners. The passes depend on that order, because they
 * find pieces by the index the first pass gave them. Single evaluation keeps a forward cursor in
 * CurrentItem, whereas blocks look up their own pieces. In Bells mode Position holds the
 * baseline's intercept, not a position.
 */
#include "audio/MEnvelopeComputer.h"

#include "kernel/MException.h"
#include "kernel/MLock.h"
#include "vector/MArrayArithmetic.h"
#include "vector/MArrayDouble.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

namespace
{
/** The end of the trailing piece: beyond every x. */
constexpr double EndOfAll = 1.7e308;
/** The end of a smooth placeholder until its second pass. */
constexpr double NotYetBuilt = -1.7e308;
/** ln 256: a bell's width factor is 256^(1 − SmoothX1) over the X range. */
constexpr double Ln256 = 5.545177444479562;

using Point = MEnvelopeComputer::Point;

Point PointOf(const MEnvelopeItem& item) noexcept
{
    return {item.x, item.y};
}

[[noreturn]] void ThrowInvalidType()
{
    throw MException::General("Invalid control point type.");
}

/** The mean of the two secant slopes at `middle`, or 0 when it is no higher than its lower neighbour. */
double SmoothSlope(const Point& before, const Point& middle, const Point& after) noexcept
{
    // The width tests keep the divisions below away from zero. The height test is negated so that
    // a NaN level also ends in a flat slope.
    if (std::fabs(middle.X - after.X) < 1e-6 || std::fabs(before.X - middle.X) < 1e-6 ||
        !(middle.Y - 1e-10 > std::min(before.Y, after.Y)))
        return 0.0;
    // For (0,0), (1,1) and (3,2) the secants are 1 and 0.5, so the slope at the middle point is
    // 0.75.
    return ((middle.Y - before.Y) / (middle.X - before.X) + (after.Y - middle.Y) / (after.X - middle.X)) / 2.0;
}
} // namespace

MEnvelopeComputer::MEnvelopeComputer(MEnvelope& envelope)
{
    Initialize(envelope, 0, 0);
}

//==============================================================================
// Building

bool MEnvelopeComputer::Initialize(MEnvelope& envelope, char ignoreFixedPoints, char force)
{
    // Held until return, so that the counter, the mode and the points come from one state of the
    // envelope. Evaluation later works on the copies in Points and Items and takes no lock.
    MLockerT<0> reading(envelope.Lock);
    // Mode is still that of the last build here. In Bells mode Position is part of the built
    // result, and the early return below must leave it intact.
    if (Mode != MEnvelopeMode::Bells)
    {
        CurrentItem = 0;
        Position = envelope.MinX;
    }
    // The address is compared as well as the counter, since two envelopes can carry the same count
    // of changes.
    if (!force && envelope.ChangeCounter != 0 && envelope.ChangeCounter == StoredCounter && Envelope == &envelope)
        return false;

    StoredCounter = envelope.ChangeCounter;
    Envelope = &envelope;
    Mode = envelope.Mode;
    Items.DeleteAllFrom(0);
    const int count = envelope.GetCount();
    // Without two points there is no segment to fit. No points give the middle of the Y range (−1
    // to 3 gives 1), one point gives its own level. Mode becomes Normal even for a Bells envelope,
    // because no baseline has been computed for it.
    if (count < 2)
    {
        const double level = count == 0 ? (envelope.MinY + envelope.MaxY) / 2 : envelope.GetPoint(0).y;
        Items.Add(ItemConstant(level, EndOfAll));
        Mode = MEnvelopeMode::Normal;
        return true;
    }

    Points.Points.DeleteAllFrom(0);
    for (int i = 0; i < count; ++i)
        Points.Points.Add(envelope.GetPoint(i));
    // Fixed points replace position, c and the smoothing widths of the leading points; type, cx
    // and the smoothing type stay those of the live points.
    if (!ignoreFixedPoints && envelope.UseFixedPoints)
    {
        const int fixedCount = std::min(count, MEnvelope::FixedPointCount);
        bool ordered = true;
        for (int i = 0; i < fixedCount; ++i)
        {
            MEnvelopeItem& point = Points.GetPoint(i);
            const MEnvelopeItem& fixed = envelope.FixedPoints[i];
            point.x = fixed.x;
            point.y = fixed.y;
            point.c = fixed.c;
            point.SmoothX1 = fixed.SmoothX1;
            point.SmoothX2 = fixed.SmoothX2;
            if (i > 0 && point.x < Points.GetPoint(i - 1).x)
                ordered = false;
        }
        // The loop compared the replaced points among themselves. This checks the seam to the
        // first point that kept its live position.
        if (count > fixedCount && Points.GetPoint(fixedCount).x < Points.GetPoint(fixedCount - 1).x)
            ordered = false;
        // The builders pair neighbouring points and rely on ascending x.
        if (!ordered)
            Points.Sort();
    }

    try
    {
        if (Mode == MEnvelopeMode::Bells)
            BuildBells(envelope);
        else
        {
            BuildSegments();
            BuildSmoothSegments();
            SmoothPoints();
        }
    }
    catch (...)
    {
        // Leave a computer that evaluates and rebuilds on the next call.
        StoredCounter = -1;
        // The null address forces the rebuild even for an envelope whose counter happens to equal
        // the −1 stored above.
        Envelope = nullptr;
        Mode = MEnvelopeMode::Normal;
        // The list may hold half a build, including placeholders with no usable end, so it is
        // replaced by one constant covering every x.
        Items.DeleteAllFrom(0);
        Items.Add(ItemConstant((envelope.MinY + envelope.MaxY) / 2, EndOfAll));
        throw;
    }
    return true;
}

void MEnvelopeComputer::BuildBells(const MEnvelope& envelope)
{
    const int count = Points.GetCount();
    const MEnvelopeItem& first = Points.GetPoint(0);
    const MEnvelopeItem& last = Points.GetPoint(count - 1);
    // The floor under the width keeps the slope finite when the first and last point share an x.
    BaseSlope = (last.y - first.y) / std::max(last.x - first.x, 1e-10);
    Position = first.y - BaseSlope * first.x;
    const double range = std::max(envelope.MaxX - envelope.MinX, 1e-10);
    for (int i = 1; i + 1 < count; ++i)
    {
        const MEnvelopeItem& point = Points.GetPoint(i);
        // A larger SmoothX1 gives a wider bell: over a range of 10 the factors for 0, 0.5 and 1
        // are 25.6, 1.6 and 0.1, so at 0.5 the bell falls to 1/e at 0.625 from its centre. Heights
        // are taken from the first point's level, and overlapping bells add up.
        Items.Add(ItemBell(point.x, std::exp(Ln256 * (1.0 - point.SmoothX1)) / range, point.y - first.y));
    }
}

// Adds exactly one piece per segment between a leading and a trailing constant, so three points
// give pieces 0 to 3 and piece k ends at point k. The later passes index by this rule, so a
// segment must not be dropped or split here.
void MEnvelopeComputer::BuildSegments()
{
    const int count = Points.GetCount();
    PendingSmooth.DeleteAllFrom(0);
    PendingSmooth.AllocateSpecific(2 * count, 1);
    const MEnvelopeItem& first = Points.GetPoint(0);
    Items.Add(ItemConstant(first.y, first.x));
    for (int k = 1; k < count; ++k)
    {
        const MEnvelopeItem& start = Points.GetPoint(k - 1);
        const MEnvelopeItem& end = Points.GetPoint(k);
        const Point a = PointOf(start);
        const Point b = PointOf(end);
        // A vertical step has no width to divide by. It still gets a piece, which keeps the
        // numbering of the pieces after it.
        if (std::fabs(b.X - a.X) <= 1e-8)
        {
            Items.Add(ItemConstant(a.Y, b.X));
            continue;
        }
        // Checked before the type is used as an index into Infos.
        if (start.Type < 0 || start.Type >= MEnvelopeItemType::Count)
            ThrowInvalidType();
        const unsigned info = MEnvelopeItemType::Infos[start.Type].Bits;
        switch (start.Type)
        {
        case MEnvelopeItemType::Stairs:
        {
            const double n = start.GetRepeatCount();
            // A single stair is the start level throughout, because stairs stop one rise short of
            // the end. Four stairs from 0 to 8 stand at 0, 2, 4 and 6.
            if (n <= 1.0)
                Items.Add(ItemConstant(a.Y, b.X));
            else
                Items.Add(ItemStairs(a, b, n));
            continue;
        }
        case MEnvelopeItemType::Pulses:
            Items.Add(ItemPulses(a, b, start.GetRepeatCount(), start.c));
            continue;
        case MEnvelopeItemType::Saw:
            Items.Add(ItemSaw(a, b, start.GetRepeatCount(), start.c));
            continue;
        case MEnvelopeItemType::Triangles:
            Items.Add(ItemTriangles(a, b, start.GetRepeatCount(), start.c));
            continue;
        case MEnvelopeItemType::Sines:
            Items.Add(ItemSines(a, b, start.GetRepeatCount(), start.c));
            continue;
        default:
            break;
        }
        // Types with neither parameter are the smooth ones. Their slopes may depend on the
        // following piece, which does not exist yet, so the segment is noted and its place is
        // held.
        if ((info & (MEnvelopeItemType::InfoUsesCx | MEnvelopeItemType::InfoUsesC)) == 0)
        {
            MEnvelopeComputerItemToInitialize pending;
            pending.Index = Items.Count;
            pending.Type = start.Type;
            // The start is point k − 1, so the point before it is k − 2. At the first segment
            // Before equals Start, and SmoothSlope then sees a zero width and returns a flat
            // slope; the last segment does the same with After and End.
            pending.Before = PointOf(Points.GetPoint(k >= 2 ? k - 2 : 0));
            pending.Start = a;
            pending.End = b;
            pending.After = PointOf(Points.GetPoint(k + 1 < count ? k + 1 : count - 1));
            PendingSmooth.Add(pending);
            Items.Add(ItemConstant(0.0, NotYetBuilt));
            continue;
        }
        // Tested after the smooth types, since a smooth segment between equal levels can still
        // bulge from the slopes at its ends.
        if (std::fabs(a.Y - b.Y) < 1e-10)
        {
            Items.Add(ItemConstant(a.Y, b.X));
            continue;
        }
        // With its parameters at zero a curved type is a straight line: the parabola loses its
        // square term, the power curve gets exponent 1 and the Bézier's control point is the
        // midpoint.
        const bool curved = ((info & MEnvelopeItemType::InfoUsesCx) && std::fabs(start.cx) >= 1e-10) ||
                            ((info & MEnvelopeItemType::InfoUsesC) && std::fabs(start.c) >= 1e-10);
        if (!curved)
        {
            Items.Add(ItemLinear(a, b));
            continue;
        }
        switch (start.Type)
        {
        case MEnvelopeItemType::Mode1:
            Items.Add(ItemQuadratic(a, b, start.c));
            break;
        case MEnvelopeItemType::Mode2:
            Items.Add(ItemFourthOrder(a, b, start.c));
            break;
        case MEnvelopeItemType::Mode3:
            Items.Add(ItemExponencial(a, b, start.c));
            break;
        case MEnvelopeItemType::Free1:
            Items.Add(ItemBezier(a, b, start.cx, start.c));
            break;
        case MEnvelopeItemType::Double1:
            Items.Add(ItemDoubleFourthOrder(a, b, start.c));
            break;
        case MEnvelopeItemType::Double2:
            Items.Add(ItemDoubleExponential(a, b, start.c));
            break;
        default:
            ThrowInvalidType();
        }
    }
    Items.Add(ItemConstant(Points.GetPoint(count - 1).y, EndOfAll));
}

void MEnvelopeComputer::BuildSmoothSegments()
{
    for (const MEnvelopeComputerItemToInitialize& pending : PendingSmooth)
    {
        const int index = pending.Index;
        double startSlope;
        double endSlope;
        if (pending.Type == MEnvelopeItemType::Smooth1)
        {
            // Segments are finished from left to right, so the piece before is final even if it
            // was a placeholder too. The leading and trailing constants guarantee both neighbours
            // and give slope 0 at the envelope's ends.
            startSlope = Items[index - 1].GetDerivativeLeft(pending.Start.X);
            const Item& next = Items[index + 1];
            // A following placeholder has no slope to offer, so this cubic ends flat. If that one
            // is Smooth1 too, it then reads slope 0 from this cubic and the join stays level.
            endSlope = next.XEnd == NotYetBuilt ? 0.0 : next.GetDerivativeRight(pending.End.X);
        }
        else if (pending.Type == MEnvelopeItemType::Smooth2)
        {
            // These slopes come from the points alone, so two adjoining Smooth2 segments compute
            // the same slope at their shared point.
            startSlope = SmoothSlope(pending.Before, pending.Start, pending.End);
            endSlope = SmoothSlope(pending.Start, pending.End, pending.After);
        }
        else
            ThrowInvalidType();
        // The fitting types add no members to Item, so this assignment loses nothing; it also
        // replaces the placeholder's end.
        Items[index] = ItemCubic(pending.Start, startSlope, pending.End, endSlope);
    }
    PendingSmooth.DeleteAllFrom(0);
}

void MEnvelopeComputer::SmoothPoints()
{
    const int count = Points.GetCount();
    // From the last point back, so the pieces still to visit keep their indices.
    for (int i = count - 1; i >= 0; --i)
    {
        const MEnvelopeItem& point = Points.GetPoint(i);
        // A point sharing its x with a neighbour is one side of a jump, and the piece between them
        // has no width to cut into.
        if ((i > 0 && std::fabs(Points.GetPoint(i - 1).x - point.x) <= 1e-8) ||
            (i + 1 < count && std::fabs(Points.GetPoint(i + 1).x - point.x) <= 1e-8))
            continue;
        if (std::fabs(point.SmoothX1) < 1e-5 && std::fabs(point.SmoothX2) < 1e-5)
            continue;
        double a;
        double b;
        Points.GetSmoothWidthPosition(i, a, b);
        // Written negated so that a NaN width is skipped along with an empty one.
        if (!(b - a > 0.0))
            continue;
        const Item left = Items[i];
        const Item right = Items[i + 1];
        const double ya = left.Get(a);
        const double yb = right.Get(b);
        if (std::fabs(ya - yb) < 1e-10 && std::fabs(ya - point.y) < 1e-10)
            continue;
        const double sa = left.GetDerivativeLeft(a);
        const double sb = right.GetDerivativeRight(b);
        Item connection = ItemCubic(Point(a, ya), sa, Point(b, yb), sb);
        // Mode1 uses a Bézier whose control point is the crossing of the two tangents, so it
        // leaves both pieces along their slopes. From (0,0) with slope 1 to (2,0) with slope −1
        // they meet at 1, giving control point (1,1). Nearly parallel tangents have no usable
        // crossing and keep the cubic.
        if (point.SmoothingType == MEnvelopeSmoothingType::Mode1 && std::fabs(sa - sb) >= 1e-10)
        {
            // Where the two tangents meet, measured from a.
            const double meet = (ya - yb + (b - a) * sb) / (sb - sa);
            // A crossing outside the gap would make the curve run back in x, so the cubic stays.
            if (meet >= 1e-10 && meet <= (b - a) - 1e-10)
                connection = ItemBezier(Point(a, ya), Point(a + meet, ya + sa * meet), Point(b, yb));
        }
        // The left piece now ends at a and the connection at b. The right piece needs no change,
        // because a piece starts where the one before it ends.
        Items.Insert(i + 1, connection);
        Items[i].SetEnd(a);
    }
}

//==============================================================================
// Evaluation

int MEnvelopeComputer::FindItem(double x, int from) const noexcept
{
    // Walks back to the nearest piece that ends at or before x, then forward to the first that
    // ends after it, so any starting index gives the right answer and a near one is quick. With
    // ends 1 and 2, x = 2 belongs to the piece after the second end. An empty list yields 0, which
    // callers must rule out first.
    const int last = Items.Count - 1;
    int index = std::clamp(from, 0, std::max(last, 0));
    int back = index - 1;
    while (back >= 0 && !(Items[back].XEnd <= x))
        --back;
    index = back + 1;
    while (index < last && !(x < Items[index].XEnd))
        ++index;
    return index;
}

double MEnvelopeComputer::Get(double x)
{
    // Bells mode may have no piece at all (no inner point): the value is the line alone.
    if (Mode == MEnvelopeMode::Bells)
    {
        double value = BaseSlope * x + Position;
        for (const Item& bell : Items)
            value += bell.Get(x);
        return value;
    }
    if (Items.Count == 0)
        return 0.0;
    const int last = Items.Count - 1;
    // A rebuild can leave fewer pieces than the cursor expects; it then starts again from the
    // first.
    int index = CurrentItem >= 0 && CurrentItem <= last ? CurrentItem : 0;
    while (index < last && x >= Items[index].XEnd)
        ++index;
    CurrentItem = index;
    Position = x;
    return Items[index].Get(x);
}

void MEnvelopeComputer::SetPosition(double x)
{
    if (Mode == MEnvelopeMode::Bells)
        return;
    if (x < Position)
    {
        // With ends 1, 2 and 3 and the cursor on piece 3, x = 1.5 steps back past pieces 2 and 1,
        // stops at piece 0, and sets the cursor to 1.
        int back = std::min(CurrentItem, Items.Count) - 1;
        while (back >= 0 && !(Items[back].XEnd <= x))
            --back;
        CurrentItem = back + 1;
    }
    Position = x;
}

template <class T>
void MEnvelopeComputer::GetIncreasing(T* out, double x, double step, int count)
{
    if (count < 1 || (Items.Count == 0 && Mode != MEnvelopeMode::Bells))
        return;
    if (Mode == MEnvelopeMode::Bells)
    {
        const double start = BaseSlope * x + Position;
        const double increment = BaseSlope * step;
        if (std::fabs(increment) >= 1e-10)
        {
            if constexpr (std::is_same_v<T, float>)
                MArray_CopyIncreasing_FloatPtr(out, count, start, increment);
            else
                MArray_CopyIncreasing_DoublePtr(out, count, start, increment);
        }
        else
            std::fill(out, out + count, static_cast<T>(start));
        // Bells add to what is in out, so the line must be written first.
        for (const Item& bell : Items)
            bell.GetIncreasing(out, x, step, count);
        return;
    }
    const int last = Items.Count - 1;
    if (!(step > 0.0))
    {
        // Not an increasing run: every position looks for its own piece.
        int index = 0;
        for (int i = 0; i < count; ++i)
        {
            const double position = x + i * step;
            index = FindItem(position, index);
            out[i] = static_cast<T>(Items[index].Get(position));
        }
        Position = x + count * step;
        return;
    }
    int index = 0;
    while (index < last && !(x < Items[index].XEnd))
        ++index;
    const double inverseStep = 1.0 / step;
    for (int remaining = count; remaining > 0;)
    {
        const Item& item = Items[index];
        int take = remaining;
        if (index < last)
        {
            // Counts the positions strictly before the piece's end: from 0 in steps of 0.25, an
            // end at 1 takes 4 and an end at 1.1 takes 5. The result is compared as a double, so
            // only a number below remaining is converted to int.
            const double samples = std::ceil((item.XEnd - x) * inverseStep);
            if (samples < remaining)
            {
                // A piece lying between two positions takes none. The index still advances, so the
                // loop makes progress.
                take = samples > 0.0 ? static_cast<int>(samples) : 0;
                ++index;
            }
        }
        item.GetIncreasing(out, x, step, take);
        x += take * step;
        out += take;
        remaining -= take;
    }
    Position = x;
}

template <class T>
void MEnvelopeComputer::GetByIndices(T* out, const T* xs, int count)
{
    if (count < 1 || (Items.Count == 0 && Mode != MEnvelopeMode::Bells))
        return;
    if (Mode == MEnvelopeMode::Bells)
    {
        // The bells read the positions after the line is written: keep a copy, out may be xs.
        constexpr int Block = 256;
        T positions[Block];
        for (int done = 0; done < count; done += Block)
        {
            const int n = std::min(Block, count - done);
            std::copy(xs + done, xs + done + n, positions);
            for (int i = 0; i < n; ++i)
                out[done + i] = static_cast<T>(static_cast<double>(positions[i]) * BaseSlope + Position);
            for (const Item& bell : Items)
                bell.GetByIndices(out + done, positions, n);
        }
        return;
    }
    const int last = Items.Count - 1;
    int index = 0;
    for (int i = 0; i < count;)
    {
        index = FindItem(static_cast<double>(xs[i]), index);
        const double lower = index > 0 ? Items[index - 1].XEnd : -std::numeric_limits<double>::infinity();
        const double upper = index < last ? Items[index].XEnd : std::numeric_limits<double>::infinity();
        // Gathers the run of neighbouring positions that fall into the same piece, to hand them
        // over in one call. Starting at i + 1 ensures progress even for a NaN position. Working in
        // place is possible because positions from end on are still unwritten when a later round
        // reads them.
        int end = i + 1;
        while (end < count && static_cast<double>(xs[end]) >= lower && static_cast<double>(xs[end]) < upper)
            ++end;
        Items[index].GetByIndices(out + i, xs + i, end - i);
        i = end;
    }
}

// The header declares these as extern templates, so another element type needs a line in both
// places.
template void MEnvelopeComputer::GetIncreasing<float>(float*, double, double, int);
template void MEnvelopeComputer::GetIncreasing<double>(double*, double, double, int);
template void MEnvelopeComputer::GetByIndices<float>(float*, const float*, int);
template void MEnvelopeComputer::GetByIndices<double>(double*, const double*, int);
