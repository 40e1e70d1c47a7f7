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
#include "kernel/MStringFormatter.h"
#include "kernel/MXmlItem.h"
#include "kernel/MXmlLimit_p.h"
#include "kernel/MXmlNodes_p.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

bool MXmlBinary::DisableMBX = false;

namespace
{
constexpr uint8_t Magic[4] = {0x00, 0x4D, 0x42, 0x58};

uint32_t UnitCode(char byte) noexcept { return static_cast<uint8_t>(byte); }
uint32_t UnitCode(MChar character) noexcept { return character.Code; }

/** `check(units, length)` on the units of a text: the bytes of a borrowed one, else its 16-bit characters. */
template <int M, class Check>
bool CheckUnits(const MStringT<M>& text, Check check) noexcept
{
    if (const char* bytes = text.GetBorrowedText())
        return check(bytes, text.GetLength());
    return check(text.GetCharacters(), text.GetLength());
}

/**
 * Whether the UTF-8 of an element name or a text value reads back as these units: a zero byte
 * would end the name (and is refused in a text), and UTF-8 has no form for an unpaired surrogate.
 */
template <class Unit>
bool ReadsBackAsUTF8(const Unit* units, int length) noexcept
{
    for (int i = 0; i < length; ++i)
    {
        const uint32_t code = UnitCode(units[i]);
        if (code == 0 || (code >= 0xDC00 && code < 0xE000))
            return false;
        if (code >= 0xD800 && code < 0xDC00)
        {
            if (i + 1 == length || UnitCode(units[i + 1]) < 0xDC00 || UnitCode(units[i + 1]) >= 0xE000)
                return false;
            ++i;
        }
    }
    return true;
}

/**
 * Whether an attribute name reads back as these units from its one byte per character: each
 * character has a byte of its own (U+0001 to U+00FF), and no blank makes the reader remove the
 * characters of code 32 or below.
 */
template <class Unit>
bool ReadsBackAsBytes(const Unit* units, int length) noexcept
{
    for (int i = 0; i < length; ++i)
    {
        const uint32_t code = UnitCode(units[i]);
        if (code == 0 || code == ' ' || code > 0xFF)
            return false;
    }
    return true;
}

/** Whether the value's record reads back as it is: numbers and buffers always do, texts as ReadsBackAsUTF8. */
bool ReadsBackAsRecord(const MVariant& value) noexcept
{
    const MStringT<24>* text = value.GetText();
    return !text || CheckUnits(*text, [](const auto* units, int length) { return ReadsBackAsUTF8(units, length); });
}

//==============================================================================
// Refusals: what would not read back ends the save, which names it

[[noreturn]] void RefuseElementName(const MXmlItem& item)
{
    throw MException::General(MStringT<60>::Format("MBX cannot carry the element name '{0}'.").arg(item.GetName()));
}

[[noreturn]] void RefuseAttribute(const MXmlItem& item, const MAttribute& attribute)
{
    const MStringT<60> name(attribute.GetName().GetString());
    if (!attribute.GetSharedName().ReadsBackAsMBXAttributeName())
        throw MException::General(
            MStringT<60>::Format("MBX cannot carry the attribute name '{0}' of the element '{1}'.").arg(name).arg(item.GetName()));
    throw MException::General(
        MStringT<60>::Format("MBX cannot carry the value of the attribute '{0}' of the element '{1}'.").arg(name).arg(item.GetName()));
}

[[noreturn]] void RefuseElementValue(const MXmlItem& item)
{
    throw MException::General(MStringT<60>::Format("MBX cannot carry the value of the element '{0}'.").arg(item.GetName()));
}

//==============================================================================
// Writing

/**
 * An element name (checked by the caller) and its zero byte: as UTF-8, which the reader decodes.
 * The characters that stand for raw bytes are written as the characters they are: a raw byte
 * would read back as another character or none.
 */
void WriteElementName(MStreamWriter& writer, const MStringT<60>& name)
{
    const int length = name.GetLength();
    bool ascii = true;
    for (int i = 0; i < length && ascii; ++i)
        ascii = name.GetAt(i).Code < 0x80;
    if (ascii)
        for (int i = 0; i < length; ++i)
            writer.WriteByte(static_cast<uint8_t>(name.GetAt(i).Code));
    else
    {
        // A borrowed text is Latin-1 bytes: widened, so that they become UTF-8 too.
        const MStringT<60> widened = name.GetBorrowedText() ? MStringT<60>(name.GetBorrowedText(), length) : name;
        const MBuffer bytes = MEncoding::UTF8Codec::EncodeCharacters(widened.GetCharacters(), widened.GetLength(), 0,
                                                                     MEncoding::UTF8Codec::CarriedBytes::AsCharacters);
        writer.Write(bytes.GetData(), bytes.GetSize());
    }
    writer.WriteByte(0);
}

/** An attribute name (checked by the caller: every character below 256) and its zero byte. */
void WriteAttributeName(MStreamWriter& writer, const MStringT<24>& name)
{
    const int length = name.GetLength();
    for (int i = 0; i < length; ++i)
        writer.WriteByte(static_cast<uint8_t>(name.GetAt(i).Code));
    writer.WriteByte(0);
}

void WriteOpening(MStreamWriter& writer, const MXmlItem& element)
{
    if (!element.GetSharedName().ReadsBackAsMBXElementName()) [[unlikely]]
        RefuseElementName(element);
    writer.WriteByte('X');
    WriteElementName(writer, element.GetName());
    for (const MAttribute* attribute = element.GetFirstAttribute(); attribute != nullptr;
         attribute = attribute->Next)
    {
        if (!attribute->GetSharedName().ReadsBackAsMBXAttributeName() || !ReadsBackAsRecord(attribute->Value)) [[unlikely]]
            RefuseAttribute(element, *attribute);
        writer.WriteByte('A');
        WriteAttributeName(writer, attribute->GetName().GetString());
        attribute->Value.Save(writer);
    }
    if (!element.GetValue().IsEmpty())
    {
        if (!ReadsBackAsRecord(element.GetValue())) [[unlikely]]
            RefuseElementValue(element);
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
 * The zero-terminated element name at `position`; moves past the zero. The writer stores names as
 * UTF-8, so bytes that are not UTF-8 throughout are damage, refused rather than read as other
 * characters that the next save would keep.
 */
MStringT<60> ReadElementName(const MBuffer& buffer, int64_t& position)
{
    const int64_t length = buffer.GetStringLength(position);
    const uint8_t* bytes = buffer.GetData() + position;
    position += length + 1;
    MStringT<60> name;
    if (!MEncoding::UTF8Codec::DecodeWellFormed(bytes, length, name))
        throw MException::General("An element name of the MBX data is not UTF-8.");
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
        // Most names are shorter than a word: their bytes, found with the zero that ends them in
        // one load, are their key, zeros after them. Of a longer name (and of one in the
        // buffer's last bytes, measured first) the key is its first word, which holds no zero
        // and so is no shorter name's, with its length; the rest is compared as bytes.
        const uint8_t* bytes = buffer.GetData() + position;
        uint64_t word = 0;
        int64_t length = -1;
        if (position >= 0 && buffer.GetSize() - position >= 8)
        {
            std::memcpy(&word, bytes, 8);
            // The lowest byte of `zeros` with its top bit set marks the first zero byte.
            const uint64_t zeros = (word - 0x0101010101010101u) & ~word & 0x8080808080808080u;
            if (zeros != 0)
            {
                length = std::countr_zero(zeros) >> 3;
                word &= (uint64_t(1) << (8 * length)) - 1;
            }
        }
        if (length < 0)
        {
            length = buffer.GetStringLength(position);
            word = 0;
            std::memcpy(&word, bytes, static_cast<size_t>(std::min<int64_t>(length, 8)));
        }
        const uint32_t hash = Hash(word, bytes, length);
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
                return Entries
                    .emplace_back(Entry{word, length, std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length)), Made})
                    .Value;
            }
            const Entry& entry = Entries[static_cast<size_t>(index)];
            if (entry.Word == word && entry.Length == length &&
                (length < 8 || std::memcmp(entry.Bytes.data() + 8, bytes + 8, static_cast<size_t>(length - 8)) == 0))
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
        /** The name's first eight bytes, zeros past its end. */
        uint64_t Word;
        int64_t Length;
        std::string Bytes;
        Name Value;
    };

    /** The first word mixed so that each of its bytes reaches the low bits; the bytes after it (long names) by FNV-1a. */
    static uint32_t Hash(uint64_t word, const uint8_t* bytes, int64_t length) noexcept
    {
        uint32_t hash = 2166136261u;
        for (int64_t i = 8; i < length; ++i)
            hash = (hash ^ bytes[i]) * 16777619u;
        word ^= word >> 33;
        word *= 0xFF51AFD7ED558CCDu;
        word ^= word >> 29;
        return static_cast<uint32_t>(word) ^ hash;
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
    MXmlNodeMaker maker;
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
                current = maker.AddSubItem(*current, name);
            break;
        }
        case 'A':
        {
            const MXmlName& name = attributeNames.Get(buffer, position, [](const MBuffer& b, int64_t& p) {
                return MXmlName(MStringAndHashT<24>(CleanAttributeName(ReadAttributeName(b, p))));
            });
            // Read straight into its place; linked only once the whole record has been read.
            std::unique_ptr<MAttribute> attribute(maker.NewAttribute(name));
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
    // Held to the limits the loaders and the stores read: the plain form, and what is stored of it.
    MXmlSizedStream stored(stream, item);
    if (!compress)
    {
        WritePlain(item, stored);
        return;
    }
    MZLibStream filter;
    filter.Reset(&stored, 1, 100);
    MXmlSizedStream plain(filter, item);
    WritePlain(item, plain);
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
    // A file gets its room at once instead of growing piece by piece. Other streams are not
    // asked: most cannot tell their size (a decompressing one) and would throw to say so.
    long long expected = 0;
    if (auto* file = dynamic_cast<MFileStream*>(&stream))
        expected = file->GetSize() - file->GetPosition();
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

void MXmlBinary::Load(MXmlItem& item, MStream& stream, MXmlMarkup markup)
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
        item.LoadXMLCompressed(stream, markup);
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
    Load(item, decoded, markup);
}

