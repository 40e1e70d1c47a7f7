/*
 * Edits a colour through a two-dimensional field with a level bar, seven trackers, swatches, hex
 * text, random buttons and presets. User input ends in ApplyAndNotify, which spreads the colour
 * over all the controls with SetColorEdited and then sends OnChange; loading a definition, state
 * or preset calls SetColorEdited without that event. The red, green, blue and alpha values are
 * what GetTrackerColor reads as the result, while hue, saturation and value are kept beside them
 * because black and grey cannot carry them. MColorSelectButton runs the editor as a modal dialog
 * and follows its colour live.
 */
#include "mwindows/controls/MColorEditor.h"

#include "kernel/MRand.h"
#include "kernel/MXmlItem.h"
#include "graphics/MDrawer.h"
#include "platform/MWindowSystem.h"
#include "mwindows/controls/MDialogsSupport_p.h"
#include "mwindows/controls/MEdit.h"
#include "mwindows/controls/MStatic.h"
#include "mwindows/controls/MTracker.h"
#include "mwindows/core/MCaptionButton.h"
#include "mwindows/core/MControlLabel.h"
#include "mwindows/layouts/MLayoutCorner.h"
#include "mwindows/layouts/MLayoutGrid.h"
#include "mwindows/layouts/MLayoutSide.h"
#include "mwindows/styles/MStyle.h"

#include <algorithm>
#include <memory>

namespace
{
/** The number of the hue, saturation or value check boxes kept in their tag set. */
constexpr std::uint32_t ComponentTag = MTagSet<16>::MakeTag("MCEC");

/** Field size and the bar's place right of it. */
constexpr int FieldSize = 256;
// The bar covers columns 272 to 295, between the two level ticks that Paint draws at 264 to 271
// and 296 to 304.
constexpr int BarLeft = FieldSize + 16;
constexpr int BarWidth = 24;
/** From this column on a press moves the bar's level (the gap right of the field counts as field). */
constexpr int BarArea = 264;

// Lets a drag run past the edges: -5 gives 0 and 300 gives 255, where a bare cast would wrap
// round.
unsigned char Clamp(int d) noexcept
{
    return static_cast<unsigned char>(std::clamp(d, 0, 255));
}

/** The colour of a text as the editor reads it (hex digits; exactly eight give the alpha). */
MColor Parse(const MStringT<60>& text)
{
    MColor color;
    color.ParseString(text);
    return color;
}
} // namespace

//==============================================================================
// MColorEditorField

MColorEditorField::MColorEditorField(MControl& parent, const MStringT<60>& id) : MControl(parent, id)
{
    ControlType = MControlType::NoBackground;
    Flags.TabStop = false;
    // Both bitmaps need their size before the fill methods write into their rows.
    FieldBitmap.Create(MVector2DT<int>(FieldSize, FieldSize));
    SelectorBitmap.Create(MVector2DT<int>(BarWidth, FieldSize));
    FillFieldBitmap();
    FillSelectorBitmap();
}

MColorEditorField::~MColorEditorField() = default;

// Fixed hue puts saturation across and value upwards; fixed saturation puts hue across and value
// upwards; fixed value puts hue across and saturation upwards. Horizontal, Vertical and Fixed
// return references, so Event writes through them what Paint reads.
unsigned char& MColorEditorField::Horizontal() noexcept
{
    return FixedComponent == FixedHue ? Saturation : Hue;
}

unsigned char& MColorEditorField::Vertical() noexcept
{
    return FixedComponent == FixedValue ? Saturation : Value;
}

unsigned char& MColorEditorField::Fixed() noexcept
{
    return FixedComponent == FixedHue ? Hue : FixedComponent == FixedSaturation ? Saturation : Value;
}

// The arguments are component levels, not pixel rows: the caller has already turned y round. The
// choice of axes must match Horizontal and Vertical, or the marker would sit on a colour other
// than the selected one.
MColor MColorEditorField::FieldColor(int x, int y) const noexcept
{
    MColor color(0, 0, 0, 255);
    const auto h = static_cast<unsigned char>(x), v = static_cast<unsigned char>(y);
    if (FixedComponent == FixedHue)
        color.SetHSV(Hue, h, v);
    else if (FixedComponent == FixedSaturation)
        color.SetHSV(h, Saturation, v);
    else
        color.SetHSV(h, v, Value);
    return color;
}

