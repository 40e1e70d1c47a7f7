#pragma once

#include <cstdint>

/**
 * The program's built-in resource library: a resource-library image whose item "mstyle" is the
 * style package "Charcoal", built from resources/styles/Charcoal by tools/kestowe-style. The
 * program hands it to the library as MModuleResourceBuffer before start-up.
 */
struct MBuiltInResources
{
    /** The image's first byte; the image lives as long as the program. */
    static const unsigned char* GetData() noexcept;
    /** The image's length in bytes. */
    static std::int64_t GetSize() noexcept;
};
