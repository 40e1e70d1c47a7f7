#include "kernel/MFile.h"

#include "kernel/MDateTime.h"
#include "kernel/MException.h"
#include "kernel/MFileSystemRoot.h"
#include "kernel/MPathFormat.h"
#include "kernel/MProcess.h"
#include "kernel/MSystemPath.h"
#include "kernel/MXmlItem.h"

#include "../common/MNativeNames.h"
#include "../common/MScopedCurrentFolder.h"
#include "../common/MScopedEnvironment.h"
#include "../common/MScopedMask.h"
#include "MFileTestHelpers.h"
#include "MStringTestHelpers.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <set>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
using Lib = MScratchFolder;

std::string RunCommand(const std::string& command)
{
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    char buffer[512];
    while (size_t count = fread(buffer, 1, sizeof buffer, pipe))
        output.append(buffer, count);
    pclose(pipe);
    return output;
}

int ModeOf(const std::string& native)
{
    struct stat info;
    return stat(native.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;
}

TEST(MFileSystemRootTest, MapsSystemFoldersBelowTheRootOnly)
{
    MScratchFolder scratch;
    const std::string root = scratch.Root();
    const std::pair<std::string, std::string> cases[] = {
        {"/Library/Audio/Plug-Ins", root + "/Library/Audio/Plug-Ins"},
        {"/Library", root + "/Library"},
        {"/Applications/A.app", root + "/Applications/A.app"},
        {"/System/Library/Fonts", root + "/System/Library/Fonts"},
        {"/users/Shared", root + "/Users/Shared"},
        {"/Volumes", root + "/Volumes"},
        {"/etc/ssl/cert.pem", root + "/etc/ssl/cert.pem"},
        // The whole of /System is a macOS location (the root listing offers "System").
        {"/System/Other", root + "/System/Other"},
        // Linux has its own /tmp: it is never moved below the root.
        {"/tmp/update", "/tmp/update"},
        {"/etc/passwd", "/etc/passwd"},
        {"/LibraryX", "/LibraryX"},
        {"/usr/bin/env", "/usr/bin/env"},
        {root + "/Library/x", root + "/Library/x"},
        {scratch.Home("Library/x"), scratch.Home("Library/x")},
    };
    for (const auto& [path, expected] : cases)
        EXPECT_EQ(MFileSystemRoot::MapPath(Lib::Library(path)).GetSTDString(), expected) << path;
    EXPECT_EQ(MFileSystemRoot::GetNativePath(MStringT<60>("~/Music")), scratch.Home("Music"));

    unsetenv("KESTOWE_ROOT");
    EXPECT_EQ(MFileSystemRoot::MapPath(MStringT<60>("/Library/x")).GetSTDString(), "/Library/x");
    setenv("KESTOWE_ROOT", "/", 1);
    EXPECT_EQ(MFileSystemRoot::MapPath(MStringT<60>("/Library/x")).GetSTDString(), "/Library/x");
}

TEST(MFileSystemRootTest, ANativePathFollowsTheVariablesAndTheCurrentFolderOfTheMomentAndEveryCharacter)
{
    MScratchFolder scratch;
    const std::string root = scratch.Root();
    const std::string home = scratch.Home();
    // The same texts asked for again and again, each time after a change of what they depend on.
    for (int round = 0; round < 2; ++round)
    {
        setenv("KESTOWE_ROOT", root.c_str(), 1);
        setenv("HOME", home.c_str(), 1);
        EXPECT_EQ(MFileSystemRoot::GetNativePath(MStringT<60>("/Library/x")), root + "/Library/x");
        EXPECT_EQ(MFileSystemRoot::GetNativePath(MStringT<60>("~/Music")), home + "/Music");
        setenv("KESTOWE_ROOT", (root + "/other").c_str(), 1);
        setenv("HOME", (home + "/other").c_str(), 1);
        EXPECT_EQ(MFileSystemRoot::GetNativePath(MStringT<60>("/Library/x")), root + "/other/Library/x");
        EXPECT_EQ(MFileSystemRoot::GetNativePath(MStringT<60>("~/Music")), home + "/other/Music");
        unsetenv("KESTOWE_ROOT");
        EXPECT_EQ(MFileSystemRoot::GetNativePath(MStringT<60>("/Library/x")), "/Library/x");
        setenv("KESTOWE_ROOT", "relative", 1);
        EXPECT_EQ(MessageOf([] { MFileSystemRoot::GetNativePath(MStringT<60>("/Library/x")); }),
                  "KESTOWE_ROOT must be an absolute path; \"relative\" is relative.");
        setenv("KESTOWE_ROOT", root.c_str(), 1);
    }
    // Texts that the string's own comparison takes for equal are different paths.
    EXPECT_EQ(MFileSystemRoot::GetNativePath(MStringT<60>("/tmp/Case")), "/tmp/Case");
    EXPECT_EQ(MFileSystemRoot::GetNativePath(MStringT<60>("/tmp/case")), "/tmp/case");

    for (const std::string& folder : {root, home})
    {
        const MScopedCurrentFolder here(folder);
        EXPECT_EQ(MFileSystemRoot::GetNativePath(MStringT<60>("relative")), folder + "/relative");
    }
}

TEST(MFileSystemRootTest, StepsAreResolvedInsideTheLocationAndMayNotClimbOut)
{
    MScratchFolder scratch;
    const std::string root = scratch.Root();
    const std::pair<std::string, std::string> mapped[] = {
        {"/Library/Audio/../Presets", root + "/Library/Presets"},
        {"/Library/./Audio//VST3/.", root + "/Library/Audio/VST3"},
        {"/Applications/A.app/Contents/..", root + "/Applications/A.app"},
        {"//Users/Shared", root + "/Users/Shared"},
        // A native path that leads into a location is a path in that location.
        {"/tmp/../Library/x", root + "/Library/x"},
        // Native paths keep their steps: the system resolves them through its links.
        {"/tmp/a/../b", "/tmp/a/../b"},
        {root + "/Library/../x", root + "/Library/../x"},
    };
    for (const auto& [path, expected] : mapped)
    {
        EXPECT_EQ(MFileSystemRoot::MapPath(Lib::Library(path)).GetSTDString(), expected) << path;
        // A mapped path is mapped to itself: a path stored after it was mapped stays where it was.
        EXPECT_EQ(MFileSystemRoot::MapPath(Lib::Library(expected)).GetSTDString(), expected) << path;
    }

    const std::pair<std::string, std::string> refused[] = {
        {"/Library/../../../etc/shadow", "/Library"},
        {"/Library/..", "/Library"},
        {"/Library/../Applications/x", "/Library"},
        {"/./System/../..", "/System"},
        {"/etc/ssl/cert.pem/../../passwd", "/etc/ssl/cert.pem"},
    };
    for (const auto& [path, location] : refused)
        EXPECT_EQ(MessageOf([&] { MFileSystemRoot::GetNativePath(Lib::Library(path)); }),
                  "The path \"" + path + "\" climbs out of the system folder \"" + location + "\".")
            << path;

    // The operations refuse such a path; the queries find nothing there.
    const MStringT<60> escape("/Library/../../../etc/passwd");
    EXPECT_FALSE(MFile::Exists(escape));
    EXPECT_FALSE(MFile::IsFile(escape));
    EXPECT_EQ(MFile::GetFileSize(escape), -1);
    EXPECT_EQ(MessageOf([&] { MFile::CreatePath(MStringT<60>("/Library/../../escaped")); }),
              "The path \"/Library/../../escaped\" climbs out of the system folder \"/Library\".");
    EXPECT_FALSE(std::filesystem::exists(scratch.Base + "/escaped"));
}

TEST(MFileSystemRootTest, RootMustBeAbsoluteAndTheTemporaryFolderIsTMPDIR)
{
    MScratchFolder scratch;
    setenv("KESTOWE_ROOT", "relative/root", 1);
    EXPECT_EQ(MessageOf([] { MFileSystemRoot::GetRoot(); }), "KESTOWE_ROOT must be an absolute path; \"relative/root\" is relative.");
    EXPECT_EQ(MessageOf([] { MFileSystemRoot::MapPath(MStringT<60>("/Library/x")); }),
              "KESTOWE_ROOT must be an absolute path; \"relative/root\" is relative.");
    EXPECT_FALSE(MFile::Exists(MStringT<60>("/Library")));
    // Set but empty is refused too: it would otherwise be the real "/".
    setenv("KESTOWE_ROOT", "", 1);
    EXPECT_EQ(MessageOf([] { MFileSystemRoot::CheckRoot(); }), "KESTOWE_ROOT must be an absolute path; it is set but empty.");
    EXPECT_EQ(MessageOf([] { MFileSystemRoot::MapPath(MStringT<60>("/Library/x")); }), "KESTOWE_ROOT must be an absolute path; it is set but empty.");

    EXPECT_EQ(MFileSystemRoot::GetTemporaryFolder().GetSTDString(), scratch.Temp());
    setenv("TMPDIR", (scratch.Temp() + "//").c_str(), 1);
    EXPECT_EQ(MFileSystemRoot::GetTemporaryFolder().GetSTDString(), scratch.Temp());
    for (const char* unusable : {"", "relative"})
    {
        setenv("TMPDIR", unusable, 1);
        EXPECT_EQ(MFileSystemRoot::GetTemporaryFolder().GetSTDString(), "/tmp") << unusable;
    }
    unsetenv("TMPDIR");
    EXPECT_EQ(MFileSystemRoot::GetTemporaryFolder().GetSTDString(), "/tmp");
}

TEST(MFileSystemRootTest, RelativeAndTemporaryPathsStayOnThisMachinesFolders)
{
    MScratchFolder scratch;
    // The machine's own /tmp, whatever TMPDIR says: it was once moved below the root.
    char pattern[] = "/tmp/kestowe-native-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string folder = pattern;
    char* saved = getcwd(nullptr, 0);
    ASSERT_EQ(chdir(folder.c_str()), 0);

    EXPECT_TRUE(MFile::CreateDir(MStringT<60>("relative")));
    EXPECT_TRUE(MFile::CreatePath(Lib::Library(folder + "/absolute/deeper")));
    Lib::Write(folder + "/relative/file", "abc");
    EXPECT_EQ(MFile::GetFileSize(MStringT<60>("relative/file")), 3);

    EXPECT_EQ(chdir(saved), 0);
    std::free(saved);
    EXPECT_TRUE(std::filesystem::is_directory(folder + "/relative"));
    EXPECT_TRUE(std::filesystem::is_directory(folder + "/absolute/deeper"));
    // Nothing was made below the root.
    EXPECT_TRUE(std::filesystem::is_empty(scratch.Root()));
    std::filesystem::remove_all(folder);
}

/** Checks byte strings and keeps the first few that do not come back, with what came instead. */
class NativeRoundTrips
{
public:
    explicit NativeRoundTrips(std::string folder) : Folder(std::move(folder)) {}

    /**
     * The text of `bytes` encodes to `bytes` through the one encoder, holds no '\\' or U+0000,
     * reads back from text XML, and names the bytes as a path.
     */
    void Check(const std::string& bytes, bool asPath)
    {
        ++Checked;
        const MStringT<60> text = MFileSystemRoot::FromNative(bytes.c_str());
        std::string problem;
        const std::string encoded = MessageOrBytes(text);
        if (encoded != bytes)
            problem = "encoded as " + testing::PrintToString(encoded);
        for (int i = 0; i < text.GetLength() && problem.empty(); ++i)
            if (text.GetAt(i).Code == u'\\' || text.GetAt(i).Code == 0)
                problem = "holds a backslash the path grammar would read, or U+0000";
        // A settings file holds the path as an attribute's value and gives it back.
        if (problem.empty() && !MXmlItem::ReadsBackAsText(text, MXmlItem::TextPart::AttributeValue))
            problem = "comes back from no settings file";
        if (problem.empty() && asPath && bytes.find('/') == std::string::npos && bytes != "." && bytes != "..")
        {
            const std::string native = Folder + "/" + bytes;
            const std::string mapped = MessageOrPath(MFileSystemRoot::FromNative(native.c_str()));
            if (mapped != native)
                problem = "as a path gave " + testing::PrintToString(mapped);
        }
        if (!problem.empty() && Failures.size() < 10)
            Failures.push_back(testing::PrintToString(bytes) + ": " + problem);
    }

    static std::string MessageOrBytes(const MStringT<60>& text)
    {
        try
        {
            return MFileSystemRoot::ToNative(text);
        }
        catch (MException& exception)
        {
            return "refused: " + exception.GetMessage().GetSTDString();
        }
    }

    static std::string MessageOrPath(const MStringT<60>& path)
    {
        try
        {
            return MFileSystemRoot::GetNativePath(path);
        }
        catch (MException& exception)
        {
            return "refused: " + exception.GetMessage().GetSTDString();
        }
    }

    std::string Folder;
    std::vector<std::string> Failures;
    int Checked = 0;
};

std::string ByteString(std::initializer_list<int> values)
{
    std::string bytes;
    for (const int value : values)
        bytes += static_cast<char>(value);
    return bytes;
}

TEST(MFileSystemRootTest, EveryByteStringComesBackFromItsText)
{
    MScratchFolder scratch;
    NativeRoundTrips trips(scratch.Temp());
    // Every string of one and of two bytes.
    for (int first = 1; first < 256; ++first)
    {
        trips.Check(ByteString({first}), true);
        for (int second = 1; second < 256; ++second)
            trips.Check(ByteString({first, second}), true);
    }
    // Every byte in place of each byte of well-formed and malformed texts, and in front of it.
    const std::string texts[] = {
        "caf\xC3\xA9", "\xE6\x97\xA5\xE6\x9C\xAC", "\xF0\x9F\x98\x80!", "\xF4\x8F\xB8\xAE", "\xF4\x8F\xB8\x80", "\xEF\xBB\xBF", "\xEF\xBF\xBE",
        "\xED\xA0\x80\xED\xB0\x80", "\xC0\xAF\xE0\x80\xAF", "\xF4\x90\x80\x80", "a\\b~c", "\xE2\x82",
    };
    for (const std::string& text : texts)
        for (size_t at = 0; at <= text.size(); ++at)
            for (int byte = 1; byte < 256; ++byte)
            {
                if (at < text.size())
                {
                    std::string replaced = text;
                    replaced[at] = static_cast<char>(byte);
                    trips.Check(replaced, true);
                }
                std::string inserted = text;
                inserted.insert(at, 1, static_cast<char>(byte));
                trips.Check(inserted, true);
            }
    // Every string of four bytes from the edges of the UTF-8 forms.
    const int edges[] = {0x01, 0x2E, 0x2F, 0x5C, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xB8, 0xBB, 0xBF, 0xC0,
                         0xC1, 0xC2, 0xDF, 0xE0, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xF8, 0xFE, 0xFF};
    for (const int a : edges)
        for (const int b : edges)
            for (const int c : edges)
                for (const int d : edges)
                    trips.Check(ByteString({a, b, c, d}), false);
    // Generated texts of well-formed and malformed pieces.
    std::mt19937 random(90);
    for (int i = 0; i < 20000; ++i)
        trips.Check(MNativeNames::Generate(random, 12), true);
    EXPECT_GT(trips.Checked, 500000);
    EXPECT_EQ(trips.Failures, std::vector<std::string>());
}

TEST(MFileSystemRootTest, TheEncoderGivesBackEveryTextOfTheDecoderAndRefusesEveryOther)
{
    // Every text ToNative takes comes back from its bytes, so no two texts name one file and the
    // checks made on the characters hold for the bytes; with the byte strings above (every one
    // of them is ToNative of its FromNative), ToNative takes exactly the texts FromNative makes.
    const auto text = [](const std::u16string& units) { return MStringT<60>(units.data(), static_cast<int>(units.size())); };
    std::mt19937 random(17);
    int taken = 0;
    int refused = 0;
    std::vector<std::string> failures;
    for (int i = 0; i < 200000; ++i)
    {
        const std::u16string units = MNativeNames::GenerateText(random, 6);
        std::string bytes;
        try
        {
            bytes = MFileSystemRoot::ToNative(text(units));
        }
        catch (MException& exception)
        {
            ++refused;
            if (!exception.GetMessage().GetSTDString().ends_with("holds a character that no file name can hold.") && failures.size() < 10)
                failures.push_back(testing::PrintToString(units) + " refused as " + exception.GetMessage().GetSTDString());
            continue;
        }
        ++taken;
        const std::u16string back = Chars(MFileSystemRoot::FromNative(bytes.c_str()));
        if ((bytes.find('\0') != std::string::npos || back != units) && failures.size() < 10)
            failures.push_back(testing::PrintToString(units) + " gave " + testing::PrintToString(bytes) + ", which reads back as " +
                               testing::PrintToString(back));
    }
    EXPECT_EQ(failures, std::vector<std::string>());
    EXPECT_GT(taken, 40000);
    EXPECT_GT(refused, 40000);

    // The edges by name: whether each is taken, and its bytes.
    const struct
    {
        std::u16string Text;
        bool Taken;
        std::string Bytes;
    } cases[] = {
        {u"caf\u00E9", true, "caf\xC3\xA9"},
        {u"caf\U0010FEC3\U0010FEA9", false, ""},   // the bytes of the U+00E9 above
        {u"caf\U0010FEC3", true, "caf\xC3"},       // a lead byte alone
        {u"\U0010FEC3x", true, "\xC3x"},
        {u"\U0010FEC3\u00A9", true, "\xC3\xC2\xA9"}, // a lead byte before a character of its own
        {u"\U0010FEE2\U0010FE82", true, "\xE2\x82"}, // a cut sequence
        {u"\U0010FEE2\U0010FE82\U0010FEAC", false, ""},
        {u"\U0010FEF4\U0010FE8F\U0010FEB8\U0010FEAE", true, "\xF4\x8F\xB8\xAE"}, // the bytes of a carrying character
        {u"\U0010FE2E", false, ""},
        {u"\U0010FEEF\U0010FEBB\U0010FEBF", true, "\xEF\xBB\xBF"}, // the bytes of U+FEFF
        {u"\uFEFF", false, ""},
        {u"a\U0010FE5Cb", true, "a\\b"},
        {u"a\\b", false, ""},
        {u"\U0010FE00", true, "\xF4\x8F\xB8\x80"},
        {u"\U0010FE41", false, ""},
        {u"a\U0010FE2F..\U0010FE2F..\U0010FE2Fescape.txt", false, ""},
        {u"\U0010FFFF\U0010FEEF\U0010FEBF\U0010FEBF", true, "\xF4\x8F\xBF\xBF\xEF\xBF\xBF"}, // the bytes of U+FFFF
        {u"\U0010FEEF\U0010FEBF\U0010FEBE", true, "\xEF\xBF\xBE"},
        {u"\uFFFF", false, ""},
        {u"a\uFFFE", false, ""},
        {u"\uFFFD", true, "\xEF\xBF\xBD"},
    };
    for (const auto& test : cases)
    {
        std::string bytes = "refused";
        try
        {
            bytes = MFileSystemRoot::ToNative(text(test.Text));
        }
        catch (MException&)
        {
        }
        EXPECT_EQ(bytes, test.Taken ? test.Bytes : "refused") << testing::PrintToString(test.Text);
    }

    // A 7-bit text borrowed from a constant is held apart from copied ones, and is checked the same:
    // a control character but the three blanks, and '\\', are never its bytes.
    const auto encoded = [](const MStringT<60>& path) {
        try
        {
            return MFileSystemRoot::ToNative(path);
        }
        catch (MException&)
        {
            return std::string("refused");
        }
    };
    static const struct
    {
        const char* Literal;
        bool Taken;
    } borrowed[] = {{"a\x01b", false}, {"\x1F", false}, {"a\\b", false}, {"a\tb\nc\rd", true}, {"plain/path.txt", true}};
    for (const auto& test : borrowed)
    {
        const MStringT<60> path = MStringT<60>::FromStaticText(test.Literal);
        ASSERT_EQ(path.GetKind(), MStringKind::Borrowed);
        const std::u16string units(test.Literal, test.Literal + std::strlen(test.Literal));
        EXPECT_EQ(encoded(path), test.Taken ? std::string(test.Literal) : "refused") << testing::PrintToString(test.Literal);
        EXPECT_EQ(encoded(path), encoded(text(units))) << testing::PrintToString(test.Literal);
    }
}

TEST(MFileSystemRootTest, EachFolderVariableBecomesTheFolderItNamesHoweverItIsSpelt)
{
    // Spellings of folders that exist and of one not made yet (below one that exists), built at
    // random from steps "." and "..", doubled and trailing slashes and links on the way (relative
    // and absolute), for every folder variable: each becomes the path of the folder the system
    // reaches through it, as realpath gives it, the missing rest as written.
    MScratchFolder scratch;
    MScopedEnvironment runtime("XDG_RUNTIME_DIR", nullptr);
    MScopedEnvironment cache("XDG_CACHE_HOME", nullptr);
    const std::string base = scratch.Temp("spelt");
    std::filesystem::create_directories(base + "/a/b/c");
    for (const char* folder : {"/other", "/a/other", "/a/b/other"})
        std::filesystem::create_directories(base + folder);
    std::filesystem::create_directory_symlink("a", base + "/to-a");
    std::filesystem::create_directory_symlink(base + "/to-a", base + "/to-to-a");
    std::filesystem::create_directory_symlink(base + "/a/b", base + "/to-b");
    const std::string real = std::filesystem::canonical(base).string();
    // The steps of each folder, and the spellings one of its steps may have.
    const std::vector<std::vector<std::string>> folders = {{"a"}, {"a", "b"}, {"a", "b", "c"}, {"a", "b", "new"}, {"a", "new", "deeper"}};
    const auto spell = [&](std::mt19937& random, const std::vector<std::string>& steps) {
        const auto pick = [&random](int high) { return std::uniform_int_distribution<int>(0, high)(random); };
        std::string path = base;
        for (size_t i = 0; i < steps.size(); ++i)
        {
            std::string step = steps[i];
            if (i == 0 && step == "a" && pick(3) == 0)
                step = pick(1) == 0 ? "to-a" : "to-to-a";
            if (i == 1 && step == "b" && pick(3) == 0)
            {
                path = base + "/to-b";
                continue;
            }
            // A step ".." behind a folder not made yet reaches nothing, as the system has it.
            const bool made = i == 0 || steps[i - 1] != "new";
            switch (pick(4))
            {
            case 0: path += "/./" + step; break;
            case 1: path += made ? "/other/../" + step : "/" + step; break;
            case 2: path += "//" + step; break;
            default: path += "/" + step; break;
            }
            // A ".." after a step that exists is the folder that step (or its link's target) is in.
            if (pick(5) == 0 && steps[i] != "new" && steps[i] != "deeper")
                path += "/../" + steps[i];
        }
        return path + (pick(3) == 0 ? "/" : pick(3) == 0 ? "/." : "");
    };
    std::mt19937 random(3);
    std::vector<std::string> failures;
    for (int round = 0; round < 400; ++round)
    {
        const std::vector<std::string>& steps = folders[static_cast<size_t>(round) % folders.size()];
        std::string expected = real;
        for (const std::string& step : steps)
            expected += "/" + step;
        const char* const variables[] = {"KESTOWE_ROOT", "HOME", "TMPDIR", "XDG_RUNTIME_DIR", "XDG_CACHE_HOME"};
        const char* variable = variables[static_cast<size_t>(round / 5) % std::size(variables)];
        // The root must exist; the other folders may still be made.
        if (std::string(variable) == "KESTOWE_ROOT" && (steps.back() == "new" || steps.back() == "deeper"))
            continue;
        const std::string spelt = spell(random, steps);
        setenv(variable, spelt.c_str(), 1);
        std::string got;
        try
        {
            MFileSystemRoot::ResolveFolderVariables();
            got = std::getenv(variable);
        }
        catch (MException& exception)
        {
            got = "refused: " + exception.GetMessage().GetSTDString();
        }
        if (got != expected && failures.size() < 10)
            failures.push_back(std::string(variable) + "=" + spelt + " became " + got);
        setenv("KESTOWE_ROOT", scratch.Root().c_str(), 1);
        setenv("HOME", scratch.Home().c_str(), 1);
        setenv("TMPDIR", scratch.Temp().c_str(), 1);
        unsetenv("XDG_RUNTIME_DIR");
        unsetenv("XDG_CACHE_HOME");
    }
    EXPECT_EQ(failures, std::vector<std::string>());
}

TEST(MFileSystemRootTest, AFolderVariableThatIsRelativeOrNamesNoFolderForFilesIsRefusedWithTheSystemsReason)
{
    // Every folder variable, each value alone: a relative path (also where the current folder
    // holds what it names), a link that leads nowhere (also through another link, and on the
    // way), a file (also through links, and on the way), a loop of links, a ".." behind what does
    // not exist, and paths too long for the names below them. Each is refused in one sentence
    // that names the variable and its value, and the value stays as it was.
    MScratchFolder scratch;
    MScopedEnvironment runtime("XDG_RUNTIME_DIR", nullptr);
    MScopedEnvironment cache("XDG_CACHE_HOME", nullptr);
    const std::string base = scratch.Temp();
    std::filesystem::create_directories(base + "/home");
    Lib::Write(base + "/file", "x");
    std::filesystem::create_directory_symlink("loop-b", base + "/loop-a");
    std::filesystem::create_directory_symlink("loop-a", base + "/loop-b");
    std::filesystem::create_directory_symlink(base + "/gone", base + "/dangling");
    std::filesystem::create_directory_symlink("dangling", base + "/to-dangling");
    std::filesystem::create_symlink("file", base + "/to-file");
    std::filesystem::create_symlink(base + "/to-file", base + "/to-to-file");
    std::string deep = base;
    while (deep.size() < 4030)
        deep += "/" + std::string(std::min<size_t>(200, 4030 - deep.size() - 1), 'd');
    std::filesystem::create_directories(deep);
    const std::string absolute = "must name a folder that can hold files; \"";
    const struct
    {
        std::string Value;
        /** What follows the variable's name. */
        std::string Refusal;
    } cases[] = {
        {"home", "must be an absolute path; \"home\" is relative."},
        {"./home", "must be an absolute path; \"./home\" is relative."},
        {"home/", "must be an absolute path; \"home/\" is relative."},
        {"../x", "must be an absolute path; \"../x\" is relative."},
        {"~/x", "must be an absolute path; \"~/x\" is relative."},
        {base + "/dangling", absolute + base + "/dangling\" cannot be used: No such file or directory."},
        {base + "/dangling/", absolute + base + "/dangling/\" cannot be used: No such file or directory."},
        {base + "/to-dangling", absolute + base + "/to-dangling\" cannot be used: No such file or directory."},
        {base + "/dangling/new", absolute + base + "/dangling/new\" cannot be used: No such file or directory."},
        {base + "/to-dangling/./new/", absolute + base + "/to-dangling/./new/\" cannot be used: No such file or directory."},
        {base + "/file", absolute + base + "/file\" cannot be used: Not a directory."},
        {base + "/to-file", absolute + base + "/to-file\" cannot be used: Not a directory."},
        {base + "/to-to-file", absolute + base + "/to-to-file\" cannot be used: Not a directory."},
        {base + "/file/", absolute + base + "/file/\" cannot be used: Not a directory."},
        {base + "/file/x", absolute + base + "/file/x\" cannot be used: Not a directory."},
        {"/dev/null", absolute + "/dev/null\" cannot be used: Not a directory."},
        {base + "/loop-a/x", absolute + base + "/loop-a/x\" cannot be used: Too many levels of symbolic links."},
        {base + "/missing/../x", absolute + base + "/missing/../x\" cannot be used: No such file or directory."},
        {deep, absolute + deep + "\" cannot be used: File name too long."},
        {deep + "/" + std::string(200, 'e') + "/" + std::string(200, 'e'),
         absolute + deep + "/" + std::string(200, 'e') + "/" + std::string(200, 'e') + "\" cannot be used: File name too long."},
    };
    // Run from the folder that holds "home": a relative path is refused, not taken from there.
    char* saved = getcwd(nullptr, 0);
    ASSERT_EQ(chdir(base.c_str()), 0);
    std::vector<std::string> failures;
    for (const char* variable : {"KESTOWE_ROOT", "HOME", "TMPDIR", "XDG_RUNTIME_DIR", "XDG_CACHE_HOME"})
    {
        MScopedEnvironment kept(variable, nullptr);
        for (const auto& test : cases)
        {
            setenv(variable, test.Value.c_str(), 1);
            const std::string message = MessageOf([] { MFileSystemRoot::ResolveFolderVariables(); });
            const char* after = std::getenv(variable);
            if (message != std::string(variable) + " " + test.Refusal || !after || after != test.Value)
                failures.push_back(std::string(variable) + "=" + test.Value.substr(0, 100) + ": " + message.substr(0, 200) + " (now " +
                                   (after ? std::string(after).substr(0, 100) : "unset") + ")");
            unsetenv(variable);
        }
    }
    EXPECT_EQ(chdir(saved), 0);
    std::free(saved);
    EXPECT_EQ(failures, std::vector<std::string>());
    // A home that is the root folder, however spelt, would make its folders the machine's own.
    for (const std::string& home : std::vector<std::string>{"/", "//", "/./", base + "/../../../../../../../../../../../.."})
    {
        MScopedEnvironment variable("HOME", home.c_str());
        EXPECT_EQ(MessageOf([] { MFileSystemRoot::ResolveFolderVariables(); }),
                  "HOME must name a folder that can hold files; \"" + home + "\" cannot be used: it is the root folder, whose folders are the machine's own.");
        EXPECT_STREQ(std::getenv("HOME"), home.c_str());
    }
    // What the rules of each use decide is left to them: unset and empty.
    setenv("XDG_RUNTIME_DIR", "", 1);
    MFileSystemRoot::ResolveFolderVariables();
    EXPECT_STREQ(std::getenv("XDG_RUNTIME_DIR"), "");
    unsetenv("XDG_RUNTIME_DIR");
    MFileSystemRoot::ResolveFolderVariables();
    EXPECT_EQ(std::getenv("XDG_RUNTIME_DIR"), nullptr);
    // A folder just short enough for a name of every length below it is taken.
    std::string roomy = base + "/roomy";
    while (roomy.size() < PATH_MAX - 1 - NAME_MAX - 1)
        roomy += "/" + std::string(std::min<size_t>(200, PATH_MAX - 1 - NAME_MAX - 1 - roomy.size() - 1), 'r');
    std::filesystem::create_directories(roomy);
    setenv("XDG_RUNTIME_DIR", roomy.c_str(), 1);
    EXPECT_NO_THROW(MFileSystemRoot::ResolveFolderVariables());
    setenv("XDG_RUNTIME_DIR", (roomy + "r").c_str(), 1);
    EXPECT_THROW(MFileSystemRoot::ResolveFolderVariables(), MException);
}

TEST(MFileSystemRootTest, TheProgramsFoldersLieBelowTheVariablesBytes)
{
    MScratchFolder scratch;
    const std::vector<std::string> names = MNativeNames::Names(40, 91);
    for (const std::string& name : names)
    {
        const std::string folder = scratch.Base + "/" + name;
        for (const char* part : {"/root", "/home", "/tmp"})
            std::filesystem::create_directories(folder + part);
        setenv("KESTOWE_ROOT", (folder + "/root").c_str(), 1);
        setenv("HOME", (folder + "/home").c_str(), 1);
        setenv("TMPDIR", (folder + "/tmp/").c_str(), 1);
        MFile::SystemPath::ForgetForTesting();
        const std::string shown = testing::PrintToString(name);

        EXPECT_EQ(MFileSystemRoot::GetRoot().GetSTDString(), folder + "/root") << shown;
        EXPECT_EQ(MFileSystemRoot::GetHome().GetSTDString(), folder + "/home") << shown;
        EXPECT_EQ(MGetEnvVariable(MStringT<60>("HOME")).GetSTDString(), folder + "/home") << shown;
        EXPECT_EQ(MFileSystemRoot::GetTemporaryFolder().GetSTDString(), folder + "/tmp") << shown;
        EXPECT_EQ(MFileSystemRoot::GetNativePath(MStringT<60>("/Library/Audio/Plug-Ins/VST3")), folder + "/root/Library/Audio/Plug-Ins/VST3")
            << shown;
        EXPECT_EQ(MFileSystemRoot::GetNativePath(MStringT<60>("~/Music")), folder + "/home/Music") << shown;
        EXPECT_NO_THROW(MFileSystemRoot::CheckRoot()) << shown;
        try
        {
            MFile::SystemPath::Get(MFile::SystemPath::UserData);
            MFile::CreatePath(MStringT<60>("/Library/Audio/Plug-Ins/VST3"));
            MFile::CreatePath(MPathFormat<0>::AppendPath(MFileSystemRoot::GetTemporaryFolder(), MStringT<60>("made")));
        }
        catch (MException& exception)
        {
            ADD_FAILURE() << shown << ": " << exception.GetMessage().GetSTDString();
        }
        EXPECT_TRUE(std::filesystem::is_directory(folder + "/home/Library/Application Support/Brenmoor")) << shown;
        EXPECT_TRUE(std::filesystem::is_directory(folder + "/root/Library/Audio/Plug-Ins/VST3")) << shown;
        EXPECT_TRUE(std::filesystem::is_directory(folder + "/tmp/made")) << shown;
    }
    // Nothing was made beside the folders given: the scratch folder holds its own three and one
    // folder per name, each holding only what was made in it.
    std::set<std::string> expected = {"root", "home", "tmp"};
    expected.insert(names.begin(), names.end());
    std::set<std::string> found;
    for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(scratch.Base))
        found.insert(entry.path().filename().string());
    EXPECT_EQ(found, expected);
    for (const std::string& name : names)
    {
        std::set<std::string> inside;
        for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(scratch.Base + "/" + name))
            inside.insert(entry.path().filename().string());
        EXPECT_EQ(inside, (std::set<std::string>{"root", "home", "tmp"})) << testing::PrintToString(name);
    }
}

