/*
 * Drives the style configuration window as a user would and checks what reaches the style. The
 * fixture loads the built-in package into the global resource library, configures a textured style
 * that records each configuration it is given, and opens the window on it. Tests then write the
 * window's edited fields, call its change or cancel handler, and read the result from the recorded
 * configuration or from the style itself. Presets come from a stub that replaces the store factory
 * and has to be installed before the window is opened. The last tests compare pictures of the
 * window and of a preset preview with goldens.
 */
#include "mwindows/styles/MTexturedStyleConfiguration.h"

#include "kernel/MGlobals.h"
#include "kernel/MMemoryStream.h"
#include "kernel/MStringAndHash.h"
#include "kernel/MXmlItem.h"
#include "mwindows/controls/MColorEditor.h"
#include "mwindows/controls/MSelector.h"
#include "mwindows/core/MCaptionButton.h"

#include "../controls/ControlsTestSupport.h"
#include "../controls/DialogTestSupport.h"
#include "../../common/GoldenImage.h"
#include "MBuiltInResources.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

//==============================================================================
// The style configuration window on the built-in package "Charcoal": the scale it starts at,
// the variant grid, what each change writes into the style's configuration, presets from a
// stand-in store, Cancel, a shared style, and the colour-scheme preview.
//==============================================================================

namespace
{
/** The textured style, remembering the last configuration it loaded. */
class RecordingStyle : public MTexturedStyle
{
public:
    // The item is copied before the base class sees it, because it belongs to the caller and may
    // be gone when a test looks; in Configure it is a local variable.
    void LoadConfiguration(MXmlItem& item) override
    {
        Last = std::make_unique<MXmlItem>();
        *Last += item;
        MTexturedStyle::LoadConfiguration(item);
    }
    std::string LastAttribute(const char* key) const
    {
        return Last && Last->HasAttribute(MStringAndHashT<24>(MStringT<60>(key)))
                   ? Last->GetAttribute().GetString().GetSTDString()
                   : "<none>";
    }
    std::unique_ptr<MXmlItem> Last;
};

/** A preset store standing in for the preset manager: no presets, a loaded event to fire. */
class StubStore : public MPresetStore
{
public:
    void Initialize(MPresetBase& base, const MStringT<60>& product, MControl*, const MStringT<60>&) override
    {
        Base = &base;
        Product = product.GetSTDString();
    }
    void LoadXML() override {}
    // The stub holds no presets, so each index fails in the same way.
    void GetItemExtracted(int, MXmlItem&) override { throw MException::General("Preset hasn't been found."); }
    MCaptionButton* CreateCaptionButton(MControl&, int, bool, bool, bool) override { return nullptr; }
    void CreateCaptionButtonsCopyPaste(MControl&) override {}
    MEvent<MOnNotifyParams>& GetLoadedEvent() override { return Loaded; }
    MControl* GetPresetWindow() override { return PresetWindow; }

    /** Loads the preset into the base and fires the loaded event, as the manager does. */
    void Load(MXmlItem& preset)
    {
        // The base takes the preset first, so handlers of the event find it already loaded.
        // ExecuteImmediately runs them before Load returns, and a test can check the outcome on
        // the next line.
        Base->LoadPreset(preset, nullptr);
        MOnNotifyParams params;
        Loaded.ExecuteImmediately(params);
    }

    // Set by Initialize and not owned. Load uses it unchecked, so a window must have initialised
    // the store before a test calls Load.
    MPresetBase* Base = nullptr;
    // Null means that no preset window is open; a test sets it to pretend that one is.
    MControl* PresetWindow = nullptr;
    std::string Product;
    MEvent<MOnNotifyParams> Loaded;
};

class MTexturedStyleConfigurationTest : public MDialogTest
{
protected:
    // The base class comes first because the scratch folder is used below. The library must hold
    // the package before Configure loads the style.
    void SetUp() override
    {
        MDialogTest::SetUp();
        // The package stays available, so that the style can load its configuration again.
        MMemoryStream image;
        image.Attach(MBuiltInResources::GetData(), MBuiltInResources::GetSize());
        MGlobalsInstance.ResourceLibrary.Load(image);
        // The style looks for variants in a scratch folder that starts empty, so a test sees
        // exactly the variants it adds with AddVariant.
        Recording.ResourcePath = MScratchFolder::Library(Scratch->Home("styles"));
        std::filesystem::create_directories(Scratch->Home("styles"));
        Configure(Recording, "1");
    }

