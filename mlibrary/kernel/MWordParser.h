#pragma once

// Tokenizer under the markup parser: reads its input line by line, classifies characters through
// a table its user fills, and hands out words, special characters and runs of text.

#include "kernel/MEncoding.h"
#include "kernel/MKernelForward.h"
#include "kernel/MString.h"

#include <cstdint>

/**
 * Splits text into words, separators and special characters. The input is either a buffered
 * reader over a stream (lines decoded by a codec that may be exchanged between lines) or one
 * string given in advance. A line end always separates words. The reader and codec are not owned
 * and must outlive the parser. Not copyable; one thread at a time.
 */
class MWordParser
{
public:
    /** Character classes of the table. */
    enum CharClass : uint8_t
    {
        ClassWord = 0,
        ClassSeparator = 1,
        ClassSpecial = 2,
    };

    /** A parser over the lines of `reader`, decoded by `codec` (UTF-8 when null). All table entries start as word characters. */
    MWordParser(MStreamReader* reader, MEncoding::Codec* codec);

    /** A parser over `text` alone (no further lines). */
    explicit MWordParser(const MStringT<60>& text);

    MWordParser(const MWordParser&) = delete;
    MWordParser& operator=(const MWordParser&) = delete;

    /** Sets the class of the character `code` (0 to 255). */
    void SetClass(int code, CharClass charClass) noexcept { Classes[code & 255] = charClass; }

    /** Replaces the codec for the lines still to be read. */
    void SetCodec(MEncoding::Codec* codec) noexcept { Codec = codec; }

    /** True once the input is exhausted. */
    bool IsEnd() const noexcept { return End; }

    /**
     * The next token: separators skipped (across lines); a special character alone; else the run of
     * word characters (a separator ending it is consumed, a special character is left). The empty
     * string at the end of the input.
     */
    MStringT<60> Read();

    /** Skips separators; consumes and returns a special character, else returns 0 (a word follows or the input ended). */
    MChar ReadSpecChar();

    /** Skips separators and returns the next character without consuming it; 0 at the end of the input. */
    MChar PeekAfterSeparators();

    /** Consumes the next character (the one PeekAfterSeparators returned). */
    void Skip() noexcept { ++Position; }

    /** The collapsed text up to `delimiter` (consumed); at the end of the input, what was read. */
    MStringT<60> ReadToCharacterNoException(MChar delimiter);

    /**
     * With `collapse` as ReadToCharacterNoException; without it the raw text, each line end a
     * blank (as XML reads one in an attribute's value). Throws "Invalid file contents. No ending delimiter found." (code 256) at the end of the input.
     */
    MStringT<60> ReadToCharacter(MChar delimiter, bool collapse);

    /**
     * The collapsed text up to the first run of non-whitespace characters containing `sequence`,
     * with the part of that run before it; the position moves behind the sequence. Empty when the
     * input was already exhausted; throws as ReadToCharacter when it runs out later.
     */
    MStringT<60> ReadToSequence(const MStringT<60>& sequence);

    /** The current character (0 at a line end); fetches lines as needed; 0 with End set at the end. */
    MChar Peek();
    /** The class of `c` in the table (a character beyond 255 is a word character). */
    CharClass ClassOf(MChar c) const noexcept { return c.Code > 255 ? ClassWord : static_cast<CharClass>(Classes[c.Code]); }

private:
    /** Moves past the current line's end to the next line; false at the end of the input. */
    bool NextLine();
    /** Skips whitespace (codes up to 32) across lines; false at the end of the input. */
    bool SkipWhitespace();
    MStringT<60> ReadCollapsed(MChar delimiter, bool& found);
    [[noreturn]] void ThrowNoDelimiter();

    MStreamReader* Reader = nullptr;
    MEncoding::Codec* Codec = nullptr;
    uint8_t Classes[256];
    MStringT<60> Line;
    int Position = 0;
    bool End = false;
};
