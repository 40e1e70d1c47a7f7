/*
 * Reads caption measurements from the style's XML, scales them to the current standard units,
 * paints body, band and caption text, and builds the row of caption buttons. GetCaptionDescriptor
 * is the common link: heights, text painting and the caption panel look up the same descriptor
 * from the control's type and caption type. Update places the panel and fills its layout with the
 * placeholder and the buttons; PaintCaptionContent later takes the text's rectangle from where
 * that layout put the placeholder, so no text appears before the panel has been laid out. Button
 * controls are kept between updates and added to a fresh layout each time.
 */
#include "mwindows/styles/MTexturedCaptionInstance.h"

#include "kernel/MException.h"
#include "kernel/MXmlItem.h"
#include "graphics/MDrawer.h"
#include "graphics/MFont.h"
#include "platform/MWindowSystem.h"
#include "mwindows/controls/MPanel.h"
#include "mwindows/core/MCaptionButton.h"
#include "mwindows/core/MContent.h"
#include "mwindows/core/MControlContent.h"
#include "mwindows/layouts/MLayoutSide.h"
#include "mwindows/styles/MTexturedStyle_p.h"
#include "mwindows/values/MKeywordTables.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

//==============================================================================
// Control captions: the caption descriptors with their scaling, the painting of body, band and
// caption text, the caption panel that reserves the text's place, and double clicks on it.
//==============================================================================

namespace
{
using namespace MTexturedDetail;

// The order matters: entry i is loaded into Captions[i], and painting and lookups index Captions
// with the caption type minus one.
constexpr const char* CaptionNames[3] = {"smallcaption", "normalcaption", "largecaption"};

/**
 * Gives a control the caption's capitals and font until the scope ends, also when measuring or
 * drawing throws.
 */
class CaptionLookScope
{
public:
    // The old values are saved in the initialiser list, before the body overwrites them. The
    // control is held by reference and must outlive the scope.
    CaptionLookScope(MControl& control, bool upperCase, MStdFont::Enum font)
        : Control(control), SavedUpperCase(control.Flags.UpperCase), SavedFont(control.Font)
    {
        Control.Flags.UpperCase = upperCase;
        Control.Font = font;
    }
    // A copy would run the restore a second time, possibly after the control has been given other
    // values.
    CaptionLookScope(const CaptionLookScope&) = delete;
    CaptionLookScope& operator=(const CaptionLookScope&) = delete;
    ~CaptionLookScope()
    {
        Control.Font = SavedFont;
        Control.Flags.UpperCase = SavedUpperCase;
    }

private:
    MControl& Control;
    const bool SavedUpperCase;
    const MStdFont::Enum SavedFont;
};

/**
 * The caption's place centred on a caption of the given width in the placeholder's width: the
 * band's rows narrowed by half the spare width on each side, or, should that not lie within
 * current, current narrowed by half its own spare width on each side.
 */
MRectT<int> CenteredCaptionRect(const MRectT<int>& current, const MRectT<int>& band, int dummyWidth, int width)
{
    // With a caption 100 wide in a placeholder 200 wide, half is 50, so columns 10 to 209 become
    // 60 to 159. An odd remainder is cut: for a width of 101, half is 49 and the result is 102
    // columns wide. Both callers make sure that dummyWidth exceeds width, so half is not negative
    // here.
    const int half = (dummyWidth - width) / 2;
    const MRectT<int> centered(current.Left + half, band.Top, current.Right - half, band.Bottom);
    if (centered.Left >= current.Left && centered.Right <= current.Right && centered.Top >= current.Top &&
        centered.Bottom <= current.Bottom)
        return centered;
    const int narrow = (WidthOf(current) - width) / 2;
    return MRectT<int>(current.Left + narrow, current.Top, current.Right - narrow, current.Bottom);
}

/** The caption instance a control keeps under 'EDCC'; null without one. */
MTexturedStyle::ControlCaptionInstance* FindInstance(MControl& control)
{
    // The cast gives null both when nothing is stored under the tag and when the object stored
    // there is of another type, so callers need one test.
    return dynamic_cast<MTexturedStyle::ControlCaptionInstance*>(control.Tags.GetObject(MTexturedStyle::CaptionInstanceTag));
}
} // namespace

//==============================================================================
// CaptionDescriptor

