/*
 * Holds one value that is an integer, a floating-point number, a text or a block of bytes, and
 * converts between these on reading. The type tag decides which member counts: a number in Value,
 * characters in Text, or bytes in StoredBuffer, which the variant owns and whose compression is
 * noted in Value.Flag. Clear returns to the empty text, and SetBuffer, assignment and Load start
 * from that state. Save writes a one-byte tag followed by the payload, and Load reads such a
 * record back and returns the position behind it.
 */
#include "kernel/MVariant.h"

#include "kernel/MBuffer.h"
#include "kernel/MEncoding.h"
#include "kernel/MException.h"
#include "kernel/MMemoryStream.h"
#include "kernel/MStream.h"
#include "kernel/MStringCompare.h"

#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>

namespace
{
// The largest piece written to a stream at once, and the size of the decoders' own output buffer,
// which therefore does not grow with the data.
constexpr int64_t ChunkSize = 65536;
// Numbers closer than this compare as equal, and GetInt8 takes floating-point values smaller than
// this as zero.
constexpr double Tolerance = 1e-10;

/** Parses an optional '-' and decimal digits; wraps in 64 bits (callers narrow further). */
uint64_t ParseWrapped(const MStringT<24>& text) noexcept
{
    const int length = text.GetLength();
    int i = 0;
    bool negative = false;
    if (i < length && text.GetAt(i).Code == '-')
    {
        negative = true;
        ++i;
    }
    uint64_t value = 0;
    for (; i < length; ++i)
    {
        const char16_t c = text.GetAt(i).Code;
        // Parsing ends at the first character that is not a digit, without an error: "12.7" gives
        // 12, while "abc", "+5" and the empty text give 0.
        if (c < '0' || c > '9')
            break;
        value = value * 10u + static_cast<uint64_t>(c - '0');
    }
    // Negation in unsigned arithmetic is defined for every value: "-5" becomes 2^64 - 5, which
    // reads as -5 once the caller converts it to a signed type.
    return negative ? 0u - value : value;
}

/** Rounds to the nearest integer (ties to even) and keeps the low 64 bits; NaN gives 0. */
uint64_t RoundWrapped(double value) noexcept
{
    // Infinity has to leave here too: fmod of it would be NaN, and converting that to an integer
    // is undefined.
    if (std::isnan(value) || std::isinf(value))
        return 0;
    const double rounded = std::nearbyint(value);
    // The upper bound is exclusive because 2^63 itself does not fit into int64_t, while the lower
    // bound -2^63 does.
    if (rounded >= -9223372036854775808.0 && rounded < 9223372036854775808.0)
        return static_cast<uint64_t>(static_cast<int64_t>(rounded));
    // Beyond 64 bits: the low 64 bits of an integral double (its magnitude is a multiple of 2^11+).
    const double modulo = std::fmod(std::fabs(rounded), 18446744073709551616.0);
    const uint64_t low = static_cast<uint64_t>(modulo);
    // The sign is put back by wrapping: 2^64 + 4096 leaves 4096, and -(2^64 + 4096) leaves 2^64 -
    // 4096, which is -4096 when read as signed.
    return rounded < 0 ? 0u - low : low;
}

// Compares with an absolute tolerance, so 0.1 + 0.2 and 0.3 count as equal. With a NaN on either
// side both tests fail and the result is 0.
int CompareDoubles(double a, double b) noexcept
{
    const double d = a - b;
    if (d < -Tolerance)
        return -1;
    if (d > Tolerance)
        return 1;
    return 0;
}

/** Inflates a zlib stream into `stream`, at most `maximum` bytes; throws on damaged or cut data. */
int64_t InflateZlib(const uint8_t* data, int64_t size, MStream& stream, int64_t maximum)
{
    // The zeroed structure gives zlib null allocator pointers, which select its default ones, and
    // no input yet; inflateInit looks at these fields.
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        throw MException::OpenFailure("Could not initialise the zlib decompressor.");
    // Ends the decompressor on every way out, including an exception from stream.Write.
    std::unique_ptr<z_stream, void (*)(z_stream*)> guard(&z, [](z_stream* s) { inflateEnd(s); });
    std::unique_ptr<uint8_t[]> chunk(new uint8_t[ChunkSize]);
    int64_t total = 0;
    int64_t consumed = 0;
    while (total < maximum)
    {
        if (z.avail_in == 0 && consumed < size)
        {
            // avail_in is an unsigned 32-bit count on the usual platforms, so the input is handed
            // over in pieces of at most 1 GiB; 3 GiB take three rounds of refilling.
            const int64_t piece = std::min<int64_t>(size - consumed, 1 << 30);
            z.next_in = const_cast<Bytef*>(data + consumed);
            z.avail_in = static_cast<uInt>(piece);
            consumed += piece;
        }
        // The last piece is cut to the limit: a maximum of 100000 gives 65536 and then 34464
        // bytes. Reaching the maximum ends the loop normally, even when the stream would go on,
        // and a maximum of 0 or less reads nothing.
        const int64_t want = std::min(ChunkSize, maximum - total);
        z.next_out = chunk.get();
        z.avail_out = static_cast<uInt>(want);
        const int result = inflate(&z, Z_NO_FLUSH);
        const int64_t produced = want - static_cast<int64_t>(z.avail_out);
        // Z_NEED_DICT is refused here as well, so a stream that was made with a preset dictionary
        // counts as damaged. Empty input also ends here, since inflate can make no progress on it.
        if (result != Z_OK && result != Z_STREAM_END && !(result == Z_BUF_ERROR && produced > 0))
            throw MException::StreamFailure("The zlib data is damaged.");
        if (produced > 0)
            stream.Write(chunk.get(), produced);
        total += produced;
        if (result == Z_STREAM_END)
            break;
        // All input was taken and the last call gave no output, yet the end of the stream was not
        // seen.
        if (produced == 0 && z.avail_in == 0 && consumed >= size)
            throw MException::StreamFailure("The zlib data ends early.");
    }
    return total;
}

/** Decompresses Zstandard frames into `stream`, at most `maximum` bytes; throws on damaged or cut data. */
int64_t DecompressZstd(const uint8_t* data, int64_t size, MStream& stream, int64_t maximum)
{
    std::unique_ptr<ZSTD_DCtx, size_t (*)(ZSTD_DCtx*)> context(ZSTD_createDCtx(), ZSTD_freeDCtx);
    if (!context)
        throw MException::OpenFailure("Could not initialise the Zstandard decompressor.");
    std::unique_ptr<uint8_t[]> chunk(new uint8_t[ChunkSize]);
    ZSTD_inBuffer input{data, static_cast<size_t>(size), 0};
    int64_t total = 0;
    size_t lastResult = 1;
    while (total < maximum)
    {
        const int64_t want = std::min(ChunkSize, maximum - total);
        ZSTD_outBuffer output{chunk.get(), static_cast<size_t>(want), 0};
        // The result is 0 when a frame is complete and flushed, and otherwise a hint of how much
        // more input is wanted. Input left behind a finished frame is decoded in the next rounds,
        // so frames in a row come out as one sequence of bytes.
        lastResult = ZSTD_decompressStream(context.get(), &output, &input);
        if (ZSTD_isError(lastResult))
            throw MException::StreamFailure("The Zstandard data is damaged.");
        if (output.pos > 0)
            stream.Write(chunk.get(), static_cast<long long>(output.pos));
        total += static_cast<int64_t>(output.pos);
        if (input.pos >= input.size && output.pos < output.size)
        {
            // All input is used and the decoder has nothing more: a frame left open is cut data.
            if (lastResult != 0)
                throw MException::StreamFailure("The Zstandard data ends early.");
            break;
        }
    }
    return total;
}

int64_t CopyBytes(const uint8_t* data, int64_t size, MStream& stream, int64_t maximum)
{
    // A negative maximum is raised to 0 first, because clamp requires a lower bound no greater
    // than the upper one. A size of 10 with a maximum of 4 copies 4 bytes.
    const int64_t count = std::clamp<int64_t>(size, 0, std::max<int64_t>(maximum, 0));
    for (int64_t done = 0; done < count;)
    {
        const int64_t piece = std::min(ChunkSize, count - done);
        stream.Write(data + done, piece);
        done += piece;
    }
    return count;
}

// Makes a buffer with its own copy of the bytes; the caller owns it and must delete it. When the
// allocation fails, the new object is deleted before the exception goes on. A size of 0 gives a
// buffer object without bytes, not null.
MBuffer* NewPooledBuffer(const uint8_t* data, int64_t size)
{
    auto* buffer = new MBuffer();
    try
    {
        buffer->Allocate(size);
    }
    catch (...)
    {
        delete buffer;
        throw;
    }
    if (size > 0)
        std::memcpy(buffer->GetData(), data, static_cast<size_t>(size));
    return buffer;
}

template <class T>
T ReadLittle(const MBuffer& buffer, int64_t position)
{
    // The range is checked before the bytes are touched. They are then copied rather than read
    // through a typed pointer, because a number behind a one-byte tag is often not aligned. No
    // bytes are swapped here or in WriteLittle, so both use the machine's byte order.
    buffer.EnsureAvailable(position, static_cast<int64_t>(sizeof(T)));
    T value;
    std::memcpy(&value, buffer.GetData() + position, sizeof(T));
    return value;
}

template <class T>
void WriteLittle(MStreamWriter& writer, T value)
{
    writer.Write(&value, sizeof(T));
}
} // namespace

