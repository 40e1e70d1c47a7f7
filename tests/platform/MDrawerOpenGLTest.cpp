/*
 * Checks what the OpenGL drawer does to OpenGL's state and to the pixels it leaves behind. Most
 * tests draw on a small canvas through its drawer, then either query the state directly or read
 * the picture back and compare it with a black background. Rectangles have inclusive edges in
 * drawing units, whereas OpenGL's boxes hold an origin at the bottom left and a size in device
 * pixels, so many expected values are conversions between the two. A new clip stays pending until
 * drawing applies it, which is why state queries follow an explicit update. The inactive shade
 * needs a window, so a fake client answers the drawer's questions and records which control it was
 * asked about.
 */
#include "platform/MDrawerOpenGL.h"

#include "GLTestCanvas.h"
#include "graphics/MStyleQueries.h"
#include "platform/MWindowSystem.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <array>

//==============================================================================
// The OpenGL drawer's frame: viewport and projection, the clip as scissor box, the blending
// of the colour operations, single pixels and the inactive shade, checked through OpenGL's
// state and through the pixels read back.
//==============================================================================

namespace
{
using GLTest::At;
using GLTest::Black;
using GLTest::Canvas;
using GLTest::Red;

// Four elements hold the largest states queried here, the viewport and the scissor box. A state
// with a single value fills the first element and leaves the others at zero, so callers read index
// 0 for those.
std::array<GLint, 4> Integers(GLenum name)
{
    std::array<GLint, 4> values{};
    glGetIntegerv(name, values.data());
    return values;
}

/** The style of the fake window: only its inactive colour is asked for. */
struct ShadeStyle : MStyleQueries
{
    MAlphaMask* GetIcon(MStdIcon::Enum, MControl*, MControlState::Set) override { return nullptr; }
    MBitmap* GetBitmap(MStdBitmap::Enum, MControl*, MControlState::Set) override { return nullptr; }
    MFont* GetFont(MStdFont::Enum, MControl*, MControlState::Set) override { return nullptr; }
    MColor GetColor(MStdColor::Enum, MControl*, MControlState::Set) override { return MColor(); }
    MColor GetInactiveColor(MControl* control) override
    {
        // Keeps the address that came in, so the test can tell that the drawer handed on the
        // attached window unchanged.
        AskedFor = control;
        return Shade;
    }
    MColor AdjustColor(MColor color, MControl*, MControlState::Set) override { return color; }
    int GetMetrics(MStyleMetrics::Enum) override { return 0; }
    int GetTextShadowAlpha(MControl&) override { return 0; }
    int ConvertStandardX(int value) override { return value; }
    int ConvertStandardY(int value) override { return value; }

    // Half-transparent blue until a test sets its own; paintFrame replaces it before each frame.
    MColor Shade{0, 0, 255, 128};
    MControl* AskedFor = nullptr;
};

/** The control core as the drawer sees it: a window that is active or not, with a modal child or not. */
struct FakeClient : MWindowSystemClient
{
    bool CountsAsActive(MControl&) override { return Active; }
    // The window serves as its own modal child, which gives a non-null answer without a second
    // control.
    MControl* GetModalChild(MControl& window) override { return ModalChild ? &window : nullptr; }
    MStyleQueries* GetWindowStyle(MControl&) override { return &Style; }

    bool Active = true;
    bool ModalChild = false;
    ShadeStyle Style;
    // GetTags returns a reference, so the tags have to live as long as the client.
    MTagSet<16> Tags;

