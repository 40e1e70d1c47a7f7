/*
 * Queues the user's actions first and then makes the blocking dialog call, so the queued steps run
 * against the open dialog and the call's return value can be checked afterwards. A table pairs
 * each dialog function with an action and the expected answer; other tests read the open dialog's
 * caption, buttons, colours, focus and message size. What a step sees must be copied out while the
 * dialog lives, because it is gone once the call returns. The owner window, the step queue and the
 * cursor are shared state, so the tests empty the queue and restore the cursor themselves.
 */
#include "mwindows/controls/MMessageDialog.h"

#include "mwindows/controls/MStatic.h"
#include "mwindows/core/MControlContent.h"
#include "mwindows/styles/MBaseStyle.h"

#include "DialogTestSupport.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

//==============================================================================
// The message dialogs as their callers meet them: what each function answers for each button,
// Escape, the window's close request and the activation of another window; their captions,
// buttons and colours; the width of the message; the cursor while they are open.
//==============================================================================

namespace
{
using Ask = std::function<int(MControl& parent)>;

// Shared by the tests, so a dialog that altered it would affect later cases. Its alignment bits
// are 24 (8 + 16), while the copy inside a dialog is expected to carry only 8, which lets a
// one-line message wrap.
const MContent Message("Install the update now?", MSet<char>(24));

/** Each function over the owner with an empty caption; the void ones answer -100. */
struct Function
{
    // Serves only to tell the cases apart in failure messages.
    const char* Name;
    Ask Call;
};

// The function returns nothing, so -100 stands in as the answer. No other function in the table
// answers -100, and the value shows merely that the call came back; for these rows StaysOpen is
// what tells the actions apart.
const Function Error{"MShowError", [](MControl& p) {
                         MShowError(p, Message);
                         return -100;
                     }};
const Function Info{"MShowInfo", [](MControl& p) {
                        MShowInfo(p, Message);
                        return -100;
                    }};
const Function InfoOK{"MShowInfoOK", [](MControl& p) {
                          MShowInfoOK(p, Message);
                          return -100;
                      }};
// The third argument picks the default answer and the last one decides whether losing the
// activation closes the dialog. Here both are 1; the staying variant below passes 0 for both. The
// int conversion gives 1 for Yes and 0 for No.
const Function YesNo{"MShowYesNo", [](MControl& p) { return int(MShowYesNo(p, Message, 1, MStringT<60>(), 1)); }};
const Function YesNoStaying{"MShowYesNo without closing on deactivation",
                            [](MControl& p) { return int(MShowYesNo(p, Message, 0, MStringT<60>(), 0)); }};
const Function YesNoIgnore{"MShowYesNoIgnore", [](MControl& p) { return MShowYesNoIgnore(p, Message, 0); }};
const Function YesNoCancel{"MShowYesNoCancel", [](MControl& p) { return MShowYesNoCancel(p, Message, 0); }};
// Passes its own button texts and expects the number of the button counted from 1: Repair 1, Skip
// 2, Remove 3.
const Function ThreeButtons{"MShowWindowWith3Buttons", [](MControl& p) {
                                return MShowWindowWith3Buttons(p, Message, MContent("Repair"), MContent("Skip"),
                                                               MContent("Remove"), 0);
                            }};

enum class Action
{
    Button0,
    Button1,
    Button2,
    Escape,
    CloseRequest,
    Deactivation,
};

const char* NameOf(Action action)
{
    switch (action)
    {
        case Action::Button0: return "Button0";
        case Action::Button1: return "Button1";
        case Action::Button2: return "Button2";
        case Action::Escape: return "Escape";
        case Action::CloseRequest: return "close request";
        case Action::Deactivation: return "deactivation";
    }
    // Reached only by a value outside the enumerators. Without a default label, compilers can warn
    // when a new action has no case here.
    return "?";
}

/** What the dialog does with the action: ends with Result, or stays open (then "Button0" ends it with Result). */
struct Case
{
    // A reference, so the Function must outlive the Case; the table binds only to the
    // namespace-scope constants above.
    const Function& Which;
    Action Do;
    bool StaysOpen;
    // With StaysOpen set, this is the answer to the later click on Button0 and not to the action
    // itself.
    int Result;
};

// For example, Escape leaves YesNo open, so its row expects 1, the Yes of the follow-up click.
// Escape ends YesNoCancel at once with 2, the same answer as its Button2. A close request on YesNo
// counts as No and gives 0.
const Case Cases[] = {
    {Error, Action::Button0, false, -100},
    {Error, Action::Escape, false, -100},
    {Error, Action::CloseRequest, false, -100},
    {Error, Action::Deactivation, true, -100},
    {Info, Action::Button0, false, -100},
    {Info, Action::Escape, false, -100},
    {Info, Action::CloseRequest, false, -100},
    {InfoOK, Action::Button0, false, -100},
    {InfoOK, Action::Escape, false, -100},
    {InfoOK, Action::CloseRequest, false, -100},
    {YesNo, Action::Button0, false, 1},
    {YesNo, Action::Button1, false, 0},
    {YesNo, Action::Escape, true, 1},
    {YesNo, Action::CloseRequest, false, 0},
    {YesNo, Action::Deactivation, false, 0},
    {YesNoStaying, Action::Deactivation, true, 1},
    {YesNoStaying, Action::CloseRequest, false, 0},
    {YesNoIgnore, Action::Button0, false, 1},
    {YesNoIgnore, Action::Button1, false, 0},
    {YesNoIgnore, Action::Button2, false, -1},
    {YesNoIgnore, Action::Escape, true, 1},
    {YesNoIgnore, Action::CloseRequest, false, 0},
    {YesNoIgnore, Action::Deactivation, true, 1},
    {YesNoCancel, Action::Button0, false, 3},
    {YesNoCancel, Action::Button1, false, 4},
    {YesNoCancel, Action::Button2, false, 2},
    {YesNoCancel, Action::Escape, false, 2},
    {YesNoCancel, Action::CloseRequest, false, 2},
    {YesNoCancel, Action::Deactivation, true, 3},
    {ThreeButtons, Action::Button0, false, 1},
    {ThreeButtons, Action::Button1, false, 2},
    {ThreeButtons, Action::Button2, false, 3},
    {ThreeButtons, Action::Escape, false, 2},
    {ThreeButtons, Action::CloseRequest, false, 2},
    {ThreeButtons, Action::Deactivation, true, 1},
};

/** What a shown dialog looked like. */
struct Seen
{
    std::string Caption;
    std::vector<std::string> Buttons;
    std::vector<MColor> Colors;
    // The ModalValue of each button, which need not be what the function returns: YesNo's buttons
    // hold 3 and 4 but the caller gets 1 and 0, and YesNoIgnore's 3, 4 and 1 become 1, 0 and -1.
    // YesNoCancel hands its 3, 4 and 2 on as they are.
    std::vector<int> Values;
    // Stays empty unless the dialog has exactly one default button, which then fails the
    // comparison with the expected ID.
    std::string Default;
};

// Alpha counts too, so a grey with alpha 0 differs from the same grey made opaque.
bool SameColor(MColor a, MColor b)
{
    return a.R == b.R && a.G == b.G && a.B == b.B && a.A == b.A;
}
class MMessageDialogTest : public MDialogTest
{
};
} // namespace

