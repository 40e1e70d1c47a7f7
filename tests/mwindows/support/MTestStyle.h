#pragma once

#include "graphics/MCursor.h"
#include "mwindows/styles/MBaseStyle.h"

#include <map>
#include <string>
#include <vector>

class MControl;

//==============================================================================
// MTestStyle: a fixed-metric style for tests. Lengths convert 1:1, the client area is the whole
// control less a uniform Border, DefLayoutSpace is 1, DefGridLayoutSpace 8 and
// ScrollerLayoutSpace 1 (others 0), a collapsed control is CollapsedWidth by CollapsedHeight.
// Backgrounds are flat fills with a one-pixel frame in a colour per control (Fills, else derived
// from the ID), so pictures of a control tree show every control's place. Everything the
// control core asks is counted or logged.
//==============================================================================

class MTestStyle : public MBaseStyle
{
public:
    MTestStyle();
    ~MTestStyle() override;

    //==========================================================================
    // Settings

    /** Border between a control's edge and its client area, on every side. */
    int Border = 0;
    /** Rows at the top of every control that count as its caption band (a press there moves a window). */
    int CaptionBand = 0;
    /** Size of a collapsed control. */
    int CollapsedWidth = 0;
    int CollapsedHeight = 0;
    /** Background colours by control ID. */
    std::map<std::string, MColor> Fills;
    /** The style GetStyleForWindow answers with (this style when null). */
    MStyle* StyleForWindow = nullptr;
    /** Trackers: the x of ratio 0 and of ratio 1, and the value button (both kinds; empty: none). */
    int TrackerFrom = 0;
    int TrackerTo = 100;
    MRectT<int> TrackerButton{0, 0, -1, -1};

    //==========================================================================
    // What happened

    /** "ID (l,t,r,b)" per PaintBackground call, with the drawer's clip in control coordinates. */
    std::vector<std::string> PaintLog;
    /** Whether PaintLog is written (benchmarks switch it off). */
    bool Logging = true;
    std::map<const MControl*, int> InitCount;
    std::map<const MControl*, int> DestroyCount;
    int PrepareCount = 0;
    std::vector<int> EventTypes;
    /** GetStyleForWindow calls. */
    int StyleForWindowCalls = 0;

    /** The fill of a control: Fills, else a pleasant colour derived from its ID. */
    MColor FillOf(const MControl& control) const;

    //==========================================================================
    // MStyle

    MStringT<60> GetInfo() const override;
    void Load(MStream& stream) override;
    MStyle* GetStyleForWindow(MControl& window) override;
    void SetResourceLibrary(MResourceLibrary& library) override;
    void Save(MStream& stream) override;
    MAlphaMask* GetIcon(MStdIcon::Enum icon, MControl* control, MControlState::Set state) override;
    MBitmap* GetBitmap(MStdBitmap::Enum bitmap, MControl* control, MControlState::Set state) override;
    MFont* GetFont(MStdFont::Enum font, MControl* control, MControlState::Set state) override;
    MCursor* GetCursor(MStdCursor::Enum cursor, MControl* control, MControlState::Set state) override;
    MColor GetColor(MStdColor::Enum color, MControl* control, MControlState::Set state) override;
    int GetMetrics(MStyleMetrics::Enum metric) override;
    void FinishClientRectangle(MControl& control, MRectT<int>& rect) override;
    int GetSizeFromClientSize(MControl& control, bool vertical, int clientSize) override;
    int GetClientSizeFromSize(MControl& control, bool vertical, int size) override;
    void SetupControlClientArea(MControl& control, MRectT<int>& client, MRectT<int>& layout) override;
    bool IsInsideControlCaption(MControl& control, const MVector2DT<int>& point) override;
    MVector2DT<int> GetMinimalClientSize(MControl& control) override;
    MVector2DT<int> GetCollapsedControlSize(MControl& control) override;
    void SetMinimalSizeAfterCollapse(MControl& control) override;
    MVector2DT<int> ClientAreaSizeToSize(MControl& control, MVector2DT<int> clientSize, int borderSelector) override;
    void InitControl(MControl& control) override;
    bool Event(MControl& control, const MSystemEventParams& event) override;
    void PreparePainting(MControl& control) override;
    bool PaintBackground(MControl& control, MDrawer& drawer) override;
    void DestroyControl(MControl& control) override;
    double GetTrackerRatio(MTracker& tracker, int position) override;
    MRectT<int> GetTrackerButtonArea(MTracker& tracker) override;
    MRectT<int> GetVTrackerButtonArea(MVTracker& tracker) override;
    void ProcessScrollBarMouseEvent(MScrollBar& scrollBar, const MSystemEventParams& event) override;
    MStdCursor::Enum GetScrollBarCursor(MScrollBar& scrollBar, const MVector2DT<int>& position,
                                        MCursor** cursor) override;
    void PaintControlCheck(MControl& control, MDrawer& drawer, MListItemState::Set state,
                           const MRectT<int>& rect) override;
    void PaintControlItem(MControl& control, MDrawer& drawer, const MRectT<int>& rect, MListItemState::Set state,
                          bool highlighted) override;
    void PaintTreeControlParentCross(MControl& control, MDrawer& drawer, const MRectT<int>& rect, int crossX,
                                     int crossY, bool open) override;
    void PaintTreeControlLine(MControl& control, MDrawer& drawer, int x1, int y1, int x2, int y2) override;
    void PaintTabSetButton(MControl& control, MDrawer& drawer, MRectT<int> rect, bool selected) override;
    void PaintMenuBarItem(MControl& control, MDrawer& drawer, MRectT<int> rect, bool selected, bool enabled) override;
    void PaintSplitter(MControl& control, MDrawer& drawer, MRectT<int> rect, MOrientation::Enum orientation,
                       bool dragged) override;
    bool IsInverted(MControl& control, MControlState::Set state) override;
    int GetCaptionHeight(MControlType::Enum type, MCaptionType::Enum caption, bool captionOnly) override;
    MVector2DT<int> GetBorderSize(MControlType::Enum type, bool inner) override;

private:
    MCursor Cursors[MStdCursor::Count];
};
