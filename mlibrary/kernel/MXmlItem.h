#pragma once

// The in-memory XML element: a name, an ordered chain of attributes (hashed key and variant
// value), one typed value and an ordered list of child elements. Text XML writing is in
// MXmlText.cpp, reading in MXmlTextReader.cpp.

#include "kernel/MKernelForward.h"
#include "kernel/MList.h"
#include "kernel/MString.h"
#include "kernel/MStringAndHash.h"
#include "kernel/MVariant.h"
#include "kernel/MXmlMarkup.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class MXmlNodeMaker;

//==============================================================================
/**
 * The name of an element or attribute: a handle on an immutable entry holding the name's text and
 * its key (text and hash). A document repeats a few names hundreds of thousands of times, so
 * entries are shared by the whole process: every element and attribute with the same characters
 * (compared exactly) refers to one entry, which lives as long as the process. The shared entries
 * are bounded (MaxSharedNames names of at most MaxSharedLength characters); any other name gets an
 * entry of its own, owned by its handle, so documents of unique or long names cannot make the
 * shared table grow without bound. Handles are values: a copy refers to the same shared entry, or
 * to a copy of an own one. Any thread may make and copy handles; a handle itself is used by one
 * thread at a time.
 */
class MXmlName
{
public:
    static constexpr int MaxSharedNames = 4096;
    static constexpr int MaxSharedLength = 64;

    /** The empty name. */
    MXmlName() noexcept;
    explicit MXmlName(const MStringT<60>& text);
    /** The name of a key, without hashing its text again. */
    explicit MXmlName(const MStringAndHashT<24>& key);
    MXmlName(const MXmlName& other) : Entry(other.Entry->Own ? CopyOwn(*other.Entry) : other.Entry) {}
    MXmlName(MXmlName&& other) noexcept : Entry(other.Entry) { other.Entry = GetEmptyEntry(); }
    MXmlName& operator=(const MXmlName& other);
    MXmlName& operator=(MXmlName&& other) noexcept;
    ~MXmlName()
    {
        if (Entry->Own)
            Release();
    }

    /** The name's characters, as elements give them. */
    const MStringT<60>& GetText() const noexcept { return Entry->Text; }
    /** The name's key, as attributes give it. */
    const MStringAndHashT<24>& GetKey() const noexcept { return Entry->Key; }

    /** Whether text XML carries the name as an element's (MXmlItem::ReadsBackAsText), known once per entry. */
    bool ReadsBackAsElementName() const noexcept { return (Entry->TextForms & ElementNameForm) != 0; }
    /** Whether text XML carries the name as an attribute's. */
    bool ReadsBackAsAttributeName() const noexcept { return (Entry->TextForms & AttributeNameForm) != 0; }
    /** Whether MBX carries the name as an element's (MXmlItem::ReadsBackAsMBX), known once per entry. */
    bool ReadsBackAsMBXElementName() const noexcept { return (Entry->TextForms & MBXElementNameForm) != 0; }
    /** Whether MBX carries the name as an attribute's. */
    bool ReadsBackAsMBXAttributeName() const noexcept { return (Entry->TextForms & MBXAttributeNameForm) != 0; }

private:
    static constexpr uint8_t ElementNameForm = 1;
    static constexpr uint8_t AttributeNameForm = 2;
    static constexpr uint8_t MBXElementNameForm = 4;
    static constexpr uint8_t MBXAttributeNameForm = 8;

    struct NameEntry
    {
        /** The empty name, which only MBX carries. */
        NameEntry() : TextForms(MBXElementNameForm | MBXAttributeNameForm) {}
        NameEntry(const MStringT<60>& text, const MStringAndHashT<24>& key, bool own);

        MStringT<60> Text;
        MStringAndHashT<24> Key;
        /** Owned by one handle, not in the shared table. */
        bool Own = false;
        /** The ...Form bits of the stored forms that carry the text, worked out when the entry is made. */
        uint8_t TextForms = 0;
    };
    class Table;

    static const NameEntry* GetEmptyEntry() noexcept;
    /** A copy of an entry owned by one handle, for another. */
    static const NameEntry* CopyOwn(const NameEntry& entry);
    static const NameEntry* Find(const MStringT<60>& text, const MStringAndHashT<24>* key);
    void Release() noexcept;

