/*
 * Drives the editor as a user would, through button clicks, executed events and direct handler
 * calls, and then reads the oscillator and the controls. The fixture counts the editor's change
 * reports, the oscillator's renders and the render requests; Drain runs the queue and clears the
 * first two counts, whereas Run keeps them. Most cases come down to the difference between edited
 * and rendered settings, and to whether an edit renders at once or leaves the work to a listener.
 * The test editor replaces the secondary windows by plain ones, and one case uses the real windows
 * instead.
 */
#include "instruments/MOscillatorEditor.h"

#include "kernel/MException.h"
#include "kernel/MStringAndHash.h"
#include "kernel/MVariant.h"
#include "kernel/MXmlItem.h"
#include "instruments/MGraphEditor.h"
#include "instruments/MHarmonicsGenerator.h"
#include "instruments/MInstruments.h"
#include "instruments/MOscillatorAdvancedSettings.h"
#include "instruments/MOscillatorStepWindows.h"
#include "instruments/MOscillatorViewer.h"
#include "mwindows/controls/MButton.h"
#include "mwindows/controls/MKnob.h"
#include "mwindows/controls/MMenu.h"
#include "mwindows/controls/MPanel.h"
#include "mwindows/controls/MZoomer.h"
#include "mwindows/core/MControlXmlLoader.h"
#include "mwindows/styles/MWindows.h"
#include "platform/MWindowSystem.h"

#include "../common/MScratchFolder.h"
#include "../mwindows/support/MTestGUI.h"
#include "OscillatorTestSupport.h"
#include "XmlTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

//==============================================================================
// The signal generator editor: its panels and mode presentation, the shape buttons, the
// harmonics axis and zoom, preset loads and state; the secondary windows, the randomiser and the
// shape menu.
//==============================================================================

namespace
{
/** An editor whose secondary windows are plain windows, so that opening and closing can be followed. */
class MWindowedOscillatorEditor : public MOscillatorEditor
{
public:
    using MOscillatorEditor::MOscillatorEditor;

    // Counts the windows made, which tells a window shown again from one that was rebuilt.
    int Created = 0;

protected:
    // The ID is picked by the numeric value of the kind, so the list has to stay in the order of
    // the SecondaryWindow enumerators. Automatic sizing, centring and state saving are switched
    // off before the system window is made with the fixed size of 200 by 100.
    MControl* CreateSecondaryWindow(SecondaryWindow kind) override
    {
        ++Created;
        const char* const ids[] = {"SignalGenerator_AdvancedSettings", "SignalGenerator_Harmonics_Generator",
                                   "SignalGenerator_StepSequencer", "SignalGenerator_EnvelopeEditor"};
        const char* id = ids[static_cast<int>(kind)];
        auto* window = new MWindow(*Module->GetRootControl(), id);
        window->Flags.AutoSize = false;
        window->WindowFlags.MoveToScreenCenter = false;
        window->WindowFlags.AutoSaveState = false;
        window->Size = MVector2DT<int>(200, 100);
        window->CreateSystemWindow(id, false, MVector2DT<int>(0, 0), window->Size, nullptr, false, false);
        return window;
    }
};

/** The first control of the subtree with the ID, depth first. */
MControl* Find(MControl& root, const char* id)
{
    // A child is tested before its own subtree, and the root itself is not tested. Where a panel
    // and the button inside it share an ID, the first search gives the panel and a second search
    // from that panel gives the button.
    for (MControl* child : root.SubControls)
    {
        if (child->ID.GetSTDString() == id)
            return child;
        if (MControl* found = Find(*child, id))
            return found;
    }
    return nullptr;
}

// Also an event target, because its own methods are attached to the events of the editor and the
// oscillator. Window and Editor are plain pointers: the editor is handed to the window as its
// client layout, and the fixture deletes neither.
class MOscillatorEditorTest : public ::testing::Test, public MEventTarget
{
protected:
    void SetUp() override
    {
        MInstruments::Initialize();
        Window = &Gui.MakeWindow("w", MVector2DT<int>(720, 420));
        Editor = new MWindowedOscillatorEditor(*Window, "gen");
        Window->SetClientLayout(Editor);
        // The handlers are attached before the window is shown, and the Drain at the end discards
        // what showing it reported. A test therefore starts with Changes and Renders at zero.
        Editor->OnChange.Add(this, &MOscillatorEditorTest::OnEditorChange);
        Editor->Oscillator->OnInitialized.Add(this, &MOscillatorEditorTest::OnRendered);
        Gui.Show(*Window);
        Drain();
    }

