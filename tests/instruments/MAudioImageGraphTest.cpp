/*
 * Paints an audio buffer through a graph editor into a recording drawer, then inspects the layer's
 * cached bitmap and its render counter. The fixture builds a window with an editor, fills a stereo
 * buffer and adds the layer, so a test only has to call Paint. A paint renders again after a zoom,
 * a resize or the Dirty flag, and otherwise just copies the cached bitmap.
 */
#include "instruments/MAudioImageGraph.h"

#include "instruments/MGraphEditor.h"
#include "mwindows/controls/MZoomer.h"

#include "../common/MRecordingDrawer.h"
#include "../mwindows/support/MTestGUI.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

//==============================================================================
// The audio image layer: duration texts, the cached bitmap, channels.
//==============================================================================

namespace
{
class MAudioImageGraphTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Window = &Gui.MakeWindow("w", MVector2DT<int>(400, 300));
        Editor = new MGraphEditor(*Window, "Graph");
        Window->SetClientLayout(Editor);
        Gui.Show(*Window);
        Editor->ActualiseState();
        Buffer.Create(2, 48000, 4800, 1);
        for (int index = 0; index < Buffer.Length; ++index)
        {
            // One sine period is about 126 samples. The cosine runs a quarter period ahead, so the
            // two channels never hold the same curve.
            Buffer.Samples[0][index] = float(std::sin(index * 0.05));
            Buffer.Samples[1][index] = float(std::cos(index * 0.05));
        }
        // The layer keeps a pointer, not a copy. Buffer is declared before Image and is therefore
        // destroyed after it.
        Image.Buffer = &Buffer;
        Editor->AddGraph(Image, 0);
    }

    MTestGUI Gui;
    MControl* Window = nullptr;
    MGraphEditor* Editor = nullptr;
    MAudioBuffer Buffer;
    MAudioImageGraph Image;
    MRecordingDrawer Drawer;
};
} // namespace

TEST(MAudioImageGraphDurationTest, SecondsWithMilliseconds)
{
    const struct
    {
        // The length is in samples: 96240 / 48000 gives 2.005. Minutes are not split off, and a
        // rate of zero yields zero instead of a division.
        long long Length;
        double Rate;
        const char* Text;
    } cases[] = {{48000, 48000, "1.000"}, {1, 44100, "0.000"}, {28800000, 48000, "600.000"}, {96240, 48000, "2.005"},
                 {100, 0, "0.000"}};
    for (const auto& test : cases)
        EXPECT_EQ(MAudioImageGraph::DurationText(test.Length, test.Rate).GetSTDString(), test.Text) << test.Length;
}

TEST_F(MAudioImageGraphTest, RendersOnceUntilZoomedOrResized)
{
    Image.Paint(*Editor, Drawer);
    Image.Paint(*Editor, Drawer);
    EXPECT_EQ(Image.Renders, 1);
    const MRectT<int>& g = Editor->GraphRect;
    // The rectangle's edges are inclusive, hence the extra one in both directions.
    EXPECT_EQ(Image.Bitmap.Size, MVector2DT<int>(g.Right - g.Left + 1, g.Bottom - g.Top + 1));
    EXPECT_EQ(Drawer.CallsOf("StretchBlt").size(), 2u);

    // No Dirty flag is set here or for the resize; the layer has to notice both changes by itself.
    Editor->ZoomerX->SetAll(0, 1, 0, 0.1, true);
    Image.Paint(*Editor, Drawer);
    EXPECT_EQ(Image.Renders, 2) << "zoomed";

    Editor->GraphRect.Right -= 10;
    Image.Paint(*Editor, Drawer);
    EXPECT_EQ(Image.Renders, 3) << "resized";
    EXPECT_EQ(Image.Bitmap.Size.X, Editor->GraphRect.Right - Editor->GraphRect.Left + 1);
}

TEST_F(MAudioImageGraphTest, StereoUsesTwoHuesAndAMissingChannelStaysEmpty)
{
    Image.Paint(*Editor, Drawer);
    bool red = false, green = false;
    for (int y = 0; y < Image.Bitmap.Size.Y; ++y)
        for (int x = 0; x < Image.Bitmap.Size.X; ++x)
        {
            const MColor pixel = Image.Bitmap.Pixel(x, y);
            // Transparent pixels were not drawn on and say nothing about hue. The strict
            // comparisons below also keep greys from counting.
            if (pixel.A == 0)
                continue;
            red |= pixel.R > pixel.G && pixel.R > pixel.B;
            green |= pixel.G > pixel.R && pixel.G > pixel.B;
        }
    EXPECT_TRUE(red);
    EXPECT_TRUE(green);

    MAudioBuffer mono;
    mono.Create(1, 48000, 100, 1);
    Image.Buffer = &mono;
    // Channels count from zero, so a mono buffer has no channel 1.
    Image.Channel = 1;
    Image.ImageFlags |= MAudioImageGraph::Dirty;
    // Forgets the first paint's copies, so the last check sees only the second paint.
    Drawer.Reset();
    Image.Paint(*Editor, Drawer);
    EXPECT_EQ(Image.Bitmap.Size.X, 0);
    EXPECT_TRUE(Drawer.CallsOf("StretchBlt").empty());
}

TEST_F(MAudioImageGraphTest, SpectrogramFillsTheGraph)
{
    Image.ImageFlags |= MAudioImageGraph::Spectrogram;
    Image.Paint(*Editor, Drawer);
    EXPECT_EQ(Image.Renders, 1);
    int coloured = 0;
    // Sampling every seventh pixel is enough, as the test only asks that something was painted.
    for (int x = 0; x < Image.Bitmap.Size.X; x += 7)
        for (int y = 0; y < Image.Bitmap.Size.Y; y += 7)
            coloured += Image.Bitmap.Pixel(x, y).A != 0;
    EXPECT_GT(coloured, 0);
}
