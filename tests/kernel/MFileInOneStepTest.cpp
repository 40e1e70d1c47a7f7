/*
 * Checks on real files that a write puts a whole file at its name in one step, that a sweep takes
 * the temporaries of writers that no longer run, and that a store which cannot be read is set
 * aside. The tests call the library and compare folder listings, messages and the order of system
 * calls with what they expect. To see that order, the end of the code defines fsync, renameat,
 * linkat, fstatat and kill itself and passes the calls on to the kernel. What these functions
 * record or pretend is state shared by the whole process: scoped MSystemCallSeam objects switch it
 * on and their destructors switch it off. Such an object must therefore be made before the call it
 * watches and outlive it.
 */
#include "kernel/MFile.h"

#include "kernel/MDamagedFile.h"
#include "kernel/MDigestStream.h"
#include "kernel/MException.h"
#include "kernel/MFileStream.h"
#include "kernel/MStringList.h"
#include "kernel/MXmlItem.h"

#include "../common/MEntriesAtAName.h"
#include "../common/MImmutable.h"
#include "../common/MNameEvents.h"
#include "../common/MOtherAccount.h"
#include "../common/MTemporaries.h"
#include "MFileTestHelpers.h"
#include "MStringTestHelpers.h"
#include "MSystemCallSeam.h"

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using Lib = MScratchFolder;

// Gives the names directly inside the folder, hidden ones included, so that a comparison with an
// exact list also shows a temporary left behind. A missing folder makes the iterator throw.
std::vector<std::string> FolderEntries(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // The iterator gives entries in no set order. Sorted, they can be compared with a literal
    // list, which must be in byte order too: names with a leading dot come before letters.
    std::sort(names.begin(), names.end());
    return names;
}

/**
 * The folder "Shared" below the scratch root with the permission bits `mode`: the scratch folders
 * it lies in are root's own, and another account may pass through them.
 */
std::string MakeSharedFolder(const MScratchFolder& scratch, mode_t mode)
{
    const std::string shared = scratch.Root("Shared");
    // Creating a folder applies the process's umask, so the exact bits, such as 0777 or 01777, are
    // set by a chmod of their own, which no umask touches.
    fs::create_directories(shared);
    MOtherAccount::LetOthersReach(scratch.Root());
    ::chmod(shared.c_str(), mode);
    return shared;
}

/** Runs `work` in a child process that is nobody, without root's groups, and returns its exit status. */
template <class Work>
int AsNobody(Work&& work)
{
    // A failed expectation inside a child process would not reach the parent's test result. The
    // callers therefore return a number, 0 for success and others for the check that failed, and
    // the parent expects 0.
    return MOtherAccount::InChildAs(MOtherAccount::Nobody, work);
}

// Writes each text twice: the first call must report a change and the second none. The exact
// listing at the end then shows that neither the replaced file, the replaced link nor the skipped
// writes left an entry behind.
TEST(MFileInOneStepTest, AWriteReplacesTheFileWholeAndLeavesNothingBeside)
{
    MScratchFolder scratch;
    Lib::Write(scratch.Home("a.xml"), "old");
    // A link at the name is replaced, never written through.
    Lib::Write(scratch.Home("outside"), "canary");
    fs::create_symlink(scratch.Home("outside"), scratch.Home("linked.xml"));

    // Each durability writes a change and leaves bytes the file holds already as they stand,
    // and says which it did.
    int round = 0;
    for (const MDurability durability : {MDurability::WrittenBack, MDurability::WaitForDisk, MDurability::WaitForDiskWhenChanged})
    {
        // The counter gives each durability bytes the file does not hold yet: "new 1" over "old",
        // then "new 2", then "new 3". With one fixed text the second round would find its bytes
        // there already, and the EXPECT_TRUE would fail.
        const std::string text = "new " + std::to_string(++round);
        EXPECT_TRUE(MFile::WriteInOneStep(MStringT<60>("~/a.xml"), text.data(), static_cast<long long>(text.size()), durability));
        EXPECT_EQ(Lib::Read(scratch.Home("a.xml")), text);
        // The same bytes once more: the return value tells a skipped write from a real one, which
        // the content alone could not show.
        EXPECT_FALSE(MFile::WriteInOneStep(MStringT<60>("~/a.xml"), text.data(), static_cast<long long>(text.size()), durability));
        EXPECT_EQ(Lib::Read(scratch.Home("a.xml")), text);
    }
    MFile::WriteInOneStep(MStringT<60>("~/linked.xml"), [](MStream& file) { file.Write("text", 4); });
    // Asks about the entry itself. A write through the link would have left the link here and put
    // "text" into "outside", which the canary below would show.
    EXPECT_FALSE(fs::is_symlink(scratch.Home("linked.xml")));
    EXPECT_EQ(Lib::Read(scratch.Home("linked.xml")), "text");
    EXPECT_EQ(Lib::Read(scratch.Home("outside")), "canary");
    EXPECT_EQ(FolderEntries(scratch.Home()), (std::vector<std::string>{"a.xml", "linked.xml", "outside"}));
}

