/*
 * Exercises a preset manager working on a real file in a scratch folder, from stepping and random
 * choice through storing and the clipboard to menus, windows and caption buttons. The Operations
 * fixture writes the file, binds the manager to a fake preset object and counts load events, so a
 * test can compare what the object received with what the manager reports. Tests of stored results
 * open a second manager on the same name or read the file again. Tests with windows or dialogs
 * create an MTestGUI before anything that needs it.
 */
#include "mwindows/presets/MPresetManager.h"

#include "kernel/MException.h"
#include "mwindows/presets/MPresetFile.h"
#include "mwindows/presets/MPresetWindow.h"

#include "../support/MTestGUI.h"
#include "PresetTestSupport.h"

#include <gtest/gtest.h>

using namespace PresetTest;

namespace
{
// Four presets take part in stepping and random choice, in the order P0, P1, F~P2, F~P3. The
// fifth, in the "Randomizer" folder, is there to show that it is passed over.
const char* const FourPresets = R"(<Demopresets>
  <preset name="P0"><state value="0"/></preset><preset name="P1"><state value="1"/></preset>
  <Directory Name="F"><preset name="P2"><state value="2"/></preset><preset name="P3"><state value="3"/></preset></Directory>
  <Directory Name="Randomizer"><preset name="R"><state value="r"/></preset></Directory>
</Demopresets>)";

// Members are destroyed in reverse order, so the manager goes before the control, the object and
// the scratch folder that it works with. Keep Manager declared after them.
struct Operations
{
    Folders Scratch;
    FakePresetObject Object;
    MControl Control;
    MPresetManager Manager;
    int LoadedEvents = 0;
    void* LoadedSender = nullptr;

    explicit Operations(const std::string& file = FourPresets)
    {
        // The file has to be in place before the manager first reads its presets.
        MScratchFolder::Write(Scratch.User("Demo.presets"), file);
        Manager.Initialize(Object, "Demo", nullptr, MStringT<60>());
        Manager.PresetLoaded.Add(&Listener, &EventListener::OnLoaded);
        Listener.Owner = this;
    }
    // Forwards load notifications to the fixture. Owner is set in the fixture's constructor body,
    // before a test can trigger a load.
    struct EventListener : MEventTarget
    {
        Operations* Owner = nullptr;
        void OnLoaded(MOnNotifyParams& params)
        {
            ++Owner->LoadedEvents;
            Owner->LoadedSender = params.Sender;
        }
    } Listener;

    // Returns a preset inside the manager's own tree, not a copy. The id must exist, because the
    // index found is used without a check.
    MXmlItem& Find(const char* id)
    {
        Manager.LoadXML();
        MPointerList<MXmlItem> list;
        MPresetManager::GetPresetList(Manager.PresetTree, list, false);
        return *list[MPresetManager::GetPresetIndexByID(Manager.PresetTree, list, MStringT<60>(id))];
    }
};

/** A dialog double that answers the name-and-information question from a script. */
class NameDialog final : public MTestControlServices
{
public:
    struct Answer
    {
        bool Confirm;
        const char* Name;
        const char* Info;
    };
    std::vector<Answer> Answers;
    std::vector<std::string> Asked;

    bool ShowEditTextAndInfo(MControl&, const MStringT<60>& title, MStringT<60>& text, const MStringT<60>& infoTitle,
                             MStringT<60>& info) override
    {
        // The texts are recorded as they came in, before the answer overwrites them, so a test can
        // see what the dialog would have suggested.
        Asked.push_back(title.GetSTDString() + "|" + text.GetSTDString() + "|" + infoTitle.GetSTDString() + "|" + info.GetSTDString());
        // Answers are used in order, one per question. A question beyond the script makes at()
        // throw, so a repeated prompt cannot loop forever.
        const Answer answer = Answers.at(Asked.size() - 1);
        text = MStringT<60>(answer.Name);
        info = MStringT<60>(answer.Info);
        return answer.Confirm;
    }
};
} // namespace

//==============================================================================
// Stepping and random selection

