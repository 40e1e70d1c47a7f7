// The envelope menu's bulk commands against their plain peers: importing 100,000 CSV lines
// against strtod on the same lines, and the level analysis of ten minutes of 48 kHz audio
// against a scalar per-window max-abs loop over the same windows.

#include "audio/MAudioBuffer.h"
#include "instruments/MEnvelopeCsv.h"
#include "instruments/MSampleLevelAnalyser.h"
#include "kernel/MMemoryStream.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace
{
constexpr int CsvLines = 100000;

/** 100,000 lines as the export writes them, x ascending, y spread over -1..1. */
const std::string& CsvText()
{
    static const std::string text = [] {
        std::string result;
        char line[64];
        for (int i = 0; i < CsvLines; ++i)
        {
            std::snprintf(line, sizeof line, "%.6f;%.6f\r\n", i / double(CsvLines), std::sin(i * 0.01));
            result += line;
        }
        return result;
    }();
    return text;
}

void CsvImport(benchmark::State& state)
{
    const std::string& text = CsvText();
    for (auto _ : state)
    {
        MEnvelope envelope;
        envelope.MinY = -1.0;
        MMemoryStream stream;
        stream.Attach(text.data(), static_cast<long long>(text.size()));
        const auto result = MEnvelopeCsv::Read(stream, envelope, 1, 0, 2147483647);
        benchmark::DoNotOptimize(result.Imported);
    }
    state.SetItemsProcessed(state.iterations() * CsvLines);
}
BENCHMARK(CsvImport)->Unit(benchmark::kMillisecond);

/** The peer: the same lines cut at ';' and read by strtod into a vector of pairs. */
void CsvStrtod(benchmark::State& state)
{
    const std::string& text = CsvText();
    for (auto _ : state)
    {
        std::vector<std::pair<double, double>> points;
        const char* cursor = text.c_str();
        while (*cursor != 0)
        {
            char* end = nullptr;
            const double x = std::strtod(cursor, &end);
            const double y = std::strtod(end + 1, &end);
            points.emplace_back(x, y);
            cursor = end + 2;
        }
        benchmark::DoNotOptimize(points.data());
    }
    state.SetItemsProcessed(state.iterations() * CsvLines);
}
BENCHMARK(CsvStrtod)->Unit(benchmark::kMillisecond);

constexpr int Rate = 48000;
constexpr int Frames = Rate * 600;

/** Ten minutes of a decaying, wobbling tone. */
const MAudioBuffer& TenMinutes()
{
    static MAudioBuffer buffer;
    if (buffer.Length == 0)
    {
        buffer.Create(1, Rate, Frames, 0);
        float* samples = buffer.Samples.Items[0];
        for (int i = 0; i < Frames; ++i)
            samples[i] = static_cast<float>(std::sin(i * 0.0577) * (0.5 + 0.5 * std::sin(i * 1e-5)));
    }
    return buffer;
}

/** state.range(0): frames per window (480 = Detail 0.01 s, 5 = the smallest Detail). */
void AnalyseLevels(benchmark::State& state)
{
    const MAudioBuffer& buffer = TenMinutes();
    const double detail = static_cast<double>(state.range(0)) / Rate;
    for (auto _ : state)
    {
        MEnvelope envelope;
        const auto result = MSampleLevelAnalyser::Generate(envelope, buffer, 0.0, 600.0, detail, 0, 2147483647);
        benchmark::DoNotOptimize(result.WindowFrames);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(Frames) * 4);
}
BENCHMARK(AnalyseLevels)->Arg(480)->Arg(5)->Unit(benchmark::kMillisecond);

/** The peer: the largest |sample| of each window by a plain loop, into a vector. */
void PerWindowMaxAbsLoop(benchmark::State& state)
{
    const MAudioBuffer& buffer = TenMinutes();
    const int window = static_cast<int>(state.range(0));
    const float* samples = buffer.Samples.Items[0];
    for (auto _ : state)
    {
        std::vector<float> levels;
        levels.reserve(Frames / window + 1);
        for (int start = 0; start < Frames - 1; start += window)
        {
            const int end = std::min(start + window, Frames);
            float level = 0.0f;
            for (int i = start; i < end; ++i)
                level = std::max(level, std::fabs(samples[i]));
            levels.push_back(level);
        }
        benchmark::DoNotOptimize(levels.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(Frames) * 4);
}
BENCHMARK(PerWindowMaxAbsLoop)->Arg(480)->Arg(5)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