TEST(MFileSystemRootTest, APathWhoseBytesWouldSpellAnotherIsRefused)
{
    MScratchFolder scratch;
    using namespace std::string_literals;
    const auto text = [](std::u16string units) { return MStringT<60>(units.data(), static_cast<int>(units.size())); };
    const std::u16string carriedDots = u"\U0010FE2E\U0010FE2E";
    const MStringT<60> refused[] = {
        // Carried '.' and '/' would climb out of the root past the check of the steps.
        text(u"/Library/" + carriedDots + u"/" + carriedDots + u"/escaped"),
        text(u"/Library/Audio/a\U0010FE2F" + carriedDots + u"\U0010FE2F" + carriedDots + u"\U0010FE2F" + carriedDots + u"\U0010FE2Fescaped"),
        text(u"~/\U0010FE41"),
        // U+0000 would cut the path; an unpaired surrogate would take the next character along.
        text(u"~/kept\0.tmp"s),
        text(u"/Library/.\xD800x./.\xD800x./escaped"s),
        text(u"~/a\xDC00"s),
        text(u"~/a\xDBFF"s),
    };
    for (const MStringT<60>& path : refused)
    {
        const std::string message = MessageOf([&] { MFileSystemRoot::GetNativePath(path); });
        EXPECT_TRUE(message.ends_with("holds a character that no file name can hold.")) << message;
        EXPECT_FALSE(MFile::Exists(path));
        try
        {
            MFile::CreatePath(path);
            ADD_FAILURE() << "made " << message;
        }
        catch (MException&)
        {
        }
    }
    // Nor is a program started by such a path.
    std::filesystem::create_directories(scratch.Root("Library"));
    Lib::Write(scratch.Base + "/started", "#!/bin/sh\ntouch \"$0.marker\"\n");
    std::filesystem::permissions(scratch.Base + "/started", std::filesystem::perms(0755));
    const MStringT<60> program = text(u"/Library/" + carriedDots + u"/" + carriedDots + u"/started");
    EXPECT_TRUE(MessageOf([&] { MFile::ExecuteFile(program, nullptr, MStringT<60>(), 1); }).ends_with("holds a character that no file name can hold."));
    EXPECT_FALSE(std::filesystem::exists(scratch.Base + "/started.marker"));
    EXPECT_FALSE(std::filesystem::exists(scratch.Base + "/escaped"));
    EXPECT_FALSE(std::filesystem::exists(scratch.Root("Library/escaped")));
    EXPECT_FALSE(std::filesystem::exists(scratch.Home("kept")));

    // What native text holds gives its bytes: a carried backslash and carried bytes from 0x80 up.
    EXPECT_EQ(MFileSystemRoot::GetNativePath(text(u"~/a\U0010FE5Cb\U0010FEFF\U0010FEC3")), scratch.Home("a\\b\xFF\xC3"));
}