// Three ways to end a write early share one check at the end: "a.xml" must still hold "old" and be
// the only entry of the folder.
TEST(MFileInOneStepTest, AFailedOrAbandonedWriteKeepsTheOldFileAndRemovesItsTemporary)
{
    MScratchFolder scratch;
    Lib::Write(scratch.Home("a.xml"), "old");
    // The form of the writer that takes a folder's descriptor and an entry name needs a folder
    // opened beforehand. O_DIRECTORY makes the open fail on anything else.
    const int folder = ::open(scratch.Home().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    std::string seen;

    // The writer throws; the writer gives up; the step before the rename throws.
    EXPECT_EQ(MessageOf([&] {
                  // Four bytes are written before the throw, so there is something to clean up.
                  // The message must arrive as it was thrown, with nothing added, because the
                  // temporary could be removed.
                  MFile::WriteInOneStep(MStringT<60>("~/a.xml"), [](MStream& file) {
                      file.Write("half", 4);
                      throw MException::StreamFailure("disk full");
                  });
              }),
              "disk full");
    MFile::InOneStep how;
    // Returning false gives the write up: the call returns false and throws nothing, although
    // bytes were written already.
    EXPECT_FALSE(MFile::WriteInOneStep(folder, "a.xml", MStringT<60>("~/a.xml"), how, [&](MFileStream& file) {
        // The temporary is there while the writer writes, named after this process.
        for (const std::string& name : TemporariesIn(scratch.Home(), "a.xml"))
            seen = name;
        file.Write("half", 4);
        return false;
    }));
    // The name seen during the write is parsed by the same function the sweep uses, so this ties
    // the writer's naming to the sweep's reading of it.
    long long writer = 0;
    EXPECT_EQ(MFile::GetTemporaryTarget(seen, writer), "a.xml") << seen;
    EXPECT_EQ(writer, ::getpid());
    // The hook runs after the writer has returned true and before the file is replaced. A throw
    // here shows that even a completed temporary is dropped and the old file kept.
    how.BeforeReplace = [](int, const std::string&) { throw MException::StreamFailure("stopped"); };
    EXPECT_EQ(MessageOf([&] { MFile::WriteInOneStep(folder, "a.xml", MStringT<60>("~/a.xml"), how, [](MFileStream&) { return true; }); }),
              "stopped");
    ::close(folder);
    // Checked once for the three failures above, as none of them may change the file or add an
    // entry.
    EXPECT_EQ(Lib::Read(scratch.Home("a.xml")), "old");
    EXPECT_EQ(FolderEntries(scratch.Home()), std::vector<std::string>{"a.xml"});

    // A folder that is not there, and a path without a file name, say so.
    EXPECT_EQ(MessageOf([] { MFile::WriteInOneStep(MStringT<60>("~/missing/a.xml"), "x", 1); }),
              "Cannot create the file " + scratch.Home("missing/a.xml") + ". (No such file or directory)");
    // An empty path has no last part to write to, so it gets a message of its own instead of a
    // system error.
    EXPECT_EQ(MessageOf([] { MFile::WriteInOneStep(MStringT<60>(""), "x", 1); }), "A file without a name cannot be written.");
}

// The counterpart of the test before: here the temporary cannot be removed, so each failure has to
// carry a second sentence that tells what stays and why. It needs a file system with the
// append-only flag and is skipped where the flag cannot be set.
TEST(MFileInOneStepTest, AWriteThatCannotRemoveItsTemporarySaysSoWithItsFailure)
{
    // An append-only folder takes the temporary but lets it neither be renamed over the file nor
    // removed: each write, failed or abandoned, says what it left, in one sentence for every
    // write of the file by this process.
    MScratchFolder scratch;
    const std::string folder = scratch.Home("appending");
    fs::create_directories(folder);
    Lib::Write(folder + "/a.xml", "old");
    // Declared after `scratch` and so destroyed before it. While a folder has this flag its
    // entries cannot be unlinked, which would also stop a clean-up of the scratch folder.
    const MImmutable appending(folder, FS_APPEND_FL);
    if (!appending.Made())
        GTEST_SKIP() << "no append-only folders here (needs root and a file system that has them)";
    // The number of the temporary is given as `*`. The two rounds below leave files with different
    // numbers, yet expect exactly the same text.
    const std::string left = " What it wrote stays beside it as \".a.xml." + std::to_string(::getpid()) +
                             ".*.tmp\": it cannot be removed (Operation not permitted).";
    // The reason in brackets is the failed rename's, and the one at the end of `left` is the
    // failed removal's. Both are "Operation not permitted" here, but they come from separate
    // steps.
    const std::string refused = "Cannot write the file " + folder + "/a.xml. (Operation not permitted)" + left;
    for (int round = 0; round < 2; ++round)
        EXPECT_EQ(MessageOf([] { MFile::WriteInOneStep(MStringT<60>("~/appending/a.xml"), "new", 3); }), refused) << round;
    // What the writer throws keeps its own message and says the same after it.
    EXPECT_EQ(MessageOf([] {
                  MFile::WriteInOneStep(MStringT<60>("~/appending/a.xml"), MFile::InOneStep(), [](MFileStream& file) {
                      file.Write("half", 4);
                      throw MException::StreamFailure("disk full");
                  });
              }),
              "disk full" + left);
    const int handle = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(handle, 0);
    // Giving up normally returns false without a message. Here it must throw, since a temporary
    // stays behind; there was no failed system call before that, so no reason stands in brackets
    // after the path.
    EXPECT_EQ(MessageOf([&] {
                  MFile::WriteInOneStep(handle, "a.xml", Lib::Library(folder + "/a.xml"), MFile::InOneStep(), [](MFileStream&) { return false; });
              }),
              "Cannot write the file " + folder + "/a.xml." + left);
    ::close(handle);
    EXPECT_EQ(Lib::Read(folder + "/a.xml"), "old");
    // Two refused rounds, one throwing writer and one that gave up: 2 + 1 + 1 = 4 temporaries.
    EXPECT_EQ(TemporariesIn(folder, "a.xml").size(), 4u) << "each write left its own, and said so";
    // A new file made without a name is linked when whole: nothing is left to remove.
    MFile::InOneStep unnamed;
    // Without a name there is no temporary entry to rename or unlink. The finished file only has
    // to be added to the folder, and adding is what an append-only folder permits.
    unnamed.Unnamed = true;
    EXPECT_NO_THROW(MFile::WriteInOneStep(MStringT<60>("~/appending/b.xml"), "new", 3, unnamed));
    EXPECT_EQ(Lib::Read(folder + "/b.xml"), "new");
}

// Checks the parser against fixed names first, then that it reads back what GetTemporaryName
// makes. The two must agree, or the sweep would overlook the writer's files or take somebody
// else's.
TEST(MFileInOneStepTest, TemporaryNamesCarryTheirFileAndWriter)
{
    // Long enough to need cutting: with the two dots, a seven-digit process id, a dot, a ten-digit
    // number and ".tmp" it would come to 1 + 240 + 1 + 7 + 1 + 10 + 4 = 264 bytes, over the limit
    // of 255. Cut to 200 it comes to 224.
    const std::string longName(240, 'n');
    // An empty Target with Writer 0 stands for a name that is no temporary.
    struct Case
    {
        std::string Entry;
        std::string Target;
        long long Writer;
    };
    // The form is read from its end: ".a.5.tmp.123.4.tmp" gives the file "a.5.tmp" and the writer
    // 123, so a file whose own name looks like a temporary keeps all of it. Among the refused
    // names, "..123.4.tmp" leaves no file name and 1234567890 is above the highest process id
    // accepted, 4194304.
    const Case cases[] = {
        {".a.xml.123.4.tmp", "a.xml", 123},
        {".a.5.tmp.123.4.tmp", "a.5.tmp", 123},
        {"." + longName.substr(0, 200) + ".77.1.tmp", longName.substr(0, 200), 77},
        {".^Runtime.4194304.4294967295.tmp", "^Runtime", 4194304},
        // Other names, also of the forms earlier versions used.
        {"a.xml.123.4.tmp", "", 0},
        {"..123.4.tmp", "", 0},
        {".a.xml.123.tmp", "", 0},
        {".a.xml.0.4.tmp", "", 0},
        {".a.xml.x123.4.tmp", "", 0},
        {".a.xml.1234567890.4.tmp", "", 0},
        {".a.xml.123.4.tmp.keep", "", 0},
        {".a.xml.kestowe-new", "", 0},
        {"a.xml.123.tmp", "", 0},
    };
    for (const Case& test : cases)
    {
        // Starts at -1, a value the parser does not give, so the refused names also prove that the
        // writer is set to 0 and not left as it was.
        long long writer = -1;
        EXPECT_EQ(MFile::GetTemporaryTarget(test.Entry, writer), test.Target) << test.Entry;
        EXPECT_EQ(writer, test.Writer) << test.Entry;
    }
    // What the writer names, the sweep reads back, for names of any length.
    for (const std::string& name : {std::string("a.xml"), longName, std::string(".hidden.1.2.tmp")})
    {
        long long writer = 0;
        // A long name does not come back whole but as GetTemporaryTargetOf cuts it, so both sides
        // are compared in the cut form.
        EXPECT_EQ(MFile::GetTemporaryTarget(MFile::GetTemporaryName(name), writer), MFile::GetTemporaryTargetOf(name)) << name;
        EXPECT_EQ(writer, ::getpid());
        EXPECT_LE(MFile::GetTemporaryName(name).size(), 255u);
    }
    // Two calls for the same file in the same process must differ, or two writes at once would
    // share one temporary.
    EXPECT_NE(MFile::GetTemporaryName("a"), MFile::GetTemporaryName("a"));
}

// Compares the parser with a second definition of the form, the lambda `writers`, over made names
// and over the names one edit away from them. A name taken wrongly would be a user's file deleted
// by the sweep, so the near misses matter as much as the hits.
TEST(MFileInOneStepTest, TheSweepTakesExactlyTheNamesTheWriterMakes)
{
    // What the writer names: a file's name of any bytes but '/' and the zero byte, of any length
    // up to the system's 255, cut to 200; a process id and a number over their whole range.
    SeededNumbers numbers{57};
    // The picked names cover what could confuse the parser: dots at the front, digits only, a name
    // in a temporary's form, one exactly at the cut of 200 and one at the limit of 255.
    std::vector<std::string> names = {"a.xml", ".hidden.1.2.tmp", "x", "0", "-1", "...", "..a", "Kestowe_02_00_setupmac.zip", std::string(200, 'n'),
                                      std::string(255, 'm')};
    for (int i = 0; i < 30; ++i)
    {
        std::string name;
        // The length is drawn once, from 1 to 255, in the loop's first part. A drawn '/' is
        // dropped and the loop draws again, so the name still reaches its length; 1 + a value
        // below 255 never gives the zero byte.
        for (uint32_t length = 1 + numbers() % 255; name.size() < length;)
            if (const char c = static_cast<char>(1 + numbers() % 255); c != '/')
                name += c;
        // A drawn name may happen to be one of the two entries that stand for folders, and no file
        // can have those.
        if (name != "." && name != "..")
            names.push_back(name);
    }
    std::vector<std::string> made;
    for (const std::string& name : names)
    {
        made.push_back(MFile::GetTemporaryName(name));
        const long long writer = 1 + numbers() % 4194304;
        // The remainder lies between 0 and 4294967294, so adding 1 gives the whole range of the
        // count, 1 to 4294967295, without 0. The shift by 8 joins a second draw to the first to
        // get enough bits.
        const unsigned long long number = 1 + (static_cast<unsigned long long>(numbers()) << 8 | numbers() % 256) % 4294967295ull;
        // The drawn pair is joined by both ends of the ranges. Each file name thus adds four
        // entries to `made`: one from the writer itself and three composed here.
        for (const auto& [process, count] : {std::pair(writer, number), std::pair(1ll, 1ull), std::pair(4194304ll, 4294967295ull)})
            made.push_back(TemporaryNameOf(name, process, count));
    }
    // Whether `entry` is what the writer names for the file `target` in the process `writer`: its
    // form with one of the numbers it counts, the name as it cuts it, an id a process can have.
    const auto writers = [](const std::string& entry, const std::string& target, long long writer) {
        // For ".a.xml.123.4.tmp" with the file "a.xml" and the writer 123, the head is
        // ".a.xml.123.", 11 characters. The entry has 16, just the 11 + 5 needed for one digit and
        // ".tmp", and the count is the 16 - 11 - 4 = 1 character between them, "4".
        const std::string head = "." + target + "." + std::to_string(writer) + ".";
        if (!entry.starts_with(head) || !entry.ends_with(".tmp") || entry.size() < head.size() + 5)
            return false;
        const std::string count = entry.substr(head.size(), entry.size() - head.size() - 4);
        // Checked before the conversion: at most ten digits always fit an unsigned long long, so
        // std::stoull can neither overflow nor meet a sign or a letter.
        if (count.size() > 10 || count.find_first_not_of("0123456789") != std::string::npos)
            return false;
        const unsigned long long number = std::stoull(count);
        // Composing the name again and comparing it refuses spellings with the same value: a count
        // of "01" converts to 1, but the composed name has "1". The comparison with
        // GetTemporaryTargetOf refuses a target longer than the writer would have left it.
        return number >= 1 && number <= 4294967295ull && entry == TemporaryNameOf(target, writer, number) &&
               MFile::GetTemporaryTargetOf(target) == target && writer >= 1 && writer <= 4194304 && target != "." && target != "..";
    };
    int edits = 0;
    for (const std::string& entry : made)
    {
        long long writer = 0;
        const std::string target = MFile::GetTemporaryTarget(entry, writer);
        EXPECT_TRUE(!target.empty() && writers(entry, target, writer)) << ::testing::PrintToString(entry);
        // Every name one character away: taken only where it is itself a name the writer makes.
        for (size_t at = 0; at <= entry.size(); ++at)
            for (const char c : {'0', '1', '.', '-', 'a', '\xFF'})
                for (int edit = 0; edit < 3; ++edit)
                {
                    // Edit 0 removes a character, 1 inserts one and 2 replaces one. At the
                    // position behind the last character only inserting makes sense, so the other
                    // two are passed over there.
                    std::string near = entry;
                    if (edit == 0 && at < near.size())
                        near.erase(at, 1);
                    else if (edit == 1)
                        near.insert(at, 1, c);
                    else if (edit == 2 && at < near.size())
                        near[at] = c;
                    else
                        continue;
                    // An entry of 16 characters gives 17 × 6 insertions, 16 × 6 removals and 16 ×
                    // 6 replacements, 294 in all. The total is compared with a floor below, so
                    // that loops which ran too seldom do not pass unnoticed.
                    ++edits;
                    long long nearWriter = 0;
                    const std::string nearTarget = MFile::GetTemporaryTarget(near, nearWriter);
                    if (!nearTarget.empty())
                    {
                        // Ends the test at the first wrong name. With an EXPECT, one mistake in
                        // the parser could be reported many thousand times.
                        ASSERT_TRUE(writers(near, nearTarget, nearWriter)) << ::testing::PrintToString(near) << " from " << ::testing::PrintToString(entry);
                    }
                }
    }
    EXPECT_GT(edits, 100000);
    // The forms one character away that a user's file may well have.
    for (const std::string& near : std::vector<std::string>{".Readme.txt.031777.1.tmp", ".a.xml.123.01.tmp", ".a.xml.+123.1.tmp", ".a.xml.-123.1.tmp", ".a.xml.123..1.tmp",
                                    ".a.xml.123.1..tmp", ".a.xml.0.1.tmp", ".a.xml.123.0.tmp", ".a.xml.4194305.1.tmp", ".a.xml.123.4294967296.tmp",
                                    ".a.xml.123.1.TMP", "a.xml.123.1.tmp", ".a.xml.123.1.tmp ", ".a.xml.123.1.tmp.tmp", "..123.1.tmp",
                                    "...123.1.tmp", "....123.1.tmp", "." + std::string(201, 'n') + ".123.1.tmp"})
    {
        // Each of these breaks one rule: a leading zero, a sign, an empty field, a process id of 0
        // or of 4194305, a count of 0 or of 4294967296, another case of the ending, text behind
        // it, no usable file name, or a file name of 201 bytes that the writer would have cut to
        // 200.
        long long writer = 0;
        const std::string target = MFile::GetTemporaryTarget(near, writer);
        EXPECT_EQ(target, "") << ::testing::PrintToString(near);
    }
}

// Uses the pretended kill to make a process id come alive between two questions. No real process
// is started, so the moment is exact and the test does not depend on timing.
TEST(MFileInOneStepTest, AWriterThatStartsBetweenTheListingAndTheRemovalKeepsItsTemporary)
{
    // The listing asks whether the writer runs, and the removal asks again just before it
    // unlinks: a process of that id may have started in between, and it writes the file now.
    MScratchFolder scratch;
    // An id that no running process has. Without the seam, the temporary named after it would
    // count as left over.
    const pid_t gone = GoneProcessId();
    const std::string entry = TemporaryNameOf("a.xml", gone);
    Lib::Write(scratch.Home(entry), "being written");
    {
        // With one ask before the start, the first kill(gone, 0) answers "no such process" and the
        // later ones "it runs". The listing uses up the first answer, so the question before the
        // removal gets the second.
        MSystemCallSeam::ProcessStarting starting(gone, 1);
        MStringList failures;
        EXPECT_EQ(MFile::RemoveStaleTemporaries(MStringT<60>("~"), MFile::Sweep(), failures).Count, 0);
        EXPECT_EQ(failures.Count, 0);
    }
    EXPECT_EQ(Lib::Read(scratch.Home(entry)), "being written");
    // The same for a caller that listed the folder itself long before.
    const int folder = ::open(scratch.Home().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    {
        // A new seam object sets the count of asks back to 1; the one above ended with its block.
        // FindStaleTemporaries takes that ask, and RemoveStaleTemporary then meets a running
        // process.
        MSystemCallSeam::ProcessStarting starting(gone, 1);
        std::vector<MFile::StaleTemporary> found;
        ASSERT_TRUE(MFile::FindStaleTemporaries(folder, found));
        ASSERT_EQ(found.size(), 1u);
        // A writer that runs is no failure: the outcome says that the entry is not one left
        // behind.
        EXPECT_EQ(MFile::RemoveStaleTemporary(folder, found[0].Entry).Result, MFile::StaleRemoval::Outcome::NotLeft);
    }
    EXPECT_EQ(Lib::Read(scratch.Home(entry)), "being written");
    // Once it is gone for good, the temporary goes.
    EXPECT_EQ(MFile::RemoveStaleTemporary(folder, entry).Result, MFile::StaleRemoval::Outcome::Removed);
    ::close(folder);
    EXPECT_FALSE(fs::exists(fs::symlink_status(scratch.Home(entry))));
}

// One folder holds every case side by side, and a single sweep goes over it. A wrong removal and a
// missed one therefore show in the same run, and the count of removals is checked against the
// cases.
TEST(MFileInOneStepTest, TheSweepTakesOnlyTemporariesWhoseWriterIsGone)
{
    MScratchFolder scratch;
    const pid_t gone = GoneProcessId();
    // The parent is a process other than this one that is running, without the test having to
    // start one.
    const pid_t running = ::getppid();
    struct Case
    {
        std::string Name;
        bool Removed;
    };
    // With a depth of 1 the sweep covers the folder itself and the folders directly in it, so
    // "sub/" is reached and "sub/deeper/" is not.
    const Case cases[] = {
        {TemporaryNameOf("a.xml", gone), true},
        {TemporaryNameOf("b.xml", gone, 7), true},
        {"sub/" + TemporaryNameOf("a.xml", gone), true},
        {"sub/deeper/" + TemporaryNameOf("a.xml", gone), false}, // below the depth asked for
        {TemporaryNameOf("a.xml", running), false},             // its writer runs
        {TemporaryNameOf("a.xml", ::getpid()), false},          // this process writes it
        {TemporaryNameOf("a.xml", gone) + ".keep", false},      // look-alikes of the user's
        {"a.xml." + std::to_string(gone) + ".tmp", false},
        {".a.xml.kestowe-new", false},
    };
    for (const Case& test : cases)
        Lib::Write(scratch.Home(test.Name), "x");
    // A link goes itself, never followed; a pipe or a folder of that name is none a writer made, and stays.
    Lib::Write(scratch.Temp("outside/canary"), "canary");
    // The link carries a temporary's name, and the file it leads to does not. Removing must take
    // the link and leave the canary.
    fs::create_symlink(scratch.Temp("outside/canary"), scratch.Home(TemporaryNameOf("link", gone)));
    // The folder behind this link holds a temporary of a gone writer. If the sweep went through
    // the link, that file would disappear, which the check on "outside" below would show.
    fs::create_directory_symlink(scratch.Temp("outside"), scratch.Home("linked"));
    Lib::Write(scratch.Temp("outside/" + TemporaryNameOf("a.xml", gone)), "beyond a link");
    ASSERT_EQ(::mkfifo(scratch.Home(TemporaryNameOf("pipe", gone)).c_str(), 0600), 0);
    fs::create_directories(scratch.Home(TemporaryNameOf("folder", gone)));

    MStringList failures;
    MFile::Sweep sweep;
    sweep.Depth = 1;
    const MStringList removed = MFile::RemoveStaleTemporaries(MStringT<60>("~"), sweep, failures);
    EXPECT_EQ(failures.Count, 0) << failures.GetString(MStringT<60>("\n")).GetSTDString();
    for (const Case& test : cases)
        EXPECT_EQ(fs::exists(scratch.Home(test.Name)), !test.Removed) << test.Name;
    // Asks about the link itself: fs::exists on the path alone would answer for the canary it
    // leads to.
    EXPECT_FALSE(fs::exists(fs::symlink_status(scratch.Home(TemporaryNameOf("link", gone)))));
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(scratch.Home(TemporaryNameOf("pipe", gone)))));
    EXPECT_EQ(Lib::Read(scratch.Temp("outside/canary")), "canary");
    EXPECT_TRUE(fs::exists(scratch.Temp("outside/" + TemporaryNameOf("a.xml", gone))));
    EXPECT_TRUE(fs::is_directory(scratch.Home(TemporaryNameOf("folder", gone))));
    // "a.xml", "b.xml" and "sub/a.xml" from the table, and the link: 3 + 1 = 4. The pipe and the
    // folder do not count.
    EXPECT_EQ(removed.Count, 4);

    // A sweep for some files only; a folder that is not there holds nothing.
    Lib::Write(scratch.Home(TemporaryNameOf("Kestowe_1.zip", gone)), "x");
    Lib::Write(scratch.Home(TemporaryNameOf("Other.zip", gone)), "x");
    MFile::Sweep installers;
    // The filter is given the name of the file, not that of the temporary, which begins with a
    // dot. For the first file above it gets "Kestowe_1.zip".
    installers.Target = [](const std::string& target) { return target.starts_with("Kestowe_"); };
    MFile::RemoveStaleTemporaries(MStringT<60>("~"), installers, failures);
    MFile::RemoveStaleTemporaries(MStringT<60>("~/missing"), installers, failures);
    EXPECT_FALSE(fs::exists(scratch.Home(TemporaryNameOf("Kestowe_1.zip", gone))));
    EXPECT_TRUE(fs::exists(scratch.Home(TemporaryNameOf("Other.zip", gone))));
    EXPECT_EQ(failures.Count, 0);
}

