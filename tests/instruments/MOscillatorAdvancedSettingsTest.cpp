/*
 * Builds the advanced settings window on the fixture's oscillator and checks both directions of
 * the link between them. Values written to the oscillator before Make show what construction does
 * with them, while clicks, direct handler calls and executed events show what the window writes
 * back. Counter objects attached to the events tell how often something was reported. Where an
 * event is queued, the test runs OscillatorTest::Drain before it reads the total, and it reads
 * GetPendingCount where the queue itself is the subject.
 */
#include "instruments/MOscillatorAdvancedSettings.h"

#include "kernel/MXmlItem.h"
#include "instruments/MEnvelopeEditor.h"
#include "instruments/MOscillatorEditorEvents.h"
#include "mwindows/controls/MCheckBox.h"
#include "mwindows/core/MCaptionButton.h"
#include "mwindows/core/MControlValue.h"
#include "mwindows/values/MValue.h"

#include "OscillatorWindowSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

//==============================================================================
// The advanced settings window on an oscillator in the built-in style: which switches it shows,
// the added harmonics' events, the custom sample's controls through the real file dialog and a
// sox sine, the preset load, and the bound settings kept in their ranges.
//==============================================================================

using namespace OscillatorWindowTest;

namespace
{
class MOscillatorAdvancedSettingsTest : public OscillatorWindowFixture
{
protected:
    // The settings window was constructed from the fixture's Oscillator and Window, so it is
    // destroyed before the base class begins its own tear-down.
    void TearDown() override
    {
        Window_.reset();
        OscillatorWindowFixture::TearDown();
    }

    // Builds and opens a fresh window owned by Window_. The new one is constructed before the
    // assignment destroys an old one, so the loops that call this repeatedly reset Window_ first
    // and never have two windows on the same oscillator.
    MOscillatorEditorAdvanced& Make()
    {
        Window_ = std::make_unique<MOscillatorEditorAdvanced>(*Oscillator, *Window);
        Open(*Window_);
        return *Window_;
    }

    // Searches from Window_, so Make must have run before. The ID goes into the failure message,
    // which tells which of several lookups in a test went wrong.
    MControl& Get(const std::string& id)
    {
        MControl* control = Find(*Window_, id);
        EXPECT_NE(control, nullptr) << id;
        return *control;
    }

    std::unique_ptr<MOscillatorEditorAdvanced> Window_;
};

// Lists the direct children that are check boxes, in the order of SubControls. A comparison with
// the result therefore checks the order of the switches as well as their presence; boxes nested
// deeper in the panel are not listed.
std::vector<std::string> CheckBoxes(MControl& panel)
{
    std::vector<std::string> ids;
    for (MControl* child : panel.SubControls)
        if (dynamic_cast<MCheckBox*>(child) != nullptr)
            ids.push_back(child->ID.GetSTDString());
    return ids;
}
} // namespace

TEST_F(MOscillatorAdvancedSettingsTest, ShowPositionOnlyWhileTheOwnerShowsAPosition)
{
    const std::vector<std::string> four = {"Normalize", "Invert", "Crossfading", "Interpolate10"};
    const std::vector<std::string> five = {"Normalize", "Invert", "Crossfading", "Position", "Interpolate10"};
    // The values -0.01 and 0.0 pin the border: a negative position counts as none, while zero is
    // already a position and adds the fifth switch between Crossfading and Interpolate10.
    const std::pair<double, std::vector<std::string>> cases[] = {{-1.0, four}, {-0.01, four}, {0.0, five}, {0.7, five}};
    for (const auto& [highlight, expected] : cases)
    {
        // Set before Make, because the list of switches is examined right after construction,
        // without a further event.
        Oscillator->HighlightPosition = highlight;
        Make();
        EXPECT_EQ(CheckBoxes(Get("Settings")), expected) << highlight;
        Window_.reset();
    }
}

TEST_F(MOscillatorAdvancedSettingsTest, TheSwitchesChangeTheOscillatorAndRender)
{
    MOscillatorEditorAdvanced& window = Make();
    Counter rendered, changes, invert;
    Oscillator->OnInitialized.Add(&rendered, &Counter::OnNotify);
    window.OnChange.Add(&changes, &Counter::OnNotify);
    MOscillatorEditorEvents::Changed(*Oscillator, MOscillatorEditorEvents::Invert).Add(&invert, &Counter::OnNotify);
    // Written to the edited set alone. Finding 0.5 in RenderedNormal after the click shows that
    // the switch publishes the pending edits together with its own flag.
    Oscillator->EditedNormal.Skew = 0.5;

    auto& box = dynamic_cast<MCheckBox&>(Get("Invert"));
    box.Click(MVector2DT<int>(1, 1));
    EXPECT_TRUE(Oscillator->Invert);
    EXPECT_EQ(invert.Notifications, 1);
    EXPECT_EQ(Oscillator->RenderedNormal.Skew, 0.5) << "the edited settings were published";
    // The flag, the Invert event and the published skew are checked before the queue runs; the
    // render notification is counted after it.
    OscillatorTest::Drain();
    EXPECT_EQ(rendered.Notifications, 1);

    auto& normalize = dynamic_cast<MCheckBox&>(Get("Normalize"));
    normalize.Click(MVector2DT<int>(1, 1));
    // Normalize starts switched on, so a single click turns it off.
    EXPECT_FALSE(Oscillator->Normalize);
    OscillatorTest::Drain();
    // The counter is not reset between the clicks, so 2 means one further render for the second
    // switch.
    EXPECT_EQ(rendered.Notifications, 2);
    EXPECT_EQ(changes.Notifications, 0) << "switches render themselves";
}

