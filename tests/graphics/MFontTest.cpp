#include "graphics/MFont.h"

#include "MFontTestSupport.h"
#include "graphics/MFontProcessor.h"
#include "kernel/MDamagedFile.h"
#include "kernel/MFileStream.h"
#include "kernel/MMemoryStream.h"
#include "kernel/MVariant.h"
#include "kernel/MXmlItem.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <tuple>
#include <vector>

using namespace MFontFixture;

namespace
{
class MFontTest : public MFontTestBase
{
protected:
    /** A font of its own from the regular fixture file. */
    static void LoadRegular(MFont& font, double height = 12)
    {
        MFileStream file(Text(Regular()), MFileStream::FlagRead);
        font.LoadFile(file, 0, 0, height, 0);
    }

    static MFontStyle Style(const char* face, char bold, char italic, char acceptAnyStyle, double height)
    {
        MFontStyle style;
        style.Face = face;
        style.Bold = bold;
        style.Italic = italic;
        style.AcceptAnyStyle = acceptAnyStyle;
        style.Height = height;
        return style;
    }

    /** The three fixture files in the scratch "/Library/Fonts" (the bold one in a sub-folder). */
    void InstallFixtureFonts()
    {
        CopyFile(Regular(), LibraryFonts("DejaVuSans.ttf"));
        CopyFile(Bold(), LibraryFonts("Sub/DejaVuSans-Bold.ttf"));
        CopyFile(Oblique(), LibraryFonts("DejaVuSans-Oblique.ttf"));
    }

    /** The "Font" children of the all-fonts cache as "Path|Face|I|B" lines. */
    std::vector<std::string> ReadAllFontsCache() const
    {
        MXmlItem root;
        root.Load(Text(UserData("SystemFonts11all.cache")));
        EXPECT_EQ(root.GetName().GetSTDString(), "MSystemFontCacheAll");
        std::vector<std::string> lines;
        for (MXmlItem* child = root.GetFirstChild(); child; child = child->GetNext())
        {
            EXPECT_EQ(child->GetName().GetSTDString(), "Font");
            std::string line = child->GetAttribute("Path", MStringT<60>("?")).GetSTDString() + "|" +
                               child->GetAttribute("Face", MStringT<60>("?")).GetSTDString();
            line += "|" + (child->HasAttribute("I") ? std::to_string(child->GetAttribute().GetInt8()) : std::string("-"));
            line += "|" + (child->HasAttribute("B") ? std::to_string(child->GetAttribute().GetInt8()) : std::string("-"));
            lines.push_back(line);
        }
        return lines;
    }

    static std::vector<std::string> SystemFontList()
    {
        std::vector<std::string> lines;
        for (const auto& descriptor : MFont::SystemFonts)
            lines.push_back(std::filesystem::path(descriptor->Path.GetSTDString()).filename().string() + "|" +
                            descriptor->Face.GetSTDString() + "|" + std::to_string(descriptor->Italic) + "|" +
                            std::to_string(descriptor->Bold));
        return lines;
    }
};
} // namespace

//==============================================================================
// Measurement

TEST_F(MFontTest, TextWidthIsTheSumOfTruncatedCharacterWidths)
{
    MFont font;
    LoadRegular(font);
    const int a = font.Processor->GetCharacter('a')->AdvanceX;
    const int b = font.Processor->GetCharacter('b')->AdvanceX;
    EXPECT_EQ(font.GetTextWidth("ab"), a / 64 + b / 64);
    EXPECT_EQ(font.GetTextWidth(""), 0);

    // Each character's advance is divided on its own: a half pixel per character is lost.
    font.SpaceBetweenChars = 32;
    EXPECT_EQ(font.GetTextWidth("ab"), (a + 32) / 64 + (b + 32) / 64);
    EXPECT_EQ(font.GetTextWidth("aa"), 2 * ((a + 32) / 64));
    font.SpaceBetweenChars = 64;
    EXPECT_EQ(font.GetTextWidth("ab"), a / 64 + b / 64 + 2);

    // Control characters and line breaks are measured with their glyphs too.
    font.SpaceBetweenChars = 0;
    EXPECT_EQ(font.GetTextWidth("a\nb"), a / 64 + b / 64 + font.Processor->GetCharacter(10)->AdvanceX / 64);

    MFont empty;
    EXPECT_EQ(empty.GetTextWidth("abc"), 0);
}

