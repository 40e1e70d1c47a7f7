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
