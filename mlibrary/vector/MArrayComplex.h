#pragma once

#include "vector/MVectorDispatch.h"

//==============================================================================
// Kernels over spectra of interleaved complex floats (real part first) and one stereo kernel.
//
// Counts of the spectrum kernels are numbers of complex values (bins); a count of 0 or less
// writes nothing. The destination of a product may be either source, and magnitudes or phases
// may be written over the spectrum (they take its first count floats).
//
//  MArray_MultiplyArraysComplex_Float           a × b, bin by bin
//  MArray_MultiplyArraysComplexConjugate_Float  a × conj(b)
//  MArray_ComputeMagnitudes_Float               √(re² + im²): vector lanes from the
//                                               reciprocal-square-root estimate (0 below
//                                               about 1.08e-19), single bins correctly rounded
//  MArray_ComputePhases_Float                   atan2(im, re) in [−π, π]; the 8-lane builds
//                                               approximate groups of 4 and 8 bins, a zero bin
//                                               giving a zero with the sign of im
//  MArray_PanoramaWidening_Float
//      mixes a stereo (or mono: both inputs one array) source into left and right outputs with
//      stereo width W (1 keeps, 0 mono, −1 swaps), pan P (−1 left … 1 right), gain G and an
//      optional per-sample gain array (may be null); stores, or adds when accumulate is
//      non-zero. The outputs must not overlap the inputs or each other.
//==============================================================================

#define MARRAY_COMPLEX_OPERATIONS(X)                                                              \
    X(void, MArray_MultiplyArraysComplex_Float, (float* destination, const float* firstSource,   \
                                                 const float* secondSource, int count),          \
      (destination, firstSource, secondSource, count))                                           \
    X(void, MArray_MultiplyArraysComplexConjugate_Float, (float* destination,                    \
                                                          const float* firstSource,              \
                                                          const float* secondSource, int count), \
      (destination, firstSource, secondSource, count))                                           \
    X(void, MArray_ComputeMagnitudes_Float, (float* magnitudes, const float* spectrum,           \
                                             int count),                                         \
      (magnitudes, spectrum, count))                                                             \
    X(void, MArray_ComputePhases_Float, (float* phases, const float* spectrum, int count),       \
      (phases, spectrum, count))                                                                 \
    X(void, MArray_PanoramaWidening_Float, (float* leftOutput, float* rightOutput,               \
                                            const float* leftInput, const float* rightInput,     \
                                            int count, float gain, float pan, float width,       \
                                            char accumulate, const float* gains),                \
      (leftOutput, rightOutput, leftInput, rightInput, count, gain, pan, width, accumulate,      \
       gains))

MDISPATCH_DECLARE_OPERATIONS(MARRAY_COMPLEX_OPERATIONS)
