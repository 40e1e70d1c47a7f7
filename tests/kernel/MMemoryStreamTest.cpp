/*
 * Tests three streams over bytes in memory: MMemoryStream, which owns a growing block or borrows
 * an attached one, MSizeStream, which limits access to a window of another stream, and
 * MFileMapping, which reads a file through mapped memory. Successful calls are checked through
 * returned counts, positions, sizes and capacities, failing ones through the message and code of
 * the exception. The borrowed blocks are compared again after writes, because a stream must copy
 * them before changing anything. The mapping tests work on files they write themselves and end by
 * attaching a memory stream to mapped bytes and by provoking failed opens.
 */
#include "kernel/MMemoryStream.h"

#include "kernel/MException.h"
#include "kernel/MFileMapping.h"
#include "MStreamTestHelpers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace
{
// Runs the action and returns the message and code of the MException it throws, so that one
// comparison covers both. If nothing is thrown, the placeholder pair matches no expected value and
// the check fails; exceptions of other types pass through to the test framework.
template <class Action>
std::pair<std::string, int> Failure(Action action)
{
    try
    {
        action();
    }
    catch (MException& e)
    {
        return {e.GetMessage().GetSTDString(), e.GetCode()};
    }
    return {"<no exception>", -1};
}

// The length is passed explicitly, so zero bytes inside the data are kept instead of ending the
// string.
std::string Contents(const MMemoryStream& stream)
{
    return std::string(reinterpret_cast<const char*>(stream.GetData()), static_cast<size_t>(stream.GetSize()));
}
} // namespace

TEST(MMemoryStream, GrowsByPowersOfTwo)
{
    MMemoryStream stream;
    // Capacity after each one-byte write: the fourth byte still fits into 4, the fifth forces 8.
    const long long expected[] = {1, 2, 4, 4, 8};
    for (long long capacity : expected)
    {
        stream.Write("x", 1);
        EXPECT_EQ(stream.GetCapacity(), capacity);
    }
    EXPECT_EQ(stream.GetSize(), 5);

    // The first block is exactly what is asked for; later ones the next power of two.
    MMemoryStream big;
    big.Write(std::string(100, 'a').data(), 100);
    EXPECT_EQ(big.GetCapacity(), 100);
    big.Write("b", 1);
    EXPECT_EQ(big.GetCapacity(), 128);
    // Cutting the size below the position pulls the position back with it, here from 101 to 3.
    big.SetSize(3);
    EXPECT_EQ(big.GetCapacity(), 128) << "a block never shrinks";
    EXPECT_EQ(big.GetPosition(), 3);
}

TEST(MMemoryStream, ReadWriteSeekClamp)
{
    MMemoryStream stream;
    stream.Write("abcd", 4);
    // Seeking outside the data is not an error: 10 is clamped to the size 4, and -3 to 0.
    stream.Seek(10, MStream::SeekFromStart);
    EXPECT_EQ(stream.GetPosition(), 4);
    stream.Seek(-3, MStream::SeekFromStart);
    EXPECT_EQ(stream.GetPosition(), 0);
    stream.Seek(-1, MStream::SeekFromEnd);
    EXPECT_EQ(stream.GetPosition(), 3);
    // Writing at 3 replaces the d and then extends the data by one byte, giving five bytes.
    stream.Write("XY", 2);
    EXPECT_EQ(Contents(stream), "abcXY");
    stream.Seek(1, MStream::SeekFromStart);
    char buffer[8];
    // Only four bytes remain after position 1, so the read returns a short count; at the end it
    // returns 0 rather than throwing.
    EXPECT_EQ(stream.Read(buffer, 8), 4);
    EXPECT_EQ(stream.Read(buffer, 8), 0);
    EXPECT_TRUE(stream.Eof());

    EXPECT_EQ(Failure([&] { stream.Write("x", -1); }), std::make_pair(std::string("Trying to write a block of negative size."), 0));
    EXPECT_EQ(Failure([&] { stream.Read(buffer, -1); }), std::make_pair(std::string("Trying to read a block of negative size."), 0));
    EXPECT_EQ(Failure([&] { stream.Seek(0, static_cast<MStream::SeekOrigin>(5)); }),
              std::make_pair(std::string("Invalid seek origin."), 2));
    EXPECT_EQ(Failure([&] { stream.Truncate(); }).second, 1);
}

