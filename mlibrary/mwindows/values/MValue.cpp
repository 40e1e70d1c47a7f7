/*
 * Gives value kinds their inherited fallback behaviour and the path between a value and its XML
 * attribute. Writing skips a default value and otherwise takes GetString, which leads through
 * GetText to GetText_. Reading passes the attribute's text through ParseString to SetText_, or
 * calls SetDefault when the attribute is absent. Menu entries are turned into ratios and handed to
 * GetRatioText and SetRatio.
 */
#include "mwindows/values/MValue.h"

#include "kernel/MStringAndHash.h"
#include "kernel/MVariant.h"
#include "kernel/MXmlItem.h"
#include "kernel/MXmlStore.h"

//==============================================================================
// MStorable

MStorable::~MStorable() = default;

MStringT<60> MStorable::GetString() const
{
    return MStringT<60>();
}

void MStorable::ParseString(const MStringT<60>&) {}

bool MStorable::IsDefault() const
{
    return false;
}

void MStorable::Store(MXmlStore& store)
{
    const MStringAndHashT<24> key{MStringT<60>(Identifier)};
    if (store.IsWriting())
    {
        if (!IsDefault())
            store.Item->SetAttribute(key, MVariant(GetString()));
        return;
    }
    // GetAttribute takes no name, so it relies on the HasAttribute call directly before it; keep
    // the two together.
    if (store.Item->HasAttribute(key))
        ParseString(store.Item->GetAttribute().GetString());
    else
        SetDefault();
}

//==============================================================================
// MValue

MStringT<60> MValue::GetString() const
{
    return GetText();
}

void MValue::ParseString(const MStringT<60>& text)
{
    SetText_(text);
    EnsureRange();
}

void MValue::Store(MXmlStore& store)
{
    MStorable::Store(store);
    // When writing, this runs after the text was taken, so the attribute holds the uncorrected
    // value. When reading, it also covers the SetDefault path.
    EnsureRange();
}

void MValue::LoadDefinition(MXmlItem& item)
{
    if (item.HasAttribute("id"))
        SetIdentifier(item.GetAttribute().GetString());
}

const MCharFilter::Interface& MValue::GetCharFilter() const
{
    return MCharFilter::All;
}

MStringT<60> MValue::GetText() const
{
    return GetText_();
}

void MValue::CustomizeTextEditor(MEditTextDialog&) {}

bool MValue::SetTime(double)
{
    return false;
}

double MValue::ConvertRatio(double ratio) const
{
    return ratio;
}

double MValue::ConvertRatioBack(double ratio) const
{
    return ratio;
}

void MValue::ConvertRatioBackArray(float*, int) const {}

void MValue::ConvertRatioBackArray(double*, int) const {}

double MValue::ValueToRatio(double) const
{
    return 0;
}

double MValue::GetRatioVisual() const
{
    return GetRatio();
}

double MValue::GetOrigin() const
{
    return 0;
}

double MValue::AvailableValueRatio(int index, int count) noexcept
{
    // Entry 2 of 5 gives 2 / 4 = 0.5. The test keeps a single entry from dividing by zero.
    return count >= 2 ? static_cast<double>(index) / (count - 1) : 0.0;
}

MStringT<60> MValue::GetAvailableValueText(int index) const
{
    return GetRatioText(AvailableValueRatio(index, GetAvailableValueCount()));
}

bool MValue::SetAvailableValue(int index)
{
    return SetRatio(AvailableValueRatio(index, GetAvailableValueCount()));
}

int MValue::GetOptimalColumnCount() const
{
    return 0;
}
