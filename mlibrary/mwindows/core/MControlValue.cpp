/*
 * Ties a control to one value, or to two values forming a range, and shows them as text over a
 * bar. Edits by step, ratio, typed text, menu or tapping change the value object first; the
 * content is then rebuilt from it and the change handlers run. Painting and measuring rebuild the
 * content as well, so they work from the value's current text. Value objects may belong to the
 * control or to someone else, and the ownership flags decide which of them it deletes. Saving and
 * loading pass the values through an XML store.
 */
#include "mwindows/core/MControlValue.h"

#include "kernel/MVariant.h"
#include "kernel/MXmlItem.h"
#include "kernel/MXmlStore.h"
#include "platform/MWindowSystem.h"
#include "mwindows/core/MClock.h"
#include "mwindows/core/MControlServices.h"
#include "mwindows/core/MControlXmlLoader.h"
#include "mwindows/core/MValueSetMenu.h"
#include "mwindows/styles/MBaseStyle.h"
#include "mwindows/styles/MStyle.h"
#include "mwindows/styles/MWindows.h"
#include "mwindows/values/MValue.h"

#include <cmath>

namespace
{
/** Single line, centred vertically. */
constexpr char LabelTextFlags = 0x18;
/** Single line, centred both ways. */
constexpr char ValueTextFlags = 0x19;

MContent EmptyLabel()
{
    return MContent(MStringT<60>(), MSet<char>(LabelTextFlags));
}

/** c with the RGB of v mixed in by v's alpha; c keeps its own alpha. */
MColor Mix(MColor c, MColor v)
{
    // The two ends are answered exactly because the shift in the general formula divides by 256,
    // not 255: with alpha 0 a channel of 200 would come out as 200 * 255 >> 8 = 199.
    if (v.A == 0)
        return c;
    if (v.A == 255)
        return MColor(v.R, v.G, v.B, c.A);
    // The weighted sum is at most 255 * 255, so the result always fits a byte. Mixing 100 with 200
    // at alpha 128 gives (100 * 127 + 200 * 128) >> 8 = 149.
    const auto mix = [&](unsigned char a, unsigned char b) {
        return static_cast<unsigned char>((a * (255 - v.A) + b * v.A) >> 8);
    };
    return MColor(mix(c.R, v.R), mix(c.G, v.G), mix(c.B, v.B), c.A);
}

// Called last when a state is loaded or set to defaults, after the content is rebuilt, so handlers
// meet the finished state.
void RunStateLoaded(MControl& control)
{
    MOnNotifyParams params;
    params.Sender = &control;
    control.OnStateLoaded.ExecuteImmediately(params);
}
} // namespace

// Start of the tap being measured, in milliseconds, or 0 when none is under way. It is shared by
// all controls of this class, so a new start on one control replaces a start made on another.
std::int64_t MControlValue::TempoTapLast = 0;

MControlValue::MControlValue(MControl& parent, const MStringT<60>& id, MValue* value, bool ownsValue,
                             MValue* maxValue, bool ownsMaxValue)
    : MControlContent(parent, id, EmptyLabel()), Value(value), MaxValue(maxValue)
{
    // Ownership is recorded before anything else happens to the values, and a null value may carry
    // the flag because deleting null does nothing. Two owned values must be different objects, or
    // the destructor would delete one object twice.
    SetValueFlag(MValueFlags::OwnsValue, ownsValue);
    SetValueFlag(MValueFlags::OwnsMaxValue, ownsMaxValue);
    if (Value != nullptr)
    {
        Invalidate();
        ActualiseContent();
    }
}

MControlValue::~MControlValue()
{
    // The value pointers are null by the time the dialog goes, so a text it still delivered would
    // stop at the null check in ApplyText.
    DeleteOwnedValues();
    ReplaceEditDialog(nullptr);
}

void MControlValue::DeleteOwnedValues()
{
    if (HasValueFlag(MValueFlags::OwnsValue))
        delete Value;
    if (HasValueFlag(MValueFlags::OwnsMaxValue))
        delete MaxValue;
    // Values owned elsewhere are only forgotten here. Clearing pointers and flags together makes a
    // second call harmless.
    Value = nullptr;
    MaxValue = nullptr;
    SetValueFlag(MValueFlags::OwnsValue | MValueFlags::OwnsMaxValue, false);
}

