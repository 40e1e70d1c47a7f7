#pragma once

// A graph layer that shows an audio buffer as a waveform or a spectrogram.

#include "audio/MAudioBuffer.h"
#include "audio/MAudioBufferSpectrumBitmapGenerator.h"
#include "graphics/MBitmap.h"
#include "instruments/MGraph.h"

#include <cstdint>
#include <utility>

/**
 * Renders the visible part of a buffer (not owned) into a bitmap the size of the editor's
 * GraphRect and keeps it until the zoom, the graph's size or the owner's data change (the owner
 * sets Dirty); each paint copies the cached bitmap. GUI thread only; the spectrogram is rendered
 * on the shared thread pool while the GUI thread waits.
 */
class MAudioImageGraph : public MGraph
{
public:
    enum FlagBits : std::uint8_t
    {
        /** Time runs along Y, values along X. */
        Vertical = 0x1,
        /** The waveform is scaled to its peak. */
        Normalize = 0x2,
        /** The bitmap is rebuilt at the next paint. */
        Dirty = 0x4,
        Spectrogram = 0x8,
        /** The buffer's duration is written in the graph. */
        ShowDuration = 0x10,
    };

    MAudioImageGraph();
    ~MAudioImageGraph() override;

    /** Brings the cached bitmap up to date. */
    void ActualiseBitmap(MGraphEditor& editor, MDrawer& drawer);
    void Paint(MGraphEditor& editor, MDrawer& drawer) override;
    void Zoomed(MGraphEditor& editor) override;

    /** The duration text ("2.005": seconds with milliseconds) of length samples at the rate. */
    static MStringT<60> DurationText(long long length, double sampleRate);

    MAudioBuffer* Buffer = nullptr;
    MBitmap Bitmap;
    MBitmap* CurrentBitmap = &Bitmap;
    std::uint8_t ImageFlags = Dirty;
    /** The spectrogram's lowest and highest level, in dB. */
    std::pair<double, double> DecibelRange{-140.0, 0.0};
    MStdFont::Enum DurationFont = MStdFont::Enum(4);
    MAudioBuffer::BitmapTransformation::Enum Transformation = MAudioBuffer::BitmapTransformation::None;
    /** The channel shown; -1 all. */
    int Channel = -1;
    MAudioBufferSpectrumBitmapGenerator SpectrumGenerator;
    /** How often the bitmap was rendered (once per change, not per paint). */
    int Renders = 0;
};
