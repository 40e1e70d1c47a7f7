/*
 * Loads, saves and searches a resource container: three 32-bit words, an XML directory and one
 * data area. Loading parses the directory into the library's own XML element, fills the data area,
 * then builds one item per directory entry with a view of its bytes there. Lookups go by ID, and
 * an item hands out its bytes either directly or through a decompressing filter. Items refer to
 * both the XML elements and the data area, so they are rebuilt on each load.
 */
#include "kernel/MResourceLibrary.h"

#include "kernel/MException.h"
#include "kernel/MFileStream.h"
#include "kernel/MStringFormatter.h"
#include "kernel/MXmlBinary.h"

#include <algorithm>
#include <cstring>

namespace
{
// The lowest byte comes first whatever the machine's byte order: the bytes 1, 2, 0, 0 give 513.
uint32_t ReadWord(MStream& stream)
{
    uint8_t bytes[4];
    if (stream.Read(bytes, 4) != 4)
        MStream::ThrowOperatorError();
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

void WriteWord(MStream& stream, uint64_t value)
{
    const uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    stream.Write(bytes, 4);
}

/**
 * Reads exactly `length` bytes into `buffer`, growing it piece by piece so that a damaged length
 * costs no more memory than the stream really holds; short data: the stream's read error (the
 * buffer is then empty). The pieces start small and double, up to a megabyte: a short stream
 * with a large length then costs little more than the bytes it holds. The bytes are read straight
 * into the buffer's block, which keeps what was read as it grows.
 */
void ReadExactly(MStream& stream, uint64_t length, MBuffer& buffer)
{
    constexpr uint64_t FirstPiece = 1 << 16;
    constexpr uint64_t LargestPiece = 1 << 20;
    buffer.Clear(1);
    try
    {
        for (uint64_t done = 0; done < length;)
        {
            // A length of 200000 is read as 65536, 65536 and then the remaining 68928 bytes. The
            // lower clamp also keeps the first piece from being zero.
            const uint64_t piece = std::min(std::clamp(done, FirstPiece, LargestPiece), length - done);
            buffer.Allocate(static_cast<int64_t>(done + piece));
            // The data pointer is fetched anew for each piece because growing the buffer may move
            // its block.
            if (stream.Read(buffer.GetData() + done, static_cast<long long>(piece)) != static_cast<long long>(piece))
                MStream::ThrowOperatorError();
            done += piece;
        }
    }
    catch (...)
    {
        buffer.Clear(1);
        throw;
    }
}

int64_t RequiredInteger(MXmlItem& element, const char* name)
{
    return element.GetExistingAttribute(MStringAndHashT<24>(MStringT<60>(name))).GetInt64();
}
} // namespace

MResourceLibrary::~MResourceLibrary()
{
    Clear();
}

void MResourceLibrary::Clear()
{
    // Items go first: they hold pointers to XML elements and views of the data area, which the
    // next two lines discard.
    Items.clear();
    MXmlItem::Clear();
    Data.Clear(1);
}

void MResourceLibrary::Load(MStream& stream)
{
    Clear();
    // The first word is read only to step over it; its value is not checked.
    ReadWord(stream);
    const uint32_t definitionLength = ReadWord(stream);
    const uint32_t dataLength = ReadWord(stream);
    MBuffer definition;
    ReadExactly(stream, definitionLength, definition);
    MMemoryStream directory;
    directory.Attach(definition.GetData(), definition.GetSize());
    MXmlItem::Load(static_cast<MStream&>(directory));
    ReadExactly(stream, dataLength, Data);
    DetectResources();
}

void MResourceLibrary::Load(MMemoryStream& stream)
{
    Clear();
    ReadWord(stream);
    const uint32_t definitionLength = ReadWord(stream);
    const uint32_t dataLength = ReadWord(stream);
    const long long start = stream.GetPosition();
    // Checked before attaching, since no read would notice a length past the stream's end. With
    // 300 bytes left, a definition length of 500 throws.
    if (static_cast<long long>(definitionLength) > stream.GetSize() - start)
        MStream::ThrowOperatorError();
    MMemoryStream directory;
    directory.Attach(stream.GetData() + start, definitionLength);
    MXmlItem::Load(static_cast<MStream&>(directory));
    stream.Seek(start + definitionLength, MStream::SeekFromStart);
    const long long dataStart = stream.GetPosition();
    if (static_cast<long long>(dataLength) > stream.GetSize() - dataStart)
        MStream::ThrowOperatorError();
    // The data area is attached to the stream's memory, not read piece by piece, and the stream's
    // position stays at the start of the data.
    Data.Attach(stream.GetData() + dataStart, dataLength);
    DetectResources();
}

void MResourceLibrary::Load(Item& item)
{
    // Compressed bytes must pass through the filter, so they take the general stream overload;
    // plain ones can be attached in place.
    if (item.IsCompressed())
        Load(item.GetStream());
    else
        Load(item.GetMemoryStream());
}

void MResourceLibrary::Load(const MStringT<60>& path)
{
    MFileStream file(path, MFileStream::FlagRead);
    Load(static_cast<MStream&>(file));
    file.Close();
}

void MResourceLibrary::Save(MStream& stream)
{
    MMemoryStream directory;
    // The directory is serialised to memory first because its size must be written ahead of it.
    // The data area is written unchanged, so the offsets in the directory still hold.
    SaveMBX(directory, true);
    WriteWord(stream, 0);
    WriteWord(stream, static_cast<uint64_t>(directory.GetSize()));
    WriteWord(stream, static_cast<uint64_t>(Data.GetSize()));
    stream.Write(directory.GetData(), directory.GetSize());
    stream.Write(Data.GetData(), Data.GetSize());
}

void MResourceLibrary::DetectResources()
{
    MXmlItem* resources = GetSubItem(MStringT<60>(RootName));
    MXmlItem::IteratorPrefix iterator;
    iterator.Reset(resources, MStringT<60>(ItemName));
    while (++iterator)
    {
        MXmlItem* element = iterator.Get();
        // Default-initialised: the decompressor's buffers are written before they are read.
        std::unique_ptr<Item> item(new Item);
        item->Element = element;
        item->ID = element->GetExistingAttribute(MStringAndHashT<24>(MStringT<60>(AttributeID))).GetString();
        const MStringAndHashT<24> compressed{MStringT<60>(AttributeCompressed)};
        // A missing attribute means uncompressed. The test must come first, as the argument-less
        // getter relies on the attribute it found.
        item->Compressed = element->HasAttribute(compressed) && element->GetAttribute().GetInt64() != 0 ? 1 : 0;
        const int64_t offset = RequiredInteger(*element, "offset");
        const int64_t size = RequiredInteger(*element, "size");
        // A range outside the data area would let the view read foreign memory.
        Data.EnsureAvailable(offset, size);
        item->View.Attach(Data.GetData() + offset, size);
        Items.push_back(std::move(item));
    }
}

MResourceLibrary::Item* MResourceLibrary::Find(const MStringT<60>& id) const
{
    // With duplicate IDs the first entry in directory order wins.
    for (const auto& item : Items)
        if (item->ID == id)
            return item.get();
    return nullptr;
}

MResourceLibrary::Item& MResourceLibrary::Get(const MStringT<60>& id)
{
    Item* item = Find(id);
    if (item == nullptr)
        throw MException::General(MStringT<60>::Format(MStringT<60>("Cannot find requested resource ({0}).")).arg(id));
    item->View.Seek(0, MStream::SeekFromStart);
    return *item;
}

bool MResourceLibrary::Exists(const MStringT<60>& id) const
{
    return Find(id) != nullptr;
}

MStream& MResourceLibrary::Item::GetStream()
{
    if (!Compressed)
    {
        View.Seek(0, MStream::SeekFromStart);
        return View;
    }
    // The filter is closed before its source is rewound, then started afresh. Each item has one
    // view and one filter, so a second call restarts the stream an earlier caller may still hold.
    Filter.Close();
    View.Seek(0, MStream::SeekFromStart);
    Filter.Reset(&View, 0, 100);
    return Filter;
}

MMemoryStream& MResourceLibrary::Item::GetMemoryStream()
{
    if (Compressed)
        throw MException::General("Attempt to attach compressed resource using memory-stream.");
    View.Seek(0, MStream::SeekFromStart);
    return View;
}
