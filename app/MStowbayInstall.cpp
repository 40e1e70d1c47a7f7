// Installing and removing one package: the install XML adapted to the chosen formats and folders,
// saved as the package's state file, then carried out by the install-script interpreter.

#include "app/MStowbayEngine.h"

#include "app/MInstallFiles_p.h"
#include "app/MStowbayGlobals.h"
#include "app/MStowbayItems.h"
#include "app/MStowbayPermissions.h"
#include "app/MStowbayXml_p.h"
#include "kernel/MDamagedFile.h"
#include "kernel/MException.h"
#include "kernel/MFile.h"
#include "kernel/MFileSystemRoot.h"
#include "kernel/MLargeResourceLibrary.h"
#include "kernel/MPathFormat.h"
#include "kernel/MStringCompare.h"
#include "kernel/MStringFormatter.h"
#include "kernel/MSystemPath.h"
#include "kernel/MVariant.h"

#include <algorithm>
#include <climits>
#include <functional>
#include <list>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <unordered_map>

namespace
{
using Path = MPathFormat<0>;

bool Equal(const MStringT<60>& a, const char* b)
{
    return CompareStrings(a, 0, MStringT<60>(b), 0, INT_MAX) == 0;
}

MStringT<60> Required(const MXmlItem& item, const char* name)
{
    return item.GetExistingAttribute(MStringT<60>(name)).GetString();
}

void SetEnabled(MXmlItem& item, bool enabled)
{
    item.SetAttribute(MStringT<60>("enabled"), MVariant(static_cast<int32_t>(enabled ? 1 : 0)));
}

void SetCurrentPath(MXmlItem& item, const MStringT<60>& path)
{
    item.SetAttribute(MStringT<60>("currentpath"), MVariant(path));
}

MStringT<60> Named(const char* pattern, const MStringT<60>& name)
{
    return MStringT<60>::Format(pattern).arg(name);
}

/**
 * Brings a plugin's presets and default settings from where older versions kept them into the new
 * folders: the presets only when the new folder does not exist yet, the settings only when there
 * are none; `changing` hears of every folder before anything is written in it. Failures are
 * logged; the installation goes on.
 */
void MigrateOlderPresets(MXmlItem& root, const MStringT<60>& target, const MStringT<60>& plugin,
                         const std::function<void(const std::string& folder, MChangeExtent extent)>& changing)
{
    // Each folder the copy may make, from the first that exists, and what it brings below the last.
    const auto announce = [&changing](const MStringT<60>& folder, MChangeExtent extent) {
        MStringT<60> existing = Path::ExtractPath(folder);
        while (!existing.IsEmpty() && !MFile::Exists(existing) && !(Path::ExtractPath(existing) == existing))
            existing = Path::ExtractPath(existing);
        for (MStringT<60> step = folder; !(step == existing) && !step.IsEmpty(); step = Path::ExtractPath(step))
            changing(MFileSystemRoot::GetNativePath(Path::ExtractPath(step)), MChangeExtent::Folder);
        changing(MFileSystemRoot::GetNativePath(folder), extent);
    };
    MStringT<60> company;
    const MStringT<60> written = Required(root, "company");
    for (int i = 0; i < written.GetLength(); ++i)
        if (written.GetAt(i).GetCode() > 32)
            company << written.GetAt(i);
    // The company names folders that are read and written: it must stay inside them.
    if (company.IsEmpty() || !MFile::IsContainedRelativePath(company))
    {
        WriteToLog(MStringT<60>("Invalid company name ") << company << " in the installation data; older presets are not copied.");
        return;
    }
    const MStringT<60> old = Path::AppendPath(Path::AppendPath(MFile::SystemPath::Peek(MFile::SystemPath::UserDocuments), company), plugin);
    try
    {
        if (MFile::IsDirectory(old) && !MFile::Exists(target))
        {
            MInstallFiles::Resolve(target, MInstallProcessing::GetInstallRoots());
            announce(target, MChangeExtent::Tree);
            MFile::CreatePath(target);
            MFile::Copy(old, target);
        }
    }
    catch (MException& error)
    {
        WriteToLog(MStringT<60>("Cannot copy old presets from: ") << old << " " << error.GetMessage());
    }
    const MStringT<60> companyData = MFile::SystemPath::Get(MFile::SystemPath::UserData);
    // The per-user "Application Support" folder: the company data folder without its company.
    MStringT<60> base = companyData;
    const MStringT<60> ownCompany("Brenmoor");
    if (const int at = base.SearchCST(ownCompany, 0); at >= 0)
        base.Delete(at, ownCompany.GetLength());
    const MStringT<60> oldFile = Path::AppendPath(Path::AppendPath(Path::AppendPath(base, company), plugin), MStringT<60>("DefaultSettings.mbx"));
    const MStringT<60> newFile = Path::AppendPath(Path::AppendPath(companyData, plugin), MStringT<60>("DefaultSettings.mbx"));
    try
    {
        if (!MFile::IsFile(oldFile))
            return;
        if (MFile::Exists(newFile))
        {
            WriteToLog(MStringT<60>("  Settings file DefaultSettings.mbx already exists, skipping."));
            return;
        }
        WriteToLog(MStringT<60>("\n  Copying file DefaultSettings.mbx ..."));
        announce(Path::ExtractPath(newFile), MChangeExtent::Folder);
        MFile::CreatePath(Path::ExtractPath(newFile));
        // Whole or not at all, and on the disk before it counts: a copy cut off by a kill or a
        // crash would be skipped by every later run as one that already exists.
        MFile::CopyFile(oldFile, newFile, MDurability::WaitForDisk);
        WriteToLog(MStringT<60>("  Copying of file DefaultSettings.mbx , successed!\n"));
    }
    catch (MException& error)
    {
        WriteToLog(MStringT<60>("  Cannot copy old settings file DefaultSettings.mbx from: ") << oldFile << " to " << newFile << " " << error.GetMessage());
    }
}

/**
 * The plugin folder name of a presets-by-plugin data component (a "-presets" name after its first
 * character and the flags "gbyplugfolder"); empty for any other component. Throws for a name
 * that would leave its folder.
 */
MStringT<60> GetPresetsPlugin(const MXmlItem& root)
{
    const MStringT<60> name = root.GetAttribute(MStringT<60>("name"), MStringT<60>());
    if (name.SearchT(MStringT<60>("-presets"), 0) <= 0 || !Equal(root.GetAttribute(MStringT<60>("flags"), MStringT<60>()), "gbyplugfolder") ||
        Equal(root.GetAttribute(MStringT<60>("destination"), MStringT<60>()), "{vstplugins64}"))
        return MStringT<60>();
    const MStringT<60> plugin = Required(root, "pluginname");
    if (!MFile::IsContainedRelativePath(plugin) || plugin.IsEmpty() || plugin == MStringT<60>("."))
        throw MException(MStringT<60>(), MStringT<60>("Invalid plugin name ") << plugin << " in the installation data.", 0);
    return plugin;
}

/**
 * Appends to the folder `into` of a package's new record (its root, or one of its "dir" elements)
 * a copy of every file and folder that the same folder `from` of the record it replaces names and
 * `into` does not; a folder that both name gets the same for what it holds. What the new record
 * names at a name stands as it is: its kind, and its operation (a "delete" of what an older
 * version made). True when it appended any.
 */
bool KeepEarlierObjects(const MXmlItem& from, MXmlItem& into)
{
    bool kept = false;
    const auto isObject = [](const MXmlItem& element) { return Equal(element.GetName(), "file") || Equal(element.GetName(), "dir"); };
    const MStringT<60> nameKey("name");
    std::unordered_map<std::string, MXmlItem*> named;
    for (MXmlItem* object = into.GetFirstChild(); object; object = object->GetNext())
        if (isObject(*object))
            named.emplace(object->GetAttribute(nameKey, MStringT<60>()).GetSTDString(), object);
    for (const MXmlItem* object = from.GetFirstChild(); object; object = object->GetNext())
    {
        // What no installation could have made there (a name that leaves its folder) is no file
        // it left: a record changed so is not carried on.
        if (!isObject(*object) || !MInstallProcessing::IsSafeObjectName(object->GetAttribute(nameKey, MStringT<60>())))
            continue;
        const auto same = named.find(object->GetAttribute(nameKey, MStringT<60>()).GetSTDString());
        if (same == named.end())
        {
            *into.AddSubItem(object->GetSharedName()) = *object;
            kept = true;
        }
        else if (Equal(object->GetName(), "dir") && Equal(same->second->GetName(), "dir"))
            kept = KeepEarlierObjects(*object, *same->second) || kept;
    }
    return kept;
}

/** The attributes of the install record on a state file's root (see MStowbayEngine::MInstallRecord). */
const char* const RecordInstalled = "Installed";
const char* const RecordVersion = "InstalledPackageVersion";
/** The earlier versions (separated by spaces) whose files the record still names. */
const char* const RecordEarlierVersions = "EarlierPackageVersions";

/** The versions a record names in RecordEarlierVersions. */
std::vector<std::string> EarlierVersionsOf(const MXmlItem& record)
{
    std::istringstream words(MStowbayXml::GetText(record, MStringT<60>(RecordEarlierVersions)).GetSTDString());
    std::vector<std::string> versions;
    for (std::string version; words >> version;)
        if (std::find(versions.begin(), versions.end(), version) == versions.end())
            versions.push_back(version);
    return versions;
}

/** What a package's state file is called where it cannot be read or saved. */
const char* const StateFileKind = "state file";

/**
 * Only the program writes its records, and a removal as root follows them: a link at a record's
 * name is none of its own and is not followed.
 */
constexpr MDamagedFile::Links StateFileLinks = MDamagedFile::Links::Refused;

/**
 * The root element of every install script, and so of every state file: a file under another
 * root is none of the program's records (the adaptation would find none of a component's
 * attributes in it), and is kept aside as a damaged one is.
 */
const char* const InstallScriptRoot = "Component";
} // namespace

