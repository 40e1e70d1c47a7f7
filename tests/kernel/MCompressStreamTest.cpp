/*
 * Round-trips data through the zlib, Zstandard and bzip2 filter streams and checks how they seek,
 * fail and release their targets. Compress pushes plain bytes through a filter into a memory
 * stream, and Decompress attaches such bytes as the source of a reading filter that ReadAll
 * drains. Failure turns a thrown MException into a message and code that can be compared. A
 * compressing filter needs Reset, then SetScramble, then Write, then Finalize, and zlib and bzip2
 * refuse Close before Finalize. The last two tests exchange files with python3, zstd and bzip2 run
 * through the shell, so those tools must be installed.
 */
#include "kernel/MCompressStream.h"

#include "kernel/MException.h"
#include "kernel/MMemoryStream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <unistd.h>

namespace
{
enum class Kind
{
    ZLib,
    ZSTD,
    BZip
};

// Takes the length from the stream, as packed data may hold zero bytes that would end a C string
// early.
std::string Bytes(const MMemoryStream& stream)
{
    return std::string(reinterpret_cast<const char*>(stream.GetData()),
                       static_cast<size_t>(stream.GetSize()));
}

/** Compressible text with some random bytes mixed in. */
std::string SampleData(size_t size, unsigned seed = 7)
{
    // The same seed gives the same bytes on every run, so a failing size or round can be repeated.
    std::mt19937 random(seed);
    std::string data;
    data.reserve(size);
    while (data.size() < size)
    {
        // About one step in four adds a single random byte and the others add a phrase of 23
        // characters, so random bytes make up only one or two percent of the text.
        if (random() % 4 == 0)
            data.push_back(static_cast<char>(random()));
        else
            data += "plugin catalogue entry ";
    }
    // The last phrase may run past the wanted size. A size of 1, for example, can hold 23
    // characters here before the cut.
    data.resize(size);
    return data;
}

// Packs `data` in one Write and returns the packed bytes. For zlib and bzip2 `quality` is on the
// scale up to 100, while the callers hand ZSTD a 3 instead and so do not use the default with it.
// The bzip2 branch ignores `scramble`.
std::string Compress(Kind kind, const std::string& data, int quality = 100, bool scramble = false)
{
    // Declared ahead of the filters so that it is destroyed after them, since they work on a
    // pointer to it.
    MMemoryStream target;
    if (kind == Kind::ZLib)
    {
        MZLibStream filter;
        // The 1 opens the filter for compressing; Decompress passes 0 in the same place.
        filter.Reset(&target, 1, quality);
        filter.SetScramble(scramble);
        filter.Write(data.data(), static_cast<long long>(data.size()));
        // The position of a compressing filter counts the plain bytes taken in, not the packed
        // bytes sent to the target.
        EXPECT_EQ(filter.GetPosition(), static_cast<long long>(data.size()));
        // Finalize writes out the end of the packed stream. Without it the target would be
        // incomplete and Close would throw, as UnfinalizedCompressorCannotClose shows.
        filter.Finalize();
        filter.Close();
    }
    else if (kind == Kind::ZSTD)
    {
        MZSTDStream filter(&target, 1, quality);
        filter.SetScramble(scramble);
        filter.Write(data.data(), static_cast<long long>(data.size()));
        filter.Finalize();
    }
    else
    {
        MBZIPStream filter;
        filter.Reset(&target, 1, quality);
        filter.Write(data.data(), static_cast<long long>(data.size()));
        filter.Finalize();
        filter.Close();
    }
    return Bytes(target);
}

/** Reads everything from a filter in pieces of `piece` bytes. */
std::string ReadAll(MStream& filter, long long piece = 1000)
{
    // Relies on Read filling the whole request except at the end of the data. With 5000 bytes and
    // a piece of 1000 there are five full reads, and the sixth returns 0 and ends the loop.
    std::string result;
    std::string buffer(static_cast<size_t>(piece), '\0');
    for (;;)
    {
        const long long count = filter.Read(buffer.data(), piece);
        result.append(buffer.data(), static_cast<size_t>(count));
        if (count < piece)
            break;
    }
    // Once the end was met, Eof must hold and a further Read must return 0 again instead of
    // throwing.
    EXPECT_TRUE(filter.Eof());
    EXPECT_EQ(filter.Read(buffer.data(), piece), 0);
    return result;
}

// Unpacks `compressed` with a filter in reading mode. Scrambling is not detected from the data, so
// `scramble` must match the value given to Compress.
std::string Decompress(Kind kind, const std::string& compressed, bool scramble = false,
                       long long piece = 1000)
{
    MMemoryStream source;
    source.Attach(compressed.data(), static_cast<long long>(compressed.size()));
    if (kind == Kind::ZLib)
    {
        MZLibStream filter;
        filter.Reset(&source, 0, 100);
        filter.SetScramble(scramble);
        return ReadAll(filter, piece);
    }
    if (kind == Kind::ZSTD)
    {
        MZSTDStream filter(&source, 0, 2);
        filter.SetScramble(scramble);
        return ReadAll(filter, piece);
    }
    MBZIPStream filter;
    filter.Reset(&source, 0, 100);
    return ReadAll(filter, piece);
}

/** Runs `call` and returns the MException's message and code ("" and -1 when nothing throws). */
template <class Call>
std::pair<std::string, int> Failure(Call call)
{
    // Other exception types are not caught here. They leave the test body and GoogleTest reports
    // them as failures.
    try
    {
        call();
    }
    catch (const MException& exception)
    {
        return {exception.GetMessage().GetSTDString(), exception.GetCode()};
    }
    // The code is -1 because 0 is a real one: a truncated zlib stream throws with code 0.
    return {"", -1};
}

/** A scratch folder for the command-line tools, removed at the end. */
class ToolFolder
{
public:
    ToolFolder()
    {
        // mkdtemp replaces the X characters in place, so the pattern has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/kestowe-compress-XXXXXX";
        Path = mkdtemp(pattern);
    }
    ~ToolFolder() { std::filesystem::remove_all(Path); }

