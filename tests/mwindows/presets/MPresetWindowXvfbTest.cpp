// The preset window end to end on a real X server (Xvfb, no window manager): real SDL windows
// painted in software, xdotool's pointer as the user's hand. A preset is pressed in the list,
// dragged over the folder tree and released on a folder; the presets file on disk then holds it
// in that folder. The author report reaches the real X clipboard, read by xclip while this
// process answers it. Every step waits for the window or the change it needs, with a deadline.

#include "mwindows/presets/MPresetWindow.h"

#include "kernel/MException.h"
#include "kernel/MXmlItem.h"
#include "platform/MClipboard.h"

#include "mwindows/styles/MTexturedStyle.h"

#include "../styles/StylePackageSupport.h"
#include "../support/MSDLTestFixture.h"
#include "../support/MTestControlServices.h"
#include "PresetTestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <string>

namespace
{
class MPresetWindowXvfbTest : public MSDLTestFixture
{
protected:
    void SetUp() override
    {
        MSDLTestFixture::SetUp();
        if (IsSkipped())
            return;
        SavedGPU = MWindows::EnableGPU;
        MWindows::EnableGPU = 0;
        stylepackage::InitializeBuiltIn(Charcoal, Module, "1");
        // The preset window, a child of the module's root, takes the style from there.
        Module.GetRootControl()->Style = &Charcoal;
        Main = new MWindow(*Module.GetRootControl(), "Main");
        Main->Flags.AutoSize = false;
        Main->WindowFlags.AutoSaveState = false;
        Main->Size = MVector2DT<int>(200, 100);
        Main->MakeWindow(nullptr, "Kestowe presets", false, MVector2DT<int>(0, 0), Main->Size, false, false);
        Main->Style = &Charcoal;
        Main->Show();
        ASSERT_FALSE(RunCommand("timeout 10 xdotool search --sync --onlyvisible --name '^Kestowe presets$'").empty());
    }

    void TearDown() override
    {
        Manager.reset();
        MSDLTestFixture::TearDown();
        MWindows::EnableGPU = SavedGPU;
    }

    /** Runs the toolkit's own event handling too, as the program's loop does. */
    bool PassUntil(const std::function<bool()>& condition)
    {
        return PumpUntil([&] {
            Windows->ProcessEvents();
            return condition();
        });
    }

    /**
     * What xclip reads from the clipboard (UTF-8). xclip runs in the background and its result
     * is awaited while pumping events: this process owns the selection and must answer it.
     */
    std::string ReadWithXclip()
    {
        const std::string output = Scratch.Home("xclip-output");
        const std::string done = Scratch.Home("xclip-done");
        std::filesystem::remove(output);
        std::filesystem::remove(done);
        std::system(("(timeout 10 xclip -o -selection clipboard > '" + output + "' 2>/dev/null; echo $? > '" + done +
                     "') &")
                        .c_str());
        EXPECT_TRUE(PassUntil([&] { return MScratchFolder::Read(done).find('\n') != std::string::npos; }));
        return MScratchFolder::Read(output);
    }

    /** Hands the bytes to xclip, which owns the clipboard from then on, and waits until it does. */
    void WriteWithXclip(const std::string& bytes)
    {
        const std::string input = Scratch.Home("xclip-input");
        MScratchFolder::Write(input, bytes);
        ASSERT_EQ(std::system(("timeout 10 xclip -i -selection clipboard '" + input + "' >/dev/null 2>&1").c_str()), 0);
        ASSERT_TRUE(PassUntil([&] {
            try
            {
                return MClipboard::Get().GetSTDString() == bytes;
            }
            catch (MException&)
            {
                return false;
            }
        }));
    }

    std::string File() const { return Scratch.Home("Library/Application Support/Brenmoor/Demo.presets"); }

    MTexturedStyle Charcoal;
    MControl* Main = nullptr;
    int SavedGPU = 0;
    PresetTest::FakePresetObject Object;
    std::unique_ptr<MPresetManager> Manager;
};
} // namespace

