// Fuzzes the MBX writer with trees of any names and values (XmlTreeRecords.h); the tree is saved
// as plain MBX, compressed MBX and the "$" line, and each is loaded back with Load. A form refuses
// the tree exactly when one of its names or text values would not read back as it is
// (MXmlItem::ReadsBackAsMBX), with the message that names the first of them, and otherwise writes
// data that loads back to the same tree: the same names, and every value of the same type and
// text (integers of the same value, as a record keeps them in the smallest type that holds them).
#include "FuzzSupport.h"
#include "XmlTreeRecords.h"

#include "../tests/kernel/MXmlBinaryTestHelpers.h"

#include "kernel/MException.h"
#include "kernel/MMemoryStream.h"
#include "kernel/MStream.h"
#include "kernel/MXmlItem.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Records records(data, size);
    const std::unique_ptr<MXmlItem> tree = Build(records);
    const std::u16string refusal = ExpectedRefusal(*tree);
    for (int form = 0; form < 3; ++form)
    {
        MMemoryStream stream;
        try
        {
            if (form == 2)
                stream.WriteText(tree->SaveBASE64());
            else
                tree->SaveMBX(stream, form == 1);
        }
        catch (MException& e)
        {
            FuzzRequire(TextUnits(e.GetMessage()) == refusal, "a form refuses exactly what it cannot carry, naming it");
            continue;
        }
        FuzzRequire(refusal.empty(), "a form wrote a name or value that does not read back");
        stream.Seek(0, MStream::SeekFromStart);
        std::unique_ptr<MXmlItem> again(new MXmlItem());
        try
        {
            again->Load(stream);
        }
        catch (MException& e)
        {
            std::fprintf(stderr, "%s\n", e.GetMessage().GetSTDString().c_str());
            FuzzRequire(false, "a written tree loads");
        }
        FuzzRequire(SameStoredTree(*tree, *again), "a written tree loads back as it was");
    }
    return 0;
}