    const NameEntry* Entry;
};

//==============================================================================
/** One attribute: chain links, a shared name and a variant value. Allocated from a process-wide pool. */
class MAttribute
{
public:
    MAttribute() = default;
    /** An attribute with the empty value, for a loader to fill in place. */
    explicit MAttribute(const MStringAndHashT<24>& name) : Name(name) {}
    explicit MAttribute(const MXmlName& name) : Name(name) {}
    MAttribute(const MStringAndHashT<24>& name, const MVariant& value) : Name(name), Value(value) {}
    MAttribute(const MStringAndHashT<24>& name, MVariant&& value) : Name(name), Value(static_cast<MVariant&&>(value)) {}
    MAttribute(const MXmlName& name, const MVariant& value) : Name(name), Value(value) {}
    MAttribute(const MXmlName& name, MVariant&& value) : Name(name), Value(static_cast<MVariant&&>(value)) {}
    /** An attribute of a text value, taken over without a variant in between (a loader's). */
    MAttribute(const MXmlName& name, MStringT<24>&& text) : Name(name), Value(static_cast<MStringT<24>&&>(text)) {}
    /** An attribute of a text value made in its place from `count` 8-bit characters or UTF-16 code units (a loader's). */
    MAttribute(const MXmlName& name, const char* text, int count) : Name(name), Value(text, count) {}
    MAttribute(const MXmlName& name, const char16_t* text, int count) : Name(name), Value(text, count) {}

    /** The key of the attribute's name. */
    const MStringAndHashT<24>& GetName() const noexcept { return Name.GetKey(); }
    const MXmlName& GetSharedName() const noexcept { return Name; }

    MAttribute* Previous = nullptr;
    MAttribute* Next = nullptr;

private:
    // Before the value, so that what destroying an attribute reads (its link, its name, whether
    // its value holds a buffer or a shared text) lies in its first 56 bytes rather than across
    // all of them: freeing a loaded tree of a million attributes reads fewer cache lines.
    MXmlName Name;

public:
    MVariant Value;

    static void* operator new(size_t size);
    static void operator delete(void* slot, size_t size) noexcept;
};

//==============================================================================
/**
 * An XML element. Children and attributes are owned and come from process-wide locked pools, so
 * elements may be created and destroyed on any thread; a tree itself has no lock and belongs to
 * one thread at a time (even the Has... lookups write the element's caches). Destruction, clearing
 * and text XML writing walk the tree without recursion, so any depth is safe. Not copyable by
 * construction; operator= copies deeply.
 */
class MXmlItem
{
public:
    /** An element with an empty name and value and no links. */
    MXmlItem() = default;
    explicit MXmlItem(const MStringT<60>& name) : Name(name) {}
    explicit MXmlItem(const MXmlName& name) : Name(name) {}
    MXmlItem(const MXmlItem&) = delete;
    /** Destroys attributes and the whole subtree. Does not unlink from a parent (see Delete). */
    ~MXmlItem();

    static void* operator new(size_t size);
    static void operator delete(void* slot, size_t size) noexcept;

    //==============================================================================
    // Structure

    const MStringT<60>& GetName() const noexcept { return Name.GetText(); }
    const MXmlName& GetSharedName() const noexcept { return Name; }
    void SetName(const MStringT<60>& name) { Name = MXmlName(name); }
    void SetName(const MXmlName& name) { Name = name; }
    MXmlItem* GetParent() const noexcept { return Parent; }
    MXmlItem* GetFirstChild() const noexcept { return FirstChild; }
    MXmlItem* GetLastChild() const noexcept { return LastChild; }
    MXmlItem* GetNext() const noexcept { return Next; }
    MXmlItem* GetPrevious() const noexcept { return Previous; }
    int32_t GetChildCount() const noexcept { return ChildCount; }
    MAttribute* GetFirstAttribute() const noexcept { return FirstAttribute; }
    int32_t GetAttributeCount() const noexcept { return AttributeCount; }

