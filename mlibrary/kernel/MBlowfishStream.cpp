/*
 * Implements a buffering stream that cuts data into fixed blocks, and a Blowfish cipher built on
 * it. Written bytes collect in a plain block; each full block passes through the processor's
 * chaining, the cipher and on to the target, and Finalize sends what is left. Reading runs the
 * other way and keeps the undelivered rest of a block for the next call. Both directions share the
 * block offsets and the chaining state, so one object should serve either writing or reading. The
 * string helpers at the end join this to the Base64 text functions.
 */
#include "kernel/MBlowfishStream.h"

#include "kernel/MException.h"
#include "kernel/MMemoryStream.h"
#include "kernel/MRand.h"

#include <algorithm>
#include <cstring>

// The low-level Blowfish interface is deprecated in OpenSSL 3 but is the only one that gives
// the raw block function this format needs (little-endian halves, 56-byte key).
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/blowfish.h>

//==============================================================================
// Block chaining

MBufferingStream::BlockModificationProcessor::~BlockModificationProcessor() = default;

void MBufferingStream::BlockModificationProcessor::Initialize(int plainSize, int cipherSize)
{
    PlainSize = plainSize;
    CipherSize = cipherSize;
}

// Fills a short block with zeros, so without chaining a final piece is enciphered as a whole
// block. The original length is not recorded, and a reader gets the added zeros as data.
bool MBufferingStream::BlockModificationProcessor::PrepareToEncode(unsigned char* block, int& length)
{
    if (length < PlainSize)
        std::memset(block + length, 0, static_cast<size_t>(PlainSize - length));
    return true;
}

int MBufferingStream::BlockModificationProcessor::ProcessAfterEncode(unsigned char*)
{
    return CipherSize;
}

bool MBufferingStream::BlockModificationProcessor::PrepareToDecode(unsigned char*, int&)
{
    return true;
}

int MBufferingStream::BlockModificationProcessor::ProcessAfterDecode(unsigned char*)
{
    return PlainSize;
}

MBufferingStream::CBCBlockModification::~CBCBlockModification() = default;

void MBufferingStream::CBCBlockModification::Initialize(int plainSize, int cipherSize)
{
    BlockModificationProcessor::Initialize(plainSize, cipherSize);
    // The smaller size keeps the XOR and copy loops inside both the plain and the cipher block.
    ChainedSize = std::min(plainSize, cipherSize);
    SavedBlock.Allocate(ChainedSize);
    ChainBlock.Allocate(ChainedSize);
    // Writer and reader must begin with the same chaining state, so both buffers start at zero.
    std::memset(SavedBlock.GetData(), 0, static_cast<size_t>(ChainedSize));
    std::memset(ChainBlock.GetData(), 0, static_cast<size_t>(ChainedSize));
}

// Chains a full block with the previous cipher block held in ChainBlock. False tells the caller to
// write the block as it now stands, without EncodeBuffer, which keeps a short tail at its own
// length: 11 bytes in give 11 bytes out.
bool MBufferingStream::CBCBlockModification::PrepareToEncode(unsigned char* block, int& length)
{
    LastLength = length;
    uint8_t* saved = SavedBlock.GetData();
    if (length < PlainSize)
    {
        // A short final block is not enciphered; the saved block is the previous plain block.
        for (int i = 0; i < length && i < ChainedSize; ++i)
            block[i] ^= saved[i];
        return false;
    }
    const uint8_t* chain = ChainBlock.GetData();
    for (int i = 0; i < ChainedSize; ++i)
    {
        // The plain bytes are kept before the XOR overwrites them, since a short block that
        // follows is combined with them.
        saved[i] = block[i];
        block[i] ^= chain[i];
    }
    return true;
}

int MBufferingStream::CBCBlockModification::ProcessAfterEncode(unsigned char* block)
{
    // The next full block is chained with this cipher text, so this must run after EncodeBuffer.
    std::memcpy(ChainBlock.GetData(), block, static_cast<size_t>(ChainedSize));
    return CipherSize;
}

bool MBufferingStream::CBCBlockModification::PrepareToDecode(unsigned char* block, int& length)
{
    LastLength = length;
    uint8_t* saved = SavedBlock.GetData();
    if (length < CipherSize)
    {
        // SavedBlock holds the previous plain block here, put there by ProcessAfterDecode. The
        // same XOR as in PrepareToEncode therefore restores the short tail.
        for (int i = 0; i < length && i < ChainedSize; ++i)
            block[i] ^= saved[i];
        return false;
    }
    // The cipher text is kept because ProcessAfterDecode is given only the deciphered block, yet
    // the next block needs this one's cipher bytes for its chain.
    std::memcpy(saved, block, static_cast<size_t>(ChainedSize));
    return true;
}

