// The preset manager on realistic data, each beside its peer:
// - loading a presets file of 10,000 unpacked presets (about 50 MB of binary XML; each preset a
//   control state of knobs and envelopes) and packing every preset, written back, against libzstd
//   at level 5 on one thread compressing the same presets' binary XML as one stream (the
//   physical limit of packing);
// - LoadXML of a file that did not change against one statx of it (the whole cost should be that
//   query);
// - Merge of 10,000 and 100,000 packed presets (half of them new) into a tree of as many, against
//   a merge of the same names through std::unordered_map: both must grow linearly;
// - the backup of 1,000 presets files against libzstd at level 20 on each file (the level the
//   backup's parallel compilation uses), with the compressed size over the original size of each
//   as the counter "ratio".
// Everything is generated in the scratch home that bench.sh provides.

#include "kernel/MFile.h"
#include "kernel/MFileSystemRoot.h"
#include "kernel/MMemoryStream.h"
#include "kernel/MProgressWindowOrBar.h"
#include "kernel/MSystemPath.h"
#include "kernel/MXmlItem.h"
#include "mwindows/core/MPresetBase.h"
#include "mwindows/presets/MPresetBackup.h"
#include "mwindows/presets/MPresetManager.h"

#include <benchmark/benchmark.h>
#include <zstd.h>

#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unordered_map>
#include <vector>

