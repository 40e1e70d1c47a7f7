#include "instruments/MInstruments.h"

#include "instruments/MOscillator.h"
#include "mwindows/values/MValueHooks.h"

void MInstruments::Initialize()
{
    MValueHooks::ShapeText = &MOscillator::GetText;
}
