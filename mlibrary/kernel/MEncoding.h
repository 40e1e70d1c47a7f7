#pragma once

#include "kernel/MBuffer.h"
#include "kernel/MKernelForward.h"
#include "kernel/MLock.h"
#include "kernel/MStream.h"
#include "kernel/MString.h"

#include <atomic>
#include <cstdint>

/**
 * Text codecs: conversion between the library's 16-bit strings and byte encodings: ASCII,
 * UTF-8, UTF-16 (little-endian) and 30 single-byte code pages, found by name with GetCodec.
 * Codec objects are process-wide and never destroyed; any thread may use them.
 */
class MEncoding
{
public:
    //==============================================================================
    /** The interface of every codec. */
    class Codec
    {
    public:
        /** The codec's name, a borrowed text. */
        virtual MStringT<60> GetName() const = 0;

        /** The text the bytes spell. Malformed input is never reported. */
        virtual MStringT<60> Decode(const MBuffer& bytes) const = 0;

        /**
         * The bytes of the text in an owned buffer; with `zeroTerminate` one terminating zero
         * unit follows and counts in the size.
         */
        virtual MBuffer Encode(const MStringT<60>& text, char zeroTerminate) const = 0;

        /** Reads and checks the encoding's byte-order header from `stream`. Default: nothing. */
        virtual void ReadHeader(MStream& stream) const;

        /** Writes the encoding's byte-order header to `stream`. Default: nothing. */
        virtual void WriteHeader(MStream& stream) const;

        /**
         * Reads the next line into `line`, without its line end: a line feed or a zero character
         * ends a line, carriage returns are skipped. False when the data had ended before any
         * character of a line was read. A failing read of the stream is thrown on.
         */
        virtual bool ReadLine(MStreamReader& reader, MStringT<60>& line) const = 0;

        /** Writes the text's bytes (no header) into the writer. */
        virtual void WriteText(MStreamWriter& writer, const MStringT<60>& text) const = 0;

        /** WriteText of the text, then one line feed character in the codec's encoding. */
        virtual void WriteLine(MStreamWriter& writer, const MStringT<60>& text) const;

    protected:
        // Codecs are never destroyed through the interface.
        ~Codec() = default;

        /**
         * Gathers the characters of a line in a small block and appends them to the line in
         * pieces, so that the line grows a few times per line rather than once per character.
         */
        class LineBlock
        {
        public:
            /** Empties `line`, which receives the characters. */
            explicit LineBlock(MStringT<60>& line) noexcept : Line(&line) { line.Clear(); }

            void Add(char16_t c)
            {
                if (Count == BlockSize)
                    Flush();
                Block[Count++] = MChar(c);
            }

            /** Hands the gathered characters to the line. */
            void Flush()
            {
                Line->AppendCharacterArray(Block, Count);
                Count = 0;
            }

            /** Flushes at a line end; true. */
            bool Finish()
            {
                Flush();
                return true;
            }

            /** Flushes at the end of the data; true when the line has characters. */
            bool FinishAtEnd()
            {
                Flush();
                return !Line->IsEmpty();
            }

        private:
            static constexpr int BlockSize = 64;
            MStringT<60>* Line;
            MChar Block[BlockSize];
            int Count = 0;
        };

        /** True for the reader's end-of-data exception (as opposed to a failing read). */
        static bool IsNoMoreData(const MException& e) noexcept;
    };

    //==============================================================================
    /**
     * UTF-8. Decoding: a byte below 0x80 is one character (a zero byte ends the text); leads
     * 0xC0-0xDF, 0xE0-0xEF and 0xF0-0xF7 start sequences of one, two and three continuation
     * bytes; a stray continuation byte or a byte 0xF8-0xFF where a lead is expected is skipped;
     * a non-continuation byte inside a sequence becomes U+0001 and is consumed with it; an
     * overlong form, a value above U+10FFFF or a sequence cut off by the end of the data also
     * becomes U+0001; U+FEFF is dropped wherever it stands; values from U+10000 become surrogate
     * pairs. Encoding: surrogate pairs are combined; a lone low surrogate is dropped, a high one
     * is dropped together with the character after it; U+10FE01..U+10FEFF give one byte, their
     * low eight bits; no byte-order mark is written.
     */
    class UTF8Codec final : public Codec
    {
    public:
        /** "utf8". */
        MStringT<60> GetName() const override;
        MStringT<60> Decode(const MBuffer& bytes) const override;
        MBuffer Encode(const MStringT<60>& text, char zeroTerminate) const override;
        bool ReadLine(MStreamReader& reader, MStringT<60>& line) const override;
        void WriteText(MStreamWriter& writer, const MStringT<60>& text) const override;

