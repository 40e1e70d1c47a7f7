// Fuzzes the add-on operations that read outside data. The input (every stored XML form) is an
// add-on installation log, flagged for removal and removed below the scratch sample root, factory
// folder and device folders, and it is also left as a plugin's request file and taken up. An
// input whose root is "Package" is a product archive's definition besides: it is compiled into
// "Fuzz.mproduct" (each file's bytes are its "content" attribute), installed as the add-on
// installer installs a product, and removed by the log that its installation wrote. Nothing may
// crash; nothing outside the scratch home may change or vanish, whatever paths, sections,
// products or links the data name; and once a product is removed, nothing it brought stays below
// the sample root or its device folder.
#include "StowbayFuzzSupport.h"

#include "app/MAddonInstallers.h"
#include "app/MStowbayAddons.h"
#include "kernel/MFileSystemRoot.h"
#include "kernel/MLargeResourceLibrary.h"
#include "mwindows/styles/MWindows.h"

#include <filesystem>
#include <optional>
#include <string>

namespace
{
namespace fs = std::filesystem;

std::string Base;
std::string Home;
std::string Product;
std::string ProductLog;
std::string RavelwoodPresets;
std::string RavelwoodDevices;
const FuzzOutsideFolder* Outside = nullptr;
const FuzzFolderSnapshot* HomeAtStart = nullptr;

void PlantTree(const std::string& folder)
{
    fs::create_directories(folder + "/a/b");
    FuzzWriteFile(folder + "/a/b/file.wav", "x");
    FuzzWriteFile(folder + "/top.wav", "x");
    std::error_code ignored;
    fs::create_symlink(Base + "/outside", folder + "/link", ignored);
}

/** The native device folder of the product a definition names, made as the installer makes it; none for a name it refuses. */
std::optional<std::string> DeviceFolder(const MXmlItem& definition)
{
    try
    {
        const MStringT<60> product = definition.GetAttribute(MStringT<60>("PluginID"), MStringT<60>("Ravelwood"));
        return MFileSystemRoot::GetNativePath(MAddonInstallers::GetPluginDevicePath(product, 1));
    }
    catch (MException&)
    {
        return std::nullopt;
    }
}

/**
 * Installs the product archive compiled from `definition`, then flags the log its installation
 * wrote for removal (none is written when the installation fails). The engine removes it with
 * the input's own log.
 */
void InstallProduct(MStowbayEngine& engine, MXmlItem& definition)
{
    MMemoryStream package;
    try
    {
        CompilePackage(definition, package);
    }
    catch (MException&)
    {
        return;
    }
    FuzzWriteFile(Product, package.GetData(), static_cast<size_t>(package.GetSize()));
    engine.InstallItem(nullptr, MStringT<60>(Product.c_str()));
    auto* log = new MXmlItem();
    try
    {
        log->Load(MStringT<60>(ProductLog.c_str()));
    }
    catch (MException&)
    {
        delete log;
        return;
    }
    log->SetAttribute("uninstallflag", MVariant(int32_t(1)));
    engine.UninstallLogs.Add(log);
    engine.UninstallLogNames.Add(MStringT<60>("Fuzz.mproduct.xml"));
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    UseScratchSettingsFolder();
    Home = std::getenv("HOME");
    Base = fs::path(Home).parent_path().string();
    fs::create_directories(Base + "/outside/folder");
    FuzzWriteFile(Base + "/outside/folder/file.wav", "canary");
    static const FuzzOutsideFolder outside;
    Outside = &outside;
    Product = SettingsPath.GetSTDString() + "/Fuzz.mproduct";
    ProductLog = MLargeResourceLibrary::GetInstallLogPath().GetSTDString() + "/Fuzz.mproduct.xml";
    RavelwoodPresets = MFileSystemRoot::GetNativePath(MModule::GetDataPath_File_User_RootLevel(MStringT<60>("Ravelwood.presets"), 0));
    RavelwoodDevices = MFileSystemRoot::GetNativePath(MAddonInstallers::GetPluginDevicePath(MStringT<60>("Ravelwood"), 1));
    // Whatever an input adds below the home goes before the next one: device folders of made-up
    // products, logs, preset files.
    static const FuzzFolderSnapshot home(Home);
    HomeAtStart = &home;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 65536)
        return 0;
    MXmlItem input;
    if (!LoadInput(input, data, size))
        return 0;
    {
        MStowbayEngine engine;
        UseScratchSettingsFiles(engine);
        MWindows::SampleRoot = MStringT<60>((Home + "/samples").c_str());
        engine.TobriskFactoryPath = MStringT<60>((Home + "/factory").c_str());
        PlantTree(Home + "/samples");
        PlantTree(Home + "/factory");
        PlantTree(RavelwoodDevices);
        // The product merges its presets into a file the user already has.
        FuzzWriteFile(RavelwoodPresets, "<Presets><preset name=\"Mine\"/></Presets>");

        std::optional<FuzzFolderSnapshot> samples;
        std::optional<FuzzFolderSnapshot> devices;
        if (input.GetName() == MStringT<60>("Package"))
        {
            samples.emplace(Home + "/samples");
            if (const std::optional<std::string> folder = DeviceFolder(input))
                devices.emplace(*folder);
            InstallProduct(engine, input);
        }

        auto* log = new MXmlItem();
        *log = input;
        log->SetAttribute("uninstallflag", MVariant(int32_t(1)));
        engine.UninstallLogs.Add(log);
        engine.UninstallLogNames.Add(MStringT<60>("Fuzz.xml"));
        engine.ManualUninstallAddOns();
        FuzzRequire(!samples || samples->NothingAdded(), "a removed product left files in the sample root");
        FuzzRequire(!devices || devices->NothingAdded(), "a removed product left files in its device folder");

        FuzzWriteFile(SettingsPath.GetSTDString() + "/AddonsInstall.xml", data, size);
        engine.InstallAddonsFromXML();
    }
    Outside->Check(false);
    HomeAtStart->RemoveAdded();
    return 0;
}
