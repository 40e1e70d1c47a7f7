#pragma once

#include "graphics/MDrawer.h"
#include "mwindows/core/MControl.h"
#include "mwindows/styles/MStyle.h"

//==============================================================================
// The standard construction of a style-answering drawer for a control: the style serving the
// control's window answers, in the control's state, with the control's own font for
// MStdFont::Default and the style's text shadow when the control shows one.
//==============================================================================

/** Points drawer at the control and its style; target, origin and size stay as the caller set them. */
template <class T>
void MSetupStyleDrawer(MDrawerUsingStyle<T>& drawer, MControl& control)
{
    MStyle* style = control.GetStyle();
    drawer.Style = style;
    drawer.ControlState = control.GetControlState();
    drawer.TextShadowAlpha =
        style != nullptr && control.Flags.TextShadow ? static_cast<unsigned char>(style->GetTextShadowAlpha(control)) : 0;
    drawer.Control = &control;
    drawer.ControlFont = control.Font;
}
