// The "{0}" formatter against the C library's snprintf on comparable templates. snprintf writes
// 8-bit text into a stack buffer; the formatter builds a 16-bit MStringT<60> (inline up to 59
// characters, a heap block beyond), so the comparison includes the string the caller receives.

#include "kernel/MStringFormatter.h"

#include <benchmark/benchmark.h>

#include <cstdio>

namespace
{
// The counter changes both numbers on each pass, so no pass can reuse the text of the one before.
// The first text is "0 of 7". The string lives for one pass, which puts its construction and
// release inside the measured time.
void FormatterIntegers(benchmark::State& state)
{
    long long i = 0;
    for (auto _ : state)
    {
        MStringT<60> text;
        text = MStringT<60>::Format("{0} of {1}").arg(i).arg(i + 7);
        benchmark::DoNotOptimize(text);
        ++i;
    }
}
BENCHMARK(FormatterIntegers);

void SnprintfIntegers(benchmark::State& state)
{
    long long i = 0;
    for (auto _ : state)
    {
        // Two 64-bit numbers take at most 20 characters each, so with " of " and the terminator 45
        // bytes are enough.
        char text[64];
        std::snprintf(text, sizeof(text), "%lld of %lld", i, i + 7);
        benchmark::DoNotOptimize(text);
        ++i;
    }
}
BENCHMARK(SnprintfIntegers);

void FormatterPaddedIntegers(benchmark::State& state)
{
    long long i = 0;
    for (auto _ : state)
    {
        MStringT<60> text;
        text = MStringT<60>::Format("{0:04}-{1:02}-{2:02} {3:x08}").arg(2000 + i % 100).arg(i % 12 + 1).arg(i % 28 + 1).arg(i);
        benchmark::DoNotOptimize(text);
        ++i;
    }
}
BENCHMARK(FormatterPaddedIntegers);

void SnprintfPaddedIntegers(benchmark::State& state)
{
    long long i = 0;
    for (auto _ : state)
    {
        char text[64];
        // The remainders keep the fields in range: years 2000 to 2099, months 1 to 12, days 1 to
        // 28. For i = 13 the text is "2013-02-14 0000000D".
        std::snprintf(text, sizeof(text), "%04lld-%02lld-%02lld %08llX", 2000 + i % 100, i % 12 + 1, i % 28 + 1, i);
        benchmark::DoNotOptimize(text);
        ++i;
    }
}
BENCHMARK(SnprintfPaddedIntegers);

void FormatterDoubles(benchmark::State& state)
{
    double x = 0.125;
    for (auto _ : state)
    {
        MStringT<60> text;
        text = MStringT<60>::Format("{0.2} MB/s, downloaded {1.1} MB").arg(x).arg(x * 31.0);
        benchmark::DoNotOptimize(text);
        // The step moves the decimals on each pass, so the digits to convert keep changing.
        x += 0.37;
    }
}
BENCHMARK(FormatterDoubles);

void SnprintfDoubles(benchmark::State& state)
{
    double x = 0.125;
    for (auto _ : state)
    {
        char text[64];
        // The first pass has x = 0.125 and x * 31.0 = 3.875, both exact in binary. The second
        // prints as 3.9; the first is a tie at two decimals, which glibc rounds to even, giving
        // 0.12.
        std::snprintf(text, sizeof(text), "%.2f MB/s, downloaded %.1f MB", x, x * 31.0);
        benchmark::DoNotOptimize(text);
        x += 0.37;
    }
}
BENCHMARK(SnprintfDoubles);

void FormatterStrings(benchmark::State& state)
{
    // A path above 59 characters: the result lives in a heap block, as real messages do.
    const MStringT<60> path("/home/user/Library/Application Support/Brenmoor/packages/effects.pkg");
    for (auto _ : state)
    {
        MStringT<60> text;
        text = MStringT<60>::Format("File \"{0}\" could not be opened. Make sure that it exists.").arg(path);
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(FormatterStrings);

void SnprintfStrings(benchmark::State& state)
{
    const char* path = "/home/user/Library/Application Support/Brenmoor/packages/effects.pkg";
    // Hides the pointer's value from the compiler, which could otherwise see the literal behind it
    // and work out parts of the call in advance.
    benchmark::DoNotOptimize(path);
    for (auto _ : state)
    {
        // The path has 68 characters and the finished message 122, too long for the 64-byte
        // buffers used above.
        char text[256];
        std::snprintf(text, sizeof(text), "File \"%s\" could not be opened. Make sure that it exists.", path);
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(SnprintfStrings);

void FormatterMixed(benchmark::State& state)
{
    const MStringT<60> kind("package");
    const MStringT<60> name("Reverb Suite");
    const MStringT<60> remaining("2 min, 14 sec");
    double speed = 3.25;
    for (auto _ : state)
    {
        MStringT<60> text;
        // Five arguments of two kinds, strings and doubles, fill the placeholders in the order of
        // the arg calls. With speed = 3.25 the second number is 39.0, and the text, 91 characters
        // in the snprintf peer, is past the 59 that fit inline.
        text = MStringT<60>::Format("Downloading {0} {1} ... {2.2} MB/s, downloaded {3.1} MB, remaining {4}")
                   .arg(kind)
                   .arg(name)
                   .arg(speed)
                   .arg(speed * 12.0)
                   .arg(remaining);
        benchmark::DoNotOptimize(text);
        speed += 0.01;
    }
}
BENCHMARK(FormatterMixed);

void SnprintfMixed(benchmark::State& state)
{
    const char* kind = "package";
    const char* name = "Reverb Suite";
    const char* remaining = "2 min, 14 sec";
    benchmark::DoNotOptimize(kind);
    double speed = 3.25;
    for (auto _ : state)
    {
        char text[256];
        std::snprintf(text, sizeof(text), "Downloading %s %s ... %.2f MB/s, downloaded %.1f MB, remaining %s", kind,
                      name, speed, speed * 12.0, remaining);
        benchmark::DoNotOptimize(text);
        speed += 0.01;
    }
}
BENCHMARK(SnprintfMixed);
} // namespace
