// The controller's window as a user sees it: the demo catalogue in the built-in package
// "Charcoal", painted by the textured style and drawn by the software drawer into a window of
// the headless window system, and a row of tiles in each of their states at factors 1 and 2.
// Goldens in tests/app/data/golden, rewritten with KESTOWE_UPDATE_GOLDEN=1.

#include "StowbayWindowSupport.h"

#include "../common/GoldenImage.h"
#include "../net/MNetTestEnvironment.h"

#include "app/MStowbayPluginItem.h"
#include "mwindows/controls/MStatic.h"
#include "raster/MDrawerToMBitmap.h"

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

using namespace AppTest;
namespace fs = std::filesystem;

namespace
{
// Each test brings the window into a known state, repaints it through Shot, cuts out the part of
// interest where needed and compares it with a named golden. An empty result from the comparison
// means that they match; otherwise it holds the message to print. TileRow depends on the tiles
// that TileStates built, so it can repaint them again later in the same test.
class StowbayGoldenTest : public StowbayWindowFixture
{
protected:
    /** The window as it is shown now. */
    MBitmap Shot()
    {
        // The order matters: the window is marked, the queued marks are carried out, and only then
        // is the pending painting done. A screenshot taken earlier would show the previous state.
        Controller->Invalidate();
        Gui.Windows.PerformQueuedInvalidations();
        Gui.System->PaintPending();
        MBitmap shot;
        EXPECT_TRUE(Gui.System->GetScreenshot(*Controller, shot));
        return shot;
    }

    /** The pixels of the rectangle (window pixels, inclusive). */
    static MBitmap Crop(const MBitmap& source, MRectT<int> rect)
    {
        // Both edges are included, so columns 4 to 9 make a picture 6 wide. The rectangle is not
        // clipped here and has to lie inside the source.
        MBitmap part(MVector2DT<int>(rect.Right - rect.Left + 1, rect.Bottom - rect.Top + 1));
        for (int y = rect.Top; y <= rect.Bottom; ++y)
            for (int x = rect.Left; x <= rect.Right; ++x)
                part.Pixel(x - rect.Left, y - rect.Top) = source.Pixel(x, y);
        return part;
    }

    /** A picture of the given size: a diagonal gradient, so that scaling shows. */
    static void SavePicture(const std::string& path, int width, int height)
    {
        MBitmap picture(MVector2DT<int>(width, height));
        // Red rises with x and blue with y, both staying within a byte. At 200 by 120 the last
        // pixel has red 40 + 159 = 199 and blue 60 + 148 = 208.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                picture.Pixel(x, y) = MColor(static_cast<unsigned char>(40 + 160 * x / width), 90, static_cast<unsigned char>(60 + 150 * y / height), 255);
        ASSERT_TRUE(GoldenImage::SavePng(picture, path));
    }

    /**
     * Five tiles, one per state: at rest with a green label, selected with a blue one, installed
     * (selected, with its version) and free, under the pointer, and without offline data (not
     * selectable). Returns the row of tiles.
     */
    MBitmap TileStates(const char* resize, int factor)
    {
        UseCharcoal(resize);
        fs::create_directories(Folder + "/PluginPictures");
        // Each picture is named after its catalogue item and is in place before Build makes the
        // tiles.
        for (const char* name : {"Rest", "Chosen", "Owned", "Pointed", "Missing"})
            SavePicture(Folder + "/PluginPictures/" + name + ".png", 200, 120);
        Build("<Definition><category name=\"States\" columns=\"5\"><item name=\"Rest\" postfix=\"(new)\"/>"
              "<item name=\"Chosen\" postfix=\"(beta)\"/><item name=\"Owned\" free=\"1\"/><item name=\"Pointed\"/>"
              "<item name=\"Missing\"/></category></Definition>",
              "<StowbayPluginsSettings><item name=\"Owned\" Installed=\"1\" Version=\"1.1\"/></StowbayPluginsSettings>");
        Stowbay& controller = *Controller;
        // The window grows with the factor, 1250 by 600 at 1 and 2500 by 1200 at 2, so all five
        // tiles fit in one row at either scale. Initialize then lays it out at the new size.
        controller.Size = MVector2DT<int>(1250 * factor, 600 * factor);
        controller.Initialize();
        OfflineMode = false;
        for (MStowbayEngine::MPluginItem* plugin : controller.PluginItems)
        {
            plugin->Tile->Flags.ShowPressed = true;
            plugin->UpdateStatus();
        }
        Plugin("Chosen").Tile->Click(0);
        // Offline mode is on only while this one tile works out its status. The others are not
        // updated in between, so they keep the look they got online.
        OfflineMode = true;
        Plugin("Missing").UpdateStatus();
        Plugin("Missing").Tile->Flags.ShowPressed = false;
        OfflineMode = false;
        MContainerColored& pointed = *Plugin("Pointed").Tile;
        const MVector2DT<int> centre(pointed.WindowPosition.X + pointed.Size.X / 2, pointed.WindowPosition.Y + pointed.Size.Y / 2);
        // The pointer is moved by a queued script, so the tile is under it only once RunQueue has
        // run. This has to happen before the row is painted.
        Gui.System->PostScript(controller, "move " + std::to_string(centre.X) + " " + std::to_string(centre.Y));
        Gui.System->RunQueue();

        return TileRow(factor);
    }

