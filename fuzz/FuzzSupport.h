#pragma once
// Small helpers shared by the fuzz targets (fuzz/<Name>Fuzz.cpp).

#include <cstdio>
#include <cstdlib>

/**
 * Ends the run as a crash when a property the target checks does not hold, so that libFuzzer
 * saves the input. Use it for invariants (round trips, sizes), not for input errors: those
 * throw MException, which the target catches.
 */
inline void FuzzRequire(bool condition, const char* what)
{
    if (!condition)
    {
        std::fprintf(stderr, "fuzz property violated: %s\n", what);
        std::abort();
    }
}
