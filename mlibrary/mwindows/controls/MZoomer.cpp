/*
 * Keeps a view, given by a position and a page size, inside a numeric range and lets the user move
 * and zoom it with a scroll bar and up to four buttons. The setters, zoom methods and handlers
 * write the view and then call Actualise, which clamps it, refreshes the bar and buttons and, if
 * asked, raises OnChange. Position, page size and lock live in storages that can be bound to
 * another zoomer's variables through Synchronize. Lenders and Borrowers record who uses whose
 * variables, so that a zoomer being destroyed can first release those bound to it.
 */
#include "mwindows/controls/MZoomer.h"

#include "kernel/MException.h"
#include "kernel/MStringAndHash.h"
#include "kernel/MStringFormatter.h"
#include "kernel/MVariant.h"
#include "kernel/MXmlItem.h"
#include "mwindows/controls/MButton.h"
#include "mwindows/controls/MScrollBar.h"
#include "mwindows/layouts/MLayoutSide.h"

#include <algorithm>
#include <iterator>
#include <cmath>
#include <limits>

namespace
{
/** The largest bar unit; the bar runs from 0 to it. */
constexpr int LastBarUnit = MZoomer::BarUnits - 1;

/**
 * A number of bar units held to 0 … BarUnits while still a double (not a number reads 0), so
 * that turning it into an int is always defined, whatever range the zoomer was given.
 */
int ToBarUnits(double units) noexcept
{
    // The negated test is also true for a value that is not a number; a plain units < 0 would let
    // it through to the comparison and on to BarUnits.
    if (!(units >= 0))
        return 0;
    return units < MZoomer::BarUnits ? static_cast<int>(units) : MZoomer::BarUnits;
}

/** A storage holding a value of its own: taking it writes the value into the datum already in use. */
template <class T>
bool UsesDatumInPlace(const MTypeStorage<T, T>& storage)
{
    return storage.HasValue() && !storage.IsBound();
}

/** A definition's number: finite, or the definition is refused. */
double ReadFinite(MXmlItem& element, const char* name)
{
    // GetAttribute takes no name: it reads the attribute that the preceding HasAttribute call
    // found. Callers must therefore test for the attribute directly before calling this; name only
    // serves the message.
    const double number = element.GetAttribute().GetDouble();
    if (!std::isfinite(number))
        throw MException::General(
            MStringT<60>::Format("The zoomer's \"{0}\" is not a finite number.").arg(MStringT<60>(name)));
    return number;
}

const char* const HelpDescription = "Zoomer provides a simple way to zoom and move in an enlargeable view. ";

const char* const HelpItems[] = {
    "<control><img icon=zoomin> Plus button</control> zooms-in.",
    "<control><img icon=zoomout> Minus button</control> zooms-out.",
    ("<control><img icon=zoomdefault> Zoom default button</control> zooms to the default ratio, which typically "
     "means full zoom-out."),
    "<control><img icon=lock> Lock button</control> locks the zoom ratio.",
};
} // namespace

//==============================================================================
// Construction

MZoomer::MZoomer(MControl& parent, const MStringT<60>& id, MOrientation::Enum orientation, double minimum,
                 double maximum, MSet<char> buttons, double minimalPageSize)
    : MControl(parent, id), RangeMinimum(minimum), RangeMaximum(maximum), MinimalPageSize(minimalPageSize),
      ViewPosition(minimum), ViewPageSize(maximum - minimum), LockStorage(char(0))
{
    Flags.TabStop = false;
    ControlType = MControlType::Empty;
    // The controls must exist before Actualise, which skips a missing bar or button and would
    // leave their first state unset.
    CreateControls(orientation == MOrientation::Horizontal, buttons);
    Actualise(false);
}

// Makes a zoomer without bar or buttons, for use with a definition: LoadDefinition creates them
// once the orientation is known. Until then the methods that touch them have to cope with null
// pointers.
MZoomer::MZoomer(MControl& parent, const MStringT<60>& id)
    : MControl(parent, id), ViewPosition(0.0), ViewPageSize(1.0), LockStorage(char(0))
{
    Flags.TabStop = false;
    ControlType = MControlType::Empty;
}

