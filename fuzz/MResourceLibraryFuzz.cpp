// Fuzzes the small resource library loader. The first input byte chooses the loader, the rest
// is the library: even loads it in place from memory, odd through the copying stream loader.
// Every resource of a library that loads is read whole (decompressed when stored compressed)
// and looked up by its id; the library saved again must load back with the same ids and bytes.
#include "FuzzSupport.h"

#include "../tests/kernel/MXmlBinaryTestHelpers.h"

#include "kernel/MException.h"
#include "kernel/MMemoryStream.h"
#include "kernel/MResourceLibrary.h"
#include "kernel/MStream.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Compressed resources may inflate without bound; reading stops here.
constexpr long long MaximumBytes = 1 << 20;

/** The resource's bytes; damaged compressed data throws MException. */
std::string ReadResource(MResourceLibrary::Item& item)
{
    MStream& stream = item.GetStream();
    std::string bytes;
    char piece[4096];
    for (;;)
    {
        const long long count = stream.Read(piece, sizeof(piece));
        FuzzRequire(count >= 0 && count <= static_cast<long long>(sizeof(piece)), "Read count");
        bytes.append(piece, static_cast<size_t>(count));
        if (count < static_cast<long long>(sizeof(piece)) || static_cast<long long>(bytes.size()) >= MaximumBytes)
            return bytes;
    }
}

struct Resource
{
    std::string ID;
    std::string Stored;
    bool Compressed;
};

std::vector<Resource> Describe(MResourceLibrary& library)
{
    std::vector<Resource> resources;
    for (int i = 0; i < library.GetItemCount(); ++i)
    {
        MResourceLibrary::Item& item = library.GetItem(i);
        Resource resource{item.GetID().GetSTDString(), std::string(), item.IsCompressed()};
        if (!item.IsCompressed())
        {
            MMemoryStream& view = item.GetMemoryStream();
            resource.Stored.assign(reinterpret_cast<const char*>(view.GetData()), static_cast<size_t>(view.GetSize()));
        }
        resources.push_back(resource);
    }
    return resources;
}

void Exercise(MResourceLibrary& library)
{
    for (int i = 0; i < library.GetItemCount(); ++i)
    {
        MResourceLibrary::Item& item = library.GetItem(i);
        FuzzRequire(library.Exists(item.GetID()), "every item is found by its id");
        (void)library.Get(item.GetID());
        try
        {
            const std::string first = ReadResource(item);
            FuzzRequire(ReadResource(item) == first, "a resource reads the same twice");
        }
        catch (MException&)
        {
        }
        if (item.IsCompressed())
        {
            try
            {
                (void)item.GetMemoryStream();
                FuzzRequire(false, "a compressed resource has no memory stream");
            }
            catch (MException&)
            {
            }
        }
    }
}

void CheckSaveAndLoad(MResourceLibrary& library)
{
    // MBX refuses what it cannot carry (an attribute name beyond U+00FF read from text XML); its
    // writer's own target holds that refusal to its rule.
    if (!ExpectedRefusal(library).empty())
        return;
    const std::vector<Resource> before = Describe(library);
    MMemoryStream saved;
    library.Save(saved);
    saved.Seek(0, MStream::SeekFromStart);
    std::unique_ptr<MResourceLibrary> again(new MResourceLibrary());
    again->Load(saved);
    const std::vector<Resource> after = Describe(*again);
    FuzzRequire(after.size() == before.size(), "a saved library keeps its resources");
    for (size_t i = 0; i < before.size(); ++i)
        FuzzRequire(after[i].ID == before[i].ID && after[i].Stored == before[i].Stored &&
                        after[i].Compressed == before[i].Compressed,
                    "a saved library keeps ids and bytes");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    MMemoryStream input;
    input.Attach(data + 1, static_cast<long long>(size - 1));
    std::unique_ptr<MResourceLibrary> library(new MResourceLibrary());
    try
    {
        if ((data[0] & 1) != 0)
            library->Load(static_cast<MStream&>(input));
        else
            library->Load(input);
    }
    catch (MException&)
    {
        return 0;
    }
    Exercise(*library);
    CheckSaveAndLoad(*library);
    return 0;
}
