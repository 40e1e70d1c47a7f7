// The images of the built-in style package. Control pieces are drawn in greys at twice their
// design size (the package loads them with Oversampling 2, so they stay sharp at any factor); the
// package pulls them towards its main colours, so that one drawing serves every colour scheme:
//   - pieces pulled towards main colour 0 (bodies) are drawn at about 1.29 times the brightness
//     they should end up with, since a full-brightness pull towards 505C63 scales brightness by
//     199/256;
//   - pieces pulled towards main colour 3 (highlights) are drawn near mid grey, which that pull
//     turns into the highlight colour itself;
//   - marks and thumbs pulled towards main colour 2 (text and shapes) are drawn white or light grey.
// The knob and rotator strips keep their own colours; the package turns their hue towards main
// colour 3. Their alpha planes are stored apart, as "<id>alpha" items.

#include "Artwork.h"
#include "ArtworkPen.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <stdexcept>

namespace artwork
{
namespace
{
struct Rgba
{
    std::uint8_t R, G, B, A;
};

constexpr Rgba Grey(int value, int alpha = 255)
{
    return Rgba{static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value),
                static_cast<std::uint8_t>(alpha)};
}

constexpr Rgba White{255, 255, 255, 255};

/** Control pieces are drawn at this many pixels per design pixel. */
constexpr int Over = 2;

/** An RGBA picture built by laying coverage masks over each other, each in one colour or a shading. */
class Layers
{
public:
    Layers(int width, int height) : Width(width), Height(height), Pixels(static_cast<size_t>(width) * height * 4, 0) {}

    int GetWidth() const noexcept { return Width; }
    int GetHeight() const noexcept { return Height; }
    std::vector<std::uint8_t>& GetPixels() noexcept { return Pixels; }
    const std::vector<std::uint8_t>& GetPixels() const noexcept { return Pixels; }

    /** Lays the canvas's coverage in the colour over what is there ("over" compositing, straight alpha). */
    void Over(const Canvas& canvas, Rgba color)
    {
        Over(canvas, [color](int, int) { return color; });
    }

    /** The same with a colour per pixel (x, y in pixels), for gradients. */
    void Over(const Canvas& canvas, const std::function<Rgba(int, int)>& shade)
    {
        const std::vector<std::uint8_t> coverage = canvas.GetCoverage();
        for (int y = 0; y < Height; ++y)
            for (int x = 0; x < Width; ++x)
            {
                const size_t i = static_cast<size_t>(y) * Width + x;
                if (coverage[i] != 0)
                    Blend(&Pixels[i * 4], shade(x, y), coverage[i]);
            }
    }

    /**
     * Recolours what is there under a coverage mask without changing its alpha: a pixel
     * takes the colour in the share its coverage has of the pixel's own alpha (for the lit part of
     * a groove, which must keep the groove's outline).
     */
    void Tint(const std::vector<std::uint8_t>& coverage, Rgba color)
    {
        for (size_t i = 0; i < coverage.size(); ++i)
        {
            std::uint8_t* p = &Pixels[i * 4];
            if (coverage[i] == 0 || p[3] == 0)
                continue;
            const double t = std::min(1.0, static_cast<double>(coverage[i]) / p[3]);
            const auto mix = [t](std::uint8_t bottom, std::uint8_t top) {
                return static_cast<std::uint8_t>(std::lround(bottom + (top - bottom) * t));
            };
            p[0] = mix(p[0], color.R);
            p[1] = mix(p[1], color.G);
            p[2] = mix(p[2], color.B);
        }
    }

