#include "app/MStowbayEngine.h"

#include "app/MStowbayGlobals.h"
#include "app/MStowbayItems.h"
#include "app/MStowbayPluginItem.h"
#include "app/MStowbayXml_p.h"
#include "kernel/MCompressStream.h"
#include "kernel/MException.h"
#include "kernel/MFile.h"
#include "kernel/MFileStream.h"
#include "kernel/MMemoryStream.h"
#include "kernel/MPathFormat.h"
#include "kernel/MStringFormatter.h"
#include "kernel/MSystemPath.h"

#include <climits>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace
{
/** The most numbered names a damaged settings file is kept under; the last is reused after that. */
constexpr int MaximalDamagedCopies = 100;

/**
 * Keeps a damaged settings file beside it under a name that says so: "<file>.damaged", or with
 * a number when an earlier copy has that name. Returns the name; empty when it cannot be kept.
 */
MStringT<60> KeepDamagedFile(const MStringT<60>& path)
{
    MStringT<60> kept;
    for (int number = 1; number <= MaximalDamagedCopies; ++number)
    {
        kept = MStringT<60>(path) << ".damaged";
        if (number > 1)
            kept << "." << MStringT<60>(static_cast<long long>(number));
        if (!MFile::Exists(kept))
            break;
    }
    try
    {
        MFile::Replace(path, kept);
    }
    catch (MException&)
    {
        return MStringT<60>();
    }
    return kept;
}

/**
 * Whether a text XML document closes every element it opens, in order, with one element at its
 * top. The text reader takes a document cut after a whole element for the part before the cut.
 */
bool ClosesEveryElement(std::string_view text)
{
    std::vector<std::string_view> open;
    int tops = 0;
    for (size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at))
    {
        // Comments, character data, declarations and processing instructions open nothing.
        size_t end = std::string_view::npos;
        for (const auto& [start, stop] : {std::pair<std::string_view, std::string_view>{"<!--", "-->"}, {"<![CDATA[", "]]>"}, {"<?", "?>"}, {"<!", ">"}})
            if (text.substr(at).starts_with(start))
            {
                end = text.find(stop, at + start.size());
                if (end == std::string_view::npos)
                    return false;
                at = end + stop.size();
                break;
            }
        if (end != std::string_view::npos)
            continue;
        // A tag ends at the first '>' outside a quoted value.
        char quote = 0;
        for (end = at + 1; end < text.size() && (quote || text[end] != '>'); ++end)
            if (text[end] == '"' || text[end] == '\'')
                quote = quote == 0 ? text[end] : quote == text[end] ? 0 : quote;
        if (end >= text.size())
            return false;
        const bool closing = text[at + 1] == '/';
        const size_t nameStart = at + (closing ? 2 : 1);
        const std::string_view name = text.substr(nameStart, text.find_first_of(" \t\r\n/>", nameStart) - nameStart);
        if (name.empty())
            return false;
        if (closing)
        {
            if (open.empty() || open.back() != name)
                return false;
            open.pop_back();
        }
        else
        {
            tops += open.empty() ? 1 : 0;
            if (text[end - 1] != '/')
                open.push_back(name);
        }
        at = end + 1;
    }
    return open.empty() && tops == 1;
}

/** Whether `code` may begin an XML name (ASCII letters, '_', ':' and the letters beyond ASCII). */
bool IsNameStart(uint32_t code) noexcept
{
    if (code < 0x80)
        return (code >= 'A' && code <= 'Z') || (code >= 'a' && code <= 'z') || code == '_' || code == ':';
    return (code >= 0xC0 && code <= 0x2FF && code != 0xD7 && code != 0xF7) || (code >= 0x370 && code <= 0x1FFF && code != 0x37E) ||
           code == 0x200C || code == 0x200D || (code >= 0x2070 && code <= 0x218F) || (code >= 0x2C00 && code <= 0x2FEF) ||
           (code >= 0x3001 && code <= 0xFDCF) || (code >= 0xFDF0 && code <= 0xFFFD) || code >= 0x10000;
}

/** Whether `code` may stand in an XML name after its first character. */
bool IsNameCharacter(uint32_t code) noexcept
{
    return IsNameStart(code) || (code >= '0' && code <= '9') || code == '-' || code == '.' || code == 0xB7 ||
           (code >= 0x300 && code <= 0x36F) || code == 0x203F || code == 0x2040;
}

