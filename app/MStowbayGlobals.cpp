#include "app/MStowbayGlobals.h"

#include "kernel/MAccount.h"
#include "kernel/MDamagedFile.h"
#include "kernel/MDateTime.h"
#include "kernel/MException.h"
#include "kernel/MFile.h"
#include "kernel/MFileStream.h"
#include "kernel/MFileSystemRoot.h"
#include "kernel/MPathFormat.h"
#include "kernel/MProcess.h"
#include "kernel/MStringCompare.h"
#include "kernel/MStringFormatter.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

MStringT<60> StowbayStr("Kestowe");
const char* const STOWBAYVERSION = "03.00";

namespace
{
// The maker's servers; KESTOWE_SERVER replaces both for a test or a mirror.
constexpr const char* DefaultMainServer = "https://www.brenmoor.com";
constexpr const char* DefaultServer = "https://downloads.brenmoor.com";

// A certificate file larger than this is no bundle of a private CA.
constexpr std::int64_t MaximalCertificateFileSize = 4 << 20;
} // namespace

MStringT<60> GetCommandName()
{
    const MStringT<60> program = MPathFormat<0>::ExtractFileName(MGetExecutablePath());
    return program.IsEmpty() ? StowbayStr : program;
}

MStringT<60> MainServer(DefaultMainServer);
MStringT<60> Server(DefaultServer);
MLock LogLock;
MStringT<60> SettingsPath;
MStringT<60> DownloadPath;
MHTTPStream::MDownloadProgress CurrentDownload;
bool OfflineMode = false;
bool OfflineDataLoaded = false;
bool SilentInstall = false;
bool SilentUninstall = false;
bool MossdeckSilent = false;
bool SilentProcessAll = false;
MStringList SilentInstallList;
int32_t SilentReturnErrCode = 0;
bool RunOsaScriptToFixPermissions = false;
bool SilentRepairRefusalSaid = false;
bool RepairLogRefusalSaid = false;
std::set<std::string> RepairLeftNamed;
MStringT<60> RewriteErrorMessage(
    "<b>Could not rewrite file</b><p><p singleline=1>{0}<p><p>Make sure all applications have been closed. Try switching "
    "off your DAW or restarting your computer and trying again.<p><p>Click <cred>Try again</cred> to retry installing the "
    "file.<p>Click <cred>Ignore</cred> to continue without installing the file.<p>Click <cred>Cancel</cred> to abort the "
    "installation.<p><p>Consider restarting your computer and trying again, especially on Mac OS X Sierra or newer. If it "
    "won't help, please contact our support.<p><p><i>Error: {1}");

//==================================================================================================
// Servers

namespace
{
/**
 * The base address `text` without trailing "/", or an exception naming `variable`: an https
 * address of printable ASCII with a host, and neither query nor fragment, since paths are
 * appended to it as they stand.
 */
MStringT<60> CheckServerAddress(const MStringT<60>& variable, MStringT<60> text)
{
    const MStringT<60> scheme("https://");
    bool valid = text.GetLength() > scheme.GetLength() && CompareStrings(text, 0, scheme, 0, scheme.GetLength()) == 0;
    for (int i = 0; valid && i < text.GetLength(); ++i)
    {
        const char16_t c = text.GetAt(i).Code;
        valid = c > 32 && c < 127 && c != '?' && c != '#' && c != '\\' && c != '"' && c != '<' && c != '>';
    }
    while (valid && text.GetLength() > scheme.GetLength() && text.GetAt(text.GetLength() - 1) == '/')
        text.SetLength(text.GetLength() - 1);
    if (valid)
        valid = text.GetLength() > scheme.GetLength() && text.GetAt(scheme.GetLength()) != '/';
    if (!valid)
        throw MException::InvalidArgument(MStringT<60>::Format("{0} must be an https address such as https://downloads.example.com; \"{1}\" is not one.")
                                              .arg(variable)
                                              .arg(text));
    return text;
}

/**
 * The PEM text of the certificate file at the absolute native path `path`, or an exception naming
 * it. It is opened as a store is, without waiting: whatever else stands at the name (a pipe, a
 * device, a folder, a link) is refused with the reason before anything is read.
 */
std::string ReadCertificateFile(const MStringT<60>& path)
{
    if (path.IsEmpty() || path.GetAt(0) != '/')
        throw MException::InvalidArgument(MStringT<60>::Format("KESTOWE_CA_FILE must be an absolute path; \"{0}\" is not.").arg(path));
    std::string pem;
    MFileStream file;
    MStringT<60> reason;
    const MDamagedFile::Result read = MDamagedFile::ReadBytes(pem, file, AT_FDCWD, MFileSystemRoot::ToNative(path), path, reason, MaximalCertificateFileSize);
    file.Close();
    if (read == MDamagedFile::Result::Missing)
        reason = MStringT<60>(std::strerror(ENOENT));
    if (read != MDamagedFile::Result::Loaded)
        throw MException::OpenFailure(MStringT<60>::Format("The certificate file \"{0}\" of KESTOWE_CA_FILE cannot be read ({1}).").arg(path).arg(reason));
    if (pem.find("-----BEGIN CERTIFICATE-----") == std::string::npos)
        throw MException::OpenFailure(MStringT<60>::Format("The certificate file \"{0}\" of KESTOWE_CA_FILE holds no PEM certificate.").arg(path));
    return pem;
}
} // namespace

