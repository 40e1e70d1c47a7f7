// TGA files: MBitmap::LoadTGA.

#include "graphics/MBitmap.h"

#include "graphics/MImageLimits_p.h"
#include "kernel/MException.h"
#include "kernel/MFileStream.h"

#include <algorithm>
#include <cstring>

namespace
{
/** Reads the image bytes in blocks; a read past the end throws the stream's read error. */
class TgaReader
{
public:
    explicit TgaReader(MStream& stream) : Stream(stream) {}

    // Refills just when the buffer is used up and another byte is wanted, so a stream that ends
    // exactly after the last byte needed causes no error.
    unsigned char Byte()
    {
        if (Offset == Count)
            Refill();
        return Buffer[Offset++];
    }

    /** count (at most the buffer's size) bytes, contiguous in the buffer. */
    const unsigned char* Bytes(int count)
    {
        // When an item straddles the buffer's end, its unread bytes move to the front and the rest
        // is read behind them. With Count 4096, Offset 4095 and count 3, one byte moves to index 0
        // and up to 4095 more follow. The returned pointer holds until the next call that refills
        // or moves the buffer.
        if (Count - Offset < count)
        {
            std::memmove(Buffer, Buffer + Offset, static_cast<size_t>(Count - Offset));
            // Count must drop by Offset before Offset is zeroed, or the unread length would be
            // lost.
            Count -= Offset;
            Offset = 0;
            Count += static_cast<int>(MImageLimits::ReadFully(Stream, Buffer + Count, BufferSize - Count));
            if (Count < count)
                MStream::ThrowOperatorError();
        }
        const unsigned char* bytes = Buffer + Offset;
        Offset += count;
        return bytes;
    }

    /** Copies length bytes to target; returns how many there were. */
    long long Block(unsigned char* target, long long length)
    {
        // Drains the buffer first to keep the stream order, then reads the remainder straight into
        // target. A short result is returned rather than thrown, leaving the choice of error to
        // the caller.
        const long long buffered = std::min<long long>(length, Count - Offset);
        std::memcpy(target, Buffer + Offset, static_cast<size_t>(buffered));
        Offset += static_cast<int>(buffered);
        return buffered + MImageLimits::ReadFully(Stream, target + buffered, length - buffered);
    }

private:
    static constexpr int BufferSize = 4096;

    void Refill()
    {
        Offset = 0;
        // A short final block is accepted; the error arises only if not one byte is left.
        Count = static_cast<int>(MImageLimits::ReadFully(Stream, Buffer, BufferSize));
        if (Count == 0)
            MStream::ThrowOperatorError();
    }

    MStream& Stream;
    unsigned char Buffer[BufferSize];
    // Buffer[Offset] to Buffer[Count - 1] are the bytes read but not yet handed out; with both at
    // zero the first request reads the stream. Because whole blocks are requested, the stream may
    // stand beyond the last byte decoded.
    int Count = 0;
    int Offset = 0;
};

// Stored pixels run blue, green, red, then alpha. The caller must supply depth / 8 readable bytes.
MColor TgaPixel(const unsigned char* bytes, int depth) noexcept
{
    switch (depth)
    {
        case 32: return MColor(bytes[2], bytes[1], bytes[0], bytes[3]);
        case 24: return MColor(bytes[2], bytes[1], bytes[0], 255);
        case 16:
        {
            // Low byte first, five bits a channel with red on top. Bytes 0x00 0x7C give 0x7C00:
            // red 31 << 3 = 248, green and blue 0, alpha 0 since the top bit is clear.
            const unsigned value = bytes[0] | (bytes[1] << 8);
            return MColor(static_cast<unsigned char>(((value >> 10) & 31) << 3),
                          static_cast<unsigned char>(((value >> 5) & 31) << 3),
                          static_cast<unsigned char>((value & 31) << 3), (value & 0x8000) != 0 ? 128 : 0);
        }
        // Depth 8 arrives here: one grey level for all three channels.
        default: return MColor(bytes[0], bytes[0], bytes[0], 255);
    }
}

/**
 * Decodes run-length packets until count items are stored; store(index, bytes) receives each
 * item's stored bytes (itemSize of them). Packets never store beyond the last item.
 */
template <class Store>
void ReadTgaPackets(TgaReader& reader, long long count, int itemSize, Store store)
{
    long long done = 0;
    while (done < count)
    {
        // The low seven bits hold the length less one, so a run is 1 to 128 items: 0x83 repeats
        // one item four times, 0x03 is followed by four separate items.
        const unsigned header = reader.Byte();
        const long long run = (header & 0x7F) + 1;
        if ((header & 0x80) != 0)
        {
            // The pointer stays valid for the whole run because nothing is read until the next
            // packet.
            const unsigned char* item = reader.Bytes(itemSize);
            for (long long i = 0; i < run && done < count; ++i)
                store(done++, item);
        }
        else
            for (long long i = 0; i < run; ++i)
            {
                // Items past count are still read, though not stored, so a raw packet is consumed
                // whole.
                const unsigned char* item = reader.Bytes(itemSize);
                if (done < count)
                    store(done++, item);
            }
    }
}

/** Throws the error a reader would meet when the stream cannot hold the image's data. */
void CheckTgaData(MStream& stream, long long minimumBytes, bool corruptMessage)
{
    // Runs before the pixels are allocated, so a tiny file with a large size in its header is
    // refused cheaply. A negative remainder skips the test. For example, 1000 run-length palette
    // indices need at least (1000 + 127) / 128 * 2 = 16 bytes.
    const long long remaining = MImageLimits::RemainingBytes(stream);
    if (remaining >= 0 && remaining < minimumBytes)
    {
        if (corruptMessage)
            throw MException::General("TGA image file is corrupt.");
        MStream::ThrowOperatorError();
    }
}
} // namespace

