// Path macros: the system folders, the catalogue's folders (only those below the mapped system
// folders or the home folder) and the expansion of destinations.

#include "AppTestSupport.h"

#include "kernel/MFileSystemRoot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace AppTest;

namespace
{
// Checks how the engine turns folder macros into paths. Init loads a small definition and calls
// InitPathMacros, which fills two parallel lists, the tokens and their folders; a test then looks
// into the lists with Value or sends a destination through ExpandDestination. Expected paths are
// built from KESTOWE_ROOT, which stands in front of the machine's folders, and HOME, which takes
// the place of "~". Dialog texts are collected in Engine.Messages, so that a test can tell a
// reported folder from one left out silently.
class MacrosTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        PrepareSettingsFolder();
        // Read after the settings folder is prepared. Both variables must be set, since a
        // std::string cannot be assigned from a null pointer.
        Root = std::getenv("KESTOWE_ROOT");
        Home = std::getenv("HOME");
    }
    // SilentInstall lives outside the fixture and one test leaves it on, so the switches are reset
    // after every test.
    void TearDown() override { ResetRunSwitches(); }

    void Init(const std::string& directories)
    {
        LoadText(Engine.Definition, "<Definition>" + directories + "</Definition>");
        Engine.InitPathMacros();
    }

    /** The folder of the first entry named `token`; "(none)" when there is none. */
    std::string Value(const char* token)
    {
        // Compares the token exactly, case included, and returns the first match, whereas
        // ExpandDestination finds tokens in any case.
        for (int i = 0; i < Engine.PathMacroNames.Count; ++i)
            if (Std(Engine.PathMacroNames[i]) == token)
                return Std(Engine.PathMacroValues[i]);
        return "(none)";
    }

    std::string Root;
    std::string Home;
    MRecordingEngine Engine;
};
} // namespace

TEST_F(MacrosTest, SystemFoldersGiveThreeTokensEachThenTheApplicationEnding)
{
    Init("");
    const MStringList& names = Engine.PathMacroNames;
    // Folder number k, counted from 0, has its tokens at 3k, 3k + 1 and 3k + 2: the 32-bit one,
    // the plain one and the 64-bit one. The 21 folders thus fill 0 to 62, and the ending for
    // applications follows at 63.
    ASSERT_EQ(names.Count, 21 * 3 + 1);
    EXPECT_EQ(Std(names[0]), "{data32}");
    EXPECT_EQ(Std(names[1]), "{data}");
    EXPECT_EQ(Std(names[2]), "{data64}");
    EXPECT_EQ(Std(names[3]), "{userdata32}");
    EXPECT_EQ(Std(names[62]), "{temp64}");
    EXPECT_EQ(Std(names[63]), "{.exe}");
    EXPECT_EQ(Std(Engine.PathMacroValues[63]), ".app");
    EXPECT_EQ(Value("{data}"), Root + "/Library/Application Support/Brenmoor");
    EXPECT_EQ(Value("{userdata64}"), Home + "/Library/Application Support/Brenmoor");
    EXPECT_EQ(Value("{programfiles}"), Root + "/Applications");
    EXPECT_EQ(Value("{download}"), Home + "/Downloads");
    EXPECT_EQ(Value("{logs}"), "(none)");
}

TEST_F(MacrosTest, TheSystemFoldersAreOnlyLookedUp)
{
    // Nothing is written into them yet, so none is made.
    const auto entries = [](const std::string& folder) {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
            names.push_back(entry.path().string());
        // The order of a directory iteration is unspecified, so the paths are sorted to make two
        // listings comparable.
        std::sort(names.begin(), names.end());
        return names;
    };
    // Both listings are taken before Init, so a folder made by the lookup would appear as an
    // additional path afterwards.
    const std::vector<std::string> root = entries(Root);
    const std::vector<std::string> home = entries(Home);
    Init("");
    EXPECT_EQ(Value("{mymusic}"), Home + "/Music");
    EXPECT_EQ(entries(Root), root);
    EXPECT_EQ(entries(Home), home);
}

