// The verified download checks and writes its blocks on threads of its own while the next ones
// arrive: a block that fails its check drops the blocks received behind it, an abort lets the
// blocks already received be checked and written, and either way the file holds exactly the
// verified prefix, from which a new attempt completes it.

#include "kernel/MHTTPStream.h"

#include "MNetTestEnvironment.h"

#include "kernel/MException.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using namespace MNetTest;

namespace
{
constexpr long long MiB = 1048576;

MStringList ToList(const std::vector<std::string>& digests)
{
    MStringList list;
    for (const std::string& digest : digests)
        list.Add(MStringT<60>(digest.c_str()));
    return list;
}

long long FileSize(const std::string& path)
{
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    return error ? -1 : static_cast<long long>(size);
}

bool SameFile(const std::string& a, const std::string& b)
{
    return std::system(("cmp -s " + Quote(a) + " " + Quote(b)).c_str()) == 0;
}

bool SamePrefix(const std::string& a, const std::string& b, long long length)
{
    return std::system(("cmp -s -n " + std::to_string(length) + " " + Quote(a) + " " + Quote(b)).c_str()) == 0;
}

/** Runs one download attempt; returns the message of its MException, or "(none)" when it succeeded. */
std::string Attempt(const std::string& url, const std::string& target, uint64_t offset, const MStringList& list,
                    uint64_t& verified, MHTTPStream::MDownloadProgress* record = nullptr)
{
    MHTTPStream stream;
    stream.InitGET(MStringT<60>(url.c_str()), MStringT<60>(target.c_str()), static_cast<unsigned long>(offset), list, record);
    stream.SetTotalTimeout(0);
    stream.SetStallTimeout(15);
    std::string outcome = "(none)";
    try
    {
        if (!stream.Process(5))
            outcome = "(false)";
    }
    catch (MException& exception)
    {
        outcome = exception.GetMessage().GetSTDString();
    }
    verified = stream.VerifiedSize.load();
    return outcome;
}
} // namespace

TEST(MHTTPDownloadConcurrency, ABadBlockDropsTheBlocksReceivedBehindItAndTheRetryCompletes)
{
    MTestRoot root;
    const MPackage& package = Net().Package();
    // In the middle, and in the last block, whose check may end only after the transfer has.
    for (long long corrupt : {5 * MiB + MiB / 2, 10 * MiB - 3})
    {
        // The server counts the requests of an exact address over the process: "for" keeps
        // another test's requests of the same fault out of this test's count.
        const std::string url = Net().Faults().Url("/files/package10.bin?corrupt=" + std::to_string(corrupt) + "&times=1&for=bad-block-concurrency");
        const std::string target = root.Native("/cache/bad" + std::to_string(corrupt) + ".bin");
        const long long kept = corrupt / MiB * MiB;
        uint64_t verified = 0;
        EXPECT_EQ(Attempt(url, target, 0, ToList(package.Digests), verified), "MD5 mismatch detected, retrying.") << corrupt;
        EXPECT_EQ(verified, static_cast<uint64_t>(kept)) << corrupt;
        EXPECT_EQ(FileSize(target), kept) << corrupt;
        EXPECT_TRUE(SamePrefix(target, package.Path, kept)) << corrupt;

        EXPECT_EQ(Attempt(url, target, verified, ToList(package.Digests), verified), "(none)") << corrupt;
        EXPECT_TRUE(SameFile(target, package.Path)) << corrupt;
    }
}

TEST(MHTTPDownloadConcurrency, AnAbortMidTransferKeepsEveryReceivedWholeBlockAndTheRetryCompletes)
{
    MTestRoot root;
    const MPackage& package = Net().Package();
    // The server sends 6 MiB and 100 bytes at once, then trickles; the abort comes in the trickle.
    const long long sent = 6 * MiB + 100;
    const std::string url = Net().Faults().Url("/files/package10.bin?stall=" + std::to_string(sent) + "&times=1");
    const std::string target = root.Native("/cache/abort.bin");
    MHTTPStream::MDownloadProgress record;
    record.Total = static_cast<double>(package.Size);
    std::thread gui([&record, sent] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline)
        {
            {
                MLockerT<1> locker(record.Lock);
                if (record.Received >= sent)
                {
                    record.Abort = true;
                    return;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    uint64_t verified = 0;
    const std::string outcome = Attempt(url, target, 0, ToList(package.Digests), verified, &record);
    gui.join();
    EXPECT_NE(outcome, "(none)");
    EXPECT_NE(outcome, "MD5 mismatch detected, retrying.");
    // Every whole block that arrived before the abort is checked and written; the partial one is not.
    EXPECT_EQ(verified, static_cast<uint64_t>(6 * MiB));
    EXPECT_EQ(FileSize(target), 6 * MiB);
    EXPECT_TRUE(SamePrefix(target, package.Path, 6 * MiB));

    EXPECT_EQ(Attempt(Net().Nginx().Url("/files/package10.bin"), target, verified, ToList(package.Digests), verified), "(none)");
    EXPECT_TRUE(SameFile(target, package.Path));
}
