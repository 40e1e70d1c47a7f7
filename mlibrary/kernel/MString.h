#pragma once

#include "kernel/MBuffer.h"
#include "kernel/MChar.h"
#include "kernel/MKernelForward.h"

#include <climits>
#include <compare>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

/** The general string of the library. */
using MString = MStringT<60>;

/** How an MStringT holds its characters. */
enum class MStringKind : int32_t
{
    /** Refers to a zero-terminated 8-bit text that outlives the string (a literal). */
    Borrowed = 0,
    /** The characters live inside the string object. */
    Inline = 1,
    /** The characters live in a heap block shared between copies (copy on write). */
    Shared = 2,
};

//==============================================================================
/**
 * The heap blocks of shared strings, one format for every string size: int32 block size in
 * bytes (header included), int32 atomic reference count, then the characters and a zero
 * character. Strings point at the first character, 8 bytes past the block start.
 * Blocks of 64 and 128 bytes come from pools of such slots (the texts of 24 to 59 characters that
 * loaded documents hold by the thousand), every other one from the C allocator (so that a sole
 * owner can grow it in place); no block shrinks.
 */
class MStringStorage
{
public:
    /** The one empty 8-bit text that every empty borrowed string refers to. */
    static constexpr char EmptyStaticString[1] = {0};

    /** Size in bytes of a new block for `length` characters: smallest power of two >= 2·length + 10. */
    static int32_t GetBlockSizeFor(int length) noexcept;

    /** A new block able to hold `length` characters and the terminator; reference count 1. */
    static MChar* Allocate(int length);

    /** Grows the sole owner's block to the size for `length` characters, keeping its content. */
    static MChar* Reallocate(MChar* characters, int length);

    /** Adds one reference (atomic increment). */
    static void Retain(MChar* characters) noexcept;

    /** Drops one reference (atomic decrement); the thread that reaches zero frees the block. */
    static void Release(MChar* characters) noexcept;

    /** The current reference count of the block. */
    static int32_t GetReferenceCount(const MChar* characters) noexcept;

    /** The size in bytes of the block, header included. */
    static int32_t GetBlockSize(const MChar* characters) noexcept;

    /** The number of characters the block holds besides the terminator: (size − 10) / 2. */
    static int GetCapacity(const MChar* characters) noexcept { return (GetBlockSize(characters) - 10) / 2; }
};

namespace MStringDetail
{
/** 8-bit text pointers that are copied (widened as Latin-1) rather than borrowed. */
template <typename P>
concept CharPointer = std::same_as<P, const char*> || std::same_as<P, char*>;

/** Integer types a string can be made from (texts of numbers); characters and bool excluded. */
template <typename T>
concept NumberType = std::integral<T> && !std::same_as<T, bool> && !std::same_as<T, char> &&
                     !std::same_as<T, char16_t> && !std::same_as<T, char32_t> &&
                     !std::same_as<T, wchar_t> && !std::same_as<T, char8_t>;

/** Widen for eight bytes or more: eight at a time, the last eight overlapping those before them. */
void WidenLong(MChar* target, const char* source, int count) noexcept;

/** Widens `count` bytes (Latin-1) into characters. */
inline void Widen(MChar* target, const char* source, int count) noexcept
{
    // Most texts that are widened (loaded values, names) are a few dozen bytes, which a loop of
    // single bytes spends its time on.
    if (count >= 8)
    {
        WidenLong(target, source, count);
        return;
    }
    for (int i = 0; i < count; ++i)
        target[i] = MChar(source[i]);
}

/** The character of an 8-bit or 16-bit text as a 16-bit code (8-bit bytes zero-extended). */
inline char16_t CodeOf(char c) noexcept { return static_cast<unsigned char>(c); }
inline char16_t CodeOf(MChar c) noexcept { return c.Code; }
inline char16_t CodeOf(char16_t c) noexcept { return c; }

/** Folding of the case-sensitive comparisons: diacritics removed. */
inline char16_t FoldDiacritics(char16_t c) noexcept
{
    return c < 0xC0 ? c : MChar::LookUpWithoutDiacritics(c);
}

/** Folding of the comparisons: diacritics removed, then A-Z lowered. */
inline char16_t FoldDiacriticsAndCase(char16_t c) noexcept
{
    c = FoldDiacritics(c);
    return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
}

/** Folding of the substring searches: A-Z lowered only. */
inline char16_t FoldCase(char16_t c) noexcept
{
    return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
}

/**
 * Size of the work area of integer texts. Larger than the 64 characters the texts of bases 10
 * and 16 need: a 64-bit value in base 2 has up to 64 digits plus a sign.
 */
inline constexpr int IntegerWorkSize = 128;

/** Writes the digits of an integer into `work` (IntegerWorkSize characters, terminator last); returns the first index. */
int FormatInteger(MChar* work, unsigned long long magnitude, bool negative, int base, int width, MChar fill) noexcept;

/** The 8-bit text of a double as the number conversions define it (see MStringT::InitializeFloat). */
std::string FormatFloat(double value, int decimals);

/** Parses an 8-bit text as the C library's atof does in the "C" numeric convention. */
double ParseDouble(const char* text) noexcept;

/** The bytes of the 8-bit form: characters below 256 keep their low byte, others their base letter's. */
MBuffer NarrowToASCII(const MChar* characters, int length, char zero);

/** The UTF-8 bytes of 16-bit text (owned), with a zero byte when `zero` is non-zero. */
MBuffer EncodeUTF8(const MChar* characters, int length, char zero);

/** The text that UTF-8 bytes spell. */
MStringT<60> DecodeUTF8(const MBuffer& bytes);
} // namespace MStringDetail