TEST_F(MPresetWindowXvfbTest, APresetDraggedOntoAFolderMovesThereOnDisk)
{
    MScratchFolder::Write(File(), R"(<D><preset name="Alpha"/><preset name="Beta"/><Directory Name="Target"/></D>)");
    Manager = std::make_unique<MPresetManager>();
    Manager->Initialize(Object, "Demo", nullptr, MStringT<60>());
    Manager->ShowPresetWindow(*Main, false);
    MPresetManager::MPresetWindow& window = *Manager->PresetWindow;
    ASSERT_FALSE(RunCommand("timeout 10 xdotool search --sync --onlyvisible --name '^Presets$'").empty());
    // Laid out: the rows have their height and the list its place.
    ASSERT_TRUE(PumpUntil([&] {
        return window.List->GetCount() == 2 && window.Tree->Rows.Count == 2 && window.Tree->ItemHeight > 0 &&
               window.List->ItemHeight > 0 && window.List->WindowPosition.X > 0;
    }));

    MPresetManager::PresetListBox& list = *window.List;
    MPresetManager::MPresetTreeControl& tree = *window.Tree;
    const MRectT<int> item = list.GetItemRect(0);
    const MVector2DT<int> from = list.WindowPosition + MVector2DT<int>((item.Left + item.Right) / 2, (item.Top + item.Bottom) / 2);
    const MVector2DT<int> to = tree.WindowPosition + MVector2DT<int>(tree.ClientRect.Left + 40, tree.ClientRect.Top + tree.ItemHeight * 3 / 2);
    const MVector2DT<int> screen = window.Position + to;
    PointerAt(window, from,
              "mousedown 1 mousemove_relative --sync 0 6 mousemove_relative --sync 0 -6 mousemove --sync " +
                  std::to_string(screen.X) + " " + std::to_string(screen.Y) + " mouseup 1");

    ASSERT_TRUE(PumpUntil([&] {
        MXmlItem disk;
        disk.Load(PresetTest::Folders::Lib(File()));
        MXmlItem* folder = disk.GetExistingSubItem("Directory");
        return folder && folder->GetExistingSubItem("preset") &&
               PresetTest::Attr(*folder->GetExistingSubItem("preset"), "name") == "Alpha";
    })) << "the drop reaches the file";
    EXPECT_EQ(list.GetCount(), 1) << "the list shows what is left in the root";
}

TEST_F(MPresetWindowXvfbTest, TheAuthorReportReachesTheSystemClipboard)
{
    MScratchFolder::Write(File(), R"(<D><preset name="A" info="Author: Ann"/><Directory Name="F">)"
                                  R"(<preset name="B" info="Pad&#10;author: ann&#10;x"/><preset name="C"/></Directory></D>)");
    Manager = std::make_unique<MPresetManager>();
    Manager->Initialize(Object, "Demo", nullptr, MStringT<60>());
    Manager->ShowPresetWindow(*Main, false);
    MPresetManager::MPresetWindow& window = *Manager->PresetWindow;
    ASSERT_FALSE(RunCommand("timeout 10 xdotool search --sync --onlyvisible --name '^Presets$'").empty());
    ASSERT_TRUE(PassUntil([&] { return window.Tree->Rows.Count == 2; }));
    // Another program holds the clipboard first, so the report has to take it over.
    WriteWithXclip("held by another program");
    window.Tree->SelectQuietly(window.RootFolder);

    // The information box is recorded instead of waiting for a click.
    MTestControlServices services;
    MOnNotifyParams params;
    window.OnAuthorReport(params);
    EXPECT_EQ(services.CallsOf("ShowInfo").size(), 1u);
    const std::string expected = "Total: 3\nUndefined: 1\n\nAnn: 2";
    // xclip may still find the earlier owner until the change of ownership has reached the server.
    std::string read;
    for (int attempt = 0; attempt < 5 && read != expected; ++attempt)
        read = ReadWithXclip();
    EXPECT_EQ(read, expected);
}
