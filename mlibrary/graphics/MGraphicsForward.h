#pragma once

//==============================================================================
// Forward declarations of the graphics library's classes (see kernel/MKernelForward.h).
//==============================================================================

template <class T>
class MSet;

class MAlphaMask;
class MBitmap;
class MDrawer;
class MFont;
class MFontProcessor;