TEST(MMemoryStream, ReadLineToBufferKeepsZeroBytes)
{
    MMemoryStream stream;
    stream.Attach("ab", 2);
    char buffer[16];
    // The end of the data closes a line just as a line break does; LineNoData comes only from the
    // next call, when nothing is left.
    EXPECT_EQ(stream.ReadLineToBuffer(buffer, sizeof(buffer)), MStream::LineEnded);
    EXPECT_STREQ(buffer, "ab");
    EXPECT_EQ(stream.GetPosition(), 2);
    EXPECT_EQ(stream.ReadLineToBuffer(buffer, sizeof(buffer)), MStream::LineNoData);

    // The literal's own terminator is left out of the attached size, while the zero byte after the
    // a belongs to the data.
    static const char withZero[] = "a\0b\r\nrest";
    stream.Attach(withZero, sizeof(withZero) - 1);
    EXPECT_EQ(stream.ReadLineToBuffer(buffer, sizeof(buffer)), MStream::LineEnded);
    EXPECT_EQ(std::string(buffer, 3), std::string("a\0b", 3));
    // The line took three bytes and its break two, so CR and LF are both consumed.
    EXPECT_EQ(stream.GetPosition(), 5);
    // Three bytes of buffer hold two characters and the terminator; the position stops at 5 + 2 =
    // 7, so the rest of the line can still be read.
    EXPECT_EQ(stream.ReadLineToBuffer(buffer, 3), MStream::LineBufferFull);
    EXPECT_STREQ(buffer, "re");
    EXPECT_EQ(stream.GetPosition(), 7);
    // Size 0 gives LineEnded although "st" is still unread, whereas a negative size throws.
    EXPECT_EQ(stream.ReadLineToBuffer(buffer, 0), MStream::LineEnded);
    EXPECT_EQ(Failure([&] { stream.ReadLineToBuffer(buffer, -1); }),
              std::make_pair(std::string("Trying to read a string of negative size."), 0));
}

TEST(MMemoryStream, WritingToAnAttachedBlockCopiesIt)
{
    static const char constant[] = "read-only";
    MMemoryStream stream;
    stream.Attach(constant, 9);
    EXPECT_TRUE(stream.IsAttached());
    // Attaching puts the position at the start, so without this seek the write would replace the r
    // instead of appending.
    stream.Seek(0, MStream::SeekFromEnd);
    stream.Write("!", 1);
    EXPECT_FALSE(stream.IsAttached());
    EXPECT_EQ(Contents(stream), "read-only!");
    stream.Seek(0, MStream::SeekFromStart);
    stream.Write("R", 1);
    EXPECT_EQ(Contents(stream), "Read-only!");
    // The second write also went to the stream's own copy, so the attached array must still hold
    // its first letter.
    EXPECT_STREQ(constant, "read-only");
    stream.Clear();
    EXPECT_EQ(stream.GetSize(), 0);
    EXPECT_EQ(stream.GetData(), nullptr);
}

// Filling prepared room in place and committing it gives the bytes and sizes Write gives, for an
// empty, a filled, an attached stream and a position inside the data, small and large rooms.
TEST(MMemoryStream, PreparedRoomCommitsAsWriteDoes)
{
    static const char constant[] = "attached";
    // The starting states are 0 empty, 1 filled with the position at the end, 2 attached with the
    // position at the end, and 3 filled with the position at 3. In state 3 a count of 1 stays
    // inside the eight bytes, 5 ends exactly at their end, and the larger ones run past it.
    for (const long long count : {1LL, 5LL, 64LL << 10, 300LL << 10})
        for (const int start : {0, 1, 2, 3})
        {
            MMemoryStream written;
            MMemoryStream filled;
            for (MMemoryStream* stream : {&written, &filled})
            {
                if (start == 1)
                    stream->Write("abcdefgh", 8);
                if (start == 2)
                {
                    stream->Attach(constant, 8);
                    stream->Seek(0, MStream::SeekFromEnd);
                }
                if (start == 3)
                {
                    stream->Write("abcdefgh", 8);
                    stream->Seek(3, MStream::SeekFromStart);
                }
            }
            std::string bytes(static_cast<size_t>(count), 'x');
            // A digit at every seventh byte breaks up the run of x, so that misplaced bytes show
            // in the comparison.
            for (size_t i = 0; i < bytes.size(); i += 7)
                bytes[i] = static_cast<char>('0' + i % 10);
            written.Write(bytes.data(), count);
            uint8_t* room = filled.Prepare(count);
            // Room is counted from the position, not from the end of the data, which matters in
            // state 3.
            EXPECT_GE(filled.GetCapacity() - filled.GetPosition(), count);
            EXPECT_EQ(filled.GetSize(), start == 0 ? 0 : 8) << "nothing counts before Commit";
            std::memcpy(room, bytes.data(), bytes.size());
            filled.Commit(count);
            EXPECT_EQ(Contents(filled), Contents(written)) << count << " " << start;
            EXPECT_EQ(filled.GetPosition(), written.GetPosition());
            EXPECT_FALSE(filled.IsAttached());
        }
    EXPECT_STREQ(constant, "attached");
    MMemoryStream stream;
    EXPECT_EQ(Failure([&] { stream.Prepare(-1); }), std::make_pair(std::string("Trying to write a block of negative size."), 0));
}

