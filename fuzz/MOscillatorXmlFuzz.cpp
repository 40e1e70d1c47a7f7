// Fuzzes the oscillator's settings in XML, as presets and saved editor states bring them. The
// first input byte chooses the form (bit 0: binary XML, else text); the rest is the document.
// Whatever loads must leave the sizes and indices within their limits, render a cycle and save a
// form that loads again.
#include "FuzzSupport.h"

#include "instruments/MOscillator.h"
#include "kernel/MEvent.h"
#include "kernel/MException.h"
#include "kernel/MMemoryStream.h"
#include "kernel/MXmlItem.h"
#include "kernel/MXmlStore.h"

#include <cmath>
#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzUseScratchFolders();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    static MOscillator* oscillator = new MOscillator();
    MMemoryStream input;
    input.Attach(data + 1, static_cast<long long>(size - 1));
    MXmlItem element;
    try
    {
        if (data[0] & 1)
            element.LoadMBX(input);
        else
            element.LoadXML(input);
    }
    catch (MException&)
    {
        return 0;
    }

    try
    {
        MXmlStore loading(element, false);
        oscillator->Store(loading);
    }
    catch (MException&)
    {
        // A custom sample that does not decode: the settings from before stay.
    }
    const MOscillator::SettingsNormal& normal = oscillator->Normal;
    FuzzRequire(normal.StepItemCount >= 1 && normal.StepItemCount <= 32, "step count within 1 … 32");
    for (int type : normal.StepTypes)
        FuzzRequire(type >= 0 && type <= 36, "step types within 0 … 36");
    FuzzRequire(oscillator->Harmonics.HarmonicsCount >= 0 && oscillator->Harmonics.HarmonicsCount <= 256,
                "harmonics count within 0 … 256");
    FuzzRequire(!(std::fabs(oscillator->EditedNormal.Halve) > 1.0), "Halve within −1 … 1");
    FuzzRequire(!(std::fabs(oscillator->EditedNormal.Skew) > 1.0), "Skew within −1 … 1");

    float preview[MOscillator::TableLength];
    oscillator->RenderEdited(preview);

    MXmlItem saved("Oscillator");
    MXmlStore saving(saved, true);
    oscillator->Store(saving);
    MXmlStore reloading(saved, false);
    oscillator->Store(reloading);
    MEventProcessor::Global.ExecuteEvents();
    return 0;
}