    // Nothing else is asked by the drawer.
    int GetFramesPerSecond() const override { return 40; }
    bool IsHDPIEnabled() const override { return true; }
    bool IsGPUEnabled() const override { return true; }
    bool IsFlushMessagesEnabled() const override { return true; }
    void SetIntegerScale(int) override {}
    void OnFrameTimer() override {}
    void AttachFrameTimer(MTimer&) override {}
    MTagSet<16>& GetTags(MControl&) override { return Tags; }
    MVector2DT<int> GetClientSize(MControl&) override { return MVector2DT<int>(); }
    double GetDPIFactor(MControl&) override { return 1.0; }
    void SetDPIFactor(MControl&, double) override {}
    void SetHasSystemWindow(MControl&, bool) override {}
    void StoreWindowPosition(MControl&, MVector2DT<int>) override {}
    MControl* GetWindowControl(MControl& control) override { return &control; }
    MControl* GetOwnerWindow(MControl&) override { return nullptr; }
    MStringT<60> GetCaptionText(MControl&) override { return MStringT<60>(); }
    MModalValue::Enum GetModalResult(MControl&) override { return MModalValue::None; }
    void SetModalResult(MControl&, MModalValue::Enum) override {}
    bool IsShownModally(MControl&) override { return false; }
    bool AcceptsFiles(MControl&) override { return false; }
    MControl* GetPopupChainRoot(MControl&) override { return nullptr; }
    bool RepaintsWholeWindow(MControl&) override { return true; }
    int DispatchEvent(MControl&, const MSystemEventParams&) override { return 0; }
    void DPIChanged(MControl&, double, double) override {}
    void UpdateWindowPositionAndSize(MControl&, bool) override {}
    void SetWindowPosition(MControl&, MVector2DT<int>) override {}
    void SetWindowPositionAndSize(MControl&, const MRectT<int>&) override {}
    void AcceptResize(MControl&, MVector2DT<int>) override {}
    void CloseRequested(MControl&) override {}
    void WindowDestroyed(MControl&) override {}
    MControl* GetTopLevelModalChild(MControl&) override { return nullptr; }
    void EndModal(MControl&, MModalValue::Enum) override {}
    void Activate(MControl&) override {}
    void UpdateCursor(MControl&) override {}
    int PerformAcceptFiles(MControl&, MStringList&) override { return 0; }
    void InvalidateControl(MControl&) override {}
    void InvalidateControl(MControl&, const MRectT<int>&) override {}
    void Invalidate(MControl&) override {}
    void Update(MControl&) override {}
    void PerformPaintDispatch(MControl&) override {}
    void InitializeOpenGL(MControl&, MDrawer&) override {}
};

/** The toolkit's window control is only named here: the drawer passes its address on. */
MControl* WindowToken()
{
    // Static storage gives the same non-null address on each call, so it can be compared later. No
    // control is ever constructed in these bytes, so the pointer may be passed on and compared but
    // not dereferenced.
    alignas(64) static unsigned char token[64];
    return reinterpret_cast<MControl*>(token);
}
}

TEST(MDrawerOpenGLTest, FrameSetsViewportProjectionAndState)
{
    Canvas canvas(64, 48);
    MDrawerOpenGL& drawer = canvas.Drawer;
    // Odd sizes and a scale of 2 keep the two units apart: 801 x 601 drawing units become 1602 x
    // 1202 device pixels.
    drawer.StartPainting(MVector2DT<int>(801, 601), MVector2DT<double>(2.0, 2.0));
    EXPECT_EQ(drawer.GetWidth(), 1602);
    EXPECT_EQ(drawer.GetHeight(), 1202);
    EXPECT_TRUE(drawer.Scaled);
    EXPECT_EQ(Integers(GL_VIEWPORT), (std::array<GLint, 4>{0, 0, 1602, 1202}));
    // Edges are inclusive, so 801 units starting at 0 end at 800.
    EXPECT_EQ(drawer.GetClipRect(), MRectT<int>(0, 0, 800, 600)) << "the clip is in drawing units";

    // The projection maps 801 x 601 drawing units with y downwards; the model-view matrix
    // shifts integer coordinates to pixel centres.
    std::array<GLdouble, 16> projection{}, modelView{};
    // OpenGL returns matrices column by column: elements 0 and 5 scale x and y, elements 12 and 13
    // shift them.
    glGetDoublev(GL_PROJECTION_MATRIX, projection.data());
    glGetDoublev(GL_MODELVIEW_MATRIX, modelView.data());
    // OpenGL's visible range runs from -1 to 1, a span of 2, so one drawing unit is 2/801 of it
    // across. The minus sign on the y factor turns the axis downwards.
    EXPECT_FLOAT_EQ(static_cast<float>(projection[0]), 2.0f / 801);
    EXPECT_FLOAT_EQ(static_cast<float>(projection[5]), -2.0f / 601);
    EXPECT_DOUBLE_EQ(modelView[12], 0.5);
    EXPECT_DOUBLE_EQ(modelView[13], 0.5);

    EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    EXPECT_TRUE(glIsEnabled(GL_LINE_SMOOTH));
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_FALSE(glIsEnabled(GL_POLYGON_SMOOTH));

    // A scale this close to 1 counts as none.
    drawer.StartPainting(MVector2DT<int>(64, 48), MVector2DT<double>(1.00000000001, 1.0));
    EXPECT_FALSE(drawer.Scaled);
    // The tiny excess in the scale must not add a pixel: 64 units stay 64 pixels.
    EXPECT_EQ(drawer.GetWidth(), 64);
}

