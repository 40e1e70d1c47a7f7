#pragma once

#include "kernel/MKernelForward.h"
#include "kernel/MList.h"
#include "graphics/MRect.h"
#include "mwindows/MWindowsForward.h"

//==============================================================================
// MLayout: places some of a control's children inside the rectangle it receives and returns
// what is left for the next layout. A control owns an ordered list of layouts (its Layouts);
// its layout pass hands the client rectangle through them in order and gives what the last
// one leaves to its client-layout control. The same layouts, in the same order, answer how
// much room they need, through eight accumulators.
//
// Coordinates are the owner's client coordinates; rectangles are inclusive. What layouts add up
// over their controls is taken in 64 bits and kept within MLayoutLimits::MaxTotal.
//==============================================================================

/**
 * The base layout: it registers controls and places nothing. A layout is owned by the control
 * whose Layouts list holds it; the controls it lists are children of that control (not owned).
 * Used on the GUI thread. Not copyable.
 */
class MLayout
{
public:
    /**
     * Which size of a control a layout reserves room for. Both computers add twice the control's
     * LayoutBorderActual on the axis.
     */
    class SizeComputer
    {
    public:
        /** The outer width to reserve for the control. */
        virtual int GetW(MControl& control) = 0;
        /** The outer height to reserve for the control. */
        virtual int GetH(MControl& control) = 0;

    protected:
        ~SizeComputer() = default;
    };

    /** The sizes controls have now (a plastic control: its minimal size). */
    class CurrentSizeComputer final : public SizeComputer
    {
    public:
        int GetW(MControl& control) override;
        int GetH(MControl& control) override;
    };

    /** The smallest sizes controls accept (an axis without ratio keeps its present size). */
    class MinimalSizeComputer final : public SizeComputer
    {
    public:
        int GetW(MControl& control) override;
        int GetH(MControl& control) override;
    };

    /** A layout for owner, appended to owner's Layouts (so it runs after every earlier one). */
    explicit MLayout(MControl& owner);
    /** A layout embedded in another layout (no owner list). */
    MLayout();
    MLayout(const MLayout&) = delete;
    MLayout& operator=(const MLayout&) = delete;
    /** Unregisters every control (each loses InLayout and OwnerLayout); the controls stay children. */
    virtual ~MLayout();

    //==========================================================================
    // Virtual operations, in their fixed order

    /** Reads "layoutspace", "deflayoutborderx", "deflayoutbordery" where present, clamped by MLayoutLimits. */
    virtual void LoadDefinition(MXmlItem& element);
    /** Reads the per-control attributes from the control's own element; nothing in the base. */
    virtual void LoadControlDefinition(MControl& control, MXmlItem& element);
    /**
     * Sets the control's InLayout, applies DefaultBorder where not -1, makes this its
     * OwnerLayout and appends it to Controls (a control registered twice is listed twice).
     */
    virtual void RegisterControl(MControl& control);
    /** Removes the control's first occurrence; clears its InLayout and OwnerLayout, listed or not. */
    virtual void UnregisterControl(MControl& control);
    /** RegisterControl, then the control's LayoutParams = 0: how code and definitions add controls. */
    virtual void Add(MControl& control);
    /** UnregisterControl. */
    virtual void Delete(MControl& control);
    /** The grid's column span of a control; nothing in the base. */
    virtual void SetHSpan(MControl& control, int span, bool advance);
    /** Places the controls inside rect and returns the part later layouts may use; the base returns rect. */
    virtual MRectT<int> ExecuteLayout(MControl& owner, MRectT<int> rect);
    /**
     * Adds this layout's needs to the eight accumulators (see the class comment of the owner's
     * minimal size): the width and height taken off the client area, the width and height still
     * needed inside, and the trailing spacings toward the inside. Nothing in the base.
     */
    virtual void GetSizeOrMinSize(MControl& owner, int& usedWidth, int& usedHeight, int& innerWidth,
                                  int& innerHeight, int& trailLeft, int& trailTop, int& trailRight, int& trailBottom,
                                  SizeComputer& computer);
    /** GetSizeOrMinSize with a MinimalSizeComputer. */
    virtual void GetMinSize(MControl& owner, int& usedWidth, int& usedHeight, int& innerWidth, int& innerHeight,
                            int& trailLeft, int& trailTop, int& trailRight, int& trailBottom);
    /** GetSizeOrMinSize with a CurrentSizeComputer. */
    virtual void GetSize(MControl& owner, int& usedWidth, int& usedHeight, int& innerWidth, int& innerHeight,
                         int& trailLeft, int& trailTop, int& trailRight, int& trailBottom);
    /** Bit 1: a wider owner gives the controls usable width; bit 2: the same for height. 0 in the base. */
    virtual unsigned char DetectResizability();

    //==========================================================================

    /** Add, then moves the control to index (negative: 0; at or beyond the last position it stays last). */
    void Insert(int index, MControl& control);

    /** The spacing between controls: DefLayoutSpace of the first control's style plus Space, at least 0; 0 when empty. */
    int GetSpacing() const;

    /** Controls registered with this layout, in order; not owned. */
    MPointerList<MControl> Controls;
    /** Extra spacing added to the style's spacing ("layoutspace"). */
    int Space = 0;
    /** Border given to every control registered afterwards; -1 leaves the control's own ("deflayoutborderx/y"). */
    MVector2DT<int> DefaultBorder{-1, -1};
};

//==============================================================================
// Helpers of the layout kinds

/**
 * The extent of a plastic control on the other axis for the extent given on axis (0 width,
 * 1 height), without layout border: client extent, plastic client size, outer extent.
 */
int MLayoutPlasticExtent(MControl& control, int axis, int extent);

/**
 * The axes among axes (bit 1 width, bit 2 height) on which the control has a ratio above 0 and
 * answers DetectResizability with that bit. The control is asked once for all of them, and not
 * at all without such a ratio: asking once per axis would double the work at every level of
 * nested layouts.
 */
unsigned char MLayoutRatioResizability(MControl& control, unsigned char axes);
