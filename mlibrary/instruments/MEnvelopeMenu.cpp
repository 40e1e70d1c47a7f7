/*
 * Builds and runs the context menu for an envelope graph: a modal window whose controls change
 * either the whole envelope or a list of target points. ShowEnvelopeGraphMenu creates the menu,
 * places it at the pointer and runs it; the handlers then work on state shared with the graph and
 * with the caller's target list. Most point edits follow one path: read the control, write to the
 * points under the envelope's write lock, release the lock, then call ExecuteOnChange to tell
 * listeners and repaint. Commands that can replace points go through PointsReplaced instead,
 * because the target pointers have to be fetched again before anything uses them.
 */
#include "instruments/MEnvelopeMenu.h"

#include "instruments/MEnvelopeGraph.h"
#include "instruments/MGraphEditor.h"
#include "instruments/MStepSequencerEditor.h"
#include "kernel/MException.h"
#include "kernel/MFile.h"
#include "kernel/MFileIterator.h"
#include "kernel/MFileStream.h"
#include "kernel/MGlobals.h"
#include "kernel/MLock.h"
#include "kernel/MStringFormatter.h"
#include "mwindows/controls/MButton.h"
#include "mwindows/controls/MButtonVariants.h"
#include "mwindows/controls/MCheckBox.h"
#include "mwindows/controls/MFileDialog.h"
#include "mwindows/controls/MMenu.h"
#include "mwindows/controls/MMessageDialog.h"
#include "mwindows/controls/MPanel.h"
#include "mwindows/controls/MSelector.h"
#include "mwindows/controls/MStatic.h"
#include "mwindows/core/MCaptionButton.h"
#include "mwindows/core/MControlLabel.h"
#include "mwindows/layouts/MLayoutGrid.h"
#include "mwindows/layouts/MLayoutSide.h"
#include "mwindows/styles/MWindows.h"
#include "mwindows/values/MValueEnum.h"

#include <algorithm>

// Ties the mode enum to its names and its parser. The specialization has to stand before the first
// use of MValueEnumT with this enum in the constructor, since a template may not be specialized
// after it has been instantiated.
template <>
struct MKeywordTraits<MEnvelopeMode::Enum>
    : MKeywordTraitsOf<MEnvelopeMode::Enum, MEnvelopeMode::Names, &MEnvelopeMode::ParseString>
{
};

namespace
{
constexpr char MenuGuard[] = "MEnvelopeGraphMenu::";

// Runs in the constructor's initializer list, before the base window exists. A control without a
// module, or with a module that has no root control yet, therefore stops construction with an
// exception instead of giving the window a null owner.
MControl& ModuleRoot(MControl& control)
{
    if (control.Module == nullptr || control.Module->GetRootControl() == nullptr)
        throw MException::General("A window needs a control of a started GUI module.");
    return *control.Module->GetRootControl();
}

// Joins the class prefix and the handler name, so GuardName("OnLockChange") gives
// "MEnvelopeGraphMenu::OnLockChange". The name is plain text and does not follow a renamed handler
// by itself.
MStringT<60> GuardName(const char* handler)
{
    MStringT<60> name(MenuGuard);
    name << handler;
    return name;
}

// A button that was not created counts as off. The curvature and smoothing buttons exist only when
// the menu was opened with at least one target.
bool IsOn(const MCaptionButton* button)
{
    return button != nullptr && button->Value.Get() != 0;
}

// Sets or clears one bit and keeps the others. With Flags 5 and flag 4, switching off gives 5 & ~4
// = 1, and switching on again gives 1 | 4 = 5. The operators work on int, hence the cast back to
// eight bits.
void SetFlag(MEnvelopeItem& point, uint8_t flag, bool on)
{
    point.Flags = static_cast<uint8_t>(on ? point.Flags | flag : point.Flags & ~flag);
}

// Shared by the export and import help texts, so both show the same layout: one point per line, X
// before Y.
const char* const CsvHelpExample = "<p><p>For example:<p>0.275;0.2<p>0.438;0.5<p>0.775;0.67";
} // namespace

//==============================================================================
// Construction

