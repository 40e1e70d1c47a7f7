#pragma once

// The permission repair: the check whether the plugin and data folders can be written, what a
// repair treats, and the two runners that carry it out: inside the process when it is root
// already (silently), or in the one privileged process that a user's process starts through the
// password prompt, which repairs only after it has checked that the list it reads is the one that
// was written. Everything reports to the application log; only a dismissed password prompt is
// shown.

#include "app/MPermissionRepair.h"
#include "kernel/MString.h"
#include "kernel/MStringList.h"

#include <functional>
#include <string>
#include <vector>

class MControl;

//==================================================================================================
// What a repair treats

/**
 * Whether a plugin's bundles may be named in a repair: false for an empty name and for a name
 * holding a line feed, a carriage return, a double quote, "$", "/", "\" or a backquote. Blanks,
 * single quotes, ";", "&", "*" and letters above 127 are accepted. The test is made on the bytes
 * the plan holds (MFileSystemRoot::ToNative): a name that has none is refused, and so is a
 * character that carries one of those bytes.
 */
bool IsSafeScriptName(const MStringT<60>& name);

/**
 * What a repair treats: the plugin-format folders and the shared documents folder themselves;
 * the company's shared folder (made by the user first when `ownedByUser` is non-zero), the
 * company's machine-wide folder (only for root) and the bundles of the accepted `pluginNames` as
 * trees, owned by the user or root with `group`; with `ownedByUser` or `repairUserData`
 * non-zero the user's own company folder, by the user. Names that IsSafeScriptName refuses are
 * left out and logged ("Permissions script: plugin name skipped: "). Whole trees; touches no
 * file. Throws the MException of a relative KESTOWE_ROOT.
 */
MPermissionRepair::MPlan MakeRepairPlan(const MStringList& pluginNames, char ownedByUser, char repairUserData, const MStringT<60>& group);

/**
 * Writes the repair list "permissions_repair.txt" (the text of MakeRepairPlan's plan) into the
 * settings folder, replacing a file of that name, and returns its path; `md5` receives its MD5
 * as 32 upper-case hexadecimal digits. Throws the file stream's MException when the file cannot
 * be written (`md5` then keeps its content).
 */
MStringT<60> WritePermissionsList(const MStringList& pluginNames, char ownedByUser, char repairUserData, MStringT<60>& md5,
                                  const MStringT<60>& group);

/** The option that starts the privileged step: "PROGRAM /repair-permissions LIST DIGEST". */
extern const char* const RepairStepOption;

/**
 * The list of the privileged step: reads the file at `listPath` (a regular file, not through a
 * link, at most 1 MiB) once and returns its plan when the MD5 of the bytes read equals `digest`
 * (32 hexadecimal digits, either case), they form a valid list, and every entry of it is one that
 * a plan of MakeRepairPlan's can name below the list's base for its owner, whatever the plugins:
 * the plugin-format folders and the shared documents folder themselves; the company's shared
 * folder, its machine-wide folder (owner root only) and the bundles (a name that IsSafeScriptName
 * accepts and a format's ending) directly in the plugin-format folders as trees; the company's
 * shared folder as the folder made by the user (owner user only); the user's own company folder;
 * and as their group MPermissionRepair::RepairGroup. Anything else throws an MException naming the first entry refused ("the list names …").
 */
MPermissionRepair::MPlan ReadRepairList(const char* listPath, const char* digest);

/**
 * The privileged step, the whole of a process started as "/repair-permissions LIST DIGEST"
 * through pkexec or sudo: only in a process that is root, repairs the plan of ReadRepairList for
 * the user who asked (PKEXEC_UID or SUDO_UID). The base must be "/" or a folder reached through no
 * link whose every folder of the way is root's alone (see MPermissionRepair::MPlan). Returns the
 * exit code: 0 when the repair ran, 1 when nothing at all was changed (one line on standard error
 * saying why, naming the entry refused). What could not be repaired ("Not repaired: ") and what
 * was left as it is ("Left as it is: ") go to standard error.
 */
