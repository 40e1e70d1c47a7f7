#pragma once

// The large resource library: the system's archive format (installation packages, add-on and
// sample packs, preset backups).

#include "kernel/MCompressStream.h"
#include "kernel/MFileStream.h"
#include "kernel/MKernelForward.h"
#include "kernel/MMemoryStream.h"
#include "kernel/MString.h"
#include "kernel/MThreadPool.h"
#include "kernel/MXmlItem.h"

#include <cstdint>
#include <string>
#include <vector>

//==================================================================================================
/**
 * Reads one item of a large resource library: `Reader` delivers the item's bytes, decompressed on
 * the fly, out of the library's file in bounded pieces (or out of its source stream). Obtained
 * from MLargeResourceLibrary::GetFile; the caller deletes it, before the library. One thread at a
 * time.
 */
class MLargeResourceLibraryLoader
{
public:
    /** Item storage kinds. */
    enum : int
    {
        TypeStored = 0,
        TypeZLib = 1,
        TypeBZip2 = 2,
        TypeZSTD = 3,
    };

    MLargeResourceLibraryLoader() = default;
    /** Clear(), then closes `Reader`. */
    ~MLargeResourceLibraryLoader();
    MLargeResourceLibraryLoader(const MLargeResourceLibraryLoader&) = delete;
    MLargeResourceLibraryLoader& operator=(const MLargeResourceLibraryLoader&) = delete;

    /**
     * Prepares `Reader` for the item whose stored bytes begin at `start` and that holds `size`
     * bytes once decompressed. With `data` (the whole library in memory, `end` bytes of it
     * usable) the item is read through a view of data + start; without, from `source`, positioned
     * at `start`. `type` is one of the Type values; `scramble` unscrambles zlib and Zstandard data.
     * A start outside 0 … end, a negative size, or stored bytes reaching beyond `end` throw
     * "Resource library file is corrupt." (code 0): no view ever reaches outside the data.
     */
    void Initialize(const unsigned char* data, MStream& source, long long start, long long size, long long end, int type, char scramble);

    /** As Initialize, reading the item out of `file` with positioned reads (its position is never used). */
    void Initialize(const MFileStream& file, long long start, long long size, long long end, int type, char scramble);

    /**
     * For an item stored as it is in a library read from a file: that file's descriptor (which the
     * library keeps owning) and the offset of the item's first byte in it, so that the system may
     * copy the bytes from there itself. -1 for any other item.
     */
    int GetStoredFile(long long& offset) const noexcept;

    /** Detaches the filters, `Reader` and the view; size and position 0. */
    void Clear();

    /**
     * The item's bytes: `size` of them, then 0. A stored item's reader can seek inside the item; a
     * compressed item's cannot (the window refuses).
     */
    MSizeStream Reader;

    long long GetStart() const noexcept { return Start; }
    long long GetSize() const noexcept { return Size; }

private:
    /** Clear(), then checks and stores the item's place (the corrupt-library failure of Initialize). */
    void Begin(long long start, long long size, long long end, int type);
    /** Chains the decompressor of `type` between `input` and `Reader`. */
    void Attach(MStream* input, long long size, int type, char scramble);

    MMemoryStream View;
    MFileRangeStream Window;
    const MFileStream* File = nullptr;
    int Type = TypeStored;
    MBZIPStream BZip2Filter;
    MZLibStream ZLibFilter;
    MZSTDStream ZSTDFilter;
    MStream* Source = nullptr;
    long long Start = 0;
    long long Size = 0;
    long long Position = 0;
};

//==================================================================================================
/**
 * Merges delivered preset files into the user's existing preset files during extraction (the
 * preset manager implements it and registers it with MLargeResourceLibrary::SetPresetInstaller).
 */
class MPresetInstallService
{
public:
    /**
     * Merges the presets of `presets` (positioned at its start) into the existing preset file
     * `destination`; `parent` gives the control for dialogs. Throws MException when refused.
     */
    virtual void Install(MProgressWindowOrBar& parent, const MStringT<60>& destination, MMemoryStream& presets, const MDateTime& now) = 0;

protected:
    ~MPresetInstallService() = default;
};

//==================================================================================================
/**
 * A large resource library. The object is the root element of its own definition (the directory
 * of "file" and "dir" elements).
 *
 * Layout, integers little-endian, offsets from the start of the file: the data area (every file
 * item's stored bytes, each at its "filestart"), the definition (compressed MBX, compressed once
 * more as a whole with flag 0x02 and then scrambled with 0x10), the MD5 of the compressed-MBX
 * bytes (16), the definition's stored size (8, at most 2,097,152) and the flags (4). Flags: 0x01
 * items compressed, 0x02 definition compressed, 0x04 bzip2 (when 0x20 is clear), 0x08 compiled on
 * one thread (ignored when reading), 0x10 scrambled (zlib and Zstandard only), 0x20 Zstandard;
 * otherwise zlib. There is no magic number: a library is recognised by its tail and digest.
 *
 * Everything read from a library is checked before it is used: the tail against the file, the
 * definition against its digest and a cap on its decompressed size, every item's range against the
 * data area, every extracted path against the target folder (component by component, no symbolic
 * link followed). A damaged or hostile library throws MException and never makes a reader leave
 * the file nor an extraction write outside its target.
 *
 * Loaders read the library's file or its source: they must not outlive it. A library loaded from
 * a file reads it in bounded pieces (its memory does not grow with the file), and several of its
 * loaders may be read at once on different threads; from a source stream, one at a time.
 */
