// Installing and removing packages of the shapes real ones have, through the install-script
// interpreter with the application log open as in a run, beside what a user would otherwise do
// with the same tree in the same run:
// - "small": 20,000 files of 2 KB in 100 folders;
// - "medium": 200 files of 5 MiB;
// - "large": one file of 1 GiB;
// - "medium-zstd": the medium tree with its items compressed (Zstandard).
// An installation counts until its files are on the disk (the interpreter syncs them before it
// returns), against `tar -xf` of the same tree as one archive followed by `sync -f` of the target;
// a removal against `rm -rf` of the same tree. Packages store their items as the demo server's do.
// Every timed run starts on a synced file system, and writes into a fresh folder.
//
// KESTOWE_INSTALL_BENCH_SHAPES names the shapes to run (default "small medium large"); without
// KESTOWE_INSTALL_BENCH_FULL=1 the big shapes are cut down (medium: 40 files, large: 256 MiB)
// so that a default ./bench.sh stays short. The full-size figures:
//   KESTOWE_BENCH=InstallBench KESTOWE_INSTALL_BENCH_FULL=1 ./bench.sh
// The counter "peak_rss_MiB" of an installation is the process's peak resident size while it
// ran (the peak is reset before each run), as /usr/bin/time -v reports it for a silent install.

#include "app/MInstallProcessing.h"
#include "app/MStowbayGlobals.h"
#include "kernel/MFile.h"
#include "kernel/MFileStream.h"
#include "kernel/MFileSystemRoot.h"
#include "kernel/MLargeResourceLibrary.h"
#include "kernel/MModule.h"
#include "kernel/MProgressWindowOrBar.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;

struct Shape
{
    std::string Name;
    int Folders = 0;
    int Files = 0;
    long long FileSize = 0;
    uint32_t Flags = MLargeResourceLibrary::FlagDefinitionCompressed | MLargeResourceLibrary::FlagSequential;
};

bool Full()
{
    const char* value = std::getenv("KESTOWE_INSTALL_BENCH_FULL");
    return value && std::string(value) == "1";
}

std::vector<Shape> ChosenShapes()
{
    const bool full = Full();
    const std::vector<Shape> known = {
        {"small", 100, 20000, 2048},
        {"medium", 1, full ? 200 : 40, 5LL << 20},
        {"large", 1, 1, full ? 1LL << 30 : 256LL << 20},
        {"medium-zstd", 1, full ? 200 : 40, 5LL << 20,
         MLargeResourceLibrary::FlagDataCompressed | MLargeResourceLibrary::FlagDefinitionCompressed | MLargeResourceLibrary::FlagSequential},
    };
    const char* value = std::getenv("KESTOWE_INSTALL_BENCH_SHAPES");
    std::istringstream names(value && *value ? value : "small medium large");
    std::vector<Shape> chosen;
    for (std::string name; names >> name;)
        for (const Shape& shape : known)
            if (shape.Name == name)
                chosen.push_back(shape);
    return chosen;
}

std::string Quote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

bool RunShell(benchmark::State& state, const std::string& command)
{
    if (std::system(command.c_str()) == 0)
        return true;
    state.SkipWithError(("failed: " + command).c_str());
    return false;
}

