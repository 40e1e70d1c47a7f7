/*
 * Runs the privileged script runner against stub programs and checks its result, its log and how
 * often the script ran. The fixture builds the stubs in a scratch folder, and state passes between
 * them and the tests through files there: the plan goes in, while the call count, the recorded
 * arguments, the terminal's log and the script's output come back. A test therefore writes its
 * script and any plan first, calls Run, and reads the files last. The digest is taken with md5sum,
 * independently of the runner. DISPLAY is cleared for the whole fixture, so a test that wants the
 * terminal step sets it again.
 */
#include "platform/MPrivilegedScript.h"

#include "../common/MScopedEnvironment.h"
#include "../common/MScratchFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <sys/stat.h>
#include <vector>

namespace
{
/**
 * A scratch folder with stub programs that the runner is given by path: "pkexec" records its
 * argument vector and then either runs it (as a granted prompt does) or exits with a planned
 * status; "sudo" runs its arguments; "x-terminal-emulator" runs what follows "-e" and records
 * that it ran.
 */
class PrivilegedScriptTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Bin = Scratch.Home("bin");
        std::filesystem::create_directories(Bin);
        // The stub numbers its calls from 1 and looks up the plan line of that number. With the
        // plan "127\nrun\n", call 1 exits with 127 and call 2 runs its arguments. A missing plan
        // or line reads as empty and also means run. Arguments are stored with a NUL after each,
        // since a path may itself contain a newline.
        WriteProgram("pkexec",
                     "#!/bin/sh\n"
                     "dir=$(dirname \"$0\")\n"
                     "n=$(cat \"$dir/pkexec.count\" 2>/dev/null || echo 0); n=$((n + 1)); echo $n > \"$dir/pkexec.count\"\n"
                     "printf '%s\\0' \"$@\" > \"$dir/pkexec.args.$n\"\n"
                     "plan=$(sed -n \"${n}p\" \"$dir/pkexec.plan\" 2>/dev/null)\n"
                     "if [ -z \"$plan\" ] || [ \"$plan\" = run ]; then exec \"$@\"; fi\n"
                     "exit \"$plan\"\n");
        // exec replaces the shell, so the exit status of the command becomes that of the stub.
        WriteProgram("sudo", "#!/bin/sh\nexec \"$@\"\n");
        // The command is the last thing the stub runs, so its status is what the caller sees once
        // it has finished.
        WriteProgram("x-terminal-emulator",
                     "#!/bin/sh\n"
                     "echo ran >> \"$(dirname \"$0\")/terminal.log\"\n"
                     "[ \"$1\" = -e ] && shift\n"
                     "\"$@\"\n");
        Output = Scratch.Home("output.txt");
        Log = Scratch.Home("privileged.log");
    }

    // The stubs are started as programs, so the written file needs its execute bits set. Bin must
    // exist before the first call.
    void WriteProgram(const std::string& name, const std::string& text)
    {
        MScratchFolder::Write(Bin + "/" + name, text);
        chmod((Bin + "/" + name).c_str(), 0755);
    }

    /** Writes a script that appends "ran" to the output file and exits with `status`; returns its path. */
    std::string WriteScript(const std::string& name, int status = 0)
    {
        const std::string path = Scratch.Home(name);
        // Appending makes the number of lines equal the number of runs, which Runs relies on. The
        // output path is embedded in single quotes, so it must not contain one itself.
        MScratchFolder::Write(path, "echo ran >> '" + Output + "'\nexit " + std::to_string(status) + "\n");
        return path;
    }

    /** The script's MD5 digest from md5sum, in lower case. */
    std::string Digest(const std::string& path) const
    {
        // A copy under a plain name, as the test's own shell line must not read the path.
        const std::string copy = Scratch.Home("digest-input");
        // copy_file throws when the target exists, so the removal further down is what lets a test
        // call Digest more than once.
        std::filesystem::copy_file(path, copy);
        FILE* pipe = popen(("md5sum < '" + copy + "'").c_str(), "r");
        // 32 digits plus a terminating zero. md5sum prints the digest first, so the rest of its
        // line can stay unread.
        char text[33] = {};
        EXPECT_EQ(std::fread(text, 1, 32, pipe), 32u);
        pclose(pipe);
        std::filesystem::remove(copy);
        return text;
    }

    // Takes one line per pkexec call, either "run" or an exit status, and must be called before
    // Run. The stub's count goes on across several Run calls in one test, so the lines number the
    // calls of the whole test.
    void Plan(const std::string& lines) { MScratchFolder::Write(Bin + "/pkexec.plan", lines); }

    int PkexecCalls() const
    {
        const std::string text = MScratchFolder::Read(Bin + "/pkexec.count");
        // The stub creates the count file on its first call. Empty text therefore means no call,
        // and std::stoi would throw on it.
        return text.empty() ? 0 : std::stoi(text);
    }

    // Calls count from 1, and the program's own name is not part of the list, so index 0 is the
    // program that pkexec was asked to run.
    std::vector<std::string> PkexecArguments(int call) const
    {
        const std::string text = MScratchFolder::Read(Bin + "/pkexec.args." + std::to_string(call));
        std::vector<std::string> arguments;
        std::string current;
        for (char c : text)
        {
            if (c == 0)
            {
                // The NUL ends an argument rather than separating two, so empty arguments are kept
                // and the last one needs no extra step after the loop.
                arguments.push_back(current);
                current.clear();
            }
            else
                current += c;
        }
        return arguments;
    }

    // A final newline adds no empty line: "a\nb\n" gives two lines.
    static std::vector<std::string> Lines(const std::string& text)
    {
        std::vector<std::string> lines;
        std::istringstream stream(text);
        for (std::string line; std::getline(stream, line);)
            lines.push_back(line);
        return lines;
    }

    MPrivilegedScriptRunner::Options Stubs(bool root = false) const
    {
        // The values are given by position, so they must stay in the order in which Options takes
        // them.
        return {root, std::chrono::milliseconds(0), Bin + "/pkexec", Bin + "/sudo", Bin + "/x-terminal-emulator"};
    }

    MPrivilegedScriptRunner Runner(bool root = false) const { return MPrivilegedScriptRunner(Stubs(root)); }

    static std::string Upper(std::string text)
    {
        for (char& c : text)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return text;
    }

    int Runs() const { return static_cast<int>(Lines(MScratchFolder::Read(Output)).size()); }

    MScratchFolder Scratch;
    std::string Bin, Output, Log;
    // Without a display the runner skips the terminal step, so a failure ends after pkexec. A
    // test's own MScopedEnvironment for DISPLAY is a local, and is undone before this one.
    MScopedEnvironment NoDisplay{"DISPLAY", nullptr};
};

