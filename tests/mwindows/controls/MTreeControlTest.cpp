/*
 * Drives a tree control built over nodes in memory and checks what it shows, saves, reports and
 * paints. The tests start from TreeFixture, which builds a fixed set of nodes, hands it to a
 * control in a test window and reads the shown rows back as one string. Nodes can be changed
 * directly, and Actualise then brings the rows into line with them. Input arrives through posted
 * scripts or direct Event calls. TreeEvents collects the events that follow, and TreeStyle turns
 * paint calls into strings that can be compared.
 */
#include "mwindows/controls/MTreeControl.h"

#include "kernel/MException.h"
#include "kernel/MMemoryStream.h"
#include "kernel/MXmlItem.h"
#include "mwindows/core/MControlXmlLoader.h"

#include "../core/MInteractionTestSupport.h"
#include "../values/ValueTestSupport.h"
#include "MControlFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

//==============================================================================
// The general tree control over in-memory nodes: rows from open states, selection, keys and
// mouse, painting geometry, saved paths and states, deletion and the "treecontrol" definition.
//==============================================================================

namespace
{
/** The font test style, recording the tree's lines, expanders and check boxes. */
class TreeStyle : public MFontTestStyle
{
public:
    void PaintTreeControlLine(MControl&, MDrawer&, int x1, int y1, int x2, int y2) override
    {
        // A stroke becomes one string, for example "7,0-7,9" for a vertical line at x 7 from y 0
        // to y 9, so a single comparison covers both ends.
        Lines.push_back(std::to_string(x1) + "," + std::to_string(y1) + "-" + std::to_string(x2) + "," + std::to_string(y2));
    }
    void PaintTreeControlParentCross(MControl&, MDrawer&, const MRectT<int>& rect, int, int, bool open) override
    {
        // Only the upper left corner and the open state are recorded: tests can check where an
        // expander starts, not how large it is.
        Expanders.push_back(std::to_string(rect.Left) + "," + std::to_string(rect.Top) + (open ? " open" : " closed"));
    }
    void PaintControlCheck(MControl&, MDrawer&, MListItemState::Set state, const MRectT<int>& rect) override
    {
        // The mask cuts the state down to its check bits, so other bits set in the same state do
        // not change the recorded number.
        Checks.push_back(std::to_string(rect.Left) + "," + std::to_string(rect.Top) + " " +
                         std::to_string(state.GetBits() & MListItemState::CheckMask));
    }

    std::vector<std::string> Lines;
    std::vector<std::string> Expanders;
    std::vector<std::string> Checks;
};

/** A node with the text, appended to parent (when given) with the open state. */
MTreeControlItem* Node(MTreeControlItem* parent, const char* text, bool open = true, int check = 0)
{
    // A node made without a parent, such as the root, is returned unattached and reaches a tree
    // only through SetRoot. The fixture deletes no node itself.
    auto* node = new MTreeControlItem();
    // The text also serves as the node's ID, which the tests read through GetID and the saved
    // paths write out. An empty text therefore gives an empty ID.
    node->Content.Change().Set(MStringT<60>(text));
    node->SetOpen(open);
    node->SetCheck(check);
    if (parent != nullptr)
        parent->AddChild(node);
    return node;
}

/**
 * The fixture tree:
 *   Root
 *     Synths (open): Bass (check 2), Lead
 *     Drums (closed): Kick (check 1)
 *     "" (open, no text): Hidden (check 1)
 *     FX (closed, no children)
 */
struct TreeFixture : MControlFixture
{
    // The style is filled and set on the module and the window before PlaceControl creates the
    // tree, so the control starts with TreeStyle in force. Nodes are built from the top down
    // because Node needs an existing parent. SetRoot comes last, when the branches are complete.
    TreeFixture()
    {
        Style.Metrics[MStyleMetrics::TreeItemCheckBoxSize] = 10;
        Gui.Module.CurrentStyle = &Style;
        Window.Style = &Style;
        RootNode = Node(nullptr, "Root");
        Synths = Node(RootNode, "Synths");
        Bass = Node(Synths, "Bass", false, 2);
        Lead = Node(Synths, "Lead", false);
        Drums = Node(RootNode, "Drums", false);
        Kick = Node(Drums, "Kick", false, 1);
        Nameless = Node(RootNode, "");
        Hidden = Node(Nameless, "Hidden", false, 1);
        FX = Node(RootNode, "FX", false);
        Tree = &PlaceControl<MTreeControl>(Window, MRectT<int>(0, 0, 199, 99), "tree");
        Tree->SetRoot(RootNode);
    }

