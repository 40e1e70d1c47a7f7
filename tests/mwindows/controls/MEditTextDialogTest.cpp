/*
 * Puts each text-entry form through a whole session without a user. Steps are queued first with
 * Then, ThenClick and similar helpers, and the blocking call then runs them while its dialog is
 * open, so a step queued after the call would come too late. Steps receive the open dialog and
 * type, click or read in it; afterwards the tests check the result, 1 for Ok and 0 for leaving
 * otherwise, and the caller's strings. The handler form returns at once, so its test posts input
 * and runs the queue itself. Two tests also read the state file that a closed dialog has left.
 */
#include "mwindows/controls/MEditTextDialog.h"

#include "kernel/MFile.h"
#include "kernel/MPathFormat.h"
#include "kernel/MXmlItem.h"
#include "mwindows/controls/MEdit.h"
#include "mwindows/controls/MKeyboardControl.h"
#include "mwindows/controls/MMenu.h"

#include "DialogTestSupport.h"

#include <functional>
#include <string>
#include <vector>

//==============================================================================
// The text-entry dialogs as their callers meet them: what each modal form writes back for Ok,
// Cancel, Escape and the close request; the selected text, the password form, the handler form,
// the information form, the window state each dialog key keeps, and the caption.
//==============================================================================

namespace
{
/** A text with letters beyond ASCII: "Größe Preset". */
MStringT<60> StartText()
{
    MStringT<60> text("Gr");
    // Appending ö and ß by their codes keeps the text independent of how the source file's bytes
    // are read.
    text << char16_t(0xF6) << char16_t(0xDF) << "e Preset";
    return text;
}

MStringT<60> Utf8(const char* text)
{
    return MStringT<60>(text);
}

class MEditTextDialogTest : public MDialogTest
{
protected:
    /** Types the characters into the dialog's focused field. */
    void Type(MControl& dialog, const std::string& characters) { TypeFirst(dialog, characters); }

    // The cast is unchecked, so this may only be given a dialog that is an MEditTextDialog.
    static MEdit& Field(MControl& dialog) { return *static_cast<MEditTextDialog&>(dialog).Editor; }

    /** Records the event's text; counts its calls. */
    struct Recorder : MEventTarget
    {
        // Turns the text into a std::string at once, so that the record does not depend on the
        // event's parameters after the call.
        void On(MOnStringParams& params)
        {
            Texts.push_back(params.Text.GetSTDString());
            Sender = params.Sender;
        }
        std::vector<std::string> Texts;
        // Keeps the last sender only, for comparison by address.
        void* Sender = nullptr;
    };
};
} // namespace

