#include "mwindows/controls/MButton.h"

#include "kernel/MException.h"
#include "kernel/MXmlItem.h"
#include "mwindows/core/MControlXmlLoader.h"

#include "../../common/MRecordingDrawer.h"
#include "../../graphics/FixedAdvanceFont.h"
#include "../support/MTestClock.h"
#include "../values/ValueTestSupport.h"
#include "ControlsTestSupport.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

//==============================================================================
// The push button: clicks from event scripts and the order of the events they raise, modal
// buttons, switches and value-button rings, Return and default buttons, the overlay of a
// button without background, the content shown, definitions, presets and saved state; and
// the documentation events of its base.
//==============================================================================

namespace
{
using ValueTestSupport::ParseElement;

/** A shown window with a button "b" at (10,10)-(89,39) that logs its change and click events. */
struct ButtonFixture : MControlsFixture
{
    ButtonFixture() : Button(PlaceControl<MButton>(Window, {10, 10, 89, 39}, "b", MContent("Go")))
    {
        Log.WatchChange(Button);
        Log.WatchClick(Button.OnClick);
        Show();
    }

    MButton& Button;
};

/** Handlers that log what they see, and may throw. */
class Handlers : public MEventTarget
{
public:
    void OnClick(MOnClickParams& params)
    {
        Lines.push_back("handler " + params.GetControl()->ID.GetSTDString() + " visible " +
                        std::to_string(params.GetControl()->Window->IsWindowVisible()));
    }
    void OnDocThrowing(MOnItemParams<MDocumentationContext*>&)
    {
        Lines.push_back("first");
        throw MException(MStringT<60>(), "no documentation", 0);
    }
    void OnDoc(MOnItemParams<MDocumentationContext*>& params)
    {
        Lines.push_back(params.Item != nullptr ? "second with context" : "second");
    }
    void OnPrepare(MOnNotifyParams& params) { Lines.push_back("prepare " + params.GetControl()->ID.GetSTDString()); }

    std::vector<std::string> Lines;
};

std::string Line(const MRecordingDrawer& drawer)
{
    const auto fills = drawer.CallsOf("FillRectangle");
    return fills.empty() ? "nothing" : fills.back();
}
} // namespace

//==============================================================================
// Clicking

TEST(MButtonTest, ScriptsClickTheButtonChangeFirst)
{
    struct Case
    {
        const char* Name;
        const char* Script;
        std::vector<std::string> Log;
    };
    const Case cases[] = {
        {"press and release inside", "press 20 20\nrelease 30 25", {"change b", "click b (30,25)"}},
        {"the release outside clicks nothing", "press 20 20\nrelease 120 25", {}},
        {"a release alone clicks nothing", "release 20 20", {}},
        {"a double click presses too", "double 20 20\nrelease 20 20", {"change b", "click b (20,20)"}},
        {"Command alone presses", "flags 16\npress 20 20\nrelease 20 20", {"change b", "click b (20,20)"}},
        {"Command+Option is kept for the documentation tools", "flags 48\npress 20 20\nrelease 20 20", {}},
        {"Command+Option+Shift presses", "flags 112\npress 20 20\nrelease 20 20", {"change b", "click b (20,20)"}},
        {"Option+Shift presses", "flags 96\npress 20 20\nrelease 20 20", {"change b", "click b (20,20)"}},
    };
    for (const Case& c : cases)
    {
        ButtonFixture fixture;
        EXPECT_EQ(fixture.Run(c.Script), c.Log) << c.Name;
        EXPECT_EQ(fixture.Button.ButtonFlags & MButton::PushedByMouse, 0) << c.Name;
    }
}

TEST(MButtonTest, APressShowsPushedUntilTheReleaseOrAReinitialisation)
{
    ButtonFixture fixture;
    fixture.Run("press 20 20");
    EXPECT_TRUE(fixture.Button.GetControlState().Has(MControlState::StatePressed));
    fixture.Button.Initialize();
    EXPECT_EQ(fixture.Button.ButtonFlags & MButton::PushedByMouse, 0) << "a re-initialised window shows no stuck button";
    EXPECT_EQ(fixture.Run("release 20 20"), std::vector<std::string>()) << "the push ended with the re-initialisation";
}

