// Fuzzes the oscillator's sample analysis over outside audio. Input: byte 0 the detection mode,
// byte 1 the sample rate (one of eight, 0.5 Hz to 192 kHz), byte 2 the start position (a
// fraction), byte 3 the averaging (0 to 5.1 periods), bytes 4 and 5 the sample length (8191 to
// 16894); the rest are 16-bit samples, repeated to that length. The analysis costs what the
// length and the periods averaged do, and neither takes other paths beyond these bounds: 8191
// is too short, a start position moves the analysis only in samples longer than 16384, and a
// few periods already reach the averaging's fractional weight and the sample's end (which long
// periods reach after one or two).
#include "FuzzSupport.h"

#include "instruments/MOscillator.h"
#include "kernel/MEvent.h"

#include <cmath>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzUseScratchFolders();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 8)
        return 0;
    static MOscillator* oscillator = new MOscillator();
    static const double Rates[8] = {0.5, 8000, 11025, 22050, 44100, 48000, 96000, 192000};
    MOscillator::SettingsHarmonics& h = oscillator->Harmonics;
    h.DetectionMode = data[0] % 3;
    h.SamplePosition = data[2] / 255.0;
    h.SampleAveraging = data[3] / 50.0;
    const int length = 8191 + ((data[4] | (data[5] << 8)) % 8704);
    h.Sample.Create(1, Rates[data[1] % 8], length, true);
    const size_t count = (size - 6) / 2;
    if (count > 0)
        for (int n = 0; n < length; ++n)
        {
            int16_t value;
            std::memcpy(&value, data + 6 + 2 * (n % count), 2);
            h.Sample.Samples[0][n] = value / 32768.0f;
        }
    oscillator->HarmonicGeneratorAnalyzeSample();
    for (float m : h.SampleMagnitudes)
        FuzzRequire(!(m < 0.0f) && !(m > 1.0f), "magnitudes within 0 … 1 or not a number");
    oscillator->Mode = MOscillatorMode::Normal;
    MEventProcessor::Global.ExecuteEvents();
    return 0;
}