    // Style is a member of this class, so it is destroyed before the base fixture is. Leaving the
    // windows to the base would let them outlive it. The loop ends only because deleting a window
    // lowers Count, and it takes the last one each time.
    ~TreeFixture()
    {
        // The windows go while the style they were made in still exists.
        while (Gui.Windows.Windows.Count > 0)
            delete Gui.Windows.Windows[Gui.Windows.Windows.Count - 1];
    }

    /** The IDs of the rows, joined by blanks. */
    std::string Rows() const
    {
        std::string rows;
        // A node without an ID shows as "-", so its place in the order stays visible in the
        // string.
        for (MTreeControlItem* node : Tree->Rows)
            rows += (rows.empty() ? "" : " ") + (node->GetID().IsEmpty() ? std::string("-") : node->GetID().GetSTDString());
        return rows;
    }

    // Plays a script of input commands, one per line, against the window. Posting alone changes
    // nothing yet; the two calls after it do the work, so a test can read the new state as soon as
    // Run returns.
    void Run(const std::string& script)
    {
        Gui.System->PostScript(Window, script);
        Gui.System->RunQueue();
        RunQueued();
    }

    /** The window-pixel middle of a row, at x. */
    MVector2DT<int> At(int row, int x) const
    {
        // With a client top of 0, rows of 10 pixels and a scroll position of 5, row 2 gives 0 + 20
        // + 5 - 5 = 20. Subtracting the scroll position turns a place in the content into a place
        // in the window.
        return MVector2DT<int>(x, Tree->ClientRect.Top + row * Tree->ItemHeight + Tree->ItemHeight / 2 - Tree->ScrollBar->ScrollPosition);
    }

    TreeStyle Style;
    MTreeControl* Tree = nullptr;
    MTreeControlItem* RootNode = nullptr;
    MTreeControlItem* Synths = nullptr;
    MTreeControlItem* Bass = nullptr;
    MTreeControlItem* Lead = nullptr;
    MTreeControlItem* Drums = nullptr;
    MTreeControlItem* Kick = nullptr;
    MTreeControlItem* Nameless = nullptr;
    MTreeControlItem* Hidden = nullptr;
    MTreeControlItem* FX = nullptr;
};

/** Records the tree's events in the order their handlers run. */
class TreeEvents : public MEventTarget
{
public:
    // The handlers see nothing that ran before this object was built, so tests create it after
    // their setup. Being a local declared after the fixture, it is destroyed before the tree.
    explicit TreeEvents(MTreeControl& tree)
    {
        tree.OnSelect.Add(this, &TreeEvents::OnSelect);
        tree.OnItemCheck.Add(this, &TreeEvents::OnCheck);
        tree.OnItemOpen.Add(this, &TreeEvents::OnOpen);
    }
    std::vector<std::string> Take()
    {
        // Events wait in the global processor, so they must be executed before Lines is read. The
        // swap leaves Lines empty, and the next call returns only what came since this one.
        MEventProcessor::Global.ExecuteEvents();
        std::vector<std::string> taken;
        taken.swap(Lines);
        return taken;
    }
    void OnSelect(MOnNotifyParams&) { Lines.push_back("select"); }
    void OnCheck(MOnItemParams<MTreeControlItem*>& params) { Lines.push_back("check " + params.Item->GetID().GetSTDString()); }
    void OnOpen(MOnItemParams<MTreeControlItem*>& params) { Lines.push_back("open " + params.Item->GetID().GetSTDString()); }

    std::vector<std::string> Lines;
};

std::string XmlText(const MXmlItem& element)
{
    MMemoryStream stream;
    element.SaveXML(stream, false, false);
    // The stream's data is taken with its size, so the text needs no terminating zero.
    return std::string(reinterpret_cast<const char*>(stream.GetData()), static_cast<std::size_t>(stream.GetSize()));
}
} // namespace