TEST(MButtonTest, ARoundButtonClicksOnlyInsideItsCircle)
{
    MControlsFixture fixture;
    MButton& round = PlaceControl<MButton>(fixture.Window, {100, 10, 139, 49}, "r", MContent("R"));
    round.Flags.CircularHitArea = true;
    fixture.Log.WatchClick(round.OnClick);
    fixture.Show();
    EXPECT_EQ(fixture.Run("press 120 30\nrelease 121 31"), std::vector<std::string>{"click r (121,31)"});
    EXPECT_EQ(fixture.Run("press 120 30\nrelease 136 46"), std::vector<std::string>()) << "the corner is outside the circle";
}

TEST(MButtonTest, AModalButtonRunsItsHandlersAtOnceThenEndsTheLoopAndQueuesNoClick)
{
    MTestClock clock;
    MTestGUI gui;
    MControl& owner = gui.MakeWindow("owner", MVector2DT<int>(300, 200));
    gui.Show(owner);
    MControl& dialog = gui.MakeWindow("dialog", MVector2DT<int>(120, 60));
    dialog.SetParentWindow(&owner);
    MButton& ok = PlaceControl<MButton>(dialog, {10, 10, 69, 39}, "ok", MButton::Preset::Ok);
    MEventLog log;
    Handlers handlers;
    log.WatchChange(ok);
    ok.OnClick.Add(&handlers, &Handlers::OnClick);
    ok.OnClick.Add(&log, &MEventLog::OnClick);

    gui.System->PostScript(dialog, "press 20 20\nrelease 20 20");
    EXPECT_EQ(dialog.DoModal(), MModalValue::Ok);
    EXPECT_EQ(handlers.Lines, std::vector<std::string>{"handler ok visible 1"}) << "the handlers see the dialog open";
    EXPECT_EQ(ok.OnClick.GetPendingCount(), 0) << "no click is queued";
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"click ok (20,20)", "change ok"}));
    EXPECT_TRUE(gui.System->CallsOf("DoModal ran dry").empty()) << "the click ended the loop";
}

TEST(MButtonTest, PresetsCarryTheirFacesAndModalValues)
{
    struct Case
    {
        MButton::Preset::Enum Preset;
        const char* Text;
        MStdIcon::Enum Icon;
        MModalValue::Enum Modal;
    };
    const Case cases[] = {
        {MButton::Preset::Ok, "Ok", MStdIcon::Ok, MModalValue::Ok},
        {MButton::Preset::Cancel, "Cancel", MStdIcon::Cancel, MModalValue::Cancel},
        {MButton::Preset::Close, "Close", MStdIcon::Close, MModalValue::Cancel},
        {MButton::Preset::Yes, "Yes", MStdIcon::Ok, MModalValue::Yes},
        {MButton::Preset::No, "No", MStdIcon::Cancel, MModalValue::No},
        {MButton::Preset::Process, "Process", MStdIcon::Process, MModalValue::None},
    };
    MTestGUI gui;
    MControl& window = gui.MakeWindow("w", MVector2DT<int>(100, 100));
    for (const Case& c : cases)
    {
        MButton& button = *new MButton(window, "p", c.Preset);
        EXPECT_EQ(button.Content.GetText().GetSTDString(), c.Text);
        EXPECT_EQ(button.Content.Data().ImageKind, MContentData::ImageStdIcon) << c.Text;
        EXPECT_EQ(button.Content.Data().Image.Index, c.Icon) << c.Text;
        EXPECT_EQ(button.Content.Data().TextSide, MSide::Right) << c.Text;
        EXPECT_EQ(button.Content.Data().Alignment, MAlignment::CenterCenter) << c.Text;
        EXPECT_EQ(button.ModalValue, c.Modal) << c.Text;
        EXPECT_EQ(button.MinimalClientSize.Y, 24) << c.Text;
    }
    MButton& other = *new MButton(window, "x", static_cast<MButton::Preset::Enum>(9));
    EXPECT_TRUE(other.Content.GetText().IsEmpty());
    EXPECT_EQ(other.ModalValue, MModalValue::None);
}

