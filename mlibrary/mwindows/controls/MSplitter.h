#pragma once

#include "kernel/MString.h"
#include "graphics/MTagSet.h"
#include "mwindows/controls/MPanel.h"
#include "mwindows/values/MTypeStorage.h"

#include <cstdint>
#include <vector>

//==============================================================================
// MSplitter: a grid of cells whose rows and columns the user resizes by dragging the dividers
// between them.
//==============================================================================

/**
 * Arranges controls (its children, not owned by the grid) in rows and columns. Each row and
 * column keeps a size in pixels as a double; when the space changes the resizable ones scale
 * in proportion (or, in equal-share mode, by the same amount) and the correction keeps them at
 * their minimal sizes where the space allows. The sizes are saved as "row{i}" and "columns{i}".
 * GUI thread only.
 */
class MSplitter : public MPanel
{
public:
    struct Cell
    {
        MControl* Control = nullptr;
        std::int32_t MinimalWidth = 1;
        std::int32_t MinimalHeight = 1;
        bool Resizable = true;
    };

    struct RowCol
    {
        /** Pixels; 1e-10 or less: not set yet. */
        MTypeStorage<double, double> Size;
        std::int32_t MinimalSize = 1;
        bool Resizable = true;
    };

    /** Definitions are held to this many rows and columns each. */
    static constexpr int MaximalCount = 256;

    MSplitter(MControl& parent, const MStringT<60>& id, char background = 0);
    ~MSplitter() override;

    //==========================================================================
    // MControl

    /** "background", "columns" and "rows"; the children fill the cells row by row. */
    void LoadDefinition(MXmlItem& element) override;
    /** The columns' and rows' minimal sizes with the dividers between them. */
    void GetMinimalClientAreaSize(int& width, int& height) override;
    std::uint8_t DetectResizability() override;
    /** Distributes the space and places the cells. */
    void InitializeControl() override;
    /** The dividers, through the style. */
    void Paint(MDrawer& drawer) override;
    bool HasHelpInfo() override { return true; }
    int Event(const MSystemEventParams& event) override;
    MStdCursor::Enum GetCursor(MVector2DT<int> position, MCursor** cursor) override;
    bool SaveState(MXmlItem& item) override;
    /** Takes the saved sizes that are present (finite, not negative) as the new weights; lays nothing out. */
    void LoadState(MXmlItem& item) override;

    //==========================================================================
    // Grid

    /** Columns (x) and rows (y); cells inside keep their controls. Negative counts are taken as 0. */
    void SetCount(const MVector2DT<int>& count);
    /** Puts control (or none) into the cell at column x, row y; an unsized column or row takes its layout ratio. */
    void SetCell(const MVector2DT<int>& position, MControl* control);
    Cell& GetCell(int column, int row) { return Cells[static_cast<std::size_t>(row) * Columns.size() + column]; }
    int GetColumnCount() const noexcept { return static_cast<int>(Columns.size()); }
    int GetRowCount() const noexcept { return static_cast<int>(Rows.size()); }
    /** The cell of column, row takes resizable; rows and columns follow their cells. True when it changed. */
    bool SetCellResizable(int column, int row, bool resizable);

    /** The dividers under the point (splitter coordinates); with remember the grab offsets are kept. */
    void GetSplitterIndices(int x, int y, int& column, int& row, char remember);
    void ComputeMinimalSizes();
    /** Turns the sizes of the list into pixel sizes that fill space. */
    void DistributeSpace(int space, std::vector<RowCol>& list);
    /** Pixels between columns and between rows: the style's divider and a margin on both sides. */
    int GetColumnDividerWidth();
    int GetRowDividerHeight();

    //==========================================================================
    // Data

    std::vector<Cell> Cells;
    std::vector<RowCol> Rows;
    std::vector<RowCol> Columns;
    MTagSet<8> Tags;
    std::int32_t GrabbedColumn = -1;
    std::int32_t GrabbedRow = -1;
    std::int32_t GrabOffsetX = 0;
    std::int32_t GrabOffsetY = 0;
    std::int32_t DividerMargin = 2;
    bool EqualShare = false;

private:
    /** Invalidates and lays out the cells again (a window initialises itself anew). */
    void Reinitialize();
    /** Drags the grabbed dividers to the pointer (splitter coordinates). */
    void Drag(MVector2DT<int> position);
};
