#pragma once

// Where the system's folders live on this machine. The program names its fixed folders the way
// the installer's users know them ("/Library/Audio/Plug-Ins", "/Applications", "/Users/Shared",
// "~/Library/…"); this is the one place that turns such a name into the folder the operating
// system really has. Nothing else in the library knows about the root folder.

#include "kernel/MString.h"

#include <string>

/**
 * The file-system root of the process and the translation of library paths into native paths.
 *
 * The root folder is the value of the environment variable "KESTOWE_ROOT" (unset or empty: "/").
 * The system folders "/Library", "/Applications", "/System/Library", "/Users", "/Volumes", "/tmp"
 * and the CA bundle "/etc/ssl/cert.pem" (and everything below them) resolve below that root; "~"
 * resolves to the home folder "HOME". All other absolute paths are native already and stay as they
 * are. The environment is read on every call, so tests may point both variables at temporary
 * folders at any time. Stateless; any thread may call every member.
 */
class MFileSystemRoot
{
public:
    /** The root folder without a trailing '/' ("" when the root is "/"), decoded from UTF-8. */
    static MStringT<60> GetRoot();

    /** The home folder ("HOME" decoded from UTF-8; empty when it is not set). */
    static MStringT<60> GetHome();

    /**
     * Maps a normalised absolute path to the native path: a path naming a system folder gets the
     * root in front of it. Paths already below the root, below the home folder, or outside the
     * system folders come back unchanged, so mapping a mapped path again changes nothing.
     * A relative path is returned unchanged.
     */
    static MStringT<60> MapPath(const MStringT<60>& path);

    /**
     * The native path as UTF-8 bytes for a POSIX call: the path is normalised
     * (MPathFormat<0>::GetCorrectPath: relative paths, '~' and '\\' are accepted) and mapped.
     * Every file-system call of the library passes its path through here.
     */
    static std::string GetNativePath(const MStringT<60>& path);

    /** The path that native UTF-8 bytes spell (malformed bytes as the UTF-8 codec decides). */
    static MStringT<60> FromNative(const char* nativePath);
};
