#include "kernel/MSharedLibrary.h"

#include "kernel/MException.h"
#include "kernel/MStringFormatter.h"

#include <dlfcn.h>
#include <mutex>

namespace
{
/** The address of `name` in `library`; throws MException `missing` ({0} the file, {1} the name) without it. */
void* Address(void* library, const char* file, const char* name, const char* missing)
{
    void* address = dlsym(library, name);
    if (!address)
        throw MException::LibraryFailure(
            MStringT<60>::Format(MStringT<60>::FromStaticText(missing)).arg(MStringT<60>(file)).arg(MStringT<60>(name)));
    return address;
}
} // namespace

namespace MSharedLibrary
{
void* Open(const char* file)
{
    // Bound as the program's own libraries are, each function at its first call; kept to itself,
    // so that its names bind nothing else of the process.
    void* library = dlopen(file, RTLD_LAZY | RTLD_LOCAL);
    if (!library)
    {
        const char* reason = dlerror();
        throw MException::LibraryFailure(MStringT<60>::Format("The library {0} could not be loaded: {1}")
                                      .arg(MStringT<60>(file))
                                      .arg(MStringT<60>(reason ? reason : "no reason given")));
    }
    return library;
}

void* Find(void* library, const char* file, const char* name)
{
    return Address(library, file, name, "The library {0} has no function {1}");
}

void* FindObject(void* library, const char* file, const char* name)
{
    return Address(library, file, name, "The library {0} has no object {1}");
}

void* LookUpOnceUnderLock(std::atomic<void*>& slot, void* (*lookup)(const void* context), const void* context)
{
    // Recursive: a function's lookup opens its library, another lookup, on the same thread.
    static std::recursive_mutex lock;
    const std::lock_guard<std::recursive_mutex> locked(lock);
    if (void* found = slot.load(std::memory_order_relaxed))
        return found;
    void* found = lookup(context);
    slot.store(found, std::memory_order_release);
    return found;
}
} // namespace MSharedLibrary
