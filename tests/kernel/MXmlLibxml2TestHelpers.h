#pragma once

// libxml2 as the oracle of the reader of the program's own records (MXmlMarkup::WellFormed): the
// tree it reads of a document without recovering from any fault and without the network, and the
// comparison of that tree with MXmlItem's as one text of names, attributes and element values.

#include "kernel/MXmlItem.h"
#include "MXmlTextTestHelpers.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <string>

/** The blanks, tabs and line ends of an element's text collapsed to one blank each run, trimmed: as the reader reads a text. */
inline std::string CollapsedBlanks(const std::string& text)
{
    std::string collapsed;
    bool blank = false;
    for (const char c : text)
    {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r')
        {
            blank = !collapsed.empty();
            continue;
        }
        if (blank)
            collapsed.push_back(' ');
        blank = false;
        collapsed.push_back(c);
    }
    return collapsed;
}

/** A tree as names, attributes and collapsed element values in UTF-8, for comparing trees of two parsers. */
inline std::string TreeShape(const MXmlItem& item)
{
    std::string shape = "<" + Utf8(item.GetName());
    for (const MAttribute* a = item.GetFirstAttribute(); a; a = a->Next)
        shape += " " + Utf8(MStringT<60>(a->GetName().GetString())) + "=[" + Utf8(a->Value.GetString()) + "]";
    shape += ">" + CollapsedBlanks(Utf8(item.GetValue().GetString()));
    for (const MXmlItem* child = item.GetFirstChild(); child; child = child->GetNext())
        shape += TreeShape(*child);
    return shape + "</>";
}

/** A name of libxml2's tree with its prefix. */
inline std::string QualifiedName(const xmlNs* ns, const xmlChar* name)
{
    const std::string local(reinterpret_cast<const char*>(name));
    return ns && ns->prefix ? reinterpret_cast<const char*>(ns->prefix) + (":" + local) : local;
}

/** TreeShape of an element of libxml2's tree: its value the collapsed texts and CDATA sections among its children, joined by blanks. */
inline std::string TreeShape(const xmlNode* element)
{
    std::string shape = "<" + QualifiedName(element->ns, element->name);
    for (const xmlAttr* a = element->properties; a; a = a->next)
    {
        xmlChar* value = xmlNodeListGetString(element->doc, a->children, 1);
        shape += " " + QualifiedName(a->ns, a->name) + "=[" + (value ? reinterpret_cast<const char*>(value) : "") + "]";
        xmlFree(value);
    }
    std::string value, children;
    for (const xmlNode* child = element->children; child; child = child->next)
        if (child->type == XML_ELEMENT_NODE)
            children += TreeShape(child);
        else if (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE)
        {
            const std::string piece = CollapsedBlanks(reinterpret_cast<const char*>(child->content));
            if (!piece.empty())
                value += (value.empty() ? "" : " ") + piece;
        }
    return shape + ">" + value + children + "</>";
}

/** The shape of the tree libxml2 reads from `bytes` without recovering from any fault and without the network; empty when it refuses them. */
inline std::string StrictShape(const std::string& bytes)
{
    xmlDoc* document = xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), "store.xml", nullptr,
                                     XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOCDATA);
    if (!document)
        return std::string();
    const std::string shape = TreeShape(xmlDocGetRootElement(document));
    xmlFreeDoc(document);
    return shape;
}
