#pragma once

// The labels of one axis of a graph editor, and the kinds that fill them.

#include "kernel/MLock.h"
#include "graphics/MRect.h"
#include "graphics/MStyleEnums.h"
#include "mwindows/core/MContent.h"

#include <cstdint>
#include <utility>
#include <vector>

class MDrawer;

/**
 * Supplies the labels of one axis: at paint time `Process` decides which labels fit along the
 * axis zone for the visible window of the range, which of the rest still get a grid line, and
 * whether the placement is worth using. Owners keep renderers; the editor never owns them.
 */
class MAxisRenderer
{
public:
    /** A placed label. */
    struct Item
    {
        MContent Content;
        /** Coordinate along the axis, set by `Process`. */
        double Pixel = 0.0;
        /** Where the label belongs, as a fraction 0..1 of the whole range. */
        double RangePosition = 0.0;
        /** The same inside the visible window (0..1 when visible), set by `Process`. */
        double WindowPosition = 0.0;
        /** Extent along the axis in pixels, set by `Process`. */
        int Size = 0;
        /** The label's box, set by `Process`. */
        MRectT<int> Rect{0, 0, -1, -1};
    };

    /** What `Process` hands back: the placed labels sorted by `Pixel`, and lines without label. */
    struct Result
    {
        std::vector<Item> Labels;
        /** {Pixel, RangePosition} of each position that gets a grid line but no label. */
        std::vector<std::pair<double, double>> GridLines;
    };

    struct Params
    {
        /** The smallest number of pixels between two labels. */
        int LabelGap = 4;
        /** When false the labels are not measured and have size 0. */
        bool ShowLabels = true;
    };

    virtual ~MAxisRenderer();

    /**
     * Places the labels along `zone` (drawer coordinates) for the visible window
     * `windowMin`..`windowMax` (fractions of the range); `font` is a standard font for the
     * labels or -1 to keep each label's own. Appends to `result`. Returns whether the placement
     * is usable (false: the caller paints its default labels).
     */
    virtual bool Process(MDrawer& drawer, const MRectT<int>& zone, MOrientation::Enum orientation, Result& result,
                         Params& params, double windowMin, double windowMax, MStdFont::Enum font) = 0;
};

/** A renderer over a list of labels; each operation holds the list's lock, so an owner may refill it while the GUI paints. */
class MAxisRendererList : public MAxisRenderer
{
public:
    struct ListItem : Item
    {
        /** Importance: 0 is always considered, higher levels only when zoomed in far enough. */
        std::uint8_t Level = 0;
    };

    MAxisRendererList() = default;
    MAxisRendererList(const MAxisRendererList&) = delete;
    MAxisRendererList& operator=(const MAxisRendererList&) = delete;

    bool Process(MDrawer& drawer, const MRectT<int>& zone, MOrientation::Enum orientation, Result& result,
                 Params& params, double windowMin, double windowMax, MStdFont::Enum font) override;

    /** Appends a label of level 0. */
    void Add(double rangePosition, const MContent& content);
    void Clear();

    /** A copy of the labels (for owners and tests). */
    std::vector<ListItem> GetItems();

protected:
    /** Appends a text label with the axis text flags; callers hold the lock. */
    void AddText(double rangePosition, const MStringT<60>& text, int level);

    MLock Lock;
    std::vector<ListItem> Items;
};

/** Integers from min to max; the finer steps come in as the view zooms in. */
class MAxisRendererIntegers : public MAxisRendererList
{
public:
    /** Clears the list and fills it; nothing when max < min. */
    void Initialize(int min, int max, int step);
};

/** Integers with "%" appended. */
class MAxisRendererPercents : public MAxisRendererList
{
public:
    void Initialize(int min, int max, int step);
};

/**
 * Integers below max, then an empty label at the end: the end slot is aligned specially, so
 * the last number is placed like the inner ones.
 */
class MAxisRendererIntegersLastOneEmpty : public MAxisRendererList
{
public:
    void Initialize(int min, int max, int step);
};

/** Times in seconds. */
class MAxisRendererTimeMS : public MAxisRendererList
{
public:
    /** Clears and fills the list up to `end` (1.7e308: up to max); nothing unless min < max and step > 0. */
    void Initialize(double min, double max, double step, double end);
};

/** Four bars of four beats. */
class MAxisRendererMusical : public MAxisRendererList
{
public:
    MAxisRendererMusical();
};

/**
 * Splits a major step into three nested finer steps, each dividing the previous one (exposed
 * for tests).
 */
void GetNiceSubsteps(int step, int& sub1, int& sub2, int& sub3);
