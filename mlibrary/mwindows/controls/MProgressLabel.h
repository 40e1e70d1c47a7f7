#pragma once

#include "kernel/MKernelServices.h"

class MControlContent;

//==============================================================================
// MProgressLabel: the label of the progress wrapper's inline form (kernel/MProgressWindowOrBar.h)
// over a text control of a window, beside an MProgressBar.
//==============================================================================

/**
 * Shows the reported text in a text control (static text, label) on one line. Any thread: the
 * text is replaced under the control's own lock without a repaint, and the repaint is a request
 * that away from the GUI thread waits for the GUI thread's next pass. The control must outlive
 * the label; neither is copied.
 */
class MProgressLabel final : public MProgressLabelService
{
public:
    explicit MProgressLabel(MControlContent& label) noexcept : Label(label) {}
    MProgressLabel(const MProgressLabel&) = delete;
    MProgressLabel& operator=(const MProgressLabel&) = delete;

    /** The text on one line (text flags 0x18), without a repaint. */
    void SetText(const MStringT<60>& text) override;
    /** Requests the label's repaint. */
    void Repaint() override;

    MControlContent& Label;
};
