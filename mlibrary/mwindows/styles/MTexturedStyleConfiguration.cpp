/*
 * Edits a live style from a window: an edit is written into an XML configuration, loaded into the
 * style and followed by a re-initialisation, so the result shows at once. The base class holds the
 * snapshot for cancelling, the presets and the step that gives a module its own copy of a shared
 * style; the derived class builds the controls and turns their values into attributes. UpdateStyle
 * saves, edits, prepares, loads and then calls UpdateChange. Preparing must precede loading,
 * because it may replace the style being edited.
 */
#include "mwindows/styles/MTexturedStyleConfiguration.h"

#include "kernel/MException.h"
#include "kernel/MStringAndHash.h"
#include "kernel/MVariant.h"
#include "mwindows/controls/MButton.h"
#include "mwindows/controls/MColorEditor.h"
#include "mwindows/controls/MPanel.h"
#include "mwindows/controls/MSelector.h"
#include "mwindows/controls/MStatic.h"
#include "mwindows/core/MCaptionButton.h"
#include "mwindows/core/MControlLabel.h"
#include "mwindows/layouts/MLayoutGrid.h"
#include "mwindows/layouts/MLayoutSide.h"
#include "mwindows/styles/MBaseStyle.h"
#include "mwindows/styles/MTexturedStyle.h"
#include "mwindows/styles/MWindows.h"

#include <algorithm>
#include <cmath>

//==============================================================================
// Scales

const char* const MTexturedStyleSizes::Names[Count] = {"60%",  "70%",  "80%",  "90%",  "100%", "120%",
                                                       "140%", "160%", "180%", "200%", "250%", "300%"};
// Ascending order is required, since IndexOfFactor takes the first entry that is large enough.
// Each entry pairs with the name at the same index, and index 4, 100%, is the fallback.
const int MTexturedStyleSizes::Sizes[Count] = {60, 70, 80, 90, 100, 120, 140, 160, 180, 200, 250, 300};

// Rounds the factor to whole percent, then goes up to the next offered scale. 1.25 becomes 125,
// passes 120 and stops at 140, so index 6; 0.5 or a negative factor gives index 0; NaN, infinity
// and 3.5 give index 4.
int MTexturedStyleSizes::IndexOfFactor(double factor) noexcept
{
    // A factor read from a settings file may be anything: bounded before it is rounded.
    const double percent = std::isfinite(factor) ? std::clamp(factor * 100.0, -1.0, 1000.0) : 100.0;
    const long p = std::lround(percent);
    for (int i = 0; i < Count; ++i)
        if (p <= Sizes[i])
            return i;
    return 4;
}

namespace
{
// Runs inside the base initialiser list, so a missing module or root control throws before the
// window exists.
MControl& RootOf(MControl& owner)
{
    if (owner.Module == nullptr || owner.Module->GetRootControl() == nullptr)
        throw MException::General("The style configuration needs a control of a started GUI module.");
    return *owner.Module->GetRootControl();
}

// Works for a single digit only: index 0 to 4 gives MainColor0 to MainColor4, while 10 would
// append a colon instead of a number.
MStringAndHashT<24> MainColorKey(int index)
{
    MStringT<60> name("MainColor");
    name << static_cast<char>('0' + index);
    return MStringAndHashT<24>(name);
}

// The order is the index of EditedColors and of the MainColor attributes, so moving a label would
// attach it to another colour.
const char* const ColorLabels[5] = {"Background", "Title & border", "Text & shapes", "Highlights",
                                    "Inactive window overlay"};
} // namespace

//==============================================================================
// MBaseStyleConfiguration

MBaseStyleConfiguration::MBaseStyleConfiguration(MControl& owner, MBaseStyle& style)
    : MWindow(RootOf(owner), "MBaseStyleConfiguration"), Presets(style), Snapshot("Configuration")
{
    MakeWindow(&owner, "Style configuration", true, MVector2DT<int>(0, 0), MVector2DT<int>(0, 0), false, false);
    WindowFlags.AutoSaveState = true;
    WindowFlags.SaveWindowSize = false;
    WindowFlags.SaveSubControlState = false;
    SetStyle(&style);
    // Taken before any control can edit the style; OnCancel loads this state again.
    style.SaveConfiguration(Snapshot);
    Presets.SetStyle(style);
    Presets.GetStore().GetLoadedEvent().Add(this, &MBaseStyleConfiguration::OnStylePresetChange);
}

MBaseStyleConfiguration::~MBaseStyleConfiguration() = default;

// Looks the style up from the window on each call instead of keeping a pointer, so after
// PrepareStyle it yields the copy. Throws when the main style is not an MBaseStyle.
MBaseStyle& MBaseStyleConfiguration::ConfiguredStyle() const
{
    auto* style = dynamic_cast<MBaseStyle*>(GetMainStyle());
    if (style == nullptr)
        throw MException::General("The style configuration lost its style.");
    return *style;
}