MEnvelopeGraphMenu::MEnvelopeGraphMenu(MGraphEditor& editor, MEnvelopeGraph& graph, const MVector2DT<int>& position,
                                       MEnvelopeTargets& targets, char insertAllowed)
    : MWindow(ModuleRoot(editor), "EnvelopeMenu"), Editor(editor), Envelope(graph.Envelope), Graph(graph),
      Targets(targets), Position(position)
{
    // Everything below is built from the state found at this moment. Targets is a reference to the
    // caller's list, so that list must outlive the menu, and refreshing it here changes it for the
    // caller too.
    MakeWindow(&editor, MStringT<60>(), true, MVector2DT<int>(0, 0), MVector2DT<int>(1, 1), false, false);
    SetHelpMessage("<name>Envelope graph menu</name> provides additional features for editing the graph. Open it by "
                   "right-clicking in the graph. Please note that if you right-click a point, or if some points are "
                   "selected, the menu applies only to those points and offers only the features related to them. "
                   "Otherwise it applies to all points.");
    Presets.Initialize(graph, this);
    Presets.CreateCaptionButtonRandom(*this, true, true);
    Presets.CreateCaptionButton(*this, 1, false, true, true);
    Presets.CreateCaptionButtonsCopyPaste(*this);
    // A loaded preset can bring other points, so it is routed to OnGlobalChange, which fetches the
    // targets again. The event is connected before the check boxes exist, which is one reason that
    // handler tests them for null.
    Presets.GetLoadedEvent().Add(this, &MEnvelopeGraphMenu::OnGlobalChange);

    // This count decides which entries the menu gets. Later refreshes of Targets do not add or
    // remove entries, so the handlers must cope with a list whose size has changed since.
    const int count = Targets.Count;
    for (const MEnvelopeItem* target : Targets)
        LockedCount += (target->Flags & MEnvelopeItem::FlagLocked) ? 1 : 0;
    MStringT<60> caption;
    // The test for all points comes first, so an envelope with a single point that is also the
    // target is captioned "Properties of all points" and not "Point properties".
    if (count == Envelope->GetCount())
        caption = "Properties of all points";
    else if (count == 1)
        caption = "Point properties";
    else
        caption = MStringT<60>::Format("Properties of {0} points").arg(count);
    SetCaption(caption, MCaptionType::Normal);
    ControlType = MControlType::Window;
    CreateCloseButton();
    WindowFlags.SaveSubControlState = false;
    // A context window opens where the user clicked, not where it was last time.
    WindowFlags.AutoSaveState = false;
    WindowFlags.MoveToScreenCenter = false;

    // Mode.
    new MLayoutGrid(*this, 2);
    // Brings a stored mode that is out of range back to the nearest valid one before the selector
    // is bound to it. This writes to the envelope itself, so opening the menu can already change
    // its mode.
    Envelope->Mode = std::clamp<int32_t>(Envelope->Mode, MEnvelopeMode::Normal, MEnvelopeMode::Bells);
    // The value is bound to Envelope->Mode, which is why OnGlobalChange copies the check boxes
    // into the envelope but has no such step for the mode.
    auto* mode = new MValueEnumT<MEnvelopeMode::Enum>(MTypeStorage<int, int>::Bind(Envelope->Mode), MEnvelopeMode::Normal);
    ModeSelector = new MSelector(*this, "Mode", mode, true);
    ModeSelector->SetFont(MStdFont::Large1);
    CreateLabelForControl<MLabel>(MContent("Mode"), *ModeSelector);
    // Removes the last item, which relies on Bells being the highest value of the enum. A mode
    // added after Bells would make this delete the wrong entry, and would also need a new upper
    // bound in the clamp above.
    if (!Envelope->BellsAllowed)
        ModeSelector->Items.DeleteIndex(ModeSelector->Items.Count - 1);
    ModeSelector->OnChange.Add(this, &MEnvelopeGraphMenu::OnGlobalChange);

    // Lock, point display and snapping in two columns; the entries below dock one under the
    // other, and the commands on the whole envelope form two columns again, so that the window
    // stays low enough for a screen at factor 2.
    auto dock = [](MControl& owner, MControl& control) { (new MLayoutTop(owner))->Add(control); };
    auto* switches = new MLayoutGrid(*this, 2);
    // Creates a check box, places it in the next cell of the two-column grid and returns it so
    // that the caller can connect its handler. The initial state goes in through the constructor,
    // before a handler is attached. Four calls give two rows: Locked and Show points, then the two
    // snap switches.
    auto addCheck = [this, switches](const char* name, const char* text, bool checked, const char* help) {
        auto* box = new MCheckBox(*this, name, MContent(text), MTypeStorage<char, char>(checked ? 1 : 0));
        box->MinimalClientSize.Y = 32;
        box->SetHelpMessage(help);
        switches->Add(*box);
        return box;
    };
    // The box is on when every target is locked. With three targets of which two are locked it
    // starts off, and switching it on locks all three.
    LockedCheck = addCheck("Locked", "Locked", LockedCount == count,
                           "<name>Locked</name> switch locks the selected points (or all points), so they cannot be "
                           "moved or changed.");
    LockedCheck->OnChange.Add(this, &MEnvelopeGraphMenu::OnLockChange);
    ShowPointsCheck = addCheck("ShowEnvPoints", "Show points", Envelope->ShowEnvPoints,
                               "<name>Show points</name> enables the display of envelope points on the graph.");
    ShowPointsCheck->OnChange.Add(this, &MEnvelopeGraphMenu::OnGlobalChange);
    SnapXCheck = addCheck("SnaptogridX", "Snap to grid X", Envelope->SnapToGridX,
                          "<name>Snap to grid X</name> makes the points snap to the grid horizontally when you move "
                          "them. Alternatively you can hold <control>Alt</control> while dragging a point or selection.");
    SnapYCheck = addCheck("SnaptogridY", "Snap to grid Y", Envelope->SnapToGridY,
                          "<name>Snap to grid Y</name> makes the points snap to the grid vertically when you move "
                          "them. Alternatively you can hold <control>Alt</control> while dragging a point or selection.");
    const char* axisNames[2] = {"X", "Y"};
    for (int axis = 0; axis < 2; ++axis)
    {
        // Each axis button is a child of its snap check box and docks inside it, so the switch and
        // its grid divisions share one cell.
        MCheckBox* box = axis == 0 ? SnapXCheck : SnapYCheck;
        box->OnChange.Add(this, &MEnvelopeGraphMenu::OnGlobalChange);
        auto* button = new MButton(*box, axis == 0 ? "SnapX" : "SnapY",
                                   MContent(axis == 0 ? MStdIcon::SnapHorizontal : MStdIcon::SnapVertical),
                                   MButton::Handler(this, &MEnvelopeGraphMenu::OnUnitsOverride));
        // Both buttons use the same handler, so the axis number travels in the tag as a
        // pointer-sized integer that is never dereferenced. OnUnitsOverride compares it with 1 and
        // takes anything else as the X axis.
        button->Tags.SetPointer(MTagSet<8>::MakeTag("AXIS"), reinterpret_cast<void*>(static_cast<intptr_t>(axis)));
        button->SetHelpMessage(
            MStringT<60>::Format("<name><img icon={0}> Grid {1}</name> button lets you divide the {2} grid into a "
                                 "fixed number of parts (3 to 16), so that you can snap points to these divisions. "
                                 "Select <value>Disable</value> to use the standard grid again.")
                .arg(MStringT<60>(axis == 0 ? "snaphorizontal" : "snapvertical"))
                .arg(MStringT<60>(axisNames[axis]))
                .arg(MStringT<60>(axis == 0 ? "horizontal" : "vertical")));
        (new MLayoutLeft(*box))->Add(*button);
    }

    // Insert, step sequencer, clear.
    MLayoutGrid* tools = nullptr;
    // The variable tools is captured by reference, so the same helper behaves in two ways: while
    // it is null, buttons dock one under the other in the window; once it points to a grid, they
    // fill that grid's cells. The order of the calls around that assignment therefore decides the
    // layout.
    auto addButton = [this, &dock, &tools](const char* name, const char* text, auto handler, const char* help) {
        auto* button = new MButton(*this, name, MContent(text), MButton::Handler(this, handler));
        button->SetHelpMessage(help);
        if (tools != nullptr)
            tools->Add(*button);
        else
            dock(*this, *button);
        return button;
    };
    if (insertAllowed != 0)
    {
        MButton* insert = addButton("Insert", "Insert points", &MEnvelopeGraphMenu::OnInsertPoints,
                                    "<name>Insert points</name> button creates a new point where you right-clicked.");
        insert->SetFont(MStdFont::Large1);
        // At MaxPoints the entry stays visible but disabled, as there is no room for another
        // point. OnInsertPoints does not repeat this test.
        insert->SetEnabled(Envelope->GetCount() < Graph.MaxPoints);
    }
    MButton* steps = addButton("StepSequencer", "Step sequencer", &MEnvelopeGraphMenu::OnStepSequencer,
                               "<name>Step sequencer</name> button opens a step sequencer and replaces the envelope "
                               "with the steps you create in it.");
    steps->SetFont(MStdFont::Large1);
    if (count > 0)
    {
        MButton* clear = addButton("", "Clear points", &MEnvelopeGraphMenu::OnClearPoints,
                                   "<name>Clear points</name> button deletes the selected points (or all points), "
                                   "except those that cannot be deleted.");
        clear->SetFont(MStdFont::Large1);
        // With the envelope already at MinPoints nothing may be deleted, so the button is
        // disabled. Above that limit, ClearPoints receives the same minimum and can stop part of
        // the way.
        clear->SetEnabled(Envelope->GetCount() > Graph.MinPoints);
    }

    // Commands on the whole envelope.
    tools = new MLayoutGrid(*this, 2);
    // The first and last target set the span, so at least three targets are needed for one to lie
    // between them.
    if (count > 2)
        addButton("", "Distribute points", &MEnvelopeGraphMenu::OnDistribute,
                  "<name>Distribute points</name> button spaces the selected points (or all points) equally between "
                  "the first and the last one.");
    if (count > 0)
    {
        addButton("", "Randomize", &MEnvelopeGraphMenu::OnRandomize,
                  "<name>Randomize</name> button slightly and randomly modifies the Y coordinates of all points.");
        addButton("", "Mirror X", &MEnvelopeGraphMenu::OnInvertX,
                  "<name>Mirror X</name> button flips the selected points (or all points) horizontally.");
        addButton("", "Mirror Y", &MEnvelopeGraphMenu::OnInvertY,
                  "<name>Mirror Y</name> button flips the selected points (or all points) vertically.");
    }
    MStringT<60> exportHelp("<name>Export CSV</name> button lets you export the graph to a CSV file. CSV file is a "
                            "simple text format, which has multiple lines with X and Y coordinates delimited by ';'.");
    exportHelp << CsvHelpExample;
    // The help argument is left empty because this text is composed at run time; it is set on the
    // returned button instead. The import and expression buttons do the same.
    addButton("", "Export CSV", &MEnvelopeGraphMenu::OnExportCSV, "")->SetHelpMessage(exportHelp);
    MStringT<60> importHelp("<name>Import CSV</name> button lets you select a CSV file and imports the graph points "
                            "from it. CSV file is a simple text format, which has multiple lines with X and Y "
                            "coordinates delimited by ';'.");
    importHelp << CsvHelpExample;
    addButton("", "Import CSV", &MEnvelopeGraphMenu::OnImportCSV, "")->SetHelpMessage(importHelp);
    MStringT<60> expressionHelp("<name>Expression evaluator</name> lets you generate points based on a mathematical "
                                "formula. The only input variable is 'x', so as an example you may write "
                                "'ln(x^3 + 1) - sin(x*x)'.<p><p>");
    expressionHelp << MGlobalsInstance.LoadDocumentation("F_Expressions");
    addButton("", "Expression evaluator", &MEnvelopeGraphMenu::OnExpression, "")->SetHelpMessage(expressionHelp);
    addButton("", "Analyse audio", &MEnvelopeGraphMenu::OnAnalyseAudio,
              "<name>Analyse audio</name> lets you analyse a portion of an audio file at specified intervals, extract "
              "its level envelope and use those levels to construct the graph's curve.");

    // Curvature and smoothing of the targets.
    if (count > 0)
    {
        DrawCurvatureIcons(Icons);
        // The controls below start from the first target alone, even if the others differ. Nothing
        // is written to the others until the user operates a control, and then all targets receive
        // the same value. The count test above is what makes reading item 0 valid.
        const MEnvelopeItem& first = *Targets.Items[0];
        // Creates a switch in a panel's caption. Callers pass a masked flag such as first.Flags &
        // FlagLockSides, where any nonzero result becomes true and is then stored as 1.
        auto addCaptionButton = [](MPanel& panel, const char* id, const char* text, bool on, const char* help) {
            auto* button = new MCaptionButton(id, MContent(text), true, MTypeStorage<char, char>(on ? 1 : 0));
            button->HelpText = help;
            panel.AddUserCaptionButton(button);
            return button;
        };

        auto* curvature = new MPanel(*this, "Curvature");
        dock(*this, *curvature);
        curvature->SetCaption("Curvature", MCaptionType::Normal);
        // Both panels are collected in Panels so that they can be enabled and disabled together
        // when the mode changes.
        Panels.Add(curvature);
        CurvatureSelector = new MSelector(*curvature, "Value");
        CurvatureSelector->ControlType = MControlType::Selector;
        CurvatureSelector->Settings |= MSelector::GridArrangement;
        CurvatureSelector->Columns = 5;
        // The items are added in the order of the type values, so the selected index is the type
        // itself. OnCurvatureChange stores that index in the points without a lookup; sorting or
        // leaving out items here would break this.
        for (int type = 0; type < MEnvelopeItemType::Count; ++type)
            CurvatureSelector->AddItem(
                MContent(MEnvelopeItemType::Names[type], Icons[type], MStdColor::Shape, MSide::Left));
        // The selection is made after the items exist and before the handler is connected, so
        // showing the first target's type cannot write that type to all the other targets.
        CurvatureSelector->SetSelected(MTypeStorage<int, int>(first.Type), false);
        CurvatureSelector->OnChange.Add(this, &MEnvelopeGraphMenu::OnCurvatureChange);
        auto* clearCurvature = new MButtonWithInfo(*curvature, "Clear", "Clear curvature",
                                                   "Sets the curvature to the default value, a straight line.");
        clearCurvature->OnClick.Add(this, &MEnvelopeGraphMenu::OnClearCurvature);
        dock(*curvature, *CurvatureSelector);
        dock(*curvature, *clearCurvature);
        IntegralCurvatureButton =
            addCaptionButton(*curvature, "IntegralCurvature", "Integral curvature",
                             first.Flags & MEnvelopeItem::FlagIntegralCurvature,
                             "<name>Integral curvature</name> makes the repeating curvature modes, such as "
                             "<value>Stairs</value> or <value>Pulses</value>, always contain a whole number of steps. "
                             "Switch it off to allow fractional step counts, at the cost of a discontinuity at the "
                             "end of the segment.");
        IntegralCurvatureButton->OnClick.Add(this, &MEnvelopeGraphMenu::OnIntegralCurvature);

        auto* smoothing = new MPanel(*this, "Smoothing");
        dock(*this, *smoothing);
        smoothing->SetCaption("Smoothing", MCaptionType::Normal);
        Panels.Add(smoothing);
        LockSidesButton = addCaptionButton(*smoothing, "LockSides", "Lock sides", first.Flags & MEnvelopeItem::FlagLockSides,
                                           "<name>Lock sides</name> makes the smoothing equal on both sides of the point.");
        LockSidesButton->OnClick.Add(this, &MEnvelopeGraphMenu::OnLockSidesChange);
        ProportionalButton =
            addCaptionButton(*smoothing, "Proportional", "Proportional", first.Flags & MEnvelopeItem::FlagProportional,
                             "<name>Proportional</name> makes the size of the smoothing area defined by the shorter "
                             "side.");
        ProportionalButton->OnClick.Add(this, &MEnvelopeGraphMenu::OnProportionalChange);
        FasterSmoothingButton =
            addCaptionButton(*smoothing, "FasterSmoothness", "Faster smoothing", first.SmoothingType != 0,
                             "<name>Faster smoothing</name> enables a slightly faster smoothing algorithm, which "
                             "however often causes unnecessary curving.");
        FasterSmoothingButton->OnClick.Add(this, &MEnvelopeGraphMenu::OnSmoothnessCheckChange);
        auto* clearSmoothing = new MButtonWithInfo(*smoothing, "Clear", "Clear smoothing",
                                                   "Sets the smoothing length to zero, thus smoothing is disabled.");
        clearSmoothing->OnClick.Add(this, &MEnvelopeGraphMenu::OnClearSmoothing);
        dock(*smoothing, *clearSmoothing);
    }

    // In Bells mode the curvature and smoothing panels are disabled. OnGlobalChange repeats this
    // test, so the panels follow a mode chosen while the menu is open.
    Panels.SetEnabled(Envelope->Mode != MEnvelopeMode::Bells);
    // Listeners are notified once as the menu opens, which also covers a mode corrected by the
    // clamp above. This has to come last, because the call reads the snap check boxes.
    ExecuteOnChange();
}

