/*
 * Starts GUI modules from prepared sources and checks which style they end up with. A start
 * without a given style takes the package in the global resource library if there is one, and
 * otherwise goes by the settings file and the style files in a scratch folder. The outcome is read
 * from the module's CurrentStyle and StyleSettingsSource and from the settings file left behind.
 * Styles are registered with the singleton that the modules share, and their registration count
 * decides when one is copied or deleted. The last tests drive a textured style directly, without a
 * module choosing it.
 */
#include "mwindows/styles/MWindows.h"

#include "graphics/MFontProcessor.h"
#include "kernel/MGlobals.h"
#include "kernel/MMemoryStream.h"
#include "kernel/MPlatformServices.h"
#include "kernel/MXmlItem.h"
#include "mwindows/core/MCaptionButton.h"
#include "mwindows/core/MControl.h"
#include "mwindows/styles/MTexturedStyle.h"

#include "../../common/MRecordingDrawer.h"
#include "../support/MTestGUI.h"
#include "MBuiltInResources.h"
#include "StylePackageSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

//==============================================================================
// How a GUI module gets its style: the package built into the program, else the style settings
// file "StyleSettingsV13.cfg" with the style files of the style folder; how modules share
// styles; and the textured style's copies for screens of other DPI factors, its inversion, its
// resize grip and its caption-button order.
//==============================================================================

namespace
{
/** Records the texts of message boxes. */
struct MessageBoxes : MPlatformServices
{
    // Installs itself as the platform services for as long as it lives, so a test only has to
    // declare one before the start that is meant to fail. The destructor takes the pointer out
    // again before the object is gone.
    MessageBoxes() { MPlatformServices::Set(this); }
    ~MessageBoxes() override { MPlatformServices::Set(nullptr); }
    void ShowMessageBox(const MStringT<60>& text) override { Texts.push_back(text.GetSTDString()); }
    std::vector<std::string> Texts;
};

// Keeps its texts between tests, so a test clears it before it installs the observer below.
std::vector<std::string> ChoiceFatalTexts;
void RecordChoiceFatal(const MStringT<60>& text)
{
    ChoiceFatalTexts.push_back(text.GetSTDString());
}

class StyleChoiceTest : public stylepackage::FontFixture
{
protected:
    void TearDown() override
    {
        // The resource library is global, and a package left in it would take precedence over the
        // settings and style files that a later test prepares.
        MGlobalsInstance.ResourceLibrary.Clear();
        stylepackage::FontFixture::TearDown();
    }

    /** The program's resource library holds the built-in package as its item "mstyle". */
    static void EmbedBuiltInPackage()
    {
        MMemoryStream image;
        image.Attach(MBuiltInResources::GetData(), MBuiltInResources::GetSize());
        MGlobalsInstance.ResourceLibrary.Load(image);
    }

    /** The built-in package as the style file "Charcoal.mstyle" of the global style folder. */
    void InstallCharcoalFile() const
    {
        // A start that finds no package in the resource library looks for style files here, so
        // tests of the settings file install this one and leave the library empty.
        MScratchFolder::Write(Scratch->Root("Library/Application Support/" + MCompany.GetSTDString() +
                                            "/MTexturedStyles/Charcoal.mstyle"),
                              stylepackage::BuiltInPackage());
    }

    // The flag picks one of the module's two settings files. The tests write and read the one for
    // true, and check both where a start must not create any.
    static std::string SettingsPath(MWindowsModule& module, bool own)
    {
        return module.GetStyleSettingsPath(own).GetSTDString();
    }

    static std::string StyleOfFile(const std::string& path)
    {
        // Joins the root's name and the chosen style, as in "StyleConfiguration Charcoal", so that
        // one comparison covers both.
        MXmlItem item;
        item.Load(MScratchFolder::Library(path));
        return item.GetName().GetSTDString() + " " + item.GetAttribute(MStringAndHashT<24>("Style"), MStringT<60>()).GetSTDString();
    }
};

// Reports its deletion through a flag of the test, because a deleted object can no longer be
// asked. The flag is held by reference and has to outlive the style.
class CountedStyle : public MTestStyle
{
public:
    explicit CountedStyle(bool& destroyed) : Destroyed(destroyed) {}
    ~CountedStyle() override { Destroyed = true; }
    void Initialize(MWindowsModule& module) override
    {
        ++Initializations;
        MStyle::Initialize(module);
    }
    bool& Destroyed;
    int Initializations = 0;
};
} // namespace

