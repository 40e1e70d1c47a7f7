/*
 * Fills lists of axis labels and decides at paint time which of them fit. Each Initialize stores
 * labels as fractions of the range with a level from 0, the most important, upwards. Process maps
 * the fractions to pixels for the visible window, places the two ends, then adds the inner labels
 * from coarse to fine and turns those that collide into grid lines. Items is shared between the
 * filling and the painting side under Lock, and its first and last entries are taken as the ends
 * of the axis, so labels have to be added in order of position.
 */
#include "instruments/MAxisRenderer.h"

#include "graphics/MDrawer.h"
#include "kernel/MLocale.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
/** The text-layout bits of the axis labels: one line, vertically centred. */
constexpr char LabelTextFlags = 0x18;
/** The `end` that means "up to max". */
constexpr double UpToMax = 1.7e308;
/** More labels than any axis can show; a fill that would exceed it is cut there. */
constexpr long long MaxLabels = 1000000;

// The order of the table is the order of preference: 30 gives 5, 18 gives 6 and 14 gives 2. The
// result is 0 for a value such as 7 or 1 that nothing in the table divides.
int FirstDivisor(int value)
{
    static constexpr int OptimalSubdivisions[] = {5, 10, 6, 8, 4, 9, 3, 2};
    for (int divisor : OptimalSubdivisions)
        if (value % divisor == 0)
            return divisor;
    return 0;
}

/** 0 for a multiple of the major step, 1 of sub1, 2 of sub2, else 3. */
int LevelOf(long long value, int step, int sub1, int sub2)
{
    // The coarsest step is tested first, since its multiples are multiples of the finer ones too.
    // For step 100 with 20 and 5, the value 200 is level 0, 40 is level 1, 15 is level 2 and 7 is
    // level 3. Levels depend on the value itself, not on its distance from min.
    if (value % step == 0)
        return 0;
    if (value % sub1 == 0)
        return 1;
    if (value % sub2 == 0)
        return 2;
    return 3;
}

/** A placed label during `Process`: its item and its extent along the span, before any flip. */
struct Placed
{
    MAxisRendererList::ListItem* Label;
    int Start;
    int End;
};

/** Integer text of a value. */
MStringT<60> IntegerText(long long value)
{
    MStringT<60> text;
    text.InitializeInt(value, 10, 0, ' ');
    return text;
}

/**
 * Hands `add` the values min, min + sub3, ... up to `last` with their positions over max - min
 * and their levels.
 */
template <typename Add>
void FillIntegers(long long min, long long last, long long max, int step, Add&& add)
{
    // A step of zero or less would end in a modulo by zero in LevelOf.
    step = std::max(step, 1);
    int sub1, sub2, sub3;
    GetNiceSubsteps(step, sub1, sub2, sub3);
    // A range of one value has a single label at the start instead of a division by zero.
    const double length = max > min ? double(max - min) : 1.0;
    long long count = 0;
    // The counter is a long long, so stepping past the largest int ends the loop instead of
    // overflowing. A `last` below min adds nothing.
    for (long long value = min; value <= last && count < MaxLabels; value += sub3, ++count)
        add(double(value - min) / length, value, LevelOf(value, step, sub1, sub2));
}
} // namespace

void GetNiceSubsteps(int step, int& sub1, int& sub2, int& sub3)
{
    // Steps below 10 keep 1 for all three outputs, so every integer gets a label.
    sub1 = sub2 = sub3 = 1;
    if (step < 10)
        return;
    switch (step)
    {
    case 10:
    case 12:
        sub1 = 2;
        return;
    case 20:
    case 25:
        sub1 = 5;
        return;
    case 50:
        sub1 = 10;
        sub2 = 2;
        return;
    case 60:
    case 100:
        sub1 = 20;
        sub2 = 5;
        return;
    case 180:
        sub1 = 60;
        sub2 = 10;
        sub3 = 2;
        return;
    default:
        break;
    }
    // Each round divides the previous result by its preferred divisor: 1000 gives 200, 40 and 8,
    // and 30 gives 6, 1 and 1. A step of 11 has no divisor and yields 11 three times, so no finer
    // labels appear. No output becomes 0, which the modulo in LevelOf relies on.
    int* outputs[] = {&sub1, &sub2, &sub3};
    int current = step;
    for (int index = 0; index < 3; ++index)
    {
        const int divisor = FirstDivisor(current);
        if (divisor == 0)
        {
            // Nothing divides it: it stays for this output and all after it.
            for (int rest = index; rest < 3; ++rest)
                *outputs[rest] = current;
            return;
        }
        current /= divisor;
        *outputs[index] = current;
    }
}

