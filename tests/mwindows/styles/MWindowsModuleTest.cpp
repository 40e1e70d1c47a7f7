/*
 * Checks the process-wide switches behind the settings file and the pass that runs queued events
 * and then repaints queued controls. The settings tests write a file into a scratch folder,
 * construct the singleton, which reads it, and compare the static switches, the frame period and
 * the file that is written back. The switches are static and outlive each test, so a fixture
 * resets them on both sides. The pass tests queue work on the global event processor and in the
 * singleton's invalidation queue, then call ProcessEvents by hand, so the counts can be compared
 * between one pass and the next.
 */
#include "mwindows/styles/MWindows.h"

#include "audio/MAudioBuffer.h"
#include "kernel/MEvent.h"
#include "kernel/MException.h"
#include "kernel/MThreadPool.h"
#include "kernel/MXmlBinary.h"
#include "kernel/MXmlItem.h"
#include "mwindows/core/MControl.h"

#include "../../common/MScratchFolder.h"
#include "../support/MTestGUI.h"

#include <gtest/gtest.h>

#include <xmmintrin.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

//==============================================================================
// The GUI singleton's settings file "GPU.xml", its event-processing and repainting pass, the
// modules that share it and its registry of styles.
//==============================================================================

namespace
{
/** Puts every switch of "GPU.xml" back to its value when the process loads. */
void ResetGPUSwitches()
{
    // The values at load are not all the file defaults: EnableGPU is 2 here but 1 after reading a
    // file without its key, and SampleMaxMemory is 10000 against 4000. That difference lets a test
    // tell whether a file was applied at all.
    MWindows::EnableGPU = 2;
    MWindows::EnableHDPI = true;
    MWindows::FPS = 40;
    MWindows::EnablePluginKeyboardInput = true;
    MWindows::EnableScrollingWithoutCtrl = false;
    MWindows::PluginSleepOnSilence = true;
    MWindows::CheckForUpdates = true;
    MWindows::SaturationAntialiasing = true;
    MWindows::SamplePreloadingLength = 1;
    MWindows::SampleMaxMemory = 10000;
    MWindows::SampleMinimizeSize = true;
    // This switch and AllowStoreResampledFiles further down belong to other classes, so resetting
    // only the MWindows statics would let them carry over into the next test.
    MXmlBinary::DisableMBX = false;
    MWindows::ParallelLoadingThreads = 4;
    MWindows::RealtimeThreads = 4;
    MWindows::SampleRoot = MStringT<60>();
    MWindows::EnableTabletMode = false;
    MWindows::UsePerformanceCoresSetting = true;
    MWindows::EnableColorize = true;
    MWindows::EnableColorizePanels = true;
    MWindows::DefaultCollapsePluginToolbar = true;
    MWindows::SilenceWhenBusy = false;
    MWindows::RightClickDefault = false;
    MAudioBuffer::AllowStoreResampledFiles = true;
    MWindows::EnableDocumentation = 0;
    MWindows::EnableSecretFeatures = false;
}

// Resets before a test because an earlier one without this fixture may have changed a switch, and
// after it so that later tests do not inherit what this one read or set.
class GPUSettingsTest : public ::testing::Test
{
protected:
    void SetUp() override { ResetGPUSwitches(); }
    void TearDown() override { ResetGPUSwitches(); }

    std::string FilePath() const { return MWindows::GetGPUSettingsPath().GetSTDString(); }
    void WriteFile(const std::string& content) const { MScratchFolder::Write(FilePath(), content); }

    // As a member it is constructed before SetUp and destroyed after TearDown, so the folder
    // variables point at the scratch folders for the whole body of a test.
    MScratchFolder Scratch;
};

/** The attributes of the file's root element, "name=value" in the file's order. */
std::vector<std::string> Attributes(const std::string& path)
{
    // Reads the file back with the library's own XML reader and walks the linked list of
    // attributes. The order is kept because the tests compare whole vectors, which also catches a
    // key that moved.
    MXmlItem item;
    item.Load(MScratchFolder::Library(path));
    std::vector<std::string> result;
    for (const MAttribute* a = item.GetFirstAttribute(); a != nullptr; a = a->Next)
        result.push_back(a->GetName().GetString().GetSTDString() + "=" + a->Value.GetString().GetSTDString());
    return result;
}
} // namespace