//==============================================================================
// The module and the singleton

TEST(MWindowsModuleTest, ModulesShareOneSingletonThatTheLastOneDeletes)
{
    // A singleton left alive by an earlier test would spoil the counts below, so the test stops at
    // once in that case.
    ASSERT_EQ(MWindows::Instance, nullptr);
    MScratchFolder scratch;
    // Held by pointer so that the test can end this module at a chosen moment, after the second
    // one has come and gone.
    auto first = std::make_unique<MWindowsModule>();
    MWindows* windows = MWindows::Instance;
    ASSERT_NE(windows, nullptr);
    {
        // Raises the count to 2; the end of this block brings it back to 1, which must not delete
        // the singleton.
        MWindowsModule second;
        EXPECT_EQ(MWindows::Instance, windows);
        EXPECT_EQ(windows->ModuleCount.load(), 2);
    }
    EXPECT_EQ(MWindows::Instance, windows) << "one module still counts on it";
    first.reset();
    EXPECT_EQ(MWindows::Instance, nullptr);
}

TEST(MWindowsModuleTest, AGivenStyleIsRegisteredInitialisedAndDeletedWhenTheModuleCloses)
{
    MScratchFolder scratch;
    MWindowsModule module;
    bool destroyed = false;
    auto* style = new CountedStyle(destroyed);
    // The module takes over the style: the test never deletes it, and closing the module does.
    module.InitMWindows(nullptr, style, new MTestWindowSystem());
    ASSERT_NE(module.GetRootControl(), nullptr);
    EXPECT_TRUE(module.GetRootControl()->Flags.IsRoot);
    EXPECT_EQ(module.CurrentStyle, style);
    EXPECT_EQ(style->RegistrationCount.load(), 1);
    EXPECT_EQ(style->Module, &module);
    EXPECT_EQ(style->Initializations, 1);
    // With a root control and a style in place, a further start changes neither, and the style is
    // not initialised a second time.
    module.InitMWindows(nullptr, nullptr, nullptr);
    EXPECT_EQ(module.CurrentStyle, style) << "a second start keeps the style (and the window system)";
    EXPECT_EQ(style->Initializations, 1);
    // Releases the only registration, so the count falls from 1 to 0 and the style is deleted.
    module.CloseMWindows();
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(module.CurrentStyle, nullptr);
    EXPECT_EQ(module.GetRootControl(), nullptr);
    // The singleton can still be used here, because closing the GUI does not end the module that
    // counts on it.
    EXPECT_EQ(MWindows::Instance->GetStyles().Count, 0);
}

TEST(MWindowsModuleTest, AStyleRegisteredTwiceIsListedOnceAndDeletedWithItsLastRegistration)
{
    MTestGUI gui;
    bool destroyed = false;
    auto* style = new CountedStyle(destroyed);
    gui.Windows.RegisterStyle(*style);
    // Adds to the registration count but not to the list, so it takes two releases to reach 0 and
    // delete the style.
    gui.Windows.RegisterStyle(*style);
    EXPECT_EQ(gui.Windows.GetStyles().Count, 1);
    gui.Windows.ReleaseStyle(*style);
    EXPECT_FALSE(destroyed);
    gui.Windows.ReleaseStyle(*style);
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(gui.Windows.GetStyles().Count, 0) << "no entry is left to a deleted style";
}

namespace
{
// Throws from InitializeControl only when armed. It starts unarmed so that the window can be built
// and shown as usual, and the failure then falls into the update of the style.
class ArmedChild : public MControl
{
public:
    using MControl::MControl;
    void InitializeControl() override
    {
        if (Armed)
            throw std::runtime_error("broken");
        MControl::InitializeControl();
    }
    bool Armed = false;
};
} // namespace

