#pragma once

#include "mwindows/layouts/MLayout.h"
#include "mwindows/layouts/MLayoutSide.h"

//==============================================================================
// Corner, occupy-border and overlay layouts. The corner layout frames the rest of its
// rectangle with four edge strips (embedded client layouts) and four corner cells, as scrolled
// views do with their scroll bars; the occupy-border layout only takes fixed margins; the
// overlay (switch) layout gives the whole rectangle to the first visible of its controls.
//==============================================================================

/** Four edge strips and four corners around the rest of the rectangle. Its own Controls are the corner controls. */
class MLayoutCorner : public MLayout
{
public:
    /** Corner indices: 0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right. */
    enum Corner : int
    {
        TopLeft = 0,
        TopRight = 1,
        BottomLeft = 2,
        BottomRight = 3,
    };

    explicit MLayoutCorner(MControl& owner);
    ~MLayoutCorner() override;

    /**
     * The control's "target" ("corner0" to "corner3", "left", "top", "right", "bottom", any case)
     * chooses a corner or an edge strip. A missing target throws the XML error; another text
     * throws MException "Invalid target for corner layout.".
     */
    void LoadControlDefinition(MControl& control, MXmlItem& element) override;
    /** Controls go in with SetCorner or through an edge layout: Add does nothing. */
    void Add(MControl& control) override;
    MRectT<int> ExecuteLayout(MControl& owner, MRectT<int> rect) override;
    void GetSizeOrMinSize(MControl& owner, int& usedWidth, int& usedHeight, int& innerWidth, int& innerHeight,
                          int& trailLeft, int& trailTop, int& trailRight, int& trailBottom,
                          SizeComputer& computer) override;
    /** The edge strips' controls only. */
    unsigned char DetectResizability() override;

    /** Puts the control into the corner (replacing the one there), centred in its cell. */
    void SetCorner(int corner, MControl& control);
    /** Widths of the columns, heights of the rows (minimal sizes, widened by visible corners) and what the strips need along them. */
    void GetBorderSizes(MControl& owner, int& left, int& top, int& right, int& bottom, int& innerWidth,
                        int& innerHeight);

    MLayoutVertical LeftLayout;
    MLayoutVertical RightLayout;
    MLayoutHorizontal TopLayout;
    MLayoutHorizontal BottomLayout;
    /** Not owned; null = empty. */
    MControl* Corners[4] = {nullptr, nullptr, nullptr, nullptr};

private:
    bool IsCornerVisible(int corner) const noexcept;
};

/** Takes fixed margins (standard units) off the rectangle; places no control. */
class MLayoutOccupyBorder : public MLayout
{
public:
    MLayoutOccupyBorder(MControl& owner, int left, int top, int right, int bottom);

    /** The base attributes, then "x1", "y1", "x2", "y2", clamped by MLayoutLimits. */
    void LoadDefinition(MXmlItem& element) override;
    /** Controls are not placed by this layout: Add does nothing. */
    void Add(MControl& control) override;
    /** rect without the converted margins; the result is at least one pixel wide and high. */
    MRectT<int> ExecuteLayout(MControl& owner, MRectT<int> rect) override;
    void GetSizeOrMinSize(MControl& owner, int& usedWidth, int& usedHeight, int& innerWidth, int& innerHeight,
                          int& trailLeft, int& trailTop, int& trailRight, int& trailBottom,
                          SizeComputer& computer) override;

    int MarginLeft;
    int MarginTop;
    int MarginRight;
    int MarginBottom;
};

/** Alternative panels in one place: the first visible control takes the whole rectangle. */
class MLayoutSwitch : public MLayout
{
public:
    explicit MLayoutSwitch(MControl& owner);

    MRectT<int> ExecuteLayout(MControl& owner, MRectT<int> rect) override;
    /** Room for the largest control, visible or not. */
    void GetSizeOrMinSize(MControl& owner, int& usedWidth, int& usedHeight, int& innerWidth, int& innerHeight,
                          int& trailLeft, int& trailTop, int& trailRight, int& trailBottom,
                          SizeComputer& computer) override;
    unsigned char DetectResizability() override;
};
