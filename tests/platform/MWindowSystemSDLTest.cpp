// The SDL window system without a display: the offscreen driver runs the same code as X11, so
// start-up, windows, geometry, painting, screenshots, loops and the event translation (fed with
// SDL events through MSDLEventSeam) are checked here. Real X11 input is in MWindowSystemSDLXvfbTest.cpp.

#include "SDLTestSupport.h"

#include "../common/MScratchFolder.h"
#include "kernel/MException.h"
#include "platform/MGLTexture.h"
#include "platform/MOpenGLContext.h"
#include "platform/MSDLEventSeam.h"
#include "platform/MSDLVideo.h"
#include "platform/MWindowGeometry.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace
{
using namespace std::chrono_literals;

// SDL forms the key code of a key without a character from its scancode with bit 30 set, so usage
// 82 (Up) becomes 0x40000052.
constexpr int32_t Scancoded(int usage)
{
    return usage | (1 << 30);
}

/** Every test runs without a display, so the offscreen driver serves. */
class HeadlessTest : public ::testing::Test
{
protected:
    // Members are built before the test body runs, so both variables are in place before a fixture
    // in that body starts SDL's video.
    MScopedEnvironment NoDisplay{"DISPLAY", nullptr};
    MScopedEnvironment Factor{"KESTOWE_DPI", nullptr};
};

/** Paints a window and ends the modal loop from the frame timer after `ticks` ticks. */
void RunModalFor(WindowSystemFixture& fixture, MControl& window, int ticks, MModalValue::Enum value = MModalValue::Ok)
{
    // The tick counter is not reset between calls, so the limit is counted from its value on
    // entry.
    const int start = fixture.Client.FrameTicks;
    fixture.Client.OnFrame = [&fixture, &window, start, ticks, value] {
        if (fixture.Client.FrameTicks - start >= ticks)
            fixture.System.EndModal(window, value);
    };
    // EndModal keeps a result that is already there, so one left from an earlier loop would hide
    // the value passed here.
    window.ModalResult = MModalValue::None;
    fixture.System.DoModal(window);
    // The handler holds references to the caller's fixture and window, so it must not stay
    // installed after the loop has returned.
    fixture.Client.OnFrame = nullptr;
}

//==============================================================================
// Start-up, painting and screenshots

TEST_F(HeadlessTest, StartsOffscreenOpensPaintsAndRunsAModalLoopThatATimerEnds)
{
    WindowSystemFixture fixture;
    EXPECT_TRUE(MSDLVideo::IsOffscreen());
    EXPECT_EQ(fixture.System.GetCapabilities(), 3);
    MControl window;
    fixture.Create(window, {40, 30});
    EXPECT_TRUE(window.HasSystemWindow);
    EXPECT_NE(fixture.System.GetSystemHandle(window), nullptr);
    fixture.System.Show(window);
    EXPECT_TRUE(fixture.System.IsVisible(window));

    RunModalFor(fixture, window, 3);
    EXPECT_EQ(window.ModalResult, MModalValue::Ok);
    EXPECT_FALSE(fixture.System.IsVisible(window));  // EndModal hides the window
    EXPECT_GE(fixture.Client.FrameTicks, 3);
    EXPECT_GE(fixture.Client.Paints, 1);

    // The window is hidden by now. A software window can still give its picture, because that is
    // read from the back buffer.
    MBitmap shot;
    ASSERT_TRUE(fixture.System.GetScreenshot(window, shot));
    ASSERT_EQ(shot.Size, window.Size);
    // The corner carries a marker colour and the rest the window's fill, so the two probes also
    // notice a picture that is shifted or left blank.
    EXPECT_TRUE(SameColor(Pixel(shot, 0, 0), MColor(250, 200, 20, 255)));
    EXPECT_TRUE(SameColor(Pixel(shot, 100, 50), window.Fill));
    fixture.System.DestroyWindowControl(window);
    EXPECT_EQ(fixture.System.FindDescriptor(window), nullptr);
}

TEST_F(HeadlessTest, APressedPointerStaysWithItsWindowSoThatAReleaseOutsideComesBack)
{
    // Without SDL's capture a release outside the window is lost, and a drag that began inside
    // never ends.
    WindowSystemFixture fixture;
    // SDL returns the second argument when the hint is not set, so this fails only if something
    // has turned the automatic capture off.
    EXPECT_TRUE(SDL_GetHintBoolean(SDL_HINT_MOUSE_AUTO_CAPTURE, SDL_TRUE));
}

TEST_F(HeadlessTest, ScreenshotIsTheBackBufferWithOpaqueAlphaEvenWhenHidden)
{
    WindowSystemFixture fixture;
    MControl window;
    // A half transparent fill makes the alpha of the back buffer differ from that of the
    // screenshot. With an opaque fill the comparison below could not tell them apart.
    window.Fill = MColor(10, 20, 30, 128);
    fixture.Create(window, {0, 0});
    MBitmap shot;
    ASSERT_TRUE(fixture.System.GetScreenshot(window, shot));
    const MBitmap& back = fixture.System.FindDescriptor(window)->BackBuffer;
    ASSERT_EQ(shot.Size, back.Size);
    for (int y = 0; y < back.GetHeight(); ++y)
        for (int x = 0; x < back.GetWidth(); ++x)
        {
            // Colour channels must match exactly, and alpha alone is replaced by 255 in the
            // expected value.
            MColor expected = Pixel(back, x, y);
            expected.A = 255;
            ASSERT_TRUE(SameColor(Pixel(shot, x, y), expected)) << x << "," << y;
        }
    // The back buffer itself keeps the fill's alpha, so the opaque value belongs to the copy and
    // taking a screenshot does not alter what was painted.
    EXPECT_EQ(Pixel(back, 50, 50).A, 128);
}

TEST_F(HeadlessTest, ResizingRecreatesTheBackBufferOnceAndSmallInvalidationsStaySmall)
{
    WindowSystemFixture fixture;
    MControl window;
    fixture.Create(window, {0, 0});
    fixture.System.Show(window);
    fixture.System.FlushMessages(window);
    // Show already paints the first frame, so a count of 1 after the flush means that the flush
    // did not paint it a second time.
    EXPECT_EQ(fixture.Client.Paints, 1);
    EXPECT_EQ(fixture.Client.WholeInvalidations, 1);

    // Edges are inclusive, so this marks 10 by 10 pixels. The descriptor collects such marks until
    // the next paint.
    fixture.System.Invalidate(window, {5, 5, 14, 14});
    EXPECT_EQ(fixture.System.FindDescriptor(window)->Dirty, (MRectT<int>{5, 5, 14, 14}));
    fixture.System.Invalidate(window, {190, 90, 400, 400});  // clipped to the window
    // The second mark is cut to (190, 90)-(199, 99) and joined with the first. The result is the
    // one rectangle that encloses both, not a list of two.
    EXPECT_EQ(fixture.System.FindDescriptor(window)->Dirty, (MRectT<int>{5, 5, 199, 99}));
    fixture.System.Update(window);
    EXPECT_EQ(fixture.Client.Paints, 2);
    EXPECT_EQ(fixture.Client.WholeInvalidations, 1);
    EXPECT_TRUE(fixture.System.FindDescriptor(window)->Dirty.IsEmpty());
    fixture.System.Update(window);  // nothing marked: nothing painted
    EXPECT_EQ(fixture.Client.Paints, 2);

    // The inclusive edges 299 and 149 make the new size 300 by 150.
    fixture.Client.SetWindowPositionAndSize(window, {0, 0, 299, 149});
    // Just one pixel is marked, so the second whole invalidation must come from the changed size,
    // which makes a new back buffer whose old content is gone.
    fixture.System.Invalidate(window, {0, 0, 0, 0});
    fixture.System.Update(window);
    EXPECT_EQ(fixture.Client.WholeInvalidations, 2);
    EXPECT_EQ(fixture.System.FindDescriptor(window)->BackBuffer.Size, (MVector2DT<int>{300, 150}));
}

//==============================================================================
// The OpenGL painting path (Mesa renders without a display too)

TEST_F(HeadlessTest, WithTheGPUSwitchOnAWindowPaintsWholeThroughOpenGLAndItsScreenshotIsReadBack)
{
    // The picture is declared outside the inner block so that it outlives the window system. The
    // checks after the block can then see what became of its texture.
    MBitmap picture;
    picture.Create({16, 8});
    picture.Fill(MColor(200, 30, 60, 255));
    {
        WindowSystemFixture fixture;
        fixture.Client.GPU = true;
        MControl window;
        window.Picture = &picture;
        fixture.Create(window, {0, 0});
        MSDLWindowDescriptor* descriptor = fixture.System.FindDescriptor(window);
        ASSERT_TRUE(descriptor->OpenGL);
        // Until the first OpenGL paint the window hands out the software drawer. After that paint
        // GetDrawer returns the OpenGL one, as checked further down.
        EXPECT_EQ(fixture.System.GetDrawer(window), &descriptor->Drawer);  // nothing handed over yet

        MBitmap shot;
        // Unlike a software window, an OpenGL window that is hidden and has not painted yet has no
        // picture to give, so the call reports failure.
        EXPECT_FALSE(fixture.System.GetScreenshot(window, shot));  // hidden
        fixture.System.Show(window);
        fixture.System.FlushMessages(window);
        KeepLoadedLibraries();
        EXPECT_EQ(fixture.Client.OpenGLInitializations, 1);
        // The client must have been given the same drawer object that the descriptor owns and that
        // GetDrawer now returns.
        EXPECT_EQ(fixture.Client.OpenGLDrawer, &descriptor->DrawerOpenGL);
        EXPECT_EQ(fixture.System.GetDrawer(window), &descriptor->DrawerOpenGL);
        EXPECT_TRUE(descriptor->BackBuffer.IsEmpty());  // no software back buffer
        // Painting the picture uploaded it, and the bitmap keeps the texture for later frames.
        EXPECT_NE(picture.Texture, nullptr);

        // Every frame repaints the whole window, however little was invalidated.
        const int paints = fixture.Client.Paints;
        // Both counters are read just before the small invalidation, so the checks below measure
        // that single update.
        const int whole = fixture.Client.WholeInvalidations;
        fixture.System.Invalidate(window, {5, 5, 6, 6});
        fixture.System.Update(window);
        EXPECT_EQ(fixture.Client.Paints, paints + 1);
        EXPECT_EQ(fixture.Client.WholeInvalidations, whole + 1);
        EXPECT_TRUE(descriptor->Dirty.IsEmpty());

        ASSERT_TRUE(fixture.System.GetScreenshot(window, shot));
        ASSERT_EQ(shot.Size, window.Size);
        EXPECT_TRUE(SameColor(Pixel(shot, 0, 0), MColor(250, 200, 20, 255)));
        EXPECT_TRUE(SameColor(Pixel(shot, 100, 50), window.Fill));
        // The picture of 16 by 8 pixels is painted at (20, 20). Its last pixel is therefore (35,
        // 27), and (36, 28) already shows the fill, which pins both place and scale.
        EXPECT_TRUE(SameColor(Pixel(shot, 20, 20), MColor(200, 30, 60, 255)));
        EXPECT_TRUE(SameColor(Pixel(shot, 35, 27), MColor(200, 30, 60, 255)));
        EXPECT_TRUE(SameColor(Pixel(shot, 36, 28), window.Fill));
        // Further frames and the screenshot reuse the set-up of the first paint.
        EXPECT_EQ(fixture.Client.OpenGLInitializations, 1);
        EXPECT_TRUE(MOpenGLContext::Exists());
    }
    // The window system takes the textures and the shared context with it, while SDL still runs.
    EXPECT_FALSE(MOpenGLContext::Exists());
    // The bitmap is still alive here, so its texture pointer must have been cleared. Otherwise it
    // would refer to a texture that went with the context.
    EXPECT_EQ(picture.Texture, nullptr);
    EXPECT_EQ(MGLTexture::GetLiveCount(), 0);
}

TEST_F(HeadlessTest, AtFactorTwoAnOpenGLWindowPaintsOneToOneAndAWindowOfAnotherFactorScaled)
{
    // At factor 2 a point is two X pixels, as on a high-density screen: a window of 200 x 100
    // pixels is as many X pixels, and the toolkit's picture is painted at its own size.
    MScopedEnvironment factor("KESTOWE_DPI", "2");
    WindowSystemFixture fixture;
    fixture.Client.GPU = true;
    MControl window;
    fixture.Create(window, {0, 0});
    fixture.System.Show(window);
    fixture.System.FlushMessages(window);
    KeepLoadedLibraries();
    // The reference stays in use for the rest of the test, where the factor is changed through it
    // without making the window again.
    MSDLWindowDescriptor& descriptor = *fixture.System.FindDescriptor(window);
    ASSERT_TRUE(descriptor.OpenGL);
    // The scale is the drawable's pixels per point divided by the window's factor, here 2 / 2 = 1,
    // so 200 drawing units cover 200 device pixels.
    EXPECT_EQ(descriptor.DrawerOpenGL.ScaleX, 1.0);
    EXPECT_EQ(descriptor.DrawerOpenGL.PaintWidth, 200);
    EXPECT_EQ(descriptor.DrawerOpenGL.DeviceWidth, 200);
    EXPECT_FALSE(descriptor.ScaleCheck);  // the window system's factor is the drawable's pixels per point
    MBitmap shot;
    ASSERT_TRUE(fixture.System.GetScreenshot(window, shot));
    EXPECT_EQ(shot.Size, window.Size);
    // The marker is 10 pixels wide and high: (9, 9) still belongs to it and (10, 10) does not. Any
    // scaling would move that border.
    EXPECT_TRUE(SameColor(Pixel(shot, 9, 9), MColor(250, 200, 20, 255)));
    EXPECT_TRUE(SameColor(Pixel(shot, 10, 10), window.Fill));
    // The last pixel shows that painting reaches the far corner.
    EXPECT_TRUE(SameColor(Pixel(shot, 199, 99), window.Fill));

    // A window whose factor (4) exceeds the drawable's pixels per point (2) paints at half its size.
    descriptor.DPIFactor = 4.0;
    // The screenshot paints anew, so it picks up the changed factor: 2 / 4 = 0.5, and 200 by 100
    // drawing units become 100 by 50 device pixels.
    ASSERT_TRUE(fixture.System.GetScreenshot(window, shot));
    EXPECT_EQ(descriptor.DrawerOpenGL.ScaleX, 0.5);
    EXPECT_EQ(descriptor.DrawerOpenGL.DeviceWidth, 100);
    EXPECT_EQ(shot.Size, (MVector2DT<int>{100, 50}));
    // The drawer's clip is the whole window in drawing units, so all of it is painted.
    EXPECT_EQ(fixture.System.GetDrawer(window)->GetClipRect(), (MRectT<int>{0, 0, 199, 99}));
    // At half scale the marker covers about 5 by 5 pixels, so the probe at (2, 2) stays clear of
    // its border.
    EXPECT_TRUE(SameColor(Pixel(shot, 2, 2), MColor(250, 200, 20, 255)));
    EXPECT_TRUE(SameColor(Pixel(shot, 60, 30), window.Fill));
    // The far corner of the smaller picture must be filled too, which fails if the clip is given
    // in device pixels instead of drawing units.
    EXPECT_TRUE(SameColor(Pixel(shot, 99, 49), window.Fill));

    // With the switch turned off later, the window paints unscaled, as it is no main window.
    fixture.Client.GPU = false;
    fixture.System.Invalidate(window, {0, 0, 0, 0});
    fixture.System.Update(window);
    // The scale returns to 1 although the window's factor is still 4, and ScaleCheck records that
    // the two no longer agree.
    EXPECT_EQ(descriptor.DrawerOpenGL.ScaleX, 1.0);
    EXPECT_TRUE(descriptor.ScaleCheck);
}

TEST_F(HeadlessTest, OnASoftwareRendererAWindowOfTheGPUSwitchPaintsInSoftwareUnlessThatIsAccepted)
{
    // Mesa's llvmpipe (here behind SDL's offscreen driver) draws on the processor: slower than the
    // software drawer, and a first start waits for it to compile the drawer's states.
    for (const bool accepted : {false, true})
    {
        SCOPED_TRACE(accepted ? "accepted" : "not accepted");
        WindowSystemFixture fixture;
        // The variable is set before Create, because the choice between OpenGL and software is
        // made there, as the next check shows before anything is painted.
        MScopedEnvironment softwareOpenGL(MWindowSystemSDL::SoftwareOpenGLVariable, accepted ? "1" : nullptr);
        fixture.Client.GPU = true;
        MControl window;
        fixture.Create(window, {0, 0});
        EXPECT_EQ(fixture.System.FindDescriptor(window)->OpenGL, accepted);
        // Asking for the renderer's name needs a context. It must not remain in either case, since
        // the accepted window makes its own when it first paints.
        EXPECT_FALSE(MOpenGLContext::Exists()) << "the context made to ask the renderer is gone again";
        fixture.System.Show(window);
        fixture.System.FlushMessages(window);
        KeepLoadedLibraries();
        EXPECT_EQ(fixture.Client.OpenGLInitializations, accepted ? 1 : 0);
        // The two paths exclude each other: an OpenGL window has no software back buffer, and a
        // software window must have one.
        EXPECT_EQ(fixture.System.FindDescriptor(window)->BackBuffer.IsEmpty(), accepted);
        MBitmap shot;
        // Whichever path was taken, the window must give the same visible result.
        ASSERT_TRUE(fixture.System.GetScreenshot(window, shot));
        EXPECT_TRUE(SameColor(Pixel(shot, 100, 50), window.Fill));
    }
}

TEST_F(HeadlessTest, WithoutOpenGLAWindowOfTheGPUSwitchPaintsInSoftware)
{
    // No OpenGL library can be loaded (SDL's video starts anew to look for one): the window is
    // made without OpenGL, never left blank.
    StopSDLVideo();
    // Both variables must be set before the fixture starts the video, because SDL reads them when
    // it looks for the library.
    MScopedEnvironment noLibrary{"SDL_VIDEO_GL_DRIVER", "/nonexistent/libGL.so.1"};
    MScopedEnvironment noEGL{"SDL_VIDEO_EGL_DRIVER", "/nonexistent/libEGL.so.1"};
    WindowSystemFixture fixture;
    fixture.Client.GPU = true;
    MControl window;
    fixture.Create(window, {0, 0});
    EXPECT_FALSE(fixture.System.FindDescriptor(window)->OpenGL);
    fixture.System.Show(window);
    fixture.System.FlushMessages(window);
    // A count of 0 shows that the window was not switched to OpenGL later, at its first paint,
    // either.
    EXPECT_EQ(fixture.Client.OpenGLInitializations, 0);
    // The back buffer has the window's full size, so this is the ordinary software path.
    EXPECT_EQ(fixture.System.FindDescriptor(window)->BackBuffer.Size, window.Size);
    MBitmap shot;
    ASSERT_TRUE(fixture.System.GetScreenshot(window, shot));
    EXPECT_TRUE(SameColor(Pixel(shot, 100, 50), window.Fill));
}

/** Holds what the process writes to its standard error stream while it lives. */
class StandardErrorCapture
{
public:
    StandardErrorCapture()
    {
        // Text still waiting in the stream's buffer was written before the capture began. Without
        // this flush it would end up in the file.
        std::fflush(stderr);
        // The duplicate keeps the original error stream open while descriptor 2 points elsewhere,
        // and it is what Restore puts back.
        Saved = dup(STDERR_FILENO);
        const int file = open(Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Redirecting the descriptor instead of the C++ stream also catches what libraries write
        // through C output.
        dup2(file, STDERR_FILENO);
        // Descriptor 2 now refers to the file itself, so the first descriptor is no longer needed.
        close(file);
    }
    // Covers a test that leaves early. After Finish it has nothing left to do.
    ~StandardErrorCapture() { Restore(); }

    /** Ends the capture and returns what was written. */
    std::string Finish()
    {
        // Restoring comes before reading, since it flushes the last buffered text into the file.
        Restore();
        return MScratchFolder::Read(Path);
    }

private:
    void Restore()
    {
        // A negative value means that the stream is already back, so calling this twice, by Finish
        // and then the destructor, restores and closes once.
        if (Saved < 0)
            return;
        // The flush must come before the switch, or captured text would go to the real error
        // stream.
        std::fflush(stderr);
        dup2(Saved, STDERR_FILENO);
        close(Saved);
        Saved = -1;
    }

    // Path is initialised from this member, so the folder has to be declared first. It is also
    // destroyed last, after the destructor's body has closed the capture.
    MScratchFolder Scratch;
    std::string Path = Scratch.Home("stderr.txt");
    int Saved = -1;
};

TEST_F(HeadlessTest, AnUnreachableDisplayStopsAWindowedRunAndASilentOneGoesOnWithoutIt)
{
    // The video must start anew, under the display named here.
    StopSDLVideo();
    // A named display asks for the real driver. The run therefore cannot quietly choose the
    // offscreen one, as it does when no display is set.
    MScopedEnvironment staleDisplay("DISPLAY", ":9875");  // no X server listens there
    {
        // The window system is started by hand here, because the exception has to be caught at
        // Initialize, where its text can be checked.
        TestClient client;
        MWindowSystemSDL system;
        client.System = &system;
        try
        {
            system.Initialize(client);
            // Reaching this line means that Initialize accepted the dead display.
            ADD_FAILURE() << "no exception";
        }
        catch (MException& exception)
        {
            EXPECT_EQ(exception.GetMessage().GetSTDString(), "Could not start the display: x11 not available");
        }
        // A failed start must leave the video stopped, or the silent run below would find it
        // running and not try the display at all.
        EXPECT_FALSE(MSDLVideo::IsStarted());
    }

    // The capture begins before the fixture is built, because the message is written while the
    // video starts.
    StandardErrorCapture capture;
    WindowSystemFixture fixture(true, MSDLVideo::Run::Silent);
    // Finishing right after the start keeps later output out of the text that is checked.
    const std::string logged = capture.Finish();
    // One line break means one message: the failure is reported, but not repeated for the second
    // attempt.
    EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), 1) << logged;
    EXPECT_NE(logged.find("x11 not available"), std::string::npos) << logged;
    EXPECT_TRUE(MSDLVideo::IsOffscreen());
    // The rest shows that the fallback is usable, with a window that opens, paints and gives its
    // picture.
    MControl window;
    fixture.Create(window, {0, 0});
    fixture.System.Show(window);
    fixture.System.FlushMessages(window);
    MBitmap shot;
    ASSERT_TRUE(fixture.System.GetScreenshot(window, shot));
    EXPECT_TRUE(SameColor(Pixel(shot, 100, 50), window.Fill));
}

