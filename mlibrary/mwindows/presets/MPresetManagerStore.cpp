/*
 * Keeps a tree of presets in step with the file that stores it, and packs presets into single
 * binary values. LoadXML compares the file's stamp with the remembered one and parses through
 * ReadFile only when they differ. A file that exists but cannot be read blocks StorePresetFile
 * until a load succeeds or the user agrees to its replacement. Reading and storing both pack the
 * tree with Compress and end with UpdateXMLTime, so the manager's own writes do not look like
 * foreign ones. Initialize comes first: an unbound manager neither loads nor stores.
 */
#include "mwindows/presets/MPresetManager.h"

#include "kernel/MDamagedFile.h"
#include "kernel/MException.h"
#include "kernel/MFile.h"
#include "kernel/MFileSystemRoot.h"
#include "kernel/MMemoryStream.h"
#include "kernel/MPathFormat.h"
#include "kernel/MStringCompare.h"
#include "kernel/MStringFormatter.h"
#include "kernel/MSystemPath.h"
#include "kernel/MXmlStore.h"
#include "mwindows/presets/MPresetFile.h"
#include "mwindows/presets/MPresetSupport_p.h"

#include <climits>
#include <utility>

using namespace MPresetSupport;

namespace
{
using Path = MPathFormat<0>;

/** The preset mark: bit 0 of the tree flags of a tree's top element. */
constexpr std::uint8_t PresetMark = 1;

// The name and the flags do not count, because ReadFile sets both even when nothing could be
// loaded.
bool HoldsAnything(const MXmlItem& tree) noexcept
{
    return tree.GetAttributeCount() > 0 || tree.GetChildCount() > 0;
}

/** Flattens the exchange folder; true when a sub-folder went. */
bool FlattenOnlineExchange(MXmlItem& tree)
{
    MXmlItem* folder = FindFolder(tree, MStringT<60>(MPresetManager::OnlineExchangeFolder));
    if (!folder)
        return false;
    bool removed = false;
    // Each pass lifts the children of the first sub-folder one level and deletes it. Folders
    // nested inside become direct children and fall to a later pass: with A/B/preset, the first
    // pass frees B and the second frees the preset.
    for (;;)
    {
        MXmlItem* inner = nullptr;
        for (MXmlItem* child = folder->GetFirstChild(); child && !inner; child = child->GetNext())
            if (IsNamed(*child, MPresetManager::FolderElement))
                inner = child;
        if (!inner)
            return removed;
        for (MXmlItem* moved = inner->GetFirstChild(); moved; moved = moved->GetNext())
            *folder->AddSubItem(moved->GetName()) = *moved;
        inner->Delete();
        removed = true;
    }
}
} // namespace

//==============================================================================
// Life cycle and binding

MPresetManager::MPresetManager() = default;

// The window was built with a reference to this manager, so it has to go before the manager's
// members do.
MPresetManager::~MPresetManager()
{
    ClosePresetWindow();
}

void MPresetManager::Initialize(MPresetBase& presetObject, const MStringT<60>& productName, MControl* ownerControl,
                                const MStringT<60>& explicitFilePath)
{
    PresetObject = &presetObject;
    OwnerControl = ownerControl;
    // Binding again to the same product and path keeps the loaded tree and the open window; only
    // the preset object and the owner control are exchanged.
    if (productName == ProductName && explicitFilePath == ExplicitFilePath)
        return;
    PresetTree.Clear();
    // An empty path makes ResolveCurrentFile work out both the path and its native form again.
    CurrentFile.Clear();
    ProductName = productName;
    ExplicitFilePath = explicitFilePath;
    UnreadableFile.Clear();
    // A negative size means that the user has agreed to no replacement.
    AgreedSize = -1;
    ClosePresetWindow();
}

MStringT<60> MPresetManager::GetPresetFileName() const
{
    if (!ExplicitFilePath.IsEmpty())
        return Path::ExtractFileName(ExplicitFilePath);
    MStringT<60> name = ProductName;
    name << ".presets";
    return name;
}

// There is no dot before the suffix: product "Abc" gives "Abcpresets.xml" here and "Abc.presets"
// in GetPresetFileName.
MStringT<60> MPresetManager::GetPresetFileNamePrev() const
{
    MStringT<60> name = ProductName;
    name << "presets.xml";
    return name;
}

// An explicit path wins whatever global says. ReadFile's machine-wide fallback is then the same
// path it has just found missing, and is skipped.
MStringT<60> MPresetManager::GetPresetFilePath(bool global) const
{
    if (!ExplicitFilePath.IsEmpty())
        return ExplicitFilePath;
    return Path::AppendPath(global ? GetGlobalDataRoot() : GetUserDataRoot(), GetPresetFileName());
}

