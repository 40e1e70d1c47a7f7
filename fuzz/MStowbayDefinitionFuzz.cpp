// Fuzzes the installer definition: the input is the file as the loader reads it (every stored
// XML form). Its folder macros, packages and plugins are built as at start-up and worked through
// their operations: nothing may crash, no package path may leave the package cache, every macro
// of the catalogue names a folder below the system folders or the home, and every expansion
// settles or says that it does not.
#include "StowbayFuzzSupport.h"

#include "kernel/MFileSystemRoot.h"

namespace
{
const char* const Database = "<KWINSTALLERDATABASE><packages name=\"Alpha-mac\"><v version=\"1.0\" size=\"100\" time=\"2023-01-10 10:00:00\"/>"
                             "<v version=\"1.1\" size=\"200\" beta=\"1\" time=\"2023-06-01 10:00:00\"/></packages>"
                             "<packages name=\"Fonts\"><v version=\"1.0\"/></packages></KWINSTALLERDATABASE>";

bool IsBelow(const std::string& path, const std::string& folder)
{
    return !folder.empty() && path.compare(0, folder.size(), folder) == 0 && (path.size() == folder.size() || path[folder.size()] == '/');
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    UseScratchSettingsFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MStowbayEngine engine;
    if (!LoadInput(engine.Definition, data, size))
        return 0;
    LoadFixedText(engine.Database, Database);
    engine.InitPathMacros();
    const std::string root = MFileSystemRoot::GetRoot().GetSTDString();
    const std::string home = MFileSystemRoot::GetHome().GetSTDString();
    // The table's first 64 entries are the system folders and "{.exe}"; the catalogue's follow.
    for (int i = 64; i < engine.PathMacroValues.Count; ++i)
    {
        const std::string folder = engine.PathMacroValues[i].GetSTDString();
        FuzzRequire(IsBelow(folder, root) || IsBelow(folder, home), "a catalogue macro names a folder outside the system folders");
        FuzzRequire(folder.find("/../") == std::string::npos, "a catalogue macro climbs up");
    }
    // The system folders' macros are the same for every input: only the catalogue's are expanded.
    for (int i = 64; i < engine.PathMacroNames.Count; ++i)
    {
        try
        {
            engine.ExpandDestination(engine.PathMacroNames[i]);
        }
        catch (MException&)
        {
            // A macro that does not settle.
        }
    }
    try
    {
        engine.FillPackageItems();
        engine.BuildPluginItems();
    }
    catch (MException&)
    {
        // A required attribute is missing; the items made so far stay.
    }
    engine.SetPluginInfoToPkgs();
    engine.GetPluginNamesList();
    ExercisePackages(engine);
    for (MStowbayEngine::MPluginItem* plugin : engine.PluginItems)
    {
        plugin->GetStatusText();
        for (MStowbayEngine::MPackageItem* package : engine.PackageItems)
            plugin->NeedsPackage(*package);
    }
    return 0;
}