//==============================================================================
/** Cut-off classificators: each answers IsCut(c), true for a character to remove. */
namespace CutOffClassificators
{
/** Characters of code 32 (blank) or below. */
struct Whitespace
{
    bool IsCut(MChar c) const noexcept { return c.Code <= 32; }
};

/** Everything except 0-9, A-Z and a-z. */
struct AllExceptAlpha
{
    bool IsCut(MChar c) const noexcept
    {
        const char16_t x = c.Code;
        return !((x >= u'0' && x <= u'9') || (x >= u'A' && x <= u'Z') || (x >= u'a' && x <= u'z'));
    }
};

/** The control characters 1-8 and 11-31 (carriage return included); tab and line feed stay. */
struct BadCharacter
{
    bool IsCut(MChar c) const noexcept { return c.Code >= 1 && c.Code < 32 && c.Code != 9 && c.Code != 10; }
};

/** One given character. */
struct SpecificCharacter
{
    MChar Character;
    bool IsCut(MChar c) const noexcept { return c.Code == Character.Code; }
};
} // namespace CutOffClassificators

//==============================================================================
/**
 * The library's string of 16-bit characters (MChar) with an inline capacity of N characters.
 *
 * Three storage kinds avoid allocation in the common cases:
 * - Borrowed: refers to a zero-terminated 8-bit text that lives as long as the program (7-bit
 *   ASCII expected, each byte one character). Only FromStaticText borrows; arrays and pointers
 *   are copied, because a borrowed pointer into a buffer that goes away would dangle. The empty
 *   string is the borrowed MStringStorage::EmptyStaticString.
 * - Inline: up to N−1 characters and a terminator inside the object.
 * - Shared: a heap block (MStringStorage) shared between copies through an atomic reference
 *   count and copied before any change (copy on write).
 * All sizes share one block format, so strings of different N share blocks.
 *
 * Copying is cheap (an inline copy, a borrowed pointer or an atomic increment). A string object
 * is used by one thread at a time; copies held by different threads may share a block.
 *
 * Equality and ordering (==, <=>) ignore diacritics and the case of A-Z (CompareStrings).
 */
template <int N>
class MStringT
{
    static_assert(N >= 2, "the inline area needs room for a character and the terminator");

public:
    //==============================================================================
    // Construction, assignment, destruction

    /** The empty string (borrowed). */
    MStringT() noexcept { SetEmpty(); }

    /**
     * Copies an array of 8-bit text (a literal or a buffer) up to its first zero, each byte
     * widened as Latin-1. An array may live on the stack, so a string that borrowed it could
     * outlive it; texts that live as long as the program are borrowed with FromStaticText.
     */
    template <size_t L>
    MStringT(const char (&text)[L])
    {
        const int length = static_cast<int>(strnlen(text, L));
        if (length == 0)
            SetEmpty();
        else
            InitializeFromBytes(text, length);
    }

    /** Copies a zero-terminated 8-bit text, each byte widened as Latin-1 (not borrowed: the pointer may not outlive the string). */
    template <MStringDetail::CharPointer P>
    MStringT(const P& text)
    {
        InitializeFromBytes(text, static_cast<int>(std::strlen(text)));
    }

    /** Copies `count` bytes, each widened as Latin-1. */
    MStringT(const char* bytes, int count) { InitializeFromBytes(bytes, count); }

    /** Copies `count` characters. */
    MStringT(const MChar* characters, int count) { InitializeFromCharacters(characters, count); }

    /** Copies `count` UTF-16 code units. */
    MStringT(const char16_t* characters, int count)
    {
        InitializeFromCharacters(reinterpret_cast<const MChar*>(characters), count);
    }

    /** Copies a 16-bit literal (u"..."). */
    template <size_t L>
    MStringT(const char16_t (&text)[L])
    {
        int count = 0;
        while (count < static_cast<int>(L) && text[count] != 0)
            ++count;
        InitializeFromCharacters(reinterpret_cast<const MChar*>(text), count);
    }