void MStowbayEngine::UpdateSelectedComponentsAndPaths(MXmlItem& root, bool uninstall)
{
    AdaptTargets(root);
    if (!uninstall)
        PrepareTargetFolders(root);
}

void MStowbayEngine::AdaptTargets(MXmlItem& root)
{
    WriteToLog(MStringT<60>("  UpdateSelectedComponentsAndPaths"));
    WriteToLog(MStringT<60>::Format("  VST Enabled: {0}").arg(InstallProcessing.FormatVST ? 1 : 0));
    WriteToLog(MStringT<60>::Format("  VST3 Enabled: {0}").arg(InstallProcessing.FormatVST3 ? 1 : 0));
    WriteToLog(MStringT<60>::Format("  AU Enabled: {0}").arg(InstallProcessing.FormatAU ? 1 : 0));
    WriteToLog(MStringT<60>::Format("  AAX Enabled: {0}").arg(InstallProcessing.FormatAAX ? 1 : 0));
    const MStringT<60> destination = root.GetAttribute(MStringT<60>("destination"), MStringT<60>());
    if (Equal(destination, "{vstplugins64}"))
    {
        SetEnabled(root, InstallProcessing.FormatVST);
        // The VST folder is expanded like every other target: catalogues write it as a macro
        // ("{vstplugins}"), which taken as written names no folder, and the interpreter would refuse
        // it. The interpreter also refuses the expanded folder unless it lies in an install root.
        if (InstallProcessing.FormatVST)
            SetCurrentPath(root, ExpandDestination(root.GetAttribute(MStringT<60>("destinationmac"), MStringT<60>())));
        for (MXmlItem* copy = root.GetFirstChild(); copy; copy = copy->GetNext())
        {
            if (!Equal(copy->GetName(), "copy"))
                continue;
            const MStringT<60> copyName = Required(*copy, "name");
            WriteToLog(MStringT<60>("UpdateSelectedComponentsAndPaths - copy, type  ") << copyName);
            if (copyName.SearchT(MStringT<60>("(VST3)"), 0) >= 0)
            {
                SetEnabled(*copy, InstallProcessing.FormatVST3);
                if (!InstallProcessing.FormatVST3)
                    continue;
                WriteToLog(MStringT<60>("UpdateSelectedComponentsAndPaths - copy, VST3 enabled"));
                SetCurrentPath(*copy, ExpandDestination(Required(*copy, "destinationmac")));
                if (!Vst3CustomPath.IsEmpty())
                    SetCurrentPath(*copy, Vst3CustomPath);
            }
            else if (copyName.SearchT(MStringT<60>("(AU)"), 0) >= 0)
            {
                SetEnabled(*copy, InstallProcessing.FormatAU);
                if (!InstallProcessing.FormatAU)
                    continue;
                WriteToLog(MStringT<60>("UpdateSelectedComponentsAndPaths - copy, AU enabled"));
                SetCurrentPath(*copy, ExpandDestination(Required(*copy, "destination")));
            }
            else if (copyName.SearchT(MStringT<60>("(AAX)"), 0) >= 0)
            {
                SetEnabled(*copy, InstallProcessing.FormatAAX);
                if (!InstallProcessing.FormatAAX)
                    continue;
                WriteToLog(MStringT<60>("UpdateSelectedComponentsAndPaths - copy, AAX enabled"));
                SetCurrentPath(*copy, ExpandDestination(Required(*copy, "destinationmac")));
            }
            else
                SetEnabled(*copy, false);
        }
        return;
    }

    MStringT<60> target = ExpandDestination(Required(root, "destination"));
    const MStringT<60> plugin = GetPresetsPlugin(root);
    if (!plugin.IsEmpty())
        target = Path::AppendPath(Path::AppendPath(target, MStringT<60>("PRESETS")), plugin);
    SetCurrentPath(root, target);
    SetEnabled(root, true);
    for (MXmlItem* copy = root.GetFirstChild(); copy; copy = copy->GetNext())
    {
        if (!Equal(copy->GetName(), "copy"))
            continue;
        SetEnabled(*copy, true);
        MStringT<60> copyTarget = ExpandDestination(Required(*copy, "destination"));
        if (!plugin.IsEmpty())
            copyTarget = Path::AppendPath(Path::AppendPath(Path::AppendPath(copyTarget, MStringT<60>("Brenmoor")), MStringT<60>("PRESETS")), plugin);
        SetCurrentPath(*copy, copyTarget);
        SetEnabled(*copy, true);
    }
}

