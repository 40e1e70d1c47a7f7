#include "app/MStowbayApp.h"

#include "app/MStowbayGlobals.h"
#include "app/MStowbayItems.h"
#include "app/Stowbay.h"
#include "kernel/MAccount.h"
#include "kernel/MDamagedFile.h"
#include "kernel/MException.h"
#include "kernel/MFile.h"
#include "kernel/MFileStream.h"
#include "kernel/MFileSystemRoot.h"
#include "kernel/MPathFormat.h"
#include "kernel/MProcess.h"
#include "kernel/MStringCompare.h"
#include "kernel/MStringFormatter.h"
#include "kernel/MSystemPath.h"
#include "kernel/MThread.h"
#include "kernel/MXmlItem.h"
#include "platform/MProcessEnd.h"
#include "platform/MSDLVideo.h"
#include "platform/MWindowSystemSDL.h"
#include "mwindows/controls/MMessageDialog.h"
#include "mwindows/core/MContent.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
bool IsOption(const MStringT<60>& argument, const char* option)
{
    return CompareStrings(argument, 0, MStringT<60>(option), 0, INT_MAX) == 0;
}

/** The first argument names the program itself (as macOS passes it) and is no plugin list. */
bool IsProgramPath(const MStringT<60>& argument)
{
    for (const char* ending : {".exe", ".app", ".bin"})
        if (argument.SearchT(MStringT<60>(ending), 1) >= 1)
            return true;
    return argument.SearchT(StowbayStr, 0) >= 0;
}

MStringT<60> Join(const MStringT<60>& a, const MStringT<60>& b)
{
    MStringT<60> text = a;
    text << b;
    return text;
}

/** The exit code of "/help". */
constexpr int8_t HelpExitCode = 3;
/** The exit code of a run that an error ended before it began. */
constexpr int8_t ErrorExitCode = StartErrorExitCode;

/** True while RunFirstInstance runs: a controller may live. */
std::atomic<bool> RunGoingOn{false};

/**
 * The exit handler of the process. When a library ends the process with exit() while the run
 * goes on (Xlib's default error handler does), the controller would otherwise go with the
 * module in the static destruction, after exit() has torn down what its closing work needs
 * (OpenSSL's digests for the permission repair, the timer queue): the process ends here instead,
 * with the status asked for, and the log says what was left undone.
 */
void EndRunAtExit(int status)
{
    if (!RunGoingOn.load())
        return;
    WriteToLog(MStringT<60>::Format("\nThe process is ending through exit() (status {0}) while the installer runs: the "
                                    "controller's closing work (saving the settings, cleaning up, repairing the folder "
                                    "permissions) is skipped.")
                   .arg(status));
    CloseApplicationLog();
    MProcessEnd::EndNow(status);
}

/** The GPU switch of the package settings; 1 (the GPU draws) without a whole file. */
int ReadGPUSwitch()
{
    // Only looked at here: without a whole file the GPU draws, and the settings' own load keeps
    // a damaged one aside and says so once the log is open. The tree goes when the switch is
    // read: the run reads the settings again, and two of them would be held at once.
    MXmlItem settings;
    MStringT<60> reason;
    if (MDamagedFile::Read(settings, GetSettingsFile(MStringT<60>("SettingsPackage.xml")), MDamagedFile::Links::Followed,
                           MStringT<60>("StowbayPackagesSettings"), reason) == MDamagedFile::Result::Loaded &&
        settings.HasAttribute("GPUEnabled"))
        return settings.GetAttribute().GetInt32();
    return 1;
}
} // namespace

//==================================================================================================
// Command line