class MLargeResourceLibrary : public MXmlItem
{
public:
    static constexpr const char* FileItemName = "file";
    static constexpr const char* DirItemName = "dir";
    static constexpr const char* AttributePath = "path";
    static constexpr const char* AttributeSourcePath = "srcpath";
    static constexpr const char* AttributeFileStart = "filestart";
    static constexpr const char* AttributeFileSize = "filesize";
    static constexpr const char* AttributeVersion = "LRLVersion";

    /** Flags of the tail (and of Compile). */
    enum : uint32_t
    {
        FlagDataCompressed = 0x01,
        FlagDefinitionCompressed = 0x02,
        FlagBZip2 = 0x04,
        FlagSequential = 0x08,
        FlagScrambled = 0x10,
        FlagZSTD = 0x20,
    };

    /** Bytes of the tail: digest, definition size, flags. */
    static constexpr int TailSize = 28;
    /** The largest stored definition. */
    static constexpr long long MaxDefinitionSize = 2097152;
    /**
     * The largest definition after decompression, at each of its two stages (the outer
     * compression, then the compressed MBX): far above what any real directory needs, low enough
     * that a hostile library cannot exhaust memory.
     */
    static constexpr long long MaxExpandedDefinitionSize = 64LL << 20;

    /**
     * Supplies the input of each item while compiling. The default opens base + "srcpath" (or
     * "path") of every "file" element that has a parent.
     */
    class MItemResolver
    {
    public:
        virtual ~MItemResolver() = default;
        /**
         * A new stream with the element's bytes, which the caller deletes, or null when the
         * element is not a file item. Open errors of the file pass through.
         */
        virtual MStream* IsFile(const MStringT<60>& base, MXmlItem& element);
    };

    MLargeResourceLibrary() = default;
    /** Closes the file and destroys the definition. */
    ~MLargeResourceLibrary();

    // A library is larger than the element pool's slots: allocate it from the general heap.
    static void* operator new(size_t size) { return ::operator new(size); }
    static void operator delete(void* slot, size_t) noexcept { ::operator delete(slot); }

    //==============================================================================================
    // Loading

    /**
     * Reads and verifies the tail and the definition; keeps `stream` as the source of the items
     * (it must outlive the library's loaders; item offsets count from its start). Throws: the
     * stream's read error for a file shorter than its tail; "Invalid large resource library format
     * (incorrect definition size {0})."; "Resource library file is corrupt." (digest mismatch, a
     * definition larger than the file or expanding beyond the cap); MXmlItem::Load's errors;
     * "Unsupported data format, please update the software." for "LRLVersion" above 1. All code 0.
     */
    void Load(MStream& stream);

    /** Opens the file for reading (the file stream's errors pass through) and loads it from there. */
    void Load(const MStringT<60>& path);

    /**
     * A new reader of the "file" element `item` of this library's definition, which the caller
     * deletes. Missing "filestart" or "filesize": "Could not find required attribute ({0}).";
     * a range outside the data area: "Resource library file is corrupt.". The char is not used.
     */
    MLargeResourceLibraryLoader* GetFile(MXmlItem& item, char = 0);

    /** The flags of the tail. */
    uint32_t GetFlags() const noexcept { return Flags; }

    /** The size of the data area (the bytes in front of the definition). */
    long long GetDataSize() const noexcept { return DataSize; }

    //==============================================================================================
    // Extraction (MLargeResourceLibraryExtract.cpp)

    /**
     * Unpacks the "dir" and "file" children of `element` (null: the root) into `target`: creates
     * the folders, writes each file in one step (MFile::WriteInOneStep in its open folder: an
     * existing file is replaced when the new one is whole, so a failure or a kill on the way
     * leaves the old file or nothing; a symbolic link at a file's name is replaced, never
     * followed), shows progress, and with `mergePresets` merges a delivered
     * ".presets" file into an existing one through the registered preset installer. With `log`,
     * appends "dir" and "file" entries to it and adds the bytes written and files handled to
     * "size" and "count" of it and each of its ancestors.
     *
     * Nothing is written before every path has been checked: CheckExtractPaths, then every folder
     * on the way that exists already below `target` must be a real folder, not a symbolic link
     * ("Invalid path {path} in the library, nothing was extracted."); with `log`, CheckLogPaths
     * too. Writing goes through file handles opened component by component without following
     * links. Other failures throw the errors of the file, folder and decompression operations;
     * what was written stays.
     */
    void ExtractFiles(const MStringT<60>& target, MProgressWindowOrBar& progress, MXmlItem* element, MXmlItem* log, char mergePresets);

