#include "mwindows/styles/MWindows.h"

#include "audio/MAudioBuffer.h"
#include "kernel/MDamagedFile.h"
#include "kernel/MException.h"
#include "kernel/MFile.h"
#include "kernel/MPathFormat.h"
#include "kernel/MSystemInfo.h"
#include "kernel/MSystemPath.h"
#include "kernel/MThreadPool.h"
#include "kernel/MXmlBinary.h"
#include "kernel/MXmlItem.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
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
// Worked out when it is needed (UpdateSampleRootDefault), never at load: asking for the documents
// folder creates it.
MStringT<60> MWindows::SampleRootDefault;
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

constexpr int DefaultFPS = 40;
// A frame period is 1000 / FPS whole milliseconds: above 1000 frames it would be 0, which stops
// a timer instead of running it, and below 1 it would divide by zero.
constexpr int MinimumFPS = 1;
constexpr int MaximumFPS = 1000;

/**
 * The frame rate an attribute gives, bounded to 1..1000; a value that is no number (a text that
 * is not one decimal number, a non-finite number, bytes) gives the file default.
 */
int ReadFPS(const MVariant& value)
{
    double rate = 0;
    switch (value.GetType())
    {
        case MVariant::TypeInt64:
        case MVariant::TypeInt32:
        case MVariant::TypeInt16:
        case MVariant::TypeInt8: rate = static_cast<double>(value.GetInt64()); break;
        case MVariant::TypeFloat:
        case MVariant::TypeDouble: rate = value.GetDouble(); break;
        case MVariant::TypeString:
        {
            const std::string text = value.GetString().GetSTDString();
            const char* const end = text.data() + text.size();
            const auto [stop, error] = std::from_chars(text.data(), end, rate);
            if (text.empty() || error != std::errc() || stop != end)
                return DefaultFPS;
            break;
        }
        default: return DefaultFPS;
    }
    if (!std::isfinite(rate))
        return DefaultFPS;
    return static_cast<int>(std::clamp(rate, double(MinimumFPS), double(MaximumFPS)));
}

MStringAndHashT<24> Key(const char* name)
{
    return MStringAndHashT<24>(MStringT<60>::FromStaticText(name));
}
} // namespace

MStringT<60> MWindows::GetGPUSettingsPath()
{
    // Reading makes no folder; StoreGPUSettings makes it when it writes the file.
    return MPathFormat<0>::AppendPath(MFile::SystemPath::Peek(MFile::SystemPath::UserData), MStringT<60>::FromStaticText(GPUFileName));
}

int MWindows::GetDefaultParallelLoadingThreads(int processors) noexcept
{
    return std::max(processors, 4) - 2;
}

int MWindows::GetFrameRate() noexcept
{
    return std::clamp(FPS, MinimumFPS, MaximumFPS);
}

int MWindows::GetFramePeriod() noexcept
{
    return 1000 / GetFrameRate();
}

void MWindows::UpdateSampleRootDefault()
{
    // Only looked up: the documents folder is made by whatever writes samples into it.
    SampleRootDefault = MPathFormat<0>::AppendPath(MFile::SystemPath::Peek(MFile::SystemPath::UserDocuments), MStringT<60>("Samples"));
}

void MWindows::StoreGPUSettings(MXmlStore& store)
{
    MXmlItem& item = *store.Item;
    const bool writing = store.IsWriting();
    UpdateSampleRootDefault();
    // Processed in this order; the thread counts' defaults follow the processor count of the
    // computer that runs the routine.
    const GPUKey keys[] = {
        {"Enable", &EnableGPU, 1},
        {"HDPI", &EnableHDPI, 1},
        {"FPS", &FPS, DefaultFPS},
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
            if (!writing && !item.HasAttribute(name))
                **value = key.Default;
            else if (!writing)
                **value = *value == &FPS ? ReadFPS(item.GetAttribute()) : item.GetAttribute().GetInt32();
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
        // An empty root is one not chosen yet (no file gave one), and is saved as such: as a path
        // it would name the disk's root.
        if (std::strcmp(key.Name, "UsePerformanceCores") == 0 && !SampleRoot.IsEmpty())
        {
            SampleRoot = MPathFormat<0>::GetCorrectPath(SampleRoot);
            // Normalising takes only one trailing separator off: the rest would go one per
            // reading, so that the root saved never reads back as itself.
            while (SampleRoot.GetLength() > 1 && SampleRoot.GetAt(SampleRoot.GetLength() - 1) == '/')
                SampleRoot = SampleRoot.GetSubString(0, SampleRoot.GetLength() - 1);
            if (!writing && !MFile::IsDirectory(SampleRoot))
                SampleRoot = SampleRootDefault;
        }
    }
}

namespace
{
/** What GPU.xml is called in the warning about a damaged one. */
const char* const GPUSettingsKind = "GUI settings file";

/** The root element of GPU.xml. */
const char* const GPURootName = "GPU";

/**
 * Loads "GPU.xml" whole under its root; false when there is none. A damaged one, or a file of
 * another kind (another root), is kept aside and reported with what follows: its attributes
 * would otherwise be taken for switches and written back as GUI settings.
 */
bool LoadGPUFile(MXmlItem& item, const MStringT<60>& path, const char* consequence)
{
    MStringT<60> warning;
    const MDamagedFile::Result result =
        MDamagedFile::Load(item, path, MDamagedFile::Links::Followed, MStringT<60>(GPURootName), GPUSettingsKind, consequence, warning);
    if (result == MDamagedFile::Result::Damaged)
        MDamagedFile::Report(warning);
    return result == MDamagedFile::Result::Loaded;
}
} // namespace

void MWindows::LoadGPUSettings()
{
    UpdateSampleRootDefault();
    try
    {
        MXmlItem item;
        if (!LoadGPUFile(item, GetGPUSettingsPath(), "every switch keeps its value at start"))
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
        // A value that cannot be taken leaves every switch at its value at load, as no file does.
    }
}

void MWindows::StoreGPUSettings()
{
    const MStringT<60> path = GetGPUSettingsPath();
    MXmlItem item;
    // The switches of the family's other programs are kept with the file; a damaged file is kept
    // aside instead of being replaced by this program's switches alone.
    if (!LoadGPUFile(item, path, "a new one is written with the current switches"))
        item.SetName(MStringT<60>(GPURootName));
    MXmlStore store(item, true);
    StoreGPUSettings(store);
    MFile::CreatePath(MPathFormat<0>::ExtractPath(path));
    // The user's own file, saved as it is read: a link at its name stays. Every write of the file
    // waits for the disk: one that holds the switches already (every start stores them) is on the
    // disk as it stands.
    MFile::WriteInOneStep(path, [&item](MStream& file) { item.SaveXML(file, false, false); },
                          MFile::InOneStep(MDurability::WaitForDiskWhenChanged, MDamagedFile::Links::Followed));
    Start(GetFramePeriod());
}

