// Fuzzes the MP3 reader on a memory stream, with a small maximum length so that long streams
// are cut off early.
#include "AudioFuzzSupport.h"

#include "kernel/MException.h"
#include "kernel/MMemoryStream.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    constexpr int MaxLength = 1 << 16;
    MMemoryStream input;
    input.Attach(data, static_cast<long long>(size));
    MAudioBuffer buffer;
    try
    {
        buffer.LoadMP3(input, MaxLength);
    }
    catch (MException&)
    {
        return 0;
    }
    CheckAudioBuffer(buffer);
    FuzzRequire(buffer.Length > 0 && buffer.Length < MaxLength, "length");
    FuzzRequire(buffer.Samples.Count == 1 || buffer.Samples.Count == 2, "channels");
    for (int c = 0; c < buffer.Samples.Count; ++c)
        for (int i = 0; i < buffer.Length; ++i)
            FuzzRequire(buffer.Samples[c][i] >= -1.0f && buffer.Samples[c][i] <= 1.0f, "clamped samples");
    return 0;
}
