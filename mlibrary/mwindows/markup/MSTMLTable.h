#pragma once

// Markup tables: a row lays its cells side by side with fixed, content-measured (autosize) or
// percentage widths; each cell stacks its items like the document. There is no table element:
// every row stands alone with its own cell widths.

#include "mwindows/markup/MSTMLObject.h"

//==============================================================================
// MSTMLTableCell

/**
 * A cell ("td"): a container with a width, padding, border and vertical alignment of its
 * content. ComputedWidth is rewritten by its row on every measuring, preparing and painting.
 */
class MSTMLTableCell : public MSTMLContainer
{
public:
    MSTMLTableCell() = default;
    MSTMLTableCell(const MSTMLTableCell&) = default;
    ~MSTMLTableCell() override;

    std::unique_ptr<MSTMLItem> Duplicate() const override;
    /** The children stacked inside the padding and border; Height includes both. */
    int Prepare(MSTMLState& state, MVector2DT<int> size) override;
    /** The children's total at the inner width, plus padding and border; usedWidth likewise. */
    int ComputeMinimalHeight(MSTMLState& state, int width, int& usedWidth) override;
    /** The widest child's, or a fixed width when larger, plus padding and border. */
    int ComputeTotallyMinimalWidth(MSTMLState& state) override;
    int ComputeTotallyMinimalHeight(MSTMLState& state) override;
    /** Fill, inversion and outlines, then the children placed by VAlign inside the padding. */
    void Paint(MSTMLState& state, MRectT<int> rect, bool inverted) override;

    /** Reads "width", "padding", "border", "borderalpha", "valign", "autosize", then the generic attributes. */
    void ProcessAttributes(const MAttributeList& attributes);

    /** Padding plus border on each side, in pixels. */
    int GetEdge(MSTMLState& state) const;
    /**
     * The width the content uses without width limit, padding and border included (the used
     * width of ComputeMinimalHeight at 2147483647). Measured once per pass: it is the same for
     * every width of the row, and measuring it anew at each level made nested autosized cells
     * cost twice as much per level.
     */
    int GetNaturalWidth(MSTMLState& state);
    /** True when the width is a percentage of what the fixed cells leave (not autosize). */
    bool IsPercentage() const { return !AutoSize && CellWidth.Kind == MSTMLSize::Percent; }

    /** The width the row gave the cell in its last measuring, preparing or painting. */
    int32_t ComputedWidth = 0;
    /** Attribute "width"; a percentage of 0 shares what the other percentages leave. */
    MSTMLSize CellWidth{MSTMLSize::Percent, 0};
    /** Attribute "padding", standard units. */
    int16_t Padding = 2;
    /** Attribute "borderalpha" (hexadecimal). */
    uint8_t BorderAlpha = 255;
    /** Attribute "border": number of outlines, standard units. */
    int16_t Border = 0;
    /** Attribute "valign"; a cell without it keeps Top. */
    MVerticalObjectLayout::Enum VAlign = MVerticalObjectLayout::Top;
    /** Attribute "autosize": the cell is as wide as its content. */
    bool AutoSize = false;

private:
    /** The pass whose natural width NaturalWidth holds (0: none). */
    uint64_t NaturalWidthPass = 0;
    int32_t NaturalWidth = 0;
};

//==============================================================================
// MSTMLTableRow

/** A row ("tr", and the two-cell rows of "li" bullets), owning its cells. */
class MSTMLTableRow : public MSTMLItem
{
public:
    MSTMLTableRow() = default;
    /** The fields and a copy of every cell. */
    MSTMLTableRow(const MSTMLTableRow& source);
    ~MSTMLTableRow() override;

    std::unique_ptr<MSTMLItem> Duplicate() const override;
    /** Cell widths for the width, each cell prepared; Height = the tallest cell plus edges, raised to a requested height. */
    int Prepare(MSTMLState& state, MVector2DT<int> size) override;
    /** A fixed height as it is, else the tallest cell at the cells' widths; usedWidth the row width they need. */
    int ComputeMinimalHeight(MSTMLState& state, int width, int& usedWidth) override;
    int ComputeTotallyMinimalWidth(MSTMLState& state) override;
    int ComputeTotallyMinimalHeight(MSTMLState& state) override;
    /** The outlines, then the cells left to right, each as high as the row's inside. */
    void Paint(MSTMLState& state, MRectT<int> rect, bool inverted) override;
    bool IsPlastic() const override;

    /** Reads "height", "padding", "border", "borderalpha" and "cellspaces". */
    void ProcessAttributes(const MAttributeList& attributes);

    /**
     * The total width of the cells that take no percentage, setting their ComputedWidth;
     * cells sharing the rest get their percentage (what the given ones leave, dealt out in
     * order; never below 0) and keep it.
     */
    int GetConstantWidthCellSum(MSTMLState& state);

    /** Padding plus border on each side, in pixels. */
    int GetEdge(MSTMLState& state) const;

    /** The cells, left to right. */
    MList<MSTMLTableCell> Cells;
    /** Attribute "height". */
    MSTMLSize RowHeight;
    /** Attribute "padding", standard units. */
    int16_t Padding = 0;
    /** Attribute "borderalpha" (hexadecimal). */
    uint8_t BorderAlpha = 255;
    /** Attribute "border": number of outlines, standard units. */
    int16_t Border = 0;
    /** Attribute "cellspaces": pixels between neighbouring cells. */
    int16_t CellSpaces = 0;

private:
    /** The percentage cells' ComputedWidth for a row width, after GetConstantWidthCellSum. */
    void ComputePercentageWidths(MSTMLState& state, int width, long long constantSum);
    /** A fixed height (a metric, or units other than 0) in pixels; `fixed` false when the height follows the cells. */
    int GetFixedHeight(MSTMLState& state, bool& fixed) const;
};
