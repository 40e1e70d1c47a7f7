/*
 * Checks how MStringT stores, shares and changes its text. A string borrows a static text, keeps a
 * short one inline in the object, or refers to a counted block that several strings may share,
 * also strings of different template sizes. The tests therefore look at kind, block size,
 * reference count and character pointers as well as at the characters. The rule behind most of
 * them is that a change to a shared or borrowed text first gives the string a private copy, so
 * other owners never see it.
 */
#include "kernel/MString.h"

#include "MStringTestHelpers.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// The text grows from empty by one append, so the storage it ends in was chosen by the growing
// code and not by a constructor that knew the length.
MStringT<60> Repeat(char c, int count)
{
    MStringT<60> s;
    s.AppendCharacters(MChar(c), count);
    return s;
}
} // namespace

TEST(MStringTest, ObjectSizes)
{
    // Each size is two bytes for each of the N characters plus 8 bytes: 60 * 2 + 8 = 128, 24 * 2 +
    // 8 = 56, 4 * 2 + 8 = 16. A new field in the string would show here.
    EXPECT_EQ(sizeof(MStringT<60>), 128u);
    EXPECT_EQ(sizeof(MStringT<24>), 56u);
    EXPECT_EQ(sizeof(MStringT<4>), 16u);
}

TEST(MStringTest, EmptyStringIsTheBorrowedStaticText)
{
    MStringT<60> a;
    EXPECT_EQ(a.GetKind(), MStringKind::Borrowed);
    EXPECT_EQ(a.GetLength(), 0);
    // Comparing addresses shows that empty strings need no storage of their own. Clear and a
    // substring that starts past the end come back to the same static text.
    EXPECT_EQ(a.GetBorrowedText(), MStringStorage::EmptyStaticString);
    MStringT<60> b("abc");
    b.Clear();
    EXPECT_EQ(b.GetBorrowedText(), MStringStorage::EmptyStaticString);
    EXPECT_EQ(b.GetSubString(5, 2).GetBorrowedText(), MStringStorage::EmptyStaticString);
}

/** A string made from an array on this function's stack, returned after the array is gone. */
MStringT<60> FromStackArray()
{
    const char text[] = {'s', 't', 'a', 'c', 'k', 0};
    return MStringT<60>(text);
}

TEST(MStringTest, OnlyStaticTextsAreBorrowedArraysAndPointersAreCopied)
{
    static const char literal[] = "hello";
    const MStringT<60> borrowed = MStringT<60>::FromStaticText(literal);
    EXPECT_EQ(borrowed.GetKind(), MStringKind::Borrowed);
    // The same address proves that nothing was copied, so the array must live as long as the
    // string. It is static here for that reason.
    EXPECT_EQ(borrowed.GetBorrowedText(), literal);
    EXPECT_EQ(borrowed.GetLength(), 5);

    // An array may live on the stack: a string made from one is a copy (a borrowed one dangled
    // once the array's function returned). Literals are arrays too.
    const MStringT<60> kept = FromStackArray();
    EXPECT_EQ(kept.GetKind(), MStringKind::Inline);
    EXPECT_EQ(Chars(kept), u"stack");
    const MStringT<60> fromLiteral(literal);
    EXPECT_EQ(fromLiteral.GetKind(), MStringKind::Inline);
    EXPECT_EQ(Chars(fromLiteral), u"hello");
    EXPECT_EQ(MStringT<60>("").GetBorrowedText(), MStringStorage::EmptyStaticString);

    // A pointer may come from a temporary buffer: it is copied, bytes taken as Latin-1.
    std::string temporary = "caf\xE9";
    MStringT<60> copied(temporary.c_str());
    // The source is overwritten after the string was made. If the string still pointed at it, the
    // check below would read 'X' as its first character.
    temporary[0] = 'X';
    EXPECT_EQ(copied.GetKind(), MStringKind::Inline);
    EXPECT_EQ(Chars(copied), u"caf\u00E9");

    char buffer[16] = "buf";
    MStringT<60> fromBuffer(buffer);
    buffer[0] = 'X';
    EXPECT_EQ(fromBuffer.GetKind(), MStringKind::Inline);
    EXPECT_EQ(Chars(fromBuffer), u"buf");

    // Assignment follows the constructors: a pointer and a literal are both copied, and the second
    // assignment replaces the first text.
    MStringT<60> assigned;
    assigned = temporary.c_str();
    EXPECT_EQ(assigned.GetKind(), MStringKind::Inline);
    assigned = "lit";
    EXPECT_EQ(assigned.GetKind(), MStringKind::Inline);
    EXPECT_EQ(Chars(assigned), u"lit");

    // FromStaticText also takes a plain pointer, whose lifetime it cannot tell from its type. The
    // caller vouches that the text stays.
    const char* table[] = {"static"};
    EXPECT_EQ(MStringT<60>::FromStaticText(table[0]).GetBorrowedText(), table[0]);
}