TEST_F(PrivilegedScriptTest, SuccessWritesTheExactLogBlock)
{
    const std::string script = WriteScript("repair.sh");
    const std::string digest = Digest(script);
    EXPECT_EQ(Runner().Run(script.c_str(), Log.c_str(), digest.c_str()), 0);
    EXPECT_EQ(Runs(), 1);

    // After "-c" and its text, a shell takes the next word as $0, here "sh", so the script's path
    // arrives as $1 and the digest as $2. The digest is passed in lower case and expected in upper
    // case.
    const std::string source = "OSA source: " + Bin + "/pkexec /bin/sh -c '" + std::string(MPrivilegedScriptRunner::GetCheckedRunScript()) +
                               "' sh " + script + " " + Upper(digest);
    EXPECT_EQ(Lines(MScratchFolder::Read(Log)),
              (std::vector<std::string>{"=== RunScriptWithPrivileges START ===", "Script path: " + script, source, "OSA SUCCESS",
                                        "FINAL RESULT: 0", "=== END ==="}));
    EXPECT_EQ(PkexecArguments(1), (std::vector<std::string>{"/bin/sh", "-c", MPrivilegedScriptRunner::GetCheckedRunScript(), "sh",
                                                            script, Upper(digest)}));
}

TEST_F(PrivilegedScriptTest, AHostilePathReachesTheScriptAsOneArgument)
{
    // Were the name ever read by a shell, "kestowe-pwned" would appear in the working folder.
    const std::string script = WriteScript("it's \"q\" \\ $(touch kestowe-pwned) `touch kestowe-pwned`\nline.sh");
    EXPECT_EQ(Runner().Run(script.c_str(), Log.c_str(), Digest(script).c_str()), 0);
    EXPECT_EQ(Runs(), 1);
    EXPECT_FALSE(std::filesystem::exists("kestowe-pwned"));
    // Index 4 is the path: "/bin/sh", "-c", the checked script and "sh" come before it.
    EXPECT_EQ(PkexecArguments(1).at(4), script);
    // The log quotes the path as a shell would read it back.
    const std::string log = MScratchFolder::Read(Log);
    // A single quote cannot be escaped inside single quotes, so the quoted text is closed, an
    // escaped quote added, and the text opened again: it's becomes it'\''s.
    EXPECT_NE(log.find("it'\\''s"), std::string::npos);
}

