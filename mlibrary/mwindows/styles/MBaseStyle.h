#pragma once

#include "mwindows/styles/MStyle.h"

//==============================================================================
// MBaseStyle: the common part of every concrete style: resources, colours, metrics, the
// resize factor that scales every designed length, and the per-kind tables of control kinds.
//==============================================================================

/**
 * The base style. It answers the scale, the inactive shade, the text shadow per control kind
 * and the caption-button control, and adds IsInverted, GetCaptionHeight and GetBorderSize for
 * the concrete style. Never instantiated itself.
 */
class MBaseStyle : public MStyle
{
public:
    /** Per control kind: how its contents are rendered. */
    struct ContentRenderParams
    {
        /** Alpha (0-255) of the shadow behind texts of that kind. */
        unsigned char TextShadowAlpha = 0;
    };

    MBaseStyle();
    ~MBaseStyle() override;

    /** The base style has no configuration window: null. */
    MControl* ShowConfiguration(MControl& parent) override;
    /** The second main colour with its alpha a replaced by (a * 128 + 128) >> 8. */
    MColor GetInactiveColor(MControl* control) override;
    /** The text-shadow alpha of the control's kind. */
    int GetTextShadowAlpha(MControl& control) override;
    /** The base style makes no control for a caption button: null. */
    MControl* GetCaptionButtonControl(MControl& control, MCaptionButton& button) override;
    /**
     * value unchanged while the resize factor lies within 0.01 of 1; otherwise value times the
     * factor rounded to the nearest integer, ties to even.
     */
    int ConvertStandardX(int value) override;
    /** As ConvertStandardX, with the same factor. */
    int ConvertStandardY(int value) override;
    double GetResizeFactor() override;

    /** Whether the control is painted with the second colour set (light and dark exchanged). */
    virtual bool IsInverted(MControl& control, MControlState::Set state) = 0;
    /** Height of the caption band of a kind and caption type; captionOnly leaves out the band's top border. */
    virtual int GetCaptionHeight(MControlType::Enum type, MCaptionType::Enum caption, bool captionOnly) = 0;
    /** Frame thickness of a kind: outer (inner false) or inner. */
    virtual MVector2DT<int> GetBorderSize(MControlType::Enum type, bool inner) = 0;

    /** The main colours in effect (after inversion). */
    MColor MainColors[5];
    /** The factor ConvertStandardX and ConvertStandardY apply. */
    double ResizeFactor = 1.0;
    /** One entry per MControlType value. */
    ContentRenderParams ContentRendering[MControlType::Count];
};