TEST_F(MFontTest, UpperCaseMeasuresSmallLettersAsCapitals)
{
    MFont font;
    LoadRegular(font);
    EXPECT_NE(font.GetTextWidth("abc"), font.GetTextWidth("ABC"));
    font.UpperCase = 1;
    EXPECT_EQ(font.GetTextWidth("abc"), font.GetTextWidth("ABC"));
    EXPECT_EQ(font.GetCharacter('q'), font.Processor->GetCharacter('Q'));
    EXPECT_EQ(font.GetCharacter(u'é'), font.Processor->GetCharacter(u'é'));
}

TEST_F(MFontTest, FittingPrefersBreaksAfterWhiteSpace)
{
    MFont font;
    LoadRegular(font);
    const MStringT<60> text("hello world");
    const int whole = font.GetTextWidth(text);
    const int hello = font.GetTextWidth("hello");
    int fitted = -1;

    EXPECT_EQ(font.GetTextLengthToFit(text, whole, &fitted), 11);
    EXPECT_EQ(fitted, whole);
    // Just too small: the line ends after the blank, which is counted but not measured.
    EXPECT_EQ(font.GetTextLengthToFit(text, whole - 1, &fitted), 6);
    EXPECT_EQ(fitted, hello);
    // Smaller than the first word: as many of its characters as fit.
    const int hel = font.GetTextWidth("hel");
    EXPECT_EQ(font.GetTextLengthToFit(text, hel, &fitted), 3);
    EXPECT_EQ(fitted, hel);
    EXPECT_EQ(font.GetTextLengthToFit(text, hel + 1, nullptr), 3);
    EXPECT_EQ(font.GetTextLengthToFit(text, 0, &fitted), 0);
    EXPECT_EQ(fitted, 0);

    const MStringT<60> lines("ab\ncd");
    const int ab = font.GetTextWidth("ab");
    EXPECT_EQ(font.GetTextLengthToFit(lines, 100000, &fitted), 3);
    EXPECT_EQ(fitted, ab);
    EXPECT_EQ(font.GetTextLengthToFitNWA(lines, 100000, &fitted), 2);
    EXPECT_EQ(fitted, ab);

    // Control characters other than the tab are taken without width.
    const MStringT<60> control("a\x01" "b");
    EXPECT_EQ(font.GetTextLengthToFitNWA(control, ab, &fitted), 3);
    EXPECT_EQ(fitted, ab);
    EXPECT_EQ(font.GetTextLengthToFit(control, ab, &fitted), 3);
    EXPECT_EQ(fitted, ab);

    // Without regard to white space the scan simply stops at the first character too wide.
    EXPECT_EQ(font.GetTextLengthToFitNWA(text, whole - 1, &fitted), 10);
    EXPECT_EQ(fitted, whole - font.GetTextWidth("d"));
    EXPECT_EQ(font.GetTextLengthToFitNWA("", 50, &fitted), 0);
    EXPECT_EQ(fitted, 0);
}

//==============================================================================
// Loading

