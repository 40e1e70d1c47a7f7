#pragma once

#include "graphics/MAlphaMask.h"
#include "graphics/MDrawer.h"
#include "kernel/MList.h"
#include "platform/MPlatformForward.h"

#include <vector>

class MControl;

//==============================================================================
// MDrawerOpenGL: the drawer that paints a window through the fixed-function OpenGL pipeline,
// straight into the window's back buffer, every frame in full. The window brackets each
// frame with StartPainting and FinishPainting with the shared context current
// (MOpenGLContext) and presents the frame itself.
//
// It paints the same picture as the software drawer, which is the reference: fills,
// gradients, unscaled blits, masks and text agree to a unit or two per channel, and the
// filled circles and rounded rectangles up to radius 64 come from the same coverage masks.
// Lines, outlines and scaled pictures are smoothed and sampled by OpenGL. The colour
// operations Copy, Modulate, Invert, Add and Subtract map to blending functions; OpenGL
// paints every other operation as ordinary alpha blending. Like the software drawer it paints
// nothing under None, and nothing outside the clip.
//
// Every drawing operation drops an MException and reports any other exception as
// "SYSTEM EXCEPTION! MDrawerOpenGL::<operation>"; the frame goes on.
//==============================================================================

/** Sets the blending function of a colour operation (see the class description of MDrawerOpenGL). */
void MSetGLOp(MColorOp::Enum op);

/**
 * Fills shifts with one vector per point of points, perpendicular to the line: the first and
 * last points along the perpendicular of their segment, inner points along the bisector of
 * their two segments (kept on the arriving segment's perpendicular where the line nearly turns
 * back), every vector of length distance.
 */
void MDrawerOpenGLGenerateLineShift(std::vector<MVector2DT<double>>& shifts, MPolygonT<MVector2DT<double>>& points,
                                    double distance);

/**
 * The OpenGL drawer of one window. Drawing operations may only be called between
 * StartPainting and FinishPainting with the shared context current; outside a frame only
 * Clear, the size queries and the clip calls are meaningful. GUI thread only.
 */
class MDrawerOpenGL : public MDrawer
{
public:
    MDrawerOpenGL();
    /** Makes no OpenGL call. */
    ~MDrawerOpenGL() override;

    //==========================================================================
    // Frame

    /**
     * Binds the drawer to its window (the context current): deletes the released texture
     * names, reads the largest texture size and allows any texture size again. The window
     * system calls it once per native view, before the control core's InitializeOpenGL (which
     * makes the window repaint whole on every pass); the client answers what FinishPainting
     * asks of the window. Both may be null (a drawer that paints no window).
     */
    void AttachWindow(MWindowSystemClient* client, MControl* windowControl);

    /** Sets the device size and the open line count to 0; makes no OpenGL call. */
    void Clear() noexcept;

    /**
     * Begins a frame of size drawing units at scale device pixels per unit: deletes released
     * texture names, sets the viewport, the projection (y downwards, integer coordinates at
     * pixel centres), the pipeline state and a clip of the whole window, and clears the
     * buffer to opaque black. The back buffer keeps nothing from frame to frame, so the window
     * repaints whole on every pass (the control core keeps that since InitializeOpenGL).
     */
    void StartPainting(MVector2DT<int> size, MVector2DT<double> scale);

    /**
     * Ends a frame: lays the window style's inactive colour over the whole window when the
     * window does not count as active or has a modal child.
     */
    void FinishPainting();

    /** Applies a changed clip as the scissor box; every drawing operation calls it first. */
    void UpdateBeforeDrawing();

    /**
     * Reads the device pixels of the frame painted so far into target (resized to the device
     * size), top row first, as OpenGL stores them (alpha included).
     */
    void ReadPixels(MBitmap& target);

    /** The colour of one pixel of the frame, top-left origin (the context current); black outside it. */
    MColor ReadPixel(MVector2DT<int> point);

    //==========================================================================
    // MDrawer

    /** The device size (painting size times scale). */
    int GetWidth() override;
    int GetHeight() override;
    MRectT<int> GetClipRect() const override;
    /** Stores the rectangle unchanged; the scissor box follows at the next drawing call. */
    void SetClipRect(const MRectT<int>& rect) override;

