/*
 * Builds small control trees in a test GUI and checks the links that hold them together: parents,
 * windows, sub-control lists, the focus ring, layouts and modal children. Most tests create
 * controls with new under a parent, change the tree through one call and then read the fields on
 * both sides of the link. The destruction test works through a log instead: an observer and the
 * logging controls append to the same list of strings, so the order of steps can be compared as
 * one sequence. A control removed from its parent no longer has an owner, and the test that does
 * this deletes it itself.
 */
#include "mwindows/core/MControl.h"
#include "mwindows/core/MRenderer.h"
#include "mwindows/layouts/MLayoutSide.h"
#include "mwindows/styles/MWindows.h"

#include "../support/MTestGUI.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

//==============================================================================
// The control tree: construction under a parent or the root, IDs, the focus ring, moving
// controls between parents, destroying children, and the order of destruction.
//==============================================================================

namespace
{
/** Writes the OnDestroy notifications of the controls it watches into a log. */
class DestroyObserver : public MEventTarget
{
public:
    explicit DestroyObserver(std::vector<std::string>& log) : Log(log) {}
    // The cast holds because this observer is attached to nothing but LoggedControl objects. The
    // ID is read during the notification, so the notification has to come while the sender's ID
    // member still exists.
    void OnDestroyed(MOnNotifyParams& params)
    {
        Log.push_back("OnDestroy " + static_cast<MControl*>(params.Sender)->ID.GetSTDString());
    }
    std::vector<std::string>& Log;
};

// GCC takes the global new that made the object for a mismatch with MEventTarget's destroying
// operator delete, which frees through the global delete itself, and warns wherever it inlines a
// deletion of this class.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
/** A control that logs its destruction steps into a shared log. */
class LoggedControl : public MControl
{
public:
    // Takes the log from the observer, so both write into one sequence. The control keeps
    // references to both, which means that log and observer must outlive it.
    LoggedControl(MControl& parent, const char* id, DestroyObserver& observer) : MControl(parent, id), Log(observer.Log)
    {
        OnDestroy.Add(&observer, &DestroyObserver::OnDestroyed);
    }
    // A derived destructor's body runs before the base's destructor, so the ID can still be read
    // here.
    ~LoggedControl() override { Log.push_back("~" + ID.GetSTDString()); }

    // Logs first and then hands on to MControl, whose own preparation for destruction would be
    // skipped without the call.
    void BeforeDestruction() override
    {
        Log.push_back("before " + ID.GetSTDString());
        MControl::BeforeDestruction();
    }

    std::vector<std::string>& Log;
};
#pragma GCC diagnostic pop
} // namespace

TEST(MControlTreeTest, AControlUnderTheRootIsItsOwnWindowAndOthersJoinTheirParent)
{
    MTestGUI gui;
    MControl& window = gui.MakeWindow("Main", MVector2DT<int>(200, 100));
    auto* child = new MControl(window, "child");
    auto* grandChild = new MControl(*child, "leaf");

    EXPECT_TRUE(window.IsTopLevel());
    EXPECT_EQ(window.Parent, nullptr);
    EXPECT_EQ(gui.Root().SubControls.Count, 0) << "a window is in no sub-control list";
    EXPECT_EQ(child->Parent, &window);
    EXPECT_EQ(grandChild->Window, &window);
    EXPECT_EQ(window.SubControls.Count, 1);
    // The total also counts deeper levels: child and leaf make 2, while the direct list holds just
    // child. The window itself is not counted.
    EXPECT_EQ(window.GetSubControlTotalCount(), 2);
    EXPECT_EQ(child->Module, &gui.Module);
}

