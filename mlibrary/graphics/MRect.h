#pragma once

//==============================================================================
// Points and rectangles of the drawing code. Rectangles are inclusive on all four sides:
// (0, 0, -1, -1) is the usual empty rectangle and the width is Right - Left + 1.
//==============================================================================

/** A point or offset: X then Y. Copied by value. */
template <class T>
struct MVector2DT
{
    T X{};
    T Y{};

    constexpr MVector2DT() noexcept = default;
    constexpr MVector2DT(T x, T y) noexcept : X(x), Y(y) {}

    constexpr bool operator==(const MVector2DT& other) const noexcept = default;
    constexpr MVector2DT operator+(const MVector2DT& other) const noexcept { return {X + other.X, Y + other.Y}; }
    constexpr MVector2DT operator-(const MVector2DT& other) const noexcept { return {X - other.X, Y - other.Y}; }
};

/** A rectangle of four coordinates in the order left, top, right, bottom, all inclusive. */
template <class T>
struct MRectT
{
    T Left{};
    T Top{};
    T Right{};
    T Bottom{};

    constexpr MRectT() noexcept = default;
    constexpr MRectT(T left, T top, T right, T bottom) noexcept
        : Left(left), Top(top), Right(right), Bottom(bottom) {}

    constexpr bool operator==(const MRectT& other) const noexcept = default;

    /** True when the rectangle holds no pixel (right < left or bottom < top). */
    constexpr bool IsEmpty() const noexcept { return Right < Left || Bottom < Top; }
};