//==============================================================================
// MAxisRenderer and the list

MAxisRenderer::~MAxisRenderer() = default;

// Appends without sorting, so the caller has to add the label for the far end last.
void MAxisRendererList::Add(double rangePosition, const MContent& content)
{
    MLockerT<1> locker(Lock);
    ListItem item;
    item.Content = content;
    item.RangePosition = rangePosition;
    Items.push_back(item);
}

void MAxisRendererList::Clear()
{
    MLockerT<1> locker(Lock);
    Items.clear();
}

std::vector<MAxisRendererList::ListItem> MAxisRendererList::GetItems()
{
    MLockerT<1> locker(Lock);
    return Items;
}

void MAxisRendererList::AddText(double rangePosition, const MStringT<60>& text, int level)
{
    ListItem item;
    item.Content = MContent(text, MSet<char>(LabelTextFlags));
    item.RangePosition = rangePosition;
    item.Level = std::uint8_t(level);
    Items.push_back(item);
}

bool MAxisRendererList::Process(MDrawer& drawer, const MRectT<int>& zone, MOrientation::Enum orientation,
                                Result& result, Params& params, double windowMin, double windowMax,
                                MStdFont::Enum font)
{
    // The lock is held to the end because `placed` keeps pointers into Items, which a refill from
    // another thread would leave dangling.
    MLockerT<1> locker(Lock);
    if (Items.empty())
        return false;

    const bool zoomed = std::fabs(windowMin) >= 1e-10 || std::fabs(windowMax - 1.0) >= 1e-10;
    double offset = 0.0, scale = 1.0;
    int levelLimit = 0;
    if (zoomed)
    {
        // A window 0.4..0.6 has a scale of 5 and puts a label at 0.5 in its middle, at (0.5 - 0.4)
        // * 5 = 0.5. Its width of 0.2 admits levels 0 to 2. A window without width keeps scale 1
        // to avoid dividing by zero.
        const double width = windowMax - windowMin;
        offset = -windowMin;
        scale = width > 0.0 ? 1.0 / width : 1.0;
        levelLimit = width > 0.5 ? 0 : width > 0.25 ? 1 : width > 0.1 ? 2 : 3;
    }
    const bool horizontal = orientation == MOrientation::Horizontal;
    // Vertical positions are measured upwards from the bottom of the zone, with 0 as origin, and
    // are flipped to drawer coordinates only at the end. Until then both orientations share the
    // same arithmetic.
    const double origin = horizontal ? zone.Left : 0.0;
    const double span = horizontal ? zone.Right - zone.Left : zone.Bottom - zone.Top;
    const int spanStart = int(origin);
    const int spanEnd = int(origin + span);

    const size_t count = Items.size();
    // The two ends count whatever their level, because they are placed unconditionally below and
    // need a size and a pixel.
    const auto considered = [&](size_t index)
    { return Items[index].Level <= levelLimit || index == 0 || index + 1 == count; };
    for (size_t index = 0; index < count; ++index)
    {
        ListItem& label = Items[index];
        if (!considered(index))
            continue;
        label.Size = 0;
        if (params.ShowLabels)
        {
            if (int(font) != -1)
                label.Content.Change().Font = font;
            int width = 0, height = 0;
            label.Content.GetSize(drawer, width, height);
            label.Size = horizontal ? width : height;
        }
        label.WindowPosition = (label.RangePosition + offset) * scale;
        label.Pixel = label.WindowPosition * span + origin;
    }

    std::vector<Placed> placed;
    // Counts the labels that reach into the zone, including those that later lose their place to a
    // neighbour.
    int visible = 0;
    const auto overlaps = [&](int start, int end) { return end >= spanStart && start <= spanEnd; };
    const auto insertionPoint = [&](double pixel)
    {
        // Keeps `placed` sorted by pixel. The tolerance treats positions that differ only by
        // rounding as equal.
        return std::lower_bound(placed.begin(), placed.end(), pixel,
                                [](const Placed& entry, double value) { return entry.Label->Pixel < value - 1e-10; });
    };
    // Labels above the level limit were not measured: their positions are computed here.
    const auto addGridLine = [&](const ListItem& label)
    {
        const double windowPosition = (label.RangePosition + offset) * scale;
        if (!zoomed || (windowPosition >= 0.0 && windowPosition < 1.0))
            result.GridLines.emplace_back(windowPosition * span + origin, label.RangePosition);
    };

    // The ends are always placed, aligned inwards.
    {
        // The first label starts at its position and the last one ends there: 20 pixels wide, they
        // cover 0..19 and 181..200 on a span of 200. Ends outside the window still go into the
        // result but do not count as visible.
        ListItem& first = Items.front();
        const int position = int(first.Pixel);
        placed.push_back({&first, position, position + first.Size - 1});
        visible += overlaps(position, position + first.Size - 1);
    }
    // With one item the front and the back are the same label, which must not be placed twice.
    if (count >= 2)
    {
        ListItem& last = Items.back();
        const int position = int(last.Pixel);
        const Placed entry{&last, position - last.Size + 1, position};
        placed.insert(insertionPoint(last.Pixel), entry);
        visible += overlaps(entry.Start, entry.End);
    }

    // Coarse levels go first and so claim the space before finer ones. The extra round past the
    // limit places no text; it gives the next finer level its grid lines.
    for (int level = 0; level <= levelLimit + 1 && count >= 3; ++level)
        for (size_t index = 1; index + 1 < count; ++index)
        {
            ListItem& label = Items[index];
            if (label.Level != level)
                continue;
            if (level > levelLimit)
            {
                addGridLine(label);
                continue;
            }
            const int position = int(label.Pixel);
            const int start = position - label.Size / 2;
            const int end = start + label.Size - 1;
            // A label wholly outside the zone gets neither text nor a grid line.
            if (!overlaps(start, end))
                continue;
            ++visible;
            const auto at = insertionPoint(label.Pixel);
            // The list is sorted, so only the two neighbours are tested. With a gap of 4 and a
            // left neighbour ending at 50, a label starting at 53 collides and one starting at 54
            // fits.
            const bool collides = (at != placed.begin() && start < std::prev(at)->End + params.LabelGap) ||
                                  (at != placed.end() && end > at->Start - params.LabelGap);
            if (collides)
                addGridLine(label);
            else
                placed.insert(at, Placed{&label, start, end});
        }

    for (const Placed& entry : placed)
    {
        ListItem& label = *entry.Label;
        if (horizontal)
            label.Rect = MRectT<int>(entry.Start, zone.Top, entry.End, zone.Bottom);
        else
        {
            // Flipping swaps the ends: with Bottom 110, an extent 20..31 becomes the rows 79..90,
            // so End supplies the top edge.
            label.Pixel = zone.Bottom - label.Pixel;
            label.Rect = MRectT<int>(zone.Left, zone.Bottom - entry.End, zone.Right, zone.Bottom - entry.Start);
        }
        result.Labels.push_back(label);
    }
    if (!horizontal)
        for (auto& line : result.GridLines)
            line.first = zone.Bottom - line.first;
    // Deep in a zoom, with less than a fifth of the range in view, fewer than four visible labels
    // are reported as too few to use.
    return windowMax - windowMin >= 0.2 || visible >= 4;
}