MZoomer::~MZoomer()
{
    // This runs in the destructor's body, while the storages are still alive, so each borrower can
    // let go of the variables before they disappear. ForgetLender leaves this list alone, which
    // keeps the iteration valid.
    for (MZoomer* borrower : Borrowers)
        borrower->ForgetLender(*this);
    // The same lender may stand in several entries; erasing a second time finds nothing and does
    // no harm.
    for (MZoomer* lender : Lenders)
        if (lender != nullptr)
            std::erase(lender->Borrowers, this);
}

MButton* MZoomer::CreateButton(MControl& parent, bool horizontal, const MStringT<60>& id, MStdIcon::Enum icon,
                               const MHandler<MOnClickParams, MEventTarget, MHandlerNoAdditionals>& handler,
                               char* switched)
{
    MContent content(icon);
    MContentData& data = content.Change();
    if (horizontal)
    {
        data.BorderSize.X = 4;
        data.Flags |= MContentData::HasBorderX;
    }
    else
    {
        data.BorderSize.Y = 4;
        data.Flags |= MContentData::HasBorderY;
    }
    // With switched the button works directly on that char, so the pointer must stay valid as long
    // as the button uses it; BindLockButton replaces it when the variable changes.
    auto* button = switched != nullptr ? new MButton(parent, id, content, switched) : new MButton(parent, id, content);
    if (handler.TargetObject != nullptr)
        button->OnClick.AddHandler(handler);
    button->ControlType = MControlType::NoBackground;
    button->Flags.TabStop = false;
    button->Flags.UseParentHelp = true;
    button->LayoutPlacement = 0;
    if (switched != nullptr)
        button->SetSecondaryContentColor(MStdColor::Red);
    // The buttons sit to the right of a horizontal bar and below a vertical one.
    MLayout* side = horizontal ? static_cast<MLayout*>(new MLayoutRight(parent)) : new MLayoutBottom(parent);
    side->Add(*button);
    return button;
}

void MZoomer::CreateControls(bool horizontal, MSet<char> buttons)
{
    // The numbers given here only last until the Actualise that follows CreateControls, which sets
    // the bar's real range, position and page.
    ScrollBar = new MScrollBar(*this, "ScrollBar", horizontal ? MOrientation::Horizontal : MOrientation::Vertical, 0,
                               100, 0, 10);
    SetClientLayout(ScrollBar);
    ScrollBar->OnChange.Add(this, &MZoomer::OnScroll);
    using Handler = MHandler<MOnClickParams, MEventTarget, MHandlerNoAdditionals>;
    const auto handler = [this](void (MZoomer::*method)(MOnNotifyParams&)) {
        return Handler::Make(this, method, MHandlerNoAdditionals());
    };
    if (buttons.Has(ZoomDefaultBit))
        ZoomDefaultButton = CreateButton(*this, horizontal, "ZoomDefault", MStdIcon::ZoomDefault,
                                         handler(&MZoomer::OnZoomDefaultHandler), nullptr);
    if (buttons.Has(ZoomOutBit))
        ZoomOutButton =
            CreateButton(*this, horizontal, "ZoomOut", MStdIcon::ZoomOut, handler(&MZoomer::OnZoomOutHandler), nullptr);
    if (buttons.Has(ZoomInBit))
        ZoomInButton =
            CreateButton(*this, horizontal, "ZoomIn", MStdIcon::ZoomIn, handler(&MZoomer::OnZoomInHandler), nullptr);
    // The button toggles the lock's own variable, so its handler has nothing to store and only
    // refreshes the controls.
    if (buttons.Has(ZoomLockBit))
        ZoomLockButton = CreateButton(*this, horizontal, "ZoomLock", MStdIcon::Lock,
                                      handler(&MZoomer::OnZoomLockHandler), &LockStorage.GetVariable());
}

//==============================================================================
// Definition, help and saved state

