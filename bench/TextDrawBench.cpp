// Text of 10,000 glyphs with a warm glyph cache (DejaVu Sans at 13 points from the test
// fixtures): measurement (MFont::GetTextSize) beside the plain width sum, the layout walk
// alone, and drawing through the software drawer beside the floor of painting the same glyph
// masks at known positions.

#include "graphics/MAlphaMask.h"
#include "graphics/MBitmap.h"
#include "graphics/MFont.h"
#include "graphics/MRenderingDrawer.h"
#include "kernel/MFileStream.h"
#include "raster/MColorOp.h"
#include "raster/MDrawerToMBitmap.h"
#include "raster/MRasterTransform.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr int GlyphCount = 10000;
const MRectT<int> Page(0, 0, 1023, 2047);

/** The font, loaded once; FreeType stays initialised for the whole run. */
MFont& Font()
{
    static std::unique_ptr<MFont> font = [] {
        MFont::Init();
        const std::string path = KESTOWE_SOURCE_DIR "/tests/graphics/data/fonts/DejaVuSans.ttf";
        MFileStream file(MStringT<60>(path.data(), static_cast<int>(path.size())), MFileStream::FlagRead);
        auto loaded = std::make_unique<MFont>();
        loaded->LoadFile(file, 0, 0, 13, 0);
        return loaded;
    }();
    return *font;
}

/** Words of ordinary prose, 10,000 characters, a paragraph break every 800. */
const MStringT<60>& Text()
{
    static const MStringT<60> text = [] {
        const std::string words = "Plug-ins are installed, updated, repaired and removed with one click; ";
        std::string result;
        while (static_cast<int>(result.size()) < GlyphCount)
        {
            result += words;
            if (result.size() % 800 < words.size())
                result += '\n';
        }
        result.resize(GlyphCount);
        return MStringT<60>(result.data(), static_cast<int>(result.size()));
    }();
    return text;
}

MBitmap& Target()
{
    static MBitmap target(MVector2DT<int>(Page.Right + 1, Page.Bottom + 1));
    return target;
}

void BM_MeasureTextSize(benchmark::State& state)
{
    MFont& font = Font();
    font.GetTextSize(Text());
    for (auto _ : state)
        benchmark::DoNotOptimize(font.GetTextSize(Text()));
    state.SetItemsProcessed(state.iterations() * GlyphCount);
}
BENCHMARK(BM_MeasureTextSize);

/** The floor of measuring: the plain sum of the character widths (no lines). */
void BM_Floor_TextWidth(benchmark::State& state)
{
    MFont& font = Font();
    for (auto _ : state)
        benchmark::DoNotOptimize(font.GetTextWidth(Text()));
    state.SetItemsProcessed(state.iterations() * GlyphCount);
}
BENCHMARK(BM_Floor_TextWidth);

void BM_LayoutWalk(benchmark::State& state)
{
    MFont& font = Font();
    for (auto _ : state)
    {
        MRenderingStringSource source(Text(), &font);
        MRenderingDrawer layout(Page, source, MRenderingFlags::HCenter | MRenderingFlags::HRight);
        MRenderingNextParams params;
        int items = 0;
        while (layout.GetNext(params))
            ++items;
        benchmark::DoNotOptimize(items);
    }
    state.SetItemsProcessed(state.iterations() * GlyphCount);
}
BENCHMARK(BM_LayoutWalk);

void DrawText(benchmark::State& state, MColorOp::Enum op)
{
    MFont& font = Font();
    MDrawerToMBitmap drawer(&Target());
    drawer.AlignedTextOutCore(font, Page, Text(), 0, MColor(20, 20, 20, 255), op);
    for (auto _ : state)
    {
        drawer.AlignedTextOutCore(font, Page, Text(), 0, MColor(20, 20, 20, 255), op);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * GlyphCount);
}
BENCHMARK_CAPTURE(DrawText, AlphaBlend, MColorOp::AlphaBlend);
BENCHMARK_CAPTURE(DrawText, Copy, MColorOp::Copy);

/** The floor: the same masks painted at positions worked out in advance, no layout. */
void BM_Floor_PaintMasksOnly(benchmark::State& state)
{
    MFont& font = Font();
    struct Placed
    {
        MAlphaMask* Mask;
        MVector2DT<int> At;
    };
    std::vector<Placed> placed;
    {
        MRenderingStringSource source(Text(), &font);
        MRenderingDrawer layout(Page, source, 0);
        MRenderingNextParams params;
        while (layout.GetNext(params))
            if (params.Mask != nullptr)
                placed.push_back({params.Mask, params.MaskPosition});
    }
    MBitmap& target = Target();
    const MColorOp::AlphaBlendOp op{{MColor(20, 20, 20, 255)}};
    for (auto _ : state)
    {
        for (const Placed& glyph : placed)
            target.AlphaMask(MRectT<int>(glyph.At.X, glyph.At.Y, glyph.At.X + glyph.Mask->Size.X - 1,
                                         glyph.At.Y + glyph.Mask->Size.Y - 1),
                             *glyph.Mask, MVector2DT<int>(0, 0), op);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * GlyphCount);
}
BENCHMARK(BM_Floor_PaintMasksOnly);
}
