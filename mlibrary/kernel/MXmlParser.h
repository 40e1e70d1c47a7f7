#pragma once

// The markup parser: tokenises tags, attributes, comments, CDATA and text with the word parser and
// hands tags and text to a handler. MLibraryInternals::MXMLParser is the handler that builds an
// MXmlItem tree. MXmlItem::LoadXML feeds that handler from a faster reader of its own that follows
// the same rules; the tests hold it to the markup parser's result.

#include "kernel/MKernelForward.h"
#include "kernel/MString.h"
#include "kernel/MStringAndHash.h"
#include "kernel/MXmlItem.h"

#include <vector>

class MXmlNodeMaker;

/** The attributes of one start tag, in document order, with string values; duplicates are kept. */
class MAttributeList
{
public:
    struct Entry
    {
        MStringAndHashT<24> Name;
        MStringT<60> Value;
    };

    void Append(const MStringT<60>& name, const MStringT<60>& value) { Entries.push_back(Entry{MStringAndHashT<24>(name), value}); }
    /** Appends with a key already made (a reader that makes each distinct name once). */
    void Append(const MStringAndHashT<24>& name, const MStringT<60>& value) { Entries.push_back(Entry{name, value}); }
    void Clear() noexcept { Entries.clear(); }
    bool IsEmpty() const noexcept { return Entries.empty(); }
    const std::vector<Entry>& GetEntries() const noexcept { return Entries; }

private:
    std::vector<Entry> Entries;
};

/**
 * Markup parser over a word parser. Subclasses receive tags and text; both handlers return true to
 * stop parsing. Errors throw MException (code 256) whose message begins "Invalid file contents. ".
 */
class MMLParser
{
public:
    virtual ~MMLParser() = default;

    /** A start tag (`closing` clear) or an end tag; an empty element gives both. May take the attributes. */
    virtual bool ProcessTag(const MStringT<60>& name, MAttributeList& attributes, bool closing) = 0;

    /** Text between tags, whitespace collapsed and entities decoded (CDATA: trimmed, not decoded). */
    virtual bool ProcessText(const MStringT<60>& text) = 0;

    /**
     * Configures the word parser's classes and parses its whole input. True when ProcessTag asked
     * to stop; at the end of the input (or when ProcessText stops) true only when at least one "<"
     * construct was processed.
     */
    bool Process(MWordParser& parser);
};

namespace MLibraryInternals
{
/** Builds an element tree: the first start tag names the loaded element, later ones add children. */
class MXMLParser : public MMLParser
{
public:
    explicit MXMLParser(MXmlItem& root) noexcept : Root(&root) {}

    bool ProcessTag(const MStringT<60>& name, MAttributeList& attributes, bool closing) override;
    bool ProcessText(const MStringT<60>& text) override;

    /**
     * The element part of a start tag: names the loaded element or appends a child, and returns
     * the new current element for a reader that makes the attributes in their place itself.
     */
    MXmlItem* OpenElement(const MStringT<60>& name);
    MXmlItem* OpenElement(const MXmlName& name);
    /** OpenElement, a new child made by `maker`. */
    MXmlItem* OpenElement(const MXmlName& name, MXmlNodeMaker& maker);

    /**
     * Ends the current element, whose end tag was read (or whose start tag closed it); true
     * when that is the loaded element.
     */
    bool CloseCurrent() noexcept
    {
        if (Current == Root || !Current->GetParent())
        {
            Current = nullptr;
            RootClosed = true;
            return true;
        }
        Current = Current->GetParent();
        return false;
    }

    /** The element whose content is being read; null before the first start tag and after the root's end. */
    const MXmlItem* GetCurrent() const noexcept { return Current; }

    /** Whether the loaded element's end was read: a document that ends before it is not whole. */
    bool HasClosedRoot() const noexcept { return RootClosed; }

private:
    MXmlItem* Root;
    MXmlItem* Current = nullptr;
    bool RootClosed = false;
};
} // namespace MLibraryInternals