TEST(MTreeControlTest, RowsFollowTheOpenStates)
{
    TreeFixture fixture;
    fixture.Show();
    // Rows run depth first. Kick is missing because Drums is closed, while Hidden is there because
    // its parent is open; having no text does not hide a node or its children.
    EXPECT_EQ(fixture.Rows(), "Root Synths Bass Lead Drums - Hidden FX");
    EXPECT_EQ(fixture.Tree->Selected, fixture.RootNode) << "the first row is selected by default";
    // SetOpen works on the nodes. Both changes are made first, and one Actualise then covers them
    // together.
    fixture.Drums->SetOpen(true);
    fixture.Synths->SetOpen(false);
    fixture.Tree->Actualise();
    EXPECT_EQ(fixture.Rows(), "Root Synths Drums Kick - Hidden FX");
    // Without the root row its children are the first depth.
    fixture.Tree->SetTreeFlag(MTreeControl::ShowRoot, false);
    fixture.Tree->Actualise();
    EXPECT_EQ(fixture.Rows(), "Synths Drums Kick - Hidden FX");
    // A hidden root that is closed shows nothing at all.
    fixture.RootNode->SetOpen(false);
    fixture.Tree->Actualise();
    EXPECT_EQ(fixture.Rows(), "");
    // With no rows left there is nothing to select, so Selected can be null even though the tree
    // still has a root.
    EXPECT_EQ(fixture.Tree->Selected, nullptr);
}

TEST(MTreeControlTest, SavedStateHoldsOpenNodesAndChecksOnly)
{
    // Closed nodes count only with a check at or below them (and only with check boxes on); the
    // third check state is saved as 1; a node without text is never saved, nor is anything below it.
    const struct
    {
        bool Checks;
        const char* Expected;
    } cases[] = {
        {false, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                "<tree open=\"1\">\n"
                "\t<VScrollBar mmin=\"0\" mmax=\"79\" pos=\"0\" pagesize=\"80\"/>\n"
                "\t<selected>\n"
                "\t\t<item id=\"Synths\"/>\n"
                "\t\t<item id=\"Bass\"/>\n"
                "\t</selected>\n"
                "\t<item open=\"1\" id=\"Synths\"/>\n"
                "</tree>\n"},
        {true, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
               "<tree open=\"1\">\n"
               "\t<VScrollBar mmin=\"0\" mmax=\"79\" pos=\"0\" pagesize=\"80\"/>\n"
               "\t<selected>\n"
               "\t\t<item id=\"Synths\"/>\n"
               "\t\t<item id=\"Bass\"/>\n"
               "\t</selected>\n"
               "\t<item open=\"1\" id=\"Synths\">\n"
               "\t\t<item check=\"1\" id=\"Bass\"/>\n"
               "\t</item>\n"
               "\t<item id=\"Drums\">\n"
               "\t\t<item check=\"1\" id=\"Kick\"/>\n"
               "\t</item>\n"
               "</tree>\n"},
    };
    for (const auto& c : cases)
    {
        TreeFixture fixture;
        fixture.Tree->ItemChecks = c.Checks;
        fixture.Show();
        // Row 2 is Bass: Root is row 0 and Synths row 1. The saved selection names Synths and Bass
        // but not Root, because a path starts below the root.
        fixture.Tree->SetSelectedItem(2, 0);
        MXmlItem state(MStringT<60>("tree"));
        // An attribute left from earlier use must be gone after saving; the expected texts do not
        // contain it.
        state.SetAttribute("stale", MVariant(static_cast<std::int32_t>(1)));
        EXPECT_TRUE(fixture.Tree->SaveState(state));
        // The whole text is compared, attribute order and tabs included. Eight rows of 10 pixels
        // cover 0 to 79, hence mmax 79 and a page of 80. With check boxes on, closed Drums appears
        // only to carry Kick, while the checked Hidden is dropped along with its nameless parent.
        EXPECT_EQ(XmlText(state), c.Expected) << "check boxes " << c.Checks;
    }
}