TEST_F(GPUSettingsTest, WithoutAFileTheValuesAtLoadStandAndAnEmptyFileGivesTheFileDefaults)
{
    {
        // Lives in a block of its own so that it is gone before the file is written and a second
        // singleton reads it.
        MWindows windows;
        EXPECT_EQ(MWindows::EnableGPU, 2) << "OpenGL";
        EXPECT_EQ(MWindows::SampleMaxMemory, 10000);
        EXPECT_TRUE(MWindows::SampleRoot.IsEmpty());
        // 1000 ms divided by the 40 frames a second set at load.
        EXPECT_EQ(MWindows::GetFramePeriod(), 25);
    }
    // A root element without attributes still counts as a file that was read, so missing keys take
    // their file defaults instead of leaving the switches alone.
    WriteFile("<GPU/>");
    MWindows windows;
    EXPECT_EQ(MWindows::EnableGPU, 1);
    EXPECT_EQ(MWindows::SampleMaxMemory, 4000);
    EXPECT_FALSE(MWindows::SampleRoot.IsEmpty());
    EXPECT_EQ(MWindows::SampleRoot, MWindows::SampleRootDefault) << "a sample root that is no folder falls back";
    EXPECT_NE(MWindows::SampleRootDefault.GetSTDString().find("/Documents/Samples"), std::string::npos);
}

TEST_F(GPUSettingsTest, ADamagedFileIsNoErrorAndLeavesTheValuesAtLoad)
{
    // A value that breaks off, bytes that are no XML, and an empty file. Unlike "<GPU/>" above,
    // these do not even bring in the file defaults, so SampleMaxMemory stays at 10000 and does not
    // become 4000.
    for (const char* damaged : {"<GPU Enable=\"0\" FPS=", "\x01\x02garbage", ""})
    {
        ResetGPUSwitches();
        WriteFile(damaged);
        MWindows windows;
        EXPECT_EQ(MWindows::EnableGPU, 2) << damaged;
        EXPECT_EQ(MWindows::SampleMaxMemory, 10000) << damaged;
    }
}

TEST_F(GPUSettingsTest, TheFrameRateIsBoundedToOneToAThousandAndOneThatIsNoNumberReadsAsTheDefault)
{
    // The period is 1000 divided by the bounded rate, without the fraction: 30 gives 33, and 0 or
    // -5 is raised to 1 and gives 1000. 4294967336 is 2^32 + 40; cut to 32 bits it would pass as
    // 40 and give 25, so the expected 1 shows that the bound is applied before the value is
    // narrowed.
    const struct
    {
        const char* FPS;
        int Period;
    } cases[] = {{"20", 50},   {"30", 33},   {"40", 25},          {"0", 1000},         {"-5", 1000},
                 {"1000", 1},  {"1001", 1},  {"2147483647", 1},   {"99999999999", 1},  {"4294967336", 1},
                 {"60.5", 16}, {"abc", 25},  {"", 25},            {"nan", 25},         {"40x", 25}};
    for (const auto& c : cases)
    {
        WriteFile(std::string("<GPU FPS=\"") + c.FPS + "\"/>");
        MTestGUI gui; // reads the file as the GUI starts
        EXPECT_EQ(MWindows::GetFramePeriod(), c.Period) << c.FPS;
        EXPECT_TRUE(MWindows::FPS >= 1 && MWindows::FPS <= 1000) << c.FPS;
        auto& dialog = gui.MakeWindow("dialog", MVector2DT<int>(100, 60));
        gui.Show(dialog);
        dialog.DoModal();
        EXPECT_EQ(gui.System->CallsOf("DoModal").at(0), "DoModal dialog " + std::to_string(c.Period) + "ms")
            << "the modal loop's frame timer";
    }
}

