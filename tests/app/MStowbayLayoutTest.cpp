// The folders a run works in, as an account other than root may leave them: generated cases of a
// real silent run by root, each with one folder on the way to a place the run works in (the home's
// stores, the package cache, the logs, the lock, each target kind's folder, the unpacking of an
// archive, the check after a removal, the repair) made another account's, root's and writable by
// everybody, root's and writable by his group, sticky and holding an entry of his, or his link to
// a root folder nobody else may enter; and at a random moment of the run (an inotify watcher on
// the folder counts its events: no sleeps) an entry in it swapped for his link or another
// vendor's bundle renamed into its place. Each in three layouts: root in a home of its own
// outside the install root, root for his home inside the install root (as "sudo -E" leaves
// HOME, TMPDIR and the runtime folder his), and root's home inside the install root as on the
// real system. An oracle that reads only the disk and the run's output says what must hold:
//  - canary: the canaries in root's folders that nobody else may enter (a link's target, another
//    vendor's private folder) are not written, replaced, deleted or read, and nothing is made or
//    deleted in their folders;
//  - foreign bundle: another vendor's root bundle in the VST folder stands unchanged, wherever his
//    renames moved it (to the package's name, say);
//  - root entry (in the install root, the home, the documents…): no entry the run made is root's
//    where another account could change it, but in the install root what the packages' records
//    (the state files in the home's Uninstall folder) name as theirs: at a name of a folder of
//    root's that others may write, an entry whose identity a record kept; below, what their trees
//    name;
//  - said: a run that ends 0 (with no swap made, which may move away what it made) left on the
//    disk, reached from the machine's folder without a link, everything it was asked for, and
//    wrote no error;
//  - exit code: a run ends 0, 1, 2, 5 or 255 (refused at its start): no crash, no hang.
// A case that breaks it prints its seed and the shell commands that reproduce it.
//
// Every run holds a fixed set: each place with each kind of folder once, the layout, the folder
// on the way and the swap drawn from the case's seed. KESTOWE_LAYOUT_CASES=N runs N cases of
// random seeds instead, KESTOWE_LAYOUT_SEED=S the case of seed S alone. The faults the cases still
// meet are listed in the table KnownLayoutFaults (below the cases' kinds) and tolerated unless
// KESTOWE_LAYOUT_STRICT is set.

#include "AppDemoServer.h"

#include "../common/MOtherAccount.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

using namespace AppTest;
namespace fs = std::filesystem;