    /** Appends a new empty child with the name and returns it. */
    MXmlItem* AddSubItem(const MStringT<60>& name);
    MXmlItem* AddSubItem(const MXmlName& name);
    /** Takes ownership of `child` (which must have no parent) and appends it as the last child. */
    void AppendChild(MXmlItem* child) noexcept
    {
        child->Parent = this;
        child->Next = nullptr;
        child->Previous = LastChild;
        if (LastChild)
            LastChild->Next = child;
        else
            FirstChild = child;
        LastChild = child;
        ++ChildCount;
    }
    /** Appends an attribute without looking for an existing one (for loaders). */
    void AppendAttribute(const MStringAndHashT<24>& key, const MVariant& value);
    /**
     * Takes ownership of an unlinked `attribute` (made with new, so from the attribute pool) and
     * appends it as the last one, without looking for an existing one.
     */
    void AppendAttribute(MAttribute* attribute) noexcept
    {
        attribute->Previous = LastAttribute;
        attribute->Next = nullptr;
        if (LastAttribute)
            LastAttribute->Next = attribute;
        else
            FirstAttribute = attribute;
        LastAttribute = attribute;
        ++AttributeCount;
    }
    /** Unlinks the element from its parent (when it has one) and destroys it with its subtree. */
    void Delete() noexcept;
    /** Sets the parent link to `parent` and appends a deep copy of every child of `source`. */
    void DuplicateHierarchy(const MXmlItem& source, MXmlItem* parent);

    //==============================================================================
    // Children

    bool HasSubItem(const MStringT<60>& name);
    /** The child cached by the last HasSubItem/HasSubItemRecursive; throws when it found nothing. */
    MXmlItem* GetSubItem();
    bool HasSubItemRecursive(const MStringT<60>& name);
    /** The first child with the name, created and appended when there is none. */
    MXmlItem* GetSubItem(const MStringT<60>& name);
    MXmlItem* GetExistingSubItem(const MStringT<60>& name) const noexcept;
    /** Throws "Could not find required subitem ({0})." when there is none. */
    MXmlItem* GetExistingSubItemOrException(const MStringT<60>& name) const;
    /** The first child with the name whose attribute compares equal to `value`; created when there is none. */
    MXmlItem* GetSubItem(const MStringT<60>& name, const MStringAndHashT<24>& attributeName, const MVariant& value);
    MXmlItem* GetExistingSubItem(const MStringT<60>& name, const MStringAndHashT<24>& attributeName, const MVariant& value);
    MXmlItem* GetExistingSubItemWithValue(const MStringT<60>& name, const MStringT<60>& text) const;
    void DeleteAllSubItems() noexcept;
    void DeleteSubItems(const MStringT<60>& name) noexcept;
    int GetSubItemCountRecursive(const MStringT<60>& name) const;
    int GetSubItemCountRecursiveSearch(const MStringT<60>& name, const MStringAndHashT<24>& attribute1,
                                       const MStringAndHashT<24>& attribute2, const MKeywordFilter& filter);
    void GetListOfSubItemsAnyLevel(const MStringT<60>& name, MPointerList<MXmlItem, 0>& list) const;
    /** Stable ascending sort of the children by the text of an attribute (missing sorts as empty), case-insensitive. */
    void SortByAttribute(const MStringAndHashT<24>& attributeName) noexcept;

    //==============================================================================
    // Attributes

    /** Assigns to the first attribute with the key, or appends a new one. */
    void SetAttribute(const MStringAndHashT<24>& key, const MVariant& value);
    bool HasAttribute(const MStringAndHashT<24>& key);
    /** The value of the attribute cached by the last HasAttribute; throws when it found nothing. */
    MVariant& GetAttribute();
    MStringT<60> GetAttribute(const MStringAndHashT<24>& key, const MStringT<60>& defaultValue) const;
    /** Throws "Could not find required attribute ({0})." when missing. */
    const MVariant& GetExistingAttribute(const MStringAndHashT<24>& key) const;
    void DeleteAttribute(const MStringAndHashT<24>& key) noexcept;

    //==============================================================================
    // Value

