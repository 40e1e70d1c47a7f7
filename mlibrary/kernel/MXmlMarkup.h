#pragma once

// How strictly a text XML loader holds a document to XML, chosen by what the document is.

#include <cstdint>

/**
 * How MXmlItem's text XML loaders read markup. Lenient is for markup from outside (a
 * catalogue, help and style markup), which is read as far as it makes sense. WellFormed is for
 * the program's own records, which its writer wrote as XML: anything that is not well-formed XML
 * there is damage, and the load fails rather than take it for other elements or text.
 */
enum class MXmlMarkup : uint8_t
{
    /**
     * The markup parser's reading: a name is any run of characters but blanks and ! " / < = >,
     * an attribute's value may stand without quotes, an end tag's name is compared without
     * regard to case, a "<" that begins no markup is passed over, an "&" that begins no
     * reference of MEscapeConvertor's table is kept as it is.
     */
    Lenient,
    /**
     * Well-formed XML 1.0, refused otherwise (MException, code 256, "Invalid file contents. …"):
     * element and attribute names are XML names, every value stands in quotes, a blank
     * separates attributes, no attribute is repeated, "<" and "&" stand only as markup ("&"
     * begins "&amp;", "&lt;", "&gt;", "&apos;", "&quot;" or a character reference to a character
     * XML allows, which is decoded), every element is closed by an end tag of exactly its name,
     * comments are "<!--" and "-->" around text without "--", no text holds "]]>", no control
     * character but the tab, line feed and carriage return stands anywhere, nor U+FFFE or
     * U+FFFF, and nothing but blanks, comments and processing instructions follows the root
     * element.
     */
    WellFormed,
};
