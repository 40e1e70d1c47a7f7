#pragma once

#include "kernel/MColor.h"

//==============================================================================
// The colour source of a graph: a colour for the curve and a base colour for the area
// under it, each possibly varying with the position along the graph.
//==============================================================================

/** Colour source of a graph painter. */
class MGraphColors
{
public:
    virtual ~MGraphColors();

    /** True when the colours do not vary with the position. */
    virtual bool IsConstant() const = 0;
    /** The curve colour at position. */
    virtual MColor GetColor(float position) const = 0;
    /** The base colour at position. */
    virtual MColor GetColorBase(float position) const = 0;
    /** Multiplies the colours' alpha by factor. */
    virtual void SetAlpha(float factor) = 0;
};

/** A colour and a base colour that hold for every position. */
class MGraphColorsConstant : public MGraphColors
{
public:
    MGraphColorsConstant(MColor color, MColor colorBase) noexcept : Color(color), ColorBase(colorBase) {}

    /** True when the colour and the base colour are equal. */
    bool IsConstant() const override;
    MColor GetColor(float position) const override;
    MColor GetColorBase(float position) const override;
    /** Both alphas times factor, fractions cut off, limited to 0..255. */
    void SetAlpha(float factor) override;

    MColor Color;
    MColor ColorBase;
};
