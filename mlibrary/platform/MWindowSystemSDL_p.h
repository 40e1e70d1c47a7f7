#pragma once

// Shared by the source files of MWindowSystemSDL.

#include "platform/MWindowSystemSDL.h"

/** The name under which an SDL window carries its MSDLWindowDescriptor. */
inline constexpr char MSDLWindowData[] = "MSDLWindowDescriptor";

/** The tag ("DC3W", stored as "W3CD") under which a cursor keeps its SDL cursor. */
inline constexpr std::uint32_t MSDLCursorTag = MTagSet<8>::MakeTag("W3CD");

/** True while the SDL window is shown. */
bool MSDLIsShown(SDL_Window* window);

/** One running modal loop: the control it runs for and whether EndModal stopped it. */
struct MWindowSystemSDL::ModalLoop
{
    MControl* Control = nullptr;
    bool Stopped = false;
};
