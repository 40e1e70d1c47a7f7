// The ASCII, UTF-16 and code-page codecs and the look-up of codecs by name.

#include "kernel/MEncoding.h"

#include "kernel/MException.h"
#include "kernel/MHashMap.h"
#include "kernel/MStringFormatter.h"

#include <cstring>
#include <utility>

namespace
{
// Characters of a string for reading, whatever its storage kind (a borrowed text is widened).
template <class F>
decltype(auto) WithCharacters(const MStringT<60>& text, F&& f)
{
    // The storage kind decides which accessor may be read: a borrowed text gives its characters
    // through GetBorrowedText, the others through GetCharacters. Callers therefore always see
    // MChar units and need only one loop.
    if (text.GetKind() == MStringKind::Borrowed)
    {
        // The widened copy lives only until f returns, so f must not keep the pointer or return
        // anything that refers to it.
        const MStringT<60> widened(text.GetBorrowedText(), text.GetLength());
        return f(widened.GetCharacters(), widened.GetLength());
    }
    return f(text.GetCharacters(), text.GetLength());
}

// The pack expands in index order, so Items[i] always belongs to EncodingTables[i]; GetCodec
// relies on this when it pairs names with codecs. Each element is initialised in place, without
// copying or moving a codec.
template <size_t... I>
constexpr auto MakeTableCodecs(std::index_sequence<I...>)
{
    struct Codecs
    {
        MEncoding::TableCodec Items[sizeof...(I)];
    };
    return Codecs{{MEncoding::TableCodec(MEncoding::EncodingTables[I])...}};
}

// Constant-initialised: usable from static initialisers and until the very end of the process.
constinit auto TableCodecs = MakeTableCodecs(std::make_index_sequence<MEncoding::TableCodecCount>());

// The code-page names, filled at the first look-up of such a name and emptied by MEncoding::Clear.
struct NameMap
{
    MLock Lock;
    // Read without the lock on the fast path of GetCodec, so it may become true only once every
    // name is in Map.
    std::atomic<bool> Filled{false};
    // The values point into TableCodecs, which has static storage, so the map must not delete
    // them.
    MHashMapStringT<MEncoding::TableCodec, MItemType::Borrowed> Map;
};

NameMap& GetNameMap()
{
    // Never destroyed: codecs may still be looked up by other static destructors.
    static NameMap* map = new NameMap;
    return *map;
}
} // namespace

//==============================================================================
// Codec look-up

MEncoding::ASCIICodec& MEncoding::GetASCIICodec() noexcept
{
    static ASCIICodec codec;
    return codec;
}

MEncoding::UTF16Codec& MEncoding::GetUTF16Codec() noexcept
{
    static UTF16Codec codec;
    return codec;
}

// The index is not checked: it must lie from 0 to TableCodecCount - 1.
MEncoding::TableCodec& MEncoding::GetTableCodec(int index) noexcept
{
    return TableCodecs.Items[index];
}

// An empty name means ASCII, and the UTF names are compared directly, so none of these touches the
// name map. Other names must come from a code-page table, or an exception is thrown. The result
// points to a static object that the caller must not delete.
MEncoding::Codec* MEncoding::GetCodec(const MStringT<60>& name)
{
    if (name.IsEmpty())
        return &GetASCIICodec();
    if (name == "utf8" || name == "utf-8")
        return &GetUTF8Codec();
    if (name == "utf16" || name == "utf-16")
        return &GetUTF16Codec();

    NameMap& names = GetNameMap();
    // This acquire pairs with the release store below: a thread that sees true also sees all the
    // names added before it.
    if (!names.Filled.load(std::memory_order_acquire))
    {
        MLockerT<1> locker(names.Lock);
        // Another thread may have filled the map while this one waited for the lock. A relaxed
        // load is enough here, because the lock already orders the two.
        if (!names.Filled.load(std::memory_order_relaxed))
        {
            for (int i = 0; i < TableCodecCount; ++i)
            {
                // A table can list several names for one codec; null marks an unused slot.
                for (const char* tableName : EncodingTables[i].Names)
                {
                    if (tableName != nullptr)
                        names.Map.Add(MStringT<60>::FromStaticText(tableName), &TableCodecs.Items[i]);
                }
            }
            names.Filled.store(true, std::memory_order_release);
        }
    }
    if (TableCodec* codec = names.Map.Get(name))
        return codec;
    throw MException::General(MStringT<60>::Format("No codec found for encoding {0}.").arg(name));
}

