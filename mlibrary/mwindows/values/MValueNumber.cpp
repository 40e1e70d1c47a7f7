/*
 * Keeps a stored number between two limits and converts it to and from text, a ratio of 0 to 1 and
 * step commands. Typed texts, ratios and steps are first turned into a T by the helpers at the
 * top, which saturate numbers beyond the range; WriteNumber or WriteNumberReportingWrite then
 * stores the result and calls EnsureRange. Ratios go out through LinearRatio and ConvertRatio and
 * come back through ConvertRatioBack and RatioToValue. The steps are derived from the limits, so
 * OnRangeChanged has to follow a change of limits, and steps set by hand must come after it
 * because it overwrites them.
 */
#include "mwindows/values/MValueNumber.h"

#include "kernel/MException.h"
#include "kernel/MStringFormatter.h"
#include "kernel/MStringScanner.h"
#include "kernel/MVariant.h"
#include "kernel/MXmlItem.h"
#include "vector/MArrayArithmetic.h"
#include "vector/MArrayDouble.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <type_traits>

namespace
{
using Wide = __int128;

/** An integer of a wider computation, saturated into T's range. */
template <class T>
T SaturateInteger(Wide value) noexcept
{
    // The comparison is made in 128 bits, before the cast, so nothing is cut off: 40000 for a
    // short gives 32767, not a wrapped negative number.
    if (value > Wide(std::numeric_limits<T>::max()))
        return std::numeric_limits<T>::max();
    if (value < Wide(std::numeric_limits<T>::min()))
        return std::numeric_limits<T>::min();
    return static_cast<T>(value);
}

/**
 * A double as T without undefined conversions: integers truncate toward zero and saturate (not a
 * number gives 0); a float beyond its range becomes an infinity.
 */
template <class T>
T FromDouble(double x) noexcept
{
    if constexpr (std::is_integral_v<T>)
    {
        // Not a number has to be caught first: it fails both comparisons below and would reach the
        // integer cast, which is undefined for it.
        if (std::isnan(x))
            return 0;
        // 2^63: the first double beyond the 64-bit range.
        if (x >= 9223372036854775808.0)
            return SaturateInteger<T>(std::numeric_limits<long long>::max());
        // The test is strict, unlike the upper one, because -2^63 is itself a valid long long and
        // converts exactly.
        if (x < -9223372036854775808.0)
            return SaturateInteger<T>(std::numeric_limits<long long>::min());
        return SaturateInteger<T>(static_cast<long long>(x));
    }
    else if constexpr (std::is_same_v<T, float>)
    {
        // Not a number fails both comparisons and passes through the cast as not a number;
        // EnsureRange later replaces it with the lower limit.
        if (x > FLT_MAX)
            return std::numeric_limits<float>::infinity();
        if (x < -FLT_MAX)
            return -std::numeric_limits<float>::infinity();
        return static_cast<float>(x);
    }
    else
    {
        return x;
    }
}

/** True when two numbers differ (two numbers that are not numbers do not). */
template <class T>
bool Differs(T a, T b) noexcept
{
    if constexpr (std::is_floating_point_v<T>)
    {
        // Not a number is unequal even to itself, so without this case writing it over itself
        // would count as a change every time.
        if (std::isnan(a) && std::isnan(b))
            return false;
    }
    return !(a == b);
}

/** The integer of a text: an optional '-' and the digits up to the first other character, saturated; 0 without digits. */
long long ParseIntegerText(const MStringT<60>& text) noexcept
{
    int i = 0;
    const bool negative = text.GetLength() > 0 && text[0].Code == u'-';
    if (negative)
        ++i;
    Wide value = 0;
    for (; i < text.GetLength(); ++i)
    {
        const char16_t c = text[i].Code;
        if (c < u'0' || c > u'9')
            break;
        // Once the value has passed 2^63, further digits are still consumed but no longer added.
        // The result saturates either way, and a long run of digits cannot overflow the 128 bits.
        if (value <= Wide(std::numeric_limits<long long>::max()) + 1)
            value = value * 10 + (c - u'0');
    }
    return SaturateInteger<long long>(negative ? -value : value);
}

/** True when the text, after an optional '-', starts with a digit. */
bool StartsWithDigit(const MStringT<60>& text) noexcept
{
    const int i = (text.GetLength() > 0 && text[0].Code == u'-') ? 1 : 0;
    return i < text.GetLength() && text[i].Code >= u'0' && text[i].Code <= u'9';
}

/**
 * A double with ten significant digits in the shorter of its fixed and exponent forms, trailing
 * zeros dropped (fixed form on a tie): 123456789012 gives "123456789000", 1e-7 gives "1e-07".
 */
MStringT<60> FormatTenSignificantDigits(double x)
{
    // Negative zero compares equal to zero as well, so it gives "0" and not "-0".
    if (x == 0)
        return "0";
    // These texts contain no exponent part, which the splitting below relies on finding.
    if (!std::isfinite(x))
        return std::isnan(x) ? "nan" : (x > 0 ? "inf" : "-inf");
    char buffer[48];
    // "-d.ddddddddde+XX": the rounded digits and the decimal exponent.
    std::snprintf(buffer, sizeof buffer, "%.9e", x);
    const std::string scientific(buffer);
    const bool negative = scientific[0] == '-';
    const size_t mantissaStart = negative ? 1 : 0;
    const size_t exponentAt = scientific.find('e');
    // Joins the digit before the decimal point with the nine after it, skipping the point: 1234.5
    // is printed as "1.234500000e+03" and gives "1234500000" with exponent 3.
    std::string digits = scientific.substr(mantissaStart, 1) + scientific.substr(mantissaStart + 2, exponentAt - mantissaStart - 2);
    const int exponent = std::stoi(scientific.substr(exponentAt + 1));
    // At least one digit stays, since both forms below need a leading digit.
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
    const int count = static_cast<int>(digits.size());

    std::string fixed;
    if (exponent >= 0)
    {
        // Exponent 3 means four digits before the point: "12345" becomes "1234.5", while "12" is
        // filled up with zeros to "1200".
        const int integerDigits = exponent + 1;
        if (count <= integerDigits)
            fixed = digits + std::string(static_cast<size_t>(integerDigits - count), '0');
        else
            fixed = digits.substr(0, static_cast<size_t>(integerDigits)) + "." + digits.substr(static_cast<size_t>(integerDigits));
    }
    else
    {
        // Exponent -4 puts three zeros after the point: the digits "12" become "0.00012".
        fixed = "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
    }

    std::string exponentForm = digits.substr(0, 1);
    if (count > 1)
        exponentForm += "." + digits.substr(1);
    char exponentText[16];
    std::snprintf(exponentText, sizeof exponentText, "e%c%02d", exponent < 0 ? '-' : '+', exponent < 0 ? -exponent : exponent);
    exponentForm += exponentText;

    // The sign would lengthen both forms equally, so it is left out of the comparison. 10000 ties
    // with "1e+04" and stays fixed, 100000 is one character longer than "1e+05" and becomes that.
    const std::string& chosen = exponentForm.size() < fixed.size() ? exponentForm : fixed;
    const std::string text = (negative ? "-" : "") + chosen;
    return MStringT<60>(text.c_str());
}

/** True when the formatter and the scanner accept the text as a template. */
bool IsUsableFormat(const MStringT<60>& format)
{
    try
    {
        // Building the formatter is the whole check: the object is discarded, and an MException
        // from its constructor means the template is refused. Other exceptions pass through to the
        // caller.
        MStringFormatter check(format);
        return true;
    }
    catch (MException&)
    {
        // A template that ends inside a placeholder: the value keeps its plain text instead.
        return false;
    }
}

/**
 * True for two finite limits whose span exceeds the double range (-1e308 … 1e308): the helpers
 * below then take it in halves, so that spans, steps and ratios stay finite.
 */
bool SpanOverflows(double lower, double upper) noexcept
{
    return std::isfinite(lower) && std::isfinite(upper) && !std::isfinite(upper - lower);
}

/** (upper − lower) × factor. */
double ScaledSpan(double lower, double upper, double factor) noexcept
{
    // Scaling each limit before subtracting keeps both terms small. For -1e308 to 1e308 and
    // 0.00025 this is 2.5e304 + 2.5e304, where the plain difference would already be infinite.
    if (SpanOverflows(lower, upper))
        return upper * factor - lower * factor;
    return (upper - lower) * factor;
}

/** lower + (upper − lower) × ratio, finite for every ratio of 0 … 1 between finite limits. */
double Interpolate(double lower, double upper, double ratio) noexcept
{
    if (!SpanOverflows(lower, upper))
        return lower + (upper - lower) * ratio;
    // Each half of the step stays within the limits.
    const double half = (upper * 0.5 - lower * 0.5) * ratio;
    // The half step is added twice rather than doubled first, because the doubled step may be
    // infinite. From -1e308 to 1e308 at ratio 1 the half is 1e308, and the sum goes through 0 to
    // 1e308.
    return (lower + half) + half;
}

// Reads the attribute the item currently stands on. GetAttribute takes no name, so the matching
// HasAttribute call must come directly before, with no other attribute lookup in between.
template <class T>
T ReadAttribute(MXmlItem& item)
{
    const MVariant& value = item.GetAttribute();
    if constexpr (std::is_same_v<T, int>)
        return value.GetInt32();
    else if constexpr (std::is_same_v<T, long long>)
        return value.GetInt64();
    else if constexpr (std::is_same_v<T, short>)
        return value.GetInt16();
    else if constexpr (std::is_same_v<T, float>)
        return value.GetFloat();
    else
        return value.GetDouble();
}

/**
 * A limit from a definition, the attribute being current. Limits beyond the number range would
 * make every ratio and step of the value infinite or not a number: they are refused.
 */
template <class T>
T ReadLimit(MXmlItem& item, const char* name)
{
    const T limit = ReadAttribute<T>(item);
    if constexpr (std::is_floating_point_v<T>)
    {
        if (!std::isfinite(limit))
            throw MException::General(
                MStringT<60>::Format("The value limit \"{0}\" is not a finite number.").arg(MStringT<60>(name)));
    }
    return limit;
}
} // namespace

