/*
 * Shows an array of values as bars and lets the pointer edit them. Paint and IndexAt lay the
 * indices along one axis and the values along the other, with Vertical() choosing which, so a
 * change to one mapping has to be made in both. Event keeps a drag state per contact and turns
 * moves into an index and a value; edits, resets and the menu all end in SetValue, which stores,
 * notifies and repaints. The element type, labels and highlighting come from the Base template
 * argument.
 */
#include "instruments/MBarGraph.h"

#include "graphics/MDrawer.h"
#include "graphics/MFont.h"
#include "instruments/MGraphEditor.h"
#include "instruments/MStepSequencerGraph.h"
#include "mwindows/controls/MMenu.h"
#include "mwindows/core/MContent.h"
#include "mwindows/styles/MWindows.h"

#include <cmath>

namespace
{
int Luma(MColor color)
{
    // Fixed-point brightness whose weights add up to 65535, so white gives 254 and black 0.
    return (color.R * 19595 + color.G * 38469 + color.B * 7471) / 65536;
}

/** The nearest of `levels` equally spaced values of the range, ties to the even level. */
double Snapped(double value, double minimum, double maximum, int levels)
{
    const double range = maximum - minimum;
    // An empty range has one value only.
    if (levels <= 1 || range == 0.0)
        return range == 0.0 ? minimum : value;
    // With 5 levels over 0..1, 0.6 becomes step 2.4, rounds to 2 and returns 0.5. The formula also
    // holds for a minimum above the maximum, as both signs cancel. One level or fewer means no
    // snapping.
    const double step = std::nearbyint((value - minimum) * (levels - 1) / range);
    return minimum + step * range / (levels - 1);
}
} // namespace

// Index 0 stands for harmonic 1, so the octave is the number of halvings that take index + 1 down
// to 1. Index 7 goes 8, 4, 2, 1 and reads "+3 oct". Other indices that are not highlighted get an
// empty text, for which Paint draws nothing.
template <class Base>
MStringT<60> MBarGraphHarmonicsBaseT<Base>::GetLabel(int index)
{
    if (index == 0)
        return MStringT<60>("Fundamental");
    if (!IsHighlighted(index))
        return MStringT<60>();
    int octaves = 0;
    for (int value = index + 1; value > 1; value >>= 1)
        ++octaves;
    MStringT<60> text("+");
    MStringT<60> number;
    number.InitializeInt(octaves, 10, 0, ' ');
    text << number << " oct";
    return text;
}

template <class Base>
MBarGraph<Base>::~MBarGraph() = default;

