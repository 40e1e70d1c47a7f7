// The resumable, block-wise MD5-verified download against nginx and the fault server, with the
// curl command line as the reference for resuming.

#include "kernel/MHTTPStream.h"

#include "MNetTestEnvironment.h"

#include "kernel/MException.h"
#include "kernel/MMemoryStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

using namespace MNetTest;

namespace
{
// One digest covers one block of this size, counted from the start of the file. Only whole
// verified blocks are kept for a resume, so the resume offsets in these tests are multiples of it.
constexpr long long DownloadMiB = 1048576;

MStringList DownloadArgumentList(const std::vector<std::string>& digests)
{
    MStringList list;
    // The order matters: the digest at position n belongs to the block at position n of the file.
    for (const std::string& digest : digests)
        list.Add(MStringT<60>(digest.c_str()));
    return list;
}

long long DownloadedFileSize(const std::string& path)
{
    // The error_code overload reports a missing file without throwing, and -1 keeps that case
    // apart from an empty file, whose size is 0.
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    return error ? -1 : static_cast<long long>(size);
}

/** True when `cmp` finds the two files equal. */
bool SameDownloadedFile(const std::string& a, const std::string& b)
{
    // cmp -s prints nothing and exits with 0 only for equal files; a difference, a shorter file or
    // a missing one all give false.
    return std::system(("cmp -s " + Quote(a) + " " + Quote(b)).c_str()) == 0;
}

/** True when the first `length` bytes of both files are equal. */
bool SameDownloadedPrefix(const std::string& a, const std::string& b, long long length)
{
    // The limit of -n does not hide a file that is too short: when one file ends before `length`
    // and the other goes on, cmp reports a difference.
    return std::system(("cmp -s -n " + std::to_string(length) + " " + Quote(a) + " " + Quote(b)).c_str()) == 0;
}

/** A partial download: the first `good` bytes of the package, then `junk` bytes that are not. */
void Seed(const std::string& path, const std::string& package, long long good, long long junk)
{
    // The shell redirection below creates the file but not its folders.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // The single > truncates, so a path can be seeded again. With good = 0 this still creates an
    // empty file for the junk to be appended to.
    Run("head -c " + std::to_string(good) + " " + Quote(package) + " > " + Quote(path));
    // The junk is a run of the letter J, made from zero bytes by tr and appended with >>, so it
    // starts exactly at offset `good`.
    if (junk > 0)
        Run("head -c " + std::to_string(junk) + " /dev/zero | tr '\\0' 'J' >> " + Quote(path));
}

/** One attempt as the download engine makes it; returns Process's result or rethrows its exception. */
struct MAttempt
{
    // InitGET opens and positions the target file, so constructing an attempt can already raise an
    // MException. A test that needs another stall timeout sets it after construction and before
    // Process.
    MAttempt(const std::string& url, const std::string& path, unsigned long offset, const MStringList& list,
             MHTTPStream::MDownloadProgress* record = nullptr)
    {
        Stream.InitGET(MStringT<60>(url.c_str()), MStringT<60>(path.c_str()), offset, list, record);
        Stream.LogStream = &Log;
        Stream.SetTotalTimeout(0);
        Stream.SetStallTimeout(15);
    }

    std::string LogText() const { return std::string(reinterpret_cast<const char*>(Log.GetData()), static_cast<size_t>(Log.GetSize())); }

    // Stream keeps a pointer to Log. Members are destroyed in reverse order, so declaring Log
    // first keeps it alive for as long as the stream exists.
    MMemoryStream Log;
    MHTTPStream Stream;
};

/** The message of the MException that `attempt` raises (fails the test when there is none). */
MException Failure(MAttempt& attempt)
{
    try
    {
        // The return value is ignored, so a Process that returns false ends up at the failure
        // below just like one that succeeds.
        attempt.Stream.Process(5);
    }
    catch (MException& exception)
    {
        return exception;
    }
    ADD_FAILURE() << "Process raised no exception";
    // The code -1 differs from the 513 that the callers expect, so a missing exception also shows
    // up in their own checks.
    return MException("", "", -1);
}

/** The log lines added since `before`. */
std::string Since(const std::string& before, const std::string& now)
{
    // substr throws when it starts behind the end, so the start is held to the length of the
    // current log; a log that did not grow gives an empty string.
    return now.substr(std::min(before.size(), now.size()));
}
} // namespace

