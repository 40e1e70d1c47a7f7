#pragma once

#include "mwindows/core/MControlServices.h"

//==============================================================================
// MToolkitControlServices: the toolkit's own answers to what the control core asks through
// MControlServices. The GUI singleton registers one while it lives (unless something else, such
// as a test double, is registered already).
//==============================================================================

/**
 * Buttons are MButtons; control menus are MMenus, value-set menus an MMenu (simple form) or an
 * MWindowMenu of buttons (grid and grouped forms), each the owner's module's one popup menu,
 * placed at the pointer and shown as a popup; the yes/no questions, the error and information
 * messages, the details window, the text entries and the name-and-information question are the
 * standard dialogs (MShowYesNo, MShowError, MShowInfo, MShowDetailsWithGenerate, MEditTextDialog,
 * MShowEditText, MShowEditTextAndInfo);
 * screenshots are numbered PNG files; the structure dump is the control's own; the
 * documentation is the control's HTML page (MControl::GenerateDoc) and its PDF
 * (MDocumentationPDF). GUI thread only.
 */
class MToolkitControlServices final : public MControlServices
{
public:
    MControl* CreateModalButton(MControl& parent, const MButtonFace& face, MModalValue::Enum modalValue) override;
    void SetDefaultButton(MControl& button) override;
    bool IsButtonSwitched(MControl& button) override;
    void ShowControlMenu(MControl& owner, const MStringT<60>& menuID, const std::vector<MPopupMenuItem>& items,
                         MenuHandler handler) override;
    bool ShowYesNo(MControl& parent, const MStringT<60>& question, int textFlags, bool defaultSwitch,
                   const MStringT<60>& helpID, bool lastSwitch) override;
    void ShowValueSetMenu(MControl& owner, const MValueSetMenuPlan& plan, MenuHandler handler) override;
    /**
     * The text entry over owner, shown modally without a loop: the value's own dialog
     * ("ValueByText", which the value may extend) when the request names the value, else the
     * standard one-line dialog ("EditDialog"). Ok calls handler on owner.
     */
    MControl* ShowEditText(MControl& owner, const MEditTextRequest& request, TextHandler handler) override;
    bool ShowEditTextAndInfo(MControl& parent, const MStringT<60>& title, MStringT<60>& text,
                             const MStringT<60>& infoTitle, MStringT<60>& info) override;
    /** The details window over owner (nothing without one); with generate it offers "Display in web browser". */
    bool ShowDetailsWithGenerate(MControl* owner, const MContent& content, const MStringT<60>& title,
                                 bool generate) override;
    void ShowError(MControl& parent, const MContent& content) override;
    void ShowInfo(MControl& parent, const MContent& content) override;
    /** The yes/no question with the markup read as a document; markup it cannot read is shown as an error and answers No. */
    bool AskYesNo(MControl& parent, const MStringT<60>& markup, bool yesIsDefault) override;
    bool AskText(MControl& parent, const MStringT<60>& title, MStringT<60>& text) override;
    bool AskTextMultiLine(MControl& parent, const MStringT<60>& title, MStringT<60>& text) override;
    /** The control's HTML page; its path. */
    MStringT<60> GenerateDoc(MControl& control) override;
    /** The control's PDF manual, opened when made; a failure is shown as an error over the control. */
    void GenerateDocPDF(MControl& control) override;
    /**
     * Saves the control's window as "<product>NN.png" (NN the first free number 00 … 99, 99
     * replaced when all exist) in "SCREENSHOTS/<product>" of the per-user data root; a failure is
     * shown as an error over the control.
     */
    void GenerateScreenshot(MControl& control) override;
    /** The control's structure dump; a failure is shown as an error over the control. */
    void GenerateControlStructure(MControl& control) override;
};