void MTexturedDescriptors::CaptionDescriptor::Load(MXmlItem& element, MTexturedStyle& style, int oversampling)
{
    ControlPainter::Load(element, style, oversampling >= 2 ? 1 : 0);
    // The attributes are first read in the units of the file; scaling follows below, once the
    // measurements it combines are known.
    CaptionTextColorBW = static_cast<unsigned char>(ReadInt(element, "captiontextcolorbw", 1));
    // GetAttribute gets no name, so it depends on the HasAttribute call directly before it; keep
    // the two together.
    CaptionFont = element.HasAttribute("captionfont") ? MStdFont::ParseString(element.GetAttribute().GetString())
                                                      : MStdFont::Normal;
    CaptionHeight = ReadInt(element, "captionheight", 0);
    TopBorder = ReadInt(element, "topborder", 0);
    // Falls back to the caption height just read, so CaptionHeight has to be read first and must
    // still be unscaled.
    CaptionImageHeight = ReadInt(element, "captionimageheight", CaptionHeight);
    ContentTopBorder = ReadInt(element, "contenttopborder", 0);
    ContentBottomBorder = ReadInt(element, "contentbottomborder", 0);
    ContentLeftBorder = ReadInt(element, "contentleftborder", 0);
    ContentRightBorder = ReadInt(element, "contentrightborder", 0);

    // Oversampled artwork is drawn larger than its nominal size by this factor, so lengths are
    // scaled and then divided by it. The other branch works on artwork at its own size and has to
    // spare the frame.
    if (oversampling >= 2)
    {
        // The division truncates: a scaled value of 45 with oversampling 2 gives 22.
        const auto y = [&](int value) { return style.ConvertStandardY(value) / oversampling; };
        const auto x = [&](int value) { return style.ConvertStandardX(value) / oversampling; };
        CaptionHeight = y(CaptionHeight);
        TopBorder = y(TopBorder);
        CaptionImageHeight = y(CaptionImageHeight);
        ContentTopBorder = y(ContentTopBorder);
        ContentBottomBorder = y(ContentBottomBorder);
        ContentLeftBorder = x(ContentLeftBorder);
        ContentRightBorder = x(ContentRightBorder);
    }
    else
    {
        // The parts inside the band's frame (the shape's insets) keep their size; the rest grows.
        const Painter& normal = GetNormal();
        // Kept because CaptionImageHeight is scaled below, while the caption height's surplus over
        // it must be taken between two unscaled values.
        const int readImageHeight = CaptionImageHeight;
        // The side borders are scaled unless the attribute is 0; for the top and bottom borders
        // further down the default is the other way round.
        if (ReadInt(element, "resizeleftborder", 1) != 0)
        {
            // The offset moves the shape to the right, so it adds to the left inset and is taken
            // off the right one. With an offset of 2 and a border of 6 the bases are 8 and 4. A
            // left border of 20 then keeps 8 and scales 12, giving 26 at one and a half times the
            // size. A border smaller than its base stays as read.
            const int base = normal.RectangleOfsX + normal.RectangleBorderX;
            if (ContentLeftBorder >= base)
                ContentLeftBorder = base + style.ConvertStandardX(ContentLeftBorder - base);
        }
        if (ReadInt(element, "resizerightborder", 1) != 0)
        {
            const int base = normal.RectangleBorderX - normal.RectangleOfsX;
            if (ContentRightBorder >= base)
                ContentRightBorder = base + style.ConvertStandardX(ContentRightBorder - base);
        }
        // Must run before the top and bottom borders are scaled below, since it needs them as
        // read. With borders 4 and 3 and an image height of 27, the 7 rows of border are kept and
        // 20 are scaled: at one and a half times that is 7 + 30 = 37.
        const int contentBase = ContentTopBorder + ContentBottomBorder;
        if (CaptionImageHeight >= contentBase)
            CaptionImageHeight = contentBase + style.ConvertStandardY(CaptionImageHeight - contentBase);
        // The surplus of the caption over its image is scaled separately and added to the scaled
        // image height. Read heights of 31 and 27 leave 4, which becomes 6 and gives 37 + 6 = 43.
        // A caption height below the image height counts as no surplus, so both heights end up
        // equal.
        CaptionHeight = CaptionImageHeight + style.ConvertStandardY(std::max(0, CaptionHeight - readImageHeight));
        // The image height is already settled here, so rows added to a content border are taken
        // from the height that Update gives the caption panel.
        if (ReadInt(element, "resizetopborder", 0) != 0)
        {
            const int base = normal.RectangleOfsY + normal.RectangleBorderY;
            if (ContentTopBorder >= base)
                ContentTopBorder = base + style.ConvertStandardY(ContentTopBorder - base);
        }
        // Unlike the other three borders, this one is scaled as a whole, without a fixed part for
        // the frame.
        if (ReadInt(element, "resizebottomborder", 0) != 0)
            ContentBottomBorder = style.ConvertStandardY(ContentBottomBorder);
        TopBorder = style.ConvertStandardY(TopBorder);
    }

    // The text offset is kept as read in both branches; PaintCaptionContent adds it to the text's
    // top without conversion.
    CaptionTextOffset = ReadInt(element, "captiontextoffset", 0);
    BackgroundUnderCaption = static_cast<unsigned char>(ReadInt(element, "backgroundundercaption", 0));
    PaintHighCaption = static_cast<unsigned char>(ReadInt(element, "painthighcaption", 1));
    CenterText = static_cast<unsigned char>(ReadInt(element, "centertext", 1));
}

//==============================================================================
// ControlWithCaptionPainter

void MTexturedDescriptors::ControlWithCaptionPainter::Clear() noexcept
{
    // The qualified call below runs the base painter's Clear for each of the captions.
    Body.Clear();
    for (CaptionDescriptor& caption : Captions)
        caption.ControlPainter::Clear();
}