void MControlValue::ReplaceEditDialog(MControl* dialog)
{
    // The new dialog is stored before the old one is destroyed, so EditDialog never points at an
    // object being deleted here. Null just closes the current dialog, and passing the current
    // dialog again changes nothing.
    MControl* previous = EditDialog;
    EditDialog = dialog;
    // The module deletes its windows newest first when it closes: the dialog may go before this control.
    if (dialog != nullptr && dialog != previous)
        dialog->OnDestroy.AddAvoidDuplicates(this, &MControlValue::OnEditDialogDestroyed);
    if (previous == nullptr || previous == dialog)
        return;
    // Unhooked first, since this deletion is our own and needs no notice through
    // OnEditDialogDestroyed.
    previous->OnDestroy.RemoveHandlers(this);
    previous->BeforeDestruction();
    delete previous;
}

void MControlValue::OnEditDialogDestroyed(MOnNotifyParams& params)
{
    // The check keeps a late notice from an earlier dialog from clearing the pointer to its
    // successor.
    if (params.Sender == EditDialog)
        EditDialog = nullptr;
}

//==============================================================================
// Value and content

void MControlValue::SetValue(MValue* value, bool owns)
{
    // Binding the value already bound must not delete it.
    if (value != Value && HasValueFlag(MValueFlags::OwnsValue))
        delete Value;
    Value = value;
    // Set even when the same value is bound again, so ownership can be taken or given up without
    // changing the value. MaxValue is not touched.
    SetValueFlag(MValueFlags::OwnsValue, owns);
    Actualise();
}

MContent MControlValue::GetLabelContent()
{
    return EmptyLabel();
}

MStringT<60> MControlValue::GetValueName(bool)
{
    // The text of a separate label control wins over the control's own label. The cast also yields
    // null when there is no label control, and the result may be empty, in which case ShowEditText
    // leaves the name out of its title.
    if (auto* label = dynamic_cast<MControlContent*>(LabelControl))
    {
        const MStringT<60> text = label->GetContent(nullptr, MVector2DT<int>(0, 0)).GetText();
        if (!text.IsEmpty())
            return text;
    }
    return GetLabelContent().GetText();
}

void MControlValue::SetCustomDragPixels(int) {}

void MControlValue::ActualiseContent()
{
    if (Value == nullptr)
    {
        SetContentUnsafe(EmptyLabel());
        return;
    }
    MContent content;
    if (MaxValue != nullptr)
    {
        // Both ratios are read before either is set, so crossed ends can be exchanged: 0.8 and 0.3
        // become 0.3 and 0.8. With KeepRangeOrder they stay crossed and are shown that way.
        const double low = Value->GetRatio();
        const double high = MaxValue->GetRatio();
        if (low > high && !HasValueFlag(MValueFlags::KeepRangeOrder))
        {
            Value->SetRatio(high);
            MaxValue->SetRatio(low);
            // The exchange changes the values, so handlers are told. As Paint and the size
            // measurement come through here too, change handlers can run from either of them.
            ExecuteOnChangeImmediately();
        }
        MStringT<60> text = Value->GetText();
        text << " .. " << MaxValue->GetText();
        {
            // The lock covers only the copy. The text is then replaced in the copy, so a range
            // keeps the other settings of its present content, while a single value starts from
            // fresh content.
            MLockerT<1> locker(Lock);
            content = Content;
        }
        content.Change().Set(text);
    }
    else
        content = MContent(Value->GetText(), MSet<char>(LabelTextFlags));

    MContentData& data = content.Change();
    MStyle* style = GetStyle();
    if (HasValueFlag(MValueFlags::StyleValueContent) && style != nullptr)
    {
        // A negative AlphaMetric means the style has no say and the fixed ValueAlpha applies. A
        // negative ColorizeMetric likewise leaves the colour alone.
        const int alpha = AlphaMetric >= 0 ? style->GetMetrics(static_cast<MStyleMetrics::Enum>(AlphaMetric)) : ValueAlpha;
        data.Alpha = static_cast<unsigned char>(alpha);
        data.ImageAlpha = static_cast<unsigned char>(alpha);
        if (ColorizeMetric >= 0)
        {
            MColor shape = style->GetColor(MStdColor::Shape, this, GetControlState());
            MColor bar = style->GetValueButtonColor(*this);
            const int strength = style->GetMetrics(static_cast<MStyleMetrics::Enum>(ColorizeMetric));
            // Adding 1 keeps full strength exact: alpha 255 at strength 255 gives 256 * 255 >> 8 =
            // 255, where 255 * 255 >> 8 would give 254. The result is held to 0..255 because the
            // cast to a byte would otherwise wrap.
            const int alphaOfBar = ((bar.A + 1) * strength) >> 8;
            bar.A = static_cast<unsigned char>(alphaOfBar < 0 ? 0 : alphaOfBar > 255 ? 255 : alphaOfBar);
            data.TextColor = -1;
            data.Color = Mix(shape, bar);
        }
    }
    // Replaces the label alignment the content was built with: a bound value is centred both ways.
    data.TextAlignment = MSet<char>(ValueTextFlags);
    SetContentUnsafe(content);
}