//==============================================================================
// Construction

template <class T, class U, int IsInteger, int RatioIncrease>
MValueNumber<T, U, IsInteger, RatioIncrease>::MValueNumber() : MValueNumber(StorageType(U(0)), U(0), U(1))
{
}

// The default is taken before the correction, so it may lie outside the limits: a storage holding
// 5 with limits 0 and 1 gets the default 5 and the number 1. SetDefault then writes 5 and relies
// on EnsureRange to bring it back to 1.
template <class T, class U, int IsInteger, int RatioIncrease>
MValueNumber<T, U, IsInteger, RatioIncrease>::MValueNumber(const StorageType& storage, U lower, U upper)
    : Lower(static_cast<T>(lower)), Upper(static_cast<T>(upper))
{
    Storage.Adopt(storage, lower);
    Default = Storage.Get();
    // The base correction, whatever a kind's own EnsureRange does later.
    MValueNumber::EnsureRange();
    DeriveSteps();
    if constexpr (IsInteger)
        ValueSet = Wide(Upper) - Wide(Lower) < 33;
    else
        ValueSet = false;
}

// Integers with limits 0 and 10000 get 2.5, cut to a small step of 2 and a large step of 20; a
// range of 5000 gives 1.25 and so the minimum of 1. The result depends on the limits alone, so
// earlier steps are lost.
template <class T, class U, int IsInteger, int RatioIncrease>
void MValueNumber<T, U, IsInteger, RatioIncrease>::DeriveSteps() noexcept
{
    const double d = ScaledSpan(static_cast<double>(Lower), static_cast<double>(Upper), 0.00025);
    if constexpr (IsInteger)
    {
        const double whole = std::trunc(d);
        SmallStep = whole >= 2 ? FromDouble<T>(whole) : T(1);
        LargeStep = SaturateInteger<T>(Wide(SmallStep) * 10);
    }
    else
    {
        // The comparison also fails when the span is not a number, so that case gets step 1 like
        // an empty or inverted range.
        SmallStep = d > 0 ? FromDouble<T>(d) : T(1);
        LargeStep = FromDouble<T>(10.0 * static_cast<double>(SmallStep));
    }
}