MStringT<60> MPresetManager::GetPresetFilePathPrev() const
{
    // The empty result tells ReadFile that there is no such fallback.
    if (!ExplicitFilePath.IsEmpty())
        return MStringT<60>();
    return Path::AppendPath(GetUserDataRoot(), GetPresetFileNamePrev());
}

//==============================================================================
// The presets file

void MPresetManager::LoadXML()
{
    if (!IsBound())
        return;
    ResolveCurrentFile();
    // While the file is as it was, this one query is all a preset operation costs.
    const MPresetFileStamp stamp = MPresetFile::GetNativeStamp(NativeFile);
    // An empty tree is read again even under an equal stamp, and a missing file (negative size)
    // never counts as unchanged. The inode tells a file that was swapped for another of the same
    // size and time.
    if (HoldsAnything(PresetTree) && stamp.Size >= 0 && stamp.Size == FileSize && stamp.ModifiedNanoseconds == FileTime &&
        stamp.Inode == FileInode)
        return;
    ReadFile(true);
}

// Skips the stamp comparison and the fallbacks, so a missing file leaves the tree empty.
void MPresetManager::LoadXMLForced()
{
    if (!IsBound())
        return;
    ResolveCurrentFile();
    ReadFile(false);
}

void MPresetManager::ReadFile(bool withFallbacks)
{
    // Packing may write the file back: it is read and written as one change. A file that cannot
    // be locked (a folder without write access) is still read.
    std::unique_ptr<MPresetFileLock> lock;
    try
    {
        lock = std::make_unique<MPresetFileLock>(CurrentFile);
    }
    catch (MException&)
    {
    }
    MStringT<60> root = ProductName;
    root << "presets";
    PresetTree.SetName(root);
    // Set for the current file only. A tree taken from a fallback is not packed or written here;
    // it reaches the current file with the next StorePresetFile.
    bool loaded = false;
    try
    {
        MPresetFile::LoadTree(PresetTree, CurrentFile, MXmlItem::MaxDocumentSize, MDamagedFile::Links::Followed);
        loaded = true;
    }
    catch (MException& error)
    {
        PresetTree.Clear();
        // A file that is there but fails to load still holds presets a store would overwrite, so
        // stores are blocked. A missing file has nothing to lose, and the fallbacks may fill the
        // tree.
        if (MFile::Exists(CurrentFile))
            RefuseStores(error.GetMessage());
        else if (withFallbacks)
        {
            UnreadableFile.Clear();
            // The machine-wide file is read through no link: one planted there could lead this
            // user's presets to a file that is not his.
            for (const auto& [fallback, links] : {std::pair(GetPresetFilePathPrev(), MDamagedFile::Links::Followed),
                                                  std::pair(GetPresetFilePath(true), MDamagedFile::Links::Refused)})
            {
                if (fallback.IsEmpty() || !MFile::Exists(fallback))
                    continue;
                try
                {
                    // The first fallback that loads wins; the two are not combined.
                    MPresetFile::LoadTree(PresetTree, fallback, MXmlItem::MaxDocumentSize, links);
                    break;
                }
                catch (MException&)
                {
                    // A fallback is only ever read; the next one may serve.
                    PresetTree.Clear();
                }
            }
        }
    }
    if (loaded)
    {
        UnreadableFile.Clear();
        AgreedSize = -1;
        try
        {
            // A count of zero, which Compress also returns when it stops at an unnamed preset,
            // leaves the file untouched.
            if (Compress(PresetTree) > 0)
                WriteTree();
        }
        catch (MException&)
        {
            // The packed tree is in memory; the next store writes it, or reports why it cannot.
        }
    }
    PresetTree.SetTreeFlags(PresetTree.GetTreeFlags() | PresetMark);
    // Comes after the possible write above, while the lock, if it was obtained, is still held.
    // Taken earlier, the stamp would make the next LoadXML read this manager's own write back.
    UpdateXMLTime();
}

void MPresetManager::RefuseStores(const MStringT<60>& reason)
{
    // Writing the tree now would replace the presets the file holds: stores wait for a successful
    // load or the user's consent to replace the file as it is. The user's own file stays where
    // it is, for them to mend or to agree to its replacement.
    const MPresetFileStamp stamp = MPresetFile::GetStamp(CurrentFile);
    // Consent covers the file exactly as the user saw it: once its size or time differs, it is
    // void and stores are blocked again.
    if (AgreedSize >= 0 && stamp.Size == AgreedSize && stamp.ModifiedNanoseconds == AgreedTime)
        return;
    // LoadXML tries an unreadable file again on every call, because the tree is empty; the warning
    // appears only the first time for a file.
    if (!(UnreadableFile == CurrentFile))
        MDamagedFile::Report(MStringT<60>::Format("Warning: The presets file \"{0}\" cannot be read ({1}); it is kept as it is, and no change "
                                                  "of its presets is saved until it can be read again.")
                                 .arg(CurrentFile)
                                 .arg(reason));
    UnreadableFile = CurrentFile;
}

