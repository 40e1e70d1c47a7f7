#pragma once

// The two hosts of an envelope layer: a control that embeds a graph editor for an envelope in
// another window, and a window with OK and Cancel that edits an envelope in place.

#include "instruments/MAxisRenderer.h"
#include "instruments/MEnvelopeEditorPresets.h"
#include "instruments/MEnvelopeGraph.h"
#include "mwindows/core/MControl.h"

class MGraphEditor;

/**
 * A display control whose client area is a graph editor ("EnvelopeEditorGraph") showing one
 * envelope with percent axes and preset caption buttons ("menvelope"). The caller's envelope is
 * edited in place and must outlive the control; without one the control edits an envelope of its
 * own and is disabled. Every point change re-fires the control's change event. GUI thread only.
 */
class MEnvelopeEditorControl : public MControl
{
public:
    /** minSize > 0: the editor's smallest client area in standard units (square). */
    MEnvelopeEditorControl(MControl& parent, const MStringT<60>& name, MEnvelope* envelope,
                           const MStringT<60>& caption, int minSize, int presetButtons);
    ~MEnvelopeEditorControl() override;

    MEnvelopeGraph Graph;
    /** Owned by the control tree. */
    MGraphEditor* GraphEditor = nullptr;
    MEnvelopeGraphPresetManager Presets;
    MAxisRendererPercents PercentsX;
    MAxisRendererPercents PercentsY;
};

/**
 * The control that the XML element "grapheditor" makes: an envelope editor control with an
 * envelope of its own (a line from 0 to 1), enabled. It shows no caption.
 */
class MEnvelopeEditorControlEnabled : public MEnvelopeEditorControl
{
public:
    /** b: the editor's smallest client area, as minSize; a is not shown (no caption). */
    MEnvelopeEditorControlEnabled(MControl& parent, const MStringT<60>& name, int a = 0, int b = 0);
};

/**
 * A window that edits the caller's envelope in place with OK and Cancel. The envelope as it was
 * when the window opened is kept; Cancel puts it back (points, ranges and mode) and fires the
 * window's change event once. Every point change fires the window's change event. Run modally
 * by its owner; GUI thread only.
 */
class MEnvelopeEditor : public MWindow
{
public:
    MEnvelopeEditor(MControl& parent, const MStringT<60>& name, const MStringT<60>& title, MEnvelope& envelope);
    ~MEnvelopeEditor() override;

    /** Builds the window's content and takes the backup. */
    void Init();
    /** The edits stay; the button ends the modal run. */
    void OnOk(MOnNotifyParams& params);
    /** Puts the backup back into the envelope and fires the change event once. */
    void OnCancel(MOnNotifyParams& params);

    MEnvelope BackupEnvelope;
    MAxisRendererPercents PercentsX;
    MAxisRendererPercents PercentsY;
    MEnvelopeGraph Graph;
    /** Owned by the control tree. */
    MGraphEditor* GraphEditor = nullptr;
    MEnvelopeGraphPresetManager Presets;
};