void ConfigureServers()
{
    const MStringT<60> server = MGetEnvVariable(MStringT<60>("KESTOWE_SERVER"));
    if (server.IsEmpty())
    {
        MainServer = DefaultMainServer;
        Server = DefaultServer;
    }
    else
    {
        Server = CheckServerAddress(MStringT<60>("KESTOWE_SERVER"), server);
        MainServer = Server;
    }
    const MStringT<60> certificates = MGetEnvVariable(MStringT<60>("KESTOWE_CA_FILE"));
    {
        // The file the environment names is read with the process's own rights, not a home's account's.
        const MActingAs acting(MAccount::GetProcess());
        MHTTPStream::SetAdditionalCertificates(certificates.IsEmpty() ? std::string() : ReadCertificateFile(certificates));
    }
    // A run as root for another account's home may have been handed that account's environment
    // (sudo --preserve-env): what the server sends decides what root writes and deletes in the
    // machine's folders, so the administrator is told which server and certificates he trusts.
    if ((server.IsEmpty() && certificates.IsEmpty()) || ::geteuid() != 0 || MFileSystemRoot::GetHomeAccount() == MAccount::GetProcess())
        return;
    MStringT<60> trusted = server.IsEmpty() ? MStringT<60>::Format("the vendor's server {0}").arg(Server)
                                            : MStringT<60>::Format("the server {0} of KESTOWE_SERVER").arg(Server);
    if (!certificates.IsEmpty())
        trusted = MStringT<60>::Format("{0} and the certificates of KESTOWE_CA_FILE \"{1}\"").arg(trusted).arg(certificates);
    WriteErrorToLog(MStringT<60>::Format("Warning: This run as root works for the home \"{0}\" of another account and trusts {1}, as the "
                                         "environment names them: what that server sends is written and removed in the machine's "
                                         "folders with root's rights.")
                        .arg(MFileSystemRoot::GetHome())
                        .arg(trusted));
}

//==================================================================================================
// Folders

MStringT<60> GetSettingsFile(const MStringT<60>& name)
{
    return MPathFormat<0>::AppendPath(SettingsPath, name);
}

namespace
{
/**
 * The system's reason why the account that controls the folder `native` may not create files in
 * it (missing, no folder, closed to it, immutable, on a read-only file system, a link on its way
 * that the work may not follow); empty when it may. The folder is reached the one way
 * (MFileSystemRoot::Reach), with `make` made first.
 */
MStringT<60> GetReachedFolderWriteProblem(const std::string& native, bool make)
{
    const MReachedFolder folder = MFileSystemRoot::Reach(MFileSystemRoot::FromNative(native.c_str()), make);
    if (folder.Handle < 0 || !folder.Missing.empty())
        return MStringT<60>(std::strerror(folder.Handle < 0 ? folder.Error : ENOENT));
    {
        const MActingAs acting(folder.Account);
        if (::faccessat(folder.Handle, ".", W_OK | X_OK, AT_EACCESS) != 0)
            return MStringT<60>(std::strerror(errno));
    }
    // The files kept in it must have paths the system takes, or each would fail on its own.
    if (!MFileSystemRoot::LeavesRoomForNames(native))
        return MStringT<60>(std::strerror(ENAMETOOLONG));
    return MStringT<60>();
}
} // namespace

