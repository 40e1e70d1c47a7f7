// Fuzzes the command line: the input is the argument vector (arguments separated by zero
// bytes, the first one the program's path as the system passes it). It is read by the
// installer's parser and applied as a run applies it; then the plugins and packages of a fixed
// catalogue, two of them installed, are marked as a silent run marks them. Nothing may crash;
// reading is a function of the arguments alone; no plugin name holds a ";"; options are set only
// by an argument that names them; and a run that names plugins marks no other plugin or package.
#include "StowbayFuzzSupport.h"

#include "app/MStowbayApp.h"
#include "kernel/MStringCompare.h"

#include <climits>

namespace
{
const char* const Definition = "<Definition><category name=\"Effects\" columns=\"2\"><item name=\"Alpha\"/><item name=\"Beta\"/>"
                               "<item name=\"Gamma\" free=\"1\"/></category>"
                               "<files path=\"KWPKG/Fonts\" flags=\"gbyplugcompany\"/><files path=\"KWPKG/Alpha-mac\" flags=\"global\"/>"
                               "<files path=\"KWPKG/Beta\" flags=\"global\"/><files path=\"KWPKG/Gamma\" flags=\"global\"/></Definition>";
const char* const Database = "<KWINSTALLERDATABASE><packages name=\"Fonts\"><v version=\"1.0\"/></packages>"
                             "<packages name=\"Alpha-mac\"><v version=\"1.1\"/></packages><packages name=\"Gamma\"><v version=\"2.0\"/></packages>"
                             "</KWINSTALLERDATABASE>";
const char* const Settings = "<StowbayPackagesSettings><item name=\"Alpha-mac\" Installed=\"1\" Version=\"1.1\"/>"
                             "<item name=\"Fonts\" Installed=\"1\" Version=\"1.0\"/></StowbayPackagesSettings>";

bool Named(const MStringList& arguments, const char* option)
{
    for (const MStringT<60>& argument : arguments)
        if (CompareStrings(argument, 0, MStringT<60>(option), 0, INT_MAX) == 0)
            return true;
    return false;
}

bool Same(const MStowbayCommandLine& a, const MStowbayCommandLine& b)
{
    if (a.Help != b.Help || a.Silent != b.Silent || a.Uninstall != b.Uninstall || a.Mossdeck != b.Mossdeck || a.Plugins.Count != b.Plugins.Count)
        return false;
    for (int i = 0; i < a.Plugins.Count; ++i)
        if (!(a.Plugins[i] == b.Plugins[i]))
            return false;
    return true;
}

bool Listed(const MStringT<60>& name)
{
    for (const MStringT<60>& listed : SilentInstallList)
        if (CompareStrings(listed, 0, name, 0, INT_MAX) == 0)
            return true;
    return false;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    UseScratchSettingsFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    MStringList arguments;
    size_t start = 0;
    for (size_t at = 0; at <= size; ++at)
        if (at == size || data[at] == 0)
        {
            arguments.Add(MStringT<60>(reinterpret_cast<const char*>(data) + start, static_cast<int>(at - start)));
            start = at + 1;
        }
    const MStowbayCommandLine line = MStowbayCommandLine::Parse(arguments);
    FuzzRequire(Same(line, MStowbayCommandLine::Parse(arguments)), "the same arguments read differently");
    for (const MStringT<60>& name : line.Plugins)
        FuzzRequire(name.SearchCST(MStringT<60>(";"), 0) < 0, "a plugin name holds the list separator");
    FuzzRequire(!line.Help || Named(arguments, "/help"), "help without \"/help\"");
    FuzzRequire(!line.Silent || Named(arguments, "/silent"), "a silent run without \"/silent\"");
    FuzzRequire(!line.Uninstall || Named(arguments, "/uninstall"), "a removal without \"/uninstall\"");
    FuzzRequire(!line.Mossdeck || Named(arguments, "/mossdeck"), "a distribution-service run without \"/mossdeck\"");
    if (line.Help)
        return 0;

    // Applied as the run applies it; only silent runs mark packages without a window.
    ResetRunSwitches();
    SilentInstall = true;
    SilentUninstall = line.Uninstall;
    MossdeckSilent = true;
    for (const MStringT<60>& name : line.Plugins)
        SilentInstallList.Add(name);
    SilentProcessAll = SilentInstallList.Count == 0;
    {
        MStowbayEngine engine;
        LoadFixedText(engine.Definition, Definition);
        LoadFixedText(engine.Database, Database);
        LoadFixedText(engine.PackageSettings, Settings);
        engine.FillPackageItems();
        engine.BuildPluginItems();
        engine.SetPluginInfoToPkgs();
        const bool every = SilentProcessAll;
        if (SilentUninstall)
            engine.MarkAllPkgsandPluginsForUninstall();
        else
            engine.MarkRightPackagesForInstallOrUninstall(false, false);
        if (!every)
        {
            for (const MStowbayEngine::MPluginItem* plugin : engine.PluginItems)
                FuzzRequire(Listed(plugin->Name) || !plugin->Uninstall, "a plugin that was not named is to be removed");
            for (const MStowbayEngine::MPackageItem* package : engine.PackageItems)
            {
                bool ofPlugin = false;
                for (const MStowbayEngine::MPluginItem* plugin : engine.PluginItems)
                    ofPlugin = ofPlugin || package->PluginName == plugin->Name;
                FuzzRequire(!ofPlugin || Listed(package->PluginName) || (!package->Uninstall && !package->Download),
                            "a package of a plugin that was not named is marked");
            }
        }
        engine.RunMode = MRunMode::Idle;
    }
    ResetRunSwitches();
    return 0;
}
