#pragma once

//==============================================================================
// Forward declarations of the graphics library's classes (see kernel/MKernelForward.h).
//==============================================================================

template <class T>
class MSet;

class MAlphaMask;
class MBaseBitmap;
class MBitmap;
class MCursor;
class MDrawer;
class MFont;
class MFontProcessor;
class MStyleQueries;