    // Events a test left in the queue run here, while the fixture's members still exist.
    void TearDown() override { Drain(); }

    // Requests is not cleared here; a test that counts requests in two stages resets it itself.
    void Drain()
    {
        Run();
        Changes = 0;
        Renders = 0;
    }

    /** Runs the queued events and what they queue in turn (counters kept). */
    static void Run()
    {
        // A fixed number of passes follows events that queue further events, and it ends even if a
        // handler keeps queueing.
        for (int pass = 0; pass < 4; ++pass)
            OscillatorTest::Drain();
    }

    /** Clicks the button as the user does and runs what the click queued. */
    void Click(MControl* button)
    {
        // The assertion leaves this helper alone; the calling test goes on after a missing button.
        // The cast below is unchecked, so callers must pass an MButton.
        ASSERT_NE(button, nullptr);
        static_cast<MButton*>(button)->Click(button->WindowPosition);
        Run();
    }

public:
    // The handlers are public because the bodies of TEST_F are derived classes: they could not
    // form a pointer such as &MOscillatorEditorTest::OnRequest to a protected member.
    void OnEditorChange(MOnNotifyParams&) { ++Changes; }
    void OnRendered(MOnNotifyParams&) { ++Renders; }
    void OnRequest(MOnNotifyParams&) { ++Requests; }

protected:
    MOscillator& Oscillator() { return *Editor->Oscillator; }

    // Builds the parameters for tests that call a handler directly, where no control fills in the
    // sender.
    MOnNotifyParams From(MControl* sender)
    {
        MOnNotifyParams params;
        params.Sender = sender;
        return params;
    }

    MTestGUI Gui;
    MControl* Window = nullptr;
    MWindowedOscillatorEditor* Editor = nullptr;
    int Changes = 0;
    int Renders = 0;
    int Requests = 0;
};
} // namespace

TEST_F(MOscillatorEditorTest, TheProgramsCreatorMakesTheEditor)
{
    EXPECT_FALSE(MControlXmlLoader::Instance().ReplacePendingControl<MOscillatorEditor>("signalgeneratoreditor"))
        << "replaced once, at start-up";
    MXmlItem element;
    OscillatorXmlTest::Parse(element, "<window><signalgeneratoreditor id=\"g\"/></window>");
    Window->LoadDefinition(element);
    // The window already holds the fixture's editor, so the control made from the definition is
    // looked for at the end of the list.
    auto* defined = dynamic_cast<MOscillatorEditor*>(Window->SubControls[Window->SubControls.Count - 1]);
    ASSERT_NE(defined, nullptr);
    EXPECT_EQ(defined->ID.GetSTDString(), "g");
    EXPECT_EQ(defined->DetectResizability(), 3);
    EXPECT_EQ(defined->ControlType, MControlType::Display);
    EXPECT_FALSE(defined->Flags.TabStop);
}

TEST_F(MOscillatorEditorTest, TheModeButtonsAndConvertPresentTheMode)
{
    const struct
    {
        const char* Button;
        // The order of the steps matters: ConvertToHarmonics is enabled in normal mode alone, so
        // the second step has to return there first. The walk passes through both modes twice and
        // ends in normal mode.
        int Mode;
    } steps[] = {{"ModeHarmonics", 1}, {"ModeShape", 0}, {"ConvertToHarmonics", 1}, {"ModeShape", 0}};
    EXPECT_TRUE(Editor->NormalPanel->Flags.Visible);
    for (const auto& step : steps)
    {
        // Clears the counts of the step before, so the lower bounds below are met by this click
        // and not by an earlier one. The exact number of renders is left open.
        Drain();
        Click(Find(*Editor, step.Button));
        const bool normal = step.Mode == 0;
        EXPECT_EQ(Oscillator().Mode, step.Mode) << step.Button;
        EXPECT_EQ(Editor->NormalPanel->Flags.Visible, normal) << step.Button;
        EXPECT_EQ(Editor->HarmonicsPanel->Flags.Visible, !normal) << step.Button;
        EXPECT_EQ(Editor->NormalButton->IsSwitched(), normal) << step.Button;
        EXPECT_EQ(Editor->HarmonicsButton->IsSwitched(), !normal) << step.Button;
        EXPECT_EQ(Editor->ConvertButton->Flags.Enabled, normal) << step.Button;
        EXPECT_GE(Renders, 1) << step.Button << " renders the oscillator";
        EXPECT_GE(Changes, 1) << step.Button;
    }
}

