/*
 * Compares pictures of the standard dialogs with stored ones. Each Expect method builds its
 * dialogs and adds the suffix, "_1x" or "_2x", to the names of the goldens. Modal dialogs go
 * through ExpectDialog, which takes the picture from a queued callback while the dialog's call is
 * still waiting. The progress window is not modal, so it is compared directly, with its time
 * source exchanged for a clock that the test moves by hand.
 */
#include "mwindows/controls/MEditTextDialog.h"
#include "mwindows/controls/MMessageDialog.h"
#include "mwindows/controls/MProgressWindow.h"
#include "mwindows/controls/MViewer.h"
#include "mwindows/markup/MSTML.h"

#include "../../common/GoldenImage.h"
#include "DialogTestSupport.h"

#include <atomic>
#include <functional>
#include <string>

//==============================================================================
// The standard dialogs in the built-in package "Charcoal", painted by the textured style and
// drawn by the software drawer into windows of the headless window system: each message dialog
// kind, the one-line edit dialog with its keyboard and the password form, the details window and
// the progress window with two levels and its statistics, at factor 1, and a question, the edit
// dialog, the details window and the progress window at factor 2. Goldens in
// tests/mwindows/data/golden, rewritten with KESTOWE_UPDATE_GOLDEN=1.
//==============================================================================

namespace
{
// The clock the progress window reads during its test. It moves only when ExpectProgress adds to
// it, so the statistics do not depend on how fast the machine is.
std::atomic<std::int64_t> Seconds{700000000};

std::int64_t ReadSeconds() noexcept
{
    return Seconds.load();
}

const char* const Details =
    "<p><b>Kestowe</b> installs, updates, repairs and removes the plugins of the family.<p>Every plugin comes in the "
    "formats your system uses; the installer copies each into the folder of its format and keeps the settings you "
    "made.";

class MDialogsGoldenTest : public MDialogTest
{
protected:
    /** The window as the window system shows it, compared with the golden. */
    void ExpectGolden(MControl& window, const std::string& name)
    {
        // Waiting invalidations are handled first, then the whole window is invalidated and
        // painted, so that the picture holds no area left over from an earlier state.
        Gui.Windows.PerformQueuedInvalidations();
        window.Invalidate();
        Gui.Windows.PerformQueuedInvalidations();
        Gui.System->PaintPending();
        MBitmap shot;
        // On failure this leaves ExpectGolden alone, so no empty picture is compared; the caller
        // carries on and still closes its dialog.
        ASSERT_TRUE(Gui.System->GetScreenshot(window, shot)) << name;
        // An empty string means that the pictures match; otherwise it describes the difference.
        const std::string difference = GoldenImage::Compare(shot, name);
        EXPECT_TRUE(difference.empty()) << difference;
    }

    /** Shows a dialog, compares it with the golden while it is open, then closes it with Escape or its first button. */
    void ExpectDialog(const std::function<void()>& show, const std::string& name)
    {
        Then([this, name](MControl& dialog) {
            ExpectGolden(dialog, name);
            // What is still queued is dropped before the dialog ends. EndModal with Cancel closes
            // each kind the same way, whatever buttons it has.
            Gui.System->Queue.clear();
            dialog.EndModal(MModalValue::Cancel);
        });
        show();
        // If no dialog came up, the callback is still queued; without this it would run on the
        // next dialog, under the wrong name.
        Gui.System->Queue.clear();
    }

