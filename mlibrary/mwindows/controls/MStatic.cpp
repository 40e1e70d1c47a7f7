#include "mwindows/controls/MStatic.h"

#include "kernel/MFile.h"
#include "kernel/MLock.h"
#include "graphics/MDrawer.h"
#include "platform/MWindowSystem.h"
#include "mwindows/styles/MStyle.h"

#include <cctype>
#include <string>
#include <string_view>

namespace
{
/** Puts the settings of a passive text on a content control. */
void SetupPassiveText(MControlContent& control)
{
    control.ControlType = MControlType::Static;
    control.ContentAlpha = 180;
    control.Flags.TabStop = false;
    control.Flags.UpperCase = false;
    control.Flags.NoFocusRepaint = true;
}

/** The text begins with the lower-case prefix, letters compared without regard to case. */
bool StartsWith(const std::string& text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i])
            return false;
    return true;
}
} // namespace

//==============================================================================
// Static texts

MStatic::MStatic(MControl& parent, const MStringT<60>& name, const MContent& content, char stretch)
    : MControlContent(parent, name, content)
{
    SetupPassiveText(*this);
    if (stretch == 0)
        LayoutRatio.X = 0;
}

MStatic::~MStatic() = default;

MStaticMultiLine::MStaticMultiLine(MControl& parent, const MStringT<60>& name, const MContent& content)
    : MStatic(parent, name, content, 1)
{
}

MStaticMultiLine::~MStaticMultiLine() = default;

MStaticInverted::MStaticInverted(MControl& parent, const MStringT<60>& name, const MContent& content)
    : MStatic(parent, name, content, 0)
{
    ControlType = MControlType::NoBackground;
    Flags.Highlight = true;
    // The plain fill in the contrast of "shape" behind the highlighted text.
    Flags.PlainBackground = true;
}

MStaticInverted::~MStaticInverted() = default;

//==============================================================================
// Links

MStaticLink::MStaticLink(MControl& parent, const MStringT<60>& name, const MContent& content,
                         const MStringT<60>& link)
    : MStatic(parent, name, content, 0), Link(link)
{
    Flags.TrackHover = true;
}

MStaticLink::~MStaticLink() = default;

int MStaticLink::Event(const MSystemEventParams& event)
{
    if (event.Type == MSystemEventType::MouseEnter || event.Type == MSystemEventType::MouseLeave)
    {
        // A passive control repaints for nothing else; the link shows the pointer over it.
        Invalidate();
        return MStatic::Event(event);
    }
    if (event.Type != MSystemEventType::LeftButtonDown)
        return MStatic::Event(event);
    Click();
    return 1;
}

MContent MStaticLink::GetContent(MDrawer* drawer, const MVector2DT<int>& size)
{
    MContent content = MStatic::GetContent(drawer, size);
    // Under the pointer the text takes the style's blue, the colour of links.
    if (!Link.IsEmpty() && GetControlState().Has(MControlState::StateHover))
        content.Change().TextColor = MStdColor::Blue;
    return content;
}

MStdCursor::Enum MStaticLink::GetCursor(MVector2DT<int> position, MCursor** cursor)
{
    return Link.IsEmpty() ? MStatic::GetCursor(position, cursor) : MStdCursor::Link;
}

void MStaticLink::Click()
{
    // The kind of link is told by its scheme: a web address may hold "@" too (user names,
    // paths), and a link from a definition or catalogue must not open local files or programs.
    const std::string link = Link.GetSTDString();
    if (StartsWith(link, "http://") || StartsWith(link, "https://") || StartsWith(link, "mailto:"))
        MFile::ExecuteWWW(Link);
    else if (link.find('@') != std::string::npos && link.find_first_of(":/") == std::string::npos)
        MFile::ExecuteMail(Link, MStringT<60>());
}

//==============================================================================
// Label

MLabel::MLabel(MControl& parent, const MStringT<60>& name, const MContent& content, char)
    : MControlContent(parent, name, content)
{
    SetupPassiveText(*this);
    LayoutRatio = MVector2DT<int>(0, 0);
    LayoutPlacement = MAlignment::LeftCenter;
}

MLabel::~MLabel() = default;

void MLabel::GetMinimalClientAreaSize(int& width, int& height)
{
    MControlContent::GetMinimalClientAreaSize(width, height);
    if (MStyle* style = GetStyle())
        width += style->GetMetrics(MStyleMetrics::LabelSpace);
}

//==============================================================================
// Colour box

MColorBox::MColorBox(MControl& parent, const MStringT<60>& name)
    : MControlContent(parent, name, MContent("", MSet<char>(0x18)))
{
    ControlType = MControlType::NoBackground;
    Flags.TabStop = false;
    Flags.NoFocusRepaint = true;
}

MColorBox::~MColorBox() = default;

bool MColorBox::HasVisibleContent() const
{
    const MContentData& data = Content.Data();
    return (data.Flags & (MContentData::HasImage | MContentData::HasSTML)) != 0 || !Content.GetText().IsEmpty();
}

void MColorBox::GetMinimalClientAreaSize(int& width, int& height)
{
    bool visible;
    {
        MLockerT<1> locker(Lock);
        visible = HasVisibleContent();
    }
    if (visible)
    {
        MControlContent::GetMinimalClientAreaSize(width, height);
        return;
    }
    width = 1;
    height = 1;
}

void MColorBox::Paint(MDrawer& drawer)
{
    Flags.Inverted = false;
    Flags.SavedInverted = false;
    const MRectT<int> rect(ClientRect.Left + Inset, ClientRect.Top + Inset, ClientRect.Right - Inset,
                           ClientRect.Bottom - Inset);
    MColor color = Color.A != 0 ? Color : drawer.GetColor(StdColor);
    // The state (disabled, hovered) reaches the box through the alpha of "shape".
    const int stateAlpha = drawer.GetColor(MStdColor::Shape).A;
    color.A = static_cast<unsigned char>((((((color.A + 1) * Opacity) >> 8) + 1) * stateAlpha) >> 8);
    if (CornerRadius != 0)
        drawer.FillRoundRectangle(rect, CornerRadius, color, MColorOp::AlphaBlend);
    else
        drawer.FillRectangle(rect, color, MColorOp::AlphaBlend);
    bool visible;
    {
        MLockerT<1> locker(Lock);
        visible = HasVisibleContent();
    }
    if (visible)
        MControlContent::Paint(drawer);
}

MStdCursor::Enum MColorBox::GetCursor(MVector2DT<int> position, MCursor** cursor)
{
    return (BoxFlags & Clickable) != 0 ? MStdCursor::Link : MControlContent::GetCursor(position, cursor);
}