TEST_F(MOscillatorEditorTest, ConvertTakesTheHarmonicsOfTheShape)
{
    // The sine is taken over and rendered first, so the conversion starts from a finished
    // wavetable. A pure sine has its whole level in the first harmonic, which gives 1 at index 0
    // and 0 at index 1 within 0.001.
    Oscillator().EditedNormal.Shape = MOscillator::Sine;
    Oscillator().InitializeByEdited();
    Oscillator().Initialize();
    Click(Find(*Editor, "ConvertToHarmonics"));
    EXPECT_NEAR(Oscillator().EditedHarmonics.Magnitudes[0], 1.0f, 1e-3);
    EXPECT_NEAR(Oscillator().EditedHarmonics.Magnitudes[1], 0.0f, 1e-3);
}

TEST_F(MOscillatorEditorTest, TheShapeButtonsSetTheirShapesAndRenderOnlyWithoutAParameterBlock)
{
    const struct
    {
        const char* Button;
        double Shape;
        const char* Text;
    } buttons[] = {{"sin", 5, "Sine"}, {"tri", 1, "Triangle"}, {"rect", 11, "Rectangle"}, {"saw", 13, "Saw"}};
    MOscillatorParameterBlock block;
    // With a parameter block as owner, the button still changes the shape and reports one change
    // but renders nothing. Without one, it renders once.
    for (bool withBlock : {false, true})
        for (const auto& entry : buttons)
        {
            Oscillator().Owner = withBlock ? &block : nullptr;
            // 7.5 is none of the four button shapes, so the value read after the click must come
            // from the click.
            Oscillator().EditedNormal.Shape = 7.5;
            Drain();
            Click(Find(*Editor, entry.Button));
            EXPECT_EQ(Oscillator().EditedNormal.Shape, entry.Shape) << entry.Button;
            EXPECT_EQ(Editor->ShapeValue.GetText_().GetSTDString(), entry.Text) << entry.Button;
            EXPECT_EQ(Renders, withBlock ? 0 : 1) << entry.Button;
            EXPECT_EQ(Changes, 1) << entry.Button;
        }
    // The block is a local of this test, while the oscillator lives on into TearDown. The pointer
    // is removed before the block goes out of scope.
    Oscillator().Owner = nullptr;
}

TEST_F(MOscillatorEditorTest, TheAxisLabelsTheHarmonicNumbers)
{
    // Sets the count directly and rebuilds the labels. A count of n gives n + 1 labels, from 0 to
    // n, with label k at k / n: for 256 that makes 257 labels, with number 128 at 0.5. A count of
    // 0 leaves the single label at position 0.
    auto labels = [&](int count) {
        Oscillator().Harmonics.HarmonicsCount = count;
        Editor->ActualiseHarmonicsAxisRenderer();
        return Editor->HarmonicsGraphs.AxisLabels.GetItems();
    };
    const auto one = labels(1);
    ASSERT_EQ(one.size(), 2u);
    EXPECT_EQ(one[0].Content.GetText().GetSTDString(), "0");
    EXPECT_EQ(one[0].RangePosition, 0.0);
    EXPECT_EQ(one[1].Content.GetText().GetSTDString(), "1");
    EXPECT_EQ(one[1].RangePosition, 1.0);
    const auto all = labels(256);
    ASSERT_EQ(all.size(), 257u);
    EXPECT_EQ(all[128].RangePosition, 0.5);
    const auto none = labels(0);
    ASSERT_EQ(none.size(), 1u) << "a count of 0 from a loaded state";
    EXPECT_EQ(none[0].RangePosition, 0.0);
    // Both graphs point at the same label object, so one rebuild serves levels and phases
    // together.
    EXPECT_EQ(Editor->HarmonicsGraphs.MagnitudesEditor->AxisRendererX, &Editor->HarmonicsGraphs.AxisLabels);
    EXPECT_EQ(Editor->HarmonicsGraphs.PhasesEditor->AxisRendererX, &Editor->HarmonicsGraphs.AxisLabels);
}