TEST_F(MFontTest, LoadFileMakesAProcessorOfItsOwn)
{
    MFont font;
    MFileStream file(Text(Regular()), MFileStream::FlagRead);
    font.LoadFile(file, 1, 1, 16, 0);
    ASSERT_NE(font.Processor, nullptr);
    EXPECT_EQ(font.Processor->Shared, 0);
    EXPECT_TRUE(font.Processor->Path.IsEmpty());
    EXPECT_EQ(font.Processor->Italic, 1);
    EXPECT_EQ(font.Processor->Bold, 1);
    EXPECT_GT(font.Processor->LineHeight, 0);
    EXPECT_TRUE(MFontProcessor::FontProcessors.empty());

    // A broken stream leaves a processor without face: no glyphs, zero metrics.
    MMemoryStream junk;
    junk.Write("junk", 4);
    junk.Seek(0, MStream::SeekFromStart);
    EXPECT_EQ(MessageOf([&] { font.LoadFile(junk, 0, 0, 12, 0); }), "Invalid file contents. Invalid font file format.");
    ASSERT_NE(font.Processor, nullptr);
    EXPECT_EQ(font.Processor->LineHeight, 0);
    EXPECT_EQ(font.GetTextWidth("abc"), 0);
    font.Clear();
    EXPECT_EQ(font.Processor, nullptr);
}

TEST_F(MFontTest, AnEmbeddedFileIsReadWhereItLiesAndMeasuresAsACopiedOne)
{
    // The fixture's bytes stand for the program's embedded data: they stay while the font lives.
    MMemoryStream bytes;
    {
        MFileStream file(Text(Regular()), MFileStream::FlagRead);
        file.CopyTo(bytes, INT64_MAX);
    }
    const std::string text = "Ag, \xc3\xa9\xc3\x9f \xe2\x80\x94 0123 WiMy";
    for (const auto& [bold, italic, height] : std::vector<std::tuple<char, char, double>>{{0, 0, 12}, {1, 0, 9.5}, {0, 1, 16}, {1, 1, -20}})
    {
        MFont embedded, copied;
        embedded.LoadEmbeddedFile(bytes.GetData(), static_cast<int>(bytes.GetSize()), bold, italic, height, 0);
        bytes.Seek(0, MStream::SeekFromStart);
        copied.LoadFile(bytes, bold, italic, height, 0);
        ASSERT_NE(embedded.Processor, nullptr);
        EXPECT_EQ(embedded.Processor->FontData.GetSize(), 0) << "no copy of the file";
        EXPECT_EQ(embedded.Processor->Shared, 0);
        EXPECT_EQ(embedded.Processor->Bold, copied.Processor->Bold);
        EXPECT_EQ(embedded.Processor->Italic, copied.Processor->Italic);
        EXPECT_EQ(embedded.Processor->LineHeight, copied.Processor->LineHeight);
        EXPECT_EQ(embedded.Processor->Ascent, copied.Processor->Ascent);
        EXPECT_EQ(embedded.Processor->Descent, copied.Processor->Descent);
        const MStringT<60> shown = Text(text);
        EXPECT_GT(embedded.GetTextWidth(shown), 0);
        EXPECT_EQ(embedded.GetTextWidth(shown), copied.GetTextWidth(shown)) << int(bold) << int(italic) << height;
    }
    // Bytes that are no font leave a processor without a face, as a stream of them does.
    const std::string junk = "junk";
    MFont font;
    EXPECT_EQ(MessageOf([&] { font.LoadEmbeddedFile(reinterpret_cast<const unsigned char*>(junk.data()), 4, 0, 0, 12, 0); }),
              "Invalid file contents. Invalid font file format.");
    ASSERT_NE(font.Processor, nullptr);
    EXPECT_EQ(font.GetTextWidth("abc"), 0);
}