    /**
     * Borrows an 8-bit text that lives as long as the program (a literal, or an entry of a
     * constant table): never copied until changed. Borrowed texts are 7-bit ASCII; write other
     * characters as u"..." literals. Never use it for buffers. The only way to borrow a text.
     */
    static MStringT FromStaticText(const char* staticText) noexcept
    {
        MStringT result;
        result.Length = static_cast<int32_t>(std::strlen(staticText));
        result.BorrowedText = staticText;
        return result;
    }

    /** The decimal text of an integer (InitializeInt or, for unsigned types, InitializeUInt). */
    template <MStringDetail::NumberType T>
    explicit MStringT(T value)
    {
        SetEmpty();
        if constexpr (std::is_signed_v<T>)
            InitializeInt(static_cast<long long>(value), 10, 0, ' ');
        else
            InitializeUInt(static_cast<unsigned long long>(value), 10, 0, ' ');
    }

    /** Carries the other string's text (Attach). */
    MStringT(const MStringT& source) noexcept { AttachReleased(source); }

    /** Carries the other string's text (Attach). */
    template <int M>
    MStringT(const MStringT<M>& source) { AttachReleased(source); }

    /** Takes the other string's text; the source becomes empty. */
    MStringT(MStringT&& source) noexcept
    {
        std::memcpy(static_cast<void*>(this), static_cast<const void*>(&source), sizeof(MStringT));
        source.SetEmpty();
    }

    /** Releases the current text, then carries the source's; assigning to itself changes nothing. */
    MStringT& operator=(const MStringT& source) noexcept
    {
        Attach(source);
        return *this;
    }

    template <int M>
    MStringT& operator=(const MStringT<M>& source)
    {
        Attach(source);
        return *this;
    }

    MStringT& operator=(MStringT&& source) noexcept
    {
        if (this != &source)
        {
            Release();
            std::memcpy(static_cast<void*>(this), static_cast<const void*>(&source), sizeof(MStringT));
            source.SetEmpty();
        }
        return *this;
    }

    /** Releases the current text and copies the 8-bit array (Latin-1), as the constructor does. */
    template <size_t L>
    MStringT& operator=(const char (&text)[L])
    {
        MStringT copy(text);
        return *this = static_cast<MStringT&&>(copy);
    }

    /** Releases the current text and copies the 8-bit text (Latin-1). */
    template <MStringDetail::CharPointer P>
    MStringT& operator=(const P& text)
    {
        MStringT copy(text);
        return *this = static_cast<MStringT&&>(copy);
    }

    /** Releases a shared block (the last owner frees it). */
    ~MStringT() { Release(); }

    /** Releases the text; the string becomes the empty borrowed string. */
    void Clear() noexcept
    {
        Release();
        SetEmpty();
    }

    //==============================================================================
    // Reading

    /** The number of characters, the terminator not counted. */
    int GetLength() const noexcept { return Length; }

    /** True when the string has no characters. */
    bool IsEmpty() const noexcept { return Length == 0; }

    /** The storage kind. */
    MStringKind GetKind() const noexcept { return Kind; }

    /** The character at `index` (0 <= index <= length; the terminator at length); bytes of a borrowed text are widened. */
    MChar GetAt(int index) const noexcept
    {
        return Kind == MStringKind::Borrowed ? MChar(BorrowedText[index]) : GetCharacters()[index];
    }

    /** The character at `index`, as GetAt. */
    MChar operator[](int index) const noexcept { return GetAt(index); }

    /** The zero-terminated 8-bit text of a borrowed string, or null when it is not borrowed. */
    const char* GetBorrowedText() const noexcept { return Kind == MStringKind::Borrowed ? BorrowedText : nullptr; }

    /** The zero-terminated characters of an inline or shared string, or null when it is borrowed. */
    const MChar* GetCharacters() const noexcept
    {
        switch (Kind)
        {
            case MStringKind::Inline: return InlineCharacters;
            case MStringKind::Shared: return SharedCharacters;
            default: return nullptr;
        }
    }

    /** The reference count of the shared block, or 0 when the string holds none. */
    int GetReferenceCount() const noexcept
    {
        return Kind == MStringKind::Shared ? MStringStorage::GetReferenceCount(SharedCharacters) : 0;
    }

    /** The size in bytes of the shared block, or 0 when the string holds none. */
    int GetBlockSize() const noexcept
    {
        return Kind == MStringKind::Shared ? MStringStorage::GetBlockSize(SharedCharacters) : 0;
    }

    /** The number of characters the string can hold without a new buffer (0 for a borrowed text). */
    int GetCapacity() const noexcept
    {
        switch (Kind)
        {
            case MStringKind::Inline: return N - 1;
            case MStringKind::Shared: return MStringStorage::GetCapacity(SharedCharacters);
            default: return 0;
        }
    }

    //==============================================================================
    // Sharing primitives

