#pragma once

#include "kernel/MEvent.h"
#include "kernel/MString.h"
#include "graphics/MSet.h"
#include "graphics/MStyleEnums.h"
#include "mwindows/core/MControl.h"
#include "mwindows/values/MTypeStorage.h"

#include <cstdint>
#include <vector>

class MButton;

//==============================================================================
// MZoomer: the view on a part of a large continuous range (a time axis, a keyboard, a graph),
// moved with an internal scroll bar and zoomed with up to four buttons.
//==============================================================================

/**
 * A zoomer keeps a range [RangeMinimum, RangeMaximum] of doubles, the visible part's start (the
 * position) and width (the page size). Its scroll bar stands for the range in 2^30 integer units;
 * its buttons zoom in, zoom out, zoom to the whole range and lock the zoom.
 *
 * Position, page size and lock are storages: the zoomer's own numbers or an owner's variables
 * (SetPosition, SetPageSize, SetLocked), or those of another zoomer (Synchronize), so that views
 * share one position and page. A zoomer that goes leaves the zoomers using its numbers copies of
 * them. Every notifying Actualise runs the change event at once; owners read the numbers there.
 * Owners that compute page sizes themselves set ZoomByEvents and answer the two request events.
 *
 * After Actualise: MinimalPageSize ≤ page size ≤ range (the lower bound wins a conflict) and
 * RangeMinimum ≤ position ≤ RangeMaximum − page size (RangeMinimum wins). The scroll bar is
 * enabled while the page is part of the range. GUI thread only.
 */
class MZoomer : public MControl
{
public:
    /** Members of the button set given to the constructor. */
    enum ButtonBits : char
    {
        ZoomInBit = 1 << 0,
        ZoomOutBit = 1 << 1,
        ZoomDefaultBit = 1 << 2,
        ZoomLockBit = 1 << 3,
        AllButtons = ZoomInBit | ZoomOutBit | ZoomDefaultBit | ZoomLockBit,
    };

    /** The scroll bar's units for the whole range. */
    static constexpr int BarUnits = 1 << 30;

    /**
     * A zoomer showing the whole range from minimum to maximum, its scroll bar oriented as given
     * (MOrientation::Horizontal, else vertical), with the buttons of the set; no tab stop.
     */
    MZoomer(MControl& parent, const MStringT<60>& id, MOrientation::Enum orientation, double minimum, double maximum,
            MSet<char> buttons, double minimalPageSize);
    /**
     * The XML form: range 0 to 1, position 0, page 1, minimal page 0.1, and neither scroll bar nor
     * buttons until LoadDefinition makes them.
     */
    MZoomer(MControl& parent, const MStringT<60>& id);
    /** Zoomers synchronised with this one stop using its numbers and keep copies of them. */
    ~MZoomer() override;

    /**
     * A button for a zoomer: the icon with a border of 4 pixels along the zoomer's axis, the
     * handler on its click event, no background, no tab stop, the zoomer's help. With switched it
     * is a switch bound to that char (the lock). Docked at the zoomer's right end (horizontal)
     * or bottom end.
     */
    static MButton* CreateButton(MControl& parent, bool horizontal, const MStringT<60>& id, MStdIcon::Enum icon,
                                 const MHandler<MOnClickParams, MEventTarget, MHandlerNoAdditionals>& handler,
                                 char* switched);

    //==========================================================================
    // MControl

    /**
     * "vertical" (absent: vertical), "mmin", "mmax", "minpagesize", "pagesize", "position"; then the
     * scroll bar and all four buttons. Throws MException for a number that is not finite or a
     * range wider than the double range.
     */
    void LoadDefinition(MXmlItem& element) override;
    void GetHelpInfo(MXmlItem& info) override;
    bool HasHelpInfo() override;
    /** "mmin", "mmax", "pos", "pagesize". */
    bool SaveState(MXmlItem& item) override;
    /** The saved numbers (a missing or unusable one keeps the current), then Actualise without notification. */
    void LoadState(MXmlItem& item) override;

    //==========================================================================
    // The view

