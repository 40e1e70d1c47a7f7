/*
 * Converts numbers to text in their unit and back, and maps numbers to ratios on power and
 * logarithmic scales. Most kinds differ from the base number only in a NumberToText and
 * TextToNumber pair, whose factors must stay inverse to each other. The time and frequency kinds
 * also accept a tapped interval through SetTime and extend the text dialog through optional hooks
 * in MValueHooks. The logarithmic scale works from cached logarithms of its limits, so
 * OnRangeChanged has to run after a limit changes and before the next conversion.
 */
#include "mwindows/values/MValueUnits.h"

#include "kernel/MLocale.h"
#include "kernel/MUnits.h"
#include "kernel/MXmlItem.h"
#include "mwindows/values/MValueHooks.h"
#include "vector/MArrayArithmetic.h"
#include "vector/MArrayDouble.h"
#include "vector/MArrayExp.h"

#include <algorithm>

namespace
{
/** Decibels to a linear gain: e^(dB × ln 10 ÷ 20). */
constexpr double DecibelsToGainExponent = 0.11512925464970228;

/** Adds the piano keyboard when a range in hertz reaches into 20 … 20000 Hz. */
void AddPianoForRange(MEditTextDialog& dialog, double lowestHertz, double highestHertz)
{
    // Both comparisons are strict, so a range of 0 to 20 Hz gets no keyboard. The hook receives
    // the range unclipped.
    if (MValueHooks::AddFrequencyPiano != nullptr && highestHertz > 20 && lowestHertz < 20000)
        MValueHooks::AddFrequencyPiano(dialog, lowestHertz, highestHertz);
}

/** A tapped interval that a frequency can take: longer than 1e-10 s. */
bool IsUsableInterval(double seconds) noexcept
{
    // Also false for an interval that is not a number, so callers can take the reciprocal without
    // dividing by zero.
    return seconds - 1e-10 > 0;
}
} // namespace

//==============================================================================
// Percentages and degrees

MValuePercents::MValuePercents(const StorageType& storage, double lower, double upper)
    : MValueNumberDouble(storage, lower, upper)
{
}

MStringT<60> MValuePercents::NumberToText(double number) const
{
    return MLocale().PercentsToString(number);
}

bool MValuePercents::TextToNumber(const MStringT<60>& text, double& number) const
{
    number = text.GetDouble() * 0.01;
    return true;
}

MValuePercentsCO::MValuePercentsCO(const StorageType& storage, double lower, double upper)
    : MValuePercents(storage, lower, upper)
{
    // A fixed ratio, not derived from the limits: it marks the middle of the range even when the
    // limits are not symmetric about 0.
    OriginRatio = 0.5;
}

MValueDegrees01::MValueDegrees01(const StorageType& storage, double lower, double upper)
    : MValueNumberDouble(storage, lower, upper)
{
}

MStringT<60> MValueDegrees01::NumberToText(double number) const
{
    return MPHASETOSTRING(number);
}

bool MValueDegrees01::TextToNumber(const MStringT<60>& text, double& number) const
{
    // Degrees to a fraction of a turn: 90 becomes 0.25.
    number = text.GetDouble() * (1.0 / 360.0);
    return true;
}

//==============================================================================
// Volume, pan and pitch

MValueVolume::MValueVolume() : MValueNumberDouble(StorageType(1.0), 0, 1) {}

MValueVolume::MValueVolume(const StorageType& storage, double lower, double upper)
    : MValueNumberDouble(storage, lower, upper)
{
}

MStringT<60> MValueVolume::NumberToText(double number) const
{
    return MVOLUMETOSTRING(number);
}

bool MValueVolume::TextToNumber(const MStringT<60>& text, double& number) const
{
    // Typing 20 gives a gain of 10, typing -6 about 0.501.
    number = std::exp(text.GetDouble() * DecibelsToGainExponent);
    return true;
}

// Delegates to the constructor below so that the origin ratio is set here too.
MValuePanorama::MValuePanorama() : MValuePanorama(StorageType(0.0), -1, 1) {}

MValuePanorama::MValuePanorama(const StorageType& storage, double lower, double upper)
    : MValueNumberDouble(storage, lower, upper)
{
    OriginRatio = 0.5;
}

MStringT<60> MValuePanorama::NumberToText(double number) const
{
    return MPANTOSTRING(number);
}

MStringT<60> MValuePanorama::GetRatioText(double ratio) const
{
    return MPANTOSTRING(static_cast<float>(RatioToValue(ratio)));
}

bool MValuePanorama::TextToNumber(const MStringT<60>& text, double& number) const
{
    number = text.GetDouble() * 0.01;
    return true;
}

MValuePitch::MValuePitch() : MValuePitch(StorageType(0.0), -12, 12) {}

MValuePitch::MValuePitch(const StorageType& storage, double lower, double upper)
    : MValueNumberDouble(storage, lower, upper)
{
    SetFormat("{0;+.02}");
    OriginRatio = 0.5;
}

