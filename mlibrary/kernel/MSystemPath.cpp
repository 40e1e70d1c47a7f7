#include "kernel/MSystemPath.h"

#include "kernel/MException.h"
#include "kernel/MFileSystemRoot.h"
#include "kernel/MLock.h"
#include "kernel/MPathFormat.h"
#include "kernel/MRand.h"
#include "kernel/MStringFormatter.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace
{
// The table reads the name from here rather than from MCompany, so that it never depends on the
// order in which the statics of different source files are initialised.
constexpr char CompanyName[] = "Brenmoor";
} // namespace

const MStringT<60> MCompany(CompanyName);
const MStringT<60> MCompanyWWW("https://www.brenmoor.com");

const char* const MFile::SystemPath::Names[MFile::SystemPath::Count] = {
    "data",         "userdata", "user",  "documents", "userdocuments", "programfiles",
    "components",   "startmenu", "userstartmenu", "startmenuprograms", "userstartmenuprograms", "desktop",
    "userdesktop",  "system",   "lib",   "fonts",     "download",      "mymusic",
    "myvideo",      "mypictures", "temp", "logs",
};

namespace
{
using Path = MPathFormat<0>;

void FillTable(MStringT<60>* values)
{
    MStringT<60> data("/Library/Application Support/");
    data << CompanyName;
    MStringT<60> userData("~/Library/Application Support/");
    userData << CompanyName;
    const auto below = [](const MStringT<60>& folder, const char* tail) {
        MStringT<60> result = folder;
        result << tail;
        return result;
    };
    using S = MFile::SystemPath;
    values[S::Data] = data;
    values[S::UserData] = userData;
    values[S::User] = MStringT<60>("~");
    values[S::Documents] = MStringT<60>("/Users/Shared/Documents");
    values[S::UserDocuments] = MStringT<60>("~/Documents");
    values[S::ProgramFiles] = MStringT<60>("/Applications");
    values[S::Components] = MStringT<60>("/System/Library");
    values[S::StartMenu] = below(data, "/Menu");
    values[S::UserStartMenu] = below(userData, "/Menu");
    values[S::StartMenuPrograms] = below(data, "/Menu");
    values[S::UserStartMenuPrograms] = below(userData, "/Menu");
    values[S::Desktop] = MStringT<60>("~/Desktop");
    values[S::UserDesktop] = MStringT<60>("~/Desktop");
    values[S::System] = below(data, "/LIB");
    values[S::Lib] = below(data, "/LIB");
    values[S::Fonts] = MStringT<60>("/Library/Fonts");
    values[S::Download] = MStringT<60>("~/Downloads");
    values[S::MyMusic] = MStringT<60>("~/Music");
    values[S::MyVideo] = MStringT<60>("~/Movies");
    values[S::MyPictures] = MStringT<60>("~/Pictures");
    values[S::Temp] = below(data, "/tmp");
    values[S::Logs] = MStringT<60>("~/Desktop/Logs");
    // The stored entry is the folder as this machine has it: the macOS folders below the root.
    for (int i = 0; i < S::Count; ++i)
        values[i] = MFileSystemRoot::MapPath(Path::GetCorrectPath(values[i]));
}

/** Creates the file exclusively; false when something already stands at the path. */
bool CreateExclusively(const MStringT<60>& path)
{
    const std::string native = MFileSystemRoot::GetNativePath(path);
    const int handle = open(native.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (handle >= 0)
    {
        close(handle);
        return true;
    }
    if (errno == EEXIST)
        return false;
    throw MException::OpenFailure(
        MStringT<60>::Format(
            "File \"{0}\" could not be created. Make sure there is no write-protected file already existing.")
            .arg(path));
}
} // namespace

namespace
{
/** The folders once worked out; guarded by ValuesLock. */
struct Table
{
    MStringT<60> Values[MFile::SystemPath::Count];
    bool Filled = false;
};

// Made on first use, never at load: a static initialiser of another source file that asked for a
// folder before this file's statics were constructed would otherwise have its table emptied
// again. Never destroyed, so that destructors of other statics may still ask.
Table& GetTable()
{
    static Table* table = new Table();
    return *table;
}

constinit MLock ValuesLock;
} // namespace

void MFile::SystemPath::ForgetForTesting()
{
    MLockerT<1> locker(ValuesLock);
    GetTable().Filled = false;
}

MStringT<60> MFile::SystemPath::Peek(Enum value)
{
    MLockerT<1> locker(ValuesLock);
    Table& table = GetTable();
    if (!table.Filled)
    {
        table.Filled = true;
        FillTable(table.Values);
    }
    return table.Values[value];
}

MStringT<60> MFile::SystemPath::Get(Enum value)
{
    const MStringT<60> copy = Peek(value);
    if (!MFile::Exists(copy))
        MFile::CreatePath(copy);
    if (value == Logs)
        MFile::CreatePath(copy);
    return copy;
}

MStringT<60> MFile::GetLogPath(const MStringT<60>& name)
{
    return MPathFormat<0>::AppendPath(SystemPath::Get(SystemPath::Logs), name);
}

MStringT<60> MFile::GetTemporaryFileName(char sequential, const MStringT<60>& ending)
{
    const MStringT<60> folder = SystemPath::Get(SystemPath::Temp);
    if (sequential)
    {
        for (unsigned counter = 0;; ++counter)
        {
            MStringT<60> candidate = folder;
            candidate << '/';
            if (counter > 0)
                candidate << MStringT<60>(counter);
            candidate << ending;
            if (MFile::Exists(candidate))
            {
                try
                {
                    MFile::Delete(candidate);
                }
                catch (MException&)
                {
                    // A stale file that cannot be removed only moves the counter on.
                }
            }
            if (CreateExclusively(candidate))
                return candidate;
        }
    }
    for (;;)
    {
        const int32_t draw = static_cast<int32_t>(MRandT<MRandBase, unsigned int>::Global.Draw());
        const long long number = draw < 0 ? -static_cast<long long>(draw) : draw;
        MStringT<60> candidate = Path::AppendPath(folder, MStringT<60>(number));
        candidate << ending;
        // Created here with O_EXCL, so a name is handed out only once, even to concurrent callers.
        if (CreateExclusively(candidate))
            return candidate;
    }
}
