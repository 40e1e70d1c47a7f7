#pragma once

// Planar 32-bit float audio in memory, and everything that fills, reshapes or draws it: the
// readers of WAV, AIFF, MAF, FLAC and MP3 data and the loader that picks one by the file name,
// the FLAC writer, sample format conversion, resampling and stretching, and waveform pictures.

#include "kernel/MColor.h"
#include "kernel/MList.h"
#include "kernel/MString.h"

#include <cstdint>
#include <memory>

class MBitmap;
class MEnvelopeComputer;
class MStream;
class MWAVCustomChunks;

/**
 * Audio as one array of 32-bit float samples per channel, all of one length, with the sample
 * rate, the bit depth of the file it came from, a name and the non-standard chunks of a WAV
 * file it was read from.
 *
 * A buffer either owns its sample memory or is a view of arrays that belong to someone else
 * ("attached"). An owned channel is one heap block of Length + 4 floats: a guard sample, the
 * samples, three guard samples; the guards are 0.0 when allocated, so readers may read sample
 * -1 and samples Length to Length + 2 of an owned channel (the cubic stretcher does).
 *
 * Callers reach the samples directly: sample j of channel c is Samples[c][j]. Several threads
 * may read one buffer at once; an operation that changes it must run alone. Not copyable.
 *
 * Failures throw MException with an empty title: the messages of the WAV, AIFF and MAF readers
 * begin with "Invalid file contents. " and carry code 256, every other message code 0.
 */
class MAudioBuffer
{
public:
    //==============================================================================
    // Limits that every reader checks the data against

    /** The most channels a file may have. */
    static constexpr int MaxChannels = 1024;
    /** The highest sample rate a file may have, in Hz. */
    static constexpr int MaxSampleRate = 9999999;
    /**
     * The most samples (all channels together) that the decoders of compressed data (FLAC,
     * MP3, the platform decoder) produce from one stream: 2^28 floats, 1 GiB. A stream that
     * decodes to more is refused with the decoder's own message.
     */
    static constexpr long long MaxDecodedSamples = 1LL << 28;

    /** Resampled copies of sample files may be kept on disk (the GUI setting "StoreResampledFiles"). */
    static inline bool AllowStoreResampledFiles = true;

    //==============================================================================
    // Construction and memory

    /** An empty buffer: no channels, length 0, 48000 Hz, bit depth 32, gain 0, no name. */
    MAudioBuffer() noexcept;

    /** Frees the owned blocks (nothing of viewed memory) and the custom chunks. */
    ~MAudioBuffer();

    MAudioBuffer(const MAudioBuffer&) = delete;
    MAudioBuffer& operator=(const MAudioBuffer&) = delete;

    /**
     * Frees the owned blocks (none when attached), empties both pointer lists, sets the length
     * to 0 and attached to false, and deletes the custom chunks. Channel count, sample rate, bit
     * depth, gain and name keep their values.
     */
    void Clear() noexcept;

    /**
     * Gives the buffer `channels` owned channels of `length` samples (uninitialised, guards
     * 0.0). Keeps the samples when the buffer already has exactly these channels and this
     * length; otherwise Clear() first. A channel count below 1 leaves no channels; a negative
     * length counts as 0. Throws "Out of memory." when a block cannot be allocated; the
     * channels allocated before it stay owned.
     */
    void Allocate(int channels, int length);

    /**
     * Allocates the block of channel `index` for `length` samples and stores its pointers; the
     * pointer lists must already have an entry at index. Throws "Out of memory.".
     */
    void AllocateChannel(int index, int length);

    /**
     * Reallocates (Clear, then the sample rate, then Allocate) when the channel count, the
     * length or the sample rate (by 1e-10 or more) differs; then, with `clear`, sets every
     * sample to 0.0, also when nothing was reallocated.
     */
    void Create(int channels, double sampleRate, int length, char clear);

    /**
     * Makes the buffer a view of outside arrays: Clear(), then channel i starts at
     * arrays[i] + offset and has `length` samples. Nothing of the arrays is ever freed.
     * Sample rate, bit depth, gain and name stay. Readers of guard samples (TransferStretch on
     * this buffer as the source) need the arrays readable one sample before the start and three
     * after the end.
     */
    void Attach(float** arrays, int channels, int length, int offset);

    /**
     * Makes the buffer a view of another buffer's channels from sample `offset` on: Clear(),
     * then channel count, sample rate and name as other's, length min(other's length,
     * maxLength). The caller keeps offset + length inside other.
     */
    void Attach(MAudioBuffer& other, int maxLength, int offset);

    /**
     * Forgets the channels without freeing anything: both lists empty, length 0, not attached.
     * The custom chunks and the other fields stay.
     */
    void Detach() noexcept;

    //==============================================================================
    // Files (reading and the FLAC writer)

