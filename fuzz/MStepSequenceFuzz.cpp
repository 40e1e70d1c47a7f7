// Fuzzes the reading of "MStepSequence" presets. The first input byte chooses whether curve types
// are read (bit 0, as with an oscillator) and the value range (bit 1: 0 to 1, else -1 to 1); the
// rest is the text XML of the preset. Whatever is read must lie within the bounds the window
// relies on, and must save and read back unchanged.
#include "FuzzSupport.h"

#include "instruments/MStepSequencerEditor.h"
#include "kernel/MException.h"
#include "kernel/MMemoryStream.h"
#include "kernel/MXmlItem.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{
void RequireBounded(const MStepSequencePreset::Data& data, bool withTypes, double low, double high)
{
    FuzzRequire(data.Count >= MStepSequencePreset::MinCount && data.Count <= MStepSequencePreset::MaxCount, "count");
    FuzzRequire(data.Quantization >= 1 && data.Quantization <= MStepSequencePreset::MaxQuantization, "quantization");
    for (double value : data.Values)
        FuzzRequire(std::isfinite(value) && value >= low && value <= high, "value");
    if (withTypes)
        for (std::int32_t type : data.Types)
            FuzzRequire(type >= 0 && type <= MStepSequencePreset::MaxType, "type");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const bool withTypes = (data[0] & 1) != 0;
    const double low = (data[0] & 2) != 0 ? 0.0 : -1.0, high = 1.0;
    MMemoryStream input;
    input.Attach(data + 1, static_cast<long long>(size - 1));
    MXmlItem preset;
    try
    {
        preset.LoadXML(input);
    }
    catch (MException&)
    {
        return 0;
    }

    MStepSequencePreset::Data read;
    MStepSequencePreset::Load(preset, read, withTypes, low, high);
    RequireBounded(read, withTypes, low, high);

    MXmlItem saved("Preset");
    MStepSequencePreset::Save(saved, read, withTypes);
    MStepSequencePreset::Data again;
    MStepSequencePreset::Load(saved, again, withTypes, low, high);
    FuzzRequire(again.Count == read.Count && again.Quantization == read.Quantization,
                "count and quantization round trip");
    FuzzRequire(std::memcmp(again.Values, read.Values, sizeof read.Values) == 0, "values round trip");
    if (withTypes)
        FuzzRequire(std::memcmp(again.Types, read.Types, read.Count * sizeof(std::int32_t)) == 0, "types round trip");
    return 0;
}