    /**
     * The status line after an installation with the AU format ticked, whose text is longer than
     * the line, as the window's end-to-end test meets it.
     */
    MBitmap LongStatusLine(const char* resize)
    {
        UseCharcoal(resize);
        Stowbay& controller = Build("<Definition><category name=\"Effects\" columns=\"2\"><item name=\"Alpha\"/></category></Definition>");
        controller.Stop();
        controller.SetDownloadInfo(MStringT<60>("Install/change of selected plugins finished successfully. AU plugins need to integrate "
                                                "with the core audio system of macOS. Restarting macOS ensures that all components are "
                                                "properly loaded and that the plugin is registered with the system."),
                                   true, 0);
        controller.UpdateDownloadInfo();
        const MStatic& line = *controller.StatusText;
        // The rectangle includes its last pixel, hence the 1 taken off: a line at 10 that is 300
        // wide runs from 10 to 309.
        return Crop(Shot(), MRectT<int>(line.WindowPosition.X, line.WindowPosition.Y, line.WindowPosition.X + line.Size.X - 1,
                                        line.WindowPosition.Y + line.Size.Y - 1));
    }

    /** The row of tiles TileStates built, repainted now. */
    MBitmap TileRow(int factor)
    {
        // Rest and Missing are the first and last items of the catalogue, so their outer corners
        // enclose the whole row. The margin grows with the factor, 4 pixels at 1 and 8 at 2.
        const MBitmap shot = Shot();
        const MContainerColored& first = *Plugin("Rest").Tile;
        const MContainerColored& last = *Plugin("Missing").Tile;
        const int margin = 4 * factor;
        return Crop(shot, MRectT<int>(first.WindowPosition.X - margin, first.WindowPosition.Y - margin,
                                      last.WindowPosition.X + last.Size.X - 1 + margin, last.WindowPosition.Y + last.Size.Y - 1 + margin));
    }
};
} // namespace

TEST_F(StowbayGoldenTest, TheWindowShowsTheDemoCatalogue)
{
    UseCharcoal();
    // The demo as the server publishes it, read from the settings folder (no server answers).
    const std::string demo = MNetTest::MakeTempFolder("kestowe-golden-");
    // Two runs of the tool: this one writes the server's files into the temporary folder, and the
    // next one writes the shipped files straight into the settings folder.
    MNetTest::Run(MNetTest::Quote(KESTOWE_DEMO_TOOL) + " server " + MNetTest::Quote(std::string(KESTOWE_SOURCE_DIR) + "/resources/demo") + " " +
                  MNetTest::Quote(demo + "/server") + " >/dev/null");
    MNetTest::Run(MNetTest::Quote(KESTOWE_DEMO_TOOL) + " shipped " + MNetTest::Quote(std::string(KESTOWE_SOURCE_DIR) + "/resources/demo") + " " +
                  MNetTest::Quote(Folder) + " >/dev/null");
    // The published database is XML, while the settings folder gets it as an MBX file, so it is
    // loaded and saved again in that form.
    MXmlItem database;
    database.LoadXML(Text(demo + "/server/downloads/kestowe/KWINSTALLERDATABASE.xml"));
    database.SaveMBX(Text(Folder + "/KWINSTALLERDATABASE.mbx"), true);
    fs::copy(demo + "/server/kestowe/pluginpictures", Folder + "/PluginPictures");
    // Everything needed has been copied or converted into the settings folder by now, so the
    // temporary one can go before the window opens.
    fs::remove_all(demo);
    // Written before Open, so that the controller finds Beta installed when it starts.
    WriteFile(Folder + "/SettingsPlugins.xml",
              "<StowbayPluginsSettings><item name=\"Beta\" Installed=\"1\" Version=\"1.0\"/></StowbayPluginsSettings>");

    Stowbay& controller = Open(MVector2DT<int>(1000, 720));
    ASSERT_EQ(controller.PluginItems.Count, 5) << "the distribution service's plugin has no tile";
    const std::string difference = GoldenImage::Compare(Shot(), "window_demo");
    EXPECT_TRUE(difference.empty()) << difference;
}

