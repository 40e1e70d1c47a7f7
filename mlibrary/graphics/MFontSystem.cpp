// The installed font files: the folder scan with its cache "SystemFonts11all.cache", and the
// lookup of a face by name and style with its cache "SystemFonts11.cache".

#include "graphics/MFont.h"

#include "kernel/MDamagedFile.h"
#include "kernel/MException.h"
#include "kernel/MFile.h"
#include "kernel/MFileIterator.h"
#include "kernel/MFileStream.h"
#include "kernel/MFileSystemRoot.h"
#include "kernel/MMemoryStream.h"
#include "kernel/MModule.h"
#include "kernel/MPathFormat.h"
#include "kernel/MStringFormatter.h"
#include "kernel/MSystemPath.h"
#include "kernel/MVariant.h"
#include "kernel/MXmlItem.h"
#include "kernel/MXmlStore.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

FT_LibraryRec_* MFont::Library = nullptr;
int32_t MFont::Initialized = 0;
uint32_t MFont::LibraryGeneration = 0;
std::vector<std::unique_ptr<MFontDescriptor>> MFont::SystemFonts;
char MFont::SystemFontsScanned = 0;
char MFont::EnableSystemCache = 1;
MStringList MFont::LinuxFontFolders{"/usr/share/fonts", "/usr/local/share/fonts", "~/.local/share/fonts", "~/.fonts"};

namespace
{
using Path = MPathFormat<0>;

std::atomic<int> ScanFileOpens{0};

/** A cache file in the per-user data root. */
MStringT<60> GetCachePath(const char* name)
{
    return MModule::GetDataPath_File_User_RootLevel(MStringT<60>(name), 0);
}

/** The root elements of the cache of every system font and of the cache of lookup answers. */
const char* const AllFontsCacheRoot = "MSystemFontCacheAll";
const char* const LookupCacheRoot = "MSystemFontCache";

/**
 * Reads a font cache as the library reads its stores (MDamagedFile): never through a link nor
 * waiting on what stands at its name, and one that is not a whole cache under `root` is kept
 * aside and reported, and the fonts are looked up afresh. `cache` is empty unless it is Loaded.
 */
MDamagedFile::Result LoadCache(MXmlItem& cache, const MStringT<60>& path, const char* root)
{
    MStringT<60> warning;
    const MDamagedFile::Result result =
        MDamagedFile::Load(cache, path, MDamagedFile::Links::Refused, MStringT<60>(root), "font cache", "the fonts are looked up afresh", warning);
    if (result == MDamagedFile::Result::Damaged)
        MDamagedFile::Report(warning);
    return result;
}


/** The order of SystemFonts: face, then regular before italic, then regular before bold. */
bool FontBefore(const std::unique_ptr<MFontDescriptor>& a, const std::unique_ptr<MFontDescriptor>& b) noexcept
{
    const auto order = a->Face <=> b->Face;
    if (order != 0)
        return order < 0;
    if ((a->Italic != 0) != (b->Italic != 0))
        return b->Italic != 0;
    return (a->Bold == 0) && (b->Bold != 0);
}

/** The folders scanned, in order; a folder that cannot be had is left out. */
std::vector<MStringT<60>> GetFontFolders()
{
    std::vector<MStringT<60>> folders;
    folders.push_back(Path::AppendPath(MModule::GetDataPath_Global(MStringT<60>()), MStringT<60>("Fonts")));
    // Only looked up: a missing folder holds no fonts, and reading makes none.
    folders.push_back(MFile::SystemPath::Peek(MFile::SystemPath::Fonts));
    folders.push_back(MStringT<60>("/System/Library/Fonts"));
    folders.push_back(MStringT<60>("~/Library/Fonts"));
    for (int i = 0; i < MFont::LinuxFontFolders.Count; ++i)
        folders.push_back(MFont::LinuxFontFolders[i]);
    return folders;
}

/** The paths of the font files below the folders, sorted ignoring case and diacritics. */
std::vector<MStringT<60>> ListFontFiles()
{
    const MFileFilter filter("Fonts", "ttf;otf");
    std::vector<MStringT<60>> paths;
    for (const MStringT<60>& folder : GetFontFolders())
    {
        if (!MFile::Exists(folder))
            continue;
        MStringList list;
        MFile::GetFileList(0, 1, MStringT<60>(), folder, 1, list, &filter);
        for (int i = 0; i < list.Count; ++i)
            paths.push_back(list[i]);
    }
    std::stable_sort(paths.begin(), paths.end(), [](const MStringT<60>& a, const MStringT<60>& b) { return a < b; });
    // Folders may overlap (a link between two of them): each file is read once.
    paths.erase(std::unique(paths.begin(), paths.end(),
                            [](const MStringT<60>& a, const MStringT<60>& b) {
                                return a.GetSTDString() == b.GetSTDString();
                            }),
                paths.end());
    return paths;
}

/** Reads one font file into a descriptor; null when FreeType cannot open it. Throws MException. */
std::unique_ptr<MFontDescriptor> ReadFontFile(const MStringT<60>& path)
{
    ScanFileOpens.fetch_add(1);
    MMemoryStream memory;
    {
        MFileStream file(path, MFileStream::FlagRead);
        file.CopyTo(memory, INT64_MAX);
        file.Close();
    }
    if (memory.GetSize() > INT_MAX)
        return nullptr;
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(MFont::Library, memory.GetData(), static_cast<FT_Long>(memory.GetSize()), 0, &face) != 0 ||
        !face)
        return nullptr;
    auto descriptor = std::make_unique<MFontDescriptor>();
    descriptor->Path = path;
    try
    {
        descriptor->SetFace(face);
    }
    catch (...)
    {
        FT_Done_Face(face);
        throw;
    }
    FT_Done_Face(face);
    return descriptor;
}
} // namespace

