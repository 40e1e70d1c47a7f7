#include "kernel/MList.h"
#include "mwindows/controls/MListBox.h"
#include "mwindows/controls/MListBoxItem.h"
#include "mwindows/controls/MScrollBar.h"
#include "mwindows/styles/MWindows.h"

#include "../tests/common/MScratchFolder.h"
#include "../tests/mwindows/core/ContentControlTestSupport.h"
#include "../tests/mwindows/support/MTestGUI.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

//==============================================================================
// A list box of 100,000 string items: Actualise (which measures every item) against measuring
// the same strings with the font alone; paging down with the repaint; sorting the items by name
// against std::sort of the same names as standard strings.
//==============================================================================

namespace
{
constexpr int ItemCount = 100000;

std::string NameOf(int index)
{
    // Plugin-like names whose order differs from their numbering.
    const int scrambled = static_cast<int>((static_cast<unsigned>(index) * 2654435761u) % 1000003u);
    return "Plugin " + std::to_string(scrambled) + " Stereo";
}

using StringList = MListBoxT<MList<MListBoxStringItem>>;

struct ListSetup
{
    ListSetup() : Window(Gui.MakeWindow("w", MVector2DT<int>(400, 600)))
    {
        Gui.Module.CurrentStyle = &Style;
        Window.Style = &Style;
        Gui.System->Logging = false;
        Style.Logging = false;
        List = new StringList(Window, "list");
        Window.SetClientLayout(List);
        for (int i = 0; i < ItemCount; ++i)
            List->GetList().Add(new MListBoxStringItem(MStringT<60>(NameOf(i).c_str())));
        Gui.Show(Window);
    }

    /** HOME, KESTOWE_ROOT and TMPDIR point into a scratch folder while the setup lives. */
    MScratchFolder Scratch;
    MFontTestStyle Style;
    MTestGUI Gui;
    MControl& Window;
    StringList* List = nullptr;
};

void ListActualise(benchmark::State& state)
{
    ListSetup setup;
    for (auto _ : state)
        setup.List->Actualise();
    state.SetItemsProcessed(state.iterations() * ItemCount);
}

void FontMeasureAlone(benchmark::State& state)
{
    MFontTestStyle style;
    std::vector<MStringT<60>> names;
    for (int i = 0; i < ItemCount; ++i)
        names.emplace_back(NameOf(i).c_str());
    MFont& font = *style.Font;
    for (auto _ : state)
    {
        int tallest = 0;
        for (const MStringT<60>& name : names)
            tallest = std::max(tallest, font.GetTextSize(name).Y);
        benchmark::DoNotOptimize(tallest);
    }
    state.SetItemsProcessed(state.iterations() * ItemCount);
}

void ListPageDownWithRepaint(benchmark::State& state)
{
    ListSetup setup;
    MSystemEventParams key;
    key.Type = MSystemEventType::KeyDown;
    key.KeyCode = MKeyCode::PageDown;
    for (auto _ : state)
    {
        if (setup.List->GetCurrent() >= ItemCount - 100)
            setup.List->SetSelected(MTypeStorage<int, int>(0), 0);
        setup.List->Event(key);
        setup.Gui.Windows.PerformQueuedInvalidations();
        setup.Gui.System->PaintPending();
    }
}

void ListSortByName(benchmark::State& state)
{
    ListSetup setup;
    MList<MListBoxStringItem>& items = setup.List->GetList();
    std::vector<MListBoxStringItem*> original(items.begin(), items.end());
    for (auto _ : state)
    {
        state.PauseTiming();
        std::copy(original.begin(), original.end(), items.begin());
        state.ResumeTiming();
        std::sort(items.begin(), items.end(),
                  [](const MListBoxStringItem* a, const MListBoxStringItem* b) { return a->Compare(*b) < 0; });
        setup.List->Actualise();
    }
    state.SetItemsProcessed(state.iterations() * ItemCount);
}

void StdSortOfTheNames(benchmark::State& state)
{
    std::vector<std::string> original;
    for (int i = 0; i < ItemCount; ++i)
        original.push_back(NameOf(i));
    for (auto _ : state)
    {
        state.PauseTiming();
        std::vector<std::string> names = original;
        state.ResumeTiming();
        std::sort(names.begin(), names.end());
        benchmark::DoNotOptimize(names.data());
    }
    state.SetItemsProcessed(state.iterations() * ItemCount);
}
} // namespace

BENCHMARK(ListActualise)->Unit(benchmark::kMillisecond);
BENCHMARK(FontMeasureAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(ListPageDownWithRepaint)->Unit(benchmark::kMicrosecond);
BENCHMARK(ListSortByName)->Unit(benchmark::kMillisecond);
BENCHMARK(StdSortOfTheNames)->Unit(benchmark::kMillisecond);

