#pragma once

#include "kernel/MCompressStream.h"
#include "kernel/MMemoryStream.h"

#include <string>

/** The bytes compressed as a zlib stream at full strength, as the library's compressed stored forms hold them. */
inline std::string MZLibText(const std::string& bytes)
{
    MMemoryStream target;
    MZLibStream filter;
    filter.Reset(&target, 1, 100);
    filter.Write(bytes.data(), static_cast<long long>(bytes.size()));
    filter.Finalize();
    filter.Close();
    return std::string(reinterpret_cast<const char*>(target.GetData()), static_cast<size_t>(target.GetSize()));
}