    void TearDown() override
    {
        // The window goes before the base class tears down what it was opened on. Deleting null is
        // harmless, which covers tests that never opened a window or already deleted it. The
        // library is global and is emptied last, so nothing carries over to the next test.
        delete Configuration;
        MDialogTest::TearDown();
        MGlobalsInstance.ResourceLibrary.Clear();
    }

    // Loads a configuration holding only the scale and then initialises the style with it. The
    // order matters, since the scale has to be known when the style is initialised.
    void Configure(MTexturedStyle& style, const char* resize)
    {
        MXmlItem configuration("StyleConfiguration");
        configuration.SetAttribute("Resize", MVariant(MStringT<60>(resize)));
        style.LoadConfiguration(configuration);
        style.Initialize(Gui.Module);
    }

    /** A style file of the name holding the built-in package. */
    void AddVariant(const std::string& name)
    {
        // Each variant is a copy of the same package under another name, so all variants have the
        // same colours of their own. The loop copies blocks until Read returns zero or less.
        MStream& package = MGlobalsInstance.ResourceLibrary.Get(MStringT<60>("mstyle")).GetStream();
        std::string bytes;
        char block[65536];
        for (long long read; (read = package.Read(block, sizeof block)) > 0;)
            bytes.append(block, static_cast<size_t>(read));
        MScratchFolder::Write(Scratch->Home("styles/" + name + ".mstyle"), bytes);
    }

    // Keeps the window in Configuration for TearDown to delete. A test that opens a second one
    // must delete the first and reset the pointer, as the variant grid test does.
    MTexturedStyleConfiguration& Open()
    {
        Configuration = static_cast<MTexturedStyleConfiguration*>(Recording.ShowConfiguration(*Window));
        return *Configuration;
    }

    // A member of the fixture, so it outlives the window, which TearDown deletes.
    RecordingStyle Recording;
    MTexturedStyleConfiguration* Configuration = nullptr;
};

MXmlItem& Set(MXmlItem& item, const char* key, const char* value)
{
    item.SetAttribute(MStringAndHashT<24>(MStringT<60>(key)), MVariant(MStringT<60>(value)));
    return item;
}
} // namespace

// Looks up the scale for a factor and compares its name, including factors that lie between
// scales, beyond both ends or are not numbers.
TEST(MTexturedStyleSizesTest, AFactorChoosesTheFirstScaleNotBelowIt)
{
    struct Case
    {
        double Factor;
        const char* Name;
    };
    // A factor a hair above a scale still counts as that scale: 0.604 gives 60%, while 0.605 moves
    // on to 70%. Below the range the smallest scale is taken, so -2 gives 60%. Where no scale is
    // large enough, as for 3.5, 1e300 and NaN, the answer is 100% and not the largest scale.
    const Case cases[] = {{1.3, "140%"},  {3.5, "100%"}, {0.5, "60%"},   {1.0, "100%"}, {0.605, "70%"},
                          {0.604, "60%"}, {3.0, "300%"}, {2.01, "250%"}, {-2, "60%"},   {1e300, "100%"},
                          {std::numeric_limits<double>::quiet_NaN(), "100%"}};
    for (const Case& c : cases)
        EXPECT_STREQ(MTexturedStyleSizes::Names[MTexturedStyleSizes::IndexOfFactor(c.Factor)], c.Name) << c.Factor;
}

