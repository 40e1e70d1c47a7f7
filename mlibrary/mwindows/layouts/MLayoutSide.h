#pragma once

#include "graphics/MStyleEnums.h"
#include "mwindows/layouts/MLayout.h"

//==============================================================================
// Side and client layouts. A side layout docks a strip of controls along one edge of the
// rectangle it receives and returns the rest; a client layout fills the whole rectangle with a
// row or a column and leaves nothing. Both share one distribution engine: along the strip the
// fixed controls get their extents first and the remaining length is shared among the controls
// with a layout ratio on that axis, in proportion to their ratios, capped by their maximal (or
// minimal) sizes. Invisible controls take no room and are not placed.
//==============================================================================

/** The distribution engine shared by side and client layouts. Axis 0: side by side along x; 1: stacked along y. */
class MLayoutSideBase : public MLayout
{
public:
    using MLayout::MLayout;

    /** Reads "space" (the control's extra space after it, clamped by MLayoutLimits) into its LayoutParams. */
    void LoadControlDefinition(MControl& control, MXmlItem& element) override;

    /**
     * Totals along the axis for the cross extent crossExtent: ratios, fixed lengths (with one
     * spacing and each control's extra space per visible control), and the plastic lengths with
     * and without ratio (a plastic control's length is stored in its Size). Returns the number
     * of visible controls.
     */
    template <int Axis>
    int CalculateLayoutTotalSize(int& ratioTotal, int& fixedTotal, int& plasticRatioTotal, int& plasticFixedTotal,
                                 int crossExtent, SizeComputer& computer);
    /** Places the visible controls along the strip, sharing the length left by fixedTotal by ratioTotal. */
    template <int Axis>
    void AccomplishLayout(MRectT<int> strip, int fixedTotal, int ratioTotal);
    /** The length a strip needs so that every ratio control gets at least its size. */
    template <int Axis>
    int DistributeRatio(int fixedTotal, int ratioTotal, SizeComputer& computer);

    /** Distribute from the far end backwards, last control first. */
    bool Reverse = false;

protected:
    int CountVisible() const noexcept;
    /** The largest GetW (axis 0) or GetH (axis 1) of the visible controls; -1 when none is visible. */
    int GetLargestExtent(int axis, SizeComputer& computer) const;
};

/** Docks its controls along one edge. */
class MLayoutSide : public MLayoutSideBase
{
public:
    MLayoutSide(MControl& owner, MSide::Enum side);

    /** Docks the strip and returns the rest of rect less one spacing (not clamped). Throws for an unknown side. */
    MRectT<int> ExecuteLayout(MControl& owner, MRectT<int> rect) override;
    void GetSizeOrMinSize(MControl& owner, int& usedWidth, int& usedHeight, int& innerWidth, int& innerHeight,
                          int& trailLeft, int& trailTop, int& trailRight, int& trailBottom,
                          SizeComputer& computer) override;
    /** A single visible plastic control first takes its minimal size across from the owner's minimal client size. */
    void GetMinSize(MControl& owner, int& usedWidth, int& usedHeight, int& innerWidth, int& innerHeight,
                    int& trailLeft, int& trailTop, int& trailRight, int& trailBottom) override;
    /** The strip's own axis only. */
    unsigned char DetectResizability() override;

    MSide::Enum Side;

private:
    bool IsVerticalStrip() const noexcept { return Side == MSide::Left || Side == MSide::Right; }
    void CheckSide() const;
};

class MLayoutLeft : public MLayoutSide
{
public:
    explicit MLayoutLeft(MControl& owner) : MLayoutSide(owner, MSide::Left) {}
};

class MLayoutRight : public MLayoutSide
{
public:
    explicit MLayoutRight(MControl& owner) : MLayoutSide(owner, MSide::Right) {}
};

class MLayoutTop : public MLayoutSide
{
public:
    explicit MLayoutTop(MControl& owner) : MLayoutSide(owner, MSide::Top) {}
};

class MLayoutBottom : public MLayoutSide
{
public:
    explicit MLayoutBottom(MControl& owner) : MLayoutSide(owner, MSide::Bottom) {}
};

/** Fills the whole rectangle with a row (orientation 0) or a column (1); always returns the empty rectangle. */
class MLayoutClient : public MLayoutSideBase
{
public:
    static constexpr int Horizontal = 0;
    static constexpr int Vertical = 1;

    MLayoutClient(MControl& owner, int orientation);
    /** An embedded client layout (inside a corner layout). */
    explicit MLayoutClient(int orientation);

    MRectT<int> ExecuteLayout(MControl& owner, MRectT<int> rect) override;
    void GetSizeOrMinSize(MControl& owner, int& usedWidth, int& usedHeight, int& innerWidth, int& innerHeight,
                          int& trailLeft, int& trailTop, int& trailRight, int& trailBottom,
                          SizeComputer& computer) override;
    unsigned char DetectResizability() override;

    int Orientation;
};

class MLayoutHorizontal : public MLayoutClient
{
public:
    explicit MLayoutHorizontal(MControl& owner) : MLayoutClient(owner, Horizontal) {}
    MLayoutHorizontal() : MLayoutClient(Horizontal) {}
};

class MLayoutVertical : public MLayoutClient
{
public:
    explicit MLayoutVertical(MControl& owner) : MLayoutClient(owner, Vertical) {}
    MLayoutVertical() : MLayoutClient(Vertical) {}
};