// Goes through the virtual OnRangeChanged, so a derived kind can react to the new limits. Steps
// given by SetSteps are replaced and have to be set again afterwards.
template <class T, class U, int IsInteger, int RatioIncrease>
void MValueNumber<T, U, IsInteger, RatioIncrease>::SetLimits(U lower, U upper)
{
    Lower = static_cast<T>(lower);
    Upper = static_cast<T>(upper);
    OnRangeChanged();
}

// The steps are taken as given, without being checked against each other or the range. They hold
// until the next OnRangeChanged.
template <class T, class U, int IsInteger, int RatioIncrease>
void MValueNumber<T, U, IsInteger, RatioIncrease>::SetSteps(U smallStep, U largeStep)
{
    SmallStep = static_cast<T>(smallStep);
    LargeStep = static_cast<T>(largeStep);
}

// Checking here lets NumberToText build a formatter from the stored format later without handling
// a refused template.
template <class T, class U, int IsInteger, int RatioIncrease>
bool MValueNumber<T, U, IsInteger, RatioIncrease>::SetFormat(const MStringT<60>& format)
{
    if (!IsUsableFormat(format))
        return false;
    Format = format;
    return true;
}

//==============================================================================
// Storage form and definition

template <class T, class U, int IsInteger, int RatioIncrease>
MStringT<60> MValueNumber<T, U, IsInteger, RatioIncrease>::GetString() const
{
    // This form ignores Format, so a stored number can be read back by ParseString whatever the
    // display format is. NumberToText makes the text for display.
    const T number = Storage.Get();
    if constexpr (IsInteger)
        return MStringT<60>(static_cast<long long>(number));
    MStringT<60> text;
    if constexpr (std::is_same_v<T, float>)
        text.InitializeFloat(number, 8);
    else
        text = FormatTenSignificantDigits(number);
    return text;
}

