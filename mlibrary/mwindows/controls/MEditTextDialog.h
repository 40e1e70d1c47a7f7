#pragma once

#include "kernel/MCharFilter.h"
#include "kernel/MEvent.h"
#include "kernel/MString.h"
#include "mwindows/core/MControl.h"
#include "mwindows/core/MControlServices.h"

class MButton;
class MContainer;
class MEdit;

//==============================================================================
// The text-entry dialogs: a window with one edit field (one line with its on-screen keyboard,
// or several lines, optionally read-only), or a line plus a multi-line information field, with
// "Ok" and an optional "Cancel"; and the functions that ask with it. GUI thread only (asserted).
//
// Each dialog key ("EditDialog", "EditDialogMultiLine", "EditDialogWithInfo", or a caller's)
// keeps its own window state: where the window was last closed and, for the read-only form only,
// its size; never the text. While a modal dialog is open the application's forced cursor gives
// way to the ordinary pointer; it is back when the function returns, also when building throws.
//==============================================================================

/**
 * The window of a text-entry dialog, not shown yet. Owned by the caller; its window is owned by
 * parent's window and, when parent is not a window itself, placed over parent. Throws
 * MException when parent belongs to no started GUI module. The filter must outlive the dialog.
 */
class MEditTextDialog : public MWindow
{
public:
    /** The fields of a dialog. */
    enum Form : int
    {
        OneLine = 0,
        SeveralLines = 1,
        LineWithInformation = 2,
    };

    /**
     * A dialog named key with the caption (none, and no caption bar, when empty), the text in its
     * edit field "Editor" (fully selected unless readOnly), "Ok" and, withCancel, "Cancel". With
     * password the field shows "#" for every character and gives nothing to the clipboard.
     */
    MEditTextDialog(MControl& parent, const MStringT<60>& key, const MStringT<60>& caption, const MStringT<60>& text,
                    char withCancel, const MCharFilter::Interface& filter, char password, int form, char readOnly);
    ~MEditTextDialog() override;

    /** Queues the close notification, then, when the dialog closed with "Ok", runs OnText with the field's text. */
    bool ExecuteOnClose() override;

    MButton* OkButton = nullptr;
    /** Null without "Cancel". */
    MButton* CancelButton = nullptr;
    /** An empty container after the fields, where a value's editor adds its own controls. */
    MContainer* Extension = nullptr;
    /** Run (at once) when the dialog closes with "Ok"; Sender: the dialog, Text: the edited text. */
    MEvent<MOnStringParams> OnText;
    /** The edit field. */
    MEdit* Editor = nullptr;
    /** The information field of the form with information; null otherwise. */
    MEdit* Information = nullptr;
};

/**
 * One line in the dialog "EditDialog". Returns 1 and writes the edited text into text when the
 * dialog ends with "Ok"; else 0, text unchanged ("Cancel", Escape, the close request).
 */
char MShowEditText(MControl& parent, const MStringT<60>& caption, MStringT<60>& text, char withCancel,
                   const MCharFilter::Interface& filter, char password);

/**
 * The same dialog without a modal loop: handler joins its OnText, the dialog shows modally and
 * the call returns at once with it. The caller owns the dialog and deletes it after it closed;
 * "Ok" runs the handler once, any other way of closing runs nothing.
 */
MEditTextDialog* MShowEditText(MControl& parent, const MStringT<60>& caption, const MStringT<60>& text,
                               MHandler<MOnStringParams, MEventTarget, MHandlerNoAdditionals> handler,
                               char withCancel, const MCharFilter::Interface& filter, char password);

/** Several lines in the dialog "EditDialogMultiLine"; answers as the first MShowEditText. */
char MShowEditTextMultiLine(MControl& parent, const MStringT<60>& caption, MStringT<60>& text, char withCancel,
                            const MCharFilter::Interface& filter, char password);

/** Shows the text read-only on several lines in "EditDialogMultiLine", with "Ok" alone; returns when it closes. */
void MShowEditTextMultiLineReadOnly(MControl& parent, const MStringT<60>& caption, const MStringT<60>& text);

/**
 * A line and, below it, the information field captioned infoCaption, in "EditDialogWithInfo".
 * Returns 1 and writes both texts back when the dialog ends with "Ok"; else 0, both unchanged.
 */
char MShowEditTextAndInfo(MControl& parent, const MStringT<60>& caption, MStringT<60>& text,
                          const MStringT<60>& infoCaption, MStringT<60>& info, char withCancel,
                          const MCharFilter::Interface& filter, char password);
