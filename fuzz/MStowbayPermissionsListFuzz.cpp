// Fuzzes what reaches the privileged repair and the repair itself. The first byte picks what the
// rest is:
// - bit of value 16 set: the record of what a root run changed ("permissions_changes.txt"), read by
//   the end of a root run, which repairs the scratch root as it says (the bit of value 32: no
//   record, else the bit of value 1: a pipe in its place);
// - else bit of value 8 set: a repair list as the privileged step reads it (the bit of value 2
//   spoils its digest, the bit of value 32 hands it through a link), carried out when its base is
//   the scratch base, a link to it or a folder others may write;
// - else bit of value 4 set: a list as the step parses it, which must write back to a text read
//   as the same plan;
// - else plugin names split at zero bytes (the bits of value 1 and 2 choose the owner flags): the
//   repair list is written, must read back as the plan it came from with its digest, pass the
//   step's own check, and name every bundle directly in a plugin-format folder.
// In the first two forms the second byte scrambles the modes and owners of a small tree in the
// scratch root, and in the text "~" stands for the scratch base, "^" for a link to it and "|" for
// a folder that others may write. Whatever a list or record says, nothing changes outside the
// folders a repair names: not a canary folder outside the base that links in the tree lead to, a
// second name of its file, nor a canary folder beside the plugin folders.
#include "StowbayFuzzSupport.h"

#include "app/MPermissionRepair.h"
#include "app/MStowbayPermissions.h"
#include "kernel/MDigestStream.h"
#include "kernel/MFileSystemRoot.h"

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
namespace fs = std::filesystem;

const MStringT<60> Group(MPermissionRepair::RepairGroup);
/** The owner of the canaries' entries: nobody a repair ever names. */
constexpr uid_t Stranger = 4242;

/** The scratch base (KESTOWE_ROOT), a link to it, and a folder below which everyone may write. */
std::string Base;
std::string LinkedBase;
std::string OpenBase;
/** The list file of the step, and a link to it. */
std::string ListFile;
std::string ListLink;
std::string Journal;
MStowbayEngine* Engine = nullptr;
const FuzzOutsideFolder* Outside = nullptr;

/** Entries of the tree, below the base, whose modes and owners each input scrambles; files or folders. */
const struct
{
    const char* Path;
    bool File;
} Scrambled[] = {
    {"Library/Audio/Plug-Ins/VST", false},
    {"Library/Audio/Plug-Ins/VST/Alpha.vst", false},
    {"Library/Audio/Plug-Ins/VST/Alpha.vst/Contents", false},
    {"Library/Audio/Plug-Ins/VST/Alpha.vst/Contents/plugin.so", true},
    {"Library/Audio/Plug-Ins/VST3/Beta.vst3/Contents/Resources", false},
    {"Library/Audio/Plug-Ins/VST3/Beta.vst3/Contents/Resources/preset", true},
    {"Users/Shared/Documents/Brenmoor/presets", false},
    {"Users/Shared/Documents/Brenmoor/presets/a.preset", true},
    {"Library/Application Support/Brenmoor/Data/file", true},
};

/** Folders whose entries keep owner `Stranger` and their modes: outside the base, and beside the plugin folders in it. */
std::vector<std::string> Canaries;

struct MCanaryState
{
    mode_t Mode;
    uid_t User;
    gid_t Group;
};
std::vector<std::pair<std::string, MCanaryState>> CanaryStates;

void MakeFile(const std::string& path)
{
    fs::create_directories(fs::path(path).parent_path());
    FuzzWriteFile(path, "x");
}

void MakeCanary(const std::string& folder)
{
    MakeFile(folder + "/file");
    for (const std::string& path : {folder + "/file", folder})
    {
        ::chown(path.c_str(), Stranger, Stranger);
        ::chmod(path.c_str(), fs::is_directory(path) ? 0700 : 0600);
    }
    Canaries.push_back(folder);
}

MCanaryState StateOf(const std::string& path)
{
    struct stat info{};
    ::lstat(path.c_str(), &info);
    return {info.st_mode, info.st_uid, info.st_gid};
}

void CheckCanaries()
{
    for (const auto& [path, state] : CanaryStates)
    {
        const MCanaryState now = StateOf(path);
        FuzzRequire(now.Mode == state.Mode && now.User == state.User && now.Group == state.Group,
                    "an entry that no repair names changed its owner or mode");
    }
    Outside->Check(true);
}