TEST_F(MOscillatorAdvancedSettingsTest, AddedHarmonicsFireTheirEventsWithTheirIndex)
{
    MOscillatorEditorAdvanced& window = Make();
    Counter levels, phases, changes;
    MOscillatorEditorEvents::HarmonicLevelChanged(*Oscillator).Add(&levels, &Counter::OnItem);
    MOscillatorEditorEvents::HarmonicPhaseChanged(*Oscillator).Add(&phases, &Counter::OnItem);
    window.OnChange.Add(&changes, &Counter::OnNotify);
    // The control IDs count from 1 and the event items from 0, so control "3" reports item 2. The
    // unsorted order 3, 1, 7 shows that the index belongs to the control and does not follow the
    // order of the calls.
    for (int n : {3, 1, 7})
    {
        Get(std::to_string(n)).ExecuteOnChangeImmediately();
        Get(std::to_string(n) + "phase").ExecuteOnChangeImmediately();
    }
    EXPECT_EQ(levels.Items, (std::vector<int>{2, 0, 6}));
    EXPECT_EQ(phases.Items, (std::vector<int>{2, 0, 6}));
    // Three harmonics with a level and a phase control each give 3 * 2 = 6 changes of the window.
    EXPECT_EQ(changes.Notifications, 6);
}

TEST_F(MOscillatorAdvancedSettingsTest, SampleControlsFollowTheCustomSample)
{
    const std::string sine = SoxSine();
    MOscillatorEditorAdvanced& window = Make();
    Counter changes;
    window.OnChange.Add(&changes, &Counter::OnNotify);
    // Looks the three controls up anew at each call and gives their states in the order Depth,
    // Clear, Load. Load stays enabled throughout, while the other two need a loaded sample.
    const auto enabled = [&] {
        return std::vector<bool>{Get("Depth").IsEnabled(), Get("Clear").IsEnabled(), Get("Load").IsEnabled()};
    };
    EXPECT_EQ(enabled(), (std::vector<bool>{false, false, true}));

    // The dialog's answer is arranged before the handler is called, since the handler's result is
    // checked as soon as it returns.
    CancelDialog();
    MOnNotifyParams params;
    window.OnLoadCustomSample(params);
    EXPECT_FALSE(Oscillator->Normal.CustomSampleLoaded);
    EXPECT_EQ(window.OnChange.GetPendingCount(), 0) << "a cancelled dialog queues nothing";
    EXPECT_EQ(enabled(), (std::vector<bool>{false, false, true}));

    ChooseInDialog(sine);
    window.OnLoadCustomSample(params);
    EXPECT_TRUE(Oscillator->Normal.CustomSampleLoaded);
    EXPECT_EQ(window.OnChange.GetPendingCount(), 1);
    EXPECT_EQ(enabled(), (std::vector<bool>{true, true, true}));
    // A peak above 0.5 rules out an empty or silent sample without fixing the exact amplitude that
    // the loader delivers.
    float peak = 0.0f;
    for (float sample : Oscillator->Normal.CustomSample)
        peak = std::max(peak, std::abs(sample));
    EXPECT_GT(peak, 0.5f) << "the sine is the custom sample";

    window.OnClearCustomSample(params);
    EXPECT_FALSE(Oscillator->Normal.CustomSampleLoaded);
    EXPECT_EQ(enabled(), (std::vector<bool>{false, false, true}));
    // The queue was not run between the load and the clear, so a total of 2 also shows that the
    // two waiting changes are not merged into one.
    OscillatorTest::Drain();
    EXPECT_EQ(changes.Notifications, 2) << "the load and the clear";
}

