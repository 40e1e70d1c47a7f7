// Fuzzes the per-folder settings ".dirsettings" that directory trees read from any folder the user
// browses: the input is the file's text. Only text XML of at most the size limit gives settings,
// and what it gives is a standard font (or none) and a priority in the signed byte's range;
// nothing may crash, hang or leak.
#include "FuzzSupport.h"

#include "graphics/MStyleEnums.h"
#include "mwindows/controls/MDirectoryTreeDynamic.h"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzUseScratchFolders();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const MDirectorySettings settings = MDirectoryTreeDynamic::ParseSettings(text);
    FuzzRequire(settings.Font >= -1 && settings.Font < MStdFont::Count, "a font outside the standard fonts was read");
    if (size > static_cast<size_t>(MDirectoryTreeDynamic::SettingsSizeLimit))
        FuzzRequire(settings.Font == -1 && !settings.HasPriority, "an oversized settings file was read");
    return 0;
}