    /** Gives fully transparent pixels the colour of a visible neighbour, so that scaling leaves no dark fringes. */
    void Bleed()
    {
        for (int pass = 0; pass < 3; ++pass)
        {
            std::vector<std::uint8_t> next = Pixels;
            for (int y = 0; y < Height; ++y)
                for (int x = 0; x < Width; ++x)
                {
                    std::uint8_t* p = &next[(static_cast<size_t>(y) * Width + x) * 4];
                    if (p[3] != 0 || (p[0] | p[1] | p[2]) != 0)
                        continue;
                    for (const auto& [dx, dy] : {std::pair(-1, 0), std::pair(1, 0), std::pair(0, -1), std::pair(0, 1)})
                    {
                        const int sx = x + dx, sy = y + dy;
                        if (sx < 0 || sy < 0 || sx >= Width || sy >= Height)
                            continue;
                        const std::uint8_t* q = &Pixels[(static_cast<size_t>(sy) * Width + sx) * 4];
                        if (q[3] != 0 || (q[0] | q[1] | q[2]) != 0)
                        {
                            std::copy(q, q + 3, p);
                            break;
                        }
                    }
                }
            Pixels = std::move(next);
        }
    }

    /** The picture turned a quarter to the right (for the vertical twins of horizontal pieces). */
    Layers RotatedRight() const
    {
        Layers turned(Height, Width);
        for (int y = 0; y < Height; ++y)
            for (int x = 0; x < Width; ++x)
            {
                const std::uint8_t* from = &Pixels[(static_cast<size_t>(y) * Width + x) * 4];
                const int tx = Height - 1 - y, ty = x;
                std::copy(from, from + 4, &turned.Pixels[(static_cast<size_t>(ty) * Height + tx) * 4]);
            }
        return turned;
    }

    std::vector<std::uint8_t> EncodeTGA() const { return artwork::EncodeTGA(Width, Height, Pixels); }

private:
    static void Blend(std::uint8_t* p, Rgba color, int coverage)
    {
        const double a = coverage / 255.0 * color.A / 255.0;
        if (a <= 0)
            return;
        const double below = p[3] / 255.0;
        const double out = a + below * (1 - a);
        const auto mix = [&](std::uint8_t top, std::uint8_t bottom) {
            return static_cast<std::uint8_t>(std::lround((top * a + bottom * below * (1 - a)) / out));
        };
        p[0] = mix(color.R, p[0]);
        p[1] = mix(color.G, p[1]);
        p[2] = mix(color.B, p[2]);
        p[3] = static_cast<std::uint8_t>(std::lround(out * 255));
    }