TEST(MWindowsModuleTest, UpdateStyleRestoresFlushingWhenAWindowThrows)
{
    MTestGUI gui;
    MControl& window = gui.MakeWindow("w", MVector2DT<int>(100, 100));
    auto* child = new ArmedChild(window, "child");
    gui.Show(window);
    child->Armed = true;
    MTestStyle other;
    ChoiceFatalTexts.clear();
    const auto previous = MFatalExceptionSeam::SetObserver(&RecordChoiceFatal);
    gui.Windows.UpdateStyle(other);
    MFatalExceptionSeam::SetObserver(previous);
    // The value is static. If the exception skipped the step that restores it, it would stay
    // changed for the rest of the process.
    EXPECT_EQ(MWindows::FlushMessagesEnabled, 1);
    EXPECT_EQ(ChoiceFatalTexts, std::vector<std::string>{"SYSTEM EXCEPTION! MWindows::UpdateStyle"});
}

//==============================================================================
// The choice of style

TEST_F(StyleChoiceTest, StartingWithoutArgumentsTakesTheBuiltInPackageAndNeverTouchesTheSettings)
{
    EmbedBuiltInPackage();
    MWindowsModule module;
    MXmlItem definition(MStringT<60>("mstyle"));
    // With a Resize of 2 a standard length of 8 becomes 16, which shows below that the definition
    // reached the style.
    definition.SetAttribute(MStringAndHashT<24>("Resize"), MVariant(MStringT<60>("2")));
    module.InitMWindows(&definition, nullptr, new MTestWindowSystem());
    auto* style = dynamic_cast<MTexturedStyle*>(module.CurrentStyle);
    ASSERT_NE(style, nullptr);
    EXPECT_TRUE(style->LibraryGiven);
    EXPECT_EQ(style->RegistrationCount.load(), 1);
    EXPECT_EQ(style->ConvertStandardX(8), 16) << "the definition was merged into the package";
    // The source is 0 when the settings were not consulted. Later tests see 1 when the module's
    // own file was read and -1 when that file is missing or damaged.
    EXPECT_EQ(module.StyleSettingsSource, 0);
    EXPECT_FALSE(std::filesystem::exists(SettingsPath(module, true)));
    EXPECT_FALSE(std::filesystem::exists(SettingsPath(module, false)));
}

TEST_F(StyleChoiceTest, AModuleWhoseWindowsAreNeverShownTakesTheBuiltInPackageWithoutItsImages)
{
    EmbedBuiltInPackage();
    // The pixels of the images of the button's and the knob's painters.
    const auto pixels = [](MTexturedStyle& style) {
        // Widened before the multiplication, so the product of two int sizes cannot overflow.
        std::vector<long long> found;
        for (MTexturedPainters::ControlPainter* painter : {&style.Button.Image, &style.Knob.Image})
            for (const MTexturedPainters::Painter& state : painter->Painters)
                for (const auto& image : state.Images)
                    found.push_back(static_cast<long long>(image->Bitmap.GetWidth()) * image->Bitmap.GetHeight());
        return found;
    };
    MWindowsModule shown;
    shown.InitMWindows(nullptr, nullptr, new MTestWindowSystem());
    MWindowsModule hidden;
    // Has to be set before the start, which decides there whether the images are loaded. Such a
    // module also starts without a window system.
    hidden.WindowsNeverShown = true;
    hidden.InitMWindows(nullptr, nullptr, nullptr);
    auto* painted = dynamic_cast<MTexturedStyle*>(shown.CurrentStyle);
    auto* unpainted = dynamic_cast<MTexturedStyle*>(hidden.CurrentStyle);
    ASSERT_NE(painted, nullptr);
    ASSERT_NE(unpainted, nullptr);
    // Both modules use the same package, yet they must not share a style: the shown one would
    // otherwise be handed a style without images.
    ASSERT_NE(painted, unpainted);
    EXPECT_TRUE(painted->LoadsImages);
    EXPECT_FALSE(unpainted->LoadsImages);
    const std::vector<long long> whole = pixels(*painted), none = pixels(*unpainted);
    // Equal sizes matter for the checks that follow. all_of holds for an empty range too, but the
    // any_of on the first list proves that list is not empty, and so the second is not either.
    ASSERT_EQ(whole.size(), none.size()) << "the same painters, each with its images";
    EXPECT_TRUE(std::any_of(whole.begin(), whole.end(), [](long long count) { return count > 1; }));
    EXPECT_TRUE(std::all_of(none.begin(), none.end(), [](long long count) { return count <= 1; })) << "at most a transparent pixel each";
    // Metrics must not depend on the loaded images, so that a hidden module lays out its controls
    // just as a shown one does.
    for (int metric = 0; metric < MStyleMetrics::Count; ++metric)
        EXPECT_EQ(unpainted->GetMetrics(static_cast<MStyleMetrics::Enum>(metric)), painted->GetMetrics(static_cast<MStyleMetrics::Enum>(metric)))
            << metric;
}

