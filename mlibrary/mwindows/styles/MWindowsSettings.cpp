#include "mwindows/styles/MWindows.h"

#include "audio/MAudioBuffer.h"
#include "kernel/MException.h"
#include "kernel/MFile.h"
#include "kernel/MModule.h"
#include "kernel/MPathFormat.h"
#include "kernel/MSystemInfo.h"
#include "kernel/MSystemPath.h"
#include "kernel/MThreadPool.h"
#include "kernel/MXmlBinary.h"
#include "kernel/MXmlItem.h"
#include "mwindows/styles/MWindows_p.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <variant>

//==============================================================================
// "GPU.xml": the switches of the GUI toolkit shared by every program of the product family on
// one computer, as attributes of the file's root element. One routine reads and writes them;
// the writer starts from the file's own content, so keys it does not know survive.
//==============================================================================

int MWindows::EnableGPU = 2;
bool MWindows::EnableHDPI = true;
int MWindows::FPS = 40;
bool MWindows::EnablePluginKeyboardInput = true;
bool MWindows::EnableScrollingWithoutCtrl = false;
bool MWindows::PluginSleepOnSilence = true;
bool MWindows::CheckForUpdates = true;
bool MWindows::SaturationAntialiasing = true;
int MWindows::SamplePreloadingLength = 1;
int MWindows::SampleMaxMemory = 10000;
bool MWindows::SampleMinimizeSize = true;
int MWindows::ParallelLoadingThreads = 4;
int MWindows::RealtimeThreads = 4;
MStringT<60> MWindows::SampleRoot;
MStringT<60> MWindows::SampleRootDefault = [] {
    try
    {
        return MPathFormat<0>::AppendPath(MFile::SystemPath::Get(MFile::SystemPath::UserDocuments),
                                          MStringT<60>("Samples"));
    }
    catch (MException&)
    {
        return MStringT<60>();
    }
}();
bool MWindows::EnableTabletMode = false;
bool MWindows::UsePerformanceCoresSetting = true;
bool MWindows::EnableColorize = true;
bool MWindows::EnableColorizePanels = true;
bool MWindows::DefaultCollapsePluginToolbar = true;
bool MWindows::SilenceWhenBusy = false;
bool MWindows::RightClickDefault = false;
int MWindows::EnableDocumentation = 0;
bool MWindows::EnableAutomationCompatibilityCheck = false;
bool MWindows::EnableSecretFeatures = false;
bool MWindows::EnableTestFeatures = false;
bool MWindows::PluginToolbarAlways = false;

namespace
{
const char* const GPUFileName = "GPU.xml";

/** One key of the file: its static and the value the key stands for when the file lacks it. */
struct GPUKey
{
    const char* Name;
    std::variant<int*, bool*, MStringT<60>*> Static;
    /** The file default of an integer or 8-bit key. */
    int Default;
};

/** Frame rates of 0 or less would make the frame period divide by zero. */
int ClampFPS(int fps) noexcept
{
    return std::max(fps, 1);
}

MStringAndHashT<24> Key(const char* name)
{
    return MStringAndHashT<24>(MStringT<60>::FromStaticText(name));
}
} // namespace

MStringT<60> MWindows::GetGPUSettingsPath()
{
    return MModule::GetDataPath_File_User_RootLevel(MStringT<60>::FromStaticText(GPUFileName), 0);
}

int MWindows::GetDefaultParallelLoadingThreads(int processors) noexcept
{
    return std::max(processors, 4) - 2;
}

int MWindows::GetFramePeriod() noexcept
{
    return 1000 / ClampFPS(FPS);
}