TEST_F(PrivilegedScriptTest, DismissedPromptGivesMinus128WithoutRetryOrTerminal)
{
    // With a display set, the missing terminal log shows that the dismissal itself stopped the
    // fallback, not the lack of a display.
    MScopedEnvironment display("DISPLAY", ":kestowe-test");
    const std::string script = WriteScript("repair.sh");
    const std::string digest = Digest(script);
    // 126 is the status pkexec gives when the user dismisses its prompt. The runner turns it into
    // -128.
    Plan("126\n");
    EXPECT_EQ(Runner().Run(script.c_str(), Log.c_str(), digest.c_str()), -128);
    EXPECT_EQ(PkexecCalls(), 1);
    EXPECT_EQ(Runs(), 0);
    EXPECT_FALSE(std::filesystem::exists(Bin + "/terminal.log"));
    const std::vector<std::string> lines = Lines(MScratchFolder::Read(Log));
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[3], "OSA FAILED");
    EXPECT_EQ(lines[4].rfind("Error: ", 0), 0u);
    EXPECT_EQ(lines[5], "User cancelled the OSA prompt. No fallback initiated.");
    EXPECT_EQ(lines[6], "FINAL RESULT: -128");
    EXPECT_EQ(lines[7], "=== END ===");
}

TEST_F(PrivilegedScriptTest, AFailureIsRetriedOnceAndASecondSuccessCounts)
{
    const std::string script = WriteScript("repair.sh");
    // The first call fails without running the script and the second runs it, hence two calls but
    // a single run.
    Plan("127\nrun\n");
    EXPECT_EQ(Runner().Run(script.c_str(), Log.c_str(), Digest(script).c_str()), 0);
    EXPECT_EQ(PkexecCalls(), 2);
    EXPECT_EQ(Runs(), 1);
    const std::vector<std::string> lines = Lines(MScratchFolder::Read(Log));
    // Three opening lines, three for the failure and the retry notice, a second source line, the
    // success, the result and the end make ten.
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[3], "OSA FAILED");
    EXPECT_EQ(lines[4], "Error: exit status 127");
    EXPECT_EQ(lines[5], "Retrying OSA...");
    EXPECT_EQ(lines[6].rfind("OSA source: " + Bin + "/pkexec ", 0), 0u);
    EXPECT_EQ(lines[7], "OSA SUCCESS");
    EXPECT_EQ(lines[8], "FINAL RESULT: 0");
}

TEST_F(PrivilegedScriptTest, MalformedOrMissingDigestsRunNothing)
{
    const std::string script = WriteScript("repair.sh");
    const std::string digest = Digest(script);
    // Several cases have exactly 32 characters, so a check of length alone would let them through:
    // the first 31 digits plus a quote, the 10 characters of "$(touch x)" plus 22 digits, or 16
    // digits, a space and 15 more. The cases of 31 and 33 digits test the length.
    const std::string cases[] = {"", "not hex at all, but 32 letters!!", digest.substr(0, 31), digest + "0",
                                 digest.substr(0, 31) + "\"", "$(touch x)" + digest.substr(10), digest.substr(0, 16) + " " + digest.substr(17)};
    for (const std::string& bad : cases)
        EXPECT_EQ(Runner().Run(script.c_str(), Log.c_str(), bad.c_str()), -1) << bad;
    EXPECT_EQ(Runner().Run(script.c_str(), Log.c_str(), nullptr), -1);
    EXPECT_EQ(Runner().Run("", Log.c_str(), digest.c_str()), -1);
    EXPECT_EQ(Runner().Run(nullptr, Log.c_str(), digest.c_str()), -1);
    // The refusal comes before any program is started, so not even a prompt would appear.
    EXPECT_EQ(PkexecCalls(), 0);
    EXPECT_EQ(Runs(), 0);
    const std::vector<std::string> lines = Lines(MScratchFolder::Read(Log));
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[2], "Refused: the expected digest is not 32 hexadecimal digits.");
    EXPECT_EQ(lines[3], "FINAL RESULT: -1");
}