MStringT<60> GetFolderWriteProblem(const MStringT<60>& folder)
{
    std::string native;
    try
    {
        native = MFileSystemRoot::GetNativePath(folder);
    }
    catch (MException& exception)
    {
        return exception.GetMessage();
    }
    // Made folder by folder, so that the reason is the system's own for the first one that fails.
    return GetReachedFolderWriteProblem(native, true);
}

MStringT<60> GetLinkedStoreWriteProblem(const MStringT<60>& path)
{
    try
    {
        const MStringT<60> written = MFile::FollowLinks(path);
        const std::string folder = MFileSystemRoot::GetNativePath(MPathFormat<0>::ExtractPath(written));
        // A save within the store's own folder is that folder's, which the run has checked.
        if (folder == MFileSystemRoot::GetNativePath(MPathFormat<0>::ExtractPath(MPathFormat<0>::GetCorrectPath(path))))
            return MStringT<60>();
        const MStringT<60> reason = GetReachedFolderWriteProblem(folder, false);
        if (reason.IsEmpty())
            return reason;
        return MStringT<60>::Format("It is a link to \"{0}\", whose folder \"{1}\" cannot be written: {2}.")
            .arg(written)
            .arg(MPathFormat<0>::ExtractPath(written))
            .arg(reason);
    }
    catch (MException&)
    {
        // A chain that cannot be followed (a loop, a link that cannot be read) leads no save
        // anywhere: the load keeps it aside as it keeps whatever is no whole store, and the save
        // writes the file at its name.
        return MStringT<60>();
    }
}

//==================================================================================================
// Saving the stores

namespace
{
/** Held over SaidSaveFailures. */
std::mutex SaveFailuresLock;
/** The failed saves said in this run: each store's path and the sentence said last (until a save of it succeeds). */
std::map<std::string, std::string> SaidSaveFailures;
/** A save of a store has failed in this run. */
std::atomic<bool> StoreSaveFailed{false};

/** The sentence of a store that cannot be saved. */
MStringT<60> DescribeFailedSave(const MStringT<60>& path, const char* kind, const MStringT<60>& reason)
{
    return MStringT<60>::Format("The {0} \"{1}\" cannot be saved ({2}); it keeps what it held before.")
        .arg(MStringT<60>(kind))
        .arg(MPathFormat<0>::GetCorrectPath(path))
        .arg(reason);
}
} // namespace

void ReportFailedSave(const MStringT<60>& path, const char* kind, const MStringT<60>& reason)
{
    StoreSaveFailed = true;
    const MStringT<60> sentence = DescribeFailedSave(path, kind, reason);
    {
        std::lock_guard<std::mutex> lock(SaveFailuresLock);
        std::string& said = SaidSaveFailures[MPathFormat<0>::GetCorrectPath(path).GetSTDString()];
        if (said == sentence.GetSTDString())
            return;
        said = sentence.GetSTDString();
    }
    WriteErrorToLog(MStringT<60>("Error: ") << sentence);
}

MStoreSave SaveStore(const MStringT<60>& path, const char* kind, const std::function<void(MStream& file)>& write, const MFile::InOneStep& how,
                     MFailedSave failure)
{
    bool written = false;
    try
    {
        written = MFile::WriteInOneStep(path, write, how);
    }
    catch (MException& exception)
    {
        if (failure == MFailedSave::Said)
        {
            ReportFailedSave(path, kind, exception.GetMessage());
            return MStoreSave::Failed;
        }
        StoreSaveFailed = true;
        const MStringT<60> sentence = DescribeFailedSave(path, kind, exception.GetMessage());
        // The system's reason goes with it: a caller tells a failure that may pass from one that cannot.
        if (const int error = MSystemFailure::SystemErrorOf(exception); error != 0)
            throw MSystemFailure(sentence, error);
        throw MException(exception.GetTitle(), sentence, exception.GetCode());
    }
    {
        std::lock_guard<std::mutex> lock(SaveFailuresLock);
        SaidSaveFailures.erase(MPathFormat<0>::GetCorrectPath(path).GetSTDString());
    }
    return written ? MStoreSave::Written : MStoreSave::Unchanged;
}

bool HasStoreSaveFailed()
{
    return StoreSaveFailed.load();
}

//==================================================================================================
// Log