int MFontSeam::GetScanFileOpens() noexcept { return ScanFileOpens.load(); }

//==============================================================================
// Scan

void MFont::ScanSystemFonts()
{
    if (SystemFontsScanned)
        return;
    SystemFontsScanned = 1;
    ReScanSystemFonts();
}

void MFont::ReScanSystemFonts()
{
    MCatchAllGuard("MFont::ReScanSystemFonts", [] {
        SystemFonts.clear();
        std::vector<MStringT<60>> paths = ListFontFiles();
        const MStringT<60> cachePath = GetCachePath("SystemFonts11all.cache");

        MXmlItem element;
        bool changed = false;
        MCatchAllGuard("Load font cache", [&] {
            // Read as every store is: a cache that does not load whole is kept aside and none of it trusted.
            if (LoadCache(element, cachePath, AllFontsCacheRoot) != MDamagedFile::Result::Loaded)
                return;
            MXmlItem* child = element.GetFirstChild();
            while (child)
            {
                MXmlItem* const next = child->GetNext();
                if (child->GetName() == "Font")
                {
                    const MStringT<60> path = child->GetAttribute("Path", MStringT<60>());
                    const auto place = std::lower_bound(paths.begin(), paths.end(), path,
                                                        [](const MStringT<60>& a, const MStringT<60>& b) { return a < b; });
                    if (place != paths.end() && *place == path)
                    {
                        auto descriptor = std::make_unique<MFontDescriptor>();
                        MXmlStore store(*child, false);
                        descriptor->Store(store);
                        SystemFonts.push_back(std::move(descriptor));
                        paths.erase(place);
                    }
                    else
                    {
                        child->Delete();
                    }
                }
                child = next;
            }
        });
        element.SetName(MStringT<60>(AllFontsCacheRoot));

        for (const MStringT<60>& path : paths)
        {
            try
            {
                std::unique_ptr<MFontDescriptor> descriptor = ReadFontFile(path);
                if (!descriptor)
                    continue;
                MXmlStore store(*element.AddSubItem(MStringT<60>("Font")), true);
                descriptor->Store(store);
                SystemFonts.push_back(std::move(descriptor));
                changed = true;
            }
            catch (const MException&)
            {
                // An unreadable file or a face without family name is left out.
            }
        }

        if (changed)
            MCatchAllGuard("Save font cache", [&] { MFile::WriteInOneStep(cachePath, [&element](MStream& file) { element.SaveMBX(file, false); }); });

        std::stable_sort(SystemFonts.begin(), SystemFonts.end(), FontBefore);
    });
}