TEST(MTreeControlTest, LoadStateRestoresOpenStatesChecksAndTheSelection)
{
    TreeFixture fixture;
    fixture.Tree->ItemChecks = true;
    fixture.Show();
    fixture.Drums->SetOpen(true);
    // The state to be saved differs from the fixture's in both directions: Bass loses its check
    // and Lead gains the value 3, which comes back as 1 after loading.
    fixture.Bass->SetCheck(0);
    fixture.Lead->SetCheck(3);
    // Kick gets a row only once the opened Drums has been taken over, and the selection below is
    // made by row.
    fixture.Tree->Actualise();
    fixture.Tree->SetSelectedItem(fixture.Tree->GetRowOf(*fixture.Kick), 0);
    MXmlItem state(MStringT<60>("tree"));
    fixture.Tree->SaveState(state);

    fixture.Tree->ExpandTree(nullptr, 1, 0);
    // Both checks are cleared after saving, so the values found at the end can only come from the
    // loaded state.
    fixture.Lead->SetCheck(0);
    fixture.Kick->SetCheck(0);
    fixture.Tree->Actualise();
    TreeEvents events(*fixture.Tree);
    fixture.Tree->LoadState(state);
    // Nameless was open when the state was saved, but a node without text is not written. Loading
    // therefore leaves it closed, and Hidden has no row.
    EXPECT_EQ(fixture.Rows(), "Root Synths Bass Lead Drums Kick - FX");
    EXPECT_EQ(fixture.Lead->GetCheck(), 1) << "any check value comes back as checked";
    EXPECT_EQ(fixture.Kick->GetCheck(), 1);
    EXPECT_EQ(fixture.Tree->Selected, fixture.Kick);
    // Loading changes checks and open states as well, yet reports a single select and no check or
    // open event.
    EXPECT_EQ(events.Take(), (std::vector<std::string>{"select"}));
}

TEST(MTreeControlTest, SavedPaths)
{
    TreeFixture fixture;
    fixture.Show();
    MTreeControl& tree = *fixture.Tree;
    MXmlItem state(MStringT<60>("state"));
    // The root's path is an empty element.
    EXPECT_FALSE(tree.SaveTreePath(fixture.RootNode, state, "root"));
    // The false returned for the root does not mean that nothing was written: the element exists
    // and is merely empty.
    ASSERT_NE(state.GetExistingSubItem("root"), nullptr);
    EXPECT_EQ(state.GetExistingSubItem("root")->GetChildCount(), 0);
    EXPECT_EQ(tree.LoadTreePath(state, "root"), fixture.RootNode);
    // A node below one without text: the empty ID is left out of the path.
    EXPECT_TRUE(tree.SaveTreePath(fixture.Hidden, state, "hidden"));
    // The way down is Root, Nameless, Hidden. The root is never a step and the nameless node is
    // skipped, which leaves one item.
    EXPECT_EQ(state.GetExistingSubItem("hidden")->GetChildCount(), 1);
    // A path whose second step is gone leads to the first step's node; IDs ignore letter case.
    MXmlItem* path = state.AddSubItem("stale");
    path->AddSubItem("item")->SetAttribute("id", MVariant(MStringT<60>("DRUMS")));
    path->AddSubItem("item")->SetAttribute("id", MVariant(MStringT<60>("Snare")));
    EXPECT_EQ(tree.LoadTreePath(state, "stale"), fixture.Drums);
    // A missing path leads to the root and leaves an empty element behind.
    EXPECT_EQ(tree.LoadTreePath(state, "selected"), fixture.RootNode);
    ASSERT_NE(state.GetExistingSubItem("selected"), nullptr);
    EXPECT_EQ(state.GetExistingSubItem("selected")->GetChildCount(), 0);
    // A null node also returns false, but unlike the root it adds no element to the state.
    EXPECT_FALSE(tree.SaveTreePath(nullptr, state, "none"));
    EXPECT_EQ(state.GetExistingSubItem("none"), nullptr);
}