void MStowbayEngine::PrepareTargetFolders(MXmlItem& root)
{
    const MStringT<60> plugin = GetPresetsPlugin(root);
    if (plugin.IsEmpty())
        return;
    MigrateOlderPresets(root, Required(root, "currentpath"), plugin,
                        [this](const std::string& folder, MChangeExtent extent) { NoteFolderChange(folder, extent); });
    for (MXmlItem* copy = root.GetFirstChild(); copy; copy = copy->GetNext())
    {
        if (!Equal(copy->GetName(), "copy"))
            continue;
        const MStringT<60> copyTarget = Required(*copy, "currentpath");
        try
        {
            // Made as the interpreter makes folders: only below the install roots, through no link.
            if (!MFile::IsDirectory(copyTarget))
            {
                const MInstallFiles::MPlace place = MInstallFiles::Resolve(copyTarget, MInstallProcessing::GetInstallRoots());
                MInstallFiles::MSession session;
                session.BeforeChange = [this](const std::string& folder, MChangeExtent extent) { NoteFolderChange(folder, extent); };
                session.CreateFolder(place);
            }
        }
        catch (MException& error)
        {
            WriteToLog(MStringT<60>("Cannot create folder for PRESETS: ") << copyTarget << " " << error.GetMessage());
        }
    }
}

