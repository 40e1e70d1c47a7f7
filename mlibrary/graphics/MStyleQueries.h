#pragma once

#include "kernel/MColor.h"
#include "graphics/MGraphicsForward.h"
#include "graphics/MStyleEnums.h"

class MControl;

//==============================================================================
// MStyleQueries: the part of a style that drawers consult. The style classes live with the GUI
// toolkit above this library; they derive from this interface, so a drawer (and the window
// system's OpenGL drawer) can ask the style of the control it paints without seeing the toolkit.
//==============================================================================

/**
 * The style questions a drawer answers for one control in one state. The signatures are the
 * style's own; MStyle implements them. Used on the GUI thread. Not deleted through this
 * interface (styles are owned and released by the GUI module).
 */
class MStyleQueries
{
public:
    /** The standard icon as a coverage mask (the caller colours it); may be null. */
    virtual MAlphaMask* GetIcon(MStdIcon::Enum icon, MControl* control, MControlState::Set state) = 0;
    /** The standard bitmap; may be null. */
    virtual MBitmap* GetBitmap(MStdBitmap::Enum bitmap, MControl* control, MControlState::Set state) = 0;
    /** The standard font prepared for the control; never asked for MStdFont::Default. */
    virtual MFont* GetFont(MStdFont::Enum font, MControl* control, MControlState::Set state) = 0;
    /** The standard colour for the control in that state. */
    virtual MColor GetColor(MStdColor::Enum color, MControl* control, MControlState::Set state) = 0;
    /** The colour laid over an inactive window. */
    virtual MColor GetInactiveColor(MControl* control) = 0;
    /** A caller's colour made fit for the control and state. */
    virtual MColor AdjustColor(MColor color, MControl* control, MControlState::Set state) = 0;
    /** The value of a named metric, in pixels for the style's resize factor where it is a length. */
    virtual int GetMetrics(MStyleMetrics::Enum metric) = 0;
    /** Alpha (0-255) of the shadow behind the control's texts. */
    virtual int GetTextShadowAlpha(MControl& control) = 0;
    /** A horizontal length designed at scale 1, in pixels. */
    virtual int ConvertStandardX(int value) = 0;
    /** A vertical length designed at scale 1, in pixels. */
    virtual int ConvertStandardY(int value) = 0;

protected:
    MStyleQueries() noexcept = default;
    MStyleQueries(const MStyleQueries&) noexcept = default;
    MStyleQueries& operator=(const MStyleQueries&) noexcept = default;
    virtual ~MStyleQueries() = default;
};
