#pragma once

#include "kernel/MColor.h"
#include "kernel/MEvent.h"
#include "graphics/MRect.h"
#include "graphics/MStyleEnums.h"
#include "mwindows/core/MControl.h"
#include "mwindows/values/MTypeStorage.h"

#include <cstdint>
#include <vector>

class MRepeaterButton;
class MZoomer;

/** How a piano scrolls when its keys do not fit. */
namespace MPianoScrollMode
{
enum Enum : int
{
    /** No scrolling: the keys are stretched to the width. */
    None = 0,
    /** Two repeating border buttons. */
    BorderButtons = 1,
    /** A zoomer below the keys. */
    Zoomer = 2,
    /** A zoomer with zoom buttons. */
    ZoomerWithButtons = 3,
};
} // namespace MPianoScrollMode

//==============================================================================
// MPiano
//==============================================================================

/**
 * A keyboard of KeyCount keys (key 0 is a C; the key index is the MIDI note number) on which the
 * left mouse button marks keys: with a marked-keys array it toggles the clicked key, without one
 * it selects the clicked key. At zoom 1 an octave is 112 standard units wide (MWindows::PianoKeys
 * gives the keys' boundaries); the keyboard scrolls by border buttons or a zoomer, or is
 * stretched to the width. The wheel scrolls (20 pixels a step), with Command it zooms. The keys
 * are laid out by each paint; hit tests use that layout. Repaints only on a change. GUI thread only.
 */
class MPiano : public MControl
{
public:
    /** A key colour: a standard colour, or Fixed when its alpha is not 0. */
    struct KeyColor
    {
        MStdColor::Enum Standard = MStdColor::Red;
        MColor Fixed{0, 0, 0, 0};
    };

    MPiano(MControl& parent, const MStringT<60>& id, MPianoScrollMode::Enum mode);
    ~MPiano() override;

    //==========================================================================
    // MControl

    /** Width 1 with a zoomer, else the keys' width at the zoom; the height of the keys and labels. */
    void GetMinimalClientAreaSize(int& width, int& height) override;
    /** Resizable both ways. */
    std::uint8_t DetectResizability() override;
    /** Sets the zoomer's range and page; keeps the selected key in view when asked to. */
    void InitializeControl() override;
    void Paint(MDrawer& drawer) override;
    void Actualise() override;
    void GetHelpInfo(MXmlItem& help) override;
    bool HasHelpInfo() override;
    int Event(const MSystemEventParams& event) override;

    //==========================================================================
    // Keys and scrolling

    /**
     * Binds the selected key to an outside variable (a bound storage), writes a value into the
     * bound one, or (an empty storage) returns to the piano's own. Only a change repaints and, with
     * ensureVisible, scrolls the key into view.
     */
    void SetSelected(const MTypeStorage<int, int>& key, char ensureVisible);
    /** Scrolls so that the key is centred when it is not in view; nothing without scrolling. */
    void EnsureVisible(int key);
    /** Scrolls to the position (pixels of the keyboard at zoom 1), held to the keyboard, and repaints. */
    void SetScrollBarPosition(int position);
    /** The scroll position now in effect (the zoomer's, rounded, when there is one; 0 without scrolling). */
    int GetScrollPosition();
    /** The keyboard's width at zoom 1 in pixels. */
    int GetTotalWidth();
    /** The key whose upper or lower rectangle of the last paint holds the local position; -1 for none. */
    int KeyAt(MVector2DT<int> position) const;
    /** Marks or selects the key at the local position (see the class); the key press event follows always. */
    void ProcessClick(MVector2DT<int> position);
    /** The label of an octave's strip: its name, or "C" and the octave index plus OctaveLabelOffset. */
    MStringT<60> GetOctaveLabel(int octave) const;
    bool IsMarked(int key) const;
    bool IsHighlighted(int key) const;

    //==========================================================================
    // Handlers

    void OnButtonClick(MOnNotifyParams& params);
    void OnZoomIn(MOnNotifyParams& params);
    void OnZoomOut(MOnNotifyParams& params);
    void OnZoomerChange(MOnNotifyParams& params);

    //==========================================================================
    // Data

    int HoveredKey = -1;
    MZoomer* Zoomer = nullptr;
    MRepeaterButton* LeftButton = nullptr;
    MRepeaterButton* RightButton = nullptr;
    /** Pixels of the keyboard at zoom 1. */
    MTypeStorage<int, int> ScrollPosition{0};
    MTypeStorage<int, int> Selected{0};
    /** 1 … 16. */
    MTypeStorage<int, int> Zoom{1};
    /** Per key, its rectangles of the last paint (inclusive); a black key's lower one is empty. */
    std::vector<MRectT<int>> UpperKeyRects;
    std::vector<MRectT<int>> LowerKeyRects;
    /** One byte per key, non-zero for a marked key; null: the selected key is the marked one. */
    std::uint8_t* MarkedKeys = nullptr;
    /** One byte per key, non-zero for a highlighted key; null: none. */
    std::uint8_t* HighlightedKeys = nullptr;
    /** One name per octave shown in its label strip; empty: "C" and the octave's number. */
    std::vector<MStringT<60>> OctaveNames;
    /** Queued after every left-button press. */
    MEvent<MOnNotifyParams> OnKeyPress;
    KeyColor MarkedColor{MStdColor::Red, {0, 0, 0, 0}};
    KeyColor HighlightedColor{MStdColor::Blue, {0, 0, 0, 0}};
    KeyColor MarkedHighlightedColor{MStdColor::Green, {0, 0, 0, 0}};
    bool OwnsMarkedKeys = false;
    bool OwnsHighlightedKeys = false;
    bool KeysClickable = true;
    bool NoScrolling = false;
    bool OctaveLabels = true;
    /** InitializeControl brings the selected key into view. */
    bool KeepSelectedKeyVisible = false;
    bool MinimalWidth1 = false;
    /** Added to the octave index in a label: -1 gives C-1 for the lowest octave. */
    int OctaveLabelOffset = -1;
    int KeyCount = 128;
    /** Standard units added to the minimal height. */
    int ReservedHeight = 0;

private:
    /** The main colour of a key before hovering and shading. */
    MColor KeyMainColor(int key, bool black, std::uint8_t shapeAlpha);
    MColor ResolveColor(const KeyColor& color);
    /** The zoomer's range and page for the zoom and width. */
    void UpdateZoomer();
    int ConvertX(int value);
    int ConvertY(int value);
};