void MStowbayEngine::InstallPackageItem(MPackageItem* item, bool uninstall, bool keepInstalled, float progressStart)
{
    InstallPackageCalls.Add(MStringT<60>(uninstall ? "uninstall " : "install ") << item->Name);
    WriteToLog(uninstall ? MStringT<60>("  UNINSTALLING package ") << item->Name : MStringT<60>("  INSTALLING package ") << item->LocalFile);
    {
        MLockerT<1> lock(MainLock);
        InstallingItem = item;
    }
    Installing = true;
    item->UpdateStatus();
    const auto finish = [this] {
        {
            MLockerT<1> lock(MainLock);
            InstallingItem = nullptr;
        }
        Installing = false;
    };
    try
    {
        SetDownloadInfo(uninstall ? Named("Uninstalling package {0}...", item->Name) : Named("Installing package {0}...", item->LocalFile), false, 0);
        InstallProcessing.EnabledItems.Clear();
        InstallProcessing.ProgressStart = progressStart;
        const MStringT<60> stateFile = GetStateFile(item->Name);
        const auto saveRecord = [&stateFile](MXmlItem& tree, bool installed, const MStringT<60>& version, MFailedSave failure) {
            MStowbayXml::SetFlag(tree, MStringT<60>(RecordInstalled), installed);
            tree.SetAttribute(MStringT<60>(RecordVersion), MVariant(version));
            SaveStore(stateFile, StateFileKind, [&tree](MStream& file) { tree.SaveXML(file, false, false); },
                      MFile::InOneStep(MDurability::WaitForDisk), failure);
        };
        MLargeResourceLibrary library;
        MXmlItem state;
        MXmlItem* root = &state;
        // An installation's record, and the version it names until the installation completes.
        MXmlItem record;
        MStringT<60> recordedVersion = item->Version;
        // A removal checks what it did against the package's own install data, read from them.
        std::unique_ptr<MStream> dataFile;
        MLargeResourceLibrary data;
        struct MEarlierData
        {
            std::unique_ptr<MStream> File;
            MLargeResourceLibrary Data;
        };
        std::list<MEarlierData> earlierData;
        // The removal's limits are this package's alone.
        struct MRemovalLimits
        {
            MInstallProcessing& Processing;
            ~MRemovalLimits()
            {
                Processing.PackageData = nullptr;
                Processing.EarlierPackageData.clear();
                Processing.EarlierDataMissing = false;
                Processing.RecordIsForeign = false;
            }
        } limits{InstallProcessing};
        // A record another account may change (a run as root with his home) is his word: what
        // the run deletes with rights he lacks must be the package's by the catalogue's.
        const auto isForeign = [this] { return ::geteuid() == 0 && MFileSystemRoot::GetAccountOf(UninstallFolder).User != ::geteuid(); };
        if (uninstall)
        {
            if (!LoadStateForRemoval(state, item->Name))
                throw MException::General(
                    MStringT<60>::Format("The state file \"{0}\" is missing: the files of the package are not known, and none is removed.")
                        .arg(stateFile));
            InstallProcessing.ReadIdentities(state);
            AdaptTargets(state);
            const bool foreign = isForeign();
            InstallProcessing.RecordIsForeign = foreign;
            if (LoadPackageData(*item, MStowbayXml::GetText(state, MStringT<60>(RecordVersion)), foreign, dataFile, data) &&
                data.GetName() == MStringT<60>(InstallScriptRoot))
            {
                AdaptTargets(data);
                // The items a detection chose are the run's, as the installation put them in the record.
                if (Equal(item->Name, "USER_PRESETS_BYPLUGIN"))
                    for (const char* chosen : {"detectitems", "detectitemsnoMBpostfix"})
                        if (state.HasAttribute(MStringT<60>(chosen)))
                        {
                            const MVariant value = state.GetAttribute();
                            data.SetAttribute(MStringT<60>(chosen), value);
                        }
                InstallProcessing.PackageData = &data;
                // What the record keeps of earlier versions their own data place.
                if (foreign)
                    for (const std::string& version : EarlierVersionsOf(state))
                    {
                        MEarlierData& loaded = earlierData.emplace_back();
                        if (LoadPackageData(*item, MStringT<60>(version.c_str()), foreign, loaded.File, loaded.Data) &&
                            loaded.Data.GetName() == MStringT<60>(InstallScriptRoot))
                        {
                            AdaptTargets(loaded.Data);
                            InstallProcessing.EarlierPackageData.push_back(&loaded.Data);
                        }
                        else
                            InstallProcessing.EarlierDataMissing = true;
                    }
            }
        }
        else
        {
            VerifyPackageFile(*item);
            library.Load(item->LocalFile);
            // Its script becomes the state file, which a removal takes only under this root.
            if (!(library.GetName() == MStringT<60>(InstallScriptRoot)))
                throw MException::General(MStringT<60>::Format("The package file \"{0}\" holds no install script: its root element is <{1}>, not <{2}>.")
                                              .arg(item->LocalFile)
                                              .arg(library.GetName())
                                              .arg(MStringT<60>(InstallScriptRoot)));
            root = &library;
            AdaptTargets(library);
            if (Equal(item->Name, "USER_PRESETS_BYPLUGIN"))
            {
                const bool detect = InstallProcessing.EnabledItems.Count > 0;
                library.SetAttribute(MStringT<60>("detectitems"), MVariant(static_cast<int32_t>(detect ? 1 : 0)));
                if (detect)
                    library.SetAttribute(MStringT<60>("detectitemsnoMBpostfix"), MVariant(static_cast<int32_t>(1)));
            }
            // What earlier installations made where others may rename entries is replaced only as
            // they made it; the record keeps it until this installation keeps its own.
            {
                MXmlItem previous;
                MStringT<60> reason;
                if (MDamagedFile::Read(previous, stateFile, StateFileLinks, MStringT<60>(InstallScriptRoot), reason) != MDamagedFile::Result::Loaded)
                    previous.Clear();
                const bool keptNone = !InstallProcessing.ReadIdentities(previous);
                InstallProcessing.WriteIdentities(library);
                // A record older than the identities names none: where others may rename entries,
                // what the installed version's own data place and hold is the package's too.
                const MStringT<60> installed = MStowbayXml::GetText(previous, MStringT<60>(RecordVersion));
                if (keptNone && ::geteuid() == 0 && !installed.IsEmpty() && !(installed == item->Version) &&
                    LoadPackageData(*item, installed, isForeign(), dataFile, data) && data.GetName() == MStringT<60>(InstallScriptRoot))
                {
                    AdaptTargets(data);
                    InstallProcessing.PackageData = &data;
                }
            }
            // Whatever a killed run leaves beside the package's files is found through the mark
            // and the record that follow.
            MarkInstallationUnfinished(item->Name);
            // The record of what the installation writes comes before its first write (the
            // adaptation's own included): a run killed at any point leaves a record that a
            // removal follows, whether or not the package was recorded as installed, and that the
            // next installation replaces as it completes the package. It is written in one step,
            // so a crash never leaves half of it; without it, nothing is written.
            // Over an installed version it names what that version left on the disk too, and
            // stays at its version until the new one is in place: a failed or killed update
            // leaves a record of what is there, which a removal checks against the package of
            // the version installed, and what only an older version brought (and this one does
            // not delete) stays in every later record, so that a removal still takes it.
            record = library;
            MXmlItem earlier;
            const MInstallRecord before = ReadInstallRecord(item->Name, &earlier);
            if (before.Installed)
            {
                const bool kept = KeepEarlierObjects(earlier, record);
                if (!before.Version.IsEmpty())
                    recordedVersion = before.Version;
                // Whose files they are: a removal checks them against those versions' data.
                std::vector<std::string> versions = EarlierVersionsOf(earlier);
                if (const std::string older = before.Version.GetSTDString(); !older.empty() && std::find(versions.begin(), versions.end(), older) == versions.end())
                    versions.push_back(older);
                std::erase(versions, item->Version.GetSTDString());
                std::string named;
                for (const std::string& version : versions)
                    named += (named.empty() ? "" : " ") + version;
                if (kept && !named.empty())
                    record.SetAttribute(MStringT<60>(RecordEarlierVersions), MVariant(MStringT<60>(named.c_str())));
            }
            saveRecord(record, true, recordedVersion, MFailedSave::Thrown);
            PrepareTargetFolders(library);
        }
        // A process that is root repairs what it changed when it ends: what it makes in the
        // folders of that repair gets the repair's group from the start.
        if (::geteuid() == 0 && InstallProcessing.RepairedTrees.empty())
        {
            try
            {
                const MPermissionRepair::MPlan plan = MakeRepairPlan(GetPluginNamesList(), 0, 1, InstallProcessing.AdminGroup);
                InstallProcessing.RepairedFolders = plan.TopFolders;
                InstallProcessing.RepairedTrees = plan.Trees;
            }
            catch (MException&)
            {
                // No plan, no group: the repair changes what it finds, as ever.
            }
        }
        const int failedBefore = InstallProcessing.FailedDeletes.Count;
        if (uninstall)
            InstallProcessing.RemovalFindsLeftovers = IsAnyInstallationUnfinished();
        // What an unfinished installation of the package left beside its files is this run's to
        // remove, and fails it while it stays.
        InstallProcessing.UnfinishedPackage = UnfinishedInstallations.count(item->Name.GetSTDString()) ? MStringT<60>(item->Name) : MStringT<60>();
        InstallProcessing.OwnLeftoversKept = 0;
        // The record keeps what the installation made where others may rename entries, also of
        // one that failed: a removal then takes it. It is the record written before the
        // installation, with what earlier versions left, at the version it names by then. A
        // record not saved so leaves those entries to be named rather than removed.
        const auto keepIdentities = [&] {
            if (uninstall)
                return;
            if (InstallProcessing.WriteIdentities(record))
                saveRecord(record, true, recordedVersion, MFailedSave::Said);
        };
        try
        {
            InstallProcessing.Process(*root, library, &Progress, true, uninstall);
            if (!uninstall && !(recordedVersion == item->Version))
            {
                recordedVersion = item->Version;
                saveRecord(record, true, recordedVersion, MFailedSave::Thrown);
            }
        }
        catch (MException& error)
        {
            keepIdentities();
            InstallProcessing.UnfinishedPackage.Clear();
            if (!uninstall)
            {
                SettleUnfinishedMark(item->Name, *root, false);
                KeepInstalledOnlyWhereItStands(*item);
                throw;
            }
            // A removal that stopped leaves what its record names from there on: named, with
            // the installation that writes a record the next removal follows.
            const MStringList stands = InstallProcessing.ListWhatStands(*root);
            MStringT<60> message = error.GetMessage();
            if (stands.Count == 0)
                message << " The files of the package stay.";
            else
                message << " What stays of the package: " << stands.GetString(MStringT<60>(", ")) << ".";
            throw MException(MStringT<60>(), message << " " << GetWayOut(item->Name), error.GetCode());
        }
        keepIdentities();
        if (!uninstall)
            SettleUnfinishedMark(item->Name, *root, true);
        InstallProcessing.UnfinishedPackage.Clear();
        const bool filesLeft = uninstall && InstallProcessing.FailedDeletes.Count > failedBefore;
        if (filesLeft)
            SetDownloadInfo(Named("Package {0} uninstalled with errors: some files could not be removed.", item->Name), false, 0);
        else
            SetDownloadInfo(uninstall ? Named("Package {0} uninstalled successfully.", item->Name) : Named("Package {0} installed successfully.", item->Name),
                            false, 0);
        // A removal that left nothing behind says so in the record; one that left files keeps it
        // for a later removal to follow. A record not updated only lets a later removal look again.
        if (uninstall && !filesLeft)
        {
            InstallProcessing.WriteIdentities(state);
            saveRecord(state, false, MStowbayXml::GetText(state, MStringT<60>(RecordVersion)), MFailedSave::Said);
        }
        finish();
        WriteToLog(MStringT<60>("  success"));
        if (uninstall && filesLeft)
        {
            // The removal asked for is done; what stays of the package is said as what a failed
            // installation leaves, and a later removal follows the record.
            {
                MLockerT<1> lock(MainLock);
                item->CancelInstall();
            }
            KeepInstalledOnlyWhereItStands(*item, MStowbayXml::GetText(state, MStringT<60>(RecordVersion)));
        }
        else
        {
            MLockerT<1> lock(MainLock);
            if (uninstall && !keepInstalled)
                item->SetNotInstalled();
            else
                item->SetInstalled();
        }
        SaveSettings(MSettingsFiles::Packages);
        if (filesLeft)
            SetDownloadInfo(Named("Uninstallation of {0} package finished, but some files could not be removed.", item->Name), false, 0);
        else if (uninstall)
            SetDownloadInfo(Named("Uninstallation of {0} package finished successfully.", item->Name), false, 0);
        else
            SetDownloadInfo(Named("Installation of {0} package finished successfully.", item->LocalFile), false, 0);
        // What the installation left undone (a preset merge given up, a folder it could not make)
        // counts like a file that could not be deleted: the run did not do everything.
        if (SilentInstall && InstallProcessing.UndoneObjects > 0)
            SilentReturnErrCode = 1;
    }
    catch (MException& exception)
    {
        WriteToLog(MStringT<60>("  Exception ") << exception.GetMessage());
        finish();
        item->UpdateStatus();
        throw;
    }
    item->UpdateStatus();
}