TEST_F(MOscillatorEditorTest, LevelAndPhaseZoomTogetherAlongXOnly)
{
    // The harmonics panel is hidden in normal mode, so the mode is switched before the graph
    // rectangle is read for the zoom centre.
    Click(Find(*Editor, "ModeHarmonics"));
    MGraphEditor& levels = *Editor->HarmonicsGraphs.MagnitudesEditor;
    MGraphEditor& phases = *Editor->HarmonicsGraphs.PhasesEditor;
    for (MGraphEditor* editor : {&levels, &phases})
    {
        EXPECT_TRUE(editor->HasFlag(MGraphEditor::ZoomableX));
        EXPECT_FALSE(editor->HasFlag(MGraphEditor::ZoomableY));
        EXPECT_FALSE(editor->HasFlag(MGraphEditor::AxisX));
    }
    // Both graphs can be zoomed, but the zoomer is shown by the phase graph alone; it serves both
    // because their ranges are linked.
    EXPECT_FALSE(levels.HasFlag(MGraphEditor::ShowZoomerX));
    EXPECT_TRUE(phases.HasFlag(MGraphEditor::ShowZoomerX));

    const MVector2DT<int> centre((levels.GraphRect.Left + levels.GraphRect.Right) / 2,
                                 (levels.GraphRect.Top + levels.GraphRect.Bottom) / 2);
    levels.ZoomIn(centre, 3);
    // The full range is 1.0 wide, so a smaller width along X means the zoom took effect, while Y
    // must keep exactly 1.0.
    EXPECT_LT(levels.GetZoomMaxX() - levels.GetZoomMinX(), 1.0);
    EXPECT_DOUBLE_EQ(phases.GetZoomMinX(), levels.GetZoomMinX());
    EXPECT_DOUBLE_EQ(phases.GetZoomMaxX(), levels.GetZoomMaxX());
    EXPECT_EQ(levels.GetZoomMaxY() - levels.GetZoomMinY(), 1.0) << "no vertical zoom";
    EXPECT_DOUBLE_EQ(Oscillator().Zoom.MinX, levels.GetZoomMinX()) << "kept in the oscillator's zoom state";
    // Zooming from the other graph shows that the link works in both directions.
    phases.ZoomOut(centre, 1);
    EXPECT_DOUBLE_EQ(levels.GetZoomMinX(), phases.GetZoomMinX());
    EXPECT_DOUBLE_EQ(levels.GetZoomMaxX(), phases.GetZoomMaxX());
}

TEST_F(MOscillatorEditorTest, APresetLoadReReadsTheEditorAndReportsOneChange)
{
    // Written behind the editor's back: it still presents normal mode until the PresetLoaded event
    // makes it read the oscillator again.
    Oscillator().Mode = MOscillatorMode::Harmonics;
    Oscillator().EditedNormal.Shape = 9.0;
    MOnNotifyParams params;
    params.Sender = Editor;
    Oscillator().PresetManager.PresetLoaded.ExecuteImmediately(params);
    // Read without running the queue, so the change is reported within the event itself.
    EXPECT_EQ(Changes, 1);
    EXPECT_TRUE(Editor->HarmonicsPanel->Flags.Visible);
    EXPECT_FALSE(Editor->NormalPanel->Flags.Visible);
}

TEST_F(MOscillatorEditorTest, TheStateCarriesTheSettingsAndLoadingRenders)
{
    // One pass for each mode, since the values checked after loading depend on the mode that was
    // saved.
    for (int mode : {MOscillatorMode::Normal, MOscillatorMode::Harmonics})
    {
        Oscillator().Mode = mode;
        Oscillator().EditedNormal.Shape = 7.25;
        Oscillator().EditedNormal.StepDepth = 0.5;
        Oscillator().Harmonics.HarmonicsCount = 40;
        Oscillator().EditedHarmonics.Magnitudes[3] = 0.5f;
        MXmlItem state;
        ASSERT_TRUE(Editor->SaveState(state));
        ASSERT_NE(state.GetExistingSubItem("value"), nullptr);

        // A second editor starts with its own settings, so the values found in it must come from
        // the saved state. It is destroyed at the end of the pass, and the fixture's editor stays
        // in use.
        auto* other = new MOscillatorEditor(*Window, "other");
        other->LoadState(state);
        MOscillator& loaded = *other->Oscillator;
        EXPECT_EQ(loaded.Mode, mode);
        if (mode == MOscillatorMode::Normal)
        {
            EXPECT_EQ(loaded.EditedNormal.Shape, 7.25);
            EXPECT_EQ(loaded.EditedNormal.StepDepth, 0.5);
            EXPECT_EQ(loaded.RenderedNormal.Shape, loaded.EditedNormal.Shape) << "the active settings are the loaded ones";
        }
        else
        {
            EXPECT_EQ(loaded.Harmonics.HarmonicsCount, 40);
            EXPECT_EQ(loaded.RenderedHarmonics.Magnitudes[3], 0.5f);
            // 40 harmonics need 41 labels because of the label 0. The number shows that loading
            // also rebuilt the axis.
            EXPECT_EQ(other->HarmonicsGraphs.AxisLabels.GetItems().size(), 41u);
        }
        // Renders the loaded edits into a separate buffer and compares them with the oscillator's
        // own table. Equality shows that loading rendered as well and did not just copy the
        // fields. The step of 97 takes samples spread over the table.
        std::vector<float> expected(OscillatorTest::N);
        loaded.RenderEdited(expected.data());
        for (int i = 0; i < OscillatorTest::N; i += 97)
            ASSERT_EQ(loaded.GetWavetable()[i], expected[i]) << "mode " << mode << " sample " << i;
        MDestroyWindow(other);
    }
}