void MZoomer::LoadDefinition(MXmlItem& element)
{
    MControl::LoadDefinition(element);
    // Without a "vertical" attribute the zoomer is vertical; only "vertical" with the value 0
    // makes it horizontal. The orientation takes effect only when this call creates the controls.
    bool horizontal = false;
    if (element.HasAttribute("vertical"))
        horizontal = element.GetAttribute().GetInt32() == 0;
    // The numbers are collected in locals starting from the current values, so an attribute left
    // out changes nothing, and a refused number throws before the range or the view has been
    // touched.
    double minimum = RangeMinimum;
    double maximum = RangeMaximum;
    double minimalPage = MinimalPageSize;
    double page = ViewPageSize.Get();
    double position = ViewPosition.Get();
    if (element.HasAttribute("mmin"))
        minimum = ReadFinite(element, "mmin");
    if (element.HasAttribute("mmax"))
        maximum = ReadFinite(element, "mmax");
    if (element.HasAttribute("minpagesize"))
        minimalPage = ReadFinite(element, "minpagesize");
    if (element.HasAttribute("pagesize"))
        page = ReadFinite(element, "pagesize");
    if (element.HasAttribute("position"))
        position = ReadFinite(element, "position");
    // Wider than the double range, every view of it would be infinite or not a number.
    if (!std::isfinite(maximum - minimum))
        throw MException::General("The zoomer's range \"mmin\" to \"mmax\" is wider than the number range.");
    RangeMinimum = minimum;
    RangeMaximum = maximum;
    MinimalPageSize = minimalPage;
    ViewPageSize.Set(page);
    ViewPosition.Set(position);
    if (ScrollBar == nullptr)
        CreateControls(horizontal, MSet<char>(AllButtons));
    Actualise(false);
}

bool MZoomer::HasHelpInfo()
{
    return true;
}

void MZoomer::GetHelpInfo(MXmlItem& info)
{
    MControl::GetHelpInfo(info);
    info.SetAttribute(MStringAndHashT<24>(MStringT<60>::FromStaticText(HelpInfoControlName)),
                      MVariant(MStringT<60>("Zoomer")));
    info.SetAttribute(MStringAndHashT<24>(MStringT<60>::FromStaticText(HelpInfoControlAttribute)),
                      MVariant(MStringT<60>(HelpDescription)));
    for (const char* item : HelpItems)
        info.AddSubItem(HelpInfoControlItemElement)->SetValue(MVariant(MStringT<60>(item)));
}

// Stores the range along with the view, since a position means little without the range it belongs
// to. The lock and the minimal page size are not stored.
bool MZoomer::SaveState(MXmlItem& item)
{
    MControl::SaveState(item);
    item.SetAttribute("mmin", MVariant(RangeMinimum));
    item.SetAttribute("mmax", MVariant(RangeMaximum));
    item.SetAttribute("pos", MVariant(ViewPosition.Get()));
    item.SetAttribute("pagesize", MVariant(ViewPageSize.Get()));
    return true;
}

void MZoomer::LoadState(MXmlItem& item)
{
    MControl::LoadState(item);
    // A damaged state file keeps what it cannot give: numbers that are not finite, and a range
    // wider than the double range.
    const auto read = [&item](const char* key, double current) {
        if (!item.HasAttribute(MStringAndHashT<24>(MStringT<60>::FromStaticText(key))))
            return current;
        const double number = item.GetAttribute().GetDouble();
        return std::isfinite(number) ? number : current;
    };
    const double minimum = read("mmin", RangeMinimum);
    const double maximum = read("mmax", RangeMaximum);
    // The two ends are accepted or refused as a pair, because one new end with one old end could
    // form a range that nobody saved.
    if (std::isfinite(maximum - minimum))
    {
        RangeMinimum = minimum;
        RangeMaximum = maximum;
    }
    // A view read beside a refused range is still taken; Actualise then clamps it to the range in
    // force.
    ViewPosition.Set(read("pos", ViewPosition.Get()));
    ViewPageSize.Set(read("pagesize", ViewPageSize.Get()));
    Actualise(false);
}

//==============================================================================
// The view

