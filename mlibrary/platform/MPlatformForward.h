#pragma once

//==============================================================================
// Forward declarations of the platform layer's classes (see kernel/MKernelForward.h).
//==============================================================================

class MDrawerOpenGL;
class MGLTexture;
class MOpenGLContext;
class MWindowSystem;
class MWindowSystemClient;
struct MSystemEventParams;
