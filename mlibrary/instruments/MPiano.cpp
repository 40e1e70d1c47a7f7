/*
 * Draws a scrollable, zoomable piano keyboard and turns mouse input into marked or selected keys.
 * Paint computes the keys' rectangles from the zoom and scroll position and stores them; KeyAt
 * searches the stored ones, so clicks and hovering follow what was last drawn. Scroll positions
 * are kept in pixels at zoom 1 and multiplied by the zoom for drawing. When a zoomer exists it
 * holds the position, and GetScrollPosition copies it into ScrollPosition.
 */
#include "instruments/MPiano.h"

#include "kernel/MXmlItem.h"
#include "graphics/MDrawer.h"
#include "graphics/MFont.h"
#include "platform/MWindowSystem.h"
#include "mwindows/controls/MButtonVariants.h"
#include "mwindows/controls/MZoomer.h"
#include "mwindows/core/MContent.h"
#include "mwindows/layouts/MLayoutSide.h"
#include "mwindows/styles/MStyle.h"
#include "mwindows/styles/MWindows.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace
{
constexpr int OctaveUnits = 112;
constexpr int MaximalZoom = 16;
constexpr int BorderButtonStep = 55;
constexpr int LabelHeight = 14;

// Edges are inclusive, so a rectangle with Right equal to Left is still one pixel wide, while (0,
// 0, -1, -1), used for keys without an area, is empty.
bool IsEmpty(const MRectT<int>& rect)
{
    return rect.Right < rect.Left || rect.Bottom < rect.Top;
}

bool Contains(const MRectT<int>& rect, MVector2DT<int> point)
{
    return point.X >= rect.Left && point.X <= rect.Right && point.Y >= rect.Top && point.Y <= rect.Bottom;
}

/** The colour scaled so that its largest channel becomes target (all-zero colours become grey target). */
MColor ScaleToLargest(MColor color, int target)
{
    // The ratios between the channels are kept: (100, 50, 0) with target 120 becomes (120, 60, 0).
    // The clamp comes before the scaling, so no channel can exceed 255, and the zero test keeps
    // the division valid for black.
    const int largest = std::max({color.R, color.G, color.B});
    target = std::clamp(target, 0, 255);
    if (largest == 0)
        return MColor(static_cast<unsigned char>(target), static_cast<unsigned char>(target),
                      static_cast<unsigned char>(target), color.A);
    const auto scale = [&](int channel) { return static_cast<unsigned char>(channel * target / largest); };
    return MColor(scale(color.R), scale(color.G), scale(color.B), color.A);
}
} // namespace

MPiano::MPiano(MControl& parent, const MStringT<60>& id, MPianoScrollMode::Enum mode) : MControl(parent, id)
{
    ControlType = MControlType::NoBackground;
    Flags.TabStop = true;
    NoScrolling = mode == MPianoScrollMode::None;
    MinimalWidth1 = mode == MPianoScrollMode::Zoomer || mode == MPianoScrollMode::ZoomerWithButtons;
    if (mode == MPianoScrollMode::BorderButtons)
    {
        const auto make = [&](MStdIcon::Enum icon) {
            auto* button = new MRepeaterButton(*this, MStringT<60>(), MContent(icon));
            button->ControlType = MControlType::NoBackground;
            button->Flags.UseParentHelp = true;
            button->OnClick.Add(this, &MPiano::OnButtonClick);
            return button;
        };
        LeftButton = make(MStdIcon::LeftTriangle);
        (new MLayoutLeft(*this))->Add(*LeftButton);
        RightButton = make(MStdIcon::RightTriangle);
        (new MLayoutRight(*this))->Add(*RightButton);
    }
    else if (MinimalWidth1)
    {
        const MSet<char> buttons(mode == MPianoScrollMode::ZoomerWithButtons
                                     ? static_cast<char>(MZoomer::ZoomInBit | MZoomer::ZoomOutBit)
                                     : static_cast<char>(0));
        Zoomer = new MZoomer(*this, "Zoomer", MOrientation::Horizontal, 0, 1, buttons, 1e-8);
        (new MLayoutBottom(*this))->Add(*Zoomer);
        // The piano decides the page: the zoomer's zoom requests change the piano's zoom.
        Zoomer->ZoomByEvents = true;
        Zoomer->OnChange.Add(this, &MPiano::OnZoomerChange);
        Zoomer->OnZoomInRequest.Add(this, &MPiano::OnZoomIn);
        Zoomer->OnZoomOutRequest.Add(this, &MPiano::OnZoomOut);
    }
}

