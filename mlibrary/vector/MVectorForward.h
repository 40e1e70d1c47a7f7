#pragma once

//==============================================================================
// Forward declarations of the vector library's classes (see kernel/MKernelForward.h).
//==============================================================================

class MInterpolation;
struct MEnvelopeComputerItemData;
