/*
 * Three stream filters that compress what is written to a target stream, or decompress what is
 * read from it, through zlib, Zstandard and bzip2. Reset picks the direction, creates the library
 * state and clears the position. Write then pushes the caller's bytes through the library into a
 * fixed buffer and on to the target, while Read runs the decoder first and fetches from the target
 * only when the decoder has used up its input. A compressor holds data back internally, so the
 * output is complete only after Finalize. Positions count uncompressed bytes.
 */
#include "kernel/MCompressStream.h"

#include "kernel/MException.h"
#include "kernel/MScrambler.h"

#include <algorithm>
#include <bzlib.h>
#include <zlib.h>
// ZSTD_getCParams is in the library's advanced interface.
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>

// The bzip2 library calls this hook on an internal consistency failure when it is built without
// its stdio layer; the error then also surfaces as a failing result, which the filter reports.
extern "C" void bz_internal_error(int)
{
}

namespace
{
/** Throws `prefix` + the library's error name (code 256) when `code` is a Zstandard error. */
void ProcessZSTDError(size_t code, const char* prefix)
{
    // Zstandard returns errors in the same size_t that otherwise carries a size or a hint, so each
    // result has to pass this test before it is used as a number.
    if (!ZSTD_isError(code))
        return;
    MStringT<60> message(prefix);
    message << MStringT<60>(ZSTD_getErrorName(code));
    throw MException::StreamFailure(message);
}

/** Largest piece handed to a library whose counts are 32-bit. */
constexpr long long MaximumPiece = 1 << 30;

// Upper bound for the streaming buffer. It also keeps byte counts small enough for the int casts
// made when scrambling.
constexpr int ZStdBufferLimit = 1048576;
} // namespace

int MCompressionLevelFromQuality(int quality) noexcept
{
    // Quality 100 gives 99 / 10 = 9 and 55 gives 54 / 10 = 5. Quality 0 gives -1 / 10, which
    // truncates to 0. The clamp catches values outside 0 to 100, such as 200, which would give 19.
    return std::clamp((quality - 1) / 10, 0, 9);
}

//==============================================================================
// MZLibStream
//==============================================================================

MZLibStream::MZLibStream() noexcept : Key(MScramblerInitialKey)
{
}

bool MZLibStream::HasZLibHeader(const void* bytes, long long length) noexcept
{
    const auto* header = static_cast<const uint8_t*>(bytes);
    // The length is tested first, so an empty or one-byte block is never indexed. For the bytes 78
    // 9C the low nibble is 8 (deflate), the high nibble 7 (a 32 KiB window), and 0x789C = 30876 =
    // 31 * 996 passes the check.
    return length >= 2 && (header[0] & 0x0F) == 8 && (header[0] >> 4) <= 7 && ((header[0] << 8) | header[1]) % 31 == 0;
}

MZLibStream::~MZLibStream()
{
    ReleaseState();
}

void MZLibStream::ReleaseState() noexcept
{
    if (State == nullptr)
        return;
    // Compress must still hold the direction State was created with, because each library state
    // has its own end function. Reset therefore calls this before it changes Compress.
    if (Compress)
        deflateEnd(State);
    else
        inflateEnd(State);
    delete State;
    State = nullptr;
}

void MZLibStream::ThrowIfNotTerminated() const
{
    // Finalize frees State, so a compressor that still has one has not written its end.
    if (Target.Get() != nullptr && Compress && State != nullptr)
        throw MException::StreamFailure("ZLIB stream has not been terminated.");
}

void MZLibStream::Close()
{
    if (Target.Get() == nullptr)
        return;
    // Checked before anything is released: after the exception the filter is intact and Finalize
    // can still be called.
    ThrowIfNotTerminated();
    ReleaseState();
    Target.Detach();
}

void MZLibStream::Reset(MStream* target, char compress, int quality)
{
    ThrowIfNotTerminated();
    ReleaseState();
    Compress = compress ? 1 : 0;
    // Attaching the stream already held keeps it, which Seek relies on when it restarts an owned
    // target.
    Target.Attach(target);
    Position = 0;
    Ended = 0;
    Key = MScramblerInitialKey;
    if (target == nullptr)
        return;
    // The braces zero the structure. Null allocator fields make zlib use its default allocator,
    // and inflateInit also expects defined input fields.
    State = new z_stream_s{};
    const int result = Compress ? deflateInit(State, MCompressionLevelFromQuality(quality))
                                : inflateInit(State);
    if (result != Z_OK)
    {
        // Initialization failed, so there is no library state to end and only the structure is
        // deleted. Detaching also deletes the target when it is owned.
        delete State;
        State = nullptr;
        Target.Detach();
        throw MException::OpenFailure(Compress ? "Could not initialize deflating." : "Could not initialize inflating.");
    }
}

