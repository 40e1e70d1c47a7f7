/*
 * Installs add-ons of two kinds, Tobrisk packs and product archives, and keeps the Tobrisk factory
 * folder in a small XML file. Both installers load the add-on as a large resource library, extract
 * it below a target folder, collect a log tree on the way and hand it to SaveInstallLog last. A
 * pack goes to the folder that GetTobriskFactoryPath returns, after a check against its companion
 * ".md5" file if one exists. A product archive first has its name turned into a device folder and
 * its paths checked, then its presets are merged, and devices and samples follow. Failures travel
 * as MException, except in reading the configuration and saving the log, where they are absorbed.
 */
#include "app/MAudioPlugin.h"

#include "kernel/MDigestStream.h"
#include "kernel/MException.h"
#include "kernel/MFile.h"
#include "kernel/MFileStream.h"
#include "kernel/MLargeResourceLibrary.h"
#include "kernel/MModule.h"
#include "kernel/MPathFormat.h"
#include "kernel/MStringFormatter.h"
#include "kernel/MSystemPath.h"
#include "kernel/MXmlItem.h"
#include "mwindows/presets/MPresetManager.h"
#include "mwindows/styles/MWindows.h"

#include <climits>
#include <string>

namespace
{
/** An optional "-", then decimal digits up to the first other character; none gives 0. Clamped to 64 bits. */
long long ParseSize(const MStringT<60>& line)
{
    const std::string text = line.GetSTDString();
    size_t at = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (negative)
        at = 1;
    long long value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; at++)
    {
        const int digit = text[at] - '0';
        // The limit is tested before multiplying, because signed overflow is undefined. With value
        // 922337203685477580, a digit 7 still fits and gives exactly LLONG_MAX, while a digit 8
        // lowers the bound to ...579 and clamps. Once clamped, the value stays there for all
        // further digits.
        value = value > (LLONG_MAX - digit) / 10 ? LLONG_MAX : value * 10 + digit;
    }
    return negative ? -value : value;
}
} // namespace

// Both separators count, whichever comes last: "a/b\c.zip" gives "c.zip". A path without one is
// returned as it is, and a path that ends in one gives an empty name.
MStringT<60> MAudioPlugin::GetFileName(const MStringT<60>& path)
{
    const std::string text = path.GetSTDString();
    const size_t slash = text.find_last_of("/\\");
    return slash == std::string::npos ? path : MStringT<60>(text.substr(slash + 1).c_str());
}

MStringT<60> MAudioPlugin::GetTobriskConfigPath()
{
    return MModule::GetDataPath_File_User_RootLevel(MStringT<60>("TobriskConfig.xml"), 0);
}

// An MException while loading or reading the configuration and an empty "Path" end the same way,
// in the "Tobrisk" folder below Documents. The caller isn't told which case applied, and nothing
// is written back.
MStringT<60> MAudioPlugin::GetTobriskFactoryPath()
{
    try
    {
        MXmlItem config;
        config.Load(GetTobriskConfigPath());
        const MStringT<60> path = config.GetExistingAttribute("Path").GetString();
        if (!path.IsEmpty())
            return MPathFormat<0>::GetCorrectPath(path);
    }
    catch (MException&)
    {
    }
    return MStringT<60>(MFile::SystemPath::Get(MFile::SystemPath::Documents)) << "/Tobrisk";
}

void MAudioPlugin::SetTobriskFactoryPath(const MStringT<60>& path)
{
    if (path.IsEmpty())
        throw MException(MStringT<60>(), MStringT<60>("The factory folder of Tobrisk is empty and is not stored."), 0);
    MXmlItem config;
    try
    {
        config.Load(GetTobriskConfigPath());
    }
    catch (MException&)
    {
        // Drops whatever a failed load may have left in the tree, so the file is then written with
        // the root name and "Path" alone. After a successful load the other content is kept.
        config.Clear();
    }
    config.SetName(MStringT<60>("TobriskConfig"));
    config.SetAttribute("Path", MVariant(MPathFormat<0>::GetCorrectPath(path)));
    config.SaveXML(GetTobriskConfigPath(), false);
}

void MAudioPlugin::SaveInstallLog(const MXmlItem& log, const MStringT<60>& addonPath)
{
    // The add-on's files are already extracted when this runs, so a log that can't be written must
    // not turn the installation into a failure. The extension stays in the log's name: "Kit.zip"
    // is logged as "Kit.zip.xml".
    MCatchAllGuard(MStringT<60>("Save installation log"), [&] {
        try
        {
            log.SaveXML(MStringT<60>(MLargeResourceLibrary::GetInstallLogPath()) << "/" << GetFileName(addonPath) << ".xml", false);
        }
        catch (MException&)
        {
        }
    });
}