void MColorEditorField::FillFieldBitmap()
{
    for (int row = 0; row < FieldSize; ++row)
    {
        MColor* pixels = FieldBitmap.Row(row);
        // Levels grow upwards while rows grow downwards, so row 0 shows level 255 and row 255
        // shows level 0.
        for (int x = 0; x < FieldSize; ++x)
            pixels[x] = FieldColor(x, 255 - row);
    }
    FieldBitmap.Flags |= MBaseBitmap::Changed;
}

void MColorEditorField::FillSelectorBitmap()
{
    for (int row = 0; row < FieldSize; ++row)
    {
        const auto level = static_cast<unsigned char>(255 - row);
        MColor color(0, 0, 0, 255);
        // The hue bar is drawn at full saturation and value and so does not depend on the current
        // colour. The other two bars mix in the current components and have to be refilled when
        // those change.
        if (FixedComponent == FixedHue)
            color.SetHSV(level, 255, 255);
        else if (FixedComponent == FixedSaturation)
            color.SetHSV(Hue, level, Value);
        else
            color.SetHSV(Hue, Saturation, level);
        std::fill_n(SelectorBitmap.Row(row), BarWidth, color);
    }
    SelectorBitmap.Flags |= MBaseBitmap::Changed;
}

// Needed when the components or FixedComponent were set from outside. Event refills just the one
// bitmap that its change affects.
void MColorEditorField::Refresh()
{
    FillFieldBitmap();
    FillSelectorBitmap();
    Invalidate();
}

void MColorEditorField::GetMinimalClientAreaSize(int& width, int& height)
{
    // The right level tick ends at column 304, so 312 leaves a small margin after it.
    width = 312;
    height = FieldSize;
}

void MColorEditorField::Paint(MDrawer& drawer)
{
    const int left = ClientRect.Left, top = ClientRect.Top;
    drawer.BitBlt(MRectT<int>(left, top, left + FieldSize - 1, top + FieldSize - 1), FieldBitmap,
                  MVector2DT<int>(0, 0), 255, MColorOp::Copy);
    // Turned round as in FillFieldBitmap, so the marker lands on the pixel of the current colour.
    const int x = Horizontal(), y = 255 - Vertical();
    const MColor pixel = FieldBitmap.Pixel(x, y);
    // The weights add up to 65535, so the shift by 16 brings the sum back to 0 to 254. Pure red
    // gives 76 and gets a white marker, pure green gives 149 and gets a black one.
    const int luminance = (19595 * pixel.R + 38469 * pixel.G + 7471 * pixel.B) >> 16;
    const unsigned char marker = luminance >= 128 ? 0 : 255;
    drawer.Circle(MVector2DT<int>(left + x, top + y), 4, MColor(marker, marker, marker, pixel.A),
                  MColorOp::AlphaBlend);
    drawer.BitBlt(MRectT<int>(left + BarLeft, top, left + BarLeft + BarWidth - 1, top + FieldSize - 1),
                  SelectorBitmap, MVector2DT<int>(0, 0), 255, MColorOp::Copy);
    const int level = top + 255 - Fixed();
    MLineParams line;
    line.Color = GetColor(MStdColor::Shape);
    drawer.Line(MVector2DT<int>(left + 264, level), MVector2DT<int>(left + 271, level), line);
    drawer.Line(MVector2DT<int>(left + 296, level), MVector2DT<int>(left + 304, level), line);
}

