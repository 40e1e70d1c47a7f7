#pragma once

class MAlphaMask;

//==============================================================================
// The small pictograms of the edit's keyboard button and of the on-screen keyboard's Enter and
// Backspace keys, embedded as compressed alpha masks.
//==============================================================================

namespace MEditIcons
{
/** A keyboard, 16 x 11. */
void LoadKeyboardIcon(MAlphaMask& mask);
/** A return arrow, 14 x 12. */
void LoadEnterIcon(MAlphaMask& mask);
/** A left arrow, 15 x 12. */
void LoadBackspaceIcon(MAlphaMask& mask);
} // namespace MEditIcons
