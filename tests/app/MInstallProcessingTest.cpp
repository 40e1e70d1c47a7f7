// The install-script interpreter on real package files in the scratch root: what it installs,
// stamps and removes, and what a hostile package cannot do (write, delete or run outside its
// targets, follow a planted link, reach a shell).

#include "AppTestSupport.h"
#include "../common/MDescriptorsProbe.h"
#include "../common/MNativeNames.h"
#include "../common/MOtherAccount.h"
#include "../common/MScopedMask.h"
#include "../common/MTemporaries.h"

#include "app/MInstallProcessing.h"
#include "kernel/MFileStream.h"
#include "kernel/MFileSystemRoot.h"
#include "kernel/MLargeResourceLibrary.h"
#include "kernel/MProgressWindowOrBar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <grp.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace AppTest;
namespace fs = std::filesystem;

namespace
{
/** Hands each "file" element the bytes of its "content" attribute (or of the named fixture). */
class MContentResolver : public MLargeResourceLibrary::MItemResolver
{
public:
    MStream* IsFile(const MStringT<60>&, MXmlItem& element) override
    {
        const auto found = Contents.find(&element);
        if (found == Contents.end())
            return nullptr;
        auto* stream = new MMemoryStream();
        stream->Write(found->second.data(), static_cast<long long>(found->second.size()));
        stream->Seek(0, MStream::SeekFromStart);
        return stream;
    }
    std::map<const MXmlItem*, std::string> Contents;
};

void Collect(MXmlItem& element, MContentResolver& resolver, const std::map<std::string, std::string>& blobs)
{
    for (MXmlItem* child = element.GetFirstChild(); child; child = child->GetNext())
        Collect(*child, resolver, blobs);
    if (!(element.GetName() == MStringT<60>("file")) || element.GetAttribute(MStringT<60>("op"), MStringT<60>()) == MStringT<60>("delete"))
        return;
    std::string content = Std(element.GetAttribute(MStringT<60>("content"), MStringT<60>()));
    const auto blob = blobs.find(content);
    if (blob != blobs.end())
        content = blob->second;
    element.DeleteAttribute(MStringT<60>("content"));
    resolver.Contents[&element] = content;
}

std::string Slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void Spit(const std::string& path, const std::string& bytes)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string Shell(const std::string& command)
{
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r"))
    {
        char buffer[4096];
        size_t count;
        while ((count = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            output.append(buffer, count);
        ::pclose(pipe);
    }
    return output;
}

/** A ZIP archive written by python3's zipfile (an independent writer); entries "name=text", "link:name=target". */
std::string MakeZip(const std::string& folder, const std::vector<std::string>& entries)
{
    const std::string path = folder + "/made.zip";
    std::string script = "import zipfile,sys\nz=zipfile.ZipFile(sys.argv[1],'w')\n";
    for (const std::string& entry : entries)
    {
        const size_t equals = entry.find('=');
        std::string name = entry.substr(0, equals);
        const std::string text = entry.substr(equals + 1);
        if (name.rfind("link:", 0) == 0)
        {
            name = name.substr(5);
            script += "i=zipfile.ZipInfo('" + name + "');i.external_attr=(0o120777<<16);z.writestr(i,'" + text + "')\n";
        }
        else
            script += "z.writestr('" + name + "','" + text + "')\n";
    }
    script += "z.close()\n";
    Spit(folder + "/make.py", script);
    Shell("python3 '" + folder + "/make.py' '" + path + "'");
    const std::string bytes = Slurp(path);
    fs::remove(path);
    return bytes;
}

class InstallTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        PrepareSettingsFolder();
        OpenApplicationLog(true);
        Home = std::getenv("HOME");
        Root = std::getenv("KESTOWE_ROOT");
        Target = Home + "/Target";
        Outside = fs::path(Home).parent_path().string() + "/outside";
        fs::create_directories(Outside);
        Spit(Outside + "/canary.txt", "canary");
        // The pauses between attempts are counted, never waited for.
        Processing.Pause = [this](int milliseconds) { Pauses.push_back(milliseconds); };
    }
    void TearDown() override
    {
        CloseApplicationLog();
        ResetRunSwitches();
    }

    std::string Settings() const { return Std(SettingsPath); }
    std::string Log() const { return Slurp(Settings() + "/log.txt"); }

    /** Compiles `xml` (a component whose files carry "content") into a package and opens it. */
    void Package(const std::string& xml, const std::map<std::string, std::string>& blobs = {},
                 int flags = MLargeResourceLibrary::FlagDefinitionCompressed | MLargeResourceLibrary::FlagSequential)
    {
        MXmlItem definition;
        LoadText(definition, xml);
        Package(definition, blobs, flags);
    }

    /** Compiles `definition` (as Package of its text) into a package and opens it. */
    void Package(MXmlItem& definition, const std::map<std::string, std::string>& blobs,
                 int flags = MLargeResourceLibrary::FlagDefinitionCompressed | MLargeResourceLibrary::FlagSequential)
    {
        MContentResolver resolver;
        Collect(definition, resolver, blobs);
        const std::string path = Settings() + "/package.pkgm";
        MFile::WriteInOneStep(MStringT<60>(path.c_str()), MFile::InOneStep(), [&](MFileStream& stream) {
            MProgressWindowOrBar progress;
            MLargeResourceLibrary::Compile(MStringT<60>(Settings().c_str()), definition, stream, resolver, progress, flags, 80);
        });
        Library = std::make_unique<MLargeResourceLibrary>();
        Library->Load(MStringT<60>(path.c_str()));
    }

    /** Installs (or removes) the package into `target` as the root component. */
    void Process(bool uninstall = false, const std::string& target = "")
    {
        Library->SetAttribute(MStringT<60>("enabled"), MVariant(static_cast<int32_t>(1)));
        Library->SetAttribute(MStringT<60>("currentpath"), MVariant(MStringT<60>((target.empty() ? Target : target).c_str())));
        Processing.Process(*Library, *Library, nullptr, true, uninstall);
    }

    std::string Failure(bool uninstall = false, const std::string& target = "")
    {
        try
        {
            Process(uninstall, target);
        }
        catch (MException& error)
        {
            return Std(error.GetMessage());
        }
        return "(none)";
    }

    /** Every path below `folder` with its kind and content, for comparing trees. */
    static std::string Tree(const std::string& folder)
    {
        std::string text;
        if (!fs::exists(folder))
            return "(missing)";
        std::vector<std::string> lines;
        for (const auto& entry : fs::recursive_directory_iterator(folder))
        {
            const std::string name = fs::relative(entry.path(), folder).string();
            if (entry.is_symlink())
                lines.push_back(name + " -> " + fs::read_symlink(entry.path()).string());
            else if (entry.is_directory())
                lines.push_back(name + "/");
            else
                lines.push_back(name + " = " + Slurp(entry.path().string()));
        }
        std::sort(lines.begin(), lines.end());
        for (const std::string& line : lines)
            text += line + "\n";
        return text;
    }

    static std::string Stat(const std::string& path) { return Shell("stat -c '%a %Y' '" + path + "'"); }

    std::string Home;
    std::string Root;
    std::string Target;
    std::string Outside;
    MInstallProcessing Processing;
    std::vector<int> Pauses;
    std::unique_ptr<MLargeResourceLibrary> Library;
};

const char* const Fixture = R"X(<Component name="My Comp-2">
    <file name="readme.txt" op="create" time="2023-01-05 09:00:00" content="hello"/>
    <file name="run.sh" op="create" time="2023-01-05 09:00:00" content="#!/bin/sh&#10;exit 0&#10;"/>
    <file name="old.txt" op="delete"/>
    <file name="keep.txt" op="leave" content="x"/>
    <dir name="Data" op="create">
        <file name="a.bin" op="create" time="2024-02-03 04:05:06" content="ELF"/>
        <file name="User.presets.dat" op="create" time="2024-02-03 04:05:06" content="mine"/>
    </dir>
    <dir name="Foo.vst" op="create"><dir name="Contents" op="create"><dir name="MacOS" op="create">
        <file name="Foo" op="create" content="binary"/>
    </dir></dir></dir>
</Component>)X";

