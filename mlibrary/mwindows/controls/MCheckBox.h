#pragma once

#include "kernel/MEvent.h"
#include "kernel/MString.h"
#include "mwindows/core/MContent.h"
#include "mwindows/core/MControlContent.h"
#include "mwindows/values/MTypeStorage.h"

#include <cstdint>
#include <vector>

class MCheckBoxGroup;

//==============================================================================
// MCheckBox
//==============================================================================

/**
 * A content beside a two- or three-state check mark over a char: the box's own or a caller's
 * (a setting bound directly). Check values: 0 off, 1 on, 2 grayed. The box acts on the left
 * press and on Return and runs its change event at once; a right click opens the menu with
 * "Default value" and "Help" or resets the box, as the "RightClickDefault" setting decides.
 * Saved under "check". In an MCheckBoxGroup exactly the selected member is checked.
 * GUI thread only.
 */
class MCheckBox : public MControlContent
{
public:
    /** Bits of BoxFlags. */
    enum BoxFlagBits : std::uint8_t
    {
        /** Painted as a radio button ("radiobutton"). */
        Radio = 1,
        /** Clicks cycle off, on, grayed ("threestate"). */
        ThreeState = 2,
    };

    /**
     * A box showing content over check: a bound storage binds the box to the caller's char
     * (which must outlive the binding), one with a value copies it into the box's own char, an
     * empty one keeps the own char (0). The value is normalised (negative: 1, 2 and above: 2)
     * and becomes the default state.
     */
    MCheckBox(MControl& parent, const MStringT<60>& name, const MContent& content,
              const MTypeStorage<char, char>& check = MTypeStorage<char, char>());
    /** Leaves its group. */
    ~MCheckBox() override;

    /** The check value. */
    char GetCheck() const noexcept { return Check.Get(); }
    /**
     * Takes the storage as the constructor does. When binding and value are unchanged nothing
     * happens; otherwise the box repaints and, in a group, becomes the checked member. Raises no event.
     */
    void SetCheck(const MTypeStorage<char, char>& check);
    /**
     * The owner's mark for the state (0 unchecked, 1 checked, 2 grayed), null when none is set;
     * throws MException for another state.
     */
    MContent* GetImage(int state);
    /** The next value of the cycle, then the change event (also when nothing changed). */
    void Click(const MVector2DT<int>& position);
    /** With a right-click event: the menu or the reset, as "RightClickDefault" says; without: the reset. */
    void Default(const MSystemEventParams* event);
    /** Shows the menu "Default value" (and "Help" for a box with help) at the pointer. */
    void DefaultMenu();
    /** The menu's item event: 1 resets the box, 2 opens its help. */
    void OnDefaultMenuHandler(MOnNotifyParams& params);

    //==========================================================================
    // MControlContent

    /** Content attributes, then "threestate", "default", "check", "radiobutton". */
    void LoadDefinition(MXmlItem& item) override;
    int Event(const MSystemEventParams& event) override;
    /** The link cursor. */
    MStdCursor::Enum GetCursor(MVector2DT<int> position, MCursor** cursor) override;
    /** "check" as a 32-bit number; true. */
    bool SaveState(MXmlItem& item) override;
    /** "check" (the default state when absent), normalised, without repaint or event. */
    void LoadState(MXmlItem& item) override;
    /** The default state, without repaint or event. */
    void SetDefaultState() override;

    //==========================================================================
    // Data

    MTypeStorage<char, char> Check;
    /** The group the box belongs to; null when none. */
    MCheckBoxGroup* Group = nullptr;
    /** Marks the owner may set in place of the style's; shown when the matching Has... flag is set. */
    MContent CheckedImage;
    MContent UncheckedImage;
    MContent GrayedImage;
    char HasCheckedImage = 0;
    char HasUncheckedImage = 0;
    char HasGrayedImage = 0;
    std::uint8_t BoxFlags = 0;
    int DefaultState = 0;

private:
    friend class MCheckBoxGroup;
    /** Writes the value through the current binding; repaint and group handling when it changed. */
    void ApplyCheck(char value);
    /** The box repaints and, in a group, becomes the checked member. */
    void AfterCheckChanged();
    /** Back to the default state: repaint, group, change event, refresh; nothing when it holds it. */
    void Reset();
};

//==============================================================================
// MCheckBoxGroup
//==============================================================================

/**
 * Check boxes of which exactly the selected one is checked (radio behaviour). The group does not
 * own its members; a member that is destroyed leaves it, and a group that is destroyed lets go
 * of its members.
 */
class MCheckBoxGroup
{
public:
    MCheckBoxGroup() = default;
    MCheckBoxGroup(const MCheckBoxGroup&) = delete;
    MCheckBoxGroup& operator=(const MCheckBoxGroup&) = delete;
    ~MCheckBoxGroup();

    /**
     * Adds the box: with a selection already, the box is unchecked (without repaint); otherwise
     * a checked box becomes the selection.
     */
    void Add(MCheckBox& box);
    /** The checked member; null when none. */
    MCheckBox* GetSelection() const noexcept { return Selection; }
    const std::vector<MCheckBox*>& GetMembers() const noexcept { return Members; }

private:
    friend class MCheckBox;
    /** Checks box and unchecks the others, repainting each member that changes. */
    void Select(MCheckBox& box);
    void Remove(MCheckBox& box) noexcept;

    std::vector<MCheckBox*> Members;
    MCheckBox* Selection = nullptr;
};
