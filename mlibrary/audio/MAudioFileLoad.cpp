// Audio files by path: the readers opened on a file stream, and Load, which picks a reader by
// the file name's extension and falls back on the others when the platform decoder refuses.

#include "audio/MAudioBuffer.h"

#include "audio/MWAVReader.h"
#include "kernel/MException.h"
#include "kernel/MFileStream.h"
#include "kernel/MPathFormat.h"
#include "kernel/MStringCompare.h"
#include "kernel/MStringFormatter.h"

#include <climits>

namespace
{
/** Whether the extension is the literal, letter case and diacritics ignored. */
bool IsExtension(const MStringT<60>& extension, const char* literal)
{
    return CompareStrings(extension, 0, MStringT<60>::FromStaticText(literal), 0, INT_MAX) == 0;
}

/** Runs one reader of the fallback chain; true when it read the file. */
template <class Reader>
bool TryReader(Reader&& reader)
{
    try
    {
        reader();
        return true;
    }
    catch (MException&)
    {
        return false;
    }
}
} // namespace

void MAudioBuffer::LoadWAV(const MStringT<60>& path)
{
    MFileStream file(path, MFileStream::FlagRead);
    LoadWAV(static_cast<MStream&>(file));
    // The samples are in; damaged extra chunks must not fail the load.
    MCatchAllGuard("Load custom chunks", [&] {
        file.Seek(0, MStream::SeekFromStart);
        CustomChunks = std::make_unique<MWAVCustomChunks>();
        CustomChunks->Load(file);
    });
}

void MAudioBuffer::LoadAIFF(const MStringT<60>& path)
{
    MFileStream file(path, MFileStream::FlagRead);
    LoadAIFF(static_cast<MStream&>(file));
}

void MAudioBuffer::LoadMAF(const MStringT<60>& path)
{
    MFileStream file(path, MFileStream::FlagRead);
    LoadMAF(static_cast<MStream&>(file));
}

void MAudioBuffer::LoadFLAC(const MStringT<60>& path, int maxLength)
{
    MFileStream file(path, MFileStream::FlagRead);
    LoadFLAC(static_cast<MStream&>(file), maxLength);
}

void MAudioBuffer::LoadMP3(const MStringT<60>& path)
{
    MFileStream file(path, MFileStream::FlagRead);
    LoadMP3(static_cast<MStream&>(file));
}

void MAudioBuffer::Load(const MStringT<60>& path)
{
    const MStringT<60> extension = MPathFormat<0>::ExtractExtension(path);
    if (IsExtension(extension, "wav"))
        return LoadWAV(path);
    if (extension.GetLength() >= 3 && CompareStrings(extension, 0, MStringT<60>("aif"), 0, 3) == 0)
        return LoadAIFF(path);
    if (IsExtension(extension, "maf"))
        return LoadMAF(path);
    if (IsExtension(extension, "flac"))
        return LoadFLAC(path, INT_MAX);

    if (TryReader([&] { LoadOSX(MPathFormat<0>::GetCorrectPath(path)); }))
        return;
    if (IsExtension(extension, "mp3"))
        return LoadMP3(path);
    bool loaded = TryReader([&] { LoadWAV(path); }) || TryReader([&] { LoadAIFF(path); }) ||
                  TryReader([&] { LoadMAF(path); }) || TryReader([&] { LoadFLAC(path, INT_MAX); });
    if (!loaded && (IsExtension(extension, "mpg") || IsExtension(extension, "mpeg")))
        loaded = TryReader([&] { LoadMP3(path); });
    if (!loaded)
        throw MException("", MStringT<60>::Format("Unknown audio format {0}.").arg(path), MException::CodeGeneral);
    if (Length < 1)
        throw MException::General("Empty audio file.");
}
