/*
 * Defines one function pointer per listed OpenGL function, each starting at a stub that does
 * nothing, and lets Load replace them with the addresses SDL finds. The same list drives the
 * definitions and the lookup, so a name added there gets both.
 */
#include "platform/MOpenGLFunctions_p.h"

#include "kernel/MException.h"
#include "kernel/MStringFormatter.h"
#include "platform/MSDLFunctions_p.h"

#include <type_traits>

namespace
{
/**
 * What an entry point does before the functions are loaded: nothing, as OpenGL does without a
 * current context (no names generated, no error pending).
 */
template <class Function>
struct Unloaded;

template <class Result, class... Arguments>
struct Unloaded<Result (*)(Arguments...)>
{
    // Result() is valid for void as well; for glGetError it gives 0, which is GL_NO_ERROR.
    static Result Call(Arguments...) { return Result(); }
};
} // namespace

namespace MGL
{
// decltype only takes the type from the header's declaration, so no gl symbol has to be linked.
#define KESTOWE_OPENGL_DEFINE(name) decltype(&::gl##name) name = &Unloaded<decltype(&::gl##name)>::Call;
KESTOWE_OPENGL_FUNCTIONS(KESTOWE_OPENGL_DEFINE)
#undef KESTOWE_OPENGL_DEFINE

void Load()
{
    const auto find = [](auto& entry, const char* name) {
        void* address = MSDL::GL_GetProcAddress(name);
        // A throw here stops midway: entries already found keep their new addresses, the later
        // ones stay as they were.
        if (address == nullptr)
            throw MException::General(MStringT<60>::Format("OpenGL has no function {0}").arg(MStringT<60>(name)));
        entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(address);
    };
// For Begin this becomes find(Begin, "glBegin").
#define KESTOWE_OPENGL_FIND(name) find(name, "gl" #name);
    KESTOWE_OPENGL_FUNCTIONS(KESTOWE_OPENGL_FIND)
#undef KESTOWE_OPENGL_FIND
}

const char* ErrorText(GLenum error) noexcept
{
    switch (error)
    {
    case GL_NO_ERROR:
        return "no error";
    case GL_INVALID_ENUM:
        return "invalid enumerant";
    case GL_INVALID_VALUE:
        return "invalid value";
    case GL_INVALID_OPERATION:
        return "invalid operation";
    case GL_STACK_OVERFLOW:
        return "stack overflow";
    case GL_STACK_UNDERFLOW:
        return "stack underflow";
    case GL_OUT_OF_MEMORY:
        return "out of memory";
    case GL_INVALID_FRAMEBUFFER_OPERATION:
        return "invalid framebuffer operation";
    default:
        return nullptr;
    }
}
} // namespace MGL