namespace
{
// The log is forced to the disk at most this often: a sync per line made it the slowest part of a
// start. A line reaches the kernel whole, at once, so a crashed or killed process loses none;
// only a crash of the whole machine can lose the lines of the last interval.
constexpr auto LogSyncInterval = std::chrono::seconds(1);

/** When the log was last forced to the disk (under LogLock). */
std::chrono::steady_clock::time_point LastLogSync;

/** Forces the log to the disk (under LogLock, the log open). */
void SyncLog()
{
    Log.Flush();
    LastLogSync = std::chrono::steady_clock::now();
}

/** The lines gathered by the thread's outermost MLogBatch; null while none lives. */
thread_local std::string* BatchedLines = nullptr;
/** Whether BatchedLines is an MLogCapture's, which keeps its lines until its owner hands them on. */
thread_local bool CapturingLines = false;

constexpr size_t MaximalBatchedBytes = 64 << 10;

/** Hands `bytes` to the log file and forces it to the disk when that is due (under LogLock, the log open). */
void WriteLogBytes(const char* bytes, size_t size)
{
    Log.Write(bytes, size);
    if (std::chrono::steady_clock::now() - LastLogSync >= LogSyncInterval)
        SyncLog();
}

/** Writes the thread's gathered lines (under LogLock). */
void WriteBatchedLines()
{
    std::string lines;
    lines.swap(*BatchedLines);
    if (Log.IsOpen() && !lines.empty())
        WriteLogBytes(lines.data(), lines.size());
}

/**
 * Adds whole lines to the thread's gathered ones, handed on when they reach MaximalBatchedBytes
 * (a capture's wait for its owner), or hands them to the log file when none are gathered (under
 * LogLock, the log open).
 */
void AddLogBytes(const char* bytes, size_t size)
{
    if (!BatchedLines)
        return WriteLogBytes(bytes, size);
    BatchedLines->append(bytes, size);
    if (BatchedLines->size() >= MaximalBatchedBytes && !CapturingLines)
        WriteBatchedLines();
}

/**
 * The time stamp that begins a line written now (under LogLock): formatted once per second, as
 * a run of many files writes thousands of lines in one.
 */
const MStringT<60>& CurrentStamp()
{
    static std::time_t second = -1;
    static MStringT<60> stamp;
    const std::time_t now = std::time(nullptr);
    if (now != second)
    {
        stamp = MDateTime::FromLocalTime(now).GetString();
        second = now;
    }
    return stamp;
}
} // namespace

void WriteToLog(const MStringT<60>& text)
{
    MLockerT<1> lock(LogLock);
    if (!Log.IsOpen())
        return;
    try
    {
        MStringT<60> line = CurrentStamp();
        line << " " << text << "\r\n";
        // One write for the whole line: a reader (or a process killed right after) never sees a
        // line without its end.
        const MBuffer bytes = line.GetUTF8(0);
        AddLogBytes(reinterpret_cast<const char*>(bytes.GetData()), bytes.GetSize());
    }
    catch (MException& exception)
    {
        try
        {
            MStringT<60> line("Exception in WriteToLog! ");
            line << exception.GetMessage();
            Log.Flush();
            Log.WriteLine(line, 0);
            Log.Flush();
        }
        catch (MException&)
        {
            // A log that cannot take even this line is beyond help; the caller goes on.
        }
    }
}

MLogBatch::MLogBatch() : Outermost(BatchedLines == nullptr)
{
    if (Outermost)
        BatchedLines = &Lines;
}

MLogBatch::~MLogBatch()
{
    if (!Outermost)
        return;
    {
        MLockerT<1> lock(LogLock);
        try
        {
            WriteBatchedLines();
        }
        catch (MException&)
        {
            // Lines the log cannot take are lost as a single line would be; the caller goes on.
        }
    }
    BatchedLines = nullptr;
}

MLogCapture::MLogCapture(std::string& lines) : Previous(BatchedLines), PreviousCapturing(CapturingLines)
{
    BatchedLines = &lines;
    CapturingLines = true;
}

MLogCapture::~MLogCapture()
{
    BatchedLines = Previous;
    CapturingLines = PreviousCapturing;
}

void WriteLogLines(const std::string& lines)
{
    if (lines.empty())
        return;
    MLockerT<1> lock(LogLock);
    if (!Log.IsOpen())
        return;
    try
    {
        AddLogBytes(lines.data(), lines.size());
    }
    catch (MException&)
    {
        // Lines the log cannot take are lost as a single line would be; the caller goes on.
    }
}