// The sweep runs in a child as nobody, while the files and one of the writers belong to root. This
// covers what only shows between accounts: a process that may not be signalled and entries that
// may not be removed.
TEST(MFileInOneStepTest, ASweepOfAnotherAccountLeavesTheTemporaryOfARunningWriterAndSaysWhatItCannotRemove)
{
    // Only root can change to another account and prepare files that the other one cannot remove.
    if (::geteuid() != 0)
        GTEST_SKIP() << "runs the sweep as another account";
    if (const std::string closed = MOtherAccount::ScratchUnreachable(); !closed.empty())
        GTEST_SKIP() << closed;
    MScratchFolder scratch;
    // A folder both accounts write to, as the machine's plugin folders are.
    const std::string shared = MakeSharedFolder(scratch, 0777);
    const pid_t gone = GoneProcessId();
    // This process (root) is another account's writer that still runs.
    for (const std::string& name : {TemporaryNameOf("^Runtime", ::getpid()), TemporaryNameOf("^Runtime", gone)})
        Lib::Write(shared + "/" + name, "x");
    // What the other account may not remove is said, not passed over.
    const std::string locked = scratch.Root("Locked");
    // Mode 0755 lets the other account list this folder and see the temporary, but not unlink in
    // it, so the failure comes from the removal.
    Lib::Write(locked + "/" + TemporaryNameOf("a.txt", gone), "x");
    ::chmod(locked.c_str(), 0755);
    // Mode 0300 gives the other account no bit at all, so here it is the listing that fails, with
    // a message about the folder instead of a file.
    const std::string unreadable = scratch.Root("Unreadable");
    fs::create_directories(unreadable);
    ::chmod(unreadable.c_str(), 0300);

    // For nobody, kill on a root process fails with EPERM rather than ESRCH. That means the
    // process exists, so the temporary named after this process must stay.
    const int status = AsNobody([&] {
        MStringList failures;
        MFile::RemoveStaleTemporaries(MScratchFolder::Library(shared), MFile::Sweep(), failures);
        MFile::RemoveStaleTemporaries(MScratchFolder::Library(locked), MFile::Sweep(), failures);
        MFile::RemoveStaleTemporaries(MScratchFolder::Library(unreadable), MFile::Sweep(), failures);
        // The two failures are those of the locked and the unreadable folder. The shared one must
        // add none, although one of its temporaries stays.
        if (failures.Count != 2)
            return 1;
        const std::string first = failures[0].GetSTDString();
        const std::string second = failures[1].GetSTDString();
        return first == "The file \"" + locked + "/" + TemporaryNameOf("a.txt", gone) + "\" a killed writer left cannot be removed: Permission denied." &&
                       second == "The folder \"" + unreadable + "\" cannot be looked into for what killed writers left: Permission denied."
                   ? 0
                   : 2;
    });
    EXPECT_EQ(status, 0);
    // The same file name twice, told apart by the process id alone: the running writer's stays and
    // the gone writer's goes.
    EXPECT_TRUE(fs::exists(shared + "/" + TemporaryNameOf("^Runtime", ::getpid())));
    EXPECT_FALSE(fs::exists(shared + "/" + TemporaryNameOf("^Runtime", gone)));
    EXPECT_TRUE(fs::exists(locked + "/" + TemporaryNameOf("a.txt", gone)));
}

//==============================================================================
// What stands at the name

/** A way to call the writer: each form of WriteInOneStep, writing "new". */
struct WriterForm
{
    const char* Name;
    // One signature for all forms, so that the tests can run over them in a loop. `native` is a
    // plain path and is turned into the library's own form inside.
    std::function<void(const std::string& native, const MFile::InOneStep& how)> Write;
};

// The four entries go through different overloads and must lead to the same file. Tests that
// follow links leave the last one out by its Name, so renaming it here means changing them as
// well.
const WriterForm WriterForms[] = {
    {"the bytes", [](const std::string& native, const MFile::InOneStep& how) { MFile::WriteInOneStep(Lib::Library(native), "new", 3, how); }},
    {"gathered",
     [](const std::string& native, const MFile::InOneStep& how) {
         MFile::WriteInOneStep(Lib::Library(native), [](MStream& file) { file.Write("new", 3); }, how);
     }},
    {"a stream",
     [](const std::string& native, const MFile::InOneStep& how) {
         MFile::WriteInOneStep(Lib::Library(native), how, [](MFileStream& file) { file.Write("new", 3); });
     }},
    {"in an open folder",
     [](const std::string& native, const MFile::InOneStep& how) {
         // This form takes the folder as a descriptor and only the last part of the path as the
         // entry; the whole path is handed over besides.
         const fs::path path(native);
         const int folder = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
         try
         {
             MFile::WriteInOneStep(folder, path.filename().string(), Lib::Library(native), how, [](MFileStream& file) {
                 file.Write("new", 3);
                 return true;
             });
         }
         catch (...)
         {
             ::close(folder);
             // Closes the folder first and then passes the same exception on: the tests go through
             // this code many times and also compare the messages thrown.
             throw;
         }
         ::close(folder);
     }},
};