TEST(MPresetOperationsTest, SteppingWrapsAndStartsAtTheFirstOrTheLastWithoutACurrentPreset)
{
    struct Case
    {
        const char* Current;
        int Step;
        const char* Loaded;
    };
    // An id that is not among the four, whether empty, "gone" or the "Randomizer" preset, counts
    // as no position: a step of 1 then gives P0 and a step of -1 gives F~P3. From a known position
    // the step wraps at both ends.
    const Case cases[] = {
        {"", 1, "P0"},          {"", -1, "F~P3"},      {"P0", 1, "P1"},   {"P0", -1, "F~P3"}, {"F~P3", 1, "P0"},
        {"F~P2", -1, "P1"},     {"Randomizer~R", 1, "P0"}, {"Randomizer~R", -1, "F~P3"}, {"gone", -1, "F~P3"},
    };
    for (const Case& c : cases)
    {
        Operations operations;
        operations.Manager.CurrentPreset.PresetID = MStringT<60>(c.Current);
        EXPECT_TRUE(operations.Manager.LoadNextPreset(nullptr, c.Step));
        EXPECT_EQ(operations.Manager.CurrentPreset.PresetID.GetSTDString(), c.Loaded) << c.Current << " " << c.Step;
        const std::string id = c.Loaded;
        // Strips the folder path: "F~P3" becomes "P3". Without a "~", rfind returns npos, and
        // adding 1 wraps to 0, which keeps the whole id.
        EXPECT_EQ(operations.Object.LastName(), id.substr(id.rfind('~') + 1));
        EXPECT_EQ(operations.Manager.CurrentPreset.PresetName.GetSTDString(), id.substr(id.rfind('~') + 1));
    }

    Operations single(R"(<Demopresets><preset name="Only"><state/></preset></Demopresets>)");
    // With a single preset each step in either direction wraps back to it, and it is still loaded
    // again.
    for (int step : {1, -1, 1})
    {
        EXPECT_TRUE(single.Manager.LoadNextPreset(nullptr, step));
        EXPECT_EQ(single.Object.LastName(), "Only");
    }
    Operations none(R"(<Demopresets/>)");
    EXPECT_FALSE(none.Manager.LoadNextPreset(nullptr, 1));
    EXPECT_FALSE(none.Manager.SelectRandomPreset(nullptr));
}

TEST(MPresetOperationsTest, RandomPicksFollowTheGeneratorAndAvoidTheCurrentPreset)
{
    Operations operations;
    const std::uint64_t seed = 0x1234ABCD5678ULL;
    SeededGenerator seeded(seed);
    // An independent generator with the same seed predicts each pick. The two stay in step only if
    // the manager draws exactly as often as the loop below.
    Jrand48 reference(seed);
    const char* const ids[] = {"P0", "P1", "F~P2", "F~P3"};
    std::string current;
    for (int call = 0; call < 12; ++call)
    {
        std::string expected;
        // Mirrors the selection rule: draw until the pick differs from the current preset, ten
        // draws at most. On the first call nothing is current, so the first draw stands.
        for (int draw = 0; draw < 10; ++draw)
        {
            expected = ids[reference.Next() % 4];
            if (expected != current)
                break;
        }
        ASSERT_TRUE(operations.Manager.SelectRandomPreset(nullptr));
        current = operations.Manager.CurrentPreset.PresetID.GetSTDString();
        EXPECT_EQ(current, expected) << "call " << call;
    }

    // With one preset the tenth draw is taken whatever it names.
    Operations single(R"(<Demopresets><preset name="Only"><state/></preset></Demopresets>)");
    single.Manager.CurrentPreset.PresetID = MStringT<60>("Only");
    // Taken before the selection so that the draws can be replayed. After ten replayed draws, the
    // next value must equal the next one from the global generator; nine or eleven draws would
    // leave the two out of step.
    const std::uint64_t before = MRand::Global.GetState();
    EXPECT_TRUE(single.Manager.SelectRandomPreset(nullptr));
    Jrand48 ten(before);
    for (int i = 0; i < 10; ++i)
        ten.Next();
    Jrand48 check(MRand::Global.GetState());
    EXPECT_EQ(check.Next(), ten.Next()) << "exactly ten draws";
    EXPECT_EQ(single.Object.LastName(), "Only");
}

//==============================================================================
// Loading, replacing, adding