// Drops what can be rebuilt: the name map refills at the next look-up that needs it, each reverse
// map at the next encoding. The codecs themselves stay, so pointers from GetCodec remain valid.
// The inner scope releases the name lock before any codec's ReverseLock is taken.
void MEncoding::Clear() noexcept
{
    NameMap& names = GetNameMap();
    {
        MLockerT<1> locker(names.Lock);
        names.Filled.store(false, std::memory_order_release);
        names.Map.Clear();
    }
    for (TableCodec& codec : TableCodecs.Items)
        codec.ClearReverseMap();
}

//==============================================================================
// ASCII

MStringT<60> MEncoding::ASCIICodec::GetName() const
{
    return "ascii";
}

// Decoding stops at the first zero byte or at the end of the buffer: the bytes 41 42 00 43 give
// "AB".
MStringT<60> MEncoding::ASCIICodec::Decode(const MBuffer& bytes) const
{
    const uint8_t* data = bytes.GetData();
    int64_t length = 0;
    while (length < bytes.GetSize() && data[length] != 0)
        ++length;
    return MStringT<60>(reinterpret_cast<const char*>(data), static_cast<int>(length));
}

MBuffer MEncoding::ASCIICodec::Encode(const MStringT<60>& text, char zeroTerminate) const
{
    return text.CreateASCII(zeroTerminate);
}

// A line ends at a line feed or a zero byte. Carriage returns are dropped wherever they stand, so
// CR LF ends one line, and a lone CR inside a line vanishes.
bool MEncoding::ASCIICodec::ReadLine(MStreamReader& reader, MStringT<60>& line) const
{
    LineBlock block(line);
    try
    {
        for (;;)
        {
            const uint8_t byte = reader.ReadByte();
            if (byte == 0 || byte == '\n')
                return block.Finish();
            if (byte == '\r')
                continue;
            // The byte taken as a signed value: 0x80 and up become U+FF80 to U+FFFF.
            block.Add(static_cast<char16_t>(static_cast<int8_t>(byte)));
        }
    }
    catch (const MException& e)
    {
        // Running out of data is an ordinary way for the last line to end; every other exception
        // goes on to the caller.
        if (!IsNoMoreData(e))
            throw;
    }
    return block.FinishAtEnd();
}

void MEncoding::ASCIICodec::WriteText(MStreamWriter& writer, const MStringT<60>& text) const
{
    WithCharacters(text, [&writer](const MChar* characters, int length) {
        // Keeping the low byte undoes the sign extension of ReadLine: U+FFE9 is written as E9.
        // Other characters lose their high byte, so U+0141 becomes 41.
        for (int i = 0; i < length; ++i)
            writer.WriteByte(static_cast<uint8_t>(characters[i].Code & 0xFF));
    });
}

//==============================================================================
// UTF-16

MStringT<60> MEncoding::UTF16Codec::GetName() const
{
    return "utf16";
}

MStringT<60> MEncoding::UTF16Codec::Decode(const MBuffer& bytes) const
{
    const uint8_t* data = bytes.GetData();
    // The division ignores an odd last byte.
    const int64_t units = bytes.GetSize() / 2;
    int64_t length = 0;
    // A unit ends the text only if both its bytes are zero: 41 00 is the letter A and reading goes
    // on.
    while (length < units && (data[2 * length] | data[2 * length + 1]) != 0)
        ++length;
    MStringT<60> result;
    if (length == 0)
        return result;
    result.PrepareToModifyAndResize(static_cast<int>(length));
    MChar* out = result.GetModifiableCharacters();
    // The low byte comes first whatever the host's byte order: AC 20 gives U+20AC. Surrogates are
    // copied as separate units, without pairing checks.
    for (int64_t i = 0; i < length; ++i)
        out[i] = MChar(static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8)));
    result.SetLength(static_cast<int>(length));
    return result;
}

