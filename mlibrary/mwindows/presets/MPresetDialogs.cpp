/*
 * Runs the dialogs around the backup, restore, export and import of presets and leaves the file
 * work to MPresetBackup and MPresetTransfer. Each command first asks for a path in a dialog that
 * is closed before the work starts, then does the work in a try block and shows a report or the
 * error. Commands that change presets keep the manager's tree and its file in step: imports store
 * the file after changing the tree, while a restore, or a failure, reloads the tree from the file.
 * Their bool result is false when the user cancelled and true once the work was attempted, even if
 * it failed.
 */
#include "mwindows/presets/MPresetDialogs.h"

#include "kernel/MException.h"
#include "kernel/MFileIterator.h"
#include "kernel/MStringFormatter.h"
#include "kernel/MStringList.h"
#include "kernel/MXmlItem.h"
#include "mwindows/controls/MPanel.h"
#include "mwindows/controls/MDirectoryDialog.h"
#include "mwindows/controls/MDirectoryTreeControl.h"
#include "mwindows/controls/MEditTextDialog.h"
#include "mwindows/controls/MEditVariants.h"
#include "mwindows/controls/MFileDialog.h"
#include "mwindows/controls/MMessageDialog.h"
#include "mwindows/controls/MProgressWindow.h"
#include "mwindows/presets/MPresetBackup.h"
#include "mwindows/presets/MPresetManager.h"
#include "mwindows/presets/MPresetSupport_p.h"
#include "mwindows/presets/MPresetTransfer.h"
#include "mwindows/styles/MBaseStyle.h"

namespace
{
/** The dialogs open at the top of the file system, as every browsing dialog of the toolkit may. */
const char* const Everywhere = "/";
/** The file selector's options of these dialogs. */
constexpr short SelectorOptions = 0x3e;

const MFileFilter& BackupFilter()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid for the dialogs that use it.
    static const MFileFilter filter("Preset backup files", "presetbackup");
    return filter;
}

const MFileFilter& ExportFilter()
{
    static const MFileFilter filter("Preset files", "mpresets");
    return filter;
}

/** The message as plain text: file names and messages may hold characters that markup would read. */
MContent Plain(const MStringT<60>& text)
{
    return MContent(text);
}

/** The text field for the imported presets' information, as the file dialog's custom area. */
MEdit& AddInformationField(MFileDialog& dialog)
{
    MContainer& custom = *dialog.Custom;
    auto* field = new MEditMultiLine(custom, MPresetDialogs::InformationField, MStringT<60>(), 0);
    field->MinimalLines = 5;
    field->SetCaption("Add text to information", MCaptionType::Small);
    field->Flags.Collapsable = true;
    // The text belongs to one import: the dialog's remembered state leaves it out.
    field->WindowFlags.EnableSaveState = false;
    custom.MinimalClientSize.Y = 100;
    custom.SetClientLayout(field);
    return *field;
}

/** The manager's file as stored now: what an import left half-done is dropped. */
void ShowAndReload(MControl& window, MPresetManager& manager, const MException& error)
{
    // The error is shown before reloading, so that a second failure can't hide it. That second
    // failure is shown and not thrown, because the callers are already inside their own catch
    // blocks.
    MShowError(window, Plain(error.GetMessage()));
    try
    {
        manager.LoadXMLForced();
    }
    catch (MException& reload)
    {
        MShowError(window, Plain(reload.GetMessage()));
    }
}
} // namespace

//==============================================================================
// Backup and restore

void MPresetDialogs::Backup(MControl& window)
{
    MStringT<60> output;
    {
        MFileDialog dialog(window, BackupKey, 1, "Backup presets for all Orvalis software", BackupFilter(), Everywhere,
                           MSet<short>(SelectorOptions));
        if (dialog.DoModal() != MModalValue::Ok)
            return;
        output = dialog.GetFilePath();
    }
    MStringList files;
    try
    {
        MWaitCursor wait;
        // The progress window and the wait cursor belong to the try block, so both are gone before
        // the error or the report appears.
        MProgressWindowOwner progress(window, MContent("Backing up presets"), 0, 1, 0, 0, 1, MStringT<60>());
        files = MPresetBackup::Backup(MPresetSupport::GetUserDataRoot(), output, progress);
    }
    catch (MException& error)
    {
        MShowError(window, Plain(error.GetMessage()));
        return;
    }
    MShowEditTextMultiLineReadOnly(window, "Backup", MPresetBackup::GetBackupReport(files));
}

