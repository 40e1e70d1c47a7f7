#include "vector/MInterpolation.h"

void MInterpolation::ResizeBufferPeriodic(const float* source, int length, float* destination, int, double step, char)
{
    if (length <= 0)
        return;
    for (int j = 0; j < ResizeLength; ++j)
    {
        const double position = j * step;
        double whole = 0.0;
        double u = 0.0;
        long long index = 0;
        if (position >= 0.0 && position < 9.0e15)
        {
            whole = static_cast<double>(static_cast<long long>(position));
            u = position - whole;
            index = static_cast<long long>(whole) % length;
        }
        // The neighbours wrap around the period; index lies in 0 … length − 1, so one step
        // wraps by a comparison, without a division for each of the four reads.
        const long long before = index == 0 ? length - 1 : index - 1;
        const long long after = index + 1 == length ? 0 : index + 1;
        const long long second = after + 1 == length ? 0 : after + 1;
        const double p0 = source[before];
        const double p1 = source[index];
        const double p2 = source[after];
        const double p3 = source[second];
        destination[j] = static_cast<float>(
            p1 + u * (0.5 * (p2 - p0) + u * (p0 - 2.5 * p1 + 2.0 * p2 - 0.5 * p3 + u * 0.5 * (3.0 * (p1 - p2) - p0 + p3))));
    }
}
