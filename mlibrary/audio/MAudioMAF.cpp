// MAF, the library's own audio format: a 60-byte little-endian header ("MAF1", rate, channels,
// length, gain), then each channel's samples as signed 32-bit integers, channel after channel.

#include "audio/MAudioBuffer.h"

#include "audio/MAudioReaders_p.h"
#include "kernel/MStream.h"

#include <algorithm>
#include <cstring>

using namespace MAudioReaders;

void MAudioBuffer::LoadMAF(MStream& stream)
{
    Clear();
    unsigned char header[60];
    if (ReadFully(stream, header, 60) < 60)
        ThrowInvalidContents("No MAF header found.");
    const auto rate = static_cast<int32_t>(LittleEndian32(header + 36));
    const auto channels = static_cast<int32_t>(LittleEndian32(header + 40));
    const auto length = static_cast<int32_t>(LittleEndian32(header + 44));
    float gain;
    std::memcpy(&gain, header + 48, 4);
    if (std::memcmp(header, "MAF1", 4) != 0 || channels <= 0 || length <= 0 || rate <= 0 || channels > MaxChannels ||
        rate > MaxSampleRate)
        ThrowInvalidContents("Invalid MAF header.");

    SampleRate = rate;
    Gain = gain;
    BitDepth = 32;
    // A file that holds fewer samples than its header announces gets channels no longer than
    // what it could fill, so a short file never asks for more memory than it brings.
    const long long available = RemainingBytes(stream) / 4;
    const long long announced = static_cast<long long>(channels) * length;
    const int kept = announced <= available ? length : static_cast<int>(std::min<long long>(length, available / channels + 1));
    Allocate(channels, kept);

    const double scale = static_cast<double>(gain) * (1.0 / 2147483647.0);
    int32_t block[4096];
    for (int c = 0; c < channels; ++c)
    {
        if (c > 0 && kept < length)
            stream.Seek(static_cast<long long>(length - kept) * 4, MStream::SeekFromCurrent);
        float* out = Samples[c];
        for (int done = 0; done < kept;)
        {
            const int asked = std::min(kept - done, 4096);
            const int got = static_cast<int>(ReadFully(stream, block, static_cast<long long>(asked) * 4) / 4);
            for (int i = 0; i < got; ++i)
                out[done + i] = static_cast<float>(static_cast<double>(static_cast<int32_t>(LittleEndian32(
                                                       reinterpret_cast<const unsigned char*>(block + i)))) *
                                                   scale);
            done += got;
            if (got < asked)
            {
                // What did not arrive is silence, in this channel and every later one.
                std::fill(out + done, out + kept, 0.0f);
                for (int rest = c + 1; rest < channels; ++rest)
                    std::fill(Samples[rest], Samples[rest] + kept, 0.0f);
                ThrowInvalidContents("Could not load samples.");
            }
        }
    }
    if (kept < length)
        ThrowInvalidContents("Could not load samples.");
}
