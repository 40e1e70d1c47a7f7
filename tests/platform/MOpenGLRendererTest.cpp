// The renderer's probe as the window system runs it, with probes of the test's own (small shell
// programs): what each answer means, and that a probe which says something else, says too much,
// fails, is late or hangs gives no answer, is ended and reaped, and gets nothing of the process
// but its environment, an empty standard input and a pipe for its answer; whatever it starts
// ends with it, and holding its output open delays no answer.

#include "platform/MOpenGLRenderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
using Kind = MOpenGLRenderer::Kind;

const char* KindName(Kind kind)
{
    switch (kind)
    {
    case Kind::Accelerated: return "accelerated";
    case Kind::Software: return "software";
    case Kind::Unknown: return "unknown";
    }
    return "";
}

std::string ReadText(const std::string& path)
{
    std::ifstream file(path);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

/** What the process writes to its standard error stream while it lives. */
class StandardError
{
public:
    StandardError()
    {
        std::fflush(stderr);
        char name[] = "/tmp/kestowe-renderer-stderr-XXXXXX";
        File = ::mkstemp(name);
        Path = name;
        Saved = ::dup(STDERR_FILENO);
        ::dup2(File, STDERR_FILENO);
    }
    ~StandardError()
    {
        std::fflush(stderr);
        ::dup2(Saved, STDERR_FILENO);
        ::close(Saved);
        ::close(File);
        ::unlink(Path.c_str());
    }
    std::string Text() const
    {
        std::fflush(stderr);
        return ReadText(Path);
    }

private:
    int File = -1;
    int Saved = -1;
    std::string Path;
};

/** A folder of the test's own probes; the probe options go back to the process's at the end. */
class MOpenGLRendererTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/kestowe-renderer-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        Folder = pattern;
    }
    void TearDown() override
    {
        MOpenGLRenderer::SetOptions(MOpenGLRenderer::GetDefaultOptions());
        std::error_code ignored;
        std::filesystem::remove_all(Folder, ignored);
    }

    /** A probe whose program is the shell text; the answer is asked anew with it. */
    std::string Probe(const std::string& name, const std::string& body, std::chrono::milliseconds timeout = std::chrono::seconds(20))
    {
        const std::string path = Folder + "/" + name;
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        MOpenGLRenderer::SetOptions({path, timeout});
        return path;
    }

    /** True when the process that wrote its id into the file is gone, reaped too (no zombie left). */
    bool IsGone(const std::string& pidFile) const
    {
        const int process = std::atoi(ReadText(pidFile).c_str());
        return process > 0 && ::kill(process, 0) != 0 && errno == ESRCH;
    }

    std::string Folder;
};
} // namespace