TEST(MDrawerOpenGLTest, ScissorBoxCoversExactlyTheClip)
{
    Canvas canvas(100, 100);
    MDrawerOpenGL& drawer = canvas.Drawer;
    drawer.SetClipRect(MRectT<int>(10, 20, 30, 40));
    EXPECT_TRUE(drawer.ClipPending);
    // SetClipRect only marks the clip as pending; without this call the scissor box read next
    // would still be the earlier one.
    drawer.UpdateBeforeDrawing();
    // The box once reached one pixel past the clip to the right and downwards.
    EXPECT_EQ(Integers(GL_SCISSOR_BOX), (std::array<GLint, 4>{10, 59, 21, 21}));

    // The rectangle covers the whole canvas, so the painted area is decided by the scissor box
    // alone.
    drawer.FillRectangle(MRectT<int>(0, 0, 99, 99), Red, MColorOp::Copy);
    const MBitmap pixels = canvas.Read();
    EXPECT_EQ(GLTest::PaintedBounds(pixels, Black), MRectT<int>(10, 20, 30, 40));
    // The bounds alone would accept holes; together with the count they prove a solid square.
    EXPECT_EQ(GLTest::CountDiffering(pixels, Black), 21 * 21);

    // Setting the same clip again changes nothing; a clip differing only in its bottom does.
    drawer.SetClipRect(MRectT<int>(10, 20, 30, 40));
    // The earlier update cleared the flag, and an equal rectangle must not raise it again.
    EXPECT_FALSE(drawer.ClipPending);
    drawer.SetClipRect(MRectT<int>(10, 20, 30, 41));
    EXPECT_TRUE(drawer.ClipPending);
}

TEST(MDrawerOpenGLTest, EmptyClipDrawsNothing)
{
    Canvas canvas(40, 40);
    MDrawerOpenGL& drawer = canvas.Drawer;
    // With inclusive edges, a right edge of 9 and a left edge of 10 make a width of 9 - 10 + 1 =
    // 0; the second clip has height 0 in the same way. The third has a normal size but lies
    // outside the 40 x 40 canvas.
    for (const MRectT<int>& clip : {MRectT<int>(10, 10, 9, 20), MRectT<int>(10, 10, 20, 9), MRectT<int>(50, 50, 60, 60)})
    {
        drawer.SetClipRect(clip);
        drawer.FillRectangle(MRectT<int>(0, 0, 39, 39), Red, MColorOp::Copy);
        // Pixel (10, 10) is the top left corner of the first two clips, where a box wrongly
        // widened to one pixel would show.
        drawer.SetPixel(MVector2DT<int>(10, 10), Red);
        EXPECT_EQ(GLTest::CountDiffering(canvas.Read(), Black), 0)
            << clip.Left << "," << clip.Top << "," << clip.Right << "," << clip.Bottom;
    }
}

TEST(MDrawerOpenGLTest, ScaledClipsTileWithoutSeams)
{
    // At scale 1.5 the drawing columns 0..4 and 5..9 cover device columns 0..7 and 8..14:
    // each box ends where the next begins.
    Canvas canvas(30, 30, MVector2DT<double>(1.5, 1.5));
    MDrawerOpenGL& drawer = canvas.Drawer;
    drawer.SetClipRect(MRectT<int>(0, 0, 9, 9));
    drawer.UpdateBeforeDrawing();
    // Ten drawing units at scale 1.5 are 15 device pixels. The clip touches the top of the
    // 30-pixel canvas, so counted from the bottom its box starts at 30 - 15.
    EXPECT_EQ(Integers(GL_SCISSOR_BOX), (std::array<GLint, 4>{0, 30 - 15, 15, 15}));
    for (const MRectT<int>& clip : {MRectT<int>(0, 0, 4, 4), MRectT<int>(5, 0, 9, 4), MRectT<int>(0, 5, 4, 9),
                                    MRectT<int>(5, 5, 9, 9)})
    {
        drawer.SetClipRect(clip);
        // The fill reaches past each clip, so the four boxes together form the picture.
        drawer.FillRectangle(MRectT<int>(0, 0, 19, 19), Red, MColorOp::Copy);
    }
    const MBitmap pixels = canvas.Read();
    // A gap between boxes would leave a black row or column inside the 15 x 15 square, and a box
    // reaching too far would paint red outside it.
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 30; ++x)
            ASSERT_EQ(At(pixels, x, y), (x < 15 && y < 15) ? Red : Black) << x << "," << y;
}