// Reserving takes exactly the capacity asked for, keeps the bytes, size and position, copies an
// attached block, never shrinks, and later writes grow on from there as usual.
TEST(MMemoryStream, ReserveCapacityKeepsTheContents)
{
    static const char constant[] = "attached";
    MMemoryStream stream;
    stream.Attach(constant, 8);
    stream.Seek(2, MStream::SeekFromStart);
    // A request below the size still detaches the block, but the capacity becomes 8, enough for
    // the existing data.
    stream.ReserveCapacity(4);
    EXPECT_FALSE(stream.IsAttached());
    EXPECT_EQ(stream.GetCapacity(), 8);
    stream.ReserveCapacity(1000);
    EXPECT_EQ(stream.GetCapacity(), 1000);
    stream.ReserveCapacity(10);
    EXPECT_EQ(stream.GetCapacity(), 1000);
    EXPECT_EQ(Contents(stream), "attached");
    EXPECT_EQ(stream.GetPosition(), 2);
    stream.Seek(0, MStream::SeekFromEnd);
    stream.Write(std::string(1000, 'x').data(), 1000);
    // 8 + 1000 = 1008 bytes exceed the reserved 1000, so growth returns to the next power of two.
    EXPECT_EQ(stream.GetCapacity(), 1024);
    EXPECT_EQ(Contents(stream), "attached" + std::string(1000, 'x'));
    EXPECT_STREQ(constant, "attached");

    // A block of several megabytes (which may be given huge pages) is filled as any other.
    stream.ReserveCapacity(9 << 20);
    EXPECT_EQ(stream.GetCapacity(), 9 << 20);
    EXPECT_EQ(Contents(stream), "attached" + std::string(1000, 'x'));
    const std::string big(8 << 20, 'y');
    std::memcpy(stream.Prepare(static_cast<long long>(big.size())), big.data(), big.size());
    stream.Commit(static_cast<long long>(big.size()));
    // 1008 bytes plus 8 MiB fit into the reserved 9 MiB, so Prepare must not have grown the block.
    EXPECT_EQ(stream.GetCapacity(), 9 << 20);
    EXPECT_EQ(Contents(stream), "attached" + std::string(1000, 'x') + big);
}

//==============================================================================
// MSizeStream

TEST(MSizeStream, WindowLimitsReadsAndWrites)
{
    MMemoryStream source;
    source.Write(std::string(30, 's').data(), 30);
    source.Seek(5, MStream::SeekFromStart);
    MSizeStream window;
    // The window covers 10 bytes from the source's current position. The third argument permits
    // seeking and the fourth hands over ownership of the target, as the tests below show.
    window.Open(&source, 10, 0, 0);
    char buffer[64];
    EXPECT_EQ(window.Read(buffer, 4), 4);
    EXPECT_EQ(window.Read(buffer, 64), 6);
    EXPECT_EQ(window.Read(buffer, 64), 0);
    EXPECT_TRUE(window.Eof());
    EXPECT_EQ(window.GetStream(), &source);

    MMemoryStream target;
    MSizeStream writer;
    writer.Open(&target, 10, 0, 0);
    // The ten bytes that fit are written before the exception, so a failed write still changes the
    // target.
    EXPECT_EQ(Failure([&] { writer.Write("abcdefghijkl", 12); }),
              std::make_pair(std::string("The stream cannot be written, because its size is out of range."), 256));
    EXPECT_EQ(target.GetSize(), 10);
}