template <int N>
bool IsXmlName(const MStringT<N>& name) noexcept
{
    if (name.IsEmpty() || !IsNameStart(name[0].GetCode()))
        return false;
    for (int i = 1; i < name.GetLength(); ++i)
        if (!IsNameCharacter(name[i].GetCode()))
            return false;
    return true;
}

/**
 * Whether every element and attribute of the tree has a name that text XML can carry: names are
 * written as they are, so a tree with any other could not be read back from its own save.
 */
bool HasOnlyXmlNames(MXmlItem& tree)
{
    // Walked without recursion: a damaged file may nest its elements as deep as its size allows.
    MXmlItem::IteratorRecursive items;
    items.Reset(&tree);
    while (++items)
    {
        if (!IsXmlName(items->GetName()))
            return false;
        for (const MAttribute* attribute = items->GetFirstAttribute(); attribute; attribute = attribute->Next)
            if (!IsXmlName(attribute->GetName().GetString()))
                return false;
    }
    return true;
}

/** The text after a byte order mark and white space. */
std::string_view SkipToMarkup(std::string_view text) noexcept
{
    const size_t first = text.find_first_not_of(" \t\r\n", text.starts_with("\xEF\xBB\xBF") ? 3 : 0);
    return first == std::string_view::npos ? std::string_view() : text.substr(first);
}

/**
 * Loads a text XML document through the text reader, and only when it closes every element it
 * opens: the reader takes a document cut after a whole element for the part before the cut.
 */
void LoadTextDocument(MXmlItem& tree, std::string_view text)
{
    const std::string_view markup = SkipToMarkup(text);
    if (markup.empty() || markup[0] != '<')
        throw MException::General(MStringT<60>("The file is not an XML document."));
    MMemoryStream bytes;
    bytes.Attach(const_cast<char*>(text.data()), static_cast<long long>(text.size()));
    tree.LoadXML(bytes);
    if (!ClosesEveryElement(markup))
        throw MException::General(MStringT<60>("The document ends before its elements do."));
}

/** The plain text of zlib-compressed bytes, at most MXmlItem::MaxDocumentSize; throws on anything else. */
std::string Inflate(std::string& compressed)
{
    MMemoryStream bytes;
    bytes.Attach(compressed.data(), static_cast<long long>(compressed.size()));
    MZLibStream filter;
    filter.Reset(&bytes, 0, 100);
    std::string plain;
    char block[16384];
    for (long long read; (read = filter.Read(block, sizeof(block))) > 0;)
    {
        if (static_cast<long long>(plain.size()) + read > MXmlItem::MaxDocumentSize)
            throw MException::General(MStringT<60>::Format("The file is larger than {0} bytes.").arg(MXmlItem::MaxDocumentSize));
        plain.append(block, static_cast<size_t>(read));
    }
    return plain;
}

/**
 * Loads a settings file strictly, in any stored form MXmlItem::Load reads: text XML, plain or
 * compressed, only when the document closes every element it opens; MBX, plain or compressed,
 * or a "$" line of it. Throws when the file is there but does not load whole, is not text XML and
 * holds nothing, or holds a name that its text XML save could not carry.
 */
void LoadWholeSettingsFile(MXmlItem& tree, const MStringT<60>& path)
{
    std::string contents;
    {
        MFileStream file(path, MFileStream::FlagRead);
        const long long size = file.GetSize();
        if (size > MXmlItem::MaxDocumentSize)
            throw MException::General(MStringT<60>::Format("The file is larger than {0} bytes.").arg(MXmlItem::MaxDocumentSize));
        contents.resize(static_cast<size_t>(size));
        if (size > 0 && file.Read(contents.data(), size) != size)
            throw MException::General(MStringT<60>("The file cannot be read whole."));
    }
    const std::string_view markup = SkipToMarkup(contents);
    if (!markup.empty() && markup[0] == '<')
        LoadTextDocument(tree, contents);
    else
    {
        MMemoryStream bytes;
        bytes.Attach(contents.data(), static_cast<long long>(contents.size()));
        if (!markup.empty() && markup[0] == '$')
            tree.Load(bytes);
        else
            try
            {
                tree.LoadMBXCompressed(bytes);
            }
            catch (MException&)
            {
                LoadTextDocument(tree, Inflate(contents));
            }
        if (MStowbayXml::IsEmpty(tree))
            throw MException::General(MStringT<60>("The file holds no settings."));
    }
    if (!HasOnlyXmlNames(tree))
        throw MException::General(MStringT<60>("The file holds a name that is not an XML name."));
}

