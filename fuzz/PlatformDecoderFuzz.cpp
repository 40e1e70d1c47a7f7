// Fuzzes the platform's audio file service (libsndfile, which every file of an extension
// without its own reader meets first; MPEG audio continues in the MP3 reader) on a memory
// stream, with a small sample limit so that long streams are refused early.
#include "AudioFuzzSupport.h"

#include "audio/MAudioReaders_p.h"
#include "kernel/MException.h"
#include "kernel/MMemoryStream.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    constexpr long long MaxSamples = 1 << 20;
    MMemoryStream input;
    input.Attach(data, static_cast<long long>(size));
    MAudioBuffer buffer;
    try
    {
        MAudioReaders::DecodeWithPlatformService(buffer, input, "fuzz input", MaxSamples);
    }
    catch (MException&)
    {
        return 0;
    }
    CheckAudioBuffer(buffer);
    FuzzRequire(buffer.Samples.Count >= 1, "channels");
    // An MPEG stream is limited per channel, every other one in all channels together.
    FuzzRequire(static_cast<long long>(buffer.Length) * buffer.Samples.Count <= 2 * MaxSamples, "length");
    return 0;
}