MPiano::~MPiano()
{
    // An array may belong to the caller; it is freed here only with its Owns flag set, and must
    // then have been allocated with new[].
    if (OwnsMarkedKeys)
        delete[] MarkedKeys;
    if (OwnsHighlightedKeys)
        delete[] HighlightedKeys;
}

//==============================================================================
// Geometry

int MPiano::ConvertX(int value)
{
    MStyle* style = GetStyle();
    return style != nullptr ? style->ConvertStandardX(value) : value;
}

int MPiano::ConvertY(int value)
{
    MStyle* style = GetStyle();
    return style != nullptr ? style->ConvertStandardY(value) : value;
}

int MPiano::GetTotalWidth()
{
    return ConvertX(OctaveUnits) * KeyCount / 12;
}

void MPiano::GetMinimalClientAreaSize(int& width, int& height)
{
    width = MinimalWidth1 ? 1 : KeyCount * ConvertX(Zoom.Get() * OctaveUnits) / 12;
    height = ConvertY(56 + ReservedHeight);
}

std::uint8_t MPiano::DetectResizability()
{
    return 3;
}

void MPiano::InitializeControl()
{
    MControl::InitializeControl();
    // The zoomer needs its range and page before EnsureVisible, which reads and sets the position
    // through it. With a marked-keys array there is no single selected key to bring into view.
    UpdateZoomer();
    if (KeepSelectedKeyVisible && MarkedKeys == nullptr)
        EnsureVisible(Selected.Get());
}

void MPiano::UpdateZoomer()
{
    if (Zoomer == nullptr || NoScrolling)
        return;
    const int width = ClientRect.Right - ClientRect.Left;
    // The page is the visible part in zoom 1 pixels: a width of 600 at zoom 4 shows 150 of them.
    // The current position is handed back unchanged.
    Zoomer->SetAll(0, GetTotalWidth(), Zoomer->GetPosition(), static_cast<double>(width / Zoom.Get()), false);
}

int MPiano::GetScrollPosition()
{
    if (NoScrolling)
        return 0;
    if (Zoomer != nullptr)
        ScrollPosition.Write(static_cast<int>(std::lround(Zoomer->GetPosition())));
    return ScrollPosition.Get();
}

void MPiano::SetScrollBarPosition(int position)
{
    if (!NoScrolling)
    {
        const int total = GetTotalWidth();
        if (Zoomer != nullptr)
        {
            const int width = ClientRect.Right - ClientRect.Left + 1;
            Zoomer->SetAll(0, total, position, static_cast<double>(width / Zoom.Get()), false);
        }
        else
        {
            const int width = ClientRect.Right - ClientRect.Left + 1;
            // At zoom 1 the highest position puts the keyboard's end at the right edge: 1194
            // pixels of keys in 400 visible ones stop at 794. A view wider than the keyboard would
            // make the limit negative, which std::clamp must not receive below its lower bound, so
            // it is raised to 0.
            ScrollPosition.Write(std::clamp(position, 0, std::max(0, total - width)));
        }
    }
    Invalidate();
}

void MPiano::EnsureVisible(int key)
{
    const int width = ClientRect.Right - ClientRect.Left;
    if (NoScrolling || width < 0)
        return;
    const int zoom = Zoom.Get();
    const int position = GetScrollPosition();
    // Keys are taken as equal twelfths of an octave. With an unscaled style, key 60 at zoom 1 lies
    // at 112 * 60 / 12 = 560; in a view 400 pixels wide at position 0 it is out of sight, so the
    // new position is 560 - 200 = 360. Dividing by the zoom turns screen pixels back into scroll
    // units.
    const int x = static_cast<int>(ConvertX(zoom * OctaveUnits) * key / 12.0);
    if (x < position * zoom || x >= position * zoom + width + 1)
        SetScrollBarPosition((x - (width + 1) / 2) / zoom);
}

void MPiano::SetSelected(const MTypeStorage<int, int>& key, char ensureVisible)
{
    if (key.IsBound())
    {
        // Addresses are compared, not values: binding to another variable that holds the same
        // number is still a change.
        if (&Selected.Get() == &key.Get())
            return;
        Selected = key;
    }
    else if (key.HasValue())
    {
        if (Selected.Get() == key.Get())
            return;
        Selected.Set(key.Get());
    }
    else
    {
        if (!Selected.IsBound())
            return;
        // Ends the binding but keeps the value last seen, so the selection does not jump.
        Selected = MTypeStorage<int, int>(Selected.Get());
    }
    Invalidate();
    if (ensureVisible != 0)
        EnsureVisible(Selected.Get());
}

//==============================================================================
// Keys