TEST(MFileTest, QueriesAndSizes)
{
    MScratchFolder scratch;
    Lib::Write(scratch.Home("empty"), "");
    Lib::Write(scratch.Home("three"), "abc");
    EXPECT_TRUE(MFile::Exists(Lib::Library(scratch.Home("three"))));
    EXPECT_TRUE(MFile::IsFile(MStringT<60>("~/three/")));
    EXPECT_FALSE(MFile::IsDirectory(MStringT<60>("~/three")));
    EXPECT_TRUE(MFile::IsDirectory(MStringT<60>("~")));
    EXPECT_TRUE(MFile::IsPathAccessible(MStringT<60>("~")));
    EXPECT_FALSE(MFile::Exists(MStringT<60>("~/missing")));
    EXPECT_EQ(MFile::GetFileSize(MStringT<60>("~/missing")), -1);
    EXPECT_EQ(MFile::GetFileSize(MStringT<60>("~/empty")), 0);
    EXPECT_EQ(MFile::GetFileSize(MStringT<60>("~\\three")), 3);
    EXPECT_FALSE(MFile::IsHidden(MStringT<60>("/x"), MStringT<60>("")));
    EXPECT_TRUE(MFile::IsHidden(MStringT<60>("/x"), MStringT<60>(".profile")));
    EXPECT_FALSE(MFile::IsHidden(MStringT<60>("/x"), MStringT<60>("a.txt")));
    EXPECT_FALSE(MFile::IsSlow(MStringT<60>("/")));
}