    MVariant& GetValue() noexcept { return Value; }
    const MVariant& GetValue() const noexcept { return Value; }
    void SetValue(const MVariant& value) { Value = value; }
    /** Stores bytes as a buffer value (Zstandard-compressed with `compress`); length <= 0 clears it. */
    void SetValue(const void* data, int64_t length, bool compress);
    /** Writes the value's bytes (MVariant::GetBuffer) into `stream` and seeks it to its start. */
    void GetValue(MStream& stream, bool decompress) const;
    /**
     * Copies at most `length` bytes of the value into `buffer`. Short values: mode 0 throws
     * "Value doesn't have correct format.", mode 1 leaves the rest, other modes zero it.
     */
    int32_t GetValue(void* buffer, int32_t length, bool decompress, int mode) const;

    //==============================================================================
    // Whole element

    /** Clears value, attributes, children, caches and tree flags; the name and links stay. */
    void Clear() noexcept;
    /** Clear(), then a deep copy of name, value, attributes and children; links stay. */
    MXmlItem& operator=(const MXmlItem& other);
    /** SetAttribute for each attribute of `other`, then deep copies of its children appended. */
    MXmlItem& operator+=(const MXmlItem& other);
    /** Random mix of `other` into this element; the matched children of `other` are consumed. */
    void RandomMerge(MXmlItem& other, bool recursive);

    /** The tree flags (bits 0 and 1) kept on the root. */
    uint8_t GetTreeFlags() const noexcept;
    void SetTreeFlags(uint8_t flags) noexcept;

    //==============================================================================
    // Loading limit

    /**
     * The largest plain form of a document that the loaders read (after any decompression): a few
     * times the largest real catalogue. A larger one is refused as damaged data ("The document is
     * larger than the 64 MiB that are read back.", code 256), so that a small compressed input
     * cannot make a load take unbounded memory. A load holds a few times a document's size at once
     * (a long line's characters, a text gathered from it and the string made of that, whose room
     * may be twice what it needs), and no load up to this size more than 512 MiB. The writers hold
     * what they write to it too: a save whose plain form or whose stored bytes (compressed) would
     * be larger is refused ("The element '<name>' is not saved: its document would be larger than
     * the 64 MiB that are read back."), so no store writes what its next load refuses.
     */
    static constexpr int64_t MaxDocumentSize = int64_t(64) << 20;

    //==============================================================================
    // Text XML (MXmlText.cpp; loading in MXmlTextReader.cpp)

    /** The parts of a tree that text XML and MBX write (ReadsBackAsText, ReadsBackAsMBX). */
    enum class TextPart
    {
        ElementName,
        AttributeName,
        AttributeValue,
        ElementValue,
    };

    /**
     * Whether text XML gives `text` back as it is as that part of a tree. No part holds U+0000 (it
     * ends the reader's line), an unpaired surrogate (UTF-8 has no form for it), or U+FFFE or
     * U+FFFF (XML allows neither, raw or as a reference); U+FEFF is a character like any other. A name is an XML name (its first character a letter, "_" or ":",
     * the others also digits, "-", ".", and the other characters XML 1.0 lists), which every reader
     * of XML takes as it is, and the reader of the program's own records (MXmlMarkup::WellFormed)
     * takes nothing else for one. The name
     * of the element a document is saved from neither begins with U+FEFF, which the reader takes
     * right after the "<" of a document's first element for a second byte-order mark: SaveXML
     * refuses that name. An element's value neither begins nor ends with a character of code 32 or
     * below and holds no two blanks in a row and no control character but the line feed, the tab and
     * the carriage return (which the writer writes as references): the reader takes every run of
     * those as one blank and trims the text. Any other attribute value comes
     * back as it is (the writer writes its line feeds, tabs and carriage returns as "&#10;", "&#9;"
     * and "&#13;", since XML reads each of them in a value as a blank).
     */
    static bool ReadsBackAsText(const MStringT<60>& text, TextPart part) noexcept;