void MZoomer::Actualise(bool notify)
{
    const double range = RangeMaximum - RangeMinimum;
    // The minimal page is applied last and so wins over the range: with a range of 1 and a minimum
    // of 2 the page becomes 2, and with a range of 10 a page of 50 becomes 10.
    ViewPageSize.Set(std::max(std::min(ViewPageSize.Get(), range), MinimalPageSize));
    // In a range of 0 to 100 with a page of 20, position 95 becomes 80. When the page is larger
    // than the range the upper limit falls below the minimum, and the outer max puts the view at
    // the start.
    ViewPosition.Set(std::max(std::min(ViewPosition.Get(), RangeMaximum - ViewPageSize.Get()), RangeMinimum));

    if (ScrollBar != nullptr)
    {
        // Bar units per unit of the range. A range of nearly zero would make the division blow up,
        // so the scale then falls back to a finite number.
        const double scale = std::abs(range) >= 1e-10 ? LastBarUnit / range : LastBarUnit;
        // At least one unit, rounded to the nearest whole one, so that a tiny view still leaves a
        // thumb to show.
        const double page = std::floor(std::max(scale * ViewPageSize.Get(), 1.0) + 0.5);
        // The bar clamps the position to 0 … BarUnits − page.
        ScrollBar->SetAll(0, LastBarUnit, ToBarUnits(std::trunc((ViewPosition.Get() - RangeMinimum) * scale)),
                          std::max(ToBarUnits(page), 1), 0);
        // The whole range scales to one unit less than the bar holds, which would leave a bar
        // with nothing to show enabled: it is enabled only while the view is part of the range.
        ScrollBar->SetEnabled(page < BarUnits && ViewPageSize.Get() < range);
    }

    const bool locked = IsLocked();
    // min() is the smallest positive normal double, not a negative number, so the button goes off
    // once the page has reached its minimum.
    if (ZoomInButton != nullptr)
        ZoomInButton->SetEnabled(ViewPageSize.Get() - MinimalPageSize > std::numeric_limits<double>::min() && !locked);
    // Zooming out and going back to the default are both possible only while the view is smaller
    // than the range.
    const bool canZoomOut = ViewPageSize.Get() < range && !locked;
    if (ZoomOutButton != nullptr)
        ZoomOutButton->SetEnabled(canZoomOut);
    if (ZoomDefaultButton != nullptr)
        ZoomDefaultButton->SetEnabled(canZoomOut);

    if (notify)
        ExecuteOnChangeImmediately();
}

// All four values are stored before the single Actualise. Set one by one, a new view could be
// clamped against the old range and lose its value.
void MZoomer::SetAll(double minimum, double maximum, double position, double pageSize, bool notify)
{
    RangeMinimum = minimum;
    RangeMaximum = maximum;
    ViewPosition.Set(position);
    ViewPageSize.Set(pageSize);
    Actualise(notify);
}

void MZoomer::ZoomIn(bool notify, bool force)
{
    ZoomAroundCentre(OnZoomInRequest, ZoomFactor, notify, force);
}

void MZoomer::ZoomOut(bool notify, bool force)
{
    ZoomAroundCentre(OnZoomOutRequest, 1 / ZoomFactor, notify, force);
}

// Common path of ZoomIn and ZoomOut. In event mode the handlers must write the new page size
// before ExecuteImmediately returns, because the position is worked out from the difference right
// after it.
void MZoomer::ZoomAroundCentre(MEvent<MOnNotifyParams>& request, double factor, bool notify, bool force)
{
    if (IsLocked() && !force)
        return;
    // The page's new size comes from the request's handlers or the factor; the centre stays.
    const double before = ViewPageSize.Get();
    if (ZoomByEvents)
    {
        MOnNotifyParams params;
        params.Sender = this;
        request.ExecuteImmediately(params);
    }
    else
        ViewPageSize.Set(before * factor);
    // Half of what the page lost goes in front of the view. A page of 40 at 30 shrunk to 20 moves
    // to 40, so its centre stays at 50.
    ViewPosition.Set(ViewPosition.Get() + (before - ViewPageSize.Get()) / 2);
    Actualise(notify);
}

// Zooms so that x keeps its relative place in the view. In event mode the handlers do the whole
// change: x is not passed to them, and neither the view nor OnChange is handled here.
void MZoomer::ZoomInAtPos(double x, bool notify, bool force)
{
    if (IsLocked() && !force)
        return;
    if (ZoomByEvents)
    {
        MOnNotifyParams params;
        params.Sender = this;
        OnZoomInRequest.ExecuteImmediately(params);
        return;
    }
    // With a factor of 0.5, x at 25 and a view of 100 from 0, the position becomes 12.5 and the
    // page 50; x lies a quarter into the view before and after.
    ViewPosition.Set(x + (ViewPosition.Get() - x) * ZoomFactor);
    ViewPageSize.Set(ViewPageSize.Get() * ZoomFactor);
    Actualise(notify);
}

