/*
 * Paints lists and menus with a real style and compares screenshots with stored images. The
 * fixture sets up fonts and the style once per test; each test then builds its window, gives it
 * that style, brings the controls into a fixed state and passes the window to ExpectGolden. Menus
 * and their sub-menus are windows of their own, so they are captured separately from the window
 * that opened them. Tests whose controls create buttons through the control services also swap
 * those services, and must do so before creating the controls.
 */
#include "mwindows/controls/MListSelectionWindow.h"
#include "mwindows/controls/MMenu.h"
#include "mwindows/controls/MMenuBar.h"
#include "mwindows/controls/MMenuWithSections.h"
#include "mwindows/controls/MScrollBar.h"
#include "mwindows/core/MControlServices.h"
#include "mwindows/styles/MTexturedStyle.h"

#include "../../common/GoldenImage.h"
#include "../styles/StylePackageSupport.h"
#include "../values/ValueTestSupport.h"
#include "ControlsTestSupport.h"

#include <gtest/gtest.h>

//==============================================================================
// Lists and menus in the built-in package "Charcoal", painted by the textured style and drawn
// by the software drawer: a list box with check boxes, a selection and its scroll bar; a popup
// menu with icons, a separator, a disabled item and its open sub-menu; a sectioned menu; a menu
// bar with its drop-down; the list selection window. Goldens in tests/mwindows/data/golden,
// rewritten with KESTOWE_UPDATE_GOLDEN=1.
//==============================================================================

namespace
{
/** The toolkit's own control services in place of the test GUI's recording ones while it lives: real buttons. */
class ToolkitServices
{
public:
    // Set returns the services it replaces, and the destructor puts those back. Declare this
    // object after the GUI, whose services it uses, and before the menu or window under test, so
    // that the latter is destroyed while the toolkit's services are still in force.
    explicit ToolkitServices(MTestGUI& gui) : Previous(MControlServices::Set(gui.Windows.GetToolkitServices())) {}
    // A copy would restore the previous services a second time, possibly while the first object is
    // still meant to be in force.
    ToolkitServices(const ToolkitServices&) = delete;
    ToolkitServices& operator=(const ToolkitServices&) = delete;
    ~ToolkitServices() { MControlServices::Set(Previous); }

private:
    MControlServices* Previous;
};

// Holds the style shared by the tests here and the one path from a window to its comparison. Each
// test gets a new instance, so changes to the style do not carry over.
class MListsGoldenTest : public stylepackage::FontFixture
{
protected:
    void SetUp() override
    {
        // The base class prepares the fonts first, then the package is loaded into the style.
        stylepackage::FontFixture::SetUp();
        stylepackage::InitializeBuiltIn(Style, Module, "1");
    }

    /** The window as the window system shows it, compared with the golden. */
    static void ExpectGolden(MTestGUI& gui, MControl& window, const char* name)
    {
        // The first pass clears what earlier steps have queued. The whole window is then marked as
        // invalid, and as that request is queued too, a second pass is needed before painting.
        // Without it the screenshot could show old content.
        gui.Windows.PerformQueuedInvalidations();
        window.Invalidate();
        gui.Windows.PerformQueuedInvalidations();
        gui.System->PaintPending();
        MBitmap shot;
        // A failed ASSERT leaves only this helper, not the calling test, so a test with several
        // images still goes on to the next one.
        ASSERT_TRUE(gui.System->GetScreenshot(window, shot)) << name;
        // An empty string means that the images match; otherwise the text describes the
        // difference.
        const std::string difference = GoldenImage::Compare(shot, name);
        EXPECT_TRUE(difference.empty()) << difference;
    }

    // The style is initialised with the module. Members are destroyed in reverse order, so
    // declaring the module first makes it outlive the style.
    MWindowsModule Module;
    MTexturedStyle Style;
};
} // namespace