TEST(MOpenGLRendererParseTest, OnlyTheWholeLinesTheProbeMayWriteGiveAnAnswer)
{
    struct Case
    {
        std::string Output;
        Kind Expected;
    };
    const std::vector<Case> cases = {
        {"accelerated 1\n", Kind::Accelerated},
        {"accelerated 0\n", Kind::Software},
        {"renderer llvmpipe (LLVM 15.0.6, 256 bits)\n", Kind::Software},
        {"renderer softpipe\n", Kind::Software},
        {"renderer Software Rasterizer\n", Kind::Software},
        {"renderer Mesa DRI SWRAST\n", Kind::Software},
        {"renderer zink (llvmpipe (LLVM 15.0.6, 256 bits))\n", Kind::Software},
        {"renderer AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-18-amd64)\n", Kind::Accelerated},
        {"renderer Mesa Intel(R) UHD Graphics 620 (KBL GT2)\n", Kind::Accelerated},
        {"renderer " + std::string(200, 'x') + "\n", Kind::Accelerated},
        // Anything else.
        {"", Kind::Unknown},
        {"\n", Kind::Unknown},
        {"accelerated 1", Kind::Unknown},
        {"accelerated 2\n", Kind::Unknown},
        {"accelerated  1\n", Kind::Unknown},
        {"Accelerated 1\n", Kind::Unknown},
        {"accelerated 1\r\n", Kind::Unknown},
        {"accelerated 1\n\n", Kind::Unknown},
        {"accelerated 1\naccelerated 1\n", Kind::Unknown},
        {"accelerated 0\nrenderer AMD Radeon\n", Kind::Unknown},
        {std::string("accelerated 1\0\n", 15), Kind::Unknown},
        {"renderer\n", Kind::Unknown},
        {"renderer \n", Kind::Unknown},
        {"renderer  AMD Radeon\n", Kind::Unknown},
        {"renderer AMD Radeon \n", Kind::Unknown},
        {"renderer " + std::string(201, 'x') + "\n", Kind::Unknown},
        {"renderer Radeon\tPro\n", Kind::Unknown},
        {"renderer Radeon \xc3\xa9\n", Kind::Unknown},
        {"vendor Mesa\n", Kind::Unknown},
        {std::string(MOpenGLRenderer::LongestAnswer + 1, 'a'), Kind::Unknown},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KindName(MOpenGLRenderer::ParseAnswer(c.Output)), std::string(KindName(c.Expected))) << '"' << c.Output << '"';
}

TEST(MOpenGLRendererParseTest, AnAnswerIsOneLineOfPrintableTextThatEndsTheOutput)
{
    // Outputs made of the probe's own lines, their parts and stray bytes: whatever the mix, an
    // output that gives an answer is a single line of printable ASCII and its line feed.
    const std::vector<std::string> parts = {"accelerated ", "0", "1", "renderer ", "llvmpipe", "Radeon", " ", "\n", "\r", "\t", std::string(1, '\0'),
                                            "\x7f", "\xc3\xa9", std::string(120, 'x')};
    std::mt19937 random(0xa11);
    int answered = 0;
    for (int round = 0; round < 20000; ++round)
    {
        // Most outputs begin as the probe's lines do and end with a line feed, so that the mix
        // comes close to an answer.
        std::string output = random() % 4 != 0 ? parts[random() % 2 == 0 ? 0 : 3] : std::string();
        for (int count = 1 + static_cast<int>(random() % 4); count > 0; --count)
            output += parts[random() % parts.size()];
        if (random() % 4 != 0)
            output += '\n';
        if (MOpenGLRenderer::ParseAnswer(output) == Kind::Unknown)
            continue;
        ++answered;
        ASSERT_LE(output.size(), MOpenGLRenderer::LongestAnswer) << output;
        ASSERT_EQ(output.back(), '\n') << output;
        for (size_t i = 0; i + 1 < output.size(); ++i)
            ASSERT_TRUE(output[i] >= 0x20 && output[i] <= 0x7e) << "byte " << i << " of \"" << output << '"';
        ASSERT_TRUE(output.starts_with("accelerated ") || output.starts_with("renderer ")) << output;
    }
    EXPECT_GT(answered, 100) << "the mix gave answers too";
}

TEST_F(MOpenGLRendererTest, TheProbesAnswerSaysWhichRendererThereIs)
{
    const std::vector<std::pair<std::string, Kind>> answers = {{"printf 'accelerated 1\\n'", Kind::Accelerated},
                                                               {"printf 'accelerated 0\\n'", Kind::Software},
                                                               {"printf 'renderer llvmpipe (LLVM 15.0.6, 256 bits)\\n'", Kind::Software},
                                                               {"printf 'renderer AMD Radeon RX 6600 (navi23)\\n'", Kind::Accelerated}};
    for (const auto& [body, kind] : answers)
    {
        Probe("probe", body);
        EXPECT_EQ(KindName(MOpenGLRenderer::Get()), std::string(KindName(kind))) << body;
    }
}