// Works in offsets from the inner edge of the graph, scaled so that the zoom window fills it, and
// leaves it to the clip to cut off what lies outside. Each bar is drawn in order: highlight band,
// bar, label.
template <class Base>
void MBarGraph<Base>::Paint(MGraphEditor& editor, MDrawer& drawer)
{
    const int count = this->GetCount();
    if (count < 1)
        return;
    const MRectT<int>& g = editor.GraphRect;
    const bool vertical = Vertical();
    const int margin = drawer.ConvertStandardX(5);
    const double indexStart = vertical ? editor.GetZoomMinX() : editor.GetZoomMinY();
    const double indexEnd = vertical ? editor.GetZoomMaxX() : editor.GetZoomMaxY();
    const double valueStart = vertical ? editor.GetZoomMinY() : editor.GetZoomMinX();
    const double valueEnd = vertical ? editor.GetZoomMaxY() : editor.GetZoomMaxX();
    // The negated comparisons also catch values that are not a number, and they protect the
    // divisions below.
    if (!(indexEnd > indexStart) || !(valueEnd > valueStart) || !(MaxValue != MinValue))
        return;
    // Pixels for the whole index range, not just its visible part: 400 pixels showing half the
    // range make 800, or 50 for each of 16 bars.
    const double perUnit = (vertical ? g.Right - 1 - g.Left : g.Bottom - 1 - g.Top) / (indexEnd - indexStart);
    const double perBar = perUnit / count;
    // Bars thinner than a pixel are not drawn at all.
    if (perBar < 1.0)
        return;
    const double valuePixels = (vertical ? g.Bottom - g.Top - 1 : g.Right - g.Left - 1) / (valueEnd - valueStart);
    const double lowest = std::min(MinValue, MaxValue), highest = std::max(MinValue, MaxValue);
    const auto offset = [&](double value)
    {
        // A loaded array may hold values far outside the range, or no number: such a bar ends at the edge.
        value = value >= lowest ? std::min(value, highest) : lowest;
        // With 100 pixels showing 0.25..0.75 of a range -1..1, valuePixels is 200 and the value 0
        // lands at 0.5 * 200 - 50 = 50, the middle.
        return int((value - MinValue) / (MaxValue - MinValue) * valuePixels - valueStart * valuePixels);
    };

    const MRectT<int> area(g.Left + 1, g.Top + 1, g.Right - 1, g.Bottom - 1);
    // The loop visits all bars, including those scrolled out of view, and relies on this clip to
    // keep them inside the frame.
    MClipRect clip(drawer, area, 1);
    if (clip.IsEmpty())
        return;
    MColor plain = drawer.GetColor(BarColor);
    // The + 1 makes a full alpha of 255 an exact factor of one, so BarAlpha comes out unchanged.
    plain.A = static_cast<unsigned char>((plain.A + 1) * BarAlpha / 256);
    MColor highlightBand, highlighted = plain;
    if constexpr (Base::HasOctaveLabels)
    {
        highlightBand = drawer.GetColor(HighlightColor);
        if (highlightBand.A > 2)
        {
            // A highlight colour of alpha 255 gives k = 70, which mixes a little over a quarter of
            // it into the bar's colour. With an alpha of 2 or less highlighted bars keep the plain
            // colour.
            const int k = (highlightBand.A * 70 + 70) / 256;
            highlighted.R = static_cast<unsigned char>((highlightBand.R * k + plain.R * (255 - k)) / 256);
            highlighted.G = static_cast<unsigned char>((highlightBand.G * k + plain.G * (255 - k)) / 256);
            highlighted.B = static_cast<unsigned char>((highlightBand.B * k + plain.B * (255 - k)) / 256);
        }
        highlightBand.A = static_cast<unsigned char>(((highlightBand.A + 1) * 100 / 256) & 0x7f);
    }
    MFont* font = drawer.GetFont(MStdFont::Normal);
    // A bar ends one pixel before the start of the next, both taken from this function, so
    // rounding leaves neither gaps nor overlaps. At 10.5 pixels a bar the starts are 0, 10 and 21.
    const auto start = [&](int index) { return int(index * perBar - indexStart * perUnit); };
    // Bars grow from the default value, not from the minimum, so a value below the default hangs
    // down from that line.
    const int defaultOffset = offset(DefaultValue);
    for (int index = 0; index < count; ++index)
    {
        const int valueOffset = offset(this->GetItem(index));
        const int low = std::min(valueOffset, defaultOffset), high = std::max(valueOffset, defaultOffset);
        MRectT<int> bar;
        if (vertical)
            bar = MRectT<int>(g.Left + 1 + start(index), std::max(g.Bottom - 1 - high, g.Top + 1), g.Left + start(index + 1),
                              std::min(g.Bottom - 1 - low, g.Bottom - 1));
        else
            bar = MRectT<int>(std::max(g.Left + 1 + low, g.Left + 1), g.Top + 1 + start(index),
                              std::min(g.Left + 1 + high, g.Right - 1), g.Top + start(index + 1));
        // This is an ordinary expression, so each Base must have IsHighlighted, even one without
        // octave labels.
        const bool isHighlighted = Base::HasOctaveLabels && this->IsHighlighted(index);
        if (isHighlighted)
            drawer.FillRectangle(vertical ? MRectT<int>(bar.Left, g.Top + 1, bar.Right, g.Bottom - 1)
                                          : MRectT<int>(g.Left + 1, bar.Top, g.Right - 1, bar.Bottom),
                                 highlightBand, MColorOp::AlphaBlend);
        const MColor chosen = isHighlighted ? highlighted : plain;
        MColor color = chosen;
        // For an opaque colour, even bars get alpha 100 and odd ones 80, which tells neighbours
        // apart; highlighted bars get 100 more. Bit 2 of BarFlags keeps the full alpha instead.
        if ((BarFlags & 2) == 0)
            color.A = static_cast<unsigned char>((chosen.A + 1) * (80 + (index % 2 == 0 ? 20 : 0) + (isHighlighted ? 100 : 0)) / 256);
        MRectT<int> filled = bar;
        if (bar.Right - bar.Left >= 2)
        {
            if (vertical)
                filled = MRectT<int>(bar.Left + 1, bar.Top, bar.Right - 1, bar.Bottom);
            else
                filled = MRectT<int>(bar.Left, bar.Top + 1, bar.Right, bar.Bottom - 1);
        }
        drawer.FillRectangle(filled, color, MColorOp::AlphaBlend);

        if constexpr (Base::HasOctaveLabels)
        {
            const MStringT<60> text = this->GetLabel(index);
            if (text.IsEmpty() || font == nullptr)
                continue;
            // The text is white on a dark bar and black on a bright one.
            const unsigned char grey = Luma(chosen) < 128 ? 255 : 0;
            const MColor labelColor(grey, grey, grey, chosen.A);
            if (vertical)
            {
                // The vertical text is rendered only when the index is new or its text has
                // changed. The cache holds just the mask; the colour is applied at the blit, so a
                // new colour needs no new mask.
                auto [entry, made] = LabelCache.try_emplace(index);
                Label& label = entry->second;
                if (made || !(label.Text == text))
                {
                    font->GetVerticalTextAlphaMask(text, label.Mask, 1);
                    label.Text = text;
                    ++LabelRenders;
                }
                if (label.Mask.Size.X > 0 && label.Mask.Size.Y > 0)
                    drawer.AlignedBlt(MRectT<int>(bar.Left, g.Top + 1 + margin, bar.Right, g.Bottom - 1 - margin),
                                      label.Mask, MRectT<int>(0, 0, label.Mask.Size.X - 1, label.Mask.Size.Y - 1),
                                      MSet<unsigned char>(MImageAlignment::Bottom), labelColor, MColorOp::AlphaBlend,
                                      MVector2DT<int>(-1, -1));
            }
            else
                MAlignedTextOut(drawer, *font, MRectT<int>(g.Left + 1 + margin, bar.Top, g.Right - 1 - margin, bar.Bottom),
                                text, MSet<char>(0x18), labelColor, MColorOp::AlphaBlend);
        }
    }
}

