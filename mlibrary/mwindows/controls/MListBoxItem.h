#pragma once

#include "kernel/MColor.h"
#include "kernel/MList.h"
#include "kernel/MString.h"
#include "graphics/MRect.h"
#include "graphics/MStyleEnums.h"
#include "mwindows/core/MContent.h"
#include "mwindows/values/MTypeStorage.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>

class MDrawer;
class MListBox;
class MXmlItem;

//==============================================================================
// The items of list boxes and the providers that serve them. A list box holds no items itself:
// it asks its provider for the count and the item at an index, and each item for its state,
// height, content and reactions.
//==============================================================================

/**
 * One item of a list box. The list box passes itself to every call that needs it; an item never
 * refers back to its list box. GUI thread only.
 */
class MListBoxItem
{
public:
    MListBoxItem() noexcept = default;
    MListBoxItem(const MListBoxItem&) = delete;
    MListBoxItem& operator=(const MListBoxItem&) = delete;
    virtual ~MListBoxItem() = default;

    /** Check value (lowest two bits), Enabled, Selected, Open and HasCheckBox (MListItemState). */
    virtual MListItemState::Set GetState() const = 0;
    virtual bool HasCheckBox() const = 0;
    virtual void SetHasCheckBox(char has) = 0;
    /** 0 unchecked, 1 checked, 2 the third state. */
    virtual int GetCheck() const = 0;
    virtual void SetCheck(int check) = 0;
    virtual bool IsEnabled() const = 0;
    virtual void SetEnabled(char enabled) = 0;
    virtual bool IsSelected() const = 0;
    virtual void SetSelected(char selected) = 0;
    virtual bool IsMovable() { return true; }
    virtual bool IsDraggable() { return true; }
    /** The height in pixels for a width (below 1: the content's minimal height). */
    virtual int GetItemHeight(MListBox& box, int width, MListItemState::Set state) = 0;
    virtual MContent GetContent(MListBox& box, MListItemState::Set state) = 0;
    /**
     * The item may choose its own background: a fill and a frame colour (the list box passes
     * both transparent and paints each whose alpha is above 0); the rectangle may be changed.
     * True when the item chose; false by default with the colours untouched.
     */
    virtual bool GetColors(MListBox& box, MListItemState::Set state, MRectT<int>& rect, MColor& fill, MColor& frame);
    /** Paints the item completely itself when it answers true; false by default. */
    virtual bool Paint(MListBox& box, MDrawer& drawer, MRectT<int> rect, MControlState::Set state, int index);
    /** Whether the items of the list have IDs (the first item decides for the whole list). */
    virtual bool CanGenerateID() const { return false; }
    /** The text under which the item is saved in the list box's state; empty: not saved. */
    virtual MStringT<60> GetItemID() const { return MStringT<60>(); }
    virtual bool ProcessLClick(MListBox&) { return false; }
    virtual bool ProcessLDblClick(MListBox&) { return false; }
    virtual bool ProcessRClick(MListBox&) { return false; }
    virtual int Compare(const MStringT<60>&) const { return 0; }
    virtual int Compare(const MListBoxItem&) const { return 0; }
};

/** An item whose check value, enabled, selected, open and check-box flags are fields. */
class MListBoxItemWithFeatures : public MListBoxItem
{
public:
    MListItemState::Set GetState() const override;
    bool HasCheckBox() const override { return HasCheck; }
    void SetHasCheckBox(char has) override { HasCheck = has != 0; }
    int GetCheck() const override { return Check; }
    void SetCheck(int check) override { Check = static_cast<std::int8_t>(check); }
    bool IsEnabled() const override { return Enabled; }
    void SetEnabled(char enabled) override { Enabled = enabled != 0; }
    bool IsSelected() const override { return Selected; }
    void SetSelected(char selected) override { Selected = selected != 0; }

    std::int8_t Check = 0;
    bool Enabled = true;
    bool Selected = false;
    /** A tree node shows its children; no operation of the item changes it. */
    bool Open = false;
    bool HasCheck = true;
};

/**
 * An item whose check may write straight into a char of its owner: bind CheckStorage to the
 * owner's char (which must outlive the item) and checking the item sets it to 1, unchecking to 0.
 */
class MListBoxItemWithFeaturesAndCheckStorage : public MListBoxItemWithFeatures
{
public:
    /** Stores the check, marks the storage set and writes (check != 0) into the char in use. */
    void SetCheck(int check) override;

    MTypeStorage<char, char> CheckStorage;
};

/**
 * Data an owner attaches to an item: nothing, a value or pointer the item does not own, or an
 * object it deletes with itself when Owns is set. The list box never reads it.
 */
class MListItemOwnerData
{
public:
    enum Kind : std::uint8_t
    {
        Empty = 0,
        Plain = 1,
        Object = 2,
    };

    MListItemOwnerData() noexcept = default;
    MListItemOwnerData(const MListItemOwnerData&) = delete;
    MListItemOwnerData& operator=(const MListItemOwnerData&) = delete;
    ~MListItemOwnerData() { Clear(); }

    void SetValue(std::intptr_t value) noexcept
    {
        Clear();
        What = Plain;
        Value = value;
    }
    /** Takes the object (deleted with the item). */
    template <class T>
    void SetObject(std::unique_ptr<T> object)
    {
        Clear();
        What = Object;
        Owned = std::unique_ptr<Holder>(new HolderOf<T>(std::move(object)));
    }
    std::intptr_t GetValue() const noexcept { return What == Plain ? Value : 0; }
    Kind GetKind() const noexcept { return What; }
    void Clear() noexcept
    {
        Owned.reset();
        What = Empty;
        Value = 0;
    }

private:
    struct Holder
    {
        virtual ~Holder() = default;
    };
    template <class T>
    struct HolderOf final : Holder
    {
        explicit HolderOf(std::unique_ptr<T> object) : Object(std::move(object)) {}
        std::unique_ptr<T> Object;
    };

