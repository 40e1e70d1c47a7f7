// SDL's video in a run that shows no window, without a display: the Start waits for the process's
// first call of SDL, so that a run that never calls it never loads the library.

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
