/*
 * Drives the button variants through scripted input and direct calls and checks the clicks,
 * content and events that result. The repeater tests need exact times, so their fixture puts the
 * shared timer queue on a clock that only the test advances, and the click handler notes that
 * clock's reading. Input goes in at the current virtual time, then the clock is stepped forward so
 * that due timers can click. The other tests build controls under a plain test window and read
 * their content, flags and colours without touching the clock.
 */
#include "mwindows/controls/MButtonVariants.h"

#include "mwindows/core/MControlXmlLoader.h"
#include "mwindows/markup/MSTML.h"

#include "../markup/MarkupTestSupport.h"
#include "../values/ValueTestSupport.h"
#include "ControlsTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

//==============================================================================
// The button variants: the repeater's click times on a virtual timer clock, the information
// button's markup, the colour button's binding and the file-accepting button.
//==============================================================================

namespace
{
using ValueTestSupport::ParseElement;

/** While it lives, the GUI timers run on a virtual clock in whole milliseconds from 0. */
class VirtualTimerClock
{
public:
    // The lambda holds this object's address and reads Now afresh on each query, so changing Now
    // is all it takes to move the timers' time.
    VirtualTimerClock()
    {
        MTimerQueue::Get().SetClock([this] { return MTimerQueue::TimePoint(std::chrono::milliseconds(Now)); });
    }
    // A copy's destructor would take the clock away from the queue while the first object still
    // relied on it, so copying is ruled out.
    VirtualTimerClock(const VirtualTimerClock&) = delete;
    VirtualTimerClock& operator=(const VirtualTimerClock&) = delete;
    // The installed function points into this object, so it is replaced by an empty one before Now
    // goes away.
    ~VirtualTimerClock() { MTimerQueue::Get().SetClock({}); }

    long long Now = 0;
};

/** A shown window with a repeater "r" at (10,10)-(49,39) whose clicks record the virtual time. */
struct RepeaterFixture : MControlsFixture, MEventTarget
{
    // Clock is declared before Repeater, so the virtual clock is in place before the button is
    // made, and it stays until after the test body ends.
    RepeaterFixture() : Repeater(PlaceControl<MRepeaterButton>(Window, {10, 10, 49, 39}, "r", MContent("+")))
    {
        Repeater.OnClick.Add(this, &RepeaterFixture::OnClick);
        Show();
    }

    /** Moves the clock to the time one millisecond at a time, running the timers that fall due. */
    void RunUntil(long long time)
    {
        // Steps of one millisecond record a click at the moment it falls due; one jump from 0 to
        // 6000 would stamp it with 6000. The target is an absolute time, so one at or before Now
        // does nothing.
        while (Clock.Now < time)
        {
            ++Clock.Now;
            MTimerQueue::Get().FireDue();
            MEventProcessor::Global.ExecuteEvents();
        }
    }

    void Post(const std::string& script)
    {
        // The clock stands still here, so a click caused by the input itself is recorded at the
        // time at which Post was called.
        Gui.System->PostScript(Window, script);
        Gui.System->RunQueue();
        MEventProcessor::Global.ExecuteEvents();
    }

    void OnClick(MOnClickParams&) { Times.push_back(Clock.Now); }

    VirtualTimerClock Clock;
    MRepeaterButton& Repeater;
    std::vector<long long> Times;
};

class DropRecorder : public MEventTarget
{
public:
    // One entry per event: a single drop of two files gives {2}, not {1, 1}.
    void OnFiles(MOnItemParams<MStringList*>& params) { Seen.push_back(params.Item->Count); }
    std::vector<int> Seen;
};
} // namespace

//==============================================================================
// Repeater

