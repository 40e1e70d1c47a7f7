#pragma once

#include "kernel/MEvent.h"
#include "kernel/MList.h"
#include "graphics/MTagSet.h"
#include "mwindows/core/MContent.h"
#include "mwindows/core/MControl.h"
#include "mwindows/core/MShowControlAsWindow.h"
#include "mwindows/values/MTypeStorage.h"

#include <cstdint>
#include <vector>

class MButton;

//==============================================================================
// MTabSet: the toolkit's row of tabs. A tab shows a content and may own a page (a control
// elsewhere in the window) that is visible while the tab is selected. The tabs scroll with two
// arrow buttons when they do not fit, or share the width when all must fit.
//==============================================================================

/**
 * Tabs are kept in the order they were added (the tab index); an optional display order maps
 * display positions to tab indices and lets the user reorder tabs by dragging. Every operation
 * that takes or reports a position uses display positions. The selection is a display position,
 * read clamped to the tabs; it may be bound to an int of the owner. Selecting with the mouse,
 * the keys or SetSelected(…, notify) queues the change event when the selection changed; a
 * context-menu choice queues it always. GUI thread only.
 */
class MTabSet : public MControl
{
public:
    /** Bits of Options. */
    enum OptionBits : std::uint8_t
    {
        FitAllButtons = 0x01,
        EqualWidths = 0x02,
        TabPopups = 0x04,
        /** Only with FitAllButtons. */
        VerticalTabs = 0x08,
        /** The window's minimal size is detected again after a selection. */
        AdaptWindowSize = 0x10,
        EnableButtons = 0x20,
    };

    /** The tag under which enable buttons and pop-up pages keep their display position. */
    static constexpr std::uint32_t PositionTag = MTagSetT<16>::MakeTag("TsPo");

    /** One tab; the owner may read and write its fields after AddButton returned it. */
    class Button
    {
    public:
        Button(const MContent& content, MControl* page);
        Button(const Button&) = delete;
        Button& operator=(const Button&) = delete;
        /** Puts an open pop-up page back. */
        ~Button();

        MControl* Page = nullptr;
        MContent Content;
        /** Painted while the enable flag is off: text and image at opacity 80. */
        MContent DimmedContent;
        /** Colours whose alpha is 0 count as not set. */
        MColor FaceColor{0, 0, 0, 0};
        MColor SelectedFaceColor{0, 0, 0, 0};
        /** Measured width of the content (its height for vertical tabs), pixels. */
        int Width = 0;
        /** The owner's switch of this tab, or null; the byte must outlive the tab set. */
        char* EnableFlag = nullptr;
        MShowControlAsWindow Popup;
        MTagSetT<4> Tags;
        /** "TabContainer": buttons at the right end of the tab; created on demand, a child of the tab set. */
        MControl* Container = nullptr;
        /** The buttons of the container (owned by the container). */
        std::vector<MButton*> ContainerButtons;
        /** Queued when the user switches the tab's enable flag. */
        MEvent<MOnNotifyParams> OnNotify;
        MButton* EnableButton = nullptr;
    };

    /** Bit 0 of fitAll sets FitAllButtons; EnableButtons is on. */
    MTabSet(MControl& parent, const MStringT<60>& id, int fitAll);
    /** The XML form: fit all on. */
    MTabSet(MControl& parent, const MStringT<60>& id);
    ~MTabSet() override;

    //==========================================================================
    // MControl

    /** "fitallbuttons" and the "items" element's "item" children (tabs without pages). */
    void LoadDefinition(MXmlItem& element) override;
    /** Puts every open pop-up page back first. */
    void BeforeDestruction() override;
    void GetMinimalClientAreaSize(int& width, int& height) override;
    /** 0 with FitAllButtons, else 3. */
    std::uint8_t DetectResizability() override;
    void InitializeControl() override;
    void Paint(MDrawer& drawer) override;
    /** Shows the selected tab's page, hides the others, scrolls and updates the sub-controls. */
    void Actualise() override;
    void GetHelpInfo(MXmlItem& help) override;
    bool HasHelpInfo() override { return true; }
    /** Offers keys to the selected tab's page's keyboard shortcuts, wherever the focus is. */
    int PreEvent(MControl* target, const MSystemEventParams& event) override;
    int Event(const MSystemEventParams& event) override;
    MStdCursor::Enum GetCursor(MVector2DT<int> position, MCursor** cursor) override;
    /** "selected": the clamped selected position. */
    bool SaveState(MXmlItem& item) override;
    /** "selected" (or the current one), clamped, selected without the change event. */
    void LoadState(MXmlItem& item) override;

