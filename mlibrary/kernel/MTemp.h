#pragma once

// Process-wide cache of scratch buffers in size classes.

#include <cstdint>

/**
 * A borrowed scratch block. GetBuffer hands out a block of at least the asked size from one of
 * five size classes (256, 1,024, 4,096, 16,384 and 65,536 bytes) or, for larger sizes, from the
 * unlimited list; destroying the MTemp returns the block to its list, where the next request of
 * that class takes it again (last in, first out). Blocks keep their memory until Close. The data
 * are not cleared. Any thread may borrow and return blocks. Move-only.
 */
class MTemp
{
public:
    /** The capacity of size class `sizeClass` (0 to 4): 256 × 4^sizeClass bytes. */
    static constexpr int GetClassCapacity(int sizeClass) { return 256 << (2 * sizeClass); }

    /** The size class of a request of `size` bytes up to 65,536. */
    static int GetSizeClass(int size) noexcept;

    /** Borrows a block of at least `size` bytes. Throws std::bad_alloc when memory runs out. */
    static MTemp GetBuffer(int size);

    /** Frees every cached block of all lists (blocks still borrowed return later as usual). */
    static void Close() noexcept;

    MTemp() noexcept = default;
    MTemp(MTemp&& other) noexcept;
    MTemp& operator=(MTemp&& other) noexcept;
    MTemp(const MTemp&) = delete;
    MTemp& operator=(const MTemp&) = delete;

    /** Returns the block to its list. */
    ~MTemp();

    /** The block's bytes, null when the object holds none. */
    void* GetData() const noexcept;

    /** The block's capacity in bytes, 0 when the object holds none. */
    int GetCapacity() const noexcept;

    /** The block's size class (0 to 4), -1 for the unlimited list or when holding none. */
    int GetClass() const noexcept;

    /** The block record (list links, data, class, capacity); opaque outside MTemp.cpp. */
    struct Block;

private:
    explicit MTemp(Block* block) noexcept : Held(block) {}

    Block* Held = nullptr;
};
