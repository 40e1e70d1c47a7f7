/*
 * Checks that a library can be written, read back and extracted byte for byte, and that damaged or
 * out-of-range input is refused with a known message. Libraries come from two sources: Compile,
 * which writes Zstandard, and BuildLibrary, which packs the items with Compress, records their
 * places in an XML definition and lets Assemble append the tail. Load puts such bytes into a
 * memory stream and hands it to the library; ExpectLoadFails and ExtractionRefusal turn the
 * outcome into a string that a test can compare. Tests that touch the disk work inside an
 * MScratchFolder and compare what lies there afterwards.
 */
#include "kernel/MLargeResourceLibrary.h"

#include "kernel/MDateTime.h"
#include "kernel/MDigestStream.h"
#include "kernel/MException.h"
#include "kernel/MFileStream.h"
#include "kernel/MKernelServices.h"
#include "kernel/MPathFormat.h"
#include "kernel/MProgressWindowOrBar.h"
#include "kernel/MStringList.h"

#include "../common/MNativeNames.h"
#include "MFileTestHelpers.h"
#include "MStringTestHelpers.h"
#include "MLargeResourceLibraryTestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <signal.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using Library = MLargeResourceLibrary;
using namespace MLargeResourceLibraryTest;

std::string Message(const MException& exception)
{
    return exception.GetMessage().GetSTDString();
}

/** A small tree with the edges that matter: empty file, exactly 1 MiB, nested and empty folders. */
void MakeTree(const std::string& folder)
{
    MScratchFolder::Write(folder + "/empty.bin", "");
    MScratchFolder::Write(folder + "/one-mib.bin", RandomBytes(1048576, 1));
    MScratchFolder::Write(folder + "/big.bin", RandomBytes(3 * 1048576 + 17, 2));
    MScratchFolder::Write(folder + "/a/b/c/deep.txt", "deep\n");
    MScratchFolder::Write(folder + "/a/Voice.presets", "<presets/>");
    for (int i = 0; i < 40; ++i)
        MScratchFolder::Write(folder + "/many/item" + std::to_string(i) + ".dat", RandomBytes(1000 + i * 37, 10 + i));
    fs::create_directories(folder + "/empty-folder/inner");
    // The literals are split because a hex escape takes in all hex digits that follow it: joined,
    // the b and e of ber would become part of the escape. The bytes are UTF-8.
    MScratchFolder::Write(folder + "/\xC3\xBC" "ber/na\xC3\xAF" "ve.txt", "unicode names");
}

// Leaves the comparison to diff -r, which returns 0 when both trees hold the same names and bytes;
// a folder missing on one side, even an empty one, counts as a difference. The paths go into
// single quotes, so they must not contain one themselves.
bool SameTree(const std::string& left, const std::string& right)
{
    return std::system(("diff -r '" + left + "' '" + right + "' > /dev/null").c_str()) == 0;
}

// Takes a count below the piece size as the end of the stream. An item of 200000 bytes arrives as
// 28 full pieces and one of 4000; a length that is a multiple of 7000 needs one more read that
// returns 0.
std::string ReadAll(MStream& stream)
{
    std::string bytes;
    char piece[7000];
    for (;;)
    {
        const long long count = stream.Read(piece, sizeof piece);
        bytes.append(piece, static_cast<size_t>(count));
        if (count < static_cast<long long>(sizeof piece))
            return bytes;
    }
}

// Sends the bytes through the filter stream for the codec and returns what lands in the memory
// stream behind it. Finalize has to come before that stream is read, since a compressor holds back
// data until it is told that the input has ended. The bzip2 branch takes no notice of scramble,
// and a type without a case of its own returns the bytes unchanged, which serves stored data.
std::string Compress(int type, bool scramble, const std::string& bytes)
{
    MMemoryStream output;
    switch (type)
    {
        case MLargeResourceLibraryLoader::TypeZLib:
        {
            MZLibStream filter;
            filter.SetScramble(scramble);
            filter.Reset(&output, 1, 90);
            filter.Write(bytes.data(), static_cast<long long>(bytes.size()));
            filter.Finalize();
            break;
        }
        case MLargeResourceLibraryLoader::TypeBZip2:
        {
            MBZIPStream filter;
            filter.Reset(&output, 1, 90);
            filter.Write(bytes.data(), static_cast<long long>(bytes.size()));
            filter.Finalize();
            filter.Close();
            break;
        }
        case MLargeResourceLibraryLoader::TypeZSTD:
        {
            MZSTDStream filter;
            filter.SetScramble(scramble);
            filter.Reset(&output, 1, 3);
            filter.Write(bytes.data(), static_cast<long long>(bytes.size()));
            filter.Finalize();
            break;
        }
        default: return bytes;
    }
    return std::string(reinterpret_cast<const char*>(output.GetData()), static_cast<size_t>(output.GetSize()));
}

std::string MD5(const std::string& bytes)
{
    MMD5Stream md5;
    md5.Write(bytes.data(), static_cast<long long>(bytes.size()));
    md5.Finalize();
    MMemoryStream digest;
    md5.WriteHash(digest);
    return std::string(reinterpret_cast<const char*>(digest.GetData()), 16);
}

// Puts the lowest byte first and drops the bits above count bytes: 0x23 with a count of 4 gives 23
// 00 00 00.
std::string LittleEndian(uint64_t value, int count)
{
    std::string bytes;
    for (int i = 0; i < count; ++i)
        bytes += static_cast<char>(value >> (8 * i));
    return bytes;
}

/** data + region + MD5(inner) + size + flags, the layout every reader expects. */
std::string Assemble(const std::string& data, const std::string& region, const std::string& inner, uint64_t flags)
{
    // The digest covers the expanded definition, while the size is that of the region as stored.
    // The parts after the region come to 16 + 8 + 4 = 28 bytes, the tail length that the damage
    // tests count back from the end.
    return data + region + MD5(inner) + LittleEndian(region.size(), 8) + LittleEndian(flags, 4);
}

// Works out how the items are packed. Without bit 0x01 they are stored, whatever else is set; with
// it, 0x20 takes precedence over 0x04, and neither of them means zlib. So 0x02 gives stored, 0x03
// zlib, 0x17 bzip2 and 0x33 Zstandard.
int CodecOf(uint32_t flags)
{
    if (!(flags & 0x01))
        return MLargeResourceLibraryLoader::TypeStored;
    return (flags & 0x20) ? MLargeResourceLibraryLoader::TypeZSTD
                          : (flags & 0x04) ? MLargeResourceLibraryLoader::TypeBZip2 : MLargeResourceLibraryLoader::TypeZLib;
}

