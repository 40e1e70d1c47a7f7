#pragma once

// The controller built in the test process on the headless test window system from a catalogue
// given as text, shown, so that its handlers can be called directly as the controls would.

#include "app/Stowbay.h"

#include "AppTestSupport.h"

#include "../mwindows/styles/StylePackageSupport.h"
#include "../mwindows/support/MTestGUI.h"

#include "mwindows/controls/MPanel.h"
#include "mwindows/controls/MStatic.h"
#include "mwindows/styles/MTexturedStyle.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace AppTest
{
class StowbayWindowFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Folder = PrepareSettingsFolder();
        MainServer = "https://127.0.0.1:1";
        Server = "https://127.0.0.1:1";
        OpenApplicationLog(true);
    }
    void TearDown() override
    {
        Controller.reset();
        CloseApplicationLog();
        ResetRunSwitches();
        if (Charcoal)
        {
            Gui.Module.CurrentStyle = &Gui.Style;
            MFont::Close();
            MFont::SystemFontsScanned = 0;
            MFont::SystemFonts.clear();
            MFont::LinuxFontFolders = SavedFontFolders;
        }
    }

    /**
     * The windows are painted by the textured style of the built-in package "Charcoal" at the
     * resize factor (real fonts from the package only, none of the system's). Before Build.
     */
    void UseCharcoal(const char* resize = "1")
    {
        SavedFontFolders = MFont::LinuxFontFolders;
        MFont::LinuxFontFolders = MStringList();
        MFont::Init();
        MFont::SystemFontsScanned = 0;
        MFont::SystemFonts.clear();
        Charcoal = std::make_unique<MTexturedStyle>();
        stylepackage::InitializeBuiltIn(*Charcoal, Gui.Module, resize);
        Gui.Module.CurrentStyle = Charcoal.get();
    }

    /**
     * Writes the definition (text XML), a database without versions and the settings files
     * given, then builds the controller (offline: no server answers) and shows it at 1000 x 700.
     */
    Stowbay& Build(const std::string& definition, const std::string& pluginSettings = "<StowbayPluginsSettings/>",
                   const std::string& packageSettings = "<StowbayPackagesSettings/>")
    {
        WriteCachedCatalogue(Folder, definition, pluginSettings, packageSettings);
        return Open();
    }

    /** Builds the controller from the files in the settings folder and shows it at the size. */
    Stowbay& Open(MVector2DT<int> size = MVector2DT<int>(1000, 700))
    {
        Controller = std::make_unique<Stowbay>(Gui.Root());
        if (!SilentInstall)
        {
            Controller->Size = size;
            Gui.Show(*Controller);
            Controller->Initialize();
        }
        return *Controller;
    }

    /** The plugin item of that name (the test fails without one). */
    MStowbayEngine::MPluginItem& Plugin(const char* name)
    {
        for (MStowbayEngine::MPluginItem* plugin : Controller->PluginItems)
            if (Std(plugin->Name) == name)
                return *plugin;
        ADD_FAILURE() << "no plugin " << name;
        return *Controller->PluginItems[0];
    }

    /** Calls a handler of the controller with a notification from `sender`. */
    template <class Params = MOnNotifyParams>
    void Call(void (Stowbay::*handler)(Params&), MControl* sender = nullptr)
    {
        Params params;
        params.Sender = sender;
        (Controller.get()->*handler)(params);
    }

    std::string CountLabel() const { return Std(Controller->PluginCountLabel->Content.Data().Text); }
    std::string StatusLine() const { return Std(Controller->StatusText->Content.Data().Text); }
    std::string LogText() const { return ReadFile(Folder + "/log.txt"); }

    std::string Folder;
    MStringList SavedFontFolders;
    /** Declared before the GUI: the windows go before the style they are painted with. */
    std::unique_ptr<MTexturedStyle> Charcoal;
    MTestGUI Gui;
    std::unique_ptr<Stowbay> Controller;
};
} // namespace AppTest