TEST(MRepeaterButtonTest, AHeldButtonClicksAtShrinkingGapsDownToFortyMilliseconds)
{
    RepeaterFixture fixture;
    fixture.Post("press 20 20");
    fixture.RunUntil(6000);
    const std::vector<long long>& times = fixture.Times;
    // The checks below use begin() + 5 and size() - 2, which would leave the range on a shorter
    // list, so the test must end here if there are too few clicks.
    ASSERT_GE(times.size(), 5u);
    // Each gap is nine tenths of the one before, with the fraction dropped: 500, 450, 405, then
    // 364 from 364.5. Added up from the press at 0 they give 500, 950, 1355 and 1719.
    EXPECT_EQ(std::vector<long long>(times.begin(), times.begin() + 5), (std::vector<long long>{0, 500, 950, 1355, 1719}));
    for (std::size_t i = 1; i < times.size(); ++i)
        EXPECT_GE(times[i] - times[i - 1], 40) << "gap " << i;
    EXPECT_EQ(times[times.size() - 1] - times[times.size() - 2], 40) << "the gap stays at the floor";

    // The name times refers to the live list, so the count has to be copied before the release to
    // have something to compare with.
    const std::size_t held = times.size();
    fixture.Post("release 20 20");
    fixture.RunUntil(7000);
    EXPECT_EQ(fixture.Times.size(), held) << "the release adds no click and stops the repetition";
    EXPECT_FALSE(fixture.Repeater.IsRunning());

    fixture.Times.clear();
    fixture.Post("press 20 20");
    // A gap left at the floor would put the second click at 7040 instead of 7500. Stopping at 7600
    // keeps out the third click, due at 7950.
    fixture.RunUntil(7600);
    EXPECT_EQ(fixture.Times, (std::vector<long long>{7000, 7500})) << "the next press starts again at 500 ms";
}

TEST(MRepeaterButtonTest, AShortPressClicksOnceAndAReleaseAnywhereStops)
{
    RepeaterFixture fixture;
    // Press and release both happen at time 0, so running past 500 shows that the first repeat was
    // cancelled.
    fixture.Post("press 20 20\nrelease 20 20");
    fixture.RunUntil(2000);
    EXPECT_EQ(fixture.Times, std::vector<long long>{0});

    fixture.Times.clear();
    // The point (150,80) lies outside the button. The release at 2600 falls between the repeat at
    // 2500 and the one due at 2950, so it has a pending repeat to cancel.
    fixture.Post("press 20 20\nmove 150 80");
    fixture.RunUntil(2600);
    fixture.Post("release 150 80");
    fixture.RunUntil(4000);
    EXPECT_EQ(fixture.Times, (std::vector<long long>{2000, 2500})) << "held off the button it still repeats";
}

TEST(MRepeaterButtonTest, ReturnClicksOnThePressAndRepeatsUntilTheRelease)
{
    RepeaterFixture fixture;
    fixture.Repeater.SetFocus();
    fixture.Post("key 13");
    EXPECT_EQ(fixture.Times, std::vector<long long>{0}) << "a repeater clicks on the key press";
    // Time 600 lies after the repeat at 500 and before the one due at 950, which the key release
    // must prevent.
    fixture.RunUntil(600);
    fixture.Post("keyup 13");
    fixture.RunUntil(2000);
    EXPECT_EQ(fixture.Times, (std::vector<long long>{0, 500}));
}

TEST(MRepeaterButtonTest, AReinitialisationStopsTheRepetition)
{
    RepeaterFixture fixture;
    fixture.Post("press 20 20");
    // No release is posted, so the repeat due at 500 can only be missing because of this call.
    fixture.Repeater.Initialize();
    fixture.RunUntil(2000);
    EXPECT_EQ(fixture.Times, std::vector<long long>{0});
}

TEST(MRepeaterButtonTest, TheXmlLoaderMakesRepeaters)
{
    MTestGUI gui;
    MControl& window = gui.MakeWindow("w", MVector2DT<int>(100, 100));
    window.LoadDefinition(*ParseElement(R"(<window><repeaterbutton id="r" text="+"/></window>)"));
    ASSERT_EQ(window.SubControls.Count, 1);
    auto* repeater = dynamic_cast<MRepeaterButton*>(window.SubControls[0]);
    ASSERT_NE(repeater, nullptr);
    // The definition gives just an id and a text, so the alignment and both intervals below are
    // defaults; the timing tests above rely on the same 500 and 40.
    EXPECT_EQ(repeater->Content.GetText().GetSTDString(), "+");
    EXPECT_EQ(repeater->Content.Data().TextAlignment.GetBits(), 0x18);
    EXPECT_EQ(repeater->MinimumInterval, 40);
    EXPECT_EQ(repeater->InitialInterval, 500);
}

