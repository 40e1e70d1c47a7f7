/*
 * Opens the dialogs behind the control core's requests and checks both what they show and what an
 * answer does for the caller. A modal request returns once its dialog has closed, so a test queues
 * its answer first, with Then or ThenKey, and makes the request afterwards. Inside the queued
 * callback Describe copies what the dialog shows into a Shown, which the test can still read when
 * the dialog is gone. The value dialog has no loop of its own, so its test finds it through
 * EditDialog and posts the input before it runs the queue.
 */
#include "mwindows/controls/MEdit.h"
#include "mwindows/controls/MEditTextDialog.h"
#include "mwindows/controls/MStatic.h"
#include "mwindows/controls/MViewer.h"
#include "mwindows/core/MControlContent.h"
#include "mwindows/core/MControlValue.h"
#include "mwindows/layouts/MLayout.h"
#include "mwindows/values/MValueNumber.h"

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
using IntValue = MValueNumber<int, int, 1, 0>;

IntValue* NewInt(int number, int lower, int upper)
{
    return new IntValue(IntValue::StorageType(number), lower, upper);
}

// The cast is unchecked, so the value must be an IntValue, as those made by NewInt are.
int IntOf(MValue* value)
{
    return static_cast<IntValue*>(value)->GetValue();
}

/** What one dialog showed: its ID, caption, message text and button row. */
struct Shown
{
    std::string ID;
    std::string Caption;
    std::string Text;
    bool Markup = false;
    std::vector<std::string> Buttons;
};

// Must run while the dialog is open. The text comes from the viewer of a details window, or else
// from the direct child with the ID "Info"; the buttons come from the first layout, whose controls
// are cast to MButton without a check.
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
    // A dialog with neither a viewer nor an "Info" child leaves Text empty and Markup false.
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
    // The text must match exactly and the first match wins. Callers dereference the result at
    // once, so they may pass only a text the dialog is known to have.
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
    // Queued before the close request, because that call does not come back until the question has
    // been answered.
    Then([&](MControl& dialog) {
        shown = Describe(dialog);
        Click(*ButtonWithText(dialog, "No"));
    });
    Gui.System->GetClient()->CloseRequested(*Window);
    EXPECT_EQ(shown.Caption, "Question");
    EXPECT_EQ(shown.Text, "Are you sure you want to close the application?");
    EXPECT_EQ(shown.Buttons, (std::vector<std::string>{"Yes", "No"}));
    EXPECT_TRUE(Window->IsWindowVisible()) << "No keeps the window open";

    // Both inputs serve the single close request below: Escape comes first and must leave the
    // question open, so that the click on "Yes" still finds a dialog to act on.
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
        // Found by its ID, since its visible text is "Display in web browser". The click also has
        // to close the window, which the check for no open dialog below confirms.
        Click(*Find(dialog, "Generate"));
    });
    Gui.Module.DoHelp(MHelpReason::KeyOrMenu, helped);
    EXPECT_EQ(shown.ID, "help");
    EXPECT_EQ(shown.Caption, "Help");
    EXPECT_TRUE(shown.Markup) << "the help page is markup";
    EXPECT_EQ(shown.Buttons, (std::vector<std::string>{"Display in web browser", "Close"}));
    EXPECT_EQ(Dialog(), nullptr);

    // Cleared so that what the previous dialog showed cannot satisfy the checks on the next one.
    shown = Shown();
    Then([&](MControl& dialog) {
        shown = Describe(dialog);
        Click(*ButtonWithText(dialog, "Close"));
    });
    // The reason matters for a control without help text: the caption button gets an apology, the
    // key or menu gets no dialog.
    Gui.Module.DoHelp(MHelpReason::CaptionButton, silent);
    EXPECT_EQ(shown.Text, "Sorry, no help is defined for this control.");
    EXPECT_FALSE(shown.Markup);

    shown = Shown();
    // This callback ends no dialog because none is expected; an ID that stays empty proves that it
    // did not run.
    Then([&](MControl& dialog) { shown = Describe(dialog); });
    Gui.Module.DoHelp(MHelpReason::KeyOrMenu, silent);
    EXPECT_EQ(shown.ID, "") << "no help asked for by key: nothing shows";
    // The callback is still waiting and refers to the local variable shown, so it has to go before
    // the test returns.
    Gui.System->Queue.clear();
}