TEST_F(MTexturedStyleConfigurationTest, TheWindowOpensAtTheStylesScaleWithItsColoursAndSwitches)
{
    // The style is changed before Open, because the window takes over its values when it is
    // created. 1.3 is deliberately not one of the scales on offer.
    Recording.Resize = 1.3;
    Recording.ConfiguredMainColors[2] = MColor(1, 2, 3, 4);
    Recording.InvertColors = true;
    MTexturedStyleConfiguration& window = Open();
    EXPECT_EQ(window.ID.GetSTDString(), "MBaseStyleConfiguration");
    EXPECT_EQ(window.GetCaptionText().GetSTDString(), "Style configuration");
    EXPECT_EQ(window.GetMainStyle(), &Recording);
    EXPECT_TRUE(window.WindowFlags.AutoSaveState);
    EXPECT_FALSE(window.WindowFlags.SaveWindowSize);
    EXPECT_EQ(window.SizeValue.GetString().GetSTDString(), "140%");
    EXPECT_EQ(window.ColorButtons[2]->Color.Get(), MColor(1, 2, 3, 4)) << "the button is bound to the edited colour";
    EXPECT_EQ(window.ColorButtons[2]->ID.GetSTDString(), "maincoloreditor2");
    EXPECT_EQ(window.EditedInvertColors, 1);
    EXPECT_EQ(window.Presets.GetProductName().GetSTDString(), "StyleSettings_") << "no variant files";
    // The snapshot keeps the style's own 1.3 although the window shows 140%, so cancelling can
    // bring back the exact factor.
    EXPECT_EQ(window.Snapshot.GetAttribute("Resize", MStringT<60>()).GetSTDString(), "1.3");
}

TEST_F(MTexturedStyleConfigurationTest, TheVariantGridHasTheSquareRootOfTheVariantsAsColumnsUpToFour)
{
    struct Case
    {
        int Variants;
        int Columns;
    };
    int made = 0;
    // The square root of 20 is about 4.47, and four columns are expected; without variants there
    // is still one column.
    for (const Case& c : {Case{0, 1}, Case{1, 1}, Case{9, 3}, Case{20, 4}})
    {
        // The files stay from case to case, so only the missing ones are added: none, 1, 8 and 11.
        // The first is named in lower case to test the search for the current style, the others
        // run from VariantB to VariantT.
        for (; made < c.Variants; ++made)
            AddVariant(made == 0 ? "charcoal" : "Variant" + std::string(1, static_cast<char>('A' + made)));
        MTexturedStyleConfiguration& window = Open();
        EXPECT_EQ(window.Styles->Columns, c.Columns) << c.Variants;
        EXPECT_EQ(window.Styles->Items.Count, c.Variants);
        if (c.Variants > 0)
        {
            EXPECT_EQ(window.GetSelectedStyleName().GetSTDString(), "charcoal") << "found without regard to case";
        }
        delete Configuration;
        // Without the reset, TearDown would delete the last window a second time.
        Configuration = nullptr;
    }
}

TEST_F(MTexturedStyleConfigurationTest, ChangesWriteTheChoicesAndAnotherVariantTakesItsOwnColours)
{
    AddVariant("Charcoal");
    AddVariant("Slate");
    Recording.ColorScheme = 0;
    // Remembered before the window changes colour 0. Slate is a copy of the same package, so this
    // is also the colour expected after switching to it.
    const MColor packageBackground = Recording.ConfiguredMainColors[0];
    MTexturedStyleConfiguration& window = Open();
    EXPECT_EQ(window.Presets.GetProductName().GetSTDString(), "StyleSettings_Charcoal");

    window.EditedColors[0] = MColor(10, 20, 30, 255);
    window.EditedEnableUpperCase = 0;
    // The argument is an index into the scales, not a factor: 5 gives 1.2 below, and other tests
    // use 6 for 1.4 and 9 for 2.0.
    window.SizeValue.SetAvailableValue(5);
    MOnNotifyParams params;
    window.OnStyleSettingsChange(params);
    EXPECT_EQ(Recording.ConfiguredMainColors[0], MColor(10, 20, 30, 255));
    EXPECT_DOUBLE_EQ(Recording.Resize, 1.2);
    EXPECT_FALSE(Recording.EnableUpperCase);
    EXPECT_EQ(Recording.LastAttribute("Style"), "Charcoal");
    // The missing attribute shows that an ordinary change keeps the edited colours and does not
    // ask the style for its defaults.
    EXPECT_EQ(Recording.LastAttribute("SetDefaultColors"), "<none>");

    // This edit is never applied by a handler. It is there to show that choosing another variant
    // discards it instead of writing it out.
    window.EditedColors[1] = MColor(1, 1, 1, 255);
    window.Styles->SetSelected(MTypeStorage<int, int>(1), true);
    // The selection is reported through the event queue, so the style changes only once the queue
    // has run.
    MEventProcessor::Global.ExecuteEvents();
    EXPECT_EQ(Recording.LastAttribute("Style"), "Slate");
    EXPECT_EQ(Recording.LastAttribute("SetDefaultColors"), "1");
    EXPECT_NE(Recording.LastAttribute("MainColor1"), MColor(1, 1, 1, 255).GetString().GetSTDString())
        << "a variant change does not write the edited colours";
    EXPECT_EQ(Recording.StyleName.GetSTDString(), "Slate");
    EXPECT_EQ(Recording.ConfiguredMainColors[0], packageBackground) << "no scheme of Slate: the package's colours";
    EXPECT_EQ(window.EditedColors[0], packageBackground);
    EXPECT_EQ(window.ColorButtons[0]->Color.Get(), packageBackground) << "the button shows the new colour";
    EXPECT_EQ(window.EditedEnableUpperCase, 0) << "upper case is not part of a variant's defaults";
    EXPECT_EQ(window.Presets.GetProductName().GetSTDString(), "StyleSettings_Slate");
}