//==============================================================================
// Construction, copying, clearing

MVariant::MVariant(float value) noexcept
{
    VariantType = TypeFloat;
    Value.I64 = 0;
    Value.F = value;
}

MVariant::MVariant(double value) noexcept
{
    VariantType = TypeDouble;
    Value.D = value;
}

MVariant::MVariant(const MVariant& source) : VariantType(source.VariantType), Value(source.Value)
{
    Text.Attach(source.Text);
    // The bytes are duplicated because each variant deletes its own buffer; a shared pointer would
    // be deleted twice.
    if (source.StoredBuffer)
        StoredBuffer = NewPooledBuffer(source.StoredBuffer->GetData(), source.StoredBuffer->GetSize());
}

MVariant& MVariant::operator=(const MVariant& source)
{
    // Without this test Clear would empty the source too, and the type, number and text would be
    // lost.
    if (this == &source)
        return *this;
    // The copy is made before this variant changes, so a failed allocation leaves it as it was.
    MBuffer* copy = nullptr;
    if (source.VariantType == TypeBuffer && source.StoredBuffer)
        copy = NewPooledBuffer(source.StoredBuffer->GetData(), source.StoredBuffer->GetSize());
    Clear();
    VariantType = source.VariantType;
    Value = source.Value;
    StoredBuffer = copy;
    if (source.VariantType == TypeString)
        Text.Attach(source.Text);
    return *this;
}

