// The download engine's package transfer from nginx on loopback (its MD5 list fetched, every
// 1 MiB block checked as it arrives, the file written to the package cache) beside what a user
// would do instead, `curl -o` of the same file followed by `sync -f`, and the
// two steps the transfer stands for, `curl -o /dev/null` and `md5sum` of the same file; and the
// check of a cached file against its list (GetVerifiedSize, what the installation would cost if it
// read the file again) beside `md5sum` of it. The transfer also runs into a memory-backed settings
// folder, to tell the disk's share apart. The package (random bytes, with its ".md5" list), the
// test CA and nginx are made in a private folder at start and removed at exit.
// KESTOWE_BENCH_HTTP_MIB sets the package size in MiB (default 512); the full-size figure:
//   KESTOWE_BENCH=DownloadEngineBench KESTOWE_BENCH_HTTP_MIB=1024 ./bench.sh

#include "app/MStowbayEngine.h"
#include "app/MStowbayGlobals.h"
#include "app/MStowbayItems.h"
#include "kernel/MMemoryStream.h"

#include "../tests/net/MNetTestServers.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace
{
using namespace MNetTest;

MStringT<60> Text(const std::string& text)
{
    return MStringT<60>(text.c_str());
}

/** nginx serving "KWPKG/Big/Big_1.0.pkgm", and an engine whose settings folder is private. */
class BenchSetup
{
public:
    BenchSetup()
    {
        const char* mib = std::getenv("KESTOWE_BENCH_HTTP_MIB");
        Size = (mib && std::atoll(mib) > 0 ? std::atoll(mib) : 512) * 1048576LL;
        Folder = MakeTempFolder("kestowe-enginebench-");
        std::filesystem::create_directories(Folder + "/files/KWPKG/Big");
        std::filesystem::create_directories(Folder + "/settings");
        Certificates = std::make_unique<MTestCertificates>(Folder);
        Package = MakePackage(Folder + "/files/KWPKG/Big", "Big_1.0.pkgm", Size);
        Nginx = std::make_unique<MNginxServer>(Folder + "/nginx", Folder + "/files", *Certificates);
        MHTTPStream::SetAdditionalCertificates(ReadText(Certificates->CA));
        SettingsPath = Text(Folder + "/settings");
        Server = Text(Nginx->Url("/files"));
        MMemoryStream definition;
        const std::string text = "<Definition><files path=\"KWPKG/Big\" flags=\"global\"/></Definition>";
        definition.Write(text.data(), static_cast<long long>(text.size()));
        definition.Seek(0, MStream::SeekFromStart);
        Engine.Definition.LoadXML(definition);
        Engine.FillPackageItems();
        Engine.PackageItems[0]->Version = "1.0";
        Local = Folder + "/settings/KWPKG/Big/Big_1.0.pkgm";
    }

    ~BenchSetup()
    {
        Nginx.reset();
        std::error_code ignored;
        std::filesystem::remove_all(Folder, ignored);
    }

    long long Size = 0;
    std::string Folder;
    std::string Local;
    std::unique_ptr<MTestCertificates> Certificates;
    MPackage Package;
    std::unique_ptr<MNginxServer> Nginx;
    MStowbayEngine Engine;
};

BenchSetup& Setup()
{
    static BenchSetup setup;
    return setup;
}

/**
 * One package run step: list, transfer with block checks, the file in the cache, and the check
 * the installation makes of the file before it opens it (which reads nothing after a transfer
 * that checked every block).
 */
void BM_EnginePackageDownload(benchmark::State& state)
{
    BenchSetup& setup = Setup();
    MStowbayEngine::MPackageItem& package = *setup.Engine.PackageItems[0];
    for (auto _ : state)
    {
        state.PauseTiming();
        std::filesystem::remove(setup.Local);
        package.Download = true;
        package.Install = false;
        state.ResumeTiming();
        setup.Engine.ProcessOne();
        if (!package.Downloaded)
        {
            state.SkipWithError("the transfer failed");
            break;
        }
        setup.Engine.VerifyPackageFile(package);
    }
    state.SetBytesProcessed(state.iterations() * setup.Size);
}
BENCHMARK(BM_EnginePackageDownload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

/** What a user would do instead: the file fetched into the same folder and synced to the disk. */
void BM_CurlToFileAndSync(benchmark::State& state)
{
    BenchSetup& setup = Setup();
    const std::string target = setup.Folder + "/settings/KWPKG/Big/curl.pkgm";
    const std::string command = "curl -s -S -o " + Quote(target) + " --cacert " + Quote(setup.Certificates->CA) + " " +
                                Quote(setup.Nginx->Url("/files/KWPKG/Big/Big_1.0.pkgm")) + " && sync -f " + Quote(target);
    std::filesystem::create_directories(std::filesystem::path(target).parent_path());
    for (auto _ : state)
    {
        state.PauseTiming();
        std::filesystem::remove(target);
        state.ResumeTiming();
        if (std::system(command.c_str()) != 0)
        {
            state.SkipWithError("curl failed");
            break;
        }
    }
    std::filesystem::remove(target);
    state.SetBytesProcessed(state.iterations() * setup.Size);
}
BENCHMARK(BM_CurlToFileAndSync)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

/** The same with the settings folder in memory, to tell the disk's share from the engine's. */
void BM_EnginePackageDownloadToMemoryFolder(benchmark::State& state)
{
    BenchSetup& setup = Setup();
    if (!std::filesystem::is_directory("/dev/shm"))
    {
        state.SkipWithError("no /dev/shm");
        return;
    }
    const std::string folder = "/dev/shm/" + std::filesystem::path(setup.Folder).filename().string();
    std::filesystem::create_directories(folder);
    const MStringT<60> onDisk = SettingsPath;
    SettingsPath = Text(folder);
    MStowbayEngine::MPackageItem& package = *setup.Engine.PackageItems[0];
    for (auto _ : state)
    {
        state.PauseTiming();
        std::filesystem::remove_all(folder + "/KWPKG");
        package.Download = true;
        package.Install = false;
        state.ResumeTiming();
        setup.Engine.ProcessOne();
        if (!package.Downloaded)
            state.SkipWithError("the transfer failed");
    }
    SettingsPath = onDisk;
    std::filesystem::remove_all(folder);
    state.SetBytesProcessed(state.iterations() * setup.Size);
}
BENCHMARK(BM_EnginePackageDownloadToMemoryFolder)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_CurlOnly(benchmark::State& state)
{
    BenchSetup& setup = Setup();
    const std::string command = "curl -s -S -o /dev/null --cacert " + Quote(setup.Certificates->CA) + " " +
                                Quote(setup.Nginx->Url("/files/KWPKG/Big/Big_1.0.pkgm"));
    for (auto _ : state)
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("curl failed");
    state.SetBytesProcessed(state.iterations() * setup.Size);
}
BENCHMARK(BM_CurlOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_Md5sumOnly(benchmark::State& state)
{
    BenchSetup& setup = Setup();
    const std::string command = "md5sum " + Quote(setup.Package.Path) + " > /dev/null";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("md5sum failed");
    state.SetBytesProcessed(state.iterations() * setup.Size);
}
BENCHMARK(BM_Md5sumOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

/** A cached file checked against its list, block by block. */
void BM_GetVerifiedSize(benchmark::State& state)
{
    BenchSetup& setup = Setup();
    MStringList digests;
    int64_t size = 0;
    if (!MStowbayEngine::ReadMD5List(Text(setup.Package.Path + ".md5"), digests, size))
    {
        state.SkipWithError("the list cannot be read");
        return;
    }
    for (auto _ : state)
        if (MStowbayEngine::GetVerifiedSize(Text(setup.Package.Path), digests, size) != size)
            state.SkipWithError("the file does not verify");
    state.SetBytesProcessed(state.iterations() * setup.Size);
}
BENCHMARK(BM_GetVerifiedSize)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
} // namespace