//==============================================================================
// Information button, colour button, dropped files

TEST(MButtonWithInfoTest, ABoldTitleOverTheInformationShownAsText)
{
    MTestGUI gui;
    MControl& window = gui.MakeWindow("w", MVector2DT<int>(100, 100));
    MButtonWithInfo& button = *new MButtonWithInfo(window, "i", "Bass <img icon=ok>", "1.2 & more");
    ASSERT_NE(button.Content.Data().STML, nullptr);
    // The title's tag stays inside one word in font 1, with no image in the dump, and the
    // ampersand in the information is kept as written.
    EXPECT_EQ(MarkupTest::Dump(*button.Content.Data().STML), "p\n"
                                                             "  word \"Bass <img icon=ok>\" font=1\n"
                                                             "  word \"\"\n"
                                                             "p\n"
                                                             "  word \"1.2 & more \"\n")
        << "the tag in the title is text";
    EXPECT_EQ(button.Content.Data().Alignment, MAlignment::LeftCenter);
    EXPECT_FALSE(button.Flags.UpperCase);
    EXPECT_EQ(button.OnClick.GetHandlerCount(), 0);

    // Empty information still yields the second paragraph, holding one empty word.
    MButtonWithInfo& titleOnly = *new MButtonWithInfo(window, "t", "Title", "");
    EXPECT_EQ(MarkupTest::Dump(*titleOnly.Content.Data().STML), "p\n"
                                                                "  word \"Title\" font=1\n"
                                                                "  word \"\"\n"
                                                                "p\n"
                                                                "  word \"\"\n")
        << "the title keeps its own paragraph";
}

TEST(MColorButtonTest, TheColourIsOwnCopiedOrBound)
{
    MTestGUI gui;
    MControl& window = gui.MakeWindow("w", MVector2DT<int>(100, 100));
    MColor outside(10, 20, 30, 40);
    MColorButton& own = *new MColorButton(window, "o", MTypeStorage<MColor, const MColor&>());
    MColorButton& copied = *new MColorButton(window, "c", MTypeStorage<MColor, const MColor&>(outside));
    MColorButton& bound = *new MColorButton(window, "b", MTypeStorage<MColor, const MColor&>::Bind(outside));
    EXPECT_EQ(own.Color.Get(), MColor(255, 255, 255, 255));
    EXPECT_EQ(copied.Color.Get(), outside);
    // Changing the source after construction is what tells the two apart: the copy keeps
    // (10,20,30,40) and the bound button reads (1,2,3,4).
    outside = MColor(1, 2, 3, 4);
    EXPECT_EQ(copied.Color.Get(), MColor(10, 20, 30, 40));
    EXPECT_EQ(bound.Color.Get(), outside) << "a bound button follows the caller's colour";
    EXPECT_EQ(own.Content.Data().TextAlignment.GetBits(), 0x18);
}

TEST(MButtonAcceptFilesTest, DropsReachTheEventOnlyOnAnEnabledButton)
{
    MTestGUI gui;
    MControl& window = gui.MakeWindow("w", MVector2DT<int>(100, 100));
    MControl& panel = MTestGUI::Place(window, "panel", {0, 0, 99, 99});
    MButtonAcceptFiles& button = *new MButtonAcceptFiles(panel, "drop");
    EXPECT_TRUE(button.WindowFlags.AcceptsFiles);
    EXPECT_TRUE(window.WindowFlags.AcceptsFiles) << "the window takes drops for it";
    EXPECT_FALSE(panel.WindowFlags.AcceptsFiles);

    DropRecorder recorder;
    button.OnFilesDropped.Add(&recorder, &DropRecorder::OnFiles);
    MStringList files{MStringT<60>("/tmp/a.wav"), MStringT<60>("/tmp/b.wav")};
    MStringList none;
    EXPECT_TRUE(button.AcceptFiles(files));
    EXPECT_FALSE(button.AcceptFiles(none)) << "an empty drop";
    button.SetEnabled(false);
    EXPECT_FALSE(button.AcceptFiles(files)) << "a disabled button";
    // Three calls, one entry: the empty drop and the drop on the disabled button raised no event.
    EXPECT_EQ(recorder.Seen, std::vector<int>{2});
}