// Expects the element to hold an "image" item and one item for each of the three caption names.
// The body goes first because its artwork decides how the captions' measurements are scaled.
void MTexturedDescriptors::ControlWithCaptionPainter::Load(MXmlItem& element, MTexturedStyle& style)
{
    Body.Load(*element.GetSubItem(MStringT<60>("image")), style, 0);
    const Painter& normal = Body.GetNormal();
    // The body's first image speaks for the three captions too. A body without images counts as 1,
    // which selects the scaling that keeps the frame's size.
    const int oversampling = normal.HasImages() ? normal.Images.front()->Oversampling : 1;
    for (int i = 0; i < 3; ++i)
        Captions[i].Load(*element.GetSubItem(MStringT<60>::FromStaticText(CaptionNames[i])), style, oversampling);
}

// Paints in layers: body and caption band first, the caption text last so that it lies on top. The
// band starts at rect.Top but ends at a row counted from 0, which fits PaintBackground, where the
// rectangle starts at 0.
void MTexturedDescriptors::ControlWithCaptionPainter::Paint(MControl& control, MDrawer& drawer, MTexturedStyle& style,
                                                            MRectT<int> rect, MControlState::Set state)
{
    const int type = control.CaptionType;
    // A control without one of the three caption sizes is all body; this test also guards the
    // index into Captions below.
    if (type < MCaptionType::Small || type > MCaptionType::Large)
    {
        Body.Paint(control, drawer, rect, state, true);
        return;
    }
    CaptionDescriptor& caption = Captions[type - 1];
    // Rectangles include their last row and column, hence the minus one: an image height of 30
    // covers rows 0 to 29.
    const MRectT<int> band(rect.Left, rect.Top, rect.Right, caption.CaptionImageHeight - 1);
    // In this mode band and body share no rows: the body starts in the row right after the band. A
    // collapsed control shows the band alone, so its body is skipped.
    if (caption.BackgroundUnderCaption)
    {
        caption.Paint(control, drawer, band, state, true);
        if (!control.Collapsed.Get())
            Body.Paint(control, drawer, MRectT<int>(rect.Left, caption.CaptionImageHeight, rect.Right, rect.Bottom), state,
                       true);
    }
    else
    {
        // Here the body covers the whole rectangle and the caption is painted over it, so a
        // translucent caption lets the body show through.
        Body.Paint(control, drawer, rect, state, true);
        // The clip has to stay alive while the caption is painted; the tall rectangle used for a
        // high caption reaches past the band and would otherwise cover the body.
        MClipRect clip(drawer, band, 1);
        // A high caption image is stretched taller than the band: its top rows fill the band.
        if (!clip.IsEmpty())
            caption.Paint(control, drawer,
                          caption.PaintHighCaption ? MRectT<int>(rect.Left, rect.Top, rect.Right, rect.Top + 256) : band,
                          state, true);
    }
    style.PaintCaptionContent(control, drawer);
}

//==============================================================================
// Caption queries and caption text

MTexturedDescriptors::CaptionDescriptor* MTexturedStyle::GetCaptionDescriptor(MControlType::Enum type,
                                                                              MCaptionType::Enum caption)
{
    // Must come before the index at the end, which is valid for the three caption sizes alone.
    if (caption < MCaptionType::Small || caption > MCaptionType::Large)
        return nullptr;
    ControlWithCaptionPainter* painter = nullptr;
    // The kinds and their painters have to match those in PaintBackground. If they differed, a
    // control would be painted with one descriptor and have its caption measured and placed with
    // another.
    switch (type)
    {
        case MControlType::Window:
            painter = &CaptionPainters[CaptionWindow];
            break;
        case MControlType::Panel:
            painter = &CaptionPainters[CaptionPanel];
            break;
        case MControlType::Control:
            painter = &CaptionPainters[CaptionControl];
            break;
        case MControlType::Edit:
            painter = &CaptionPainters[CaptionEdit];
            break;
        case MControlType::Menu:
            painter = &CaptionPainters[CaptionMenu];
            break;
        case MControlType::Display:
            // Displays and editors go through a pointer to the painter in use, so the descriptor
            // follows whichever painter is selected at the time of the call.
            painter = DisplayPainterInUse;
            break;
        case MControlType::Editor:
            painter = EditorPainterInUse;
            break;
        default:
            // Other kinds have no caption, whatever caption type they carry; the callers take null
            // to mean that.
            return nullptr;
    }
    return &painter->Captions[caption - 1];
}

// Gives 0 for a control without a caption. With a caption height of 24 and a top border of 2 the
// result is 26, or 24 when captionOnly is set.
int MTexturedStyle::GetCaptionHeight(MControlType::Enum type, MCaptionType::Enum caption, bool captionOnly)
{
    const CaptionDescriptor* descriptor = GetCaptionDescriptor(type, caption);
    if (descriptor == nullptr)
        return 0;
    return descriptor->CaptionHeight + (captionOnly ? 0 : descriptor->TopBorder);
}

