#pragma once

#include "kernel/MColor.h"
#include "kernel/MEvent.h"
#include "kernel/MKernelForward.h"
#include "kernel/MString.h"
#include "graphics/MGraphicsForward.h"
#include "graphics/MRect.h"
#include "graphics/MStyleEnums.h"
#include "graphics/MStyleQueries.h"
#include "platform/MPlatformForward.h"
#include "mwindows/MWindowsForward.h"

#include <atomic>
#include <cstdint>

//==============================================================================
// MStyle: the look and feel of the GUI toolkit. Every control measures itself and paints
// through the style of its window, and every drawer takes its icons, bitmaps, fonts, colours
// and metrics from it. The interface is abstract; the base style implements the resources and
// the client-area geometry, the textured style the painting of each control kind.
//==============================================================================

/**
 * The style interface. A style is constructed empty, receives its resources (Load,
 * SetResourceLibrary), its configuration (LoadConfiguration) and then Initialize with the GUI
 * module; only then do the resource queries mean anything. Controls attach through InitControl
 * and detach through DestroyControl; a style must outlive every control attached to it.
 *
 * Ownership: the GUI module registers a style with the GUI singleton, which counts the
 * registrations (RegistrationCount) and deletes the style when the count falls to zero.
 * Used on the GUI thread only; RegistrationCount is the one member changed atomically.
 *
 * Operations are listed in their fixed order. Those without a body here are pure; the others
 * carry the default that a style need not override.
 */
class MStyle : public MEventTarget, public MStyleQueries
{
public:
    MStyle();
    MStyle(const MStyle&) = delete;
    MStyle& operator=(const MStyle&) = delete;
    /** Releases the resource path; the event-target base then removes every handler bound to the style. */
    ~MStyle() override;

    //==========================================================================
    // Identity, resources and configuration

    /** One line describing the style (name and maker). */
    virtual MStringT<60> GetInfo() const = 0;
    /** Replaces the style's resource library by one read from the stream. */
    virtual void Load(MStream& stream) = 0;
    /** The style that serves the given window (a style may serve other screens through copies); this style by default. */
    virtual MStyle* GetStyleForWindow(MControl& window);
    /** Takes over an already loaded resource library. */
    virtual void SetResourceLibrary(MResourceLibrary& library) = 0;
    /** Writes the style's resource library to the stream. */
    virtual void Save(MStream& stream) = 0;
    /**
     * The folder holding the style files: the resource path when it is set, else the global data
     * folder "MStyles" (created when missing).
     */
    virtual MStringT<60> GetResourcePath();
    /** Adds the names of the available style files; the default adds none. */
    virtual void GetResourceList(MStringList& list);
    /** Applies a configuration item; the default does nothing. */
    virtual void LoadConfiguration(MXmlItem& item);
    /** Writes the configuration into the item; the default does nothing. */
    virtual void SaveConfiguration(MXmlItem& item);
    /** Whether applying the item would change nothing; false by default. */
    virtual bool IsSameConfiguration(MXmlItem& item);
    /**
     * A new independent copy. The default throws MException (empty title, "Service "Clone style"
     * is not implemented.", code 1).
     */
    virtual MStyle* Duplicate();
    /** Prepares the style for the module once resources and configuration are in place; the default remembers the module. */
    virtual void Initialize(MWindowsModule& module);
    /** Creates the style's configuration control under the parent; null (none) by default. */
    virtual MControl* ShowConfiguration(MControl& parent);

    //==========================================================================
    // Standard resources

    MAlphaMask* GetIcon(MStdIcon::Enum icon, MControl* control, MControlState::Set state) override = 0;
    MBitmap* GetBitmap(MStdBitmap::Enum bitmap, MControl* control, MControlState::Set state) override = 0;
    MFont* GetFont(MStdFont::Enum font, MControl* control, MControlState::Set state) override = 0;
    /** The standard cursor object (the style keeps it). */
    virtual MCursor* GetCursor(MStdCursor::Enum cursor, MControl* control, MControlState::Set state) = 0;
    MColor GetColor(MStdColor::Enum color, MControl* control, MControlState::Set state) override = 0;
    /** Transparent black (all four bytes 0) by default. */
    MColor GetInactiveColor(MControl* control) override;
    /** The colour unchanged by default. */
    MColor AdjustColor(MColor color, MControl* control, MControlState::Set state) override;
    int GetMetrics(MStyleMetrics::Enum metric) override = 0;
    /** 255 by default. */
    int GetTextShadowAlpha(MControl& control) override;

    //==========================================================================
    // Client-area geometry