TEST(MButtonTest, ModalButtonsForTheStandardButtonRowsShowTheirFace)
{
    MTestGUI gui;
    MControl& window = gui.MakeWindow("w", MVector2DT<int>(100, 100));
    const MContent install("Install");
    const MContent empty("");
    MButton* own = MButton::CreateModalButton(window, {&install, "Ok", MStdIcon::Ok}, MModalValue::Ok);
    EXPECT_EQ(own->Content.GetText().GetSTDString(), "Install");
    EXPECT_EQ(own->ModalValue, MModalValue::Ok);
    MButton* standard = MButton::CreateModalButton(window, {&empty, "Cancel", MStdIcon::Cancel}, MModalValue::Cancel);
    EXPECT_EQ(standard->Content.GetText().GetSTDString(), "Cancel") << "an empty content shows nothing";
    EXPECT_EQ(standard->Content.Data().Image.Index, MStdIcon::Cancel);
    MButton* plain = MButton::CreateModalButton(window, {nullptr, "Close", -1}, MModalValue::Cancel);
    EXPECT_EQ(plain->Content.Data().Flags & MContentData::HasImage, 0) << "no icon";
    EXPECT_TRUE(plain->ID.IsEmpty());
}

TEST(MButtonTest, AProcessButtonBehavesAsAPlainButton)
{
    MControlsFixture fixture;
    MButton& process = PlaceControl<MButton>(fixture.Window, {100, 10, 169, 39}, "p", MButton::Preset::Process);
    fixture.Log.WatchClick(process.OnClick);
    fixture.Show();
    EXPECT_EQ(fixture.Run("press 110 20\nrelease 110 20"), std::vector<std::string>{"click p (110,20)"});
    EXPECT_TRUE(fixture.Gui.System->CallsOf("EndModal").empty());
    EXPECT_TRUE(fixture.Window.IsWindowVisible());
}

//==============================================================================
// Switches and value buttons

TEST(MButtonTest, SwitchesToggleOnClickAndBindToTheCallersChar)
{
    MControlsFixture fixture;
    char setting = 0;
    MButton& toggle = PlaceControl<MButton>(fixture.Window, {10, 10, 89, 39}, "t", MContent("T"), &setting);
    MButton& plain = PlaceControl<MButton>(fixture.Window, {100, 10, 179, 39}, "p", MContent("P"));
    fixture.Log.WatchChange(plain);
    fixture.Show();

    fixture.Run("press 20 20\nrelease 20 20");
    EXPECT_EQ(setting, 1);
    EXPECT_TRUE(toggle.IsSwitched());
    EXPECT_TRUE(toggle.GetControlState().Has(MControlState::StatePressed)) << "a switch that is on shows pressed";
    fixture.Run("press 20 20\nrelease 20 20");
    EXPECT_EQ(setting, 0);

    toggle.ButtonFlags &= static_cast<std::uint16_t>(~MButton::SwitchOnClick);
    fixture.Run("press 20 20\nrelease 20 20");
    EXPECT_EQ(setting, 0) << "without switch-on-click a click does not toggle";

    EXPECT_EQ(fixture.Run("press 110 20\nrelease 110 20"), std::vector<std::string>{"change p"})
        << "a button that is no switch still raises its change event";
    EXPECT_FALSE(plain.IsSwitched());
}

