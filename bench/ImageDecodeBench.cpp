#include "graphics/MBitmap.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

#include <sys/mman.h>
#include <unistd.h>

//==============================================================================
// Decoding a 4000 x 3000 picture from a file: MBitmap::LoadPNG and LoadJPG against the
// command-line decoders built on the same libraries, ImageMagick's `convert x.png rgba:-` and
// libjpeg-turbo's `djpeg`, timed as whole processes (their start-up included), and for JPEG
// also against libjpeg-turbo used in this process the fastest plain way: the file read into
// memory, decoded with the library's memory source straight into the rows of an RGBA buffer,
// a new buffer or a reused one as for the bitmaps, allocated and advised as MBitmap allocates its
// own. The files are made at start from a smooth
// picture with noise: ImageMagick writes the PNG, cjpeg the JPEG.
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

/**
 * A pixel buffer for libjpeg-turbo with the memory treatment MBitmap gives its own: a new[] block
 * whose whole 2 MB pages are advised as huge pages (on Linux, for buffers of two such pages or
 * more), so both sides pay the same first-touch cost.
 */
std::unique_ptr<unsigned char[]> NewPixelBuffer(size_t count)
{
    std::unique_ptr<unsigned char[]> bytes(new unsigned char[count]);
#ifdef __linux__
    constexpr std::uintptr_t HugePage = std::uintptr_t(2) << 20;
    if (count >= 2 * HugePage)
    {
        const auto start = reinterpret_cast<std::uintptr_t>(bytes.get());
        const std::uintptr_t first = (start + HugePage - 1) & ~(HugePage - 1);
        const std::uintptr_t end = (start + count) & ~(HugePage - 1);
        if (end > first)
            madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
    }
#endif
    return bytes;
}

/** The JPEG file decoded by libjpeg-turbo alone into pixels (R, G, B, 255), rows top first. */
void DecodeWithLibjpeg(const std::string& path, unsigned char* pixels)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return;
    std::fseek(file, 0, SEEK_END);
    std::vector<unsigned char> bytes(static_cast<size_t>(std::ftell(file)));
    std::fseek(file, 0, SEEK_SET);
    const size_t read = std::fread(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(read));
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(&info);
    const size_t stride = static_cast<size_t>(info.output_width) * 4;
    while (info.output_scanline < info.output_height)
    {
        JSAMPROW rows[16];
        const JDIMENSION count = std::min<JDIMENSION>(16, info.output_height - info.output_scanline);
        for (JDIMENSION i = 0; i < count; ++i)
            rows[i] = pixels + (info.output_scanline + i) * stride;
        jpeg_read_scanlines(&info, rows, count);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
}

void BM_LibjpegNewBuffer(benchmark::State& state)
{
    if (!TheFiles().Ready)
        return state.SkipWithError("fixture files could not be made");
    for (auto _ : state)
    {
        std::unique_ptr<unsigned char[]> pixels = NewPixelBuffer(size_t(Width) * Height * 4);
        DecodeWithLibjpeg(TheFiles().Jpeg, pixels.get());
        benchmark::DoNotOptimize(pixels.get());
    }
    state.SetBytesProcessed(state.iterations() * Width * Height * 4LL);
}

void BM_LibjpegReusedBuffer(benchmark::State& state)
{
    if (!TheFiles().Ready)
        return state.SkipWithError("fixture files could not be made");
    std::unique_ptr<unsigned char[]> pixels = NewPixelBuffer(size_t(Width) * Height * 4);
    for (auto _ : state)
    {
        DecodeWithLibjpeg(TheFiles().Jpeg, pixels.get());
        benchmark::DoNotOptimize(pixels.get());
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
BENCHMARK(BM_LibjpegNewBuffer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LibjpegReusedBuffer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Djpeg)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