int MColorEditorField::Event(const MSystemEventParams& event)
{
    if (event.Type != MSystemEventType::LeftButtonDown && event.Type != MSystemEventType::MouseMove)
        return MControl::Event(event);
    // Moves without the left button held are consumed and change nothing.
    if (!Flags.LeftButtonDown)
        return 1;
    const int dx = event.Position.X - WindowPosition.X - ClientRect.Left;
    const int dy = event.Position.Y - WindowPosition.Y - ClientRect.Top;
    // Decided anew for each event, so a drag that crosses column 264 passes from the field to the
    // bar. At 260 the column is clamped to 255 and still sets the horizontal component.
    if (dx >= BarArea)
    {
        // The bar moves the fixed component, on which the whole field picture depends; the bar's
        // own picture shows every level of it and stays valid.
        Fixed() = static_cast<unsigned char>(255 - Clamp(dy));
        FillFieldBitmap();
    }
    else
    {
        Horizontal() = Clamp(dx);
        Vertical() = static_cast<unsigned char>(255 - Clamp(dy));
        // The field moves the two other components, so its own picture stays valid and the bar has
        // to be redrawn.
        FillSelectorBitmap();
    }
    Invalidate();
    MOnNotifyParams params;
    params.Sender = this;
    OnChange.Execute(MEventProcessor::Global, params);
    return 1;
}

//==============================================================================
// MColorEditor: construction