TEST_F(MOscillatorEditorTest, AnEditorWindowThatKeepsNoSubControlStateKeepsNoSettings)
{
    // With SaveSubControlState off, a top-level editor takes no part in state handling in either
    // direction: saving writes no "value" item, and loading ignores one that is present.
    auto* window = new MOscillatorEditor(Gui.Root(), "generatorwindow");
    ASSERT_TRUE(window->IsTopLevel());
    window->WindowFlags.SaveSubControlState = false;
    window->Oscillator->EditedNormal.Shape = 2.0;
    MXmlItem state;
    window->SaveState(state);
    EXPECT_EQ(state.GetExistingSubItem("value"), nullptr);
    MXmlItem loaded;
    // The item is built by hand because the save above wrote none. Its 9.0 differs from the 2.0
    // set before, so an accidental load would show.
    loaded.GetSubItem("value")->SetAttribute(MStringAndHashT<24>(MStringT<60>("value")), MVariant(9.0));
    window->LoadState(loaded);
    EXPECT_EQ(window->Oscillator->EditedNormal.Shape, 2.0);
    MDestroyWindow(window);
}

TEST_F(MOscillatorEditorTest, BarsOfLoadedValuesOutsideTheRangeEndAtTheEdge)
{
    Click(Find(*Editor, "ModeHarmonics"));
    // The two magnitudes lie far beyond what an int can hold, one on each side, and the phase is
    // not a number. Painting has to bring such values into the graph's range before it computes
    // pixel positions. The test passes if painting returns; no pixel is compared.
    Oscillator().EditedHarmonics.Magnitudes[0] = -1.7e34f;
    Oscillator().EditedHarmonics.Magnitudes[1] = 3e38f;
    Oscillator().EditedHarmonics.Phases[2] = std::nanf("");
    Window->Invalidate();
    Gui.Windows.PerformQueuedInvalidations();
    Gui.System->PaintPending();
    SUCCEED() << "painted without converting out-of-range values to pixels";
}

TEST_F(MOscillatorEditorTest, TheHelpInformationAddsTheGeneratorTextOnlyToAHelpMessage)
{
    // Asks for the help information with a new item each time, so an earlier answer cannot leak
    // into the next.
    auto info = [&] {
        MXmlItem item;
        Editor->GetHelpInfo(item);
        EXPECT_TRUE(item.HasAttribute(MStringAndHashT<24>(MStringT<60>("info"))));
        return item.GetAttribute().GetString().GetSTDString();
    };
    Editor->HelpText = MStringT<60>();
    EXPECT_EQ(info(), "");
    Editor->SetHelpMessage("Own help.");
    const std::string text = info();
    // Searching backwards from position 0 can match at the very start alone, so the result 0 means
    // that the control's own message comes first.
    EXPECT_EQ(text.rfind("Own help.", 0), 0u);
    EXPECT_NE(text.find("signal generator"), std::string::npos) << text;
}

TEST_F(MOscillatorEditorTest, DocumentingTheWindowEndsWithBothModesOnOneCompletePage)
{
    MScratchFolder scratch;
    MWindows::EnableDocumentation = 1;
    std::string page;
    // EnableDocumentation is a setting shared beyond this test. The exception is turned into a
    // recorded failure here, so that the line resetting the setting is still reached.
    try
    {
        page = MScratchFolder::Read(Window->GenerateDoc(0).GetSTDString());
    }
    catch (MException& exception)
    {
        ADD_FAILURE() << exception.GetMessage().GetSTDString();
    }
    MWindows::EnableDocumentation = 0;
    // Stops before the substr below, whose start position would wrap round for a page shorter than
    // the 8 characters of the closing tag and its line break.
    ASSERT_GE(page.size(), 8u);
    EXPECT_EQ(page.substr(page.size() - 8), "</body>\n") << "the page is complete";
    EXPECT_NE(page.find("Used controls"), std::string::npos);
    EXPECT_NE(page.find("Normal mode: choose the main shape"), std::string::npos);
    EXPECT_NE(page.find("Harmonics mode: drag the bars"), std::string::npos) << "the harmonics panel is documented";
    // The page covers both panels, so the editor has to pass through harmonics mode while
    // documenting; afterwards it must be where it started.
    EXPECT_EQ(Oscillator().Mode, MOscillatorMode::Normal) << "the editor is back in normal mode";
}