//==============================================================================
// Geometry and DPI

/** The X window's frame (position and size in X pixels). */
MPointFrame XFrame(WindowSystemFixture& fixture, MControl& window)
{
    // Asking SDL directly gives a measure that does not pass through the window system's own
    // conversions, so an error there cannot cancel itself out.
    auto* view = static_cast<SDL_Window*>(fixture.System.GetSystemViewHandle(window));
    MPointFrame frame;
    SDL_GetWindowPosition(view, &frame.X, &frame.Y);
    SDL_GetWindowSize(view, &frame.Width, &frame.Height);
    return frame;
}

TEST_F(HeadlessTest, AtFactorTwoAWindowIsAsManyXPixelsAsItHasPixels)
{
    // A point is two X pixels, as on a high-density screen, so a window of factor 2 takes its
    // place and size in pixels on the X screen, whatever their parity.
    MScopedEnvironment factor("KESTOWE_DPI", "2");
    // The factor is set before the fixture, since the window system takes it up when it starts.
    WindowSystemFixture fixture;
    EXPECT_EQ(fixture.System.GetSystemDPIFactor(), 2.0);
    EXPECT_EQ(fixture.Client.IntegerScale, 2);
    MControl window;
    // The size is given before Create, which makes the system window from it.
    window.Size = {400, 300};
    fixture.Create(window, {100, 50});
    EXPECT_EQ(fixture.System.GetDPIFactor(window), 2.0);
    EXPECT_EQ(XFrame(fixture, window), (MPointFrame{100, 50, 400, 300}));
    EXPECT_EQ(fixture.System.GetPositionAndSize(window), (MRectT<int>{100, 50, 499, 349}));

    // The inclusive edges make 5 by 7 pixels at an odd position. Rounding to whole points would
    // give 5 / 2 = 2 points, or 4 pixels, so the exact values show that odd numbers survive.
    fixture.System.SetPositionAndSize(window, {11, 13, 15, 19});
    EXPECT_EQ(XFrame(fixture, window), (MPointFrame{11, 13, 5, 7}));
    EXPECT_EQ(fixture.System.GetPositionAndSize(window), (MRectT<int>{11, 13, 15, 19}));
    fixture.System.SetPosition(window, {61, 41});
    // Moving a window also updates the position stored in the control, not just the system window.
    EXPECT_EQ(window.WindowPosition, (MVector2DT<int>{61, 41}));
    EXPECT_EQ(fixture.System.GetPositionAndSize(window).Left, 61);

    // A window whose own factor (4) is twice the screens' is half its pixels in X pixels: a
    // width of 5 pixels becomes 2 (halves to even), one of 7 pixels 4.
    MControl dense;
    // The control brings its own factor, so it must be set before the window is made.
    dense.DPIFactor = 4.0;
    fixture.Create(dense, {0, 0});
    fixture.System.SetPositionAndSize(dense, {10, 10, 14, 16});
    // The height follows the same rule as the width: 16 - 10 + 1 = 7 pixels, 7 / 2 = 3.5, which
    // goes to 4.
    EXPECT_EQ(XFrame(fixture, dense), (MPointFrame{10, 10, 2, 4}));
    // Reading back does not return what was set: 2 X pixels times 2 are 4 pixels, 10 to 13, and 4
    // times 2 are 8, 10 to 17. Odd extents are lost at this factor.
    EXPECT_EQ(fixture.System.GetPositionAndSize(dense), (MRectT<int>{10, 10, 13, 17}));
}