TEST(MControlTreeTest, DefaultsOfAFreshControl)
{
    MControl control;
    EXPECT_EQ(control.ID.GetSTDString(), "IDNotDefined");
    EXPECT_TRUE(control.Flags.Enabled && control.Flags.Visible && control.Flags.TabStop && control.Flags.AutoSize);
    EXPECT_FALSE(control.Flags.Initialized || control.Flags.HasSystemWindow || control.Flags.Plastic);
    EXPECT_TRUE(control.WindowFlags.ResizableX && control.WindowFlags.AutoSaveState && control.WindowFlags.Movable);
    EXPECT_FALSE(control.WindowFlags.ConfirmClose || control.WindowFlags.AcceptsFiles);
    EXPECT_EQ(control.MaximalSize, MVector2DT<int>(2147483647, 2147483647));
    EXPECT_EQ(control.LayoutRatio, MVector2DT<int>(100, 100));
    EXPECT_EQ(control.LayoutPlacement, MAlignment::LeftCenter);
    EXPECT_EQ(control.ControlType, MControlType::Control);
    EXPECT_EQ(control.CaptionButtons, 0x1f);
    EXPECT_EQ(control.Colorize, MColor(0x80, 0x80, 0x80, 0));
    EXPECT_EQ(control.ResizeBorderSize, 24);
    EXPECT_TRUE(control.InvalidRect.IsEmpty());
    // Without a parent the control is its own window, even though no GUI exists in this test.
    EXPECT_EQ(control.Window, &control);
}

TEST(MControlTreeTest, CompoundIDsJoinTheNonEmptyIDsOutermostFirst)
{
    MTestGUI gui;
    MControl& window = gui.MakeWindow("w", MVector2DT<int>(10, 10));
    auto* a = new MControl(window, "a");
    auto* unnamed = new MControl(*a, "");
    auto* b = new MControl(*unnamed, "averylongname");
    EXPECT_EQ(a->GetCompoundID(56).GetSTDString(), "w_a");
    EXPECT_EQ(b->GetCompoundID(56).GetSTDString(), "w_a_averylongname") << "an empty ID adds nothing, not even _";
    // The argument does not limit the whole result, which has nine characters here. It cuts the ID
    // "averylongname" to its first five, "avery".
    EXPECT_EQ(b->GetCompoundID(5).GetSTDString(), "w_a_avery");
}

TEST(MControlTreeTest, TheFocusRingIsAPreOrderWalkClosedAtTheWindow)
{
    MTestGUI gui;
    MControl& window = gui.MakeWindow("w", MVector2DT<int>(10, 10));
    auto* a = new MControl(window, "a");
    auto* a1 = new MControl(*a, "a1");
    auto* b = new MControl(window, "b");
    gui.Show(window);
    std::vector<MControl*> order;
    MControl* control = &window;
    // The bound of 10 ends the walk when a broken ring never comes back to the window. The
    // comparison below then fails instead of the test hanging.
    do
    {
        order.push_back(control);
        control = control->NextInChain;
    } while (control != &window && order.size() < 10);
    EXPECT_EQ(order, (std::vector<MControl*>{&window, a, a1, b}));
    EXPECT_EQ(window.PrevInChain, b);
    EXPECT_EQ(a1->PrevInChain, a);
}

TEST(MControlTreeTest, DestroyControlsClosesTheFocusRingOverTheControl)
{
    // A control that empties itself in its own destructor, as an editor does, must leave no
    // neighbour pointing at it once its links are reset.
    MTestGUI gui;
    MControl& window = gui.MakeWindow("w", MVector2DT<int>(10, 10));
    auto* a = new MControl(window, "a");
    new MControl(*a, "a1");
    auto* b = new MControl(window, "b");
    gui.Show(window);

    // Emptying a also takes a itself out of the ring, not just a1. The ring window, a, a1, b
    // shrinks to window, b, while a stays in the tree until it is deleted.
    a->DestroyControls(0);
    EXPECT_EQ(a->NextInChain, nullptr);
    EXPECT_EQ(a->PrevInChain, nullptr);
    EXPECT_EQ(window.NextInChain, b);
    EXPECT_EQ(b->PrevInChain, &window);
    // The links of a are already null, so its destructor has no neighbours to join and must leave
    // the remaining ring as it is. With two members, each is both the next and the previous of the
    // other.
    delete a;

    EXPECT_EQ(window.NextInChain, b);
    EXPECT_EQ(window.PrevInChain, b);
    EXPECT_EQ(b->NextInChain, &window);
    EXPECT_EQ(b->PrevInChain, &window);
}