    int Width;
    int Height;
    std::vector<std::uint8_t> Pixels;
};

/** A canvas over a piece of w x h design pixels drawn at twice the size. */
Canvas PieceCanvas(double w, double h)
{
    return Canvas(static_cast<int>(w * Over), static_cast<int>(h * Over), Over);
}

/** A vertical gradient between two greys over the design rows top to bottom (y in pixels). */
std::function<Rgba(int, int)> Vertical(int topValue, int bottomValue, double top, double bottom)
{
    return [=](int, int y) {
        const double t = std::clamp(((y + 0.5) / Over - top) / (bottom - top), 0.0, 1.0);
        return Grey(static_cast<int>(std::lround(topValue + (bottomValue - topValue) * t)));
    };
}

/** Fully drawn: the TGA of the picture after its transparent pixels took their neighbours' colours. */
std::vector<std::uint8_t> Finish(Layers& layers)
{
    layers.Bleed();
    return layers.EncodeTGA();
}

//==============================================================================
// Marks

/**
 * A check-box mark of 18 x 18 design pixels: a frame of 14 in the middle, and inside it a tick, a
 * bar or nothing. The margin around the frame holds the package's focus ring.
 */
std::vector<std::uint8_t> CheckMark(int kind)
{
    Layers layers(18 * Over, 18 * Over);
    Canvas frame = PieceCanvas(18, 18);
    frame.RoundBox(2.5, 2.5, 15.5, 15.5, 2.5);
    frame.RoundBox(3.8, 3.8, 14.2, 14.2, 1.5, Paint::Erase);
    layers.Over(frame, Grey(255, 170));
    Canvas inside = PieceCanvas(18, 18);
    if (kind == 1)
        inside.PolyLine({{5.6, 9.2}, {8, 11.6}, {12.6, 6.4}}, 2.0);
    else if (kind == 2)
        inside.Box(5.8, 8, 12.2, 10);
    layers.Over(inside, White);
    return Finish(layers);
}

/**
 * A radio mark of 18 x 18 design pixels: a ring of 14 in the middle, and a dot when on. The margin
 * holds the focus ring.
 */
std::vector<std::uint8_t> RadioMark(bool on)
{
    Layers layers(18 * Over, 18 * Over);
    Canvas ring = PieceCanvas(18, 18);
    ring.Ring({9, 9}, 6.0, 1.3);
    layers.Over(ring, Grey(255, 170));
    if (on)
    {
        Canvas dot = PieceCanvas(18, 18);
        dot.Disc({9, 9}, 3.2);
        layers.Over(dot, White);
    }
    return Finish(layers);
}

/** A list check mark of 13 x 13 pixels as a coverage mask, its frame on the edge so that it fills its place. */
std::vector<std::uint8_t> ListMark(int kind)
{
    Canvas canvas(13, 13, 1.0);
    canvas.Frame(0, 0, 13, 13, 1.1);
    if (kind == 1)
        canvas.PolyLine({{3.3, 6.6}, {5.5, 8.8}, {9.7, 4.2}}, 1.7);
    else if (kind == 2)
        canvas.Box(3.5, 5.5, 9.5, 7.5);
    return EncodeMask(13, 13, canvas.GetCoverage());
}

//==============================================================================
// Buttons, caption buttons, menus, tabs and splitters

/**
 * The button body, 24 x 24 design pixels with corners of 8 (a nine-slice): a dark outline, a body
 * shaded from `top` to `bottom` and, when raised, a thin light edge along the top inside.
 */
std::vector<std::uint8_t> ButtonPiece(int top, int bottom, int outline, bool raised)
{
    Layers layers(24 * Over, 24 * Over);
    Canvas edge = PieceCanvas(24, 24), body = PieceCanvas(24, 24);
    edge.RoundBox(0, 0, 24, 24, 4.5);
    body.RoundBox(1, 1, 23, 23, 3.5);
    layers.Over(edge, Grey(outline));
    layers.Over(body, Vertical(top, bottom, 1, 23));
    if (raised)
    {
        Canvas light = PieceCanvas(24, 24);
        light.RoundBox(1, 1, 23, 23, 3.5);
        light.RoundBox(1, 2, 23, 24, 3.5, Paint::Erase);
        layers.Over(light, Grey(255, 70));
    }
    return Finish(layers);
}

/** A plain rounded square of `size` design pixels (caption buttons and selection marks), white. */
std::vector<std::uint8_t> RoundFill(double size, double radius, int value)
{
    Layers layers(static_cast<int>(size * Over), static_cast<int>(size * Over));
    Canvas shape = PieceCanvas(size, size);
    shape.RoundBox(0, 0, size, size, radius);
    layers.Over(shape, Grey(value));
    return Finish(layers);
}

/** The drop-down menu body, 24 x 24 design pixels: a dark rounded panel with a lighter rim. */
std::vector<std::uint8_t> MenuPiece()
{
    Layers layers(24 * Over, 24 * Over);
    Canvas rim = PieceCanvas(24, 24), body = PieceCanvas(24, 24);
    rim.RoundBox(0, 0, 24, 24, 4.5);
    body.RoundBox(1, 1, 23, 23, 3.5);
    layers.Over(rim, Grey(104));
    layers.Over(body, Grey(66));
    return Finish(layers);
}

/** A tab, 16 x 20 design pixels: rounded at the top, open at the bottom, with a light top edge. */
std::vector<std::uint8_t> TabPiece(int value, int edgeAlpha)
{
    Layers layers(16 * Over, 20 * Over);
    Canvas shape = PieceCanvas(16, 20), light = PieceCanvas(16, 20);
    shape.RoundBox(0.5, 0, 15.5, 26, 4);
    light.RoundBox(0.5, 0, 15.5, 26, 4);
    light.RoundBox(0.5, 1, 15.5, 27, 4, Paint::Erase);
    layers.Over(shape, Vertical(value + 8, value, 0, 20));
    layers.Over(light, Grey(255, edgeAlpha));
    return Finish(layers);
}

/** The grip of a splitter between columns, 8 x 16 design pixels: a short rounded line in the middle. */
Layers SplitterPiece()
{
    Layers layers(8 * Over, 16 * Over);
    Canvas line = PieceCanvas(8, 16);
    line.RoundBox(3, 1, 5, 15, 1);
    layers.Over(line, White);
    layers.Bleed();
    return layers;
}

//==============================================================================
// Scroll bars, trackers and progress bars

/** The horizontal scroll-bar track, 32 x 12 design pixels: a dark groove with an arrow in each 14-pixel end. */
Layers ScrollTrack()
{
    Layers layers(32 * Over, 12 * Over);
    Canvas groove = PieceCanvas(32, 12), arrows = PieceCanvas(32, 12);
    groove.RoundBox(0, 0, 32, 12, 6);
    arrows.PolyLine({{8.2, 3.4}, {5.6, 6}, {8.2, 8.6}}, 1.5);
    arrows.PolyLine({{23.8, 3.4}, {26.4, 6}, {23.8, 8.6}}, 1.5);
    layers.Over(groove, Grey(44));
    layers.Over(arrows, Grey(200, 210));
    layers.Bleed();
    return layers;
}

/** The horizontal scroll-bar thumb, 16 x 12 design pixels: a pill inside the groove. */
Layers ScrollThumb()
{
    Layers layers(16 * Over, 12 * Over);
    Canvas thumb = PieceCanvas(16, 12);
    thumb.RoundBox(1, 2.5, 15, 9.5, 2.5);
    layers.Over(thumb, Grey(186));
    layers.Bleed();
    return layers;
}

/** A horizontal tracker's groove or its lit part, 16 x 16 design pixels: a 4-pixel bar across the middle. */
std::vector<std::uint8_t> TrackerBar(int value, bool shaded)
{
    Layers layers(16 * Over, 16 * Over);
    Canvas bar = PieceCanvas(16, 16);
    bar.RoundBox(0.5, 6, 15.5, 10, 2);
    if (shaded)
        layers.Over(bar, Vertical(value + 14, value - 6, 6, 10));
    else
        layers.Over(bar, Grey(value));
    return Finish(layers);
}

/** The tracker's thumb, 16 x 16 design pixels: a light disc with a soft shadow. */
std::vector<std::uint8_t> TrackerThumb()
{
    Layers layers(16 * Over, 16 * Over);
    Canvas shadow = PieceCanvas(16, 16), rim = PieceCanvas(16, 16), body = PieceCanvas(16, 16);
    shadow.Disc({8, 8.6}, 7.4);
    rim.Disc({8, 8}, 6.6);
    body.Disc({8, 8}, 5.6);
    layers.Over(shadow, Grey(0, 70));
    layers.Over(rim, Grey(150));
    layers.Over(body, Vertical(246, 222, 2.4, 13.6));
    return Finish(layers);
}

/** The progress bar's track or its filled part, 16 x 12 design pixels with corners of 4. */
std::vector<std::uint8_t> ProgressPiece(bool filled)
{
    Layers layers(16 * Over, 12 * Over);
    Canvas shape = PieceCanvas(16, 12), edge = PieceCanvas(16, 12);
    shape.RoundBox(0, 0, 16, 12, 3.5);
    edge.RoundBox(0, 0, 16, 12, 3.5);
    edge.RoundBox(0, 1, 16, 13, 3.5, Paint::Erase);
    if (filled)
    {
        layers.Over(shape, Vertical(150, 118, 0, 12));
        layers.Over(edge, Grey(255, 80));
    }
    else
    {
        layers.Over(shape, Grey(44));
        layers.Over(edge, Grey(0, 90));
    }
    return Finish(layers);
}

//==============================================================================
// Knobs and rotators

/** Frames of 40 x 40 design pixels (drawn at twice that), one per step of the value. */
constexpr int DialSize = 40 * Over;
constexpr int DialFrames = 65;
constexpr double DialStart = 225, DialSweep = 270; // from the lower left, clockwise

/** Copies a frame-sized picture into frame `frame` of a strip. */
void PutFrame(Layers& strip, const Layers& frame, int index)
{
    std::vector<std::uint8_t>& pixels = strip.GetPixels();
    const std::vector<std::uint8_t>& source = frame.GetPixels();
    std::copy(source.begin(), source.end(), pixels.begin() + static_cast<std::ptrdiff_t>(index) * source.size());
}

Point OnCircle(Point centre, double radius, double degrees)
{
    const double radians = degrees * std::numbers::pi / 180;
    return Point{centre.X + radius * std::sin(radians), centre.Y - radius * std::cos(radians)};
}

/**
 * A dial strip. The knob: a dark body with a light pointer inside a groove ring that lights up to
 * the value. The rotator: a larger body with a lit dot as its pointer and a thin ring outside.
 */
Layers DialStrip(bool rotator)
{
    const Point centre{20, 20};
    // The outermost two design pixels stay clear for the focus ring the package draws around the dial.
    const double ringRadius = rotator ? 17.2 : 16.2, ringWidth = rotator ? 1.6 : 3.2;
    const double bodyRadius = rotator ? 14.4 : 12.2;
    const Rgba litColour{0x1C, 0x9C, 0xC4, 255};

    Layers still(DialSize, DialSize);
    {
        Canvas track(DialSize, DialSize, Over), shadow(DialSize, DialSize, Over), body(DialSize, DialSize, Over),
            light(DialSize, DialSize, Over);
        track.Arc(centre, ringRadius, ringWidth, DialStart, DialStart + DialSweep);
        shadow.Disc({centre.X, centre.Y + 0.8}, bodyRadius + 1.2);
        body.Disc(centre, bodyRadius);
        light.Arc(centre, bodyRadius - 0.6, 1.0, 290, 430);
        still.Over(track, Rgba{0x1A, 0x1E, 0x21, 255});
        still.Over(shadow, Grey(0, 110));
        const int top = rotator ? 0x56 : 0x48, bottom = rotator ? 0x34 : 0x2C;
        still.Over(body, [&](int, int y) {
            const double t = std::clamp((y / double(Over) - (centre.Y - bodyRadius)) / (2 * bodyRadius), 0.0, 1.0);
            const auto channel = [&](int offset) {
                return static_cast<std::uint8_t>(std::lround(top + offset + (bottom - top) * t));
            };
            return Rgba{channel(0), channel(8), channel(12), 255};
        });
        still.Over(light, Grey(255, 40));
    }

    still.Bleed();

    // The lit part of the groove: each sample of the groove is lit from the angle it lies at (the
    // round ends from the start and the end of the sweep), so that the frames need no drawing of
    // their own and the lit part keeps the groove's outline.
    constexpr int Samples = 4;
    std::vector<double> litFrom(static_cast<size_t>(DialSize) * DialSize * Samples * Samples, 1e9);
    const double inner = ringRadius - ringWidth / 2, outer = ringRadius + ringWidth / 2;
    const Point first = OnCircle(centre, ringRadius, DialStart), last = OnCircle(centre, ringRadius, DialStart + DialSweep);
    for (int y = 0; y < DialSize * Samples; ++y)
        for (int x = 0; x < DialSize * Samples; ++x)
        {
            const Point p{(x + 0.5) / (Over * Samples), (y + 0.5) / (Over * Samples)};
            const double distance = std::hypot(p.X - centre.X, p.Y - centre.Y);
            double angle = std::atan2(p.X - centre.X, centre.Y - p.Y) * 180 / std::numbers::pi;
            while (angle < DialStart)
                angle += 360;
            double& from = litFrom[((static_cast<size_t>(y / Samples) * DialSize + x / Samples) * Samples + y % Samples) *
                                       Samples + x % Samples];
            if (std::hypot(p.X - first.X, p.Y - first.Y) <= ringWidth / 2)
                from = DialStart;
            else if (distance >= inner && distance <= outer && angle <= DialStart + DialSweep)
                from = angle;
            else if (std::hypot(p.X - last.X, p.Y - last.Y) <= ringWidth / 2)
                from = DialStart + DialSweep;
        }

    Layers strip(DialSize, DialSize * DialFrames);
    Canvas pointer(DialSize, DialSize, Over);
    std::vector<std::uint8_t> lit(static_cast<size_t>(DialSize) * DialSize);
    for (int frame = 0; frame < DialFrames; ++frame)
    {
        const double value = static_cast<double>(frame) / (DialFrames - 1);
        const double end = DialStart + DialSweep * value;
        Layers picture = still;
        if (value > 0)
        {
            for (size_t i = 0; i < lit.size(); ++i)
            {
                const double* samples = &litFrom[i * Samples * Samples];
                const int count = static_cast<int>(std::count_if(samples, samples + Samples * Samples,
                                                                 [end](double from) { return from <= end; }));
                lit[i] = static_cast<std::uint8_t>((count * 255 + Samples * Samples / 2) / (Samples * Samples));
            }
            picture.Tint(lit, litColour);
        }
        // One canvas serves every frame: the pointer is erased again after it was laid down.
        for (const Paint paint : {Paint::Ink, Paint::Erase})
        {
            if (rotator)
                pointer.Disc(OnCircle(centre, 10.8, end), 2.2, paint);
            else
                pointer.Line(OnCircle(centre, 4.5, end), OnCircle(centre, 10.5, end), 2.2, paint);
            if (paint == Paint::Ink)
                picture.Over(pointer, rotator ? Rgba{0x5C, 0xD4, 0xF4, 255} : Grey(242));
        }
        PutFrame(strip, picture, frame);
    }
    return strip;
}

/**
 * A strip split for storage with its alpha apart: the colours as an opaque TGA, and the alpha of
 * the first frame followed by each later frame's alpha as the difference to the first frame's,
 * offset by 128 (the way the style decodes it), as a zlib stream.
 */
void SplitStrip(const Layers& strip, std::vector<std::uint8_t>& colours, std::vector<std::uint8_t>& alphas)
{
    const std::vector<std::uint8_t>& pixels = strip.GetPixels();
    std::vector<std::uint8_t> opaque = pixels;
    const size_t count = pixels.size() / 4, period = static_cast<size_t>(strip.GetWidth()) * strip.GetWidth();
    std::vector<std::uint8_t> plane(count);
    for (size_t i = 0; i < count; ++i)
    {
        const std::uint8_t alpha = pixels[i * 4 + 3];
        plane[i] = i < period ? alpha : static_cast<std::uint8_t>(alpha - pixels[(i % period) * 4 + 3] - 128);
        opaque[i * 4 + 3] = 255;
    }
    colours = EncodeTGA(strip.GetWidth(), strip.GetHeight(), opaque);
    alphas = Compress(plane);
}

//==============================================================================
// Message bitmaps

/** A message bitmap of 48 x 48 pixels: a coloured disc (a triangle for the warning) with a white sign. */
std::vector<std::uint8_t> MessageBitmap(int kind)
{
    constexpr Rgba Green{0x70, 0xD7, 0xAE, 255}, Red{0x78, 0x48, 0x57, 255}, Blue{0x84, 0xDC, 0xEA, 255},
        Amber{0xE8, 0xB0, 0x4C, 255}, Ink{0x17, 0x17, 0x17, 255};
    Layers layers(48, 48);
    Canvas shape(48, 48, 1.0), sign(48, 48, 1.0);
    Rgba colour = Blue, signColour = Ink;
    switch (kind)
    {
        case 0: // yes
            shape.Disc({24, 24}, 22);
            sign.PolyLine({{13.5, 24.5}, {21, 32}, {35, 16.5}}, 5);
            colour = Green;
            break;
        case 1: // no
            shape.Disc({24, 24}, 22);
            sign.Line({15.5, 15.5}, {32.5, 32.5}, 5);
            sign.Line({32.5, 15.5}, {15.5, 32.5}, 5);
            colour = Red;
            signColour = White;
            break;
        case 2: // notice
            shape.Disc({24, 24}, 22);
            sign.Disc({24, 13.5}, 3.2);
            sign.RoundBox(21.2, 19.5, 26.8, 36.5, 2.4);
            break;
        case 3: // question
            shape.Disc({24, 24}, 22);
            sign.Arc({24, 18.5}, 7, 4.8, 270, 480);
            sign.Line({24, 25.5}, {24, 28.5}, 4.8);
            sign.Disc({24, 35.5}, 3);
            break;
        case 4: // exclamation
            shape.Polygon({{24, 2.5}, {46, 43}, {2, 43}});
            sign.RoundBox(21.4, 14, 26.6, 31, 2.4);
            sign.Disc({24, 36.5}, 3);
            colour = Amber;
            break;
        default: throw std::logic_error("no such message bitmap");
    }
    layers.Over(shape, colour);
    layers.Over(sign, signColour);
    return layers.EncodeTGA();
}
} // namespace

