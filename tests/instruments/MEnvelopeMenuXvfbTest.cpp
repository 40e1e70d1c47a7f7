// The envelope graph menu end to end on a real X server (Xvfb, no window manager): a real SDL
// window holds a graph editor with an envelope layer; xdotool's right click in the graph opens the
// menu, which the server shows with its top left corner at the pointer; there the grid button's
// popup menu divides the grid as its keys and its pointer choose, under both drawers at factors 1
// and 2. The hand that looks at the menu acts from a timer of the GUI thread, so inside the menu's
// modal loop; each step waits for the window or the event it needs, with a deadline; none sleeps
// for a fixed time.

#include "instruments/MEnvelopeMenu.h"

#include "instruments/MEnvelopeGraph.h"
#include "instruments/MGraphEditor.h"
#include "mwindows/styles/MTexturedStyle.h"
#include "platform/MTimer.h"

#include "../mwindows/styles/StylePackageSupport.h"
#include "../mwindows/support/MSDLTestFixture.h"
#include "../mwindows/support/MXvfbHand.h"

#include <chrono>
#include <cstdlib>
#include <string>
#include <utility>

namespace
{
/** A number from xdotool's --shell output ("KEY=value" lines); -1 when missing. */
int ShellNumber(const std::string& shell, const std::string& key)
{
    const std::string lines = "\n" + shell;
    const size_t at = lines.find("\n" + key + "=");
    return at == std::string::npos ? -1 : std::atoi(lines.c_str() + at + key.size() + 2);
}

/**
 * Waits for the envelope menu to be shown and mapped by the server, reads where the server put
 * it, and closes it. Ten seconds after it acted, or without finding the menu's X window, it
 * closes the menu with "cancel" all the same, so a lost window fails the test instead of
 * holding it up.
 */
class Hand final : public MTimer
{
public:
    Hand() { Start(20); }

    void OnTimer() override
    {
        MEnvelopeGraphMenu* menu = Find();
        if (menu == nullptr)
            return;
        Stop();
        const std::string found = RunCommand("timeout 10 xdotool search --sync --onlyvisible --name '^" +
                                             menu->GetCaptionText().GetSTDString() + "$'");
        const std::string id = found.substr(0, found.find('\n'));
        if (!id.empty())
        {
            const std::string shell = RunCommand("xdotool getwindowgeometry --shell " + id + " 2>/dev/null");
            ServerPosition = MVector2DT<int>(ShellNumber(shell, "X"), ShellNumber(shell, "Y"));
        }
        Done = true;
        menu->EndModal(MModalValue::Cancel);
    }

    bool Done = false;
    MVector2DT<int> ServerPosition{-1, -1};

private:
    static MEnvelopeGraphMenu* Find()
    {
        for (int i = MWindows::Instance->Windows.Count; i-- > 0;)
            if (auto* menu = dynamic_cast<MEnvelopeGraphMenu*>(MWindows::Instance->Windows[i]))
                if (menu->IsWindowVisible())
                    return menu;
        return nullptr;
    }
};

class MEnvelopeMenuXvfbTest : public MSDLTestFixture
{
protected:
    void TearDown() override
    {
        MSDLTestFixture::TearDown();
        MEnvelopeGraph::ShowMenu = SavedMenu;
    }

    /**
     * Shows the window "Kestowe envelope" whose client area is a graph editor of the graph with
     * three points; once it is drawn, a right click away from the curve opens the menu on all
     * points.
     */
    void ShowEditorAndRightClick(MEnvelopeGraph& graph)
    {
        auto* main = new MWindow(*Module.GetRootControl(), "Main");
        main->Flags.AutoSize = false;
        main->WindowFlags.AutoSaveState = false;
        main->Size = MVector2DT<int>(500, 300);
        main->MakeWindow(nullptr, "Kestowe envelope", false, MVector2DT<int>(40, 30), main->Size, false, false);
        Editor = new MGraphEditor(*main, "Graph");
        main->SetClientLayout(Editor);
        Editor->LayoutPlacement = MAlignment::Fill;
        Editor->AddGraph(graph, 1);
        for (double x : {0.0, 0.5, 1.0})
            graph.Envelope->Points.Add(new MEnvelopeItem(x, 0.25));
        main->Show();
        System().FlushMessages(*main);
        const std::string windowID = RunCommand("timeout 10 xdotool search --sync --onlyvisible --name '^Kestowe envelope$'");
        ASSERT_FALSE(windowID.empty()) << "the window appears";
        ASSERT_TRUE(PumpUntil([&] { return !main->WindowInvalidPending && Editor->GraphRect.Right > 100; }));
        // Between the points, away from the curve: the menu acts on all points.
        const MVector2DT<int> click(Editor->WindowPosition.X + Editor->GraphRect.Left + 120,
                                    Editor->WindowPosition.Y + Editor->GraphRect.Top + 20);
        PointerAt(*main, click, "click 3");
    }

