#include "app/MInstallProcessing.h"

#include "app/MInstallFiles_p.h"
#include "app/MStowbayGlobals.h"
#include "kernel/MDamagedFile.h"
#include "kernel/MDateTime.h"
#include "kernel/MException.h"
#include "kernel/MFile.h"
#include "kernel/MFileSystemRoot.h"
#include "kernel/MFileStream.h"
#include "kernel/MLargeResourceLibrary.h"
#include "kernel/MLocale.h"
#include "kernel/MMemoryStream.h"
#include "kernel/MModule.h"
#include "kernel/MPathFormat.h"
#include "kernel/MProgressWindowOrBar.h"
#include "kernel/MStringCompare.h"
#include "kernel/MStringFormatter.h"
#include "kernel/MThread.h"
#include "kernel/MVariant.h"
#include "kernel/MXmlItem.h"
#include "mwindows/presets/MPresetFile.h"
#include "mwindows/presets/MPresetManager.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using MInstallFiles::MKind;
using MInstallFiles::MPlace;

struct MInstallProcessing::MRemoval
{
    MInstallFiles::MPlace Place;
    MStringT<60> Destination;
    /** The lines written for it so far, held until those of the files before it are written. */
    std::string Lines;
};

struct MInstallProcessing::MRemovals
{
    /** The files prepared, whose deletion is not started yet. */
    std::vector<MRemoval> Waiting;
    /** The files before them, whose deletions run (Deletions). */
    std::vector<MRemoval> Started;
    MInstallFiles::MSession::MDeletionsPtr Deletions;
    /** The lines of the file being prepared, held until it waits. */
    std::string Held;
};

namespace
{
using Path = MPathFormat<0>;

constexpr int64_t CopyBufferSize = 1048576;
/** Files larger than this in a package are refused: no real plugin file comes near it. */
constexpr int64_t MaximalFileSize = 64LL << 30;
/** "dir" elements nested deeper than this end the package (the walk is recursive). */
constexpr int MaximalDepth = 64;
/** Attempts to create a folder before it is given up. */
constexpr int FolderAttempts = 10;

MStringT<60> Text(const char* text)
{
    return MStringT<60>(text);
}

bool Equal(const MStringT<60>& a, const char* b)
{
    return CompareStrings(a, 0, MStringT<60>(b), 0, INT_MAX) == 0;
}

bool Contains(const MStringT<60>& text, const char* part)
{
    return text.SearchT(MStringT<60>(part), 0) >= 0;
}

/** Whether a file object's name ("^" first) stands for a folder that is unpacked from it. */
bool NamesZippedFolder(const MStringT<60>& name)
{
    return name.GetLength() > 0 && name.GetAt(0) == '^';
}

/** The native path of a place, as the removal's limit holds it. */
std::string PlaceKey(const MPlace& place)
{
    std::string key = place.Root;
    for (const std::string& part : place.Parts)
        key.append("/").append(part);
    return key;
}

MStringT<60> Required(const MXmlItem& item, const char* name)
{
    return item.GetExistingAttribute(MStringT<60>(name)).GetString();
}

int64_t Integer(MXmlItem& item, const char* name, int64_t fallback)
{
    return item.HasAttribute(MStringT<60>(name)) ? item.GetAttribute().GetInt64() : fallback;
}

bool Flag(MXmlItem& item, const char* name, bool fallback)
{
    return Integer(item, name, fallback ? 1 : 0) != 0;
}

/**
 * Whether the installation into the target folder `folder` flattens the subfolders of its package
 * (`element`, the root or a copy, asks for it with "ignoresubdirs"). A target that is a bundle
 * itself ("Foo.vst3") is never flattened; a dot in a folder above it (a home "/home/j.smith")
 * says nothing of the target.
 */
bool FlattensSubfolders(MXmlItem& element, const MStringT<60>& folder)
{
    return Flag(element, "ignoresubdirs", false) && !Contains(Path::ExtractFileName(Path::GetCorrectPath(folder)), ".");
}

/** The leading decimal integer of a text ("-" allowed), 0 without a digit. */
int64_t LeadingInteger(const MStringT<60>& text)
{
    int64_t value = 0;
    int at = 0;
    const bool negative = text.GetLength() > 0 && text.GetAt(0) == '-';
    if (negative)
        ++at;
    for (; at < text.GetLength() && text.GetAt(at).GetCode() >= '0' && text.GetAt(at).GetCode() <= '9'; ++at)
    {
        if (value > (INT64_MAX - 9) / 10)
            break;
        value = value * 10 + (text.GetAt(at).GetCode() - '0');
    }
    return negative ? -value : value;
}

void Append(MStringList& list, const MStringList& more)
{
    for (const MStringT<60>& text : more)
        list.Add(text);
}


/** The object time in Unix seconds: "date time" with its blank, else a clear error. */
int64_t ParseTime(const MStringT<60>& text, const MStringT<60>& destination)
{
    MDateTime time;
    try
    {
        if (text.SearchT(MStringT<60>(" "), 0) < 0)
            throw MException::General(Text("Invalid datetime format."));
        time = MDateTime::ParseString(text);
    }
    catch (MException& error)
    {
        throw MException::General(MStringT<60>::Format("Invalid time \"{0}\" of {1} in the installation data. {2}").arg(text).arg(destination).arg(error.GetMessage()));
    }
    return time.DateTimeToSeconds() - MDateTime::UnixEpochSeconds;
}

MStringT<60> TimeText(int64_t unixSeconds)
{
    MDateTime time;
    time.SecondsToDateTime(unixSeconds + MDateTime::UnixEpochSeconds);
    return time.GetString();
}

/** Keeps only the ASCII letters and digits (the key of the once-only record). */
MStringT<60> RecordKey(const MStringT<60>& name)
{
    MStringT<60> key;
    for (int i = 0; i < name.GetLength(); ++i)
    {
        const auto code = name.GetAt(i).GetCode();
        if ((code >= 'a' && code <= 'z') || (code >= 'A' && code <= 'Z') || (code >= '0' && code <= '9'))
            key << MChar(code);
    }
    return key;
}

/** The native path of the folder that holds `path` (a library path). */
std::string NativeFolderOf(const MStringT<60>& path)
{
    return MFileSystemRoot::GetNativePath(Path::ExtractPath(path));
}

/**
 * A silent run's report of a file it could not write: in the log, and with `attempts` (the
 * attempts made, when more than one, said once at the end of them) on standard error too (unless
 * for the distribution service).
 */
void ReportRewriteFailure(const MStringT<60>& destination, MException& error, int attempts = 0)
{
    MStringT<60> details("Details: ");
    details << error.GetMessage();
    if (attempts > 1)
        details << " (tried " << MStringT<60>(static_cast<long long>(attempts)) << " times)";
    for (const MStringT<60>& line : {Text("ERROR: Could not rewrite file!"), MStringT<60>("File: ") << destination, details})
    {
        if (attempts > 0)
            WriteErrorToLog(line);
        else
            WriteToLog(line);
    }
}
} // namespace

MInstallProcessing::MInstallProcessing()
    : Pause([](int milliseconds) { MThread::Sleep(milliseconds); }), Files(std::make_unique<MInstallFiles::MSession>())
{
    Files->BeforeChange = [this](const std::string& folder, MChangeExtent extent) {
        if (BeforeChange)
            BeforeChange(folder, extent);
    };
    Files->LeftoverKept = [this](const MInstallFiles::MKeptLeftover& kept) { NameKeptLeftover(kept); };
    Files->NotOwn = [this](const MStringT<60>& path) {
        // What another account may have put at the package's name stays and fails the run, once.
        if (!NamedLeftovers.insert(path.GetSTDString()).second)
            return;
        WriteErrorToLog(MStringT<60>("Error: Left in place, since it is not what the installation made there and another account may rename what its "
                                     "folder holds: ")
                        << path);
        ++FailedDeletionCount;
        FailedDeletes.Add(path);
    };
    Files->LeftInTree = [this](const MInstallFiles::MKeptLeftover& kept) {
        ++LeftInTrees;
        // Each entry once, however many deletions of the run meet it; it fails nothing: it is not the package's.
        if (NamedLeftovers.insert((kept.Path.IsEmpty() ? kept.Reason : kept.Path).GetSTDString()).second)
            WriteErrorToLog(MStringT<60>("Warning: Left in place, since the account that may write where it lies could not delete it and the "
                                         "installation did not write it: ")
                            << kept.Reason);
    };
}

MInstallProcessing::~MInstallProcessing() = default;

