// A machine's life as the test: generated sequences of real silent runs (as a state machine test
// generates them) by root in its own home, by root for a user's home inside the install root (as
// "sudo -E" leaves HOME), by the user himself, by him in the repair's group and by another user,
// and the privileged step of the start and closing repairs that the user's window asks for,
// over the demo catalogue against the demo server, with faults between the steps: an immutable
// file, a full disk (the machine lies on a small ext4 image of its own), no server, a kill. After
// every step an oracle that reads only the disk and the run's output says what must hold. A
// sequence that breaks it is cut down to a short one, which is printed as the shell commands
// that reproduce it.
//
// Every run begins with hand-made lives of what administrators and users met, then generated
// ones of fixed seeds. KESTOWE_LIFE_SEQUENCES=N runs N generated lives of random seeds instead,
// KESTOWE_LIFE_SEED=S the life of seed S alone; KESTOWE_LIFE_STRICT=1 tolerates no known fault.

#include "AppDemoServer.h"

#include "../common/MExt4Image.h"
#include "../common/MImmutable.h"
#include "../common/MOtherAccount.h"

#include "app/MPermissionRepair.h"
#include "app/MStowbayPermissions.h"
#include "kernel/MDigestStream.h"
#include "kernel/MXmlItem.h"

#include "../common/MScopedEnvironment.h"

#include <grp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <tuple>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace AppTest;
namespace fs = std::filesystem;

namespace
{
//==================================================================================================
// The machine

/** Who runs a step. */
enum class MLifeActor
{
    /** Root in its own home. */
    Root,
    /** Root with the user's HOME, as "sudo -E" leaves it. */
    RootForUser,
    /** The user himself. */
    User,
    /** The user with the repair's group among his groups. */
    UserInGroup,
    /** Another user, in a home of his own. */
    Other,
};

/** What a step's run does. */
enum class MLifeOperation
{
    /** Installs one plugin (again, when it is installed: a reinstallation). */
    Install,
    /** Installs every plugin. */
    InstallAll,
    /** The server publishes its next release, then the plugin is installed (so updated). */
    Update,
    Remove,
    RemoveAll,
    /** Installs one plugin with the server unreachable. */
    Offline,
    /**
     * Switches one plugin to a version (the step's, or back to the latest when it names none),
     * as the window's version switch leaves the plugin's settings, then installs it.
     */
    Switch,
    /**
     * The privileged step of the repair a window of the account asks for at its start (all to
     * the account), over the list that window writes, as pkexec starts it for him.
     */
    StartRepair,
    /** The same for the repair at the window's closing (all to root). */
    ClosingRepair,
};

/** What is done to the machine around a step's run. */
enum class MLifeFault
{
    None,
    /** The plugin's first file on the disk is immutable while the run runs. */
    Immutable,
    /** The run is killed at its Nth file that takes its name. */
    Kill,
    /** The machine's disk is full but for the step's room while the run runs. */
    FullDisk,
};

struct MLifeStep
{
    MLifeActor Actor = MLifeActor::Root;
    MLifeOperation Operation = MLifeOperation::Install;
    std::string Plugin;
    MLifeFault Fault = MLifeFault::None;
    int KillAt = 0;
    /** The version a switch asks for; empty: back to the latest. */
    std::string Version;
    /** The bytes a full disk leaves free. */
    long long Room = 0;
};

const char* Name(MLifeActor actor)
{
    switch (actor)
    {
        case MLifeActor::Root: return "root";
        case MLifeActor::RootForUser: return "root for the user";
        case MLifeActor::User: return "the user";
        case MLifeActor::UserInGroup: return "the user in the repair's group";
        case MLifeActor::Other: return "another user";
    }
    return "";
}

/** The accounts of the machine besides root. */
constexpr uid_t LifeUser = MOtherAccount::Nobody;
constexpr uid_t LifeOther = MOtherAccount::Nobody - 1;

/**
 * A plugin of the demo catalogue the oracle knows: its own package, the files (below the install
 * root) whose text ends with the package's version, and the entries that its removal takes.
 */
struct MLifePackage
{
    std::string Plugin;
    std::string Package;
    /** Each file and the text before the version in it. */
    std::vector<std::pair<std::string, std::string>> VersionFiles;
    /** Files that only the version `since` and later installs, with the text before the version. */
    std::string Since;
    std::vector<std::pair<std::string, std::string>> LaterFiles;
    /** What the removal of the package takes. */
    std::vector<std::string> Entries;
    /** The released versions (no beta), oldest first, each with the first release of the server that publishes it (1 or 2). */
    std::vector<std::pair<std::string, int>> Versions;
    /** Files that only the versions up to `until` install (and later ones delete), with their text. */
    std::string Until;
    std::vector<std::pair<std::string, std::string>> EarlierFiles;
};

const std::string LifePlugins = "Library/Audio/Plug-Ins/";
const std::string LifeShared = "Library/Application Support/Brenmoor/";

const std::vector<MLifePackage>& LifePackages()
{
    static const std::vector<MLifePackage> packages = [] {
        MLifePackage alpha{"Alpha", "Alpha-mac", {}, "1.3", {}, {}, {{"1.0", 1}, {"1.1", 1}, {"1.3", 2}}, "1.0", {}};
        for (const auto& [format, bundle] : {std::pair{"VST/", "Alpha.vst"}, std::pair{"VST3/", "Alpha.vst3"}, std::pair{"Components/", "Alpha.component"}})
        {
            alpha.VersionFiles.emplace_back(LifePlugins + format + bundle + "/Contents/Info.plist", "Alpha ");
            alpha.VersionFiles.emplace_back(LifePlugins + format + bundle + "/Contents/MacOS/Alpha", "Alpha binary ");
            alpha.LaterFiles.emplace_back(LifePlugins + format + "AlphaExtra/Extra.txt", "Alpha extra ");
            alpha.EarlierFiles.emplace_back(LifePlugins + format + bundle + "/Contents/Resources/Legacy.dat", "used up to 1.0");
            alpha.Entries.push_back(LifePlugins + format + bundle);
            alpha.Entries.push_back(LifePlugins + format + "AlphaExtra");
        }
        return std::vector<MLifePackage>{
            alpha,
            {"Delta", "Delta", {{LifePlugins + "VST/Delta.vst/Contents/Info.plist", "Delta "}}, "", {}, {LifePlugins + "VST/Delta.vst"}, {{"1.0", 1}}, "", {}},
            {"Glimmer",
             "Glimmer",
             {{LifeShared + "Glimmer/Readme.txt", "Glimmer "}},
             "",
             {},
             {LifeShared + "Glimmer/Readme.txt", LifeShared + "Glimmer/Samples.bin"},
             {{"2.0", 1}, {"2.1", 2}},
             "",
             {}},
        };
    }();
    return packages;
}

const MLifePackage* FindLifePackage(const std::string& plugin)
{
    for (const MLifePackage& package : LifePackages())
        if (package.Plugin == plugin)
            return &package;
    return nullptr;
}

/** A package's record in a home: its state file's root and the package settings' item. */
struct MLifeRecord
{
    bool StateFile = false;
    /**
     * The state file's root: Installed="1" (files of the package may be on the disk: it is
     * installed, or an installation or a removal did not end well), and the version it names.
     */
    bool StateInstalled = false;
    std::string StateVersion;
    /** The package settings' item: Installed="1" (the package is installed), and its version. */
    bool SettingsInstalled = false;
    std::string SettingsVersion;
    /** The mark of an installation under way (or killed) stands beside the state file. */
    bool Unfinished = false;

