// Large resource library throughput on a generated tree in /tmp (1 GB by default; set
// KESTOWE_LRL_BENCH_MB for a quicker run):
// - compile on the first thread pool (items at Zstandard level 20, window 64 KiB) against
//   `zstd -20 -T0 --zstd=wlog=16` over the same files;
// - compile on one thread at level 16 (quality 80) for reference;
// - extraction from the library (read from its file in bounded pieces) against `cp -r` of the same tree.
// The tree, the library and every copy are deleted at exit.

#include "kernel/MFile.h"
#include "kernel/MFileStream.h"
#include "kernel/MKernelServices.h"
#include "kernel/MLargeResourceLibrary.h"
#include "kernel/MProgressWindowOrBar.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;

MStringT<60> Text(const std::string& utf8)
{
    MBuffer bytes;
    bytes.Attach(utf8.data(), static_cast<int64_t>(utf8.size()));
    MStringT<60> text;
    text.SetUTF8(bytes);
    return text;
}

/** Text-like bytes (words from a small vocabulary, some noise): compresses about 3:1, as documents and presets do. */
void FillSemiCompressible(std::vector<char>& bytes, unsigned long long& state)
{
    // The vocabulary holds exactly ten words, which the modulo 10 in the word draw relies on;
    // changing the list means changing that number too.
    static const char* const Words[] = {"preset ", "gain ", "frequency ", "envelope ", "<item ", "value=\"", "0.5\" ", "/>\n", "oscillator ", "filter "};
    size_t i = 0;
    while (i < bytes.size())
    {
        // A 64-bit linear congruential step. The draws below use the upper bits because the lowest
        // bits of such a generator repeat after very short periods. One draw in sixteen on average
        // has its top four bits zero and becomes noise.
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        if ((state >> 60) == 0)
        {
            // Noise: eight random bytes.
            for (int k = 0; k < 8 && i < bytes.size(); ++k)
                bytes[i++] = static_cast<char>(state >> (8 * k));
            continue;
        }
        const char* word = Words[(state >> 33) % 10];
        // The size check cuts the last word short, so the buffer is filled exactly to its end.
        for (; *word && i < bytes.size(); ++word)
            bytes[i++] = *word;
    }
}

struct Fixture
{
    std::string Folder;
    std::string Tree;
    std::string Library;
    // Uncompressed size of the tree: it ends the generating loop and is the basis of every
    // reported rate and ratio.
    long long Bytes = 0;
    int Files = 0;

    Fixture()
    {
        long long megabytes = 1024;
        // Text that is not a number converts to 0 and is raised to 1 MB, so the tree is never
        // empty.
        if (const char* value = std::getenv("KESTOWE_LRL_BENCH_MB"))
            megabytes = std::max(1LL, std::atoll(value));
        // Must be a writable array, since mkdtemp replaces the X characters in place.
        char pattern[] = "/tmp/kestowe-lrlbench-XXXXXX";
        Folder = mkdtemp(pattern);
        Tree = Folder + "/tree";
        // Beside the tree, not inside it, so that Describe does not list the library as one of its
        // own items.
        Library = Folder + "/tree.lrl";
        // The fixed seed gives the same sizes and contents on every run with the same megabyte
        // setting.
        unsigned long long state = 42;
        std::vector<char> bytes;
        // Sizes from 4 KiB to 8 MiB, spread over nested folders, as a package's items are.
        const long long target = megabytes << 20;
        while (Bytes < target)
        {
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            // The shift is 0 to 11: a draw of 3 gives 4096 << 3 = 32 KiB. The minimum trims the
            // last file so that the total lands exactly on the target.
            const long long size = std::min<long long>(target - Bytes, 4096LL << ((state >> 40) % 12));
            bytes.resize(static_cast<size_t>(size));
            FillSemiCompressible(bytes, state);
            // File 30 becomes group2/set7/item30.bin. As 7 and 23 share no factor, the files cycle
            // through 161 folders before returning to group0/set0.
            const std::string path = Tree + "/group" + std::to_string(Files % 7) + "/set" + std::to_string(Files % 23) + "/item" + std::to_string(Files) + ".bin";
            fs::create_directories(fs::path(path).parent_path());
            FILE* file = std::fopen(path.c_str(), "wb");
            std::fwrite(bytes.data(), 1, bytes.size(), file);
            std::fclose(file);
            Bytes += size;
            ++Files;
        }
    }

    ~Fixture()
    {
        std::error_code ignored;
        // The overload with an error code does not throw on a failed removal, which in a
        // destructor would end the program.
        fs::remove_all(Folder, ignored);
    }