    /**
     * Loads any audio file by its extension (letter case ignored): "wav", "aif…", "maf" and
     * "flac" go to the own readers; every other extension to the platform decoder (LoadOSX) and,
     * when that refuses, "mp3" to the MP3 reader, anything else to the WAV, AIFF, MAF and FLAC
     * readers in turn and, for "mpg" and "mpeg", the MP3 reader last. Throws "Unknown audio
     * format {0}." when nothing reads the file and "Empty audio file." when a reader of that
     * fallback chain read no samples. A failed load leaves the buffer as the last reader left it.
     */
    void Load(const MStringT<60>& path);

    /** Reads a WAV file, then keeps its non-standard chunks in CustomChunks (a failure there is ignored). */
    void LoadWAV(const MStringT<60>& path);
    /** Reads a whole RIFF/WAVE stream from its current position. */
    void LoadWAV(MStream& stream);

    /** Reads an AIFF or AIFC file. */
    void LoadAIFF(const MStringT<60>& path);
    /** Reads a whole AIFF or AIFC stream. */
    void LoadAIFF(MStream& stream);

    /** Reads a MAF file (the library's own format). */
    void LoadMAF(const MStringT<60>& path);
    /** Reads a whole MAF stream. */
    void LoadMAF(MStream& stream);

    /** Reads a FLAC file; see LoadFLAC(MStream&, int). */
    void LoadFLAC(const MStringT<60>& path, int maxLength);
    /**
     * Decodes a whole FLAC stream (MD5-checked when the stream carries a digest). Refuses, with
     * "Could not load FLAC file.", a stream that does not decode, whose digest does not match,
     * whose width is outside 8 to 32 bits, whose rate is outside 11000 to 9999999 Hz or whose
     * channel count is outside 1 to 8, and one whose first channel reaches maxLength samples (or
     * whose samples exceed MaxDecodedSamples). Name, gain and custom chunks stay unless the
     * buffer is reallocated.
     */
    void LoadFLAC(MStream& stream, int maxLength);
    /**
     * Encodes every channel as a FLAC stream at the stream's position: 24 bits when BitDepth is
     * 24 or more, else 16; compression level 8 with verification. Samples are scaled by 8388605
     * (24 bits) or 32765 (16 bits) and clipped to the width, so a save and load scales by about
     * 0.99991. A stream that cannot seek still works (the header is then not rewritten). Every
     * saved stream loads back: a sample rate that rounds to below 11000 Hz or above 1048575 Hz
     * (or is not a number) is refused with "The sample rate {0} Hz cannot be saved as FLAC (11000
     * to 1048575 Hz).", more than MaxDecodedSamples samples with "{0} samples cannot be saved as
     * FLAC (at most {1}).", before anything is written.
     */
    void SaveFLAC(MStream& stream);

    /** Reads an MP3 file. */
    void LoadMP3(const MStringT<60>& path);
    /**
     * Decodes a whole MPEG audio stream from its position: every frame, the encoder's delay and
     * padding and the Xing/LAME information frame included (so ten frames give 11520 samples),
     * damaged frames skipped, values clamped to ±1. The first frame fixes rate and channel count;
     * later frames of another format are skipped (one line on stderr says so). Throws "Empty or
     * incompatible mp3 file." when no frame decodes, or when channel 0 reaches maxLength samples
     * (or MaxDecodedSamples in all).
     */
    void LoadMP3(MStream& stream, int maxLength = 2147483647);

    /**
     * Decodes a file through the platform's audio file service (libsndfile, read through the
     * library's file stream: WAV and its relatives, AIFF, AU, CAF, W64, RF64, FLAC, Ogg Vorbis
     * and Opus, among others) at its own rate. MPEG audio that the service recognises is read by
     * LoadMP3(MStream&), so an MP3 file gives the same samples on every path. The length is the
     * frames the service delivered, never the header's mere claim. Throws "Error loading audio
     * file {0} (error {1}).", "Error loading audio file info {0} (error {1})." (also when the
     * header announces no frames while sample data follows it) or "Error loading audio data {0}
     * (error {1})." with the path and the service's code, or the MP3 reader's message. Sets
     * channels, length and rate; bit depth, gain and name stay.
     */
    void LoadOSX(const MStringT<60>& path);

    //==============================================================================
    // Sample format conversion

    /**
     * Converts interleaved little-endian frames into the channels: the first `channelCount`
     * samples of each frame go to channels 0 to channelCount − 1, `skippedChannels` further
     * samples of each frame are passed over. Widths 8 (unsigned, 128 is zero), 16, 24, 32 and 64
     * bits; 32 and 64 bits as IEEE floating point with `floatingPoint` (64-bit values limited to
     * ±100). A `startFrame` of 0 or less first sizes the buffer by Allocate(channelCount,
     * frames); a positive one writes from that sample on, up to the buffer's length. Throws
     * "Invalid source bitrate." for any other width before anything is touched.
     */
    void Convert(const void* source, int byteCount, int bitsPerSample, int channelCount, char floatingPoint,
                 int skippedChannels, int startFrame);