TEST(MControlTreeTest, SetParentMovesAControlWithItsSubtree)
{
    MTestGUI gui;
    MControl& first = gui.MakeWindow("first", MVector2DT<int>(10, 10));
    MControl& second = gui.MakeWindow("second", MVector2DT<int>(10, 10));
    auto* moved = new MControl(first, "moved");
    auto* inner = new MControl(*moved, "inner");
    auto* layout = new MLayoutLeft(first);
    layout->Add(*moved);

    // One call has to update the old parent's list, the new parent's list, the window of the whole
    // subtree and the old layout. The inner control was not moved itself, yet its Window must
    // follow.
    moved->SetParent(&second);
    EXPECT_EQ(first.SubControls.Count, 0);
    EXPECT_EQ(second.SubControls.Count, 1);
    EXPECT_EQ(inner->Window, &second);
    EXPECT_EQ(layout->Controls.Count, 0) << "the control leaves its old layout";
    EXPECT_FALSE(moved->Flags.InLayout);

    // A null parent turns the control into a window of its own. No other control owns it from here
    // on, hence the delete at the end.
    moved->SetParent(nullptr);
    EXPECT_TRUE(moved->IsTopLevel());
    EXPECT_EQ(inner->Window, moved);
    delete moved;
}

TEST(MControlTreeTest, DestroyControlsKeepsTheFirstAndTheKeptChildrenAndReportsTheFocus)
{
    MTestGUI gui;
    MControl& window = gui.MakeWindow("w", MVector2DT<int>(10, 10));
    auto* first = new MControl(window, "first");
    new MControl(window, "second");
    auto* kept = new MControl(window, "kept");
    kept->Flags.KeepOnDestroyControls = true;
    auto* focused = new MControl(window, "fourth");
    auto* focusedChild = new MControl(*focused, "inner");
    // The focus is set on a grandchild, so the test shows that destroying "fourth" also clears a
    // focus that lies deeper in its subtree.
    window.FocusedControl = focusedChild;

    // The argument 1 spares the child at index 0. Of the other three, "kept" stays through its
    // flag, which leaves two. The result is true because the focused control was among those
    // destroyed.
    EXPECT_TRUE(window.DestroyControls(1));
    ASSERT_EQ(window.SubControls.Count, 2);
    EXPECT_EQ(window.SubControls[0], first);
    EXPECT_EQ(window.SubControls[1], kept);
    EXPECT_EQ(window.FocusedControl, nullptr);

    EXPECT_FALSE(window.DestroyControls(0)) << "from 0 every child goes, kept or not";
    EXPECT_EQ(window.SubControls.Count, 0);
}

TEST(MControlTreeTest, DestructionRunsOnDestroyFirstThenChildrenBeforeTheirParentLeaves)
{
    // Log and observer are declared outside the inner block, so they still exist when the GUI and
    // its controls are torn down.
    std::vector<std::string> log;
    DestroyObserver observer(log);
    {
        MTestGUI gui;
        MControl& window = gui.MakeWindow("w", MVector2DT<int>(10, 10));
        auto* parent = new LoggedControl(window, "parent", observer);
        new LoggedControl(*parent, "child1", observer);
        new LoggedControl(*parent, "child2", observer);
        // A direct delete gives "parent" no "before" entry. Its children are both told beforehand,
        // and then destroyed one after the other.
        delete parent;
        EXPECT_EQ(window.SubControls.Count, 0);
    }
    // The derived destructor's body runs before the control's own destruction steps.
    EXPECT_EQ(log, (std::vector<std::string>{"~parent", "OnDestroy parent", "before child1", "before child2", "~child1",
                                             "OnDestroy child1", "~child2", "OnDestroy child2"}));
}

TEST(MControlTreeTest, DestroyingAWindowClosesItsModalChildrenAndSavesNoStateForThem)
{
    MTestGUI gui;
    MControl& owner = gui.MakeWindow("owner", MVector2DT<int>(100, 100));
    MControl& dialog = gui.MakeWindow("dialog", MVector2DT<int>(50, 50));
    dialog.SetParentWindow(&owner);
    gui.Show(owner);
    gui.Show(dialog);
    ASSERT_EQ(owner.ModalChildren.Count, 1);

    // The dialog is closed but not deleted with its owner, so its fields can still be read
    // afterwards. Its link to the owner has to be cleared, or it would point at a destroyed
    // window.
    delete &owner;
    EXPECT_EQ(dialog.OwnerWindow, nullptr);
    EXPECT_FALSE(dialog.Flags.Visible) << "the modal child was closed";
    EXPECT_FALSE(gui.System->IsVisible(dialog));
}