TEST_F(HeadlessTest, WithHDPIOffTheFactorStaysOne)
{
    MScopedEnvironment factor("KESTOWE_DPI", "2");
    // The environment asks for 2 and the window below does as well. With the switch off neither
    // may have an effect.
    WindowSystemFixture fixture(false);
    EXPECT_EQ(fixture.System.GetSystemDPIFactor(), 1.0);
    EXPECT_EQ(fixture.Client.IntegerScale, 1);
    MControl window;
    window.DPIFactor = 2.0;
    fixture.Create(window, {0, 0});
    EXPECT_EQ(fixture.System.GetDPIFactor(window), 1.0);
    EXPECT_EQ(fixture.System.GetDPIFactorOfCurrentScreen(window), 1.0);
}

TEST_F(HeadlessTest, ScreenRectanglesScaleAndFallBackToTheMainScreen)
{
    MScopedEnvironment factor("KESTOWE_DPI", "2");
    WindowSystemFixture fixture;
    // Without a point the main screen is meant, which gives the reference for the two lookups
    // below.
    const MRectT<int> main = fixture.System.GetScreenRect(nullptr);
    EXPECT_EQ(main.Left, 0);
    EXPECT_GT(main.Right, 0);
    const MVector2DT<int> inside{10, 10};
    EXPECT_EQ(fixture.System.GetScreenRect(&inside), main);
    // The point lies far from any screen. The lookup must still return a usable rectangle, so
    // callers need not handle a missing one.
    const MVector2DT<int> outside{-50000, -50000};
    EXPECT_EQ(fixture.System.GetScreenRect(&outside), main);
}

