/*
 * Manages the memory behind a planar float buffer, which either owns one malloc block per channel
 * or only views other arrays, as the Attached flag tells. Blocks holds the address to free and
 * Samples the address of sample 0, so both lists are filled, moved and emptied together. Create
 * and Reallocate end in Allocate and AllocateChannel, while the Attach overloads store foreign
 * pointers. Clear comes first in each of these changes, since it must see the old flag to know
 * whether the old blocks may be freed.
 */
#include "audio/MAudioBuffer.h"

#include "audio/MWAVReader.h"
#include "kernel/MException.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace
{
/** Guard samples before the first sample and after the last of an owned channel. */
constexpr int GuardBefore = 1;
constexpr int GuardAfter = 3;
} // namespace

MAudioBuffer::MAudioBuffer() noexcept = default;

MAudioBuffer::~MAudioBuffer()
{
    Clear();
}

void MAudioBuffer::Clear() noexcept
{
    if (!Attached)
    {
        // Entries of a partly failed Allocate hold null: free() ignores them.
        for (int i = 0; i < Blocks.Count; ++i)
            std::free(Blocks[i]);
    }
    Samples.Clear();
    Blocks.Clear();
    Length = 0;
    Attached = false;
    CustomChunks.reset();
}

void MAudioBuffer::Allocate(int channels, int length)
{
    if (length < 0)
        length = 0;
    // A view never passes HasShape, so allocating on an attached buffer makes owned blocks instead
    // of keeping foreign memory.
    if (HasShape(channels, length))
        return;
    Clear();
    Length = length;
    ChannelCount = channels;
    if (channels < 1)
        return;
    Samples.AllocateSpecific(channels);
    Blocks.AllocateSpecific(channels);
    // AllocateChannel frees the old entry at its index, so every entry must start as null.
    Samples.AddMultiple(channels, nullptr);
    Blocks.AddMultiple(channels, nullptr);
    for (int i = 0; i < channels; ++i)
        AllocateChannel(i, length);
}

void MAudioBuffer::AllocateChannel(int index, int length)
{
    // For length 100 the block has 104 floats: guard 0, samples 1 to 100, guards 101 to 103.
    // Widening to size_t before adding keeps lengths near the int maximum from overflowing.
    const size_t floats = static_cast<size_t>(length < 0 ? 0 : length) + GuardBefore + GuardAfter;
    auto* block = static_cast<float*>(std::malloc(floats * sizeof(float)));
    if (block == nullptr)
        throw MException::General("Out of memory.");
    block[0] = 0.0f;
    for (int i = 1; i <= GuardAfter; ++i)
        block[floats - i] = 0.0f;
    // The old block goes only after the new one exists, so a failed allocation leaves the channel
    // as it was.
    std::free(Blocks[index]);
    Blocks[index] = block;
    Samples[index] = block + GuardBefore;
}

bool MAudioBuffer::HasShape(int channels, int length) const noexcept
{
    // The lists must hold the channels too: after Clear the count stays while the lists are empty.
    return channels == ChannelCount && length == Length && Samples.Count == (channels > 0 ? channels : 0) && !Attached;
}

void MAudioBuffer::Reallocate(int channels, int length, double sampleRate)
{
    if (HasShape(channels, length) && std::fabs(sampleRate - SampleRate) < 1e-10)
        return;
    // With the lists emptied, HasShape fails inside Allocate, so a change of the rate alone also
    // gives new, uninitialised blocks.
    Clear();
    SampleRate = sampleRate;
    Allocate(channels, length);
}

void MAudioBuffer::Create(int channels, double sampleRate, int length, char clear)
{
    Reallocate(channels, length, sampleRate);
    if (clear)
    {
        for (int c = 0; c < Samples.Count; ++c)
            std::memset(Samples[c], 0, static_cast<size_t>(Length) * sizeof(float));
    }
}

void MAudioBuffer::CutLength(int length) noexcept
{
    if (length < 0)
        length = 0;
    if (length >= Length)
        return;
    if (!Attached)
    {
        // Cutting 100 to 98 zeroes samples 98 and 99, as the old guard at 100 already serves as
        // the third; cutting 100 to 10 zeroes 10 to 12.
        const int zeroed = Length - length < GuardAfter ? Length - length : GuardAfter;
        for (int c = 0; c < Samples.Count; ++c)
            std::memset(Samples[c] + length, 0, static_cast<size_t>(zeroed) * sizeof(float));
    }
    Length = length;
}

void MAudioBuffer::Attach(float** arrays, int channels, int length, int offset)
{
    Clear();
    // Set before any foreign pointer is stored, so that a later Clear never frees one.
    Attached = true;
    Length = length;
    ChannelCount = channels;
    if (channels < 1)
        return;
    Samples.AllocateSpecific(channels);
    Blocks.AllocateSpecific(channels);
    for (int i = 0; i < channels; ++i)
    {
        Blocks.Add(arrays[i]);
        Samples.Add(arrays[i] + offset);
    }
}

void MAudioBuffer::Attach(MAudioBuffer& other, int maxLength, int offset)
{
    // The other buffer must not be this one, whose channels would be gone here, and must keep its
    // blocks as long as the view is used.
    Clear();
    ChannelCount = other.ChannelCount;
    SampleRate = other.SampleRate;
    Length = other.Length < maxLength ? other.Length : maxLength;
    Name = other.Name;
    Attached = true;
    const int channels = other.Samples.Count;
    if (channels < 1)
        return;
    Samples.AllocateSpecific(channels);
    Blocks.AllocateSpecific(channels);
    for (int i = 0; i < channels; ++i)
    {
        Blocks.Add(other.Blocks[i] + offset);
        Samples.Add(other.Samples[i] + offset);
    }
}

void MAudioBuffer::Detach() noexcept
{
    Samples.Clear();
    Blocks.Clear();
    Length = 0;
    Attached = false;
}

void MAudioBuffer::TakeBlocks(MAudioBuffer& temporary) noexcept
{
    // Move the lists themselves: nothing is allocated, so the hand-over cannot fail half-way.
    Clear();
    ChannelCount = temporary.ChannelCount;
    SampleRate = temporary.SampleRate;
    Length = temporary.Length;
    Name = temporary.Name;
    Samples = std::move(temporary.Samples);
    Blocks = std::move(temporary.Blocks);
    Attached = temporary.Attached;
    // Empties the temporary's lists, so its destructor has no block left to free that now belongs
    // here.
    temporary.Detach();
}
