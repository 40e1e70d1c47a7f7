// Changing the length of a buffer (band-limited by soxr, or cubic interpolation) and rendering a
// stretched, enveloped, panned stretch of one buffer into another.

#include "audio/MAudioBuffer.h"

#include "audio/MEnvelopeComputer.h"
#include "kernel/MException.h"
#include "kernel/MSharedLibrary.h"
#include "vector/MArrayArithmetic.h"
#include "vector/MArrayComplex.h"
#include "vector/MArrayStretch.h"

#include <soxr.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

//==============================================================================
// The libsoxr functions of the resampler. The library is opened at the first resampling, so that
// a run that resamples nothing loads neither it nor its OpenMP run-time.
//==============================================================================

#define KESTOWE_SOXR_FUNCTIONS(X)                                                                                                           \
    X(soxr_, io_spec)                                                                                                                       \
    X(soxr_, oneshot)                                                                                                                       \
    X(soxr_, quality_spec)                                                                                                                  \
    X(soxr_, runtime_spec)

namespace MSoxr
{
KESTOWE_LIBRARY_FUNCTIONS(KESTOWE_SOXR_FUNCTIONS, KESTOWE_SONAME_SOXR)
} // namespace MSoxr

namespace
{
//==============================================================================
// Band-limited resampling

/**
 * The largest length ratio one soxr pass is given. Its filter set-up grows with the ratio (a
 * second for 1:10^5, and some up-ratios near 10^6 never finish), so larger ratios go in passes.
 */
constexpr double MaxPassRatio = 1024.0;

/**
 * Resamples every channel of `source` to the length of `target` in one soxr pass: linear phase,
 * flat to 0.01 dB up to 91 % of the lower of the two Nyquist frequencies, and everything above
 * that frequency rejected (the "high quality" recipe). Output sample t lies at input position
 * t × source length / target length; the input counts as 0.0 outside its samples. Both have the
 * same channels and at least one sample. Throws MException with soxr's message.
 */
void ResamplePass(MAudioBuffer& target, const MAudioBuffer& source)
{
    const int channels = source.Samples.Count;
    std::vector<const void*> inputs(static_cast<size_t>(channels));
    std::vector<void*> outputs(static_cast<size_t>(channels));
    for (int c = 0; c < channels; ++c)
    {
        inputs[c] = source.Samples[c];
        outputs[c] = target.Samples[c];
    }
    const soxr_io_spec_t io = MSoxr::io_spec(SOXR_FLOAT32_S, SOXR_FLOAT32_S);
    const soxr_quality_spec_t quality = MSoxr::quality_spec(SOXR_HQ, 0);
    const soxr_runtime_spec_t runtime = MSoxr::runtime_spec(1);
    const size_t length = static_cast<size_t>(target.Length);
    size_t done = 0;
    const soxr_error_t error =
        MSoxr::oneshot(source.Length, target.Length, static_cast<unsigned>(channels), inputs.data(),
                     static_cast<size_t>(source.Length), nullptr, outputs.data(), length, &done, &io, &quality, &runtime);
    if (error != nullptr)
    {
        MStringT<60> text("Could not resample the audio: ");
        text << error;
        throw MException::General(text);
    }
    // A whole signal comes out complete; should soxr ever stop short, the rest is silence.
    for (int c = 0; c < channels; ++c)
        std::fill(target.Samples[c] + std::min(done, length), target.Samples[c] + length, 0.0f);
}

/**
 * Resamples the channels of `source` to the length of `target` (same channels, both non-empty),
 * in as few passes as MaxPassRatio allows. The pass at the lower rate takes the full ratio, so
 * the passes at the higher rates only refine a signal sampled far above its band, and the cut
 * edges of an intermediate signal disturb no more than a few of its own samples.
 */
void Resample(MAudioBuffer& target, const MAudioBuffer& source)
{
    const bool growing = target.Length > source.Length;
    const double ratio = growing ? static_cast<double>(target.Length) / source.Length
                                 : static_cast<double>(source.Length) / target.Length;
    const int passes = std::max(1, static_cast<int>(std::ceil(std::log(ratio) / std::log(MaxPassRatio) - 1e-9)));
    MAudioBuffer steps[2];
    const MAudioBuffer* from = &source;
    for (int pass = 1; pass < passes; ++pass)
    {
        const double length = growing ? source.Length * std::pow(MaxPassRatio, pass)
                                      : target.Length * std::pow(MaxPassRatio, passes - pass);
        MAudioBuffer& step = steps[pass % 2];
        step.Create(source.Samples.Count, source.SampleRate, static_cast<int>(length), 0);
        ResamplePass(step, *from);
        from = &step;
    }
    ResamplePass(target, *from);
}
} // namespace

//==============================================================================
// ResampleToLength

void MAudioBuffer::ResampleToLength(int length, char sinc, char scaleGain)
{
    if (length < 0)
        length = 0;
    if (length == Length)
        return;
    const int oldLength = Length;
    const double ratio = length > 0 ? static_cast<double>(oldLength) / length : 0.0;
    const float gain = scaleGain ? static_cast<float>(ratio) : 1.0f;

    MAudioBuffer resampled;
    resampled.Create(Samples.Count, SampleRate, length, 1);
    if (sinc)
    {
        if (oldLength > 0 && length > 0 && Samples.Count > 0)
            Resample(resampled, *this);
        if (scaleGain && std::fabs(gain - 1.0f) >= 1e-10)
        {
            for (int c = 0; c < resampled.Samples.Count; ++c)
                MArray_Multiply_FloatPtr(resampled.Samples[c], resampled.Samples[c], length, gain);
        }
    }
    else
        resampled.TransferStretch(0, length, *this, 0.0, ratio, gain, 0.0f, 1.0f, nullptr, 0);

    const int channels = ChannelCount;
    const double rate = SampleRate;
    TakeBlocks(resampled);
    ChannelCount = channels;
    SampleRate = rate;
}