        /**
         * How U+10FE01..U+10FEFF are written: as the one byte each carries (the form of native
         * names, which the decoder of program arguments makes them from), or as the four-byte
         * sequences of those characters, for text that is read back as UTF-8: a raw byte would
         * there be another character or none.
         */
        enum class CarriedBytes
        {
            AsBytes,
            AsCharacters,
        };

        /** Encode on a character array (any string size); owned result. */
        static MBuffer EncodeCharacters(const MChar* characters, int length, char zeroTerminate,
                                        CarriedBytes carried = CarriedBytes::AsBytes);

        /** Decode on a byte array. */
        static MStringT<60> DecodeBytes(const uint8_t* bytes, int64_t size);

        /**
         * Decode of `size` bytes into `out`, which has room for `size` characters (no byte gives
         * more than one; four give a surrogate pair); returns how many it wrote.
         */
        static int64_t DecodeBytes(const uint8_t* bytes, int64_t size, char16_t* out) noexcept;

        /**
         * The length (1-4) of the well-formed sequence at the start of the `available` bytes,
         * with its code point in `code`; 0 when they begin none (a stray or invalid byte, a cut
         * sequence, an overlong form, an encoded surrogate or a value beyond U+10FFFF).
         */
        static int DecodeSequence(const uint8_t* bytes, int64_t available, uint32_t& code) noexcept;

        /**
         * Decodes `size` bytes into `out`, which has room for `size` characters, when they are
         * UTF-8 throughout: every byte from 0x80 up belongs to a sequence that DecodeSequence
         * takes. Every character comes out as it is, U+FEFF and U+0000 included (Decode drops the
         * one and ends at the other); returns how many were written, or -1 when a byte belongs to
         * no sequence (`out` then holds no text). For bytes that must be the very text they claim
         * to be, such as a stored document's, where dropping or replacing a byte would change it.
         */
        static int64_t DecodeWellFormed(const uint8_t* bytes, int64_t size, char16_t* out) noexcept;

        /** DecodeWellFormed into `text`; false, `text` left empty, when the bytes are not UTF-8 throughout. */
        static bool DecodeWellFormed(const uint8_t* bytes, int64_t size, MStringT<60>& text);

        /** The place of the first of `size` bytes that belongs to no well-formed sequence (DecodeSequence); `size` when none does. */
        static int64_t FindMalformed(const uint8_t* bytes, int64_t size) noexcept;
    };

    /** The process-wide UTF-8 codec. */
    static UTF8Codec& GetUTF8Codec() noexcept;

    //==============================================================================
    /**
     * One byte per character. Decoding: each byte is the character of the same code (0-255); a
     * zero byte ends the text. Encoding: the string's 8-bit form (characters from 256 up become
     * their base letter where the diacritics table has one, else their low byte). Lines read
     * from a stream take a byte from 0x80 up as the character 0xFF00 + byte (the byte as a
     * signed value); WriteText writes the low byte of each character.
     */
    class ASCIICodec final : public Codec
    {
    public:
        /** "ascii". */
        MStringT<60> GetName() const override;
        MStringT<60> Decode(const MBuffer& bytes) const override;
        MBuffer Encode(const MStringT<60>& text, char zeroTerminate) const override;
        bool ReadLine(MStreamReader& reader, MStringT<60>& line) const override;
        void WriteText(MStreamWriter& writer, const MStringT<60>& text) const override;
    };

    //==============================================================================
    /**
     * UTF-16 code units, little-endian, one per character; decoding stops at the first zero unit
     * (an odd last byte is ignored). Encoding writes no header; its header is FF FE.
     */
    class UTF16Codec final : public Codec
    {
    public:
        /** "utf16". */
        MStringT<60> GetName() const override;
        MStringT<60> Decode(const MBuffer& bytes) const override;
        MBuffer Encode(const MStringT<60>& text, char zeroTerminate) const override;

