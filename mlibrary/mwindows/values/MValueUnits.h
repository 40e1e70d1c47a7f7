#pragma once

// Numbers shown and typed in a unit, and the power and logarithmic ratio scales.

#include "mwindows/values/MValueNumber.h"

#include <cmath>

/** The floating number that most unit kinds build on. */
using MValueNumberDouble = MValueNumber<double, double, 0, 0>;

//==============================================================================
/** A fraction shown as a percentage (1 = 100 %); typing 25 gives 0.25. */
class MValuePercents : public MValueNumberDouble
{
public:
    /** 0 within 0 … 1. */
    MValuePercents() = default;
    MValuePercents(const StorageType& storage, double lower, double upper);

protected:
    MStringT<60> NumberToText(double number) const override;
    bool TextToNumber(const MStringT<60>& text, double& number) const override;
};

/** A percentage drawn from the middle (origin ratio 0.5); editors build it with limits −1 … 1. */
class MValuePercentsCO : public MValuePercents
{
public:
    MValuePercentsCO(const StorageType& storage, double lower, double upper);
};

/** A phase as a fraction of a full turn (1 = 360°), shown in degrees and percent; typed in degrees. */
class MValueDegrees01 : public MValueNumberDouble
{
public:
    MValueDegrees01(const StorageType& storage, double lower, double upper);

protected:
    MStringT<60> NumberToText(double number) const override;
    bool TextToNumber(const MStringT<60>& text, double& number) const override;
};

/** A linear gain (1 = 0 dB) shown and typed in decibels; "silence" below 1e-10. */
class MValueVolume : public MValueNumberDouble
{
public:
    /** 1 (also the default) within 0 … 1. */
    MValueVolume();
    MValueVolume(const StorageType& storage, double lower, double upper);

protected:
    MStringT<60> NumberToText(double number) const override;
    bool TextToNumber(const MStringT<60>& text, double& number) const override;
};

/** A pan position, −1 left … 0 centre … 1 right, drawn from the middle; typed in percent. */
class MValuePanorama : public MValueNumberDouble
{
public:
    /** 0 within −1 … 1. */
    MValuePanorama();
    MValuePanorama(const StorageType& storage, double lower, double upper);

    /** The text of the ratio's number rounded to single precision. */
    MStringT<60> GetRatioText(double ratio) const override;

protected:
    MStringT<60> NumberToText(double number) const override;
    bool TextToNumber(const MStringT<60>& text, double& number) const override;
};

/** A signed pitch with an explicit sign and two decimals ("{0;+.02}"), "0" at zero, drawn from the middle. */
class MValuePitch : public MValueNumberDouble
{
public:
    /** 0 within −12 … 12. */
    MValuePitch();
    MValuePitch(const StorageType& storage, double lower, double upper);

protected:
    MStringT<60> NumberToText(double number) const override;
};

/** A time in seconds, shown and typed in milliseconds; takes a tapped interval as it is. */
class MValueTimeMS : public MValueNumberDouble
{
public:
    /** 1 second (also the default) within 0 … 1. */
    MValueTimeMS();
    MValueTimeMS(const StorageType& storage, double lower, double upper);

    /** The number becomes the interval (then corrected into the limits); true. */
    bool SetTime(double seconds) override;
    /** Adds the time editor (tempo-synchronised lengths, tap tempo). */
    void CustomizeTextEditor(MEditTextDialog& dialog) override;

protected:
    MStringT<60> NumberToText(double number) const override;
    bool TextToNumber(const MStringT<60>& text, double& number) const override;
};

/** The base-10 logarithm of a frequency, shown and typed in hertz (a typed "kHz" multiplies by 1000). */
class MValueFrequencyLog : public MValueNumberDouble
{
public:
    /** log10(440) (also the default) within log10(20) … log10(20000). */
    MValueFrequencyLog();
    /** Limits log10(20) … log10(20000). */
    explicit MValueFrequencyLog(const StorageType& storage);
    MValueFrequencyLog(const StorageType& storage, double lower, double upper);

    /** The number becomes log10(1 ÷ seconds); intervals of 1e-10 s or less are refused. */
    bool SetTime(double seconds) override;
    /** Adds the piano keyboard when the range in hertz reaches into 20 … 20000. */
    void CustomizeTextEditor(MEditTextDialog& dialog) override;

protected:
    MStringT<60> NumberToText(double number) const override;
    /** A text without a positive frequency is rejected. */
    bool TextToNumber(const MStringT<60>& text, double& number) const override;
};

/** A number held to multiples of a step (0.01 unless the definition's "step" says otherwise). */
class MValueStepDouble : public MValueNumberDouble
{
public:
    /** 0 within 0 … 1. */
    MValueStepDouble() = default;
    MValueStepDouble(const StorageType& storage, double lower, double upper);

