#include "audio/MSignalWindow.h"

#include "audio/MAnalysisLists_p.h"
#include "kernel/MException.h"
#include "vector/MArrayReduce.h"

#include <cmath>

namespace
{
/** w[i] of the types defined by a formula over i (all but the three taken as standard windows). */
double Coefficient(MSignalWindowType::Enum type, int i, int count, double kaiserBeta, double kaiserScale)
{
    const double last = count - 1;
    switch (type)
    {
    case MSignalWindowType::Hamming:
        return 0.53836 - 0.46164 * std::cos(2.0 * M_PI * i / last);
    case MSignalWindowType::Sine:
        return std::sin(M_PI * i / last);
    case MSignalWindowType::Sinc:
    {
        const double x = 2.0 * i / last - 1.0;
        return std::fabs(x) < 1e-10 ? 1.0 : std::sin(x) / x;
    }
    case MSignalWindowType::Gaussian:
    {
        const double u = (i - last / 2.0) * 5.0 / last;
        return std::exp(-0.5 * u * u);
    }
    case MSignalWindowType::Kaiser:
    {
        const double offset = i - count / 2.0;
        const double radicand = 1.0 - 4.0 * offset * offset / (static_cast<double>(count) * count);
        return MSignalWindowT<float>::GetBesselForKaiser(kaiserBeta * std::sqrt(std::fmax(0.0, radicand))) *
               kaiserScale;
    }
    default:
        return 1.0;
    }
}

/**
 * The three types that are computed as standard windows multiplied into an array of ones, which
 * leaves lengths below 3 at all ones.
 */
double StandardCoefficient(MSignalWindowType::Enum type, int i, int count)
{
    const double last = count - 1;
    switch (type)
    {
    case MSignalWindowType::Hann:
        return 0.5 - 0.5 * std::cos(2.0 * M_PI * i / last);
    case MSignalWindowType::Blackman:
        return 0.42 - 0.5 * std::cos(2.0 * M_PI * i / last) + 0.08 * std::cos(4.0 * M_PI * i / last);
    default: // Bartlett
        return i <= last / 2.0 ? 2.0 * i / last : 2.0 - 2.0 * i / last;
    }
}
} // namespace

double MSignalWindowT<float>::GetBesselForKaiser(double x) noexcept
{
    const double y = x / 2.0;
    const double y2 = y * y;
    double sum = 1.0 + y2;
    if (y2 < 1e-8 * sum)
        return sum;
    double term = y;
    for (int k = 2; k <= 25; ++k)
    {
        term = term * y / k;
        const double square = term * term;
        sum += square;
        if (square < 1e-8 * sum)
            break;
    }
    return sum;
}

void MSignalWindowT<float>::Initialize(int count, MSignalWindowType::Enum type, bool complementary)
{
    // Checked first, so a refused type changes nothing and a later Actualise with it is refused
    // again instead of finding stale coefficients under the rejected type.
    if (count >= 1 && (type < MSignalWindowType::Rectangular || type > MSignalWindowType::Kaiser))
        throw MException::General("Unknown signal window type.");

    Sum = 0.0f;
    Type = type;
    Length = count;
    MAnalysisLists::Resize(Coefficients, count);
    if (count < 1)
    {
        SumOfSquares = 0.0f;
        return;
    }

    float* w = Coefficients.Items;
    const bool standard = type == MSignalWindowType::Hann || type == MSignalWindowType::Blackman ||
                          type == MSignalWindowType::Bartlett;
    double kaiserBeta = 0.0, kaiserScale = 1.0;
    if (type == MSignalWindowType::Kaiser)
    {
        kaiserBeta = Attenuation >= 20.0 ? 0.1102 * Attenuation - 0.95874 : 0.0;
        kaiserScale = 1.0 / GetBesselForKaiser(kaiserBeta);
    }
    for (int i = 0; i < count; ++i)
    {
        if (standard)
            w[i] = count < 3 ? 1.0f : static_cast<float>(StandardCoefficient(type, i, count));
        else if (count == 1 && type != MSignalWindowType::Kaiser)
            w[i] = 1.0f; // the centre value of every window whose formula divides by N − 1
        else
            w[i] = static_cast<float>(Coefficient(type, i, count, kaiserBeta, kaiserScale));
    }

    if (complementary && count != 1)
    {
        const int half = count / 2;
        for (int i = 0; i < half; ++i)
            w[i] = 1.0f - w[i + half];
    }

    Sum = static_cast<float>(MArray_GetSumDouble_FloatPtr(w, count));
    SumOfSquares = static_cast<float>(MArray_GetSumOfMultipliesDouble_FloatPtr(w, w, count));
}

void MSignalWindowT<float>::Actualise(int count, MSignalWindowType::Enum type, bool complementary)
{
    if (type != Type || count != Length)
        Initialize(count, type, complementary);
}
