#pragma once

// The fixture of the preset tests that go through the standard dialogs: the headless window
// system with the toolkit's own dialogs over the scratch home of the dialog fixture, a manager
// bound to a small presets file, and steps that answer each dialog as a user would, recording
// what it showed.

#include "kernel/MException.h"
#include "mwindows/controls/MEdit.h"
#include "mwindows/controls/MEditTextDialog.h"
#include "mwindows/controls/MFileDialog.h"
#include "mwindows/controls/MFileSelector.h"
#include "mwindows/core/MControlContent.h"
#include "mwindows/layouts/MLayout.h"
#include "mwindows/markup/MSTML.h"
#include "mwindows/markup/MSTMLParagraph.h"
#include "mwindows/presets/MPresetFile.h"
#include "mwindows/presets/MPresetManager.h"

#include "../controls/DialogTestSupport.h"
#include "PresetTestSupport.h"

#include <filesystem>
#include <string>
#include <vector>

namespace PresetTest
{
/** What one dialog showed: its ID, caption, text (the message, or an edit dialog's text) and button row. */
struct Shown
{
    std::string ID;
    std::string Caption;
    std::string Text;
    bool Markup = false;
    std::vector<std::string> Buttons;
};

/** The words of a markup document, a line per paragraph. */
inline void CollectText(MSTMLItem& item, std::string& text)
{
    if (auto* paragraph = dynamic_cast<MSTMLParagraph*>(&item))
    {
        for (const MSTMLWord& word : paragraph->Words)
            text += word.Text.GetSTDString();
        text += "\n";
    }
    if (auto* container = dynamic_cast<MSTMLContainer*>(&item))
        for (MSTMLItem* child : container->Items)
            CollectText(*child, text);
}

inline Shown Describe(MControl& dialog)
{
    Shown shown;
    shown.ID = dialog.ID.GetSTDString();
    shown.Caption = dialog.CaptionText.GetSTDString();
    if (auto* edit = dynamic_cast<MEditTextDialog*>(&dialog))
    {
        shown.Text = edit->Editor->GetText().GetSTDString();
        return shown;
    }
    for (MControl* child : dialog.SubControls)
        if (child->ID.GetSTDString() == "Info")
        {
            const MContent& content = static_cast<MControlContent*>(child)->Content;
            shown.Text = content.GetText().GetSTDString();
            shown.Markup = (content.Data().Flags & MContentData::HasSTML) != 0;
            if (shown.Markup && content.Data().STML != nullptr)
                CollectText(*content.Data().STML, shown.Text);
        }
    if (dialog.Layouts.Count > 0)
        for (MControl* button : dialog.Layouts[0]->Controls)
            shown.Buttons.push_back(static_cast<MButton*>(button)->Content.GetText().GetSTDString());
    return shown;
}

/** The button showing the text anywhere in the dialog; null when none. */
inline MControl* ButtonWithText(MControl& root, const std::string& text)
{
    if (auto* button = dynamic_cast<MButton*>(&root); button && button->Content.GetText().GetSTDString() == text)
        return button;
    for (MControl* child : root.SubControls)
        if (MControl* found = ButtonWithText(*child, text))
            return found;
    return nullptr;
}

const char* const PadsFile = R"(<Apresets><Directory Name="Pads"><preset name="Warm" info="Warm pad"><state value="w"/></preset>)"
                             R"(<preset name="Cold"><state value="c"/></preset></Directory><preset name="Lead"><state value="l"/></preset></Apresets>)";

/** A window with the toolkit's dialogs, a manager of the product "A" and its presets file "A.presets". */
class DialogFixture : public MDialogTest
{
protected:
    void SetUp() override
    {
        MDialogTest::SetUp();
        Manager.Initialize(Object, "A", Window, MStringT<60>());
        MScratchFolder::Write(User("A.presets"), Mbx(*Parse(PadsFile)));
        Manager.LoadXML();
    }

    /** Queues the answer to a file dialog: the folder of path and, for a save, its file name; then Ok. */
    void ThenChoose(const std::string& path)
    {
        Then([this, path](MControl& dialog) {
            auto* file = dynamic_cast<MFileDialog*>(&dialog);
            ASSERT_NE(file, nullptr) << "a file dialog is open, not " << dialog.ID.GetSTDString();
            Keys.push_back(file->ID.GetSTDString());
            if (auto* field = dynamic_cast<MEdit*>(Find(*file->Custom, "Info")))
                InformationTexts.push_back(field->GetText().GetSTDString());
            const std::filesystem::path native(path);
            if (file->FileNameEdit != nullptr)
            {
                file->Selector->SetFilePath(Folders::Lib(native.parent_path().string()));
                file->FileNameEdit->SetText(Folders::Lib(native.filename().string()));
            }
            else
                file->Selector->SetFilePath(Folders::Lib(path));
            Click(*file->OkButton);
        });
    }

    /** Queues a record of the dialog then open and a click on its button with the text. */
    void ThenAnswer(const std::string& button)
    {
        Then([this, button](MControl& dialog) {
            Seen.push_back(Describe(dialog));
            if (auto* edit = dynamic_cast<MEditTextDialog*>(&dialog))
                Click(*edit->OkButton);
            else
            {
                MControl* chosen = ButtonWithText(dialog, button);
                ASSERT_NE(chosen, nullptr) << button;
                Click(*chosen);
            }
        });
    }

    /** The presets of the product's file on disk, "folder/name=info" in file order. */
    std::string OnDisk() const
    {
        MXmlItem tree;
        MPresetFile::LoadTree(tree, Folders::Lib(User("A.presets")), MXmlItem::MaxDocumentSize, MDamagedFile::Links::Followed);
        return Listed(tree);
    }

    static std::string Listed(MXmlItem& tree)
    {
        MPointerList<MXmlItem> list;
        MPresetManager::GetPresetList(tree, list, false);
        std::string result;
        for (int i = 0; i < list.Count; ++i)
        {
            MXmlItem* parent = list[i]->GetParent();
            const std::string folder = parent == &tree ? "" : Attr(*parent, "Name") + "/";
            result += (i ? "|" : "") + folder + Attr(*list[i], "name") + "=" + Attr(*list[i], "info");
        }
        return result;
    }

    MXmlItem& Pads() { return *FindFolder(Manager.PresetTree, "Pads"); }

    static MXmlItem* FindFolder(MXmlItem& parent, const char* name)
    {
        for (MXmlItem* child = parent.GetFirstChild(); child; child = child->GetNext())
            if (child->GetName() == MStringT<60>("Directory") && Attr(*child, "Name") == name)
                return child;
        return nullptr;
    }

    /** A native path below the per-user data root of the fixture's scratch home. */
    std::string User(const std::string& tail = "") const
    {
        return Home("Library/Application Support/Brenmoor") + (tail.empty() ? "" : "/" + tail);
    }
    std::string Home(const std::string& tail) const { return Scratch->Home(tail); }

    FakePresetObject Object;
    MPresetManager Manager;
    std::vector<Shown> Seen;
    std::vector<std::string> Keys;
    /** The information field's text as each import dialog opened. */
    std::vector<std::string> InformationTexts;
};
} // namespace PresetTest