TEST(MSizeStream, SeekRules)
{
    MMemoryStream source;
    source.Write("0123456789", 10);
    source.Seek(2, MStream::SeekFromStart);

    MSizeStream fixed;
    fixed.Open(&source, 5, 0, 0);
    // A window without seeking accepts a seek to where it already stands; only an actual move
    // throws.
    fixed.Seek(0, MStream::SeekFromStart);
    EXPECT_EQ(Failure([&] { fixed.Seek(1, MStream::SeekFromStart); }),
              std::make_pair(std::string("Seeking operation is forbidden for the size-stream."), 256));

    MSizeStream seekable;
    // This window also begins at source position 2, since the first one moved nothing. Its offset
    // 3 is therefore source offset 5, and the clamped end 5 is source offset 7.
    seekable.Open(&source, 5, 1, 0);
    seekable.Seek(3, MStream::SeekFromStart);
    char c;
    ASSERT_EQ(seekable.Read(&c, 1), 1);
    EXPECT_EQ(c, '5');
    seekable.Seek(100, MStream::SeekFromStart);
    EXPECT_EQ(seekable.GetPosition(), 5);
    EXPECT_EQ(source.GetPosition(), 7);
    EXPECT_EQ(Failure([&] { seekable.Seek(0, static_cast<MStream::SeekOrigin>(9)); }).second, 2);
}

TEST(MSizeStream, OwnedTargetIsDeleted)
{
    // The target must come from new and must not be deleted here, because the window takes it
    // over.
    auto* target = new MMemoryStream;
    MSizeStream window;
    window.Open(target, 1, 0, 1);
    EXPECT_TRUE(window.IsOpen());
    window.Close();
    EXPECT_FALSE(window.IsOpen());
    // LeakSanitizer reports the target if Close did not delete it.
}

//==============================================================================
// MFileMapping

namespace
{
// Adds nothing to its base; it gives the mapping tests a suite name of their own.
class MFileMappingTest : public TemporaryRoot
{
};
} // namespace

TEST_F(MFileMappingTest, MapsReadsAndFails)
{
    WriteFile("mapped.bin", "mapped bytes");
    MFileMapping mapping;
    mapping.Open(Path("mapped.bin"));
    EXPECT_TRUE(mapping.IsOpen());
    EXPECT_EQ(mapping.GetSize(), 12);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(mapping.GetData()), 6), "mapped");
    mapping.Seek(7, MStream::SeekFromStart);
    char buffer[16];
    // Seven of the twelve bytes are skipped, so five are left for a request of 16.
    EXPECT_EQ(mapping.Read(buffer, 16), 5);
    EXPECT_EQ(std::string(buffer, 5), "bytes");
    EXPECT_TRUE(mapping.Eof());
    EXPECT_EQ(Failure([&] { mapping.Write("x", 1); }).second, 1);

    // Readers in place: a memory stream attached to the mapped bytes.
    MMemoryStream view;
    // The view borrows the mapped bytes without copying them, so it is read before the mapping is
    // opened on another file.
    view.Attach(mapping.GetData(), mapping.GetSize());
    EXPECT_EQ(view.GetString(0).GetSTDString(), "mapped bytes");

    WriteFile("empty.bin", "");
    const std::string empty = PathOf("empty.bin");
    // A file without bytes cannot be mapped. The mapping was open on mapped.bin until now, and the
    // failed Open must leave it closed rather than on the old file.
    EXPECT_EQ(Failure([&] { mapping.Open(Path("empty.bin")); }),
              std::make_pair("Could not map file " + empty + " to memory.", 0));
    EXPECT_FALSE(mapping.IsOpen());
    EXPECT_EQ(Failure([&] { mapping.Open(Path("missing.bin")); }),
              std::make_pair("Could not open file " + PathOf("missing.bin") + " for mapping.", 0));
    // Clearing must also work on a mapping whose last Open failed.
    mapping.Clear();
}