// Must run before the style is modified, and callers must go on with the style it leaves in place,
// because the one they held before may now serve the other holders only.
MBaseStyle& MBaseStyleConfiguration::PrepareStyle()
{
    MBaseStyle& style = ConfiguredStyle();
    MWindowsModule* module = style.Module;
    // A copy is made only for the style its module currently uses; in the other cases the edit
    // goes to the style itself.
    if (module == nullptr || module->CurrentStyle != &style || MWindows::Instance == nullptr)
        return style;
    MStyle* prepared = MWindows::Instance->PrepareChangeStyle(style);
    auto* copy = dynamic_cast<MBaseStyle*>(prepared);
    if (copy == nullptr || copy == &style)
        return style;
    // The style was shared: this module changes its own copy from now on, and the other holders
    // keep the original look.
    module->CurrentStyle = copy;
    // The window, the presets and the derived class each refer to the style on their own, so all
    // three must move to the copy together; one left behind would keep working on the original.
    SetStyle(copy);
    Presets.SetStyle(*copy);
    OnStyleReplaced(*copy);
    return *copy;
}

void MBaseStyleConfiguration::OnStyleReplaced(MBaseStyle&) {}

// Measures the preset window before and after the re-initialisation and keeps the larger of each
// dimension: 500 x 400 before and 480 x 420 after give 500 x 420. Pass prepare as 0 when
// PrepareStyle has already run, as OnCancel and UpdateStyle do.
void MBaseStyleConfiguration::UpdateChange(char prepare)
{
    MBaseStyle& style = prepare != 0 ? PrepareStyle() : ConfiguredStyle();
    // Zero by zero stands for a window that is absent, empty or not visible, which the maximum
    // below then ignores.
    const auto shownSize = [](MControl* window) {
        if (window == nullptr || window->Size.X <= 0 || window->Size.Y <= 0 || !window->IsVisibleButMayBeEmpty(true))
            return MVector2DT<int>(0, 0);
        return window->Collapsed.Get() ? MVector2DT<int>(std::max(window->Size.X, window->CollapsedSize.X), window->Size.Y)
                                       : window->Size;
    };
    const MVector2DT<int> noted = shownSize(Presets.GetStore().GetPresetWindow());
    if (style.Module != nullptr)
        style.Initialize(*style.Module);
    if (MWindows::Instance != nullptr)
        MWindows::Instance->UpdateStyle(style);
    MControl* presetWindow = Presets.GetStore().GetPresetWindow();
    const MVector2DT<int> now = shownSize(presetWindow);
    if (presetWindow != nullptr && now.X > 0)
    {
        // Re-initialising never shrinks the preset window the user is working in.
        presetWindow->SetSize(MVector2DT<int>(std::max(now.X, noted.X), std::max(now.Y, noted.Y)));
        presetWindow->Activate();
    }
    else
        Activate();
}

void MBaseStyleConfiguration::OnCancel(MOnNotifyParams&)
{
    // Prepares first, so the snapshot is loaded into the module's own style and not into one that
    // others share; UpdateChange then needs no second preparation.
    MBaseStyle& style = PrepareStyle();
    style.LoadConfiguration(Snapshot);
    UpdateChange(0);
    EndModal(MModalValue::Cancel);
}

void MBaseStyleConfiguration::OnStylePresetChange(MOnNotifyParams&)
{
    // With presetLoaded set, UpdateStyle writes no control values into the style and refreshes the
    // colours and switches from it instead.
    UpdateStyle(0, 1);
}

void MBaseStyleConfiguration::OnPresetsLoaded(MOnNotifyParams&)
{
    MOnNotifyParams params;
    params.Sender = this;
    OnChange.Execute(MEventProcessor::Global, params);
}

//==============================================================================
// MTexturedStyleConfiguration

