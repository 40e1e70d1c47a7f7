/*
 * Implements the controls that group others or leave room between them, and a clickable tile. The
 * tile, MContainerColored, routes a left press to Click and the release of either button to
 * Release. Depending on Flags.ShowPressed, Click calls a plain callback or changes Selected and
 * stores the tint that Paint later turns into a rounded rectangle. The callbacks run directly
 * inside the press, while the click events go through the global event processor.
 */
#include "mwindows/controls/MPanel.h"

#include "graphics/MDrawer.h"
#include "graphics/MDrawerPainterTypes.h"
#include "platform/MWindowSystem.h"
#include "mwindows/controls/MButton.h"
#include "mwindows/layouts/MLayoutSide.h"

#include <algorithm>

//==============================================================================
// MPanel, MContainer, MSpacer

MPanel::MPanel(MControl& parent, const MStringT<60>& name, char showBackground) : MControl(parent, name)
{
    Flags.TabStop = false;
    Flags.NoFocusRepaint = true;
    ControlType = showBackground != 0 ? MControlType::Panel : MControlType::Empty;
    // Without background the panel is no help target of its own, so its help is taken from the
    // parent.
    if (showBackground == 0)
    {
        Flags.UseParentHelp = true;
        Flags.HelpRoot = true;
    }
}

MPanel::~MPanel() = default;

// The help flags set by the constructor stay as they are, so a panel created without background
// still takes its parent's help after one is switched on.
void MPanel::SetShowBackground(char show)
{
    ControlType = show != 0 ? MControlType::Panel : MControlType::Empty;
}

void MPanel::OnCollapsedChanged()
{
    MOnNotifyParams params;
    params.Sender = this;
    OnChange.Execute(MEventProcessor::Global, params);
}

MContainer::MContainer(MControl& parent, const MStringT<60>& name) : MPanel(parent, name, 0) {}

MContainer::~MContainer() = default;

MSpacer::MSpacer(MControl& parent, const MStringT<60>& name, int width, int height) : MControl(parent, name)
{
    ControlType = MControlType::Empty;
    MinimalClientSize = MVector2DT<int>(width, height);
    LayoutRatio = MVector2DT<int>(0, 0);
    // A gap shows nothing, so the keys would seem lost on it.
    Flags.TabStop = false;
}

MSpacer::~MSpacer() = default;

//==============================================================================
// MContainerColored

MContainerColored::MContainerColored(MControl& parent, const MStringT<60>& name, char helpButton)
    : MPanel(parent, name, 1)
{
    // Replaces the panel type that the base constructor chose, because Paint draws the tile's
    // background itself.
    ControlType = MControlType::NoBackground;
    LayoutBorder = MVector2DT<int>(4, 4);
    // A tile never shows pressed: selection, not the held button, changes its look. It does show
    // the pointer over it, as it reacts to clicks.
    Flags.ShowPressed = false;
    Flags.TrackHover = true;
    Flags.UseParentHelp = true;
    Flags.HelpRoot = true;
    if (helpButton == 0)
        return;
    // With its own help button the tile must answer for its own help, so the two flags set above
    // are taken back.
    Flags.UseParentHelp = false;
    Flags.HelpRoot = false;
    HelpButton = new MButton(*this, "Help", MContent(MStdIcon::Help));
    HelpButton->LayoutRatio.X = 0;
    HelpButton->ControlType = MControlType::NoBackground;
    // The handler is bound to the tile, not to the button, so the help that opens is the tile's.
    HelpButton->OnClick.Add(this, &MControl::OnControlHelpHandler);
    (new MLayoutTop(*this))->Add(*HelpButton);
}

MContainerColored::~MContainerColored() = default;

void MContainerColored::Click(char select)
{
    if (!Flags.ShowPressed)
    {
        if (ClickCallback != nullptr)
            ClickCallback(Text);
        return;
    }
    // A non-zero select always selects, also when the tile is selected already; zero flips the
    // state. Selected is updated before the callback, which can therefore read the new state from
    // the container, while the tint changes only after it.
    Selected = select != 0 ? 1 : (Selected != 0 ? 0 : 1);
    if (ToggleCallback != nullptr)
        ToggleCallback(*this, select);
    BackgroundStdColor = Selected != 0 ? MStdColor::Green : MStdColor::Shape;
    BackgroundAlpha = Selected != 0 ? 55 : 16;
    Invalidate();
}