// Index 0 is at the left, or at the top for horizontal bars, hence the reversed Y. With 16 bars
// the fraction 0.3 gives 4.8 and so bar 4, while 1.0 gives 16 and is rejected. Truncation goes
// towards zero, so a point less than one bar before the start still hits bar 0.
template <class Base>
int MBarGraph<Base>::IndexAt(MGraphEditor& editor, MVector2DT<int> point)
{
    const int count = this->GetCount();
    const double coordinate = Vertical() ? editor.FractionX(point) : 1.0 - editor.FractionY(point);
    const double index = std::trunc(count * coordinate);
    return index >= 0.0 && index < count ? int(index) : -1;
}

// The value is stored before the listeners run, so they can already read it from the graph.
// Neither index nor value is checked here; callers pass a valid index and clamp what comes from
// the pointer.
template <class Base>
void MBarGraph<Base>::SetValue(MGraphEditor& editor, int index, double value)
{
    this->SetItem(index, value);
    MOnItemParams<int> params;
    params.Sender = this;
    params.Item = index;
    OnItemChanged.ExecuteImmediately(params);
    editor.Invalidate();
}

// Command held alone picks one of the two actions and anything else the other; RightClickDefault
// swaps them. Command with Shift counts as no Command. A click beside the bars does nothing but is
// still reported as handled.
template <class Base>
int MBarGraph<Base>::RightButtonAction(MGraphEditor& editor, int index, std::uint8_t flags)
{
    if (index < 0)
        return 1;
    constexpr std::uint8_t modifiers = MSystemEventFlags::Command | MSystemEventFlags::Option | MSystemEventFlags::Shift;
    const bool command = (flags & modifiers) == MSystemEventFlags::Command;
    if (command != MWindows::RightClickDefault)
        SetValue(editor, index, DefaultValue);
    else
        OnRightClickMenu(editor, index);
    return 1;
}