//==============================================================================
// The kinds

void MAxisRendererIntegers::Initialize(int min, int max, int step)
{
    // The lock spans clearing and filling, so that a paint cannot meet a half-filled list.
    MLockerT<1> locker(Lock);
    Items.clear();
    FillIntegers(min, max, max, step,
                 [&](double position, long long value, int level)
                 { AddText(position, IntegerText(value), level); });
}

void MAxisRendererPercents::Initialize(int min, int max, int step)
{
    MLockerT<1> locker(Lock);
    Items.clear();
    // Values and levels match those of the plain integers; the room for the sign is accounted for
    // when Process measures the text.
    FillIntegers(min, max, max, step,
                 [&](double position, long long value, int level)
                 {
                     MStringT<60> text = IntegerText(value);
                     text << "%";
                     AddText(position, text, level);
                 });
}

void MAxisRendererIntegersLastOneEmpty::Initialize(int min, int max, int step)
{
    MLockerT<1> locker(Lock);
    Items.clear();
    if (max <= min)
        return;
    // Stops one short of max but still divides by the full range: 0..4 in steps of 1 puts 0, 1, 2
    // and 3 at 0, 0.25, 0.5 and 0.75, and leaves 1.0 to the empty label.
    FillIntegers(min, static_cast<long long>(max) - 1, max, step,
                 [&](double position, long long value, int level)
                 { AddText(position, IntegerText(value), level); });
    AddText(1.0, MStringT<60>(), 0);
}