void MContainerColored::Paint(MDrawer& drawer)
{
    // The state (disabled, hovered) reaches explicit colours through the alpha of "shape".
    const int stateAlpha = drawer.GetColor(MStdColor::Shape).A;
    // Yields the colour to paint with: the explicit one if its alpha is not 0, else the style's.
    // Adding 1 before the shift by 8 keeps full opacity exact: alpha 255 with opacity 55 gives
    // (256 * 55) >> 8 = 55. An explicit colour is scaled a second time by stateAlpha, which a
    // standard colour from the drawer does not need.
    const auto resolve = [&](MColor explicitColor, MStdColor::Enum standard, unsigned char opacity) {
        if (explicitColor.A != 0)
        {
            explicitColor.A =
                static_cast<unsigned char>((stateAlpha * ((((explicitColor.A + 1) * opacity) >> 8) + 1)) >> 8);
            return explicitColor;
        }
        MColor color = drawer.GetColor(standard);
        color.A = static_cast<unsigned char>((opacity * (color.A + 1)) >> 8);
        return color;
    };
    // Under the pointer the tint is stronger: half as strong again, and by at least 16.
    unsigned char fillOpacity = BackgroundAlpha;
    // An opacity of 16 becomes 32 and 55 becomes 82; the cap at 255 keeps the sum from wrapping in
    // the unsigned char.
    if (GetControlState().Has(MControlState::StateHover))
        fillOpacity = static_cast<unsigned char>(std::min(255, fillOpacity + std::max(16, fillOpacity / 2)));
    const MVector2DT<int> size = GetCurrentSize();
    MRectangleDrawParams params;
    params.Rect = MRectT<int>(0, 0, size.X - 1, size.Y - 1);
    params.FillColor = resolve(BackgroundColor, BackgroundStdColor, fillOpacity);
    params.SecondFillColor = params.FillColor;
    params.BorderColor = resolve(BorderColor, BorderStdColor, BorderAlpha);
    params.GradientType = MGradientType::VerticalDouble;
    params.CornerType = MCornerType::Round;
    params.BorderWidth = BorderWidth;
    params.CornerSize = CornerSize;
    params.FillOp = MColorOp::AlphaBlend;
    params.BorderOp = MColorOp::AlphaBlend;
    drawer.PaintRectangle(params);
}

int MContainerColored::Release(const MSystemEventParams& event, MEvent<MOnClickParams>& clickEvent)
{
    if (clickEvent.GetHandlerCount() == 0)
        return MPanel::Event(event);
    // The event position is brought into the tile's own coordinates, in which ClientRect is given;
    // its right and bottom edges count as inside.
    const MVector2DT<int> local = event.Position - WindowPosition;
    if (local.X >= ClientRect.Left && local.X <= ClientRect.Right && local.Y >= ClientRect.Top &&
        local.Y <= ClientRect.Bottom)
        return 1; // the event post-processing fires the click as for any control
    // Outside the tile the release is finished here: the held-button flag is cleared and the
    // capture given up before the click is sent.
    if (event.Type == MSystemEventType::LeftButtonUp)
        Flags.LeftButtonDown = false;
    else
        Flags.RightButtonDown = false;
    ReleaseCapture();
    MOnClickParams params;
    params.Sender = this;
    params.Position = event.Position;
    params.Flags = event.Flags;
    clickEvent.Execute(MEventProcessor::Global, params);
    return 1;
}

int MContainerColored::Event(const MSystemEventParams& event)
{
    switch (event.Type)
    {
        case MSystemEventType::LeftButtonDown:
            // Zero makes each press on a toggle tile flip it; selecting outright is left to direct
            // callers of Click.
            Click(0);
            return 1;
        case MSystemEventType::LeftButtonUp:
            return Release(event, OnClick);
        case MSystemEventType::RightButtonUp:
            return Release(event, OnRightClick);
        case MSystemEventType::MouseEnter:
        case MSystemEventType::MouseLeave:
            // A passive control repaints for nothing else; the tile shows the pointer over it.
            Invalidate();
            return MPanel::Event(event);
        default:
            return MPanel::Event(event);
    }
}
