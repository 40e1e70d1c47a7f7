#pragma once

// The vector kernels use the library's per-operation dispatch (kernel/MDispatch.h). A kernel
// family of this folder adds, beside its table header and its two source files, one kernel
// source ("M<Family>Kernels.inl") that begins with #include "vector/MVectorLanes.inl" (the lane
// types MVec4F, MVec8F, MVec2D, MVec4D, the fused and unfused rounding helpers and the block
// drivers, all in an anonymous namespace) and defines each build as
//     void MDISPATCH_VARIANT(MArray_Multiply_Float)(float* destination, ...) { ... }
// The 8-lane source file defines MDISPATCH_BUILD_AVX2 before including it
// (kernel/MDispatchVariant.h).

#include "kernel/MDispatch.h"