TEST_F(StowbayGoldenTest, TilesInEachStateAtFactor1)
{
    // The style's factor is given as text and the window's as a number. They have to agree, or the
    // tiles would not match the size of the window and the margin.
    const std::string difference = GoldenImage::Compare(TileStates("1", 1), "tile_states_1");
    EXPECT_TRUE(difference.empty()) << difference;
}

TEST_F(StowbayGoldenTest, TilesInEachStateAtFactor2)
{
    const std::string difference = GoldenImage::Compare(TileStates("2", 2), "tile_states_2");
    EXPECT_TRUE(difference.empty()) << difference;
}

TEST_F(StowbayGoldenTest, TheStatusLineEndsALongTextWithAnEllipsisAtFactor1)
{
    const std::string difference = GoldenImage::Compare(LongStatusLine("1"), "status_line_long_1");
    EXPECT_TRUE(difference.empty()) << difference;
}

TEST_F(StowbayGoldenTest, TheStatusLineEndsALongTextWithAnEllipsisAtFactor2)
{
    const std::string difference = GoldenImage::Compare(LongStatusLine("2"), "status_line_long_2");
    EXPECT_TRUE(difference.empty()) << difference;
}

TEST_F(StowbayGoldenTest, ARepaintDrawsThePicturesScaledOnceAndAChangedPictureAnew)
{
    const char* const names[] = {"Rest", "Chosen", "Owned", "Pointed", "Missing"};
    // Tells how often a plugin's picture has been scaled for its kept copy; 0 means that there is
    // no such copy.
    const auto scalings = [&](const char* name) {
        const MKeptScaledCopy* kept = MKeptScaledCopy::Of(Plugin(name).Picture);
        return kept != nullptr ? kept->Scalings : 0;
    };
    // This already paints the window once, which is the single scaling expected of each picture
    // below.
    TileStates("1", 1);
    for (const char* name : names)
        EXPECT_EQ(scalings(name), 1) << name;
    const std::string difference = GoldenImage::Compare(TileRow(1), "tile_states_1");
    EXPECT_TRUE(difference.empty()) << difference;
    for (const char* name : names)
        EXPECT_EQ(scalings(name), 1) << name << ": the repaint draws the kept copy";

    // A new picture in the same bitmap, or the same shown smaller, shows at the next repaint.
    MBitmap& picture = Plugin("Rest").Picture;
    const MControl* shown = nullptr;
    // Finds the control that shows this very bitmap by comparing addresses, so the pixel read
    // later lies on the picture and not on a label of the tile.
    for (MControl* child : Plugin("Rest").Tile->SubControls)
        if (auto* content = dynamic_cast<MStatic*>(child); content && content->GetContentRef().Data().Image.Pointer == &picture)
            shown = child;
    ASSERT_NE(shown, nullptr);
    const MVector2DT<int> centre(shown->WindowPosition.X + shown->Size.X / 2, shown->WindowPosition.Y + shown->Size.Y / 2);
    const std::string other = Folder + "/Other.png";
    SavePicture(other, 160, 100);
    struct Change
    {
        const char* Name;
        std::function<void()> Apply;
        bool NewColours = true;
    };
    // The last change alters only the size at which the same picture is shown, so its centre may
    // keep its colour and the colour check is skipped.
    const Change changes[] = {
        {"filled", [&] { picture.Fill(MColor(200, 30, 40, 255)); }},
        {"another file loaded", [&] { picture.Load(Text(other)); }},
        {"a higher pixel scale", [&] { picture.PixelScale = 4; }, false},
    };
    int expected = 1;
    for (const Change& change : changes)
    {
        // This painting must not scale anything, as the kept copy is still valid. The expected
        // count therefore rises by exactly one per change: 2, 3 and 4.
        const MColor before = Shot().Pixel(centre.X, centre.Y);
        change.Apply();
        const MBitmap kept = Shot();
        EXPECT_EQ(scalings("Rest"), ++expected) << change.Name;
        if (change.NewColours)
        {
            EXPECT_NE(kept.Pixel(centre.X, centre.Y), before) << change.Name;
        }
        // With the flag off, the picture is sampled directly, which gives the reference for the
        // kept copy. The flag is set again before the next change, which needs the copy.
        picture.Flags &= static_cast<unsigned char>(~MBaseBitmap::KeepScaledCopy);
        const MBitmap sampled = Shot();
        picture.Flags |= MBaseBitmap::KeepScaledCopy;
        ASSERT_EQ(kept.Size, sampled.Size);
        // Compares every byte, four per pixel. The sizes were asserted equal just before, so both
        // buffers are as long as the count says.
        EXPECT_EQ(std::memcmp(kept.GetPixels(), sampled.GetPixels(), static_cast<std::size_t>(kept.Size.X) * kept.Size.Y * 4), 0)
            << change.Name << ": the repaint shows the new picture as sampling it does";
    }
}