TEST_F(StyleChoiceTest, ThePackageBuiltIntoTheProgramLendsItsFontFilesAndMeasuresAsACopiedPackage)
{
    // The fonts of each style: whether their file was copied, and their metrics with a text's width.
    const auto fonts = [](MWindowsModule& module, std::vector<long long>& copied) {
        // Returns one text for each font and appends to the second argument the size of the font
        // data held by each processor that is not marked as shared.
        auto* style = dynamic_cast<MTexturedStyle*>(module.CurrentStyle);
        std::vector<std::string> measures;
        if (!style)
            return measures;
        for (MFont& font : style->Fonts)
        {
            if (!font.Processor)
            {
                // Keeps the place of a font without a processor, so the list still has one entry
                // for each standard font and the two modules can be compared entry by entry.
                measures.push_back("none");
                continue;
            }
            if (!font.Processor->Shared)
                copied.push_back(font.Processor->FontData.GetSize());
            measures.push_back(std::to_string(font.Processor->LineHeight) + " " + std::to_string(font.Processor->Ascent) + " " +
                               std::to_string(font.Processor->Descent) + " " + std::to_string(font.GetTextWidth(MStringT<60>("Settings: 12 Plugins"))));
        }
        return measures;
    };
    // The program's own image, as the program embeds it.
    MModuleResourceBuffer = MBuiltInResources::GetData();
    // The address and this size are set before the package is loaded, so that its fonts can be
    // read from the program's own image. Both are taken back before the second half of the test.
    MModuleResourceBufferSize = static_cast<int64_t>(MBuiltInResources::GetSize());
    EmbedBuiltInPackage();
    std::vector<long long> lent, copied;
    MWindowsModule builtIn;
    builtIn.WindowsNeverShown = true;
    builtIn.InitMWindows(nullptr, nullptr, nullptr);
    const std::vector<std::string> fromProgram = fonts(builtIn, lent);
    // Closed before the globals and the library are cleared, because the fonts of this style read
    // their bytes where the program holds them.
    builtIn.CloseMWindows();
    MModuleResourceBuffer = nullptr;
    MModuleResourceBufferSize = 0;
    // With the package still in the library, the second module would take it again and never open
    // the style file.
    MGlobalsInstance.ResourceLibrary.Clear();
    // The same package as a style file, whose bytes go with its style.
    InstallCharcoalFile();
    MWindowsModule fromFile;
    fromFile.WindowsNeverShown = true;
    fromFile.InitMWindows(nullptr, nullptr, nullptr);
    EXPECT_EQ(fonts(fromFile, copied), fromProgram);
    ASSERT_EQ(fromProgram.size(), static_cast<size_t>(MStdFont::Count));
    // Guards the all_of checks below, which would hold for empty lists without showing anything.
    ASSERT_FALSE(lent.empty()) << "the package brings fonts of its own";
    EXPECT_TRUE(std::all_of(lent.begin(), lent.end(), [](long long size) { return size == 0; })) << "read where the program holds them";
    ASSERT_EQ(copied.size(), lent.size());
    EXPECT_TRUE(std::all_of(copied.begin(), copied.end(), [](long long size) { return size > 0; })) << "copied from a file's package";
}

TEST_F(StyleChoiceTest, AMissingPackageNamedByTheSettingsGivesCharcoalWhichIsSavedBack)
{
    InstallCharcoalFile();
    MWindowsModule module;
    // Only Charcoal is installed, so the style named here cannot be found. The module is
    // constructed first because it supplies the path of the file.
    MScratchFolder::Write(SettingsPath(module, true), "<StyleConfiguration Style=\"Velvet\" InvertColors=\"0\"/>");
    module.InitMWindows(nullptr, nullptr, new MTestWindowSystem());
    auto* style = dynamic_cast<MTexturedStyle*>(module.CurrentStyle);
    ASSERT_NE(style, nullptr);
    EXPECT_EQ(style->StyleName.GetSTDString(), "Charcoal");
    // The module's own file was well-formed and was read, so it counts as the source even though
    // the style it names is missing.
    EXPECT_EQ(module.StyleSettingsSource, 1);
    EXPECT_FALSE(module.StyleSettingsUnsaved);
    // The replacement did not mark the settings as unsaved; it is after this explicit save that
    // the file is checked for the new name.
    module.SaveStyleSettings(-1);
    EXPECT_EQ(StyleOfFile(SettingsPath(module, true)), "StyleConfiguration Charcoal");
    const std::string check = "xmllint --noout '" + SettingsPath(module, true) + "'";
    EXPECT_EQ(std::system(check.c_str()), 0);
}

