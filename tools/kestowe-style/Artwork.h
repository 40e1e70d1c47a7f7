#pragma once

#include "ArtworkCanvas.h"

#include <cstdint>
#include <string>
#include <vector>

namespace artwork
{
/** Side of the square icon design grid; icons are drawn at this many pixels and at twice as many. */
constexpr int IconDesignSize = 13;
constexpr int IconCount = 138;
/** Side of a cursor image in pixels (drawn at twice the screen resolution). */
constexpr int CursorSize = 64;
constexpr int CursorCount = 16;

/** Paints icon `index` (an MStdIcon value) onto a canvas whose unit is one design-grid cell. */
void DrawIcon(int index, Canvas& canvas);

struct CursorImage
{
    int HotSpotX;
    int HotSpotY;
    /** CursorSize x CursorSize RGBA pixels, rows top to bottom. */
    std::vector<std::uint8_t> Pixels;
};

/** The cursor image of an MStdCursor value: a white shape with a black outline, hot spot in image pixels. */
CursorImage DrawCursor(int index);
} // namespace artwork

namespace artwork
{
/**
 * One image item of the style package: its id and its uncompressed TGA or "MASK" bytes, or, for
 * the alpha plane of a knob strip, a zlib stream that the style reads as it is.
 */
struct PackageImage
{
    std::string Id;
    std::vector<std::uint8_t> Bytes;
    bool AlphaStream = false;
};

/** Every image the built-in package names, in the order they are packed. */
std::vector<PackageImage> DrawPackageImages();

/** The signal generator's shape-button icons: sine, triangle, rectangle and saw, in that order. */
constexpr int OscShapeWidth = 32;
constexpr int OscShapeHeight = 22;
constexpr int OscShapeSineIndex = 0;
constexpr int OscShapeTriangleIndex = 1;
constexpr int OscShapeRectIndex = 2;
constexpr int OscShapeSawIndex = 3;
/** Coverage (OscShapeWidth x OscShapeHeight, rows top to bottom) of one of the four icons. */
std::vector<std::uint8_t> DrawOscillatorShape(int shape);
} // namespace artwork
