#pragma once

// The item tree of styled-text markup: the drawing state handed down while measuring and
// painting, the item base with its measuring and painting protocol, the background painting
// shared by all items (fill, inversion, border) and the container that stacks items.

#include "graphics/MDrawerTypes.h"
#include "graphics/MRect.h"
#include "kernel/MColor.h"
#include "kernel/MKernelForward.h"
#include "kernel/MList.h"
#include "graphics/MGraphicsForward.h"
#include "mwindows/MWindowsForward.h"

#include <cstdint>
#include <memory>

//==============================================================================
// MSTMLState

/**
 * What one measuring or painting pass hands to every item: built by the caller on the stack,
 * passed by reference, never stored by an item. While a state is in use, the document and the
 * drawer's answers (fonts, metrics, unit conversions) stay as they are.
 */
struct MSTMLState
{
    /** A pass identity that no state made before has had. */
    static uint64_t NewPass() noexcept;

    /** The document being measured or painted (its picture table); not owned. */
    MSTML* Document = nullptr;
    /** Answers fonts, colours, icons, metrics and unit conversions, and paints; not owned. */
    MDrawer* Drawer = nullptr;
    /** The font of words that name none; MStdFont::Normal when the caller has none. */
    MStdFont::Enum Font = MStdFont::Normal;
    /** The colour of words that name none. */
    MColor TextColor;
    /**
     * Tells the measurements that items keep for the rest of a pass (the natural widths of
     * autosized cells) from those of earlier passes; copies of a state share it.
     */
    uint64_t Pass = NewPass();
};

//==============================================================================
// MSTMLItem

/**
 * Base of every item of a markup document. An item is measured and painted in this order for
 * one size: Prepare for the target size (which stores Height), then Paint. The Compute...
 * queries may run at any time and change no Height. Items are built while the document is
 * parsed and read-only afterwards; used by one thread at a time. Not copyable: Duplicate
 * makes deep copies.
 */
class MSTMLItem
{
public:
    MSTMLItem() = default;
    virtual ~MSTMLItem();
    MSTMLItem& operator=(const MSTMLItem&) = delete;

    /** A deep copy owned by the caller; the base makes none (null). */
    virtual std::unique_ptr<MSTMLItem> Duplicate() const;

    /** Lays the item out for a width and the height left; stores and returns Height. Base: 0. */
    virtual int Prepare(MSTMLState& state, MVector2DT<int> size);

    /**
     * The height the item needs at the given width; writes the width it then occupies into
     * usedWidth. Base: 0, usedWidth untouched.
     */
    virtual int ComputeMinimalHeight(MSTMLState& state, int width, int& usedWidth);

    /** The narrowest width the item can be laid out in (its widest unbreakable part). Base: 0. */
    virtual int ComputeTotallyMinimalWidth(MSTMLState& state);

    /** The lowest height the item can have (one line of text, fixed sizes). Base: 0. */
    virtual int ComputeTotallyMinimalHeight(MSTMLState& state);

    /**
     * Paints the item into rect (inclusive, normally Height high); inverted tells that an
     * enclosing item is painted inverted. Base: nothing.
     */
    virtual void Paint(MSTMLState& state, MRectT<int> rect, bool inverted);

    /** True when the item's height depends on its width (wrapped text). Base: false. */
    virtual bool IsPlastic() const;

    /**
     * Reads the generic attributes "invert" (decimal, not 0 sets Invert), "fillalpha"
     * (hexadecimal byte) and "fill" (colour text); names without regard to case, the last of
     * a name winning.
     */
    void ProcessAttributes(const MAttributeList& attributes);

    /**
     * Paints the item's background into rect and returns whether its content is painted
     * inverted: with Invert, a fill in the text colour (complemented inside an inverted item)
     * and the opposite content flag; otherwise `border` outlines in the text colour at
     * borderAlpha, then a fill in the text colour at FillAlpha or in Fill (content then
     * painted normally). Fills run as two vertical gradients that turn 16 levels lighter or
     * darker towards the middle row.
     */
    bool InvertRect(MSTMLState& state, MRectT<int> rect, bool inverted, int border, uint8_t borderAlpha);

    /** Height from the last Prepare, in pixels; painting stacks items by it. */
    int32_t Height = 0;
    /** Attribute "invert": the background in the text colour, the content inverted. */
    bool Invert = false;
    /** Attribute "fillalpha": the background in the text colour at this opacity (0: none). */
    uint8_t FillAlpha = 0;
    /** Attribute "fill": the background colour, used only when its alpha is not 0. */
    MColor Fill{255, 255, 255, 0};

protected:
    /** Copies the item fields (for the derived classes' copies). */
    MSTMLItem(const MSTMLItem&) = default;

    /**
     * Fills rect with colour at its top and bottom rows and its partner (16 levels lighter when
     * the colour is dark, darker when it is bright) at the middle row, as two vertical gradients.
     */
    static void FillDoubleGradient(MDrawer& drawer, MRectT<int> rect, MColor colour);
};

//==============================================================================
// MSTMLContainer

/**
 * An item holding an ordered list of child items, stacked from top to bottom. Owns its
 * children.
 */
class MSTMLContainer : public MSTMLItem
{
public:
    MSTMLContainer() = default;
    /** The item fields and a Duplicate of every child, in order. */
    MSTMLContainer(const MSTMLContainer& source);
    ~MSTMLContainer() override;

    /** A plain container copy, also of a document or cell's container part when they do not override. */
    std::unique_ptr<MSTMLItem> Duplicate() const override;
    /** Each child gets the width and the height its predecessors left; Height = min(sum, height). */
    int Prepare(MSTMLState& state, MVector2DT<int> size) override;
    /** The children's heights summed at the same width; usedWidth = their widest. */
    int ComputeMinimalHeight(MSTMLState& state, int width, int& usedWidth) override;
    /** The widest child's (0 without children). */
    int ComputeTotallyMinimalWidth(MSTMLState& state) override;
    /** The children's values summed. */
    int ComputeTotallyMinimalHeight(MSTMLState& state) override;
    /** The background, then the children one below the other from rect's top (not clipped). */
    void Paint(MSTMLState& state, MRectT<int> rect, bool inverted) override;
    /** True as soon as one child is plastic. */
    bool IsPlastic() const override;

    /** Appends an item (null is ignored) and returns it. */
    MSTMLItem* Add(std::unique_ptr<MSTMLItem> item);

    /** The children in document order. */
    MList<MSTMLItem> Items;

protected:
    /** Paints the children one below the other from the top-left corner (left, top), each rect right wide. */
    void PaintItems(MSTMLState& state, int left, int top, int right, bool inverted);
};