// Draws in the captioned control's coordinates, at the place the layout gave the placeholder. The
// early returns leave just the lambda and cover controls whose caption panel has not been made or
// laid out yet.
void MTexturedStyle::PaintCaptionContent(MControl& control, MDrawer& drawer)
{
    MCatchAllGuard("PaintCaption", [&] {
        CaptionDescriptor* descriptor = GetCaptionDescriptor(control.ControlType, control.CaptionType);
        ControlCaptionInstance* instance = FindInstance(control);
        if (descriptor == nullptr || instance == nullptr || instance->CaptionPanel == nullptr ||
            instance->CaptionPanel->Dummy == nullptr)
            return;
        ControlCaptionInstance::MCaptionPanel& panel = *instance->CaptionPanel;
        const MControl& dummy = *panel.Dummy;
        if (dummy.Size.X <= 0 || dummy.Size.Y <= 0)
            return;
        // The placeholder's position is relative to the panel and the panel's to the control, so
        // the two are added. A panel at (6, 4), a placeholder at (0, 0) sized 200 by 20 and a text
        // offset of 1 give columns 6 to 205 and rows 5 to 24.
        const int left = panel.Position.X + dummy.Position.X;
        const int top = panel.Position.Y + dummy.Position.Y + descriptor->CaptionTextOffset;
        MRectT<int> textRect(left, top, left + dummy.Size.X - 1, top + dummy.Size.Y - 1);
        // Set before textRect is changed below, so content that is taller than the placeholder is
        // cut to the placeholder's rows and does not spill over the control.
        MClipRect clip(drawer, textRect, 1);
        if (clip.IsEmpty())
            return;

        // The caption's font and capitals hold for this call only, also when drawing fails.
        const CaptionLookScope look(control, control.Flags.UpperCaseCaption, descriptor->CaptionFont);

        const MControlState::Set state = control.GetControlState();
        unsigned char stateAlpha = 255;
        // Sets the panel's inversion from the background painter chosen for this state. It has to
        // precede the IsInverted test below, which picks the text colour to suit that background.
        descriptor->Choose(state, stateAlpha).SetupInversion(panel);
        MColor color;
        // With this flag set the text is black on an inverted panel and white otherwise; without
        // it the panel's own text colour is used.
        if (descriptor->CaptionTextColorBW)
            color = IsInverted(panel, state) ? MColor(0, 0, 0, 255) : MColor(255, 255, 255, 255);
        else
            color = panel.GetColor(MStdColor::Text);
        // Applied to the alpha after the colour is chosen, so both ways of choosing it get the
        // same treatment for the state.
        color.A = ApplyStateFactor(color.A, state, true);

        // Keeps the original rows, because textRect may grow for tall content while centring still
        // needs the band.
        const MRectT<int> bandRect = textRect;
        if (control.HasCaptionContent())
        {
            // A copy, so that the caption's font and colour stay out of the content the control keeps.
            MContent content = control.GetCaptionContent();
            MContentData& data = content.Change();
            data.Font = descriptor->CaptionFont;
            data.TextColor = -1;
            data.Color = color;
            int width = 0;
            int height = 0;
            data.GetSize(content, drawer, width, height);
            const int excess = height - HeightOf(textRect);
            // Grows the rectangle evenly upwards and downwards. Content 30 high in rows 5 to 24
            // has an excess of 10, so the rectangle becomes rows 0 to 29 and its middle stays in
            // place.
            if (excess > 0)
            {
                textRect.Top -= excess / 2;
                textRect.Bottom = textRect.Top + height - 1;
            }
            // Content as wide as the placeholder or wider starts at the left edge; centring it
            // would push its beginning out of the clip.
            if (descriptor->CenterText && dummy.Size.X > width)
                textRect = CenteredCaptionRect(textRect, bandRect, dummy.Size.X, width);
            const MAlignment::Enum alignment = MAlignment::LeftCenter;
            data.Paint(content, drawer, textRect, &alignment, 255);
            return;
        }

        // The caption text takes its font from the style alone: capitals exactly when the style allows them.
        MFont& font = *GetFont(descriptor->CaptionFont, nullptr, state);
        const MStringT<60> text = control.GetCaptionText();
        const int width = font.GetTextWidth(text);
        // The same rule as for content: text that does not fit keeps its beginning visible.
        if (descriptor->CenterText && dummy.Size.X > width)
            textRect = CenteredCaptionRect(textRect, bandRect, dummy.Size.X, width);
        PaintText(drawer, font, textRect, text, SingleLineFlags(false), color);
    });
}

//==============================================================================
// Caption clicks and buttons

void MTexturedStyle::OnCaptionClick(MOnClickParams& params)
{
    // The sender is the caption panel, a direct child of the captioned control, so the control to
    // act on is its parent.
    MControl* const panel = params.GetControl();
    MControl* const control = panel != nullptr ? panel->Parent : nullptr;
    if (control == nullptr)
        return;
    // Collapsing comes before the window actions, so a double click on a collapsable window
    // collapses or expands it and does not maximize it.
    if (control->Flags.Collapsable)
    {
        control->SetCollapsed(MTypeStorage<char, char>(static_cast<char>(control->Collapsed.Get() != 0 ? 0 : 1)));
        return;
    }
    if (!control->IsTopLevel())
        return;
    // Toggling the maximized state needs the maximize button, a resizable window and the Command
    // key not held. With the key held, or without one of the others, the window shrinks to its
    // minimal size below.
    if ((control->CaptionButtons & MCaptionButtonBits::Maximize) != 0 && control->IsResizable(true) &&
        (control->GetButtons() & MSystemEventFlags::Command) == 0)
    {
        if (control->IsMaximized())
            control->UnMaximize();
        else
            control->Maximize();
        return;
    }
    // The window leaves the maximized state first, so that the minimal size is applied to a normal
    // window. Initialize follows once the new size is set.
    if (control->IsMaximized())
        control->UnMaximize();
    control->RedetectMinimalSizeAndSetSizeToMinimum(false);
    control->Initialize();
}

