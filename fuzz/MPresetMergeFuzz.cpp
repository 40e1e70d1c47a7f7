// Fuzzes the merging of presets trees. The first input byte chooses the options (bits 0-1 the
// mode, bit 2 matching by identity, bit 3 category folders, bit 4 a stamp); the rest holds the
// target and the source tree, in any stored form, separated by "\0\0MERGE\0\0" (or split in the
// middle). Merging either succeeds or throws MException; the merged tree must save and load back
// (unless MBX cannot carry it), and the repairs of older files run on it afterwards.
#include "FuzzSupport.h"

#include "../tests/kernel/MXmlBinaryTestHelpers.h"

#include "kernel/MException.h"
#include "kernel/MMemoryStream.h"
#include "kernel/MStringList.h"
#include "kernel/MXmlItem.h"
#include "mwindows/presets/MPresetFile.h"
#include "mwindows/presets/MPresetManager.h"

#include <cstdint>
#include <string>

namespace
{
bool LoadPart(MXmlItem& tree, const std::string& bytes)
{
    MMemoryStream stream;
    stream.Write(bytes.data(), static_cast<long long>(bytes.size()));
    stream.Seek(0, MStream::SeekFromStart);
    try
    {
        MPresetFile::LoadTree(tree, stream, MStringT<60>("fuzz"), MXmlItem::MaxDocumentSize);
        return true;
    }
    catch (MException&)
    {
        return false;
    }
}

std::string PlainMBX(const MXmlItem& item)
{
    MMemoryStream stream;
    item.SaveMBX(stream, false);
    return std::string(reinterpret_cast<const char*>(stream.GetData()), static_cast<size_t>(stream.GetSize()));
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzUseScratchFolders();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t options = data[0];
    const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    static const std::string separator("\0\0MERGE\0\0", 9);
    const size_t split = rest.find(separator);
    const std::string first = split == std::string::npos ? rest.substr(0, rest.size() / 2) : rest.substr(0, split);
    const std::string second = split == std::string::npos ? rest.substr(rest.size() / 2) : rest.substr(split + separator.size());
    MXmlItem target;
    MXmlItem source;
    if (!LoadPart(target, first) || !LoadPart(source, second))
        return 0;
    try
    {
        MPresetManager::Merge(target, source, (options & 16) ? 0 : -1, options & 3, (options & 8) != 0, (options & 4) != 0);
    }
    catch (MException&)
    {
        // The target keeps what was merged before the failure; it must still be a sound tree.
    }
    // MBX refuses what it cannot carry (an attribute name beyond U+00FF read from text XML); its
    // writer's own target holds that refusal to its rule.
    if (ExpectedRefusal(target).empty())
    {
        const std::string saved = PlainMBX(target);
        MXmlItem reloaded;
        FuzzRequire(LoadPart(reloaded, saved) && PlainMBX(reloaded) == saved, "a merged tree loads back");
    }
    try
    {
        MPresetManager::RemoveDuplicatePresetsFromRoot(target, MStringT<60>("X "), MStringT<60>("XTD"));
        MPresetManager::RemoveFoldersFromRoot(target, MStringList{MStringT<60>("Basic shapes"), MStringT<60>("Complex")});
    }
    catch (MException&)
    {
    }
    return 0;
}
