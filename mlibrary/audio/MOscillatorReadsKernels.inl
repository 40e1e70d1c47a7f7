// The wavetable reads and the phase ramp, compiled once per build (see MOscillatorReads.h).

#include "audio/MOscillatorLanes.inl"
#include "audio/MOscillatorReads.h"

namespace
{
/** Lane block of the phase-ramp reads: `V::Lanes` samples from phase φ. */
template <class V, bool Cubic>
MVECTOR_INLINE V ReadRampLanes(const float* w, typename MOscLanes<V>::Int phase)
{
    using L = MOscLanes<V>;
    const typename L::Int j = L::ShiftRight(phase, 19);
    const V f = L::ToFloat(L::And(phase, 0x7FFFFu)) * V(1.9073486328125e-6f);
    if constexpr (Cubic)
        return OscCubic(L::Gather(w, L::Wrap(L::Add(j, -1))), L::Gather(w, j), L::Gather(w, L::Wrap(L::Add(j, 1))),
                        L::Gather(w, L::Wrap(L::Add(j, 2))), f);
    else
    {
        const V y0 = L::Gather(w, j);
        return MulAdd(L::Gather(w, L::Wrap(L::Add(j, 1))) - y0, f, y0);
    }
}

/** A single sample of the phase-ramp reads, with the guard samples. */
template <bool Cubic>
MVECTOR_INLINE float ReadRampScalar(const float* w, std::uint32_t phase)
{
    const int j = static_cast<int>(phase >> 19);
    const float f = OscPhaseFraction(phase);
    if constexpr (Cubic)
        return OscCubicScalar(w[j - 1], w[j], w[j + 1], w[j + 2], f);
    else
        return w[j] + (w[j + 1] - w[j]) * f;
}

/**
 * The phase-ramp reads. Blocks: the 8-lane build 8 lanes, then singly; the default build singly
 * for the linear read, 4 lanes then singly for the cubic one.
 */
template <bool Cubic>
MVECTOR_INLINE double ReadRamp(const MOscillatorInterpolator& interpolator, float* out, double start, double step,
                               int count)
{
    std::uint32_t phase = OscPhaseUnits(start);
    if (count <= 0)
        return OscPhaseCycles(phase);
    const std::uint32_t delta = OscPhaseUnits(step);
    const float* w = interpolator.Table;
    int n = 0;
#if MDISPATCH_EIGHT_LANES
    using Lane = MVec8F;
#else
    using Lane = MVec4F;
#endif
    if (MDISPATCH_EIGHT_LANES || Cubic)
    {
        constexpr int lanes = Lane::Lanes;
        using L = MOscLanes<Lane>;
        if (count >= lanes)
        {
            typename L::Int phases = L::Ramp(phase, delta);
            const typename L::Int advance = L::Broadcast(delta * static_cast<std::uint32_t>(lanes));
            for (; n + lanes <= count; n += lanes)
            {
                ReadRampLanes<Lane, Cubic>(w, phases).Store(out + n);
#if MDISPATCH_EIGHT_LANES
                phases = _mm256_add_epi32(phases, advance);
#else
                phases = _mm_add_epi32(phases, advance);
#endif
            }
            phase += delta * static_cast<std::uint32_t>(n);
        }
    }
    for (; n < count; ++n, phase += delta)
        out[n] = ReadRampScalar<Cubic>(w, phase);
    return OscPhaseCycles(phase);
}
} // namespace

void MDISPATCH_VARIANT(MOsc_GetFrom01ByIndices)(const MOscillatorInterpolator& interpolator, float* out,
                                                const float* positions, int count)
{
    OscReadLinearByPositions(interpolator.Table, out, positions, count);
}

void MDISPATCH_VARIANT(MOsc_GetFrom01CubicByIndices)(const MOscillatorInterpolator& interpolator, float* out,
                                                     const float* positions, int count)
{
    OscReadCubicByPositions(interpolator, out, positions, count);
}

double MDISPATCH_VARIANT(MOsc_GeneratePositions)(float* positions, double start, double step, int count)
{
    std::uint32_t phase = OscPhaseUnits(start);
    const std::uint32_t delta = OscPhaseUnits(step);
    if (count <= 0)
        return static_cast<double>(static_cast<float>(phase) * 2.32830644e-10f);
    // Blocks of a fixed length: every position is the exact phase rounded once, whatever the blocking.
    constexpr int block = MDISPATCH_EIGHT_LANES ? 32 : 8;
    int n = 0;
    for (; n + block <= count; n += block)
        for (int k = 0; k < block; ++k, phase += delta)
            positions[n + k] = static_cast<float>(OscPhaseCycles(phase));
    for (; n < count; ++n, phase += delta)
        positions[n] = static_cast<float>(OscPhaseCycles(phase));
    // The end phase in single precision with a cycle of 2^32: coarser than the reads' end phase.
    return static_cast<double>(static_cast<float>(phase) * 2.32830644e-10f);
}

double MDISPATCH_VARIANT(MOsc_GetFrom01)(const MOscillatorInterpolator& interpolator, float* out, double start,
                                         double step, int count)
{
    return ReadRamp<false>(interpolator, out, start, step, count);
}

double MDISPATCH_VARIANT(MOsc_GetFrom01Cubic)(const MOscillatorInterpolator& interpolator, float* out, double start,
                                              double step, int count)
{
    return ReadRamp<true>(interpolator, out, start, step, count);
}