//==================================================================================================
// Whole downloads

TEST(MHTTPDownload, FreshDownloadIsByteIdenticalAndReportsProgress)
{
    MTestRoot root;
    const MPackage& package = Net().Package();
    const std::string target = root.Native("/cache/a/b/package10.bin");

    MHTTPStream::MDownloadProgress record;
    record.Total = static_cast<double>(package.Size);
    record.Name = "Alpha";
    // With UseRange the completed fraction p is mapped to RangeMin + p * (RangeMax - RangeMin),
    // here 0.25 + 0.5 * p, so the progress must stay between 0.25 and 0.75.
    record.UseRange = true;
    record.RangeMin = 0.25f;
    record.RangeMax = 0.75f;
    MAttempt attempt(Net().Nginx().Url("/files/package10.bin"), target, 0, DownloadArgumentList(package.Digests), &record);
    ASSERT_TRUE(attempt.Stream.Process(5));
    EXPECT_EQ(attempt.Stream.ResponseCode, 200);
    EXPECT_EQ(attempt.Stream.VerifiedSize.load(), static_cast<uint64_t>(package.Size));
    EXPECT_TRUE(SameDownloadedFile(target, package.Path));

    // Reports come at most once per MiB, with the status text and a log line each.
    MLockerT<1> locker(record.Lock);
    EXPECT_EQ(record.Received, package.Size);
    EXPECT_GE(record.Progress, 0.25);
    EXPECT_LE(record.Progress, 0.75);
    // Ten MiB arrive in at least ten reports of a transfer whose speed is above 0: the last one
    // wrote the status text (its figures are checked exactly by StatusTextOfEachReport).
    const std::string text = record.Text.GetSTDString();
    // Speed and remaining time depend on the run, so only the form of the text is checked here.
    EXPECT_TRUE(std::regex_match(text, std::regex("Downloading package Alpha \\.\\.\\. [0-9]+\\.[0-9]{2} MB/s, downloaded (9|10) MB, "
                                                  "remaining [0-9]+ min, [0-9]+ sec")))
        << text;
    // The text left in the record must also have been written to the log.
    EXPECT_NE(attempt.LogText().find(text), std::string::npos);
    const std::string log = attempt.LogText();
    // Ten MiB at no more than one report per MiB give at most ten lines.
    EXPECT_GE(std::count(log.begin(), log.end(), '\n'), 1);
    EXPECT_LE(std::count(log.begin(), log.end(), '\n'), 10);
}