TEST_F(MFontTest, LoadFindsTheFaceAndReusesTheProcessorForEqualStyles)
{
    InstallFixtureFonts();
    MFont font;
    font.Load(Style("DejaVu Sans", 0, 0, 0, 12));
    ASSERT_NE(font.Processor, nullptr);
    MFontProcessor* first = font.Processor;
    EXPECT_EQ(first->Path.GetSTDString(), LibraryFonts("DejaVuSans.ttf"));
    EXPECT_EQ(first->RefCount.load(), 1);

    // An equal style (face case aside) asks for nothing: even with the files gone it holds.
    std::filesystem::remove_all(LibraryFonts());
    std::filesystem::remove(UserData("SystemFonts11.cache"));
    font.Load(Style("DEJAVU SANS", 0, 0, 0, 12 + 1e-12));
    EXPECT_EQ(font.Processor, first);
    EXPECT_EQ(first->RefCount.load(), 1);

    // Half a point more looks the face up again: the processor of 12 points goes with its last
    // reference and one of 12.5 points takes its place. (Its address says nothing: the allocator
    // may hand the freed block out again.)
    InstallFixtureFonts();
    font.Load(Style("DejaVu Sans", 0, 0, 0, 12.5));
    ASSERT_NE(font.Processor, nullptr);
    EXPECT_EQ(font.Processor->Height, 12.5);
    EXPECT_EQ(font.Processor->RefCount.load(), 1);
    ASSERT_EQ(MFontProcessor::FontProcessors.size(), 1u);
    EXPECT_EQ(MFontProcessor::FontProcessors[0], font.Processor);

    // Two fonts of one style share the processor; the second reference goes with the font.
    {
        MFont other;
        other.Load(Style("dejavu sans", 0, 0, 1, 12.5));
        EXPECT_EQ(other.Processor, font.Processor);
        EXPECT_EQ(font.Processor->RefCount.load(), 2);
    }
    EXPECT_EQ(font.Processor->RefCount.load(), 1);

    // A failed lookup keeps the old processor.
    MFontProcessor* held = font.Processor;
    EXPECT_EQ(MessageOf([&] { font.Load(Style("No Such Face", 0, 0, 1, 12)); }), "Font No Such Face was not found in the system.");
    EXPECT_EQ(font.Processor, held);
    EXPECT_EQ(font.Style.Face.GetSTDString(), "No Such Face");
}

TEST_F(MFontTest, MissingStylesAreTakenFromAnyCutOnlyWhenAccepted)
{
    InstallFixtureFonts();
    // DejaVu names its regular cut "Book" and its italic "Oblique": the faces "DejaVu Sans"
    // (regular and bold) and "DejaVu Sans Oblique" (italic).
    MFont font;
    font.Load(Style("DejaVu Sans", 0, 1, 1, 20));
    ASSERT_NE(font.Processor, nullptr);
    EXPECT_EQ(font.Processor->Path.GetSTDString(), LibraryFonts("DejaVuSans.ttf"));
    EXPECT_EQ(font.Processor->Italic, 1);
    EXPECT_EQ(font.Processor->Bold, 0);

    MFont strict;
    EXPECT_EQ(MessageOf([&] { strict.Load(Style("DejaVu Sans", 0, 1, 0, 20)); }),
              "Font DejaVu Sans was not found in the system with correct styles.");
    EXPECT_EQ(strict.Processor, nullptr);

    MFont bold;
    bold.Load(Style("DejaVu Sans", 1, 0, 0, 20));
    EXPECT_EQ(bold.Processor->Path.GetSTDString(), LibraryFonts("Sub/DejaVuSans-Bold.ttf"));
    EXPECT_EQ(bold.Processor->Bold, 1);
}

TEST_F(MFontTest, RegularRequestFindsTheRegularCutOfALinuxFontAndSharesIt)
{
    InstallFixtureFonts();
    // The regular cut's style name is "Book": a regular request once took the bold file, whose
    // flags then never matched the request, so every such font made a processor of its own.
    MFont regular;
    regular.Load(Style("DejaVu Sans", 0, 0, 0, 20));
    ASSERT_NE(regular.Processor, nullptr);
    EXPECT_EQ(regular.Processor->Path.GetSTDString(), LibraryFonts("DejaVuSans.ttf"));
    EXPECT_EQ(regular.Processor->Bold, 0);
    MFont again;
    again.Load(Style("DejaVu Sans", 0, 0, 1, 20));
    EXPECT_EQ(again.Processor, regular.Processor);
    EXPECT_EQ(regular.Processor->RefCount.load(), 2);
}