    /** Files of the package may be on the disk by this record. */
    bool Had() const { return StateInstalled || SettingsInstalled; }
};

/** Numeric versions compared part by part ("1.10" after "1.9"). */
bool VersionAtLeast(const std::string& version, const std::string& since)
{
    std::istringstream a(version), b(since);
    for (std::string x, y; std::getline(b, y, '.');)
    {
        if (!std::getline(a, x, '.'))
            return false;
        if (std::stoi(x) != std::stoi(y))
            return std::stoi(x) > std::stoi(y);
    }
    return true;
}

/**
 * The version a switch to `asked` installs while the server serves its release `release`: the
 * newest it publishes that is not newer than the one asked (the newest of all when none is).
 */
std::string SwitchedVersion(const MLifePackage& package, const std::string& asked, int release)
{
    std::string chosen;
    for (const auto& [version, since] : package.Versions)
        if (since <= release && (asked.empty() || VersionAtLeast(asked, version)))
            chosen = version;
    return chosen;
}

/**
 * The scratch machine of a sequence, all below one folder every account may pass: the install
 * root "root" (root's; where it can be, a small ext4 image of the machine's own, which a step
 * fills), root's own home "root/var/root" inside it (root's, private), the homes of
 * the user and of the other user "root/home/u" and "root/home/v" (theirs), root's temporary and
 * runtime folders and each user's, the test CA in a copy everybody may read, and two served
 * copies of the demo: the first release and the next.
 */
class MLifeMachine
{
public:
    MLifeMachine() : Base(std::string(std::getenv("TMPDIR")) + "/life")
    {
        Next.Release(2);
        fs::create_directories(Base);
        MOtherAccount::LetOthersReach(Base);
        // No blocks kept for root: a full disk is full for root's runs too. The runs' flushes
        // wait for no disk: the image is thrown away with the machine.
        Disk = std::make_unique<MExt4Image>(std::string(std::getenv("TMPDIR")) + "/life-disk.img", Root(), DiskMegabytes,
                                            std::vector<std::string>{"-m", "0"}, ",barrier=0");
        std::error_code ignored;
        fs::remove(Root() + "/lost+found", ignored);
        CA = Base + "/ca.pem";
        const group* repair = ::getgrnam("sudo");
        RepairGroup = repair ? repair->gr_gid : 0;
    }

    /** Makes the machine new: nothing installed, the server at its first release. */
    void Reset()
    {
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(Base))
            if (entry.path() != Root() || !Disk->Mounted())
                fs::remove_all(entry.path(), ignored);
        if (Disk->Mounted())
            for (const auto& entry : fs::directory_iterator(Root()))
                fs::remove_all(entry.path(), ignored);
        Released = false;
        const auto make = [](const std::string& folder, uid_t owner, mode_t mode) {
            fs::create_directories(folder);
            ::chown(folder.c_str(), owner, owner);
            ::chmod(folder.c_str(), mode);
        };
        make(Root(), 0, 0755);
        make(Root() + "/var", 0, 0755);
        make(Home(MLifeActor::Root), 0, 0700);
        make(Root() + "/home", 0, 0755);
        make(Home(MLifeActor::User), LifeUser, 0755);
        make(Home(MLifeActor::Other), LifeOther, 0755);
        for (const uid_t account : {uid_t(0), LifeUser, LifeOther})
        {
            make(Temporary(account), account, 0700);
            make(Runtime(account), account, 0700);
        }
        fs::copy_file(MNetTest::Net().Certificates->CA, CA);
        ::chmod(CA.c_str(), 0644);
        for (const char* home : {"/var/root", "/home/u", "/home/v"})
        {
            // Drawn in software, as every test run of the program is.
            const std::string settings = Root() + home + "/Library/Application Support/Brenmoor/Downloader";
            const uid_t owner = std::string(home) == "/home/u" ? LifeUser : std::string(home) == "/home/v" ? LifeOther : 0;
            for (std::string folder = settings; folder != Root() + home; folder = fs::path(folder).parent_path().string())
            {
                fs::create_directories(folder);
                ::chown(folder.c_str(), owner, owner);
            }
            WriteFile(settings + "/SettingsPackage.xml", "<StowbayPackagesSettings GPUEnabled=\"0\"/>");
            ::chown((settings + "/SettingsPackage.xml").c_str(), owner, owner);
        }
    }

    std::string Root() const { return Base + "/root"; }

    /** The file that fills the machine's disk. */
    std::string Filler() const { return Root() + "/.filler"; }

