/*
 * Replaces or empties a cursor's image, hot spot and attached data as one unit.
 */
#include "graphics/MCursor.h"

#include "graphics/MBitmap.h"

MCursor::MCursor() noexcept = default;

MCursor::~MCursor()
{
    Clear();
}

void MCursor::Clear() noexcept
{
    Tags.Clear();
    Image.reset();
    HotSpotX = 0;
    HotSpotY = 0;
}

void MCursor::SetImage(std::unique_ptr<MBitmap> image, std::int16_t hotSpotX, std::int16_t hotSpotY) noexcept
{
    // Must come first: run later, it would wipe the new image and hot spot.
    Clear();
    Image = std::move(image);
    HotSpotX = hotSpotX;
    HotSpotY = hotSpotY;
}
