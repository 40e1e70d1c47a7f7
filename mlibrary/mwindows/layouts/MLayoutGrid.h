#pragma once

#include "mwindows/layouts/MLayout.h"

#include <cstdint>
#include <vector>

//==============================================================================
// MLayoutGrid: controls in rows and columns, added in reading order, spanning columns and rows;
// columns with a layout ratio share the width the fixed columns leave. The grid takes the top
// of its rectangle (its rows with one row spacing after each) and returns the rest below.
//==============================================================================

/**
 * A grid layout. A control is stored in the cell where it starts; its spans live in its
 * LayoutParams (HSpan in the low, VSpan in the high 16 bits). The cursor only moves forward.
 * Columns is at least 1.
 */
class MLayoutGrid : public MLayout
{
public:
    /** One row: its height from the last layout or size request, and whether only plastic controls gave it. */
    struct Row
    {
        int Extent = 0;
        bool PlasticOnly = false;
    };

    /** A grid of columns (at least 1) with one empty row; the third argument is not used. */
    MLayoutGrid(MControl& owner, int columns, int unused = 0);
    ~MLayoutGrid() override;

    /**
     * The base attributes, then "columns" (the registered controls are laid into the new table in
     * order) and "verticalfill". More than MLayoutLimits::MaxGridColumns columns throw MException
     * naming the attribute, before anything changes.
     */
    void LoadDefinition(MXmlItem& element) override;
    /**
     * "hspan" (cells covered are skipped) and "vspan" of the control just added; a span above
     * MLayoutLimits::MaxGridSpan throws MException naming the attribute, one below 0 is stored as 0.
     */
    void LoadControlDefinition(MControl& control, MXmlItem& element) override;
    /** The base operation, then the control's cell is cleared. */
    void UnregisterControl(MControl& control) override;
    /** Puts the control into the cell at the cursor (replacing what was there), spans 1 by 1, and moves on. */
    void Add(MControl& control) override;
    /** Sets the control's column span; with advance the cursor skips the cells it covers. */
    void SetHSpan(MControl& control, int span, bool advance) override;
    MRectT<int> ExecuteLayout(MControl& owner, MRectT<int> rect) override;
    void GetSizeOrMinSize(MControl& owner, int& usedWidth, int& usedHeight, int& innerWidth, int& innerHeight,
                          int& trailLeft, int& trailTop, int& trailRight, int& trailBottom,
                          SizeComputer& computer) override;
    unsigned char DetectResizability() override;

    /** Starts a new row (the cursor moves to its first cell). */
    void AddRow();
    /** Leaves the cell at the cursor empty. */
    void OmitOneField();

    /** The control starting in the cell, or null. */
    MControl* GetCell(int row, int column) const noexcept { return Cells[row * Columns + column]; }
    int GetRowCount() const noexcept { return Rows.Count; }

    static int GetHSpan(const MControl& control) noexcept;
    static int GetVSpan(const MControl& control) noexcept;
    static void SetVSpan(MControl& control, int span) noexcept;

    int Columns;
    int CurrentRow = 0;
    int CurrentColumn = 0;
    MStaticList<Row> Rows;
    MStaticList<MControl*, 64> Cells;
    bool VerticalFill = false;

private:
    void Advance() noexcept;
    void EnsureRow();
    void SkipCells(int count);
    void GetSpacings(int& columnSpacing, int& rowSpacing) const;
    /** Rows found to hold only plastic controls take the largest plastic height for their column widths. */
    void SetPlasticRowExtents(const std::vector<int>& columnWidths);
    /** Height of rows [row, row + span) that are placed, with one row spacing between placed rows. */
    int GetSpanHeight(int row, int span, int rowSpacing) const noexcept;
};
