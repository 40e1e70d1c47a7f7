// Audio from outside: the custom sample of normal mode, squeezed into one cycle, and the analysis
// of a sample into one averaged period and its harmonics for the harmonics generator.

#include "instruments/MOscillator.h"

#include "audio/MPitchDetector.h"
#include "kernel/MException.h"
#include "kernel/MLocale.h"
#include "kernel/MStringFormatter.h"
#include "kernel/MTemp.h"
#include "kernel/MUnits.h"
#include "vector/MArrayArithmetic.h"
#include "vector/MArrayReduce.h"
#include "vector/MInterpolation.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr int N = MOscillator::TableLength;
} // namespace

//==============================================================================
// Custom sample

void MOscillator::LoadCustomSample(MAudioBuffer& buffer)
{
    if (buffer.Length < 1 || buffer.ChannelCount < 1)
        throw MException(MStringT<60>(), MStringT<60>::FromStaticText("The specified sample is empty."), 0);
    buffer.ResampleToLength(N, true, false);
    {
        // A render on another thread reads the custom sample: it changes under the writer lock.
        MLockerT<1> locker(Lock);
        std::memcpy(Normal.CustomSample, buffer.Samples[0], sizeof Normal.CustomSample);
        const float peak = MArray_GetMaxAbs_FloatPtr(Normal.CustomSample, N);
        if (peak > 1.0f)
            MArray_Multiply_FloatPtr(Normal.CustomSample, Normal.CustomSample, N, 1.0f / peak);
        Normal.CustomSampleLoaded = true;
        EditedChanged = true;
        RegenerateHarmonics = false;
    }
    MEventSynchronizer events;
    FireEditedChange();
}

void MOscillator::ClearCustomSample()
{
    {
        MLockerT<1> locker(Lock);
        Normal.CustomSampleLoaded = false;
        EditedChanged = true;
        RegenerateHarmonics = false;
    }
    MEventSynchronizer events;
    FireEditedChange();
}

//==============================================================================
// Sample analysis

