/*
 * Passes message texts to the toolkit's registered control services, errors straight to their
 * error box and both kinds of notice through one shared helper.
 */
#include "app/MStowbayDialogs.h"

#include "mwindows/core/MContent.h"
#include "mwindows/core/MControl.h"
#include "mwindows/core/MControlServices.h"

namespace
{
/** A notice in the details window of the toolkit's services (nothing while none is registered). */
void ShowNotice(MControl& parent, const MStringT<60>& text)
{
    if (MControlServices* services = MControlServices::Get())
        services->ShowDetailsWithGenerate(&parent, MContent(text), MStringT<60>("Information"), false);
}
} // namespace

void MStowbayDialogs::ShowError(MControl& parent, const MStringT<60>& text)
{
    // Without registered services the text is dropped and the caller gets no sign of it, so a
    // message that must survive has to be logged separately.
    if (MControlServices* services = MControlServices::Get())
        services->ShowError(parent, MContent(text));
}

void MStowbayDialogs::ShowInfo(MControl& parent, const MStringT<60>& text)
{
    ShowNotice(parent, text);
}

void MStowbayDialogs::ShowInfoOK(MControl& parent, const MStringT<60>& text)
{
    ShowNotice(parent, text);
}