TEST_F(MEditTextDialogTest, CancelEscapeAndTheCloseRequestLeaveTheCallersTextsAsTheyWere)
{
    struct Form
    {
        const char* Name;
        // Takes both strings by reference, so the caller sees what the form wrote back. The two
        // forms without an information field ignore the second one.
        std::function<char(MStringT<60>& text, MStringT<60>& info)> Ask;
    };
    const Form forms[] = {
        {"one line", [this](MStringT<60>& t, MStringT<60>&) { return MShowEditText(*Window, "Name", t, 1, MCharFilter::All, 0); }},
        {"several lines",
         [this](MStringT<60>& t, MStringT<60>&) { return MShowEditTextMultiLine(*Window, "Notes", t, 1, MCharFilter::All, 0); }},
        {"with information",
         [this](MStringT<60>& t, MStringT<60>& i) {
             return MShowEditTextAndInfo(*Window, "Preset", t, "Information", i, 1, MCharFilter::All, 0);
         }},
    };
    struct Way
    {
        const char* Name;
        // Only queues the closing step, so it has to be called before Ask, which blocks until the
        // dialog closes.
        std::function<void()> Queue;
    };
    const Way ways[] = {
        {"Cancel", [this] { ThenClick("Cancel"); }},
        {"Escape", [this] { ThenKey(27); }},
        {"close request", [this] { ThenCloseRequest(); }},
    };
    for (const Form& form : forms)
        for (const Way& way : ways)
        {
            // New strings in each round, so that a text written back by one form cannot carry over
            // into the next check.
            MStringT<60> text = StartText();
            MStringT<60> info = Utf8("By the author.");
            // Typing comes first so that there is a change to throw away; without it an unchanged
            // text would prove nothing.
            Then([this](MControl& dialog) { Type(dialog, "xyz"); });
            way.Queue();
            EXPECT_EQ(form.Ask(text, info), 0) << form.Name << " + " << way.Name;
            // Drops whatever is still queued, so that no leftover step runs in the next round's
            // dialog.
            Gui.System->Queue.clear();
            EXPECT_EQ(text.GetSTDString(), StartText().GetSTDString()) << form.Name << " + " << way.Name;
            EXPECT_EQ(info.GetSTDString(), "By the author.") << form.Name << " + " << way.Name;
        }

    // Ok writes the texts back; typing replaced the whole selected text.
    for (const Form& form : forms)
    {
        MStringT<60> text = StartText();
        MStringT<60> info = Utf8("By the author.");
        Then([this](MControl& dialog) {
            MEdit& field = Field(dialog);
            int first = -1, last = -1;
            field.GetSelection(first, last);
            EXPECT_EQ(first, 0) << "the text starts fully selected";
            // The last index is included in the selection: the 12 characters of the start text
            // give 0 to 11.
            EXPECT_EQ(last, field.GetText().GetLength() - 1);
            EXPECT_EQ(dialog.FocusedControl, &field);
            // Nothing is deleted first; the typed characters replace the selection, so the result
            // is exactly "Warm pad".
            Type(dialog, "Warm pad");
        });
        ThenClick("Ok");
        EXPECT_EQ(form.Ask(text, info), 1) << form.Name;
        Gui.System->Queue.clear();
        EXPECT_EQ(text.GetSTDString(), "Warm pad") << form.Name;
        EXPECT_EQ(info.GetSTDString(), "By the author.") << form.Name << ": the information comes back as it was";
    }
}

TEST_F(MEditTextDialogTest, TheInformationFormReturnsBothTextsAndReportsTheirChanges)
{
    MStringT<60> text = Utf8("Pad");
    MStringT<60> info = Utf8("");
    std::string caption;
    // Notes which control each change came from, so that the test can tell the two fields apart.
    struct ChangeLog : MEventTarget
    {
        void On(MOnNotifyParams& params) { Senders.push_back(params.GetControl()); }
        std::vector<MControl*> Senders;
    } changes;
    MControl* information = nullptr;
    Then([&](MControl& dialog) {
        auto& edit = static_cast<MEditTextDialog&>(dialog);
        // Read inside the step, while the dialog is open; the checks follow after the call has
        // returned.
        caption = edit.Information->CaptionText.GetSTDString();
        // Kept for its address only. It is compared after the call but not dereferenced.
        information = edit.Information;
        edit.OnChange.Add(&changes, &ChangeLog::On);
        // Type writes into the focused field, and the forms open with the main text focused, so
        // without this the text "Pad" would be replaced.
        edit.Information->SetFocus();
        Type(dialog, "Soft");
        Click(*edit.OkButton);
    });
    EXPECT_EQ(MShowEditTextAndInfo(*Window, "Preset", text, "Information", info, 1, MCharFilter::All, 0), 1);
    EXPECT_EQ(text.GetSTDString(), "Pad");
    EXPECT_EQ(info.GetSTDString(), "Soft");
    EXPECT_EQ(caption, "Information");
    // "Soft" has four characters, so four entries are expected, and as all of them name the
    // information field, the untouched main field must have reported nothing.
    EXPECT_EQ(changes.Senders, std::vector<MControl*>(4, information)) << "each typed character, once";
}

