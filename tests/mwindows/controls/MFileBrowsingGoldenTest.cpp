/*
 * Builds file-browsing controls over a small folder tree on disk, photographs each one and
 * compares the picture with a stored golden. The fixture's SetUp fills the folders first. A
 * builder method then hands Picture a lambda that places a control or opens a dialog, and Picture
 * owns the module, style and test GUI around it, paints, and returns the bitmap for Expect to
 * judge. HOME and KESTOWE_ROOT must be set before the folders are made, because both are read
 * straight into a std::string, which cannot be built from a null pointer.
 */
#include "mwindows/controls/MDirectoryDialog.h"
#include "mwindows/controls/MDirectoryTreeControl.h"
#include "mwindows/controls/MEdit.h"
#include "mwindows/controls/MFileDialog.h"
#include "mwindows/controls/MFileListBox.h"
#include "mwindows/controls/MFileSelector.h"
#include "mwindows/controls/MTreeControl.h"
#include "mwindows/core/MControlServices.h"
#include "mwindows/styles/MTexturedStyle.h"

#include "../../common/GoldenImage.h"
#include "../../common/MScratchFolder.h"
#include "../core/MInteractionTestSupport.h"
#include "../styles/StylePackageSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

//==============================================================================
// Trees and file browsing in the built-in package "Charcoal", painted by the textured style and
// drawn by the software drawer, at factors 1 and 2: the tree control with lines, expanders and
// check boxes; the folder tree over the file-system root with its buttons; the file list with
// folders, files and its buttons; the file selector with all its buttons; the file dialog in
// save mode with two filter groups; the folder dialog; the folder field. Folder names come from a scratch home, so
// the pictures are the same on every machine. Goldens in tests/mwindows/data/golden, rewritten
// with KESTOWE_UPDATE_GOLDEN=1.
//==============================================================================

namespace
{
// Reads HOME afresh on each call, so the path follows the environment in force at that moment. The
// result is a native path, fit for std::filesystem.
std::string BrowsingHome(const std::string& tail)
{
    return std::string(std::getenv("HOME")) + "/" + tail;
}

// Controls get their paths through this conversion, while the calls that create files on disk use
// the native string directly.
MStringT<60> BrowsingText(const std::string& native)
{
    return MScratchFolder::Library(native);
}

/** The toolkit's own control services in place of the test GUI's recording ones while it lives: real buttons. */
class BrowsingToolkitServices
{
public:
    // Set hands back the services that were active before, and the destructor reinstates them.
    // Declare the object after the GUI it takes the services from, so that it is destroyed first.
    // Copying is deleted because a second copy would restore them a second time.
    explicit BrowsingToolkitServices(MTestGUI& gui) : Previous(MControlServices::Set(gui.Windows.GetToolkitServices())) {}
    BrowsingToolkitServices(const BrowsingToolkitServices&) = delete;
    BrowsingToolkitServices& operator=(const BrowsingToolkitServices&) = delete;
    ~BrowsingToolkitServices() { MControlServices::Set(Previous); }

private:
    MControlServices* Previous;
};

// Builds one tree item and hangs it under the parent. A null parent makes a root, which the caller
// has to give to a tree. The item is returned so that a call can be nested under it or adjusted in
// place.
MTreeControlItem* Node(MTreeControlItem* parent, const char* text, bool open, int check = 0)
{
    auto* node = new MTreeControlItem();
    node->Content.Change().Set(MStringT<60>(text));
    node->SetOpen(open);
    node->SetCheck(check);
    if (parent != nullptr)
        parent->AddChild(node);
    return node;
}

class MFileBrowsingGoldenTest : public stylepackage::FontFixture
{
protected:
    void SetUp() override
    {
        stylepackage::FontFixture::SetUp();
        // Mixed case and numbers make the sort order visible: by bytes "Take 10" comes before
        // "take 2", while an order that ignores case and reads numbers puts "take 2" first.
        // Missing parents are created too, so "Sounds/Bass/Sub" also gives Bass a child.
        for (const char* folder : {"Sounds/Bass/Sub", "Sounds/Drums", "Sounds/Pads", "Sounds/.hidden", "Sounds/Take 10", "Sounds/take 2"})
            std::filesystem::create_directories(BrowsingHome(folder));
        // The same sorting trial for files: by bytes the order is B2, Take 10, b10, notes, take 2;
        // read as numbers without case it is B2, b10, notes, take 2, Take 10. Their folder exists
        // from the loop above.
        for (const char* file : {"Sounds/Drums/Take 10.wav", "Sounds/Drums/take 2.wav", "Sounds/Drums/b10.wav", "Sounds/Drums/B2.wav",
                                 "Sounds/Drums/notes.txt"})
            MScratchFolder::Write(BrowsingHome(file), "");
        // Puts a folder among the files of Drums, and is the target that the folder field names.
        std::filesystem::create_directories(BrowsingHome("Sounds/Drums/Kits"));
        // The user's folders that the root of the file system lists when they exist.
        for (const char* folder : {"Desktop", "Documents", "Downloads"})
            std::filesystem::create_directories(BrowsingHome(folder));
        // The volumes of the picture, not the machine's mounts.
        std::filesystem::create_directories(std::string(std::getenv("KESTOWE_ROOT")) + "/Volumes/Stick");
    }