MBuffer MEncoding::UTF16Codec::Encode(const MStringT<60>& text, char zeroTerminate) const
{
    return WithCharacters(text, [zeroTerminate](const MChar* characters, int length) {
        MBuffer result;
        // The terminator is a whole unit: "A" gives 41 00 00 00 with it and 41 00 without.
        const int64_t units = static_cast<int64_t>(length) + (zeroTerminate ? 1 : 0);
        if (units == 0)
            return result;
        result.Allocate(2 * units);
        uint8_t* out = result.GetData();
        for (int i = 0; i < length; ++i)
        {
            out[2 * i] = static_cast<uint8_t>(characters[i].Code & 0xFF);
            out[2 * i + 1] = static_cast<uint8_t>(characters[i].Code >> 8);
        }
        if (zeroTerminate)
            out[2 * length] = out[2 * length + 1] = 0;
        return result;
    });
}

// Takes two bytes from the stream, even when they turn out to be wrong. The big-endian mark FE FF
// is refused as well.
void MEncoding::UTF16Codec::ReadHeader(MStream& stream) const
{
    uint8_t header[2];
    for (uint8_t& byte : header)
    {
        if (stream.Read(&byte, 1) != 1)
            MStream::ThrowOperatorError();
    }
    if (header[0] != 0xFF || header[1] != 0xFE)
        throw MException::General("The data does not start with a UTF-16 little-endian byte-order mark.");
}

void MEncoding::UTF16Codec::WriteHeader(MStream& stream) const
{
    static constexpr uint8_t header[2] = {0xFF, 0xFE};
    stream.Write(header, 2);
}

bool MEncoding::UTF16Codec::ReadLine(MStreamReader& reader, MStringT<60>& line) const
{
    LineBlock block(line);
    try
    {
        for (;;)
        {
            const uint16_t unit = reader.ReadUInt16();
            if (unit == 0 || unit == '\n')
                return block.Finish();
            if (unit == '\r')
                continue;
            block.Add(static_cast<char16_t>(unit));
        }
    }
    catch (const MException& e)
    {
        if (!IsNoMoreData(e))
            throw;
    }
    return block.FinishAtEnd();
}

// Writes neither a byte-order mark nor a terminator; the mark comes from WriteHeader.
void MEncoding::UTF16Codec::WriteText(MStreamWriter& writer, const MStringT<60>& text) const
{
    WithCharacters(text, [&writer](const MChar* characters, int length) {
        for (int i = 0; i < length; ++i)
        {
            writer.WriteByte(static_cast<uint8_t>(characters[i].Code & 0xFF));
            writer.WriteByte(static_cast<uint8_t>(characters[i].Code >> 8));
        }
    });
}

//==============================================================================
// Code pages

MStringT<60> MEncoding::TableCodec::GetName() const
{
    return MStringT<60>::FromStaticText(Table->Names[0]);
}

MStringT<60> MEncoding::TableCodec::Decode(const MBuffer& bytes) const
{
    const uint8_t* data = bytes.GetData();
    int64_t length = 0;
    while (length < bytes.GetSize() && data[length] != 0)
        ++length;
    MStringT<60> result;
    if (length == 0)
        return result;
    result.PrepareToModifyAndResize(static_cast<int>(length));
    MChar* out = result.GetModifiableCharacters();
    // Bytes below 0x80 stand for themselves; the table covers the upper half, so byte 0x80 reads
    // entry 0 and 0xFF entry 127. One byte gives one character, which is why the length is known
    // beforehand.
    for (int64_t i = 0; i < length; ++i)
        out[i] = data[i] < 0x80 ? MChar(data[i]) : MChar(Table->CodePoints[data[i] - 0x80]);
    result.SetLength(static_cast<int>(length));
    return result;
}

