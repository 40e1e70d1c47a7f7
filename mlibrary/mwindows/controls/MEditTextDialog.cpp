/*
 * Builds the text-entry window and the functions that ask with it. The constructor lays out the
 * fields for one of three forms, connects their change events to the window's own OnChange and
 * sets up the buttons. The blocking functions take the ordinary pointer, build the dialog on the
 * stack, run DoModal and copy texts out only after Ok. The non-blocking MShowEditText allocates
 * the dialog instead and delivers the text through OnText, which ExecuteOnClose raises.
 */
#include "mwindows/controls/MEditTextDialog.h"

#include "mwindows/controls/MButton.h"
#include "mwindows/controls/MDialogsSupport_p.h"
#include "mwindows/controls/MEdit.h"
#include "mwindows/controls/MEditVariants.h"
#include "mwindows/controls/MKeyboardControl.h"
#include "mwindows/controls/MPanel.h"
#include "mwindows/layouts/MLayoutCorner.h"
#include "mwindows/layouts/MLayoutSide.h"
#include "mwindows/styles/MBaseStyle.h"

#include <memory>

using namespace MDialogsDetail;

namespace
{
/** A multi-line field of the dialog: at least five lines, taking the spare height. */
MEdit* AddMultiLineField(MControl& dialog, MLayout& column, const MStringT<60>& text)
{
    auto* field = new MEditMultiLine(dialog, "Editor", text, 0);
    field->MinimalLines = 5;
    field->LayoutRatio.Y = 100;
    field->LayoutBorder = MVector2DT<int>(5, 5);
    field->MinimalClientSize = MVector2DT<int>(200, 200);
    column.Add(*field);
    return field;
}

/** Builds the dialog on the caller's stack, shows it modally and answers whether it ended with "Ok". */
template <class Read>
char RunModal(MControl& parent, const char* key, const MStringT<60>& caption, const MStringT<60>& text,
              char withCancel, const MCharFilter::Interface& filter, char password, int form, char readOnly,
              Read read)
{
    // Taken before the window is built, so that the cursor is back also when building throws.
    MNormalCursor normalCursor(parent);
    MEditTextDialog dialog(parent, key, caption, text, withCancel, filter, password, form, readOnly);
    if (dialog.DoModal() != MModalValue::Ok)
        return 0;
    // The dialog is destroyed when this function returns, so read has to copy what it needs out of
    // the fields now. After any other ending it is not called and the caller's text stays as it
    // was.
    read(dialog);
    return 1;
}
} // namespace

//==============================================================================
// MEditTextDialog

MEditTextDialog::MEditTextDialog(MControl& parent, const MStringT<60>& key, const MStringT<60>& caption,
                                 const MStringT<60>& text, char withCancel, const MCharFilter::Interface& filter,
                                 char password, int form, char readOnly)
    : MWindow(DialogRoot(parent), key)
{
    MakeWindow(&parent, caption, true, MVector2DT<int>(0, 0), MVector2DT<int>(1, 1), false, false);
    // The window keeps where it was; the text is never kept, and only a text to read keeps its size.
    WindowFlags.SaveSubControlState = false;
    // The read-only form is at least a quarter of the screen wide: a reported width of 1920 gives
    // 480.
    if (readOnly != 0)
        MinimalClientSize.X = GetScreenSizeDPI().X / 4;
    else
        WindowFlags.SaveWindowSize = false;
    if (caption.IsEmpty())
        SetCaptionType(MCaptionType::None);

    auto* buttons = new MLayoutBottom(*this);
    new MLayoutOccupyBorder(*this, 0, 0, 0, 8);

    Extension = new MContainer(*this, MStringT<60>());
    Extension->LayoutRatio.Y = 0;
    // With one line the keyboard becomes the client layout, the field goes into a top layout and
    // Extension into a bottom one; the other forms stack everything in one column.
    if (form == OneLine)
    {
        Editor = new MEdit(*this, "Editor", text, 0);
        Editor->LayoutBorder = MVector2DT<int>(5, 5);
        Editor->SetCharFilter(filter);
        SetClientLayout(Editor->CreateVirtualKeyboard(*this));
        (new MLayoutBottom(*this))->Add(*Extension);
        (new MLayoutTop(*this))->Add(*Editor);
    }
    else
    {
        auto* column = new MLayoutVertical(*this);
        if (form == SeveralLines)
            Editor = AddMultiLineField(*this, *column, text);
        else
        {
            // Any form value other than the first two lands here: a line with no height weight
            // above an information field that takes the spare height. Both start with text;
            // MShowEditTextAndInfo replaces the second one's before showing.
            Editor = new MEdit(*this, "Editor", text, 0);
            Editor->MinimalClientSize = MVector2DT<int>(20, 20);
            Editor->LayoutRatio.Y = 0;
            Editor->LayoutBorder = MVector2DT<int>(5, 5);
            column->Add(*Editor);
            Information = AddMultiLineField(*this, *column, text);
            Information->SetCharFilter(filter);
        }
        // A read-only dialog gets neither the filter nor the keyboard, as nothing is typed into
        // its field.
        if (readOnly == 0)
        {
            Editor->SetCharFilter(filter);
            MKeyboardControl* keyboard = Editor->CreateVirtualKeyboard(*this);
            keyboard->LayoutRatio.Y = 0;
            column->Add(*keyboard);
        }
        column->Add(*Extension);
    }
    // Information is null in the forms without it. A change in either field is passed on through
    // the dialog's own OnChange, so a listener needs to subscribe only there.
    for (MEdit* field : {Editor, Information})
        if (field != nullptr)
            field->OnChange.AddAvoidDuplicates(&OnChange, &MEvent<MOnNotifyParams>::OnEvent);

    // Selecting the whole text of an editable field lets the first typed character replace it.
    if (readOnly != 0)
        Editor->SetReadOnly(1);
    else
        Editor->SetSelection(0, MEdit::SelectAllEnd);
    if (password != 0)
        Editor->PasswordCharacter = '#';

    OkButton = new MButton(*this, "Ok", MContent("Ok", MStdIcon::Ok, MSide::Right));
    // ModalValue ties the button to the result that RunModal and ExecuteOnClose compare with Ok.
    OkButton->ModalValue = MModalValue::Ok;
    OkButton->MinimalClientSize.Y = 24;
    OkButton->SetDefault();
    buttons->Add(*OkButton);
    if (withCancel != 0)
    {
        CancelButton = new MButton(*this, "Cancel", MContent("Cancel", MStdIcon::Cancel, MSide::Right));
        CancelButton->ModalValue = MModalValue::Cancel;
        CancelButton->MinimalClientSize.Y = 24;
        buttons->Add(*CancelButton);
    }

    Editor->SetFocus();
    if (!parent.IsTopLevel())
        PlaceWindowOverControl(parent, true);
}