/** A library written by the test itself, in any codec the format allows (the compiler writes only Zstandard). */
std::string BuildLibrary(const std::vector<std::pair<std::string, std::string>>& files, uint32_t flags, const std::function<void(MXmlItem&)>& adjust = {})
{
    MXmlItem definition(MStringT<60>("Package"));
    std::string data;
    const int codec = CodecOf(flags);
    const bool scramble = (flags & 0x10) && codec != MLargeResourceLibraryLoader::TypeBZip2;
    for (const auto& [path, content] : files)
    {
        MXmlItem* item = definition.AddSubItem(MStringT<60>("file"));
        item->SetAttribute(Key("path"), MVariant(ItemText(path)));
        // The offset is taken before the item's bytes are appended, and as the data stand at the
        // very start of the library it is also the offset in the file. The size is that of the
        // content before compression. Stored items of 300000, 0 and 6 bytes start at 0, 300000 and
        // 300000, and the next one at 300006.
        item->SetAttribute(Key("filestart"), MVariant(static_cast<int64_t>(data.size())));
        item->SetAttribute(Key("filesize"), MVariant(static_cast<int64_t>(content.size())));
        data += Compress(codec, scramble, content);
    }
    // Runs after the true places are set and before the definition is saved, so a test can
    // overwrite or delete attributes and still get a matching digest. What is refused then is the
    // altered value itself and not a damaged definition.
    if (adjust)
        adjust(definition);
    MMemoryStream mbx;
    definition.SaveMBX(mbx, true);
    const std::string inner(reinterpret_cast<const char*>(mbx.GetData()), static_cast<size_t>(mbx.GetSize()));
    int definitionCodec = MLargeResourceLibraryLoader::TypeStored;
    // The definition has a switch of its own, 0x02, but shares the codec bits with the items. With
    // 0x21 compressed items stand beside a stored definition; with 0x02 alone it is the other way
    // round, with zlib for the definition.
    if (flags & 0x02)
        definitionCodec = (flags & 0x20) ? MLargeResourceLibraryLoader::TypeZSTD
                                         : (flags & 0x04) ? MLargeResourceLibraryLoader::TypeBZip2 : MLargeResourceLibraryLoader::TypeZLib;
    const bool scrambleDefinition = (flags & 0x10) && definitionCodec != MLargeResourceLibraryLoader::TypeBZip2;
    return Assemble(data, Compress(definitionCodec, scrambleDefinition, inner), inner, flags);
}

// Fills the holder afresh and loads from it. The holder belongs to the caller, so the stream
// outlives this call and is still there when items are fetched later.
void Load(Library& library, const std::string& bytes, MMemoryStream& holder)
{
    holder.Clear();
    holder.Write(bytes.data(), static_cast<long long>(bytes.size()));
    library.Load(static_cast<MStream&>(holder));
}

std::string ExpectLoadFails(const std::string& bytes)
{
    Library library;
    MMemoryStream holder;
    try
    {
        Load(library, bytes, holder);
    }
    catch (MException& exception)
    {
        return Message(exception);
    }
    return "(loaded)";
}

/**
 * Extracts the library `bytes` into `target` (with the log `log`, when given) and returns why it
 * was refused; "(extracted)" when it was not.
 */
std::string ExtractionRefusal(const std::string& bytes, const std::string& target, MXmlItem* log = nullptr)
{
    Library library;
    MMemoryStream holder;
    // Stands outside the try block: a library that cannot even be loaded ends the test with an
    // exception instead of being taken for one whose extraction was refused.
    Load(library, bytes, holder);
    MProgressWindowOrBar progress;
    try
    {
        library.ExtractFiles(::Text(target), progress, nullptr, log, 0);
    }
    catch (MException& exception)
    {
        return Message(exception);
    }
    return "(extracted)";
}

std::vector<std::string> Listing(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        names.push_back(fs::relative(entry.path(), folder).string());
    std::sort(names.begin(), names.end());
    return names;
}

// Stands in for the service that merges presets. It notes where the presets should go and what
// they hold and leaves the disk alone, so a test can tell a file handed over for merging from one
// that was written.
class FakeInstaller : public MPresetInstallService
{
public:
    void Install(MProgressWindowOrBar&, const MStringT<60>& destination, MMemoryStream& presets, const MDateTime&) override
    {
        Destinations.push_back(destination.GetSTDString());
        Contents.push_back(ReadAll(presets));
    }
    std::vector<std::string> Destinations;
    std::vector<std::string> Contents;
};
} // namespace

//==================================================================================================
// Compile, load, extract

TEST(MLargeResourceLibrary, CompileLoadExtractGivesTheSameTreeInEveryMode)
{
    MScratchFolder scratch;
    const std::string source = scratch.Home("source");
    MakeTree(source);
    struct Mode
    {
        int Flags;
        const char* Name;
    };
    // Parallel and sequential, compressed, stored, definition only, scrambled.
    const Mode modes[] = {{0x23, "parallel"}, {0x2B, "sequential"}, {0x00, "stored"}, {0x02, "definition only"}, {0x33, "scrambled"}, {0x3B, "sequential scrambled"}};
    for (const Mode& mode : modes)
    {
        SCOPED_TRACE(mode.Name);
        MXmlItem definition(MStringT<60>("Package"));
        DescribeTree(source, definition);
        const std::string libraryPath = scratch.Home(std::string("lib-") + std::to_string(mode.Flags) + ".lrl");
        {
            MFileStream output(Text(libraryPath), MFileStream::FlagWrite | MFileStream::FlagCreate);
            Library::MItemResolver resolver;
            MProgressWindowOrBar progress;
            Library::Compile(Text(source), definition, output, resolver, progress, mode.Flags, 80);
        }
        // Only file items get a place; the root and the folders do not.
        EXPECT_FALSE(definition.HasAttribute(Key("filestart")));
        MXmlItem::IteratorRecursive walk;
        walk.Reset(&definition);
        std::vector<long long> starts;
        while (++walk)
        {
            const bool isFile = walk->GetName() == "file";
            EXPECT_EQ(walk->HasAttribute(Key("filestart")), isFile && walk.Get() != &definition);
            if (isFile)
                starts.push_back(walk->GetExistingAttribute(Key("filestart")).GetInt64());
        }
        // Holds for 0x2B, 0x3B, 0x00 and 0x02. For 0x23 and 0x33, which compress in parallel, the
        // test makes no claim about the order of the starts. Equal neighbours count as sorted, so
        // an item that takes up no bytes does not fail the check.
        if (mode.Flags & 0x08 || !(mode.Flags & 0x01))
        {
            EXPECT_TRUE(std::is_sorted(starts.begin(), starts.end())) << "items in definition order";
        }

        Library library;
        library.Load(Text(libraryPath));
        // The library comes back with 0x20 set whatever was asked for: 0x00 is read back as 0x20
        // and 0x02 as 0x22.
        EXPECT_EQ(library.GetFlags(), static_cast<uint32_t>(mode.Flags | 0x20));
        const std::string target = scratch.Home(std::string("out-") + std::to_string(mode.Flags));
        MProgressWindowOrBar progress;
        library.ExtractFiles(Text(target), progress, nullptr, nullptr, 0);
        EXPECT_TRUE(SameTree(source, target));

        // The same library read through a file stream it is given (a source stream of its own).
        MFileStream file(Text(libraryPath), MFileStream::FlagRead);
        Library streamed;
        streamed.Load(static_cast<MStream&>(file));
        const std::string target2 = target + "-stream";
        streamed.ExtractFiles(Text(target2), progress, nullptr, nullptr, 0);
        EXPECT_TRUE(SameTree(source, target2));
    }
}

