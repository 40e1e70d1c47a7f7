/*
 * Puts an envelope graph on screen in two forms: a control embedded in another control, and a
 * window with OK and Cancel. Both connect percent axes, a graph editor showing Graph, the presets,
 * and handlers that repaint on a change and pass item changes on as OnChange. Editing works on the
 * caller's envelope itself, so the window takes a copy in Init and OnCancel writes it back.
 */
#include "instruments/MEnvelopeEditor.h"

#include "instruments/MGraphEditor.h"
#include "kernel/MException.h"
#include "kernel/MLock.h"
#include "mwindows/styles/MWindows.h"

#include <algorithm>
#include <cmath>

namespace
{
/** A range bound in whole percent; ranges from stored envelopes are bounded before converting. */
int Percent(double value)
{
    // Clamping comes first because a value outside the range of int could not be converted; 1e9
    // still fits in 32 bits. A bound of 0.25 gives 25.
    return static_cast<int>(std::lround(std::clamp(value * 100.0, -1e9, 1e9)));
}

void InitializePercents(MAxisRendererPercents& x, MAxisRendererPercents& y, const MEnvelope* envelope)
{
    if (envelope == nullptr)
    {
        x.Initialize(0, 100, 20);
        y.Initialize(0, 100, 20);
        return;
    }
    x.Initialize(Percent(envelope->MinX), Percent(envelope->MaxX), 20);
    y.Initialize(Percent(envelope->MinY), Percent(envelope->MaxY), 20);
}

// Runs in the window's initialiser list, so a parent without a started module throws before the
// window's base is built.
MControl& HiddenRoot(MControl& parent)
{
    if (parent.Module == nullptr || parent.Module->GetRootControl() == nullptr)
        throw MException::General("A window needs a control of a started GUI module.");
    return *parent.Module->GetRootControl();
}
} // namespace

//==============================================================================
// MEnvelopeEditorControl

MEnvelopeEditorControl::MEnvelopeEditorControl(MControl& parent, const MStringT<60>& name, MEnvelope* envelope,
                                               const MStringT<60>& caption, int minSize, int presetButtons)
    : MControl(parent, name)
{
    ControlType = MControlType::Display;
    InitializePercents(PercentsX, PercentsY, envelope);
    if (!caption.IsEmpty())
        SetCaption(caption, MCaptionType::Small);

    GraphEditor = new MGraphEditor(*this, "EnvelopeEditorGraph");
    SetClientLayout(GraphEditor);
    GraphEditor->ControlType = MControlType::NoBackground;
    if (minSize > 0)
        GraphEditor->MinimalClientSize = MVector2DT<int>(minSize, minSize);
    if (envelope != nullptr)
    {
        GraphEditor->AxisRendererX = &PercentsX;
        GraphEditor->AxisRendererY = &PercentsY;
    }

    // The graph editor has to leave the old envelope's OnChange before Graph.Envelope is replaced
    // below, as the old one is reached through that pointer.
    if (envelope != Graph.Envelope)
        Graph.Envelope->OnChange.RemoveHandlers(GraphEditor);
    if (envelope != nullptr)
    {
        Graph.SetEnvelope(*envelope, 0);
        SetEnabled(true);
    }
    else
    {
        Graph.CreateEnvelope();
        SetEnabled(false);
    }
    Graph.Envelope->OnChange.AddAvoidDuplicates(static_cast<MControl*>(GraphEditor), &MControl::OnPerformInvalidate);
    if (envelope != nullptr)
        envelope->OnItemChange.AddAvoidDuplicates(&OnChange, &MEvent<MOnNotifyParams>::OnEvent);

    GraphEditor->AddGraph(Graph, 1);
    Presets.Initialize(Graph, this);
    Presets.CreateCaptionButton(*this, presetButtons, false, true, true);
}

MEnvelopeEditorControl::~MEnvelopeEditorControl() = default;

// Passes no envelope, so the base creates one and disables the control; the body enables it again
// and adds points under the writer lock. The first int is ignored, and b becomes the minimal size.
MEnvelopeEditorControlEnabled::MEnvelopeEditorControlEnabled(MControl& parent, const MStringT<60>& name, int, int b)
    : MEnvelopeEditorControl(parent, name, nullptr, MStringT<60>(), b, 0)
{
    SetEnabled(true);
    MLockerT<1> writing(Graph.Envelope->Lock);
    Graph.Envelope->AddEnvelopePoints(0.0, 1.0);
}

//==============================================================================
// MEnvelopeEditor

MEnvelopeEditor::MEnvelopeEditor(MControl& parent, const MStringT<60>& name, const MStringT<60>& title,
                                 MEnvelope& envelope)
    : MWindow(HiddenRoot(parent), name)
{
    MakeWindow(&parent, title, true, MVector2DT<int>(0, 0), MVector2DT<int>(1, 1), false, false);
    InitializePercents(PercentsX, PercentsY, &envelope);
    // Init reads Graph.Envelope, so the envelope must be set before the call.
    Graph.SetEnvelope(envelope, 0);
    Init();
}

MEnvelopeEditor::~MEnvelopeEditor() = default;

void MEnvelopeEditor::Init()
{
    WindowFlags.SaveSubControlState = false;
    SetCaptionType(MCaptionType::Normal);
    CaptionButtons = 8;
    MEnvelope& envelope = *Graph.Envelope;
    {
        MLockerT<0> reading(envelope.Lock);
        // Copied before the graph editor exists, so the backup holds the state from before any
        // edit made in this window.
        BackupEnvelope = envelope;
    }
    envelope.OnItemChange.AddAvoidDuplicates(&OnChange, &MEvent<MOnNotifyParams>::OnEvent);

    GraphEditor = new MGraphEditor(*this, "EnvelopeEditorGraph");
    SetClientLayout(GraphEditor);
    GraphEditor->SetHelpMessage("<name>Graph editor</name> lets you edit the envelope graph.");
    GraphEditor->AddGraph(Graph, 1);
    GraphEditor->MinimalClientSize = MVector2DT<int>(400, 400);
    GraphEditor->AxisRendererX = &PercentsX;
    GraphEditor->AxisRendererY = &PercentsY;
    envelope.OnChange.AddAvoidDuplicates(static_cast<MControl*>(GraphEditor), &MControl::OnPerformInvalidate);

    MControl* ok = nullptr;
    MControl* cancel = CreateOkCancelButtons(0, &ok);
    ok->OnClick.Add(this, &MEnvelopeEditor::OnOk);
    cancel->OnClick.Add(this, &MEnvelopeEditor::OnCancel);

    Presets.Initialize(Graph, this);
    Presets.CreateCaptionButton(*this, 1, false, true, true);
    Presets.CreateCaptionButtonsCopyPaste(*this);
}

// Nothing to store here: the edits went into the envelope as they were made.
void MEnvelopeEditor::OnOk(MOnNotifyParams&)
{
}

void MEnvelopeEditor::OnCancel(MOnNotifyParams&)
{
    MEnvelope& envelope = *Graph.Envelope;
    {
        MLockerT<1> writing(envelope.Lock);
        // Restore, repair and change count share one writer lock, so a reader holding the lock
        // cannot see a half-restored envelope.
        envelope = BackupEnvelope;
        envelope.RepairFull();
        envelope.CountChange();
    }
    // Comes after the braces have released the lock, so handlers that lock the envelope themselves
    // do not run while it is held here.
    ExecuteOnChangeImmediately();
}