TEST_F(MOpenGLRendererTest, TheRendererIsAskedOncePerProcess)
{
    Probe("probe", "echo run >> '" + Folder + "/runs'; printf 'accelerated 1\\n'");
    MOpenGLRenderer::Start();
    MOpenGLRenderer::Start();
    EXPECT_EQ(MOpenGLRenderer::Get(), Kind::Accelerated);
    EXPECT_EQ(MOpenGLRenderer::Get(), Kind::Accelerated);
    MOpenGLRenderer::Start();
    EXPECT_EQ(ReadText(Folder + "/runs"), "run\n");
}

TEST_F(MOpenGLRendererTest, TheProbeGetsNoArgumentNoInputAndNoDescriptorOfTheProcess)
{
    // A descriptor of the process that is not closed on exec (a lock file, a display connection).
    const int inherited = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(inherited, 0);
    ASSERT_EQ(::dup2(inherited, 200), 200);
    ::close(inherited);
    ::setenv("KESTOWE_PROBE_TEST", "seen", 1);
    Probe("probe", "[ $# -eq 0 ] || exit 4\n"
                   "[ -e /proc/$$/fd/200 ] && exit 5\n"
                   "[ \"$(readlink /proc/$$/fd/0)\" = /dev/null ] || exit 6\n"
                   "[ \"$(readlink /proc/$$/fd/2)\" = /dev/null ] || exit 7\n"
                   "[ \"$KESTOWE_PROBE_TEST\" = seen ] || exit 8\n"
                   "printf 'accelerated 1\\n'");
    EXPECT_EQ(MOpenGLRenderer::Get(), Kind::Accelerated) << "the probe's checks held";
    ::unsetenv("KESTOWE_PROBE_TEST");
    ::close(200);
}

TEST_F(MOpenGLRendererTest, AProbeThatFailsHangsOrSaysTooMuchGivesNoAnswerAndIsEndedAndReaped)
{
    struct Case
    {
        const char* Name;
        std::string Body;
        /** What the standard error stream says about it; empty: nothing. */
        const char* Reported;
    };
    const std::string pid = Folder + "/pid";
    const std::vector<Case> cases = {
        {"no OpenGL on the display", "echo $$ > '" + pid + "'; exit 1", nullptr},
        {"an answer and a failure", "echo $$ > '" + pid + "'; printf 'accelerated 1\\n'; exit 3", nullptr},
        {"garbage", "echo $$ > '" + pid + "'; printf 'accelerated yes\\n'", "its answer is not one it may give"},
        {"no end", "echo $$ > '" + pid + "'; exec sleep 600", "it gave no answer in time"},
        {"an answer and no end", "echo $$ > '" + pid + "'; printf 'accelerated 1\\n'; exec sleep 600", "it gave no answer in time"},
        {"an answer without end", "echo $$ > '" + pid + "'; exec yes 'accelerated 1'", "its answer is too long"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Name);
        std::filesystem::remove(pid);
        Probe("probe", c.Body, std::chrono::milliseconds(500));
        StandardError error;
        EXPECT_EQ(KindName(MOpenGLRenderer::Get()), std::string(KindName(Kind::Unknown)));
        EXPECT_TRUE(IsGone(pid)) << "the probe was ended and reaped";
        if (c.Reported)
            EXPECT_NE(error.Text().find(c.Reported), std::string::npos) << error.Text();
        else
            EXPECT_EQ(error.Text(), "");
    }
}