TEST(MPresetOperationsTest, OnlyAcceptedSettingsReportALoad)
{
    MTestGUI gui;
    MWindow& owner = gui.MakeWindow("owner", MVector2DT<int>(100, 100));
    Operations operations;
    // Binds the manager again, this time with an owner control. The fixture's subscription is
    // expected to survive, as the event count below shows.
    operations.Manager.Initialize(operations.Object, "Demo", &owner, MStringT<60>());
    EXPECT_TRUE(operations.Manager.LoadPreset(operations.Find("P1"), nullptr));
    EXPECT_EQ(operations.LoadedEvents, 1);
    // The sender is stored as void*, so the window is first converted to MControl*; the address of
    // a base part can differ from that of the whole object.
    EXPECT_EQ(operations.LoadedSender, static_cast<MControl*>(&owner));
    EXPECT_TRUE(operations.Object.Marked.back());
    EXPECT_EQ(operations.Manager.CurrentPreset.PresetID.GetSTDString(), "") << "loading does not make a preset current";

    operations.Object.Accept = false;
    EXPECT_FALSE(operations.Manager.LoadPreset(operations.Find("P1"), nullptr));
    operations.Object.Accept = true;
    // Accept is true again here, so the false result must come from the exception, which
    // LoadPreset has to catch itself. Neither failure may raise the load event, so the count stays
    // at 1.
    operations.Object.Throw = "bad settings";
    EXPECT_FALSE(operations.Manager.LoadPreset(operations.Find("P1"), nullptr));
    EXPECT_EQ(operations.LoadedEvents, 1);
    EXPECT_EQ(operations.Manager.PresetTree.GetTreeFlags() & 1, 1) << "the tree keeps its mark";
}

TEST(MPresetOperationsTest, ReplacingKeepsTheAttributesAndTheRealExchangeIndex)
{
    Operations operations(R"(<Demopresets><preset name="Pad" info="warm" Favourite="1" ExchangeIndex="2024-01-02 03:04:05"><state value="old"/></preset></Demopresets>)");
    operations.Manager.LoadXML();
    // Without a current preset there is nothing to replace, and the call throws instead of
    // returning false.
    EXPECT_THROW(operations.Manager.ReplaceCurrentPreset(&operations.Control, false), MException);
    operations.Manager.CurrentPreset.PresetID = MStringT<60>("Pad");
    operations.Object.Value = "new";
    EXPECT_TRUE(operations.Manager.ReplaceCurrentPreset(&operations.Control, false));

    // A second manager reads back what was stored, so the checks do not rest on the tree that the
    // first one holds in memory.
    FakePresetObject object;
    MPresetManager reader;
    reader.Initialize(object, "Demo", nullptr, MStringT<60>());
    reader.LoadXML();
    MXmlItem& outside = *reader.PresetTree.GetFirstChild();
    EXPECT_EQ(Attr(outside, "Favourite"), "1");
    // The stored item shows "0" on the outside, while the original date is kept in the packed
    // settings and reappears once LoadPresetXML unpacks them.
    EXPECT_EQ(Attr(outside, "ExchangeIndex"), "0");
    MXmlItem settings;
    MPresetManager::LoadPresetXML(outside, settings);
    EXPECT_EQ(Text(settings),
              R"(<preset name="Pad" info="warm" Favourite="1" ExchangeIndex="2024-01-02 03:04:05"><state value="new"/></preset>)");
}

TEST(MPresetOperationsTest, ReplacingInSentenceCaseRenamesThePreset)
{
    Operations operations(R"(<Demopresets><preset name="BIG PAD"><state/></preset></Demopresets>)");
    operations.Manager.CurrentPreset.PresetID = MStringT<60>("BIG PAD");
    EXPECT_TRUE(operations.Manager.ReplaceCurrentPreset(&operations.Control, true));
    // Sentence case keeps the first letter and lowers the rest, so "BIG PAD" is stored as "Big
    // pad".
    EXPECT_EQ(Attr(*operations.Manager.PresetTree.GetFirstChild(), "name"), "Big pad");
}

