// Fuzzes the large resource library loader. The input is the library (it begins the "file"):
// the tail, the definition and its digest are read and checked, then every "file" element of
// the definition is read through its loader (decompressed on the fly) and the extraction path
// check runs over the whole definition. A library that loads must never let a reader deliver
// more bytes than its item's "filesize", nor read outside the input.
#include "FuzzSupport.h"

#include "kernel/MException.h"
#include "kernel/MLargeResourceLibrary.h"
#include "kernel/MMemoryStream.h"
#include "kernel/MStream.h"

#include <cstdint>
#include <memory>

namespace
{
// Items may claim any size; reading stops here.
constexpr long long MaximumBytes = 1 << 20;

void ReadItem(MLargeResourceLibrary& library, MXmlItem& item)
{
    std::unique_ptr<MLargeResourceLibraryLoader> loader(library.GetFile(item));
    long long total = 0;
    char piece[4096];
    for (;;)
    {
        const long long count = loader->Reader.Read(piece, sizeof(piece));
        FuzzRequire(count >= 0 && count <= static_cast<long long>(sizeof(piece)), "Read count");
        total += count;
        FuzzRequire(total <= loader->GetSize(), "a reader stays within its item");
        if (count < static_cast<long long>(sizeof(piece)) || total >= MaximumBytes)
            return;
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MMemoryStream input;
    input.Attach(data, static_cast<long long>(size));
    std::unique_ptr<MLargeResourceLibrary> library(new MLargeResourceLibrary());
    try
    {
        library->Load(static_cast<MStream&>(input));
    }
    catch (MException&)
    {
        return 0;
    }
    FuzzRequire(library->GetDataSize() >= 0 && library->GetDataSize() <= static_cast<long long>(size), "data area inside the input");
    MXmlItem::IteratorRecursive walk;
    walk.Reset(library.get());
    while (++walk)
    {
        if (!(walk->GetName() == MLargeResourceLibrary::FileItemName))
            continue;
        try
        {
            ReadItem(*library, *walk.Get());
        }
        catch (MException&)
        {
        }
    }
    try
    {
        MLargeResourceLibrary::CheckExtractPaths(*library);
    }
    catch (MException&)
    {
    }
    return 0;
}
