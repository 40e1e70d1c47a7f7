#pragma once

// What the installer's window benchmarks share: a catalogue of n demo plugins cached in the
// settings folder as the program keeps it (no server answers), the plugins' pictures, and the
// headless GUI in the package built into the program with the controller opened on it.

#include "app/MStowbayGlobals.h"
#include "app/Stowbay.h"
#include "graphics/MBitmap.h"
#include "kernel/MMemoryStream.h"
#include "kernel/MModule.h"
#include "kernel/MXmlItem.h"
#include "mwindows/styles/MTexturedStyle.h"

#include "../tests/mwindows/support/MTestGUI.h"
#include "../tools/kestowe-demo/MDemoCatalogue.h"
#include "BuiltInStyleBench.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

/** The pictures of the first `plugins` plugins in `folder`: the demo's size, 360 x 200 pixels, shown at half that. */
inline void WritePictures(const std::string& folder, int plugins)
{
    std::filesystem::create_directories(folder);
    MBitmap picture(MVector2DT<int>(360, 200));
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 360; ++x)
            picture.Pixel(x, y) = MColor(static_cast<unsigned char>(x / 2), 80, static_cast<unsigned char>(y), 255);
    const std::string first = folder + "/" + MDemoCatalogue::PluginName(0) + ".png";
    picture.SavePNG(MStringT<60>(first.c_str()));
    for (int i = 1; i < plugins; ++i)
        std::filesystem::copy_file(first, folder + "/" + MDemoCatalogue::PluginName(i) + ".png");
}

/** The settings folder of the run holding a catalogue of `plugins`, cached as the program keeps it. */
inline std::string PrepareCatalogue(int plugins, bool pictures)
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
        WritePictures(folder + "/PluginPictures", plugins);
    return folder;
}

/** The headless GUI with the textured style of the built-in package at factor 1 and its fonts only. */
struct BuiltInGui
{
    BuiltInGui()
    {
        LoadBuiltInStyle(Style, Gui->Module);
        Gui->Module.CurrentStyle = &Style;
        Gui->System->Logging = false;
    }
    ~BuiltInGui()
    {
        Gui->Module.CurrentStyle = &Gui->Style;
        Gui.reset();
    }

    /** A controller of the prepared catalogue, shown and laid out at the size. */
    std::unique_ptr<Stowbay> Open(MVector2DT<int> size = MVector2DT<int>(1200, 800))
    {
        OpenApplicationLog(true);
        auto controller = std::make_unique<Stowbay>(Gui->Root());
        controller->Size = size;
        controller->Show();
        controller->Initialize();
        return controller;
    }

    PackageFontsOnly Fonts;
    MTexturedStyle Style;
    std::unique_ptr<MTestGUI> Gui = std::make_unique<MTestGUI>();
};