TEST_F(MEditTextDialogTest, TheReadOnlyFormCannotBeChangedHasNoCancelAndKeepsItsSize)
{
    const MStringT<60> report = Utf8("Installed: 3\nSkipped: 1");
    // Starts as true so that the check for false fails if the step never runs.
    bool cancel = true;
    std::string shown;
    Then([&](MControl& dialog) {
        auto& edit = static_cast<MEditTextDialog&>(dialog);
        cancel = edit.CancelButton != nullptr;
        EXPECT_EQ(dialog.ID.GetSTDString(), "EditDialogMultiLine");
        EXPECT_EQ(dialog.MinimalClientSize.X, 1920 / 4) << "a quarter of the screen";
        Type(dialog, "xyz");
        // The text is read in a further step of its own, after the one that types has ended, and
        // that step also closes the dialog.
        Then([&](MControl& open) {
            shown = static_cast<MEditTextDialog&>(open).Editor->GetText().GetSTDString();
            Click(*static_cast<MEditTextDialog&>(open).OkButton);
        });
    });
    MShowEditTextMultiLineReadOnly(*Window, "Report", report);
    EXPECT_FALSE(cancel);
    EXPECT_EQ(shown, report.GetSTDString()) << "typing changes nothing";
    MStringT<60> path;
    {
        // This dialog is not shown. It is built with the key the form uses, just to learn the path
        // of the state file, and is destroyed at the end of the block before the file is read.
        MEditTextDialog probe(*Window, "EditDialogMultiLine", "x", "", 0, MCharFilter::All, 0, 1, 1);
        path = probe.GetStateFileName();
    }
    MXmlItem state;
    state.Load(path);
    // "none" is the default for an absent attribute, so any other value means that a size was
    // written.
    EXPECT_NE(state.GetAttribute("WindowSize", "none").GetSTDString(), "none") << "a text to read keeps its size";
}

TEST_F(MEditTextDialogTest, APasswordShowsMasksReturnsTheRealTextAndOffersNoCopyOrCut)
{
    MStringT<60> text = Utf8("old");
    std::vector<long long> enabled;
    Then([&](MControl& dialog) {
        MEdit& field = Field(dialog);
        EXPECT_TRUE(field.IsMasked());
        EXPECT_EQ(field.PasswordCharacter, MChar('#'));
        Type(dialog, "s3cret");
        // A point inside the field: 10 pixels from its left edge and half way down. The script
        // below needs it as text.
        const MVector2DT<int> at = field.WindowPosition + MVector2DT<int>(10, field.GetCurrentSize().Y / 2);
        const std::string where = std::to_string(at.X) + " " + std::to_string(at.Y);
        // Select all, then the field's menu.
        PostFirst(dialog, "flags 16\nkey 65\nkeyup 65\nflags 0\npress " + where + " right\nrelease " +
                                           where + " right");
    });
    Then([&](MControl&) {
        // The cast gives null when no popup or another kind of popup is open. ASSERT_NE then
        // leaves this step only, not the whole test.
        auto* menu = dynamic_cast<MMenu*>(Gui.Module.GetPopupMenu());
        ASSERT_NE(menu, nullptr) << "the field's menu opened";
        for (MMenuItem* item : menu->GetItems())
            if (item->IsEnabled())
                enabled.push_back(item->ID);
        // Closes the menu without choosing an item, so that the queued Ok can reach the dialog.
        menu->EndModal(MModalValue::Cancel);
    });
    ThenClick("Ok");
    EXPECT_EQ(MShowEditText(*Window, "Password", text, 1, MCharFilter::All, 1), 1);
    EXPECT_EQ(text.GetSTDString(), "s3cret");
    // The IDs follow the menu's order, so the gaps at 0 and 2 are the two items that would put the
    // password on the clipboard.
    EXPECT_EQ(enabled, (std::vector<long long>{1, 3, 4})) << "Paste, Clear and Select all; no Copy (0), no Cut (2)";
}