TEST_F(MListsGoldenTest, ListBoxWithCheckBoxesSelectionAndScrollBar)
{
    MTestGUI gui;
    MControl& window = gui.MakeWindow("w", MVector2DT<int>(200, 120));
    window.Style = &Style;
    auto& list = PlaceControl<MListBoxT<MList<MListBoxStringItem>>>(window, {8, 8, 191, 111}, "list");
    const char* names[] = {"Bass", "Drums", "Keys", "Pads", "Strings", "Brass", "Vocals", "Effects", "Loops"};
    for (const char* name : names)
        list.GetList().Add(new MListBoxStringItem(name));
    list.ItemChecks = true;
    // One image covers several row states: check values 1 and 2, unchecked rows, a disabled row at
    // index 4 and the selection at index 2.
    list.GetItem(1)->SetCheck(1);
    list.GetItem(3)->SetCheck(2);
    list.GetItem(4)->SetEnabled(0);
    list.SetSelected(MTypeStorage<int, int>(2), 0);
    gui.Show(window);
    ExpectGolden(gui, window, "lists_listbox_1x");
}

TEST_F(MListsGoldenTest, PopupMenuWithAnOpenSubMenu)
{
    MTestGUI gui;
    MControl& window = gui.MakeWindow("w", MVector2DT<int>(200, 120));
    window.Style = &Style;
    gui.Show(window);
    gui.System->Pointer = MVector2DT<int>(300, 200);
    MMenu menu(window, "Menu");
    menu.AddItem(new MMenuItem("Install", MStdIcon::Save, 1, 0));
    menu.AddItem(new MMenuItem("Repair", "Puts back missing files.", MStdIcon::Reset, 2));
    menu.AddSeparator();
    menu.AddItem(new MMenuItem("Remove", MStdIcon::Delete, 3, 0)).SetEnabled(0);
    MMenuItem& more = menu.AddItem(new MMenuItem("Formats", MStdIcon::Enum(-1), 4, 0));
    auto* sub = new MMenu(menu, MStringT<60>());
    sub->AddItem(new MMenuItem("VST3", MStdIcon::Enum(-1), 5, 0));
    sub->AddItem(new MMenuItem("AU", MStdIcon::Enum(-1), 6, 1));
    // The item takes ownership of the sub-menu, so the test must not delete it. The plain pointer
    // stays valid for the checks below because the menu and its items live until the end of the
    // test.
    more.SubMenu = sub;
    more.OwnsSubMenu = 1;
    menu.PrepareForDisplay(&window);
    // In the test GUI this call returns with the menu still open, which lets the following lines
    // act on it.
    menu.ShowModal();
    // The separator counts as a row: Install 0, Repair 1, separator 2, Remove 3, Formats 4.
    // Executing an item that has a sub-menu opens that sub-menu.
    menu.SetSelected(MTypeStorage<int, int>(4), 0);
    menu.ExecuteSelected();
    ASSERT_TRUE(sub->IsWindowVisible());
    ExpectGolden(gui, menu, "lists_menu_1x");
    ExpectGolden(gui, *sub, "lists_submenu_1x");
}

TEST_F(MListsGoldenTest, SectionedMenu)
{
    MTestGUI gui;
    const ToolkitServices services(gui);
    MControl& window = gui.MakeWindow("w", MVector2DT<int>(200, 120));
    window.Style = &Style;
    gui.Show(window);
    MMenuWithSections menu(window, MStringT<60>());
    // AddItem takes no section, so the order of calls decides: items go under the section added
    // last.
    menu.AddSection(MContent("Plugin"));
    menu.AddItem("Repair", "Repairs the plugin.", MStdIcon::Reset, 1);
    menu.AddItem("Remove", "Removes the plugin.", MStdIcon::Delete, 2);
    menu.AddSection(MContent("Folder"));
    menu.AddItem("Show in folder", "Opens the folder.", MStdIcon::Enum(-1), 3);
    menu.ShowMenu();
    ExpectGolden(gui, menu, "lists_sectioned_menu_1x");
}

