#pragma once

#include "kernel/MString.h"
#include "mwindows/controls/MPanel.h"

#include <cstdint>

class MEditTextDialog;
class MSelector;
class MValue;

//==============================================================================
// The time editor of the text-entry dialog: a note length synchronised to the tempo, or the
// interval between taps, written as milliseconds into the dialog's field.
//==============================================================================

/** Note lengths from the shortest: "Off", then per length a triplet, a plain and a dotted entry. */
struct MTempoSyncFromShortest
{
    static constexpr int NameCount = 40;
    static const char* const Names[NameCount];
    /** The divisors of a whole note of the 13 lengths 1/128 … 32 bars. */
    static const double Values[13];
};

/** Process-wide MIDI state the editors read. */
struct MMIDIState
{
    /** Beats per minute; 120 unless something sets it. */
    static double GlobalTempo;
};

/**
 * The interval between taps in whole milliseconds: a tap more than 2 s after the previous one
 * starts a series, taps closer than 10 ms count once. Reads no clock itself.
 */
class MTapTempo
{
public:
    /** Takes a tap at now (milliseconds); the text "<n> ms" once an interval is counted, else empty. */
    MStringT<60> Tap(std::int64_t now);

    std::int64_t LastTap = 0;
    std::int64_t FirstTap = 0;
    std::int32_t TapCount = 0;
};

/**
 * The container "NoteToFrequency" in a dialog's extension: the selector "Sync" of the 39 note
 * lengths (default "1/4") and the button "Tap". A chosen length writes its milliseconds at the
 * global tempo, taps write their mean interval (GUI clock). Lives as the dialog's child.
 */
class MValueTimeMSTextEditor : public MContainer
{
public:
    explicit MValueTimeMSTextEditor(MEditTextDialog& dialog);

    /** The milliseconds of the length index (into Names from its second entry) at the tempo; 0 for a bad index. */
    static double SyncMilliseconds(int index, double tempo);
    /** The builder the time values use (MValueHooks::AddTimeEditor). */
    static void AddToDialog(MEditTextDialog& dialog, MValue& value);

    void OnSyncChange(MOnNotifyParams& params);
    void OnTap(MOnNotifyParams& params);

    MEditTextDialog* Dialog = nullptr;
    /** The selector owns the list value. */
    MSelector* Sync = nullptr;
    MTapTempo Taps;
};