TEST(MHTTPDownload, StatusTextOfEachReport)
{
    // One call of ReportDownloadProgress with its inputs and the expected outcome. Received and
    // ExpectedTotal count this transfer only, while Offset and Verified refer to the whole file.
    struct Case
    {
        const char* Why;
        bool UseRange;
        double Offset;          // bytes present before this transfer
        double Speed;           // MiB per second
        long ExpectedTotal;     // this transfer's bytes
        long Received;          // this transfer's bytes so far
        uint64_t Verified;      // bytes of the file verified
        const char* Text;       // empty: no report
        double Progress;
    };
    constexpr long M = 1048576;
    // In the first row 4 of 10 MiB give 0.25 + 0.4 * 0.5 = 0.45, and 6 MiB at 2.5 MiB/s take 2.4,
    // shown as 2 sec. In the second the 5 extra bytes leave only 6 whole MiB missing: 6 / 0.15 =
    // 40 sec. The third has (3 + 2) / 10 = 0.5 done and 5 / 0.4 = 12.5, rounded to 13 sec. The
    // fourth needs 9 / 0.002 = 4500 s, which is 1 hour and 15 min.
    const Case cases[] = {
        {"package, fresh: the progress is mapped into the range", true, 0, 2.5, 10 * M, 4 * M, 4 * M,
         "Downloading package Alpha ... 2.50 MB/s, downloaded 4 MB, remaining 0 min, 2 sec", 0.45},
        {"add-on: its own word, the fraction unmapped", false, 0, 0.15, 10 * M, 3 * M + 5, 3 * M + 5,
         "Downloading addon Alpha ... 0.15 MB/s, downloaded 3 MB, remaining 0 min, 40 sec", 0.3000005},
        {"add-on resumed at 3 MiB: the fraction counts the bytes before it", false, 3 * M, 0.4, 7 * M, 2 * M, 5 * M,
         "Downloading addon Alpha ... 0.40 MB/s, downloaded 5 MB, remaining 0 min, 13 sec", 0.5},
        {"remaining hours: the whole MiB still missing over the speed", true, 0, 0.002, 10 * M, 1 * M, 1 * M,
         "Downloading package Alpha ... 0.00 MB/s, downloaded 1 MB, remaining 1 hours, 15 min", 0.3},
        {"less than one MiB since the last report", true, 0, 2.5, 10 * M, M - 1, 0, "", 0},
        {"no speed measured yet", false, 0, 0, 10 * M, 2 * M, 2 * M, "", 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Why);
        // Each row gets a fresh record, because a record remembers its last report and would hold
        // back the next one.
        MHTTPStream::MDownloadProgress record;
        record.Name = "Alpha";
        record.Total = 10.0 * M;
        record.Offset = c.Offset;
        record.UseRange = c.UseRange;
        record.RangeMin = 0.25f;
        record.RangeMax = 0.75f;
        const MStringT<60> text = MHTTPStream::ReportDownloadProgress(record, c.Speed, c.ExpectedTotal, c.Received, c.Verified);
        EXPECT_EQ(text.GetSTDString(), c.Text);
        EXPECT_EQ(record.Text.GetSTDString(), c.Text);
        // The received bytes are stored even when no report is due; the text and the progress then
        // keep their starting values.
        EXPECT_EQ(record.Received, c.Received);
        EXPECT_NEAR(record.Progress, c.Progress, 1e-6);
    }

    // A report comes at most once per MiB: the next one needs another MiB past the last.
    MHTTPStream::MDownloadProgress record;
    record.Total = 10.0 * M;
    EXPECT_FALSE(MHTTPStream::ReportDownloadProgress(record, 1, 10 * M, 2 * M, 2 * M).IsEmpty());
    EXPECT_TRUE(MHTTPStream::ReportDownloadProgress(record, 1, 10 * M, 3 * M - 1, 2 * M).IsEmpty());
    // Received moved on to 3 MiB - 1 without a report, yet one more byte brings the next one. The
    // distance is therefore measured from the last report at 2 MiB, not from the last call.
    EXPECT_EQ(record.Received, 3 * M - 1);
    EXPECT_FALSE(MHTTPStream::ReportDownloadProgress(record, 1, 10 * M, 3 * M, 3 * M).IsEmpty());
}

TEST(MHTTPDownload, HundredMiBPackageIsByteIdentical)
{
    MTestRoot root;
    // The package is made under the same name that the address below asks for.
    const MPackage& package = Net().GetPackage("package100.bin", 100 * DownloadMiB);
    const std::string target = root.Native("/cache/package100.bin");
    MAttempt attempt(Net().Nginx().Url("/files/package100.bin"), target, 0, DownloadArgumentList(package.Digests));
    ASSERT_TRUE(attempt.Stream.Process(5));
    EXPECT_TRUE(SameDownloadedFile(target, package.Path));
}

TEST(MHTTPDownload, ShortLastBlockAndExactMultipleBothComplete)
{
    MTestRoot root;
    // The sizes cover a file that ends exactly on a block boundary, one with a last block of 1000
    // bytes, and one shorter than a single block.
    for (long long size : {2 * DownloadMiB, 2 * DownloadMiB + 1000, 1000LL})
    {
        const std::string name = "sized" + std::to_string(size) + ".bin";
        const MPackage& package = Net().GetPackage(name, size);
        // Upper-case digests match as well as md5sum's lower-case ones.
        std::vector<std::string> upper = package.Digests;
        // The lambda takes unsigned char because std::toupper is undefined for negative char
        // values.
        for (std::string& digest : upper)
            std::transform(digest.begin(), digest.end(), digest.begin(), [](unsigned char c) { return std::toupper(c); });
        const std::string target = root.Native("/cache/" + name);
        MAttempt attempt(Net().Faults().Url("/files/" + name), target, 0, DownloadArgumentList(upper));
        ASSERT_TRUE(attempt.Stream.Process(5)) << size;
        // A short last block never fills up during the transfer, so it has to be checked and
        // written at the end; nothing may be left waiting.
        EXPECT_TRUE(attempt.Stream.PendingBlock.empty());
        EXPECT_TRUE(SameDownloadedFile(target, package.Path)) << size;
    }
}

