/*
 * Drives the privileged runner with stub programs in a scratch folder and checks its result, the
 * calls it makes and the text of its log. A test plans how each pkexec call ends, writes a small
 * program to run, calls Run, and then reads back the files that the stubs and the program left
 * behind. Those files are the only link between the child processes and the assertions: a call
 * counter, recorded arguments, one "ran" line per run, and the log. Together the tests follow the
 * runner from pkexec through one retry to the terminal, with the cases that end that path early.
 */
#include "platform/MPrivilegedRun.h"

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
class PrivilegedRunTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Bin = Scratch.Home("bin");
        std::filesystem::create_directories(Bin);
        // The stub numbers its calls in a file beside itself, and call n obeys line n of the plan.
        // With the plan "127\nrun\n" the first call exits with 127 and the second becomes the
        // requested program through exec, so that program's own status is what the runner sees. A
        // missing plan, or one with too few lines, also means run.
        WriteProgram("pkexec",
                     "#!/bin/sh\n"
                     "dir=$(dirname \"$0\")\n"
                     "n=$(cat \"$dir/pkexec.count\" 2>/dev/null || echo 0); n=$((n + 1)); echo $n > \"$dir/pkexec.count\"\n"
                     "printf '%s\\0' \"$@\" > \"$dir/pkexec.args.$n\"\n"
                     "plan=$(sed -n \"${n}p\" \"$dir/pkexec.plan\" 2>/dev/null)\n"
                     "if [ -z \"$plan\" ] || [ \"$plan\" = run ]; then exec \"$@\"; fi\n"
                     "exit \"$plan\"\n");
        WriteProgram("sudo", "#!/bin/sh\nexec \"$@\"\n");
        // The requested command is the script's last one, so its exit status becomes the
        // terminal's. The log line is written before the command starts and so counts launches,
        // even when the command fails.
        WriteProgram("x-terminal-emulator",
                     "#!/bin/sh\n"
                     "echo ran >> \"$(dirname \"$0\")/terminal.log\"\n"
                     "[ \"$1\" = -e ] && shift\n"
                     "\"$@\"\n");
        Output = Scratch.Home("output.txt");
        Log = Scratch.Home("privileged.log");
    }

    void WriteProgram(const std::string& name, const std::string& text)
    {
        MScratchFolder::Write(Bin + "/" + name, text);
        chmod((Bin + "/" + name).c_str(), 0755);
    }

    /**
     * Writes a program that appends "ran" to the output file, its argument vector (each argument
     * ended by a zero byte) to the arguments file, and exits with `status`; returns its path.
     */
    std::string WriteProgramToRun(const std::string& name, int status = 0)
    {
        // Every program made here appends to the same two files, so a test that makes several
        // reads their runs added together. Started without arguments, printf still applies its
        // format once and leaves a single zero byte, which reads back as one empty argument.
        const std::string path = Scratch.Home(name);
        MScratchFolder::Write(path, "#!/bin/sh\nprintf '%s\\0' \"$@\" >> '" + Output + ".args'\necho ran >> '" + Output + "'\nexit " +
                                        std::to_string(status) + "\n");
        chmod(path.c_str(), 0755);
        return path;
    }

    // Writing a plan does not reset the call counter. A second plan in the same test must
    // therefore begin with lines for the calls already made.
    void Plan(const std::string& lines) { MScratchFolder::Write(Bin + "/pkexec.plan", lines); }

    int PkexecCalls() const
    {
        const std::string text = MScratchFolder::Read(Bin + "/pkexec.count");
        // No counter file reads as empty text, which means that pkexec was not called. Otherwise
        // stoi stops at the line feed, so "2\n" gives 2.
        return text.empty() ? 0 : std::stoi(text);
    }

    /** The arguments of a file of zero-ended arguments. */
    static std::vector<std::string> Arguments(const std::string& text)
    {
        // The zero byte ends an argument rather than separating two, which keeps empty arguments
        // visible: "a\0\0" gives {"a", ""}. Text after the last zero byte is dropped.
        std::vector<std::string> arguments;
        std::string current;
        for (char c : text)
        {
            if (c == 0)
            {
                arguments.push_back(current);
                current.clear();
            }
            else
                current += c;
        }
        return arguments;
    }

    std::vector<std::string> PkexecArguments(int call) const { return Arguments(MScratchFolder::Read(Bin + "/pkexec.args." + std::to_string(call))); }

    static std::vector<std::string> Lines(const std::string& text)
    {
        std::vector<std::string> lines;
        std::istringstream stream(text);
        for (std::string line; std::getline(stream, line);)
            lines.push_back(line);
        return lines;
    }

    MPrivilegedRunner::Options Stubs(bool root = false) const
    {
        // The values are matched by position, and the three paths have the same type, so swapping
        // two of them would still compile and make the runner start the wrong stub.
        return {root, std::chrono::milliseconds(0), Bin + "/pkexec", Bin + "/sudo", Bin + "/x-terminal-emulator"};
    }

    MPrivilegedRunner Runner(bool root = false) const { return MPrivilegedRunner(Stubs(root)); }

    int Runs() const { return static_cast<int>(Lines(MScratchFolder::Read(Output)).size()); }

    MScratchFolder Scratch;
    std::string Bin, Output, Log;
    // The basic setting for each test is one without a display, so that two failed pkexec calls
    // end the run. Tests that concern the terminal set DISPLAY themselves in a local object.
    MScopedEnvironment NoDisplay{"DISPLAY", nullptr};
};