TEST(MPresetOperationsTest, NamedPresetsFindOrMakeTheirFolders)
{
    Operations operations(R"(<Demopresets><Directory Name="a"><Directory Name="b"/></Directory></Demopresets>)");
    // The first flag decides whether "/" separates folders. Here "a" and "b" both exist and are
    // reused; the next call reuses "a" but has to make "c".
    operations.Manager.AddNamedPreset(operations.Control, "a/b/one", true, true);
    operations.Manager.AddNamedPreset(operations.Control, "a/c/two", true, true);
    // The empty part before the slash becomes a folder with an empty name, which is why the id
    // read back is "~three".
    operations.Manager.AddNamedPreset(operations.Control, "/three", true, true);
    // With the flag off the slash is an ordinary character, and the preset lands at the top level
    // as "plain/four".
    operations.Manager.AddNamedPreset(operations.Control, "plain/four", false, true);
    const std::string before = Text(operations.Manager.PresetTree);
    try
    {
        operations.Manager.AddNamedPreset(operations.Control, "", true, true);
        ADD_FAILURE();
    }
    catch (MException& error)
    {
        EXPECT_EQ(error.GetMessage().GetSTDString(), "Cannot create a preset without any name.");
    }
    // The refusal must come before any change, leaving no half-made preset in the tree.
    EXPECT_EQ(Text(operations.Manager.PresetTree), before);

    FakePresetObject object;
    MPresetManager reader;
    reader.Initialize(object, "Demo", nullptr, MStringT<60>());
    reader.LoadXML();
    MPointerList<MXmlItem> list;
    MPresetManager::GetPresetList(reader.PresetTree, list, false);
    std::string ids;
    for (int i = 0; i < list.Count; ++i)
        ids += MPresetManager::GetPresetID(*list[i], list).GetSTDString() + ";";
    // The top-level preset comes first. The folder with the empty name is listed before "a",
    // although it was created after it.
    EXPECT_EQ(ids, "plain/four;~three;a~b~one;a~c~two;");
}

TEST(MPresetOperationsTest, AddingAsksForANameUntilOneIsGivenOrTheQuestionIsCancelled)
{
    MTestGUI gui;
    NameDialog dialog;
    // A confirmed but empty name leads to a second question, and that answer creates the preset.
    // The third answer is a cancel and serves the second AddPreset call.
    dialog.Answers = {{true, "", "x"}, {true, "Lead", "bright"}, {false, "ignored", ""}};
    Operations operations;
    operations.Object.AskName = true;
    operations.Manager.AddPreset(operations.Control, MStringT<60>());
    ASSERT_EQ(dialog.Asked.size(), 2u);
    // With no name passed in, the dialog offers "Preset 1" and an empty information field.
    EXPECT_EQ(dialog.Asked[0], "Enter the name of the new preset|Preset 1|Information|");
    MXmlItem& added = operations.Find("Lead");
    MXmlItem settings;
    MPresetManager::LoadPresetXML(added, settings);
    // The information comes from the accepted answer; the "x" given with the empty name is
    // dropped.
    EXPECT_EQ(Attr(settings, "info"), "bright");

    const std::string stored = MScratchFolder::Read(operations.Scratch.User("Demo.presets"));
    operations.Manager.AddPreset(operations.Control, "Suggested");
    EXPECT_EQ(dialog.Asked.back(), "Enter the name of the new preset|Suggested|Information|");
    EXPECT_EQ(MScratchFolder::Read(operations.Scratch.User("Demo.presets")), stored) << "a cancelled preset is not stored";
}

//==============================================================================
// The clipboard

TEST(MPresetOperationsTest, CopiedSettingsPasteBackInEitherForm)
{
    MTestGUI gui;
    MWindow& window = gui.MakeWindow("w", MVector2DT<int>(100, 100));
    FakeClipboard clipboard;
    Operations operations;
    // The button state during the copy selects the form: with 0 the text is compact and starts
    // with "$", with 0x20 it is readable XML. The paste has to recognise either one from the text.
    for (int buttons : {0, 0x20})
    {
        gui.System->Buttons = buttons;
        // A different value per pass, so that a result left over from the first pass cannot
        // satisfy the second.
        operations.Object.Value = buttons ? "readable" : "compact";
        ASSERT_TRUE(operations.Manager.ClipboardCopy(window));
        const std::string text = clipboard.Text.GetSTDString();
        if (buttons)
        {
            EXPECT_NE(text.find("<Demo>"), std::string::npos) << text;
            EXPECT_NE(text.find("value=\"readable\""), std::string::npos) << text;
        }
        else
            EXPECT_EQ(text.substr(0, 1), "$");
        ASSERT_TRUE(operations.Manager.ClipboardPaste(window));
        EXPECT_EQ(operations.Object.LastValue(), buttons ? "readable" : "compact");
    }
    EXPECT_EQ(operations.LoadedEvents, 2);
    // Pasted settings belong to no stored preset, so none becomes current.
    EXPECT_EQ(operations.Manager.CurrentPreset.PresetID.GetSTDString(), "");

    // Text that holds no settings, or more than a paste reads, applies nothing.
    const size_t loaded = operations.Object.Loaded.size();
    // The second text is seven characters over the limit, because the tags come on top of the
    // MaxPastedText characters between them.
    for (const std::string& text : {std::string("not xml"), "<a>" + std::string(MPresetManager::MaxPastedText, 'x') + "</a>"})
    {
        clipboard.Text = MStringT<60>(text.c_str());
        EXPECT_FALSE(operations.Manager.ClipboardPaste(window));
    }
    EXPECT_EQ(operations.Object.Loaded.size(), loaded);
}

