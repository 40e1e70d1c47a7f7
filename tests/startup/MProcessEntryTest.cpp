// The module registry in this process, and the entry point through a probe program laid out as a
// bundle and started the ways a user starts it.

#include "kernel/MException.h"
#include "kernel/MFileSystemRoot.h"
#include "kernel/MGlobals.h"
#include "kernel/MLock.h"
#include "kernel/MModule.h"
#include "kernel/MProcess.h"

#include "../common/MNativeNames.h"
#include "../kernel/MResourceImageHelpers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

//==================================================================================================
// Registry

namespace
{
int Initializations = 0;

class CountingModule : public MModule
{
public:
    void Initialize() override
    {
        MModule::Initialize();
        ++Initializations;
        // A module that asks the registry for another one on the same thread does not block.
        if (ModuleID == MStringT<60>("parent"))
            Child = MCreateModule(MStringT<60>("child"));
    }

    MModule* Child = nullptr;
};
} // namespace

MModule* MCreateModuleInstance(const MStringT<60>& name)
{
    auto* module = new CountingModule();
    module->SetModuleID(name);
    return module;
}

TEST(MProcessEntryTest, RegistryCreatesEachModuleOnce)
{
    Initializations = 0;
    MModule* first = MCreateModule(MStringT<60>());
    EXPECT_EQ(Initializations, 1);
    EXPECT_EQ(MCreateModule(MStringT<60>()), first);
    EXPECT_EQ(Initializations, 1);
    EXPECT_TRUE(MGlobalsInitialized);
    EXPECT_EQ(first->MainThreadID, MGetCurrentThreadID());

    MModule* other = MCreateModule(MStringT<60>("Other"));
    EXPECT_NE(other, first);
    EXPECT_EQ(MCreateModule(MStringT<60>("OTHER")), other); // names are compared without regard to case

    auto* parent = static_cast<CountingModule*>(MCreateModule(MStringT<60>("parent")));
    ASSERT_NE(parent->Child, nullptr);
    EXPECT_EQ(MCreateModule(MStringT<60>("child")), parent->Child);
    EXPECT_EQ(Initializations, 4);

    ModuleInstances.Clear();
    MGlobalsInstance.Destroy();
}

//==================================================================================================
// Entry point

