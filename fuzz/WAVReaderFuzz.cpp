// Fuzzes the WAV reader and the collector of its extra chunks on a memory stream.
#include "AudioFuzzSupport.h"

#include "audio/MWAVReader.h"
#include "kernel/MException.h"
#include "kernel/MMemoryStream.h"

#include <cstdint>

// Runs two independent passes over the same bytes. A file the audio reader refuses still goes on
// to the chunk collector, so the collector also meets input that never becomes a buffer.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MMemoryStream input;
    input.Attach(data, static_cast<long long>(size));
    MAudioBuffer buffer;
    try
    {
        buffer.LoadWAV(input);
        CheckAudioBuffer(buffer);
    }
    catch (MException&)
    {
    }

    // A second stream starts at the first byte, wherever the failed or finished load left the
    // other one.
    MMemoryStream again;
    again.Attach(data, static_cast<long long>(size));
    MWAVCustomChunks chunks;
    try
    {
        chunks.Load(again);
        for (int i = 0; i < chunks.Chunks.Count; ++i)
            FuzzRequire(chunks.Chunks[i]->GetSize() >= 8 && chunks.Chunks[i]->GetSize() <= MWAVCustomChunks::MaxChunkLength + 8,
                        "kept chunk size");
    }
    catch (MException&)
    {
    }
    return 0;
}
