// Throughput of the kernel's file I/O: GenerateMD5 against md5sum and OpenSSL's own MD5 on the
// same 1 GiB file, created in /tmp at start and deleted at exit.

#include "kernel/MDigestStream.h"
#include "kernel/MString.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
// Three MD5 routes hash one shared file, so their rates can be compared. Each benchmark calls
// GetFile before its timed loop; the first call builds the file and sets the root variable, which
// keeps that cost out of the timings. Each then reports iterations times this size as the bytes
// processed.
constexpr long long FileSize = 1LL << 30;

/** The benchmark file: 1 GiB of pseudo-random bytes in a private folder below /tmp. */
class BenchFile
{
public:
    BenchFile()
    {
        // mkdtemp overwrites the six X characters in place, so this must be a writable array.
        char pattern[] = "/tmp/kestowe-iobench-XXXXXX";
        if (!mkdtemp(pattern))
            std::abort();
        Folder = pattern;
        Path = Folder + "/random.bin";
        // The folder is the file-system root, so the path maps to itself.
        setenv("KESTOWE_ROOT", Folder.c_str(), 1);
        // 2^18 words of 4 bytes make 1 MiB, so the loop below writes 1024 blocks and ends exactly
        // at FileSize. A block size that does not divide FileSize would make the file longer than
        // the benchmarks report.
        std::vector<uint32_t> block(1 << 18);
        // The fixed seed gives the same bytes on every run.
        std::mt19937 random(0xB16B00B5);
        const int handle = open(Path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (handle < 0)
            std::abort();
        for (long long written = 0; written < FileSize; written += static_cast<long long>(block.size() * 4))
        {
            for (auto& word : block)
                word = random();
            // A short write also aborts, as a smaller file would falsify the throughput.
            if (write(handle, block.data(), block.size() * 4) != static_cast<ssize_t>(block.size() * 4))
                std::abort();
        }
        close(handle);
    }

    ~BenchFile()
    {
        // The file goes first because rmdir removes only an empty folder.
        unlink(Path.c_str());
        rmdir(Folder.c_str());
    }

    std::string Folder;
    std::string Path;
};

BenchFile& GetFile()
{
    static BenchFile file;
    return file;
}

void BM_GenerateMD5(benchmark::State& state)
{
    const MStringT<60> path(GetFile().Path.c_str());
    for (auto _ : state)
        benchmark::DoNotOptimize(MMD5Stream::GenerateMD5(path));
    state.SetBytesProcessed(state.iterations() * FileSize);
}

void BM_OpenSSLMD5(benchmark::State& state)
{
    const std::string& path = GetFile().Path;
    const std::unique_ptr<uint8_t[]> piece(new uint8_t[1 << 20]);
    for (auto _ : state)
    {
        const int handle = open(path.c_str(), O_RDONLY);
        EVP_MD_CTX* context = EVP_MD_CTX_new();
        EVP_DigestInit_ex(context, EVP_md5(), nullptr);
        ssize_t got;
        // Hashes got bytes, not the buffer size, since a read may return less.
        while ((got = read(handle, piece.get(), 1 << 20)) > 0)
            EVP_DigestUpdate(context, piece.get(), static_cast<size_t>(got));
        unsigned char digest[16];
        unsigned int size = 0;
        EVP_DigestFinal_ex(context, digest, &size);
        EVP_MD_CTX_free(context);
        close(handle);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(state.iterations() * FileSize);
}

void BM_Md5sum(benchmark::State& state)
{
    const std::string command = "md5sum '" + GetFile().Path + "' > /dev/null";
    for (auto _ : state)
    {
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("md5sum failed");
    }
    state.SetBytesProcessed(state.iterations() * FileSize);
}
} // namespace

// Real time matters for md5sum, whose work happens in a child process that this process's CPU time
// leaves out.
BENCHMARK(BM_GenerateMD5)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_OpenSSLMD5)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Md5sum)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
