// FLAC decoding and encoding through libFLAC's stream interface, over the library's streams, so
// FLAC data may live in files or inside other data (an oscillator's settings).

#include "audio/MAudioBuffer.h"

#include "kernel/MException.h"
#include "kernel/MSharedLibrary.h"
#include "kernel/MStream.h"
#include "kernel/MStringFormatter.h"

#include <FLAC/stream_decoder.h>
#include <FLAC/stream_encoder.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <vector>

//==============================================================================
// The libFLAC functions of the reader and the writer, and the texts of the encoder's codes that
// its messages end with. The library is opened at the first FLAC stream read or written, so that
// a run that reads and writes none loads neither it nor libogg.
//==============================================================================

#define KESTOWE_FLAC_FUNCTIONS(X)                                                                                                           \
    X(FLAC__, stream_decoder_delete)                                                                                                        \
    X(FLAC__, stream_decoder_finish)                                                                                                        \
    X(FLAC__, stream_decoder_init_stream)                                                                                                   \
    X(FLAC__, stream_decoder_new)                                                                                                           \
    X(FLAC__, stream_decoder_process_until_end_of_stream)                                                                                   \
    X(FLAC__, stream_decoder_set_md5_checking)                                                                                              \
    X(FLAC__, stream_encoder_delete)                                                                                                        \
    X(FLAC__, stream_encoder_finish)                                                                                                        \
    X(FLAC__, stream_encoder_get_state)                                                                                                     \
    X(FLAC__, stream_encoder_init_stream)                                                                                                   \
    X(FLAC__, stream_encoder_new)                                                                                                           \
    X(FLAC__, stream_encoder_process_interleaved)                                                                                           \
    X(FLAC__, stream_encoder_set_bits_per_sample)                                                                                           \
    X(FLAC__, stream_encoder_set_channels)                                                                                                  \
    X(FLAC__, stream_encoder_set_compression_level)                                                                                         \
    X(FLAC__, stream_encoder_set_sample_rate)                                                                                               \
    X(FLAC__, stream_encoder_set_streamable_subset)                                                                                         \
    X(FLAC__, stream_encoder_set_total_samples_estimate)                                                                                    \
    X(FLAC__, stream_encoder_set_verify)
#define KESTOWE_FLAC_OBJECTS(X)                                                                                                             \
    X(FLAC__, StreamEncoderInitStatusString)                                                                                                \
    X(FLAC__, StreamEncoderStateString)

namespace MFLAC
{
KESTOWE_LIBRARY_FUNCTIONS(KESTOWE_FLAC_FUNCTIONS, KESTOWE_SONAME_FLAC)
KESTOWE_LIBRARY_OBJECTS(KESTOWE_FLAC_OBJECTS, KESTOWE_SONAME_FLAC)
} // namespace MFLAC

