// The installer's main window with a catalogue of 2,000 plugins (6,002 packages), in the package
// built into the program, through the GUI's headless window system: the time from the
// controller's construction to a laid-out window, with every picture cached in the settings
// folder and the catalogue read from its cached files (no server answers), beside the reading
// of those two files alone; and "Select all" on 1,000 tiles (the goal is one frame, 25 ms).

#include "app/MStowbayGlobals.h"
#include "app/MStowbayPluginItem.h"
#include "app/Stowbay.h"
#include "graphics/MFont.h"
#include "kernel/MGlobals.h"
#include "kernel/MMemoryStream.h"
#include "kernel/MModule.h"
#include "kernel/MResourceLibrary.h"
#include "kernel/MXmlItem.h"
#include "mwindows/controls/MPanel.h"
#include "mwindows/styles/MTexturedStyle.h"

#include "../tests/mwindows/support/MTestGUI.h"
#include "../tools/kestowe-demo/MDemoCatalogue.h"
#include "MBuiltInResources.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace
{
/** The settings folder of the run holding a catalogue of `plugins`, cached as the program keeps it. */
std::string PrepareCatalogue(int plugins, bool pictures)
{
    ResetRunSwitches();
    CloseApplicationLog();
    SettingsPath = MModule::GetDataPath_User(MStringT<60>("Downloader"), 0);
    MainServer = "https://127.0.0.1:1";
    Server = "https://127.0.0.1:1";
    const std::string folder = SettingsPath.GetSTDString();
    std::filesystem::remove_all(folder + "/PluginPictures");
    const auto save = [&](const std::string& text, const char* name) {
        MXmlItem tree;
        MMemoryStream stream;
        stream.Attach(text.data(), static_cast<long long>(text.size()));
        tree.LoadXML(stream);
        tree.SaveMBX(MStringT<60>((folder + "/" + name).c_str()), true);
    };
    save(MDemoCatalogue::MakeDefinition(plugins), "KWInstallerDefinition.mbx");
    save(MDemoCatalogue::MakeDatabase(plugins), "KWINSTALLERDATABASE.mbx");
    std::remove((folder + "/SettingsPackage.xml").c_str());
    std::remove((folder + "/SettingsPlugins.xml").c_str());
    if (pictures)
    {
        // The demo's picture size: 360 x 200 pixels, shown at half that.
        std::filesystem::create_directories(folder + "/PluginPictures");
        MBitmap picture(MVector2DT<int>(360, 200));
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 360; ++x)
                picture.Pixel(x, y) = MColor(static_cast<unsigned char>(x / 2), 80, static_cast<unsigned char>(y), 255);
        const std::string first = folder + "/PluginPictures/" + MDemoCatalogue::PluginName(0) + ".png";
        picture.SavePNG(MStringT<60>(first.c_str()));
        for (int i = 1; i < plugins; ++i)
            std::filesystem::copy_file(first, folder + "/PluginPictures/" + MDemoCatalogue::PluginName(i) + ".png");
    }
    return folder;
}

/** The headless GUI with the textured style of the built-in package at factor 1 and its fonts only. */
struct BuiltInGui
{
    BuiltInGui() : SavedFolders(MFont::LinuxFontFolders)
    {
        MFont::LinuxFontFolders = MStringList();
        MFont::Init();
        MFont::SystemFontsScanned = 0;
        MFont::SystemFonts.clear();
        MMemoryStream image;
        image.Attach(MBuiltInResources::GetData(), MBuiltInResources::GetSize());
        MGlobalsInstance.ResourceLibrary.Load(image);
        MXmlItem configuration("StyleConfiguration");
        configuration.SetAttribute(MStringAndHashT<24>(MStringT<60>("Resize")), MVariant(MStringT<60>("1")));
        Style.LoadConfiguration(configuration);
        Style.Initialize(Gui->Module);
        MGlobalsInstance.ResourceLibrary.Clear();
        Gui->Module.CurrentStyle = &Style;
        Gui->System->Logging = false;
    }
    ~BuiltInGui()
    {
        Gui->Module.CurrentStyle = &Gui->Style;
        Gui.reset();
        MFont::Close();
        MFont::SystemFontsScanned = 0;
        MFont::SystemFonts.clear();
        MFont::LinuxFontFolders = SavedFolders;
    }

    /** A controller of the prepared catalogue, shown and laid out at 1200 x 800. */
    std::unique_ptr<Stowbay> Open()
    {
        OpenApplicationLog(true);
        auto controller = std::make_unique<Stowbay>(Gui->Root());
        controller->Size = MVector2DT<int>(1200, 800);
        controller->Show();
        controller->Initialize();
        return controller;
    }

    MStringList SavedFolders;
    MTexturedStyle Style;
    std::unique_ptr<MTestGUI> Gui = std::make_unique<MTestGUI>();
};

void BM_StowbayWindowReady2000PicturesCached(benchmark::State& state)
{
    PrepareCatalogue(2000, true);
    BuiltInGui gui;
    int tiles = 0;
    for (auto _ : state)
    {
        std::unique_ptr<Stowbay> controller = gui.Open();
        tiles = controller->PluginItems.Count;
        state.PauseTiming();
        controller.reset();
        state.ResumeTiming();
    }
    state.counters["tiles"] = tiles;
}
BENCHMARK(BM_StowbayWindowReady2000PicturesCached)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_StowbayCatalogueFilesParsed2000(benchmark::State& state)
{
    const std::string folder = PrepareCatalogue(2000, false);
    for (auto _ : state)
    {
        MXmlItem definition;
        MXmlItem database;
        definition.LoadMBXCompressed(MStringT<60>((folder + "/KWInstallerDefinition.mbx").c_str()));
        database.LoadMBXCompressed(MStringT<60>((folder + "/KWINSTALLERDATABASE.mbx").c_str()));
        benchmark::DoNotOptimize(database.GetChildCount());
    }
}
BENCHMARK(BM_StowbayCatalogueFilesParsed2000)->Unit(benchmark::kMillisecond);

void BM_StowbaySelectAll1000Tiles(benchmark::State& state)
{
    PrepareCatalogue(1000, true);
    BuiltInGui gui;
    std::unique_ptr<Stowbay> controller = gui.Open();
    OfflineMode = false;
    MOnNotifyParams params;
    for (auto _ : state)
    {
        state.PauseTiming();
        controller->OnSelectNoneBundles(params);
        state.ResumeTiming();
        controller->OnSelectAllBundles(params);
    }
    state.counters["selected"] = controller->SelectedPluginCount;
    controller.reset();
}
BENCHMARK(BM_StowbaySelectAll1000Tiles)->Unit(benchmark::kMillisecond);
} // namespace
