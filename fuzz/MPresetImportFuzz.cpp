// Fuzzes the import of exported preset folders (".mpresets"): the input is the file, read within
// the import bound and accepted only as a tree of folders and presets; an accepted tree gets an
// information prefix and is added to and replaces a folder of a presets tree, and its export
// must import back to the same tree.
#include "FuzzSupport.h"

#include "../tests/kernel/MXmlBinaryTestHelpers.h"

#include "kernel/MException.h"
#include "kernel/MMemoryStream.h"
#include "kernel/MXmlItem.h"
#include "mwindows/presets/MPresetManager.h"
#include "mwindows/presets/MPresetTransfer.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
std::string PlainMBX(const MXmlItem& item)
{
    MMemoryStream stream;
    item.SaveMBX(stream, false);
    return std::string(reinterpret_cast<const char*>(stream.GetData()), static_cast<size_t>(stream.GetSize()));
}

std::string Folder;
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzUseScratchFolders();
    Folder = std::getenv("TMPDIR");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = Folder + "/input.mpresets";
    if (std::FILE* file = std::fopen(path.c_str(), "wb"))
    {
        std::fwrite(data, 1, size, file);
        std::fclose(file);
    }
    MXmlItem imported;
    try
    {
        MPresetTransfer::LoadExported(imported, MStringT<60>(path.c_str()));
    }
    catch (MException&)
    {
        return 0;
    }
    MPresetTransfer::PrefixInformation(imported, MStringT<60>("By the fuzzer. "));

    const std::string exportPath = Folder + "/output.mpresets";
    // An export is MBX, which refuses what it cannot carry (an attribute name beyond U+00FF read
    // from text XML) and nothing else.
    const bool carried = ExpectedRefusal(imported).empty();
    try
    {
        MPresetTransfer::Export(imported, MStringT<60>(exportPath.c_str()));
    }
    catch (MException&)
    {
        FuzzRequire(!carried, "an export refuses only what MBX cannot carry");
        return 0;
    }
    FuzzRequire(carried, "an export writes only what MBX carries");
    MXmlItem again;
    MPresetTransfer::LoadExported(again, MStringT<60>(exportPath.c_str()));
    FuzzRequire(PlainMBX(again) == PlainMBX(imported), "an exported folder imports back");

    MXmlItem tree("Demopresets");
    MXmlItem* folder = tree.AddSubItem(MStringT<60>("Directory"));
    folder->SetAttribute("Name", MVariant(MStringT<60>("Pads")));
    folder->AddSubItem(MStringT<60>("preset"))->SetAttribute("name", MVariant(MStringT<60>("Warm")));
    try
    {
        MPresetTransfer::ImportAdd(*folder, imported);
    }
    catch (MException&)
    {
    }
    const int replaced = MPresetTransfer::ImportReplace(*folder, imported);
    FuzzRequire(replaced == imported.GetSubItemCountRecursive(MStringT<60>("preset")), "replacing takes every preset");
    return 0;
}
