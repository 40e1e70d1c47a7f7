// Fuzzes what the text-entry dialog's editors read from the field and the clock: the input is the
// field's text (bytes widened as Latin-1), read as a frequency, and, taken eight bytes at a time,
// tap times. A frequency stays within 0.00001 ... 20000 Hz and names a key 0 ... 127; taps give
// no text or "<n> ms" with n not negative while the times rise.
#include "FuzzSupport.h"

#include "kernel/MString.h"
#include "instruments/MValueFrequencyTextEditorPiano.h"
#include "mwindows/values/MValueTimeMSTextEditor.h"

#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using Editor = MValueFrequencyTextEditorPiano;
    const MStringT<60> text(reinterpret_cast<const char*>(data), static_cast<int>(size));
    const double hertz = Editor::ParseFrequency(text);
    FuzzRequire(hertz >= 0.00001 && hertz <= 20000, "the frequency is held to the piano's range");
    for (double tuning : {400.0, 440.0, 480.0})
    {
        const int note = Editor::FrequencyToNote(hertz, tuning);
        FuzzRequire(note >= 0 && note <= 127, "a frequency names a key");
    }

    MTapTempo taps;
    std::int64_t now = 0;
    for (size_t at = 0; at + 2 <= size; at += 2)
    {
        std::uint16_t step = 0;
        std::memcpy(&step, data + at, sizeof step);
        now += step;
        const std::string result = taps.Tap(now).GetSTDString();
        FuzzRequire(result.empty() || (result.size() > 3 && result.compare(result.size() - 3, 3, " ms") == 0 &&
                                       result[0] != '-'),
                    "taps give no text or a positive interval");
    }
    return 0;
}
