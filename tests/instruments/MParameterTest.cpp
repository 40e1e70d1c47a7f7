/*
 * Checks how a parameter passes changes between its editors, its value listeners and the host
 * event, along with a few static tables of the plugin class. The tests wire counting controls,
 * parameters and listeners together, trigger a change through NotifyChanged or the editor's
 * OnChange, and then read the counters. Value and host listeners have been called by the time the
 * trigger returns, whereas the actualisation of an editor waits in the process-wide event queue,
 * so a test must drain that queue before it expects one.
 */
#include "instruments/MAudioPlugin.h"
#include "instruments/MParameter.h"

#include "mwindows/core/MControl.h"

#include <gtest/gtest.h>

namespace
{
/** A control that counts its actualisations. */
class CountingControl : public MControl
{
public:
    void Actualise() override { ++Actualised; }
    int Actualised = 0;
};

/** A parameter that counts how often its value was re-applied. */
class CountingParameter : public MParameter
{
public:
    // Counts first and then forwards to the base, so the parameter under test behaves as usual
    // while each re-application is recorded.
    void SetParameterValue(double value) override
    {
        ++Applied;
        MParameter::SetParameterValue(value);
    }
    int Applied = 0;
};

// Plays the part of the GUI thread: queued actualisations run here, and until then Actualised
// keeps its old count.
void DrainParameters()
{
    MEventProcessor::Global.ExecuteEvents();
}
} // namespace

TEST(MParameterTest, NoteTableIsEqualTemperamentOnA440)
{
    const double* notes = MAudioPlugin::DefaultInstrumentSettings.NoteFrequencies;
    // Each semitone multiplies the frequency by 2^(1/12) from note 69. Note 60 lies nine semitones
    // lower, so 440 * 2^(-9/12) = 261.6256, and note 81 lies twelve higher, which doubles 440 to
    // 880.
    EXPECT_NEAR(notes[60], 261.6256, 1e-4);
    EXPECT_DOUBLE_EQ(notes[69], 440.0);
    EXPECT_DOUBLE_EQ(notes[81], 880.0);
    EXPECT_NEAR(notes[0], 8.1758, 1e-4);
    EXPECT_NEAR(notes[127], 12543.85, 1e-2);
}

TEST(MParameterTest, StaticDataStartsEmpty)
{
    // Holds only as long as nothing in the test process has registered an item before this test
    // runs.
    EXPECT_TRUE(MAudioPluginSystemGlobal.Items.empty());
    EXPECT_TRUE(MEffectPipeline::PluginSystem.Items.empty());
    EXPECT_EQ(MAudioPluginInstrument::ModGroupMainControllers.GetSTDString(), "Main controllers");
    EXPECT_EQ(MAudioPlugin::HostInfoEmpty.Value, 0);
    EXPECT_TRUE(MAudioPlugin::HostInfoEmpty.Texts[4].IsEmpty());
    EXPECT_EQ(MAudioPlugin::DefaultInstrumentSettings.Int4, 16);
}

TEST(MParameterTest, EditorRegisteredTwiceIsActualisedOnce)
{
    CountingControl editor;
    MParameter parameter;
    // Set before registering, because the handler counts are checked straight after RegisterEditor
    // and depend on these flags.
    parameter.flags = MParameter::FlagFollowEditorChanges | MParameter::FlagFollowEditorEvents;
    parameter.RegisterEditor(editor);
    // A second handler would make one change actualise the editor twice, so repeating the call
    // must leave all counts at 1.
    parameter.RegisterEditor(editor);
    EXPECT_EQ(parameter.editorsEvent.GetHandlerCount(), 1);
    EXPECT_EQ(editor.OnChange.GetHandlerCount(), 1);
    EXPECT_EQ(editor.OnSystemEvent.GetHandlerCount(), 1);
    EXPECT_EQ(editor.Tags.GetPointer(MParameter::EditorTag), &parameter);

    // Two changes before the GUI thread runs the queue: one actualisation.
    parameter.NotifyChanged(false, false, true);
    parameter.NotifyChanged(false, false, true);
    EXPECT_EQ(editor.Actualised, 0);
    DrainParameters();
    EXPECT_EQ(editor.Actualised, 1);
    // Running the queue must also clear the pending state. If it did not, this third change would
    // be merged into the finished one and the count would stay at 1.
    parameter.NotifyChanged(false, false, true);
    DrainParameters();
    EXPECT_EQ(editor.Actualised, 2);
}