    /**
     * Fills the machine's disk with a file of root's until no more than `room` bytes stay free;
     * the command that makes that file again.
     */
    std::string Fill(long long room) const
    {
        const int file = ::open(Filler().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const auto free = [this] {
            struct statvfs disk{};
            return ::statvfs(Root().c_str(), &disk) == 0 ? static_cast<long long>(disk.f_bavail) * static_cast<long long>(disk.f_frsize) : 0;
        };
        long long size = 0;
        // What a large allocation needs besides its blocks may not fit: smaller ones then.
        for (long long chunk = free() - room; file >= 0 && chunk >= 4096;)
            if (::fallocate(file, 0, size, chunk) == 0)
            {
                size += chunk;
                chunk = free() - room;
            }
            else
                chunk /= 2;
        if (file >= 0)
            ::close(file);
        return "fallocate -l " + std::to_string(size) + " " + MNetTest::Quote(Filler());
    }

    /**
     * Gives the plugin's item of the settings of `actor`'s home the version `version` (empty: none,
     * the latest), as the window's version switch leaves it; the command that writes the same.
     */
    std::string ChooseVersion(MLifeActor actor, const std::string& plugin, const std::string& version) const
    {
        const std::string file = Home(actor) + "/" + LifeShared + "Downloader/SettingsPlugins.xml";
        const bool existed = fs::is_regular_file(fs::symlink_status(file));
        MXmlItem settings;
        try
        {
            LoadText(settings, existed ? ReadFile(file) : std::string("<StowbayPluginsSettings/>"));
        }
        catch (...)
        {
            LoadText(settings, "<StowbayPluginsSettings/>");
        }
        MXmlItem* item = settings.GetExistingSubItem(MStringT<60>("item"), MStringT<60>("name"), MVariant(Text(plugin)));
        if (!item)
        {
            item = settings.AddSubItem(MStringT<60>("item"));
            item->SetAttribute(MStringT<60>("name"), MVariant(Text(plugin)));
        }
        item->SetAttribute(MStringT<60>("ManualVersion"), MVariant(Text(version)));
        MMemoryStream stream;
        settings.SaveXML(stream, false, false);
        const std::string text(reinterpret_cast<const char*>(stream.GetData()), static_cast<size_t>(stream.GetSize()));
        // Written in place: an existing file keeps its owner and mode; a new one is the home's owner's.
        WriteFile(file, text);
        std::string command = "printf '%s' " + MNetTest::Quote(text) + " > " + MNetTest::Quote(file);
        if (!existed)
        {
            const uid_t owner = Account(actor == MLifeActor::RootForUser ? MLifeActor::User : actor);
            ::chown(file.c_str(), owner, owner);
            command += " && chown " + std::to_string(owner) + ":" + std::to_string(owner) + " " + MNetTest::Quote(file);
        }
        return command;
    }

    std::string Home(MLifeActor actor) const
    {
        switch (actor)
        {
            case MLifeActor::Root: return Root() + "/var/root";
            case MLifeActor::Other: return Root() + "/home/v";
            default: return Root() + "/home/u";
        }
    }

    static uid_t Account(MLifeActor actor)
    {
        switch (actor)
        {
            case MLifeActor::User:
            case MLifeActor::UserInGroup: return LifeUser;
            case MLifeActor::Other: return LifeOther;
            default: return 0;
        }
    }

    std::string Temporary(uid_t account) const { return Base + "/tmp-" + std::to_string(account); }
    std::string Runtime(uid_t account) const { return Base + "/run-" + std::to_string(account); }

    /** The server of the release the machine sees now; `reachable` false: an address where nothing answers. */
    std::string Server(bool reachable) const
    {
        if (!reachable)
            return "https://127.0.0.1:" + std::to_string(Unreachable) + "/files";
        return (Released ? Next : First).Server->Url("/files");
    }

    /** The environment of a run of `actor`. */
    std::vector<std::pair<std::string, std::string>> Environment(MLifeActor actor, bool reachable) const
    {
        const uid_t account = Account(actor);
        return {{"HOME", Home(actor)},
                {"KESTOWE_ROOT", Root()},
                {"TMPDIR", Temporary(account)},
                {"XDG_RUNTIME_DIR", Runtime(account)},
                {"KESTOWE_SERVER", Server(reachable)},
                {"KESTOWE_CA_FILE", CA}};
    }

    /** The words before the program that make the run `actor`'s (empty for root). */
    std::vector<std::string> Prefix(MLifeActor actor) const
    {
        if (actor == MLifeActor::UserInGroup)
            return {"setpriv", "--reuid=" + std::to_string(LifeUser), "--regid=" + std::to_string(LifeUser),
                    "--groups=" + std::to_string(RepairGroup), "--"};
        if (Account(actor) != 0)
            return MOtherAccount::Prefix(Account(actor));
        return {};
    }

    /** A package's record in the home of `actor`. */
    MLifeRecord Record(MLifeActor actor, const std::string& package) const
    {
        const std::string downloader = Home(actor) + "/" + LifeShared + "Downloader";
        MLifeRecord record;
        const std::string state = downloader + "/Uninstall/" + package + ".state";
        record.Unfinished = fs::exists(fs::symlink_status(downloader + "/Uninstall/" + package + ".unfinished"));
        if (fs::is_regular_file(fs::symlink_status(state)))
        {
            record.StateFile = true;
            MXmlItem root;
            try
            {
                root.LoadXML(Text(state));
                record.StateInstalled = Std(root.GetAttribute(MStringT<60>("Installed"), MStringT<60>())) == "1";
                record.StateVersion = Std(root.GetAttribute(MStringT<60>("InstalledPackageVersion"), MStringT<60>()));
            }
            catch (...)
            {
            }
        }
        try
        {
            MXmlItem settings;
            settings.LoadXML(Text(downloader + "/SettingsPackage.xml"));
            if (MXmlItem* item = settings.GetExistingSubItem(MStringT<60>("item"), MStringT<60>("name"), MVariant(Text(package))))
            {
                record.SettingsInstalled = Std(item->GetAttribute(MStringT<60>("Installed"), MStringT<60>())) == "1";
                record.SettingsVersion = Std(item->GetAttribute(MStringT<60>("InstalledPackageVersion"), MStringT<60>()));
            }
        }
        catch (...)
        {
        }
        return record;
    }

    /** The names of the demo catalogue's plugins, as the window's repair lists them. */
    static MStringList CataloguePlugins()
    {
        MStringList names;
        for (const char* name : {"Alpha", "Beta", "Gamma", "Delta", "Glimmer", "Secret"})
            names.Add(MStringT<60>(name));
        return names;
    }

    /** The repair list that a window of `actor` writes for its start or closing repair, its path and its digest. */
    struct MRepairList
    {
        std::string Path;
        std::string Text;
        std::string Digest;
    };
    MRepairList RepairList(MLifeActor actor, bool start) const
    {
        MRepairList list;
        list.Path = Home(actor) + "/" + LifeShared + "Downloader/permissions_repair.txt";
        {
            const MScopedEnvironment root("KESTOWE_ROOT", Root().c_str());
            list.Text = MPermissionRepair::Write(MakeRepairPlan(CataloguePlugins(), start ? 1 : 0, 0, MStringT<60>(MPermissionRepair::RepairGroup)));
        }
        MMD5Stream digest;
        digest.Reset();
        digest.Write(list.Text.data(), static_cast<long long>(list.Text.size()));
        digest.Finalize();
        MMemoryStream hash;
        digest.WriteHash(hash);
        list.Digest = Std(hash.GetHexaString(1));
        return list;
    }

    /** The environment of the privileged step that pkexec starts for `actor`: root's, and the account that asked. */
    std::vector<std::pair<std::string, std::string>> RepairEnvironment(MLifeActor actor) const
    {
        return {{"HOME", Home(MLifeActor::Root)},
                {"KESTOWE_ROOT", Root()},
                {"TMPDIR", Temporary(0)},
                {"XDG_RUNTIME_DIR", Runtime(0)},
                {"PKEXEC_UID", std::to_string(Account(actor))}};
    }

    /** The machine's disk: a small ext4 image mounted at Root(), sparse in the temporary folder. */
    static constexpr long long DiskMegabytes = 256;

    std::string Base;
    std::unique_ptr<MExt4Image> Disk;
    std::string CA;
    gid_t RepairGroup = 0;
    bool Released = false;
    MServedCopy First;
    MServedCopy Next;
    const int Unreachable = MNetTest::FindFreePort();
};

//==================================================================================================
// A step's run and the oracle

struct MLifeOutcome
{
    MRun Run;
    bool Killed = false;
    /** The file the step made immutable; empty when it made none. */
    std::string Frozen;
    /** The shell commands (run as root) that did to the machine what the step did before its run, and after it. */
    std::vector<std::string> Setup;
    std::vector<std::string> Cleanup;
    /** What broke the oracle's rules, one line each ("rule: what"); empty when the step is sound. */
    std::vector<std::string> Broken;
    /** What broke them by a known fault (KnownLifeFaults), each line with the fault's name. */
    std::vector<std::string> Tolerated;
};

bool Repairs(const MLifeStep& step)
{
    return step.Operation == MLifeOperation::StartRepair || step.Operation == MLifeOperation::ClosingRepair;
}

/** Whether the run says that the plugin folders need a repair (a silent run asks so, and repairs nothing). */
bool AsksForRepair(const MRun& run)
{
    return run.Errors.find("need their permissions repaired") != std::string::npos;
}

bool Removes(const MLifeStep& step)
{
    return step.Operation == MLifeOperation::Remove || step.Operation == MLifeOperation::RemoveAll;
}

/**
 * The faults of the program that the life still meets, each by what it breaks: the rule (the
 * text before the colon of a broken line) and the kind of step. A break they explain is said and
 * tolerated, so that the fixed lives stay green until they are mended; then their entry goes.
 * KESTOWE_LIFE_STRICT=1 tolerates none.
 */
struct MLifeKnownFault
{
    const char* What;
    std::vector<std::string> Rules;
    bool (*Matches)(const MLifeStep& step, const MRun& run);
    /** When set, only a broken line that holds this text. */
    const char* Names = nullptr;
};

const std::vector<MLifeKnownFault>& KnownLifeFaults()
{
    static const std::vector<MLifeKnownFault> faults = {
        {"An update that an immutable file stops after it wrote some of the new version's files leaves the package's files of "
         "two versions; its record names the version before and what stands, and its settings say installed at that version, "
         "which no longer stands whole (whether any new file came first depends on the order the files are written in)",
         {"4c record"},
         [](const MLifeStep& step, const MRun& run) { return run.ExitCode == 1 && !Removes(step) && step.Fault == MLifeFault::Immutable; }},
    };
    return faults;
}

/**
 * A record that a known fault left untrue, by home and package ("home|package"), with the fault:
 * it stays so until a run of its home ends 0 and mends it, and what the later steps find of it
 * is that fault's too.
 */
using MLifeTainted = std::map<std::string, std::string>;

/** The package a broken line of rule 4 names ("4b record: Alpha-mac's …"); empty for the other rules. */
std::string PackageOf(const std::string& line)
{
    if (!line.starts_with("4"))
        return std::string();
    const size_t begin = line.find(": ") + 2;
    return line.substr(begin, line.find("'s ", begin) - begin);
}

/**
 * Moves the lines of `outcome.Broken` that a known fault explains to `outcome.Tolerated`, and
 * keeps in `tainted` the records the faults left untrue in `home`.
 */
void TolerateKnownFaults(const MLifeStep& step, const std::string& home, MLifeOutcome& outcome, MLifeTainted& tainted)
{
    if (const char* strict = std::getenv("KESTOWE_LIFE_STRICT"); strict && std::string(strict) == "1")
        return;
    std::vector<std::string> left;
    std::set<std::string> stillUntrue;
    for (const std::string& line : outcome.Broken)
    {
        const std::string rule = line.substr(0, line.find(':'));
        const std::string record = home + "|" + PackageOf(line);
        const auto fault = std::find_if(KnownLifeFaults().begin(), KnownLifeFaults().end(), [&](const MLifeKnownFault& known) {
            return std::find(known.Rules.begin(), known.Rules.end(), rule) != known.Rules.end() && known.Matches(step, outcome.Run) &&
                   (!known.Names || line.find(known.Names) != std::string::npos);
        });
        if (fault != KnownLifeFaults().end())
        {
            outcome.Tolerated.push_back(line + " (known fault: " + fault->What + ")");
            if (!PackageOf(line).empty())
                tainted[record] = fault->What;
        }
        else if (!PackageOf(line).empty() && tainted.count(record))
            outcome.Tolerated.push_back(line + " (left by the known fault: " + tainted[record] + ")");
        else
            left.push_back(line);
        if (!PackageOf(line).empty())
            stillUntrue.insert(record);
    }
    std::erase_if(tainted, [&](const auto& entry) { return entry.first.starts_with(home + "|") && !stillUntrue.count(entry.first); });
    outcome.Broken = std::move(left);
}

/** The words of the command line of a step's run (after the program). */
std::vector<std::string> Arguments(const MLifeMachine& machine, const MLifeStep& step)
{
    switch (step.Operation)
    {
        case MLifeOperation::InstallAll: return {"/silent"};
        case MLifeOperation::Remove: return {"/silent", "/uninstall", step.Plugin};
        case MLifeOperation::RemoveAll: return {"/silent", "/uninstall"};
        case MLifeOperation::StartRepair:
        case MLifeOperation::ClosingRepair:
        {
            const MLifeMachine::MRepairList list = machine.RepairList(step.Actor, step.Operation == MLifeOperation::StartRepair);
            return {RepairStepOption, list.Path, list.Digest};
        }
        default: return {"/silent", step.Plugin};
    }
}

/** The file the immutable fault of `step` freezes: the plugin's first file that is on the disk; empty when none is. */
std::string ImmutableTarget(const MLifeMachine& machine, const MLifeStep& step)
{
    if (const MLifePackage* package = FindLifePackage(step.Plugin))
        for (const auto& [file, text] : package->VersionFiles)
            if (fs::is_regular_file(fs::symlink_status(machine.Root() + "/" + file)))
                return machine.Root() + "/" + file;
    return std::string();
}

/**
 * The life's memory of which home's run last did the work of each package in the machine's
 * folders: only that home's record must tell what stands there, since another home's run may
 * have installed, updated or removed the same files since.
 */
using MLifeOwners = std::map<std::string, std::string>;

/** What a snapshot keeps of an entry. */
struct MLifeEntry
{
    /** Its inode and, of a file, its modification time (a folder's changes with every probe a writability check makes in it). */
    std::pair<ino_t, long long> Content;
    /** Its owner, group and mode. */
    std::tuple<uid_t, gid_t, mode_t> Access;
};

/** Each entry below the install root's `folders` (paths below it) by its path there. */
using MLifeSnapshot = std::map<std::string, MLifeEntry>;

MLifeSnapshot Snapshot(const MLifeMachine& machine, const std::vector<std::string>& folders)
{
    MLifeSnapshot snapshot;
    for (const std::string& folder : folders)
    {
        std::error_code error;
        for (auto entry = fs::recursive_directory_iterator(machine.Root() + "/" + folder, error); !error && entry != fs::recursive_directory_iterator();
             entry.increment(error))
        {
            struct stat info{};
            if (::lstat(entry->path().c_str(), &info) == 0)
                snapshot[fs::relative(entry->path(), machine.Root()).string()] = {
                    {info.st_ino, S_ISDIR(info.st_mode) ? 0 : info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec},
                    {info.st_uid, info.st_gid, info.st_mode}};
        }
    }
    return snapshot;
}

/**
 * Adds to `broken` what of a repair's work does not stand as it gives it: each of the `tops`
 * (paths below the install root) that is there `owner`'s and the repair's group's, mode 0775;
 * each of the `trees` that is there, with what it holds, theirs too, readable by everybody and
 * writable by the owner alone (folders 0755, files 0644, programs 0755).
 */
void RepairedModes(const MLifeMachine& machine, uid_t owner, const std::set<std::string>& tops, const std::set<std::string>& trees,
                   const std::string& when, std::vector<std::string>& broken)
{
    if (machine.RepairGroup == 0)
        return;
    const auto given = [&](const std::string& entry, mode_t folderMode) {
        struct stat info{};
        if (::lstat((machine.Root() + "/" + entry).c_str(), &info) != 0)
            return;
        const mode_t expected = S_ISDIR(info.st_mode) ? folderMode : (info.st_mode & 0111) != 0 ? 0755 : 0644;
        if (info.st_uid != owner || info.st_gid != machine.RepairGroup || (info.st_mode & 07777) != expected)
        {
            char text[96];
            std::snprintf(text, sizeof text, "%u:%u %04o, not %u:%u %04o", static_cast<unsigned>(info.st_uid), static_cast<unsigned>(info.st_gid),
                          static_cast<unsigned>(info.st_mode & 07777), static_cast<unsigned>(owner), static_cast<unsigned>(machine.RepairGroup),
                          static_cast<unsigned>(expected));
            broken.push_back("12 repaired: " + entry + " is " + text + " " + when);
        }
    };
    for (const std::string& top : tops)
        given(top, 0775);
    for (const std::string& top : trees)
    {
        given(top, 0755);
        std::error_code error;
        for (auto entry = fs::recursive_directory_iterator(machine.Root() + "/" + top, error); !error && entry != fs::recursive_directory_iterator();
             entry.increment(error))
            given(fs::relative(entry->path(), machine.Root()).string(), 0755);
    }
}

/**
 * Runs `step` on `machine` and holds the disk and the run's output to the oracle's rules, for the
 * packages the oracle knows:
 *  1. A silent run ends 0, 1 or 2 (or 137 when the step kills it): never a crash, a sanitizer's
 *     report or a refusal to start on a machine whose folders are all sound.
 *  2. An installation that ends 0 leaves every plugin it was asked for (one, or all) installed: its record (state file and package settings) says so and names a version
 *     (and rule 4 holds the files to that version: the run made them its home's).
 *  3. A removal that ends 0 leaves nothing of the packages it was asked to remove that the home
 *     had installed: no record says installed, and no entry of the package stays.
 *  4. The record of the home whose run last worked on a package in the machine's folders names
 *     what is on the disk there (not while the mark of an unfinished installation stands: the
 *     next run finishes or removes what it left):
 *     a. what stands of the package is in its state file (Installed="1"), so a removal finds it;
 *     b. every file that tells the package's version tells the one the state file names;
 *     c. the settings say installed, at the state file's version, exactly when the package stands
 *        whole at that version: each file that tells the version is there, a release's later
 *        files are there when the version is that release or later (and may stay after a switch
 *        back), and the files only earlier versions install are there when the version is one;
 *     d. no file stands that only versions before the state file's install and later ones delete.
 *     A run that asked for a package whose files may be another home's (its run failed, so they
 *     did not become its home's) leaves its settings saying installed only where (c) holds.
 *  5. A run that fails says why on standard error: a line of its own besides the closing "The run
 *     failed (exit code N)", which it writes too.
 *  6. A run that ends 0 wrote no error ("Error"/"ERROR" at a line's start) to standard error.
 *  7. No reason given is a guess: no process on this machine holds a plugin's file, so "most
 *     likely because they are in use" is never the reason.
 *  8. A run is asked for a repair only when the repair would change something: the start repair
 *     that follows a run of the same account that asked for it changes what it treats (makes a
 *     folder, gives an entry another owner, group or mode), and right after an account's start
 *     repair his next run asks for none.
 *  9. A run that ends 0 logged no error ("ERROR" in its log, which each run begins anew): an error
 *     the run met is said and fails it.
 * 10. A version switch that ends 0 leaves the package recorded (state file and settings) at the
 *     newest version the server publishes that is not newer than the one asked for.
 * 11. Everything in a home is its owner's, whoever ran there (root for the user works there with
 *     his rights).
 * 12. After root's run that installed and ended 0, its closing repair has given what it changed
 *     (a folder in which it made an entry, a tree in which it made or replaced anything) root and the
 *     repair's group: the plugin-format folders of the asked packages' bundles 0775,
 *     the bundles and the vendor's machine-wide folder 0755 for folders, 0644 (0755 for programs)
 *     for files (RepairedModes).
 * 13. The privileged step of a repair ends 0 and says nothing was left unrepaired; it has made
 *     every plugin-format folder and the shared documents folder and given them, the shared
 *     documents' vendor folder and every bundle (and, at closing, the vendor's machine-wide
 *     folder) as rule 12 says, to the user at the start and to root at the closing.
 * 14. A run on a full disk that gives up an operation gives the system's reason, never a missing
 *     entry ("No such file or directory") that the full disk kept it from making.
 */
MLifeOutcome RunStep(MLifeMachine& machine, const MLifeStep& step, MLifeOwners& owners, MLifeTainted& tainted, bool canTrace, bool askedForIt,
                     bool afterHisStartRepair)
{
    if (step.Operation == MLifeOperation::Update)
        machine.Released = true;
    const std::string home = machine.Home(step.Actor);
    std::map<std::string, MLifeRecord> before;
    for (const MLifePackage& package : LifePackages())
        before[package.Package] = machine.Record(step.Actor, package.Package);

    MLifeOutcome outcome;
    if (step.Operation == MLifeOperation::Switch)
        outcome.Setup.push_back(machine.ChooseVersion(step.Actor, step.Plugin, step.Version));
    std::optional<MImmutable> frozen;
    if (step.Fault == MLifeFault::Immutable)
        if (const std::string target = ImmutableTarget(machine, step); !target.empty())
        {
            frozen.emplace(target);
            if (frozen->Made())
            {
                outcome.Frozen = target;
                outcome.Setup.push_back("chattr +i " + MNetTest::Quote(target));
                outcome.Cleanup.push_back("chattr -i " + MNetTest::Quote(target));
            }
        }
    const bool full = step.Fault == MLifeFault::FullDisk && machine.Disk->Mounted();
    if (full)
    {
        outcome.Setup.push_back(machine.Fill(step.Room));
        outcome.Cleanup.push_back("rm " + MNetTest::Quote(machine.Filler()));
    }
    if (Repairs(step))
    {
        // What the account's window wrote before it asked for the password.
        const MLifeMachine::MRepairList list = machine.RepairList(step.Actor, step.Operation == MLifeOperation::StartRepair);
        const uid_t account = MLifeMachine::Account(step.Actor);
        WriteFile(list.Path, list.Text);
        ::chown(list.Path.c_str(), account, account);
        outcome.Setup.push_back("printf '%s' " + MNetTest::Quote(list.Text) + " > " + MNetTest::Quote(list.Path) + " && chown " +
                                std::to_string(account) + ":" + std::to_string(account) + " " + MNetTest::Quote(list.Path));
    }
    // What stood in the machine's folders: root's repair gives only what its run changed, and a
    // repair that was asked for changes something.
    const MLifeSnapshot unchanged = Snapshot(machine, {"Library", "Users"});
    std::vector<std::string> prefix = Repairs(step) ? std::vector<std::string>() : machine.Prefix(step.Actor);
    auto environment = Repairs(step) ? machine.RepairEnvironment(step.Actor) : machine.Environment(step.Actor, step.Operation != MLifeOperation::Offline);
    if (step.Fault == MLifeFault::Kill && canTrace)
    {
        const std::vector<std::string> tracing = NetTracedPrefix(environment, NetKillAt("", "linkat", step.KillAt).Tracing);
        prefix.insert(prefix.begin(), tracing.begin(), tracing.end());
    }
    const std::string executable =
        MLifeMachine::Account(step.Actor) == 0 || Repairs(step) ? std::string(KESTOWE_APP) : MOtherAccount::ReachableCopy(KESTOWE_APP);
    {
        MAppProcess process(Arguments(machine, step), environment, prefix, executable);
        outcome.Run = process.Wait();
    }
    frozen.reset();
    if (full)
        fs::remove(machine.Filler());
    const MRun& run = outcome.Run;
    outcome.Killed = step.Fault == MLifeFault::Kill && run.ExitCode == 128 + SIGKILL;
    std::vector<std::string>& broken = outcome.Broken;

    // Rule 1.
    if (!outcome.Killed && run.ExitCode != 0 && run.ExitCode != 1 && run.ExitCode != 2)
        broken.push_back("1 exit code: the run ended " + std::to_string(run.ExitCode));

    // Which packages the step asked for: every plugin the oracle knows can be installed here, so
    // an installation of all asks for each; a removal of all for what the home has installed.
    std::set<std::string> asked;
    for (const MLifePackage& package : LifePackages())
    {
        const bool wanted = step.Operation == MLifeOperation::InstallAll  ? true
                            : step.Operation == MLifeOperation::RemoveAll ? before[package.Package].Had()
                                                                           : step.Plugin == package.Plugin;
        if (wanted)
            asked.insert(package.Package);
    }
    // A run that asked for a package looks at it and works on its files, unless it is a removal
    // the home's record gives nothing to, or a run that found no server and no offline data (exit
    // 2). One that ended 0 made them the home's; one that failed, or may have worked on them
    // besides (an installation updates what its home has installed), leaves them the home's only
    // when they were its before: what stands may be another home's.
    std::set<std::string> looked;
    for (const MLifePackage& package : LifePackages())
    {
        // A repair changes no package's files or records.
        if (Repairs(step))
            continue;
        const std::string& name = package.Package;
        if (asked.count(name) && run.ExitCode != 2 && (!Removes(step) || before[name].Had()))
            looked.insert(name);
        if (looked.count(name) && run.ExitCode == 0)
            owners[name] = home;
        else if ((asked.count(name) || before[name].Had()) && owners[name] != home)
            owners[name] = "";
    }

    const auto onDisk = [&](const std::string& entry) { return fs::exists(fs::symlink_status(machine.Root() + "/" + entry)); };
    for (const MLifePackage& package : LifePackages())
    {
        const MLifeRecord record = machine.Record(step.Actor, package.Package);
        const std::string& name = package.Package;
        std::string standing;
        for (const std::string& entry : package.Entries)
            if (onDisk(entry))
                standing += (standing.empty() ? "" : ", ") + entry;
        // Rule 2.
        if (run.ExitCode == 0 && !Removes(step) && asked.count(name) && !(record.StateInstalled && record.SettingsInstalled && !record.StateVersion.empty()))
            broken.push_back("2 installed: " + name + " is not recorded installed after the run ended 0");
        // Rule 3.
        if (run.ExitCode == 0 && Removes(step) && asked.count(name) && before[name].Had())
        {
            if (record.StateInstalled || record.SettingsInstalled)
                broken.push_back("3 removed: " + name + " is still recorded installed after its removal ended 0");
            for (const std::string& entry : package.Entries)
                if (onDisk(entry))
                    broken.push_back("3 removed: " + entry + " of " + name + " stays after its removal ended 0");
        }
        // Rule 4: all of it where the files are the home's, and where the run looked at a package
        // whose files may be another home's, that its settings say installed only what stands.
        const bool mine = owners[name] == home;
        if (outcome.Killed || record.Unfinished || (!mine && !looked.count(name)))
            continue;
        if (mine && !standing.empty() && !record.StateInstalled)
            broken.push_back("4a record: " + name + "'s files stand (" + standing + "), and its state file does not name them installed");
        const bool later = !package.Since.empty() && VersionAtLeast(record.StateVersion, package.Since);
        bool whole = record.StateInstalled;
        for (const auto& [file, text] : package.VersionFiles)
        {
            const std::string found = onDisk(file) ? ReadFile(machine.Root() + "/" + file) : "";
            whole = whole && found == text + record.StateVersion;
            if (mine && onDisk(file) && found != text + record.StateVersion)
                broken.push_back("4b record: " + name + "'s state file names " + record.StateVersion + ", but " + file + " holds \"" + found + "\"");
        }
        // What a later version installed and an earlier one neither installs nor deletes stays
        // after a switch back to the earlier one, named by the record so that a removal takes it.
        for (const auto& [file, text] : package.LaterFiles)
        {
            const std::string found = onDisk(file) ? ReadFile(machine.Root() + "/" + file) : "";
            whole = whole && (!later || found == text + record.StateVersion);
            if (mine && later && onDisk(file) && found != text + record.StateVersion)
                broken.push_back("4b record: " + name + "'s state file names " + record.StateVersion + ", but " + file + " holds \"" + found + "\"");
        }
        const bool earlier = !package.Until.empty() && !record.StateVersion.empty() && VersionAtLeast(package.Until, record.StateVersion);
        for (const auto& [file, text] : package.EarlierFiles)
        {
            whole = whole && (!earlier || (onDisk(file) && ReadFile(machine.Root() + "/" + file) == text));
            if (mine && record.StateInstalled && !record.StateVersion.empty() && !earlier && onDisk(file))
                broken.push_back("4d record: " + name + "'s state file names " + record.StateVersion + ", which deletes " + file + ", and it stands");
        }
        if ((mine ? record.SettingsInstalled != whole : record.SettingsInstalled && !whole) || (whole && record.SettingsInstalled && record.SettingsVersion != record.StateVersion))
            broken.push_back("4c record: " + name + "'s settings say " + (record.SettingsInstalled ? "installed at " + record.SettingsVersion : "not installed") +
                             ", while it stands " + (whole ? "whole at " + record.StateVersion : "not whole at " + record.StateVersion));
    }

    // Rule 10.
    if (step.Operation == MLifeOperation::Switch && run.ExitCode == 0)
        if (const MLifePackage* package = FindLifePackage(step.Plugin))
        {
            const std::string expected = SwitchedVersion(*package, step.Version, machine.Released ? 2 : 1);
            const MLifeRecord record = machine.Record(step.Actor, package->Package);
            if (record.StateVersion != expected || record.SettingsVersion != expected)
                broken.push_back("10 switched: the switch to " + (step.Version.empty() ? std::string("the latest version") : step.Version) +
                                 " ended 0 with " + package->Package + " recorded at " + record.StateVersion + " (state file) and " +
                                 record.SettingsVersion + " (settings), not " + expected);
        }

    // Rules 11 and 12.
    for (const MLifeActor actor : {MLifeActor::Root, MLifeActor::User, MLifeActor::Other})
    {
        const uid_t owner = MLifeMachine::Account(actor);
        int named = 0;
        std::error_code error;
        for (auto entry = fs::recursive_directory_iterator(machine.Home(actor), error); !error && entry != fs::recursive_directory_iterator();
             entry.increment(error))
        {
            struct stat info{};
            if (::lstat(entry->path().c_str(), &info) == 0 && info.st_uid != owner && named++ < 3)
                broken.push_back("11 home's owner: " + entry->path().string() + " in the home of " + Name(actor) + " is account " +
                                 std::to_string(info.st_uid) + "'s");
        }
    }
    if (run.ExitCode == 0 && MLifeMachine::Account(step.Actor) == 0 && !Removes(step) && !Repairs(step) && step.Operation != MLifeOperation::Offline)
    {
        // What the closing repair of root's run gave what the run changed: a folder in which it
        // made an entry, a tree in which it made or replaced anything.
        const MLifeSnapshot now = Snapshot(machine, {"Library"});
        const auto changed = [&](const std::string& entry, bool within) {
            for (auto at = now.lower_bound(entry + "/"); at != now.end() && at->first.starts_with(entry + "/"); ++at)
                if (const auto old = unchanged.find(at->first);
                    (within || at->first.find('/', entry.size() + 1) == std::string::npos) && (old == unchanged.end() || old->second.Content != at->second.Content))
                    return true;
            return false;
        };
        std::set<std::string> tops, trees;
        for (const MLifePackage& package : LifePackages())
            for (const std::string& entry : package.Entries)
                if (!asked.count(package.Package))
                    continue;
                else if (entry.starts_with(LifePlugins) && fs::path(entry).has_extension())
                {
                    if (changed(fs::path(entry).parent_path().string(), false))
                        tops.insert(fs::path(entry).parent_path().string());
                    if (changed(entry, true))
                        trees.insert(entry);
                }
                else if (entry.starts_with(LifeShared) && changed(LifeShared.substr(0, LifeShared.size() - 1), true))
                    trees.insert(LifeShared.substr(0, LifeShared.size() - 1));
        RepairedModes(machine, 0, tops, trees, "after root's run ended 0", broken);
    }

    // Rule 13.
    if (Repairs(step))
    {
        const bool start = step.Operation == MLifeOperation::StartRepair;
        if (run.ExitCode != 0 || run.Errors.find("Not repaired") != std::string::npos)
            broken.push_back("13 repair step: it ended " + std::to_string(run.ExitCode) + " and said \"" + run.Errors.substr(0, run.Errors.find('\n')) + "\"");
        // The whole plan: every top folder (made where missing), the shared documents' vendor
        // folder, each bundle of the plugins, and for root the vendor's machine-wide folder.
        std::set<std::string> tops = {"Library/Audio/Plug-Ins/VST", "Library/Audio/Plug-Ins/VST3", "Library/Application Support/Avid/Audio/Plug-Ins",
                                      "Library/Audio/Plug-Ins/Components", "Users/Shared/Documents"};
        std::set<std::string> trees = {"Users/Shared/Documents/Brenmoor"};
        if (!start)
            trees.insert(LifeShared.substr(0, LifeShared.size() - 1));
        for (const MLifePackage& package : LifePackages())
            for (const std::string& entry : package.Entries)
                if (entry.starts_with(LifePlugins) && fs::path(entry).has_extension())
                    trees.insert(entry);
        for (const std::string& top : tops)
            if (!onDisk(top))
                broken.push_back("13 repair step: " + top + " is not there after the repair");
        RepairedModes(machine, start ? MLifeMachine::Account(step.Actor) : 0, tops, trees,
                      start ? "after the start repair for " + std::string(Name(step.Actor)) : std::string("after the closing repair"), broken);
    }

    // Rules 5 to 7.
    std::vector<std::string> lines;
    std::istringstream errors(run.Errors);
    for (std::string line; std::getline(errors, line);)
        if (!line.empty())
            lines.push_back(line);
    const std::string closing = "The run failed (exit code " + std::to_string(run.ExitCode) + ")";
    const bool closed = std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.starts_with(closing); });
    if (!outcome.Killed && !Repairs(step) && run.ExitCode != 0 && (!closed || lines.size() < 2))
        broken.push_back("5 reason: the run ended " + std::to_string(run.ExitCode) + " without saying why");
    for (const std::string& line : lines)
    {
        if (run.ExitCode == 0 && (line.starts_with("Error") || line.starts_with("ERROR")))
            broken.push_back("6 error said: the run ended 0 and said \"" + line + "\"");
        if (line.find("most likely because they are in use") != std::string::npos)
            broken.push_back("7 guessed reason: \"" + line + "\"");
        // Rule 14: a folder the run made, or a file it wrote, is there unless the system said why not.
        if (full && line.starts_with("Package operation aborted: ") && line.find("(No such file or directory)") != std::string::npos)
            broken.push_back("14 full disk: the disk was full and the run said \"" + line + "\"");
    }
    // Rule 8.
    if (askedForIt && run.ExitCode == 0)
    {
        const MLifeSnapshot now = Snapshot(machine, {"Library", "Users"});
        if (std::equal(now.begin(), now.end(), unchanged.begin(), unchanged.end(),
                       [](const auto& one, const auto& other) { return one.first == other.first && one.second.Access == other.second.Access; }))
            broken.push_back("8 needless repair: his run before asked for the start repair, which changed nothing");
    }
    if (afterHisStartRepair && !Repairs(step) && AsksForRepair(run))
        broken.push_back("8 repair asked again: right after his start repair, which gave him the plugin and shared folders, his run asks for a repair");
    if (run.ExitCode == 0 && !Repairs(step))
    {
        std::istringstream log(ReadFile(home + "/" + LifeShared + "Downloader/log.txt"));
        for (std::string line; std::getline(log, line);)
            if (line.find("ERROR") != std::string::npos)
                broken.push_back("9 error unsaid: the run ended 0 and logged \"" + line + "\"");
    }
    TolerateKnownFaults(step, home, outcome, tainted);
    return outcome;
}