//==============================================================================
// The root menu, the window and the caption button

TEST(MPresetOperationsTest, TheRootMenuLoadsAddsOpensOrQueuesAnEdit)
{
    MTestGUI gui;
    MWindow& window = gui.MakeWindow("w", MVector2DT<int>(100, 100));
    Operations operations;
    operations.Manager.MenuControl = &window;
    operations.Manager.LoadXML();
    struct Edits : MEventTarget
    {
        int Count = 0;
        void OnEdit(MOnNotifyParams&) { ++Count; }
    } edits;
    operations.Manager.EditRequested.Add(&edits, &Edits::OnEdit);
    MOnNotifyParams params;
    // Small values are zero-based positions among the top-level presets, so 1 loads P1.
    params.Value = 1;
    operations.Manager.OnRootMenuHandler(params);
    EXPECT_EQ(operations.Object.LastName(), "P1");
    params.Value = 100003;
    operations.Manager.OnRootMenuHandler(params);
    params.Value = 100002;
    operations.Manager.OnRootMenuHandler(params);
    // The edit request has been posted but not delivered; ExecuteEvents below runs the queue. The
    // final count of 1 also shows that 100003 requests no edit.
    EXPECT_EQ(edits.Count, 0) << "queued";
    MEventProcessor::Global.ExecuteEvents();
    EXPECT_EQ(edits.Count, 1);
    // P0 and P1 have positions 0 and 1. The presets inside folders do not extend the range, so 2
    // is already outside it.
    params.Value = 2;
    EXPECT_THROW(operations.Manager.OnRootMenuHandler(params), MException) << "only two top-level presets";
}

TEST(MPresetOperationsTest, ThePresetWindowOpensClosesAndReplacesAHiddenOne)
{
    MTestGUI gui;
    MWindow& window = gui.MakeWindow("w", MVector2DT<int>(100, 100));
    gui.Show(window);
    Operations operations;
    operations.Manager.ShowPresetWindow(window, false);
    MPresetManager::MPresetWindow* first = operations.Manager.PresetWindow;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->ID.GetSTDString(), "Presets_Demo");
    first->Size = MVector2DT<int>(200, 100);
    // The same call acts as a toggle: it closes a showing window and clears the pointer, so
    // "first" must not be used after this.
    operations.Manager.ShowPresetWindow(window, false);
    EXPECT_EQ(operations.Manager.PresetWindow, nullptr) << "a showing window closes";

    operations.Manager.ShowPresetWindow(window, false);
    ASSERT_NE(operations.Manager.PresetWindow, nullptr);
    // A hidden window must not be treated like a showing one, or the next call would close it and
    // the user would see nothing open.
    operations.Manager.PresetWindow->Hide();
    operations.Manager.ShowPresetWindow(window, false);
    EXPECT_NE(operations.Manager.PresetWindow, nullptr) << "a hidden window is replaced";

    // Stepping closes it.
    operations.Manager.LoadNextPreset(nullptr, 1);
    EXPECT_EQ(operations.Manager.PresetWindow, nullptr);
}