TEST(MTreeControlTest, ToggleCheckClearsAnyCheckAndSkipsDisabledNodes)
{
    TreeFixture fixture;
    fixture.Tree->ItemChecks = true;
    fixture.Show();
    TreeEvents events(*fixture.Tree);
    fixture.Tree->ToggleCheck(*fixture.Bass);
    EXPECT_EQ(fixture.Bass->GetCheck(), 0) << "the third state unchecks";
    // Bass goes from 2 to 0 and then to 1: toggling never brings the third state back.
    fixture.Tree->ToggleCheck(*fixture.Bass);
    EXPECT_EQ(fixture.Bass->GetCheck(), 1);
    fixture.Lead->SetEnabled(false);
    fixture.Tree->ToggleCheck(*fixture.Lead);
    EXPECT_EQ(fixture.Lead->GetCheck(), 0);
    // The call on the disabled Lead adds no third line, so a refused toggle is silent as well as
    // without effect.
    EXPECT_EQ(events.Take(), (std::vector<std::string>{"check Bass", "check Bass"}));
    EXPECT_EQ(fixture.Synths->GetCheck(), 0) << "parents keep their checks";
}

TEST(MTreeControlTest, EnsureVisibleWaitsForTheRowHeight)
{
    TreeFixture fixture;
    // Eight rows need more than 35 pixels, so the last one, FX, starts out of view and has to be
    // scrolled to.
    fixture.Tree->Size.Y = 35;
    fixture.Show();
    MTreeControl& tree = *fixture.Tree;
    ASSERT_GT(tree.ItemHeight, 0);
    // A height of 0 stands for rows not measured yet. No scroll position can be worked out from
    // it, so the node is only remembered in Pending.
    tree.ItemHeight = 0;
    tree.EnsureVisible(fixture.FX);
    EXPECT_EQ(tree.Pending, fixture.FX);
    EXPECT_EQ(tree.ScrollBar->ScrollPosition, 0);
    // Finds the row height again and then carries out the waiting request, which clears Pending.
    tree.ActualiseState();
    EXPECT_EQ(tree.Pending, nullptr);
    const int row = tree.GetRowOf(*fixture.FX);
    // FX is row 7. With rows of 10 pixels its lower edge is at (7 + 1) × 10 = 80, and the visible
    // part must reach at least that far.
    EXPECT_GE(tree.ScrollBar->ScrollPosition + tree.ScrollBar->PageSize, (row + 1) * tree.ItemHeight);
}

TEST(MTreeControlTest, ARowEndingOnePixelBelowThePageIsScrolledIntoView)
{
    TreeFixture fixture;
    fixture.Show();
    MTreeControl& tree = *fixture.Tree;
    const int height = tree.ItemHeight;
    // The page ends one pixel before the last pixel of row 3.
    tree.ScrollBar->SetAll(0, tree.Rows.Count * height - 1, 0, 4 * height - 1, 0);
    // With rows of 10 pixels the page is 39 pixels high and shows 0 to 38, while row 3 covers 30
    // to 39. Scrolling by one pixel is just enough.
    tree.EnsureVisible(3);
    EXPECT_EQ(tree.ScrollBar->ScrollPosition, 1) << "the whole row is shown";
    // A row that is already fully visible must not move the view again.
    tree.EnsureVisible(3);
    EXPECT_EQ(tree.ScrollBar->ScrollPosition, 1);
}

