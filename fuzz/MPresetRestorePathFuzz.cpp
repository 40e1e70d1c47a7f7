// Fuzzes restore's decision on the item paths of a backup file (outside input: backups move
// between computers). The input is the path (UTF-8). A path that is taken must, joined to the
// root, stay inside it after every "." and ".." is resolved, stay out of the safety folder and
// name a presets file.
#include "FuzzSupport.h"

#include "kernel/MBuffer.h"
#include "kernel/MString.h"
#include "mwindows/presets/MPresetBackup.h"

#include <cstdint>
#include <filesystem>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MBuffer bytes;
    bytes.Attach(data, static_cast<int64_t>(size));
    MStringT<60> path;
    path.SetUTF8(bytes);
    MStringT<60> relative;
    if (!MPresetBackup::DecideRestorePath(path, relative))
        return 0;
    const std::string text = relative.GetSTDString();
    FuzzRequire(!text.empty() && text[0] != '/', "a relative path");
    FuzzRequire(text.find('\0') == std::string::npos && text.find('\\') == std::string::npos, "no NUL, no backslash");
    const std::filesystem::path joined = std::filesystem::path("/root") / text;
    const std::string normal = joined.lexically_normal().string();
    FuzzRequire(normal.rfind("/root/", 0) == 0 && normal == joined.string(), "stays below the root as written");
    FuzzRequire(normal.rfind("/root/PRESETBACKUP/", 0) != 0, "never into the safety folder");
    const auto endsWith = [&text](const std::string& ending) {
        if (text.size() < ending.size())
            return false;
        std::string tail = text.substr(text.size() - ending.size());
        for (char& c : tail)
            c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
        return tail == ending;
    };
    FuzzRequire(endsWith(".presets") || endsWith("presets.xml"), "a presets file");
    return 0;
}
