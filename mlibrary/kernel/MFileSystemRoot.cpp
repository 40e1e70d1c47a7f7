#include "kernel/MFileSystemRoot.h"

#include "kernel/MBuffer.h"
#include "kernel/MPathFormat.h"
#include "kernel/MStringCompare.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace
{
// The macOS locations the system names by absolute path. Each maps with everything below it.
constexpr const char* SystemLocations[] = {
    "/Library", "/Applications", "/System/Library", "/Users", "/Volumes", "/tmp", "/etc/ssl/cert.pem",
};

MStringT<60> ReadEnvironment(const char* name)
{
    const char* value = std::getenv(name);
    if (!value)
        return MStringT<60>();
    return MFileSystemRoot::FromNative(value);
}

/** True when `path` is `folder` or lies below it; `ignoreCase` folds A-Z as macOS folders do. */
bool IsAtOrBelow(const MStringT<60>& path, const MStringT<60>& folder, bool ignoreCase)
{
    const int length = folder.GetLength();
    if (length == 0 || path.GetLength() < length)
        return false;
    if (ignoreCase)
    {
        if (CompareStrings(path, 0, folder, 0, length) != 0)
            return false;
    }
    else
    {
        for (int i = 0; i < length; ++i)
            if (path.GetAt(i) != folder.GetAt(i))
                return false;
    }
    return path.GetLength() == length || path.GetAt(length) == '/' || folder.GetAt(length - 1) == '/';
}
} // namespace

MStringT<60> MFileSystemRoot::GetRoot()
{
    MStringT<60> root = ReadEnvironment("KESTOWE_ROOT");
    while (root.GetLength() > 0 && root.GetAt(root.GetLength() - 1) == '/')
        root.SetLength(root.GetLength() - 1);
    return root;
}

MStringT<60> MFileSystemRoot::GetHome()
{
    return ReadEnvironment("HOME");
}

MStringT<60> MFileSystemRoot::MapPath(const MStringT<60>& path)
{
    if (path.GetLength() == 0 || path.GetAt(0) != '/')
        return path;
    const MStringT<60> root = GetRoot();
    if (root.IsEmpty() || IsAtOrBelow(path, root, false))
        return path;
    const MStringT<60> home = GetHome();
    if (home.GetLength() > 1 && IsAtOrBelow(path, home, false))
        return path;
    for (const char* location : SystemLocations)
    {
        const MStringT<60> folder = MStringT<60>::FromStaticText(location);
        if (!IsAtOrBelow(path, folder, true))
            continue;
        // The macOS volume ignores letter case; the native copy below the root is spelled as the
        // system spells it, so "/users" and "/Users" reach the same folder.
        MStringT<60> result = root;
        result << folder << path.GetSubString(folder.GetLength(), path.GetLength() - folder.GetLength());
        return result;
    }
    return path;
}

std::string MFileSystemRoot::GetNativePath(const MStringT<60>& path)
{
    return MapPath(MPathFormat<0>::GetCorrectPath(path)).GetSTDString();
}

MStringT<60> MFileSystemRoot::FromNative(const char* nativePath)
{
    MBuffer bytes;
    bytes.Attach(nativePath, static_cast<int64_t>(std::strlen(nativePath)));
    MStringT<60> result;
    result.SetUTF8(bytes);
    return result;
}