MControl* MTexturedStyle::GetCaptionButtonControl(MControl&, MCaptionButton& button)
{
    // The link stored by UpdateOwnButton when it made or updated the button's control.
    return button.ButtonControl;
}

//==============================================================================
// The caption instance

MTexturedStyle::ControlCaptionInstance::ControlCaptionInstance(MControl& control, CaptionDescriptor* descriptor)
{
    CaptionPanel = new MCaptionPanel(control, descriptor);
}

// May be called repeatedly. The panel's layout is rebuilt from scratch, while the button controls
// made earlier are reused with the handlers they already have.
void MTexturedStyle::ControlCaptionInstance::Update(MTexturedStyle& style, MControl& control)
{
    // Looked up again on each call because the control's type or caption type may have changed
    // since the panel was made.
    CaptionDescriptor* descriptor = style.GetCaptionDescriptor(control.ControlType, control.CaptionType);
    if (CaptionPanel == nullptr)
        return;
    if (descriptor == nullptr)
    {
        // Leaves the layout and the buttons as they are; a later call with a caption rebuilds the
        // layout and shows the panel again.
        CaptionPanel->Flags.Visible = false;
        return;
    }
    // Panel and placeholder keep separate pointers. If one were left behind, the panel would add
    // the borders of one caption size while the placeholder measured in the font of another.
    CaptionPanel->Descriptor = descriptor;
    CaptionPanel->Dummy->Descriptor = descriptor;
    // A collapsed control may be narrower than its minimal width, but the caption is still laid
    // out for that width. With a size of 80, a minimum of 120 and borders of 6 and 4, the panel
    // becomes 110 wide.
    const int width = control.Collapsed.Get() ? std::max(control.Size.X, control.MinimalSize.X) : control.Size.X;
    CaptionPanel->Position = MVector2DT<int>(descriptor->ContentLeftBorder, descriptor->ContentTopBorder);
    CaptionPanel->Size = MVector2DT<int>(width - descriptor->ContentLeftBorder - descriptor->ContentRightBorder,
                                         descriptor->CaptionImageHeight - descriptor->ContentTopBorder -
                                             descriptor->ContentBottomBorder);
    CaptionPanel->Colorize = control.GetColorizeValue();
    // Without this the reused buttons would remain in the previous layout as well as being added
    // to the new one.
    CaptionPanel->ClearLayouts();
    // Created for the panel, which holds it in its Layouts; ManageButton finds it there as the
    // last entry, so no other layout may be added before the buttons are done.
    auto* layout = new MLayoutHorizontal(*CaptionPanel);
    // Laid out from the right: the buttons keep their widths and the text's place takes the rest.
    layout->Reverse = true;
    layout->Add(*CaptionPanel->Dummy);
    // Reset before the first button, since UpdateOwnButton uses the count to tell whether a button
    // precedes the one it handles.
    ShownButtonCount = 0;

    // A copy of the pointers is sorted, so the control's own list keeps its order. Buttons with
    // equal order values stay in the sequence of that list.
    std::vector<MCaptionButton*> buttons(control.UserCaptionButtons.begin(), control.UserCaptionButtons.end());
    SortCaptionButtons(buttons);
    for (MCaptionButton* button : buttons)
        UpdateOwnButton(style, control, *button);

    const auto handler = [&control](void (MControl::*method)(MOnNotifyParams&)) {
        return MButton::Handler(&control, method);
    };
    const bool topLevel = control.IsTopLevel();
    const std::uint8_t flags = control.CaptionButtons;
    // The order of these calls is the order of the buttons in the layout. Help and collapse may
    // appear on child controls too; minimize, maximize and close require a top-level control.
    ManageButton(HelpButton, !control.Flags.UseParentHelp && (flags & MCaptionButtonBits::Help) != 0, style, "Help",
                 MContent(MStdIcon::Help), handler(&MControl::OnControlHelpHandler),
                 handler(&MControl::OnControlHelpRHandler), false, nullptr);
    ManageButton(CollapseButton, control.IsShowCollapseButton(), style, "Collapse", MContent(MStdIcon::Collapse),
                 handler(&MControl::OnCollapseHandler), MButton::ClickHandler(), false, nullptr);
    ManageButton(MinimizeButton, (flags & MCaptionButtonBits::Minimize) != 0 && topLevel && control.IsMinimizable(),
                 style, "Minimize", MContent(MStdIcon::Minimize), handler(&MControl::OnMinimizeHandler),
                 MButton::ClickHandler(), false, nullptr);
    ManageButton(MaximizeButton, topLevel && (flags & MCaptionButtonBits::Maximize) != 0 && control.IsResizable(true),
                 style, "Maximize", MContent(MStdIcon::FullScreen), handler(&MControl::OnMaximizeHandler),
                 MButton::ClickHandler(), false, nullptr);
    // Set again on each update, so the button shows the present state after the window was
    // maximized or restored by other means. The slot may be filled although the button is hidden
    // now.
    if (MaximizeButton != nullptr)
    {
        MaximizeButton->ButtonFlags |= MButton::Switchable;
        MaximizeButton->Switched = MTypeStorage<char, char>(static_cast<char>(control.IsMaximized() ? 1 : 0));
    }
    ManageButton(CloseButton, (flags & MCaptionButtonBits::Close) != 0 && topLevel, style, "Close",
                 MContent(MStdIcon::Close), handler(&MControl::OnCloseHandler), MButton::ClickHandler(), false, nullptr);

    // Done last, when the layout is complete; it also undoes the hiding by an earlier call that
    // found no caption.
    CaptionPanel->Flags.Visible = true;
}