namespace
{
/** FLAC streams carry at most eight channels. */
constexpr int FLACMaxChannels = 8;
/** The rates the reader takes. */
constexpr int FLACMinSampleRate = 11000;
constexpr int FLACMaxSampleRate = 9999999;
/** The rates the writer takes: the reader's, as far as a stream's information can carry them. */
constexpr int FLACMaxSavedSampleRate = std::min<int>(FLACMaxSampleRate, FLAC__MAX_SAMPLE_RATE);

//==============================================================================
// Decoding

/** The decoder's client data, on the stack of one load. */
struct MFLACState
{
    MStream* Stream = nullptr;
    /** Each channel's decoded samples as floats. */
    std::vector<float> Channels[FLACMaxChannels];
    int32_t SampleRate = 0;
    int32_t ChannelCount = 0;
    int32_t BitsPerSample = 0;
    /** 2^(32 − bits per sample): the factor that brings a decoded sample to 32-bit full scale. */
    uint32_t Multiplier = 0;
    /** Channel 0 may not reach this many samples. */
    long long MaxLength = 0;
    /** An exception raised inside a callback, thrown again once libFLAC has returned. */
    std::exception_ptr Failure;
};

MFLACState& StateOf(void* clientData) noexcept
{
    return *static_cast<MFLACState*>(clientData);
}

FLAC__StreamDecoderReadStatus MFLAC_read(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* clientData)
{
    MFLACState& state = StateOf(clientData);
    if (*bytes == 0)
        return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
    try
    {
        const long long read = state.Stream->Read(buffer, static_cast<long long>(*bytes));
        *bytes = static_cast<size_t>(read > 0 ? read : 0);
        return read > 0 ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    }
    catch (...)
    {
        // Exceptions must not cross libFLAC's C frames: keep it for after the decoder returned.
        state.Failure = std::current_exception();
        *bytes = 0;
        return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
    }
}

FLAC__StreamDecoderSeekStatus MFLAC_seek(const FLAC__StreamDecoder*, FLAC__uint64 offset, void* clientData)
{
    try
    {
        StateOf(clientData).Stream->Seek(static_cast<long long>(offset), MStream::SeekFromStart);
        return FLAC__STREAM_DECODER_SEEK_STATUS_OK;
    }
    catch (...)
    {
        return FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
    }
}

FLAC__StreamDecoderTellStatus MFLAC_tell(const FLAC__StreamDecoder*, FLAC__uint64* offset, void* clientData)
{
    try
    {
        *offset = static_cast<FLAC__uint64>(StateOf(clientData).Stream->GetPosition());
        return FLAC__STREAM_DECODER_TELL_STATUS_OK;
    }
    catch (...)
    {
        return FLAC__STREAM_DECODER_TELL_STATUS_UNSUPPORTED;
    }
}

FLAC__StreamDecoderLengthStatus MFLAC_length(const FLAC__StreamDecoder*, FLAC__uint64* length, void* clientData)
{
    try
    {
        *length = static_cast<FLAC__uint64>(StateOf(clientData).Stream->GetSize());
        return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
    }
    catch (...)
    {
        return FLAC__STREAM_DECODER_LENGTH_STATUS_UNSUPPORTED;
    }
}

FLAC__bool MFLAC_eof(const FLAC__StreamDecoder*, void* clientData)
{
    try
    {
        return StateOf(clientData).Stream->Eof();
    }
    catch (...)
    {
        return true;
    }
}

FLAC__StreamDecoderWriteStatus MFLAC_writeoutput(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                 const FLAC__int32* const buffer[], void* clientData)
{
    MFLACState& state = StateOf(clientData);
    // The frames must agree with the stream information the samples are sized and scaled by.
    if (state.ChannelCount < 1 || state.ChannelCount > FLACMaxChannels ||
        static_cast<int>(frame->header.channels) != state.ChannelCount ||
        static_cast<int>(frame->header.bits_per_sample) != state.BitsPerSample)
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    const unsigned count = frame->header.blocksize;
    try
    {
        for (int c = 0; c < state.ChannelCount; ++c)
        {
            std::vector<float>& channel = state.Channels[c];
            const size_t start = channel.size();
            channel.resize(start + count);
            const FLAC__int32* source = buffer[c];
            float* out = channel.data() + start;
            // The sample brought to 32-bit full scale, then to ±1.
            for (unsigned i = 0; i < count; ++i)
                out[i] = static_cast<float>(
                    static_cast<double>(static_cast<int32_t>(static_cast<uint32_t>(source[i]) * state.Multiplier)) *
                    (1.0 / 2147483647.0));
        }
    }
    catch (...)
    {
        state.Failure = std::current_exception();
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    const auto decoded = static_cast<long long>(state.Channels[0].size());
    if (decoded >= state.MaxLength || decoded * state.ChannelCount > MAudioBuffer::MaxDecodedSamples)
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void MFLAC_meta(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* clientData)
{
    if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO)
        return;
    MFLACState& state = StateOf(clientData);
    const FLAC__StreamMetadata_StreamInfo& info = metadata->data.stream_info;
    if (info.sample_rate != 0)
        state.SampleRate = static_cast<int32_t>(info.sample_rate);
    if (info.channels != 0)
        state.ChannelCount = static_cast<int32_t>(info.channels);
    if (info.bits_per_sample != 0)
        state.BitsPerSample = static_cast<int32_t>(info.bits_per_sample);
    for (int c = state.ChannelCount; c < FLACMaxChannels; ++c)
        state.Channels[c] = {};
    const int bits = state.BitsPerSample;
    state.Multiplier = bits >= 1 && bits <= 32 ? 1u << (32 - bits) : 1u;
    // The announced length is outside data: it only sizes a first guess, at most a few times
    // what the stream holds and never past the limits (the channels grow beyond it as needed).
    if (state.ChannelCount >= 1 && state.ChannelCount <= FLACMaxChannels)
    {
        long long expected = std::min<long long>(static_cast<long long>(std::min<FLAC__uint64>(info.total_samples, 1ULL << 40)),
                                                 state.MaxLength);
        expected = std::min(expected, MAudioBuffer::MaxDecodedSamples / state.ChannelCount);
        try
        {
            expected = std::min(expected, 4 * state.Stream->GetSize());
        }
        catch (...)
        {
            expected = 0;
        }
        for (int c = 0; c < state.ChannelCount; ++c)
            state.Channels[c].reserve(static_cast<size_t>(std::max(expected, 0LL)));
    }
}

void MFLAC_error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*)
{
    // The decoder carries on after a damaged frame; the stream's MD5 digest decides at the end.
}

//==============================================================================
// Encoding

struct MFLACWriterState
{
    MStream* Stream = nullptr;
    std::exception_ptr Failure;
};

FLAC__StreamEncoderWriteStatus MFLAC_write(const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes,
                                           uint32_t, uint32_t, void* clientData)
{
    auto& state = *static_cast<MFLACWriterState*>(clientData);
    if (bytes == 0)
        return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
    try
    {
        state.Stream->Write(buffer, static_cast<long long>(bytes));
        return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
    }
    catch (MException&)
    {
        return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
    }
    catch (...)
    {
        state.Failure = std::current_exception();
        return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
    }
}

FLAC__StreamEncoderSeekStatus MFLAC_writeseek(const FLAC__StreamEncoder*, FLAC__uint64 offset, void* clientData)
{
    try
    {
        static_cast<MFLACWriterState*>(clientData)->Stream->Seek(static_cast<long long>(offset), MStream::SeekFromStart);
        return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
    }
    catch (...)
    {
        return FLAC__STREAM_ENCODER_SEEK_STATUS_UNSUPPORTED;
    }
}

FLAC__StreamEncoderTellStatus MFLAC_writetell(const FLAC__StreamEncoder*, FLAC__uint64* offset, void* clientData)
{
    try
    {
        *offset = static_cast<FLAC__uint64>(static_cast<MFLACWriterState*>(clientData)->Stream->GetPosition());
        return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
    }
    catch (...)
    {
        return FLAC__STREAM_ENCODER_TELL_STATUS_UNSUPPORTED;
    }
}

void MFLAC_writemetadata(const FLAC__StreamEncoder*, const FLAC__StreamMetadata*, void*)
{
}

/** The sample as a 16-bit value: × 32765 in float, truncated, clipped to the width (NaN gives 0). */
int32_t To16Bits(float sample) noexcept
{
    const float scaled = sample * 32765.0f;
    if (!(scaled == scaled))
        return 0;
    return static_cast<int32_t>(std::clamp(std::trunc(scaled), -32768.0f, 32767.0f));
}

/** The sample as a 24-bit value: × 8388605 in double, truncated, clipped to the width (NaN gives 0). */
int32_t To24Bits(float sample) noexcept
{
    const double scaled = static_cast<double>(sample) * 8388605.0;
    if (!(scaled == scaled))
        return 0;
    return static_cast<int32_t>(std::clamp(std::trunc(scaled), -8388608.0, 8388607.0));
}

/** Deletes the encoder and throws the message followed by the text of its current state. */
[[noreturn]] void ThrowEncoderState(FLAC__StreamEncoder* encoder, const char* message, const MFLACWriterState& state)
{
    const FLAC__StreamEncoderState code = MFLAC::stream_encoder_get_state(encoder);
    MFLAC::stream_encoder_delete(encoder);
    if (state.Failure)
        std::rethrow_exception(state.Failure);
    MStringT<60> text(message);
    text << MFLAC::StreamEncoderStateString()[code];
    throw MException::General(text);
}
} // namespace