namespace
{
namespace fs = std::filesystem;

struct Random
{
    std::uint32_t State = 0x2545F491;
    std::uint32_t Next()
    {
        State = State * 1664525u + 1013904223u;
        return State >> 8;
    }
};

MStringT<60> Text(const std::string& text)
{
    return MStringT<60>(text.data(), static_cast<int>(text.size()));
}

/** One preset as a control writes it: a state of about 5 KB of knobs, envelopes and names. */
void FillPreset(MXmlItem& preset, int index, Random& random)
{
    preset.SetAttribute("name", MVariant(Text("Preset " + std::to_string(index))));
    preset.SetAttribute("info", MVariant(Text("Made for the benchmark, number " + std::to_string(index % 97))));
    MXmlItem* state = preset.AddSubItem(MStringT<60>("state"));
    for (int knob = 0; knob < 64; ++knob)
    {
        MXmlItem* control = state->AddSubItem(Text("knob" + std::to_string(knob)));
        control->SetAttribute("value", MVariant(static_cast<double>(random.Next() % 10000) / 10000.0));
        control->SetAttribute("default", MVariant(0.5));
        control->SetAttribute("automation", MVariant(static_cast<std::int32_t>(random.Next() % 4)));
    }
    for (int envelope = 0; envelope < 4; ++envelope)
    {
        MXmlItem* points = state->AddSubItem(Text("envelope" + std::to_string(envelope)));
        std::string list;
        for (int point = 0; point < 48; ++point)
            list += std::to_string(random.Next() % 1000) + "," + std::to_string(random.Next() % 1000) + ";";
        points->SetAttribute("points", MVariant(Text(list)));
    }
}

std::string ReadFile(const std::string& native)
{
    std::ifstream stream(native, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& native, const std::string& bytes)
{
    fs::create_directories(fs::path(native).parent_path());
    std::ofstream(native, std::ios::binary) << bytes;
}

std::string UserRoot()
{
    return MFileSystemRoot::GetNativePath(MFile::SystemPath::Get(MFile::SystemPath::UserData));
}

/** The presets file of 10,000 unpacked presets and the same presets' binary XML, made once. */
struct LargeFile
{
    std::string Unpacked;
    std::string PresetsMbx;
    long long Presets = 10000;

    LargeFile()
    {
        Random random;
        MXmlItem tree(MStringT<60>("Benchpresets"));
        for (int i = 0; i < Presets; ++i)
            FillPreset(*tree.AddSubItem(MStringT<60>("preset")), i, random);
        MMemoryStream all;
        for (MXmlItem* preset = tree.GetFirstChild(); preset; preset = preset->GetNext())
            preset->SaveMBX(all, false);
        PresetsMbx.assign(reinterpret_cast<const char*>(all.GetData()), static_cast<size_t>(all.GetSize()));
        MMemoryStream file;
        tree.SaveMBX(file, false);
        Unpacked.assign(reinterpret_cast<const char*>(file.GetData()), static_cast<size_t>(file.GetSize()));
    }
    static const LargeFile& Get()
    {
        static LargeFile file;
        return file;
    }
};

void BM_LoadAndPack10000(benchmark::State& state)
{
    const LargeFile& file = LargeFile::Get();
    const std::string path = UserRoot() + "/Bench.presets";
    MPresetBase object;
    for (auto _ : state)
    {
        state.PauseTiming();
        WriteFile(path, file.Unpacked);
        auto manager = std::make_unique<MPresetManager>();
        manager->Initialize(object, "Bench", nullptr, MStringT<60>());
        state.ResumeTiming();
        manager->LoadXML();
        benchmark::DoNotOptimize(manager->PresetTree.GetChildCount());
        state.PauseTiming();
        manager.reset();
        state.ResumeTiming();
    }
    state.counters["file_MB"] = static_cast<double>(file.Unpacked.size()) / 1e6;
    state.SetBytesProcessed(state.iterations() * static_cast<long long>(file.Unpacked.size()));
}

void BM_Zstd5OneThreadSamePresets(benchmark::State& state)
{
    const LargeFile& file = LargeFile::Get();
    std::vector<char> output(ZSTD_compressBound(file.PresetsMbx.size()));
    std::unique_ptr<ZSTD_CCtx, size_t (*)(ZSTD_CCtx*)> context(ZSTD_createCCtx(), ZSTD_freeCCtx);
    ZSTD_CCtx_setParameter(context.get(), ZSTD_c_compressionLevel, 5);
    ZSTD_CCtx_setParameter(context.get(), ZSTD_c_nbWorkers, 0);
    for (auto _ : state)
    {
        const size_t written = ZSTD_compress2(context.get(), output.data(), output.size(), file.PresetsMbx.data(), file.PresetsMbx.size());
        benchmark::DoNotOptimize(written);
    }
    state.counters["presets_MB"] = static_cast<double>(file.PresetsMbx.size()) / 1e6;
    state.SetBytesProcessed(state.iterations() * static_cast<long long>(file.PresetsMbx.size()));
}

//==============================================================================
// The unchanged test

void BM_LoadXMLUnchanged(benchmark::State& state)
{
    MPresetBase object;
    MPresetManager manager;
    manager.Initialize(object, "Small", nullptr, MStringT<60>());
    WriteFile(UserRoot() + "/Small.presets", "<Smallpresets><preset name=\"a\"><state v=\"1\"/></preset></Smallpresets>");
    manager.LoadXML();
    for (auto _ : state)
        manager.LoadXML();
}

void BM_StatxOfTheFile(benchmark::State& state)
{
    const std::string path = UserRoot() + "/Small.presets";
    WriteFile(path, "<Smallpresets/>");
    struct statx info;
    for (auto _ : state)
        benchmark::DoNotOptimize(::statx(AT_FDCWD, path.c_str(), 0, STATX_SIZE | STATX_MTIME | STATX_INO, &info));
}

//==============================================================================
// Merging

/** Packed-looking presets 0 … count-1 (names only matter to the merge), from first on. */
std::unique_ptr<MXmlItem> PackedTree(int first, int count)
{
    auto tree = std::make_unique<MXmlItem>(MStringT<60>("t"));
    for (int i = first; i < first + count; ++i)
    {
        MXmlItem* preset = tree->AddSubItem(MStringT<60>("preset"));
        preset->SetAttribute("name", MVariant(Text("Preset " + std::to_string(i))));
        preset->SetAttribute("compressed", MVariant(static_cast<std::int8_t>(1)));
        preset->SetValue(MVariant(Text("$KLUv-SAIQQAAAHRlc3Q=")));
    }
    return tree;
}

void BM_Merge(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const auto original = PackedTree(0, count);
    const auto source = PackedTree(count / 2, count);
    for (auto _ : state)
    {
        state.PauseTiming();
        MXmlItem target;
        target = *original;
        state.ResumeTiming();
        benchmark::DoNotOptimize(MPresetManager::Merge(target, *source, 0, 1, false, false));
    }
    state.SetItemsProcessed(state.iterations() * count);
}

/** The same merge over plain records: names indexed in a hash map, then replaced or appended. */
void BM_HashMapMerge(benchmark::State& state)
{
    struct Record
    {
        std::string Name;
        std::string Value;
        int Stamp = -1;
    };
    const int count = static_cast<int>(state.range(0));
    std::vector<Record> original, source;
    for (int i = 0; i < count; ++i)
        original.push_back({"preset " + std::to_string(i), "$KLUv-SAIQQAAAHRlc3Q="});
    for (int i = count / 2; i < count / 2 + count; ++i)
        source.push_back({"preset " + std::to_string(i), "$KLUv-SAIQQAAAHRlc3Q="});
    for (auto _ : state)
    {
        state.PauseTiming();
        std::vector<Record> target = original;
        state.ResumeTiming();
        std::unordered_map<std::string, size_t> index;
        index.reserve(target.size());
        for (size_t i = 0; i < target.size(); ++i)
            index.emplace(target[i].Name, i);
        for (const Record& record : source)
        {
            const auto found = index.find(record.Name);
            if (found == index.end())
                target.push_back({record.Name, record.Value, 0});
            else
                target[found->second] = {record.Name, record.Value, 0};
        }
        benchmark::DoNotOptimize(target.size());
    }
    state.SetItemsProcessed(state.iterations() * count);
}

//==============================================================================
// Backup

/** The folder of the backup's files: a data root of its own, apart from the other benchmarks' files. */
std::string BackupRoot()
{
    return UserRoot() + "/BackupBench";
}

/** 1,000 presets files of a few presets each in the backup's root, made once; their total size. */
long long MakeBackupFiles()
{
    static long long total = 0;
    if (total > 0)
        return total;
    Random random;
    for (int f = 0; f < 1000; ++f)
    {
        MXmlItem tree(MStringT<60>("Productpresets"));
        for (int p = 0; p < 3; ++p)
            FillPreset(*tree.AddSubItem(MStringT<60>("preset")), p, random);
        MPresetManager::Compress(tree);
        MMemoryStream bytes;
        tree.SaveMBX(bytes, false);
        const std::string data(reinterpret_cast<const char*>(bytes.GetData()), static_cast<size_t>(bytes.GetSize()));
        WriteFile(BackupRoot() + "/Product" + std::to_string(f % 50) + "/P" + std::to_string(f) + ".presets", data);
        total += static_cast<long long>(data.size());
    }
    return total;
}

void BM_Backup1000Files(benchmark::State& state)
{
    const long long total = MakeBackupFiles();
    const MStringT<60> root = MFileSystemRoot::FromNative(BackupRoot().c_str());
    const std::string output = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/all.presetbackup";
    MProgressWindowOrBar progress;
    for (auto _ : state)
        MPresetBackup::Backup(root, MFileSystemRoot::FromNative(output.c_str()), progress);
    state.counters["ratio"] = static_cast<double>(fs::file_size(output)) / static_cast<double>(total);
    state.SetBytesProcessed(state.iterations() * total);
}

void BM_Zstd20EachFile(benchmark::State& state)
{
    const long long total = MakeBackupFiles();
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(BackupRoot()))
        if (entry.is_regular_file() && entry.path().extension() == ".presets")
            files.push_back(ReadFile(entry.path().string()));
    std::unique_ptr<ZSTD_CCtx, size_t (*)(ZSTD_CCtx*)> context(ZSTD_createCCtx(), ZSTD_freeCCtx);
    ZSTD_CCtx_setParameter(context.get(), ZSTD_c_compressionLevel, 20);
    std::vector<char> output;
    long long compressed = 0;
    for (auto _ : state)
    {
        compressed = 0;
        for (const std::string& file : files)
        {
            output.resize(ZSTD_compressBound(file.size()));
            compressed += static_cast<long long>(ZSTD_compress2(context.get(), output.data(), output.size(), file.data(), file.size()));
        }
    }
    state.counters["ratio"] = static_cast<double>(compressed) / static_cast<double>(total);
    state.SetBytesProcessed(state.iterations() * total);
}
} // namespace

BENCHMARK(BM_LoadAndPack10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Zstd5OneThreadSamePresets)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_LoadXMLUnchanged);
BENCHMARK(BM_StatxOfTheFile);
BENCHMARK(BM_Merge)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HashMapMerge)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Backup1000Files)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Zstd20EachFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