void MControlValue::Actualise()
{
    Invalidate();
    ActualiseContent();
}

void MControlValue::InitializeControl()
{
    MControl::InitializeControl();
    Actualise();
}

void MControlValue::GetMinimalClientAreaSize(int& width, int& height)
{
    // Brings the text up to date first, so the size is measured for what will be shown.
    ActualiseContent();
    MControlContent::GetMinimalClientAreaSize(width, height);
}

//==============================================================================
// Editing

void MControlValue::Increase(int steps, bool max)
{
    MValue* target = Target(max);
    if (steps == 0 || target == nullptr)
        return;
    // Only the rebuild depends on whether the value changed; the change handlers run either way.
    // Zero steps or a missing value end above without notifying.
    if (target->Increase(steps))
        Actualise();
    ExecuteOnChangeImmediately();
}

void MControlValue::SetRatio(double ratio, bool max)
{
    MValue* target = Target(max);
    if (target == nullptr)
        return;
    // Written so that NaN lands on 0.
    ratio = ratio > 1.0 ? 1.0 : ratio >= 0.0 ? ratio : 0.0;
    // The ratio is within 0..1 by now, so 1.7 arrives as 1.0 and -0.2 as 0.0. As in Increase,
    // handlers run even if the value reports no change.
    if (target->SetRatio(ratio))
        Actualise();
    ExecuteOnChangeImmediately();
}

bool MControlValue::ResetValues()
{
    bool changed = false;
    if (Value != nullptr)
        changed = Value->SetDefault();
    // SetDefault stands to the left of || so that it runs even when the first value has already
    // changed; the other way round, the maximum would be skipped.
    if (MaxValue != nullptr)
        changed = MaxValue->SetDefault() || changed;
    ExecuteOnChangeImmediately();
    if (changed)
        Actualise();
    return changed;
}

bool MControlValue::Default(const MSystemEventParams* event)
{
    if (Value != nullptr && event != nullptr)
    {
        // Command counts only when no other bit of the mask is set with it.
        const bool commandAlone = (event->Flags & 0x70) == MSystemEventFlags::Command;
        // The setting swaps the two gestures. When RightClickDefault is true, a plain event resets
        // and Command opens the menu; when it is false, Command resets and a plain event opens the
        // menu. Without the DefaultValueMenu flag the menu gesture does nothing but still returns
        // true.
        if (commandAlone == MWindows::RightClickDefault)
        {
            if (HasValueFlag(MValueFlags::DefaultValueMenu))
                DefaultMenu();
            return true;
        }
    }
    return ResetValues();
}