MColorEditor::MColorEditor(MControl& parent, const MStringT<60>& id, const ColorStorage& color)
    : MPanel(parent, id),
      Red(MTypeStorage<int, int>(128), 0, 255), Green(MTypeStorage<int, int>(128), 0, 255),
      Blue(MTypeStorage<int, int>(128), 0, 255), Alpha(MTypeStorage<int, int>(128), 0, 255),
      Hue(MTypeStorage<int, int>(128), 0, 255), Saturation(MTypeStorage<int, int>(128), 0, 255),
      Value(MTypeStorage<int, int>(128), 0, 255), Presets(MPresetStore::Make())
{
    for (MValueNumber<int, int, 1, 0>* value : {&Red, &Green, &Blue, &Alpha, &Hue, &Saturation, &Value})
        value->SetValue(255);
    Color.Adopt(color, MColor(255, 255, 255, 255));
    Flags.TabStop = false;
    // LoadState tests this flag: while it is off, a saved colour is not put back.
    WindowFlags.SaveSubControlState = false;
    CaptionButtons &= static_cast<std::uint8_t>(~MCaptionButtonBits::Help);

    auto* random = new MCaptionButton("Random", MContent("Random"), false, MTypeStorage<char, char>());
    random->OnClick.Add(this, &MColorEditor::OnRandomize);
    random->HelpText = MStringT<60>("<name><img icon=randomize> Random</name> button generates a random color "
                                    "without changing the alpha channel (opacity).");
    AddUserCaptionButton(random);
    auto* randomAlpha =
        new MCaptionButton("RandomizeWithAlpha", MContent("Random with alpha"), false, MTypeStorage<char, char>());
    randomAlpha->OnClick.Add(this, &MColorEditor::OnRandomizeWithAlpha);
    randomAlpha->HelpText = MStringT<60>("<name><img icon=randomize> Random with alpha</name> button generates a "
                                         "random color, including a random alpha channel (opacity).");
    AddUserCaptionButton(randomAlpha);

    Presets->Initialize(*this, "mcolor", nullptr, MStringT<60>());
    Presets->CreateCaptionButton(*this, 1, false, true, true);
    Presets->CreateCaptionButtonsCopyPaste(*this);
    // LoadPreset sets the colour without an event, so listeners learn of a loaded preset through
    // this handler.
    Presets->GetLoadedEvent().AddAvoidDuplicates(this, &MColorEditor::OnPresetsLoaded);

    // The swatches: nine greys, then four rows of value 255, 191, 127, 63 with ten hues at full
    // and ten at half saturation.
    new MLayoutTop(*this);
    auto addSwatch = [this](MLayout& layout, const MColor& swatchColor) {
        auto* swatch = new MColorButton(*this, MStringT<60>(), ColorStorage(swatchColor));
        swatch->MinimalClientSize.Y = 32;
        swatch->SetShowBackground(0);
        swatch->OnClick.Add(this, &MColorEditor::OnColorButton);
        layout.Add(*swatch);
    };
    for (int grey : {0, 31, 63, 95, 127, 159, 191, 223, 255})
    {
        // The greys join the layout at the end of Layouts; a one-column grid is made only if the
        // list is empty.
        MLayout* layout = Layouts.Count > 0 ? Layouts[Layouts.Count - 1] : new MLayoutGrid(*this, 1);
        const auto g = static_cast<unsigned char>(grey);
        addSwatch(*layout, MColor(g, g, g, 255));
    }
    // Ten full hues, one spacer and ten half-saturated hues make the 21 columns, so a change to
    // the number of hues has to change this number as well.
    auto* swatches = new MLayoutGrid(*this, 21);
    for (int value : {255, 191, 127, 63})
        for (int half = 0; half < 2; ++half)
        {
            if (half == 1)
            {
                auto* spacer = new MSpacer(*this, MStringT<60>(), 20, 1);
                spacer->LayoutRatio = MVector2DT<int>(0, 0);
                swatches->Add(*spacer);
            }
            for (int k = 0; k < 10; ++k)
            {
                MColor swatchColor(0, 0, 0, 255);
                // Hues run 0, 25, 51 and so on up to 229. The step to 255 is left out, as the hue
                // circle closes there and would repeat the first red.
                swatchColor.SetHSV(static_cast<unsigned char>(k * 255 / 10), half == 0 ? 255 : 127,
                                   static_cast<unsigned char>(value));
                addSwatch(*swatches, swatchColor);
            }
        }
    new MLayoutOccupyBorder(*this, 0, 10, 0, 0);

    // Created before the grid below, whose check boxes read FixedComponent to find out which of
    // them starts checked.
    Field = new MColorEditorField(*this, "field");
    (new MLayoutLeft(*this))->Add(*Field);
    Field->OnChange.Add(this, &MColorEditor::OnEditorChange);

    auto* grid = new MLayoutGrid(*this, 2);
    // The two arrays run in parallel, and the loop relies on their order: the first four are
    // colour channels with plain labels, the last three HSV components with check boxes. Index
    // minus 4 is compared with FixedComponent, so hue, saturation and value must keep the order of
    // the field's constants.
    MValueNumber<int, int, 1, 0>* values[] = {&Red, &Green, &Blue, &Alpha, &Hue, &Saturation, &Value};
    const char* const names[] = {"Red", "Green", "Blue", "Alpha", "Hue", "Saturation", "Value"};
    for (int i = 0; i < 7; ++i)
    {
        MStringT<60> labelId(names[i]);
        labelId << "label";
        if (i < 4)
            grid->Add(*new MLabel(*this, labelId, MContent(names[i], MSet<char>(0x18))));
        else
        {
            const int component = i - 4;
            auto* box = new MCheckBox(*this, labelId, MContent(names[i], MSet<char>(0x18)),
                                      MTypeStorage<char, char>(component == Field->FixedComponent ? 1 : 0));
            box->LayoutRatio.X = 0;
            FixedGroup.Add(*box);
            // The number itself is stored in the pointer, not an address. Hue is stored as 0, so a
            // null pointer is a valid tag here and OnFixedChange must not take it for a missing
            // one.
            box->Tags.SetPointer(ComponentTag, reinterpret_cast<void*>(static_cast<std::intptr_t>(component)));
            box->OnChange.Add(this, &MColorEditor::OnFixedChange);
            grid->Add(*box);
        }
        auto* tracker = new MTracker(*this, names[i], values[i], false);
        tracker->MinimalClientSize.X = 64;
        tracker->Flags.UseParentHelp = true;
        // The two groups need separate handlers, since each has to treat its own values as the
        // source and derive the others from them.
        if (i < 4)
            tracker->OnChange.Add(this, &MColorEditor::OnTrackerChange);
        else
            tracker->OnChange.Add(this, &MColorEditor::OnHSVTrackerChange);
        grid->Add(*tracker);
        // Kept so that SetColorEdited can update the trackers after writing to their values
        // directly.
        Trackers.Add(tracker);
    }
    Hex = new MEdit(*this, "hex", MStringT<60>(), 0);
    CreateLabelForControl<MLabel>(MContent("Hex", MSet<char>(0x18)), *Hex);
    Hex->OnEnter.Add(this, &MColorEditor::OnHexChange);
    new MLayoutOccupyBorder(*this, 10, 10, 10, 10);

    auto* boxes = new MLayoutHorizontal(*this);
    ColorBox = new MColorBox(*this, "ColorBox");
    ColorBoxPrevious = new MColorBox(*this, "ColorBoxPrevious");
    for (MColorBox* box : {ColorBox, ColorBoxPrevious})
    {
        box->Color = Color.Get();
        box->LayoutBorder = MVector2DT<int>(0, 0);
        boxes->Add(*box);
    }
    // Only the previous colour reacts to a click, which brings it back as the current one.
    ColorBoxPrevious->BoxFlags |= MColorBox::Clickable;
    ColorBoxPrevious->OnClick.Add(this, &MColorEditor::OnSelectPreviousColor);
}