    /**
     * A window of the given size in standard units holding what build makes (given the window
     * and the style), as the window system shows it; or, when build returns a window of its own,
     * that one.
     */
    MBitmap Picture(const char* resize, MVector2DT<int> size,
                    const std::function<MControl*(MControl& window, MTexturedStyle& style)>& build)
    {
        // Module, style and bitmap stand outside the inner block, so the GUI and its windows are
        // destroyed while the style they paint with still exists, and the bitmap survives to be
        // returned.
        MWindowsModule module;
        MTexturedStyle style;
        stylepackage::InitializeBuiltIn(style, module, resize);
        MBitmap shot;
        {
            MTestGUI gui;
            const BrowsingToolkitServices services(gui);
            gui.Module.CurrentStyle = &style;
            MControl& window = gui.MakeWindow("w", MVector2DT<int>(style.ConvertStandardX(size.X), style.ConvertStandardY(size.Y)));
            window.Style = &style;
            MControl* shown = build(window, style);
            // Null means that build only filled the given window, which is shown here. Any other
            // result is a window that build has already shown itself and that this method must
            // delete.
            if (shown == nullptr)
            {
                gui.Show(window);
                shown = &window;
            }
            gui.Windows.PerformQueuedInvalidations();
            // Work queued while the window was built is done first; then the whole window is
            // marked for repainting and the queue is run again, so that the screenshot does not
            // rest on partial updates.
            shown->Invalidate();
            gui.Windows.PerformQueuedInvalidations();
            gui.System->PaintPending();
            // A failed screenshot is recorded without leaving the method, so the window below is
            // still deleted. ASSERT_TRUE would not compile here, as it needs a function returning
            // void.
            EXPECT_TRUE(gui.System->GetScreenshot(*shown, shot));
            // A window of build's own goes before the style.
            if (shown != &window)
                delete shown;
        }
        return shot;
    }

    // Right and Bottom are inclusive, so the edge one past the end is converted and then stepped
    // back. Where the conversion doubles, 6 to 193 (188 wide) becomes 12 to 387 (376 wide);
    // converting 193 directly would give 386, one pixel short.
    static MRectT<int> Scaled(MTexturedStyle& style, MRectT<int> rect)
    {
        return MRectT<int>(style.ConvertStandardX(rect.Left), style.ConvertStandardY(rect.Top), style.ConvertStandardX(rect.Right + 1) - 1,
                           style.ConvertStandardY(rect.Bottom + 1) - 1);
    }

