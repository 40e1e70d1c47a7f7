/*
 * Sets up and ends the process-wide state behind the program object, and works out where its
 * bundle, resources and data folders lie. Initialize derives each value from an earlier one:
 * executable path, bundle, then name and resource file. The data-path functions share one route:
 * GetDataRoot gives the root, AppendPath adds the sub-name, and GetCorrectPath normalises the
 * result. ModuleName must be filled before the per-module file paths are asked for, because an
 * empty name resolves to the data root itself.
 */
#include "kernel/MModule.h"

#include "kernel/MEncoding.h"
#include "kernel/MException.h"
#include "kernel/MFile.h"
#include "kernel/MFileSystemRoot.h"
#include "kernel/MGlobals.h"
#include "kernel/MLock.h"
#include "kernel/MPathFormat.h"
#include "kernel/MProcess.h"
#include "kernel/MResourceLibrary.h"
#include "kernel/MSystemInfo.h"
#include "kernel/MSystemPath.h"
#include "kernel/MTemp.h"

#include <atomic>

namespace
{
using Path = MPathFormat<0>;

// The font code registers itself from a static initialiser of its own: constant-initialised, so
// that registration finds it ready whichever file's statics are made first.
constinit std::atomic<MFontSubsystem*> FontSubsystem{nullptr};

/**
 * The per-user or the global data root, created when missing. When it cannot be created the
 * caller still gets its path: the later file operations on it report the failure.
 */
MStringT<60> GetDataRoot(MFile::SystemPath::Enum root)
{
    try
    {
        return MFile::SystemPath::Get(root);
    }
    catch (MException&)
    {
        MStringT<60> path(root == MFile::SystemPath::UserData ? "~/Library/Application Support/"
                                                              : "/Library/Application Support/");
        // Both literals end in '/', so the company name needs no separator. GetCorrectPath has to
        // run before MapPath, as it puts the home folder in place of '~'.
        path << MCompany;
        return MFileSystemRoot::MapPath(Path::GetCorrectPath(path));
    }
}

/** The bundle folder of an executable path: the text before "/Contents/MacOS" (any case). */
MStringT<60> CutAtBundleMarker(MStringT<60> executable)
{
    // For "/opt/Name.app/Contents/MacOS/Name" the marker is at index 13 and the cut leaves
    // "/opt/Name.app"; without a marker, "/opt/tools/run" becomes "/opt/tools".
    const int marker = executable.SearchT(MStringT<60>("/Contents/MacOS"), 0);
    if (marker >= 0)
        executable.Delete(marker, executable.GetLength() - marker);
    else
        executable = Path::ExtractPath(executable);
    return executable;
}

} // namespace

//==================================================================================================
// Construction

MModule::MModule()
{
    // No processor-specific set-up of a signal-processing kit is needed: the library's vector
    // kernels choose their variant for the processor themselves (kernel/MDispatch.h).
    MGlobalsInstance.Initialize();
    MainThreadID = MGetCurrentThreadID();
    MSetDenormalsAreZeroAndFlushToZero();
    MCatchAllGuard("InitMLibrarySubSystems", [] {
        if (MFontSubsystem* fonts = FontSubsystem.load(std::memory_order_acquire))
            fonts->Init();
    });
}

MModule::~MModule()
{
    // The pointer is read afresh, so the same subsystem must stay registered from construction to
    // destruction for Init and Close to pair up.
    MCatchAllGuard("MModule::MModule", [] {
        if (MFontSubsystem* fonts = FontSubsystem.load(std::memory_order_acquire))
            fonts->Close();
        MTemp::Close();
        MEncoding::Clear();
    });
}

void MModule::SetFontSubsystem(MFontSubsystem* subsystem) noexcept
{
    // Release pairs with the acquire loads in the constructor and destructor: a thread that sees
    // the pointer also sees the object as it was built before registration.
    FontSubsystem.store(subsystem, std::memory_order_release);
}

void MModule::SetModuleID(const MStringT<60>& id)
{
    ModuleID = id;
}