// BuildLibrary is needed here because Compile sets the Zstandard bit itself. The flags 0x05 and
// 0x21 leave out 0x02 and so pair compressed items with a stored definition, while 0x02 alone
// pairs stored items with a zlib one. The empty item in the middle checks that the place of its
// successor is still found.
TEST(MLargeResourceLibrary, EveryCodecOfTheFormatIsRead)
{
    const std::vector<std::pair<std::string, std::string>> files = {
        {"x/one.bin", RandomBytes(200000, 3)}, {"empty", ""}, {"two.txt", "second item"}};
    // zlib, zlib scrambled, bzip2 (0x17: the scramble bit is ignored), Zstandard scrambled,
    // stored with a zlib definition.
    for (uint32_t flags : {0x03u, 0x13u, 0x17u, 0x05u, 0x33u, 0x21u, 0x02u})
    {
        SCOPED_TRACE(flags);
        Library library;
        MMemoryStream holder;
        Load(library, BuildLibrary(files, flags), holder);
        size_t index = 0;
        MXmlItem::IteratorName item;
        item.Reset(&library, MStringT<60>("file"));
        while (++item)
        {
            std::unique_ptr<MLargeResourceLibraryLoader> loader(library.GetFile(*item.Get()));
            EXPECT_EQ(ReadAll(loader->Reader), files[index].second);
            ++index;
        }
        EXPECT_EQ(index, files.size());
    }
}

// Opens the same items from a path in stored, Zstandard and zlib form, and at the end once more
// from a memory stream. GetStoredFile has a descriptor to offer for one combination among these,
// stored items in a library opened by path; in the others it returns -1 and Reader remains the way
// to the bytes.
TEST(MLargeResourceLibrary, ALibraryOpenedByPathReadsItsFileInPlaceAndTellsWhereStoredItemsLie)
{
    MScratchFolder scratch;
    const std::vector<std::pair<std::string, std::string>> files = {
        {"a", RandomBytes(300000, 5)}, {"empty", ""}, {"b", "second"}, {"c", RandomBytes(70000, 6)}};
    for (uint32_t flags : {0x00u, 0x21u, 0x03u})
    {
        SCOPED_TRACE(flags);
        const std::string path = scratch.Home("library-" + std::to_string(flags));
        MScratchFolder::Write(path, BuildLibrary(files, flags));
        Library library;
        library.Load(Text(path));
        size_t index = 0;
        MXmlItem::IteratorName item;
        item.Reset(&library, MStringT<60>("file"));
        while (++item)
        {
            std::unique_ptr<MLargeResourceLibraryLoader> loader(library.GetFile(*item.Get()));
            long long offset = -1;
            const int descriptor = loader->GetStoredFile(offset);
            if (flags & 0x01)
            {
                EXPECT_EQ(descriptor, -1) << "a compressed item is read through its decompressor";
            }
            else
            {
                // The system may copy the item's bytes from there itself.
                ASSERT_GE(descriptor, 0);
                // The data area begins at byte 0 of the library, so the filestart attribute can be
                // compared with the file offset directly.
                EXPECT_EQ(offset, item->GetExistingAttribute(Key("filestart")).GetInt64());
                std::string direct(files[index].second.size(), '\0');
                // pread takes its own offset and leaves the descriptor's position alone, so this
                // check does not disturb the ReadAll that follows.
                EXPECT_EQ(::pread(descriptor, direct.data(), direct.size(), offset), static_cast<ssize_t>(direct.size()));
                EXPECT_EQ(direct, files[index].second);
            }
            EXPECT_EQ(ReadAll(loader->Reader), files[index].second);
            ++index;
        }
        EXPECT_EQ(index, files.size());
    }
    Library streamed;
    MMemoryStream holder;
    Load(streamed, BuildLibrary(files, 0x00), holder);
    std::unique_ptr<MLargeResourceLibraryLoader> loader(streamed.GetFile(*streamed.GetFirstChild()));
    long long offset = -1;
    EXPECT_EQ(loader->GetStoredFile(offset), -1) << "a library read from a stream has no file to copy from";
}

// Four characters are read first, so the seek starts from a moved position: for the stored item an
// absolute offset of 7 leaves 789. The compressed item has to refuse the same call, although it
// would just move forward from 4 to 7.
TEST(MLargeResourceLibrary, StoredItemsSeekCompressedItemsDoNot)
{
    const std::vector<std::pair<std::string, std::string>> files = {{"a", "0123456789"}};
    for (uint32_t flags : {0x00u, 0x21u})
    {
        Library library;
        MMemoryStream holder;
        Load(library, BuildLibrary(files, flags), holder);
        std::unique_ptr<MLargeResourceLibraryLoader> loader(library.GetFile(*library.GetFirstChild()));
        char first[4];
        EXPECT_EQ(loader->Reader.Read(first, 4), 4);
        if (flags == 0)
        {
            loader->Reader.Seek(7, MStream::SeekFromStart);
            EXPECT_EQ(ReadAll(loader->Reader), "789");
        }
        else
        {
            EXPECT_THROW(loader->Reader.Seek(7, MStream::SeekFromStart), MException);
        }
    }
}

//==================================================================================================
// Damaged and hostile libraries

TEST(MLargeResourceLibrary, DefinitionSizeLimitIsTwoMebibytes)
{
    // Text XML is a stored form too: padding its attribute hits every size exactly.
    const auto definitionOf = [](size_t size) {
        // The head has 14 characters and the tail 3, so a size of 2097152 takes 2097135 letters of
        // padding.
        const std::string head = "<Package pad=\"";
        const std::string tail = "\"/>";
        return head + std::string(size - head.size() - tail.size(), 'p') + tail;
    };
    // With flags 0 the definition is stored, so region and inner are the same text. 2097152 bytes
    // must load and one byte more must not, which fixes the limit as inclusive.
    const std::string largest = definitionOf(2097152);
    Library library;
    MMemoryStream holder;
    Load(library, Assemble("", largest, largest, 0), holder);
    EXPECT_EQ(library.GetName(), "Package");

    const std::string tooLarge = definitionOf(2097153);
    EXPECT_EQ(ExpectLoadFails(Assemble("", tooLarge, tooLarge, 0)), "Invalid large resource library format (incorrect definition size 2097153).");
}

