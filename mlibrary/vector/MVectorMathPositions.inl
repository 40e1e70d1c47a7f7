// The ramp of positions that the stair and sine envelope shapes and the exponential curves
// evaluate in place. Included inside the anonymous namespace of a kernels file, after
// "vector/MArrayArithmetic.h" and "vector/MArrayDouble.h".

/**
 * Writes start + i × step into out[0 … count − 1] through the ramp kernel when |step| is at
 * least 1e-10, else start (rounded to float for a float array) into every element.
 */
MVECTOR_INLINE void WritePositions(float* out, double start, double step, int count)
{
    if (__builtin_fabs(step) >= 1e-10)
        MArray_CopyIncreasing_FloatPtr(out, count, start, step);
    else
        for (int i = 0; i < count; ++i)
            out[i] = static_cast<float>(start);
}
MVECTOR_INLINE void WritePositions(double* out, double start, double step, int count)
{
    if (__builtin_fabs(step) >= 1e-10)
        MArray_CopyIncreasing_DoublePtr(out, count, start, step);
    else
        for (int i = 0; i < count; ++i)
            out[i] = start;
}