TEST_F(MEditTextDialogTest, TheHandlerFormRunsItsHandlerOnceOnOkAndNeverOnCancel)
{
    Recorder recorder;
    // One handler serves all three dialogs of this test, so the recorder it points to has to
    // outlive them.
    const auto handler =
        MHandler<MOnStringParams, MEventTarget, MHandlerNoAdditionals>::Make(&recorder, &Recorder::On, MHandlerNoAdditionals());
    {
        // The caller owns the dialog this form returns; the unique_ptr deletes it at the end of
        // the block.
        std::unique_ptr<MEditTextDialog> dialog(
            MShowEditText(*Window, "Rename", Utf8("Bass"), handler, 1, MCharFilter::All, 0));
        EXPECT_TRUE(dialog->IsWindowVisible()) << "shown, and the call returned at once";
        EXPECT_TRUE(dialog->Flags.Modal);
        // The first letter replaces the selected "Bass", and key 13 is Return, which acts as Ok
        // here.
        PostFirst(*dialog, "char T\nchar o\nchar m\nkey 13\nkeyup 13");
        // Posting alone does nothing yet; the input is handled here.
        Gui.System->RunQueue();
        EXPECT_FALSE(dialog->IsWindowVisible());
        EXPECT_EQ(recorder.Texts, std::vector<std::string>{"Tom"});
        // The closed dialog is only hidden and still exists, so its address can be compared.
        EXPECT_EQ(recorder.Sender, dialog.get());
    }
    for (const char* way : {"cancel", "escape"})
    {
        std::unique_ptr<MEditTextDialog> dialog(
            MShowEditText(*Window, "Rename", Utf8("Bass"), handler, 1, MCharFilter::All, 0));
        if (std::string(way) == "cancel")
            Click(*dialog->CancelButton);
        else
            PostFirst(*dialog, "key 27\nkeyup 27");
        Gui.System->RunQueue();
        EXPECT_FALSE(dialog->IsWindowVisible()) << way;
        // The recorder still holds the one "Tom" from above, so a count of 1 means that this round
        // added nothing.
        EXPECT_EQ(recorder.Texts.size(), 1u) << way << ": no handler run";
    }
}

TEST_F(MEditTextDialogTest, EachKeyKeepsThePositionButNeitherSizeNorText)
{
    MStringT<60> text = Utf8("Kick");
    Then([&](MControl& dialog) {
        EXPECT_EQ(dialog.ID.GetSTDString(), "EditDialog");
        EXPECT_EQ(dialog.CaptionType, MCaptionType::None) << "an empty caption: no caption bar";
        EXPECT_NE(dynamic_cast<MKeyboardControl*>(dialog.ClientLayoutControl), nullptr) << "the one-line form's keyboard";
        // Moved to a place the dialog is unlikely to open at by itself, so that finding it again
        // later means something.
        dialog.SetWindowPosition(MVector2DT<int>(123, 45));
        Type(dialog, "Snare");
        Click(*static_cast<MEditTextDialog&>(dialog).OkButton);
    });
    ASSERT_EQ(MShowEditText(*Window, MStringT<60>(), text, 1, MCharFilter::All, 0), 1);

    MStringT<60> path;
    {
        // Again an unshown dialog that only supplies the path, this time for the one-line form's
        // key.
        MEditTextDialog probe(*Window, "EditDialog", "x", "", 1, MCharFilter::All, 0, 0, 0);
        path = probe.GetStateFileName();
    }
    ASSERT_TRUE(MFile::Exists(path)) << path.GetSTDString();
    EXPECT_EQ(MPathFormat<0>::ExtractFileName(path).GetSTDString(), "Window_EditDialog.winstate");
    MXmlItem state;
    state.Load(path);
    EXPECT_EQ(state.GetAttribute("WindowPos", "").GetSTDString(), "123,45");
    // No size in the file, unlike the read-only form, which does write one.
    EXPECT_EQ(state.GetAttribute("WindowSize", "none").GetSTDString(), "none");
    EXPECT_EQ(state.GetExistingSubItem("Editor"), nullptr) << "the text is not kept";

    // Opened again, the one-line dialog is where it was.
    MVector2DT<int> position(0, 0);
    // The second session only notes where the dialog opened and cancels; the position can be
    // 123,45 only if it was restored.
    Then([&](MControl& dialog) {
        position = dialog.Position;
        dialog.EndModal(MModalValue::Cancel);
    });
    MShowEditText(*Window, MStringT<60>(), text, 1, MCharFilter::All, 0);
    EXPECT_EQ(position, MVector2DT<int>(123, 45));
}