MColorEditor::~MColorEditor() = default;

//==============================================================================
// Editing

MColor MColorEditor::GetTrackerColor() const
{
    // The values are limited to 0 to 255, so the casts lose nothing. Hue, saturation and value
    // play no part here; a handler that changes them must convert to RGB first.
    return MColor(static_cast<unsigned char>(Red.GetValue()), static_cast<unsigned char>(Green.GetValue()),
                  static_cast<unsigned char>(Blue.GetValue()), static_cast<unsigned char>(Alpha.GetValue()));
}

// Brings every control in line with one colour and sends no event. Pass 0 for updateField when the
// change came from the field itself, and a nonzero setPrevious when the colour is a new starting
// point rather than an edit.
void MColorEditor::SetColorEdited(const ColorStorage& color, char updateField, char setPrevious)
{
    Color.Take(color);
    const MColor current = Color.Get();
    Red.SetValue(current.R);
    Green.SetValue(current.G);
    Blue.SetValue(current.B);
    Alpha.SetValue(current.A);
    unsigned char h, s, v;
    current.GetHSV(h, s, v);
    // Black has no saturation and a grey no hue: the trackers keep what they showed.
    Value.SetValue(v);
    // With Hue 85 and Saturation 200, a new colour of 0, 0, 0 changes just Value to 0; setting
    // Value straight to 255 afterwards gives the old hue and saturation again.
    if (v != 0)
    {
        Saturation.SetValue(s);
        if (s != 0)
            Hue.SetValue(h);
    }
    for (MTracker* tracker : Trackers)
        tracker->Actualise();
    if (updateField != 0)
    {
        // Copied from the trackers rather than from h, s and v, so the field also keeps its place
        // for black and grey.
        Field->Hue = static_cast<unsigned char>(Hue.GetValue());
        Field->Saturation = static_cast<unsigned char>(Saturation.GetValue());
        Field->Value = static_cast<unsigned char>(Value.GetValue());
        Field->Refresh();
    }
    Hex->SetText(current.GetString());
    ColorBox->Color = current;
    ColorBox->Invalidate();
    if (setPrevious != 0)
    {
        ColorBoxPrevious->Color = current;
        ColorBoxPrevious->Invalidate();
    }
    Invalidate();
}

void MColorEditor::Notify()
{
    MOnNotifyParams params;
    params.Sender = this;
    OnChange.Execute(MEventProcessor::Global, params);
}

// The previous colour box is left alone, so the user can still return to the colour from before
// the edits.
void MColorEditor::ApplyAndNotify(const MColor& color, char updateField)
{
    SetColorEdited(ColorStorage(color), updateField, 0);
    Notify();
}

void MColorEditor::OnRandomize(MOnItemParams<MCaptionButton*>&)
{
    MColor color;
    color.R = static_cast<unsigned char>(MRand::Global.Draw());
    color.G = static_cast<unsigned char>(MRand::Global.Draw());
    color.B = static_cast<unsigned char>(MRand::Global.Draw());
    // The fourth draw is made and dropped, so both random buttons advance the generator alike.
    MRand::Global.Draw();
    // Taken from the tracker, so the opacity stays as the user set it.
    color.A = static_cast<unsigned char>(Alpha.GetValue());
    ApplyAndNotify(color, 1);
}

void MColorEditor::OnRandomizeWithAlpha(MOnItemParams<MCaptionButton*>&)
{
    MColor color;
    color.R = static_cast<unsigned char>(MRand::Global.Draw());
    color.G = static_cast<unsigned char>(MRand::Global.Draw());
    color.B = static_cast<unsigned char>(MRand::Global.Draw());
    color.A = static_cast<unsigned char>(MRand::Global.Draw());
    ApplyAndNotify(color, 1);
}