// SavedBlock changes its role here: it enters with this block's cipher text and leaves with its
// plain text. The order within the loop matters, as chain[i] must be used before it is replaced,
// and saved[i] must move to the chain before the plain byte overwrites it.
int MBufferingStream::CBCBlockModification::ProcessAfterDecode(unsigned char* block)
{
    uint8_t* saved = SavedBlock.GetData();
    uint8_t* chain = ChainBlock.GetData();
    for (int i = 0; i < ChainedSize; ++i)
    {
        const uint8_t plain = static_cast<uint8_t>(block[i] ^ chain[i]);
        chain[i] = saved[i];
        saved[i] = plain;
        block[i] = plain;
    }
    return PlainSize;
}

//==============================================================================
// Buffering stream

MBufferingStream::MBufferingStream(MStream* target, char direction, int plainSize, int cipherSize,
                                   std::unique_ptr<BlockModificationProcessor> processor)
    : Direction(direction), Target(target), Processor(std::move(processor))
{
    // Without a processor the base one is used, which pads short blocks and does no chaining.
    if (!Processor)
        Processor = std::make_unique<BlockModificationProcessor>();
    if (plainSize > 0 && cipherSize > 0)
    {
        PlainBlock.Allocate(plainSize);
        CipherBlock.Allocate(cipherSize);
        std::memset(PlainBlock.GetData(), 0, static_cast<size_t>(plainSize));
        std::memset(CipherBlock.GetData(), 0, static_cast<size_t>(cipherSize));
        Processor->Initialize(plainSize, cipherSize);
    }
}

// Does not call Finalize: bytes still waiting for a full block are lost unless the caller
// finalized first.
MBufferingStream::~MBufferingStream() = default;

// The blocks stay unallocated when the constructor was given a size below 1; Read and Write stop
// here before touching them.
void MBufferingStream::CheckInitialized() const
{
    if (PlainBlock.GetSize() < 1 || CipherBlock.GetSize() < 1)
        throw MException::NotOpen("Buffering stream has not been initialized.");
}

void MBufferingStream::Write(const void* data, long long length)
{
    CheckInitialized();
    const auto plainSize = static_cast<int>(PlainBlock.GetSize());
    const auto cipherSize = static_cast<int>(CipherBlock.GetSize());
    auto* bytes = static_cast<const unsigned char*>(data);
    // Runs once for every block that can be filled. With blocks of 8, a write of 5 bytes only sets
    // PlainOffset to 5; a following write of 6 completes the block with 3 bytes, sends it and
    // leaves 3 waiting.
    while (length > 0 && length >= plainSize - PlainOffset)
    {
        const int missing = plainSize - PlainOffset;
        std::memcpy(PlainBlock.GetData() + PlainOffset, bytes, static_cast<size_t>(missing));
        bytes += missing;
        length -= missing;
        int n = plainSize;
        if (Processor->PrepareToEncode(PlainBlock.GetData(), n))
        {
            EncodeBuffer(PlainBlock.GetData(), CipherBlock.GetData());
            Processor->ProcessAfterEncode(CipherBlock.GetData());
            Target->Write(CipherBlock.GetData(), cipherSize);
        }
        else
            Target->Write(PlainBlock.GetData(), n);
        PlainOffset = 0;
    }
    if (length > 0)
    {
        // Fewer bytes remain than the block has room for, so this copy always fits.
        std::memcpy(PlainBlock.GetData() + PlainOffset, bytes, static_cast<size_t>(length));
        PlainOffset += static_cast<int>(length);
    }
}

// Sends the last, incomplete block; call it once after the final Write. Does nothing when the data
// ended on a block boundary. The chaining state is not reset, so later writes continue the same
// chain.
void MBufferingStream::Finalize()
{
    if (PlainOffset <= 0)
        return;
    // PrepareToEncode needs the real count to recognise a short block and to pad it or leave it
    // unenciphered.
    int n = PlainOffset;
    if (Processor->PrepareToEncode(PlainBlock.GetData(), n))
    {
        EncodeBuffer(PlainBlock.GetData(), CipherBlock.GetData());
        Processor->ProcessAfterEncode(CipherBlock.GetData());
        Target->Write(CipherBlock.GetData(), CipherBlock.GetSize());
    }
    else
        Target->Write(PlainBlock.GetData(), n);
    PlainOffset = 0;
    CipherOffset = 0;
}