TEST(MButtonTest, ValueButtonsShareOneIntAsARing)
{
    MControlsFixture fixture;
    int selected = 0;
    MButton* ring[3];
    for (int i = 0; i < 3; ++i)
    {
        ring[i] = &PlaceControl<MButton>(fixture.Window, {10 + 60 * i, 10, 59 + 60 * i, 39}, "v", MContent("V"), nullptr);
        ring[i]->SetValueStorage(&selected);
        ring[i]->SetSwitchedValue(i);
    }
    for (int i = 0; i < 3; ++i)
        ring[i]->NextButton = ring[(i + 1) % 3];
    fixture.Show();

    EXPECT_TRUE(ring[0]->IsSwitched());
    fixture.Run("press 80 20\nrelease 80 20");
    EXPECT_EQ(selected, 1);
    EXPECT_FALSE(ring[0]->IsSwitched());
    EXPECT_TRUE(ring[1]->GetControlState().Has(MControlState::StatePressed));

    fixture.Run("press 80 20\nrelease 80 20");
    EXPECT_EQ(selected, 1) << "a value button that is on stays on";
    ring[1]->SetSwitched(0);
    EXPECT_EQ(selected, 1) << "SetSwitched(false) does not switch off a value button";

    ring[1]->ButtonFlags |= MButton::Unswitchable;
    fixture.Run("press 80 20\nrelease 80 20");
    EXPECT_EQ(selected, -1) << "an unswitchable button writes its unswitched value";
    ring[2]->SetSwitched(0);
    EXPECT_EQ(selected, 2) << "the argument of SetSwitched is not consulted";

    ring[2]->NextButton = ring[1];
    ring[1]->NextButton = ring[2];
    ring[0]->NextButton = ring[1];
    fixture.Run("press 20 20\nrelease 20 20");
    EXPECT_EQ(selected, 0) << "a ring that does not lead back is walked to its end and no further";
}

TEST(MButtonTest, ColouredSwitchesTintTheirBackground)
{
    MControlsFixture fixture;
    MButton& toggle = PlaceControl<MButton>(fixture.Window, {10, 10, 89, 39}, "t", MContent("T"), nullptr);
    toggle.ButtonFlags |= MButton::Colored;
    fixture.Show();
    MRecordingDrawer drawer;
    toggle.PaintBackground(drawer);
    EXPECT_EQ(toggle.Colorize, MColor(255, 0, 0, 255));
    toggle.SetSwitched(1);
    toggle.PaintBackground(drawer);
    EXPECT_EQ(toggle.Colorize, MColor(0, 255, 0, 255));
}

//==============================================================================
// Return and default buttons

TEST(MButtonTest, ReturnClicksTheFocusedButtonOnlyForItsOwnPress)
{
    ButtonFixture fixture;
    fixture.Button.SetFocus();
    EXPECT_EQ(fixture.Run("key 13"), std::vector<std::string>());
    EXPECT_TRUE(fixture.Button.GetControlState().Has(MControlState::StatePressed)) << "held Return shows pushed";
    EXPECT_EQ(fixture.Run("keyup 13"), (std::vector<std::string>{"change b", "click b (0,0)"}));
    EXPECT_EQ(fixture.Run("keyup 13"), std::vector<std::string>())
        << "a release whose press went elsewhere (another window's Return) clicks nothing";
}

TEST(MButtonTest, ADefaultButtonTakesReturnFromAnywhereInTheWindow)
{
    MControlsFixture fixture;
    MButton& button = PlaceControl<MButton>(fixture.Window, {10, 10, 89, 39}, "b", MContent("Go"));
    fixture.Log.WatchChange(button);
    fixture.Log.WatchClick(button.OnClick);
    MControl& other = MTestGUI::Place(fixture.Window, "other", {100, 50, 150, 90});
    button.SetDefault();
    EXPECT_EQ(button.Font, MStdFont::Bold);
    ASSERT_EQ(fixture.Window.DefaultButtons.Count, 1);
    fixture.Show();
    other.SetFocus();
    EXPECT_EQ(fixture.Run("key 13\nkeyup 13"), (std::vector<std::string>{"change b", "click b (0,0)"}));
    EXPECT_EQ(fixture.Run("keyup 13"), std::vector<std::string>()) << "no click for a release alone";
    EXPECT_EQ(fixture.Run("key 32\nkeyup 32"), std::vector<std::string>()) << "only Return";
}

//==============================================================================
// Painting