TEST_F(PrivilegedRunTest, SuccessWritesTheExactLogBlock)
{
    const std::string program = WriteProgramToRun("repair");
    EXPECT_EQ(Runner().Run({program, "/repair", "a list"}, Log.c_str()), 0);
    EXPECT_EQ(Runs(), 1);
    // Only the argument with a space is quoted in the logged command; plain words stay bare.
    EXPECT_EQ(Lines(MScratchFolder::Read(Log)),
              (std::vector<std::string>{"=== RunWithPrivileges START ===", "Program: " + program, "OSA source: " + Bin + "/pkexec " + program + " /repair 'a list'",
                                        "OSA SUCCESS", "FINAL RESULT: 0", "=== END ==="}));
    EXPECT_EQ(PkexecArguments(1), (std::vector<std::string>{program, "/repair", "a list"}));
}

TEST_F(PrivilegedRunTest, AHostileArgumentReachesTheProgramAsOneArgument)
{
    // Were an argument ever read by a shell, "kestowe-pwned" would appear in the working folder.
    const std::string hostile = "it's \"q\" \\ $(touch kestowe-pwned) `touch kestowe-pwned`\nline; touch kestowe-pwned";
    // The program's own path carries an apostrophe, spaces and a command substitution too, so the
    // first word is tested as well as the arguments. The empty last argument must also survive.
    const std::string program = WriteProgramToRun("it's a $(program)");
    EXPECT_EQ(Runner().Run({program, hostile, ""}, Log.c_str()), 0);
    EXPECT_EQ(Runs(), 1);
    EXPECT_FALSE(std::filesystem::exists("kestowe-pwned"));
    EXPECT_EQ(Arguments(MScratchFolder::Read(Output + ".args")), (std::vector<std::string>{hostile, ""}));
    // The log quotes the words as a shell would read them back.
    const std::string log = MScratchFolder::Read(Log);
    // Inside single quotes an apostrophe is written by closing the quotes, adding an escaped one
    // and opening them again, so it's becomes 'it'\''s'.
    EXPECT_NE(log.find("/it'\\''s a $(program)'"), std::string::npos) << log;
}

