#pragma once

#include "kernel/MString.h"

#include <cstdint>

/**
 * Reads values out of a text by a template in the formatter's "{0}" grammar (see
 * MStringFormatter): `MStringScanner("{0},{1}", text).arg(x).arg(y)`.
 *
 * The constructor matches the template against the text once and cuts out each placeholder's
 * text; each `arg` then converts the next value (index order) into the variable's type.
 * Matching rules: a placeholder's value runs up to the next template character when that is
 * above code 32, else up to the next character of code 32 or below (or the text end); a run
 * of white space in the template matches a run in the text; other characters must match
 * exactly; "{{" matches '{', and '}' followed by a character matches that character.
 *
 * A text that does not fit stops the scan silently: variables of placeholders the scan did not
 * reach keep their values. Placeholders with an index outside 0 to 31 are matched but deliver
 * nothing. A template that ends inside a placeholder throws MException "Formatting string ends
 * in an argument specification." (code 0).
 *
 * A scanner is a temporary of one thread.
 */
class MStringScanner
{
public:
    /** Number of value slots (indices 0 to 31). */
    static constexpr int MaxPlaceholders = 32;

    /** Flag bits of a value (options 'x' and '+'). */
    enum : uint8_t
    {
        FlagHexadecimal = 0x01,
        FlagPlus = 0x02,
    };

    /** Scans `text` by the template. Throws MException when the template ends inside a placeholder. */
    MStringScanner(const MStringT<60>& templateText, const MStringT<60>& text);

    MStringScanner(const MStringScanner&) = delete;
    MStringScanner& operator=(const MStringScanner&) = delete;

    //==============================================================================
    // Values: each reads the next value, if the scan reached it, and returns this scanner.

    /**
     * An optional '-' and decimal digits (hexadecimal digits with option x), up to the first
     * other character; no digits give 0. Nothing changes when the scan did not reach the value.
     */
    MStringScanner& arg(long long& value);

    /**
     * The same in 32 bits (the arithmetic wraps), except that a value of which not a single
     * character could be read (a lone '-' counts as read) sets the variable to 0 and ends the
     * delivery of this and every later value.
     */
    MStringScanner& arg(int& value);

    /** As arg(int&), in 16 bits. */
    MStringScanner& arg(short& value);

    /** As arg(int&), in 8 bits. */
    MStringScanner& arg(char& value);

    /** The number the value spells (MStringT::GetDouble: a comma counts as a decimal point). */
    MStringScanner& arg(double& value);

    /** As arg(double&), narrowed to float. */
    MStringScanner& arg(float& value);

    //==============================================================================
    // State

    /** The number of placeholders that received a value (lowered by a failed 8- to 32-bit read). */
    int GetFound() const noexcept { return Found; }

    /** The highest placeholder index of the template plus one. */
    int GetCount() const noexcept { return Count; }

    /** The text cut out for placeholder index i (0 to 31); empty when the scan did not reach it. */
    const MStringT<60>& GetValueText(int i) const noexcept { return Values[i].Text; }

private:
    struct Value
    {
        MStringT<60> Text;
        uint8_t Flags = 0;
    };

    /** Reads the next value as an integer; returns false when not a single character was read. */
    bool ReadInteger(unsigned long long& result) const;

    /** True when the next `arg` has a value to read. */
    bool HasNext() const noexcept { return Next < Found && Next < MaxPlaceholders; }

    /** The narrow reads: converts, or ends all further delivery when nothing could be read. */
    template <class T>
    MStringScanner& ReadNarrow(T& value);

    Value Values[MaxPlaceholders];
    MStringT<60> Text;
    int32_t Found;
    int32_t Count;
    int32_t Next;
};