void MAudioBuffer::LoadFLAC(MStream& stream, int maxLength)
{
    FLAC__StreamDecoder* decoder = MFLAC::stream_decoder_new();
    if (decoder == nullptr)
        throw MException::General("Error allocating FLAC decoder.");
    MFLAC::stream_decoder_set_md5_checking(decoder, true);
    MFLACState state;
    state.Stream = &stream;
    state.MaxLength = maxLength;
    if (MFLAC::stream_decoder_init_stream(decoder, MFLAC_read, MFLAC_seek, MFLAC_tell, MFLAC_length, MFLAC_eof,
                                          MFLAC_writeoutput, MFLAC_meta, MFLAC_error,
                                          &state) != FLAC__STREAM_DECODER_INIT_STATUS_OK)
    {
        MFLAC::stream_decoder_delete(decoder);
        throw MException::General("Error initializing FLAC decoder.");
    }
    const bool decoded = MFLAC::stream_decoder_process_until_end_of_stream(decoder);
    // Finishing compares the MD5 digest of what was decoded with the stream's own.
    const bool digestMatches = MFLAC::stream_decoder_finish(decoder);
    MFLAC::stream_decoder_delete(decoder);
    if (state.Failure)
        std::rethrow_exception(state.Failure);
    if (!decoded || !digestMatches || state.BitsPerSample < 8 || state.BitsPerSample > 64 ||
        state.SampleRate < FLACMinSampleRate || state.SampleRate > FLACMaxSampleRate || state.ChannelCount < 1 ||
        state.ChannelCount > FLACMaxChannels)
        throw MException::General("Could not load FLAC file.");

    BitDepth = state.BitsPerSample;
    const auto frames = static_cast<int>(state.Channels[0].size());
    Reallocate(state.ChannelCount, frames, state.SampleRate);
    for (int c = 0; c < state.ChannelCount; ++c)
    {
        const std::vector<float>& channel = state.Channels[c];
        std::copy(channel.begin(), channel.begin() + static_cast<long>(std::min(channel.size(), static_cast<size_t>(frames))),
                  Samples[c]);
    }
}

