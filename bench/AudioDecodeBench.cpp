// Audio file decoding: one minute of 44.1 kHz stereo held in memory, decoded to float samples by
// the library's readers and, in the same process, by libsndfile, plain libFLAC and plain
// libmpg123 (and memcpy of the WAV bytes, the bound of a PCM reader). The test signal is made
// once with sox and lame in a temporary folder. The peers keep their output storage from one
// run to the next (their best case); the library's readers allocate theirs as a load does.

#include "audio/MAudioBuffer.h"
#include "kernel/MMemoryStream.h"

#include <FLAC/stream_decoder.h>
#include <benchmark/benchmark.h>
#include <mpg123.h>
#include <sndfile.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace
{
/** The one-minute files, made on first use: "wav16", "wavfloat", "flac", "mp3". */
const std::string& File(const std::string& kind)
{
    // The lambda runs once, on the first call, and the map stays unchanged afterwards, so the
    // references handed out remain valid until the program ends. Each benchmark calls this
    // function ahead of its timing loop, which keeps the encoding and the disk reads out of the
    // figures.
    static const std::map<std::string, std::string> files = [] {
        const std::filesystem::path folder = std::filesystem::temp_directory_path() / "kestowe-audio-bench";
        std::filesystem::create_directories(folder);
        const std::string base = (folder / "minute").string();
        const std::string signal = " synth 60 sine 220 sine 330 tremolo 3 40 vol 0.8";
        // The order matters: flac and lame both encode the 16-bit WAV that the first command
        // writes. The -f lets flac replace a file left by an earlier run.
        const std::string commands[] = {
            "sox -D -n -r 44100 -b 16 -c 2 " + base + "16.wav" + signal,
            "sox -D -n -r 44100 -b 32 -e floating-point -c 2 " + base + "f.wav" + signal,
            "flac -s -f -5 -o " + base + ".flac " + base + "16.wav",
            "lame -S -b 192 " + base + "16.wav " + base + ".mp3",
        };
        for (const std::string& command : commands)
        {
            // The command's own output is discarded, so this message is the only sign of a
            // failure. The remaining commands still run.
            if (std::system((command + " >/dev/null 2>&1").c_str()) != 0)
                std::fprintf(stderr, "AudioDecodeBench: \"%s\" failed\n", command.c_str());
        }
        // A file that cannot be opened reads as an empty string, because the iterator of a failed
        // stream equals the end iterator at once.
        auto read = [](const std::string& path) {
            std::ifstream stream(path, std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
        };
        return std::map<std::string, std::string>{{"wav16", read(base + "16.wav")},
                                                  {"wavfloat", read(base + "f.wav")},
                                                  {"flac", read(base + ".flac")},
                                                  {"mp3", read(base + ".mp3")}};
    }();
    // An unknown kind throws std::out_of_range here.
    return files.at(kind);
}

// Takes the frames decoded in one iteration; the library multiplies them by the iterations and
// divides by the time. One minute is 60 * 44100 = 2,646,000 frames, so a run of 10 ms shows as
// 264.6 million frames per second.
void Frames(benchmark::State& state, long long frames)
{
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsIterationInvariantRate);
}

//==============================================================================
// The library

void Ours(benchmark::State& state, const std::string& kind)
{
    const std::string& file = File(kind);
    // Declared outside the loop because its length is still needed for the rate after the last
    // run.
    MAudioBuffer buffer;
    for (auto _ : state)
    {
        MMemoryStream stream;
        stream.Attach(file.data(), static_cast<long long>(file.size()));
        if (kind == "flac")
            buffer.LoadFLAC(stream, 2147483647);
        else if (kind == "mp3")
            buffer.LoadMP3(stream);
        else
            buffer.LoadWAV(stream);
        // Using one decoded sample keeps the compiler from treating the result as unused. The
        // index 1 relies on the files being stereo.
        benchmark::DoNotOptimize(buffer.Samples[1][buffer.Length / 2]);
    }
    Frames(state, buffer.Length);
}

//==============================================================================
// libsndfile over the same bytes

struct MemoryFile
{
    // Not owned: it points at a string in the static map of File, which outlives every run.
    const std::string* Bytes;
    sf_count_t Position = 0;
};

// libsndfile passes back the pointer given to sf_open_virtual as data, so each of these callbacks
// casts it to MemoryFile.
sf_count_t MemoryLength(void* data) { return static_cast<sf_count_t>(static_cast<MemoryFile*>(data)->Bytes->size()); }
sf_count_t MemorySeek(sf_count_t offset, int whence, void* data)
{
    auto* file = static_cast<MemoryFile*>(data);
    const sf_count_t size = static_cast<sf_count_t>(file->Bytes->size());
    // An offset from the end is normally negative: with 1000 bytes, SEEK_END and -44 give position
    // 956. The result is not clamped here; MemoryRead does the limiting.
    file->Position = whence == SEEK_SET ? offset : whence == SEEK_CUR ? file->Position + offset : size + offset;
    return file->Position;
}
sf_count_t MemoryRead(void* buffer, sf_count_t count, void* data)
{
    auto* file = static_cast<MemoryFile*>(data);
    const sf_count_t size = static_cast<sf_count_t>(file->Bytes->size());
    // Cut to what is left: at position 990 of 1000 a request for 64 bytes yields 10. At or past
    // the end the outer max turns the count into 0, which libsndfile takes as the end of the data.
    const sf_count_t n = std::max<sf_count_t>(0, std::min(count, size - file->Position));
    std::memcpy(buffer, file->Bytes->data() + file->Position, static_cast<size_t>(n));
    file->Position += n;
    return n;
}
sf_count_t MemoryWrite(const void*, sf_count_t, void*) { return 0; }
sf_count_t MemoryTell(void* data) { return static_cast<MemoryFile*>(data)->Position; }

void Sndfile(benchmark::State& state, const std::string& kind)
{
    const std::string& bytes = File(kind);
    long long frames = 0;
    std::vector<float> samples;
    for (auto _ : state)
    {
        // A new object for each run puts the position back to 0. It has to live until sf_close, as
        // the open sound keeps calling back with its address.
        MemoryFile file{&bytes};
        SF_VIRTUAL_IO io{MemoryLength, MemorySeek, MemoryRead, MemoryWrite, MemoryTell};
        // libsndfile expects the format field to be zero when it opens a file for reading, hence
        // the empty braces.
        SF_INFO info{};
        SNDFILE* sound = sf_open_virtual(&io, SFM_READ, &info, &file);
        if (sound == nullptr)
        {
            state.SkipWithError("libsndfile cannot open the file");
            return;
        }
        // One float per channel and frame, 5,292,000 for the stereo minute. From the second run on
        // the size is unchanged, so this neither allocates nor clears.
        samples.resize(static_cast<size_t>(info.frames) * info.channels);
        frames = sf_readf_float(sound, samples.data(), info.frames);
        sf_close(sound);
        benchmark::DoNotOptimize(samples[samples.size() / 2]);
    }
    Frames(state, frames);
}

//==============================================================================
// Plain libFLAC: decoded to float per channel

struct FlacClient
{
    const std::string* Bytes = nullptr;
    size_t Position = 0;
    std::vector<float> Channels[2];
};

FLAC__StreamDecoderReadStatus FlacRead(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* data)
{
    auto* client = static_cast<FlacClient*>(data);
    // On entry *bytes is the room in the decoder's buffer, on return the number of bytes supplied.
    // Position never exceeds the size, so the unsigned subtraction cannot wrap.
    const size_t n = std::min(*bytes, client->Bytes->size() - client->Position);
    std::memcpy(buffer, client->Bytes->data() + client->Position, n);
    client->Position += n;
    *bytes = n;
    // Zero bytes together with the end status is what lets process_until_end_of_stream finish.
    return n ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
}

FLAC__StreamDecoderWriteStatus FlacWrite(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                         const FLAC__int32* const buffer[], void* data)
{
    auto* client = static_cast<FlacClient*>(data);
    // Maps full scale to 1: at 16 bits the divisor is 1 << 15 = 32768, so -32768 becomes -1.0 and
    // 16384 becomes 0.5.
    const float scale = 1.0f / static_cast<float>(1 << (frame->header.bits_per_sample - 1));
    for (unsigned c = 0; c < 2 && c < frame->header.channels; ++c)
    {
        std::vector<float>& channel = client->Channels[c];
        const size_t start = channel.size();
        // Blocks arrive in stream order and each is appended, so the channel grows by one block
        // per call.
        channel.resize(start + frame->header.blocksize);
        for (unsigned i = 0; i < frame->header.blocksize; ++i)
            channel[start + i] = static_cast<float>(buffer[c][i]) * scale;
    }
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

// libFLAC refuses to initialise a stream without an error callback, so one is supplied although it
// does nothing.
void FlacError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}

void LibFLAC(benchmark::State& state)
{
    const std::string& bytes = File("flac");
    long long frames = 0;
    FlacClient client;
    client.Bytes = &bytes;
    for (auto _ : state)
    {
        client.Position = 0;
        // Clearing keeps the capacity, so later runs append without growing the vectors again.
        client.Channels[0].clear();
        client.Channels[1].clear();
        FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
        // Checking is off by default and can only be switched on before the stream is initialised.
        // Its cost is part of this row's time.
        FLAC__stream_decoder_set_md5_checking(decoder, true);
        // The four null pointers after FlacRead are the seek, tell, length and end-of-file
        // callbacks, which are optional as the data is read straight through. The one after
        // FlacWrite is the metadata callback.
        FLAC__stream_decoder_init_stream(decoder, FlacRead, nullptr, nullptr, nullptr, nullptr, FlacWrite, nullptr,
                                         FlacError, &client);
        FLAC__stream_decoder_process_until_end_of_stream(decoder);
        FLAC__stream_decoder_finish(decoder);
        FLAC__stream_decoder_delete(decoder);
        frames = static_cast<long long>(client.Channels[0].size());
        benchmark::DoNotOptimize(client.Channels[1][client.Channels[1].size() / 2]);
    }
    Frames(state, frames);
}

//==============================================================================
// Plain libmpg123: fed the whole file, float output, interleaved

void Mpg123(benchmark::State& state)
{
    const std::string& bytes = File("mp3");
    long long frames = 0;
    std::vector<float> samples;
    for (auto _ : state)
    {
        samples.clear();
        mpg123_handle* handle = mpg123_new(nullptr, nullptr);
        mpg123_param(handle, MPG123_FLAGS, MPG123_QUIET | MPG123_FORCE_FLOAT | MPG123_IGNORE_INFOFRAME, 0.0);
        // Clearing the accepted formats first leaves the next line's as the only one: 44.1 kHz
        // float, mono or stereo.
        mpg123_format_none(handle);
        mpg123_format(handle, 44100, MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
        mpg123_open_feed(handle);
        size_t fed = 0;
        // Each pass decodes a frame, feeds another piece or passes over a format notice. Any other
        // result ends the loop, including a request for more once the whole file is fed, which is
        // the normal end.
        for (;;)
        {
            off_t number;
            unsigned char* audio;
            size_t size;
            const int result = mpg123_decode_frame(handle, &number, &audio, &size);
            if (result == MPG123_OK)
            {
                const size_t start = samples.size();
                // The size is in bytes: a stereo frame of 1152 samples per channel is 9216 bytes,
                // or 2304 floats.
                samples.resize(start + size / sizeof(float));
                // The audio pointer refers to the handle's own buffer, which the next decoded
                // frame overwrites, so the samples are copied out now.
                std::memcpy(samples.data() + start, audio, size);
            }
            else if (result == MPG123_NEED_MORE && fed < bytes.size())
            {
                // Fed piece by piece, as a reader of a file would.
                const size_t piece = std::min<size_t>(65536, bytes.size() - fed);
                mpg123_feed(handle, reinterpret_cast<const unsigned char*>(bytes.data()) + fed, piece);
                fed += piece;
            }
            else if (result != MPG123_NEW_FORMAT)
                break;
        }
        mpg123_delete(handle);
        frames = static_cast<long long>(samples.size() / 2);
        benchmark::DoNotOptimize(samples[samples.size() / 2]);
    }
    Frames(state, frames);
}

//==============================================================================
// The bound of a PCM reader: copying the file's bytes

void Memcpy(benchmark::State& state)
{
    const std::string& bytes = File("wav16");
    // Allocated and filled with zeros before the loop, so the timing covers the copy alone.
    std::vector<char> copy(bytes.size());
    for (auto _ : state)
    {
        std::memcpy(copy.data(), bytes.data(), bytes.size());
        benchmark::DoNotOptimize(copy[copy.size() / 2]);
    }
    // A 16-bit stereo frame takes 4 bytes. The file's header is counted along, a negligible
    // addition to a minute of sound.
    Frames(state, static_cast<long long>(bytes.size() / 4));
}

// The string is passed on as kind and must be one of the four keys in File. Rows of the same
// format stand together, and the explicit names give the functions without a parameter the same
// function/format pattern.
BENCHMARK_CAPTURE(Ours, WAV16, std::string("wav16"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Sndfile, WAV16, std::string("wav16"))->Unit(benchmark::kMillisecond);
BENCHMARK(Memcpy)->Name("Memcpy/WAV16")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, WAVFloat, std::string("wavfloat"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Sndfile, WAVFloat, std::string("wavfloat"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, FLAC, std::string("flac"))->Unit(benchmark::kMillisecond);
BENCHMARK(LibFLAC)->Name("LibFLAC/FLAC")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Sndfile, FLAC, std::string("flac"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, MP3, std::string("mp3"))->Unit(benchmark::kMillisecond);
BENCHMARK(Mpg123)->Name("Mpg123/MP3")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Sndfile, MP3, std::string("mp3"))->Unit(benchmark::kMillisecond);
} // namespace