TEST(MButtonTest, OverlayAlphasOfAButtonWithoutBackground)
{
    struct Case
    {
        const char* Name;
        bool Hover;
        bool Pressed;
        std::uint16_t Flags;
        MColor Overlay;
        unsigned char OverlayAlpha;
        unsigned char PressedAlpha;
        const char* Fill;
    };
    const MColor none(255, 255, 255, 0);
    const MColor red(200, 0, 0, 200);
    const Case cases[] = {
        {"at rest nothing", false, false, 0, none, 255, 255, "nothing"},
        {"hovered 30/256", true, false, 0, none, 255, 255, "FillRectangle (0,0,79,29) #4040401E AlphaBlend"},
        {"emphasised 10/256", false, false, MButton::Emphasized, none, 255, 255,
         "FillRectangle (0,0,79,29) #4040400A AlphaBlend"},
        {"pressed: the contrast colour at about 90 percent", false, true, 0, none, 255, 255,
         "FillRectangle (0,0,79,29) #FFFFFFE6 AlphaBlend"},
        {"pressed in a given colour keeps it", false, true, 0, red, 255, 255,
         "FillRectangle (0,0,79,29) #C80000B4 AlphaBlend"},
        {"strong at rest shows the colour", false, false, MButton::StrongOverlay, red, 255, 255,
         "FillRectangle (0,0,79,29) #C80000C8 AlphaBlend"},
        {"strong hovered 100/256", true, false, MButton::StrongOverlay, red, 255, 255,
         "FillRectangle (0,0,79,29) #C800004E AlphaBlend"},
        {"strong pressed is not dimmed", false, true, MButton::StrongOverlay, red, 255, 255,
         "FillRectangle (0,0,79,29) #C80000C8 AlphaBlend"},
        {"the overlay opacity scales", true, false, 0, none, 128, 255, "FillRectangle (0,0,79,29) #4040400F AlphaBlend"},
        {"overlay opacity 0 paints nothing", true, false, 0, none, 0, 255, "nothing"},
        {"pressed overlay opacity 0 paints nothing pressed", false, true, 0, none, 255, 0, "nothing"},
        {"pressed overlay opacity scales", false, true, 0, none, 255, 128,
         "FillRectangle (0,0,79,29) #FFFFFF73 AlphaBlend"},
    };
    for (const Case& c : cases)
    {
        ButtonFixture fixture;
        MButton& button = fixture.Button;
        button.SetShowBackground(0);
        button.ButtonFlags |= c.Flags;
        button.OverlayColor = c.Overlay;
        button.OverlayAlpha = c.OverlayAlpha;
        button.PressedOverlayAlpha = c.PressedAlpha;
        button.WindowFlags.MouseInside = c.Hover;
        if (c.Pressed)
            button.ButtonFlags |= MButton::PushedByMouse;
        MRecordingDrawer drawer;
        drawer.StyleColor = MColor(0x40, 0x40, 0x40, 255);
        EXPECT_TRUE(button.PaintBackground(drawer)) << c.Name;
        EXPECT_EQ(Line(drawer), c.Fill) << c.Name;
    }
}

TEST(MButtonTest, PressingDrivesTheHighlightUnlessOverridden)
{
    ButtonFixture fixture;
    MButton& button = fixture.Button;
    button.SetShowBackground(0);
    MRecordingDrawer drawer;
    button.ButtonFlags |= MButton::PushedByMouse;
    button.PaintBackground(drawer);
    EXPECT_TRUE(button.Flags.Highlight);
    button.HighlightOverride = 0;
    button.PaintBackground(drawer);
    EXPECT_FALSE(button.Flags.Highlight);
    button.Flags.Inverted = true;
    button.PaintBackground(drawer);
    EXPECT_TRUE(button.Flags.Highlight) << "the override's bit exclusive-or the inversion";
    button.HighlightOverride = -1;
    button.PressedOverlayAlpha = 200;
    button.ButtonFlags &= static_cast<std::uint16_t>(~MButton::PushedByMouse);
    button.PaintBackground(drawer);
    EXPECT_TRUE(button.Flags.Highlight) << "a pressed overlay opacity below 255 leaves the flag alone";
}

