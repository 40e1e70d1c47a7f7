/*
 * Checks the MD5 stream against the md5sum tool and known digests, and the block gathering of its
 * kind of stream through a small recording subclass. Data goes in through Write, Finalize closes
 * the last block, and only then does WriteHash hand out the digest. Reset makes the same object
 * ready for new data. The file tests work in the folder supplied by the TemporaryRoot fixture.
 */
#include "kernel/MDigestStream.h"

#include "kernel/MException.h"
#include "kernel/MMemoryStream.h"
#include "MStreamTestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <random>

namespace
{
class MDigestStreamTest : public TemporaryRoot
{
protected:
    // md5sum's digest of a file, in upper case.
    std::string Md5sum(const std::string& name) const
    {
        const std::string command = "md5sum '" + PathOf(name) + "'";
        std::FILE* pipe = popen(command.c_str(), "r");
        if (!pipe)
            return "<md5sum not available>";
        // Room for 32 digits and a closing zero. md5sum prints the digest before the file name, so
        // the first 32 characters are all that is needed.
        char digest[33] = {};
        const size_t got = std::fread(digest, 1, 32, pipe);
        pclose(pipe);
        // Keeps what was really read. When the command prints nothing the text is empty and the
        // comparison in the test fails.
        std::string result(digest, got);
        std::transform(result.begin(), result.end(), result.begin(), [](char c) { return static_cast<char>(std::toupper(c)); });
        return result;
    }
};

// Gathers block-wise and records each block handed on.
class RecordingHash : public MHashStream
{
public:
    explicit RecordingHash(long long blockSize)
    {
        // A size of 0 leaves SetBlockSize uncalled, which gives the last test a stream that was
        // not set up.
        if (blockSize > 0)
            SetBlockSize(blockSize);
        Size = blockSize;
    }
    // The block arrives as a bare pointer without a length, so Size has to match the size given to
    // SetBlockSize.
    void HashBuffer(void* block) override { Blocks.emplace_back(static_cast<const char*>(block), static_cast<size_t>(Size)); }
    void WriteHash(MStream&) override {}
    int GetHashSize() override { return 0; }

    long long Size;
    std::vector<std::string> Blocks;
};
} // namespace

TEST_F(MDigestStreamTest, GenerateMD5EqualsMd5sum)
{
    std::mt19937 random(0x5EED);
    // Covers the empty file, one byte, one byte to either side of 1 MiB and a file of several MiB
    // with a remainder, where reading in pieces could lose or repeat bytes.
    const long long sizes[] = {0, 1, 1048575, 1048576, 1048577, 5 * 1048576 + 12345};
    for (long long size : sizes)
    {
        std::string bytes(static_cast<size_t>(size), '\0');
        for (char& c : bytes)
            c = static_cast<char>(random());
        const std::string name = "file" + std::to_string(size);
        WriteFile(name, bytes);
        EXPECT_EQ(MMD5Stream::GenerateMD5(Path(name)).GetSTDString(), Md5sum(name)) << size;
    }
    // A fixed value for the empty file, which holds without the help of md5sum.
    EXPECT_EQ(MMD5Stream::GenerateMD5(Path("file0")).GetSTDString(), "D41D8CD98F00B204E9800998ECF8427E");
}

TEST_F(MDigestStreamTest, GenerateMD5PassesFileErrorsThrough)
{
    try
    {
        MMD5Stream::GenerateMD5(Path("missing"));
        FAIL() << "no exception";
    }
    catch (MException& e)
    {
        // The failure to open the file reaches the caller with its own code, and no digest is
        // returned for a missing file.
        EXPECT_EQ(e.GetCode(), 257);
    }
}

