#include "platform/MDrawerOpenGL.h"

#include "GLTestCanvas.h"
#include "SceneComparison.h"

#include <GL/gl.h>
#include <SDL2/SDL_syswm.h>
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <iostream>
#include <string>

//==============================================================================
// End to end on an X display (run under xvfb-run -a): a real window painted through OpenGL
// and presented, read back from the X server with ImageMagick's import, matches the software
// drawer's picture of the same scene within the cross-check's tolerances.
//==============================================================================

namespace
{
/** Runs a program with an argument vector and waits for it; its exit status, or -1. */
int RunProgram(std::vector<std::string> arguments)
{
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

/** Waits for the window to be exposed on the screen (events, not time, decide; 10 s at most). */
bool WaitUntilExposed(SDL_Window* window)
{
    const Uint32 id = SDL_GetWindowID(window);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    SDL_Event event;
    while (std::chrono::steady_clock::now() < deadline)
        if (SDL_WaitEventTimeout(&event, 100) && event.type == SDL_WINDOWEVENT && event.window.windowID == id &&
            (event.window.event == SDL_WINDOWEVENT_EXPOSED || event.window.event == SDL_WINDOWEVENT_SHOWN))
            return true;
    return false;
}
}

TEST(MDrawerOpenGLXvfbTest, WindowPaintedThroughOpenGLMatchesTheSoftwareDrawer)
{
    if (std::getenv("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs an X display: run under xvfb-run -a";
    GLTest::InitializeVideo(true);
    if (std::string(SDL_GetCurrentVideoDriver()) != "x11")
        GTEST_SKIP() << "SDL's video already runs on " << SDL_GetCurrentVideoDriver() << ": run this test on its own";

    SceneComparison::ReferenceScene scene;
    MOpenGLContext::PrepareWindowAttributes();
    const std::unique_ptr<SDL_Window, void (*)(SDL_Window*)> window(
        SDL_CreateWindow("Kestowe OpenGL drawer", 0, 0, DrawerScene::Width, DrawerScene::Height,
                         SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN | SDL_WINDOW_BORDERLESS),
        SDL_DestroyWindow);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    ASSERT_TRUE(WaitUntilExposed(window.get()));
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    ASSERT_TRUE(SDL_GetWindowWMInfo(window.get(), &info));
    ASSERT_EQ(info.subsystem, SDL_SYSWM_X11);

    MOpenGLContext::MakeCurrent(window.get());
    SDL_GL_SetSwapInterval(0);
    MDrawerOpenGL drawer;
    drawer.AttachWindow(nullptr, nullptr);
    drawer.StartPainting(MVector2DT<int>(DrawerScene::Width, DrawerScene::Height), MVector2DT<double>(1.0, 1.0));
    DrawerScene::Paint(drawer, scene.Cells);
    drawer.FinishPainting();
    SDL_GL_SwapWindow(window.get());
    glFinish();
    // The presented frame has reached the X server before another client looks at it.
    XSync(info.info.x11.display, False);

    const std::string shot = "xvfb.screenshot.png";
    ASSERT_EQ(RunProgram({"import", "-window", std::to_string(info.info.x11.window), "png:" + shot}), 0);
    MBitmap screen;
    ASSERT_TRUE(GoldenImage::LoadPng(screen, shot));
    ASSERT_EQ(screen.Size, scene.Software.Size);

    const SceneComparison::Result result = SceneComparison::Compare(scene.Software, screen, scene.Cells, "xvfb");
    std::cout << result.Report;
    EXPECT_FALSE(result.Failed) << result.Report;
}
