// The leak checker's suppressions for the tests that open SDL windows: Mesa keeps a few allocations of its
// dispatch table and EGL display for the life of the process and never frees them. Only
// allocations made inside those libraries are suppressed.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libglapi.so\n"
           "leak:libEGL_mesa.so\n"
           "leak:libGLX_mesa.so\n"
           // SDL's X11 driver talks to the session bus, whose library keeps its connection data.
           "leak:libdbus-1.so\n";
}