    void PatBltFromRect(MRectT<int> rect, MBitmap& source, MRectT<int> sourceRegion, unsigned char alpha,
                        MColorOp::Enum op) override;
    void BitBlt(MRectT<int> rect, MBitmap& source, MVector2DT<int> position, unsigned char alpha,
                MColorOp::Enum op) override;
    void AlphaMask(MRectT<int> rect, MAlphaMask& mask, MVector2DT<int> position, MColor color,
                   MColorOp::Enum op) override;
    void StretchBlt(MRectT<int> rect, MBitmap& source, MRectT<int> sourceRegion, unsigned char alpha,
                    MColorOp::Enum op) override;
    void StretchBltF(MRectT<double> rect, MBitmap& source, MRectT<int> sourceRegion, unsigned char alpha,
                     MColorOp::Enum op) override;
    void StretchBltH(MRectT<int> rect, MBitmap& source, MRectT<int> sourceRegion, unsigned char alpha,
                     MColorOp::Enum op) override;
    void StretchBltV(MRectT<int> rect, MBitmap& source, MRectT<int> sourceRegion, unsigned char alpha,
                     MColorOp::Enum op) override;
    void RotatedBlt(MRectT<int> rect, MBitmap& source, MRectT<int> sourceRegion, float angle, unsigned char alpha,
                    MColorOp::Enum op) override;
    void StretchBltArc(MRectT<int> rect, MBitmap& source, MRectT<int> sourceRegion, double angle1, double angle2,
                       unsigned char alpha, MColorOp::Enum op) override;
    void AlignedTextOutCore(MFont& font, MRectT<int> rect, const MStringT<60>& text, MSet<char> flags, MColor color,
                            MColorOp::Enum op) override;
    void LineTo(const MVector2DT<int>& point, const MLineParams& params) override;
    void Line(const MVector2DT<int>& from, const MVector2DT<int>& to, const MLineParams& params) override;
    void LineToF(const MVector2DT<double>& point, const MLineParams& params) override;
    void LineF(const MVector2DT<double>& from, const MVector2DT<double>& to, const MLineParams& params) override;
    void LineFinish() override;
    void Rectangle(MRectT<int> rect, MColor color, MColorOp::Enum op) override;
    void FillRectangle(MRectT<int> rect, MColor color, MColorOp::Enum op) override;
    /** The first colour on the first column (row), the second on the last, mixed linearly between. */
    void FillRectangleGradient(MRectT<int> rect, MColor first, MColor second, MOrientation::Enum orientation,
                               MColorOp::Enum op) override;
    void RoundRectangle(MRectT<int> rect, int radius, MColor color, MColorOp::Enum op) override;
    void FillRoundRectangle(MRectT<int> rect, int radius, MColor color, MColorOp::Enum op) override;
    void Circle(MVector2DT<int> centre, int radius, MColor color, MColorOp::Enum op) override;
    void FillCircle(MVector2DT<int> centre, int radius, MColor color, MColorOp::Enum op) override;
    void FillTriangle(MVector2DT<int> a, MVector2DT<int> b, MVector2DT<int> c, MColor color,
                      MColorOp::Enum op) override;
    void PolyLine(MPolygonT<MVector2DT<int>>& points, const MLineParams& params,
                  const MVector2DT<int>& offset) override;
    void PolyLineF(MPolygonT<MVector2DT<double>>& points, const MLineParams& params,
                   const MVector2DT<int>& offset) override;
    /**
     * Fills exactly the pixels the software drawer fills: the raster's polygon engine (non-zero
     * winding, both ends of each row's span included) decides, and its spans are drawn as quads.
     * The same holds for FillTriangle and FillPolygonF (whose points are truncated as there).
     */
    void FillPolygon(MPolygonT<MVector2DT<int>>& points, MColor color, MColorOp::Enum op,
                     const MVector2DT<int>& offset) override;
    void FillPolygonF(MPolygonT<MVector2DT<double>>& points, MColor color, MColorOp::Enum op,
                      const MVector2DT<int>& offset) override;
    void PaintHorizontalPolyLine(MPolygonT<MVector2DT<double>>& points, const MLineParams& params,
                                 const MVector2DT<int>& offset) override;
    void PaintHorizontalGraph(MPolygonT<MVector2DT<double>>& points, int baseline, MGraphColors& colors,
                              MColorOp::Enum op, const MVector2DT<int>& offset) override;
    /** The band between the curves over the points both of them have. */
    void PaintHorizontalIntervalGraph(MPolygonT<MVector2DT<double>>& upper, MPolygonT<MVector2DT<double>>& lower,
                                      MColor color, MColorOp::Enum op, const MVector2DT<int>& offset) override;
    /** One pixel in the colour, alpha-blended whatever operation was set before. */
    void SetPixel(const MVector2DT<int>& point, MColor color) override;

    //==========================================================================
    // Painters and tables

    /** How a painter wraps the texture in each direction (bits). */
    enum Wrap : int
    {
        /** Edge texels repeat outwards; nothing tiles. */
        Clamp = 0,
        /** The picture tiles across. */
        RepeatAcross = 1,
        /** The picture tiles downwards. */
        RepeatDown = 2,
        RepeatBoth = 3,
    };

