/*
 * Keeps a row of tabs and shows the page of the selected one. SetSelected stores the new
 * selection, lets Actualise switch the pages' visibility, has the window sized again and queues
 * the change event. Callers work with display positions, which GetTab translates through
 * DisplayOrder into places in Tabs. A page can also be shown in its own pop-up; it then carries
 * its position in a tag, by which the close handler finds the tab again. While it is popped up,
 * selecting its tab shows the pop-up and leaves the selection as it was.
 */
#include "mwindows/controls/MTabSet.h"

#include "kernel/MException.h"
#include "kernel/MVariant.h"
#include "kernel/MXmlItem.h"
#include "graphics/MDrawer.h"
#include "platform/MWindowSystem.h"
#include "mwindows/controls/MButton.h"
#include "mwindows/controls/MButtonVariants.h"
#include "mwindows/controls/MControlsSupport_p.h"
#include "mwindows/controls/MPanel.h"
#include "mwindows/core/MControlContent.h"
#include "mwindows/core/MControlServices.h"
#include "mwindows/layouts/MLayoutSide.h"
#include "mwindows/styles/MStyle.h"

#include <algorithm>
#include <cstdint>

using MControlsDetail::NotInitializedScope;

namespace
{
/** The content at the opacity of text and image. */
MContent WithOpacity(const MContent& content, unsigned char alpha)
{
    MContent copy = content;
    MContentData& data = copy.Change();
    // Text and image have separate opacities; setting both makes an icon fade together with its
    // caption.
    data.Alpha = alpha;
    data.ImageAlpha = alpha;
    return copy;
}

// The number itself is stored in the pointer's bits. Nothing is allocated, so the tag must not be
// dereferenced or freed; GetPosition reverses the casts.
void SetPosition(MControl& control, int position)
{
    control.Tags.SetPointer(MTabSet::PositionTag, reinterpret_cast<void*>(static_cast<std::intptr_t>(position)));
}

int GetPosition(const MControl& control)
{
    return static_cast<int>(reinterpret_cast<std::intptr_t>(control.Tags.GetPointer(MTabSet::PositionTag)));
}

/** A scroll button of the tab set: an arrow icon, no tab stop, the tab set's help. */
MButton* CreateScrollButton(MTabSet& tabSet, const char* id, MStdIcon::Enum icon)
{
    auto* button = new MRepeaterButton(tabSet, id, MContent(icon));
    button->DetectMinimalSize();
    button->Flags.TabStop = false;
    button->Flags.UseParentHelp = true;
    return button;
}
} // namespace

//==============================================================================
// Tabs

MTabSet::Button::Button(const MContent& content, MControl* page)
    : Page(page), Content(content), DimmedContent(WithOpacity(content, 80))
{
}

MTabSet::Button::~Button()
{
    // The pop-up is closed while the tab's other members still exist.
    Popup.Hide();
    Tags.Clear();
}

MTabSet::MTabSet(MControl& parent, const MStringT<60>& id, int fitAll) : MControl(parent, id)
{
    // Only the lowest bit of fitAll counts: 1 and 3 fit all the tabs, 0 and 2 do not.
    // EnableButtons is on from the start in either case.
    Options = static_cast<std::uint8_t>(((fitAll & 1) != 0 ? FitAllButtons : 0) | EnableButtons);
    ControlType = MControlType::TabSet;
    LayoutRatio.Y = 0;
    Flags.TrackHover = true;
    LeftButton = CreateScrollButton(*this, "Left", MStdIcon::LeftTriangle);
    RightButton = CreateScrollButton(*this, "Right", MStdIcon::RightTriangle);
    (new MLayoutLeft(*this))->Add(*LeftButton);
    (new MLayoutRight(*this))->Add(*RightButton);
    LeftButton->OnClick.Add(this, &MTabSet::OnLeftButtonClick);
    RightButton->OnClick.Add(this, &MTabSet::OnRightButtonClick);
    // The scroll buttons are created in both modes and merely hidden when all tabs fit, so
    // LoadDefinition can switch the mode later by changing their visibility.
    const bool scrolling = !Has(FitAllButtons);
    LeftButton->Flags.Visible = scrolling;
    RightButton->Flags.Visible = scrolling;
}

MTabSet::MTabSet(MControl& parent, const MStringT<60>& id) : MTabSet(parent, id, 1) {}

MTabSet::~MTabSet()
{
    // The tabs put their pop-up pages back before the control tree goes.
    Tabs.DeleteAllFrom(0);
}

MTabSet::Button& MTabSet::AddButton(const MContent& content, MControl* page, int)
{
    auto* tab = new Button(content, page);
    Tabs.Add(tab);
    // The new tab is already counted, so a count of 1 means it is the first. Its page shows and
    // later pages start hidden, which matches a selection of 0.
    if (page != nullptr)
        page->Flags.Visible = Tabs.Count == 1;
    return *tab;
}