// The inverse of ZoomInAtPos: dividing by the same factor at the same x restores the former view,
// unless Actualise had to clamp in between.
void MZoomer::ZoomOutAtPos(double x, bool notify, bool force)
{
    if (IsLocked() && !force)
        return;
    if (ZoomByEvents)
    {
        MOnNotifyParams params;
        params.Sender = this;
        OnZoomOutRequest.ExecuteImmediately(params);
        return;
    }
    ViewPageSize.Set(ViewPageSize.Get() / ZoomFactor);
    ViewPosition.Set(x + (ViewPosition.Get() - x) / ZoomFactor);
    Actualise(notify);
}

// Moves the bar rather than the view; the view follows through OnScroll when the bar raises its
// OnChange.
void MZoomer::Scroll(int steps, bool notify)
{
    if (ScrollBar == nullptr)
        return;
    // Positive steps move towards the start of the range, negative ones towards its end. The loop
    // counts in long long because the absolute value of the smallest int does not fit an int.
    const int direction = steps > 0 ? -1 : 1;
    // Each step is one bar move; once the bar stops at an end the remaining steps change nothing.
    for (long long step = 0; step < std::abs(static_cast<long long>(steps)); ++step)
        if (!ScrollBar->SetPosition(ScrollBar->ScrollPosition + direction * ScrollBar->GetStep(), notify))
            break;
}

void MZoomer::SetLocked(const MTypeStorage<char, char>& lock, bool notify)
{
    // Read before Take, which may overwrite this very variable; afterwards the old state could not
    // be compared.
    const bool before = IsLocked();
    LockStorage.Take(lock);
    // A plain value is written into the variable in use, even a borrowed one, so the lender stays.
    // Otherwise the storage no longer points to the lender's variable and the record has to go.
    if (!UsesDatumInPlace(lock))
        SetLender(SharedLock, nullptr);
    if (IsLocked() != before)
        Actualise(notify);
    // Done even when the lock's value is unchanged, because the variable behind it may be a
    // different one now.
    BindLockButton();
}

void MZoomer::SetPageSize(const MTypeStorage<double, double>& pageSize, bool notify)
{
    // Take reports whether the value changed. The lender's record is updated in either case, since
    // a new binding can hold an equal value.
    const bool changed = ViewPageSize.Take(pageSize);
    if (!UsesDatumInPlace(pageSize))
        SetLender(SharedPageSize, nullptr);
    if (changed)
        Actualise(notify);
}

void MZoomer::SetPosition(const MTypeStorage<double, double>& position, bool notify)
{
    const bool changed = ViewPosition.Take(position);
    if (!UsesDatumInPlace(position))
        SetLender(SharedPosition, nullptr);
    if (changed)
        Actualise(notify);
}

// Binds this zoomer to the other's variables, so both show one view and one lock, while each keeps
// its own range. Calling it again is harmless: the handlers are added without duplicates.
void MZoomer::Synchronize(MZoomer& other)
{
    if (&other == this)
        return;
    // A storage of the other that is its own datum is lent by it; one it borrowed stays lent by
    // the same zoomer; one bound to an owner's variable is nobody's to lend.
    const auto lenderOf = [&other](Shared storage, bool bound) { return bound ? other.Lenders[storage] : &other; };
    // If B borrows from A and C synchronizes with B, C is bound to A's variable. C must then be
    // listed with A, whose destruction would end that variable, and not with B.
    MZoomer* const positionLender = lenderOf(SharedPosition, other.ViewPosition.IsBound());
    MZoomer* const pageLender = lenderOf(SharedPageSize, other.ViewPageSize.IsBound());
    MZoomer* const lockLender = lenderOf(SharedLock, other.LockStorage.IsBound());
    ViewPosition.Take(MTypeStorage<double, double>::Bind(other.ViewPosition.GetVariable()));
    ViewPageSize.Take(MTypeStorage<double, double>::Bind(other.ViewPageSize.GetVariable()));
    LockStorage.Take(MTypeStorage<char, char>::Bind(other.LockStorage.GetVariable()));
    // When the other zoomer borrowed from this one, the variable is this zoomer's own; it must not
    // become its own borrower.
    SetLender(SharedPosition, positionLender == this ? nullptr : positionLender);
    SetLender(SharedPageSize, pageLender == this ? nullptr : pageLender);
    SetLender(SharedLock, lockLender == this ? nullptr : lockLender);
    BindLockButton();
    // Each listens to the other's OnChange. This does not run in circles, because OnPartnerChange
    // refreshes without notifying.
    OnChange.AddAvoidDuplicates(&other, &MZoomer::OnPartnerChange);
    other.OnChange.AddAvoidDuplicates(this, &MZoomer::OnPartnerChange);
}

