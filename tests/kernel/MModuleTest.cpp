#include "kernel/MModule.h"

#include "kernel/MException.h"
#include "kernel/MGlobals.h"
#include "kernel/MLock.h"

#include "MFileTestHelpers.h"
#include "MResourceImageHelpers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>
#include <xmmintrin.h>

namespace
{
std::string ModuleText(const MStringT<60>& text)
{
    return text.GetSTDString();
}

/** Counts the font subsystem's starts and ends; a start may be told to fail. */
class FakeFonts : public MFontSubsystem
{
public:
    enum class Failure
    {
        None,
        Library,
        Other
    };

    void Init() override
    {
        ++Starts;
        if (Fail == Failure::Library)
            throw MException("", "No font library.", 0);
        if (Fail == Failure::Other)
            throw std::runtime_error("fonts");
    }

    void Close() override { ++Ends; }

    Failure Fail = Failure::None;
    int Starts = 0;
    int Ends = 0;
};

std::vector<std::string> Reports;

/** Every test leaves the process globals and the floating-point mode as it found them. */
class MModuleTest : public ::testing::Test
{
protected:
    void SetUp() override { SavedMxcsr = _mm_getcsr(); }

    void TearDown() override
    {
        MModule::SetFontSubsystem(nullptr);
        MGlobalsInstance.Destroy();
        _mm_setcsr(SavedMxcsr);
    }

    unsigned SavedMxcsr = 0;
};
} // namespace

TEST_F(MModuleTest, ConstructionInitialisesTheProcess)
{
    _mm_setcsr(_mm_getcsr() & ~((1u << 6) | (1u << 15)));
    FakeFonts fonts;
    MModule::SetFontSubsystem(&fonts);
    {
        MModule module;
        EXPECT_TRUE(MGlobalsInitialized);
        EXPECT_EQ(module.MainThreadID, MGetCurrentThreadID());
        EXPECT_EQ(_mm_getcsr() & (1u << 6), 1u << 6);   // denormals are zero
        EXPECT_EQ(_mm_getcsr() & (1u << 15), 1u << 15); // flush to zero
        EXPECT_EQ(fonts.Starts, 1);
        EXPECT_TRUE(module.ModuleID.IsEmpty());
        module.SetModuleID(MStringT<60>("Kestowe"));
        EXPECT_EQ(ModuleText(module.ModuleID), "Kestowe");
        EXPECT_EQ(module.Main(), 0);
    }
    EXPECT_EQ(fonts.Ends, 1);
}

TEST_F(MModuleTest, FailingFontStartDoesNotStopConstruction)
{
    Reports.clear();
    const auto previous = MFatalExceptionSeam::SetObserver([](const MStringT<60>& text) { Reports.push_back(text.GetSTDString()); });
    FakeFonts fonts;
    MModule::SetFontSubsystem(&fonts);
    fonts.Fail = FakeFonts::Failure::Library;
    EXPECT_NO_THROW(MModule());
    EXPECT_TRUE(Reports.empty());
    fonts.Fail = FakeFonts::Failure::Other;
    EXPECT_NO_THROW(MModule());
    MFatalExceptionSeam::SetObserver(previous);
    EXPECT_EQ(Reports, std::vector<std::string>{"SYSTEM EXCEPTION! InitMLibrarySubSystems"});
    EXPECT_EQ(fonts.Starts, 2);
}

TEST_F(MModuleTest, InitializeFillsOnlyWhatIsEmpty)
{
    MModule given;
    given.BundlePath = MStringT<60>("/nowhere/Given.app");
    given.ModuleName = MStringT<60>("Product");
    given.Initialize();
    EXPECT_EQ(ModuleText(given.BundlePath), "/nowhere/Given.app");
    EXPECT_EQ(ModuleText(given.ModuleName), "Product");

    // Outside a bundle the executable's folder stands in for the bundle.
    MModule found;
    found.Initialize();
    const std::filesystem::path folder = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    EXPECT_EQ(ModuleText(found.BundlePath), folder.string());
    EXPECT_EQ(ModuleText(found.ModuleName), folder.filename().string());
    found.Initialize();
    EXPECT_EQ(ModuleText(found.BundlePath), folder.string());
}