    /** Paints one tab's content into rect (a subclass may paint tabs differently). */
    virtual void PaintItemContent(MDrawer& drawer, int position, MRectT<int> rect, MControlState::Set state);
    /** The menu of tabs at the pointer. */
    virtual void ContextMenu();

    //==========================================================================
    // Tabs

    /** Appends a tab (the page is shown when it is the first tab, else hidden); no layout. The third argument has no effect. */
    Button& AddButton(const MContent& content, MControl* page, int unused = 0);
    void CreateTabContainer(Button& tab);
    /** Adds a button made by the caller as a child of the tab's container; with spacer a 6 x 6 spacer goes first when the row is not empty. */
    void AddTabContainerButton(Button& tab, MButton& button, char spacer);
    int GetCount() const noexcept { return Tabs.Count; }
    /** The tab at a display position (0 … count − 1). */
    Button& GetTab(int position);
    /** The selected display position (the stored one clamped); 0 without tabs. */
    int GetSelected() const noexcept;
    /** Selects: a bound storage binds the selection, one with a value writes it, an empty one returns to the own int. */
    void SetSelected(MTypeStorage<int, int> selection, char notify);
    bool ShowTabPopup(int position);
    void CloseTabPopup(int position);
    /** Queues the enable-changed event and the tab's notify event; re-initialises the window. */
    void ProcessEnableButtonClick(int position);

    //==========================================================================
    // Layout

    /** The tab's rectangle in the tab set's coordinates. */
    MRectT<int> GetButtonRect(int position);
    /** The first display position whose rectangle holds the point (own coordinates); −1 when none. */
    int GetButtonAtPos(MVector2DT<int> point);
    /** Scrolls so that the tab is visible (scrolling arrangement only). */
    void EnsureVisible(int position);
    /** Scroll buttons, enable buttons and the containers' places. */
    void ActualiseSubControls();

    void OnLeftButtonClick(MOnClickParams& params);
    void OnRightButtonClick(MOnClickParams& params);
    void OnEnableButton(MOnClickParams& params);
    void OnContextMenuHandler(MOnNotifyParams& params);
    void OnPopupCloseHandler(MOnNotifyParams& params);

    //==========================================================================
    // Data

    MList<Button> Tabs;
    /** Display position → tab index; not owned; null: the tab order. */
    std::vector<int>* DisplayOrder = nullptr;
    MTypeStorage<int, int> Selection;
    int HoverIndex = -1;
    /** Pixels the tabs are shifted left in the scrolling arrangement, never negative. */
    int TabScrollOffset = 0;
    int ActualiseDepth = 0;
    int PressedIndex = -1;
    MButton* LeftButton = nullptr;
    MButton* RightButton = nullptr;
    /** Queued with the display position of a tab whose enable switch changed. */
    MEvent<MOnItemParams<int>> OnEnableChanged;
    /** Runs at once with (from, to) display positions of a drag reorder. */
    MEvent<MOnItemParams<MVector2DT<int>>> OnTabMoved;
    std::uint8_t Options = EnableButtons;

private:
    int TabIndex(int position) const;
    int Clamped(int value) const noexcept;
    bool Has(std::uint8_t option) const noexcept { return (Options & option) != 0; }
    /** Sizes the window again after the pages changed, then re-initialises it. */
    void ResizeWindow();
    /** Re-initialises an initialised window, as a re-initialisation after a change does. */
    void ReInitializeWindow();
    void QueueChange();
    /** The tab-set position of a window event. */
    MVector2DT<int> Local(const MSystemEventParams& event) const noexcept;
    int HandleLeftDown(const MSystemEventParams& event);
    void HandleMove(const MSystemEventParams& event);
};
