#include "kernel/MXmlBinary.h"

#include "kernel/MBuffer.h"
#include "kernel/MChar.h"
#include "kernel/MCompressStream.h"
#include "kernel/MEncoding.h"
#include "kernel/MException.h"
#include "kernel/MFile.h"
#include "kernel/MFileStream.h"
#include "kernel/MMemoryStream.h"
#include "kernel/MStream.h"
#include "kernel/MXmlItem.h"
#include "kernel/MXmlLimit_p.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

bool MXmlBinary::DisableMBX = false;

namespace
{
constexpr uint8_t Magic[4] = {0x00, 0x4D, 0x42, 0x58};

// Names end at their zero byte, so no character of a name may become one, and the reader drops
// blanks and control characters from an attribute name that holds a blank, so no other character
// may become one of those: such a character is written as this stand-in instead, and a saved tree
// always loads back as it was saved.
constexpr uint8_t NameStandIn = '?';

void WriteElementName(MStreamWriter& writer, const MStringT<60>& name)
{
    // Only U+0000 encodes to a zero byte in UTF-8.
    const MBuffer bytes = name.GetUTF8(0);
    for (int64_t i = 0; i < bytes.GetSize(); ++i)
        writer.WriteByte(bytes.GetData()[i] != 0 ? bytes.GetData()[i] : NameStandIn);
    writer.WriteByte(0);
}

void WriteAttributeName(MStreamWriter& writer, const MStringT<60>& name)
{
    const int length = name.GetLength();
    for (int i = 0; i < length; ++i)
    {
        const char16_t character = static_cast<char16_t>(name[i]);
        const char16_t code = character >= 256 ? MChar::LookUpWithoutDiacritics(character) : character;
        // One byte per character: a character without a base letter keeps its low 8 bits, which
        // are 0 for U+0000 and for characters such as U+4E00, and a blank or control character for
        // characters such as U+2020 and U+4E01.
        const auto byte = static_cast<uint8_t>(code);
        writer.WriteByte(byte == 0 || (byte <= 32 && character >= 256) ? NameStandIn : byte);
    }
    writer.WriteByte(0);
}

void WriteOpening(MStreamWriter& writer, const MXmlItem& element)
{
    writer.WriteByte('X');
    WriteElementName(writer, element.GetName());
    for (const MAttribute* attribute = element.GetFirstAttribute(); attribute != nullptr;
         attribute = attribute->Next)
    {
        writer.WriteByte('A');
        WriteAttributeName(writer, attribute->GetName().GetString());
        attribute->Value.Save(writer);
    }
    if (!element.GetValue().IsEmpty())
    {
        writer.WriteByte('V');
        element.GetValue().Save(writer);
    }
}

/** The plain MBX of `root` (which is written as the root even when it has a parent). */
void WritePlain(const MXmlItem& root, MStream& stream)
{
    uint8_t buffer[1024];
    std::memcpy(buffer, Magic, sizeof(Magic));
    MStreamWriter writer(stream, buffer, sizeof(buffer), sizeof(Magic));
    // Document order without recursion: open, descend; at a leaf close and move on.
    const MXmlItem* current = &root;
    WriteOpening(writer, *current);
    for (;;)
    {
        if (current->GetFirstChild() != nullptr)
        {
            current = current->GetFirstChild();
            WriteOpening(writer, *current);
            continue;
        }
        // Close elements until one has a next sibling.
        for (;;)
        {
            if (current == &root)
            {
                writer.WriteByte('~');
                writer.Flush();
                return;
            }
            writer.WriteByte('/');
            if (current->GetNext() != nullptr)
            {
                current = current->GetNext();
                WriteOpening(writer, *current);
                break;
            }
            current = current->GetParent();
        }
    }
}

/** The zero-terminated attribute name at `position` (each byte one character); moves past the zero. */
MStringT<60> ReadAttributeName(const MBuffer& buffer, int64_t& position)
{
    const int64_t length = buffer.GetStringLength(position);
    MStringT<60> name;
    name.AppendString(reinterpret_cast<const char*>(buffer.GetData() + position), static_cast<int>(length));
    position += length + 1;
    return name;
}

/**
 * True when the bytes are UTF-8 throughout: complete sequences, no overlong forms, no encoded
 * surrogates (the writer never produces them, and a lone one would be dropped by the next save),
 * nothing beyond U+10FFFF.
 */
bool IsWellFormedUTF8(const uint8_t* bytes, int64_t length)
{
    uint32_t code;
    for (int64_t i = 0; i < length;)
    {
        const int used = MEncoding::UTF8Codec::DecodeSequence(bytes + i, length - i, code);
        if (used == 0)
            return false;
        i += used;
    }
    return true;
}

/**
 * The zero-terminated element name at `position`; moves past the zero. The writer stores names as
 * UTF-8, so a name that is UTF-8 is decoded (and comes back as it was saved); other bytes (data
 * written by another program) become one character each.
 */
MStringT<60> ReadElementName(const MBuffer& buffer, int64_t& position)
{
    const int64_t length = buffer.GetStringLength(position);
    const uint8_t* bytes = buffer.GetData() + position;
    position += length + 1;
    if (IsWellFormedUTF8(bytes, length))
        return MEncoding::UTF8Codec::DecodeBytes(bytes, length);
    MStringT<60> name;
    name.AppendString(reinterpret_cast<const char*>(bytes), static_cast<int>(length));
    return name;
}

/** An attribute name with a blank loses every character of code 32 or below. */
MStringT<60> CleanAttributeName(const MStringT<60>& name)
{
    bool blank = false;
    for (int i = 0; i < name.GetLength() && !blank; ++i)
        blank = static_cast<char16_t>(name[i]) == u' ';
    if (!blank)
        return name;
    MStringT<60> cleaned;
    for (int i = 0; i < name.GetLength(); ++i)
        if (static_cast<char16_t>(name[i]) > 32)
            cleaned.AppendCharacters(name[i], 1);
    return cleaned;
}

/**
 * The names a document has read so far, by their stored bytes: a catalogue repeats a few element
 * and attribute names thousands of times, and each is decoded (and an attribute name hashed) once.
 * A name depends only on its bytes, so a remembered one is the same as a decoded one. At most
 * MaxNames are kept, so a document of unique names costs no more than before.
 */
template <class Name>
class NameCache
{
public:
    NameCache() { Entries.reserve(MaxNames); }

