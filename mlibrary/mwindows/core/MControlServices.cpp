/*
 * Holds the one process-wide services pointer and gives the optional operations defaults that do
 * nothing: they answer false, null or an empty text and leave the texts passed by reference
 * unchanged.
 */
#include "mwindows/core/MControlServices.h"

#include <atomic>

namespace
{
std::atomic<MControlServices*> Registered{nullptr};
} // namespace

MControlServices* MControlServices::Get() noexcept
{
    return Registered.load(std::memory_order_acquire);
}

MControlServices* MControlServices::Set(MControlServices* services) noexcept
{
    // Swapping in one atomic step returns exactly the pointer that was replaced, so a caller can
    // register it again later. Nothing is deleted here. The release side pairs with the acquire
    // load in Get: a thread that sees the pointer also sees the object as it was before
    // registration.
    return Registered.exchange(services, std::memory_order_acq_rel);
}

void MControlServices::ShowValueSetMenu(MControl&, const MValueSetMenuPlan&, MenuHandler) {}

MControl* MControlServices::ShowEditText(MControl&, const MEditTextRequest&, TextHandler)
{
    return nullptr;
}

bool MControlServices::ShowEditTextAndInfo(MControl&, const MStringT<60>&, MStringT<60>&, const MStringT<60>&, MStringT<60>&)
{
    return false;
}

bool MControlServices::ShowDetailsWithGenerate(MControl*, const MContent&, const MStringT<60>&, bool)
{
    return false;
}

void MControlServices::ShowError(MControl&, const MContent&) {}

void MControlServices::ShowInfo(MControl&, const MContent&) {}

bool MControlServices::AskYesNo(MControl&, const MStringT<60>&, bool)
{
    return false;
}

bool MControlServices::AskText(MControl&, const MStringT<60>&, MStringT<60>&)
{
    return false;
}

bool MControlServices::AskTextMultiLine(MControl&, const MStringT<60>&, MStringT<60>&)
{
    return false;
}

MStringT<60> MControlServices::GenerateDoc(MControl&)
{
    return MStringT<60>();
}