MEnvelopeGraphMenu::~MEnvelopeGraphMenu() = default;

//==============================================================================
// Change propagation

void MEnvelopeGraphMenu::ExecuteOnChange()
{
    // The snap switches are copied into the envelope on every notification, so listeners see their
    // current state whichever handler made the change. Call this with the envelope's lock
    // released, as the handlers here do, because it runs the graph's listeners.
    if (SnapXCheck != nullptr)
        Envelope->SnapToGridX = SnapXCheck->GetCheck() != 0;
    if (SnapYCheck != nullptr)
        Envelope->SnapToGridY = SnapYCheck->GetCheck() != 0;
    Graph.ExecuteOnChangeEvents();
    Editor.Invalidate();
}

// For commands that may have deleted or recreated points. The targets are fetched again before the
// listeners run, so no later handler works on pointers to points that are gone.
void MEnvelopeGraphMenu::PointsReplaced()
{
    // The old targets may have been deleted with the points they named.
    Graph.GetSelectedItems(Targets);
    ExecuteOnChange();
}

void MEnvelopeGraphMenu::PlaceAtPointer()
{
    // The pointer is read before the window initializes itself, so the menu opens where the
    // pointer was at the call, even if it moves in the meantime.
    const MVector2DT<int> pointer = Editor.GetGlobalCursorPos();
    FirstInitialize();
    SetMenuPosition(pointer);
}

