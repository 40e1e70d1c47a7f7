#pragma once

// The program module: the one object per process that knows the program's identity, its
// application bundle, its data folders and its arguments, and that runs the program's Main.

#include "kernel/MEvent.h"
#include "kernel/MFileStream.h"
#include "kernel/MString.h"
#include "kernel/MStringList.h"

#include <cstdint>

//==================================================================================================
// Font subsystem seam

/**
 * The reference-counted start and end of the font subsystem, which lies above the kernel. The
 * font code registers an implementation with MModule::SetFontSubsystem before the first module
 * is created; until then module construction and destruction start and end no font subsystem.
 */
class MFontSubsystem
{
public:
    /** Counts one user; the first initialises the font library. May throw. */
    virtual void Init() = 0;

    /** Releases one user; the last releases the font library and its caches. */
    virtual void Close() = 0;

protected:
    ~MFontSubsystem() = default;
};

//==================================================================================================
// MModule

/**
 * The base of the program module. The module registry creates it through the application's
 * factory (MCreateModuleInstance) and owns it; the GUI module and the application module derive
 * from it and override Main.
 *
 * On Linux a program is laid out as a bundle folder, "Name.app/Contents/MacOS/Name", with its
 * resources beside the executable's folder as on macOS; BundlePath is the "Name.app" folder.
 *
 * The data roots are the company's per-user folder ("~/Library/Application Support/Brenmoor") and
 * global folder ("/Library/Application Support/Brenmoor") of MFile::SystemPath; the module's own
 * data live in their sub-folder ModuleName. The data-path operations may be called from any thread.
 */
class MModule : public MEventTarget
{
public:
    /**
     * Initialises the process when it is the first module: the process globals (MGlobals), the
     * main thread's identity (MainThreadID), denormals-are-zero and flush-to-zero on the calling
     * thread, and the font subsystem (a failure there is swallowed). Only a module factory
     * constructs modules, on the main thread. Throws the globals' MException (a corrupt embedded
     * resource library).
     */
    MModule();

    /** Ends the font subsystem, the scratch buffers and the text-codec tables under one guard. */
    ~MModule() override;

    MModule(const MModule&) = delete;
    MModule& operator=(const MModule&) = delete;

    /** Replaces ModuleID. */
    virtual void SetModuleID(const MStringT<60>& id);

    /**
     * Fills what is still empty: BundlePath from the running executable's bundle (the folder before
     * "/Contents/MacOS", any case; the executable's own folder when it lies in no bundle),
     * ModuleName from BundlePath's file name without extension, and, while the globals' resource
     * library is empty, loads "<bundle without extension>.mrf" beside the bundle or, failing that,
     * the file of that name in "<bundle>/Contents/Resources". Safe to call any number of times.
     * Runs under a catch-all guard: nothing escapes the base implementation.
     */
    virtual void Initialize();

    /** The program's main function; its result is the process exit code. The base returns 0. */
    virtual int Main();

    //==============================================================================================
    // Data paths

    /**
     * The per-user folder of `subName` (the per-user data root for an empty name). When it does not
     * exist: with `useGlobalIfMissing`, the global folder of the same sub-name (nothing is created
     * for the user); otherwise the folder is created (a failure is swallowed) and returned.
     */
    static MStringT<60> GetDataPath_User(const MStringT<60>& subName, char useGlobalIfMissing);

    /** The global folder of `subName`, created when missing (a failure is swallowed). */
    static MStringT<60> GetDataPath_Global(const MStringT<60>& subName);

    /**
     * The file in the per-user folder of ModuleName (the folder is created). With `copyFromGlobal`
     * a missing file is first copied from GetDataPath_File_Global (a failed copy is swallowed); an
     * existing file is never replaced.
     */
    MStringT<60> GetDataPath_File_User(const MStringT<60>& fileName, char copyFromGlobal) const;

    /** The file in the global folder of ModuleName (the folder is created). */
    MStringT<60> GetDataPath_File_Global(const MStringT<60>& fileName) const;

    /** As GetDataPath_File_User, directly in the per-user data root (ModuleName plays no part). */
    static MStringT<60> GetDataPath_File_User_RootLevel(const MStringT<60>& fileName, char copyFromGlobal);

    /** The file directly in the global data root (created when missing). */
    static MStringT<60> GetDataPath_File_Global_RootLevel(const MStringT<60>& fileName);

    //==============================================================================================
    // Font subsystem seam

    /** Registers the font subsystem (null: none). The object must outlive every module. */
    static void SetFontSubsystem(MFontSubsystem* subsystem) noexcept;

    //==============================================================================================
    // Fields

    /** The identifier set by SetModuleID (the factory sets the module name); empty until then. */
    MStringT<60> ModuleID;

    /** The application bundle (the ".app" folder, without "/Contents/MacOS"); empty until set. */
    MStringT<60> BundlePath;

    /** The name of the module's data sub-folder; Initialize defaults it to the bundle's name. */
    MStringT<60> ModuleName;

    /** The identity (MGetCurrentThreadID) of the thread that constructed the module: the main thread. */
    uint32_t MainThreadID = 0;

    /** The command-line arguments, the program path excluded (filled by the entry point). */
    MStringList Arguments;

    /** The process's standard input and output. */
    MConsoleStream Console;
};