/** Every entry below the native folder whose name is a temporary of the writer's form. */
std::vector<std::string> TemporariesBelow(const std::string& folder)
{
    // The iterator does not enter folders through links, so what lies behind a link to a folder is
    // not reported through that link.
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
    {
        long long writer = 0;
        // A filled target means the name has the temporary's form. Whether its writer still runs
        // makes no difference here.
        if (!MFile::GetTemporaryTarget(entry.path().filename().string(), writer).empty())
            found.push_back(entry.path().string());
    }
    return found;
}

// Runs over each kind of entry, each form of the writer and both ways of making the file, with the
// folder built afresh for each round. A real folder is the one thing that must refuse the write.
TEST(MFileInOneStepTest, AWriteReplacesWhateverButAFolderStandsAtTheNameInOneStepAndNeverWritesThroughALink)
{
    MScratchFolder scratch;
    const std::string place = scratch.Home("case");
    const std::string name = place + "/name";
    for (const MEntryAtName& entry : EntriesAtAName())
        for (const WriterForm& form : WriterForms)
            for (const bool unnamed : {false, true})
            {
                SCOPED_TRACE(std::string(entry.Name) + ", " + form.Name + (unnamed ? ", made without a name" : ""));
                // Removes links themselves without following them, so a round cannot empty what a
                // former link led to.
                fs::remove_all(place);
                fs::create_directories(place + "/outside");
                // This account may be unable to make some kinds of entry. Such a kind is passed
                // over, not counted as a failure.
                if (!entry.Make(name, place + "/outside"))
                    continue;
                // Taken before the write, since a write through a link would change this tree
                // while the name itself might look right.
                const std::string outside = DescribeTree(place + "/outside");
                const std::string before = DescribeTree(place);
                MFile::InOneStep how;
                how.Unnamed = unnamed;
                std::string failure;
                // Two results from one call: the changes seen at the name while the writer runs,
                // and the message it throws, which is empty when it throws nothing.
                const std::vector<std::string> changes = ChangesAtName(place, "name", [&] { failure = MessageOf([&] { form.Write(name, how); }); });
                if (entry.Type == fs::file_type::directory)
                {
                    EXPECT_EQ(failure, "Cannot write the file " + name + ". (Is a directory)");
                    EXPECT_EQ(DescribeTree(place), before) << "the folder stays as it is";
                }
                else
                {
                    EXPECT_EQ(failure, "");
                    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(name)));
                    EXPECT_EQ(Lib::Read(name), "new");
                    // A free name gets the file without a name by one link, whole; anything else
                    // standing there is replaced by a rename.
                    const std::vector<std::string> linked{"created"};
                    // The single "created" is expected only for a free name with Unnamed set. The
                    // same option over an existing entry must show the changes of a rename,
                    // because a link cannot replace what stands at its name.
                    EXPECT_EQ(changes, unnamed && entry.Type == fs::file_type::not_found ? linked : WrittenInOneStep());
                    EXPECT_EQ(DescribeTree(place + "/outside"), outside) << "what a link led to is as it was";
                }
                // Holds for the refused write as well: failing on a folder must not leave a
                // temporary beside it.
                EXPECT_EQ(TemporariesBelow(place), std::vector<std::string>());
            }
}

// Combines three things: whether a link straight from the descriptor works, what takes the name
// during the write, and how the write ends. The second half tries names of unusual bytes the same
// two ways.
TEST(MFileInOneStepTest, ANewFileMadeWithoutANameIsNowhereUntilWholeAndReplacesWhatTookItsNameMeanwhile)
{
    MScratchFolder scratch;
    const std::string place = scratch.Home("new");
    const std::string name = place + "/name";
    Lib::Write(scratch.Temp("outside/file"), "outside");
    MFile::InOneStep how;
    how.Unnamed = true;
    // Has no bits for others, so it can be told from the usual modes of a new file when it is
    // compared below.
    how.Mode = 0750;
    // A kernel that links the file from its descriptor, then one that refuses: the link goes
    // through /proc then.
    for (const bool refused : {false, true})
    {
        SCOPED_TRACE(refused ? "no link from a descriptor" : "linked from its descriptor");
        // Filled only in the second round and destroyed at that round's end, so the refusal does
        // not reach beyond it.
        std::optional<MSystemCallSeam::RefusingLinksFromDescriptors> refusing;
        if (refused)
            refusing.emplace();
        // Whatever stands at the name as the write ends: nothing, or what another writer put there
        // while this one wrote.
        const std::pair<const char*, std::function<void()>> meanwhile[] = {
            {"nothing", [] {}},
            {"a file", [&] { Lib::Write(name, "other"); }},
            {"a link to a file outside", [&] { fs::create_symlink(scratch.Temp("outside/file"), name); }},
        };
        // Three things at the name times three ends are nine rounds, each with an empty folder at
        // its start.
        for (const auto& [taken, take] : meanwhile)
            for (const char* end : {"whole", "given up", "failed"})
            {
                SCOPED_TRACE(std::string(taken) + ", " + end);
                fs::remove_all(place);
                fs::create_directories(place);
                const int folder = ::open(place.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                ASSERT_GE(folder, 0);
                std::vector<std::string> seen;
                const std::string failure = MessageOf([&] {
                    MFile::WriteInOneStep(folder, "name", Lib::Library(name), how, [&](MFileStream& file) {
                        file.Write("new", 3);
                        // The listing is made after the bytes were written and before take() puts
                        // something at the name. It must therefore be empty, and anything in it
                        // could only come from the writer.
                        seen = FolderEntries(place);
                        take();
                        if (end == std::string("failed"))
                            throw MException::StreamFailure("disk full");
                        return end == std::string("whole");
                    });
                });
                ::close(folder);
                // A temporary would have shown up here: in this test the part written so far must
                // have no entry at all.
                EXPECT_EQ(seen, std::vector<std::string>()) << "no entry of the folder holds a part of the new file";
                // Giving up is no error and has no message, so only the round that throws expects
                // one.
                EXPECT_EQ(failure, end == std::string("failed") ? "disk full" : "");
                std::vector<std::string> left = FolderEntries(place);
                if (end == std::string("whole"))
                {
                    EXPECT_EQ(left, std::vector<std::string>{"name"});
                    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(name)));
                    EXPECT_EQ(Lib::Read(name), "new");
                    struct stat status{};
                    ASSERT_EQ(::stat(name.c_str(), &status), 0);
                    // The umask can only be read by setting it, so it is set to 0 and put back at
                    // once.
                    const mode_t mask = ::umask(0);
                    ::umask(mask);
                    // 07777 drops the bits for the file type. A umask of 022 leaves 0750 as it is,
                    // and one of 077 makes it 0700, so the test holds whatever umask it is run
                    // with.
                    EXPECT_EQ(status.st_mode & 07777, 0750 & ~mask);
                }
                else
                    EXPECT_EQ(left, taken == std::string("nothing") ? std::vector<std::string>() : std::vector<std::string>{"name"})
                        << "only what took the name stays";
                EXPECT_EQ(Lib::Read(scratch.Temp("outside/file")), "outside") << "a link that took the name is never written through";
            }

        // Names of every byte but the slash and zero, beyond UTF-8 and ASCII, a pipe, a line end,
        // and a temporary's form among them: each gets the whole file at exactly its bytes.
        SeededNumbers numbers{91};
        // These picked names are followed by up to 60 drawn ones of 1 to 40 bytes. This runs
        // inside the loop over `refused`, so they pass through both ways of linking.
        std::vector<std::string> names = {".name.123.4.tmp", "a|b", "line\nend", "\xFF\xFE", "\xC3\xA9t\xC3\xA9"};
        for (int i = 0; i < 60; ++i)
        {
            std::string name;
            for (uint32_t length = 1 + numbers() % 40; name.size() < length;)
                if (const char c = static_cast<char>(1 + numbers() % 255); c != '/')
                    name += c;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        for (const std::string& entry : names)
        {
            SCOPED_TRACE(::testing::PrintToString(entry));
            fs::remove_all(place);
            fs::create_directories(place);
            const int folder = ::open(place.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ASSERT_GE(folder, 0);
            // The path handed along is that of `name`, not of `entry`. The file must still land at
            // `entry`, which shows that the descriptor and the entry's bytes decide where it goes.
            EXPECT_TRUE(MFile::WriteInOneStep(folder, entry, Lib::Library(name), how, [](MFileStream& file) {
                file.Write("new", 3);
                return true;
            }));
            ::close(folder);
            EXPECT_EQ(FolderEntries(place), std::vector<std::string>{entry});
            EXPECT_EQ(Lib::Read(place + "/" + entry), "new");
        }
    }
}

// The counterpart of the test with replaced links: here links are followed, so the end of the
// chain is filled and the links stay. The expected end is found by the test itself and not asked
// of the library.
TEST(MFileInOneStepTest, AWriteOfTheUsersOwnFileKeepsALinkAtItsNameAndWritesWhereItsChainEnds)
{
    MScratchFolder scratch;
    const std::string place = scratch.Home("case");
    const std::string name = place + "/name";
    const MFile::InOneStep how(MDurability::WrittenBack, MDamagedFile::Links::Followed);
    for (const MEntryAtName& entry : EntriesAtAName())
        for (const WriterForm& form : WriterForms)
        {
            if (std::string(form.Name) == "in an open folder")
                continue; // a folder's descriptor names no link to follow
            SCOPED_TRACE(std::string(entry.Name) + ", " + form.Name);
            fs::remove_all(place);
            fs::create_directories(place + "/outside");
            if (!entry.Make(name, place + "/outside"))
                continue;
            // Where the chain ends: what the write fills, in that file's own folder.
            const bool followed = entry.IsLink() && (entry.Followed == fs::file_type::regular || entry.Followed == fs::file_type::not_found);
            // Stays the name itself when nothing is followed: for a plain file, a free name, or a
            // link that leads to neither a file nor a free name and is replaced.
            std::string end = name;
            if (followed)
                for (fs::path at = name; fs::is_symlink(fs::symlink_status(at));)
                {
                    // A relative target counts from the folder of the link that holds it. For a
                    // link "case/name" to "outside/file" the next place is "case/outside/file".
                    // The walk ends at the first entry that is no link; loops do not get here, as
                    // `followed` is false for them.
                    const fs::path target = fs::read_symlink(at);
                    end = (at = target.is_absolute() ? target : at.parent_path() / target).string();
                }
            const std::string before = DescribeTree(place);
            std::string failure;
            const fs::path endPath(end);
            // Watches the end of the chain, not the name: the steps of the write must happen in
            // the folder where the file really lies.
            const std::vector<std::string> changes =
                ChangesAtName(endPath.parent_path().string(), endPath.filename().string(), [&] { failure = MessageOf([&] { form.Write(name, how); }); });
            // The two refusals: a folder at the name, and a chain without an end, marked by
            // Followed being unknown. Neither may change anything in the tree.
            if (entry.Type == fs::file_type::directory || entry.Followed == fs::file_type::unknown)
            {
                EXPECT_EQ(failure, "Cannot write the file " + name + (entry.Type == fs::file_type::directory ? ". (Is a directory)" : ". (Too many levels of symbolic links)"));
                EXPECT_EQ(DescribeTree(place), before);
                continue;
            }
            EXPECT_EQ(failure, "");
            EXPECT_EQ(changes, WrittenInOneStep());
            EXPECT_EQ(Lib::Read(end), "new");
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(end)));
            // Nothing but the end changed: every link of a chain followed stays as it was, and
            // what a link that is replaced led to too.
            const std::string endLine = fs::path(end).lexically_relative(place).string() + " ";
            // Drops the line of the written file from a description, so that the rest can be
            // compared before and after. The space at the end of `endLine` keeps "name" from also
            // matching a longer name that begins with it. The walk relies on a newline at the end
            // of each line to get to the next.
            const auto withoutEnd = [&endLine](const std::string& text) {
                std::string kept;
                for (size_t at = 0; at < text.size();)
                {
                    const size_t next = text.find('\n', at) + 1;
                    if (text.compare(at, endLine.size(), endLine) != 0)
                        kept += text.substr(at, next - at);
                    at = next;
                }
                return kept;
            };
            EXPECT_EQ(withoutEnd(DescribeTree(place)), withoutEnd(before));
            EXPECT_EQ(TemporariesBelow(place), std::vector<std::string>());
        }
}

