#include "graphics/MFont.h"
#include "graphics/MFontProcessor.h"
#include "kernel/MFileStream.h"

#include <benchmark/benchmark.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

//==============================================================================
// Text measurement with a warm glyph cache: 10^4 characters measured by MFont::GetTextWidth and
// GetTextLengthToFit (codes below 256 from the direct table, Latin Extended-A from the bucket
// map), beside FreeType's own cheapest measurement of the same characters (FT_Get_Advance from
// the font's metrics table, unhinted) and beside a cold cache (a new processor rendering the
// printable ASCII glyphs). The font is the DejaVu Sans copy of the test fixtures.
//==============================================================================

namespace
{
constexpr int TextLength = 10000;

std::string FontPath()
{
    return KESTOWE_SOURCE_DIR "/tests/graphics/data/fonts/DejaVuSans.ttf";
}

/** Words of the given code range separated by blanks, TextLength characters in all. */
MStringT<60> MakeText(int firstCode, int codeCount)
{
    std::vector<char16_t> characters;
    characters.reserve(TextLength);
    unsigned seed = 12345;
    while (static_cast<int>(characters.size()) < TextLength)
    {
        seed = seed * 1103515245u + 12345u;
        if ((seed >> 16) % 7 == 0)
            characters.push_back(u' ');
        else
            characters.push_back(static_cast<char16_t>(firstCode + (seed >> 16) % codeCount));
    }
    return MStringT<60>(characters.data(), TextLength);
}

/** The subsystem and one 12-point font, warmed on every character used. */
struct Fixture
{
    MFont Font;
    MStringT<60> Ascii = MakeText(33, 94);
    MStringT<60> Extended = MakeText(0x100, 0x80);
    std::string FontBytes;

    Fixture()
    {
        MFont::Init();
        std::ifstream stream(FontPath(), std::ios::binary);
        FontBytes.assign(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
        MFileStream file(MStringT<60>(FontPath().c_str()), MFileStream::FlagRead);
        Font.LoadFile(file, 0, 0, 12, 0);
        benchmark::DoNotOptimize(Font.GetTextWidth(Ascii));
        benchmark::DoNotOptimize(Font.GetTextWidth(Extended));
    }

    ~Fixture()
    {
        Font.Clear();
        MFont::Close();
    }
};

Fixture& GetFixture()
{
    static Fixture fixture;
    return fixture;
}

void BM_TextWidthWarmLowCodes(benchmark::State& state)
{
    Fixture& fixture = GetFixture();
    for (auto _ : state)
        benchmark::DoNotOptimize(fixture.Font.GetTextWidth(fixture.Ascii));
    state.SetItemsProcessed(state.iterations() * TextLength);
}
BENCHMARK(BM_TextWidthWarmLowCodes);

void BM_TextWidthWarmMapCodes(benchmark::State& state)
{
    Fixture& fixture = GetFixture();
    for (auto _ : state)
        benchmark::DoNotOptimize(fixture.Font.GetTextWidth(fixture.Extended));
    state.SetItemsProcessed(state.iterations() * TextLength);
}
BENCHMARK(BM_TextWidthWarmMapCodes);

void BM_TextLengthToFitWarm(benchmark::State& state)
{
    Fixture& fixture = GetFixture();
    int fitted = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(fixture.Font.GetTextLengthToFit(fixture.Ascii, 1 << 30, &fitted));
    state.SetItemsProcessed(state.iterations() * TextLength);
}
BENCHMARK(BM_TextLengthToFitWarm);

/** Reference: FreeType's unhinted advances straight from the metrics table, no rendering. */
void BM_FreeTypeAdvancesReference(benchmark::State& state)
{
    Fixture& fixture = GetFixture();
    FT_Face face = fixture.Font.Processor->FTFace;
    const MStringT<60>& text = fixture.Ascii;
    for (auto _ : state)
    {
        long width = 0;
        for (int i = 0; i < TextLength; ++i)
        {
            FT_Fixed advance = 0;
            FT_Get_Advance(face, FT_Get_Char_Index(face, text[i].GetCode()), FT_LOAD_NO_HINTING, &advance);
            width += advance >> 16;
        }
        benchmark::DoNotOptimize(width);
    }
    state.SetItemsProcessed(state.iterations() * TextLength);
}
BENCHMARK(BM_FreeTypeAdvancesReference);

/** A cold cache: a new processor renders the 95 printable ASCII glyphs before measuring. */
void BM_TextWidthColdCache(benchmark::State& state)
{
    Fixture& fixture = GetFixture();
    for (auto _ : state)
    {
        MFontProcessor processor;
        processor.Load(reinterpret_cast<unsigned char*>(fixture.FontBytes.data()), static_cast<int>(fixture.FontBytes.size()));
        processor.SetSize(12, 0);
        int width = 0;
        for (int code = 32; code < 127; ++code)
            width += processor.GetCharacter(code)->AdvanceX / 64;
        benchmark::DoNotOptimize(width);
    }
    state.SetItemsProcessed(state.iterations() * 95);
}
BENCHMARK(BM_TextWidthColdCache);
} // namespace