namespace
{
// The factory is a plain function pointer, and only a lambda without captures converts to one, so
// the new store is handed to the test through this variable. It does not own the store, which
// belongs to whoever called the factory.
StubStore* LastStub = nullptr;

// Replaces the store factory for the length of a test and puts the old one back at the end, even
// if an assertion leaves the test early. It has to be created before Open, since the window gets
// its store when it is made.
struct StubStoreScope
{
    StubStoreScope() : Saved(MPresetStore::Create)
    {
        MPresetStore::Create = [] {
            auto store = std::make_unique<StubStore>();
            LastStub = store.get();
            return std::unique_ptr<MPresetStore>(std::move(store));
        };
    }
    ~StubStoreScope() { MPresetStore::Create = Saved; }
    std::unique_ptr<MPresetStore> (*Saved)();
};
} // namespace

TEST_F(MTexturedStyleConfigurationTest, ALoadedPresetAppliesWithoutTheEditedColours)
{
    StubStoreScope scope;
    MTexturedStyleConfiguration& window = Open();
    ASSERT_NE(LastStub, nullptr);
    MEventLog log;
    log.WatchChange(window);
    // Two unapplied edits, neither of which may survive the preset: colour 1 is given by the
    // preset and colour 0 is missing from it.
    window.EditedColors[0] = MColor(9, 9, 9, 255);
    window.EditedColors[1] = MColor(9, 9, 9, 255);
    MXmlItem preset("preset");
    // Colours are written as red, green, blue and alpha in hex, so 00FF00FF is opaque green,
    // MColor(0, 255, 0, 255).
    Set(preset, "MainColor1", "00FF00FF");
    Set(preset, "InvertColors", "1");
    LastStub->Load(preset);
    EXPECT_EQ(Recording.LastAttribute("SetDefaultColors"), "<none>");
    EXPECT_EQ(Recording.ConfiguredMainColors[1], MColor(0, 255, 0, 255));
    EXPECT_EQ(Recording.ConfiguredMainColors[0], MColor(0x7F, 0x7F, 0x7F, 0xFF)) << "a missing colour is mid grey";
    EXPECT_EQ(Recording.ConfiguredMainColors[4], MColor(0x7F, 0x7F, 0x7F, 0)) << "the overlay is colour 3 unseen";
    EXPECT_TRUE(Recording.InvertColors);
    // The preset says nothing about upper case, and the switch is then on.
    EXPECT_TRUE(Recording.EnableUpperCase);
    EXPECT_EQ(window.EditedColors[1], MColor(0, 255, 0, 255)) << "the buttons show the preset's colours";
    EXPECT_EQ(window.EditedInvertColors, 1);
    // Loading a preset must report a single change, however many colours and switches it sets.
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"change MBaseStyleConfiguration"}));
}

TEST_F(MTexturedStyleConfigurationTest, AChangeNeverShrinksTheOpenPresetWindowAndBringsItToTheFront)
{
    StubStoreScope scope;
    MTexturedStyleConfiguration& window = Open();
    window.Show();
    MControl& presets = Gui.MakeWindow("Presets_StyleSettings_", MVector2DT<int>(400, 300), true);
    // The preset window uses the very style being changed, so the change concerns its own look and
    // size too.
    presets.Style = &Recording;
    Gui.Show(presets);
    // Set once more after showing, so that 400 by 300 is surely the size the window has when the
    // change comes.
    presets.SetSize(MVector2DT<int>(400, 300));
    LastStub->PresetWindow = &presets;
    MOnNotifyParams params;
    window.OnStyleSettingsChange(params);
    // Growing is allowed, shrinking is not, hence a lower bound instead of equality.
    EXPECT_GE(presets.Size.X, 400);
    EXPECT_GE(presets.Size.Y, 300);
    EXPECT_EQ(Gui.System->GetActiveWindow(), &presets);

    LastStub->PresetWindow = nullptr;
    window.OnStyleSettingsChange(params);
    EXPECT_EQ(Gui.System->GetActiveWindow(), &window) << "without a preset window the configuration comes first";
}

