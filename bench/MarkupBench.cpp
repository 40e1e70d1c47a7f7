// Styled-text markup with the DejaVu fixture fonts: a 50 KB help text (paragraphs, font and
// colour tags, the help window's tag sets, bullets, table rows, rules) parsed, then laid out
// at 300 and 1200 pixels, beside the floor of laying out the same words in one font alone
// (the text layout over the plain text, no markup). Also the width search of 50 menu rows.

#include "../tests/mwindows/markup/MarkupTestSupport.h"
#include "graphics/MFont.h"
#include "graphics/MRenderingDrawer.h"
#include "mwindows/markup/MSTML.h"

#include <benchmark/benchmark.h>

#include <climits>
#include <memory>
#include <string>

namespace
{
/** The test style with DejaVu fonts, loaded once; FreeType stays initialised for the whole run. */
MarkupTest::Style& FontStyle()
{
    static std::unique_ptr<MarkupTest::Style> style = [] {
        MFont::Init();
        auto made = std::make_unique<MarkupTest::Style>();
        MarkupTest::UseFixtureFonts(*made);
        return made;
    }();
    return *style;
}

/** The tag sets the help window puts in front of every help text. */
const char* const HelpTagSets =
    "<tagset name=name><l1><cred></tagset><tagset name=shortcut><p><cgreen></tagset>"
    "<tagset name=shortcutnop><cgreen></tagset><tagset name=control><cgreen></tagset>"
    "<tagset name=value><cgreen></tagset><tagset name=reference><cred><i></tagset>"
    "<tagset name=symbol><cgreen></tagset><tagset name=example><i></tagset>"
    "<tagset name=range><cgreen></tagset><tagset name=module><b><cred></tagset>";

/** A help text of about 50 KB built from one section repeated, and its words without markup. */
struct HelpText
{
    MStringT<60> Markup;
    MStringT<60> Plain;
};

const HelpText& Help()
{
    static const HelpText text = [] {
        const std::string section =
            "<name>Output gain</name><p>The <control>Gain</control> knob sets the level of the processed signal "
            "before it leaves the plug-in. Values range from <range>-24 dB to +24 dB</range>; double-click the "
            "knob to return to <value>0 dB</value>. Hold <shortcutnop>Shift</shortcutnop> while dragging for fine "
            "steps. See also <reference>Input gain</reference> and the <module>Limiter</module> module.<p>"
            "<li>Automation follows the host's tempo.</li><li>The meter shows the <b>peak</b> level.</li>"
            "<tr cellspaces=4><td width=30%><i>Shortcut</i></td><td><example>Ctrl+G resets the gain</example>"
            "</td></tr><hline><p>";
        std::string markup = HelpTagSets;
        std::string plain;
        while (markup.size() < 50000)
        {
            markup += section;
            plain += "Output gain The Gain knob sets the level of the processed signal before it leaves the "
                     "plug-in. Values range from -24 dB to +24 dB; double-click the knob to return to 0 dB. Hold "
                     "Shift while dragging for fine steps. See also Input gain and the Limiter module.\n"
                     "Automation follows the host's tempo.\nThe meter shows the peak level.\nShortcut Ctrl+G resets "
                     "the gain\n";
        }
        return HelpText{MStringT<60>(markup.data(), static_cast<int>(markup.size())),
                        MStringT<60>(plain.data(), static_cast<int>(plain.size()))};
    }();
    return text;
}

void BM_ParseHelpText(benchmark::State& state)
{
    for (auto _ : state)
    {
        MSTML document;
        document.Load(Help().Markup);
        benchmark::DoNotOptimize(document.Items.Count);
    }
    state.SetBytesProcessed(state.iterations() * Help().Markup.GetLength());
}
BENCHMARK(BM_ParseHelpText)->Unit(benchmark::kMillisecond);

void BM_ParseAndLayOutHelpText(benchmark::State& state)
{
    MarkupTest::StyledDrawer<MDrawer> drawer(FontStyle());
    const int width = static_cast<int>(state.range(0));
    int height = 0;
    for (auto _ : state)
    {
        MSTML document;
        document.Load(Help().Markup);
        MSTMLState layout = MarkupTest::State(document, drawer);
        height = document.Prepare(layout, MVector2DT<int>(width, INT_MAX));
        benchmark::DoNotOptimize(height);
    }
    state.counters["height"] = height;
}
BENCHMARK(BM_ParseAndLayOutHelpText)->Arg(300)->Arg(1200)->Unit(benchmark::kMillisecond);

void BM_LayOutParsedHelpText(benchmark::State& state)
{
    MarkupTest::StyledDrawer<MDrawer> drawer(FontStyle());
    MSTML document;
    document.Load(Help().Markup);
    const int width = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
        MSTMLState layout = MarkupTest::State(document, drawer);
        benchmark::DoNotOptimize(document.Prepare(layout, MVector2DT<int>(width, INT_MAX)));
    }
}
BENCHMARK(BM_LayOutParsedHelpText)->Arg(300)->Arg(1200)->Unit(benchmark::kMillisecond);

/** The floor: the same words laid out in one font by the text layout alone. */
void BM_FontAloneLaysOutTheWords(benchmark::State& state)
{
    MFont& font = *FontStyle().GetFont(MStdFont::Normal);
    const int width = static_cast<int>(state.range(0));
    int height = 0;
    for (auto _ : state)
    {
        MRenderingStringSource source(Help().Plain, &font);
        height = MRenderingDrawer::ComputeMinimalHeight(source, width, nullptr, 0);
        benchmark::DoNotOptimize(height);
    }
    state.counters["height"] = height;
}
BENCHMARK(BM_FontAloneLaysOutTheWords)->Arg(300)->Arg(1200)->Unit(benchmark::kMillisecond);

/** The width search of 50 menu rows (one and two lines), as a menu measures its items. */
void BM_MenuRowsGetWidth(benchmark::State& state)
{
    MarkupTest::StyledDrawer<MDrawer> drawer(FontStyle());
    std::vector<std::unique_ptr<MSTML>> rows;
    for (int i = 0; i < 50; ++i)
    {
        auto row = std::make_unique<MSTML>();
        const MStringT<60> text(("Preset number " + std::to_string(i)).c_str());
        row->Load(i % 5 == 0 ? MSTML::GetMenuSTML(text, "Loads the stored settings", MStdIcon::Save,
                                                  false)
                             : MSTML::GetMenuSTML(text, i % 3 == 0 ? MStdIcon::Load : MStdIcon::Enum(-1), false));
        rows.push_back(std::move(row));
    }
    for (auto _ : state)
        for (const std::unique_ptr<MSTML>& row : rows)
            benchmark::DoNotOptimize(row->GetWidth(drawer, 24, MStdFont::Normal));
}
BENCHMARK(BM_MenuRowsGetWidth)->Unit(benchmark::kMillisecond);
}
