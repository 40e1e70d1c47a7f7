#pragma once

// Short texts of audio quantities for knobs, value editors and graphs, and the reading of a
// frequency back from such a text. Numbers are written with the string conversions: d decimals
// as MStringT::InitializeFloat writes them; "nearest integer" rounds halves to the even neighbour.

#include "kernel/MString.h"

/** A linear gain as decibels: "silence" below 1e-10, else "-6.02 dB" (2 decimals below 10 dB in magnitude, else 1). */
MStringT<60> MVOLUMETOSTRING(double gain);

/**
 * A frequency in hertz: "0 Hz" below 9.9999e-06 in magnitude; from 10 kHz "10.0 kHz"; from
 * 1 kHz the nearest integer ("1000 Hz"); below that 1, 2, 3 or 4 decimals for hundreds, tens,
 * ones and fractions ("440.0 Hz", "0.5000 Hz"). The sign is kept.
 */
MStringT<60> MFREQUENCYTOSTRING(double frequency);

/** The number at the start of the text, × 1,000 when the text contains "kHz" in any case. */
double MSTRINGTOFREQUENCY(const MStringT<60>& text);

/**
 * A frequency as note name, octave and cents: "A4 (+0 cents)" for 440 Hz. Frequencies below
 * 1 Hz give "B-2 (+0 cents)"; a frequency too low for the note scale gives the empty text.
 */
MStringT<60> MFREQUENCYTOSTRINGASNOTEWITHCENTS(double frequency);

/** The twelve note names from C. */
extern const char* const MNoteNames[12];

/** A pan position from -1 to 1: "center", "25% left", "100% right" (nearest integer percent). */
MStringT<60> MPANTOSTRING(double pan);

/** A phase as a fraction of a cycle: "90° (25.0%)"; zero gives "0° (0%)". */
MStringT<60> MPHASETOSTRING(double phase);