//==================================================================================================
// Sequences

/** The sequence of `seed`: a life of 4 to 9 steps. */
std::vector<MLifeStep> Generate(unsigned seed, bool immutable, bool trace, bool fill)
{
    std::mt19937 random(seed);
    const auto pick = [&](int count) { return static_cast<int>(random() % static_cast<unsigned>(count)); };
    std::vector<MLifeStep> steps(4 + pick(6));
    const std::vector<std::string> plugins = {"Alpha", "Alpha", "Glimmer", "Delta"};
    for (MLifeStep& step : steps)
    {
        step.Actor = static_cast<MLifeActor>(pick(5));
        static const MLifeOperation operations[] = {MLifeOperation::Install, MLifeOperation::Install, MLifeOperation::Install,
                                                    MLifeOperation::InstallAll, MLifeOperation::Update, MLifeOperation::Remove,
                                                    MLifeOperation::Remove, MLifeOperation::RemoveAll, MLifeOperation::Offline,
                                                    MLifeOperation::Switch, MLifeOperation::StartRepair, MLifeOperation::ClosingRepair};
        step.Operation = operations[pick(12)];
        step.Plugin = plugins[static_cast<size_t>(pick(static_cast<int>(plugins.size())))];
        // A repair's privileged step is asked for by the user (pkexec names an account of the
        // password database, which the other user's is not).
        if (Repairs(step))
        {
            step.Plugin.clear();
            if (step.Actor != MLifeActor::UserInGroup)
                step.Actor = MLifeActor::User;
        }
        if (step.Operation == MLifeOperation::Switch)
        {
            // A version of the plugin's package, or back to the latest.
            const MLifePackage& package = *FindLifePackage(step.Plugin);
            const int choice = pick(static_cast<int>(package.Versions.size()) + 1);
            step.Version = choice == 0 ? std::string() : package.Versions[static_cast<size_t>(choice - 1)].first;
        }
        const int fault = pick(8);
        if (fault == 0 && immutable)
            step.Fault = MLifeFault::Immutable;
        if (fault == 1 && trace)
        {
            step.Fault = MLifeFault::Kill;
            step.KillAt = 1 + pick(12);
        }
        // Rarer than the other faults: a run on a full disk waits out the program's retries.
        if (fault == 2 && fill && pick(8) == 0)
        {
            // Nothing free, a few blocks, or room for the small files but not for Glimmer's samples.
            static const long long rooms[] = {0, 16384, 1 << 20};
            step.Fault = MLifeFault::FullDisk;
            step.Room = rooms[pick(3)];
        }
        // A repair's step is no run of the installer: no file of a plugin to freeze, no file
        // taking its name to kill it at, and no list its window could write on a full disk.
        if (Repairs(step))
            step.Fault = MLifeFault::None;
    }
    return steps;
}