    /**
     * Walks `element` and its descendants; every "dir" or "file" element needs a "path" (else
     * "Could not find required attribute ({0}).") that is a relative path staying inside its base
     * and naming something (else "Invalid path " + path + " in the library, nothing was
     * extracted.", code 0). A "file" path must name a file, not a folder (no empty last component).
     * The path must have native bytes (MFileSystemRoot::ToNative), and the steps out of the base
     * are looked for in those bytes, which are what the system receives: a character that carries
     * '/' or '.' is no separator and no step, and a path that no file name can hold is invalid.
     */
    static void CheckExtractPaths(MXmlItem& element);

    /**
     * The components of the path of a "dir" or "file" item as the system receives them below the
     * target: MFileSystemRoot::ToNative of the path with '\\' taken for '/', split at '/',
     * without empty and "." components. The one split of an item's path, for whoever needs to
     * know what an extraction makes; throws as CheckExtractPaths for a path without native bytes.
     * Meant for items that CheckExtractPaths passed.
     */
    static std::vector<std::string> GetNativeComponents(const MXmlItem& item);

    /**
     * Checks that every path an install log of ExtractFiles would record for the "dir" and "file"
     * children of `element` (each path, and each file's folder) reads back from the log's text
     * form as itself (MXmlItem::ReadsBackAsText for an element's value: no whitespace at either
     * end, no two blanks in a row, no control character but the line feed). The log holds paths
     * as element text, which is read with those collapsed; a file of another name would be
     * written and its removal would miss it. Throws "Invalid path " + path + " in the library,
     * nothing was extracted." (code 0).
     */
    static void CheckLogPaths(MXmlItem& element);

    /** The folder of the products' install logs ("InstalledProducts" in the per-user data folder), created when missing. */
    static MStringT<60> GetInstallLogPath();

    /** Registers the preset merger used by ExtractFiles (null: none; merging then throws). */
    static void SetPresetInstaller(MPresetInstallService* installer) noexcept;

    //==============================================================================================
    // Compilation (MLargeResourceLibraryCompile.cpp)

    /**
     * Writes a library into `output` (positioned at the start of its file) from `definition`,
     * whose "file" items receive "filestart" and "filesize". `flags`: 0x01 compress items, 0x02
     * compress the definition, 0x08 compile on the calling thread only, 0x10 scramble, other bits
     * kept; 0x20 (Zstandard) is always added. Items compressed in parallel use Zstandard level 20;
     * on one thread, and for the definition, level quality ÷ 5.
     *
     * A failed item throws the MException of its work (the first one, in definition order) and no
     * definition or tail is written, so a failed compilation never leaves a loadable library.
     */
    static void Compile(const MStringT<60>& base, MXmlItem& definition, MStream& output, MItemResolver& resolver, MProgressWindowOrBar& progress, int flags, int quality);

    /**
     * Writes the definition, its digest, its size and the flags (0x20 added) behind the data.
     * A definition that would be stored larger than 2,097,152 bytes throws "Invalid large
     * resource library format (incorrect definition size {0})." before anything is written.
     */
    static void WriteTail(MXmlItem& definition, MStream& output, int flags, int quality);

    /** AddToDefinition for each path, in order. */
    static void CreateDefinitionFromPath(const MStringList& paths, MXmlItem& definition);

    /** Appends a "dir" (an existing folder) or "file" element with "path" = `path` to `definition`. */
    static void AddToDefinition(MStringT<60> path, MXmlItem& definition);

private:
    /** Verifies what the path checks cannot see: links and files on the way below the target. */
    void CheckExtractTarget(const MStringT<60>& target, MXmlItem& element);

    MFileStream File;
    MStream* Source = nullptr;
    uint32_t Flags = 0;
    long long DataSize = 0;
};

//==================================================================================================
/**
 * Compresses one item of a compilation on a pool worker (or on the calling thread) and appends it
 * to the library under the compilation's shared lock, then sets the element's "filestart" and
 * "filesize". Owns its input stream, which it deletes after processing.
 */
class MLargeResourceLibraryCompileTask : public MThreadPool::Task
{
public:
    MLargeResourceLibraryCompileTask(MXmlItem& element, MStream* input, int flags, int quality, MStream& output, MLock& lock, long long start)
        : Element(&element), Input(input), Flags(flags), Quality(quality), Output(&output), Lock(&lock), Start(start)
    {
    }
    ~MLargeResourceLibraryCompileTask() override;

    void ProcessTask() override;

    /** The compilation's quality (items compressed in parallel always use level 20). */
    int GetQuality() const noexcept { return Quality; }

private:
    MXmlItem* Element;
    MStream* Input;
    MMemoryStream Compressed;
    int32_t Flags;
    int32_t Quality;
    MStream* Output;
    MLock* Lock;
    long long Start;
};
