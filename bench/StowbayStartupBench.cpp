// The installer's start with the demo catalogue against the demo's download server (nginx over
// TLS on the loopback address, its files made by the demo tool): step by step in this process,
// drawn in software, as a user's second start finds it (settings and tile pictures in the
// settings folder), and whole, from outside, on a user's first start and on a later one:
//
// - BM_StartupProgramToGui: the program as a process from its start to its end with "/help",
//   which ends right after the GUI has started: loading, the module, the GUI with its style
//   package, the settings' GPU switch, the command line. The part of a start before the controller.
// - BM_StartupWindow: in this process, as Main runs it, the steps after that with their times as
//   counters: "gui_ms" the GUI module started (SDL, the style package), "controller_ms" the
//   controller built (settings, connection test, version list, catalogue, package and plugin
//   items, the window's controls, tiles and pictures, start-up actions), "first_paint_ms" the
//   window shown: laid out, its first frame painted and presented as it maps. The time is their
//   sum.
// - BM_StartupCatalogue: the controller's network part alone (connection test, version list,
//   definition and database on one connection), part of "controller_ms".
//
// - BM_FirstWindow/fresh_home:1|0/drawer:0|1|2: the program as a user starts it, on an X server of
//   its own (Xvfb, no window manager, whose OpenGL is Mesa's software renderer llvmpipe), from its
//   start to its first painted, mapped window, measured from outside: the X server's notice that
//   the installer's window was mapped (the program maps its window with its first frame painted),
//   and `xdotool search --sync` for the same window beside it ("xdotool_ms", which looks every
//   half second); then the window is closed as a window manager closes it and the program ends.
//   fresh_home:1 is a user's first start, each round in a new empty home (no settings, catalogue
//   or pictures, no cache of any library: XDG_CACHE_HOME lies in it, so Mesa's shader cache
//   starts empty); fresh_home:0 is a later start, in the home the first one left. drawer:0 lets
//   the program choose (the GPU switch on, as a fresh home has it: on a software renderer it draws
//   with the software drawer), drawer:1 forces the software drawer (the GPU switch off: "GPUEnabled"
//   0 in the settings), drawer:2 OpenGL (the switch on and the software renderer accepted,
//   KESTOWE_SOFTWARE_OPENGL).
//   Goal: 0.5 s where the program chooses or draws in software, 1 s with OpenGL forced, the
//   median of Rounds() rounds with its range and the load average (RunRow). Each start also gives
//   the resident memory (VmRSS) and the threads of its process once the window is found. Where
//   the program chooses, a start with the software drawer forced, in a home of its own, runs in
//   turn with it as the peer: on Xvfb's software renderer the chosen drawer costs what the
//   software drawer costs. Goals: at most 10 ms more to the window, 5 MB more resident memory and
//   no thread more than the peer's.
// - BM_IdleWindow/drawer:0|1|2/factor:1|2: the program's window at rest on its own Xvfb, started
//   in the home a first start left, with the drawer the program chooses or one forced as above at
//   the screens' factor (KESTOWE_DPI): the processor time of the whole process over 20 s, counted
//   from 3 s after its window mapped, as a share of one core, and the wake-ups of its main thread
//   (its voluntary context switches: each time it came back from waiting) per second, beside the
//   resident memory and the threads at the end. Goals: 1 % and the window timer's 10 wake-ups a
//   second; where the program chooses, also at most 5 MB more resident memory and no thread more
//   than the software drawer's start run in turn with it.
//
// From the process's start to its first painted window is about BM_StartupProgramToGui (less
// its own end) plus BM_StartupWindow less "gui_ms", which both count; BM_FirstWindow measures it
// whole. Run under xvfb-run for an X server for the in-process rows; without a display SDL's
// offscreen driver serves.

#include "app/MStowbayGlobals.h"
#include "app/Stowbay.h"
#include "graphics/MFont.h"
#include "kernel/MGlobals.h"
#include "kernel/MMemoryStream.h"
#include "kernel/MModule.h"
#include "kernel/MResourceLibrary.h"
#include "mwindows/styles/MWindows.h"
#include "platform/MSDLVideo.h"
#include "platform/MWindowSystemSDL.h"

#include "MBuiltInResources.h"
#include "StowbayProcessBench.h"

#include "../tests/common/MCloseRequest.h"

#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
using namespace StowbayProcessBench;
using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

