#pragma once

// The installer's process-wide state: its name and version, the servers it talks to, its
// settings folder, the application log and the console, the progress record of the running
// transfer and the switches of a run. They exist before the entry point runs and are shared by
// the application module, the controller, the catalogue items and the download thread.

#include "kernel/MFile.h"
#include "kernel/MFileStream.h"
#include "kernel/MHTTPStream.h"
#include "kernel/MLock.h"
#include "kernel/MString.h"
#include "kernel/MStringList.h"

#include <cstdint>
#include <functional>
#include <set>
#include <string>

//==================================================================================================
// Identity and servers

/** The application's name ("Kestowe"): the module's name, the controller window's ID, messages. */
extern MStringT<60> StowbayStr;

/** The name the program has on this machine, as the user types it: its file's name (StowbayStr when the system does not tell). */
MStringT<60> GetCommandName();

/** The application's own version ("03.00"). */
extern const char* const STOWBAYVERSION;

/**
 * The base address of the company's web server (catalogue files, version list), an https
 * address without a trailing "/"; requests append a path that begins with "/".
 */
extern MStringT<60> MainServer;

/** The base address of the download server (packages, MD5 lists, pictures, installers). */
extern MStringT<60> Server;

/**
 * Reads the servers and the trust of this run from the environment: "KESTOWE_SERVER", when
 * set, is the https base address of both servers (else the maker's addresses stay);
 * "KESTOWE_CA_FILE", when set, names an absolute PEM file whose certificates the HTTP client
 * trusts beside its chosen bundle (verification stays on). Throws MException with a message
 * naming the variable when an address is not https, holds no host or carries a query, or when
 * the certificate file is relative, unreadable or holds no certificate.
 */
void ConfigureServers();

//==================================================================================================
// Folders

/** The per-user settings folder ("Downloader" below the company's per-user data folder). */
extern MStringT<60> SettingsPath;

/** The root of downloads and default folder of offline installation data (package settings). */
extern MStringT<60> DownloadPath;

/** The path of `name` in the settings folder. */
MStringT<60> GetSettingsFile(const MStringT<60>& name);

/**
 * Makes the folder (and its missing parents) and checks that this process may create files in
 * it, under paths the system takes (MFileSystemRoot::LeavesRoomForNames). Returns the system's
 * reason when it cannot ("Permission denied", "File name too long"), else an empty text.
 */
MStringT<60> GetFolderWriteProblem(const MStringT<60>& folder);

/**
 * Why the store `path`, saved with links followed (MDamagedFile::Links::Followed, the user's own
 * files), cannot be saved where its saves write it, when a link at its name leads out of its own
 * folder: 'It is a link to "<file>", whose folder "<folder>" cannot be written: <system's
 * reason>.'. Empty when no such link stands there (a chain that cannot be followed is kept aside
 * by the load, and leads no save), or the folder the links lead to may be written. Makes nothing.
 */
MStringT<60> GetLinkedStoreWriteProblem(const MStringT<60>& path);

//==================================================================================================
// Saving the stores

/** How a save of a store ended (SaveStore). */
enum class MStoreSave
{
    /** The file holds what was saved, written now. */
    Written,
    /** The file held it already and was left as it stands. */
    Unchanged,
    /** The save failed: the file is as it was before, and the failure is told (MFailedSave). */
    Failed,
};

/** How a save of a store that fails is told (SaveStore). */
enum class MFailedSave
{
    /** Said on standard error and in the log; SaveStore returns MStoreSave::Failed. */
    Said,
    /**
     * Thrown as an MException with the same sentence, for a caller whose work cannot go on
     * without the file and whose own failure names it (an installation without its state file).
     */
    Thrown,
};

/**
 * The one way every store of the program (its settings, the packages' state files, the record
 * of installed components, the list of missing pictures, the drum product's configuration)
 * reaches the disk: what `write` writes goes to `path` in one step (MFile::WriteInOneStep, as
 * `how` says), so a save that fails leaves the file as it was. A failure, whatever its reason (a
 * folder nobody may write, behind a link too, an immutable file, a full disk, a document larger
 * than what is read back), is the sentence 'The <kind> "<path>" cannot be saved (<reason>); it
 * keeps what it held before.', told as `failure` says; either way it fails a silent run
 * (HasStoreSaveFailed). Said, it is written once a run for a file and a reason, so that the
 * saves of every step do not repeat it; a save of the file that succeeds lets the next failure be
 * said again. Any thread.
 */
MStoreSave SaveStore(const MStringT<60>& path, const char* kind, const std::function<void(MStream& file)>& write, const MFile::InOneStep& how,
                     MFailedSave failure = MFailedSave::Said);

/**
 * Says a save that failed of a store the library saves for the program (GPU.xml), as SaveStore
 * says its own: `reason` is what the save threw. Any thread.
 */
void ReportFailedSave(const MStringT<60>& path, const char* kind, const MStringT<60>& reason);

/** Whether a save of a store has failed in this run (SaveStore, ReportFailedSave): a silent run then ends with exit code 1. */
bool HasStoreSaveFailed();

//==================================================================================================
// Log and console

// The application log is the library's Log (kernel/MFileStream.h): opened by OpenApplicationLog,
// closed by the controller's destructor, written through WriteToLog. Console (the same header)
// is the channel of silent runs, ErrorConsole the one of their errors.

/** Held over every line written to Log, so that lines of several threads never interleave. */
extern MLock LogLock;