TEST(MStringTest, EveryByteOfEveryLengthIsWidenedAsLatin1)
{
    // Bytes are widened several at a time: each length, from each offset, into every kind of storage
    // and after a text that is there already, gives each byte as its character and touches no other.
    std::string bytes;
    // The values run from 1 to 255 and are never 0, so no byte looks like the end of a text. As 37
    // and 255 share no factor, 255 bytes in a row contain each value once.
    for (int i = 0; i < 300; ++i)
        bytes.push_back(static_cast<char>(1 + (i * 37) % 255));
    // Eight offsets start the source at each position within 8 bytes. Lengths up to 70 pass the
    // point where the text no longer fits inline and needs a block.
    for (int offset = 0; offset < 8; ++offset)
        for (int length = 0; length <= 70; ++length)
        {
            const char* source = bytes.data() + offset;
            std::u16string expected;
            // Without the cast a byte above 127 could be widened with its sign, and 0xE9 would
            // become 0xFFE9 in place of 0x00E9.
            for (int i = 0; i < length; ++i)
                expected.push_back(static_cast<unsigned char>(source[i]));
            const MStringT<24> made(source, length);
            ASSERT_EQ(Chars(made), expected) << offset << " " << length;
            MStringT<60> appended("ab");
            appended.AppendString(source, length);
            ASSERT_EQ(Chars(appended), u"ab" + expected) << offset << " " << length;
        }
}

TEST(MStringTest, StorageKindAndBlockSizeByLength)
{
    struct Case
    {
        int length;
        MStringKind kind;
        int blockSize;
    };
    // The lengths sit on both sides of each limit. Inline storage of 60 holds 59 characters and
    // the ending zero. A block needs two bytes for each character and for the zero, plus 8,
    // rounded up to a power of two: 123 gives 124 * 2 + 8 = 256, and 124 gives 258 and so takes
    // 512.
    const Case cases[] = {
        {59, MStringKind::Inline, 0},   {60, MStringKind::Shared, 256},  {123, MStringKind::Shared, 256},
        {124, MStringKind::Shared, 512}, {251, MStringKind::Shared, 512}, {252, MStringKind::Shared, 1024},
    };
    for (const Case& c : cases)
    {
        const MStringT<60> s = Repeat('a', c.length);
        EXPECT_EQ(s.GetKind(), c.kind) << c.length;
        // Built by appending from empty: the last growth sized the block for the final length.
        EXPECT_EQ(s.GetBlockSize(), c.blockSize) << c.length;
        EXPECT_EQ(s.GetLength(), c.length);
        // This string knows its full length from the start, and must end up with the same block
        // size as the one that grew.
        const MStringT<60> copy(s.GetCharacters(), s.GetLength());
        EXPECT_EQ(copy.GetBlockSize(), c.blockSize) << c.length;
    }
    // The function gives the size for any length, also for one that a string would keep inline. 27
    // characters fill 64 bytes exactly, 28 * 2 + 8, and 28 need the next size.
    EXPECT_EQ(MStringStorage::GetBlockSizeFor(0), 16);
    EXPECT_EQ(MStringStorage::GetBlockSizeFor(3), 16);
    EXPECT_EQ(MStringStorage::GetBlockSizeFor(24), 64);
    EXPECT_EQ(MStringStorage::GetBlockSizeFor(27), 64);
    EXPECT_EQ(MStringStorage::GetBlockSizeFor(28), 128);
}

