#include "mwindows/presets/MPresetExchange.h"
#include "mwindows/presets/MPresetManager.h"

#include "../../common/GoldenImage.h"
#include "../controls/DialogTestSupport.h"
#include "PresetTestSupport.h"

#include <gtest/gtest.h>

#include <string>

//==============================================================================
// The root menu of a preset manager and the question before a preset is submitted to the online
// exchange, in the built-in package "Charcoal", painted by the textured style and drawn by the
// software drawer in the headless window system, at factors 1 and 2. Goldens in
// tests/mwindows/data/golden, rewritten with KESTOWE_UPDATE_GOLDEN=1.
//==============================================================================

namespace
{
class MPresetDialogsGoldenTest : public MDialogTest
{
protected:
    void Compare(MControl& window, const std::string& name)
    {
        Gui.Windows.PerformQueuedInvalidations();
        window.Invalidate();
        Gui.Windows.PerformQueuedInvalidations();
        Gui.System->PaintPending();
        MBitmap shot;
        ASSERT_TRUE(Gui.System->GetScreenshot(window, shot)) << name;
        const std::string difference = GoldenImage::Compare(shot, name);
        EXPECT_TRUE(difference.empty()) << difference;
    }

    void Pictures(const std::string& suffix)
    {
        PresetTest::Folders folders;
        MScratchFolder::Write(folders.User("Demo.presets"),
                              R"(<D><preset name="Warm &lt;Pad&gt; &amp; Co"><state value="1"/></preset><preset name="Bass Lead"/><preset name="Bright Keys"/></D>)");
        PresetTest::FakePresetObject object;
        MPresetManager manager;
        manager.Initialize(object, "Demo", nullptr, MStringT<60>());
        manager.LoadXML();

        manager.ShowRootMenu(*Window, true);
        MControl* menu = Window->Module->GetPopupMenu();
        ASSERT_NE(menu, nullptr);
        Compare(*menu, "presets_root_menu" + suffix);
        Window->Module->SetPopupMenu(nullptr);

        // The question names the preset as written and the address that would go with it; No sends nothing.
        bool sent = false;
        MPresetExchange::UserEMail = [] { return MStringT<60>("me@example.org"); };
        MPresetExchange::PrepareRequest = [&sent](MHTTPStream&) { sent = true; };
        Then([this, suffix](MControl& dialog) {
            Compare(dialog, "presets_submit_question" + suffix);
            Gui.System->Queue.clear();
            dialog.EndModal(MModalValue::Cancel);
        });
        EXPECT_EQ(manager.PerformOnlineExchange(manager.PresetTree.GetFirstChild(), *Window), 0);
        Gui.System->Queue.clear();
        MPresetExchange::UserEMail = nullptr;
        MPresetExchange::PrepareRequest = nullptr;
        EXPECT_FALSE(sent);
        EXPECT_FALSE(manager.PresetTree.GetFirstChild()->HasAttribute("ExchangeIndex"));
    }
};

class MPresetDialogsGoldenTest2x : public MPresetDialogsGoldenTest
{
protected:
    MPresetDialogsGoldenTest2x() { Factor = "2"; }
};
} // namespace

TEST_F(MPresetDialogsGoldenTest, TheRootMenuAndTheSubmissionQuestionAtFactorOne)
{
    Pictures("_1x");
}

TEST_F(MPresetDialogsGoldenTest2x, TheRootMenuAndTheSubmissionQuestionAtFactorTwo)
{
    Pictures("_2x");
}