// Writes without comparing first, unlike WriteNumber. Text beyond the range of T saturates, or
// becomes an infinity for floating numbers, and EnsureRange then moves it to a limit.
template <class T, class U, int IsInteger, int RatioIncrease>
void MValueNumber<T, U, IsInteger, RatioIncrease>::ParseString(const MStringT<60>& text)
{
    if constexpr (IsInteger)
        Storage.Write(SaturateInteger<T>(ParseIntegerText(text)));
    else
        Storage.Write(FromDouble<T>(text.GetDouble()));
    EnsureRange();
}

// The result tells whether the default differed from the number before the write, not whether the
// corrected number changed.
template <class T, class U, int IsInteger, int RatioIncrease>
bool MValueNumber<T, U, IsInteger, RatioIncrease>::SetDefault()
{
    return WriteNumberReportingWrite(Default);
}

template <class T, class U, int IsInteger, int RatioIncrease>
bool MValueNumber<T, U, IsInteger, RatioIncrease>::IsDefault() const
{
    // The floating tolerance is absolute and covers small rounding from the ten-digit storage
    // form: one third comes back as 0.3333333333, about 3.3e-11 away, and still counts as the
    // default. Large numbers can lose more than that.
    if constexpr (IsInteger)
        return Storage.Get() == Default;
    else
        return std::fabs(static_cast<double>(Storage.Get()) - static_cast<double>(Default)) < 1e-10;
}

// The limits are read before the numbers, but the correction waits for OnRangeChanged, when all of
// them are known. Only the number is corrected; Default keeps what the definition gave.
template <class T, class U, int IsInteger, int RatioIncrease>
void MValueNumber<T, U, IsInteger, RatioIncrease>::LoadDefinition(MXmlItem& item)
{
    MValue::LoadDefinition(item);
    if (item.HasAttribute("min"))
        Lower = ReadLimit<T>(item, "min");
    if (item.HasAttribute("max"))
        Upper = ReadLimit<T>(item, "max");
    const bool hasDefault = item.HasAttribute("default");
    if (hasDefault)
    {
        Default = ReadAttribute<T>(item);
        Storage.Set(Default);
    }
    // Read after "default" so that "value" wins as the current number. With "value" 0.7 alone the
    // default becomes 0.7 too; with "default" 0.2 beside it the default stays 0.2.
    if (item.HasAttribute("value"))
    {
        Storage.Write(ReadAttribute<T>(item));
        if (!hasDefault)
            Default = Storage.Get();
    }
    // The given steps are held in locals because OnRangeChanged below overwrites both fields with
    // derived ones.
    const bool hasSmallStep = item.HasAttribute("inc");
    const T smallStep = hasSmallStep ? ReadAttribute<T>(item) : SmallStep;
    const bool hasLargeStep = item.HasAttribute("maxinc");
    const T largeStep = hasLargeStep ? ReadAttribute<T>(item) : LargeStep;
    // The result is ignored: a refused format leaves the earlier one in place and loading goes on.
    if (item.HasAttribute("format"))
        SetFormat(item.GetAttribute().GetString());
    OnRangeChanged();
    // Given steps replace the derived ones; a given small step alone keeps the derived large
    // step unless it is smaller.
    if (hasSmallStep)
        SmallStep = smallStep;
    // For integers from 0 to 100 the derived steps are 1 and 10. A given "inc" of 5 keeps the
    // large step 10, an "inc" of 25 raises it to 25, since UpDown would otherwise cap its step
    // below the small one.
    if (hasLargeStep)
        LargeStep = largeStep;
    else if (hasSmallStep && LargeStep < SmallStep)
        LargeStep = SmallStep;
}