// Leaves the type tag as it is, so the caller has to set a matching one, as Clear does. Resetting
// the pointer keeps a second call from deleting the same buffer again.
void MVariant::ReleaseBuffer() noexcept
{
    delete StoredBuffer;
    StoredBuffer = nullptr;
}

void MVariant::Clear() noexcept
{
    ReleaseBuffer();
    VariantType = TypeString;
    Value.I64 = 0;
    Text.Clear();
}

bool MVariant::IsEmpty() const noexcept
{
    if (VariantType == TypeBuffer)
        return !StoredBuffer || StoredBuffer->GetSize() == 0;
    if (VariantType == TypeString)
        return Text.IsEmpty();
    // A number counts as a value even when it is 0.
    return false;
}

//==============================================================================
// Reading

int64_t MVariant::GetIntegerValue() const noexcept
{
    // Each integer is read at the width it was stored with and widened with its sign. Other types
    // give 0 here, so GetInt64, GetInt8 and GetDouble handle them in cases of their own.
    switch (VariantType)
    {
        case TypeInt64: return Value.I64;
        case TypeInt32: return Value.I32;
        case TypeInt16: return Value.I16;
        case TypeInt8: return Value.I8;
        default: return 0;
    }
}

// For wider integers and floating-point numbers this answers whether the value is non-zero: 256
// gives 1, where plain narrowing would give 0, and 0.4 gives 1 as well. An 8-bit value is returned
// unchanged, and a text is parsed and cut to its low 8 bits, so "256" gives 0.
int8_t MVariant::GetInt8() const noexcept
{
    switch (VariantType)
    {
        case TypeInt64:
        case TypeInt32:
        case TypeInt16: return GetIntegerValue() != 0 ? 1 : 0;
        case TypeInt8: return Value.I8;
        case TypeFloat:
        case TypeDouble: return std::fabs(GetDouble()) >= Tolerance ? 1 : 0;
        case TypeString: return static_cast<int8_t>(ParseWrapped(Text));
        default: return 0;
    }
}