// Has to follow each change of the variable behind LockStorage; otherwise the button would go on
// toggling the former one.
void MZoomer::BindLockButton()
{
    if (ZoomLockButton == nullptr)
        return;
    ZoomLockButton->Switched.Take(MTypeStorage<char, char>::Bind(LockStorage.GetVariable()));
    ZoomLockButton->Invalidate();
}

// Keeps both sides of the record in step: Lenders has one entry for each storage, while a borrower
// appears only once in a lender's Borrowers, however many storages it borrows.
void MZoomer::SetLender(Shared storage, MZoomer* lender)
{
    MZoomer* const previous = Lenders[storage];
    if (previous == lender)
        return;
    // Written before the search below, so that the search sees only the storages still borrowed.
    // If position and page size both come from one zoomer, giving up the position leaves this
    // zoomer listed there until the page size goes too.
    Lenders[storage] = lender;
    if (previous != nullptr && std::ranges::find(Lenders, previous) == std::end(Lenders))
        std::erase(previous->Borrowers, this);
    if (lender != nullptr && std::ranges::find(lender->Borrowers, this) == lender->Borrowers.end())
        lender->Borrowers.push_back(this);
}

// Called from the lender's destructor. Entries are cleared directly and not through SetLender,
// which would erase from the lender's Borrowers while the destructor is iterating over it.
void MZoomer::ForgetLender(MZoomer& lender)
{
    if (Lenders[SharedPosition] == &lender)
        ViewPosition.Take(MTypeStorage<double, double>());
    if (Lenders[SharedPageSize] == &lender)
        ViewPageSize.Take(MTypeStorage<double, double>());
    if (Lenders[SharedLock] == &lender)
    {
        LockStorage.Take(MTypeStorage<char, char>());
        BindLockButton();
    }
    for (MZoomer*& entry : Lenders)
        if (entry == &lender)
            entry = nullptr;
}

//==============================================================================
// Handlers

void MZoomer::OnScroll(MOnNotifyParams&)
{
    if (ScrollBar == nullptr)
        return;
    // The cast comes before the division, since dividing two ints would give 0 for positions below
    // BarUnits. Halfway along the bar, a range of 0 to 200 gives position 100.
    ViewPosition.Set(RangeMinimum +
                 static_cast<double>(ScrollBar->ScrollPosition) / BarUnits * (RangeMaximum - RangeMinimum));
    Actualise(true);
}

void MZoomer::OnZoomInHandler(MOnNotifyParams&)
{
    ZoomIn(true, false);
}

void MZoomer::OnZoomOutHandler(MOnNotifyParams&)
{
    ZoomOut(true, false);
}

void MZoomer::OnZoomDefaultHandler(MOnNotifyParams&)
{
    // This handler sets the view itself instead of going through ZoomAroundCentre, so it needs its
    // own test of the lock.
    if (IsLocked())
        return;
    ViewPageSize.Set(RangeMaximum - RangeMinimum);
    ViewPosition.Set(RangeMinimum);
    Actualise(true);
}

void MZoomer::OnZoomLockHandler(MOnNotifyParams&)
{
    // The lock is already held in the variable the button is bound to; this refreshes which zoom
    // buttons are enabled.
    Actualise(false);
}

void MZoomer::OnPartnerChange(MOnNotifyParams&)
{
    // The partner has already changed the shared variables, so only this zoomer's clamping and
    // controls need to catch up. Notifying here would call the partner back.
    Actualise(false);
    Invalidate();
}
