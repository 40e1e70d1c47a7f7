#include "platform/MDrawerOpenGL.h"

#include "GLTestCanvas.h"
#include "SceneComparison.h"

#include <gtest/gtest.h>

#include <iostream>

//==============================================================================
// The OpenGL drawer against the software drawer, the reference: one scene of every family
// of primitives painted by both and compared cell by cell (SceneComparison.h).
//==============================================================================

TEST(MDrawerOpenGLCrossCheckTest, SceneMatchesTheSoftwareDrawer)
{
    SceneComparison::ReferenceScene scene;
    GLTest::Canvas canvas(DrawerScene::Width, DrawerScene::Height);
    DrawerScene::Paint(canvas.Drawer, scene.Cells);
    const SceneComparison::Result result =
        SceneComparison::Compare(scene.Software, canvas.Read(), scene.Cells, "crosscheck");
    std::cout << result.Report;
    EXPECT_FALSE(result.Failed) << result.Report;
}