bool MPresetDialogs::Restore(MControl& window, MPresetManager& manager)
{
    MStringT<60> path;
    {
        MFileDialog dialog(window, BackupKey, 0, "Restore presets from backup for all Orvalis software", BackupFilter(),
                           Everywhere, MSet<short>(SelectorOptions));
        if (dialog.DoModal() != MModalValue::Ok)
            return false;
        path = dialog.GetFilePath();
    }
    // Asked after the file is chosen and before anything is read or written, so declining leaves
    // the presets files untouched.
    if (!MShowYesNo(window,
                    MContent("Are you sure you want to replace all preset files for every Orvalis software with the "
                             "contents of the backup?"),
                    1, MStringT<60>(), 0))
        return false;
    MPresetRestoreResult result;
    try
    {
        MWaitCursor wait;
        result = MPresetBackup::Restore(MPresetSupport::GetUserDataRoot(), path);
    }
    catch (MException& error)
    {
        // Files restored before the exception stay restored, so the manager has to reload here as
        // well. For the same reason the result is true.
        ShowAndReload(window, manager, error);
        return true;
    }
    MShowEditTextMultiLineReadOnly(window, "Restore from backup", result.GetReport());
    try
    {
        // The restore may have rewritten the manager's own file, and storing the old tree later
        // would undo that. A failure here is only shown, as the restore itself is finished.
        manager.LoadXMLForced();
    }
    catch (MException& error)
    {
        MShowError(window, Plain(error.GetMessage()));
    }
    return true;
}

//==============================================================================
// Export and import

void MPresetDialogs::Export(MControl& window, const MXmlItem& folder)
{
    MStringT<60> path;
    {
        MFileDialog dialog(window, ExportKey, 1, "Export a preset directory", ExportFilter(), Everywhere,
                           MSet<short>(SelectorOptions));
        if (dialog.DoModal() != MModalValue::Ok)
            return;
        path = dialog.GetFilePath();
    }
    try
    {
        // The folder is const and is only read, so a failure needs no reload, unlike in the
        // imports.
        MPresetTransfer::Export(folder, path);
    }
    catch (MException& error)
    {
        MShowError(window, Plain(error.GetMessage()));
    }
}

bool MPresetDialogs::Import(MControl& window, MPresetManager& manager, MXmlItem& folder)
{
    MStringT<60> path;
    MStringT<60> information;
    {
        MFileDialog dialog(window, ExportKey, 0, "Import a preset directory", ExportFilter(), Everywhere,
                           MSet<short>(SelectorOptions));
        // The field sits in the dialog's custom area, so this reference is used only while the
        // dialog exists; the text is copied out before the block ends.
        MEdit& field = AddInformationField(dialog);
        if (dialog.DoModal() != MModalValue::Ok)
            return false;
        path = dialog.GetFilePath();
        information = field.GetText();
    }
    try
    {
        MXmlItem imported;
        // Loaded before the question, so an unreadable file is reported without first asking how
        // to import it.
        MPresetTransfer::LoadExported(imported, path);
        const int choice = MShowWindowWith3Buttons(window,
                                                   MContent("Do you want to replace the contents of the selected folder "
                                                            "or add the imported presets next to existing presets?"),
                                                   MContent("Add"), MContent("Replace"), MContent("Cancel"), 2);
        // Button 1 adds and button 2 replaces. Any other result counts as Cancel, and as only the
        // local tree has been filled so far, there is nothing to undo.
        if (choice != 1 && choice != 2)
            return false;
        // Must come before the import, which takes its presets from this tree; text put in
        // afterwards would not be part of it.
        MPresetTransfer::PrefixInformation(imported, information);
        MStringT<60> message;
        if (choice == 2)
            message = MStringT<60>::Format("The contents have been replaced with {0} new presets.")
                          .arg(MPresetTransfer::ImportReplace(folder, imported));
        else
            message = MStringT<60>::Format("{0} new presets have been added.").arg(MPresetTransfer::ImportAdd(folder, imported));
        // The file is written only after the import has gone through. If the import throws
        // halfway, the file still holds the old state, and ShowAndReload brings the tree back to
        // it.
        manager.StorePresetFile();
        MShowInfo(window, Plain(message));
    }
    catch (MException& error)
    {
        ShowAndReload(window, manager, error);
    }
    return true;
}

bool MPresetDialogs::ImportAll(MControl& window, MPresetManager& manager, MXmlItem& folder)
{
    MStringT<60> directory;
    {
        MDirectoryDialog dialog(window, ImportAllKey, "Import all files from a directory", Everywhere, 1);
        if (dialog.DoModal() != MModalValue::Ok)
            return false;
        // Read while the dialog is still alive, because the tree control that knows the selection
        // belongs to it.
        directory = dialog.Tree->GetPath(dialog.Tree->Selected);
    }
    try
    {
        MPresetImportAllResult result;
        {
            // This inner block ends the wait cursor before any message is shown.
            MWaitCursor wait;
            result = MPresetTransfer::ImportAll(folder, directory);
        }
        // Files that failed don't cancel the import: they are listed, and the presets taken from
        // the others are still stored and counted below.
        if (result.Failures.Count > 0)
        {
            MStringT<60> failures("These files have not been imported:\n\n");
            failures << result.Failures.GetString(MStringT<60>("\n"));
            MShowError(window, Plain(failures));
        }
        manager.StorePresetFile();
        MShowInfo(window, Plain(MStringT<60>::Format("{0} new presets have been added.").arg(result.Added)));
    }
    catch (MException& error)
    {
        ShowAndReload(window, manager, error);
    }
    return true;
}