TEST(MPresetOperationsTest, TheRandomButtonSitsInTheCaptionAndRandomizes)
{
    MTestGUI gui;
    MWindow& window = gui.MakeWindow("w", MVector2DT<int>(100, 100));
    Operations operations;
    MCaptionButton* button = operations.Manager.CreateCaptionButtonRandom(window, false, true);
    EXPECT_EQ(button->ID.GetSTDString(), "Random");
    // Order is a signed byte, so 166 is held as -90. The cast gives the expected value the same
    // form.
    EXPECT_EQ(button->Order, static_cast<std::int8_t>(166));
    EXPECT_NE(button->ButtonFlags & MCaptionButtonFlags::Separator, 0);
    EXPECT_EQ(button->HelpText.GetSTDString(),
              "<name><img icon=randomize> Random</name> button generates random settings using the existing presets.");
    ASSERT_EQ(operations.Manager.CaptionButtons.Count, 1);
    MOnItemParams<MCaptionButton*> click;
    click.Item = button;
    // Runs the handlers at once, so the result can be checked without processing the event queue.
    button->OnClick.ExecuteImmediately(click);
    EXPECT_EQ(operations.Object.Randomized, 1);
}

TEST(MPresetOperationsTest, ThePresetCaptionButtonsStandInOrderAndActForTheControlWhoseCaptionHoldsThem)
{
    MTestGUI gui;
    MWindow& window = gui.MakeWindow("w", MVector2DT<int>(100, 100));
    FakeClipboard clipboard;
    Operations operations;
    // This call makes five buttons, from "Presets" to "Create", and the next one adds two, which
    // gives the seven counted below.
    MCaptionButton* presets = operations.Manager.CreateCaptionButton(window, 1, false, true, true);
    operations.Manager.CreateCaptionButtonsCopyPaste(window);
    ASSERT_NE(presets, nullptr);
    EXPECT_EQ(presets, operations.Manager.PresetsButton);
    EXPECT_EQ(presets->Content.GetText().GetSTDString(), "Presets") << "no preset is current";
    std::vector<std::string> buttons;
    // Converting through unsigned char turns the signed byte back into the intended number, for
    // example -100 into 156.
    for (MCaptionButton* button : window.UserCaptionButtons)
        buttons.push_back(button->ID.GetSTDString() + " " + std::to_string(static_cast<unsigned char>(button->Order)) +
                          ((button->ButtonFlags & MCaptionButtonFlags::Separator) != 0 ? " gap" : ""));
    // Copy and Paste share the order 165, so their sequence cannot come from the number alone and
    // is fixed by this list. The gaps follow Create and Paste; "Presets" has none while other
    // buttons come after it.
    EXPECT_EQ(buttons, (std::vector<std::string>{"Presets 156", "Previous 157", "Next 158", "Random 159",
                                                 "Create 161 gap", "Copy 165", "Paste 165 gap"}));
    EXPECT_EQ(operations.Manager.CaptionButtons.Count, 7);

    // Clicks by position in the caption: 1 is Previous, 2 Next, 5 Copy and 6 Paste. Inserting a
    // button shifts these numbers.
    const auto click = [&](int index) {
        MCaptionButton* button = window.UserCaptionButtons[index];
        MOnItemParams<MCaptionButton*> params;
        params.Sender = button;
        params.Item = button;
        button->OnClick.ExecuteImmediately(params);
    };
    click(2);
    EXPECT_EQ(operations.Object.LastName(), "P0") << "Next starts at the first preset";
    // The fixture binds the manager with a null owner, and the event reports that owner rather
    // than the button or the window.
    EXPECT_EQ(operations.LoadedSender, nullptr) << "the manager has no owner control";
    click(1);
    EXPECT_EQ(operations.Object.LastName(), "P3") << "Previous wraps to the last";
    // Changed before the copy, so the clipboard holds a value that no stored preset has. Seeing it
    // again after the paste proves the round trip.
    operations.Object.Value = "pasted";
    click(5);
    click(6);
    EXPECT_EQ(operations.Object.LastValue(), "pasted") << "Copy and Paste act for the window";

    // Alone, "Presets" carries the gap; a store that is not bound does nothing on a click.
    MWindow& other = gui.MakeWindow("other", MVector2DT<int>(100, 100));
    // Never initialized, so it has no preset object or store behind it. Its button can still be
    // created, and the click must leave it without a preset window.
    MPresetManager unbound;
    MCaptionButton* lone = unbound.CreateCaptionButton(other, 0, false, false, false);
    EXPECT_EQ(other.UserCaptionButtons.Count, 1);
    EXPECT_NE(lone->ButtonFlags & MCaptionButtonFlags::Separator, 0);
    MOnItemParams<MCaptionButton*> params;
    params.Item = lone;
    lone->OnClick.ExecuteImmediately(params);
    EXPECT_EQ(unbound.GetPresetWindow(), nullptr);
}
