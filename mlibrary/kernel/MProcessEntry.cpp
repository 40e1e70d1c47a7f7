#include "kernel/MProcess.h"

#include "kernel/MAccount.h"
#include "kernel/MException.h"
#include "kernel/MFile.h"
#include "kernel/MFileSystemRoot.h"
#include "kernel/MGlobals.h"
#include "kernel/MLock.h"
#include "kernel/MModule.h"
#include "kernel/MPathFormat.h"
#include "kernel/MPlatformServices.h"
#include "kernel/MStringFormatter.h"
#include "kernel/MStringList.h"

#include <clocale>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

MHashMapStringT<MModule, 2> ModuleInstances;

namespace
{
using Path = MPathFormat<0>;

// Arguments longer than this many characters are cut.
constexpr size_t ArgumentLimit = 2047;

// A chain of links longer than this is taken to be a loop (the kernel's own limit is 40).
constexpr int LinkLimit = 40;

//==================================================================================================
// The executable's path
//
// argv[0] and the links on the way are native paths of this machine, so they are resolved with
// the system's own calls, without the library's mapping of macOS folders.

/** The native bytes of a path the system gave (ToNative); nothing for a text no file name holds. */
std::optional<std::string> NativeBytes(const MStringT<60>& path)
{
    try
    {
        return MFileSystemRoot::ToNative(path);
    }
    catch (MException&)
    {
        return std::nullopt;
    }
}

bool NativeExists(const MStringT<60>& path)
{
    const std::optional<std::string> native = NativeBytes(path);
    struct stat status;
    return native && stat(native->c_str(), &status) == 0;
}

/** The text of the symbolic link at `path`; nothing when the path is no link. */
std::optional<MStringT<60>> ReadLink(const MStringT<60>& path)
{
    const std::optional<std::string> bytes = NativeBytes(path);
    if (!bytes)
        return std::nullopt;
    const std::string& native = *bytes;
    std::string buffer(1024, '\0');
    for (;;)
    {
        const ssize_t length = readlink(native.c_str(), buffer.data(), buffer.size());
        if (length < 0)
            return std::nullopt;
        if (static_cast<size_t>(length) < buffer.size())
        {
            buffer.resize(static_cast<size_t>(length));
            return MFileSystemRoot::FromNative(buffer.c_str());
        }
        buffer.assign(buffer.size() * 2, '\0');
    }
}

/** The first existing PATH entry joined with the program name; the name itself when none exists. */
MStringT<60> SearchPath(const MStringT<60>& program)
{
    MStringList entries;
    MGetEnvVariable(MStringT<60>("PATH")).Split(MChar(MFile::PATHSeparator), entries);
    for (const MStringT<60>& entry : entries)
    {
        if (entry.IsEmpty())
            continue;
        const MStringT<60> candidate = Path::AppendPath(entry, program);
        if (NativeExists(candidate))
            return candidate;
    }
    return program;
}

/** The path without its "." components ("/a/./b" and "./b" lose the "./"). */
MStringT<60> RemoveDotComponents(MStringT<60> path)
{
    for (int i = 0; i + 1 < path.GetLength();)
    {
        const bool atStart = i == 0 || path.GetAt(i - 1).Code == u'/';
        if (atStart && path.GetAt(i).Code == u'.' && path.GetAt(i + 1).Code == u'/')
            path.Delete(i, 2);
        else
            ++i;
    }
    return path;
}

/**
 * The program's own path: argv[0] when it holds a '/'; otherwise (the program was found through
 * PATH) the kernel's record of the executable, or a PATH search when the kernel does not tell.
 * Then every symbolic link is followed, a relative link text taken relative to the link's folder.
 */
MStringT<60> ResolveExecutable(const char* argument)
{
    MStringT<60> path = MFileSystemRoot::FromNative(argument);
    if (path.SearchCST(MStringT<60>("/"), 0) < 0)
    {
        const MStringT<60> self = MGetExecutablePath();
        path = self.IsEmpty() ? SearchPath(path) : self;
    }
    for (int hop = 0; hop < LinkLimit; ++hop)
    {
        std::optional<MStringT<60>> target = ReadLink(path);
        if (!target)
            break;
        if (target->IsEmpty() || target->GetAt(0).Code != u'/')
            target = Path::AppendPath(Path::ExtractPath(path), *target);
        path = *target;
    }
    return RemoveDotComponents(Path::GetCorrectPath(path));
}

//==================================================================================================
// Arguments

/** The text cut after `limit` characters (a surrogate pair counts as one and is never split). */
MStringT<60> KeepCharacters(const MStringT<60>& text, size_t limit)
{
    size_t characters = 0;
    int units = 0;
    while (units < text.GetLength() && characters < limit)
    {
        const char16_t unit = text.GetAt(units).Code;
        units += unit >= 0xD800 && unit <= 0xDBFF && units + 1 < text.GetLength() ? 2 : 1;
        ++characters;
    }
    return units == text.GetLength() ? text : text.GetSubString(0, units);
}

/**
 * The argument decoded as native text (MFileSystemRoot::FromNative, the one decoder of what the
 * system gives), whatever the locale: UTF-8 is its characters and every other byte is carried,
 * so that no argument is lost and a file name reaches the file system with the bytes it had. At
 * most ArgumentLimit characters are kept.
 */
MStringT<60> ConvertArgument(const char* argument)
{
    return KeepCharacters(MFileSystemRoot::FromNative(argument), ArgumentLimit);
}
} // namespace

