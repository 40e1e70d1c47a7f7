// Throughput of the compression filters over memory against the raw libraries on the same data
// (a 32 MiB mixed corpus generated at start: 24 MiB of catalogue-like text, 8 MiB of
// pseudo-random bytes): zlib at level 6 (quality 61) and Zstandard at level 3 with window log
// 16, compressing and decompressing. The filter should stay within about 10 % of the library.
// Then the stream scrambler's default, AVX2 and AVX-512-level builds against memcpy.

#include "kernel/MCompressStream.h"
#include "kernel/MMemoryStream.h"
#include "kernel/MScrambler.h"

#include <benchmark/benchmark.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace
{
constexpr int ZlibQuality = 61; // zlib level (61 - 1) / 10 = 6
constexpr int ZlibLevel = 6;
constexpr int ZstdLevel = 3;
constexpr long long Piece = 65536; // what callers hand a filter at a time

// Builds the same corpus on each run, because the generator starts from a fixed seed. Its text
// part compresses well and its random part hardly at all, so a filter meets both kinds of data in
// one stream.
std::vector<uint8_t> MakeCorpus()
{
    static const char* const words[] = {"product", "reverb", "version", "size=", "path=\"/Library/Audio/",
                                        "Plug-Ins", "VST3", "component", "md5", "delay", "preset", "bank",
                                        "<file ", "/>\n", "\t\t", "installed"};
    std::vector<uint8_t> corpus;
    // 32u << 20 is 33,554,432 bytes, the final size, so the vector does not reallocate while it
    // grows.
    corpus.reserve(32u << 20);
    uint32_t state = 12345;
    auto next = [&state] {
        // One step of a linear congruential generator; the unsigned arithmetic wraps modulo 2^32
        // by design. The low bits of such a generator repeat after short periods, so the shift
        // drops the lowest eight before callers take a remainder.
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    // Each round appends a word, a number below 100,000 and a blank. The last round may run a few
    // bytes past 24 MiB; the byte loop after it fills up to exactly 32 MiB, so the total size does
    // not depend on the words.
    while (corpus.size() < (24u << 20))
    {
        const char* word = words[next() % 16];
        corpus.insert(corpus.end(), word, word + std::strlen(word));
        const std::string number = std::to_string(next() % 100000);
        corpus.insert(corpus.end(), number.begin(), number.end());
        corpus.push_back(' ');
    }
    while (corpus.size() < (32u << 20))
        corpus.push_back(static_cast<uint8_t>(next()));
    return corpus;
}

// Built on the first call and kept for the rest of the run, so all benchmarks work on the same
// bytes.
const std::vector<uint8_t>& Corpus()
{
    static const std::vector<uint8_t> corpus = MakeCorpus();
    return corpus;
}

// Compresses in one call. compressBound gives the worst-case length, so the output cannot run out
// of room; compress2 then overwrites size with the length really written, and the vector is cut to
// it.
std::vector<uint8_t> RawZlib(const std::vector<uint8_t>& input)
{
    uLongf size = compressBound(static_cast<uLong>(input.size()));
    std::vector<uint8_t> output(size);
    if (compress2(output.data(), &size, input.data(), static_cast<uLong>(input.size()), ZlibLevel) != Z_OK)
        std::abort();
    output.resize(size);
    return output;
}

// Compresses in one call with a context the caller owns, so that a benchmark can reuse it and
// leave its creation out of the timing.
std::vector<uint8_t> RawZstd(ZSTD_CCtx* context, const std::vector<uint8_t>& input)
{
    // Clears the parameters as well as the session, so nothing carries over from an earlier use of
    // the context. It has to come before the two settings below, which it would otherwise undo.
    ZSTD_CCtx_reset(context, ZSTD_reset_session_and_parameters);
    ZSTD_CCtx_setParameter(context, ZSTD_c_compressionLevel, ZstdLevel);
    // A window log of 16 limits matches to the last 65,536 bytes and overrides the window the
    // level would choose.
    ZSTD_CCtx_setParameter(context, ZSTD_c_windowLog, 16);
    std::vector<uint8_t> output(ZSTD_compressBound(input.size()));
    const size_t size = ZSTD_compress2(context, output.data(), output.size(), input.data(), input.size());
    if (ZSTD_isError(size))
        std::abort();
    output.resize(size);
    return output;
}

// Compressed once and cached. The decompression benchmarks call this before their timed loops, so
// the compression is not part of their time.
const std::vector<uint8_t>& ZlibCompressed()
{
    static const std::vector<uint8_t> data = RawZlib(Corpus());
    return data;
}

const std::vector<uint8_t>& ZstdCompressed()
{
    static const std::vector<uint8_t> data = [] {
        ZSTD_CCtx* context = ZSTD_createCCtx();
        std::vector<uint8_t> result = RawZstd(context, Corpus());
        ZSTD_freeCCtx(context);
        return result;
    }();
    return data;
}

void Rate(benchmark::State& state, size_t compressedSize)
{
    // Counts uncompressed bytes in both directions, so compression and decompression rates compare
    // directly. The ratio is compressed over original size: 16 MiB left of the 32 MiB would show
    // as 0.5.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(Corpus().size()));
    state.counters["ratio"] = static_cast<double>(compressedSize) / static_cast<double>(Corpus().size());
}

/** Writes the corpus to `filter` in pieces. */
void WritePieces(MStream& filter)
{
    const std::vector<uint8_t>& corpus = Corpus();
    // 32 MiB makes exactly 512 pieces; the minimum only matters for a corpus whose size is not a
    // multiple of Piece.
    for (size_t done = 0; done < corpus.size(); done += Piece)
        filter.Write(corpus.data() + done, std::min<long long>(Piece, static_cast<long long>(corpus.size() - done)));
}

/** Reads `filter` to its end in pieces; returns the byte count. */
long long ReadPieces(MStream& filter, std::vector<uint8_t>& output)
{
    long long total = 0;
    for (;;)
    {
        // Each read asks for a whole piece, even when no data is left. The corpus fills 512 pieces
        // exactly, so the end only shows in read 513, which starts right behind the data; output
        // therefore needs Piece bytes more than the corpus.
        const long long count = filter.Read(output.data() + total, Piece);
        total += count;
        // A short count is taken as the end of the stream. Should a filter stop early, the callers
        // notice it by comparing the total with the corpus size.
        if (count < Piece)
            return total;
    }
}
} // namespace

//==============================================================================
// zlib

static void ZlibFilterCompress(benchmark::State& state)
{
    size_t size = 0;
    for (auto _ : state)
    {
        // Declared before the filter, so it is destroyed after it: the filter is given a pointer
        // to this stream.
        MMemoryStream output;
        MZLibStream filter;
        filter.Reset(&output, 1, ZlibQuality);
        WritePieces(filter);
        filter.Finalize();
        filter.Close();
        // Taken only after Finalize and Close, when the filter has been told that no more data
        // follows.
        size = static_cast<size_t>(output.GetSize());
    }
    Rate(state, size);
}

static void ZlibRawCompress(benchmark::State& state)
{
    size_t size = 0;
    // RawZlib creates its output vector on each call, so the time includes allocating and
    // zero-filling it.
    for (auto _ : state)
        size = RawZlib(Corpus()).size();
    Rate(state, size);
}

static void ZlibFilterDecompress(benchmark::State& state)
{
    const std::vector<uint8_t>& compressed = ZlibCompressed();
    // The extra piece is the room ReadPieces needs for its last, empty read.
    std::vector<uint8_t> output(Corpus().size() + Piece);
    for (auto _ : state)
    {
        MMemoryStream input;
        input.Attach(compressed.data(), static_cast<long long>(compressed.size()));
        MZLibStream filter;
        filter.Reset(&input, 0, 100);
        // SkipWithError marks the run as failed but does not leave the loop body, so the Close
        // below still runs.
        if (ReadPieces(filter, output) != static_cast<long long>(Corpus().size()))
            state.SkipWithError("wrong size");
        filter.Close();
    }
    Rate(state, compressed.size());
}

/** The library alone, in the filter's pieces: 4,096 compressed bytes in, 64 KiB out per call. */
static void ZlibRawDecompressPieces(benchmark::State& state)
{
    const std::vector<uint8_t>& compressed = ZlibCompressed();
    std::vector<uint8_t> output(Corpus().size());
    for (auto _ : state)
    {
        // Zeroing the structure selects zlib's default allocator and starts with no input, which
        // inflateInit expects to find set.
        z_stream stream{};
        inflateInit(&stream);
        size_t consumed = 0;
        int result = Z_OK;
        // Set once only: inflate advances the pointer itself, so the pieces land one after another
        // and only avail_out is renewed.
        stream.next_out = output.data();
        while (result == Z_OK)
        {
            // New input is handed over only when the last 4,096 bytes are used up. With truncated
            // data the refill is empty, inflate makes no progress and returns an error code, which
            // ends the loop.
            if (stream.avail_in == 0)
            {
                stream.avail_in = static_cast<uInt>(std::min<size_t>(4096, compressed.size() - consumed));
                stream.next_in = const_cast<Bytef*>(compressed.data() + consumed);
                consumed += stream.avail_in;
            }
            // The last piece is capped at what is left of output, so inflate cannot write past its
            // end.
            if (stream.avail_out == 0)
                stream.avail_out = static_cast<uInt>(std::min<size_t>(Piece, output.size() - (stream.next_out - output.data())));
            result = inflate(&stream, Z_SYNC_FLUSH);
        }
        if (result != Z_STREAM_END)
            state.SkipWithError("inflate failed");
        inflateEnd(&stream);
    }
    Rate(state, compressed.size());
}

static void ZlibRawDecompress(benchmark::State& state)
{
    const std::vector<uint8_t>& compressed = ZlibCompressed();
    std::vector<uint8_t> output(Corpus().size());
    for (auto _ : state)
    {
        // Both input and output of uncompress: the capacity going in, the decoded length coming
        // out. It is set anew for each iteration.
        uLongf size = static_cast<uLongf>(output.size());
        if (uncompress(output.data(), &size, compressed.data(), static_cast<uLong>(compressed.size())) != Z_OK)
            state.SkipWithError("inflate failed");
    }
    Rate(state, compressed.size());
}

//==============================================================================
// Zstandard

static void ZstdFilterCompress(benchmark::State& state)
{
    size_t size = 0;
    for (auto _ : state)
    {
        MMemoryStream output;
        MZSTDStream filter(&output, 1, ZstdLevel);
        WritePieces(filter);
        filter.Finalize();
        size = static_cast<size_t>(output.GetSize());
    }
    Rate(state, size);
}

/** The library alone, one-shot: the whole corpus in one call. */
static void ZstdRawCompress(benchmark::State& state)
{
    ZSTD_CCtx* context = ZSTD_createCCtx();
    size_t size = 0;
    for (auto _ : state)
        size = RawZstd(context, Corpus()).size();
    ZSTD_freeCCtx(context);
    Rate(state, size);
}

/** The library alone, streaming the corpus in the pieces the filter gets. */
static void ZstdRawCompressPieces(benchmark::State& state)
{
    const std::vector<uint8_t>& corpus = Corpus();
    std::vector<uint8_t> output(ZSTD_compressBound(corpus.size()));
    ZSTD_CCtx* context = ZSTD_createCCtx();
    size_t size = 0;
    for (auto _ : state)
    {
        ZSTD_CCtx_reset(context, ZSTD_reset_session_and_parameters);
        ZSTD_CCtx_setParameter(context, ZSTD_c_compressionLevel, ZstdLevel);
        ZSTD_CCtx_setParameter(context, ZSTD_c_windowLog, 16);
        // One output buffer serves the whole frame; out.pos grows with each call and ends as the
        // compressed size.
        ZSTD_outBuffer out{output.data(), output.size(), 0};
        for (size_t done = 0; done < corpus.size(); done += Piece)
        {
            ZSTD_inBuffer in{corpus.data() + done, std::min<size_t>(Piece, corpus.size() - done), 0};
            // A call may take only part of the input, so the piece is offered again until in.pos
            // reaches its end.
            while (in.pos < in.size)
                ZSTD_compressStream2(context, &out, &in, ZSTD_e_continue);
        }
        ZSTD_inBuffer none{nullptr, 0, 0};
        // ZSTD_e_end returns the number of bytes still to be flushed; the frame is complete only
        // at 0.
        while (ZSTD_compressStream2(context, &out, &none, ZSTD_e_end) != 0)
        {
        }
        size = out.pos;
    }
    ZSTD_freeCCtx(context);
    Rate(state, size);
}

/** Reads the frame through the filter; with `scrambled` the frame is stored scrambled. */
static void ZstdFilterDecompress(benchmark::State& state, bool scrambled)
{
    // A copy, because the scrambling below works in place and would otherwise spoil the cached
    // frame for the other benchmarks.
    std::vector<uint8_t> compressed = ZstdCompressed();
    if (scrambled)
    {
        unsigned char key = MScramblerInitialKey;
        MArray_MCypherPtr(compressed.data(), static_cast<int>(compressed.size()), key);
    }
    std::vector<uint8_t> output(Corpus().size() + Piece);
    for (auto _ : state)
    {
        MMemoryStream input;
        input.Attach(compressed.data(), static_cast<long long>(compressed.size()));
        MZSTDStream filter(&input, 0, 0);
        // Has to match how the frame was stored, and is set before the first read.
        filter.SetScramble(scrambled ? 1 : 0);
        if (ReadPieces(filter, output) != static_cast<long long>(Corpus().size()))
            state.SkipWithError("wrong size");
    }
    Rate(state, compressed.size());
}

static void ZstdRawDecompress(benchmark::State& state)
{
    const std::vector<uint8_t>& compressed = ZstdCompressed();
    std::vector<uint8_t> output(Corpus().size());
    ZSTD_DCtx* context = ZSTD_createDCtx();
    for (auto _ : state)
    {
        const size_t size = ZSTD_decompressDCtx(context, output.data(), output.size(), compressed.data(), compressed.size());
        // The buffer has exactly the corpus size, so a shorter result counts as a failure as well.
        if (ZSTD_isError(size) || size != output.size())
            state.SkipWithError("decompression failed");
    }
    ZSTD_freeDCtx(context);
    Rate(state, compressed.size());
}

BENCHMARK(ZlibFilterCompress)->Unit(benchmark::kMillisecond);
BENCHMARK(ZlibRawCompress)->Unit(benchmark::kMillisecond);
BENCHMARK(ZlibFilterDecompress)->Unit(benchmark::kMillisecond);
BENCHMARK(ZlibRawDecompress)->Unit(benchmark::kMillisecond);
BENCHMARK(ZlibRawDecompressPieces)->Unit(benchmark::kMillisecond);
BENCHMARK(ZstdFilterCompress)->Unit(benchmark::kMillisecond);
BENCHMARK(ZstdRawCompress)->Unit(benchmark::kMillisecond);
BENCHMARK(ZstdRawCompressPieces)->Unit(benchmark::kMillisecond);
// Both captures run the same function on the same frame, so the difference between them is the
// cost of unscrambling.
BENCHMARK_CAPTURE(ZstdFilterDecompress, plain, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ZstdFilterDecompress, scrambled, true)->Unit(benchmark::kMillisecond);
BENCHMARK(ZstdRawDecompress)->Unit(benchmark::kMillisecond);

//==============================================================================
// Scrambler (in place; 64 KiB stays in cache, 16 MiB goes to memory)

namespace
{
// The function is a template argument, so each build gets its own instantiation and is not called
// through a run-time pointer.
template <void (*Scramble)(unsigned char*, int, unsigned char&)>
void ScrambleBench(benchmark::State& state, bool needsAVX2)
{
    // Checked before the first call, since running AVX2 instructions on a processor without them
    // would crash the whole program.
    if (needsAVX2 && !__builtin_cpu_supports("avx2"))
    {
        state.SkipWithError("the processor has no AVX2");
        return;
    }
    std::vector<unsigned char> data(static_cast<size_t>(state.range(0)), 0x5A);
    // Lives outside the loop and is passed by reference, so a pass starts with whatever key the
    // one before left. The data is not restored either; each pass scrambles the result of the
    // last.
    unsigned char key = MScramblerInitialKey;
    for (auto _ : state)
    {
        Scramble(data.data(), static_cast<int>(data.size()), key);
        benchmark::DoNotOptimize(data.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
} // namespace

static void ScramblerDefault(benchmark::State& state) { ScrambleBench<MArray_MCypher_Default>(state, false); }
static void ScramblerAVX2(benchmark::State& state) { ScrambleBench<MArray_MCypher_AVX2>(state, true); }
static void ScramblerAVX512(benchmark::State& state) { ScrambleBench<MArray_MCypher_AVX512>(state, true); }

static void Memcpy(benchmark::State& state)
{
    std::vector<unsigned char> source(static_cast<size_t>(state.range(0)), 0x5A);
    std::vector<unsigned char> target(source.size());
    for (auto _ : state)
    {
        std::memcpy(target.data(), source.data(), source.size());
        benchmark::DoNotOptimize(target.data());
        // Makes the compiler assume the target is read, so it cannot drop the copy.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

// The arguments are buffer sizes in bytes, 65,536 and 16,777,216, and reach the benchmarks as
// state.range(0).
BENCHMARK(ScramblerDefault)->Arg(64 << 10)->Arg(16 << 20);
BENCHMARK(ScramblerAVX2)->Arg(64 << 10)->Arg(16 << 20);
BENCHMARK(ScramblerAVX512)->Arg(64 << 10)->Arg(16 << 20);
BENCHMARK(Memcpy)->Arg(64 << 10)->Arg(16 << 20);