void MTabSet::CreateTabContainer(Button& tab)
{
    // Repeated calls keep the first container, so AddTabContainerButton can call this for every
    // button.
    if (tab.Container != nullptr)
        return;
    auto* container = new MContainer(*this, "TabContainer");
    // Placed by the tab set itself, in its own coordinates.
    container->Flags.OverlayControl = true;
    container->Flags.AutoSize = false;
    // AddTabContainerButton takes this layout as Layouts[0], so it has to be the container's
    // first.
    new MLayoutHorizontal(*container);
    tab.Container = container;
}

void MTabSet::AddTabContainerButton(Button& tab, MButton& button, char spacer)
{
    CreateTabContainer(tab);
    MLayout& layout = *tab.Container->Layouts[0];
    // The first button gets no spacer in front of it, even when one is asked for.
    if (spacer && layout.Controls.Count > 0)
    {
        auto* space = new MSpacer(*tab.Container, MStringT<60>(), 6, 6);
        // The spacer goes in front of the button, which the caller created first.
        layout.Add(*space);
    }
    layout.Add(button);
    button.ControlType = MControlType::NoBackground;
    button.LayoutRatio.X = 0;
    button.PressedOverlayAlpha = 0;
    tab.ContainerButtons.push_back(&button);
}

// Translates a display position into an index in Tabs. With the order {2, 0, 1}, position 0 gives
// 2, and position 5 is clamped to 2 and gives 1. Without an order the position is returned
// unchanged, not clamped.
int MTabSet::TabIndex(int position) const
{
    if (DisplayOrder == nullptr)
        return position;
    const int count = static_cast<int>(DisplayOrder->size());
    return (*DisplayOrder)[std::clamp(position, 0, count - 1)];
}

// Needs at least one tab. An index out of range gives the first or last tab instead of failing, so
// callers that must reject a bad position have to check it themselves.
MTabSet::Button& MTabSet::GetTab(int position)
{
    return *Tabs[std::clamp(TabIndex(position), 0, Tabs.Count - 1)];
}

// With 3 tabs, 7 becomes 2 and -1 becomes 0. The test for no tabs keeps std::clamp from getting an
// upper bound below the lower one.
int MTabSet::Clamped(int value) const noexcept
{
    return Tabs.Count == 0 ? 0 : std::clamp(value, 0, Tabs.Count - 1);
}

int MTabSet::GetSelected() const noexcept
{
    // Clamped on each read, because the stored number may lie outside the present tabs, for
    // instance when it is bound to a variable that other code changes.
    return Clamped(Selection.Get());
}

//==============================================================================
// Selection

void MTabSet::SetSelected(MTypeStorage<int, int> selection, char notify)
{
    if (Tabs.Count == 0)
        return;
    const int target = Clamped(selection.Get());
    // A popped-up page is not switched into the tab set. Its pop-up is shown, and the call ends
    // without a new selection or a change event.
    if (GetTab(target).Popup.Control != nullptr)
    {
        ShowTabPopup(target);
        if (Has(AdaptWindowSize))
            Window->DetectMinimalSize();
        return;
    }
    // The argument comes in three kinds: a bound one replaces the binding, a plain value is
    // written into the present storage, and an empty one releases an existing binding.
    if (selection.IsBound())
    {
        // Compares addresses, not values: binding to another variable that holds the same number
        // still goes through.
        if (&Selection.Get() == &selection.Get())
            return;
        Selection = selection;
    }
    else if (selection.HasValue())
    {
        // The request is compared before clamping. With 3 tabs and 2 selected, a request for 7
        // counts as different, is written and is then brought back to 2 below.
        if (Selection.Get() == selection.Get())
            return;
        Selection.Write(selection.Get());
    }
    else
    {
        if (!Selection.IsBound())
            return;
        // The current value is carried over into unbound storage, so releasing the binding does
        // not move the selection.
        Selection = MTypeStorage<int, int>(Selection.Get());
    }
    Selection.Write(Clamped(Selection.Get()));
    Selection.MarkSet();
    {
        // The braces end this scope before ResizeWindow runs, because ReInitializeWindow tests the
        // window's Initialized flag.
        NotInitializedScope scope(*Window);
        Actualise();
    }
    // Comes after Actualise, since the sizes have to be detected with the new page visible and the
    // old one hidden.
    ResizeWindow();
    if (notify)
        QueueChange();
    // A window whose sizes are still not set up after that pass (it does not detect them itself,
    // or a handler invalidated them meanwhile) is re-initialised once more.
    if (!Window->Flags.SizeDetected)
        ReInitializeWindow();
}

