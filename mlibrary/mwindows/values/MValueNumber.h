#pragma once

// Ranged numbers: the value behind every knob, tracker and numeric field.

#include "mwindows/values/MTypeStorage.h"
#include "mwindows/values/MValue.h"

#include <cstdint>

/**
 * A number of type T kept between a lower and an upper limit, with a default, a small and a large
 * step, an optional format (an MStringFormatter template with the one placeholder {0}, read back
 * through MStringScanner) and a linear mapping onto the ratio 0 to 1.
 *
 * T is the stored type and U the type in which numbers are passed (see MTypeStorage);
 * IsInteger selects integer or floating-point behaviour; RatioIncrease selects whether Increase
 * steps in the number (0) or in the ratio (1). The instances are int, long long and short
 * (integer), float and double (floating), and double stepping in the ratio (the linear
 * frequency's base).
 *
 * After every operation that calls EnsureRange the number lies within the limits (the lower
 * limit wins when they are inverted). Code that changes the limits of a live value calls
 * OnRangeChanged (SetLimits does), which corrects the number and derives the steps from the range:
 * integers step by the whole part of a 4000th of the range (at least 1), floating numbers by a
 * 4000th of the range (1 for an empty or inverted range); the large step is ten small steps.
 */
template <class T, class U, int IsInteger, int RatioIncrease>
class MValueNumber : public MValue
{
public:
    using ValueType = T;
    using StorageType = MTypeStorage<T, U>;

    /**
     * The value of an XML definition before its element is read: its own number 0 (held), limits
     * 0 and 1, default 0, no visual steps, origin 0, no format. Integers step by 1 and 10 and are
     * a value set; floating numbers step by 0.00025 and 0.0025 and are not.
     */
    MValueNumber();

    /**
     * A value on a storage (bound to an outside variable, holding a number, or empty, which starts
     * at the lower limit) with two limits. The default is the number the storage holds; the number
     * is corrected into the limits, the steps derived from them. Integers are a value set when the
     * range holds at most 33 numbers.
     */
    MValueNumber(const StorageType& storage, U lower, U upper);

    //==============================================================================
    // MStorable and MValue

    /** Integers in decimal; float with eight decimals; double with ten significant digits in the shorter of fixed and exponent form. */
    MStringT<60> GetString() const override;
    /** Reads the storage form (integers: an optional '-' and digits; floating: MStringT::GetDouble), then EnsureRange; the flag is not touched. */
    void ParseString(const MStringT<60>& text) override;
    /** Sets the flag, writes the default, EnsureRange; true when it wrote. */
    bool SetDefault() override;
    /** Integers: equal to the default; floating: within 1e-10 of it. */
    bool IsDefault() const override;
    /** "id", "min", "max", "default", "value", "inc", "maxinc", "format", then OnRangeChanged. */
    void LoadDefinition(MXmlItem& item) override;
    const MCharFilter::Interface& GetCharFilter() const override;
    MStringT<60> GetText_() const override;
    /** Reads a typed text (through the format when there is one); a text the format rejects changes nothing. */
    bool SetText_(const MStringT<60>& text) override;
    void EnsureRange() override;
    /** Steps by the smaller of small step × 2^shift and the large step. */
    bool UpDown(int direction, int shift) override;
    bool Increase(int amount) override;
    /** (number − lower) ÷ (upper − lower) limited to 0 … 1, then ConvertRatio; 0 for equal limits. */
    double ValueToRatio(double number) const override;
    double GetRatio() const override;
    /** Floating numbers with a visual step count n ≥ 2 snap to n evenly spaced positions (ties to even). */
    double GetRatioVisual() const override;
    /** Writes RatioToValue(ratio); true when it wrote. */
    bool SetRatio(double ratio) override;
    MStringT<60> GetRatioText(double ratio) const override;
    /** The ratio of the number SetText_ would read; 0 for a text the format rejects. */
    double ParseRatioText(const MStringT<60>& text) const override;
    double GetOrigin() const override;
    /** Integers: upper − lower + 1, limited to 0 … 2147483647; floating: 0. */
    int GetAvailableValueCount() const override;

