// File copy throughput: MFile::CopyFile against cp(1) on the same 512 MiB file in /tmp. The file
// is written once at start-up and removed at exit.

#include "kernel/MFile.h"
#include "kernel/MFileSystemRoot.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
// 512 x 1,048,576 = 536,870,912 bytes. It is a whole multiple of the fixture's 1 MiB block, so the
// write loop ends on exactly this size after 512 passes, and both benchmarks can report it as the
// bytes of one copy.
constexpr long long FileSize = 512LL << 20;

struct Fixture
{
    std::string Folder;
    std::string Source;
    std::string Destination;

    Fixture()
    {
        // A writable array, since mkdtemp replaces the six X in place.
        char pattern[] = "/tmp/kestowe-copybench-XXXXXX";
        Folder = mkdtemp(pattern);
        Source = Folder + "/source.bin";
        Destination = Folder + "/copy.bin";
        std::vector<unsigned char> block(1 << 20);
        std::mt19937_64 random(1234);
        FILE* file = std::fopen(Source.c_str(), "wb");
        for (long long written = 0; written < FileSize; written += static_cast<long long>(block.size()))
        {
            // Each block gets new pseudo-random bytes, so the file has no holes or repeated blocks
            // that a file system could store more cheaply. The fixed seed gives the same contents
            // in each run.
            for (auto& byte : block)
                byte = static_cast<unsigned char>(random());
            std::fwrite(block.data(), 1, block.size(), file);
        }
        std::fclose(file);
    }

    ~Fixture()
    {
        // rmdir removes only an empty folder, so both files go first.
        unlink(Destination.c_str());
        unlink(Source.c_str());
        rmdir(Folder.c_str());
    }
};

// Built on the first call, which both benchmarks make before their timed loop, so writing the
// source is not measured.
Fixture& GetFixture()
{
    static Fixture fixture;
    return fixture;
}

void BM_MFileCopyFile(benchmark::State& state)
{
    Fixture& fixture = GetFixture();
    const MStringT<60> from = MFileSystemRoot::FromNative(fixture.Source.c_str());
    const MStringT<60> to = MFileSystemRoot::FromNative(fixture.Destination.c_str());
    for (auto _ : state)
        MFile::CopyFile(from, to);
    state.SetBytesProcessed(state.iterations() * FileSize);
}
BENCHMARK(BM_MFileCopyFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_cp(benchmark::State& state)
{
    Fixture& fixture = GetFixture();
    const std::string command = "cp '" + fixture.Source + "' '" + fixture.Destination + "'";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("cp failed");
    state.SetBytesProcessed(state.iterations() * FileSize);
}
// The copying happens in a child process, whose CPU time is not counted as this one's; wall-clock
// time covers it, along with starting the shell and cp.
BENCHMARK(BM_cp)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace
