/*
 * Turns SDL key codes, button numbers and masks into the toolkit's codes, and gives the fingers on
 * touch devices their contact numbers. A key is looked up in KeyOnlyTable, then in SpecialTable,
 * and only then treated as a character. The button and modifier functions test bits or offset an
 * enumerator. All of these keep no state; only TouchContacts does, in slots that Press fills, Find
 * searches and Release frees.
 */
#include "platform/MSDLInput.h"

#include <SDL2/SDL_keycode.h>
#include <SDL2/SDL_mouse.h>

namespace MSDLInput
{
namespace
{
// The function keys count up from the code of F1, so F12 is F1 + 11.
struct KeyEntry
{
    SDL_Keycode Key;
    int Code;
};

// Keys that send only a key event.
constexpr KeyEntry KeyOnlyTable[] = {
    {SDLK_UP, MKeyCode::Up},           {SDLK_DOWN, MKeyCode::Down},         {SDLK_LEFT, MKeyCode::Left},
    {SDLK_RIGHT, MKeyCode::Right},     {SDLK_F1, MKeyCode::F1},             {SDLK_F2, MKeyCode::F1 + 1},
    {SDLK_F3, MKeyCode::F1 + 2},       {SDLK_F4, MKeyCode::F1 + 3},         {SDLK_F5, MKeyCode::F1 + 4},
    {SDLK_F6, MKeyCode::F1 + 5},       {SDLK_F7, MKeyCode::F1 + 6},         {SDLK_F8, MKeyCode::F1 + 7},
    {SDLK_F9, MKeyCode::F1 + 8},       {SDLK_F10, MKeyCode::F1 + 9},        {SDLK_F11, MKeyCode::F1 + 10},
    {SDLK_F12, MKeyCode::F1 + 11},     {SDLK_INSERT, MKeyCode::Insert},     {SDLK_DELETE, MKeyCode::Delete},
    {SDLK_HOME, MKeyCode::Home},       {SDLK_END, MKeyCode::End},           {SDLK_PAGEUP, MKeyCode::PageUp},
    {SDLK_PAGEDOWN, MKeyCode::PageDown}, {SDLK_PRINTSCREEN, MKeyCode::PrintScreen}, {SDLK_HELP, MKeyCode::Help},
    {SDLK_BACKSPACE, MKeyCode::Backspace}, {SDLK_ESCAPE, MKeyCode::Escape},
};

// Code is fixed whatever was typed, while Character is only a fallback. Return and keypad Enter
// share one code and so cannot be told apart afterwards.
struct SpecialEntry
{
    SDL_Keycode Key;
    int Code;
    /** The character the key stands for when its press typed none (keypad keys with Num Lock off, Return). */
    char16_t Character;
};

// Keys that send a character event and then a key event with a fixed code.
constexpr SpecialEntry SpecialTable[] = {
    {SDLK_TAB, MKeyCode::Tab, u'\t'},
    {SDLK_RETURN, MKeyCode::Return, u'\r'},
    {SDLK_SPACE, MKeyCode::Space, u' '},
    {SDLK_KP_0, MKeyCode::Keypad0, u'0'},
    {SDLK_KP_1, MKeyCode::Keypad0 + 1, u'1'},
    {SDLK_KP_2, MKeyCode::Keypad0 + 2, u'2'},
    {SDLK_KP_3, MKeyCode::Keypad0 + 3, u'3'},
    {SDLK_KP_4, MKeyCode::Keypad0 + 4, u'4'},
    {SDLK_KP_5, MKeyCode::Keypad0 + 5, u'5'},
    {SDLK_KP_6, MKeyCode::Keypad0 + 6, u'6'},
    {SDLK_KP_7, MKeyCode::Keypad0 + 7, u'7'},
    {SDLK_KP_8, MKeyCode::Keypad0 + 8, u'8'},
    {SDLK_KP_9, MKeyCode::Keypad0 + 9, u'9'},
    {SDLK_KP_MULTIPLY, MKeyCode::KeypadMultiply, u'*'},
    {SDLK_KP_PLUS, MKeyCode::KeypadAdd, u'+'},
    {SDLK_KP_MINUS, MKeyCode::KeypadSubtract, u'-'},
    {SDLK_KP_PERIOD, MKeyCode::KeypadDecimal, u'.'},
    {SDLK_KP_DIVIDE, MKeyCode::KeypadDivide, u'/'},
    {SDLK_KP_ENTER, MKeyCode::Return, u'\r'},
};

/** SDL gives a printable key the code of the character it types unshifted; other keys carry the scancode mask. */
bool IsCharacterKey(SDL_Keycode key) noexcept
{
    // The upper bound lets TranslateKey narrow the key to char16_t without loss. SDLK_a (97)
    // passes; Escape (27) is too low, and an arrow key carries the mask.
    return key >= 32 && key < 0x10000 && key != SDLK_DELETE && (key & SDLK_SCANCODE_MASK) == 0;
}
} // namespace

// The tables come first, so a typed control character cannot turn Backspace into a plain key.
KeyTranslation TranslateKey(int32_t sdlKey, char16_t typed) noexcept
{
    for (const KeyEntry& entry : KeyOnlyTable)
        if (entry.Key == sdlKey)
            return {KeyKind::KeyOnly, entry.Code, 0};
    // What was typed wins over the table's character but leaves the code alone: a keypad period
    // key that types a comma sends the comma with KeypadDecimal.
    for (const SpecialEntry& entry : SpecialTable)
        if (entry.Key == sdlKey)
            return {KeyKind::Special, entry.Code, typed != 0 ? typed : entry.Character};

    char16_t character = typed;
    // With Ctrl held, C types nothing: the key code 99 supplies the character c, and the code
    // below becomes 67.
    if (character == 0 && IsCharacterKey(sdlKey))
        character = static_cast<char16_t>(sdlKey);
    if (character == 0)
        return {};
    // Only ASCII letters are folded, so a and A both give 65, while é keeps its 233.
    const int code = character >= u'a' && character <= u'z' ? character - 32 : character;
    return {KeyKind::Plain, code, character};
}

// Each SDL mask covers the left and the right key, so either one sets the flag. Lock keys are
// dropped.
uint8_t ModifierFlags(uint16_t sdlModifiers) noexcept
{
    uint8_t flags = 0;
    if (sdlModifiers & KMOD_CTRL)
        flags |= MSystemEventFlags::Command;
    if (sdlModifiers & KMOD_ALT)
        flags |= MSystemEventFlags::Option;
    if (sdlModifiers & KMOD_SHIFT)
        flags |= MSystemEventFlags::Shift;
    return flags;
}

uint8_t ButtonFlags(uint32_t sdlButtonMask) noexcept
{
    uint8_t flags = 0;
    if (sdlButtonMask & SDL_BUTTON_LMASK)
        flags |= MSystemEventFlags::LeftButton;
    // These buttons share one flag, which stays set until the last of them is up. Right plus X1
    // gives 4 + 2 = 6.
    if (sdlButtonMask & (SDL_BUTTON_MMASK | SDL_BUTTON_X1MASK | SDL_BUTTON_X2MASK))
        flags |= MSystemEventFlags::MiddleButton;
    if (sdlButtonMask & SDL_BUTTON_RMASK)
        flags |= MSystemEventFlags::RightButton;
    return flags;
}

MSystemEventType::Enum ButtonEventType(int sdlButton, bool pressed, bool doubleClick) noexcept
{
    using namespace MSystemEventType;
    // 0 left, 1 right, 2 every other button; each kind of event lists them in that order.
    const int index = sdlButton == SDL_BUTTON_LEFT ? 0 : sdlButton == SDL_BUTTON_RIGHT ? 1 : 2;
    if (!pressed)
        return static_cast<Enum>(LeftButtonUp + index);
    // A double click of the right button gives LeftDoubleClick + 1, which is RightDoubleClick.
    return static_cast<Enum>((doubleClick ? LeftDoubleClick : LeftButtonDown) + index);
}

uint8_t ImpliedButtonFlag(MSystemEventType::Enum type) noexcept
{
    switch (type)
    {
        case MSystemEventType::LeftButtonDown:
        case MSystemEventType::LeftDoubleClick: return MSystemEventFlags::LeftButton;
        case MSystemEventType::RightButtonDown:
        case MSystemEventType::RightDoubleClick: return MSystemEventFlags::RightButton;
        case MSystemEventType::OtherButtonDown:
        case MSystemEventType::OtherDoubleClick: return MSystemEventFlags::MiddleButton;
        // Releases end up here too, since their button is no longer held.
        default: return 0;
    }
}

int TouchContacts::Press(int64_t touchId, int64_t fingerId) noexcept
{
    // A second press of a finger that is down (SDL lost its lift) must not hold two numbers.
    if (Find(touchId, fingerId) != 0)
        return 0;
    // Scanning from the front yields the lowest free number: with 1 and 3 held, the next finger
    // gets 2.
    for (size_t i = 0; i < Slots.size(); ++i)
        if (!Slots[i].Down)
        {
            Slots[i] = {true, touchId, fingerId};
            return static_cast<int>(i) + 1;
        }
    // The finger is not recorded, so Find and Release answer 0 for it even after a number becomes
    // free.
    return 0;
}

int TouchContacts::Find(int64_t touchId, int64_t fingerId) const noexcept
{
    // Release leaves the old ids in the slot, and an unused slot holds zeros, so Down must be
    // tested along with the ids.
    for (size_t i = 0; i < Slots.size(); ++i)
        if (Slots[i].Down && Slots[i].TouchId == touchId && Slots[i].FingerId == fingerId)
            return static_cast<int>(i) + 1;
    return 0;
}

int TouchContacts::Release(int64_t touchId, int64_t fingerId) noexcept
{
    const int contact = Find(touchId, fingerId);
    // Without this test, contact 0 would wrap round to a huge index.
    if (contact != 0)
        Slots[static_cast<size_t>(contact) - 1].Down = false;
    return contact;
}
} // namespace MSDLInput