/** The demo's server, the program's resources as its entry point hands them over, the settings folder. */
struct Setup
{
    Setup()
    {
        Folder = MNetTest::MakeTempFolder("kestowe-startupbench-");
        MakeDemoServer(Folder);
        Server = std::make_unique<MServer>(Folder);
        setenv("KESTOWE_SERVER", Server->Nginx->Url("/files").c_str(), 1);
        setenv("KESTOWE_CA_FILE", Server->Certificates->CA.c_str(), 1);
        MMemoryStream image;
        image.Attach(MBuiltInResources::GetData(), MBuiltInResources::GetSize());
        MGlobalsInstance.ResourceLibrary.Load(image);
        MFont::Init();
    }
    ~Setup()
    {
        MFont::Close();
        MGlobalsInstance.ResourceLibrary.Clear();
        // The added certificates stay: their store, made after this object, is gone by now.
        unsetenv("KESTOWE_SERVER");
        unsetenv("KESTOWE_CA_FILE");
        Server.reset();
        std::error_code ignored;
        std::filesystem::remove_all(Folder, ignored);
    }

    std::string Folder;
    std::unique_ptr<MServer> Server;
};

Setup& GetSetup()
{
    static Setup setup;
    return setup;
}

/** What one start measured. */
struct MSteps
{
    double Gui = 0;
    double Controller = 0;
    double FirstPaint = 0;
};

/** One start as Main runs it, drawn in software, ended again; `steps` gets its times. */
void StartOnce(MSteps& steps)
{
    ResetRunSwitches();
    MWindows::EnableGPU = 0;
    const Clock::time_point start = Clock::now();
    auto module = std::make_unique<MWindowsModule>();
    module->InitMWindows(nullptr, nullptr, new MWindowSystemSDL(MSDLVideo::Run::Windowed));
    const Clock::time_point gui = Clock::now();
    SettingsPath = MModule::GetDataPath_User(MStringT<60>("Downloader"), 0);
    OpenApplicationLog(true);
    ConfigureServers();
    auto controller = std::make_unique<Stowbay>(*module->GetRootControl());
    const Clock::time_point built = Clock::now();
    controller->Show();
    const Clock::time_point painted = Clock::now();
    steps = {Milliseconds(start, gui), Milliseconds(gui, built), Milliseconds(built, painted)};
    controller->FinishPictureFetch();
    controller.reset();
    CloseApplicationLog();
    module->CloseMWindows();
}

void BM_StartupProgramToGui(benchmark::State& state)
{
    Setup& setup = GetSetup();
    const std::string scratch = setup.Folder + "/process";
    for (auto _ : state)
    {
        const MRun run = RunInstaller(*setup.Server, scratch, {"/help"});
        state.SetIterationTime(run.Milliseconds / 1000.0);
        if (run.Code != 3)
            state.SkipWithError("the program did not end with the usage text");
    }
}
BENCHMARK(BM_StartupProgramToGui)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

