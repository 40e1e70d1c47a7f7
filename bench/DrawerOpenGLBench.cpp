// The cost of one frame of the cross-check scene (every primitive family, 400 x 400 pixels)
// painted through the OpenGL drawer on Mesa's llvmpipe, side by side with the software drawer
// painting the same scene into a bitmap that is then uploaded and drawn as one texture, as a
// window painted in software would be presented through OpenGL. Headless: SDL's offscreen
// driver.

#include "../tests/common/DrawerScene.h"
#include "graphics/MFont.h"
#include "kernel/MFileStream.h"
#include "platform/MDrawerOpenGL.h"
#include "platform/MOpenGLContext.h"
#include "raster/MDrawerToMBitmap.h"

#include <GL/gl.h>
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

namespace
{
/** The offscreen window, the context, the font and the scene, made once. */
struct Fixture
{
    SDL_Window* Window = nullptr;
    MFont Font;
    std::unique_ptr<DrawerScene::Resources> Resources;
    std::vector<DrawerScene::Cell> Cells;

    Fixture()
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        if (SDL_Init(SDL_INIT_VIDEO) != 0)
            throw std::runtime_error(SDL_GetError());
        MOpenGLContext::PrepareWindowAttributes();
        Window = SDL_CreateWindow("bench", 0, 0, DrawerScene::Width, DrawerScene::Height,
                                  SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (Window == nullptr)
            throw std::runtime_error(SDL_GetError());
        MOpenGLContext::MakeCurrent(Window);
        MFont::Init();
        const std::string path = KESTOWE_SOURCE_DIR "/tests/graphics/data/fonts/DejaVuSans.ttf";
        MFileStream file(MStringT<60>(path.c_str()), MFileStream::FlagRead);
        Font.LoadFile(file, 0, 0, 13, 0);
        Resources = std::make_unique<DrawerScene::Resources>(&Font);
        Cells = DrawerScene::Cells(*Resources);
    }
};

Fixture& GetFixture()
{
    static Fixture fixture;
    return fixture;
}

const MVector2DT<int> FrameSize(DrawerScene::Width, DrawerScene::Height);
const MVector2DT<double> UnitScale(1.0, 1.0);

void BM_SceneThroughOpenGL(benchmark::State& state)
{
    Fixture& fixture = GetFixture();
    MDrawerOpenGL drawer;
    drawer.AttachWindow(nullptr, nullptr);
    for (auto _ : state)
    {
        drawer.StartPainting(FrameSize, UnitScale);
        DrawerScene::Paint(drawer, fixture.Cells);
        drawer.FinishPainting();
        glFinish();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SceneThroughOpenGL)->Unit(benchmark::kMillisecond);

void BM_SceneInSoftwareThenUploaded(benchmark::State& state)
{
    Fixture& fixture = GetFixture();
    MDrawerOpenGL drawer;
    drawer.AttachWindow(nullptr, nullptr);
    MBitmap backBuffer(FrameSize);
    MDrawerToMBitmap software(&backBuffer);
    for (auto _ : state)
    {
        DrawerScene::Paint(software, fixture.Cells);
        // The changed picture is uploaded again at its next draw.
        backBuffer.Flags |= MBaseBitmap::Changed;
        drawer.StartPainting(FrameSize, UnitScale);
        drawer.BitBlt(MRectT<int>(0, 0, FrameSize.X - 1, FrameSize.Y - 1), backBuffer, MVector2DT<int>(0, 0), 255,
                      MColorOp::Copy);
        drawer.FinishPainting();
        glFinish();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SceneInSoftwareThenUploaded)->Unit(benchmark::kMillisecond);

void BM_SceneInSoftwareOnly(benchmark::State& state)
{
    Fixture& fixture = GetFixture();
    MBitmap backBuffer(FrameSize);
    MDrawerToMBitmap software(&backBuffer);
    for (auto _ : state)
    {
        DrawerScene::Paint(software, fixture.Cells);
        benchmark::DoNotOptimize(backBuffer.Items.get());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SceneInSoftwareOnly)->Unit(benchmark::kMillisecond);
}