    /**
     * Writes the declaration and the element as text XML; `compress` writes compact text through
     * zlib. What would not read back is refused (the save throws MException naming the element or
     * attribute; what it wrote to the stream before is no document): a name that would not come
     * back as it is (ReadsBackAsText; the saved element's name beginning with U+FEFF too), and a
     * value, of an attribute or an element, holding a control character but the line feed, the
     * tab and the carriage return, an unpaired surrogate, U+FFFE or U+FFFF; and a document
     * larger than MaxDocumentSize. An element's value comes back with its whitespace collapsed and
     * trimmed, as the reader may.
     */
    void SaveXML(MStream& stream, bool compress, bool compact) const;
    /** Writes the file in one step (MFile::WriteInOneStep), so a refused tree leaves the file as it was. */
    void SaveXML(const MStringT<60>& path, bool compress) const;
    /**
     * Clear(), then parses text XML as the markup parser does (`markup` Lenient) or as well-formed
     * XML, which a document that is not fails (`markup` WellFormed, MXmlMarkup says what that
     * asks), building the tree with MLibraryInternals::MXMLParser; every character the document
     * holds comes back as it is, U+FEFF too (a byte-order mark at its start is none of them),
     * except in an attribute's value, where each line end (a line feed, with a carriage return
     * before it or not), tab and carriage return reads as a blank, as XML normalises a value, and
     * only a reference gives one of those characters ("&#10;"). A document that ends before
     * its root element does fails ("Invalid file contents. The document ends before its root
     * element does. '<root>'"), as every damaged one does: a document whose bytes are not the
     * text they claim is refused whole. So fails a document that holds a zero byte anywhere,
     * also after the root's end, which is read to the end of the input for it ("Invalid file
     * contents. The document holds a zero byte at byte 12 (line 3)."); one whose bytes, read as
     * UTF-8 (as they are unless the XML declaration, at the very start of the document, names
     * another encoding, which holds from the declaration's end on; an instruction of its name
     * anywhere else names none), are not UTF-8 throughout, also after the root's end ("Invalid file
     * contents. The document is not UTF-8 at byte 5 (line 1)."); one declared ASCII ("US-ASCII",
     * "ascii") that holds a byte from 0x80 up ("... is not ASCII at byte 5 (line 1)."); one in
     * UTF-16 or UTF-32, which are not read ("Invalid file contents. The document is UTF-16,
     * which is not read.", "... is UTF-32, ...", or "... declares UTF-16, ..." and "... declares
     * UTF-32, ..." for its declaration); and one with anything before its first element but
     * blanks, one byte-order mark at its start, declarations, comments and processing
     * instructions (in which U+FEFF is a character like any other), such as a control character
     * or a second byte-order mark ("Invalid file contents. Byte 0 (line 1) stands before the first
     * element and is no blank, byte-order mark, declaration, comment or processing
     * instruction."); text there fails as text outside of any element. Reading more than
     * MaxDocumentSize bytes fails as that limit says.
     */
    void LoadXML(MStream& stream, MXmlMarkup markup = MXmlMarkup::Lenient);
    void LoadXML(const MStringT<60>& path);
    /**
     * LoadXML through zlib; when the stream is no zlib stream, seeks back and loads it as plain
     * text XML. Compressed text that fails (damaged data, a damaged document) fails with its own
     * reason. A plain form beyond MaxDocumentSize fails at once.
     */
    void LoadXMLCompressed(MStream& stream, MXmlMarkup markup = MXmlMarkup::Lenient);

    //==============================================================================
    // MBX and every stored form (MXmlBinary.cpp, where the format is documented)

    /**
     * Whether MBX gives `text` back as it is as that part of a tree. An element name and a text
     * value (of an element or an attribute) are stored as UTF-8 (a value below U+0100 throughout
     * as its bytes) and hold no U+0000 (it ends them) and no unpaired surrogate (UTF-8 has no
     * form for it); U+FEFF comes back as in text XML. An attribute name is stored one byte per
     * character: it holds only characters from U+0001 to U+00FF, and no blank, since the reader
     * removes every character of code 32 or below from a name that holds one. Numbers and
     * buffers always come back.
     */
    static bool ReadsBackAsMBX(const MStringT<60>& text, TextPart part) noexcept;