TEST(MFileTest, ReadSmallFileTakesTheMemoryOfTheFileNotOfItsLimit)
{
    MScratchFolder scratch;
    Lib::Write(scratch.Home("small"), "abc");
    std::string bytes;
    // A limit far beyond memory bounds a file, it is not a size to reserve.
    EXPECT_TRUE(MFile::ReadSmallFile(MStringT<60>("~/small"), INT64_MAX / 2, bytes));
    EXPECT_EQ(bytes, "abc");
    EXPECT_TRUE(MFile::ReadSmallFile(MStringT<60>("~/small"), 3, bytes));
    EXPECT_EQ(bytes, "abc");
    EXPECT_FALSE(MFile::ReadSmallFile(MStringT<60>("~/small"), 2, bytes));
    EXPECT_EQ(bytes, "");
    ASSERT_EQ(::mkfifo(scratch.Home("pipe").c_str(), 0600), 0);
    EXPECT_FALSE(MFile::ReadSmallFile(MStringT<60>("~/pipe"), 100, bytes)) << "a pipe is not read, nor waited for";
}

// The folders of a path are made with the rights of the account that controls each one's way: his
// link leads a run as root only where he may make folders himself, and his folder holds his own.
TEST(MFileTest, CreatePathMakesEachFolderWithTheRightsOfTheAccountThatControlsItsWay)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "Only a run as root works for other accounts.";
    constexpr uid_t His = 23456;
    MScratchFolder scratch;
    const std::string secret = scratch.Home("Secret");
    std::filesystem::create_directories(secret);
    ::chmod(secret.c_str(), 0700);
    std::filesystem::create_symlink(secret, scratch.Home("HisLink"));
    ASSERT_EQ(::lchown(scratch.Home("HisLink").c_str(), His, His), 0);
    std::filesystem::create_directories(scratch.Home("His"));
    ASSERT_EQ(::chown(scratch.Home("His").c_str(), His, His), 0);

    EXPECT_EQ(MessageOf([] { MFile::CreatePath(MStringT<60>("~/HisLink/New/Deeper")); }), "Could not create path \"~/HisLink/New\".");
    EXPECT_FALSE(std::filesystem::exists(secret + "/New")) << "nothing is made where his link leads and he may not";
    EXPECT_TRUE(MFile::CreatePath(MStringT<60>("~/His/New/Deeper")));
    struct stat made{};
    ASSERT_EQ(::lstat(scratch.Home("His/New/Deeper").c_str(), &made), 0);
    EXPECT_EQ(made.st_uid, His) << "what is made in his folder is his";
    EXPECT_TRUE(MFile::CreatePath(MStringT<60>("~/Own/New")));
    ASSERT_EQ(::lstat(scratch.Home("Own/New").c_str(), &made), 0);
    EXPECT_EQ(made.st_uid, 0u);
}