TEST_F(GPUSettingsTest, AFrameRateSetInTheProgramIsBoundedAlikeForEveryFrameTimer)
{
    MTestGUI gui;
    auto& dialog = gui.MakeWindow("dialog", MVector2DT<int>(100, 60));
    gui.Show(dialog);
    // The rate is assigned without any file, so a bound applied only while reading would miss it:
    // 5000 counts as 1000 frames and gives 1 ms, -3 counts as one frame and gives 1000 ms.
    for (const int fps : {5000, -3})
    {
        MWindows::FPS = fps;
        // Without this, at(0) below would find the call recorded in the previous round.
        gui.System->Calls.clear();
        dialog.DoModal();
        const int period = MWindows::GetFramePeriod();
        EXPECT_EQ(period, fps > 0 ? 1 : 1000) << fps;
        EXPECT_EQ(gui.System->CallsOf("DoModal").at(0), "DoModal dialog " + std::to_string(period) + "ms") << fps;
    }
}

TEST_F(GPUSettingsTest, ThreadCountDefaultsFollowTheProcessorCount)
{
    // The processor count is an argument, so the result does not depend on the machine that runs
    // the test. With few processors the two limits differ; with 16 they meet at 14, two below the
    // count.
    EXPECT_EQ(MWindows::GetDefaultParallelLoadingThreads(2), 2);
    EXPECT_EQ(MThreadPool::GetMaxThreadsFor(2), 4);
    EXPECT_EQ(MWindows::GetDefaultParallelLoadingThreads(16), 14);
    EXPECT_EQ(MThreadPool::GetMaxThreadsFor(16), 14);
}

TEST_F(GPUSettingsTest, WritingKeepsUnknownKeysAndLeavesOutEveryDefault)
{
    // Enable, FPS and RightClickDefault differ from their file defaults here, and PluginFlavour is
    // a key that belongs to no switch.
    WriteFile("<GPU Enable=\"0\" FPS=\"60\" SecretFeatures=\"1\" Doc=\"3\" PluginFlavour=\"mint\" RightClickDefault=\"1\"/>");
    MWindows windows;
    EXPECT_EQ(MWindows::EnableGPU, 0);
    EXPECT_EQ(MWindows::FPS, 60);
    EXPECT_TRUE(MWindows::EnableSecretFeatures);
    EXPECT_EQ(MWindows::EnableDocumentation, 3);
    EXPECT_TRUE(MWindows::RightClickDefault);

    MWindows::RightClickDefault = false; // back to the file default: the key goes
    MWindows::SampleMaxMemory = 4000;    // the file default, not the value at load
    windows.StoreGPUSettings();
    // Keys that stay keep their places. SampleRoot is absent too: reading a file without that key
    // set the root to its default, and a default is left out.
    EXPECT_EQ(Attributes(FilePath()), (std::vector<std::string>{"Enable=0", "FPS=60", "SecretFeatures=1", "Doc=3",
                                                                "PluginFlavour=mint"}));
    // The file is well-formed XML for other readers too.
    const std::string check = "xmllint --noout '" + FilePath() + "'";
    // The quotes keep a path with spaces in one piece. The tool has to be installed, as a shell
    // that cannot find it returns a non-zero status as well.
    EXPECT_EQ(std::system(check.c_str()), 0);
    // The search from position 1 skips the '<' that opens the XML declaration and finds the next
    // tag; both positions agree only if that tag is GPU.
    EXPECT_EQ(MScratchFolder::Read(FilePath()).find("<GPU"), MScratchFolder::Read(FilePath()).find('<', 1))
        << "the root element is GPU";

    // 1 and 40 are the file defaults, so both keys disappear. SecretFeatures and Doc were read
    // into switches, yet they stay in the file just as PluginFlavour does.
    MWindows::EnableGPU = 1;
    MWindows::FPS = 40;
    windows.StoreGPUSettings();
    EXPECT_EQ(Attributes(FilePath()), (std::vector<std::string>{"SecretFeatures=1", "Doc=3", "PluginFlavour=mint"}))
        << "every switch at its file default leaves only the keys the routine does not know";
}

TEST_F(GPUSettingsTest, AFreshFileWithEverySwitchAtItsDefaultHasARootWithoutAttributes)
{
    MWindows windows;
    MXmlItem item(MStringT<60>("GPU"));
    // With false the store works in the reading direction: despite its name, the static
    // StoreGPUSettings then fills the switches from the item. Since the item has no attributes,
    // they take the file defaults, and the member call after it writes the file.
    MXmlStore store(item, false);
    MWindows::StoreGPUSettings(store); // every switch takes its file default
    windows.StoreGPUSettings();
    EXPECT_TRUE(Attributes(FilePath()).empty());
}