template <class T, class U, int IsInteger, int RatioIncrease>
const MCharFilter::Interface& MValueNumber<T, U, IsInteger, RatioIncrease>::GetCharFilter() const
{
    return IsInteger ? MCharFilter::Integer : MCharFilter::Float;
}

//==============================================================================
// Texts

template <class T, class U, int IsInteger, int RatioIncrease>
MStringT<60> MValueNumber<T, U, IsInteger, RatioIncrease>::NumberToText(T number) const
{
    if (!Format.IsEmpty())
    {
        // The braces matter: with parentheses the line would declare a function taking a parameter
        // named Format.
        MStringFormatter formatter{MStringT<60>(Format)};
        if constexpr (IsInteger)
            formatter.arg(static_cast<long long>(number));
        else
            formatter.arg(static_cast<double>(number));
        return formatter;
    }
    if constexpr (IsInteger)
        return MStringT<60>(static_cast<long long>(number));
    MStringT<60> text;
    // Display asks for 4 where GetString asks for 8, so text shown to the user can be coarser than
    // the stored form.
    text.InitializeFloat(number, 4);
    return text;
}

// Leaves the number untouched when it returns false. Without a format it accepts everything: an
// integer text without digits reads as 0.
template <class T, class U, int IsInteger, int RatioIncrease>
bool MValueNumber<T, U, IsInteger, RatioIncrease>::TextToNumber(const MStringT<60>& text, T& number) const
{
    if (Format.IsEmpty())
    {
        if constexpr (IsInteger)
            number = SaturateInteger<T>(ParseIntegerText(text));
        else
            number = FromDouble<T>(text.GetDouble());
        return true;
    }
    MStringScanner scanner(MStringT<60>(Format), text);
    if constexpr (IsInteger)
    {
        long long read = 0;
        scanner.arg(read);
        // For integers a filled placeholder is not enough: the text found for it must also start
        // with a digit after an optional '-', so that letters in its place are rejected instead of
        // being taken as a number.
        if (scanner.GetFound() != 1 || !StartsWithDigit(scanner.GetValueText(0)))
            return false;
        number = SaturateInteger<T>(read);
    }
    else
    {
        double read = 0;
        scanner.arg(read);
        if (scanner.GetFound() != 1)
            return false;
        number = FromDouble<T>(read);
    }
    return true;
}

template <class T, class U, int IsInteger, int RatioIncrease>
MStringT<60> MValueNumber<T, U, IsInteger, RatioIncrease>::GetText_() const
{
    return NumberToText(Storage.Get());
}

template <class T, class U, int IsInteger, int RatioIncrease>
bool MValueNumber<T, U, IsInteger, RatioIncrease>::SetText_(const MStringT<60>& text)
{
    // Left without a value on purpose of the contract: it is read after TextToNumber has returned
    // true. A false result from here can mean a rejected text or an unchanged number.
    T number;
    if (!TextToNumber(text, number))
        return false;
    return WriteNumber(number);
}

// Shows what a ratio would give without touching the storage. No EnsureRange is applied to the
// number.
template <class T, class U, int IsInteger, int RatioIncrease>
MStringT<60> MValueNumber<T, U, IsInteger, RatioIncrease>::GetRatioText(double ratio) const
{
    return NumberToText(RatioToValue(ratio));
}