// Returns the number of bytes delivered, which is below length only when the target gives no more.
// Leftovers are served first: after a read of 3 from a block of 8, a read of 10 takes the
// remaining 5 and then 5 of the next block.
long long MBufferingStream::Read(void* buffer, long long length)
{
    CheckInitialized();
    if (length < 1)
        return 0;
    auto* out = static_cast<unsigned char*>(buffer);
    long long done = 0;
    auto deliver = [&](const unsigned char* from, int& offset, int held) {
        // Negative when the offset lies beyond what is held, in which case nothing is copied.
        const long long take = std::min<long long>(held - offset, length - done);
        if (take > 0)
        {
            std::memcpy(out + done, from + offset, static_cast<size_t>(take));
            offset += static_cast<int>(take);
            done += take;
        }
    };
    deliver(PlainBlock.GetData(), PlainOffset, PlainHeld);
    deliver(CipherBlock.GetData(), CipherOffset, CipherHeld);
    const auto cipherSize = static_cast<int>(CipherBlock.GetSize());
    while (done < length)
    {
        // Whatever was left of earlier blocks has been delivered by now.
        PlainHeld = PlainOffset = 0;
        CipherHeld = CipherOffset = 0;
        // A count below the block size is taken for the short end of the data, so the target must
        // deliver full blocks until then.
        int n = static_cast<int>(Target->Read(CipherBlock.GetData(), cipherSize));
        if (n <= 0)
            break;
        if (Processor->PrepareToDecode(CipherBlock.GetData(), n))
        {
            DecodeBuffer(CipherBlock.GetData(), PlainBlock.GetData());
            Processor->ProcessAfterDecode(PlainBlock.GetData());
            PlainHeld = static_cast<int>(PlainBlock.GetSize());
            deliver(PlainBlock.GetData(), PlainOffset, PlainHeld);
        }
        else
        {
            // A refused block was restored in place, so its bytes are delivered from CipherBlock
            // and PlainBlock stays empty.
            CipherHeld = n;
            deliver(CipherBlock.GetData(), CipherOffset, CipherHeld);
        }
    }
    return done;
}

//==============================================================================
// Crypto stream

void MCryptoStream::SetKeyLength(int)
{
    throw MException::NotImplemented("set crypto key length");
}

// MBlowfishStream's SetKeyString has one parameter and so does not override this one.
void MCryptoStream::SetKeyString(const MStringT<60>&, char)
{
    throw MException::NotImplemented("set crypto-stream key in text form");
}

//==============================================================================
// Blowfish

struct MBlowfishStream::Schedule
{
    // Defined here, so that the OpenSSL type is needed in this source alone.
    BF_KEY Key;
};

MBlowfishStream::MBlowfishStream(MStream* target, char direction)
    : MCryptoStream(target, direction, 8, 8, std::make_unique<CBCBlockModification>()),
      Subkeys(std::make_unique<Schedule>())
{
    // Expands the key held at construction, so that a schedule exists before one of the key
    // setters is called.
    GenerateSubkeys();
}

// Must stand where Schedule is complete, because destroying Subkeys deletes it.
MBlowfishStream::~MBlowfishStream() = default;

// Takes the low byte of each character, up to KeyLength of them; the rest of a longer key is
// ignored. U+0141 thus counts as 0x41. Only the subkeys are renewed: buffered bytes and the
// chaining state stay, so set the key before the first Read or Write.
void MBlowfishStream::SetKeyString(const MStringT<60>& key)
{
    std::memset(Key, 0, sizeof(Key));
    const int count = std::min(key.GetLength(), KeyLength);
    for (int i = 0; i < count; ++i)
        Key[i] = static_cast<unsigned char>(static_cast<char16_t>(key.GetAt(i)) & 0xFF);
    GenerateSubkeys();
}

void MBlowfishStream::SetKey(MStream& source, char)
{
    // Clearing first leaves zeros, not bytes of the former key, where the source is too short.
    std::memset(Key, 0, sizeof(Key));
    source.Read(Key, KeyLength);
    GenerateSubkeys();
}