void MEnvelopeGraphMenu::OnGlobalChange(MOnNotifyParams&)
{
    // Serves the mode, the display and snap switches and loaded presets. It counts a change and
    // repaints, but does not raise the graph's change events; OnInvertX therefore calls
    // ExecuteOnChange after it.
    MCatchAllGuard(GuardName("OnGlobalChange"), [this] {
        if (SnapXCheck != nullptr)
            Envelope->SnapToGridX = SnapXCheck->GetCheck() != 0;
        if (SnapYCheck != nullptr)
            Envelope->SnapToGridY = SnapYCheck->GetCheck() != 0;
        if (ShowPointsCheck != nullptr)
            Envelope->ShowEnvPoints = ShowPointsCheck->GetCheck() != 0;
        Envelope->CountChange();
        // Needed for presets, which can replace the points that Targets refers to. For the plain
        // switches it just reads the current selection again.
        Graph.GetSelectedItems(Targets);
        Panels.SetEnabled(Envelope->Mode != MEnvelopeMode::Bells);
        Editor.Invalidate();
    });
}

// The common path for property edits: one write lock covers the whole loop, so a reader that takes
// the lock sees either none or all of the targets changed. The callback should do no more than set
// fields, since it runs under that lock. An empty target list still leads to a notification.
template <class Write>
void MEnvelopeGraphMenu::ForEachTarget(Write&& write)
{
    {
        // The inner block ends the lock before ExecuteOnChange, so the listeners are not called
        // while the envelope is held.
        MLockerT<1> writing(Envelope->Lock);
        for (MEnvelopeItem* target : Targets)
            write(*target);
    }
    ExecuteOnChange();
}

