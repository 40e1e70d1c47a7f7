#pragma once

#include "mwindows/controls/MButton.h"
#include "mwindows/core/MControlServices.h"
#include "mwindows/styles/MTexturedStyle.h"

#include "../styles/StylePackageSupport.h"
#include "../support/MTestClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

//==============================================================================
// The standard dialogs on the headless window system: a shown 300 x 200 owner window "w" painted
// by the built-in style "Charcoal" at the resize factor Factor (real fonts, so that texts have
// sizes), the toolkit's own control services, and the GUI clock on a virtual time. A dialog runs
// its modal loop from the window system's queue: a test queues steps before it calls the dialog
// function, and each step runs inside the loop with the dialog then open.
//==============================================================================

class MDialogTest : public stylepackage::FontFixture
{
protected:
    void SetUp() override
    {
        stylepackage::FontFixture::SetUp();
        stylepackage::InitializeBuiltIn(Style, Gui.Module, Factor);
        Window = &Gui.MakeWindow("w", MVector2DT<int>(300, 200));
        Window->Style = &Style;
        Previous = MControlServices::Set(Gui.Windows.GetToolkitServices());
        Gui.Show(*Window);
    }

    void TearDown() override
    {
        Gui.System->Queue.clear();
        MControlServices::Set(Previous);
        // The windows go before the style they paint with.
        while (Gui.Windows.Windows.Count > 0)
            delete Gui.Windows.Windows[Gui.Windows.Windows.Count - 1];
        stylepackage::FontFixture::TearDown();
    }

    /** The newest visible window other than the owner (the dialog being shown); null when none. */
    MControl* Dialog() const
    {
        for (int i = Gui.Windows.Windows.Count; i-- > 0;)
        {
            MControl* window = Gui.Windows.Windows[i];
            if (window != Window && window->IsWindowVisible())
                return window;
        }
        return nullptr;
    }

    /** The control with the ID in the subtree (depth first); null when none. */
    static MControl* Find(MControl& root, const std::string& id)
    {
        if (root.ID.GetSTDString() == id)
            return &root;
        for (MControl* child : root.SubControls)
            if (MControl* found = Find(*child, id))
                return found;
        return nullptr;
    }

    /** Queues a step that runs with the dialog open (the test fails when none is). */
    void Then(std::function<void(MControl& dialog)> step)
    {
        Gui.System->PostAction([this, step] {
            MControl* dialog = Dialog();
            ASSERT_NE(dialog, nullptr) << "a dialog is open";
            NextInput = 0;
            step(*dialog);
        });
    }

    /**
     * Puts a script for the window at the front of the queue, after the input the same step put
     * there before: a step's input comes in its order, and before the later steps.
     */
    void PostFirst(MControl& window, const std::string& script)
    {
        auto& queue = Gui.System->Queue;
        const auto before = static_cast<std::ptrdiff_t>(queue.size());
        Gui.System->PostScript(window, script);
        const auto at = std::min<std::ptrdiff_t>(NextInput, before);
        std::rotate(queue.begin() + at, queue.begin() + before, queue.end());
        NextInput = at + static_cast<std::ptrdiff_t>(queue.size()) - before;
    }

    /** The same for a character each (any character, blanks too). */
    void TypeFirst(MControl& window, const std::string& characters)
    {
        auto& queue = Gui.System->Queue;
        const auto before = static_cast<std::ptrdiff_t>(queue.size());
        for (char c : characters)
        {
            MSystemEventParams event;
            event.Type = MSystemEventType::Character;
            event.Character = static_cast<char16_t>(static_cast<unsigned char>(c));
            Gui.System->Post(window, event);
        }
        const auto at = std::min<std::ptrdiff_t>(NextInput, before);
        std::rotate(queue.begin() + at, queue.begin() + before, queue.end());
        NextInput = at + static_cast<std::ptrdiff_t>(queue.size()) - before;
    }

    /** A press and a release in the middle of the control come next. */
    void Click(MControl& control)
    {
        const MVector2DT<int> size = control.GetCurrentSize();
        const std::string at = std::to_string(control.WindowPosition.X + size.X / 2) + " " +
                               std::to_string(control.WindowPosition.Y + size.Y / 2);
        PostFirst(*control.Window, "move " + at + "\npress " + at + "\nrelease " + at);
    }

    /** Queues a click on the dialog's control with the ID. */
    void ThenClick(const std::string& id)
    {
        Then([this, id](MControl& dialog) {
            MControl* control = Find(dialog, id);
            ASSERT_NE(control, nullptr) << id;
            Click(*control);
        });
    }

    /** Queues a key press and release for the dialog. */
    void ThenKey(int key)
    {
        Then([this, key](MControl& dialog) {
            PostFirst(dialog, "key " + std::to_string(key) + "\nkeyup " + std::to_string(key));
        });
    }

    /** Queues the platform's close request (the window manager's close button) for the dialog. */
    void ThenCloseRequest()
    {
        Then([this](MControl& dialog) { Gui.System->GetClient()->CloseRequested(dialog); });
    }

    /** Queues the dialog's deactivation: the user activates another window, some time after it opened. */
    void ThenDeactivate()
    {
        Then([this](MControl& dialog) {
            Clock.Advance(1000);
            PostFirst(dialog, "activate 0");
        });
    }

    /** The resize factor of the style ("1", "2"); derived fixtures set it in their constructor. */
    const char* Factor = "1";
    MTestGUI Gui;
    MTexturedStyle Style;
    MControl* Window = nullptr;
    MTestClock Clock;
    MControlServices* Previous = nullptr;
    /** Where the next input of the running step goes in the queue. */
    std::ptrdiff_t NextInput = 0;
};
