/*
 * Checks how MAudioBuffer manages its channel arrays: allocating them, reusing them, borrowing
 * foreign ones and letting them go. Samples holds the pointers to the first audible sample of each
 * channel and Blocks the start of the underlying memory, and the tests compare these addresses to
 * see whether memory was kept or replaced. Attached buffers only point into arrays owned
 * elsewhere, so those owners have to outlive them.
 */
#include "audio/MAudioBuffer.h"

#include "audio/MWAVReader.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
TEST(MAudioBufferTest, NewBufferHasTheDefaults)
{
    MAudioBuffer buffer;
    EXPECT_EQ(buffer.SampleRate, 48000.0);
    EXPECT_EQ(buffer.BitDepth, 32);
    EXPECT_EQ(buffer.Length, 0);
    EXPECT_EQ(buffer.ChannelCount, 0);
    EXPECT_EQ(buffer.Samples.Count, 0);
    EXPECT_EQ(buffer.Gain, 0.0f);
    EXPECT_FALSE(buffer.Attached);
    EXPECT_EQ(buffer.CustomChunks, nullptr);
}

TEST(MAudioBufferTest, AllocatedChannelsHaveZeroGuardsAroundThem)
{
    MAudioBuffer buffer;
    buffer.Allocate(2, 100);
    ASSERT_EQ(buffer.Samples.Count, 2);
    ASSERT_EQ(buffer.Blocks.Count, 2);
    for (int c = 0; c < 2; ++c)
    {
        // One zero lies in front of the samples and at least three behind them, so a block of 100
        // samples needs 104 values or more. Code that reads just outside the range depends on
        // these zeros.
        EXPECT_EQ(buffer.Samples[c], buffer.Blocks[c] + 1);
        for (int index : {-1, 100, 101, 102})
            EXPECT_EQ(buffer.Samples[c][index], 0.0f) << "channel " << c << " sample " << index;
    }
}

TEST(MAudioBufferTest, AllocateKeepsSamplesOnlyForTheSameShape)
{
    MAudioBuffer buffer;
    buffer.Allocate(2, 100);
    buffer.Samples[1][50] = 0.5f;
    // The address is kept along with the marked value, because equal contents alone would not show
    // that the same memory is in use.
    const float* before = buffer.Samples[1];
    buffer.Allocate(2, 100);
    EXPECT_EQ(buffer.Samples[1], before);
    EXPECT_EQ(buffer.Samples[1][50], 0.5f);

    buffer.Allocate(2, 200);
    EXPECT_EQ(buffer.Length, 200);
    // Index 200 is the first guard behind the new length, so it must be zero after the change of
    // shape.
    EXPECT_EQ(buffer.Samples[1][200], 0.0f);
}

TEST(MAudioBufferTest, AllocateAfterClearCreatesTheChannelsAgain)
{
    // Clear keeps the channel count while the lists are empty; the same request must not leave
    // the buffer without channel arrays.
    MAudioBuffer buffer;
    buffer.Allocate(2, 0);
    buffer.Clear();
    EXPECT_EQ(buffer.ChannelCount, 2);
    buffer.Allocate(2, 0);
    EXPECT_EQ(buffer.Samples.Count, 2);
    // With a length of 0, index 0 is already a guard value, which can only be read if the channel
    // array exists.
    EXPECT_EQ(buffer.Samples[1][0], 0.0f);
}

TEST(MAudioBufferTest, CreateZeroesOnRequestAndReallocatesOnlyForRealChanges)
{
    MAudioBuffer buffer;
    buffer.Create(1, 44100.0, 10, 1);
    buffer.Samples[0][3] = 1.0f;
    const float* block = buffer.Samples[0];

    // The sum is a different double from 44100.0, so an exact comparison would see a new rate. The
    // buffer has to treat so small a difference as none and, with 0 as last argument, leave the
    // samples alone.
    buffer.Create(1, 44100.0 + 1e-11, 10, 0);
    EXPECT_EQ(buffer.Samples[0], block);
    EXPECT_EQ(buffer.Samples[0][3], 1.0f);

    // Zeroing on request happens in place: the marked sample is cleared while the address stays
    // the same.
    buffer.Create(1, 44100.0, 10, 1);
    EXPECT_EQ(buffer.Samples[0], block);
    EXPECT_EQ(buffer.Samples[0][3], 0.0f);

    buffer.Create(1, 48000.0, 10, 0);
    EXPECT_EQ(buffer.SampleRate, 48000.0);
}