MStringT<60> MPiano::GetOctaveLabel(int octave) const
{
    // Octaves beyond the given names fall back to the number: with the default offset, octave 5
    // reads C4.
    if (octave >= 0 && octave < static_cast<int>(OctaveNames.size()))
        return OctaveNames[static_cast<std::size_t>(octave)];
    MStringT<60> label("C");
    label << MStringT<60>(octave + OctaveLabelOffset);
    return label;
}

bool MPiano::IsMarked(int key) const
{
    // An array takes over completely: the selected key then no longer counts as marked.
    if (MarkedKeys != nullptr)
        return key >= 0 && key < KeyCount && MarkedKeys[key] != 0;
    return key == Selected.Get();
}

bool MPiano::IsHighlighted(int key) const
{
    return HighlightedKeys != nullptr && key >= 0 && key < KeyCount && HighlightedKeys[key] != 0;
}

int MPiano::KeyAt(MVector2DT<int> position) const
{
    // Paint sizes both lists together, so one index serves both. Before the first paint they are
    // empty and the result is -1.
    for (std::size_t key = 0; key < UpperKeyRects.size(); ++key)
        if (Contains(UpperKeyRects[key], position) || Contains(LowerKeyRects[key], position))
            return static_cast<int>(key);
    return -1;
}

void MPiano::ProcessClick(MVector2DT<int> position)
{
    // With KeysClickable off the press has no effect at all, so OnKeyPress is not queued either.
    if (!KeysClickable)
        return;
    const int key = KeyAt(position);
    if (key >= 0)
    {
        MOnNotifyParams change;
        change.Sender = this;
        if (MarkedKeys != nullptr)
        {
            // The index comes from the last painted layout, so the array must hold at least as
            // many bytes as KeyCount had then.
            MarkedKeys[key] = MarkedKeys[key] != 0 ? 0 : 1;
            OnChange.Execute(MEventProcessor::Global, change);
            Invalidate();
        }
        else if (Selected.Get() != key)
        {
            Selected.Set(key);
            OnChange.Execute(MEventProcessor::Global, change);
            Invalidate();
        }
        else
            Selected.MarkSet();
    }
    // Queued after a change event, and also for a press beside the keys or on the key already
    // selected.
    MOnNotifyParams press;
    press.Sender = this;
    OnKeyPress.Execute(MEventProcessor::Global, press);
}

//==============================================================================
// Painting

MColor MPiano::ResolveColor(const KeyColor& color)
{
    return color.Fixed.A != 0 ? color.Fixed : GetColor(color.Standard);
}

MColor MPiano::KeyMainColor(int key, bool black, std::uint8_t shapeAlpha)
{
    const bool marked = IsMarked(key);
    const bool highlighted = IsHighlighted(key);
    MColor color;
    // The combination is tested first, as either single test would hide it. Plain keys return at
    // once, so only marked or highlighted black keys reach the darkening below.
    if (marked && highlighted)
        color = ResolveColor(MarkedHighlightedColor);
    else if (marked)
        color = ResolveColor(MarkedColor);
    else if (highlighted)
        color = ResolveColor(HighlightedColor);
    else if (black)
        return MColor(20, 20, 20, shapeAlpha);
    else
    {
        const bool c = key % 12 == 0 && KeyCount > 12;
        return c ? MColor(180, 180, 180, shapeAlpha) : MColor(240, 240, 240, shapeAlpha);
    }
    if (black)
    {
        const auto darken = [](unsigned char channel) { return static_cast<unsigned char>(channel * 0.6); };
        color = MColor(darken(color.R), darken(color.G), darken(color.B), color.A);
    }
    return color;
}

