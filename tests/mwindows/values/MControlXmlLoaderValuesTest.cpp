/*
 * Checks how the registry turns the type attribute of an XML value element into an object of the
 * matching class. Names are spread over eight buckets by their hash, each bucket stays sorted, and
 * lookup ignores letter case. Tests on the fixture start with the standard types registered and go
 * from element text through Create to the finished value. The others look at the hash alone or
 * fill an empty registry themselves, which lets them steer nine names into one bucket.
 */
#include "mwindows/values/MControlXmlLoaderValues.h"

#include "kernel/MException.h"
#include "kernel/MStringAndHash.h"
#include "mwindows/values/MValueEnum.h"
#include "mwindows/values/MValueNumber.h"
#include "mwindows/values/MValueUnits.h"
#include "ValueTestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <typeinfo>
#include <vector>

using namespace ValueTestSupport;

namespace
{
// A value type that records nothing: enough to test registration.
class Probe : public MValueNumber<int, int, 1, 0>
{
};

// Null means that the type is unknown or empty. A missing type attribute comes out as an
// MException instead, so a test has to treat the two failures differently.
std::unique_ptr<MValue> Create(MControlXmlLoaderValues& registry, const std::string& element)
{
    return registry.CreateValue(*ParseElement(element));
}

// GoogleTest builds a new fixture object for each test, so every test starts with its own freshly
// filled registry.
struct StandardRegistry : ::testing::Test
{
    StandardRegistry() { Registry.RegisterStandardValueTypes(); }
    MControlXmlLoaderValues Registry;
};
} // namespace

TEST(MControlXmlLoaderValuesTest, BucketsComeFromTheKeyHash)
{
    // The hash is pinned because the bucket follows from it: 0xca2e9442 modulo 8 is 2, the bucket
    // expected for "a" on the next line.
    EXPECT_EQ(MGetStringHash(MStringT<60>("a")), 0xca2e9442u);
    EXPECT_EQ(MControlXmlLoaderValues::GetValueBucket("a"), 2);
    // Both spellings must land in one bucket, or a lookup that ignores case would search the wrong
    // one.
    EXPECT_EQ(MControlXmlLoaderValues::GetValueBucket("INT16"), MControlXmlLoaderValues::GetValueBucket("int16"));
}

TEST_F(StandardRegistry, EveryTypeNameCreatesItsClass)
{
    const struct
    {
        const char* Type;
        // A type_info cannot be copied, so the row holds a reference; the object that typeid
        // yields lives until the program ends.
        const std::type_info& Class;
        // Whether the value counts as set right after creation from an element with only id and
        // type. It is true for the integer rows and the MValueEnumT rows.
        bool ValueSet;
    } cases[] = {
        {"int", typeid(MValueNumber<int, int, 1, 0>), true},
        {"INT32", typeid(MValueNumber<int, int, 1, 0>), true},
        {"int64", typeid(MValueNumber<long long, long long, 1, 0>), true},
        {"int16", typeid(MValueNumber<short, int, 1, 0>), true},
        {"float", typeid(MValueNumber<float, double, 0, 0>), false},
        {"double", typeid(MValueNumber<double, double, 0, 0>), false},
        {"stepdouble", typeid(MValueStepDouble), false},
        {"percents", typeid(MValuePercents), false},
        {"signalgeneratorshape", typeid(MValueSignalGeneratorShape), false},
        {"frequency", typeid(MValueScaleLogT<MValueFrequencyLinear>), false},
        {"frequencylog", typeid(MValueFrequencyLog), false},
        {"frequencylinear", typeid(MValueFrequencyLinear), false},
        {"volume", typeid(MValueVolume), false},
        {"panorama", typeid(MValuePanorama), false},
        {"pitch", typeid(MValuePitch), false},
        {"timems", typeid(MValueTimeMS), false},
        {"stdicon", typeid(MValueEnumT<MStdIcon::Enum>), true},
        {"stdbitmap", typeid(MValueEnumT<MStdBitmap::Enum>), true},
        {"stdcursor", typeid(MValueEnumT<MStdCursor::Enum>), true},
        {"stdfont", typeid(MValueEnumT<MStdFont::Enum>), true},
        {"stdcolor", typeid(MValueEnumT<MStdColor::Enum>), true},
        {"horizontalobjectlayout", typeid(MValueEnumT<MHorizontalObjectLayout::Enum>), true},
        {"verticalobjectlayout", typeid(MValueEnumT<MVerticalObjectLayout::Enum>), true},
        {"language", typeid(MValueEnumT<MLocale::Language::Enum>), true},
        {"country", typeid(MValueEnumT<MLocale::Country::Enum>), true},
        {"threadpriority", typeid(MValueEnumT<MThread::Priority::Value>), true},
        {"controltype", typeid(MValueEnumT<MControlType::Enum>), true},
        {"captiontype", typeid(MValueEnumT<MCaptionType::Enum>), true},
        {"modalvalue", typeid(MValueEnumT<MModalValue::Enum>), true},
        {"CheckBoxState", typeid(MValueEnumT<MCheckBoxState::Enum>), true},
    };
    // The table has 30 rows with distinct names, so an equal count shows that no registered name
    // is left out of it.
    EXPECT_EQ(Registry.GetValueCreatorCount(), 30);
    for (const auto& c : cases)
    {
        const auto value = Create(Registry, std::string("<value id=\"v\" type=\"") + c.Type + "\"/>");
        // ASSERT leaves the test here on null, before the pointer is dereferenced below.
        ASSERT_NE(value, nullptr) << c.Type;
        EXPECT_EQ(typeid(*value), c.Class) << c.Type;
        EXPECT_EQ(value->GetIdentifier(), MStringT<60>("v"));
        EXPECT_EQ(value->IsValueSet(), c.ValueSet) << c.Type;
    }
    // No bucket holds more than seven names, and every bucket stays sorted.
    for (int bucket = 0; bucket < 8; ++bucket)
    {
        const auto& creators = Registry.GetValueCreatorBucket(bucket);
        EXPECT_LE(creators.Count, 7);
        // Each name is compared with its left neighbour. Strictly less also rules out equal names,
        // and a bucket with no or one entry passes without a comparison.
        for (int i = 1; i < creators.Count; ++i)
            EXPECT_LT(CompareStrings(creators[i - 1]->Name, 0, creators[i]->Name, 0, INT_MAX), 0);
    }
}

