// Fuzzes the reading of a presets file with everything that unpacks it: the strict loader (every
// stored form), packing, the flat list and IDs, the identity keys (which unpack packed presets
// within their bound) and the unpacking of each preset with its shared attributes. A tree that
// loads and packs is saved again (unless MBX cannot carry it) and must load back to the same binary
// XML; every named preset's ID must find a preset of that ID.
#include "FuzzSupport.h"

#include "../tests/kernel/MXmlBinaryTestHelpers.h"

#include "kernel/MException.h"
#include "kernel/MMemoryStream.h"
#include "kernel/MXmlItem.h"
#include "mwindows/presets/MPresetFile.h"
#include "mwindows/presets/MPresetManager.h"

#include <cstdint>
#include <string>

namespace
{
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
    MMemoryStream input;
    input.Write(data, static_cast<long long>(size));
    input.Seek(0, MStream::SeekFromStart);
    MXmlItem tree;
    try
    {
        MPresetFile::LoadTree(tree, input, MStringT<60>("fuzz"), MXmlItem::MaxDocumentSize);
        MPresetManager::Compress(tree);
        MPresetManager::FixPresetNames(tree);
    }
    catch (MException&)
    {
        return 0;
    }

    MXmlItem::IteratorRecursive element;
    element.Reset(&tree);
    while (++element)
    {
        if (element->GetName() != MStringT<60>("preset"))
            continue;
        try
        {
            MPresetManager::GetPresetIDFromAttributes(*element.Get());
        }
        catch (MException&)
        {
        }
        try
        {
            MXmlItem settings;
            MPresetManager::LoadPresetXML(*element.Get(), settings);
            MPresetManager::CopySharedAttributes(*element.Get(), settings);
        }
        catch (MException&)
        {
        }
    }

    MPointerList<MXmlItem> list;
    MPresetManager::GetPresetList(tree, list, true);
    for (int i = 0; i < list.Count; ++i)
    {
        const MStringT<60> id = MPresetManager::GetPresetID(*list[i], list);
        const int found = MPresetManager::GetPresetIndexByID(tree, list, id);
        if (id.IsEmpty() || id[0].GetCode() == u'~')
            continue;
        FuzzRequire(found >= 0, "a named preset's ID finds a preset");
        FuzzRequire(MPresetManager::GetPresetID(*list[found], list).GetSTDString() == id.GetSTDString(),
                    "the preset found has the ID asked for");
    }

    // MBX refuses what it cannot carry (an attribute name beyond U+00FF read from text XML); its
    // writer's own target holds that refusal to its rule.
    if (!ExpectedRefusal(tree).empty())
        return 0;
    const std::string saved = PlainMBX(tree);
    MMemoryStream again;
    again.Write(saved.data(), static_cast<long long>(saved.size()));
    again.Seek(0, MStream::SeekFromStart);
    MXmlItem reloaded;
    MPresetFile::LoadTree(reloaded, again, MStringT<60>("saved"), MXmlItem::MaxDocumentSize);
    FuzzRequire(PlainMBX(reloaded) == saved, "a packed tree loads back");
    return 0;
}