MTexturedStyleConfiguration::MTexturedStyleConfiguration(MControl& owner, MTexturedStyle& style)
    : MBaseStyleConfiguration(owner, style), TexturedStyle(&style),
      SizeValue(MTexturedStyleSizes::Names, MTexturedStyleSizes::Count, 4)
{
    auto* bottom = new MLayoutBottom(*this);
    auto* column = new MLayoutVertical(*this);

    GetMainStyle()->GetResourceList(StyleNames);
    Styles = new MSelector(*this, "Styles", nullptr, false, false);
    Styles->Settings |= MSelector::GridArrangement;
    // A roughly square grid: 10 names give 3 columns, 16 or more give 4, and an empty list still
    // gets 1.
    Styles->Columns = std::clamp(static_cast<int>(std::sqrt(static_cast<double>(StyleNames.Count))), 1, 4);
    Styles->MinimalClientSize = MVector2DT<int>(300, 200);
    Styles->Font = MStdFont::Large2;
    int selected = 0;
    for (int i = 0; i < StyleNames.Count; ++i)
    {
        Styles->AddItem(MContent(StyleNames[i]));
        // Compared without regard to case and diacritics.
        if (StyleNames[i] == style.StyleName)
            selected = i;
    }
    Styles->SetSelected(MTypeStorage<int, int>(selected), false);
    // Attached after the initial selection, so preselecting the variant cannot trigger UpdateStyle
    // while the window is half built.
    Styles->OnChange.Add(this, &MTexturedStyleConfiguration::OnStyleChange);
    column->Add(*Styles);

    auto* size = new MPanel(*this, "size");
    size->SetCaption("Size", MCaptionType::Normal);
    new MLayoutGrid(*size, 2);
    SizeValue.SetAvailableValue(MTexturedStyleSizes::IndexOfFactor(style.Resize));
    SizeValue.EnsureRange();
    auto* resize = new MSelector(*size, "Resize", &SizeValue, false, true);
    size->CreateLabelForControl<MLabel>(MContent("Resize", MSet<char>(0x18)), *resize);
    resize->OnChange.Add(this, &MTexturedStyleConfiguration::OnStyleResizeChange);
    // The variants take the room the window has to spare; the panels keep their own height.
    size->LayoutRatio.Y = 0;
    column->Add(*size);

    auto* colors = new MPanel(*this, "colors");
    colors->SetCaption("Color settings", MCaptionType::Normal);
    colors->SetHelpMessage(
        "The presets of this panel are the color schemes of the selected style: each holds the five main colors and "
        "the <value>Invert</value> and <value>Upper-case</value> switches. Use the preset buttons to step through "
        "the schemes, pick a random one, save the current colors as a new scheme, or open the preset window to "
        "organise schemes in folders, export and import them. The first eight schemes of the root folder, counted "
        "across and then down, color the software by category: dynamics; equalization and filtering; reverb and "
        "delay; modulation; limiting, saturation and distortion; stereo; time, pitch and unison; utilities and "
        "tools. In some styles the <value>Highlights</value> color marks the scheme.");
    Presets.GetStore().CreateCaptionButton(*colors, 1, false, true, true);
    Presets.GetStore().GetLoadedEvent().AddAvoidDuplicates(this, &MBaseStyleConfiguration::OnPresetsLoaded);
    // Fills the edited values before the buttons and switches are bound to them. The buttons do
    // not exist yet, which is why CopyFromStyle tests for null.
    CopyFromStyle();
    new MLayoutGrid(*colors, 4);
    for (int i = 0; i < 5; ++i)
    {
        MStringT<60> id("maincoloreditor");
        id << static_cast<char>('0' + i);
        // Bound to the member itself, so the change handler finds the new colour in EditedColors.
        auto* button = new MColorSelectButton(*colors, id, MColorEditor::ColorStorage::Bind(EditedColors[i]));
        button->MinimalClientSize.Y = 32;
        button->SetHelpMessage(
            "<name>Color</name> buttons (<value>Background</value>, <value>Title & border</value>, <value>Text & "
            "shapes</value>, <value>Highlights</value> and <value>Inactive window overlay</value>) each open a color "
            "editor that lets you configure the corresponding color of the style.");
        colors->CreateLabelForControl<MLabel>(MContent(ColorLabels[i], MSet<char>(0x18)), *button);
        button->OnChange.Add(this, &MTexturedStyleConfiguration::OnStyleSettingsChange);
        ColorButtons[i] = button;
    }
    auto* invert = new MCaptionButton("InvertColors", MContent("Invert"), true,
                                      MTypeStorage<char, char>::Bind(EditedInvertColors));
    invert->HelpText = MStringT<60>("<name>Invert</name> switch inverts the colors of the style, so that bright "
                                    "colors become dark and vice versa.");
    invert->OnClick.Add(this, &MTexturedStyleConfiguration::OnStyleSettingsChange);
    colors->AddUserCaptionButton(invert);
    auto* upperCase = new MCaptionButton("EnableUpperCase", MContent("Upper-case"), true,
                                         MTypeStorage<char, char>::Bind(EditedEnableUpperCase));
    upperCase->HelpText =
        MStringT<60>("<name>Upper-case</name> switch makes most labels display in upper-case letters.");
    upperCase->OnClick.Add(this, &MTexturedStyleConfiguration::OnStyleSettingsChange);
    colors->AddUserCaptionButton(upperCase);
    colors->LayoutRatio.Y = 0;
    column->Add(*colors);

    auto* ok = new MButton(*this, "ok", MContent("Ok", MStdIcon::Ok, MSide::Right));
    ok->MinimalClientSize.Y = 24;
    ok->ModalValue = MModalValue::Ok;
    ok->SetHelpMessage("<name><img icon=ok> Ok</name> button accepts the settings and closes the window.");
    bottom->Add(*ok);
    auto* cancel = new MButton(*this, "cancel", MContent("Cancel", MStdIcon::Cancel, MSide::Right));
    cancel->MinimalClientSize.Y = 24;
    cancel->SetHelpMessage("<name><img icon=cancel> Cancel</name> button discards all changes and closes the window.");
    // Unlike Ok, which only needs a modal value because the edits are already live, this button
    // has to restore the snapshot first; OnCancel then ends the modal loop itself.
    cancel->OnClick.Add(this, &MBaseStyleConfiguration::OnCancel);
    bottom->Add(*cancel);

    UpdateSelectedStyle();
}