TEST_F(InstallTest, APackageInstallsItsTreeWithTimesAndModesAndASecondRunRewritesNothing)
{
    Package(Fixture, {{"ELF", std::string("\x7f" "ELF rest", 9)}});
    Spit(Target + "/old.txt", "stale");
    Process();
    EXPECT_EQ(Tree(Target), "Data/\nData/User.presets.dat = mine\nData/a.bin = \x7f" "ELF rest\nFoo.vst/\nFoo.vst/Contents/\nFoo.vst/Contents/MacOS/\n"
                            "Foo.vst/Contents/MacOS/Foo = binary\nreadme.txt = hello\nrun.sh = #!/bin/sh\nexit 0\n\n");
    EXPECT_EQ(Stat(Target + "/readme.txt"), "644 1672909200\n");
    EXPECT_EQ(Stat(Target + "/run.sh"), "755 1672909200\n") << "a script is a program";
    EXPECT_EQ(Stat(Target + "/Data/a.bin"), "755 1706933106\n") << "an ELF file is a program";
    EXPECT_EQ(Stat(Target + "/Foo.vst/Contents/MacOS/Foo"), "644 315532800\n") << "no time: 1980-01-01";
    EXPECT_EQ(Stat(Target + "/Data").substr(0, 3), "755");
    EXPECT_EQ(Processing.DoneFiles, 6) << "every file but the one left alone";
    EXPECT_EQ(Processing.TotalFiles, 6);

    struct stat before{};
    ASSERT_EQ(::stat((Target + "/readme.txt").c_str(), &before), 0);
    Process();
    struct stat after{};
    ASSERT_EQ(::stat((Target + "/readme.txt").c_str(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(before.st_ctim.tv_sec, after.st_ctim.tv_sec);
    EXPECT_EQ(before.st_ctim.tv_nsec, after.st_ctim.tv_nsec);
    EXPECT_NE(Log().find("has identical timestamp (2023-01-05 09:00:00). Ignoring."), std::string::npos);

    // Removal works from the tree alone, keeps presets files and lists nothing it could delete.
    Spit(Target + "/Data/extra.txt", "not ours");
    Process(true);
    EXPECT_EQ(Tree(Target), "Data/\nData/User.presets.dat = mine\nData/extra.txt = not ours\n");
    EXPECT_EQ(Processing.FailedDeletes.Count, 0);
    EXPECT_GE(Processing.FailedDeletionCount, 1) << "the folder that keeps them";
}

TEST_F(InstallTest, EveryFileOfARemovalIsDeletedAndLoggedInItsTurnWhateverStandsAtItsName)
{
    // A removal deletes the plain files of a folder many at a time on worker threads. Whatever
    // stands at each name, and however files, names given twice, presets files and subfolders
    // fall between them, the log, the list of failures and the disk must be what deleting them
    // one after the other gives.
    Processing.RemovalFindsLeftovers = false;
    std::mt19937 random(20261220);
    const auto chance = [&](int percent) { return std::uniform_int_distribution<int>(0, 99)(random) < percent; };
    enum class MAt
    {
        File,
        Nothing,
        Folder,
        Link,
    };
    for (int round = 0; round < 5; ++round)
    {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string target = Target + "/Round" + std::to_string(round);
        const int count = round == 0 ? 1 : std::uniform_int_distribution<int>(2, 1300)(random);
        // The file elements in the order of the walk, as paths below the target.
        std::vector<std::string> files;
        std::string xml = "<Component name=\"Many\"><dir name=\"Many\" op=\"create\">";
        for (int i = 0; i < count; ++i)
        {
            std::string name = "f" + std::to_string(i) + ".txt";
            if (chance(1))
                name = "Factory" + std::to_string(i) + ".presets.dat";
            if (chance(1))
            {
                const std::string sub = "Sub" + std::to_string(i);
                xml += "<dir name=\"" + sub + "\" op=\"create\"><file name=\"a.txt\" op=\"create\" content=\"a\"/></dir>";
                files.push_back("Many/" + sub + "/a.txt");
            }
            xml += "<file name=\"" + name + "\" op=\"create\" content=\"" + std::to_string(i) + "\"/>";
            files.push_back("Many/" + name);
            if (chance(2))
            {
                xml += "<file name=\"" + name + "\" op=\"create\" content=\"again\"/>";
                files.push_back("Many/" + name);
            }
        }
        xml += "</dir></Component>";
        Package(xml);
        ASSERT_EQ(Failure(false, target), "(none)");

        std::map<std::string, MAt> at;
        for (const std::string& file : files)
        {
            if (at.count(file))
                continue;
            const std::string path = target + "/" + file;
            const int pick = std::uniform_int_distribution<int>(0, 9)(random);
            const MAt kind = pick < 6 ? MAt::File : pick < 8 ? MAt::Nothing : pick < 9 ? MAt::Folder : MAt::Link;
            at[file] = kind;
            if (kind == MAt::File)
                continue;
            fs::remove(path);
            if (kind == MAt::Folder)
            {
                fs::create_directory(path);
                Spit(path + "/inner.txt", "mine");
            }
            else if (kind == MAt::Link)
                fs::create_symlink(Outside + "/canary.txt", path);
        }

        std::string expected;
        std::string failed;
        std::set<std::string> gone;
        for (const std::string& file : files)
        {
            const std::string path = target + "/" + file;
            expected += "    Trying to delete " + path + "\n";
            const MAt kind = at[file];
            if (kind == MAt::Nothing || (kind != MAt::Folder && gone.count(file)))
                continue;
            expected += "    Deleting file " + path + "\n";
            if (file.find("presets") != std::string::npos)
                continue;
            if (kind == MAt::Folder)
            {
                expected += "    ERROR: Could not delete file " + path + ". There is no file " + path + "\n";
                failed += (failed.empty() ? "" : "\n") + path;
            }
            gone.insert(file);
        }

        const size_t logged = Log().size();
        Processing.FailedDeletes = MStringList();
        ASSERT_EQ(Failure(true, target), "(none)");
        std::string lines;
        std::istringstream log(Log().substr(logged));
        for (std::string line; std::getline(log, line);)
        {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            for (const char* kind : {"    Trying to delete ", "    Deleting file ", "    ERROR: Could not delete file "})
                if (const size_t found = line.find(kind); found != std::string::npos)
                    lines += line.substr(found) + "\n";
        }
        EXPECT_EQ(lines, expected);
        EXPECT_EQ(Std(Processing.FailedDeletes.GetString(MStringT<60>("\n"))), failed);

        for (const auto& [file, kind] : at)
        {
            const std::string path = target + "/" + file;
            const bool stays = kind == MAt::Folder || (kind != MAt::Nothing && file.find("presets") != std::string::npos);
            EXPECT_EQ(fs::exists(fs::symlink_status(path)), stays) << file;
            if (kind == MAt::Folder)
            {
                EXPECT_EQ(Slurp(path + "/inner.txt"), "mine") << file;
            }
        }
        EXPECT_EQ(Slurp(Outside + "/canary.txt"), "canary");
    }
}

TEST_F(InstallTest, AFileListedTwiceInAFolderThePackageMadeIsFoundInPlaceTheSecondTime)
{
    // The folders are new: the installation knows what it put there without asking the system.
    Package(R"X(<Component name="c"><dir name="New" op="create"><dir name="Deeper" op="create">
        <file name="a.txt" op="create" time="2023-01-05 09:00:00" content="a"/>
        <file name="a.txt" op="create" time="2023-01-05 09:00:00" content="a"/></dir>
        <file name="b.txt" op="create" time="2023-01-05 09:00:00" content="b"/>
        <file name="b.txt" op="create" time="2023-01-05 09:00:00" content="b"/></dir></Component>)X");
    Process();
    EXPECT_EQ(Tree(Target), "New/\nNew/Deeper/\nNew/Deeper/a.txt = a\nNew/b.txt = b\n");
    const std::string log = Log();
    for (const std::string name : {"New/Deeper/a.txt", "New/b.txt"})
    {
        const std::string rewriting = "Rewriting file " + Target + "/" + name;
        const size_t first = log.find(rewriting);
        EXPECT_NE(first, std::string::npos) << name;
        EXPECT_EQ(log.find(rewriting, first + 1), std::string::npos) << name << " is written once";
    }
    EXPECT_EQ(Processing.DoneFiles, 4);
}

TEST_F(InstallTest, FilesHaveTheirModesWhateverTheCreationMask)
{
    Package(Fixture, {{"ELF", std::string("\x7f" "ELF rest", 9)}});
    // The usual masks, and masks of every bit beside them: whether the creation gave a file its
    // mode or left a change of it to do, the file ends with its kind's mode.
    std::vector<mode_t> masks = {077, 022, 0, 0777};
    for (mode_t k = 1; k < 16; ++k)
        masks.push_back((k * 37) % 0777);
    for (const mode_t mask : masks)
    {
        // Folders are made 0777 less the mask, as mkdir makes them: one that takes any of the
        // owner's own rights leaves folders that only root may go on working in.
        if (::geteuid() != 0 && (mask & 0700) != 0)
            continue;
        fs::remove_all(Target);
        {
            const MScopedMask scoped(mask);
            EXPECT_EQ(Failure(), "(none)") << std::oct << mask;
        }
        EXPECT_EQ(Stat(Target + "/readme.txt").substr(0, 3), "644") << std::oct << mask;
        EXPECT_EQ(Stat(Target + "/run.sh").substr(0, 3), "755") << std::oct << mask;
        EXPECT_EQ(Stat(Target + "/Data/a.bin").substr(0, 3), "755") << std::oct << mask;
    }
}

TEST_F(InstallTest, AsRootWhatIsMadeInTheRepairedFoldersHasTheRepairsGroupAndNothingElseHas)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root makes files with another group";
    const ::group* other = ::getgrnam("nogroup");
    if (other == nullptr || other->gr_gid == ::getegid())
        GTEST_SKIP() << "no group other than the process's";
    const gid_t group = other->gr_gid;
    const auto groupOf = [](const std::string& path) {
        struct stat info{};
        EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
        return info.st_gid;
    };
    Processing.AdminGroup = "nogroup";
    Processing.RepairedFolders = {Target};
    Processing.RepairedTrees = {Target + "/Foo.vst"};
    // A file listed twice is written over the first time's: it keeps the group too.
    Package(std::string(Fixture).insert(std::string(Fixture).find("</dir></dir></dir>"), R"X(<file name="Foo" op="create" content="again"/>)X"),
            {{"ELF", std::string("\x7f" "ELF rest", 9)}});
    Process();
    EXPECT_EQ(Slurp(Target + "/Foo.vst/Contents/MacOS/Foo"), "again");
    EXPECT_EQ(groupOf(Target), group) << "a listed folder";
    for (const char* inside : {"Foo.vst", "Foo.vst/Contents", "Foo.vst/Contents/MacOS", "Foo.vst/Contents/MacOS/Foo"})
        EXPECT_EQ(groupOf(Target + "/" + inside), group) << inside;
    for (const char* outside : {"readme.txt", "run.sh", "Data", "Data/a.bin"})
        EXPECT_EQ(groupOf(Target + "/" + outside), ::getegid()) << outside << " lies in no repaired tree";
    // The thread makes its own files with its own group again.
    Spit(Settings() + "/after.txt", "after");
    EXPECT_EQ(groupOf(Settings() + "/after.txt"), ::getegid());
}

TEST_F(InstallTest, PackagesOfTheSameShapeInstalledOneAfterTheOtherEachWriteTheirOwnBytes)
{
    // The second package file takes the first one's descriptor and has its files at the same
    // places: nothing read ahead from the first may stand in for the second's bytes.
    for (const char* content : {"first", "other"})
    {
        std::string xml = "<Component name=\"c\">";
        for (int i = 0; i < 40; ++i)
            xml += "<file name=\"f" + std::to_string(i) + ".txt\" op=\"create\" content=\"" + content + std::to_string(i) + "\"/>";
        Package(xml + "</Component>");
        const std::string target = Home + "/" + content;
        Process(false, target);
        for (int i = 0; i < 40; ++i)
            EXPECT_EQ(Slurp(target + "/f" + std::to_string(i) + ".txt"), content + std::to_string(i)) << target;
    }
}

TEST_F(InstallTest, AOnceOnlyComponentIsRecordedAfterItsInstallationAndNeverByARemoval)
{
    Package(R"X(<Component name="My Comp-2" onlyonce="1"><file name="a.txt" op="create" content="a"/></Component>)X");
    const std::string record = Home + "/Library/Application Support/Brenmoor/InstallerComponents.xml";
    Process(true);
    EXPECT_FALSE(fs::exists(record)) << "a removal records nothing";
    Process();
    EXPECT_NE(Slurp(record).find("MyComp2=\"1\""), std::string::npos) << Slurp(record);
    fs::remove(Target + "/a.txt");
    Process();
    EXPECT_FALSE(fs::exists(Target + "/a.txt")) << "recorded: not installed again";

    // A key that begins with a digit is no XML name: the component is not recorded, and the
    // record keeps what it held.
    Package(R"X(<Component name="2 Band" onlyonce="1"><file name="b.txt" op="create" content="b"/></Component>)X");
    Process();
    Process();
    EXPECT_EQ(Slurp(Target + "/b.txt"), "b");
    EXPECT_NE(Slurp(record).find("MyComp2=\"1\""), std::string::npos) << Slurp(record);
    EXPECT_EQ(Slurp(record).find("2Band"), std::string::npos) << Slurp(record);
}

TEST_F(InstallTest, HostileNamesEndThePackageBeforeAnythingIsWritten)
{
    for (const char* name : {"../x", "/x", "a/ ../b", ".", "^", "^.", "a//b", "..\\x"})
    {
        SCOPED_TRACE(name);
        fs::remove_all(Target);
        Package(std::string("<Component name=\"c\"><file name=\"first.txt\" op=\"create\" content=\"1\"/><file name=\"") + name +
                "\" op=\"create\" content=\"x\"/></Component>");
        const std::string failure = Failure();
        EXPECT_EQ(failure.rfind("Invalid file name ", 0), 0u) << failure;
        EXPECT_EQ(Tree(Outside), "canary.txt = canary\n");
    }
}

TEST_F(InstallTest, FileNamesOfEveryKindInstallAtTheirBytesAndGoAgainOrAreRefusedForWhatTheyHold)
{
    // Twelve files a package: every name a folder's entry may have (its native bytes decoded as
    // the system's names are), so that a package made from any folder installs and is removed
    // whole; and texts that no file name holds, which are refused with that reason.
    const std::vector<std::string> natives = MNativeNames::Names(120, 77);
    const auto component = [](MXmlItem& definition, const std::vector<MStringT<60>>& names) {
        definition.SetName(MStringT<60>("Component"));
        definition.SetAttribute(MStringT<60>("name"), MVariant(MStringT<60>("c")));
        for (size_t i = 0; i < names.size(); ++i)
        {
            MXmlItem* file = definition.AddSubItem(MStringT<60>("file"));
            file->SetAttribute(MStringT<60>("name"), MVariant(names[i]));
            file->SetAttribute(MStringT<60>("op"), MVariant(MStringT<60>("create")));
            file->SetAttribute(MStringT<60>("content"), MVariant(MStringT<60>(("file " + std::to_string(i)).c_str())));
        }
    };
    size_t installed = 0;
    for (size_t first = 0; first + 12 <= natives.size(); first += 12)
    {
        std::vector<MStringT<60>> names;
        std::string expected;
        std::vector<std::string> sorted;
        for (size_t i = first; i < first + 12; ++i)
        {
            // A name of dots and blanks only, or of the interpreter's own steps, is no file's.
            const std::string& native = natives[i];
            if (native.find_first_not_of(". ") == std::string::npos || native == "^" || native == "^." || native == "^..")
                continue;
            names.push_back(MFileSystemRoot::FromNative(native.c_str()));
            sorted.push_back(native + " = file " + std::to_string(names.size() - 1) + "\n");
        }
        std::sort(sorted.begin(), sorted.end());
        for (const std::string& line : sorted)
            expected += line;
        MXmlItem definition;
        component(definition, names);
        Package(definition, {});
        fs::remove_all(Target);
        EXPECT_EQ(Failure(), "(none)") << testing::PrintToString(std::vector<std::string>(natives.begin() + first, natives.begin() + first + 12));
        EXPECT_EQ(Tree(Target), expected);
        installed += names.size();
        EXPECT_EQ(Failure(true), "(none)");
        EXPECT_EQ(Tree(Target), "(missing)") << "every file goes again, and the folder they were made in";
    }
    EXPECT_GT(installed, 100u);

    // A text that no file name holds stops the package with what it holds; nothing is written
    // at its place nor outside.
    const auto text = [](const std::u16string& units) { return MStringT<60>(units.data(), static_cast<int>(units.size())); };
    for (const std::u16string& refused : {std::u16string(u"a\U0010FE2F..\U0010FE2F..\U0010FE2Fx"), std::u16string(u"\U0010FE2E\U0010FE2E"),
                                          std::u16string(u"caf\U0010FEC3\U0010FEA9"), std::u16string(u"\U0010FE41")})
    {
        MXmlItem definition;
        component(definition, {MStringT<60>("first.txt"), text(refused)});
        Package(definition, {});
        fs::remove_all(Target);
        const std::string failure = Failure();
        EXPECT_TRUE(failure.ends_with("holds a character that no file name can hold.")) << failure;
        EXPECT_EQ(Tree(Target), "first.txt = file 0\n");
        EXPECT_EQ(Tree(Outside), "canary.txt = canary\n");
    }
}

TEST_F(InstallTest, ShellCharactersInNamesAreOnlyCharacters)
{
    Package(R"X(<Component name="c"><dir name="$(touch PWNED)" op="create"><file name="`touch PWNED`&quot;.txt" op="create" content="1"/></dir></Component>)X");
    Process();
    EXPECT_TRUE(fs::exists(Target + "/$(touch PWNED)/`touch PWNED`\".txt"));
    EXPECT_FALSE(fs::exists(Target + "/PWNED"));
    EXPECT_FALSE(fs::exists("PWNED"));
}

TEST_F(InstallTest, TargetsOutsideTheInstallRootsAreRefused)
{
    Package(R"X(<Component name="c"><file name="x.txt" op="create" content="x"/></Component>)X");
    for (const std::string& target : {Outside, std::string("/etc"), Home + "/../outside", std::string("relative")})
    {
        SCOPED_TRACE(target);
        const std::string failure = Failure(false, target);
        EXPECT_NE(failure.find("lies outside the install folders"), std::string::npos) << failure;
        EXPECT_NE(Failure(true, target).find("lies outside the install folders"), std::string::npos);
    }
    EXPECT_EQ(Tree(Outside), "canary.txt = canary\n");
}

TEST_F(InstallTest, PlantedLinksAreNeverFollowed)
{
    fs::create_directories(Target);
    fs::create_directory_symlink(Outside, Target + "/Data");
    fs::create_symlink(Outside + "/canary.txt", Target + "/readme.txt");
    Package(R"X(<Component name="c"><file name="readme.txt" op="create" content="new"/>
        <dir name="Data" op="create"><file name="a.txt" op="create" content="a"/></dir></Component>)X");
    // The folder is never made through the link; the file inside then cannot be written and the
    // user is asked, with the reason.
    std::string question;
    Processing.DialogFunction = [&](const MStringT<60>& message, char, const MStringT<60>&, const MStringT<60>&, const MStringT<60>&, int, char,
                                    const MStringT<60>&) {
        question = Std(message);
        return 3;
    };
    EXPECT_EQ(Failure(), "Installation has been cancelled");
    EXPECT_NE(question.find("cannot be opened safely"), std::string::npos) << question;
    EXPECT_EQ(Slurp(Target + "/readme.txt"), "new") << "the link itself was replaced";
    EXPECT_FALSE(fs::is_symlink(Target + "/readme.txt"));
    EXPECT_EQ(Tree(Outside), "canary.txt = canary\n");

    // A removal deletes the link to a folder, never what it points to.
    Package(R"X(<Component name="c"><dir name="Data.bundle" op="create"><file name="a.txt" op="create" content="a"/></dir>
        <dir name="Data" op="create"><file name="canary.txt" op="create" content="a"/></dir></Component>)X");
    fs::create_directory_symlink(Outside, Target + "/Data.bundle");
    Process(true);
    EXPECT_EQ(Tree(Outside), "canary.txt = canary\n");
}

namespace
{
/** The user a bundle is given to (an account of no name), another account, and his group. */
constexpr uid_t BundleUser = 4242;
constexpr uid_t OtherUser = 4343;

/** Kind, owner, group and mode of the entry, links not followed; "" when nothing is there. */
std::string EntryState(const std::string& path)
{
    struct stat info{};
    if (::lstat(path.c_str(), &info) != 0)
        return "";
    const char kind = S_ISDIR(info.st_mode) ? 'd' : S_ISLNK(info.st_mode) ? 'l' : S_ISFIFO(info.st_mode) ? 'p' : 'f';
    char text[64];
    std::snprintf(text, sizeof text, "%c %u:%u %04o", kind, info.st_uid, info.st_gid, static_cast<unsigned>(info.st_mode & 07777));
    return text;
}

/** Every entry below `folder` (root may read them all) by its path below it, with EntryState. */
std::map<std::string, std::string> EntriesBelow(const std::string& folder)
{
    std::map<std::string, std::string> entries;
    if (!fs::exists(fs::symlink_status(folder)))
        return entries;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it)
        entries[it->path().lexically_relative(folder).string()] = EntryState(it->path().string());
    return entries;
}

/**
 * Puts into the bundle at `bundle` what a user who was given it may have put there, the same for
 * the same `seed`: at its top and in each folder the installation wrote, entries of every kind
 * (files, folders with entries of their own, links out of it, pipes, second names of files outside
 * it, sticky folders) of root, the user, "nobody" and another account, of their groups and of modes at random;
 * and the table that a user could not delete himself: a folder he moved in holding root's private
 * folder with its private file and another account's folder with its file, the same at a name
 * the installation wrote, and another account's sticky folder holding that account's file and
 * his.
 */
void PlantInBundle(const std::string& bundle, const std::string& outside, unsigned seed)
{
    std::mt19937 random(seed);
    const uid_t owners[] = {0, BundleUser, 65534, OtherUser};
    const gid_t groups[] = {0, BundleUser, OtherUser};
    const mode_t folderModes[] = {0700, 0755, 0777, 01777, 0500, 0300, 0000, 0750, 0770, 02775, 01755, 0711};
    const mode_t fileModes[] = {0600, 0644, 0000, 0444, 0666, 0755};
    // Folders get their modes last, deepest first: root makes what lies in them first.
    std::vector<std::pair<std::string, mode_t>> folders;
    const auto give = [&](const std::string& path, uid_t owner, gid_t group, mode_t mode, bool folder) {
        ::lchown(path.c_str(), owner, group);
        if (folder)
            folders.emplace_back(path, mode);
        else if (!fs::is_symlink(path))
            ::chmod(path.c_str(), mode);
    };
    int count = 0;
    const std::function<void(const std::string&, int)> fill = [&](const std::string& folder, int depth) {
        const int entries = depth == 0 ? 2 : static_cast<int>(random() % 3);
        for (int i = 0; i < entries; ++i)
        {
            const std::string path = folder + "/planted-" + std::to_string(count++);
            const int kind = static_cast<int>(random() % 6);
            const uid_t owner = owners[random() % std::size(owners)];
            const gid_t group = groups[random() % std::size(groups)];
            switch (kind)
            {
                case 0: Spit(path, "planted"); break;
                case 1:
                case 5: fs::create_directory(path); break;
                case 2: fs::create_symlink(outside + "/canary.txt", path); break;
                case 3: ::mkfifo(path.c_str(), 0644); break;
                default:
                {
                    const std::string second = outside + "/" + fs::path(bundle).parent_path().filename().string() + "-" + std::to_string(count);
                    Spit(second, "second");
                    fs::create_hard_link(second, path);
                    break;
                }
            }
            const bool folder = kind == 1 || kind == 5;
            give(path, owner, group, kind == 5 ? mode_t{01777} : folder ? folderModes[random() % std::size(folderModes)] : fileModes[random() % std::size(fileModes)],
                 folder);
            if (folder && depth < 2)
                fill(path, depth + 1);
        }
    };
    for (const char* place : {"", "/Contents", "/Contents/MacOS", "/Contents/Resources"})
        fill(bundle + place, 0);
    const auto privateOf = [&](const std::string& folder, uid_t owner) {
        fs::create_directory(folder);
        Spit(folder + "/secret", "secret");
        give(folder + "/secret", owner, owner, 0600, false);
        give(folder, owner, owner, 0700, true);
    };
    for (const std::string& moved : {bundle + "/Contents/Moved", bundle + "/Contents/Resources/a.txt"})
    {
        fs::remove(moved);
        fs::create_directory(moved);
        privateOf(moved + "/Roots", 0);
        privateOf(moved + "/Anothers", OtherUser);
        Spit(moved + "/mine", "mine");
        give(moved + "/mine", BundleUser, BundleUser, 0644, false);
        give(moved, BundleUser, BundleUser, 0755, true);
    }
    const std::string sticky = bundle + "/Contents/Sticky";
    fs::create_directory(sticky);
    for (const auto& [name, owner] : {std::pair<const char*, uid_t>{"his", OtherUser}, {"mine", BundleUser}})
    {
        Spit(sticky + "/" + name, name);
        give(sticky + "/" + name, owner, owner, 0644, false);
    }
    give(sticky, OtherUser, OtherUser, 01777, true);
    for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder)
        ::chmod(folder->first.c_str(), folder->second);
}

const char* const BundlePackage = R"X(<Component name="Gen">
    <dir name="Gen.vst3" op="create"><dir name="Contents" op="create">
        <file name="Info.plist" op="create" time="2023-01-05 09:00:00" content="plist"/>
        <dir name="MacOS" op="create"><file name="Gen" op="create" time="2023-01-05 09:00:00" content="binary"/></dir>
        <dir name="Resources" op="create">
            <file name="a.txt" op="create" time="2023-01-05 09:00:00" content="a"/>
            <file name="b.txt" op="create" time="2023-01-05 09:00:00" content="b"/>
        </dir>
    </dir></dir>
</Component>)X";
} // namespace

