// The download thread changes package states while the GUI thread saves the settings: every
// saved file is whole and loads back.

#include "AppTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

using namespace AppTest;

// One thread keeps changing the packages' fields while this one saves and reloads the file 20
// times, so a torn save shows as a load error or a wrong count.
TEST(SettingsConcurrency, StatesChangedWhileTheFilesAreSavedStayWhole)
{
    PrepareSettingsFolder();
    MRecordingEngine engine;
    engine.LoadSettings();
    std::string files;
    for (int i = 0; i < 50; ++i)
        files += "<files path=\"KWPKG/Package" + std::to_string(i) + "\"/>";
    LoadText(engine.Definition, "<Definition>" + files + "</Definition>");
    // Filled before the thread starts, which walks this list without a lock of its own.
    engine.FillPackageItems();

    std::atomic<bool> done{false};
    std::thread changer([&] {
        // Even rounds set Download, odd ones clear it; the flag is read only between full passes.
        for (int round = 0; !done; ++round)
            for (MStowbayEngine::MPackageItem* package : engine.PackageItems)
            {
                package->Download = round % 2 == 0;
                package->Version = MStringT<60>(static_cast<long long>(round));
                package->UpdateStatus();
            }
    });
    for (int save = 0; save < 20; ++save)
    {
        engine.SaveSettings(MSettingsFiles::Packages);
        MXmlItem loaded;
        ASSERT_NO_THROW(loaded.Load(engine.PackageSettingsFile));
        ASSERT_EQ(loaded.GetChildCount(), 50);
    }
    // Must come before the join, as the thread's loop ends only on this flag.
    done = true;
    changer.join();
}