TEST_F(StandardRegistry, UnknownMissingAndEmptyTypes)
{
    EXPECT_EQ(Create(Registry, R"(<value type="button"/>)"), nullptr);
    EXPECT_EQ(Create(Registry, R"(<value type=""/>)"), nullptr);
    // The space makes this another name: it is neither cut down to "int" nor joined to "int32".
    EXPECT_EQ(Create(Registry, R"(<value type="int 32"/>)"), nullptr);
    try
    {
        Create(Registry, R"(<value min="0"/>)");
        // Reached only when creation did not throw; without it the test would pass silently in
        // that case.
        ADD_FAILURE() << "a value without type was created";
    }
    catch (MException& e)
    {
        EXPECT_EQ(e.GetMessage(), MStringT<60>("Could not find required attribute (type)."));
    }
}

TEST_F(StandardRegistry, StartingSettingsOfSomeTypes)
{
    auto frequency = Create(Registry, R"(<value type="frequency"/>)");
    auto& logFrequency = dynamic_cast<MValueScaleLogT<MValueFrequencyLinear>&>(*frequency);
    EXPECT_EQ(logFrequency.GetValue(), 20);
    // The default reads 0 while the value is 20, so IsDefault is false. SetDefault does not bring
    // the value to 0 either: it stays at 20.
    EXPECT_EQ(logFrequency.GetDefaultValue(), 0);
    EXPECT_FALSE(logFrequency.IsDefault());
    logFrequency.SetDefault();
    EXPECT_EQ(logFrequency.GetValue(), 20);

    auto pitch = Create(Registry, R"(<value type="pitch"/>)");
    EXPECT_EQ(Text(pitch->GetText()), "0");
    auto& pitchNumber = dynamic_cast<MValuePitch&>(*pitch);
    EXPECT_EQ(pitchNumber.GetLower(), -12);
    EXPECT_EQ(pitchNumber.GetUpper(), 12);

    auto shape = Create(Registry, R"(<value type="signalgeneratorshape"/>)");
    EXPECT_EQ(dynamic_cast<MValueSignalGeneratorShape&>(*shape).GetValue(), 5);

    // The value 9 lies above the maximum 5, so the created number holds 5.
    auto defined = Create(Registry, R"(<value type="int16" min="-5" max="5" value="9"/>)");
    using Int16 = MValueNumber<short, int, 1, 0>;
    EXPECT_EQ(dynamic_cast<Int16&>(*defined).GetValue(), 5);
}

TEST(MControlXmlLoaderValuesTest, NinthNameInABucketGoesByBinarySearch)
{
    // Nine names of one bucket, registered out of order.
    const int bucket = MControlXmlLoaderValues::GetValueBucket("n0");
    std::vector<std::string> names;
    // The loop runs until nine names share the bucket, however many candidates that takes. The
    // first hit is "n0" itself, because its own bucket is the one looked for.
    for (int i = 0; names.size() < 9; ++i)
    {
        const std::string name = "n" + std::to_string(i);
        if (MControlXmlLoaderValues::GetValueBucket(MStringT<60>(name.c_str())) == bucket)
            names.push_back(name);
    }
    MControlXmlLoaderValues registry;
    // Eight indexes are listed and 4 is held back, so the line after the loop adds the ninth name
    // to a bucket that already has eight.
    for (int order : {7, 1, 5, 3, 0, 6, 2, 8})
        registry.RegisterValue<Probe>(MStringT<60>(names[order].c_str()));
    registry.RegisterValue<Probe>(MStringT<60>(names[4].c_str()));
    const auto& creators = registry.GetValueCreatorBucket(bucket);
    // The loop below reads entries up to index 8, so a wrong count must end the test here.
    ASSERT_EQ(creators.Count, 9);
    for (int i = 1; i < 9; ++i)
        EXPECT_LT(CompareStrings(creators[i - 1]->Name, 0, creators[i]->Name, 0, INT_MAX), 0);
    for (const std::string& name : names)
    {
        EXPECT_NE(registry.FindValueCreator(MStringT<60>(name.c_str())), nullptr) << name;
        // Only the first character has a case, since the rest are digits; "n12" becomes "N12".
        const std::string upper = "N" + name.substr(1);
        EXPECT_NE(registry.FindValueCreator(MStringT<60>(upper.c_str())), nullptr) << upper;
    }
    // The common prefix of all nine names is not a name itself and must not match one.
    EXPECT_EQ(registry.FindValueCreator("n"), nullptr);
    EXPECT_EQ(registry.GetValueCreatorCount(), 9);
}
