// Fuzzes the add-on operations that read outside data: the input is an add-on installation log
// (every stored XML form), flagged for removal and removed below the scratch sample root,
// factory folder and device folders, and it is also left as a plugin's request file and taken
// up. Nothing may crash, and nothing outside the scratch home may change or vanish, whatever
// paths, sections, products or links the data name.
#include "StowbayFuzzSupport.h"

#include "app/MAddonInstallers.h"
#include "app/MStowbayAddons.h"
#include "kernel/MLargeResourceLibrary.h"
#include "mwindows/styles/MWindows.h"

#include <filesystem>
#include <fstream>

namespace
{
namespace fs = std::filesystem;

std::string Base;
std::string Home;
const FuzzOutsideFolder* Outside = nullptr;

void PlantTree(const std::string& folder)
{
    fs::create_directories(folder + "/a/b");
    FuzzWriteFile(folder + "/a/b/file.wav", "x");
    FuzzWriteFile(folder + "/top.wav", "x");
    std::error_code ignored;
    fs::create_symlink(Base + "/outside", folder + "/link", ignored);
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    UseScratchSettingsFolder();
    Home = std::getenv("HOME");
    Base = fs::path(Home).parent_path().string();
    fs::create_directories(Base + "/outside/folder");
    std::ofstream(Base + "/outside/folder/file.wav") << "canary";
    static const FuzzOutsideFolder outside;
    Outside = &outside;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 65536)
        return 0;
    MStowbayEngine engine;
    MWindows::SampleRoot = MStringT<60>((Home + "/samples").c_str());
    engine.TobriskFactoryPath = MStringT<60>((Home + "/factory").c_str());
    PlantTree(Home + "/samples");
    PlantTree(Home + "/factory");
    try
    {
        PlantTree(MAddonInstallers::GetPluginDevicePath(MStringT<60>("Ravelwood")).GetSTDString());
    }
    catch (MException&)
    {
    }

    auto* log = new MXmlItem();
    if (!LoadInput(*log, data, size))
    {
        delete log;
        return 0;
    }
    log->SetAttribute("uninstallflag", MVariant(int32_t(1)));
    engine.UninstallLogs.Add(log);
    engine.UninstallLogNames.Add(MStringT<60>("Fuzz.mproduct.xml"));
    engine.ManualUninstallAddOns();

    FuzzWriteFile(SettingsPath.GetSTDString() + "/AddonsInstall.xml", data, size);
    engine.InstallAddonsFromXML();

    Outside->Check(false);
    return 0;
}