// Records the user's consent. The stamp is taken before the path is cleared, and RefuseStores
// compares later failures with it and lets stores pass while it matches.
void MPresetManager::RewriteUnreadableFile() noexcept
{
    const MPresetFileStamp stamp = MPresetFile::GetStamp(UnreadableFile);
    AgreedSize = stamp.Size;
    AgreedTime = stamp.ModifiedNanoseconds;
    UnreadableFile.Clear();
}

// Runs once per binding. NativeFile is kept beside the path so that the frequent stamp query need
// not convert it each time.
void MPresetManager::ResolveCurrentFile()
{
    if (!CurrentFile.IsEmpty())
        return;
    CurrentFile = GetPresetFilePath(false);
    NativeFile = MFileSystemRoot::GetNativePath(CurrentFile);
}

void MPresetManager::UpdateXMLTime()
{
    if (!IsBound())
        return;
    ResolveCurrentFile();
    const MPresetFileStamp stamp = MPresetFile::GetNativeStamp(NativeFile);
    FileSize = stamp.Size;
    // For a missing file the negative size alone makes LoadXML read again, so the old time and
    // inode may stay.
    if (stamp.Size >= 0)
    {
        FileTime = stamp.ModifiedNanoseconds;
        FileInode = stamp.Inode;
    }
}

void MPresetManager::StorePresetFile()
{
    if (!IsBound())
        return;
    ResolveCurrentFile();
    if (!UnreadableFile.IsEmpty())
        throw MException::General(MStringT<60>::Format("The presets file \"{0}\" could not be read. It is kept as it is "
                                                       "and no change is saved until it can be read again.")
                                      .arg(UnreadableFile));
    // ReplaceCurrentPreset, AddPreset and AddNamedPreset already hold a lock on this file when
    // they get here, so the lock has to be one that nests.
    MPresetFileLock lock(CurrentFile);
    PresetTree.SetTreeFlags(PresetTree.GetTreeFlags() | PresetMark);
    Compress(PresetTree);
    WriteTree();
    UpdateXMLTime();
}

void MPresetManager::WriteTree()
{
    // Saved as it is read: the user's own file, which may be a link.
    MPresetFile::WriteAtomically(CurrentFile, [this](MStream& stream) { PresetTree.SaveMBX(stream, false); }, nullptr, MStringT<60>(),
                                 MDamagedFile::Links::Followed);
}

//==============================================================================
// Packing

int MPresetManager::Compress(MXmlItem& tree)
{
    // Returns how many presets were packed, plus one if the exchange folder was flattened: two
    // plain presets beside a packed one give 2. The walk uses no recursion, and elements that are
    // not presets are only passed through.
    int count = FlattenOnlineExchange(tree) ? 1 : 0;
    MXmlItem* element = &tree;
    while (element)
    {
        if (!IsNamed(*element, PresetElement))
        {
            element = element->GetFirstChild() ? element->GetFirstChild() : NextAfterSubtree(element, &tree);
            continue;
        }
        if (!element->HasAttribute(PresetName))
        {
            // An unnamed preset with settings cannot be told apart once packed: packing stops.
            if (element->GetAttributeCount() > 0 || element->GetChildCount() > 0)
                return 0;
            // The successor is found first, because a deleted element can no longer lead to it.
            MXmlItem* next = NextAfterSubtree(element, &tree);
            if (element != &tree)
                element->Delete();
            element = next;
            continue;
        }
        if (element->HasAttribute(Compressed))
        {
            // A packed preset is left as it is, but presets stored below it are still visited.
            element = element->GetFirstChild() ? element->GetFirstChild() : NextAfterSubtree(element, &tree);
            continue;
        }
        PackPreset(*element);
        ++count;
        element = NextAfterSubtree(element, &tree);
    }
    return count;
}