TEST_F(HeadlessTest, MaximizeRemembersTheRectangleAndUnMaximizeRestoresIt)
{
    WindowSystemFixture fixture;
    MControl window;
    fixture.Create(window, {30, 40});
    fixture.System.UnMaximize(window);  // without Maximize: nothing
    // With 200 by 100 pixels at (30, 40) the inclusive corner is 30 + 199 = 229 and 40 + 99 = 139.
    EXPECT_EQ(fixture.System.GetPositionAndSize(window), (MRectT<int>{30, 40, 229, 139}));
    fixture.System.Maximize(window);
    EXPECT_TRUE(fixture.System.IsMaximized(window));
    // A maximized window fills the rectangle of its screen exactly.
    EXPECT_EQ(fixture.System.GetPositionAndSize(window), fixture.System.GetControlScreenRect(window));
    fixture.System.UnMaximize(window);
    EXPECT_FALSE(fixture.System.IsMaximized(window));
    // The original rectangle must come back, not merely one of the original size.
    EXPECT_EQ(fixture.System.GetPositionAndSize(window), (MRectT<int>{30, 40, 229, 139}));
}

//==============================================================================
// Modal loops and timers

TEST_F(HeadlessTest, TheFrameTimerTicksAtOneThousandOverFPS)
{
    // The two rates give periods of 25 and 100 ms, so a period that ignores the setting fails for
    // at least one of them.
    for (const int fps : {40, 10})
    {
        WindowSystemFixture fixture;
        fixture.Client.FramesPerSecond = fps;
        MControl window;
        fixture.Create(window, {0, 0});
        fixture.System.Show(window);
        std::vector<MTimerQueue::TimePoint> ticks;
        fixture.Client.OnFrame = [&] {
            ticks.push_back(MTimerQueue::Get().Now());
            if (ticks.size() == 3)
                fixture.System.EndModal(window, MModalValue::Ok);
        };
        // The start is read before the loop makes its timer, so the deadlines computed from it are
        // no later than the real ones and the lower bound holds on a slow machine as well.
        const MTimerQueue::TimePoint start = MTimerQueue::Get().Now();
        fixture.System.DoModal(window);
        // A timer is never early: tick k comes at least k periods after the loop began.
        ASSERT_EQ(ticks.size(), 3u);
        // The first entry has index 0 and is due after one period. At 10 frames per second the
        // ticks may come no sooner than 100, 200 and 300 ms.
        for (size_t k = 0; k < ticks.size(); ++k)
            EXPECT_GE(ticks[k] - start, std::chrono::milliseconds(1000 / fps) * static_cast<int>(k + 1)) << fps;
        EXPECT_EQ(MTimerQueue::Get().GetCount(), 0);  // the loop's timer went with it
    }
}

/** An outer dialog whose first frame opens an inner one; records the order in which the loops return. */
struct NestedDialogs
{
    // Both windows exist from the start, but only the outer one is shown. The inner one is shown
    // when its loop begins.
    NestedDialogs()
    {
        Fixture.Create(Outer, {0, 0});
        Fixture.Create(Inner, {50, 50});
        Fixture.System.Show(Outer);
    }

    /** Runs the outer loop: the inner loop's frames run `innerFrame`, the outer's after the inner returned `outerFrame`. */
    void Run(std::function<void()> innerFrame, std::function<void()> outerFrame)
    {
        // The client has a single frame handler, so it is exchanged as the loops change.
        Fixture.Client.OnFrame = [this, innerFrame, outerFrame] {
            // A non-empty order means that the inner loop has been opened already. Without this
            // check another frame could open it a second time.
            if (!Order.empty())
                return;
            Order.push_back("inner starts");
            Fixture.System.Show(Inner);
            Fixture.Client.OnFrame = innerFrame;
            // This call returns only when the inner loop has ended. Until then the outer loop
            // waits below it on the stack, inside its own timer's tick.
            Fixture.System.DoModal(Inner);
            Order.push_back("inner returned");
            Fixture.Client.OnFrame = outerFrame;
        };
        Fixture.System.DoModal(Outer);
        // Recorded after the outer call is back, so the three entries show the nesting and not
        // merely the order of the EndModal calls.
        Order.push_back("outer returned");
    }

