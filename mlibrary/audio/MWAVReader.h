#pragma once

// RIFF/WAVE reading: the reader of the sample data and the collector of the chunks the reader
// does not interpret (sampler and instrument information among them).

#include "kernel/MBuffer.h"
#include "kernel/MList.h"

#include <cstdint>
#include <vector>

class MAudioBuffer;
class MStream;

/**
 * Finds the format and data chunks of a WAV stream and reads its sample data into a buffer.
 * Lives on the stack of one load; not copyable. Failures throw "Invalid file contents. " + a
 * sentence (code 256): "No WAVe header found.", "The stream is not a RIFF standard file.",
 * "Note a WAVe file.", "No chunk identifier found.", "No format chunk found.", "Invalid WAVe
 * file format tag contents.", "The WAVe sub-format {0} is not supported." (with the GUID), "No
 * data chunk length found.", "Invalid data chunk length.", "No unknown chunk length found.",
 * "Invalid unknown chunk length.".
 */
class MWAVReader
{
public:
    MWAVReader() noexcept = default;
    MWAVReader(const MWAVReader&) = delete;
    MWAVReader& operator=(const MWAVReader&) = delete;

    /**
     * Reads the header and the chunks up to the start of the sample data. A format chunk must
     * give format tag 1 (integer), 3 (float) or 0xFFFE (extensible: its sub-format must be
     * integer PCM or IEEE float; a chunk too short to carry one is read as integer), 1 to
     * MAudioBuffer::MaxChannels channels, at least 8 bits per sample and a rate of 1 to
     * MAudioBuffer::MaxSampleRate Hz, and must come before the data. A stream that ends before
     * any "data" chunk leaves Stream null (the file then loads empty).
     */
    void Initialize(MStream& stream);

    /**
     * Reads the sample data into the buffer (all of it when the buffer was sized for it). A
     * data chunk shorter than announced is no error: the buffer is cut to the whole frames that
     * arrived. No data: the buffer is cleared.
     */
    void Read(MAudioBuffer& buffer);

    /** The bytes of one frame (0 before a format chunk). */
    int GetFrameSize() const noexcept { return Channels * (BitsPerSample / 8); }

    /** The format tag was 3 (IEEE float). */
    bool FloatingPoint = false;
    /** The stream, positioned at the sample data; null until a "data" chunk was found. */
    MStream* Stream = nullptr;
    int32_t Channels = 0;
    int32_t BitsPerSample = 0;
    /** Length of the "data" chunk in bytes. */
    int32_t DataLength = 0;
    /** Bytes of sample data not read yet. */
    int32_t Remaining = 0;
    /** Stream position of the first sample byte. */
    int64_t DataPosition = 0;
    int32_t SampleRate = 0;

private:
    /** Raw sample bytes of the conversion path. */
    std::vector<unsigned char> ReadBuffer;
};

/**
 * The chunks of a WAV file that the reader does not interpret, kept as they were (each as its
 * identifier, its even-rounded length and that many body bytes), plus the parsed sampler
 * ("smpl") and instrument ("inst") information. Owned by the buffer the file was read into.
 */
class MWAVCustomChunks
{
public:
    /** Chunks longer than this end the collection (the chunks before them stay). */
    static constexpr int MaxChunkLength = 1048576;

    MWAVCustomChunks() noexcept = default;
    MWAVCustomChunks(const MWAVCustomChunks&) = delete;
    MWAVCustomChunks& operator=(const MWAVCustomChunks&) = delete;

    /**
     * Collects the kept chunks of a WAV stream from its start (replacing those kept before) and
     * leaves the stream at the "data" chunk when there is one. Every chunk occupies its
     * even-rounded length; after odd sample data the pad byte is skipped only when the writer put
     * it there. Throws the reader's header messages, "No chunk identifier found.", "No unknown
     * chunk length found." and "The file format seems to be broken." (a negative length).
     */
    void Load(MStream& stream);

    /** The loop count of the sampler information (bytes 28 to 31). */
    uint32_t GetLoopCount() const noexcept;

    /** Each kept chunk: identifier, length (little-endian), body. A body cut short by the file's end is zero-filled. */
    MList<MBuffer> Chunks;
    bool HasInstrument = false;
    bool HasSampler = false;
    /** The sampler information announced loops and the first loop record was present. */
    bool HasLoop = false;
    /** The first 7 body bytes of the "inst" chunk. */
    unsigned char Instrument[7] = {};
    /** The first 36 body bytes of the "smpl" chunk: nine 32-bit fields. */
    unsigned char Sampler[36] = {};
    /** Body bytes 36 to 59 of the "smpl" chunk: the first loop record of six 32-bit fields. */
    unsigned char FirstLoop[24] = {};
};
