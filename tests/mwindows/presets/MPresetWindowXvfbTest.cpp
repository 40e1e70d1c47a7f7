// The preset window end to end on a real X server (Xvfb, no window manager): real SDL windows
// painted in software, xdotool's pointer as the user's hand. A preset is pressed in the list,
// dragged over the folder tree and released on a folder; the presets file on disk then holds it
// in that folder. Every step waits for the window or the change it needs, with a deadline.

#include "mwindows/presets/MPresetWindow.h"

#include "kernel/MXmlItem.h"

#include "mwindows/styles/MTexturedStyle.h"

#include "../styles/StylePackageSupport.h"
#include "../support/MSDLTestFixture.h"
#include "PresetTestSupport.h"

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