TEST(MTreeControlTest, DeletingTheSelectionSelectsTheRowAbove)
{
    const struct
    {
        const char* Name;
        const char* Selected;
        const char* Deleted;
        const char* Expected;
    } cases[] = {
        // The previous sibling's last shown descendant is the row above.
        {"below an open sibling", "Drums", "Drums", "Lead"},
        // A closed sibling is the row above itself.
        {"below a closed sibling", "FX", "FX", "-"},
        {"the first child", "Bass", "Bass", "Synths"},
        // A selection inside the deleted branch moves as well.
        {"inside the branch", "Bass", "Synths", "Root"},
        {"elsewhere", "Lead", "FX", "Lead"},
    };
    for (const auto& c : cases)
    {
        TreeFixture fixture;
        // Closing this node takes Hidden out of the rows, so the row above FX is the nameless node
        // itself, written as "-" in the table.
        fixture.Nameless->SetOpen(false);
        fixture.Show();
        MTreeControl& tree = *fixture.Tree;
        // Searches the shown rows only, so a node inside a closed branch is not found. The name
        // "-" stands for the empty ID.
        const auto find = [&fixture](const char* id) {
            for (MTreeControlItem* node : fixture.Tree->Rows)
                if (node->GetID().GetSTDString() == (std::string(id) == "-" ? "" : id))
                    return node;
            // The cast gives both return statements the same type; a bare nullptr would not match
            // the deduced pointer type.
            return static_cast<MTreeControlItem*>(nullptr);
        };
        // The result of find is used without a null check, so names in the Selected and Deleted
        // columns must belong to shown rows.
        tree.SetSelectedItem(tree.GetRowOf(*find(c.Selected)), 0);
        TreeEvents events(tree);
        // The row list is expected to be current without a call to Actualise. From here on nodes
        // are looked up by name, because a pointer to the deleted one may no longer be used.
        tree.DeleteItem(*find(c.Deleted), 1);
        ASSERT_NE(tree.Selected, nullptr) << c.Name;
        EXPECT_EQ(tree.Selected->GetID().IsEmpty() ? std::string("-") : tree.Selected->GetID().GetSTDString(), c.Expected) << c.Name;
        // One select event is expected when the selection had to move and none when it stayed.
        // Only the last case, with Lead selected and FX deleted, stays.
        EXPECT_EQ(events.Take().size(), std::string(c.Selected) == c.Expected ? 0u : 1u) << c.Name;
        EXPECT_EQ(find(c.Deleted), nullptr) << c.Name;
    }
    TreeFixture fixture;
    fixture.Show();
    fixture.Tree->DeleteItem(*fixture.RootNode, 0);
    EXPECT_EQ(fixture.Tree->Root, nullptr);
    EXPECT_EQ(fixture.Tree->Selected, nullptr);
    EXPECT_EQ(fixture.Rows(), "");
}

TEST(MTreeControlTest, Keys)
{
    TreeFixture fixture;
    fixture.Show();
    MTreeControl& tree = *fixture.Tree;
    // Reads through Selected without a null check, which holds here because the root row is shown
    // throughout.
    const auto selected = [&tree] { return tree.Selected->GetID().GetSTDString(); };
    fixture.Run("key 30\nkeyup 30");
    EXPECT_EQ(selected(), "Root") << "Up on the first row";
    fixture.Run("key 4\nkeyup 4");
    EXPECT_EQ(selected(), "FX");
    fixture.Run("key 31\nkeyup 31");
    EXPECT_EQ(selected(), "FX") << "Down on the last row";
    // Key 1 returns to the first row, and two steps down from there reach row 2, Bass.
    fixture.Run("key 1\nkey 31\nkey 31");
    EXPECT_EQ(selected(), "Bass");
    fixture.Run("key 13");
    EXPECT_EQ(selected(), "Bass") << "Return on a node without children";
    // Up moves from Bass to Synths, which has children, so Return closes it and takes Bass and
    // Lead out of the rows.
    fixture.Run("key 30\nkey 13");
    EXPECT_EQ(fixture.Rows(), "Root Synths Drums - Hidden FX");
    fixture.Run("key 32");
    EXPECT_EQ(fixture.Rows(), "Root Synths Bass Lead Drums - Hidden FX") << "Space opens without check boxes";
    // Left and Right are not the tree's: they move no selection and open nothing.
    fixture.Run("key 28\nkeyup 28\nkey 29\nkeyup 29");
    EXPECT_EQ(selected(), "Synths");
    EXPECT_EQ(fixture.Rows(), "Root Synths Bass Lead Drums - Hidden FX");
    // The release of the key is answered with 1 too, although only the press moves the selection.
    EXPECT_EQ(tree.Event(MakeKey(MSystemEventType::KeyUp, MKeyCode::Down)), 1);
}