MStowbayCommandLine MStowbayCommandLine::Parse(const MStringList& arguments)
{
    MStowbayCommandLine line;
    for (int i = 0; i < arguments.Count; ++i)
    {
        const MStringT<60>& argument = arguments[i];
        if (IsOption(argument, "/help"))
        {
            line.Help = true;
            break;
        }
        if (IsOption(argument, "/runtestafterbuild"))
            line.RunTestAfterBuild = true;
        else if (IsOption(argument, "/uninstall"))
            line.Uninstall = true;
        else if (IsOption(argument, "/silent"))
            line.Silent = true;
        else if (IsOption(argument, "/mossdeck"))
            line.Mossdeck = true;
        else if (argument.GetLength() > 0 && argument.GetAt(0) == '/')
            line.Ignored.Add(argument);
        else if (i != 0 || !IsProgramPath(argument))
        {
            const int before = line.Plugins.Count;
            argument.Split(MChar(';'), line.Plugins);
            // A list that is given is a list even when empty ("$NAME" of an empty variable): its
            // empty name matches no plugin, where no list at all would mean every plugin.
            if (line.Plugins.Count == before)
                line.Plugins.Add(MStringT<60>());
        }
    }
    return line;
}

//==================================================================================================
// Module

MStowbayApp::MStowbayApp() : SilentWait([](MThread& thread, int milliseconds) { return thread.WaitWithin(milliseconds); })
{
}

MStowbayApp::~MStowbayApp() = default;

namespace
{
/** The single-instance lock file's name. */
constexpr const char* LockFileName = "KestoweSingleInstanceAPP.lock";

/** The system's reason for `error` (an errno value), as a clause of a sentence. */
MStringT<60> LockReason(int error)
{
    return MFileSystemRoot::FromNative(std::strerror(error));
}
} // namespace

MStringT<60> MStowbayApp::GetLockFolder(bool& ofItsOwn)
{
    const MStringT<60> runtime = MGetEnvVariable(MStringT<60>("XDG_RUNTIME_DIR"));
    ofItsOwn = runtime.IsEmpty() || runtime.GetAt(0) != '/';
    return ofItsOwn ? MFileSystemRoot::GetTemporaryFolder() : runtime;
}

