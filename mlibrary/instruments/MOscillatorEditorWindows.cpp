// The oscillator editor's secondary windows, the harmonics randomiser and the shape menu.

#include "instruments/MOscillatorEditor.h"

#include "graphics/MDrawer.h"
#include "raster/MDrawerToMBitmap.h"
#include "instruments/MHarmonicsGenerator.h"
#include "instruments/MOscillatorAdvancedSettings.h"
#include "instruments/MOscillatorStepWindows.h"
#include "instruments/MOscillatorViewer.h"
#include "mwindows/controls/MKnob.h"
#include "mwindows/controls/MMenu.h"
#include "mwindows/styles/MStyle.h"
#include "mwindows/styles/MWindows.h"
#include "platform/MWindowSystem.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

namespace
{
/** A window has a size when both extents are above 0. */
bool HasSize(const MControl& window)
{
    return window.Size.X > 0 && window.Size.Y > 0;
}

// Lets a unique_ptr give a window back through MDestroyWindow instead of a plain delete.
struct WindowDestroyer
{
    void operator()(MControl* window) const { MDestroyWindow(window); }
};
} // namespace

//==============================================================================
// The windows

MControl* MOscillatorEditor::CreateSecondaryWindow(SecondaryWindow kind)
{
    // Each call builds a new window that the caller must keep or destroy. A value outside the four
    // kinds gives nullptr, which both OpenWindow and DocumentWindow check for.
    switch (kind)
    {
    case SecondaryWindow::Advanced:
        return new MOscillatorEditorAdvanced(*Oscillator, *this);
    case SecondaryWindow::HarmonicsGenerator:
        return new MOscillatorEditorHarmonicsGenerator(*Oscillator, *this);
    case SecondaryWindow::StepSequencer:
        return new MOscillatorStepSequencerEditor(*this, *Oscillator, this);
    case SecondaryWindow::CustomShape:
        return new MOscillatorEnvelopeEditor(*this, *Oscillator);
    }
    return nullptr;
}

// The window is built on the first call and afterwards only hidden or shown, so the same object
// lives on between clicks. The pointer comes by reference because OpenWindow fills in the editor's
// own member.
void MOscillatorEditor::ToggleKeptWindow(MControl*& window, SecondaryWindow kind)
{
    if (window != nullptr)
    {
        // A window that reports itself visible but has no extent counts as closed, so the click
        // shows it.
        if (HasSize(*window) && window->IsVisibleButMayBeEmpty(true))
            window->Hide();
        else
            window->Show();
        return;
    }
    OpenWindow(window, kind);
}

// Unlike ToggleKeptWindow, this never shows an old window again. An existing one is always
// destroyed; if it was on screen the click just closes it, otherwise a new one is built from the
// oscillator as it is now.
void MOscillatorEditor::RebuildWindow(MControl*& window, SecondaryWindow kind)
{
    if (window != nullptr)
    {
        // Must be read before Hide, which changes the visibility this tests.
        const bool shown = HasSize(*window) && window->IsVisibleButMayBeEmpty(true);
        window->Hide();
        // The member is cleared before the window is destroyed, so OnSecondaryWindowDestroyed
        // finds no match for it and no pointer to a dead window stays behind.
        MDestroyWindow(std::exchange(window, nullptr));
        if (shown)
            return;
    }
    OpenWindow(window, kind);
}

// Shared last step of both opening schemes. When creation fails, the member stays as it was and
// nothing is hooked up.
void MOscillatorEditor::OpenWindow(MControl*& window, SecondaryWindow kind)
{
    MControl* created = CreateSecondaryWindow(kind);
    if (created == nullptr)
        return;
    window = created;
    created->OnChange.Add(this, &MOscillatorEditor::OnAdvancedShapeChange);
    // Without this hook a window deleted by somebody else would leave its member dangling, and the
    // next click would use it.
    created->OnDestroy.Add(this, &MOscillatorEditor::OnSecondaryWindowDestroyed);
    created->Show();
}

void MOscillatorEditor::OnSecondaryWindowDestroyed(MOnNotifyParams& params)
{
    // The module deletes its windows when it closes, which may be before this editor goes.
    for (MControl** window : {&AdvancedWindow, &HarmonicsGeneratorWindow, &StepSequencerWindow, &CustomShapeWindow})
        if (*window == params.Sender)
            *window = nullptr;
}

void MOscillatorEditor::OnAdvancedSettings(MOnNotifyParams&)
{
    ToggleKeptWindow(AdvancedWindow, SecondaryWindow::Advanced);
}

void MOscillatorEditor::OnHarmonicsRandomizer(MOnNotifyParams&)
{
    ToggleKeptWindow(HarmonicsGeneratorWindow, SecondaryWindow::HarmonicsGenerator);
}

