#pragma once
// The installer's catalogue as the fuzz targets build it: an engine without window in a scratch
// settings folder, with the tree of a fixed text or of the fuzzer's input.

#include "FuzzSupport.h"

#include "app/MStowbayEngine.h"
#include "app/MStowbayGlobals.h"
#include "app/MStowbayItems.h"
#include "app/MStowbayPluginItem.h"
#include "kernel/MException.h"
#include "kernel/MLargeResourceLibrary.h"
#include "kernel/MMemoryStream.h"
#include "kernel/MModule.h"
#include "kernel/MProgressWindowOrBar.h"
#include "kernel/MXmlItem.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

/** Loads any stored XML form from the input (text XML as `markup` says); false when it is none. */
inline bool LoadInput(MXmlItem& item, const uint8_t* data, size_t size, MXmlMarkup markup = MXmlMarkup::Lenient)
{
    MMemoryStream input;
    input.Attach(data, static_cast<long long>(size));
    try
    {
        item.Load(input, markup);
        return true;
    }
    catch (MException&)
    {
        return false;
    }
}

/**
 * Hands each "file" element of a package's definition the bytes of its "content" attribute, or,
 * when an archive is given, a zipped file ("^name") the archive's bytes: text XML cannot carry
 * the bytes of an archive.
 */
class FuzzContentResolver : public MLargeResourceLibrary::MItemResolver
{
public:
    explicit FuzzContentResolver(const std::string* archive = nullptr) : Archive(archive) {}

    MStream* IsFile(const MStringT<60>&, MXmlItem& element) override
    {
        if (!(element.GetName() == MStringT<60>("file")))
            return nullptr;
        const bool zipped = Archive && element.GetAttribute(MStringT<60>("name"), MStringT<60>()).GetSTDString().starts_with('^');
        const std::string content = zipped ? *Archive : element.GetAttribute(MStringT<60>("content"), MStringT<60>()).GetSTDString();
        auto* stream = new MMemoryStream();
        stream->Write(content.data(), static_cast<long long>(content.size()));
        stream->Seek(0, MStream::SeekFromStart);
        return stream;
    }

private:
    const std::string* Archive;
};

/**
 * Compiles a package (a large resource library) of `definition`, whose files carry their bytes as
 * "content", or, given an archive, whose zipped files carry the archive.
 */
inline void CompilePackage(MXmlItem& definition, MStream& package, const std::string* archive = nullptr)
{
    FuzzContentResolver resolver(archive);
    MProgressWindowOrBar progress;
    // Nothing is read from the source folder: the scratch temporary folder stands for it.
    MLargeResourceLibrary::Compile(MStringT<60>(std::getenv("TMPDIR")), definition, package, resolver, progress, MLargeResourceLibrary::FlagSequential,
                                   5);
}

/** Replaces the tree by the text XML. */
inline void LoadText(MXmlItem& item, const std::string& xml)
{
    MMemoryStream stream;
    stream.Write(xml.data(), static_cast<long long>(xml.size()));
    stream.Seek(0, MStream::SeekFromStart);
    item.LoadXML(stream);
}

/** Replaces the tree by a fixed text of the target, which is read once and copied afterwards. */
inline void LoadFixedText(MXmlItem& item, const char* xml)
{
    static std::map<const char*, std::unique_ptr<MXmlItem>> read;
    std::unique_ptr<MXmlItem>& tree = read[xml];
    if (!tree)
    {
        tree = std::make_unique<MXmlItem>();
        LoadText(*tree, xml);
    }
    item = *tree;
}

/** The settings folder of the scratch home, for the whole process. */
inline void UseScratchSettingsFolder()
{
    FuzzUseScratchFolders();
    SettingsPath = MModule::GetDataPath_User(MStringT<60>("Downloader"), 0);
}

/**
 * Gives the engine the settings files of the scratch settings folder. An engine whose settings
 * were never loaded has no file names, and each save (every removal of a process that is root
 * saves its repair mark) would write a temporary file into the current folder.
 */
inline void UseScratchSettingsFiles(MStowbayEngine& engine)
{
    engine.PackageSettingsFile = GetSettingsFile(MStringT<60>("SettingsPackage.xml"));
    engine.PluginSettingsFile = GetSettingsFile(MStringT<60>("SettingsPlugins.xml"));
}

/** Works every package through the version and progress operations; checks what must hold. */
inline void ExercisePackages(MStowbayEngine& engine)
{
    for (MStowbayEngine::MPackageItem* package : engine.PackageItems)
    {
        FuzzRequire(MStowbayEngine::IsValidPackagePath(package->Path), "a package path that could leave the cache was accepted");
        for (char beta : {char(0), char(1)})
        {
            try
            {
                package->CheckAvailableVersions(beta);
            }
            catch (MException&)
            {
                // A version without release time where betas are weighed.
            }
            package->IsPackageUpdateAvailable(beta);
        }
        package->SetManualVersion(MStringT<60>("1.1"));
        package->SetVersion(1, MStringT<60>());
        package->QueueAllVersionsForOfflineDownload();
        for (float done : {0.0f, 1.0f, 1e30f})
        {
            const float progress = package->GetProgress(done, 1e6f);
            FuzzRequire(!std::isnan(progress) && progress <= 1.0f, "a progress beyond the bar");
        }
        while (package->OfflineQueue.Count > 0)
            package->SetDownloaded();
        package->GetUrl();
    }
}