void MControlValue::DefaultMenu()
{
    MControlServices* services = MControlServices::Get();
    if (services == nullptr)
        return;
    std::vector<MPopupMenuItem> items;
    // The numbers 1 and 2 come back as params.Value in OnDefaultMenuHandler and must match the
    // tests there.
    items.push_back(MPopupMenuItem{"Default value", "Resets the parameter to its default value.", MStdIcon::Reset, 1, {}});
    if (!HelpText.IsEmpty())
        items.push_back(MPopupMenuItem{"Help", "Displays information about the parameter.", MStdIcon::Help, 2, {}});
    // The cast turns a member of this class into a handler of the base type, which is valid only
    // because the control passed along is a MControlValue.
    services->ShowControlMenu(*this, "Menu", items,
                              static_cast<MControlServices::MenuHandler>(&MControlValue::OnDefaultMenuHandler));
}

void MControlValue::OnDefaultMenuHandler(MOnNotifyParams& params)
{
    if (params.Value == 1)
        ResetValues();
    else if (params.Value == 2)
        DoHelp(MHelpReason::KeyOrMenu, this);
}

int MControlValue::OnValueKeyUp(const MSystemEventParams& event, bool gestureUnderWay)
{
    // Navigation keys are answered with 1 and never reach Event; Backspace and Escape are held
    // back only while a gesture is under way. The qualified calls run this class's Event directly,
    // so an override of Event can use this method without calling itself again.
    switch (event.KeyCode)
    {
        case MKeyCode::Home:
        case MKeyCode::End:
        case MKeyCode::Left:
        case MKeyCode::Right:
        case MKeyCode::Up:
        case MKeyCode::Down:
            return 1;
        case MKeyCode::Backspace:
        case MKeyCode::Escape:
            return gestureUnderWay ? 1 : MControlValue::Event(event);
        default:
            return MControlValue::Event(event);
    }
}

void MControlValue::ProcessTempoTap(bool start, bool max)
{
    MValue* target = Target(max);
    if (target == nullptr)
        return;
    const std::int64_t now = MGUIClock::Milliseconds();
    if (start)
    {
        TempoTapLast = now;
        return;
    }
    if (TempoTapLast <= 0)
        return;
    const double seconds = static_cast<double>(now - TempoTapLast) * 0.001;
    // Cleared so that one start serves one measurement; a second end without a new start is
    // ignored. A start at 1000 ms and an end at 1500 ms set a time of 0.5 seconds.
    TempoTapLast = 0;
    if (target->SetTime(seconds))
        Actualise();
    ExecuteOnChangeImmediately();
}

void MControlValue::CycleValue(int direction)
{
    if (Value == nullptr || MaxValue != nullptr || !Value->IsValueSet())
        return;
    const long long count = Value->GetAvailableValueCount();
    // A set that offers no value has nothing to cycle through (and nothing to divide by).
    if (count < 1)
        return;
    // Turns the ratio back into an index: with 5 values a ratio of 0.5 gives round(4 * 0.5) = 2.
    // With a single value the index is 0.
    const long long current = count >= 2 ? std::llround(static_cast<double>(count - 1) * Value->GetRatio()) : 0;
    // The remainder of a negative number is negative in C++, hence the added count: stepping by -1
    // from index 0 of 5 gives (-1 + 5) % 5 = 4, the last value.
    const long long next = ((direction + current) % count + count) % count;
    Value->SetAvailableValue(static_cast<int>(next));
    ExecuteOnChangeImmediately();
    Initialize();
}

void MControlValue::ShowValueSetMenu()
{
    MControlServices* services = MControlServices::Get();
    if (Value == nullptr || !HasValueFlag(MValueFlags::ValueMenu) || services == nullptr)
        return;
    const MValue& value = *Value;
    const MValueSetMenuPlan plan = MValueSetMenuPlan::Make(
        value.GetAvailableValueCount(), value.GetRatio(), value.GetOptimalColumnCount(),
        HasValueFlag(MValueFlags::GroupedValueMenu),
        [&value](int index) { return MContent(value.GetAvailableValueText(index), MSet<char>(LabelTextFlags)); });
    services->ShowValueSetMenu(*this, plan,
                               static_cast<MControlServices::MenuHandler>(&MControlValue::ShowValueSetMenuHandler));
}