void MXmlBinary::Load(MXmlItem& item, const MStringT<60>& path)
{
    MFileStream file(path, MFileStream::FlagRead);
    Load(item, file);
}

MXmlDocumentTooLarge::MXmlDocumentTooLarge()
    : MException(StreamFailure(
          MStringT<60>::Format("The document is larger than the {0} MiB that are read back.").arg(MStringT<60>(MXmlItem::MaxDocumentSize >> 20))))
{
}

void MXmlWrittenSize::Refuse() const
{
    throw MException::General(MStringT<60>::Format("The element '{0}' is not saved: its document would be larger than the {1} MiB that are read back.")
                                  .arg(Root.GetName())
                                  .arg(MStringT<60>(MXmlItem::MaxDocumentSize >> 20)));
}

bool MXmlItem::ReadsBackAsMBX(const MStringT<60>& text, TextPart part) noexcept
{
    if (part == TextPart::AttributeName)
        return CheckUnits(text, [](const auto* units, int length) { return ReadsBackAsBytes(units, length); });
    return CheckUnits(text, [](const auto* units, int length) { return ReadsBackAsUTF8(units, length); });
}

//==============================================================================
// The element's own forms of the operations above

void MXmlItem::SaveMBX(MStream& stream, bool compress) const { MXmlBinary::SaveMBX(*this, stream, compress); }
void MXmlItem::SaveMBX(const MStringT<60>& path, bool compress) const { MXmlBinary::SaveMBX(*this, path, compress); }
MStringT<60> MXmlItem::SaveBASE64() const { return MXmlBinary::SaveBASE64(*this); }
void MXmlItem::LoadMBX(MStream& stream) { MXmlBinary::LoadMBX(*this, stream); }
void MXmlItem::LoadMBXCompressed(MStream& stream) { MXmlBinary::LoadMBXCompressed(*this, stream); }
void MXmlItem::LoadMBXCompressed(const MStringT<60>& path) { MXmlBinary::LoadMBXCompressed(*this, path); }
void MXmlItem::Load(MStream& stream, MXmlMarkup markup) { MXmlBinary::Load(*this, stream, markup); }
void MXmlItem::Load(const MStringT<60>& path) { MXmlBinary::Load(*this, path); }
