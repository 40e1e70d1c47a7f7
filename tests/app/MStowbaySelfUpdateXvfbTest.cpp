// The whole program updating itself on a real X server (Xvfb): an interactive start against
// nginx on the loopback address finds a newer installer, fetches and verifies it, hands its
// package to a fake desktop opener and ends with exit code 0 without showing its main window.
// The test waits for the program's end and for the opener's record; nothing sleeps for a fixed time.

#include "AppProcess.h"

#include "../net/MNetTestEnvironment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

using namespace AppTest;
namespace fs = std::filesystem;

namespace
{
bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}
} // namespace

TEST(MStowbaySelfUpdateXvfb, ANewerInstallerIsOpenedAndTheRunEndsWithZeroWithoutItsWindow)
{
    const char* display = std::getenv("DISPLAY");
    ASSERT_TRUE(display && *display) << "runs under xvfb-run";
    UseSoftwareDrawing();

    // The demo server's files with a newer installer published.
    const std::string served = MNetTest::MakeTempFolder("kestowe-selfupdate-");
    MNetTest::Run(MNetTest::Quote(KESTOWE_DEMO_TOOL) + " server " + MNetTest::Quote(std::string(KESTOWE_SOURCE_DIR) + "/resources/demo") + " " +
                  MNetTest::Quote(served + "/files") + " >/dev/null");
    MNetTest::WriteText(served + "/files/downloads/kestowe/KWSTOWBAYDATABASE.xml",
                        "<KWSTOWBAYDATABASE><kestowe_installers name=\"AVAILABLE_VERSIONS_MAC\">"
                        "<kestowe version=\"03.10\" setupname=\"Kestowe_03_10_setupmac.zip\"/></kestowe_installers></KWSTOWBAYDATABASE>");
    MNetTest::Run("cd " + MNetTest::Quote(served + "/files/kestowe") +
                  " && python3 -c 'import zipfile\nwith zipfile.ZipFile(\"Kestowe_03_10_setupmac.zip\", \"w\") as z: "
                  "z.writestr(\"Kestowe_03_10_setupmac.pkg\", \"the 03.10 package\")'");
    MNetTest::MNginxServer nginx(served + "/nginx", served + "/files", *MNetTest::Net().Certificates);

    // The desktop's opener, first in PATH, records its arguments.
    const std::string opener = std::string(std::getenv("TMPDIR")) + "/opener";
    const std::string record = opener + "/record";
    fs::create_directories(opener);
    WriteFile(opener + "/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"$OPENER_RECORD.part\" && mv \"$OPENER_RECORD.part\" \"$OPENER_RECORD\"\n");
    fs::permissions(opener + "/xdg-open", fs::perms::owner_all);

    // SDL's X11 driver talks to the session bus, whose library keeps its connection data to the
    // end (the test executables suppress the same in tests/common/SDLLeakSettings.cpp).
    const std::string suppressions = std::string(std::getenv("TMPDIR")) + "/leaks.supp";
    WriteFile(suppressions, "leak:libdbus-1.so\n");

    const MRun run = RunApp({}, {{"DISPLAY", display},
                                 {"LSAN_OPTIONS", "suppressions=" + suppressions},
                                 {"KESTOWE_SERVER", nginx.Url("/files")},
                                 {"KESTOWE_CA_FILE", MNetTest::Net().Certificates->CA},
                                 {"PATH", opener + ":" + std::getenv("PATH")},
                                 {"OPENER_RECORD", record}});
    const std::string log = ReadFile(SettingsFolder() + "/log.txt");
    EXPECT_EQ(run.ExitCode, 0) << run.Output << log;
    // The opener runs on its own after the program handed the package over; wait for its record.
    for (int i = 0; i < 1000 && !fs::exists(record); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::string package = std::string(std::getenv("HOME")) + "/Downloads/Kestowe_03_10_setupmac.pkg";
    EXPECT_EQ(ReadFile(record), "1\n" + package + "\n");
    EXPECT_EQ(ReadFile(package), "the 03.10 package");
    EXPECT_TRUE(Contains(log, "Self update setup verified: ")) << log;
    EXPECT_TRUE(Contains(log, "    Extracting file ")) << log;
    EXPECT_FALSE(Contains(log, "Stowbay GUI created successfully.")) << "no main window: " << log;
    std::error_code ignored;
    fs::remove_all(served, ignored);
}
