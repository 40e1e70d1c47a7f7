#pragma once

#include "kernel/MString.h"
#include "graphics/MStyleEnums.h"
#include "mwindows/controls/MPanel.h"
#include "mwindows/values/MTypeStorage.h"

class MButton;
class MContainer;
class MLayout;
class MSplitter;
struct MOnClickParams;

//==============================================================================
// MCollapsableContainer: a panel whose content folds away behind an "Expand" button and
// unfolds again, shrinking and growing its window by what the content takes.
//==============================================================================

/**
 * Expanded, the container shows a "Collapse" button on its button side and the inner container
 * (named ID + "Container") that holds the owner's content; collapsed, only the "Expand" button
 * (its own child, or a child of another parent given at construction). Collapsing by the
 * buttons shrinks the window by exactly what the last expansion added to it (the first time,
 * by what its minimal size lost). The collapsed value is saved as "CollapsedState"; a state
 * without it comes back collapsed. The change event is queued on every click. GUI thread only.
 */
class MCollapsableContainer : public MPanel
{
public:
    MCollapsableContainer(MControl& parent, const MStringT<60>& id, const MStringT<60>& caption, MSide::Enum buttonSide,
                          MSide::Enum collapseSide, MControl* expandButtonParent = nullptr,
                          MLayout* expandLayout = nullptr, char textButtons = 0, char verticalCaption = 0);
    ~MCollapsableContainer() override;

    //==========================================================================
    // MControl

    /** The control's own state, the first time the ratios, then the collapsed value applied. */
    void InitializeState() override;
    /** Applies a collapsed value that is not applied yet. */
    void Actualise() override;
    /** Ready for documentation screenshots: expanded. */
    void PrepareGenerateDoc() override;
    /** "CollapsedState". */
    bool SaveState(MXmlItem& item) override;
    /** "CollapsedState" (missing: collapsed), stored and applied at the next Actualise or initialisation. */
    void LoadState(MXmlItem& item) override;

    //==========================================================================
    // Collapsing

    bool IsCollapsedNow() const noexcept { return CollapsedValue.Get() != 0; }
    /** Sets the collapsed value from code and applies it when it changed. */
    void SetCollapsedValue(bool collapsed);
    /** The click handler of both buttons: collapses or expands and resizes the window. */
    void OnButtonClick(MOnClickParams& params);
    /** Applies the collapsed value to the buttons, the inner container, the layout and a linked splitter. */
    void ActualiseCollapse();

    //==========================================================================
    // Data

    MContainer* InnerContainer = nullptr;
    MButton* CollapseButton = nullptr;
    MButton* ExpandButton = nullptr;
    MStringT<60> Caption;
    bool Sideways = false;
    MTypeStorage<char, char> CollapsedValue{0};
    bool AppliedState = false;
    /** What the last expansion added to the window; negative: nothing measured yet. */
    MVector2DT<int> WindowSizeDifference{-1, -1};
    bool ExpandButtonElsewhere = false;
    /** The splitter cell holding the container, when it sits in one. */
    MSplitter* LinkedSplitter = nullptr;
    MVector2DT<int> SplitterCell{0, 0};
    bool RatiosCaptured = false;
    MVector2DT<int> CollapsedRatio{0, 0};
    MVector2DT<int> ExpandedRatio{0, 0};
    /** A control that takes the collapsed or expanded ratios with the container; none by default. */
    MControl* RatioTarget = nullptr;
    MVector2DT<int> TargetCollapsedRatio{0, 0};
    MVector2DT<int> TargetExpandedRatio{0, 0};
    MLayout* ExpandLayout = nullptr;
    bool AdaptWindowSize = true;
    bool ExpandButtonAsBar = false;

private:
    /** Every ancestor from the parent up to the last one below the window is visible. */
    bool AreAncestorsVisible() const;
};
