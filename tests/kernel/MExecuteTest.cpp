/*
 * Runs small shell scripts through the MFile launch calls and checks what reaches them. Each
 * script writes its report into the scratch home folder, where the test reads it back and compares
 * it byte for byte. Programs started directly are judged by their wait status, while the desktop
 * opener is replaced by a script placed first on PATH, whose report has to be polled for.
 */
#include "kernel/MFile.h"

#include "kernel/MStringList.h"

#include "MFileTestHelpers.h"

#include <chrono>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

namespace
{
using Lib = MScratchFolder;

void WriteScript(const std::string& native, const std::string& body)
{
    Lib::Write(native, "#!/bin/sh\n" + body + "\n");
    chmod(native.c_str(), 0755);
}

/** Waits until a detached child has written its report (the opener does not wait for it). */
std::string AwaitFile(const std::string& native)
{
    // The marker is looked for rather than the report itself, which exists as soon as the script
    // opens it and could be read half written. After 500 waits of 10 ms, about five seconds, the
    // read goes ahead anyway.
    for (int i = 0; i < 500 && !std::filesystem::exists(native + ".done"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return Lib::Read(native);
}

TEST(MExecuteTest, ExecuteFileRunsProgramsWithoutAShell)
{
    MScratchFolder scratch;
    WriteScript(scratch.Home("exit3"), "exit 3");
    // The result is a raw wait status, not the exit code, so it needs the W macros: exit 3 arrives
    // as 3 << 8, that is 768.
    const int status = MFile::ExecuteFile(Lib::Library(scratch.Home("exit3")), nullptr, MStringT<60>(), 1);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
    EXPECT_EQ(MessageOf([] { MFile::ExecuteFile(MStringT<60>("~/no-such-program"), nullptr, MStringT<60>(), 1); }),
              "Could not execute file \"~/no-such-program\".");
    // With 0 as the last argument the same missing program yields 0 instead of the exception that
    // 1 brings.
    EXPECT_EQ(MFile::ExecuteFile(MStringT<60>("~/no-such-program"), nullptr, MStringT<60>(), 0), 0);

    WriteScript(scratch.Home("args"), "pwd > \"$HOME/out\"; printf '%s\\n' \"$@\" >> \"$HOME/out\"");
    MFile::CreatePath(MStringT<60>("~/work"));
    // Each text would be split, unquoted or executed if a shell saw it; the two touch commands
    // would then leave files behind as evidence.
    const MStringList arguments{MStringT<60>("a \"quoted\" 'word'"), MStringT<60>("$(touch $HOME/pwned)"), MStringT<60>("`touch $HOME/pwned2`; touch x"),
                                MStringT<60>(u"gr\u00FC\u00DFe")};
    EXPECT_EQ(MFile::ExecuteFile(Lib::Library(scratch.Home("args")), &arguments, MStringT<60>("~/work"), 1), 0);
    // The first line is the working folder from pwd, then one line per argument. The literal is
    // split before the final e because \x9F would otherwise take it in as another hex digit.
    EXPECT_EQ(Lib::Read(scratch.Home("out")),
              scratch.Home("work") + "\na \"quoted\" 'word'\n$(touch $HOME/pwned)\n`touch $HOME/pwned2`; touch x\ngr\xC3\xBC\xC3\x9F" "e\n");
    EXPECT_FALSE(std::filesystem::exists(scratch.Home("pwned")));
    EXPECT_FALSE(std::filesystem::exists(scratch.Home("pwned2")));

    EXPECT_EQ(MFile::ExecuteShell(MStringT<60>("exit 0")), 0);
    EXPECT_EQ(WEXITSTATUS(MFile::ExecuteShell(MStringT<60>("exit 4"))), 4);
}

TEST(MExecuteTest, DesktopOpenerGetsOneCheckedArgument)
{
    MScratchFolder scratch;
    const char* path = std::getenv("PATH");
    // Copied because the setenv below may invalidate the pointer getenv returned.
    const std::string savedPath = path ? path : "";
    WriteScript(scratch.Home("bin/xdg-open"), "printf '%s|%s' \"$#\" \"$1\" > \"$HOME/opened\"; touch \"$HOME/opened.done\"");
    // The old path stays behind the script's folder, since the script still has to find touch.
    setenv("PATH", (scratch.Home("bin") + ":" + savedPath).c_str(), 1);
    const auto opened = [&](auto&& open) {
        std::filesystem::remove(scratch.Home("opened"));
        // A marker left from the previous call would end the wait at once.
        std::filesystem::remove(scratch.Home("opened.done"));
        open();
        return AwaitFile(scratch.Home("opened"));
    };

    EXPECT_EQ(opened([] { MFile::ExecuteWWW(MStringT<60>("/Users/x/a \"b\".html")); }), "1|file://" + scratch.Root("Users/x/a%20%22b%22.html"));
    EXPECT_EQ(opened([] { EXPECT_TRUE(MFile::ExecuteWWW(MStringT<60>("https://example.com/?q=1&r=2"))); }), "1|https://example.com/?q=1&r=2");
    // "file:" addresses reach the same files as paths do.
    const std::pair<const char*, std::string> files[] = {
        {"file:///Library/Help/a%20b.html#top", "file://" + scratch.Root("Library/Help/a%20b.html#top")},
        {"FILE://localhost/Users/x/../y.html", "file://" + scratch.Root("Users/y.html")},
        {"file:/Applications/Tool.app", "file://" + scratch.Root("Applications/Tool.app")},
        {"file:///tmp/page.html", "file:///tmp/page.html"},
    };
    // The ".." is resolved before the scratch root is put in front, so /Users/x/../y.html becomes
    // Users/y.html, while /tmp stays where it is.
    for (const auto& [address, target] : files)
        EXPECT_EQ(opened([&] { MFile::ExecuteWWW(MStringT<60>(address)); }), "1|" + target) << address;
    // Left unescaped, the & would end the subject field early.
    EXPECT_EQ(opened([] { MFile::ExecuteMail(MStringT<60>("info@example.com"), MStringT<60>("Hi & bye?")); }),
              "1|mailto:info@example.com?subject=Hi%20%26%20bye%3F");
    EXPECT_EQ(opened([] { MFile::ExecuteMail(MStringT<60>("a b@example.com"), MStringT<60>()); }), "1|mailto:a%20b@example.com?subject=");
    EXPECT_EQ(opened([] { MFile::ExecuteBrowser(MStringT<60>("~/a \"$(touch x)\"")); }), "1|" + scratch.Home("a \"$(touch x)\""));
    MFile::CreatePath(MStringT<60>("/Applications/Tool.app"));
    EXPECT_EQ(opened([] { EXPECT_EQ(MFile::ExecuteFile(MStringT<60>("/Applications/Tool.app"), nullptr, MStringT<60>(), 1), 0); }),
              "1|" + scratch.Root("Applications/Tool.app"));

    // Addresses of other kinds and empty texts never reach the opener.
    std::filesystem::remove(scratch.Home("opened"));
    std::filesystem::remove(scratch.Home("opened.done"));
    for (const char* address : {"", "javascript:alert(1)", "--help", "file://elsewhere/Library/x.html", "file:///Library/../../etc/passwd",
                                "/Library/../../etc/passwd", "file:relative.html"})
        EXPECT_FALSE(MFile::ExecuteWWW(MStringT<60>(address))) << address;
    // The opener runs detached, so a missing report right after the refused calls would prove
    // little. This accepted call gives the wait something to end on, and the report must be its
    // own.
    MFile::ExecuteBrowser(MStringT<60>("~/marker"));
    EXPECT_EQ(AwaitFile(scratch.Home("opened")), "1|" + scratch.Home("marker"));

    // Without an opener on the search path the caller learns that nothing was opened.
    setenv("PATH", scratch.Home("no-such-folder").c_str(), 1);
    EXPECT_FALSE(MFile::ExecuteWWW(MStringT<60>("https://example.com/")));
    // The environment belongs to the whole process, so later tests would inherit the changed path.
    setenv("PATH", savedPath.c_str(), 1);
}
} // namespace
