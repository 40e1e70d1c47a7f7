// A program that starts the way the application does (MStartProcess with its own module factory)
// and reports what its module saw, for the start-up tests.
//
// Environment:
//   PROBE_REPORT  file that Main writes its report to: "bundle", "name", "library" (the number of
//                 resources of the process's resource library) and one "arg" line per argument
//                 (its UTF-16 units in hexadecimal), each a key, a tab and the value
//   PROBE_EXIT    Main's result (default 0)
//   PROBE_THROW   "main": Main throws an MException; "initialize": the second Initialize throws one

#include "kernel/MException.h"
#include "kernel/MGlobals.h"
#include "kernel/MModule.h"
#include "kernel/MProcess.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace
{
bool Asked(const char* what)
{
    const char* value = std::getenv("PROBE_THROW");
    return value != nullptr && std::strcmp(value, what) == 0;
}

std::string Units(const MStringT<60>& text)
{
    std::string result;
    for (int i = 0; i < text.GetLength(); ++i)
    {
        char unit[8];
        std::snprintf(unit, sizeof unit, "%s%04X", i ? " " : "", static_cast<unsigned>(text.GetAt(i).Code));
        result += unit;
    }
    return result;
}

class ProbeModule : public MModule
{
public:
    void Initialize() override
    {
        MModule::Initialize();
        if (++InitializeCalls == 2 && Asked("initialize"))
            throw MException("", "Probe could not initialise.", 0);
    }

    int Main() override
    {
        if (Asked("main"))
            throw MException("", "Probe failed in Main.", 0);
        if (const char* report = std::getenv("PROBE_REPORT"))
        {
            std::ofstream out(report, std::ios::binary);
            out << "bundle\t" << BundlePath.GetSTDString() << "\n";
            out << "name\t" << ModuleName.GetSTDString() << "\n";
            out << "library\t" << MGlobalsInstance.ResourceLibrary.GetItemCount() << "\n";
            for (const MStringT<60>& argument : Arguments)
                out << "arg\t" << Units(argument) << "\n";
        }
        const char* exitCode = std::getenv("PROBE_EXIT");
        return exitCode ? std::atoi(exitCode) : 0;
    }

private:
    int InitializeCalls = 0;
};
} // namespace

MModule* MCreateModuleInstance(const MStringT<60>& name)
{
    auto* module = new ProbeModule();
    module->SetModuleID(name);
    return module;
}

int main(int argc, char** argv)
{
    return MStartProcess(argc, argv);
}
