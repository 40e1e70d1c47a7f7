#pragma once

// What the benchmarks of whole installer runs share: the demo download server's files made by
// the demo tool (optionally with a catalogue of any size, or a package of any shape, in place of
// the demo's), nginx over TLS on the loopback address serving them, the installer started as a
// program in a scratch HOME, KESTOWE_ROOT and TMPDIR of its own, timed from its start to its end
// with its processor time and the peak of its resident memory (ProgramRunBench.h), the folder
// the runs write to (on a loop-mounted ext4 image of the row's own, or in the scratch folder)
// named by its file system, and the rows themselves: ours beside a peer's run in alternating
// order round by round, each figure the median of the rounds with its range, the load average,
// and each goal's verdict.

#include "ProgramRunBench.h"

#include "../tests/common/MExt4Image.h"
#include "../tests/net/MNetTestServers.h"

#include "kernel/MException.h"
#include "kernel/MFile.h"
#include "kernel/MFileStream.h"
#include "kernel/MLargeResourceLibrary.h"
#include "kernel/MProgressWindowOrBar.h"
#include "kernel/MXmlItem.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace StowbayProcessBench
{
/** Lets the system write out what is pending below `folder`, so that no timed run pays for another's writes. */
inline void Settle(const std::string& folder)
{
    MNetTest::Run("sync -f " + MNetTest::Quote(folder));
}

/** The demo server's files (state 1) in `folder`/files, made by the demo tool from the demo's sources. */
inline void MakeDemoServer(const std::string& folder)
{
    MNetTest::Run(MNetTest::Quote(KESTOWE_DEMO_TOOL) + " server " + MNetTest::Quote(std::string(KESTOWE_SOURCE_DIR) + "/resources/demo") + " " +
                  MNetTest::Quote(folder + "/files") + " > /dev/null");
}

/**
 * A catalogue of `plugins` plugins made by the demo tool in `folder`/catalogue, served in place of
 * the demo's: "definition.xml" (its text, also the server's second chance) and
 * "KWINSTALLERDATABASE.xml" are the texts a reader of the catalogue reads.
 */
inline void ServeCatalogue(const std::string& folder, int plugins)
{
    const std::string catalogue = folder + "/catalogue";
    MNetTest::Run(MNetTest::Quote(KESTOWE_DEMO_TOOL) + " catalogue " + std::to_string(plugins) + " " + MNetTest::Quote(catalogue) + " > /dev/null");
    const std::string served = folder + "/files/downloads/kestowe/";
    const auto replace = std::filesystem::copy_options::overwrite_existing;
    std::filesystem::copy_file(catalogue + "/KWInstallerDefinition.mbx", served + "KWInstallerDefinition.mbx", replace);
    std::filesystem::copy_file(catalogue + "/definition.xml", served + "KWInstallerDefinition.install", replace);
    std::filesystem::copy_file(catalogue + "/KWINSTALLERDATABASE.xml", served + "KWINSTALLERDATABASE.xml", replace);
}

/**
 * A package of the shape a real one has, built from the tree `tree` (the files and folders below
 * it, all created with the time "2024-01-01 00:00:00") and served as the demo's Glimmer 2.0 in
 * the server files `folder`/files (made by MakeDemoServer): the package file, its MD5 list and its
 * size in the package database. Glimmer installs into its own folder of the shared data folder.
 */
inline void ServeGlimmerPackage(const std::string& folder, const std::string& tree)
{
    MXmlItem definition{MStringT<60>("Component")};
    definition.SetAttribute(MStringT<60>("name"), MVariant(MStringT<60>("Glimmer")));
    definition.SetAttribute(MStringT<60>("destination"), MVariant(MStringT<60>("{data}/Glimmer")));
    const std::function<void(MXmlItem&, const std::filesystem::path&)> add = [&](MXmlItem& parent, const std::filesystem::path& below) {
        std::vector<std::filesystem::directory_entry> entries(std::filesystem::directory_iterator(std::filesystem::path(tree) / below), {});
        std::sort(entries.begin(), entries.end());
        for (const std::filesystem::directory_entry& entry : entries)
        {
            const std::string name = entry.path().filename().string();
            const std::string path = (below / name).string();
            MXmlItem* item = parent.AddSubItem(MStringT<60>(entry.is_directory() ? "dir" : "file"));
            item->SetAttribute(MStringT<60>("name"), MVariant(MStringT<60>(name.c_str())));
            item->SetAttribute(MStringT<60>("path"), MVariant(MStringT<60>(path.c_str())));
            item->SetAttribute(MStringT<60>("op"), MVariant(MStringT<60>("create")));
            if (entry.is_directory())
                add(*item, below / name);
            else
                item->SetAttribute(MStringT<60>("time"), MVariant(MStringT<60>("2024-01-01 00:00:00")));
        }
    };
    add(definition, {});
    const std::string package = folder + "/files/KWPKG/Glimmer/Glimmer_2.0.pkgm";
    MFile::WriteInOneStep(MStringT<60>(package.c_str()), MFile::InOneStep(), [&](MFileStream& output) {
        MLargeResourceLibrary::MItemResolver resolver;
        MProgressWindowOrBar progress;
        MLargeResourceLibrary::Compile(MStringT<60>(tree.c_str()), definition, output, resolver, progress,
                                       MLargeResourceLibrary::FlagDefinitionCompressed | MLargeResourceLibrary::FlagSequential, 80);
    });
    MNetTest::MakeMD5List(package);
    const std::string databasePath = folder + "/files/downloads/kestowe/KWINSTALLERDATABASE.xml";
    MXmlItem database;
    database.LoadXML(MStringT<60>(databasePath.c_str()));
    MXmlItem* glimmer = database.GetExistingSubItem(MStringT<60>("packages"), MStringT<60>("name"), MVariant(MStringT<60>("Glimmer")));
    if (!glimmer || !glimmer->GetFirstChild())
        throw std::runtime_error("the demo database has no Glimmer");
    glimmer->GetFirstChild()->SetAttribute(MStringT<60>("size"),
                                           MVariant(MStringT<60>(std::to_string(std::filesystem::file_size(package)).c_str())));
    database.SaveXML(MStringT<60>(databasePath.c_str()), false);
}

/** nginx over TLS on the loopback address serving `folder`/files below "/files/", with its CA. */
struct MServer
{
    explicit MServer(const std::string& folder)
    {
        Certificates = std::make_unique<MNetTest::MTestCertificates>(folder);
        Nginx = std::make_unique<MNetTest::MNginxServer>(folder + "/nginx", folder + "/files", *Certificates);
    }

    /** The access log's lines written since the log held `before` bytes. */
    std::string LogSince(size_t before) const { return MNetTest::ReadText(Nginx->AccessLog).substr(before); }
    size_t LogSize() const { return MNetTest::ReadText(Nginx->AccessLog).size(); }

    std::unique_ptr<MNetTest::MTestCertificates> Certificates;
    std::unique_ptr<MNetTest::MNginxServer> Nginx;
};

/** The installer as a program against the server, in the scratch folder `scratch` (made when missing). */
inline MRun RunInstaller(const MServer& server, const std::string& scratch, const std::vector<std::string>& arguments)
{
    for (const char* part : {"home", "root", "tmp", "run"})
        std::filesystem::create_directories(scratch + "/" + part);
    std::filesystem::permissions(scratch + "/run", std::filesystem::perms::owner_all);
    std::vector<std::string> command = {KESTOWE_APP};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return RunProgram(command,
                      {"HOME=" + scratch + "/home", "KESTOWE_ROOT=" + scratch + "/root", "TMPDIR=" + scratch + "/tmp",
                       "XDG_RUNTIME_DIR=" + scratch + "/run", "KESTOWE_SERVER=" + server.Nginx->Url("/files"),
                       "KESTOWE_CA_FILE=" + server.Certificates->CA},
                      scratch + "/output.txt");
}

//==================================================================================================
// File systems

/** A field of the mount table with its octal escapes ("\040" for a blank) decoded. */
inline std::string DecodeMountField(const std::string& field)
{
    std::string decoded;
    for (size_t at = 0; at < field.size(); ++at)
    {
        if (field[at] == '\\' && at + 3 < field.size() && std::isdigit(static_cast<unsigned char>(field[at + 1])))
        {
            decoded += static_cast<char>(std::stoi(field.substr(at + 1, 3), nullptr, 8));
            at += 3;
        }
        else
            decoded += field[at];
    }
    return decoded;
}

/**
 * The file system that holds `folder` as a row names it: its type from the mount table, with
 * ",discard" when it is mounted so (each removal then also tells the disk which blocks are free,
 * which makes `rm` itself slow on some disks): "ext4,discard", "tmpfs".
 */
inline std::string FileSystemOf(const std::string& folder)
{
    std::error_code error;
    const std::string path = std::filesystem::weakly_canonical(folder, error).string();
    std::ifstream mounts("/proc/self/mounts");
    std::string holder, type, options;
    for (std::string line; std::getline(mounts, line);)
    {
        std::istringstream fields(line);
        std::string device, point, kind, flags;
        if (!(fields >> device >> point >> kind >> flags))
            continue;
        point = DecodeMountField(point);
        const bool holds = point == "/" || path == point || path.rfind(point + "/", 0) == 0;
        // A later entry at the same place is mounted over the earlier one.
        if (holds && point.size() >= holder.size())
        {
            holder = point;
            type = kind;
            options = "," + flags + ",";
        }
    }
    if (type.empty())
        return "unknown";
    return type + (options.find(",discard,") != std::string::npos ? ",discard" : "");
}

/**
 * The folder that a row's runs write their files to, and the file system it lies on.
 *
 * Asked for on an ext4 image, it is a file system of the row's own (MExt4Image, in `scratch`).
 * Where the image cannot be made, and when asked for the scratch folder's own file system, it is
 * a folder in `scratch`, and FileSystem names that file system with the reason the image was not
 * made.
 */
class MWriteFolder
{
public:
    enum class Place
    {
        Ext4Image,
        ScratchFolder,
    };

    MWriteFolder(const std::string& scratch, Place place)
    {
        Path = scratch + "/volume";
        std::string reason = "the row asks for the scratch folder";
        if (place == Place::Ext4Image)
        {
            // An inode per 8 KiB: two trees of 20,000 files fit in 1 GiB.
            Image = std::make_unique<MExt4Image>(scratch + "/volume.img", Path, ImageMegabytes, std::vector<std::string>{"-i", "8192"});
            reason = Image->Reason();
            if (Image->Mounted())
            {
                const std::string type = FileSystemOf(Path);
                FileSystem = type.rfind("ext4", 0) == 0 ? "ext4-loop" + type.substr(4) : type + "-loop";
                return;
            }
            Image.reset();
        }
        std::filesystem::remove_all(Path);
        std::filesystem::create_directories(Path);
        FileSystem = FileSystemOf(Path);
        if (place == Place::Ext4Image)
            FileSystem += " (no ext4 image: " + reason + ")";
    }
    ~MWriteFolder()
    {
        // What is written on the image goes with it; a folder in the scratch folder is removed,
        // never one that still has the image mounted on it.
        const bool onImage = Image != nullptr;
        Image.reset();
        std::error_code ignored;
        if (!onImage)
            std::filesystem::remove_all(Path, ignored);
    }
    MWriteFolder(const MWriteFolder&) = delete;
    MWriteFolder& operator=(const MWriteFolder&) = delete;

    /** The folder to write to (the image's root, or the folder in the scratch folder). */
    std::string Path;
    /** Its file system as rows name it: "ext4-loop", or the scratch folder's ("ext4,discard") and why. */
    std::string FileSystem;

private:
    /** The image's size, sparse: only what is written takes room in the scratch folder. */
    static constexpr long long ImageMegabytes = 1024;

    std::unique_ptr<MExt4Image> Image;
};

//==================================================================================================
// Rows

/** The system's load average over the last minute. */
inline double LoadAverage()
{
    double load[1] = {0};
    return ::getloadavg(load, 1) == 1 ? load[0] : -1;
}

inline double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

/** The fewest rounds a row's verdict rests on. */
inline constexpr int VerdictRounds = 5;

/**
 * The rounds of each whole-run row: KESTOWE_BENCH_ROUNDS (1 to 100: fewer than VerdictRounds to
 * try the harness quickly, and the rows then say so), else VerdictRounds. Read when the rows are
 * registered.
 */
inline int Rounds()
{
    const char* text = std::getenv("KESTOWE_BENCH_ROUNDS");
    const int rounds = text ? std::atoi(text) : 0;
    return rounds >= 1 && rounds <= 100 ? rounds : VerdictRounds;
}

/** A bound on a row's median. */
struct MGoal
{
    enum class Measure
    {
        /** Ours' wall time over the peer's in the same round. */
        Ratio,
        /** Ours' processor time (children included) over the peer's in the same round. */
        CpuRatio,
        /** Ours' peak resident memory over the peer's in the same round. */
        PeakRatio,
        /** Ours' wall time in milliseconds. */
        Milliseconds,
        /** Ours' processor time (user and system, children included) in milliseconds, from its start to its end. */
        CpuMilliseconds,
        /** Ours' processor time (children included) over ours' wall time, in percent of one core. */
        CpuPercent,
        /** Ours' wall time less the peer's in the same round, in milliseconds. */
        MillisecondsOverPeer,
        /** Ours' resident memory (MRun::ResidentMB) less the peer's in the same round, in MB. */
        ResidentOverPeer,
        /** Ours' threads less the peer's in the same round. */
        ThreadsOverPeer,
        /** Ours' wake-ups of the main thread per second (MRun::WakeUpsPerSecond). */
        WakeUpsPerSecond,
    };
    Measure What = Measure::Ratio;
    double Limit = 0;
};

/** A whole-run row: ours, the peer it is held against, the goals of its median, where its runs wrote. */
struct MRow
{
    /** One run of ours: prepares what it needs untimed and times only its program. */
    std::function<MRun()> Ours;
    /** One run of the peer, prepared and timed as ours; none: ours alone, against a time. */
    std::function<MRun()> Peer;
    std::vector<MGoal> Goals;
    /** The file system the runs wrote to (FileSystemOf, MWriteFolder::FileSystem). */
    std::string FileSystem;
    /** What the peer is, in a few words ("tar -xf + sync -f"). */
    std::string PeerName;
    /** Print the peak memory of both sides too (a goal on it prints it anyway). */
    bool ShowPeak = false;
    /** What the runs are beyond the row's arguments, in a few words ("OpenGL at factor 2"), first in the label; may be empty. */
    std::string What;
};

namespace Detail
{
inline std::string Number(double value, int decimals)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

/** "median (min-max)" of the values, in `unit`, with one decimal below 100 and none above. */
inline std::string Spread(const std::vector<double>& values, const std::string& unit)
{
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    const auto number = [&](double value) { return Number(value, unit.empty() ? 2 : value < 100 ? 1 : 0); };
    return number(Median(values)) + (unit.empty() ? "" : " " + unit) + " (" + number(*low) + "-" + number(*high) + ")";
}

inline const char* MeasureName(MGoal::Measure measure)
{
    switch (measure)
    {
    case MGoal::Measure::Ratio: return "ratio";
    case MGoal::Measure::CpuRatio: return "cpu_ratio";
    case MGoal::Measure::PeakRatio: return "peak_ratio";
    case MGoal::Measure::Milliseconds: return "ours_ms";
    case MGoal::Measure::CpuMilliseconds: return "ours_cpu_ms";
    case MGoal::Measure::CpuPercent: return "cpu_percent";
    case MGoal::Measure::MillisecondsOverPeer: return "ms_over_peer";
    case MGoal::Measure::ResidentOverPeer: return "resident_mb_over_peer";
    case MGoal::Measure::ThreadsOverPeer: return "threads_over_peer";
    case MGoal::Measure::WakeUpsPerSecond: return "wakeups_per_s";
    }
    return "";
}
} // namespace Detail

/**
 * Runs the row's rounds, one per iteration of `state` (Rounds() of them), and labels the row.
 *
 * Both sides meet the machine as it is in that round, and neither always comes second, when the
 * caches the other warmed are hottest: ours runs first in odd rounds, the peer first in even ones.
 * The iteration's time is ours. The label names what the runs are (MRow::What), the file system and the rounds, gives each
 * figure as the median of the rounds with their range in parentheses (the ratios are ours over the
 * peer's in the same round), the load average over the last minute when the row began and when
 * it ended, and each goal with its verdict: "over goal" when the median is above it, "within
 * goal" otherwise; a row of fewer than VerdictRounds rounds says so beside the verdict. A run
 * that fails (an exit code other than 0, or a Failure its row found) ends the row with an error
 * naming its round.
 */
inline void RunRow(benchmark::State& state, const MRow& row)
{
    const double loadAtStart = LoadAverage();
    std::vector<double> oursTimes, peerTimes, ratios, oursCpu, peerCpu, cpuRatios, oursPeak, peerPeak, peakRatios, cpuPercents;
    std::vector<double> timesOver, oursResident, peerResident, residentOver, oursThreads, peerThreads, threadsOver, wakeUps;
    int round = 0;
    for (auto _ : state)
    {
        ++round;
        MRun our, their;
        std::string failure;
        const auto run = [&](bool oursSide) {
            if (!failure.empty())
                return;
            MRun& result = oursSide ? our : their;
            result = oursSide ? row.Ours() : row.Peer();
            if (result.Code != 0 || !result.Failure.empty())
                failure = "round " + std::to_string(round) + ", " + (oursSide ? "our run" : "the peer") + " (exit code " + std::to_string(result.Code) +
                          "): " + (result.Failure.empty() ? "failed" : result.Failure);
        };
        const bool oursFirst = !row.Peer || round % 2 == 1;
        run(oursFirst);
        if (row.Peer)
            run(!oursFirst);
        state.SetIterationTime(our.Milliseconds / 1000.0);
        if (!failure.empty())
        {
            state.SkipWithError(failure.c_str());
            return;
        }
        oursTimes.push_back(our.Milliseconds);
        oursCpu.push_back(our.CpuMilliseconds);
        cpuPercents.push_back(100.0 * our.CpuMilliseconds / our.Milliseconds);
        oursPeak.push_back(our.PeakMB);
        if (our.ResidentMB >= 0)
            oursResident.push_back(our.ResidentMB);
        if (our.Threads >= 0)
            oursThreads.push_back(our.Threads);
        if (our.WakeUpsPerSecond >= 0)
            wakeUps.push_back(our.WakeUpsPerSecond);
        if (row.Peer)
        {
            timesOver.push_back(our.Milliseconds - their.Milliseconds);
            if (our.ResidentMB >= 0 && their.ResidentMB >= 0)
            {
                peerResident.push_back(their.ResidentMB);
                residentOver.push_back(our.ResidentMB - their.ResidentMB);
            }
            if (our.Threads >= 0 && their.Threads >= 0)
            {
                peerThreads.push_back(their.Threads);
                threadsOver.push_back(our.Threads - their.Threads);
            }
            peerTimes.push_back(their.Milliseconds);
            peerCpu.push_back(their.CpuMilliseconds);
            peerPeak.push_back(their.PeakMB);
            ratios.push_back(our.Milliseconds / their.Milliseconds);
            cpuRatios.push_back(our.CpuMilliseconds / their.CpuMilliseconds);
            peakRatios.push_back(our.PeakMB / their.PeakMB);
        }
    }
    if (oursTimes.empty())
        return;
    const auto has = [&](MGoal::Measure measure) {
        return std::any_of(row.Goals.begin(), row.Goals.end(), [&](const MGoal& goal) { return goal.What == measure; });
    };
    using Detail::Spread;
    std::string label = (row.What.empty() ? std::string() : row.What + " | ") + "fs=" + row.FileSystem + (row.Peer ? " | peer=" + row.PeerName : "") + " | " + std::to_string(round) +
                        (round == 1 ? " round" : " rounds") + (row.Peer ? ", order alternating" : "") + " | ";
    if (row.Peer)
        label += "ratio " + Spread(ratios, "") + ", ours " + Spread(oursTimes, "ms") + ", peer " + Spread(peerTimes, "ms");
    else
        label += "ours " + Spread(oursTimes, "ms");
    // A further measure of both sides: its ratios, ours and the peer's.
    const auto measure = [&](const char* name, const std::vector<double>& measureRatios, const std::vector<double>& ours,
                             const std::vector<double>& peer, const char* unit, const char* what) {
        label += " | ";
        if (row.Peer)
            label += std::string(name) + "_ratio " + Spread(measureRatios, "") + ", ours " + Spread(ours, unit) + ", peer " + Spread(peer, unit) + " " + what;
        else
            label += "ours " + Spread(ours, unit) + " " + what;
    };
    if (has(MGoal::Measure::CpuRatio) || has(MGoal::Measure::CpuMilliseconds))
        measure("cpu", cpuRatios, oursCpu, peerCpu, "ms", "cpu");
    if (row.ShowPeak || has(MGoal::Measure::PeakRatio))
        measure("peak", peakRatios, oursPeak, peerPeak, "MB", "peak");
    if (has(MGoal::Measure::CpuPercent))
        label += " | ours " + Spread(oursCpu, "ms") + " cpu, " + Spread(cpuPercents, "") + " % of a core";
    if (has(MGoal::Measure::MillisecondsOverPeer))
        label += " | ours over peer " + Spread(timesOver, "ms");
    if (!oursResident.empty())
        label += " | resident ours " + Spread(oursResident, "MB") +
                 (residentOver.empty() ? std::string() : ", peer " + Spread(peerResident, "MB") + ", ours over peer " + Spread(residentOver, "MB"));
    if (!oursThreads.empty())
        label += " | threads ours " + Spread(oursThreads, "") +
                 (threadsOver.empty() ? std::string() : ", peer " + Spread(peerThreads, "") + ", ours over peer " + Spread(threadsOver, ""));
    if (!wakeUps.empty())
        label += " | wake-ups ours " + Spread(wakeUps, "") + " per s";
    label += " | load " + Detail::Number(loadAtStart, 2) + " -> " + Detail::Number(LoadAverage(), 2);
    for (const MGoal& goal : row.Goals)
    {
        const std::vector<double>& values = goal.What == MGoal::Measure::Ratio                  ? ratios
                                            : goal.What == MGoal::Measure::CpuRatio             ? cpuRatios
                                            : goal.What == MGoal::Measure::PeakRatio            ? peakRatios
                                            : goal.What == MGoal::Measure::CpuPercent           ? cpuPercents
                                            : goal.What == MGoal::Measure::CpuMilliseconds      ? oursCpu
                                            : goal.What == MGoal::Measure::MillisecondsOverPeer ? timesOver
                                            : goal.What == MGoal::Measure::ResidentOverPeer     ? residentOver
                                            : goal.What == MGoal::Measure::ThreadsOverPeer      ? threadsOver
                                            : goal.What == MGoal::Measure::WakeUpsPerSecond     ? wakeUps
                                                                                                : oursTimes;
        // A measure the row's runs did not give has no verdict.
        const bool over = values.empty() || Median(values) > goal.Limit;
        const bool whole = goal.What == MGoal::Measure::Milliseconds || goal.What == MGoal::Measure::CpuMilliseconds ||
                           goal.What == MGoal::Measure::MillisecondsOverPeer || goal.What == MGoal::Measure::ThreadsOverPeer;
        label += " | goal " + std::string(Detail::MeasureName(goal.What)) + " <= " + Detail::Number(goal.Limit, whole ? 0 : 1) + ": " +
                 (values.empty() ? "not measured" : over ? "over goal" : "within goal");
    }
    if (round < VerdictRounds && !row.Goals.empty())
        label += " (" + std::to_string(round) + (round == 1 ? " round" : " rounds") + ", fewer than the " + std::to_string(VerdictRounds) +
                 " a verdict rests on)";
    state.SetLabel(label);
}

/**
 * Runs a row's body: an exception (a set-up command that failed, a file that cannot be read)
 * ends the row with its message instead of the program, so that what the row made (a mounted
 * image) is undone on the way out.
 */
inline void Guard(benchmark::State& state, const std::function<void()>& body)
{
    try
    {
        body();
    }
    catch (const std::exception& exception)
    {
        state.SkipWithError(exception.what());
    }
    catch (const MException& exception)
    {
        state.SkipWithError(exception.GetMessage().GetSTDString().c_str());
    }
}

/** The bytes of the answers in an access log's text of the tests' format ($body_bytes_sent, the last field but one of each line). */
inline long long BytesOf(const std::string& log)
{
    long long bytes = 0;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
    {
        const size_t last = line.rfind(' ');
        const size_t before = last == std::string::npos || last == 0 ? std::string::npos : line.rfind(' ', last - 1);
        if (before != std::string::npos)
            bytes += std::atoll(line.substr(before + 1, last - before - 1).c_str());
    }
    return bytes;
}

/** The number of requests (lines) in an access log's text. */
inline size_t RequestsOf(const std::string& log)
{
    size_t lines = 0;
    for (const char c : log)
        lines += c == '\n' ? 1 : 0;
    return lines;
}
} // namespace StowbayProcessBench
