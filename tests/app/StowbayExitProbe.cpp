// The installer's entry point with one change: a silent run ends the process with exit(42) at
// its first wait for the download thread, while the controller lives, the way a library ends a
// process (Xlib's default error handler calls exit()). The tests run it as the installer.

#include "app/MStowbayApp.h"
#include "instruments/MInstruments.h"
#include "kernel/MGlobals.h"
#include "kernel/MProcess.h"

#include "MBuiltInResources.h"

#include <cstdlib>

MModule* MCreateModuleInstance(const MStringT<60>& name)
{
    auto* module = new MStowbayApp();
    module->SetModuleID(name);
    module->SilentWait = [](MThread&, int) -> bool { std::exit(42); };
    return module;
}

int main(int argc, char** argv)
{
    MModuleResourceBuffer = MBuiltInResources::GetData();
    MModuleResourceBufferSize = MBuiltInResources::GetSize();
    MInstruments::Initialize();
    return MStartProcess(argc, argv);
}