TEST_F(MListsGoldenTest, SectionedMenuWithACaption)
{
    MTestGUI gui;
    const ToolkitServices services(gui);
    MControl& window = gui.MakeWindow("w", MVector2DT<int>(200, 120));
    window.Style = &Style;
    gui.Show(window);
    MMenuWithSections menu(window, "Warm pad");
    MControl& section = menu.AddSection(MContent("Preset"));
    menu.AddItem("Rename", "Renames the preset.", MStdIcon::Enum(-1), 1);
    menu.AddItem("Delete", "Deletes the preset.", MStdIcon::Delete, 2);
    menu.ShowMenu();

    // The caption band holds the caption's panel and its buttons; the sections lie below it.
    const int band = Style.GetCaptionHeight(MControlType::Menu, MCaptionType::Normal, true);
    // Stops here if there is no caption, since the limits below would mean nothing with a band of
    // height 0.
    ASSERT_GT(band, 0) << "the style gives menus a caption";
    // The panel is made by the menu itself, so it can only be reached by its ID among the
    // children.
    MControl* panel = nullptr;
    for (MControl* child : menu.SubControls)
        if (child->ID == "CaptionPanel")
            panel = child;
    ASSERT_NE(panel, nullptr);
    EXPECT_GT(panel->Size.Y, 0);
    EXPECT_GE(panel->Position.Y, 0);
    EXPECT_LE(panel->Position.Y + panel->Size.Y, band);
    // Also keeps the loop below from passing merely because it has nothing to visit.
    ASSERT_GT(panel->SubControls.Count, 1) << "the text's place and the close button";
    // Positions are relative to the parent, so the parts are measured against the panel's height
    // and not against the band.
    for (MControl* part : panel->SubControls)
    {
        EXPECT_GE(part->Position.Y, 0) << part->ID.GetSTDString();
        EXPECT_LE(part->Position.Y + part->Size.Y, panel->Size.Y) << part->ID.GetSTDString();
    }
    EXPECT_GE(section.Position.Y, band);
    ExpectGolden(gui, menu, "lists_sectioned_menu_caption_1x");
}

TEST_F(MListsGoldenTest, MenuBarWithItsDropDown)
{
    MTestGUI gui;
    MControl& window = gui.MakeWindow("w", MVector2DT<int>(240, 60));
    window.Style = &Style;
    auto& bar = PlaceControl<MMenuBar>(window, {0, 0, 239, 23}, "bar");
    // Two titles have a drop-down and "Help" has none, so the bar is painted with both kinds.
    auto element = ValueTestSupport::ParseElement(
        "<menubar><item text=\"File\"><item text=\"Open\" icon=\"load\" id=\"1\"/><item text=\"Save\" icon=\"save\" "
        "id=\"2\"/></item><item text=\"Edit\"><item text=\"Copy\" id=\"3\"/></item><item text=\"Help\"/></menubar>");
    bar.LoadDefinition(*element);
    gui.Show(window);
    // The press goes straight to the bar's dispatcher. The point (5, 10) lies on the first title,
    // "File", which is why the menu of item 0 is expected to open.
    MSystemEventParams press;
    press.Type = MSystemEventType::LeftButtonDown;
    press.Position = MVector2DT<int>(5, 10);
    bar.EventDispatcher(press);
    MMenu& menu = *bar.Items[0]->ItemMenu;
    ASSERT_TRUE(menu.IsWindowVisible());
    // The bar is captured while its menu is open, so the image includes the title in its opened
    // state.
    ExpectGolden(gui, window, "lists_menubar_1x");
    ExpectGolden(gui, menu, "lists_menubar_dropdown_1x");
}

TEST_F(MListsGoldenTest, ListSelectionWindow)
{
    MTestGUI gui;
    const ToolkitServices services(gui);
    MControl& owner = gui.MakeWindow("w", MVector2DT<int>(200, 120));
    owner.Style = &Style;
    gui.Show(owner);
    MListSelectionWindow window(owner, "Offline", "Plugins for offline installation");
    // The window creates its list itself; the test only fills it and sets the checks before the
    // first layout.
    for (const char* name : {"Bass Station", "Drum Kit", "Electric Keys", "Pad Layers"})
        window.List->GetList().Add(new MListBoxStringItem(name));
    window.List->ItemChecks = true;
    window.List->GetItem(0)->SetCheck(1);
    window.List->GetItem(2)->SetCheck(1);
    // Switched off before Show, so that a stored window state plays no part in the image.
    window.WindowFlags.AutoSaveState = false;
    window.Show();
    ExpectGolden(gui, window, "lists_selection_window_1x");
}
