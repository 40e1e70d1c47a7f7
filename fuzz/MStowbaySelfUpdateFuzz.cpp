// Fuzzes the self-update with the servers' answers taken from the input: the bytes before the
// first zero byte are the version list, the bytes after it the installer archive. The check
// reads the list, fetches, saves, unpacks and verifies. Nothing may crash; the only files it may
// leave are the archive and its package, of the plain installer names, in the Downloads folder
// or a fresh folder of the temporary folder, and an update is pending only with its package
// verified.
#include "StowbayFuzzSupport.h"

#include <cstring>
#include <filesystem>
#include <regex>
#include <string>

namespace
{
namespace fs = std::filesystem;

std::string Home;
std::string Temporary;
std::string Settings;

/** An engine whose two downloads answer with the input's parts. */
class MServedEngine : public MStowbayEngine
{
public:
    MStringT<60> DownloadFile(MStringT<60> path, MMemoryStream& data, char, MProgressWindowOrBar*, long long, long long, long long) override
    {
        const bool list = path == MStringT<60>("/downloads/kestowe/KWSTOWBAYDATABASE.xml");
        const std::string& bytes = list ? List : Archive;
        data.Write(bytes.data(), static_cast<long long>(bytes.size()));
        return MStringT<60>();
    }

    std::string List;
    std::string Archive;
};

/** Every file left below `folder` (the settings folder left out). */
void CheckLeftFiles(const std::string& folder)
{
    static const std::regex InstallerName("Kestowe_[0-9]{2}_[0-9]{2}_setupmac\\.(zip|pkg)");
    std::error_code ignored;
    for (auto it = fs::recursive_directory_iterator(folder, ignored); it != fs::recursive_directory_iterator(); it.increment(ignored))
    {
        const fs::path& path = it->path();
        if (path.string().starts_with(Settings) || it->is_directory(ignored))
            continue;
        const fs::path parent = path.parent_path();
        const bool downloads = parent == fs::path(Home) / "Downloads";
        const bool fresh = parent.parent_path() == fs::path(Temporary) && parent.filename().string().starts_with("Kestowe.");
        FuzzRequire((downloads || fresh) && std::regex_match(path.filename().string(), InstallerName),
                    "a file other than the installer and its package was written");
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    UseScratchSettingsFolder();
    Home = std::getenv("HOME");
    Temporary = std::getenv("TMPDIR");
    Settings = SettingsPath.GetSTDString();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 20)
        return 0;
    MServedEngine engine;
    const auto* bytes = reinterpret_cast<const char*>(data);
    const void* zero = std::memchr(bytes, 0, size);
    const size_t split = zero ? static_cast<size_t>(static_cast<const char*>(zero) - bytes) : size;
    engine.List.assign(bytes, split);
    if (split < size)
        engine.Archive.assign(bytes + split + 1, size - split - 1);

    OfflineMode = false;
    engine.CheckForSelfUpdates();
    const std::string version = engine.LatestVersion.GetSTDString();
    FuzzRequire(version.empty() || std::regex_match(version, std::regex("[0-9]{2}\\.[0-9]{2}")), "a version of another form was kept");
    if (!engine.UpToDate)
    {
        const std::string archive = engine.SelfUpdateSetupPath.GetSTDString();
        FuzzRequire(archive.ends_with(".zip"), "an update is pending without its archive");
        const MStringT<60> package((archive.substr(0, archive.size() - 4) + ".pkg").c_str());
        FuzzRequire(VerifySetupSignature(package).IsEmpty(), "an update is pending with a package that fails verification");
    }
    CheckLeftFiles(Home);
    CheckLeftFiles(Temporary);

    std::error_code ignored;
    fs::remove_all(Home + "/Downloads", ignored);
    for (const auto& entry : fs::directory_iterator(Temporary, ignored))
        if (entry.path().filename().string().starts_with("Kestowe."))
            fs::remove_all(entry.path(), ignored);
    return 0;
}