// Writes the full KeyLength bytes, zeros of a shorter key included, in the form SetKey reads back.
void MBlowfishStream::GetKey(MStream& target, char)
{
    target.Write(Key, KeyLength);
}

void MBlowfishStream::GenerateKeys(int)
{
    MRandT<MRandBase, unsigned int> generator(static_cast<std::uint32_t>(MRandBase::ClockMilliseconds()));
    for (unsigned char& byte : Key)
        byte = static_cast<unsigned char>((generator.Draw() >> 16) & 0xFF);
    GenerateSubkeys();
}

void MBlowfishStream::GenerateSubkeys()
{
    // The standard key schedule cycles over the bytes given; all 56 are always given, so a
    // shorter key acts as if padded with zeros.
    BF_set_key(&Subkeys->Key, KeyLength, Key);
}

namespace
{
// The byte order is part of the format: bytes 01 02 03 04 load as 0x04030201. OpenSSL's own
// BF_ecb_encrypt loads big-endian halves and would give different cipher text.
MBlowfishStream::BFWord LoadLittleEndian(const unsigned char* p)
{
    return MBlowfishStream::BFWord(p[0]) | MBlowfishStream::BFWord(p[1]) << 8 |
           MBlowfishStream::BFWord(p[2]) << 16 | MBlowfishStream::BFWord(p[3]) << 24;
}

void StoreLittleEndian(MBlowfishStream::BFWord w, unsigned char* p)
{
    p[0] = static_cast<unsigned char>(w);
    p[1] = static_cast<unsigned char>(w >> 8);
    p[2] = static_cast<unsigned char>(w >> 16);
    p[3] = static_cast<unsigned char>(w >> 24);
}
} // namespace

void MBlowfishStream::BF_En(BFWord* left, BFWord* right) const
{
    // BF_encrypt works in place on a pair of words, so the halves are copied in and back out.
    BF_LONG data[2] = {*left, *right};
    BF_encrypt(data, &Subkeys->Key);
    *left = static_cast<BFWord>(data[0]);
    *right = static_cast<BFWord>(data[1]);
}

void MBlowfishStream::BF_De(BFWord* left, BFWord* right) const
{
    BF_LONG data[2] = {*left, *right};
    BF_decrypt(data, &Subkeys->Key);
    *left = static_cast<BFWord>(data[0]);
    *right = static_cast<BFWord>(data[1]);
}

void MBlowfishStream::EncodeBuffer(const unsigned char* in, unsigned char* out)
{
    // Copying first lets the rest work on out alone, and memmove permits in and out to be the same
    // block.
    std::memmove(out, in, 8);
    BFWord left = LoadLittleEndian(out);
    BFWord right = LoadLittleEndian(out + 4);
    BF_En(&left, &right);
    StoreLittleEndian(left, out);
    StoreLittleEndian(right, out + 4);
}

void MBlowfishStream::DecodeBuffer(const unsigned char* in, unsigned char* out)
{
    std::memmove(out, in, 8);
    BFWord left = LoadLittleEndian(out);
    BFWord right = LoadLittleEndian(out + 4);
    BF_De(&left, &right);
    StoreLittleEndian(left, out);
    StoreLittleEndian(right, out + 4);
}

MStringT<60> MBlowfishStream::EncryptString(MStringT<60> text, MStringT<60> key)
{
    if (text.GetLength() == 0)
        return text;
    MMemoryStream memory;
    MBlowfishStream cipher(&memory, 1);
    cipher.SetKeyString(key);
    cipher.WriteLine(text, false);
    // Without this, up to 7 trailing bytes would never reach the memory stream. It must come
    // before the Base64 text is taken.
    cipher.Finalize();
    // Rewinds before reading and leaves out the '$' mark, as DecryptString expects.
    return memory.GetBASE64String(true, false);
}

MStringT<60> MBlowfishStream::DecryptString(MStringT<60> text, MStringT<60> key)
{
    if (text.GetLength() == 0)
        return text;
    MMemoryStream memory;
    // No '$' is accepted here: it is outside the alphabet and would stop the decoding at once.
    // Only bytes decoded before an invalid character are deciphered.
    memory.WriteBinarizedBASE64String(text, false);
    // The cipher reads from the current position, which the write above has moved to the end.
    memory.Seek(0, MStream::SeekFromStart);
    MBlowfishStream cipher(&memory, 0);
    cipher.SetKeyString(key);
    return cipher.ReadLine(true);
}
