#pragma once

#include "kernel/MString.h"
#include "mwindows/controls/MScroller.h"
#include "mwindows/core/MContent.h"
#include "mwindows/core/MControl.h"

class MStaticMultiLine;

//==============================================================================
// The viewer: a long content (help text, the details of an operation, a report) in a vertically
// scrolled area sized to suit the screen, the window around it, and the details dialogs that
// show it modally. GUI thread only (the dialogs assert it).
//==============================================================================

/**
 * A vertically scrolled panel showing one content, wrapped to the panel's width, 10 standard
 * units inside its edges. With autoSize it takes a minimal size from the content and the screen
 * that holds its window: a content that fits half the screen gets a block of the half-screen's
 * proportions; a wider one is wrapped to half the screen's width and, when that is higher than
 * half the screen, is half the screen high and scrolls.
 */
class MViewer : public MScroller
{
public:
    MViewer(MControl& parent, const MStringT<60>& name, MContent content, char autoSize);
    ~MViewer() override;

    /** The text ("static"), in the scroller's container. */
    MStaticMultiLine* Text = nullptr;

private:
    void ChooseMinimalSize();
};

/**
 * A window around a viewer ("viewer"), with "Close" (modal value "ok") or "Ok" and "Cancel" below
 * it. An empty caption becomes "Information". Not shown yet; owned by the caller; its window is
 * owned by parent's window. Throws MException when parent belongs to no started GUI module.
 */
class MViewerWindow : public MWindow
{
public:
    /**
     * okContent and cancelContent replace the captions of "Ok" (or "Close") and "Cancel" when they
     * show something.
     */
    MViewerWindow(MControl& parent, const MStringT<60>& name, const MContent& content, const MStringT<60>& caption,
                  char withOkCancel, const MContent& okContent = MContent(),
                  const MContent& cancelContent = MContent());
    ~MViewerWindow() override;

    MViewer* Viewer = nullptr;
};

/**
 * Shows the content modally in a viewer window ("help", at least 500 by 250 standard units,
 * keeping no state) with "Close", or with "Ok" and "Cancel". Returns 1 when it ended with "Ok" or
 * "Close", 0 for "Cancel", Escape or the close request.
 */
char MShowDetails(MControl& parent, const MContent& content, const MStringT<60>& caption, char withOkCancel = 0,
                  const MContent& okContent = MContent(), const MContent& cancelContent = MContent());

/**
 * Shows the content modally in a viewer window ("help", at least 400 standard units wide, keeping
 * no state) with "Display in web browser" before "Close"; with fullWindow the window has the
 * caption buttons close, maximize, minimize and collapse (no help button). Returns 1 only when the
 * user chose "Display in web browser"; the caller then offers the content as a web page.
 */
char MShowDetailsWithGenerate(MControl& parent, const MContent& content, const MStringT<60>& caption,
                              char fullWindow);
