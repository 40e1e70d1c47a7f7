// Fuzzes the AIFF reader on a memory stream.
#include "AudioFuzzSupport.h"

#include "kernel/MException.h"
#include "kernel/MMemoryStream.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MMemoryStream input;
    input.Attach(data, static_cast<long long>(size));
    MAudioBuffer buffer;
    try
    {
        buffer.LoadAIFF(input);
    }
    catch (MException&)
    {
    }
    // A failed read leaves a buffer that must still be whole.
    CheckAudioBuffer(buffer);
    return 0;
}
