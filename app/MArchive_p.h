#pragma once

#include <archive.h>
#include <archive_entry.h>

//==============================================================================
// The libarchive functions that unpack zipped folders and the program's updates. The program
// does not link libarchive: it is opened at the first call of any of them, so that a run that
// unpacks nothing loads neither it nor its XML, ICU and compression libraries.
//==============================================================================

// Every function called (kernel/MSharedLibrary.h).
#define KESTOWE_ARCHIVE_FUNCTIONS(X)                                                                                                        \
    X(archive_, entry_filetype)                                                                                                             \
    X(archive_, entry_hardlink)                                                                                                             \
    X(archive_, entry_mtime)                                                                                                                \
    X(archive_, entry_pathname)                                                                                                             \
    X(archive_, read_data)                                                                                                                  \
    X(archive_, read_free)                                                                                                                  \
    X(archive_, read_new)                                                                                                                   \
    X(archive_, read_next_header)                                                                                                           \
    X(archive_, read_open_fd)                                                                                                               \
    X(archive_, read_open_memory)                                                                                                           \
    X(archive_, read_support_format_zip)

/** The libarchive entry points: MArchive::read_new is archive_read_new. Any thread. */
namespace MArchive
{
#define KESTOWE_ARCHIVE_DECLARE(prefix, name) extern const decltype(&::prefix##name) name;
KESTOWE_ARCHIVE_FUNCTIONS(KESTOWE_ARCHIVE_DECLARE)
#undef KESTOWE_ARCHIVE_DECLARE
} // namespace MArchive
