/*
 * Folds a panel's content away behind a button and keeps the layout, a linked splitter and the
 * window size in step. CollapsedValue holds the wanted state and AppliedState the one last put on
 * the controls; ActualiseCollapse carries the first over into the second. A click,
 * SetCollapsedValue and PrepareGenerateDoc do so at once, while LoadState just stores the value
 * and leaves the rest to the next Actualise or InitializeState. Resizing the window and sending
 * OnChange belong to OnButtonClick, so a change from code does neither.
 */
#include "mwindows/controls/MCollapsableContainer.h"

#include "kernel/MVariant.h"
#include "kernel/MXmlItem.h"
#include "mwindows/controls/MButton.h"
#include "mwindows/controls/MControlsSupport_p.h"
#include "mwindows/controls/MSplitter.h"
#include "mwindows/layouts/MLayout.h"
#include "mwindows/layouts/MLayoutSide.h"

#include <algorithm>

namespace
{
const char* const ButtonHelp = "<name><img icon=collapse> Collapse</name> button collapses or expands the panel, so you "
                               "can make room for other editors.";

/** Settings shared by the container and its inner container. */
void SetUpContainer(MControl& control)
{
    control.ControlType = MControlType::Empty;
    control.Flags.TabStop = false;
    control.Flags.UseParentHelp = true;
    control.Flags.ShowSubControlHelp = true;
}
} // namespace

MCollapsableContainer::MCollapsableContainer(MControl& parent, const MStringT<60>& id, const MStringT<60>& caption,
                                             MSide::Enum buttonSide, MSide::Enum collapseSide,
                                             MControl* expandButtonParent, MLayout* expandLayout, char textButtons,
                                             char verticalCaption)
    : MPanel(parent, id, 0), Caption(caption), Sideways(collapseSide == MSide::Left || collapseSide == MSide::Right),
      ExpandButtonElsewhere(expandButtonParent != nullptr)
{
    SetUpContainer(*this);
    const MStdIcon::Enum icon = Sideways ? MStdIcon::CollapseH : MStdIcon::Collapse;
    const MContent collapseContent = textButtons != 0 ? MContent(caption, MSet<char>(0x18)) : MContent(icon);
    // The caption becomes the button's content only when the panel folds vertically and has a
    // caption. A sideways panel gets the icon here and its caption as vertical text further down.
    const MContent expandContent =
        Sideways || caption.IsEmpty() ? MContent(icon) : MContent(caption, MSet<char>(0x18));

    MStringT<60> innerName(id);
    innerName << "Container";
    InnerContainer = new MContainer(*this, innerName);
    SetUpContainer(*InnerContainer);
    SetClientLayout(InnerContainer);

    CollapseButton = new MButton(*this, "Collapse", collapseContent);
    CollapseButton->OnClick.Add(this, &MCollapsableContainer::OnButtonClick);
    CollapseButton->SetHelpMessage(MStringT<60>(ButtonHelp));
    CollapseButton->LayoutRatio = MVector2DT<int>(100, 100);
    (new MLayoutSide(*this, buttonSide))->Add(*CollapseButton);

    ExpandButton = new MButton(expandButtonParent != nullptr ? *expandButtonParent : *this, "Expand", expandContent);
    ExpandButton->OnClick.Add(this, &MCollapsableContainer::OnButtonClick);
    ExpandButton->SetHelpMessage(MStringT<60>(ButtonHelp));
    if (!caption.IsEmpty() && (verticalCaption != 0 || Sideways))
        ExpandButton->SetVerticalText(caption, 1);
    if (expandLayout != nullptr)
    {
        // Remembered because ActualiseCollapse must not make the button the client layout while a
        // caller's layout places it.
        ExpandLayout = expandLayout;
        expandLayout->Add(*ExpandButton);
    }
    // A new container is expanded: only the collapse button and the content show.
    ExpandButton->Flags.Visible = false;
}

MCollapsableContainer::~MCollapsableContainer() = default;

//==============================================================================
// Collapsing