/**
 * Loads a settings file; a missing or damaged one gives an empty tree under the expected root
 * name. A damaged one (there, but it does not load whole) is kept aside and reported: true.
 */
bool LoadSettingsTree(MXmlItem& tree, const MStringT<60>& path, const char* rootName)
{
    bool damaged = false;
    try
    {
        if (MFile::Exists(path))
            LoadWholeSettingsFile(tree, path);
        else
            tree.Clear();
    }
    catch (MException& error)
    {
        tree.Clear();
        damaged = true;
        const MStringT<60> kept = KeepDamagedFile(path);
        const MStringT<60> warning =
            kept.IsEmpty() ? MStringT<60>(MStringT<60>::Format("Warning: The settings file \"{0}\" cannot be read ({1}) and cannot be kept "
                                                               "aside; its settings start from their defaults.")
                                              .arg(path)
                                              .arg(error.GetMessage()))
                           : MStringT<60>(MStringT<60>::Format("Warning: The settings file \"{0}\" cannot be read ({1}); it is kept as \"{2}\", "
                                                               "and its settings start from their defaults.")
                                              .arg(path)
                                              .arg(error.GetMessage())
                                              .arg(kept));
        WriteErrorToLog(warning);
    }
    tree.SetName(MStringT<60>(rootName));
    return damaged;
}
} // namespace

void MStowbayEngine::LoadSettings()
{
    MLockerT<1> lock(SettingsLock);
    PackageSettingsFile = GetSettingsFile(MStringT<60>("SettingsPackage.xml"));
    PackageSettingsDamaged = LoadSettingsTree(PackageSettings, PackageSettingsFile, "StowbayPackagesSettings");
    PluginSettingsFile = GetSettingsFile(MStringT<60>("SettingsPlugins.xml"));
    PluginSettingsDamaged = LoadSettingsTree(PluginSettings, PluginSettingsFile, "StowbayPluginsSettings");

    // Only looked up: the folder is made when offline data or an installer is written into it.
    const MStringT<60> downloads = MPathFormat<0>::AppendPath(MFile::SystemPath::Peek(MFile::SystemPath::Download), MCompany);
    DownloadPath = MStowbayXml::GetText(PackageSettings, "DownloadPath", downloads);
    Vst3CustomPath = MStowbayXml::GetText(PackageSettings, "VST3CustomPath");
    OfflineFolderPath = MStowbayXml::GetText(PackageSettings, "OfflineFolderPath", DownloadPath);
    if (OfflineFolderPath.IsEmpty())
        OfflineFolderPath = DownloadPath;
}

void MStowbayEngine::TakeStateFromInstallRecords()
{
    if (!PackageSettingsDamaged && !PluginSettingsDamaged)
        return;
    MLockerT<1> lock(MainLock);
    if (PackageSettingsDamaged)
        for (MPackageItem* package : PackageItems)
        {
            // The damaged file took every mark with it: a package starts not installed unless
            // its record says that its files are on the disk.
            const MInstallRecord record = ReadInstallRecord(package->Name);
            if (!record.Installed)
                continue;
            if (!record.Version.IsEmpty())
                package->Version = record.Version;
            package->SetInstalled();
        }
    for (MPluginItem* plugin : PluginItems)
        TakeInstalledState(*plugin);
}

void MStowbayEngine::WriteFileInOneStep(const MStringT<60>& path, const std::function<void(MStream&)>& write)
{
    MFile::RemoveStaleReplacements(path);
    const MStringT<60> temporary = MFile::GetReplacementName(path);
    try
    {
        {
            MFileStream file(temporary, MFileStream::FlagWrite | MFileStream::FlagCreate);
            write(file);
            // On the disk before the rename: a crash after it finds the whole new file.
            file.Flush();
        }
        MFile::Replace(temporary, path);
    }
    catch (MException&)
    {
        try
        {
            if (MFile::Exists(temporary))
                MFile::DeleteFile(temporary);
        }
        catch (MException&)
        {
            // The leftover temporary file is replaced by the next save.
        }
        throw;
    }
}

