/*
 * Checks the file, console and window streams against real files, comparing what a stream reports
 * with what the system or a separate read finds on disk. The file tests work in a temporary folder
 * supplied by their fixture, and turn a thrown MException into a text and code that can be
 * compared. In these tests 257 goes with an open or creation that is refused, 258 with use of a
 * closed stream. Writes are normally followed by Close before the file is read back, while the
 * console tests lend their own C files to the stream and close them only after it is gone.
 */
#include "kernel/MFileStream.h"

#include "kernel/MException.h"
#include "MStreamTestHelpers.h"
#include "MStringTestHelpers.h"
#include "../common/MEntriesAtAName.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Adds to the temporary folder one fixed place, "case/name", so that the creation tests can run
// the same steps over different kinds of entry. Callers skip an entry when PlaceAtName returns
// false.
class MFileStreamTest : public TemporaryRoot
{
protected:
    /**
     * Puts `entry` at "case/name" in a fresh folder "case", with what its links lead to in
     * "case/outside"; false where this system cannot make it.
     */
    bool PlaceAtName(const MEntryAtName& entry)
    {
        // The whole folder goes first: a link or file left by the previous entry would otherwise
        // still stand at the name and change what the next one tests.
        std::filesystem::remove_all(PathOf("case"));
        std::filesystem::create_directories(PathOf("case/outside"));
        return entry.Make(PathOf("case/name"), PathOf("case/outside"));
    }
};

// Runs `action` and gives the message and code of the MException it throws, so one comparison
// covers both. Another type of exception is not caught here and fails the test by itself.
template <class Action>
std::pair<std::string, int> Failure(Action action)
{
    try
    {
        action();
    }
    catch (MException& e)
    {
        return {e.GetMessage().GetSTDString(), e.GetCode()};
    }
    // -1 marks success: the tests expect it where an action must go through, and the text shows up
    // in the output when an expected exception did not come.
    return {"<no exception>", -1};
}
} // namespace

TEST_F(MFileStreamTest, OpenMissingAndCreate)
{
    MFileStream stream;
    const auto missing = Failure([&] { stream.Open(Path("missing.txt"), MFileStream::FlagRead); });
    EXPECT_EQ(missing.first, "File \"" + PathOf("missing.txt") + "\" could not be opened. Make sure that it exists.");
    EXPECT_EQ(missing.second, 257);
    EXPECT_FALSE(stream.IsOpen());

    // The stored name is the normalised path ('\\' becomes '/', a trailing '/' goes).
    const auto normalised = Failure([&] { stream.Open(MStringT<60>((Folder + "\\x.txt/").c_str()), MFileStream::FlagRead); });
    // The given name ends in "\x.txt/": the backslash becomes a slash and the last slash is
    // dropped, which leaves "/x.txt" after the folder.
    EXPECT_EQ(normalised.first, "File \"" + Folder + "/x.txt\" could not be opened. Make sure that it exists.");

    stream.Open(Path("new.txt"), MFileStream::FlagWrite | MFileStream::FlagCreate);
    EXPECT_TRUE(stream.IsOpen());
    EXPECT_EQ(stream.GetSize(), 0);
    stream.Close();
    EXPECT_FALSE(stream.IsOpen());
    struct stat status;
    ASSERT_EQ(stat(PathOf("new.txt").c_str(), &status), 0);
    EXPECT_EQ(status.st_size, 0);

    // Creating a file does not create its folders: "no/such" does not exist, so this fails with
    // the creation message, not the opening one.
    const auto uncreatable = Failure([&] { stream.Open(Path("no/such/folder.txt"), MFileStream::FlagWrite | MFileStream::FlagCreate); });
    EXPECT_EQ(uncreatable.first, "File \"" + PathOf("no/such/folder.txt") +
                                     "\" could not be created. Make sure there is no write-protected file already existing.");
    EXPECT_EQ(uncreatable.second, 257);
}