//==============================================================================
// Secondary windows

TEST_F(MOscillatorEditorTest, TheAdvancedButtonOpensHidesAndShowsOneWindow)
{
    // The panel and its button share the ID "Advanced": the first search gives the outer control,
    // the second the button inside it.
    MControl* advanced = Find(*Editor, "Advanced");
    ASSERT_NE(advanced, nullptr);
    advanced = Find(*advanced, "Advanced");
    Click(advanced);
    MControl* window = Editor->AdvancedWindow;
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->IsVisibleButMayBeEmpty(true));
    Click(advanced);
    // The second click hides the window but keeps it: the pointer stays the same, the third click
    // shows that window again, and Created stays at 1. The step editor's window behaves
    // differently, as its own test shows.
    EXPECT_EQ(Editor->AdvancedWindow, window);
    EXPECT_FALSE(window->IsVisibleButMayBeEmpty(true));
    Click(advanced);
    EXPECT_EQ(Editor->AdvancedWindow, window);
    EXPECT_TRUE(window->IsVisibleButMayBeEmpty(true));
    EXPECT_EQ(Editor->Created, 1);
}

TEST_F(MOscillatorEditorTest, TheProgramsEditorOpensItsFourRealWindowsOnItsOscillator)
{
    // The editor the program makes (not the test's plain windows): each button opens its own window.
    auto* editor = new MOscillatorEditor(*Window, "real");
    MControl* generator = Find(*editor, "Generator");
    ASSERT_NE(generator, nullptr);
    const struct
    {
        MControl* Button;
        // A pointer to the member, not its value: the field is read after the click, when the
        // window has been made.
        MControl* MOscillatorEditor::* Member;
        const char* ID;
    } cases[] = {
        {Find(*Find(*editor, "Advanced"), "Advanced"), &MOscillatorEditor::AdvancedWindow, MOscillatorEditorAdvanced::WindowID},
        {generator, &MOscillatorEditor::HarmonicsGeneratorWindow, MOscillatorEditorHarmonicsGenerator::WindowID},
        {Find(*Find(*editor, "Step"), "edit"), &MOscillatorEditor::StepSequencerWindow, MOscillatorStepSequencerEditor::WindowID},
        {Find(*Find(*editor, "Custom"), "edit"), &MOscillatorEditor::CustomShapeWindow, MOscillatorEnvelopeEditor::WindowID},
    };
    for (const auto& c : cases)
    {
        Click(c.Button);
        MControl* window = editor->*c.Member;
        ASSERT_NE(window, nullptr) << c.ID;
        EXPECT_EQ(window->ID.GetSTDString(), c.ID);
        EXPECT_TRUE(window->IsVisibleButMayBeEmpty(true)) << c.ID;
    }
    EXPECT_NE(dynamic_cast<MOscillatorEditorAdvanced*>(editor->AdvancedWindow), nullptr);
    EXPECT_NE(dynamic_cast<MOscillatorEditorHarmonicsGenerator*>(editor->HarmonicsGeneratorWindow), nullptr);
    auto* steps = dynamic_cast<MOscillatorStepSequencerEditor*>(editor->StepSequencerWindow);
    ASSERT_NE(steps, nullptr);
    auto* shape = dynamic_cast<MOscillatorEnvelopeEditor*>(editor->CustomShapeWindow);
    ASSERT_NE(shape, nullptr);
    // The address is compared and not the settings, since a copy with equal values would pass the
    // latter.
    EXPECT_EQ(shape->Oscillator, editor->Oscillator) << "the windows edit the editor's own oscillator";
    // The editor is deleted with its four windows still open. The queue is run afterwards so that
    // events left over from this are carried out within the test.
    delete editor;
    Run();
}