TEST(MButtonTest, TheContentShownFollowsTheSwitchesAndTheRoom)
{
    MControlsFixture fixture;
    char on = 0;
    MButton& button = PlaceControl<MButton>(fixture.Window, {10, 10, 89, 39}, "b", MContent("main"), &on);
    button.SetSwitchedContent(MContent("on"));
    button.SetSecondaryContent(MContent("second"));
    button.SetAdaptiveContent(MContent("adaptive"));
    fixture.Show();
    FixedAdvanceFont font(10, 8, 10);
    MRecordingDrawer drawer;
    drawer.Font = &font;
    auto shown = [&](MVector2DT<int> size) { return button.GetContent(&drawer, size).GetText().GetSTDString(); };

    EXPECT_EQ(shown({80, 30}), "main");
    on = 1;
    EXPECT_EQ(shown({80, 30}), "on");
    button.DisableSwitchedContent();
    EXPECT_EQ(shown({80, 30}), "main");
    button.SetSwitchedContent(MContent("on"));
    char secondary = 1;
    button.SecondarySwitch = MTypeStorage<char, char>::Bind(secondary);
    EXPECT_EQ(shown({80, 30}), "second") << "the secondary content hides the switched content";
    button.ButtonFlags |= MButton::AdaptiveContentEnabled;
    EXPECT_EQ(shown({1000, 1000}), "adaptive") << "it fits";
    EXPECT_EQ(shown({1, 1000}), "second") << "too wide for the room";
    EXPECT_EQ(button.GetContent(nullptr, {1000, 1000}).GetText().GetSTDString(), "second") << "not while measuring";
    EXPECT_EQ(button.SwitchedContent.Data().Alignment, MAlignment::CenterCenter);

    button.SetSecondaryContentColor(MStdColor::Red);
    EXPECT_EQ(button.SecondaryContent.GetText().GetSTDString(), "main");
    EXPECT_EQ(button.SecondaryContent.Data().TextColor, MStdColor::Red);
    EXPECT_EQ(button.SecondaryContent.Data().ImageColor, MStdColor::Red);
    EXPECT_EQ(button.Content.Data().TextColor, MStdColor::Text) << "the main content keeps its colours";
}

//==============================================================================
// Definitions and saved state

TEST(MButtonTest, DefinitionsSetFlagsValuesAndTheModalValue)
{
    struct Case
    {
        const char* Element;
        MModalValue::Enum Modal;
        std::uint16_t Flags;
        MControlType::Enum Type;
    };
    const std::uint16_t base = MButton::SwitchOnClick;
    const Case cases[] = {
        {R"(<button text="Go"/>)", MModalValue::None, base, MControlType::Button},
        {R"(<button modalvalue="OK"/>)", MModalValue::Ok, base, MControlType::Button},
        {R"(<button modalvalue="Cancel"/>)", MModalValue::Cancel, base, MControlType::Button},
        {R"(<button modalvalue="maybe"/>)", MModalValue::None, base, MControlType::Button},
        {R"(<button modalvalue=""/>)", MModalValue::None, base, MControlType::Button},
        {R"(<button switchable="1" unswitchable="2" buttoncolored="1"/>)", MModalValue::None,
         static_cast<std::uint16_t>(base | MButton::Switchable | MButton::Unswitchable | MButton::Colored),
         MControlType::Button},
        {R"(<button showbackground="0"/>)", MModalValue::None, base, MControlType::NoBackground},
    };
    for (const Case& c : cases)
    {
        MTestGUI gui;
        MControl& window = gui.MakeWindow("w", MVector2DT<int>(100, 100));
        auto element = ParseElement(std::string("<window>") + c.Element + "</window>");
        window.LoadDefinition(*element);
        ASSERT_EQ(window.SubControls.Count, 1) << c.Element;
        auto* button = dynamic_cast<MButton*>(window.SubControls[0]);
        ASSERT_NE(button, nullptr) << c.Element;
        EXPECT_EQ(button->ModalValue, c.Modal) << c.Element;
        EXPECT_EQ(button->ButtonFlags, c.Flags) << c.Element;
        EXPECT_EQ(button->ControlType, c.Type) << c.Element;
    }

    MTestGUI gui;
    MControl& window = gui.MakeWindow("w", MVector2DT<int>(100, 100));
    window.LoadDefinition(*ParseElement(
        R"(<window><button id="s" text="Go" switchable="1" switched="1" switchedvalue="7" unswitchedvalue="3"/></window>)"));
    auto& button = dynamic_cast<MButton&>(*window.SubControls[0]);
    EXPECT_EQ(button.Content.GetText().GetSTDString(), "Go");
    EXPECT_TRUE(button.IsSwitched());
    EXPECT_EQ(button.SwitchedValue, 7);
    EXPECT_EQ(button.UnswitchedValue, 3);
}

