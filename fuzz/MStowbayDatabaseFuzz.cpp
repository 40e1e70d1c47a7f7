// Fuzzes the package database: the input is the file as the loader reads it (every stored XML
// form). The packages of a fixed definition take their versions from it and are worked through
// the version, update, offline-queue and progress operations, the choice of what offline data
// hold, and every plugin is switched to the oldest version it is offered: nothing may crash, no
// progress may pass the end of the bar, no version may name a file outside its package's folder
// and no empty version may be offered.
#include "StowbayFuzzSupport.h"

#include "kernel/MFile.h"

namespace
{
const char* const Definition = "<Definition><category name=\"Effects\" columns=\"2\"><item name=\"Alpha\"/><item name=\"Beta\"/></category>"
                               "<files path=\"KWPKG/Fonts\" flags=\"gbyplugcompany\"/><files path=\"KWPKG/Alpha-presets\" flags=\"gbyplugfolder\"/>"
                               "<files path=\"KWPKG/Alpha-mac\" flags=\"global\"/><files path=\"KWPKG/Beta\" flags=\"global\" archenabled=\"0\"/>"
                               "<files path=\"KWPKG/BINEffectsMac_bin\" flags=\"gbyplugcompany\" new=\"1\"/></Definition>";
const char* const Settings = "<StowbayPackagesSettings><item name=\"Alpha-mac\" Installed=\"1\" Version=\"1.0\"/>"
                             "<item name=\"BINEffectsMac_bin\" Installed=\"1\" Version=\"16.04\"/></StowbayPackagesSettings>";
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    UseScratchSettingsFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MStowbayEngine engine;
    if (!LoadInput(engine.Database, data, size))
        return 0;
    LoadFixedText(engine.Definition, Definition);
    LoadFixedText(engine.PackageSettings, Settings);
    engine.FillPackageItems();
    engine.BuildPluginItems();
    engine.SetPluginInfoToPkgs();
    ExercisePackages(engine);
    // What offline data would hold: every version read from the input becomes a file name.
    engine.OfflinePluginSelection.Add(MStringT<60>("Alpha"));
    engine.OfflineAllVersions = true;
    for (MStowbayEngine::MPackageItem* package : engine.PackageItems)
        if (engine.IsOfflinePackage(*package))
            for (const MStringT<60>& version : engine.GetOfflineVersions(*package))
                FuzzRequire(MFile::IsContainedRelativePath(package->GetPackageFileName(version)) &&
                                package->GetPackageFileName(version).SearchT(MStringT<60>("/"), 0) < 0,
                            "an offline version that names a file elsewhere");
    MStringList versions;
    for (int i = 0; i < engine.PluginItems.Count; ++i)
    {
        engine.GetPluginAvailableVersions(*engine.PluginItems[i], versions);
        for (const MStringT<60>& version : versions)
            FuzzRequire(!version.IsEmpty(), "an empty version offered");
        engine.ChangePluginVersion(i, versions.Count > 0 ? versions[versions.Count - 1] : MStringT<60>(), false);
        engine.RunMode = MRunMode::Idle;
    }
    for (MStowbayEngine::MPackageItem* package : engine.PackageItems)
    {
        package->GetVersionSize(package->Version);
        FuzzRequire(package->VersionSize >= 0 && package->VersionSize <= MStowbayEngine::MPackageItem::MaximalPackageSize,
                    "a size outside its bounds");
    }
    return 0;
}