    MBitmap TreeControl(const char* resize)
    {
        return Picture(resize, MVector2DT<int>(200, 170), [](MControl& window, MTexturedStyle& style) -> MControl* {
            auto& tree = PlaceControl<MTreeControl>(window, Scaled(style, MRectT<int>(6, 6, 193, 163)), "tree");
            MTreeControlItem* root = Node(nullptr, "Plugins", true);
            MTreeControlItem* synths = Node(root, "Synths", true, 1);
            Node(synths, "Bass", false, 1);
            MTreeControlItem* lead = Node(synths, "Lead", true, 2);
            Node(lead, "Mono", false);
            Node(synths, "Pads", false);
            // Closed but with a child, so the picture holds a collapsed branch beside the open
            // ones.
            MTreeControlItem* drums = Node(root, "Drums", false);
            Node(drums, "Kick", false, 1);
            MTreeControlItem* effects = Node(root, "Effects", true);
            Node(effects, "Delay", false)->SetEnabled(false);
            Node(effects, "Reverb", false)->SetHasCheckBox(false);
            tree.ItemChecks = true;
            tree.SetRoot(root);
            tree.ActualiseState();
            // The row is looked up from the item, so nodes added above Lead do not move the
            // selection. Its parents Plugins and Synths are both open, so Lead is not inside a
            // closed branch.
            tree.SetSelectedItem(tree.GetRowOf(*lead), 0);
            return nullptr;
        });
    }

    MBitmap DirectoryTree(const char* resize)
    {
        return Picture(resize, MVector2DT<int>(300, 420), [](MControl& window, MTexturedStyle& style) -> MControl* {
            auto& tree = PlaceControl<MDirectoryTreeControl>(window, Scaled(style, MRectT<int>(6, 6, 293, 413)), "tree", MStringT<60>("/"), 0, 1);
            tree.CreateButtons(nullptr, 0);
            // The folder lies several levels below the root "/", and SetUp has created it.
            tree.SetSelectedPath(BrowsingText(BrowsingHome("Sounds/Bass")), 0);
            return nullptr;
        });
    }

    MBitmap FileList(const char* resize)
    {
        return Picture(resize, MVector2DT<int>(260, 120), [](MControl& window, MTexturedStyle& style) -> MControl* {
            auto& list = PlaceControl<MFileListBox>(window, Scaled(style, MRectT<int>(6, 6, 253, 113)), "files", 1, 1);
            list.CreateButtons(nullptr, 0);
            list.SetPath(BrowsingText(BrowsingHome("Sounds/Drums")), nullptr);
            // The row is found by name and so does not depend on the sort order. The path must be
            // set first, since FindItem searches the listed entries and gives a negative number
            // for a name that is absent.
            list.SetSelected(MTypeStorage<int, int>(list.FindItem(MStringT<60>("B2.wav"))), 0);
            return nullptr;
        });
    }

    MBitmap DirectoryDialog(const char* resize)
    {
        return Picture(resize, MVector2DT<int>(10, 10), [](MControl& window, MTexturedStyle& style) -> MControl* {
            // The small window is only the dialog's owner. It is shown here because Picture shows
            // it only when build returns null.
            MTestGUI::Show(window);
            auto* dialog = new MDirectoryDialog(window, "Golden", "Select path", BrowsingText(BrowsingHome("Sounds")), 1);
            dialog->Style = &style;
            // Saved state is switched off for the dialog and for its tree, so that nothing kept
            // from one run or factor shapes the next picture.
            dialog->WindowFlags.AutoSaveState = false;
            dialog->Tree->WindowFlags.EnableSaveState = false;
            dialog->Tree->SetSelectedPath(BrowsingText(BrowsingHome("Sounds/Drums")), 0);
            dialog->Show();
            return dialog;
        });
    }