void BM_StartupWindow(benchmark::State& state)
{
    GetSetup();
    MSteps steps;
    // The first start makes the settings and fetches the pictures, as a user's first start does.
    StartOnce(steps);
    MSteps sum;
    for (auto _ : state)
    {
        StartOnce(steps);
        state.SetIterationTime((steps.Gui + steps.Controller + steps.FirstPaint) / 1000.0);
        sum.Gui += steps.Gui;
        sum.Controller += steps.Controller;
        sum.FirstPaint += steps.FirstPaint;
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["gui_ms"] = sum.Gui / runs;
    state.counters["controller_ms"] = sum.Controller / runs;
    state.counters["first_paint_ms"] = sum.FirstPaint / runs;
}
BENCHMARK(BM_StartupWindow)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

void BM_StartupCatalogue(benchmark::State& state)
{
    GetSetup();
    ResetRunSwitches();
    SettingsPath = MModule::GetDataPath_User(MStringT<60>("Downloader"), 0);
    ConfigureServers();
    for (auto _ : state)
    {
        MStowbayEngine engine;
        engine.LoadSettings();
        engine.LoadCatalogue();
        if (OfflineMode)
            state.SkipWithError("the catalogue did not arrive");
    }
}
BENCHMARK(BM_StartupCatalogue)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

//==================================================================================================
// The first window, from outside

/** An X server of the benchmark's own (Xvfb on the first free display), ended with the object. */
class MXServer
{
public:
    MXServer()
    {
        int pipe[2];
        if (::pipe(pipe) != 0)
            throw std::runtime_error("no pipe for Xvfb");
        Pid = ::fork();
        if (Pid == 0)
        {
            ::close(pipe[0]);
            if (::dup2(pipe[1], 3) < 0)
                ::_exit(127);
            const int quiet = ::open("/dev/null", O_WRONLY);
            ::dup2(quiet, 1);
            ::dup2(quiet, 2);
            ::execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(pipe[1]);
        // Xvfb writes its display number once it accepts connections.
        std::string number;
        char c;
        while (::read(pipe[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close(pipe[0]);
        if (Pid < 0 || number.empty())
            throw std::runtime_error("Xvfb did not start");
        Name = ":" + number;
    }
    ~MXServer()
    {
        if (Pid > 0)
        {
            ::kill(Pid, SIGTERM);
            ::waitpid(Pid, nullptr, 0);
        }
    }
    MXServer(const MXServer&) = delete;
    MXServer& operator=(const MXServer&) = delete;

    std::string Name;

private:
    pid_t Pid = -1;
};

/** A started program; Wait reaps it. */
pid_t StartProgram(const std::vector<std::string>& arguments, const std::vector<std::string>& environment, const std::string& output)
{
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0)
    {
        for (const std::string& variable : environment)
            ::putenv(const_cast<char*>(variable.c_str()));
        const int file = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (file < 0 || ::dup2(file, 1) < 0 || ::dup2(file, 2) < 0)
            ::_exit(127);
        ::execv(arguments[0].c_str(), argv.data());
        ::_exit(127);
    }
    if (child < 0)
        throw std::runtime_error("cannot start " + arguments[0]);
    return child;
}

/** True when the window's class is the installer's ("kestowe"). */
bool IsInstallerWindow(Display* display, Window window)
{
    XClassHint hint{};
    if (!XGetClassHint(display, window, &hint))
        return false;
    const bool installer = hint.res_class && std::string(hint.res_class) == "kestowe";
    XFree(hint.res_name);
    XFree(hint.res_class);
    return installer;
}


/** The exit code of the process once it has ended; false when `seconds` pass first. */
bool WaitForEnd(pid_t child, int seconds, int& code)
{
    const Clock::time_point end = Clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    while (::waitpid(child, &status, WNOHANG) != child)
    {
        if (Clock::now() > end)
            return false;
        ::usleep(2000);
    }
    code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return true;
}

/**
 * One start: the milliseconds to the mapped window and to xdotool's answer; `whileShown`, when
 * given, runs with the program's process once both are there (its failure ends the start like
 * the program's own). Empty when it went well, else what went wrong with the program's last
 * output.
 */
std::string FirstWindowOnce(const MXServer& server, const std::vector<std::string>& environment, const std::string& folder, double& mapped,
                            double& found, const std::function<std::string(pid_t)>& whileShown = {})
{
    Display* display = XOpenDisplay(server.Name.c_str());
    if (!display)
        return "cannot open the display " + server.Name;
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, True);
    const Clock::time_point start = Clock::now();
    const pid_t program = StartProgram({KESTOWE_APP}, environment, folder + "/program.txt");
    const pid_t xdotool = StartProgram({"/usr/bin/xdotool", "search", "--sync", "--onlyvisible", "--class", "^kestowe$"},
                                       {"DISPLAY=" + server.Name}, folder + "/xdotool.txt");
    Window window = 0;
    bool xdotoolDone = false;
    const Clock::time_point deadline = start + std::chrono::seconds(60);
    while ((window == 0 || !xdotoolDone) && Clock::now() < deadline)
    {
        int status = 0;
        if (!xdotoolDone && ::waitpid(xdotool, &status, WNOHANG) == xdotool)
        {
            found = Milliseconds(start, Clock::now());
            xdotoolDone = true;
        }
        while (window == 0 && XPending(display) > 0)
        {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MapNotify && IsInstallerWindow(display, event.xmap.window))
            {
                mapped = Milliseconds(start, Clock::now());
                window = event.xmap.window;
            }
        }
        pollfd wait{ConnectionNumber(display), POLLIN, 0};
        ::poll(&wait, 1, window == 0 ? 20 : 1);
    }
    if (!xdotoolDone)
    {
        ::kill(xdotool, SIGKILL);
        ::waitpid(xdotool, nullptr, 0);
    }
    std::string failure;
    if (window != 0 && xdotoolDone && whileShown)
        failure = whileShown(program);
    int code = -1;
    if (window != 0)
        SendCloseRequest(display, window);
    if (window == 0 || !WaitForEnd(program, 60, code))
    {
        ::kill(program, SIGKILL);
        ::waitpid(program, nullptr, 0);
    }
    XCloseDisplay(display);
    if (window != 0 && xdotoolDone && code == 0 && failure.empty())
        return std::string();
    std::string output = MNetTest::ReadText(folder + "/program.txt");
    output = output.substr(output.size() > 600 ? output.size() - 600 : 0);
    return (window == 0                ? "no window was mapped"
            : !xdotoolDone             ? "xdotool did not find the window"
            : !failure.empty()         ? failure
                                       : "the program ended with " + std::to_string(code)) +
           "; its output ends: " + output;
}

/** How a start draws: as the program chooses, or with one drawer forced. */
enum class MDrawerChoice
{
    /** The GPU switch as the settings leave it (a fresh home: on), the renderer deciding. */
    Program,
    /** The GPU switch off ("GPUEnabled" 0 in the settings). */
    Software,
    /** The switch on and a software renderer accepted: OpenGL on Xvfb's llvmpipe. */
    OpenGL,
};

const char* DrawerName(MDrawerChoice drawer)
{
    switch (drawer)
    {
    case MDrawerChoice::Program: return "chosen by the program";
    case MDrawerChoice::Software: return "software";
    case MDrawerChoice::OpenGL: return "OpenGL";
    }
    return "";
}

/**
 * The folders of a user of the benchmark's X server: a home with its own cache (no variable points
 * Mesa's shader cache elsewhere, and Mesa keeps it in the passwd entry's home unless
 * XDG_CACHE_HOME says otherwise), the macOS-like root, and the environment a start gets.
 */
struct MUser
{
    MUser(const Setup& setup, const MXServer& server, const std::string& folder, MDrawerChoice drawer, const char* factor)
        : Folder(folder), Home(folder + "/home"), Drawer(drawer)
    {
        ::unsetenv("MESA_SHADER_CACHE_DIR");
        ::unsetenv("MESA_GLSL_CACHE_DIR");
        Environment = {"DISPLAY=" + server.Name, "HOME=" + Home, "XDG_CACHE_HOME=" + Home + "/.cache", "XDG_CONFIG_HOME=" + Home + "/.config",
                       "XDG_DATA_HOME=" + Home + "/.local/share", "KESTOWE_ROOT=" + folder + "/root", "TMPDIR=" + folder + "/tmp",
                       "XDG_RUNTIME_DIR=" + folder + "/run", "KESTOWE_SERVER=" + setup.Server->Nginx->Url("/files"),
                       "KESTOWE_CA_FILE=" + setup.Server->Certificates->CA, std::string("KESTOWE_DPI=") + factor};
        if (drawer == MDrawerChoice::OpenGL)
            Environment.push_back(std::string(MWindowSystemSDL::SoftwareOpenGLVariable) + "=1");
    }

    /** An empty home: no settings, catalogue or pictures, no cache of any library; with the software drawer forced, its switch. */
    void MakeFreshHome() const
    {
        std::filesystem::remove_all(Folder);
        for (const char* part : {"home", "root", "tmp", "run"})
            std::filesystem::create_directories(Folder + "/" + part);
        std::filesystem::permissions(Folder + "/run", std::filesystem::perms::owner_all);
        if (Drawer == MDrawerChoice::Software)
        {
            std::filesystem::create_directories(SettingsFolder());
            MNetTest::WriteText(SettingsFolder() + "/SettingsPackage.xml", "<StowbayPackagesSettings GPUEnabled=\"0\"/>");
        }
    }

    /** Sets the GPU switch in the settings a start left: off for the software drawer, else on. */
    void SetSwitch() const
    {
        const std::string settingsFile = SettingsFolder() + "/SettingsPackage.xml";
        MXmlItem settings;
        settings.LoadXML(MStringT<60>(settingsFile.c_str()));
        settings.SetAttribute(MStringT<60>("GPUEnabled"), MVariant(static_cast<int32_t>(Drawer == MDrawerChoice::Software ? 0 : 1)));
        settings.SaveXML(MStringT<60>(settingsFile.c_str()), false);
    }

    std::string SettingsFolder() const { return Home + "/Library/Application Support/Brenmoor/Downloader"; }

    std::string Folder;
    std::string Home;
    MDrawerChoice Drawer;
    std::vector<std::string> Environment;
};

/** The field "NAME:" of a /proc status file (its first number); negative when it is missing. */
double StatusField(const std::string& path, const std::string& name)
{
    std::ifstream file(path);
    for (std::string line; std::getline(file, line);)
        if (line.compare(0, name.size() + 1, name + ":") == 0)
            return std::stod(line.substr(name.size() + 1));
    return -1;
}

/** The times the process's main thread has come back from waiting (its voluntary context switches); negative when it is gone. */
double MainThreadWakeUps(pid_t process)
{
    const std::string id = std::to_string(process);
    return StatusField("/proc/" + id + "/task/" + id + "/status", "voluntary_ctxt_switches");
}

/** Puts what the process holds now (resident memory, threads) into the run; a failure when it is gone. */
std::string ReadHeld(pid_t process, MRun& run)
{
    const std::string status = "/proc/" + std::to_string(process) + "/status";
    const double resident = StatusField(status, "VmRSS");
    run.Threads = StatusField(status, "Threads");
    run.ResidentMB = resident / 1024.0;
    return resident < 0 || run.Threads < 0 ? std::string("the program ended while it was measured") : std::string();
}

void BM_FirstWindow(benchmark::State& state)
{
    Guard(state, [&] {
        const bool freshHome = state.range(0) != 0;
        const auto drawer = static_cast<MDrawerChoice>(state.range(1));
        Setup& setup = GetSetup();
        MXServer server;
        const MUser user(setup, server, setup.Folder + "/first-window", drawer, "1");
        // The program's choice is held against the software drawer forced, in a home of its own.
        const MUser software(setup, server, setup.Folder + "/first-window-software", MDrawerChoice::Software, "1");
        const bool withPeer = drawer == MDrawerChoice::Program;
        for (const MUser* each : {&user, &software})
        {
            if (each == &software && !withPeer)
                continue;
            each->MakeFreshHome();
            if (!freshHome)
            {
                // The first start makes the settings and fetches the pictures, as a user's first start does.
                double mapped = 0, found = 0;
                if (const std::string failure = FirstWindowOnce(server, each->Environment, each->Folder, mapped, found); !failure.empty())
                    return state.SkipWithError(("the first start: " + failure).c_str());
                each->SetSwitch();
            }
        }
        std::vector<double> foundTimes;
        const auto start = [&](const MUser& who) {
            if (freshHome)
                who.MakeFreshHome();
            MRun run;
            double found = 0;
            run.Failure = FirstWindowOnce(server, who.Environment, who.Folder, run.Milliseconds, found,
                                          [&](pid_t program) { return ReadHeld(program, run); });
            run.Code = 0;
            if (&who == &user)
                foundTimes.push_back(found);
            return run;
        };
        MRow row;
        row.Ours = [&] { return start(user); };
        // Where no GPU draws, the program's own choice shows its window within half a second.
        row.Goals = {{MGoal::Measure::Milliseconds, drawer == MDrawerChoice::OpenGL ? 1000.0 : 500.0}};
        if (withPeer)
        {
            row.Peer = [&] { return start(software); };
            row.PeerName = "the software drawer forced";
            row.Goals.push_back({MGoal::Measure::MillisecondsOverPeer, 10});
            row.Goals.push_back({MGoal::Measure::ResidentOverPeer, 5});
            row.Goals.push_back({MGoal::Measure::ThreadsOverPeer, 0});
        }
        row.FileSystem = FileSystemOf(user.Folder);
        row.What = DrawerName(drawer);
        RunRow(state, row);
        state.counters["xdotool_ms"] = Median(foundTimes);
    });
}
BENCHMARK(BM_FirstWindow)
    ->ArgNames({"fresh_home", "drawer"})
    ->Args({1, static_cast<int>(MDrawerChoice::Program)})
    ->Args({1, static_cast<int>(MDrawerChoice::Software)})
    ->Args({1, static_cast<int>(MDrawerChoice::OpenGL)})
    ->Args({0, static_cast<int>(MDrawerChoice::Program)})
    ->Args({0, static_cast<int>(MDrawerChoice::Software)})
    ->Args({0, static_cast<int>(MDrawerChoice::OpenGL)})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(Rounds());

/** How long a window rests after its start before its processor time is counted, and for how long it is counted. */
constexpr auto SettleTime = std::chrono::seconds(3);
constexpr auto IdleTime = std::chrono::seconds(20);

/** The processor time (user and system, every thread's) the process has used so far, in milliseconds; negative when it is gone. */
double ProcessCpuMilliseconds(pid_t process)
{
    std::ifstream file("/proc/" + std::to_string(process) + "/stat");
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The fields after the command's name, which ends with the last ")": state is field 3, utime 14, stime 15.
    const size_t name = text.rfind(')');
    if (name == std::string::npos)
        return -1;
    std::istringstream fields(text.substr(name + 2));
    std::string field;
    double ticks = 0;
    for (int index = 3; index <= 15 && fields >> field; ++index)
        if (index >= 14)
            ticks += std::stod(field);
    return ticks * 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

void BM_IdleWindow(benchmark::State& state)
{
    Guard(state, [&] {
        const auto drawer = static_cast<MDrawerChoice>(state.range(0));
        const std::string factor = std::to_string(state.range(1));
        Setup& setup = GetSetup();
        MXServer server;
        const MUser user(setup, server, setup.Folder + "/idle-window", drawer, factor.c_str());
        // The program's choice is held against the software drawer forced, in a home of its own.
        const MUser software(setup, server, setup.Folder + "/idle-window-software", MDrawerChoice::Software, factor.c_str());
        const bool withPeer = drawer == MDrawerChoice::Program;
        for (const MUser* each : {&user, &software})
        {
            if (each == &software && !withPeer)
                continue;
            each->MakeFreshHome();
            // The first start makes the settings and fetches the pictures; the rounds are later starts.
            double mapped = 0, found = 0;
            if (const std::string failure = FirstWindowOnce(server, each->Environment, each->Folder, mapped, found); !failure.empty())
                return state.SkipWithError(("the first start: " + failure).c_str());
            each->SetSwitch();
        }
        const auto rest = [&](const MUser& who) {
            MRun run;
            double mapped = 0, found = 0;
            run.Failure = FirstWindowOnce(server, who.Environment, who.Folder, mapped, found, [&](pid_t program) {
                // The start's own work (the catalogue, the pictures) ends well within this.
                std::this_thread::sleep_for(SettleTime);
                const double before = ProcessCpuMilliseconds(program);
                const double wokenBefore = MainThreadWakeUps(program);
                const Clock::time_point start = Clock::now();
                std::this_thread::sleep_for(IdleTime);
                const double after = ProcessCpuMilliseconds(program);
                const double wokenAfter = MainThreadWakeUps(program);
                run.Milliseconds = Milliseconds(start, Clock::now());
                run.CpuMilliseconds = after - before;
                run.WakeUpsPerSecond = (wokenAfter - wokenBefore) * 1000.0 / run.Milliseconds;
                if (before < 0 || after < 0 || wokenBefore < 0 || wokenAfter < 0)
                    return std::string("the program ended while it was measured");
                return ReadHeld(program, run);
            });
            run.Code = 0;
            return run;
        };
        MRow row;
        row.Ours = [&] { return rest(user); };
        row.Goals = {{MGoal::Measure::CpuPercent, 1}, {MGoal::Measure::WakeUpsPerSecond, 10}};
        if (withPeer)
        {
            row.Peer = [&] { return rest(software); };
            row.PeerName = "the software drawer forced";
            row.Goals.push_back({MGoal::Measure::ResidentOverPeer, 5});
            row.Goals.push_back({MGoal::Measure::ThreadsOverPeer, 0});
        }
        row.FileSystem = FileSystemOf(user.Folder);
        row.What = std::string(DrawerName(drawer)) + " at factor " + factor;
        RunRow(state, row);
    });
}
BENCHMARK(BM_IdleWindow)
    ->ArgNames({"drawer", "factor"})
    ->Args({static_cast<int>(MDrawerChoice::Program), 1})
    ->Args({static_cast<int>(MDrawerChoice::Software), 1})
    ->Args({static_cast<int>(MDrawerChoice::OpenGL), 1})
    ->Args({static_cast<int>(MDrawerChoice::OpenGL), 2})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(Rounds());
} // namespace