// The control made for an own button hangs on the button's tag and not on this instance, so it
// goes away together with the button. Most of the button's settings are copied again on each
// update.
void MTexturedStyle::ControlCaptionInstance::UpdateOwnButton(MTexturedStyle& style, MControl& control,
                                                             MCaptionButton& button)
{
    auto* tag = dynamic_cast<SpecialCaptionButtonTag*>(button.Tags.GetObject(MCaptionButton::ButtonControlTag));
    if (tag == nullptr)
    {
        // The raw pointer is taken before the move, because the tag collection owns the object
        // afterwards.
        auto created = std::make_unique<SpecialCaptionButtonTag>();
        tag = created.get();
        button.Tags.SetObject(MCaptionButton::ButtonControlTag, std::move(created));
    }
    const std::uint16_t flags = button.ButtonFlags;
    // Passes true for show even when the button is hidden, so that its control exists and can be
    // linked below. A separator takes effect only when a button has already been added before this
    // one.
    ManageButton(tag->Control, true, style, button.ID, button.Content,
                 MButton::Handler(&control, &MControl::OnCaptionButtonClickHandler), MButton::ClickHandler(),
                 ShownButtonCount > 0 && (flags & MCaptionButtonFlags::Separator) != 0, &button);

    // ManageButton fills the slot by reference, so with show true the pointer is set from here on.
    MCaptionButtonControl& made = *tag->Control;
    // Links both ways: the tag leads from the control to its caption button, ButtonControl leads
    // back.
    made.Tags.SetPointer(MCaptionButton::CaptionButtonTag, &button);
    button.ButtonControl = &made;
    made.HelpText = button.HelpText;
    // Has to follow ManageButton, which makes the control visible whatever the button's flag says.
    made.Flags.Visible = (flags & MCaptionButtonFlags::Visible) != 0;
    // A button that follows its owner is also disabled while the control disables its
    // sub-controls; one without that flag depends on its own Enabled flag alone.
    made.SetEnabled((flags & MCaptionButtonFlags::Enabled) != 0 &&
                    ((flags & MCaptionButtonFlags::FollowOwnerEnable) == 0 || control.WindowFlags.EnabledSubControls));
    made.Colorize = button.Colorize;
    // The control is reused between updates, so a plain add would forward one event as many times
    // as Update has run.
    made.OnSystemEvent.AddAvoidDuplicates(&button.OnSystemEvent, &MEvent<MOnSystemEventParams>::OnEvent);
    if (button.IsSwitchable())
    {
        made.ButtonFlags |= MButton::Switchable;
        if ((flags & MCaptionButtonFlags::UseSwitchedContent) != 0)
            made.SetSwitchedContent(button.SwitchedContent);
        else
            made.DisableSwitchedContent();
        // The button's state is the caption button's own variable, or the application's it is bound to.
        made.Switched = MTypeStorage<char, char>::Bind(const_cast<char&>(button.Value.Get()));
    }
    made.SetSecondaryContent(button.SecondaryContent);
    made.SecondarySwitch = MTypeStorage<char, char>::Bind(const_cast<char&>(button.SecondValue.Get()));
    made.Flags.IncludeInParentHelp = (flags & MCaptionButtonFlags::IncludeInParentHelp) != 0;
    // The documentation describes a caption button with the buttons of its control's caption;
    // the control that shows it is not described a second time among the caption panel's children.
    made.DocFlags.Skipped = true;
    // A passive button lets the pointer through: no clicks, no cursor of its own.
    made.Flags.MouseTransparent = (flags & MCaptionButtonFlags::MouseTransparent) != 0;
}