TEST_F(InstallTest, WhatARootRunMeetsInAUsersBundleGoesOnlyWhereHeCouldDeleteItOrTheInstallationWroteIt)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only a run as root acts for another account";
    // What the package's data name in its bundle: what the installation wrote there.
    const std::set<std::string> written = {"Contents", "Contents/Info.plist", "Contents/MacOS", "Contents/MacOS/Gen",
                                           "Contents/Resources", "Contents/Resources/a.txt", "Contents/Resources/b.txt"};
    // The user must reach the bundles by their paths for the deletion he does himself below.
    MOtherAccount::LetOthersReach(Home);
    Processing.DialogFunction = [](const MStringT<60>&, char, const MStringT<60>&, const MStringT<60>&, const MStringT<60>&, int, char,
                                   const MStringT<60>&) { return 2; };
    for (const bool removal : {false, true})
        for (const unsigned seed : {1u, 2u, 3u})
        {
            SCOPED_TRACE(std::string(removal ? "a removal" : "a reinstallation") + ", seed " + std::to_string(seed));
            // Two bundles alike: the run meets one, the user himself deletes in the other.
            const std::string run = Home + "/Run-" + std::to_string(seed) + (removal ? "r" : "i");
            const std::string user = Home + "/User-" + std::to_string(seed) + (removal ? "r" : "i");
            Package(BundlePackage);
            for (const std::string& target : {run, user})
            {
                Process(false, target);
                // Given to the user, as a repair for him gives it; the folder of resources stays root's.
                for (const auto& entry : fs::recursive_directory_iterator(target + "/Gen.vst3"))
                    ::lchown(entry.path().c_str(), BundleUser, BundleUser);
                ::lchown((target + "/Gen.vst3").c_str(), BundleUser, BundleUser);
                ::lchown((target + "/Gen.vst3/Contents/Resources").c_str(), 0, 0);
                PlantInBundle(target + "/Gen.vst3", Outside, seed);
            }
            ASSERT_EQ(EntriesBelow(run), EntriesBelow(user));
            const size_t logged = Log().size();
            Process(removal, run);

            // The user's own deletion: each entry the installation did not write, as him, with
            // everything in it; what the installation wrote, as root.
            const std::function<void(const std::string&, const std::string&)> own = [&](const std::string& folder, const std::string& below) {
                for (const auto& entry : fs::directory_iterator(folder))
                {
                    const std::string name = (below.empty() ? "" : below + "/") + entry.path().filename().string();
                    if (!written.count(name))
                    {
                        Shell("setpriv --reuid=" + std::to_string(BundleUser) + " --regid=" + std::to_string(BundleUser) + " --clear-groups -- rm -rf -- '" +
                              entry.path().string() + "' 2>/dev/null");
                        continue;
                    }
                    if (entry.is_directory() && !entry.is_symlink())
                    {
                        own(entry.path().string(), name);
                        ::rmdir(entry.path().c_str());
                    }
                    else
                        ::unlink(entry.path().c_str());
                }
            };
            own(user + "/Gen.vst3", "");
            ::rmdir((user + "/Gen.vst3").c_str());

            const std::map<std::string, std::string> met = EntriesBelow(run);
            const std::map<std::string, std::string> expected = EntriesBelow(user);
            // What is left is what the user could not delete, as it was; beside it only what the
            // installation wrote anew.
            for (const auto& [path, state] : expected)
            {
                EXPECT_TRUE(met.count(path) && met.at(path) == state) << path << " " << state << " is " << (met.count(path) ? met.at(path) : "gone");
            }
            const std::string log = Log().substr(logged);
            std::vector<std::string> named;
            const std::string note = "could not delete it and the installation did not write it: Cannot delete " + run + "/";
            for (size_t at = log.find(note); at != std::string::npos; at = log.find(note, at + 1))
            {
                const size_t start = at + note.size();
                named.push_back(log.substr(start, log.find(". (", start) - start));
            }
            ASSERT_EQ(log.find("more entries below"), std::string::npos) << "a table small enough to be named whole";
            for (const auto& [path, state] : met)
            {
                const std::string below = path.substr(path.find('/') == std::string::npos ? path.size() : path.find('/') + 1);
                if (expected.count(path) == 0)
                {
                    EXPECT_TRUE(!removal && written.count(below)) << path << " " << state << " should be gone";
                    continue;
                }
                // Named, or what holds it or what it holds is.
                const bool told = std::any_of(named.begin(), named.end(), [&](const std::string& name) {
                    return name == path || name.rfind(path + "/", 0) == 0 || path.rfind(name + "/", 0) == 0;
                });
                EXPECT_TRUE(told || written.count(below) || below.empty()) << path << " is left without a word";
            }
            EXPECT_EQ(Slurp(Outside + "/canary.txt"), "canary");
        }
}

namespace
{
/** A package whose removal is checked against its own data: a bundle, a file, and a folder with a file and a presets file a removal keeps. */
const char* const OwnPackage = R"X(<Component name="Own">
    <dir name="Own.vst" op="create"><dir name="Contents" op="create">
        <file name="Info.plist" op="create" content="plist"/>
        <dir name="MacOS" op="create"><file name="Own" op="create" content="binary"/></dir>
    </dir></dir>
    <file name="Own.txt" op="create" content="own"/>
    <dir name="OwnData" op="create">
        <file name="Own.dat" op="create" content="data"/>
        <file name="Kept.presets.dat" op="create" content="kept"/>
    </dir>
</Component>)X";

/** The package's entries that its removal takes, below its target. */
const char* const OwnRemoved[] = {"Own.vst", "Own.txt", "OwnData/Own.dat"};

