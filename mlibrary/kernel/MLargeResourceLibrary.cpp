/*
 * Opens an archive from its end: the tail gives the size of the definition, which is read,
 * expanded if necessary, checked against its digest and parsed into this element tree. Load has to
 * succeed before GetFile is used, since it sets the source, the flags and the data size from which
 * GetFile takes a loader's input, decompressor and upper bound. A loader then chains input,
 * optional decompressor and Reader, so that an item's bytes are pulled through as Reader is read.
 */
#include "kernel/MLargeResourceLibrary.h"

#include "kernel/MDigestStream.h"
#include "kernel/MException.h"
#include "kernel/MStringFormatter.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

namespace
{
constexpr long long Piece = 65536;

// Works from the last byte down to the first, so the bytes 01 02 give 0x0201. The result holds at
// most 8 bytes.
uint64_t ReadLittleEndian(const uint8_t* bytes, int count)
{
    uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = value << 8 | bytes[i];
    return value;
}

void ReadExactly(MStream& stream, void* buffer, long long length)
{
    // A short read counts as a failure, so callers never work on a partly filled buffer.
    if (stream.Read(buffer, length) != length)
        MStream::ThrowOperatorError();
}

/**
 * Reads `filter` to its end into `target` in pieces of 65,536 bytes; false as soon as there are
 * more than `cap` bytes (a hostile or damaged definition).
 */
bool ReadAllCapped(MStream& filter, MMemoryStream& target, long long cap)
{
    std::unique_ptr<uint8_t[]> piece(new uint8_t[Piece]);
    for (;;)
    {
        const long long count = filter.Read(piece.get(), Piece);
        if (count > 0)
        {
            // Tested before the write, so the target never grows beyond the cap; exactly cap bytes
            // still pass.
            if (target.GetSize() + count > cap)
                return false;
            target.Write(piece.get(), count);
        }
        // A piece that is not full is taken as the end. An input of exactly 65,536 bytes therefore
        // needs a second read, which returns 0.
        if (count < Piece)
            return true;
    }
}
} // namespace

//==================================================================================================
// MLargeResourceLibraryLoader

MLargeResourceLibraryLoader::~MLargeResourceLibraryLoader()
{
    Clear();
    Reader.Close();
}

void MLargeResourceLibraryLoader::Clear()
{
    // Decompressors are dropped without complaint: a reader may stop in the middle of an item.
    ZLibFilter.Close();
    BZip2Filter.Close();
    ZSTDFilter.Reset(nullptr, 0, 0);
    Reader.Close();
    View.Clear();
    Window.Close();
    // With File null, GetStoredFile answers -1 until the loader is initialized from a file again.
    File = nullptr;
    Type = TypeStored;
    Size = 0;
    Position = 0;
}

void MLargeResourceLibraryLoader::Begin(long long start, long long size, long long end, int type)
{
    // Clearing before the check means that a refused range leaves the loader empty, not on its
    // previous item.
    Clear();
    // The size is the decompressed length, so only a stored item's can be held against the bytes
    // up to end. With start 900 and end 1000, a stored size of 100 passes and 101 throws, while a
    // zlib item of 5000 passes. Subtracting avoids the overflow that start + size could cause.
    if (start < 0 || size < 0 || start > end || (type == TypeStored && size > end - start))
        throw MException::General("Resource library file is corrupt.");
    Start = start;
    Size = size;
    Position = start;
}

void MLargeResourceLibraryLoader::Initialize(const MFileStream& file, long long start, long long size, long long end, int type, char scramble)
{
    Begin(start, size, end, type);
    // Has to follow Begin, which clears File and closes Window.
    File = &file;
    Window.Open(file, start, end);
    Source = &Window;
    Attach(&Window, size, type, scramble);
}

int MLargeResourceLibraryLoader::GetStoredFile(long long& offset) const noexcept
{
    // The offset is left untouched when -1 is returned.
    if (!File || Type != TypeStored)
        return -1;
    offset = Start;
    return File->GetHandle();
}