// Three temporaries lie beside the link's target, and only the first may go: same file, writer
// gone. The second belongs to another file, and the third to a writer that runs.
TEST(MFileInOneStepTest, AWriteThroughALinkTakesWhatAKilledWriteOfTheSameFileLeftWhereTheLinkLeads)
{
    // No sweep of the program looks into the folder a user's link leads to: the next write of
    // the file takes what a killed one left there, and nothing of any other file.
    MScratchFolder scratch;
    const pid_t gone = GoneProcessId();
    Lib::Write(scratch.Temp("dotfiles/settings.xml"), "old");
    fs::create_symlink(scratch.Temp("dotfiles/settings.xml"), scratch.Home("settings.xml"));
    const std::vector<std::string> left = {TemporaryNameOf("settings.xml", gone), TemporaryNameOf("other.xml", gone),
                                           TemporaryNameOf("settings.xml", ::getppid())};
    for (const std::string& name : left)
        Lib::Write(scratch.Temp("dotfiles/" + name), "x");
    const MFile::InOneStep how(MDurability::WrittenBack, MDamagedFile::Links::Followed);
    MFile::WriteInOneStep(MStringT<60>("~/settings.xml"), "new", 3, how);
    EXPECT_EQ(Lib::Read(scratch.Temp("dotfiles/settings.xml")), "new");
    // The two that stay and the file itself, sorted as FolderEntries sorts its result.
    std::vector<std::string> expected = {left[1], left[2], "settings.xml"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(FolderEntries(scratch.Temp("dotfiles")), expected);
}

// Following links is asked for, yet a difference in ownership must turn the write into a
// replacement of the link. One pass gives the link away, the other the file behind it.
TEST(MFileInOneStepTest, ALinkOfAnotherAccountOrOneToAnotherAccountsFileIsReplacedNeverWrittenThrough)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "gives links and files to another account";
    MScratchFolder scratch;
    const MFile::InOneStep how(MDurability::WrittenBack, MDamagedFile::Links::Followed);
    for (const bool linkForeign : {true, false})
        // The other account's file may hold the very bytes written: the link goes all the same.
        for (const char* held : {"canary", "new"})
        {
            SCOPED_TRACE(std::string(linkForeign ? "another account's link" : "a link to another account's file") + " to \"" + held + "\"");
            const std::string target = scratch.Temp("target");
            const std::string name = scratch.Home("name");
            fs::remove(name);
            Lib::Write(target, held);
            fs::create_symlink(target, name);
            // lchown changes the owner of the link itself, where chown on that path would change
            // the file behind it. 65534 is the usual number of nobody on Linux.
            ASSERT_EQ(linkForeign ? ::lchown(name.c_str(), 65534, 65534) : ::chown(target.c_str(), 65534, 65534), 0);
            // Must report a change even where the target holds "new" already: the name held a link
            // and not a file with these bytes, so the check for unchanged bytes must not skip the
            // write.
            EXPECT_TRUE(MFile::WriteInOneStep(Lib::Library(name), "new", 3, how));
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(name)));
            EXPECT_EQ(Lib::Read(name), "new");
            EXPECT_EQ(Lib::Read(target), held);
        }
}

// Another account may create files in this folder but not replace root's. The write gets as far as
// its temporary and then fails at the rename.
TEST(MFileInOneStepTest, AWriteOverAnotherAccountsFileInAStickyFolderFailsAndLeavesIt)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "writes as another account";
    if (const std::string closed = MOtherAccount::ScratchUnreachable(); !closed.empty())
        GTEST_SKIP() << closed;
    MScratchFolder scratch;
    // With the sticky bit, an entry may be renamed over or removed only by its owner, the folder's
    // owner or root. Nobody is none of these for "name".
    const std::string shared = MakeSharedFolder(scratch, 01777);
    Lib::Write(shared + "/name", "root's");
    const int status = AsNobody([&] {
        // The message ends after the reason. The temporary belongs to the account that made it, so
        // it could be removed and no sentence about a leftover follows.
        const std::string failure = MessageOf([&] { MFile::WriteInOneStep(Lib::Library(shared + "/name"), "new", 3); });
        return failure == "Cannot write the file " + shared + "/name. (Operation not permitted)" ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Lib::Read(shared + "/name"), "root's");
    EXPECT_EQ(FolderEntries(shared), std::vector<std::string>{"name"}) << "the temporary goes";
}

// The order matters for a crash: if the rename reached the disk before the data, the name could
// lead to an empty or partial file. The folder's sync comes last because the new entry is what it
// has to save. The test reads this order from the recorded calls.
TEST(MFileInOneStepTest, AWriteThatWaitsForTheDiskSyncsTheNewFileBeforeItsRenameAndItsFolderAfterIt)
{
    MScratchFolder scratch;
    // Through a link of the user's as well: the new file and the folder synced are the link's end.
    Lib::Write(scratch.Temp("elsewhere/end.xml"), "old");
    fs::create_symlink(scratch.Temp("elsewhere/end.xml"), scratch.Home("linked.xml"));
    struct Case
    {
        const char* Name;
        std::string Path;
        MDamagedFile::Links Links;
        // Where the new file is made and which folder is synced: the one the path names, or the
        // one the link leads to.
        std::string Folder;
    };
    const Case cases[] = {
        {"a file", scratch.Home("a.xml"), MDamagedFile::Links::Refused, scratch.Home()},
        {"a followed link", scratch.Home("linked.xml"), MDamagedFile::Links::Followed, scratch.Temp("elsewhere")},
    };
    for (const Case& test : cases)
        for (const WriterForm& form : WriterForms)
            for (const MDurability durability : {MDurability::WaitForDisk, MDurability::WrittenBack})
            {
                if (test.Links == MDamagedFile::Links::Followed && std::string(form.Name) == "in an open folder")
                    continue;
                SCOPED_TRACE(std::string(test.Name) + ", " + form.Name + (durability == MDurability::WaitForDisk ? ", waiting" : ", written back"));
                // Puts other bytes there before each round. If the file held "new" from the round
                // before, the write would be skipped as unchanged and there would be no rename to
                // find.
                Lib::Write(test.Folder + "/" + fs::path(test.Path).filename().string(), "old");
                if (test.Links == MDamagedFile::Links::Followed)
                    Lib::Write(scratch.Temp("elsewhere/end.xml"), "old");
                const MFile::InOneStep how(durability, test.Links);
                // Made after the files are prepared, so that only the calls of the write itself
                // are in the list.
                MSystemCallSeam::Recording recording;
                form.Write(test.Path, how);
                const MSystemCallSeam::Calls calls = recording.Get();
                const std::string end = test.Links == MDamagedFile::Links::Followed ? scratch.Temp("elsewhere/end.xml") : test.Path;
                ASSERT_FALSE(calls.empty());
                // The last rename puts the new file in place; what came before and after it counts.
                const auto rename = std::find_if(calls.rbegin(), calls.rend(), [](const std::string& call) { return call.starts_with("renameat "); });
                ASSERT_NE(rename, calls.rend()) << ::testing::PrintToString(calls);
                // "renameat " has 9 characters, and the temporary's path runs from there to the
                // next space. For "renameat /f/.a.xml.12.1.tmp /f/a.xml" that is
                // "/f/.a.xml.12.1.tmp". This needs scratch paths without spaces.
                const std::string temporary = rename->substr(9, rename->find(' ', 9) - 9);
                EXPECT_EQ(*rename, "renameat " + temporary + " " + end);
                long long writer = 0;
                EXPECT_EQ(MFile::GetTemporaryTarget(fs::path(temporary).filename().string(), writer), fs::path(end).filename().string());
                EXPECT_EQ(fs::path(temporary).parent_path().string(), test.Folder);
                // Waiting for the disk gives three calls in a fixed order. Writing back gives the
                // rename alone, so a needless sync fails the test as well.
                MSystemCallSeam::Calls expected;
                if (durability == MDurability::WaitForDisk)
                    expected = {"fsync " + temporary, *rename, "fsync " + test.Folder};
                else
                    expected = {*rename};
                // Keeps only the calls that mention the folder, so that calls elsewhere in the
                // process do not disturb the comparison. Their order stays.
                MSystemCallSeam::Calls ours;
                for (const std::string& call : calls)
                    if (call.find(test.Folder) != std::string::npos)
                        ours.push_back(call);
                EXPECT_EQ(ours, expected);
                EXPECT_EQ(Lib::Read(end), "new");
            }

    // A new file made without a name is synced before its link gives it the name, and the
    // folder after the link.
    {
        MFile::InOneStep how(MDurability::WaitForDisk);
        how.Unnamed = true;
        MSystemCallSeam::Recording recording;
        MFile::WriteInOneStep(Lib::Library(scratch.Home("fresh.xml")), "new", 3, how);
        MSystemCallSeam::Calls ours;
        for (const std::string& call : recording.Get())
            if (call.find(scratch.Home()) != std::string::npos)
                ours.push_back(call);
        ASSERT_EQ(ours.size(), 3u) << ::testing::PrintToString(ours);
        // The file has no name at this moment, so the path the system gives for its descriptor is
        // not known beforehand. Only its beginning, the folder, is compared.
        EXPECT_TRUE(ours[0].starts_with("fsync " + scratch.Home() + "/")) << ours[0];
        EXPECT_EQ(ours[1], "linkat " + scratch.Home("fresh.xml"));
        EXPECT_EQ(ours[2], "fsync " + scratch.Home());
        EXPECT_EQ(Lib::Read(scratch.Home("fresh.xml")), "new");
    }

    // A write of what the file holds already only syncs the file as it stands.
    Lib::Write(scratch.Home("same.xml"), "new");
    MSystemCallSeam::Recording recording;
    MFile::WriteInOneStep(Lib::Library(scratch.Home("same.xml")), "new", 3, MDurability::WaitForDisk);
    EXPECT_EQ(recording.Get(), MSystemCallSeam::Calls{"fsync " + scratch.Home("same.xml")});
}

