#pragma once

// Libraries that the program opens when it first calls them rather than when it starts, so that a
// run that never needs one loads neither it nor the libraries it is linked with. Each stays open for
// the rest of the process.

namespace MSharedLibrary
{
/**
 * The library of the file name `file` (its soname, found where the dynamic loader finds the
 * program's own libraries), opened now or already open. Throws MException "The library {0}
 * could not be loaded: {1}" with the loader's reason.
 */
void* Open(const char* file);

/**
 * The address of the function `name` in `library`, opened from `file`. Throws MException "The
 * library {0} has no function {1}".
 */
void* Find(void* library, const char* file, const char* name);

/**
 * The address of the object `name` (data, such as a table of texts) in `library`, opened from
 * `file`. Throws MException "The library {0} has no object {1}".
 */
void* FindObject(void* library, const char* file, const char* name);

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
// - a constant `name` of each function's type, which calls the function of the library (any
//   thread; the first call opens it, and throws MException as Open and Find do, and every call
//   until one succeeds tries again);
// - `struct LoadedFunctions`, the library's functions by name, and `OpenedFunctions()`, which opens
//   the library and finds every function once for the process;
// - `Loaded()`, through which each entry point calls: OpenedFunctions(). With
//   KESTOWE_LIBRARY_FUNCTIONS_LOADED_HERE it is only declared, and the namespace defines it with
//   what the first call needs besides.
// KESTOWE_LIBRARY_OBJECTS(LIST, file), in the same namespace, names the library's objects as LIST
// names functions and defines a function `name()` for each, which returns the object of the
// library (any thread; the first call opens the library and finds every object once, throws as
// Open and FindObject do, and every call until one succeeds tries again).
//==============================================================================

#define KESTOWE_LIBRARY_MEMBER(prefix, name) decltype(&::prefix##name) name;
#define KESTOWE_LIBRARY_FIND(prefix, name) reinterpret_cast<decltype(&::prefix##name)>(MSharedLibrary::Find(library, file, #prefix #name)),
#define KESTOWE_LIBRARY_FIND_OBJECT(prefix, name)                                                                                           \
    reinterpret_cast<decltype(&::prefix##name)>(MSharedLibrary::FindObject(library, file, #prefix #name)),
// `struct TYPE` of every address of LIST by name, and `ACCESSOR()`, which opens the library
// libraryFile and finds every address by FIND once for the process.
#define KESTOWE_LIBRARY_TABLE(TYPE, ACCESSOR, LIST, FIND, libraryFile)                                                                      \
    struct TYPE                                                                                                                             \
    {                                                                                                                                       \
        LIST(KESTOWE_LIBRARY_MEMBER)                                                                                                        \
    };                                                                                                                                      \
    const TYPE& ACCESSOR()                                                                                                                  \
    {                                                                                                                                       \
        static const TYPE table = [] {                                                                                                      \
            const char* file = libraryFile;                                                                                                 \
            void* library = MSharedLibrary::Open(file);                                                                                     \
            return TYPE{LIST(FIND)};                                                                                                        \
        }();                                                                                                                                \
        return table;                                                                                                                       \
    }
#define KESTOWE_LIBRARY_ENTRY(prefix, name)                                                                                                 \
    extern const decltype(&::prefix##name) name =                                                                                           \
        MSharedLibrary::EntryPoint<decltype(&::prefix##name)>([](auto... arguments) { return Loaded().name(arguments...); });
#define KESTOWE_LIBRARY_FUNCTIONS_LOADED_HERE(LIST, libraryFile)                                                                            \
    KESTOWE_LIBRARY_TABLE(LoadedFunctions, OpenedFunctions, LIST, KESTOWE_LIBRARY_FIND, libraryFile)                                        \
    const LoadedFunctions& Loaded();                                                                                                        \
    LIST(KESTOWE_LIBRARY_ENTRY)
#define KESTOWE_LIBRARY_FUNCTIONS(LIST, libraryFile)                                                                                        \
    KESTOWE_LIBRARY_FUNCTIONS_LOADED_HERE(LIST, libraryFile)                                                                                \
    const LoadedFunctions& Loaded()                                                                                                         \
    {                                                                                                                                       \
        return OpenedFunctions();                                                                                                           \
    }
#define KESTOWE_LIBRARY_OBJECT(prefix, name)                                                                                                \
    decltype(::prefix##name)& name()                                                                                                        \
    {                                                                                                                                       \
        return *FoundObjects().name;                                                                                                        \
    }
#define KESTOWE_LIBRARY_OBJECTS(LIST, libraryFile)                                                                                          \
    KESTOWE_LIBRARY_TABLE(LoadedObjects, FoundObjects, LIST, KESTOWE_LIBRARY_FIND_OBJECT, libraryFile)                                      \
    LIST(KESTOWE_LIBRARY_OBJECT)
