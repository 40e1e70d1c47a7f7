// The file and folder dialogs end to end on a real X server (Xvfb, no window manager): real SDL
// windows painted in software in the built-in Charcoal package, xdotool's pointer and keys as the
// user's hand, folders of a scratch home. A file dialog ends with the file double-clicked in its
// list; a folder field's Browse button opens the folder dialog, where Down and Return open a
// folder, Down selects its sub-folder and Ok chooses it, and the field shows the folder. The hand
// acts from a timer of the GUI thread, so also inside a dialog's modal loop; each step waits for
// the window or the state it needs, with a deadline; none sleeps for a fixed time.

#include "mwindows/controls/MButton.h"
#include "mwindows/controls/MDirectoryDialog.h"
#include "mwindows/controls/MDirectoryTreeControl.h"
#include "mwindows/controls/MEdit.h"
#include "mwindows/controls/MFileDialog.h"
#include "mwindows/controls/MFileListBox.h"
#include "mwindows/controls/MFileSelector.h"
#include "mwindows/styles/MTexturedStyle.h"
#include "platform/MTimer.h"

#include "../core/MInteractionTestSupport.h"
#include "../styles/StylePackageSupport.h"
#include "../support/MSDLTestFixture.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace
{
void BrowsingXdotool(const std::string& arguments)
{
    RunCommand("xdotool " + arguments + " 2>&1");
}

std::string Home(const std::string& tail)
{
    return std::string(std::getenv("HOME")) + "/" + tail;
}

/** The screen point in the middle of a rectangle of a control (control coordinates). */
MVector2DT<int> OnScreen(MControl& control, MRectT<int> rect)
{
    return control.Window->Position + control.WindowPosition +
           MVector2DT<int>((rect.Left + rect.Right) / 2, (rect.Top + rect.Bottom) / 2);
}

MVector2DT<int> BrowsingMiddle(MControl& control)
{
    const MVector2DT<int> size = control.GetCurrentSize();
    return OnScreen(control, MRectT<int>(0, 0, size.X - 1, size.Y - 1));
}

void ClickAt(MVector2DT<int> point, const char* clicks = "click 1")
{
    BrowsingXdotool("mousemove --sync " + std::to_string(point.X) + " " + std::to_string(point.Y) + " " + clicks);
}

/**
 * Acts on the newest visible window with the caption in steps: each step runs once the one before
 * has and its condition holds (the first once the X server shows the window). A window still open
 * ten seconds after the last step is closed with "cancel" and recorded, so lost input fails the
 * test instead of holding it up.
 */
class BrowsingHand final : public MTimer
{
public:
    struct Step
    {
        std::function<bool(MControl& window)> Ready;
        std::function<void(MControl& window)> Act;
    };

    BrowsingHand(std::string caption, std::vector<Step> steps) : Caption(std::move(caption)), Steps(std::move(steps))
    {
        Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        Start(20);
    }

    void OnTimer() override
    {
        MControl* window = Find();
        if (std::chrono::steady_clock::now() > Deadline)
        {
            TimedOut = true;
            Stop();
            if (window != nullptr)
                window->EndModal(MModalValue::Cancel);
            return;
        }
        if (window == nullptr || Done >= Steps.size())
            return;
        if (!Shown)
        {
            const std::string found = RunCommand("timeout 10 xdotool search --sync --onlyvisible --name '^" + Caption + "$'");
            Shown = !found.empty();
            return;
        }
        Step& step = Steps[Done];
        if (step.Ready && !step.Ready(*window))
            return;
        step.Act(*window);
        ++Done;
        Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    }

    std::size_t Done = 0;
    bool TimedOut = false;

private:
    MControl* Find() const
    {
        for (int i = MWindows::Instance->Windows.Count; i-- > 0;)
        {
            MControl* window = MWindows::Instance->Windows[i];
            if (window->IsWindowVisible() && window->CaptionText.GetSTDString() == Caption)
                return window;
        }
        return nullptr;
    }

    std::string Caption;
    std::vector<Step> Steps;
    bool Shown = false;
    std::chrono::steady_clock::time_point Deadline;
};

/** The first control of the class in the subtree (depth first). */
template <class T>
T* FindControl(MControl& root)
{
    if (auto* found = dynamic_cast<T*>(&root))
        return found;
    for (MControl* child : root.SubControls)
        if (T* found = FindControl<T>(*child))
            return found;
    return nullptr;
}

/** The button of the window that ends it with the modal value. */
MButton* FindModalButton(MControl& root, MModalValue::Enum value)
{
    if (auto* button = dynamic_cast<MButton*>(&root); button != nullptr && button->ModalValue == value)
        return button;
    for (MControl* child : root.SubControls)
        if (MButton* found = FindModalButton(*child, value))
            return found;
    return nullptr;
}

class MFileBrowsingXvfbTest : public MSDLTestFixture
{
protected:
    void SetUp() override
    {
        MSDLTestFixture::SetUp();
        if (IsSkipped())
            return;
        for (const char* folder : {"data/Kits/808", "data/Loops"})
            std::filesystem::create_directories(Home(folder));
        for (const char* file : {"data/Kits/kick.wav", "data/Kits/snare.wav", "data/Kits/hat.wav"})
            MScratchFolder::Write(Home(file), "");
        // Software painting: the same picture on every machine.
        SavedGPU = MWindows::EnableGPU;
        MWindows::EnableGPU = 0;
        stylepackage::InitializeBuiltIn(Charcoal, Module, "1");
        Module.CurrentStyle = &Charcoal;
        Main = new MWindow(*Module.GetRootControl(), "Main");
        Main->Flags.AutoSize = false;
        Main->WindowFlags.AutoSaveState = false;
        Main->Size = MVector2DT<int>(320, 120);
        Main->MakeWindow(nullptr, "Kestowe files", false, MVector2DT<int>(0, 0), Main->Size, false, false);
        Main->Style = &Charcoal;
    }

    void ShowMain()
    {
        Main->Show();
        System().FlushMessages(*Main);
        const std::string found = RunCommand("timeout 10 xdotool search --sync --onlyvisible --name '^Kestowe files$'");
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

TEST_F(MFileBrowsingXvfbTest, TheFileDialogEndsWithTheFileDoubleClicked)
{
    ShowMain();
    MFileDialog dialog(*Main, "XvfbOpen", 0, "Open a sound", MFileFilter::Audio, MScratchFolder::Library(Home("data")),
                       MSet<short>(0x3E));
    dialog.WindowFlags.AutoSaveState = false;
    dialog.SetSubPath(MStringT<60>("Kits"), 1);
    MFileListBox& list = *dialog.Selector->List;
    BrowsingHand hand("Open a sound", {{nullptr, [&list](MControl&) {
                                    const int row = list.FindItem(MStringT<60>("snare.wav"));
                                    ClickAt(OnScreen(list, list.GetItemRect(row)), "click --repeat 2 --delay 80 1");
                                }}});
    EXPECT_EQ(dialog.DoModal(), MModalValue::Ok);
    EXPECT_EQ(hand.Done, 1u);
    EXPECT_FALSE(hand.TimedOut) << "the double click reached the list";
    EXPECT_EQ(dialog.GetFilePath().GetSTDString(), Home("data/Kits/snare.wav"));
}

TEST_F(MFileBrowsingXvfbTest, AFolderFieldChoosesAFolderThroughItsDialog)
{
    auto& field = PlaceControl<MDirectoryEdit>(*Main, MRectT<int>(10, 10, 309, 39), "target", MScratchFolder::Library(Home("data")));
    ShowMain();
    const auto tree = [](MControl& window) { return FindControl<MDirectoryTreeControl>(window); };
    const auto selected = [tree](MControl& window) {
        MDirectoryTreeControl* found = tree(window);
        return found != nullptr && found->Selected != nullptr ? found->GetPath(found->Selected).GetSTDString() : std::string();
    };
    const auto keys = [](const char* names) { return [names](MControl&) { BrowsingXdotool(std::string("key --delay 40 ") + names); }; };
    BrowsingHand hand("Select path",
              {// The tree has the keyboard: Down to the first folder, Return opens it.
               {[tree](MControl& window) { return tree(window) != nullptr; }, keys("Down Return")},
               // Down to its first sub-folder once it is shown.
               {[selected, tree](MControl& window) {
                    return selected(window) == Home("data/Kits") && tree(window)->Selected->IsOpen();
                },
                keys("Down")},
               {[selected](MControl& window) { return selected(window) == Home("data/Kits/808"); },
                [](MControl& window) { ClickAt(BrowsingMiddle(*FindModalButton(window, MModalValue::Ok))); }}});
    ClickAt(BrowsingMiddle(*field.SelectButton));
    ASSERT_TRUE(PumpUntil([&] { return field.Edit->GetText().GetSTDString() == "Kits/808" || hand.TimedOut; }));
    EXPECT_EQ(hand.Done, 3u);
    EXPECT_FALSE(hand.TimedOut);
    EXPECT_EQ(field.Edit->GetText().GetSTDString(), "Kits/808");
    EXPECT_EQ(field.GetFolder().GetSTDString(), Home("data/Kits/808"));
}

TEST_F(MFileBrowsingXvfbTest, AFolderDialogOverTheWholeFileSystemClosedWithEscapeMakesNoFolder)
{
    // As the installer's offline folder field: the dialog lists the file system's root, with the
    // user's folders among its entries and buttons.
    auto& field = PlaceControl<MDirectoryEdit>(*Main, MRectT<int>(10, 10, 309, 39), "whole", MStringT<60>("/"));
    ShowMain();
    const auto open = [] {
        for (int i = 0; i < MWindows::Instance->Windows.Count; ++i)
            if (MWindows::Instance->Windows[i]->CaptionText.GetSTDString() == "Select path")
                return true;
        return false;
    };
    BrowsingHand hand("Select path", {{[](MControl& window) { return FindControl<MDirectoryTreeControl>(window) != nullptr; },
                                       [](MControl&) { BrowsingXdotool("key Escape"); }}});
    ClickAt(BrowsingMiddle(*field.SelectButton));
    ASSERT_TRUE(PumpUntil([&] { return (hand.Done == 1 && !open()) || hand.TimedOut; }));
    EXPECT_FALSE(hand.TimedOut) << "Esc closed the dialog";
    EXPECT_TRUE(field.Edit->GetText().IsEmpty());
    for (const char* folder : {"Desktop", "Documents", "Downloads"})
        EXPECT_FALSE(std::filesystem::exists(Home(folder))) << folder;
}
