#include "mwindows/controls/MContainerWithTabSet.h"

#include "mwindows/controls/MTabSet.h"
#include "mwindows/layouts/MLayoutCorner.h"
#include "mwindows/layouts/MLayoutSide.h"

MContainerWithTabSet::MContainerType::MContainerType(MContainerWithTabSet& owner, const MStringT<60>& name)
    : MPanel(owner, name, 1), Owner(owner)
{
    SetShowBackground(0);
    Flags.HelpRoot = true;
    // The pages' help is reached through the tab set, not listed with the parent's.
    Flags.IncludeInParentHelp = false;
}

MContainerWithTabSet::MContainerType::~MContainerType() = default;

bool MContainerWithTabSet::MContainerType::ForwardGenerateDoc(MDocumentationContext& context)
{
    MTabSet& tabs = *Owner.TabSet;
    // The page shown was documented with the other children; each of the others is shown in
    // turn for its own pictures, and the page the user had goes back in front afterwards.
    const int shown = tabs.GetSelected();
    bool documented = false;
    for (int position = 0; position < tabs.GetCount(); ++position)
    {
        MControl* page = tabs.GetTab(position).Page;
        if (position == shown || page == nullptr)
            continue;
        tabs.SetSelected(MTypeStorage<int, int>(position), 0);
        tabs.Actualise();
        page->GenerateDoc(context, "#", 0, 0);
        documented = true;
    }
    if (documented)
    {
        tabs.SetSelected(MTypeStorage<int, int>(shown), 0);
        tabs.Actualise();
    }
    return documented;
}

MContainerWithTabSet::MContainerWithTabSet(MControl& parent, const MStringT<60>& name) : MPanel(parent, name, 0)
{
    TabSet = new MTabSet(*this, name, 1);
    TabSet->Options = static_cast<std::uint8_t>((TabSet->Options | MTabSet::TabPopups) & ~MTabSet::VerticalTabs);
    TabSet->HelpText = "<name>Tab selector</name> switches between subsections. Hold <control>Ctrl</control> while "
                       "clicking a tab to open it in a separate window.";
    TabSet->LayoutRatio = MVector2DT<int>(100, 0);
    (new MLayoutTop(*this))->Add(*TabSet);

    MStringT<60> pageName = name;
    pageName << "Panel";
    PageContainer = new MContainerType(*this, pageName);
    SetClientLayout(PageContainer);
    PageLayout = new MLayoutSwitch(*PageContainer);
    TabSet->OnChange.AddAvoidDuplicates(this, &MContainerWithTabSet::OnTabSetChange);
}

MContainerWithTabSet::~MContainerWithTabSet() = default;

void MContainerWithTabSet::OnTabSetChange(MOnNotifyParams&)
{
    ExecuteOnChangeImmediately();
}