void MControlValue::ShowValueSetMenuHandler(MOnNotifyParams& params)
{
    // The value is checked again because it may have been unbound while the menu was open. A
    // negative result selects nothing.
    if (Value == nullptr || params.Value < 0)
        return;
    Value->SetAvailableValue(static_cast<int>(params.Value));
    ExecuteOnChangeImmediately();
    Initialize();
}

void MControlValue::ShowEditText(bool max)
{
    // The entry window is a dialog the user works in, even during a long operation's wait cursor.
    MNormalCursor normalCursor(*this);
    // Only opens the dialog; the text comes back later through OnEditText or OnEditTextMax,
    // depending on which end is edited.
    MControlServices* services = MControlServices::Get();
    MValue* target = Target(max);
    if (target == nullptr || services == nullptr)
        return;
    const MStringT<60> name = GetValueName(max);
    MEditTextRequest request;
    request.Title = max ? "Enter new maximum value" : "Enter new value";
    if (!name.IsEmpty())
        request.Title << " : " << name;
    request.Text = target->GetText();
    request.Filter = &target->GetCharFilter();
    request.Customize = max ? nullptr : target;
    MControl* dialog = services->ShowEditText(
        *this, request,
        static_cast<MControlServices::TextHandler>(max ? &MControlValue::OnEditTextMax : &MControlValue::OnEditText));
    // Takes over the new dialog and destroys the one before it, so a control keeps at most one. If
    // none was opened, the earlier dialog stays.
    if (dialog != nullptr)
        ReplaceEditDialog(dialog);
}

void MControlValue::ApplyText(MValue* target, const MStringT<60>& text)
{
    if (target == nullptr)
        return;
    target->SetText_(text);
    // Typed text may lie outside the permitted range, so the value is corrected before handlers
    // see it. The rebuild comes after them and so shows whatever they changed.
    target->EnsureRange();
    ExecuteOnChangeImmediately();
    Actualise();
}

void MControlValue::OnEditText(MOnStringParams& params)
{
    // Goes to the value bound now, which need not be the one bound when the dialog opened.
    ApplyText(Value, params.Text);
}

void MControlValue::OnEditTextMax(MOnStringParams& params)
{
    ApplyText(MaxValue, params.Text);
}

//==============================================================================
// Painting

void MControlValue::Paint(MDrawer& drawer)
{
    ActualiseContent();
    MStyle* style = GetStyle();
    if (Value != nullptr && ButtonAlpha != 0 && style != nullptr)
    {
        const MRectT<int>& client = ClientRect;
        const double origin = Value->GetOrigin();
        const double ratio = Value->GetRatioVisual();
        const auto clamp = [](long value, int low, int high) {
            return static_cast<int>(value < low ? low : value > high ? high : value);
        };
        MRectT<int> bar = client;
        if (HasValueFlag(MValueFlags::HorizontalBar))
        {
            // The bar spans from the origin to the value in either direction. In a client area
            // from 0 to 200, origin 0.5 and ratio 0.25 give 100 and 50, so the bar runs from 50 to
            // 100.
            const int width = client.Right - client.Left;
            const int x1 = clamp(client.Left + std::lround(origin * width), client.Left, client.Right);
            const int x2 = clamp(client.Left + std::lround(ratio * width), client.Left, client.Right);
            bar.Left = x1 < x2 ? x1 : x2;
            bar.Right = x1 < x2 ? x2 : x1;
        }
        else
        {
            // Measured upwards from the bottom edge: in an area from 0 to 100, origin 0 and ratio
            // 0.3 fill from 70 to 100.
            const int height = client.Bottom - client.Top;
            const int y1 = clamp(client.Bottom - std::lround(origin * height), client.Top, client.Bottom);
            const int y2 = clamp(client.Bottom - std::lround(ratio * height), client.Top, client.Bottom);
            bar.Top = y1 < y2 ? y1 : y2;
            bar.Bottom = y1 < y2 ? y2 : y1;
        }
        drawer.FillRectangle(bar, style->GetValueButtonColor(*this), MColorOp::AlphaBlend);
    }
    // The flag is off only while the base class draws the text over the bar, and it gets its old
    // value back even when that drawing throws.
    const bool saved = Flags.Bit41;
    Flags.Bit41 = false;
    try
    {
        MControlContent::Paint(drawer);
    }
    catch (...)
    {
        Flags.Bit41 = saved;
        throw;
    }
    Flags.Bit41 = saved;
}

