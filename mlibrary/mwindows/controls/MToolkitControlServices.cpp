/*
 * Turns requests given as plain data, such as menu items, value-set plans, texts and flags, into
 * the toolkit's buttons, menus, dialogs and generated documents. Menus and the text editor report
 * back through a handler bound to the owner, which is attached before they are shown; questions
 * return their answer as a bool. Value-set menus take one of two paths, an ordinary menu or a
 * window filled with buttons, and both report the entry's index. Failures while loading a
 * question's markup or generating a screenshot or control structure end in an error message
 * instead of reaching the caller.
 */
#include "mwindows/controls/MToolkitControlServices.h"

#include "kernel/MException.h"
#include "kernel/MFile.h"
#include "kernel/MModule.h"
#include "kernel/MPathFormat.h"
#include "graphics/MBitmap.h"
#include "platform/MWindowSystem.h"
#include "mwindows/controls/MButton.h"
#include "mwindows/controls/MDocumentationPDF.h"
#include "mwindows/controls/MEditTextDialog.h"
#include "mwindows/controls/MMenu.h"
#include "mwindows/controls/MMessageDialog.h"
#include "mwindows/controls/MPanel.h"
#include "mwindows/controls/MStatic.h"
#include "mwindows/controls/MViewer.h"
#include "mwindows/core/MControl.h"
#include "mwindows/core/MValueSetMenu.h"
#include "mwindows/core/MWindowMenu.h"
#include "mwindows/layouts/MLayoutGrid.h"
#include "mwindows/layouts/MLayoutSide.h"
#include "mwindows/markup/MSTML.h"
#include "mwindows/styles/MWindows.h"
#include "mwindows/values/MValue.h"

#include <cstdio>
#include <memory>

namespace
{

/** A window menu whose choices call handler on owner. */
class ValueWindowMenu final : public MWindowMenu
{
public:
    using MWindowMenu::MWindowMenu;

    /** A flat button for the entry, reporting its index. */
    void AddEntry(MControl& parent, MLayout& layout, const MValueSetMenuEntry& entry)
    {
        // The click goes to the menu and not to the parent, so entries inside a column's container
        // report to the same place as those placed directly in the menu.
        auto* button = new MButton(parent, MStringT<60>(), entry.Content, MButton::Handler(static_cast<MWindowMenu*>(this), &MWindowMenu::OnItemClick));
        // The index itself is stored as the pointer value; nothing is pointed to, so there is
        // nothing to free.
        button->Tags.SetPointer(ItemIDTag, reinterpret_cast<void*>(static_cast<std::intptr_t>(entry.Index)));
        button->ControlType = MControlType::NoBackground;
        button->LayoutRatio.Y = 0;
        layout.Add(*button);
    }
};

void ShowGrid(const MValueSetMenuPlan& plan, ValueWindowMenu& menu)
{
    // A plan with 0 columns still gets one, as a grid needs at least one.
    auto* grid = new MLayoutGrid(menu, std::max(plan.Columns, 1));
    for (const MValueSetMenuEntry& entry : plan.Entries)
        menu.AddEntry(menu, *grid, entry);
}

void ShowGrouped(const MValueSetMenuPlan& plan, ValueWindowMenu& menu)
{
    auto* columns = new MLayoutHorizontal(menu);
    // Each column becomes a container with its own vertical layout, and the containers stand side
    // by side in the menu's horizontal one. A gap is a separate spacer in front of the column, and
    // a column without a caption starts directly with its entries.
    for (const MValueSetMenuColumn& column : plan.GroupedColumns())
    {
        if (column.GapBefore)
        {
            auto* gap = new MSpacer(menu, MStringT<60>(), 8, 8);
            gap->LayoutRatio = MVector2DT<int>(0, 0);
            columns->Add(*gap);
        }
        auto* container = new MContainer(menu, column.Caption);
        container->LayoutRatio.X = 0;
        columns->Add(*container);
        auto* items = new MLayoutVertical(*container);
        if (!column.Caption.IsEmpty())
        {
            auto* caption = new MStaticInverted(*container, "Label", MContent(column.Caption, MSet<char>(0x18)));
            caption->LayoutRatio.Y = 0;
            items->Add(*caption);
        }
        for (const MValueSetMenuEntry& entry : column.Items)
            menu.AddEntry(*container, *items, entry);
    }
}
} // namespace

