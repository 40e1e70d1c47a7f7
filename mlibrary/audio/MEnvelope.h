#pragma once

// Breakpoint envelopes: the point, the envelope container and the keyword tables of their
// enumerations. Evaluation is MEnvelopeComputer's (audio/MEnvelopeComputer.h).

#include "kernel/MEvent.h"
#include "kernel/MList.h"
#include "kernel/MString.h"

#include <cstdint>

class MSynchronizer;
class MXmlStore;

//==============================================================================
// Enumerations

/** The curve type of the segment that starts at a point. */
namespace MEnvelopeItemType
{
enum Enum : int
{
    Mode1 = 0,
    Mode2 = 1,
    Mode3 = 2,
    Free1 = 3,
    Double1 = 4,
    Double2 = 5,
    Smooth1 = 6,
    Smooth2 = 7,
    Stairs = 8,
    Pulses = 9,
    Saw = 10,
    Triangles = 11,
    Sines = 12,
    Count = 13,
};

/** Info bits of a type. */
enum InfoBits : unsigned
{
    /** The horizontal curvature cx is used. */
    InfoUsesCx = 0x01,
    /** The curvature c is used. */
    InfoUsesC = 0x02,
    /** The editors place the curvature handle at the segment's middle. */
    InfoHandleAtMiddle = 0x04,
};

/** What the editors show of a type. */
struct Info
{
    unsigned Bits;
    const char* Description;
};

/** "Mode 1", "Mode 2", "Mode 3", "Free 1", "Double 1", "Double 2", "Smooth 1", "Smooth 2", "Stairs", "Pulses", "Saw", "Triangles", "Sines". */
extern const char* const Names[Count];
extern const Info Infos[Count];

/** The type a name gives (letter case ignored); Mode2 for an empty text or one that is no name. */
Enum ParseString(const MStringT<60>& text) noexcept;
} // namespace MEnvelopeItemType

/** How a point is smoothed: "Mode 1" (the default), "Mode 2" (the editors' faster smoothing). */
namespace MEnvelopeSmoothingType
{
enum Enum : int
{
    Mode1 = 0,
    Mode2 = 1,
    Count = 2,
};

extern const char* const Names[Count];

/** The type a name gives; Mode1 for an empty text or one that is no name. */
Enum ParseString(const MStringT<60>& text) noexcept;
} // namespace MEnvelopeSmoothingType

/** How an envelope is evaluated: "Normal", "Drawing" (evaluated as Normal), "Bells". */
namespace MEnvelopeMode
{
enum Enum : int
{
    Normal = 0,
    Drawing = 1,
    Bells = 2,
    Count = 3,
};

extern const char* const Names[Count];

/** The mode a name gives; Normal for an empty text or one that is no name. */
Enum ParseString(const MStringT<60>& text) noexcept;
} // namespace MEnvelopeMode

//==============================================================================
/**
 * One point of an envelope with the shape of the segment that starts at it and its smoothing.
 * A plain value, copied bitwise.
 */
struct MEnvelopeItem
{
    /** Point flags (bits of Flags). */
    enum : uint8_t
    {
        /** Keeps its x in Repair, cannot be deleted, sorts first (with FlagUndeletable) among equal x. */
        FlagFixed = 0x01,
        /** Cannot be deleted by DeleteSelection. */
        FlagUndeletable = 0x02,
        /** SmoothX2 is taken to equal SmoothX1. */
        FlagLockSides = 0x04,
        /** The smoothing area is centred on the point and sized by the shorter side. */
        FlagProportional = 0x08,
        /** Selected in the editor. */
        FlagSelected = 0x10,
        /** Locked by the editor; Repair keeps its x. */
        FlagLocked = 0x40,
        /** The repeating types use a whole number of repetitions. */
        FlagIntegralCurvature = 0x80,
    };

    /** FlagLockSides, FlagProportional and FlagIntegralCurvature. */
    static constexpr uint8_t DefaultFlags = 0x8C;

    /** A point at (0, 0) with the default flags, type "Mode 2" and no curvature or smoothing. */
    MEnvelopeItem() noexcept = default;

    /** The point (x, y) with curvature c and otherwise the defaults. */
    MEnvelopeItem(double x, double y, double c = 0.0) noexcept : x(x), y(y), c(c) {}

    /**
     * True when cx, c and both smoothing widths are below 1e-10 in magnitude, the type is
     * "Mode 2", the smoothing type 0 and both FlagProportional and FlagIntegralCurvature are set.
     */
    bool IsDefault() const noexcept;