    /**
     * Maps src (pixels of the texture's picture) onto dst (inclusive) under op, the texture
     * wrapped as wrap says (set for this draw); nothing without a texture.
     */
    void PaintGLTexture(const MRectT<int>& dst, const MRectT<int>& src, MGLTexture* texture, MColorOp::Enum op,
                        Wrap wrap);
    void PaintGLTexture(const MRectT<double>& dst, const MRectT<int>& src, MGLTexture* texture, MColorOp::Enum op,
                        Wrap wrap);

    /**
     * Fills the sine and cosine tables with count points of a quarter circle of radius, at the
     * angles (i + 1) * (pi / 2) / (count + 1): not inverted radius * sin and radius * cos,
     * inverted radius - radius * cos and radius - radius * sin.
     */
    void ComputeTempSinCos(double radius, int count, char inverted);

    //==========================================================================
    // Process-wide state

    /** Whether textures may have any size; a failed exact-size upload turns it off until a window attaches. */
    static bool NPOTTexturesSupported;
    /** The largest texture side of the context. */
    static int MaxTextureSize;

    /**
     * At GUI shutdown: destroys every texture object through its picture, then the shared
     * context (ReleaseSDLGlobals).
     */
    static void ReleaseGlobals();
    /** Deletes the shared context after deleting the released texture names in it. */
    static void ReleaseSDLGlobals();
    /** Deletes the released texture names (the context current). */
    static void ReleaseTextures();

    //==========================================================================
    // Data

    /** Device size: the painting size times the scale, rounded (halves to even). */
    int DeviceWidth = 0;
    int DeviceHeight = 0;
    /** Painting size in drawing units. */
    int PaintWidth = 0;
    int PaintHeight = 0;
    double ScaleX = 1.0;
    double ScaleY = 1.0;
    /** Either scale differs from 1 by 1e-10 or more. */
    bool Scaled = false;
    /** The window painted; not owned. */
    MControl* WindowControl = nullptr;
    /** The control core, asked whether the window is active and for its style; not owned. */
    MWindowSystemClient* Client = nullptr;
    /** Inclusive, in drawing units, stored as given. */
    MRectT<int> ClipRect{0, 0, -1, -1};
    /** The clip changed since the scissor box was set. */
    bool ClipPending = false;
    /**
     * A picture's texture is still bound from the last draw: the next picture may use the same
     * one without a change of state (every change costs a software OpenGL a copy of its whole
     * state), and drawing without a picture unbinds it first.
     */
    bool TextureBound = false;
    /** Vertices sent for the open line strip of LineTo and LineToF; 0 when none is open. */
    int OpenLineCount = 0;

    /** Work arrays, grown to the largest size needed and never shrunk. */
    std::vector<double> SineTable;
    std::vector<double> CosineTable;
    std::vector<MVector2DT<double>> LineShifts;
    std::vector<MVector2DT<float>> Vertices;
    std::vector<MVector2DT<float>> SecondVertices;
    std::vector<MColor> Colors;

    /** Corner masks of FillRoundRectangle by radius (mask k - 1 for radius k), built on first use. */
    MArray<MAlphaMask, 64> CornerMasks;
    /** Disc masks of FillCircle by radius (mask k - 1 for radius k), built on first use. */
    MArray<MAlphaMask, 64> CircleMasks;

    /** False for None and values outside the operations, which paint nothing (as in the software drawer). */
    static bool Paints(MColorOp::Enum op) noexcept;

private:
    /** UpdateBeforeDrawing and op's blending; false (and nothing set) when op paints nothing. */
    bool Prepare(MColorOp::Enum op);
    /** The same, and the colour, for drawing without a picture (no texture bound). */
    bool Prepare(MColor color, MColorOp::Enum op);
    /** Unbinds the texture a picture left bound (TextureBound). */
    void UnbindTexture();
    /**
     * Prepares the colour and operation and draws as quads the spans of the polygon that `fill`
     * hands to the raster's polygon engine (defined and used in MDrawerOpenGLShapes.cpp only).
     */
    template <class Fill>
    void FillAsRaster(MColor color, MColorOp::Enum op, Fill&& fill);
    /** LineTo and LineToF: opens the strip with the line's set-up, or shades towards point in its colour. */
    template <class TPoint>
    void AddLineVertex(const TPoint& point, const MLineParams& params);
    /** Line and LineF. */
    template <class TPoint>
    void DrawSegment(const TPoint& from, const TPoint& to, const MLineParams& params);
};
