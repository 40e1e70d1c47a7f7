#include "graphics/MFont.h"
#include "kernel/MGlobals.h"
#include "kernel/MList.h"
#include "kernel/MMemoryStream.h"
#include "kernel/MResourceLibrary.h"
#include "kernel/MXmlItem.h"
#include "mwindows/controls/MListBox.h"
#include "mwindows/controls/MListBoxItem.h"
#include "mwindows/core/MControlContent.h"
#include "mwindows/styles/MTexturedStyle.h"
#include "mwindows/styles/MWindows.h"

#include "../tests/common/MScratchFolder.h"
#include "../tests/mwindows/support/MTestGUI.h"
#include "BuiltInStyleBench.h"
#include "MBuiltInResources.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

//==============================================================================
// A list box of 100,000 string items in the package built into the program ("Charcoal": its
// textured style and its own font), in a 400 x 600 window of the GUI's headless window system,
// painted by the software drawer.
//
// Actualise measures every item (a text content laid out in the list's width); its peer in the
// same run measures the same strings of the same items with the list's font alone. Page Down
// moves the current item a page on and repaints the list; its peer repaints the same list
// without moving. Sorting the items by name (the list's stable merge sort with the items' own
// comparison, which ignores case and diacritics) has std::sort of the same names as its peer:
// standard strings allocated one by one in the same order and sorted through pointers, as the
// list sorts pointers to its items, each pass starting from the same unsorted order.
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

/** The shown window with the list of ItemCount names filling it. */
struct ListSetup
{
    ListSetup() : Window(Gui.MakeWindow("w", MVector2DT<int>(400, 600)))
    {
        Gui.System->Logging = false;
        Gui.Style.Logging = false;
        Window.Style = &Charcoal.Style;
        List = new StringList(Window, "list");
        Window.SetClientLayout(List);
        for (int i = 0; i < ItemCount; ++i)
            List->GetList().Add(new MListBoxStringItem(MStringT<60>(NameOf(i).c_str())));
        Gui.Show(Window);
        Pass();
    }

    /** What the GUI does after handling input: the queued invalidations, then the paint. */
    void Pass()
    {
        Gui.Windows.PerformQueuedInvalidations();
        Gui.System->PaintPending();
    }

    /** HOME, KESTOWE_ROOT and TMPDIR point into a scratch folder while the setup lives. */
    MScratchFolder Scratch;
    PackageFontsOnly Fonts;
    BuiltInStyle Charcoal;
    // Its windows go before the style they paint with.
    MTestGUI Gui;
    MControl& Window;
    StringList* List = nullptr;
};

void ListActualise(benchmark::State& state)
{
    ListSetup setup;
    for (auto _ : state)
        setup.List->Actualise();
    benchmark::DoNotOptimize(setup.List->ItemHeight);
    state.SetItemsProcessed(state.iterations() * ItemCount);
}

void FontMeasureAlone(benchmark::State& state)
{
    ListSetup setup;
    // The font the list's text contents are measured with.
    MControlMeasuringDrawer measuring(*setup.List);
    const MContent sample(MStringT<60>("x"), MSet<char>(24));
    MFont& font = *measuring.Get().GetFont(MStdFont::Enum(sample.Data().Font));
    MList<MListBoxStringItem>& items = setup.List->GetList();
    for (auto _ : state)
    {
        int tallest = 0;
        for (const MListBoxStringItem* item : items)
            tallest = std::max(tallest, font.GetTextSize(item->Text).Y);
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
        setup.Pass();
    }
    benchmark::DoNotOptimize(setup.List->GetCurrent());
}

void ListRepaintAlone(benchmark::State& state)
{
    ListSetup setup;
    for (auto _ : state)
    {
        setup.List->Invalidate();
        setup.Pass();
    }
}

void ListSortByName(benchmark::State& state)
{
    ListSetup setup;
    MList<MListBoxStringItem>& items = setup.List->GetList();
    const std::vector<MListBoxStringItem*> unsorted(items.begin(), items.end());
    for (auto _ : state)
    {
        state.PauseTiming();
        std::copy(unsorted.begin(), unsorted.end(), items.begin());
        state.ResumeTiming();
        items.MergeSort();
    }
    benchmark::DoNotOptimize(items[0]);
    state.SetItemsProcessed(state.iterations() * ItemCount);
}

void StdSortOfTheNames(benchmark::State& state)
{
    const MScratchFolder scratch;
    std::vector<std::unique_ptr<std::string>> names;
    for (int i = 0; i < ItemCount; ++i)
        names.push_back(std::make_unique<std::string>(NameOf(i)));
    std::vector<const std::string*> unsorted;
    for (const auto& name : names)
        unsorted.push_back(name.get());
    std::vector<const std::string*> sorting(unsorted.size());
    for (auto _ : state)
    {
        state.PauseTiming();
        std::copy(unsorted.begin(), unsorted.end(), sorting.begin());
        state.ResumeTiming();
        std::sort(sorting.begin(), sorting.end(), [](const std::string* a, const std::string* b) { return *a < *b; });
    }
    benchmark::DoNotOptimize(sorting[0]);
    state.SetItemsProcessed(state.iterations() * ItemCount);
}
} // namespace

BENCHMARK(ListActualise)->Unit(benchmark::kMillisecond);
BENCHMARK(FontMeasureAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(ListPageDownWithRepaint)->Unit(benchmark::kMicrosecond);
BENCHMARK(ListRepaintAlone)->Unit(benchmark::kMicrosecond);
BENCHMARK(ListSortByName)->Unit(benchmark::kMillisecond);
BENCHMARK(StdSortOfTheNames)->Unit(benchmark::kMillisecond);
