/*
 * Finds the value types of control definitions by name and builds values from their XML elements.
 * Registration hands a creator to one of eight buckets, picked by the hash of its name, and
 * inserts it in name order; a lookup computes the same hash and searches that one bucket.
 * CreateValue ties this together: it reads the type name from the element, looks up the creator
 * and lets it build the value.
 */
#include "mwindows/values/MControlXmlLoaderValues.h"

#include "kernel/MAlgorithms.h"
#include "kernel/MLocale.h"
#include "kernel/MStringAndHash.h"
#include "kernel/MThread.h"
#include "kernel/MXmlItem.h"
#include "mwindows/values/MValueEnum.h"
#include "mwindows/values/MValueNumber.h"
#include "mwindows/values/MValueUnits.h"

#include <climits>

namespace
{
/** Compares the name of a bucket's creator with a name (case-insensitive, whole texts). */
struct NameComparator
{
    const MList<MControlXmlLoaderValues::ValueCreator>& Bucket;

    int Compare(int index, const MStringT<60>& name) const
    {
        return CompareStrings(Bucket[index]->Name, 0, name, 0, INT_MAX);
    }
    // Lets a whole creator be placed by its name. Going through the overload above keeps the
    // insertion order identical to the order the binary search relies on.
    int Compare(int index, MControlXmlLoaderValues::ValueCreator* const& creator) const
    {
        return Compare(index, creator->Name);
    }
};
} // namespace

MControlXmlLoaderValues::~MControlXmlLoaderValues() = default;

int MControlXmlLoaderValues::GetValueBucket(const MStringT<60>& name) noexcept
{
    // The mask keeps the result within 0 to 7, the valid indices of the bucket array: a hash of 13
    // (binary 1101) gives bucket 5.
    return static_cast<int>(MGetStringHash(name) & 7);
}

void MControlXmlLoaderValues::Register(std::unique_ptr<ValueCreator> creator)
{
    // The name has to be read before release() below, which leaves `creator` null.
    MList<ValueCreator>& bucket = ValueCreatorBuckets[GetValueBucket(creator->Name)];
    // The bucket owns the creator from here on, also when growing it fails.
    ValueCreator* const owned = creator.release();
    bucket.InsertSorted(owned, NameComparator{bucket});
    // Reached only when the insertion did not throw, so a failed registration is not counted.
    ++ValueCreatorCount;
}

MControlXmlLoaderValues::ValueCreator* MControlXmlLoaderValues::FindValueCreator(const MStringT<60>& name) const
{
    const MList<ValueCreator>& bucket = ValueCreatorBuckets[GetValueBucket(name)];
    // The upper bound is the last index, so an empty bucket passes -1 and has nothing to search. A
    // negative result means that no creator has the name.
    const int index = MAlgorithms::BinarySearch<1>(0, bucket.Count - 1, NameComparator{bucket}, name);
    return index < 0 ? nullptr : bucket[index];
}

std::unique_ptr<MValue> MControlXmlLoaderValues::CreateValue(MXmlItem& element)
{
    const MStringT<60> type = element.GetExistingAttribute("type").GetString();
    ValueCreator* creator = FindValueCreator(type);
    if (creator == nullptr)
        return nullptr;
    return creator->Create(element);
}

void MControlXmlLoaderValues::RegisterStandardValueTypes()
{
    // "int" and "int32" are two entries with a creator each, and both build the same class.
    RegisterValue<MValueNumber<int, int, 1, 0>>("int");
    RegisterValue<MValueNumber<int, int, 1, 0>>("int32");
    RegisterValue<MValueNumber<long long, long long, 1, 0>>("int64");
    RegisterValue<MValueNumber<short, int, 1, 0>>("int16");
    RegisterValue<MValueNumber<float, double, 0, 0>>("float");
    RegisterValue<MValueNumber<double, double, 0, 0>>("double");
    RegisterValue<MValueStepDouble>("stepdouble");
    RegisterValue<MValuePercents>("percents");
    RegisterValue<MValueSignalGeneratorShape>("signalgeneratorshape");
    RegisterValue<MValueScaleLogT<MValueFrequencyLinear>>("frequency");
    RegisterValue<MValueFrequencyLog>("frequencylog");
    RegisterValue<MValueFrequencyLinear>("frequencylinear");
    RegisterValue<MValueVolume>("volume");
    RegisterValue<MValuePanorama>("panorama");
    RegisterValue<MValuePitch>("pitch");
    RegisterValue<MValueTimeMS>("timems");
    RegisterValue<MValueEnumT<MStdIcon::Enum>>("stdicon");
    RegisterValue<MValueEnumT<MStdBitmap::Enum>>("stdbitmap");
    RegisterValue<MValueEnumT<MStdCursor::Enum>>("stdcursor");
    RegisterValue<MValueEnumT<MStdFont::Enum>>("stdfont");
    RegisterValue<MValueEnumT<MStdColor::Enum>>("stdcolor");
    RegisterValue<MValueEnumT<MHorizontalObjectLayout::Enum>>("horizontalobjectlayout");
    RegisterValue<MValueEnumT<MVerticalObjectLayout::Enum>>("verticalobjectlayout");
    RegisterValue<MValueEnumT<MLocale::Language::Enum>>("language");
    RegisterValue<MValueEnumT<MLocale::Country::Enum>>("country");
    RegisterValue<MValueEnumT<MThread::Priority::Value>>("threadpriority");
    RegisterValue<MValueEnumT<MControlType::Enum>>("controltype");
    RegisterValue<MValueEnumT<MCaptionType::Enum>>("captiontype");
    RegisterValue<MValueEnumT<MModalValue::Enum>>("modalvalue");
    RegisterValue<MValueEnumT<MCheckBoxState::Enum>>("checkboxstate");
}