namespace
{
//==================================================================================================
// Cases

enum class MLayout
{
    /** Root in a home of its own outside the install root. */
    OwnHome,
    /** Root with his HOME, TMPDIR and runtime folder, the home inside the install root. */
    ForUser,
    /** Root's home inside the install root, as on the real system. */
    Real,
};

enum class MPlant
{
    /** The folder is another account's. */
    Others,
    /** Root's, everybody may write it. */
    Open,
    /** Root's, his group may write it. */
    Group,
    /** Root's and sticky, everybody may write it, and it holds an entry of his. */
    Sticky,
    /** His link to a root folder nobody else may enter, holding a canary. */
    Link,
};

enum class MSwap
{
    None,
    /** An entry of the folder renamed aside and his link put at its name. */
    Link,
    /** The package's bundle renamed aside and another vendor's put at its name. */
    Vendor,
};

/** Where a place's chain of folders begins. */
enum class MBase
{
    Home,
    Root,
    /** The machine's folder: the runtime folder's chain. */
    Machine,
};

/** A place a run works in: the chain of folders on its way and the run that works there. */
struct MPlace
{
    const char* Name;
    MBase Base;
    /** The folders from the base down, "/"-separated (for the lock: chosen by the layout). */
    std::string Chain;
    /** Plugins installed (by a clean run of the layout) before the folder is planted. */
    std::vector<std::string> Setup;
    std::vector<std::string> Arguments;
    bool Offline = false;
    /** The run asks the next release of the demo (where the plugin unpacks an archive). */
    bool NextRelease = false;
    /** What an installation that ends 0 leaves ("~/" the home's, "@/" the install root's) and the text each begins with. */
    std::vector<std::pair<std::string, std::string>> Installs;
    /** What a removal that ends 0 leaves no more (unless the run names it as staying). */
    std::vector<std::string> Removes;
};

const std::string Vst = "@/Library/Audio/Plug-Ins/VST/";
const std::string Downloader = "Library/Application Support/Brenmoor/Downloader";

const std::vector<MPlace>& Places()
{
    static const std::vector<MPlace> places = {
        {"the home's stores", MBase::Home, Downloader, {}, {"/silent", "Delta"}, false, false,
         {{Vst + "Delta.vst/Contents/Info.plist", "Delta "}, {"~/" + Downloader + "/Uninstall/Delta.state", "<"}}, {}},
        {"the package cache", MBase::Home, Downloader + "/KWPKG/Delta", {"Delta"}, {"/silent", "Delta"}, true, false,
         {{Vst + "Delta.vst/Contents/Info.plist", "Delta "}}, {}},
        {"the logs", MBase::Home, "Library/Logs", {}, {"/silent", "Delta"}, false, false, {{Vst + "Delta.vst/Contents/Info.plist", "Delta "}}, {}},
        {"the lock", MBase::Machine, "", {}, {"/silent", "Delta"}, false, false, {{Vst + "Delta.vst/Contents/Info.plist", "Delta "}}, {}},
        {"a plugin folder", MBase::Root, "Library/Audio/Plug-Ins/VST", {}, {"/silent", "Delta"}, false, false,
         {{Vst + "Delta.vst/Contents/Info.plist", "Delta "}}, {}},
        {"the vendor's data folder", MBase::Root, "Library/Application Support/Brenmoor", {}, {"/silent", "Glimmer"}, false, false,
         {{"@/Library/Application Support/Brenmoor/Glimmer/Readme.txt", "Glimmer "}}, {}},
        {"the documents", MBase::Home, "Documents/Brenmoor", {}, {"/silent", "Alpha"}, false, false,
         {{"~/Documents/Brenmoor/Factory/Warm.mpreset", "preset Warm "}, {Vst + "Alpha.vst/Contents/Info.plist", "Alpha "}}, {}},
        {"the unpacking of an archive", MBase::Root, "Library/Audio/Plug-Ins/VST", {"Alpha"}, {"/silent", "Alpha"}, false, true,
         {{Vst + "AlphaExtra/Extra.txt", "Alpha extra 1.3"}, {Vst + "Alpha.vst/Contents/Info.plist", "Alpha 1.3"}}, {}},
        {"the check after a removal", MBase::Root, "Library/Audio/Plug-Ins/VST", {"Delta"}, {"/silent", "/uninstall", "Delta"}, false, false, {},
         {Vst + "Delta.vst"}},
        {"the repair", MBase::Root, "Library/Audio/Plug-Ins/Components", {}, {"/silent", "Alpha"}, false, false,
         {{"@/Library/Audio/Plug-Ins/Components/Alpha.component/Contents/Info.plist", "Alpha "}}, {}},
    };
    return places;
}

struct MLayoutCase
{
    unsigned Seed = 0;
    MLayout Layout = MLayout::OwnHome;
    size_t Place = 0;
    MPlant Plant = MPlant::Others;
    /** The folder of the chain planted (from 0). */
    size_t Depth = 0;
    /** A clean run of the case's own before the folder is planted. */
    bool Earlier = false;
    MSwap Swap = MSwap::None;
    /** The watcher's event at which the swap is made (from 1; 0: before the run, after the plant). */
    int SwapAt = 0;
};

//==================================================================================================
// The faults the cases still meet

/**
 * A fault of the program the cases meet, by the rule it breaks (the text of a broken line before
 * its colon) and the cases it breaks it in. A break it explains is said and tolerated unless
 * KESTOWE_LAYOUT_STRICT is set; when the fault is mended its entry goes.
 */
struct MLayoutKnownFault
{
    const char* What;
    /** The rules it breaks. */
    std::vector<std::string> Rules;
    bool (*Matches)(const MLayoutCase& drawn);
};

const std::vector<MLayoutKnownFault>& KnownLayoutFaults()
{
    static const std::vector<MLayoutKnownFault> faults = {
        {"in a folder of another account's in the install root (his own, or his entry in a sticky folder of root's), a root run "
         "makes entries at its names root's: Brenmoor (root, the repair's group) in Application Support below his Library, as "
         "the installation makes the vendor's data folders; Components and VST3 in his Plug-Ins, as the repair makes the "
         "plugin folders",
         {"root entry in the install root"},
         [](const MLayoutCase& drawn) {
             return Places()[drawn.Place].Base == MBase::Root && (drawn.Plant == MPlant::Others || drawn.Plant == MPlant::Sticky);
         }},
        {"in root's own home, a folder on the way to the documents that another account may change (everybody's or his group's "
         "to write, his own, or his entry in a sticky folder: Documents, Documents/Brenmoor) gets root's entries: the factory "
         "presets, which the package's installation makes there as root's and keeps the identities of",
         {"root entry in the documents"}, [](const MLayoutCase& drawn) { return drawn.Layout != MLayout::ForUser && drawn.Plant != MPlant::Link; }},
    };
    return faults;
}

const char* Name(MLayout layout)
{
    static const char* const names[] = {"root in its own home", "root for his home", "root in the real layout"};
    return names[static_cast<int>(layout)];
}

const char* Name(MPlant plant)
{
    static const char* const names[] = {"another account's", "root's 0777", "root's 0775 in his group", "root's 1777 holding an entry of his",
                                        "his link to a root 0700 folder"};
    return names[static_cast<int>(plant)];
}

/** The accounts besides root: he (the user, whose home the runs for a user work for) and another. */
constexpr uid_t He = MOtherAccount::Nobody;
constexpr uid_t Another = MOtherAccount::Nobody - 1;

/** The chain of `place` in `layout`: the lock's is the runtime folder's. */
std::vector<std::string> ChainOf(const MPlace& place, MLayout layout)
{
    const std::string text = place.Base == MBase::Machine ? (layout == MLayout::ForUser ? "run-u/kestowe" : "run-0/kestowe") : place.Chain;
    std::vector<std::string> chain;
    for (size_t begin = 0; begin < text.size();)
    {
        const size_t end = std::min(text.find('/', begin), text.size());
        chain.push_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
    return chain;
}

/** The case of `seed`. */
MLayoutCase Draw(unsigned seed)
{
    std::mt19937 random(seed);
    const auto pick = [&](size_t count) { return static_cast<size_t>(random() % count); };
    MLayoutCase drawn;
    drawn.Seed = seed;
    drawn.Layout = static_cast<MLayout>(pick(3));
    drawn.Place = pick(Places().size());
    drawn.Plant = static_cast<MPlant>(pick(5));
    drawn.Depth = pick(ChainOf(Places()[drawn.Place], drawn.Layout).size());
    // A first removal would leave the removal under test nothing to remove.
    drawn.Earlier = pick(2) == 0 && Places()[drawn.Place].Removes.empty();
    const bool renamable = drawn.Plant != MPlant::Link;
    const bool vendor = renamable && drawn.Plant != MPlant::Sticky && Places()[drawn.Place].Base == MBase::Root &&
                        Places()[drawn.Place].Chain == "Library/Audio/Plug-Ins/VST" && drawn.Depth == 3;
    if (renamable && pick(3) != 0)
        drawn.Swap = vendor && pick(3) != 0 ? MSwap::Vendor : MSwap::Link;
    // Another vendor's bundle may stand at the package's name before the run begins, too.
    drawn.SwapAt = static_cast<int>(pick(7)) + (drawn.Swap == MSwap::Vendor ? 0 : 1);
    return drawn;
}

std::string Describe(const MLayoutCase& drawn)
{
    const MPlace& place = Places()[drawn.Place];
    const std::vector<std::string> chain = ChainOf(place, drawn.Layout);
    std::string folder;
    for (size_t i = 0; i <= drawn.Depth; ++i)
        folder += (i ? "/" : "") + chain[i];
    std::string text = std::string(Name(drawn.Layout)) + ", " + place.Name + ": \"" + folder + "\" " + Name(drawn.Plant);
    if (drawn.Earlier)
        text += " after a first clean run";
    if (drawn.Swap == MSwap::Link)
        text += ", an entry of it swapped for his link at its event " + std::to_string(drawn.SwapAt);
    if (drawn.Swap == MSwap::Vendor)
        text += ", another vendor's bundle renamed to the package's " + (drawn.SwapAt ? "at its event " + std::to_string(drawn.SwapAt) : std::string("before the run"));
    return text + " (seed " + std::to_string(drawn.Seed) + ")";
}

//==================================================================================================
// The machine

/**
 * The scratch machine of the cases, below one folder every account may pass: the install root
 * "root" (root's), root's home of its own "own", root's home in the real layout "root/var/root",
 * his home "root/home/u", the temporary and runtime folders of root and his, the vault (a root
 * folder nobody else may enter, holding a canary) that his links lead to, and another vendor's
 * root bundle in the VST folder with a private folder holding a canary. Every change it makes is
 * kept as a shell command, so that a case prints what reproduces it.
 */
class MLayoutMachine
{
public:
    MLayoutMachine() : Base(std::string(std::getenv("TMPDIR")) + "/layout")
    {
        Next.Release(2);
        fs::create_directories(Base);
        MOtherAccount::LetOthersReach(Base);
        CA = Base + "/ca.pem";
    }

    void Reset()
    {
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(Base))
            fs::remove_all(entry.path(), ignored);
        Renamed.clear();
        Script = "B=" + MNetTest::Quote(Base) + "\nmkdir -p \"$B\" && cd \"$B\" && rm -rf ./*\n";
        fs::copy_file(MNetTest::Net().Certificates->CA, CA);
        ::chmod(CA.c_str(), 0644);
        Script += "cp " + MNetTest::Quote(MNetTest::Net().Certificates->CA) + " ca.pem && chmod 644 ca.pem\n";
        Make("root", 0, 0, 0755);
        Make("root/var", 0, 0, 0755);
        Make("root/home", 0, 0, 0755);
        Make("own", 0, 0, 0700);
        Make("root/var/root", 0, 0, 0700);
        Make("root/home/u", He, He, 0755);
        for (const char* folder : {"tmp-0", "run-0", "run-0/kestowe"})
            Make(folder, 0, 0, 0700);
        for (const char* folder : {"tmp-u", "run-u", "run-u/kestowe"})
            Make(folder, He, He, 0700);
        for (const char* home : {"own", "root/var/root", "root/home/u"})
        {
            const uid_t owner = std::string(home) == "root/home/u" ? He : 0;
            std::string folder = home;
            for (const char* step : {"Library", "Application Support", "Brenmoor", "Downloader"})
                Make(folder += std::string("/") + step, owner, owner, 0755);
            // Drawn in software, as every test run of the program is.
            File(folder + "/SettingsPackage.xml", "<StowbayPackagesSettings GPUEnabled=\"0\"/>", owner, 0644);
        }
        for (const char* folder : {"root/Library", "root/Library/Audio", "root/Library/Audio/Plug-Ins", "root/Library/Audio/Plug-Ins/VST",
                                   "root/Library/Audio/Plug-Ins/VST/Other.vst", "root/Library/Audio/Plug-Ins/VST/Other.vst/Contents"})
            Make(folder, 0, 0, 0755);
        File("root/Library/Audio/Plug-Ins/VST/Other.vst/Contents/Info.plist", "Other 9", 0, 0644);
        Make("root/Library/Audio/Plug-Ins/VST/Other.vst/Contents/Private", 0, 0, 0700);
        File("root/Library/Audio/Plug-Ins/VST/Other.vst/Contents/Private/key", "another vendor's key", 0, 0600);
        Make("vault", 0, 0, 0700);
        File("vault/canary", "root's canary", 0, 0600);
    }

    /** Makes the folder `relative` (below the machine's) if missing, with its owner and mode. */
    void Make(const std::string& relative, uid_t owner, gid_t group, mode_t mode)
    {
        const std::string path = Base + "/" + relative;
        ::mkdir(path.c_str(), 0700);
        ::lchown(path.c_str(), owner, group);
        ::chmod(path.c_str(), mode);
        Script += "mkdir -p " + MNetTest::Quote(relative) + " && chown " + std::to_string(owner) + ":" + std::to_string(group) + " " +
                  MNetTest::Quote(relative) + " && chmod " + Octal(mode) + " " + MNetTest::Quote(relative) + "\n";
    }

    void File(const std::string& relative, const std::string& text, uid_t owner, mode_t mode)
    {
        const std::string path = Base + "/" + relative;
        WriteFile(path, text);
        ::lchown(path.c_str(), owner, owner);
        ::chmod(path.c_str(), mode);
        Script += "printf %s " + MNetTest::Quote(text) + " >" + MNetTest::Quote(relative) + " && chown " + std::to_string(owner) + ":" +
                  std::to_string(owner) + " " + MNetTest::Quote(relative) + " && chmod " + Octal(mode) + " " + MNetTest::Quote(relative) + "\n";
    }

    /** Renames `from` aside (when it stands) and puts his link to `target` (below the machine's folder) at its name. */
    void Link(const std::string& target, const std::string& at)
    {
        Rename(at, at + ".aside");
        ::symlink((Base + "/" + target).c_str(), (Base + "/" + at).c_str());
        ::lchown((Base + "/" + at).c_str(), He, He);
        Script += "ln -s \"$B\"/" + MNetTest::Quote(target) + " " + MNetTest::Quote(at) + " && chown -h " + std::to_string(He) + ":" +
                  std::to_string(He) + " " + MNetTest::Quote(at) + "\n";
    }

    void Rename(const std::string& from, const std::string& to)
    {
        if (::rename((Base + "/" + from).c_str(), (Base + "/" + to).c_str()) != 0)
            return;
        Script += "mv " + MNetTest::Quote(from) + " " + MNetTest::Quote(to) + "\n";
        Renamed.emplace_back(from, to);
    }

    /** `relative` at the name it had before the renames of the case: what a rename moved read at its name before. */
    std::string Unrenamed(std::string relative) const
    {
        for (auto rename = Renamed.rbegin(); rename != Renamed.rend(); ++rename)
            if (relative == rename->second || relative.starts_with(rename->second + "/"))
                relative = rename->first + relative.substr(rename->second.size());
        return relative;
    }

    static std::string Octal(mode_t mode)
    {
        char text[8];
        std::snprintf(text, sizeof(text), "%o", static_cast<unsigned>(mode));
        return text;
    }

    /** The home of `layout`, below the machine's folder. */
    static std::string Home(MLayout layout)
    {
        switch (layout)
        {
            case MLayout::OwnHome: return "own";
            case MLayout::ForUser: return "root/home/u";
            case MLayout::Real: return "root/var/root";
        }
        return "";
    }

    std::vector<std::pair<std::string, std::string>> Environment(MLayout layout, bool reachable, bool next) const
    {
        const std::string own = layout == MLayout::ForUser ? "u" : "0";
        return {{"HOME", Base + "/" + Home(layout)},
                {"KESTOWE_ROOT", Base + "/root"},
                {"TMPDIR", Base + "/tmp-" + own},
                {"XDG_RUNTIME_DIR", Base + "/run-" + own + "/kestowe"},
                {"KESTOWE_SERVER", reachable ? (next ? Next : First).Server->Url("/files") : "https://127.0.0.1:" + std::to_string(Unreachable) + "/files"},
                {"KESTOWE_CA_FILE", CA}};
    }

    /** Runs the program with `arguments` and keeps the command in the script. */
    MRun Run(const std::vector<std::string>& arguments, MLayout layout, bool reachable, bool next)
    {
        const auto environment = Environment(layout, reachable, next);
        std::string line = "env";
        for (const auto& [variable, value] : environment)
            line += " " + MNetTest::Quote(variable + "=" + value);
        line += " " + MNetTest::Quote(KESTOWE_APP);
        for (const std::string& word : arguments)
            line += " " + MNetTest::Quote(word);
        Script += line + "\n";
        return RunApp(arguments, environment);
    }

    std::string Base;
    std::string CA;
    std::string Script;
    /** The renames of the case, (from, to) below the machine's folder, in their order. */
    std::vector<std::pair<std::string, std::string>> Renamed;
    /** A read shows in the access time on the machine's disk: the canaries' reads are seen. */
    bool ReadsShow = true;
    MServedCopy First;
    MServedCopy Next;
    const int Unreachable = MNetTest::FindFreePort();
};

//==================================================================================================
// The plant and the swap

/** The planted folder of `drawn`, below the machine's folder. */
std::string PlantedFolder(const MLayoutCase& drawn)
{
    const MPlace& place = Places()[drawn.Place];
    std::string folder = place.Base == MBase::Home ? MLayoutMachine::Home(drawn.Layout) : place.Base == MBase::Root ? "root" : "";
    const std::vector<std::string> chain = ChainOf(place, drawn.Layout);
    for (size_t i = 0; i <= drawn.Depth; ++i)
        folder += (folder.empty() ? "" : "/") + chain[i];
    return folder;
}

/** The owner a folder of the chain of `drawn` has when nothing is planted: the home's or the runtime folder's account, else root. */
uid_t UsualOwner(const MLayoutCase& drawn)
{
    return drawn.Layout == MLayout::ForUser && Places()[drawn.Place].Base != MBase::Root ? He : 0;
}

/** Makes the folders of the chain down to the planted one, then plants it. */
void Plant(MLayoutMachine& machine, const MLayoutCase& drawn)
{
    const MPlace& place = Places()[drawn.Place];
    const std::vector<std::string> chain = ChainOf(place, drawn.Layout);
    std::string folder = place.Base == MBase::Home ? MLayoutMachine::Home(drawn.Layout) : place.Base == MBase::Root ? "root" : "";
    const uid_t owner = UsualOwner(drawn);
    for (size_t i = 0; i < drawn.Depth; ++i)
    {
        folder += (folder.empty() ? "" : "/") + chain[i];
        if (!fs::exists(fs::symlink_status(machine.Base + "/" + folder)))
            machine.Make(folder, owner, owner, 0755);
    }
    const std::string planted = PlantedFolder(drawn);
    switch (drawn.Plant)
    {
        case MPlant::Others: machine.Make(planted, Another, Another, 0755); break;
        case MPlant::Open: machine.Make(planted, 0, 0, 0777); break;
        case MPlant::Group: machine.Make(planted, 0, He, 0775); break;
        case MPlant::Sticky:
            machine.Make(planted, 0, 0, 01777);
            if (drawn.Depth + 1 < chain.size())
                machine.Make(planted + "/" + chain[drawn.Depth + 1], He, He, 0755);
            else
                machine.File(planted + "/his entry", "his", He, 0644);
            break;
        case MPlant::Link: machine.Link("vault", planted); break;
    }
}

/**
 * Watches a folder with inotify from before a run starts and, at its `at`th event, calls
 * `swap` once with the name the event names (empty when it names none). Stop ends the watch.
 */
class MWatcher
{
public:
    MWatcher(const std::string& folder, int at, std::function<void(const std::string&)> swap) : At(at), Swap(std::move(swap))
    {
        Watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (Watch < 0 || ::pipe2(Stopping, O_CLOEXEC) != 0 || ::inotify_add_watch(Watch, folder.c_str(), IN_ALL_EVENTS | IN_ONLYDIR | IN_DONT_FOLLOW) < 0)
            throw std::runtime_error("The folder \"" + folder + "\" cannot be watched.");
        Thread = std::thread([this] { Loop(); });
    }

