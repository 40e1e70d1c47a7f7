#pragma once

#include "kernel/MCharFilter.h"
#include "kernel/MEvent.h"
#include "kernel/MString.h"
#include "graphics/MAlphaMask.h"
#include "mwindows/controls/MCheckBox.h"
#include "mwindows/core/MControl.h"

class MEdit;
class MLayout;

//==============================================================================
// MKeyboardControl: the on-screen keyboard, a panel of mouse-operated keys that types into an
// edit by sending it the character and key events the real keyboard would.
//==============================================================================

/**
 * Keys for letters, digits and symbols, a space bar, Backspace and Delete and, for multi-line
 * text, Tab and Enter. The panels shown follow the character filter's mask: bit 0 or 3 letters,
 * bit 1 digits, bits 1, 2 and 4 together the symbols; a key whose character the filter refuses
 * is disabled. Every key is a button carrying its code under tag 0. Letters are typed as
 * capitals at the start of a sentence (auto capitals), always (caps lock) or never. GUI thread
 * only.
 */
class MKeyboardControl : public MControl
{
public:
    /** Tag of a key button under which its character or key code is kept. */
    static constexpr std::uint32_t KeyCodeTag = 0;

    /** A keyboard for the filter (null: every character), with Tab and Enter when multiLine is set. */
    MKeyboardControl(MControl& parent, const MStringT<60>& name, const MCharFilter::Interface* filter, char multiLine);
    ~MKeyboardControl() override;

    /** Adds a row of character keys between the borders x1 and x2 to the panel. */
    void CreateButtonLine(MControl& panel, const MStringT<60>& characters, const MCharFilter::Interface* filter, int x1,
                          int x2);
    /** The character keys and the space bar. */
    void OnPressCharacter(MOnClickParams& params);
    /** Backspace, Delete, Tab and Enter. */
    void OnPressKey(MOnClickParams& params);

    char AutoCapitals = 1;
    char CapsLock = 0;
    MCheckBoxGroup CapsModeGroup;
    MAlphaMask EnterIcon;
    MAlphaMask BackspaceIcon;
    /** Where an owner puts the edit shown with the keyboard. */
    MLayout* EditLayout = nullptr;
    /** Where an owner puts its buttons. */
    MLayout* ButtonLayout = nullptr;
    /** When set, sees every key event before the target edit. */
    MControl* SecondTarget = nullptr;
    MEdit* TargetEdit = nullptr;

private:
    /** The character a letter key types now (capital or small). */
    MChar ChooseCase(MChar character) const;
    /** An event for the targets, with the pointer and buttons of the keyboard's window. */
    MSystemEventParams MakeEvent(int type) const;
    void Send(const MSystemEventParams& event);
    /** The key layout every panel goes into. */
    MLayout* KeyLayout = nullptr;
};
