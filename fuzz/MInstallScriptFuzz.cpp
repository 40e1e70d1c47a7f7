// Fuzzes the install-script interpreter with install data as a package or a state file carries
// it (every stored XML form): the tree is compiled into a package (each file's bytes are its
// "content" attribute), installed and then removed again in the scratch root. Text XML (whose
// first byte is "<") may be followed by a zero byte and the bytes of a zip archive, which every
// zipped file ("^name") of the data then holds, so that the archive is unpacked into its folder.
// Nothing may crash, and nothing may appear, change or vanish outside the scratch root and home,
// whatever folders, names, links or archives the data name. Programs named by "execute" are
// left out: the fuzzer could otherwise write programs of its own and run them.
#include "StowbayFuzzSupport.h"

#include "app/MInstallProcessing.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

namespace
{
namespace fs = std::filesystem;

void DropPrograms(MXmlItem& element)
{
    for (MXmlItem* child = element.GetFirstChild(); child;)
    {
        MXmlItem* next = child->GetNext();
        if (child->GetName() == MStringT<60>("execute"))
            child->Delete();
        else
            DropPrograms(*child);
        child = next;
    }
}

std::string Base;

const FuzzOutsideFolder* Outside = nullptr;
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    UseScratchSettingsFolder();
    static const FuzzOutsideFolder outside;
    Outside = &outside;
    Base = outside.Base;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 65536)
        return 0;
    const auto* zero = size > 0 && data[0] == '<' ? static_cast<const uint8_t*>(std::memchr(data, 0, size)) : nullptr;
    const std::string archive = zero ? std::string(reinterpret_cast<const char*>(zero) + 1, static_cast<size_t>(data + size - zero - 1)) : std::string();
    MXmlItem definition;
    if (!LoadInput(definition, data, zero ? static_cast<size_t>(zero - data) : size))
        return 0;
    DropPrograms(definition);
    MMemoryStream package;
    MLargeResourceLibrary library;
    try
    {
        CompilePackage(definition, package, zero ? &archive : nullptr);
        package.Seek(0, MStream::SeekFromStart);
        library.Load(package);
    }
    catch (MException&)
    {
        return 0;
    }
    if (!library.HasAttribute(MStringT<60>("currentpath")))
        library.SetAttribute(MStringT<60>("currentpath"), MVariant(MStringT<60>("~/Target")));
    MInstallProcessing processing;
    processing.Pause = [](int) {};
    // A removal looks beside each file for what a killed installation left only while one is
    // unfinished; otherwise its plain files are deleted many at a time. The input's length picks.
    processing.RemovalFindsLeftovers = size % 2 == 1;
    for (bool uninstall : {false, true})
    {
        try
        {
            processing.Process(library, library, nullptr, true, uninstall);
        }
        catch (MException&)
        {
            // Refused or failed data end the package with a message.
        }
    }
    Outside->Check(true);
    std::error_code ignored;
    for (const char* folder : {"/home/Target", "/root/Library"})
        fs::remove_all(Base + folder, ignored);
    return 0;
}
