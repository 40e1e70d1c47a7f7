// The probe of the display's OpenGL renderer, a program of its own that MOpenGLRenderer starts
// with no argument: it loads the OpenGL library and its driver for the display that DISPLAY
// names, writes one line on its standard output and ends, so that the driver (with Mesa's
// software renderer LLVM, worker threads and a shader cache) never enters the program that asks.
//
//   accelerated 1|0     GLX_MESA_query_renderer's accelerated flag, where the display offers it
//   renderer NAME       else GL_RENDERER of a context made for the question (printable ASCII)
//
// Without a display or without OpenGL it ends with exit code 1 and writes nothing; called with
// arguments, with 2.

#include <GL/gl.h>
#include <GL/glx.h>
#include <GL/glxext.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/prctl.h>
#include <unistd.h>

namespace
{
/** The longest renderer name written; a longer one is cut. */
constexpr size_t LongestName = 200;

/** How long the probe may live at most, whatever a driver does: the program has stopped waiting long before. */
constexpr unsigned LongestLife = 10;

/** True when the blank-separated list names the extension whole (not one that merely begins with its name). */
bool IsListed(const char* names, const char* name)
{
    const size_t length = std::strlen(name);
    for (const char* at = std::strstr(names, name); at != nullptr; at = std::strstr(at + 1, name))
        if ((at == names || at[-1] == ' ') && (at[length] == ' ' || at[length] == '\0'))
            return true;
    return false;
}

/** "accelerated 1" or "accelerated 0"; empty where the display does not offer the flag. */
std::string AskAccelerated(Display* display, int screen)
{
    const char* extensions = glXQueryExtensionsString(display, screen);
    if (!extensions || !IsListed(extensions, "GLX_MESA_query_renderer"))
        return std::string();
    const auto query = reinterpret_cast<PFNGLXQUERYRENDERERINTEGERMESAPROC>(
        glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXQueryRendererIntegerMESA")));
    unsigned int accelerated = 0;
    if (!query || !query(display, screen, 0, GLX_RENDERER_ACCELERATED_MESA, &accelerated))
        return std::string();
    return accelerated != 0 ? "accelerated 1" : "accelerated 0";
}

/** "renderer NAME" of a context on a hidden window; empty when none can be made. */
std::string AskName(Display* display, int screen)
{
    int wanted[] = {GLX_RGBA, GLX_DOUBLEBUFFER, GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8, None};
    XVisualInfo* visual = glXChooseVisual(display, screen, wanted);
    if (!visual)
        return std::string();
    XSetWindowAttributes attributes{};
    attributes.colormap = XCreateColormap(display, RootWindow(display, screen), visual->visual, AllocNone);
    const Window window = XCreateWindow(display, RootWindow(display, screen), 0, 0, 1, 1, 0, visual->depth, InputOutput,
                                        visual->visual, CWColormap | CWBorderPixel, &attributes);
    const GLXContext context = glXCreateContext(display, visual, nullptr, True);
    if (!context || !glXMakeCurrent(display, window, context))
        return std::string();
    const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    std::string name;
    for (const char* at = renderer; at && *at && name.size() < LongestName; ++at)
        name += *at >= 0x20 && *at <= 0x7e ? *at : '?';
    const size_t first = name.find_first_not_of(' ');
    if (first == std::string::npos)
        return std::string();
    return "renderer " + name.substr(first, name.find_last_not_of(' ') - first + 1);
}
} // namespace

int main(int argc, char**)
{
    if (argc != 1)
        return 2;
    // A probe outlives neither the program that asks nor a driver that hangs.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ::alarm(LongestLife);
    // One question needs no rasteriser threads of llvmpipe's, and leaves no shader cache behind in
    // the user's home.
    ::setenv("LP_NUM_THREADS", "0", 1);
    ::setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return 1;
    const int screen = DefaultScreen(display);
    std::string answer = AskAccelerated(display, screen);
    if (answer.empty())
        answer = AskName(display, screen);
    if (answer.empty())
        return 1;
    answer += '\n';
    for (size_t written = 0; written < answer.size();)
    {
        const ssize_t part = ::write(STDOUT_FILENO, answer.data() + written, answer.size() - written);
        if (part <= 0)
            return 1;
        written += static_cast<size_t>(part);
    }
    // The driver's teardown (and a sanitizer's check of its lasting allocations) is no part of
    // the answer, nor of the probe's exit code.
    ::_exit(0);
}