TEST(MStringTest, CopiesShareLongTextsUntilChanged)
{
    // A hundred characters are too many for inline storage, so the copy below takes a reference to
    // the block.
    const MStringT<60> original = Repeat('x', 100);
    MStringT<60> copy(original);
    EXPECT_EQ(original.GetReferenceCount(), 2);
    EXPECT_EQ(copy.GetCharacters(), original.GetCharacters());

    // The insertion must leave the shared block before it moves any character. Each string then
    // owns a block alone, and both counts are 1.
    copy.Insert(0, MChar('y'));
    EXPECT_NE(copy.GetCharacters(), original.GetCharacters());
    EXPECT_EQ(original.GetReferenceCount(), 1);
    EXPECT_EQ(copy.GetReferenceCount(), 1);
    EXPECT_EQ(Chars(original), std::u16string(100, u'x'));
    EXPECT_EQ(copy[0], u'y');
    EXPECT_EQ(copy.GetLength(), 101);
}

// Cutting a copy, or a literal, leaves the text it shared untouched.
TEST(MStringTest, SetLengthOnSharedOrBorrowedTextCutsAPrivateCopy)
{
    const MStringT<60> original = Repeat('x', 100);
    // 80 characters still need a block and 10 fit inline, so both ways out of the shared block are
    // taken. The count is checked while the copy is alive, which shows that the cut itself gave
    // the reference back.
    for (int length : {80, 10})
    {
        MStringT<60> copy(original);
        copy.SetLength(length);
        EXPECT_EQ(Chars(copy), std::u16string(static_cast<size_t>(length), u'x'));
        EXPECT_EQ(Chars(original), std::u16string(100, u'x'));
        EXPECT_EQ(original.GetReferenceCount(), 1);
    }
    MStringT<60> literal("a literal");
    literal.SetLength(1);
    EXPECT_EQ(Chars(literal), u"a");
    EXPECT_EQ(Chars(MStringT<60>("a literal")), u"a literal");
}

TEST(MStringTest, ShortTextInSharedBlockIsCopiedInline)
{
    MStringT<60> s = Repeat('x', 100);
    s.Delete(10, 90);
    EXPECT_EQ(s.GetKind(), MStringKind::Shared); // a block never shrinks
    EXPECT_EQ(s.GetBlockSize(), 256);
    // The source still holds a block of 256 bytes, but its 10 characters fit into the new object.
    // Copying goes by the length, so the block gets no second owner and the count stays 1.
    const MStringT<60> copy(s);
    EXPECT_EQ(copy.GetKind(), MStringKind::Inline);
    EXPECT_EQ(s.GetReferenceCount(), 1);
    EXPECT_EQ(Chars(copy), std::u16string(10, u'x'));
}

TEST(MStringTest, AppendingToLiteralWidensPrivately)
{
    static const char literal[] = "abc";
    MStringT<60> s(literal);
    s << MStringT<60>("def");
    EXPECT_EQ(s.GetKind(), MStringKind::Inline);
    EXPECT_EQ(Chars(s), u"abcdef");
    EXPECT_STREQ(literal, "abc");

    MStringT<60> longer(literal);
    // 3 + 70 = 73 characters exceed the inline storage, so the text moves to a block. The first
    // four characters are read back to see that the old text moved along.
    longer.AppendCharacters(MChar('z'), 70);
    EXPECT_EQ(longer.GetKind(), MStringKind::Shared);
    EXPECT_EQ(longer.GetLength(), 73);
    EXPECT_EQ(Chars(longer.GetSubString(0, 4)), u"abcz");
}

TEST(MStringTest, AppendingNothingKeepsSharing)
{
    const MStringT<60> original = Repeat('q', 80);
    MStringT<60> copy(original);
    // An append of nothing must not count as a change. A private copy made here would cost a block
    // and bring the original's count down to 1.
    copy << MStringT<60>();
    copy.AppendString("", 0);
    copy.AppendCharacters(MChar('a'), 0);
    EXPECT_EQ(copy.GetCharacters(), original.GetCharacters());
    EXPECT_EQ(original.GetReferenceCount(), 2);

    MStringT<60> literal = MStringT<60>::FromStaticText("abc");
    literal << MStringT<60>();
    EXPECT_EQ(literal.GetKind(), MStringKind::Borrowed);
}

