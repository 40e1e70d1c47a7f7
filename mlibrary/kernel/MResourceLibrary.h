#pragma once

#include "kernel/MBuffer.h"
#include "kernel/MCompressStream.h"
#include "kernel/MMemoryStream.h"
#include "kernel/MString.h"
#include "kernel/MXmlItem.h"

#include <memory>
#include <vector>

//==============================================================================
/**
 * The small resource library: a container of named binary resources. The object is the root
 * element of its directory; the data area holds every resource's stored bytes (plain or a zlib
 * stream) in a range named by the directory.
 *
 * Layout (32-bit little-endian words): reserved (0), definition length, data length, the
 * directory in any stored XML form (written as compressed MBX), the data area. Directory: the
 * child "resources" of the root holds one child per resource whose name begins with "resource"
 * (any case), with "id", "offset", "size" and optional "compressed".
 *
 * Every length, offset and size read from a library is checked against the bytes that are there:
 * a damaged library throws MException and never makes an item view reach outside the data.
 * A library loaded from memory refers to that memory for its whole life. Not synchronised.
 */
class MResourceLibrary : public MXmlItem
{
public:
    static constexpr const char* RootName = "resources";
    static constexpr const char* ItemName = "resource";
    static constexpr const char* AttributeID = "id";
    static constexpr const char* AttributeCompressed = "compressed";
    static constexpr const char* FileExt = "mrf";
    static constexpr const char* StyleFileExt = "mstyle";

    /** One resource: its id, a view of its stored bytes and a zlib filter for compressed ones. */
    class Item
    {
    public:
        /** Reads the resource from its start, decompressed when it is stored compressed. */
        MStream& GetStream();
        /**
         * The rewound view of an uncompressed resource; a compressed one throws "Attempt to
         * attach compressed resource using memory-stream." (code 0).
         */
        MMemoryStream& GetMemoryStream();

        const MStringT<60>& GetID() const noexcept { return ID; }
        bool IsCompressed() const noexcept { return Compressed != 0; }
        MXmlItem* GetElement() const noexcept { return Element; }

    private:
        friend class MResourceLibrary;
        MStringT<60> ID;
        MMemoryStream View;
        MZLibStream Filter;
        char Compressed = 0;
        MXmlItem* Element = nullptr;
    };

    MResourceLibrary() = default;
    /** Clear(), then the element's own destruction. */
    ~MResourceLibrary();

    // A library is larger than the element pool's slots: allocate it from the general heap.
    static void* operator new(size_t size) { return ::operator new(size); }
    static void operator delete(void* slot, size_t) noexcept { ::operator delete(slot); }

    /** Reads a library; the data area is copied. A short header or area: the stream's read error. */
    void Load(MStream& stream);
    /** Reads a library at the stream's position without copying; the memory must outlive the library. */
    void Load(MMemoryStream& stream);
    /**
     * Reads the library that an item of another library holds: one stored plain where it lies
     * (as the memory-stream Load, so the other library's bytes must outlive this one), a
     * compressed one decompressed into this library's own area.
     */
    void Load(Item& item);
    void Load(const MStringT<60>& path);

    /** Writes the header, the directory as compressed MBX and the data area. */
    void Save(MStream& stream);

    /** The resource of `id` (case and diacritics ignored), rewound; "Cannot find requested resource ({0})." */
    Item& Get(const MStringT<60>& id);
    bool Exists(const MStringT<60>& id) const;

    /** Deletes the items, clears the directory and releases the data area. */
    void Clear();

    /** Appends an item for each resource element of the directory ("resources" is created when missing). */
    void DetectResources();

    int GetItemCount() const noexcept { return static_cast<int>(Items.size()); }
    Item& GetItem(int index) { return *Items[static_cast<size_t>(index)]; }

private:
    Item* Find(const MStringT<60>& id) const;

    std::vector<std::unique_ptr<Item>> Items;
    MBuffer Data;
};