int16_t MVariant::GetInt16() const noexcept
{
    // Keeps the low 16 bits of the 64-bit reading instead of limiting the range: 65537 gives 1 and
    // 40000 gives -25536. GetInt32 does the same with 32 bits.
    return static_cast<int16_t>(GetInt64());
}

int32_t MVariant::GetInt32() const noexcept
{
    return static_cast<int32_t>(GetInt64());
}

int64_t MVariant::GetInt64() const noexcept
{
    switch (VariantType)
    {
        case TypeInt64:
        case TypeInt32:
        case TypeInt16:
        case TypeInt8: return GetIntegerValue();
        case TypeFloat:
        // Numbers are rounded but texts are cut at the point: the double 2.7 gives 3, the text
        // "2.7" gives 2. Halves go to the even neighbour, so 2.5 gives 2 and 3.5 gives 4.
        case TypeDouble: return static_cast<int64_t>(RoundWrapped(GetDouble()));
        case TypeString: return static_cast<int64_t>(ParseWrapped(Text));
        default: return 0;
    }
}

double MVariant::GetDouble() const noexcept
{
    switch (VariantType)
    {
        case TypeInt64:
        case TypeInt32:
        case TypeInt16:
        // A double holds integers exactly up to 2^53; beyond that the nearest one is returned, so
        // 9007199254740993 reads as 9007199254740992.
        case TypeInt8: return static_cast<double>(GetIntegerValue());
        case TypeFloat: return static_cast<double>(Value.F);
        case TypeDouble: return Value.D;
        case TypeString:
            try
            {
                return Text.GetDouble();
            }
            catch (...)
            {
                // The text readers never fail: an allocation failure while parsing reads as 0.
                return 0.0;
            }
        default: return 0.0;
    }
}

MStringT<60> MVariant::GetString() const
{
    MStringT<60> result;
    switch (VariantType)
    {
        case TypeInt64:
        case TypeInt32:
        case TypeInt16:
        case TypeInt8: result = MStringT<60>(static_cast<long long>(GetIntegerValue())); break;
        // A float is written with 6 decimals and a double with 12, so the text can hold less than
        // the stored number.
        case TypeFloat: result.InitializeFloat(static_cast<double>(Value.F), 6); break;
        case TypeDouble: result.InitializeFloat(Value.D, 12); break;
        case TypeString: result.Attach(Text); break;
        // The stored bytes are encoded as they are, still compressed if they were. The text does
        // not carry the compression flag, so GetBuffer has to tell the format of such a text from
        // its bytes.
        case TypeBuffer:
        {
            MMemoryStream stream;
            if (StoredBuffer && StoredBuffer->GetSize() > 0)
                stream.Attach(StoredBuffer->GetData(), StoredBuffer->GetSize());
            result = stream.GetBASE64String(1, 1);
            break;
        }
        default: break;
    }
    return result;
}

//==============================================================================
// Changing

void MVariant::AppendString(const MStringT<60>& text)
{
    // A value of another type is replaced, not converted: appending "a" to the number 5 gives "a",
    // not "5a".
    if (VariantType != TypeString)
    {
        Clear();
        Text.Attach(text);
        return;
    }
    Text << text;
}

void MVariant::SetBuffer(const void* data, int64_t length, bool compress)
{
    // The old value goes first, so `data` must not point into this variant's own buffer. When a
    // later step throws, the variant stays an empty text.
    Clear();
    // No bytes leave an empty text, not a variant of the buffer type; IsEmpty is true for either.
    if (length <= 0)
        return;
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (!compress)
    {
        StoredBuffer = NewPooledBuffer(bytes, length);
        Value.Flag = CompressionNone;
        VariantType = TypeBuffer;
        return;
    }
    std::unique_ptr<ZSTD_CCtx, size_t (*)(ZSTD_CCtx*)> context(ZSTD_createCCtx(), ZSTD_freeCCtx);
    if (!context)
        throw MException::OpenFailure("Could not initialise the Zstandard compressor.");
    ZSTD_CCtx_setParameter(context.get(), ZSTD_c_compressionLevel, 5);
    // A window of 2^16 bytes limits the history a decoder must keep to 64 KiB; repetitions farther
    // apart than that are not used.
    ZSTD_CCtx_setParameter(context.get(), ZSTD_c_windowLog, 16);
    auto* buffer = new MBuffer();
    try
    {
        // ZSTD_compressBound is the worst case for this length, so the compressor cannot run out
        // of room, even on data that does not shrink.
        buffer->Allocate(static_cast<int64_t>(ZSTD_compressBound(static_cast<size_t>(length))));
        const size_t written = ZSTD_compress2(context.get(), buffer->GetData(), static_cast<size_t>(buffer->GetSize()), bytes,
                                              static_cast<size_t>(length));
        if (ZSTD_isError(written))
            throw MException::StreamFailure("Zstandard compression failed.");
        // Cuts the buffer to the bytes really written, which relies on Allocate keeping the
        // existing content. The size matters later: Save writes that many bytes, and the decoder
        // would take a leftover tail for more input.
        buffer->Allocate(static_cast<int64_t>(written));
    }
    catch (...)
    {
        delete buffer;
        throw;
    }
    StoredBuffer = buffer;
    Value.I64 = 0;
    Value.Flag = CompressionZstd;
    VariantType = TypeBuffer;
}