//==============================================================================
// Saved state and definitions

bool MControlValue::SaveState(MXmlItem& item)
{
    const bool own = MControl::SaveState(item);
    bool stored = false;
    const auto store = [&item, &stored](MValue* value, const char* name) {
        if (value == nullptr)
            return;
        MXmlItem* sub = item.GetSubItem(name);
        MXmlStore writer(*sub, true);
        value->Store(writer);
        // An element the value wrote nothing into is dropped. The method still returns true, so a
        // parent saving this control keeps the control's own element and later calls LoadState
        // rather than SetDefaultState.
        if (sub->GetAttributeCount() == 0 && sub->GetChildCount() == 0)
            sub->Delete();
        stored = true;
    };
    store(Value, "Value");
    store(MaxValue, "MaxValue");
    return stored || own;
}

void MControlValue::LoadState(MXmlItem& item)
{
    MControl::LoadState(item);
    // A "selected" attribute holds an index into the value set and takes the place of the stored
    // values; the maximum is then left as it is.
    if (item.HasAttribute("selected"))
    {
        if (Value != nullptr)
            Value->SetAvailableValue(item.GetAttribute().GetInt32());
    }
    else
    {
        if (Value != nullptr)
        {
            // Without a "Value" element the value is read from the control's own element.
            MXmlItem* sub = item.GetExistingSubItem("Value");
            MXmlStore reader(sub != nullptr ? *sub : item, false);
            Value->Store(reader);
        }
        if (MaxValue != nullptr)
        {
            // SaveState leaves out a maximum at its default: a missing element reads as the default.
            MXmlItem empty;
            MXmlItem* sub = item.GetExistingSubItem("MaxValue");
            MXmlStore reader(sub != nullptr ? *sub : empty, false);
            MaxValue->Store(reader);
        }
    }
    // Waits until both ends are read, since the rebuild exchanges crossed ends and a half-loaded
    // range could look crossed.
    Actualise();
    RunStateLoaded(*this);
}

void MControlValue::SetDefaultState()
{
    // Uses the same test as saving, so children that take no part in saved state keep their
    // values.
    for (MControl* child : SubControls)
        if (child->WindowFlags.EnableSaveState && !child->ID.IsEmpty())
            child->SetDefaultState();
    if (Value != nullptr)
        Value->SetDefault();
    if (MaxValue != nullptr)
        MaxValue->SetDefault();
    // Unlike ResetValues, this does not call the change handlers itself; listeners hear of it
    // through OnStateLoaded.
    Actualise();
    RunStateLoaded(*this);
}

void MControlValue::LoadDefinition(MXmlItem& item)
{
    MControlContent::LoadDefinition(item);
    // Values this control owns are replaced; a value bound from outside stays unless the
    // definition names one.
    if (HasValueFlag(MValueFlags::OwnsValue))
    {
        delete Value;
        // Nulled before the loader runs: if creating the new value throws, the destructor must not
        // find the deleted one.
        Value = nullptr;
        SetValueFlag(MValueFlags::OwnsValue, false);
    }
    if (HasValueFlag(MValueFlags::OwnsMaxValue))
    {
        delete MaxValue;
        MaxValue = nullptr;
        SetValueFlag(MValueFlags::OwnsMaxValue, false);
    }
    MControlXmlLoader& loader = MControlXmlLoader::Instance();
    if (MXmlItem* element = item.GetExistingSubItem("value"))
    {
        // release() gives up the smart pointer's ownership, so the flag must be set for the
        // control to delete the value later. A value bound from outside is replaced without being
        // deleted.
        Value = loader.CreateValue(*element).release();
        SetValueFlag(MValueFlags::OwnsValue, true);
    }
    if (MXmlItem* element = item.GetExistingSubItem("maxvalue"))
    {
        MaxValue = loader.CreateValue(*element).release();
        SetValueFlag(MValueFlags::OwnsMaxValue, true);
    }
    Actualise();
}
