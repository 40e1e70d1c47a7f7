/*
 * Turns channel 0 of an audio source into a spectrogram. GenerateBitmap checks its input, creates
 * the tasks once, finds the gain and gives each task it uses a contiguous range of lines before
 * the pool runs them. ProcessTask takes each line through a windowed frame, a forward FFT,
 * magnitudes, logarithmic frequency points and a scaled level, which GetLevelColour turns into a
 * pixel colour. Each task has its own transform, window, convertor and scratch memory, so no two
 * tasks write the same work memory or the same line.
 */
#include "audio/MAudioBufferSpectrumBitmapGenerator.h"

#include "audio/MAnalysisLists_p.h"
#include "graphics/MBitmap.h"
#include "kernel/MException.h"
#include "vector/MArrayArithmetic.h"
#include "vector/MArrayComplex.h"
#include "vector/MArrayExp.h"
#include "vector/MArrayReduce.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{
/** Points of the logarithmic frequency axis. */
constexpr int PointCount = 1024;

/**
 * The transform length for a sample rate: the power of two nearest to round(R · 4096 / 48000)
 * (the smaller one on a tie), so about 85 ms of samples; at least 2.
 */
int GetFFTLength(double sampleRate)
{
    // 44100 Hz gives 3763, which lies nearer to 4096 than to 2048, so 4096 is used. 72000 Hz gives
    // 6144, a tie between 4096 and 8192, and takes 4096.
    const double m = std::nearbyint(sampleRate * 4096.0 / 48000.0);
    if (m < 3.0)
        return m < 2.0 ? 2 : static_cast<int>(m);
    int upper = 2;
    // The bound of 2^30 stops the doubling before it overflows an int.
    while (upper < m && upper < (1 << 30))
        upper <<= 1;
    const int lower = upper / 2;
    return upper - m < m - lower ? upper : lower;
}

/** The pool's batch list view of the generator's tasks. */
struct TaskList
{
    std::vector<std::unique_ptr<MAudioBufferSpectrumBitmapGenerator::MProcessingTask>>& Tasks;

    std::size_t size() const noexcept { return Tasks.size(); }
    MThreadPool::Task* operator[](std::size_t index) const noexcept { return Tasks[index].get(); }
};
} // namespace

//==============================================================================
// Generator
//==============================================================================

MAudioBufferSpectrumBitmapGenerator::MAudioBufferSpectrumBitmapGenerator() = default;

MAudioBufferSpectrumBitmapGenerator::~MAudioBufferSpectrumBitmapGenerator() = default;

void MAudioBufferSpectrumBitmapGenerator::GenerateBitmap(const Source& source, MBitmap& bitmap, bool normalize)
{
    const int width = bitmap.GetWidth();
    const int height = bitmap.GetHeight();
    if (width <= 0 || height <= 0)
        throw MException("", "Bitmap is not initialized.", MException::CodeGeneral);
    // A buffer with no samples, or no rate to place them on the frequency axis, shows nothing.
    if (source.Length <= 0 || source.ChannelCount <= 0 || source.Channels == nullptr || source.Channels[0] == nullptr ||
        !(source.SampleRate > 0.0))
    {
        bitmap.Fill(MColor(0, 0, 0, 0));
        return;
    }
    const int lines = TimeVertical ? height : width;

    MThreadPool& pool = MThreadPool::GetFirstPool();
    // The tasks are kept for later generations, so their number stays as the thread count was on
    // the first one.
    if (Tasks.empty())
    {
        pool.Start(0, -1);
        // A pool without workers still gets one task: the calling thread renders everything.
        const int count = std::max(1, pool.GetThreadCount());
        for (int k = 0; k < count; ++k)
            Tasks.push_back(std::make_unique<MProcessingTask>(this));
    }

    float gain = 1.0f;
    if (normalize)
    {
        // The peak covers all channels although only channel 0 is drawn, so a quiet channel 0
        // keeps its level relative to the loudest channel.
        float peak = 0.0f;
        for (int channel = 0; channel < source.ChannelCount; ++channel)
            if (source.Channels[channel] != nullptr)
                peak = std::max(peak, MArray_GetMaxAbs_FloatPtr(source.Channels[channel], source.Length));
        if (source.Gain != nullptr)
            *source.Gain = peak;
        // The floor avoids a division by zero: a silent source gets a gain of 1e10, and its zero
        // samples stay zero.
        gain = 1.0f / std::max(peak, 1e-10f);
    }

    // With no more tasks than lines, each task used gets at least one line.
    const int taskCount = std::min(static_cast<int>(Tasks.size()), lines);
    for (int k = 0; k < taskCount; ++k)
    {
        MProcessingTask& task = *Tasks[k];
        // Only the address is kept, so the source must live until ProcessTasks returns; the next
        // generation sets it anew.
        task.Buffer = &source;
        task.Bitmap = &bitmap;
        task.Gain = gain;
        // Consecutive ranges meet without gap or overlap: 10 lines on 4 tasks give 0-2, 2-5, 5-7
        // and 7-10, each end excluded. The product is formed in 64 bits so that it cannot
        // overflow.
        task.FirstLine = static_cast<int>(static_cast<long long>(k) * lines / taskCount);
        task.EndLine = static_cast<int>(static_cast<long long>(k + 1) * lines / taskCount);
    }
    TaskList list{Tasks};
    pool.ProcessTasks(list, 2, 0, taskCount);
}