std::string Describe(const MLifeStep& step)
{
    static const char* const operations[] = {"installs", "installs all", "updates (next release)", "removes", "removes all", "installs offline", "switches",
                                             "has the start repair run (the privileged step)", "has the closing repair run (the privileged step)"};
    std::string text = std::string(Name(step.Actor)) + " " + operations[static_cast<int>(step.Operation)];
    if (step.Operation != MLifeOperation::InstallAll && step.Operation != MLifeOperation::RemoveAll && !Repairs(step))
        text += " " + step.Plugin;
    if (step.Operation == MLifeOperation::Switch)
        text += " to " + (step.Version.empty() ? std::string("the latest version") : step.Version);
    if (step.Fault == MLifeFault::Immutable)
        text += ", its first file immutable";
    if (step.Fault == MLifeFault::Kill)
        text += ", killed at its file " + std::to_string(step.KillAt);
    if (step.Fault == MLifeFault::FullDisk)
        text += ", the disk full but for " + std::to_string(step.Room) + " bytes";
    return text;
}

/** What a sequence broke: the first step that broke a rule (from 1) and what it broke; 0 when none. */
struct MLifeVerdict
{
    size_t Step = 0;
    std::vector<std::string> Broken;
    std::string Transcript;
    /** What each step did to the machine before its run and after it, as shell commands. */
    std::vector<std::vector<std::string>> Setup;
    std::vector<std::vector<std::string>> Cleanup;
};

