#include "kernel/MString.h"

#include "kernel/MEncoding.h"

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <locale.h>

namespace
{
locale_t NumericC() noexcept
{
    static const locale_t locale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

/** Switches the calling thread to the "C" number format for one conversion. */
class NumericCScope
{
public:
    NumericCScope() noexcept : Previous(uselocale(NumericC())) {}
    ~NumericCScope() { uselocale(Previous); }
    NumericCScope(const NumericCScope&) = delete;
    NumericCScope& operator=(const NumericCScope&) = delete;

private:
    locale_t Previous;
};
} // namespace

namespace MStringDetail
{
int FormatInteger(MChar* work, unsigned long long magnitude, bool negative, int base, int width, MChar fill) noexcept
{
    if (base < 2 || base > 16)
        base = 10;
    // The last place of the work area is the terminator; a sign needs one more place.
    const int last = IntegerWorkSize - 2;
    const int widest = negative ? last : last + 1;
    if (width > widest)
        width = widest;
    work[last + 1] = 0;
    int p = last;
    do
    {
        work[p--] = MChar(MChar::HexaCharacters[magnitude % static_cast<unsigned>(base)]);
        magnitude /= static_cast<unsigned>(base);
    } while (magnitude != 0);
    const int end = last - width;
    while (p > end)
        work[p--] = fill;
    if (negative)
        work[p--] = MChar(u'-');
    return p + 1;
}

std::string FormatFloat(double value, int decimals)
{
    if (decimals < 0)
        decimals = 0;
    if (decimals > 99)
        decimals = 99;
    // Number texts always use the point, whatever the process's numeric locale.
    const NumericCScope numericC;
    char buffer[512];
    if (decimals == 0)
    {
        // nearbyint rounds in the default mode: to nearest, ties to even. The full 64-bit range
        // is kept; beyond it (and for inf/NaN) printf's own rounding gives the same digits.
        const double rounded = std::nearbyint(value);
        if (std::isfinite(rounded) && std::fabs(rounded) < 9.2e18)
        {
            MChar work[IntegerWorkSize];
            const long long integer = static_cast<long long>(rounded);
            const bool negative = integer < 0;
            const unsigned long long magnitude =
                negative ? 0ULL - static_cast<unsigned long long>(integer) : static_cast<unsigned long long>(integer);
            const int first = FormatInteger(work, magnitude, negative, 10, 0, MChar(u' '));
            std::string text;
            for (int i = first; i < IntegerWorkSize - 1; ++i)
                text.push_back(static_cast<char>(work[i].Code));
            return text;
        }
        std::snprintf(buffer, sizeof buffer, "%.0f", rounded);
        return buffer;
    }
    if (decimals <= 9)
    {
        if (std::fabs(value) < 1e-6)
            value = 0.0;
        std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
        return buffer;
    }
    std::snprintf(buffer, sizeof buffer, "%.*g", decimals, value);
    return buffer;
}

double ParseDouble(const char* text) noexcept
{
    // The "C" numeric convention regardless of the process locale.
    return strtod_l(text, nullptr, NumericC());
}

MBuffer NarrowToASCII(const MChar* characters, int length, char zero)
{
    MBuffer result;
    const int64_t size = length + (zero ? 1 : 0);
    if (size == 0)
        return result;
    result.Allocate(size);
    uint8_t* bytes = result.GetData();
    for (int i = 0; i < length; ++i)
    {
        const char16_t code = characters[i].Code;
        bytes[i] = static_cast<uint8_t>(code < 256 ? code : MChar::LookUpWithoutDiacritics(code));
    }
    if (zero)
        bytes[length] = 0;
    return result;
}

MBuffer EncodeUTF8(const MChar* characters, int length, char zero)
{
    return MEncoding::UTF8Codec::EncodeCharacters(characters, length, zero);
}

MStringT<60> DecodeUTF8(const MBuffer& bytes)
{
    return MEncoding::UTF8Codec::DecodeBytes(bytes.GetData(), bytes.GetSize());
}
} // namespace MStringDetail