TEST_F(MDialogServicesTest, HelpMarkupThatCannotBeReadIsShownAsAnError)
{
    auto* broken = new MControl(*Window, "broken");
    // The less-than sign followed by a space starts no valid tag, which makes the reader refuse
    // the text.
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

TEST_F(MDialogServicesTest, AValueIsEnteredAsTextInItsOwnDialogAndItsMaximumInTheStandardOne)
{
    // The value starts at 5 and the maximum at 50, both within 0 to 100.
    auto* control = new MControlValue(*Window, "v", NewInt(5, 0, 100), 1, NewInt(50, 0, 100), 1);
    control->Flags.AutoSize = false;
    control->Position = MVector2DT<int>(20, 20);
    control->Size = MVector2DT<int>(100, 20);
    Window->Initialize();

    // False edits the value itself, true its maximum. The call returns with the dialog still open,
    // so it can be inspected here without a queued callback.
    control->ShowEditText(false);
    auto* dialog = dynamic_cast<MEditTextDialog*>(control->EditDialog);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->ID.GetSTDString(), "ValueByText");
    EXPECT_EQ(dialog->CaptionText.GetSTDString(), "Enter new value");
    EXPECT_EQ(dialog->Editor->GetText().GetSTDString(), "5");
    // Compares addresses: the editor must use the filter object of the value, not one like it.
    EXPECT_EQ(dialog->Editor->CharFilter, &control->Value->GetCharFilter());
    EXPECT_TRUE(dialog->IsWindowVisible()) << "shown without a loop of its own";
    EXPECT_FALSE(dialog->WindowFlags.SaveWindowPos) << "placed over the control every time";
    // The typed 4 and 0 replace the 5 on show instead of following it, and Return (13) accepts, so
    // the value becomes 40. The input waits in the queue until RunQueue.
    PostFirst(*dialog, "char 4\nchar 0\nkey 13\nkeyup 13");
    Gui.System->RunQueue();
    EXPECT_EQ(IntOf(control->Value), 40);
    EXPECT_FALSE(dialog->IsWindowVisible());

    // The maximum is asked in a dialog with another ID, so the pointer is fetched again rather
    // than kept from the first question.
    control->ShowEditText(true);
    dialog = dynamic_cast<MEditTextDialog*>(control->EditDialog);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->ID.GetSTDString(), "EditDialog");
    EXPECT_EQ(dialog->CaptionText.GetSTDString(), "Enter new maximum value");
    PostFirst(*dialog, "char 7\nchar 0\nkey 13\nkeyup 13");
    Gui.System->RunQueue();
    EXPECT_EQ(IntOf(control->MaxValue), 70);

    control->ShowEditText(false);
    dialog = dynamic_cast<MEditTextDialog*>(control->EditDialog);
    ASSERT_NE(dialog, nullptr);
    // The 9 reaches the editor, but Escape (27) drops it and the value stays at 40.
    PostFirst(*dialog, "char 9\nkey 27\nkeyup 27");
    Gui.System->RunQueue();
    EXPECT_EQ(IntOf(control->Value), 40) << "Escape changes nothing";

    // A dialog left open when the program closes its windows, newest first, is deleted once.
    control->ShowEditText(false);
    ASSERT_NE(control->EditDialog, nullptr);
    // The count is read again in each round, as deleting a window takes it out of the list and may
    // take others with it.
    while (Gui.Windows.Windows.Count > 0)
        delete Gui.Windows.Windows[Gui.Windows.Windows.Count - 1];
}