    void Describe(MXmlItem& definition) const
    {
        std::vector<fs::path> entries;
        for (const auto& entry : fs::recursive_directory_iterator(Tree))
            entries.push_back(entry.path());
        // Directory iteration has no specified order. Sorting makes the definition repeatable and
        // puts each folder before its contents.
        std::sort(entries.begin(), entries.end());
        for (const fs::path& entry : entries)
        {
            MXmlItem* item = definition.AddSubItem(MStringT<60>(fs::is_directory(entry) ? "dir" : "file"));
            item->SetAttribute(MStringAndHashT<24>(MStringT<60>("path")), MVariant(Text(fs::relative(entry, Tree).string())));
        }
    }

    void Compile(int flags) const
    {
        // The definition is rebuilt on each call, so walking and sorting the tree counts in the
        // compile timings.
        MXmlItem definition(MStringT<60>("Package"));
        Describe(definition);
        MFile::WriteInOneStep(Text(Library), MFile::InOneStep(), [&](MFileStream& output) {
            MLargeResourceLibrary::MItemResolver resolver;
            MProgressWindowOrBar progress;
            MLargeResourceLibrary::Compile(Text(Tree), definition, output, resolver, progress, flags, 80);
        });
    }
};

Fixture& GetFixture()
{
    // Built on the first call, which each benchmark makes before its timed loop, then shared by
    // all of them and destroyed at exit.
    static Fixture fixture;
    return fixture;
}

void Report(benchmark::State& state, const Fixture& fixture)
{
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * fixture.Bytes);
    state.counters["files"] = fixture.Files;
}

void RunShell(benchmark::State& state, const std::string& command)
{
    if (std::system(command.c_str()) != 0)
        state.SkipWithError(("failed: " + command).c_str());
}

void BM_CompileParallelLevel20(benchmark::State& state)
{
    Fixture& fixture = GetFixture();
    for (auto _ : state)
        fixture.Compile(0x23);
    state.counters["ratio"] = static_cast<double>(fixture.Bytes) / static_cast<double>(fs::file_size(fixture.Library));
    Report(state, fixture);
}

void BM_ZstdCliLevel20(benchmark::State& state)
{
    Fixture& fixture = GetFixture();
    const std::string output = fixture.Folder + "/cli.zst";
    // Both paths lie in the scratch folder. The compressed files go to standard output one after
    // another, so a single file size gives the ratio.
    for (auto _ : state)
        RunShell(state, "zstd -q -f -20 -T0 --zstd=wlog=16 -r -c '" + fixture.Tree + "' > '" + output + "'");
    state.counters["ratio"] = static_cast<double>(fixture.Bytes) / static_cast<double>(fs::file_size(output));
    fs::remove(output);
    Report(state, fixture);
}

void BM_CompileSequentialLevel16(benchmark::State& state)
{
    Fixture& fixture = GetFixture();
    // 0x2B is 0x23 with bit 0x08 added; everything else passed to the compile is the same in both
    // runs.
    for (auto _ : state)
        fixture.Compile(0x2B);
    Report(state, fixture);
}

void BM_Extract(benchmark::State& state)
{
    Fixture& fixture = GetFixture();
    // Compiled here, untimed, because the benchmark before may not have run or may have left a
    // library made with other flags at this path.
    fixture.Compile(0x23);
    const std::string target = fixture.Folder + "/extracted";
    for (auto _ : state)
    {
        state.PauseTiming();
        fs::remove_all(target);
        state.ResumeTiming();
        // A new library object for each pass, so loading is timed along with extraction.
        MLargeResourceLibrary library;
        library.Load(Text(fixture.Library));
        MProgressWindowOrBar progress;
        library.ExtractFiles(Text(target), progress, nullptr, nullptr, 0);
    }
    fs::remove_all(target);
    Report(state, fixture);
}

void BM_CpR(benchmark::State& state)
{
    Fixture& fixture = GetFixture();
    const std::string target = fixture.Folder + "/copied";
    for (auto _ : state)
    {
        state.PauseTiming();
        // If the target still existed, cp would put the tree inside it as copied/tree instead of
        // creating it afresh.
        fs::remove_all(target);
        state.ResumeTiming();
        RunShell(state, "cp -r '" + fixture.Tree + "' '" + target + "'");
    }
    fs::remove_all(target);
    Report(state, fixture);
}
} // namespace

// Wall time is used because the main thread's CPU time would miss work done by pool threads and
// child processes.
BENCHMARK(BM_CompileParallelLevel20)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_ZstdCliLevel20)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_CompileSequentialLevel16)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Extract)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CpR)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