/** The scratch tree: plugin folders, bundles, the company's folders, and links and a second name that lead to a canary outside. */
void MakeTree()
{
    for (const auto& entry : Scrambled)
        if (entry.File)
            MakeFile(Base + "/" + entry.Path);
        else
            fs::create_directories(Base + "/" + entry.Path);
    fs::create_directories(Base + "/Library/Audio/Plug-Ins/Components");
    fs::create_directories(Base + "/Library/Application Support/Avid/Audio/Plug-Ins");
    const std::string outside = std::string(std::getenv("TMPDIR")) + "/canary";
    MakeCanary(outside);
    MakeCanary(Base + "/Library/Preferences");
    fs::create_symlink(outside + "/file", Base + "/Library/Audio/Plug-Ins/VST/Alpha.vst/Contents/link");
    fs::create_directory_symlink(outside, Base + "/Users/Shared/Documents/Brenmoor/elsewhere");
    fs::create_directory_symlink(outside, Base + "/Library/Audio/Plug-Ins/Components/Gamma.component");
    fs::create_hard_link(outside + "/file", Base + "/Users/Shared/Documents/Brenmoor/second name");
    // The same tree below the bases that the repair must refuse: a link to the base, and a folder that others may write.
    fs::create_directory_symlink(Base, LinkedBase);
    fs::create_directories(OpenBase + "/Users/Shared/Documents");
    MakeCanary(OpenBase + "/Users/Shared/Documents/Brenmoor");
    ::chmod(OpenBase.c_str(), 0777);
    for (const std::string& folder : Canaries)
    {
        CanaryStates.emplace_back(folder, StateOf(folder));
        CanaryStates.emplace_back(folder + "/file", StateOf(folder + "/file"));
    }
}

/** Modes and owners of the scrambled entries from the bits of `seed`: each entry as a repair would leave it or not. */
void Scramble(uint8_t seed)
{
    int bit = 0;
    for (const auto& entry : Scrambled)
    {
        const std::string path = Base + "/" + entry.Path;
        const bool on = ((seed >> (bit++ % 8)) & 1) != 0;
        ::lchown(path.c_str(), on ? Stranger : 0, on ? Stranger : 0);
        ::chmod(path.c_str(), entry.File ? (on ? 04777 : 0600) : (on ? 02777 : 0700));
    }
}

/** The text with "~", "^" and "|" standing for the bases. */
std::string Expand(const uint8_t* data, size_t size)
{
    std::string text;
    for (size_t i = 0; i < size; ++i)
    {
        const char c = static_cast<char>(data[i]);
        text += c == '~' ? Base : c == '^' ? LinkedBase : c == '|' ? OpenBase : std::string(1, c);
    }
    return text;
}

bool Same(const MPermissionRepair::MPlan& a, const MPermissionRepair::MPlan& b)
{
    return a.Owner == b.Owner && a.Group == b.Group && a.Base == b.Base && a.TopFolders == b.TopFolders && a.Trees == b.Trees &&
           a.MadeByUser == b.MadeByUser && a.UserData == b.UserData;
}

/** The path below the plan's base, or "" when it does not lie there. */
std::string Below(const MPermissionRepair::MPlan& plan, const std::string& path)
{
    const std::string prefix = plan.Base == "/" ? "/" : plan.Base + "/";
    return path.compare(0, prefix.size(), prefix) == 0 ? path.substr(prefix.size()) : std::string();
}