    /**
     * Releases the current text, then carries src's: a borrowed src is borrowed too; a text of
     * at most N−1 characters is copied inline (even out of a shared block); a longer shared text
     * shares src's block; a longer inline text (only when M > N) is copied into a new block.
     * Attaching a string to itself changes nothing.
     */
    template <int M>
    void Attach(const MStringT<M>& src)
    {
        if (static_cast<const void*>(&src) == static_cast<const void*>(this))
            return;
        // Sharers of one block hold the same text: nothing to do, and releasing first could
        // free the block src still points at.
        if (Kind == MStringKind::Shared && src.Kind == MStringKind::Shared && SharedCharacters == src.SharedCharacters)
            return;
        Release();
        AttachReleased(src);
    }

    /**
     * Makes the text private before an in-place change; the length stays. A block shared with
     * others is copied (inline when it fits) and then released; a borrowed text is widened.
     */
    void PrepareToModify()
    {
        switch (Kind)
        {
            case MStringKind::Inline: return;
            case MStringKind::Shared:
            {
                if (MStringStorage::GetReferenceCount(SharedCharacters) < 2)
                    return;
                MChar* old = SharedCharacters;
                SetPrivateCopy(old, Length);
                MStringStorage::Release(old);
                return;
            }
            case MStringKind::Borrowed:
            {
                const char* text = BorrowedText;
                const int count = Length;
                MChar* target = MakeBuffer(count);
                MStringDetail::Widen(target, text, count);
                target[count] = 0;
                return;
            }
        }
    }

    /**
     * Makes the text private and able to hold n characters plus the terminator. When a new
     * buffer is needed, the first min(length, n) characters move into it, the terminator follows
     * them and the length becomes min(length, n). Callers write their characters and then set the
     * length with SetLength.
     */
    void PrepareToModifyAndResize(int n)
    {
        if (Kind == MStringKind::Inline && n <= N - 1)
            return;
        if (Kind == MStringKind::Shared && MStringStorage::GetReferenceCount(SharedCharacters) < 2)
        {
            if (MStringStorage::GetBlockSize(SharedCharacters) < MStringStorage::GetBlockSizeFor(n))
                SharedCharacters = MStringStorage::Reallocate(SharedCharacters, n);
            return;
        }
        const int kept = Length < n ? Length : n;
        if (Kind == MStringKind::Borrowed)
        {
            const char* text = BorrowedText;
            MChar* target = MakeBuffer(n);
            MStringDetail::Widen(target, text, kept);
            target[kept] = 0;
        }
        else if (Kind == MStringKind::Inline)
        {
            // Only reached for n >= N: the text moves into a new block.
            MChar* block = MStringStorage::Allocate(n);
            std::memcpy(block, InlineCharacters, static_cast<size_t>(kept) * sizeof(MChar));
            block[kept] = 0;
            SharedCharacters = block;
            Kind = MStringKind::Shared;
        }
        else
        {
            MChar* old = SharedCharacters;
            MChar* target = MakeBuffer(n);
            std::memcpy(target, old, static_cast<size_t>(kept) * sizeof(MChar));
            target[kept] = 0;
            MStringStorage::Release(old);
        }
        Length = kept;
    }

    /** Makes the text private and returns its characters for writing (at most GetCapacity() plus the terminator). */
    MChar* GetModifiableCharacters()
    {
        PrepareToModify();
        return Kind == MStringKind::Inline ? InlineCharacters : SharedCharacters;
    }

    /**
     * Sets the length of a private text after its characters were written, and writes the
     * terminator at `length` (which must not exceed GetCapacity()). Cutting a text that is
     * borrowed or shared with other strings first makes it private, so the others keep theirs.
     */
    void SetLength(int length)
    {
        if (Kind == MStringKind::Borrowed || (Kind == MStringKind::Shared && MStringStorage::GetReferenceCount(SharedCharacters) > 1))
            PrepareToModifyAndResize(length);
        MChar* characters = Kind == MStringKind::Inline ? InlineCharacters : SharedCharacters;
        characters[length] = 0;
        Length = length;
    }

    //==============================================================================
    // Editing

    /** Appends s (a borrowed s is widened); an empty s changes nothing. */
    template <int M>
    MStringT& operator<<(const MStringT<M>& s)
    {
        if (s.Length == 0)
            return *this;
        if (static_cast<const void*>(&s) == static_cast<const void*>(this))
        {
            const MStringT<M> copy(s);
            return *this << copy;
        }
        if (s.Kind == MStringKind::Borrowed)
            AppendString(s.BorrowedText, s.Length);
        else
            AppendCharacterArray(s.GetCharacters(), s.Length);
        return *this;
    }

    /** Appends a zero-terminated 8-bit text, each byte widened as Latin-1. */
    MStringT& operator<<(const char* text)
    {
        AppendString(text, static_cast<int>(std::strlen(text)));
        return *this;
    }

