/*
 * Gives the control core a style whose answers come from plain fields, so a test can work out
 * sizes and pictures by hand. The geometry methods all derive from Border and must agree with one
 * another, while painting fills a control with a colour from FillOf and frames it in a darker
 * shade. Initialisation, destruction, preparation, events and background painting leave counts or
 * log entries that tests read afterwards. Icons, bitmaps and fonts are null, and the other control
 * kinds have empty paint methods.
 */
#include "MTestStyle.h"

#include "graphics/MDrawer.h"
#include "mwindows/core/MControl.h"
#include "platform/MWindowSystem.h"

#include <cstdint>

MTestStyle::MTestStyle()
{
    Metrics[MStyleMetrics::DefLayoutSpace] = 1;
    Metrics[MStyleMetrics::DefGridLayoutSpace] = 8;
    Metrics[MStyleMetrics::ScrollerLayoutSpace] = 1;
    MainColors[0] = MColor(0x20, 0x20, 0x20, 255);
    MainColors[1] = MColor(0x30, 0x30, 0x40, 255);
}

MTestStyle::~MTestStyle() = default;

MColor MTestStyle::FillOf(const MControl& control) const
{
    const std::string id = control.ID.GetSTDString();
    // A colour set by the test wins over the derived one.
    if (auto found = Fills.find(id); found != Fills.end())
        return found->second;
    // A muted colour from the ID's hash: distinct neighbours, never too dark or too bright.
    std::uint32_t hash = 2166136261u;
    // This is the 32-bit FNV-1a hash; the unsigned product wraps, so an ID gives the same colour
    // in every run.
    for (unsigned char c : id)
        hash = (hash ^ c) * 16777619u;
    // Seven bits of the hash per channel on top of 96 keep each channel within 96 to 223. An empty
    // ID leaves the start value 0x811C9DC5, which gives 165, 125, 124.
    return MColor(static_cast<unsigned char>(96 + (hash & 0x7F)), static_cast<unsigned char>(96 + ((hash >> 8) & 0x7F)),
                  static_cast<unsigned char>(96 + ((hash >> 16) & 0x7F)), 255);
}

//==============================================================================
// Resources

MStringT<60> MTestStyle::GetInfo() const
{
    return "Fixed-metric test style";
}

void MTestStyle::Load(MStream&) {}

MStyle* MTestStyle::GetStyleForWindow(MControl&)
{
    ++StyleForWindowCalls;
    // The call is counted whether or not a test has set another style.
    return StyleForWindow != nullptr ? StyleForWindow : this;
}

void MTestStyle::SetResourceLibrary(MResourceLibrary&) {}

void MTestStyle::Save(MStream&) {}

MAlphaMask* MTestStyle::GetIcon(MStdIcon::Enum, MControl*, MControlState::Set)
{
    return nullptr;
}

MBitmap* MTestStyle::GetBitmap(MStdBitmap::Enum, MControl*, MControlState::Set)
{
    return nullptr;
}

MFont* MTestStyle::GetFont(MStdFont::Enum, MControl*, MControlState::Set)
{
    return nullptr;
}

MCursor* MTestStyle::GetCursor(MStdCursor::Enum cursor, MControl*, MControlState::Set)
{
    // A cursor outside the array, such as a negative value, falls back to the first entry, so the
    // result is never null.
    return cursor >= 0 && cursor < MStdCursor::Count ? &Cursors[cursor] : &Cursors[0];
}

MColor MTestStyle::GetColor(MStdColor::Enum color, MControl*, MControlState::Set)
{
    switch (color)
    {
        case MStdColor::Text:
            return MColor(0x10, 0x10, 0x10, 255);
        case MStdColor::Red:
            return MColor(0xD0, 0x30, 0x30, 255);
        case MStdColor::Green:
            return MColor(0x30, 0xB0, 0x40, 255);
        case MStdColor::Blue:
            return MColor(0x30, 0x60, 0xD0, 255);
        default:
            return MColor(0x60, 0x60, 0x70, 255);
    }
}

int MTestStyle::GetMetrics(MStyleMetrics::Enum metric)
{
    // The range check keeps values outside the enum from reading past the array.
    return metric >= 0 && metric < MStyleMetrics::Count ? Metrics[metric] : 0;
}

//==============================================================================
// Geometry

void MTestStyle::FinishClientRectangle(MControl&, MRectT<int>&) {}

int MTestStyle::GetSizeFromClientSize(MControl&, bool, int clientSize)
{
    // Inverse of GetClientSizeFromSize: with Border 3, a client size of 100 gives 106, and 106
    // gives 100 again.
    return clientSize + 2 * Border;
}

int MTestStyle::GetClientSizeFromSize(MControl&, bool, int size)
{
    return size - 2 * Border;
}

void MTestStyle::SetupControlClientArea(MControl& control, MRectT<int>& client, MRectT<int>& layout)
{
    const MVector2DT<int> size = control.GetCurrentSize();
    // Right and bottom are inclusive, hence the extra 1. A 100 by 50 control with Border 2 gets
    // (2,2,97,47), which is 96 by 46 and matches GetClientSizeFromSize.
    client = MRectT<int>(Border, Border, size.X - 1 - Border, size.Y - 1 - Border);
    layout = client;
}