//==============================================================================
// Properties

void MEnvelopeGraphMenu::OnLockChange(MOnNotifyParams&)
{
    MCatchAllGuard(GuardName("OnLockChange"), [this] {
        // The control is read once, before the loop, so all targets get the same state and a mixed
        // selection becomes uniform.
        const bool locked = LockedCheck->GetCheck() != 0;
        ForEachTarget([locked](MEnvelopeItem& point) { SetFlag(point, MEnvelopeItem::FlagLocked, locked); });
    });
}

void MEnvelopeGraphMenu::OnCurvatureChange(MOnNotifyParams&)
{
    MCatchAllGuard(GuardName("OnCurvatureChange"), [this] {
        // Keeps the stored type a valid index into the names and icons: a selection of -1 becomes
        // 0, and one past the end becomes Count - 1.
        const int type = std::clamp(CurvatureSelector->GetSelected(), 0, MEnvelopeItemType::Count - 1);
        ForEachTarget([type](MEnvelopeItem& point) { point.Type = type; });
    });
}

void MEnvelopeGraphMenu::OnClearCurvature(MOnNotifyParams&)
{
    MCatchAllGuard(GuardName("OnClearCurvature"), [this] {
        // Type is not touched, so the curvature selector still shows the right entry after the
        // values are cleared.
        ForEachTarget([](MEnvelopeItem& point) { point.cx = point.c = 0.0; });
    });
}