void MOscillator::HarmonicGeneratorAnalyzeSample()
{
    MLockerT<1> locker(Lock);
    SettingsHarmonics& h = Harmonics;
    const int length = h.Sample.ChannelCount > 0 ? h.Sample.Length : 0;
    const double rate = h.Sample.SampleRate;
    if (length < N)
    {
        h.Status = MStringT<60>::FromStaticText("Sample was not loaded or is too short.");
        h.SampleAvailable = false;
        return;
    }

    // 1. Where the analysis starts and what is available from there.
    double start = std::trunc(length * h.SamplePosition);
    start = std::clamp(std::isfinite(start) ? start : 0.0, 0.0, std::max(0.0, length - 16384.0));
    const int first = static_cast<int>(start);
    const float* x = h.Sample.Samples[0] + first;
    const int available = length - first;

    // 2. Pitch, from frames of about 85 ms fed with about a second of the sample.
    auto reportNoPitch = [&h] {
        h.Status = MStringT<60>::FromStaticText("Unable to detect the sample pitch.");
        h.SampleAvailable = false;
    };
    double pitch = -1.0;
    if (rate >= 1.0 && rate <= MAudioBuffer::MaxSampleRate)
    {
        MPitchDetectorFFT detector;
        detector.Overlap = 0.5;
        detector.MinFrequency = 20.0;
        const long wanted = std::lround(rate * (256.0 / 3000.0));
        long power = 1;
        while (power < wanted)
            power *= 2;
        if (wanted < 3)
            power = wanted;
        const long frame = std::labs(power - wanted) < std::labs(power / 2 - wanted) ? power : power / 2;
        // Rates below about 18 Hz give frames of fewer than two samples, which no transform takes.
        if (frame < 2)
            return reportNoPitch();
        if (frame != detector.FFTSize)
        {
            detector.FFTSize = static_cast<int>(frame);
            detector.Actualise();
        }
        detector.InitializePitchDetector(0.5, rate, static_cast<int>(frame));
        detector.Reset();
        const long fed = std::max<long>(std::min<long>(available, std::lround(rate)), N);
        detector.Process(x, static_cast<int>(fed));
        pitch = detector.Pitch;
    }
    if (!(pitch > 10.0))
        return reportNoPitch();

    // 3. The period from the pitch, and the first upward zero crossing.
    const double period = rate / pitch;
    const int periodLength = static_cast<int>(std::min(std::floor(period), static_cast<double>(N)));
    int t = available;
    for (int i = 1; i < available; ++i)
        if (x[i - 1] < 0.0f && 0.0f <= x[i])
        {
            t = i;
            break;
        }
    const float level = t < available ? x[t] : 0.0f;

    // 4. Consecutive periods from crossing to crossing of that level, averaged.
    MTemp temp = MTemp::GetBuffer(2 * N * static_cast<int>(sizeof(float)));
    float* const sum = static_cast<float*>(temp.GetData());
    float* const cycle = sum + N;
    std::memset(sum, 0, sizeof(float) * N);
    double remaining = h.SampleAveraging;
    int count = 0;
    int found = 0;
    const int mode = h.DetectionMode;
    // The linear stretch copies the period into an 8192-sample buffer, so its search ends there;
    // a lower pitch than that has no period it can use.
    const int longest = mode == MHarmonicDetectionMode::Quick ? N : available;
    if (remaining > 0.1)
        for (;;)
        {
            if ((periodLength - 2) + t + 1 >= available)
            {
                found = periodLength - 2;
                break;
            }
            int i = std::max(periodLength - 2, 1);
            bool crossed = false;
            for (; t + i <= available - 2 && i <= longest; ++i)
                if (x[t + i - 1] < level && level <= x[t + i])
                {
                    crossed = true;
                    break;
                }
            if (!crossed)
            {
                found = available - 1 - t;
                break;
            }
            if (mode == MHarmonicDetectionMode::Quick)
            {
                std::memcpy(cycle, x + t, sizeof(float) * i);
                MInterpolation::ResizeBuffer(cycle, i, 0);
            }
            else
            {
                // Accurate by detection takes the measured length as i + (z − 1), z being the level.
                const double measured = mode == MHarmonicDetectionMode::AccurateByDetection
                                            ? static_cast<double>(static_cast<float>(i) + (level - 1.0f))
                                            : period;
                MInterpolation::ResizeBufferPeriodic(x + t, i, cycle, N, measured / 8191.0, 0);
            }
            if (remaining >= 1.0)
                MArray_AddI_FloatPtr(sum, cycle, N);
            else
                MArray_MultiplyAdd_FloatPtr(sum, cycle, N, static_cast<float>(remaining));
            ++count;
            remaining -= 1.0;
            if (remaining > 0.1)
                t += i;
            else
            {
                found = i;
                break;
            }
        }

    // 5. Normalised, kept as the sample's period and converted into harmonics.
    const float peak = MArray_GetMaxAbs_FloatPtr(sum, N);
    if (peak > 0.0001f)
        MArray_Multiply_FloatPtr(sum, sum, N, 1.0f / peak);
    h.SamplePeriod.Create(1, rate, N, false);
    std::memcpy(h.SamplePeriod.Samples[0], sum, sizeof(float) * N);
    ConvertBufferToHarmonics(sum, h.SampleMagnitudes, h.SamplePhases);

    const MLocale locale;
    const long long analysed = static_cast<long long>(found) * count;
    MStringT<60> status;
    status = MStringT<60>::Format("Sample was analyzed successfully.\nDetected pitch {0} Hz ({4}), length of a period "
                                  "{1} samples ({2}), analyzed {3}")
                 .arg(pitch)
                 .arg(found)
                 .arg(locale.TimeToStringMS(found / rate))
                 .arg(locale.TimeToStringMS(analysed / rate))
                 .arg(MFREQUENCYTOSTRINGASNOTEWITHCENTS(pitch));
    h.Status = status;
    h.SampleAvailable = true;
}
