#include "mwindows/presets/MPresetManager.h"

#include "PresetTestSupport.h"

#include <gtest/gtest.h>
#include <thread>

using namespace PresetTest;

// Managers of one product on several threads (as two editors, or the installer beside an editor)
// change the one presets file: each change reads, changes and writes it under the lock file, so
// no change is lost.
TEST(MPresetFileConcurrencyTest, ChangesOfSeveralManagersToOneFileAreAllKept)
{
    Folders scratch;
    constexpr int Threads = 3;
    constexpr int Presets = 15;
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t)
        threads.emplace_back([t] {
            FakePresetObject object;
            MControl control;
            MPresetManager manager;
            manager.Initialize(object, "Demo", nullptr, MStringT<60>());
            for (int i = 0; i < Presets; ++i)
                manager.AddNamedPreset(control, MStringT<60>(("t" + std::to_string(t) + "-" + std::to_string(i)).c_str()), false, true);
        });
    for (std::thread& thread : threads)
        thread.join();

    FakePresetObject object;
    MPresetManager reader;
    reader.Initialize(object, "Demo", nullptr, MStringT<60>());
    reader.LoadXML();
    EXPECT_EQ(reader.PresetTree.GetChildCount(), Threads * Presets);
}