void MZLibStream::WriteOutput(int count)
{
    // Deflate often just buffers its input and yields nothing, so a count of 0 is normal here.
    if (count <= 0)
        return;
    // Scrambles in place, which is possible because Output is refilled by the next deflate call.
    // The key runs on from piece to piece, so pieces must pass through here in the order they were
    // produced.
    if (Scramble)
        MArray_MCypherPtr(Output, count, Key);
    Target->Write(Output, count);
}

void MZLibStream::Write(const void* data, long long length)
{
    if (length == 0)
        return;
    if (length < 0)
        throw MException::General("Trying to write a block of negative size.");
    if (!Compress || State == nullptr)
        throw MException::NotOpen("ZLIB stream is not open for writing.");
    const Bytef* next = static_cast<const Bytef*>(data);
    long long left = length;
    while (left > 0)
    {
        // avail_in is a 32-bit count, so 3 GiB of input goes in as three pieces of 2^30 bytes.
        const long long piece = std::min(left, MaximumPiece);
        State->next_in = const_cast<Bytef*>(next);
        State->avail_in = static_cast<uInt>(piece);
        // A completely filled buffer may mean that more output is waiting, so deflate is called
        // again. Room left over means that it has taken the whole piece. If the output ended
        // exactly at the buffer's end, the extra call yields 0 bytes and WriteOutput ignores it.
        do
        {
            State->next_out = Output;
            State->avail_out = sizeof(Output);
            deflate(State, Z_NO_FLUSH);
            WriteOutput(static_cast<int>(sizeof(Output) - State->avail_out));
        } while (State->avail_out == 0);
        next += piece;
        left -= piece;
    }
    Position += length;
}

void MZLibStream::Finalize()
{
    if (!Compress || State == nullptr)
        return;
    State->next_in = nullptr;
    State->avail_in = 0;
    // Z_FINISH has to be repeated with fresh room until deflate leaves some unused; only then are
    // the last block and the checksum out.
    do
    {
        State->next_out = Output;
        State->avail_out = sizeof(Output);
        deflate(State, Z_FINISH);
        WriteOutput(static_cast<int>(sizeof(Output) - State->avail_out));
    } while (State->avail_out == 0);
    // With State gone, Close and Reset no longer throw and a second Finalize does nothing. The
    // target stays attached.
    ReleaseState();
}

long long MZLibStream::Read(void* buffer, long long length)
{
    if (length <= 0 || Ended || State == nullptr || Compress)
        return 0;
    Bytef* out = static_cast<Bytef*>(buffer);
    long long left = length;
    for (;;)
    {
        // Inflate first, even without new input: a copy cut short by a full caller's buffer may
        // still hold bytes to deliver when the target has nothing left.
        const long long piece = std::min(left, MaximumPiece);
        State->next_out = out;
        State->avail_out = static_cast<uInt>(piece);
        const int result = inflate(State, Z_SYNC_FLUSH);
        // avail_out is what inflate left unused: with a piece of 10,000 and 4,000 left, 6,000
        // bytes were produced.
        const long long produced = piece - State->avail_out;
        out += produced;
        left -= produced;
        // Tested before the other results, since the last bytes can arrive together with the end
        // mark. Ended makes later reads return 0.
        if (result == Z_STREAM_END)
        {
            Ended = 1;
            Position += length - left;
            return length - left;
        }
        // Z_BUF_ERROR is left out on purpose: it only says that no progress was possible, as on
        // the first pass with no input, and the refill below resolves it.
        if (result == Z_DATA_ERROR || result == Z_NEED_DICT || result == Z_MEM_ERROR ||
            result == Z_STREAM_ERROR)
            throw MException::StreamFailure("Source compressed stream has invalid content.");
        // Returning before the refill avoids reading from the target when the request is already
        // met.
        if (left == 0)
        {
            Position += length;
            return length;
        }
        // Refills only when the input is used up and inflate still had room. If a 2^30 piece was
        // filled and more is wanted, the loop first goes round with new room, because inflate may
        // still hold output.
        if (State->avail_in == 0 && State->avail_out != 0)
        {
            const long long count = Target->Read(Input, sizeof(Input));
            if (count <= 0)
                throw MException::General("Source compressed stream has invalid content.");
            // Each chunk is unscrambled once, on arrival. Input left over for a later Read is
            // already plain compressed data.
            if (Scramble)
                MArray_MCypherPtr(Input, static_cast<int>(count), Key);
            State->next_in = Input;
            State->avail_in = static_cast<uInt>(count);
        }
    }
}