//==============================================================================
// The sweep's first folder

TEST(MFileInOneStepTest, TheSweepLooksIntoItsFirstFolderOnlyWhenAFolderItselfStandsThere)
{
    // Here the kinds of entry stand at the path the sweep is given, while the earlier test had
    // them inside the swept folder. Only a real folder is looked into, and a link to a folder is
    // not.
    MScratchFolder scratch;
    const pid_t gone = GoneProcessId();
    const std::string place = scratch.Home("case");
    const std::string name = place + "/name";
    for (const MEntryAtName& entry : EntriesAtAName())
    {
        SCOPED_TRACE(entry.Name);
        fs::remove_all(place);
        fs::create_directories(place + "/outside");
        if (!entry.Make(name, place + "/outside"))
            continue;
        // What a killed writer left, in the folder at the name and wherever a link leads.
        for (const std::string& folder : {name, place + "/outside/folder"})
            if (fs::is_directory(fs::symlink_status(folder)))
                Lib::Write(folder + "/" + TemporaryNameOf("a.xml", gone), "x");
        // Taken after the leftovers are placed, so a temporary removed through a link would show
        // as a difference.
        const std::string outside = DescribeTree(place + "/outside");
        MStringList failures;
        MFile::Sweep sweep;
        sweep.Depth = 1;
        const MStringList removed = MFile::RemoveStaleTemporaries(Lib::Library(name), sweep, failures);
        EXPECT_EQ(failures.Count, 0) << failures.GetString(MStringT<60>("\n")).GetSTDString();
        EXPECT_EQ(DescribeTree(place + "/outside"), outside) << "nothing a link leads to is swept";
        if (entry.Type == fs::file_type::directory)
        {
            EXPECT_EQ(removed.Count, 1);
            // The temporary is gone, and the entry the folder was made with is still there.
            EXPECT_EQ(FolderEntries(name), std::vector<std::string>{"inside"});
        }
        else
            EXPECT_EQ(removed.Count, 0);
    }
}

//==============================================================================
// The library's writers of whole files

TEST(MFileInOneStepTest, ThePathSavesAndCopiesOfTheLibraryWriteInOneStep)
{
    // Runs the other ways the library saves or copies a whole file through the same two cases, an
    // older file and a link, and expects the same changes at the name as from WriteInOneStep.
    MScratchFolder scratch;
    Lib::Write(scratch.Temp("source.bin"), std::string(300000, 's'));
    MXmlItem tree(MStringT<60>("Tree"));
    // A value beyond ASCII, so that the saved trees are not made of plain letters only.
    tree.AddSubItem(MStringT<60>("item"))->SetAttribute(MStringT<60>("name"), MVariant(MStringT<60>("Ærø")));
    const std::pair<const char*, std::function<void(const MStringT<60>& path)>> writers[] = {
        {"SaveMBX", [&](const MStringT<60>& path) { tree.SaveMBX(path, false); }},
        {"SaveMBX compressed", [&](const MStringT<60>& path) { tree.SaveMBX(path, true); }},
        {"SaveXML", [&](const MStringT<60>& path) { tree.SaveXML(path, false); }},
        {"CopyFile", [&](const MStringT<60>& path) { MFile::CopyFile(Lib::Library(scratch.Temp("source.bin")), path); }},
        {"CopyFile waiting for the disk",
         [&](const MStringT<60>& path) { MFile::CopyFile(Lib::Library(scratch.Temp("source.bin")), path, MDurability::WaitForDisk); }},
        {"Copy", [&](const MStringT<60>& path) { MFile::Copy(Lib::Library(scratch.Temp("source.bin")), path); }},
    };
    for (const auto& [what, write] : writers)
    {
        SCOPED_TRACE(what);
        // Over an older file, and over a link, which is replaced and never written through.
        Lib::Write(scratch.Home("target"), "old");
        Lib::Write(scratch.Temp("outside"), "canary");
        // Needs the name to be free, which is why the link, a regular file by then, is removed at
        // the end of each round.
        fs::create_symlink(scratch.Temp("outside"), scratch.Home("linked"));
        for (const char* name : {"target", "linked"})
            EXPECT_EQ(ChangesAtName(scratch.Home(), name, [&] { write(Lib::Library(scratch.Home(name))); }), WrittenInOneStep()) << name;
        EXPECT_EQ(Lib::Read(scratch.Temp("outside")), "canary");
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(scratch.Home("linked"))));
        MXmlItem loaded;
        // The first letter tells the writers apart: those beginning with 'S' save the tree and are
        // checked by loading it, the others copy the source and are compared byte by byte. A new
        // writer in the list needs a name that fits this.
        if (what[0] == 'S')
            EXPECT_NO_THROW(loaded.Load(Lib::Library(scratch.Home("target"))));
        else
            EXPECT_EQ(Lib::Read(scratch.Home("target")), Lib::Read(scratch.Temp("source.bin")));
        fs::remove(scratch.Home("linked"));
        EXPECT_EQ(FolderEntries(scratch.Home()), std::vector<std::string>{"target"});
    }
}

// The first half tries each kind of entry as the source of a copy, the second kills a running copy
// in a child process and looks at what stands at the destination.
TEST(MFileInOneStepTest, ACopyTakesOnlyARegularFileAndOneStoppedHalfWayLeavesNothingAtItsDestination)
{
    MScratchFolder scratch;
    const std::string place = scratch.Home("case");
    const std::string destination = scratch.Home("copy");
    for (const MEntryAtName& entry : EntriesAtAName())
    {
        SCOPED_TRACE(entry.Name);
        fs::remove_all(place);
        fs::create_directories(place + "/outside");
        if (!entry.Make(place + "/source", place + "/outside"))
            continue;
        // Filled anew in each round, so that after a refused source "kept" proves the destination
        // was not touched.
        Lib::Write(destination, "kept");
        // A pipe at the source's name is refused at once: the test's time limit ends a copy that waits.
        const std::string failure = MessageOf([&] { MFile::CopyFile(Lib::Library(place + "/source"), Lib::Library(destination)); });
        // Unlike the destination, the source may be a link: what counts is what the chain ends at.
        if (entry.Followed == fs::file_type::regular)
        {
            EXPECT_EQ(failure, "");
            EXPECT_EQ(Lib::Read(destination), MEntryCanary);
            continue;
        }
        // rfind with position 0 matches only at the beginning. The reason that follows differs
        // with the kind of entry and is not compared.
        EXPECT_EQ(failure.rfind("File \"" + place + "/source\" could not be opened. ", 0), 0u) << failure;
        EXPECT_EQ(Lib::Read(destination), "kept");
    }

    // A copy killed half-way: the destination is the old file or the whole copy, never a part.
    const std::string large = scratch.Temp("large.bin");
    Lib::Write(large, "");
    // 512 << 20 is 536870912 bytes. Growing the file this way writes none of them, so preparing it
    // is quick, while copying it takes long enough to be stopped on the way.
    fs::resize_file(large, 512LL << 20);
    fs::create_directories(scratch.Home("killed"));
    const std::string copy = scratch.Home("killed/copy");
    const pid_t child = ::fork();
    if (child == 0)
    {
        // The child ends with _exit right after the copy. A normal return would run this test's
        // destructors and the rest of the test program a second time.
        MFile::CopyFile(Lib::Library(large), Lib::Library(copy));
        ::_exit(0);
    }
    // Killed as soon as anything of the copy stands in its folder.
    int status = 0;
    // Ends either when an entry shows up in the folder or when the child has ended by itself, so
    // it cannot wait for ever on a copy that failed early.
    while (FolderEntries(scratch.Home("killed")).empty() && ::waitpid(child, &status, WNOHANG) == 0)
        ::sched_yield();
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    // If the child ended before the signal, the loop has already collected its status. The status
    // then says "exited", and the test fails here instead of checking a copy that was never
    // stopped.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the copy ended before it was stopped";
    EXPECT_FALSE(fs::exists(fs::symlink_status(copy))) << "a part of the copy stands at its name";
}
} // namespace

//==============================================================================
// The one read of a store (MDamagedFile), which the writer's unchanged check and every store use

namespace
{
using Links = MDamagedFile::Links;
using Result = MDamagedFile::Result;

/** Whether a store read with `links` takes what `entry` is: only a regular file, or a chain of followed links that ends at one. */
bool Takes(const MEntryAtName& entry, Links links)
{
    // With links refused only a regular file itself counts. With links followed the end of the
    // chain decides, so a link to a folder, a pipe or a loop is still not taken.
    return entry.Type == fs::file_type::regular || (links == Links::Followed && entry.IsLink() && entry.Followed == fs::file_type::regular);
}

/**
 * Whether a store read with `links` finds nothing in what `entry` is: nothing at the name, or a
 * followed chain that ends at a free name (in a folder that is there), where a save creates the
 * file.
 */
bool FindsNothing(const MEntryAtName& entry, Links links)
{
    return entry.Type == fs::file_type::not_found || (links == Links::Followed && entry.IsLink() && entry.Followed == fs::file_type::not_found);
}

/** The folder of a case: "name" is the store's, and what its links lead to lies in "outside". */
struct CaseFolder
{
    // The folder "case" is the store's alone. Copies kept aside land in it beside the name and
    // disappear with it at the next Make.
    explicit CaseFolder(const MScratchFolder& scratch) : Place(scratch.Home("case")), Name(Place + "/name") {}

    /** Makes `entry` at the store's name afresh; false when this account cannot make it. */
    bool Make(const MEntryAtName& entry) const
    {
        fs::remove_all(Place);
        fs::create_directories(Place + "/outside");
        return entry.Make(Name, Place + "/outside");
    }

    // Must stay before Name: members are initialised in the order of their declaration, and Name
    // is built from Place.
    std::string Place;
    std::string Name;
};

/** Calls `check` with each kind of entry made afresh at the store's name, once for each way of taking links. */
template <class Check>
void ForEveryEntry(const CaseFolder& folder, Check&& check)
{
    for (const MEntryAtName& entry : EntriesAtAName())
        for (const Links links : {Links::Refused, Links::Followed})
        {
            SCOPED_TRACE(std::string(entry.Name) + (links == Links::Followed ? ", links followed" : ", links refused"));
            // Made again for each way of taking links, because the check before may have moved the
            // entry aside or changed it.
            if (folder.Make(entry))
                check(entry, links);
        }
}
} // namespace