TEST(MFileTest, CreatePathCreatesTheChainWithTheUmaskHonoured)
{
    MScratchFolder scratch;
    {
        const MScopedMask scoped(022);
        EXPECT_TRUE(MFile::CreatePath(MStringT<60>("/Library/Audio/Plug-Ins/VST3")));
        EXPECT_EQ(ModeOf(scratch.Root("Library/Audio/Plug-Ins/VST3")), 0755);
        EXPECT_FALSE(MFile::CreatePath(MStringT<60>("/Library/Audio/Plug-Ins/VST3")));
        EXPECT_FALSE(MFile::CreatePath(MStringT<60>("")));
        EXPECT_FALSE(MFile::CreateDir(MStringT<60>("/Library/Audio/")));
    }

    EXPECT_TRUE(MFile::CreatePath(MStringT<60>("~/a/b/c")));
    EXPECT_TRUE(MFile::IsDirectory(Lib::Library(scratch.Home("a/b/c"))));

    Lib::Write(scratch.Home("file"), "x");
    EXPECT_EQ(MessageOf([] { MFile::CreatePath(MStringT<60>("~/file/sub/deeper")); }), "Could not create path \"~/file\".");
    EXPECT_EQ(MessageOf([] { MFile::CreateDir(MStringT<60>("~/missing/sub")); }), "Could not create path \"~/missing/sub\".");
    // A chain written with '\\' is only split at '/', so its missing upper folders make it fail.
    EXPECT_EQ(MessageOf([] { MFile::CreatePath(MStringT<60>("~\\x\\y")); }), "Could not create path \"~\\x\\y\".");
    EXPECT_TRUE(MFile::CreateDir(MStringT<60>("~\\x\\")));
    EXPECT_TRUE(MFile::IsDirectory(MStringT<60>("~/x")));
}

