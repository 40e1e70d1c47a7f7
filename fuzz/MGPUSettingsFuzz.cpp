// Fuzzes "GPU.xml": the input is the file as the loader reads it (every stored XML form). Its
// switches are read, written into a fresh element and read back: nothing may crash, the frame
// rate lies in 1..1000, and the second reading gives the switches of the first.
#include "FuzzSupport.h"

#include "kernel/MException.h"
#include "kernel/MMemoryStream.h"
#include "kernel/MXmlItem.h"
#include "mwindows/styles/MWindows.h"

#include <cstdint>
#include <string>

namespace
{
std::string Switches()
{
    return std::to_string(MWindows::EnableGPU) + " " + std::to_string(MWindows::FPS) + " " +
           std::to_string(MWindows::SampleMaxMemory) + " " + std::to_string(MWindows::RealtimeThreads) + " " +
           std::to_string(MWindows::ParallelLoadingThreads) + " " + std::to_string(MWindows::EnableHDPI) +
           std::to_string(MWindows::RightClickDefault) + std::to_string(MWindows::EnableTabletMode) + " " +
           MWindows::SampleRoot.GetSTDString();
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Reading the settings works out the default sample root below the home folder.
    FuzzUseScratchFolders();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MMemoryStream input;
    input.Attach(data, static_cast<long long>(size));
    MXmlItem element;
    try
    {
        element.Load(input);
    }
    catch (MException&)
    {
        return 0;
    }
    MXmlStore reading(element, false);
    MWindows::StoreGPUSettings(reading);
    FuzzRequire(MWindows::FPS >= 1 && MWindows::FPS <= 1000, "a frame rate outside 1..1000 was read");
    const std::string first = Switches();

    MXmlItem written(MStringT<60>("GPU"));
    MXmlStore writing(written, true);
    MWindows::StoreGPUSettings(writing);
    MXmlStore again(written, false);
    MWindows::StoreGPUSettings(again);
    FuzzRequire(Switches() == first, "the switches changed in a round trip");
    return 0;
}
