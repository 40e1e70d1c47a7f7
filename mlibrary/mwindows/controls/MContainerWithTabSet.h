#pragma once

#include "mwindows/controls/MPanel.h"

class MLayoutSwitch;
class MTabSet;

//==============================================================================
// MContainerWithTabSet: a tab set over a page container that shows one page at a time.
//==============================================================================

/**
 * A panel without background holding a fit-all tab set (pop-ups allowed) at its top and, below
 * it, the page container, whose overlay layout gives the whole area to the first visible page.
 * The owner adds one page per tab to PageContainer and one tab per page to TabSet (AddButton
 * with the page). The tab set's change event is passed on as the container's own.
 */
class MContainerWithTabSet : public MPanel
{
public:
    /** The page container: its walk documents the page shown, its documentation hook the others. */
    class MContainerType : public MPanel
    {
    public:
        MContainerType(MContainerWithTabSet& owner, const MStringT<60>& name);
        ~MContainerType() override;

        /**
         * Documents the pages of the tabs not shown, each selected in turn, then selects the
         * tab that was shown again; true when a page was documented.
         */
        bool ForwardGenerateDoc(MDocumentationContext& context) override;

        MContainerWithTabSet& Owner;
    };

    MContainerWithTabSet(MControl& parent, const MStringT<60>& name);
    ~MContainerWithTabSet() override;

    /** Handler of the tab set's change event: runs the container's change event. */
    void OnTabSetChange(MOnNotifyParams& params);

    MTabSet* TabSet = nullptr;
    MContainerType* PageContainer = nullptr;
    /** Owned by the page container's layouts. */
    MLayoutSwitch* PageLayout = nullptr;
};
