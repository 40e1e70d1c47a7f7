#pragma once

//==============================================================================
// Forward declarations of the software raster's classes (see kernel/MKernelForward.h).
//==============================================================================

template <class Op>
class MShapePainterT;

class MDrawerToMBitmap;
class MGraphColors;
