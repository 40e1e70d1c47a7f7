// Fuzzes the text XML writer with trees of any names and values. The input is read as records
// that build a tree; the tree is then saved in the indented, compact and compressed layouts. A
// layout refuses the tree exactly when one of its names would not read back as it is or one of
// its values holds what no value may (MXmlItem::ReadsBackAsText), and otherwise writes a document
// that loads back to the same tree: the same names, every attribute's value as the text
// MVariant::GetString gives, and every element's value as the reader gives that text back (its
// whitespace collapsed and trimmed).
//
// A record is a command byte, then (for all but "close") a length byte and a text of that many
// units: bytes widened as Latin-1, or with the command's bit 7 set, 16-bit little-endian units
// (any of them, surrogates and U+0000 included). The command's low three bits:
//   0: a new child element named by the text, which becomes current;
//   1: close the current element (nothing for the root);
//   2: an attribute named by the text, whose value is the next text (a length byte and units,
//      as above, their kind chosen by the command's bit 6);
//   3: the text as the current element's value;
//   4: an attribute named by the text with the next length byte as an integer value;
//   5: the length byte divided by 7 as the current element's value (a double);
//   6: the text as the root's name;
//   7: an empty string as the current element's value.
#include "FuzzSupport.h"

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
/** Reads the records of the input. */
class Records
{
public:
    Records(const uint8_t* data, size_t size) : Data(data), Size(size) {}

    bool AtEnd() const noexcept { return At >= Size; }
    uint8_t Byte() noexcept { return At < Size ? Data[At++] : 0; }

    /** A length byte and that many units, 16-bit ones when `wide`. */
    MStringT<60> Text(bool wide)
    {
        const int length = Byte();
        std::u16string units;
        for (int i = 0; i < length && !AtEnd(); ++i)
            units.push_back(wide ? static_cast<char16_t>(Byte() | (Byte() << 8)) : static_cast<char16_t>(Byte()));
        return MStringT<60>(units.data(), static_cast<int>(units.size()));
    }

private:
    const uint8_t* Data;
    size_t Size;
    size_t At = 0;
};

/** Whether the writer is to write the tree: its names read back as they are, its values hold what a value may. */
bool Writable(const MXmlItem& root)
{
    using Part = MXmlItem::TextPart;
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

std::unique_ptr<MXmlItem> Build(Records& records)
{
    std::unique_ptr<MXmlItem> root(new MXmlItem(MStringT<60>("r")));
    MXmlItem* current = root.get();
    for (int count = 0; count < 256 && !records.AtEnd(); ++count)
    {
        const uint8_t command = records.Byte();
        const bool wide = (command & 0x80) != 0;
        switch (command & 7)
        {
        case 0:
            current = current->AddSubItem(records.Text(wide));
            break;
        case 1:
            if (current->GetParent())
                current = current->GetParent();
            break;
        case 2:
        {
            const MStringT<60> name = records.Text(wide);
            current->AppendAttribute(MStringAndHashT<24>(name), MVariant(records.Text((command & 0x40) != 0)));
            break;
        }
        case 3:
            current->SetValue(MVariant(records.Text(wide)));
            break;
        case 4:
        {
            const MStringT<60> name = records.Text(wide);
            current->AppendAttribute(MStringAndHashT<24>(name), MVariant(static_cast<int32_t>(records.Byte()) - 128));
            break;
        }
        case 5:
            current->SetValue(MVariant(records.Byte() / 7.0));
            break;
        case 6:
            root->SetName(records.Text(wide));
            break;
        default:
            current->SetValue(MVariant(MStringT<60>()));
            break;
        }
    }
    return root;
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
