// The envelope graph menu end to end on a real X server (Xvfb, no window manager): a real SDL
// window holds a graph editor with an envelope layer; xdotool's right click in the graph opens the
// menu, which the server shows with its top left corner at the pointer. The hand that looks at
// the menu acts from a timer of the GUI thread, so inside the menu's modal loop; each step waits
// for the window or the event it needs, with a deadline; none sleeps for a fixed time.

#include "instruments/MEnvelopeMenu.h"

#include "instruments/MEnvelopeGraph.h"
#include "instruments/MGraphEditor.h"
#include "platform/MTimer.h"

#include "../mwindows/support/MSDLTestFixture.h"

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

    MEnvelopeGraph::MenuFunction SavedMenu = std::exchange(MEnvelopeGraph::ShowMenu, &ShowEnvelopeGraphMenu);
};
} // namespace

TEST_F(MEnvelopeMenuXvfbTest, ARightClickOpensTheMenuAtThePointer)
{
    MEnvelopeGraph graph;
    auto* main = new MWindow(*Module.GetRootControl(), "Main");
    main->Flags.AutoSize = false;
    main->WindowFlags.AutoSaveState = false;
    main->Size = MVector2DT<int>(500, 300);
    main->MakeWindow(nullptr, "Kestowe envelope", false, MVector2DT<int>(40, 30), main->Size, false, false);
    auto* editor = new MGraphEditor(*main, "Graph");
    main->SetClientLayout(editor);
    editor->LayoutPlacement = MAlignment::Fill;
    editor->AddGraph(graph, 1);
    for (double x : {0.0, 0.5, 1.0})
        graph.Envelope->Points.Add(new MEnvelopeItem(x, 0.25));
    main->Show();
    System().FlushMessages(*main);
    const std::string windowID = RunCommand("timeout 10 xdotool search --sync --onlyvisible --name '^Kestowe envelope$'");
    ASSERT_FALSE(windowID.empty()) << "the window appears";
    ASSERT_TRUE(PumpUntil([&] { return !main->WindowInvalidPending && editor->GraphRect.Right > 100; }));

    Hand hand;
    // Between the points, away from the curve: the menu acts on all points.
    const MVector2DT<int> click(editor->WindowPosition.X + editor->GraphRect.Left + 120,
                                editor->WindowPosition.Y + editor->GraphRect.Top + 20);
    PointerAt(*main, click, "click 3");
    ASSERT_TRUE(PumpUntil([&] { return hand.Done; })) << "the menu opens";

    const std::string location = RunCommand("xdotool getmouselocation --shell 2>/dev/null");
    const MVector2DT<int> pointer(ShellNumber(location, "X"), ShellNumber(location, "Y"));
    ASSERT_GE(pointer.X, 0);
    EXPECT_EQ(hand.ServerPosition.X, pointer.X);
    EXPECT_EQ(hand.ServerPosition.Y, pointer.Y);
    editor->RemoveGraph(graph);
}