    /** Appends one character (MChar, char16_t or a Latin-1 char; integers are not characters here). */
    template <typename C>
        requires std::same_as<C, MChar> || std::same_as<C, char16_t> || std::same_as<C, char>
    MStringT& operator<<(C c)
    {
        AppendCharacters(c, 1);
        return *this;
    }

    /** Appends n bytes from p, each zero-extended; n = 0 changes nothing. */
    void AppendString(const char* p, int n)
    {
        if (n <= 0)
            return;
        const int old = Length;
        PrepareToModifyAndResize(old + n);
        MChar* characters = WritableCharacters();
        MStringDetail::Widen(characters + old, p, n);
        SetLength(old + n);
    }

    /** Appends n copies of c (n >= 0); n = 0 changes nothing. */
    void AppendCharacters(MChar c, int n)
    {
        if (n <= 0)
            return;
        const int old = Length;
        PrepareToModifyAndResize(old + n);
        MChar* characters = WritableCharacters();
        for (int i = 0; i < n; ++i)
            characters[old + i] = c;
        SetLength(old + n);
    }

    /** Appends n characters from p (which must not point into this string). */
    void AppendCharacterArray(const MChar* p, int n)
    {
        if (n <= 0)
            return;
        const int old = Length;
        PrepareToModifyAndResize(old + n);
        std::memcpy(WritableCharacters() + old, p, static_cast<size_t>(n) * sizeof(MChar));
        SetLength(old + n);
    }

    /** Inserts s before index min(i, length) (i >= 0); the rest moves right. */
    template <int M>
    void InsertT(int i, const MStringT<M>& s)
    {
        if (s.Length == 0)
            return;
        if (static_cast<const void*>(&s) == static_cast<const void*>(this))
        {
            const MStringT<M> copy(s);
            InsertT(i, copy);
            return;
        }
        const int k = s.Length;
        MChar* characters = OpenGap(i, k);
        if (s.Kind == MStringKind::Borrowed)
            MStringDetail::Widen(characters, s.BorrowedText, k);
        else
            std::memcpy(characters, s.GetCharacters(), static_cast<size_t>(k) * sizeof(MChar));
    }

    /** Inserts one character before index min(i, length) (i >= 0). */
    void Insert(int i, MChar c) { *OpenGap(i, 1) = c; }

    /** Removes min(n, length − i) characters from i; nothing when i < 0, i >= length or that count is below 1. */
    void Delete(int i, int n)
    {
        if (i < 0 || i >= Length)
            return;
        const int count = n < Length - i ? n : Length - i;
        if (count < 1)
            return;
        PrepareToModify();
        MChar* characters = WritableCharacters();
        std::memmove(characters + i, characters + i + count, static_cast<size_t>(Length - i - count + 1) * sizeof(MChar));
        Length -= count;
    }

    /**
     * The m = min(length − s, n) characters from s = max(start, 0) as a new string: empty when
     * m < 1; the whole text (sharing its block or literal) when start <= 0 and m is the length.
     */
    MStringT GetSubString(int start, int n) const
    {
        const int s = start > 0 ? start : 0;
        const int m = (Length - s) < n ? Length - s : n;
        if (m < 1)
            return MStringT();
        if (start <= 0 && m == Length)
            return *this;
        if (Kind == MStringKind::Borrowed)
            return MStringT(BorrowedText + s, m);
        return MStringT(GetCharacters() + s, m);
    }

    /** Replaces every character a by b; returns the number replaced (an empty string is not made private). */
    int ReplaceAll(MChar a, MChar b)
    {
        if (Length == 0)
            return 0;
        PrepareToModify();
        MChar* characters = WritableCharacters();
        int count = 0;
        for (int i = 0; i < Length; ++i)
        {
            if (characters[i].Code == a.Code)
            {
                characters[i] = b;
                ++count;
            }
        }
        return count;
    }

    /** Removes the leading characters the classificator cuts. */
    template <class C>
    void CutOffFromBeginningT(const C& classificator = C())
    {
        int count = 0;
        while (count < Length && classificator.IsCut(GetAt(count)))
            ++count;
        Delete(0, count);
    }

    /** Removes the trailing characters the classificator cuts. */
    template <class C>
    void CutOffFromEndT(const C& classificator = C())
    {
        int kept = Length;
        while (kept > 0 && classificator.IsCut(GetAt(kept - 1)))
            --kept;
        if (kept == Length)
            return;
        PrepareToModify();
        SetLength(kept);
    }

    /** Removes every character the classificator cuts, keeping the others in order. */
    template <class C>
    void CutOffInsideT(const C& classificator = C())
    {
        int first = 0;
        while (first < Length && !classificator.IsCut(GetAt(first)))
            ++first;
        if (first == Length)
            return;
        PrepareToModify();
        MChar* characters = WritableCharacters();
        int kept = first;
        for (int i = first; i < Length; ++i)
        {
            if (!classificator.IsCut(characters[i]))
                characters[kept++] = characters[i];
        }
        SetLength(kept);
    }

