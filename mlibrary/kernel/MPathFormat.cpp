/*
 * Works on paths as plain text: the splitting functions cut at the last separator or dot, and the
 * joining ones build new texts from the pieces. GetCorrectPath and GetCurrentPath call each other,
 * and the recursion ends because GetCurrentPath passes on only texts that begin with '/'.
 * GetRelativePath builds its result through AppendPath and relies on its treatment of leading ".."
 * steps.
 */
#include "kernel/MPathFormat.h"

#include "kernel/MFileSystemRoot.h"
#include "kernel/MStringList.h"

#include <cstdlib>
#include <unistd.h>

namespace
{
bool IsSeparator(MChar c) noexcept
{
    return c == '/' || c == '\\';
}

/** The index of the last '/' or '\\', or -1. */
int FindLastSeparator(const MStringT<60>& path) noexcept
{
    for (int i = path.GetLength() - 1; i >= 0; --i)
        if (IsSeparator(path.GetAt(i)))
            return i;
    return -1;
}

int FindLastDot(const MStringT<60>& text) noexcept
{
    for (int i = text.GetLength() - 1; i >= 0; --i)
        if (text.GetAt(i) == '.')
            return i;
    return -1;
}

// Expects a base that ends in '/'. Matches "../" and "a/../" but not "x../", because the two dots
// must fill a whole component.
bool EndsWithUnresolvedStep(const MStringT<60>& base) noexcept
{
    const int length = base.GetLength();
    if (length == 3)
        return base.GetAt(0) == '.' && base.GetAt(1) == '.' && base.GetAt(2) == '/';
    return length > 3 && base.GetAt(length - 4) == '/' && base.GetAt(length - 3) == '.' && base.GetAt(length - 2) == '.' && base.GetAt(length - 1) == '/';
}

// ".." and "../x" are steps; "..x" is an ordinary name and must not climb.
bool BeginsWithStep(const MStringT<60>& tail) noexcept
{
    if (tail.GetLength() < 2 || tail.GetAt(0) != '.' || tail.GetAt(1) != '.')
        return false;
    return tail.GetLength() == 2 || tail.GetAt(2) == '/';
}
} // namespace

template <int Variant>
MStringT<60> MPathFormat<Variant>::AppendPath(MStringT<60> base, MStringT<60> tail)
{
    if (base.GetLength() == 1 && IsSeparator(base.GetAt(0)))
    {
        if (tail.IsEmpty() || tail.GetAt(0) == '/')
            return tail.IsEmpty() ? base : tail;
        base << tail;
        return base;
    }
    if (base.IsEmpty())
        return tail;
    if (tail.IsEmpty() || (tail.GetLength() == 1 && IsSeparator(tail.GetAt(0))))
        return base;
    if (base.GetAt(base.GetLength() - 1) != '/')
        base << '/';
    if (tail.GetAt(0) == '/')
        tail.Delete(0, 1);

    // From here the base ends in '/'. For "a/b/" and "../x" the tail becomes "x", the search stops
    // at index 1 and the base shrinks to "a/", giving "a/x". The length test stops at the root, so
    // "/a/" with "../../x" gives "/../x".
    while (base.GetLength() > 1 && BeginsWithStep(tail))
    {
        // A base that already ends in a step it could not resolve is not climbed out of.
        if (EndsWithUnresolvedStep(base))
            break;
        tail.Delete(0, tail.GetLength() == 2 ? 2 : 3);
        int previous = base.GetLength() - 2;
        while (previous >= 0 && base.GetAt(previous) != '/')
            --previous;
        if (previous < 0)
        {
            // The relative base is used up, so the steps still in the tail lead the result.
            base = MStringT<60>();
            break;
        }
        base = base.GetSubString(0, previous + 1); // never cut a shared or borrowed text in place
    }
    base << tail;
    return base;
}

template <int Variant>
MStringT<60> MPathFormat<Variant>::ExtractPath(const MStringT<60>& path)
{
    const int separator = FindLastSeparator(path);
    if (separator <= 0)
        return MStringT<60>("/");
    // Only the last separator is dropped with what follows it: "/a/b" gives "/a", while "/a/b/"
    // gives "/a/b".
    return path.GetSubString(0, separator);
}

template <int Variant>
MStringT<60> MPathFormat<Variant>::ExtractFileName(const MStringT<60>& path)
{
    const int separator = FindLastSeparator(path);
    if (separator < 0)
        return path;
    return path.GetSubString(separator + 1, path.GetLength() - separator - 1);
}

template <int Variant>
MStringT<60> MPathFormat<Variant>::ExtractExtension(const MStringT<60>& path)
{
    // Searching the file name alone keeps a dot in a folder name out of play: "/a.b/c" has no
    // extension.
    const MStringT<60> name = ExtractFileName(path);
    const int dot = FindLastDot(name);
    if (dot < 0)
        return MStringT<60>();
    return name.GetSubString(dot + 1, name.GetLength() - dot - 1);
}

template <int Variant>
MStringT<60> MPathFormat<Variant>::ExtractFileNameNoExt(const MStringT<60>& path)
{
    const MStringT<60> name = ExtractFileName(path);
    const int dot = FindLastDot(name);
    if (dot < 0)
        return name;
    // A name whose only dot comes first, such as ".profile", gives an empty text.
    return name.GetSubString(0, dot);
}

