// Fuzzes a package's state file as a removal reads it: the first input byte picks the plugin
// formats and the custom VST3 folder, the rest is written as "Uninstall/Pack.state", loaded from
// there as the removal loads it (one that does not load whole must be kept aside whole) and
// adapted to the formats and folders of the demo catalogue in removal mode. The files
// and folders it names are then put where an installation would have left them, and the
// interpreter removes the package in the scratch root; the same tree is then adapted in
// installation mode. Nothing may crash, the adaptation must follow the formats, and nothing may
// appear, change or vanish outside the install roots, whatever folders, names and flags the file
// holds.
#include "StowbayFuzzSupport.h"

#include "app/MInstallFiles_p.h"
#include "app/MInstallProcessing.h"
#include "kernel/MFileSystemRoot.h"
#include "kernel/MLargeResourceLibrary.h"
#include "kernel/MPathFormat.h"
#include "kernel/MStringCompare.h"

#include <climits>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace
{
namespace fs = std::filesystem;

const char* const Definition = "<Definition>"
                               "<directory id=\"vstplugins\" defaultmac=\"/Library/Audio/Plug-Ins/VST\"/>"
                               "<directory id=\"vst3plugins\" defaultmac=\"/Library/Audio/Plug-Ins/VST3\"/>"
                               "<directory id=\"auplugins\" defaultmac=\"/Library/Audio/Plug-Ins/Components\"/>"
                               "<directory id=\"presets\" defaultmac=\"~/Documents/Brenmoor\"/></Definition>";

using Path = MPathFormat<0>;

/** "dir" elements nested deeper than this are not followed (the interpreter refuses them). */
constexpr int MaximalDepth = 64;

std::string Base;
std::string StateFile;
MStowbayEngine* Engine = nullptr;
const FuzzOutsideFolder* Outside = nullptr;
const FuzzFolderSnapshot* Scratch = nullptr;
std::vector<std::string> Roots;

bool Flag(MXmlItem& item, const char* name)
{
    return item.HasAttribute(MStringT<60>(name)) && item.GetAttribute().GetInt32() != 0;
}

bool Equal(const MStringT<60>& a, const char* b)
{
    return CompareStrings(a, 0, MStringT<60>(b), 0, INT_MAX) == 0;
}

/** A plugin component enables its VST target and its copies as the format switches say. */
void CheckFormats(MXmlItem& root)
{
    if (!Equal(root.GetAttribute(MStringT<60>("destination"), MStringT<60>()), "{vstplugins64}"))
        return;
    const MInstallProcessing& formats = Engine->InstallProcessing;
    FuzzRequire(Flag(root, "enabled") == formats.FormatVST, "the VST target does not follow its switch");
    for (MXmlItem* copy = root.GetFirstChild(); copy; copy = copy->GetNext())
    {
        if (!Equal(copy->GetName(), "copy"))
            continue;
        const MStringT<60> name = copy->GetAttribute(MStringT<60>("name"), MStringT<60>());
        const bool vst3 = name.SearchT(MStringT<60>("(VST3)"), 0) >= 0;
        const bool au = !vst3 && name.SearchT(MStringT<60>("(AU)"), 0) >= 0;
        const bool aax = !vst3 && !au && name.SearchT(MStringT<60>("(AAX)"), 0) >= 0;
        const bool wanted = (vst3 && formats.FormatVST3) || (au && formats.FormatAU) || (aax && formats.FormatAAX);
        FuzzRequire(Flag(*copy, "enabled") == wanted, "a copy does not follow its format switch");
    }
}

bool Contains(const MStringT<60>& text, const char* part)
{
    return text.SearchT(MStringT<60>(part), 0) >= 0;
}

/** The native path of a library path below the install roots; empty where the interpreter refuses the path. */
std::string Native(const MStringT<60>& path)
{
    try
    {
        const MInstallFiles::MPlace place = MInstallFiles::Resolve(path, Roots);
        std::string native = place.Root;
        for (const std::string& part : place.Parts)
            native += "/" + part;
        return native;
    }
    catch (MException&)
    {
        return std::string();
    }
}

/** The source and target extensions of a copy's "extension" elements. */
using Extensions = std::vector<std::pair<MStringT<60>, MStringT<60>>>;

/**
 * Puts what the "file" and "dir" elements below `element` name into `folder` as an installation
 * leaves it: a small file for a file, a folder holding a file for a zipped folder ("^name"), a
 * folder for a dir, its content inside it, or beside it in `folder` while sub-folders are ignored
 * (a dir without "." in its name). Names follow the copy's extensions. Only real folders below
 * the install roots are written to: the scratch holds no links.
 */
void Place(const MStringT<60>& folder, MXmlItem& element, const Extensions& extensions, bool ignoreSubDirs, int depth)
{
    if (depth > MaximalDepth)
        return;
    for (MXmlItem* child = element.GetFirstChild(); child; child = child->GetNext())
    {
        const bool isFile = Equal(child->GetName(), "file");
        if (!isFile && !Equal(child->GetName(), "dir"))
            continue;
        MStringT<60> name = child->GetAttribute(MStringT<60>("name"), MStringT<60>());
        for (const auto& [source, target] : extensions)
            if (CompareStrings(Path::ExtractExtension(name), 0, source, 0, INT_MAX) == 0)
            {
                name = Path::ChangeExtension(name, target);
                break;
            }
        if (name.IsEmpty())
            continue;
        if (!isFile && ignoreSubDirs && !Contains(name, "."))
        {
            Place(folder, *child, extensions, ignoreSubDirs, depth + 1);
            continue;
        }
        const bool zipped = isFile && name.GetAt(0) == '^';
        const MStringT<60> destination = Path::AppendPath(folder, zipped ? name.GetSubString(1, name.GetLength() - 1) : name);
        const std::string native = Native(destination);
        if (native.empty())
            continue;
        std::error_code ignored;
        if (isFile && !zipped)
        {
            fs::create_directories(fs::path(native).parent_path(), ignored);
            FuzzWriteFile(native, "installed");
            continue;
        }
        fs::create_directories(native, ignored);
        if (zipped)
            FuzzWriteFile(native + "/unpacked", "installed");
        else
            Place(destination, *child, extensions, ignoreSubDirs && !Contains(name, "."), depth + 1);
    }
}

/** Places the files of the package's enabled targets: the component's own folder and its copies. */
void PlaceInstalledFiles(MXmlItem& root)
{
    const auto target = [&root](MXmlItem& item, const Extensions& extensions) {
        const MStringT<60> folder = item.GetAttribute(MStringT<60>("currentpath"), MStringT<60>());
        if (folder.IsEmpty() || Native(folder).empty())
            return;
        Place(folder, root, extensions, Flag(item, "ignoresubdirs") && !Contains(folder, "."), 0);
    };
    if (Flag(root, "enabled"))
        target(root, Extensions());
    for (MXmlItem* copy = root.GetFirstChild(); copy; copy = copy->GetNext())
    {
        if (!Equal(copy->GetName(), "copy") || !Flag(*copy, "enabled") ||
            (copy->HasAttribute(MStringT<60>("mac")) && copy->GetAttribute().GetInt32() == 0))
            continue;
        Extensions extensions;
        for (MXmlItem* extension = copy->GetFirstChild(); extension; extension = extension->GetNext())
            if (Equal(extension->GetName(), "extension"))
                extensions.emplace_back(extension->GetAttribute(MStringT<60>("src"), MStringT<60>()),
                                        extension->GetAttribute(MStringT<60>("dst"), MStringT<60>()));
        target(*copy, extensions);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    UseScratchSettingsFolder();
    static const FuzzOutsideFolder outside;
    Outside = &outside;
    Base = outside.Base;
    static MStowbayEngine engine;
    Engine = &engine;
    UseScratchSettingsFiles(engine);
    SilentInstall = true;
    LoadFixedText(engine.Definition, Definition);
    engine.InitPathMacros();
    engine.PrepareUninstallFolder();
    engine.InstallProcessing.Pause = [](int) {};
    StateFile = MFileSystemRoot::GetNativePath(engine.UninstallFolder) + "/Pack.state";
    Roots = MInstallProcessing::GetInstallRoots();
    static const FuzzFolderSnapshot scratch(Base);
    Scratch = &scratch;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > 65536)
        return 0;
    MInstallProcessing& processing = Engine->InstallProcessing;
    processing.FormatVST = (data[0] & 1) != 0;
    processing.FormatVST3 = (data[0] & 2) != 0;
    processing.FormatAU = (data[0] & 4) != 0;
    processing.FormatAAX = (data[0] & 8) != 0;
    Engine->Vst3CustomPath = (data[0] & 16) != 0 ? MStringT<60>("{vst3plugins}/Custom") : MStringT<60>();
    FuzzWriteFile(StateFile, data + 1, size - 1);

    MXmlItem state;
    MLargeResourceLibrary unopened;
    try
    {
        // As the removal reads it: one that does not load whole is kept aside.
        FuzzRequire(Engine->LoadStateForRemoval(state, MStringT<60>("Pack")), "the state file written was not found");
    }
    catch (MException&)
    {
        FuzzRequire(FuzzReadFile(StateFile + ".damaged") == std::string(reinterpret_cast<const char*>(data + 1), size - 1),
                    "a damaged state file was not kept aside whole");
        fs::remove(StateFile + ".damaged");
        return 0;
    }
    for (bool uninstall : {true, false})
    {
        try
        {
            Engine->UpdateSelectedComponentsAndPaths(state, uninstall);
            CheckFormats(state);
            if (uninstall)
            {
                PlaceInstalledFiles(state);
                processing.Process(state, unopened, nullptr, true, true);
            }
        }
        catch (MException&)
        {
            // Refused or incomplete data end the package with a message.
        }
    }
    Outside->Check(true);
    Scratch->RemoveAdded();
    return 0;
}