/** How often `part` occurs in `text`. */
size_t CountOf(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

/** A record: the package's text without the contents, which a record never holds. */
std::string OwnRecord()
{
    return std::regex_replace(std::string(OwnPackage), std::regex(R"( content="[^"]*")"), "");
}

/** Where each "file" and "dir" element of the record's text begins, in the order of the text. */
std::vector<size_t> RecordEntries(const std::string& record)
{
    std::vector<size_t> entries;
    for (size_t at = record.find('<'); at != std::string::npos; at = record.find('<', at + 1))
        if (record.compare(at, 6, "<file ") == 0 || record.compare(at, 5, "<dir ") == 0)
            entries.push_back(at);
    return entries;
}

/** The end (one past) of the element that begins at `at`. */
size_t RecordEntryEnd(const std::string& record, size_t at)
{
    const size_t close = record.find('>', at);
    if (record[close - 1] == '/')
        return close + 1;
    int depth = 1;
    size_t position = close;
    while (depth > 0)
    {
        const size_t open = record.find("<dir ", position + 1);
        const size_t end = record.find("</dir>", position + 1);
        if (open < end)
        {
            const size_t tagEnd = record.find('>', open);
            depth += record[tagEnd - 1] == '/' ? 0 : 1;
            position = tagEnd;
        }
        else
        {
            --depth;
            position = end + 5;
        }
    }
    return position + 1;
}

/** The record with the name of the element at `at` replaced. */
std::string RenamedEntry(std::string record, size_t at, const std::string& name)
{
    const size_t start = record.find("name=\"", at) + 6;
    record.replace(start, record.find('"', start) - start, name);
    return record;
}

/** The name of the element at `at`. */
std::string EntryName(const std::string& record, size_t at)
{
    const size_t start = record.find("name=\"", at) + 6;
    return record.substr(start, record.find('"', start) - start);
}

/** The record with ` attributes` added to the element at `at`. */
std::string WithAttributes(std::string record, size_t at, const std::string& attributes)
{
    record.insert(record.find(' ', at), attributes);
    return record;
}
} // namespace

// A record that another account may change (a run as root with his home) is followed outside his
// home only as far as the package's own data place the same: whatever he makes it name (another
// vendor's bundle, file or folder, a link, a name that climbs, a target outside the package's
// folder) stays as it was, the package's own entries go, and what was refused is named.
TEST_F(InstallTest, ARecordAnotherAccountMayChangeDeletesOutsideHisHomeOnlyWhatThePackagesOwnDataPlace)
{
    const std::string machine = Root + "/Library/Audio/Plug-Ins/VST";
    const std::string elsewhere = Root + "/Library/Audio/Plug-Ins/Components";
    const std::string record = OwnRecord();
    const std::vector<size_t> entries = RecordEntries(record);
    // The other vendors' entries: beside the package's, outside its folder, and behind a link.
    const auto plant = [&] {
        for (const std::string& folder : {machine + "/Other.vst/Contents", machine + "/OtherData", machine + "/Empty", elsewhere + "/Else.component/Contents",
                                          Outside + "/private"})
            fs::create_directories(folder);
        Spit(machine + "/Other.vst/Contents/Info.plist", "other");
        Spit(machine + "/Other.txt", "other");
        Spit(machine + "/OtherData/Other.dat", "other");
        Spit(elsewhere + "/Else.component/Contents/Info.plist", "else");
        Spit(Outside + "/private/secret", "secret");
        for (const std::string& path : {machine + "/Other.vst/Contents", elsewhere + "/Else.component/Contents", Outside + "/private"})
            ::chmod(path.c_str(), 0700);
        for (const std::string& path : {machine + "/Other.vst/Contents/Info.plist", machine + "/Other.txt", Outside + "/private/secret"})
            ::chmod(path.c_str(), 0600);
        fs::remove(machine + "/Link.vst");
        fs::create_directory_symlink(Outside + "/private", machine + "/Link.vst");
    };
    const auto others = [&] {
        std::map<std::string, std::string> found;
        for (const std::string& folder : {machine, elsewhere, Outside})
            for (const auto& [path, state] : EntriesBelow(folder))
                if (folder != machine || !path.starts_with("Own"))
                    found[folder + "/" + path] = state + (fs::is_regular_file(fs::symlink_status(folder + "/" + path)) ? " " + Slurp(folder + "/" + path) : "");
        return found;
    };
    // Every entry renamed to a name of theirs, or one of theirs added before it; each record also
    // with a target outside the package's folder that holds them.
    const std::string added[] = {R"(<dir name="Other.vst" op="create"><dir name="Contents" op="create"><file name="Info.plist" op="create"/></dir></dir>)",
                                 R"(<file name="Other.txt" op="create"/>)", R"(<dir name="OtherData" op="create"><file name="Other.dat" op="create"/></dir>)",
                                 R"(<dir name="Empty" op="create"/>)", R"(<dir name="Link.vst" op="create"><file name="secret" op="create"/></dir>)",
                                 R"(<dir name="Else.component" op="create"><dir name="Contents" op="create"><file name="Info.plist" op="create"/></dir></dir>)"};
    std::vector<std::pair<std::string, std::string>> cases;
    for (size_t entry = 0; entry < entries.size(); ++entry)
    {
        for (const char* name : {"Other.vst", "Other.txt", "OtherData", "Empty", "Link.vst", "Else.component", "..", "../VST3"})
            cases.emplace_back("entry " + std::to_string(entry) + " named " + name, RenamedEntry(record, entries[entry], name));
        for (size_t i = 0; i < std::size(added); ++i)
            cases.emplace_back("their entry " + std::to_string(i) + " before entry " + std::to_string(entry),
                               std::string(record).insert(entries[entry], added[i]));
    }
    cases.emplace_back("the record as it was", record);
    const size_t plain = cases.size();
    for (size_t i = 0; i < plain; ++i)
    {
        std::string outsideTarget = cases[i].second;
        outsideTarget.insert(outsideTarget.find('>') + 1, "<copy name=\"Else (VST3)\" enabled=\"1\" currentpath=\"" + elsewhere + "\"/>");
        cases.emplace_back(cases[i].first + ", with a target outside the package's folder", outsideTarget);
    }
    Package(OwnPackage);
    for (const bool data : {true, false})
        for (const auto& [name, text] : cases)
        {
            SCOPED_TRACE(name + (data ? "" : ", the package's own data not at hand"));
            Process(false, machine);
            plant();
            const std::map<std::string, std::string> before = others();
            const std::string logPath = Settings() + "/log.txt";
            const size_t logged = fs::file_size(logPath);
            MXmlItem edited;
            LoadText(edited, text);
            edited.SetAttribute(MStringT<60>("enabled"), MVariant(static_cast<int32_t>(1)));
            edited.SetAttribute(MStringT<60>("currentpath"), MVariant(Text(machine)));
            MInstallProcessing removal;
            removal.RecordIsForeign = true;
            removal.PackageData = data ? Library.get() : nullptr;
            bool ended = true;
            try
            {
                removal.Process(edited, *Library, nullptr, true, true);
            }
            catch (MException&)
            {
                ended = false;
            }
            EXPECT_EQ(others(), before) << "nothing outside the package's own entries changes";
            EXPECT_EQ(Slurp(Outside + "/canary.txt"), "canary");
            std::ifstream logFile(logPath, std::ios::binary);
            logFile.seekg(static_cast<std::streamoff>(logged));
            const std::string log(std::istreambuf_iterator<char>(logFile), {});
            for (const auto& [path, state] : before)
                EXPECT_LE(CountOf(log, ": " + path + "\r\n"), 1u) << path << " is named once at most";
            if (!data && ended)
            {
                // Nothing outside his home went on his word alone: what it named and stays fails the removal.
                bool left = false;
                for (const char* own : OwnRemoved)
                    left = left || fs::exists(fs::symlink_status(machine + "/" + own));
                EXPECT_TRUE(!left || removal.FailedDeletes.Count > 0) << log;
            }
            if (name == "their entry 0 before entry 0" && data)
            {
                EXPECT_EQ(CountOf(log, "names it but the package's own installation data do not: " + machine + "/Other.vst\r\n"), 1u) << log;
                for (const char* own : OwnRemoved)
                    EXPECT_FALSE(fs::exists(fs::symlink_status(machine + "/" + own))) << own << " of the package goes";
                EXPECT_EQ(removal.FailedDeletes.Count, 0) << "nothing of the package stays";
            }
        }

    // Inside the package's bundle, given to him as a repair gives it, what he moved in goes with
    // his rights though the record names it: root's private folder stays.
    if (::geteuid() == 0)
    {
        Process(false, machine);
        const std::string bundle = machine + "/Own.vst";
        fs::create_directories(bundle + "/Contents/Moved/Roots");
        Spit(bundle + "/Contents/Moved/Roots/secret", "secret");
        for (const auto& entry : fs::recursive_directory_iterator(bundle))
            ::lchown(entry.path().c_str(), BundleUser, BundleUser);
        ::lchown(bundle.c_str(), BundleUser, BundleUser);
        ::lchown((bundle + "/Contents/Moved/Roots").c_str(), 0, 0);
        ::lchown((bundle + "/Contents/Moved/Roots/secret").c_str(), 0, 0);
        ::chmod((bundle + "/Contents/Moved/Roots").c_str(), 0700);
        ::chmod((bundle + "/Contents/Moved/Roots/secret").c_str(), 0600);
        MXmlItem moved;
        LoadText(moved, std::string(record).insert(record.find("<file name=\"Info.plist\""),
                                                   R"(<dir name="Moved" op="create"><dir name="Roots" op="create"><file name="secret" op="create"/></dir></dir>)"));
        moved.SetAttribute(MStringT<60>("enabled"), MVariant(static_cast<int32_t>(1)));
        moved.SetAttribute(MStringT<60>("currentpath"), MVariant(Text(machine)));
        MInstallProcessing removal;
        removal.RecordIsForeign = true;
        removal.PackageData = Library.get();
        removal.Process(moved, *Library, nullptr, true, true);
        EXPECT_EQ(Slurp(bundle + "/Contents/Moved/Roots/secret"), "secret") << "root's private folder he moved in stays";
        EXPECT_EQ(EntryState(bundle + "/Contents/Moved/Roots"), "d 0:0 0700");
        EXPECT_FALSE(fs::exists(bundle + "/Contents/Info.plist")) << "the package's own file goes";
        fs::remove_all(bundle);
    }

    // In his home the record is followed as it is, with or without the package's data.
    const std::string mine = Home + "/Mine";
    Process(false, mine);
    MXmlItem edited;
    LoadText(edited, RenamedEntry(record, entries[0], "Gone.vst"));
    fs::create_directories(mine + "/Gone.vst/Contents");
    edited.SetAttribute(MStringT<60>("enabled"), MVariant(static_cast<int32_t>(1)));
    edited.SetAttribute(MStringT<60>("currentpath"), MVariant(Text(mine)));
    MInstallProcessing removal;
    removal.RecordIsForeign = true;
    removal.Process(edited, *Library, nullptr, true, true);
    EXPECT_FALSE(fs::exists(mine + "/Gone.vst"));
    EXPECT_FALSE(fs::exists(mine + "/Own.txt"));
    EXPECT_EQ(removal.FailedDeletes.Count, 0);
}

// A record changed into other well-formed XML at any of its entries (a letter of a name, an entry
// dropped, kept from removal, made unknown, a target moved or flattened) is followed as it is,
// and the removal is then checked against the package's own data: it ends without a failure only
// when none of the files they place and a removal takes stays, and names each that does.
TEST_F(InstallTest, ARemovalEndsWithoutAFailureOnlyWhenNoneOfThePackagesFilesStays)
{
    const std::string record = OwnRecord();
    const std::vector<size_t> entries = RecordEntries(record);
    std::vector<std::pair<std::string, std::string>> cases;
    for (size_t entry = 0; entry < entries.size(); ++entry)
    {
        const size_t at = entries[entry];
        const std::string name = EntryName(record, at);
        const std::string trace = "entry " + std::to_string(entry) + " (" + name + ")";
        std::string flipped = name;
        flipped[flipped.size() - 1] = flipped.back() == 'x' ? 'y' : 'x';
        cases.emplace_back(trace + " named " + flipped, RenamedEntry(record, at, flipped));
        cases.emplace_back(trace + " dropped", std::string(record).erase(at, RecordEntryEnd(record, at) - at));
        cases.emplace_back(trace + " kept from removal", WithAttributes(record, at, " uninstall=\"0\""));
        cases.emplace_back(trace + " not rewritable", WithAttributes(record, at, " rewritable=\"0\""));
        if (record.compare(at, 6, "<file ") == 0)
            cases.emplace_back(trace + " an unknown element", std::string(record).replace(at, 5, "<leaf"));
    }
    const size_t root = record.find("<Component") + 10;
    for (const char* attributes : {" uninstall=\"0\"", " rewritable=\"0\"", " ignoresubdirs=\"1\"", " createpath=\"0\""})
        cases.emplace_back(std::string("the root with") + attributes, std::string(record).insert(root, attributes));
    cases.emplace_back("the record as it was", record);
    Package(OwnPackage);
    for (const bool moved : {false, true})
        for (const auto& [name, text] : cases)
        {
            SCOPED_TRACE(name + (moved ? ", its target moved" : ""));
            Process(false, Target);
            MXmlItem edited;
            LoadText(edited, text);
            edited.SetAttribute(MStringT<60>("enabled"), MVariant(static_cast<int32_t>(1)));
            edited.SetAttribute(MStringT<60>("currentpath"), MVariant(Text(moved ? Home + "/Moved" : Target)));
            MInstallProcessing removal;
            removal.PackageData = Library.get();
            bool clean = true;
            try
            {
                removal.Process(edited, *Library, nullptr, true, true);
            }
            catch (MException&)
            {
                clean = false;
            }
            clean = clean && removal.FailedDeletes.Count == 0;
            std::set<std::string> failed;
            for (const MStringT<60>& path : removal.FailedDeletes)
                failed.insert(Std(path));
            bool stays = false;
            for (const char* own : OwnRemoved)
                if (fs::exists(fs::symlink_status(Target + "/" + own)))
                {
                    stays = true;
                    EXPECT_TRUE(failed.count(Target + "/" + own)) << own << " stays without a word";
                }
            EXPECT_FALSE(clean && stays) << "a clean end leaves none of the package's files";
            if (name == "the record as it was" && !moved)
            {
                EXPECT_TRUE(clean && !stays) << Log();
            }
            EXPECT_TRUE(fs::exists(Target + "/OwnData/Kept.presets.dat")) << "a removal keeps a presets file";
            fs::remove_all(Target);
            fs::remove_all(Home + "/Moved");
        }
}

// A folder of root's in a bundle that its group or others may write (not sticky) may hold what
// any such account put there at any name, root's private folder among them, renamed from beside
// it: a removal as root leaves that for the one who put it there and names it. In a sticky folder
// only an entry's own owner may move it: root's own goes, as the package's files do.
TEST_F(InstallTest, WhatARootFolderOthersMayWriteHoldsInABundleGoesOnlyWithTheirRightsUnlessItIsSticky)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only a run as root acts for another account";
    struct Case
    {
        const char* Name;
        mode_t Mode;
        gid_t Group;
        bool PrivateStays;
    };
    const Case cases[] = {
        {"others may write", 0777, 0, true},
        {"its group may write", 0775, BundleUser, true},
        {"its group alone may enter and write", 0770, OtherUser, true},
        {"sticky, others may write", 01777, 0, false},
        {"only root may write", 0755, BundleUser, false},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.Name);
        const std::string target = Home + "/Writable-" + std::to_string(&test - cases);
        Package(BundlePackage);
        Process(false, target);
        const std::string contents = target + "/Gen.vst3/Contents";
        const std::string planted = contents + "/Planted";
        fs::create_directory(planted);
        Spit(planted + "/secret", "secret");
        ::chmod((planted + "/secret").c_str(), 0600);
        ::chmod(planted.c_str(), 0700);
        ::chown(contents.c_str(), 0, test.Group);
        ::chmod(contents.c_str(), test.Mode);
        const size_t logged = Log().size();
        Process(true, target);
        EXPECT_FALSE(fs::exists(contents + "/MacOS/Gen")) << "the package's own files go";
        EXPECT_FALSE(fs::exists(contents + "/Info.plist"));
        if (test.PrivateStays)
        {
            EXPECT_EQ(EntryState(planted), "d 0:0 0700");
            EXPECT_EQ(Slurp(planted + "/secret"), "secret");
            EXPECT_NE(Log().substr(logged).find("Cannot delete " + planted), std::string::npos) << Log().substr(logged);
        }
        else
            EXPECT_FALSE(fs::exists(planted)) << "nobody but root could have put root's folder there";
    }
}