TEST_F(MFileStreamTest, CreateMakesANewFileOnlyWhereNothingStandsAndLeavesEverythingElseAsItIs)
{
    // A file that takes another's place is written in one step (MFile::WriteInOneStep): whatever
    // stands at the name, a link to nothing included, is refused by both file streams, and
    // neither it nor what a link leads to changes.
    for (const MEntryAtName& entry : EntriesAtAName())
    {
        SCOPED_TRACE(entry.Name);
        if (!PlaceAtName(entry))
            continue;
        // Taken once, before either stream tries: a refused attempt must leave the tree as it was,
        // so the second stream starts from the same state as the first.
        const std::string before = DescribeTree(PathOf("case"));
        for (const bool standard : {false, true})
        {
            // Both streams exist in each round but only one is opened, so the Close calls below
            // also run on a stream that was never open.
            MFileStream stream;
            MStdFileStream std;
            const auto created = Failure([&] {
                if (standard)
                    std.Open(Path("case/name"), MFileStream::FlagWrite | MFileStream::FlagCreate);
                else
                    stream.Open(Path("case/name"), MFileStream::FlagRead | MFileStream::FlagWrite | MFileStream::FlagCreate);
            });
            if (entry.Type == std::filesystem::file_type::not_found)
            {
                EXPECT_EQ(created.second, -1) << created.first;
                EXPECT_EQ(standard ? std.GetSize() : stream.GetSize(), 0);
                stream.Close();
                std.Close();
                // symlink_status looks at the name itself. With status, a link to a regular file
                // would pass as well.
                EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(PathOf("case/name"))));
                // Frees the name again; otherwise the standard stream's round would find the file
                // just made and be refused.
                std::filesystem::remove(PathOf("case/name"));
                continue;
            }
            EXPECT_EQ(created.second, 257);
            // Only the start of the message is compared, because the standard stream may add the
            // system's reason after it, as its own test below shows for opening.
            EXPECT_EQ(created.first.rfind("File \"" + PathOf("case/name") + "\" could not be created. Make sure there is no write-protected file "
                                                                         "already existing.",
                                          0),
                      0u)
                << created.first;
            EXPECT_FALSE(stream.IsOpen() || std.IsOpen());
            EXPECT_EQ(DescribeTree(PathOf("case")), before) << (standard ? "standard stream" : "file stream");
        }
    }
}

TEST_F(MFileStreamTest, RecreateMakesANewFileInThePlaceOfWhatStandsThereButAFolder)
{
    // A file written where it lies (a log, a download begun afresh) takes the place of whatever
    // stands at its name, a link never followed: what a link leads to stays as it is. A folder
    // stays, and is refused as a creation is.
    for (const MEntryAtName& entry : EntriesAtAName())
    {
        SCOPED_TRACE(entry.Name);
        if (!PlaceAtName(entry))
            continue;
        // Two snapshots, because the outcomes differ: a refused folder must leave the whole case
        // unchanged, while a successful Recreate changes "case/name" and only "outside" can be
        // compared.
        const std::string outside = DescribeTree(PathOf("case/outside"));
        const std::string before = DescribeTree(PathOf("case"));
        MFileStream stream;
        // The write and the close belong to the action, so a failure in them is reported too. When
        // Recreate throws, they are skipped.
        const auto recreated = Failure([&] {
            stream.Recreate(Path("case/name"), MFileStream::FlagWrite);
            stream.Write("new", 3);
            stream.Close();
        });
        if (entry.Type == std::filesystem::file_type::directory)
        {
            EXPECT_EQ(recreated.second, 257) << recreated.first;
            EXPECT_EQ(DescribeTree(PathOf("case")), before);
            continue;
        }
        EXPECT_EQ(recreated.second, -1) << recreated.first;
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(PathOf("case/name"))));
        EXPECT_EQ(ReadFile("case/name"), "new");
        EXPECT_EQ(DescribeTree(PathOf("case/outside")), outside) << "what a link led to is left alone";
    }
}