TEST(MHTTPDownload, FreshStartReplacesAnExistingLongerFile)
{
    MTestRoot root;
    const MPackage& package = Net().GetPackage("sized3145728.bin", 3 * DownloadMiB);
    const std::string target = root.Native("/cache/replace.bin");
    // The old file holds 5 MiB of junk and the package only 3 MiB. Without truncation 2 MiB of
    // junk would remain behind the new content and the comparison would fail.
    Seed(target, package.Path, 0, 5 * DownloadMiB);
    MAttempt attempt(Net().Faults().Url("/files/sized3145728.bin"), target, 0, DownloadArgumentList(package.Digests));
    ASSERT_TRUE(attempt.Stream.Process(5));
    EXPECT_TRUE(SameDownloadedFile(target, package.Path));
}

//==================================================================================================
// Resuming

TEST(MHTTPDownload, ResumeAsksForTheRestAndCutsUnverifiedBytesLikeCurl)
{
    MTestRoot root;
    const MPackage& package = Net().Package();
    const std::string url = Net().Nginx().Url("/files/package10.bin");

    // Three verified blocks, then a stale tail longer than the whole package.
    const std::string target = root.Native("/cache/resume.bin");
    // The file is now 15 MiB long and the package 10 MiB. If the resume only overwrote from its
    // offset, 5 MiB of junk would stay at the end.
    Seed(target, package.Path, 3 * DownloadMiB, 12 * DownloadMiB);
    // The log is read before the request, so the search below sees only what this attempt added.
    const std::string before = ReadText(Net().Nginx().AccessLog);
    MAttempt attempt(url, target, 3 * DownloadMiB, DownloadArgumentList(package.Digests));
    ASSERT_TRUE(attempt.Stream.Process(5));
    EXPECT_EQ(attempt.Stream.ResponseCode, 206);
    EXPECT_TRUE(SameDownloadedFile(target, package.Path));
    const std::string ours = AccessLogSince(Net().Nginx().AccessLog, before, 1);
    // 3145728 is 3 MiB. The number after the status 206 is the size of the body, which must be the
    // missing 7 MiB and not the whole package.
    EXPECT_NE(ours.find("\"bytes=3145728-\" 206 " + std::to_string(package.Size - 3 * DownloadMiB)), std::string::npos) << ours;

    // curl -C - continues the same prefix with the same request.
    const std::string reference = root.Native("/cache/reference.bin");
    // No junk this time: with -C - curl takes the offset from the length of the file, so the file
    // must end exactly at the verified prefix.
    Seed(reference, package.Path, 3 * DownloadMiB, 0);
    const std::string beforeCurl = ReadText(Net().Nginx().AccessLog);
    MNetTest::Run("curl -s -S -C - --cacert " + Quote(Net().Certificates->CA) + " -o " + Quote(reference) + " " + Quote(url));
    EXPECT_TRUE(SameDownloadedFile(reference, package.Path));
    const std::string theirs = AccessLogSince(Net().Nginx().AccessLog, beforeCurl, 1);
    EXPECT_NE(theirs.find("\"bytes=3145728-\" 206"), std::string::npos) << theirs;
}

TEST(MHTTPDownload, ServerIgnoringRangesDeletesTheFileAndAFreshStartSucceeds)
{
    MTestRoot root;
    const MPackage& package = Net().Package();
    const std::string url = Net().Faults().Url("/files/package10.bin?norange=1");
    const std::string target = root.Native("/cache/norange.bin");
    Seed(target, package.Path, 2 * DownloadMiB, 0);
    {
        // The scope ends the attempt, and with it the stream, before the same path is seeded again
        // below.
        MAttempt attempt(url, target, 2 * DownloadMiB, DownloadArgumentList(package.Digests));
        const MException failure = Failure(attempt);
        EXPECT_EQ(failure.GetCode(), 513);
        EXPECT_EQ(failure.GetMessage().GetSTDString(),
                  "Server refused partial download (Range Error). Temporary file deleted, restarting from scratch.");
        // The file has to go although its 2 MiB were good: the next attempt starts at offset 0.
        EXPECT_FALSE(std::filesystem::exists(target));
    }
    // curl refuses the same answer the same way.
    Seed(target, package.Path, 2 * DownloadMiB, 0);
    // std::system returns a wait status, from which WEXITSTATUS takes curl's own exit code; 33 is
    // its range error.
    const int status = std::system(("curl -s -C - --cacert " + Quote(Net().Certificates->CA) + " -o " + Quote(target) + " " + Quote(url)).c_str());
    EXPECT_EQ(WEXITSTATUS(status), 33);
    {
        // A start at offset 0 needs no range, so the same address now succeeds. It also replaces
        // the 2 MiB seeded for curl.
        MAttempt attempt(url, target, 0, DownloadArgumentList(package.Digests));
        ASSERT_TRUE(attempt.Stream.Process(5));
        EXPECT_TRUE(SameDownloadedFile(target, package.Path));
    }
}