TEST_F(PrivilegedRunTest, DismissedPromptGivesMinus128WithoutRetryOrTerminal)
{
    // With a display set and a terminal stub in place the fallback would be possible, so its
    // absence below comes from the dismissal alone. Status 126 is what pkexec gives when the user
    // closes the prompt.
    MScopedEnvironment display("DISPLAY", ":kestowe-test");
    Plan("126\n");
    EXPECT_EQ(Runner().Run({WriteProgramToRun("repair")}, Log.c_str()), -128);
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

TEST_F(PrivilegedRunTest, AFailureIsRetriedOnceAndASecondSuccessCounts)
{
    Plan("127\nrun\n");
    EXPECT_EQ(Runner().Run({WriteProgramToRun("repair")}, Log.c_str()), 0);
    EXPECT_EQ(PkexecCalls(), 2);
    EXPECT_EQ(Runs(), 1);
    const std::vector<std::string> lines = Lines(MScratchFolder::Read(Log));
    // Ten lines are the six of a plain success plus four for the failed attempt: its failure, its
    // error, the retry notice and the second source line.
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[3], "OSA FAILED");
    EXPECT_EQ(lines[4], "Error: exit status 127");
    EXPECT_EQ(lines[5], "Retrying OSA...");
    EXPECT_EQ(lines[6].rfind("OSA source: " + Bin + "/pkexec ", 0), 0u);
    EXPECT_EQ(lines[7], "OSA SUCCESS");
    EXPECT_EQ(lines[8], "FINAL RESULT: 0");
}

TEST_F(PrivilegedRunTest, AnEmptyCommandOrAProgramWithoutItsAbsolutePathRunsNothing)
{
    WriteProgramToRun("repair");
    const std::vector<std::vector<std::string>> cases = {{}, {""}, {"repair"}, {"./repair", "x"}, {"bin/pkexec"}};
    // The folder that holds "repair" is put first on PATH, so a runner that looked up bare names
    // would find the program and run it.
    MScopedEnvironment path("PATH", (Scratch.Home() + ":" + std::getenv("PATH")).c_str());
    for (const auto& command : cases)
        EXPECT_EQ(Runner().Run(command, Log.c_str()), -1);
    EXPECT_EQ(PkexecCalls(), 0);
    EXPECT_EQ(Runs(), 0);
    const std::vector<std::string> lines = Lines(MScratchFolder::Read(Log));
    // Five refused commands share one log, so the count is only a lower bound, and the lines
    // checked are those of the first block.
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[2], "Refused: the program is not given by an absolute path.");
    EXPECT_EQ(lines[3], "FINAL RESULT: -1");
}

TEST_F(PrivilegedRunTest, WithoutALogPathNothingIsLogged)
{
    const std::string program = WriteProgramToRun("repair");
    EXPECT_EQ(Runner().Run({program}, nullptr), 0);
    EXPECT_EQ(Runner().Run({program}, ""), 0);
    EXPECT_EQ(Runs(), 2);
    EXPECT_FALSE(std::filesystem::exists(Log));
}

TEST_F(PrivilegedRunTest, TheProgramsOwnExitStatusIsTheResult)
{
    // Status 3 comes from the program, not from pkexec, yet it is retried like any other failure.
    // A program that fails is therefore run twice before its status is returned.
    Plan("run\nrun\n");
    EXPECT_EQ(Runner().Run({WriteProgramToRun("repair", 3)}, Log.c_str()), 3);
    EXPECT_EQ(Runs(), 2);
}

TEST_F(PrivilegedRunTest, TheTerminalFallbackWaitsForSudoAndReturnsItsStatus)
{
    MScopedEnvironment display("DISPLAY", ":kestowe-test");
    const std::string program = WriteProgramToRun("repair");
    // Both pkexec attempts must fail before the terminal is tried. This route goes through /bin/sh
    // -c, so the space and the apostrophe in the arguments show that they arrive whole there too.
    Plan("1\n1\n");
    EXPECT_EQ(Runner().Run({program, "a b", "it's"}, Log.c_str()), 0);
    EXPECT_EQ(Runs(), 1);  // ran once, through the terminal's sudo, before Run returned
    EXPECT_EQ(Arguments(MScratchFolder::Read(Output + ".args")), (std::vector<std::string>{"a b", "it's"}));
    EXPECT_EQ(MScratchFolder::Read(Bin + "/terminal.log"), "ran\n");
    const std::string log = MScratchFolder::Read(Log);
    EXPECT_NE(log.find("FALLBACK TO TERMINAL\nLaunching Terminal Fallback: " + Bin + "/x-terminal-emulator -e /bin/sh -c "),
              std::string::npos);
    EXPECT_NE(log.find("\nTerminal launch SUCCESS\nFINAL RESULT: 0\n=== END ===\n"), std::string::npos);

    // A failure in the terminal is the result.
    const std::string failing = WriteProgramToRun("failing", 4);
    // The first Run used calls 1 and 2, so this one makes calls 3 and 4. Four lines are needed:
    // with only two, the third call would find no plan and run the program through pkexec.
    Plan("1\n1\n1\n1\n");
    EXPECT_EQ(Runner().Run({failing}, Log.c_str()), 4);
}