TEST_F(PrivilegedScriptTest, AWrongDigestFailsInsideTheElevatedStepAndTheScriptNeverRuns)
{
    const std::string script = WriteScript("repair.sh");
    std::string digest = Digest(script);
    // Swapping one digit keeps the digest well formed, so it passes the format check and is only
    // found wrong by the step that pkexec runs. That step fails on both attempts.
    digest[0] = digest[0] == '0' ? '1' : '0';
    EXPECT_EQ(Runner().Run(script.c_str(), Log.c_str(), digest.c_str()), 1);
    EXPECT_EQ(PkexecCalls(), 2);
    EXPECT_EQ(Runs(), 0);
    const std::string log = MScratchFolder::Read(Log);
    EXPECT_NE(log.find("FALLBACK TO TERMINAL\nTerminal fallback skipped: no display.\nFINAL RESULT: 1\n"), std::string::npos);
}

TEST_F(PrivilegedScriptTest, LowerAndUpperCaseDigestsBothMatch)
{
    const std::string script = WriteScript("repair.sh");
    EXPECT_EQ(Runner().Run(script.c_str(), Log.c_str(), Digest(script).c_str()), 0);
    // The second run uses the same file, so this also relies on a successful pkexec run leaving
    // the script in place.
    EXPECT_EQ(Runner().Run(script.c_str(), Log.c_str(), Upper(Digest(script)).c_str()), 0);
    EXPECT_EQ(Runs(), 2);
}

TEST_F(PrivilegedScriptTest, WithoutALogPathNothingIsLogged)
{
    const std::string script = WriteScript("repair.sh");
    EXPECT_EQ(Runner().Run(script.c_str(), nullptr, Digest(script).c_str()), 0);
    EXPECT_EQ(Runner().Run(script.c_str(), "", Digest(script).c_str()), 0);
    EXPECT_EQ(Runs(), 2);
    EXPECT_FALSE(std::filesystem::exists(Log));
}

TEST_F(PrivilegedScriptTest, TheScriptsOwnExitStatusIsTheResult)
{
    const std::string script = WriteScript("repair.sh", 3);
    Plan("run\nrun\n");
    EXPECT_EQ(Runner().Run(script.c_str(), Log.c_str(), Digest(script).c_str()), 3);
    // A failure of the script itself is retried like a failure of pkexec, so a script that ends
    // with a nonzero status can run twice.
    EXPECT_EQ(Runs(), 2);
}

TEST_F(PrivilegedScriptTest, TheTerminalFallbackWaitsForSudoAndReturnsItsStatus)
{
    MScopedEnvironment display("DISPLAY", ":kestowe-test");
    const std::string script = WriteScript("repair.sh");
    const std::string digest = Digest(script);
    // Both pkexec calls exit with 1 without running the script, so the single run counted below
    // can only come from the terminal.
    Plan("1\n1\n");
    EXPECT_EQ(Runner().Run(script.c_str(), Log.c_str(), digest.c_str()), 0);
    EXPECT_EQ(Runs(), 1);  // ran once, through the terminal's sudo, before Run returned
    EXPECT_EQ(MScratchFolder::Read(Bin + "/terminal.log"), "ran\n");
    EXPECT_FALSE(std::filesystem::exists(script));  // the terminal step removes the original, as it always did
    const std::string log = MScratchFolder::Read(Log);
    EXPECT_NE(log.find("FALLBACK TO TERMINAL\nLaunching Terminal Fallback: " + Bin + "/x-terminal-emulator -e /bin/sh -c "),
              std::string::npos);
    EXPECT_NE(log.find("\nTerminal launch SUCCESS\nFINAL RESULT: 0\n=== END ===\n"), std::string::npos);
}

TEST_F(PrivilegedScriptTest, WithoutATerminalTheFallbackIsSkipped)
{
    MScopedEnvironment display("DISPLAY", ":kestowe-test");
    // DISPLAY is set here, so the missing program is the reason for the skip, and the log names
    // it. The result stays at 1, the status of the failed pkexec calls.
    std::filesystem::remove(Bin + "/x-terminal-emulator");
    const std::string script = WriteScript("repair.sh");
    Plan("1\n1\n");
    EXPECT_EQ(Runner().Run(script.c_str(), Log.c_str(), Digest(script).c_str()), 1);
    EXPECT_NE(MScratchFolder::Read(Log).find("Terminal fallback skipped: no terminal emulator."), std::string::npos);
    EXPECT_EQ(Runs(), 0);
}

