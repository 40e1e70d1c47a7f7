/*
 * Checks Blowfish as a stream filter: plain bytes written to a MBlowfishStream arrive enciphered
 * in a ByteSink, and reading through one over a ByteSource gives them back. Encipher and Decipher
 * run these two paths with a text key, and the tests compare their results with published vectors,
 * with chaining worked out by hand and with other ways of splitting the data. The key is set
 * before the first byte passes, and a writer is finalized before its output is looked at. The last
 * test covers the error codes for unset blocks and missing key services.
 */
#include "kernel/MBlowfishStream.h"

#include "kernel/MException.h"
#include "kernel/MMemoryStream.h"
#include "MStreamTestHelpers.h"
#include "MStringTestHelpers.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace
{
const MStringT<60> TestKey("a test key");

// The factor 37 is odd, so the bytes run through all 256 values before they repeat, and
// neighbouring blocks differ.
std::string Pattern(size_t length)
{
    std::string bytes(length, '\0');
    for (size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<char>((i * 37 + 11) & 0xFF);
    return bytes;
}

std::string Encipher(const std::string& plain, const MStringT<60>& key = TestKey)
{
    ByteSink sink;
    MBlowfishStream cipher(&sink, 1);
    cipher.SetKeyString(key);
    cipher.Write(plain.data(), static_cast<long long>(plain.size()));
    // Finalize marks the end of the data. Only then can a tail shorter than 8 bytes be told from
    // the start of a full block, so it has to run before sink.Bytes is read.
    cipher.Finalize();
    return sink.Bytes;
}

// Reads pieces of chunk bytes until one comes back short, which is taken as the end. When the
// length is a multiple of chunk, a last read of 0 bytes ends the loop. chunk must be positive,
// since with 0 no read could come back short.
std::string Decipher(const std::string& enciphered, long long chunk, const MStringT<60>& key = TestKey)
{
    ByteSource source(enciphered);
    MBlowfishStream cipher(&source, 0);
    cipher.SetKeyString(key);
    std::string out;
    std::string buffer(static_cast<size_t>(chunk), '\0');
    for (;;)
    {
        const long long got = cipher.Read(buffer.data(), chunk);
        out.append(buffer.data(), static_cast<size_t>(got));
        if (got < chunk)
            return out;
    }
}

// The block of one big-endian test vector as this format lays it out: each half little-endian.
std::string Halves(const std::string& bigEndianHex)
{
    // Turns 16 hex digits into 8 bytes and reverses each group of four: "0123456789ABCDEF" becomes
    // 67 45 23 01 EF CD AB 89.
    std::string bytes;
    for (size_t i = 0; i < 16; i += 2)
        bytes += static_cast<char>(std::stoi(bigEndianHex.substr(i, 2), nullptr, 16));
    return {bytes[3], bytes[2], bytes[1], bytes[0], bytes[7], bytes[6], bytes[5], bytes[4]};
}

// Returns the code of the MException thrown by the action, or -1 when nothing is thrown, which
// differs from the codes 1 and 258 expected below. Other exception types pass through.
int CodeOf(const std::function<void()>& action)
{
    try
    {
        action();
    }
    catch (MException& e)
    {
        return e.GetCode();
    }
    return -1;
}
} // namespace

TEST(MBlowfishStreamTest, RoundTripsKeepTheLengthAtAnyReadSize)
{
    // The lengths cover no data, less than a block, whole blocks (8, 16 and 1000, which is 125
    // blocks) and whole blocks with a tail.
    for (size_t length : {0, 3, 8, 9, 11, 16, 17, 1000})
    {
        SCOPED_TRACE(length);
        const std::string plain = Pattern(length);
        const std::string enciphered = Encipher(plain);
        EXPECT_EQ(enciphered.size(), plain.size());
        // Below 8 bytes no block is enciphered and the output equals the input, so neither this
        // check nor the one with another key could hold.
        if (length >= 8)
        {
            EXPECT_NE(enciphered.substr(0, 8), plain.substr(0, 8));
        }
        // Reads of 1 and 5 bytes do not line up with the 8-byte blocks, so the stream has to keep
        // the rest of a deciphered block for the next call. 4096 takes everything in one read.
        EXPECT_EQ(Decipher(enciphered, 1), plain);
        EXPECT_EQ(Decipher(enciphered, 5), plain);
        EXPECT_EQ(Decipher(enciphered, 4096), plain);
        if (length >= 8)
        {
            EXPECT_NE(Decipher(enciphered, 4096, "another key"), plain);
        }
    }
}

TEST(MBlowfishStreamTest, OneBlockIsBlowfishOfTheStandardVectors)
{
    struct Vector
    {
        const char* Key;
        const char* Plain;
        const char* Cipher;
    };
    // Published Blowfish test vectors (8-byte keys). Repeating an 8-byte key over the 56 key
    // bytes gives the same key schedule as the 8-byte key itself.
    const Vector vectors[] = {
        {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
        {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
        {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
        {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
    };
    for (const Vector& v : vectors)
    {
        SCOPED_TRACE(v.Key);
        std::string key;
        for (size_t i = 0; i < 16; i += 2)
            key += static_cast<char>(std::stoi(std::string(v.Key).substr(i, 2), nullptr, 16));
        std::string key56;
        for (int i = 0; i < 7; ++i)
            key56 += key;

        ByteSource keySource(key56);
        ByteSink sink;
        MBlowfishStream cipher(&sink, 1);
        cipher.SetKey(keySource, 0);
        const std::string plain = Halves(v.Plain);
        // One full block from a fresh stream is XORed with zeros before enciphering, so the output
        // is the bare cipher result and can be compared with the vector.
        cipher.Write(plain.data(), 8);
        cipher.Finalize();
        EXPECT_EQ(sink.Bytes, Halves(v.Cipher));

        // The key comes back as the full 56 bytes that were set, not as the 8 bytes they repeat.
        ByteSink keyOut;
        cipher.GetKey(keyOut, 0);
        EXPECT_EQ(keyOut.Bytes, key56);
    }
}

TEST(MBlowfishStreamTest, ChainsFullBlocksAndStoresTheShortTailXoredWithThePreviousBlock)
{
    // Fewer than 8 bytes: XORed with zeros, that is the plain bytes themselves.
    EXPECT_EQ(Encipher("abc"), "abc");

    // 19 bytes make two full blocks and a tail of 3. The first tail byte is 'x' XOR '8', the plain
    // byte 8 places before it: 0x78 ^ 0x38 = 0x40.
    const std::string plain = "0123456789ABCDEFxyz";
    const std::string enciphered = Encipher(plain);
    ASSERT_EQ(enciphered.size(), plain.size());

    // Block 1 alone (zero vector); block 2 enciphers its bytes XOR block 1's cipher bytes.
    const std::string first = Encipher(plain.substr(0, 8));
    EXPECT_EQ(enciphered.substr(0, 8), first);
    // XORing by hand and enciphering the result alone must give block 2, because a fresh stream
    // starts from the zero vector and adds no chaining of its own.
    std::string chained = plain.substr(8, 8);
    for (int i = 0; i < 8; ++i)
        chained[i] = static_cast<char>(chained[i] ^ first[i]);
    EXPECT_EQ(enciphered.substr(8, 8), Encipher(chained).substr(0, 8));

    // The 3-byte tail is XORed with the previous plain block, not enciphered.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(enciphered[16 + i], static_cast<char>(plain[16 + i] ^ plain[8 + i]));

    // 11 bytes: one enciphered block and 3 bytes XOR the first 3 plain bytes.
    const std::string eleven = Encipher(plain.substr(0, 11));
    // The tail follows the first block here, so its first byte is '8' XOR '0': 0x38 ^ 0x30 = 0x08.
    EXPECT_EQ(eleven.substr(0, 8), first);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(eleven[8 + i], static_cast<char>(plain[8 + i] ^ plain[i]));
    EXPECT_EQ(Decipher(eleven, 1), plain.substr(0, 11));

    // Writing in pieces gives the same bytes as one write.
    ByteSink sink;
    MBlowfishStream cipher(&sink, 1);
    cipher.SetKeyString(TestKey);
    for (char c : plain)
        cipher.Write(&c, 1);
    cipher.Finalize();
    EXPECT_EQ(sink.Bytes, enciphered);
}

TEST(MBlowfishStreamTest, KeysUseTheFirst56CharactersAndGeneratedKeysRoundTrip)
{
    // The 56th character is the last that counts: text after it leaves the result unchanged, while
    // 'X' against 'Y' in that place changes it.
    const std::string base = "0123456789012345678901234567890123456789012345678901234X";
    ASSERT_EQ(base.size(), 56u);
    const std::string plain = Pattern(40);
    EXPECT_EQ(Encipher(plain, MStringT<60>((base + "tail one").c_str())),
              Encipher(plain, MStringT<60>((base + "another tail").c_str())));
    EXPECT_NE(Encipher(plain, MStringT<60>(base.c_str())),
              Encipher(plain, MStringT<60>("0123456789012345678901234567890123456789012345678901234Y")));
    // A short key is padded with zeros.
    MStringT<60> padded("short");
    EXPECT_EQ(Encipher(plain, "short"), Encipher(plain, padded));

    ByteSink sink;
    MBlowfishStream writer(&sink, 1);
    // 448 bits are the 56 bytes that GetKey then delivers. The key is random to the test, so the
    // reader below can only work with these exported bytes.
    writer.GenerateKeys(448);
    ByteSink key;
    writer.GetKey(key, 0);
    EXPECT_EQ(key.Bytes.size(), 56u);
    writer.Write(plain.data(), static_cast<long long>(plain.size()));
    writer.Finalize();

    ByteSource keySource(key.Bytes);
    ByteSource source(sink.Bytes);
    MBlowfishStream reader(&source, 0);
    reader.SetKey(keySource, 0);
    std::string out(plain.size(), '\0');
    EXPECT_EQ(reader.Read(out.data(), static_cast<long long>(out.size())), static_cast<long long>(out.size()));
    EXPECT_EQ(out, plain);
}

TEST(MBlowfishStreamTest, EncryptStringRoundTrips)
{
    EXPECT_EQ(MBlowfishStream::EncryptString("", "key"), "");
    EXPECT_EQ(MBlowfishStream::DecryptString("", "key"), "");
    // "secret" has 6 characters and fills exactly one block with its CR LF, so it is the shortest
    // text here whose result depends on the key.
    for (const char* text : {"a", "secret", "exactly8", "a longer text of several blocks, with spaces"})
    {
        SCOPED_TRACE(text);
        const MStringT<60> enciphered = MBlowfishStream::EncryptString(text, "key");
        EXPECT_NE(enciphered, text);
        EXPECT_EQ(MBlowfishStream::DecryptString(enciphered, "key"), text);
        // With its CR LF, a text under 6 characters fills no block and so passes unenciphered.
        if (std::string(text).size() >= 6)
        {
            EXPECT_NE(MBlowfishStream::DecryptString(enciphered, "other"), text);
        }
        else
        {
            EXPECT_EQ(MBlowfishStream::DecryptString(enciphered, "other"), text);
        }
    }
    // The length is 9 characters, two of them outside ASCII, and both have to survive the way
    // through bytes and back.
    const MStringT<60> accented(u"caf\u00e9 \u00fcber", 9);
    EXPECT_EQ(MBlowfishStream::DecryptString(MBlowfishStream::EncryptString(accented, "k"), "k"), accented);
}

namespace
{
// Overrides the coding and key methods with empty bodies and hands the base class zeros and a null
// pointer. The exceptions expected below therefore come from the base classes and not from a
// cipher.
class UnsizedStream : public MCryptoStream
{
public:
    explicit UnsizedStream(MStream* target) : MCryptoStream(target, 0, 0, 0, nullptr) {}
    void EncodeBuffer(const unsigned char*, unsigned char*) override {}
    void DecodeBuffer(const unsigned char*, unsigned char*) override {}
    void GenerateKeys(int) override {}
    void GetKey(MStream&, char) override {}
    void SetKey(MStream&, char) override {}
};
} // namespace

TEST(MBufferingStreamTest, UnsetBlocksAndMissingKeyServicesThrow)
{
    ByteSink sink;
    UnsizedStream stream(&sink);
    char byte = 0;
    // Reading and writing fail with 258 as soon as one byte is asked for, while the key calls that
    // are not provided fail with 1.
    EXPECT_EQ(CodeOf([&] { stream.Write(&byte, 1); }), 258);
    EXPECT_EQ(CodeOf([&] { stream.Read(&byte, 1); }), 258);
    EXPECT_EQ(CodeOf([&] { stream.SetKeyLength(128); }), 1);
    EXPECT_EQ(CodeOf([&] { stream.SetKeyString("k", 1); }), 1);

    MBlowfishStream cipher(&sink, 1);
    EXPECT_EQ(CodeOf([&] { cipher.SetKeyLength(128); }), 1);
    // Encipher uses SetKeyString on this class without trouble; it is the second argument 1 that
    // makes it throw.
    EXPECT_EQ(CodeOf([&] { cipher.SetKeyString("k", 1); }), 1);
    // A read of 0 bytes returns 0 at once, although this stream was made for writing and has no
    // key.
    EXPECT_EQ(cipher.Read(&byte, 0), 0);
}
