#include "instruments/MSampleLevelAnalyser.h"

#include "audio/MAudioBuffer.h"
#include "vector/MArrayReduce.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
/** round(value), halves to even, limited to low..high; not a number gives low. */
int64_t RoundInto(double value, int64_t low, int64_t high) noexcept
{
    if (!(value > static_cast<double>(low)))
        return low;
    if (value >= static_cast<double>(high))
        return high;
    return static_cast<int64_t>(std::nearbyint(value));
}
} // namespace

int64_t MSampleLevelAnalyser::GetWindowFrames(double detail, double sampleRate, int64_t length) noexcept
{
    return RoundInto(detail * sampleRate, 1, std::max<int64_t>(length, 1));
}

MSampleLevelAnalyser::Result MSampleLevelAnalyser::Generate(MEnvelope& envelope, const MAudioBuffer& sample,
                                                            double start, double end, double detail, int minPoints,
                                                            int maxPoints)
{
    Result result;
    if (sample.ChannelCount < 1 || sample.Samples.Count < 1 || sample.Length < 1)
        return result;
    const int64_t length = sample.Length;
    const int64_t last = length - 1;
    const double rate = sample.SampleRate;
    const int64_t s = RoundInto(start * rate, 0, last);
    const int64_t e = RoundInto(end * rate, -1, last);
    int64_t n = GetWindowFrames(detail, rate, length);
    int64_t windows = e > s ? (e - s + n - 1) / n : 0;
    if (windows > maxPoints)
    {
        result.Cut = true;
        windows = std::max(maxPoints, 0);
        n = windows > 0 ? (e - s + windows - 1) / windows : n;
        windows = windows > 0 ? (e - s + n - 1) / n : 0;
    }
    result.WindowFrames = n;
    if (windows < minPoints)
        return result;

    const float* samples = sample.Samples.Items[0];
    std::vector<float> levels(static_cast<size_t>(windows));
    float loudest = 0.0f;
    for (int64_t k = 0; k < windows; ++k)
    {
        const int64_t u = s + k * n;
        levels[static_cast<size_t>(k)] =
            MArray_GetMaxAbs_FloatPtr(samples + u, static_cast<int>(std::min(length - u, n)));
        loudest = std::max(loudest, levels[static_cast<size_t>(k)]);
    }

    envelope.Points.Clear(0, 0);
    envelope.CountChange();
    envelope.Points.AllocateSpecific(static_cast<int>(windows));
    const double scale = (envelope.MaxY - envelope.MinY) / std::max(static_cast<double>(loudest), 1e-10);
    for (int64_t k = 0; k < windows; ++k)
    {
        const double x = static_cast<double>(k * n) * (envelope.MaxX - envelope.MinX) / static_cast<double>(e - s) +
                         envelope.MinX;
        envelope.Points.Add(new MEnvelopeItem(x, levels[static_cast<size_t>(k)] * scale + envelope.MinY, 0.0));
    }
    envelope.Sort();
    envelope.RepairFull();
    result.Applied = true;
    return result;
}
