#pragma once

// Spectrogram pictures of an audio buffer, rendered line by line on the shared thread pool.

#include "audio/MFFT.h"
#include "audio/MLogScaleConvertor.h"
#include "audio/MSignalWindow.h"
#include "kernel/MColor.h"
#include "kernel/MList.h"
#include "kernel/MThreadPool.h"

#include <memory>
#include <type_traits>
#include <vector>

class MBitmap;

/**
 * Renders a spectrogram into a bitmap: one line of pixels per analysis position, time along one
 * axis and logarithmic frequency (20 Hz … 20 kHz, 1024 points) along the other, each pixel
 * coloured from a five-colour ramp by its level in dB between MinDb and MaxDb. The lines are
 * split evenly among tasks, one per thread of the shared pool (MThreadPool::GetFirstPool, at
 * least one task), which render in parallel while the calling thread helps and then waits.
 *
 * The caller must not change the buffer, the bitmap or the settings during a generation, nor run
 * two generations of one generator at once (they share the tasks). Not copyable.
 */
class MAudioBufferSpectrumBitmapGenerator
{
public:
    /**
     * What the generation reads of an audio buffer: the channels' first samples (null entries are
     * skipped), the samples per channel, the rate, and the gain field that a normalised generation
     * writes the peak to.
     */
    struct Source
    {
        const float* const* Channels = nullptr;
        int ChannelCount = 0;
        int Length = 0;
        double SampleRate = 0.0;
        float* Gain = nullptr;
    };

    /** Renders the lines [FirstLine, EndLine) of one generation. */
    class MProcessingTask : public MThreadPool::Task
    {
    public:
        explicit MProcessingTask(MAudioBufferSpectrumBitmapGenerator* generator);
        ~MProcessingTask() override;

        void ProcessTask() override;

        /** Settings and palette. */
        MAudioBufferSpectrumBitmapGenerator* Generator;
        /** The source (only channel 0 is analysed) and the target of the current generation. */
        const Source* Buffer = nullptr;
        MBitmap* Bitmap = nullptr;
        int FirstLine = 0;
        int EndLine = 0;
        /** Factor applied to the samples. */
        float Gain = 1.0f;
        MFFT<float> FFT;
        MSignalWindowT<float> Window;
        /** The frame, then the 1024 log-frequency points. */
        MStaticList<float> Scratch;
        MLogScaleConvertor<float> Convertor;
    };

    MAudioBufferSpectrumBitmapGenerator();
    ~MAudioBufferSpectrumBitmapGenerator();
    MAudioBufferSpectrumBitmapGenerator(const MAudioBufferSpectrumBitmapGenerator&) = delete;
    MAudioBufferSpectrumBitmapGenerator& operator=(const MAudioBufferSpectrumBitmapGenerator&) = delete;

    /**
     * Fills the whole bitmap with the spectrogram of `buffer` (an audio buffer: Samples, Length,
     * SampleRate and Gain are read; Gain is written with `normalize`). With `normalize` the peak of
     * all channels is stored in the buffer's Gain and the samples are scaled by 1 / peak. Throws
     * MException "Bitmap is not initialized." (code 0) for a bitmap without pixels, before
     * anything changes; a buffer without samples or without a positive rate gives all pixels
     * (0, 0, 0, 0).
     */
    template <class Buffer>
        requires(!std::is_same_v<std::remove_cv_t<Buffer>, Source>)
    void GenerateBitmap(Buffer& buffer, MBitmap& bitmap, bool normalize)
    {
        Source source;
        source.Channels = buffer.Samples.Items;
        source.ChannelCount = buffer.Samples.Count;
        source.Length = buffer.Length;
        source.SampleRate = buffer.SampleRate;
        source.Gain = &buffer.Gain;
        GenerateBitmap(source, bitmap, normalize);
    }

    /** GenerateBitmap on a source description. */
    void GenerateBitmap(const Source& source, MBitmap& bitmap, bool normalize);

    /** The colour of a level v (0 at MinDb, 1 at the top of the range) on the palette ramp. */
    MColor GetLevelColour(float v) const noexcept;

    /** False: one column per time position, frequency rising upwards; true: one row per time position (the first at the bottom), frequency rising to the right. */
    bool TimeVertical = false;
    /** Sample positions of the first and the last line. */
    int FirstSample = 0;
    int LastSample = 2147483647;
    /** The shown part of the frequency axis, as fractions of the 1024 log-frequency points. */
    double ZoomFrom = 0.0;
    double ZoomTo = 1.0;
    /** The level range in dB; set both before every generation. */
    double MinDb = -140.0;
    double MaxDb = 0.0;
    /** The colour ramp from the lowest to the highest level. */
    MColor Palette[5] = {MColor(0, 0, 0, 0), MColor(20, 60, 120, 255), MColor(190, 110, 0, 255),
                         MColor(255, 190, 0, 255), MColor(255, 255, 255, 255)};
    /** Created on the first generation, one per pool thread. */
    std::vector<std::unique_ptr<MProcessingTask>> Tasks;
};