bool MCollapsableContainer::AreAncestorsVisible() const
{
    // The walk stops below the window, so a window that is itself hidden does not count as a
    // hidden ancestor.
    for (const MControl* ancestor = Parent; ancestor != nullptr && ancestor != Window; ancestor = ancestor->Parent)
        if (!ancestor->Flags.Visible)
            return false;
    return true;
}

void MCollapsableContainer::ActualiseCollapse()
{
    const bool collapsed = CollapsedValue.Get() != 0;
    // Compared before AppliedState is overwritten below. InitializeState also calls this with
    // nothing changed; visibility and ratios are then set again, but the shrink and the new size
    // detection are skipped.
    const bool changed = collapsed != AppliedState;
    {
        MControlsDetail::NotInitializedScope scope(*Window);
        CollapseButton->Flags.Visible = !collapsed;
        // A button under another parent does not disappear with this container's ancestors, so
        // their visibility has to be checked here.
        ExpandButton->Flags.Visible = collapsed && (!ExpandButtonElsewhere || AreAncestorsVisible());
        InnerContainer->Flags.Visible = !collapsed;
        // With the expand button as its own child the container must stay visible, or the button
        // would vanish with it.
        Flags.Visible = !ExpandButtonElsewhere || !collapsed;

        if (RatioTarget != nullptr)
            RatioTarget->LayoutRatio = collapsed ? TargetCollapsedRatio : TargetExpandedRatio;

        if (collapsed)
        {
            if (changed)
            {
                MinimalSize = MVector2DT<int>(1, 1);
                SetSize(MVector2DT<int>(1, 1));
            }
            if (ExpandButtonAsBar)
            {
                ExpandButton->LayoutRatio = Sideways ? MVector2DT<int>(100, 0) : MVector2DT<int>(0, 100);
                ExpandButton->LayoutPlacement = Sideways ? MAlignment::CenterBottom : MAlignment::LeftCenter;
                MVector2DT<int> border(0, 0);
                (Sideways ? border.Y : border.X) = 8;
                ExpandButton->Content.Change().SetBorderSize(border);
            }
            // Only a button of our own can fill the room the content left.
            SetClientLayout(ExpandLayout == nullptr && ExpandButton->Parent == this ? ExpandButton : nullptr);
        }
        else
            SetClientLayout(InnerContainer);
        AppliedState = collapsed;

        // A linked splitter sizes the container through its cell, so LayoutRatio is left alone
        // then. Without one, the ratio is touched only after InitializeState has captured both
        // values.
        if (LinkedSplitter != nullptr)
        {
            if (LinkedSplitter->SetCellResizable(SplitterCell.X, SplitterCell.Y, !collapsed) &&
                LinkedSplitter->GetColumnCount() > 0 && LinkedSplitter->GetRowCount() > 0)
            {
                // With MinimalSize.X at 1 after the shrink above and an actual border of 5, the
                // column becomes 1 + 2 * 5 = 11 wide.
                LinkedSplitter->Columns[static_cast<std::size_t>(SplitterCell.X)].Size.Set(MinimalSize.X +
                                                                                             2 * LayoutBorderActual.X);
                LinkedSplitter->Rows[static_cast<std::size_t>(SplitterCell.Y)].Size.Set(MinimalSize.Y +
                                                                                          2 * LayoutBorderActual.Y);
            }
        }
        else if (RatiosCaptured)
            LayoutRatio = collapsed ? CollapsedRatio : ExpandedRatio;
    }
    if (changed)
        Window->Flags.SizeDetected = false;
}

void MCollapsableContainer::SetCollapsedValue(bool collapsed)
{
    // Compared with the stored value, not the applied one: if LoadState has stored the same state
    // without applying it, nothing happens here and Actualise still brings it in.
    const bool changed = (CollapsedValue.Get() != 0) != collapsed;
    CollapsedValue.Set(collapsed ? 1 : 0);
    if (changed)
        ActualiseCollapse();
}