TEST_F(MacrosTest, CatalogueFoldersLieBelowTheMappedSystemFoldersOrTheHome)
{
    // The first three are accepted and the other nine left out. Paths with ".." climb out of an
    // allowed folder although they begin with one, "~other" is not the home folder itself, and
    // "/Librarything" shares only its first letters with "/Library", so whole path components have
    // to match.
    Init("<directory id=\"vst\" defaultmac=\"/Library/Audio/Plug-Ins/VST\"/>"
         "<directory id=\"shared\" defaultmac=\"/Users/Shared/Brenmoor\"/>"
         "<directory id=\"presets\" defaultmac=\"~/Documents/Brenmoor\"/>"
         "<directory id=\"etc\" defaultmac=\"/etc/passwd\"/>"
         "<directory id=\"tmp\" defaultmac=\"/tmp/x\"/>"
         "<directory id=\"relative\" defaultmac=\"Library/x\"/>"
         "<directory id=\"up\" defaultmac=\"/Library/../etc\"/>"
         "<directory id=\"deep\" defaultmac=\"/Library/Audio/../../../etc\"/>"
         "<directory id=\"homeup\" defaultmac=\"~/../other\"/>"
         "<directory id=\"tilde\" defaultmac=\"~other/x\"/>"
         "<directory id=\"prefix\" defaultmac=\"/Librarything/x\"/>"
         "<directory id=\"empty\" defaultmac=\"\"/>");
    EXPECT_EQ(Value("{vst}"), Root + "/Library/Audio/Plug-Ins/VST");
    EXPECT_EQ(Value("{shared}"), Root + "/Users/Shared/Brenmoor");
    EXPECT_EQ(Value("{presets}"), Home + "/Documents/Brenmoor");
    for (const char* hostile : {"{etc}", "{tmp}", "{relative}", "{up}", "{deep}", "{homeup}", "{tilde}", "{prefix}", "{empty}"})
        EXPECT_EQ(Value(hostile), "(none)") << hostile;
    // Leaving a folder out raises no message at this point; it comes up when a destination names
    // the macro, as below.
    EXPECT_TRUE(Engine.Messages.empty());
    // A destination that names a folder left out names none: it is refused with the macro and its
    // folder, never taken for a folder of its token's name.
    const struct
    {
        const char* Destination;
        // The message quotes the destination as it was written but the macro as the catalogue
        // spells it, so {HomeUp} is reported as {homeup}. The valid {vst} in front of it does not
        // save the destination.
        const char* Message;
    } refused[] = {
        {"{up}/x", "The folder {up}/x names the folder macro {up}, whose folder \"/Library/../etc\" lies outside the system and home folders."},
        {"{vst}/{HomeUp}", "The folder {vst}/{HomeUp} names the folder macro {homeup}, whose folder \"~/../other\" lies outside the system and "
                           "home folders."},
        {"{empty}", "The folder {empty} names the folder macro {empty}, whose folder \"\" lies outside the system and home folders."},
    };
    for (const auto& test : refused)
    {
        // Stays in place when nothing is thrown, so a destination that was expanded after all
        // fails the comparison.
        std::string message = "(expanded)";
        try
        {
            Engine.ExpandDestination(Text(test.Destination));
        }
        catch (MException& exception)
        {
            message = Std(exception.GetMessage());
        }
        EXPECT_EQ(message, test.Message) << test.Destination;
    }
}