TEST_F(StyleChoiceTest, ADamagedOrMissingSettingsFileGivesTheDefaultsAndIsWrittenAfresh)
{
    InstallCharcoalFile();
    // The null pointer stands for having no file at all.
    for (const char* content : std::vector<const char*>{"<StyleConfiguration Style=", "\x01\x02 not xml", nullptr})
    {
        MWindowsModule module;
        // The previous round left a file behind. Removing a path that does not exist is no error,
        // so the first round passes here too.
        std::filesystem::remove(SettingsPath(module, true));
        if (content != nullptr)
            MScratchFolder::Write(SettingsPath(module, true), content);
        module.InitMWindows(nullptr, nullptr, new MTestWindowSystem());
        auto* style = dynamic_cast<MTexturedStyle*>(module.CurrentStyle);
        ASSERT_NE(style, nullptr);
        EXPECT_EQ(module.StyleSettingsSource, -1);
        EXPECT_EQ(style->ConvertStandardX(100), 100) << "Resize 1";
        // No save is asked for here: unlike a missing style, a file that could not be read is
        // replaced during the start itself.
        EXPECT_EQ(StyleOfFile(SettingsPath(module, true)), "StyleConfiguration Charcoal") << "written afresh";
    }
}

TEST_F(StyleChoiceTest, WithoutAnyStyleTheStartFailsWithTheMessageInTheErrorBox)
{
    // Declared before the start so that the error text is caught here, and before the module so
    // that it outlives it.
    MessageBoxes boxes;
    MWindowsModule module;
    // Neither a package nor a style file was prepared. The failure is both shown in a box and
    // thrown to the caller.
    EXPECT_THROW(module.InitMWindows(nullptr, nullptr, new MTestWindowSystem()), MException);
    EXPECT_EQ(boxes.Texts, std::vector<std::string>{
                               "Could not initialize the GUI subsystem.\n\nError: No styles are available. Please reinstall "
                               "the software."});
    // A failed start leaves no half-built state behind: the root control and the style are null,
    // as they are after closing.
    EXPECT_EQ(module.GetRootControl(), nullptr);
    EXPECT_EQ(module.CurrentStyle, nullptr);
}

TEST_F(StyleChoiceTest, ModulesWithEqualSettingsShareAStyleAndAChangeCopiesIt)
{
    InstallCharcoalFile();
    MWindowsModule first;
    MScratchFolder::Write(SettingsPath(first, true), "<StyleConfiguration Style=\"Charcoal\" Resize=\"1\"/>");
    first.InitMWindows(nullptr, nullptr, new MTestWindowSystem());
    MWindowsModule second;
    // Finds a registered style with the same configuration and adds a registration to it, so no
    // second style is loaded.
    second.InitMWindows();
    MStyle* shared = first.CurrentStyle;
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(second.CurrentStyle, shared);
    EXPECT_EQ(shared->RegistrationCount.load(), 2);

    // Two modules hold the style, so changing it in place would alter both. The call moves one
    // registration to a copy, taking the original from 2 to 1, and the caller has to store the
    // returned pointer itself.
    MStyle* copy = MWindows::Instance->PrepareChangeStyle(*shared);
    ASSERT_NE(copy, shared);
    second.CurrentStyle = copy;
    EXPECT_EQ(shared->RegistrationCount.load(), 1);
    EXPECT_EQ(copy->RegistrationCount.load(), 1);
    MXmlItem configuration;
    shared->SaveConfiguration(configuration);
    EXPECT_TRUE(copy->IsSameConfiguration(configuration));
    // The copy keeps the module of the original, although it is the second module that now uses
    // it.
    EXPECT_EQ(copy->Module, &first);
    EXPECT_EQ(MWindows::Instance->PrepareChangeStyle(*copy), copy) << "held once: changed in place";
    EXPECT_EQ(MWindows::Instance->GetStyles().Count, 2);
}

