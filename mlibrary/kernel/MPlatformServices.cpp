/*
 * Routes message boxes and file pictures to whichever services object is registered, with a
 * console object as the fallback. Get reads the shared pointer at each call, so a change through
 * Set takes effect from the next call on.
 */
#include "kernel/MPlatformServices.h"

#include <atomic>
#include <cstdio>
#include <string>

namespace
{
MPlatformServices ConsoleServices;
constinit std::atomic<MPlatformServices*> RegisteredServices{nullptr};
} // namespace

void MPlatformServices::ShowMessageBox(const MStringT<60>& text)
{
    const std::string bytes = text.GetSTDString();
    std::fprintf(stderr, "%s\n", bytes.c_str());
    std::fflush(stderr);
}

MBitmap* MPlatformServices::LoadDirectoryIcon(const MStringT<60>&)
{
    return nullptr;
}

MBitmap* MPlatformServices::LoadFileIcon(MFileIcon::Enum)
{
    return nullptr;
}

void MPlatformServices::ReleaseBitmap(MBitmap*) noexcept {}

MPlatformServices& MPlatformServices::Get() noexcept
{
    MPlatformServices* services = RegisteredServices.load(std::memory_order_acquire);
    return services ? *services : ConsoleServices;
}

void MPlatformServices::Set(MPlatformServices* services) noexcept
{
    // The release store pairs with the acquire load in Get, so a caller sees the services object
    // fully built.
    RegisteredServices.store(services, std::memory_order_release);
}

void MShowMessageBox(const MStringT<60>& text)
{
    MPlatformServices::Get().ShowMessageBox(text);
}