    //==============================================================================
    // Comparison, search and replacement (MStringCompare.cpp)

    /** Equal when CompareStrings gives 0: diacritics and the case of A-Z are ignored. */
    template <int M>
    bool operator==(const MStringT<M>& other) const noexcept;
    bool operator==(const char* text) const noexcept;

    /** Orders as CompareStrings (diacritic- and A-Z-case-insensitive). */
    template <int M>
    std::weak_ordering operator<=>(const MStringT<M>& other) const noexcept;
    std::weak_ordering operator<=>(const char* text) const noexcept;

    /** The first occurrence of needle at or after start (A-Z folded on both sides), or −1. */
    template <int M>
    int SearchT(MStringT<M> needle, int start) const;

    /** The first occurrence of needle at or after start, characters compared exactly, or −1. */
    template <int M>
    int SearchCST(const MStringT<M>& needle, int start) const;

    /** The last occurrence of needle that begins at or before start (A-Z folded), or −1. */
    template <int M>
    int SearchFromEndT(MStringT<M> needle, int start) const;

    /** Replaces every occurrence of find (exact when caseSensitive, else A-Z folded); returns the count. */
    template <int M, int K>
    int ReplaceAllT(const MStringT<M>& find, const MStringT<K>& replacement, char caseSensitive);

    /** Replaces the first occurrence of find; returns 1, or 0 when there is none. */
    template <int M, int K>
    int ReplaceT(const MStringT<M>& find, const MStringT<K>& replacement, char caseSensitive);

    /** Replaces every occurrence of c (a letter of A-Z or a-z matches its other case too); returns the count. */
    template <int M>
    int ReplaceAllT(MChar c, const MStringT<M>& replacement);

    //==============================================================================
    // Formatting (defined in MStringFormatter.h, which callers include)

    /** A formatter for the template: chain one arg() per placeholder, then assign the result. */
    static MStringFormatter Format(const MStringT<60>& templateText);

    /** Releases the current text and attaches the formatter's finished text. */
    MStringT& operator=(const MStringFormatter& formatter);

    //==============================================================================
    // Variants and XML text (defined in MVariant.h and MEscapeConvertor.h, which callers include)

    /** Releases the current text and attaches the variant's text form (MVariant::GetString). */
    MStringT& operator=(const MVariant& variant);

    /** Replaces the text by its XML-escaped form (the process-wide default escape convertor). */
    MStringT& ConvertToXML();

    //==============================================================================
    // Splitting (defined in MStringList.h, which callers include; each adds the pieces to the
    // end of the list without emptying it first)

    /** Cuts at every character equal to `separator` (exact comparison); empty pieces are empty strings. */
    void Split(MChar separator, MStringList& list) const;

    /**
     * Cuts at every occurrence of the separator text, found with SearchT (A-Z folded); a
     * separator at the very end adds no empty piece after it.
     */
    void Split(const MStringT<60>& separator, MStringList& list) const;

    /**
     * Cuts at every character the classificator cuts (IsCut); `emptyItem` is added for each empty
     * piece between two separators or before a leading one.
     */
    template <class Classificator, class List>
    void SplitT(const Classificator& classificator, List& list, const typename List::Type& emptyItem) const;

    //==============================================================================
    // Conversions (MStringConvert.cpp)

    /**
     * Replaces the content by the digits of |value| in base (2 to 16), fill characters in front
     * up to width characters (digits and fill), and a minus sign before everything for a
     * negative value (not counted in width). Widths beyond the work area (126 with a sign, 127 without) are limited to it.
     */
    void InitializeInt(long long value, char base, char width, MChar fill)
    {
        MChar work[MStringDetail::IntegerWorkSize];
        const bool negative = value < 0;
        const unsigned long long magnitude =
            negative ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
        const int first = MStringDetail::FormatInteger(work, magnitude, negative, base, width, fill);
        Release();
        InitializeFromCharacters(work + first, MStringDetail::IntegerWorkSize - 1 - first);
    }

    /** The same as InitializeInt for an unsigned value (never a sign). */
    void InitializeUInt(unsigned long long value, char base, char width, MChar fill)
    {
        MChar work[MStringDetail::IntegerWorkSize];
        const int first = MStringDetail::FormatInteger(work, value, false, base, width, fill);
        Release();
        InitializeFromCharacters(work + first, MStringDetail::IntegerWorkSize - 1 - first);
    }

    /**
     * Replaces the content by the text of a double: decimals 0 rounds to the nearest integer,
     * ties to even (the whole 64-bit range is kept); 1 to 9 gives the printf fixed form with that
     * many decimals (magnitudes below 1e-6 become 0); 10 to 99 the printf general form with that
     * many significant digits. Other counts are limited to 0..99.
     */
    void InitializeFloat(double value, char decimals)
    {
        const std::string text = MStringDetail::FormatFloat(value, decimals);
        Release();
        InitializeFromBytes(text.data(), static_cast<int>(text.size()));
    }

