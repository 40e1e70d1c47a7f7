// The platform's audio file service: libsndfile, reading through the library's own file stream
// (so paths map as every other file of the library does). It reads what libsndfile reads: WAV
// and its relatives (W64, RF64, BWF), AIFF and AIFC, AU, CAF, IRCAM, VOC, PAF, SVX, NIST, FLAC,
// Ogg Vorbis and Opus, among others; MPEG audio (MP3) it recognises and hands to the MP3 reader.

#include "audio/MAudioBuffer.h"

#include "audio/MAudioReaders_p.h"
#include "kernel/MException.h"
#include "kernel/MFileStream.h"
#include "kernel/MSharedLibrary.h"
#include "kernel/MStringFormatter.h"

#include <sndfile.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

//==============================================================================
// The libsndfile functions that read the formats of no decoder of our own. The library is opened
// at the first file it reads, so that a run that reads none loads neither it nor its codecs.
//==============================================================================

#define KESTOWE_SNDFILE_FUNCTIONS(X)                                                                                                        \
    X(sf_, close)                                                                                                                           \
    X(sf_, error)                                                                                                                           \
    X(sf_, open_virtual)                                                                                                                    \
    X(sf_, readf_float)

namespace MSndFile
{
KESTOWE_LIBRARY_FUNCTIONS(KESTOWE_SNDFILE_FUNCTIONS, KESTOWE_SONAME_SNDFILE)
} // namespace MSndFile

namespace
{
std::atomic<MAudioDecoderSeam::Decoder> InstalledDecoder{nullptr};

[[noreturn]] void ThrowServiceError(const char* message, const MStringT<60>& path, int code)
{
    throw MException("", MStringT<60>::Format(MStringT<60>::FromStaticText(message)).arg(path).arg(code),
                     MException::CodeGeneral);
}

//==============================================================================
// libsndfile's virtual I/O over a stream. No exception may cross libsndfile's C frames.

MStream& StreamOf(void* userData) noexcept
{
    return *static_cast<MStream*>(userData);
}

sf_count_t VirtualLength(void* userData)
{
    try
    {
        return StreamOf(userData).GetSize();
    }
    catch (...)
    {
        return -1;
    }
}

sf_count_t VirtualSeek(sf_count_t offset, int whence, void* userData)
{
    try
    {
        MStream& stream = StreamOf(userData);
        const auto origin = whence == SEEK_CUR ? MStream::SeekFromCurrent
                            : whence == SEEK_END ? MStream::SeekFromEnd
                                                 : MStream::SeekFromStart;
        stream.Seek(offset, origin);
        return stream.GetPosition();
    }
    catch (...)
    {
        return -1;
    }
}

sf_count_t VirtualRead(void* buffer, sf_count_t count, void* userData)
{
    try
    {
        const long long read = StreamOf(userData).Read(buffer, count);
        return read > 0 ? read : 0;
    }
    catch (...)
    {
        return 0;
    }
}

sf_count_t VirtualWrite(const void*, sf_count_t, void*)
{
    return 0;
}

sf_count_t VirtualTell(void* userData)
{
    try
    {
        return StreamOf(userData).GetPosition();
    }
    catch (...)
    {
        return -1;
    }
}

struct MSndfileCloser
{
    void operator()(SNDFILE* file) const noexcept { MSndFile::close(file); }
};
} // namespace

void MAudioReaders::DecodeWithPlatformService(MAudioBuffer& buffer, MStream& stream, const MStringT<60>& path,
                                              long long maxSamples)
{
    SF_VIRTUAL_IO io{VirtualLength, VirtualSeek, VirtualRead, VirtualWrite, VirtualTell};
    SF_INFO info{};
    std::unique_ptr<SNDFILE, MSndfileCloser> file(MSndFile::open_virtual(&io, SFM_READ, &info, &stream));
    if (!file)
        ThrowServiceError("Error loading audio file {0} (error {1}).", path, MSndFile::error(nullptr));

    if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG)
    {
        // The service trims the encoder's delay and padding, the MP3 reader keeps every frame:
        // one file must give one result whichever way it is opened, so MPEG audio goes to the
        // MP3 reader.
        file.reset();
        stream.Seek(0, MStream::SeekFromStart);
        const long long maxLength = std::min<long long>(maxSamples, 2147483647);
        buffer.LoadMP3(stream, static_cast<int>(maxLength));
        return;
    }

    // The header's counts are outside data: they must be sane before they size anything.
    if (info.channels < 1 || info.channels > MAudioBuffer::MaxChannels || info.samplerate < 1 ||
        info.samplerate > MAudioBuffer::MaxSampleRate || info.frames < 0 || info.frames > 2147483647 ||
        info.frames * info.channels > maxSamples)
        ThrowServiceError("Error loading audio file info {0} (error {1}).", path, SF_ERR_MALFORMED_FILE);
    // The service leaves the stream at the start of the sample data. No frames, yet data there:
    // the header's length is broken (an AU size field of 0x7FFFFFFF gives this), and an empty
    // buffer would pass for a successful load.
    if (info.frames == 0 && RemainingBytes(stream) > 0)
        ThrowServiceError("Error loading audio file info {0} (error {1}).", path, SF_ERR_MALFORMED_FILE);

    // The announced length is outside data too (a few bytes of a FLAC header may claim 2^27
    // frames): the samples are collected as the service delivers them, and the buffer gets the
    // frames that really arrived, so no allocation runs ahead of the decoded data.
    const int channels = info.channels;
    const auto announced = static_cast<int>(info.frames);
    constexpr int BlockFrames = 4096;
    std::vector<float> interleaved;
    int length = 0;
    while (length < announced)
    {
        const int asked = std::min(BlockFrames, announced - length);
        interleaved.resize((static_cast<size_t>(length) + asked) * channels);
        const sf_count_t got =
            MSndFile::readf_float(file.get(), interleaved.data() + static_cast<size_t>(length) * channels, asked);
        if (got < asked && MSndFile::error(file.get()) != SF_ERR_NO_ERROR)
            ThrowServiceError("Error loading audio data {0} (error {1}).", path, MSndFile::error(file.get()));
        length += static_cast<int>(std::max<sf_count_t>(got, 0));
        if (got < asked)
            break;
    }

    buffer.Create(channels, info.samplerate, length, 0);
    if (length == 0)
        return;
    for (int c = 0; c < channels; ++c)
    {
        float* out = buffer.Samples[c];
        const float* in = interleaved.data() + c;
        for (int f = 0; f < length; ++f, in += channels)
            out[f] = *in;
    }
}

void MAudioBuffer::LoadOSX(const MStringT<60>& path)
{
    const MAudioDecoderSeam::Decoder decoder = InstalledDecoder.load(std::memory_order_acquire);
    if (decoder != nullptr)
        decoder(*this, path);
    else
    {
        std::unique_ptr<MFileStream> file;
        try
        {
            file = std::make_unique<MFileStream>(path, MFileStream::FlagRead);
        }
        catch (MException&)
        {
            ThrowServiceError("Error loading audio file {0} (error {1}).", path, SF_ERR_SYSTEM);
        }
        MAudioReaders::DecodeWithPlatformService(*this, *file, path, MaxDecodedSamples);
    }
}

MAudioDecoderSeam::Decoder MAudioDecoderSeam::SetDecoder(Decoder decoder) noexcept
{
    return InstalledDecoder.exchange(decoder, std::memory_order_acq_rel);
}