TEST_F(MModuleTest, InitializeLoadsTheResourceLibraryOfTheBundle)
{
    MScratchFolder scratch;
    // Bundle paths this long share their text between copies: none of them may be cut in place.
    const std::string applications = "Applications folder with a name long enough to be shared";
    const std::string image = MBuildResourceImage("beside", "1");
    const std::string inside = MBuildResourceImage("inside", "2");
    MScratchFolder::Write(scratch.Home(applications + "/Both.app/Contents/MacOS/Both"), "");
    MScratchFolder::Write(scratch.Home(applications + "/Both.mrf"), image);
    MScratchFolder::Write(scratch.Home(applications + "/Both.app/Contents/Resources/Both.mrf"), inside);
    MScratchFolder::Write(scratch.Home(applications + "/Inner.app/Contents/Resources/Inner.mrf"), inside);
    MScratchFolder::Write(scratch.Home(applications + "/None.app/Contents/MacOS/None"), "");

    const struct
    {
        const char* bundle;
        const char* loaded;
    } cases[] = {{"Both.app", "beside"}, {"Inner.app", "inside"}, {"None.app", nullptr}};
    for (const auto& test : cases)
    {
        MModule module;
        module.BundlePath = MScratchFolder::Library(scratch.Home(applications + "/" + test.bundle));
        const MStringT<60> bundle = module.BundlePath;
        EXPECT_NO_THROW(module.Initialize());
        EXPECT_EQ(module.BundlePath, bundle);
        EXPECT_EQ(ModuleText(module.BundlePath), scratch.Home(applications + "/" + test.bundle));
        MResourceLibrary& library = MGlobalsInstance.ResourceLibrary;
        if (test.loaded)
        {
            EXPECT_EQ(library.GetItemCount(), 1) << test.bundle;
            EXPECT_TRUE(library.Exists(MStringT<60>(test.loaded))) << test.bundle;
        }
        else
            EXPECT_EQ(library.GetItemCount(), 0) << test.bundle;
        // A library that is loaded already is not replaced by the next module's.
        if (test.loaded)
        {
            MModule other;
            other.BundlePath = MScratchFolder::Library(scratch.Home(applications + "/Inner.app"));
            other.Initialize();
            EXPECT_TRUE(library.Exists(MStringT<60>(test.loaded))) << test.bundle;
        }
        MGlobalsInstance.Destroy();
    }
}

TEST_F(MModuleTest, DataPaths)
{
    MScratchFolder scratch;
    const std::string user = scratch.Home("Library/Application Support/Brenmoor");
    const std::string global = scratch.Root("Library/Application Support/Brenmoor");
    MModule module;
    module.ModuleName = MStringT<60>("Mod");

    // A missing user folder with the fallback: the global folder, nothing made for the user.
    EXPECT_EQ(ModuleText(MModule::GetDataPath_User(MStringT<60>("Sub"), 1)), global + "/Sub");
    EXPECT_TRUE(std::filesystem::is_directory(global + "/Sub"));
    EXPECT_FALSE(std::filesystem::exists(user + "/Sub"));
    // Without it the user folder is made.
    EXPECT_EQ(ModuleText(MModule::GetDataPath_User(MStringT<60>("Sub"), 0)), user + "/Sub");
    EXPECT_TRUE(std::filesystem::is_directory(user + "/Sub"));
    EXPECT_EQ(ModuleText(MModule::GetDataPath_User(MStringT<60>("Sub"), 1)), user + "/Sub");
    EXPECT_EQ(ModuleText(MModule::GetDataPath_User(MStringT<60>(), 0)), user);
    EXPECT_EQ(ModuleText(MModule::GetDataPath_Global(MStringT<60>())), global);

    // Module files: the global copy is taken only while the user has none.
    MScratchFolder::Write(global + "/Mod/Settings.xml", "global");
    EXPECT_EQ(ModuleText(module.GetDataPath_File_Global(MStringT<60>("Settings.xml"))), global + "/Mod/Settings.xml");
    const MStringT<60> settings = module.GetDataPath_File_User(MStringT<60>("Settings.xml"), 1);
    EXPECT_EQ(ModuleText(settings), user + "/Mod/Settings.xml");
    EXPECT_EQ(MScratchFolder::Read(user + "/Mod/Settings.xml"), "global");
    MScratchFolder::Write(user + "/Mod/Settings.xml", "mine");
    module.GetDataPath_File_User(MStringT<60>("Settings.xml"), 1);
    EXPECT_EQ(MScratchFolder::Read(user + "/Mod/Settings.xml"), "mine");
    // Nothing to copy, or no copy asked for: only the path.
    EXPECT_EQ(ModuleText(module.GetDataPath_File_User(MStringT<60>("Absent.xml"), 1)), user + "/Mod/Absent.xml");
    EXPECT_FALSE(std::filesystem::exists(user + "/Mod/Absent.xml"));
    MScratchFolder::Write(global + "/Mod/Other.xml", "global");
    module.GetDataPath_File_User(MStringT<60>("Other.xml"), 0);
    EXPECT_FALSE(std::filesystem::exists(user + "/Mod/Other.xml"));

    // Root-level files use the data roots themselves, never ModuleName.
    MScratchFolder::Write(global + "/GPU.xml", "gpu");
    EXPECT_EQ(ModuleText(MModule::GetDataPath_File_Global_RootLevel(MStringT<60>("GPU.xml"))), global + "/GPU.xml");
    EXPECT_EQ(ModuleText(MModule::GetDataPath_File_User_RootLevel(MStringT<60>("GPU.xml"), 1)), user + "/GPU.xml");
    EXPECT_EQ(MScratchFolder::Read(user + "/GPU.xml"), "gpu");
}