TEST_F(MacrosTest, FoldersOfOtherPlatformsAndDuplicatesFollowTheTable)
{
    // Covers an entry switched off for this platform, two entries with one id, and an id that a
    // system folder already uses.
    Init("<directory id=\"winonly\" defaultmac=\"/Library/unused\" mac=\"0\"/>"
         "<directory id=\"first\" defaultmac=\"/Library/A\"/>"
         "<directory id=\"first\" defaultmac=\"/Library/B\"/>"
         "<directory id=\"data\" defaultmac=\"/Library/Other\"/>");
    EXPECT_EQ(Value("{winonly}"), "(none)");
    MXmlItem::IteratorName directory;
    directory.Reset(&Engine.Definition, MStringT<60>("directory"));
    ++directory;
    // The loaded text has no Available attribute, so InitPathMacros must have set it on the
    // element; a missing one would give the default "x".
    EXPECT_EQ(Std(directory->GetAttribute("Available", "x")), "0");
    ++directory;
    EXPECT_EQ(Std(directory->GetAttribute("Available", "x")), "1");
    EXPECT_EQ(Std(Engine.ExpandDestination("{first}/x")), Root + "/Library/A/x") << "the first of two tokens wins";
    EXPECT_EQ(Std(Engine.ExpandDestination("{data}")), Root + "/Library/Application Support/Brenmoor")
        << "the system folder keeps its token";
}

TEST_F(MacrosTest, AnIncompleteFolderIsReportedWithoutADialogInSilentRuns)
{
    // The first entry lacks its id and the second its folder. Each gives one message, in the order
    // of the catalogue, and the complete third entry still gets its macro. An attribute that is
    // present but empty, as in the test of the allowed folders, gives no message.
    Init("<directory defaultmac=\"/Library/A\"/><directory id=\"noFolder\"/><directory id=\"fine\" defaultmac=\"/Library/F\"/>");
    ASSERT_EQ(Engine.Messages.size(), 2u);
    EXPECT_EQ(Engine.Messages[0].second, "Could not find required attribute (id).");
    EXPECT_EQ(Engine.Messages[1].second, "Could not find required attribute (defaultmac).");
    EXPECT_EQ(Value("{fine}"), Root + "/Library/F");

    // Emptied so that the check below sees only what the silent run adds.
    Engine.Messages.clear();
    SilentInstall = true;
    Init("<directory defaultmac=\"/Library/A\"/>");
    EXPECT_TRUE(Engine.Messages.empty()) << "a silent run shows no dialog";
}

TEST_F(MacrosTest, ExpansionSettlesNestedMacrosAndStopsOnOnesThatReferToThemselves)
{
    Init("");
    // Names are added without braces, and a value may hold further macros: {plugins} first becomes
    // {data}/Plugins and then the system folder's path with /Plugins behind it.
    Engine.AddPathMacro("plugins", "{data}/Plugins");
    // Each round puts {self} back, and {ping} becomes {pong}/a, then {ping}/b/a, so the text grows
    // without end unless the expansion gives up and throws.
    Engine.AddPathMacro("self", "/Library/{self}");
    Engine.AddPathMacro("ping", "{pong}/a");
    Engine.AddPathMacro("pong", "{ping}/b");
    EXPECT_EQ(Std(Engine.ExpandDestination("{plugins}/Foo.vst")), Root + "/Library/Application Support/Brenmoor/Plugins/Foo.vst");
    EXPECT_EQ(Std(Engine.ExpandDestination("{DATA}/case")), Root + "/Library/Application Support/Brenmoor/case")
        << "tokens are found whatever the case of their letters";
    EXPECT_EQ(Std(Engine.ExpandDestination("{PlugIns}/a")), Root + "/Library/Application Support/Brenmoor/Plugins/a");
    for (const char* looping : {"{self}", "x{ping}"})
    {
        try
        {
            Engine.ExpandDestination(looping);
            FAIL() << looping;
        }
        catch (MException& exception)
        {
            const std::string message = Std(exception.GetMessage());
            EXPECT_NE(message.find("does not settle"), std::string::npos) << message;
            // For the pair either {ping} or {pong} may be the one named, depending on the round in
            // which the expansion stops, so only their common beginning is checked.
            EXPECT_TRUE(message.find("{self}") != std::string::npos || message.find("{p") != std::string::npos) << message;
        }
    }
}
