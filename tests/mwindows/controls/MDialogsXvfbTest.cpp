// The standard dialogs end to end on a real X server (Xvfb, no window manager): real SDL windows
// painted in software through the GUI singleton, xdotool's pointer and keys as the user's hand.
// A yes/no question is answered by a click on "Yes", an information dialog by Return; a
// progress window's Cancel is clicked while its operation reports, the question that follows is
// answered "Yes", and the next report throws. The hand acts from a timer of the GUI thread, so
// also inside a dialog's modal loop; each step waits for the window or the event it needs (the
// X server showing the window, the dialog closing), with a deadline; none sleeps for a fixed time.

#include "mwindows/controls/MButton.h"
#include "mwindows/controls/MMessageDialog.h"
#include "mwindows/controls/MProgressWindow.h"
#include "mwindows/styles/MTexturedStyle.h"
#include "platform/MTimer.h"

#include "../styles/StylePackageSupport.h"
#include "../support/MSDLTestFixture.h"
#include "../support/MXvfbHand.h"

#include <chrono>
#include <functional>
#include <string>

namespace
{
/** Runs xdotool with the arguments; for input the server has the events when it returns. */
void Xdotool(const std::string& arguments)
{
    RunCommand("xdotool " + arguments + " 2>&1");
}

/** The screen point in the middle of a control. */
MVector2DT<int> Middle(MControl& control)
{
    const MVector2DT<int> size = control.GetCurrentSize();
    return control.Window->Position + control.WindowPosition + MVector2DT<int>(size.X / 2, size.Y / 2);
}

/**
 * The user's hand on the newest window with the caption: once the toolkit shows it and the X
 * server has mapped it, Act runs with the window and its X id. When the window is still open ten
 * seconds later, the hand closes it with "cancel" and records that, so a lost input fails the
 * test instead of holding it up.
 */
class Hand final : public MTimer
{
public:
    using Action = std::function<void(MControl& window, const std::string& id)>;

    Hand(std::string caption, Action act) : Caption(std::move(caption)), Act(std::move(act)) { Start(20); }

    void OnTimer() override
    {
        MControl* window = Find();
        if (!Acted)
        {
            if (window == nullptr)
                return;
            const std::string found =
                RunCommand("timeout 10 xdotool search --sync --onlyvisible --name '^" + Caption + "$'");
            const std::string id = found.substr(0, found.find('\n'));
            Acted = true;
            Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            if (id.empty())
                Deadline = std::chrono::steady_clock::now();
            else
                Act(*window, id);
            return;
        }
        if (window == nullptr)
        {
            Stop();
            return;
        }
        if (std::chrono::steady_clock::now() > Deadline)
        {
            TimedOut = true;
            Stop();
            window->EndModal(MModalValue::Cancel);
        }
    }

    bool Acted = false;
    bool TimedOut = false;

private:
    MControl* Find() const { return FindShownWindow(Caption); }

    std::string Caption;
    Action Act;
    std::chrono::steady_clock::time_point Deadline;
};

/** The control with the ID in the subtree (depth first); null when none. */
MControl* Find(MControl& root, const std::string& id)
{
    if (root.ID.GetSTDString() == id)
        return &root;
    for (MControl* child : root.SubControls)
        if (MControl* found = Find(*child, id))
            return found;
    return nullptr;
}

/** Clicks the middle of the dialog's control with the ID. */
Hand::Action ClickOn(const std::string& id)
{
    return [id](MControl& window, const std::string&) {
        const MVector2DT<int> at = Middle(*Find(window, id));
        XdotoolWithPointerAt(at.X, at.Y, "click 1");
    };
}

class MDialogsXvfbTest : public MSDLTestFixture
{
protected:
    void SetUp() override
    {
        MSDLTestFixture::SetUp();
        if (IsSkipped())
            return;
        // Software painting: the same picture on every machine.
        SavedGPU = MWindows::EnableGPU;
        MWindows::EnableGPU = 0;
        stylepackage::InitializeBuiltIn(Charcoal, Module, "1");
        Main = new MWindow(*Module.GetRootControl(), "Main");
        Main->Flags.AutoSize = false;
        Main->WindowFlags.AutoSaveState = false;
        Main->Size = MVector2DT<int>(300, 150);
        Main->MakeWindow(nullptr, "Kestowe dialogs", false, MVector2DT<int>(0, 0), Main->Size, false, false);
        Main->Style = &Charcoal;
        Main->Show();
        System().FlushMessages(*Main);
        const std::string found = RunCommand("timeout 10 xdotool search --sync --onlyvisible --name '^Kestowe dialogs$'");
        ASSERT_FALSE(found.empty()) << "the main window appears";
    }

    void TearDown() override
    {
        MSDLTestFixture::TearDown();
        MWindows::EnableGPU = SavedGPU;
    }

    MTexturedStyle Charcoal;
    MControl* Main = nullptr;
    int SavedGPU = 0;
};
} // namespace

TEST_F(MDialogsXvfbTest, AQuestionIsAnsweredByAClickAndAnInformationByReturn)
{
    Hand yes("Install now", ClickOn("Button0"));
    const char answer = MShowYesNo(*Main, MContent("Install the update now?", MSet<char>(24)), 0, "Install now");
    EXPECT_TRUE(yes.Acted);
    EXPECT_FALSE(yes.TimedOut) << "the click reached the dialog";
    EXPECT_EQ(answer, 1) << "Yes, although No is the default";

    Hand enter("All done", [](MControl&, const std::string& id) { Xdotool("windowfocus --sync " + id + " key Return"); });
    MShowInfo(*Main, MContent("All plugins are up to date.", MSet<char>(24)), "All done");
    EXPECT_TRUE(enter.Acted);
    EXPECT_FALSE(enter.TimedOut) << "Return closed the dialog";
}

TEST_F(MDialogsXvfbTest, CancelClickedAndConfirmedDuringAnOperationMakesItsNextReportThrow)
{
    MProgressWindow progress(*Main, MContent("Installing the plugins", MSet<char>(24)), 0, 1000, 0, 1, 1,
                             "Installing plugins");
    progress.Show();
    const std::string found = RunCommand("timeout 10 xdotool search --sync --onlyvisible --name '^Installing plugins$'");
    ASSERT_FALSE(found.empty()) << "the progress window appears";
    const MVector2DT<int> cancel = Middle(*progress.CancelButton);
    XdotoolWithPointerAt(cancel.X, cancel.Y, "click 1");
    Hand yes("Question", ClickOn("Button0"));

    // The operation goes on reporting; the report that delivers the click asks, and the one after
    // the answer throws.
    std::string failure;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (int step = 1; failure.empty() && std::chrono::steady_clock::now() < deadline; ++step)
    {
        try
        {
            progress.Set(step % 1000, 0, 1);
        }
        catch (const MException& exception)
        {
            failure = exception.GetMessage().GetSTDString();
        }
    }
    EXPECT_TRUE(yes.Acted) << "the question came";
    EXPECT_FALSE(yes.TimedOut);
    EXPECT_TRUE(progress.CancelRequested);
    EXPECT_EQ(failure, "Processing has been cancelled.");
}