    WindowSystemFixture Fixture;
    MControl Outer, Inner;
    std::vector<std::string> Order;
};

const std::vector<std::string> NestedOrder{"inner starts", "inner returned", "outer returned"};

TEST_F(HeadlessTest, EndModalKeepsTheFirstResultAndStopsOnlyItsOwnLoop)
{
    NestedDialogs dialogs;
    int timersDuringInner = 0;
    dialogs.Run(
        [&] {
            // The count is taken inside the inner loop, while both loops are running.
            timersDuringInner = MTimerQueue::Get().GetCount();
            dialogs.Fixture.System.EndModal(dialogs.Inner, MModalValue::Ok);
            // The second call comes before the loop has had a chance to return, and its value must
            // not replace the first.
            dialogs.Fixture.System.EndModal(dialogs.Inner, MModalValue::Cancel);
        },
        [&] { dialogs.Fixture.System.EndModal(dialogs.Outer, MModalValue::Yes); });
    // The two dialogs end with different values, so a result stored with the wrong window would
    // show.
    EXPECT_EQ(dialogs.Inner.ModalResult, MModalValue::Ok);
    EXPECT_EQ(dialogs.Outer.ModalResult, MModalValue::Yes);
    EXPECT_EQ(timersDuringInner, 2);  // the outer loop's frame timer keeps running
    EXPECT_EQ(dialogs.Order, NestedOrder);
}

TEST_F(HeadlessTest, EndingTheOuterDialogLeavesTheInnerRunningAndTheOuterReturnsAfterIt)
{
    NestedDialogs dialogs;
    int innerTicks = 0, outerTicksAfterInner = 0;
    dialogs.Run(
        [&] {
            // The outer loop cannot return yet, because the inner one runs above it on the stack.
            // Its request has to be remembered until then.
            if (++innerTicks == 1)
                dialogs.Fixture.System.EndModal(dialogs.Outer, MModalValue::Ok);  // the outer dialog ends first
            else if (innerTicks == 4)
            {
                // Three ticks after the outer dialog ended, the inner one must still be running
                // without a result.
                EXPECT_EQ(dialogs.Inner.ModalResult, MModalValue::None);
                dialogs.Fixture.System.EndModal(dialogs.Inner, MModalValue::Cancel);
            }
        },
        [&] {
            // Reached only when the outer loop outlives the inner one: stops it so the test ends.
            if (++outerTicksAfterInner == 3)
            {
                // The first result would be kept by a further EndModal, so it is cleared before
                // the outer loop is stopped this way.
                dialogs.Outer.ModalResult = MModalValue::None;
                dialogs.Fixture.System.EndModal(dialogs.Outer, MModalValue::No);
            }
        });
    EXPECT_GE(innerTicks, 4);
    // The outer loop must notice the earlier request as soon as the inner call returns, without
    // running another frame.
    EXPECT_EQ(outerTicksAfterInner, 0);
    EXPECT_EQ(dialogs.Outer.ModalResult, MModalValue::Ok);
    EXPECT_EQ(dialogs.Inner.ModalResult, MModalValue::Cancel);
    EXPECT_EQ(dialogs.Order, NestedOrder);
}

TEST_F(HeadlessTest, FlushMessagesDoesNothingWhenSwitchedOff)
{
    WindowSystemFixture fixture;
    MControl window;
    fixture.Create(window, {0, 0});
    fixture.System.Show(window);
    EXPECT_EQ(fixture.Client.Paints, 1) << "the first frame is painted as the window maps";
    // This leaves work waiting, so the paint count shows whether a flush did anything.
    fixture.System.Invalidate(window, {0, 0, 0, 0});
    fixture.Client.Flush = false;
    EXPECT_FALSE(fixture.System.FlushMessages(window));
    EXPECT_EQ(fixture.Client.Paints, 1);
    fixture.Client.Flush = true;
    EXPECT_TRUE(fixture.System.FlushMessages(window));
    // The mark outlived the ignored flush and is painted by the first one that is allowed to run.
    EXPECT_EQ(fixture.Client.Paints, 2);
}

TEST_F(HeadlessTest, WithoutQuitRoutingEndMWindowsEndsTheMainLoop)
{
    WindowSystemFixture fixture;
    MControl window;
    fixture.Create(window, {0, 0});
    // The main loop blocks, so the request to end it has to come from inside, here from a timer's
    // tick.
    struct Ender : MTimer
    {
        MWindowSystemSDL* System;
        void OnTimer() override { System->EndMWindows(); }
    } ender;
    // The pointer has no initial value, so it must be set before the timer is started.
    ender.System = &fixture.System;
    ender.Start(5);
    fixture.System.DoMWindows();
    // Getting here is the result being tested. If the request were lost, the loop would not return
    // and the test would hang rather than report a failure.
    SUCCEED();
}

TEST_F(HeadlessTest, WithQuitRoutingAQuitRequestCallsTheCallbackAndEndsNothing)
{
    WindowSystemFixture fixture;
    MControl window;
    fixture.Create(window, {0, 0});
    fixture.System.SetAppIconVisible(true);
    int calls = 0;
    SetMacQuitCallback([&] { ++calls; });
    fixture.Client.OnFrame = [&] {
        // On the first tick the request is made in two ways, as an SDL quit event and as a direct
        // call. Each must reach the callback, hence the expected count of 2.
        if (fixture.Client.FrameTicks == 1)
        {
            MSDLEventSeam::PushQuit();
            fixture.System.EndMWindows();
        }
        else if (fixture.Client.FrameTicks == 4)
            fixture.System.EndModal(window, MModalValue::Ok);
    };
    // The loop has to survive both requests until the fourth tick, where EndModal stops it in the
    // ordinary way.
    fixture.System.DoModal(window);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(window.ModalResult, MModalValue::Ok);
    // The callback refers to a local counter, so it must be removed before the test returns.
    SetMacQuitCallback(nullptr);
}

//==============================================================================
// Event translation

/** A shown window at factor 2 whose events the test feeds through SDL's queue. */
class EventTest : public HeadlessTest
{
protected:
    void SetUp() override
    {
        // The fixture is made here rather than as a plain member, and Factor2 is already in effect
        // by then.
        Fixture = std::make_unique<WindowSystemFixture>();
        Fixture->Create(Window, {0, 0});
        Fixture->System.Show(Window);
        View = Fixture->System.GetSystemViewHandle(Window);
        Fixture->System.FlushMessages(Window);
        // Creating, showing and activating the window may record events of their own. Clearing
        // after the flush lets a test count from index 0.
        Client().Events.clear();
    }

    TestClient& Client() { return Fixture->Client; }
    void Flush() { Fixture->System.FlushMessages(Window); }

    // As a member of the derived class it is built after the base's Factor, so the value 2 wins.
    // It is also undone first, which puts the settings back in the right order.
    MScopedEnvironment Factor2{"KESTOWE_DPI", "2"};
    std::unique_ptr<WindowSystemFixture> Fixture;
    MControl Window;
    void* View = nullptr;
};

TEST_F(EventTest, ButtonsGiveTheirTypesFlagsAndScaledPositions)
{
    // SDL numbers the buttons 1 for left, 2 for middle and 3 for right. The argument after the
    // pressed flag is the click count.
    MSDLEventSeam::PushButton(View, 1, true, 1, 10, 20);
    MSDLEventSeam::PushMotion(View, 11, 21);
    MSDLEventSeam::PushButton(View, 1, false, 1, 11, 21);
    MSDLEventSeam::PushButton(View, 3, true, 1, 5, 6);
    MSDLEventSeam::PushButton(View, 2, true, 1, 5, 6);
    Flush();
    // The assertion stops the test here if an event is missing, since the checks below index the
    // list.
    ASSERT_EQ(Client().Events.size(), 5u);
    const MSystemEventParams& press = Client().Events[0].Params;
    EXPECT_EQ(press.Type, MSystemEventType::LeftButtonDown);
    EXPECT_EQ(press.Position, (MVector2DT<int>{10, 20}));  // X pixels are the window's pixels
    EXPECT_EQ(press.Flags & MSystemEventFlags::LeftButton, MSystemEventFlags::LeftButton);
    EXPECT_EQ(press.Control, &Window);
    EXPECT_EQ(Client().Events[1].Params.Type, MSystemEventType::MouseMove);
    EXPECT_EQ(Client().Events[1].Params.Position, (MVector2DT<int>{11, 21}));
    EXPECT_EQ(Client().Events[2].Params.Type, MSystemEventType::LeftButtonUp);
    EXPECT_EQ(Client().Events[3].Params.Type, MSystemEventType::RightButtonDown);
    EXPECT_EQ(Client().Events[3].Params.Flags & 7, MSystemEventFlags::RightButton);
    EXPECT_EQ(Client().Events[4].Params.Type, MSystemEventType::OtherButtonDown);
    // The right button has not been released, yet only the middle flag is set: in a press these
    // bits name the button of the event, not those still held.
    EXPECT_EQ(Client().Events[4].Params.Flags & 7, MSystemEventFlags::MiddleButton);
}