void MOscillatorEditor::OnEditStep(MOnNotifyParams&)
{
    RebuildWindow(StepSequencerWindow, SecondaryWindow::StepSequencer);
}

void MOscillatorEditor::OnEditEnvelope(MOnNotifyParams&)
{
    RebuildWindow(CustomShapeWindow, SecondaryWindow::CustomShape);
}

// The windows opened by OpenWindow all report their edits here, whichever of them changed the
// oscillator.
void MOscillatorEditor::OnAdvancedShapeChange(MOnNotifyParams&)
{
    CommitEdited(false);
}

// Works on a temporary window that is neither stored in a member nor hooked to the handlers, so a
// window the user has open is not touched. It is destroyed when the function returns.
void MOscillatorEditor::DocumentWindow(SecondaryWindow kind, MDocumentationContext& context)
{
    std::unique_ptr<MControl, WindowDestroyer> window(CreateSecondaryWindow(kind));
    if (window != nullptr)
        window->GenerateDocWindow(context, MStringT<60>(), -1);
}

// Item is dereferenced unchecked here and in the three handlers below, so the sender must supply a
// context.
void MOscillatorEditor::OnAdvancedSettingsDocumentation(MOnItemParams<MDocumentationContext*>& params)
{
    DocumentWindow(SecondaryWindow::Advanced, *params.Item);
}

void MOscillatorEditor::OnHarmonicsRandomizerDocumentation(MOnItemParams<MDocumentationContext*>& params)
{
    DocumentWindow(SecondaryWindow::HarmonicsGenerator, *params.Item);
}

void MOscillatorEditor::OnEditStepDocumentation(MOnItemParams<MDocumentationContext*>& params)
{
    DocumentWindow(SecondaryWindow::StepSequencer, *params.Item);
}

void MOscillatorEditor::OnEditEnvelopeDocumentation(MOnItemParams<MDocumentationContext*>& params)
{
    DocumentWindow(SecondaryWindow::CustomShape, *params.Item);
}

//==============================================================================
// The harmonics randomiser

void MOscillatorEditor::OnHarmonicsRandomizerRandom(MOnNotifyParams& params)
{
    // With Command held the amount is 0.1: each setting moves by at most 0.1 and the seed stays.
    // Otherwise 1.0 redraws the settings and the seed.
    MControl* sender = params.GetControl();
    const bool fine = sender != nullptr && (sender->GetButtons() & MSystemEventFlags::Command) != 0;
    MOscillator& oscillator = *Oscillator;
    oscillator.RandomizeHarmonicGenerator(fine ? 0.1 : 1.0);
    // Has to follow the randomisation, because it reads the new settings from the same set whose
    // magnitudes and phases it fills.
    oscillator.HarmonicGenerator(oscillator.EditedHarmonics);
    oscillator.InitializeByEdited();
    // Both flags are raised before the request is queued, so they are already set for whoever
    // takes it. The fallback lowers them again because it renders at once.
    oscillator.EditedChanged = true;
    oscillator.RegenerateHarmonics = true;
    // With nobody to take the request (an editor outside a plugin) the wavetable would keep the
    // old harmonics until some other edit renders, so it renders here instead.
    if (!MQueueRenderRequest(oscillator))
    {
        oscillator.EditedChanged = false;
        oscillator.RegenerateHarmonics = false;
        oscillator.Initialize();
    }
    Invalidate();
    ExecuteOnChangeImmediately();
}

//==============================================================================
// The shape menu

