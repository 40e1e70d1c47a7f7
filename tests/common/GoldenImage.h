#pragma once

#include "graphics/MBitmap.h"

#include <string>

//==============================================================================
// Golden-image comparison for tests that draw: goldens are small RGBA PNG files in the test
// folder's data/golden/ (the name may hold sub-folders: "buttons/pressed"), compared byte for
// byte. On a mismatch the actual image and an amplified difference are written into the
// test's working folder. With the environment variable KESTOWE_UPDATE_GOLDEN=1 the golden is
// (re)written from the actual image instead.
//==============================================================================

namespace GoldenImage
{
/** Writes the bitmap as an 8-bit RGBA PNG; returns false when the file cannot be written. */
bool SavePng(const MBitmap& bitmap, const std::string& path);

/** Reads an 8-bit RGBA PNG into the bitmap; returns false when it cannot be read. */
bool LoadPng(MBitmap& bitmap, const std::string& path);

/**
 * Compares the bitmap with the golden "name.png" in `folder`; returns an empty text when they
 * are equal, otherwise what differed and where the actual and difference images were written.
 */
std::string CompareIn(const std::string& folder, const MBitmap& actual, const std::string& name);

#ifdef KESTOWE_TEST_DATA
/** Compares the bitmap with the golden "name.png" of the calling test folder (see CompareIn). */
inline std::string Compare(const MBitmap& actual, const std::string& name)
{
    return CompareIn(KESTOWE_TEST_DATA "/golden", actual, name);
}
#endif
}
