#pragma once

// The text XML loader as the general markup parser builds the tree (MWordParser over the stream,
// MLibraryInternals::MXMLParser handling), the reference that MXmlItem::LoadXML is held to by the
// tests and the text XML fuzz target.

#include "kernel/MEncoding.h"
#include "kernel/MException.h"
#include "kernel/MStream.h"
#include "kernel/MStringFormatter.h"
#include "kernel/MWordParser.h"
#include "kernel/MXmlItem.h"
#include "kernel/MXmlParser.h"

/** Loads text XML from `stream` into `item` with the markup parser; fails as LoadXML does. */
inline void LoadWithMarkupParser(MXmlItem& item, MStream& stream)
{
    item.Clear();
    MStreamReader reader(stream, 1024);
    MWordParser words(&reader, &MEncoding::GetUTF8Codec());
    MLibraryInternals::MXMLParser handler(item);
    if (!handler.Process(words))
        throw MException::StreamFailure("Error parsing a XML file.");
    if (item.GetName().IsEmpty())
        throw MException::StreamFailure("The XML does not contain any elements.");
    if (!handler.HasClosedRoot())
        throw MException::InvalidContents(MStringT<60>::Format("The document ends before its root element does. '{0}'").arg(item.GetName()));
}