MBuffer MEncoding::TableCodec::Encode(const MStringT<60>& text, char zeroTerminate) const
{
    // Must come before FindByte, which reads the reverse map without checking that it has been
    // built.
    PrepareReverseMap();
    return WithCharacters(text, [this, zeroTerminate](const MChar* characters, int length) {
        MBuffer result;
        // Room for the longest case: one byte per character and the terminator.
        result.Allocate(static_cast<int64_t>(length) + 1);
        uint8_t* out = result.GetData();
        int64_t p = 0;
        for (int i = 0; i < length; ++i)
        {
            const char16_t c = characters[i].Code;
            if (c < 0x80)
            {
                out[p++] = static_cast<uint8_t>(c);
            }
            else
            {
                const int byte = FindByte(c);
                // A character without a byte in this code page is left out with no substitute, so
                // the output can be shorter than the text.
                if (byte >= 0)
                    out[p++] = static_cast<uint8_t>(byte);
            }
        }
        if (zeroTerminate)
            out[p++] = 0;
        // Cuts the buffer to the bytes written; this relies on Allocate keeping its contents.
        result.Allocate(p);
        return result;
    });
}

bool MEncoding::TableCodec::ReadLine(MStreamReader& reader, MStringT<60>& line) const
{
    LineBlock block(line);
    try
    {
        for (;;)
        {
            const uint8_t byte = reader.ReadByte();
            // The tests below look at the decoded character, not at the raw byte.
            const char16_t c = byte < 0x80 ? char16_t(byte) : Table->CodePoints[byte - 0x80];
            if (c == 0 || c == u'\n')
                return block.Finish();
            if (c == u'\r')
                continue;
            block.Add(c);
        }
    }
    catch (const MException& e)
    {
        if (!IsNoMoreData(e))
            throw;
    }
    return block.FinishAtEnd();
}

void MEncoding::TableCodec::WriteText(MStreamWriter& writer, const MStringT<60>& text) const
{
    PrepareReverseMap();
    WithCharacters(text, [this, &writer](const MChar* characters, int length) {
        for (int i = 0; i < length; ++i)
        {
            const char16_t c = characters[i].Code;
            if (c < 0x80)
            {
                writer.WriteByte(static_cast<uint8_t>(c));
            }
            else
            {
                // A character the code page lacks is dropped.
                const int byte = FindByte(c);
                if (byte >= 0)
                    writer.WriteByte(static_cast<uint8_t>(byte));
            }
        }
    });
}

// Binary search in Reverse, which PrepareReverseMap has sorted by code point. With all 128 entries
// it starts at index 63 and takes at most eight probes. An empty map gives -1 at once.
int MEncoding::TableCodec::FindByte(char16_t codePoint) const noexcept
{
    int low = 0;
    int high = ReverseCount - 1;
    while (low <= high)
    {
        const int middle = (low + high) / 2;
        const char16_t found = Reverse[middle].CodePoint;
        if (found == codePoint)
            return Reverse[middle].Byte;
        if (found < codePoint)
            low = middle + 1;
        else
            high = middle - 1;
    }
    return -1;
}

// Builds the sorted map once, under ReverseLock; later calls return after a single atomic load.
void MEncoding::TableCodec::PrepareReverseMap() const
{
    if (ReverseReady.load(std::memory_order_acquire))
        return;
    MLockerT<1> locker(ReverseLock);
    if (ReverseReady.load(std::memory_order_relaxed))
        return;
    int count = 0;
    for (int i = 0; i < 128; ++i)
    {
        const char16_t codePoint = Table->CodePoints[i];
        // Undefined bytes decode to U+FFFD; encoding U+FFFD must not produce one of them.
        if (codePoint == 0xFFFD)
            continue;
        // Insertion sort: 128 entries, built once.
        int at = count;
        // Larger entries move up one slot to make room: with 00A0 and 20AC present, adding 0152
        // moves 20AC to slot 2 and leaves slot 1 free.
        while (at > 0 && Reverse[at - 1].CodePoint > codePoint)
        {
            Reverse[at] = Reverse[at - 1];
            --at;
        }
        Reverse[at] = ReverseEntry{codePoint, static_cast<uint8_t>(0x80 + i)};
        ++count;
    }
    // The count and entries must be complete before the flag is raised, since readers that see the
    // flag take no lock.
    ReverseCount = count;
    ReverseReady.store(true, std::memory_order_release);
}

void MEncoding::TableCodec::ClearReverseMap() noexcept
{
    MLockerT<1> locker(ReverseLock);
    ReverseReady.store(false, std::memory_order_release);
    ReverseCount = 0;
}