std::vector<PackageImage> DrawPackageImages()
{
    std::vector<PackageImage> images;
    images.push_back({"checkoff", CheckMark(0)});
    images.push_back({"checkon", CheckMark(1)});
    images.push_back({"checkgrayed", CheckMark(2)});
    images.push_back({"radiooff", RadioMark(false)});
    images.push_back({"radioon", RadioMark(true)});
    images.push_back({"iconoff", ListMark(0)});
    images.push_back({"iconon", ListMark(1)});
    images.push_back({"icongrayed", ListMark(2)});

    images.push_back({"button", ButtonPiece(172, 150, 52, true)});
    images.push_back({"buttonpressed", ButtonPiece(118, 134, 60, false)});
    images.push_back({"captionbutton", RoundFill(16, 3, 255)});
    images.push_back({"menu", MenuPiece()});
    images.push_back({"selection", RoundFill(16, 3, 130)});
    images.push_back({"tab", TabPiece(92, 28)});
    images.push_back({"tabselected", TabPiece(126, 60)});
    Layers splitter = SplitterPiece();
    images.push_back({"vsplitter", splitter.EncodeTGA()});
    images.push_back({"hsplitter", splitter.RotatedRight().EncodeTGA()});

    const Layers track = ScrollTrack(), thumb = ScrollThumb();
    images.push_back({"hscrolltrack", track.EncodeTGA()});
    images.push_back({"vscrolltrack", track.RotatedRight().EncodeTGA()});
    images.push_back({"hscrollthumb", thumb.EncodeTGA()});
    images.push_back({"vscrollthumb", thumb.RotatedRight().EncodeTGA()});
    images.push_back({"trackergroove", TrackerBar(40, false)});
    images.push_back({"trackerfill", TrackerBar(136, true)});
    images.push_back({"trackerthumb", TrackerThumb()});
    images.push_back({"progresstrack", ProgressPiece(false)});
    images.push_back({"progressfill", ProgressPiece(true)});

    for (const char* dial : {"knob", "rotator"})
    {
        PackageImage colours{dial, {}}, alphas{std::string(dial) + "alpha", {}, true};
        SplitStrip(DialStrip(colours.Id == "rotator"), colours.Bytes, alphas.Bytes);
        images.push_back(std::move(colours));
        images.push_back(std::move(alphas));
    }

    const char* const messages[] = {"bitmapyes", "bitmapno", "bitmapnotice", "bitmapquestion", "bitmapexclamation"};
    for (int i = 0; i < 5; ++i)
        images.push_back({messages[i], MessageBitmap(i)});
    return images;
}
} // namespace artwork