//==============================================================================
// Lookup

MStringT<60> MFont::GetLookupKey(const MStringT<60>& face, char bold, char italic)
{
    MStringT<60> key;
    const int length = face.GetLength();
    for (int i = 0; i < length; ++i)
    {
        const MChar c = face[i];
        if ((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'))
            key << c;
    }
    key << (bold ? "B" : "0") << (italic ? "I" : "0");
    return key;
}

void MFont::GetSystemFontDescriptor(const MStringT<60>& face, char bold, char italic, char acceptAnyStyle,
                                    MFontDescriptor& result)
{
    const MStringT<60> key = GetLookupKey(face, bold, italic);
    MXmlItem cache;
    MStringT<60> cachePath;
    if (EnableSystemCache)
    {
        try
        {
            cachePath = GetCachePath("SystemFonts11.cache");
            if (LoadCache(cache, cachePath, LookupCacheRoot) == MDamagedFile::Result::Loaded)
            {
                if (cache.HasAttribute(key))
                {
                    const MStringT<60> path = cache.GetAttribute().GetString();
                    // An answer naming a file that has gone would fail every start until the
                    // cache is deleted: such an answer is looked up afresh and replaced.
                    if (MFile::Exists(path))
                    {
                        result.Face = face;
                        result.Bold = bold;
                        result.Italic = italic;
                        result.Path = path;
                        return;
                    }
                }
            }
        }
        catch (const MException&)
        {
            cache.Clear();
        }
        cache.SetName(MStringT<60>(LookupCacheRoot));
    }

    if (!SystemFontsScanned)
    {
        SystemFontsScanned = 1;
        ReScanSystemFonts();
    }

    const auto first = std::lower_bound(SystemFonts.begin(), SystemFonts.end(), face,
                                        [](const std::unique_ptr<MFontDescriptor>& entry, const MStringT<60>& name) {
                                            return entry->Face < name;
                                        });
    if (first == SystemFonts.end() || !((*first)->Face == face))
        throw MException::General(MStringT<60>::Format("Font {0} was not found in the system.").arg(face));
    const MFontDescriptor* answer = nullptr;
    for (auto entry = first; entry != SystemFonts.end() && (*entry)->Face == face; ++entry)
    {
        if (((*entry)->Bold != 0) == (bold != 0) && ((*entry)->Italic != 0) == (italic != 0))
        {
            answer = entry->get();
            break;
        }
    }
    const bool exact = answer != nullptr;
    if (!answer)
    {
        if (!acceptAnyStyle)
            throw MException::General(
                MStringT<60>::Format("Font {0} was not found in the system with correct styles.").arg(face));
        answer = first->get();
    }
    result.Path = answer->Path;
    result.Face = answer->Face;
    result.Italic = answer->Italic;
    result.Bold = answer->Bold;

    // Only answers with the asked styles are remembered: the key does not say whether any style
    // was accepted, and a strict lookup must not be answered with another cut of the face.
    if (EnableSystemCache && exact)
    {
        MCatchAllGuard("GetSystemFontDescriptor save cache", [&] {
            if (cachePath.IsEmpty())
                cachePath = GetCachePath("SystemFonts11.cache");
            cache.SetAttribute(key, MVariant(answer->Path));
            MFile::WriteInOneStep(cachePath, [&cache](MStream& file) { cache.SaveMBX(file, false); });
        });
    }
}