// Each kind of entry has one of three outcomes, missing, loaded or damaged. FindsNothing and Takes
// name the first two, and what neither covers must be kept aside.
TEST(MDamagedFileTest, AStoreTakesOnlyAFileItReachesAndKeepsAsideWhateverElseStandsAtItsNameAsItIs)
{
    const MScratchFolder scratch;
    const CaseFolder folder(scratch);
    ForEveryEntry(folder, [&](const MEntryAtName& entry, Links links) {
        const std::string outside = DescribeTree(folder.Place + "/outside");
        MXmlItem tree;
        MStringT<60> warning;
        const Result result =
            MDamagedFile::Load(tree, MScratchFolder::Library(folder.Name), links, MStringT<60>("canary"), "store", "it starts empty", warning);
        EXPECT_EQ(DescribeTree(folder.Place + "/outside"), outside) << "nothing a link leads to changes";
        if (FindsNothing(entry, links))
        {
            EXPECT_EQ(result, Result::Missing);
            EXPECT_TRUE(warning.IsEmpty());
            // A dangling link whose end is free counts as missing too. It must stay a link, so
            // that a later save can create the file where it leads.
            EXPECT_EQ(fs::symlink_status(folder.Name).type(), entry.Type) << "what stands at the name stays";
            return;
        }
        if (Takes(entry, links))
        {
            EXPECT_EQ(result, Result::Loaded);
            EXPECT_TRUE(warning.IsEmpty()) << warning.GetSTDString();
            EXPECT_EQ(tree.GetName().GetSTDString(), "canary");
            return;
        }
        // A loop too: what stands there is the user's, and is kept.
        EXPECT_EQ(result, Result::Damaged);
        // The beginning and the end of the warning are compared separately, since the reason
        // between them depends on the kind of entry.
        EXPECT_EQ(warning.GetSTDString().rfind("Warning: The store \"" + folder.Name + "\" cannot be read (", 0), 0u) << warning.GetSTDString();
        EXPECT_NE(warning.GetSTDString().find("); it is kept as \"" + folder.Name + ".damaged\", and it starts empty."), std::string::npos);
        EXPECT_FALSE(fs::exists(fs::symlink_status(folder.Name))) << "the name is free";
        // Compares the type of the entry itself: a link must be kept as a link, and a pipe as a
        // pipe, not as a copy of what it leads to or holds.
        EXPECT_EQ(fs::symlink_status(folder.Name + ".damaged").type(), entry.Type) << "kept as what it is";
    });
}

TEST(MDamagedFileTest, ADanglingLinkAtTheUsersOwnStoreIsNamedWithWhereItLeads)
{
    const MScratchFolder scratch;
    const std::string name = scratch.Home("store.xml");
    // The folder "gone" does not exist either. That is the difference from a dangling link that
    // counts as missing: a save could not create the file here, so the result is Damaged with a
    // reason.
    fs::create_symlink(scratch.Temp("gone/store.xml"), name);
    MXmlItem tree;
    MStringT<60> reason;
    EXPECT_EQ(MDamagedFile::Read(tree, MScratchFolder::Library(name), Links::Followed, MStringT<60>(), reason), Result::Damaged);
    EXPECT_EQ(reason.GetSTDString(), "It is a link to \"" + scratch.Temp("gone/store.xml") + "\", which leads to nothing.");
    EXPECT_TRUE(fs::is_symlink(name)) << "Read leaves it where it is";
}

// Covers the gap between looking at a name and opening it. The name holds a proper file at the
// look and something else at the open, and the result must follow the second.
TEST(MDamagedFileTest, WhatTakesTheNameBetweenTheLookAndTheOpenIsRefusedUnlessItIsAFile)
{
    // The name is looked at, then opened: whatever is put there in between (here, by the seam
    // right after the look) is judged by what was opened.
    const MScratchFolder scratch;
    const CaseFolder folder(scratch);
    const std::string other = folder.Place + "/other";
    for (const MEntryAtName& entry : EntriesAtAName())
        for (const Links links : {Links::Refused, Links::Followed})
        {
            // Trading places needs something at both names, so a free name has nothing to
            // exchange.
            if (entry.Type == fs::file_type::not_found)
                continue;
            SCOPED_TRACE(std::string(entry.Name) + (links == Links::Followed ? ", links followed" : ", links refused"));
            fs::remove_all(folder.Place);
            fs::create_directories(folder.Place + "/outside");
            if (!entry.Make(other, folder.Place + "/outside"))
                continue;
            // The look must find a regular file; otherwise Open could refuse the name before the
            // swap plays any part.
            MScratchFolder::Write(folder.Name, MEntryCanary);
            bool swapped = false;
            MFileStream file;
            std::string failure;
            {
                // Runs inside fstatat, after the kernel has answered but before the library gets
                // the answer. `swapped` limits it to one swap, as a second look at the name would
                // put the file back.
                MSystemCallSeam::AfterLooking swap([&](const std::string& path) {
                    if (path == folder.Name && !swapped)
                        swapped = ::syscall(SYS_renameat2, AT_FDCWD, folder.Name.c_str(), AT_FDCWD, other.c_str(), RENAME_EXCHANGE) == 0;
                });
                try
                {
                    // Two ways of not opening are brought to one text: false means nothing is
                    // there, and an exception carries its reason. An empty `failure` then means
                    // that a file was opened.
                    if (!MDamagedFile::Open(file, MScratchFolder::Library(folder.Name), links))
                        failure = "missing";
                }
                catch (MException& error)
                {
                    failure = error.GetMessage().GetSTDString();
                }
            }
            // Without the swap the rest would test an ordinary open. This fails if the library did
            // not look at this name by fstatat, or if the file system cannot exchange two names.
            ASSERT_TRUE(swapped);
            // Judged by what the open met: the entry, now at the name (a loop made at the other
            // name leads to the file there now).
            std::error_code error;
            // The overload with an error code does not throw on a chain of links without an end;
            // the type is then simply not that of a regular file.
            const bool regular = fs::symlink_status(folder.Name).type() == fs::file_type::regular ||
                                 (links == Links::Followed && entry.IsLink() && fs::status(folder.Name, error).type() == fs::file_type::regular);
            if (regular)
            {
                EXPECT_EQ(failure, "");
                struct stat status{};
                // Asks the open descriptor and not the name, because the question is what was
                // opened.
                EXPECT_TRUE(::fstat(file.GetHandle(), &status) == 0 && S_ISREG(status.st_mode));
                continue;
            }
            EXPECT_NE(failure, "") << "what was opened is no file";
            EXPECT_FALSE(file.IsOpen());
        }
}

// Goes through each combination of some numbers of the row, held by files, folders or dangling
// links. This shows that a gap in the row does not end the search for kept copies.
TEST(MDamagedFileTest, EveryCopyKeptAsideIsFoundWhicheverCopiesOfTheRowAreGone)
{
    const MScratchFolder scratch;
    const std::string path = scratch.Home("state.xml");
    const MStringT<60> file = MScratchFolder::Library(path);
    // The first three numbers, one far inside the row and its last. The order must be ascending,
    // because the test takes the last one held as the highest.
    const int numbers[] = {1, 2, 3, 50, MDamagedFile::MaximalCopies};
    // Names beside the row, which no KeepAside gives: none of them counts.
    for (const char* other : {".damaged.02", ".damaged.101", ".damaged.1", ".damaged.", ".damaged2", ".damaged.x", ".damagedx"})
        MScratchFolder::Write(path + other, "not kept");
    // A kept copy of another file in the same folder, which must not count for this one.
    MScratchFolder::Write(scratch.Home("other.xml.damaged"), "not kept");
    // Every set of the row's names held, each by a file, a folder or a link to nothing.
    for (unsigned held = 0; held < (1u << std::size(numbers)); ++held)
        for (const int kind : {0, 1, 2})
        {
            // `held` is a set of bits, one for each position in `numbers`. The value 5, binary
            // 101, holds the numbers 1 and 3. With five positions that makes 32 sets, times three
            // kinds 96 rounds.
            SCOPED_TRACE(std::to_string(held) + "/" + std::to_string(kind));
            // Clears the row from the round before. remove_all is used because the entries of one
            // kind are folders.
            for (const int number : numbers)
                fs::remove_all(MDamagedFile::GetKeptName(file, number).GetSTDString());
            // Ends as the name with the highest number held, or empty when none is, which is what
            // GetKeptCopy must give.
            std::string last;
            for (size_t i = 0; i < std::size(numbers); ++i)
            {
                if (!(held & (1u << i)))
                    continue;
                last = MDamagedFile::GetKeptName(file, numbers[i]).GetSTDString();
                if (kind == 0)
                    MScratchFolder::Write(last, "kept");
                else if (kind == 1)
                    fs::create_directory(last);
                else
                    fs::create_symlink(scratch.Temp("nothing"), last);
            }
            EXPECT_EQ(MDamagedFile::HasKeptCopy(file), held != 0);
            EXPECT_EQ(MDamagedFile::GetKeptCopy(file).GetSTDString(), last);
            // What KeepAside keeps next is found as well.
            MScratchFolder::Write(path, "damaged");
            const MStringT<60> kept = MDamagedFile::KeepAside(file);
            ASSERT_FALSE(kept.IsEmpty());
            EXPECT_TRUE(MDamagedFile::HasKeptCopy(file));
            EXPECT_EQ(MScratchFolder::Read(kept.GetSTDString()), "damaged");
            // The number KeepAside chose may be one that `numbers` does not have, which the
            // clearing at the top of the next round would miss.
            fs::remove(kept.GetSTDString());
        }
    // The first copy has no number in its name; the others carry theirs at the end.
    EXPECT_EQ(MDamagedFile::GetKeptName(file, 1).GetSTDString(), path + ".damaged");
    EXPECT_EQ(MDamagedFile::GetKeptName(file, 7).GetSTDString(), path + ".damaged.7");
}

// The bytes alone go by the same rules as a store that is loaded, but nothing may be moved: the
// description of the whole folder has to be the same afterwards.
TEST(MDamagedFileTest, TheBytesOfAFileAreReadAsAStoreIsReadAndNothingIsKeptAside)
{
    const MScratchFolder scratch;
    const CaseFolder folder(scratch);
    ForEveryEntry(folder, [&](const MEntryAtName& entry, Links links) {
        const std::string before = DescribeTree(folder.Place);
        // Not empty, so that the cases without a result also prove that old content is cleared.
        std::string bytes = "left over";
        MStringT<60> reason;
        const Result result = MDamagedFile::ReadBytes(bytes, MScratchFolder::Library(folder.Name), links, reason);
        EXPECT_EQ(DescribeTree(folder.Place), before);
        if (FindsNothing(entry, links))
        {
            EXPECT_EQ(result, Result::Missing);
        }
        else if (Takes(entry, links))
        {
            EXPECT_EQ(result, Result::Loaded);
            EXPECT_EQ(bytes, MEntryCanary);
            // Leaves before the last check, which expects no bytes and holds for the missing and
            // the refused entries only.
            return;
        }
        else
        {
            EXPECT_EQ(result, Result::Damaged);
            EXPECT_FALSE(reason.IsEmpty());
        }
        EXPECT_EQ(bytes, "");
    });
    // Within the limit only.
    fs::remove_all(folder.Place);
    MScratchFolder::Write(folder.Name, "12345");
    std::string bytes;
    MStringT<60> reason;
    // The limit itself is allowed: five bytes pass with a limit of 5 and are refused with one of
    // 4.
    EXPECT_EQ(MDamagedFile::ReadBytes(bytes, MScratchFolder::Library(folder.Name), Links::Refused, reason, 5), Result::Loaded);
    EXPECT_EQ(MDamagedFile::ReadBytes(bytes, MScratchFolder::Library(folder.Name), Links::Refused, reason, 4), Result::Damaged);
    EXPECT_EQ(reason.GetSTDString(), "It is larger than 4 bytes (5 bytes).");
}