MStowbayApp::MLockState MStowbayApp::TakeSingleInstanceLock()
{
    bool ofItsOwn = false;
    const MStringT<60> folder = GetLockFolder(ofItsOwn);
    LockFilePath = MPathFormat<0>::AppendPath(folder, MStringT<60>(LockFileName));
    LockProblem.Clear();
    // The lock is the folder's account's: a run as root in a user's runtime folder leaves no file
    // there that the user's own runs could not open.
    const MActingAs acting(MFileSystemRoot::GetAccountOf(folder));
    const uid_t own = MAccount::GetActingUser();
    const auto unusable = [this](MStringT<60> reason) {
        LockProblem = std::move(reason);
        return MLockState::Unusable;
    };
    int place = ::open(MFileSystemRoot::ToNative(folder).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (place < 0)
        return unusable(MStringT<60>::Format("its folder cannot be opened: {0}").arg(LockReason(errno)));
    if (ofItsOwn)
    {
        // The temporary folder is everybody's, and whatever stands at a name there may be another
        // account's: the lock lies in a folder of this account's own in it, which nobody else may
        // enter, so that no other account can make the lock or hold it.
        const std::string name = "kestowe-" + std::to_string(own);
        const MStringT<60> ownFolder = MPathFormat<0>::AppendPath(folder, MStringT<60>(name.c_str()));
        LockFilePath = MPathFormat<0>::AppendPath(ownFolder, MStringT<60>(LockFileName));
        // What another account put at the name is not this account's, and it may not keep the
        // run from its lock: it is kept aside where this account may move it (root may, in a
        // folder with the sticky bit), and is refused below where it may not.
        struct stat found{};
        if (::fstatat(place, name.c_str(), &found, AT_SYMLINK_NOFOLLOW) == 0 && found.st_uid != own)
        {
            const MStringT<60> kept = MDamagedFile::KeepAside(ownFolder);
            if (!kept.IsEmpty())
                MDamagedFile::Report(MStringT<60>::Format("Warning: \"{0}\" is another account's, not the folder of this account's single-instance lock; "
                                                          "it is kept as \"{1}\".")
                                         .arg(ownFolder)
                                         .arg(kept));
        }
        if (::mkdirat(place, name.c_str(), 0700) != 0 && errno != EEXIST)
        {
            const int error = errno;
            ::close(place);
            return unusable(MStringT<60>::Format("its folder \"{0}\" cannot be made: {1}").arg(ownFolder).arg(LockReason(error)));
        }
        const int inner = ::openat(place, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int error = errno;
        ::close(place);
        place = inner;
        struct stat status{};
        if (place < 0 || ::fstat(place, &status) != 0 || status.st_uid != own)
        {
            if (place >= 0)
                ::close(place);
            return unusable(MStringT<60>::Format("its folder \"{0}\" {1}")
                                .arg(ownFolder)
                                .arg(place < 0 && (error == ELOOP || error == ENOTDIR) ? MStringT<60>("is a link or no folder, which is not used")
                                     : place < 0                                       ? MStringT<60>("cannot be opened: ") << LockReason(error)
                                                                                       : MStringT<60>("is another account's")));
        }
        if ((status.st_mode & 077) != 0 && ::fchmod(place, 0700) != 0)
        {
            const int failure = errno;
            ::close(place);
            return unusable(MStringT<60>::Format("its folder \"{0}\" cannot be closed to other accounts: {1}").arg(ownFolder).arg(LockReason(failure)));
        }
    }
    // Never follow a link, never block on a planted pipe, never hand the descriptor to a child.
    const int handle = ::openat(place, LockFileName, O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    const int error = errno;
    ::close(place);
    if (handle < 0)
        return unusable(error == ELOOP ? MStringT<60>("it is a link, which is not followed") : MStringT<60>("it cannot be opened: ") << LockReason(error));
    struct stat status{};
    if (::fstat(handle, &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != own)
    {
        ::close(handle);
        return unusable(MStringT<60>(S_ISREG(status.st_mode) ? "it is another account's file" : "it is no file"));
    }
    LockFileHandle = handle;
    LockResult = ::flock(handle, LOCK_EX | LOCK_NB);
    return LockResult == 0 ? MLockState::Held : MLockState::Refused;
}

int MStowbayApp::ExitApp(int8_t code)
{
    if (SilentInstall && !MossdeckSilent)
    {
        // Whatever decided that the run failed, the exit code says so; the log says why.
        if (code != 0 && code != HelpExitCode)
        {
            const MStringT<60> log = GetApplicationLogFile();
            MStringT<60> line = MStringT<60>::Format("The run failed (exit code {0}); ").arg(static_cast<int>(code));
            if (log.IsEmpty())
                line << "no log could be written.";
            else
                line << "the log \"" << log << "\" tells why.";
            ErrorConsole.WriteLine(line, 1);
        }
        Console.WriteLine(MStringT<60>("\nAll finished."), 1);
        Console.WriteText(Join(Join(MStringT<60>("\n"), MPathFormat<0>::GetCurrentPath()), MStringT<60>("> ")));
    }
    if (LockFileHandle != -1)
    {
        if (LockResult != -1)
            ::flock(LockFileHandle, LOCK_UN);
        ::close(LockFileHandle);
        LockFileHandle = -1;
    }
    return code;
}

void MStowbayApp::ShipDefaultFiles()
{
    if (BundlePath.IsEmpty())
        return;
    const MStringT<60> resources = MPathFormat<0>::AppendPath(BundlePath, MStringT<60>("Contents/Resources"));
    // The catalogue of offline runs: a copy that a crash cut short, one under another root than
    // the delivered catalogue's (a package list, another program's file), or anything else at its
    // name, is kept aside, and the delivered one takes its place.
    MXmlItem catalogue;
    MStringT<60> reason;
    const bool delivered = MDamagedFile::Read(catalogue, MPathFormat<0>::AppendPath(resources, MStringT<60>("KWInstallerDefinition.mbx")),
                                              MDamagedFile::Links::Followed, MStringT<60>(), reason, MDamagedFile::MaximalSize,
                                              MXmlMarkup::Lenient) == MDamagedFile::Result::Loaded;
    const MStringT<60> root = delivered ? catalogue.GetName() : MStringT<60>();
    MStringT<60> warning;
    if (MDamagedFile::Load(catalogue, GetSettingsFile(MStringT<60>("KWInstallerDefinition.mbx")), MDamagedFile::Links::Refused, root,
                           "catalogue copy", "the one delivered with the program takes its place", warning,
                           MXmlMarkup::Lenient) == MDamagedFile::Result::Damaged)
        ReportDamagedFile(warning);
    for (const char* name : {"ico.tga", "KWInstallerDefinition.mbx"})
    {
        const MStringT<60> target = GetSettingsFile(MStringT<60>(name));
        const MStringT<60> source = MPathFormat<0>::AppendPath(resources, MStringT<60>(name));
        MCatchAllGuard(MStringT<60>("MStowbayApp::ShipDefaultFiles"), [&] {
            try
            {
                if (!MFile::Exists(target) && MFile::IsFile(source))
                    MFile::CopyFile(source, target);
            }
            catch (MException& exception)
            {
                // The run goes on without the copy, and the next run copies it again; what the
                // copy could not remove again would otherwise be told first by that run's sweep.
                ReportDamagedFile(MStringT<60>::Format("Warning: The file \"{0}\" delivered with the program cannot be copied into the settings folder ({1}).")
                                      .arg(target)
                                      .arg(exception.GetMessage()));
            }
        });
    }
}

//==================================================================================================
// Main

int MStowbayApp::Main()
{
    // A window that nobody can see would wait for ever: without a display only a silent run (or
    // the usage) goes on, and nothing is written.
    const MStowbayCommandLine line = MStowbayCommandLine::Parse(Arguments);
    bool silentRequested = false;
    for (const MStringT<60>& argument : Arguments)
        silentRequested = silentRequested || IsOption(argument, "/silent");
    if (!silentRequested && !line.Help && !MSDLVideo::HasDisplay())
    {
        ErrorConsole.WriteLine(MStringT<60>("There is no display to open the window on (DISPLAY is not set): start the installer on a "
                                            "desktop, or without a window with /silent."),
                               1);
        return ExitApp(ErrorExitCode);
    }
    // The per-user files belong in the home folder and nowhere else.
    if (MFileSystemRoot::GetHome().IsEmpty())
    {
        ErrorConsole.WriteLine(MStringT<60>("There is no home folder for the settings: HOME is not set and the account has no home "
                                            "folder in the password database."),
                               1);
        return ExitApp(ErrorExitCode);
    }

    // The settings tree is worked in with the rights of the account that controls its folder's
    // path, as every place is, from the first folder made on its way on: a folder of another
    // account's there (his folder, his link, a sticky folder's entry of his) makes the stores his,
    // also in a home of root's, so that a run as root never writes where he decides and could not
    // write himself.
    std::optional<MActingAs> storesAccount;
    const MStringT<60> settings =
        MPathFormat<0>::GetCorrectPath(MPathFormat<0>::AppendPath(MFile::SystemPath::Peek(MFile::SystemPath::UserData), MStringT<60>("Downloader")));
    const MAccount stores = MFileSystemRoot::GetAccountOf(MFileSystemRoot::FromNative(MFileSystemRoot::GetNativePath(settings).c_str()));
    if (stores != MAccount::GetActing())
        storesAccount.emplace(stores);
    SettingsPath = GetDataPath_User(MStringT<60>("Downloader"), 0);
    // The settings, the log and the package cache live there: a run that cannot write into it
    // could report nothing.
    if (const MStringT<60> reason = GetFolderWriteProblem(SettingsPath); !reason.IsEmpty())
    {
        ErrorConsole.WriteLine(MStringT<60>::Format("The settings folder \"{0}\" cannot be written: {1}.").arg(SettingsPath).arg(reason), 1);
        return ExitApp(ErrorExitCode);
    }
    // A settings file that is the user's link saves into the folder it leads to: one that cannot
    // be written there stops the run as the settings folder does, before anything is done that
    // the settings could not record.
    for (const char* name : {"SettingsPackage.xml", "SettingsPlugins.xml"})
        if (const MStringT<60> reason = GetLinkedStoreWriteProblem(GetSettingsFile(MStringT<60>(name))); !reason.IsEmpty())
        {
            ErrorConsole.WriteLine(MStringT<60>::Format("The settings file \"{0}\" cannot be written: {1}").arg(GetSettingsFile(MStringT<60>(name))).arg(reason),
                                   1);
            return ExitApp(ErrorExitCode);
        }
    ShipDefaultFiles();

    MWindows::EnableGPU = ReadGPUSwitch();
    ModuleName = StowbayStr;

    // Neither a silent run nor the usage, which ends the run before any window is made, shows a
    // window: a display that cannot be reached (or none) must not stop them, they ask no
    // renderer which drawer to take, and they need none of the style's images.
    WindowsNeverShown = silentRequested || line.Help;
    try
    {
        InitMWindows(nullptr, nullptr, new MWindowSystemSDL(WindowsNeverShown ? MSDLVideo::Run::Silent : MSDLVideo::Run::Windowed));
    }
    catch (MException& exception)
    {
        // A window system whose library cannot be had stops the run before it begins, as no
        // display does; InitMWindows has said why.
        if (exception.GetCode() != MException::CodeLibraryFailure)
            throw;
        return ExitApp(ErrorExitCode);
    }

    const MLockState lock = TakeSingleInstanceLock();
    OpenApplicationLog(lock == MLockState::Held);
    WriteToLog(MStringT<60>::Format("Log start, GPU enabled: {0}\n").arg(MWindows::EnableGPU));
    WriteToLog(MStringT<60>::Format("{0} version {1}").arg(StowbayStr).arg(MStringT<60>(STOWBAYVERSION)));
    WriteToLog(MStringT<60>::Format("Argument count {0}").arg(Arguments.Count));
    for (int i = 0; i < Arguments.Count; ++i)
    {
        WriteToLog(MStringT<60>::Format("Argument {0}: {1}\n").arg(i).arg(Arguments[i]));
        if (IsOption(Arguments[i], "/silent"))
            SilentInstall = true;
        if (IsOption(Arguments[i], "/mossdeck"))
            MossdeckSilent = true;
    }
    if (MWindows::Instance && MWindows::Instance->GetWindowSystem())
        MWindows::Instance->GetWindowSystem()->SetAppIconVisible(!SilentInstall);

    try
    {
        for (const MStringT<60>& option : line.Ignored)
        {
            const MStringT<60> warning = MStringT<60>::Format("The option \"{0}\" is not known and is ignored.").arg(option);
            WriteToLog(warning);
            ErrorConsole.WriteLine(warning, 1);
        }
        if (line.RunTestAfterBuild)
        {
            const MStringT<60> text("Running test after build.\nApplication is ready for release!");
            if (SilentInstall)
            {
                WriteToLog(text);
                Console.WriteLine(text, 1);
            }
            else
                MShowInfo(*GetRootControl(), MContent(text));
        }
        if (line.Help)
        {
            Console.WriteText(MStringT<60>("Usage: ") << MFile::QuoteForShell(GetCommandName()) << " [/silent {list_of_plugins}] [/uninstall]\n");
            Console.WriteLine(MStringT<60>("Without a list, every plugin is installed (or with /uninstall removed)."), 1);
            return ExitApp(HelpExitCode);
        }
        SilentUninstall = SilentUninstall || line.Uninstall;
        SilentInstall = SilentInstall || line.Silent;
        MossdeckSilent = MossdeckSilent || line.Mossdeck;
        for (const MStringT<60>& name : line.Plugins)
            SilentInstallList.Add(name);

        SilentProcessAll = SilentInstall && SilentInstallList.Count == 0;
        if (SilentInstallList.Count > 0 && !MossdeckSilent)
        {
            Console.WriteLine(MStringT<60>(SilentUninstall ? "\nPlugins to be uninstalled:" : "\nPlugins to be installed:"), 1);
            for (const MStringT<60>& name : SilentInstallList)
                Console.WriteLine(Join(MStringT<60>("  - "), name), 1);
        }

        if (lock != MLockState::Held)
        {
            const MStringT<60> text =
                lock == MLockState::Refused
                    ? MStringT<60>(MStringT<60>::Format("Another instance of {0} is already running!").arg(StowbayStr))
                    : MStringT<60>(MStringT<60>::Format("The single-instance lock file \"{0}\" cannot be used: {1}; {2} does not use it.")
                                       .arg(LockFilePath)
                                       .arg(LockProblem)
                                       .arg(StowbayStr));
            WriteToLog(Join(text, MStringT<60>(" Exiting, error code: 1")));
            ErrorConsole.WriteLine(text, 1);
            if (!SilentInstall)
                MShowInfo(*GetRootControl(), MContent(text));
            return ExitApp(1);
        }
        return RunFirstInstance();
    }
    catch (MException& exception)
    {
        ErrorConsole.WriteLine(exception.GetMessage(), 1);
        if (SilentInstall)
            WriteToLog(exception.GetMessage());
        else
            MShowError(*GetRootControl(), MContent(exception.GetMessage()));
        WriteToLog(MStringT<60>("\nClosing the Stowbay, error code: 5"));
        return ExitApp(ErrorExitCode);
    }
}

int MStowbayApp::RunFirstInstance()
{
    static std::once_flag exitHandlerRegistered;
    std::call_once(exitHandlerRegistered, [] { MProcessEnd::OnExit(EndRunAtExit); });
    RunGoingOn = true;
    struct MRunEnd
    {
        ~MRunEnd() { RunGoingOn = false; }
    } runEnd;

    // A run that cannot reach its servers safely does not start; Main's handler says what to fix.
    ConfigureServers();
    WriteToLog(MStringT<60>::Format("Server {0}, main server {1}").arg(Server).arg(MainServer));

    WriteToLog(MStringT<60>("\nCreating Stowbay instance ..."));
    auto controller = std::make_unique<Stowbay>(*GetRootControl());

    if (SilentInstall)
    {
        if (SilentReturnErrCode > 0)
        {
            const int code = ExitApp(static_cast<int8_t>(SilentReturnErrCode));
            controller.reset();
            return code;
        }
        if (!SilentWait(controller->DownloadThread, SilentTimeLimit))
        {
            const int code = ExitApp(1);
            controller.reset();
            return code;
        }
        controller->Close();
        // The run's last saves come before its exit code, which a save that failed sets.
        controller->SaveAtEnd();
        if (HasStoreSaveFailed() && SilentReturnErrCode == 0)
            SilentReturnErrCode = 1;
        if (SilentReturnErrCode > 0)
            WriteToLog(MStringT<60>::Format("\nClosing Stowbay, error code: {0}").arg(SilentReturnErrCode));
        const int code = ExitApp(static_cast<int8_t>(SilentReturnErrCode));
        controller.reset();
        return code;
    }

    if (!controller->UpToDate)
    {
        PerformSelfUpdate(controller->SelfUpdateSetupPath);
        const int code = ExitApp(0);
        controller.reset();
        return code;
    }
    if (controller->RunEnded)
    {
        const int code = ExitApp(0);
        controller.reset();
        return code;
    }
    Stowbay* window = controller.get();
    SetMacQuitCallback([window] {
        if (!window->CanClose())
            return;
        RequestTransferAbort();
        window->Close();
    });
    controller->DoModal();
    // The callback would otherwise outlive the controller it points to.
    SetMacQuitCallback(nullptr);
    controller.reset();
    return ExitApp(0);
}
