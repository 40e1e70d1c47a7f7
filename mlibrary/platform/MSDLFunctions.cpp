#include "platform/MSDLFunctions_p.h"

#include "platform/MSharedLibrary_p.h"

#include <utility>

namespace
{
/** SDL2's soname: the library the program would otherwise be linked with. */
constexpr const char* SDLLibraryFile = "libSDL2-2.0.so.0";

bool SDLLoaded = false;
void (*SDLLoadedAction)() = nullptr;
} // namespace

namespace MSDL
{
// Until the library is open each entry point opens it, then calls the function found there.
#define KESTOWE_SDL_DEFINE(name)                                                                                                            \
    decltype(&::SDL_##name) name = [](auto... arguments) {                                                                                  \
        Load();                                                                                                                             \
        return name(arguments...);                                                                                                          \
    };
KESTOWE_SDL_FUNCTIONS(KESTOWE_SDL_DEFINE)
#undef KESTOWE_SDL_DEFINE

void Load()
{
    if (SDLLoaded)
        return;
    void* library = MSharedLibrary::Open(SDLLibraryFile);
    // Every function is found before any entry point changes: one that is missing leaves them all
    // as they were.
#define KESTOWE_SDL_FIND(name) void* const name##Address = MSharedLibrary::Find(library, SDLLibraryFile, "SDL_" #name);
    KESTOWE_SDL_FUNCTIONS(KESTOWE_SDL_FIND)
#undef KESTOWE_SDL_FIND
#define KESTOWE_SDL_SET(name) name = reinterpret_cast<decltype(&::SDL_##name)>(name##Address);
    KESTOWE_SDL_FUNCTIONS(KESTOWE_SDL_SET)
#undef KESTOWE_SDL_SET
    SDLLoaded = true;
    if (void (*action)() = std::exchange(SDLLoadedAction, nullptr))
        action();
}

bool IsLoaded() noexcept
{
    return SDLLoaded;
}

void WhenLoaded(void (*action)()) noexcept
{
    SDLLoadedAction = action;
}
} // namespace MSDL