// Takes the digest from the stream the store was loaded through. That way it belongs to the bytes
// that were parsed, even if the name leads to something else by then.
TEST(MDamagedFileTest, TheFileAStoreWasLoadedFromStaysOpenForItsDigestWhateverTakesItsNameAfterwards)
{
    const MScratchFolder scratch;
    const std::string path = scratch.Home("catalogue.xml");
    MScratchFolder::Write(path, "<catalogue version='1'/>");
    MXmlItem tree;
    MStringT<60> reason;
    MFileStream loaded;
    ASSERT_EQ(MDamagedFile::Read(tree, MScratchFolder::Library(path), Links::Refused, MStringT<60>("catalogue"), reason, loaded), Result::Loaded);
    fs::remove(path);
    // A pipe makes a mistake plain: whoever opened the name again to read would wait for a writer
    // instead of getting the old bytes.
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    MScratchFolder::Write(scratch.Home("expected.txt"), "<catalogue version='1'/>");
    // Equal digests also show that the whole file is covered from its first byte, although loading
    // has read the stream before.
    EXPECT_EQ(MMD5Stream::GenerateMD5(loaded), MMD5Stream::GenerateMD5(MScratchFolder::Library(scratch.Home("expected.txt"))));
    // A file that does not load is not left open.
    fs::remove(path);
    MScratchFolder::Write(path, "<other/>");
    // The root is "other" where "catalogue" is asked for. `loaded` still holds the first file when
    // this call begins, so the check below also shows that a failure closes what was open.
    EXPECT_EQ(MDamagedFile::Read(tree, MScratchFolder::Library(path), Links::Refused, MStringT<60>("catalogue"), reason, loaded), Result::Damaged);
    EXPECT_FALSE(loaded.IsOpen());
}

//==============================================================================
// The calls, defined in the test executable: the library's objects are linked against these
// before the C library is looked at. Each forwards to the kernel itself.

namespace
{
// The lock is made at its first use. The functions below stand in for system calls and could be
// called while other static objects are still being set up, when a lock at namespace scope might
// not be constructed yet.
std::mutex& SeamLock()
{
    static std::mutex lock;
    return lock;
}

// True while a Recording lives; the calls pass through unrecorded otherwise.
bool Recorded = false;
// While true, linkat answers ENOENT when it is asked to link a descriptor by AT_EMPTY_PATH.
bool LinksFromDescriptorsRefused = false;
// The process id that kill pretends to see starting; 0 means none.
long long StartingProcess = 0;
// How many more times kill denies that process before it says that it runs.
int AsksBeforeStart = 0;
MSystemCallSeam::Calls RecordedCalls;
// What fstatat calls after it has looked; empty when nothing is to be done.
std::function<void(const std::string&)> Act;

/** The path the system gives for a descriptor ("?" when it gives none). */
std::string DescriptorPath(int descriptor)
{
    char target[4096];
    // The kernel keeps a link for each open descriptor, such as /proc/self/fd/7. readlink puts no
    // zero at the end, so the text is built from the length it returns.
    const ssize_t length = ::readlink(("/proc/self/fd/" + std::to_string(descriptor)).c_str(), target, sizeof target);
    return length > 0 ? std::string(target, static_cast<size_t>(length)) : std::string("?");
}

/** The path of `name` in the folder `folder` (a descriptor, or AT_FDCWD). */
std::string PathInFolder(int folder, const char* name)
{
    // An absolute name does not depend on the folder, and one relative to the current folder is
    // recorded as it was given.
    if (name[0] == '/' || folder == AT_FDCWD)
        return name;
    return DescriptorPath(folder) + "/" + name;
}

void RecordCall(std::string call)
{
    // Held only for adding the entry. The call to the kernel comes after it is released, so a slow
    // fsync does not stop other threads here.
    std::lock_guard<std::mutex> guard(SeamLock());
    if (Recorded)
        RecordedCalls.push_back(std::move(call));
}
} // namespace

// Records before it forwards, so the list shows the order in which the calls began, including
// calls the kernel refuses. It also keeps errno as the kernel's call set it, as nothing runs in
// between.
extern "C" int fsync(int descriptor)
{
    RecordCall("fsync " + DescriptorPath(descriptor));
    return static_cast<int>(::syscall(SYS_fsync, descriptor));
}

// Forwards to renameat2 with no flags, which does the same as renameat.
extern "C" int renameat(int fromFolder, const char* from, int toFolder, const char* to)
{
    RecordCall("renameat " + PathInFolder(fromFolder, from) + " " + PathInFolder(toFolder, to));
    return static_cast<int>(::syscall(SYS_renameat2, fromFolder, from, toFolder, to, 0));
}

// Records only the new name, because the source may be a descriptor without any name.
extern "C" int linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags)
{
    RecordCall("linkat " + PathInFolder(toFolder, to));
    // Recorded first and then refused without asking the kernel. A second try through /proc
    // carries no AT_EMPTY_PATH and passes, which is the way the test wants to see taken.
    if ((flags & AT_EMPTY_PATH) != 0 && LinksFromDescriptorsRefused)
    {
        errno = ENOENT;
        return -1;
    }
    return static_cast<int>(::syscall(SYS_linkat, fromFolder, from, toFolder, to, flags));
}

// Looks first and acts second, so the caller gets the state from before the act. This is how a
// test changes a name right after the library has looked at it.
extern "C" int fstatat(int folder, const char* path, struct stat* status, int flags)
{
    const int result = static_cast<int>(::syscall(SYS_newfstatat, folder, path, status, flags));
    // What the act itself looks at passes straight through.
    thread_local bool acting = false;
    // The function is copied under the lock and called without it. Called with the lock held, an
    // act that looks at a file itself would come back here and wait for a lock its own thread
    // holds.
    std::function<void(const std::string&)> act;
    {
        std::lock_guard<std::mutex> guard(SeamLock());
        // Only looks by way of AT_FDCWD count, since the act is given the path alone and could not
        // tell which folder another descriptor means.
        if (folder == AT_FDCWD && !acting)
            act = Act;
    }
    if (act)
    {
        // The caller may read errno for the look it made, so whatever the act leaves there is
        // undone.
        const int error = errno;
        acting = true;
        act(path);
        acting = false;
        errno = error;
    }
    return result;
}

// Answers for one process id only, and only for signal 0, which asks whether a process exists and
// sends nothing. Other signals, such as the SIGKILL for the copying child, go to the kernel.
extern "C" int kill(pid_t process, int signal)
{
    {
        std::lock_guard<std::mutex> guard(SeamLock());
        if (StartingProcess != 0 && process == StartingProcess && signal == 0)
        {
            // With AsksBeforeStart at 1, the first question gets ESRCH and lowers it to 0, and
            // each later one gets 0, "it runs".
            if (AsksBeforeStart > 0)
            {
                --AsksBeforeStart;
                errno = ESRCH;
                return -1;
            }
            return 0;
        }
    }
    return static_cast<int>(::syscall(SYS_kill, process, signal));
}

//==============================================================================

MSystemCallSeam::Recording::Recording()
{
    // Starts with an empty list. There is one list and one switch for the process, so a second
    // Recording inside the first would clear its calls and end it early.
    std::lock_guard<std::mutex> guard(SeamLock());
    Recorded = true;
    RecordedCalls.clear();
}

MSystemCallSeam::Recording::~Recording()
{
    std::lock_guard<std::mutex> guard(SeamLock());
    // Only stops recording; the calls stay until the next Recording clears them.
    Recorded = false;
}

MSystemCallSeam::Calls MSystemCallSeam::Recording::Get() const
{
    std::lock_guard<std::mutex> guard(SeamLock());
    // Returns a copy made under the lock, so the caller can go through it while further calls are
    // recorded.
    return RecordedCalls;
}

MSystemCallSeam::RefusingLinksFromDescriptors::RefusingLinksFromDescriptors()
{
    // Lasts until the destructor; the two do not count, so the first object destroyed ends the
    // refusal.
    LinksFromDescriptorsRefused = true;
}

MSystemCallSeam::RefusingLinksFromDescriptors::~RefusingLinksFromDescriptors()
{
    LinksFromDescriptorsRefused = false;
}

MSystemCallSeam::AfterLooking::AfterLooking(std::function<void(const std::string& path)> act)
{
    std::lock_guard<std::mutex> guard(SeamLock());
    // Moved in under the lock, as fstatat copies it under the same one. What the function refers
    // to has to outlive this object.
    Act = std::move(act);
}

MSystemCallSeam::AfterLooking::~AfterLooking()
{
    std::lock_guard<std::mutex> guard(SeamLock());
    // No further look calls the act. One that runs already goes on with its own copy.
    Act = nullptr;
}

MSystemCallSeam::ProcessStarting::ProcessStarting(long long process, int asks)
{
    std::lock_guard<std::mutex> guard(SeamLock());
    // The id and the number of asks are set together under the lock, so kill cannot see one
    // without the other.
    StartingProcess = process;
    AsksBeforeStart = asks;
}

MSystemCallSeam::ProcessStarting::~ProcessStarting()
{
    std::lock_guard<std::mutex> guard(SeamLock());
    // An id of 0 is enough to switch this off: kill looks at it first and then does not touch the
    // count.
    StartingProcess = 0;
}

// Proves that the functions above are really the ones called, and that they still do the work. If
// the C library's were linked instead, the tests that wait for recorded calls or a swap would have
// nothing to go by.
TEST(MFileInOneStepTest, TheSeamAtTheSystemCallsSeesTheCallsOfTheProcess)
{
    // mkdtemp writes the name it chose over the X's, so this has to be an array that can be
    // changed.
    char pattern[] = "/tmp/kestowe-seam-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string folder = pattern;
    const std::string file = folder + "/a";
    const int handle = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(handle, 0);
    std::string looked;
    {
        MSystemCallSeam::Recording recording;
        // `looked` is declared outside the block, because the act may still write to it until this
        // object is gone.
        MSystemCallSeam::AfterLooking after([&looked](const std::string& path) { looked = path; });
        EXPECT_EQ(::fsync(handle), 0);
        EXPECT_EQ(::renameat(AT_FDCWD, file.c_str(), AT_FDCWD, (folder + "/b").c_str()), 0);
        struct stat status{};
        // Looks at the new name, so a good result also shows that the rename was carried out and
        // not just recorded.
        EXPECT_EQ(::fstatat(AT_FDCWD, (folder + "/b").c_str(), &status, AT_SYMLINK_NOFOLLOW), 0);
        EXPECT_TRUE(S_ISREG(status.st_mode));
        // Looks are not recorded, so only two calls are expected. The extra brackets keep the
        // macro from taking the comma in the list as the start of another argument.
        EXPECT_EQ(recording.Get(), (MSystemCallSeam::Calls{"fsync " + file, "renameat " + file + " " + folder + "/b"}));
    }
    EXPECT_EQ(looked, folder + "/b");
    ::close(handle);
    ::unlink((folder + "/b").c_str());
    ::rmdir(folder.c_str());
}
