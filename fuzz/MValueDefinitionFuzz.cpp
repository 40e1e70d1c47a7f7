// Fuzzes the value creators of control definitions: the input is text XML; every element of the
// tree is offered to the registry of the thirty value types as a value element. A value that is
// created is driven through its interface (texts, ratios, steps, available values, storing and
// restoring), as controls and saved settings drive it. Nothing may crash or read outside a table,
// and a value's ratio is never NaN.
#include "FuzzSupport.h"

#include "kernel/MException.h"
#include "kernel/MMemoryStream.h"
#include "kernel/MXmlItem.h"
#include "kernel/MXmlStore.h"
#include "mwindows/values/MControlXmlLoaderValues.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

namespace
{
MControlXmlLoaderValues& Registry()
{
    static MControlXmlLoaderValues registry;
    static const bool registered = (registry.RegisterStandardValueTypes(), true);
    (void)registered;
    return registry;
}

void Drive(MValue& value, MXmlItem& element)
{
    FuzzRequire(!std::isnan(value.GetRatio()), "the ratio of a defined value is a number");
    (void)value.GetText();
    (void)value.GetRatioVisual();
    (void)value.GetOrigin();
    const int count = value.GetAvailableValueCount();
    for (int i = -1; i <= std::min(count, 4); ++i)
        (void)value.GetAvailableValueText(i);
    for (double ratio : {0.0, 0.37, 1.0, -2.0, 5.0})
    {
        (void)value.GetRatioText(ratio);
        value.SetRatio(ratio);
        FuzzRequire(!std::isnan(value.GetRatio()), "a ratio set keeps the ratio a number");
    }
    for (MAttribute* attribute = element.GetFirstAttribute(); attribute != nullptr; attribute = attribute->Next)
    {
        const MStringT<60> text = attribute->Value.GetString();
        (void)value.ParseRatioText(text);
        value.SetText_(text);
        value.EnsureRange();
    }
    value.UpDown(3, 2);
    value.UpDown(-1000, 40);
    value.Increase(9);
    value.Increase(-2147483647 - 1);
    if (count > 0)
        value.SetAvailableValue(count - 1);
    value.SetTime(0.25);

    MXmlItem saved("state");
    MXmlStore writing(saved, true);
    value.Store(writing);
    MXmlStore reading(saved, false);
    value.Store(reading);
    FuzzRequire(!std::isnan(value.GetRatio()), "a restored value keeps the ratio a number");
    value.SetDefault();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MMemoryStream input;
    input.Attach(data, static_cast<long long>(size));
    MXmlItem root;
    try
    {
        root.LoadXML(input);
    }
    catch (MException&)
    {
        return 0;
    }
    MXmlItem::IteratorRecursive walk;
    walk.Reset(&root);
    while (++walk)
    {
        std::unique_ptr<MValue> value;
        try
        {
            value = Registry().CreateValue(*walk.Get());
        }
        catch (MException&)
        {
            // An element without "type".
            continue;
        }
        if (value != nullptr)
            Drive(*value, *walk.Get());
    }
    return 0;
}