// In a folder of root's that others may write (not sticky), whoever may write it may rename the
// package's file, unpacked folder or bundle aside and put root's entry from elsewhere, private
// content and all, at its name. An update as root writes, unpacks and replaces nothing of it, and
// a removal deletes nothing of it: it stays as it was and is named (once a run). The package's
// own entry, put back at its name, goes with the removal.
TEST_F(InstallTest, WhatOthersPutAtThePackagesNameInAFolderTheyMayWriteIsNeitherWrittenOverNorRemovedByRoot)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only a run as root meets what others put at its names";
    const std::string zip = MakeZip(Settings(), {"a.txt=A"});
    const std::string package = R"X(<Component name="Shared">
        <file name="Plain.bin" op="create" time="2023-01-05 09:00:00" content="plain"/>
        <file name="^Zipped" op="create" time="2023-01-05 09:00:00" content="ZIP"/>
        <dir name="Gen.vst3" op="create"><dir name="Contents" op="create"><dir name="MacOS" op="create">
            <file name="Gen" op="create" time="2023-01-05 09:00:00" content="binary"/></dir></dir></dir>
    </Component>)X";
    const auto describe = [](const std::string& path) {
        std::string text;
        if (!fs::is_directory(fs::symlink_status(path)))
            return EntryState(path) + " " + Slurp(path);
        for (const auto& entry : fs::recursive_directory_iterator(path))
            text += entry.path().string() + " " + EntryState(entry.path().string()) + " " +
                    (entry.is_regular_file() ? Slurp(entry.path().string()) : std::string()) + "\n";
        return text;
    };
    const char* const names[] = {"Plain.bin", "Zipped", "Gen.vst3"};
    for (const char* name : names)
    {
        SCOPED_TRACE(name);
        const std::string target = Home + "/Shared-" + name;
        fs::create_directories(target);
        ::chmod(target.c_str(), 0777);
        Package(package, {{"ZIP", zip}});
        Process(false, target);
        const std::string at = target + "/" + name;
        ASSERT_TRUE(fs::exists(at));
        // Root's entry from elsewhere, with what only root may read.
        const std::string other = target + "/Other";
        if (std::string(name) == "Plain.bin")
            Spit(other, "victim");
        else
        {
            Spit(other + "/Contents/MacOS/Other", "other binary");
            Spit(other + "/Contents/Private/secret", "secret");
            ::chmod((other + "/Contents/Private").c_str(), 0700);
        }
        ::chmod((std::string(name) == "Plain.bin" ? other : other + "/Contents/Private/secret").c_str(), 0600);
        fs::rename(at, target + "/Aside");
        fs::rename(other, at);
        const std::string before = describe(at);

        const size_t logged = Log().size();
        Process(true, target);
        EXPECT_EQ(describe(at), before);
        EXPECT_NE(Log().substr(logged).find("Error: Left in place, since it is not what the installation made there and another account may rename "
                                            "what its folder holds: " + at),
                  std::string::npos)
            << Log().substr(logged);
        EXPECT_THROW(Process(false, target), MException) << "what stands at the name is not the package's to replace";
        EXPECT_EQ(describe(at), before);

        // Put back, the package's own entry goes.
        fs::remove_all(at);
        fs::rename(target + "/Aside", at);
        Process(true, target);
        EXPECT_FALSE(fs::exists(at));
    }
}

// A record written before the identities were kept names none. In a folder others may write (or
// whose group may), what stands at the package's names is then the package's only when it holds
// the bytes the package's own data give for it: such a file goes with a removal and is written
// over by an update; a folder loses only such files and goes once it is empty. Whatever else
// stands there (another vendor's file or folder moved to the name, what is at a temporary's name)
// stays as it is, is named once in the run, and fails it.
TEST_F(InstallTest, WithoutIdentitiesWhatHoldsThePackagesOwnBytesIsItsInAFolderOthersMayWriteAndNothingElse)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only a run as root meets what others put at its names";
    const std::string package = R"X(<Component name="Old">
        <file name="Plain.bin" op="create" time="2023-01-05 09:00:00" content="plain"/>
        <dir name="Data" op="create"><file name="a.bin" op="create" time="2023-01-05 09:00:00" content="data"/></dir>
        <dir name="Gen.vst3" op="create"><dir name="Contents" op="create"><dir name="MacOS" op="create">
            <file name="Gen" op="create" time="2023-01-05 09:00:00" content="binary"/></dir></dir></dir>
    </Component>)X";
    const auto describe = [](const std::string& path) {
        std::string text = EntryState(path) + (fs::is_regular_file(fs::symlink_status(path)) ? " " + Slurp(path) : std::string()) + "\n";
        if (fs::is_directory(fs::symlink_status(path)))
            for (const auto& [entry, state] : EntriesBelow(path))
                text += entry + " " + state + (fs::is_regular_file(fs::symlink_status(path + "/" + entry)) ? " " + Slurp(path + "/" + entry) : "") + "\n";
        return text;
    };
    // Root's private entry from elsewhere: a file, or a folder holding the package's names, each
    // file of the size the package gives there, with other bytes.
    const auto victim = [](const std::string& path, bool folder) {
        if (!folder)
        {
            Spit(path, "PLAIN");
            ::chmod(path.c_str(), 0600);
            return;
        }
        Spit(path + "/a.bin", "DATA");
        Spit(path + "/Contents/MacOS/Gen", "BINARY");
        Spit(path + "/Contents/Private/secret", "secret");
        ::chmod((path + "/Contents/Private/secret").c_str(), 0600);
        ::chmod((path + "/Contents/Private").c_str(), 0700);
    };
    // The next version, whose files hold other bytes.
    const std::string next = std::regex_replace(package, std::regex("content=\"([a-z]+)\""), "content=\"$1 2\"");
    struct Case
    {
        const char* Name;
        /**
         * The entry swapped for root's from elsewhere ("": none), whether the run is a removal, and
         * whether it is an update to the next version (with the installed version's data at hand).
         */
        const char* Swapped;
        bool Removal;
        bool Next = false;
    };
    const Case cases[] = {
        {"a removal of what holds the package's bytes", "", true},
        {"an update over what holds the package's bytes", "", false},
        {"an update to the next version over what holds the installed version's bytes", "", false, true},
        {"an update to the next version with another folder at a bundle's name", "Gen.vst3", false, true},
        {"a removal with another file at a file's name", "Plain.bin", true},
        {"an update with another file at a file's name", "Plain.bin", false},
        {"a removal with another folder at a bundle's name", "Gen.vst3", true},
        {"a removal with another folder at a plain folder's name", "Data", true},
        {"an update with another folder at a plain folder's name", "Data", false},
        {"an update with root's file at a temporary's name", "temporary", false},
    };
    struct Folder
    {
        const char* Name;
        mode_t Mode;
        gid_t Group;
    };
    const Folder folders[] = {{"others may write", 0777, 0}, {"its group may write", 0775, BundleUser}};
    int number = 0;
    for (const Folder& folder : folders)
        for (const Case& test : cases)
        {
            SCOPED_TRACE(std::string(folder.Name) + ", " + test.Name);
            const std::string target = Home + "/Old-" + std::to_string(number++);
            fs::create_directories(target);
            ::chown(target.c_str(), 0, folder.Group);
            ::chmod(target.c_str(), folder.Mode);
            Package(package);
            Process(false, target);
            // The record of an earlier version of the program, which kept no identity.
            MXmlItem older;
            Processing.ReadIdentities(older);
            const std::string swapped = std::string(test.Swapped) == "temporary" ? TemporaryNameOf("Plain.bin", GoneProcessId()) : test.Swapped;
            const std::string at = target + "/" + swapped;
            if (!swapped.empty() && swapped != test.Swapped)
                victim(at, false);
            else if (!swapped.empty())
            {
                fs::rename(at, target + "/Aside");
                victim(at, swapped != "Plain.bin");
            }
            const std::string before = swapped.empty() ? std::string() : describe(at);
            // The package's own bytes at another time: an update has them written anew.
            for (const char* own : {"Plain.bin", "Data/a.bin"})
                if (fs::exists(target + "/" + own) && swapped != "Data")
                    Shell("touch -d @315532800 '" + target + "/" + own + "'");

            const size_t logged = Log().size();
            Processing.FailedDeletes.Clear();
            bool failed = false;
            std::unique_ptr<MLargeResourceLibrary> installed;
            if (test.Next)
            {
                installed = std::move(Library);
                Package(next);
            }
            Processing.PackageData = test.Removal ? Library.get() : installed.get();
            try
            {
                Process(test.Removal, target);
            }
            catch (MException&)
            {
                failed = true;
            }
            Processing.PackageData = nullptr;
            const std::string log = Log().substr(logged);
            failed = failed || Processing.FailedDeletes.Count > 0;
            if (swapped.empty())
            {
                EXPECT_FALSE(failed) << log;
                if (test.Removal)
                    EXPECT_EQ(Tree(target), "(missing)") << log;
                else
                {
                    EXPECT_EQ(Stat(target + "/Plain.bin"), "644 1672909200\n") << log;
                    EXPECT_EQ(Stat(target + "/Data/a.bin"), "644 1672909200\n") << log;
                    const std::string suffix = test.Next ? " 2" : "";
                    EXPECT_EQ(Slurp(target + "/Plain.bin"), "plain" + suffix);
                    EXPECT_EQ(Tree(target + "/Gen.vst3"), "Contents/\nContents/MacOS/\nContents/MacOS/Gen = binary" + suffix + "\n");
                }
                continue;
            }
            EXPECT_EQ(describe(at), before) << log;
            if (swapped != test.Swapped)
            {
                // Another account's leftover is said, and fails nothing: it is not the package's.
                EXPECT_FALSE(failed) << log;
                EXPECT_NE(log.find(at + " is not what the installation made there"), std::string::npos) << log;
                continue;
            }
            EXPECT_TRUE(failed) << log;
            // Named once, wherever the run met it (what it holds is another entry).
            const std::string named = swapped == "Data" ? at + "/a.bin" : at;
            size_t count = 0;
            std::istringstream lines(log);
            for (std::string line; std::getline(lines, line);)
            {
                const size_t found = line.find(named);
                const bool said = line.find(" Error: ") != std::string::npos || line.find(" Warning: ") != std::string::npos;
                count += said && found != std::string::npos && line.compare(found + named.size(), 1, "/") != 0 ? 1 : 0;
            }
            EXPECT_EQ(count, 1u) << log;
            if (test.Removal)
            {
                EXPECT_FALSE(fs::exists(target + "/Plain.bin") && swapped != "Plain.bin") << "the package's own bytes go";
                EXPECT_FALSE(fs::exists(target + "/Gen.vst3") && swapped != "Gen.vst3");
            }
        }
}

// The same among many plain files of such a folder, deleted a batch at a time: whatever others
// put at any of the package's names, the first of the folder's, one between or the last, stays
// as it was and is named, and every other file of the package goes.
TEST_F(InstallTest, WhatOthersPutAtAnyOfManyOfThePackagesNamesInAFolderTheyMayWriteStaysAtARemovalByRoot)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only a run as root meets what others put at its names";
    Processing.RemovalFindsLeftovers = false;
    const int count = 60;
    std::string xml = "<Component name=\"Many\">";
    for (int i = 0; i < count; ++i)
        xml += "<file name=\"f" + std::to_string(i) + ".txt\" op=\"create\" time=\"2023-01-05 09:00:00\" content=\"" + std::to_string(i) + "\"/>";
    xml += "</Component>";
    for (const std::vector<int> swapped : {std::vector<int>{0}, std::vector<int>{31}, std::vector<int>{count - 1}, std::vector<int>{0, 17, 42, count - 1}})
    {
        std::string trace;
        for (const int i : swapped)
            trace += " " + std::to_string(i);
        SCOPED_TRACE("others' entries at" + trace);
        // A folder of its own each time: an entry is named once a run.
        const std::string target = Home + "/SharedMany" + std::to_string(swapped.size()) + "-" + std::to_string(swapped[0]);
        fs::remove_all(target);
        fs::create_directories(target);
        ::chmod(target.c_str(), 0777);
        Package(xml);
        Process(false, target);
        for (const int i : swapped)
        {
            const std::string at = target + "/f" + std::to_string(i) + ".txt";
            Spit(target + "/Other", "victim " + std::to_string(i));
            ::chmod((target + "/Other").c_str(), 0600);
            fs::rename(at, target + "/Aside" + std::to_string(i));
            fs::rename(target + "/Other", at);
        }
        const size_t logged = Log().size();
        Processing.FailedDeletes = MStringList();
        Process(true, target);
        const std::string log = Log().substr(logged);
        for (int i = 0; i < count; ++i)
        {
            const std::string at = target + "/f" + std::to_string(i) + ".txt";
            if (std::find(swapped.begin(), swapped.end(), i) == swapped.end())
            {
                EXPECT_FALSE(fs::exists(fs::symlink_status(at))) << at << " of the package goes";
                continue;
            }
            EXPECT_EQ(Slurp(at), "victim " + std::to_string(i)) << at << " stays as it was";
            EXPECT_EQ(EntryState(at).substr(0, 1), "f");
            EXPECT_EQ(CountOf(log, "Error: Left in place, since it is not what the installation made there and another account may rename what its folder "
                                   "holds: " + at),
                      1u)
                << log;
        }
        fs::remove_all(target);
    }
}

// A run as root acts for the home's owner between its steps; an installation into root's folders
// takes root's ids once for them and keeps them from file to file, but what it hands back (each
// folder told before its first change) runs with the caller's account, and so does the caller
// once it returns, whatever it met.
TEST_F(InstallTest, AnInstallationKeepsAFoldersIdsFromFileToFileAndGivesTheCallersBackToWhatItHandsBackAndAtItsEnd)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only a run as root acts for another account";
    Package(Fixture);
    const MAccount caller = MAccount::ForUser(BundleUser, BundleUser);
    std::vector<uid_t> told;
    Processing.BeforeChange = [&](const std::string&, MChangeExtent) { told.push_back(MAccount::GetActingUser()); };
    for (const bool uninstall : {false, true, false})
    {
        SCOPED_TRACE(uninstall ? "a removal" : "an installation");
        {
            const MActingAs acting(caller);
            Process(uninstall);
            EXPECT_EQ(MAccount::GetActing(), caller) << "the caller's ids come back";
        }
        // Each folder is told once a session.
        EXPECT_FALSE(told.empty());
        EXPECT_EQ(std::count(told.begin(), told.end(), BundleUser), static_cast<long>(told.size())) << "every folder is told as the caller";
        if (!uninstall)
        {
            EXPECT_EQ(EntryState(Target + "/Data/a.bin"), "f 0:0 0644") << "root's folder gets root's files";
            EXPECT_EQ(EntryState(Target + "/Foo.vst/Contents/MacOS/Foo"), "f 0:0 0644");
        }
        else
            EXPECT_FALSE(fs::exists(Target + "/Data/a.bin"));
    }
}