TEST(MTreeControlTest, PageKeysMoveOneRowWhileTheRowHeightIsUnknown)
{
    TreeFixture fixture;
    fixture.Tree->Size.Y = 45;
    fixture.Show();
    MTreeControl& tree = *fixture.Tree;
    // The number of rows on a page is the page height divided by the row height. With a height of
    // 0 that division is impossible, so the keys fall back to one row.
    tree.ItemHeight = 0;
    EXPECT_EQ(tree.Event(MakeKey(MSystemEventType::KeyDown, MKeyCode::PageDown)), 1);
    EXPECT_EQ(tree.Selected, fixture.Synths);
    EXPECT_EQ(tree.Event(MakeKey(MSystemEventType::KeyDown, MKeyCode::PageUp)), 1);
    EXPECT_EQ(tree.Selected, fixture.RootNode);
    tree.ActualiseState();
    // A page of four rows.
    ASSERT_EQ(tree.ScrollBar->PageSize / tree.ItemHeight, 4);
    // A page of 45 pixels holds four whole rows of 10, the remainder being dropped. From row 0 the
    // key therefore reaches row 4, Drums.
    tree.Event(MakeKey(MSystemEventType::KeyDown, MKeyCode::PageDown));
    EXPECT_EQ(tree.Selected, fixture.Drums);
}

TEST(MTreeControlTest, MouseChecksOpensAndSelects)
{
    TreeFixture fixture;
    fixture.Tree->ItemChecks = true;
    fixture.Show();
    MTreeControl& tree = *fixture.Tree;
    TreeEvents events(tree);
    // A margin of 2, one column of 14 for the root's depth and half a column more give 23, the
    // middle of the expander of Synths.
    const int synthsExpander = 2 + 14 + 7;
    // A double click on an expander toggles twice: the node ends as it was.
    const MVector2DT<int> expander = fixture.At(1, synthsExpander);
    fixture.Run("press " + std::to_string(expander.X) + " " + std::to_string(expander.Y) + "\nrelease " +
                std::to_string(expander.X) + " " + std::to_string(expander.Y) + "\ndouble " + std::to_string(expander.X) +
                " " + std::to_string(expander.Y) + "\nrelease " + std::to_string(expander.X) + " " +
                std::to_string(expander.Y));
    EXPECT_TRUE(fixture.Synths->IsOpen());
    // Each toggle is followed by a select event although Selected is still the root, as the check
    // further down shows. The event alone does not prove that the selection changed.
    EXPECT_EQ(events.Take(), (std::vector<std::string>{"open Synths", "select", "open Synths", "select"}));
    // The check box of Bass (depth 3) starts at 2 + 3 × 14.
    const MVector2DT<int> check = fixture.At(2, 2 + 3 * 14 + 1);
    // The click lands one pixel inside the box. Bass starts with check 2, so a single click clears
    // it to 0.
    fixture.Run("press " + std::to_string(check.X) + " " + std::to_string(check.Y) + "\nrelease " + std::to_string(check.X) +
                " " + std::to_string(check.Y));
    EXPECT_EQ(fixture.Bass->GetCheck(), 0);
    EXPECT_EQ(tree.Selected, fixture.RootNode) << "a check click does not select";
    EXPECT_EQ(tree.GetCursor(check, nullptr), MStdCursor::Link);
    // A double click on the text selects and toggles.
    const MVector2DT<int> drums = fixture.At(4, 120);
    // Synths was toggled twice and is open again, so Drums is still row 4. The x of 120 lies to
    // the right of its expander and check box.
    fixture.Run("press " + std::to_string(drums.X) + " " + std::to_string(drums.Y) + "\nrelease " + std::to_string(drums.X) +
                " " + std::to_string(drums.Y) + "\ndouble " + std::to_string(drums.X) + " " + std::to_string(drums.Y));
    EXPECT_EQ(tree.Selected, fixture.Drums);
    EXPECT_TRUE(fixture.Drums->IsOpen());
    // The check click gives one event and no select. The press on the text then selects, and the
    // double click opens and selects again.
    EXPECT_EQ(events.Take(), (std::vector<std::string>{"check Bass", "select", "open Drums", "select"}));
}

