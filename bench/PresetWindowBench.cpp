// The preset window on large presets trees, each beside its peer in the same run:
// - the refresh of a folder view of 10,000 presets searched for "bass lead" (every preset's name
//   and information tested, both folder labels counted, the rows made), against a scan of the
//   same 10,000 names and informations folded to lower case (A-Z only) and searched for both
//   words with std::string::find: the least work a search can do;
// - opening the window on 30,000 presets in 300 folders (the folder tree built and sorted, the
//   window's controls made, the first refresh), against loading the same presets file alone.
// The window lives in the GUI's headless window system in the package built into the program
// ("Charcoal": its textured style and its own font), so rows and labels are measured with the
// real font; the presets file lies in the scratch home that bench.sh provides.

#include "graphics/MFont.h"
#include "kernel/MGlobals.h"
#include "kernel/MMemoryStream.h"
#include "kernel/MResourceLibrary.h"
#include "kernel/MSystemPath.h"
#include "kernel/MXmlItem.h"
#include "mwindows/controls/MEdit.h"
#include "mwindows/core/MPresetBase.h"
#include "mwindows/presets/MPresetManager.h"
#include "mwindows/presets/MPresetWindow.h"
#include "mwindows/styles/MTexturedStyle.h"
#include "mwindows/styles/MWindows.h"

#include "../tests/common/MScratchFolder.h"
#include "../tests/mwindows/support/MTestGUI.h"
#include "BuiltInStyleBench.h"
#include "MBuiltInResources.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
const char* const Words[] = {"Bass", "Lead", "Pad", "Keys", "Warm", "Bright", "Dark", "Soft", "Pluck", "Drum",
                             "Strings", "Brass", "Sweep", "Noise", "Glass", "Deep", "Wide", "Short", "Long", "Soft"};

struct Random
{
    std::uint32_t State = 0x2545F491;
    std::uint32_t Next()
    {
        State = State * 1664525u + 1013904223u;
        return State >> 8;
    }
};

/** The GUI with an owner window in the package's style; windows made under its root take that style. */
struct CharcoalGUI
{
    CharcoalGUI() : Owner(Gui.MakeWindow("owner", MVector2DT<int>(100, 100)))
    {
        Gui.System->Logging = false;
        Gui.Style.Logging = false;
        Gui.Root().Style = &Charcoal.Style;
        Owner.Style = &Charcoal.Style;
    }

    PackageFontsOnly Fonts;
    BuiltInStyle Charcoal;
    // Its windows go before the style they paint with.
    MTestGUI Gui;
    MWindow& Owner;
};

/** A presets file of count presets with names and informations of random words, in folders of perFolder. */
std::string WriteFile(int count, int perFolder, std::vector<std::string>& texts)
{
    Random random;
    MXmlItem tree("Benchpresets");
    MXmlItem* folder = &tree;
    for (int i = 0; i < count; ++i)
    {
        if (perFolder > 0 && i % perFolder == 0)
        {
            folder = tree.AddSubItem("Directory");
            folder->SetAttribute("Name", MVariant(MStringT<60>(("Folder " + std::to_string(random.Next() % 100000)).c_str())));
        }
        std::string name = std::string(Words[random.Next() % 20]) + " " + Words[random.Next() % 20] + " " + std::to_string(i);
        std::string info = std::string("A ") + Words[random.Next() % 20] + " sound, " + Words[random.Next() % 20] + " attack";
        MXmlItem* preset = folder->AddSubItem("preset");
        preset->SetAttribute("name", MVariant(MStringT<60>(name.c_str())));
        preset->SetAttribute("info", MVariant(MStringT<60>(info.c_str())));
        texts.push_back(name + " " + info);
    }
    const std::string folderPath = std::string(std::getenv("HOME")) + "/Library/Application Support/Brenmoor";
    std::filesystem::create_directories(folderPath);
    tree.SaveMBX(MStringT<60>((folderPath + "/Bench.presets").c_str()), false);
    return folderPath + "/Bench.presets";
}

void BM_RefreshSearchingTenThousandPresets(benchmark::State& state)
{
    std::vector<std::string> texts;
    WriteFile(10000, 0, texts);
    CharcoalGUI gui;
    MPresetBase object;
    MPresetManager manager;
    manager.Initialize(object, "Bench", nullptr, MStringT<60>());
    manager.ShowPresetWindow(gui.Owner, false);
    MPresetManager::MPresetWindow& window = *manager.PresetWindow;
    if (window.GetStyle() != &gui.Charcoal.Style)
        state.SkipWithError("the window is not in the package's style");
    window.Search->SetText(MStringT<60>("bass lead"));
    int rows = 0;
    for (auto _ : state)
    {
        window.Actualise();
        rows = window.List->GetCount();
    }
    state.counters["rows"] = rows;
}
BENCHMARK(BM_RefreshSearchingTenThousandPresets)->Unit(benchmark::kMillisecond);

void BM_PeerCaseFoldedScanOfTenThousandPresets(benchmark::State& state)
{
    std::vector<std::string> texts;
    WriteFile(10000, 0, texts);
    int rows = 0;
    for (auto _ : state)
    {
        rows = 0;
        for (const std::string& text : texts)
        {
            std::string folded = text;
            std::transform(folded.begin(), folded.end(), folded.begin(),
                           [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
            if (folded.find("bass") != std::string::npos && folded.find("lead") != std::string::npos)
                ++rows;
        }
        benchmark::DoNotOptimize(rows);
    }
    state.counters["rows"] = rows;
}
BENCHMARK(BM_PeerCaseFoldedScanOfTenThousandPresets)->Unit(benchmark::kMillisecond);

void BM_OpenTheWindowOnThirtyThousandPresets(benchmark::State& state)
{
    std::vector<std::string> texts;
    WriteFile(30000, 100, texts);
    CharcoalGUI gui;
    MPresetBase object;
    MPresetManager manager;
    manager.Initialize(object, "Bench", nullptr, MStringT<60>());
    manager.LoadXML();
    for (auto _ : state)
    {
        manager.ShowPresetWindow(gui.Owner, false);
        manager.PresetWindow->Actualise();
        if (manager.PresetWindow->GetStyle() != &gui.Charcoal.Style)
            state.SkipWithError("the window is not in the package's style");
        state.PauseTiming();
        MPresetManager::MPresetWindow* window = manager.PresetWindow;
        manager.PresetWindow = nullptr;
        window->BeforeDestruction();
        delete window;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenTheWindowOnThirtyThousandPresets)->Unit(benchmark::kMillisecond);

void BM_PeerLoadThirtyThousandPresets(benchmark::State& state)
{
    std::vector<std::string> texts;
    const std::string path = WriteFile(30000, 100, texts);
    for (auto _ : state)
    {
        MXmlItem tree;
        tree.Load(MStringT<60>(path.c_str()));
        benchmark::DoNotOptimize(tree.GetChildCount());
    }
}
BENCHMARK(BM_PeerLoadThirtyThousandPresets)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