//==============================================================================
// System fonts

TEST_F(MFontTest, ScanListsTheFontFilesAndWritesTheAllFontsCache)
{
    InstallFixtureFonts();
    WriteFile(LibraryFonts("readme.txt"), "not a font");
    CopyFile(Regular(), Home("Library/Fonts/Copy.OTF"));

    const int opensBefore = MFontSeam::GetScanFileOpens();
    MFont::ReScanSystemFonts();
    EXPECT_EQ(MFontSeam::GetScanFileOpens() - opensBefore, 4);
    // Equal faces keep the order of reading: sorted paths, and the home folder sorts first here.
    const std::vector<std::string> expected = {
        "Copy.OTF|DejaVu Sans|0|0",
        "DejaVuSans.ttf|DejaVu Sans|0|0",
        "DejaVuSans-Bold.ttf|DejaVu Sans|0|1",
        "DejaVuSans-Oblique.ttf|DejaVu Sans Oblique|1|0",
    };
    EXPECT_EQ(SystemFontList(), expected);

    // MBX, not text XML; children in sorted path order.
    const std::string bytes = ReadFile(UserData("SystemFonts11all.cache"));
    ASSERT_FALSE(bytes.empty());
    EXPECT_NE(bytes.substr(0, 1), "<");
    const std::vector<std::string> cached = {
        Home("Library/Fonts/Copy.OTF") + "|DejaVu Sans|-|-",
        LibraryFonts("DejaVuSans-Oblique.ttf") + "|DejaVu Sans Oblique|1|-",
        LibraryFonts("DejaVuSans.ttf") + "|DejaVu Sans|-|-",
        LibraryFonts("Sub/DejaVuSans-Bold.ttf") + "|DejaVu Sans|-|1",
    };
    EXPECT_EQ(ReadAllFontsCache(), cached);

    // A second run (a new process: Close, Init) takes every face from the cache.
    MFont::Close();
    MFont::Init();
    const int opensSecond = MFontSeam::GetScanFileOpens();
    MFont::ScanSystemFonts();
    EXPECT_EQ(MFontSeam::GetScanFileOpens(), opensSecond);
    EXPECT_EQ(SystemFontList(), expected);
    MFont::ScanSystemFonts(); // once per process
    EXPECT_EQ(SystemFontList(), expected);

    // A deleted file disappears from the list; the cache keeps it until a new file is read.
    std::filesystem::remove(LibraryFonts("Sub/DejaVuSans-Bold.ttf"));
    MFont::ReScanSystemFonts();
    EXPECT_EQ(MFontSeam::GetScanFileOpens(), opensSecond);
    EXPECT_EQ(SystemFontList(), (std::vector<std::string>{expected[0], expected[1], expected[3]}));
    EXPECT_EQ(ReadAllFontsCache(), cached);

    CopyFile(Bold(), LibraryFonts("New-Bold.ttf"));
    MFont::ReScanSystemFonts();
    EXPECT_EQ(MFontSeam::GetScanFileOpens(), opensSecond + 1);
    EXPECT_EQ(ReadAllFontsCache(), (std::vector<std::string>{cached[0], cached[1], cached[2],
                                                             LibraryFonts("New-Bold.ttf") + "|DejaVu Sans|-|1"}));
}