    /** Restores the invariant, shows it on the bar and the buttons; with notify the change event runs. */
    void Actualise(bool notify);
    using MControl::Actualise;
    void SetAll(double minimum, double maximum, double position, double pageSize, bool notify);
    /** Zooms in around the page's centre (not while locked, unless forced). */
    void ZoomIn(bool notify, bool force);
    /** Zooms out around the page's centre (not while locked, unless forced). */
    void ZoomOut(bool notify, bool force);
    /** Zooms in keeping the range point x where it is in the view. */
    void ZoomInAtPos(double x, bool notify, bool force);
    /** Zooms out keeping the range point x where it is in the view. */
    void ZoomOutAtPos(double x, bool notify, bool force);
    /** Moves the bar |steps| bar steps, towards the range minimum for positive steps. */
    void Scroll(int steps, bool notify);
    /**
     * A bound storage makes the lock that variable, one with a value sets the lock in use, an
     * empty one returns to the zoomer's own lock. Actualise when the lock changed.
     */
    void SetLocked(const MTypeStorage<char, char>& lock, bool notify);
    /** As SetLocked for the page size; Actualise when the page size or its binding changed. */
    void SetPageSize(const MTypeStorage<double, double>& pageSize, bool notify);
    /** As SetLocked for the position; Actualise when the position or its binding changed. */
    void SetPosition(const MTypeStorage<double, double>& position, bool notify);
    /**
     * This zoomer uses the other's position, page size and lock from now on, and a change of
     * either zoomer refreshes and repaints the other.
     */
    void Synchronize(MZoomer& other);

    double GetPosition() const noexcept { return ViewPosition.Get(); }
    double GetPageSize() const noexcept { return ViewPageSize.Get(); }
    bool IsLocked() const noexcept { return LockStorage.Get() != 0; }

    //==========================================================================
    // Handlers

    void OnScroll(MOnNotifyParams& params);
    void OnZoomInHandler(MOnNotifyParams& params);
    void OnZoomOutHandler(MOnNotifyParams& params);
    void OnZoomDefaultHandler(MOnNotifyParams& params);
    void OnZoomLockHandler(MOnNotifyParams& params);
    /** A synchronised zoomer changed: show the shared numbers (no change event). */
    void OnPartnerChange(MOnNotifyParams& params);

    //==========================================================================
    // Data

    MScrollBar* ScrollBar = nullptr;
    /** The buttons the zoomer has, children of it; null for those it was made without. */
    MButton* ZoomInButton = nullptr;
    MButton* ZoomOutButton = nullptr;
    MButton* ZoomDefaultButton = nullptr;
    MButton* ZoomLockButton = nullptr;
    double RangeMinimum = 0;
    double RangeMaximum = 1;
    double MinimalPageSize = 0.1;
    double ZoomFactor = 0.8;
    /** Zooming fires the request events; their handlers set the new page size. */
    bool ZoomByEvents = false;
    /** Sender: the zoomer. Run at once. */
    MEvent<MOnNotifyParams> OnZoomInRequest;
    MEvent<MOnNotifyParams> OnZoomOutRequest;

private:
    /** Zooms by the request's handlers (ZoomByEvents) or by factor, keeping the page's centre. */
    void ZoomAroundCentre(MEvent<MOnNotifyParams>& request, double factor, bool notify, bool force);
    /** The storages, in the order of Lenders. */
    enum Shared : int
    {
        SharedPosition = 0,
        SharedPageSize = 1,
        SharedLock = 2,
    };

    void CreateControls(bool horizontal, MSet<char> buttons);
    /** Binds the lock button (when there is one) to the lock in use, and repaints it. */
    void BindLockButton();
    /** The storage now uses a datum of lender's own (null: of nobody's zoomer). */
    void SetLender(Shared storage, MZoomer* lender);
    /** A lender goes: every storage using its own data keeps a copy of the value instead. */
    void ForgetLender(MZoomer& lender);

    MTypeStorage<double, double> ViewPosition;
    MTypeStorage<double, double> ViewPageSize;
    MTypeStorage<char, char> LockStorage;
    /** Per storage, the zoomer whose own datum it uses through Synchronize, or null. */
    MZoomer* Lenders[3] = {nullptr, nullptr, nullptr};
    /** Zoomers some storage of which uses a datum of this zoomer's own. */
    std::vector<MZoomer*> Borrowers;
};