// Writes the bytes to `stream` and returns their number, at most `maximum` counted after
// decompression. A buffer is decoded as its own flag says; `decompress` and `binarized` affect
// texts alone. Numbers are refused.
int64_t MVariant::GetBuffer(MStream& stream, bool decompress, bool binarized, int64_t maximum) const
{
    if (VariantType >= TypeInt64 && VariantType <= TypeDouble)
        throw MException::General("Not a buffer variant.");
    if (VariantType == TypeBuffer)
    {
        if (!StoredBuffer)
            return 0;
        const uint8_t* data = StoredBuffer->GetData();
        const int64_t size = StoredBuffer->GetSize();
        // These decoders write straight to `stream`, so the pieces before a damaged place have
        // already been written when the exception comes.
        switch (Value.Flag)
        {
            case CompressionZlib: return InflateZlib(data, size, stream, maximum);
            case CompressionZstd: return DecompressZstd(data, size, stream, maximum);
            default: return CopyBytes(data, size, stream, maximum);
        }
    }

    MMemoryStream decoded;
    decoded.WriteBinarizedBASE64String(Text, binarized ? 1 : 0);
    const uint8_t* data = decoded.GetData();
    const int64_t size = decoded.GetSize();
    if (!decompress)
        return CopyBytes(data, size, stream, maximum);

    // Each attempt fills a memory stream first, so a failed attempt writes nothing to `stream`.
    const bool zstdFrame = size > 3 && data[0] == 0x28 && data[1] == 0xB5 && data[2] == 0x2F && data[3] == 0xFD;
    if (zstdFrame)
    {
        try
        {
            MMemoryStream plain;
            DecompressZstd(data, size, plain, maximum);
            return CopyBytes(plain.GetData(), plain.GetSize(), stream, maximum);
        }
        catch (MException&)
        {
        }
    }
    // Data without the Zstandard mark is tried as zlib, and a failure is the normal outcome for an
    // uncompressed value. Just MException is caught; other exceptions, such as a failed standard
    // allocation, reach the caller.
    try
    {
        MMemoryStream plain;
        InflateZlib(data, size, plain, maximum);
        return CopyBytes(plain.GetData(), plain.GetSize(), stream, maximum);
    }
    catch (MException&)
    {
    }
    // Bytes that announce a Zstandard frame but that neither decoder reads are damaged data, not
    // a plain value: handing them out as the value would report a failure as success.
    if (zstdFrame)
        throw MException::General(MStringT<60>::FromStaticText("Value doesn't have correct format."));
    return CopyBytes(data, size, stream, maximum);
}

//==============================================================================
// Ordering

