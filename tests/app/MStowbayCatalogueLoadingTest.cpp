// The installer definition's second chance: its text form on the web server, fetched when the
// compressed one cannot be loaded while the run is online. The network never throws there, so
// the tests make the download of the compressed definition throw.

#include "AppTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <sys/stat.h>

using namespace AppTest;

namespace
{
/** An engine whose downloads answer from a table; a path without entry throws. */
class MScriptedEngine : public MRecordingEngine
{
public:
    // The path is matched exactly against the table and gives one of three outcomes: an exception
    // when it has no entry, the entry's error text as the return value, or the bytes written to
    // the stream and an empty string returned. The last two let a test tell a server that answers
    // with an error from a download that breaks off with an exception.
    MStringT<60> DownloadFile(MStringT<60> path, MMemoryStream& data, char, MProgressWindowOrBar*, long long, long long, long long) override
    {
        const auto answer = Answers.find(Std(path));
        if (answer == Answers.end())
        {
            MStringT<60> message("injected failure for ");
            message << path;
            throw MException::InvalidArgument(message);
        }
        // An error wins over the bytes: when both are set, nothing is written to the stream.
        if (!answer->second.Error.empty())
            return Text(answer->second.Error);
        data.Write(answer->second.Bytes.data(), static_cast<long long>(answer->second.Bytes.size()));
        return MStringT<60>();
    }

    // An empty Error means success, so an entry with both strings empty is a successful download
    // of zero bytes.
    struct MAnswer
    {
        std::string Bytes;
        std::string Error;
    };
    // The compressed definition has no entry, so asking for it throws and the loading turns to the
    // text form. A test adds or replaces entries before it calls LoadCatalogue.
    std::map<std::string, MAnswer> Answers{
        {"/KWPKG/ConnectionTest.pkgm", {"ok", ""}},
        // The self-update check finds the running version published.
        {"/downloads/kestowe/KWSTOWBAYDATABASE.xml",
         {"<l><kestowe_installers name=\"AVAILABLE_VERSIONS_MAC\"><kestowe version=\"03.00\" setupname=\"Kestowe_03_00_setupmac.zip\"/>"
          "</kestowe_installers></l>",
          ""}},
        {"/downloads/kestowe/KWINSTALLERDATABASE.xml", {"<KWINSTALLERDATABASE><packages name=\"Foo\"/></KWINSTALLERDATABASE>", ""}},
    };
};

class CatalogueLoadingTest : public ::testing::Test
{
protected:
    // The folder comes first because the log is written into it, as Log() shows by reading log.txt
    // from SettingsPath.
    void SetUp() override
    {
        PrepareSettingsFolder();
        OpenApplicationLog(true);
    }
    void TearDown() override { CloseApplicationLog(); }

    // Reads the whole log from its start on each call, so a test that loads several times must cut
    // off what earlier loads wrote.
    static std::string Log() { return ReadFile(Std(SettingsPath) + "/log.txt"); }
};

constexpr const char* Retry = "Could not load the file InstallerDefinition.mbx. Re-downloading InstallerDefinition.install instead...";
constexpr const char* TextForm = "/downloads/kestowe/KWInstallerDefinition.install";
} // namespace

TEST_F(CatalogueLoadingTest, TheTextFormStandsInForADefinitionThatCannotBeLoaded)
{
    MScriptedEngine engine;
    // The one files element is the single child counted below; an engine still holding an empty
    // definition would give 0.
    engine.Answers[TextForm] = {"<Definition><files path=\"KWPKG/Foo\"/></Definition>", ""};
    engine.LoadCatalogue();
    EXPECT_FALSE(OfflineMode);
    EXPECT_EQ(engine.Definition.GetChildCount(), 1);
    EXPECT_TRUE(engine.Messages.empty());
    const std::string log = Log();
    EXPECT_NE(log.find(Retry), std::string::npos) << log;
    EXPECT_NE(log.find("Stowbay is in ONLINE mode."), std::string::npos) << log;
}

TEST_F(CatalogueLoadingTest, ATextFormThatCannotBeDownloadedLeavesTheRunOnline)
{
    MScriptedEngine engine;
    // This error is returned by the download, not thrown, unlike the failure of the compressed
    // definition before it.
    engine.Answers[TextForm] = {"", "The server returned HTTP error 404."};
    engine.LoadCatalogue();
    EXPECT_FALSE(OfflineMode);
    EXPECT_EQ(engine.Definition.GetChildCount(), 0);
    // The dialog shows this text with the server's error appended, while the log gets the text
    // alone, so the two are checked separately.
    const std::string message = "Could not download the file InstallerDefinition.install.\nPlease check your internet connection.\n\n";
    ASSERT_EQ(engine.Messages.size(), 1u);
    EXPECT_EQ(engine.Messages[0].first, MStowbayMessage::Error);
    EXPECT_EQ(engine.Messages[0].second, message + "The server returned HTTP error 404.");
    const std::string log = Log();
    EXPECT_NE(log.find(message), std::string::npos) << log;
    EXPECT_EQ(log.find("HTTP error 404"), std::string::npos) << "the log has the text without the error";
}