TEST_F(GPUSettingsTest, AnExistingSampleRootIsKeptNormalised)
{
    // The folder has to exist, because a sample root that is no folder would be replaced by the
    // default. The slash at the end of the written value is what normalising removes.
    std::filesystem::create_directories(Scratch.Home("My Samples"));
    WriteFile("<GPU SampleRoot=\"" + Scratch.Home("My Samples") + "/\"/>");
    MWindows windows;
    EXPECT_EQ(MWindows::SampleRoot.GetSTDString(), Scratch.Home("My Samples"));
}

TEST_F(GPUSettingsTest, ASampleRootNotChosenYetReadsBackAsNotChosenAndTheFileStaysAsItIs)
{
    // The first start has no file: the root stays empty (the user is asked for it) and is saved
    // so; the next start must read that back, not take the disk's root, and write the same file.
    MWindows windows;
    windows.StoreGPUSettings();
    const std::string first = MScratchFolder::Read(FilePath());
    // The empty root must be written out. The file default is the Documents folder, so a missing
    // key would come back as that default and the user's open choice would be lost.
    EXPECT_NE(first.find("SampleRoot=\"\""), std::string::npos) << first;
    windows.LoadGPUSettings();
    EXPECT_TRUE(MWindows::SampleRoot.IsEmpty()) << MWindows::SampleRoot.GetSTDString();
    windows.StoreGPUSettings();
    EXPECT_EQ(MScratchFolder::Read(FilePath()), first);
}

TEST_F(GPUSettingsTest, ASampleRootWithSeveralTrailingSeparatorsReadsBackAsWritten)
{
    // Normalising takes one trailing separator off; a saved root must not lose one more on every
    // start.
    std::filesystem::create_directories(Scratch.Home("Kit"));
    // The literal ends in two backslashes and two slashes, so four separators have to go in one
    // read.
    WriteFile("<GPU SampleRoot=\"" + Scratch.Home("Kit") + "\\\\//\"/>");
    MWindows windows;
    EXPECT_EQ(MWindows::SampleRoot.GetSTDString(), Scratch.Home("Kit"));
    windows.StoreGPUSettings();
    // Cleared so that the value checked below can come only from the file.
    MWindows::SampleRoot = MStringT<60>();
    windows.LoadGPUSettings();
    EXPECT_EQ(MWindows::SampleRoot.GetSTDString(), Scratch.Home("Kit"));
}

//==============================================================================
// The pass

namespace
{
// GCC takes the global new that made the object for a mismatch with MEventTarget's destroying
// operator delete, which frees through the global delete itself, and warns wherever it inlines a
// deletion of this class.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
class Counting : public MControl
{
public:
    using MControl::MControl;
    // Counts before it may throw, so a failed call shows in Invalidations as well.
    void Invalidate() override
    {
        ++Invalidations;
        if (Throws)
            throw std::runtime_error("broken");
        MControl::Invalidate();
    }
    int Invalidations = 0;
    bool Throws = false;
};
#pragma GCC diagnostic pop

// An event target that counts its notifications and can run further code from inside one, which is
// how a test gets a pass within a pass. The count goes up first, so Nested already sees its own
// call included.
struct Handler : MEventTarget
{
    void OnNotify(MOnNotifyParams&)
    {
        ++Calls;
        if (Nested != nullptr)
            Nested();
    }
    int Calls = 0;
    std::function<void()> Nested;
};

// Filled by the free function below and kept from test to test, so a test clears it before it
// installs the observer.
std::vector<std::string> FatalTexts;
void RecordFatal(const MStringT<60>& text)
{
    FatalTexts.push_back(text.GetSTDString());
}
} // namespace

