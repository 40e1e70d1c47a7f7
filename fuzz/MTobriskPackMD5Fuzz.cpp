// Fuzzes the ".md5" file beside a drum pack: the input is written as the pack's companion list
// and the pack is installed. Nothing may crash; a pack is installed only when the list names its
// digest (in either case) and its size, and a refused pack leaves nothing in the factory folder.
#include "StowbayFuzzSupport.h"

#include "app/MAddonInstallers.h"
#include "kernel/MDigestStream.h"
#include "kernel/MFileSystemRoot.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>

namespace
{
namespace fs = std::filesystem;

const char* const Pack = "<Package><file path=\"Kits/a.wav\" content=\"AAAA\"/><file path=\"b.txt\" content=\"B\"/></Package>";

std::string Factory;
std::string List;
std::string Digest;
std::string Size;
MStringT<60> PackPath;
const FuzzFolderSnapshot* Scratch = nullptr;

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    UseScratchSettingsFolder();
    Factory = std::string(std::getenv("HOME")) + "/Factory";
    MAddonInstallers::SetTobriskFactoryPath(MFileSystemRoot::FromNative(Factory.c_str()));
    MXmlItem definition;
    LoadFixedText(definition, Pack);
    MMemoryStream package;
    CompilePackage(definition, package);
    PackPath = GetSettingsFile(MStringT<60>("Kit.tobriskpack"));
    const std::string native = MFileSystemRoot::GetNativePath(PackPath);
    std::ofstream(native, std::ios::binary).write(reinterpret_cast<const char*>(package.GetData()), static_cast<std::streamsize>(package.GetSize()));
    List = native + ".md5";
    Digest = Lower(MMD5Stream::GenerateMD5(PackPath).GetSTDString());
    Size = std::to_string(package.GetSize());
    static const FuzzFolderSnapshot scratch(fs::path(std::getenv("HOME")).parent_path().string());
    Scratch = &scratch;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 65536)
        return 0;
    const std::string input(reinterpret_cast<const char*>(data), size);
    FuzzWriteFile(List, input);
    MProgressWindowOrBar progress;
    bool installed = true;
    try
    {
        MAddonInstallers::InstallTobriskPack(progress, PackPath, MStringT<60>("Kit"));
    }
    catch (MException&)
    {
        installed = false;
    }
    if (installed)
    {
        // Lines are read without their carriage returns, wherever they stand.
        std::string lower = Lower(input);
        std::erase(lower, '\r');
        FuzzRequire(lower.rfind(Digest, 0) == 0, "a pack was installed although its list names another digest");
        FuzzRequire(lower.find(Size) != std::string::npos, "a pack was installed although its list names another size");
        FuzzRequire(fs::exists(Factory + "/Kits/a.wav"), "an installed pack is not in the factory folder");
    }
    else
    {
        std::error_code ignored;
        FuzzRequire(!fs::exists(Factory, ignored) || fs::is_empty(Factory, ignored), "a refused pack left files in the factory folder");
    }
    Scratch->RemoveAdded();
    return 0;
}