void MPresetManager::PackPreset(MXmlItem& preset)
{
    const MStringT<60> name = preset.GetAttribute(PresetName, MStringT<60>());
    const MStringT<60> info = preset.GetAttribute(PresetInfo, MStringT<60>());
    const bool favourite = preset.HasAttribute(Favourite);
    const bool exchanged = preset.HasAttribute(ExchangeIndex);
    MMemoryStream bytes;
    // The whole element goes into the buffer, its attributes included. What is set again after
    // Clear is a copy that lets lists show the preset without unpacking it, so everything needed
    // must be read before that point.
    preset.SaveMBX(bytes, false);
    // Only a top element keeps its tree flags; a preset inside a tree gets 0.
    const std::uint8_t flags = preset.GetParent() ? 0 : preset.GetTreeFlags();
    preset.Clear();
    preset.SetTreeFlags(flags);
    preset.SetAttribute(PresetName, MVariant(name));
    if (!info.IsEmpty())
        preset.SetAttribute(PresetInfo, MVariant(info));
    preset.SetAttribute(Compressed, MVariant(static_cast<std::int8_t>(1)));
    if (favourite)
        preset.SetAttribute(Favourite, MVariant(static_cast<std::int8_t>(1)));
    // The 0 only marks that an index exists. The real one stays in the packed settings, where
    // ReplaceCurrentPreset looks it up.
    if (exchanged)
        preset.SetAttribute(ExchangeIndex, MVariant(static_cast<std::int32_t>(0)));
    preset.SetValue(bytes.GetData(), bytes.GetSize(), true);
}

// Fills settings with a plain copy or with the unpacked form; the preset itself does not change.
void MPresetManager::LoadPresetXML(MXmlItem& preset, MXmlItem& settings)
{
    if (!preset.HasAttribute(Compressed))
    {
        settings = preset;
        return;
    }
    MMemoryStream bytes;
    // One byte beyond the bound tells a buffer that would expand further from one that fits.
    if (!preset.GetValue().IsEmpty() && preset.GetValue().GetBuffer(bytes, true, true, MaxUnpackedPresetSize + 1) > MaxUnpackedPresetSize)
        throw MException::InvalidContents("The settings of a preset are too large.");
    // The expansion has written into the stream, so reading must start again from its first byte.
    bytes.Seek(0, MStream::SeekFromStart);
    MPresetFile::LoadTree(settings, bytes, preset.GetAttribute(PresetName, MStringT<60>()), MaxUnpackedPresetSize);
}

// Numbers run from 0 until neither the preset nor its parent has the next one, at most 100. The
// preset's own value wins: with 0 on both and 1 on the parent only, 0 comes from the preset, 1
// from the parent, and 2 ends the loop.
void MPresetManager::CopySharedAttributes(MXmlItem& preset, MXmlItem& settings)
{
    MXmlItem* parent = preset.GetParent();
    for (int index = 0; index < 100; ++index)
    {
        MStringT<60> text("SharedAttribute");
        text << MStringT<60>(index);
        const MStringAndHashT<24> key(text);
        // GetAttribute without a key yields what HasAttribute has just found, so no other lookup
        // on the same element may come between.
        if (preset.HasAttribute(key))
            settings.SetAttribute(key, preset.GetAttribute());
        else if (parent && parent->HasAttribute(key))
            settings.SetAttribute(key, parent->GetAttribute());
        else
            return;
    }
}

//==============================================================================
// The current-preset record

void MPresetManagerState::Store(MXmlStore& store)
{
    // Writing puts down only the ID, and nothing at all when it is empty. Reading prefers a stored
    // name and otherwise derives it from the ID.
    MXmlItem& item = *store.Item;
    if (store.IsWriting())
    {
        if (!PresetID.IsEmpty())
            item.SetAttribute("CurrentPresetID", MVariant(PresetID));
        return;
    }
    PresetID = item.GetAttribute("CurrentPresetID", MStringT<60>());
    if (item.HasAttribute("CurrentPresetName"))
    {
        PresetName = item.GetAttribute().GetString();
        return;
    }
    // The name is what follows the last '~': in "Keys~Soft~Pad" that is index 9, so the name
    // starts at 10 and is "Pad". Without a '~' last stays -1 and the whole ID is the name.
    int last = -1;
    for (int i = 0; i < PresetID.GetLength(); ++i)
        if (PresetID[i].GetCode() == u'~')
            last = i;
    PresetName = PresetID.GetSubString(last + 1, INT_MAX);
}

//==============================================================================
// The colour schemes' store is a preset manager

namespace
{
std::unique_ptr<MPresetStore> CreatePresetManager()
{
    return std::make_unique<MPresetManager>();
}
} // namespace

// A function's address is a constant, so the pointer is set before any dynamic initialiser runs.
std::unique_ptr<MPresetStore> (*MPresetStore::Create)() = &CreatePresetManager;