TEST(MWindowsPassTest, APassRunsQueuedEventsThenQueuedInvalidationsAndSkipsDestroyedControls)
{
    MTestGUI gui;
    MControl& window = gui.MakeWindow("w", MVector2DT<int>(100, 100));
    gui.Show(window);
    auto* kept = new Counting(window, "kept");
    auto* doomed = new Counting(window, "doomed");
    Handler handler;
    MEvent<MOnNotifyParams, MHandlerNoAdditionals> event;
    event.Add(&handler, &Handler::OnNotify);
    // Given a processor, Execute only queues the call; the handler runs in a later pass.
    event.Execute(MEventProcessor::Global, MOnNotifyParams());
    gui.Windows.QueueInvalidation(*doomed);
    gui.Windows.QueueInvalidation(*kept);
    // Deleted while still queued. If its pointer stayed in the queue, the pass below would call
    // Invalidate on freed memory.
    delete doomed;

    // While the flag is set, queued work waits and is not lost: the next pass after clearing it
    // runs both the event and the repaint. The flag is static, so the test has to clear it itself.
    MWindows::StopProcessingEvents = true;
    gui.Windows.ProcessEvents();
    EXPECT_EQ(handler.Calls, 0) << "a stopped pass runs nothing";
    EXPECT_EQ(kept->Invalidations, 0);
    MWindows::StopProcessingEvents = false;

    gui.Windows.ProcessEvents();
    EXPECT_EQ(handler.Calls, 1);
    EXPECT_EQ(kept->Invalidations, 1) << "the destroyed control left the queue with its destructor";
    gui.Windows.ProcessEvents();
    EXPECT_EQ(kept->Invalidations, 1) << "the queue was emptied";
}

TEST(MWindowsPassTest, APassFromWithinAPassRunsAtOnceAndSetsDenormalsToZero)
{
    MTestGUI gui;
    Handler outer, inner;
    MEvent<MOnNotifyParams, MHandlerNoAdditionals> first, second;
    first.Add(&outer, &Handler::OnNotify);
    second.Add(&inner, &Handler::OnNotify);
    outer.Nested = [&] {
        // Queued while the outer pass is already running, so by the check below only the nested
        // ProcessEvents can have run it.
        second.Execute(MEventProcessor::Global, MOnNotifyParams());
        gui.Windows.ProcessEvents(); // a modal loop inside a handler
        EXPECT_EQ(inner.Calls, 1) << "the nested pass ran at once";
    };
    first.Execute(MEventProcessor::Global, MOnNotifyParams());
    // Clears flush-to-zero (0x8000) and denormals-are-zero (0x0040) on this thread, so bits left
    // from earlier code cannot satisfy the check at the end.
    _mm_setcsr(_mm_getcsr() & ~0x8040u);
    gui.Windows.ProcessEvents();
    EXPECT_EQ(outer.Calls, 1);
    EXPECT_EQ(_mm_getcsr() & 0x8040u, 0x8040u) << "denormals-are-zero and flush-to-zero";
}

TEST(MWindowsPassTest, AControlThatThrowsEndsThePassAndTheRestIsNotQueuedAgain)
{
    MTestGUI gui;
    MControl& window = gui.MakeWindow("w", MVector2DT<int>(100, 100));
    auto* broken = new Counting(window, "broken");
    auto* later = new Counting(window, "later");
    broken->Throws = true;
    // The failing control is queued first, so that another one is still waiting behind it when the
    // exception comes.
    gui.Windows.QueueInvalidation(*broken);
    gui.Windows.QueueInvalidation(*later);
    FatalTexts.clear();
    const auto previous = MFatalExceptionSeam::SetObserver(&RecordFatal);
    // The exception does not leave ProcessEvents; it is reported to the observer under the name of
    // the method, and the test goes on.
    gui.Windows.ProcessEvents();
    MFatalExceptionSeam::SetObserver(previous);
    EXPECT_EQ(FatalTexts, std::vector<std::string>{"SYSTEM EXCEPTION! MWindows::ProcessEvents"});
    EXPECT_EQ(later->Invalidations, 0);
    gui.Windows.ProcessEvents();
    EXPECT_EQ(later->Invalidations, 0) << "moved out of the queue before the failure";
}