    MBitmap FileSelector(const char* resize)
    {
        return Picture(resize, MVector2DT<int>(420, 260), [](MControl& window, MTexturedStyle& style) -> MControl* {
            // The last argument is 0xBF: the low eight bits without 0x40.
            auto& selector = PlaceControl<MFileSelector>(window, Scaled(style, MRectT<int>(6, 6, 413, 253)), "selector",
                                                         BrowsingText(BrowsingHome("Sounds")), &MFileFilter::Audio, MSet<short>(0xFF & ~0x40));
            selector.SetFilePath(BrowsingText(BrowsingHome("Sounds/Drums/take 2.wav")));
            return nullptr;
        });
    }

    MBitmap FileDialog(const char* resize)
    {
        return Picture(resize, MVector2DT<int>(10, 10), [](MControl& window, MTexturedStyle& style) -> MControl* {
            MTestGUI::Show(window);
            // Static, so the filter outlives the dialog, which Picture deletes after this lambda
            // has returned. The emptiness check matters on the second factor: without it the two
            // groups would be added again, making four.
            static MFileFilter filter;
            if (filter.GetTypes().empty())
            {
                filter.Add("Audio files", "wav;aif");
                filter.Add("Text files", "txt");
            }
            auto* dialog = new MFileDialog(window, "Golden", 1, "Save preset", filter, BrowsingText(BrowsingHome("Sounds")), MSet<short>(0x3E));
            dialog->Style = &style;
            dialog->WindowFlags.AutoSaveState = false;
            dialog->SetSubPath(MStringT<60>("Drums"), 1);
            dialog->SetFileName(MStringT<60>("B2.wav"), 1);
            dialog->Show();
            return dialog;
        });
    }

    MBitmap DirectoryEdit(const char* resize)
    {
        return Picture(resize, MVector2DT<int>(260, 40), [](MControl& window, MTexturedStyle& style) -> MControl* {
            auto& field = PlaceControl<MDirectoryEdit>(window, Scaled(style, MRectT<int>(6, 6, 253, 33)), "target", BrowsingText(BrowsingHome("Sounds")));
            // The text is relative to the field's folder, so it names Sounds/Drums/Kits.
            field.Edit->SetText(MStringT<60>("Drums/Kits"));
            return nullptr;
        });
    }

    // Compare returns an empty string for a match and otherwise the text shown with the failure.
    // The check does not end the test, so the picture at factor 2 is still compared after a
    // mismatch at factor 1.
    static void Expect(const MBitmap& picture, const char* name)
    {
        const std::string difference = GoldenImage::Compare(picture, name);
        EXPECT_TRUE(difference.empty()) << difference;
    }
};
} // namespace

// SetUp runs once per test, so both factors see the same folders, but each call builds its own
// module, style, GUI and control.
TEST_F(MFileBrowsingGoldenTest, TreeControl)
{
    Expect(TreeControl("1"), "tree_control_1x");
    Expect(TreeControl("2"), "tree_control_2x");
}

TEST_F(MFileBrowsingGoldenTest, DirectoryTreeWithItsButtons)
{
    Expect(DirectoryTree("1"), "tree_directory_1x");
    Expect(DirectoryTree("2"), "tree_directory_2x");
}

TEST_F(MFileBrowsingGoldenTest, FileList)
{
    Expect(FileList("1"), "files_list_1x");
    Expect(FileList("2"), "files_list_2x");
}

TEST_F(MFileBrowsingGoldenTest, DirectoryDialog)
{
    Expect(DirectoryDialog("1"), "files_directory_dialog_1x");
    Expect(DirectoryDialog("2"), "files_directory_dialog_2x");
}

TEST_F(MFileBrowsingGoldenTest, FileSelector)
{
    Expect(FileSelector("1"), "files_selector_1x");
    Expect(FileSelector("2"), "files_selector_2x");
}

TEST_F(MFileBrowsingGoldenTest, FileDialog)
{
    Expect(FileDialog("1"), "files_dialog_1x");
    Expect(FileDialog("2"), "files_dialog_2x");
}

TEST_F(MFileBrowsingGoldenTest, DirectoryEdit)
{
    Expect(DirectoryEdit("1"), "files_directory_edit_1x");
    Expect(DirectoryEdit("2"), "files_directory_edit_2x");
}