void MPiano::Paint(MDrawer& drawer)
{
    const MRectT<int> area = Layouts.Count > 0 ? LayoutRect : ClientRect;
    // Reset before the early return, so that a paint without room or keys leaves no old rectangle
    // for KeyAt to find.
    UpperKeyRects.assign(static_cast<std::size_t>(std::max(KeyCount, 0)), MRectT<int>(0, 0, -1, -1));
    LowerKeyRects.assign(UpperKeyRects.size(), MRectT<int>(0, 0, -1, -1));
    if (IsEmpty(area) || KeyCount <= 0)
        return;
    MStyle* style = GetStyle();
    const std::uint8_t shapeAlpha = GetColor(MStdColor::Shape).A;
    const int labelHeight = OctaveLabels ? ConvertY(LabelHeight) : 0;
    const int top = area.Top;
    const int whiteBottom = area.Bottom - labelHeight;
    const int blackBottom = top + (whiteBottom - top) * 2 / 3;

    const bool scrolling = !NoScrolling;
    const int zoom = Zoom.Get();
    // Pixels per standard unit for the stretched keyboard, whose key widths ignore the zoom: 128
    // keys span about 1194.67 units, so 600 pixels give about 0.5.
    const double scale = static_cast<double>(area.Right - area.Left + 1) / (OctaveUnits * KeyCount / 12.0);
    const int octaveWidth = ConvertX(zoom * OctaveUnits);
    // The scroll position is in zoom 1 pixels: position 100 at zoom 3 moves the keyboard 300
    // screen pixels to the left.
    const int origin = area.Left - (scrolling ? GetScrollPosition() * zoom : 0);
    const auto octaveStart = [&](int octave) {
        return scrolling ? origin + octave * octaveWidth
                         : area.Left + static_cast<int>(std::lround(octave * OctaveUnits * scale));
    };
    // Boundaries are computed from the octave or the left edge instead of adding up key widths, so
    // rounding errors do not grow along the keyboard.
    const auto boundary = [&](int octave, int units) {
        return scrolling ? octaveStart(octave) + zoom * ConvertX(units)
                         : area.Left + static_cast<int>(std::lround((octave * OctaveUnits + units) * scale));
    };
    // Multiplies the alpha by the shape's: 255 gives shapeAlpha itself, and 127 with a shape alpha
    // of 200 gives 128 * 200 / 256 = 100.
    const auto shade = [&](MColor color) {
        color.A = static_cast<unsigned char>(((color.A + 1) * shapeAlpha) >> 8);
        return color;
    };

    MFont* font = style != nullptr ? style->GetFont(Font, this, GetControlState()) : nullptr;
    int upperLeft = area.Left;
    int lowerLeft = area.Left;
    for (int key = 0; key < KeyCount; ++key)
    {
        const int octave = key / 12;
        const int note = key % 12;
        if (note == 0)
            upperLeft = lowerLeft = octaveStart(octave);
        const int upperPosition = boundary(octave, MWindows::PianoKeys[note][0]);
        const int lowerPosition = boundary(octave, MWindows::PianoKeys[note][1]);
        const bool black = MWindows::PianoKeys[note][2] != 0;
        // E and B leave a pixel to the next key in the upper zone as well.
        const MRectT<int> upper(upperLeft, top, upperPosition - (note == 4 || note == 11 ? 1 : 0), blackBottom);
        const MRectT<int> lower = black ? MRectT<int>(0, 0, -1, -1)
                                        : MRectT<int>(lowerLeft, blackBottom + 1, lowerPosition - 1, whiteBottom);
        UpperKeyRects[static_cast<std::size_t>(key)] = upper;
        LowerKeyRects[static_cast<std::size_t>(key)] = lower;
        upperLeft = upperPosition + 1;
        // A black key has no lower part, yet its table entry still advances lowerLeft, so that
        // entry must name the boundary after which the next white key starts.
        lowerLeft = lowerPosition + 1;

        MColor main = KeyMainColor(key, black, shapeAlpha);
        if (key == HoveredKey)
        {
            // Done before the gradient colours are derived, so the whole key lights up: a plain C
            // goes from 180 to 200.
            main = ScaleToLargest(main, std::max({main.R, main.G, main.B}) + 20);
            main.A = static_cast<unsigned char>(std::min(main.A + 20, 255));
        }
        const int largest = std::max({main.R, main.G, main.B});
        // Both shades are taken from main while its alpha is unshaded; shading main first would
        // apply the shape's alpha to them once more.
        const MColor lighter = shade(ScaleToLargest(main, largest + 20));
        const MColor darker = shade(ScaleToLargest(main, largest - 40));
        main = shade(main);
        drawer.FillRectangleGradient(upper, lighter, main, MOrientation::Vertical, MColorOp::AlphaBlend);
        if (!black)
            drawer.FillRectangleGradient(lower, main, darker, MOrientation::Vertical, MColorOp::AlphaBlend);

        // The strip waits for the octave's last key, when its right edge is known. With 128 keys
        // the last strip ends at key 127, a G.
        if (OctaveLabels && (note == 11 || key == KeyCount - 1))
        {
            // A keyboard ending on a black key takes the edge of the white key before it. Key 0 is
            // a C and black keys are never neighbours, so that key exists.
            const int right = black ? LowerKeyRects[static_cast<std::size_t>(key - 1)].Right : lower.Right;
            const MRectT<int> strip(octaveStart(octave), area.Bottom - labelHeight + 1, right, area.Bottom);
            drawer.FillRectangle(strip, MColor(20, 20, 20, shapeAlpha), MColorOp::AlphaBlend);
            if (font != nullptr)
            {
                const bool named = octave < static_cast<int>(OctaveNames.size());
                MAlignedTextOut(drawer, *font, strip, GetOctaveLabel(octave), MSet<char>(static_cast<char>(named ? 0x9 : 0x8)),
                                MColor(240, 240, 240, shapeAlpha), MColorOp::AlphaBlend);
            }
        }
    }
    // The layout above serves hit tests; a repaint comes only with a change (hover, keys, scrolling).
}