TEST(MStringTest, AppendVariants)
{
    MStringT<60> s;
    // Each operand has another type, so each goes through its own way of appending. The explicit
    // length of 2 below takes only "xy" from "xyz".
    s << "ab" << MChar(u'\u00E9') << u'c' << 'd';
    s.AppendString("xyz", 2);
    s << MStringT<24>(u"\u0100");
    EXPECT_EQ(Chars(s), u"ab\u00E9cdxy\u0100");

    MStringT<60> self = Repeat('a', 40);
    // Source and target are the same string, and the text moves while it is being appended: from
    // inline to a block at 80 characters, then to a larger block at 160. The characters must be
    // read before their old place is given up.
    self << self;
    EXPECT_EQ(self.GetLength(), 80);
    self << self;
    EXPECT_EQ(Chars(self), std::u16string(160, u'a'));
}

TEST(MStringTest, SoleOwnerGrowsItsBlockInPlace)
{
    MStringT<60> s = Repeat('a', 60);
    EXPECT_EQ(s.GetBlockSize(), 256);
    s.AppendCharacters(MChar('b'), 63); // 123 characters still fit
    EXPECT_EQ(s.GetBlockSize(), 256);
    // 124 characters and the zero no longer fit into 256 bytes. The index equal to the length may
    // be read and gives the ending zero.
    s << MChar('c');
    EXPECT_EQ(s.GetBlockSize(), 512);
    EXPECT_EQ(s.GetLength(), 124);
    EXPECT_EQ(s[123], u'c');
    EXPECT_EQ(s[124], 0);
}

// Growing one character at a time passes every block size, from the C allocator's to the pooled
// ones and back: at each length the text is what was appended, shared or not.
TEST(MStringTest, EveryLengthKeepsItsCharactersWhateverBlockHoldsThem)
{
    MStringT<24> grown;
    std::u16string model;
    for (int length = 1; length <= 300; ++length)
    {
        // At each seventh length the character lies above 0xFF: 7 gives 0x61 + 7 + 0x100 = 0x168.
        // A move that lost the high byte would change it.
        const auto c = static_cast<char16_t>(u'a' + length % 26 + (length % 7 == 0 ? 0x100 : 0));
        grown << MChar(c);
        model.push_back(c);
        ASSERT_EQ(Chars(grown), model) << length;
        // An inline text has no block to measure, so the needed size is then compared with itself.
        // The check only means something once the text is in a block.
        ASSERT_GE(grown.GetKind() == MStringKind::Shared ? grown.GetBlockSize() : MStringStorage::GetBlockSizeFor(length),
                  MStringStorage::GetBlockSizeFor(length));
        // A copy made at this length and changed leaves the grown text as it was.
        MStringT<60> copy(grown);
        copy << MChar('!');
        ASSERT_EQ(Chars(grown), model) << length;
        ASSERT_EQ(Chars(copy), model + u"!") << length;
    }
}

TEST(MStringTest, SubStrings)
{
    const MStringT<60> s70 = Repeat('s', 70);
    // A range that covers the whole text gives a copy that shares the block, so the count goes to
    // 2.
    const MStringT<60> whole = s70.GetSubString(0, 1000);
    EXPECT_EQ(whole.GetCharacters(), s70.GetCharacters());
    EXPECT_EQ(s70.GetReferenceCount(), 2);

    MStringT<60> abc("abcdef");
    // A negative start is moved to 0 and the count is kept, so (-3, 2) gives two characters. A
    // count that runs past the end is cut to what is left.
    EXPECT_EQ(Chars(abc.GetSubString(-3, 2)), u"ab");
    EXPECT_EQ(s70.GetSubString(70, 5).GetLength(), 0);
    EXPECT_EQ(Chars(abc.GetSubString(2, 3)), u"cde");
    EXPECT_EQ(Chars(abc.GetSubString(4, 100)), u"ef");
    EXPECT_EQ(abc.GetSubString(-1, 100).GetBorrowedText(), abc.GetBorrowedText());
    EXPECT_EQ(abc.GetSubString(1, 0).GetLength(), 0);

    // The tail is long enough for a block but begins at index 5. It gets a block of its own, even
    // though it reaches the end of the source.
    const MStringT<60> tail = s70.GetSubString(5, 65);
    EXPECT_EQ(tail.GetKind(), MStringKind::Shared);
    EXPECT_EQ(tail.GetLength(), 65);
    EXPECT_NE(tail.GetCharacters(), s70.GetCharacters());
}