void MEnvelopeGraphMenu::OnClearSmoothing(MOnNotifyParams&)
{
    MCatchAllGuard(GuardName("OnClearSmoothing"), [this] {
        // Both sides are cleared together, which also keeps points with locked sides equal. The
        // smoothing type and the flags stay as they are.
        ForEachTarget([](MEnvelopeItem& point) { point.SmoothX1 = point.SmoothX2 = 0.0; });
    });
}

void MEnvelopeGraphMenu::OnIntegralCurvature(MOnItemParams<MCaptionButton*>&)
{
    MCatchAllGuard(GuardName("OnIntegralCurvature"), [this] {
        // The state comes from the button and not from the event, so this depends on the button
        // having switched its value before OnClick is raised. The handlers for the other caption
        // buttons rely on the same order.
        const bool on = IsOn(IntegralCurvatureButton);
        ForEachTarget([on](MEnvelopeItem& point) { SetFlag(point, MEnvelopeItem::FlagIntegralCurvature, on); });
    });
}

void MEnvelopeGraphMenu::OnLockSidesChange(MOnItemParams<MCaptionButton*>&)
{
    MCatchAllGuard(GuardName("OnLockSidesChange"), [this] {
        const bool on = IsOn(LockSidesButton);
        ForEachTarget([on](MEnvelopeItem& point) { SetFlag(point, MEnvelopeItem::FlagLockSides, on); });
    });
}

void MEnvelopeGraphMenu::OnProportionalChange(MOnItemParams<MCaptionButton*>&)
{
    MCatchAllGuard(GuardName("OnProportionalChange"), [this] {
        const bool on = IsOn(ProportionalButton);
        ForEachTarget([on](MEnvelopeItem& point) { SetFlag(point, MEnvelopeItem::FlagProportional, on); });
    });
}

void MEnvelopeGraphMenu::OnSmoothnessCheckChange(MOnItemParams<MCaptionButton*>&)
{
    MCatchAllGuard(GuardName("OnSmoothnessCheckChange"), [this] {
        // The algorithm is kept as a type in each point and not as a flag bit, so this handler
        // assigns a value where its neighbours call SetFlag.
        const int type = IsOn(FasterSmoothingButton) ? MEnvelopeSmoothingType::Mode2 : MEnvelopeSmoothingType::Mode1;
        ForEachTarget([type](MEnvelopeItem& point) { point.SmoothingType = type; });
    });
}

void MEnvelopeGraphMenu::OnUnitsOverride(MOnNotifyParams& params)
{
    MControl* button = params.GetControl();
    // The axis is kept in a member because the popup reports its choice later, through
    // OnUnitsOverrideHandler, where the button that opened it is no longer known.
    GridAxis = button != nullptr &&
                       button->Tags.GetPointer(MTagSet<8>::MakeTag("AXIS")) == reinterpret_cast<void*>(intptr_t(1))
                   ? 1
                   : 0;
    const int current = GridAxis == 1 ? Envelope->OverrideUnitsY : Envelope->OverrideUnitsX;
    auto* menu = new MMenu(*this, "Menu");
    auto icon = [current](int id) { return id == current ? MStdIcon::CheckBoxOn : MStdIcon::CheckBoxOff; };
    // Id 0 stands for the standard grid, so "Disable" carries the check mark when no override is
    // set.
    menu->AddItem(new MMenuItem("Disable", icon(0), 0, 0));
    // Each id equals its number of divisions, so the handler can store the chosen id directly.
    // With an override of 4, the entry "4" is the one shown as checked.
    for (int divisions = 3; divisions <= 16; ++divisions)
        menu->AddItem(new MMenuItem(MStringT<60>::Format("{0}").arg(divisions), icon(divisions), divisions, 0));
    menu->OnMenu.Add(this, &MEnvelopeGraphMenu::OnUnitsOverrideHandler);
    MShowPopupMenu(*this, menu);
}

void MEnvelopeGraphMenu::OnUnitsOverrideHandler(MOnNotifyParams& params)
{
    // Ids above 16 never come from the popup; kept to its range all the same.
    const int divisions = params.Value < 3 || params.Value > 16 ? 0 : static_cast<int>(params.Value);
    (GridAxis == 1 ? Envelope->OverrideUnitsY : Envelope->OverrideUnitsX) = divisions;
    // The graph takes over the new override first and is then refreshed with it. No point has
    // changed here, so the change events are not raised.
    Graph.UpdateUnits(Editor);
    Graph.Actualise(Editor);
}

//==============================================================================
// Point commands

void MEnvelopeGraphMenu::OnInsertPoints(MOnNotifyParams&)
{
    // Uses the position stored when the menu was created, since the pointer has moved to the
    // menu's button by now.
    Graph.PutPoint(Editor, 0, Position.X, Position.Y, 0, 0);
    // Contact 0 is put back to its default state, so nothing that PutPoint may have left there
    // carries over into the next use of the graph.
    Graph.Contacts[0] = MEnvelopeGraph::Contact();
    ExecuteOnChange();
    EndModal(MModalValue::Enum(1));
}