// The old content goes first, then header, image id, optional colour map and pixel data are read
// in file order. A zero width or height returns early with the bitmap still cleared. Both branches
// store rows as they come; the flip at the end serves both.
void MBitmap::LoadTGA(MStream& stream, char expandPalette)
{
    Clear();
    unsigned char header[18];
    if (MImageLimits::ReadFully(stream, header, 18) < 18)
        throw MException::InvalidContents("No TGA header present.");
    const int idLength = header[0];
    const bool colorMapped = header[1] != 0;
    // The type byte is consulted for this bit alone; whether a palette is used depends on
    // header[1].
    const bool runLength = (header[2] & 8) != 0;
    // Two-byte header fields are stored low byte first.
    const int colorMapLength = header[5] | (header[6] << 8);
    const int colorMapEntryBits = header[7];
    const int width = header[12] | (header[13] << 8);
    const int height = header[14] | (header[15] << 8);
    const int depth = header[16];
    const bool topDown = (header[17] & 0x20) != 0;
    if (idLength > 0)
        stream.Seek(idLength, MStream::SeekFromCurrent);

    // Widened before multiplying: 65535 * 65535 does not fit a 32-bit int.
    const long long pixelCount = static_cast<long long>(width) * height;
    const MVector2DT<int> size(width, height);
    if (colorMapped)
    {
        // An index is one byte, so more than 256 entries could be neither addressed nor held by
        // the map buffer.
        if (colorMapLength > 256 || colorMapEntryBits < 24)
            throw MException::InvalidContents("Invalid TGA header.");
        if (width == 0 || height == 0)
            return;
        if (!MImageLimits::IsAcceptableSize(width, height))
            throw MException::InvalidContents("Invalid TGA header.");

        MPalette palette;
        // Indices beyond the file's colour map then show as opaque white.
        for (MColor& entry : palette.Entries)
            entry = MColor(255, 255, 255, 255);
        const int entryBytes = (colorMapEntryBits + 7) / 8;
        // The entry bits come from one byte, at most 255, which makes (255 + 7) / 8 = 32 bytes;
        // with 256 entries the largest map just fits.
        unsigned char map[256 * 32];
        if (MImageLimits::ReadFully(stream, map, static_cast<long long>(colorMapLength) * entryBytes) <
            static_cast<long long>(colorMapLength) * entryBytes)
            MStream::ThrowOperatorError();
        // Entries of other sizes are skipped and leave the palette white.
        if (colorMapEntryBits == 24 || colorMapEntryBits == 32)
            for (int i = 0; i < colorMapLength; ++i)
            {
                const unsigned char* entry = map + i * entryBytes;
                palette.Entries[i] = MColor(entry[2], entry[1], entry[0], colorMapEntryBits == 32 ? entry[3] : 255);
            }

        // Each packet holds at most 128 indices in at least two bytes.
        CheckTgaData(stream, runLength ? (pixelCount + 127) / 128 * 2 : pixelCount, !runLength);
        // Created only after the colour map has been read directly from the stream, since the
        // reader takes bytes ahead of need.
        TgaReader reader(stream);
        if (expandPalette != 0)
        {
            Create(size);
            MColor* pixels = GetPixels();
            if (runLength)
                ReadTgaPackets(reader, pixelCount, 1, [&](long long index, const unsigned char* item) {
                    pixels[index] = palette.Entries[*item];
                });
            else
            {
                unsigned char block[4096];
                for (long long done = 0; done < pixelCount;)
                {
                    const long long count = std::min<long long>(4096, pixelCount - done);
                    if (reader.Block(block, count) < count)
                        throw MException::General("TGA image file is corrupt.");
                    for (long long i = 0; i < count; ++i)
                        pixels[done + i] = palette.Entries[block[i]];
                    done += count;
                }
            }
        }
        else
        {
            CreatePalletized(size, palette);
            unsigned char* indices = GetIndices();
            if (runLength)
            {
                // Same packet format as in ReadTgaPackets, but indices need no conversion, so runs
                // are filled and copied as whole spans.
                long long done = 0;
                while (done < pixelCount)
                {
                    const unsigned packet = reader.Byte();
                    const long long run = (packet & 0x7F) + 1;
                    if ((packet & 0x80) != 0)
                    {
                        const unsigned char index = reader.Byte();
                        // Clips the last packet to the image: with 10 indices missing, a run of
                        // 128 stores 10.
                        const long long stored = std::min(run, pixelCount - done);
                        std::memset(indices + done, index, static_cast<size_t>(stored));
                        done += stored;
                    }
                    else
                    {
                        // Sized for the longest packet, which is read in full before clipping.
                        unsigned char raw[128];
                        if (reader.Block(raw, run) < run)
                            throw MException::General("TGA image file is corrupt.");
                        const long long stored = std::min(run, pixelCount - done);
                        std::memcpy(indices + done, raw, static_cast<size_t>(stored));
                        done += stored;
                    }
                }
            }
            else if (reader.Block(indices, pixelCount) < pixelCount)
                throw MException::General("TGA image file is corrupt.");
        }
    }
    else
    {
        if (width == 0 || height == 0)
            return;
        if (!MImageLimits::IsAcceptableSize(width, height))
            throw MException::InvalidContents("Invalid TGA header.");
        const bool knownDepth = depth == 8 || depth == 16 || depth == 24 || depth == 32;
        const int pixelBytes = depth / 8;
        // The message flag matches the error the decoding path below would raise: in this branch
        // only uncompressed 32-bit data reports a corrupt file.
        if (knownDepth)
            CheckTgaData(stream, runLength ? (pixelCount + 127) / 128 * (1 + pixelBytes) : pixelCount * pixelBytes,
                         !runLength && depth == 32);
        else
        {
            // Pixels of other depths are not decoded (the picture stays white), but a file of
            // that depth still holds them: a header without them is not a picture, and must
            // not cost a picture-sized allocation.
            const long long remaining = MImageLimits::RemainingBytes(stream);
            // Bytes per pixel are rounded up and at least one: 100 x 100 at depth 15 needs 20000
            // bytes, or 156 when run-length coded.
            if (remaining >= 0 && remaining < pixelCount * std::max(1, (depth + 7) / 8) / (runLength ? 128 : 1))
                throw MException::InvalidContents("Invalid TGA header.");
        }
        Create(size);
        MColor* pixels = GetPixels();
        if (knownDepth && runLength)
        {
            TgaReader reader(stream);
            ReadTgaPackets(reader, pixelCount, pixelBytes, [&](long long index, const unsigned char* item) {
                pixels[index] = TgaPixel(item, depth);
            });
        }
        else if (depth == 32)
        {
            // The file's four-byte pixels differ from the bitmap's in channel order only, so they
            // are read in place and reordered afterwards.
            if (MImageLimits::ReadFully(stream, pixels, pixelCount * 4) < pixelCount * 4)
                throw MException::General("TGA image file is corrupt.");
            SwapToGetRGBA();
        }
        else if (knownDepth)
        {
            TgaReader reader(stream);
            for (long long i = 0; i < pixelCount; ++i)
                pixels[i] = TgaPixel(reader.Bytes(pixelBytes), depth);
        }
    }

    // Without the top-down bit the file starts with the bottom row, so rows y and height - 1 - y
    // trade places. With height 5 the pairs are 0 and 4, 1 and 3; row 2 stays.
    if (!topDown)
    {
        // An index takes one byte, a pixel four.
        const size_t rowBytes = static_cast<size_t>(width) * (Palettized ? 1 : 4);
        unsigned char* first = Palettized ? GetIndices() : reinterpret_cast<unsigned char*>(GetPixels());
        for (int y = 0; y < height / 2; ++y)
            std::swap_ranges(first + y * rowBytes, first + (y + 1) * rowBytes, first + (height - 1 - y) * rowBytes);
        Flags |= Changed;
    }
    ClearClipRect();
    Flags |= Changed;
}

void MBitmap::LoadTGA(const MStringT<60>& path, char expandPalette)
{
    MFileStream file(path, MFileStream::FlagRead);
    LoadTGA(file, expandPalette);
}

void MBitmap::LoadTGA(MResourceLibrary::Item& item, char expandPalette)
{
    LoadTGA(item.GetStream(), expandPalette);
}
