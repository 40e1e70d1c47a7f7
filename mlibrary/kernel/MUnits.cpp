/*
 * Writes audio quantities as short display texts and reads a frequency back. Each formatter first
 * settles near-zero or otherwise special values with a fixed text, then scales the number, rounds
 * it and appends the unit or direction. The functions share constants but no changing state, so
 * they can be called in any order.
 */
#include "kernel/MUnits.h"

#include "kernel/MStringFormatter.h"

#include <cmath>

namespace
{
MStringT<60> Decimal(double value, int decimals)
{
    MStringT<60> text;
    text.InitializeFloat(value, static_cast<char>(decimals));
    return text;
}

constexpr MChar DegreeSign = MChar(176);
} // namespace

const char* const MNoteNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

MStringT<60> MVOLUMETOSTRING(double gain)
{
    if (gain < 1e-10)
        return "silence";
    // The factor is 20 / ln 10, which turns the natural logarithm into decibels: a gain of 0.5
    // gives -0.693 × 8.686 = -6.02. Negative gains have already left as "silence", so the
    // logarithm gets a positive number.
    const double decibels = std::log(gain) * 8.685889638065037;
    MStringT<60> text = Decimal(decibels, std::fabs(decibels) >= 10 ? 1 : 2);
    text << " dB";
    return text;
}

MStringT<60> MFREQUENCYTOSTRING(double frequency)
{
    const double a = std::fabs(frequency);
    if (a < 9.9999e-06)
        return "0 Hz";
    MStringT<60> text;
    // The limits lie a hair below the round numbers, so that 999.99999999995 counts as 1000 and
    // prints "1000 Hz", not "1000.0 Hz".
    if (a >= 9999.9999999999)
    {
        text = Decimal(frequency * 0.001, 1);
        text << " kHz";
        return text;
    }
    if (a >= 999.9999999999)
        text = Decimal(frequency, 0);
    else if (a >= 99.9999999999)
        text = Decimal(frequency, 1);
    else if (a >= 9.9999999999)
        text = Decimal(frequency, 2);
    else if (a >= 0.9999999999)
        text = Decimal(frequency, 3);
    else
        text = Decimal(frequency, 4);
    text << " Hz";
    return text;
}

double MSTRINGTOFREQUENCY(const MStringT<60>& text)
{
    const double value = text.GetDouble();
    return text.SearchT(MStringT<60>("khz"), 0) >= 0 ? value * 1000.0 : value;
}

MStringT<60> MFREQUENCYTOSTRINGASNOTEWITHCENTS(double frequency)
{
    // Note numbers count semitones with A4 (440 Hz) at 1269, so that octave = n / 12 - 101.
    double exact = 1199;
    long long note = 1199;
    if (frequency >= 1)
    {
        // The factor is 12 / ln 2, semitones per natural-log unit: 880 Hz gives 12 + 1269 = 1281,
        // and 1281 % 12 = 9 is "A", 1281 / 12 - 101 = 5 the octave.
        exact = std::log(frequency / 440.0) * 17.31234049066756 + 1269;
        // An infinite frequency has no note (and must not reach the integer conversion).
        if (!std::isfinite(exact))
            return MStringT<60>();
        note = static_cast<long long>(std::nearbyint(exact));
        if (note < 0)
            return MStringT<60>();
    }
    // The distance to the nearest note, so from -50 to 50: 445 Hz is 0.196 semitones above A4 and
    // gives 20.
    const long long cents = static_cast<long long>(std::nearbyint((exact - static_cast<double>(note)) * 100));
    // The cents always carry a sign, "+0" included.
    MStringT<60> signedCents(cents < 0 ? "-" : "+");
    signedCents << MStringT<60>(cents < 0 ? -cents : cents);
    return MStringT<60>::Format("{0}{1} ({2} cents)")
        .arg(MStringT<60>::FromStaticText(MNoteNames[note % 12]))
        .arg(note / 12 - 101)
        .arg(signedCents);
}

MStringT<60> MPANTOSTRING(double pan)
{
    if (std::fabs(pan) < 1e-10)
        return "center";
    MStringT<60> text = Decimal(std::fabs(pan) * 100, 0);
    text << (pan > 0 ? "% right" : "% left");
    return text;
}

MStringT<60> MPHASETOSTRING(double phase)
{
    if (std::fabs(phase) < 1e-10)
        return MStringT<60>::Format("0{0} (0%)").argchar(DegreeSign);
    return MStringT<60>::Format("{0}{1} ({2.1}%)").arg(Decimal(360 * phase, 0)).argchar(DegreeSign).arg(phase * 100);
}
