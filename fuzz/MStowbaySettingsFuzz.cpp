// Fuzzes the two settings files: the input is written as "SettingsPackage.xml" and as
// "SettingsPlugins.xml", read at start-up with a fixed catalogue, and saved again. Nothing may
// crash, an input found damaged must be kept whole beside its file, and what was saved must load
// back whole and save to the very same text.
#include "StowbayFuzzSupport.h"

#include "kernel/MFileStream.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <utility>

namespace
{
const char* const Definition = "<Definition><category name=\"Effects\" columns=\"2\"><item name=\"Alpha\"/><item name=\"Beta\"/></category>"
                               "<files path=\"KWPKG/Alpha-mac\" flags=\"global\"/><files path=\"KWPKG/Beta\" flags=\"global\"/></Definition>";
const char* const Database = "<KWINSTALLERDATABASE><packages name=\"Alpha-mac\"><v version=\"1.0\"/><v version=\"1.1\"/></packages></KWINSTALLERDATABASE>";

/** Which files a start found damaged. */
struct Damaged
{
    bool Packages = false;
    bool Plugins = false;
};

/**
 * One start and end: the files read, the catalogue built on them, the options and both files
 * written. Tells which files the start found damaged.
 */
Damaged StartAndSave()
{
    MStowbayEngine engine;
    engine.LoadSettings();
    engine.ReadOptions();
    LoadFixedText(engine.Definition, Definition);
    LoadFixedText(engine.Database, Database);
    engine.FillPackageItems();
    try
    {
        engine.BuildPluginItems();
    }
    catch (MException&)
    {
        // Not from the settings: the fixed definition is complete.
    }
    engine.SetPluginInfoToPkgs();
    for (MStowbayEngine::MPackageItem* package : engine.PackageItems)
    {
        package->CheckAvailableVersions(0);
        package->UpdateStatus();
    }
    engine.WriteOptions();
    engine.SaveSettings(MSettingsFiles::Both);
    return Damaged{engine.PackageSettingsDamaged, engine.PluginSettingsDamaged};
}

// The native paths of both files, found once: the settings folder does not move while the process runs.
std::string PackagesPath;
std::string PluginsPath;

/** Both files as a start saved them. */
struct Saved
{
    std::string Packages;
    std::string Plugins;

    bool operator==(const Saved&) const = default;
};

/**
 * The last saved files whose start was checked to load them whole and save them unchanged. A
 * start from the same files goes the same way, and nearly every input is damaged in both files,
 * after which both hold the defaults: each such pair is started from once, not for every input.
 * Entries are assigned over, so that a known pair allocates nothing that outlives its input.
 */
std::array<Saved, 16> Checked;
size_t NextChecked = 0;
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    UseScratchSettingsFolder();
    // As in a run for the distribution service, a damaged file's warning goes to the log alone
    // (closed here), not to standard error: two lines there for nearly every input cost a tenth
    // of the target's time.
    MossdeckSilent = true;
    PackagesPath = GetSettingsFile(MStringT<60>("SettingsPackage.xml")).GetSTDString();
    PluginsPath = GetSettingsFile(MStringT<60>("SettingsPlugins.xml")).GetSTDString();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzWriteFile(PackagesPath, data, size);
    FuzzWriteFile(PluginsPath, data, size);
    // The same input may be whole for one file and damaged for the other: each has its own root.
    const Damaged damaged = StartAndSave();
    const std::string input(reinterpret_cast<const char*>(data), size);
    for (const auto& [path, found] : {std::pair(PackagesPath, damaged.Packages), std::pair(PluginsPath, damaged.Plugins)})
    {
        const std::string kept = path + ".damaged";
        if (found)
            FuzzRequire(FuzzReadFile(kept) == input, "a damaged settings file was not kept whole");
        std::remove(kept.c_str());
    }
    const Saved saved{FuzzReadFile(PackagesPath), FuzzReadFile(PluginsPath)};
    FuzzRequire(!saved.Packages.empty() && !saved.Plugins.empty(), "a settings file was not written");
    if (std::find(Checked.begin(), Checked.end(), saved) != Checked.end())
        return 0;
    const Damaged again = StartAndSave();
    FuzzRequire(!again.Packages && !again.Plugins, "a saved settings file was found damaged");
    FuzzRequire(FuzzReadFile(PackagesPath) == saved.Packages, "the package settings changed when loaded and saved again");
    FuzzRequire(FuzzReadFile(PluginsPath) == saved.Plugins, "the plugin settings changed when loaded and saved again");
    Checked[NextChecked] = saved;
    NextChecked = (NextChecked + 1) % Checked.size();
    return 0;
}