TEST_F(MOpenGLRendererTest, WhateverTheProbeStartedEndsWithItAndHoldingItsOutputDelaysNoAnswer)
{
    // The probe starts processes that keep its standard output open, as a driver's helper might,
    // and then answers and ends, answers and never ends, or runs while nobody asks. An answer
    // counts as soon as its line is whole and the probe has ended, whatever holds the pipe; in
    // every way the probe is ended, its process group ends with it. The test process takes the
    // orphaned children in, so that it learns how each ended.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    struct StopReaping
    {
        ~StopReaping() { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }
    } stopReaping;
    enum class End
    {
        Answers,
        AnswersAndHangs,
        NobodyAsks,
    };
    const std::string children = Folder + "/children";
    for (const End end : {End::Answers, End::AnswersAndHangs, End::NobodyAsks})
    {
        SCOPED_TRACE(end == End::Answers ? "it answers and ends" : end == End::AnswersAndHangs ? "it answers and never ends" : "nobody asks");
        std::filesystem::remove(children);
        Probe("probe",
              "sleep 600 & echo $! >> '" + children + "'\n"
              "sleep 600 & echo $! >> '" + children + "'\n"
              "printf 'accelerated 1\\n'" + std::string(end == End::Answers ? "" : "\nexec sleep 600"),
              end == End::AnswersAndHangs ? std::chrono::milliseconds(500) : std::chrono::seconds(30));
        StandardError error;
        if (end == End::NobodyAsks)
        {
            MOpenGLRenderer::Start();
            const auto started = [&] {
                const std::string ids = ReadText(children);
                return std::count(ids.begin(), ids.end(), '\n') == 2;
            };
            for (int waited = 0; !started(); ++waited)
            {
                ASSERT_LT(waited, 20000) << "the probe started its children";
                ::usleep(1000);
            }
            MOpenGLRenderer::Stop();
        }
        else
        {
            const Kind expected = end == End::Answers ? Kind::Accelerated : Kind::Unknown;
            EXPECT_EQ(KindName(MOpenGLRenderer::Get()), std::string(KindName(expected)));
            if (end == End::Answers)
            {
                EXPECT_EQ(error.Text(), "") << "nothing to say about it";
            }
        }
        std::istringstream ids(ReadText(children));
        int count = 0;
        for (pid_t child = 0; ids >> child; ++count)
        {
            int status = 0;
            pid_t reaped = 0;
            for (int waited = 0; (reaped = ::waitpid(child, &status, WNOHANG)) == 0; ++waited)
            {
                ASSERT_LT(waited, 20000) << "child " << child << " ends";
                ::usleep(1000);
            }
            ASSERT_EQ(reaped, child);
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "child " << child << " was ended with the probe's group";
        }
        EXPECT_EQ(count, 2);
    }
}

TEST_F(MOpenGLRendererTest, AProbeThatCannotBeStartedGivesNoAnswerAndSaysSo)
{
    MOpenGLRenderer::SetOptions({Folder + "/missing", std::chrono::seconds(2)});
    StandardError error;
    EXPECT_EQ(MOpenGLRenderer::Get(), Kind::Unknown);
    EXPECT_NE(error.Text().find("its program cannot be started"), std::string::npos) << error.Text();
    // Without a probe at all nothing is started and nothing said.
    MOpenGLRenderer::SetOptions({"", std::chrono::seconds(2)});
    StandardError quiet;
    EXPECT_EQ(MOpenGLRenderer::Get(), Kind::Unknown);
    EXPECT_EQ(quiet.Text(), "");
}

TEST_F(MOpenGLRendererTest, AProbeNobodyAskedIsEndedWithTheRun)
{
    const std::string pid = Folder + "/pid";
    Probe("probe", "echo $$ > '" + pid + "'; exec sleep 600");
    MOpenGLRenderer::Start();
    // The probe writes its id as it starts; a run that ends before its first window stops it.
    for (int waited = 0; ReadText(pid).find('\n') == std::string::npos; ++waited)
    {
        ASSERT_LT(waited, 20000) << "the probe started";
        ::usleep(1000);
    }
    MOpenGLRenderer::Stop();
    EXPECT_TRUE(IsGone(pid));
}

TEST(MOpenGLRendererOptionsTest, TheProbeLiesBesideTheExecutable)
{
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    EXPECT_EQ(MOpenGLRenderer::GetDefaultOptions().Program, self.substr(0, self.rfind('/') + 1) + MOpenGLRenderer::ProbeName);
}
