#include "instruments/MInstruments.h"

#include "instruments/MOscillator.h"
#include "instruments/MOscillatorEditor.h"
#include "instruments/MValueFrequencyTextEditorPiano.h"
#include "instruments/MVector2DEditor.h"
#include "mwindows/core/MControlXmlLoader.h"
#include "mwindows/values/MValueHooks.h"

void MInstruments::Initialize()
{
    MValueHooks::ShapeText = &MOscillator::GetText;
    // A frequency typed into its dialog can be picked on the piano.
    MValueFrequencyTextEditorPiano::Install();
    MControlXmlLoader::Instance().ReplacePendingControl<MVector2DEditor>("vector2deditor");
    MControlXmlLoader::Instance().ReplacePendingControl<MOscillatorEditor>("signalgeneratoreditor");
}