    MGraphEditor* Editor = nullptr;
    MEnvelopeGraph::MenuFunction SavedMenu = std::exchange(MEnvelopeGraph::ShowMenu, &ShowEnvelopeGraphMenu);
};

/**
 * The menu's grid menu under the software and the OpenGL drawer at factors 1 and 2, in the
 * built-in Charcoal package, whose buttons have the size of their icons.
 */
class MEnvelopeGridMenuXvfbTest : public MEnvelopeMenuXvfbTest, public ::testing::WithParamInterface<MSDLDrawing>
{
protected:
    void SetUp() override
    {
        MEnvelopeMenuXvfbTest::SetUp();
        if (IsSkipped())
            return;
        stylepackage::InitializeBuiltIn(Charcoal, Module, "1");
        Module.CurrentStyle = &Charcoal;
    }

    MSDLDrawingScope Drawing{GetParam()};
    MTexturedStyle Charcoal;
};
} // namespace

TEST_F(MEnvelopeMenuXvfbTest, ARightClickOpensTheMenuAtThePointer)
{
    MEnvelopeGraph graph;
    Hand hand;
    ASSERT_NO_FATAL_FAILURE(ShowEditorAndRightClick(graph));
    ASSERT_TRUE(PumpUntil([&] { return hand.Done; })) << "the menu opens";

    const std::string location = RunCommand("xdotool getmouselocation --shell 2>/dev/null");
    const MVector2DT<int> pointer(ShellNumber(location, "X"), ShellNumber(location, "Y"));
    ASSERT_GE(pointer.X, 0);
    EXPECT_EQ(hand.ServerPosition.X, pointer.X);
    EXPECT_EQ(hand.ServerPosition.Y, pointer.Y);
    Editor->RemoveGraph(graph);
}

TEST_P(MEnvelopeGridMenuXvfbTest, TheGridMenuDividesTheGridAsChosenByTheKeysAndByThePointer)
{
    MEnvelopeGraph graph;
    // The horizontal grid button beside "Snap to grid X" opens the menu: "Disable", then 3 to 16 parts.
    const auto clickGrid = [](MControl& window) {
        MControl& button = *FindControlByID(window, "SnapX");
        const MVector2DT<int> size = button.GetCurrentSize();
        PointerAt(window, button.WindowPosition + MVector2DT<int>(size.X / 2, size.Y / 2), "click 1");
    };
    const auto divided = [&graph](int parts) {
        return [&graph, parts](MControl& window) { return PopupMenuClosed(window) && graph.Envelope->OverrideUnitsX == parts; };
    };
    MXvfbHand hand("Properties of all points",
                   {{[](MControl& window) { return !window.WindowInvalidPending && FindControlByID(window, "SnapX") != nullptr; },
                     clickGrid},
                    KeyInPopupMenu("Home", -1),
                    KeyInPopupMenu("Down", 0),
                    KeyInPopupMenu("Down", 1),
                    KeyInPopupMenu("Return", 2),
                    {divided(4), clickGrid},
                    ClickInPopupMenu(6),
                    {divided(8), [](MControl& window) { window.EndModal(MModalValue::Ok); }}});
    ASSERT_NO_FATAL_FAILURE(ShowEditorAndRightClick(graph));
    ASSERT_TRUE(PumpUntil([&] { return hand.Done == 8 || hand.TimedOut; }));
    EXPECT_EQ(hand.Done, 8u) << "Return and the click each divided the grid";
    EXPECT_FALSE(hand.TimedOut);
    EXPECT_EQ(graph.Envelope->OverrideUnitsX, 8);
    Editor->RemoveGraph(graph);
}

INSTANTIATE_TEST_SUITE_P(Drawers, MEnvelopeGridMenuXvfbTest, AllSDLDrawings(), SDLDrawingName);