int MVariant::Compare(const MVariant& other) const
{
    if (VariantType == other.VariantType)
    {
        switch (VariantType)
        {
            case TypeInt64:
            case TypeInt32:
            case TypeInt16:
            case TypeInt8:
            {
                // A 32-bit difference would wrap for values far apart; the sign is taken in 64 bits.
                const int64_t a = GetIntegerValue();
                const int64_t b = other.GetIntegerValue();
                return a < b ? -1 : (a > b ? 1 : 0);
            }
            case TypeFloat: return CompareDoubles(static_cast<double>(Value.F - other.Value.F), 0.0);
            case TypeDouble: return CompareDoubles(Value.D, other.Value.D);
            case TypeString: return CompareStringsCS(Text, 0, other.Text, 0, INT_MAX);
            case TypeBuffer:
            {
                const int64_t a = StoredBuffer ? StoredBuffer->GetSize() : 0;
                const int64_t b = other.StoredBuffer ? other.StoredBuffer->GetSize() : 0;
                // Size decides before content: two bytes FF FF come before three bytes 00 00 00.
                // The bytes are compared as stored, without decompressing or looking at the flags.
                // For equal sizes the result is memcmp's, so callers should use its sign and not
                // expect exactly -1 or 1.
                if (a != b)
                    return a < b ? -1 : 1;
                if (a == 0)
                    return 0;
                return std::memcmp(StoredBuffer->GetData(), other.StoredBuffer->GetData(), static_cast<size_t>(a));
            }
            default: return 0;
        }
    }
    // Numbers of different types meet as doubles, so the integer 5 equals the double 5.0. The test
    // relies on the numeric types being numbered from 0 up to just below TypeString.
    if (VariantType < TypeString && other.VariantType < TypeString && VariantType >= 0 && other.VariantType >= 0)
        return CompareDoubles(GetDouble(), other.GetDouble());
    // Any other mixture is compared by its text form: the integer 5 equals the text "5", and a
    // buffer takes part as its BASE64 text.
    const MStringT<60> a = GetString();
    const MStringT<60> b = other.GetString();
    return CompareStringsCS(a, 0, b, 0, INT_MAX);
}

//==============================================================================
// Binary record

void MVariant::Save(MStreamWriter& writer) const
{
    switch (VariantType)
    {
        case TypeInt64:
        case TypeInt32:
        case TypeInt16:
        case TypeInt8:
        {
            // The narrowest record that holds the value is chosen, so the value survives but the
            // type may not: a 64-bit 300 is written with tag '2' and loads as a 16-bit integer.
            const int64_t value = GetIntegerValue();
            if (VariantType == TypeInt8 || (value >= INT8_MIN && value <= INT8_MAX))
            {
                writer.WriteByte('1');
                WriteLittle(writer, static_cast<int8_t>(value));
            }
            else if (value >= INT16_MIN && value <= INT16_MAX)
            {
                writer.WriteByte('2');
                WriteLittle(writer, static_cast<int16_t>(value));
            }
            else if (value >= INT32_MIN && value <= INT32_MAX)
            {
                writer.WriteByte('4');
                WriteLittle(writer, static_cast<int32_t>(value));
            }
            else
            {
                writer.WriteByte('8');
                WriteLittle(writer, value);
            }
            break;
        }
        case TypeFloat:
            writer.WriteByte('f');
            WriteLittle(writer, Value.F);
            break;
        case TypeDouble:
            writer.WriteByte('d');
            WriteLittle(writer, Value.D);
            break;
        case TypeString:
        {
            // A text of the Borrowed kind counts as one byte per character without a scan. Other
            // texts are searched until the first code of 256 or more, which calls for the UTF-8
            // record.
            bool narrow = Text.GetKind() == MStringKind::Borrowed || Text.IsEmpty();
            if (!narrow)
            {
                narrow = true;
                for (int i = 0; i < Text.GetLength() && narrow; ++i)
                    narrow = Text.GetAt(i).Code < 256;
            }
            if (narrow)
            {
                writer.WriteByte('s');
                for (int i = 0; i < Text.GetLength(); ++i)
                    writer.WriteByte(static_cast<uint8_t>(Text.GetAt(i).Code));
                writer.WriteByte(0);
            }
            else
            {
                // The characters that stand for raw bytes as the characters they are: Load decodes
                // UTF-8, in which a raw byte would be another character or none.
                const MBuffer bytes = MEncoding::UTF8Codec::EncodeCharacters(Text.GetCharacters(), Text.GetLength(), 0,
                                                                             MEncoding::UTF8Codec::CarriedBytes::AsCharacters);
                writer.WriteByte('u');
                // The length counts encoded bytes, not characters: a single Greek letter is stored
                // with length 2. Load steps over the payload by this number.
                WriteLittle(writer, static_cast<int32_t>(bytes.GetSize()));
                writer.Write(bytes.GetData(), bytes.GetSize());
            }
            break;
        }
        case TypeBuffer:
        {
            // Both tables are indexed by the compression flag, in the order none, zlib, Zstandard;
            // Load maps the letters back and has to agree. Capital letters announce an 8-byte
            // length, small ones a 4-byte length.
            static constexpr char SmallTags[3] = {'b', 'z', 'x'};
            static constexpr char LargeTags[3] = {'B', 'Z', 'X'};
            const int flag = Value.Flag <= CompressionZstd ? Value.Flag : 0;
            const int64_t size = StoredBuffer ? StoredBuffer->GetSize() : 0;
            if (size <= INT32_MAX)
            {
                writer.WriteByte(static_cast<uint8_t>(SmallTags[flag]));
                WriteLittle(writer, static_cast<int32_t>(size));
            }
            else
            {
                writer.WriteByte(static_cast<uint8_t>(LargeTags[flag]));
                WriteLittle(writer, size);
            }
            if (size > 0)
                writer.Write(StoredBuffer->GetData(), size);
            break;
        }
        default: writer.WriteByte('!'); break;
    }
}

