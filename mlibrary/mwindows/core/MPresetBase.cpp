#include "mwindows/core/MPresetBase.h"

bool MPresetBase::IsPresetContentNeedData()
{
    return false;
}

bool MPresetBase::GetPresetContent(MXmlItem&, MContent&, MControl&)
{
    return false;
}

bool MPresetBase::SavePreset(MXmlItem&, int, MControl&, bool, const MStringT<60>&)
{
    return true;
}

void MPresetBase::LoadPreset(MXmlItem&, MControl*) {}

void MPresetBase::RandomizeUsingPresets() {}