    /** The number the text spells, parsed like atof in the "C" convention after every comma became a point; 0 without a number. */
    double GetDouble() const
    {
        MBuffer bytes = CreateASCII(1);
        char* text = reinterpret_cast<char*>(bytes.GetData());
        for (int i = 0; i < Length; ++i)
        {
            if (text[i] == ',')
                text[i] = '.';
        }
        return MStringDetail::ParseDouble(text);
    }

    /**
     * The 8-bit form, length bytes plus a zero byte when `zero` is non-zero. A borrowed text is
     * referred to (read-only, not owned); otherwise an owned array where each character below 256
     * keeps its low byte and any other the low byte of its base character (GetWithoutDiacritics).
     */
    MBuffer GetASCII(char zero) const
    {
        if (Kind == MStringKind::Borrowed)
        {
            MBuffer result;
            result.Attach(BorrowedText, Length + (zero ? 1 : 0));
            return result;
        }
        return MStringDetail::NarrowToASCII(GetCharacters(), Length, zero);
    }

    /** The same bytes as GetASCII, always in a new array the buffer owns. */
    MBuffer CreateASCII(char zero) const
    {
        if (Kind == MStringKind::Borrowed)
        {
            MBuffer result;
            const int64_t size = Length + (zero ? 1 : 0);
            if (size > 0)
            {
                result.Allocate(size);
                std::memcpy(result.GetData(), BorrowedText, static_cast<size_t>(size));
            }
            return result;
        }
        return MStringDetail::NarrowToASCII(GetCharacters(), Length, zero);
    }

    /**
     * The UTF-8 bytes plus a zero byte when `zero` is non-zero: a borrowed text is referred to
     * (read-only, not owned); otherwise an owned buffer encoded by the UTF-8 codec.
     */
    MBuffer GetUTF8(char zero) const
    {
        if (Kind == MStringKind::Borrowed)
        {
            MBuffer result;
            result.Attach(BorrowedText, Length + (zero ? 1 : 0));
            return result;
        }
        return MStringDetail::EncodeUTF8(GetCharacters(), Length, zero);
    }

    /** Replaces the content by the text the UTF-8 bytes spell (malformed sequences as the codec decides). */
    void SetUTF8(const MBuffer& bytes);

    /**
     * The characters as UTF-16 code units in the processor's byte order, plus a zero unit when
     * `zero` is non-zero. An inline or shared text is referred to (valid while the string is
     * neither changed nor moved); a borrowed 8-bit text gives an owned buffer in which each byte
     * becomes the character 0-255 of the same value.
     */
    MBuffer GetUTF16(char zero) const
    {
        const int64_t units = Length + (zero ? 1 : 0);
        MBuffer result;
        if (Kind != MStringKind::Borrowed)
        {
            result.Attach(GetCharacters(), units * 2);
            return result;
        }
        if (units == 0)
            return result;
        result.Allocate(units * 2);
        // Widened through unsigned char: a byte above 0x7F is a Latin-1 character, never a
        // sign-extended 0xFF80-0xFFFF.
        for (int i = 0; i < Length; ++i)
        {
            const char16_t unit = static_cast<unsigned char>(BorrowedText[i]);
            std::memcpy(result.GetData() + 2 * i, &unit, 2);
        }
        if (zero)
            std::memset(result.GetData() + 2 * Length, 0, 2);
        return result;
    }

    /** Turns every carriage return followed by a line feed into one line feed, and every other carriage return into a line feed. */
    void FixNewlines()
    {
        int found = -1;
        for (int i = 0; i < Length && found < 0; ++i)
            if (GetAt(i).Code == u'\r')
                found = i;
        if (found < 0)
            return;
        PrepareToModify();
        MChar* characters = WritableCharacters();
        int write = found;
        for (int read = found; read < Length; ++read)
        {
            if (characters[read].Code != u'\r')
                characters[write++] = characters[read];
            else if (read + 1 < Length && characters[read + 1].Code == u'\n')
                continue;
            else
                characters[write++] = MChar(u'\n');
        }
        SetLength(write);
    }

    /** The UTF-8 encoding, without a terminator, as a standard string. */
    std::string GetSTDString() const
    {
        if (Kind == MStringKind::Borrowed)
            return std::string(BorrowedText, static_cast<size_t>(Length));
        const MBuffer bytes = MStringDetail::EncodeUTF8(GetCharacters(), Length, 0);
        return std::string(reinterpret_cast<const char*>(bytes.GetData()), static_cast<size_t>(bytes.GetSize()));
    }

    //==============================================================================
    // Saving through a buffered stream writer (defined in MStringSave.h)

    /** Writes the UTF-8 bytes (a borrowed text's own bytes), then a zero byte when `zero` is non-zero. */
    template <class Writer>
    void Save(Writer& writer, char zero) const;