//==============================================================================
// The textured style: per-screen copies, inversion, grip, caption-button order

TEST_F(StyleChoiceTest, AWindowOnAScreenOfTwiceTheDPIGetsOneCopyWithDoubledResize)
{
    MTestGUI gui;
    MTexturedStyle style;
    stylepackage::InitializeBuiltIn(style, gui.Module, "1.5");
    EmbedBuiltInPackage(); // where the copies find the package again
    MControl& plain = gui.MakeWindow("plain", MVector2DT<int>(100, 100));
    MControl& sharp = gui.MakeWindow("sharp", MVector2DT<int>(100, 100));
    MControl& sharper = gui.MakeWindow("sharper", MVector2DT<int>(100, 100));
    // Two windows get the same factor, so that the second one can show whether the copy made for
    // the first is reused.
    gui.System->ChangeDPI(sharp, 2.0);
    gui.System->ChangeDPI(sharper, 2.0);

    EXPECT_EQ(style.GetStyleForWindow(plain), &style);
    auto* copy = dynamic_cast<MTexturedStyle*>(style.GetStyleForWindow(sharp));
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy, &style);
    EXPECT_DOUBLE_EQ(copy->DPIFactor, 2.0);
    // 10 times Resize 1.5 times DPI factor 2 gives 30, while the original style still gives 15
    // below.
    EXPECT_EQ(copy->ConvertStandardX(10), 30) << "Resize 1.5 doubled";
    EXPECT_EQ(style.GetStyleForWindow(sharper), copy);
    EXPECT_EQ(style.DerivedStyles.size(), 1u);
    EXPECT_EQ(style.Configuration.GetAttribute(MStringAndHashT<24>("Resize"), MStringT<60>()).GetSTDString(), "1.5")
        << "the stored configuration is unchanged";
    EXPECT_EQ(style.ConvertStandardX(10), 15);

    // The copies were derived from the style as it stood before, so they go when it is initialised
    // again; copy is not used after this.
    style.Initialize(gui.Module);
    EXPECT_TRUE(style.DerivedStyles.empty()) << "a new initialisation drops the copies";
}

TEST_F(StyleChoiceTest, CopiesOfAStyleWithAHandedOverPackageShareItAndOnlyTheStyleDeletesIt)
{
    EmbedBuiltInPackage();
    MWindowsModule module;
    // The module takes the window system over, but the test keeps the pointer to change the DPI of
    // a window later.
    auto* system = new MTestWindowSystem();
    module.InitMWindows(nullptr, nullptr, system);
    auto* style = dynamic_cast<MTexturedStyle*>(module.CurrentStyle);
    ASSERT_NE(style, nullptr);
    auto* window = new MControl(*module.GetRootControl(), "w");
    window->Size = MVector2DT<int>(100, 100);
    window->CreateSystemWindow("w", false, MVector2DT<int>(0, 0), window->Size, nullptr, false, false);
    system->ChangeDPI(*window, 2.0);
    auto* copy = dynamic_cast<MTexturedStyle*>(style->GetStyleForWindow(*window));
    ASSERT_NE(copy, style);
    // The same address, not equal contents: the copy reads from the package that was handed to the
    // original and must not delete it.
    EXPECT_EQ(&copy->GetResources(), &style->GetResources());
    EXPECT_EQ(copy->ConvertStandardX(10), 20);
    EXPECT_EQ(style->ConvertStandardX(10), 10);
    // The window is a child of the module's root control, so it is deleted while that still
    // exists.
    delete window;
    // Closing deletes the style, its copy and the package once (the address sanitizer watches).
    module.CloseMWindows();
}

TEST_F(StyleChoiceTest, InversionFollowsTheStatePainterAndKindsWithoutPainterFollowTheirParent)
{
    MTestGUI gui;
    MTexturedStyle style;
    stylepackage::InitializeBuiltIn(style, gui.Module, "1");
    MControl parent(gui.Root(), "parent");
    parent.Flags.Inverted = true;
    MControl label(parent, "label");
    label.ControlType = MControlType::Static;
    style.SetupControlInversion(label);
    EXPECT_TRUE(label.Flags.Inverted);
    // The label took the inversion over as a value. The change in the parent reaches it when
    // painting is prepared, without another call to SetupControlInversion.
    parent.Flags.Inverted = false;
    style.PreparePainting(label);
    EXPECT_FALSE(label.Flags.Inverted);

    MControl kept(parent, "kept");
    kept.ControlType = MControlType::Button;
    // With this flag the control's own value stands, whatever its painter or its parent would
    // give.
    kept.Flags.KeepInversion = true;
    kept.Flags.Inverted = true;
    style.SetupControlInversion(kept);
    EXPECT_TRUE(kept.Flags.Inverted) << "a control that keeps its inversion is left alone";
}