// The 0 for a rejected text looks the same to the caller as a text that really has ratio 0.
template <class T, class U, int IsInteger, int RatioIncrease>
double MValueNumber<T, U, IsInteger, RatioIncrease>::ParseRatioText(const MStringT<60>& text) const
{
    T number;
    if (!TextToNumber(text, number))
        return 0;
    return ValueToRatio(static_cast<double>(number));
}

//==============================================================================
// Changing the number

template <class T, class U, int IsInteger, int RatioIncrease>
bool MValueNumber<T, U, IsInteger, RatioIncrease>::WriteNumber(T number)
{
    // The old number is read before anything is written, because the result compares it with the
    // corrected one. At an upper limit of 10 holding 10, writing 12 is corrected back to 10 and
    // returns false.
    const T before = Storage.Get();
    Storage.MarkSet();
    if (Differs(number, before))
        Storage.Write(number);
    // Runs even when nothing was written, so a number that already lay outside the limits is
    // corrected too.
    EnsureRange();
    return Differs(Storage.Get(), before);
}

// Differs from WriteNumber in its result alone: at an upper limit of 10 holding 10, writing 12
// returns true here, although the number ends at 10 again.
template <class T, class U, int IsInteger, int RatioIncrease>
bool MValueNumber<T, U, IsInteger, RatioIncrease>::WriteNumberReportingWrite(T number)
{
    Storage.MarkSet();
    const bool writes = Differs(number, Storage.Get());
    if (writes)
        Storage.Write(number);
    EnsureRange();
    return writes;
}

template <class T, class U, int IsInteger, int RatioIncrease>
void MValueNumber<T, U, IsInteger, RatioIncrease>::EnsureRange()
{
    T number = Storage.Get();
    bool corrected = false;
    // The upper limit is tested first and the lower one on the result, so with inverted limits 5
    // and 2 the number 3 goes to 2 and then to 5.
    if (number > Upper)
    {
        number = Upper;
        corrected = true;
    }
    if (number < Lower)
    {
        number = Lower;
        corrected = true;
    }
    if constexpr (!IsInteger)
    {
        // Not a number fails both comparisons above, so it needs its own test.
        if (std::isnan(number))
        {
            number = Lower;
            corrected = true;
        }
    }
    // Storage is left alone when the number already fits.
    if (corrected)
        Storage.Set(number);
}

template <class T, class U, int IsInteger, int RatioIncrease>
bool MValueNumber<T, U, IsInteger, RatioIncrease>::UpDown(int direction, int shift)
{
    if constexpr (IsInteger)
    {
        // Shifts beyond 62 cannot make the step larger than any large step.
        const int bits = std::clamp(shift, 0, 62);
        // With steps 1 and 10, shift 3 gives 8 and shift 4 gives 10 instead of 16. The products
        // stay in 128 bits, and the sum is saturated before WriteNumber brings it within the
        // limits.
        const Wide step = std::min(Wide(SmallStep) * (Wide(1) << bits), Wide(LargeStep));
        return WriteNumber(SaturateInteger<T>(Wide(Storage.Get()) + Wide(direction) * step));
    }
    else
    {
        // A shift too large for a double gives infinity, and the minimum then picks the large
        // step. A negative shift divides the small step here, while the integer branch treats it
        // as 0.
        const double step = std::min(std::ldexp(static_cast<double>(SmallStep), shift), static_cast<double>(LargeStep));
        return WriteNumber(FromDouble<T>(static_cast<double>(Storage.Get()) + direction * step));
    }
}

template <class T, class U, int IsInteger, int RatioIncrease>
bool MValueNumber<T, U, IsInteger, RatioIncrease>::Increase(int amount)
{
    if constexpr (IsInteger)
    {
        // Widened before the sign change, because the smallest int has no positive counterpart in
        // int.
        const long long magnitude = amount < 0 ? -static_cast<long long>(amount) : amount;
        // Integers take one small step for every four units of amount, but at least one for any
        // amount other than 0: 1 to 7 give one step, 8 gives two, -9 gives two downward.
        const long long steps = amount == 0 ? 0 : (magnitude >= 4 ? magnitude / 4 : 1);
        const Wide delta = Wide(amount < 0 ? -steps : steps) * Wide(SmallStep);
        return WriteNumber(SaturateInteger<T>(Wide(Storage.Get()) + delta));
    }
    else if constexpr (RatioIncrease)
    {
        return IncreaseInRatio(amount);
    }
    else
    {
        // Floating numbers take the whole amount times the small step, and the large step does not
        // cap it.
        return WriteNumber(FromDouble<T>(static_cast<double>(Storage.Get()) + amount * static_cast<double>(SmallStep)));
    }
}

