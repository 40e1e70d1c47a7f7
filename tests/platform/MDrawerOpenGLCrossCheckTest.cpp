#include "platform/MDrawerOpenGL.h"

#include "GLTestCanvas.h"
#include "SceneComparison.h"
#include "kernel/MFileStream.h"
#include "raster/MDrawerToMBitmap.h"

#include <gtest/gtest.h>

#include <iostream>

//==============================================================================
// The OpenGL drawer against the software drawer, the reference: one scene of every family
// of primitives painted by both and compared cell by cell (SceneComparison.h).
//==============================================================================

TEST(MDrawerOpenGLCrossCheckTest, SceneMatchesTheSoftwareDrawer)
{
    MFont::Init();
    {
        MFont font;
        MFileStream file(KESTOWE_SOURCE_DIR "/tests/graphics/data/fonts/DejaVuSans.ttf", MFileStream::FlagRead);
        font.LoadFile(file, 0, 0, 13, 0);
        DrawerScene::Resources resources(&font);
        const std::vector<DrawerScene::Cell> cells = DrawerScene::Cells(resources);

        MBitmap software(MVector2DT<int>(DrawerScene::Width, DrawerScene::Height));
        software.Fill(MColor(0, 0, 0, 255));
        MDrawerToMBitmap softwareDrawer(&software);
        DrawerScene::Paint(softwareDrawer, cells);

        GLTest::Canvas canvas(DrawerScene::Width, DrawerScene::Height);
        DrawerScene::Paint(canvas.Drawer, cells);
        const MBitmap openGL = canvas.Read();

        const SceneComparison::Result result = SceneComparison::Compare(software, openGL, cells, "crosscheck");
        std::cout << result.Report;
        EXPECT_FALSE(result.Failed) << result.Report;
    }
    MFont::Close();
}