MColor MAudioBufferSpectrumBitmapGenerator::GetLevelColour(float v) const noexcept
{
    // A level that is not a number (from samples that are not) draws as the lowest.
    const float scaled = 5.0f * v;
    // The ramp has four segments but the factor is 5, so the last colour is reached at v = 0.8 and
    // holds above it.
    const float u = scaled > 0.0f ? std::min(scaled, 4.0f) : 0.0f;
    // At u = 4 the segment must stay 3, or Palette[s + 1] would read past the fifth colour.
    const int s = std::min(static_cast<int>(u), 3);
    const int t = static_cast<int>(std::nearbyint((u - static_cast<float>(s)) * 255.0f));
    const MColor& low = Palette[s];
    const MColor& high = Palette[s + 1];
    // The ends return the palette entries themselves because the shift by 8 divides by 256, not
    // 255: a full 255 would come out of the blend as 254.
    if (t == 255)
        return high;
    if (t == 0)
        return low;
    const auto blend = [t](unsigned char upper, unsigned char lower) {
        return static_cast<unsigned char>((upper * t + lower * (255 - t)) >> 8);
    };
    return MColor(blend(high.R, low.R), blend(high.G, low.G), blend(high.B, low.B), blend(high.A, low.A));
}

//==============================================================================
// Task
//==============================================================================

MAudioBufferSpectrumBitmapGenerator::MProcessingTask::MProcessingTask(MAudioBufferSpectrumBitmapGenerator* generator)
    : Generator(generator)
{
}

MAudioBufferSpectrumBitmapGenerator::MProcessingTask::~MProcessingTask() = default;

