// Fuzzes "TobriskConfig.xml", whose "Path" decides where drum packs are extracted: the input is
// the file (every stored XML form). The factory folder read from it must be an absolute folder;
// storing it again must keep it; and when it lies in the scratch home or root, a small pack is
// installed there and its files must land in that folder and nowhere else. The pack, its
// folder and the scratch folders are the same for every input (what an input adds is removed
// after it), so a pack installs into one folder the same way each time: each folder is installed
// into once per run, and most inputs, which name a folder seen before, skip the file work.
#include "StowbayFuzzSupport.h"

#include "app/MAddonInstallers.h"
#include "kernel/MFileSystemRoot.h"

#include <filesystem>
#include <fstream>
#include <set>

namespace
{
namespace fs = std::filesystem;

const char* const Pack = "<Package><file path=\"Kits/a.wav\" content=\"AAAA\"/><file path=\"b.txt\" content=\"B\"/></Package>";

std::string Base;
std::string Config;
MStringT<60> PackPath;
const FuzzFolderSnapshot* Scratch = nullptr;
/** The native factory folders a pack has been installed into and checked in this run. */
std::set<std::string> Installed;

/** The native folder below the scratch home or root that `folder` names, or empty for any other. */
std::string InScratch(const MStringT<60>& folder)
{
    const fs::path native = fs::path(MFileSystemRoot::GetNativePath(folder)).lexically_normal();
    for (const char* root : {"/home", "/root"})
    {
        const fs::path base = fs::path(Base + root);
        auto [end, ignored] = std::mismatch(base.begin(), base.end(), native.begin(), native.end());
        if (end == base.end() && native != base)
            return native.string();
    }
    return std::string();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    UseScratchSettingsFolder();
    Base = fs::path(std::getenv("HOME")).parent_path().string();
    Config = MFileSystemRoot::GetNativePath(MAddonInstallers::GetTobriskConfigPath());
    MXmlItem definition;
    LoadFixedText(definition, Pack);
    MMemoryStream package;
    CompilePackage(definition, package);
    PackPath = GetSettingsFile(MStringT<60>("Kit.tobriskpack"));
    std::ofstream(MFileSystemRoot::GetNativePath(PackPath), std::ios::binary)
        .write(reinterpret_cast<const char*>(package.GetData()), static_cast<std::streamsize>(package.GetSize()));
    static const FuzzFolderSnapshot scratch(Base);
    Scratch = &scratch;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 65536)
        return 0;
    fs::create_directories(fs::path(Config).parent_path());
    FuzzWriteFile(Config, data, size);
    const MStringT<60> factory = MAddonInstallers::GetTobriskFactoryPath();
    FuzzRequire(factory.GetLength() > 0 && factory.GetAt(0) == '/', "a factory folder that is not absolute");

    const std::string native = InScratch(factory);
    if (!native.empty() && !Installed.count(native))
    {
        MProgressWindowOrBar progress;
        try
        {
            MAddonInstallers::InstallTobriskPack(progress, PackPath, MStringT<60>("Kit"));
            FuzzRequire(FuzzReadFile(native + "/Kits/a.wav") == "AAAA" && FuzzReadFile(native + "/b.txt") == "B", "the pack did not land in the factory folder");
            Installed.insert(native);
        }
        catch (MException&)
        {
            // A factory folder that cannot be made (a file in its place, say).
        }
    }

    try
    {
        MAddonInstallers::SetTobriskFactoryPath(factory);
        FuzzRequire(MAddonInstallers::GetTobriskFactoryPath() == factory, "the factory folder changed when stored again");
    }
    catch (MException&)
    {
        // The file cannot be written (a folder in its place, say).
    }
    Scratch->RemoveAdded();
    return 0;
}
