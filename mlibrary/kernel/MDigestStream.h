#pragma once

#include "kernel/MKernelForward.h"
#include "kernel/MStream.h"
#include "kernel/MString.h"

#include <cstdint>

struct evp_md_ctx_st;

//==============================================================================
/**
 * Base of the write-only digest streams: the result is a digest, written by WriteHash.
 * Reading, seeking and sizing are the throwing defaults of MStream.
 *
 * The base gathers written bytes into blocks of its block size and hands each full block to
 * HashBuffer; a subclass that hashes block-wise sets the block size (SetBlockSize). Writing
 * while no block size is set throws "Cryptographic hash stream has not been initialized."
 * (code 0). Finalize is called once; Reset before new data. Not copyable, not synchronised.
 */
class MHashStream : public MStream
{
public:
    /** Block size, fill and block empty. */
    MHashStream() noexcept = default;

    /** Frees the block. */
    ~MHashStream() override;

    /** Gathers bytes into blocks and hands each full block to HashBuffer. */
    void Write(const void* data, long long length) override;

    /** Forgets the waiting bytes (fill 0). */
    virtual void Reset();

    /** When bytes are waiting, fills the rest of the block with zeros and hashes it. */
    virtual void Finalize();

    /** Writes the digest to `target` in one Write. */
    virtual void WriteHash(MStream& target) = 0;

    /** The digest's size in bytes. */
    virtual int GetHashSize() = 0;

    /** Hashes one full block of the block size. Default: nothing. */
    virtual void HashBuffer(void* block);

protected:
    /** Allocates the block of `blockSize` bytes (> 0) that Write gathers into; fill 0. */
    void SetBlockSize(long long blockSize);

private:
    long long BlockSize = 0;
    long long Fill = 0;
    uint8_t* Block = nullptr;
};

//==============================================================================
/**
 * The MD5 message digest (RFC 1321), computed by OpenSSL. Write is the MD5 update; Finalize
 * pads and completes the digest, which WriteHash then writes as 16 bytes.
 */
class MMD5Stream : public MHashStream
{
public:
    /** A stream ready for data (bit count 0, MD5's initial state). */
    MMD5Stream();

    ~MMD5Stream() override;

    /** Only variant 0, standard MD5, is defined; every user keeps it. */
    int32_t Variant = 0;

    /** Starts a new digest. */
    void Reset() override;

    /** MD5 update with the bytes. */
    void Write(const void* data, long long length) override;

    /** MD5 padding and the last block; afterwards WriteHash gives the digest. */
    void Finalize() override;

    /** Writes the 16 digest bytes to `target` in one Write. */
    void WriteHash(MStream& target) override;

    /** 16. */
    int GetHashSize() override { return 16; }

    /**
     * The MD5 of a whole file as 32 upper-case hexadecimal digits, read 1 MiB at a time through
     * MFileStream (whose open and read errors pass through).
     */
    static MStringT<60> GenerateMD5(const MStringT<60>& path);

    /**
     * The MD5 of the whole of an open file, from its first byte, read with ReadAt so that the
     * file's position stays: the digest of the very file a reader opened (whose read errors pass
     * through), not of whatever its name holds by now.
     */
    static MStringT<60> GenerateMD5(const MFileStream& file);

    /**
     * True when both texts spell the same hexadecimal digits, the case of A-F ignored and nothing
     * else: a digest read from outside matches only the digits it must have.
     */
    static bool SameDigest(const MStringT<60>& a, const MStringT<60>& b);

private:
    evp_md_ctx_st* Context = nullptr;
    uint8_t Digest[16] = {};
};
