/*
 * Gives a window a style that matches its screen's DPI factor, and settles whether a control
 * paints in inverted colours. GetStyleForWindow answers with this style, with a copy made earlier
 * for the same factor, or with a new copy built by briefly changing the Resize attribute of the
 * configuration it is loaded from. DerivedStyles owns the copies, so pointers to them last only
 * until DestroyDerivedStyles. PreparePainting is a separate path that picks a painter by control
 * kind and state and lets it set the inversion.
 */
#include "mwindows/styles/MTexturedStyle.h"

#include "kernel/MException.h"
#include "kernel/MResourceLibrary.h"
#include "mwindows/core/MControl.h"
#include "mwindows/styles/MWindows.h"

#include <cmath>

//==============================================================================
// The textured style's identity, its copies for screens of other DPI factors, and the choice of
// the inverted colour set before a control paints.
//==============================================================================

MStringT<60> MTexturedStyle::GetInfo() const
{
    return MStringT<60>("MTexturedStyle: Universal textured style using XML definition (Kestowe toolkit)");
}

MStyle* MTexturedStyle::Duplicate()
{
    // The result is a default style of this class and takes over none of this one's settings; the
    // caller has to configure it.
    return new MTexturedStyle();
}

void MTexturedStyle::DestroyDerivedStyles() noexcept
{
    // Copies made from a package handed over share it: only this style deletes it.
    if (LibraryGiven)
        for (std::unique_ptr<MTexturedStyle>& derived : DerivedStyles)
            (void)derived->Resources.release();
    DerivedStyles.clear();
}

//==============================================================================
// Per-screen copies

MStyle* MTexturedStyle::GetStyleForWindow(MControl& window)
{
    constexpr double Same = 1e-10;
    MWindowSystem* system = MWindows::Instance != nullptr ? MWindows::Instance->GetWindowSystem() : nullptr;
    if (system == nullptr || Module == nullptr)
        return this;
    const double factor = system->GetDPIFactor(window);
    if (std::fabs(factor - DPIFactor) < Same)
        return this;
    for (std::unique_ptr<MTexturedStyle>& derived : DerivedStyles)
        if (std::fabs(factor - derived->DPIFactor) < Same)
            return derived.get();

    MXmlItem& configuration = LibraryGiven ? static_cast<MXmlItem&>(*Resources) : Configuration;
    const MStringAndHashT<24> resizeKey(MStringT<60>("Resize"));
    const bool hadResize = configuration.HasAttribute(resizeKey);
    const MVariant savedResize = hadResize ? configuration.GetAttribute() : MVariant();
    const double resize = hadResize ? savedResize.GetDouble() : 1.0;
    // Puts back the old value, or removes the attribute when there was none, so the temporary
    // Resize does not become this style's own.
    const auto restore = [&] {
        if (hadResize)
            configuration.SetAttribute(resizeKey, savedResize);
        else
            configuration.DeleteAttribute(resizeKey);
    };
    auto derived = std::make_unique<MTexturedStyle>();
    try
    {
        // The copy is scaled relative to the main DPI factor: factor 1.5, Resize 1.2 and main
        // factor 2 give 1.5 * 1.2 / 2 = 0.9.
        configuration.SetAttribute(resizeKey, MVariant(factor * resize / MWindows::GetMainDPIFactor()));
        derived->Module = Module;
        if (LibraryGiven)
            derived->SetResourceLibrary(*Resources);
        else
            derived->LoadConfiguration(Configuration);
        derived->Initialize(*Module);
        derived->DPIFactor = factor;
    }
    catch (MException&)
    {
        restore();
        // The half-built copy would otherwise delete the library this style still uses. Nothing is
        // cached, so the next call for this factor tries again.
        if (LibraryGiven)
            (void)derived->Resources.release();
        return this;
    }
    restore();
    DerivedStyles.push_back(std::move(derived));
    return DerivedStyles.back().get();
}

//==============================================================================
// Inversion

MTexturedStyle::RotatorDescriptor& MTexturedStyle::GetRotatorDescriptor(MControl& knob)
{
    const bool rotator = knob.ControlType == MControlType::Rotator;
    switch (knob.GetContainerType())
    {
        case MControlType::Editor:
            return *RotatorsInUse[rotator ? RotatorInEditor : KnobInEditor];
        case MControlType::Display:
            return *RotatorsInUse[rotator ? RotatorInDisplay : KnobInDisplay];
        case MControlType::Control:
            return *RotatorsInUse[rotator ? RotatorInControl : KnobInControl];
        default:
            return rotator ? Rotator : Knob;
    }
}

void MTexturedStyle::SetupControlInversion(MControl& control)
{
    // The flag leaves the control's present inversion untouched.
    if (control.Flags.KeepInversion)
        return;
    const int type = control.ControlType;
    ControlPainter* painter = nullptr;
    if (type == MControlType::Rotator || type == MControlType::Knob)
        painter = &GetRotatorDescriptor(control).ValueButton;
    else if (type >= 0 && type < MControlType::Count)
        painter = Kinds[type].Painter;
    if (painter == nullptr)
    {
        // A control without a painter follows its parent, and one without a parent is not
        // inverted.
        control.Flags.Inverted = control.Parent != nullptr && control.Parent->Flags.Inverted;
        return;
    }
    unsigned char alpha = 255;
    painter->Choose(control.GetControlState(), alpha).SetupInversion(control);
}

void MTexturedStyle::PreparePainting(MControl& control)
{
    SetupControlInversion(control);
}
