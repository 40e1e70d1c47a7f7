// Fuzzes "InstallerComponents.xml", the record of the components installed only once: the input
// is the record (every stored XML form) and a once-only component is installed over it. Nothing
// may crash; a component the record names as installed is left alone and the record unchanged,
// any other one is installed and recorded, in a record that loads back; a record that does not
// load whole as "InstalledComponents" is kept aside whole, never saved over.
#include "StowbayFuzzSupport.h"

#include "app/MInstallProcessing.h"
#include "kernel/MFileSystemRoot.h"

#include <filesystem>
#include <fstream>

namespace
{
namespace fs = std::filesystem;

const char* const Component = "<Component name=\"BIN Effects\" onlyonce=\"1\" enabled=\"1\" currentpath=\"~/Components\">"
                              "<file name=\"Components.txt\" op=\"create\" time=\"2023-06-01 10:00:00\" content=\"components\"/></Component>";

std::string Record;
std::string Installed;
MLargeResourceLibrary* Library = nullptr;
const FuzzFolderSnapshot* Scratch = nullptr;

/** Whether the input is a whole record, read as the interpreter reads it (as well-formed XML); `recorded` tells whether it names the component installed. */
bool ReadsWhole(const uint8_t* data, size_t size, bool& recorded)
{
    MXmlItem record;
    recorded = false;
    if (!LoadInput(record, data, size, MXmlMarkup::WellFormed) || !(record.GetName() == MStringT<60>("InstalledComponents")))
        return false;
    recorded = record.HasAttribute(MStringT<60>("BINEffects")) && record.GetAttribute().GetInt64() != 0;
    return true;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    UseScratchSettingsFolder();
    Record = MFileSystemRoot::GetNativePath(MModule::GetDataPath_File_User_RootLevel(MStringT<60>("InstallerComponents.xml"), 0));
    Installed = std::string(std::getenv("HOME")) + "/Components/Components.txt";
    MXmlItem definition;
    LoadFixedText(definition, Component);
    static MMemoryStream package;
    CompilePackage(definition, package);
    package.Seek(0, MStream::SeekFromStart);
    static MLargeResourceLibrary library;
    library.Load(package);
    Library = &library;
    static const FuzzFolderSnapshot scratch(fs::path(std::getenv("HOME")).parent_path().string());
    Scratch = &scratch;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 65536)
        return 0;
    const std::string input(reinterpret_cast<const char*>(data), size);
    fs::create_directories(fs::path(Record).parent_path());
    FuzzWriteFile(Record, input);
    bool recorded = false;
    const bool whole = ReadsWhole(data, size, recorded);
    static MInstallProcessing processing;
    processing.Pause = [](int) {};
    processing.Process(*Library, *Library, nullptr, true, false);
    if (!whole)
        FuzzRequire(FuzzReadFile(Record + ".damaged") == input, "a damaged record was not kept aside whole");
    if (recorded)
    {
        FuzzRequire(!fs::exists(Installed), "a component recorded as installed was installed again");
        FuzzRequire(FuzzReadFile(Record) == input, "the record changed although nothing was installed");
    }
    else
    {
        FuzzRequire(FuzzReadFile(Installed) == "components", "a component not recorded was not installed");
        MXmlItem saved;
        saved.Load(MFileSystemRoot::FromNative(Record.c_str()));
        FuzzRequire(saved.HasAttribute(MStringT<60>("BINEffects")) && saved.GetAttribute().GetInt64() == 1, "the installation was not recorded");
    }
    Scratch->RemoveAdded();
    return 0;
}