void MLargeResourceLibraryLoader::Attach(MStream* input, long long size, int type, char scramble)
{
    Type = type;
    switch (type)
    {
        case TypeZLib:
            ZLibFilter.SetScramble(scramble);
            ZLibFilter.Reset(input, 0, 100);
            Reader.Open(&ZLibFilter, size, 0, 0);
            break;
        case TypeBZip2:
            BZip2Filter.Reset(input, 0, 100);
            Reader.Open(&BZip2Filter, size, 0, 0);
            break;
        case TypeZSTD:
            ZSTDFilter.SetScramble(scramble);
            ZSTDFilter.Reset(input, 0, 0);
            Reader.Open(&ZSTDFilter, size, 0, 0);
            break;
        // Stored items are read straight from the input. The scramble setting has no effect on
        // them, nor on bzip2 items.
        default:
            Reader.Open(input, size, 1, 0);
            break;
    }
}

void MLargeResourceLibraryLoader::Initialize(const unsigned char* data, MStream& source, long long start, long long size, long long end, int type, char scramble)
{
    Begin(start, size, end, type);
    Source = &source;
    MStream* input;
    if (data)
    {
        // The view begins at the item, not at the library, and spans everything up to end, because
        // the compressed length is not known here.
        View.Attach(data + start, end - start);
        if (start == end)
            source.Seek(start, MStream::SeekFromStart);
        input = &View;
    }
    else
    {
        // This position belongs to the shared source: preparing a second loader on it moves it
        // away from under the first.
        source.Seek(start, MStream::SeekFromStart);
        input = &source;
    }
    Attach(input, size, type, scramble);
}

//==================================================================================================
// MLargeResourceLibrary: loading

MLargeResourceLibrary::~MLargeResourceLibrary()
{
    MXmlItem::Clear();
    File.Close();
}

void MLargeResourceLibrary::Load(const MStringT<60>& path)
{
    File.Open(path, MFileStream::FlagRead);
    Load(static_cast<MStream&>(File));
}

void MLargeResourceLibrary::Load(MStream& stream)
{
    // Closes a file left from an earlier load by path, but not when the path overload passes that
    // very file in.
    if (&stream != &File)
        File.Close();
    Source = &stream;
    const long long fileSize = stream.GetSize();
    // Without this check the seek position below would be negative for a file shorter than 28
    // bytes.
    if (fileSize < TailSize)
        MStream::ThrowOperatorError();
    stream.Seek(fileSize - TailSize, MStream::SeekFromStart);
    uint8_t tail[TailSize];
    ReadExactly(stream, tail, TailSize);
    const uint8_t* storedDigest = tail;
    const uint64_t definitionSize = ReadLittleEndian(tail + 16, 8);
    Flags = static_cast<uint32_t>(ReadLittleEndian(tail + 24, 4));
    // Compared unsigned, so a size with its top bit set is refused here instead of turning
    // negative in the casts below.
    if (definitionSize > static_cast<uint64_t>(MaxDefinitionSize))
        throw MException::General(
            MStringT<60>::Format("Invalid large resource library format (incorrect definition size {0}).")
                .arg(static_cast<unsigned long long>(definitionSize)));
    // The definition lies in front of the tail: a size that reaches before the file's start
    // cannot be a library's.
    if (static_cast<long long>(definitionSize) > fileSize - TailSize)
        throw MException::General("Resource library file is corrupt.");
    // A file of 1,000 bytes with a definition of 100 gives 1000 - 28 - 100 = 872, which is both
    // the length of the data area and the offset of the definition.
    DataSize = fileSize - TailSize - static_cast<long long>(definitionSize);

    std::unique_ptr<uint8_t[]> storedBytes(new uint8_t[std::max<uint64_t>(definitionSize, 1)]);
    stream.Seek(DataSize, MStream::SeekFromStart);
    ReadExactly(stream, storedBytes.get(), static_cast<long long>(definitionSize));
    MMemoryStream stored;
    stored.Attach(storedBytes.get(), static_cast<long long>(definitionSize));

    MMemoryStream expanded;
    MMemoryStream* definition = &stored;
    if (Flags & FlagDefinitionCompressed)
    {
        const char scramble = (Flags & FlagScrambled) ? 1 : 0;
        bool complete;
        // Zstandard wins when both format flags are set, and zlib is used when neither is. GetFile
        // tests the flags in the same order; the two must agree, as one set of flags describes
        // both definition and items.
        if (Flags & FlagZSTD)
        {
            MZSTDStream filter;
            filter.SetScramble(scramble);
            filter.Reset(&stored, 0, 0);
            complete = ReadAllCapped(filter, expanded, MaxExpandedDefinitionSize);
        }
        else if (Flags & FlagBZip2)
        {
            MBZIPStream filter;
            filter.Reset(&stored, 0, 100);
            complete = ReadAllCapped(filter, expanded, MaxExpandedDefinitionSize);
        }
        else
        {
            MZLibStream filter;
            filter.SetScramble(scramble);
            filter.Reset(&stored, 0, 100);
            complete = ReadAllCapped(filter, expanded, MaxExpandedDefinitionSize);
        }
        if (!complete)
            throw MException::General("Resource library file is corrupt.");
        definition = &expanded;
    }

    // The digest covers the definition after the outer decompression but before the zlib expansion
    // further down, so it must be computed between the two.
    MMD5Stream md5;
    md5.Write(definition->GetData(), definition->GetSize());
    md5.Finalize();
    MMemoryStream digest;
    md5.WriteHash(digest);
    if (digest.GetSize() != 16 || std::memcmp(digest.GetData(), storedDigest, 16) != 0)
        throw MException::General("Resource library file is corrupt.");

    // The compressed MBX is expanded here, under the cap, so that the element loader only ever
    // sees a bounded plain form. Bytes that are no zlib stream (plain MBX, text XML) go as they are.
    MMemoryStream plain;
    MMemoryStream* form = definition;
    if (MZLibStream::HasZLibHeader(definition->GetData(), definition->GetSize()))
    {
        bool inflated = true;
        bool complete = true;
        try
        {
            // Filling the expanded buffer left its position at the end, where the filter would
            // find nothing to read.
            definition->Seek(0, MStream::SeekFromStart);
            MZLibStream filter;
            filter.Reset(definition, 0, 100);
            complete = ReadAllCapped(filter, plain, MaxExpandedDefinitionSize);
        }
        catch (MException&)
        {
            // Not a zlib stream after all: the element loader reports what it is.
            inflated = false;
        }
        if (!complete)
            throw MException::General("Resource library file is corrupt.");
        // After a failed attempt, whatever reached plain is ignored and the definition itself is
        // parsed.
        if (inflated)
            form = &plain;
    }
    // Needed for either buffer: plain stands at its end after being filled, and a failed filter
    // may have consumed part of the definition.
    form->Seek(0, MStream::SeekFromStart);
    MXmlItem::Load(static_cast<MStream&>(*form));

    const MStringAndHashT<24> version{MStringT<60>(AttributeVersion)};
    // A library without the attribute is accepted, as is version 1. GetAttribute takes no name and
    // relies on the HasAttribute call before it, so their order matters.
    if (HasAttribute(version) && GetAttribute().GetInt64() > 1)
        throw MException::General("Unsupported data format, please update the software.");
}

