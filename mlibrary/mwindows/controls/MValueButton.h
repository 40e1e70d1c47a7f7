#pragma once

#include "kernel/MString.h"
#include "mwindows/core/MControlValueVerticalDragging.h"

/**
 * A compact value control: the value's text over a bar showing its position, changed by
 * dragging up and down, the wheel and the keys. GUI thread only.
 */
class MValueButton : public MControlValueVerticalDragging
{
public:
    /** A child of parent bound to value (may be null; owned with ownsValue); definitions bind theirs later. */
    MValueButton(MControl& parent, const MStringT<60>& id, MValue* value = nullptr, bool ownsValue = false);
    ~MValueButton() override;

    /** Resizable in x only. */
    std::uint8_t DetectResizability() override;
    /** The dragging controls' usage hints, then the value button's description and name. */
    void GetHelpInfo(MXmlItem& info) override;
};
