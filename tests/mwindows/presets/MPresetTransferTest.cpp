/*
 * Exercises the writing of preset folders to files and their way back into a preset tree, with
 * scratch files for whatever touches the disk. Exported bytes are first inflated by an independent
 * zlib and then read back through the import, so the format and the round trip are checked apart.
 * Trees are compared as compact text, which makes names, attributes and order count. The later
 * tests cover which shapes are accepted, how added and replaced content differ, and what a run
 * over a whole directory keeps when some of its files fail.
 */
#include "mwindows/presets/MPresetTransfer.h"

#include "kernel/MException.h"
#include "kernel/MXmlBinary.h"
#include "mwindows/presets/MPresetManager.h"

#include "PresetTestSupport.h"

#include <filesystem>
#include <gtest/gtest.h>

using namespace PresetTest;

namespace
{
// One preset holds plain settings and the nested one packed content, so the round trip covers both
// forms and a folder within a folder.
const char* const Folder = R"(<Directory Name="Pads"><preset name="Warm" info="Warm pad" Favourite="1"><state value="w"/></preset>
  <Directory Name="Dark"><preset name="Deep" compressed="1">$KLUv-SAIQQAAAHRlc3Q=</preset></Directory></Directory>)";

/** The bytes of a zlib stream inflated by Python's zlib. */
std::string Inflate(const std::string& path)
{
    // The path stands between single quotes in the shell command and so must not contain one. The
    // bytes go to stdout.buffer because binary XML is not text and must arrive unchanged.
    return Shell("python3 -c \"import sys, zlib; sys.stdout.buffer.write(zlib.decompress(open(sys.argv[1], 'rb').read()))\" '" +
                 path + "'");
}

// Switches binary XML off for a scope. The destructor puts back the earlier value even when a
// failed ASSERT leaves the test early, so the shared switch does not leak into later tests.
struct DisabledMbx
{
    DisabledMbx() : Saved(MXmlBinary::DisableMBX) { MXmlBinary::DisableMBX = true; }
    ~DisabledMbx() { MXmlBinary::DisableMBX = Saved; }
    bool Saved;
};
} // namespace

TEST(MPresetTransferTest, AnExportedFolderIsZlibOfItsBinaryXmlAndLoadsBack)
{
    Folders scratch;
    auto folder = Parse(Folder);
    const std::string path = scratch.Temp("pads.mpresets");
    MPresetTransfer::Export(*folder, Folders::Lib(path));

    const std::string mbx = Inflate(path);
    // The length is given because the mark begins with a zero byte; built from a bare C string it
    // would be empty.
    ASSERT_EQ(mbx.substr(0, 4), std::string("\0MBX", 4));
    MXmlItem outside;
    MMemoryStream stream;
    stream.Write(mbx.data(), static_cast<long long>(mbx.size()));
    stream.Seek(0, MStream::SeekFromStart);
    outside.LoadMBX(stream);
    EXPECT_EQ(Text(outside), Text(*folder));

    MXmlItem imported;
    MPresetTransfer::LoadExported(imported, Folders::Lib(path));
    EXPECT_EQ(Text(imported), Text(*folder));

    // With binary XML switched off the stream holds text XML.
    DisabledMbx text;
    const std::string textPath = scratch.Temp("text.mpresets");
    MPresetTransfer::Export(*folder, Folders::Lib(textPath));
    MScratchFolder::Write(scratch.Temp("text.xml"), Inflate(textPath));
    // Starts as a failure, so a status that is never filled in cannot pass for success.
    int status = -1;
    Shell("xmllint --noout '" + scratch.Temp("text.xml") + "'", &status);
    EXPECT_EQ(status, 0);
}

TEST(MPresetTransferTest, OnlyATreeOfFoldersAndPresetsIsImported)
{
    Folders scratch;
    // The root's name is free and a preset's content is not looked into, but an element other than
    // a preset or folder is refused at the root and inside a folder alike. A folder without a Name
    // is refused as well.
    const struct
    {
        const char* Text;
        bool Taken;
    } cases[] = {
        {R"(<anything><preset name="a"><any><thing/></any></preset><Directory Name="f"/></anything>)", true},
        {R"(<r/>)", true},
        {R"(<r><preset name="a"/><window/></r>)", false},
        {R"(<r><Directory Name="f"><settings/></Directory></r>)", false},
        {R"(<r><Directory><preset name="a"/></Directory></r>)", false},
        {"no XML at all", false},
    };
    for (const auto& c : cases)
    {
        const std::string path = scratch.Temp("in.mpresets");
        MScratchFolder::Write(path, c.Text);
        MXmlItem tree;
        try
        {
            MPresetTransfer::LoadExported(tree, Folders::Lib(path));
            EXPECT_TRUE(c.Taken) << c.Text;
        }
        catch (MException& error)
        {
            EXPECT_FALSE(c.Taken) << c.Text;
            // The message has to name the file, since that is how a user with several files finds
            // the bad one.
            EXPECT_NE(error.GetMessage().GetSTDString().find(path), std::string::npos) << error.GetMessage().GetSTDString();
        }
    }
    // A file beyond the bound is not read at all.
    const std::string large = scratch.Temp("large.mpresets");
    MScratchFolder::Write(large, "<r/>");
    // One byte over the bound is the smallest size that must be refused. The file still begins
    // with the acceptable root written above.
    std::filesystem::resize_file(large, MPresetTransfer::MaxImportedFile + 1);
    MXmlItem tree;
    EXPECT_THROW(MPresetTransfer::LoadExported(tree, Folders::Lib(large)), MException);
}