int64_t MVariant::Load(const MBuffer& buffer, int64_t position)
{
    // The old value is gone even when reading fails. The cleared type is already the text type,
    // which is why the two text cases below set no type.
    Clear();
    const uint8_t tag = ReadLittle<uint8_t>(buffer, position);
    ++position;
    switch (tag)
    {
        case '1':
            SetNumber(TypeInt8, ReadLittle<int8_t>(buffer, position));
            return position + 1;
        case '2':
            SetNumber(TypeInt16, ReadLittle<int16_t>(buffer, position));
            return position + 2;
        case '4':
            SetNumber(TypeInt32, ReadLittle<int32_t>(buffer, position));
            return position + 4;
        case '8':
            SetNumber(TypeInt64, ReadLittle<int64_t>(buffer, position));
            return position + 8;
        case 'f':
            VariantType = TypeFloat;
            Value.I64 = 0;
            Value.F = ReadLittle<float>(buffer, position);
            return position + 4;
        case 'd':
            VariantType = TypeDouble;
            Value.D = ReadLittle<double>(buffer, position);
            return position + 8;
        case 's':
        {
            const int64_t length = buffer.GetStringLength(position);
            if (length > INT_MAX - 1)
                throw MException::General("Data range not available.");
            Text = MStringT<24>(reinterpret_cast<const char*>(buffer.GetData() + position), static_cast<int>(length));
            // The extra 1 steps over the closing zero: "abc" starting at position 10 has its zero
            // at 13, and the next record starts at 14.
            return position + length + 1;
        }
        case 'u':
        {
            const int32_t count = ReadLittle<int32_t>(buffer, position);
            position += 4;
            // The payload must lie within the buffer before memchr and the decoder go through it.
            buffer.EnsureAvailable(position, count);
            // The writer stores such a text as its UTF-8, which holds no zero byte: any other
            // bytes are damage, which decoding would drop or replace and the next save would keep.
            const uint8_t* const bytes = buffer.GetData() + position;
            MStringT<60> text;
            if (std::memchr(bytes, 0, static_cast<size_t>(count)) != nullptr || !MEncoding::UTF8Codec::DecodeWellFormed(bytes, count, text))
                throw MException::General("A text of the data is not UTF-8.");
            Text.Attach(text);
            return position + count;
        }
        case 'b':
        case 'z':
        case 'x':
        case 'B':
        case 'Z':
        case 'X':
        {
            int64_t size;
            if (tag == 'b' || tag == 'z' || tag == 'x')
            {
                // Widening keeps the sign, so a negative 4-byte size is still negative at the
                // check below.
                size = ReadLittle<int32_t>(buffer, position);
                position += 4;
            }
            else
            {
                size = ReadLittle<int64_t>(buffer, position);
                position += 8;
            }
            // Checked against what is left first, so a huge size cannot overflow the range test.
            if (size < 0 || size > buffer.GetSize() - position)
                throw MException::General("Data range not available.");
            buffer.EnsureAvailable(position, size);
            // The bytes are taken over without decompressing, so damage inside compressed data
            // shows up in GetBuffer, not here. The type changes after the copy succeeded; a failed
            // allocation leaves the empty text.
            StoredBuffer = NewPooledBuffer(buffer.GetData() + position, size);
            VariantType = TypeBuffer;
            Value.I64 = 0;
            Value.Flag = (tag == 'b' || tag == 'B') ? CompressionNone : ((tag == 'z' || tag == 'Z') ? CompressionZlib : CompressionZstd);
            return position + size;
        }
        default:
            throw MException::General("Unknown variant type.");
    }
}