// Works on the converted ratio, so equal amounts move the shown position equally even where
// ConvertRatio is not linear. Crossing the whole range takes an amount of 4000.
template <class T, class U, int IsInteger, int RatioIncrease>
bool MValueNumber<T, U, IsInteger, RatioIncrease>::IncreaseInRatio(int amount)
{
    return SetRatio(std::clamp(GetRatio() + amount * 0.00025, 0.0, 1.0));
}

//==============================================================================
// Ratios

template <class T, class U, int IsInteger, int RatioIncrease>
double MValueNumber<T, U, IsInteger, RatioIncrease>::LinearRatio(double number) const noexcept
{
    if (Upper == Lower)
        return 0;
    const double lower = static_cast<double>(Lower);
    const double upper = static_cast<double>(Upper);
    // Halving both parts of the fraction leaves the ratio the same but keeps the span finite: for
    // -1e308 to 1e308 the number 0 gives 5e307 / 1e308 = 0.5.
    const double ratio = SpanOverflows(lower, upper) ? (number * 0.5 - lower * 0.5) / (upper * 0.5 - lower * 0.5)
                                                     : (number - lower) / (upper - lower);
    if (ratio > 1)
        return 1;
    // A ratio that is not a number fails both comparisons and ends as 0.
    return ratio > 0 ? ratio : 0;
}

template <class T, class U, int IsInteger, int RatioIncrease>
double MValueNumber<T, U, IsInteger, RatioIncrease>::ValueToRatio(double number) const
{
    return ConvertRatio(LinearRatio(number));
}

template <class T, class U, int IsInteger, int RatioIncrease>
double MValueNumber<T, U, IsInteger, RatioIncrease>::GetRatio() const
{
    // Equal limits give 0 directly, without passing through ConvertRatio or a derived
    // ValueToRatio.
    if (Upper == Lower)
        return 0;
    return ValueToRatio(static_cast<double>(Storage.Get()));
}

template <class T, class U, int IsInteger, int RatioIncrease>
double MValueNumber<T, U, IsInteger, RatioIncrease>::GetRatioVisual() const
{
    const double ratio = GetRatio();
    if constexpr (!IsInteger)
    {
        // Fewer than two positions would mean dividing by zero or less. With 5 positions a ratio
        // of 0.3 becomes 1.2, rounds to 1 and gives 0.25.
        if (VisualStepCount >= 2)
            return std::nearbyint(ratio * (VisualStepCount - 1)) / (VisualStepCount - 1);
    }
    return ratio;
}

template <class T, class U, int IsInteger, int RatioIncrease>
bool MValueNumber<T, U, IsInteger, RatioIncrease>::SetRatio(double ratio)
{
    return WriteNumberReportingWrite(RatioToValue(ratio));
}

template <class T, class U, int IsInteger, int RatioIncrease>
double MValueNumber<T, U, IsInteger, RatioIncrease>::GetOrigin() const
{
    // OriginRatio is linear, so it needs the same conversion as the number's ratio to line up with
    // GetRatio.
    return ConvertRatio(OriginRatio);
}

template <class T, class U, int IsInteger, int RatioIncrease>
int MValueNumber<T, U, IsInteger, RatioIncrease>::GetAvailableValueCount() const
{
    // Computed in 128 bits because the count of a full long long range does not fit 64. Inverted
    // limits give a result of 0 or less, which is clamped to 0.
    if constexpr (IsInteger)
        return static_cast<int>(std::clamp<Wide>(Wide(Upper) - Wide(Lower) + 1, 0, std::numeric_limits<int>::max()));
    else
        return 0;
}

template <class T, class U, int IsInteger, int RatioIncrease>
void MValueNumber<T, U, IsInteger, RatioIncrease>::OnRangeChanged()
{
    EnsureRange();
    DeriveSteps();
}

