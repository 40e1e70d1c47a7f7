#pragma once

#include "kernel/MList.h"
#include "kernel/MString.h"
#include "graphics/MRect.h"
#include "mwindows/core/MContent.h"
#include "mwindows/core/MControlValue.h"
#include "mwindows/values/MTypeStorage.h"

#include <cstdint>

//==============================================================================
// MSelector: one of several items (texts, icons, bitmaps) side by side or in a grid, chosen
// with a click or the Left and Right keys.
//==============================================================================

/**
 * A value control that paints itself: its items share the client rectangle in equal cells, the
 * selected item on a fill of the style's selector colour, the item under the pointer on a faint
 * one. The selected index is the selector's own or an outside integer (SetSelected); with a value
 * bound, its available values are the items and the index follows the value's ratio.
 *
 * Unless FreeSelection is set, the index is kept to the items. Choosing by mouse or keys queues
 * the change event on MEventProcessor::Global. GUI thread only.
 */
class MSelector : public MControlValue
{
public:
    /** One item: its cell in control coordinates (empty until laid out) and what it shows. */
    struct Item
    {
        MRectT<int> Rect{0, 0, -1, -1};
        MContent Content;
    };

    /** Bits of Settings. */
    enum SettingBits : std::uint8_t
    {
        /** Items in rows of Columns instead of one row. */
        GridArrangement = 0x1,
        /** The index may name no item. */
        FreeSelection = 0x2,
        /** The selected item's content is painted with the control's inversion toggled. */
        InvertSelectedItem = 0x4,
    };

    /**
     * A selector bound to value (may be null; owned with ownsValue); with itemsFromValue and a
     * value, its available values become the items.
     */
    MSelector(MControl& parent, const MStringT<60>& id, MValue* value = nullptr, bool ownsValue = false,
              bool itemsFromValue = true);
    ~MSelector() override;

    //==========================================================================
    // MControl and MControlValue

    /** The control and content attributes, then one item per "item" child made from its value. */
    void LoadDefinition(MXmlItem& item) override;
    /** The items' size: columns × (widest + spacing) by rows × (tallest + spacing); 16 × 16 units without items. */
    void GetMinimalClientAreaSize(int& width, int& height) override;
    /** Both ways in the grid arrangement. */
    std::uint8_t DetectResizability() override;
    /** Actualise, then the value control's initialisation, then the items' cells. */
    void InitializeControl() override;
    void Paint(MDrawer& drawer) override;
    /** Repaints, refreshes the content and, with a value, selects the item of the value's ratio. */
    void Actualise() override;
    int Event(const MSystemEventParams& event) override;
    /** The link cursor everywhere. */
    MStdCursor::Enum GetCursor(MVector2DT<int> position, MCursor** cursor) override;
    /** "selected". */
    bool SaveState(MXmlItem& item) override;
    /** "selected", kept to the items, without change event; without it the value control's state. */
    void LoadState(MXmlItem& item) override;
    /** SetValue with the items rebuilt. */
    void SetValue(MValue* value, bool owns) override;

    //==========================================================================
    // Items and selection

    /** Binds value (the old one is deleted when owned); with rebuild the items are made anew from it. */
    void SetValue(MValue* value, bool owns, bool rebuild);
    /** Appends an item showing a centred copy of content. */
    void AddItem(const MContent& content);
    /** Deletes the items; the index becomes 0. */
    void ClearItems();
    /** One item per available value of value, and the index of its ratio (no change event). */
    void AddItemsFromValue(MValue& value);
    /**
     * A bound storage makes the index that integer, one with a value sets the index in use, an
     * empty one returns to the selector's own index. When that changed anything: the index is
     * kept to the items (unless FreeSelection), written to the value, the control re-initialised
     * and, with notify, the change event queued.
     */
    void SetSelected(const MTypeStorage<int, int>& selected, bool notify);
    int GetSelected() const noexcept { return Selected.Get(); }
    /** The measured size of the items first … last: largest width and height (0, 0 for none). */
    MVector2DT<int> GetMinimalItemsSize(int first, int last);

    //==========================================================================
    // Data

    MList<Item> Items;
    /** The item under the pointer; -1 when none. */
    int Hovered = -1;
    /** Items per row in the grid arrangement. */
    std::int32_t Columns = 1;
    /** Pixels added to the widest item's width and the tallest item's height. */
    std::int32_t ItemSpacing = 2;
    /** SettingBits. */
    std::uint8_t Settings = 0;
    /** Colourising strength and opacity of the selector colour; -1: the style's defaults. */
    std::int16_t SelectionColorize = -1;
    std::int16_t SelectionAlpha = -1;
    /** Opacity of the frame around the selected item; 0: no frame. */
    std::uint8_t SelectionFrameAlpha = 0;
    /** Width of that frame, standard units. */
    std::uint8_t SelectionFrameSize = 3;

    bool HasSetting(std::uint8_t bit) const noexcept { return (Settings & bit) != 0; }

private:
    /** Columns and rows of the present arrangement (columns at least 1). */
    void GetGrid(int& columns, int& rows) const noexcept;
    /** The index of the value's ratio among count available values. */
    static int IndexOfRatio(const MValue& value);
    /** The index kept to the items, unless FreeSelection. */
    int Limited(int index) const noexcept;
    /** The first laid-out item holding the point (control coordinates); -1 when none. */
    int ItemAt(MVector2DT<int> position) const noexcept;
    /** The hovered item becomes the one under the point; repaints when it changed. */
    void UpdateHover(MVector2DT<int> position);
    /** Selects an index with notification (through SetSelected). */
    void Select(int index);

    MTypeStorage<int, int> Selected;
    /** Set while InitializeControl runs: Actualise then leaves the re-initialisation to it. */
    bool Initializing = false;
};