/**
 * Appends one line to Log: the local date ("YYYY-MM-DD"), a blank, the local time ("HH:MM:SS"),
 * a blank, the text (UTF-8; line feeds inside it as they are) and CR LF, handed to the system in
 * one write at once (a killed process loses no line) and forced to the disk at most once a second
 * and when the log closes. Does nothing while the log is closed. Never throws: a line that cannot
 * be written is replaced by "Exception in WriteToLog! " and the message when even that can be
 * written. Any thread.
 */
void WriteToLog(const MStringT<60>& text);

/**
 * While one lives, the lines its thread writes to the log are gathered and handed to the system
 * in one write when it ends (or when they reach 64 KiB): an installation of many files writes
 * several lines for each. A killed process loses at most the gathered lines, never part of a
 * line. A batch made while another lives on the thread leaves the lines to that one.
 */
class MLogBatch
{
public:
    MLogBatch();
    ~MLogBatch();
    MLogBatch(const MLogBatch&) = delete;
    MLogBatch& operator=(const MLogBatch&) = delete;

private:
    bool Outermost;
    std::string Lines;
};

/**
 * While one lives, the lines its thread writes to the log go to `lines` instead, whatever batch
 * lives, for the caller to hand on with WriteLogLines when their turn comes: work done ahead of
 * the lines that must come before its own keeps the log in its order. Captures nest.
 */
class MLogCapture
{
public:
    explicit MLogCapture(std::string& lines);
    ~MLogCapture();
    MLogCapture(const MLogCapture&) = delete;
    MLogCapture& operator=(const MLogCapture&) = delete;

private:
    std::string* Previous;
    bool PreviousCapturing;
};

/** Writes lines an MLogCapture gathered as WriteToLog writes its line (into the thread's batch, if one lives). */
void WriteLogLines(const std::string& lines);

/**
 * Writes an error to Log as WriteToLog does and, unless the run is one for the outside
 * distribution service (whose console stays quiet), to standard error as one line (or several,
 * when the text has line feeds inside), without the line feeds and blanks that set it off in the
 * log. Any thread.
 */
void WriteErrorToLog(const MStringT<60>& text);

/**
 * The program's reporter of damaged files of the library's stores (MDamagedFile::SetReporter):
 * WriteErrorToLog, and a warning given before the log is open (the GUI settings are read before
 * it) is written into the log when OpenApplicationLog opens it. Any thread.
 */
void ReportDamagedFile(const MStringT<60>& warning);

/**
 * Opens the log for a run. A first instance moves the older logs of the settings folder up one
 * generation ("log.2.txt" to "log.3.txt", "log.1.txt" to "log.2.txt", "log.txt" to
 * "log.1.txt", the old third generation deleted; a failed step ends the rotation there) and
 * opens a new "log.txt"; a second instance opens a new "log.secondinstance.txt" and rotates
 * nothing. A log that cannot be created leaves Log closed.
 */
void OpenApplicationLog(bool firstInstance);

/** Forces Log to the disk and closes it (under LogLock); later lines are dropped. */
void CloseApplicationLog();

/** The file the last OpenApplicationLog opened (it stays named after the log closed); empty when none could be. */
MStringT<60> GetApplicationLogFile();

//==================================================================================================
// Transfers and run switches

/** The progress record of the running transfer (its own lock guards it). */
extern MHTTPStream::MDownloadProgress CurrentDownload;

/** Sets the one-shot abort request of CurrentDownload under its lock. */
void RequestTransferAbort();

/** Clears the abort request of CurrentDownload under its lock, once no transfer it was meant for can run. */
void WithdrawTransferAbort();

/** The download server cannot be reached, or offline installation data are in use. */
extern bool OfflineMode;
/** Offline installation data are in the settings folder and in use. */
extern bool OfflineDataLoaded;
/** A silent run ("/silent"): no window, no dialog, results on the console. */
extern bool SilentInstall;
/** The silent run removes plugins instead of installing them ("/uninstall"). */
extern bool SilentUninstall;
/** A run for the outside distribution service ("/mossdeck"). */
extern bool MossdeckSilent;
/** A silent run for every plugin (no names on the command line). */
extern bool SilentProcessAll;
/** The plugin names of the command line, in order; a silent run for all gets every catalogue plugin. */
extern MStringList SilentInstallList;
/**
 * The exit code of a run that an error stopped before it could begin its work, or that could not
 * do it at all: no display for a window, no home folder, settings that cannot be written, a wrong
 * server or certificate file, a library the program opens at its first call that cannot be opened
 * or lacks a function.
 */
constexpr int32_t StartErrorExitCode = 5;

/**
 * The exit code of a silent run: 2 without a connection to the download server, 1 for an aborted
 * package operation, failed deletions of a silent removal or a store that could not be saved,
 * StartErrorExitCode for a library that the work needs and cannot have. Written before the
 * download thread ends; read by the main thread after it has seen the thread end.
 */
extern int32_t SilentReturnErrCode;
/** Run the permission repair when the window closes. */
extern bool RunOsaScriptToFixPermissions;
/** A silent run has said that the permission repair it needs asks for a password: it says so once. */
extern bool SilentRepairRefusalSaid;
/** A run has said that the permission repair's own log in the user's home refused to be written: it says so once. */
extern bool RepairLogRefusalSaid;
/** What the folder check has named as an entry the permission repair leaves as it is (its path): each is named once a run. */
extern std::set<std::string> RepairLeftNamed;
/** The install interpreter's question for a file that cannot be rewritten ({0} the file, {1} the reason). */
extern MStringT<60> RewriteErrorMessage;

/** Puts every run switch and mode flag back to its value at start (tests run several starts in one process). */
void ResetRunSwitches();