TEST_F(MMessageDialogTest, EachFunctionAnswersEachButtonEscapeCloseRequestAndDeactivationAsItsTableSays)
{
    for (const Case& c : Cases)
    {
        const std::string name = std::string(c.Which.Name) + " + " + NameOf(c.Do);
        // The action has to be queued before the call, since the call does not return until the
        // dialog has ended.
        switch (c.Do)
        {
            case Action::Button0: ThenClick("Button0"); break;
            case Action::Button1: ThenClick("Button1"); break;
            case Action::Button2: ThenClick("Button2"); break;
            case Action::Escape: ThenKey(27); break;
            case Action::CloseRequest: ThenCloseRequest(); break;
            case Action::Deactivation: ThenDeactivate(); break;
        }
        // Starts as false, so a follow-up step that never runs reads the same as a dialog that has
        // closed.
        bool stayedOpen = false;
        // Queued behind the action, it looks at the outcome and then ends a dialog that is still
        // open; without that click the call would have no answer to return.
        Then([&](MControl& dialog) {
            stayedOpen = dialog.IsWindowVisible();
            if (MControl* first = Find(dialog, "Button0"))
                Click(*first);
        });
        const int result = c.Which.Call(*Window);
        // Drops steps that did not run, which would otherwise act on the dialog of the next case.
        Gui.System->Queue.clear();
        EXPECT_EQ(stayedOpen, c.StaysOpen) << name;
        EXPECT_EQ(result, c.Result) << name;
        EXPECT_EQ(Dialog(), nullptr) << name << ": the dialog is gone";
        // The one window left is the owner.
        EXPECT_EQ(Gui.Windows.Windows.Count, 1) << name;
    }
}