void MColorEditor::OnColorButton(MOnClickParams& params)
{
    // The swatch's whole colour is taken, alpha included. The swatches are built with alpha 255,
    // so a click also makes the colour opaque.
    if (auto* swatch = dynamic_cast<MColorButton*>(params.GetControl()))
        ApplyAndNotify(swatch->Color.Get(), 1);
}

void MColorEditor::OnTrackerChange(MOnNotifyParams&)
{
    ApplyAndNotify(GetTrackerColor(), 1);
}

void MColorEditor::OnHSVTrackerChange(MOnNotifyParams&)
{
    // Starts from the RGB trackers for the sake of alpha; SetHSV then replaces the other three
    // channels.
    MColor color = GetTrackerColor();
    color.SetHSV(static_cast<unsigned char>(Hue.GetValue()), static_cast<unsigned char>(Saturation.GetValue()),
                 static_cast<unsigned char>(Value.GetValue()));
    ApplyAndNotify(color, 1);
}

void MColorEditor::OnHexChange(MOnNotifyParams&)
{
    ApplyAndNotify(Parse(Hex->GetText()), 1);
}

void MColorEditor::OnSelectPreviousColor(MOnClickParams&)
{
    ApplyAndNotify(ColorBoxPrevious->Color, 1);
}

void MColorEditor::OnEditorChange(MOnNotifyParams&)
{
    // Stored before SetColorEdited runs, because that leaves Hue, and for black also Saturation,
    // untouched. The trackers then already hold the field's levels.
    Hue.SetValue(Field->Hue);
    Saturation.SetValue(Field->Saturation);
    Value.SetValue(Field->Value);
    MColor color = GetTrackerColor();
    color.SetHSV(Field->Hue, Field->Saturation, Field->Value);
    // The field is not written back: it has redrawn itself, and levels recomputed from rounded RGB
    // could shift the marker under the mouse during a drag.
    ApplyAndNotify(color, 0);
}

void MColorEditor::OnFixedChange(MOnNotifyParams&)
{
    // With no box selected the field keeps the component it has.
    MCheckBox* selected = FixedGroup.GetSelection();
    if (selected == nullptr)
        return;
    Field->FixedComponent = static_cast<int>(reinterpret_cast<std::intptr_t>(selected->Tags.GetPointer(ComponentTag)));
    Field->Refresh();
}

void MColorEditor::OnPresetsLoaded(MOnNotifyParams&)
{
    Notify();
}

//==============================================================================
// Definition, state and presets

void MColorEditor::LoadDefinition(MXmlItem& item)
{
    MControl::LoadDefinition(item);
    // The defined colour also fills the previous box, so it is the one a click there returns to.
    if (item.HasAttribute("color"))
        SetColorEdited(ColorStorage(Parse(item.GetAttribute().GetString())), 1, 1);
}

void MColorEditor::GetMinimalClientAreaSize(int& width, int& height)
{
    MStyle& style = RequireStyle();
    width = style.ConvertStandardX(32);
    height = style.ConvertStandardY(32);
}

bool MColorEditor::SaveState(MXmlItem& item)
{
    MControl::SaveState(item);
    // Written whatever SaveSubControlState says; the flag matters on loading.
    item.SetAttribute("color", MVariant(GetTrackerColor().GetString()));
    return true;
}

void MColorEditor::LoadState(MXmlItem& item)
{
    // Taken first: restoring the children resets trackers without a state of their own to their
    // defaults, and a state without "color" must keep the colour the editor had.
    const MStringT<60> current = GetTrackerColor().GetString();
    MControl::LoadState(item);
    // Colour editors keep their colour in the program's own settings; their saved state restores
    // it only where a definition asks for it with "savesubcontrolstate".
    if (!WindowFlags.SaveSubControlState)
        return;
    SetColorEdited(ColorStorage(Parse(item.GetAttribute("color", current))), 1, 1);
    MOnNotifyParams none;
    // Restoring the children may have changed which check box is selected, so the field takes its
    // fixed component from the group again. The handler ignores its argument, and an empty one
    // will do.
    OnFixedChange(none);
}

