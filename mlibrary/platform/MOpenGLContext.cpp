#include "platform/MOpenGLContext.h"

#include "kernel/MException.h"
#include "kernel/MStringFormatter.h"
#include "platform/MDrawerOpenGL.h"
#include "platform/MOpenGLFunctions_p.h"

#include <GL/gl.h>
#include <GL/glx.h>
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

namespace
{
struct SharedContext
{
    /** The context's own hidden window: the surface it is current on outside any frame. */
    SDL_Window* Window = nullptr;
    SDL_GLContext Context = nullptr;
    unsigned Generation = 0;
};

SharedContext Shared;

/** What IsSoftwareRenderer found: -1 not asked yet, else 0 or 1. */
int SoftwareRenderer = -1;

[[noreturn]] void ThrowSDLError(const char* what)
{
    throw MException::General(
        MStringT<60>::Format("{0}: {1}").arg(MStringT<60>(what)).arg(MStringT<60>(SDL_GetError())));
}

void Create()
{
    MOpenGLContext::PrepareWindowAttributes();
    SDL_Window* window =
        SDL_CreateWindow("OpenGL", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 1, 1,
                         SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS);
    if (window == nullptr)
        ThrowSDLError("Could not create the OpenGL window");
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (context == nullptr)
    {
        SDL_DestroyWindow(window);
        ThrowSDLError("Could not create the OpenGL context");
    }
    try
    {
        MGL::Load();
    }
    catch (MException&)
    {
        SDL_GL_DeleteContext(context);
        SDL_DestroyWindow(window);
        throw;
    }
    Shared.Window = window;
    Shared.Context = context;
    ++Shared.Generation;
}

/** True when the blank-separated list names the extension whole (not one that merely begins with its name). */
bool IsListed(const char* names, const char* name)
{
    const size_t length = std::strlen(name);
    for (const char* at = std::strstr(names, name); at != nullptr; at = std::strstr(at + 1, name))
        if ((at == names || at[-1] == ' ') && (at[length] == ' ' || at[length] == '\0'))
            return true;
    return false;
}

/**
 * The accelerated flag of GLX_MESA_query_renderer for the context current on `window`: 1 or 0,
 * -1 where it cannot be asked (no X11 display, a GLX without the extension).
 */
int QueryAccelerated(SDL_Window* window)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return -1;
    // The functions come through SDL, as the drawer's do: no OpenGL library is linked.
    using QueryExtensions = const char* (*)(Display*, int);
    using QueryRenderer = Bool (*)(int, unsigned int*);
    const auto extensions = reinterpret_cast<QueryExtensions>(SDL_GL_GetProcAddress("glXQueryExtensionsString"));
    const auto query = reinterpret_cast<QueryRenderer>(SDL_GL_GetProcAddress("glXQueryCurrentRendererIntegerMESA"));
    const char* names = extensions ? extensions(info.info.x11.display, XDefaultScreen(info.info.x11.display)) : nullptr;
    if (!names || !query)
        return -1;
    if (!IsListed(names, "GLX_MESA_query_renderer"))
        return -1;
    unsigned int accelerated = 0;
    if (!query(GLX_RENDERER_ACCELERATED_MESA, &accelerated))
        return -1;
    return accelerated != 0 ? 1 : 0;
}

/** True when the renderer's name is one of Mesa's software renderers'. */
bool IsSoftwareRendererName(const char* name)
{
    std::string lower = name ? name : "";
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const char* software : {"llvmpipe", "softpipe", "swrast", "software rasterizer"})
        if (lower.find(software) != std::string::npos)
            return true;
    return false;
}
} // namespace

void MOpenGLContext::PrepareWindowAttributes()
{
    // The drawer needs the fixed-function pipeline: a compatibility profile of any version
    // from 2.1 on (Mesa answers with its newest compatibility context).
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
}

void MOpenGLContext::MakeCurrent(SDL_Window* window)
{
    if (Shared.Context == nullptr)
        Create();
    if (SDL_GL_MakeCurrent(window != nullptr ? window : Shared.Window, Shared.Context) != 0)
        ThrowSDLError("Could not make the OpenGL context current");
}

bool MOpenGLContext::Exists() noexcept
{
    return Shared.Context != nullptr;
}

bool MOpenGLContext::IsSoftwareRenderer()
{
    if (SoftwareRenderer >= 0)
        return SoftwareRenderer != 0;
    MakeCurrent(nullptr);
    const int accelerated = QueryAccelerated(Shared.Window);
    if (accelerated >= 0)
        SoftwareRenderer = accelerated == 0 ? 1 : 0;
    else
    {
        using GetString = const GLubyte* (*)(GLenum);
        const auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
        const GLubyte* renderer = getString ? getString(GL_RENDERER) : nullptr;
        SoftwareRenderer = IsSoftwareRendererName(reinterpret_cast<const char*>(renderer)) ? 1 : 0;
    }
    return SoftwareRenderer != 0;
}

unsigned MOpenGLContext::GetGeneration() noexcept
{
    return Shared.Generation;
}

void MOpenGLContext::Destroy()
{
    if (Shared.Context == nullptr)
        return;
    if (SDL_GL_MakeCurrent(Shared.Window, Shared.Context) == 0)
        MDrawerOpenGL::ReleaseTextures();
    SDL_GL_MakeCurrent(nullptr, nullptr);
    SDL_GL_DeleteContext(Shared.Context);
    SDL_DestroyWindow(Shared.Window);
    Shared.Context = nullptr;
    Shared.Window = nullptr;
}