//==================================================================================================
// The install record

MStringT<60> MStowbayEngine::GetStateFile(const MStringT<60>& packageName) const
{
    return Path::AppendPath(UninstallFolder, MStringT<60>(packageName) << ".state");
}

namespace
{
/** What is lost with a package's state file: said with each one that cannot be read. */
const char* const StateFileLoss = "the files it lists are not removed";

} // namespace

MStowbayEngine::MInstallRecord MStowbayEngine::ReadInstallRecord(const MStringT<60>& packageName, MXmlItem* tree) const
{
    MInstallRecord record;
    const MStringT<60> path = GetStateFile(packageName);
    MXmlItem own;
    MXmlItem& state = tree ? *tree : own;
    MStringT<60> warning;
    switch (MDamagedFile::Load(state, path, StateFileLinks, MStringT<60>(InstallScriptRoot), StateFileKind, StateFileLoss, warning))
    {
        case MDamagedFile::Result::Missing:
            // A record kept aside as damaged still tells that files may be on the disk.
            record.Damaged = MDamagedFile::HasKeptCopy(path);
            break;
        case MDamagedFile::Result::Damaged:
            // Followed as far as it could be read, it would leave the rest of its files; replaced by
            // the next installation's record, it would lose them: it is kept aside.
            record.Damaged = true;
            WriteErrorToLog(warning);
            break;
        case MDamagedFile::Result::Loaded:
            // A state file without the mark was written by an installation before the mark was
            // kept: its files were installed.
            record.Installed = MStowbayXml::GetInteger(state, MStringT<60>(RecordInstalled), 1) != 0;
            record.Version = MStowbayXml::GetText(state, MStringT<60>(RecordVersion));
            break;
    }
    return record;
}

