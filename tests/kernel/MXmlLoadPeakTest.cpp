#include "kernel/MException.h"
#include "kernel/MMemoryStream.h"
#include "kernel/MXmlItem.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

//==============================================================================
// How much memory a load holds at its peak, for small compressed documents that inflate to a
// single long name, value, comment or line: every allocation and release of the process is
// counted through the sanitizers' allocator hooks (without a sanitizer the tests are skipped).
//==============================================================================

extern "C"
{
__attribute__((weak)) int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                                                    void (*free_hook)(const volatile void*));
__attribute__((weak)) size_t __sanitizer_get_allocated_size(const volatile void* pointer);
}

namespace
{
constexpr int64_t MiB = int64_t(1) << 20;

std::atomic<int64_t> AllocatedBytes{0};
std::atomic<int64_t> PeakBytes{0};

void CountAllocation(const volatile void*, size_t size)
{
    const int64_t now = AllocatedBytes.fetch_add(static_cast<int64_t>(size)) + static_cast<int64_t>(size);
    int64_t peak = PeakBytes.load();
    while (now > peak && !PeakBytes.compare_exchange_weak(peak, now))
    {
    }
}

void CountRelease(const volatile void* pointer)
{
    AllocatedBytes.fetch_sub(static_cast<int64_t>(__sanitizer_get_allocated_size(pointer)));
}

/** Installs the counting hooks once per process; false when the allocator offers none. */
bool CountingAllocations()
{
    static const bool installed = __sanitizer_install_malloc_and_free_hooks != nullptr &&
                                  __sanitizer_get_allocated_size != nullptr &&
                                  __sanitizer_install_malloc_and_free_hooks(CountAllocation, CountRelease) != 0;
    return installed;
}

/** A document: a head, a long run of one character, a tail. */
struct Shape
{
    const char* Name;
    std::string Head;
    char Fill;
    std::string Tail;
};

/** The zlib stream of the document with `count` fill characters; its plain size in `plainSize`. */
void Compress(MMemoryStream& compressed, const Shape& shape, int64_t count, int64_t& plainSize)
{
    z_stream z{};
    ASSERT_EQ(deflateInit(&z, 9), Z_OK);
    const std::string fill(size_t(1) << 20, shape.Fill);
    std::string out(size_t(1) << 16, '\0');
    const auto feed = [&](const char* data, size_t size, int flush) {
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
        z.avail_in = static_cast<uInt>(size);
        do
        {
            z.next_out = reinterpret_cast<Bytef*>(out.data());
            z.avail_out = static_cast<uInt>(out.size());
            deflate(&z, flush);
            compressed.Write(out.data(), static_cast<long long>(out.size() - z.avail_out));
        } while (z.avail_out == 0);
    };
    feed(shape.Head.data(), shape.Head.size(), Z_NO_FLUSH);
    for (int64_t left = count; left > 0; left -= static_cast<int64_t>(fill.size()))
        feed(fill.data(), static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(fill.size()))), Z_NO_FLUSH);
    feed(shape.Tail.data(), shape.Tail.size(), Z_FINISH);
    deflateEnd(&z);
    compressed.Seek(0, MStream::SeekFromStart);
    plainSize = static_cast<int64_t>(shape.Head.size() + shape.Tail.size()) + count;
}

struct Measured
{
    /** The most the load held at once beyond what was allocated before it began. */
    int64_t Peak = 0;
    int64_t PlainSize = 0;
    std::string Failure;
};

/** Loads the compressed document (every stored form is tried, as for any file) and measures it. */
Measured MeasureLoad(const Shape& shape, int64_t count)
{
    Measured measured;
    MMemoryStream compressed;
    Compress(compressed, shape, count, measured.PlainSize);
    {
        MXmlItem item;
        const int64_t before = AllocatedBytes.load();
        PeakBytes = before;
        try
        {
            item.Load(compressed);
        }
        catch (const MException& exception)
        {
            measured.Failure = exception.GetMessage().GetSTDString();
        }
        measured.Peak = PeakBytes.load() - before;
    }
    return measured;
}

const std::string MBXElement("\0MBXX", 5);

// The kinds that hold the most for their size: a text converted from references, and a line the
// decoder makes.
const Shape ReferenceText{"text value with a reference", "<a>&amp;", 'x', "</a>"};
const Shape DecodedText{"decoded text value", "<a>\xc3\xa9", 'x', "</a>"};