MLifeVerdict RunSequence(MLifeMachine& machine, const std::vector<MLifeStep>& steps, bool canTrace)
{
    machine.Reset();
    MLifeOwners owners;
    MLifeTainted tainted;
    MLifeVerdict verdict;
    bool previousEnded0 = false;
    bool previousAsked = false;
    for (size_t i = 0; i < steps.size(); ++i)
    {
        const bool sameAccount = i > 0 && MLifeMachine::Account(steps[i - 1].Actor) == MLifeMachine::Account(steps[i].Actor);
        const bool askedForIt = sameAccount && steps[i].Operation == MLifeOperation::StartRepair && !Repairs(steps[i - 1]) && previousAsked;
        const bool afterHisStartRepair = sameAccount && steps[i - 1].Operation == MLifeOperation::StartRepair && previousEnded0;
        const MLifeOutcome outcome = RunStep(machine, steps[i], owners, tainted, canTrace, askedForIt, afterHisStartRepair);
        previousEnded0 = outcome.Run.ExitCode == 0;
        previousAsked = AsksForRepair(outcome.Run);
        verdict.Setup.push_back(outcome.Setup);
        verdict.Cleanup.push_back(outcome.Cleanup);
        verdict.Transcript += "  " + std::to_string(i + 1) + ". " + Describe(steps[i]) +
                              (steps[i].Fault == MLifeFault::Immutable && outcome.Frozen.empty() ? " (none on the disk)" : "") +
                              (steps[i].Fault == MLifeFault::FullDisk && !machine.Disk->Mounted() ? " (no disk of its own)" : "") + ": exit " +
                              std::to_string(outcome.Run.ExitCode) + "\n";
        for (const std::string& line : outcome.Tolerated)
            verdict.Transcript += "     " + line + "\n";
        if (!outcome.Broken.empty())
        {
            verdict.Step = i + 1;
            verdict.Broken = outcome.Broken;
            verdict.Transcript += outcome.Run.Errors;
            return verdict;
        }
    }
    return verdict;
}