    Kind What = Empty;
    std::intptr_t Value = 0;
    std::unique_ptr<Holder> Owned;
};

/**
 * An item showing a content (left-aligned, vertically centred, one line). Its ID is the
 * content's text.
 */
class MListBoxContentItem : public MListBoxItemWithFeatures
{
public:
    MListBoxContentItem();

    /** The content's attributes, then "check", "hascheckbox", "enabled" and "selected". */
    void LoadDefinition(MXmlItem& element);

    int GetItemHeight(MListBox& box, int width, MListItemState::Set state) override;
    /** A handle sharing the item's content. */
    MContent GetContent(MListBox& box, MListItemState::Set state) override;
    bool CanGenerateID() const override { return true; }
    MStringT<60> GetItemID() const override;
    int Compare(const MStringT<60>& text) const override;
    /** Compares the content texts; the other item must be a content item. */
    int Compare(const MListBoxItem& other) const override;

    MContent Content;
    MListItemOwnerData OwnerData[2];
    MStringT<60> OwnerText;
};

/** An item showing a text on one line; checking it may write into an owner's char. */
class MListBoxStringItem : public MListBoxItemWithFeaturesAndCheckStorage
{
public:
    explicit MListBoxStringItem(const MStringT<60>& text);

    int GetItemHeight(MListBox& box, int width, MListItemState::Set state) override;
    /** A new one-line content of the text. */
    MContent GetContent(MListBox& box, MListItemState::Set state) override;
    bool CanGenerateID() const override { return true; }
    MStringT<60> GetItemID() const override { return Text; }
    int Compare(const MStringT<60>& text) const override;
    /** Compares the texts; the other item must be a string item. */
    int Compare(const MListBoxItem& other) const override;

    MStringT<60> Text;
    MListItemOwnerData OwnerData;
};

/**
 * The height of content for a list box (below width 1: its minimal height), measured in the list
 * box's style and state.
 */
int MMeasureListItemContent(MListBox& box, const MContent& content, int width);

//==============================================================================
// Providers
//==============================================================================

/**
 * What a list box asks for its items. GetItem is only called with 0 … GetCount() − 1.
 * UpdateProvider runs at the start of the list box's Actualise and Paint and before items are
 * measured, so a provider deriving its items from other data refreshes them there.
 */
class MListBoxItemProvider
{
public:
    MListBoxItemProvider() noexcept = default;
    MListBoxItemProvider(const MListBoxItemProvider&) = delete;
    MListBoxItemProvider& operator=(const MListBoxItemProvider&) = delete;
    virtual ~MListBoxItemProvider() = default;

    virtual void UpdateProvider() {}
    virtual int GetCount() = 0;
    virtual MListBoxItem* GetItem(int index) = 0;
    /** The index of that very item object; −1 when absent. */
    virtual int GetIndexOf(MListBoxItem& item) = 0;
    virtual bool IsMovable(int index) { return GetItem(index)->IsMovable(); }
    virtual bool IsDraggable(int index) { return GetItem(index)->IsDraggable(); }
    /**
     * Moves the item at from to to (both held to the list), the items between shifting one
     * place toward from. Returns to as requested, not as held: callers pass indexes of
     * existing items and never index with the result.
     */
    virtual int Move(int from, int to) = 0;
};

/**
 * The provider over a list of owned item pointers (MList<Item>). Item is an MListBoxItem, or a
 * class that has MListBoxItem as a further base (menu items). With OwnsList the provider deletes
 * every item and the list when it is destroyed.
 */
template <class L>
class MListBoxItemProvider_FromList : public MListBoxItemProvider
{
public:
    using Item = std::remove_pointer_t<std::remove_reference_t<decltype(std::declval<L&>()[0])>>;

    explicit MListBoxItemProvider_FromList(L* list = nullptr, bool ownsList = false) noexcept
        : List(list), OwnsList(ownsList)
    {
    }
    ~MListBoxItemProvider_FromList() override
    {
        if (OwnsList)
            delete List;
    }

    int GetCount() override { return List != nullptr ? List->Count : 0; }
    MListBoxItem* GetItem(int index) override { return static_cast<MListBoxItem*>((*List)[index]); }
    int GetIndexOf(MListBoxItem& item) override
    {
        if (List == nullptr)
            return -1;
        for (int index = 0; index < List->Count; ++index)
            if (static_cast<MListBoxItem*>((*List)[index]) == &item)
                return index;
        return -1;
    }
    int Move(int from, int to) override
    {
        const int count = GetCount();
        if (from == to || count < 1)
            return to;
        const int source = from < 0 ? 0 : (from >= count ? count - 1 : from);
        const int target = to < 0 ? 0 : (to >= count ? count - 1 : to);
        if (source != target)
        {
            auto* slots = List->Items;
            auto* const moving = slots[source];
            // The slots between shift by one toward the source: the pointers move, nothing is copied or freed.
            if (source < target)
                std::memmove(slots + source, slots + source + 1, sizeof(*slots) * static_cast<std::size_t>(target - source));
            else
                std::memmove(slots + target + 1, slots + target, sizeof(*slots) * static_cast<std::size_t>(source - target));
            slots[target] = moving;
        }
        return to;
    }

    L* List;
    bool OwnsList;
};