TEST(MLargeResourceLibrary, DamagedLibrariesAreRefused)
{
    const std::vector<std::pair<std::string, std::string>> files = {{"a.txt", RandomBytes(5000, 4)}};
    const std::string good = BuildLibrary(files, 0x23);
    ASSERT_EQ(ExpectLoadFails(good), "(loaded)");
    // Offsets into the 28-byte tail: the digest at tail to tail + 15, the size at tail + 16 to
    // tail + 23, the flags from tail + 24.
    const size_t tail = good.size() - 28;
    // Reads the two lowest bytes of the size, which is enough while the definition stays below
    // 65536 bytes; this one describes a single file.
    const uint64_t definitionSize = static_cast<uint8_t>(good[tail + 16]) | static_cast<uint64_t>(static_cast<uint8_t>(good[tail + 17])) << 8;
    const size_t definitionStart = tail - definitionSize;

    // Every byte of the definition region and of the digest is protected.
    for (size_t position : {definitionStart, definitionStart + definitionSize / 2, tail - 1, tail, tail + 15})
    {
        // Each round starts from the intact library, so just one bit differs: the first, middle
        // and last byte of the definition are tried, then the first and last of the digest.
        std::string damaged = good;
        damaged[position] = static_cast<char>(damaged[position] ^ 0x40);
        const std::string message = ExpectLoadFails(damaged);
        // A flip inside a Zstandard frame may already stop the decompressor.
        EXPECT_TRUE(message == "Resource library file is corrupt." || message.find("Source compressed stream") == 0) << position << ": " << message;
    }
    // Flags that name another codec, a definition larger than the file, a file shorter than a tail.
    std::string wrongFlags = good;
    wrongFlags[tail + 24] = 0x03;
    EXPECT_NE(ExpectLoadFails(wrongFlags), "(loaded)");
    std::string tooLong = good;
    // Claims a definition as long as the whole library. Counted back from the tail, it would have
    // to begin 28 bytes before the start of the file.
    tooLong.replace(tail + 16, 8, LittleEndian(good.size(), 8));
    EXPECT_EQ(ExpectLoadFails(tooLong), "Resource library file is corrupt.");
    EXPECT_EQ(ExpectLoadFails(good.substr(good.size() - 27)), "Could not read the required data from stream.");
}

TEST(MLargeResourceLibrary, VersionAboveOneIsRefused)
{
    for (const char* version : {"", "1", "2"})
    {
        const std::string bytes = BuildLibrary({}, 0x22, [&](MXmlItem& root) {
            if (*version)
                root.SetAttribute(Key("LRLVersion"), MVariant(MStringT<60>(version)));
        });
        EXPECT_EQ(ExpectLoadFails(bytes), std::string(version) == "2" ? "Unsupported data format, please update the software." : "(loaded)");
    }
}

TEST(MLargeResourceLibrary, DefinitionThatExpandsBeyondTheCapIsRefused)
{
    // 65 MiB of zeros compress to a few kilobytes: the outer and the inner (compressed MBX) stage.
    const std::string zeros(static_cast<size_t>(Library::MaxExpandedDefinitionSize) + 1, '\0');
    const std::string outer = Compress(MLargeResourceLibraryLoader::TypeZSTD, false, zeros);
    // The compressed form must stay within the two-MiB limit, or the library would be turned down
    // for its stored size and the expansion limit would go untested.
    ASSERT_LE(outer.size(), 2097152u);
    // The digest is made from the zeros and is therefore right, so a mismatch cannot be the reason
    // for the refusal.
    EXPECT_EQ(ExpectLoadFails(Assemble("", outer, zeros, 0x22)), "Resource library file is corrupt.");
    const std::string inner = Compress(MLargeResourceLibraryLoader::TypeZLib, false, zeros);
    ASSERT_LE(inner.size(), 2097152u);
    // Flags 0x20 leave out 0x02, so the region counts as stored and the zlib stream gets through
    // the outer stage unexpanded; the limit has to take effect where the definition itself is
    // unpacked.
    EXPECT_EQ(ExpectLoadFails(Assemble("", inner, inner, 0x20)), "Resource library file is corrupt.");
}

// The false places are written through adjust, so the digest matches and Load succeeds; the
// refusal is due when GetFile looks at the range. In the case 5, 10 the item would end at 15, five
// bytes beyond the ten bytes of data. The values of 1 << 62 check that huge numbers are refused
// with the same message as small ones.
TEST(MLargeResourceLibrary, ItemRangesOutsideTheDataAreaAreRefused)
{
    struct Case
    {
        long long Start;
        long long Size;
        uint32_t Flags;
    };
    // Beyond the data, negative, a stored item running into the definition, huge sizes.
    const Case cases[] = {{100000, 1, 0x00}, {-1, 1, 0x00}, {5, 10, 0x00}, {0, 1LL << 62, 0x00}, {1LL << 62, 10, 0x21}, {0, -5, 0x21}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Start);
        const std::string bytes = BuildLibrary({{"a", "0123456789"}}, c.Flags, [&](MXmlItem& root) {
            root.GetFirstChild()->SetAttribute(Key("filestart"), MVariant(static_cast<int64_t>(c.Start)));
            root.GetFirstChild()->SetAttribute(Key("filesize"), MVariant(static_cast<int64_t>(c.Size)));
        });
        Library library;
        MMemoryStream holder;
        Load(library, bytes, holder);
        try
        {
            std::unique_ptr<MLargeResourceLibraryLoader> loader(library.GetFile(*library.GetFirstChild()));
            FAIL() << "range accepted";
        }
        catch (MException& exception)
        {
            EXPECT_EQ(Message(exception), "Resource library file is corrupt.");
        }
    }
    // A missing place names the attribute.
    const std::string bytes = BuildLibrary({{"a", "x"}}, 0x00, [](MXmlItem& root) { root.GetFirstChild()->DeleteAttribute(Key("filesize")); });
    Library library;
    MMemoryStream holder;
    Load(library, bytes, holder);
    EXPECT_THROW(delete library.GetFile(*library.GetFirstChild()), MException);
}

// Puts a good item in front of the bad one: an empty target afterwards shows that the paths are
// checked before the first file is written, and not item by item. The list covers parent steps,
// absolute paths, backslashes as separators and paths that end without a file name.
TEST(MLargeResourceLibrary, HostilePathsExtractNothing)
{
    MScratchFolder scratch;
    const std::string outside = scratch.Home("outside");
    fs::create_directories(outside);
    const std::vector<std::string> paths = {"../escape.txt", "/abs.txt", "a/../../escape.txt", "a/..", "a\\..\\..\\x", "", "folder/", ". ./x"};
    for (const std::string& bad : paths)
    {
        SCOPED_TRACE(bad);
        const std::string target = scratch.Home("target");
        fs::remove_all(target);
        fs::create_directories(target);
        // A harmless item first: it must not be written either.
        const std::string bytes = BuildLibrary({{"first.txt", "first"}, {bad, "payload"}}, 0x23);
        EXPECT_EQ(ExtractionRefusal(bytes, target), "Invalid path " + bad + " in the library, nothing was extracted.");
        EXPECT_TRUE(Listing(target).empty());
        EXPECT_TRUE(Listing(outside).empty());
    }
    // A "dir" deeper in the definition is checked as well.
    const std::string bytes = BuildLibrary({{"ok.txt", "ok"}}, 0x22, [](MXmlItem& root) {
        // Nested one level below the root's children, so the check has to walk the whole
        // definition and not just its first level.
        root.AddSubItem(MStringT<60>("group"))->AddSubItem(MStringT<60>("dir"))->SetAttribute(Key("path"), MVariant(MStringT<60>("../up")));
    });
    Library library;
    MMemoryStream holder;
    Load(library, bytes, holder);
    MProgressWindowOrBar progress;
    EXPECT_THROW(library.ExtractFiles(Text(scratch.Home("target")), progress, nullptr, nullptr, 0), MException);
    EXPECT_TRUE(Listing(scratch.Home("target")).empty());
}

