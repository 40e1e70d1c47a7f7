// Version parts and the first checks of downloaded catalogue and installer data.

#include "app/MStowbayVersions.h"

#include "AppTestSupport.h"

#include "kernel/MMemoryStream.h"

#include <gtest/gtest.h>

#include <string>

using AppTest::Text;

namespace
{
// The length comes from the string and not from a terminating zero, so test data with zero bytes
// inside is written whole.
void Fill(MMemoryStream& stream, const std::string& bytes)
{
    stream.Write(bytes.data(), static_cast<long long>(bytes.size()));
}
} // namespace

TEST(MStowbayVersions, CompareVersionsOrdersNumbersThenTheCharacterAfterThem)
{
    struct Case
    {
        const char* A;
        const char* B;
        // Compared exactly, so the function has to return -1, 0 or 1 and not just a value with the
        // right sign.
        int Expected;
    };
    const Case cases[] = {
        {"10", "9", 1},           // numbers, not texts
        {"3", "3b", -1},          // no character is older
        {"3b", "3", 1},
        {"3a", "3b", -1},
        {"3b", "3b", 0},
        {"3ab", "3ac", 0},        // only the first character counts
        {"007", "7", 0},
        {"", "0", 0},
        {"beta", "alpha", 1},     // number 0 on both sides, b after a
        {"1.2", "1.10", 0},       // the comparison stops at the first "."
        {"99999999999", "2147483647", 0}, // beyond 32 bits: the largest value, not a wrapped one
        {"99999999999", "5", 1},
    };
    for (const Case& test : cases)
        EXPECT_EQ(CompareVersions(Text(test.A), Text(test.B)), test.Expected) << test.A << " against " << test.B;
}

TEST(MStowbayVersions, IsValidXmlStreamTellsXmlFromWebPages)
{
    struct Case
    {
        // A std::string and not a plain pointer, because the last case consists of six zero bytes,
        // which a C string would cut to nothing.
        std::string Bytes;
        bool Expected;
    };
    // Here the declaration starts at byte 21, right behind the XML header, and the stream is
    // refused. In doctypeLate it starts at byte 88: 38 for the header, 1 for the line break, 29
    // for the root tag and 20 spaces.
    const std::string doctypeInside = "<?xml version=\"1.0\"?><!DOCTYPE x><x/>";
    const std::string doctypeLate = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<root attribute=\"long value\">" + std::string(20, ' ') +
                                    "<!DOCTYPE late></root>";
    const Case cases[] = {
        {"<a/>", false},                                   // four bytes
        {"<a/> ", true},                                   // five
        {"\xEF\xBB\xBF<?xml version=\"1.0\"?><a/>", true}, // byte-order mark
        {"\n\n\t  <root/>", true},
        {"<!DOCTYPE html><html><body>blocked</body></html>", false},
        {"<HTML><BODY>proxy</BODY></HTML>", false},
        {"<Html>mixed</Html>", false},
        {doctypeInside, false},
        {doctypeLate, true},                               // the declaration is not within the first 63 bytes
        {"{\"json\": true}", false},
        {"Error 500: try again", false},
        {"     ", false},
        {std::string("\0\0\0\0\0\0", 6), false},
    };
    for (const Case& test : cases)
    {
        MMemoryStream stream;
        Fill(stream, test.Bytes);
        // Moves away from the start on purpose, since the check has to judge the whole stream
        // wherever it stands. Read from here, "<a/> " would have only two bytes left and fail.
        stream.Seek(3, MStream::SeekFromStart);
        EXPECT_EQ(IsValidXmlStream(stream), test.Expected) << test.Bytes;
        EXPECT_EQ(stream.GetPosition(), 0) << "the stream is left at its start";
    }
}

TEST(MStowbayVersions, IsValidSetupStreamChecksTheSignatureTheNameAnnounces)
{
    struct Case
    {
        std::string Bytes;
        const char* Name;
        bool Expected;
    };
    // The extension decides which signature is required, in upper or lower case and with or
    // without a folder in front: "MZ" for exe, "PK" for zip. Other names pass with any content, as
    // "xx" does, but a single byte is too short even for them.
    const Case cases[] = {
        {"M", "setup.exe", false},
        {"M", "setup.pkg", false},
        {"MZ....", "Kestowe_03_00_setup.exe", true},
        {"MZ....", "KESTOWE_SETUP.EXE", true},
        {"PK....", "Kestowe_03_00_setup.exe", false},
        {"PK\x03\x04", "/tmp/folder/Kestowe_03_00_setupmac.zip", true},
        {"MZ....", "Kestowe_03_00_setupmac.ZIP", false},
        {"xx", "Kestowe.pkg", true},
        {"xx", "no-extension", true},
    };
    for (const Case& test : cases)
    {
        MMemoryStream stream;
        // The stream is handed over as the write left it, without a seek, so the check has to find
        // the signature at the start by itself.
        Fill(stream, test.Bytes);
        EXPECT_EQ(IsValidSetupStream(stream, Text(test.Name)), test.Expected) << test.Name;
        EXPECT_EQ(stream.GetPosition(), 0);
    }
}