TEST_F(MOscillatorAdvancedSettingsTest, APresetRendersOnceAndQueuesOneChange)
{
    MOscillatorEditorAdvanced& window = Make();
    // One scalar, one array element and one flag are given values that the preset must carry.
    Oscillator->EditedNormal.Skew = -0.25;
    Oscillator->EditedNormal.HarmonicAmplitude[2] = 0.5;
    Oscillator->Normal.TransformEnable = true;
    MXmlItem preset;
    ASSERT_TRUE(window.SavePreset(preset, 0, window, true, MStringT<60>("p")));

    // Each saved value is replaced by a different one, so the load has something to restore. The
    // drain then empties the queue before the counters are attached, and they see the load's
    // events alone.
    Oscillator->EditedNormal.Skew = 0.75;
    Oscillator->EditedNormal.HarmonicAmplitude[2] = 0.0;
    Oscillator->Normal.TransformEnable = false;
    OscillatorTest::Drain();
    Counter rendered, changes;
    Oscillator->OnInitialized.Add(&rendered, &Counter::OnNotify);
    window.OnChange.Add(&changes, &Counter::OnNotify);
    ASSERT_TRUE(window.LoadPreset(preset, nullptr));
    OscillatorTest::Drain();
    EXPECT_EQ(rendered.Notifications, 1);
    EXPECT_EQ(changes.Notifications, 1);
    EXPECT_EQ(Oscillator->EditedNormal.Skew, -0.25);
    EXPECT_EQ(Oscillator->RenderedNormal.Skew, -0.25);
    EXPECT_EQ(Oscillator->EditedNormal.HarmonicAmplitude[2], 0.5);
    EXPECT_TRUE(Oscillator->Normal.TransformEnable);
    // The enable switch is taken as the last caption button of the transform editor, so a button
    // appended after it would break this lookup.
    auto& enable = *window.TransformEditor->UserCaptionButtons[window.TransformEditor->UserCaptionButtons.Count - 1];
    EXPECT_EQ(enable.Value.Get(), 1) << "the switch shows the loaded flag";
}

TEST_F(MOscillatorAdvancedSettingsTest, TransformationsStartCollapsedWithoutCurves)
{
    // The panel starts collapsed when both flags are off; one enabled transformation is enough to
    // open it.
    const std::pair<std::pair<bool, bool>, char> cases[] = {
        {{false, false}, 1}, {{true, false}, 0}, {{false, true}, 0}, {{true, true}, 0}};
    for (const auto& [flags, collapsed] : cases)
    {
        Oscillator->Normal.TransformEnable = flags.first;
        Oscillator->Normal.AmplitudeTransformEnable = flags.second;
        Make();
        EXPECT_EQ(Get("Transformations").Collapsed.Get(), collapsed) << flags.first << flags.second;
        // Both editors exist in the collapsed panel too, so collapsing does not leave them out.
        EXPECT_NE(Find(Get("Transformations"), "Transform"), nullptr);
        EXPECT_NE(Find(Get("Transformations"), "AmplitudeTransform"), nullptr);
        Window_.reset();
    }
}

TEST_F(MOscillatorAdvancedSettingsTest, BoundSettingsAreClampedAndHaveTheirDefaults)
{
    // The first three values lie outside their ranges and are clamped while the window is built: 5
    // becomes 1, 50 becomes 10 and -3 becomes 0. Fundamental and PostAdd are merely moved off
    // their defaults, so that SetDefault has something to change further down.
    Oscillator->EditedNormal.Skew = 5.0;
    Oscillator->EditedNormal.PostScale = 50.0;
    Oscillator->EditedNormal.HarmonicPhase[0] = -3.0;
    Oscillator->Normal.Fundamental = 0.3;
    Oscillator->EditedNormal.PostAdd = 0.4;
    Make();
    EXPECT_EQ(Oscillator->EditedNormal.Skew, 1.0);
    EXPECT_EQ(Oscillator->EditedNormal.PostScale, 10.0);
    EXPECT_EQ(Oscillator->EditedNormal.HarmonicPhase[0], 0.0);

    // Pairs a control ID with the address of the oscillator field bound to it, so the check reads
    // what the control wrote and not the control's own value. The expected defaults below stand in
    // the same order.
    const std::pair<const char*, double*> defaults[] = {{"Scale", &Oscillator->EditedNormal.PostScale},
                                                         {"F", &Oscillator->Normal.Fundamental},
                                                         {"Offset", &Oscillator->EditedNormal.PostAdd},
                                                         {"Skew", &Oscillator->EditedNormal.Skew}};
    const double expected[] = {1.0, 1.0, 0.0, 0.0};
    for (int i = 0; i < 4; ++i)
    {
        auto& control = dynamic_cast<MControlValue&>(Get(defaults[i].first));
        control.Value->SetDefault();
        EXPECT_EQ(*defaults[i].second, expected[i]) << defaults[i].first;
    }
}

TEST_F(MOscillatorAdvancedSettingsTest, OwnersChangeIsReadBack)
{
    MOscillatorEditorAdvanced& window = Make();
    EXPECT_EQ(window.ID.GetSTDString(), "SignalGenerator_AdvancedSettings");
    EXPECT_EQ(window.PresetManager.GetPresetFileName().GetSTDString(), "MOscillator_AdvancedSettings.presets");
    EXPECT_FALSE(window.WindowFlags.SaveSubControlState);
    // Written straight to the field, which tells the window nothing. The SettingsChanged event
    // that follows makes it read the value back.
    Oscillator->EditedNormal.PostWrap = true;
    MOnNotifyParams params;
    MOscillatorEditorEvents::SettingsChanged(*Oscillator, 1).ExecuteImmediately(params);
    MControl* post = Find(window, "PostProcessing");
    ASSERT_NE(post, nullptr);
    EXPECT_EQ(post->UserCaptionButtons[0]->Value.Get(), 1) << "Wrap shows the owner's change";
}