TEST_F(MTexturedStyleConfigurationTest, CancelRestoresEverythingTheSnapshotHeld)
{
    // Set before Open, so that these values are part of the snapshot the window takes.
    Recording.ColorScheme = 3;
    Recording.ConfiguredMainColors[4] = MColor(4, 4, 4, 4);
    MXmlItem before("before");
    Recording.SaveConfiguration(before);
    MTexturedStyleConfiguration& window = Open();
    window.SizeValue.SetAvailableValue(9);
    window.EditedColors[4] = MColor(200, 0, 0, 255);
    window.EditedInvertColors = 1;
    MOnNotifyParams params;
    window.OnStyleResizeChange(params);
    EXPECT_DOUBLE_EQ(Recording.Resize, 2.0);
    // Changed directly on the style, past the window's fields. Cancel must restore it all the
    // same, which shows that it goes by the snapshot and does not merely undo the window's own
    // edits.
    Recording.ColorScheme = 7;
    window.OnCancel(params);
    MXmlItem after("after");
    Recording.SaveConfiguration(after);
    for (const char* key : {"Resize", "ColorScheme", "InvertColors", "EnableUpperCase", "MainColor0", "MainColor1",
                            "MainColor2", "MainColor3", "MainColor4", "Style"})
        EXPECT_EQ(after.GetAttribute(MStringAndHashT<24>(MStringT<60>(key)), MStringT<60>("<none>")).GetSTDString(),
                  before.GetAttribute(MStringAndHashT<24>(MStringT<60>(key)), MStringT<60>("<none>")).GetSTDString())
            << key;
    EXPECT_EQ(window.ModalResult, MModalValue::Cancel);
}

TEST_F(MTexturedStyleConfigurationTest, ASharedStyleIsCopiedBeforeTheFirstChange)
{
    auto* shared = new RecordingStyle;
    shared->ResourcePath = Recording.ResourcePath;
    Configure(*shared, "1");
    // Registering the style twice gives it two holders, which is what makes it shared. The test
    // gives back one registration itself at its end.
    Gui.Windows.RegisterStyle(*shared);
    Gui.Windows.RegisterStyle(*shared);
    MStyle* const saved = Gui.Module.CurrentStyle;
    Gui.Module.CurrentStyle = shared;
    {
        // Owned here and not by the fixture, because the window must be gone before the copied
        // style is released, long before TearDown runs.
        std::unique_ptr<MControl> owned(shared->ShowConfiguration(*Window));
        auto& window = static_cast<MTexturedStyleConfiguration&>(*owned);
        window.SizeValue.SetAvailableValue(6);
        MOnNotifyParams params;
        window.OnStyleResizeChange(params);
        MStyle* copy = Gui.Module.CurrentStyle;
        EXPECT_NE(copy, shared) << "the module changes a copy";
        EXPECT_EQ(window.GetMainStyle(), copy);
        EXPECT_DOUBLE_EQ(dynamic_cast<MBaseStyle&>(*copy).Resize, 1.4);
        EXPECT_DOUBLE_EQ(shared->Resize, 1.0) << "the other holder keeps its look";
        // The copy has no second holder, so another change must work on it in place instead of
        // copying again.
        window.OnStyleResizeChange(params);
        EXPECT_EQ(Gui.Module.CurrentStyle, copy) << "copied once";
        // The order matters: the window goes first, then the module gets its former style back,
        // and only then is the copy released, when nothing here uses it any more.
        owned->BeforeDestruction();
        owned.reset();
        Gui.Module.CurrentStyle = saved;
        Gui.Windows.ReleaseStyle(*copy);
    }
    Gui.Windows.ReleaseStyle(*shared);
}