// Reading, writing and asking for the size each need an open stream; without one they throw 258
// rather than return a value such as 0.
TEST_F(MFileStreamTest, ClosedStreamThrows)
{
    MFileStream stream;
    char byte;
    const auto result = Failure([&] { stream.Read(&byte, 1); });
    EXPECT_EQ(result.first, "File stream is not initialized.");
    EXPECT_EQ(result.second, 258);
    EXPECT_EQ(Failure([&] { stream.GetSize(); }).second, 258);
    EXPECT_EQ(Failure([&] { stream.Write("x", 1); }).second, 258);
}

// The first Append finds no file and makes one, the second continues at its end. Starting over
// would leave just "two".
TEST_F(MFileStreamTest, AppendCreatesOrExtends)
{
    MFileStream stream;
    stream.Append(Path("log.txt"));
    stream.Write("one", 3);
    stream.Close();
    stream.Append(Path("log.txt"));
    stream.Write("two", 3);
    stream.Close();
    EXPECT_EQ(ReadFile("log.txt"), "onetwo");
}

TEST_F(MFileStreamTest, ReadSeekEofAndTruncate)
{
    WriteFile("data.bin", "0123456789");
    MFileStream stream(Path("data.bin"), MFileStream::FlagRead | MFileStream::FlagWrite);
    char buffer[16] = {};
    EXPECT_EQ(stream.Read(buffer, 4), 4);
    EXPECT_EQ(std::string(buffer, 4), "0123");
    EXPECT_FALSE(stream.Eof());
    // Ten bytes less 2 gives position 8, and one step on from there gives 9.
    stream.Seek(-2, MStream::SeekFromEnd);
    EXPECT_EQ(stream.GetPosition(), 8);
    stream.Seek(1, MStream::SeekFromCurrent);
    EXPECT_EQ(stream.GetPosition(), 9);
    // 7 is outside the named origins; from position 9, a result of 3 shows that neither the
    // current position nor the end was used.
    stream.Seek(3, static_cast<MStream::SeekOrigin>(7));
    EXPECT_EQ(stream.GetPosition(), 3) << "an unknown origin counts from the start";
    stream.Seek(0, MStream::SeekFromEnd);
    // Reading at the end returns 0 and throws nothing, so callers detect the end by the count or
    // by Eof.
    EXPECT_EQ(stream.Read(buffer, 4), 0);
    EXPECT_TRUE(stream.Eof());
    stream.Seek(4, MStream::SeekFromStart);
    // Cuts the file at the current position, here 4, so the Seek before it decides how much stays:
    // "0123".
    stream.Truncate();
    EXPECT_EQ(stream.GetSize(), 4);
    stream.Flush();
    stream.Close();
    EXPECT_EQ(ReadFile("data.bin"), "0123");
}

// Eof compares the position with the size measured when the file was opened, whereas GetSize sees
// the file as it is now. A file just created was measured as 0 bytes, so even position 0 counts as
// the end after ten bytes were written.
TEST_F(MFileStreamTest, EofUsesTheSizeAtOpen)
{
    MFileStream stream(Path("grow.bin"), MFileStream::FlagRead | MFileStream::FlagWrite | MFileStream::FlagCreate);
    stream.Write("0123456789", 10);
    EXPECT_EQ(stream.GetSize(), 10);
    EXPECT_TRUE(stream.Eof());
    stream.Seek(0, MStream::SeekFromStart);
    EXPECT_TRUE(stream.Eof());
    // An empty name stands for the one already stored. FlagCreate is left out because the file now
    // exists and creation would be refused. The new measure is 10, so position 0 is no longer the
    // end.
    stream.Open(MStringT<60>(), MFileStream::FlagRead);
    EXPECT_FALSE(stream.Eof()) << "reopening the stored name measures again";
}