TEST_F(InstallTest, AZippedFolderIsUnpackedInPlaceOfTheOldOneAndTheArchiveGoes)
{
    const std::string zip = MakeZip(Settings(), {"a.txt=A", "sub/b.txt=B", "run.sh=#!/bin/sh"});
    Package(R"X(<Component name="c"><file name="^Presets" op="create" content="ZIP"/></Component>)X", {{"ZIP", zip}});
    Spit(Target + "/Presets/old.txt", "old");
    Process();
    EXPECT_EQ(Tree(Target), "Presets/\nPresets/a.txt = A\nPresets/run.sh = #!/bin/sh\nPresets/sub/\nPresets/sub/b.txt = B\n");
    EXPECT_EQ(Stat(Target + "/Presets/run.sh").substr(0, 3), "755");
    EXPECT_EQ(Stat(Target + "/Presets/a.txt").substr(0, 3), "644");
    // The same archive unpacked by python3 gives the same tree.
    Spit(Settings() + "/same.zip", zip);
    Shell("python3 -c \"import zipfile,sys; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])\" '" + Settings() + "/same.zip' '" + Settings() +
        "/unpacked'");
    EXPECT_EQ(Tree(Target + "/Presets"), Tree(Settings() + "/unpacked"));
    Process(true);
    EXPECT_EQ(Tree(Target), "(missing)") << "the zipped folder goes whole, then the emptied target";

    // A run that ended between writing the archive and unpacking it left the archive, with its
    // time and size, and a half unpacked folder: the next installation unpacks it all the same.
    Spit(Target + "/^Presets", zip);
    Shell("touch -d @315532800 '" + Target + "/^Presets'");
    Spit(Target + "/" + TemporaryNameOf("Presets", GoneProcessId()) + "/a.txt", "half");
    Process();
    EXPECT_EQ(Tree(Target), "Presets/\nPresets/a.txt = A\nPresets/run.sh = #!/bin/sh\nPresets/sub/\nPresets/sub/b.txt = B\n");
}

TEST_F(InstallTest, ASilentRunAsRootGivesAnUnpackedFolderTheOwnerAndGroupTheRepairGives)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root gives files to another owner and group";
    const ::group* other = ::getgrnam("nogroup");
    if (other == nullptr || other->gr_gid == ::getegid())
        GTEST_SKIP() << "no group other than the process's";
    SilentInstall = true;
    Processing.AdminGroup = "nogroup";
    Package(R"X(<Component name="c"><file name="^Presets" op="create" content="ZIP"/></Component>)X",
            {{"ZIP", MakeZip(Settings(), {"a.txt=A", "sub/b.txt=B", "sub/deeper/c.txt=C"})}});
    Process();
    for (const char* entry : {"Presets", "Presets/a.txt", "Presets/sub", "Presets/sub/b.txt", "Presets/sub/deeper", "Presets/sub/deeper/c.txt"})
    {
        struct stat info{};
        ASSERT_EQ(::lstat((Target + "/" + entry).c_str(), &info), 0) << entry;
        EXPECT_EQ(info.st_uid, 0u) << entry;
        EXPECT_EQ(info.st_gid, other->gr_gid) << entry;
    }
    EXPECT_EQ(Stat(Target + "/Presets/a.txt").substr(0, 3), "644") << "the modes are the unpacking's";
}

TEST_F(InstallTest, ARemovalTakesAwayWhatAnUnfinishedInstallationLeft)
{
    const std::string zip = MakeZip(Settings(), {"a.txt=A"});
    Package(R"X(<Component name="c"><file name="small.txt" op="create" content="new"/>
        <dir name="Data" op="create"><file name="a.bin" op="create" content="a"/><file name="User.presets.dat" op="create" content="mine"/></dir>
        <file name="^Folder" op="create" content="ZIP"/></Component>)X",
            {{"ZIP", zip}});
    // What runs killed at different moments leave: the temporary file of each write (the
    // presets file's too, which itself stays), the archive before it was unpacked, and the
    // folder it was being unpacked into.
    const pid_t gone = GoneProcessId();
    for (const std::string& left : {TemporaryNameOf("small.txt", gone), "Data/" + TemporaryNameOf("a.bin", gone),
                                    "Data/" + TemporaryNameOf("User.presets.dat", gone), std::string("^Folder"), TemporaryNameOf("^Folder", gone),
                                    TemporaryNameOf("Folder", gone) + "/a.txt", std::string("Data/User.presets.dat")})
        Spit(Target + "/" + left, "left");
    Process(true);
    EXPECT_EQ(Tree(Target), "Data/\nData/User.presets.dat = left\n");
    EXPECT_EQ(Processing.FailedDeletes.Count, 0);
    EXPECT_NE(Log().find("    Deleting what an unfinished installation left of " + Target + "/Data/a.bin\r\n"), std::string::npos) << Log();
}

TEST_F(InstallTest, WhatAKilledInstallationLeftIsFoundThroughItsRecordAndNothingElseGoes)
{
    // The record as an installation wrote it: its targets, a copy whose extensions are mapped and
    // whose subfolders are flattened, an archive, a product's preset file and a name refused.
    const std::string copy = Home + "/Copy";
    MXmlItem record;
    LoadText(record, R"X(<Component name="c" enabled="1" currentpath=")X" + Target + R"X(">
        <copy name="c (VST3)" enabled="1" currentpath=")X" + copy + R"X(" ignoresubdirs="1"><extension src="dll" dst="vst3"/></copy>
        <copy name="c (AU)" enabled="0" currentpath=")X" + Home + R"X(/Off"/>
        <file name="small.txt" op="create"/>
        <dir name="Data" op="create" rewritable="0" uninstall="0"><file name="a.bin" op="update"/><file name="Foo.dll" op="create"/></dir>
        <file name="^Folder" op="create"/>
        <file name="Ravelwood.presets" op="create"/>
        <file name="Demo.presets" op="create"/>
        <file name="../climb.txt" op="create"/>
        <dir name="Bar.vst3" op="create"><file name="x.dll" op="create"/></dir></Component>)X");
    // The temporaries of writes and unpackings of a writer that is gone (the preset library's
    // too), and a merged file's lock file held by nobody.
    const pid_t gone = GoneProcessId();
    const auto beside = [gone](const std::string& folder, const std::string& name) { return folder + "/" + TemporaryNameOf(name, gone); };
    const std::vector<std::string> left = {
        beside(Target, "Demo.presets"),     Target + "/Demo.presets.lock",  beside(Target, "small.txt"),
        beside(Target + "/Data", "Foo.dll"), beside(Target, "^Folder"),       beside(Target, "Folder") + "/sub/b.txt",
        beside(Target, "Ravelwood.presets"), beside(Target + "/Bar.vst3", "x.dll"), beside(copy, "small.txt"),
        beside(copy, "Foo.vst3"),            beside(copy + "/Bar.vst3", "x.vst3"),
    };
    for (const std::string& path : left)
        Spit(path, "left");
    // Links among them are removed, never followed: one in place of a temporary file, one inside
    // the folder being unpacked.
    fs::create_directories(Target + "/Data");
    fs::create_symlink(Outside + "/canary.txt", beside(Target + "/Data", "a.bin"));
    fs::create_directory_symlink(Outside, beside(Target, "Folder") + "/out");
    // Not what the installation could have left: other names, a writer that runs (this test's
    // parent), and the files themselves.
    const std::vector<std::string> kept = {
        Target + "/small.txt",
        Target + "/small.txt.new",
        beside(Target, "other.txt"),
        Target + "/Folder/kept.txt",
        Target + "/Data/a.bin",
        beside(copy, "Foo.dll"),
        beside(copy + "/Data", "Foo.vst3"),
        beside(Home + "/Off", "small.txt"),
        beside(Home, "climb.txt"),
        Target + "/" + TemporaryNameOf("Demo.presets", ::getppid()),
        Target + "/" + TemporaryNameOf("small.txt", gone) + ".keep",
    };
    for (const std::string& path : kept)
        Spit(path, "kept");

    EXPECT_EQ(Processing.RemoveLeftovers(record).Count, 0);
    for (const std::string& path : left)
        EXPECT_FALSE(fs::exists(path)) << path;
    EXPECT_FALSE(fs::exists(fs::symlink_status(beside(Target + "/Data", "a.bin"))));
    EXPECT_FALSE(fs::exists(beside(Target, "Folder")));
    for (const std::string& path : kept)
        EXPECT_EQ(Slurp(path), "kept") << path;
    EXPECT_EQ(Slurp(Outside + "/canary.txt"), "canary");
    EXPECT_NE(Log().find("    Deleting what an unfinished installation left of " + copy + "/Foo.vst3\r\n"), std::string::npos) << Log();
}

TEST_F(InstallTest, EveryFolderIsToldBeforeItsFirstChangeAndAnInstallationFoundInPlaceTellsNothing)
{
    Package(R"X(<Component name="c"><file name="a.txt" op="create" time="2023-01-05 09:00:00" content="a"/><file name="gone.txt" op="delete"/>
        <dir name="Data" op="create"><file name="b.txt" op="create" content="b"/><file name="c.txt" op="create" content="c"/></dir></Component>)X");
    std::vector<std::string> told;
    std::vector<bool> targetThen;
    Processing.BeforeChange = [&](const std::string& folder, MChangeExtent extent) {
        told.push_back(folder + (extent == MChangeExtent::Tree ? " (tree)" : ""));
        targetThen.push_back(fs::exists(Target));
    };
    Process();
    // The folder that gets the target folder, then each folder that gets files, once each; a file
    // to delete that is not there changes nothing.
    const std::string parent = fs::path(Target).parent_path().string();
    EXPECT_EQ(told, (std::vector<std::string>{parent, Target, Target + "/Data"}));
    EXPECT_EQ(targetThen, (std::vector<bool>{false, true, true})) << "each before its change";

    // An archive unpacked into a folder changes what lies below that folder.
    told.clear();
    Package(R"X(<Component name="c"><file name="^Folder" op="create" content="ZIP"/></Component>)X", {{"ZIP", MakeZip(Settings(), {"a.txt=A"})}});
    Process();
    EXPECT_NE(std::find(told.begin(), told.end(), Target + "/Folder (tree)"), told.end()) << testing::PrintToString(told);

    // A process whose installation finds every file in place, or whose removal finds nothing, changes nothing.
    Package(R"X(<Component name="c"><file name="a.txt" op="create" time="2023-01-05 09:00:00" content="a"/></Component>)X");
    Process();
    for (const bool uninstall : {false, true})
    {
        if (uninstall)
            fs::remove_all(Target);
        MInstallProcessing other;
        int count = 0;
        other.BeforeChange = [&](const std::string&, MChangeExtent) { ++count; };
        Library->SetAttribute(MStringT<60>("enabled"), MVariant(static_cast<int32_t>(1)));
        Library->SetAttribute(MStringT<60>("currentpath"), MVariant(MStringT<60>(Target.c_str())));
        other.Process(*Library, *Library, nullptr, true, uninstall);
        EXPECT_EQ(count, 0) << uninstall;
    }
}

TEST_F(InstallTest, HostileArchivesAreRefusedAndTheOldFolderStays)
{
    const std::vector<std::vector<std::string>> archives = {{"ok.txt=1", "../evil.txt=x"}, {"/abs.txt=x"}, {"link:l=" + Outside}, {"a/../../evil.txt=x"}};
    for (const auto& entries : archives)
    {
        SCOPED_TRACE(entries.back());
        fs::remove_all(Target);
        Spit(Target + "/Presets/old.txt", "old");
        Package(R"X(<Component name="c"><file name="^Presets" op="create" content="ZIP"/></Component>)X", {{"ZIP", MakeZip(Settings(), entries)}});
        const std::string failure = Failure();
        EXPECT_NE(failure.find("holds the invalid entry"), std::string::npos) << failure;
        EXPECT_EQ(Slurp(Target + "/Presets/old.txt"), "old");
        EXPECT_EQ(Tree(Outside), "canary.txt = canary\n");
        EXPECT_FALSE(fs::exists(Home + "/evil.txt"));
    }
}

TEST_F(InstallTest, ExecuteRunsTheInstalledProgramWithItsArgumentVectorOnly)
{
    const std::string script = "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\" >> args.txt; done\necho >> args.txt\nid -u >> args.txt\n";
    // As root the program runs as nobody: it may write only where everyone may.
    fs::create_directories(Target);
    fs::permissions(Target, fs::perms::all);
    Package(R"X(<Component name="c"><file name="tool.sh" op="create" content="SCRIPT"/>
        <execute params=" a  b $(touch PWNED) ">tool.sh</execute></Component>)X",
            {{"SCRIPT", script}});
    Process();
    const std::string args = Slurp(Target + "/args.txt");
    EXPECT_EQ(args.substr(0, args.find('\n') + 1), "[][a][][b][$(touch][PWNED)]\n") << "leading, double and trailing blanks";
    if (::geteuid() == 0)
    {
        EXPECT_NE(args.substr(args.find('\n') + 1), "0\n") << "never privileged";
    }
    EXPECT_FALSE(fs::exists(Target + "/PWNED"));
    if (::geteuid() == 0)
    {
        // In a home of another account's, a run as root runs it as that account, the one it works for.
        MOtherAccount::LetOthersReach(Home);
        ASSERT_EQ(::chown(Home.c_str(), 4242, 4242), 0);
        fs::remove_all(Target);
        fs::create_directories(Target);
        fs::permissions(Target, fs::perms::all);
        Package(R"X(<Component name="c"><file name="tool.sh" op="create" content="SCRIPT"/><execute>tool.sh</execute></Component>)X",
                {{"SCRIPT", "#!/bin/sh\nid -u > id.txt\n"}});
        Process();
        EXPECT_EQ(Slurp(Target + "/id.txt"), "4242\n");
        ::chown(Home.c_str(), 0, 0);
    }

    fs::remove_all(Target);
    Spit(Outside + "/marker.sh", "#!/bin/sh\ntouch '" + Outside + "/RAN'\n");
    fs::permissions(Outside + "/marker.sh", fs::perms::owner_all);
    Package(R"X(<Component name="c"><file name="x.txt" op="create" content="x"/><execute>../../outside/marker.sh</execute></Component>)X");
    EXPECT_EQ(Failure().rfind("Invalid program ", 0), 0u);
    EXPECT_FALSE(fs::exists(Outside + "/RAN"));

    Package(R"X(<Component name="c"><file name="fail.sh" op="create" content="#!/bin/sh&#10;exit 3&#10;"/><execute>fail.sh</execute></Component>)X");
    EXPECT_NE(Failure().find("ended with the exit status 3"), std::string::npos);
}