void MZLibStream::Seek(long long offset, SeekOrigin origin)
{
    // Going back is possible only by decoding again from the beginning. The target goes to its own
    // start, not to where it stood when it was attached.
    if (offset == 0 && origin == SeekFromStart && !Compress && Target.Get() != nullptr)
    {
        MStream* target = Target.Get();
        target->Seek(0, SeekFromStart);
        // Also puts the key back to its initial value, so scrambled data decode from the first
        // byte. The quality plays no part when decompressing.
        Reset(target, 0, 100);
        return;
    }
    MStream::Seek(offset, origin);
}

void MZLibStream::Flush()
{
    if (Target.Get() != nullptr)
        Target->Flush();
}

//==============================================================================
// MZSTDStream
//==============================================================================

MZSTDStream::MZSTDStream(MStream* target, char compress, int level) : Key(MScramblerInitialKey)
{
    // The owned switch is still clear here, so if Reset throws, the caller's target is not
    // deleted.
    Reset(target, compress, level);
}

MZSTDStream::~MZSTDStream()
{
    Detach();
}

void MZSTDStream::ReleaseContexts() noexcept
{
    if (CContext != nullptr)
        ZSTD_freeCCtx(CContext);
    if (DContext != nullptr)
        ZSTD_freeDCtx(DContext);
    CContext = nullptr;
    DContext = nullptr;
}

void MZSTDStream::Detach() noexcept
{
    ReleaseContexts();
    Target.Detach();
}

void MZSTDStream::Reset(MStream* target, char compress, int level)
{
    // Unlike the zlib filter, this one does not object to an unfinished frame: it is dropped
    // without its end, so Finalize must come first.
    ReleaseContexts();
    // Re-attaching the same stream keeps it; another one replaces (and, when owned, deletes) it.
    Target.Attach(target);
    Compress = compress ? 1 : 0;
    Position = 0;
    Ended = 0;
    Key = MScramblerInitialKey;
    // Forgets input held from the previous attachment, which would otherwise be decoded as the
    // start of the new frame.
    InputPosition = 0;
    InputSize = 0;
    if (target == nullptr)
        return;
    size_t wanted;
    if (Compress)
    {
        CContext = ZSTD_createCCtx();
        if (CContext == nullptr)
        {
            Target.Detach();
            throw MException::OpenFailure("Could not initialize ZSTD.");
        }
        ZSTD_CCtx_setParameter(CContext, ZSTD_c_compressionLevel, level);
        ZSTD_CCtx_setParameter(CContext, ZSTD_c_windowLog, 16);
        // The high levels' tables are sized for their own large windows (level 20: 2^23 hash and
        // 2^25 chain entries, about 1 s of clearing per frame); beyond the 64 KiB window they
        // only cost time, so they are cut to what the window can use.
        const ZSTD_compressionParameters defaults = ZSTD_getCParams(level, 0, 0);
        // Only larger tables are cut, to 2^17 = 131,072 entries; a level with smaller ones keeps
        // its own size.
        if (defaults.hashLog > 17)
            ZSTD_CCtx_setParameter(CContext, ZSTD_c_hashLog, 17);
        if (defaults.chainLog > 17)
            ZSTD_CCtx_setParameter(CContext, ZSTD_c_chainLog, 17);
        wanted = ZSTD_CStreamOutSize();
    }
    else
    {
        DContext = ZSTD_createDCtx();
        if (DContext == nullptr)
        {
            Target.Detach();
            throw MException::OpenFailure("Could not initialize ZSTD.");
        }
        ZSTD_initDStream(DContext);
        wanted = ZSTD_DStreamInSize();
    }
    const long long size = std::min<long long>(static_cast<long long>(wanted), ZStdBufferLimit);
    // The buffer only grows, so after a change of direction it may be larger than wanted. Write
    // and Read therefore go by its actual size.
    if (Buffer.GetSize() < size)
        Buffer.Allocate(size);
}

void MZSTDStream::Finalize()
{
    // Throws when no compressor is attached, so a second Finalize, or one on a decompressing
    // filter, is an error here. If ending the frame fails, the detach is not reached.
    Write(nullptr, -1);
    Detach();
}