TEST_F(PrivilegedRunTest, WithoutATerminalTheFallbackIsSkipped)
{
    MScopedEnvironment display("DISPLAY", ":kestowe-test");
    std::filesystem::remove(Bin + "/x-terminal-emulator");
    Plan("1\n1\n");
    // With no terminal to start, the status of the failed pkexec attempts stays the result.
    EXPECT_EQ(Runner().Run({WriteProgramToRun("repair")}, Log.c_str()), 1);
    EXPECT_NE(MScratchFolder::Read(Log).find("Terminal fallback skipped: no terminal emulator."), std::string::npos);
    EXPECT_EQ(Runs(), 0);
}

TEST_F(PrivilegedRunTest, AsRootTheProgramRunsDirectly)
{
    const std::string program = WriteProgramToRun("repair");
    EXPECT_EQ(Runner(true).Run({program, "x"}, Log.c_str()), 0);
    EXPECT_EQ(PkexecCalls(), 0);
    EXPECT_EQ(Runs(), 1);
    // As root the logged command begins with the program itself, with no pkexec in front.
    EXPECT_NE(MScratchFolder::Read(Log).find("OSA source: " + program + " x\n"), std::string::npos);
}

TEST_F(PrivilegedRunTest, ProgramsAreNamedByFullPathAndNeverLookedUpThroughPATH)
{
    // Programs of the same names first on PATH record that they ran; the runner must not start them.
    const std::string decoys = Scratch.Home("decoys");
    std::filesystem::create_directories(decoys);
    for (const char* name : {"pkexec", "sudo", "x-terminal-emulator"})
    {
        MScratchFolder::Write(decoys + "/" + name, "#!/bin/sh\necho " + std::string(name) + " >> '" + decoys + "/ran'\nexit 1\n");
        chmod((decoys + "/" + name).c_str(), 0755);
    }
    MScopedEnvironment path("PATH", (decoys + ":" + std::getenv("PATH")).c_str());
    MScopedEnvironment display("DISPLAY", ":kestowe-test");

    // The defaults are read while the decoys lead PATH, so a lookup by name would show up here as
    // a path in the decoy folder.
    const MPrivilegedRunner::Options system = MPrivilegedRunner::GetDefaultOptions();
    EXPECT_EQ(system.Pkexec, "/usr/bin/pkexec");
    EXPECT_EQ(system.Sudo, "/usr/bin/sudo");
    EXPECT_EQ(system.TerminalEmulator, "/usr/bin/x-terminal-emulator");

    // Through pkexec, then the terminal's sudo: only the programs given by path run.
    Plan("1\n1\n");
    EXPECT_EQ(Runner().Run({WriteProgramToRun("repair")}, Log.c_str()), 0);
    EXPECT_EQ(PkexecCalls(), 2);
    EXPECT_EQ(MScratchFolder::Read(Bin + "/terminal.log"), "ran\n");
    EXPECT_EQ(Runs(), 1);

    // A program missing at its path is reported as not started, and nothing else is tried.
    MPrivilegedRunner::Options missing = Stubs();
    // The sudo stub keeps its valid path, and the run count must stay at 1, so the second program
    // was not started by that way either.
    missing.Pkexec = Scratch.Home("no-such-folder/pkexec");
    missing.TerminalEmulator = Scratch.Home("no-such-folder/x-terminal-emulator");
    EXPECT_EQ(MPrivilegedRunner(missing).Run({WriteProgramToRun("second")}, Log.c_str()), -1);
    EXPECT_EQ(Runs(), 1);
    // The decoys append their names to this one file, so empty text covers all three programs and
    // both runs above.
    EXPECT_EQ(MScratchFolder::Read(decoys + "/ran"), "");
}
} // namespace
