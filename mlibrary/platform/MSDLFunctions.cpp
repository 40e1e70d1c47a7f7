#include "platform/MSDLFunctions_p.h"

#include "kernel/MSharedLibrary.h"

#include <atomic>
#include <utility>

namespace
{
/** SDL2's soname (the build's, of the library it found): the library the program would otherwise be linked with. */
constexpr const char* SDLLibraryFile = KESTOWE_SONAME_SDL2;

/** Set once the library is open; read by every call of SDL, whichever thread makes it. */
std::atomic<bool> SDLLoaded{false};
void (*SDLLoadedAction)() = nullptr;
} // namespace

namespace MSDL
{
KESTOWE_LIBRARY_FUNCTIONS_LOADED_HERE(KESTOWE_SDL_FUNCTIONS, SDLLibraryFile)

void Loaded()
{
    // The action calls SDL itself: it runs once the library is open, each function it calls
    // found as any other's.
    if (SDLLoaded.load(std::memory_order_acquire) || SDLLoaded.exchange(true))
        return;
    if (void (*action)() = std::exchange(SDLLoadedAction, nullptr))
        action();
}

void Load()
{
    OpenedLibrary();
    Loaded();
}

bool IsLoaded() noexcept
{
    return SDLLoaded.load(std::memory_order_acquire);
}

void WhenLoaded(void (*action)()) noexcept
{
    SDLLoadedAction = action;
}
} // namespace MSDL