//==============================================================================
// TransferStretch

double MAudioBuffer::TransferStretch(int start, int count, MAudioBuffer& source, double position, double step,
                                     float gain, float pan, float width, MEnvelopeComputer* envelope, char add)
{
    // Never write outside this buffer's channels.
    if (start < 0)
    {
        count += start;
        position -= static_cast<double>(start) * step;
        start = 0;
    }
    count = std::min(count, Length - start);
    if (count < 1)
        return position;
    if (!(step > 0.0) || !std::isfinite(step) || !std::isfinite(position))
    {
        if (!add)
        {
            for (int c = 0; c < Samples.Count; ++c)
                std::memset(Samples[c] + start, 0, static_cast<size_t>(count) * sizeof(float));
        }
        return position;
    }
    constexpr int Block = 1024;
    for (;;)
    {
        const int piece = std::min(count, Block);
        position = TransferStretchBlock(start, piece, source, position, step, gain, pan, width, envelope, add);
        count -= piece;
        start += piece;
        if (count <= 0)
            return position;
    }
}

double MAudioBuffer::TransferStretchBlock(int start, int count, MAudioBuffer& source, double position, double step,
                                          float gain, float pan, float width, MEnvelopeComputer* envelope, char add)
{
    const int channels = Samples.Count;
    auto silence = [&](int from, int samples) {
        if (add || samples < 1)
            return;
        for (int c = 0; c < channels; ++c)
            std::memset(Samples[c] + from, 0, static_cast<size_t>(samples) * sizeof(float));
    };

    if (position < 0.0)
    {
        const int lead = static_cast<int>(std::min<double>(count, std::ceil(-position / step)));
        silence(start, lead);
        position += lead * step;
        if (lead >= count)
            return position;
        start += lead;
        count -= lead;
        position = std::max(position, 0.0);
    }

    const int sourceChannels = source.Samples.Count;
    const double inside = std::floor((source.Length - 1 - position) / step);
    const int n = sourceChannels < 1 ? 0 : static_cast<int>(std::clamp<double>(inside, 0.0, count));
    if (n >= 1)
    {
        float factors[1024];
        if (envelope != nullptr)
        {
            envelope->SetPosition(position);
            envelope->GetIncreasing(factors, position, step, n);
            MArray_Multiply_FloatPtr(factors, factors, n, gain);
            gain = 1.0f;
        }
        const float* envelopeFactors = envelope != nullptr ? factors : nullptr;
        const int sourceEnd = source.Length - 2;
        float first[1024];
        float second[1024];
        auto readSource = [&](float* scratch, int channel) {
            MArrayStretch_CubicFastPtr(scratch, n, source.Samples[channel], sourceEnd, position, step);
        };
        // Stores or adds scratch × (gain or the factors) into one or two destinations.
        auto put = [&](float* destination, const float* scratch) {
            if (envelopeFactors)
                (add ? MArray_MultiplyArraysAdd_FloatPtr : MArray_MultiplyArrays_FloatPtr)(destination, scratch,
                                                                                         envelopeFactors, n);
            else
                (add ? MArray_MultiplyAdd_FloatPtr : MArray_Multiply_FloatPtr)(destination, scratch, n, gain);
        };
        auto putBoth = [&](float* left, float* right, const float* scratch) {
            if (envelopeFactors)
                (add ? MArray_MultiplyArrays2DstAdd_FloatPtr : MArray_MultiplyArrays2Dst_FloatPtr)(
                    left, right, scratch, envelopeFactors, n);
            else
                (add ? MArray_Multiply2DstAdd_FloatPtr : MArray_Multiply2Dst_FloatPtr)(left, right, scratch, n, gain);
        };

        const bool stereo = channels == 2 && (std::fabs(pan) >= 1e-10 || std::fabs(width - 1.0f) >= 1e-10);
        if (stereo)
        {
            readSource(first, 0);
            const float* right = first;
            float useWidth = 0.0f;
            if (sourceChannels >= 2)
            {
                readSource(second, 1);
                right = second;
                useWidth = width;
            }
            MArray_PanoramaWidening_FloatPtr(Samples[0] + start, Samples[1] + start, first, right, n, gain, pan,
                                             useWidth, add, envelopeFactors);
        }
        else if (channels == 2)
        {
            readSource(first, 0);
            if (sourceChannels == 1)
                putBoth(Samples[0] + start, Samples[1] + start, first);
            else
            {
                put(Samples[0] + start, first);
                readSource(second, 1);
                put(Samples[1] + start, second);
            }
        }
        else
        {
            for (int c = 0; c < channels; ++c)
            {
                readSource(first, c % sourceChannels);
                put(Samples[c] + start, first);
            }
        }
        position += n * step;
    }
    silence(start + std::max(n, 0), count - std::max(n, 0));
    return position;
}