/** The tree, its package and its tar archive, made once per shape below the scratch home. */
struct Fixture
{
    explicit Fixture(const Shape& shape) : Kind(shape)
    {
        Folder = std::string(std::getenv("HOME")) + "/bench-" + shape.Name;
        Tree = Folder + "/tree";
        Package = Folder + "/package.pkgm";
        Archive = Folder + "/tree.tar";
        fs::remove_all(Folder);
        MXmlItem definition{MStringT<60>("Component")};
        std::vector<char> bytes(static_cast<size_t>(std::min<long long>(shape.FileSize, 1LL << 20)));
        unsigned long long seed = 7;
        const int perFolder = (shape.Files + shape.Folders - 1) / shape.Folders;
        for (int folder = 0; folder < shape.Folders; ++folder)
        {
            const std::string folderName = "folder" + std::to_string(folder);
            MXmlItem* dir = definition.AddSubItem(MStringT<60>("dir"));
            dir->SetAttribute(MStringT<60>("name"), MVariant(MStringT<60>(folderName.c_str())));
            dir->SetAttribute(MStringT<60>("path"), MVariant(MStringT<60>(folderName.c_str())));
            dir->SetAttribute(MStringT<60>("op"), MVariant(MStringT<60>("create")));
            fs::create_directories(Tree + "/" + folderName);
            for (int file = folder * perFolder; file < std::min(shape.Files, (folder + 1) * perFolder); ++file)
            {
                const std::string name = "item" + std::to_string(file) + ".bin";
                const std::string path = folderName + "/" + name;
                FILE* output = std::fopen((Tree + "/" + path).c_str(), "wb");
                for (long long written = 0; written < shape.FileSize; written += static_cast<long long>(bytes.size()))
                {
                    // Samples and other data that hardly compress, with some runs that do.
                    for (char& byte : bytes)
                    {
                        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
                        byte = (seed >> 62) == 0 ? 'a' : static_cast<char>(seed >> 33);
                    }
                    std::fwrite(bytes.data(), 1, static_cast<size_t>(std::min<long long>(shape.FileSize - written, bytes.size())), output);
                }
                std::fclose(output);
                MXmlItem* item = dir->AddSubItem(MStringT<60>("file"));
                item->SetAttribute(MStringT<60>("name"), MVariant(MStringT<60>(name.c_str())));
                item->SetAttribute(MStringT<60>("path"), MVariant(MStringT<60>(path.c_str())));
                item->SetAttribute(MStringT<60>("op"), MVariant(MStringT<60>("create")));
                item->SetAttribute(MStringT<60>("time"), MVariant(MStringT<60>("2024-01-01 00:00:00")));
            }
        }
        MFile::WriteInOneStep(MStringT<60>(Package.c_str()), MFile::InOneStep(), [&](MFileStream& output) {
            MLargeResourceLibrary::MItemResolver resolver;
            MProgressWindowOrBar progress;
            MLargeResourceLibrary::Compile(MStringT<60>(Tree.c_str()), definition, output, resolver, progress, static_cast<int>(shape.Flags), 40);
        });
        if (std::system(("tar -C " + Quote(Tree) + " -cf " + Quote(Archive) + " .").c_str()) != 0)
            Archive.clear();
        Bytes = static_cast<long long>(shape.Files) * shape.FileSize;
    }

    ~Fixture()
    {
        std::error_code ignored;
        fs::remove_all(Folder, ignored);
    }

    Fixture(const Fixture&) = delete;
    Fixture& operator=(const Fixture&) = delete;

    Shape Kind;
    std::string Folder;
    std::string Tree;
    std::string Package;
    std::string Archive;
    long long Bytes = 0;
};

Fixture& GetFixture(const Shape& shape)
{
    static std::map<std::string, std::unique_ptr<Fixture>> fixtures;
    std::unique_ptr<Fixture>& fixture = fixtures[shape.Name];
    if (!fixture)
    {
        // Only one shape's tree at a time, so that the full shapes need no more than twice 1 GiB.
        fixtures.clear();
        fixture = std::make_unique<Fixture>(shape);
    }
    return *fixture;
}

/** The log of a run, as a silent run has it, in the scratch home. */
void OpenLog()
{
    static const bool opened = [] {
        SettingsPath = MModule::GetDataPath_User(MStringT<60>("Downloader"), 0);
        fs::create_directories(MFileSystemRoot::GetNativePath(SettingsPath));
        OpenApplicationLog(true);
        SilentInstall = true;
        return true;
    }();
    (void)opened;
}

/** Empties the folder and lets the system write out what is pending, so that no run pays for another's. */
bool Settle(benchmark::State& state, const std::string& folder)
{
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    fs::create_directories(fs::path(folder).parent_path());
    return RunShell(state, "sync -f " + Quote(fs::path(folder).parent_path().string()));
}

void Report(benchmark::State& state, const Fixture& fixture)
{
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * fixture.Bytes);
    state.counters["files"] = fixture.Kind.Files;
}