//==================================================================================================
// Faults during the transfer

TEST(MHTTPDownload, CorruptedBlockStopsTheTransferAndIsFetchedAgain)
{
    MTestRoot root;
    const MPackage& package = Net().Package();
    // "for" keeps another test's requests of the same fault out of this test's count (times=).
    const std::string url = Net().Faults().Url("/files/package10.bin?corrupt=" + std::to_string(5 * DownloadMiB + DownloadMiB / 2) +
                                               "&times=1&for=corrupted-block");
    const std::string target = root.Native("/cache/corrupt.bin");
    // Declared outside the scope because the resume needs the count after the first stream is
    // gone.
    uint64_t verified = 0;
    {
        MAttempt attempt(url, target, 0, DownloadArgumentList(package.Digests));
        const MException failure = Failure(attempt);
        EXPECT_EQ(failure.GetCode(), 513);
        EXPECT_EQ(failure.GetMessage().GetSTDString(), "MD5 mismatch detected, retrying.");
        verified = attempt.Stream.VerifiedSize.load();
    }
    // Only the verified blocks before the bad one were written.
    EXPECT_EQ(verified, static_cast<uint64_t>(5 * DownloadMiB));
    EXPECT_EQ(DownloadedFileSize(target), 5 * DownloadMiB);
    EXPECT_TRUE(SameDownloadedPrefix(target, package.Path, 5 * DownloadMiB));

    const std::string before = Net().Faults().ReadLog();
    // With times=1 the fault is used up by the first request, so the same address now delivers
    // good bytes.
    MAttempt again(url, target, static_cast<unsigned long>(verified), DownloadArgumentList(package.Digests));
    ASSERT_TRUE(again.Stream.Process(5));
    EXPECT_TRUE(SameDownloadedFile(target, package.Path));
    // 5242880 is 5 MiB: the request starts at the bad block and does not fetch the five good ones
    // again.
    EXPECT_NE(Since(before, Net().Faults().ReadLog()).find("range=bytes=5242880-"), std::string::npos);
}

TEST(MHTTPDownload, CorruptedLastBlockIsReportedAfterTheTransfer)
{
    MTestRoot root;
    // The package has two whole blocks and a half one. The corrupt byte is in the half block,
    // which is complete only when the transfer ends, so the failure carries the other message.
    const MPackage& package = Net().GetPackage("sized2621440.bin", 2 * DownloadMiB + 524288);
    const std::string target = root.Native("/cache/lastblock.bin");
    MAttempt attempt(Net().Faults().Url("/files/sized2621440.bin?corrupt=" + std::to_string(2 * DownloadMiB + 7)), target, 0,
                     DownloadArgumentList(package.Digests));
    const MException failure = Failure(attempt);
    EXPECT_EQ(failure.GetMessage().GetSTDString(), "MD5 mismatch detected after retries.");
    EXPECT_EQ(failure.GetCode(), 513);
    // The two whole blocks stay in the file and the bad half block is not written.
    EXPECT_EQ(DownloadedFileSize(target), 2 * DownloadMiB);
}