TEST_F(InstallTest, ThePackagesProgramStartsWithTheStandardThreeDescriptorsOnly)
{
    // As root the program runs as nobody: it may write only where everyone may.
    fs::create_directories(Target);
    fs::permissions(Target, fs::perms::all);
    const MInheritableDescriptors held;
    ASSERT_TRUE(held.IsOpen());
    Package(R"X(<Component name="c"><file name="probe.sh" op="create" content="SCRIPT"/><execute>probe.sh</execute></Component>)X",
            {{"SCRIPT", "#!/bin/sh\n" + DescriptorsProbeScript("descriptors.txt")}});
    Process();
    const std::string found = Slurp(Target + "/descriptors.txt");
    EXPECT_NE(found, "");
    EXPECT_FALSE(NamesMoreThanTheStandardThree(found)) << "the program holds " << found;
}

TEST_F(InstallTest, AFileThatCannotBeWrittenAsksAndIgnoreLeavesItUntouched)
{
    fs::create_directories(Target + "/blocked.txt/inside");
    Package(R"X(<Component name="c"><file name="blocked.txt" op="create" time="2023-01-05 09:00:00" content="x"/>
        <file name="next.txt" op="create" content="n"/></Component>)X");
    std::vector<int> answers = {2};
    int asked = 0;
    Processing.DialogFunction = [&](const MStringT<60>&, char, const MStringT<60>& b1, const MStringT<60>& b2, const MStringT<60>& b3, int def, char,
                                    const MStringT<60>&) {
        EXPECT_EQ(Std(b1) + "/" + Std(b2) + "/" + Std(b3) + "/" + std::to_string(def), "Try again/Ignore/Cancel/3");
        return answers[static_cast<size_t>(asked++)];
    };
    const std::string before = Stat(Target + "/blocked.txt");
    Process();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(Stat(Target + "/blocked.txt"), before) << "not stamped";
    EXPECT_EQ(Slurp(Target + "/next.txt"), "n");
    EXPECT_EQ(Processing.DoneFiles, 1) << "the ignored file is not done";
    EXPECT_NE(Log().find("    File could NOT been created. Ignoring."), std::string::npos);

    answers = {1, 3};
    asked = 0;
    fs::remove(Target + "/next.txt");
    EXPECT_EQ(Failure(), "Installation has been cancelled");
    EXPECT_EQ(asked, 2) << "try again, then cancel";
    EXPECT_FALSE(fs::exists(Target + "/next.txt"));
}

namespace
{
/** The pauses as text ("500 500 500"), for results handed back by a child process. */
std::string PausesText(const std::vector<int>& pauses)
{
    std::string text;
    for (const int pause : pauses)
        text += (text.empty() ? "" : " ") + std::to_string(pause);
    return text;
}

/**
 * Runs `work` in a child process with a mount namespace of its own, in which `folder` is a small
 * file system that is full: "filler" takes its every block and, with `inodes`, files "inode-N"
 * every one of its inodes. What work writes there meets a full disk (ENOSPC) until it frees the
 * room. Returns what `work` returns; `skipped` is set when the system gives no namespace of its
 * own (that needs root).
 */
std::string InAFullFileSystem(const std::string& folder, bool inodes, const std::function<std::string()>& work, bool& skipped)
{
    fs::create_directories(folder);
    int channel[2];
    if (::pipe(channel) != 0)
        return "no pipe";
    const pid_t child = ::fork();
    if (child == 0)
    {
        ::close(channel[0]);
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("kestowe-full", folder.c_str(), "tmpfs", 0, "size=64k,nr_inodes=64") != 0)
            ::_exit(77);
        for (int number = 0; inodes; ++number)
        {
            const int file = ::open((folder + "/inode-" + std::to_string(number)).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            if (file < 0)
                break;
            ::close(file);
        }
        const int filler = ::open((folder + "/filler").c_str(), O_WRONLY | O_CREAT, 0644);
        const std::string block(4096, 'f');
        while (filler >= 0 && ::write(filler, block.data(), block.size()) > 0)
        {
        }
        ::close(filler);
        const std::string result = work();
        if (::write(channel[1], result.data(), result.size()) != static_cast<ssize_t>(result.size()))
            ::_exit(1);
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string result;
    char buffer[4096];
    for (ssize_t count; (count = ::read(channel[0], buffer, sizeof buffer)) > 0;)
        result.append(buffer, static_cast<size_t>(count));
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    skipped = WIFEXITED(status) && WEXITSTATUS(status) == 77;
    return result;
}

/**
 * A pause between attempts that is counted in `pauses` and, with `freed`, at the third frees what
 * InAFullFileSystem filled `folder` with.
 */
std::function<void(int)> PauseFreeingRoom(std::vector<int>& pauses, const std::string& folder, bool freed)
{
    return [&pauses, folder, freed](int milliseconds) {
        pauses.push_back(milliseconds);
        if (freed && pauses.size() == 3)
            for (const auto& entry : fs::directory_iterator(folder))
                fs::remove(entry.path());
    };
}
} // namespace

TEST_F(InstallTest, ASilentRunGivesUpAtOnceAWriteThatCannotPass)
{
    SilentInstall = true;
    // What stands in the way of a file for good: it is tried once, standard error names the file
    // once, and the entry stays as it was.
    struct Case
    {
        const char* Name;
        std::function<void(const std::string& file)> Block;
    };
    std::vector<Case> lasting = {
        {"a folder at the file's name", [](const std::string& file) { fs::create_directories(file + "/inside"); }},
        {"a file where its folder belongs", [](const std::string& file) { Spit(fs::path(file).parent_path().string(), "in the way"); }},
        {"a link where its folder belongs", [this](const std::string& file) {
             fs::create_directories(fs::path(file).parent_path().parent_path());
             fs::create_directory_symlink(Outside, fs::path(file).parent_path());
         }},
    };
    // An immutable folder, where the system has them (root on ext4 and the like).
    fs::create_directories(Home + "/probe");
    if (Shell("chattr +i '" + Home + "/probe' 2>/dev/null && echo immutable") == "immutable\n")
        lasting.push_back({"an immutable folder", [](const std::string& file) {
                               fs::create_directories(fs::path(file).parent_path());
                               Shell("chattr +i '" + fs::path(file).parent_path().string() + "'");
                           }});
    Shell("chattr -i '" + Home + "/probe' 2>/dev/null");
    for (const Case& test : lasting)
    {
        SCOPED_TRACE(test.Name);
        fs::remove_all(Target);
        const std::string file = Target + "/Sub/blocked.txt";
        test.Block(file);
        const std::string before = Tree(Target);
        Package(R"X(<Component name="c"><dir name="Sub" op="create"><file name="blocked.txt" op="create" content="x"/></dir></Component>)X");
        Pauses.clear();
        testing::internal::CaptureStderr();
        const std::string failure = Failure();
        EXPECT_EQ(failure.rfind("Could not rewrite file " + file + ". Details: ", 0), 0u) << failure;
        const std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_EQ(std::count(Pauses.begin(), Pauses.end(), 500), 0) << "never tried again";
        EXPECT_EQ(CountOf(errors, "ERROR: Could not rewrite file!\nFile: " + file + "\n"), 1u) << errors;
        EXPECT_EQ(CountOf(errors, "(tried"), 0u) << errors;
        Shell("chattr -i '" + Target + "/Sub' 2>/dev/null");
        EXPECT_EQ(Tree(Target), before);
        EXPECT_EQ(Tree(Outside), "canary.txt = canary\n");
    }
}

TEST_F(InstallTest, ASilentRunTriesAgainAWriteToAFullDiskUntilItPassesOrTwentyAttemptsAreMade)
{
    SilentInstall = true;
    // Every attempt is in the log, and standard error hears of the file once: written at the
    // fourth attempt when the room is freed after three pauses, given up after the twentieth when
    // it never is.
    for (const bool freed : {true, false})
    {
        SCOPED_TRACE(freed ? "the room is freed" : "the disk stays full");
        const std::string folder = Target + "/Full";
        Package(R"X(<Component name="c"><file name="busy.txt" op="create" content="x"/></Component>)X");
        bool skipped = false;
        const std::string result = InAFullFileSystem(folder, false, [&] {
            Processing.Pause = PauseFreeingRoom(Pauses, folder, freed);
            const size_t logged = Log().size();
            testing::internal::CaptureStderr();
            const std::string failure = Failure(false, folder);
            const std::string errors = testing::internal::GetCapturedStderr();
            const std::string attempts = Log().substr(logged);
            return failure + "\npauses " + PausesText(Pauses) + "\nfile " + Slurp(folder + "/busy.txt") + "\nattempts logged " +
                   std::to_string(CountOf(attempts, "ERROR: Could not rewrite file!")) + "\nsaid " +
                   std::to_string(CountOf(errors, "ERROR: Could not rewrite file!\nFile: " + folder + "/busy.txt\n")) + "\ntried " +
                   std::to_string(CountOf(errors, " (tried 20 times)\n"));
        }, skipped);
        if (skipped)
            GTEST_SKIP() << "no mount namespace of its own here (needs root)";
        if (freed)
            EXPECT_EQ(result, "(none)\npauses 500 500 500\nfile x\nattempts logged 3\nsaid 0\ntried 0");
        else
            EXPECT_EQ(result, "Could not rewrite file " + folder + "/busy.txt. Details: Cannot write the file " + folder +
                                  "/busy.txt. (No space left on device)\npauses " + PausesText(std::vector<int>(19, 500)) +
                                  "\nfile \nattempts logged 20\nsaid 1\ntried 1");
    }
}

TEST_F(InstallTest, AFolderThatCannotBeMadeForGoodIsGivenUpAtOnceAndLeftToTheFilesInside)
{
    // A file at its name keeps it from being made whatever the attempts: it is given up at once,
    // and the walk goes on.
    Spit(Target + "/Never", "in the way");
    Package(R"X(<Component name="c"><dir name="Never" op="create"/><file name="after.txt" op="create" content="after"/></Component>)X");
    Process();
    EXPECT_EQ(Pauses, std::vector<int>());
    EXPECT_EQ(Slurp(Target + "/after.txt"), "after");
    EXPECT_EQ(Slurp(Target + "/Never"), "in the way");
    EXPECT_NE(Log().find("ERROR: The folder of " + Target + "/Never cannot be opened safely. (Not a directory)"), std::string::npos) << Log();

    // A file inside then meets its own failure, which cannot pass either, and the package ends.
    SilentInstall = true;
    Package(R"X(<Component name="c"><dir name="Never" op="create"><file name="in.txt" op="create" content="x"/></dir></Component>)X");
    EXPECT_EQ(Failure().rfind("Could not rewrite file " + Target + "/Never/in.txt.", 0), 0u);
    EXPECT_EQ(Pauses, std::vector<int>());
}

TEST_F(InstallTest, AFolderOnAFullDiskIsTriedTenTimesUntilItCanBeMade)
{
    // Made at the fourth attempt when the room is freed after three pauses; given up after the
    // tenth when it never is, the walk going on.
    for (const bool freed : {true, false})
    {
        SCOPED_TRACE(freed ? "the room is freed" : "the disk stays full");
        const std::string folder = Target + "/Full";
        Package(R"X(<Component name="c"><dir name="Late" op="create"/></Component>)X");
        bool skipped = false;
        const std::string result = InAFullFileSystem(folder, true, [&] {
            Processing.Pause = PauseFreeingRoom(Pauses, folder, freed);
            const std::string failure = Failure(false, folder);
            return failure + "\npauses " + PausesText(Pauses) + "\nmade " + (fs::is_directory(folder + "/Late") ? "yes" : "no");
        }, skipped);
        if (skipped)
            GTEST_SKIP() << "no mount namespace of its own here (needs root)";
        EXPECT_EQ(result, freed ? "(none)\npauses 100 100 100\nmade yes" : "(none)\npauses " + PausesText(std::vector<int>(9, 100)) + "\nmade no");
    }
}

TEST_F(InstallTest, ATimeWithoutItsBlankFailsThePackageClearly)
{
    Package(R"X(<Component name="c"><file name="a.txt" op="create" time="2023-01-05T09:00:00" content="a"/></Component>)X");
    const std::string failure = Failure();
    EXPECT_EQ(failure.rfind("Invalid time \"2023-01-05T09:00:00\" of ", 0), 0u) << failure;
    EXPECT_FALSE(fs::exists(Target + "/a.txt"));
}

TEST_F(InstallTest, ExtensionsAreMappedForACopyAndSubfoldersFlattenedExceptBundles)
{
    Package(R"X(<Component name="c">
        <copy name="c (VST3)" enabled="1" currentpath="" ignoresubdirs="1"><extension src="dll" dst="vst3"/></copy>
        <dir name="Data" op="create"><file name="Foo.DLL" op="create" content="f"/></dir>
        <dir name="Bar.vst3" op="create"><dir name="Inner" op="create"><file name="x.dll" op="create" content="x"/></dir></dir></Component>)X");
    MXmlItem& copy = *Library->GetFirstChild();
    copy.SetAttribute(MStringT<60>("currentpath"), MVariant(MStringT<60>((Home + "/Copy").c_str())));
    Library->SetAttribute(MStringT<60>("enabled"), MVariant(static_cast<int32_t>(0)));
    Processing.Process(*Library, *Library, nullptr, true, false);
    EXPECT_EQ(Tree(Home + "/Copy"), "Bar.vst3/\nBar.vst3/Inner/\nBar.vst3/Inner/x.vst3 = x\nFoo.vst3 = f\n");
    EXPECT_FALSE(fs::exists(Target));
}

TEST_F(InstallTest, OnlyTheTargetFoldersOwnNameKeepsItsSubfoldersFromBeingFlattened)
{
    const std::string flattened = "Bar.vst3/\nBar.vst3/Inner/\nBar.vst3/Inner/x.vst3 = x\nFoo.vst3 = f\n";
    const std::string kept = "Bar.vst3/\nBar.vst3/Inner/\nBar.vst3/Inner/x.vst3 = x\nData/\nData/Foo.vst3 = f\n";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"j.smith/Copy", flattened},    {"a.b/c.d/Copy", flattened}, {"Copy", flattened},
        {"Copy.bundle", kept},          {"j.smith/Copy.bundle", kept}, {"Copy.bundle/", kept},
    };
    for (const auto& [folder, tree] : cases)
    {
        SCOPED_TRACE(folder);
        fs::remove_all(Home + "/targets");
        Package(R"X(<Component name="c">
            <copy name="c (VST3)" enabled="1" currentpath="" ignoresubdirs="1"><extension src="dll" dst="vst3"/></copy>
            <dir name="Data" op="create"><file name="Foo.DLL" op="create" content="f"/></dir>
            <dir name="Bar.vst3" op="create"><dir name="Inner" op="create"><file name="x.dll" op="create" content="x"/></dir></dir></Component>)X");
        MXmlItem& copy = *Library->GetFirstChild();
        copy.SetAttribute(MStringT<60>("currentpath"), MVariant(MStringT<60>((Home + "/targets/" + folder).c_str())));
        Library->SetAttribute(MStringT<60>("enabled"), MVariant(static_cast<int32_t>(0)));
        Processing.Process(*Library, *Library, nullptr, true, false);
        EXPECT_EQ(Tree(Home + "/targets/" + folder), tree);
    }
}
} // namespace