void MTabSet::ResizeWindow()
{
    MControl& window = *Window;
    // A window that follows its minimal size shrinks to the new page's needs as well as growing.
    if (window.Flags.ExactMinimalWidth || window.Flags.ExactMinimalHeight)
        window.RedetectMinimalSizeAndSetSizeToMinimum(false);
    else if (Has(AdaptWindowSize))
        window.DetectMinimalSize();
    ReInitializeWindow();
}

void MTabSet::ReInitializeWindow()
{
    // A window that is not initialised yet is left alone, so selecting a tab while it is being
    // built does not initialise it early.
    if (Window->Flags.Initialized)
        Window->Initialize();
}

void MTabSet::QueueChange()
{
    MOnNotifyParams params;
    // The event carries only its sender; a handler gets the new position from GetSelected.
    params.Sender = this;
    OnChange.Execute(MEventProcessor::Global, params);
}

void MTabSet::Actualise()
{
    // Changing visibility or refreshing the children may lead back here. The nested call returns
    // at once and the outer one finishes the work.
    if (ActualiseDepth > 0)
        return;
    ++ActualiseDepth;
    try
    {
        const int selected = GetSelected();
        for (int position = 0; position < Tabs.Count; ++position)
        {
            Button& tab = GetTab(position);
            // The other pages are hidden before the selected one is shown, so two never show
            // together in the tab set. A popped-up page is skipped, as hiding it would empty its
            // pop-up.
            if (tab.Page != nullptr && position != selected && tab.Popup.Control == nullptr)
                tab.Page->SetVisible(false);
        }
        if (Tabs.Count > 0 && GetTab(selected).Page != nullptr)
            GetTab(selected).Page->SetVisible(true);
        EnsureVisible(selected);
        ActualiseSubControls();
    }
    catch (MException&)
    {
    }
    catch (...)
    {
        MReportSystemException("MTabSet::Actualise");
    }
    // Both handlers above fall through to here. A depth left above 0 would turn each later call
    // into a no-op.
    --ActualiseDepth;
}

//==============================================================================
// Pop-ups, enable switches and the menu of tabs

bool MTabSet::ShowTabPopup(int position)
{
    Button& tab = GetTab(position);
    if (!Has(TabPopups) || tab.Page == nullptr)
        return false;
    // The page is already popped up: the existing pop-up content is laid out again if it was
    // initialised, and shown, instead of opening a second one.
    if (MControl* shown = tab.Popup.Control; shown != nullptr)
    {
        if (shown->Flags.Initialized)
            shown->Initialize();
        shown->Show();
        return true;
    }
    // OnPopupCloseHandler receives only the page, so the page has to carry its position before it
    // can be closed.
    SetPosition(*tab.Page, position);
    // A page can be popped up many times; a plain add would register the handler again at each
    // opening.
    tab.Page->OnClose.AddAvoidDuplicates(this, &MTabSet::OnPopupCloseHandler);
    tab.Popup.Show(*tab.Page, *this, tab.Content.GetText());
    return true;
}

void MTabSet::CloseTabPopup(int position)
{
    Button& tab = GetTab(position);
    if (Has(TabPopups) && tab.Popup.Control != nullptr)
        tab.Popup.Hide();
}

void MTabSet::OnPopupCloseHandler(MOnNotifyParams& params)
{
    MControl* page = params.GetControl();
    if (page == nullptr)
        return;
    const int position = GetPosition(*page);
    // The tag alone is not enough. GetTab clamps, so a bad position would pick the first or last
    // tab, and the page comparison catches a tag that no longer matches its tab.
    if (position >= 0 && position < Tabs.Count && GetTab(position).Page == page)
        CloseTabPopup(position);
}

void MTabSet::ProcessEnableButtonClick(int position)
{
    MOnItemParams<int> changed;
    changed.Sender = this;
    changed.Item = position;
    // Listeners of the whole tab set come first, with the position as Item; those of the single
    // tab follow, with it as Value. The window is laid out again after both calls.
    OnEnableChanged.Execute(MEventProcessor::Global, changed);
    MOnNotifyParams notify;
    notify.Sender = this;
    notify.Value = position;
    GetTab(position).OnNotify.Execute(MEventProcessor::Global, notify);
    ReInitializeWindow();
}

void MTabSet::OnEnableButton(MOnClickParams& params)
{
    // The position comes from the clicked button's tag, so an enable button has to be tagged with
    // the position of its tab.
    if (MControl* button = params.GetControl(); button != nullptr)
        ProcessEnableButtonClick(GetPosition(*button));
}