void MStowbayEngine::SaveSettingsFile(const MXmlItem& tree, const MStringT<60>& path)
{
    MMemoryStream text;
    tree.SaveXML(text, false, false);
    // Each save waits for the disk: one that would write what the file holds already is left
    // out (a run saves at every step, most of which change nothing here). What a killed save
    // left beside the file goes all the same.
    std::string held;
    if (MFile::ReadSmallFile(path, text.GetSize(), held) && held.size() == static_cast<size_t>(text.GetSize()) &&
        std::memcmp(held.data(), text.GetData(), held.size()) == 0)
    {
        MFile::RemoveStaleReplacements(path);
        return;
    }
    WriteFileInOneStep(path, [&text](MStream& file) { file.Write(text.GetData(), text.GetSize()); });
}

void MStowbayEngine::SaveSettings(int type)
{
    if (type == MSettingsFiles::Packages || type == MSettingsFiles::Both)
    {
        try
        {
            MLockerT<1> lock(SettingsLock);
            SaveSettingsFile(PackageSettings, PackageSettingsFile);
        }
        catch (MException&)
        {
            // A failed save keeps the old file; the next save point writes the state again.
        }
    }
    if (type == MSettingsFiles::Plugins || type == MSettingsFiles::Both)
    {
        try
        {
            MLockerT<1> lock(SettingsLock);
            SaveSettingsFile(PluginSettings, PluginSettingsFile);
        }
        catch (MException&)
        {
            // As above.
        }
    }
}

int MStowbayEngine::GetPackageSetting(const char* key, int fallback)
{
    MLockerT<1> lock(SettingsLock);
    const int64_t value = MStowbayXml::GetInteger(PackageSettings, MStringT<60>(key), fallback);
    return static_cast<int>(value < INT32_MIN ? INT32_MIN : value > INT32_MAX ? INT32_MAX : value);
}

void MStowbayEngine::SetPackageSetting(const char* key, const MVariant& value)
{
    MLockerT<1> lock(SettingsLock);
    PackageSettings.SetAttribute(MStringT<60>(key), value);
}

namespace
{
/** The option keys and their members, in the order the destructor writes them. */
struct MOptionKey
{
    const char* Key;
    bool MStowbayEngine::MOptions::*Member;
};

constexpr MOptionKey OptionKeys[] = {
    {"CheckVST", &MStowbayEngine::MOptions::Vst},
    {"CheckVST3", &MStowbayEngine::MOptions::Vst3},
    {"CheckAU", &MStowbayEngine::MOptions::Au},
    {"CheckAAX", &MStowbayEngine::MOptions::Aax},
    {"CheckAutoPkgUpdate", &MStowbayEngine::MOptions::AutoPkgUpdate},
    {"CheckAutoSelfUpdate", &MStowbayEngine::MOptions::AutoSelfUpdate},
    {"CheckAutoClearPkgs", &MStowbayEngine::MOptions::AutoClearPkgs},
    {"CheckOffInstallerPC", &MStowbayEngine::MOptions::OffInstallerPC},
    {"CheckOffInstallerMac", &MStowbayEngine::MOptions::OffInstallerMac},
    {"CheckOffAllVersions", &MStowbayEngine::MOptions::OffAllVersions},
};
} // namespace

void MStowbayEngine::ReadOptions()
{
    MOptions defaults;
    defaults.OffInstallerPC = DefaultOfflineInstallerPC;
    defaults.OffInstallerMac = DefaultOfflineInstallerMac;
    for (const MOptionKey& option : OptionKeys)
        Options.*option.Member = GetPackageSetting(option.Key, defaults.*option.Member ? 1 : 0) != 0;
}

void MStowbayEngine::WriteOptions()
{
    for (const MOptionKey& option : OptionKeys)
        SetPackageSetting(option.Key, MVariant(static_cast<int32_t>(Options.*option.Member ? 1 : 0)));
}
