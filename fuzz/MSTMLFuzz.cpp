// Fuzzes styled-text markup: parsing, measuring and painting. The first input byte chooses the
// options (bit 0 single-line document, bit 1 painted inverted, bits 2-4 the paint width), the
// rest is the markup, each byte one Latin-1 character. Whatever the markup, the document must
// load (or throw the tokenizer's MException), measure and paint through the software drawer
// into a small bitmap without crashing, hanging or growing without bound, and a copy must
// paint the same pixels.
#include "FuzzSupport.h"

#include "../tests/mwindows/markup/MarkupTestSupport.h"
#include "kernel/MException.h"
#include "mwindows/markup/MSTML.h"
#include "raster/MDrawerToMBitmap.h"

#include <cstdint>
#include <cstring>

namespace
{
using FuzzDrawer = MarkupTest::StyledDrawer<MDrawerToMBitmap>;

MBitmap PaintDocument(MSTML& document, MarkupTest::Style& style, int width, bool inverted)
{
    MBitmap bitmap(MVector2DT<int>(96, 64));
    bitmap.FillRectangleFast(MRectT<int>(0, 0, 95, 63), MColor(0, 0, 0, 255));
    FuzzDrawer drawer(style, &bitmap);
    document.Paint(drawer, MRectT<int>(2, 2, width + 1, 61), inverted, MStdFont::Default, MColor(0, 0, 0, 0));
    return bitmap;
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t options = data[0];
    static MarkupTest::Style style;
    static MBitmap picture(MVector2DT<int>(5, 3));
    static MAlphaMask mask;
    if (mask.Size.X == 0)
        mask.Create(MVector2DT<int>(4, 6));

    MSTML document;
    // Laying out and painting is many times slower in this instrumented build than in the
    // program: a smaller bound on tag-set replays keeps every document small, and reaching it
    // takes the same paths.
    document.ReplayLimit = 1024;
    document.SingleLine = (options & 1) != 0;
    document.AddImage(1, &picture, nullptr);
    document.AddImage(2, nullptr, &mask);
    try
    {
        document.Load(MStringT<60>(reinterpret_cast<const char*>(data + 1), static_cast<int>(size - 1)));
    }
    catch (MException&)
    {
        // A syntax error of the tokenizer: what was built before it is laid out all the same.
    }

    const int width = 8 + 12 * ((options >> 2) & 7);
    const bool inverted = (options & 2) != 0;
    FuzzDrawer measuring(style);
    MSTMLState state = MarkupTest::State(document, measuring);
    int used = 0;
    document.ComputeMinimalHeight(state, width, used);
    document.ComputeTotallyMinimalWidth(state);
    document.ComputeTotallyMinimalHeight(state);
    document.GetWidth(measuring, 40, MStdFont::Normal);

    const MBitmap painted = PaintDocument(document, style, width, inverted);
    MSTML copy(document);
    const MBitmap again = PaintDocument(copy, style, width, inverted);
    FuzzRequire(std::memcmp(painted.Items.get(), again.Items.get(), 96 * 64 * 4) == 0,
                "a copy of a document paints the same pixels");
    return 0;
}
