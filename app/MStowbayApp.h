#pragma once

// The installer's module: the whole life of a run, from the settings folder, the GUI and the
// single-instance lock through the command line and the controller to the exit code.

#include "kernel/MString.h"
#include "kernel/MStringList.h"
#include "mwindows/styles/MWindows.h"

#include <cstdint>
#include <functional>

class MThread;

/** What the command line asks for. */
struct MStowbayCommandLine
{
    /** "/help" came before the arguments were all read; the arguments after it were not examined. */
    bool Help = false;
    bool RunTestAfterBuild = false;
    bool Silent = false;
    bool Uninstall = false;
    bool Mossdeck = false;
    /**
     * The plugin names of the list arguments, in order (empty pieces included). A list argument
     * is a list even when empty: "" gives one empty name, which no plugin has.
     */
    MStringList Plugins;
    /** The arguments beginning with "/" that are no option, in order: they are ignored. */
    MStringList Ignored;

    /**
     * Reads the arguments in order, the first matching rule deciding: the options "/help" (which
     * ends the reading), "/runtestafterbuild", "/uninstall", "/silent" and "/mossdeck" (any
     * letter case), other arguments beginning with "/" ignored (and kept in Ignored), every other
     * argument a list of plugin names separated by ";"; the first argument is skipped as the
     * program's own path when it holds ".exe", ".app" or ".bin" after its first character or the
     * application's name.
     */
    static MStowbayCommandLine Parse(const MStringList& arguments);
};

/**
 * The module object of the installer: a GUI module whose Main runs the installer and returns its
 * exit code: 0 a run that ended normally, 1 another instance holds the lock or the silent run
 * timed out, the silent run's own code (1 or 2), 3 after "/help", 5 an error that ended the run
 * (a run with a window but no display, no home or settings folder that can be written, an
 * exception). What stops a run is written to standard error, warnings (ignored options) too.
 * Main runs once, on the main thread. A library that ends the process with exit() while the
 * controller may live ends it at once with that status: the controller's closing work is skipped
 * (and logged as skipped) rather than run in the static destruction.
 */
class MStowbayApp : public MWindowsModule
{
public:
    MStowbayApp();
    ~MStowbayApp() override;

    /** The run (see the class). */
    int Main() override;

    /**
     * Ends a run: the farewell on the console of a silent run (not for the distribution service),
     * after a line on standard error naming the log when the code says that the run failed (any
     * code but 0 and 3); then the single-instance lock released and its file closed. Returns the
     * code widened with its sign.
     */
    int ExitApp(int8_t code);

    /**
     * The folder of the single-instance lock file "KestoweSingleInstanceAPP.lock": the user's
     * runtime folder (XDG_RUNTIME_DIR when absolute), which is his alone; else the temporary
     * folder, which is everybody's, and `ofItsOwn` is set: the lock then lies in a folder of the
     * account's own there, "kestowe-<user id>", which the run makes (0700) and uses only when it
     * is a folder of the account's, never a link; what another account put at that name is kept
     * aside (MDamagedFile::KeepAside) where this account may move it. So other users can neither
     * take nor plant the lock.
     */
    static MStringT<60> GetLockFolder(bool& ofItsOwn);

    /** The path of the lock file of this run. */
    MStringT<60> LockFilePath;
    /** Why the lock file cannot be used, when it cannot (a clause: "it is a link, which is not followed"). */
    MStringT<60> LockProblem;
    /** The lock file's descriptor; -1 while none is open. */
    int32_t LockFileHandle = -1;
    /** The result of the lock request; -1 when it was refused. */
    int32_t LockResult = 0;

    /** How long a silent run waits for its download thread before it gives up: 30 minutes, in milliseconds. */
    int SilentTimeLimit = 30 * 60 * 1000;
    /**
     * Waits for the end of the download thread at most the given milliseconds; true when it
     * ended (or never ran). The thread's own wait (MThread::WaitWithin) unless replaced.
     */
    std::function<bool(MThread&, int)> SilentWait;

private:
    /** The outcome of taking the lock. */
    enum class MLockState
    {
        Held,
        /** Another process holds it. */
        Refused,
        /** The file or its folder is a link, not a regular file or folder, another user's, or cannot be opened: LockProblem says which. */
        Unusable,
    };

    MLockState TakeSingleInstanceLock();
    /**
     * Copies the icon and the installer definition delivered with the program into a settings
     * folder that lacks them; a definition copy there that cannot be read whole is kept aside
     * first (MDamagedFile) and so replaced. A copy that fails is a warning that names the file
     * and the reason (ReportDamagedFile); the run goes on without it.
     */
    void ShipDefaultFiles();
    int RunFirstInstance();
};
