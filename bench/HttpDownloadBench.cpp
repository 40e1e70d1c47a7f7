// Loopback HTTPS download of a 1 GiB package with per-block MD5 verification, against the two
// steps it replaces run one after the other: `curl -o /dev/null` from the same nginx, then
// `md5sum` of the same file. The download also runs into a memory-backed folder, to tell the
// disk's share apart. The package (random bytes, with its ".md5" list), the test CA and nginx are
// made in a private folder below /tmp at start and removed at exit.
// KESTOWE_BENCH_HTTP_MIB sets a smaller package size in MiB for quick runs.

#include "kernel/MHTTPStream.h"

#include "../tests/net/MNetTestServers.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace
{
using namespace MNetTest;

/** nginx over TLS serving the package, and a file-system root whose system bundle is the test CA. */
class BenchServer
{
public:
    BenchServer()
    {
        const char* mib = std::getenv("KESTOWE_BENCH_HTTP_MIB");
        const long long size = (mib && std::atoll(mib) > 0 ? std::atoll(mib) : 1024) * 1048576LL;
        Folder = MakeTempFolder("kestowe-httpbench-");
        std::filesystem::create_directories(Folder + "/files");
        std::filesystem::create_directories(Folder + "/etc/ssl");
        Certificates = std::make_unique<MTestCertificates>(Folder);
        std::filesystem::copy_file(Certificates->CA, Folder + "/etc/ssl/cert.pem");
        Package = MakePackage(Folder + "/files", "package.bin", size);
        for (const std::string& digest : Package.Digests)
            List.Add(MStringT<60>(digest.c_str()));
        Nginx = std::make_unique<MNginxServer>(Folder + "/nginx", Folder + "/files", *Certificates);
        Url = Nginx->Url("/files/package.bin");
        Target = Folder + "/download.bin";
        // The folder is the file-system root, so the paths below it map to themselves.
        setenv("KESTOWE_ROOT", Folder.c_str(), 1);
    }

    ~BenchServer()
    {
        Nginx.reset();
        std::error_code ignored;
        std::filesystem::remove_all(Folder, ignored);
    }

    std::string Folder;
    std::unique_ptr<MTestCertificates> Certificates;
    MPackage Package;
    MStringList List;
    std::unique_ptr<MNginxServer> Nginx;
    std::string Url;
    std::string Target;
};

BenchServer& Server()
{
    static BenchServer server;
    return server;
}

/** The verified download into a file, as the download engine runs it. */
void BM_VerifiedDownload(benchmark::State& state)
{
    BenchServer& server = Server();
    for (auto _ : state)
    {
        MHTTPStream stream;
        stream.InitGET(server.Url.c_str(), server.Target.c_str(), 0, server.List, nullptr);
        stream.SetTotalTimeout(0);
        if (!stream.Process(5))
            state.SkipWithError("download failed");
    }
    state.SetBytesProcessed(state.iterations() * server.Package.Size);
}
BENCHMARK(BM_VerifiedDownload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

/** The same into a memory-backed folder, to tell the disk's share from the transfer's. */
void BM_VerifiedDownloadToMemoryFolder(benchmark::State& state)
{
    BenchServer& server = Server();
    if (!std::filesystem::is_directory("/dev/shm"))
    {
        state.SkipWithError("no /dev/shm");
        return;
    }
    const std::string target = "/dev/shm/" + std::filesystem::path(server.Folder).filename().string() + ".bin";
    for (auto _ : state)
    {
        MHTTPStream stream;
        stream.InitGET(server.Url.c_str(), target.c_str(), 0, server.List, nullptr);
        stream.SetTotalTimeout(0);
        if (!stream.Process(5))
            state.SkipWithError("download failed");
    }
    std::filesystem::remove(target);
    state.SetBytesProcessed(state.iterations() * server.Package.Size);
}
BENCHMARK(BM_VerifiedDownloadToMemoryFolder)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

/** The reference: curl into /dev/null, then md5sum of the served file. */
void BM_CurlThenMd5sum(benchmark::State& state)
{
    BenchServer& server = Server();
    const std::string command = "curl -s -S -o /dev/null --cacert " + Quote(server.Certificates->CA) + " " + Quote(server.Url) +
                                " && md5sum " + Quote(server.Package.Path) + " > /dev/null";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("curl or md5sum failed");
    state.SetBytesProcessed(state.iterations() * server.Package.Size);
}
BENCHMARK(BM_CurlThenMd5sum)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

/** Each step of the reference alone, to see where the time goes. */
void BM_CurlOnly(benchmark::State& state)
{
    BenchServer& server = Server();
    const std::string command = "curl -s -S -o /dev/null --cacert " + Quote(server.Certificates->CA) + " " + Quote(server.Url);
    for (auto _ : state)
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("curl failed");
    state.SetBytesProcessed(state.iterations() * server.Package.Size);
}
BENCHMARK(BM_CurlOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_Md5sumOnly(benchmark::State& state)
{
    BenchServer& server = Server();
    const std::string command = "md5sum " + Quote(server.Package.Path) + " > /dev/null";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("md5sum failed");
    state.SetBytesProcessed(state.iterations() * server.Package.Size);
}
BENCHMARK(BM_Md5sumOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
} // namespace