MStringT<60> MValuePitch::NumberToText(double number) const
{
    // Caught before formatting, because the format would put a sign on zero; tiny rounding
    // remainders such as -1e-12 count as zero as well.
    if (std::fabs(number) < 1e-10)
        return "0";
    return MValueNumberDouble::NumberToText(number);
}

//==============================================================================
// Time

MValueTimeMS::MValueTimeMS() : MValueNumberDouble(StorageType(1.0), 0, 1) {}

MValueTimeMS::MValueTimeMS(const StorageType& storage, double lower, double upper)
    : MValueNumberDouble(storage, lower, upper)
{
}

bool MValueTimeMS::SetTime(double seconds)
{
    // No minimum interval is needed here, as no reciprocal is taken.
    WriteNumber(seconds);
    return true;
}

void MValueTimeMS::CustomizeTextEditor(MEditTextDialog& dialog)
{
    // The hook is optional; without it the dialog keeps just its text field.
    if (MValueHooks::AddTimeEditor != nullptr)
        MValueHooks::AddTimeEditor(dialog, *this);
}

MStringT<60> MValueTimeMS::NumberToText(double number) const
{
    return MLocale().TimeToStringMS(number);
}

bool MValueTimeMS::TextToNumber(const MStringT<60>& text, double& number) const
{
    number = text.GetDouble() * 0.001;
    return true;
}

//==============================================================================
// Frequencies

MValueFrequencyLog::MValueFrequencyLog() : MValueFrequencyLog(StorageType(std::log10(440.0))) {}

MValueFrequencyLog::MValueFrequencyLog(const StorageType& storage)
    : MValueFrequencyLog(storage, std::log10(20.0), std::log10(20000.0))
{
}

// The limits are logarithms like the number itself: 100 Hz is passed as 2.
MValueFrequencyLog::MValueFrequencyLog(const StorageType& storage, double lower, double upper)
    : MValueNumberDouble(storage, lower, upper)
{
}

bool MValueFrequencyLog::SetTime(double seconds)
{
    if (!IsUsableInterval(seconds))
        return false;
    // An interval of 0.01 s is 100 Hz and is written as 2.
    WriteNumber(std::log10(1.0 / seconds));
    return true;
}

void MValueFrequencyLog::CustomizeTextEditor(MEditTextDialog& dialog)
{
    // The limits go back to hertz first, since the helper compares hertz.
    AddPianoForRange(dialog, std::pow(10.0, Lower), std::pow(10.0, Upper));
}

MStringT<60> MValueFrequencyLog::NumberToText(double number) const
{
    return MFREQUENCYTOSTRING(std::pow(10.0, number));
}

bool MValueFrequencyLog::TextToNumber(const MStringT<60>& text, double& number) const
{
    const double frequency = MSTRINGTOFREQUENCY(text);
    // Refuses 0, negative numbers and not-a-number before the logarithm, and leaves number
    // untouched.
    if (!(frequency > 0))
        return false;
    number = std::log10(frequency);
    return true;
}

MValueFrequencyLinear::MValueFrequencyLinear() : MValueFrequencyLinear(StorageType(1000.0)) {}

MValueFrequencyLinear::MValueFrequencyLinear(const StorageType& storage) : MValueFrequencyLinear(storage, 20, 20000) {}

MValueFrequencyLinear::MValueFrequencyLinear(const StorageType& storage, double lower, double upper)
    : MValueNumber(storage, lower, upper)
{
    // The steps follow the width of the range: 20 to 20000 gets 1 and 100, while 0 to 10 gets 0.1
    // and 1.
    const double range = Upper - Lower;
    if (range >= 100)
        SetSteps(1, 100);
    else
        SetSteps(range * 0.01, range * 0.1);
}

bool MValueFrequencyLinear::SetTime(double seconds)
{
    if (!IsUsableInterval(seconds))
        return false;
    WriteNumber(1.0 / seconds);
    return true;
}

void MValueFrequencyLinear::CustomizeTextEditor(MEditTextDialog& dialog)
{
    AddPianoForRange(dialog, Lower, Upper);
}

MStringT<60> MValueFrequencyLinear::NumberToText(double number) const
{
    return MFREQUENCYTOSTRING(number);
}

bool MValueFrequencyLinear::TextToNumber(const MStringT<60>& text, double& number) const
{
    number = MSTRINGTOFREQUENCY(text);
    return true;
}

//==============================================================================
// Stepped numbers and shapes

MValueStepDouble::MValueStepDouble(const StorageType& storage, double lower, double upper)
    : MValueNumberDouble(storage, lower, upper)
{
}

void MValueStepDouble::SetStep(double step) noexcept
{
    // A step of 0 or below (or not a number) would hold every number at the lower limit.
    if (!(step > 0))
        return;
    // The two fields must change together, because EnsureRange divides by means of the reciprocal
    // and multiplies by the step. The stored number is not rounded here.
    Step = step;
    Reciprocal = 1.0 / step;
}