// Ten events go in and seven come out: the two mouse copies and the motion of the unknown finger
// are dropped. Contact 0 is the mouse, and a finger takes the lowest free number from 1. Finger 40
// is 1 and finger 41 is 2, and finger 42 gets 1 again after finger 40 has gone up.
TEST_F(EventTest, FingersArriveAsLeftButtonEventsOfTheirContactsAndTheirMouseCopiesAreDropped)
{
    using MSDLEventSeam::FingerAction;
    const int width = Window.Size.X;
    const int height = Window.Size.Y;
    ASSERT_GT(width, 0);
    MSDLEventSeam::PushButton(View, 1, true, 1, 4, 5);
    MSDLEventSeam::PushFinger(View, FingerAction::Down, 3, 40, 0.5f, 0.25f);
    // The last argument marks a mouse event that SDL derived from a touch. Passing it on would
    // report the same press twice.
    MSDLEventSeam::PushButton(View, 1, true, 1, 4, 5, true);
    MSDLEventSeam::PushMotion(View, 6, 7, true);
    MSDLEventSeam::PushFinger(View, FingerAction::Down, 3, 41, 0.0f, 1.0f);
    MSDLEventSeam::PushFinger(View, FingerAction::Motion, 3, 40, 0.75f, 0.5f);
    MSDLEventSeam::PushFinger(View, FingerAction::Up, 3, 40, 0.75f, 0.5f);
    MSDLEventSeam::PushFinger(View, FingerAction::Motion, 3, 99, 0.1f, 0.1f);  // never went down
    MSDLEventSeam::PushFinger(View, FingerAction::Down, 3, 42, 0.1f, 0.1f);
    MSDLEventSeam::PushButton(View, 1, false, 1, 4, 5);
    Flush();

    struct Expected
    {
        int Type;
        int Contact;
        MVector2DT<int> Position;
        std::uint8_t Buttons;
    };
    // X pixels are the window's pixels: the fractions of its size give the positions.
    const Expected expected[] = {
        {MSystemEventType::LeftButtonDown, 0, {4, 5}, MSystemEventFlags::LeftButton},
        {MSystemEventType::LeftButtonDown, 1, {width / 2, height / 4}, MSystemEventFlags::LeftButton},
        {MSystemEventType::LeftButtonDown, 2, {0, height}, MSystemEventFlags::LeftButton},
        {MSystemEventType::MouseMove, 1, {width * 3 / 4, height / 2}, MSystemEventFlags::LeftButton},
        {MSystemEventType::LeftButtonUp, 1, {width * 3 / 4, height / 2}, 0},
        {MSystemEventType::LeftButtonDown, 1, {width / 10, height / 10}, MSystemEventFlags::LeftButton},
        {MSystemEventType::LeftButtonUp, 0, {4, 5}, 0},
    };
    ASSERT_EQ(Client().Events.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i)
    {
        const MSystemEventParams& event = Client().Events[i].Params;
        EXPECT_EQ(event.Type, expected[i].Type) << i;
        EXPECT_EQ(event.Contact, expected[i].Contact) << i;
        // Positions come from fractions of the window's size, so rounding may move them slightly.
        // A finger at 1.0, for example, can land on the far edge or on the last pixel.
        EXPECT_NEAR(event.Position.X, expected[i].Position.X, 2) << i;
        EXPECT_NEAR(event.Position.Y, expected[i].Position.Y, 2) << i;
        // The button bits are compared for fingers only. Those of the mouse are checked in the
        // test of the buttons.
        if (expected[i].Contact != 0)
        {
            EXPECT_EQ(event.Flags & 7, expected[i].Buttons) << i;
        }
    }
}

TEST_F(EventTest, WithoutAWindowManagerTheCoreMovesTheWindowItself)
{
    std::vector<bool> started;
    Client().Answer = [&](MControl& window, const MSystemEventParams& event) {
        // The request is made from inside the handler, while the press is being dispatched, which
        // is the moment when a window manager could take over the drag.
        if (event.Type == MSystemEventType::LeftButtonDown)
            started.push_back(Fixture->System.StartWindowMoving(window));
        return 1;
    };
    MSDLEventSeam::PushButton(View, 1, true, 1, 3, 4);
    Flush();
    // The answer false tells the caller that no one else moves the window, so it has to follow the
    // pointer itself.
    EXPECT_EQ(started, (std::vector<bool>{false}));
    EXPECT_FALSE(Fixture->System.StartWindowMoving(Window));  // no press being dispatched
}

TEST_F(EventTest, AnUnusedDoubleClickArrivesAgainAsAPress)
{
    // An answer of 0 means that the event was not used. Here that is said of the left double click
    // and of nothing else.
    Client().Answer = [](MControl&, const MSystemEventParams& event) { return event.Type == MSystemEventType::LeftDoubleClick ? 0 : 1; };
    MSDLEventSeam::PushButton(View, 1, true, 2, 3, 4);
    // A click count of 2 makes this a double click as well, but this one is used.
    MSDLEventSeam::PushButton(View, 3, true, 2, 3, 4);
    Flush();
    std::vector<int> types;
    for (const RecordedEvent& event : Client().Events)
        types.push_back(event.Params.Type);
    // Two pushes give three events: the unused left double click is followed by a press, while the
    // used right one is not.
    EXPECT_EQ(types, (std::vector<int>{MSystemEventType::LeftDoubleClick, MSystemEventType::LeftButtonDown,
                                       MSystemEventType::RightDoubleClick}));
}

TEST_F(EventTest, WheelStepsAre120AndTinyScrollsAreDropped)
{
    MSDLEventSeam::PushWheel(View, 1.0f, 10, 10, false);
    MSDLEventSeam::PushWheel(View, -1.0f, 10, 10, false);
    MSDLEventSeam::PushWheel(View, 0.004f, 10, 10, false);
    MSDLEventSeam::PushWheel(View, 1.0f, 10, 10, true);  // natural scrolling reports the opposite sign
    Flush();
    const std::vector<MSystemEventParams> wheels = Client().OfType(MSystemEventType::Wheel);
    // Four pushes give three events: 0.004 times 120 is 0.48, which is cut to 0, and a step of 0
    // is not sent.
    ASSERT_EQ(wheels.size(), 3u);
    EXPECT_EQ(wheels[0].WheelDelta, 120);
    EXPECT_EQ(wheels[1].WheelDelta, -120);
    EXPECT_EQ(wheels[2].WheelDelta, 120);
    EXPECT_EQ(wheels[0].Position, (MVector2DT<int>{10, 10}));
}

/** The (type, key code, character) triples of the key and character events. */
std::vector<std::tuple<int, int, int>> KeyEvents(const TestClient& client)
{
    // Mouse and activation events are left out, so the expected lists need not mention them. In
    // those lists a character has key code 0 and a key has character 0.
    std::vector<std::tuple<int, int, int>> result;
    for (const RecordedEvent& event : client.Events)
        if (event.Params.Type == MSystemEventType::KeyDown || event.Params.Type == MSystemEventType::KeyUp ||
            event.Params.Type == MSystemEventType::Character)
            result.emplace_back(event.Params.Type, event.Params.KeyCode, event.Params.Character);
    return result;
}

