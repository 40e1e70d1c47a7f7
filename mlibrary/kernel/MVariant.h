#pragma once

// The typed value of the library: one of six numbers, a text or a byte buffer (optionally held
// compressed), with conversions, an ordering and a compact tagged binary record.

#include "kernel/MKernelForward.h"
#include "kernel/MString.h"

#include <cstdint>
#include <cstring>

/**
 * A value of one of eight kinds (see Type). The empty variant is an empty text. Copies are deep:
 * a copied buffer variant owns a private copy of the bytes (taken from the buffer pool). A move
 * hands text and buffer over without copying them. A variant takes no lock; it belongs to its
 * element or caller.
 */
class MVariant
{
public:
    /** Type codes, as stored in the type field and chosen by the binary record's tag. */
    enum Type : int32_t
    {
        TypeInt64 = 0,
        TypeInt32 = 1,
        TypeInt16 = 2,
        TypeInt8 = 3,
        TypeFloat = 4,
        TypeDouble = 5,
        TypeString = 6,
        TypeBuffer = 7,
    };

    /** How the bytes of a buffer variant are held. */
    enum Compression : uint8_t
    {
        CompressionNone = 0,
        CompressionZlib = 1,
        CompressionZstd = 2,
    };

    //==============================================================================
    // Construction, copying, clearing

    /** The empty variant (an empty text). */
    MVariant() noexcept = default;
    MVariant(int64_t value) noexcept { SetNumber(TypeInt64, value); }
    MVariant(long long value) noexcept { SetNumber(TypeInt64, static_cast<int64_t>(value)); }
    MVariant(int32_t value) noexcept { SetNumber(TypeInt32, value); }
    MVariant(int16_t value) noexcept { SetNumber(TypeInt16, value); }
    MVariant(int8_t value) noexcept { SetNumber(TypeInt8, value); }
    /** A boolean is the 8-bit integer 0 or 1. */
    MVariant(bool value) noexcept { SetNumber(TypeInt8, value ? 1 : 0); }
    MVariant(float value) noexcept;
    MVariant(double value) noexcept;
    /** The text type holding the string (shared or copied as MStringT::Attach does). */
    template <int M>
    MVariant(const MStringT<M>& text) { Text.Attach(text); }
    /** The text type taking the string's text as it is (no copy, no new reference); `text` becomes empty. */
    MVariant(MStringT<24>&& text) noexcept : Text(static_cast<MStringT<24>&&>(text)) {}
    /** The text type holding a copy of a zero-terminated 8-bit text. */
    MVariant(const char* text) : Text(text, static_cast<int>(std::strlen(text))) {}
    /** The text type holding a copy of `count` 8-bit characters (each byte widened as Latin-1). */
    MVariant(const char* text, int count) : Text(text, count) {}
    /** The text type holding a copy of `count` UTF-16 code units. */
    MVariant(const char16_t* text, int count) : Text(text, count) {}

    /** Copies type and value; the text is attached; a buffer is copied into a new pooled buffer. */
    MVariant(const MVariant& source);
    /** Clear(), then as the copy constructor; assigning a variant to itself changes nothing. */
    MVariant& operator=(const MVariant& source);
    /** Takes type, value, text and buffer as they are; the source becomes the empty variant. */
    MVariant(MVariant&& source) noexcept
        : VariantType(source.VariantType), Value(source.Value), StoredBuffer(source.StoredBuffer),
          Text(static_cast<MStringT<24>&&>(source.Text))
    {
        source.Forget();
    }
    /** Clear(), then as the move constructor; moving a variant into itself changes nothing. */
    MVariant& operator=(MVariant&& source) noexcept
    {
        if (this != &source)
        {
            Clear();
            VariantType = source.VariantType;
            Value = source.Value;
            Text = static_cast<MStringT<24>&&>(source.Text);
            StoredBuffer = source.StoredBuffer;
            source.Forget();
        }
        return *this;
    }
    ~MVariant()
    {
        if (StoredBuffer)
            ReleaseBuffer();
    }

    /** Becomes the empty text; the buffer goes back to the pool. */
    void Clear() noexcept;

    /** Buffer: size 0; text: length 0; numbers: never empty. */
    bool IsEmpty() const noexcept;

    /** The type code. */
    int32_t GetType() const noexcept { return VariantType; }

    /** The text of a text variant where it is held (no copy), or null for every other type. */
    const MStringT<24>* GetText() const noexcept { return VariantType == TypeString ? &Text : nullptr; }

    /** The compression flag of a buffer variant (0 for every other type). */
    uint8_t GetCompression() const noexcept { return VariantType == TypeBuffer ? Value.Flag : 0; }