void MWindows::StoreGPUSettings(MXmlStore& store)
{
    MXmlItem& item = *store.Item;
    const bool writing = store.IsWriting();
    // Processed in this order; the thread counts' defaults follow the processor count of the
    // computer that runs the routine.
    const GPUKey keys[] = {
        {"Enable", &EnableGPU, 1},
        {"HDPI", &EnableHDPI, 1},
        {"FPS", &FPS, 40},
        {"EnablePluginKeyboardInput", &EnablePluginKeyboardInput, 1},
        {"EnableScrollingWithoutCtrl", &EnableScrollingWithoutCtrl, 0},
        {"PluginSleepOnSilence", &PluginSleepOnSilence, 1},
        {"CheckForUpdates", &CheckForUpdates, 1},
        {"SaturationAntialiasing", &SaturationAntialiasing, 1},
        {"SamplePreloadingLength", &SamplePreloadingLength, 1},
        {"SampleMaxMemory", &SampleMaxMemory, 4000},
        {"SampleMinimizeSize", &SampleMinimizeSize, 1},
        {"DisableMBX", &MXmlBinary::DisableMBX, 0},
        {"ParallelLoadingThreads", &ParallelLoadingThreads, GetDefaultParallelLoadingThreads(MSystemInformation::GetCPUCount())},
        {"RealtimeThreads", &RealtimeThreads, MThreadPool::GetMaxThreads()},
        {"SampleRoot", &SampleRoot, 0},
        {"TabletMode", &EnableTabletMode, 0},
        {"UsePerformanceCores", &UsePerformanceCoresSetting, 1},
        {"Colorize", &EnableColorize, 1},
        {"ColorizePanels", &EnableColorizePanels, 1},
        {"DefaultCollapsePluginToolbar", &DefaultCollapsePluginToolbar, 1},
        {"SilenceWhenBusy", &SilenceWhenBusy, 0},
        {"RightClickDefault", &RightClickDefault, 0},
        {"StoreResampledFiles", &MAudioBuffer::AllowStoreResampledFiles, 1},
    };
    for (const GPUKey& key : keys)
    {
        const MStringAndHashT<24> name = Key(key.Name);
        if (auto* value = std::get_if<int*>(&key.Static))
        {
            if (!writing)
                **value = item.HasAttribute(name) ? item.GetAttribute().GetInt32() : key.Default;
            else if (**value == key.Default)
                item.DeleteAttribute(name);
            else
                item.SetAttribute(name, MVariant(std::int32_t(**value)));
        }
        else if (auto* flag = std::get_if<bool*>(&key.Static))
        {
            if (!writing)
                **flag = item.HasAttribute(name) ? item.GetAttribute().GetInt8() != 0 : key.Default != 0;
            else if (int(**flag) == key.Default)
                item.DeleteAttribute(name);
            else
                item.SetAttribute(name, MVariant(**flag));
        }
        else
        {
            MStringT<60>& text = *std::get<MStringT<60>*>(key.Static);
            if (!writing)
                text = item.HasAttribute(name) ? item.GetAttribute().GetString() : SampleRootDefault;
            else if (text == SampleRootDefault)
                item.DeleteAttribute(name);
            else
                item.SetAttribute(name, MVariant(text));
        }
        if (std::strcmp(key.Name, "UsePerformanceCores") == 0)
        {
            SampleRoot = MPathFormat<0>::GetCorrectPath(SampleRoot);
            if (!writing && !MFile::IsDirectory(SampleRoot))
                SampleRoot = SampleRootDefault;
        }
    }
    if (!writing)
        FPS = ClampFPS(FPS);
}

void MWindows::LoadGPUSettings()
{
    try
    {
        MXmlItem item;
        item.Load(GetGPUSettingsPath());
        // A file without an element (empty, or not XML at all) is as good as none.
        if (item.GetName().IsEmpty())
            return;
        MXmlStore store(item, false);
        StoreGPUSettings(store);
        const auto read = [&item](const char* name) {
            const MStringAndHashT<24> key = Key(name);
            return item.HasAttribute(key) ? item.GetAttribute().GetInt32() : 0;
        };
        EnableDocumentation = read("Doc");
        EnableAutomationCompatibilityCheck = std::int8_t(read("CompatibilityCheck")) != 0;
        EnableSecretFeatures = std::int8_t(read("SecretFeatures")) != 0;
        EnableTestFeatures = std::int8_t(read("TestFeatures")) != 0;
        PluginToolbarAlways = std::int8_t(read("ToolbarAlways")) != 0;
    }
    catch (MException&)
    {
        // A missing or damaged file leaves every switch at its value at load.
    }
}

void MWindows::StoreGPUSettings()
{
    const MStringT<60> path = GetGPUSettingsPath();
    MXmlItem item(MStringT<60>("GPU"));
    try
    {
        item.Load(path);
    }
    catch (MException&)
    {
        item.Clear();
        item.SetName(MStringT<60>("GPU"));
    }
    MXmlStore store(item, true);
    StoreGPUSettings(store);
    MWindowsDetail::SaveXMLReplacing(item, path);
    Start(GetFramePeriod());
}

//==============================================================================
// Writing a settings file in one step

void MWindowsDetail::SaveXMLReplacing(const MXmlItem& item, const MStringT<60>& path)
{
    MStringT<60> temporary = path;
    temporary << "." << MStringT<60>(static_cast<long long>(getpid())) << ".tmp";
    try
    {
        item.SaveXML(temporary, false);
        MFile::Replace(temporary, path);
    }
    catch (MException&)
    {
        MCatchAllGuard("MWindows::SaveSettings", [&temporary] {
            if (MFile::Exists(temporary))
                MFile::DeleteFile(temporary);
        });
        throw;
    }
}
