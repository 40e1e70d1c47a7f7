// Installing add-on files from the computer on the controller: the content folders that must be
// set and apart first, and the files chosen in the file dialog queued for the download thread.

#include "StowbayTestSupport.h"

#include "mwindows/controls/MFileDialog.h"
#include "mwindows/controls/MFileListBox.h"
#include "mwindows/controls/MFileSelector.h"
#include "mwindows/styles/MWindows.h"

#include <algorithm>
#include <filesystem>

using namespace AppTest;
namespace fs = std::filesystem;

namespace
{
// A test posts its answer to the file dialog first and then calls the command on the controller,
// so the posted action runs while the modal dialog is open. The action notes the dialog's title,
// ID and listed names in the fixture, and what the command queued is read back from the
// controller's AddonRequests. Controller can be used once the test has called Build.
class ManualAddonsTest : public ControllerTest
{
protected:
    void SetUp() override
    {
        ControllerTest::SetUp();
        // The sample root is a static of MWindows and outlives the controller, so a test's value
        // would reach the next test if it were not put back in TearDown.
        SampleRoot = MWindows::SampleRoot;
    }
    void TearDown() override
    {
        MWindows::SampleRoot = SampleRoot;
        ControllerTest::TearDown();
    }

    /** The newest visible file dialog; null when none is open. */
    MFileDialog* FileDialog()
    {
        // The count is compared before it is lowered: i runs from Count - 1 down to 0, and an
        // empty list ends the loop at once.
        for (int i = Gui.Windows.Windows.Count; i-- > 0;)
            if (auto* dialog = dynamic_cast<MFileDialog*>(Gui.Windows.Windows[i]); dialog && dialog->IsWindowVisible())
                return dialog;
        return nullptr;
    }

    /** Queues the file dialog's answer: the files named in `names` of `folder` selected, then Ok (or Cancel). */
    void ThenPick(const std::string& folder, std::vector<std::string> names, bool ok)
    {
        // The folder and names are captured by value, since the action runs after ThenPick has
        // returned.
        Gui.System->PostAction([this, folder, names, ok] {
            MFileDialog* dialog = FileDialog();
            ASSERT_NE(dialog, nullptr) << "the file dialog is open";
            DialogTitle = Std(dialog->CaptionText);
            DialogID = Std(dialog->ID);
            // The folder has to be set before the list is read, as the entries below are those of
            // that folder.
            dialog->Selector->SetFilePath(Text(folder));
            MFileListBox& list = *dialog->Selector->List;
            for (int i = 0; i < list.GetCount(); ++i)
            {
                const std::string name = Std(static_cast<MFileListBoxItem*>(list.GetItem(i))->Name);
                Listed.push_back(name);
                // Selection goes by list index, so the order of `names` has no effect, and a name
                // that is not listed is passed over silently.
                if (std::find(names.begin(), names.end(), name) != names.end())
                    list.SetSelected(i, 1, 0);
            }
            dialog->EndModal(ok ? MModalValue::Ok : MModalValue::Cancel);
        });
    }

    // Copies the paths and leaves the requests in place, so the counts add up over several picks
    // in one test.
    std::vector<std::string> Queued()
    {
        std::vector<std::string> paths;
        for (const MStringT<60>& path : Controller->AddonRequests)
            paths.push_back(Std(path));
        return paths;
    }

    MStringT<60> SampleRoot;
    std::string DialogTitle;
    std::string DialogID;
    // Grows with each answered dialog; a test that needs the names of one dialog clears it first.
    std::vector<std::string> Listed;
};
} // namespace

TEST_F(ManualAddonsTest, BothContentFoldersMustBeSetAndApart)
{
    struct Case
    {
        const char* Name;
        const char* Factory;
        const char* Samples;
        // Empty where the folders are to be accepted; this also decides the expected result of
        // EnsureFolders.
        const char* Error;
    };
    const Case cases[] = {
        {"both empty: the drum product first", "", "", "Please specify the Tobrisk factory path first. Even if you are not using Tobrisk, "
                                                       "some of our plugins still require its resources."},
        {"no sample folder", "/data/Kits", "", "Please specify the Ravelwood sample path first. Even if you are not using Ravelwood, "
                                               "some of our plugins still require its resources."},
        {"one folder in other letter case", "/data/Kits", "/DATA/kits",
         "Please make sure the Ravelwood sample path and Tobrisk factory path are different. Keeping them identical could make "
         "things very messy and chaotic."},
        {"two folders", "/data/Kits", "/data/Samples", ""},
    };
    Build();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Name);
        Controller->TobriskFactoryPath = c.Factory;
        MWindows::SampleRoot = c.Samples;
        // Emptied for each case, so that the size check below counts the boxes of this case alone.
        Dialogs.Shown.clear();
        Dialogs.Answer(0);
        EXPECT_EQ(Controller->EnsureFolders(-1), !*c.Error);
        if (*c.Error)
        {
            ASSERT_EQ(Dialogs.Shown.size(), 1u);
            EXPECT_EQ(Dialogs.Shown[0].Caption, "Error");
            EXPECT_EQ(Dialogs.Shown[0].Text, c.Error);
        }
        else
        {
            EXPECT_TRUE(Dialogs.Shown.empty());
            // No box opened to use the answer prepared above, so what is still queued is dropped.
            Gui.System->Queue.clear();
        }
    }
}

TEST_F(ManualAddonsTest, TheChosenAddonFilesAreQueuedInListOrderAndCancelQueuesNothing)
{
    Build();
    // Resolves the ".." without needing the folder to exist yet, so that the expected paths below
    // match the queued ones as text.
    const std::string folder = fs::weakly_canonical(fs::path(Folder) / ".." / "Addons").string();
    fs::create_directories(folder);
    for (const char* file : {"c.mproduct", "a.tobriskpack", "b.mproduct", "notes.txt"})
        WriteFile(folder + "/" + file, "x");
    // Both folders are set and differ, which lets the command get past the folder check to the
    // file dialog.
    Controller->TobriskFactoryPath = Text(Folder + "/Kits");
    MWindows::SampleRoot = Text(Folder + "/Samples");

    // Named in the order c, a, b, while the queue is expected as a, b, c: the list's order counts,
    // not the order of choosing.
    ThenPick(folder, {"c.mproduct", "a.tobriskpack", "b.mproduct"}, true);
    MOnNotifyParams click;
    Controller->OnManualInstallXRVTobriskAddOn(click);
    EXPECT_EQ(DialogTitle, "Install addon(s)");
    EXPECT_EQ(DialogID, "File_Install addons");
    EXPECT_EQ(Listed, (std::vector<std::string>{"a.tobriskpack", "b.mproduct", "c.mproduct"})) << "only add-on files are listed";
    EXPECT_EQ(Queued(), (std::vector<std::string>{folder + "/a.tobriskpack", folder + "/b.mproduct", folder + "/c.mproduct"}));

    ThenPick(folder, {"a.tobriskpack"}, false);
    Controller->OnManualInstallXRVTobriskAddOn(click);
    EXPECT_EQ(Queued().size(), 3u) << "cancelling queues nothing";

    // Unset folders stop the command before the dialog opens.
    Controller->TobriskFactoryPath = "";
    Dialogs.Answer(0);
    Listed.clear();
    Controller->OnManualInstallXRVTobriskAddOn(click);
    EXPECT_TRUE(Listed.empty());
    // Dialogs.Shown is not cleared in this test, so a count of one also says that the two earlier
    // runs added nothing to it.
    ASSERT_EQ(Dialogs.Shown.size(), 1u);
    EXPECT_EQ(Queued().size(), 3u);
}
