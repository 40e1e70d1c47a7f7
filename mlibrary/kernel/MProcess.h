#pragma once

// The process entry point, the module registry and a few process-wide functions.
//
// A program's own `main` hands its arguments to the library:
//
//     int main(int argc, char** argv) { return MStartProcess(argc, argv); }
//
// and the program defines the module factory MCreateModuleInstance, which the registry calls.

#include "kernel/MHashMap.h"
#include "kernel/MKernelForward.h"
#include "kernel/MString.h"

#include <atomic>
#include <cstdint>

//==================================================================================================
// Process functions (MProcess.cpp)

/**
 * The value of the environment variable `name` (its ASCII form), decoded from UTF-8; empty when
 * it is not set. Any thread may call it while no thread changes the environment.
 */
MStringT<60> MGetEnvVariable(const MStringT<60>& name);

/** Shows the text in the platform message box (MShowMessageBox) and returns when it is dismissed. */
void MShowFatalError(const MStringT<60>& text);

/** Counts calls; a unit that embeds data calls it after publishing the data. Nothing reads the count. */
extern std::atomic<int32_t> MGlobalCounter;

/** Increments MGlobalCounter. */
void MGlobalRemovalProtection() noexcept;

/**
 * The running executable's own path, every symbolic link resolved (Linux: "/proc/self/exe"),
 * decoded from UTF-8; empty when the system does not tell.
 */
MStringT<60> MGetExecutablePath();

/**
 * True when no process `processId` runs any more: a file it left is nobody's. This process is
 * never gone, and an id of 0 or less is no process's.
 */
bool MIsProcessGone(long long processId) noexcept;

//==================================================================================================
// Module registry and entry point (MProcessEntry.cpp)

/**
 * The application's module factory, defined by the program: creates a new module for the name
 * (its construction initialises the process) and sets its ModuleID to the name. It neither
 * registers nor initialises the module: the registry does both.
 */
MModule* MCreateModuleInstance(const MStringT<60>& name);

/**
 * The registered modules by name (case-insensitive), each owned by the map. Guarded by
 * MGlobalsInstance.GeneralLock; emptied by the entry point before it tears the globals down.
 */
extern MHashMapStringT<MModule, 2> ModuleInstances;

/**
 * The module registered under `name`; on the first request it is created with
 * MCreateModuleInstance, registered and initialised (Initialize). Later requests return the same
 * object without initialising it again. Serialised by MGlobalsInstance.GeneralLock, which is
 * recursive, so a factory or an Initialize that asks for a module on the same thread does not
 * block. Exceptions of the factory or of Initialize pass to the caller; the module is then
 * registered only when the factory succeeded.
 */
MModule* MCreateModule(const MStringT<60>& name);

/**
 * The whole life of the process: obtains the module of the empty name, sets its BundlePath from
 * the executable's own path (argv[0]; through "/proc/self/exe" when it holds no '/'; symbolic
 * links followed, relative link texts resolved against the link's folder; cut before
 * "/Contents/MacOS", any case), converts the further arguments with the user's character locale
 * (as UTF-8 where the locale cannot convert one) into Arguments, runs Initialize and Main, empties
 * the registry and tears the globals down.
 *
 * Returns Main's result. A KESTOWE_ROOT that is not the absolute path of a folder
 * (MFileSystemRoot::CheckRoot), and a folder variable that is relative or names no folder
 * (MFileSystemRoot::ResolveFolderVariables), is shown with MShowMessageBox and gives -1 before
 * anything else happens. An MException during the argument conversion or
 * Initialize is shown with MShowMessageBox and gives -1; one that escapes Main gives -1 silently. Exceptions of other
 * types, and exceptions raised while the module is created, are not caught.
 */
int MStartProcess(int argc, char** argv);
