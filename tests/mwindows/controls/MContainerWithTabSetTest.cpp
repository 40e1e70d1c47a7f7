/*
 * Checks a tab set placed over a container of pages, driving it with synthetic mouse events and
 * direct selection calls. The fixture puts the container in a test window and gives it two pages,
 * each tied to a tab, while a counter listens for the container's changes. Tests show the window
 * before they click, because the click positions come from the laid-out tabs. Change events go
 * through a queue, so counts are read before and after it is run.
 */
#include "mwindows/controls/MContainerWithTabSet.h"

#include "mwindows/controls/MTabSet.h"
#include "mwindows/layouts/MLayoutCorner.h"

#include "mwindows/core/MDocumentation.h"
#include "mwindows/styles/MWindows.h"

#include "../../common/MScratchFolder.h"
#include "MControlFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace
{
/** A container with tabs "General" and "Paths" over two pages, filling a window. */
class MContainerWithTabSetTest : public ::testing::Test
{
protected:
    MContainerWithTabSetTest() : Container(*new MContainerWithTabSet(Fixture.Window, "Settings")), Changes(Container)
    {
        Fixture.Window.SetClientLayout(&Container);
        Container.LayoutPlacement = MAlignment::Fill;
        for (const char* name : {"General", "Paths"})
        {
            auto* page = new MPanel(*Container.PageContainer, name);
            page->MinimalClientSize = MVector2DT<int>(100, 50);
            // The documentation test searches for this text, where the name element comes out as a
            // span of class "name".
            page->HelpText = MStringT<60>("<name>") << name << "</name> page.";
            Container.PageLayout->Add(*page);
            // The same page goes to the layout and to its tab, and Pages is filled in the same
            // order, so a tab's position is also its page's index.
            Container.TabSet->AddButton(MContent(name, MSet<char>(0x18)), page);
            Pages.push_back(page);
        }
    }

    // Aims at the middle of a tab: the button's rectangle is relative to the tab set, so the tab
    // set's window position is added. With Left 10, Right 50 and WindowPosition.X 5, the click
    // lands at X 35.
    MSystemEventParams OnTab(int position, std::uint8_t flags = 0)
    {
        MTabSet& tabs = *Container.TabSet;
        const MRectT<int> rect = tabs.GetButtonRect(position);
        return MakeSystemEvent(MSystemEventType::LeftButtonDown,
                               MVector2DT<int>(tabs.WindowPosition.X + (rect.Left + rect.Right) / 2,
                                               tabs.WindowPosition.Y + (rect.Top + rect.Bottom) / 2),
                               flags);
    }

    // Members are initialised in declaration order: Container needs the fixture's window and
    // Changes needs Container, so this order must stay.
    MControlFixture Fixture;
    MContainerWithTabSet& Container;
    MChangeCounter Changes;
    std::vector<MPanel*> Pages;
};

TEST_F(MContainerWithTabSetTest, IsATabSetOverAPageContainerShowingOnePage)
{
    MTabSet& tabs = *Container.TabSet;
    EXPECT_EQ(tabs.ID.GetSTDString(), "Settings");
    EXPECT_EQ(Container.PageContainer->ID.GetSTDString(), "SettingsPanel");
    EXPECT_EQ(Container.ControlType, MControlType::Empty);
    EXPECT_EQ(Container.PageContainer->ControlType, MControlType::Empty);
    EXPECT_FALSE(Container.PageContainer->Flags.IncludeInParentHelp);
    EXPECT_EQ(Container.ClientLayoutControl, Container.PageContainer);
    // The mask holds three options but only two are expected, so VerticalTabs must be off; other
    // options are ignored.
    EXPECT_EQ(tabs.Options & (MTabSet::FitAllButtons | MTabSet::TabPopups | MTabSet::VerticalTabs),
              MTabSet::FitAllButtons | MTabSet::TabPopups);
    EXPECT_EQ(tabs.LayoutRatio, MVector2DT<int>(100, 0));

    Fixture.Show();
    EXPECT_TRUE(Pages[0]->IsVisible());
    EXPECT_FALSE(Pages[1]->Flags.Visible);
    tabs.Event(OnTab(1));
    EXPECT_TRUE(Pages[1]->IsVisible());
    EXPECT_FALSE(Pages[0]->Flags.Visible);
    EXPECT_EQ(Changes.Count, 0) << "the change is queued";
    Fixture.RunQueued();
    EXPECT_EQ(Changes.Count, 1) << "the tab set's change is the container's";
}

TEST_F(MContainerWithTabSetTest, CommandClickShowsThePageInAWindowOfItsOwn)
{
    Fixture.Show();
    MTabSet& tabs = *Container.TabSet;
    const int windows = Fixture.Gui.Windows.Windows.Count;
    tabs.Event(OnTab(1, MSystemEventFlags::Command));
    ASSERT_NE(tabs.GetTab(1).Popup.Control, nullptr);
    EXPECT_EQ(tabs.GetTab(1).Popup.Control, Pages[1]);
    EXPECT_TRUE(Pages[1]->IsTopLevel());
    EXPECT_EQ(Fixture.Gui.Windows.Windows.Count, windows + 1);
    EXPECT_EQ(tabs.GetSelected(), 0) << "opening a pop-up does not select";

    tabs.SetSelected(MTypeStorage<int, int>(1), 1);
    EXPECT_EQ(tabs.GetSelected(), 0) << "selecting a tab whose pop-up is open brings the pop-up forward";

    tabs.Event(OnTab(1, MSystemEventFlags::Command));
    EXPECT_EQ(tabs.GetTab(1).Popup.Control, nullptr) << "a second Command click puts the page back";
    EXPECT_EQ(Pages[1]->Parent, Container.PageContainer);
}

TEST_F(MContainerWithTabSetTest, TheDocumentationHasEveryPageOnceAndTheTabShownBeforeStaysShown)
{
    MScratchFolder scratch;
    Fixture.Show();
    MTabSet& tabs = *Container.TabSet;
    // The switch is static and would carry over into later tests, so it is reset after the loop. A
    // failing EXPECT does not leave the test, so the reset is still reached.
    MWindows::EnableDocumentation = 1;
    for (const int shown : {0, 1})
    {
        SCOPED_TRACE(shown);
        tabs.SetSelected(MTypeStorage<int, int>(shown), 0);
        MDocumentationContext context;
        context.ImagesFolder = MScratchFolder::Library(scratch.Home("images"));
        std::filesystem::create_directories(scratch.Home("images"));
        Fixture.Window.GenerateDoc(context, MStringT<60>(), 0, 0);
        for (const char* page : {"General", "Paths"})
        {
            const std::string heading = std::string("<span class=\"name\">") + page + "</span> page.";
            const std::size_t at = context.Page.find(heading);
            EXPECT_NE(at, std::string::npos) << page << "\n" << context.Page;
            // Searches on from just past the first hit. If there was none, npos + 1 wraps to 0 and
            // this check passes, leaving the one above to report the missing page.
            EXPECT_EQ(context.Page.find(heading, at + 1), std::string::npos) << page << " is documented once";
        }
        EXPECT_EQ(tabs.GetSelected(), shown);
        EXPECT_TRUE(Pages[shown]->IsVisible());
        EXPECT_FALSE(Pages[1 - shown]->Flags.Visible);
    }
    MWindows::EnableDocumentation = 0;
    EXPECT_EQ(Changes.Count, 0) << "documenting is no choice of the user's";
    // Changes are queued, so the zero count above could hide pending ones; running the queue shows
    // that neither the selections nor the documentation raised any.
    Fixture.RunQueued();
    EXPECT_EQ(Changes.Count, 0);
}
} // namespace