/** What the step accepted names only the plugin-format folders, bundles directly in them, and the company's folders. */
void CheckNamed(const MPermissionRepair::MPlan& plan)
{
    static const std::pair<const char*, const char*> formats[] = {{"Library/Audio/Plug-Ins/VST", ".vst"},
                                                                  {"Library/Audio/Plug-Ins/VST3", ".vst3"},
                                                                  {"Library/Application Support/Avid/Audio/Plug-Ins", ".aaxplugin"},
                                                                  {"Library/Audio/Plug-Ins/Components", ".component"}};
    const bool user = plan.Owner == MPermissionRepair::MOwner::User;
    for (const std::string& folder : plan.TopFolders)
    {
        const std::string below = Below(plan, folder);
        bool known = below == "Users/Shared/Documents";
        for (const auto& [format, extension] : formats)
            known = known || below == format;
        FuzzRequire(known, "the step took a top folder that is no plugin-format folder");
    }
    for (const std::string& tree : plan.Trees)
    {
        const std::string below = Below(plan, tree);
        bool known = below == "Users/Shared/Documents/Brenmoor" || (!user && below == "Library/Application Support/Brenmoor");
        for (const auto& [format, extension] : formats)
        {
            const std::string folder = std::string(format) + "/";
            const std::string ending = extension;
            if (below.compare(0, folder.size(), folder) != 0)
                continue;
            const std::string bundle = below.substr(folder.size());
            known = known || (bundle.find('/') == std::string::npos && bundle.size() > ending.size() &&
                              bundle.compare(bundle.size() - ending.size(), ending.size(), ending) == 0);
        }
        FuzzRequire(known, "the step took a tree that is no bundle in a plugin-format folder nor a company folder");
    }
    FuzzRequire(plan.MadeByUser.empty() || (user && Below(plan, plan.MadeByUser) == "Users/Shared/Documents/Brenmoor"),
                "the step took a folder made by the user elsewhere");
    FuzzRequire(plan.UserData.empty() || plan.UserData == "Library/Application Support/Brenmoor", "the step took another folder of the user's");
}

/** The privileged step's list: read with its digest as the step reads it, carried out on the scratch bases. */
void RunStep(uint8_t flags, const uint8_t* data, size_t size)
{
    const std::string text = Expand(data, size);
    FuzzWriteFile(ListFile, text);
    std::string digest = MMD5Stream::GenerateMD5(MFileSystemRoot::FromNative(ListFile.c_str())).GetSTDString();
    if (flags & 2)
        digest[0] = digest[0] == '0' ? '1' : '0';
    MPermissionRepair::MPlan plan;
    try
    {
        plan = ReadRepairList((flags & 32) ? ListLink.c_str() : ListFile.c_str(), digest.c_str());
    }
    catch (MException&)
    {
        return;
    }
    FuzzRequire((flags & 34) == 0, "a list was taken with a wrong digest or through a link");
    CheckNamed(plan);
    // Only the scratch bases are repaired: a list of "/" is read and checked, never carried out.
    if (plan.Base != Base && plan.Base != LinkedBase && plan.Base != OpenBase)
        return;
    MPermissionRepair::MUser user;
    user.Home = std::getenv("HOME");
    if (flags & 1)
    {
        user.Account = {65534, 65534, {65534}};
        user.Name = "nobody";
    }
    const MPermissionRepair::MOutcome outcome = MPermissionRepair::Run(plan, user);
    // As root the scratch base is root's own; run otherwise, the fuzzer's base is refused too.
    FuzzRequire(outcome.Started == (plan.Base == Base && ::geteuid() == 0),
                "the repair acted in a base that is a link or that others may write, or refused its own");
    CheckCanaries();
}

/** The end of a root run after a run that recorded these changes, or left no record, or a pipe in its place. */
void RunJournal(uint8_t flags, const uint8_t* data, size_t size)
{
    FuzzWriteFile(Journal, Expand(data, size));
    if (flags & 33)
        ::unlink(Journal.c_str());
    if ((flags & 33) == 1)
        ::mkfifo(Journal.c_str(), 0644);
    Engine->SetPackageSetting("PermissionsResetPending", MVariant(static_cast<int8_t>(1)));
    Engine->RepairPermissionsAsRoot();
    if (::geteuid() == 0)
    {
        FuzzRequire(Engine->GetPackageSetting("PermissionsResetPending", 0) == 0, "the repair of the scratch root did not run");
        FuzzRequire(!fs::exists(fs::symlink_status(Journal)), "the record outlived the repair");
    }
    CheckCanaries();
}

void CheckText(const std::string& text)
{
    MPermissionRepair::MPlan plan;
    try
    {
        plan = MPermissionRepair::Parse(text);
    }
    catch (MException&)
    {
        return;
    }
    FuzzRequire(Same(MPermissionRepair::Parse(MPermissionRepair::Write(plan)), plan), "a list does not read back as itself");
    for (const std::string& path : plan.Trees)
        FuzzRequire(path.size() > plan.Base.size() && path.compare(0, plan.Base.size(), plan.Base) == 0, "a tree outside the base");
}