TEST_F(StyleChoiceTest, AResizableTopLevelWindowGetsTheGripInItsCorner)
{
    // For a line width of 1 the lower bound would be 1 + 5 = 6, so the 9 comes from the border. In
    // the third case the border is small and the bound decides: 4 + 5 = 9.
    EXPECT_EQ(MTexturedStyle::GetResizeGripOffset(MVector2DT<int>(8, 6), 1), 9);
    EXPECT_EQ(MTexturedStyle::GetResizeGripOffset(MVector2DT<int>(8, 6), 0), 9) << "a line width of 0 counts as 1";
    EXPECT_EQ(MTexturedStyle::GetResizeGripOffset(MVector2DT<int>(2, 2), 4), 9) << "at least the line width plus 5";

    MTestGUI gui;
    MTexturedStyle style;
    stylepackage::InitializeBuiltIn(style, gui.Module, "1");
    MControl& window = gui.MakeWindow("w", MVector2DT<int>(200, 100));
    window.ControlType = MControlType::Window;
    window.WindowFlags.ResizableX = true;
    // One resizable direction is enough for the grip to appear.
    window.WindowFlags.ResizableY = false;
    // Raised to at least 1, as GetResizeGripOffset does with a line width of 0, so the expected
    // points agree with the painted ones.
    const int l = std::max(style.CaptionPainters[MTexturedStyle::CaptionWindow].Body.GetNormal().LineWidth, 1);
    const int o = MTexturedStyle::GetResizeGripOffset(style.Kinds[MControlType::Window].Border, l);
    MRecordingDrawer drawer;
    style.PaintBackground(window, drawer);
    // The left end of the grip's lower edge in the 200 by 100 window. With l = 1 and o = 9 the
    // triangle would have the points (190, 97), (197, 97) and (197, 90): a right angle in the
    // corner and two legs of 7.
    const std::string corner = [&](int x, int y) { return MRecordingDrawer::Text(MVector2DT<int>(x, y)); }(199 - o, 98 - l);
    EXPECT_EQ(drawer.CallsOf("FillTriangle"),
              std::vector<std::string>{"FillTriangle " + corner + " " + MRecordingDrawer::Text(MVector2DT<int>(198 - l, 98 - l)) +
                                       " " + MRecordingDrawer::Text(MVector2DT<int>(198 - l, 99 - o)) + " " +
                                       MRecordingDrawer::Text(MColor(0, 0, 0, 255)) + " " +
                                       MRecordingDrawer::Text(MColorOp::AlphaBlend)});

    window.WindowFlags.ResizableX = false;
    // A fresh drawer, since the first one still holds the triangle of the resizable window.
    MRecordingDrawer fixed;
    style.PaintBackground(window, fixed);
    EXPECT_TRUE(fixed.CallsOf("FillTriangle").empty()) << "no grip on a window that cannot be resized";
}

TEST(MTexturedBackgroundTest, CaptionButtonsAreOrderedAscendingAndStably)
{
    const auto make = [](const char* id) { return std::make_unique<MCaptionButton>(id, false, MTypeStorage<char, char>()); };
    auto pa = make("a"), pb = make("b"), pc = make("c"), pd = make("d");
    MCaptionButton &a = *pa, &b = *pb, &c = *pc, &d = *pd;
    a.Order = 10;
    b.Order = 0;
    c.Order = -100;
    d.Order = 0;
    // b and d have the same Order and must keep this sequence, which a sort that is not stable
    // would not guarantee. From -100, 0, 0 and 10 the result is c, b, d, a.
    std::vector<MCaptionButton*> buttons{&a, &b, &c, &d};
    MTexturedStyle::SortCaptionButtons(buttons);
    EXPECT_EQ(buttons, (std::vector<MCaptionButton*>{&c, &b, &d, &a}));
}