/** A library of "first.txt" and a second file item of the path given, both holding "payload". */
std::string LibraryWithItemAt(const MStringT<60>& path)
{
    return BuildLibrary({{"first.txt", "payload"}}, 0x00, [&path](MXmlItem& root) {
        MXmlItem* item = root.AddSubItem(MStringT<60>("file"));
        item->SetAttribute(Key("path"), MVariant(path));
        // Points at the bytes of the first item again: payload has seven characters and, being
        // stored, lies at offset 0. Two items may share one place.
        item->SetAttribute(Key("filestart"), MVariant(static_cast<int64_t>(0)));
        item->SetAttribute(Key("filesize"), MVariant(static_cast<int64_t>(7)));
    });
}

/** Every path below `folder` but those below `skipped`, relative to `folder`. */
std::set<std::string> EntriesBeside(const std::string& folder, const std::string& skipped)
{
    std::set<std::string> entries;
    for (auto entry = fs::recursive_directory_iterator(folder); entry != fs::recursive_directory_iterator(); ++entry)
    {
        entries.insert(fs::relative(entry->path(), folder).string());
        // The skipped folder is itself in the set, and just the way into it is closed; the call
        // applies to this one entry.
        if (entry->path() == skipped)
            entry.disable_recursion_pending();
    }
    return entries;
}