// Each one long token of a kind the loaders read in their own way; "\xc3\xa9" is a UTF-8 "é", so
// its line goes through the decoder; MBX values and names are made from the whole plain form.
const Shape Shapes[] = {
    {"text value", "<a>", 'x', "</a>"},
    ReferenceText,
    {"text value before a line end", "<a>", 'x', "\n</a>"},
    {"text value in two lines", "<a>", 'x', "\n" + std::string(size_t(1) << 20, 'y') + "</a>"},
    {"text of tabs", "<a>", '\t', "x</a>"},
    DecodedText,
    {"Latin-1 text", "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n<a>", '\xe9', "</a>"},
    {"attribute value", "<a b=\"", 'x', "\"/>"},
    {"attribute value with a reference", "<a b=\"&amp;", 'x', "\"/>"},
    {"attribute value in two lines", "<a b=\"", 'x', "\n" + std::string(size_t(1) << 20, 'y') + "\"/>"},
    {"unquoted attribute value", "<a b=", 'x', "/>"},
    {"element name", "<", 'x', "/>"},
    {"attribute name", "<a ", 'x', "=\"1\"/>"},
    {"comment", "<a><!--", 'x', "--></a>"},
    {"character data", "<a><![CDATA[", 'x', "]]></a>"},
    {"declaration", "<!DOCTYPE ", 'x', "><a/>"},
    {"MBX value", MBXElement + std::string("a\0Vs", 4), 'x', std::string("\0~", 2)},
    {"MBX name", MBXElement, 'x', std::string("\0~", 2)},
};
} // namespace

TEST(MXmlLoadPeakTest, ALongTokenIsHeldAFewTimesOverAtMost)
{
    if (!CountingAllocations())
        GTEST_SKIP() << "the allocator offers no hooks to count with";
    // Just above a power of two, where a string's room is twice what it needs: the worst case.
    const int64_t count = 4 * MiB + 100;
    for (const Shape& shape : Shapes)
    {
        const Measured measured = MeasureLoad(shape, count);
        EXPECT_EQ(measured.Failure, "") << shape.Name;
        EXPECT_LE(measured.Peak, 8 * measured.PlainSize + 2 * MiB)
            << shape.Name << ": " << measured.Peak / double(measured.PlainSize) << " times the document";
    }
    // A text document holds no zero byte: a run of them is refused where it begins, unread.
    const Measured zeros = MeasureLoad({"zero bytes", "<a>", '\0', "\n</a>"}, count);
    EXPECT_EQ(zeros.Failure, "Invalid file contents. The document holds a zero byte at byte 3 (line 1).");
    EXPECT_LE(zeros.Peak, 2 * MiB);
}

TEST(MXmlLoadPeakTest, NoLoadUpToTheLimitHoldsMoreThan512MiB)
{
    if (!CountingAllocations())
        GTEST_SKIP() << "the allocator offers no hooks to count with";
    // At the largest size a document may have.
    for (const Shape& shape : {ReferenceText, DecodedText})
    {
        const int64_t count = MXmlItem::MaxDocumentSize - static_cast<int64_t>(shape.Head.size() + shape.Tail.size());
        const Measured measured = MeasureLoad(shape, count);
        EXPECT_EQ(measured.Failure, "") << shape.Name;
        EXPECT_LE(measured.Peak, 512 * MiB) << shape.Name << ": " << measured.Peak / double(MiB) << " MiB";
    }
}

namespace
{
/**
 * The bytes a loaded package database of `elements` elements holds at its peak, each element a
 * "v" with four short attributes.
 */
int64_t CataloguePeak(int elements)
{
    std::string text = "<database>\n";
    for (int i = 0; i < elements; ++i)
        text += "\t<v name=\"Plugin" + std::to_string(i) + "\" version=\"1.0\" size=\"1048576\" time=\"2023-01-10 10:00:00\"/>\n";
    text += "</database>\n";
    MMemoryStream stream;
    stream.Write(text.data(), static_cast<long long>(text.size()));
    stream.Seek(0, MStream::SeekFromStart);
    MXmlItem item;
    const int64_t before = AllocatedBytes.load();
    PeakBytes = before;
    item.LoadXML(stream);
    const int64_t peak = PeakBytes.load() - before;
    return item.GetChildCount() == elements ? peak : -1;
}
} // namespace

TEST(MXmlLoadPeakTest, ACatalogueCostsAFewHundredBytesAnElement)
{
    if (!CountingAllocations())
        GTEST_SKIP() << "the allocator offers no hooks to count with";
    // The shape of a package database: many elements of a few names, each with a few short
    // attributes. The tree is what a load holds at the end, and a catalogue's trees are most of
    // what a run over it holds. Its few names are shared by the process, whose table of them is
    // bounded: the tests before this one may have filled it with their own, after which each
    // element would hold names of its own. The load is measured in a process of its own, started
    // afresh rather than forked from this one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            constexpr int elements = 50000;
            const int64_t peak = CountingAllocations() ? CataloguePeak(elements) : -1;
            std::fprintf(stderr, "%lld bytes an element of four attributes\n", static_cast<long long>(peak / elements));
            std::exit(peak >= 0 && peak <= 700 * int64_t(elements) ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