MLargeResourceLibraryLoader* MLargeResourceLibrary::GetFile(MXmlItem& item, char)
{
    const long long start = item.GetExistingAttribute(MStringAndHashT<24>(MStringT<60>(AttributeFileStart))).GetInt64();
    const long long size = item.GetExistingAttribute(MStringAndHashT<24>(MStringT<60>(AttributeFileSize))).GetInt64();
    int type = MLargeResourceLibraryLoader::TypeStored;
    // The format flags count for items only when this flag is set: 0x22 means a Zstandard
    // definition with stored items, 0x21 Zstandard items with an uncompressed definition.
    if (Flags & FlagDataCompressed)
    {
        if (Flags & FlagZSTD)
            type = MLargeResourceLibraryLoader::TypeZSTD;
        else if (Flags & FlagBZip2)
            type = MLargeResourceLibraryLoader::TypeBZip2;
        else
            type = MLargeResourceLibraryLoader::TypeZLib;
    }
    if (!Source)
        throw MException::General("Resource library file is corrupt.");
    // Items lie in the data area: the definition and the tail behind it are no item's bytes.
    // Default-initialised: the decompressors' buffers (tens of kilobytes, one loader per
    // installed file) are written before they are read.
    std::unique_ptr<MLargeResourceLibraryLoader> loader(new MLargeResourceLibraryLoader);
    // Only the library's own file is read with positioned reads. Any stream passed in from
    // outside, even a file stream, is read through its own position.
    if (File.IsOpen() && Source == &File)
        loader->Initialize(File, start, size, DataSize, type, (Flags & FlagScrambled) ? 1 : 0);
    else
        loader->Initialize(nullptr, *Source, start, size, DataSize, type, (Flags & FlagScrambled) ? 1 : 0);
    // Until this point the unique_ptr frees the loader if Initialize refuses the item's range.
    return loader.release();
}