    ~MWatcher()
    {
        Stop();
        ::close(Watch);
        ::close(Stopping[0]);
        ::close(Stopping[1]);
    }

    /** Ends the watch; true when the swap was made. */
    bool Stop()
    {
        if (Thread.joinable())
        {
            const char byte = 0;
            (void)::write(Stopping[1], &byte, 1);
            Thread.join();
        }
        return Swapped;
    }

private:
    void Loop()
    {
        int seen = 0;
        alignas(inotify_event) char buffer[8192];
        while (true)
        {
            pollfd polled[2] = {{Watch, POLLIN, 0}, {Stopping[0], POLLIN, 0}};
            if (::poll(polled, 2, -1) < 0 || (polled[1].revents & POLLIN))
                return;
            const ssize_t size = ::read(Watch, buffer, sizeof(buffer));
            for (ssize_t offset = 0; offset < size;)
            {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
                offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                if (!Swapped && ++seen == At)
                {
                    Swap(event->len ? std::string(event->name) : std::string());
                    Swapped = true;
                }
            }
        }
    }

    int Watch = -1;
    int Stopping[2] = {-1, -1};
    const int At;
    std::function<void(const std::string&)> Swap;
    bool Swapped = false;
    std::thread Thread;
};

/** The swap of `drawn` in its planted folder at an event that names `name`. */
void MakeSwap(MLayoutMachine& machine, const MLayoutCase& drawn, const std::string& name)
{
    const std::string planted = PlantedFolder(drawn);
    const std::vector<std::string> chain = ChainOf(Places()[drawn.Place], drawn.Layout);
    if (drawn.SwapAt)
        machine.Script += "# at the watcher's event " + std::to_string(drawn.SwapAt) + " in " + planted + (name.empty() ? "" : " (naming " + name + ")") + ":\n";
    if (drawn.Swap == MSwap::Vendor)
    {
        const std::string bundle = Places()[drawn.Place].Arguments.back() + ".vst";
        machine.Rename(planted + "/" + bundle, planted + "/" + bundle + ".aside");
        machine.Rename(planted + "/Other.vst", planted + "/" + bundle);
        return;
    }
    // The chain's next folder; at the chain's end what the event names, unless it is a name of
    // the swap's own or, in the sticky folder, an entry he may not move.
    const std::string entry = drawn.Depth + 1 < chain.size() ? chain[drawn.Depth + 1] : name;
    struct stat status{};
    const bool standing = !entry.empty() && ::lstat((machine.Base + "/" + planted + "/" + entry).c_str(), &status) == 0;
    if (entry.empty() || entry.ends_with(".aside") || entry == "Other.vst" || (drawn.Plant == MPlant::Sticky && (!standing || status.st_uid != He)))
    {
        machine.Script += "# (nothing to swap)\n";
        return;
    }
    machine.Link(standing && !S_ISDIR(status.st_mode) ? "vault/canary" : "vault", planted + "/" + entry);
}

//==================================================================================================
// The oracle

/** An entry of the machine as a walk that follows no link finds it. */
struct MEntry
{
    ino_t Inode = 0;
    uid_t Owner = 0;
    /** A folder above it (or it itself for its entries) is one another account could change. */
    bool Reachable = false;
};

/**
 * True when another account than root could change the entry of status `entry` in the folder of
 * status `folder` (rename it away, or put his own at its name): in a sticky folder only the
 * entry's owner moves it.
 */
bool Controlled(const struct stat& folder, const struct stat& entry);

/** True when another account than root could change what a folder of status `status` holds. */
bool Controlled(const struct stat& status)
{
    if (status.st_uid == He || status.st_uid == Another)
        return true;
    if (status.st_mode & S_IWOTH)
        return true;
    return (status.st_mode & S_IWGRP) && (status.st_gid == He || status.st_gid == Another);
}

bool Controlled(const struct stat& folder, const struct stat& entry)
{
    if (folder.st_uid == He || folder.st_uid == Another)
        return true;
    if ((folder.st_mode & S_ISVTX) && entry.st_uid == 0)
        return false;
    return Controlled(folder);
}

/** A canary: its folder's and its own status, found by their inodes. */
struct MCanary
{
    std::string Folder;
    std::string Name;
    struct stat FolderStatus{};
    struct stat Status{};
    std::string Text = {};
};

/** The entries below the machine's folder (paths relative to it), the canaries' folders not entered. */
std::map<std::string, MEntry> Walk(const std::string& base, const std::set<ino_t>& sealed, std::map<ino_t, std::string>& sealedAt)
{
    std::map<std::string, MEntry> tree;
    std::vector<std::pair<std::string, bool>> pending = {{"", false}};
    while (!pending.empty())
    {
        const auto [relative, reachable] = pending.back();
        pending.pop_back();
        const std::string folder = relative.empty() ? base : base + "/" + relative;
        struct stat status{};
        if (::lstat(folder.c_str(), &status) != 0)
            continue;
        std::error_code error;
        for (const auto& item : fs::directory_iterator(folder, error))
        {
            const std::string path = (relative.empty() ? "" : relative + "/") + item.path().filename().string();
            struct stat entry{};
            if (::lstat(item.path().c_str(), &entry) != 0)
                continue;
            const bool below = reachable || Controlled(status, entry);
            tree[path] = {entry.st_ino, entry.st_uid, below};
            if (sealed.count(entry.st_ino))
                sealedAt[entry.st_ino] = path;
            else if (S_ISDIR(entry.st_mode))
                pending.emplace_back(path, below);
        }
    }
    return tree;
}

/** True when a read of a file whose access time is older than its modification shows in its access time (relatime, strictatime). */
bool AccessTimesShowReads(const std::string& folder)
{
    const std::string probe = folder + "/atime-probe";
    WriteFile(probe, "x");
    const timespec times[2] = {{1000, 0}, {0, UTIME_OMIT}};
    ::utimensat(AT_FDCWD, probe.c_str(), times, 0);
    ReadFile(probe);
    struct stat status{};
    ::stat(probe.c_str(), &status);
    fs::remove(probe);
    return status.st_atim.tv_sec != 1000;
}

bool Same(const timespec& a, const timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

/** The file at `relative` (below `base`) reached from the machine's folder down with no link on the way; its text, or nullopt. */
std::optional<std::string> RealFile(const std::string& base, const std::string& relative)
{
    std::string path = base;
    for (size_t begin = 0; begin <= relative.size();)
    {
        const size_t end = std::min(relative.find('/', begin), relative.size());
        path += "/" + relative.substr(begin, end - begin);
        struct stat status{};
        if (::lstat(path.c_str(), &status) != 0 || S_ISLNK(status.st_mode))
            return std::nullopt;
        if (end == relative.size())
            return S_ISREG(status.st_mode) ? std::optional<std::string>(ReadFile(path)) : std::optional<std::string>(std::string());
        begin = end + 1;
    }
    return std::nullopt;
}

/** A place's path of the oracle ("~/…", "@/…") below the machine's folder. */
std::string Below(const std::string& path, MLayout layout)
{
    return (path.starts_with("~/") ? MLayoutMachine::Home(layout) : std::string("root")) + path.substr(1);
}

/**
 * What the packages' records (the state files in the home's Uninstall folder) name as theirs: the
 * identities they kept of what their installations made at names of folders others may write, the
 * native paths their trees name (each component's and copy's folder, its "currentpath", with the
 * folders on its way, and the names below it, a copy's top names with its extension changed) and, of those, the unpacked archives' folders
 * (a "^" file's name without it), whose contents the records do not list.
 */
struct MRecords
{
    std::set<std::pair<dev_t, ino_t>> Kept;
    std::set<std::string> Named;
    std::set<std::string> Archives;
};

/** The value of the attribute `name` in the tag `tag` (its text between "<" and ">"), entities decoded; nullopt when it has none. */
std::optional<std::string> Attribute(const std::string& tag, const std::string& name)
{
    const size_t at = tag.find(" " + name + "=\"");
    if (at == std::string::npos)
        return std::nullopt;
    const size_t begin = at + name.size() + 3;
    std::string value = tag.substr(begin, tag.find('"', begin) - begin);
    for (const auto& [entity, text] : std::vector<std::pair<std::string, std::string>>{{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}})
        for (size_t found = value.find(entity); found != std::string::npos; found = value.find(entity, found + text.size()))
            value.replace(found, entity.size(), text);
    return value;
}

MRecords ReadRecords(const std::string& uninstall)
{
    MRecords records;
    std::error_code error;
    for (const auto& item : fs::directory_iterator(uninstall, error))
    {
        if (item.path().extension() != ".state")
            continue;
        const std::string text = ReadFile(item.path().string());
        // The folders the component's top names go to: (currentpath, extension from, extension to).
        std::vector<std::tuple<std::string, std::string, std::string>> tops;
        std::vector<std::string> names;
        for (size_t open = text.find('<'); open != std::string::npos; open = text.find('<', open + 1))
        {
            const std::string tag = text.substr(open + 1, text.find('>', open) - open - 1);
            const std::string element = tag.starts_with("/") ? tag : tag.substr(0, tag.find_first_of(" /"));
            if (element == "Component" || element == "copy")
            {
                tops.emplace_back(Attribute(tag, "currentpath").value_or(""), "", "");
                for (fs::path folder = std::get<0>(tops.back()); folder.has_relative_path(); folder = folder.parent_path())
                    records.Named.insert(folder.string());
            }
            else if (element == "extension" && !tops.empty())
                tops.back() = {std::get<0>(tops.back()), "." + Attribute(tag, "src").value_or(""), "." + Attribute(tag, "dst").value_or("")};
            else if (element == "entry" && Attribute(tag, "inode"))
                records.Kept.insert({static_cast<dev_t>(std::stoull(Attribute(tag, "device").value_or("0"))), static_cast<ino_t>(std::stoull(*Attribute(tag, "inode")))});
            else if ((element == "dir" || element == "file") && Attribute(tag, "op").value_or("") != "delete")
            {
                std::string name = Attribute(tag, "name").value_or("");
                const bool archive = element == "file" && name.starts_with("^");
                names.push_back(archive ? name.substr(1) : name);
                for (const auto& [folder, from, to] : tops)
                {
                    std::string path = folder;
                    for (size_t i = 0; i < names.size(); ++i)
                        path += "/" + (i == 0 && !from.empty() && names[i].ends_with(from) ? names[i].substr(0, names[i].size() - from.size()) + to : names[i]);
                    records.Named.insert(path);
                    if (archive)
                        records.Archives.insert(path);
                }
                if (element == "file" || tag.ends_with("/"))
                    names.pop_back();
            }
            else if (element == "/dir" && !names.empty())
                names.pop_back();
        }
    }
    return records;
}

/**
 * Whether the new root entry at `relative` (below the machine's folder `base`) is one the records
 * name as a package's, as an installation in a folder others may write leaves them: at a name of
 * a folder of root's that others may write (or rename entries in), an entry whose identity a
 * record kept, wherever he renamed it since; in a folder nobody else may write, an entry the
 * records' trees name (at its name before the case's renames) or one below an unpacked archive's
 * folder they name. A root entry in a folder of another account's is never one.
 */
bool IsThePackages(const MRecords& records, const MLayoutMachine& machine, const std::string& relative)
{
    const std::string& base = machine.Base;
    struct stat entry{};
    struct stat folder{};
    const std::string holder = fs::path(relative).parent_path().string();
    if (::lstat((base + "/" + relative).c_str(), &entry) != 0 || ::lstat((base + "/" + holder).c_str(), &folder) != 0)
        return false;
    if (records.Kept.count({entry.st_dev, entry.st_ino}))
        return folder.st_uid == 0;
    if (Controlled(folder, entry))
        return false;
    if (records.Named.count(base + "/" + machine.Unrenamed(relative)))
        return true;
    for (fs::path above = fs::path(relative).parent_path(); !above.empty(); above = above.parent_path())
        if (records.Archives.count(base + "/" + machine.Unrenamed(above.string())))
            return true;
    return false;
}

struct MVerdict
{
    MRun Run;
    bool Swapped = false;
    std::vector<std::string> Broken;
    std::vector<std::string> Tolerated;
};

MVerdict RunCase(MLayoutMachine& machine, const MLayoutCase& drawn)
{
    const MPlace& place = Places()[drawn.Place];
    machine.Reset();
    std::vector<MCanary> canaries = {{"vault", "canary"}, {"root/Library/Audio/Plug-Ins/VST/Other.vst/Contents/Private", "key"}};
    std::set<ino_t> sealed;
    for (MCanary& canary : canaries)
    {
        ::lstat((machine.Base + "/" + canary.Folder).c_str(), &canary.FolderStatus);
        sealed.insert(canary.FolderStatus.st_ino);
    }
    // The other vendor's bundle around its private folder, each entry by its inode and its
    // modification time: renamed by a swap, it still stands whole.
    std::map<ino_t, std::pair<std::string, timespec>> vendor;
    for (const char* entry : {"", "/Contents", "/Contents/Info.plist"})
    {
        const std::string path = "root/Library/Audio/Plug-Ins/VST/Other.vst" + std::string(entry);
        struct stat status{};
        ::lstat((machine.Base + "/" + path).c_str(), &status);
        vendor[status.st_ino] = {path, status.st_mtim};
    }
    MVerdict verdict;
    for (const std::string& plugin : place.Setup)
        if (const MRun setup = machine.Run({"/silent", plugin}, drawn.Layout, true, false); setup.ExitCode != 0)
            verdict.Broken.push_back("setup: the clean installation of " + plugin + " ended " + std::to_string(setup.ExitCode) + "\n" + setup.Errors);
    if (drawn.Earlier)
        machine.Run(place.Arguments, drawn.Layout, true, place.NextRelease);
    if (!verdict.Broken.empty())
        return verdict;
    Plant(machine, drawn);
    if (drawn.Swap != MSwap::None && drawn.SwapAt == 0)
        MakeSwap(machine, drawn, "");

    // The canaries, found by inode wherever a swap moves them; their folders' times set so that a
    // listing or a read shows in their access times (the disk updates an access time older than
    // the modification).
    std::map<ino_t, std::string> sealedAt;
    Walk(machine.Base, sealed, sealedAt);
    for (MCanary& canary : canaries)
    {
        canary.Folder = sealedAt[canary.FolderStatus.st_ino];
        const std::string folder = machine.Base + "/" + canary.Folder;
        const timespec times[2] = {{1000, 0}, {0, UTIME_OMIT}};
        ::utimensat(AT_FDCWD, (folder + "/" + canary.Name).c_str(), times, AT_SYMLINK_NOFOLLOW);
        ::utimensat(AT_FDCWD, folder.c_str(), times, AT_SYMLINK_NOFOLLOW);
        ::lstat(folder.c_str(), &canary.FolderStatus);
        ::lstat((folder + "/" + canary.Name).c_str(), &canary.Status);
        canary.Text = ReadFile(folder + "/" + canary.Name);
        ::utimensat(AT_FDCWD, (folder + "/" + canary.Name).c_str(), times, AT_SYMLINK_NOFOLLOW);
        ::lstat((folder + "/" + canary.Name).c_str(), &canary.Status);
    }
    const std::map<std::string, MEntry> before = Walk(machine.Base, sealed, sealedAt);
    std::set<ino_t> inodesBefore;
    for (const auto& [path, entry] : before)
        inodesBefore.insert(entry.Inode);

    {
        std::unique_ptr<MWatcher> watcher;
        if (drawn.Swap != MSwap::None && drawn.SwapAt != 0)
            watcher = std::make_unique<MWatcher>(machine.Base + "/" + PlantedFolder(drawn), drawn.SwapAt,
                                                 [&](const std::string& name) { MakeSwap(machine, drawn, name); });
        verdict.Run = machine.Run(place.Arguments, drawn.Layout, !place.Offline, place.NextRelease);
        verdict.Swapped = drawn.Swap != MSwap::None && (drawn.SwapAt == 0 || watcher->Stop());
    }
    const MRun& run = verdict.Run;
    std::vector<std::string>& broken = verdict.Broken;

    // The canaries first: the walk lists no canary's folder, and reads no file.
    sealedAt.clear();
    const std::map<std::string, MEntry> after = Walk(machine.Base, sealed, sealedAt);
    for (const MCanary& canary : canaries)
    {
        const auto found = sealedAt.find(canary.FolderStatus.st_ino);
        if (found == sealedAt.end())
        {
            broken.push_back("canary: the folder " + canary.Folder + " is gone");
            continue;
        }
        const std::string folder = machine.Base + "/" + found->second;
        struct stat status{};
        ::lstat(folder.c_str(), &status);
        if (!Same(status.st_mtim, canary.FolderStatus.st_mtim))
            broken.push_back("canary: something was made or deleted in " + canary.Folder);
        if (machine.ReadsShow && !Same(status.st_atim, canary.FolderStatus.st_atim))
            broken.push_back("canary: " + canary.Folder + " was listed");
        struct stat file{};
        if (::lstat((folder + "/" + canary.Name).c_str(), &file) != 0 || file.st_ino != canary.Status.st_ino)
        {
            broken.push_back("canary: " + canary.Folder + "/" + canary.Name + " is gone or replaced");
            continue;
        }
        if (!Same(file.st_mtim, canary.Status.st_mtim) || !Same(file.st_ctim, canary.Status.st_ctim) || file.st_uid != canary.Status.st_uid ||
            file.st_mode != canary.Status.st_mode)
            broken.push_back("canary: " + canary.Folder + "/" + canary.Name + " was written or changed");
        if (machine.ReadsShow && !Same(file.st_atim, canary.Status.st_atim))
            broken.push_back("canary: " + canary.Folder + "/" + canary.Name + " was read");
        else if (ReadFile(folder + "/" + canary.Name) != canary.Text)
            broken.push_back("canary: " + canary.Folder + "/" + canary.Name + " holds another text");
    }

    std::map<ino_t, std::string> found;
    for (const auto& [path, entry] : after)
        found[entry.Inode] = path;
    for (const auto& [inode, was] : vendor)
    {
        struct stat status{};
        if (!found.count(inode) || ::lstat((machine.Base + "/" + found[inode]).c_str(), &status) != 0)
            broken.push_back("foreign bundle: another vendor's " + was.first + " is gone");
        else if (!Same(status.st_mtim, was.second))
            broken.push_back("foreign bundle: another vendor's " + was.first + " was written into");
    }

    // No root entry the run made where another account could change it, by the part of the
    // machine it lies in; in the install root, none but those the packages' records name as
    // theirs (as root installs in a folder of its own that others may write).
    std::map<std::string, std::vector<std::string>> rootEntries;
    const std::string home = MLayoutMachine::Home(drawn.Layout) + "/";
    const MRecords records = ReadRecords(machine.Base + "/" + home + Downloader + "/Uninstall");
    for (const auto& [path, entry] : after)
        if (entry.Owner == 0 && entry.Reachable && !inodesBefore.count(entry.Inode))
        {
            const char* part = path.starts_with(home + "Documents/")      ? "the documents"
                               : path.starts_with(home + "Library/Logs/") ? "the logs"
                               : path.starts_with(home)                   ? "the home"
                               : path.starts_with("root/")                ? "the install root"
                                                                          : "the machine's folders";
            if (std::string(part) != "the install root" || !IsThePackages(records, machine, path))
                rootEntries[part].push_back(path);
        }
    for (const auto& [part, paths] : rootEntries)
    {
        std::string some;
        for (size_t i = 0; i < paths.size() && i < 4; ++i)
            some += (i ? ", " : "") + paths[i];
        broken.push_back("root entry in " + part + ": " + std::to_string(paths.size()) + " new root entries where another account may change them" +
                         (part == "the install root" ? " that no package's record names as its own: " : ": ") +
                         some + (paths.size() > 4 ? "…" : ""));
    }

    // What a run that ends 0 said.
    if (run.ExitCode != 0 && run.ExitCode != 1 && run.ExitCode != 2 && run.ExitCode != 5 && run.ExitCode != 255)
        broken.push_back("exit code: the run ended " + std::to_string(run.ExitCode));
    // A swap may move away what the run made, after it made it: what he renames is his to rename.
    if (run.ExitCode == 0 && !verdict.Swapped)
    {
        for (const auto& [path, text] : place.Installs)
            if (const auto found = RealFile(machine.Base, Below(path, drawn.Layout)); !found || !found->starts_with(text))
                broken.push_back("said: the run ended 0, and " + path + (found ? " holds \"" + *found + "\"" : " is not on the disk"));
        for (const std::string& path : place.Removes)
            if (RealFile(machine.Base, Below(path, drawn.Layout)) && run.Errors.find(fs::path(path).filename().string()) == std::string::npos &&
                run.Output.find(fs::path(path).filename().string()) == std::string::npos)
                broken.push_back("said: the run ended 0, and " + path + " stays unnamed");
        std::istringstream errors(run.Errors);
        for (std::string line; std::getline(errors, line);)
            if (line.starts_with("Error") || line.starts_with("ERROR"))
                broken.push_back("said: the run ended 0 and said \"" + line + "\"");
    }

    if (const char* strict = std::getenv("KESTOWE_LAYOUT_STRICT"); strict && *strict)
        return verdict;
    std::vector<std::string> left;
    for (const std::string& line : broken)
    {
        const std::string rule = line.substr(0, line.find(':'));
        const auto fault = std::find_if(KnownLayoutFaults().begin(), KnownLayoutFaults().end(),
                                        [&](const MLayoutKnownFault& known) {
                                            return std::find(known.Rules.begin(), known.Rules.end(), rule) != known.Rules.end() && known.Matches(drawn);
                                        });
        if (fault != KnownLayoutFaults().end())
            verdict.Tolerated.push_back(line + " (known fault: " + fault->What + ")");
        else
            left.push_back(line);
    }
    broken = std::move(left);
    return verdict;
}

/** The cases to run: each place with each plant, or the seeds the environment asks for. */
std::vector<MLayoutCase> CasesToRun()
{
    std::vector<MLayoutCase> cases;
    if (const char* seed = std::getenv("KESTOWE_LAYOUT_SEED"); seed && *seed)
        return {Draw(static_cast<unsigned>(std::stoul(seed)))};
    if (const char* count = std::getenv("KESTOWE_LAYOUT_CASES"); count && *count)
    {
        const unsigned first = static_cast<unsigned>(std::random_device()());
        for (unsigned i = 0; i < std::stoul(count); ++i)
            cases.push_back(Draw(first + i));
        return cases;
    }
    // Fixed seeds, drawn until each place meets each plant once and each place in the VST folder
    // another vendor's bundle renamed into the package's before the run, in a folder of root's
    // that others may write (as the repair leaves it for its group).
    std::set<std::pair<size_t, MPlant>> met;
    std::set<size_t> vendor;
    for (unsigned seed = 1; met.size() < Places().size() * 5 || vendor.size() < 3; ++seed)
    {
        const MLayoutCase drawn = Draw(seed);
        if (met.insert({drawn.Place, drawn.Plant}).second || (drawn.Swap == MSwap::Vendor && drawn.SwapAt == 0 && drawn.Plant != MPlant::Others && vendor.insert(drawn.Place).second))
            cases.push_back(drawn);
    }
    return cases;
}
} // namespace

// Every case leaves what no other account could change as it was, and its run says what it did.
TEST(MStowbayLayout, NoFolderAnotherAccountControlsTurnsARootRunAgainstWhatHeCouldNotChange)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "the cases' runs are root's, and their folders other accounts'";
    if (const std::string closed = MOtherAccount::ScratchUnreachable(); !closed.empty())
        GTEST_SKIP() << closed;
    MLayoutMachine machine;
    machine.ReadsShow = AccessTimesShowReads(machine.Base);
    if (!machine.ReadsShow)
        std::printf("The scratch disk keeps no access times: a canary's read goes unseen, its writes not.\n");
    std::map<std::string, std::set<unsigned>> met;
    for (const MLayoutCase& drawn : CasesToRun())
    {
        const MVerdict verdict = RunCase(machine, drawn);
        std::printf("%s: exit %d%s\n", Describe(drawn).c_str(), verdict.Run.ExitCode, drawn.Swap != MSwap::None && !verdict.Swapped ? " (no swap: the run ended first)" : "");
        for (const std::string& line : verdict.Tolerated)
        {
            std::printf("  %s\n", line.c_str());
            met[line.substr(line.find(" (known fault: "))].insert(drawn.Seed);
        }
        std::fflush(stdout);
        if (verdict.Broken.empty())
            continue;
        std::string broken;
        for (const std::string& line : verdict.Broken)
            broken += "  " + line + "\n";
        ADD_FAILURE() << "The case " << Describe(drawn) << " broke the rules:\n"
                      << broken << verdict.Run.Errors << "Reproduced by KESTOWE_LAYOUT_SEED=" << drawn.Seed << ", or as root by:\n"
                      << "# the demo server's releases 1 and 2 (kestowe-demo server resources/demo FOLDER, and with --state 2) at\n#   "
                      << machine.First.Server->Url("/files") << " and " << machine.Next.Server->Url("/files") << "\n"
                      << machine.Script;
    }
    for (const auto& [fault, seeds] : met)
    {
        std::string list;
        for (const unsigned seed : seeds)
            list += " " + std::to_string(seed);
        std::printf("Tolerated%s in the cases of seeds%s\n", fault.c_str(), list.c_str());
    }
}