//==============================================================================
// Buttons

MControl* MToolkitControlServices::CreateModalButton(MControl& parent, const MButtonFace& face,
                                                     MModalValue::Enum modalValue)
{
    return MButton::CreateModalButton(parent, face, modalValue);
}

void MToolkitControlServices::SetDefaultButton(MControl& button)
{
    // Any other kind of control is left as it is, without an error.
    if (auto* pushButton = dynamic_cast<MButton*>(&button); pushButton != nullptr)
        pushButton->SetDefault();
}

bool MToolkitControlServices::IsButtonSwitched(MControl& button)
{
    // A control that is not a button counts as not switched.
    auto* pushButton = dynamic_cast<MButton*>(&button);
    return pushButton != nullptr && pushButton->IsSwitched();
}

//==============================================================================
// Menus and dialogs

void MToolkitControlServices::ShowControlMenu(MControl& owner, const MStringT<60>& menuID,
                                              const std::vector<MPopupMenuItem>& items, MenuHandler handler)
{
    // Checked before anything is created: without a root control no menu is made and the handler
    // is never called.
    if (owner.Module == nullptr || owner.Module->GetRootControl() == nullptr)
        return;
    auto* menu = new MMenu(owner, menuID);
    for (const MPopupMenuItem& item : items)
    {
        const auto icon = static_cast<MStdIcon::Enum>(item.Icon);
        MMenuItem* added = nullptr;
        // Ready-made content wins over text and icon. Otherwise the description decides which form
        // of item is built, so an empty one does not take up a description of its own.
        if (item.Content.ShowsSomething())
            added = &menu->AddItem(new MMenuItem(item.Content, item.ID));
        else if (item.Description.IsEmpty())
            added = &menu->AddItem(new MMenuItem(item.Text, icon, item.ID, 0));
        else
            added = &menu->AddItem(new MMenuItem(item.Text, item.Description, icon, item.ID));
        added->SetEnabled(item.Enabled ? 1 : 0);
    }
    // Without a handler the menu still appears, but a choice is reported to nobody here.
    if (handler != nullptr)
        menu->OnMenu.Add(&owner, handler);
    MShowPopupMenu(owner, menu);
}

bool MToolkitControlServices::ShowYesNo(MControl& parent, const MStringT<60>& question, int textFlags,
                                        bool defaultSwitch, const MStringT<60>& helpID, bool lastSwitch)
{
    // Only the low eight bits of textFlags survive the cast: 0x118 gives the same set as 0x18.
    return MShowYesNo(parent, MContent(question, MSet<char>(static_cast<char>(textFlags))), defaultSwitch ? 1 : 0,
                      helpID, lastSwitch ? 1 : 0) != 0;
}

MControl* MToolkitControlServices::ShowEditText(MControl& owner, const MEditTextRequest& request, TextHandler handler)
{
    // A request without a filter accepts all characters.
    const MCharFilter::Interface& filter = request.Filter != nullptr ? *request.Filter : MCharFilter::All;
    // Built once and used on both paths below, so the owner gets the text in the same way whether
    // or not the dialog is customised.
    const auto onText = MHandler<MOnStringParams, MEventTarget, MHandlerNoAdditionals>::Make(
        &owner, handler, MHandlerNoAdditionals());
    if (request.Customize == nullptr)
        return MShowEditText(owner, request.Title, request.Text, onText, 1, filter, 0);
    // The value's own editor: its dialog key, and the value adds its editing controls before it shows.
    auto dialog = std::make_unique<MEditTextDialog>(owner, "ValueByText", request.Title, request.Text, 1, filter, 0,
                                                    MEditTextDialog::OneLine, 0);
    // The unique_ptr still owns the dialog here, so an exception from the customising code
    // destroys it. Placing comes afterwards, when the added controls are already in the dialog.
    request.Customize->CustomizeTextEditor(*dialog);
    dialog->PlaceWindowOverControl(owner, true);
    dialog->OnText.AddHandler(onText);
    dialog->ShowModal();
    // Ownership ends here: the pointer is handed out only after the dialog was shown, and this
    // function no longer deletes it.
    return dialog.release();
}