TEST(MWindowsPassTest, AModalLoopsFrameTimerRunsTheSingletonsTickThroughItsHandler)
{
    MTestGUI gui;
    auto& dialog = gui.MakeWindow("dialog", MVector2DT<int>(100, 60));
    gui.Show(dialog);
    Handler ticks, queued;
    gui.Windows.NotifyEvent.Add(&ticks, &Handler::OnNotify);
    MEvent<MOnNotifyParams, MHandlerNoAdditionals> event;
    event.Add(&queued, &Handler::OnNotify);
    EXPECT_EQ(gui.Windows.GetEventCount(), 0);
    // Posted actions run inside DoModal in turn, with a frame tick after each. That is why ticks
    // is 1 in the second action and 2 once the loop has ended.
    gui.System->PostAction([&] {
        EXPECT_EQ(gui.Windows.GetEventCount(), 1) << "the loop's frame timer holds the singleton's handler";
        event.Execute(MEventProcessor::Global, MOnNotifyParams());
    });
    gui.System->PostAction([&] {
        EXPECT_EQ(queued.Calls, 1) << "the tick after the first item ran a pass inside the loop";
        EXPECT_EQ(ticks.Calls, 1) << "and fired the singleton's own notify event";
        dialog.EndModal(MModalValue::Ok);
    });
    EXPECT_EQ(dialog.DoModal(), MModalValue::Ok);
    EXPECT_EQ(ticks.Calls, 2);
    EXPECT_EQ(gui.Windows.GetEventCount(), 0) << "the handler went with the loop's timer";
}

TEST(MWindowsPassTest, APassRunsAsTheHandlerOfAnEventAndLeavesItWithTheSingleton)
{
    // Declared outside the block so that it outlives the GUI and can show what becomes of a
    // handler whose target is destroyed.
    MEvent<MOnNotifyParams, MHandlerNoAdditionals> waiting; // e.g. raised while pooled tasks run
    {
        MTestGUI gui;
        MControl& window = gui.MakeWindow("w", MVector2DT<int>(100, 100));
        auto* control = new Counting(window, "control");
        Handler queued;
        MEvent<MOnNotifyParams, MHandlerNoAdditionals> event;
        event.Add(&queued, &Handler::OnNotify);
        waiting.Add(&gui.Windows, &MWindows::OnProcessEvents);

        event.Execute(MEventProcessor::Global, MOnNotifyParams());
        gui.Windows.QueueInvalidation(*control);
        // Runs the handler on the spot, so both counts have already gone up on the next lines
        // without any call to ProcessEvents.
        EXPECT_TRUE(waiting.ExecuteImmediately(MOnNotifyParams()));
        EXPECT_EQ(queued.Calls, 1);
        EXPECT_EQ(control->Invalidations, 1);

        // Queued on the GUI processor, the pass runs when the GUI thread drains it: within a pass.
        event.Execute(MEventProcessor::Global, MOnNotifyParams());
        EXPECT_TRUE(waiting.Execute(MEventProcessor::Global, MOnNotifyParams()));
        gui.Windows.ProcessEvents();
        EXPECT_EQ(queued.Calls, 2);
        EXPECT_EQ(waiting.GetPendingCount(), 0);
    }
    EXPECT_EQ(waiting.GetHandlerCount(), 0) << "destroying the singleton removed its handler";
}

TEST(MWindowsPassTest, WindowQueries)
{
    MTestGUI gui;
    EXPECT_FALSE(gui.Windows.IsThereVisibleWindow());
    MControl& window = gui.MakeWindow("w", MVector2DT<int>(100, 100));
    // A window is valid as soon as it is made but counts as visible only once it is shown.
    EXPECT_TRUE(gui.Windows.IsValidWindow(&window));
    EXPECT_FALSE(gui.Windows.IsThereVisibleWindow());
    gui.Show(window);
    EXPECT_TRUE(gui.Windows.IsThereVisibleWindow());
    MControl child(window, "child");
    EXPECT_FALSE(gui.Windows.IsValidWindow(&child));
}

TEST(MWindowsPassTest, TheSingletonServesTheKernelAsItsGUI)
{
    MTestGUI gui;
    EXPECT_EQ(&MKernelServices::GetGUI(), &gui.Windows);
    MWindows::UsePerformanceCoresSetting = false;
    EXPECT_FALSE(MKernelServices::GetGUI().UsePerformanceCores());
    // Put back by hand, since this test does not use the fixture that resets the switches.
    MWindows::UsePerformanceCoresSetting = true;
}
