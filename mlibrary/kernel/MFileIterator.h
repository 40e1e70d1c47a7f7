#pragma once

// Listing folders and classifying files: file-type filters, directory entries and the iterator.

#include "kernel/MFile.h"
#include "kernel/MString.h"
#include "kernel/MStringList.h"

#include <string>
#include <memory>
#include <vector>

//==================================================================================================
// File filters

/** Decides which files a listing or a dialog accepts. */
class MFileFilterBase
{
public:
    /** True when a file of that name or path is accepted. */
    virtual bool Is(const MStringT<60>& name) const = 0;

protected:
    ~MFileFilterBase() = default;
};

/** One named group of extensions ("Audio files": wav, flac, …); no extensions means every file. */
class MFileType
{
public:
    /** `extensions` holds the extensions without dots, separated by ';' (empty: every file). */
    MFileType(const MStringT<60>& name, const MStringT<60>& extensions);

    /** True when the type takes every file or holds the extension (letter case ignored). */
    bool Contains(const MStringT<60>& extension) const;

    /** The text shown to the user. */
    MStringT<60> Name;
    /** The extensions, sorted with CompareStrings. */
    MStringList Extensions;
};

/** An ordered list of file types, owned by the filter. Not copyable. */
class MFileFilter final : public MFileFilterBase
{
public:
    MFileFilter() = default;
    /** A filter of one type. */
    MFileFilter(const MStringT<60>& name, const MStringT<60>& extensions) { Add(name, extensions); }
    MFileFilter(const MFileFilter&) = delete;
    MFileFilter& operator=(const MFileFilter&) = delete;

    /** Appends a new type. */
    void Add(const MStringT<60>& name, const MStringT<60>& extensions);

    /** The first type, in the order of adding, that takes the extension; null when none does. */
    const MFileType* GetByExtension(const MStringT<60>& extension) const;

    /** True when a type takes the path's extension. */
    bool Is(const MStringT<60>& path) const override;

    /** The types in the order of adding. */
    const std::vector<std::unique_ptr<MFileType>>& GetTypes() const noexcept { return Types; }

    /** "Audio files" (MFile::AudioFileMask). */
    static const MFileFilter Audio;
    /** "Image files" (MFile::ImageFileMask). */
    static const MFileFilter Images;
    /** "Text files" (MFile::TextFileMask). */
    static const MFileFilter Text;
    /** "NeuralAmp files" (MFile::NeuralAmpFileMask). */
    static const MFileFilter NAM;

private:
    std::vector<std::unique_ptr<MFileType>> Types;
};

//==================================================================================================
// Directory entries

/** One entry delivered by MFile::Iterator. */
class MFileDescriptor
{
public:
    virtual ~MFileDescriptor() = default;

    /** Sets IsDirectory when the entry belongs to a volume listing or is a folder. */
    virtual void Initialize(bool isVolumeListing, bool isFolder);

    /** The entry's name, or for some virtual entries an absolute path. */
    MStringT<60> Name;
    /** The entry is a folder. */
    char IsDirectory = 0;
    /** The iterator made the entry itself (virtual root entries, the home entry of "/Users"). */
    char IsSpecial = 0;
    /** The entry stands for one of the user's own folders. */
    char IsUserFolder = 0;
    /** Sort key among the entries of a folder, smaller first: 0, or 1 for the user's folders of the root listing. */
    signed char Priority = 0;
};

/** The base of a directory-tree node, made from one entry. */
class MDirectoryTreeBase
{
public:
    explicit MDirectoryTreeBase(const MFileDescriptor& descriptor);
    virtual ~MDirectoryTreeBase() = default;

    /** The entry's name (an absolute path for the virtual entries of the root and the volumes). */
    MStringT<60> Name;
    /** The name shown: the last component of a virtual entry, else its Name. */
    MStringT<60> DisplayName;
    char IsDirectory = 0;
    char IsSpecial = 0;
    char IsUserFolder = 0;
    signed char Priority = 0;
};

//==================================================================================================
// Icon look-ups

class MFile::IconLookupScope
{
public:
    IconLookupScope();
    ~IconLookupScope();
    IconLookupScope(const IconLookupScope&) = delete;
    IconLookupScope& operator=(const IconLookupScope&) = delete;

    /** Whether the climb from folder up to the root is known to find no ".directoryicon". */
    bool IsKnownWithoutIcon(const MStringT<60>& folder) const noexcept;

    /** The folders (normalised) whose climb found nothing. */
    std::vector<MStringT<60>> FoldersWithoutIcon;

private:
    IconLookupScope* Previous;
};

//==================================================================================================
// Iterator

/**
 * One single-use listing of a folder in the file system's order. The root folder "/" lists the
 * system's folders and those of the user's usual places (home, desktop, documents, downloads)
 * that exist instead of the disk; "/Users" lists its entries and then the home folder when it
 * exists; "/Volumes" lists the mounted volumes (MFile::GetDriveList). Listing makes no folder.
 * Each name is decoded with MFileSystemRoot::FromNative, so that every entry is listed and its
 * name, joined to the folder, names that very entry. Never throws: a folder that cannot be read yields no entries. Not copyable; one
 * thread at a time.
 */
class MFile::Iterator
{
public:
    /** Opens the listing; the filter (may be null) must outlive the iterator. */
    Iterator(const MStringT<60>& folder, char returnFolders, char returnFiles, const MFileFilterBase* filter = nullptr);
    ~Iterator();

    Iterator(const Iterator&) = delete;
    Iterator& operator=(const Iterator&) = delete;

    /** Fills the descriptor with the next entry and returns true; false at the end. */
    bool GetNext(MFileDescriptor& descriptor);

private:
    MStringT<60> Folder;
    char ReturnFolders;
    char ReturnFiles;
    const MFileFilterBase* Filter;
    struct Listing;
    std::unique_ptr<Listing> Platform;
    char IsVolumes = 0;
    int Returned = 0;
    int VirtualIndex = -1;
    /** 0 a folder, 1 "/Users", 2 the root folder, 3 the mounted volumes (no volumes folder below the root). */
    int Mode = 0;
    /** The mount points of mode 3. */
    std::vector<MStringT<60>> Volumes;
};
