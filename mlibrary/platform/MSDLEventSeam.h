#pragma once

// Test seam: puts events into SDL's queue as the display would send them, so that the event
// translation can be checked without an X server. The program never calls these.

#include <cstdint>
#include <string>
#include <vector>

namespace MSDLEventSeam
{
/**
 * `view` is a window's MWindowSystem::GetSystemViewHandle. Positions are in the window's points.
 * `fromTouch`: the mouse event SDL makes of a finger besides its finger event (the touch mouse id).
 */
void PushButton(void* view, int sdlButton, bool pressed, int clicks, int x, int y, bool fromTouch = false);
void PushMotion(void* view, int x, int y, bool fromTouch = false);
enum class FingerAction
{
    Down,
    Motion,
    Up,
};
/** A finger of a touch device at a place given as fractions (0 to 1) of the window's width and height. */
void PushFinger(void* view, FingerAction action, int64_t touchId, int64_t fingerId, float x, float y);
/** `steps` notches, positive away from the user; `flipped` as SDL reports natural scrolling. */
void PushWheel(void* view, float steps, int x, int y, bool flipped);
/** A key press or release; a press with `typed` (UTF-8) is followed by the text it typed. */
void PushKey(void* view, int32_t sdlKey, int scancode, uint16_t modifiers, bool pressed, const char* typed);
/** Text (UTF-8) typed without a key press, as an input method commits it. */
void PushText(void* view, const char* typed);
/** A drop of the files (and with `text` also a dropped text) between a begin and a complete event. */
void PushDrop(void* view, const std::vector<std::string>& files, const char* text);
/** The window's close button or the window manager's close request. */
void PushClose(void* view);
/** The window gained or lost the keyboard focus. */
void PushFocus(void* view, bool gained);
/** The session asks the application to quit. */
void PushQuit();
} // namespace MSDLEventSeam