void MAudioBuffer::SaveFLAC(MStream& stream)
{
    // Every save must load back: what the reader would refuse is refused here, before a byte is
    // written.
    const double rate = std::round(SampleRate);
    if (!(rate >= FLACMinSampleRate && rate <= FLACMaxSavedSampleRate))
        throw MException::General(
            MStringT<60>::Format("The sample rate {0.12} Hz cannot be saved as FLAC ({1} to {2} Hz).")
                .arg(SampleRate)
                .arg(FLACMinSampleRate)
                .arg(FLACMaxSavedSampleRate));
    const long long samples = static_cast<long long>(Length) * Samples.Count;
    if (samples > MaxDecodedSamples)
        throw MException::General(MStringT<60>::Format("{0} samples cannot be saved as FLAC (at most {1}).")
                                      .arg(samples)
                                      .arg(MaxDecodedSamples));
    FLAC__StreamEncoder* encoder = MFLAC::stream_encoder_new();
    if (encoder == nullptr)
        throw MException::General("Error allocating FLAC encoder.");
    const int channels = Samples.Count;
    const bool wide = BitDepth >= 24;
    const bool configured =
        channels >= 1 && MFLAC::stream_encoder_set_verify(encoder, true) &&
        MFLAC::stream_encoder_set_compression_level(encoder, 8) &&
        // Level 8 stays inside the streamable subset anyway; leaving the check off lets rates
        // through that the subset's frame headers cannot carry (133905 Hz, say) but the reader takes.
        MFLAC::stream_encoder_set_streamable_subset(encoder, false) &&
        MFLAC::stream_encoder_set_channels(encoder, static_cast<uint32_t>(channels)) &&
        MFLAC::stream_encoder_set_bits_per_sample(encoder, wide ? 24 : 16) &&
        MFLAC::stream_encoder_set_sample_rate(encoder, static_cast<uint32_t>(rate)) &&
        MFLAC::stream_encoder_set_total_samples_estimate(encoder, static_cast<FLAC__uint64>(Length));
    if (!configured)
    {
        MFLAC::stream_encoder_delete(encoder);
        throw MException::General("Error initializing FLAC encoder.");
    }
    MFLACWriterState state;
    state.Stream = &stream;
    const FLAC__StreamEncoderInitStatus status = MFLAC::stream_encoder_init_stream(
        encoder, MFLAC_write, MFLAC_writeseek, MFLAC_writetell, MFLAC_writemetadata, &state);
    if (status != FLAC__STREAM_ENCODER_INIT_STATUS_OK)
    {
        MFLAC::stream_encoder_delete(encoder);
        MStringT<60> text("Error initializing FLAC encoder.");
        text << MFLAC::StreamEncoderInitStatusString()[status];
        throw MException::General(text);
    }

    const int framesPerBlock = 4096 / channels;
    std::vector<FLAC__int32> block(static_cast<size_t>(framesPerBlock) * channels);
    for (int done = 0; done < Length;)
    {
        const int frames = std::min(framesPerBlock, Length - done);
        for (int c = 0; c < channels; ++c)
        {
            const float* in = Samples[c] + done;
            FLAC__int32* out = block.data() + c;
            for (int f = 0; f < frames; ++f, out += channels)
                *out = wide ? To24Bits(in[f]) : To16Bits(in[f]);
        }
        if (!MFLAC::stream_encoder_process_interleaved(encoder, block.data(), static_cast<uint32_t>(frames)))
            ThrowEncoderState(encoder, "Error encoding FLAC stream.", state);
        done += frames;
    }
    if (!MFLAC::stream_encoder_finish(encoder))
        ThrowEncoderState(encoder, "Error finishing FLAC stream.", state);
    MFLAC::stream_encoder_delete(encoder);
}
