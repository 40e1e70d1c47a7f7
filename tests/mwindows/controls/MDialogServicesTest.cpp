#include "mwindows/controls/MStatic.h"
#include "mwindows/controls/MViewer.h"
#include "mwindows/core/MControlContent.h"
#include "mwindows/layouts/MLayout.h"

#include "DialogTestSupport.h"

#include <string>
#include <vector>

//==============================================================================
// What the control core asks through its services, answered by the real dialogs: a window that
// must confirm its closing asks with the yes/no question, and help opens in the details window
// (markup the help reader refuses is shown as an error).
//==============================================================================

namespace
{
/** What one dialog showed: its ID, caption, message text and button row. */
struct Shown
{
    std::string ID;
    std::string Caption;
    std::string Text;
    bool Markup = false;
    std::vector<std::string> Buttons;
};

Shown Describe(MControl& dialog)
{
    Shown shown;
    shown.ID = dialog.ID.GetSTDString();
    shown.Caption = dialog.CaptionText.GetSTDString();
    MControlContent* text = nullptr;
    if (auto* viewer = dynamic_cast<MViewerWindow*>(&dialog))
        text = viewer->Viewer->Text;
    else
        for (MControl* child : dialog.SubControls)
            if (child->ID.GetSTDString() == "Info")
                text = static_cast<MControlContent*>(child);
    if (text != nullptr)
    {
        shown.Text = text->Content.GetText().GetSTDString();
        shown.Markup = (text->Content.Data().Flags & MContentData::HasSTML) != 0;
    }
    if (dialog.Layouts.Count > 0)
        for (MControl* button : dialog.Layouts[0]->Controls)
            shown.Buttons.push_back(static_cast<MButton*>(button)->Content.GetText().GetSTDString());
    return shown;
}

/** The button of the dialog's first row with the text. */
MControl* ButtonWithText(MControl& dialog, const std::string& text)
{
    for (MControl* button : dialog.Layouts[0]->Controls)
        if (static_cast<MButton*>(button)->Content.GetText().GetSTDString() == text)
            return button;
    return nullptr;
}
class MDialogServicesTest : public MDialogTest
{
};
} // namespace

TEST_F(MDialogServicesTest, AWindowThatConfirmsItsClosingAsksAndStaysOpenOnNo)
{
    Window->WindowFlags.ConfirmClose = true;
    Shown shown;
    Then([&](MControl& dialog) {
        shown = Describe(dialog);
        Click(*ButtonWithText(dialog, "No"));
    });
    Gui.System->GetClient()->CloseRequested(*Window);
    EXPECT_EQ(shown.Caption, "Question");
    EXPECT_EQ(shown.Text, "Are you sure you want to close the application?");
    EXPECT_EQ(shown.Buttons, (std::vector<std::string>{"Yes", "No"}));
    EXPECT_TRUE(Window->IsWindowVisible()) << "No keeps the window open";

    ThenKey(27);
    Then([&](MControl& dialog) { Click(*ButtonWithText(dialog, "Yes")); });
    Gui.System->GetClient()->CloseRequested(*Window);
    EXPECT_FALSE(Window->IsWindowVisible()) << "Escape does not answer the question; Yes closes the window";
}

TEST_F(MDialogServicesTest, HelpOpensInTheDetailsWindowWhichMayOfferTheWebPage)
{
    auto* helped = new MControl(*Window, "helped");
    helped->HelpText = "Installs the <b>plugins</b>.";
    auto* silent = new MControl(*Window, "silent");

    Shown shown;
    Then([&](MControl& dialog) {
        shown = Describe(dialog);
        Click(*Find(dialog, "Generate"));
    });
    Gui.Module.DoHelp(MHelpReason::KeyOrMenu, helped);
    EXPECT_EQ(shown.ID, "help");
    EXPECT_EQ(shown.Caption, "Help");
    EXPECT_TRUE(shown.Markup) << "the help page is markup";
    EXPECT_EQ(shown.Buttons, (std::vector<std::string>{"Display in web browser", "Close"}));
    EXPECT_EQ(Dialog(), nullptr);

    shown = Shown();
    Then([&](MControl& dialog) {
        shown = Describe(dialog);
        Click(*ButtonWithText(dialog, "Close"));
    });
    Gui.Module.DoHelp(MHelpReason::CaptionButton, silent);
    EXPECT_EQ(shown.Text, "Sorry, no help is defined for this control.");
    EXPECT_FALSE(shown.Markup);

    shown = Shown();
    Then([&](MControl& dialog) { shown = Describe(dialog); });
    Gui.Module.DoHelp(MHelpReason::KeyOrMenu, silent);
    EXPECT_EQ(shown.ID, "") << "no help asked for by key: nothing shows";
    Gui.System->Queue.clear();
}

TEST_F(MDialogServicesTest, HelpMarkupThatCannotBeReadIsShownAsAnError)
{
    auto* broken = new MControl(*Window, "broken");
    broken->HelpText = "Compares a < b.";
    Shown shown;
    Then([&](MControl& dialog) {
        shown = Describe(dialog);
        Click(*Find(dialog, "Button0"));
    });
    Gui.Module.DoHelp(MHelpReason::KeyOrMenu, broken);
    EXPECT_EQ(shown.Caption, "Error");
    EXPECT_EQ(shown.Text, "Invalid file contents. Invalid character found where attribute was expected. ''");
    EXPECT_EQ(shown.Buttons, (std::vector<std::string>{"Close"}));
}