TEST_F(PrivilegedScriptTest, AsRootTheStepRunsDirectly)
{
    const std::string script = WriteScript("repair.sh");
    const std::string digest = Digest(script);
    // The stub pkexec is still given in the options, so its count of 0 shows that root bypasses it
    // and starts /bin/sh itself.
    EXPECT_EQ(Runner(true).Run(script.c_str(), Log.c_str(), digest.c_str()), 0);
    EXPECT_EQ(PkexecCalls(), 0);
    EXPECT_EQ(Runs(), 1);
    EXPECT_NE(MScratchFolder::Read(Log).find("OSA source: /bin/sh -c '"), std::string::npos);
}

TEST_F(PrivilegedScriptTest, ProgramsAreNamedByFullPathAndNeverLookedUpThroughPATH)
{
    // Programs of the same names first on PATH record that they ran; the runner must not start them.
    const std::string decoys = Scratch.Home("decoys");
    std::filesystem::create_directories(decoys);
    for (const char* name : {"pkexec", "sudo", "x-terminal-emulator"})
    {
        MScratchFolder::Write(decoys + "/" + name, "#!/bin/sh\necho " + std::string(name) + " >> '" + decoys + "/ran'\nexit 1\n");
        chmod((decoys + "/" + name).c_str(), 0755);
    }
    // The decoys go in front of the old PATH instead of replacing it, since the stubs and Digest
    // still find tools such as cat, sed and md5sum through it.
    MScopedEnvironment path("PATH", (decoys + ":" + std::getenv("PATH")).c_str());
    MScopedEnvironment display("DISPLAY", ":kestowe-test");

    const MPrivilegedScriptRunner::Options system = MPrivilegedScriptRunner::GetDefaultOptions();
    // Only the default paths are compared; the system's own programs are not started here.
    EXPECT_EQ(system.Pkexec, "/usr/bin/pkexec");
    EXPECT_EQ(system.Sudo, "/usr/bin/sudo");
    EXPECT_EQ(system.TerminalEmulator, "/usr/bin/x-terminal-emulator");

    // Through pkexec, then the terminal's sudo: only the programs given by path run.
    const std::string script = WriteScript("repair.sh");
    Plan("1\n1\n");
    EXPECT_EQ(Runner().Run(script.c_str(), Log.c_str(), Digest(script).c_str()), 0);
    EXPECT_EQ(PkexecCalls(), 2);
    EXPECT_EQ(MScratchFolder::Read(Bin + "/terminal.log"), "ran\n");
    EXPECT_EQ(Runs(), 1);

    // A program missing at its path is reported as not started, and nothing else is tried.
    MPrivilegedScriptRunner::Options missing = Stubs();
    missing.Pkexec = Scratch.Home("no-such-folder/pkexec");
    missing.TerminalEmulator = Scratch.Home("no-such-folder/x-terminal-emulator");
    // A new script is needed because the terminal step above removed the first one. Both append to
    // the same output file, so a count still at 1 below means this one did not run.
    const std::string second = WriteScript("second.sh");
    EXPECT_EQ(MPrivilegedScriptRunner(missing).Run(second.c_str(), Log.c_str(), Digest(second).c_str()), -1);
    EXPECT_EQ(Runs(), 1);
    EXPECT_EQ(MScratchFolder::Read(decoys + "/ran"), "");
}

TEST_F(PrivilegedScriptTest, NoCopyOfTheScriptIsLeftBehind)
{
    const std::string script = WriteScript("repair.sh");
    // Other test processes may run their steps at the same time: only copies of this test's
    // script (which names this test's own output file) count.
    auto copies = [this] {
        int count = 0;
        for (const auto& entry : std::filesystem::directory_iterator("/tmp"))
        {
            // rfind with position 0 can match only at the start, so this is a prefix test. Only
            // direct entries of /tmp are visited, not those of its subfolders.
            if (entry.path().filename().string().rfind("stowbay.", 0) != 0)
                continue;
            std::ifstream in(entry.path());
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            // The comparison adds 1 for a match and 0 otherwise. A file that cannot be opened
            // reads as empty text and is not counted.
            count += text.find(Output) != std::string::npos;
        }
        return count;
    };
    EXPECT_EQ(Runner().Run(script.c_str(), Log.c_str(), Digest(script).c_str()), 0);
    std::string wrong = Digest(script);
    // Another valid hexadecimal digit gets the digest past the format check, so the count below
    // covers the failing path as well as the successful one.
    wrong[5] = wrong[5] == 'a' ? 'b' : 'a';
    EXPECT_EQ(Runner().Run(script.c_str(), Log.c_str(), wrong.c_str()), 1);
    EXPECT_EQ(copies(), 0);
}
} // namespace