namespace
{
std::string PresetNames(const std::string& path)
{
    MXmlItem tree;
    tree.Load(MStringT<60>(path.c_str()));
    std::string names;
    for (MXmlItem* preset = tree.GetFirstChild(); preset; preset = preset->GetNext())
        names += Std(preset->GetAttribute(MStringT<60>("name"), MStringT<60>())) + ";";
    return names;
}

TEST_F(InstallTest, PresetFilesAreCreatedWhenMissingMergedWhenPresentAndACorruptOneIsLeftAndCounted)
{
    const std::string product = Home + "/Library/Application Support/Brenmoor/Demo";
    Package(std::string(R"X(<Component name="c"><file name="Demo.presets" op="create" time="2023-01-05 09:00:00" content=")X") +
            R"X(&lt;Demopresets&gt;&lt;preset name=&quot;A&quot;&gt;&lt;state value=&quot;factory&quot;/&gt;&lt;/preset&gt;)X"
            R"X(&lt;preset name=&quot;New&quot;&gt;&lt;state value=&quot;n&quot;/&gt;&lt;/preset&gt;&lt;/Demopresets&gt;"/></Component>)X");
    Process(false, product);
    EXPECT_EQ(PresetNames(product + "/Demo.presets"), "A;New;") << "a first installation creates the missing file";
    EXPECT_EQ(Processing.UndoneObjects, 0);

    Spit(product + "/Demo.presets", R"X(<Demopresets><preset name="Mine"><state value="m"/></preset></Demopresets>)X");
    Process(false, product);
    const std::string merged = PresetNames(product + "/Demo.presets");
    EXPECT_NE(merged.find("Mine;"), std::string::npos) << merged;
    EXPECT_NE(merged.find("New;"), std::string::npos) << merged;

    SilentInstall = true;
    Spit(product + "/Demo.presets", "not presets at all");
    Process(false, product);
    EXPECT_EQ(Slurp(product + "/Demo.presets"), "not presets at all") << "left as it is";
    EXPECT_EQ(Processing.UndoneObjects, 1) << "counted, so that a silent run ends with exit code 1";
    EXPECT_NE(Log().find("ERROR: Could not rewrite file!"), std::string::npos);
}

TEST_F(InstallTest, APresetsFileLeavesNoLockFileBehindItsInstallationOrItsRemoval)
{
    const std::string product = Home + "/Library/Application Support/Brenmoor/Demo";
    Package(std::string(R"X(<Component name="c"><dir name="Factory" op="create"><file name="Demo.presets" op="create" content=")X") +
            R"X(&lt;Demopresets&gt;&lt;preset name=&quot;A&quot;&gt;&lt;state value=&quot;a&quot;/&gt;&lt;/preset&gt;&lt;/Demopresets&gt;"/></dir></Component>)X");
    const auto names = [&product] {
        std::vector<std::string> found;
        for (const auto& entry : fs::recursive_directory_iterator(product))
            found.push_back(fs::relative(entry.path(), product).string());
        std::sort(found.begin(), found.end());
        return found;
    };
    Process(false, product);
    EXPECT_EQ(names(), (std::vector<std::string>{"Factory", "Factory/Demo.presets"}));
    Process(true, product);
    EXPECT_EQ(names(), (std::vector<std::string>{"Factory", "Factory/Demo.presets"})) << "the presets file stays, and nothing else";
}
} // namespace

namespace
{
TEST_F(InstallTest, AKilledInstallationLeavesOldOrNewFilesAndTheNextOneEndsClean)
{
    const std::string big(48 << 20, 'n');
    const std::string zip = MakeZip(Settings(), {"new.txt=new"});
    Package(R"X(<Component name="c"><file name="small.txt" op="create" content="new"/><file name="big.bin" op="create" content="BIG"/>
        <file name="^Folder" op="create" content="ZIP"/></Component>)X",
            {{"BIG", big}, {"ZIP", zip}});
    Spit(Target + "/small.txt", "old");
    Spit(Target + "/big.bin", "old");
    Spit(Target + "/Folder/old.txt", "old");

    // Killed while the large file is being copied: it is still the old one.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        try
        {
            Process();
        }
        catch (...)
        {
        }
        ::_exit(0);
    }
    const auto partial = [this] {
        std::error_code error;
        for (const std::string& name : TemporariesIn(Target, "big.bin"))
            if (fs::file_size(Target + "/" + name, error) > 0)
                return true;
        return false;
    };
    for (int i = 0; i < 20000 && !partial(); ++i)
        ::usleep(500);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    const std::string killed = Slurp(Target + "/big.bin");
    EXPECT_TRUE(killed == "old" || killed == big) << "never a part of the new content";
    EXPECT_TRUE(Slurp(Target + "/small.txt") == "old" || Slurp(Target + "/small.txt") == "new");
    EXPECT_EQ(Slurp(Target + "/Folder/old.txt"), "old") << "the zipped folder was not reached";

    Process();
    EXPECT_EQ(Tree(Target), "Folder/\nFolder/new.txt = new\nbig.bin = " + big + "\nsmall.txt = new\n") << "nothing left of the killed run";
}
} // namespace

namespace
{
/**
 * The bytes of a file that the system still has to write to the disk (dirty or under writeback,
 * from cachestat); false when this system cannot tell.
 */
bool UnwrittenBytes(const std::string& path, uint64_t& unwritten)
{
    struct
    {
        uint64_t Offset = 0;
        uint64_t Length = 0;
    } range;
    struct
    {
        uint64_t Cached, Dirty, Writeback, Evicted, RecentlyEvicted;
    } state{};
    const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return false;
    constexpr long CachestatCall = 451;
    const long result = ::syscall(CachestatCall, file, &range, &state, 0);
    ::close(file);
    unwritten = (state.Dirty + state.Writeback) * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
    return result == 0;
}

/** A line of /proc/self/status in kB ("VmHWM", "VmRSS"), as bytes. */
long long StatusBytes(const std::string& key)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(key + ":", 0) == 0)
            return std::stoll(line.substr(key.size() + 1)) * 1024;
    return -1;
}

/** A progress label that runs an action once, when a text holding `trigger` is shown. */
class MTriggerLabel : public MProgressLabelService
{
public:
    MTriggerLabel(std::string trigger, std::function<void()> action) : Trigger(std::move(trigger)), Action(std::move(action)) {}
    void SetText(const MStringT<60>& text) override
    {
        if (Action && Std(text).find(Trigger) != std::string::npos)
            std::exchange(Action, nullptr)();
    }
    void Repaint() override {}

private:
    std::string Trigger;
    std::function<void()> Action;
};
} // namespace

TEST_F(InstallTest, AnInstallationHasItsFilesOnTheDiskWhenItReturns)
{
    // One sync for the package instead of one per file, but before Process returns: only then
    // may the caller record the package as installed.
    Package(R"X(<Component name="c"><dir name="Data" op="create"><file name="big.bin" op="create" content="BIG"/>
        <file name="small.txt" op="create" content="small"/></dir></Component>)X",
            {{"BIG", std::string(8 << 20, 'd')}});
    Process();
    uint64_t unwritten = 0;
    if (!UnwrittenBytes(Target + "/Data/big.bin", unwritten))
        GTEST_SKIP() << "this system cannot tell which pages of a file are written (cachestat)";
    EXPECT_EQ(unwritten, 0u) << "the large file";
    ASSERT_TRUE(UnwrittenBytes(Target + "/Data/small.txt", unwritten));
    EXPECT_EQ(unwritten, 0u) << "the small file";
    EXPECT_NE(Log().find("Installed files written to the disk\r\n"), std::string::npos);
}

TEST_F(InstallTest, ALargePackageIsReadInPiecesWhateverItsSize)
{
    // The package is read and copied in bounded pieces: the memory of an installation does not
    // grow with the size of its files, stored or compressed.
    for (const int flags : {MLargeResourceLibrary::FlagDefinitionCompressed | MLargeResourceLibrary::FlagSequential,
                            MLargeResourceLibrary::FlagDataCompressed | MLargeResourceLibrary::FlagDefinitionCompressed | MLargeResourceLibrary::FlagSequential})
    {
        SCOPED_TRACE(flags);
        std::string big(96 << 20, '\0');
        for (size_t i = 0; i < big.size(); i += 4096)
            big[i] = static_cast<char>(i >> 12);
        Package(R"X(<Component name="c"><file name="big.bin" op="create" content="BIG"/></Component>)X", {{"BIG", big}}, flags);
        big.clear();
        big.shrink_to_fit();
        fs::remove_all(Target);
        // Writing 5 resets the peak resident size to the present one.
        if (!(std::ofstream("/proc/self/clear_refs") << "5"))
            GTEST_SKIP() << "the peak resident size cannot be reset here";
        const long long before = StatusBytes("VmRSS");
        Process();
        const long long growth = StatusBytes("VmHWM") - before;
        EXPECT_LT(growth, 24LL << 20) << "the 96 MiB file passed through memory";
        EXPECT_EQ(fs::file_size(Target + "/big.bin"), 96u << 20);
    }
}

TEST_F(InstallTest, AFolderSwappedForALinkWhileThePackageIsWrittenIsNeverFollowed)
{
    Package(R"X(<Component name="c"><dir name="Data" op="create"><file name="a.txt" op="create" content="a"/>
        <file name="b.txt" op="create" content="b"/></dir></Component>)X");
    // Between the two files the folder is moved aside and a link to a folder outside takes its place.
    MTriggerLabel label("/Data/b.txt", [&] {
        fs::rename(Target + "/Data", Target + "/Moved");
        fs::create_directory_symlink(Outside, Target + "/Data");
    });
    MProgressWindowOrBar progress(nullptr, &label, nullptr);
    Library->SetAttribute(MStringT<60>("enabled"), MVariant(static_cast<int32_t>(1)));
    Library->SetAttribute(MStringT<60>("currentpath"), MVariant(MStringT<60>(Target.c_str())));
    try
    {
        Processing.Process(*Library, *Library, &progress, true, false);
    }
    catch (MException&)
    {
        // Refusing the folder is as good as writing into the one that was opened.
    }
    ASSERT_TRUE(fs::is_symlink(Target + "/Data")) << "the swap happened";
    EXPECT_FALSE(fs::exists(Outside + "/b.txt")) << "nothing written through the link";
    EXPECT_EQ(Tree(Outside), "canary.txt = canary\n");
}

namespace
{
std::string FolderNames(const std::string& path)
{
    MXmlItem tree;
    tree.Load(MStringT<60>(path.c_str()));
    std::string names;
    for (MXmlItem* folder = tree.GetFirstChild(); folder; folder = folder->GetNext())
        names += Std(folder->GetAttribute(MStringT<60>("Name"), MStringT<60>())) + ";";
    return names;
}

TEST_F(InstallTest, TheFilterTableMovesOnceAndAMissingSampleProductFileIsOnlyLogged)
{
    const std::string former = Root + "/Library/Application Support/Orvalis/XRVFilterTable.presets";
    const std::string user = Home + "/Library/Application Support/Brenmoor/XRVFilterTable.presets";
    Spit(former, "old");
    Spit(user, R"X(<Presets><Directory Name="Basic shapes"/><Directory Name="Mine"/><Directory Name="Complex"/><Directory Name="Special"/></Presets>)X");
    Package(R"X(<Component name="c" mergepresets="0"><file name="FilterTable.presets" op="create" content="table"/>
        <file name="Ravelwood.presets" op="create" content="r"/></Component>)X");
    Process();
    EXPECT_FALSE(fs::exists(former));
    EXPECT_EQ(FolderNames(user), "Mine;");
    EXPECT_NE(Log().find("    Presets file fixed: "), std::string::npos);
    EXPECT_NE(Log().find("    Cannot load " + Target + "/Ravelwood.presets"), std::string::npos) << "none there yet; the installation goes on";
    EXPECT_EQ(Slurp(Target + "/Ravelwood.presets"), "r");

    Spit(user, R"X(<Presets><Directory Name="Complex"/></Presets>)X");
    Process();
    EXPECT_EQ(FolderNames(user), "Complex;") << "the former file is gone: nothing happens again";
}
} // namespace