void MAxisRendererTimeMS::Initialize(double min, double max, double step, double end)
{
    MLockerT<1> locker(Lock);
    Items.clear();
    if (!(min < max) || !(step > 0.0) || !std::isfinite(min) || !std::isfinite(max) || !std::isfinite(step))
        return;
    const MLocale locale;
    // The limit of 2e9 keeps the milliseconds within an int, which the step and the time
    // formatting need. The tolerance accepts values such as 0.1 s that are not exact in binary.
    const auto wholeMilliseconds = [](double seconds)
    {
        const double milliseconds = seconds * 1000.0;
        return std::fabs(milliseconds) < 2e9 && std::fabs(milliseconds - std::round(milliseconds)) < 1e-10;
    };
    const double last = end == UpToMax ? max : end;
    // Whole milliseconds go through the integer filler and get levels for zooming; other values
    // fall through to plain steps. The last test rejects a step so small that it rounds to 0 ms.
    if (wholeMilliseconds(min) && wholeMilliseconds(max) && wholeMilliseconds(step) && wholeMilliseconds(last) &&
        std::round(step * 1000.0) >= 1.0)
    {
        const long long minMs = std::llround(min * 1000.0);
        const long long lastMs = std::llround(last * 1000.0);
        const int stepMs = int(std::llround(step * 1000.0));
        const bool shortTexts = std::llround(max * 1000.0) <= 10000;
        // An end at the start gives one label at position 0 rather than a division by zero.
        const double length = lastMs > minMs ? double(lastMs - minMs) : 1.0;
        // The filler's own position is ignored, so the maximum passed to it is only a placeholder.
        // The label's fraction is taken over the span from min to the last time.
        FillIntegers(minMs, lastMs, minMs + 1, stepMs,
                     [&](double, long long value, int level)
                     {
                         AddText(double(value - minMs) / length,
                                 locale.TimeToStringMSInt(int(value), shortTexts ? 1 : 0), level);
                     });
        return;
    }
    long long count = 0;
    // The cap also ends the loop when the step is too small to change x at its magnitude.
    for (double x = min; x <= max && count < MaxLabels; x += step, ++count)
    {
        const long long milliseconds = std::llround(std::clamp(x * 1000.0, -2e9, 2e9));
        AddText((x - min) / (max - min), locale.TimeToStringMSInt(int(milliseconds), 1), 0);
    }
}

MAxisRendererMusical::MAxisRendererMusical()
{
    MLockerT<1> locker(Lock);
    for (int bar = 1; bar <= 4; ++bar)
    {
        const double start = (bar - 1) * 4;
        AddText(start / 16.0, IntegerText(bar), 0);
        for (int beat = 2; beat <= 4; ++beat)
        {
            MStringT<60> text = IntegerText(bar);
            text << "." << IntegerText(beat);
            AddText((start + beat - 1) / 16.0, text, 1);
        }
    }
    AddText(1.0, MStringT<60>(), 0);
}
