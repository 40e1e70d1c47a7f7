#pragma once

// The translation of SDL's keys, buttons, modifiers and wheel into the toolkit's event codes, as
// pure functions over SDL's numbers (key codes, button numbers and masks, modifier bits), so that
// no caller needs an SDL header and every table can be checked without a display.
//
// Modifiers: Ctrl takes the place of the Command flag 0x10 (the shortcut key here), Alt is 0x20
// and Shift 0x40. A Ctrl+left click stays a left click: Ctrl is the shortcut modifier here, not
// the "secondary click" key it is elsewhere.

#include "platform/MWindowSystem.h"

#include <array>
#include <cstdint>

namespace MSDLInput
{
/** How a key reaches the toolkit. */
enum class KeyKind
{
    /** Not a key the toolkit hears (a lone modifier, a media key): nothing is sent. */
    Ignored,
    /** A navigation, function or editing key: only a key event with the table's code. */
    KeyOnly,
    /** Tab, Return, Space and the keypad keys: a character event (on a press), then a key event with the table's code. */
    Special,
    /** A character key: a character event (on a press), then a key event with the character's code. */
    Plain,
};

/** The toolkit's view of one key. */
struct KeyTranslation
{
    KeyKind Kind = KeyKind::Ignored;
    /** The key event's code. */
    int Code = 0;
    /** The character of the character event (Special and Plain). */
    char16_t Character = 0;
};

/**
 * Translates an SDL key code together with the character its press typed (0 when the press
 * typed none, as on a release or with Ctrl held). Letters give the upper-case letter's code;
 * keypad digits 256-265, keypad * + - . / 266-270, keypad Enter 13.
 */
KeyTranslation TranslateKey(int32_t sdlKey, char16_t typed) noexcept;

/** The MSystemEventFlags of SDL's modifier state: Ctrl 0x10, Alt 0x20, Shift 0x40. */
uint8_t ModifierFlags(uint16_t sdlModifiers) noexcept;

/** The MSystemEventFlags of SDL's button mask: left 1, middle and the extra buttons 2, right 4. */
uint8_t ButtonFlags(uint32_t sdlButtonMask) noexcept;

/**
 * The event type of an SDL button press or release (SDL's button number: 1 left, 2 middle,
 * 3 right, 4 and up the extra buttons, which count as "other"). A press with `doubleClick`
 * gives the double-click type; the caller falls back to the plain press when that goes unused.
 */
MSystemEventType::Enum ButtonEventType(int sdlButton, bool pressed, bool doubleClick) noexcept;

/** The button flag that an event type implies (the pressed button of a press or double click), else 0. */
uint8_t ImpliedButtonFlag(MSystemEventType::Enum type) noexcept;

/**
 * The contact numbers of the fingers on touch devices. A finger that goes down takes the lowest
 * free number from 1 to MSystemEventParams::MaxContact (0 is the mouse's) and keeps it until it
 * goes up; a finger beyond those is dropped, its moves and its lift too. A finger is known by
 * SDL's touch device id together with its finger id.
 */
class TouchContacts
{
public:
    /** The number a finger going down takes, or 0 when every number is held (or the finger holds one already). */
    int Press(int64_t touchId, int64_t fingerId) noexcept;
    /** The number of a finger that is down, or 0 for a finger that holds none. */
    int Find(int64_t touchId, int64_t fingerId) const noexcept;
    /** The number a lifted finger held, now free again, or 0 for a finger that held none. */
    int Release(int64_t touchId, int64_t fingerId) noexcept;

private:
    struct Finger
    {
        bool Down = false;
        int64_t TouchId = 0;
        int64_t FingerId = 0;
    };
    /** Slot i holds contact i + 1. */
    std::array<Finger, MSystemEventParams::MaxContact> Slots{};
};
} // namespace MSDLInput