bool MTestStyle::IsInsideControlCaption(MControl&, const MVector2DT<int>& point)
{
    // With the default band of 0, no point at or below the top edge counts as caption.
    return point.Y < CaptionBand;
}

MVector2DT<int> MTestStyle::GetMinimalClientSize(MControl&)
{
    return MVector2DT<int>(0, 0);
}

MVector2DT<int> MTestStyle::GetCollapsedControlSize(MControl&)
{
    return MVector2DT<int>(CollapsedWidth, CollapsedHeight);
}

void MTestStyle::SetMinimalSizeAfterCollapse(MControl& control)
{
    // Only the height is released; the width keeps its value.
    control.Size.Y = 0;
    control.MinimalSize.Y = 0;
}

MVector2DT<int> MTestStyle::ClientAreaSizeToSize(MControl&, MVector2DT<int> clientSize, int)
{
    return MVector2DT<int>(clientSize.X + 2 * Border, clientSize.Y + 2 * Border);
}

//==============================================================================
// Controls and painting

void MTestStyle::InitControl(MControl& control)
{
    // Indexing creates a missing entry at 0, so the first call counts 1. The key is only an
    // address: entries outlive their control, and a later control at the same address adds to the
    // same count.
    ++InitCount[&control];
}

bool MTestStyle::Event(MControl&, const MSystemEventParams& event)
{
    // Only the type is kept, and false is returned for every event.
    EventTypes.push_back(event.Type);
    return false;
}

void MTestStyle::PreparePainting(MControl&)
{
    ++PrepareCount;
}

bool MTestStyle::PaintBackground(MControl& control, MDrawer& drawer)
{
    if (Logging)
    {
        // The clip shows which part of the control was being repainted, so tests can check the
        // extent of an update.
        const MRectT<int> clip = drawer.GetClipRect();
        PaintLog.push_back(control.ID.GetSTDString() + " (" + std::to_string(clip.Left) + "," +
                           std::to_string(clip.Top) + "," + std::to_string(clip.Right) + "," +
                           std::to_string(clip.Bottom) + ")");
    }
    const MVector2DT<int> size = control.GetCurrentSize();
    // Edges are inclusive, so a width of 10 covers columns 0 to 9.
    const MRectT<int> whole(0, 0, size.X - 1, size.Y - 1);
    const MColor fill = FillOf(control);
    drawer.FillRectangle(whole, fill, MColorOp::Copy);
    // Three fifths of each fill channel, in integer arithmetic: 200 becomes 120.
    const MColor frame(static_cast<unsigned char>(fill.R * 3 / 5), static_cast<unsigned char>(fill.G * 3 / 5),
                       static_cast<unsigned char>(fill.B * 3 / 5), 255);
    // Drawn after the fill, which covers the same rectangle and would otherwise hide the frame.
    drawer.Rectangle(whole, frame, MColorOp::Copy);
    return true;
}

void MTestStyle::DestroyControl(MControl& control)
{
    ++DestroyCount[&control];
}

//==============================================================================
// Tracker geometry as set

double MTestStyle::GetTrackerRatio(MTracker&, int position)
{
    // Equal ends give 0 instead of a division by zero. Positions are not clamped: with the default
    // range of 0 to 100, 25 gives 0.25 and 150 gives 1.5.
    return TrackerTo == TrackerFrom ? 0.0 : static_cast<double>(position - TrackerFrom) / (TrackerTo - TrackerFrom);
}

MRectT<int> MTestStyle::GetTrackerButtonArea(MTracker&)
{
    // The same rectangle serves both tracker kinds; its default has right and bottom at -1, which
    // makes it empty.
    return TrackerButton;
}

MRectT<int> MTestStyle::GetVTrackerButtonArea(MVTracker&)
{
    return TrackerButton;
}

//==============================================================================
// Control kinds the tests do not paint

void MTestStyle::ProcessScrollBarMouseEvent(MScrollBar&, const MSystemEventParams&) {}

MStdCursor::Enum MTestStyle::GetScrollBarCursor(MScrollBar&, const MVector2DT<int>&, MCursor**)
{
    return MStdCursor::Arrow;
}

void MTestStyle::PaintControlCheck(MControl&, MDrawer&, MListItemState::Set, const MRectT<int>&) {}

void MTestStyle::PaintControlItem(MControl&, MDrawer&, const MRectT<int>&, MListItemState::Set, bool) {}

void MTestStyle::PaintTreeControlParentCross(MControl&, MDrawer&, const MRectT<int>&, int, int, bool) {}

void MTestStyle::PaintTreeControlLine(MControl&, MDrawer&, int, int, int, int) {}

void MTestStyle::PaintTabSetButton(MControl&, MDrawer&, MRectT<int>, bool) {}

void MTestStyle::PaintMenuBarItem(MControl&, MDrawer&, MRectT<int>, bool, bool) {}

void MTestStyle::PaintSplitter(MControl&, MDrawer&, MRectT<int>, MOrientation::Enum, bool) {}

bool MTestStyle::IsInverted(MControl&, MControlState::Set)
{
    return false;
}

int MTestStyle::GetCaptionHeight(MControlType::Enum, MCaptionType::Enum, bool)
{
    return 0;
}

MVector2DT<int> MTestStyle::GetBorderSize(MControlType::Enum, bool)
{
    return MVector2DT<int>(Border, Border);
}