    /** The name stored at `position`, made by `read(buffer, position)` when not remembered; moves past the zero. */
    template <class Reader>
    const Name& Get(const MBuffer& buffer, int64_t& position, Reader read)
    {
        const int64_t length = buffer.GetStringLength(position);
        const std::string_view bytes(reinterpret_cast<const char*>(buffer.GetData() + position), static_cast<size_t>(length));
        const uint32_t hash = Hash(bytes);
        // Open addressing over twice MaxNames slots: a probe always ends at a free slot.
        for (uint32_t slot = hash & (SlotCount - 1);; slot = (slot + 1) & (SlotCount - 1))
        {
            const int16_t index = Slots[slot];
            if (index < 0)
            {
                Made = read(buffer, position);
                if (Entries.size() == MaxNames)
                    return Made;
                Slots[slot] = static_cast<int16_t>(Entries.size());
                return Entries.emplace_back(Entry{hash, std::string(bytes), Made}).Value;
            }
            const Entry& entry = Entries[static_cast<size_t>(index)];
            if (entry.Hash == hash && entry.Bytes == bytes)
            {
                position += length + 1;
                return entry.Value;
            }
        }
    }

private:
    static constexpr size_t MaxNames = 256;
    static constexpr uint32_t SlotCount = 512;

    struct Entry
    {
        uint32_t Hash;
        std::string Bytes;
        Name Value;
    };

    /** FNV-1a: names are short, and a call costs less than the general string hash. */
    static uint32_t Hash(std::string_view bytes) noexcept
    {
        uint32_t hash = 2166136261u;
        for (const char byte : bytes)
            hash = (hash ^ static_cast<uint8_t>(byte)) * 16777619u;
        return hash ^ (hash >> 15);
    }

    /** Kept at MaxNames capacity, so that a returned name stays where it is. */
    std::vector<Entry> Entries;
    std::array<int16_t, SlotCount> Slots = MakeFreeSlots();
    Name Made;