TEST(MFileTest, DeletionRules)
{
    MScratchFolder scratch;
    Lib::Write(scratch.Home("folder/one"), "1");
    const MStringT<60> folder("~/folder");
    EXPECT_EQ(MessageOf([&] { MFile::DeleteDir(folder); }), "Could not remove directory \"~/folder\".");
    EXPECT_TRUE(MFile::Exists(MStringT<60>("~/folder/one")));
    EXPECT_EQ(MessageOf([&] { MFile::DeleteFile(folder); }), "There is no file \"~/folder\".");
    EXPECT_EQ(MessageOf([] { MFile::DeleteFile(MStringT<60>("~/nothing")); }), "There is no file \"~/nothing\".");
    EXPECT_EQ(MessageOf([] { MFile::Delete(MStringT<60>("~/nothing")); }), "Could not delete object \"~/nothing\".");
    EXPECT_EQ(MessageOf([] { MFile::DeleteDir(MStringT<60>("~/nothing")); }), "Could not remove directory \"~/nothing\".");

    // A link inside the tree is removed as a link; what it points to survives.
    Lib::Write(scratch.Home("outside/keep"), "k");
    ASSERT_EQ(symlink(scratch.Home("outside").c_str(), scratch.Home("folder/link").c_str()), 0);
    MFile::Delete(folder);
    EXPECT_FALSE(MFile::Exists(folder));
    EXPECT_EQ(Lib::Read(scratch.Home("outside/keep")), "k");

    MFile::DeleteFile(MStringT<60>("~/outside/keep"));
    MFile::DeleteDir(MStringT<60>("~/outside"));
    EXPECT_FALSE(MFile::Exists(MStringT<60>("~/outside")));
}