        /**
         * Reads two bytes, one at a time, and checks that they are FF FE. Throws MException
         * "Could not read the required data from stream." (code 256) when a byte is missing, and
         * an MException with code 0 for any other pair.
         */
        void ReadHeader(MStream& stream) const override;

        /** Writes FF FE. */
        void WriteHeader(MStream& stream) const override;

        bool ReadLine(MStreamReader& reader, MStringT<60>& line) const override;
        void WriteText(MStreamWriter& writer, const MStringT<60>& text) const override;
    };

    //==============================================================================
    /** Number of single-byte code pages. */
    static constexpr int TableCodecCount = 30;

    /** Most names one code page is known by. */
    static constexpr int MaxTableNames = 14;

    /**
     * A single-byte code page: the names that select it (the first is the codec's name; unused
     * places are null) and the code points of the bytes 0x80 to 0xFF, U+FFFD where the code page
     * defines no character. Bytes below 0x80 are ASCII.
     */
    struct EncodingTable
    {
        const char* Names[MaxTableNames];
        char16_t CodePoints[128];
    };

    /**
     * The published mappings of the code pages (generated by tools/gen_codepages.py): KOI8-R,
     * KOI8-U, ISO-8859-2 to -10, -13, -14, -16, IBM850, IBM874 (windows-874), IBM866,
     * windows-1250 to -1258, Apple Roman (macintosh), roman8, ISO-8859-1 and ISO-8859-15, each
     * selected by its names and aliases in the IANA character-set registry as well.
     */
    static const EncodingTable EncodingTables[TableCodecCount];

    /**
     * A single-byte code page. Decoding: a byte below 0x80 is itself (a zero byte ends the text),
     * a higher byte is the table's code point. Encoding: characters below 0x80 are one byte each,
     * others are looked up in the reverse map (built at first use) and written as their byte; a
     * character the code page lacks (U+FFFD included) is dropped.
     */
    class TableCodec final : public Codec
    {
    public:
        explicit constexpr TableCodec(const EncodingTable& table) noexcept : Table(&table) {}
        TableCodec(const TableCodec&) = delete;
        TableCodec& operator=(const TableCodec&) = delete;

        /** The first name of the table. */
        MStringT<60> GetName() const override;
        MStringT<60> Decode(const MBuffer& bytes) const override;
        MBuffer Encode(const MStringT<60>& text, char zeroTerminate) const override;
        bool ReadLine(MStreamReader& reader, MStringT<60>& line) const override;
        void WriteText(MStreamWriter& writer, const MStringT<60>& text) const override;

        /** The table the codec maps through. */
        const EncodingTable& GetTable() const noexcept { return *Table; }

        /** Empties the reverse map; the next Encode builds it again. */
        void ClearReverseMap() noexcept;

    private:
        /** One entry of the reverse map: a code point and its byte. */
        struct ReverseEntry
        {
            char16_t CodePoint;
            uint8_t Byte;
        };

        /** The byte of a code point from 0x80 up, or -1 when the code page lacks it. */
        int FindByte(char16_t codePoint) const noexcept;

        /** Builds the reverse map unless it is ready. */
        void PrepareReverseMap() const;

        const EncodingTable* Table;
        // Built once under the lock, then only read; Ready publishes it to other threads.
        mutable MLock ReverseLock;
        mutable std::atomic<bool> ReverseReady{false};
        mutable int ReverseCount = 0;
        /** Sorted by code point; undefined bytes are left out. */
        mutable ReverseEntry Reverse[128] = {};
    };

    //==============================================================================
    // Codec look-up

    /**
     * The codec for `name`: the empty name gives the ASCII codec; "utf8" and "utf-8" the UTF-8
     * codec and "utf16" and "utf-16" the UTF-16 codec (any case); any other name is looked up
     * among the code-page names, without regard to case. Throws MException
     * "No codec found for encoding {0}." (code 0) when no codec has that name.
     */
    static Codec* GetCodec(const MStringT<60>& name);

    /** Empties the name map and every code page's reverse map (process tear-down). */
    static void Clear() noexcept;

    /** The process-wide ASCII codec. */
    static ASCIICodec& GetASCIICodec() noexcept;

    /** The process-wide UTF-16 codec. */
    static UTF16Codec& GetUTF16Codec() noexcept;

    /** The process-wide code-page codec of table `index` (0 to TableCodecCount - 1). */
    static TableCodec& GetTableCodec(int index) noexcept;
};