void CheckWrittenList(const uint8_t* data, size_t size)
{
    const int owned = data[0] & 1;
    const int repair = (data[0] >> 1) & 1;
    MStringList names;
    std::string name;
    for (size_t i = 1; i <= size; ++i)
    {
        if (i == size || data[i] == 0)
        {
            names.Add(MFileSystemRoot::FromNative(name.c_str()));
            name.clear();
        }
        else
            name += static_cast<char>(data[i]);
    }

    MStringT<60> md5;
    const MStringT<60> path = WritePermissionsList(names, static_cast<char>(owned), static_cast<char>(repair), md5, Group);
    const std::string native = MFileSystemRoot::GetNativePath(path);
    const std::string text = FuzzReadFile(native);
    FuzzRequire(MMD5Stream::GenerateMD5(path).GetSTDString() == md5.GetSTDString(), "the digest is not that of the file");
    const MPermissionRepair::MPlan plan = MakeRepairPlan(names, static_cast<char>(owned), static_cast<char>(repair), Group);
    FuzzRequire(Same(MPermissionRepair::Parse(text), plan), "the list does not read back as its plan");
    try
    {
        FuzzRequire(Same(ReadRepairList(native.c_str(), md5.GetSTDString().c_str()), plan), "the step reads the list as another plan");
    }
    catch (MException&)
    {
        FuzzRequire(false, "the step refuses a list the program wrote");
    }

    // Every tree after the company's folders is a bundle: a plugin-format folder, "/", one accepted name.
    std::vector<std::string> accepted;
    for (const MStringT<60>& entry : names)
        if (IsSafeScriptName(entry))
            accepted.push_back(entry.GetSTDString());
    const size_t company = owned ? 1 : 2;
    FuzzRequire(plan.Trees.size() == company + 4 * accepted.size(), "a name was accepted that should not be, or one was lost");
    for (size_t i = company; i < plan.Trees.size(); ++i)
    {
        const std::string& tree = plan.Trees[i];
        const std::string& folder = plan.TopFolders[(i - company) / accepted.size()];
        const std::string& bundle = accepted[(i - company) % accepted.size()];
        FuzzRequire(tree.compare(0, folder.size() + 1, folder + "/") == 0 && tree.compare(folder.size() + 1, bundle.size(), bundle) == 0 &&
                        tree.find('/', folder.size() + 1) == std::string::npos,
                    "a bundle lies elsewhere than directly in its plugin-format folder");
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    UseScratchSettingsFolder();
    static const FuzzOutsideFolder outside;
    Outside = &outside;
    // The repair is for root with the scratch home, whoever started the fuzzer through sudo or pkexec.
    ::unsetenv("PKEXEC_UID");
    ::unsetenv("SUDO_UID");
    Base = std::getenv("KESTOWE_ROOT");
    // A base the repair acts in: root's own (as the fuzzer runs it) and written by nobody else.
    ::chmod(Base.c_str(), 0755);
    const std::string temporary = std::getenv("TMPDIR");
    LinkedBase = temporary + "/linked-base";
    OpenBase = temporary + "/open-base";
    ListFile = temporary + "/list.txt";
    ListLink = temporary + "/list-link.txt";
    FuzzWriteFile(ListFile, "");
    fs::create_symlink(ListFile, ListLink);
    MakeTree();

    static MStowbayEngine engine;
    Engine = &engine;
    engine.LoadSettings();
    LoadFixedText(engine.Definition, "<Definition><category name=\"Effects\" columns=\"2\"><item name=\"Alpha\"/><item name=\"Beta\"/>"
                                     "<item name=\"Gamma\"/></category></Definition>");
    engine.BuildPluginItems();
    Journal = MFileSystemRoot::GetNativePath(SettingsPath) + "/permissions_changes.txt";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > 65536)
        return 0;
    if (data[0] & 24)
    {
        if (size < 2)
            return 0;
        Scramble(data[1]);
        if (data[0] & 16)
            RunJournal(data[0], data + 2, size - 2);
        else
            RunStep(data[0], data + 2, size - 2);
        return 0;
    }
    if (data[0] & 4)
    {
        CheckText(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
        return 0;
    }
    CheckWrittenList(data, size);
    return 0;
}