void MCollapsableContainer::OnButtonClick(MOnClickParams&)
{
    CollapsedValue.Set(CollapsedValue.Get() != 0 ? 0 : 1);
    const bool collapsed = CollapsedValue.Get() != 0;
    MControl& window = *Window;
    // Both sizes are taken before ActualiseCollapse alters the layout, since the resizing below is
    // measured against them.
    const MVector2DT<int> previousSize = window.Size;
    const MVector2DT<int> previousMinimal = window.MinimalSize;
    {
        MControlsDetail::NotInitializedScope scope(window);
        ActualiseCollapse();
        if (AdaptWindowSize && collapsed)
        {
            // If the last expansion widened the window from 400 to 600, the difference is 200 and
            // a window since dragged to 650 collapses to 450. At the initial -1 the loss of
            // minimal size is used instead: a minimum falling from 300 to 180 takes a width of 500
            // to 380.
            if (WindowSizeDifference.X >= 0 && WindowSizeDifference.Y >= 0)
                window.SetSize(previousSize - WindowSizeDifference);
            else
            {
                window.DetectMinimalSize();
                const MVector2DT<int> decrease = previousMinimal - window.MinimalSize;
                window.SetSize(MVector2DT<int>(std::max(previousSize.X - decrease.X, 0),
                                               std::max(previousSize.Y - decrease.Y, 0)));
            }
        }
    }
    // ActualiseCollapse clears this only when the applied state changed. A click that reverts a
    // loaded but not yet applied value changes nothing there, so it is cleared here too.
    window.Flags.SizeDetected = false;
    if (window.Flags.Initialized)
    {
        if (window.IsTopLevel())
            window.FirstInitialize();
        else if (window.IsVisible())
        {
            window.Invalidate();
            window.InitializeAllControls();
        }
    }
    // Measured after the initialisation above, when the window has its new size. The lower bound
    // of 0 keeps the result from being taken for the negative "not measured" mark.
    if (!collapsed)
        WindowSizeDifference = MVector2DT<int>(std::max(window.Size.X - previousSize.X, 0),
                                               std::max(window.Size.Y - previousSize.Y, 0));
    MOnNotifyParams params;
    params.Sender = this;
    OnChange.Execute(MEventProcessor::Global, params);
}

//==============================================================================
// MControl

void MCollapsableContainer::InitializeState()
{
    MPanel::InitializeState();
    // Captured once, because ActualiseCollapse later writes the collapsed ratio into LayoutRatio
    // and a second capture would take that for the expanded one. A sideways panel with (100, 100)
    // collapses to (0, 100).
    if (!RatiosCaptured)
    {
        RatiosCaptured = true;
        ExpandedRatio = LayoutRatio;
        CollapsedRatio = LayoutRatio;
        (Sideways ? CollapsedRatio.X : CollapsedRatio.Y) = 0;
    }
    ActualiseCollapse();
}

void MCollapsableContainer::Actualise()
{
    // Catches up with a value that LoadState stored, before the panel itself is brought up to
    // date.
    if (AppliedState != (CollapsedValue.Get() != 0))
        ActualiseCollapse();
    MPanel::Actualise();
}

void MCollapsableContainer::PrepareGenerateDoc()
{
    MPanel::PrepareGenerateDoc();
    const bool wasCollapsed = CollapsedValue.Get() != 0;
    // Set before applying, because ActualiseCollapse reads the state from CollapsedValue.
    CollapsedValue.Set(0);
    if (wasCollapsed)
        ActualiseCollapse();
}

bool MCollapsableContainer::SaveState(MXmlItem& item)
{
    MPanel::SaveState(item);
    // Saves the wanted state, so a loaded value that was not applied yet is kept.
    item.SetAttribute("CollapsedState", MVariant(static_cast<std::int8_t>(CollapsedValue.Get())));
    return true;
}

void MCollapsableContainer::LoadState(MXmlItem& item)
{
    MPanel::LoadState(item);
    const int value = item.HasAttribute("CollapsedState") ? item.GetAttribute().GetInt32() : 1;
    CollapsedValue.Set(static_cast<char>(value & 0xFF));
}