TEST_F(MDialogServicesTest, APresetsNameAndInformationAreAskedInTheDialogWithAnInformationField)
{
    // Both strings go in as the starting texts and come back changed only when the dialog is
    // accepted.
    MStringT<60> text("Preset 3");
    MStringT<60> info;
    Then([&](MControl& dialog) {
        auto& edit = static_cast<MEditTextDialog&>(dialog);
        EXPECT_EQ(edit.ID.GetSTDString(), "EditDialogWithInfo");
        EXPECT_EQ(edit.Information->CaptionText.GetSTDString(), "Information");
        edit.Editor->SetText(MStringT<60>("Warm pad"));
        edit.Information->SetText(MStringT<60>("Slow attack"));
        Click(*edit.OkButton);
    });
    ASSERT_TRUE(MControlServices::Get()->ShowEditTextAndInfo(*Window, "Enter the name of the new preset", text,
                                                             "Information", info));
    EXPECT_EQ(text.GetSTDString(), "Warm pad");
    EXPECT_EQ(info.GetSTDString(), "Slow attack");

    ThenKey(27);
    EXPECT_FALSE(MControlServices::Get()->ShowEditTextAndInfo(*Window, "Enter the name of the new preset", text,
                                                              "Information", info));
    EXPECT_EQ(text.GetSTDString(), "Warm pad") << "a cancelled question changes nothing";
}

TEST_F(MDialogServicesTest, FolderAndFileQuestionsAreAskedInTheStandardDialogs)
{
    MControlServices& services = *MControlServices::Get();
    // A yes/no question in markup: No is the default, and only Yes confirms.
    const MStringT<60> question("Are you sure you want to delete<p><cred>/home/&lt;b&gt;x</cred>?");
    // The default passed is No in both rounds, so the round that expects true shows that the
    // clicked button decides, not the default.
    for (const bool yes : {false, true})
    {
        Shown shown;
        Then([&](MControl& dialog) {
            shown = Describe(dialog);
            Click(*ButtonWithText(dialog, yes ? "Yes" : "No"));
        });
        EXPECT_EQ(services.AskYesNo(*Window, question, false), yes);
        EXPECT_EQ(shown.Caption, "Question");
        EXPECT_TRUE(shown.Markup);
        EXPECT_EQ(shown.Buttons, (std::vector<std::string>{"Yes", "No"}));
    }
    // Markup that cannot be read is shown as an error and never confirms.
    Shown error;
    Then([&](MControl& dialog) {
        error = Describe(dialog);
        Click(*Find(dialog, "Button0"));
    });
    // The default here is Yes, and still the result is false: a question the user could not read
    // must not count as confirmed.
    EXPECT_FALSE(services.AskYesNo(*Window, MStringT<60>("Delete a < b?"), true));
    EXPECT_EQ(error.Caption, "Error");

    Shown info;
    Then([&](MControl& dialog) {
        info = Describe(dialog);
        Click(*ButtonWithText(dialog, "Close"));
    });
    services.ShowInfo(*Window, MContent("You have to select a file.", MSet<char>(0x18)));
    EXPECT_EQ(info.Caption, "Information");
    EXPECT_EQ(info.Text, "You have to select a file.");

    // The name is both the text the editor starts with and the place for the answer, so "kick"
    // becomes "snare" on Ok.
    MStringT<60> name("kick");
    Then([&](MControl& dialog) {
        auto& edit = static_cast<MEditTextDialog&>(dialog);
        EXPECT_EQ(edit.CaptionText.GetSTDString(), "Enter new directory name");
        EXPECT_EQ(edit.Editor->GetText().GetSTDString(), "kick");
        edit.Editor->SetText(MStringT<60>("snare"));
        Click(*edit.OkButton);
    });
    ASSERT_TRUE(services.AskText(*Window, MStringT<60>("Enter new directory name"), name));
    EXPECT_EQ(name.GetSTDString(), "snare");
    ThenKey(27);
    EXPECT_FALSE(services.AskText(*Window, MStringT<60>("Enter new directory name"), name));
    EXPECT_EQ(name.GetSTDString(), "snare") << "Escape changes nothing";
}