    static constexpr std::array<int16_t, SlotCount> MakeFreeSlots()
    {
        std::array<int16_t, SlotCount> slots{};
        slots.fill(-1);
        return slots;
    }
};

void Parse(MXmlItem& item, const MBuffer& buffer)
{
    MXmlItem* current = nullptr;
    int64_t position = 0;
    NameCache<MXmlName> elementNames;
    NameCache<MXmlName> attributeNames;
    for (;;)
    {
        buffer.EnsureAvailable(position, 1);
        const uint8_t command = buffer.GetData()[position++];
        if (current == nullptr && (command == 'A' || command == 'V' || command == '/'))
            throw MException::General("MBX data before the first element.");
        switch (command)
        {
        case 'X':
        {
            const MXmlName& name =
                elementNames.Get(buffer, position, [](const MBuffer& b, int64_t& p) { return MXmlName(ReadElementName(b, p)); });
            if (current == nullptr)
            {
                item.SetName(name);
                current = &item;
            }
            else
                current = current->AddSubItem(name);
            break;
        }
        case 'A':
        {
            const MXmlName& name = attributeNames.Get(buffer, position, [](const MBuffer& b, int64_t& p) {
                return MXmlName(MStringAndHashT<24>(CleanAttributeName(ReadAttributeName(b, p))));
            });
            // Read straight into its place; linked only once the whole record has been read.
            std::unique_ptr<MAttribute> attribute(new MAttribute(name));
            position = attribute->Value.Load(buffer, position);
            current->AppendAttribute(attribute.release());
            break;
        }
        case 'V':
            position = current->GetValue().Load(buffer, position);
            break;
        case '/':
            if (current == &item)
                throw MException::General("Incorrect MBX ending.");
            current = current->GetParent();
            break;
        case '~':
            if (current != &item)
                throw MException::General("Unexpected MBX end.");
            return;
        default:
            throw MException::General("Incorrect MBX command identifier.");
        }
    }
}

long long PositionOrZero(MStream& stream)
{
    try
    {
        return stream.GetPosition();
    }
    catch (const MException&)
    {
        return 0;
    }
}
} // namespace

MXmlStoredForms MXmlPeekForms(MStream& stream, long long start)
{
    // Only streams known to go back to where they were; the first bytes of any other would be gone.
    if (!dynamic_cast<MMemoryStream*>(&stream) && !dynamic_cast<MFileStream*>(&stream))
        return {};
    uint8_t bytes[sizeof(Magic)];
    long long count = 0;
    bool read = true;
    try
    {
        while (count < static_cast<long long>(sizeof(bytes)))
        {
            const long long got = stream.Read(bytes + count, static_cast<long long>(sizeof(bytes)) - count);
            if (got <= 0)
                break;
            count += got;
        }
    }
    catch (const MException&)
    {
        read = false;
    }
    stream.Seek(start, MStream::SeekFromStart);
    if (!read)
        return {};
    return {MZLibStream::HasZLibHeader(bytes, count), count == static_cast<long long>(sizeof(Magic)) && std::memcmp(bytes, Magic, sizeof(Magic)) == 0};
}

void MXmlBinary::SaveMBX(const MXmlItem& item, MStream& stream, bool compress)
{
    if (DisableMBX)
    {
        item.SaveXML(stream, compress, false);
        return;
    }
    if (!compress)
    {
        WritePlain(item, stream);
        return;
    }
    MZLibStream filter;
    filter.Reset(&stream, 1, 100);
    WritePlain(item, filter);
    filter.Finalize();
    filter.Close();
}

void MXmlBinary::SaveMBX(const MXmlItem& item, const MStringT<60>& path, bool compress)
{
    MFile::WriteInOneStep(path, [&item, compress](MStream& file) { SaveMBX(item, file, compress); });
}

MStringT<60> MXmlBinary::SaveBASE64(const MXmlItem& item)
{
    MMemoryStream memory;
    SaveMBX(item, memory, true);
    return memory.GetBASE64String(1, 1);
}

