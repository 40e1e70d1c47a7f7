// Fuzzes the text XML writer with trees of any names and values (XmlTreeRecords.h); the tree is
// saved in the indented, compact and compressed layouts. A layout refuses the tree exactly when
// one of its names would not read back as it is or one of its values holds what no value may
// (MXmlItem::ReadsBackAsText), or the root's name begins with U+FEFF, and otherwise writes a document that loads back to the same tree:
// the same names, every attribute's value as the text MVariant::GetString gives, and every
// element's value as the reader gives that text back (its whitespace collapsed and trimmed).
#include "FuzzSupport.h"
#include "XmlTreeRecords.h"

#include "../tests/kernel/MXmlTextTestHelpers.h"

#include "kernel/MException.h"
#include "kernel/MMemoryStream.h"
#include "kernel/MStream.h"
#include "kernel/MXmlItem.h"

#include <cstdint>
#include <memory>
#include <string>

namespace
{
/** Whether the writer is to write the tree: its names read back as they are, its values hold what a value may. */
bool Writable(const MXmlItem& root)
{
    using Part = MXmlItem::TextPart;
    // Right after the "<" of a document's first element, the reader takes it for a second byte-order mark.
    if (!root.GetName().IsEmpty() && root.GetName().GetAt(0).Code == 0xFEFF)
        return false;
    MXmlItem::IteratorRecursive walk;
    walk.Reset(const_cast<MXmlItem*>(&root));
    while (++walk)
    {
        const MXmlItem& item = *walk.Get();
        // An element's value may hold what an attribute's may; the reader collapses its whitespace.
        if (!MXmlItem::ReadsBackAsText(item.GetName(), Part::ElementName) ||
            !MXmlItem::ReadsBackAsText(item.GetValue().GetString(), Part::AttributeValue))
            return false;
        for (const MAttribute* a = item.GetFirstAttribute(); a; a = a->Next)
            if (!MXmlItem::ReadsBackAsText(MStringT<60>(a->GetName().GetString()), Part::AttributeName) ||
                !MXmlItem::ReadsBackAsText(a->Value.GetString(), Part::AttributeValue))
                return false;
    }
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Records records(data, size);
    const std::unique_ptr<MXmlItem> tree = Build(records);
    const bool writable = Writable(*tree);
    for (int layout = 0; layout < 3; ++layout)
    {
        const bool compress = layout == 2;
        MMemoryStream stream;
        try
        {
            tree->SaveXML(stream, compress, layout == 1);
        }
        catch (MException& e)
        {
            FuzzRequire(!writable, "the writer refused a tree it can write");
            FuzzRequire(!e.GetMessage().IsEmpty(), "a refusal says what it refused");
            continue;
        }
        FuzzRequire(writable, "the writer wrote a name or value that does not read back");
        stream.Seek(0, MStream::SeekFromStart);
        std::unique_ptr<MXmlItem> again(new MXmlItem());
        try
        {
            if (compress)
                again->LoadXMLCompressed(stream);
            else
                again->LoadXML(stream);
        }
        catch (MException& e)
        {
            std::fprintf(stderr, "%s\n", e.GetMessage().GetSTDString().c_str());
            FuzzRequire(false, "a written tree loads");
        }
        FuzzRequire(SameTree(*tree, *again, ElementValues::AsRead), "a written tree loads back as it was");
    }
    return 0;
}