namespace
{
/** The group's number; MSession::NoGroup when the system knows no such group. */
gid_t FindGroup(const MStringT<60>& name)
{
    ::group entry{};
    ::group* found = nullptr;
    std::vector<char> buffer(16384);
    if (::getgrnam_r(name.GetSTDString().c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
        return MInstallFiles::MSession::NoGroup;
    return found->gr_gid;
}
} // namespace

std::vector<std::string> MInstallProcessing::GetInstallRoots()
{
    std::vector<std::string> roots;
    for (const MStringT<60>& root : {MFileSystemRoot::GetRoot(), MFileSystemRoot::GetHome()})
    {
        std::string native = MFileSystemRoot::ToNative(root);
        while (native.size() > 1 && native.back() == '/')
            native.pop_back();
        // An unset root is the machine's "/": never a place a package may write to.
        if (native.size() > 1 && native[0] == '/')
            roots.push_back(native);
    }
    return roots;
}

int MInstallProcessing::Ask(const MStringT<60>& message, const MStringT<60>& button1, const MStringT<60>& button2, const MStringT<60>& button3,
                            int defaultAnswer)
{
    if (!DialogFunction)
        return defaultAnswer;
    return DialogFunction(message, 1, button1, button2, button3, defaultAnswer, 0, MStringT<60>());
}

char* MInstallProcessing::GetCopyBuffer()
{
    // Made when the first file is written: most engines (a silent removal, a run that installs
    // nothing) never need it.
    if (!CopyBuffer)
        CopyBuffer = std::make_unique_for_overwrite<char[]>(CopyBufferSize);
    return CopyBuffer.get();
}

void MInstallProcessing::ShowProgress(const MStringT<60>& text)
{
    if (Progress && !SilentInstall)
        Progress->SetAll(text, 0.0, 1.0, ProgressStart, false, 0);
}

//==================================================================================================
// The top level

void MInstallProcessing::SizeObjects(MXmlItem& root, bool uninstall, int64_t& size, int32_t& count)
{
    MLogBatch batch;
    MXmlItem::IteratorRecursive file;
    file.Reset(&root);
    while (++file)
    {
        MXmlItem& item = *file.Get();
        if (!Equal(item.GetName(), "file"))
            continue;
        if (uninstall)
        {
            ++count;
            continue;
        }
        const MStringT<60> op = Required(item, "op");
        WriteToLog(MStringT<60>::Format("  file {0} op {1}").arg(item.GetAttribute(MStringT<60>("name"), MStringT<60>())).arg(op));
        if (Equal(op, "leave"))
            continue;
        ++count;
        if (Equal(op, "create") || Equal(op, "update"))
        {
            const int64_t fileSize = item.GetExistingAttribute(MStringT<60>("filesize")).GetInt64();
            if (fileSize < 0 || fileSize > MaximalFileSize)
                throw MException::General(MStringT<60>::Format("Invalid file size {0} in the installation data.").arg(fileSize));
            WriteToLog(MStringT<60>::Format("  size {0}").arg(fileSize));
            size += fileSize;
        }
    }
}

void MInstallProcessing::Process(MXmlItem& root, MLargeResourceLibrary& library, MProgressWindowOrBar* progress, bool honourAllowall, bool uninstall)
{
    Library = &library;
    Progress = progress;
    TotalBytes = DoneBytes = CurrentFileSize = CurrentFileDone = 0;
    TotalFiles = DoneFiles = 0;
    FailedDeletionCount = 0;
    UndoneObjects = 0;
    Roots = GetInstallRoots();
    const bool repairedAsRoot = ::geteuid() == 0 && !(RepairedFolders.empty() && RepairedTrees.empty());
    Files->SetGroup(repairedAsRoot ? FindGroup(AdminGroup) : MInstallFiles::MSession::NoGroup, RepairedFolders, RepairedTrees);
    // Folders another package (or anybody) may have moved since are never reused.
    Files->Forget();
    // What a killed installation of the package made it could not record.
    Files->AdoptsUnknown = !UnfinishedPackage.IsEmpty();
    RemovalLimited = false;
    RemovalPlaces.clear();
    RemovalUnchecked = uninstall && !PackageData;
    RecordedMissing.Clear();
    FoldersKept.clear();
    RecordedNames.clear();
    Gone.clear();
    // The package's own bytes count only for this Process, whose data they are.
    struct MContentEnd
    {
        MInstallProcessing& Processing;
        ~MContentEnd()
        {
            Processing.Files->PackageContent = {};
            Processing.ContentSources.clear();
            Processing.ContentFiles.clear();
        }
    } contentEnd{*this};
    if (!uninstall)
        TrustPackageContent(root, library, honourAllowall);
    if (PackageData)
        TrustPackageContent(*PackageData, *PackageData, honourAllowall);
    try
    {
        if (uninstall && RecordIsForeign)
        {
            LimitRemoval(honourAllowall);
            // His record's word on what root made outside his home counts where the package's data place it.
            MInstallFiles::MIdentities kept = Files->GetKept();
            std::erase_if(kept, [this](const auto& entry) { return LimitsAt(entry.first) && RemovalPlaces.count(entry.first) == 0; });
            Files->Keep(std::move(kept));
        }
        ProcessPackage(root, honourAllowall, uninstall);
        if (uninstall && PackageData)
            FindWhatStays(honourAllowall);
        if (RemovalUnchecked)
            NameWhatIsUnconfirmed();
        // One sync for the whole package instead of one per file: the caller records the package
        // as installed only after this. A removal is not synced: deleted files that a crash brings
        // back are only files of a package recorded as removed, which the next installation replaces.
        if (!uninstall)
        {
            Files->Commit();
            WriteToLog(Text("Installed files written to the disk"));
        }
    }
    catch (...)
    {
        Files->Forget();
        throw;
    }
    Files->Forget();
}

void MInstallProcessing::ProcessPackage(MXmlItem& root, bool honourAllowall, bool uninstall)
{
    const std::vector<std::string>& roots = Roots;
    int64_t size = 0;
    int32_t count = 0;
    SizeObjects(root, uninstall, size, count);
    const MStringT<60> name = root.GetAttribute(MStringT<60>("name"), MStringT<60>());
    WriteToLog(MStringT<60>::Format("Checking file item {0} done, size {1} ({2}), files {3}").arg(name).arg(size).arg(MLocale().SizeToString(size)).arg(count));
    if (Flag(root, "enabled", false))
    {
        if (!uninstall && Flag(root, "createpath", true))
            Files->CreateFolder(MInstallFiles::Resolve(Required(root, "currentpath"), roots));
        TotalFiles += count;
        TotalBytes += size;
    }
    for (MXmlItem* copy = root.GetFirstChild(); copy; copy = copy->GetNext())
    {
        if (!Equal(copy->GetName(), "copy"))
            continue;
        WriteToLog(MStringT<60>::Format("Checking copy {0}, path {1}")
                       .arg(copy->GetAttribute(MStringT<60>("name"), MStringT<60>()))
                       .arg(copy->GetAttribute(MStringT<60>("path"), MStringT<60>())));
        if (!Flag(*copy, "enabled", false))
            continue;
        if (!uninstall && Flag(*copy, "createpath", true))
            Files->CreateFolder(MInstallFiles::Resolve(Required(*copy, "currentpath"), roots));
        WriteToLog(Text("  copy enabled"));
        TotalFiles += count;
        TotalBytes += size;
    }
    WriteToLog(MStringT<60>::Format("Current total size {0} ({1}), files {2}").arg(TotalBytes).arg(MLocale().SizeToString(TotalBytes)).arg(TotalFiles));
    WriteToLog(Text("Performing installation"));

    if (uninstall && !Flag(root, "uninstall", true))
        return;
    ProcessingParams params = GetPackageParams(root, honourAllowall);

    // A once-only component is recorded after it was installed, so a failed first installation is
    // tried again; a removal never records (that would block the next installation).
    MStringT<60> onceKey;
    MStringT<60> recordPath;
    MXmlItem record;
    if (IsRecordedOnce(root, onceKey, recordPath, record))
        return;

    for (const MTarget& target : GetTargets(root))
    {
        SetTargetParams(params, root, target, uninstall);
        if (target.Copy)
        {
            ProcessTarget(target.Folder, root, params);
            if (uninstall && Flag(root, "createpath", true))
                RemoveDirectory(target.Folder);
            continue;
        }
        const MStringT<60> line("---------------------------------------------------------");
        WriteToLog(MStringT<60>());
        WriteToLog(line);
        WriteToLog(MStringT<60>("INITIATING INSTALL TO ") << target.Folder);
        WriteToLog(line);
        WriteToLog(MStringT<60>::Format("  Currently done {0} of {1} ({2} of {3}), {4}%")
                       .arg(DoneBytes)
                       .arg(TotalBytes)
                       .arg(MLocale().SizeToString(DoneBytes))
                       .arg(MLocale().SizeToString(TotalBytes))
                       .arg(static_cast<int64_t>(static_cast<__int128>(DoneBytes) * 100 / (TotalBytes < 2 ? 1 : TotalBytes))));
        WriteToLog(MStringT<60>::Format("  Files done {0} of {1}").arg(DoneFiles).arg(TotalFiles));
        ProcessTarget(target.Folder, root, params);
        if (uninstall && Flag(root, "createpath", true))
        {
            WriteToLog(MStringT<60>("Deleting directory ") << target.Folder);
            RemoveDirectory(target.Folder);
        }
        if (!uninstall)
            for (MXmlItem* child = root.GetFirstChild(); child; child = child->GetNext())
                if (Equal(child->GetName(), "execute"))
                    Execute(*child, target.Folder);
        if (!onceKey.IsEmpty() && !uninstall)
        {
            record.SetAttribute(onceKey, MVariant(static_cast<int8_t>(1)));
            // A component not recorded is installed again next time; the failed save is said.
            SaveStore(recordPath, "components file", [&record](MStream& file) { record.SaveXML(file, false, false); },
                      MFile::InOneStep(MDurability::WaitForDisk));
        }
    }
}

std::vector<MInstallProcessing::MTarget> MInstallProcessing::GetTargets(MXmlItem& root)
{
    std::vector<MTarget> targets;
    if (Flag(root, "enabled", false))
        targets.push_back({Required(root, "currentpath"), nullptr});
    for (MXmlItem* copy = root.GetFirstChild(); copy; copy = copy->GetNext())
        if (Equal(copy->GetName(), "copy") && Flag(*copy, "enabled", false) && Flag(*copy, "mac", true))
            targets.push_back({Required(*copy, "currentpath"), copy});
    return targets;
}

void MInstallProcessing::SetTargetParams(ProcessingParams& params, MXmlItem& root, const MTarget& target, bool uninstall)
{
    MXmlItem& element = target.Copy ? *target.Copy : root;
    params.Uninstall = uninstall;
    params.IgnoreSubDirs = FlattensSubfolders(element, target.Folder);
    params.MergePresets = Flag(element, "mergepresets", true);
    params.SourceExtensions.Clear();
    params.TargetExtensions.Clear();
    if (target.Copy)
        for (MXmlItem* extension = target.Copy->GetFirstChild(); extension; extension = extension->GetNext())
            if (Equal(extension->GetName(), "extension"))
            {
                params.SourceExtensions.Add(Required(*extension, "src"));
                params.TargetExtensions.Add(Required(*extension, "dst"));
            }
}

MInstallProcessing::ProcessingParams MInstallProcessing::GetPackageParams(MXmlItem& root, bool honourAllowall) const
{
    ProcessingParams params;
    params.DetectItems = Flag(root, "detectitems", false) && (!honourAllowall || !Flag(root, "allowall", false));
    if (params.DetectItems)
    {
        params.DetectItemsPostfix = root.GetAttribute(MStringT<60>("detectitemspostfix"), MStringT<60>());
        params.DetectItemsNoMBPostfix = Flag(root, "detectitemsnoMBpostfix", false);
    }
    return params;
}

bool MInstallProcessing::IsRecordedOnce(MXmlItem& root, MStringT<60>& key, MStringT<60>& path, MXmlItem& record)
{
    if (!Flag(root, "enabled", false) || !Flag(root, "onlyonce", false))
        return false;
    key = RecordKey(root.GetAttribute(MStringT<60>("name"), MStringT<60>()));
    // The record's attribute names are its keys, and a key that begins with a digit is no XML
    // name: recorded, it would make the record one that cannot be saved or read back, and every
    // component it records would be installed again. Such a component is not recorded.
    if (!key.IsEmpty() && key.GetAt(0).GetCode() >= '0' && key.GetAt(0).GetCode() <= '9')
    {
        WriteToLog(MStringT<60>::Format("The once-only component \"{0}\" is not recorded in InstallerComponents.xml: its key \"{1}\" begins with a digit, which no XML name does.")
                       .arg(root.GetAttribute(MStringT<60>("name"), MStringT<60>()))
                       .arg(key));
        key = MStringT<60>();
    }
    path = MModule::GetDataPath_File_User_RootLevel(MStringT<60>("InstallerComponents.xml"), 0);
    // A damaged record is kept aside: saved over, it would lose what it held.
    MStringT<60> warning;
    if (MDamagedFile::Load(record, path, MDamagedFile::Links::Refused, MStringT<60>("InstalledComponents"), "components file",
                           "the components it records are installed again", warning) == MDamagedFile::Result::Damaged)
        WriteErrorToLog(warning);
    if (record.GetName().IsEmpty())
        record.SetName(MStringT<60>("InstalledComponents"));
    return !key.IsEmpty() && record.HasAttribute(key) && record.GetAttribute().GetInt64() != 0;
}

void MInstallProcessing::LimitRemoval(bool honourAllowall)
{
    RemovalLimited = true;
    RemovalHome.clear();
    try
    {
        RemovalHome = MFileSystemRoot::ToNative(MFileSystemRoot::GetHome());
    }
    catch (MException&)
    {
    }
    while (!RemovalHome.empty() && RemovalHome.back() == '/')
        RemovalHome.pop_back();
    // A home that is no absolute folder below "/" holds nothing the record may decide.
    if (RemovalHome.empty() || RemovalHome[0] != '/')
        RemovalHome.clear();
    else
        RemovalHome.push_back('/');
    if (!PackageData)
        return;
    // What the record still names of earlier versions is placed by their data.
    std::vector<MXmlItem*> placing{PackageData};
    placing.insert(placing.end(), EarlierPackageData.begin(), EarlierPackageData.end());
    for (MXmlItem* version : placing)
    {
        MXmlItem& data = *version;
        ProcessingParams params = GetPackageParams(data, honourAllowall);
        for (const MTarget& target : GetTargets(data))
        {
            SetTargetParams(params, data, target, true);
            try
            {
                RemovalPlaces.insert(PlaceKey(MInstallFiles::Resolve(target.Folder, Roots)));
            }
            catch (MException&)
            {
                continue;
            }
            VisitPlaced(target.Folder, data, params, [this](const MPlacedObject& placed) {
                RemovalPlaces.insert(PlaceKey(placed.Place));
                if (!placed.IsFile || !NamesZippedFolder(placed.Name))
                    return;
                try
                {
                    RemovalPlaces.insert(
                        PlaceKey(MInstallFiles::Resolve(Path::AppendPath(placed.Folder, placed.Name.GetSubString(1, placed.Name.GetLength() - 1)), Roots)));
                }
                catch (MException&)
                {
                }
            });
        }
    }
}

void MInstallProcessing::TrustPackageContent(MXmlItem& data, MLargeResourceLibrary& library, bool honourAllowall)
{
    ContentSources.emplace_back(&data, &library);
    ContentHonoursAllowall = honourAllowall;
    ContentFiles.clear();
    ContentListed = false;
    Files->PackageContent.Places = [this](const MPlace& place, int64_t size) {
        const std::vector<const MContentFile*> files = FindPackageFiles(place);
        return std::any_of(files.begin(), files.end(), [size](const MContentFile* file) { return file->Size == size; });
    };
    Files->PackageContent.Holds = [this](const MPlace& place, int file, int64_t size) {
        const std::vector<const MContentFile*> files = FindPackageFiles(place);
        return std::any_of(files.begin(), files.end(), [&](const MContentFile* content) { return content->Size == size && HoldsContentOf(*content, file); });
    };
}

std::vector<const MInstallProcessing::MContentFile*> MInstallProcessing::FindPackageFiles(const MPlace& place)
{
    // Listed once, when a place first needs it: most runs meet no entry without its identity.
    if (!ContentListed)
    {
        ContentListed = true;
        for (const auto& [data, library] : ContentSources)
            try
            {
                ProcessingParams params = GetPackageParams(*data, ContentHonoursAllowall);
                for (const MTarget& target : GetTargets(*data))
                {
                    SetTargetParams(params, *data, target, true);
                    VisitPlaced(target.Folder, *data, params, [this, lib = library](const MPlacedObject& placed) {
                        // An archive's place holds its unpacked folder once it is installed, a presets file what the merge made of it.
                        if (!placed.IsFile || NamesZippedFolder(placed.Name) || Contains(placed.Name, "presets"))
                            return;
                        const int64_t size = LeadingInteger(placed.Object.GetAttribute(MStringT<60>("filesize"), MStringT<60>("-1")));
                        if (size >= 0)
                            ContentFiles.emplace(PlaceKey(placed.Place), MContentFile{&placed.Object, lib, size});
                    });
                }
            }
            catch (MException&)
            {
                // What was listed counts; the rest is nobody's by its content.
            }
    }
    std::vector<const MContentFile*> found;
    for (auto [at, end] = ContentFiles.equal_range(PlaceKey(place)); at != end; ++at)
        found.push_back(&at->second);
    return found;
}

bool MInstallProcessing::HoldsContentOf(const MContentFile& content, int file)
{
    constexpr int64_t piece = 65536;
    try
    {
        std::unique_ptr<MLargeResourceLibraryLoader> loader(content.Library->GetFile(*content.Item));
        if (loader->GetSize() != content.Size)
            return false;
        const auto bytes = std::make_unique_for_overwrite<char[]>(2 * piece);
        char* const own = bytes.get();
        char* const found = own + piece;
        for (int64_t at = 0; at < content.Size;)
        {
            const int64_t length = std::min(piece, content.Size - at);
            for (int64_t got = 0; got < length;)
            {
                const long long count = loader->Reader.Read(own + got, length - got);
                if (count <= 0)
                    return false;
                got += count;
            }
            for (int64_t got = 0; got < length;)
            {
                const ssize_t count = ::pread(file, found + got, static_cast<size_t>(length - got), at + got);
                if (count < 0 && errno == EINTR)
                    continue;
                if (count <= 0)
                    return false;
                got += count;
            }
            if (std::memcmp(own, found, static_cast<size_t>(length)) != 0)
                return false;
            at += length;
        }
        return true;
    }
    catch (MException&)
    {
        // A package that does not match its MD5 list, or cannot give the file, vouches for nothing.
        return false;
    }
}

bool MInstallProcessing::LimitsAt(const std::string& path) const
{
    return RemovalLimited && (RemovalHome.empty() || !path.starts_with(RemovalHome));
}

bool MInstallProcessing::MayRemove(const MPlace& place, const MStringT<60>& destination)
{
    const std::string key = PlaceKey(place);
    if (!LimitsAt(key) || RemovalPlaces.count(key) != 0)
        return true;
    if (Files->GetKind(place) == MKind::Missing)
        return false;
    const bool named = NamedLeftovers.insert(key).second;
    if (PackageData && !EarlierDataMissing)
    {
        if (named)
            WriteErrorToLog(MStringT<60>("Warning: Left in place, since the package's record names it but the package's own installation data do not: ")
                            << destination);
        return false;
    }
    if (named)
        WriteErrorToLog(MStringT<60>("Error: Not removed, since only the package's record names it and the package's own installation data are not at "
                                     "hand to show that it is the package's: ")
                        << destination);
    ++FailedDeletionCount;
    FailedDeletes.Add(destination);
    return false;
}

void MInstallProcessing::FindWhatStays(bool honourAllowall)
{
    MXmlItem& data = *PackageData;
    MStringT<60> onceKey;
    MStringT<60> recordPath;
    MXmlItem record;
    if (!Flag(data, "uninstall", true) || IsRecordedOnce(data, onceKey, recordPath, record))
        return;
    std::unordered_set<std::string> failed;
    for (const MStringT<60>& path : FailedDeletes)
        failed.insert(path.GetSTDString());
    // What the removal took or found absent, or what holds it, is not asked again; the rest once.
    const auto below = [](const std::unordered_set<std::string>& set, std::string path, size_t top) {
        for (;;)
        {
            if (set.count(path) != 0)
                return true;
            const size_t slash = path.rfind('/');
            if (slash == std::string::npos || slash <= top)
                return false;
            path.resize(slash);
        }
    };
    const auto gone = [&](const MPlace& place) { return below(Gone, PlaceKey(place), place.Root.size()); };
    const auto stands = [&](const MPlace& place) { return !gone(place) && Files->GetKind(place) != MKind::Missing; };
    const auto stays = [&](const MStringT<60>& destination) {
        // What stays inside what the removal failed to delete was named with it.
        if (below(failed, destination.GetSTDString(), 0) || !failed.insert(destination.GetSTDString()).second)
            return;
        ++FailedDeletionCount;
        FailedDeletes.Add(destination);
        WriteErrorToLog(MStringT<60>::Format("Error: {0} of the package stays: the package's own installation data place it, and its record did not "
                                             "lead the removal to it.")
                            .arg(destination));
    };
    ProcessingParams params = GetPackageParams(data, honourAllowall);
    for (const MTarget& target : GetTargets(data))
    {
        SetTargetParams(params, data, target, true);
        MPlace targetPlace;
        try
        {
            targetPlace = MInstallFiles::Resolve(target.Folder, Roots);
        }
        catch (MException&)
        {
            continue;
        }
        // What the data place in a target folder the removal took went with it, as gone() has
        // it: nothing there is asked again. Only where an install root lies inside that folder is
        // what they place in it found from that root.
        const std::string targetKey = PlaceKey(targetPlace);
        const bool holdsRoot = std::any_of(Roots.begin(), Roots.end(), [&targetKey](const std::string& root) {
            return root.starts_with(targetKey) && (root.size() == targetKey.size() || root[targetKey.size()] == '/');
        });
        if (gone(targetPlace) && !holdsRoot)
            continue;
        VisitPlaced(target.Folder, data, params, [&](const MPlacedObject& placed) {
            // What a removal of these data leaves by its own rules is no failure: the objects of an
            // element kept from removal, a file the detection leaves, a presets file, a plain
            // folder (it may hold what is not the package's); a bundle goes whole, with its files.
            for (MXmlItem* holder = placed.Object.GetParent(); holder; holder = holder->GetParent())
            {
                if (!Flag(*holder, "uninstall", true) || !Flag(*holder, "rewritable", true))
                    return;
                if (holder == &data)
                    break;
                if (Equal(holder->GetName(), "dir") && Contains(holder->GetAttribute(MStringT<60>("name"), MStringT<60>()), "."))
                    return;
            }
            if (!placed.IsFile)
            {
                if (Contains(placed.Name, ".") && stands(placed.Place))
                    stays(placed.Destination);
                return;
            }
            if (!IsEnabled(placed.Destination, params))
                return;
            if (NamesZippedFolder(placed.Name))
            {
                const MStringT<60> zipped = Path::AppendPath(placed.Folder, placed.Name.GetSubString(1, placed.Name.GetLength() - 1));
                try
                {
                    const MPlace zippedPlace = MInstallFiles::Resolve(zipped, Roots);
                    if (!gone(zippedPlace) && Files->GetKind(zippedPlace) == MKind::Folder)
                        stays(zipped);
                }
                catch (MException&)
                {
                }
            }
            else if (Contains(placed.Name, "presets"))
                return;
            if (stands(placed.Place))
                stays(placed.Destination);
        });
    }
}

MStringList MInstallProcessing::ListWhatStands(MXmlItem& root)
{
    MStringList stands;
    Roots = GetInstallRoots();
    Files->Forget();
    try
    {
        ProcessingParams params = GetPackageParams(root, false);
        for (const MTarget& target : GetTargets(root))
        {
            SetTargetParams(params, root, target, true);
            std::string bundle;
            VisitPlaced(target.Folder, root, params, [&](const MPlacedObject& placed) {
                const std::string path = placed.Destination.GetSTDString();
                if (!bundle.empty() && path.starts_with(bundle))
                    return;
                const bool isBundle = !placed.IsFile && Contains(placed.Name, ".");
                if ((placed.IsFile || isBundle) && Files->GetKind(placed.Place) != MKind::Missing)
                {
                    stands.Add(placed.Destination);
                    if (isBundle)
                        bundle = path + "/";
                }
            });
        }
    }
    catch (MException&)
    {
        // A target the record does not give, or an entry that cannot be examined: named as far as found.
    }
    Files->Forget();
    return stands;
}

void MInstallProcessing::NameWhatIsUnconfirmed()
{
    // For each folder of the package that stayed: the first entry in it that its record does not
    // name (empty: it holds only what the record names, kept by the removal's own rules).
    std::unordered_map<std::string, std::string> unknown;
    const auto unknownIn = [&](const MStringT<60>& folder) -> const std::string& {
        const auto [found, added] = unknown.try_emplace(folder.GetSTDString());
        if (!added)
            return found->second;
        std::vector<std::string> names;
        try
        {
            if (!Files->ListFolder(MInstallFiles::Resolve(folder, Roots), names))
                names.assign(1, std::string());
        }
        catch (MException&)
        {
            names.assign(1, std::string());
        }
        const std::unordered_set<std::string>& recorded = RecordedNames[folder.GetSTDString()];
        for (const std::string& name : names)
            if (recorded.count(name) == 0)
            {
                // A folder that cannot be read may hold anything.
                found->second = name.empty() ? std::string(".") : name;
                break;
            }
        return found->second;
    };
    std::unordered_set<std::string> named;
    for (const MStringT<60>& entry : RecordedMissing)
    {
        const MStringT<60> folder = Path::ExtractPath(entry);
        if (FoldersKept.count(folder.GetSTDString()) == 0 || unknownIn(folder).empty())
        {
            WriteToLog(MStringT<60>::Format("    {0}, which the package's record names, was not there").arg(entry));
            continue;
        }
        WriteErrorToLog(MStringT<60>::Format("Error: {0}, which the package's record names, is not there, and {1} of the package stays, holding what "
                                             "its record does not name: without the package's own installation data the removal cannot confirm that "
                                             "none of it is the package's.")
                            .arg(entry)
                            .arg(folder));
        if (named.insert(folder.GetSTDString()).second)
        {
            ++FailedDeletionCount;
            FailedDeletes.Add(folder);
        }
    }
}

void MInstallProcessing::ProcessTarget(const MStringT<60>& target, MXmlItem& root, ProcessingParams& params)
{
    // The target itself must lie below an install root before anything in it is touched.
    MInstallFiles::Resolve(target, Roots);
    // The ids of each folder's account are taken once for the target's files, not per file.
    const MInstallFiles::MSession::MKeep keep(*Files);
    ProcessObjects(target, root, true, params);
}

void MInstallProcessing::RemoveDirectory(const MStringT<60>& destination)
{
    try
    {
        const MPlace place = MInstallFiles::Resolve(destination, Roots);
        if (Files->GetKind(place) == MKind::Missing)
            NoteGone(place);
        else if (MayRemove(place, destination))
        {
            Files->DeleteEmptyFolder(place);
            NoteGone(place);
        }
    }
    catch (MException&)
    {
        // A folder that still holds other files stays; it is only counted, unless the removal
        // cannot confirm what it holds (NameWhatIsUnconfirmed).
        ++FailedDeletionCount;
        if (RemovalUnchecked)
            FoldersKept.insert(destination.GetSTDString());
    }
}

namespace
{
/** The record's element of the identities, and of each entry in it. */
const char* const IdentitiesElement = "identities";
const char* const IdentityElement = "entry";
} // namespace

bool MInstallProcessing::ReadIdentities(MXmlItem& record)
{
    MInstallFiles::MIdentities kept;
    if (MXmlItem* identities = record.GetExistingSubItem(MStringT<60>(IdentitiesElement)))
        for (MXmlItem* entry = identities->GetFirstChild(); entry; entry = entry->GetNext())
        {
            const MStringT<60> path = entry->GetAttribute(MStringT<60>("path"), MStringT<60>());
            if (!Equal(entry->GetName(), IdentityElement) || path.IsEmpty())
                continue;
            try
            {
                MInstallFiles::MIdentity identity;
                identity.Device = static_cast<uint64_t>(std::stoull(entry->GetAttribute(MStringT<60>("device"), MStringT<60>()).GetSTDString()));
                identity.Inode = static_cast<uint64_t>(std::stoull(entry->GetAttribute(MStringT<60>("inode"), MStringT<60>()).GetSTDString()));
                identity.Size = std::stoll(entry->GetAttribute(MStringT<60>("size"), MStringT<60>("-1")).GetSTDString());
                identity.Time = std::stoll(entry->GetAttribute(MStringT<60>("time"), MStringT<60>("0")).GetSTDString());
                kept[MFileSystemRoot::ToNative(path)] = identity;
            }
            // An entry that names no identity keeps nothing: what stands there is left.
            catch (const std::logic_error&)
            {
            }
            catch (MException&)
            {
            }
        }
    const bool any = !kept.empty();
    Files->Keep(std::move(kept));
    return any;
}

bool MInstallProcessing::WriteIdentities(MXmlItem& record) const
{
    record.DeleteSubItems(MStringT<60>(IdentitiesElement));
    const MInstallFiles::MIdentities& kept = Files->GetKept();
    if (kept.empty())
        return Files->HasKeptChanged();
    // In the order of their paths, so that the same installation writes the same record.
    std::vector<const MInstallFiles::MIdentities::value_type*> entries;
    for (const auto& entry : kept)
        entries.push_back(&entry);
    std::sort(entries.begin(), entries.end(), [](const auto* one, const auto* other) { return one->first < other->first; });
    MXmlItem* identities = record.AddSubItem(MStringT<60>(IdentitiesElement));
    for (const auto* entry : entries)
    {
        MXmlItem* item = identities->AddSubItem(MStringT<60>(IdentityElement));
        item->SetAttribute(MStringT<60>("path"), MVariant(MFileSystemRoot::FromNative(entry->first.c_str())));
        item->SetAttribute(MStringT<60>("device"), MVariant(MStringT<60>(std::to_string(entry->second.Device).c_str())));
        item->SetAttribute(MStringT<60>("inode"), MVariant(MStringT<60>(std::to_string(entry->second.Inode).c_str())));
        item->SetAttribute(MStringT<60>("size"), MVariant(MStringT<60>(std::to_string(entry->second.Size).c_str())));
        item->SetAttribute(MStringT<60>("time"), MVariant(MStringT<60>(std::to_string(entry->second.Time).c_str())));
    }
    return Files->HasKeptChanged();
}

//==================================================================================================
// The object walk

bool MInstallProcessing::IsEnabled(const MStringT<60>& destination, const ProcessingParams& params) const
{
    if (!params.DetectItems)
        return true;
    for (const MStringT<60>& item : EnabledItems)
    {
        MStringT<60> search = item;
        search << params.DetectItemsPostfix;
        if (params.DetectItemsNoMBPostfix)
        {
            const MStringT<60> whole = search;
            const int length = search.GetLength();
            if (length >= 2 && search.GetAt(length - 2) == 'M' && search.GetAt(length - 1) == 'B')
                search = search.GetSubString(0, length - 2);
            if (Equal(whole, "Hollowtine"))
                search = Text("Quillmere");
            else if (Equal(whole, "Brastwell"))
                search = Text("Cordavin");
            else if (Equal(whole, "Jasperlune"))
                search = Text("Vintrel");
        }
        if (destination.GetSTDString().find(search.GetSTDString()) != std::string::npos)
            return true;
    }
    return false;
}

bool MInstallProcessing::IsSafeObjectName(const MStringT<60>& name)
{
    if (!MFile::IsContainedRelativePath(name))
        return false;
    MStringList parts;
    MStringT<60> slashed = name;
    slashed.ReplaceAllT(MStringT<60>("\\"), MStringT<60>("/"), 0);
    slashed.Split(MChar('/'), parts);
    if (parts.Count == 0)
        return false;
    for (const MStringT<60>& part : parts)
        if (part.IsEmpty() || part == Text(".") || part == Text("^") || part == Text("^.") || part == Text("^.."))
            return false;
    return true;
}

MStringT<60> MInstallProcessing::GetObjectName(MXmlItem& child, MXmlItem& element, const MStringT<60>& folder, const ProcessingParams& params)
{
    MStringT<60> name = Required(child, "name");
    if (name.IsEmpty())
        name = Path::ExtractFileName(Required(element, "path"));
    const MStringT<60> unmapped = name;
    for (int i = 0; i < params.SourceExtensions.Count && i < params.TargetExtensions.Count; ++i)
        if (CompareStrings(Path::ExtractExtension(name), 0, params.SourceExtensions[i], 0, INT_MAX) == 0)
        {
            name = Path::ChangeExtension(name, params.TargetExtensions[i]);
            break;
        }
    if (!IsSafeObjectName(name) || (!(unmapped == name) && !IsSafeObjectName(unmapped)))
        throw MException(MStringT<60>(), MStringT<60>::Format("Invalid file name {0} in the installation data of {1}.").arg(name).arg(folder), 0);
    return name;
}

void MInstallProcessing::ProcessObjects(MStringT<60> folder, MXmlItem& element, bool inherited, ProcessingParams& params)
{
    int depth = 0;
    for (const MXmlItem* parent = &element; parent; parent = parent->GetParent())
        if (++depth > MaximalDepth)
            throw MException::General(MStringT<60>::Format("The installation data of {0} are nested too deeply.").arg(folder));
    const bool rewritable = inherited && Flag(element, "rewritable", true);
    if (params.Uninstall && (!Flag(element, "uninstall", true) || !rewritable))
        return;
    if (Roots.empty())
        Roots = GetInstallRoots();
    // The plain files of a removal are deleted a batch at a time on worker threads while the
    // next ones are prepared, and whatever else comes waits until those before it are deleted:
    // the log and the disk see each object's turn in the order of the objects.
    MRemovals removals;
    try
    {
        ProcessObjects(folder, element, rewritable, params, removals);
    }
    catch (...)
    {
        FinishRemovals(removals);
        WriteLogLines(removals.Held);
        throw;
    }
    FinishRemovals(removals);
}

void MInstallProcessing::ProcessObjects(const MStringT<60>& folder, MXmlItem& element, bool rewritable, ProcessingParams& params, MRemovals& removals)
{
    const std::vector<std::string>& roots = Roots;
    for (MXmlItem* child = element.GetFirstChild(); child; child = child->GetNext())
    {
        const bool isFile = Equal(child->GetName(), "file");
        const bool isDir = Equal(child->GetName(), "dir");
        if (!isFile && !isDir)
            continue;
        MLogBatch batch;
        const MStringT<60> name = GetObjectName(*child, element, folder, params);
        const MStringT<60> destination = Path::AppendPath(folder, name);
        // Checked after every expansion and before anything is written or deleted.
        const MPlace place = MInstallFiles::Resolve(destination, roots);
        if (RemovalUnchecked)
        {
            std::unordered_set<std::string>& names = RecordedNames[folder.GetSTDString()];
            names.insert(place.GetName());
            // An archive's name stands for the folder unpacked from it.
            if (isFile && NamesZippedFolder(name))
                names.insert(place.GetName().substr(1));
        }
        const bool disabled = !IsEnabled(destination, params);
        const MStringT<60> op = Required(*child, "op");
        const bool waits = isFile && TouchesOnlyItself(name, disabled, rewritable, params.Uninstall);
        if (!waits)
            FinishRemovals(removals);
        std::optional<MLogCapture> capture;
        if (waits)
            capture.emplace(removals.Held);
        CurrentFileSize = CurrentFileDone = 0;
        WriteToLog(MStringT<60>(isDir ? "DIRECTORY" : "FILE") << " \"" << destination << "\" operation " << op);
        if (waits)
        {
            const size_t waiting = removals.Waiting.size();
            RemoveFile(place, destination, folder, name, disabled, rewritable, true, &removals.Waiting);
            capture.reset();
            if (removals.Waiting.size() == waiting)
            {
                // Nothing of it is to be deleted (the removal may not delete there): its lines
                // follow those of the files before it.
                FinishRemovals(removals);
                WriteLogLines(removals.Held);
                removals.Held.clear();
                continue;
            }
            removals.Waiting.back().Lines = std::move(removals.Held);
            removals.Held.clear();
            if (removals.Waiting.size() >= MaximalWaitingRemovals)
                StartRemovals(removals);
            continue;
        }
        const bool create = Equal(op, "create");
        const bool remove = Equal(op, "delete");
        if (isFile)
        {
            if (params.Uninstall || remove)
                RemoveFile(place, destination, folder, name, disabled, rewritable, params.Uninstall);
            else if (create || Equal(op, "update"))
            {
                if (disabled)
                {
                    WriteToLog(MStringT<60>("    Omitting file ") << destination << " because disabled");
                    int64_t fileSize = 0;
                    try
                    {
                        std::unique_ptr<MLargeResourceLibraryLoader> loader(Library->GetFile(*child));
                        fileSize = loader->GetSize();
                    }
                    catch (MException&)
                    {
                    }
                    ++DoneFiles;
                    DoneBytes += fileSize;
                }
                else
                    InstallFile(*child, place, destination, folder, name, rewritable, params);
            }
            continue;
        }

        const bool savedIgnore = params.IgnoreSubDirs;
        if (savedIgnore)
        {
            WriteToLog(Text("    IgnoreSubDirs active"));
            if (Contains(name, "."))
                params.IgnoreSubDirs = false;
            else
            {
                ProcessObjects(folder, *child, rewritable, params);
                params.IgnoreSubDirs = savedIgnore;
                continue;
            }
        }
        if (params.Uninstall)
        {
            if (Contains(name, "."))
            {
                WriteToLog(MStringT<60>("    Deleting bundle ") << destination);
                try
                {
                    if (RemovalUnchecked && Files->GetKind(place) == MKind::Missing)
                        RecordedMissing.Add(destination);
                    else if (MayRemove(place, destination))
                    {
                        // What another account put there and may stay keeps the bundle too.
                        const size_t left = LeftInTrees;
                        DeleteBundle(place, destination, *child, params);
                        if (left == LeftInTrees)
                            NoteGone(place);
                    }
                }
                catch (MException& error)
                {
                    NameFailedDeletion(destination, error, "bundle");
                }
            }
            else
            {
                WriteToLog(MStringT<60>("    processing subobjects of ") << destination);
                ProcessObjects(destination, *child, rewritable, params);
                ShowProgress(MStringT<60>("Uninstalling ") << destination);
                if (SilentInstall)
                    WriteToLog(MStringT<60>::Format("deleting directory {0} ({1} of {2})").arg(destination).arg(DoneFiles).arg(TotalFiles));
                WriteToLog(MStringT<60>("    Deleting directory ") << destination);
                RemoveDirectory(destination);
            }
            params.IgnoreSubDirs = savedIgnore;
            continue;
        }
        if (create)
        {
            WriteToLog(MStringT<60>("    Creating directory ") << destination);
            if (disabled)
                WriteToLog(Text("    Omitting because disabled"));
            else
                CreateDirectory(destination, roots, *child, params);
        }
        WriteToLog(MStringT<60>("    processing subobjects of ") << destination);
        ProcessObjects(destination, *child, rewritable, params);
        if (!disabled && create && Contains(name, "."))
        {
            WriteToLog(MStringT<60>("    Touching bundle ") << destination);
            try
            {
                Files->Touch(place);
            }
            catch (MException& error)
            {
                ++UndoneObjects;
                WriteErrorToLog(MStringT<60>("ERROR: ") << error.GetMessage());
            }
        }
        if (remove)
        {
            WriteToLog(MStringT<60>("    Deleting directory ") << destination);
            RemoveDirectory(destination);
        }
        params.IgnoreSubDirs = savedIgnore;
    }
}

void MInstallProcessing::VisitPlaced(const MStringT<60>& folder, MXmlItem& element, ProcessingParams& params, const MPlacedVisit& visit)
{
    int depth = 0;
    for (const MXmlItem* parent = &element; parent; parent = parent->GetParent())
        if (++depth > MaximalDepth)
            return;
    for (MXmlItem* child = element.GetFirstChild(); child; child = child->GetNext())
    {
        const bool isFile = Equal(child->GetName(), "file");
        if (!isFile && !Equal(child->GetName(), "dir"))
            continue;
        // Every object is looked at, whatever its operation, flags or detection: one the
        // interpreter refuses ended the installation before anything was written for it.
        MStringT<60> name;
        MStringT<60> destination;
        MPlace place;
        try
        {
            name = GetObjectName(*child, element, folder, params);
            destination = Path::AppendPath(folder, name);
            place = MInstallFiles::Resolve(destination, Roots);
        }
        catch (MException&)
        {
            continue;
        }
        if (isFile)
        {
            visit({*child, true, folder, name, destination, place});
            continue;
        }
        // Placed as the installation placed them: a flattened folder lends its files (and those
        // of the folders in it) to this one; a bundle keeps its tree.
        if (params.IgnoreSubDirs && !Contains(name, "."))
        {
            VisitPlaced(folder, *child, params, visit);
            continue;
        }
        visit({*child, false, folder, name, destination, place});
        const bool saved = params.IgnoreSubDirs;
        params.IgnoreSubDirs = false;
        VisitPlaced(destination, *child, params, visit);
        params.IgnoreSubDirs = saved;
    }
}

void MInstallProcessing::DeleteBundle(const MPlace& place, const MStringT<60>& destination, MXmlItem& element, const ProcessingParams& params)
{
    // What the package's data name inside the bundle the installation wrote; anything else a root
    // run deletes there only as far as the account that may write it could (MSession::DeleteTree).
    MInstallFiles::MWrittenEntries written;
    ProcessingParams placing = params;
    // A removal limited to the package's own data takes from a record only what they place too.
    const bool limited = LimitsAt(PlaceKey(place));
    VisitPlaced(destination, element, placing, [&](const MPlacedObject& placed) {
        const MPlace& object = placed.Place;
        if (object.Root == place.Root && object.Parts.size() > place.Parts.size() && std::equal(place.Parts.begin(), place.Parts.end(), object.Parts.begin()) &&
            (!limited || RemovalPlaces.count(PlaceKey(object)) != 0))
            written.emplace(object.Parts.begin() + static_cast<long>(place.Parts.size()), object.Parts.end());
    });
    Files->DeleteTree(place, &written);
}

void MInstallProcessing::CreateDirectory(const MStringT<60>& destination, const std::vector<std::string>& roots, MXmlItem& element,
                                         const ProcessingParams& params)
{
    const MPlace place = MInstallFiles::Resolve(destination, roots);
    const MPlace inside = MInstallFiles::Resolve(Path::AppendPath(destination, Text("Contents/MacOS")), roots);
    // A folder that cannot be made at once for a reason that may pass (a full or failing disk or
    // share, another program holding it) is tried again after a pause. One that never comes, or
    // whose way is blocked for good (a file at its name), is given up: the walk goes on, and each
    // file inside then meets its own failure, which asks the user or is reported.
    for (int attempt = 1;; ++attempt)
    {
        try
        {
            // An existing bundle is replaced whole; a plain folder keeps what it holds. The bundle
            // test stays data-driven: a folder is a bundle when it holds Contents/MacOS.
            if (Files->GetKind(place) == MKind::Folder && Files->GetKind(inside) == MKind::Folder)
                DeleteBundle(place, destination, element, params);
            Files->CreateFolder(place);
            return;
        }
        catch (MException& error)
        {
            if (attempt >= FolderAttempts || !MInstallFiles::MayPass(error))
            {
                ++UndoneObjects;
                WriteErrorToLog(MStringT<60>("ERROR: ") << error.GetMessage());
                return;
            }
            Pause(RetryDelay);
        }
    }
}

//==================================================================================================
// Files

void MInstallProcessing::InstallFile(MXmlItem& file, const MPlace& place, const MStringT<60>& destination, const MStringT<60>& folder,
                                     const MStringT<60>& name, bool rewritable, ProcessingParams& params)
{
    int64_t time = 315532800; // 1980-01-01 00:00:00
    const MStringT<60> timeText = file.GetAttribute(MStringT<60>("time"), MStringT<60>());
    if (!file.HasAttribute(MStringT<60>("time")))
        WriteToLog(MStringT<60>("    File ") << destination << " does NOT include time!");
    else
        time = ParseTime(timeText, destination);

    int64_t currentSize = 0;
    int64_t currentTime = 0;
    const MKind kind = Files->GetKind(place, &currentSize, &currentTime);
    const bool exists = kind != MKind::Missing;
    const MStringT<60> extension = Path::ExtractExtension(name);
    const bool presetTarget = Equal(Path::ExtractExtension(destination), "presets");
    // An archive is deleted once it is unpacked: one still in place was never unpacked (a run
    // ended between the two), however well its time and size match.
    const bool zipped = NamesZippedFolder(name);
    if (exists && !presetTarget && !zipped && currentTime == time)
    {
        const int64_t expected = LeadingInteger(file.GetAttribute(MStringT<60>("filesize"), MStringT<60>()));
        WriteToLog(MStringT<60>("    File ") << destination << " has identical timestamp (" << TimeText(time) << "). Ignoring.");
        if (kind == MKind::File && expected == currentSize)
        {
            ++DoneFiles;
            DoneBytes += expected;
            ShowProgress(MStringT<60>("Installing ") << destination);
            return;
        }
        WriteToLog(MStringT<60>::Format("        Note: file size is not matching, installed {0}, current {1}. Proceeding with installation.")
                       .arg(expected)
                       .arg(currentSize));
    }
    const bool exempt = Equal(extension, "mActivePreset") || Equal(extension, "mDevice") || Equal(extension, "mAmp") || Equal(extension, "mCabinet");
    const bool replace = exists && !exempt;
    bool merge = false;
    if (params.MergePresets && !exempt)
        merge = (replace && Contains(name, "presets.xml")) || Equal(extension, "presets");
    WriteToLog(MStringT<60>::Format("    File exists={0} rewritable={1} mergepresets={2}").arg(replace ? 1 : 0).arg(rewritable ? 1 : 0).arg(merge ? 1 : 0));

    FixProductPresets(destination);
    if (merge)
    {
        // The merger writes by its own means, as the run's caller writes everything.
        const MInstallFiles::MSession::MAsCaller caller(*Files);
        MMemoryStream presets;
        {
            std::unique_ptr<MLargeResourceLibraryLoader> loader(Library->GetFile(file));
            loader->Reader.CopyTo(presets, INT64_MAX);
        }
        const int64_t presetSize = presets.GetSize();
        MDateTime objectTime;
        objectTime.SecondsToDateTime(time + MDateTime::UnixEpochSeconds);
        for (;;)
        {
            presets.Seek(0, MStream::SeekFromStart);
            MStringT<60> report;
            try
            {
                Files->Changing(place);
                // 0 and -1: the user's file was left as it was.
                const int merged = MPresetManager::Install(nullptr, destination, presets, objectTime, report, PresetQuestion);
                if (merged != 0 && merged != -1)
                    Files->Changed(place);
                if (!report.IsEmpty())
                {
                    report.ReplaceAllT(MStringT<60>("\n"), MStringT<60>("\n    "), 0);
                    WriteToLog(MStringT<60>("    ") << report);
                }
                break;
            }
            catch (MException& error)
            {
                if (SilentInstall)
                {
                    ReportRewriteFailure(destination, error, 1);
                    ++UndoneObjects;
                    break;
                }
                const int answer = Ask(MStringT<60>::Format(RewriteErrorMessage).arg(destination).arg(error.GetMessage()), Text("Try again"),
                                       Text("Ignore"), Text("Cancel"), 3);
                if (answer == 2)
                {
                    WriteToLog(Text("    File could NOT been created. Ignoring."));
                    ++UndoneObjects;
                    break;
                }
                if (answer == 3)
                {
                    WriteToLog(Text("    File could NOT been created. Terminating."));
                    throw MException(MStringT<60>(), Text("Installation has been cancelled"), 0);
                }
            }
        }
        ++DoneFiles;
        DoneBytes += presetSize;
        ShowProgress(MStringT<60>("Installing ") << destination);
        return;
    }
    if (replace && !rewritable)
        return;

    // The new content goes to a temporary file beside the destination and replaces it in one
    // step, so the old file is never deleted first and never left half written.
    WriteToLog(MStringT<60>("    Rewriting file ") << destination);
    std::unique_ptr<MLargeResourceLibraryLoader> loader;
    for (int attempt = 0;; ++attempt)
    {
        // The loader is fetched outside the handler: a package that cannot supply the file ends the
        // installation, it is not a destination that cannot be written.
        loader.reset(Library->GetFile(file));
        CurrentFileSize = loader->GetSize();
        if (CurrentFileSize < 0 || CurrentFileSize > MaximalFileSize)
            throw MException::General(MStringT<60>::Format("Invalid file size {0} in the installation data.").arg(CurrentFileSize));
        bool packageFailed = false;
        try
        {
            CurrentFileDone = 0;
            WriteToLog(MStringT<60>::Format("    Writing file {0}").arg(CurrentFileSize));
            MInstallFiles::MSource source;
            source.Read = [&](char* buffer, int64_t capacity) -> int64_t
            {
                ShowProgress(MStringT<60>("Installing ") << destination);
                try
                {
                    return loader->Reader.Read(buffer, std::min<int64_t>(capacity, CurrentFileSize - CurrentFileDone));
                }
                catch (MException&)
                {
                    packageFailed = true;
                    throw;
                }
            };
            // An item stored as it is goes from the package to the file without passing through here.
            long long storedAt = 0;
            source.Descriptor = loader->GetStoredFile(storedAt);
            source.Offset = storedAt;
            source.Length = CurrentFileSize;
            if (source.Descriptor >= 0)
                ShowProgress(MStringT<60>("Installing ") << destination);
            Files->WriteFile(place, source, GetCopyBuffer(), CopyBufferSize, time,
                             [&](int64_t count)
                             {
                                 CurrentFileDone += count;
                                 DoneBytes += count;
                                 if (source.Descriptor >= 0 && CurrentFileDone < CurrentFileSize)
                                     ShowProgress(MStringT<60>("Installing ") << destination);
                             });
            WriteToLog(Text("    File successfully created"));
            WriteToLog(Text("    Success, closing the file"));
            ++DoneFiles;
            break;
        }
        catch (MException& error)
        {
            DoneBytes -= CurrentFileDone;
            // Damaged package data end the installation; only a destination that cannot be
            // written is asked about (the old file is still in place either way).
            if (packageFailed)
            {
                WriteToLog(MStringT<60>("ERROR: ") << error.GetMessage());
                throw;
            }
            if (replace && Equal(Path::ExtractExtension(destination), "ttf"))
                return;
            if (SilentInstall)
            {
                // Each attempt is logged; the console hears of the file once, when they are spent
                // or when the failure is one that trying again cannot pass.
                if (attempt + 1 >= SilentAttempts || !MInstallFiles::MayPass(error))
                {
                    ReportRewriteFailure(destination, error, attempt + 1);
                    throw MException(MStringT<60>(), MStringT<60>("Could not rewrite file ") << destination << ". Details: " << error.GetMessage(), 0);
                }
                ReportRewriteFailure(destination, error);
                Pause(SilentRetryDelay);
                continue;
            }
            const int answer = Ask(MStringT<60>::Format(RewriteErrorMessage).arg(destination).arg(error.GetMessage()), Text("Try again"), Text("Ignore"),
                                   Text("Cancel"), 3);
            if (answer == 2)
            {
                // An ignored file is not written, so it is neither stamped, nor given a mode, nor unpacked.
                WriteToLog(Text("    File could NOT been created. Ignoring."));
                WriteToLog(Text("ERROR: File not open!"));
                return;
            }
            if (answer == 3)
            {
                WriteToLog(Text("    File could NOT been created. Terminating."));
                throw MException(MStringT<60>(), Text("Installation has been cancelled"), 0);
            }
        }
    }
    loader.reset();
    if (name.GetLength() == 0 || name.GetAt(0) != '^')
    {
        WriteToLog(Text("    Fixing file permissions"));
        return;
    }
    const MStringT<60> folderName = name.GetSubString(1, name.GetLength() - 1);
    const MStringT<60> target = Path::AppendPath(folder, folderName);
    const MPlace targetPlace = MInstallFiles::Resolve(target, Roots);
    WriteToLog(MStringT<60>("    Extracting file ") << destination << " into " << target);
    Files->ExtractZip(place, targetPlace, SilentInstall ? AdminGroup : MStringT<60>());
    Files->DeleteFile(place);
    WriteToLog(Text("    Success"));
}

namespace
{
/** Saves a preset tree over its file in the MBX form, in one step. */
void SavePresets(const MXmlItem& tree, const MStringT<60>& path)
{
    MFile::WriteInOneStep(path, [&tree](MStream& file) { tree.SaveMBX(file, true); });
}

void CleanPresets(const MStringT<60>& path, const std::function<bool(MXmlItem&)>& clean)
{
    MXmlItem tree;
    MPresetFile::LoadTree(tree, path, MXmlItem::MaxDocumentSize, MDamagedFile::Links::Followed);
    if (clean(tree))
    {
        SavePresets(tree, path);
        WriteToLog(MStringT<60>("    Presets file fixed: ") << path);
    }
    else
        WriteToLog(MStringT<60>("    Nothing to fix in presets file: ") << path);
}

/** Whether the file at `destination` is a product's preset file, which FixProductPresets writes again. */
bool IsProductPresetFile(const MStringT<60>& destination)
{
    return Path::ExtractFileName(destination).GetSTDString().find("Ravelwood.presets") != std::string::npos;
}
} // namespace

void MInstallProcessing::FixProductPresets(const MStringT<60>& destination)
{
    // What follows is written by the library's own means, as the run's caller writes everything.
    if (IsProductPresetFile(destination))
    {
        const MInstallFiles::MSession::MAsCaller caller(*Files);
        WriteToLog(MStringT<60>("    Fixing presets file ") << destination);
        MXmlItem tree;
        bool loaded = false;
        try
        {
            // The package's own file where the package put it: a link there is none of its own.
            MPresetFile::LoadTree(tree, destination, MXmlItem::MaxDocumentSize, MDamagedFile::Links::Refused);
            loaded = true;
        }
        catch (MException&)
        {
            WriteToLog(MStringT<60>("    Cannot load ") << destination);
        }
        if (loaded && MPresetManager::RemoveDuplicatePresetsFromRoot(tree, MStringT<60>("X "), MStringT<60>("XTD")))
        {
            try
            {
                Files->Changing(NativeFolderOf(destination));
                SavePresets(tree, destination);
                WriteToLog(MStringT<60>("    Presets file fixed: ") << destination);
            }
            catch (MException& error)
            {
                WriteErrorToLog(MStringT<60>("ERROR: ") << error.GetMessage());
            }
        }
        else if (loaded)
            WriteToLog(MStringT<60>("    Nothing to fix in presets file: ") << destination);
    }
    if (Path::ExtractFileName(destination).GetSTDString().rfind("FilterTable.presets", 0) != 0)
        return;
    const MInstallFiles::MSession::MAsCaller caller(*Files);
    const MStringT<60> former("/Library/Application Support/Orvalis/XRVFilterTable.presets");
    if (!MFile::Exists(former))
        return;
    Files->Changing(NativeFolderOf(former));
    try
    {
        MFile::Delete(former);
    }
    catch (MException& error)
    {
        WriteErrorToLog(MStringT<60>("ERROR: ") << error.GetMessage());
    }
    try
    {
        const MStringT<60> user = MModule::GetDataPath_File_User_RootLevel(MStringT<60>("XRVFilterTable.presets"), 0);
        if (MFile::Exists(user))
        {
            MStringList folders;
            for (const char* name : {"Basic shapes", "Complex", "Special"})
                folders.Add(MStringT<60>(name));
            Files->Changing(NativeFolderOf(user));
            CleanPresets(user, [&folders](MXmlItem& tree) { return MPresetManager::RemoveFoldersFromRoot(tree, folders); });
        }
    }
    catch (MException& error)
    {
        WriteErrorToLog(MStringT<60>("ERROR: ") << error.GetMessage());
    }
}

bool MInstallProcessing::TouchesOnlyItself(const MStringT<60>& name, bool disabled, bool rewritable, bool uninstall) const
{
    return uninstall && !RemovalFindsLeftovers && !disabled && rewritable && !NamesZippedFolder(name) && !Contains(name, "presets");
}

void MInstallProcessing::RemoveFile(const MPlace& place, const MStringT<60>& destination, const MStringT<60>& folder, const MStringT<60>& name,
                                    bool disabled, bool rewritable, bool uninstall, std::vector<MRemoval>* together)
{
    WriteToLog(MStringT<60>("    Trying to delete ") << destination);
    ++DoneFiles;
    if (disabled)
    {
        WriteToLog(Text("    Omitting because disabled"));
        return;
    }
    if (!uninstall)
        WriteToLog(MStringT<60>::Format("deleting file {0} ({1} of {2})").arg(destination).arg(DoneFiles - 1).arg(TotalFiles));
    else
        ShowProgress(MStringT<60>("Uninstalling ") << destination);
    if (!rewritable)
        return;
    // An archive once unpacked is gone from its place: the folder it became answers for itself.
    const bool mayRemove = MayRemove(place, destination);
    if (!mayRemove && !(NamesZippedFolder(name) && Files->GetKind(place) == MKind::Missing))
        return;
    if (together)
    {
        together->push_back({place, destination, {}});
        return;
    }
    // What an installation that never ended left beside the file goes with it: the temporary
    // file of its write, and for an archive the folder it was being unpacked into.
    const bool findLeftovers = !uninstall || RemovalFindsLeftovers;
    const auto removeLeftovers = [&](const MPlace& at, const MStringT<60>& path, MInstallFiles::MLeftovers kind) {
        if (findLeftovers && DeleteLeftoversOf(at, path, kind).Count > 0)
        {
            ++FailedDeletionCount;
            FailedDeletes.Add(path);
        }
    };
    if (mayRemove)
        removeLeftovers(place, destination, MInstallFiles::MLeftovers::Written);
    if (NamesZippedFolder(name))
    {
        const MStringT<60> zipped = Path::AppendPath(folder, name.GetSubString(1, name.GetLength() - 1));
        WriteToLog(MStringT<60>("    Deleting zipped folder ") << zipped);
        const MPlace zippedPlace = MInstallFiles::Resolve(zipped, Roots);
        const bool unpacked = Files->GetKind(zippedPlace) == MKind::Folder;
        const bool mayRemoveUnpacked = unpacked && MayRemove(zippedPlace, zipped);
        if (mayRemoveUnpacked)
        {
            const size_t left = LeftInTrees;
            Files->DeleteTree(zippedPlace);
            if (left == LeftInTrees)
                NoteGone(zippedPlace);
        }
        else if (!unpacked && uninstall && RemovalUnchecked)
            RecordedMissing.Add(zipped);
        if (mayRemove || mayRemoveUnpacked)
            removeLeftovers(zippedPlace, zipped, MInstallFiles::MLeftovers::Unpacked);
        // The archive itself is deleted once unpacked: it is still there when the run ended before.
        if (!uninstall)
            return;
        if (mayRemove && ConcludeRemoval(destination, [&] { return Files->DeleteFileIfPresent(place); }, false))
            NoteGone(place);
        return;
    }
    else if (Contains(name, "presets"))
    {
        if (Files->GetKind(place) == MKind::Missing)
            return;
        WriteToLog(MStringT<60>("    Deleting file ") << destination);
        WriteToLog(Text("    Not deleting the file, since it is a presets file"));
        return;
    }
    if (ConcludeRemoval(destination, [&] { return Files->DeleteFileIfPresent(place); }))
        NoteGone(place);
}

bool MInstallProcessing::ConcludeRemoval(const MStringT<60>& destination, const std::function<bool()>& deletion, bool expected)
{
    // The deletion itself tells whether something was there: a missing file is passed over
    // without a line, as if it had been looked for first.
    try
    {
        if (deletion())
            WriteToLog(MStringT<60>("    Deleting file ") << destination);
        else if (expected && RemovalUnchecked)
            RecordedMissing.Add(destination);
        return true;
    }
    catch (MException& error)
    {
        WriteToLog(MStringT<60>("    Deleting file ") << destination);
        NameFailedDeletion(destination, error);
        return false;
    }
}

void MInstallProcessing::NameFailedDeletion(const MStringT<60>& destination, MException& error, const char* kind)
{
    ++FailedDeletionCount;
    FailedDeletes.Add(destination);
    WriteErrorToLog(MStringT<60>::Format("    ERROR: Could not delete {0} {1}. {2}").arg(MStringT<60>(kind)).arg(destination).arg(error.GetMessage()));
}

void MInstallProcessing::NoteGone(const MPlace& place)
{
    if (PackageData)
        Gone.insert(PlaceKey(place));
}

void MInstallProcessing::StartRemovals(MRemovals& removals)
{
    // Taken out first: whatever happens, no file is deleted twice.
    std::vector<MRemoval> started;
    started.swap(removals.Started);
    if (const MInstallFiles::MSession::MDeletionsPtr deletions = std::move(removals.Deletions))
    {
        const std::vector<MInstallFiles::MSession::MDeletion> answers = Files->FinishDeletions(*deletions);
        for (size_t i = 0; i < started.size(); ++i)
        {
            WriteLogLines(started[i].Lines);
            if (ConcludeRemoval(started[i].Destination, [&answer = answers[i]] {
                    if (answer.Failure)
                        std::rethrow_exception(answer.Failure);
                    return answer.Present;
                }))
                NoteGone(started[i].Place);
        }
    }
    if (removals.Waiting.empty())
        return;
    std::vector<MPlace> places;
    places.reserve(removals.Waiting.size());
    for (const MRemoval& removal : removals.Waiting)
        places.push_back(removal.Place);
    removals.Deletions = Files->StartDeletions(std::move(places));
    removals.Started.swap(removals.Waiting);
}

void MInstallProcessing::FinishRemovals(MRemovals& removals)
{
    // The first finishes what runs and starts what waits, the second finishes that.
    StartRemovals(removals);
    StartRemovals(removals);
}

MStringList MInstallProcessing::DeleteLeftoversOf(const MPlace& place, const MStringT<60>& path, MInstallFiles::MLeftovers kind)
{
    return DeleteLeftoversWith(path, [&](std::vector<MInstallFiles::MKeptLeftover>& kept) { return Files->DeleteLeftovers(place, kind, kept); });
}

MStringList MInstallProcessing::DeleteLeftoversWith(const MStringT<60>& path,
                                                    const std::function<bool(std::vector<MInstallFiles::MKeptLeftover>& kept)>& remove)
{
    std::vector<MInstallFiles::MKeptLeftover> kept;
    try
    {
        if (remove(kept))
            WriteToLog(MStringT<60>("    Deleting what an unfinished installation left of ") << path);
    }
    catch (MException& error)
    {
        kept.push_back({path, error.GetMessage(), true});
    }
    MStringList failing;
    for (const MInstallFiles::MKeptLeftover& entry : kept)
        if (NameKeptLeftover(entry))
            failing.Add(entry.Reason);
    return failing;
}

bool MInstallProcessing::NameKeptLeftover(const MInstallFiles::MKeptLeftover& kept)
{
    const bool fails = kept.Own && !UnfinishedPackage.IsEmpty();
    if (fails)
        ++OwnLeftoversKept;
    // Each entry once, however many sweeps of the run meet it.
    if (!NamedLeftovers.insert((kept.Path.IsEmpty() ? kept.Reason : kept.Path).GetSTDString()).second)
        return fails;
    if (fails)
        WriteErrorToLog(MStringT<60>::Format("Error: What an unfinished installation of {0} left cannot be deleted: {1}").arg(UnfinishedPackage).arg(kept.Reason));
    else if (kept.Own)
        WriteErrorToLog(MStringT<60>("Warning: What a killed run left cannot be deleted: ") << kept.Reason);
    else
        WriteErrorToLog(MStringT<60>("Warning: What another account's killed run left cannot be deleted: ") << kept.Reason);
    return fails;
}

//==================================================================================================
// What a killed installation left

MStringList MInstallProcessing::RemoveLeftovers(MXmlItem& root)
{
    MStringList failed;
    Roots = GetInstallRoots();
    Files->Forget();
    // What the killed installation left where others may put entries is its own to sweep, as in Process.
    Files->AdoptsUnknown = !UnfinishedPackage.IsEmpty();
    try
    {
        // The targets the installation used, as its record holds them (not adapted again: the
        // formats chosen now may differ from those it wrote).
        ProcessingParams params;
        const MStringT<60> target = root.GetAttribute(MStringT<60>("currentpath"), MStringT<60>());
        if (Flag(root, "enabled", false) && !target.IsEmpty())
        {
            params.IgnoreSubDirs = FlattensSubfolders(root, target);
            RemoveLeftoversIn(target, root, params, failed);
        }
        for (MXmlItem* copy = root.GetFirstChild(); copy; copy = copy->GetNext())
        {
            const MStringT<60> copyTarget = copy->GetAttribute(MStringT<60>("currentpath"), MStringT<60>());
            if (!Equal(copy->GetName(), "copy") || !Flag(*copy, "enabled", false) || !Flag(*copy, "mac", true) || copyTarget.IsEmpty())
                continue;
            params.IgnoreSubDirs = FlattensSubfolders(*copy, copyTarget);
            params.SourceExtensions.Clear();
            params.TargetExtensions.Clear();
            for (MXmlItem* extension = copy->GetFirstChild(); extension; extension = extension->GetNext())
                if (Equal(extension->GetName(), "extension"))
                {
                    params.SourceExtensions.Add(extension->GetAttribute(MStringT<60>("src"), MStringT<60>()));
                    params.TargetExtensions.Add(extension->GetAttribute(MStringT<60>("dst"), MStringT<60>()));
                }
            RemoveLeftoversIn(copyTarget, root, params, failed);
        }
    }
    catch (MException& error)
    {
        // The record itself could not be walked: what it names stays, as the account's own.
        if (NameKeptLeftover({MStringT<60>(), error.GetMessage(), true}))
            failed.Add(error.GetMessage());
    }
    catch (...)
    {
        Files->Forget();
        throw;
    }
    Files->Forget();
    return failed;
}

void MInstallProcessing::RemoveLeftoversIn(const MStringT<60>& folder, MXmlItem& element, ProcessingParams& params, MStringList& failed)
{
    VisitPlaced(folder, element, params, [&](const MPlacedObject& placed) {
        if (!placed.IsFile)
            return;
        const MStringT<60>& name = placed.Name;
        const MStringT<60>& destination = placed.Destination;
        const MPlace& place = placed.Place;
        Append(failed, DeleteLeftoversOf(place, destination, MInstallFiles::MLeftovers::Written));
        if (name.GetLength() > 1 && name.GetAt(0) == '^')
        {
            const MStringT<60> zipped = Path::AppendPath(placed.Folder, name.GetSubString(1, name.GetLength() - 1));
            try
            {
                Append(failed, DeleteLeftoversOf(MInstallFiles::Resolve(zipped, Roots), zipped, MInstallFiles::MLeftovers::Unpacked));
            }
            catch (MException&)
            {
                // Not a place the interpreter unpacks to: nothing was unpacked there.
            }
        }
        // A preset file merged with the user's (InstallFile) is written by the preset library
        // under the lock file beside it, which a process killed while holding it left.
        if (Contains(name, "presets.xml") || Equal(Path::ExtractExtension(name), "presets"))
        {
            const std::string lock = place.GetName() + ".lock";
            Append(failed, DeleteLeftoversWith(destination, [&](std::vector<MInstallFiles::MKeptLeftover>&) {
                return Files->DeleteBeside(place, lock, [](int handle, const std::string& entry) { return MPresetFile::RemoveUnheldLock(handle, entry); });
            }));
        }
    });
}

//==================================================================================================
// Programs

void MInstallProcessing::Execute(MXmlItem& element, const MStringT<60>& folder)
{
    const MStringT<60> value = element.GetValue().GetString();
    // The program must lie inside the installed tree; it runs directly with its argument vector,
    // never through a shell, so no text of the package can change what is run.
    if (!IsSafeObjectName(value))
        throw MException(MStringT<60>(), MStringT<60>::Format("Invalid program {0} in the installation data of {1}.").arg(value).arg(folder), 0);
    const MStringT<60> program = Path::AppendPath(folder, value);
    std::vector<std::string> arguments;
    const std::string params = element.GetAttribute(MStringT<60>("params"), MStringT<60>()).GetSTDString();
    if (!params.empty())
    {
        size_t start = 0;
        for (;;)
        {
            const size_t blank = params.find(' ', start);
            if (blank == std::string::npos)
            {
                if (start < params.size())
                    arguments.push_back(params.substr(start));
                break;
            }
            arguments.push_back(params.substr(start, blank - start));
            start = blank + 1;
        }
    }
    WriteToLog(MStringT<60>("Executing ") << program);
    const int status = Files->Execute(MInstallFiles::Resolve(program, Roots), arguments);
    if (status != 0)
        throw MException(MStringT<60>(), MStringT<60>::Format("The program {0} ended with the exit status {1}.").arg(program).arg(status), 0);
}
