#pragma once

#include "kernel/MString.h"
#include "mwindows/core/MContent.h"
#include "mwindows/core/MControl.h"

class MButton;
class MStatic;

//==============================================================================
// The standard message dialogs: a modal window showing a message (text, markup or any content)
// beside a standard picture, over a row of buttons, and the functions that ask with it. Every
// error, confirmation and question of the program goes through them.
//
// GUI thread only (asserted). Each function builds its window on the stack, runs it modally,
// destroys it and returns the answer. While the dialog is open the application's forced cursor
// (the wait cursor of a long operation) gives way to the ordinary pointer; it is back when the
// function returns, also when building the window throws. An empty caption becomes the
// function's default: "Error", "Information" or "Question".
//==============================================================================

/**
 * The window of a message dialog, not shown yet: the message ("Info") wrapped into a block no
 * wider than 800 standard units (narrower when the message is), the picture ("Image") on the
 * left, and buttonCount buttons "Button0" … below, each with an empty face and modal value "ok";
 * the caller gives them their faces, modal values and colours. The window is neither resizable
 * nor closed by deactivation, keeps no state and has no caption buttons; Escape closes it with
 * "cancel". Owned by the caller (it lives on the caller's stack); its window is owned by
 * parent's window (none when parent is its module's hidden root control). Throws MException
 * when parent belongs to no started GUI module.
 */
class MMessageDialogWindow : public MWindow
{
public:
    static constexpr int MaximalButtons = 8;

    /**
     * buttonCount is held to 0 … MaximalButtons; a defaultButton naming a created button makes
     * it the default button (Return) and gives it the focus.
     */
    MMessageDialogWindow(MControl& parent, const MStringT<60>& caption, MContent message, MContent image, int buttonCount,
                         int defaultButton);
    ~MMessageDialogWindow() override;

    /** The message, the window's client; a child of the window. */
    MStatic* Info = nullptr;
    /** The picture, on the left; a child of the window. */
    MStatic* Image = nullptr;
    /** The created buttons, then nulls; children of the window. */
    MButton* Buttons[MaximalButtons] = {};
};

/** An error (picture "exclamation", button "Close"); Escape and the close request also close it. */
void MShowError(MControl& parent, const MContent& message, const MStringT<60>& caption = MStringT<60>());

/** A notice (picture "notice", button "Close"); Escape and the close request also close it. */
void MShowInfo(MControl& parent, const MContent& message, const MStringT<60>& caption = MStringT<60>());

/** A notice with the button "Ok"; Escape and the close request also close it. */
void MShowInfoOK(MControl& parent, const MContent& message, const MStringT<60>& caption = MStringT<60>());

/**
 * A question with "Yes" and "No" (the default one green, the other red); Escape does nothing.
 * With closeOnDeactivation the question ends as soon as another window is activated. Returns 1
 * for "Yes", 0 for anything else ("No", the close request, deactivation).
 */
char MShowYesNo(MControl& parent, const MContent& message, char yesIsDefault = 1,
                const MStringT<60>& caption = MStringT<60>(), char closeOnDeactivation = 0);

/**
 * A question with "Yes", "No" and "Ignore" (defaultButton 0 "Yes", 1 "No", else "Ignore");
 * Escape does nothing. Returns 1 for "Yes", -1 for "Ignore" and 0 for "No" or the close request
 * (a window closed without an answer never counts as "Yes").
 */
int MShowYesNoIgnore(MControl& parent, const MContent& message, int defaultButton = 0,
                     const MStringT<60>& caption = MStringT<60>());

/**
 * A question with "Yes", "No" and "Cancel" (the default one, by index, green, the others red).
 * Returns the modal value that ended it: 3 "yes", 4 "no", 2 "cancel" (also Escape and the close
 * request).
 */
int MShowYesNoCancel(MControl& parent, const MContent& message, int defaultButton = 0,
                     const MStringT<60>& caption = MStringT<60>());

/**
 * A question with three buttons showing the given faces (the default one, by index, green, the
 * others red). Returns 1, 2 or 3 for the button chosen; Escape and the close request give 2.
 */
int MShowWindowWith3Buttons(MControl& parent, const MContent& message, const MContent& first, const MContent& second,
                            const MContent& third, int defaultButton = 0,
                            const MStringT<60>& caption = MStringT<60>());
