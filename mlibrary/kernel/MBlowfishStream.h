#pragma once

#include "kernel/MBuffer.h"
#include "kernel/MStream.h"
#include "kernel/MString.h"

#include <cstdint>
#include <memory>

//==============================================================================
/**
 * Filter stream that enciphers what is written to it into a target stream and deciphers what
 * is read from the target, one fixed-size block at a time. Each block goes through a
 * BlockModificationProcessor (block chaining) and the subclass's EncodeBuffer/DecodeBuffer.
 *
 * The same object enciphers on Write and deciphers on Read; use one object for one direction.
 * After writing, call Finalize once to send the last partial block. The target is not owned.
 * Writing or reading before both block sizes are set throws "Buffering stream has not been
 * initialized." (code 258). Seeking, position and size are the defaults of MStream.
 * Not copyable, not synchronised.
 */
class MBufferingStream : public MStream
{
public:
    //==========================================================================
    /**
     * Block chaining of a buffering stream. The base does electronic-codebook chaining: a
     * short block is padded with zeros and every block is enciphered.
     */
    class BlockModificationProcessor
    {
    public:
        BlockModificationProcessor() noexcept = default;
        virtual ~BlockModificationProcessor();
        BlockModificationProcessor(const BlockModificationProcessor&) = delete;
        BlockModificationProcessor& operator=(const BlockModificationProcessor&) = delete;

        /** Stores both block sizes. */
        virtual void Initialize(int plainSize, int cipherSize);

        /**
         * Prepares a plain block of `length` valid bytes; answers whether it is to be
         * enciphered (true) or written unchanged (false). The base zero-pads it; true.
         */
        virtual bool PrepareToEncode(unsigned char* block, int& length);

        /** Finishes an enciphered block; returns the cipher block size. */
        virtual int ProcessAfterEncode(unsigned char* block);

        /** As PrepareToEncode for a cipher block read from the target. The base answers true. */
        virtual bool PrepareToDecode(unsigned char* block, int& length);

        /** Finishes a deciphered block; returns the plain block size. */
        virtual int ProcessAfterDecode(unsigned char* block);

    protected:
        int PlainSize = 0;
        int CipherSize = 0;
    };

    //==========================================================================
    /**
     * Cipher-block chaining over the smaller of the two block sizes, with an all-zero
     * initialisation vector. A final block shorter than the plain block is not enciphered:
     * its bytes are XORed with the previous plain block (zeros when there is none), so the
     * enciphered data are exactly as long as the plain data. The chaining runs on from block to
     * block and is never reset.
     */
    class CBCBlockModification : public BlockModificationProcessor
    {
    public:
        CBCBlockModification() noexcept = default;
        ~CBCBlockModification() override;

        /** Stores the sizes; the saved and chain blocks become zeros of the chained size. */
        void Initialize(int plainSize, int cipherSize) override;

        /** Short block: XORed with the previous plain block, false. Full block: chained, true. */
        bool PrepareToEncode(unsigned char* block, int& length) override;

        /** Remembers the enciphered block as the next chain block; returns the cipher block size. */
        int ProcessAfterEncode(unsigned char* block) override;

        /** Short block: XORed with the previous plain block, false. Full block: remembered, true. */
        bool PrepareToDecode(unsigned char* block, int& length) override;

        /** Undoes the chaining of a deciphered block; returns the plain block size. */
        int ProcessAfterDecode(unsigned char* block) override;

    private:
        int ChainedSize = 0;
        MBuffer SavedBlock;
        MBuffer ChainBlock;
        int LastLength = 0;
    };

    /**
     * A buffering stream over `target` (not owned) with blocks of the given sizes and `processor`
     * (owned, may be null for electronic-codebook chaining) initialised to them. `direction` is
     * kept for the subclasses; the buffering does not consult it.
     */
    MBufferingStream(MStream* target, char direction, int plainSize, int cipherSize,
                     std::unique_ptr<BlockModificationProcessor> processor);

    /** Deletes the processor. Does not finalize. */
    ~MBufferingStream() override;

    MBufferingStream(const MBufferingStream&) = delete;
    MBufferingStream& operator=(const MBufferingStream&) = delete;

    /** Gathers plain bytes; each full block is enciphered and written to the target. */
    void Write(const void* data, long long length) override;

    /** Reads blocks from the target and delivers their deciphered bytes; fewer at its end. */
    long long Read(void* buffer, long long length) override;

    /** Sends the last partial block (nothing when none waits). Call once after writing. */
    virtual void Finalize();

    /** Enciphers one plain block `in` into the cipher block `out`. */
    virtual void EncodeBuffer(const unsigned char* in, unsigned char* out) = 0;

