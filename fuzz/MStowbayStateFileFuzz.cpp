// Fuzzes a package's state file as a removal reads it: the first input byte picks the plugin
// formats and the custom VST3 folder, the rest is written as "Uninstall/Pack.state", loaded from
// there, adapted to the formats and folders of the demo catalogue in removal mode, and removed
// by the interpreter in the scratch root; the same tree is then adapted in installation mode.
// Nothing may crash, the adaptation must follow the formats, and nothing may appear, change or
// vanish outside the install roots, whatever folders, names and flags the file holds.
#include "StowbayFuzzSupport.h"

#include "kernel/MFileSystemRoot.h"
#include "kernel/MLargeResourceLibrary.h"
#include "kernel/MStringCompare.h"

#include <climits>
#include <filesystem>
#include <fstream>

namespace
{
namespace fs = std::filesystem;

const char* const Definition = "<Definition>"
                               "<directory id=\"vstplugins\" defaultmac=\"/Library/Audio/Plug-Ins/VST\"/>"
                               "<directory id=\"vst3plugins\" defaultmac=\"/Library/Audio/Plug-Ins/VST3\"/>"
                               "<directory id=\"auplugins\" defaultmac=\"/Library/Audio/Plug-Ins/Components\"/>"
                               "<directory id=\"presets\" defaultmac=\"~/Documents/Brenmoor\"/></Definition>";

std::string Base;
std::string StateFile;
MStowbayEngine* Engine = nullptr;
const FuzzOutsideFolder* Outside = nullptr;
const FuzzFolderSnapshot* Scratch = nullptr;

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

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    UseScratchSettingsFolder();
    static const FuzzOutsideFolder outside;
    Outside = &outside;
    Base = outside.Base;
    static MStowbayEngine engine;
    Engine = &engine;
    SilentInstall = true;
    LoadFixedText(engine.Definition, Definition);
    engine.InitPathMacros();
    engine.PrepareUninstallFolder();
    engine.InstallProcessing.Pause = [](int) {};
    StateFile = MFileSystemRoot::GetNativePath(engine.UninstallFolder) + "/Pack.state";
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
        state.LoadXML(MFileSystemRoot::FromNative(StateFile.c_str()));
    }
    catch (MException&)
    {
        return 0;
    }
    for (bool uninstall : {true, false})
    {
        try
        {
            Engine->UpdateSelectedComponentsAndPaths(state, uninstall);
            CheckFormats(state);
            if (uninstall)
                processing.Process(state, unopened, nullptr, true, true);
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
