#pragma once

// A small resource-library image for start-up tests: one uncompressed resource.

#include "kernel/MMemoryStream.h"
#include "kernel/MVariant.h"
#include "kernel/MXmlBinary.h"
#include "kernel/MXmlItem.h"

#include <cstdint>
#include <string>

/** The bytes of a resource library holding `bytes` under the id `id`. */
inline std::string MBuildResourceImage(const char* id, const std::string& bytes)
{
    const auto word = [](uint32_t value) {
        return std::string{char(value), char(value >> 8), char(value >> 16), char(value >> 24)};
    };
    MXmlItem root(MStringT<60>("solution"));
    MXmlItem* list = root.AddSubItem(MStringT<60>("resources"));
    MXmlItem* element = list->AddSubItem(MStringT<60>("resource"));
    element->SetAttribute(MStringAndHashT<24>(MStringT<60>("id")), MVariant(id));
    element->SetAttribute(MStringAndHashT<24>(MStringT<60>("offset")), MVariant(int64_t(0)));
    element->SetAttribute(MStringAndHashT<24>(MStringT<60>("size")), MVariant(int64_t(bytes.size())));
    MMemoryStream directory;
    root.SaveMBX(directory, true);
    const std::string stored(reinterpret_cast<const char*>(directory.GetData()), static_cast<size_t>(directory.GetSize()));
    return word(0) + word(uint32_t(stored.size())) + word(uint32_t(bytes.size())) + stored + bytes;
}
