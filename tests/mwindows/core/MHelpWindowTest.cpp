/*
 * Builds small control trees under one test window and checks the help derived from them. Some
 * tests compare the generated page markup through the Page helper; others call DoHelp and read the
 * log of service calls it leaves behind. The log accumulates, so a test that asks for help several
 * times clears it between steps. Visibility, help and inclusion flags are changed midway through
 * tests, which makes the order of statements matter.
 */
#include "mwindows/core/MHelpPage.h"

#include "kernel/MVariant.h"
#include "kernel/MXmlItem.h"
#include "mwindows/core/MCaptionButton.h"
#include "mwindows/core/MControl.h"
#include "mwindows/styles/MWindows.h"

#include "../support/MTestGUI.h"

#include <gtest/gtest.h>

#include <string>

//==============================================================================
// The help of controls: the help record, the page of a control and its sub-controls, borrowed
// help, what the help window is asked to show, and whether help is available.
//==============================================================================

namespace
{
/** A control whose kind adds one usage hint naming it. */
class MUsageControl : public MControl
{
public:
    using MControl::MControl;
    // The base fills the record first, so the usage item is appended after whatever it wrote. The
    // ID in the text lets a test see which control contributed each item and in what order.
    void GetHelpInfo(MXmlItem& info) override
    {
        MControl::GetHelpInfo(info);
        MStringT<60> text("Usage of ");
        text << ID;
        info.AddSubItem(HelpInfoControlItemElement)->SetValue(MVariant(text));
    }
    bool HasHelpInfo() override { return true; }
};

class MHelpWindowTest : public ::testing::Test
{
protected:
    MHelpWindowTest() : Window(Gui.MakeWindow("w", MVector2DT<int>(300, 200))) {}

    MControl& Child(MControl& parent, const char* id, const char* help = "")
    {
        auto* control = new MControl(parent, id);
        control->HelpText = help;
        return *control;
    }

    /** The page of control without the tag sets in front. */
    std::string Page(MControl& control, MControl** subject = nullptr)
    {
        // Subject is the control the page is finally about, which differs from the one asked when
        // help is borrowed.
        const MHelpPage page = MHelpPage::Build(Gui.Module, MHelpReason::KeyOrMenu, control);
        if (subject != nullptr)
            *subject = page.Subject;
        const std::string markup = page.Markup.GetSTDString();
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. The same prefix is then cut off to keep the expectations short.
        EXPECT_EQ(markup.rfind(MControl::HelpInfoTemplate, 0), 0u);
        return markup.substr(std::string(MControl::HelpInfoTemplate).size());
    }

