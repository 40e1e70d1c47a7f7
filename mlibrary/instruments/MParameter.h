#pragma once

// An automatable parameter of a plugin and the controls that edit it: editors report their
// changes and system events to the parameter, and the parameter brings its editors up to date
// on the GUI thread after every change.

#include "graphics/MTagSet.h"
#include "kernel/MEvent.h"
#include "mwindows/core/MControl.h"

#include <cstdint>

/**
 * The binding between a parameter and its editor controls. Handler lists change only under the
 * global event lock; NotifyChanged may run on any thread (the editors' update is queued for the
 * GUI thread, valueEvent and hostEvent run on the calling thread). Not copyable.
 */
class MParameter : public MEventTarget
{
public:
    /** Bits of flags. */
    enum : std::uint32_t
    {
        /** A change from the parameter's own side is handed to hostEvent (unless FlagHostDirect is set too). */
        FlagHostNotify = 0x20,
        FlagHostDirect = 0x02,
        /** The parameter follows its editors' system events (re-raised as touchEvent). */
        FlagFollowEditorEvents = 0x20000,
        /** The parameter follows its editors' change notifications. */
        FlagFollowEditorChanges = 0x40000,
    };

    /** The tag under which an editor control refers to its parameter (not owned). */
    static constexpr std::uint32_t EditorTag = MTagSet<16>::MakeTag("PARA");

    MParameter() = default;
    ~MParameter() override = default;
    MParameter(const MParameter&) = delete;
    MParameter& operator=(const MParameter&) = delete;

    /**
     * Links an editor: its change notifications (with FlagFollowEditorChanges) and system events
     * (with FlagFollowEditorEvents) reach the parameter, editorsEvent actualises it, and its tag
     * set refers to the parameter under EditorTag. Registering an editor again adds nothing.
     */
    void RegisterEditor(MControl& editor);

    /**
     * Propagates a change: hostEvent (a change of the parameter's own side with FlagHostNotify
     * and without FlagHostDirect) or the value re-applied through GetParameterValue and
     * SetParameterValue; valueEvent when asked; and, when asked, one queued actualisation of the
     * editors on MEventProcessor::Global, however many changes come before it runs.
     */
    void NotifyChanged(bool fireValueEvent, bool fromHost, bool notifyEditors);

    /** An editor changed: NotifyChanged(true, false, true). */
    void OnParameterChangeHandler(MOnNotifyParams& params);
    /** An editor's system event: re-raised now as touchEvent with the parameter as sender. */
    void OnParameterTouchHandler(MOnSystemEventParams& params);

    /** The value model of derived parameters; the base keeps one double. */
    virtual double GetParameterValue() const { return Value; }
    virtual void SetParameterValue(double value) { Value = value; }

    std::uint32_t flags = 0;
    /** The editors' Actualise; raised queued. */
    MEvent<MOnNotifyParams> editorsEvent;
    MEvent<MOnNotifyParams> valueEvent;
    MEvent<MOnNotifyParams> hostEvent;
    MEvent<MOnSystemEventParams> touchEvent;

private:
    double Value = 0.0;
};
