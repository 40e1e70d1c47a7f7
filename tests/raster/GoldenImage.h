#pragma once

#include "graphics/MBitmap.h"

#include <string>

//==============================================================================
// Golden-image comparison for raster tests. Goldens are small RGBA PNG files under
// tests/raster/data/golden/, compared byte for byte. On a mismatch the actual image and an
// amplified difference are written into the test's working folder. With the environment
// variable KESTOWE_UPDATE_GOLDEN=1 the golden is (re)written from the actual image instead.
//==============================================================================

namespace GoldenImage
{
/** Writes the bitmap as an 8-bit RGBA PNG; returns false when the file cannot be written. */
bool SavePng(const MBitmap& bitmap, const std::string& path);

/** Reads an 8-bit RGBA PNG into the bitmap; returns false when it cannot be read. */
bool LoadPng(MBitmap& bitmap, const std::string& path);

/**
 * Compares the bitmap with the golden "name.png"; returns an empty text when they are equal,
 * otherwise what differed and where the actual and difference images were written.
 */
std::string Compare(const MBitmap& actual, const std::string& name);
}