// Brings one slot up to date in three steps: hide and stop, or refresh or make the control, then
// append it to the layout under construction. Must run after Update has created that layout.
bool MTexturedStyle::ControlCaptionInstance::ManageButton(MCaptionButtonControl*& slot, bool show, MTexturedStyle&,
                                                          const MStringT<60>& name, const MContent& content,
                                                          const MButton::ClickHandler& click,
                                                          const MButton::ClickHandler& rightClick, bool spacerBefore,
                                                          MCaptionButton* button)
{
    // The layout was emptied before, so leaving without adding the control is enough to free its
    // place. The gap is hidden with it, as it is a separate child of the panel.
    if (!show)
    {
        if (slot != nullptr)
        {
            slot->Flags.Visible = false;
            if (slot->Spacer != nullptr)
                slot->Spacer->Flags.Visible = false;
        }
        return false;
    }
    bool created = false;
    // On reuse the content and the visibility are renewed; the flags, widths and handlers set in
    // the other branch keep the values from when the control was made.
    if (slot != nullptr)
    {
        slot->SetContentUnsafe(content);
        slot->Flags.Visible = true;
    }
    else
    {
        slot = new MCaptionButtonControl(*CaptionPanel, name, content);
        slot->ControlType = MControlType::CaptionButton;
        // A caption button keeps its own width; the caption text's place takes what is left.
        slot->LayoutRatio = MVector2DT<int>(0, 0);
        slot->Flags.TabStop = false;
        slot->Flags.ShowSubControlHelp = false;
        if (button != nullptr)
        {
            const std::uint16_t flags = button->ButtonFlags;
            if ((flags & MCaptionButtonFlags::NoBackground) != 0)
                slot->ControlType = MControlType::NoBackground;
            // Buttons without the full opacity flag draw their content at 180 of 255, about 70
            // percent.
            slot->ContentAlpha = (flags & MCaptionButtonFlags::FullOpacity) != 0 ? 255 : 180;
            slot->Flags.UpperCase = (flags & MCaptionButtonFlags::UpperCase) != 0;
            const bool detect = (flags & MCaptionButtonFlags::DetectMinimalSize) != 0;
            slot->Flags.AutoDetectMinimalWidth = detect;
            slot->Flags.AutoDetectMinimalHeight = detect;
            // Negative widths count as 0, which PostProcessMinimalSize takes as no lower limit.
            slot->MinimalWidth = std::max(0, button->MinimalWidth);
            slot->MaximalSize.X = std::max(0, button->MaximalWidth);
            if ((flags & MCaptionButtonFlags::Adaptive) != 0)
            {
                slot->SetAdaptiveContent(button->AdaptiveContent);
                slot->ButtonFlags |= MButton::AdaptiveContentEnabled;
            }
        }
        // Follows the settings above because the content and the minimal width enter into the
        // measurement.
        slot->DetectMinimalSize();
        // Handlers are connected on creation only, so repeated updates do not make one click run
        // them several times. A handler without a target is left out.
        if (click.TargetObject != nullptr)
            slot->OnClick.AddHandler(click);
        if (rightClick.TargetObject != nullptr)
            slot->OnRightClick.AddHandler(rightClick);
        created = true;
    }

    // The last layout is the one Update has just created for this pass.
    MLayout& layout = *CaptionPanel->Layouts[CaptionPanel->Layouts.Count - 1];
    // The gap goes between this button and the one shown before it.
    if (spacerBefore)
    {
        // The spacer is kept for later updates like the button itself. It may have been hidden in
        // between, so it is shown again before it is measured and added.
        if (slot->Spacer == nullptr)
            slot->Spacer = new MSpacer(*CaptionPanel, MStringT<60>(), 8, 1);
        slot->Spacer->Flags.Visible = true;
        slot->Spacer->DetectMinimalSize();
        layout.Add(*slot->Spacer);
    }
    else if (slot->Spacer != nullptr)
        slot->Spacer->Flags.Visible = false;
    // Added after the spacer so that the gap lies between this button and the one added before it.
    layout.Add(*slot);
    slot->Colorize = CaptionPanel->Colorize;
    // Counted after the button is in the layout, so the next button's separator test already sees
    // it.
    ++ShownButtonCount;
    return created;
}

MTexturedStyle::ControlCaptionInstance::MCaptionButtonControl::MCaptionButtonControl(MCaptionPanel& panel,
                                                                                     const MStringT<60>& name,
                                                                                     const MContent& content)
    : MButton(panel, name, content), Panel(&panel)
{
}

void MTexturedStyle::ControlCaptionInstance::MCaptionButtonControl::PostProcessMinimalSize(MVector2DT<int>& size)
{
    // The base class goes first, so the limit applies to its final width. A MinimalWidth of 40
    // that converts to 60 raises a width of 48 to 60 and leaves 72 alone.
    MButton::PostProcessMinimalSize(size);
    if (MinimalWidth > 0)
        size.X = std::max(size.X, RequireStyle().ConvertStandardX(MinimalWidth));
}

MTexturedStyle::ControlCaptionInstance::SpecialCaptionButtonTag::~SpecialCaptionButtonTag()
{
    // The pointer is still null when the tag was stored but no control was made for it.
    if (Control == nullptr)
        return;
    MCaptionButtonControl* control = Control;
    // Cleared before the control goes, so code that reaches the tag during the destruction finds
    // null and not a half-destroyed object.
    Control = nullptr;
    // Called while the object still has its full type; inside the destructors virtual calls would
    // no longer reach the derived classes.
    control->BeforeDestruction();
    delete control;
}