    /**
     * Writes the element as MBX, or as text XML while MXmlBinary::DisableMBX is set. What would
     * not read back (ReadsBackAsMBX) and a document larger than MaxDocumentSize are refused: the
     * save throws MException naming the element or attribute, and what it wrote to the stream
     * before is no document; the path overload then leaves the file as it was.
     */
    void SaveMBX(MStream& stream, bool compress) const;
    /** Writes the file in one step (MFile::WriteInOneStep), as SaveXML(path) does. */
    void SaveMBX(const MStringT<60>& path, bool compress) const;
    /** "$" followed by the Base64 text of the compressed MBX; refuses what SaveMBX refuses. */
    MStringT<60> SaveBASE64() const;
    /**
     * Clear(), then reads MBX (at most MaxDocumentSize bytes); data whose element names or UTF-8
     * texts are not UTF-8 throughout is refused as damaged.
     */
    void LoadMBX(MStream& stream);
    /** Tries compressed MBX, then plain MBX; a plain form beyond MaxDocumentSize fails at once. */
    void LoadMBXCompressed(MStream& stream);
    void LoadMBXCompressed(const MStringT<60>& path);
    /**
     * Loads any stored form: MBX, compressed MBX, text XML, compressed text XML, "$" line. A
     * document that no form reads whole throws the text reader's failure. A plain form beyond
     * MaxDocumentSize fails at once. Text XML is read as `markup` says (LoadXML).
     */
    void Load(MStream& stream, MXmlMarkup markup = MXmlMarkup::Lenient);
    void Load(const MStringT<60>& path);

    //==============================================================================
    // Iterators

    /** All direct children. */
    class Iterator
    {
    public:
        void Reset(const MXmlItem* parent, bool first) noexcept;
        bool operator++() noexcept;
        MXmlItem* Get() const noexcept { return Current; }
        MXmlItem* operator->() const noexcept { return Current; }

    protected:
        const MXmlItem* Parent = nullptr;
        MXmlItem* Current = nullptr;
        bool First = false;
    };

    /** The direct children with one name. */
    class IteratorName : public Iterator
    {
    public:
        void Reset(const MXmlItem* parent, const MStringT<60>& name) noexcept;
        bool operator++() noexcept;

    private:
        MStringT<60> Name;
    };

    /** The direct children whose name begins with a prefix (case-insensitive). */
    class IteratorPrefix : public Iterator
    {
    public:
        void Reset(const MXmlItem* parent, const MStringT<60>& prefix) noexcept;
        bool operator++() noexcept;

    private:
        MStringT<60> Prefix;
    };

    /** The element itself, then all its descendants in document order. */
    class IteratorRecursive
    {
    public:
        void Reset(MXmlItem* root);
        bool operator++();
        MXmlItem* Get() const noexcept { return Current; }
        MXmlItem* operator->() const noexcept { return Current; }

    private:
        std::vector<Iterator> Stack;
        MXmlItem* Current = nullptr;
        bool First = false;
    };

private:
    friend class MXmlItemTreeAccess;
    void UnlinkChild(MXmlItem* child) noexcept;
    void InsertChildBefore(MXmlItem* child, MXmlItem* before) noexcept;
    void CopyContentFrom(const MXmlItem& source, MXmlNodeMaker& maker);
    void CopyAttributesFrom(const MXmlItem& source, MXmlNodeMaker& maker);
    void AppendDeepCopies(const MXmlItem& source, MXmlNodeMaker& maker);
    void DeleteAllAttributes() noexcept;
    class Reclaim;
    void DeleteAllSubItems(Reclaim& reclaim) noexcept;
    void DeleteAllAttributes(Reclaim& reclaim) noexcept;
    MXmlItem* GetRoot() const noexcept;

    MXmlItem* Previous = nullptr;
    MXmlItem* Next = nullptr;
    MXmlItem* Parent = nullptr;
    MXmlItem* FirstChild = nullptr;
    MXmlItem* LastChild = nullptr;
    MXmlName Name;
    MVariant Value;
    MAttribute* FirstAttribute = nullptr;
    MAttribute* LastAttribute = nullptr;
    MAttribute* AttributeCache = nullptr;
    MXmlItem* ChildCache = nullptr;
    int32_t ChildCount = 0;
    int32_t AttributeCount = 0;
    uint8_t TreeFlags = 0;
};