TEST(MButtonTest, SwitchesAndValueButtonsSaveTheirState)
{
    MControlsFixture fixture;
    char on = 1;
    int value = 0;
    MButton& toggle = *new MButton(fixture.Window, "t", MContent("T"), &on);
    MButton& member = *new MButton(fixture.Window, "v", MContent("V"));
    member.SetValueStorage(&value);
    member.SetSwitchedValue(4);
    MButton& plain = *new MButton(fixture.Window, "p", MContent("P"));

    MXmlItem saved;
    EXPECT_TRUE(toggle.SaveState(saved));
    EXPECT_EQ(saved.GetAttribute("switched", MStringT<60>()).GetSTDString(), "1");
    MXmlItem memberSaved;
    EXPECT_TRUE(member.SaveState(memberSaved));
    EXPECT_EQ(memberSaved.GetAttribute("switched", MStringT<60>()).GetSTDString(), "0");
    MXmlItem plainSaved;
    plain.SaveState(plainSaved);
    EXPECT_FALSE(plainSaved.HasAttribute("switched"));

    on = 0;
    toggle.LoadState(saved);
    EXPECT_EQ(on, 1);
    MXmlItem empty;
    toggle.LoadState(empty);
    EXPECT_EQ(on, 1) << "a missing attribute keeps the state";
    member.LoadState(saved);
    EXPECT_EQ(value, 4) << "a saved 1 switches the value button on";
    value = 2;
    member.LoadState(empty);
    EXPECT_EQ(value, 2) << "a missing attribute reads as 0: nothing happens";
}

TEST(MButtonTest, TheXmlLoaderMakesButtons)
{
    MTestGUI gui;
    MControl& window = gui.MakeWindow("w", MVector2DT<int>(100, 100));
    window.LoadDefinition(*ParseElement(R"(<window><button id="a" text="A"/></window>)"));
    ASSERT_EQ(window.SubControls.Count, 1);
    EXPECT_NE(dynamic_cast<MButton*>(window.SubControls[0]), nullptr);
    EXPECT_EQ(window.SubControls[0]->GetCursor(MVector2DT<int>(0, 0), nullptr), MStdCursor::Link);
}

//==============================================================================
// Documentation events of the base

TEST(MControlWithForwardGenerateDocCallbackTest, ForwardingReportsWhetherAHandlerFinished)
{
    MTestGUI gui;
    MControl& window = gui.MakeWindow("w", MVector2DT<int>(100, 100));
    MButton& button = *new MButton(window, "b");
    // The context is only handed through: any object's address serves.
    alignas(16) unsigned char storage[16] = {};
    auto& context = *reinterpret_cast<MDocumentationContext*>(storage);
    EXPECT_FALSE(button.ForwardGenerateDoc(context)) << "without handlers";

    Handlers handlers;
    button.OnForwardGenerateDoc.Add(&handlers, &Handlers::OnDocThrowing);
    EXPECT_FALSE(button.ForwardGenerateDoc(context)) << "a handler that threw does not count";
    button.OnForwardGenerateDoc.Add(&handlers, &Handlers::OnDoc);
    EXPECT_TRUE(button.ForwardGenerateDoc(context));
    EXPECT_EQ(handlers.Lines, (std::vector<std::string>{"first", "first", "second with context"}));

    handlers.Lines.clear();
    button.OnPrepareGenerateDoc.Add(&handlers, &Handlers::OnPrepare);
    button.PrepareGenerateDoc();
    EXPECT_EQ(handlers.Lines, std::vector<std::string>{"prepare b"});

    auto* plain = new MControlWithForwardGenerateDocCallback<MControl>(window, "plain");
    EXPECT_FALSE(plain->ForwardGenerateDoc(context));
}