bool MToolkitControlServices::ShowEditTextAndInfo(MControl& parent, const MStringT<60>& title, MStringT<60>& text,
                                                  const MStringT<60>& infoTitle, MStringT<60>& info)
{
    return MShowEditTextAndInfo(parent, title, text, infoTitle, info, 1, MCharFilter::All, 0) != 0;
}

// SimpleMenu builds an ordinary menu, ButtonGrid a grid of buttons, and every other kind the
// grouped columns. In all three the number attached to an entry is its Index and not its place in
// the list.
void MToolkitControlServices::ShowValueSetMenu(MControl& owner, const MValueSetMenuPlan& plan, MenuHandler handler)
{
    if (owner.Module == nullptr || owner.Module->GetRootControl() == nullptr)
        return;
    if (plan.Kind == MValueSetMenuPlan::SimpleMenu)
    {
        auto* menu = new MMenu(owner, "Menu");
        for (const MValueSetMenuEntry& entry : plan.Entries)
            menu->AddItem(new MMenuItem(entry.Content, entry.Index));
        menu->ColumnCount = std::max(plan.ListColumns, 1);
        // Current is an entry's Index while SetSelected takes a row, so the row has to be searched
        // for. With the indices 3, 5 and 9 and Current 5, row 1 is selected. Without a match
        // nothing is selected here, and among equal indices the last one counts.
        for (int i = 0; i < static_cast<int>(plan.Entries.size()); ++i)
            if (plan.Entries[static_cast<std::size_t>(i)].Index == plan.Current)
                menu->SetSelected(MTypeStorage<int, int>(i), 0);
        if (handler != nullptr)
            menu->OnMenu.Add(&owner, handler);
        MShowPopupMenu(owner, menu);
        return;
    }
    auto* menu = new ValueWindowMenu(owner, "Menu");
    if (plan.Kind == MValueSetMenuPlan::ButtonGrid)
        ShowGrid(plan, *menu);
    else
        ShowGrouped(plan, *menu);
    if (handler != nullptr)
        menu->OnMenuItem.Add(&owner, handler);
    // The menu is complete by now: entries and handler are in place before it becomes the module's
    // pop-up menu, takes the owner's style and is shown. The check at the top makes the use of
    // Module valid.
    owner.Module->SetPopupMenu(menu);
    menu->SetStyle(&owner);
    menu->ShowMenu();
}

//==============================================================================
// Help and documentation

bool MToolkitControlServices::ShowDetailsWithGenerate(MControl* owner, const MContent& content,
                                                      const MStringT<60>& title, bool generate)
{
    // Without an owner nothing is shown, and the answer is the same as for not generating.
    if (owner == nullptr)
        return false;
    if (!generate)
    {
        MShowDetails(*owner, content, title);
        // The plain details window offers no choice to generate, so the answer is fixed.
        return false;
    }
    return MShowDetailsWithGenerate(*owner, content, title, 1) != 0;
}

void MToolkitControlServices::ShowError(MControl& parent, const MContent& content)
{
    MShowError(parent, content);
}

void MToolkitControlServices::ShowInfo(MControl& parent, const MContent& content)
{
    MShowInfo(parent, content);
}

