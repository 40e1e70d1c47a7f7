/*
 * Carries changes between a parameter and the controls that edit it. An editor's change arrives at
 * OnParameterChangeHandler and goes through NotifyChanged to the host or the value, then to the
 * listeners, then back to the editors as a queued update. System events take a shorter path and
 * are passed on at once as touchEvent.
 */
#include "instruments/MParameter.h"

#include "mwindows/core/MControl.h"

void MParameter::RegisterEditor(MControl& editor)
{
    if (flags & FlagFollowEditorChanges)
        editor.OnChange.AddAvoidDuplicates(this, &MParameter::OnParameterChangeHandler);
    if (flags & FlagFollowEditorEvents)
        editor.OnSystemEvent.AddAvoidDuplicates(this, &MParameter::OnParameterTouchHandler);
    editorsEvent.AddAvoidDuplicates(&editor, &MControl::OnPerformActualise);
    editor.Tags.SetPointer(EditorTag, this);
}

void MParameter::NotifyChanged(bool fireValueEvent, bool fromHost, bool notifyEditors)
{
    MOnNotifyParams params;
    params.Sender = this;
    if (!fromHost && (flags & FlagHostNotify) && !(flags & FlagHostDirect))
        hostEvent.ExecuteImmediately(params);
    else
        SetParameterValue(GetParameterValue());
    if (fireValueEvent)
        valueEvent.ExecuteImmediately(params);
    if (notifyEditors)
    {
        // Changes that come before the GUI thread runs the queue are covered by the call already
        // queued, so the editors are actualised once for all of them.
        MEventSynchronizer lock;
        if (editorsEvent.GetHandlerCount() > 0 && editorsEvent.GetPendingCount() == 0)
            editorsEvent.Execute(MEventProcessor::Global, params);
    }
}

void MParameter::OnParameterChangeHandler(MOnNotifyParams&)
{
    NotifyChanged(true, false, true);
}

void MParameter::OnParameterTouchHandler(MOnSystemEventParams& params)
{
    // Works on a copy, so that the params the caller passed keep their own sender.
    MOnSystemEventParams touch = params;
    touch.Sender = this;
    touchEvent.ExecuteImmediately(touch);
}
