// MPEG audio (MP3) decoding through libmpg123, fed from the library's stream piece by piece.
//
// The decoder is set up so that every frame comes out as decoded: no gapless trimming of the
// encoder's delay and padding, and the Xing/LAME information frame treated as an ordinary
// (silent) frame, so a file of n frames of 1152 samples gives n × 1152 samples.

#include "audio/MAudioBuffer.h"

#include "audio/MAudioReaders_p.h"
#include "kernel/MException.h"
#include "kernel/MSharedLibrary.h"
#include "kernel/MStream.h"

#include <mpg123.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

//==============================================================================
// The libmpg123 functions of the reader, named in full (without their prefix, two would be C++
// keywords). The library is opened at the first MP3 stream read, so that a run that reads none
// does not load it.
//==============================================================================

#define KESTOWE_MPG123_FUNCTIONS(X)                                                                                                         \
    X(, mpg123_decode_frame)                                                                                                                \
    X(, mpg123_delete)                                                                                                                      \
    X(, mpg123_feed)                                                                                                                        \
    X(, mpg123_format)                                                                                                                      \
    X(, mpg123_format_none)                                                                                                                 \
    X(, mpg123_getformat)                                                                                                                   \
    X(, mpg123_new)                                                                                                                         \
    X(, mpg123_open_feed)                                                                                                                   \
    X(, mpg123_param)                                                                                                                       \
    X(, mpg123_rates)

namespace MMpg123
{
KESTOWE_LIBRARY_FUNCTIONS(KESTOWE_MPG123_FUNCTIONS, KESTOWE_SONAME_MPG123)
} // namespace MMpg123

namespace
{
[[noreturn]] void ThrowNoMP3()
{
    throw MException::General("Empty or incompatible mp3 file.");
}

struct MMpg123Deleter
{
    void operator()(mpg123_handle* handle) const noexcept { MMpg123::mpg123_delete(handle); }
};

using MMpg123Handle = std::unique_ptr<mpg123_handle, MMpg123Deleter>;

/** A feed-mode decoder with float output at every rate it knows, mono or stereo. */
MMpg123Handle OpenDecoder()
{
    int error = MPG123_OK;
    MMpg123Handle handle(MMpg123::mpg123_new(nullptr, &error));
    if (!handle)
        throw MException::General("Out of memory.");
    mpg123_handle* h = handle.get();
    // Flags replace the defaults: no gapless trimming, no automatic resampling, no printouts.
    const long flags = MPG123_QUIET | MPG123_FORCE_FLOAT | MPG123_IGNORE_INFOFRAME;
    bool ready = MMpg123::mpg123_param(h, MPG123_FLAGS, flags, 0.0) == MPG123_OK && MMpg123::mpg123_format_none(h) == MPG123_OK;
    const long* rates = nullptr;
    size_t rateCount = 0;
    MMpg123::mpg123_rates(&rates, &rateCount);
    for (size_t i = 0; ready && i < rateCount; ++i)
        ready = MMpg123::mpg123_format(h, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32) == MPG123_OK;
    if (!ready || MMpg123::mpg123_open_feed(h) != MPG123_OK)
        ThrowNoMP3();
    return handle;
}

/** Decoded samples of the left (or only) and the right channel, in the format of the first frame. */
struct MMP3Output
{
    std::vector<float> Left;
    std::vector<float> Right;
    long SampleRate = 0;
    int Channels = 0;

    /** Appends one frame of interleaved floats, clamped to ±1. */
    void Append(const float* samples, size_t values)
    {
        const size_t frames = values / static_cast<size_t>(Channels);
        const size_t start = Left.size();
        Left.resize(start + frames);
        if (Channels == 1)
        {
            for (size_t i = 0; i < frames; ++i)
                Left[start + i] = std::clamp(samples[i], -1.0f, 1.0f);
            return;
        }
        Right.resize(start + frames);
        for (size_t i = 0; i < frames; ++i)
        {
            Left[start + i] = std::clamp(samples[2 * i], -1.0f, 1.0f);
            Right[start + i] = std::clamp(samples[2 * i + 1], -1.0f, 1.0f);
        }
    }
};
} // namespace

void MAudioBuffer::LoadMP3(MStream& stream, int maxLength)
{
    Clear();
    MMpg123Handle handle = OpenDecoder();
    mpg123_handle* h = handle.get();
    MMP3Output output;
    std::vector<unsigned char> input(65536);
    bool inputEnded = false;
    // The first frame fixes rate and channels. Frames of another format (a second stream joined
    // on, or junk after the end that happens to look like a frame) are skipped, with one line in
    // the log, until frames of the first format come again.
    bool formatMatches = true;
    bool mismatchLogged = false;
    // Damaged data makes the decoder skip ahead; errors without new input in between end it.
    int errorsWithoutInput = 0;
    for (;;)
    {
        off_t frameNumber = 0;
        unsigned char* audio = nullptr;
        size_t bytes = 0;
        const int result = MMpg123::mpg123_decode_frame(h, &frameNumber, &audio, &bytes);
        if (result == MPG123_NEW_FORMAT)
        {
            long rate = 0;
            int channels = 0;
            int encoding = 0;
            const bool usable = MMpg123::mpg123_getformat(h, &rate, &channels, &encoding) == MPG123_OK &&
                                encoding == MPG123_ENC_FLOAT_32 && channels >= 1 && channels <= 2;
            if (output.Channels == 0)
            {
                if (!usable)
                    ThrowNoMP3();
                output.SampleRate = rate;
                output.Channels = channels;
            }
            formatMatches = usable && rate == output.SampleRate && channels == output.Channels;
            if (!formatMatches && !mismatchLogged)
            {
                std::fprintf(stderr,
                             "MP3 frames of %ld Hz, %d channel(s) differ from the stream's %ld Hz, %d channel(s): "
                             "skipped.\n",
                             rate, channels, output.SampleRate, output.Channels);
                mismatchLogged = true;
            }
        }
        else if (result == MPG123_OK)
        {
            if (!formatMatches || output.Channels == 0)
                continue;
            output.Append(reinterpret_cast<const float*>(audio), bytes / sizeof(float));
            const auto decoded = static_cast<long long>(output.Left.size());
            if (decoded >= maxLength || decoded * output.Channels > MaxDecodedSamples)
                ThrowNoMP3();
        }
        else if (result == MPG123_NEED_MORE)
        {
            if (inputEnded)
                break;
            const long long read = MAudioReaders::ReadFully(stream, input.data(), static_cast<long long>(input.size()));
            if (read <= 0)
            {
                inputEnded = true;
                continue;
            }
            if (MMpg123::mpg123_feed(h, input.data(), static_cast<size_t>(read)) != MPG123_OK)
                ThrowNoMP3();
            errorsWithoutInput = 0;
        }
        else if (result == MPG123_DONE || ++errorsWithoutInput > 64)
            break;
    }

    const auto frames = static_cast<int>(output.Left.size());
    if (frames <= 0)
        ThrowNoMP3();
    Reallocate(output.Channels, frames, static_cast<double>(output.SampleRate));
    std::memcpy(Samples[0], output.Left.data(), static_cast<size_t>(frames) * sizeof(float));
    if (output.Channels == 2)
        std::memcpy(Samples[1], output.Right.data(), static_cast<size_t>(frames) * sizeof(float));
}
