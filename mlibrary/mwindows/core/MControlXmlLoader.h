#pragma once

// The control-definition loader: the one registry that maps the element names of GUI definitions
// to creators of layouts and controls, and (through its value half) the "type" names of value
// elements to creators of values.

#include "kernel/MList.h"
#include "kernel/MString.h"
#include "mwindows/values/MControlXmlLoaderValues.h"

#include <cstdint>
#include <memory>

class MControl;
class MXmlItem;

/**
 * The element registry: 32 buckets chosen by the low five bits of a name's key hash
 * (MGetStringHash, letter case ignored), each sorted by name under the case-insensitive string
 * comparison and searched by binary search; the value creators have their own eight buckets
 * (MControlXmlLoaderValues). Built once, on first use (Instance), and only read afterwards; no lock.
 *
 * Every control class of the toolkit has its name registered. A name whose class is not part of
 * the library yet has a creator that throws MException "Control "<name>" is not available yet.",
 * so a definition naming it fails plainly instead of losing the element.
 */
class MControlXmlLoader : public MControlXmlLoaderValues
{
public:
    /** Creates the layout or control of one element name. */
    class Creator
    {
    public:
        explicit Creator(const MStringT<60>& name) : Name(name) {}
        Creator(const Creator&) = delete;
        Creator& operator=(const Creator&) = delete;
        virtual ~Creator() = default;

        /**
         * Makes the layout or control for parent and loads it from element; inLayout says that the
         * element stands inside a layout element (a new control then joins parent's last layout).
         * Exceptions of the construction and of the definition propagate; what was made stays.
         */
        virtual void Create(MControl& parent, MXmlItem& element, char inLayout) = 0;

        /** The element name this creator answers to. */
        MStringT<60> Name;
    };

    /** Creates layouts of class T for the control being defined and hands the element's children on. */
    template <class T>
    class Layout : public Creator
    {
    public:
        using Creator::Creator;
        void Create(MControl& parent, MXmlItem& element, char inLayout) override;
    };

    /** Creates controls of class T under the control being defined (see MakeControl). */
    template <class T>
    class Control : public Creator
    {
    public:
        using Creator::Creator;
        void Create(MControl& parent, MXmlItem& element, char inLayout) override;
    };

    /** Registers the ten layout names, the 37 control names and the thirty value type names. */
    MControlXmlLoader();
    ~MControlXmlLoader() override;

    /** The process's registry, made on first use. */
    static MControlXmlLoader& Instance();

    template <class T>
    void RegisterLayout(const MStringT<60>& name)
    {
        Register(std::make_unique<Layout<T>>(name));
    }
    template <class T>
    void RegisterControl(const MStringT<60>& name)
    {
        Register(std::make_unique<Control<T>>(name));
    }
    /** Registers a name whose control class is not part of the library yet (its creator throws). */
    void RegisterPending(const MStringT<60>& name);
    /**
     * Puts control class T in place of a name registered as pending, for a library above the
     * toolkit that brings the class at start-up. False, and nothing changes, when the name is
     * not registered or already makes a real class.
     */
    template <class T>
    bool ReplacePendingControl(const MStringT<60>& name)
    {
        return ReplacePending(std::make_unique<Control<T>>(name));
    }

    /** The creator registered under the element's name, or null. Allocates nothing. */
    Creator* GetCreator(const MXmlItem& element) const;
    /** The creator registered under name, or null. */
    Creator* FindCreator(const MStringT<60>& name) const;

    /**
     * Creates, for each child of element in document order whose name is registered, its layout
     * or control for parent (unregistered names are skipped). Definitions nested deeper than
     * MaximalDepth controls and layouts throw MException "The control definition is nested more
     * than 256 levels deep." before the stack could run out.
     */
    static void CreateChildren(MControl& parent, MXmlItem& element, char inLayout);

    int GetCreatorCount() const noexcept { return CreatorCount; }
    /** The bucket of an element name: the low five bits of its key hash. */
    static int GetCreatorBucket(const MStringT<60>& name) noexcept;
    const MList<Creator>& GetCreatorBucketList(int bucket) const noexcept { return CreatorBuckets[bucket]; }

    /** The deepest nesting of definition elements that is built. */
    static constexpr int MaximalDepth = 256;

private:
    void Register(std::unique_ptr<Creator> creator);
    bool ReplacePending(std::unique_ptr<Creator> creator);
    /** Hands the new control to parent's last layout unless it became parent's client-layout control. */
    static void JoinLayout(MControl& parent, MControl& control, MXmlItem& element, char inLayout);

    MList<Creator> CreatorBuckets[32];
    std::int32_t CreatorCount = 0;
};

//==============================================================================
// Construction of the classes the creators make

/** The layout a creator makes for T (appended to owner's Layouts, which own it). */
template <class T>
T* MakeLayout(MControl& owner)
{
    return new T(owner);
}

/** The control a creator makes for T: a child of parent with an empty ID (its parent owns it). */
template <class T>
T* MakeControl(MControl& parent)
{
    return new T(parent, MStringT<60>());
}

template <class T>
void MControlXmlLoader::Layout<T>::Create(MControl& parent, MXmlItem& element, char)
{
    T* layout = MakeLayout<T>(parent);
    layout->LoadDefinition(element);
    CreateChildren(parent, element, 1);
}

template <class T>
void MControlXmlLoader::Control<T>::Create(MControl& parent, MXmlItem& element, char inLayout)
{
    T* control = MakeControl<T>(parent);
    control->LoadDefinition(element);
    JoinLayout(parent, *control, element, inLayout);
}
