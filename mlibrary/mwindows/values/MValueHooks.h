#pragma once

// Services the value kinds take from parts of the library built above or beside them: the
// text of an oscillator shape and the editing aids of the text-entry dialog. Their builders
// install them at start-up (the piano with MValueFrequencyTextEditorPiano::Install); until then
// the defaults below answer.

#include "kernel/MString.h"
#include "mwindows/MWindowsForward.h"

namespace MValueHooks
{
/** The text of a signal-generator shape (0 to 15, fractions mixing two shapes). */
using ShapeTextFunction = MStringT<60> (*)(double shape);

/** Adds the time editor (tempo-synchronised lengths, tap tempo) for a time value to the dialog. */
using TimeEditorBuilder = void (*)(MEditTextDialog& dialog, MValue& value);

/** Adds the piano keyboard for a frequency range in hertz to the dialog. */
using PianoEditorBuilder = void (*)(MEditTextDialog& dialog, double lowestHertz, double highestHertz);

/** The shape text; the default writes the shape number with two decimals. */
extern ShapeTextFunction ShapeText;

/** The time editor; the default is the toolkit's (MValueTimeMSTextEditor); null adds nothing. */
extern TimeEditorBuilder AddTimeEditor;

/** The piano keyboard; null (the default) adds nothing. */
extern PianoEditorBuilder AddFrequencyPiano;
} // namespace MValueHooks
