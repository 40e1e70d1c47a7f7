#include "graphics/MAlphaMask.h"

#include "graphics/MImageLimits_p.h"
#include "kernel/MCompressStream.h"
#include "kernel/MException.h"
#include "kernel/MMemoryStream.h"

#include <cstdint>

namespace
{
constexpr uint32_t MaskMagic = 0x4B53414D; // "MASK"

uint32_t ReadWord(MStream& stream)
{
    unsigned char bytes[4];
    if (MImageLimits::ReadFully(stream, bytes, 4) < 4)
        MStream::ThrowOperatorError();
    return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}
}

void MAlphaMask::Load(MStream& stream)
{
    const uint32_t magic = ReadWord(stream);
    const auto width = static_cast<int32_t>(ReadWord(stream));
    const auto height = static_cast<int32_t>(ReadWord(stream));
    ReadWord(stream);
    ReadWord(stream);
    if (magic != MaskMagic)
        throw MException::General("Alphamask stream content is invalid.");
    // Masks arrive inside downloaded style and resource files: the size is checked before
    // anything is allocated, and against the bytes the stream still holds.
    const long long count = static_cast<long long>(width) * height;
    const long long remaining = MImageLimits::RemainingBytes(stream);
    if (!MImageLimits::IsAcceptableSize(width, height) || (remaining >= 0 && remaining < count))
        throw MException::General("Alphamask stream content is invalid.");

    Clear();
    if (count == 0)
        return;
    Create(MVector2DT<int>(width, height));
    if (MImageLimits::ReadFully(stream, Items.get(), count) < count)
        throw MException::General("Alphamask stream content is invalid.");
}

void MAlphaMask::Load(const void* data, int size, char compressed)
{
    if (compressed != 0)
    {
        try
        {
            MMemoryStream block;
            block.Attach(data, size);
            MZLibStream inflater;
            inflater.Reset(&block, 0, 0);
            Load(inflater);
            return;
        }
        catch (MException&)
        {
            // Not a zlib stream after all (or a damaged one): the block may be a plain mask.
        }
    }
    MMemoryStream block;
    block.Attach(data, size);
    Load(block);
}