/** The rules a verdict broke, without what they name. */
std::set<std::string> RulesOf(const MLifeVerdict& verdict)
{
    std::set<std::string> rules;
    for (const std::string& line : verdict.Broken)
        rules.insert(line.substr(0, line.find(':')));
    return rules;
}

/**
 * The shortest sequence found that still breaks a rule `verdict` broke: the steps after the
 * breaking one dropped, then each other step dropped in turn while the rest still breaks it.
 */
std::vector<MLifeStep> Shrink(MLifeMachine& machine, std::vector<MLifeStep> steps, const MLifeVerdict& verdict, bool canTrace)
{
    const std::set<std::string> rules = RulesOf(verdict);
    steps.resize(verdict.Step);
    for (size_t i = 0; i + 1 < steps.size();)
    {
        std::vector<MLifeStep> shorter = steps;
        shorter.erase(shorter.begin() + static_cast<std::ptrdiff_t>(i));
        const std::set<std::string> broken = RulesOf(RunSequence(machine, shorter, canTrace));
        if (std::any_of(rules.begin(), rules.end(), [&](const std::string& rule) { return broken.count(rule); }))
            steps = std::move(shorter);
        else
            ++i;
    }
    return steps;
}

std::string Quoted(const std::vector<std::string>& words)
{
    std::string line;
    for (const std::string& word : words)
        line += (line.empty() ? "" : " ") + MNetTest::Quote(word);
    return line;
}

