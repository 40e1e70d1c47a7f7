// The start-up's writability walk over a data folder of 100,000 entries (1,000 folders of 99
// files each), against find(1) asking the same question of every entry. The tree is made once in
// the temporary folder and removed at exit; nothing in it is locked, so both walk all of it.
//
// And the permission repair at the end of a process that is root: a run that changed nothing (a
// package of a plugin bundle and presets, 200 files, installed again over itself, every file
// found in place) with the repair, against the same run with the repair switched off; and, for
// scale, the same with one file to put back, where the repair runs over what the run changed. The package is
// installed into the scratch KESTOWE_ROOT and HOME; each run is a new engine, as a process is.
//   KESTOWE_BENCH=PermissionsBench ./bench.sh --benchmark_filter=Run

#include "app/MStowbayPermissions.h"
#include "kernel/MFileSystemRoot.h"

#include "../tests/app/AppTestSupport.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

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

//==================================================================================================
// The repair at the end of a root process

using AppTest::LoadText;
using AppTest::Text;

/** A package "Pack": a VST bundle of 100 files with its VST3 copy, installed once. */
struct RunFixture
{
    std::string Settings;
    std::string Package;
    std::string Bundle;

    RunFixture()
    {
        SettingsPath = MModule::GetDataPath_User(MStringT<60>("Downloader"), 0);
        Settings = MFileSystemRoot::GetNativePath(SettingsPath);
        std::filesystem::create_directories(Settings + "/Uninstall");
        OpenApplicationLog(true);
        SilentInstall = true;
        std::string xml = "<Component name=\"Pack\" destination=\"{vstplugins64}\" destinationmac=\"{vstplugins}\">"
                          "<copy name=\"Pack (VST3)\" destinationmac=\"{vst3plugins}\"><extension src=\"vst\" dst=\"vst3\"/></copy>"
                          "<dir name=\"Pack.vst\" op=\"create\"><dir name=\"Contents\" op=\"create\"><dir name=\"Resources\" op=\"create\">";
        for (int i = 0; i < 100; ++i)
            xml += "<file name=\"preset" + std::to_string(i) + ".xml\" op=\"create\" time=\"2024-01-01 00:00:00\"/>";
        xml += "</dir></dir></dir></Component>";
        Package = Settings + "/Pack_1.0.pkgm";
        AppTest::CompilePackage(Package, xml, std::string(4096, 'p'), Settings);
        Bundle = MFileSystemRoot::GetNativePath(MFileSystemRoot::MapPath(MStringT<60>("/Library/Audio/Plug-Ins/VST3/Pack.vst3")));
        if (std::system(("cd '" + Settings + "' && { echo MD5LIST; stat -c %s Pack_1.0.pkgm; echo BLOCKS 1048576; split -b 1048576 -a 5 -d "
                         "Pack_1.0.pkgm part. && for f in part.*; do md5sum \"$f\" | cut -d' ' -f1; done; rm -f part.*; } > Pack_1.0.pkgm.md5")
                            .c_str()) != 0)
            Package.clear();
        else
            RunOnce(false);
    }

    /** One run of a process: a new engine installs the package, then ends as a root process does unless `repair` is off. */
    void RunOnce(bool repair) const
    {
        MStowbayEngine engine;
        engine.UninstallFolder = Text(Settings + "/Uninstall");
        for (const auto& [macro, folder] : {std::pair<const char*, const char*>{"vstplugins", "/Library/Audio/Plug-Ins/VST"},
                                            {"vst3plugins", "/Library/Audio/Plug-Ins/VST3"}})
            engine.AddPathMacro(MStringT<60>(macro), MFileSystemRoot::MapPath(MStringT<60>(folder)));
        LoadText(engine.Definition, "<Definition><files path=\"KWPKG/Pack\" flags=\"global\"/></Definition>");
        LoadText(engine.PackageSettings, "<StowbayPackagesSettings/>");
        engine.FillPackageItems();
        MStowbayEngine::MPackageItem* item = engine.PackageItems[0];
        item->LocalFile = Text(Package);
        engine.InstallPackageItem(item, false, false, 0);
        if (repair)
            engine.RepairPermissionsAsRoot();
    }
};

RunFixture& GetRunFixture()
{
    static RunFixture fixture;
    return fixture;
}

void Run(benchmark::State& state, bool repair, bool change)
{
    if (::geteuid() != 0)
    {
        state.SkipWithError("the repair at the end belongs to a process that is root");
        return;
    }
    const RunFixture& fixture = GetRunFixture();
    if (fixture.Package.empty())
    {
        state.SkipWithError("the package's MD5 list could not be made");
        return;
    }
    for (auto _ : state)
    {
        if (change)
        {
            state.PauseTiming();
            std::filesystem::remove(fixture.Bundle + "/Contents/Resources/preset0.xml");
            state.ResumeTiming();
        }
        fixture.RunOnce(repair);
    }
}

void BM_RunChangingNothingWithRepair(benchmark::State& state)
{
    Run(state, true, false);
}
BENCHMARK(BM_RunChangingNothingWithRepair)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3);

void BM_RunChangingNothingRepairOff(benchmark::State& state)
{
    Run(state, false, false);
}
BENCHMARK(BM_RunChangingNothingRepairOff)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3);

void BM_RunChangingAFileWithRepair(benchmark::State& state)
{
    Run(state, true, true);
}
BENCHMARK(BM_RunChangingAFileWithRepair)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
} // namespace