void MZSTDStream::Write(const void* data, long long length)
{
    if (length == 0)
        return;
    if (CContext == nullptr)
        throw MException::NotOpen("ZSTD stream is not open for writing.");
    uint8_t* room = Buffer.GetData();
    const size_t capacity = static_cast<size_t>(Buffer.GetSize());
    auto emit = [&](size_t count) {
        if (count == 0)
            return;
        if (Scramble)
            MArray_MCypherPtr(room, static_cast<int>(count), Key);
        Target->Write(room, static_cast<long long>(count));
    };
    if (length > 0)
    {
        ZSTD_inBuffer input{data, static_cast<size_t>(length), 0};
        // Ends when the library has taken all the input, not when all output is out; what it holds
        // back comes with later calls or with the end of the frame.
        while (input.pos < input.size)
        {
            ZSTD_outBuffer output{room, capacity, 0};
            const size_t result = ZSTD_compressStream2(CContext, &output, &input, ZSTD_e_continue);
            ProcessZSTDError(result, "Error encoding data. ");
            emit(output.pos);
        }
        Position += length;
        return;
    }
    ZSTD_inBuffer input{nullptr, 0, 0};
    size_t remaining;
    // In this mode the result is the number of bytes still to be flushed, so 0 means the frame is
    // complete. Each round offers the whole buffer again, as emit has already passed its content
    // on.
    do
    {
        ZSTD_outBuffer output{room, capacity, 0};
        remaining = ZSTD_compressStream2(CContext, &output, &input, ZSTD_e_end);
        ProcessZSTDError(remaining, "Error encoding data. ");
        emit(output.pos);
    } while (remaining != 0);
}

long long MZSTDStream::Read(void* buffer, long long length)
{
    if (length <= 0 || Ended || DContext == nullptr)
        return 0;
    // Kept across the loop, so output.pos adds up what the single steps deliver.
    ZSTD_outBuffer output{buffer, static_cast<size_t>(length), 0};
    for (;;)
    {
        // One step with what is held (possibly nothing): the decoder may still hold output.
        ZSTD_inBuffer input{Buffer.GetData(), static_cast<size_t>(InputSize),
                            static_cast<size_t>(InputPosition)};
        const size_t result = ZSTD_decompressStream(DContext, &output, &input);
        // Saved in the object because a Read may stop in the middle of the held input; the next
        // one goes on from there.
        InputPosition = static_cast<long long>(input.pos);
        ProcessZSTDError(result, "Source compressed stream has invalid content.\n\nError: ");
        // 0 means the frame is fully decoded and delivered. Any other result that is not an error
        // is only a hint about further input.
        if (result == 0)
        {
            Ended = 1;
            break;
        }
        if (output.pos == output.size)
            break;
        if (InputPosition >= InputSize)
        {
            const long long count = Target->Read(Buffer.GetData(), Buffer.GetSize());
            if (count <= 0)
                throw MException::StreamFailure("Source compressed stream ended before the ZSTD frame was complete.");
            if (Scramble)
                MArray_MCypherPtr(Buffer.GetData(), static_cast<int>(count), Key);
            InputPosition = 0;
            InputSize = count;
        }
    }
    Position += static_cast<long long>(output.pos);
    return static_cast<long long>(output.pos);
}

void MZSTDStream::Seek(long long offset, SeekOrigin origin)
{
    if (offset == 0 && origin == SeekFromStart && !Compress && Target.Get() != nullptr)
    {
        MStream* target = Target.Get();
        target->Seek(0, SeekFromStart);
        // Resets the key and drops the held input, which no longer matches the target's position.
        // The level is unused when decompressing.
        Reset(target, 0, 2);
        return;
    }
    MStream::Seek(offset, origin);
}

void MZSTDStream::Flush()
{
    if (Target.Get() != nullptr)
        Target->Flush();
}

//==============================================================================
// MBZIPStream
//==============================================================================

MBZIPStream::~MBZIPStream()
{
    ReleaseState();
    // The target is borrowed, so it is only forgotten, not deleted.
    Target = nullptr;
}

void MBZIPStream::ReleaseState() noexcept
{
    if (State == nullptr)
        return;
    bz_stream* state = static_cast<bz_stream*>(State);
    if (Compress)
        BZ2_bzCompressEnd(state);
    else
        BZ2_bzDecompressEnd(state);
    delete state;
    State = nullptr;
}

void MBZIPStream::Close()
{
    if (Target == nullptr)
        return;
    if (Compress && State != nullptr)
        throw MException::StreamFailure("BZIP2 stream has not been terminated.");
    ReleaseState();
    Target = nullptr;
}

