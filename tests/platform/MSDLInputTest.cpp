#include "platform/MSDLInput.h"

#include <gtest/gtest.h>

// SDL's key codes are fixed by its ABI: a key that types a character has that character's code
// (unshifted), every other key its scancode with bit 30 set; scancodes are the USB HID keyboard
// usage numbers. The tests write them that way, so they need no SDL header.

namespace
{
constexpr int32_t Scancode(int usage)
{
    return usage | (1 << 30);
}

using MSDLInput::KeyKind;

struct KeyCase
{
    const char* Name;
    int32_t Key;
    char16_t Typed;
    KeyKind Kind;
    int Code;
    char16_t Character;
};

TEST(MSDLInput, KeyTableGivesTheToolkitsCodes)
{
    const KeyCase cases[] = {
        {"Up", Scancode(82), 0, KeyKind::KeyOnly, 30, 0},
        {"Down", Scancode(81), 0, KeyKind::KeyOnly, 31, 0},
        {"Left", Scancode(80), 0, KeyKind::KeyOnly, 28, 0},
        {"Right", Scancode(79), 0, KeyKind::KeyOnly, 29, 0},
        {"F1", Scancode(58), 0, KeyKind::KeyOnly, 300, 0},
        {"F12", Scancode(69), 0, KeyKind::KeyOnly, 311, 0},
        {"Insert", Scancode(73), 0, KeyKind::KeyOnly, 5, 0},
        {"Delete", 127, 0, KeyKind::KeyOnly, 127, 0},
        {"Home", Scancode(74), 0, KeyKind::KeyOnly, 1, 0},
        {"End", Scancode(77), 0, KeyKind::KeyOnly, 4, 0},
        {"Page Up", Scancode(75), 0, KeyKind::KeyOnly, 11, 0},
        {"Page Down", Scancode(78), 0, KeyKind::KeyOnly, 12, 0},
        {"Print Screen", Scancode(70), 0, KeyKind::KeyOnly, 321, 0},
        {"Help", Scancode(117), 0, KeyKind::KeyOnly, 114, 0},
        {"Backspace", 8, 0, KeyKind::KeyOnly, 8, 0},
        {"Escape", 27, 0, KeyKind::KeyOnly, 27, 0},
        {"Tab", 9, 0, KeyKind::Special, 9, u'\t'},
        {"Return", 13, 0, KeyKind::Special, 13, u'\r'},
        {"Space", 32, u' ', KeyKind::Special, 32, u' '},
        {"Keypad 0", Scancode(98), u'0', KeyKind::Special, 256, u'0'},
        {"Keypad 5", Scancode(93), u'5', KeyKind::Special, 261, u'5'},
        {"Keypad 9", Scancode(97), u'9', KeyKind::Special, 265, u'9'},
        {"Keypad 5 without Num Lock", Scancode(93), 0, KeyKind::Special, 261, u'5'},
        {"Keypad *", Scancode(85), u'*', KeyKind::Special, 266, u'*'},
        {"Keypad +", Scancode(87), u'+', KeyKind::Special, 267, u'+'},
        {"Keypad -", Scancode(86), u'-', KeyKind::Special, 268, u'-'},
        {"Keypad .", Scancode(99), u'.', KeyKind::Special, 269, u'.'},
        {"Keypad /", Scancode(84), u'/', KeyKind::Special, 270, u'/'},
        {"Keypad Enter", Scancode(88), 0, KeyKind::Special, 13, u'\r'},
        {"a", 'a', u'a', KeyKind::Plain, 65, u'a'},
        {"Shift+a", 'a', u'A', KeyKind::Plain, 65, u'A'},
        {"Ctrl+a (no text)", 'a', 0, KeyKind::Plain, 65, u'a'},
        {"z", 'z', u'z', KeyKind::Plain, 90, u'z'},
        {"5 of the main keyboard", '5', u'5', KeyKind::Plain, 53, u'5'},
        {"Shift+5", '5', u'%', KeyKind::Plain, 37, u'%'},
        {"e acute", 0xE9, u'\u00E9', KeyKind::Plain, 0xE9, u'\u00E9'},
        {"Left Shift alone", Scancode(225), 0, KeyKind::Ignored, 0, 0},
        {"Caps Lock", Scancode(57), 0, KeyKind::Ignored, 0, 0},
        {"F13", Scancode(104), 0, KeyKind::Ignored, 0, 0},
    };
    for (const KeyCase& c : cases)
    {
        const MSDLInput::KeyTranslation t = MSDLInput::TranslateKey(c.Key, c.Typed);
        EXPECT_EQ(t.Kind, c.Kind) << c.Name;
        EXPECT_EQ(t.Code, c.Code) << c.Name;
        EXPECT_EQ(t.Character, c.Character) << c.Name;
    }
}

TEST(MSDLInput, CtrlIsCommandAltIsOptionShiftIsShift)
{
    // SDL's modifier bits: Shift 0x1/0x2, Ctrl 0x40/0x80, Alt 0x100/0x200, GUI 0x400/0x800,
    // Num Lock 0x1000, Caps Lock 0x2000.
    struct Case
    {
        uint16_t Modifiers;
        uint8_t Flags;
    };
    for (const Case& c : {Case{0x0040, 0x10}, Case{0x0080, 0x10}, Case{0x0100, 0x20}, Case{0x0200, 0x20},
                          Case{0x0001, 0x40}, Case{0x0002, 0x40}, Case{0x0343, 0x70}, Case{0x0C00, 0},
                          Case{0x3000, 0}, Case{0, 0}})
        EXPECT_EQ(MSDLInput::ModifierFlags(c.Modifiers), c.Flags) << std::hex << c.Modifiers;
}

TEST(MSDLInput, ButtonMasksGiveButtonFlags)
{
    // SDL's masks: left 1, middle 2, right 4, the extra buttons 8 and 16.
    EXPECT_EQ(MSDLInput::ButtonFlags(1), 1);
    EXPECT_EQ(MSDLInput::ButtonFlags(2), 2);
    EXPECT_EQ(MSDLInput::ButtonFlags(4), 4);
    EXPECT_EQ(MSDLInput::ButtonFlags(8), 2);
    EXPECT_EQ(MSDLInput::ButtonFlags(16), 2);
    EXPECT_EQ(MSDLInput::ButtonFlags(1 | 4), 5);
    EXPECT_EQ(MSDLInput::ButtonFlags(0), 0);
}

TEST(MSDLInput, ButtonsMapToEventTypes)
{
    using namespace MSystemEventType;
    using MSDLInput::ButtonEventType;
    using MSDLInput::ImpliedButtonFlag;
    struct Case
    {
        int Button;
        bool Pressed;
        bool Double;
        Enum Type;
    };
    const Case cases[] = {
        {1, true, false, LeftButtonDown},  {3, true, false, RightButtonDown},  {2, true, false, OtherButtonDown},
        {1, false, false, LeftButtonUp},   {3, false, false, RightButtonUp},   {2, false, false, OtherButtonUp},
        {1, true, true, LeftDoubleClick},  {3, true, true, RightDoubleClick},  {2, true, true, OtherDoubleClick},
        {4, true, false, OtherButtonDown}, {5, false, false, OtherButtonUp},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ButtonEventType(c.Button, c.Pressed, c.Double), c.Type) << c.Button << c.Pressed << c.Double;
    EXPECT_EQ(ImpliedButtonFlag(LeftDoubleClick), MSystemEventFlags::LeftButton);
    EXPECT_EQ(ImpliedButtonFlag(RightButtonDown), MSystemEventFlags::RightButton);
    EXPECT_EQ(ImpliedButtonFlag(OtherButtonDown), MSystemEventFlags::MiddleButton);
    EXPECT_EQ(ImpliedButtonFlag(LeftButtonUp), 0);
    EXPECT_EQ(ImpliedButtonFlag(MouseMove), 0);
}

TEST(MSDLInput, FingersTakeTheLowestFreeContactAndASixteenthIsDropped)
{
    enum Action
    {
        Press,
        Find,
        Release
    };
    struct Step
    {
        Action What;
        int64_t Touch;
        int64_t Finger;
        int Contact;
    };
    const Step steps[] = {
        {Press, 7, 100, 1},
        {Press, 7, 101, 2},
        {Press, 9, 100, 3},  // the same finger id on another device is another finger
        {Find, 7, 101, 2},
        {Release, 7, 100, 1},
        {Find, 7, 100, 0},
        {Press, 7, 102, 1},  // the freed number is the lowest again
        {Release, 7, 555, 0},  // a lift of a finger that holds nothing frees nothing
        {Press, 7, 101, 0},  // a finger that is down does not take a second number
        {Find, 7, 101, 2},
    };
    MSDLInput::TouchContacts contacts;
    int index = 0;
    for (const Step& step : steps)
    {
        const int contact = step.What == Press  ? contacts.Press(step.Touch, step.Finger)
                            : step.What == Find ? contacts.Find(step.Touch, step.Finger)
                                                : contacts.Release(step.Touch, step.Finger);
        EXPECT_EQ(contact, step.Contact) << "step " << index;
        ++index;
    }

    // Three are down (1 to 3); twelve more fill the numbers, the sixteenth finger is dropped
    // and so are its moves and its lift.
    for (int finger = 0; finger < 12; ++finger)
        EXPECT_EQ(contacts.Press(1, finger), finger + 4);
    EXPECT_EQ(contacts.Press(1, 99), 0);
    EXPECT_EQ(contacts.Find(1, 99), 0);
    EXPECT_EQ(contacts.Release(1, 99), 0);
    EXPECT_EQ(contacts.Release(1, 5), 9);
    EXPECT_EQ(contacts.Press(1, 99), 9);
}
} // namespace
