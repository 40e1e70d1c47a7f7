// Fuzzes the MD5 lists the download server sends beside every package: the input is written as
// a list and read, and a small file is checked against what was read. Nothing may crash; a list
// read as usable has a size within the package limit and a 32-digit digest for every block.
#include "StowbayFuzzSupport.h"

#include <cctype>
#include <fstream>
#include <string>

namespace
{
std::string Folder;
MStringT<60> ListPath;
MStringT<60> FilePath;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    UseScratchSettingsFolder();
    Folder = SettingsPath.GetSTDString();
    FilePath = GetSettingsFile(MStringT<60>("file.bin"));
    ListPath = GetSettingsFile(MStringT<60>("file.bin.md5"));
    std::ofstream(Folder + "/file.bin", std::ios::binary) << "the described file";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzWriteFile(Folder + "/file.bin.md5", data, size);
    MStringList digests;
    int64_t listed = 0;
    if (!MStowbayEngine::ReadMD5List(ListPath, digests, listed))
    {
        if (digests.Count != 0 || listed != 0)
            __builtin_trap();
        return 0;
    }
    if (listed <= 0 || listed > MStowbayEngine::MPackageItem::MaximalPackageSize || digests.Count < (listed + 1048575) / 1048576)
        __builtin_trap();
    for (const MStringT<60>& digest : digests)
    {
        const std::string text = digest.GetSTDString();
        if (text.size() != 32)
            __builtin_trap();
        for (unsigned char c : text)
            if (!std::isxdigit(c))
                __builtin_trap();
    }
    const int64_t verified = MStowbayEngine::GetVerifiedSize(FilePath, digests, listed);
    if (verified < 0 || verified > listed)
        __builtin_trap();
    try
    {
        MStowbayEngine::VerifyDownloadedFile(FilePath, digests, listed);
    }
    catch (MException&)
    {
    }
    return 0;
}