MEditTextDialog::~MEditTextDialog() = default;

bool MEditTextDialog::ExecuteOnClose()
{
    // The base goes first and its answer is returned unchanged, whatever the OnText handlers do.
    const bool queued = MWindow::ExecuteOnClose();
    if (ModalResult == MModalValue::Ok)
    {
        MOnStringParams params;
        params.Sender = this;
        // Only Editor's text is passed on, also in the form with information.
        params.Text = Editor->GetText();
        OnText.ExecuteImmediately(params);
    }
    return queued;
}

//==============================================================================
// The functions

char MShowEditText(MControl& parent, const MStringT<60>& caption, MStringT<60>& text, char withCancel,
                   const MCharFilter::Interface& filter, char password)
{
    return RunModal(parent, "EditDialog", caption, text, withCancel, filter, password, MEditTextDialog::OneLine, 0,
                    [&text](MEditTextDialog& dialog) { text = dialog.Editor->GetText(); });
}

MEditTextDialog* MShowEditText(MControl& parent, const MStringT<60>& caption, const MStringT<60>& text,
                               MHandler<MOnStringParams, MEventTarget, MHandlerNoAdditionals> handler,
                               char withCancel, const MCharFilter::Interface& filter, char password)
{
    // The unique_ptr frees the dialog if adding the handler or showing throws; release hands it to
    // the caller only after both have succeeded.
    auto dialog = std::make_unique<MEditTextDialog>(parent, "EditDialog", caption, text, withCancel, filter, password,
                                                    MEditTextDialog::OneLine, 0);
    // A handler without a target is not added, but the dialog is shown all the same.
    if (handler.TargetObject != nullptr)
        dialog->OnText.AddHandler(handler);
    dialog->ShowModal();
    return dialog.release();
}

char MShowEditTextMultiLine(MControl& parent, const MStringT<60>& caption, MStringT<60>& text, char withCancel,
                            const MCharFilter::Interface& filter, char password)
{
    // Uses the same key as the read-only variant, so the two share one saved window state.
    return RunModal(parent, "EditDialogMultiLine", caption, text, withCancel, filter, password,
                    MEditTextDialog::SeveralLines, 0,
                    [&text](MEditTextDialog& dialog) { text = dialog.Editor->GetText(); });
}

void MShowEditTextMultiLineReadOnly(MControl& parent, const MStringT<60>& caption, const MStringT<60>& text)
{
    RunModal(parent, "EditDialogMultiLine", caption, text, 0, MCharFilter::All, 0, MEditTextDialog::SeveralLines, 1,
             [](MEditTextDialog&) {});
}

char MShowEditTextAndInfo(MControl& parent, const MStringT<60>& caption, MStringT<60>& text,
                          const MStringT<60>& infoCaption, MStringT<60>& info, char withCancel,
                          const MCharFilter::Interface& filter, char password)
{
    // Written out instead of going through RunModal because the information field must be filled
    // between building and showing. Declared before the dialog, so it is destroyed after it.
    MNormalCursor normalCursor(parent);
    MEditTextDialog dialog(parent, "EditDialogWithInfo", caption, text, withCancel, filter, password,
                           MEditTextDialog::LineWithInformation, 0);
    // Replaces the copy of text that the constructor put into this field.
    dialog.Information->SetText(info);
    dialog.Information->SetCaption(infoCaption, MCaptionType::Small);
    if (dialog.DoModal() != MModalValue::Ok)
        return 0;
    text = dialog.Editor->GetText();
    info = dialog.Information->GetText();
    return 1;
}