void MEnvelopeGraphMenu::OnStepSequencer(MOnNotifyParams&)
{
    MCatchAllGuard(GuardName("OnStepSequencer"), [this] {
        // The envelope's level without points: 0, inside its range.
        const double defaultLevel = std::max(std::min(0.0, Envelope->MaxY), Envelope->MinY);
        // A negative count means that the sequencer has not been used for this graph yet. The
        // steps are kept in Graph, so they outlast this menu and a later opening continues from
        // them.
        if (Graph.StepCount < 0)
        {
            Graph.StepCount = 8;
            // Fills the whole array and not just the first 8 steps, so steps added later in the
            // sequencer also start at the default level. That level is 0 for a range of -1 to 1,
            // and 0.2 for a range of 0.2 to 1. The cast rounds it to float precision.
            std::fill(std::begin(Graph.StepValues), std::end(Graph.StepValues),
                      static_cast<double>(static_cast<float>(defaultLevel)));
        }
        {
            MStepSequencerEditor sequencer(*this, "EnvelopeStepSequencerEditor", "Step sequencer", Graph.StepCount,
                                           Graph.StepValues, nullptr, nullptr);
            sequencer.Graph.MinValue = Envelope->MinY;
            sequencer.Graph.MaxValue = Envelope->MaxY;
            sequencer.Graph.DefaultValue = defaultLevel;
            // Leaves the lambda alone: on cancel the envelope keeps its points and this menu stays
            // open. The envelope's lock is taken after the dialog has closed, so it is not held
            // while the user edits.
            if (sequencer.DoModal() != MModalValue::Ok)
                return;
        }
        {
            MLockerT<1> writing(Envelope->Lock);
            MEnvelopePointCommands::ReplaceBySteps(*Envelope, Graph.StepCount, Graph.StepValues);
        }
        PointsReplaced();
        EndModal(MModalValue::Enum(1));
    });
}

void MEnvelopeGraphMenu::OnClearPoints(MOnNotifyParams&)
{
    // Declared outside the locked block because the message below needs it after the lock has been
    // released; a modal message must not hold up users of the envelope.
    MEnvelopePointCommands::Result result;
    {
        MLockerT<1> writing(Envelope->Lock);
        result = MEnvelopePointCommands::ClearPoints(*Envelope, Targets, Graph.MinPoints);
    }
    ExecuteOnChange();
    // Reports a deletion that the minimum cut short. With a Count of 3 and MinPoints of 2, the
    // text says that 3 points have been deleted and that the graph needs at least 2.
    if (result.Cut)
        MShowInfo(*this, MContent(MStringT<60>::Format("{0} points have been deleted. The graph needs at least {1} "
                                                       "points, so the others were kept.")
                                      .arg(result.Count)
                                      .arg(Graph.MinPoints)));
    EndModal(MModalValue::Enum(1));
}

void MEnvelopeGraphMenu::OnDistribute(MOnNotifyParams&)
{
    MCatchAllGuard(GuardName("OnDistribute"), [this] {
        {
            MLockerT<1> writing(Envelope->Lock);
            // Works on the targets alone and leaves the menu open, so it can be combined with
            // further commands. The lock ends with the inner block, before the listeners are told.
            MEnvelopePointCommands::Distribute(*Envelope, Targets);
        }
        ExecuteOnChange();
    });
}

void MEnvelopeGraphMenu::OnRandomize(MOnNotifyParams&)
{
    MCatchAllGuard(GuardName("OnRandomize"), [this] {
        {
            MLockerT<1> writing(Envelope->Lock);
            // Receives the envelope without Targets, so a selection does not limit which points
            // are changed.
            MEnvelopePointCommands::Randomize(*Envelope);
        }
        ExecuteOnChange();
    });
}

void MEnvelopeGraphMenu::OnInvertX(MOnNotifyParams& params)
{
    MCatchAllGuard(GuardName("OnInvertX"), [this, &params] {
        {
            MLockerT<1> writing(Envelope->Lock);
            MEnvelopePointCommands::MirrorX(*Envelope, Targets);
        }
        // A horizontal flip can change the order of the points, so the targets are fetched again
        // and the change is counted before the listeners run. The vertical flip does without this
        // step.
        OnGlobalChange(params);
        ExecuteOnChange();
    });
}

void MEnvelopeGraphMenu::OnInvertY(MOnNotifyParams&)
{
    MCatchAllGuard(GuardName("OnInvertY"), [this] {
        {
            MLockerT<1> writing(Envelope->Lock);
            MEnvelopePointCommands::MirrorY(*Envelope, Targets);
        }
        ExecuteOnChange();
    });
}

//==============================================================================
// CSV, formula and level analysis

void MEnvelopeGraphMenu::ExportCsv(const MStringT<60>& path)
{
    // In one step: an export that fails half-way leaves the file that was there.
    MFile::WriteInOneStep(path, [this](MStream& file) {
        // The read lock is taken inside the callback and held until the last point is written, so
        // the file shows one consistent state of the envelope.
        MLockerT<0> reading(Envelope->Lock);
        MEnvelopeCsv::Write(file, *Envelope);
    });
}