void MXmlBinary::LoadMBX(MXmlItem& item, MStream& stream)
{
    item.Clear();
    uint8_t magic[4];
    if (stream.Read(magic, 4) != 4 || std::memcmp(magic, Magic, 4) != 0)
        throw MException::General("Not an MBX file.");
    const long long limit = MXmlItem::MaxDocumentSize - 4;
    MBuffer buffer;
    // Bytes already in memory are parsed where they are; the stream is left at its end, as
    // reading them would leave it.
    if (auto* memory = dynamic_cast<MMemoryStream*>(&stream))
    {
        const long long start = memory->GetPosition();
        const long long length = memory->GetSize() - start;
        if (length <= limit)
        {
            memory->Seek(0, MStream::SeekFromEnd);
            buffer.Attach(memory->GetData() + start, length);
            Parse(item, buffer);
            return;
        }
    }
    MXmlLimitedStream limited(stream, limit);
    MMemoryStream bytes;
    // A stream that knows its size gets its room at once instead of growing piece by piece.
    long long expected = 0;
    try
    {
        expected = stream.GetSize() - stream.GetPosition();
    }
    catch (const MException&)
    {
    }
    if (expected > 0)
    {
        bytes.SetSize(std::min(expected, limit));
        bytes.SetSize(0);
    }
    limited.CopyTo(bytes, INT64_MAX);
    buffer.Attach(bytes.GetData(), bytes.GetSize());
    Parse(item, buffer);
}

void MXmlBinary::LoadMBXCompressed(MXmlItem& item, MStream& stream)
{
    const long long start = PositionOrZero(stream);
    if (MXmlPeekForms(stream, start).Compressed)
    {
        try
        {
            MZLibStream filter;
            filter.Reset(&stream, 0, 100);
            LoadMBX(item, filter);
            filter.Close();
            return;
        }
        catch (const MXmlDocumentTooLarge&)
        {
            throw;
        }
        catch (const MException&)
        {
        }
        stream.Seek(start, MStream::SeekFromStart);
    }
    LoadMBX(item, stream);
}

void MXmlBinary::LoadMBXCompressed(MXmlItem& item, const MStringT<60>& path)
{
    MFileStream file(path, MFileStream::FlagRead);
    LoadMBXCompressed(item, file);
}

void MXmlBinary::Load(MXmlItem& item, MStream& stream)
{
    const long long start = PositionOrZero(stream);
    const MXmlStoredForms forms = MXmlPeekForms(stream, start);
    // A document too large in one form is too large in every form: that failure ends the load.
    if (forms.Compressed || forms.MBX)
    {
        try
        {
            LoadMBXCompressed(item, stream);
            return;
        }
        catch (const MXmlDocumentTooLarge&)
        {
            throw;
        }
        catch (const MException&)
        {
        }
        stream.Seek(start, MStream::SeekFromStart);
    }
    // The text reader's failure is what a damaged document reports, unless it is a "$" line.
    std::optional<MException> textFailure;
    try
    {
        item.LoadXMLCompressed(stream);
        return;
    }
    catch (const MXmlDocumentTooLarge&)
    {
        throw;
    }
    catch (const MException& failure)
    {
        textFailure.emplace(failure);
    }
    stream.Seek(start, MStream::SeekFromStart);
    char first = 0;
    if (stream.Read(&first, 1) != 1)
        MStream::ThrowOperatorError();
    if (first != '$')
        throw *textFailure;
    const MStringT<60> line = stream.ReadLine(0);
    MMemoryStream decoded;
    decoded.WriteBinarizedBASE64String(line, 0);
    decoded.Seek(0, MStream::SeekFromStart);
    Load(item, decoded);
}

void MXmlBinary::Load(MXmlItem& item, const MStringT<60>& path)
{
    MFileStream file(path, MFileStream::FlagRead);
    Load(item, file);
}

//==============================================================================
// The element's own forms of the operations above

void MXmlItem::SaveMBX(MStream& stream, bool compress) const { MXmlBinary::SaveMBX(*this, stream, compress); }
void MXmlItem::SaveMBX(const MStringT<60>& path, bool compress) const { MXmlBinary::SaveMBX(*this, path, compress); }
MStringT<60> MXmlItem::SaveBASE64() const { return MXmlBinary::SaveBASE64(*this); }
void MXmlItem::LoadMBX(MStream& stream) { MXmlBinary::LoadMBX(*this, stream); }
void MXmlItem::LoadMBXCompressed(MStream& stream) { MXmlBinary::LoadMBXCompressed(*this, stream); }
void MXmlItem::LoadMBXCompressed(const MStringT<60>& path) { MXmlBinary::LoadMBXCompressed(*this, path); }
void MXmlItem::Load(MStream& stream) { MXmlBinary::Load(*this, stream); }
void MXmlItem::Load(const MStringT<60>& path) { MXmlBinary::Load(*this, path); }