TEST(MPresetTransferTest, ImportAddsOrReplacesWithTheInformationPutInFront)
{
    auto imported = Parse(R"(<r><preset name="Warm" info="Warm pad"/><preset name="Bare"/><Directory Name="Sub"><preset name="S"/></Directory></r>)");
    MPresetTransfer::PrefixInformation(*imported, "By the author.");
    EXPECT_EQ(Text(*imported), R"(<r><preset name="Warm" info="By the author.Warm pad"/><preset name="Bare" info="By the author."/><Directory Name="Sub"><preset name="S" info="By the author."/></Directory></r>)");
    auto blank = Parse(R"(<r><preset name="a" info=" x "/></r>)");
    // A prefix of spaces adds nothing, yet the result is trimmed: " x " becomes "x".
    MPresetTransfer::PrefixInformation(*blank, "   ");
    EXPECT_EQ(Text(*blank), R"(<r><preset name="a" info="x"/></r>)");

    auto target = Parse(R"(<t><Directory Name="Pads" Own="1"><preset name="Warm"/><Directory Name="Sub"/><other/></Directory></t>)");
    MXmlItem& folder = *target->GetFirstChild();
    // The 3 are Warm, Bare and S. The second Warm is appended beside the first instead of
    // replacing it, while Sub is merged into the Sub already there.
    EXPECT_EQ(MPresetTransfer::ImportAdd(folder, *imported), 3);
    EXPECT_EQ(Text(folder), R"(<Directory Name="Pads" Own="1"><preset name="Warm"/><Directory Name="Sub"><preset name="S" info="By the author."/></Directory><other/><preset name="Warm" info="By the author.Warm pad"/><preset name="Bare" info="By the author."/></Directory>)");
    // Replacing drops the old children, the foreign element included, but keeps the folder's own
    // attributes. The result is 0 because presets are counted and only a folder came in.
    EXPECT_EQ(MPresetTransfer::ImportReplace(folder, *Parse(R"(<r><Directory Name="x"/></r>)")), 0);
    EXPECT_EQ(Text(folder), R"(<Directory Name="Pads" Own="1"><Directory Name="x"/></Directory>)");
}

TEST(MPresetTransferTest, ImportAllCommitsOnlyFilesThatMergedWhole)
{
    Folders scratch;
    const std::string directory = scratch.Temp("exchange");
    std::filesystem::create_directories(directory + "/deeper");
    // The folder name differs from the target's "Pad", yet the preset is expected inside "Pad" and
    // no second folder appears.
    MPresetTransfer::Export(*Parse(R"(<r><Directory Name="Synth Pads"><preset name="a"/></Directory></r>)"),
                            Folders::Lib(directory + "/1-good.mpresets"));
    MScratchFolder::Write(directory + "/2-broken.mpresets", "broken");
    // The first preset could be merged and the second has no name. Since a file counts whole or
    // not at all, "first" must not show up in the target.
    MPresetTransfer::Export(*Parse(R"(<r><preset name="first"/><preset><unnamed/></preset></r>)"),
                            Folders::Lib(directory + "/deeper/3-half.mpresets"));
    // Valid content under another extension is passed over: it is neither added nor listed as a
    // failure.
    MScratchFolder::Write(directory + "/ignored.txt", "<r><preset name='no'/></r>");

    auto target = Parse(R"(<t><Directory Name="Pad"><preset name="mine"/></Directory></t>)");
    const MPresetImportAllResult result = MPresetTransfer::ImportAll(*target, Folders::Lib(directory));
    EXPECT_EQ(result.Added, 1);
    EXPECT_EQ(Text(*target), R"(<t><Directory Name="Pad"><preset name="mine"/><preset name="a"/></Directory></t>)");
    ASSERT_EQ(result.Failures.Count, 2);
    // rfind with position 0 tests for a prefix, so the wording of the reader's own message stays
    // open.
    EXPECT_EQ(result.Failures[0].GetSTDString().rfind(directory + "/2-broken.mpresets: ", 0), 0u);
    EXPECT_EQ(result.Failures[1].GetSTDString(), directory + "/deeper/3-half.mpresets: Cannot merge presets without names.");
}