bool MToolkitControlServices::AskYesNo(MControl& parent, const MStringT<60>& markup, bool yesIsDefault)
{
    auto* document = new MSTML();
    // The content is made around the still empty document, and Load then fills that same object
    // through the pointer.
    const MContent content(document);
    try
    {
        document->Load(markup);
    }
    catch (MException& failure)
    {
        // A question that cannot be shown is never taken as a Yes.
        ShowError(parent, MContent(failure.GetMessage(), MSet<char>(0x18)));
        return false;
    }
    return MShowYesNo(parent, content, yesIsDefault ? 1 : 0) != 0;
}

bool MToolkitControlServices::AskText(MControl& parent, const MStringT<60>& title, MStringT<60>& text)
{
    return MShowEditText(parent, title, text, 1, MCharFilter::All, 0) != 0;
}

bool MToolkitControlServices::AskTextMultiLine(MControl& parent, const MStringT<60>& title, MStringT<60>& text)
{
    return MShowEditTextMultiLine(parent, title, text, 1, MCharFilter::All, 0) != 0;
}

MStringT<60> MToolkitControlServices::GenerateDoc(MControl& control)
{
    return control.GenerateDoc(0);
}

void MToolkitControlServices::GenerateDocPDF(MControl& control)
{
    MDocumentationPDF::GenerateDocPDF(control);
}

// Saves the window's picture as a numbered PNG in a folder named after the module. Any MException
// on the way, from taking the picture to writing the file, is shown to the user by the one handler
// at the end.
void MToolkitControlServices::GenerateScreenshot(MControl& control)
{
    try
    {
        MWindowSystem* windowSystem = MWindows::Instance != nullptr ? MWindows::Instance->GetWindowSystem() : nullptr;
        // Without a window system or a window there is nothing to picture; this case ends
        // silently, unlike a failed attempt.
        if (windowSystem == nullptr || control.Window == nullptr)
            return;
        MBitmap picture;
        // The false result becomes an exception so that it is reported in the same way as path and
        // file errors.
        if (!windowSystem->GetScreenshot(*control.Window, picture))
            throw MException(MStringT<60>(), "The window's picture could not be taken.", 0);
        MStringT<60> product = control.Module != nullptr ? control.Module->ModuleName : MStringT<60>();
        product.ReplaceAllT(MStringT<60>("Orvalis "), MStringT<60>(), 0);
        // The name becomes a folder and a file name: it may not lead anywhere else.
        product.ReplaceAll('/', '_');
        product.ReplaceAll('\\', '_');
        // Replacing the slashes is not enough: a name of two dots contains none and would still
        // mean the parent folder. A name that consists only of the removed prefix is empty by now
        // and is replaced too.
        if (product.IsEmpty() || product == "." || product == "..")
            product = "Screenshot";
        const MStringT<60> folder = MPathFormat<0>::AppendPath(MModule::GetDataPath_File_User_RootLevel("SCREENSHOTS", 0), product);
        // The folder has to exist before the PNG is written into it.
        MFile::CreatePath(folder);
        MStringT<60> file;
        // Takes the first free name: with a product called Mix and Mix00.png already there, the
        // file becomes Mix01.png. If all hundred names exist, the loop ends with number 99 and
        // that name is used.
        for (int number = 0; number < 100; ++number)
        {
            // Twelve characters hold any 32-bit int: at most eleven for the sign and digits, and
            // one for the terminating zero.
            char digits[12];
            std::snprintf(digits, sizeof digits, "%02d", number);
            MStringT<60> name = product;
            name << digits << ".png";
            file = MPathFormat<0>::AppendPath(folder, name);
            if (!MFile::Exists(file))
                break;
        }
        picture.SavePNG(file);
    }
    catch (const MException& failure)
    {
        ShowError(control, MContent(failure.GetMessage()));
    }
}

void MToolkitControlServices::GenerateControlStructure(MControl& control)
{
    // The control's own generator may throw; the failure is shown over that control and the caller
    // carries on.
    try
    {
        control.GenerateControlStructure();
    }
    catch (const MException& failure)
    {
        ShowError(control, MContent(failure.GetMessage()));
    }
}
