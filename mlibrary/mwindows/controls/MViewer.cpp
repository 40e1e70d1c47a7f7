/*
 * Shows a long content in a vertical scroller and sizes it from measurements of that content and
 * the screen. MViewer puts a wrapped text control into the scroller's container and can derive a
 * minimal size from it; MViewerWindow puts a viewer and a row of buttons into a window. The two
 * dialog functions build such a window on the stack, run it modally and turn its modal value into
 * 1 or 0. Measuring works in pixels, while the minimal sizes are stored in standard units, so each
 * crossing between the two needs a conversion.
 */
#include "mwindows/controls/MViewer.h"

#include "platform/MWindowSystem.h"
#include "mwindows/controls/MButton.h"
#include "mwindows/controls/MDialogsSupport_p.h"
#include "mwindows/controls/MPanel.h"
#include "mwindows/controls/MStatic.h"
#include "mwindows/core/MControlContent.h"
#include "mwindows/layouts/MLayout.h"
#include "mwindows/layouts/MLayoutCorner.h"
#include "mwindows/styles/MBaseStyle.h"
#include "mwindows/styles/MStyle.h"
#include "mwindows/styles/MWindows.h"

#include <algorithm>
#include <cmath>

using namespace MDialogsDetail;

namespace
{
/**
 * The viewer's text: as high as the content wrapped to the width the text has been given (before
 * its first layout, to its minimal width), so that the scrolled area always ends with the text.
 * Its width comes from its minimal client size alone.
 */
class ViewerText final : public MStaticMultiLine
{
public:
    ViewerText(MControl& parent, const MContent& content) : MStaticMultiLine(parent, "static", content) {}

    void GetMinimalClientAreaSize(int& width, int& height) override
    {
        // Right is inclusive, hence the + 1. A result of zero or less means that no layout has
        // given the text a width yet.
        const int laidOut = ClientRect.Right - ClientRect.Left + 1;
        const int wrapWidth = laidOut > 0 ? laidOut : RequireStyle().ConvertStandardX(MinimalClientSize.X);
        // The height is measured with a drawer made for this control, outside painting, because
        // the layout asks for sizes before anything is drawn.
        MControlMeasuringDrawer measuring(*this);
        width = 0;
        height = GetContent(nullptr, MVector2DT<int>(0, 0)).GetHeight(measuring.Get(), wrapWidth);
    }
};
} // namespace

//==============================================================================
// MViewer

MViewer::MViewer(MControl& parent, const MStringT<60>& name, MContent content, char autoSize)
    : MScroller(parent, name, MOrientation::Set(MOrientation::Vertical), MControlType::Panel)
{
    // The text is measured again whenever the width changes: its height follows its width.
    Settings |= RelayoutAfterWidthChange;
    new MLayoutOccupyBorder(*this, 10, 10, 10, 10);
    MContentData& data = content.Change();
    data.TextAlignment = MSet<char>(static_cast<char>(data.TextAlignment.GetBits() & ~16));
    Text = new ViewerText(*Container, content);
    Container->SetClientLayout(Text);
    Text->LayoutRatio = MVector2DT<int>(100, 100);
    // The wrapping width in standard units until the first layout. It stays in force when autoSize
    // is 0 or when ChooseMinimalSize returns early.
    Text->MinimalClientSize.X = 200;
    if (autoSize != 0)
        ChooseMinimalSize();
}

MViewer::~MViewer() = default;

