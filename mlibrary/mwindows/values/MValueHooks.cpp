/*
 * Initialises the replaceable function pointers: shape text and time editor start with working
 * defaults, the piano hook starts null and must be tested before a call.
 */
#include "mwindows/values/MValueHooks.h"

#include "kernel/MStringFormatter.h"
#include "mwindows/values/MValueTimeMSTextEditor.h"

namespace MValueHooks
{
namespace
{
MStringT<60> ShapeNumberText(double shape)
{
    return MStringT<60>::Format("{0.2}").arg(shape);
}
} // namespace

ShapeTextFunction ShapeText = &ShapeNumberText;
TimeEditorBuilder AddTimeEditor = &MValueTimeMSTextEditor::AddToDialog;
PianoEditorBuilder AddFrequencyPiano = nullptr;
} // namespace MValueHooks
