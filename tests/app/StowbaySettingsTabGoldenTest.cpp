// The settings tab as the user sees it: built by the controller into a page of a window painted
// by the built-in package "Charcoal" through the software drawer, with the offline panel opened,
// at factors 1 and 2. Goldens in tests/app/data/golden, rewritten with KESTOWE_UPDATE_GOLDEN=1.

#include "StowbayTestSupport.h"

#include "mwindows/controls/MCheckBox.h"
#include "mwindows/controls/MPanel.h"
#include "mwindows/styles/MTexturedStyle.h"

#include "../common/GoldenImage.h"
#include "../mwindows/styles/StylePackageSupport.h"

using namespace AppTest;

namespace
{
class SettingsTabGoldenTest : public stylepackage::FontFixture
{
protected:
    void SetUp() override
    {
        FontFixture::SetUp();
        Folder = PrepareSettingsFolder();
        MainServer = "https://127.0.0.1:1";
        Server = "https://127.0.0.1:1";
        WriteCatalogue(Folder);
        WriteFile(Folder + "/SettingsPackage.xml", "<StowbayPackagesSettings CheckAAX=\"0\" CheckAutoClearPkgs=\"0\"/>");
    }
    void TearDown() override
    {
        ResetRunSwitches();
        FontFixture::TearDown();
    }

    MBitmap Tab(const char* resize)
    {
        MBitmap shot;
        MTestGUI gui;
        MTexturedStyle style;
        stylepackage::InitializeBuiltIn(style, gui.Module, resize);
        Stowbay controller(gui.Root());
        controller.DownloadThread.Stop();
        controller.DownloadThread.WaitFor(1);
        // The folder field shows a folder of the scratch home otherwise.
        controller.OfflineFolderPath = "/Users/Shared/Offline installation data";
        {
            // The controller's own tab stays in its window; the picture shows a second one, whose
            // controls the controller must not keep once their window goes.
            const Stowbay::MOptions options = controller.Options;
            MCheckBox* boxes[] = {controller.CheckVst, controller.CheckVst3, controller.CheckAu, controller.CheckAax,
                                  controller.CheckAutoPkgUpdate, controller.CheckAutoSelfUpdate, controller.CheckAutoClearPkgs,
                                  controller.CheckOffInstallerPC, controller.CheckOffInstallerMac, controller.CheckOffAllVersions};
            MButton* buttons[] = {controller.ClearPackagesButton, controller.DownloadOfflineButton, controller.LoadOfflineButton,
                                  controller.OfflinePluginsButton};
            MControl* folder = controller.OfflineFolderEdit;

            MControl& window = gui.MakeWindow("w", MVector2DT<int>(style.ConvertStandardX(620), style.ConvertStandardY(300)));
            window.ControlType = MControlType::Window;
            window.Style = &style;
            auto* page = new MContainer(window, "Settings");
            window.SetClientLayout(page);
            controller.BuildSettingsTab(*page);
            controller.OfflineFolderEdit->Parent->SetCollapsed(MTypeStorage<char, char>(0));
            gui.Show(window);
            window.Invalidate();
            gui.Windows.PerformQueuedInvalidations();
            gui.System->PaintPending();
            EXPECT_TRUE(gui.System->GetScreenshot(window, shot));
            delete &window;

            std::tie(controller.CheckVst, controller.CheckVst3, controller.CheckAu, controller.CheckAax, controller.CheckAutoPkgUpdate,
                     controller.CheckAutoSelfUpdate, controller.CheckAutoClearPkgs, controller.CheckOffInstallerPC,
                     controller.CheckOffInstallerMac, controller.CheckOffAllVersions) =
                std::tie(boxes[0], boxes[1], boxes[2], boxes[3], boxes[4], boxes[5], boxes[6], boxes[7], boxes[8], boxes[9]);
            std::tie(controller.ClearPackagesButton, controller.DownloadOfflineButton, controller.LoadOfflineButton,
                     controller.OfflinePluginsButton) = std::tie(buttons[0], buttons[1], buttons[2], buttons[3]);
            controller.OfflineFolderEdit = folder;
            controller.Options = options;
        }
        return shot;
    }

    std::string Folder;
};
} // namespace

TEST_F(SettingsTabGoldenTest, TheTabAtFactorOne)
{
    const std::string difference = GoldenImage::Compare(Tab("1"), "settings_tab_1x");
    EXPECT_TRUE(difference.empty()) << difference;
}

TEST_F(SettingsTabGoldenTest, TheTabAtFactorTwo)
{
    const std::string difference = GoldenImage::Compare(Tab("2"), "settings_tab_2x");
    EXPECT_TRUE(difference.empty()) << difference;
}
