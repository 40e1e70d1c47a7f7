#pragma once

// Byte strings as the system may give them in names, variables and link targets: well-formed
// UTF-8 of every length, the UTF-8 of the characters that carry raw bytes (U+10FE01..U+10FEFF) and
// of U+FEFF, and every kind of malformed sequence (stray and invalid bytes, cut sequences,
// overlong forms, encoded surrogates, values beyond U+10FFFF), mixed with the bytes the path
// grammar treats specially ('\\', '~', '.'). No string holds a zero byte. Beside them, texts of
// every kind of character, the carrying ones in every combination (GenerateText).

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace MNativeNames
{
/** The UTF-8 bytes of a code point from U+0001 to U+10FFFF, surrogates included (then malformed). */
inline std::string Encode(uint32_t code)
{
    std::string bytes;
    if (code < 0x80)
        bytes += static_cast<char>(code);
    else if (code < 0x800)
    {
        bytes += static_cast<char>(0xC0 | (code >> 6));
        bytes += static_cast<char>(0x80 | (code & 0x3F));
    }
    else if (code < 0x10000)
    {
        bytes += static_cast<char>(0xE0 | (code >> 12));
        bytes += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        bytes += static_cast<char>(0x80 | (code & 0x3F));
    }
    else
    {
        bytes += static_cast<char>(0xF0 | (code >> 18));
        bytes += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        bytes += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        bytes += static_cast<char>(0x80 | (code & 0x3F));
    }
    return bytes;
}

/** Appends one piece of native text of a kind chosen at random (never a zero byte). */
inline void AppendPiece(std::string& text, std::mt19937& random)
{
    const auto pick = [&random](uint32_t low, uint32_t high) { return std::uniform_int_distribution<uint32_t>(low, high)(random); };
    switch (pick(0, 11))
    {
    case 0: // any byte
        text += static_cast<char>(pick(1, 255));
        break;
    case 1: // a byte that no sequence may begin with, or a continuation byte on its own
        text += static_cast<char>(pick(0, 1) ? pick(0x80, 0xBF) : pick(0xF5, 0xFF));
        break;
    case 2: // ASCII, the bytes of the path grammar often
        text += pick(0, 1) ? static_cast<char>(pick(1, 127)) : "\\~./ "[pick(0, 4)];
        break;
    case 3: // two-byte characters (Latin-1 letters among them)
        text += Encode(pick(0x80, 0x7FF));
        break;
    case 4: // three-byte characters, U+FEFF among them
        text += Encode(pick(0, 3) ? pick(0x800, 0xD7FF) : 0xFEFF);
        break;
    case 5: // four-byte characters
        text += Encode(pick(0x10000, 0x10FFFF));
        break;
    case 6: // the characters that carry a raw byte, and U+10FE00 beside them
        text += Encode(pick(0x10FE00, 0x10FEFF));
        break;
    case 7: // an overlong form of a character that has a shorter one
    {
        const uint32_t code = pick(1, 0x7F);
        switch (pick(0, 2))
        {
        case 0:
            text += static_cast<char>(0xC0 | (code >> 6));
            text += static_cast<char>(0x80 | (code & 0x3F));
            break;
        case 1:
            text += "\xE0";
            text += static_cast<char>(0x80 | (code >> 6));
            text += static_cast<char>(0x80 | (code & 0x3F));
            break;
        default:
            text += "\xF0\x80";
            text += static_cast<char>(0x80 | (code >> 6));
            text += static_cast<char>(0x80 | (code & 0x3F));
            break;
        }
        break;
    }
    case 8: // a surrogate in UTF-8 form
        text += Encode(pick(0xD800, 0xDFFF));
        break;
    case 9: // a value beyond U+10FFFF in the four-byte form
        text += static_cast<char>(0xF4 + pick(0, 3));
        text += static_cast<char>(pick(0x90, 0xBF));
        text += static_cast<char>(pick(0x80, 0xBF));
        text += static_cast<char>(pick(0x80, 0xBF));
        break;
    default: // a sequence cut short
    {
        const std::string whole = Encode(pick(0x80, 0x10FFFF));
        text += whole.substr(0, pick(1, static_cast<uint32_t>(whole.size()) - 1));
        break;
    }
    }
}

/** A string of 1 to `pieces` random pieces. */
inline std::string Generate(std::mt19937& random, int pieces)
{
    std::string text;
    const int count = std::uniform_int_distribution<int>(1, pieces)(random);
    for (int i = 0; i < count; ++i)
        AppendPiece(text, random);
    return text;
}

/** Appends the UTF-16 units of a code point from U+0000 to U+10FFFF (a surrogate as one unit). */
inline void AppendCode(std::u16string& text, uint32_t code)
{
    if (code < 0x10000)
    {
        text += static_cast<char16_t>(code);
        return;
    }
    text += static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
    text += static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
}

/** Appends each byte as the character that carries it (U+10FE00 + byte). */
inline void AppendCarried(std::u16string& text, const std::string& bytes)
{
    for (const char byte : bytes)
        AppendCode(text, 0x10FE00 + static_cast<uint8_t>(byte));
}

/**
 * Appends one piece of a text as a program may hold it (names from documents, the user, other
 * texts joined), of a kind chosen at random: ASCII (the path grammar's characters often), U+0000,
 * characters of the BMP and beyond it, unpaired surrogates, U+FEFF, and the characters that
 * carry a byte: any one of them (U+10FE00 beside them), '/', '.' and '\\' carried, and the
 * carried bytes of well-formed, cut and malformed UTF-8 (those of U+FEFF and of the carrying
 * characters among them).
 */
inline void AppendTextPiece(std::u16string& text, std::mt19937& random)
{
    const auto pick = [&random](uint32_t low, uint32_t high) { return std::uniform_int_distribution<uint32_t>(low, high)(random); };
    switch (pick(0, 12))
    {
    case 0: // ASCII, the characters of the path grammar often
        text += pick(0, 1) ? static_cast<char16_t>(pick(1, 127)) : u"\\~./ "[pick(0, 4)];
        break;
    case 1: // printable ASCII, U+0000 now and then
        text += pick(0, 7) ? static_cast<char16_t>(pick(0x20, 0x7E)) : u'\0';
        break;
    case 2: // the BMP beside the surrogates, U+FEFF and the last characters among them
    {
        const uint32_t code = pick(0, 3) ? pick(0x80, 0xFFFF) : (pick(0, 1) ? 0xFEFF : pick(0xFFF0, 0xFFFF));
        AppendCode(text, code >= 0xD800 && code <= 0xDFFF ? code - 0x800 : code);
        break;
    }
    case 3: // beyond the BMP, the characters next to the carrying ones often
        AppendCode(text, pick(0, 2) ? pick(0x10000, 0x10FFFF) : pick(0x10FD00, 0x10FFFF));
        break;
    case 4: // an unpaired surrogate
        text += static_cast<char16_t>(pick(0xD800, 0xDFFF));
        break;
    case 5: // one carrying character (or U+10FE00)
        AppendCode(text, pick(0x10FE00, 0x10FEFF));
        break;
    case 6: // a carried '/', '.' or '\\'
        AppendCode(text, 0x10FE00 + static_cast<uint8_t>("/.\\"[pick(0, 2)]));
        break;
    case 7: // the carried bytes of a well-formed sequence
        AppendCarried(text, Encode(pick(0, 1) ? pick(0x80, 0x7FF) : pick(0x800, 0x10FFFF)));
        break;
    case 8: // the carried bytes of U+FEFF or of a carrying character, which FromNative carries so
        AppendCarried(text, Encode(pick(0, 3) ? pick(0x10FE01, 0x10FEFF) : 0xFEFF));
        break;
    case 9: // the carried bytes of a sequence cut short
    {
        const std::string whole = Encode(pick(0x80, 0x10FFFF));
        AppendCarried(text, whole.substr(0, pick(1, static_cast<uint32_t>(whole.size()) - 1)));
        break;
    }
    case 10: // a carried byte that begins no sequence, or a continuation byte alone
        AppendCarried(text, std::string(1, static_cast<char>(pick(0, 1) ? pick(0x80, 0xBF) : pick(0xF5, 0xFF))));
        break;
    case 11: // a carried lead byte before a character of its own
        AppendCarried(text, std::string(1, static_cast<char>(pick(0xC2, 0xF4))));
        AppendCode(text, pick(0, 1) ? pick(0x80, 0xBF) : pick(0x80, 0x7FF));
        break;
    default: // a carried byte of any value
        AppendCode(text, 0x10FE00 + pick(1, 255));
        break;
    }
}

/** A text of 1 to `pieces` random pieces (AppendTextPiece). */
inline std::u16string GenerateText(std::mt19937& random, int pieces)
{
    std::u16string text;
    const int count = std::uniform_int_distribution<int>(1, pieces)(random);
    for (int i = 0; i < count; ++i)
        AppendTextPiece(text, random);
    return text;
}

/**
 * `count` different names that a folder entry may have (no '/', not "." or "..", at most 200
 * bytes), the same for the same seed: first a fixed set that shows each kind once, then generated ones.
 */
inline std::vector<std::string> Names(size_t count, uint32_t seed)
{
    std::vector<std::string> names = {
        "h\xFFx", "h\xE9", "caf\xC3\xA9", "\xC3", "a\\b", "\\", "~x", "\xF4\x8F\xB8\xAE\xF4\x8F\xB8\xAF", "\xED\xA0\x80",
        "\xC0\xAF", "\xE0\x80\xAE", "\xEF\xBB\xBFx", "\xF4\x90\x80\x80", "\xE6\x97\xA5\xE6", "\xF0\x9F\x98\x80",
        " x ", "two  blanks", "t\tx\ny\rz", "&<\"'>",
    };
    std::mt19937 random(seed);
    while (names.size() < count)
    {
        std::string name = Generate(random, 8);
        std::erase(name, '/');
        if (!name.empty() && name != "." && name != ".." && name.size() <= 200 && std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(name);
    }
    names.resize(count);
    return names;
}
} // namespace MNativeNames
