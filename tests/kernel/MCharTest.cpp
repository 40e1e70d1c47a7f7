/*
 * Checks the conversions of MChar and its table for removing diacritics. The table is tested by
 * sample characters, by its order and bounds, and by running the generator script again and
 * comparing the output with the committed source. That last test needs python3 and the source
 * tree, and a change made to the table by hand alone would fail it.
 */
#include "kernel/MChar.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace
{
std::string ReadFile(const std::string& path)
{
    // Binary mode keeps the bytes unchanged for an exact comparison. A file that cannot be opened
    // gives an empty string.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}
} // namespace

TEST(MCharTest, WithoutDiacritics)
{
    struct Case
    {
        char16_t character;
        char16_t expected;
    };
    // All marks go at once: U+01D5 carries two and becomes a plain 'U'. Letters such as U+00D8 and
    // U+00C6, the Hangul syllable U+AC00 and both ends of the code range stay as they are.
    const Case cases[] = {
        {u'\u00E9', u'e'}, {u'\u01D5', u'U'}, {u'\u00C0', u'A'}, {u'\u00E7', u'c'}, {u'\u1E68', u'S'},
        {u'\u00DF', u'\u00DF'}, {u'\u00D8', u'\u00D8'}, {u'\u00C6', u'\u00C6'}, {u'\u0344', u'\u0344'},
        {u'\u1B06', u'\u1B06'}, {u'\uAC00', u'\uAC00'}, {u'a', u'a'}, {u'\u00BF', u'\u00BF'},
        {u'\uFB4E', u'\u05E4'}, {u'\uFB1D', u'\u05D9'}, {u'\uFFFF', u'\uFFFF'}, {u'\u0000', u'\u0000'},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MChar(c.character).GetWithoutDiacritics().Code, c.expected) << std::hex << static_cast<int>(c.character);
}

TEST(MCharTest, DiacriticsTableIsSortedAndBounded)
{
    ASSERT_EQ(MChar::RemoveDiacriticsCount, 988);
    EXPECT_EQ(MChar::RemoveDiacriticsTab[0].Character, 0x00C0);
    EXPECT_EQ(MChar::RemoveDiacriticsTab[987].Character, 0xFB4E);
    // The comparison is strict, so a duplicate entry fails as well as one out of order.
    for (int i = 1; i < MChar::RemoveDiacriticsCount; ++i)
        EXPECT_LT(MChar::RemoveDiacriticsTab[i - 1].Character, MChar::RemoveDiacriticsTab[i].Character) << i;
}

TEST(MCharTest, CommittedDiacriticsTableMatchesGenerator)
{
    // mkstemp writes the chosen name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char path[] = "/tmp/kestowe-diacritics-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    const std::string command =
        std::string("/usr/bin/python3 " KESTOWE_SOURCE_DIR "/tools/gen_diacritics.py ") + path;
    const int status = std::system(command.c_str());
    // The output is read and the file removed before the status is asserted, so a failing script
    // leaves no temporary file behind.
    const std::string generated = ReadFile(path);
    std::remove(path);
    ASSERT_EQ(status, 0) << command;
    EXPECT_EQ(generated, ReadFile(KESTOWE_SOURCE_DIR "/mlibrary/kernel/MCharDiacritics.cpp"));
}

TEST(MCharTest, Conversions)
{
    EXPECT_EQ(MChar('\xE9').Code, 0x00E9); // a char is Latin-1, never sign-extended
    // The code is cut to its low 16 bits, so 0x1F600 keeps 0xF600.
    EXPECT_EQ(MChar(0x1F600).Code, 0xF600);
    EXPECT_EQ(MChar('Q').ToLowerASCII().Code, u'q');
    // Only ASCII letters are lowered; a Greek capital stays unchanged.
    EXPECT_EQ(MChar(u'\u03A3').ToLowerASCII().Code, u'\u03A3');
    EXPECT_TRUE(MChar(' ').IsWhitespace());
    EXPECT_FALSE(MChar('!').IsWhitespace());
    EXPECT_STREQ(MChar::HexaCharacters, "0123456789ABCDEF");
    EXPECT_EQ(MChar::ProcessorRemoveDiacriticsLowerCase()(MChar(u'\u00C9')).Code, u'e');
    EXPECT_EQ(MChar::ProcessorRemoveDiacritics()(MChar(u'\u00C9')).Code, u'E');
}