TEST(MLargeResourceLibrary, AnItemPathOfAnyCharactersIsWrittenInsideItsTargetAtItsBytesOrRefusedBeforeAnything)
{
    // Item paths of every kind of character, carried '/', '.' and '\\' among them, with steps,
    // empty components and both separators: each item is written at the bytes ToNative gives,
    // inside the target, or the library is refused before anything is written. Nothing appears
    // or changes anywhere beside the target.
    MScratchFolder scratch;
    // The target lies three folders deep, so a path made of three parent steps and a name would
    // still end in the scratch folder, where EntriesBeside shows the new entry.
    const std::string target = scratch.Home("one/two/target");
    MScratchFolder::Write(scratch.Home("one/canary.txt"), "canary");
    fs::create_directories(target);
    const std::set<std::string> before = EntriesBeside(scratch.Base, target);
    const auto text = [](const std::u16string& units) { return MStringT<60>(units.data(), static_cast<int>(units.size())); };
    // The last two hex digits are the code of the character carried: 2F is the slash, 2E below is
    // the dot. In UTF-16 they are surrogate pairs, so a search for a plain slash does not find
    // them.
    const std::u16string slash = u"\U0010FE2F";
    const std::u16string dots = u"\U0010FE2E\U0010FE2E";
    // The named forms first: carried slashes, carried dots, both; then generated paths.
    std::vector<std::u16string> paths = {
        u"a" + slash + u".." + slash + u".." + slash + u"escape.txt",
        u"a/" + dots + u"/" + dots + u"/escape.txt",
        u"a" + slash + dots + slash + dots + slash + u"escape.txt",
        u"a\\..\\..\\escape.txt",
        std::u16string(u"a/\0/../../escape.txt", 21),
        u"caf\U0010FEC3\U0010FEA9/x.txt",
        u"caf\U0010FEE9/h\U0010FEFFx\U0010FE5C.txt",
    };
    std::mt19937 random(41);
    const auto pick = [&random](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    while (paths.size() < 1500)
    {
        std::u16string path;
        for (int count = pick(1, 4), i = 0; i < count; ++i)
        {
            if (i > 0)
                path += pick(0, 3) ? u'/' : u'\\';
            const int kind = pick(0, 9);
            // Kinds 0 to 2 give a parent step, a dot and an empty component; the other seven in
            // ten are generated text.
            path += kind == 0 ? u".." : kind == 1 ? u"." : kind == 2 ? u"" : MNativeNames::GenerateText(random, 3);
        }
        paths.push_back(path);
    }
    int written = 0;
    int refused = 0;
    for (const std::u16string& units : paths)
    {
        const std::string shown = testing::PrintToString(units);
        std::string bytes;
        try
        {
            bytes = LibraryWithItemAt(text(units));
        }
        catch (MException&)
        {
            continue; // a text that a library's directory cannot hold (U+0000, a lone surrogate)
        }
        // The path as its characters name it: '\\' a separator, no empty or "." component.
        std::u16string expected;
        // The bound includes units.size(), so a path that ends in a separator still yields its
        // last, empty component, and a path without one is a single component. Adding 1 to the end
        // steps over the separator or past the text. For a\./b the pieces are a, . and b, which
        // gives a/b.
        for (size_t start = 0; start <= units.size();)
        {
            const size_t end = std::min(units.find_first_of(u"/\\", start), units.size());
            const std::u16string component = units.substr(start, end - start);
            if (!component.empty() && component != u".")
                expected += (expected.empty() ? u"" : u"/") + component;
            start = end + 1;
        }
        fs::remove_all(target);
        fs::create_directories(target);
        Library library;
        MMemoryStream holder;
        Load(library, bytes, holder);
        MProgressWindowOrBar progress;
        try
        {
            library.ExtractFiles(Text(target), progress, nullptr, nullptr, 0);
            ++written;
            std::string native = target;
            // GetNext of the first child is the item under test. Its native components, joined
            // below the target, should name the file just written.
            for (const std::string& component : Library::GetNativeComponents(*library.GetFirstChild()->GetNext()))
            {
                EXPECT_NE(component, "..") << shown;
                native += "/" + component;
            }
            EXPECT_EQ(MScratchFolder::Read(native), "payload") << shown;
            // rfind with position 0 tests for a prefix. weakly_canonical resolves links and dot
            // steps first, so a file that lies elsewhere would lose the target's prefix.
            EXPECT_EQ(fs::weakly_canonical(native).string().rfind(target + "/", 0), 0u) << shown;
            // At the bytes of its characters: the name the system has reads back as the path.
            EXPECT_EQ(Chars(MFileSystemRoot::FromNative(native.substr(target.size() + 1).c_str())), expected) << shown;
        }
        catch (MException& exception)
        {
            ++refused;
            EXPECT_TRUE(Message(exception).starts_with("Invalid path ") && Message(exception).ends_with(" in the library, nothing was extracted."))
                << shown << ": " << Message(exception);
            EXPECT_TRUE(Listing(target).empty()) << shown;
        }
        // Compared after a success and after a refusal alike, since neither may leave a trace
        // beside the target.
        EXPECT_EQ(EntriesBeside(scratch.Base, target), before) << shown;
        EXPECT_EQ(MScratchFolder::Read(scratch.Home("one/canary.txt")), "canary");
    }
    // Both outcomes must turn up often; otherwise a generator that yields one kind of path would
    // leave half of the checks above unused.
    EXPECT_GT(written, 100);
    EXPECT_GT(refused, 100);
}

TEST(MLargeResourceLibrary, AnItemThatFailsOrIsKilledHalfWayLeavesTheOldFileWhole)
{
    MScratchFolder scratch;
    const std::string target = scratch.Home("target");
    const std::string content = RandomBytes(3 * 1048576, 5);
    // Its data end before its size: the extraction fails after the first pieces are written.
    {
        MScratchFolder::Write(target + "/a.bin", "old");
        const std::string bytes = BuildLibrary({{"a.bin", content}}, 0x21, [](MXmlItem& root) {
            root.GetFirstChild()->SetAttribute(Key("filesize"), MVariant(static_cast<int64_t>(3 * 1048576 + 10)));
        });
        EXPECT_EQ(ExtractionRefusal(bytes, target), "Resource library file is corrupt.") << "a cut item";
        EXPECT_EQ(MScratchFolder::Read(target + "/a.bin"), "old");
        EXPECT_EQ(Listing(target), (std::vector<std::string>{"a.bin"}));
    }
    // A process killed once the first piece of the new file is written.
    struct Killer : FakeWindow
    {
        // SIGKILL cannot be caught, so no destructor or handler in the child gets to tidy up.
        // Increase is called as the extraction reports progress, which puts the kill between the
        // first piece and the last.
        void Increase(double, int, char) override { ::raise(SIGKILL); }
    };
    const std::string bytes = BuildLibrary({{"a.bin", content}}, 0x00);
    MScratchFolder::Write(target + "/a.bin", "old");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        Library library;
        MMemoryStream holder;
        Load(library, bytes, holder);
        Killer window;
        MProgressWindowOrBar progress(&window, nullptr, nullptr);
        library.ExtractFiles(Text(target), progress, nullptr, nullptr, 0);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child that is never killed leaves through _exit with status 0 and fails here.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    EXPECT_EQ(MScratchFolder::Read(target + "/a.bin"), "old");
}

TEST(MLargeResourceLibrary, WithALogOnlyPathsItsTextFormKeepsAreExtracted)
{
    // The log's text form reads control characters as blanks, runs of blanks as one, and drops
    // blanks (line ends, tabs and carriage returns too) at both ends; a folder's path is recorded too.
    MScratchFolder scratch;
    const std::string target = scratch.Home("target");
    for (const std::string& bad : {std::string(" leading.txt"), std::string("trailing.txt "), std::string("two  blanks.txt"),
                                   std::string("tab.txt\t"), std::string("Folder /x.txt"), std::string("line\nend\n"),
                                   std::string("\rreturn.txt")})
    {
        SCOPED_TRACE(bad);
        const std::string bytes = BuildLibrary({{"first.txt", "first"}, {bad, "payload"}}, 0x00);
        for (const bool withLog : {true, false})
        {
            fs::remove_all(target);
            fs::create_directories(target);
            if (!withLog)
            {
                EXPECT_EQ(ExtractionRefusal(bytes, target), "(extracted)");
                EXPECT_EQ(MScratchFolder::Read(target + "/" + bad), "payload");
                continue;
            }
            MXmlItem log(MStringT<60>("Installation"));
            // first.txt alone would be acceptable, but the target stays empty and the log stays
            // without entries, so the refusal comes before the first write.
            EXPECT_EQ(ExtractionRefusal(bytes, target, &log), "Invalid path " + bad + " in the library, nothing was extracted.");
            EXPECT_TRUE(Listing(target).empty());
            EXPECT_EQ(log.GetFirstChild(), nullptr);
        }
    }
    // A control character but the three blanks is in no path a text names (a native name carries
    // it as its byte): such an item is refused with a log and without one.
    {
        const std::string bad("control\x01.txt");
        const std::string bytes = BuildLibrary({{"first.txt", "first"}, {bad, "payload"}}, 0x00);
        for (const bool withLog : {true, false})
        {
            fs::remove_all(target);
            fs::create_directories(target);
            MXmlItem log(MStringT<60>("Installation"));
            EXPECT_EQ(ExtractionRefusal(bytes, target, withLog ? &log : nullptr), "Invalid path " + bad + " in the library, nothing was extracted.");
            EXPECT_TRUE(Listing(target).empty());
        }
    }
    // Single blanks inside a name are kept, and so are a line feed, a tab and a carriage return
    // inside it (written as references), and the log reads back as what was written.
    const std::string bytes = BuildLibrary({{"A Folder/one blank.txt", "x"}, {"line\nfeed.txt", "y"}, {"tab\tand\rreturn.txt", "z"}}, 0x00);
    Library library;
    MMemoryStream holder;
    Load(library, bytes, holder);
    MProgressWindowOrBar progress;
    MXmlItem log(MStringT<60>("Installation"));
    fs::remove_all(target);
    library.ExtractFiles(Text(target), progress, nullptr, &log, 0);
    const std::string saved = scratch.Home("log.xml");
    log.SaveXML(Text(saved), false);
    MXmlItem read;
    read.Load(Text(saved));
    std::vector<std::string> values;
    for (MXmlItem* entry = read.GetFirstChild(); entry; entry = entry->GetNext())
        values.push_back(entry->GetValue().GetString().GetSTDString());
    // A folder made on the way is logged after the file that needed it, here A Folder behind its
    // file. The target folder was removed before and is created as well, but has no entry.
    EXPECT_EQ(values, (std::vector<std::string>{"A Folder/one blank.txt", "A Folder", "line\nfeed.txt", "tab\tand\rreturn.txt"}));
    EXPECT_EQ(MScratchFolder::Read(target + "/line\nfeed.txt"), "y");
    EXPECT_EQ(MScratchFolder::Read(target + "/tab\tand\rreturn.txt"), "z");
}

TEST(MLargeResourceLibrary, SymbolicLinksBelowTheTargetAreNeverFollowed)
{
    MScratchFolder scratch;
    const std::string outside = scratch.Home("outside");
    const std::string target = scratch.Home("target");
    fs::create_directories(outside);
    fs::create_directories(target + "/real");
    fs::create_directory_symlink(outside, target + "/evil");
    // One link lies directly in the target, the other below a real folder, so looking at the first
    // component alone is not enough.
    fs::create_directory_symlink(outside, target + "/real/link");
    for (const std::string& bad : {std::string("evil/x.txt"), std::string("real/link/deeper/x.txt")})
    {
        SCOPED_TRACE(bad);
        const std::string bytes = BuildLibrary({{"first.txt", "first"}, {bad, "payload"}}, 0x00);
        EXPECT_EQ(ExtractionRefusal(bytes, target), "Invalid path " + bad + " in the library, nothing was extracted.");
        EXPECT_FALSE(fs::exists(target + "/first.txt"));
        EXPECT_TRUE(Listing(outside).empty());
    }
    // A link at a file's own name is replaced by the file, and its target stays untouched.
    MScratchFolder::Write(outside + "/victim.txt", "victim");
    fs::create_symlink(outside + "/victim.txt", target + "/real/file.txt");
    const std::string bytes = BuildLibrary({{"real/file.txt", "new content"}}, 0x00);
    Library library;
    MMemoryStream holder;
    Load(library, bytes, holder);
    MProgressWindowOrBar progress;
    library.ExtractFiles(Text(target), progress, nullptr, nullptr, 0);
    // The link itself has been replaced. Had the file been written through it, the new content
    // would stand in victim.txt, which the last check rules out.
    EXPECT_FALSE(fs::is_symlink(target + "/real/file.txt"));
    EXPECT_EQ(MScratchFolder::Read(target + "/real/file.txt"), "new content");
    EXPECT_EQ(MScratchFolder::Read(outside + "/victim.txt"), "victim");
}

// The folder sub is real while the paths are checked up front, so that check passes; the change
// comes when the label announces the second item. Extraction therefore has to look at the way
// again when the item's turn comes. A file already extracted is kept, and the message says so.
TEST(MLargeResourceLibrary, FolderThatBecomesALinkMidwayStopsWithWhatHappened)
{
    MScratchFolder scratch;
    const std::string outside = scratch.Home("outside");
    const std::string target = scratch.Home("target");
    fs::create_directories(outside);
    fs::create_directories(target + "/sub");
    // The label sees each item's turn come: before the second one, its folder becomes a link.
    struct Swapper : MProgressLabelService
    {
        std::string Target, Outside;
        void SetText(const MStringT<60>& text) override
        {
            if (text.GetSTDString() != "Extracting sub/second.txt")
                return;
            // The real folder has to give up its name first, as a link cannot be created where an
            // entry exists.
            fs::rename(Target + "/sub", Target + "/moved");
            fs::create_directory_symlink(Outside, Target + "/sub");
        }
        void Repaint() override {}
    } swapper;
    swapper.Target = target;
    swapper.Outside = outside;
    const std::string bytes = BuildLibrary({{"first.txt", "first"}, {"sub/second.txt", "payload"}}, 0x00);
    Library library;
    MMemoryStream holder;
    Load(library, bytes, holder);
    MProgressWindowOrBar progress(nullptr, &swapper, nullptr);
    try
    {
        library.ExtractFiles(Text(target), progress, nullptr, nullptr, 0);
        FAIL() << "extracted through the link";
    }
    catch (MException& exception)
    {
        EXPECT_EQ(Message(exception), "Extraction stopped at sub/second.txt: a folder on its way has become a symbolic link. "
                                      "What was extracted before it stays in place.");
    }
    EXPECT_EQ(MScratchFolder::Read(target + "/first.txt"), "first");
    EXPECT_TRUE(Listing(outside).empty());
}

TEST(MLargeResourceLibrary, BackslashesInItemPathsSeparateFolders)
{
    MScratchFolder scratch;
    const std::string target = scratch.Home("target");
    const std::string bytes = BuildLibrary({{"sub\\inner.txt", "inner"}, {"a\\b\\c.txt", "c"}}, 0x21, [](MXmlItem& root) {
        root.AddSubItem(MStringT<60>("dir"))->SetAttribute(Key("path"), MVariant(MStringT<60>("made\\deeper")));
    });
    Library library;
    MMemoryStream holder;
    Load(library, bytes, holder);
    MProgressWindowOrBar progress;
    MXmlItem log(MStringT<60>("Log"));
    library.ExtractFiles(Text(target), progress, nullptr, &log, 0);
    EXPECT_EQ(Listing(target), (std::vector<std::string>{"a", "a/b", "a/b/c.txt", "made", "made/deeper", "sub", "sub/inner.txt"}));
    EXPECT_EQ(MScratchFolder::Read(target + "/sub/inner.txt"), "inner");
    // The log holds the paths that were made, so that removal finds them.
    std::vector<std::string> logged;
    MXmlItem::Iterator entry;
    entry.Reset(&log, true);
    while (++entry)
        logged.push_back(entry->GetName().GetSTDString() + " " + entry->GetValue().GetString().GetSTDString());
    // The dir item is added last to the definition but logged first, so folder items are handled
    // before files. For paths of several new folders the log names the innermost one, made/deeper
    // and a/b; made and a have no entry of their own.
    EXPECT_EQ(logged, (std::vector<std::string>{"dir made/deeper", "file sub/inner.txt", "dir sub", "file a/b/c.txt", "dir a/b"}));
}

//==================================================================================================
// Extraction details

TEST(MLargeResourceLibrary, InstallLogCollectsEntriesAndTotalsUpToTheRoot)
{
    MScratchFolder scratch;
    const std::string target = scratch.Home("target");
    fs::create_directories(target + "/existing");
    const std::string bytes = BuildLibrary({{"existing/a.txt", "12345"}, {"fresh/b.txt", "123"}}, 0x21, [](MXmlItem& root) {
        root.AddSubItem(MStringT<60>("dir"))->SetAttribute(Key("path"), MVariant(MStringT<60>("made")));
    });
    Library library;
    MMemoryStream holder;
    Load(library, bytes, holder);
    MXmlItem log(MStringT<60>("Product"));
    MXmlItem* devices = log.AddSubItem(MStringT<60>("Devices"));
    MXmlItem* samples = log.AddSubItem(MStringT<60>("Samples"));
    MProgressWindowOrBar progress;
    library.ExtractFiles(Text(target), progress, nullptr, devices, 0);
    library.ExtractFiles(Text(scratch.Home("second")), progress, nullptr, samples, 0);

    std::vector<std::string> entries;
    MXmlItem::Iterator entry;
    entry.Reset(devices, true);
    while (++entry)
        entries.push_back(entry->GetName().GetSTDString() + ":" + entry->GetValue().GetString().GetSTDString());
    // existing was there before and is not logged, while fresh was made for its file and follows
    // it.
    EXPECT_EQ(entries, (std::vector<std::string>{"dir:made", "file:existing/a.txt", "file:fresh/b.txt", "dir:fresh"}));
    // 5 + 3 bytes in 2 files; the dir entries do not add to the count.
    EXPECT_EQ(devices->GetExistingAttribute(Key("size")).GetInt64(), 8);
    EXPECT_EQ(devices->GetExistingAttribute(Key("count")).GetInt64(), 2);
    // The second extraction adds the same 8 bytes and 2 files under its own child, and the root
    // sums both: 16 and 4.
    EXPECT_EQ(log.GetExistingAttribute(Key("size")).GetInt64(), 16);
    EXPECT_EQ(log.GetExistingAttribute(Key("count")).GetInt64(), 4);
}

TEST(MLargeResourceLibrary, ProgressCoversTheItemSizes)
{
    MScratchFolder scratch;
    const std::string big = RandomBytes(1048576 * 2 + 5, 7);
    struct Case
    {
        std::vector<std::pair<std::string, std::string>> Files;
        double Maximum;
    };
    // An empty library gets a range of 1 instead of 0, and its value stays at 0. The other case
    // counts uncompressed bytes, 2097157 + 3 = 2097160, although the items are compressed.
    const Case cases[] = {{{}, 1}, {{{"a", big}, {"b", "xyz"}}, static_cast<double>(big.size() + 3)}};
    for (const Case& c : cases)
    {
        Library library;
        MMemoryStream holder;
        Load(library, BuildLibrary(c.Files, 0x23), holder);
        FakeWindow window;
        MProgressWindowOrBar progress(&window, nullptr, nullptr);
        library.ExtractFiles(Text(scratch.Home("p")), progress, nullptr, nullptr, 0);
        EXPECT_EQ(window.Minimum, 0);
        EXPECT_EQ(window.Maximum, c.Maximum);
        EXPECT_EQ(window.Value, c.Files.empty() ? 0 : c.Maximum);
        EXPECT_EQ(window.Texts.size(), c.Files.size());
        if (!c.Files.empty())
        {
            EXPECT_EQ(window.Texts[0], "Extracting a");
        }
    }
}

TEST(MLargeResourceLibrary, PresetFilesAreMergedOnlyWhenTheyExist)
{
    MScratchFolder scratch;
    const std::string target = scratch.Home("target");
    MScratchFolder::Write(target + "/Old.PRESETS", "old");
    const std::string bytes = BuildLibrary({{"Old.PRESETS", "delivered"}, {"New.presets", "new"}, {"other.txt", "t"}}, 0x23);
    Library library;
    MMemoryStream holder;
    Load(library, bytes, holder);
    FakeInstaller installer;
    // The installer is set for the whole class through a static call and lives on this test's
    // stack, so it has to be taken out again before the test returns.
    Library::SetPresetInstaller(&installer);
    FakeWindow window;
    MProgressWindowOrBar progress(&window, nullptr, nullptr);
    MXmlItem log(MStringT<60>("Log"));
    // The last argument is 1 here and 0 in the other tests; with it, a presets file that already
    // exists goes to the installer. The extension of the old file is in capitals, so the match
    // must not depend on case. New.presets has no predecessor and is written like a plain file.
    library.ExtractFiles(Text(target), progress, nullptr, &log, 1);
    Library::SetPresetInstaller(nullptr);
    EXPECT_EQ(installer.Destinations, std::vector<std::string>{target + "/Old.PRESETS"});
    EXPECT_EQ(installer.Contents, std::vector<std::string>{"delivered"});
    EXPECT_EQ(MScratchFolder::Read(target + "/Old.PRESETS"), "old");
    EXPECT_EQ(MScratchFolder::Read(target + "/New.presets"), "new");
    // Merged bytes are not counted as written; the file is.
    EXPECT_EQ(log.GetExistingAttribute(Key("size")).GetInt64(), 4);
    EXPECT_EQ(log.GetExistingAttribute(Key("count")).GetInt64(), 3);

    // Merging needs a window or a bar as the dialogs' parent.
    MProgressWindowOrBar none;
    Library::SetPresetInstaller(&installer);
    try
    {
        // Old.PRESETS is still there, so a merge is due again, now with neither window nor bar.
        library.ExtractFiles(Text(target), none, nullptr, nullptr, 1);
        ADD_FAILURE() << "merged without a parent control";
    }
    catch (MException& exception)
    {
        EXPECT_EQ(Message(exception), "Error retrieving progress control.");
    }
    Library::SetPresetInstaller(nullptr);
}

//==================================================================================================
// Compilation details

namespace
{
// A stream that fails while it is read, as a vanishing disk would.
class FailingStream : public MStream
{
public:
    // The stream can be created and announces ten bytes, so the failure comes while the compiler
    // reads and not when the item is looked up.
    long long Read(void*, long long) override { throw MException("", "Error reading from file \"gone\".", 256); }
    long long GetSize() const override { return 10; }
};

// Puts the failing stream in the place of the item whose path is bad and leaves the rest to the
// base class. The stream is created with new and no pointer to it is kept here.
class FailingResolver : public Library::MItemResolver
{
public:
    MStream* IsFile(const MStringT<60>& base, MXmlItem& element) override
    {
        if (element.GetName() == "file" && element.GetAttribute(Key("path"), MStringT<60>()) == "bad")
            return new FailingStream();
        return MItemResolver::IsFile(base, element);
    }
};
} // namespace

// The bad item comes last, after thirty good ones, and both the parallel (0x23) and the sequential
// (0x2B) way are tried. In the parallel case the error has to reach the thread that called Compile
// with its message unchanged.
TEST(MLargeResourceLibrary, FailedItemFailsTheCompilation)
{
    MScratchFolder scratch;
    for (int i = 0; i < 30; ++i)
        MScratchFolder::Write(scratch.Home("src/f" + std::to_string(i)), RandomBytes(3000, i));
    for (int flags : {0x23, 0x2B})
    {
        MXmlItem definition(MStringT<60>("Package"));
        DescribeTree(scratch.Home("src"), definition);
        definition.AddSubItem(MStringT<60>("file"))->SetAttribute(Key("path"), MVariant(MStringT<60>("bad")));
        MMemoryStream output;
        FailingResolver resolver;
        MProgressWindowOrBar progress;
        try
        {
            Library::Compile(Text(scratch.Home("src")), definition, output, resolver, progress, flags, 80);
            ADD_FAILURE() << "compiled";
        }
        catch (MException& exception)
        {
            EXPECT_EQ(Message(exception), "Error reading from file \"gone\".");
        }
        // Nothing that would load as a library.
        Library library;
        EXPECT_THROW(library.Load(static_cast<MStream&>(output)), MException);
    }
}

TEST(MLargeResourceLibrary, SourcePathAndDefinitionBuilders)
{
    MScratchFolder scratch;
    MScratchFolder::Write(scratch.Home("src/real-name.bin"), "from srcpath");
    fs::create_directories(scratch.Home("src/folder"));
    MXmlItem definition(MStringT<60>("Package"));
    MStringList paths;
    paths.Add(Text(scratch.Home("src/folder")));
    paths.Add(Text(scratch.Home("src/real-name.bin")));
    Library::CreateDefinitionFromPath(paths, definition);
    ASSERT_EQ(definition.GetChildCount(), 2);
    EXPECT_EQ(definition.GetFirstChild()->GetName(), "dir");
    EXPECT_EQ(definition.GetLastChild()->GetName(), "file");

    MXmlItem package(MStringT<60>("Package"));
    MXmlItem* item = package.AddSubItem(MStringT<60>("file"));
    item->SetAttribute(Key("path"), MVariant(MStringT<60>("installed/name.bin")));
    // srcpath names the file to read below the source folder, while path is the name it gets on
    // extraction; there is no src/installed folder, so a compiler reading path would fail.
    item->SetAttribute(Key("srcpath"), MVariant(MStringT<60>("real-name.bin")));
    MMemoryStream output;
    Library::MItemResolver resolver;
    MProgressWindowOrBar progress;
    Library::Compile(Text(scratch.Home("src")), package, output, resolver, progress, 0x21, 80);
    Library library;
    library.Load(static_cast<MStream&>(output));
    library.ExtractFiles(Text(scratch.Home("out")), progress, nullptr, nullptr, 0);
    EXPECT_EQ(MScratchFolder::Read(scratch.Home("out/installed/name.bin")), "from srcpath");
}

TEST(MLargeResourceLibrary, ItemDataShorterThanItsSizeFailTheExtraction)
{
    MScratchFolder scratch;
    for (uint32_t flags : {0x21u, 0x03u})
    {
        // filesize claims 3010 bytes for 3000 and the digest matches, so Load accepts the library;
        // the missing ten bytes show up while the item is extracted. Zstandard and zlib are both
        // tried, as a separate stream class handles the end of the data for each.
        const std::string bytes = BuildLibrary({{"a.bin", RandomBytes(3000, 9)}}, flags, [](MXmlItem& root) {
            root.GetFirstChild()->SetAttribute(Key("filesize"), MVariant(static_cast<int64_t>(3010)));
        });
        EXPECT_EQ(ExtractionRefusal(bytes, scratch.Home("out")), "Resource library file is corrupt.") << "a cut item";
    }
}