TEST(MHTTPDownload, ListAndFileOfDifferentLengthsNeverComplete)
{
    MTestRoot root;
    const MPackage& package = Net().Package();
    const std::string url = Net().Faults().Url("/files/package10.bin");
    {
        // Fewer digests than blocks: the first block without one fails.
        const std::vector<std::string> shorter(package.Digests.begin(), package.Digests.begin() + 2);
        const std::string target = root.Native("/cache/shortlist.bin");
        MAttempt attempt(url, target, 0, DownloadArgumentList(shorter));
        // The third block has no digest to compare with, which counts as a mismatch: the two
        // blocks before it are kept and the transfer ends.
        EXPECT_EQ(Failure(attempt).GetMessage().GetSTDString(), "MD5 mismatch detected, retrying.");
        EXPECT_EQ(DownloadedFileSize(target), 2 * DownloadMiB);
    }
    {
        // More digests than the server's file has blocks: a clean end on a block boundary is not completion.
        std::vector<std::string> longer = package.Digests;
        // Eleven digests now stand against ten blocks. All received blocks match, so only the
        // count of digests can show that the file is incomplete.
        longer.push_back(longer.front());
        const std::string target = root.Native("/cache/longlist.bin");
        MAttempt attempt(url, target, 0, DownloadArgumentList(longer));
        EXPECT_EQ(Failure(attempt).GetMessage().GetSTDString(), "MD5 mismatch detected after retries.");
    }
}

TEST(MHTTPDownload, DroppedConnectionKeepsTheVerifiedPrefixAndResumesBehindIt)
{
    MTestRoot root;
    const MPackage& package = Net().Package();
    // A drop at 3.5 MiB loses the half block received last. A drop at exactly 4 MiB loses nothing,
    // because the fourth block was already whole.
    struct Case
    {
        long long DropAt;
        long long Kept;
    } cases[] = {{3 * DownloadMiB + DownloadMiB / 2, 3 * DownloadMiB}, {4 * DownloadMiB, 4 * DownloadMiB}};
    for (const Case& c : cases)
    {
        const std::string url = Net().Faults().Url("/files/package10.bin?drop=" + std::to_string(c.DropAt) + "&times=1");
        const std::string target = root.Native("/cache/drop" + std::to_string(c.DropAt) + ".bin");
        uint64_t verified = 0;
        {
            MAttempt attempt(url, target, 0, DownloadArgumentList(package.Digests));
            const MException failure = Failure(attempt);
            EXPECT_EQ(failure.GetCode(), 513);
            // The wording is left open here; only the code and the presence of a message are
            // required.
            EXPECT_FALSE(failure.GetMessage().IsEmpty());
            verified = attempt.Stream.VerifiedSize.load();
        }
        EXPECT_EQ(verified, static_cast<uint64_t>(c.Kept)) << c.DropAt;
        EXPECT_EQ(DownloadedFileSize(target), c.Kept);

        const std::string before = Net().Faults().ReadLog();
        MAttempt again(url, target, static_cast<unsigned long>(verified), DownloadArgumentList(package.Digests));
        ASSERT_TRUE(again.Stream.Process(5)) << c.DropAt;
        EXPECT_TRUE(SameDownloadedFile(target, package.Path));
        // The second request must start at the kept size, not at the point where the connection
        // broke.
        EXPECT_NE(Since(before, Net().Faults().ReadLog()).find("range=bytes=" + std::to_string(c.Kept) + "-"), std::string::npos);
    }
}

TEST(MHTTPDownload, StallIsRetriedOnceBehindTheVerifiedBlocksThenReportsFalse)
{
    MTestRoot root;
    const MPackage& package = Net().Package();
    // Without times= the fault is not limited to one request, so the retry that Process makes by
    // itself stalls as well.
    const std::string url = Net().Faults().Url("/files/package10.bin?stall=" + std::to_string(DownloadMiB + 100));
    const std::string target = root.Native("/cache/stall.bin");
    const std::string before = Net().Faults().ReadLog();
    MAttempt attempt(url, target, 0, DownloadArgumentList(package.Digests));
    // This replaces the 15 seconds set by MAttempt. Two stalls of that length would already exceed
    // the 20 seconds allowed below.
    attempt.Stream.SetStallTimeout(1);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(attempt.Stream.Process(5));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    // After giving up, the code is 0 and not the status of an answer that had begun. The verified
    // block stays in the file for a later resume.
    EXPECT_EQ(attempt.Stream.ResponseCode, 0);
    EXPECT_EQ(DownloadedFileSize(target), DownloadMiB);
    const std::string requests = Since(before, Net().Faults().ReadLog());
    // The first request shows up in the log without a range, the retry with one that starts behind
    // the single verified block.
    EXPECT_NE(requests.find("range=-"), std::string::npos) << requests;
    EXPECT_NE(requests.find("range=bytes=1048576-"), std::string::npos) << requests;
}

