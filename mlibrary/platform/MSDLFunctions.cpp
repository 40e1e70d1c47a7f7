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
KESTOWE_LIBRARY_FUNCTIONS(KESTOWE_SDL_FUNCTIONS, SDLLibraryFile)

void Load()
{
    if (SDLLoaded)
        return;
    OpenFunctions();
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