//==================================================================================================
// Registry

MModule* MCreateModule(const MStringT<60>& name)
{
    MLockerT<1> lock(MGlobalsInstance.GeneralLock);
    if (MModule* module = ModuleInstances.Get(name))
        return module;
    // No signal-processing kit needs a processor-specific set-up before the first module: the
    // library's vector kernels choose their variant themselves (kernel/MDispatch.h).
    MModule* module = MCreateModuleInstance(name);
    if (module == nullptr)
        throw MException::General(MStringT<60>::Format("Module \"{0}\" could not be created.").arg(name));
    ModuleInstances.Add(name, module);
    module->Initialize();
    return module;
}

//==================================================================================================
// Entry point

int MStartProcess(int argc, char** argv)
{
    // A relative root would move the system's folders with the current folder, and one that is
    // no folder would have them made somewhere nobody meant: refuse it before anything touches a
    // file. Then each folder variable is taken as the folder it names, before the module's
    // construction first asks for a folder, so that every use sees the one spelling.
    try
    {
        MFileSystemRoot::CheckRoot();
        MFileSystemRoot::ResolveFolderVariables();
    }
    catch (MException& exception)
    {
        MShowMessageBox(exception.GetMessage());
        return -1;
    }

    // A process run as root whose home belongs to another account works there with that
    // account's rights (its threads start with them too): what it makes there is that account's,
    // and the kernel refuses what that account may not do. The work in the machine's own folders
    // takes the process's own account where it is done.
    std::optional<MActingAs> actingForHome;
    try
    {
        const MAccount home = MFileSystemRoot::GetHomeAccount();
        if (home != MAccount::GetProcess())
            actingForHome.emplace(home);
    }
    catch (MException& exception)
    {
        MShowMessageBox(exception.GetMessage());
        return -1;
    }

    MModule* module = MCreateModule(MStringT<60>());

    if (argc > 0 && argv[0] != nullptr && argv[0][0] != 0)
    {
        MStringT<60> path = ResolveExecutable(argv[0]);
        if (NativeExists(path))
        {
            const int marker = path.SearchT(MStringT<60>("/Contents/MacOS"), 0);
            if (marker >= 0)
                path.Delete(marker, path.GetLength() - marker);
            module->BundlePath = path;
        }
    }

    int exitCode = -1;
    bool initialized = false;
    try
    {
        // The locale is the character set of the console, which messages are written in; the
        // arguments are native text whatever it is.
        std::setlocale(LC_CTYPE, "");
        for (int i = 1; i < argc; ++i)
            module->Arguments.Add(ConvertArgument(argv[i]));
        module->Initialize();
        initialized = true;
    }
    catch (MException& exception)
    {
        MShowMessageBox(exception.GetMessage());
    }
    if (initialized)
    {
        try
        {
            exitCode = module->Main();
        }
        catch (MException&)
        {
            // Main reports its own failures; the exit code says that it failed.
            exitCode = -1;
        }
    }

    {
        MLockerT<1> lock(MGlobalsInstance.GeneralLock);
        ModuleInstances.Clear();
    }
    MGlobalsInstance.Destroy();
    return exitCode;
}
