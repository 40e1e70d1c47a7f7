/*
 * Shows an audio buffer in a graph through a cached bitmap, so that a plain repaint costs only a
 * blit. Paint first has ActualiseBitmap bring the cache up to date, then stretches it over the
 * graph and may write the duration on top. The cache is rebuilt when Dirty is set or the graph's
 * size no longer matches it, so code that changes the buffer's contents or a display setting has
 * to set Dirty itself.
 */
#include "instruments/MAudioImageGraph.h"

#include "graphics/MDrawer.h"
#include "graphics/MFont.h"
#include "instruments/MGraphEditor.h"
#include "mwindows/core/MContent.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

MAudioImageGraph::MAudioImageGraph()
{
    Opacity = 0.75f;
}

MAudioImageGraph::~MAudioImageGraph() = default;

// Only marks the cache, so several zoom steps between two paints cost one render.
void MAudioImageGraph::Zoomed(MGraphEditor&)
{
    ImageFlags |= Dirty;
}

MStringT<60> MAudioImageGraph::DurationText(long long length, double sampleRate)
{
    // A rate that is not positive has no duration to speak of.
    const double seconds = sampleRate > 0.0 ? double(length) * 1000.0 / sampleRate : 0.0;
    // The value is already in milliseconds here: 96240 samples at 48000 give 2005, printed as
    // "2.005". The upper clamp keeps the rounding inside the range of long long.
    const long long milliseconds = std::llround(std::clamp(seconds, 0.0, 9e15));
    char text[48];
    std::snprintf(text, sizeof text, "%lld.%03lld", milliseconds / 1000, milliseconds % 1000);
    return MStringT<60>(text);
}

void MAudioImageGraph::ActualiseBitmap(MGraphEditor& editor, MDrawer& drawer)
{
    // The rectangle's edges are inclusive, hence the + 1: Left 10 and Right 109 make 100 columns.
    const MRectT<int>& graph = editor.GraphRect;
    const int width = graph.Right - graph.Left + 1, height = graph.Bottom - graph.Top + 1;
    MBitmap& bitmap = *CurrentBitmap;
    if (Buffer == nullptr || width <= 0 || height <= 0)
    {
        bitmap.Clear();
        return;
    }
    if ((ImageFlags & Dirty) == 0 && bitmap.Size.X == width && bitmap.Size.Y == height)
        return;
    ImageFlags &= ~Dirty;
    bitmap.Create(MVector2DT<int>(width, height));
    bitmap.Fill(MColor::FromWord(0x00FFFFFF));
    ++Renders;

    MColor first = GetColorValue(editor, drawer);
    // The drawing colours are opaque because Paint applies the layer's alpha to the whole bitmap
    // when it blits.
    first.A = 255;
    MColor second = first;
    unsigned char hue, saturation, value;
    first.GetHSV(hue, saturation, value);
    // The cast lets the hue wrap: 230 + 40 becomes 14. When Color.A is 0 the two hues are fixed
    // and only the brightness comes from the layer's colour, never below 64.
    if (Color.A != 0)
        second.SetHSV(static_cast<unsigned char>(hue + 40), saturation, value);
    else
    {
        const auto bright = std::max<unsigned char>(value, 64);
        first.SetHSV(0, 255, bright);
        second.SetHSV(96, 255, bright);
    }

    const int length = Buffer->Length;
    const bool vertical = (ImageFlags & Vertical) != 0;
    const double timeFrom = vertical ? editor.GetZoomMinY() : editor.GetZoomMinX();
    const double timeTo = vertical ? editor.GetZoomMaxY() : editor.GetZoomMaxX();
    const int lastIndex = std::max(length - 1, 0);
    // Clamping as a double comes first so that the conversion to int cannot overflow. With 1000
    // samples, 0.25 gives sample 250, and 1.0 gives 999 rather than 1000.
    const int firstSample = std::clamp(int(std::clamp(timeFrom * length, 0.0, double(lastIndex))), 0, lastIndex);
    const int lastSample = std::clamp(int(std::clamp(timeTo * length, 0.0, double(lastIndex))), 0, lastIndex);
    float windowLow = float(vertical ? editor.GetZoomMinX() : editor.GetZoomMinY());
    float windowHigh = float(vertical ? editor.GetZoomMaxX() : editor.GetZoomMaxY());

    // Declared outside the branch because source may point to it until the bitmap has been
    // generated.
    MAudioBuffer single;
    MAudioBuffer* source = Buffer;
    if (Channel >= 0)
    {
        if (Channel >= Buffer->Samples.Count)
        {
            bitmap.Clear();
            return;
        }
        float* channel = Buffer->Samples[Channel];
        single.Attach(&channel, 1, length, 0);
        single.SampleRate = Buffer->SampleRate;
        source = &single;
    }

    if ((ImageFlags & Spectrogram) != 0)
    {
        SpectrumGenerator.TimeVertical = vertical;
        SpectrumGenerator.FirstSample = firstSample;
        SpectrumGenerator.LastSample = lastSample;
        SpectrumGenerator.ZoomFrom = windowLow;
        SpectrumGenerator.ZoomTo = windowHigh;
        SpectrumGenerator.MinDb = DecibelRange.first;
        SpectrumGenerator.MaxDb = DecibelRange.second;
        SpectrumGenerator.GenerateBitmap(*source, bitmap, (ImageFlags & Normalize) != 0);
    }
    else
    {
        // The window 0..1 covers the amplitudes -1..+1.
        if (Transformation == MAudioBuffer::BitmapTransformation::None)
        {
            // A view zoomed to 0.25..0.75 thus shows the amplitudes -0.5..+0.5.
            windowLow = 2 * windowLow - 1;
            windowHigh = 2 * windowHigh - 1;
        }
        source->CreateBitmap(bitmap, vertical, firstSample, lastSample, windowLow, windowHigh, first, second,
                             Transformation, (ImageFlags & Normalize) != 0);
    }
    bitmap.Flags |= MBaseBitmap::Changed;
}

void MAudioImageGraph::Paint(MGraphEditor& editor, MDrawer& drawer)
{
    if (Buffer == nullptr)
        return;
    ActualiseBitmap(editor, drawer);
    MBitmap& bitmap = *CurrentBitmap;
    // Without a bitmap the duration text is left out too.
    if (bitmap.Size.X <= 0)
        return;
    drawer.StretchBlt(editor.GraphRect, bitmap, MRectT<int>(0, 0, bitmap.Size.X - 1, bitmap.Size.Y - 1),
                      GetColorValue(editor, drawer).A, MColorOp::AlphaBlend);
    if ((ImageFlags & ShowDuration) == 0)
        return;
    MFont* font = drawer.GetFont(DurationFont);
    if (font == nullptr)
        return;
    MColor color = drawer.GetColor(ColorIndex);
    color.A = 255;
    MAlignedTextOut(drawer, *font, editor.GraphRect, DurationText(Buffer->Length, Buffer->SampleRate), MSet<char>(2),
                    color, MColorOp::AlphaBlend);
}