void MValueStepDouble::LoadDefinition(MXmlItem& item)
{
    // The base definition ends with a correction under the step in force before.
    MValueNumberDouble::LoadDefinition(item);
    // GetAttribute is given no name, so it relies on the HasAttribute call directly before it.
    if (item.HasAttribute("step"))
        SetStep(item.GetAttribute().GetDouble());
}

void MValueStepDouble::EnsureRange()
{
    // With the step 0.01, 0.237 becomes floor(23.7 + 0.5) = 24 steps, which is 0.24.
    double number = std::floor(Storage.Get() * Reciprocal + 0.5) * Step;
    // The limits are applied after rounding, so they hold even when they are no multiple of the
    // step: with an upper limit of 0.995, the number 1 ends at 0.995, off the grid.
    if (number > Upper)
        number = Upper;
    // Written as a negation so that a number that is not a number also falls to the lower limit.
    // Being last, the lower limit wins if the limits are reversed.
    if (!(number >= Lower))
        number = Lower;
    Storage.Set(number);
}

MValueSignalGeneratorShape::MValueSignalGeneratorShape() : MValueStepDouble(StorageType(5.0), 0, 15)
{
    SetSteps(0.01, 0.1);
}

MStringT<60> MValueSignalGeneratorShape::NumberToText(double number) const
{
    return MValueHooks::ShapeText(number);
}

MStringT<60> MValueSignalGeneratorShape::GetRatioText(double ratio) const
{
    // The 15 repeats the upper limit set in the constructor; change both together.
    return MValueHooks::ShapeText(ratio * 15);
}

//==============================================================================
// Scales

template <class Base, int N>
void MValueScalePowerT<Base, N>::ConvertRatioBackArray(float* ratios, int count) const
{
    // Works in place and must agree with the scalar ConvertRatioBack: 0.5 becomes 0.0625.
    MArray_Sqr4_FloatPtr(ratios, ratios, count);
}

template <class Base, int N>
void MValueScalePowerT<Base, N>::ConvertRatioBackArray(double* ratios, int count) const
{
    MArray_Sqr4_DoublePtr(ratios, ratios, count);
}

template <class Base>
double MValueScaleLogT<Base>::ValueToRatio(double number) const
{
    if (!HasScale())
        return 0;
    // Raising the number to the lower limit keeps the logarithm defined and gives ratio 0 for
    // anything below. Within 20 to 20000, 200 gives ln 10 / ln 1000, a third.
    return (std::log(std::max(number, static_cast<double>(this->Lower))) - LogLower) / (LogUpper - LogLower);
}

template <class Base>
double MValueScaleLogT<Base>::RatioToValue(double ratio) const
{
    if (!HasScale())
        return this->Lower;
    // The inverse of ValueToRatio: within 20 to 20000, a third gives 200 again.
    return std::exp(LogLower + ratio * (LogUpper - LogLower));
}

template <class Base>
void MValueScaleLogT<Base>::RatioToValueArray(float* ratios, int count) const
{
    // Undoes the base's ratio conversion first, a step the scalar RatioToValue does not take. The
    // array is overwritten in place, ending up as numbers.
    this->ConvertRatioBackArray(ratios, count);
    if (!HasScale())
    {
        // A negative count is treated as 0, as the end of the fill would otherwise lie before its
        // start.
        std::fill(ratios, ratios + std::max(count, 0), static_cast<float>(this->Lower));
        return;
    }
    // Interpolates linearly between the logarithms; the exponential then turns the results into
    // numbers. The difference is taken in double precision before it is narrowed.
    MArray_MultiplyThenAdd_FloatPtr(ratios, ratios, count, static_cast<float>(LogUpper - LogLower),
                                    static_cast<float>(LogLower));
    MArray_Exp_FloatPtr(ratios, ratios, count);
}

template <class Base>
void MValueScaleLogT<Base>::RatioToValueArray(double* ratios, int count) const
{
    this->ConvertRatioBackArray(ratios, count);
    if (!HasScale())
    {
        std::fill(ratios, ratios + std::max(count, 0), static_cast<double>(this->Lower));
        return;
    }
    MArray_MultiplyThenAdd_DoublePtr(ratios, ratios, count, LogUpper - LogLower, LogLower);
    MArray_Exp_DoublePtr(ratios, ratios, count);
}

// The constructors call this themselves, since a virtual call made while the base is being
// constructed does not reach this override.
template <class Base>
void MValueScaleLogT<Base>::OnRangeChanged()
{
    this->EnsureRange();
    this->DeriveSteps();
    // Without a usable scale both logarithms are 0, which avoids the logarithm of a limit at or
    // below 0; the conversions test HasScale before using them.
    LogLower = HasScale() ? std::log(static_cast<double>(this->Lower)) : 0;
    LogUpper = HasScale() ? std::log(static_cast<double>(this->Upper)) : 0;
}

// The scale members defined above are compiled just for the kinds named here. Another base needs
// its own line here and a matching extern declaration in the header.
template class MValueScalePowerT<MValueTimeMS, 4>;
template class MValueScaleLogT<MValueFrequencyLinear>;
