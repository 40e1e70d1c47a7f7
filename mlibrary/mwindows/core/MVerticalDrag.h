#pragma once

#include <cstdint>

/**
 * The arithmetic of the value controls edited by dragging the mouse up and down (knobs, rotators,
 * value buttons, vertical sliders): pointer movement to value steps, with the remainder carried
 * from move to move so that slow drags lose nothing. A plain value; the GUI thread's.
 *
 * Drag units are 4 per logical pixel. A continuous value moves 16 steps per logical pixel (4 with
 * Command or the middle button); a value with n distinct values (n up to 500) moves one step per
 * 1000 / n units; a custom distance moves one step per CustomDragPixels units, four times that
 * with Command.
 */
struct MVerticalDrag
{
    /** Units per step for a value with `availableValues` distinct values (0: continuous): 1000 / n for 1..1000, else 1. */
    static int UnitsPerStepFor(int availableValues) noexcept;

    /** Steps of a wheel turn of `delta` (120 a notch): 4 per notch, at least 4 for any turn, 0 for none. */
    static int WheelSteps(int delta) noexcept;

    /** Drag units of a move of `pixels` (upwards positive) on a screen of `dpiFactor`, rounded to even. */
    static int Units(int pixels, double dpiFactor) noexcept;

    /** A drag distance of its own per step; pixels at least 1. */
    void SetCustomDragPixels(int pixels) noexcept;

    /**
     * The steps for `units` more drag units; the part that makes no whole step stays in
     * DragRemainder. Command slows custom drags by four; Command or the middle button keep a
     * continuous value from moving four steps per unit.
     */
    int Move(int units, bool command, bool middleButton) noexcept;

    /** Units for one step (at least 1). */
    std::int32_t UnitsPerStep = 1;
    /** Units carried to the next move, smaller in magnitude than the divisor in use. */
    std::int32_t DragRemainder = 0;
    /** When positive, the units per step SetCustomDragPixels chose; 0: none. */
    std::int32_t CustomDragPixels = 0;
};