TEST_F(MFontTest, ScanSkipsBrokenFilesAndSurvivesABrokenCache)
{
    CopyFile(Regular(), LibraryFonts("DejaVuSans.ttf"));
    WriteFile(LibraryFonts("Broken.ttf"), "definitely not a font");
    WriteFile(UserData("SystemFonts11all.cache"), std::string("MBX\x01garbage", 11));
    MFont::ReScanSystemFonts();
    EXPECT_EQ(SystemFontList(), (std::vector<std::string>{"DejaVuSans.ttf|DejaVu Sans|0|0"}));
    EXPECT_EQ(ReadAllFontsCache(), (std::vector<std::string>{LibraryFonts("DejaVuSans.ttf") + "|DejaVu Sans|-|-"}));
}

TEST_F(MFontTest, EachFontCacheIsReadAsAStoreIsAndOneThatIsNoWholeCacheIsKeptAsideAndSaid)
{
    // What may stand at a cache's name instead of a whole cache: a file that does not load, one
    // of another kind, a link (the program's own caches are read through none), a pipe (which
    // must not hold the lookup; the test's time limit ends one that waits). Each is kept aside
    // whole as what it is, said once, and the fonts are looked up afresh into a new cache.
    InstallFixtureFonts();
    std::vector<std::string> said;
    static std::vector<std::string>* reported = nullptr;
    reported = &said;
    const MDamagedFile::Reporter previous = MDamagedFile::SetReporter([](const MStringT<60>& warning) { reported->push_back(warning.GetSTDString()); });
    const std::string whole = Home("whole.cache");
    {
        MXmlItem cache(MStringT<60>("MSystemFontCache"));
        cache.SetAttribute("DejaVuSans00", MVariant(Text(LibraryFonts("DejaVuSans.ttf"))));
        cache.SaveMBX(Text(whole), false);
    }
    namespace fs = std::filesystem;
    struct Occupant
    {
        const char* Name;
        std::function<void(const std::string& name)> Make;
        fs::file_type Type;
        const char* Reason;
    };
    const Occupant occupants[] = {
        {"a file that does not load", [](const std::string& name) { WriteFile(name, std::string("MBX\x01garbage", 11)); }, fs::file_type::regular,
         ""},
        {"a cache of another kind", [](const std::string& name) { WriteFile(name, "<Other/>"); }, fs::file_type::regular,
         "The root element is <Other>, not <"},
        {"a link to a whole cache", [&whole](const std::string& name) { fs::create_symlink(whole, name); }, fs::file_type::symlink,
         "It is a link, and links are not followed there."},
        {"a pipe", [](const std::string& name) { ::mkfifo(name.c_str(), 0600); }, fs::file_type::fifo, "It is a pipe, not a file."},
    };
    const std::string caches[] = {UserData("SystemFonts11all.cache"), UserData("SystemFonts11.cache")};
    for (const Occupant& occupant : occupants)
        for (const std::string& cache : caches)
        {
            SCOPED_TRACE(std::string(occupant.Name) + " at " + cache);
            fs::create_directories(UserData());
            for (const std::string& name : caches)
                for (const std::string& file : {name, name + ".damaged"})
                    fs::remove(file);
            occupant.Make(cache);
            said.clear();
            MFont::SystemFontsScanned = 0;
            MFont::SystemFonts.clear();
            MFontDescriptor result;
            MFont::GetSystemFontDescriptor("DejaVu Sans", 0, 0, 0, result);
            EXPECT_EQ(result.Path.GetSTDString(), LibraryFonts("DejaVuSans.ttf"));
            ASSERT_EQ(fs::symlink_status(cache + ".damaged").type(), occupant.Type) << "kept aside whole, as what it is";
            ASSERT_EQ(said.size(), 1u);
            EXPECT_NE(said[0].find("The font cache \"" + cache + "\" cannot be read (" + occupant.Reason), std::string::npos) << said[0];
            EXPECT_NE(said[0].find("the fonts are looked up afresh"), std::string::npos) << said[0];
            EXPECT_EQ(fs::symlink_status(cache).type(), fs::file_type::regular) << "a new cache in its place";
        }
    MDamagedFile::SetReporter(previous);
}