void MPiano::Actualise()
{
    Invalidate();
}

//==============================================================================
// Help and events

void MPiano::GetHelpInfo(MXmlItem& help)
{
    MControl::GetHelpInfo(help);
    help.SetAttribute(MStringT<60>(HelpInfoControlName), MVariant(MStringT<60>("Piano")));
    help.SetAttribute(MStringT<60>(HelpInfoControlAttribute),
                      MVariant(MStringT<60>("Piano provides an easy way to mark a set of keys for some purpose.")));
    help.AddSubItem(HelpInfoControlItemElement)
        ->SetValue(MVariant(MStringT<60>("<control>Left mouse button</control> marks or unmarks a particular key.")));
    help.AddSubItem(HelpInfoControlItemElement)
        ->SetValue(MVariant(MStringT<60>("<control>Mouse-wheel</control> or <control>border buttons</control> scroll "
                                         "the piano if the display does not fit in the available space.")));
}

bool MPiano::HasHelpInfo()
{
    return true;
}

int MPiano::Event(const MSystemEventParams& event)
{
    const MVector2DT<int> local(event.Position.X - WindowPosition.X, event.Position.Y - WindowPosition.Y);
    switch (event.Type)
    {
        case MSystemEventType::LeftButtonDown:
            ProcessClick(local);
            return 1;
        case MSystemEventType::MouseMove:
            // Repaints only when the key under the mouse changes, not for each move; a point
            // beside the keys gives -1 and ends the hover.
            if (const int key = KeyAt(local); key != HoveredKey)
            {
                HoveredKey = key;
                Invalidate();
            }
            return 1;
        case MSystemEventType::Wheel:
        {
            if ((event.Flags & MSystemEventFlags::Option) != 0)
                break;
            // With ZoomByEvents set, the zoomer's requests reach OnZoomIn and OnZoomOut, which
            // change the zoom. Without a zoomer Command makes no difference and the wheel scrolls.
            if ((event.Flags & MSystemEventFlags::Command) != 0 && Zoomer != nullptr)
            {
                if (event.WheelDelta > 0)
                    Zoomer->ZoomIn(true, false);
                else
                    Zoomer->ZoomOut(true, false);
                Invalidate();
                return 1;
            }
            const int delta = event.WheelDelta;
            // Full notches are counted, and smaller deltas still move one step: 240 gives 2, 30
            // gives 1, -30 gives -1 and 0 gives 0.
            const int steps = std::abs(delta) >= 120 ? delta / 120 : (delta > 0) - (delta < 0);
            SetScrollBarPosition(GetScrollPosition() + 20 * steps);
            return 1;
        }
        case MSystemEventType::MouseLeave:
            if (HoveredKey != -1)
            {
                HoveredKey = -1;
                Invalidate();
            }
            return 1;
        default:
            break;
    }
    return MControl::Event(event);
}

//==============================================================================
// Handlers

void MPiano::OnButtonClick(MOnNotifyParams& params)
{
    const int step = ConvertX(BorderButtonStep);
    // A sender other than the left button scrolls right. The step is in zoom 1 pixels, so it
    // covers more of the screen at a higher zoom.
    SetScrollBarPosition(GetScrollPosition() + (params.Sender == LeftButton ? -step : step));
}

void MPiano::OnZoomIn(MOnNotifyParams&)
{
    // The zoomer's page depends on the zoom, so UpdateZoomer must follow the write.
    Zoom.Write(std::min(Zoom.Get() + 1, MaximalZoom));
    UpdateZoomer();
    Invalidate();
}

void MPiano::OnZoomOut(MOnNotifyParams&)
{
    // Held at 1 or more, because the zoom is a divisor in UpdateZoomer and EnsureVisible.
    Zoom.Write(std::max(Zoom.Get() - 1, 1));
    UpdateZoomer();
    Invalidate();
}

void MPiano::OnZoomerChange(MOnNotifyParams&)
{
    // The position need not be copied here: the next Paint fetches it through GetScrollPosition.
    Invalidate();
}
