#pragma once

#include "kernel/MChar.h"
#include "kernel/MString.h"

#include <concepts>
#include <cstdint>
#include <type_traits>

//==============================================================================
/**
 * A staging buffer that appends characters to a string in batches: characters are collected
 * here and written to the target with one resize and one copy per batch of up to 255.
 * Users call Flush() once more at the end. The builder refers to its target; the target must
 * outlive it.
 */
class MStringBuilder
{
public:
    /** A builder that appends to `target`. */
    explicit MStringBuilder(MStringT<60>& target) noexcept : Target(&target), Count(0) {}

    MStringBuilder(const MStringBuilder&) = delete;
    MStringBuilder& operator=(const MStringBuilder&) = delete;

    /** Collects one character; the 255th collected character flushes the batch. */
    void Add(MChar c)
    {
        Buffer[Count++] = c;
        if (Count == Capacity)
            Flush();
    }

    /**
     * Appends the collected characters before the first zero character to the target
     * (nothing when the first one is zero) and empties the buffer.
     */
    void Flush();

    /** The number of characters collected and not yet flushed. */
    int GetCount() const noexcept { return Count; }

private:
    static constexpr int Capacity = 255;

    MStringT<60>* Target;
    MChar Buffer[Capacity + 1];
    int32_t Count;
};

//==============================================================================
/**
 * Builds a text from a template with numbered placeholders and one `arg` call per value:
 * `MStringT<60>::Format("{1} of {0}").arg(7).arg(3)` gives "3 of 7".
 *
 * The template is parsed once, at construction, into its literal text and a table of
 * placeholder positions; each `arg` inserts one value at its placeholder. The first `arg` fills
 * {0}, the second {1}, and so on, wherever they stand in the template.
 *
 * Template grammar: "{{" writes '{'; '}' followed by a character writes that character; '{'
 * opens a placeholder: an index (0 to 31: up to three characters of '-' and digits), then
 * options up to '}': ' ' or '0' sets the fill and is followed by the width (up to two
 * characters of '-' and digits), '.' is followed by the decimals, '+' asks for a plus sign, 'x'
 * for hexadecimal; any other character is skipped, so "{0:02}" is zero fill width 2 while in
 * "{0:5}" the 5 is skipped. A template that ends inside a placeholder throws MException
 * "Formatting string ends in an argument specification." (code 0).
 *
 * Placeholders with an index outside 0 to 31 receive nothing; `arg` calls beyond the highest
 * index, or for an index the template lacks, change nothing. When an index occurs twice only
 * its last place receives the value.
 *
 * A formatter is a temporary of one thread; it allocates nothing besides its result text.
 */
class MStringFormatter
{
public:
    /** Number of placeholder records (indices 0 to 31). */
    static constexpr int MaxPlaceholders = 32;

    /** Flag bits of a record. */
    enum : uint8_t
    {
        FlagHexadecimal = 0x01,
        FlagPlus = 0x02,
    };

    /** Where and how one placeholder's argument is inserted. */
    struct Record
    {
        /** Index in the result where the argument goes; −1 while the template has not named it. */
        int32_t Position;
        /** FlagHexadecimal, FlagPlus. */
        uint8_t Flags;
        /** Number width for integers (fill characters put in front); 0 or below adds nothing. */
        int8_t Width;
        /** Fill character for the width, ' ' or '0'. */
        uint8_t Fill;
        /** Decimals of a floating-point argument (see MStringT::InitializeFloat). */
        int8_t Decimals;
        /** How many placeholders already stood at the same position when this one was read. */
        int8_t Order;
    };

    /** Parses the template. Throws MException when the template ends inside a placeholder. */
    explicit MStringFormatter(const MStringT<60>& templateText);

    /** Copies the records and counters and attaches the result text. */
    MStringFormatter(const MStringFormatter&) = default;
    MStringFormatter& operator=(const MStringFormatter&) = default;

    //==============================================================================
    // Arguments: each fills the next placeholder and returns this formatter for chaining.

    /** Inserts the text unchanged (width, fill, decimals and flags do not apply). */
    MStringFormatter& arg(const MStringT<60>& text);

    /** Inserts the text unchanged. */
    template <int M>
    MStringFormatter& arg(const MStringT<M>& text)
    {
        return InsertText(text);
    }

    /** Inserts the one character c; a zero character is inserted as a blank. */
    MStringFormatter& argchar(MChar c);

    /**
     * Inserts "+" when v > 0 and the plus flag is set, then the digits of v in base 16 (upper
     * case) with the hexadecimal flag, else base 10, with the record's width and fill; a minus
     * sign stands before the fill.
     */
    MStringFormatter& arg(long long v);

    /** The same for an unsigned value; the "+" appears when v != 0 and the plus flag is set. */
    MStringFormatter& arg(unsigned long long v);

    /**
     * Inserts "+" when x > 1e-10 and the plus flag is set, then the text of x with the record's
     * decimals (MStringT::InitializeFloat); width, fill and the hexadecimal flag do not apply.
     */
    MStringFormatter& arg(double x);

    /** Any other integer type is formatted as a 64-bit signed or unsigned integer. */
    template <MStringDetail::NumberType T>
    MStringFormatter& arg(T v)
    {
        if constexpr (std::is_signed_v<T>)
            return arg(static_cast<long long>(v));
        else
            return arg(static_cast<unsigned long long>(v));
    }

    //==============================================================================
    // Result

    /** The text built so far: the template's literal text with the arguments given so far. */
    const MStringT<60>& GetResult() const noexcept { return Result; }

    /** The finished text. */
    operator MStringT<60>() const { return Result; }

    /** The record of placeholder index i (0 to 31). */
    const Record& GetRecord(int i) const noexcept { return Records[i]; }

    /** The highest placeholder index seen in the template plus one. */
    int GetCount() const noexcept { return Count; }

private:
    template <class C>
    void Parse(const C* text);

    /** The record the next `arg` fills, or null when it has no place in the result. */
    Record* NextRecord() noexcept;

    /** Inserts text at the next record's position and moves the later positions. */
    template <int M>
    MStringFormatter& InsertText(const MStringT<M>& text);

    Record Records[MaxPlaceholders];
    MStringT<60> Result;
    int32_t Count;
    int32_t Next;
};

//==============================================================================
// Members of MStringT that need the complete formatter.

template <int N>
MStringFormatter MStringT<N>::Format(const MStringT<60>& templateText)
{
    return MStringFormatter(templateText);
}

template <int N>
MStringT<N>& MStringT<N>::operator=(const MStringFormatter& formatter)
{
    Attach(formatter.GetResult());
    return *this;
}

//==============================================================================

inline MStringFormatter::Record* MStringFormatter::NextRecord() noexcept
{
    if (Next >= Count)
        return nullptr;
    Record& record = Records[Next];
    return record.Position < 0 ? nullptr : &record;
}

template <int M>
MStringFormatter& MStringFormatter::InsertText(const MStringT<M>& text)
{
    Record* record = NextRecord();
    if (record != nullptr)
    {
        const int32_t position = record->Position;
        Result.InsertT(position, text);
        const int32_t inserted = text.GetLength();
        // Later placeholders move; of those at the same place, the ones written later in the
        // template move, so "{0}{1}" keeps template order and "{1}{0}" reverses it.
        for (int j = Next + 1; j < Count; ++j)
        {
            Record& other = Records[j];
            if ((other.Position == position && record->Order < other.Order) || other.Position > position)
                other.Position += inserted;
        }
    }
    ++Next;
    return *this;
}

inline MStringFormatter& MStringFormatter::arg(const MStringT<60>& text)
{
    return InsertText(text);
}