TEST_F(EventTest, APressSendsItsCharacterFirstThenTheKey)
{
    using T = std::tuple<int, int, int>;
    constexpr int Down = MSystemEventType::KeyDown, Up = MSystemEventType::KeyUp, Char = MSystemEventType::Character;
    // Nobody uses the characters, so each key event follows.
    Client().Answer = [](MControl&, const MSystemEventParams& event) { return event.Type == MSystemEventType::Character ? 0 : 1; };
    // The arguments after the window are SDL's key code, the scancode, the modifiers, whether the
    // key goes down, and the text SDL would send with it.
    MSDLEventSeam::PushKey(View, Scancoded(93), 93, 0x1000, true, "5");  // keypad 5 with Num Lock
    MSDLEventSeam::PushKey(View, 'a', 4, 0, true, "a");
    MSDLEventSeam::PushKey(View, '5', 34, 0, true, "5");
    MSDLEventSeam::PushKey(View, 'a', 4, 0x0001, true, "A");               // Shift+A
    MSDLEventSeam::PushKey(View, 'a', 4, 0x0001, false, nullptr);          // its release keeps the 'A'
    MSDLEventSeam::PushKey(View, Scancoded(82), 82, 0, true, nullptr);    // Up: a key only
    MSDLEventSeam::PushKey(View, 13, 40, 0, true, nullptr);                // Return types no text in SDL
    Flush();
    // Five presses give a character and a key, while the release and the Up key give a key alone,
    // so seven pushes make twelve events. Letters have the code of the capital with and without
    // Shift: both 'a' and 'A' come with 65.
    EXPECT_EQ(KeyEvents(Client()), (std::vector<T>{T{Char, 0, '5'}, T{Down, 261, 0}, T{Char, 0, 'a'}, T{Down, 65, 0},
                                                  T{Char, 0, '5'}, T{Down, 53, 0}, T{Char, 0, 'A'}, T{Down, 65, 0},
                                                  T{Up, 65, 0}, T{Down, 30, 0}, T{Char, 0, 13}, T{Down, 13, 0}}));
}

TEST_F(EventTest, AUsedCharacterEndsThePressAndCtrlSendsNoCharacter)
{
    using T = std::tuple<int, int, int>;
    MSDLEventSeam::PushKey(View, 'a', 4, 0, true, "a");          // the character is used
    // SDL sends no text for this one, so the key event is the first thing the window hears.
    MSDLEventSeam::PushKey(View, 'a', 4, 0x0040, true, nullptr); // Ctrl+A
    MSDLEventSeam::PushKey(View, Scancoded(225), 225, 0, true, nullptr);  // Shift alone
    Flush();
    EXPECT_EQ(KeyEvents(Client()), (std::vector<T>{T{MSystemEventType::Character, 0, 'a'}, T{MSystemEventType::KeyDown, 65, 0}}));
    const std::vector<MSystemEventParams> keys = Client().OfType(MSystemEventType::KeyDown);
    // The single key event belongs to Ctrl+A: the plain press ended with its used character, and
    // Shift alone sends nothing.
    ASSERT_EQ(keys.size(), 1u);
    // The Ctrl key is reported through the flag named Command.
    EXPECT_EQ(keys[0].Flags & MSystemEventFlags::Command, MSystemEventFlags::Command);
}

TEST_F(EventTest, TextOfSeveralUnitsOrWithoutAPressArrivesOneCharacterPerUnit)
{
    using T = std::tuple<int, int, int>;
    constexpr int Down = MSystemEventType::KeyDown, Char = MSystemEventType::Character;
    // Nobody uses the characters, so the key event follows them.
    Client().Answer = [](MControl&, const MSystemEventParams& event) { return event.Type == MSystemEventType::Character ? 0 : 1; };
    // The value above 0x10000 is 0xF642. Its upper ten bits give 0xD800 + 0x3D = 0xD83D and its
    // lower ten 0xDC00 + 0x242 = 0xDE42.
    MSDLEventSeam::PushKey(View, 'e', 8, 0, true, "\xF0\x9F\x99\x82");  // U+1F642: two UTF-16 units
    // No key belongs to this text, so its three units arrive without a key event after them.
    MSDLEventSeam::PushText(View, "\xC3\xBC\xF0\x9F\x98\x80");        // an input method's "ü" and U+1F600
    // An ordinary press afterwards shows that the loose text is not attached to the next key.
    MSDLEventSeam::PushKey(View, 'a', 4, 0, true, "a");
    Flush();
    EXPECT_EQ(KeyEvents(Client()), (std::vector<T>{T{Char, 0, 0xD83D}, T{Char, 0, 0xDE42}, T{Down, 69, 0},
                                                  T{Char, 0, 0xFC}, T{Char, 0, 0xD83D}, T{Char, 0, 0xDE00},
                                                  T{Char, 0, 'a'}, T{Down, 65, 0}}));

    // Used characters end the press, as a single one does.
    Client().Events.clear();
    Client().Answer = [](MControl&, const MSystemEventParams&) { return 1; };
    MSDLEventSeam::PushKey(View, 'e', 8, 0, true, "\xF0\x9F\x99\x82");
    Flush();
    // The second unit is still sent although the first was used, since half a pair would be no
    // character. Only the key event is left out.
    EXPECT_EQ(KeyEvents(Client()), (std::vector<T>{T{Char, 0, 0xD83D}, T{Char, 0, 0xDE42}}));
}

TEST_F(EventTest, APressActivatesItsWindowFirstAndTheWindowLosingTheActivationLearnsWhichTakesIt)
{
    MControl second;
    Fixture->Create(second, {300, 0});
    Fixture->System.Show(second);  // the newest shown window is active
    EXPECT_EQ(Fixture->System.GetActiveWindow(), &second);
    // Showing the second window has already moved the activation, and those events are not part of
    // the test.
    Client().Events.clear();

    MSDLEventSeam::PushButton(View, 1, true, 1, 5, 5);
    Flush();
    // The order matters: the old window is told first, then the new one, and the press comes last,
    // when its window is already active.
    ASSERT_EQ(Client().Events.size(), 3u);
    const RecordedEvent& lost = Client().Events[0];
    const RecordedEvent& gained = Client().Events[1];
    EXPECT_EQ(lost.Window, &second);
    EXPECT_EQ(lost.Params.Type, MSystemEventType::Activate);
    EXPECT_EQ(lost.Params.Active, 0);
    EXPECT_EQ(lost.Params.Activated, &Window);
    EXPECT_EQ(gained.Window, &Window);
    EXPECT_EQ(gained.Params.Active, 1);
    EXPECT_EQ(Client().Events[2].Params.Type, MSystemEventType::LeftButtonDown);
    EXPECT_EQ(Fixture->System.GetActiveWindow(), &Window);

    // A press on the active window activates nothing.
    Client().Events.clear();
    MSDLEventSeam::PushButton(View, 1, true, 1, 5, 5);
    Flush();
    // The single event is the press itself.
    EXPECT_EQ(Client().Events.size(), 1u);
}

TEST_F(EventTest, APressReportedForAHiddenWindowGoesToNoWindow)
{
    // A popup's grab reports the press that closed the popup (outside the program) once more for
    // the popup, inside it, and there, over another window.
    MControl popup;
    Fixture->Create(popup, {0, 0});
    Fixture->System.Show(popup);
    Fixture->System.Hide(popup);
    // Activating the main window explicitly gives a known state, so a change caused by the stray
    // press would show.
    Fixture->System.Activate(Window);
    Client().Events.clear();
    // Hiding keeps the system window, so events can still name it.
    void* hidden = Fixture->System.GetSystemViewHandle(popup);
    MSDLEventSeam::PushButton(hidden, 1, true, 1, 5, 5);
    MSDLEventSeam::PushButton(hidden, 1, false, 1, 5, 5);
    Flush();
    EXPECT_TRUE(Client().OfType(MSystemEventType::LeftButtonDown).empty());
    // Had the press been handled as usual, it would also have activated the popup, as a press does
    // with a visible window.
    EXPECT_TRUE(Client().OfType(MSystemEventType::Activate).empty());
    EXPECT_EQ(Fixture->System.GetActiveWindow(), &Window);
}