    /** The number's definition, then "step" (a step that is not above 0 is ignored). */
    void LoadDefinition(MXmlItem& item) override;
    /** The nearest multiple of the step (halves upward), then the limits; always sets the flag. */
    void EnsureRange() override;

    double GetStep() const noexcept { return Step; }
    /** Sets the step (and its reciprocal); a step that is not above 0 is ignored. */
    void SetStep(double step) noexcept;

protected:
    double Step = 0.01;
    double Reciprocal = 100;
};

/** A signal-generator shape 0 … 15 held to hundredths; a fraction mixes two neighbouring shapes. */
class MValueSignalGeneratorShape : public MValueStepDouble
{
public:
    /** Shape 5 (also the default) within 0 … 15, steps 0.01 and 0.1. */
    MValueSignalGeneratorShape();

    /** The text of shape ratio × 15, whatever the limits. */
    MStringT<60> GetRatioText(double ratio) const override;

protected:
    MStringT<60> NumberToText(double number) const override;
};

/** A frequency in hertz; Increase steps in the ratio. */
class MValueFrequencyLinear : public MValueNumber<double, double, 0, 1>
{
public:
    /** 1000 Hz (also the default) within 20 … 20000. */
    MValueFrequencyLinear();
    /** Limits 20 … 20000. */
    explicit MValueFrequencyLinear(const StorageType& storage);
    /** Steps 1 and 100 for a range of 100 or more, otherwise a hundredth and a tenth of the range. */
    MValueFrequencyLinear(const StorageType& storage, double lower, double upper);

    /** The number becomes 1 ÷ seconds; intervals of 1e-10 s or less are refused. */
    bool SetTime(double seconds) override;
    /** Adds the piano keyboard when the range reaches into 20 … 20000 Hz. */
    void CustomizeTextEditor(MEditTextDialog& dialog) override;

protected:
    MStringT<60> NumberToText(double number) const override;
    bool TextToNumber(const MStringT<60>& text, double& number) const override;
};

//==============================================================================
/**
 * A power-N ratio scale over a number kind (N = 4): the shown ratio is the fourth root of the
 * linear ratio, so the first tenth of the range takes the first 56 % of the shown ratio.
 */
template <class Base, int N>
class MValueScalePowerT : public Base
{
    static_assert(N == 4, "the array forms exist for the fourth power");

public:
    using Base::Base;

    double ConvertRatio(double ratio) const override { return std::sqrt(std::sqrt(ratio)); }
    double ConvertRatioBack(double ratio) const override { return (ratio * ratio) * (ratio * ratio); }
    void ConvertRatioBackArray(float* ratios, int count) const override;
    void ConvertRatioBackArray(double* ratios, int count) const override;
    /** Each unit moves a 4000th of the shown range. */
    bool Increase(int amount) override { return this->IncreaseInRatio(amount); }
};

/**
 * A logarithmic ratio scale over a number kind: ratio (ln(max(number, lower)) − ln lower) ÷
 * (ln upper − ln lower), not limited to 1. Over 20 … 20000 Hz the ratio 0.5 is 632.46 Hz and each
 * third of the ratio one decade. Limits that give no logarithmic scale (a lower limit of 0 or
 * below, an upper limit of 0 or below, equal limits) give ratio 0 for every number and the lower
 * limit for every ratio.
 */
template <class Base>
class MValueScaleLogT : public Base
{
public:
    using typename Base::StorageType;

    /** Its own number 0 (default 0) within 20 … 20000, corrected to 20. */
    MValueScaleLogT() : MValueScaleLogT(StorageType(0.0)) {}
    /** Limits 20 … 20000. */
    explicit MValueScaleLogT(const StorageType& storage) : Base(storage) { OnRangeChanged(); }
    MValueScaleLogT(const StorageType& storage, double lower, double upper) : Base(storage, lower, upper)
    {
        OnRangeChanged();
    }

    double ValueToRatio(double number) const override;
    double RatioToValue(double ratio) const override;
    void RatioToValueArray(float* ratios, int count) const override;
    void RatioToValueArray(double* ratios, int count) const override;
    /** EnsureRange, the floating steps of the range, then the logarithms of the limits. */
    void OnRangeChanged() override;
    /** Each unit moves a 4000th of the shown range. */
    bool Increase(int amount) override { return this->IncreaseInRatio(amount); }

private:
    bool HasScale() const noexcept { return this->Lower > 0 && this->Upper > 0 && this->Lower != this->Upper; }

    double LogLower = 0;
    double LogUpper = 0;
};

extern template class MValueScalePowerT<MValueTimeMS, 4>;
extern template class MValueScaleLogT<MValueFrequencyLinear>;