template <class Base>
int MBarGraph<Base>::Event(MGraphEditor& editor, const MSystemEventParams& event)
{
    const int count = this->GetCount();
    // The pointer records have one slot per contact; other contacts are not followed.
    if (count < 1 || event.Contact > MSystemEventParams::MaxContact)
        return 0;
    PointerState& state = Pointers[event.Contact];
    const MVector2DT<int> point(event.Position.X - editor.WindowPosition.X, event.Position.Y - editor.WindowPosition.Y);
    const int index = IndexAt(editor, point);
    switch (event.Type)
    {
    case MSystemEventType::LeftButtonDown:
        // The press falls through to the move case, so a plain click sets the value at once.
        // Clearing the lock lets this drag choose its own bar.
        state.LeftDrag = 1;
        state.LockedIndex = -1;
        LastPointerPos = point;
        [[fallthrough]];
    case MSystemEventType::MouseMove:
    {
        if (state.LeftDrag)
        {
            const double range = MaxValue - MinValue;
            if ((event.Flags & MSystemEventFlags::Command) != 0)
            {
                // A drag with Command stays on the first bar it touched, even when the pointer
                // leaves it, until the next press.
                if (state.LockedIndex < 0)
                    state.LockedIndex = index;
                const int target = state.LockedIndex;
                if (target >= 0 && target < count)
                {
                    const int change = Vertical() ? LastPointerPos.Y - point.Y : point.X - LastPointerPos.X;
                    if (change == 0)
                        return 1;
                    const double low = std::min(MinValue, MaxValue), high = std::max(MinValue, MaxValue);
                    // Each pixel moves the value by a thousandth of the range: 50 pixels over
                    // -1..1 add 0.1. This fine adjustment is not snapped to Levels.
                    const double value = std::clamp(this->GetItem(target) + change * 0.001 * range, low, high);
                    // The position returned here is the reference for the next change, so the
                    // moves add up one by one.
                    if (point.X != LastPointerPos.X || point.Y != LastPointerPos.Y)
                        LastPointerPos = editor.SetCursorPos(LastPointerPos, point, event.Contact > 0);
                    SetValue(editor, target, value);
                    return 1;
                }
            }
            else if (index >= 0)
            {
                // A plain drag sets whichever bar is under the pointer, so a sweep draws across
                // several. In a range -1..1 the fraction 0.6 gives 0.2, which 5 levels snap to 0.
                const double coordinate = Vertical() ? editor.FractionY(point) : editor.FractionX(point);
                const double low = std::min(MinValue, MaxValue), high = std::max(MinValue, MaxValue);
                const double value = std::clamp(coordinate * range + MinValue, low, high);
                SetValue(editor, index, Snapped(value, MinValue, MaxValue, Levels));
                return 1;
            }
        }
        return state.RightDrag ? RightButtonAction(editor, index, event.Flags) : 0;
    }
    case MSystemEventType::RightButtonDown:
        state.RightDrag = 1;
        return RightButtonAction(editor, index, event.Flags);
    case MSystemEventType::RightDoubleClick:
        return state.RightDrag ? RightButtonAction(editor, index, event.Flags) : 0;
    case MSystemEventType::LeftButtonUp:
    {
        // Returns whether this contact had a drag, so a release whose press came elsewhere stays
        // unhandled.
        const int used = state.LeftDrag;
        state.LeftDrag = 0;
        return used;
    }
    case MSystemEventType::RightButtonUp:
    {
        const int used = state.RightDrag;
        state.RightDrag = 0;
        return used;
    }
    case MSystemEventType::FocusLost:
        // The releases may not arrive after the focus is gone; a state left set would make a later
        // move go on editing without a button.
        for (PointerState& pointer : Pointers)
            pointer = PointerState();
        return 0;
    default:
        return 0;
    }
}

template <class Base>
int MBarGraph<Base>::GetCursor(MGraphEditor& editor, MVector2DT<int>, MCursor**)
{
    // Only contact 0 decides the cursor. During a drag it tells the fine adjustment with Command
    // from plain drawing.
    if (!Pointers[0].LeftDrag && !Pointers[0].RightDrag)
        return MStdCursor::Arrow;
    return (editor.GetButtons() & MSystemEventFlags::Command) != 0 ? MStdCursor::Hollow : MStdCursor::Pen;
}

template <class Base>
void MBarGraph<Base>::OnRightClickMenu(MGraphEditor& editor, int index)
{
    if (editor.Module == nullptr)
        return;
    // The handler learns only which item was chosen, so the editor and the bar have to be stored
    // before the menu is shown. The item numbers 1 and 2 are the values OnRightClickMenuHandler
    // tests for.
    MenuEditor = &editor;
    MenuIndex = index;
    auto* menu = new MMenu(editor, "Menu");
    menu->AddItem(new MMenuItem("Default value", "Resets the parameter to its default value.", MStdIcon::Reset, 1));
    if (!editor.HelpText.IsEmpty())
        menu->AddItem(new MMenuItem("Help", "Displays information about the parameter.", MStdIcon::Help, 2));
    menu->OnMenu.Add(this, &MBarGraph::OnRightClickMenuHandler);
    editor.Module->SetPopupMenu(menu);
    menu->PrepareForDisplay(&editor);
    menu->ShowModal();
    if (menu->Flags.Initialized && menu->IsWindowVisible())
        menu->PerformInvalidate();
}

template <class Base>
void MBarGraph<Base>::OnRightClickMenuHandler(MOnNotifyParams& params)
{
    if (MenuEditor == nullptr)
        return;
    // The index is checked against the current count, because the array may have shrunk while the
    // menu was open.
    if (params.Value == 2)
        MenuEditor->DoHelp(MHelpReason::KeyOrMenu, MenuEditor);
    else if (params.Value == 1 && MenuIndex >= 0 && MenuIndex < this->GetCount())
        SetValue(*MenuEditor, MenuIndex, DefaultValue);
}

// The member definitions are in this source file, so each Base in use has to be instantiated here;
// a new one without such a line would fail to link.
template class MBarGraph<MBarGraphHarmonicsBaseT<MBarGraphArrayWithCountBase<float>>>;
template class MBarGraphHarmonicsBaseT<MBarGraphArrayWithCountBase<float>>;
template class MBarGraph<MStepSequencerGraphBase>;