    std::string File(const char* name) const { return Path + "/" + name; }

    static void Save(const std::string& path, const std::string& bytes)
    {
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before a tool opens it.
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    static std::string Load(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        // Stream buffer iterators hand over each byte as it is, while formatted input would skip
        // white space.
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::string Path;
};

// The command goes through the shell, which is what makes the redirections with > work. A result
// of 0 means that the command succeeded.
int RunTool(const std::string& command)
{
    return std::system(command.c_str());
}
} // namespace

TEST(MCompressStreamTest, QualityToLevel)
{
    // The expected levels follow (quality - 1) / 10, held within 0 to 9. So 91 gives 90 / 10 = 9
    // and 90 gives 89 / 10 = 8, while 1000 is held at 9 and -50 at 0.
    const std::pair<int, int> cases[] = {{100, 9}, {91, 9}, {90, 8}, {50, 4}, {11, 1},
                                         {10, 0}, {1, 0}, {0, 0}, {-50, 0}, {1000, 9}};
    for (const auto& [quality, level] : cases)
        EXPECT_EQ(MCompressionLevelFromQuality(quality), level) << quality;
}

TEST(MCompressStreamTest, RoundTripsAllFilters)
{
    // The empty text and the single byte cover streams with next to no content, and the two long
    // texts need many reads with the 4096-byte piece.
    const std::string inputs[] = {std::string(), std::string("x"), SampleData(100000),
                                  SampleData(300000, 99)};
    for (Kind kind : {Kind::ZLib, Kind::ZSTD, Kind::BZip})
        for (const std::string& data : inputs)
            for (bool scramble : {false, true})
            {
                // Compress and Decompress drop the flag for bzip2, so this round would only repeat
                // the one before it.
                if (kind == Kind::BZip && scramble)
                    continue;
                const std::string compressed = Compress(kind, data, kind == Kind::ZSTD ? 3 : 100, scramble);
                // With 4096 the 100000-byte text takes 24 full reads and a last one of 1696 bytes.
                // One million is more than any input holds, so the first Read returns everything.
                for (long long piece : {1LL, 4096LL, 1000000LL})
                {
                    // Reading byte by byte is kept to the two tiny inputs, as the long ones would
                    // take 100000 calls or more.
                    if (piece == 1 && data.size() > 1000)
                        continue;
                    EXPECT_EQ(Decompress(kind, compressed, scramble, piece), data)
                        << int(kind) << " size " << data.size() << " piece " << piece;
                }
            }
}

TEST(MCompressStreamTest, EmptyZLibStreamIsValid)
{
    // A zlib stream carries a header and a checksum even without data, so the result is short but
    // not empty. The reader must take it as a normal end of data and not as a truncated stream.
    const std::string compressed = Compress(Kind::ZLib, "");
    EXPECT_GT(compressed.size(), 0u);
    EXPECT_LT(compressed.size(), 16u);
    MMemoryStream source;
    source.Attach(compressed.data(), static_cast<long long>(compressed.size()));
    MZLibStream filter;
    filter.Reset(&source, 0, 100);
    char buffer[10];
    EXPECT_EQ(filter.Read(buffer, 10), 0);
    EXPECT_TRUE(filter.Eof());
}

TEST(MCompressStreamTest, LowQualityStoresAndBZip2Refuses)
{
    const std::string data = SampleData(5000);
    // Quality 5 gives level 0, since (5 - 1) / 10 is 0. zlib accepts that level, but bzip2 needs a
    // block size from 1 to 9 and so its Reset has to fail.
    const std::string stored = Compress(Kind::ZLib, data, 5);
    // Looks for the first 2000 bytes and not for the whole text, because headers of further stored
    // blocks may stand between later bytes.
    EXPECT_NE(stored.find(data.substr(0, 2000)), std::string::npos); // level 0: stored verbatim
    MMemoryStream target;
    MBZIPStream filter;
    EXPECT_EQ(Failure([&] { filter.Reset(&target, 1, 5); }),
              std::make_pair(std::string("Could not initialize deflating."), 257));
    // After the failed Reset the filter must not stay attached to the target.
    EXPECT_EQ(filter.GetStream(), nullptr);
}

TEST(MCompressStreamTest, WrongScramblingIsDamagedData)
{
    const std::string data = SampleData(20000);
    const std::string scrambled = Compress(Kind::ZLib, data, 100, true);
    // Makes sure that scrambling changes the packed bytes at all; otherwise the failures expected
    // below would prove nothing.
    EXPECT_NE(scrambled, Compress(Kind::ZLib, data, 100, false));
    EXPECT_EQ(Failure([&] { Decompress(Kind::ZLib, scrambled, false); }),
              std::make_pair(std::string("Source compressed stream has invalid content."), 256));
    const std::string zstd = Compress(Kind::ZSTD, data, 3, true);
    // Compares only the code, because the ZSTD message for invalid content goes on with the
    // library's own error text.
    EXPECT_EQ(Failure([&] { Decompress(Kind::ZSTD, zstd, false); }).second, 256);
}

TEST(MCompressStreamTest, TruncatedStreamsThrow)
{
    const std::string data = SampleData(50000);
    const std::string zlib = Compress(Kind::ZLib, data);
    // Losing a single byte at the end must be noticed, though nearly all of the data can still be
    // unpacked. For zlib and bzip2 this running out of input has code 0, while wrong content has
    // code 256 in the test above.
    EXPECT_EQ(Failure([&] { Decompress(Kind::ZLib, zlib.substr(0, zlib.size() - 1)); }),
              std::make_pair(std::string("Source compressed stream has invalid content."), 0));
    const std::string zstd = Compress(Kind::ZSTD, data, 3);
    // ZSTD has a message of its own for an incomplete frame and uses code 256 for it.
    EXPECT_EQ(Failure([&] { Decompress(Kind::ZSTD, zstd.substr(0, zstd.size() - 1)); }),
              std::make_pair(std::string("Source compressed stream ended before the ZSTD frame was complete."), 256));
    const std::string bzip = Compress(Kind::BZip, data);
    EXPECT_EQ(Failure([&] { Decompress(Kind::BZip, bzip.substr(0, bzip.size() - 1)); }),
              std::make_pair(std::string("Source compressed stream has invalid content."), 0));
}

TEST(MCompressStreamTest, ZSTDDamageNamesTheLibraryError)
{
    std::string zstd = Compress(Kind::ZSTD, SampleData(1000), 3);
    // Changes four bits of the first byte, so the library no longer recognises the start of a
    // frame.
    zstd[0] ^= 0x55; // magic number
    const auto [message, code] = Failure([&] { Decompress(Kind::ZSTD, zstd); });
    EXPECT_EQ(code, 256);
    // A search backwards from position 0 can match only at the very start, so this checks the
    // prefix. The next check asks for some text after it, which is the library's description of
    // the error.
    EXPECT_EQ(message.rfind("Source compressed stream has invalid content.\n\nError: ", 0), 0u) << message;
    EXPECT_GT(message.size(), std::string("Source compressed stream has invalid content.\n\nError: ").size());
}

// Damaged input of any kind ends in MException or in some bytes: never in a crash or a hang
// (the sanitizers watch the buffers).
TEST(MCompressStreamTest, CorruptedStreamsNeverCrash)
{
    std::mt19937 random(42);
    const std::string data = SampleData(30000);
    for (Kind kind : {Kind::ZLib, Kind::ZSTD, Kind::BZip})
    {
        // The damage is applied to a fresh copy of this stream in each round and does not add up
        // from round to round.
        const std::string good = Compress(kind, data, kind == Kind::ZSTD ? 3 : 100);
        for (int round = 0; round < 40; ++round)
        {
            std::string bad = good;
            const int flips = 1 + static_cast<int>(random() % 4);
            // The value combined with the byte lies between 1 and 255, never 0, so each flip
            // changes the byte it hits. Two flips on the same byte may still cancel each other
            // out.
            for (int i = 0; i < flips; ++i)
                bad[random() % bad.size()] ^= static_cast<char>(1 + random() % 255);
            // Every fifth round, eight of the forty, also cuts the stream to a length from 0 to
            // one byte less than it had.
            if (round % 5 == 0)
                bad.resize(random() % bad.size());
            try
            {
                // The result is not compared, since damaged input may still unpack to some bytes.
                // An exception other than MException would leave the loop and fail the test.
                Decompress(kind, bad);
            }
            catch (const MException&)
            {
            }
        }
    }
}

TEST(MCompressStreamTest, ZSTDReadsOneFrameOnly)
{
    const std::string data = SampleData(40000);
    // Bytes after the frame must be neither unpacked nor reported as damage.
    const std::string stream = Compress(Kind::ZSTD, data, 3) + "TRAILING BYTES";
    MMemoryStream source;
    source.Attach(stream.data(), static_cast<long long>(stream.size()));
    MZSTDStream filter(&source, 0, 2);
    // The 40000 bytes arrive as five reads of 7000 and one of 5000. The Read after that must
    // return 0 although the source still holds the trailing text.
    EXPECT_EQ(ReadAll(filter, 7000), data);
    EXPECT_EQ(filter.GetPosition(), static_cast<long long>(data.size()));
}

TEST(MCompressStreamTest, SeekRestartsOrSkips)
{
    const std::string data = SampleData(20000);
    for (Kind kind : {Kind::ZLib, Kind::ZSTD})
        for (bool scramble : {false, true})
        {
            const std::string compressed = Compress(kind, data, kind == Kind::ZSTD ? 3 : 100, scramble);
            MMemoryStream source;
            source.Attach(compressed.data(), static_cast<long long>(compressed.size()));
            MZLibStream zlib;
            MZSTDStream zstd;
            // Points at the zlib filter unless the ZSTD branch below redirects it, so the checks
            // that follow are shared by both kinds.
            MStream* filter = &zlib;
            if (kind == Kind::ZLib)
                zlib.Reset(&source, 0, 100), zlib.SetScramble(scramble);
            else
                zstd.Reset(&source, 0, 2), zstd.SetScramble(scramble), filter = &zstd;
            // The target lies ahead of the position, so the filter has to unpack the first ten
            // bytes and drop them.
            filter->Seek(10, MStream::SeekFromStart);
            EXPECT_EQ(filter->GetPosition(), 10);
            char buffer[500];
            ASSERT_EQ(filter->Read(buffer, 500), 500);
            EXPECT_EQ(std::string(buffer, 500), data.substr(10, 500));
            // The position is now 510 and the target lies behind it, so unpacking has to begin
            // again from the start of the source.
            filter->Seek(0, MStream::SeekFromStart);
            EXPECT_EQ(filter->GetPosition(), 0);
            // Reading the whole text after going back shows that the decoder and the scrambling
            // both started over. Scrambling left in its old state would spoil the data from the
            // first byte on.
            EXPECT_EQ(ReadAll(*filter, 3000), data);
        }
    MMemoryStream target;
    MZLibStream writer;
    writer.Reset(&target, 1, 50);
    writer.Write("abc", 3);
    // A compressing filter cannot go back over what it has written, so Seek throws, here with code
    // 1.
    EXPECT_EQ(Failure([&] { writer.Seek(0, MStream::SeekFromStart); }).second, 1);
    // The refused Seek leaves the writer usable, and it must still be finalized before Close
    // accepts it.
    writer.Finalize();
    writer.Close();
}

TEST(MCompressStreamTest, UnfinalizedCompressorCannotClose)
{
    MMemoryStream target;
    MZLibStream zlib;
    zlib.Reset(&target, 1, 100);
    zlib.Write("abc", 3);
    EXPECT_EQ(Failure([&] { zlib.Close(); }),
              std::make_pair(std::string("ZLIB stream has not been terminated."), 256));
    // The refused Close keeps the target attached.
    EXPECT_EQ(zlib.GetStream(), &target);
    MBZIPStream bzip;
    bzip.Reset(&target, 1, 100);
    bzip.Write("abc", 3);
    EXPECT_EQ(Failure([&] { bzip.Close(); }),
              std::make_pair(std::string("BZIP2 stream has not been terminated."), 256));
    // Both destructors drop the compressors without throwing.
}

TEST(MCompressStreamTest, OwnedTargetsAreDeleted)
{
    // The sanitizer's leak check proves the deletion.
    auto* zlibTarget = new MMemoryStream;
    {
        // The inner scope ends the filter's life within the test. There is no Close here, so the
        // destructor is what has to delete the target.
        MZLibStream zlib;
        zlib.Reset(zlibTarget, 1, 100);
        zlib.SetOwnsTarget(1);
        zlib.Write("abc", 3);
        zlib.Finalize();
    }
    auto* zstdTarget = new MMemoryStream;
    {
        MZSTDStream zstd(zstdTarget, 1, 3);
        zstd.SetOwnsTarget(1);
        zstd.Write("abc", 3);
        zstd.Finalize();
        // ZSTD lets go of an owned target in Finalize already, so `zstdTarget` must not be used
        // from here on.
        EXPECT_EQ(zstd.GetStream(), nullptr);
    }
}

TEST(MCompressStreamTest, OwnedTargetIsDeletedWhenTheFilterLetsGoOfIt)
{
    // The sanitizer's leak check proves every deletion; the owned switch stays across Reset.
    const std::string data = SampleData(5000);
    const std::string packed = Compress(Kind::ZLib, data);
    {
        auto* owned = new MMemoryStream;
        owned->Write(packed.data(), static_cast<long long>(packed.size()));
        // Writing left the position at the end, and the filter reads from where the stream stands.
        owned->Seek(0, MStream::SeekFromStart);
        MZLibStream zlib;
        zlib.Reset(owned, 0, 100);
        zlib.SetOwnsTarget(1);
        std::string first(data.size(), '\0');
        // Asks for exactly the size of the data, so the following Seek goes back from the end of
        // the text to its start.
        ASSERT_EQ(zlib.Read(first.data(), static_cast<long long>(first.size())), static_cast<long long>(data.size()));
        // Restarting re-attaches the same stream and keeps it.
        zlib.Seek(0, MStream::SeekFromStart);
        std::string again(data.size(), '\0');
        ASSERT_EQ(zlib.Read(again.data(), static_cast<long long>(again.size())), static_cast<long long>(data.size()));
        EXPECT_EQ(again, data);
        zlib.Close();
        EXPECT_EQ(zlib.GetStream(), nullptr);
        EXPECT_TRUE(zlib.GetOwnsTarget());
        // The switch is still on, so this stream is owned without another SetOwnsTarget. The
        // second Reset has to delete it, and the destructor deletes the one that follows.
        zlib.Reset(new MMemoryStream, 0, 100);
        zlib.Reset(new MMemoryStream, 0, 100);
    }
    {
        MZSTDStream zstd(new MMemoryStream, 1, 3);
        zstd.SetOwnsTarget(1);
        // Changes from compressing to reading. The first stream has to be deleted here, although
        // its compressor was not finalized, and the second one by the destructor.
        zstd.Reset(new MMemoryStream, 0, 2);
    }
}

TEST(MCompressStreamTest, OutputDecodesWithTheRealTools)
{
    ToolFolder folder;
    const std::string data = SampleData(200000);
    ToolFolder::Save(folder.File("data"), data);

    ToolFolder::Save(folder.File("out.zlib"), Compress(Kind::ZLib, data));
    // zlib.decompress raises an error on an incomplete or damaged stream, which makes python3 end
    // with a status other than 0.
    ASSERT_EQ(RunTool("python3 -c \"import sys,zlib; sys.stdout.buffer.write(zlib.decompress(open(sys.argv[1],'rb').read()))\" " +
                  folder.File("out.zlib") + " > " + folder.File("zlib.out")), 0);
    EXPECT_EQ(ToolFolder::Load(folder.File("zlib.out")), data);

    ToolFolder::Save(folder.File("out.zst"), Compress(Kind::ZSTD, data, 3));
    ASSERT_EQ(RunTool("zstd -q -d -c " + folder.File("out.zst") + " > " + folder.File("zstd.out")), 0);
    EXPECT_EQ(ToolFolder::Load(folder.File("zstd.out")), data);

    ToolFolder::Save(folder.File("out.bz2"), Compress(Kind::BZip, data));
    ASSERT_EQ(RunTool("bzip2 -d -c " + folder.File("out.bz2") + " > " + folder.File("bzip.out")), 0);
    EXPECT_EQ(ToolFolder::Load(folder.File("bzip.out")), data);
}

TEST(MCompressStreamTest, ReadsTheRealToolsOutput)
{
    ToolFolder folder;
    const std::string data = SampleData(300000, 3);
    ToolFolder::Save(folder.File("data"), data);
    // The window log of 16 limits references to the last 64 KiB. That is far less than the 300000
    // bytes of data, so the reader has to move its window on several times.
    ASSERT_EQ(RunTool("zstd -q -19 --zstd=wlog=16 -c " + folder.File("data") + " > " + folder.File("data.zst")), 0);
    // Pieces of 65536 bytes give four full reads and a last one of 37856.
    EXPECT_EQ(Decompress(Kind::ZSTD, ToolFolder::Load(folder.File("data.zst")), false, 65536), data);
    // With -9 a bzip2 block holds up to 900000 bytes, so the whole text fits into one block.
    ASSERT_EQ(RunTool("bzip2 -9 -c " + folder.File("data") + " > " + folder.File("data.bz2")), 0);
    EXPECT_EQ(Decompress(Kind::BZip, ToolFolder::Load(folder.File("data.bz2")), false, 65536), data);
    ASSERT_EQ(RunTool("python3 -c \"import sys,zlib; sys.stdout.buffer.write(zlib.compress(open(sys.argv[1],'rb').read(), 6))\" " +
                  folder.File("data") + " > " + folder.File("data.zlib")), 0);
    EXPECT_EQ(Decompress(Kind::ZLib, ToolFolder::Load(folder.File("data.zlib")), false, 65536), data);
}