TEST_F(MOscillatorEditorTest, TheStepEditButtonClosesAndRebuildsItsWindow)
{
    MControl* edit = Find(*Find(*Editor, "Step"), "edit");
    Click(edit);
    ASSERT_NE(Editor->StepSequencerWindow, nullptr);
    Click(edit);
    // Unlike the advanced window, this one is given up on closing, so the third click has to make
    // a second one and Created becomes 2.
    EXPECT_EQ(Editor->StepSequencerWindow, nullptr) << "the second click closes and destroys it";
    Click(edit);
    EXPECT_NE(Editor->StepSequencerWindow, nullptr);
    EXPECT_EQ(Editor->Created, 2);

    // Hidden without the button, the window leaves a pointer that is set but no longer visible.
    // The click then must not count as a request to close: it replaces the window, and Created
    // becomes 3.
    Editor->StepSequencerWindow->Hide();
    Click(edit);
    EXPECT_NE(Editor->StepSequencerWindow, nullptr) << "a window hidden elsewhere is replaced by a fresh one";
    EXPECT_EQ(Editor->Created, 3);
}

TEST_F(MOscillatorEditorTest, AChangeInASecondaryWindowCommitsTheEdits)
{
    Click(Find(*Find(*Editor, "Custom"), "edit"));
    ASSERT_NE(Editor->CustomShapeWindow, nullptr);
    // Opening the window may itself report something; the counts start afresh so that the single
    // render and change below belong to the event alone.
    Drain();
    Editor->CustomShapeWindow->ExecuteOnChangeImmediately();
    Run();
    EXPECT_EQ(Renders, 1);
    EXPECT_EQ(Changes, 1);
}

TEST_F(MOscillatorEditorTest, CommandRightClickOnTheViewerResetsThePhaseWithoutAMenu)
{
    Oscillator().EditedNormal.Phase = 0.3;
    // The simulated modifier state has to be set before the event, because the handler runs within
    // the call. It is cleared again at the end of the test.
    Gui.System->Buttons = MSystemEventFlags::Command;
    MOnClickParams click;
    click.Sender = Editor->Viewer;
    Editor->Viewer->OnRightClick.ExecuteImmediately(click);
    Run();
    EXPECT_EQ(Oscillator().EditedNormal.Phase, 0.0);
    // The phase is zero in the rendered set too, so the reset was committed and did not stay a
    // pending edit.
    EXPECT_EQ(Oscillator().RenderedNormal.Phase, 0.0);
    EXPECT_EQ(Editor->Module->GetPopupMenu(), nullptr);
    EXPECT_EQ(Changes, 1);
    Gui.System->Buttons = 0;
}

TEST_F(MOscillatorEditorTest, TheShapeMenuOffersSixteenShapesAndTakesOnlyThem)
{
    MOnClickParams click;
    click.Sender = Editor->Viewer;
    Editor->Viewer->OnRightClick.ExecuteImmediately(click);
    auto* menu = dynamic_cast<MMenu*>(Editor->Module->GetPopupMenu());
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->ColumnCount, 4);
    ASSERT_EQ(menu->GetItems().Count, 16);
    EXPECT_EQ(menu->GetItems()[12]->Content.GetText().GetSTDString(), "Rect-saw");
    EXPECT_EQ(menu->GetItems()[12]->ID, 12);
    // The address is kept for the last line of the test, where the same address shows that the
    // preview was not made again.
    MBitmap* preview = &Editor->GetShapePreview(3);
    EXPECT_EQ(preview->Size.X % 2, 1) << "odd sizes";
    EXPECT_EQ(preview->Size.Y % 2, 1);

    const struct
    {
        std::intptr_t Id;
        double Shape;
    } choices[] = {{12, 12.0}, {16, 12.0}, {99, 12.0}, {-1, 12.0}, {0, 0.0}};
    Oscillator().EditedNormal.Shape = 5.0;
    for (const auto& choice : choices)
    {
        Drain();
        MOnNotifyParams chosen;
        chosen.Value = choice.Id;
        Editor->OnContextMenuHandler(chosen);
        EXPECT_EQ(Oscillator().EditedNormal.Shape, choice.Shape) << choice.Id;
        // Expects no change for a refused ID, recognised by a shape of 12 without the ID 12, and
        // one change for the two accepted IDs.
        EXPECT_EQ(Changes, choice.Shape == 12.0 && choice.Id != 12 ? 0 : 1) << choice.Id;
    }

    Editor->ShapeKnob->OnDoubleClick.ExecuteImmediately(click);
    // The old menu's pointer is compared but not followed, since the new menu has taken its place.
    EXPECT_NE(Editor->Module->GetPopupMenu(), menu) << "a double click on the knob opens a new menu in its place";
    EXPECT_EQ(&Editor->GetShapePreview(3), preview) << "previews are drawn once";
}