std::vector<std::string> MStowbayEngine::GetEarlierVersions(const MStringT<60>& packageName) const
{
    MXmlItem state;
    MStringT<60> reason;
    if (MDamagedFile::Read(state, GetStateFile(packageName), StateFileLinks, MStringT<60>(InstallScriptRoot), reason) != MDamagedFile::Result::Loaded)
        return {};
    return EarlierVersionsOf(state);
}

bool MStowbayEngine::LoadStateForRemoval(MXmlItem& state, const MStringT<60>& packageName) const
{
    const MStringT<60> path = GetStateFile(packageName);
    MStringT<60> reason;
    switch (MDamagedFile::Read(state, path, StateFileLinks, MStringT<60>(InstallScriptRoot), reason))
    {
        case MDamagedFile::Result::Loaded:
            return true;
        case MDamagedFile::Result::Damaged:
            throw MException::General(MDamagedFile::Describe(path, StateFileKind, reason, MDamagedFile::KeepAside(path), StateFileLoss) << " "
                                                                                                                                 << GetWayOut(packageName));
        case MDamagedFile::Result::Missing:
            break;
    }
    if (const MStringT<60> kept = MDamagedFile::GetKeptCopy(path); !kept.IsEmpty())
        throw MException::General(MStringT<60>::Format("The state file of package {0} could not be read and is kept as \"{1}\"; the files it "
                                                       "lists are not removed. {2}")
                                      .arg(packageName)
                                      .arg(kept)
                                      .arg(GetWayOut(packageName)));
    return false;
}

void MStowbayEngine::KeepInstalledOnlyWhereItStands(MPackageItem& package, const MStringT<60>& recorded)
{
    // Only a completed installation makes the package installed: the record of one that failed
    // names the version it was writing, which never was.
    if (!package.Installed)
        return;
    // The record names what may stand of the package (also of this failed installation); where
    // nothing of it stands any more, another run took it, and the settings say so. The record
    // stays, so that a removal still looks.
    MXmlItem record;
    if (!ReadInstallRecord(package.Name, &record).Installed || InstallProcessing.ListWhatStands(record).Count > 0)
    {
        if (recorded.IsEmpty())
            return;
        MLockerT<1> lock(MainLock);
        package.InstalledVersion = recorded;
        package.UpdateStatus();
        return;
    }
    WriteToLog(MStringT<60>::Format("Nothing of package {0} stands on the disk any more: it is not installed.").arg(package.Name));
    MLockerT<1> lock(MainLock);
    package.SetNotInstalled();
}

bool MStowbayEngine::MayBeOnDisk(const MPackageItem& package) const
{
    if (package.Installed)
        return true;
    const MInstallRecord record = ReadInstallRecord(package.Name);
    return record.Installed || record.Damaged;
}
