#include "platform/MSDLFunctions_p.h"

#include "kernel/MSharedLibrary.h"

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
KESTOWE_LIBRARY_FUNCTIONS_LOADED_HERE(KESTOWE_SDL_FUNCTIONS, SDLLibraryFile)

const LoadedFunctions& Loaded()
{
    const LoadedFunctions& functions = OpenedFunctions();
    // The action calls SDL itself: it runs once the functions are there.
    if (!std::exchange(SDLLoaded, true))
        if (void (*action)() = std::exchange(SDLLoadedAction, nullptr))
            action();
    return functions;
}

void Load()
{
    Loaded();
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
