#include "mwindows/controls/MFileDialog.h"

#include "kernel/MException.h"

#include "MControlFixture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
TEST(MFileDialogTest, AFailingInitLeavesNoWindowBehind)
{
    MControlFixture fixture;
    fixture.Show();
    const int windows = fixture.Gui.Windows.Windows.Count;
    MFileFilter audio("Audio files", "wav;flac");
    try
    {
        MFileDialog dialog(fixture.Window, "LoadAudio", 0, "Load audio", audio, "/tmp", MSet<short>());
        FAIL() << "the contents cannot be built yet";
    }
    catch (MException& error)
    {
        EXPECT_EQ(error.GetMessage().GetSTDString(), "The file dialog is not available yet.");
    }
    EXPECT_EQ(fixture.Gui.Windows.Windows.Count, windows) << "the window went with the failure";
    const std::vector<std::string> created = fixture.Gui.System->CallsOf("CreateWindowControl");
    EXPECT_TRUE(std::any_of(created.begin(), created.end(),
                            [](const std::string& line) { return line.find("Load audio") != std::string::npos; }));
    const std::vector<std::string> destroyed = fixture.Gui.System->CallsOf("DestroyWindowControl");
    EXPECT_TRUE(std::any_of(destroyed.begin(), destroyed.end(),
                            [](const std::string& line) { return line.find("Load audio") != std::string::npos; }));
    EXPECT_EQ(MFileDialog::GetWindowName("LoadAudio").GetSTDString(), "File_LoadAudio");
}
} // namespace
