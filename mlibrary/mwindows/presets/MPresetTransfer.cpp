/*
 * Writes a preset folder to a file and brings such files back into a folder. An incoming file is
 * first read into a separate tree and checked by LoadExported; one of the import functions then
 * copies or merges that tree into the folder. PrefixInformation edits the loaded tree, so it has
 * to run before that step. Errors travel as MException, which ImportAll catches per file so that
 * the remaining files still get their turn.
 */
#include "mwindows/presets/MPresetTransfer.h"

#include "kernel/MException.h"
#include "kernel/MFile.h"
#include "kernel/MFileIterator.h"
#include "kernel/MStringFormatter.h"
#include "kernel/MXmlItem.h"
#include "mwindows/presets/MPresetFile.h"
#include "mwindows/presets/MPresetManager.h"
#include "mwindows/presets/MPresetSupport_p.h"

#include <vector>

using namespace MPresetSupport;

namespace
{
/** True when every element below root that is not inside a preset is a named folder or a preset. */
bool IsPresetsTree(MXmlItem& root)
{
    // An explicit stack replaces recursion, so deep nesting in an imported file costs heap memory
    // instead of call stack. Presets are not pushed, so their contents go unchecked, as does the
    // root's own name.
    std::vector<MXmlItem*> pending{&root};
    while (!pending.empty())
    {
        MXmlItem* folder = pending.back();
        pending.pop_back();
        for (MXmlItem* child = folder->GetFirstChild(); child; child = child->GetNext())
        {
            if (IsNamed(*child, MPresetManager::PresetElement))
                continue;
            if (!IsNamed(*child, MPresetManager::FolderElement) || !child->HasAttribute(MPresetManager::FolderName))
                return false;
            pending.push_back(child);
        }
    }
    return true;
}
} // namespace

void MPresetTransfer::Export(const MXmlItem& folder, const MStringT<60>& path)
{
    MPresetFile::WriteAtomically(path, [&folder](MStream& stream) { folder.SaveMBX(stream, true); });
}

void MPresetTransfer::LoadExported(MXmlItem& tree, const MStringT<60>& path)
{
    // A file of exactly 64 MiB (67108864 bytes) still passes; one byte more is refused before
    // parsing starts.
    if (MFile::GetFileSize(path) > MaxImportedFile)
        throw MException::InvalidContents(MStringT<60>::Format("The presets in \"{0}\" cannot be read.").arg(path));
    MPresetFile::LoadTree(tree, path, MaxImportedFile, MDamagedFile::Links::Followed);
    if (!IsPresetsTree(tree))
    {
        tree.Clear();
        throw MException::InvalidContents(MStringT<60>::Format("\"{0}\" holds no exported preset folder: only folders "
                                                               "(\"Directory\" with a \"Name\") and presets can be "
                                                               "imported.")
                                              .arg(path));
    }
}

void MPresetTransfer::PrefixInformation(MXmlItem& tree, const MStringT<60>& text)
{
    if (text.IsEmpty())
        return;
    MXmlItem::IteratorRecursive iterator;
    iterator.Reset(&tree);
    while (++iterator)
    {
        MXmlItem& element = *iterator.Get();
        if (!IsNamed(element, MPresetManager::PresetElement))
            continue;
        MStringT<60> info = text;
        info << element.GetAttribute(MPresetManager::PresetInfo, MStringT<60>());
        // Trimming follows the joining, so a blank at the end of text survives as the separator:
        // "By A. " and "Warm" give "By A. Warm", while a missing info gives "By A.".
        info.CutOffFromBeginningT(CutOffClassificators::Whitespace());
        info.CutOffFromEndT(CutOffClassificators::Whitespace());
        element.SetAttribute(MPresetManager::PresetInfo, MVariant(info));
    }
}

int MPresetTransfer::ImportReplace(MXmlItem& folder, const MXmlItem& imported)
{
    // The imported tree must not lie inside folder, or its children would be gone before the copy.
    // The name and attributes of its root are not taken over.
    folder.DeleteAllSubItems();
    for (MXmlItem* child = imported.GetFirstChild(); child; child = child->GetNext())
        *folder.AddSubItem(child->GetName()) = *child;
    return folder.GetSubItemCountRecursive(MStringT<60>(MPresetManager::PresetElement));
}

int MPresetTransfer::ImportAdd(MXmlItem& folder, MXmlItem& imported)
{
    return MPresetManager::Merge(folder, imported, -1, 2, false, false);
}

MPresetImportAllResult MPresetTransfer::ImportAll(MXmlItem& folder, const MStringT<60>& directory)
{
    MPresetImportAllResult result;
    MStringList files;
    const MFileFilter filter(MStringT<60>(), MStringT<60>("mpresets"));
    MFile::GetFileList(0, 1, MStringT<60>(), directory, 1, files, &filter);
    for (const MStringT<60>& file : files)
    {
        try
        {
            MXmlItem tree;
            LoadExported(tree, file);
            // A file that fails half-way must leave nothing behind: it merges into a copy first.
            MXmlItem merged;
            merged = folder;
            // The sum grows only when Merge returns, so a file that fails there adds nothing to
            // Added. Each copy starts from the folder with the earlier merged files already in it.
            result.Added += MPresetManager::Merge(merged, tree, -1, 2, true, false);
            folder = merged;
        }
        catch (MException& error)
        {
            MStringT<60> failure = file;
            failure << ": " << error.GetMessage();
            result.Failures.Add(failure);
        }
    }
    return result;
}