    /** Final adjustment of a client rectangle (room for the caption). */
    virtual void FinishClientRectangle(MControl& control, MRectT<int>& rect) = 0;
    /** The control's extent along one axis (vertical false: x) for a client extent. */
    virtual int GetSizeFromClientSize(MControl& control, bool vertical, int clientSize) = 0;
    /** The client extent along one axis for an outer extent; the inverse of GetSizeFromClientSize. */
    virtual int GetClientSizeFromSize(MControl& control, bool vertical, int size) = 0;
    /** The control's client rectangle and layout rectangle (its own coordinates) for its current size. */
    virtual void SetupControlClientArea(MControl& control, MRectT<int>& client, MRectT<int>& layout) = 0;
    /** Whether a point (control coordinates) lies in the caption band. */
    virtual bool IsInsideControlCaption(MControl& control, const MVector2DT<int>& point) = 0;
    /** The minimal client size the style imposes. */
    virtual MVector2DT<int> GetMinimalClientSize(MControl& control) = 0;
    /** The border layouts keep inside the control by default; (0, 0) by default. */
    virtual MVector2DT<int> GetDefaultLayoutBorder(MControl& control);
    /** The control's size while collapsed. */
    virtual MVector2DT<int> GetCollapsedControlSize(MControl& control) = 0;
    /** Adjusts the control's sizes after it collapsed. */
    virtual void SetMinimalSizeAfterCollapse(MControl& control) = 0;
    /** The control that represents a caption button; null when the style makes none. */
    virtual MControl* GetCaptionButtonControl(MControl& control, MCaptionButton& button) = 0;
    /** The length unchanged by default. */
    int ConvertStandardX(int value) override;
    /** The length unchanged by default. */
    int ConvertStandardY(int value) override;
    /** The style's interface scale; 1.0 by default. Saved window sizes are divided by it. */
    virtual double GetResizeFactor();
    /** The control's outer size for a client size; borderSelector chooses the outer (0) or inner (1) frame. */
    virtual MVector2DT<int> ClientAreaSizeToSize(MControl& control, MVector2DT<int> clientSize, int borderSelector) = 0;

    //==========================================================================
    // Controls and painting

    /** Attaches what the style needs to a control that starts using it. */
    virtual void InitControl(MControl& control) = 0;
    /** Sees every event of the control before the control does; true consumes it. */
    virtual bool Event(MControl& control, const MSystemEventParams& event) = 0;
    /** Called before the control paints; does nothing by default. */
    virtual void PreparePainting(MControl& control);
    /** Paints the control's background, frame and caption; true when the control's content is to be painted too. */
    virtual bool PaintBackground(MControl& control, MDrawer& drawer) = 0;
    /** Removes what InitControl attached. */
    virtual void DestroyControl(MControl& control) = 0;
    /** The shape mask of a window's border; leaves the mask unchanged by default. */
    virtual void CreateWindowBorderAlphaMask(MControl& control, MAlphaMask& mask);

    //==========================================================================
    // Special geometry and painting of control kinds

    /** The ratio of a pixel position along the tracker's range: 0 at its start, 1 at its end, not clamped. */
    virtual double GetTrackerRatio(MTracker& tracker, int position) = 0;
    /** The tracker's value button; empty when it has none. */
    virtual MRectT<int> GetTrackerButtonArea(MTracker& tracker) = 0;
    virtual MRectT<int> GetVTrackerButtonArea(MVTracker& tracker) = 0;
    /** Raises width and height to what the knob's texts need; the default sets both to 0. */
    virtual void GetKnobMinimalClientAreaSize(MKnob& knob, int& width, int& height);
    /** Transparent black by default. */
    virtual MColor GetValueButtonColor(MControlValue& control);
    /** Transparent black by default. */
    virtual MColor GetSelectorColor(MSelector& selector);
    /** Transparent black by default. */
    virtual MColor GetBarMeterColor(MBarMeter& meter);
    /** Handles a mouse event on a scroll bar (the scroll bar counts every event it passes here as consumed). */
    virtual void ProcessScrollBarMouseEvent(MScrollBar& scrollBar, const MSystemEventParams& event) = 0;
    /** The standard cursor over the scroll-bar part at the position; the cursor pointer is not written. */
    virtual MStdCursor::Enum GetScrollBarCursor(MScrollBar& scrollBar, const MVector2DT<int>& position,
                                                MCursor** cursor) = 0;
    virtual void PaintControlCheck(MControl& control, MDrawer& drawer, MListItemState::Set state,
                                   const MRectT<int>& rect) = 0;
    virtual void PaintControlItem(MControl& control, MDrawer& drawer, const MRectT<int>& rect,
                                  MListItemState::Set state, bool highlighted) = 0;
    virtual void PaintTreeControlParentCross(MControl& control, MDrawer& drawer, const MRectT<int>& rect, int crossX,
                                             int crossY, bool open) = 0;
    virtual void PaintTreeControlLine(MControl& control, MDrawer& drawer, int x1, int y1, int x2, int y2) = 0;
    virtual void PaintTabSetButton(MControl& control, MDrawer& drawer, MRectT<int> rect, bool selected) = 0;
    virtual void PaintMenuBarItem(MControl& control, MDrawer& drawer, MRectT<int> rect, bool selected,
                                  bool enabled) = 0;
    virtual void PaintSplitter(MControl& control, MDrawer& drawer, MRectT<int> rect, MOrientation::Enum orientation,
                               bool dragged) = 0;

    //==========================================================================
    // Data

    /** Registrations with the GUI singleton; the style is deleted when the last one is released. */
    std::atomic<std::int32_t> RegistrationCount{0};
    /** The module the style serves (not owned); null until Initialize. */
    MWindowsModule* Module = nullptr;
    /** When not empty, the folder of the style files (GetResourcePath). */
    MStringT<60> ResourcePath;
};
