/*
 * Builds SDL events by hand and appends them to SDL's queue through the MSDL function pointers, so
 * whatever reads the queue meets them in the order of the calls. Each event starts zeroed, so a
 * field that is not set here reads as 0. Functions given a view first turn it into the window id
 * that SDL events carry. Pushing leaves SDL's own device state alone: SDL_GetMouseState and
 * SDL_GetModState do not follow these events.
 */
#include "platform/MSDLEventSeam.h"

#include "platform/MSDLFunctions_p.h"

namespace MSDLEventSeam
{
namespace
{
// The view must be the SDL_Window pointer itself, since the cast checks nothing.
Uint32 IdOf(void* view)
{
    return MSDL::GetWindowID(static_cast<SDL_Window*>(view));
}

void PushDropEvent(Uint32 type, Uint32 windowId, const char* file)
{
    SDL_Event event = {};
    event.type = type;
    event.drop.windowID = windowId;
    // Whoever takes a drop event from the queue releases its string with SDL_free, so the copy has
    // to come from SDL's allocator. Begin and complete events carry null.
    event.drop.file = file ? MSDL::strdup(file) : nullptr;
    MSDL::PushEvent(&event);
}
} // namespace

void PushButton(void* view, int sdlButton, bool pressed, int clicks, int x, int y, bool fromTouch)
{
    SDL_Event event = {};
    event.type = pressed ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    event.button.windowID = IdOf(view);
    event.button.which = fromTouch ? SDL_TOUCH_MOUSEID : 0;
    event.button.button = static_cast<Uint8>(sdlButton);
    event.button.state = pressed ? SDL_PRESSED : SDL_RELEASED;
    event.button.clicks = static_cast<Uint8>(clicks);
    event.button.x = x;
    event.button.y = y;
    MSDL::PushEvent(&event);
}

// The held-button mask and the relative movement stay 0, even between a pushed press and its
// release.
void PushMotion(void* view, int x, int y, bool fromTouch)
{
    SDL_Event event = {};
    event.type = SDL_MOUSEMOTION;
    event.motion.windowID = IdOf(view);
    event.motion.which = fromTouch ? SDL_TOUCH_MOUSEID : 0;
    event.motion.x = x;
    event.motion.y = y;
    MSDL::PushEvent(&event);
}

void PushFinger(void* view, FingerAction action, int64_t touchId, int64_t fingerId, float x, float y)
{
    SDL_Event event = {};
    event.type = action == FingerAction::Down ? SDL_FINGERDOWN : action == FingerAction::Up ? SDL_FINGERUP : SDL_FINGERMOTION;
    event.tfinger.windowID = IdOf(view);
    event.tfinger.touchId = touchId;
    event.tfinger.fingerId = fingerId;
    event.tfinger.x = x;
    event.tfinger.y = y;
    MSDL::PushEvent(&event);
}

void PushWheel(void* view, float steps, int x, int y, bool flipped)
{
    SDL_Event event = {};
    event.type = SDL_MOUSEWHEEL;
    event.wheel.windowID = IdOf(view);
    // A flipped wheel reports the negated value, and the direction field tells the reader to
    // negate it back. The whole notches are cut toward zero: 0.5 gives 0, and 1.5 flipped gives
    // -1.5 and -1.
    event.wheel.preciseY = flipped ? -steps : steps;
    event.wheel.y = static_cast<Sint32>(event.wheel.preciseY);
    event.wheel.direction = flipped ? SDL_MOUSEWHEEL_FLIPPED : SDL_MOUSEWHEEL_NORMAL;
    event.wheel.mouseX = x;
    event.wheel.mouseY = y;
    MSDL::PushEvent(&event);
}

void PushKey(void* view, int32_t sdlKey, int scancode, uint16_t modifiers, bool pressed, const char* typed)
{
    SDL_Event event = {};
    event.type = pressed ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.windowID = IdOf(view);
    event.key.state = pressed ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.sym = sdlKey;
    event.key.keysym.scancode = static_cast<SDL_Scancode>(scancode);
    event.key.keysym.mod = modifiers;
    MSDL::PushEvent(&event);
    if (pressed && typed)
    {
        SDL_Event text = {};
        text.type = SDL_TEXTINPUT;
        text.text.windowID = event.key.windowID;
        // The array holds 32 bytes including the terminating zero, so longer text is cut after 31
        // bytes.
        MSDL::strlcpy(text.text.text, typed, sizeof text.text.text);
        MSDL::PushEvent(&text);
    }
}

void PushText(void* view, const char* typed)
{
    SDL_Event text = {};
    text.type = SDL_TEXTINPUT;
    text.text.windowID = IdOf(view);
    MSDL::strlcpy(text.text.text, typed, sizeof text.text.text);
    MSDL::PushEvent(&text);
}

// Two files and a text make five events, all with the same window id: begin, file, file, text,
// complete.
void PushDrop(void* view, const std::vector<std::string>& files, const char* text)
{
    const Uint32 id = IdOf(view);
    PushDropEvent(SDL_DROPBEGIN, id, nullptr);
    for (const std::string& file : files)
        PushDropEvent(SDL_DROPFILE, id, file.c_str());
    if (text)
        PushDropEvent(SDL_DROPTEXT, id, text);
    PushDropEvent(SDL_DROPCOMPLETE, id, nullptr);
}

void PushClose(void* view)
{
    SDL_Event event = {};
    event.type = SDL_WINDOWEVENT;
    event.window.windowID = IdOf(view);
    event.window.event = SDL_WINDOWEVENT_CLOSE;
    MSDL::PushEvent(&event);
}

void PushFocus(void* view, bool gained)
{
    SDL_Event event = {};
    event.type = SDL_WINDOWEVENT;
    event.window.windowID = IdOf(view);
    event.window.event = gained ? SDL_WINDOWEVENT_FOCUS_GAINED : SDL_WINDOWEVENT_FOCUS_LOST;
    MSDL::PushEvent(&event);
}

void PushQuit()
{
    SDL_Event event = {};
    event.type = SDL_QUIT;
    MSDL::PushEvent(&event);
}
} // namespace MSDLEventSeam
