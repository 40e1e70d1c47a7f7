// SDL's video in a run that shows no window, without a display: the Start waits for the process's
// first call of SDL, so that a run that never calls it never loads the library.

#include "SDLTestSupport.h"

#include "platform/MSDLFunctions_p.h"
#include "platform/MSDLVideo.h"

#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstdlib>

// A suite of its own, so that its process has made no call of SDL before the test.
TEST(MSDLVideoFirstCall, ASilentStartIsMadeAtTheFirstCallOfSDL)
{
    ::unsetenv("DISPLAY");
    // Started and ended without a call of SDL in between: SDL never ran, and nothing is left.
    MSDLVideo::Start(MSDLVideo::Run::Silent);
    EXPECT_TRUE(MSDLVideo::IsStarted());
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
    MSDLVideo::Stop();
    EXPECT_FALSE(MSDLVideo::IsStarted());

    // Started again: the first question about the display makes the Start, which its Stop ends.
    MSDLVideo::Start(MSDLVideo::Run::Silent);
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
    EXPECT_TRUE(MSDLVideo::IsOffscreen());
    EXPECT_NE(SDL_WasInit(SDL_INIT_VIDEO), 0u);
    EXPECT_TRUE(MSDLVideo::IsStarted());
    MSDLVideo::Stop();
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
    EXPECT_FALSE(MSDLVideo::IsStarted());

    // Once SDL is loaded, a silent Start is made at once.
    MSDLVideo::Start(MSDLVideo::Run::Silent);
    EXPECT_NE(SDL_WasInit(SDL_INIT_VIDEO), 0u);
    MSDLVideo::Stop();
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
}

// A suite of its own too: the window system's first call of SDL is what the test looks for.
TEST(MSDLVideoFirstCallOfAWindow, ASilentRunMakesItsSDLWindowWhenSomethingFirstNeedsIt)
{
    ::unsetenv("DISPLAY");
    ::unsetenv("KESTOWE_DPI");
    WindowSystemFixture fixture(true, MSDLVideo::Run::Silent);
    MControl window;
    window.Caption = MStringT<60>("Removal");
    window.Size = {40, 30};
    fixture.Create(window, {30, 20}, true);
    // Made, asked whether it is shown and for its factor, destroyed and made again: what a
    // silent run that only works does with its window. SDL is never opened.
    EXPECT_TRUE(window.HasSystemWindow);
    EXPECT_FALSE(fixture.System.IsVisible(window));
    EXPECT_EQ(fixture.System.GetDPIFactor(window), 1.0);
    fixture.System.Hide(window);
    fixture.System.DestroyWindowControl(window);
    fixture.Create(window, {30, 20}, true);
    EXPECT_FALSE(MSDL::IsLoaded());
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);

    // The first question SDL must answer makes the window where and as it was asked for.
    EXPECT_EQ(fixture.System.GetPositionAndSize(window), MRectT<int>(30, 20, 69, 49));
    EXPECT_TRUE(MSDL::IsLoaded());
    auto* view = static_cast<SDL_Window*>(fixture.System.GetSystemViewHandle(window));
    ASSERT_NE(view, nullptr);
    EXPECT_STREQ(SDL_GetWindowTitle(view), "Removal");
    fixture.System.Show(window);
    EXPECT_TRUE(fixture.System.IsVisible(window));
    fixture.System.DestroyWindowControl(window);
}
