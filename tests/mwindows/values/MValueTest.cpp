/*
 * Checks the storage beneath a value and the behaviour built on it: defaults, range correction and
 * saving to XML attributes. A storage works on its own datum or on a bound variable, and it
 * remembers whether a value was set. A value reads and writes through its storage, so a change
 * made by the variable's owner shows at once, and the variable has to outlive the binding. Storing
 * skips a value at its default, and restoring from an element without the attribute brings the
 * default back, so the two have to be used together.
 */
#include "mwindows/values/MValue.h"

#include "mwindows/values/MTypeStorage.h"
#include "mwindows/values/MValueNumber.h"
#include "mwindows/values/MValueUnits.h"
#include "ValueTestSupport.h"

#include <gtest/gtest.h>

using namespace ValueTestSupport;

using MValueInt = MValueNumber<int, int, 1, 0>;

TEST(MTypeStorageTest, OwnHeldAndBoundStorages)
{
    // An empty storage is distinct from one holding 0: HasValue tells whether a value was set, not
    // what it is.
    MTypeStorage<int, int> empty;
    EXPECT_FALSE(empty.HasValue());
    EXPECT_FALSE(empty.IsBound());

    MTypeStorage<int, int> held(7);
    EXPECT_TRUE(held.HasValue());
    MTypeStorage<int, int> heldCopy(held);
    EXPECT_FALSE(heldCopy.IsBound()) << "a copy of an own datum uses its own datum";
    heldCopy.Set(8);
    EXPECT_EQ(held.Get(), 7);

    int variable = 3;
    // Copying differs by kind: a bound copy shares the variable, so a write through one is seen
    // through the other.
    MTypeStorage<int, int> bound = MTypeStorage<int, int>::Bind(variable);
    MTypeStorage<int, int> boundCopy(bound);
    boundCopy.Set(4);
    EXPECT_EQ(variable, 4) << "a copy of a binding writes the same variable";
}

TEST(MTypeStorageTest, TakeAdoptsBindingsWritesValuesAndReturnsToTheOwnDatum)
{
    int variable = 3;
    MTypeStorage<int, int> storage(7);
    // What Take does depends on its argument: a binding is adopted, a held value is written into
    // the datum in use, and an empty storage ends the binding. The result tells whether anything
    // changed.
    EXPECT_TRUE(storage.Take(MTypeStorage<int, int>::Bind(variable)));
    EXPECT_EQ(&storage.Get(), &variable);
    EXPECT_FALSE(storage.Take(MTypeStorage<int, int>::Bind(variable))) << "the same binding changes nothing";

    EXPECT_TRUE(storage.Take(MTypeStorage<int, int>(5)));
    EXPECT_EQ(variable, 5) << "a held value goes into the variable in use";
    EXPECT_FALSE(storage.Take(MTypeStorage<int, int>(5)));

    // The own datum still held 7 from construction, so the 5 shown through the variable has to be
    // copied before the binding is dropped.
    EXPECT_TRUE(storage.Take(MTypeStorage<int, int>()));
    EXPECT_FALSE(storage.IsBound());
    EXPECT_EQ(storage.Get(), 5) << "back on its own datum with the value it showed";
    EXPECT_FALSE(storage.Take(MTypeStorage<int, int>()));

    // A binding to the storage's own datum keeps the value there.
    MTypeStorage<int, int> other = MTypeStorage<int, int>::Bind(storage.GetVariable());
    variable = 9;
    EXPECT_TRUE(storage.Take(MTypeStorage<int, int>::Bind(variable)));
    // The storage recognises its own datum and becomes unbound instead of bound to itself. It
    // shows 5 again, not the 9 from the variable, so no value is copied here.
    EXPECT_TRUE(storage.Take(other));
    EXPECT_FALSE(storage.IsBound());
    EXPECT_EQ(storage.Get(), 5) << "the own datum was not overwritten on the way";
}

TEST(MValueTest, ValueBoundToAVariableWritesIt)
{
    int variable = 50;
    MValueInt value(MTypeStorage<int, int>::Bind(variable), 0, 100);
    // The default is taken from the variable at construction and does not follow it later.
    EXPECT_EQ(value.GetDefaultValue(), 50);
    EXPECT_TRUE(value.SetValue(70));
    EXPECT_EQ(variable, 70);
    variable = 20;
    EXPECT_EQ(value.GetValue(), 20) << "the value reads its variable directly";

    // Built on an out-of-range variable: corrected (upper limit first) and marked.
    int outside = 500;
    MValueInt corrected(MTypeStorage<int, int>::Bind(outside), 0, 100);
    EXPECT_EQ(outside, 100);
    EXPECT_TRUE(corrected.GetStorage().HasValue());
    // The default stays outside the limits 0 to 100; correction changes the number and not the
    // default.
    EXPECT_EQ(corrected.GetDefaultValue(), 500) << "the default is read before the correction";
}

