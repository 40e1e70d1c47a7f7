// The start-up's writability walk over a data folder of 100,000 entries (1,000 folders of 99
// files each), against find(1) asking the same question of every entry. The tree is made once in
// the temporary folder and removed at exit; nothing in it is locked, so both walk all of it.

#include "app/MStowbayPermissions.h"
#include "kernel/MFileSystemRoot.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace
{
constexpr int Folders = 1000;
constexpr int FilesPerFolder = 99;
constexpr int Entries = Folders * (FilesPerFolder + 1);

struct Fixture
{
    std::string Folder;

    Fixture()
    {
        const char* temporary = std::getenv("TMPDIR");
        Folder = std::string(temporary && *temporary ? temporary : "/tmp") + "/kestowe-permissions-bench";
        std::filesystem::remove_all(Folder);
        for (int folder = 0; folder < Folders; ++folder)
        {
            const std::string path = Folder + "/presets " + std::to_string(folder);
            std::filesystem::create_directories(path);
            for (int file = 0; file < FilesPerFolder; ++file)
                std::ofstream(path + "/preset " + std::to_string(file) + ".xml") << "x";
        }
    }

    ~Fixture() { std::filesystem::remove_all(Folder); }
};

Fixture& GetFixture()
{
    static Fixture fixture;
    return fixture;
}

void BM_IsDirectoryFullyWritable(benchmark::State& state)
{
    const MStringT<60> folder = MFileSystemRoot::FromNative(GetFixture().Folder.c_str());
    for (auto _ : state)
        if (!IsDirectoryFullyWritable(folder))
            state.SkipWithError("a locked entry");
    state.SetItemsProcessed(state.iterations() * Entries);
}
BENCHMARK(BM_IsDirectoryFullyWritable)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_find_not_writable(benchmark::State& state)
{
    const std::string command = "find '" + GetFixture().Folder + "' ! -writable -print -quit";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("find failed");
    state.SetItemsProcessed(state.iterations() * Entries);
}
BENCHMARK(BM_find_not_writable)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace
