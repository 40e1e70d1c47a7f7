/*
 * Checks how MAlphaMask loads "MASK" data, both good and damaged. Each test reads fixture files
 * into byte vectors and passes them to Load, either through a stream or as a pointer, a size and a
 * flag. Good data must give the same 3 x 2 mask whichever way it comes in. Damaged data must throw
 * an MException with a fixed message and leave the mask's earlier content in place.
 */
#include "graphics/MAlphaMask.h"

#include "kernel/MException.h"
#include "kernel/MMemoryStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Fixtures come from tests/tools/image_fixtures.py, written from the "MASK" layout.

namespace
{
using Bytes = std::vector<unsigned char>;

Bytes Fixture(const std::string& name)
{
    // A file that cannot be opened gives an empty vector here, not a failure.
    std::ifstream file(std::string(KESTOWE_TEST_DATA) + "/images/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::string Message(const MException& error)
{
    MBuffer utf8 = error.GetMessage().GetUTF8(0);
    return std::string(reinterpret_cast<const char*>(utf8.GetData()), static_cast<size_t>(utf8.GetSize()));
}

void ExpectThreeByTwo(const MAlphaMask& mask)
{
    // Fatal, as the comparison below reads six bytes (3 * 2); it leaves only this helper, and the
    // calling test goes on.
    ASSERT_EQ(mask.Size, MVector2DT<int>(3, 2));
    // The right and bottom edges are inclusive: 3 - 1 = 2 and 2 - 1 = 1.
    EXPECT_EQ(mask.ClipRect, MRectT<int>(0, 0, 2, 1));
    const unsigned char expected[] = {0, 64, 128, 192, 255, 7};
    EXPECT_EQ(0, std::memcmp(mask.GetItems(), expected, 6));
}
}

TEST(MAlphaMaskLoadTest, PlainCompressedAndFallback)
{
    const Bytes plain = Fixture("mask_3x2.mask");
    const Bytes packed = Fixture("mask_3x2.mask.z");
    MAlphaMask mask;
    MMemoryStream stream;
    stream.Attach(plain.data(), static_cast<long long>(plain.size()));
    mask.Load(stream);
    ExpectThreeByTwo(mask);

    MAlphaMask fromZlib;
    fromZlib.Load(packed.data(), static_cast<int>(packed.size()), 1);
    ExpectThreeByTwo(fromZlib);

    MAlphaMask plainAsCompressed;
    // With the flag 1, bytes that are not compressed must still load; the reverse, packed bytes
    // with 0, must throw.
    plainAsCompressed.Load(plain.data(), static_cast<int>(plain.size()), 1);
    ExpectThreeByTwo(plainAsCompressed);

    MAlphaMask packedAsPlain;
    EXPECT_THROW(packedAsPlain.Load(packed.data(), static_cast<int>(packed.size()), 0), MException);
}

TEST(MAlphaMaskLoadTest, DamagedStreams)
{
    struct Case
    {
        const char* Name;
        const char* Message;
        bool MaskKept;
    };
    const Case cases[] = {
        {"mask_bad_magic.mask", "Alphamask stream content is invalid.", true},
        {"mask_short_header.mask", "Could not read the required data from stream.", true},
        {"mask_negative.mask", "Alphamask stream content is invalid.", true},
        {"mask_huge.mask", "Alphamask stream content is invalid.", true},
        {"mask_truncated.mask", "Alphamask stream content is invalid.", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Name);
        MAlphaMask mask;
        mask.Create(MVector2DT<int>(2, 2));
        // A known size and value, so that a failed Load that changed either shows below.
        mask.Fill(9);
        const Bytes bytes = Fixture(c.Name);
        // Keeps a missing fixture from passing for a damaged one; it ends the whole test, not just
        // this case.
        ASSERT_FALSE(bytes.empty());
        try
        {
            mask.Load(bytes.data(), static_cast<int>(bytes.size()), 1);
            ADD_FAILURE() << "no exception";
        }
        catch (MException& error)
        {
            EXPECT_EQ(Message(error), c.Message);
        }
        if (c.MaskKept)
        {
            EXPECT_EQ(mask.Size, MVector2DT<int>(2, 2));
            EXPECT_EQ(mask.Item(1, 1), 9);
        }
    }
}