TEST(MAudioBufferTest, AttachedArraysAreNeverFreedOrChanged)
{
    std::vector<float> left(8192, 0.25f);
    std::vector<float> right(8192, -0.25f);
    // The vectors own this memory and free it themselves, so a buffer that also freed it would
    // free it twice.
    float* arrays[] = {left.data(), right.data()};
    {
        MAudioBuffer buffer;
        buffer.Name = "kept";
        buffer.Attach(arrays, 2, 8192, 0);
        EXPECT_TRUE(buffer.Attached);
        EXPECT_EQ(buffer.Samples[1], right.data());
        EXPECT_EQ(buffer.Name, "kept");
        buffer.Clear();
        EXPECT_EQ(buffer.Samples.Count, 0);
        // With an offset of 10, Samples points at the eleventh value while Blocks keeps the start
        // of the array. An allocated channel differs: there the distance is 1.
        buffer.Attach(arrays, 2, 100, 10);
        EXPECT_EQ(buffer.Samples[0], left.data() + 10);
        EXPECT_EQ(buffer.Blocks[0], left.data());
        buffer.Detach();
        EXPECT_EQ(buffer.Length, 0);
        EXPECT_EQ(buffer.Samples.Count, 0);
        EXPECT_FALSE(buffer.Attached);
        // Attaches once more so that the destructor at the end of this block runs on an attached
        // buffer; the checks behind it then read the arrays again.
        buffer.Attach(arrays, 2, 8192, 0);
    }
    EXPECT_EQ(left[8191], 0.25f);
    EXPECT_EQ(right[0], -0.25f);
}

TEST(MAudioBufferTest, AttachToAnotherBufferTakesItsShapeAndName)
{
    MAudioBuffer owner;
    owner.Create(2, 22050.0, 50, 1);
    owner.Name = "source";
    owner.Samples[1][20] = 0.75f;

    MAudioBuffer view;
    // The requested length is the largest int and is cut to the 50 samples that the owner has.
    view.Attach(owner, 2147483647, 0);
    EXPECT_EQ(view.Length, 50);
    EXPECT_EQ(view.ChannelCount, 2);
    EXPECT_EQ(view.SampleRate, 22050.0);
    EXPECT_EQ(view.Name, "source");

    view.Attach(owner, 10, 15);
    EXPECT_EQ(view.Length, 10);
    // The view starts at the owner's sample 15, so its sample 5 is the owner's sample 20, marked
    // above.
    EXPECT_EQ(view.Samples[1][5], 0.75f);
}

TEST(MAudioBufferTest, ClearKeepsNameRateAndBitDepthButDropsTheChunks)
{
    MAudioBuffer buffer;
    buffer.Create(1, 96000.0, 10, 1);
    buffer.Name = "take";
    buffer.BitDepth = 24;
    buffer.Gain = 0.5f;
    // The chunks are owned by the buffer through a unique pointer, so dropping them in Clear also
    // destroys them.
    buffer.CustomChunks = std::make_unique<MWAVCustomChunks>();
    buffer.Clear();
    EXPECT_EQ(buffer.Name, "take");
    EXPECT_EQ(buffer.SampleRate, 96000.0);
    EXPECT_EQ(buffer.BitDepth, 24);
    EXPECT_EQ(buffer.Gain, 0.5f);
    EXPECT_EQ(buffer.Length, 0);
    EXPECT_EQ(buffer.CustomChunks, nullptr);
}
} // namespace