TEST(MStringTest, DeleteAndInsert)
{
    struct Case
    {
        int index;
        int count;
        const char16_t* expected;
    };
    // A count past the end is cut: 5 and 100 delete the last five. An index of -1 or one equal to
    // the length deletes nothing, unlike GetSubString, which moves a negative start to 0.
    const Case deletes[] = {
        {5, 100, u"01234"}, {10, 1, u"0123456789"}, {-1, 3, u"0123456789"},
        {3, 0, u"0123456789"}, {0, 3, u"3456789"}, {9, 1, u"012345678"},
    };
    for (const Case& c : deletes)
    {
        MStringT<60> s("0123456789");
        s.Delete(c.index, c.count);
        EXPECT_EQ(Chars(s), c.expected) << c.index << "," << c.count;
    }

    MStringT<60> s("0123456789");
    // An index past the end appends.
    s.InsertT(50, MStringT<60>("ab"));
    EXPECT_EQ(Chars(s), u"0123456789ab");
    s.InsertT(0, MStringT<24>("<"));
    s.Insert(3, MChar('|'));
    EXPECT_EQ(Chars(s), u"<01|23456789ab");
    // The string is put into itself after its first character. The 14 characters must go in as
    // they were before the tail moved up, which gives 28.
    s.InsertT(1, s);
    EXPECT_EQ(Chars(s), u"<<01|23456789ab01|23456789ab");

    MStringT<60> shared = Repeat('-', 70);
    const MStringT<60> other(shared);
    // The insertion splits the dashes 35 and 35 in a private copy. The other owner keeps its 70.
    shared.InsertT(35, MStringT<60>("mid"));
    EXPECT_EQ(shared.GetLength(), 73);
    EXPECT_EQ(Chars(shared.GetSubString(34, 5)), u"-mid-");
    EXPECT_EQ(Chars(other), std::u16string(70, u'-'));
}

TEST(MStringTest, ReplaceAllCharacters)
{
    MStringT<60> s("a/b/c");
    // The result is the number of characters replaced. With nothing to replace, as in the empty
    // text below, the string must stay borrowed.
    EXPECT_EQ(s.ReplaceAll(MChar('/'), MChar('\\')), 2);
    EXPECT_EQ(Chars(s), u"a\\b\\c");
    MStringT<60> empty;
    EXPECT_EQ(empty.ReplaceAll(MChar('a'), MChar('b')), 0);
    EXPECT_EQ(empty.GetKind(), MStringKind::Borrowed);
}

TEST(MStringTest, CutOffs)
{
    MStringT<60> s(u" \t\n ab c \r\n");
    MStringT<60> begin(s), end(s), inside(s), blanks(u" \t\n  ");
    // Cutting at the beginning or the end stops at the first character that is not whitespace, so
    // the blank between "ab" and "c" survives. Only the inside cut removes blanks everywhere, both
    // ends included. The text of nothing but blanks makes the cut from the end run down to length
    // 0.
    begin.CutOffFromBeginningT<CutOffClassificators::Whitespace>();
    end.CutOffFromEndT<CutOffClassificators::Whitespace>();
    inside.CutOffInsideT<CutOffClassificators::Whitespace>();
    blanks.CutOffFromEndT<CutOffClassificators::Whitespace>();
    EXPECT_EQ(Chars(begin), u"ab c \r\n");
    EXPECT_EQ(Chars(end), u" \t\n ab c");
    EXPECT_EQ(Chars(inside), u"abc");
    EXPECT_EQ(blanks.GetLength(), 0);

    MStringT<60> alpha(u"a-1_Z é!");
    // Digits are kept along with the letters A to Z of either case, while the accented letter
    // goes, as do the dash, the underscore, the blank and the exclamation mark.
    alpha.CutOffInsideT<CutOffClassificators::AllExceptAlpha>();
    EXPECT_EQ(Chars(alpha), u"a1Z");

    MStringT<60> bad(u"line\r\nnext\t\x01\x1F end");
    // Line feed and tab are kept. The carriage return and the control characters 0x01 and 0x1F are
    // removed.
    bad.CutOffInsideT<CutOffClassificators::BadCharacter>();
    EXPECT_EQ(Chars(bad), u"line\nnext\t end");

    MStringT<60> specific("a,b,,c");
    // This classifier carries the character to cut, so it is passed as an object, where the others
    // are named by type alone.
    specific.CutOffInsideT(CutOffClassificators::SpecificCharacter{MChar(',')});
    EXPECT_EQ(Chars(specific), u"abc");

    // A borrowed text with nothing to cut stays borrowed.
    MStringT<60> literal = MStringT<60>::FromStaticText("clean");
    literal.CutOffInsideT<CutOffClassificators::Whitespace>();
    literal.CutOffFromEndT<CutOffClassificators::Whitespace>();
    EXPECT_EQ(literal.GetKind(), MStringKind::Borrowed);
}

