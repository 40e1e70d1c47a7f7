#pragma once
// What the audio reader fuzz targets check of every buffer a reader gives back.

#include "FuzzSupport.h"

#include "audio/MAudioBuffer.h"

/**
 * Reads every sample and the guard samples of an owned buffer, so AddressSanitizer sees a
 * channel shorter than its length, and checks the buffer's shape.
 */
inline void CheckAudioBuffer(const MAudioBuffer& buffer)
{
    FuzzRequire(buffer.Length >= 0, "negative length");
    FuzzRequire(buffer.Samples.Count == buffer.Blocks.Count, "pointer lists differ");
    FuzzRequire(buffer.Samples.Count <= MAudioBuffer::MaxChannels, "too many channels");
    float sum = 0.0f;
    for (int c = 0; c < buffer.Samples.Count; ++c)
    {
        const float* samples = buffer.Samples[c];
        for (int i = 0; i < buffer.Length; ++i)
            sum += samples[i];
        if (!buffer.Attached)
        {
            FuzzRequire(samples[-1] == 0.0f, "guard before the samples");
            for (int i = 0; i < 3; ++i)
                FuzzRequire(samples[buffer.Length + i] == 0.0f, "guard after the samples");
        }
    }
    // Keep the reads.
    volatile float sink = sum;
    (void)sink;
}
