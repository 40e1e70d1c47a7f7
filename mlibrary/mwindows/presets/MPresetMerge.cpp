/*
 * Merges one preset tree into another and tidies preset trees by removing duplicates or whole
 * folders from a root. MergeTrees walks matching folders of both trees level by level: it merges
 * the presets of a level through an index of folded keys, then descends into folders that exist on
 * both sides and copies the others whole. Counts and exchange indexes are kept alike for presets
 * merged singly and for those copied with a folder. All of it changes trees in memory only;
 * storing them is left to the caller.
 */
#include "mwindows/presets/MPresetManager.h"

#include "kernel/MException.h"
#include "kernel/MStringList.h"
#include "mwindows/presets/MPresetSupport_p.h"

#include <string>
#include <unordered_map>
#include <vector>

using namespace MPresetSupport;

namespace
{
/** A key with A-Z folded to lower case, the only folding the merge indexes apply. */
std::u16string FoldKey(const MStringT<60>& key)
{
    std::u16string folded(static_cast<size_t>(key.GetLength()), u'\0');
    for (int i = 0; i < key.GetLength(); ++i)
    {
        // Adding 32 turns 'A' (65) into 'a' (97). Other letters stay as they are, so "BASS" meets
        // "bass" but "Ä" does not meet "ä".
        const char16_t c = key[i].GetCode();
        folded[static_cast<size_t>(i)] = (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
    }
    return folded;
}

/** Key text to element; the first element entered under a key is the one a lookup yields. */
using MIndex = std::unordered_map<std::u16string, MXmlItem*>;

// A folder whose name contains Fragment is given the name in Folder.
struct MCategory
{
    const char* Fragment;
    const char* Folder;
};

// Tested in this order; the first fragment found anywhere in a folder's name decides.
constexpr MCategory Categories[] = {
    {"drum", "Drums"},  {"arp", "Arp"},       {"bass", "Bass"},       {"fx", "FX"},        {"effect", "FX"},
    {"pad", "Pad"},     {"lead", "Lead"},     {"key", "Keyboards"},   {"organ", "Organ"},  {"bell", "Bells"},
    {"perc", "Percussive"}, {"pluck", "Pluck"}, {"syn", "Synth"},    {"brass", "Brass"},  {"gato", "Gator"},
    {"seq", "Sequences"}, {"dron", "Drones"}, {"string", "Strings"},
};

// Both sides of a comparison need the same byIdentity, because IDs and names are different kinds
// of key.
MStringT<60> PresetKey(MXmlItem& preset, bool byIdentity)
{
    return byIdentity ? MPresetManager::GetPresetIDFromAttributes(preset) : MPresetManager::GetPresetName(preset);
}

// A negative stamp means none: the preset keeps whatever index it came with.
void Stamp(MXmlItem& preset, int stamp)
{
    if (stamp >= 0)
        preset.SetAttribute(MPresetManager::ExchangeIndex, MVariant(static_cast<std::int32_t>(stamp)));
}

/** True when element is ancestor or the element itself. */
bool IsWithin(const MXmlItem* element, const MXmlItem* ancestor) noexcept
{
    for (; element; element = element->GetParent())
        if (element == ancestor)
            return true;
    return false;
}

/** One folder level of a merge: its presets are merged when it starts, its folders one by one. */
struct MMergeLevel
{
    MXmlItem* Target;
    MXmlItem* Source;
    // The target's folders as they were when the level began; folders the merge adds later are not
    // entered.
    MIndex Folders;
    // Where the source walk resumes once a nested level is finished.
    MXmlItem* NextFolder;
};
} // namespace

//==============================================================================
// Merge

int MPresetManager::Merge(MXmlItem& target, MXmlItem& source, int stamp, int mode, bool categorize, bool byIdentity)
{
    // Only the top level may match by identity through this entry.
    return MergeTrees(target, source, stamp, mode, categorize, byIdentity, false);
}

// Returns the number of presets added or replaced. Mode 2 adds every preset, mode 1 replaces
// matches, and other modes leave matches alone. By name, target {A, B} and source {b, C} give 2, 2
// and 1 in that order. With categorize the visited folders of the source are renamed in place, so
// the source is not left as it was.
int MPresetManager::MergeTrees(MXmlItem& target, MXmlItem& source, int stamp, int mode, bool categorize,
                               bool byIdentity, bool identityBelow)
{
    // A source that holds the target would grow while it is copied: merge a copy of it instead.
    if (IsWithin(&target, &source))
    {
        MXmlItem copy;
        copy = source;
        // The copy lies outside the target's ancestors, so this call goes no deeper than once.
        return MergeTrees(target, copy, stamp, mode, categorize, byIdentity, identityBelow);
    }
    int count = 0;
    // The levels are kept on a stack of their own rather than by recursion: imported and
    // restored trees may nest folders deeply.
    std::vector<MMergeLevel> levels;
    // Merges the presets of one folder pair at once and leaves its folders to the loop below. It
    // appends to levels, which may move the vector's storage.
    const auto enter = [&](MXmlItem& into, MXmlItem& from, bool identity) {
        MIndex presets;
        // Of several target presets with one key only the first is entered, so only that one can
        // be replaced.
        for (MXmlItem* child = into.GetFirstChild(); child; child = child->GetNext())
            if (IsNamed(*child, PresetElement))
                presets.emplace(FoldKey(PresetKey(*child, identity)), child);
        for (MXmlItem* preset = from.GetFirstChild(); preset; preset = preset->GetNext())
        {
            if (!IsNamed(*preset, PresetElement))
                continue;
            // The key is taken in every mode: a preset that has none fails the merge in each.
            const auto match = presets.find(FoldKey(PresetKey(*preset, identity)));
            // Mode 2 ignores the match found, which makes every source preset a new one.
            const auto found = mode == 2 ? presets.end() : match;
            if (found == presets.end())
            {
                MXmlItem* copy = into.AddSubItem(preset->GetName());
                *copy = *preset;
                Stamp(*copy, stamp);
                ++count;
            }
            else if (mode == 1)
            {
                MXmlItem& existing = *found->second;
                if (preset->HasAttribute(Compressed))
                {
                    // Packed settings replace the settings; the preset's own attributes stay.
                    existing.DeleteAllSubItems();
                    // The existing preset may have been a plain one; without the mark its new
                    // value would not be unpacked on loading.
                    existing.SetAttribute(Compressed, MVariant(static_cast<std::int8_t>(1)));
                    existing.SetValue(preset->GetValue());
                }
                else
                    existing = *preset;
                Stamp(existing, stamp);
                ++count;
            }
        }
        MMergeLevel level{&into, &from, {}, from.GetFirstChild()};
        for (MXmlItem* child = into.GetFirstChild(); child; child = child->GetNext())
            if (IsNamed(*child, FolderElement))
                level.Folders.emplace(FoldKey(child->GetExistingAttribute(FolderName).GetString()), child);
        levels.push_back(std::move(level));
    };

    enter(target, source, byIdentity);
    // The innermost level is worked off first; its parent then goes on from its own NextFolder.
    while (!levels.empty())
    {
        MMergeLevel& level = levels.back();
        MXmlItem* folder = level.NextFolder;
        while (folder && !IsNamed(*folder, FolderElement))
            folder = folder->GetNext();
        if (!folder)
        {
            levels.pop_back();
            continue;
        }
        // Moved on before enter is called, since the push there can invalidate the reference
        // level.
        level.NextFolder = folder->GetNext();
        MStringT<60> name = folder->GetExistingAttribute(FolderName).GetString();
        if (categorize)
        {
            name = GetCategoryName(name);
            folder->SetAttribute(FolderName, MVariant(name));
        }
        const auto found = level.Folders.find(FoldKey(name));
        if (found != level.Folders.end())
        {
            // Below the top level presets always match by name.
            enter(*found->second, *folder, identityBelow);
            continue;
        }
        // A folder the target lacks is copied with all it contains and not descended into, so
        // folders nested in it keep their names even when categorize is set.
        MXmlItem* copy = level.Target->AddSubItem(folder->GetName());
        *copy = *folder;
        // Both branches add the number of presets in the copy. Stamping overwrites existing
        // indexes, so it touches, and counts, every preset it reaches.
        if (stamp >= 0)
            count += SetExchangeIndex(*copy, true, MStringT<60>(stamp));
        else
            count += copy->GetSubItemCountRecursive(MStringT<60>(PresetElement));
    }
    return count;
}

MStringT<60> MPresetManager::GetCategoryName(const MStringT<60>& folderName)
{
    // The order of the table matters where a name holds several fragments: "bass drum" becomes
    // "Drums", because "drum" is tested before "bass". A name that matches nothing is returned
    // unchanged.
    for (const MCategory& category : Categories)
        if (folderName.SearchT(MStringT<60>(category.Fragment), 0) >= 0)
            return MStringT<60>(category.Folder);
    return folderName;
}

// Returns how many presets were given the value. Without overwrite, presets that already have an
// index are neither changed nor counted. Folders are followed to any depth, but a folder itself
// gets no index.
int MPresetManager::SetExchangeIndex(MXmlItem& folder, bool overwrite, const MStringT<60>& value)
{
    int count = 0;
    std::vector<MXmlItem*> pending{&folder};
    while (!pending.empty())
    {
        MXmlItem* current = pending.back();
        pending.pop_back();
        for (MXmlItem* child = current->GetFirstChild(); child; child = child->GetNext())
        {
            if (IsNamed(*child, PresetElement))
            {
                if (overwrite || !child->HasAttribute(ExchangeIndex))
                {
                    child->SetAttribute(ExchangeIndex, MVariant(value));
                    ++count;
                }
            }
            else if (IsNamed(*child, FolderElement))
                pending.push_back(child);
        }
    }
    return count;
}

//==============================================================================
// Repairs of older preset files

bool MPresetManager::RemoveDuplicatePresetsFromRoot(MXmlItem& root, const MStringT<60>& prefix,
                                                    const MStringT<60>& folderName)
{
    // A multimap, because names that differ only in case share a folded key and each must remain
    // available for the exact comparison.
    std::unordered_multimap<std::u16string, MXmlItem*> reference;
    bool found = false;
    MXmlItem::IteratorRecursive iterator;
    iterator.Reset(&root);
    ++iterator;
    while (++iterator)
    {
        MXmlItem& folder = *iterator.Get();
        // Folders of this name count at any depth, but only the presets directly inside them serve
        // as reference.
        if (!IsNamed(folder, FolderElement) || !ExactlyEqual(GetFolderName(folder), folderName))
            continue;
        found = true;
        for (MXmlItem* child = folder.GetFirstChild(); child; child = child->GetNext())
            if (IsNamed(*child, PresetElement))
                reference.emplace(FoldKey(GetPresetName(*child)), child);
    }
    if (!found)
        return false;

    // A root preset is a duplicate only if its name starts with prefix and a reference preset has
    // exactly that name. With prefix "Old ", a root preset "Old Pad" stays when the folder holds
    // only "old pad": the folded lookup finds it, the exact comparison rejects it.
    const auto isDuplicate = [&](MXmlItem& preset) {
        const MStringT<60> key = GetPresetName(preset);
        if (key.GetLength() < prefix.GetLength() || !ExactlyEqual(key.GetSubString(0, prefix.GetLength()), prefix))
            return false;
        const auto range = reference.equal_range(FoldKey(key));
        for (auto entry = range.first; entry != range.second; ++entry)
            if (ExactlyEqual(GetPresetName(*entry->second), key))
                return true;
        return false;
    };
    std::vector<MXmlItem*> kept;
    bool removed = false;
    for (MXmlItem* child = root.GetFirstChild(); child; child = child->GetNext())
        if (IsNamed(*child, PresetElement))
        {
            if (isDuplicate(*child))
                removed = true;
            else
                kept.push_back(child);
        }
    // Nothing has been touched so far, so a root without duplicates keeps the order of its
    // children.
    if (!removed)
        return false;
    // The presets kept follow every other child of the root afterwards.
    MXmlItem scratch;
    // The pointers in kept lead into the root and die with the deletion below, so the presets are
    // copied out first.
    for (MXmlItem* preset : kept)
        *scratch.AddSubItem(preset->GetName()) = *preset;
    root.DeleteSubItems(MStringT<60>(PresetElement));
    for (MXmlItem* preset = scratch.GetFirstChild(); preset; preset = preset->GetNext())
        *root.AddSubItem(preset->GetName()) = *preset;
    return true;
}

bool MPresetManager::RemoveFoldersFromRoot(MXmlItem& root, const MStringList& names)
{
    // Folders are collected first and deleted afterwards, so the walk never steps on from a
    // deleted element. Only direct children of the root are considered.
    std::vector<MXmlItem*> marked;
    for (MXmlItem* child = root.GetFirstChild(); child; child = child->GetNext())
    {
        if (!IsNamed(*child, FolderElement))
            continue;
        const MStringT<60> name = GetFolderName(*child);
        for (const MStringT<60>& entry : names)
            if (ExactlyEqual(entry, name))
            {
                marked.push_back(child);
                // Stops at the first match: a name listed twice would otherwise mark the folder
                // twice and delete it twice.
                break;
            }
    }
    for (MXmlItem* folder : marked)
        folder->Delete();
    return !marked.empty();
}