TEST_F(MMessageDialogTest, CaptionsButtonsDefaultsAndColoursFollowTheFunction)
{
    const MColor green(0, 127, 27, 255);
    const MColor red(127, 0, 0, 255);
    // Alpha 0 marks a button without a tint of its own, as expected of Close, Ok and Ignore.
    const MColor none(0x80, 0x80, 0x80, 0);
    struct Expected
    {
        std::function<void()> Call;
        const char* Caption;
        std::vector<std::string> Buttons;
        std::vector<MColor> Colors;
        std::vector<int> Values;
        const char* Default;
    };
    MControl& w = *Window;
    // Green marks the suggested answer, red the others. For MShowYesNo the number is the answer: 1
    // makes Yes (Button0) the default, 0 makes No (Button1). For MShowYesNoCancel and the
    // three-button window it is a button index. MShowYesNoIgnore is expected to use it both ways:
    // 0 colours No green yet makes Button0 the default, 1 colours Yes green with Button1 as
    // default, and 7 ends at the last button, Button2.
    const Expected expectations[] = {
        {[&] { MShowError(w, Message); }, "Error", {"Close"}, {none}, {1}, "Button0"},
        {[&] { MShowError(w, Message, "Download"); }, "Download", {"Close"}, {none}, {1}, "Button0"},
        {[&] { MShowInfo(w, Message); }, "Information", {"Close"}, {none}, {1}, "Button0"},
        {[&] { MShowInfoOK(w, Message); }, "Information", {"Ok"}, {none}, {1}, "Button0"},
        {[&] { MShowYesNo(w, Message, 1); }, "Question", {"Yes", "No"}, {green, red}, {3, 4}, "Button0"},
        {[&] { MShowYesNo(w, Message, 0); }, "Question", {"Yes", "No"}, {red, green}, {3, 4}, "Button1"},
        {[&] { MShowYesNoIgnore(w, Message, 0); },
         "Question",
         {"Yes", "No", "Ignore"},
         {red, green, none},
         {3, 4, 1},
         "Button0"},
        {[&] { MShowYesNoIgnore(w, Message, 1); },
         "Question",
         {"Yes", "No", "Ignore"},
         {green, red, none},
         {3, 4, 1},
         "Button1"},
        {[&] { MShowYesNoIgnore(w, Message, 7); },
         "Question",
         {"Yes", "No", "Ignore"},
         {green, red, none},
         {3, 4, 1},
         "Button2"},
        {[&] { MShowYesNoCancel(w, Message, 2); },
         "Question",
         {"Yes", "No", "Cancel"},
         {red, red, green},
         {3, 4, 2},
         "Button2"},
        {[&] { MShowWindowWith3Buttons(w, Message, MContent("Repair"), MContent("Skip"), MContent("Remove"), 1); },
         "Question",
         {"Repair", "Skip", "Remove"},
         {red, green, red},
         {1, 2, 3},
         "Button1"},
    };
    for (const Expected& expected : expectations)
    {
        Seen seen;
        Then([&](MControl& dialog) {
            seen.Caption = dialog.CaptionText.GetSTDString();
            // Probes the IDs in order and stops at the first gap. Looking beyond the three
            // expected buttons lets a surplus one show up in the comparison.
            for (int i = 0; i < 8; ++i)
            {
                auto* button = dynamic_cast<MButton*>(Find(dialog, "Button" + std::to_string(i)));
                if (button == nullptr)
                    break;
                seen.Buttons.push_back(button->Content.GetText().GetSTDString());
                seen.Colors.push_back(button->Colorize);
                seen.Values.push_back(button->ModalValue);
            }
            if (dialog.DefaultButtons.Count == 1)
                seen.Default = dialog.DefaultButtons[0]->ID.GetSTDString();
            // Without a single default button, no control may have the focus.
            EXPECT_EQ(dialog.FocusedControl, dialog.DefaultButtons.Count == 1 ? dialog.DefaultButtons[0] : nullptr)
                << expected.Caption << ": the default button has the focus";
            EXPECT_EQ(dialog.CaptionButtons, 0) << "no caption buttons";
            EXPECT_FALSE(dialog.WindowFlags.ResizableX || dialog.WindowFlags.ResizableY);
            EXPECT_NE(Find(dialog, "Image"), nullptr);
            EXPECT_NE(Find(dialog, "Info"), nullptr);
            EXPECT_EQ(dialog.OwnerWindow, Window);
        });
        expected.Call();
        Gui.System->Queue.clear();
        EXPECT_EQ(seen.Caption, expected.Caption);
        EXPECT_EQ(seen.Buttons, expected.Buttons) << expected.Caption;
        EXPECT_EQ(seen.Values, expected.Values) << expected.Caption;
        EXPECT_EQ(seen.Default, expected.Default) << expected.Caption;
        // Stops the test on a mismatch, because the loop below uses the seen count to index the
        // expected colours and texts.
        ASSERT_EQ(seen.Colors.size(), expected.Colors.size());
        for (size_t i = 0; i < seen.Colors.size(); ++i)
            EXPECT_TRUE(SameColor(seen.Colors[i], expected.Colors[i])) << expected.Caption << " " << expected.Buttons[i];
    }
}