TEST(MValueTest, EmptyStorageStartsAtTheLowerLimit)
{
    MValueInt value(MTypeStorage<int, int>(), 10, 20);
    EXPECT_EQ(value.GetValue(), 10);
    // Reading the value does not mark the storage, so a value that merely shows its lower limit
    // stays distinct from one that was set.
    EXPECT_FALSE(value.GetStorage().HasValue());
    value.UpDown(1, 0);
    EXPECT_TRUE(value.GetStorage().HasValue());
}

TEST(MValueTest, OnlyValuesOffTheirDefaultAreStored)
{
    auto value = Defined<MValueInt>(R"(<value type="int" min="0" max="100" default="40"/>)");
    MXmlItem element("state");
    // The value is still at its default 40, so no attribute is written.
    StoreInto(*value, element);
    EXPECT_EQ(element.GetAttributeCount(), 0);

    value->SetValue(60);
    StoreInto(*value, element);
    EXPECT_EQ(element.GetAttribute("value", ""), MStringT<60>("60"));

    // An element without the attribute restores the default, not the current number.
    MXmlItem empty("state");
    RestoreFrom(*value, empty);
    EXPECT_EQ(value->GetValue(), 40);
}

TEST(MValueTest, IdentifierNamesTheAttributeWithoutRegardToCase)
{
    // Without an id the attribute name is "value", so two unnamed values stored into the same
    // element would share one attribute.
    auto unnamed = Defined<MValueInt>(R"(<value type="int" max="9"/>)");
    EXPECT_EQ(unnamed->GetIdentifier(), MStringT<60>("value"));

    auto named = Defined<MValueInt>(R"(<value type="int" id="Volume" max="9"/>)");
    named->SetValue(3);
    MXmlItem element("state");
    StoreInto(*named, element);
    EXPECT_TRUE(element.HasAttribute("Volume"));

    auto restored = Defined<MValueInt>(R"(<value type="int" id="volume" max="9"/>)");
    auto stored = ParseElement(R"(<state VOLUME="7"/>)");
    RestoreFrom(*restored, *stored);
    EXPECT_EQ(restored->GetValue(), 7);
}

TEST(MValueTest, StoredValuesSurviveTextXml)
{
    // The two identifiers keep the values apart in the one element they share below. The upper
    // limit 1e12 leaves room for the 12-digit number, so it is not corrected.
    auto number = Defined<MValueNumber<double, double, 0, 0>>(R"(<value id="gain" min="-1000" max="1e12"/>)");
    auto percent = Defined<MValuePercents>(R"(<value id="mix"/>)");
    number->SetValue(123456789012.0);
    percent->SetValue(0.25);

    MXmlItem element("state");
    StoreInto(*number, element);
    StoreInto(*percent, element);
    const std::string text = ToText(element);
    // The stored form keeps ten significant digits, so the final 12 of the number is written as
    // 00. The percentage is stored as the fraction 0.25 and not as 25.
    EXPECT_NE(text.find("gain=\"123456789000\""), std::string::npos) << text;
    EXPECT_NE(text.find("mix=\"0.25\""), std::string::npos) << text;

    auto numberBack = Defined<MValueNumber<double, double, 0, 0>>(R"(<value id="gain" min="-1000" max="1e12"/>)");
    auto percentBack = Defined<MValuePercents>(R"(<value id="mix"/>)");
    auto parsed = ParseElement(text);
    RestoreFrom(*numberBack, *parsed);
    RestoreFrom(*percentBack, *parsed);
    // The comparison is with the rounded number, because the digits lost in writing cannot come
    // back.
    EXPECT_DOUBLE_EQ(numberBack->GetValue(), 123456789000.0);
    EXPECT_DOUBLE_EQ(percentBack->GetValue(), 0.25);
}

TEST(MValueTest, SingleAvailableValueUsesRatioZero)
{
    // Available values are addressed through index / (count - 1), which for one value would be 0 /
    // 0, so ratio 0 is used. Setting it reports no change because the number is already 5.
    MValueInt single(MTypeStorage<int, int>(5), 5, 5);
    EXPECT_EQ(single.GetAvailableValueCount(), 1);
    EXPECT_EQ(single.GetAvailableValueText(0), MStringT<60>("5"));
    EXPECT_FALSE(single.SetAvailableValue(0));

    MValueInt three(MTypeStorage<int, int>(0), 0, 2);
    EXPECT_EQ(three.GetAvailableValueText(2), MStringT<60>("2"));
    // Index 1 of three is ratio 1 / 2, and 0.5 * 2 gives the number 1.
    EXPECT_TRUE(three.SetAvailableValue(1));
    EXPECT_EQ(three.GetValue(), 1);
}
