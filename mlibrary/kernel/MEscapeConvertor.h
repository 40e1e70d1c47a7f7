#pragma once

// Conversion between text and its XML-escaped form: the five XML special characters, the line
// feed, the tab and the carriage return become references ("&amp;", "&lt;", "&gt;", "&apos;",
// "&quot;", "&#10;", "&#9;", "&#13;") and back: in an attribute's value XML reads each of the
// last three as a blank unless a reference gives it.

#include "kernel/MString.h"

#include <memory>

//==============================================================================
/**
 * A one-pass table replacer: each character below 256 whose flag is set is replaced by its
 * string, every other character is copied. Not copyable (about 32 KiB of strings).
 */
class MCharReplacer
{
public:
    /** All flags clear, all strings empty. */
    MCharReplacer() noexcept;
    MCharReplacer(const MCharReplacer&) = delete;
    MCharReplacer& operator=(const MCharReplacer&) = delete;

    /** Replaces `character` (below 256) by `replacement` from now on. */
    void Set(unsigned char character, const MStringT<60>& replacement);

    /** The text with each flagged character replaced by its string. */
    MStringT<60> Replace(const MStringT<60>& text) const;

private:
    bool Flags[256];
    MStringT<60> Replacements[256];
};

//==============================================================================
/**
 * Escapes and unescapes the XML special characters. The two conversions are exact inverses:
 * ConvertEscapeSequencies(ConvertSpecialChars(t)) == t for every text t, including texts that
 * already hold entity-like sequences such as "&lt;" or "&ampx".
 *
 * Not copyable; one object may be used by several threads once InitializeEncoder has run.
 */
class MEscapeConvertor
{
public:
    /** One table entry: a character and its entity name. */
    struct Item
    {
        MChar Character;
        const char* Name;
    };

    /** The default table: & "amp", < "lt", > "gt", ' "apos", " "quot", line feed "#10", tab "#9", carriage return "#13". */
    static const Item DefItems[8];

    /** A convertor on the default table, without encoder. */
    MEscapeConvertor() noexcept;
    MEscapeConvertor(const MEscapeConvertor&) = delete;
    MEscapeConvertor& operator=(const MEscapeConvertor&) = delete;
    ~MEscapeConvertor();

    /** Builds the one-pass encoder that ConvertSpecialChars uses from then on (same result, faster). */
    void InitializeEncoder();

    /** The text with every table character replaced by "&" + name + ";". */
    MStringT<60> ConvertSpecialChars(MStringT<60> text) const;

    /**
     * The text with each entity reference "&name;" of the table (name compared without regard to
     * case) replaced by its character. Each reference is replaced once: the character it gives
     * is never read as the start of another reference, so "&amp;lt;" gives "&lt;". An ampersand
     * not followed by a table name and a semicolon is kept as it is.
     */
    MStringT<60> ConvertEscapeSequencies(MStringT<60> text) const;

    /**
     * ConvertEscapeSequencies of the `length` characters at `text`, written to `out` (room for
     * `length` characters, as a reference only ever shortens the text); returns the number written.
     */
    int ConvertEscapeSequencies(const char16_t* text, int length, char16_t* out) const noexcept;
    /** The same for 8-bit characters (each byte widened as Latin-1). */
    int ConvertEscapeSequencies(const char* text, int length, char16_t* out) const noexcept;

    /** ConvertSpecialChars with a process-wide convertor (created at first use). */
    static MStringT<60> ConvertToXML(MStringT<60> text);

private:
    const Item* Items;
    int Count;
    std::unique_ptr<MCharReplacer> Encoder;
};

template <int N>
MStringT<N>& MStringT<N>::ConvertToXML()
{
    return *this = MEscapeConvertor::ConvertToXML(*this);
}
