#pragma once

// The library's path grammar: splitting, joining, normalising and relating paths held in strings.

#include "kernel/MString.h"

/**
 * Static path operations; `MPathFormat<0>` is the one instance the library uses.
 *
 * The separator is '/'. The splitting operations (ExtractPath, ExtractFileName and what is built on
 * it, ChangeExtension) also accept '\\' and take the later of the last '/' and the last '\\'. A path
 * beginning with '/' is absolute, one beginning with '~' is relative to the home folder ("HOME"),
 * every other path to the process's current folder. Nothing here touches the file system except
 * GetCorrectPath and GetCurrentPath, which read the current folder and the home folder. No member
 * throws; any thread may call them.
 */
template <int Variant>
class MPathFormat
{
public:
    /**
     * The tail joined to the base with one '/' between them. Leading ".." steps of the tail climb
     * out of the base while the base has a folder to leave; surplus steps stay in the result
     * ("a/" with "../../x" gives "../x"). A base that is a single separator, an empty base and an
     * empty or single-separator tail are returned as they are joined, without resolution.
     */
    static MStringT<60> AppendPath(MStringT<60> base, MStringT<60> tail);

    /** The folder part: the text before the last separator; "/" when there is none or it is the first character. */
    static MStringT<60> ExtractPath(const MStringT<60>& path);

    /** The text after the last separator; the whole path when it has none; empty when it ends with one. */
    static MStringT<60> ExtractFileName(const MStringT<60>& path);

    /** The text after the last '.' of the file name ("profile" for ".profile"); empty without a dot. */
    static MStringT<60> ExtractExtension(const MStringT<60>& path);

    /** The file name up to (not including) its last '.'; the whole file name when it has no dot. */
    static MStringT<60> ExtractFileNameNoExt(const MStringT<60>& path);

    /** The path without its dot and extension when the extension is not empty; otherwise the path. */
    static MStringT<60> ExtractFilePathNoExt(const MStringT<60>& path);

    /**
     * The path with the text behind the last '.' of its file name replaced by `extension` (given
     * without its dot); a file name without a dot gets one. An empty extension leaves a trailing '.'.
     */
    static MStringT<60> ChangeExtension(const MStringT<60>& path, const MStringT<60>& extension);

    /**
     * The path followed by "." and the extension; the dot also comes when the extension is empty
     * ("a" gives "a."). Nothing checks whether the path already ends with the extension.
     */
    static MStringT<60> AppendExtension(MStringT<60> path, const MStringT<60>& extension);

    /**
     * The normalised absolute path: a leading '~' is replaced by the home folder
     * (MFileSystemRoot::GetHome; nothing when there is none), a relative path is put behind the
     * current folder, '\\' becomes '/', every trailing '/' is removed, and "" becomes "/".
     * ".", ".." and repeated separators inside the path are kept. A normalised path comes back
     * unchanged: normalising twice gives what normalising once gave.
     */
    static MStringT<60> GetCorrectPath(MStringT<60> path);

    /** The process's current folder, normalised; "/" when it cannot be read. */
    static MStringT<60> GetCurrentPath();

    /**
     * The path relative to the base folder: empty when both are equal (letter case and diacritics
     * ignored); the path itself when the base is empty or "/" or when the two share no leading
     * component; otherwise ".." for every base component left and then the path's own components.
     */
    static MStringT<60> GetRelativePath(const MStringT<60>& path, const MStringT<60>& base);

    /**
     * True when both texts are the same character for character. File and folder names on this
     * system differ by letter case ("Data" and "data" are two folders), so paths and names that
     * must find one object compare this way, not with the string's own equality, which ignores
     * case and diacritics.
     */
    static bool IsSamePath(const MStringT<60>& a, const MStringT<60>& b) noexcept;
};

extern template class MPathFormat<0>;