TEST_F(MFileStreamTest, MacFoldersResolveBelowTheRoot)
{
    // The folders are made by hand, since opening a stream for creation makes only the file.
    ASSERT_EQ(mkdir(PathOf("Library").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(PathOf("Library/Application Support").c_str(), 0755), 0);
    MFileStream stream(MStringT<60>("/Library/Application Support/test.txt"), MFileStream::FlagWrite | MFileStream::FlagCreate);
    stream.Write("mapped", 6);
    stream.Close();
    EXPECT_EQ(ReadFile("Library/Application Support/test.txt"), "mapped");
    // The stream keeps the name as it was given; the root is applied when the file is reached and
    // does not show in GetFileName.
    EXPECT_EQ(Chars(stream.GetFileName()), u"/Library/Application Support/test.txt");
}

TEST_F(MFileStreamTest, NonAsciiNamesAreUtf8)
{
    // The file is made with the raw UTF-8 bytes, C3 A9 for U+00E9 and E2 82 AC for U+20AC. The
    // streams get the same name as UTF-16 and find it only if they convert it to these bytes.
    WriteFile("caf\xC3\xA9-\xE2\x82\xAC.txt", "euro");
    MStringT<60> path(Path(""));
    path << MStringT<60>(u"caf\u00E9-\u20AC.txt");
    MFileStream stream(path, MFileStream::FlagRead);
    EXPECT_EQ(stream.GetSize(), 4);

    MStdFileStream std;
    std.Open(path, MFileStream::FlagRead);
    EXPECT_EQ(std.GetSize(), 4);
}

//==============================================================================
// MStdFileStream

TEST_F(MFileStreamTest, StdFileOpenModesAndErrors)
{
    MStdFileStream stream;
    // With no name given and none stored, the refusal has code 0 and its own text, which sets it
    // apart from a file that cannot be opened (257).
    EXPECT_EQ(Failure([&] { stream.Open(MStringT<60>(), MFileStream::FlagRead); }),
              std::make_pair(std::string("Empty filename cannot be created. This is an internal error."), 0));
    const auto missing = Failure([&] { stream.Open(Path("missing"), MFileStream::FlagRead); });
    EXPECT_EQ(missing.first, "File \"" + PathOf("missing") +
                                 "\" could not be opened. Make sure that it exists.\nError: \"No such file or directory\".");
    EXPECT_EQ(missing.second, 257);
    EXPECT_EQ(Failure([&] { stream.Open(Path("missing"), 0); }).second, 257) << "no mode at all";
    EXPECT_EQ(Failure([&] { stream.GetPosition(); }).second, 258);

    stream.Open(Path("std.bin"), MFileStream::FlagWrite | MFileStream::FlagCreate);
    stream.Write("abcdef", 6);
    stream.Flush();
    EXPECT_EQ(stream.GetSize(), 6);
    EXPECT_TRUE(stream.Eof());
    stream.Seek(1, MStream::SeekFromStart);
    char buffer[8] = {};
    // From position 1 of six bytes, a request for 8 gives the 5 that are left: a short count, not
    // an error.
    EXPECT_EQ(stream.Read(buffer, 8), 5);
    EXPECT_EQ(std::string(buffer, 5), "bcdef");
    stream.Seek(3, MStream::SeekFromStart);
    // Cuts at position 3 and stays there, but the stream can then only read. Code that has more to
    // write must open the file again.
    stream.Truncate();
    EXPECT_EQ(stream.GetPosition(), 3);
    EXPECT_EQ(stream.GetSize(), 3);
    EXPECT_EQ(Failure([&] { stream.Write("x", 1); }).second, 256) << "read-only after Truncate";
    stream.Close();
    EXPECT_EQ(ReadFile("std.bin"), "abc");
}

//==============================================================================
// MConsoleStream

namespace
{
// Gives the tests a way to set the console's two C files. They remain the test's: each test ends
// the console's scope first and then closes them itself.
class TestConsole : public MConsoleStream
{
public:
    void Use(std::FILE* input, std::FILE* output)
    {
        Input = input;
        Output = output;
    }
};

// Opens the file anew, so it sees just what has reached the file and not what another stream still
// buffers. A file that cannot be opened reads as empty text.
std::string ReadBack(const char* path)
{
    std::FILE* file = std::fopen(path, "rb");
    std::string text;
    // An int, not a char: EOF has to stay distinct from the byte 0xFF.
    int c;
    while (file && (c = std::fgetc(file)) != EOF)
        text.push_back(static_cast<char>(c));
    if (file)
        std::fclose(file);
    return text;
}

std::string Contents(std::FILE* file)
{
    // Pending output must be written before the same stream is rewound and read.
    std::fflush(file);
    std::rewind(file);
    std::string text;
    int c;
    while ((c = std::fgetc(file)) != EOF)
        text.push_back(static_cast<char>(c));
    return text;
}
} // namespace

TEST(MConsoleStream, LinesInAndOut)
{
    std::FILE* input = std::tmpfile();
    std::FILE* output = std::tmpfile();
    std::fputs("ab\r\nsecond\n", input);
    std::rewind(input);
    {
        TestConsole console;
        console.Use(input, output);
        char buffer[64];
        EXPECT_EQ(console.ReadLineToBuffer(buffer, sizeof(buffer)), MStream::LineEnded);
        EXPECT_STREQ(buffer, "ab");
        // Room for three characters and the terminator: "second" arrives as "sec" and then "ond",
        // both reported as LineEnded. A caller cannot tell from the result that a line was cut.
        char piece[4];
        EXPECT_EQ(console.ReadLineToBuffer(piece, sizeof(piece)), MStream::LineEnded) << "never LineBufferFull";
        EXPECT_STREQ(piece, "sec");
        EXPECT_EQ(console.ReadLineToBuffer(buffer, sizeof(buffer)), MStream::LineEnded);
        EXPECT_STREQ(buffer, "ond");
        EXPECT_EQ(console.ReadLineToBuffer(buffer, sizeof(buffer)), MStream::LineNoData);

        console.WriteLine("x", 0);
        console.WriteText(MStringT<60>(u"\u015Ce"));
        console.Write("!", 1);
    }
    // WriteLine adds the line break, WriteText and Write do not. U+015C comes out as its base
    // letter S.
    EXPECT_EQ(Contents(output), "x\nSe!");
    std::fclose(input);
    std::fclose(output);
}

TEST(MConsoleStream, TextIsWrittenInTheLocalesCharactersAndReachesTheFileAtOnce)
{
    // In the test's own temporary folder, never the machine's.
    const char* folder = std::getenv("TMPDIR");
    std::string name = std::string(folder && *folder ? folder : "/tmp") + "/kestowe-console-XXXXXX";
    // mkstemp fills in the X characters inside `name` itself, so the pointer to the path is taken
    // only afterwards.
    const int handle = mkstemp(name.data());
    ASSERT_GE(handle, 0);
    close(handle);
    const char* path = name.c_str();
    std::FILE* output = std::fopen(path, "w");
    ASSERT_NE(output, nullptr);
    // Copied into a string, because a later setlocale call may overwrite the text the returned
    // pointer leads to. The locale belongs to the whole process and is put back at the end for the
    // tests that follow.
    const std::string saved = std::setlocale(LC_CTYPE, nullptr);
    const MStringT<60> text(u"Gr\u00FC\u00DFe \u0160 \u2713");
    {
        TestConsole console;
        console.Use(stdin, output);
        struct Case
        {
            const char* Locale;
            std::string Expected;
        };
        // The C locale has ASCII only: base letters where there are some, else '?'.
        for (const Case& test : {Case{"C.UTF-8", "Gr\xC3\xBC\xC3\x9F" "e \xC5\xA0 \xE2\x9C\x93\n"}, Case{"C", "Gru?e S ?\n"}})
        {
            ASSERT_NE(std::setlocale(LC_CTYPE, test.Locale), nullptr) << test.Locale;
            // Rewinding and truncating are both needed: without the rewind the second text would
            // start at the old offset, and without the truncation the longer UTF-8 text would
            // leave its tail behind the shorter one.
            std::rewind(output);
            ASSERT_EQ(ftruncate(fileno(output), 0), 0);
            console.WriteLine(text, 0);
            // Read through another file: what the stream still buffers is not there.
            EXPECT_EQ(ReadBack(path), test.Expected) << test.Locale;
        }
    }
    std::setlocale(LC_CTYPE, saved.c_str());
    std::fclose(output);
    unlink(path);
}

TEST(MConsoleStream, GlobalsExist)
{
    // Console is usable without an Open call, while Log stays closed until something opens it.
    EXPECT_TRUE(Console.IsOpen());
    EXPECT_FALSE(Log.IsOpen());
}

//==============================================================================
// MFileRangeStream

TEST_F(MFileStreamTest, AWindowReadsItsRangeInSmallAndLargePiecesWithoutMovingTheFile)
{
    // Larger than the window's buffer, so that small reads refill it and large ones pass it by.
    std::string bytes(700000, '\0');
    // The i / 251 term shifts the pattern, which would otherwise repeat after 256 bytes. Byte 0 is
    // 0 and byte 256 is 1 (1793 modulo 256), so data read from a wrong offset of 256 does not
    // compare equal.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7 + i / 251);
    WriteFile("data.bin", bytes);
    MFileStream file(Path("data.bin"), MFileStream::FlagRead);
    // Position 5 lies before the window, so any use of the file's own position by the window would
    // show in the later check.
    file.Seek(5, MStream::SeekFromStart);
    const long long start = 1000;
    const long long end = 690000;
    MFileRangeStream window;
    window.Open(file, start, end);
    EXPECT_EQ(window.GetSize(), end - start);
    std::string read;
    std::vector<char> piece(400000);
    // Pieces of growing size: 1 byte up to beyond the buffer, then the rest.
    for (long long length = 1; !window.Eof(); length = std::min<long long>(length * 3, static_cast<long long>(piece.size())))
    {
        // With full reads the lengths run 1, 3, 9 up to 177147, together 265720 bytes. The next is
        // capped at 400000, and the last request for 400000 gets the remaining 23280 of 689000.
        const long long got = window.Read(piece.data(), length);
        ASSERT_GT(got, 0);
        read.append(piece.data(), static_cast<size_t>(got));
    }
    EXPECT_EQ(read, bytes.substr(start, end - start));
    EXPECT_EQ(window.Read(piece.data(), 10), 0) << "nothing beyond the window";
    EXPECT_EQ(file.GetPosition(), 5) << "the file's own position is never used";

    window.Seek(-3, MStream::SeekFromEnd);
    EXPECT_EQ(window.Read(piece.data(), 10), 3);
    EXPECT_EQ(std::string(piece.data(), 3), bytes.substr(end - 3, 3));
    window.Seek(10, MStream::SeekFromStart);
    // 10 - 20 would be -10, before the window; the position stops at 0, which is byte 1000 of the
    // file.
    window.Seek(-20, MStream::SeekFromCurrent);
    EXPECT_EQ(window.GetPosition(), 0) << "clamped into the window";
    EXPECT_EQ(window.Read(piece.data(), 2), 2);
    EXPECT_EQ(std::string(piece.data(), 2), bytes.substr(start, 2));

    char at[4] = {};
    // ReadAt takes its offset from the start of the file. Two bytes before the end, a request for
    // 4 returns 2.
    EXPECT_EQ(file.ReadAt(at, 4, static_cast<long long>(bytes.size()) - 2), 2) << "short at the end of the file";
    EXPECT_EQ(std::string(at, 2), bytes.substr(bytes.size() - 2));
    EXPECT_GE(file.GetHandle(), 0);
    file.Close();
    // After Close the handle is -1, so a stale descriptor number cannot be picked up from the
    // stream.
    EXPECT_EQ(file.GetHandle(), -1);
}