TEST(MDrawerOpenGLTest, ColourOperationsSetTheirBlending)
{
    // Nothing is drawn on the canvas here; the state calls below need a current OpenGL context.
    Canvas canvas(8, 8);
    struct Case
    {
        MColorOp::Enum Op;
        GLint Source, Destination;
    };
    // The last three operations, Screen, Difference and DarkenByContrast, are expected to use the
    // same factors as AlphaBlend.
    const Case cases[] = {
        {MColorOp::Copy, GL_ONE, GL_ZERO},
        {MColorOp::Modulate, GL_ZERO, GL_SRC_COLOR},
        {MColorOp::Invert, GL_ONE_MINUS_DST_COLOR, GL_ZERO},
        {MColorOp::Add, GL_SRC_ALPHA, GL_ONE},
        {MColorOp::Subtract, GL_ZERO, GL_ONE_MINUS_SRC_COLOR},
        {MColorOp::AlphaBlend, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA},
        {MColorOp::Screen, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA},
        {MColorOp::Difference, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA},
        {MColorOp::DarkenByContrast, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA},
    };
    for (const Case& c : cases)
    {
        MSetGLOp(c.Op);
        EXPECT_EQ(Integers(GL_BLEND_SRC_RGB)[0], c.Source) << MColorOp::Names[c.Op];
        EXPECT_EQ(Integers(GL_BLEND_DST_RGB)[0], c.Destination) << MColorOp::Names[c.Op];
        // The source factor has to be the same for alpha as for the colours.
        EXPECT_EQ(Integers(GL_BLEND_SRC_ALPHA)[0], c.Source) << MColorOp::Names[c.Op];
        EXPECT_EQ(Integers(GL_BLEND_EQUATION_RGB)[0], GL_FUNC_ADD);
    }
}

TEST(MDrawerOpenGLTest, OperationsBlendThePixel)
{
    // Each operation over a grey background, as blending expresses it.
    struct Case
    {
        MColorOp::Enum Op;
        MColor Paint;
        MColor Expected;
    };
    // Blending works on fractions of 255. AlphaBlend gives red 255 * 128/255 + 128 * 127/255,
    // about 192, and green 128 * 127/255, about 64. Add gives red 100 * 128/255 + 128, about 178,
    // while blue would reach 256 and is clamped to 255. Subtract scales the background by one
    // minus the paint, so paint of 255, 128 and 0 leaves 0, 64 and 128.
    const Case cases[] = {
        {MColorOp::Copy, MColor(10, 20, 30, 40), MColor(10, 20, 30)},
        {MColorOp::AlphaBlend, MColor(255, 0, 0, 128), MColor(192, 64, 64)},
        {MColorOp::Modulate, MColor(255, 128, 0, 255), MColor(128, 64, 0)},
        {MColorOp::Invert, MColor(255, 255, 255, 255), MColor(127, 127, 127)},
        {MColorOp::Add, MColor(100, 0, 255, 128), MColor(178, 128, 255)},
        {MColorOp::Subtract, MColor(255, 128, 0, 255), MColor(0, 64, 128)},
        {MColorOp::Screen, MColor(0, 0, 255, 255), MColor(0, 0, 255)},
    };
    for (const Case& c : cases)
    {
        // A new canvas for each case keeps one operation's result from becoming the next one's
        // background.
        Canvas canvas(4, 4);
        canvas.Drawer.FillRectangle(MRectT<int>(0, 0, 3, 3), MColor(128, 128, 128, 255), MColorOp::Copy);
        canvas.Drawer.FillRectangle(MRectT<int>(1, 1, 2, 2), c.Paint, c.Op);
        const MColor got = At(canvas.Read(), 1, 1);
        // One step of tolerance allows for rounding in the blending. Alpha is not compared.
        EXPECT_NEAR(got.R, c.Expected.R, 1) << MColorOp::Names[c.Op];
        EXPECT_NEAR(got.G, c.Expected.G, 1) << MColorOp::Names[c.Op];
        EXPECT_NEAR(got.B, c.Expected.B, 1) << MColorOp::Names[c.Op];
    }
}