    //==============================================================================
    // Resampling and stretching

    /**
     * Gives every channel `length` samples: with `sinc` band-limited to the lower of the two
     * Nyquist frequencies (soxr's high-quality filter), otherwise cubically through
     * TransferStretch; `scaleGain` multiplies by old length / new length. The buffer takes over
     * new blocks, so its custom chunks go and its name becomes empty; channel count, rate, bit
     * depth and gain stay. Nothing happens when the length is already `length`; a length below 0
     * counts as 0.
     */
    void ResampleToLength(int length, char sinc, char scaleGain);

    /**
     * Renders `count` samples from sample `start` on into every channel, sample i read
     * cubically from `source` at position + i × step (step above 0), multiplied by `gain` or by
     * gain × the envelope's value at that position, panned and widened for two channels, stored
     * or (with `add`) added; what lies outside the source becomes 0.0 (without add). Returns the
     * source position after the last computed sample. A step of 0 or less (or not a number)
     * renders nothing.
     */
    double TransferStretch(int start, int count, MAudioBuffer& source, double position, double step, float gain,
                           float pan, float width, MEnvelopeComputer* envelope, char add);


    //==============================================================================
    // Waveform pictures

    /** The value transforms of CreateBitmap. */
    struct BitmapTransformation
    {
        enum Enum : int
        {
            /** x */
            None = 0,
            /** |x| */
            Abs = 1,
            /** x² */
            Sqr = 2,
            /** The level in dB over 80 dB, plus 1 (0 below −80 dB). */
            dBLR1 = 3,
            /** The level in dB over 120 dB, plus 1 (0 below −120 dB). */
            dBLR0 = 4,
        };
    };

    /**
     * Draws the samples `first` to `last` of every channel into the bitmap, time from left to
     * right (or from bottom to top with `vertical`), values from `max` (top or left edge) to
     * `min`: as a poly-line when there are fewer samples than pixels along the time axis, else
     * as one span from the smallest to the largest sample per pixel. Channels 0, 2, … take
     * colour1, the others colour2. With `normalise` the samples are scaled by the inverse of the
     * buffer's peak, which is stored in Gain. Throws "Bitmap is not initialized." for a bitmap
     * without pixels; an empty buffer draws nothing.
     */
    void CreateBitmap(MBitmap& bitmap, char vertical, int first, int last, double min, double max, MColor colour1,
                      MColor colour2, BitmapTransformation::Enum transform, char normalise);

    //==============================================================================
    // Data

    /** One entry per channel: the address of sample 0. */
    MStaticList<float*, 2> Samples;
    /** One entry per channel: the owned block (or the viewed array); null for a block not allocated. */
    MStaticList<float*, 2> Blocks;
    /** Samples per channel. */
    int32_t Length = 0;
    /** In Hz. */
    double SampleRate = 48000.0;
    /** The number of channels (kept by Clear while the lists are empty). */
    int32_t ChannelCount = 0;
    /** The gain field of a MAF file; the peak of all channels after a normalised drawing. */
    float Gain = 0.0f;
    /** Bits per sample of the file last read; the FLAC writer chooses its width by it. */
    int32_t BitDepth = 32;
    /** True while the buffer views memory it does not own. */
    bool Attached = false;
    /** The non-standard chunks of the WAV file last read, or none. */
    std::unique_ptr<MWAVCustomChunks> CustomChunks;
    /** Free text of the caller (the audio file dialog stores the file's path). */
    MStringT<60> Name;

private:
    /** Whether the buffer owns exactly these channels of this length. */
    bool HasShape(int channels, int length) const noexcept;
    /** The readers' reallocation rule: Clear, the rate, Allocate, unless shape and rate already match. */
    void Reallocate(int channels, int length, double sampleRate);
    /** Cuts the length to `length` (not above the current one) and zeroes the new guard samples of owned channels. */
    void CutLength(int length) noexcept;
    /** Takes over the blocks of a temporary buffer, which is left empty. */
    void TakeBlocks(MAudioBuffer& temporary) noexcept;
    /** One run of TransferStretch of at most 1024 samples. */
    double TransferStretchBlock(int start, int count, MAudioBuffer& source, double position, double step,
                                float gain, float pan, float width, MEnvelopeComputer* envelope, char add);

    friend class MWAVReader;
};

//==============================================================================
/**
 * Test seam of the platform decoder: LoadOSX hands its path to the installed decoder instead of
 * libsndfile. Tests install one that refuses, so that the fallback chain of Load can be seen.
 */
namespace MAudioDecoderSeam
{
/** Decodes `path` into the buffer as LoadOSX does, or throws MException. */
using Decoder = void (*)(MAudioBuffer& buffer, const MStringT<60>& path);

/** Installs a decoder (null returns to libsndfile; the program never installs one); returns the previous one. */
Decoder SetDecoder(Decoder decoder) noexcept;
} // namespace MAudioDecoderSeam