TEST_F(MOscillatorEditorTest, RandomChangesTheGeneratorByTheModifierAndRendersWhenNobodyListens)
{
    Click(Find(*Editor, "ModeHarmonics"));
    MControl* random = Find(*Editor, "Random");
    ASSERT_NE(random, nullptr);
    MOscillator& oscillator = Oscillator();

    // With Command held, the seed must stay and the harmonicity may move by at most 0.1; the 1e-12
    // allows for rounding in the subtraction.
    Gui.System->Buttons = MSystemEventFlags::Command;
    const std::uint64_t seed = oscillator.Harmonics.Seed;
    const double harmonicity = oscillator.EditedHarmonics.Harmonicity;
    Drain();
    MOnNotifyParams params = From(random);
    Editor->OnHarmonicsRandomizerRandom(params);
    Run();
    EXPECT_EQ(oscillator.Harmonics.Seed, seed) << "Command changes the settings slightly";
    EXPECT_LE(std::fabs(oscillator.EditedHarmonics.Harmonicity - harmonicity), 0.1 + 1e-12);
    EXPECT_EQ(Renders, 1) << "rendered at once: nothing listens to the render request";
    // Renders the new edits separately and compares one sample, which shows that the wavetable
    // already follows the random change.
    std::vector<float> expected(OscillatorTest::N);
    oscillator.RenderHarmonics(expected.data(), oscillator.EditedHarmonics, false);
    EXPECT_EQ(oscillator.GetWavetable()[100], expected[100]);
    EXPECT_EQ(Changes, 1);

    Gui.System->Buttons = 0;
    // From here on something listens to the render request. The same handler then just marks the
    // edits and the harmonics as changed and leaves the rendering to the listener, which in this
    // test counts and renders nothing.
    oscillator.OnEditedChange.Add(this, &MOscillatorEditorTest::OnRequest);
    Drain();
    Editor->OnHarmonicsRandomizerRandom(params);
    EXPECT_NE(oscillator.Harmonics.Seed, seed) << "without Command everything is drawn anew";
    // Both marks are checked before the queue runs, so they are set by the handler itself.
    EXPECT_TRUE(oscillator.EditedChanged);
    EXPECT_TRUE(oscillator.RegenerateHarmonics);
    Run();
    EXPECT_EQ(Renders, 0) << "a listener renders later";
    EXPECT_EQ(Requests, 1);
}

TEST_F(MOscillatorEditorTest, KnobEditsWaitForAParameterBlockWithDeferredRendering)
{
    MOscillatorParameterBlock block;
    // The owner and the listener are both in place before the edits, so the knob takes the
    // deferred path.
    Oscillator().Owner = &block;
    Oscillator().OnEditedChange.Add(this, &MOscillatorEditorTest::OnRequest);
    Oscillator().EditedNormal.Shape = 3.0;
    Editor->ShapeKnob->ExecuteOnChangeImmediately();
    // The second edit comes while the first request is still queued, and the two together give one
    // request.
    Editor->ShapeKnob->ExecuteOnChangeImmediately();
    Run();
    EXPECT_EQ(Renders, 0);
    EXPECT_EQ(Requests, 1) << "one request while one waits";
    // The edit stays in the edited set; the rendered settings keep their old shape until somebody
    // renders.
    EXPECT_NE(Oscillator().RenderedNormal.Shape, 3.0);

    // Renders needs no reset, because the knob edits left it at 0.
    Requests = 0;
    MOnItemParams<int> bar;
    bar.Item = 2;
    Editor->HarmonicsGraphs.Magnitudes.OnItemChanged.ExecuteImmediately(bar);
    Run();
    EXPECT_EQ(Renders, 1) << "bar edits render at once unless harmonics are deferred too";
    // The same bar event now asks for a render instead of doing it: deferring harmonics is a
    // separate choice of the block, beyond being the owner.
    block.DeferHarmonics = true;
    Editor->HarmonicsGraphs.Magnitudes.OnItemChanged.ExecuteImmediately(bar);
    Run();
    EXPECT_EQ(Requests, 1);
    // Detached before the local block is destroyed, since TearDown still runs queued events on
    // this oscillator.
    Oscillator().Owner = nullptr;
}
