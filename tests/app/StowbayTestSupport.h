#pragma once

// The controller built in the test process on the headless test window system over a small
// catalogue, with its download thread stopped so that nothing but the test changes the items,
// and answers to the message dialogs it opens: each queued answer records the dialog then open
// (caption and text) and ends it with one of its buttons.

#include "app/Stowbay.h"

#include "AppTestSupport.h"

#include "mwindows/controls/MButton.h"
#include "mwindows/controls/MMessageDialog.h"
#include "mwindows/controls/MPanel.h"
#include "mwindows/controls/MStatic.h"
#include "mwindows/markup/MSTML.h"
#include "mwindows/markup/MSTMLParagraph.h"
#include "mwindows/markup/MSTMLTable.h"

#include "../mwindows/support/MTestGUI.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace AppTest
{
inline void CollectWords(MSTMLItem& item, std::string& text)
{
    if (auto* paragraph = dynamic_cast<MSTMLParagraph*>(&item))
    {
        if (!text.empty())
            text += "\n";
        for (const MSTMLWord& word : paragraph->Words)
            text += word.Text.GetSTDString();
        while (!text.empty() && text.back() == ' ')
            text.pop_back();
    }
    if (auto* container = dynamic_cast<MSTMLContainer*>(&item))
        for (MSTMLItem* child : container->Items)
            CollectWords(*child, text);
    if (auto* row = dynamic_cast<MSTMLTableRow*>(&item))
        for (MSTMLTableCell* cell : row->Cells)
            CollectWords(*cell, text);
}

/** What a content shows: its text, or the words of its markup with a line feed between paragraphs. */
inline std::string TextOf(const MContent& content)
{
    if ((content.Data().Flags & MContentData::HasSTML) != 0 && content.Data().STML != nullptr)
    {
        std::string text;
        CollectWords(*content.Data().STML, text);
        return text;
    }
    return content.GetText().GetSTDString();
}

/** One message dialog as the user saw it; Markup when its text was styled. */
struct ShownDialog
{
    std::string Caption;
    std::string Text;
    bool Markup = false;
};

/** Answers the message dialogs of the test window system's modal loops, in order. */
class DialogAnswers
{
public:
    explicit DialogAnswers(MTestGUI& gui) : Gui(gui) {}

    /** Queues the answer to the next dialog: its button at `index` (0: "Yes", "Ok" or "Close"; 1: "No"). */
    void Answer(int index)
    {
        Gui.System->PostAction([this, index] {
            MMessageDialogWindow* dialog = Newest();
            if (!dialog)
            {
                Shown.push_back({"<no dialog>", "", false});
                return;
            }
            const MContent& content = dialog->Info->Content;
            Shown.push_back({dialog->CaptionText.GetSTDString(), TextOf(content), (content.Data().Flags & MContentData::HasSTML) != 0});
            ASSERT_NE(dialog->Buttons[index], nullptr) << index;
            Gui.System->EndModal(*dialog, dialog->Buttons[index]->ModalValue);
        });
    }

    /** The modal loops run so far (dialogs shown, answered or not). */
    int Modals() const
    {
        int count = 0;
        for (const std::string& call : Gui.System->CallsOf("DoModal"))
            count += call.find("ran dry") == std::string::npos ? 1 : 0;
        return count;
    }

    std::vector<ShownDialog> Shown;

private:
    MMessageDialogWindow* Newest() const
    {
        for (int i = Gui.Windows.Windows.Count; i-- > 0;)
            if (auto* dialog = dynamic_cast<MMessageDialogWindow*>(Gui.Windows.Windows[i]); dialog && dialog->IsWindowVisible())
                return dialog;
        return nullptr;
    }

    MTestGUI& Gui;
};

/**
 * Writes the cached catalogue of the controller tests into the settings folder: Alpha (its package
 * "Alpha-mac" released as 1.0, 1.1 and 2.0), Beta (a package nobody released) and the fonts every
 * plugin shares.
 */
inline void WriteCatalogue(const std::string& folder)
{
    MXmlItem definition;
    LoadText(definition, "<Definition hostsVST=\"HostA, HostB\" hostsVST3=\"HostA\" hostsAU=\"HostC\">"
                         "<category name=\"Effects\" columns=\"2\"><item name=\"Alpha\"/><item name=\"Beta\"/></category>"
                         "<files path=\"KWPKG/Fonts\" flags=\"gbyplugcompany\"/><files path=\"KWPKG/Alpha-mac\" flags=\"global\"/>"
                         "<files path=\"KWPKG/Beta\" flags=\"global\"/></Definition>");
    definition.SaveMBX(Text(folder + "/KWInstallerDefinition.mbx"), true);
    MXmlItem database;
    LoadText(database, "<KWINSTALLERDATABASE><packages name=\"Fonts\"><v version=\"1.0\" time=\"2023-01-01 10:00:00\"/></packages>"
                       "<packages name=\"Alpha-mac\"><v version=\"1.0\" time=\"2023-01-01 10:00:00\"/>"
                       "<v version=\"1.1\" time=\"2023-02-01 10:00:00\"/><v version=\"2.0\" time=\"2023-03-01 10:00:00\"/></packages>"
                       "</KWINSTALLERDATABASE>");
    database.SaveMBX(Text(folder + "/KWINSTALLERDATABASE.mbx"), true);
}

/**
 * A controller over the catalogue of WriteCatalogue, started offline (no server answers) with the
 * settings files the test wrote before Build.
 */
class ControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Folder = PrepareSettingsFolder();
        MainServer = "https://127.0.0.1:1";
        Server = "https://127.0.0.1:1";
        WriteCatalogue(Folder);
        OpenApplicationLog(true);
    }
    void TearDown() override
    {
        Controller.reset();
        CloseApplicationLog();
        ResetRunSwitches();
    }

    /** Constructs the controller (the start-up's offline notice is closed unanswered) and stops its download thread. */
    Stowbay& Build()
    {
        Controller = std::make_unique<Stowbay>(Gui.Root());
        Controller->DownloadThread.Stop();
        Controller->DownloadThread.WaitFor(1);
        Gui.System->Calls.clear();
        return *Controller;
    }

    MStowbayEngine::MPluginItem& Plugin(int index) { return *Controller->PluginItems[index]; }

    std::string Folder;
    MTestGUI Gui;
    DialogAnswers Dialogs{Gui};
    std::unique_ptr<Stowbay> Controller;
};
} // namespace AppTest
