#pragma once

// Start-up of the instrument library.

namespace MInstruments
{
/**
 * Installs what the library folders below take from this one: the oscillator's shape names for
 * the shape values of the toolkit (MValueHooks::ShapeText) and the XML creators of its controls
 * ("vector2deditor", "grapheditor", "signalgeneratoreditor"). The program calls it once at start-up,
 * before its first window; a static library's static initialisers may be dropped by the linker, so
 * nothing here is installed by them. Calling it again does no harm.
 */
void Initialize();
} // namespace MInstruments
