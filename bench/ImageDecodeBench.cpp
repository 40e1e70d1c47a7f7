#include "graphics/MBitmap.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include <unistd.h>

//==============================================================================
// Decoding a 4000 x 3000 picture from a file: MBitmap::LoadPNG and LoadJPG against the
// command-line decoders built on the same libraries, ImageMagick's `convert x.png rgba:-` and
// libjpeg-turbo's `djpeg`, timed as whole processes (their start-up included). The files are
// made at start from a smooth picture with noise: ImageMagick writes the PNG, cjpeg the JPEG.
//==============================================================================

namespace
{
constexpr int Width = 4000;
constexpr int Height = 3000;

struct Files
{
    std::string Folder;
    std::string Png;
    std::string Jpeg;
    bool Ready = false;

    Files()
    {
        char pattern[] = "/tmp/kestowe-imagebench-XXXXXX";
        if (mkdtemp(pattern) == nullptr)
            return;
        Folder = pattern;
        Png = Folder + "/photo.png";
        Jpeg = Folder + "/photo.jpg";
        const std::string ppm = Folder + "/photo.ppm";
        FILE* file = std::fopen(ppm.c_str(), "wb");
        if (file == nullptr)
            return;
        std::fprintf(file, "P6\n%d %d\n255\n", Width, Height);
        std::mt19937 generator(11);
        std::string row(static_cast<size_t>(Width) * 3, '\0');
        for (int y = 0; y < Height; ++y)
        {
            for (int x = 0; x < Width; ++x)
            {
                const unsigned noise = generator() & 15;
                row[x * 3] = static_cast<char>((x / 16 + noise) & 255);
                row[x * 3 + 1] = static_cast<char>((y / 12 + noise) & 255);
                row[x * 3 + 2] = static_cast<char>(((x + y) / 28) & 255);
            }
            std::fwrite(row.data(), 1, row.size(), file);
        }
        std::fclose(file);
        Ready = std::system(("/usr/bin/convert " + ppm + " " + Png).c_str()) == 0 &&
                std::system(("cjpeg -quality 90 -outfile " + Jpeg + " " + ppm).c_str()) == 0;
        std::filesystem::remove(ppm);
    }

    ~Files()
    {
        if (!Folder.empty())
            std::filesystem::remove_all(Folder);
    }
};

Files& TheFiles()
{
    static Files files;
    return files;
}

MStringT<60> ToPath(const std::string& path)
{
    return MStringT<60>(path.c_str(), static_cast<int>(path.size()));
}

void BM_LoadPNG(benchmark::State& state)
{
    if (!TheFiles().Ready)
        return state.SkipWithError("fixture files could not be made");
    for (auto _ : state)
    {
        MBitmap bitmap;
        bitmap.LoadPNG(ToPath(TheFiles().Png));
        benchmark::DoNotOptimize(bitmap.Items.get());
    }
    state.SetBytesProcessed(state.iterations() * Width * Height * 4LL);
}

void BM_ConvertPNG(benchmark::State& state)
{
    if (!TheFiles().Ready)
        return state.SkipWithError("fixture files could not be made");
    const std::string command = "/usr/bin/convert png:" + TheFiles().Png + " rgba:- > /dev/null";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0)
            return state.SkipWithError("convert failed");
    state.SetBytesProcessed(state.iterations() * Width * Height * 4LL);
}

void BM_LoadJPG(benchmark::State& state)
{
    if (!TheFiles().Ready)
        return state.SkipWithError("fixture files could not be made");
    for (auto _ : state)
    {
        MBitmap bitmap;
        bitmap.LoadJPG(ToPath(TheFiles().Jpeg));
        benchmark::DoNotOptimize(bitmap.Items.get());
    }
    state.SetBytesProcessed(state.iterations() * Width * Height * 4LL);
}

// The same bitmap for every load: its buffer is reused, so the first-touch cost of 48 MB of new
// memory (large on virtual machines) is left out, as djpeg, which keeps one row, never pays it.
void BM_LoadJPGReused(benchmark::State& state)
{
    if (!TheFiles().Ready)
        return state.SkipWithError("fixture files could not be made");
    MBitmap bitmap;
    for (auto _ : state)
    {
        bitmap.LoadJPG(ToPath(TheFiles().Jpeg));
        benchmark::DoNotOptimize(bitmap.Items.get());
    }
    state.SetBytesProcessed(state.iterations() * Width * Height * 4LL);
}

void BM_Djpeg(benchmark::State& state)
{
    if (!TheFiles().Ready)
        return state.SkipWithError("fixture files could not be made");
    const std::string command = "djpeg -outfile /dev/null " + TheFiles().Jpeg;
    for (auto _ : state)
        if (std::system(command.c_str()) != 0)
            return state.SkipWithError("djpeg failed");
    state.SetBytesProcessed(state.iterations() * Width * Height * 4LL);
}
}

BENCHMARK(BM_LoadPNG)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ConvertPNG)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadJPG)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadJPGReused)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Djpeg)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
