#include "instruments/MInstruments.h"

#include "instruments/MEnvelopeEditor.h"
#include "instruments/MEnvelopeGraph.h"
#include "instruments/MEnvelopeMenu.h"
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
    MControlXmlLoader::Instance().ReplacePendingControl<MEnvelopeEditorControlEnabled>("grapheditor");
    MControlXmlLoader::Instance().ReplacePendingControl<MOscillatorEditor>("signalgeneratoreditor");
    // The right click of an envelope graph opens its menu.
    MEnvelopeGraph::ShowMenu = &ShowEnvelopeGraphMenu;
    MEnvelopeGraph::DocumentMenu = &DocumentEnvelopeGraphMenu;
}