/** The shell commands (run as root) that reproduce `steps` on a machine made as MLifeMachine makes it. */
std::string Commands(MLifeMachine& machine, const std::vector<MLifeStep>& steps, const MLifeVerdict& verdict)
{
    std::string script = "# The machine below " + machine.Base + " as MLifeMachine::Reset makes it" +
                         (machine.Disk->Mounted() ? ", its root " + machine.Root() + " an ext4 image of " + std::to_string(MLifeMachine::DiskMegabytes) +
                                                        " MiB (mkfs.ext4 -m 0, mount -o loop,nodiscard,barrier=0)"
                                                  : std::string()) +
                         "; the demo server's releases 1 and 2\n" +
                         "# (kestowe-demo server resources/demo FOLDER, and with --state 2) served over https at\n#   " +
                         machine.First.Server->Url("/files") + " and " + machine.Next.Server->Url("/files") + "\n";
    bool released = false;
    for (size_t i = 0; i < steps.size(); ++i)
    {
        const MLifeStep& step = steps[i];
        released = released || step.Operation == MLifeOperation::Update;
        machine.Released = released;
        std::vector<std::string> words;
        if (step.Fault == MLifeFault::Kill)
        {
            words = {"strace", "-f"};
            for (const std::string& word : NetKillAt("", "linkat", step.KillAt).Tracing)
                words.push_back(word);
        }
        if (!Repairs(step))
            for (const std::string& word : machine.Prefix(step.Actor))
                words.push_back(word);
        words.push_back("env");
        for (const auto& [variable, value] :
             Repairs(step) ? machine.RepairEnvironment(step.Actor) : machine.Environment(step.Actor, step.Operation != MLifeOperation::Offline))
            words.push_back(variable + "=" + value);
        words.push_back(KESTOWE_APP);
        for (const std::string& word : Arguments(machine, step))
            words.push_back(word);
        script += "# " + Describe(step) + "\n";
        if (i < verdict.Setup.size())
            for (const std::string& command : verdict.Setup[i])
                script += command + "\n";
        script += Quoted(words) + "\n";
        if (i < verdict.Cleanup.size())
            for (const std::string& command : verdict.Cleanup[i])
                script += command + "\n";
    }
    return script;
}

/** True when the scratch file system takes the immutable flag. */
bool ImmutableWorks()
{
    const std::string probe = std::string(std::getenv("TMPDIR")) + "/immutable-probe";
    WriteFile(probe, "x");
    const bool works = MImmutable(probe).Made();
    fs::remove(probe);
    return works;
}

/**
 * The lives every run begins with: what administrators and users met, each a short sequence.
 * Then the generated ones: the fixed seeds, each a life whose steps keep the rules on this build
 * (known faults aside), or the seeds the environment asks for.
 */
struct MLifeCase
{
    std::string Name;
    std::vector<MLifeStep> Steps;
};

std::vector<MLifeCase> LifeCases(bool immutable, bool fill)
{
    using A = MLifeActor;
    using O = MLifeOperation;
    const MLifeFault frozen = immutable ? MLifeFault::Immutable : MLifeFault::None;
    const MLifeFault full = fill ? MLifeFault::FullDisk : MLifeFault::None;
    return {
        {"root for the user updates with a file of the plugin immutable, then removes it",
         {{A::RootForUser, O::Install, "Alpha"}, {A::RootForUser, O::Update, "Alpha", frozen}, {A::RootForUser, O::Remove, "Alpha"}}},
        {"root updates in its own home with a file of the plugin immutable, then removes it",
         {{A::Root, O::Install, "Alpha"}, {A::Root, O::Update, "Alpha", frozen}, {A::Root, O::Remove, "Alpha"}}},
        {"the user removes what root installed for him", {{A::RootForUser, O::Install, "Alpha"}, {A::User, O::Remove, "Alpha"}}},
        {"the user installs again over what root installed for him", {{A::RootForUser, O::Install, "Alpha"}, {A::User, O::Install, "Alpha"}}},
        {"the user in the repair's group installs after root installed everything, has the start repair run that his run asked for, and installs again",
         {{A::Root, O::InstallAll, ""}, {A::UserInGroup, O::Install, "Alpha"}, {A::UserInGroup, O::Install, "Alpha"}, {A::UserInGroup, O::StartRepair, ""},
          {A::UserInGroup, O::Install, "Alpha"}}},
        {"root's update of the whole release, then the user's offline run and root's removal of everything",
         {{A::Root, O::InstallAll, ""}, {A::Root, O::Update, "Glimmer"}, {A::User, O::Offline, "Alpha"}, {A::Root, O::RemoveAll, ""}}},
        {"root switches the plugin to its first version and back to the latest, then removes it",
         {{A::Root, O::Install, "Alpha"}, {A::Root, O::Switch, "Alpha", MLifeFault::None, 0, "1.0"}, {A::Root, O::Switch, "Alpha"},
          {A::Root, O::Remove, "Alpha"}}},
        {"root for the user switches the updated plugin back to an older version, then removes everything",
         {{A::RootForUser, O::Update, "Alpha"}, {A::RootForUser, O::Switch, "Alpha", MLifeFault::None, 0, "1.1"}, {A::RootForUser, O::RemoveAll, ""}}},
        {"the user's start repair, his installation, his closing repair, then the member of the repair's group installs",
         {{A::User, O::StartRepair, ""}, {A::User, O::Install, "Alpha"}, {A::User, O::ClosingRepair, ""}, {A::UserInGroup, O::Install, "Alpha"}}},
        {"root installs everything on a full disk, then again once the disk has room",
         {{A::Root, O::InstallAll, "", full}, {A::Root, O::InstallAll, ""}}},
        {"root for the user updates on a disk with room for small files only, then removes everything",
         {{A::RootForUser, O::InstallAll, ""}, {A::RootForUser, O::Update, "Glimmer", full, 0, "", 1 << 20}, {A::RootForUser, O::RemoveAll, ""}}},
    };
}

const std::vector<unsigned> LifeSeeds = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

/** The lives to run: the cases and the fixed seeds, or the seeds the environment asks for. */
std::vector<MLifeCase> LivesToRun(bool immutable, bool trace, bool fill)
{
    std::vector<unsigned> seeds = LifeSeeds;
    std::vector<MLifeCase> lives;
    if (const char* seed = std::getenv("KESTOWE_LIFE_SEED"); seed && *seed)
        seeds = {static_cast<unsigned>(std::stoul(seed))};
    else if (const char* count = std::getenv("KESTOWE_LIFE_SEQUENCES"); count && *count)
    {
        seeds.clear();
        const unsigned first = static_cast<unsigned>(std::random_device()());
        for (unsigned i = 0; i < std::stoul(count); ++i)
            seeds.push_back(first + i);
    }
    else
        lives = LifeCases(immutable, fill);
    for (const unsigned seed : seeds)
        lives.push_back({"of seed " + std::to_string(seed), Generate(seed, immutable, trace, fill)});
    return lives;
}
} // namespace

// Every life, the cases and the generated ones, keeps the oracle's rules after each of its steps.
TEST(MStowbayLife, EveryStepOfALifeLeavesTheDiskAsItsRecordsAndItsRunSay)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "the life's actors are root and other accounts";
    const bool immutable = ImmutableWorks();
    if (!immutable)
        std::printf("The scratch file system takes no immutable flag: no step makes a file immutable.\n");
    const bool canTrace = NetCanTrace();
    if (!canTrace)
        std::printf("strace cannot trace here: no step kills its run.\n");
    MLifeMachine machine;
    if (!machine.Disk->Mounted())
        std::printf("The machine has no disk of its own (%s): no step fills its disk.\n", machine.Disk->Reason().c_str());
    for (const MLifeCase& life : LivesToRun(immutable, canTrace, machine.Disk->Mounted()))
    {
        std::printf("The life %s (%zu steps)\n", life.Name.c_str(), life.Steps.size());
        std::fflush(stdout);
        const MLifeVerdict verdict = RunSequence(machine, life.Steps, canTrace);
        std::printf("%s", verdict.Transcript.c_str());
        if (verdict.Broken.empty())
            continue;
        std::string broken;
        for (const std::string& line : verdict.Broken)
            broken += "  " + line + "\n";
        const std::vector<MLifeStep> shortest = Shrink(machine, life.Steps, verdict, canTrace);
        const MLifeVerdict again = RunSequence(machine, shortest, canTrace);
        std::string cut;
        for (const std::string& line : again.Broken)
            cut += "  " + line + "\n";
        ADD_FAILURE() << "The life " << life.Name << " broke the rules at its step " << verdict.Step << ":\n"
                      << broken << "Cut down to " << shortest.size() << " steps, which break:\n"
                      << cut << again.Transcript << "Reproduced by:\n"
                      << Commands(machine, shortest, again);
    }
}