void MModule::Initialize()
{
    MCatchAllGuard("MModule::Initialize", [this] {
        if (BundlePath.IsEmpty())
        {
            const MStringT<60> executable = MGetExecutablePath();
            // An unreadable executable path must leave BundlePath empty; CutAtBundleMarker would
            // turn it into "/", which is what ExtractPath answers for a text without separators.
            if (!executable.IsEmpty())
                BundlePath = CutAtBundleMarker(executable);
        }
        if (ModuleName.IsEmpty())
            ModuleName = Path::ExtractFileNameNoExt(BundlePath);
        MResourceLibrary& library = MGlobalsInstance.ResourceLibrary;
        // With an empty BundlePath, ChangeExtension would produce a bare relative file name, so
        // nothing is looked up. A load that leaves the library empty is tried again at the next
        // call.
        if (library.GetItemCount() == 0 && library.GetChildCount() == 0 && !BundlePath.IsEmpty())
        {
            MStringT<60> candidate = Path::ChangeExtension(BundlePath, MStringT<60>::FromStaticText(MResourceLibrary::FileExt));
            if (!MFile::Exists(candidate))
            {
                MStringT<60> resources = BundlePath;
                resources << "/Contents/Resources";
                candidate = Path::AppendPath(resources, Path::ExtractFileName(candidate));
            }
            if (MFile::Exists(candidate))
                library.Load(candidate);
        }
    });
}

int MModule::Main()
{
    return 0;
}

//==================================================================================================
// Data paths

MStringT<60> MModule::GetDataPath_User(const MStringT<60>& subName, char useGlobalIfMissing)
{
    const MStringT<60> path = Path::GetCorrectPath(Path::AppendPath(GetDataRoot(MFile::SystemPath::UserData), subName));
    if (MFile::Exists(path))
        return path;
    if (useGlobalIfMissing)
        return GetDataPath_Global(subName);
    MCatchAllGuard("MModule::GetDataPath_User", [&] { MFile::CreatePath(path); });
    return path;
}

MStringT<60> MModule::GetDataPath_Global(const MStringT<60>& subName)
{
    const MStringT<60> path = Path::GetCorrectPath(Path::AppendPath(GetDataRoot(MFile::SystemPath::Data), subName));
    MCatchAllGuard("MModule::GetDataPath_Global", [&] { MFile::CreatePath(path); });
    return path;
}

MStringT<60> MModule::GetDataPath_File_User(const MStringT<60>& fileName, char copyFromGlobal) const
{
    // Passing 0 keeps the result in the user's tree and has the folder created before the copy
    // below writes into it.
    const MStringT<60> path = Path::AppendPath(GetDataPath_User(ModuleName, 0), fileName);
    // The global path is asked for only when a copy is due, as asking creates the global folder.
    // The returned path may still name a file that does not exist.
    if (copyFromGlobal && !MFile::Exists(path))
        MCatchAllGuard("MModule::GetDataPath_File_User", [&] { MFile::Copy(GetDataPath_File_Global(fileName), path); });
    return path;
}

MStringT<60> MModule::GetDataPath_File_Global(const MStringT<60>& fileName) const
{
    return Path::AppendPath(GetDataPath_Global(ModuleName), fileName);
}

MStringT<60> MModule::GetDataPath_File_User_RootLevel(const MStringT<60>& fileName, char copyFromGlobal)
{
    const MStringT<60> path = Path::AppendPath(GetDataPath_User(MStringT<60>(), 0), fileName);
    if (copyFromGlobal && !MFile::Exists(path))
        MCatchAllGuard("MModule::GetDataPath_File_User", [&] { MFile::Copy(GetDataPath_File_Global_RootLevel(fileName), path); });
    return path;
}

MStringT<60> MModule::GetDataPath_File_Global_RootLevel(const MStringT<60>& fileName)
{
    return Path::AppendPath(GetDataPath_Global(MStringT<60>()), fileName);
}