TEST(MTreeControlTest, WithoutTheRootRowTheFirstDepthsLinesStandFiveIntoTheMargin)
{
    TreeFixture fixture;
    fixture.Tree->SetTreeFlag(MTreeControl::ShowRoot, false);
    fixture.Show();
    // Show may already have painted. The records are emptied first and the whole window is
    // repainted, so index 0 below belongs to this pass.
    fixture.Style.Lines.clear();
    fixture.Style.Expanders.clear();
    fixture.Window.Invalidate();
    fixture.Gui.Windows.PerformQueuedInvalidations();
    fixture.Gui.System->PaintPending();
    const int height = fixture.Tree->ItemHeight;
    const int middle = (height - 1) / 2;
    ASSERT_GE(fixture.Style.Lines.size(), 2u);
    // Synths, the first row: x0 = 2, its line at x0 + 5, down to the next sibling.
    EXPECT_EQ(fixture.Style.Lines[0], "7,0-7," + std::to_string(height - 1));
    // For rows of 10 pixels, middle is (10 - 1) / 2 = 4. The horizontal stroke runs from 7 to 14
    // at y 4, and the expander's top is 4 - 4 = 0.
    EXPECT_EQ(fixture.Style.Lines[1], "7," + std::to_string(middle) + "-14," + std::to_string(middle));
    EXPECT_EQ(fixture.Style.Expanders[0], "3," + std::to_string(middle - 4) + " open");
    // Bass, one depth further: its own line, then the line of its parent's next sibling.
    EXPECT_EQ(fixture.Style.Lines[2], "21," + std::to_string(height) + "-21," + std::to_string(2 * height - 1));
    // Drums still follows below, so the vertical line of Synths continues through the row of Bass.
    // One depth is 14 pixels, which puts the two lines at 7 and 21.
    EXPECT_EQ(fixture.Style.Lines[4], "7," + std::to_string(height) + "-7," + std::to_string(2 * height - 1));
}

TEST(MTreeControlTest, TheDefinitionBuildsTheTree)
{
    TreeFixture fixture;
    auto element = ValueTestSupport::ParseElement(
        "<definition><treecontrol checkboxes=\"1\" showroot=\"0\"><item text=\"All\"><item text=\"Plugins\" open=\"0\">"
        "<item text=\"Synth\" check=\"6\" selected=\"1\"/><item text=\"Off\" enabled=\"0\" hascheckbox=\"0\"/></item>"
        "<item text=\"Sounds\" selected=\"1\" open=\"0\"/></item></treecontrol></definition>");
    MControlXmlLoader::CreateChildren(fixture.Window, *element, 0);
    // The fixture's own tree is the first child, so the one built from the definition is at index
    // 1.
    ASSERT_EQ(fixture.Window.SubControls.Count, 2);
    auto* tree = dynamic_cast<MTreeControl*>(fixture.Window.SubControls[1]);
    ASSERT_NE(tree, nullptr);
    fixture.Show();
    EXPECT_TRUE(tree->ItemChecks);
    EXPECT_FALSE(tree->HasTreeFlag(MTreeControl::ShowRoot));
    ASSERT_NE(tree->Selected, nullptr);
    EXPECT_EQ(tree->Selected->GetID().GetSTDString(), "Sounds") << "the last node asking to be selected";
    // The single outer item, All, becomes the root. Plugins is its first child, and Synth and Off
    // lie below that.
    MTreeControlItem& synth = *tree->Root->Children[0]->Children[0];
    // The number in the definition is not taken as it stands: 6 is read back as 2.
    EXPECT_EQ(synth.GetCheck(), 2);
    EXPECT_FALSE(tree->Root->Children[0]->Children[1]->IsEnabled());
    EXPECT_FALSE(tree->Root->Children[0]->Children[1]->HasCheckBox());

    // Items nested beyond the limit are refused plainly.
    std::string deep = "<definition><treecontrol>";
    // For a limit of 256 the counter runs from 0 to 257 and opens 258 items. The second loop must
    // have the same bounds, or the text would not be well-formed and would fail in the parser
    // instead.
    for (int i = 0; i <= MTreeControlItem::MaximalDepth + 1; ++i)
        deep += "<item text=\"x\">";
    for (int i = 0; i <= MTreeControlItem::MaximalDepth + 1; ++i)
        deep += "</item>";
    deep += "</treecontrol></definition>";
    auto deepElement = ValueTestSupport::ParseElement(deep);
    try
    {
        MControlXmlLoader::CreateChildren(fixture.Window, *deepElement, 0);
        // Reached only if nothing was thrown. FAIL records the failure and returns, so the handler
        // below cannot swallow it.
        FAIL() << "a tree nested too deeply was built";
    }
    catch (MException& error)
    {
        EXPECT_EQ(error.GetMessage().GetSTDString(), "The tree definition is nested more than 256 levels deep.");
    }
}