    /** Copies Type, SmoothingType and the flags LockSides, Proportional and IntegralCurvature. */
    void CopySettings(const MEnvelopeItem& from) noexcept;

    /**
     * The display text of the curvature: "25%" (types 0, 1, 2, 4, 5), "25% x -50%" ("Free 1":
     * cx then c), "1 stair", "16 teeth" and so on (repeating types), empty for "Smooth 1" and
     * "Smooth 2".
     */
    MStringT<60> GetCurvatureString() const;

    /**
     * The repetitions of the repeating types: n = 64 c², with FlagIntegralCurvature rounded to a
     * whole number of at least 1, otherwise at least 0.5.
     */
    double GetRepeatCount() const noexcept;

    /** Saves or loads the point through the store's current element (MEnvelopeXml.cpp). */
    void Store(MXmlStore& store);

    double x = 0.0;
    double y = 0.0;
    uint8_t Flags = DefaultFlags;
    /** Horizontal curvature, −1 to 1; used by "Free 1" only. */
    double cx = 0.0;
    /** Curvature of the segment that starts here, −1 to 1. */
    double c = 0.0;
    /** Smoothing width on the left, as a fraction of the smoothing window's left half. */
    double SmoothX1 = 0.0;
    /** Smoothing width on the right (without FlagLockSides). */
    double SmoothX2 = 0.0;
    /** MEnvelopeItemType::Enum of the segment that starts here. */
    int32_t Type = MEnvelopeItemType::Mode2;
    /** MEnvelopeSmoothingType::Enum. */
    int32_t SmoothingType = MEnvelopeSmoothingType::Mode1;
};

//==============================================================================
/**
 * The envelope core over a point list type: the points in order of x, the mode and the X and Y
 * ranges. Two instances: MEnvelope's (points owned through pointers) and the envelope computer's
 * private copy (points by value).
 */
template <class L>
class MEnvelopeT
{
public:
    /** Point order: x within 1e-10 counts as equal; then a point with FlagFixed and FlagUndeletable goes first. */
    static int ComparePoints(const MEnvelopeItem& a, const MEnvelopeItem& b) noexcept;

    int GetCount() const noexcept { return Points.Count; }

    MEnvelopeItem& GetPoint(int index) noexcept
    {
        if constexpr (L::HoldsPointers)
            return *Points.Items[index];
        else
            return Points.Items[index];
    }

    const MEnvelopeItem& GetPoint(int index) const noexcept
    {
        if constexpr (L::HoldsPointers)
            return *Points.Items[index];
        else
            return Points.Items[index];
    }

    /** Stable merge sort of the points by ComparePoints; counts no change. */
    void Sort();

    /**
     * The smoothing window of point `index`: the x range left to right around it that its
     * smoothing widths cover (Bells mode: ±0.2 of the X range; proportional: the shorter half
     * distance to a neighbour on both sides; otherwise up to the middles between neighbours).
     */
    void GetSmoothWidthPosition(int index, double& left, double& right) const noexcept;

    /**
     * The full extent (left, right) that point `index`'s smoothing widths are fractions of:
     * Bells mode ±0.2 of the X range; proportional points the shorter distance to a middle
     * between neighbours on both sides; otherwise the middles between the point and its
     * neighbours (mirrored at the ends). A lone point gives (x, x).
     */
    void GetSmoothWidthExtremes(int index, double& left, double& right) const noexcept;

    /** −1 left of the first point, k when point k + 1 is the first beyond x, the count at or past the last point. */
    int GetSegmentIndex(double x) const noexcept;

    L Points;
    /** MEnvelopeMode::Enum. */
    int32_t Mode = MEnvelopeMode::Normal;
    double MinX = 0.0;
    double MaxX = 1.0;
    double MinY = 0.0;
    double MaxY = 1.0;
};

using MEnvelopePointList = MList<MEnvelopeItem, 8>;
using MEnvelopePointValues = MStaticList<MEnvelopeItem, 8>;
extern template class MEnvelopeT<MEnvelopePointList>;
extern template class MEnvelopeT<MEnvelopePointValues>;

