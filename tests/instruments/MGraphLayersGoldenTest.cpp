/*
 * Draws graph editors in a test GUI into one tall bitmap per test and compares it with a stored
 * image. Each test asks Layers or Bars for its bitmap at one scale; these pass a list of setup
 * functions to Sheet, which takes one window at a time through layout, painting and a screenshot
 * and stacks the shots from top to bottom. The setups hand the editors references and pointers to
 * layers, sample buffers and values that live in the fixture, so these outlast the windows that
 * Sheet deletes. An empty string from the comparison means a match.
 */
#include "instruments/MAudioImageGraph.h"
#include "instruments/MBarGraph.h"
#include "instruments/MGraphEditor.h"
#include "instruments/MLineGraph.h"
#include "instruments/MVector2DEditor.h"

#include "raster/MDrawerToMBitmap.h"
#include "mwindows/styles/MTexturedStyle.h"

#include "../common/GoldenImage.h"
#include "../mwindows/styles/StylePackageSupport.h"
#include "../mwindows/support/MTestGUI.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

//==============================================================================
// The graph layers in the built-in package "Charcoal", drawn by the software drawer at factors 1
// and 2, one editor each: a marker line with its name tag and a faded indicator; a stereo sine's
// waveform; a chirp's spectrogram; 16 and 256 harmonics bars; and the vector editor. Goldens in
// tests/instruments/data/golden, rewritten with KESTOWE_UPDATE_GOLDEN=1.
//==============================================================================

namespace
{
class MGraphLayersGoldenTest : public stylepackage::FontFixture
{
protected:
    using Setup = std::function<void(MControl& window)>;

    /** The blocks one under the other, each a window of `units` x 140 standard units set up by its function. */
    MBitmap Sheet(const char* resize, int units, const std::vector<Setup>& blocks)
    {
        MTestGUI gui;
        MTexturedStyle style;
        stylepackage::InitializeBuiltIn(style, gui.Module, resize);
        gui.Module.CurrentStyle = &style;
        // The style turns standard units into pixels for the factor it was initialised with, so it
        // has to be set up before any size is worked out, and the setups need no scaling of their
        // own.
        const int width = style.ConvertStandardX(units);
        const int height = style.ConvertStandardY(140);
        MBitmap sheet;
        sheet.Create(MVector2DT<int>(width, height * int(blocks.size())));
        MDrawerToMBitmap sheetDrawer(&sheet);
        for (size_t block = 0; block < blocks.size(); ++block)
        {
            MControl& window = gui.MakeWindow("layers", MVector2DT<int>(width, height));
            window.ControlType = MControlType::Window;
            blocks[block](window);
            gui.Show(window);
            // The cast gives null for a child of another type, which is passed over.
            for (MControl* child : window.SubControls)
                if (auto* editor = dynamic_cast<MGraphEditor*>(child))
                    editor->ActualiseState();
            // The order matters: the window is marked for repainting after the editors' state is
            // current, the queued invalidations are carried out, and only then is the pending
            // painting done that the screenshot picks up.
            window.Invalidate();
            gui.Windows.PerformQueuedInvalidations();
            gui.System->PaintPending();
            MBitmap shot;
            // EXPECT rather than ASSERT, because a fatal assertion returns without a value and
            // cannot be used in a function that returns a bitmap.
            EXPECT_TRUE(gui.System->GetScreenshot(window, shot));
            // Rectangle edges are inclusive, hence the - 1: with blocks and shots 140 pixels high,
            // block 1 has top 140 and fills rows 140 to 279.
            const int top = int(block) * height;
            sheetDrawer.BitBlt(MRectT<int>(0, top, shot.Size.X - 1, top + shot.Size.Y - 1), shot, MVector2DT<int>(0, 0),
                               255, MColorOp::Copy);
            delete &window;
        }
        // The style is declared after the GUI and so is destroyed before it; clearing the pointer
        // keeps the module from holding a style that no longer exists.
        gui.Module.CurrentStyle = nullptr;
        return sheet;
    }

    static MGraphEditor& Editor(MControl& window)
    {
        auto* editor = new MGraphEditor(window, "Graph");
        window.SetClientLayout(editor);
        return *editor;
    }

