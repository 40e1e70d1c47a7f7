// The installer's entry point: the built-in resources (the style package) are handed to the
// library before anything starts; the allocator is set for the program's large blocks, the
// instrument library installs its hooks and the program its reporter of damaged files, then the
// library's entry point runs the module below. Started as the privileged step of a permission
// repair, the program does that step and nothing else.

#include "app/MStowbayApp.h"
#include "app/MStowbayGlobals.h"
#include "app/MStowbayPermissions.h"
#include "instruments/MInstruments.h"
#include "kernel/MDamagedFile.h"
#include "kernel/MGlobals.h"
#include "kernel/MProcess.h"

#include "MBuiltInResources.h"

#include <cstring>
#include <malloc.h>

namespace
{
[[maybe_unused]] const bool ResourcesRegistered = [] {
    MModuleResourceBuffer = MBuiltInResources::GetData();
    MModuleResourceBufferSize = MBuiltInResources::GetSize();
    MGlobalRemovalProtection();
    return true;
}();
} // namespace

MModule* MCreateModuleInstance(const MStringT<60>& name)
{
    auto* module = new MStowbayApp();
    module->SetModuleID(name);
    return module;
}

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], RepairStepOption) == 0)
        return RunPermissionRepairStep(argv[2], argv[3]);
    // Blocks of up to 32 MiB come from the heap and up to 64 MiB of freed memory stay there: the
    // transfer blocks of a download, made and freed again and again, are then not mapped afresh
    // (a page fault per page) and unmapped each time, which costs a large download about a tenth
    // more processor time.
    ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
    ::mallopt(M_TRIM_THRESHOLD, 64 << 20);
    MInstruments::Initialize();
    // The library's stores (the GUI settings among them, read as the module is made) report a
    // damaged file of theirs into the log and on standard error as the program's own stores do.
    MDamagedFile::SetReporter(&ReportDamagedFile);
    return MStartProcess(argc, argv);
}
