#include "mwindows/controls/MButton.h"
#include "mwindows/controls/MPanel.h"
#include "mwindows/controls/MStatic.h"
#include "mwindows/styles/MTexturedStyle.h"
#include "mwindows/styles/MWindows.h"

#include "../../common/GoldenImage.h"
#include "../core/MInteractionTestSupport.h"
#include "../styles/StylePackageSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

//==============================================================================
// The pictures the documentation generator cuts from a window, as a user sees them: a window of
// five controls (a panel holding a button and a tiny colour box, a caption, and a control left
// out of the documentation) in the built-in package "Charcoal", painted by the textured style
// and drawn by the software drawer, at factors 1 and 2. Every picture of the run is compared
// with its golden in tests/mwindows/data/golden/documentation/charcoal_<factor>x, rewritten with
// KESTOWE_UPDATE_GOLDEN=1.
//==============================================================================

namespace
{
namespace fs = std::filesystem;

class MDocumentationGoldenTest : public stylepackage::FontFixture
{
protected:
    void TearDown() override
    {
        MWindows::EnableDocumentation = 0;
        MWindows::EnableTestFeatures = false;
        // The windows go before the style they paint with.
        while (Gui.Windows.Windows.Count > 0)
            delete Gui.Windows.Windows[Gui.Windows.Windows.Count - 1];
        Gui.Module.CurrentStyle = &Gui.Style;
        stylepackage::FontFixture::TearDown();
    }

    /** Documents the fixture window at the resize factor; every picture cut, compared with its golden. */
    void CheckPictures(const char* resize, const std::string& goldenFolder)
    {
        stylepackage::InitializeBuiltIn(Style, Gui.Module, resize);
        Gui.Module.CurrentStyle = &Style;
        MWindows::EnableDocumentation = 1;
        MWindows::EnableTestFeatures = true;
        // Design units of factor 1, as the style converts them.
        const auto rect = [this](int left, int top, int width, int height) {
            return MRectT<int>(Style.ConvertStandardX(left), Style.ConvertStandardY(top),
                               Style.ConvertStandardX(left + width) - 1, Style.ConvertStandardY(top + height) - 1);
        };

        const MVector2DT<int> client(Style.ConvertStandardX(200), Style.ConvertStandardY(90));
        MControl& window = Gui.MakeWindow("docs", client);
        window.Style = &Style;
        window.ControlType = MControlType::Window;
        // The window's frame around the controls, so that none is cut at its edge.
        window.Size = Style.ClientAreaSizeToSize(window, client, 0);
        window.HelpText = "<name>Documented window</name> shows five controls.";
        MPanel& panel = PlaceControl<MPanel>(window, rect(0, 0, 200, 60), "panel");
        MButton& button = PlaceControl<MButton>(panel, rect(10, 10, 64, 26), "button", MContent("Start"));
        button.HelpText = "<name>Start</name> starts the run.";
        MColorBox& tiny = PlaceControl<MColorBox>(panel, rect(84, 20, 7, 7), "tiny");
        tiny.Color = MColor(0x01, 0x69, 0x89, 255);
        tiny.HelpText = "Tiny <control>box</control>.";
        MStatic& caption = PlaceControl<MStatic>(window, rect(0, 60, 100, 30), "caption",
                                                 MContent(MStringT<60>(u"\u00c4rger & Co."), MSet<char>(0x18)));
        caption.HelpText = "Shows the state.";
        MStatic& skipped = PlaceControl<MStatic>(window, rect(100, 60, 100, 30), "skipped",
                                                 MContent("Left out", MSet<char>(0x18)));
        skipped.HelpText = "Never documented.";
        skipped.DocFlags.Skipped = true;
        Gui.Show(window);

        const fs::path images = fs::path(window.GenerateDoc(0).GetSTDString()).parent_path() / "images";
        std::set<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(images))
        {
            const std::string name = entry.path().stem().string();
            names.insert(name);
            MBitmap picture;
            ASSERT_TRUE(GoldenImage::LoadPng(picture, entry.path().string())) << entry.path();
            EXPECT_EQ(GoldenImage::Compare(picture, "documentation/" + goldenFolder + "/" + name), "");
        }
        EXPECT_EQ(names, (std::set<std::string>{"docs", "docs_panel", "docs_panel_button", "docs_panel_tiny",
                                                "docs_caption"}));
    }

    MTestGUI Gui;
    MTexturedStyle Style;
};

TEST_F(MDocumentationGoldenTest, PicturesCutFromAWindowAtFactorOne)
{
    CheckPictures("1", "charcoal_1x");
}

TEST_F(MDocumentationGoldenTest, PicturesCutFromAWindowAtFactorTwo)
{
    CheckPictures("2", "charcoal_2x");
}
} // namespace
