/*
 * Passes progress text to a text control, with storing and repainting kept as separate calls.
 */
#include "mwindows/controls/MProgressLabel.h"

#include "mwindows/core/MContent.h"
#include "mwindows/core/MControlContent.h"

void MProgressLabel::SetText(const MStringT<60>& text)
{
    Label.SetContentUnsafe(MContent(text, MSet<char>(0x18)));
}

void MProgressLabel::Repaint()
{
    Label.Invalidate();
}
