#pragma once

// Helpers of the oscillator window tests: a fixture on the headless dialog window system with an
// oscillator, handlers that count events, and a small sox sine in the scratch folder.

#include "instruments/MOscillator.h"
#include "mwindows/controls/MFileDialog.h"
#include "mwindows/controls/MFileSelector.h"

#include "../audio/AudioTestSupport.h"
#include "../mwindows/controls/DialogTestSupport.h"
#include "OscillatorTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace OscillatorWindowTest
{
/** Counts the notifications and items it receives. */
class Counter : public MEventTarget
{
public:
    void OnNotify(MOnNotifyParams&) { ++Notifications; }
    void OnItem(MOnItemParams<int>& params) { Items.push_back(params.Item); }

    int Notifications = 0;
    std::vector<int> Items;
};

/** The scratch folder's path of a file. */
inline std::string ScratchPath(const std::string& name)
{
    const char* folder = std::getenv("TMPDIR");
    return std::string(folder != nullptr ? folder : "/tmp") + "/" + name;
}

/** A 440 Hz sine of the given seconds, mono 48 kHz, made by sox; its path. */
inline std::string SoxSine(const std::string& name = "t.wav", const std::string& seconds = "0.1")
{
    const std::string path = ScratchPath(name);
    int status = -1;
    AudioTest::RunTool("sox -n -r 48000 -c 1 " + path + " synth " + seconds + " sine 440 2>&1", &status);
    EXPECT_EQ(status, 0) << "sox made " << path;
    return path;
}

/** A dialog test with an oscillator; the windows under test are owned by the test. */
class OscillatorWindowFixture : public MDialogTest
{
protected:
    void SetUp() override
    {
        MDialogTest::SetUp();
        Oscillator = OscillatorTest::Make();
    }

    void TearDown() override
    {
        Gui.System->Queue.clear();
        MEventProcessor::Global.ExecuteEvents();
        MDialogTest::TearDown();
        Oscillator.reset();
    }

    /** Initialises and shows a window in the test style. */
    void Open(MControl& window)
    {
        window.Style = &Style;
        window.FirstInitialize();
        window.Show();
    }

    /** Queues a step that picks the file at path in the audio file dialog. */
    void ChooseInDialog(const std::string& path)
    {
        Then([path](MControl& dialog) {
            auto* files = dynamic_cast<MFileDialog*>(&dialog);
            ASSERT_NE(files, nullptr) << "the file dialog is open";
            const std::string folder = path.substr(0, path.rfind('/'));
            files->Selector->SetRootPath(MStringT<60>(folder.c_str()), 1);
            files->Selector->ReloadFileList(MStringT<60>());
            files->SetFileName(MStringT<60>(path.substr(path.rfind('/') + 1).c_str()), 1);
            files->EndModal(MModalValue::Ok);
        });
    }

    /** Queues a step that cancels the dialog. */
    void CancelDialog()
    {
        Then([](MControl& dialog) { dialog.EndModal(MModalValue::Cancel); });
    }

    std::unique_ptr<MOscillator> Oscillator;
};
} // namespace OscillatorWindowTest
