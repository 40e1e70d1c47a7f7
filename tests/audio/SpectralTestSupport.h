#pragma once

// Shared helpers of the spectral tests: seeded signals, a long-double direct transform in the
// packed layout, and sines.

#include <cmath>
#include <random>
#include <vector>

namespace SpectralTest
{
/** `count` floats uniformly in [−1, 1), from a fixed seed. */
inline std::vector<float> RandomSignal(int count, unsigned seed)
{
    std::mt19937 generator(0x5EC7 + seed);
    std::uniform_real_distribution<float> distribution(-1.0f, 1.0f);
    std::vector<float> values(static_cast<std::size_t>(count));
    for (float& value : values)
        value = distribution(generator);
    return values;
}

/** The plain DFT of a real signal in long double, packed: X0, X(N/2), Re X1, Im X1, … */
inline std::vector<long double> DirectPackedDft(const std::vector<float>& signal)
{
    const int size = static_cast<int>(signal.size());
    std::vector<long double> cosines(static_cast<std::size_t>(size)), sines(static_cast<std::size_t>(size));
    const long double pi = 3.141592653589793238462643383279502884L;
    for (int i = 0; i < size; ++i)
    {
        cosines[i] = std::cos(2 * pi * i / size);
        sines[i] = std::sin(2 * pi * i / size);
    }
    std::vector<long double> packed(static_cast<std::size_t>(size));
    for (int k = 0; k <= size / 2; ++k)
    {
        long double re = 0, im = 0;
        for (int n = 0; n < size; ++n)
        {
            const int index = static_cast<int>((static_cast<long long>(k) * n) % size);
            re += signal[n] * cosines[index];
            im -= signal[n] * sines[index];
        }
        if (k == 0)
            packed[0] = re;
        else if (k == size / 2)
            packed[1] = re;
        else
        {
            packed[2 * k] = re;
            packed[2 * k + 1] = im;
        }
    }
    return packed;
}

/** amplitude · sin(2π · frequency · n / rate) for n < count. */
inline std::vector<float> Sine(int count, double frequency, double rate, double amplitude = 1.0)
{
    std::vector<float> values(static_cast<std::size_t>(count));
    for (int n = 0; n < count; ++n)
        values[n] = static_cast<float>(amplitude * std::sin(2 * M_PI * frequency * n / rate));
    return values;
}
} // namespace SpectralTest
