#pragma once

// Libraries that the program opens when it first calls them rather than when it starts, so that a
// run that never needs one loads neither it nor the libraries it is linked with. Each stays open for
// the rest of the process.

#include <atomic>

namespace MSharedLibrary
{
/**
 * The library of the file name `file` (its soname, found where the dynamic loader finds the
 * program's own libraries), opened now or already open. Throws MException "The library {0}
 * could not be loaded: {1}" with the loader's reason (MException::CodeLibraryFailure).
 */
void* Open(const char* file);

/**
 * The address of the function `name` in `library`, opened from `file`. Throws MException "The
 * library {0} has no function {1}" (MException::CodeLibraryFailure).
 */
void* Find(void* library, const char* file, const char* name);

/**
 * The address of the object `name` (data, such as a table of texts) in `library`, opened from
 * `file`. Throws MException "The library {0} has no object {1}" (MException::CodeLibraryFailure).
 */
void* FindObject(void* library, const char* file, const char* name);

/**
 * What `lookup(context)` found, kept in `slot` for every later call (any thread): one lookup of
 * the process runs at a time, under a lock, and one that throws keeps nothing, so that the next
 * call tries again. LookUpOnce is the way to call it.
 */
void* LookUpOnceUnderLock(std::atomic<void*>& slot, void* (*lookup)(const void* context), const void* context);

/**
 * What `slot` holds, or else what `lookup()` (a callable returning void*) finds, as
 * LookUpOnceUnderLock keeps it: the first-call lookup of a library, a function or an object.
 * A static slot starts empty with the program, without an initializer that runs, so no thread
 * ever waits on another's first call of a function-local static whose initializer throws.
 */
template <class TLookup>
void* LookUpOnce(std::atomic<void*>& slot, const TLookup& lookup)
{
    if (void* found = slot.load(std::memory_order_acquire))
        return found;
    return LookUpOnceUnderLock(
        slot, [](const void* context) -> void* { return (*static_cast<const TLookup*>(context))(); }, &lookup);
}

/** The function pointer type TFunction as parameters and result alone (without clang's noreturn). */
template <class TResult, class... TArguments>
auto PlainFunction(TResult (*)(TArguments...)) -> TResult (*)(TArguments...);

/**
 * The entry point `call`, a lambda, as TFunction, the type of the library's function: under clang
 * a function that does not return has a type of its own, to which no lambda converts.
 */
template <class TFunction, class TCall>
TFunction EntryPoint(TCall call)
{
    return reinterpret_cast<TFunction>(static_cast<decltype(PlainFunction(TFunction()))>(call));
}
} // namespace MSharedLibrary

//==============================================================================
// Entry points of such a library. LIST(X) names each function as X(prefix, name): X(SDL_, Quit)
// for SDL_Quit. KESTOWE_LIBRARY_FUNCTIONS(LIST, file), in a namespace of the library's own,
// defines there:
// - `OpenedLibrary()`, the library opened from `file` once for the process (any thread; throws
//   MException as Open does, and every call until one succeeds tries again);
// - a constant `name` of each function's type, which calls the function of the library (any
//   thread). Each function is found on its own at its first call (Find), so that a function an
//   older library lacks fails only the calls of it, with "The library {0} has no function {1}",
//   and every call until one succeeds tries again;
// - `Loaded()`, which each entry point calls once its function is found, before calling it: it
//   does nothing. With KESTOWE_LIBRARY_FUNCTIONS_LOADED_HERE it is only declared, and the
//   namespace defines it with what the first call needs besides.
// KESTOWE_LIBRARY_OBJECTS(LIST, file), in the same namespace, names the library's objects as LIST
// names functions and defines a function `name()` for each, which returns the object of the
// library (any thread; each object is found on its own at the first call of its function, which
// throws as Open and FindObject do, and every call until one succeeds tries again).
// The file is the library's soname, which the build takes from the library it finds
// (kestowe_library_soname in cmake/).
//==============================================================================

namespace MSharedLibrary
{
/** A library opened for the process: the file it was opened from and the loader's handle. */
struct MOpened
{
    const char* File;
    void* Handle;
};
} // namespace MSharedLibrary

// `ACCESSOR()`, the library libraryFile opened once for the process.
#define KESTOWE_LIBRARY_OPENER(ACCESSOR, libraryFile)                                                                                       \
    MSharedLibrary::MOpened ACCESSOR()                                                                                                      \
    {                                                                                                                                       \
        static std::atomic<void*> handle;                                                                                                   \
        return {libraryFile, MSharedLibrary::LookUpOnce(handle, [] { return MSharedLibrary::Open(libraryFile); })};                          \
    }
#define KESTOWE_LIBRARY_ENTRY(prefix, name)                                                                                                 \
    extern const decltype(&::prefix##name) name = MSharedLibrary::EntryPoint<decltype(&::prefix##name)>([](auto... arguments) {             \
        static std::atomic<void*> address;                                                                                                  \
        const auto function = reinterpret_cast<decltype(&::prefix##name)>(MSharedLibrary::LookUpOnce(address, [] {                          \
            return MSharedLibrary::Find(OpenedLibrary().Handle, OpenedLibrary().File, #prefix #name);                                       \
        }));                                                                                                                                \
        Loaded();                                                                                                                           \
        return function(arguments...);                                                                                                      \
    });
#define KESTOWE_LIBRARY_FUNCTIONS_LOADED_HERE(LIST, libraryFile)                                                                            \
    KESTOWE_LIBRARY_OPENER(OpenedLibrary, libraryFile)                                                                                      \
    void Loaded();                                                                                                                          \
    LIST(KESTOWE_LIBRARY_ENTRY)
#define KESTOWE_LIBRARY_FUNCTIONS(LIST, libraryFile)                                                                                        \
    KESTOWE_LIBRARY_FUNCTIONS_LOADED_HERE(LIST, libraryFile)                                                                                \
    void Loaded()                                                                                                                           \
    {                                                                                                                                       \
    }
#define KESTOWE_LIBRARY_OBJECT(prefix, name)                                                                                                \
    decltype(::prefix##name)& name()                                                                                                        \
    {                                                                                                                                       \
        static std::atomic<void*> address;                                                                                                  \
        return *reinterpret_cast<decltype(&::prefix##name)>(MSharedLibrary::LookUpOnce(address, [] {                                        \
            return MSharedLibrary::FindObject(OpenedObjectLibrary().Handle, OpenedObjectLibrary().File, #prefix #name);                     \
        }));                                                                                                                                \
    }
#define KESTOWE_LIBRARY_OBJECTS(LIST, libraryFile)                                                                                          \
    KESTOWE_LIBRARY_OPENER(OpenedObjectLibrary, libraryFile)                                                                                \
    LIST(KESTOWE_LIBRARY_OBJECT)
