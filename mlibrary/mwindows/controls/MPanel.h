#pragma once

#include "kernel/MColor.h"
#include "kernel/MString.h"
#include "graphics/MStyleEnums.h"
#include "mwindows/core/MControl.h"

#include <cstdint>

class MButton;

//==============================================================================
// Containers that group sub-controls: the panel (with or without the style's background), the
// plain container, the spacer, and the clickable coloured tile.
//==============================================================================

/**
 * A group of sub-controls, painted with the style's panel background or, without background,
 * not at all (its help then comes from the parent and from its sub-controls). Takes no focus and
 * does not repaint when hovered. Collapsing or expanding it queues its change event.
 */
class MPanel : public MControl
{
public:
    MPanel(MControl& parent, const MStringT<60>& name, char showBackground = 1);
    ~MPanel() override;

    /** Switches the control type between "panel" and "empty" only. */
    void SetShowBackground(char show);
    void OnCollapsedChanged() override;
};

/** A panel without background ("container"). */
class MContainer : public MPanel
{
public:
    MContainer(MControl& parent, const MStringT<60>& name);
    ~MContainer() override;
};

/** Empty room of a given minimal client size in a layout; it never grows and never takes the focus. */
class MSpacer : public MControl
{
public:
    MSpacer(MControl& parent, const MStringT<60>& name, int width, int height);
    ~MSpacer() override;
};

/**
 * A tile: a rounded, tinted rectangle around its sub-controls that reacts to the left press.
 * By default a press calls the click callback with the tile's Text. With the pressable flag
 * (Flags.ShowPressed) on, the tile is a toggle: a press selects or deselects it, calls the
 * toggle callback, and tints it green while selected. Its click events (OnClick, OnRightClick)
 * fire for every release that follows a press on it, inside or outside, as soon as they have a
 * handler. Optionally it carries a help button in its top right corner.
 */
class MContainerColored : public MPanel
{
public:
    using ToggleCallbackFunction = void (*)(MContainerColored& container, char select);
    using ClickCallbackFunction = void (*)(MStringT<60> text);

    /** With helpButton a "Help" button opens the tile's help. */
    MContainerColored(MControl& parent, const MStringT<60>& name, char helpButton = 0);
    ~MContainerColored() override;

    /** See the class: the click callback, or selecting (select) or toggling the tile. */
    virtual void Click(char select);
    /** Fills the whole tile in the background colour with the border; the fill is stronger under the pointer. */
    void Paint(MDrawer& drawer) override;
    /** Presses and releases as the class says; the pointer entering or leaving repaints the tile. */
    int Event(const MSystemEventParams& event) override;

    ToggleCallbackFunction ToggleCallback = nullptr;
    ClickCallbackFunction ClickCallback = nullptr;
    MStdColor::Enum BackgroundStdColor = MStdColor::Shape;
    MStdColor::Enum BorderStdColor = MStdColor::Shape;
    unsigned char BackgroundAlpha = 255;
    unsigned char BorderAlpha = 0;
    /** Used in place of BackgroundStdColor when its alpha is not 0. */
    MColor BackgroundColor{0, 0, 0, 0};
    /** Used in place of BorderStdColor when its alpha is not 0. */
    MColor BorderColor{0, 0, 0, 0};
    int BorderWidth = 0;
    int CornerSize = 0;
    char Selected = 0;
    /** Handed to the click callback. */
    MStringT<60> Text;
    /** The help button; null without one. */
    MButton* HelpButton = nullptr;

private:
    /** A release after a press on the tile: fires the click event also when it lies outside. */
    int Release(const MSystemEventParams& event, MEvent<MOnClickParams>& clickEvent);
};