// Works in three steps: take half the screen as the limit, measure the content in pixels against
// it, then store the result in standard units. Without a window system or a usable screen it
// returns and leaves the minimal sizes as they were.
void MViewer::ChooseMinimalSize()
{
    MWindowSystem* windowSystem = MWindows::Instance != nullptr ? MWindows::Instance->GetWindowSystem() : nullptr;
    if (windowSystem == nullptr)
        return;
    const MRectT<int> screen = Window != nullptr && Window->Flags.HasSystemWindow
                                   ? windowSystem->GetControlScreenRect(*Window)
                                   : windowSystem->GetScreenRect(nullptr);
    // The rectangle's edges are inclusive: 0 to 1919 is 1920 pixels, so the half is 960. A half
    // below 1 is refused, as halfHeight is a divisor further down.
    const int halfWidth = (screen.Right - screen.Left + 1) / 2;
    const int halfHeight = (screen.Bottom - screen.Top + 1) / 2;
    if (halfWidth < 1 || halfHeight < 1)
        return;

    MControlMeasuringDrawer measuring(*Text);
    MDrawer& drawer = measuring.Get();
    const MContent content = Text->GetContent(nullptr, MVector2DT<int>(0, 0));
    int width = 0;
    int height = 0;
    content.GetSize(drawer, width, height);
    bool scrolls = false;
    if (width > halfWidth)
    {
        int used = 0;
        // used receives the width that the wrapped lines really take, which can be less than the
        // half screen offered.
        const int wrapped = content.GetHeight(drawer, halfWidth, &used);
        if (wrapped > halfHeight)
        {
            // Half the screen high; the rest scrolls.
            width = used;
            height = halfHeight;
            scrolls = true;
        }
        else
        {
            width = used;
            height = wrapped;
        }
    }
    if (!scrolls)
    {
        // The width at which a block of the content's area has the half-screen's proportions.
        const double block = std::sqrt(static_cast<double>(halfWidth) * height * width / halfHeight);
        width = std::min(halfWidth, static_cast<int>(block));
        // Wrapping at the new width changes the number of lines, so the earlier height no longer
        // holds and is measured again.
        height = content.GetHeight(drawer, width);
    }
    const double factor = RequireStyle().GetResizeFactor();
    // A factor of zero or less counts as 1, which keeps the division below defined. With a factor
    // of 1.5, 450 pixels become 300 units.
    const double scale = factor > 0 ? factor : 1.0;
    const MVector2DT<int> units(static_cast<int>(std::lround(width / scale)), static_cast<int>(std::lround(height / scale)));
    Text->MinimalClientSize = units;
    MinimalClientSize = units;
}

//==============================================================================
// MViewerWindow

MViewerWindow::MViewerWindow(MControl& parent, const MStringT<60>& name, const MContent& content,
                             const MStringT<60>& caption, char withOkCancel, const MContent& okContent,
                             const MContent& cancelContent)
    : MWindow(DialogRoot(parent), name)
{
    // The window is made before the viewer, because the viewer's constructor already looks at its
    // window to choose the screen it measures against.
    MakeWindow(&parent, caption.IsEmpty() ? MStringT<60>("Information") : caption, true, MVector2DT<int>(0, 0),
               MVector2DT<int>(1, 1), false, false);
    Viewer = new MViewer(*this, "viewer", content, 1);
    SetClientLayout(Viewer);
    Viewer->ControlType = MControlType::NoBackground;
    if (withOkCancel != 0)
        CreateOkCancelButtons(0, nullptr, &okContent, &cancelContent);
    else
        CreateCloseButton(&okContent);
}

MViewerWindow::~MViewerWindow() = default;

//==============================================================================
// The details dialogs

char MShowDetails(MControl& parent, const MContent& content, const MStringT<60>& caption, char withOkCancel,
                  const MContent& okContent, const MContent& cancelContent)
{
    // Taken before the window is built, so that the cursor is back also when building throws.
    MNormalCursor normalCursor(parent);
    // Locals are destroyed in reverse order, so the window is gone before normalCursor gives the
    // cursor back.
    MViewerWindow window(parent, "help", content, caption, withOkCancel, okContent, cancelContent);
    window.MinimalClientSize = MVector2DT<int>(500, 250);
    window.WindowFlags.AutoSaveState = false;
    return window.DoModal() == MModalValue::Ok ? 1 : 0;
}

char MShowDetailsWithGenerate(MControl& parent, const MContent& content, const MStringT<60>& caption, char fullWindow)
{
    MNormalCursor normalCursor(parent);
    MViewerWindow window(parent, "help", content, caption, 0);
    // Only the width is set here; the minimal height stays as the window's constructor left it.
    window.MinimalClientSize.X = 400;
    window.WindowFlags.AutoSaveState = false;
    if (fullWindow != 0)
        window.CaptionButtons = MCaptionButtonBits::Close | MCaptionButtonBits::Maximize | MCaptionButtonBits::Minimize |
                                MCaptionButtonBits::Collapse;
    auto* generate = new MButton(window, "Generate", MContent("Display in web browser", MSet<char>(24)));
    // Yes tells this button apart from "Close", which ends the dialog with Ok, so the final
    // comparison returns 1 for this button alone.
    generate->ModalValue = MModalValue::Yes;
    generate->MinimalClientSize.Y = 24;
    generate->SetHelpMessage(
        "<name>Display in web browser</name> button generates the documentation as an HTML page and opens it in your "
        "web browser. That way it may be easier for you to read and you can browse it offline without having the "
        "software open, on your mobile device for instance.");
    // Before "Close" in the button row, which the window's first layout holds.
    if (window.Layouts.Count > 0)
        window.Layouts[0]->Insert(0, *generate);
    return window.DoModal() == MModalValue::Yes ? 1 : 0;
}
