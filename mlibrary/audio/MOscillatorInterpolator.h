#pragma once

// The record by which the oscillator hands its wavetable to the oscillator kernels.

/**
 * A single-cycle wavetable of MOscillatorInterpolator::TableLength floats. Table points at
 * sample 0; the samples at −1, TableLength and TableLength + 1 are guard samples that the owner
 * fills either periodically (w[8191], w[0], w[1]) or clamped (w[0], w[8191], w[8191]). The
 * kernels only read through Table and keep nothing after returning; Ratio and Length serve the
 * owner's playback. Passed by const reference; trivially copyable.
 */
struct MOscillatorInterpolator
{
    /** Samples in one cycle. */
    static constexpr int TableLength = 8192;

    /** Sample 0 of the wavetable (guard samples before and after it). */
    const float* Table = nullptr;
    double Ratio = 0.0;
    double Length = 0.0;
};
