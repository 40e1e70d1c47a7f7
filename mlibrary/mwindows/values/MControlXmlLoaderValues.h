#pragma once

// The value half of the control-definition loader: the creators of the value types that value
// elements of control definitions name in their "type" attribute.

#include "kernel/MKernelForward.h"
#include "kernel/MList.h"
#include "kernel/MString.h"
#include "mwindows/values/MValue.h"

#include <cstdint>
#include <memory>

/**
 * The registry of value type names and their creators: eight buckets, chosen by the low three bits
 * of a name's key hash (MGetStringHash, which ignores letter case), each kept sorted by name under
 * the case-insensitive string comparison and searched by binary search.
 *
 * The control-definition loader derives from this class, so its value creators are reached as
 * MControlXmlLoader::ValueCreator, MControlXmlLoader::Value<T>, RegisterValue<T> and CreateValue.
 * The loader's constructor registers its layouts and controls, then calls
 * RegisterStandardValueTypes. The registry is filled once and only read afterwards; it has no lock.
 */
class MControlXmlLoaderValues
{
public:
    /** Creates the value of one type name. */
    class ValueCreator
    {
    public:
        explicit ValueCreator(const MStringT<60>& name) : Name(name) {}
        ValueCreator(const ValueCreator&) = delete;
        ValueCreator& operator=(const ValueCreator&) = delete;
        virtual ~ValueCreator() = default;

        /** A new value defined by its element (the value's LoadDefinition reads it). */
        virtual std::unique_ptr<MValue> Create(MXmlItem& element) = 0;

        /** The type name this creator answers to. */
        MStringT<60> Name;
    };

    /** The creator of values of class T: T with its own starting settings, then T::LoadDefinition(element). */
    template <class T>
    class Value : public ValueCreator
    {
    public:
        using ValueCreator::ValueCreator;

        std::unique_ptr<MValue> Create(MXmlItem& element) override
        {
            auto value = std::make_unique<T>();
            value->LoadDefinition(element);
            return value;
        }
    };

    /** An empty registry. */
    MControlXmlLoaderValues() = default;
    MControlXmlLoaderValues(const MControlXmlLoaderValues&) = delete;
    MControlXmlLoaderValues& operator=(const MControlXmlLoaderValues&) = delete;
    virtual ~MControlXmlLoaderValues();

    /** Registers a creator of T under `name` at its sorted place in its bucket. */
    template <class T>
    void RegisterValue(const MStringT<60>& name)
    {
        Register(std::make_unique<Value<T>>(name));
    }

    /** Registers the thirty value type names of control definitions, in their order ("int" … "checkboxstate"). */
    void RegisterStandardValueTypes();

    /**
     * The value that the element's "type" attribute names, defined by the element, or null for a
     * name that no creator answers to (letter case is ignored). The caller owns the value. Throws
     * MException "Could not find required attribute (type)." when the element has no "type".
     */
    std::unique_ptr<MValue> CreateValue(MXmlItem& element);

    /** The creator registered under `name`, or null. */
    ValueCreator* FindValueCreator(const MStringT<60>& name) const;

    /** The number of registered value creators. */
    int GetValueCreatorCount() const noexcept { return ValueCreatorCount; }

    /** The bucket of a type name: the low three bits of its key hash. */
    static int GetValueBucket(const MStringT<60>& name) noexcept;

    /** The creators of one bucket (0 to 7), in name order. */
    const MList<ValueCreator>& GetValueCreatorBucket(int bucket) const noexcept { return ValueCreatorBuckets[bucket]; }

private:
    void Register(std::unique_ptr<ValueCreator> creator);

    MList<ValueCreator> ValueCreatorBuckets[8];
    int32_t ValueCreatorCount = 0;
};