// The setup is repeated on each run because the sample rate, and with it the transform length, may
// differ between generations.
void MAudioBufferSpectrumBitmapGenerator::MProcessingTask::ProcessTask()
{
    const MAudioBufferSpectrumBitmapGenerator& generator = *Generator;
    const Source& source = *Buffer;
    MBitmap& bitmap = *Bitmap;
    const int width = bitmap.GetWidth();
    const int height = bitmap.GetHeight();
    const bool timeVertical = generator.TimeVertical;
    const int lines = timeVertical ? height : width;
    const int pixels = timeVertical ? width : height;

    const int n = GetFFTLength(source.SampleRate);
    const int half = n / 2;
    Convertor.Initialize(n, PointCount, source.SampleRate, 20.0, 20000.0);
    Window.Actualise(n, MSignalWindowType::Hann, false);
    FFT.SetSize(n);

    const double minDb = generator.MinDb;
    // A range of at least 1 dB keeps the later division by maxDb - minDb from dividing by zero.
    const double maxDb = std::max(minDb + 1.0, generator.MaxDb);
    const float low = static_cast<float>(std::pow(10.0, minDb / 20.0));
    const float high = static_cast<float>(std::pow(10.0, maxDb / 20.0));

    // One block serves both stages: n samples of the frame, followed by the frequency points.
    MAnalysisLists::Grow(Scratch, n + PointCount);
    float* frame = Scratch.Items;
    float* points = frame + n;
    float* magnitudes = Convertor.Magnitudes.Items;
    const float* samples = source.Channels[0];
    const long long length = source.Length;
    const bool scaled = std::fabs(Gain - 1.0f) >= 1e-10f;
    // Dividing by the sum of the window's coefficients makes the levels independent of the
    // transform length and the window's own attenuation.
    const float windowScale = Window.Sum != 0.0f ? 1.0f / Window.Sum : 1.0f;
    const bool windowScaled = std::fabs(windowScale - 1.0f) >= 1e-10f;
    const double zoomFrom = generator.ZoomFrom * PointCount;
    const double zoomSpan = (generator.ZoomTo - generator.ZoomFrom) * PointCount;

    for (int line = FirstLine; line < EndLine; ++line)
    {
        // Positions in 64 bits: the last sample defaults to the largest int.
        const double step = lines > 1 ? static_cast<double>(static_cast<long long>(generator.LastSample) - generator.FirstSample) / (lines - 1)
                                      : 0.0;
        const long long position = generator.FirstSample + static_cast<long long>(std::nearbyint(line * step));
        const long long start = position - half;
        const long long from = std::max(start, 0LL);
        const long long to = std::min(position + half - 1, length);
        // The frame still holds the previous line's transform. Zeroing it also supplies silence
        // where the frame reaches before the first sample or past the last; a line wholly outside
        // the audio draws as silence.
        std::memset(frame, 0, sizeof(float) * static_cast<std::size_t>(n));
        if (from < to)
        {
            float* target = frame + (from - start);
            const int count = static_cast<int>(to - from);
            if (scaled)
                MArray_Multiply_FloatPtr(target, samples + from, count, Gain);
            else
                std::memcpy(target, samples + from, sizeof(float) * static_cast<std::size_t>(count));
        }

        MArray_MultiplyArraysI_FloatPtr(frame, Window.Coefficients.Items, n);
        FFT.ForwardReal(frame);
        MArray_ComputeMagnitudes_FloatPtr(magnitudes, frame, half);
        if (windowScaled)
            MArray_Multiply_FloatPtr(magnitudes, magnitudes, half, windowScale);
        Convertor.ConvertMagnitudes(magnitudes, points, false, false);

        // Limiting comes before the logarithm, and the floor of 1e-15 after it keeps the
        // logarithm's argument above zero even for a very low MinDb.
        MArray_Limit_FloatPtr(points, points, PointCount, low, high);
        MArray_MaximizeValue_FloatPtr(points, points, PointCount, 1e-15f);
        MArray_Ln_FloatPtr(points, points, PointCount);
        // The factor is 20 / ln 10, which turns the natural logarithm of a magnitude into dB.
        MArray_Multiply_FloatPtr(points, points, PointCount, 8.68588924407959f);
        // Maps minDb to 0 and maxDb to 1: with -140 to 0 dB, a magnitude of 0.001 is -60 dB and
        // becomes 80 / 140, about 0.57.
        MArray_AddThenMultiply_FloatPtr(points, points, PointCount, static_cast<float>(-minDb),
                                        static_cast<float>(1.0 / (maxDb - minDb)));

        for (int j = 0; j < pixels; ++j)
        {
            // At full zoom, pixel 300 of 1000 falls on point 307.2, so it mixes points 307 and 308
            // with a weight of 0.2 on the second. The clamp keeps zoom settings outside 0 to 1
            // within the points.
            const double p = std::clamp(zoomFrom + zoomSpan * j / pixels, 0.0, PointCount - 1.0);
            const int index = static_cast<int>(p);
            const int next = std::min(index + 1, PointCount - 1);
            const float v = points[index] + (points[next] - points[index]) * static_cast<float>(p - index);
            const int x = timeVertical ? j : line;
            // Bitmap rows count from the top, so the flip puts the lowest frequency, or the first
            // time position when time is vertical, at the bottom.
            const int y = height - 1 - (timeVertical ? line : j);
            bitmap.Pixel(x, y) = generator.GetLevelColour(v);
        }
    }
}
