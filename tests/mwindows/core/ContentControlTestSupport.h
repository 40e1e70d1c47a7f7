#pragma once

#include "../../graphics/FixedAdvanceFont.h"
#include "../support/MTestStyle.h"

#include <memory>

//==============================================================================
// The test style with fonts: every font advances 10 pixels a character with a line height of 10,
// so content controls measure exactly; the "shape" colour can be set.
//==============================================================================

class MFontTestStyle : public MTestStyle
{
public:
    MFontTestStyle() : Font(std::make_unique<FixedAdvanceFont>(10, 8, 10)) {}

    MFont* GetFont(MStdFont::Enum, MControl*, MControlState::Set) override { return Font.get(); }
    MColor GetColor(MStdColor::Enum color, MControl* control, MControlState::Set state) override
    {
        return color == MStdColor::Shape ? Shape : MTestStyle::GetColor(color, control, state);
    }

    std::unique_ptr<MFont> Font;
    MColor Shape{0x40, 0x40, 0x40, 255};
};