    // Must stay declared before Window: members are initialized in declaration order, and Window
    // is bound to a control that Gui creates.
    MTestGUI Gui;
    MControl& Window;
};

// The tail expected after sub-control texts; a page without such texts does not have it.
const std::string Hint = std::string("<p/><p><i><cgreen>") + MHelpPage::SubControlHint + "</cgreen></i>";

TEST_F(MHelpWindowTest, TheTagSetsComeFirst)
{
    const std::string tagSets = MControl::HelpInfoTemplate;
    // Length, beginning and end are pinned instead of spelling out the whole text.
    EXPECT_EQ(tagSets.size(), 400u);
    EXPECT_EQ(tagSets.rfind("<tagset name=\"name\"><l1><cred></tagset><tagset name=\"shortcut\"><p><cgreen>", 0), 0u);
    const std::string last = "<tagset name=\"example\"><i></tagset><tagset name=\"range\"><cgreen></tagset>"
                             "<tagset name=\"module\"><b><cred></tagset>";
    EXPECT_EQ(tagSets.substr(tagSets.size() - last.size()), last);
}

TEST_F(MHelpWindowTest, APageListsTheControlAndItsVisibleChildren)
{
    MControl& own = Child(Window, "own", "Sets the gain.");
    EXPECT_EQ(Page(own), "<p><s/>Sets the gain.");

    // Of the texts below, "meter." differs from "Meter." only in case and "eter" is contained in
    // it, so both are dropped. The hidden child also takes its own child off the page. The help
    // root's text is left out, yet "Deep." inside it is listed. The caption button's text comes
    // before those of the children.
    MControl& panel = Child(Window, "panel");
    Child(panel, "a", "Meter.");
    Child(panel, "b", "meter.");
    Child(panel, "c", "eter");
    MControl& hidden = Child(panel, "hidden", "Hidden.");
    Child(hidden, "inside", "Inside.");
    hidden.Flags.Visible = false;
    MControl& root = Child(panel, "root", "Not listed.");
    root.Flags.HelpRoot = true;
    Child(root, "deep", "Deep.");
    Child(panel, "excluded", "Excluded.").Flags.IncludeInParentHelp = false;
    auto* button = new MCaptionButton("button", false, MTypeStorage<char, char>());
    button->HelpText = "Opens the menu.";
    panel.AddUserCaptionButton(button);
    EXPECT_EQ(Page(panel), "<p><s/><left>Opens the menu.<p><s/><left>Meter.<p><s/><left>Deep." + Hint)
        << "equal texts and texts contained in one listed appear once";

    // The children are still there, so the empty result comes from this flag alone.
    panel.Flags.ShowSubControlHelp = false;
    EXPECT_EQ(Gui.Module.GetSubControlHelp(MHelpReason::KeyOrMenu, panel).GetSTDString(), "");
}

TEST_F(MHelpWindowTest, BorrowedHelpCollectsUsageFromInsideOut)
{
    auto* grandparent = new MUsageControl(Window, "grandparent");
    grandparent->HelpText = "Outer help.";
    auto* parent = new MUsageControl(*grandparent, "parent");
    parent->HelpText = "Middle help.";
    parent->Flags.UseParentHelp = true;
    auto* inner = new MUsageControl(*parent, "inner");
    inner->Flags.UseParentHelp = true;

    // The request climbs from inner through parent to grandparent, the first one that does not
    // borrow, and it becomes the subject. The middle text is not lost: it shows up as sub-control
    // help of the grandparent. Usage items are gathered on the way up, so inner comes first.
    MControl* subject = nullptr;
    EXPECT_EQ(Page(*inner, &subject),
              "<center invert=1 singleline=1><l2>Control meaning</l2></center><left><p><s/>Outer help."
              "<p><s/><left>Middle help." +
                  Hint +
                  "<p/><center invert=1 singleline=1><l2>General control usage</l2></center><tr><td><left>"
              "<li>Usage of inner</li><li>Usage of parent</li><li>Usage of grandparent</li></td></tr>");
    EXPECT_EQ(subject, grandparent);

    // The window stays its own subject despite the flag. Only "Outer help." is listed beneath it,
    // not the "Middle help." nested deeper, and no usage section appears.
    Window.Flags.UseParentHelp = true;
    Window.HelpText = "Window help.";
    EXPECT_EQ(Page(Window, &subject), "<p><s/>Window help.<p><s/><left>Outer help." + Hint)
        << "a window borrows from nobody";
    EXPECT_EQ(subject, &Window);
}

TEST_F(MHelpWindowTest, TheHelpWindowShowsThePageAndOpensTheDocumentation)
{
    MControl& helped = Child(Window, "helped", "Explains.");
    MControl& silent = Child(Window, "silent");
    MTestControlServices& services = Gui.Services;

    Gui.Module.DoHelp(MHelpReason::KeyOrMenu, &silent);
    Gui.Module.DoHelp(MHelpReason::KeyOrMenu, nullptr);
    EXPECT_TRUE(services.Calls.empty()) << "no help asked by key: nothing shown";
    // The reason decides what happens without help: a click on the caption button gets an apology,
    // while a key request stays silent.
    Gui.Module.DoHelp(MHelpReason::CaptionButton, &silent);
    EXPECT_EQ(services.Calls, std::vector<std::string>{"ShowDetails w \"Help\" generate 1 \"Sorry, no help is defined "
                                                       "for this control.\""});
    EXPECT_EQ(services.Details.Data().TextAlignment.GetBits(), 0x18);

    services.Calls.clear();
    Gui.Module.DoHelp(MHelpReason::KeyOrMenu, &helped);
    EXPECT_EQ(services.Calls, std::vector<std::string>{"ShowDetails w \"Help\" generate 1 stml"});

    services.Calls.clear();
    // A positive answer from the details window is what leads on to generating the documentation
    // for the helped control.
    services.DetailsAnswer = true;
    Gui.Module.DoHelp(MHelpReason::KeyOrMenu, &helped);
    EXPECT_EQ(services.Calls,
              (std::vector<std::string>{"ShowDetails w \"Help\" generate 1 stml", "GenerateDoc helped"}));

    services.Calls.clear();
    // DetailsAnswer is still true here, so generation is reached again and now fails. CallsOf
    // narrows the log to the error, which names the helped control.
    services.FailDoc = "The documentation could not be written.";
    Gui.Module.DoHelp(MHelpReason::KeyOrMenu, &helped);
    EXPECT_EQ(services.CallsOf("ShowError"),
              std::vector<std::string>{"ShowError helped \"The documentation could not be written.\""});
}

TEST_F(MHelpWindowTest, MarkupThatCannotBeReadIsShownAsAnError)
{
    // The bare "<" is taken as the start of a tag, so the page does not parse. The log holds a
    // single call, showing that the error replaces the help window.
    MControl& broken = Child(Window, "broken", "Compares a < b.");
    Gui.Module.DoHelp(MHelpReason::KeyOrMenu, &broken);
    EXPECT_EQ(Gui.Services.Calls, std::vector<std::string>{"ShowError broken \"Invalid file contents. Invalid character "
                                                           "found where attribute was expected. ''\""});
}

TEST_F(MHelpWindowTest, HelpAvailability)
{
    MControl& panel = Child(Window, "panel");
    EXPECT_FALSE(panel.IsHelpAvailable(true));
    MControl& child = Child(panel, "child", "Child help.");
    EXPECT_TRUE(panel.IsHelpAvailable(true)) << "a visible child with help";
    EXPECT_FALSE(panel.IsHelpAvailable(false)) << "asked shallow, only a help root looks inside";
    panel.Flags.HelpRoot = true;
    EXPECT_TRUE(panel.IsHelpAvailable(false));
    // With its only helpful child hidden, the panel has nothing left to offer, even though it is
    // still a help root.
    child.Flags.Visible = false;
    EXPECT_FALSE(panel.IsHelpAvailable(true));

    auto* button = new MCaptionButton("button", false, MTypeStorage<char, char>());
    button->HelpText = "Button help.";
    panel.AddUserCaptionButton(button);
    EXPECT_TRUE(panel.IsHelpAvailable(true));
    // The complement is computed as int, hence the cast back to 16 bits; only the one bit is
    // cleared. The child is still hidden, so the button was the panel's sole source of help.
    button->ButtonFlags &= static_cast<std::uint16_t>(~MCaptionButtonFlags::IncludeInParentHelp);
    EXPECT_FALSE(panel.IsHelpAvailable(true));

    // It has no help text, only a usage hint, and that counts when asked deep but not when asked
    // shallow.
    auto* usage = new MUsageControl(Window, "usage");
    EXPECT_TRUE(usage->IsHelpAvailable(true));
    EXPECT_FALSE(usage->IsHelpAvailable(false));
}

TEST_F(MHelpWindowTest, SetHelpMessageAndTheCaptionsHelpButton)
{
    MControl& control = Child(Window, "control");
    control.Flags.UseParentHelp = true;
    // Starting from zero lets the later comparison show that the Help bit is the only one set.
    control.CaptionButtons = 0;
    control.SetHelpMessage("");
    EXPECT_TRUE(control.Flags.UseParentHelp) << "an empty text changes neither bit";
    EXPECT_EQ(control.CaptionButtons, 0);
    control.SetHelpMessage("Help.");
    EXPECT_FALSE(control.Flags.UseParentHelp);
    EXPECT_EQ(control.CaptionButtons, MCaptionButtonBits::Help);

    MControl& captioned = Child(Window, "captioned");
    // Here InitializeState may set other caption buttons as well, so the checks mask out the Help
    // bit. It runs again after the message is set, and the bit must be present afterwards.
    captioned.CaptionType = MCaptionType::Normal;
    captioned.InitializeState();
    EXPECT_EQ(captioned.CaptionButtons & MCaptionButtonBits::Help, 0) << "no help, no help button";
    captioned.SetHelpMessage("Help.");
    captioned.InitializeState();
    EXPECT_EQ(captioned.CaptionButtons & MCaptionButtonBits::Help, MCaptionButtonBits::Help);
}
} // namespace