void MTabSet::ContextMenu()
{
    MControlServices* services = MControlServices::Get();
    if (services == nullptr)
        return;
    std::vector<MPopupMenuItem> items;
    for (int position = 0; position < Tabs.Count; ++position)
    {
        MPopupMenuItem item;
        item.Text = GetTab(position).Content.GetText();
        // The display position serves as the item's ID and comes back as params.Value in
        // OnContextMenuHandler.
        item.ID = position;
        item.Content = GetTab(position).Content;
        items.push_back(item);
    }
    services->ShowControlMenu(*this, "Menu", items,
                              static_cast<MControlServices::MenuHandler>(&MTabSet::OnContextMenuHandler));
}

void MTabSet::OnContextMenuHandler(MOnNotifyParams& params)
{
    // SetSelected is told not to notify because the event is queued below. It is therefore queued
    // once per choice, even when the tab was selected already and SetSelected returned early.
    SetSelected(MTypeStorage<int, int>(static_cast<int>(params.Value)), 0);
    QueueChange();
}

//==============================================================================
// Definition, state, help and life

void MTabSet::LoadDefinition(MXmlItem& element)
{
    MControl::LoadDefinition(element);
    if (element.HasAttribute("fitallbuttons"))
    {
        // GetAttribute takes no name and reads the attribute that HasAttribute has just found, so
        // no other lookup may come between them.
        const bool fitAll = element.GetAttribute().GetInt32() != 0;
        // Only the FitAllButtons bit changes; the other options keep their state.
        Options = static_cast<std::uint8_t>(fitAll ? Options | FitAllButtons : Options & ~FitAllButtons);
        LeftButton->Flags.Visible = !fitAll;
        RightButton->Flags.Visible = !fitAll;
    }
    if (MXmlItem* items = element.GetExistingSubItem("items"); items != nullptr)
        for (MXmlItem* item = items->GetFirstChild(); item != nullptr; item = item->GetNext())
            if (item->GetName() == "item")
            {
                MContent content(MStringT<60>(), MSet<char>(8));
                content.LoadDefinition(*item);
                // Tabs from a definition start without a page, so selecting one shows no page
                // until one is assigned.
                AddButton(content, nullptr);
            }
}

bool MTabSet::SaveState(MXmlItem& item)
{
    MControl::SaveState(item);
    item.SetAttribute("selected", MVariant(static_cast<std::int32_t>(GetSelected())));
    return true;
}

void MTabSet::LoadState(MXmlItem& item)
{
    MControl::LoadState(item);
    // A state without the attribute keeps the current selection.
    const int selected = item.HasAttribute("selected") ? item.GetAttribute().GetInt32() : GetSelected();
    // A state saved with more tabs still loads: a saved 5 with 3 tabs selects 2. Restoring queues
    // no change event.
    SetSelected(MTypeStorage<int, int>(Clamped(selected)), 0);
}

void MTabSet::GetHelpInfo(MXmlItem& help)
{
    MControl::GetHelpInfo(help);
    help.SetAttribute("controlname", MStringT<60>("Tab-set"));
    help.SetAttribute("control",
                      MStringT<60>("Tab-set is typically used wherever there is too much to edit, but not enough space "
                                   "to display it all. It can be also used to switch between possible alternatives."));
    for (const char* line :
         {"<control>Left mouse button</control> selects a tab.",
          "<control>Ctrl + Left mouse button or Right mouse button</control> displays the whole tab in a pop-up window "
          "(this is not used for all sets of tabs). This comes handy when you want to have multiple tabs visible at "
          "the same time.",
          "<control>Left and Right arrows</control> select the neighbouring tab.",
          "Click on one of the buttons on the border to scroll the control and show tabs that are currently invisible."})
        help.AddSubItem("controlitem")->SetValue(MVariant(MStringT<60>(line)));
}

void MTabSet::BeforeDestruction()
{
    // Pop-ups are closed before the base starts taking the control down, while the tabs and their
    // pages are still there.
    if (Has(TabPopups))
        for (Button* tab : Tabs)
            tab->Popup.Hide();
    MControl::BeforeDestruction();
}

void MTabSet::InitializeControl()
{
    // The containers have AutoSize off, so their sizes are detected here, before the base
    // initialises the control.
    for (Button* tab : Tabs)
    {
        if (tab->EnableButton != nullptr)
            tab->EnableButton->Flags.Visible = true;
        if (tab->Container != nullptr)
            tab->Container->DetectMinimalSize();
    }
    MControl::InitializeControl();
    {
        NotInitializedScope scope(*Window);
        Actualise();
    }
    // Actualise refreshed the children while the scope was in force; this repeats it after the
    // scope has ended.
    ActualiseSubControls();
}

std::uint8_t MTabSet::DetectResizability()
{
    // The answer follows the FitAllButtons option, so it also changes when LoadDefinition switches
    // the mode.
    return Has(FitAllButtons) ? 0 : 3;
}
