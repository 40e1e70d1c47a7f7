#pragma once

#include "graphics/MAlphaMask.h"
#include "kernel/MList.h"

//==============================================================================
// The small pictures of the 13 curvature types of an envelope point, drawn at run time
// into coverage masks (in the order of MEnvelopeItemType::Names). The envelope menu owns
// one array of them and shows mask i beside type name i, painted in the style's "shape"
// colour.
//==============================================================================

/** How many curvature types (and so icons) there are. */
constexpr int CurvatureIconCount = 13;
/** Width and height of every icon in pixels; the curve fills 3..45 in both directions. */
constexpr int CurvatureIconSize = 48;

/** The menu's icon set: one mask per curvature type. */
using MCurvatureIcons = MArray<MAlphaMask, CurvatureIconCount>;

/**
 * Makes mask a 48 x 48 mask holding the icon of curvature type (0-12): created, cleared to 0
 * and drawn with additive anti-aliased lines and dots at full strength. Throws MException
 * "Invalid control point type." for any other type and leaves mask as it was.
 */
void DrawCurvatureIcon(MAlphaMask& mask, int type);

/** Draws all 13 icons, once: nothing happens while the first icon is already drawn. */
void DrawCurvatureIcons(MCurvatureIcons& icons);