template <int Variant>
MStringT<60> MPathFormat<Variant>::ExtractFilePathNoExt(const MStringT<60>& path)
{
    const MStringT<60> extension = ExtractExtension(path);
    if (extension.IsEmpty())
        return path;
    // The extra 1 is the dot: "a/b.txt" has 7 characters and an extension of 3, so the first 3
    // remain, "a/b".
    return path.GetSubString(0, path.GetLength() - extension.GetLength() - 1);
}

template <int Variant>
MStringT<60> MPathFormat<Variant>::ChangeExtension(const MStringT<60>& path, const MStringT<60>& extension)
{
    MStringT<60> result = path;
    const int dot = FindLastDot(path);
    // A dot before the last separator belongs to a folder, so "/a.b/c" gets a new dot at its end.
    // Otherwise the existing dot is kept.
    if (dot >= 0 && dot > FindLastSeparator(path))
        result = path.GetSubString(0, dot + 1); // never cut a shared or borrowed text in place
    else
        result << '.';
    result << extension;
    return result;
}

template <int Variant>
MStringT<60> MPathFormat<Variant>::GetCorrectPath(MStringT<60> path)
{
    // The home folder and the current folder are put in front first and the whole result is
    // cleaned after, so that a result cleaned again comes back as it is: "~//" and a HOME of
    // "/home/x/" both give "/home/x", never a text that a second cleaning would still shorten.
    if (!path.IsEmpty() && path.GetAt(0) == '~')
    {
        // The home folder is UTF-8 text; a byte-wise reading would garble non-ASCII user names.
        MStringT<60> home = MFileSystemRoot::GetHome();
        home << path.GetSubString(1, path.GetLength() - 1);
        path = home;
    }
    // Must precede the test for a leading '/', so that a path beginning with '\\' counts as
    // absolute.
    path.ReplaceAll('\\', '/');
    // Also reached by a lone "~" when the home folder is empty; the GetAt(0) below needs a
    // character.
    if (path.IsEmpty())
        return MStringT<60>("/");
    if (path.GetAt(0) != '/')
    {
        MStringT<60> result = GetCurrentPath();
        // The current folder arrives normalised, so only the root "/" already ends in a separator;
        // adding another would give "//x".
        if (result.GetLength() != 1)
            result << '/';
        result << path;
        path = result;
    }
    int length = path.GetLength();
    // Stopping at length 1 keeps the root: "///" becomes "/", and "/a//" becomes "/a".
    while (length > 1 && path.GetAt(length - 1) == '/')
        --length;
    if (length != path.GetLength())
        path = path.GetSubString(0, length); // never cut a shared or borrowed text in place
    return path;
}

template <int Variant>
MStringT<60> MPathFormat<Variant>::GetCurrentPath()
{
    // With a null buffer and size 0, getcwd allocates the text itself, so it must be released with
    // free.
    char* folder = getcwd(nullptr, 0);
    if (!folder)
        return MStringT<60>("/");
    MStringT<60> result = MFileSystemRoot::FromNative(folder);
    std::free(folder);
    // Any other first character would make GetCorrectPath ask for the current folder again,
    // without end.
    if (result.IsEmpty() || result.GetAt(0) != '/')
        return MStringT<60>("/");
    return GetCorrectPath(result);
}

template <int Variant>
MStringT<60> MPathFormat<Variant>::GetRelativePath(const MStringT<60>& path, const MStringT<60>& base)
{
    if (path == base)
        return MStringT<60>();
    if (base.IsEmpty() || (base.GetLength() == 1 && base.GetAt(0) == '/'))
        return path;
    MStringList pathParts;
    MStringList baseParts;
    MSplit(path, '/', pathParts);
    MSplit(base, '/', baseParts);
    int common = 0;
    while (common < pathParts.Count && common < baseParts.Count && pathParts[common] == baseParts[common])
        ++common;
    if (common == 0)
        return path;
    // Parts a, b, c against a, d share one, giving "../b/c". Several base parts left over add up
    // to "../..", because AppendPath does not climb out of an unresolved step.
    MStringT<60> result;
    for (int i = common; i < baseParts.Count; ++i)
        result = AppendPath(result, MStringT<60>(".."));
    for (int i = common; i < pathParts.Count; ++i)
        result = AppendPath(result, pathParts[i]);
    return result;
}

template <int Variant>
MStringT<60> MPathFormat<Variant>::AppendExtension(MStringT<60> path, const MStringT<60>& extension)
{
    path << "." << extension;
    return path;
}

template <int Variant>
bool MPathFormat<Variant>::IsSamePath(const MStringT<60>& a, const MStringT<60>& b) noexcept
{
    const int length = a.GetLength();
    if (b.GetLength() != length)
        return false;
    for (int i = 0; i < length; ++i)
        if (a.GetAt(i) != b.GetAt(i))
            return false;
    return true;
}

// The member bodies are visible only here, so another Variant needs its own instantiation line to
// link.
template class MPathFormat<0>;