/** Resets the process's peak resident size to the present one (false where the system cannot). */
bool ResetPeakResident()
{
    return static_cast<bool>(std::ofstream("/proc/self/clear_refs") << "5");
}

/** The process's peak resident size in MiB since the last reset (VmHWM). */
double PeakResidentMiB()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return static_cast<double>(std::stoll(line.substr(6))) / 1024.0;
    return 0;
}

/** Runs the package's script on the target: an installation, or with `uninstall` a removal. */
void RunPackage(const Fixture& fixture, const std::string& target, bool uninstall)
{
    static MInstallProcessing processing;
    MLargeResourceLibrary library;
    library.Load(MStringT<60>(fixture.Package.c_str()));
    library.SetAttribute(MStringT<60>("enabled"), MVariant(static_cast<int32_t>(1)));
    library.SetAttribute(MStringT<60>("currentpath"), MVariant(MStringT<60>(target.c_str())));
    processing.Process(library, library, nullptr, true, uninstall);
}

void Install(benchmark::State& state, const Shape& shape)
{
    OpenLog();
    Fixture& fixture = GetFixture(shape);
    const std::string target = fixture.Folder + "/installed";
    double peak = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        if (!Settle(state, target))
            break;
        const bool measured = ResetPeakResident();
        state.ResumeTiming();
        RunPackage(fixture, target, false);
        state.PauseTiming();
        if (measured)
            peak = std::max(peak, PeakResidentMiB());
        state.ResumeTiming();
    }
    Settle(state, target);
    Report(state, fixture);
    state.counters["peak_rss_MiB"] = peak;
}

void TarExtract(benchmark::State& state, const Shape& shape)
{
    Fixture& fixture = GetFixture(shape);
    const std::string target = fixture.Folder + "/extracted";
    for (auto _ : state)
    {
        state.PauseTiming();
        if (!Settle(state, target))
            break;
        fs::create_directories(target);
        state.ResumeTiming();
        if (!RunShell(state, "tar -xf " + Quote(fixture.Archive) + " -C " + Quote(target) + " && sync -f " + Quote(target)))
            break;
    }
    Settle(state, target);
    Report(state, fixture);
}

/** Puts the tree in place with tar and syncs it, untimed, for a removal to take away. */
bool PlaceTree(benchmark::State& state, const Fixture& fixture, const std::string& target)
{
    if (!Settle(state, target))
        return false;
    fs::create_directories(target);
    return RunShell(state, "tar -xf " + Quote(fixture.Archive) + " -C " + Quote(target) + " && sync -f " + Quote(target));
}

void Remove(benchmark::State& state, const Shape& shape)
{
    OpenLog();
    Fixture& fixture = GetFixture(shape);
    const std::string target = fixture.Folder + "/installed";
    for (auto _ : state)
    {
        state.PauseTiming();
        if (!PlaceTree(state, fixture, target))
            break;
        state.ResumeTiming();
        RunPackage(fixture, target, true);
    }
    if (fs::exists(target))
        state.SkipWithError("the removal left the target folder");
    Settle(state, target);
    Report(state, fixture);
}

void RmRf(benchmark::State& state, const Shape& shape)
{
    Fixture& fixture = GetFixture(shape);
    const std::string target = fixture.Folder + "/extracted";
    for (auto _ : state)
    {
        state.PauseTiming();
        if (!PlaceTree(state, fixture, target))
            break;
        state.ResumeTiming();
        if (!RunShell(state, "rm -rf " + Quote(target)))
            break;
    }
    Settle(state, target);
    Report(state, fixture);
}

// Ours and the peer alternate shape by shape, so that both meet the same machine.
const bool Registered = [] {
    for (const Shape& shape : ChosenShapes())
    {
        const auto add = [&shape](const char* name, void (*run)(benchmark::State&, const Shape&)) {
            benchmark::RegisterBenchmark((std::string(name) + "/" + shape.Name).c_str(), [run, shape](benchmark::State& state) { run(state, shape); })
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->Iterations(3);
        };
        add("BM_Install", Install);
        add("BM_TarExtractSync", TarExtract);
        add("BM_Remove", Remove);
        add("BM_RmRf", RmRf);
    }
    return true;
}();
} // namespace
