#pragma once

// Libraries that the program opens when it first calls them rather than when it starts: each
// stays open for the rest of the process.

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
} // namespace MSharedLibrary

//==============================================================================
// Entry points of such a library. LIST(X) names each function as X(prefix, name): X(SDL_, Quit)
// for SDL_Quit. Within a namespace that declares `void Load();`, KESTOWE_LIBRARY_FUNCTIONS
// defines a pointer `name` of each function's type, which calls Load first and then the function
// that Load has put in its place, and `OpenFunctions()`, which opens the library and points every
// entry at its function (none changes when one is missing). Load calls OpenFunctions once it
// succeeds, and whatever else the first call needs.
//==============================================================================

#define KESTOWE_LIBRARY_ENTRY(prefix, name)                                                                                                 \
    decltype(&::prefix##name) name = [](auto... arguments) {                                                                               \
        Load();                                                                                                                             \
        return name(arguments...);                                                                                                          \
    };
#define KESTOWE_LIBRARY_FIND(prefix, name) void* const name##Address = MSharedLibrary::Find(library, file, #prefix #name);
#define KESTOWE_LIBRARY_SET(prefix, name) name = reinterpret_cast<decltype(&::prefix##name)>(name##Address);
#define KESTOWE_LIBRARY_FUNCTIONS(LIST, libraryFile)                                                                                        \
    LIST(KESTOWE_LIBRARY_ENTRY)                                                                                                             \
    void OpenFunctions()                                                                                                                    \
    {                                                                                                                                       \
        const char* file = libraryFile;                                                                                                     \
        void* library = MSharedLibrary::Open(file);                                                                                         \
        LIST(KESTOWE_LIBRARY_FIND)                                                                                                          \
        LIST(KESTOWE_LIBRARY_SET)                                                                                                           \
    }