TEST_F(CatalogueLoadingTest, ADamagedTextFormEndsTheLoading)
{
    MScriptedEngine engine;
    // The download succeeds, but the text breaks off inside a start tag, so it is the parsing that
    // fails.
    engine.Answers[TextForm] = {"<Definition><files", ""};
    try
    {
        engine.LoadCatalogue();
        FAIL() << "the loading should end";
    }
    catch (MException& exception)
    {
        EXPECT_EQ(Std(exception.GetMessage()), "InstallerDefinition.mbx is likely corrupted. Please reinstall the application.");
    }
    ASSERT_EQ(engine.Messages.size(), 1u);
    // rfind with position 0 can only match at the very start, so this checks the prefix and leaves
    // the parser's own wording after "Error: " open.
    EXPECT_EQ(engine.Messages[0].second.rfind("Could not load the file InstallerDefinition.install.\nPlease reinstall the application.\n\nError: ", 0), 0u)
        << engine.Messages[0].second;
    EXPECT_NE(Log().find("Please reinstall the application.\n\nError: "), std::string::npos);
}

TEST_F(CatalogueLoadingTest, AnOfflineRunThatCannotReadItsCatalogueCopyNamesItAndWhy)
{
    const std::string copy = Std(SettingsPath) + "/KWInstallerDefinition.mbx";
    MXmlItem definition;
    LoadText(definition, "<Definition><files path=\"KWPKG/Foo\"/></Definition>");
    definition.SaveMBX(Text(copy), true);
    // The intact bytes are kept so that each case can start from a good copy, whatever the case
    // before did to it.
    const std::string whole = ReadFile(copy);
    // The message is split around the reason in the brackets: the cut copy is checked up to the
    // bracket only, the pipe with its full reason and the ending.
    const std::string unreadable = "Error: The catalogue copy \"" + copy + "\" cannot be read (";
    const std::string kept = "); it is kept as \"" + copy + ".damaged\", and the next start puts the one delivered with the program in its place.";
    struct Case
    {
        const char* Edge;
        std::function<void()> Spoil;
        /** What the run says of it; empty: it is read. */
        std::string Said;
    };
    const Case cases[] = {
        {"a whole copy", [] {}, ""},
        {"no copy", [&] { std::filesystem::remove(copy); }, "Error: The catalogue copy \"" + copy + "\" is missing."},
        {"a cut copy", [&] { WriteFile(copy, whole.substr(0, whole.size() / 2)); }, unreadable},
        {"a pipe",
         [&] {
             // mkfifo fails when the path already exists, so the regular file has to go first. The
             // pipe is the last case, so no later WriteFile can find it at this path and wait for
             // a reader.
             std::filesystem::remove(copy);
             ASSERT_EQ(::mkfifo(copy.c_str(), 0600), 0);
         },
         unreadable + "It is a pipe, not a file." + kept},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.Edge);
        std::filesystem::remove(copy + ".damaged");
        WriteFile(copy, whole);
        test.Spoil();
        SilentInstall = true;
        // The log grows across the cases; the length before the load marks where this case's lines
        // begin, so a message of an earlier case cannot satisfy the check.
        const size_t logged = Log().size();
        MScriptedEngine engine;
        // No connection: the run is offline.
        engine.Answers["/KWPKG/ConnectionTest.pkgm"] = {"", "No response from the server."};
        engine.LoadCatalogue();
        ASSERT_TRUE(OfflineMode);
        const std::string log = Log().substr(logged);
        if (test.Said.empty())
        {
            EXPECT_EQ(engine.Definition.GetChildCount(), 1);
            EXPECT_NE(log.find("File InstallerDefinition.mbx loaded successfully."), std::string::npos) << log;
            continue;
        }
        EXPECT_EQ(engine.Definition.GetChildCount(), 0) << "no tile is built from a part of it";
        EXPECT_NE(log.find(test.Said), std::string::npos) << log;
        // Only the cut copy and the pipe are set aside. The text for a missing copy begins the
        // same way but goes on with "is missing", so starts_with is false for it, as it is for the
        // whole copy's empty text.
        EXPECT_EQ(std::filesystem::exists(copy + ".damaged"), test.Said.starts_with(unreadable)) << "kept aside";
    }
}