    // With all false the method stops after the yes/no question, which is what the run at factor 2
    // uses.
    void ExpectMessageDialogs(const std::string& suffix, bool all)
    {
        MControl& w = *Window;
        const MContent question("Do you want to install the update now? The plugins are closed while it runs.",
                                MSet<char>(24));
        ExpectDialog([&] { MShowYesNo(w, question, 1); }, "dialogs_yes_no" + suffix);
        if (!all)
            return;
        ExpectDialog([&] { MShowError(w, MContent("The package could not be read.", MSet<char>(24))); },
                     "dialogs_error" + suffix);
        ExpectDialog([&] { MShowInfo(w, MContent("All plugins are up to date.", MSet<char>(24))); },
                     "dialogs_info" + suffix);
        ExpectDialog([&] { MShowInfoOK(w, MContent("The update has been installed.", MSet<char>(24))); },
                     "dialogs_info_ok" + suffix);
        ExpectDialog([&] { MShowYesNoIgnore(w, MContent("The presets file seems to be damaged. Rewrite it?"), 1); },
                     "dialogs_yes_no_ignore" + suffix);
        ExpectDialog([&] { MShowYesNoCancel(w, MContent("Save the changed settings before closing?"), 0); },
                     "dialogs_yes_no_cancel" + suffix);
        ExpectDialog(
            [&] {
                MShowWindowWith3Buttons(w, MContent("A newer version of the plugin is installed."),
                                        MContent("Keep", MSet<char>(24)), MContent("Replace", MSet<char>(24)),
                                        MContent("Skip all", MSet<char>(24)), 0);
            },
            "dialogs_three_buttons" + suffix);
    }

    void ExpectEditDialogs(const std::string& suffix, bool all)
    {
        MStringT<60> name("Warm pad");
        ExpectDialog([&] { MShowEditText(*Window, "Enter the name of the new preset", name, 1, MCharFilter::All, 0); },
                     "dialogs_edit" + suffix);
        if (!all)
            return;
        MStringT<60> password("s3cret");
        // The last argument is 1 here and 0 above; it selects the password form.
        ExpectDialog([&] { MShowEditText(*Window, "Password", password, 1, MCharFilter::All, 1); },
                     "dialogs_edit_password" + suffix);
    }

    void ExpectDetails(const std::string& suffix)
    {
        auto* document = new MSTML();
        const MContent content(document);
        document->Load(Details);
        ExpectDialog([&] { MShowDetailsWithGenerate(*Window, content, "Help", 1); }, "dialogs_details" + suffix);
    }

    void ExpectProgress(const std::string& suffix)
    {
        const MProgressWindow::SecondsSource previous = MProgressWindow::Seconds;
        // The window lives in the inner block, so it is destroyed before the previous time source
        // is put back and reads the test clock throughout.
        MProgressWindow::Seconds = &ReadSeconds;
        {
            MProgressWindow window(*Window, MContent("Installing the plugins", MSet<char>(24)), 0, 4, 0, 1, 2,
                                   "Installing");
            window.Show();
            // Added after the window is shown and before the reports, so that 95 seconds have
            // passed when the statistics are drawn.
            Seconds += 95;
            // The outer level stands at 1 in a range of 0 to 4, the inner level below at 4 in a
            // range of 0 to 10.
            window.SetAll(MContent("Copying the VST3 plugins", MSet<char>(24)), 0, 4, 1, 0, 1);
            window.SetAll(MContent("Equalizer.vst3", MSet<char>(24)), 0, 10, 4, 1, 1);
            ExpectGolden(window, "dialogs_progress" + suffix);
        }
        MProgressWindow::Seconds = previous;
    }
};

class MDialogsGoldenTest2x : public MDialogsGoldenTest
{
protected:
    // Set in the constructor because the test framework runs that before SetUp, so the factor is
    // in place when the fixture is set up.
    MDialogsGoldenTest2x() { Factor = "2"; }
};
} // namespace

TEST_F(MDialogsGoldenTest, EveryMessageDialogKindAtFactorOne)
{
    ExpectMessageDialogs("_1x", true);
}

TEST_F(MDialogsGoldenTest, TheOneLineEditDialogWithItsKeyboardAndThePasswordFormAtFactorOne)
{
    ExpectEditDialogs("_1x", true);
}

TEST_F(MDialogsGoldenTest, TheDetailsWindowAtFactorOne)
{
    ExpectDetails("_1x");
}

TEST_F(MDialogsGoldenTest, TheProgressWindowWithTwoLevelsAndStatisticsAtFactorOne)
{
    ExpectProgress("_1x");
}

TEST_F(MDialogsGoldenTest2x, AQuestionTheEditDialogTheDetailsAndTheProgressWindowAtFactorTwo)
{
    ExpectMessageDialogs("_2x", false);
    ExpectEditDialogs("_2x", false);
    ExpectDetails("_2x");
    ExpectProgress("_2x");
}
