#pragma once

// Trees of any names and values for the fuzz targets of the XML writers, built from the input
// read as records. A record is a command byte, then (for all but "close") a length byte and a
// text of that many units: bytes widened as Latin-1, or with the command's bit 7 set, 16-bit
// little-endian units (any of them, surrogates and U+0000 included). The command's low three bits:
//   0: a new child element named by the text, which becomes current;
//   1: close the current element (nothing for the root);
//   2: an attribute named by the text, whose value is the next text (a length byte and units,
//      as above, their kind chosen by the command's bit 6);
//   3: the text as the current element's value;
//   4: an attribute named by the text with the next length byte as an integer value;
//   5: a value of the current element made of the next byte, by the command's bits 7 and 6: the
//      byte divided by 7 (a double), divided by 8 (01: a float), shifted left by 40 bits less 1
//      (10: a 64-bit integer), or (11) a buffer of that many further bytes of the input;
//   6: the text as the root's name;
//   7: an empty string as the current element's value.
// At most 256 records are read.

#include "kernel/MStringAndHash.h"
#include "kernel/MVariant.h"
#include "kernel/MXmlItem.h"

#include <cstddef>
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
        {
            const uint8_t byte = records.Byte();
            if ((command & 0xC0) == 0)
                current->SetValue(MVariant(byte / 7.0));
            else if ((command & 0xC0) == 0x40)
                current->SetValue(MVariant(static_cast<float>(byte) / 8.0f));
            else if ((command & 0xC0) == 0x80)
                current->SetValue(MVariant((static_cast<int64_t>(byte) << 40) - 1));
            else
            {
                uint8_t bytes[255];
                for (int i = 0; i < byte; ++i)
                    bytes[i] = records.Byte();
                MVariant buffer;
                buffer.SetBuffer(bytes, byte, false);
                current->SetValue(buffer);
            }
            break;
        }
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