    MBitmap Layers(const char* resize)
    {
        return Sheet(resize, 240, {
            [this](MControl& window)
            {
                MGraphEditor& editor = Editor(window);
                Marker.BoundValue = &MarkerValue;
                Marker.Name = "Start";
                Marker.NamePosition = 0.5;
                Marker.NameSide = 1;
                Indicator.SlotCount = 1;
                Indicator.Positions[0] = 0.7;
                Indicator.FadeLeft[0] = 4;
                Indicator.FadeRight[0] = 2;
                Indicator.PixelAligned = true;
                editor.AddGraph(Marker, 0);
                editor.AddGraph(Indicator, 0);
            },
            [this](MControl& window)
            {
                MGraphEditor& editor = Editor(window);
                // Over 2400 samples the first channel runs through 4 whole cycles (2400 / 600) and
                // the second, lower in level, through 6 (2400 / 400), so the two channels can be
                // told apart in the picture.
                Stereo.Create(2, 48000, 2400, 1);
                for (int index = 0; index < Stereo.Length; ++index)
                {
                    Stereo.Samples[0][index] = float(0.8 * std::sin(index * 2 * M_PI / 600));
                    Stereo.Samples[1][index] = float(0.5 * std::sin(index * 2 * M_PI / 400));
                }
                Waveform.Buffer = &Stereo;
                Waveform.ImageFlags |= MAudioImageGraph::ShowDuration;
                editor.AddGraph(Waveform, 0);
            },
            [this](MControl& window)
            {
                MGraphEditor& editor = Editor(window);
                Chirp.Create(1, 48000, 48000, 1);
                for (int index = 0; index < Chirp.Length; ++index)
                {
                    const double t = index / 48000.0;
                    // Faded in and out over 20 ms, so the ends do not click.
                    const double fade = std::min({1.0, t / 0.02, (1.0 - t) / 0.02});
                    // The phase 100 t + 4000 t² has the slope 100 + 8000 t, so the pitch climbs
                    // evenly from 100 Hz to 8100 Hz in the one second. At t = 0.01 the fade is
                    // 0.01 / 0.02 = 0.5, which halves the amplitude.
                    Chirp.Samples[0][index] = float(0.5 * fade * std::sin(2 * M_PI * (100 * t + 0.5 * 8000 * t * t)));
                }
                Spectrogram.Buffer = &Chirp;
                Spectrogram.ImageFlags |= MAudioImageGraph::Spectrogram;
                editor.AddGraph(Spectrogram, 0);
            },
        });
    }

    MBitmap Bars(const char* resize)
    {
        // Wide enough for 256 bars of at least a pixel each.
        return Sheet(resize, 400, {
            [this](MControl& window)
            {
                MGraphEditor& editor = Editor(window);
                // Magnitudes fall as 1, 1/2, 1/3 down to 1/256. Both bar graphs read this one
                // array, each up to its own count, so the first shows the start of what the second
                // shows in full.
                for (int index = 0; index < 256; ++index)
                    Harmonics[index] = float(1.0 / (index + 1));
                Sixteen.Values = Harmonics.data();
                Sixteen.ItemCount = &SixteenCount;
                editor.AddGraph(Sixteen, 0);
            },
            [this](MControl& window)
            {
                MGraphEditor& editor = Editor(window);
                Many.Values = Harmonics.data();
                Many.ItemCount = &ManyCount;
                editor.AddGraph(Many, 0);
            },
            [](MControl& window)
            {
                auto* vector = new MVector2DEditor(window, "Vector");
                window.SetClientLayout(vector);
                vector->ApplyVector(MVector2DT<double>(3, -4));
            },
        });
    }

    double MarkerValue = 0.3;
    MLineGraphVertical Marker;
    MLineGraphIndicatorVertical<1> Indicator;
    MAudioBuffer Stereo, Chirp;
    MAudioImageGraph Waveform, Spectrogram;
    // Sized once and not resized afterwards: the bar graphs keep the pointer from data(), which a
    // reallocation would leave dangling.
    std::vector<float> Harmonics = std::vector<float>(256);
    std::int32_t SixteenCount = 16, ManyCount = 256;
    MHarmonicsBarGraph Sixteen, Many;
};

TEST_F(MGraphLayersGoldenTest, LinesAndAudioAtFactorOne)
{
    EXPECT_EQ(GoldenImage::Compare(Layers("1"), "graphlayers_1x"), "");
}

TEST_F(MGraphLayersGoldenTest, LinesAndAudioAtFactorTwo)
{
    EXPECT_EQ(GoldenImage::Compare(Layers("2"), "graphlayers_2x"), "");
}

TEST_F(MGraphLayersGoldenTest, BarsAndVectorAtFactorOne)
{
    EXPECT_EQ(GoldenImage::Compare(Bars("1"), "graphbars_1x"), "");
}

TEST_F(MGraphLayersGoldenTest, BarsAndVectorAtFactorTwo)
{
    EXPECT_EQ(GoldenImage::Compare(Bars("2"), "graphbars_2x"), "");
}
} // namespace