//==============================================================================
/**
 * A breakpoint envelope: ordered points inside an X and a Y range, each carrying the shape of
 * the segment that starts at it and its smoothing.
 *
 * ChangeCounter identifies the content: whatever changes the envelope adds one to it (callers
 * that change points directly count the change themselves, CountChange), and computers rebuild
 * when it differs from the value they built from. Lock, when the owner installs one, is a
 * reader/writer lock: Store takes it (reader when saving, writer when loading) and so does the
 * computer's build (reader); the other operations take no lock, their callers hold it.
 *
 * Owns its points. Not copy-constructible; assignment copies the content (see operator=).
 */
class MEnvelope : public MEnvelopeT<MEnvelopePointList>
{
public:
    /** No points, ranges 0 to 1, mode Normal, a random change counter (never −1). */
    MEnvelope();
    ~MEnvelope();

    MEnvelope(const MEnvelope&) = delete;

    /**
     * Deep-copies the points, mode, ranges, grid settings, ShowEnvPoints, StoreRanges and
     * FixedPoints; Assignable becomes true and UseFixedPoints false; BellsAllowed, Lock, the
     * events and the counter stay; counts one change.
     */
    MEnvelope& operator=(const MEnvelope& source);

    /** Adds one to ChangeCounter; a result that would be negative (after the 32-bit wrap) becomes 0. */
    void CountChange() noexcept;

    /**
     * Replaces the points by (MinX, yStart) and (MaxX, yEnd), both fixed (flags 0x8D), refreshes
     * FixedPoints; counts two changes.
     */
    void AddEnvelopePoints(double yStart, double yEnd);

    /**
     * Clamps every point into the ranges, makes the x values non-decreasing without moving
     * points that are fixed or locked (except in Bells mode), and sorts when a point was out of
     * order; with UseFixedPoints refreshes FixedPoints when x values changed. Counts no change.
     */
    void Repair();

    /** Repair(), then FixedPoints refreshed; counts a change. */
    void RepairFull();

    /** Deletes every point whose x and y both lie within 1e-10 of its predecessor's; counts no change. */
    void DeleteDuplicities();

    int GetSelectedCount() const noexcept;
    void SelectAll() noexcept;
    void ClearSelection() noexcept;

    /** Deletes the selected points that are neither fixed nor undeletable; counts no change. */
    void DeleteSelection();

    /**
     * Makes loaded data safe to evaluate: non-finite or reversed ranges become 0 to 1, an unknown
     * mode Normal; a point with a non-finite x or y is dropped, a non-finite curvature or
     * smoothing becomes 0, curvatures are clamped to −1..1 and smoothing to 0..1, a curve type
     * outside the 13 types becomes "Mode 2" and an unknown smoothing type "Mode 1". Whether
     * anything changed; counts no change and does not reorder (Repair does). Store runs it on
     * every load.
     */
    bool RepairLoadedPoints();

    /** Copies the first min(count, 32) points into FixedPoints. */
    void RefreshFixedPoints() noexcept;

    /**
     * Saves or loads the envelope through the store's current element (MEnvelopeXml.cpp). With
     * `repair`, loading ends with Repair() and a refresh of FixedPoints.
     */
    void Store(MXmlStore& store, char repair);

    /** The number of points FixedPoints holds. */
    static constexpr int FixedPointCount = 32;

    /** Identity of the content (see the class description). */
    int32_t ChangeCounter;
    /** The owner's reader/writer lock, or none; not owned. */
    MSynchronizer* Lock = nullptr;
    /** Raised by the editors with the index of a changed point. */
    MEvent<MOnItemParams<int>> OnItemChange;
    /** Queued by the editors after a change. */
    MEvent<MOnNotifyParams> OnChange;
    /** Raised by the editors at once after a change. */
    MEvent<MOnNotifyParams> OnChangeImmediate;
    /** A copy of the first 32 points, refreshed at defined moments; the computer reads it with UseFixedPoints. */
    MEnvelopeItem FixedPoints[FixedPointCount];
    /** The editors' grid divisions along X and Y (3 to 16; 0 the standard grid). */
    int32_t OverrideUnitsX = 0;
    int32_t OverrideUnitsY = 0;
    bool SnapToGridX = false;
    bool SnapToGridY = false;
    bool ShowEnvPoints = true;
    bool Assignable = true;
    /** The computer takes the first 32 points from FixedPoints. */
    bool UseFixedPoints = false;
    /** The XML form carries MinX, MaxX, MinY and MaxY. */
    bool StoreRanges = false;
    /** Mode Bells survives loading and saving. */
    bool BellsAllowed = false;
};