    /** Deciphers one cipher block `in` into the plain block `out`. */
    virtual void DecodeBuffer(const unsigned char* in, unsigned char* out) = 0;

protected:
    char Direction = 0;
    MStream* Target = nullptr;
    MBuffer PlainBlock;
    MBuffer CipherBlock;
    int PlainOffset = 0;
    int CipherOffset = 0;
    std::unique_ptr<BlockModificationProcessor> Processor;

private:
    void CheckInitialized() const;

    // Reading: how many bytes the last deciphered / passed-through block holds for delivery.
    // Both start at 0 so that a first Read delivers nothing stale.
    int PlainHeld = 0;
    int CipherHeld = 0;
};

//==============================================================================
/**
 * Buffering stream with key operations. Setting the key length and setting a key from text
 * with a format flag throw "Service "…" is not implemented." (code 1) unless a cipher
 * provides them.
 */
class MCryptoStream : public MBufferingStream
{
public:
    using MBufferingStream::MBufferingStream;

    /** Throws "Service "set crypto key length" is not implemented." (code 1). */
    virtual void SetKeyLength(int bits);

    /** Sets a fresh key; `bits` as the cipher defines. */
    virtual void GenerateKeys(int bits) = 0;

    /** Writes the key to `target`. */
    virtual void GetKey(MStream& target, char flag) = 0;

    /** Reads the key from `source`. */
    virtual void SetKey(MStream& source, char flag) = 0;

    /** Throws "Service "set crypto-stream key in text form" is not implemented." (code 1). */
    virtual void SetKeyString(const MStringT<60>& key, char flag);
};

//==============================================================================
/**
 * Blowfish (16 rounds, standard tables) in cipher-block chaining over 8-byte blocks. Each half
 * of a block is read and written as a little-endian 32-bit word; the key is always 56 bytes
 * (a shorter key is padded with zeros), taken as big-endian words by the key schedule.
 *
 * NOT FOR PROTECTING SECRETS. This stream and EncryptString/DecryptString exist only to read
 * and write data in this existing format: the initialisation vector is all zeros, a final
 * block shorter than 8 bytes is stored nearly in the clear (XORed with the previous plain
 * block), a wrong key is not detected, and GenerateKeys draws from a clock-seeded 48-bit
 * generator, so its keys are guessable. Nothing new may use them to keep data confidential.
 *
 * A key must be set (SetKeyString, SetKey or GenerateKeys) before data pass; until then the
 * key is all zeros.
 */
class MBlowfishStream : public MCryptoStream
{
public:
    /** One 32-bit half of a block. */
    using BFWord = std::uint32_t;

    /** Key length in bytes. */
    static constexpr int KeyLength = 56;

    /** A stream over `target` (not owned) with 8-byte blocks and CBC chaining at the zero vector. */
    MBlowfishStream(MStream* target, char direction);
    ~MBlowfishStream() override;

    using MCryptoStream::SetKeyString;

    /** The key is the low bytes of the first min(length, 56) characters of `key`, zero-padded. */
    void SetKeyString(const MStringT<60>& key);

    /** Reads the 56 key bytes with one Read of `source` (missing bytes are zeros); `flag` unused. */
    void SetKey(MStream& source, char flag) override;

    /** Writes the 56 key bytes to `target`; `flag` unused. */
    void GetKey(MStream& target, char flag) override;

    /** Fills the key with bytes of a clock-seeded generator (guessable, see above); `bits` unused. */
    void GenerateKeys(int bits) override;

    /** Copies the 8 bytes of `in` to `out` and enciphers them there. */
    void EncodeBuffer(const unsigned char* in, unsigned char* out) override;

    /** Copies the 8 bytes of `in` to `out` and deciphers them there. */
    void DecodeBuffer(const unsigned char* in, unsigned char* out) override;

    /** Derives the round subkeys and tables from the key. */
    void GenerateSubkeys();

    /** One Blowfish encipherment of the two halves in place. */
    void BF_En(BFWord* left, BFWord* right) const;

    /** One Blowfish decipherment of the two halves in place. */
    void BF_De(BFWord* left, BFWord* right) const;

    /** `text` enciphered under `key` as one Base64 line (with a trailing CR LF enciphered); empty stays empty. */
    static MStringT<60> EncryptString(MStringT<60> text, MStringT<60> key);

    /**
     * The inverse of EncryptString: the first line of the deciphered text. Empty stays empty;
     * a text that yields no line throws "Could not load a line from stream." (code 256).
     */
    static MStringT<60> DecryptString(MStringT<60> text, MStringT<60> key);

private:
    struct Schedule;

    unsigned char Key[KeyLength] = {};
    std::unique_ptr<Schedule> Subkeys;
};