TEST(MDrawerOpenGLTest, NoneAndUnknownOperationsPaintNothing)
{
    Canvas canvas(16, 16);
    MDrawerOpenGL& d = canvas.Drawer;
    // 27 and -1 are cast to the enumeration to stand for values the drawer does not know.
    for (const int op : {int(MColorOp::None), 27, -1})
    {
        const auto o = static_cast<MColorOp::Enum>(op);
        d.FillRectangle(MRectT<int>(0, 0, 15, 15), Red, o);
        d.FillRectangleGradient(MRectT<int>(0, 0, 15, 15), Red, Red, MOrientation::Horizontal, o);
        d.FillCircle(MVector2DT<int>(8, 8), 5, Red, o);
        d.FillRoundRectangle(MRectT<int>(1, 1, 14, 14), 3, Red, o);
        d.Line(MVector2DT<int>(0, 0), MVector2DT<int>(15, 15), MLineParams{Red, 1, o});
        d.Rectangle(MRectT<int>(2, 2, 12, 12), Red, o);
    }
    // One check after the loop is enough, because a pixel painted by any of the calls would still
    // be there.
    EXPECT_EQ(GLTest::CountDiffering(canvas.Read(), Black), 0);
}

TEST(MDrawerOpenGLTest, SetPixelBlendsOnePixelWhateverTheOperation)
{
    Canvas canvas(8, 8);
    // Copy would write the paint unblended and give 255. The expected 128 is white at alpha 128
    // over black, so SetPixel must set its own blending.
    MSetGLOp(MColorOp::Copy);
    canvas.Drawer.SetPixel(MVector2DT<int>(3, 4), MColor(255, 255, 255, 128));
    const MBitmap pixels = canvas.Read();
    EXPECT_EQ(GLTest::CountDiffering(pixels, Black), 1);
    EXPECT_NEAR(At(pixels, 3, 4).R, 128, 1);
}

TEST(MDrawerOpenGLTest, InactiveShadeCoversTheWholeWindow)
{
    // Declared before the canvas so that it is destroyed after it; the drawer is given this
    // client's address.
    FakeClient client;
    Canvas canvas(20, 20);
    MDrawerOpenGL& drawer = canvas.Drawer;
    drawer.AttachWindow(&client, WindowToken());

    // Paints one complete frame and returns its pixels. The client's answers are set before
    // StartPainting, so they hold for the whole frame.
    const auto paintFrame = [&](bool active, bool modalChild, MColor shade) {
        client.Active = active;
        client.ModalChild = modalChild;
        client.Style.Shade = shade;
        drawer.StartPainting(MVector2DT<int>(20, 20), MVector2DT<double>(1.0, 1.0));
        // Painting leaves the last control's clip behind.
        drawer.SetClipRect(MRectT<int>(2, 2, 5, 5));
        // Gives the frame a red 4 x 4 square, which shows later whether the shade went over
        // painted pixels too.
        drawer.FillRectangle(MRectT<int>(2, 2, 5, 5), Red, MColorOp::Copy);
        drawer.FinishPainting();
        return canvas.Read();
    };

    // An opaque shade hides both the red square and the background, so one comparison covers the
    // whole window. Had the leftover clip still applied, only 16 of the 400 pixels would be blue.
    MBitmap pixels = paintFrame(false, false, MColor(0, 0, 255, 255));
    EXPECT_EQ(GLTest::CountDiffering(pixels, MColor(0, 0, 255, 255)), 0) << "the shade covers every pixel";
    EXPECT_EQ(client.Style.AskedFor, WindowToken());

    pixels = paintFrame(true, true, MColor(0, 0, 255, 255));
    EXPECT_EQ(At(pixels, 19, 19), MColor(0, 0, 255)) << "a modal child shades an active window";

    // Active and without a modal child, the window keeps its own colours. This corner was blue in
    // the previous frame, so black here also shows that the old shade does not carry over.
    pixels = paintFrame(true, false, MColor(0, 0, 255, 255));
    EXPECT_EQ(At(pixels, 3, 3), Red);
    EXPECT_EQ(At(pixels, 19, 19), Black);

    // The window is inactive here, so the alpha of 0 is what keeps the corner black.
    pixels = paintFrame(false, false, MColor(0, 0, 255, 0));
    EXPECT_EQ(At(pixels, 19, 19), Black) << "a transparent inactive colour shades nothing";
    drawer.AttachWindow(nullptr, nullptr);
}