TEST(MFileTest, RenameNeverReplaces)
{
    MScratchFolder scratch;
    Lib::Write(scratch.Home("a"), "A");
    Lib::Write(scratch.Home("b"), "B");
    EXPECT_EQ(MessageOf([] { MFile::Rename(MStringT<60>("~/a"), MStringT<60>("~/b")); }), "Could not rename file \"~/a\" to \"~/b\".");
    EXPECT_EQ(Lib::Read(scratch.Home("a")), "A");
    EXPECT_EQ(Lib::Read(scratch.Home("b")), "B");
    MFile::Rename(MStringT<60>("~/a"), MStringT<60>("~/c"));
    EXPECT_EQ(Lib::Read(scratch.Home("c")), "A");
    EXPECT_FALSE(MFile::Exists(MStringT<60>("~/a")));
    EXPECT_NE(MessageOf([] { MFile::Rename(MStringT<60>("~/a"), MStringT<60>("~/d")); }), "");
}

TEST(MFileTest, ReadSmallFileTakesFilesUpToTheLimitAndNeedsOnlyTheirOwnSize)
{
    MScratchFolder scratch;
    Lib::Write(scratch.Home("small"), "0123456789");
    ASSERT_EQ(mkfifo(scratch.Home("pipe").c_str(), 0600), 0);
    std::filesystem::create_directories(scratch.Home("folder"));
    struct Case
    {
        const char* Name;
        int64_t Limit;
        bool Read;
    };
    // A limit far beyond any memory: a small file must not cost it.
    for (const Case& test : {Case{"~/small", int64_t(1) << 40, true}, Case{"~/small", 10, true}, Case{"~/small", 9, false},
                             Case{"~/pipe", 100, false}, Case{"~/folder", 100, false}, Case{"~/missing", 100, false}})
    {
        std::string bytes = "left over";
        EXPECT_EQ(MFile::ReadSmallFile(MStringT<60>(test.Name), test.Limit, bytes), test.Read) << test.Name << " " << test.Limit;
        EXPECT_EQ(bytes, test.Read ? "0123456789" : "") << test.Name << " " << test.Limit;
    }
}

