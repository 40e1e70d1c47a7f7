#pragma once

// Helpers of the value tests: elements from XML text and back, values defined by an element.

#include "kernel/MMemoryStream.h"
#include "kernel/MString.h"
#include "kernel/MXmlItem.h"
#include "kernel/MXmlStore.h"
#include "mwindows/values/MValue.h"

#include <memory>
#include <string>

namespace ValueTestSupport
{
/** The element that an XML text holds (the declaration may be left out). */
inline std::unique_ptr<MXmlItem> ParseElement(const std::string& text)
{
    auto item = std::make_unique<MXmlItem>();
    MMemoryStream stream;
    stream.Write(text.data(), static_cast<long long>(text.size()));
    stream.Seek(0, MStream::SeekFromStart);
    item->LoadXML(stream);
    return item;
}

/** The element as text XML. */
inline std::string ToText(const MXmlItem& item)
{
    MMemoryStream stream;
    item.SaveXML(stream, false, true);
    return std::string(reinterpret_cast<const char*>(stream.GetData()), static_cast<size_t>(stream.GetSize()));
}

/** A value of class T defined by the element that an XML text holds. */
template <class T>
std::unique_ptr<T> Defined(const std::string& element)
{
    auto value = std::make_unique<T>();
    value->LoadDefinition(*ParseElement(element));
    return value;
}

/** Writes the value into the element. */
inline void StoreInto(MValue& value, MXmlItem& element)
{
    MXmlStore store(element, true);
    value.Store(store);
}

/** Reads the value back from the element. */
inline void RestoreFrom(MValue& value, MXmlItem& element)
{
    MXmlStore store(element, false);
    value.Store(store);
}

/** The value's text as a UTF-8 standard string. */
inline std::string Text(const MStringT<60>& text)
{
    return text.GetSTDString();
}
} // namespace ValueTestSupport