// The point limits of the graph are passed along, so the reader can apply them while it takes in
// the file. Targets is refreshed before the result goes back, so the menu can still be used while
// the result message is shown and afterwards.
MEnvelopeCsv::ImportResult MEnvelopeGraphMenu::ImportCsv(const MStringT<60>& path, char replace)
{
    MFileStream file(path, MFileStream::FlagRead);
    const MEnvelopeCsv::ImportResult result =
        MEnvelopeCsv::Read(file, *Envelope, replace, Graph.MinPoints, Graph.MaxPoints);
    PointsReplaced();
    return result;
}

void MEnvelopeGraphMenu::OnExportCSV(MOnNotifyParams&)
{
    // File errors are expected here, so an MException is caught and its text shown to the user;
    // the menu stays open for another try. The other commands that open a dialog of their own for
    // files or formulas handle errors in the same way.
    try
    {
        const MFileFilter filter("CSV files", "csv");
        MFileDialog dialog(*this, "ImportCSV", 1, "Export a CSV file", filter, "/", MSet<short>(62));
        if (dialog.DoModal() != MModalValue::Ok)
            return;
        ExportCsv(dialog.GetFilePath());
    }
    catch (MException& exception)
    {
        MShowError(*this, MContent(exception.GetMessage()));
    }
}

void MEnvelopeGraphMenu::OnImportCSV(MOnNotifyParams&)
{
    try
    {
        const MFileFilter filter("CSV files", "csv;txt");
        MFileDialog dialog(*this, "ImportCSV", 0, "Import a CSV file", filter, "/", MSet<short>(62));
        // The option is placed in the dialog's custom area and starts switched on. It belongs to
        // the dialog, so it has to be read while the dialog object still exists, as the call after
        // DoModal does.
        auto* replace = new MCheckBox(*dialog.Custom, "Replace", MContent("Replace existing points"),
                                      MTypeStorage<char, char>(1));
        replace->SetHelpMessage("<name>Replace existing points</name> option makes the import replace the existing "
                                "points. If you switch this off, the new points will be added to the current set of "
                                "points.");
        (new MLayoutTop(*dialog.Custom))->Add(*replace);
        if (dialog.DoModal() != MModalValue::Ok)
            return;
        const MEnvelopeCsv::ImportResult result = ImportCsv(dialog.GetFilePath(), replace->GetCheck() != 0 ? 1 : 0);
        MShowInfo(*this, MContent(MEnvelopeCsv::GetResultMessage(result, Graph.MinPoints, Graph.MaxPoints)));
    }
    catch (MException& exception)
    {
        MShowError(*this, MContent(exception.GetMessage()));
    }
}

void MEnvelopeGraphMenu::OnExpression(MOnNotifyParams&)
{
    try
    {
        MExpressionEvaluator evaluator(*this, Graph);
        // Called by the evaluator when it has rebuilt the points, which can happen while its
        // dialog is still open, so the menu's targets are renewed at that moment and not just at
        // the end. Capturing this is valid because the evaluator is a local object that ends
        // before the menu.
        evaluator.AfterRebuild = [this] { PointsReplaced(); };
        evaluator.DoModal();
    }
    catch (MException& exception)
    {
        MShowError(*this, MContent(exception.GetMessage()));
    }
}

void MEnvelopeGraphMenu::OnAnalyseAudio(MOnNotifyParams&)
{
    try
    {
        MSampleLevelAnalyzer analyser(*this, Graph);
        // The same arrangement as for the expression evaluator: the analyser writes new points
        // into the graph, and the callback renews the targets and notifies the listeners.
        analyser.AfterRebuild = [this] { PointsReplaced(); };
        analyser.DoModal();
    }
    catch (MException& exception)
    {
        MShowError(*this, MContent(exception.GetMessage()));
    }
}

//==============================================================================
// Running the menu

void ShowEnvelopeGraphMenu(MGraphEditor& editor, MEnvelopeGraph& graph, const MVector2DT<int>& position,
                           MPointerList<MEnvelopeItem, 0>& targets, char insertAllowed)
{
    // Declared outside the guard so that the menu survives the lambda. If the constructor throws,
    // for example from ModuleRoot, the pointer is never assigned and the null test below ends the
    // call without showing a menu.
    std::unique_ptr<MEnvelopeGraphMenu> menu;
    MCatchAllGuard(GuardName("MEnvelopeGraphMenu"), [&] {
        menu = std::make_unique<MEnvelopeGraphMenu>(editor, graph, position, targets, insertAllowed);
    });
    if (menu == nullptr)
        return;
    // Placement has to come before DoModal, which does not return until the menu is closed. The
    // menu is destroyed on return, after which the caller's target list is free again.
    menu->PlaceAtPointer();
    menu->DoModal();
}

void DocumentEnvelopeGraphMenu(MGraphEditor& editor, MEnvelopeGraph& graph, MDocumentationContext& context)
{
    // Declared before the menu, so it is destroyed after it; the menu keeps a reference to this
    // list.
    MPointerList<MEnvelopeItem, 0> targets;
    graph.GetSelectedItems(targets);
    // Insertion is allowed so that its entry appears in the documentation. The constructor runs in
    // full, so the graph's change events are raised here too, and a graph that yields no targets
    // gives a window without the curvature and smoothing panels.
    MEnvelopeGraphMenu menu(editor, graph, MVector2DT<int>(0, 0), targets, 1);
    menu.GenerateDocWindow(context, MStringT<60>(), 1);
}
