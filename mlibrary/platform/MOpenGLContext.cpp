/*
 * Keeps one hidden 1x1 window and one OpenGL context in a shared record, made on demand and reused
 * for every window that draws. MakeCurrent creates the pair when there is none, loading the MGL
 * entry points on the way, then binds the context to the requested window. Destroy takes the pair
 * down, and a later MakeCurrent builds a new one under the next generation number.
 */
#include "platform/MOpenGLContext.h"

#include "kernel/MException.h"
#include "kernel/MStringFormatter.h"
#include "platform/MDrawerOpenGL.h"
#include "platform/MOpenGLFunctions_p.h"
#include "platform/MSDLFunctions_p.h"

namespace
{
struct SharedContext
{
    /** The context's own hidden window: the surface it is current on outside any frame. */
    SDL_Window* Window = nullptr;
    SDL_GLContext Context = nullptr;
    // Destroy leaves this count alone: a context made after the first was destroyed gets 2, so
    // names remembered under 1 can be told apart.
    unsigned Generation = 0;
};

SharedContext Shared;

[[noreturn]] void ThrowSDLError(const char* what)
{
    throw MException::General(
        MStringT<60>::Format("{0}: {1}").arg(MStringT<60>(what)).arg(MStringT<60>(MSDL::GetError())));
}

void Create()
{
    MOpenGLContext::PrepareWindowAttributes();
    SDL_Window* window =
        MSDL::CreateWindow("OpenGL", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 1, 1,
                           SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS);
    if (window == nullptr)
        ThrowSDLError("Could not create the OpenGL window");
    SDL_GLContext context = MSDL::GL_CreateContext(window);
    if (context == nullptr)
    {
        MSDL::DestroyWindow(window);
        ThrowSDLError("Could not create the OpenGL context");
    }
    // Creating the context also made it current, which the lookup relies on. Shared does not own
    // either object yet, so a failed lookup must release both here.
    try
    {
        MGL::Load();
    }
    catch (MException&)
    {
        MSDL::GL_DeleteContext(context);
        MSDL::DestroyWindow(window);
        throw;
    }
    // Stored only once every step has succeeded: after a failure Context is still null and the
    // next MakeCurrent tries again.
    Shared.Window = window;
    Shared.Context = context;
    ++Shared.Generation;
}
} // namespace

void MOpenGLContext::PrepareWindowAttributes()
{
    // The drawer needs the fixed-function pipeline: a compatibility profile of any version
    // from 2.1 on (Mesa answers with its newest compatibility context).
    MSDL::GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    MSDL::GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    MSDL::GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
    MSDL::GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    MSDL::GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    MSDL::GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    MSDL::GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    MSDL::GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    MSDL::GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
}

void MOpenGLContext::MakeCurrent(SDL_Window* window)
{
    if (Shared.Context == nullptr)
        Create();
    if (MSDL::GL_MakeCurrent(window != nullptr ? window : Shared.Window, Shared.Context) != 0)
        ThrowSDLError("Could not make the OpenGL context current");
}

bool MOpenGLContext::Exists() noexcept
{
    return Shared.Context != nullptr;
}

unsigned MOpenGLContext::GetGeneration() noexcept
{
    return Shared.Generation;
}

void MOpenGLContext::Destroy()
{
    if (Shared.Context == nullptr)
        return;
    // Texture names can be deleted only while their context is current; if that fails, the release
    // is skipped and the teardown goes on.
    if (MSDL::GL_MakeCurrent(Shared.Window, Shared.Context) == 0)
        MDrawerOpenGL::ReleaseTextures();
    MSDL::GL_MakeCurrent(nullptr, nullptr);
    MSDL::GL_DeleteContext(Shared.Context);
    MSDL::DestroyWindow(Shared.Window);
    Shared.Context = nullptr;
    Shared.Window = nullptr;
}