// The result is not corrected into the limits here; SetRatio leaves that to EnsureRange.
template <class T, class U, int IsInteger, int RatioIncrease>
T MValueNumber<T, U, IsInteger, RatioIncrease>::RatioToValue(double ratio) const
{
    const double shown = ConvertRatioBack(ratio);
    if constexpr (IsInteger)
    {
        const double span = static_cast<double>(Upper) - static_cast<double>(Lower);
        // The distance from Lower is rounded, which keeps halves going up for negative numbers
        // too: with limits -5 and 5, ratio 0.25 gives 2.5, rounded to 3, so the number is -2.
        const long long whole = FromDouble<long long>(std::trunc(span * shown + 0.5));
        return SaturateInteger<T>(Wide(Lower) + Wide(whole));
    }
    else if constexpr (std::is_same_v<T, float>)
    {
        // The span of two floats may exceed the float range (-3e38 … 3e38): it is taken in
        // double, and so is the sum when the step does not fit a float either.
        const double step = (static_cast<double>(Upper) - static_cast<double>(Lower)) * shown;
        if (std::fabs(step) <= FLT_MAX)
            return Lower + static_cast<float>(step);
        return FromDouble<float>(static_cast<double>(Lower) + step);
    }
    else
    {
        return Interpolate(Lower, Upper, shown);
    }
}

template <class T, class U, int IsInteger, int RatioIncrease>
void MValueNumber<T, U, IsInteger, RatioIncrease>::RatioToValueArray(float* ratios, int count) const
{
    // The conversion runs in place first, so the linear step below works on converted ratios in
    // the same array.
    ConvertRatioBackArray(ratios, count);
    const double lower = static_cast<double>(Lower);
    const double upper = static_cast<double>(Upper);
    const double span = upper - lower;
    if (std::fabs(span) <= FLT_MAX)
    {
        MArray_MultiplyThenAdd_FloatPtr(ratios, ratios, count, static_cast<float>(span), static_cast<float>(lower));
        return;
    }
    // For limits -3e38 and 3e38 the halves are a span of 3e38 and a lower limit of -1.5e38, both
    // valid floats. Ratio 1 gives 1.5e38, doubled to 3e38.
    if (std::fabs(span) <= 2.0 * FLT_MAX && std::fabs(lower) <= FLT_MAX)
    {
        // The span of two float limits may exceed the float range: halves, doubled afterwards.
        MArray_MultiplyThenAdd_FloatPtr(ratios, ratios, count, static_cast<float>(span * 0.5), static_cast<float>(lower * 0.5));
        MArray_Multiply_FloatPtr(ratios, ratios, count, 2.0f);
        return;
    }
    // Double limits beyond the float range: each number in double, then brought to a float.
    for (int i = 0; i < count; ++i)
        ratios[i] = FromDouble<float>(Interpolate(lower, upper, ratios[i]));
}

template <class T, class U, int IsInteger, int RatioIncrease>
void MValueNumber<T, U, IsInteger, RatioIncrease>::RatioToValueArray(double* ratios, int count) const
{
    ConvertRatioBackArray(ratios, count);
    const double lower = static_cast<double>(Lower);
    const double upper = static_cast<double>(Upper);
    // For -1e308 to 1e308 the factor is 1e308 and the offset -5e307, so ratio 1 gives 5e307 before
    // the doubling and 1e308 after it.
    if (SpanOverflows(lower, upper))
    {
        MArray_MultiplyThenAdd_DoublePtr(ratios, ratios, count, upper * 0.5 - lower * 0.5, lower * 0.5);
        MArray_Multiply_DoublePtr(ratios, ratios, count, 2.0);
        return;
    }
    MArray_MultiplyThenAdd_DoublePtr(ratios, ratios, count, upper - lower, lower);
}

// The member definitions live in this source file and the header declares these instances extern,
// so a new combination of types needs a line in both places.
template class MValueNumber<int, int, 1, 0>;
template class MValueNumber<long long, long long, 1, 0>;
template class MValueNumber<short, int, 1, 0>;
template class MValueNumber<float, double, 0, 0>;
template class MValueNumber<double, double, 0, 0>;
// The last argument makes Increase go through IncreaseInRatio instead of adding small steps.
template class MValueNumber<double, double, 0, 1>;