void MAudioPlugin::InstallTobriskPack(MProgressWindowOrBar& progress, const MStringT<60>& path, MStringT<60> name)
{
    const MStringT<60> fileName = GetFileName(path);
    try
    {
        const MStringT<60> md5Path = MStringT<60>(path) << ".md5";
        if (MFile::Exists(md5Path))
        {
            MStringT<60> digest;
            long long expected = 0;
            {
                MFileStream list(md5Path, MFileStream::FlagRead);
                digest = list.ReadLine(0);
                // The order of the two reads matters: the digest is on the first line, the size on
                // the second. A second line without leading digits gives 0, which only an empty
                // pack would match.
                expected = ParseSize(list.ReadLine(0));
            }
            progress.SetAll(MStringT<60>("Testing pack ") << fileName, 0, static_cast<double>(expected) - 1, 0, true, 0);
            const long long size = MFile::GetFileSize(path);
            // The size is compared first because it spares reading the whole pack for its digest
            // when the length already differs.
            if (size != expected)
                throw MException(MStringT<60>(), MStringT<60>::Format("Tobrisk pack is corrupt, size should be {0} but is {1}.").arg(expected).arg(size), 0);
            const MStringT<60> computed = MMD5Stream::GenerateMD5(path);
            progress.Increase(static_cast<double>(size), 0, 1);
            if (!(computed == digest))
                throw MException(MStringT<60>(),
                                 MStringT<60>::Format("Tobrisk pack is corrupt, MD5 does not match, should be {0} but is {1}.").arg(digest).arg(computed), 0);
        }
        progress.SetAll(MStringT<60>("Installing pack ") << fileName, 0, 1, 0, true, 0);
        const MStringT<60> factory = GetTobriskFactoryPath();
        MLargeResourceLibrary library;
        library.Load(path);
        MXmlItem log(MStringT<60>("Installation"));
        log.SetAttribute("type", MVariant(MStringT<60>("Tobrisk")));
        log.SetAttribute("name", MVariant(name));
        // The section belongs to `log`, which therefore has to outlive the extraction that
        // receives this pointer.
        MXmlItem* section = log.GetSubItem(MStringT<60>("Tobrisk"));
        MFile::CreatePath(factory);
        library.ExtractFiles(factory, progress, nullptr, section, 0);
        SaveInstallLog(log, path);
    }
    catch (MException& exception)
    {
        // The size and digest errors thrown above pass through here too, so they also reach the
        // caller with the pack's path in front.
        throw MException(MStringT<60>(), MStringT<60>::Format("Error installing pack '{0}'.\n\n{1}").arg(path).arg(exception.GetMessage()), 0);
    }
}

bool MAudioPlugin::IsPlainFolderName(const MStringT<60>& name)
{
    const std::string text = name.GetSTDString();
    // Names made only of dots, such as "." and "..", would pass the character test below but
    // denote the current or parent folder. "A.B" is accepted.
    if (text.empty() || text.find_first_not_of('.') == std::string::npos)
        return false;
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == ' ' || c == '-' || c == '_' || c == '.'))
            return false;
    return true;
}

MStringT<60> MAudioPlugin::GetPluginDevicePath(const MStringT<60>& product)
{
    // The product comes from outside data and becomes a folder name: one plain name only.
    if (!IsPlainFolderName(product))
        throw MException(MStringT<60>(), MStringT<60>("Invalid product name ") << product << ".", 0);
    // "Ravelwood" maps to "RavelwoodInstruments"; another name such as "Abc" gives "AbcDevices".
    const MStringT<60> folder = product == MStringT<60>("Ravelwood") ? MStringT<60>("RavelwoodInstruments") : MStringT<60>(product) << "Devices";
    return MModule::GetDataPath_User(folder, 0);
}

void MAudioPlugin::InstallProduct(MProgressWindowOrBar& progress, const MStringT<60>& path, MStringT<60> name)
{
    // The download thread cannot ask for the folder; the window asks before it queues a file.
    const MStringT<60> sampleRoot = MWindows::SampleRoot;
    if (sampleRoot.IsEmpty())
        throw MException(MStringT<60>(), MStringT<60>("Sample root folder needs to be specified first."), 0);
    MLargeResourceLibrary library;
    library.Load(path);
    const MStringT<60> product = library.GetAttribute("PluginID", MStringT<60>("Ravelwood"));
    const MStringT<60> deviceFolder = GetPluginDevicePath(product);
    MXmlItem* presets = library.GetExistingSubItem(MStringT<60>("Presets"));
    MXmlItem* devices = library.GetExistingSubItem(MStringT<60>("Devices"));
    MXmlItem* samples = library.GetExistingSubItem(MStringT<60>("Samples"));
    // Every path is checked before anything is written, the preset file included.
    for (MXmlItem* part : {devices, samples})
        if (part)
            MLargeResourceLibrary::CheckExtractPaths(*part);

    if (presets)
    {
        const MStringT<60> presetFile = MModule::GetDataPath_File_User_RootLevel(MStringT<60>(product) << ".presets", 0);
        MXmlItem tree(presets->GetName());
        // A product's first add-on brings its preset file; one that exists but cannot be read
        // fails the installation and stays as it is.
        if (MFile::Exists(presetFile))
            tree.Load(presetFile);
        MXmlItem incoming;
        // The names are fixed in a separate item, not in the library's own "Presets" item.
        incoming = *presets;
        MPresetManager::FixPresetNames(tree);
        MPresetManager::FixPresetNames(incoming);
        MPresetManager::Merge(tree, incoming, 0, 0, false, false);
        // The merged tree is written in full beside the preset file and only then put in its
        // place, so a save that throws leaves the existing presets untouched.
        const MStringT<60> temporary = MStringT<60>(presetFile) << ".new";
        tree.SaveMBX(temporary, true);
        MFile::Replace(temporary, presetFile);
    }
    MXmlItem log(MStringT<60>("Installation"));
    log.SetAttribute("type", MVariant(product));
    log.SetAttribute("name", MVariant(name));
    if (devices)
    {
        progress.SetText(MStringT<60>("Installing devices"), 1, 0);
        // The log section is called "Ravelwood" for every product; the "type" attribute tells
        // which product it was.
        library.ExtractFiles(deviceFolder, progress, devices, log.GetSubItem(MStringT<60>("Ravelwood")), 1);
    }
    if (samples)
    {
        progress.SetText(MStringT<60>("Installing samples"), 1, 0);
        library.ExtractFiles(sampleRoot, progress, samples, log.GetSubItem(MStringT<60>("Samples")), 0);
    }
    // Reached only when all the steps before have returned, so an installation that throws leaves
    // no log.
    SaveInstallLog(log, path);
}
