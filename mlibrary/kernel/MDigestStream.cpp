/*
 * Computes digests of written data, either block-wise through the base class or as MD5 through
 * OpenSSL. The base collects bytes until a block is full, whereas MMD5Stream overrides Write,
 * Reset and Finalize and passes data straight to its OpenSSL context, so it needs no block size.
 * The order is Write, Finalize, WriteHash, with Reset before the next digest; GenerateMD5 runs
 * this sequence over a file.
 */
#include "kernel/MDigestStream.h"

#include "kernel/MException.h"
#include "kernel/MFileStream.h"
#include "kernel/MMemoryStream.h"

#include <openssl/evp.h>

#include <cstring>
#include <memory>

//==============================================================================
// MHashStream

MHashStream::~MHashStream()
{
    delete[] Block;
}

void MHashStream::SetBlockSize(long long blockSize)
{
    // The old block is dropped and the fields cleared before allocating, so if new throws, the
    // stream is merely uninitialised and the destructor deletes a null pointer.
    delete[] Block;
    Block = nullptr;
    BlockSize = 0;
    Fill = 0;
    if (blockSize > 0)
    {
        Block = new uint8_t[static_cast<size_t>(blockSize)];
        BlockSize = blockSize;
    }
}

void MHashStream::Write(const void* data, long long length)
{
    if (BlockSize < 1)
        throw MException::General("Cryptographic hash stream has not been initialized.");
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    while (length > 0)
    {
        // Fill stays below BlockSize between calls. With a block of 64 and 60 bytes waiting, a
        // write of 10 copies 4, hashes the block, then keeps 6.
        const long long piece = std::min(length, BlockSize - Fill);
        std::memcpy(Block + Fill, bytes, static_cast<size_t>(piece));
        Fill += piece;
        bytes += piece;
        length -= piece;
        if (Fill == BlockSize)
        {
            HashBuffer(Block);
            Fill = 0;
        }
    }
}

void MHashStream::Reset()
{
    Fill = 0;
}

void MHashStream::Finalize()
{
    // Data ending exactly on a block boundary has already been hashed, so no extra block of zeros
    // is added.
    if (Fill <= 0)
        return;
    std::memset(Block + Fill, 0, static_cast<size_t>(BlockSize - Fill));
    HashBuffer(Block);
    Fill = 0;
}

void MHashStream::HashBuffer(void*) {}

//==============================================================================
// MMD5Stream

MMD5Stream::MMD5Stream() : Context(EVP_MD_CTX_new())
{
    if (!Context)
        throw MException::General("Cryptographic hash stream has not been initialized.");
    Reset();
}

MMD5Stream::~MMD5Stream()
{
    EVP_MD_CTX_free(Context);
}

void MMD5Stream::Reset()
{
    if (EVP_DigestInit_ex(Context, EVP_md5(), nullptr) != 1)
        throw MException::General("Cryptographic hash stream has not been initialized.");
    // Clears the previous result, so WriteHash before Finalize yields zeros rather than an old
    // digest.
    std::memset(Digest, 0, sizeof(Digest));
}

void MMD5Stream::Write(const void* data, long long length)
{
    // Must come before the cast to size_t, which would turn a negative length into a huge one.
    if (length <= 0)
        return;
    if (EVP_DigestUpdate(Context, data, static_cast<size_t>(length)) != 1)
        throw MException::General("Cryptographic hash stream has not been initialized.");
}

void MMD5Stream::Finalize()
{
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(Context, Digest, &size) != 1 || size != sizeof(Digest))
        throw MException::General("Cryptographic hash stream has not been initialized.");
}

void MMD5Stream::WriteHash(MStream& target)
{
    target.Write(Digest, sizeof(Digest));
}

MStringT<60> MMD5Stream::GenerateMD5(const MStringT<60>& path)
{
    // The temporary file stream lives until the full expression ends, so it stays open throughout
    // the hashing.
    return GenerateMD5(MFileStream(path, MFileStream::FlagRead));
}

MStringT<60> MMD5Stream::GenerateMD5(const MFileStream& file)
{
    static constexpr long long PieceSize = 1048576;
    MMD5Stream digest;
    // A small file needs no buffer larger than itself (one more byte sees that it ended).
    const long long size = file.GetSize();
    // The size only chooses the buffer; the loop reads until ReadAt returns nothing, so a file
    // that grows meanwhile is still followed to its end. A 10-byte file gets 11 bytes, an empty
    // one gets 1.
    const long long pieceSize = size >= 0 && size < PieceSize ? size + 1 : PieceSize;
    const std::unique_ptr<uint8_t[]> piece(new uint8_t[static_cast<size_t>(pieceSize)]);
    for (long long offset = 0;;)
    {
        const long long got = file.ReadAt(piece.get(), pieceSize, offset);
        if (got <= 0)
            break;
        digest.Write(piece.get(), got);
        offset += got;
    }
    digest.Finalize();
    MMemoryStream hash;
    digest.WriteHash(hash);
    return hash.GetHexaString(1);
}

bool MMD5Stream::SameDigest(const MStringT<60>& a, const MStringT<60>& b)
{
    const int length = a.GetLength();
    // Two empty texts do not match, so an absent digest cannot pass as equal.
    if (length == 0 || b.GetLength() != length)
        return false;
    for (int i = 0; i < length; ++i)
    {
        const auto folded = [](uint32_t code) { return code >= 'a' && code <= 'f' ? code - 'a' + 'A' : code; };
        const uint32_t x = folded(a.GetAt(i).GetCode());
        // Checking x alone for a valid digit is enough, because the other character has just been
        // found equal to it.
        if (x != folded(b.GetAt(i).GetCode()) || !((x >= '0' && x <= '9') || (x >= 'A' && x <= 'F')))
            return false;
    }
    return true;
}