TEST(MStringTest, AttachAcrossSizes)
{
    MStringT<60> inline30 = Repeat('m', 30);
    ASSERT_EQ(inline30.GetKind(), MStringKind::Inline);
    MStringT<24> key;
    // Thirty characters fit into 60 but not into 24, and an inline text has no block to share. The
    // key gets a new one with a single owner: 31 * 2 + 8 = 70 bytes, rounded up to 128.
    key.Attach(inline30);
    EXPECT_EQ(key.GetKind(), MStringKind::Shared);
    EXPECT_EQ(key.GetBlockSize(), 128);
    EXPECT_EQ(key.GetReferenceCount(), 1);

    MStringT<60> back;
    // In the other direction the text fits inline again, so it is copied out and the key's count
    // does not rise.
    back.Attach(key);
    EXPECT_EQ(back.GetKind(), MStringKind::Inline);
    EXPECT_EQ(key.GetReferenceCount(), 1);
    EXPECT_EQ(Chars(back), std::u16string(30, u'm'));

    // Long shared texts are shared across sizes.
    const MStringT<60> long80 = Repeat('l', 80);
    MStringT<4> tiny(long80);
    EXPECT_EQ(tiny.GetCharacters(), long80.GetCharacters());
    EXPECT_EQ(long80.GetReferenceCount(), 2);

    MStringT<60> self = Repeat('s', 90);
    // Assigning or attaching a string to itself must not give up the block before taking it again,
    // as the string is its only owner.
    self = self;
    self.Attach(self);
    EXPECT_EQ(self.GetReferenceCount(), 1);
    EXPECT_EQ(self.GetLength(), 90);
}

TEST(MStringTest, MoveLeavesSourceEmpty)
{
    MStringT<60> source = Repeat('a', 70);
    // The address is kept before the move, as the source no longer has it afterwards. The same
    // address with a count of 1 shows that the block was handed over, not copied or shared.
    const MChar* block = source.GetCharacters();
    MStringT<60> target(std::move(source));
    EXPECT_EQ(target.GetCharacters(), block);
    EXPECT_EQ(source.GetLength(), 0); // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(target.GetReferenceCount(), 1);
    MStringT<60> other("x");
    other = std::move(target);
    EXPECT_EQ(other.GetCharacters(), block);
}

TEST(MStringTest, PrepareToModifyAndResizeKeepsPrefix)
{
    MStringT<60> s = Repeat('r', 100);
    const MStringT<60> keep(s);
    // The first 20 characters fit inline, so the string leaves the shared block and the other
    // owner's count returns to 1. The zero at index 20 shows that the shortened text is ended
    // anew.
    s.PrepareToModifyAndResize(20);
    EXPECT_EQ(s.GetKind(), MStringKind::Inline);
    EXPECT_EQ(s.GetLength(), 20);
    EXPECT_EQ(s[20], 0);
    EXPECT_EQ(keep.GetReferenceCount(), 1);

    MStringT<60> literal = MStringT<60>::FromStaticText("literal");
    literal.PrepareToModifyAndResize(3);
    EXPECT_EQ(Chars(literal), u"lit");
}

TEST(MStringTest, IntegerConstruction)
{
    EXPECT_EQ(Chars(MStringT<60>(-42)), u"-42");
    // The largest unsigned 64-bit number would come out as -1 if it passed through a signed type.
    EXPECT_EQ(Chars(MStringT<60>(18446744073709551615ULL)), u"18446744073709551615");
    // Storage of 4 holds three characters and the zero, so four digits already need a block.
    EXPECT_EQ(Chars(MStringT<4>(1234)), u"1234");
    EXPECT_EQ(MStringT<4>(1234).GetKind(), MStringKind::Shared);
}