TEST_F(MFontTest, ScanReadsTheGlobalDataFolderAndTheLinuxFolders)
{
    CopyFile(Regular(), Root("Library/Application Support/Brenmoor/Fonts/A.ttf"));
    CopyFile(Bold(), Root("System/Library/Fonts/B.ttf"));
    CopyFile(Oblique(), Home(".fonts/deep/C.ttf"));
    MFont::ReScanSystemFonts();
    EXPECT_EQ(SystemFontList(), (std::vector<std::string>{"A.ttf|DejaVu Sans|0|0", "B.ttf|DejaVu Sans|0|1"}));

    MFont::LinuxFontFolders = MStringList{"~/.fonts"};
    MFont::ReScanSystemFonts();
    EXPECT_EQ(SystemFontList(), (std::vector<std::string>{"A.ttf|DejaVu Sans|0|0", "B.ttf|DejaVu Sans|0|1",
                                                          "C.ttf|DejaVu Sans Oblique|1|0"}));
}

TEST_F(MFontTest, LookupKeysKeepAsciiLettersAndDigitsAndTheStyle)
{
    struct Case
    {
        MStringT<60> Face;
        char Bold;
        char Italic;
        const char* Key;
    };
    const Case cases[] = {
        {"Open Sans", 1, 0, "OpenSansB0"},
        {"DejaVu Sans", 0, 1, "DejaVuSans0I"},
        {"D-Din 2", 1, 1, "DDin2BI"},
        {u"Café Noir", 0, 0, "CafNoir00"},
        {"", 0, 0, "00"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MFont::GetLookupKey(c.Face, c.Bold, c.Italic).GetSTDString(), c.Key);
}

TEST_F(MFontTest, LookupAnswersAreRememberedByKey)
{
    InstallFixtureFonts();
    MFontDescriptor result;
    MFont::GetSystemFontDescriptor("DejaVu Sans", 1, 0, 0, result);
    EXPECT_EQ(result.Path.GetSTDString(), LibraryFonts("Sub/DejaVuSans-Bold.ttf"));
    EXPECT_EQ(result.Face.GetSTDString(), "DejaVu Sans");
    EXPECT_EQ(result.Bold, 1);
    EXPECT_EQ(result.Italic, 0);

    MXmlItem cache;
    cache.Load(Text(UserData("SystemFonts11.cache")));
    EXPECT_EQ(cache.GetName().GetSTDString(), "MSystemFontCache");
    EXPECT_EQ(cache.GetAttributeCount(), 1);
    EXPECT_EQ(cache.GetAttribute("DejaVuSansB0", MStringT<60>()).GetSTDString(), LibraryFonts("Sub/DejaVuSans-Bold.ttf"));
    EXPECT_NE(ReadFile(UserData("SystemFonts11.cache")).substr(0, 1), "<");
    // Both caches are written through temporary files that are renamed into place.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(UserData()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"SystemFonts11.cache", "SystemFonts11all.cache"}));

    // A later process answers from the cache alone, with the face as asked.
    MFont::Close();
    MFont::Init();
    MFontDescriptor again;
    MFont::GetSystemFontDescriptor("dejavu  sans", 1, 0, 0, again);
    EXPECT_EQ(again.Face.GetSTDString(), "dejavu  sans");
    EXPECT_EQ(again.Path.GetSTDString(), LibraryFonts("Sub/DejaVuSans-Bold.ttf"));
    EXPECT_EQ(again.Bold, 1);
    EXPECT_EQ(MFont::SystemFontsScanned, 0);

    MFontDescriptor regular;
    MFont::GetSystemFontDescriptor("DejaVu Sans", 0, 0, 0, regular);
    EXPECT_EQ(MFont::SystemFontsScanned, 1);
    cache.Load(Text(UserData("SystemFonts11.cache")));
    EXPECT_EQ(cache.GetAttributeCount(), 2);
    EXPECT_EQ(cache.GetAttribute("DejaVuSans00", MStringT<60>()).GetSTDString(), LibraryFonts("DejaVuSans.ttf"));

    // Nothing is remembered while the cache is disabled.
    MFont::EnableSystemCache = 0;
    MFontDescriptor oblique;
    MFont::GetSystemFontDescriptor("DejaVu Sans Oblique", 0, 1, 0, oblique);
    MFont::EnableSystemCache = 1;
    cache.Load(Text(UserData("SystemFonts11.cache")));
    EXPECT_EQ(cache.GetAttributeCount(), 2);
}

TEST_F(MFontTest, StaleOrLooseCacheAnswersAreNotUsed)
{
    InstallFixtureFonts();
    MFontDescriptor result;
    // An answer that fell back to another style is not remembered: a strict lookup of the same
    // key must still fail.
    MFont::GetSystemFontDescriptor("DejaVu Sans", 0, 1, 1, result);
    EXPECT_EQ(result.Path.GetSTDString(), LibraryFonts("DejaVuSans.ttf"));
    EXPECT_EQ(result.Italic, 0);
    EXPECT_EQ(MessageOf([&] { MFont::GetSystemFontDescriptor("DejaVu Sans", 0, 1, 0, result); }),
              "Font DejaVu Sans was not found in the system with correct styles.");

    // A remembered file that has gone is looked up afresh and the answer replaced.
    MXmlItem cache(MStringT<60>("MSystemFontCache"));
    cache.SetAttribute("DejaVuSans00", MVariant(Text(LibraryFonts("Gone.ttf"))));
    std::filesystem::create_directories(UserData());
    cache.SaveMBX(Text(UserData("SystemFonts11.cache")), false);
    MFont::GetSystemFontDescriptor("DejaVu Sans", 0, 0, 0, result);
    EXPECT_EQ(result.Path.GetSTDString(), LibraryFonts("DejaVuSans.ttf"));
    cache.Load(Text(UserData("SystemFonts11.cache")));
    EXPECT_EQ(cache.GetAttribute("DejaVuSans00", MStringT<60>()).GetSTDString(), LibraryFonts("DejaVuSans.ttf"));

    EXPECT_EQ(MessageOf([&] { MFont::GetSystemFontDescriptor("Arial", 0, 0, 1, result); }),
              "Font Arial was not found in the system.");
}

TEST_F(MFontTest, InitTwiceCloseOnceKeepsTheSubsystem)
{
    InstallFixtureFonts();
    MFont::Init();
    MFont font;
    font.Load(Style("DejaVu Sans", 0, 0, 0, 12));
    MFont::Close();
    EXPECT_NE(MFont::Library, nullptr);
    EXPECT_EQ(MFont::SystemFonts.size(), 3u);
    EXPECT_EQ(MFontProcessor::FontProcessors.size(), 1u);
    EXPECT_GT(font.GetTextWidth("abc"), 0);
    // The last Close destroys the processors whatever their references.
    MFont::Close();
    font.Processor = nullptr;
    EXPECT_EQ(MFont::Library, nullptr);
    EXPECT_TRUE(MFont::SystemFonts.empty());
    EXPECT_EQ(MFont::SystemFontsScanned, 0);
    EXPECT_TRUE(MFontProcessor::FontProcessors.empty());
    MFont::Init(); // the fixture's own Close follows
}

TEST_F(MFontTest, FontOfItsOwnMayOutliveTheLibrary)
{
    // A font made from a stream (a style's embedded font) may be destroyed after the last
    // Close, which has freed its face with the library already.
    auto own = std::make_unique<MFont>();
    LoadRegular(*own);
    MFont::Close();
    EXPECT_EQ(MFont::Library, nullptr);
    own.reset();
    MFont::Init();
    MFont again;
    LoadRegular(again);
    EXPECT_GT(again.GetTextWidth("abc"), 0);
}
