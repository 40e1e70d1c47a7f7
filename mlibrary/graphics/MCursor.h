#pragma once

#include "graphics/MGraphicsForward.h"
#include "graphics/MTagSet.h"

#include <cstdint>
#include <memory>

//==============================================================================
// MCursor: a pointer image with its hot spot. Styles build their standard cursors from it; the
// window system turns it into a native cursor and keeps that in the cursor's tag set.
//==============================================================================

/**
 * A cursor image (owned, null while the cursor is empty), its hot spot in image pixels and
 * eight tag slots in which other subsystems attach data (the window system its native cursor).
 * Not copyable; used on the GUI thread.
 */
class MCursor
{
public:
    MCursor() noexcept;
    MCursor(const MCursor&) = delete;
    MCursor& operator=(const MCursor&) = delete;
    /** Clears the cursor, then destroys the tag set. */
    virtual ~MCursor();

    /** Releases every tag-set entry the set owns (each slot becomes free) and deletes the image. */
    void Clear() noexcept;

    /** Takes the image; the attached data made from the previous image are released first. */
    void SetImage(std::unique_ptr<MBitmap> image, std::int16_t hotSpotX, std::int16_t hotSpotY) noexcept;

    /** The image, null while the cursor is empty. */
    MBitmap* GetImage() const noexcept { return Image.get(); }

    std::int16_t HotSpotX = 0;
    std::int16_t HotSpotY = 0;
    /** Data attached by other subsystems (the native cursor of the window system). */
    MTagSet<8> Tags;

private:
    std::unique_ptr<MBitmap> Image;
};