    //==============================================================================
    // Operations of the number kinds

    /** Corrects the number into the limits and derives the steps; called after the limits change. */
    virtual void OnRangeChanged();

    /** The number of a shown ratio: through ConvertRatioBack, then linear across the range (integers rounded half up). */
    virtual T RatioToValue(double ratio) const;

    /** RatioToValue over an array of ratios in place (integers are not rounded here). */
    virtual void RatioToValueArray(float* ratios, int count) const;
    virtual void RatioToValueArray(double* ratios, int count) const;

    //==============================================================================
    // The number and its settings

    /** The current number. */
    T GetValue() const noexcept { return Storage.Get(); }

    /** Sets the flag, writes the number, EnsureRange; true when the number changed. */
    bool SetValue(U number) { return WriteNumber(static_cast<T>(number)); }

    T GetLower() const noexcept { return Lower; }
    T GetUpper() const noexcept { return Upper; }
    /** Sets both limits and calls OnRangeChanged. */
    void SetLimits(U lower, U upper);

    T GetSmallStep() const noexcept { return SmallStep; }
    T GetLargeStep() const noexcept { return LargeStep; }
    void SetSteps(U smallStep, U largeStep);

    T GetDefaultValue() const noexcept { return Default; }
    void SetDefaultValue(U number) { Default = static_cast<T>(number); }

    int GetVisualStepCount() const noexcept { return VisualStepCount; }
    void SetVisualStepCount(int count) noexcept { VisualStepCount = count; }

    /** The linear ratio from which controls draw the value (0 the lower end, 0.5 the middle). */
    double GetOriginRatio() const noexcept { return OriginRatio; }
    void SetOriginRatio(double ratio) noexcept { OriginRatio = ratio; }

    const MStringT<4>& GetFormat() const noexcept { return Format; }
    /**
     * Sets the format (empty: none). A template that ends inside a placeholder is refused (the
     * format stays as it was) and false returned, so that no text operation can fail.
     */
    bool SetFormat(const MStringT<60>& format);

    const StorageType& GetStorage() const noexcept { return Storage; }

protected:
    /** The display text of a number (the unit kinds give their own). */
    virtual MStringT<60> NumberToText(T number) const;

    /** Reads a typed text; false when it is rejected (the unit kinds read their own). */
    virtual bool TextToNumber(const MStringT<60>& text, T& number) const;

    /** Sets the flag, writes the number when it differs, EnsureRange; true when the number changed. */
    bool WriteNumber(T number);

    /** Sets the flag and writes the number when it differs, then EnsureRange; true when it wrote. */
    bool WriteNumberReportingWrite(T number);

    /** Moves the shown ratio by amount × 0.00025 (limited to 0 … 1) and sets the number of the new ratio. */
    bool IncreaseInRatio(int amount);

    /** The linear ratio of a number: (number − lower) ÷ (upper − lower), limited to 0 … 1; 0 for equal limits. */
    double LinearRatio(double number) const noexcept;

    /** The steps derived from the limits (see the class description). */
    void DeriveSteps() noexcept;

    StorageType Storage;
    T Lower;
    T Upper;
    T SmallStep;
    T LargeStep;
    T Default;
    int32_t VisualStepCount = 0;
    double OriginRatio = 0;
    MStringT<4> Format;
};

extern template class MValueNumber<int, int, 1, 0>;
extern template class MValueNumber<long long, long long, 1, 0>;
extern template class MValueNumber<short, int, 1, 0>;
extern template class MValueNumber<float, double, 0, 0>;
extern template class MValueNumber<double, double, 0, 0>;
extern template class MValueNumber<double, double, 0, 1>;