TEST(MMD5Stream, StreamDigestResetAndServices)
{
    MMD5Stream digest;
    EXPECT_EQ(digest.GetHashSize(), 16);
    digest.Write("The quick brown fox ", 20);
    // Split over two writes, the 43 bytes must give the digest of the whole sentence.
    digest.Write("jumps over the lazy dog", 23);
    digest.Finalize();
    MMemoryStream hash;
    digest.WriteHash(hash);
    EXPECT_EQ(hash.GetHexaString(1).GetSTDString(), "9E107D9D372BB6826BD81D3542A419D6");

    // The next digest is the known one for "abc" alone, so nothing of the first text may remain
    // after Reset.
    digest.Reset();
    digest.Write("abc", 3);
    digest.Finalize();
    MMemoryStream again;
    digest.WriteHash(again);
    EXPECT_EQ(again.GetHexaString(1).GetSTDString(), "900150983CD24FB0D6963F7D28E17F72");

    char byte;
    // A digest stream takes data in only; it has no content to read and no size to report.
    EXPECT_THROW(digest.Read(&byte, 1), MException);
    EXPECT_THROW(digest.GetSize(), MException);
}

TEST(MMD5Stream, SameDigestTakesTheSameHexadecimalDigitsInEitherCaseAndNothingElse)
{
    const MStringT<60> digest("0123456789ABCDEF0123456789ABCDEF");
    struct Case
    {
        // One literal in the table is split in two after \xc9, because a hexadecimal escape would
        // take the following F as a further digit of its own.
        const char* Other;
        bool Same;
    };
    // The texts are Latin-1: "\xc9" is É, which a loose comparison of texts takes for E.
    const Case cases[] = {
        {"0123456789ABCDEF0123456789ABCDEF", true},
        {"0123456789abcdef0123456789abcdef", true},
        {"0123456789ABCD\xc9" "F0123456789ABCDEF", false},
        {"0123456789ABCDEF0123456789ABCDE", false},
        {"0123456789ABCDEF0123456789ABCDEF0", false},
        {"0123456789ABCDEG0123456789ABCDEG", false},
        {"", false},
    };
    for (const Case& c : cases)
    {
        const MStringT<60> other(c.Other);
        EXPECT_EQ(MMD5Stream::SameDigest(digest, other), c.Same) << c.Other;
        // The comparison must not depend on the order of its arguments.
        EXPECT_EQ(MMD5Stream::SameDigest(other, digest), c.Same) << c.Other;
    }
    // The two texts differ in case only, so a plain comparison that ignores case would accept
    // them.
    EXPECT_FALSE(MMD5Stream::SameDigest(MStringT<60>("0123456789ABCDEG"), MStringT<60>("0123456789abcdeg"))) << "letters beyond F are no digits";
}

TEST(MHashStream, GathersBlocksAndPadsTheLast)
{
    // Blocks of four bytes keep the example small. The two writes bring 2 + 9 = 11 bytes, which
    // make the blocks "abcd" and "efgh" and leave "ijk" waiting.
    RecordingHash hash(4);
    hash.Write("ab", 2);
    EXPECT_TRUE(hash.Blocks.empty());
    // One call completes the block begun by the first write, fills another and keeps the rest.
    hash.Write("cdefghijk", 9);
    ASSERT_EQ(hash.Blocks.size(), 2u);
    EXPECT_EQ(hash.Blocks[0], "abcd");
    EXPECT_EQ(hash.Blocks[1], "efgh");
    hash.Finalize();
    ASSERT_EQ(hash.Blocks.size(), 3u);
    // The length is given because the fourth byte is the zero that fills up the block, and a C
    // string would end before it.
    EXPECT_EQ(hash.Blocks[2], std::string("ijk\0", 4));
    hash.Finalize();
    EXPECT_EQ(hash.Blocks.size(), 3u) << "nothing waits after Finalize";
    hash.Write("xy", 2);
    hash.Reset();
    hash.Finalize();
    EXPECT_EQ(hash.Blocks.size(), 3u) << "Reset drops what waits";

    // Without a block size there is nothing to gather into, so the first Write has to throw.
    RecordingHash unset(0);
    try
    {
        unset.Write("x", 1);
        FAIL() << "no exception";
    }
    catch (MException& e)
    {
        EXPECT_EQ(e.GetMessage().GetSTDString(), "Cryptographic hash stream has not been initialized.");
        EXPECT_EQ(e.GetCode(), 0);
    }
}