TEST_F(MMessageDialogTest, TheMessageWrapsIntoABlockOf150To800StandardUnits)
{
    const int limit = Style.ConvertStandardX(800);
    std::string paragraph;
    // The sentence has 66 characters with its trailing space, so nine rounds give 594 and the
    // tenth ends the loop at 660.
    while (paragraph.size() < 600)
        paragraph += "The installer copies every plugin of the package into its folder. ";
    struct Sample
    {
        const char* What;
        MContent Message;
    };
    const Sample samples[] = {
        {"a short line", MContent("Done.", MSet<char>(24))},
        {"a long line", MContent(paragraph.c_str(), MSet<char>(24))},
        {"a long wrapping text", MContent(paragraph.c_str())},
    };
    for (const Sample& sample : samples)
    {
        int natural = 0;
        int lineHeight = 0;
        int infoWidth = 0;
        int infoHeight = 0;
        int needed = 0;
        Then([&](MControl& dialog) {
            auto& info = *static_cast<MStatic*>(Find(dialog, "Info"));
            // Measures with a drawer made for the Info control itself, so the figures compare with
            // the layout the dialog gave it.
            MControlMeasuringDrawer measuring(info);
            info.Content.GetSize(measuring.Get(), natural, lineHeight);
            // Right and Bottom belong to the rectangle, hence the 1: Left 0 and Right 149 make a
            // width of 150.
            infoWidth = info.ClientRect.Right - info.ClientRect.Left + 1;
            infoHeight = info.ClientRect.Bottom - info.ClientRect.Top + 1;
            needed = info.Content.GetHeight(measuring.Get(), infoWidth);
            EXPECT_EQ(info.Content.Data().TextAlignment.GetBits(), 8) << sample.What << ": a one-line message wraps";
            EXPECT_EQ(info.Content.Data().Alignment, MAlignment::CenterCenter);
        });
        // Must be queued after the measuring step, as Escape ends the dialog.
        ThenKey(27);
        MShowInfo(*Window, sample.Message);
        // The natural width is held between the two bounds. If one standard unit were one pixel, a
        // text of 40 would get 150, one of 500 would keep 500 and one of 3000 would get 800 and
        // wrap.
        EXPECT_EQ(infoWidth, std::max(std::min(natural, limit), Style.ConvertStandardX(150))) << sample.What;
        EXPECT_GE(infoHeight, needed) << sample.What << ": nothing is cut off";
    }
    EXPECT_EQ(Message.Data().TextAlignment.GetBits(), 24) << "the caller's message is not changed";
}