    /** The stored bytes of a buffer variant (compressed when held compressed), or null. */
    const MBuffer* GetStoredBuffer() const noexcept { return StoredBuffer; }

    //==============================================================================
    // Reading

    /** The boolean reading of wider types (1 when non-zero), an 8-bit value or a parsed text. Never throws. */
    int8_t GetInt8() const noexcept;
    int16_t GetInt16() const noexcept;
    int32_t GetInt32() const noexcept;
    /**
     * The 64-bit reading. Floating values are rounded to the nearest integer (ties to even) in the
     * full 64-bit range; values beyond it keep their low 64 bits.
     */
    int64_t GetInt64() const noexcept;
    float GetFloat() const noexcept { return static_cast<float>(GetDouble()); }
    /** Numbers converted; a text read as a decimal number (a comma counts as the point); 0 otherwise. */
    double GetDouble() const noexcept;

    /**
     * The text form: decimal integers, a float with six decimals, a double with twelve significant
     * digits (printf "%.12g"), the text itself, or "$" + Base64 of a buffer's stored bytes.
     */
    MStringT<60> GetString() const;

    /** Assigns GetString() to `text`. */
    template <int M>
    void Get(MStringT<M>& text) const
    {
        text = GetString();
    }

    //==============================================================================
    // Changing

    /** A text variant appends `text`; any other becomes a text holding it. */
    void AppendString(const MStringT<60>& text);

    /**
     * Clear(), then (length > 0) a buffer variant: with `compress` one Zstandard frame of the bytes
     * (level 5, window log 16), kept even when larger than the input; otherwise a copy.
     */
    void SetBuffer(const void* data, int64_t length, bool compress);

    /**
     * Writes the variant's bytes to `stream` (at most `maximum`) and returns the count. A buffer:
     * its bytes, decompressed when held compressed. A text: decoded as Base64 ("$" + Base64 or hexadecimal
     * pairs with `binarized`); with `decompress`, Zstandard or zlib data in it is decompressed when it
     * decodes (otherwise the decoded bytes are copied). Numbers throw "Not a buffer variant.".
     * Damaged compressed data of a buffer variant throws MException (code 256).
     */
    int64_t GetBuffer(MStream& stream, bool decompress, bool binarized, int64_t maximum) const;

    //==============================================================================
    // Ordering

    /**
     * Negative, zero or positive. Same numeric types by value (floating ones within 1e-10),
     * texts case-sensitively, buffers by size then bytes; mixed numeric types as doubles; any
     * other mix by the text forms.
     */
    int Compare(const MVariant& other) const;

    //==============================================================================
    // Binary record

    /**
     * Appends the tagged record (one tag byte and a little-endian payload). A text comes back
     * from Load as it is unless it holds U+0000 (which ends an 's' record, and makes Load refuse
     * a 'u' one) or an unpaired surrogate (which UTF-8 cannot hold); MBX refuses such texts
     * before writing them.
     */
    void Save(MStreamWriter& writer) const;

    /**
     * Reads a record from `buffer` at `position` and returns the position after it. Throws
     * "Unknown variant type." for an unknown tag, "Data range not available." (or the
     * GetStringLength message) for a record that does not fit the buffer, and "A text of the
     * data is not UTF-8." for a 'u' record whose bytes are not UTF-8 throughout or hold a zero
     * byte (damage, which decoding would otherwise drop or replace); the variant's content is
     * then unspecified.
     */
    int64_t Load(const MBuffer& buffer, int64_t position);

private:
    void SetNumber(int32_t type, int64_t value) noexcept
    {
        VariantType = type;
        Value.I64 = value;
    }
    void ReleaseBuffer() noexcept;
    /** Becomes the empty variant without releasing anything (what it held now belongs to another). */
    void Forget() noexcept
    {
        VariantType = TypeString;
        Value.I64 = 0;
        StoredBuffer = nullptr;
    }
    /** The value of a numeric type as a 64-bit integer (floating types not handled). */
    int64_t GetIntegerValue() const noexcept;

    union ValueField
    {
        int64_t I64;
        int32_t I32;
        int16_t I16;
        int8_t I8;
        float F;
        double D;
        uint8_t Flag;
    };

    int32_t VariantType = TypeString;
    ValueField Value{0};
    // Before the text, so that what destroying a variant reads (the buffer, the text's kind) lies
    // together at its start (see MAttribute).
    MBuffer* StoredBuffer = nullptr;
    MStringT<24> Text;
};

template <int N>
MStringT<N>& MStringT<N>::operator=(const MVariant& variant)
{
    return *this = variant.GetString();
}