namespace
{
struct Outcome
{
    int ExitCode = -1000;
    std::map<std::string, std::string> Report;
    std::vector<std::string> Arguments; // the UTF-16 units of each argument, in hexadecimal
    std::string Errors;
};

std::string ReadFile(const std::string& path)
{
    std::ifstream stream(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

/** A temporary folder with the probe laid out as bundles, and links to it. */
class ProbeLayout
{
public:
    ProbeLayout()
    {
        const char* temporary = std::getenv("TMPDIR");
        std::string pattern = std::string(temporary && temporary[0] == '/' ? temporary : "/tmp") + "/kestowe-startup-XXXXXX";
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        Base = pattern;
        for (const char* name : {"Probe", "B\xC3\xBCndel"})
            Install(Base + "/" + name + ".app/Contents/MacOS", name);
        Install(Base + "/Lower.app/contents/macos", "Lower");
        std::ofstream(Base + "/Probe.mrf", std::ios::binary) << MBuildResourceImage("probe", "resource");
        std::filesystem::create_directories(Base + "/bin");
        std::filesystem::create_directories(Base + "/links");
        // Two links: a relative one to an absolute one.
        std::filesystem::create_symlink("../links/second", Base + "/bin/first");
        std::filesystem::create_symlink(Base + "/Probe.app/Contents/MacOS/Probe", Base + "/links/second");
        // And two that lead to each other.
        std::filesystem::create_symlink("loop-b", Base + "/links/loop-a");
        std::filesystem::create_symlink("loop-a", Base + "/links/loop-b");
        std::filesystem::create_directories(Base + "/home");
        std::filesystem::create_directories(Base + "/root");
    }

    ~ProbeLayout()
    {
        std::error_code ignored;
        std::filesystem::remove_all(Base, ignored);
    }

    ProbeLayout(const ProbeLayout&) = delete;
    ProbeLayout& operator=(const ProbeLayout&) = delete;

    /**
     * Starts `program` with the arguments in folder `folder`, with the environment of this
     * process less every locale and probe setting, plus HOME and KESTOWE_ROOT in the layout's
     * folder and then `settings` (which may replace them). A program without '/' is searched in
     * PATH. argv[0] is `name`, or the program when `name` is empty.
     */
    Outcome Start(const std::string& program, const std::vector<std::string>& arguments,
                  const std::map<std::string, std::string>& settings = {}, const std::string& folder = "/",
                  const std::string& name = "") const
    {
        const std::string report = Base + "/report.txt";
        const std::string errors = Base + "/errors.txt";
        std::remove(report.c_str());
        std::vector<std::string> environment;
        for (char** entry = environ; *entry; ++entry)
        {
            const std::string text = *entry;
            const std::string name = text.substr(0, text.find('='));
            if (name == "LANG" || name == "LANGUAGE" || name.rfind("LC_", 0) == 0 || name.rfind("PROBE_", 0) == 0 ||
                name == "KESTOWE_ROOT" || name == "HOME" || settings.count(name))
                continue;
            environment.push_back(text);
        }
        if (!settings.count("HOME"))
            environment.push_back("HOME=" + Base + "/home");
        if (!settings.count("KESTOWE_ROOT"))
            environment.push_back("KESTOWE_ROOT=" + Base + "/root");
        environment.push_back("PROBE_REPORT=" + report);
        for (const auto& [name, value] : settings)
            environment.push_back(name + "=" + value);

        std::vector<char*> argv{const_cast<char*>(name.empty() ? program.c_str() : name.c_str())};
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string& entry : environment)
            envp.push_back(entry.data());
        envp.push_back(nullptr);

        const pid_t child = fork();
        if (child == 0)
        {
            if (chdir(folder.c_str()) != 0 || !std::freopen(errors.c_str(), "w", stderr))
                _exit(121);
            // execvpe searches the PATH of this process: make it the child's.
            const auto path = settings.find("PATH");
            if (path != settings.end())
                setenv("PATH", path->second.c_str(), 1);
            execvpe(program.c_str(), argv.data(), envp.data());
            _exit(122);
        }
        int status = 0;
        waitpid(child, &status, 0);

        Outcome outcome;
        outcome.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1000;
        outcome.Errors = ReadFile(errors);
        std::istringstream lines(ReadFile(report));
        std::string line;
        while (std::getline(lines, line))
        {
            const size_t tab = line.find('\t');
            const std::string key = line.substr(0, tab);
            const std::string value = tab == std::string::npos ? "" : line.substr(tab + 1);
            if (key == "arg")
                outcome.Arguments.push_back(value);
            else
                outcome.Report[key] = value;
        }
        return outcome;
    }

    std::string Base;

private:
    static void Install(const std::string& folder, const std::string& name)
    {
        std::filesystem::create_directories(folder);
        std::filesystem::copy_file(STARTUP_PROBE, folder + "/" + name);
    }
};

/** The UTF-16 units of the text, as the probe writes them. */
std::string Units(const std::u16string& text)
{
    std::string result;
    for (size_t i = 0; i < text.size(); ++i)
    {
        char unit[8];
        std::snprintf(unit, sizeof unit, "%s%04X", i ? " " : "", static_cast<unsigned>(text[i]));
        result += unit;
    }
    return result;
}

/** The native bytes (MFileSystemRoot::ToNative) of a string given as the probe's hexadecimal units. */
std::string FromUnits(const std::string& units)
{
    std::u16string text;
    std::istringstream stream(units);
    std::string unit;
    while (stream >> unit)
        text.push_back(static_cast<char16_t>(std::stoul(unit, nullptr, 16)));
    try
    {
        return MFileSystemRoot::ToNative(MStringT<60>(text.data(), static_cast<int>(text.size())));
    }
    catch (MException& exception)
    {
        return "refused: " + exception.GetMessage().GetSTDString();
    }
}
} // namespace

TEST(MProcessEntryTest, FindsTheBundleHoweverItIsStarted)
{
    ProbeLayout layout;
    const std::string& base = layout.Base;
    const std::string pathWithLinks = base + "/bin:/usr/bin:/bin";
    const struct
    {
        const char* how;
        std::string program;
        std::map<std::string, std::string> settings;
        std::string folder;
        std::string argumentZero; // argv[0] when the program is started under another name
        std::string bundle;
        std::string name;
        const char* library;
    } cases[] = {
        {"directly", base + "/Probe.app/Contents/MacOS/Probe", {}, "/", "", base + "/Probe.app", "Probe", "1"},
        {"relative to the current folder", "./Probe.app/Contents/MacOS/Probe", {}, base, "", base + "/Probe.app", "Probe", "1"},
        {"through two links", base + "/bin/first", {}, "/", "", base + "/Probe.app", "Probe", "1"},
        {"through PATH", "first", {{"PATH", pathWithLinks}}, "/", "", base + "/Probe.app", "Probe", "1"},
        {"from a folder with non-ASCII characters", base + "/B\xC3\xBCndel.app/Contents/MacOS/B\xC3\xBCndel", {}, "/", "",
         base + "/B\xC3\xBCndel.app", "B\xC3\xBCndel", "0"},
        {"with the marker in lower case", base + "/Lower.app/contents/macos/Lower", {}, "/", "", base + "/Lower.app", "Lower", "0"},
        // A name that leads nowhere leaves the bundle to the module, which asks the system.
        {"under a name that names nothing", base + "/Probe.app/Contents/MacOS/Probe", {}, "/", "/nowhere/Other.app/Contents/MacOS/Other",
         base + "/Probe.app", "Probe", "1"},
        {"under a name that is a loop of links", base + "/Probe.app/Contents/MacOS/Probe", {}, "/", base + "/links/loop-a",
         base + "/Probe.app", "Probe", "1"},
    };
    for (const auto& test : cases)
    {
        const Outcome outcome = layout.Start(test.program, {"one", "two"}, test.settings, test.folder, test.argumentZero);
        EXPECT_EQ(outcome.ExitCode, 0) << test.how << "\n" << outcome.Errors;
        EXPECT_EQ(outcome.Report.at("bundle"), test.bundle) << test.how;
        EXPECT_EQ(outcome.Report.at("name"), test.name) << test.how;
        EXPECT_EQ(outcome.Report.at("library"), test.library) << test.how;
        EXPECT_EQ(outcome.Arguments, (std::vector<std::string>{Units(u"one"), Units(u"two")})) << test.how;
    }
}

TEST(MProcessEntryTest, ArgumentsArriveWhateverTheLocale)
{
    ProbeLayout layout;
    const std::string program = layout.Base + "/Probe.app/Contents/MacOS/Probe";
    std::vector<std::string> arguments = {
        "plain", "", "gr\xC3\xBC\xC3\x9F" "e", "\xE6\x97\xA5\xE6\x9C\xAC", "\xF0\x9F\x98\x80", "caf\xE9", std::string(3000, 'a'),
        // The UTF-8 of characters that carry raw bytes, and malformed bytes around them.
        "\xF4\x8F\xB8\xAE\xF4\x8F\xB8\xAE/x\xF4\x8F\xB8\xAF\xFF\xC3",
    };
    const std::vector<std::u16string> expected = {u"plain", u"", u"gr\u00FC\u00DFe", u"\u65E5\u672C", u"\U0001F600"};
    // Names of every kind a file may have, '\\' and U+FEFF among them.
    const size_t named = arguments.size();
    for (const std::string& name : MNativeNames::Names(60, 23))
        arguments.push_back(name);
    for (const char* locale : {"C", "C.UTF-8"})
    {
        const Outcome outcome = layout.Start(program, arguments, {{"LANG", locale}});
        EXPECT_EQ(outcome.ExitCode, 0) << locale << "\n" << outcome.Errors;
        ASSERT_EQ(outcome.Arguments.size(), arguments.size()) << locale; // none is dropped
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_EQ(outcome.Arguments[i], Units(expected[i])) << locale << " argument " << i;
        // Bytes that are no UTF-8 at all come back unchanged from the text they arrived as.
        EXPECT_EQ(FromUnits(outcome.Arguments[5]), "caf\xE9") << locale;
        EXPECT_EQ(FromUnits(outcome.Arguments[7]), arguments[7]) << locale;
        EXPECT_EQ(outcome.Arguments[6], Units(std::u16string(2047, u'a'))) << locale;
        // Each is the text the one decoder of native text makes, which gives its bytes back.
        for (size_t i = named; i < arguments.size(); ++i)
        {
            const MStringT<60> decoded = MFileSystemRoot::FromNative(arguments[i].c_str());
            std::u16string units;
            for (int k = 0; k < decoded.GetLength(); ++k)
                units += decoded.GetAt(k).Code;
            EXPECT_EQ(outcome.Arguments[i], Units(units)) << locale << " " << testing::PrintToString(arguments[i]);
            EXPECT_EQ(FromUnits(outcome.Arguments[i]), arguments[i]) << locale;
        }
    }
}

TEST(MProcessEntryTest, ExitCodes)
{
    ProbeLayout layout;
    const std::string program = layout.Base + "/Probe.app/Contents/MacOS/Probe";

    const Outcome result = layout.Start(program, {}, {{"PROBE_EXIT", "7"}});
    EXPECT_EQ(result.ExitCode, 7) << result.Errors;

    // An MException from Main ends the run with -1 and shows nothing.
    const Outcome failedMain = layout.Start(program, {}, {{"PROBE_THROW", "main"}});
    EXPECT_EQ(failedMain.ExitCode, 255);
    EXPECT_EQ(failedMain.Errors.find("Probe failed in Main."), std::string::npos) << failedMain.Errors;

    // One from Initialize is shown in the message box (here: the console's) and gives -1.
    const Outcome failedStart = layout.Start(program, {}, {{"PROBE_THROW", "initialize"}});
    EXPECT_EQ(failedStart.ExitCode, 255);
    EXPECT_NE(failedStart.Errors.find("Probe could not initialise."), std::string::npos) << failedStart.Errors;
    EXPECT_TRUE(failedStart.Report.empty()); // Main did not run
}

TEST(MProcessEntryTest, RootMustBeAnAbsolutePath)
{
    ProbeLayout layout;
    const std::string program = layout.Base + "/Probe.app/Contents/MacOS/Probe";
    const Outcome relative = layout.Start(program, {}, {{"KESTOWE_ROOT", "root"}}, layout.Base);
    EXPECT_EQ(relative.ExitCode, 255);
    EXPECT_NE(relative.Errors.find("KESTOWE_ROOT must be an absolute path; \"root\" is relative."), std::string::npos) << relative.Errors;
    EXPECT_TRUE(relative.Report.empty()); // nothing ran

    // Nor is a file or a folder that is not there: the folders would be made somewhere nobody meant.
    std::ofstream(layout.Base + "/file") << "x";
    const std::pair<std::string, std::string> refused[] = {
        // Set but empty: a script's variable left unfilled, never the real "/".
        {"", "KESTOWE_ROOT must be an absolute path; it is set but empty.\n"},
        {layout.Base + "/file", "KESTOWE_ROOT must name an existing folder; \"" + layout.Base + "/file\" is not a folder.\n"},
        {layout.Base + "/missing", "KESTOWE_ROOT must name an existing folder; \"" + layout.Base + "/missing\" cannot be used: No such file or directory.\n"},
    };
    for (const auto& [root, line] : refused)
    {
        const Outcome outcome = layout.Start(program, {}, {{"KESTOWE_ROOT", root}});
        EXPECT_EQ(outcome.ExitCode, 255) << root;
        EXPECT_EQ(outcome.Errors, line);
        EXPECT_TRUE(outcome.Report.empty()) << root;
        EXPECT_FALSE(std::filesystem::exists(layout.Base + "/missing"));
    }
    // A link to a folder is that folder.
    std::filesystem::create_directory_symlink(layout.Base + "/root", layout.Base + "/linked-root");
    const Outcome linked = layout.Start(program, {}, {{"KESTOWE_ROOT", layout.Base + "/linked-root"}});
    EXPECT_EQ(linked.ExitCode, 0) << linked.Errors;
}