bool MColorEditor::IsPresetContentNeedData()
{
    return true;
}

bool MColorEditor::GetPresetContent(MXmlItem& preset, MContent& content, MControl&)
{
    const MColor color = Parse(preset.GetAttribute("value", MStringT<60>()));
    MStyle& style = RequireStyle();
    auto bitmap = std::make_shared<MBitmap>();
    bitmap->Create(MVector2DT<int>(style.ConvertStandardX(48), style.ConvertStandardY(24)));
    bitmap->Fill(color);
    MContentData& data = content.Change();
    data.Set(*bitmap);
    // The content is handed the bitmap by reference, so it also receives the ownership that keeps
    // it alive. This must come after Set, as the move leaves the local pointer empty.
    data.OwnedBitmap = std::move(bitmap);
    return true;
}

bool MColorEditor::SavePreset(MXmlItem& preset, int index, MControl& control, bool silent, const MStringT<60>& name)
{
    // If the panel does not save the preset, no colour is written and the failure is passed on.
    if (!MPanel::SavePreset(preset, index, control, silent, name))
        return false;
    preset.SetAttribute("value", MVariant(GetTrackerColor().GetString()));
    return true;
}

bool MColorEditor::LoadPreset(MXmlItem& preset, MControl*)
{
    // The previous colour stays, so a loaded preset can be undone like any other edit. The event
    // follows from OnPresetsLoaded.
    SetColorEdited(ColorStorage(Parse(preset.GetAttribute("value", MStringT<60>()))), 1, 0);
    return true;
}

//==============================================================================
// MColorSelectButton

MColorSelectButton::~MColorSelectButton() = default;

// GCC 12 takes the destroying operator delete of MEventTarget, which frees with the global
// operator delete, for a mismatch with the global operator new once it sees both in one function.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void MColorSelectButton::Click(const MVector2DT<int>& position)
{
    MColorButton::Click(position);
    // Kept because the button takes on every colour tried in the dialog, and leaving without Ok
    // must bring this one back.
    const MColor before = Color.Get();
    // A fresh editor every time: nothing of an earlier dialog (its preset buttons' state, its
    // field) carries over, and the window is gone before Click returns.
    std::unique_ptr<MColorEditor> editor(
        new MColorEditor(MDialogsDetail::DialogRoot(*this), "ColorEditor", MColorEditor::ColorStorage()));
    editor->CreateOkCancelButtons(0);
    editor->MakeWindow(this, "Select a color", true, MVector2DT<int>(0, 0), MVector2DT<int>(1, 1), false, false);
    editor->ControlType = MControlType::Window;
    editor->SetCaptionType(MCaptionType::Normal);
    editor->FirstInitialize();
    // Sets the starting colour in the previous box too, so the user can return to it inside the
    // dialog.
    editor->SetColorEdited(MColorEditor::ColorStorage(before), 1, 1);
    editor->OnChange.Add(this, &MColorSelectButton::OnEditorChange);
    const MModalValue::Enum result = editor->DoModal();
    // Anything but Ok discards the colours shown live and restores the one from before.
    SetColor(result == MModalValue::Ok ? editor->GetTrackerColor() : before);
    MOnNotifyParams params;
    params.Sender = this;
    // Sent after a cancel as well: listeners have been told of the live colours and must learn
    // that the old one is back.
    OnChange.Execute(MEventProcessor::Global, params);
    // Has to run while the editor still exists; the unique_ptr deletes it when Click returns.
    editor->BeforeDestruction();
}
#pragma GCC diagnostic pop

void MColorSelectButton::OnEditorChange(MOnNotifyParams& params)
{
    // Shows the edited colour on the button while the dialog is still open. If the event's control
    // is not an editor, the colour stays as it is, but OnChange is still sent.
    if (auto* editor = dynamic_cast<MColorEditor*>(params.GetControl()))
        SetColor(editor->GetTrackerColor());
    MOnNotifyParams changed;
    changed.Sender = this;
    OnChange.Execute(MEventProcessor::Global, changed);
}