TEST(MHTTPDownload, StallOnceIsRetriedAndTheRetryCompletesTheFile)
{
    MTestRoot root;
    const MPackage& package = Net().Package();
    // Here times=1 limits the stall to the first request, so one call of Process covers both the
    // stall and the successful retry.
    const std::string url = Net().Faults().Url("/files/package10.bin?stall=" + std::to_string(2 * DownloadMiB + 100) + "&times=1");
    const std::string target = root.Native("/cache/stallonce.bin");
    const std::string before = Net().Faults().ReadLog();
    MAttempt attempt(url, target, 0, DownloadArgumentList(package.Digests));
    attempt.Stream.SetStallTimeout(1);
    ASSERT_TRUE(attempt.Stream.Process(5));
    // The code belongs to the retry, a partial answer that starts at 2097152, which is 2 MiB.
    EXPECT_EQ(attempt.Stream.ResponseCode, 206);
    EXPECT_TRUE(SameDownloadedFile(target, package.Path));
    EXPECT_NE(Since(before, Net().Faults().ReadLog()).find("range=bytes=2097152-"), std::string::npos);
}

//==================================================================================================
// Abort requests and refused files

TEST(MHTTPDownload, AbortRequestStopsAtTheFirstReportAndIsCleared)
{
    MTestRoot root;
    const MPackage& package = Net().Package();
    // The two rounds differ only in the progress already stored in the record, which decides
    // whether the abort carries a message.
    for (double progress : {0.0, 0.5})
    {
        MHTTPStream::MDownloadProgress record;
        // The flag is set before the transfer starts, so the request is already waiting when the
        // first report looks at it.
        record.Abort = true;
        record.Progress = progress;
        record.Total = static_cast<double>(package.Size);
        const std::string target = root.Native("/cache/abort.bin");
        MAttempt attempt(Net().Nginx().Url("/files/package10.bin"), target, 0, DownloadArgumentList(package.Digests), &record);
        const MException failure = Failure(attempt);
        EXPECT_EQ(failure.GetCode(), 513);
        // A record that has shown no progress yet stops silently.
        EXPECT_EQ(failure.GetMessage().GetSTDString(), progress == 0 ? "" : "Current download has been aborted.");
        MLockerT<1> locker(record.Lock);
        // The flag is taken back once it has been obeyed; left set, it would also stop the next
        // download that uses this record.
        EXPECT_FALSE(record.Abort);
    }
}

TEST(MHTTPDownload, FileThatCannotBeOpenedOrPositionedIsRefused)
{
    MTestRoot root;
    const MPackage& package = Net().Package();
    const std::string folder = root.Native("/cache/folder.bin");
    std::filesystem::create_directories(folder);
    const std::string shortFile = root.Native("/cache/short.bin");
    Seed(shortFile, package.Path, DownloadMiB, 0);
    // The three refusals have different reasons: a folder cannot be opened as a file, a missing
    // file has nothing to continue at 2 MiB, and the short file ends at 1 MiB, before the offset
    // asked for.
    struct Case
    {
        std::string Path;
        unsigned long Offset;
    } cases[] = {{folder, 0}, {root.Native("/cache/missing.bin"), 2 * DownloadMiB}, {shortFile, 2 * DownloadMiB}};
    for (const Case& c : cases)
    {
        MHTTPStream stream;
        try
        {
            // The refusal must come from InitGET itself, so Process is never called and nothing is
            // transferred.
            stream.InitGET(Net().Nginx().Url("/files/package10.bin").c_str(), c.Path.c_str(), c.Offset, DownloadArgumentList(package.Digests), nullptr);
            ADD_FAILURE() << "InitGET accepted " << c.Path;
        }
        catch (MException& exception)
        {
            EXPECT_EQ(exception.GetCode(), 513);
            EXPECT_EQ(exception.GetMessage().GetSTDString(), "Failed to open file " + c.Path + " for writing.");
        }
    }
    // The refused file keeps its 1 MiB: it is neither extended to the offset nor cut.
    EXPECT_EQ(DownloadedFileSize(shortFile), DownloadMiB);
}