TEST_F(EventTest, AModalChildBlocksPointerInputBelowIt)
{
    MControl popup;
    popup.PopupChainRoot = &popup;
    Fixture->Create(popup, {10, 10});
    Fixture->System.Show(popup);
    // The pair names the blocked window first and then the child that blocks it.
    Client().ModalChildren.push_back({&Window, &popup});
    // The popup closes when it hears that the activation left it, as the control core closes one.
    Client().Answer = [&](MControl& window, const MSystemEventParams& event) {
        // Only the loss of the activation closes the popup, so its result below proves that the
        // event was delivered.
        if (&window == &popup && event.Type == MSystemEventType::Activate && event.Active == 0)
            Fixture->System.EndModal(popup, MModalValue::Cancel);
        return 1;
    };
    Client().Events.clear();

    MSDLEventSeam::PushMotion(View, 5, 5);               // dropped
    // The release comes before the press because the press closes the popup. Sent afterwards, it
    // would not show what happens while the child is open.
    MSDLEventSeam::PushButton(View, 1, false, 1, 5, 5);  // releases still arrive
    MSDLEventSeam::PushButton(View, 1, true, 1, 5, 5);   // closes the popup, and goes no further
    Flush();
    Client().Answer = nullptr;
    EXPECT_TRUE(Client().OfType(MSystemEventType::MouseMove).empty());
    EXPECT_EQ(Client().OfType(MSystemEventType::LeftButtonUp).size(), 1u);
    // The press has done its work by closing the popup and must not also act on what lies beneath
    // it.
    EXPECT_TRUE(Client().OfType(MSystemEventType::LeftButtonDown).empty());
    const std::vector<MSystemEventParams> lost = Client().OfType(MSystemEventType::Activate);
    ASSERT_FALSE(lost.empty());
    EXPECT_EQ(lost[0].Control, &popup);
    EXPECT_EQ(lost[0].Active, 0);
    // The popup learns where the activation goes, although the press itself is withheld from that
    // window.
    EXPECT_EQ(lost[0].Activated, &Window) << "to the window pressed on";
    EXPECT_EQ(popup.ModalResult, MModalValue::Cancel);
    EXPECT_FALSE(Fixture->System.IsVisible(popup));
}

TEST_F(EventTest, KeysDoNotReachAWindowWithAModalChild)
{
    MControl dialog;
    Fixture->Create(dialog, {10, 10});
    // The dialog is not shown: being listed as the modal child is enough to block the keys.
    Client().ModalChildren.push_back({&Window, &dialog});
    MSDLEventSeam::PushKey(View, 'a', 4, 0, true, "a");
    Flush();
    // The list holds characters as well as keys, so neither part of the press may arrive.
    EXPECT_TRUE(KeyEvents(Client()).empty());
}

TEST_F(EventTest, DroppedFilesArriveCanonicalInOneCallAfterAPointerMove)
{
    MScratchFolder scratch;
    const std::string file = scratch.Home("song.wav");
    const std::string other = scratch.Home("sub/preset.xml");
    MScratchFolder::Write(file, "x");
    MScratchFolder::Write(other, "y");
    // The link makes one of the dropped paths a detour, which only resolving links and dots turns
    // into the real file.
    std::filesystem::create_symlink(scratch.Home("sub"), scratch.Home("link"));
    Window.AcceptFiles = true;

    // Of the four paths two remain: the bare name and the missing file are left out, and so is the
    // piece of text dropped with them.
    MSDLEventSeam::PushDrop(View, {file, scratch.Home("link/../sub/./preset.xml"), "bare-name.wav", scratch.Home("missing.wav")}, "text");
    Flush();
    ASSERT_EQ(Client().Drops.size(), 1u);
    EXPECT_EQ(Client().Drops[0], (std::vector<std::string>{std::filesystem::canonical(file).string(),
                                                            std::filesystem::canonical(other).string()}));
    ASSERT_FALSE(Client().Events.empty());
    // The move gives the window the position of the drop.
    EXPECT_EQ(Client().Events.back().Params.Type, MSystemEventType::MouseMove);

    Window.AcceptFiles = false;
    MSDLEventSeam::PushDrop(View, {file}, nullptr);
    Flush();
    // The count stays at 1: a window that does not accept files gets no call at all, even for a
    // file that exists.
    EXPECT_EQ(Client().Drops.size(), 1u);
}

TEST_F(EventTest, TheCloseRequestGoesToTheControlCore)
{
    MSDLEventSeam::PushClose(View);
    Flush();
    EXPECT_EQ(Client().CloseRequests, (std::vector<MControl*>{&Window}));
    // The request alone closes nothing. The window stays until the control core decides.
    EXPECT_TRUE(Fixture->System.IsVisible(Window));
}

TEST_F(EventTest, TheProgramLosingTheActivationTellsTheWindowOnceWhateverTheControlCoreMakesOfIt)
{
    // Another program takes the focus right after the window was activated. The window hears it
    // once, naming none of the program's windows, also when the control core goes on counting it
    // as active: the core acts on every deactivation it is given, and nothing waits for it.
    const int timers = MTimerQueue::Get().GetCount();
    for (const bool stillActive : {false, true})
    {
        // The round before left no window active, so the activation has to be given back before it
        // can be lost again.
        Fixture->System.Activate(Window);
        Client().Events.clear();
        if (stillActive)
            Client().Answer = [](MControl& window, const MSystemEventParams&) {
                // This imitates a control core that still counts the window as active after it was
                // told otherwise.
                window.CountsActive = true;
                return 1;
            };
        MSDLEventSeam::PushFocus(View, false);
        Flush();
        // A second flush gives a repeated message the chance to appear before the events are
        // counted.
        Flush();
        Client().Answer = nullptr;
        // The window system's own record is cleared whatever the control answers.
        EXPECT_EQ(Fixture->System.GetActiveWindow(), nullptr);
        const std::vector<MSystemEventParams> told = Client().OfType(MSystemEventType::Activate);
        ASSERT_EQ(told.size(), 1u) << (stillActive ? "counted as active still" : "inactive");
        EXPECT_EQ(told[0].Control, &Window);
        EXPECT_EQ(told[0].Active, 0);
        EXPECT_EQ(told[0].Activated, nullptr) << "to none of the program's windows";
        EXPECT_EQ(MTimerQueue::Get().GetCount(), timers) << "nothing runs later to tell it again";
    }
}

//==============================================================================
// Pointer

TEST_F(HeadlessTest, ABitmapCursorIsMadeOnceAndKeptWithTheCursor)
{
    WindowSystemFixture fixture;
    MControl window;
    fixture.Create(window, {0, 0});
    MCursor cursor;
    auto image = std::make_unique<MBitmap>(MVector2DT<int>{64, 64});
    image->PixelScale = 2;
    cursor.SetImage(std::move(image), 31, 31);
    // The cursor already has an image, but a standard shape was asked for, so nothing is built
    // from it.
    fixture.System.SetMouseCursor(window, cursor, MStdCursor::Arrow);
    EXPECT_EQ(cursor.Tags.GetObject(MTagSet<8>::MakeTag("W3CD")), nullptr);  // standard cursors need none
    // This value selects the cursor's own image, and the system cursor made from it is stored in
    // the cursor's tags.
    fixture.System.SetMouseCursor(window, cursor, static_cast<MStdCursor::Enum>(16));
    MTaggedObject* first = cursor.Tags.GetObject(MTagSet<8>::MakeTag("W3CD"));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(cursor.Tags.Find(MTagSet<8>::MakeTag("W3CD")), 3);
    fixture.System.SetMouseCursor(window, cursor, static_cast<MStdCursor::Enum>(16));
    // The same pointer after a second call means that the stored object was used again rather than
    // replaced.
    EXPECT_EQ(cursor.Tags.GetObject(MTagSet<8>::MakeTag("W3CD")), first);
}
} // namespace
