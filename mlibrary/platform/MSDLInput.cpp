#include "platform/MSDLInput.h"

#include <SDL2/SDL_keycode.h>
#include <SDL2/SDL_mouse.h>

namespace MSDLInput
{
namespace
{
struct KeyEntry
{
    SDL_Keycode Key;
    int Code;
};

// Keys that send only a key event.
constexpr KeyEntry KeyOnlyTable[] = {
    {SDLK_UP, 30},         {SDLK_DOWN, 31},         {SDLK_LEFT, 28},      {SDLK_RIGHT, 29},
    {SDLK_F1, 300},        {SDLK_F2, 301},          {SDLK_F3, 302},       {SDLK_F4, 303},
    {SDLK_F5, 304},        {SDLK_F6, 305},          {SDLK_F7, 306},       {SDLK_F8, 307},
    {SDLK_F9, 308},        {SDLK_F10, 309},         {SDLK_F11, 310},      {SDLK_F12, 311},
    {SDLK_INSERT, 5},      {SDLK_DELETE, 127},      {SDLK_HOME, 1},       {SDLK_END, 4},
    {SDLK_PAGEUP, 11},     {SDLK_PAGEDOWN, 12},     {SDLK_PRINTSCREEN, 321}, {SDLK_HELP, 114},
    {SDLK_BACKSPACE, 8},   {SDLK_ESCAPE, 27},
};

struct SpecialEntry
{
    SDL_Keycode Key;
    int Code;
    /** The character the key stands for when its press typed none (keypad keys with Num Lock off, Return). */
    char16_t Character;
};

// Keys that send a character event and then a key event with a fixed code.
constexpr SpecialEntry SpecialTable[] = {
    {SDLK_TAB, 9, u'\t'},        {SDLK_RETURN, 13, u'\r'},    {SDLK_SPACE, 32, u' '},
    {SDLK_KP_0, 256, u'0'},      {SDLK_KP_1, 257, u'1'},      {SDLK_KP_2, 258, u'2'},
    {SDLK_KP_3, 259, u'3'},      {SDLK_KP_4, 260, u'4'},      {SDLK_KP_5, 261, u'5'},
    {SDLK_KP_6, 262, u'6'},      {SDLK_KP_7, 263, u'7'},      {SDLK_KP_8, 264, u'8'},
    {SDLK_KP_9, 265, u'9'},      {SDLK_KP_MULTIPLY, 266, u'*'}, {SDLK_KP_PLUS, 267, u'+'},
    {SDLK_KP_MINUS, 268, u'-'},  {SDLK_KP_PERIOD, 269, u'.'}, {SDLK_KP_DIVIDE, 270, u'/'},
    {SDLK_KP_ENTER, 13, u'\r'},
};

/** SDL gives a printable key the code of the character it types unshifted; other keys carry the scancode mask. */
bool IsCharacterKey(SDL_Keycode key) noexcept
{
    return key >= 32 && key < 0x10000 && key != SDLK_DELETE && (key & SDLK_SCANCODE_MASK) == 0;
}
} // namespace

KeyTranslation TranslateKey(int32_t sdlKey, char16_t typed) noexcept
{
    for (const KeyEntry& entry : KeyOnlyTable)
        if (entry.Key == sdlKey)
            return {KeyKind::KeyOnly, entry.Code, 0};
    for (const SpecialEntry& entry : SpecialTable)
        if (entry.Key == sdlKey)
            return {KeyKind::Special, entry.Code, typed != 0 ? typed : entry.Character};

    char16_t character = typed;
    if (character == 0 && IsCharacterKey(sdlKey))
        character = static_cast<char16_t>(sdlKey);
    if (character == 0)
        return {};
    const int code = character >= u'a' && character <= u'z' ? character - 32 : character;
    return {KeyKind::Plain, code, character};
}

uint8_t ModifierFlags(uint16_t sdlModifiers) noexcept
{
    uint8_t flags = 0;
    if (sdlModifiers & KMOD_CTRL)
        flags |= Command;
    if (sdlModifiers & KMOD_ALT)
        flags |= Option;
    if (sdlModifiers & KMOD_SHIFT)
        flags |= Shift;
    return flags;
}

uint8_t ButtonFlags(uint32_t sdlButtonMask) noexcept
{
    uint8_t flags = 0;
    if (sdlButtonMask & SDL_BUTTON_LMASK)
        flags |= LeftButton;
    if (sdlButtonMask & (SDL_BUTTON_MMASK | SDL_BUTTON_X1MASK | SDL_BUTTON_X2MASK))
        flags |= MiddleButton;
    if (sdlButtonMask & SDL_BUTTON_RMASK)
        flags |= RightButton;
    return flags;
}

EventType ButtonEventType(int sdlButton, bool pressed, bool doubleClick) noexcept
{
    // 0 left, 1 right, 2 every other button; the three kinds of event follow in that order.
    const int index = sdlButton == SDL_BUTTON_LEFT ? 0 : sdlButton == SDL_BUTTON_RIGHT ? 1 : 2;
    if (!pressed)
        return static_cast<EventType>(LeftUp + index);
    return static_cast<EventType>((doubleClick ? LeftDoubleClick : LeftDown) + index);
}

uint8_t ImpliedButtonFlag(EventType type) noexcept
{
    switch (type)
    {
        case LeftDown:
        case LeftDoubleClick: return LeftButton;
        case RightDown:
        case RightDoubleClick: return RightButton;
        case OtherDown:
        case OtherDoubleClick: return MiddleButton;
        default: return 0;
    }
}
} // namespace MSDLInput