MTexturedStyle::ControlCaptionInstance::MCaptionPanel::MCaptionPanel(MControl& control, CaptionDescriptor* descriptor)
    : MPanel(control, MStringT<60>("CaptionPanel")), Descriptor(descriptor)
{
    // Panels without a background of their own: the caption band is the captioned control's.
    ControlType = MControlType::Empty;
    Flags.OverlayControl = true;
    // Update computes position and size from the descriptor, and sizing to the contents would
    // overwrite them.
    Flags.AutoSize = false;
    Flags.HelpRoot = false;
    // The caption stays usable while the control disables its contents.
    WindowFlags.FollowParentEnable = true;
    Flags.KeepInversion = true;
    // Made with this panel as its parent, which is how the placeholder later finds the captioned
    // control two levels up.
    Dummy = new MCaptionContentDummy(*this, descriptor);
}

void MTexturedStyle::ControlCaptionInstance::MCaptionPanel::PostProcessMinimalSize(MVector2DT<int>& size)
{
    // The panel lies between the content borders, so the control needs them on top of the panel's
    // own width: 150 with borders of 6 and 4 gives 160.
    if (Descriptor != nullptr)
        size.X += Descriptor->ContentLeftBorder + Descriptor->ContentRightBorder;
}

int MTexturedStyle::ControlCaptionInstance::MCaptionPanel::Event(const MSystemEventParams& event)
{
    if (event.Type != MSystemEventType::LeftDoubleClick)
        return MPanel::Event(event);
    MOnClickParams params;
    // OnCaptionClick starts from the sender and goes to its parent, so the sender has to be the
    // panel even if the click came in through the placeholder or a button.
    params.Sender = this;
    params.Position = event.Position;
    params.Flags = event.Flags;
    OnCaptionDoubleClick.Execute(MEventProcessor::Global, params);
    return 1;
}

MTexturedStyle::ControlCaptionInstance::MCaptionContentDummy::MCaptionContentDummy(MCaptionPanel& panel,
                                                                                     CaptionDescriptor* descriptor)
    : MPanel(panel, MStringT<60>("Dummy")), Descriptor(descriptor)
{
    // A kind that PaintBackground paints nothing for; the text over this area is drawn by
    // PaintCaptionContent.
    ControlType = MControlType::Empty;
    // The dummy only reports the caption text's width; the caption band's layout sizes it. Sizing
    // itself to that width would undo the layout, which lays it out again, without end when the
    // text is wider than the band.
    Flags.AutoSize = false;
    Flags.HelpRoot = false;
    // Takes the width the buttons leave over, which makes it the area in which the caption text is
    // placed or centred.
    Flags.FillRemainder = true;
    WindowFlags.FollowParentEnable = true;
}

int MTexturedStyle::ControlCaptionInstance::MCaptionContentDummy::Event(const MSystemEventParams& event)
{
    if (event.Type == MSystemEventType::RightButtonDown)
        return 1;
    return MPanel::Event(event);
}

void MTexturedStyle::ControlCaptionInstance::MCaptionContentDummy::InitializeControl()
{
    // Runs before the base class, so that its initialisation already works with the new width.
    DetectMinimalSize();
    MPanel::InitializeControl();
}

void MTexturedStyle::ControlCaptionInstance::MCaptionContentDummy::GetMinimalClientAreaSize(int& width, int&)
{
    // Set first, so the early return below still reports a usable width. The 8 is the spare room
    // around the text: text 92 wide asks for 100, which leaves 4 on each side when centred.
    width = 8;
    // The parent is the caption panel and the parent's parent the control whose caption is
    // measured.
    MControl* captioned = Parent != nullptr ? Parent->Parent : nullptr;
    MStyle* style = GetStyle();
    auto* textured = dynamic_cast<MTexturedStyle*>(style);
    if (captioned == nullptr || textured == nullptr || Descriptor == nullptr)
        return;
    // Keeps the value within the range of the standard fonts before it is used for the lookup.
    const auto font =
        static_cast<MStdFont::Enum>(std::clamp(static_cast<int>(Descriptor->CaptionFont), 0, MStdFont::Count - 1));
    if (captioned->HasCaptionContent())
    {
        // Measured as it will be painted: in the caption font, in capitals when the caption asks for them.
        MContent content = captioned->GetCaptionContent();
        content.Change().Font = font;
        // Applied to the placeholder and not to the captioned control as when painting, because
        // the measuring drawer below is made for the placeholder.
        const CaptionLookScope look(*this, captioned->Flags.UpperCaseCaption, font);
        MControlMeasuringDrawer measuring(*this);
        int contentWidth = 0;
        int contentHeight = 0;
        content.Data().GetSize(content, measuring.Get(), contentWidth, contentHeight);
        width += contentWidth;
        return;
    }
    // Plain text is measured in the style's font for an empty state, without a control. It
    // therefore needs no temporary change of font or capitals.
    MFont& captionFont = *textured->GetFont(font, nullptr, MControlState::Set());
    width += captionFont.GetTextSize(captioned->GetCaptionText()).X;
}
