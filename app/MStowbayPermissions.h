#pragma once

// The permission repair: the check whether the plugin and data folders can be written, the shell
// script that gives them back to their owners, the command that runs that script only while it
// is byte for byte the file that was written, and the two runners that carry the repair out with
// administrator rights (asking for a password) or, in a process that is root already, silently.
// Everything reports to the application log; only a dismissed password prompt is shown.

#include "app/MPermissionRepair.h"
#include "kernel/MString.h"
#include "kernel/MStringList.h"

#include <functional>

class MControl;

//==================================================================================================
// The repair script

/**
 * Whether a plugin name may be written into the repair script: false for an empty name and for
 * a name holding a line feed, a carriage return, a double quote, "$", "/", "\" or a backquote.
 * Blanks, single quotes, ";", "&", "*" and letters above 127 are accepted (the script quotes
 * every name on its own, so these stay plain text).
 */
bool IsSafeScriptName(const MStringT<60>& name);

/** The text as one single-quoted shell word: "'" + text with every "'" written "'\''" + "'". */
MStringT<60> ShellQuote(MStringT<60> text);

/**
 * Writes the repair script "set_plugin_perms.sh" into the settings folder (replacing a file of
 * that name) and returns its path; `md5` receives its MD5 as 32 upper-case hexadecimal digits.
 * The script, run as root, gives the plugin-format folders, the company's shared and machine-wide
 * data folders and the bundles of the accepted `pluginNames` to the requesting user
 * (`ownedByUser` non-zero) or to root, each with `group` ("sudo" by default in the installer),
 * and with `ownedByUser` or `repairUserData` non-zero also repairs the requesting user's own
 * company data folder, as that user. Names that IsSafeScriptName refuses are left out and logged
 * ("Permissions script: plugin name skipped: "). The file is UTF-8 with LF line ends, ends in
 * "exit 0" without a line feed and gets mode 755. Throws the file stream's MException when the
 * file cannot be written (`md5` then keeps its content); a failed chmod is only logged.
 */
MStringT<60> WritePermissionsScript(const MStringList& pluginNames, char ownedByUser, char repairUserData, MStringT<60>& md5,
                                    const MStringT<60>& group);

/**
 * What a repair treats, as the script of the same arguments: the plugin-format folders and the
 * shared documents folder themselves; the company's shared folder (made by the user first when
 * `ownedByUser` is non-zero), the company's machine-wide folder (only for root) and the bundles of
 * the accepted `pluginNames` as trees, owned by the user or root with `group`; with
 * `ownedByUser` or `repairUserData` non-zero the user's own company folder, by the user. Names
 * that IsSafeScriptName refuses are left out and logged. Whole trees; touches no file. Throws
 * the MException of a relative KESTOWE_ROOT.
 */
MPermissionRepair::MPlan MakeRepairPlan(const MStringList& pluginNames, char ownedByUser, char repairUserData, const MStringT<60>& group);

/**
 * The shell text that runs the script at `scriptPath` only while its MD5 is the expected one: a
 * copy made with mktemp in "${TMPDIR:-/tmp}" ("stowbay.XXXXXX") is compared by md5sum with the
 * digest and run by bash only when they match; the copy is always removed and the shell exits
 * with the script's status (1 for a mismatch). The digest is never part of the text: the shell
 * receives it as its first argument ("/bin/sh -c TEXT sh DIGEST"), so no digest can change what
 * the shell runs. Throws MException when `expectedMd5` is not 32 hexadecimal digits. Touches no
 * file and runs nothing.
 */
MStringT<60> GetVerifiedScriptCommand(const MStringT<60>& scriptPath, const MStringT<60>& expectedMd5);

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
 * and write-tests each with a file of its own, then walks the company's data folders and the
 * plugins' bundles. False at the first problem, which is logged; never throws an MException.
 */
bool AreAllRequiredFoldersWritable(const MStringList& names);

//==================================================================================================
// The runners

/**
 * Runs a script as root as MWindowSystem::RunScriptWithPrivileges does (script path, log path
 * and digest as native UTF-8 texts; 0 success, -128 prompt dismissed).
 */
using MPrivilegedScriptRunnerFunction = std::function<int(const char* scriptPath, const char* logPath, const char* digest)>;

/**
 * The runner FixPermissionsOSA uses. Empty (as in the running program): the window system of
 * MWindows::Instance. Tests put a runner with recording stand-in programs here.
 */
extern MPrivilegedScriptRunnerFunction PrivilegedScriptRunner;

/**
 * Writes the repair script and runs it with administrator rights, the password prompt being the
 * system's; the run's own lines go to "~/Library/Logs/stowbay_sh_log.txt". Returns the runner's
 * result narrowed to its low eight bits: 0 when the script ran (its file is then deleted), -128
 * when the user dismissed the prompt (then told so in an information box over `parent`, which
 * may be null only for an engine without a window). A silent run never asks for a password: it
 * logs and prints why nothing was repaired and returns -1. The MException of writing the script
 * reaches the caller.
 */
char FixPermissionsOSA(const MStringList& names, char ownedByUser, MControl* parent, const MStringT<60>& group);

/**
 * In a process that is root already: writes the repair script (owner root, the user's data
 * folder repaired too) and runs it through GetVerifiedScriptCommand with all output discarded,
 * then deletes it. Logs the status (the shell's wait status: exit code times 256); never throws.
 * True when the script ran and ended with status 0.
 */
bool FixPermissionsSilent(const MStringList& names, const MStringT<60>& group);
