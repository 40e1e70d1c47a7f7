// The images of the built-in style package: check marks, radio marks, the knob strip, the list
// check marks and the five message bitmaps. Marks are drawn white so that the package can colour
// them with the text colour; the message bitmaps use the package's fixed red, green and blue.

#include "Artwork.h"
#include "ArtworkPen.h"

#include <algorithm>
#include <cmath>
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

/** An RGBA picture built by laying coverage masks over each other in one colour each. */
class Layers
{
public:
    Layers(int width, int height) : Width(width), Height(height), Pixels(static_cast<size_t>(width) * height * 4, 0) {}

    /** Lays the canvas's coverage in the colour over what is there ("over" compositing, straight alpha). */
    void Over(const Canvas& canvas, Rgba color)
    {
        const std::vector<std::uint8_t> coverage = canvas.GetCoverage();
        for (size_t i = 0; i < coverage.size(); ++i)
        {
            const double a = coverage[i] / 255.0 * color.A / 255.0;
            if (a <= 0)
                continue;
            std::uint8_t* p = &Pixels[i * 4];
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
    }

    std::vector<std::uint8_t> EncodeTGA() const { return artwork::EncodeTGA(Width, Height, Pixels); }

private:
    int Width;
    int Height;
    std::vector<std::uint8_t> Pixels;
};

constexpr Rgba White{255, 255, 255, 255};

/** A check-box mark of 14 x 14 pixels: a frame, and inside it a tick, a bar or nothing. */
std::vector<std::uint8_t> CheckMark(int kind)
{
    Layers layers(14, 14);
    Canvas frame(14, 14, 1.0);
    frame.RoundBox(0.5, 0.5, 13.5, 13.5, 2.5);
    frame.RoundBox(1.8, 1.8, 12.2, 12.2, 1.5, Paint::Erase);
    layers.Over(frame, Rgba{255, 255, 255, 170});
    Canvas inside(14, 14, 1.0);
    if (kind == 1)
        inside.PolyLine({{3.6, 7.2}, {6, 9.6}, {10.6, 4.4}}, 2.0);
    else if (kind == 2)
        inside.Box(3.8, 6, 10.2, 8);
    layers.Over(inside, White);
    return layers.EncodeTGA();
}

/** A radio mark of 14 x 14 pixels: a ring, and a dot when on. */
std::vector<std::uint8_t> RadioMark(bool on)
{
    Layers layers(14, 14);
    Canvas ring(14, 14, 1.0);
    ring.Ring({7, 7}, 6.0, 1.3);
    layers.Over(ring, Rgba{255, 255, 255, 170});
    if (on)
    {
        Canvas dot(14, 14, 1.0);
        dot.Disc({7, 7}, 3.2);
        layers.Over(dot, White);
    }
    return layers.EncodeTGA();
}

/**
 * The knob: a vertical strip of square frames, one per step of the value. Each frame holds the
 * dark body, the track of the ring over 270 degrees and the lit part of the ring up to the value
 * with a pointer at its end.
 */
constexpr int KnobSize = 40;
constexpr int KnobFrames = 65;

std::vector<std::uint8_t> KnobStrip()
{
    Layers layers(KnobSize, KnobSize * KnobFrames);
    const double start = 225, sweep = 270; // from the lower left, clockwise
    for (int frame = 0; frame < KnobFrames; ++frame)
    {
        const double value = static_cast<double>(frame) / (KnobFrames - 1);
        const Point centre{KnobSize / 2.0, frame * KnobSize + KnobSize / 2.0};
        Canvas body(KnobSize, KnobSize * KnobFrames, 1.0), track(KnobSize, KnobSize * KnobFrames, 1.0),
            lit(KnobSize, KnobSize * KnobFrames, 1.0), pointer(KnobSize, KnobSize * KnobFrames, 1.0);
        body.Disc(centre, 12.5);
        track.Arc(centre, 17, 3, start, start + sweep);
        const double end = start + sweep * value;
        if (value > 0)
            lit.Arc(centre, 17, 3, start, end);
        const double radians = end * std::numbers::pi / 180;
        pointer.Line({centre.X + 4 * std::sin(radians), centre.Y - 4 * std::cos(radians)},
                     {centre.X + 11 * std::sin(radians), centre.Y - 11 * std::cos(radians)}, 2.2);
        layers.Over(body, Rgba{0x2A, 0x30, 0x34, 255});
        layers.Over(track, Rgba{0x1A, 0x1E, 0x21, 255});
        layers.Over(lit, Rgba{0x1C, 0x9C, 0xC4, 255});
        layers.Over(pointer, White);
    }
    return layers.EncodeTGA();
}

/** A list check mark of 13 x 13 pixels as a coverage mask. */
std::vector<std::uint8_t> ListMark(int kind)
{
    Canvas canvas(13, 13, 1.0);
    canvas.Frame(1, 1, 12, 12, 1.1);
    if (kind == 1)
        canvas.PolyLine({{3.3, 6.6}, {5.5, 8.8}, {9.7, 4.2}}, 1.7);
    else if (kind == 2)
        canvas.Box(3.5, 5.5, 9.5, 7.5);
    return EncodeMask(13, 13, canvas.GetCoverage());
}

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
    images.push_back({"knob", KnobStrip()});
    images.push_back({"iconoff", ListMark(0)});
    images.push_back({"iconon", ListMark(1)});
    images.push_back({"icongrayed", ListMark(2)});
    const char* const messages[] = {"bitmapyes", "bitmapno", "bitmapnotice", "bitmapquestion", "bitmapexclamation"};
    for (int i = 0; i < 5; ++i)
        images.push_back({messages[i], MessageBitmap(i)});
    return images;
}
} // namespace artwork