    /** Writes the CreateASCII bytes (a borrowed text's own bytes), then a zero byte when `zero` is non-zero. */
    template <class Writer>
    void SaveASCII(Writer& writer, char zero) const;

    /** Writes the UTF-8 byte count as a little-endian `Size`, then the bytes; no terminator. */
    template <class Size, class Writer>
    void SaveWithSize(Writer& writer) const;

private:
    template <int M>
    friend class MStringT;

    void SetEmpty() noexcept
    {
        Length = 0;
        Kind = MStringKind::Borrowed;
        BorrowedText = MStringStorage::EmptyStaticString;
    }

    void Release() noexcept
    {
        if (Kind == MStringKind::Shared)
            MStringStorage::Release(SharedCharacters);
    }

    /** Attach for a string whose own text is already released (or was never set). */
    template <int M>
    void AttachReleased(const MStringT<M>& src) noexcept(M <= N)
    {
        Length = src.Length;
        if (src.Kind == MStringKind::Borrowed)
        {
            Kind = MStringKind::Borrowed;
            BorrowedText = src.BorrowedText;
        }
        else if (src.Kind == MStringKind::Shared && src.Length > N - 1)
        {
            Kind = MStringKind::Shared;
            SharedCharacters = src.SharedCharacters;
            MStringStorage::Retain(SharedCharacters);
        }
        else if (M <= N || src.Length <= N - 1)
        {
            // An inline text of an area no larger than this one always fits.
            Kind = MStringKind::Inline;
            std::memcpy(InlineCharacters, src.GetCharacters(), static_cast<size_t>(src.Length + 1) * sizeof(MChar));
        }
        else
        {
            // Only a larger inline area can hold a text too long for this one.
            Kind = MStringKind::Shared;
            SharedCharacters = MStringStorage::Allocate(src.Length);
            std::memcpy(SharedCharacters, src.InlineCharacters, static_cast<size_t>(src.Length + 1) * sizeof(MChar));
        }
    }

    /** Switches to a new private buffer for n characters (inline when it fits); the caller fills it. */
    MChar* MakeBuffer(int n)
    {
        if (n <= N - 1)
        {
            Kind = MStringKind::Inline;
            return InlineCharacters;
        }
        SharedCharacters = MStringStorage::Allocate(n);
        Kind = MStringKind::Shared;
        return SharedCharacters;
    }

    /** Switches to a private copy of `count` characters (inline when it fits). */
    void SetPrivateCopy(const MChar* characters, int count)
    {
        if (count <= N - 1)
        {
            // The source may be our own shared block: copy before switching the union member.
            MChar copy[N];
            std::memcpy(copy, characters, static_cast<size_t>(count + 1) * sizeof(MChar));
            std::memcpy(InlineCharacters, copy, static_cast<size_t>(count + 1) * sizeof(MChar));
            Kind = MStringKind::Inline;
        }
        else
        {
            MChar* block = MStringStorage::Allocate(count);
            std::memcpy(block, characters, static_cast<size_t>(count + 1) * sizeof(MChar));
            SharedCharacters = block;
            Kind = MStringKind::Shared;
        }
        Length = count;
    }

    void InitializeFromBytes(const char* bytes, int count)
    {
        Length = count;
        MChar* target = MakeBuffer(count);
        MStringDetail::Widen(target, bytes, count);
        target[count] = 0;
    }

    void InitializeFromCharacters(const MChar* characters, int count)
    {
        Length = count;
        MChar* target = MakeBuffer(count);
        std::memcpy(target, characters, static_cast<size_t>(count) * sizeof(MChar));
        target[count] = 0;
    }

    /** The characters of a private (inline or shared) text. */
    MChar* WritableCharacters() noexcept { return Kind == MStringKind::Inline ? InlineCharacters : SharedCharacters; }

    /** Opens a gap of k characters before index min(i, length); returns its start. */
    MChar* OpenGap(int i, int k)
    {
        const int old = Length;
        PrepareToModifyAndResize(old + k);
        const int at = i < old ? (i > 0 ? i : 0) : old;
        MChar* characters = WritableCharacters();
        std::memmove(characters + at + k, characters + at, static_cast<size_t>(old - at + 1) * sizeof(MChar));
        Length = old + k;
        return characters + at;
    }

    int32_t Length;
    MStringKind Kind;
    union
    {
        const char* BorrowedText;
        MChar* SharedCharacters;
        MChar InlineCharacters[N];
    };
};

template <int N>
void MStringT<N>::SetUTF8(const MBuffer& bytes)
{
    Attach(MStringDetail::DecodeUTF8(bytes));
}

static_assert(sizeof(MStringT<60>) == 128);
static_assert(sizeof(MStringT<24>) == 56);
static_assert(sizeof(MStringT<4>) == 16);

#include "kernel/MStringCompare.h"
#include "kernel/MStringSave.h"