TEST_F(MTexturedStyleConfigurationTest, APresetPreviewsAsFiveStripesOfItsColours)
{
    MBaseStylePresetManager presets(Recording);
    MXmlItem preset("preset");
    Set(preset, "MainColor0", "FF000080");
    Set(preset, "MainColor2", "00FF00FF");
    Set(preset, "MainColor3", "0000FFFF");
    EXPECT_TRUE(presets.GetBase().IsPresetContentNeedData());
    MContent content;
    ASSERT_TRUE(presets.GetBase().GetPresetContent(preset, content, *Window));
    auto* bitmap = static_cast<MBitmap*>(content.Data().Image.Pointer);
    ASSERT_NE(bitmap, nullptr);
    ASSERT_EQ(bitmap->GetWidth(), 120);
    ASSERT_EQ(bitmap->GetHeight(), 24);
    // The content owns the bitmap that its image points to, so the pointer is good only as long as
    // content lives.
    EXPECT_EQ(content.Data().OwnedBitmap.get(), bitmap);
    // Colour 1 is missing from the preset and becomes opaque mid grey; colour 4 is missing too and
    // takes colour 3 with alpha 0.
    const MColor stripes[5] = {MColor(255, 0, 0, 0x80), MColor(0x7F, 0x7F, 0x7F, 0xFF), MColor(0, 255, 0, 255),
                               MColor(0, 0, 255, 255), MColor(0, 0, 255, 0)};
    // Five stripes share 120 pixels, 24 each: column 23 still belongs to stripe 0 and column 24
    // starts stripe 1. The top and bottom rows are checked, and ASSERT stops at the first wrong
    // pixel instead of reporting hundreds.
    for (int x = 0; x < 120; ++x)
        for (int y : {0, 23})
            ASSERT_EQ(bitmap->Pixel(x, y), stripes[x / 24]) << x << "," << y;
}

//==============================================================================
// Pictures (software drawer, the built-in package; goldens in tests/mwindows/data/golden,
// rewritten with KESTOWE_UPDATE_GOLDEN=1)

namespace
{
class MTexturedStyleConfigurationPictureTest : public MTexturedStyleConfigurationTest
{
protected:
    /** The window over three variants, with the style scaled to the factor, as shown. */
    MBitmap Picture(const char* resize)
    {
        // The variant files must exist before Open, which fills the grid from them.
        for (const char* name : {"Charcoal", "Ember", "Slate"})
            AddVariant(name);
        // SetUp has configured the style at factor 1 already; this loads it again at the factor
        // wanted, before the window is laid out.
        Configure(Recording, resize);
        MTexturedStyleConfiguration& window = Open();
        window.Show();
        window.Invalidate();
        Gui.Windows.PerformQueuedInvalidations();
        Gui.System->PaintPending();
        MBitmap shot;
        EXPECT_TRUE(Gui.System->GetScreenshot(window, shot));
        return shot;
    }
};
} // namespace

TEST_F(MTexturedStyleConfigurationPictureTest, TheWindowAtFactorOne)
{
    // An empty text means a match; otherwise it says what differs and is printed with the failure.
    const std::string difference = GoldenImage::Compare(Picture("1"), "styles_configuration_1x");
    EXPECT_TRUE(difference.empty()) << difference;
}

TEST_F(MTexturedStyleConfigurationPictureTest, TheWindowAtFactorTwo)
{
    const std::string difference = GoldenImage::Compare(Picture("2"), "styles_configuration_2x");
    EXPECT_TRUE(difference.empty()) << difference;
}

TEST_F(MTexturedStyleConfigurationPictureTest, APresetPreview)
{
    MBaseStylePresetManager presets(Recording);
    MXmlItem preset("preset");
    Set(preset, "MainColor0", "2B3036FF");
    Set(preset, "MainColor1", "5A6B7CFF");
    Set(preset, "MainColor2", "E8EEF2FF");
    Set(preset, "MainColor3", "F0A030FF");
    // All five colours are given this time, so no default is involved. The last one is black with
    // alpha 0x60, which puts a half-transparent stripe into the golden.
    Set(preset, "MainColor4", "00000060");
    MContent content;
    ASSERT_TRUE(presets.GetBase().GetPresetContent(preset, content, *Window));
    const std::string difference =
        GoldenImage::Compare(*static_cast<MBitmap*>(content.Data().Image.Pointer), "styles_preset_preview");
    EXPECT_TRUE(difference.empty()) << difference;
}