int RunPermissionRepairStep(const char* listPath, const char* digest);

//==================================================================================================
// The writability check

/**
 * True when the process may write to the folder and to every entry below it: hidden entries,
 * symbolic links (never followed) and entries whose path contains "cacert.pem" are passed over.
 * The first entry that is not writable is logged ("Locked file: ") and ends the walk with false;
 * a folder that cannot be written or listed gives false without a log line.
 */
bool IsDirectoryFullyWritable(const MStringT<60>& path);

/**
 * True when a bundle of one of the named plugins (name + ".vst", ".vst3", ".aaxplugin" or
 * ".component", without regard to case and diacritics) somewhere below the folder holds an entry
 * that cannot be written ("Locked item detected inside bundle: " is logged). Every entry whose
 * name contains one of those extensions counts as a bundle and is never entered; links and
 * hidden entries are passed over. False also when the folder cannot be listed.
 */
bool ScanDirectoryForLockedBundles(const MStringT<60>& path, const MStringList& names);

/**
 * The start-up check: creates the missing plugin-format folders and the shared documents folder
 * and asks the system whether this process may make and remove entries in each (it makes none
 * there itself), then walks the company's data folders that the repair it starts treats (the
 * shared one and the user's own; never the machine-wide one, which no repair for a user changes)
 * and the plugins' bundles. False at the
 * first problem, which is logged; never throws an MException. What the repair a failed check
 * starts would leave as it is (by the repair's own rule, MPermissionRepair::GetWhyLeft, for this
 * process's user: what not everybody may read, what carries an access control list, what is
 * mounted from elsewhere, what is neither a folder nor a file of one name) is no problem, and
 * neither is what lies in a folder it leaves so: every later start would ask again for a repair
 * that changes nothing. Such an entry is named once a run, in the log and on standard error
 * ("Warning: The permission repair leaves …"), with what its owner or an administrator can do.
 */
bool AreAllRequiredFoldersWritable(const MStringList& names);

//==================================================================================================
// The runners

/**
 * Runs a command as root as MWindowSystem::RunWithPrivileges does (the program by its absolute
 * path, its arguments, the log path; 0 success, -128 prompt dismissed).
 */
using MPrivilegedRunnerFunction = std::function<int(const std::vector<std::string>& command, const char* logPath)>;

/**
 * The runner FixPermissionsOSA uses. Empty (as in the running program): the window system of
 * MWindows::Instance. Tests put a runner with recording stand-in programs here.
 */
extern MPrivilegedRunnerFunction PrivilegedRunner;

/** The program the privileged step runs (its absolute path); empty (as in the running program): this process's own. */
extern std::string RepairProgram;

/**
 * Writes the repair list and runs the privileged step over it with administrator rights, the
 * password prompt being the system's: one privileged process, this program as
 * "/repair-permissions LIST DIGEST". The run's own lines go to "~/Library/Logs/stowbay_sh_log.txt".
 * Returns the runner's result narrowed to its low eight bits: 0 when the step ran (the list is
 * then deleted), -128 when the user dismissed the prompt (then told so in an information box over
 * `parent`, which may be null only for an engine without a window). A silent run never asks for a
 * password: it logs and prints why nothing was repaired (once per run, see SilentRepairRefusalSaid)
 * and returns -1. The MException of writing the list reaches the caller.
 */
char FixPermissionsOSA(const MStringList& names, char ownedByUser, MControl* parent, const MStringT<60>& group);

/**
 * In a process that is root already: the repair (owner root, the user's data folder repaired
 * too) inside this process, of whole trees or, with `changes`, of only what the changes concern
 * (see MPermissionRepair::MPlan::Whole). Logs "\nFixing folder permissions...", what could not be repaired
 * ("Permissions not repaired: "), what was left as it is ("Permissions left as they are: ") and
 * "Script results: 0"; never throws. True when the repair ran.
 */
bool FixPermissionsSilent(const MStringList& names, const MStringT<60>& group, const std::vector<MPermissionRepair::MChange>* changes = nullptr);