TEST(MParameterTest, WithoutFollowFlagsOnlyActualiseAndTag)
{
    CountingControl editor;
    MParameter parameter;
    parameter.RegisterEditor(editor);
    // The link from parameter to editor exists without flags; the flags add only the way back,
    // from the editor's events to the parameter.
    EXPECT_EQ(parameter.editorsEvent.GetHandlerCount(), 1);
    EXPECT_EQ(editor.OnChange.GetHandlerCount(), 0);
    EXPECT_EQ(editor.OnSystemEvent.GetHandlerCount(), 0);
    EXPECT_EQ(editor.Tags.GetPointer(MParameter::EditorTag), &parameter);
}

TEST(MParameterTest, EditorChangeNotifiesValueAndActualises)
{
    CountingControl editor;
    CountingParameter parameter;
    parameter.flags = MParameter::FlagFollowEditorChanges;
    parameter.RegisterEditor(editor);
    int values = 0;
    struct Listener : MEventTarget
    {
        int* Count;
        void OnValue(MOnNotifyParams&) { ++*Count; }
    } listener;
    // A local struct cannot use the function's own variables, so the counter comes in by pointer.
    // It must be set before the event fires, as it starts uninitialised.
    listener.Count = &values;
    parameter.valueEvent.Add(&listener, &Listener::OnValue);
    // Runs the handlers inside the call, which is why the value and Applied are checked before the
    // drain, while the editor's actualisation is still queued.
    editor.OnChange.ExecuteImmediately(MOnNotifyParams{});
    EXPECT_EQ(values, 1);
    EXPECT_EQ(parameter.Applied, 1);
    DrainParameters();
    EXPECT_EQ(editor.Actualised, 1);
}

TEST(MParameterTest, OwnSideChangeGoesToHostUnlessDirect)
{
    struct Cases
    {
        std::uint32_t Flags;
        bool FromHost;
        int HostCalls;
    } cases[] = {
        {MParameter::FlagHostNotify, false, 1},
        {MParameter::FlagHostNotify, true, 0},
        {MParameter::FlagHostNotify | MParameter::FlagHostDirect, false, 0},
        {0, false, 0},
    };
    for (const Cases& c : cases)
    {
        // A fresh parameter for each row starts Applied at 0 and carries no handler over from the
        // previous row.
        CountingParameter parameter;
        parameter.flags = c.Flags;
        int hostCalls = 0;
        struct Listener : MEventTarget
        {
            int* Count;
            void OnHost(MOnNotifyParams&) { ++*Count; }
        } listener;
        listener.Count = &hostCalls;
        parameter.hostEvent.Add(&listener, &Listener::OnHost);
        parameter.NotifyChanged(false, c.FromHost, false);
        EXPECT_EQ(hostCalls, c.HostCalls) << c.Flags << " " << c.FromHost;
        // A change goes exactly one way: one host call means nothing is applied here (1 - 1 = 0),
        // and no host call means the value is applied once (1 - 0 = 1).
        EXPECT_EQ(parameter.Applied, 1 - c.HostCalls);
    }
}

TEST(MParameterTest, DestroyedEditorLeavesNoHandler)
{
    MParameter parameter;
    {
        CountingControl editor;
        parameter.RegisterEditor(editor);
        // Leaves an actualisation in the queue for an editor that is destroyed at the end of this
        // block.
        parameter.NotifyChanged(false, false, true);
    }
    EXPECT_EQ(parameter.editorsEvent.GetHandlerCount(), 0);
    // Has no expectation of its own: the drain must get through the queue without calling the
    // destroyed editor.
    DrainParameters();
}

TEST(MParameterTest, WindowShownOnlyRecords)
{
    CountingControl editor;
    struct Plugin : MAudioPlugin
    {
        int Closing = 0;
        void OnEditorClosing() override { ++Closing; }
    } plugin;
    // The editor is declared before the plugin and so is destroyed after it, which keeps this
    // pointer valid for the plugin's whole life.
    plugin.Editor = &editor;
    plugin.SetPluginWindowDisplayed(true);
    EXPECT_TRUE(plugin.WindowDisplayed);
    plugin.SetPluginWindowDisplayed(false);
    EXPECT_FALSE(plugin.WindowDisplayed);
    // The editor has no native window of its own, so nothing is closed.
    EXPECT_EQ(plugin.Closing, 0);
}