MTexturedStyleConfiguration::~MTexturedStyleConfiguration() = default;

MStringT<60> MTexturedStyleConfiguration::GetSelectedStyleName() const
{
    const int index = Styles->GetSelected();
    return index >= 0 && index < StyleNames.Count ? StyleNames[index] : MStringT<60>();
}

void MTexturedStyleConfiguration::UpdateSelectedStyle()
{
    Presets.SetStyleName(GetSelectedStyleName());
}

void MTexturedStyleConfiguration::CopyFromStyle()
{
    for (int i = 0; i < 5; ++i)
    {
        EditedColors[i] = TexturedStyle->ConfiguredMainColors[i];
        if (ColorButtons[i] != nullptr)
            ColorButtons[i]->Invalidate();
    }
    EditedInvertColors = TexturedStyle->InvertColors ? 1 : 0;
    EditedEnableUpperCase = TexturedStyle->EnableUpperCase ? 1 : 0;
}

void MTexturedStyleConfiguration::OnStyleReplaced(MBaseStyle& style)
{
    if (auto* textured = dynamic_cast<MTexturedStyle*>(&style))
        TexturedStyle = textured;
}

// Starts from the style's current configuration and overrides just what the controls decide, so
// other saved settings survive. An ordinary edit writes variant, colours, scale and switches; a
// variant change leaves out the edited colours and sets SetDefaultColors; a loaded preset writes
// nothing. The last two then read the resulting colours and switches back into the controls.
void MTexturedStyleConfiguration::UpdateStyle(char variantChanged, char presetLoaded)
{
    MXmlItem configuration("Configuration");
    TexturedStyle->SaveConfiguration(configuration);
    if (presetLoaded == 0)
    {
        configuration.SetAttribute("Style", MVariant(GetSelectedStyleName()));
        if (variantChanged == 0)
            for (int i = 0; i < 5; ++i)
                configuration.SetAttribute(MainColorKey(i), MVariant(EditedColors[i].GetString()));
        // Clamped because it indexes Sizes directly; index 6 stores 140 * 0.01 = 1.4 as a factor.
        const int index = std::clamp(static_cast<int>(SizeValue.GetIndex()), 0, MTexturedStyleSizes::Count - 1);
        configuration.SetAttribute("Resize", MVariant(MTexturedStyleSizes::Sizes[index] * 0.01));
        configuration.SetAttribute("InvertColors", MVariant(static_cast<std::int8_t>(EditedInvertColors != 0)));
        configuration.SetAttribute("EnableUpperCase", MVariant(static_cast<std::int8_t>(EditedEnableUpperCase != 0)));
        if (variantChanged != 0)
            configuration.SetAttribute("SetDefaultColors", MVariant(static_cast<std::int8_t>(1)));
    }
    // Has to precede the load: it may point TexturedStyle to the module's own copy, and loading
    // earlier would alter the shared style.
    PrepareStyle();
    TexturedStyle->LoadConfiguration(configuration);
    UpdateChange(0);
    if (variantChanged != 0 || presetLoaded != 0)
        CopyFromStyle();
    UpdateSelectedStyle();
}

void MTexturedStyleConfiguration::OnStyleChange(MOnNotifyParams&)
{
    UpdateStyle(1, 0);
}

void MTexturedStyleConfiguration::OnStyleResizeChange(MOnNotifyParams&)
{
    UpdateStyle(0, 0);
}

void MTexturedStyleConfiguration::OnStyleSettingsChange(MOnNotifyParams&)
{
    UpdateStyle(0, 0);
}

//==============================================================================
// The textured style's configuration window

MControl* MTexturedStyle::ShowConfiguration(MControl& parent)
{
    return new MTexturedStyleConfiguration(parent, *this);
}
