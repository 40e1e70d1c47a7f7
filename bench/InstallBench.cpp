// Installing a generated package (256 MB by default; KESTOWE_INSTALL_BENCH_MB sets it) through the
// install-script interpreter into the scratch home, against the tools that put the same data in
// place: `cp -r` of the tree, `zstd -d` of the tree as one Zstandard stream and `unzip` of the tree
// as a ZIP archive. Items compressed with Zstandard (the package format's compression) and
// stored ones are installed; every run writes into a fresh folder.

#include "app/MInstallProcessing.h"
#include "kernel/MFileStream.h"
#include "kernel/MLargeResourceLibrary.h"
#include "kernel/MProgressWindowOrBar.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;

struct Fixture
{
    std::string Folder;
    std::string Tree;
    long long Bytes = 0;
    int Files = 0;
    MXmlItem Definition{MStringT<60>("Component")};

    Fixture()
    {
        long long megabytes = 256;
        if (const char* value = std::getenv("KESTOWE_INSTALL_BENCH_MB"))
            megabytes = std::max(1LL, std::atoll(value));
        Folder = std::string(std::getenv("HOME")) + "/bench";
        Tree = Folder + "/tree";
        unsigned long long state = 7;
        std::vector<char> bytes;
        MXmlItem* group = nullptr;
        while (Bytes < (megabytes << 20))
        {
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            const long long size = std::min<long long>((megabytes << 20) - Bytes, 4096LL << ((state >> 40) % 12));
            bytes.resize(static_cast<size_t>(size));
            // Text-like bytes with some noise, as documents, presets and samples mixed compress.
            for (size_t i = 0; i < bytes.size(); ++i)
            {
                state = state * 6364136223846793005ULL + 1442695040888963407ULL;
                bytes[i] = (state >> 61) == 0 ? static_cast<char>(state >> 24) : "preset gain filter "[(state >> 33) % 19];
            }
            const std::string groupName = "group" + std::to_string(Files / 64);
            if (Files % 64 == 0)
            {
                group = Definition.AddSubItem(MStringT<60>("dir"));
                group->SetAttribute(MStringT<60>("name"), MVariant(MStringT<60>(groupName.c_str())));
                group->SetAttribute(MStringT<60>("path"), MVariant(MStringT<60>(groupName.c_str())));
                group->SetAttribute(MStringT<60>("op"), MVariant(MStringT<60>("create")));
            }
            const std::string name = "item" + std::to_string(Files) + ".bin";
            fs::create_directories(Tree + "/" + groupName);
            FILE* file = std::fopen((Tree + "/" + groupName + "/" + name).c_str(), "wb");
            std::fwrite(bytes.data(), 1, bytes.size(), file);
            std::fclose(file);
            MXmlItem* item = group->AddSubItem(MStringT<60>("file"));
            item->SetAttribute(MStringT<60>("name"), MVariant(MStringT<60>(name.c_str())));
            item->SetAttribute(MStringT<60>("path"), MVariant(MStringT<60>((groupName + "/" + name).c_str())));
            item->SetAttribute(MStringT<60>("op"), MVariant(MStringT<60>("create")));
            item->SetAttribute(MStringT<60>("time"), MVariant(MStringT<60>("2024-01-01 00:00:00")));
            Bytes += size;
            ++Files;
        }
    }
    ~Fixture()
    {
        std::error_code ignored;
        fs::remove_all(Folder, ignored);
    }

    std::string Compile(int flags)
    {
        const std::string path = Folder + "/package" + std::to_string(flags) + ".pkgm";
        if (fs::exists(path))
            return path;
        MXmlItem definition;
        definition = Definition;
        MFileStream output(MStringT<60>(path.c_str()), MFileStream::FlagWrite | MFileStream::FlagCreate);
        MLargeResourceLibrary::MItemResolver resolver;
        MProgressWindowOrBar progress;
        MLargeResourceLibrary::Compile(MStringT<60>(Tree.c_str()), definition, output, resolver, progress, flags, 40);
        return path;
    }
};

Fixture& GetFixture()
{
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

void Install(benchmark::State& state, int flags)
{
    Fixture& fixture = GetFixture();
    const std::string package = fixture.Compile(flags);
    const std::string target = fixture.Folder + "/installed";
    MInstallProcessing processing;
    for (auto _ : state)
    {
        state.PauseTiming();
        fs::remove_all(target);
        MLargeResourceLibrary library;
        library.Load(MStringT<60>(package.c_str()));
        library.SetAttribute(MStringT<60>("enabled"), MVariant(static_cast<int32_t>(1)));
        library.SetAttribute(MStringT<60>("currentpath"), MVariant(MStringT<60>(target.c_str())));
        state.ResumeTiming();
        processing.Process(library, library, nullptr, true, false);
    }
    fs::remove_all(target);
    Report(state, fixture);
}

void BM_InstallZstdItems(benchmark::State& state)
{
    Install(state, MLargeResourceLibrary::FlagDataCompressed | MLargeResourceLibrary::FlagDefinitionCompressed | MLargeResourceLibrary::FlagSequential);
}

void BM_InstallStoredItems(benchmark::State& state)
{
    Install(state, MLargeResourceLibrary::FlagDefinitionCompressed | MLargeResourceLibrary::FlagSequential);
}

void BM_CpR(benchmark::State& state)
{
    Fixture& fixture = GetFixture();
    const std::string target = fixture.Folder + "/copied";
    for (auto _ : state)
    {
        state.PauseTiming();
        fs::remove_all(target);
        state.ResumeTiming();
        RunShell(state, "cp -r '" + fixture.Tree + "' '" + target + "'");
    }
    fs::remove_all(target);
    Report(state, fixture);
}

void BM_ZstdDecompress(benchmark::State& state)
{
    Fixture& fixture = GetFixture();
    const std::string archive = fixture.Folder + "/tree.tar.zst";
    RunShell(state, "tar -C '" + fixture.Tree + "' -cf - . | zstd -q -f -T1 -8 -o '" + archive + "'");
    for (auto _ : state)
        RunShell(state, "zstd -q -d -f -c '" + archive + "' > '" + fixture.Folder + "/tree.tar'");
    fs::remove(fixture.Folder + "/tree.tar");
    Report(state, fixture);
}

void BM_Unzip(benchmark::State& state)
{
    Fixture& fixture = GetFixture();
    const std::string archive = fixture.Folder + "/tree.zip";
    const std::string target = fixture.Folder + "/unzipped";
    RunShell(state, "cd '" + fixture.Tree + "' && zip -q -r '" + archive + "' .");
    for (auto _ : state)
    {
        state.PauseTiming();
        fs::remove_all(target);
        state.ResumeTiming();
        RunShell(state, "unzip -o -q '" + archive + "' -d '" + target + "'");
    }
    fs::remove_all(target);
    Report(state, fixture);
}

BENCHMARK(BM_InstallZstdItems)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_InstallStoredItems)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CpR)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ZstdDecompress)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Unzip)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
} // namespace