void WriteErrorToLog(const MStringT<60>& text)
{
    WriteToLog(text);
    if (MossdeckSilent)
        return;
    int first = 0;
    int end = text.GetLength();
    while (first < end && (text.GetAt(first) == '\n' || text.GetAt(first) == ' '))
        ++first;
    while (end > first && (text.GetAt(end - 1) == '\n' || text.GetAt(end - 1) == ' '))
        --end;
    ErrorConsole.WriteLine(text.GetSubString(first, end - first), 1);
}

namespace
{
/** The file OpenApplicationLog opened last (under LogLock); empty when it could open none. */
MStringT<60> ApplicationLogFile;
/** The warnings ReportDamagedFile gave while no log was open (under LogLock), for the log opened next. */
std::vector<MStringT<60>> WarningsBeforeLog;
} // namespace

void ReportDamagedFile(const MStringT<60>& warning)
{
    {
        MLockerT<1> lock(LogLock);
        if (!Log.IsOpen())
            WarningsBeforeLog.push_back(warning);
    }
    WriteErrorToLog(warning);
}

void OpenApplicationLog(bool firstInstance)
{
    MLockerT<1> lock(LogLock);
    Log.Close();
    ApplicationLogFile.Clear();
    if (firstInstance)
    {
        try
        {
            for (int i = 2; i >= 0; --i)
            {
                const MStringT<60> target = GetSettingsFile(MStringT<60>::Format("log.{0}.txt").arg(i + 1));
                const MStringT<60> source = i > 0 ? GetSettingsFile(MStringT<60>::Format("log.{0}.txt").arg(i))
                                                  : GetSettingsFile(MStringT<60>("log.txt"));
                if (!MFile::Exists(source))
                    continue;
                if (MFile::Exists(target))
                    MFile::DeleteFile(target);
                MFile::Rename(source, target);
            }
        }
        catch (MException&)
        {
            // The rotation ends at the step that failed; the new log is opened all the same.
        }
    }
    try
    {
        const MStringT<60> file = GetSettingsFile(MStringT<60>(firstInstance ? "log.txt" : "log.secondinstance.txt"));
        // A log grows as the run goes and is read while it does, so it is written in place, not in
        // one step: the last run's has been rotated away, and the second instance's is replaced.
        // A folder at its name stays, and the run goes on without a log.
        Log.Recreate(file, MFileStream::FlagWrite);
        ApplicationLogFile = file;
        // Its first lines are forced to the disk a second later or when it closes, as any others:
        // a short run waits for the disk once, at its end.
        LastLogSync = std::chrono::steady_clock::now();
    }
    catch (MException&)
    {
        // Without a log the run goes on; WriteToLog then writes nothing.
    }
    // Standard error had them at once; the log gets them as its first lines.
    for (const MStringT<60>& warning : WarningsBeforeLog)
        WriteToLog(warning);
    WarningsBeforeLog.clear();
}

void CloseApplicationLog()
{
    MLockerT<1> lock(LogLock);
    if (Log.IsOpen())
    {
        try
        {
            SyncLog();
        }
        catch (MException&)
        {
            // What could not be forced to the disk stays with the kernel, which writes it later.
        }
    }
    Log.Close();
}

MStringT<60> GetApplicationLogFile()
{
    MLockerT<1> lock(LogLock);
    return ApplicationLogFile;
}

//==================================================================================================
// Transfers and run switches

void RequestTransferAbort()
{
    MLockerT<1> lock(CurrentDownload.Lock);
    CurrentDownload.Abort = true;
}

void WithdrawTransferAbort()
{
    MLockerT<1> lock(CurrentDownload.Lock);
    CurrentDownload.Abort = false;
}

void ResetRunSwitches()
{
    OfflineMode = false;
    OfflineDataLoaded = false;
    SilentInstall = false;
    SilentUninstall = false;
    MossdeckSilent = false;
    SilentProcessAll = false;
    SilentInstallList.Clear();
    SilentReturnErrCode = 0;
    RunOsaScriptToFixPermissions = false;
    SilentRepairRefusalSaid = false;
    RepairLogRefusalSaid = false;
    RepairLeftNamed.clear();
    StoreSaveFailed = false;
    std::lock_guard<std::mutex> lock(SaveFailuresLock);
    SaidSaveFailures.clear();
}
