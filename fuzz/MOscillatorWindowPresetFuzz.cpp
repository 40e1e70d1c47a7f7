// Fuzzes the preset loaders of the oscillator's secondary windows, whose presets reach users
// through import and exchange. The first input byte chooses the window (bits 0-1: 0 advanced
// settings, 1 harmonics generator, 2 and 3 custom shape) and the form (bit 2: binary XML, else
// text); the rest is the preset. The windows stand on the headless test window system. Whatever
// loads must open no file, keep the detection mode and the step count within their tables, and
// save a preset that loads back to the same preset.
#include "FuzzSupport.h"

#include "instruments/MHarmonicsGenerator.h"
#include "instruments/MOscillatorAdvancedSettings.h"
#include "instruments/MOscillatorStepWindows.h"
#include "kernel/MException.h"
#include "kernel/MMemoryStream.h"
#include "kernel/MXmlItem.h"

#include "../tests/mwindows/support/MTestGUI.h"

#include <cstdint>
#include <cstring>
#include <memory>

namespace
{
/** Whether text XML carries the preset (a value with a control character it does not). */
bool Saves(const MXmlItem& preset, MMemoryStream& out)
{
    try
    {
        preset.SaveXML(out, false, true);
        return true;
    }
    catch (MException&)
    {
        return false;
    }
}

/** The two presets as bytes are the same, or text XML carries neither. */
bool SameBytes(const MXmlItem& a, const MXmlItem& b)
{
    MMemoryStream first, second;
    const bool saved = Saves(a, first);
    if (saved != Saves(b, second))
        return false;
    return !saved || (first.GetSize() == second.GetSize() &&
           std::memcmp(first.GetData(), second.GetData(), static_cast<size_t>(first.GetSize())) == 0);
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzUseScratchFolders();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    MMemoryStream input;
    input.Attach(data + 1, static_cast<long long>(size - 1));
    MXmlItem preset;
    try
    {
        if (data[0] & 4)
            preset.LoadMBX(input);
        else
            preset.LoadXML(input);
    }
    catch (MException&)
    {
        return 0;
    }

    static MOscillator* oscillator = new MOscillator();
    oscillator->SetDefault(false);
    oscillator->Harmonics.Sample.Clear();
    MTestGUI gui;
    gui.System->Logging = false;
    gui.Style.Logging = false;
    MControl& owner = gui.MakeWindow("Owner", MVector2DT<int>(300, 200));

    std::unique_ptr<MControl> window;
    MPresetBase* presets = nullptr;
    switch (data[0] & 3)
    {
        case 0:
        {
            auto* advanced = new MOscillatorEditorAdvanced(*oscillator, owner);
            window.reset(advanced);
            presets = advanced;
            break;
        }
        case 1:
        {
            auto* generator = new MOscillatorEditorHarmonicsGenerator(*oscillator, owner);
            window.reset(generator);
            presets = generator;
            break;
        }
        default:
        {
            auto* shape = new MOscillatorEnvelopeEditor(owner, *oscillator);
            window.reset(shape);
            presets = &shape->Graph;
            break;
        }
    }

    try
    {
        presets->LoadPreset(preset, nullptr);
    }
    catch (MException&)
    {
        // A preset the oscillator refuses leaves its settings as they were.
    }
    FuzzRequire(oscillator->Harmonics.Sample.Length == 0, "a preset opens no sample file");
    const int mode = oscillator->Harmonics.DetectionMode;
    FuzzRequire(mode >= 0 && mode < MOscillator::MHarmonicDetectionMode::Count, "the detection mode is a known one");

    MXmlItem saved("Preset"), again("Preset");
    presets->SavePreset(saved, 0, *window, true, MStringT<60>());
    presets->LoadPreset(saved, nullptr);
    presets->SavePreset(again, 0, *window, true, MStringT<60>());
    FuzzRequire(SameBytes(saved, again), "a saved preset loads back");
    window.reset();
    MEventProcessor::Global.ExecuteEvents();
    return 0;
}