MBitmap& MOscillatorEditor::GetShapePreview(int index)
{
    // Draws a shape's picture on the first request and returns the cached bitmap afterwards, with
    // the size and colour the style had then. The index must be a valid shape number, as it is not
    // checked.
    std::unique_ptr<MBitmap>& slot = ShapePreviews[index];
    if (slot != nullptr)
        return *slot;
    MStyle& style = RequireStyle();
    const int w = style.ConvertStandardX(60), h = style.ConvertStandardY(40);
    // Odd extents give a true middle row. A height of 40 becomes 41 with middle 20 and half 20, so
    // level 1 lands on row 0 and level −1 on row 40.
    const int width = w | 1, height = h | 1;
    auto bitmap = std::make_unique<MBitmap>();
    bitmap->Create(MVector2DT<int>(width, height));
    MDrawerUsingStyle<MDrawerToMBitmap> drawer(bitmap.get());
    drawer.Style = &style;
    drawer.Control = this;
    const MColor shape = drawer.GetColor(MStdColor::Shape);
    // Starts fully transparent but with the shape's own colour components.
    bitmap->Fill(MColor(shape.R, shape.G, shape.B, 0));

    const int middle = height / 2;
    const double half = (h & ~1) / 2.0;
    const float* table = MOscillator::Essentials + static_cast<std::ptrdiff_t>(index) * MOscillator::TableLength;
    constexpr int length = MOscillator::TableLength;
    MPolygonT<MVector2DT<double>> outline;
    // The outline enters from the cycle's last sample and, after the loop, leaves towards its
    // first, so the line runs through both edges as a repeating wave would.
    outline.Add(MVector2DT<double>(0.0, middle - table[length - 1] * half));
    // About a quarter of the shape's opacity: an alpha of 255 becomes 64.
    const MColor fill(shape.R, shape.G, shape.B, static_cast<unsigned char>(((shape.A + 1) >> 2) & 0x7F));
    for (int x = 0; x < width; ++x)
    {
        // Picks the sample nearest to the column: with 61 columns, column 30 reads sample 4029 of
        // 8192. The modulo keeps an index rounded up to the table length inside the table.
        const double s = table[std::lround(static_cast<double>(x) * length / width) % length];
        const double y = middle - s * half;
        outline.Add(MVector2DT<double>(x, y));
        const int row = static_cast<int>(std::lround(y));
        // The column is filled between the curve and the middle row; min and max put the rows in
        // order for samples below zero.
        drawer.FillRectangle(MRectT<int>(x, std::min(row, middle), x, std::max(row, middle)), fill, MColorOp::Overlay);
    }
    outline.Add(MVector2DT<double>(width, middle - table[0] * half));
    MLineParams line;
    line.Color = MColor(shape.R, shape.G, shape.B, 255);
    line.Width = 1;
    line.Op = MColorOp::Overlay;
    drawer.PolyLineF(outline, line, MVector2DT<int>(0, 0));
    // Stored only once drawing is complete, so the cache never holds a half-drawn picture.
    slot = std::move(bitmap);
    return *slot;
}

void MOscillatorEditor::OnContextMenu(MOnNotifyParams&)
{
    MOscillator& oscillator = *Oscillator;
    // A Command click opens no menu; it resets the phase to 0, tells the phase listeners and
    // commits.
    if ((GetButtons() & MSystemEventFlags::Command) != 0)
    {
        oscillator.EditedNormal.Phase = 0.0;
        MOscillatorEditorEvents::Changed(oscillator, MOscillatorEditorEvents::Phase).ExecuteImmediately(MOnNotifyParams());
        CommitEdited(false);
        return;
    }
    if (Module == nullptr)
        return;
    auto* menu = new MMenu(*this, "Menu");
    // The menu is handed to the module, and this function does not delete it.
    Module->SetPopupMenu(menu);
    menu->ColumnCount = 4;
    for (int i = 0; i < MOscillator::ShapeCount; ++i)
    {
        MContent content(MOscillator::TypeNames[i], GetShapePreview(i), MSide::Bottom);
        content.Change().SetBorderSize(MVector2DT<int>(8, 8));
        content.Change().TextAlignment = MSet<char>(25);
        // The item's id is the shape index, which comes back to OnContextMenuHandler as
        // params.Value.
        menu->AddItem(new MMenuItem(content, i));
    }
    menu->OnMenu.Add(this, &MOscillatorEditor::OnContextMenuHandler);
    menu->SetStyle(this);
    const MVector2DT<int> pointer = GetGlobalCursorPos();
    // Set once before the minimal size is detected and again with the same point afterwards, when
    // the size is known.
    menu->SetMenuPosition(pointer);
    menu->DetectMinimalSize();
    menu->SetMenuPosition(pointer);
    menu->ShowModal();
    if (menu->Flags.Initialized && menu->IsWindowVisible())
    {
        menu->PerformInvalidate();
        if (MWindows::Instance != nullptr && MWindows::Instance->GetWindowSystem() != nullptr)
            MWindows::Instance->GetWindowSystem()->Update(*menu);
    }
}

void MOscillatorEditor::OnContextMenuHandler(MOnNotifyParams& params)
{
    // Only the 16 essential shapes exist; any other id (no choice among them) changes nothing.
    const std::intptr_t id = params.Value;
    if (id < 0 || id >= MOscillator::ShapeCount)
        return;
    // The control's value, the edited set and the listeners are all updated before the commit. A
    // whole number selects a pure shape: 3 makes RenderNormal use basic shape 3 with a blend of 0.
    ShapeValue.SetValue(static_cast<double>(id));
    ShapeKnob->Actualise();
    Oscillator->EditedNormal.Shape = static_cast<double>(id);
    MOnNotifyParams changed;
    changed.Sender = this;
    MOscillatorEditorEvents::Changed(*Oscillator, MOscillatorEditorEvents::Shape).ExecuteImmediately(changed);
    CommitEdited(false);
}