TEST(MFileTest, CopyFileCopiesWholeBlocks)
{
    MScratchFolder scratch;
    for (const size_t size : {size_t(0), size_t(1), size_t(65536), size_t(65537), size_t(200000)})
    {
        std::string data(size, '\0');
        for (size_t i = 0; i < size; ++i)
            data[i] = static_cast<char>((i * 7919) >> 3);
        const std::string source = scratch.Home("source.bin");
        const std::string copy = scratch.Home("copy.bin");
        Lib::Write(source, data);
        Lib::Write(copy, "old content that is longer than the empty file");
        MFile::CopyFile(Lib::Library(source), Lib::Library(copy));
        EXPECT_EQ(RunCommand("cmp '" + source + "' '" + copy + "' && echo same"), "same\n") << size;
    }
    MFile::CreatePath(MStringT<60>("~/into"));
    MFile::CopyFileTo(MStringT<60>("~/source.bin"), MStringT<60>("~/into"));
    EXPECT_EQ(MFile::GetFileSize(MStringT<60>("~/into/source.bin")), 200000);
    EXPECT_NE(MessageOf([] { MFile::CopyFile(MStringT<60>("~/missing"), MStringT<60>("~/x")); }), "");
}

TEST(MFileTest, CopyMergesTrees)
{
    MScratchFolder scratch;
    Lib::Write(scratch.Home("src/a.txt"), "new a");
    Lib::Write(scratch.Home("src/.hidden"), "h");
    Lib::Write(scratch.Home("src/Plugin.vst3/Contents/x86_64-linux/p.so"), "binary");
    Lib::Write(scratch.Home("src/empty/.keep"), "");
    Lib::Write(scratch.Home("dst/a.txt"), "old a, longer than the new one");
    Lib::Write(scratch.Home("dst/extra.txt"), "stays");
    MFile::Copy(MStringT<60>("~/src"), MStringT<60>("~/dst"));
    EXPECT_EQ(RunCommand("diff -r '" + scratch.Home("src") + "' '" + scratch.Home("dst") + "'"), "Only in " + scratch.Home("dst") + ": extra.txt\n");

    MFile::Copy(MStringT<60>("~/src"), MStringT<60>("~/fresh/copy"));
    EXPECT_EQ(RunCommand("diff -r '" + scratch.Home("src") + "' '" + scratch.Home("fresh/copy") + "' && echo same"), "same\n");
}

TEST(MFileTest, TimesAndPermissions)
{
    MScratchFolder scratch;
    Lib::Write(scratch.Home("f"), "x");
    const MStringT<60> path("~/f");
    const MDateTime local(MDate(2020, 5, 6), MTime(7, 8, 9));
    MFile::SetFileTime(path, nullptr, &local, &local);

    std::tm fields{};
    fields.tm_year = 120;
    fields.tm_mon = 4;
    fields.tm_mday = 6;
    fields.tm_hour = 7;
    fields.tm_min = 8;
    fields.tm_sec = 9;
    fields.tm_isdst = -1;
    const time_t expected = std::mktime(&fields);
    struct stat info;
    ASSERT_EQ(stat(scratch.Home("f").c_str(), &info), 0);
    EXPECT_EQ(info.st_mtime, expected);
    EXPECT_EQ(info.st_atime, expected);

    MDateTime modification, access;
    MFile::GetFileTime(path, nullptr, &modification, &access);
    std::tm utc{};
    gmtime_r(&expected, &utc);
    EXPECT_EQ(modification.Date.Year, utc.tm_year + 1900);
    EXPECT_EQ(modification.Date.Month, utc.tm_mon + 1);
    EXPECT_EQ(modification.Date.Day, utc.tm_mday);
    EXPECT_EQ(modification.Time.Hour, utc.tm_hour);
    EXPECT_EQ(modification.Time.Second, 9);
    EXPECT_EQ(access.DateTimeToSeconds(), modification.DateTimeToSeconds());
    MFile::GetFileTime(path, nullptr, nullptr, nullptr);

    EXPECT_EQ(MessageOf([] { MFile::GetFileTime(MStringT<60>("~/none"), nullptr, nullptr, nullptr); }), "Cannot retrieve file time of  \"~/none\".");
    EXPECT_EQ(MessageOf([&] { MFile::SetFileTime(MStringT<60>("~/none"), nullptr, &local, nullptr); }), "Cannot change file time for \"~/none\".");

    MFile::SetFilePermissions(path, 0640);
    EXPECT_EQ(ModeOf(scratch.Home("f")), 0640);
    EXPECT_EQ(MessageOf([] { MFile::SetFilePermissions(MStringT<60>("~/none"), 0640); }), "Cannot change file attributes for \"~/none\".");
}
} // namespace