void MBZIPStream::Reset(MStream* target, char compress, int quality)
{
    // Must run before Compress changes: it throws for an unfinished compressor and frees the old
    // state by its old direction.
    Close();
    ReleaseState();
    Compress = compress ? 1 : 0;
    Target = target;
    Position = 0;
    Ended = 0;
    if (target == nullptr)
        return;
    bz_stream* state = new bz_stream{};
    // Quality 100 gives block size 9 (900,000 bytes), and qualities 11 to 20 give 1.
    const int result = Compress
                           ? BZ2_bzCompressInit(state, MCompressionLevelFromQuality(quality), 0, 30)
                           : BZ2_bzDecompressInit(state, 0, 0);
    if (result != BZ_OK)
    {
        delete state;
        Target = nullptr;
        throw MException::OpenFailure(Compress ? "Could not initialize deflating." : "Could not initialize inflating.");
    }
    State = state;
}

void MBZIPStream::Write(const void* data, long long length)
{
    if (length == 0)
        return;
    if (length < 0)
        throw MException::General("Trying to write a block of negative size.");
    if (!Compress || State == nullptr)
        throw MException::NotOpen("BZIP2 stream is not open for writing.");
    bz_stream* state = static_cast<bz_stream*>(State);
    const char* next = static_cast<const char*>(data);
    long long left = length;
    while (left > 0)
    {
        const long long piece = std::min(left, MaximumPiece);
        state->next_in = const_cast<char*>(next);
        state->avail_in = static_cast<unsigned>(piece);
        // Runs until the input is taken, unlike the zlib loop, which watches the output room.
        // Output that did not fit stays in the compressor for the next call.
        while (state->avail_in > 0)
        {
            state->next_out = reinterpret_cast<char*>(Output);
            state->avail_out = sizeof(Output);
            if (BZ2_bzCompress(state, BZ_RUN) < 0)
                throw MException::StreamFailure("Data could not be compressed.");
            const long long produced = static_cast<long long>(sizeof(Output) - state->avail_out);
            if (produced > 0)
                Target->Write(Output, produced);
        }
        next += piece;
        left -= piece;
    }
    Position += length;
}

void MBZIPStream::Finalize()
{
    if (!Compress || State == nullptr)
        return;
    bz_stream* state = static_cast<bz_stream*>(State);
    state->next_in = nullptr;
    state->avail_in = 0;
    int result;
    do
    {
        state->next_out = reinterpret_cast<char*>(Output);
        state->avail_out = sizeof(Output);
        result = BZ2_bzCompress(state, BZ_FINISH);
        if (result < 0)
            throw MException::General("Data could not be compressed.");
        const long long produced = static_cast<long long>(sizeof(Output) - state->avail_out);
        if (produced > 0)
            Target->Write(Output, produced);
    } while (result != BZ_STREAM_END);
    ReleaseState();
}

long long MBZIPStream::Read(void* buffer, long long length)
{
    if (length <= 0 || Ended || State == nullptr || Compress)
        return 0;
    bz_stream* state = static_cast<bz_stream*>(State);
    char* out = static_cast<char*>(buffer);
    long long left = length;
    for (;;)
    {
        const long long piece = std::min(left, MaximumPiece);
        state->next_out = out;
        state->avail_out = static_cast<unsigned>(piece);
        // Called even with no input, since output from an earlier call may be pending. Without
        // progress bzip2 returns BZ_OK, and the loop goes on to the refill.
        const int result = BZ2_bzDecompress(state);
        const long long produced = piece - state->avail_out;
        out += produced;
        left -= produced;
        if (result == BZ_STREAM_END)
        {
            Ended = 1;
            Position += length - left;
            return length - left;
        }
        // bzip2's error codes are all negative, so this one test covers them.
        if (result < 0)
            throw MException::StreamFailure("Source compressed stream has invalid content.");
        if (left == 0)
        {
            Position += length;
            return length;
        }
        if (state->avail_in == 0 && state->avail_out != 0)
        {
            const long long count = Target->Read(Input, sizeof(Input));
            if (count <= 0)
                throw MException::General("Source compressed stream has invalid content.");
            // The decoder keeps this pointer between calls, so Input must stay untouched until
            // avail_in reaches 0.
            state->next_in = reinterpret_cast<char*>(Input);
            state->avail_in = static_cast<unsigned>(count);
        }
    }
}

void MBZIPStream::Flush()
{
    if (Target != nullptr)
        Target->Flush();
}