TEST_F(MMessageDialogTest, AForcedWaitCursorGivesWayWhileTheDialogIsOpenAndComesBack)
{
    MWaitCursor::SetWait();
    // Starts as Wait, so the check below also fails if the step never runs.
    MStdCursor::Enum during = MStdCursor::Wait;
    Then([&](MControl&) { during = Gui.Windows.GetCursor(); });
    ThenKey(27);
    MShowInfo(*Window, Message);
    EXPECT_EQ(during, MStdCursor::NoOpinion);
    EXPECT_EQ(Gui.Windows.GetCursor(), MStdCursor::Wait);

    // A parent that belongs to no GUI module cannot show a dialog: the call throws, the cursor is back.
    MControl orphan;
    EXPECT_THROW(MShowYesNo(orphan, Message), MException);
    EXPECT_EQ(Gui.Windows.GetCursor(), MStdCursor::Wait);

    // A message that fails to measure itself fails the dialog while it is being shown.
    class Failing final : public MContentRenderer
    {
    public:
        // A copy of the content may carry a duplicate of the renderer, and that has to fail in the
        // same way.
        std::unique_ptr<MContentRenderer> Duplicate() const override { return std::make_unique<Failing>(); }
        void Paint(const MContent&, MDrawer&, const MRectT<int>&, unsigned char) override {}
        MVector2DT<int> GetSize(const MContent&, MDrawer&) override { throw MException::General("Broken."); }
        int GetWidth(const MContent&, MDrawer&, int) override { throw MException::General("Broken."); }
        int GetHeight(const MContent&, MDrawer&, int, int*) override { throw MException::General("Broken."); }
        int GetMinimalWidth(const MContent&, MDrawer&) override { throw MException::General("Broken."); }
        int GetMinimalHeight(const MContent&, MDrawer&) override { throw MException::General("Broken."); }
    } failing;
    // Declared after the renderer and so destroyed before it, which keeps the raw pointer set
    // below valid for the content's whole life.
    MContent broken;
    broken.Change().Flags |= MContentData::HasCustom;
    broken.Change().CustomRenderer = &failing;
    EXPECT_THROW(MShowError(*Window, broken), MException);
    EXPECT_EQ(Gui.Windows.GetCursor(), MStdCursor::Wait);
    // The exception must not leave a half-shown dialog behind: only the owner remains.
    EXPECT_EQ(Gui.Windows.Windows.Count, 1) << "the dialog's window went";
    // The forced cursor is static state and would carry over into later tests. The checks above
    // are EXPECTs, so a failed one still gets here.
    MWaitCursor::SetNormal();
}
