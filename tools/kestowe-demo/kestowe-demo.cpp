// kestowe-demo: makes the demo download server and the files the installer ships, from the text
// sources of resources/demo. Nothing binary is kept in the sources; everything is made here.
//
//   kestowe-demo server SOURCE OUT [--state 1|2] [--many-files]
//       the server tree: "downloads/kestowe/" (the definition as compressed MBX and as text, the
//       package database of the state with the sizes of the package files, the version list),
//       "KWPKG/ConnectionTest.pkgm", every package file of both states with its MD5 list,
//       "kestowe/pluginpictures/<name>.png" and the installers "kestowe/Kestowe_03_00_setupmac.zip"
//       and "kestowe/Kestowe_03_00_setup.exe"; with --many-files the packages also hold the parts
//       marked variant="many-files" (a package of many small files, to try long installations)
//   kestowe-demo shipped SOURCE OUT
//       "ico.tga" and "KWInstallerDefinition.mbx", which the installer copies into a settings
//       folder that lacks them
//   kestowe-demo catalogue N OUT
//       an N-plugin definition ("definition.xml", "KWInstallerDefinition.mbx") and its database
//       ("KWINSTALLERDATABASE.xml")
//   kestowe-demo icon SIZE OUT
//       the installer's icon drawn at SIZE × SIZE pixels as a PNG file, for the desktop's menus

#include "MDemoCatalogue.h"

#include "graphics/MBitmap.h"
#include "kernel/MBuffer.h"
#include "kernel/MException.h"
#include "kernel/MFileStream.h"
#include "kernel/MLargeResourceLibrary.h"
#include "kernel/MMemoryStream.h"
#include "kernel/MProgressWindowOrBar.h"
#include "kernel/MSystemInfo.h"
#include "kernel/MXmlItem.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;

// Printed with exit code 2 when no command matches, and after the message of a standard exception,
// which covers bad arguments.
const char* const Usage = "usage: kestowe-demo server SOURCE OUT [--state 1|2] [--many-files]\n"
                          "       kestowe-demo shipped SOURCE OUT\n"
                          "       kestowe-demo catalogue N OUT\n"
                          "       kestowe-demo icon SIZE OUT\n";

//==================================================================================================
// Texts and files

MStringT<60> Text(const std::string& utf8)
{
    // Text and Utf8 are the two crossings between std::string, used for all text work here, and
    // the library's string type. The argument outlives the buffer attached to it.
    MBuffer bytes;
    bytes.Attach(utf8.data(), static_cast<int64_t>(utf8.size()));
    MStringT<60> text;
    text.SetUTF8(bytes);
    return text;
}

std::string Utf8(const MStringT<60>& text)
{
    return text.GetSTDString();
}

// Asks for the attribute with an empty default, so the callers' empty() tests treat a missing
// attribute and one set to "" alike.
std::string Attribute(const MXmlItem& item, const char* name)
{
    return Utf8(item.GetAttribute(MStringT<60>(name), MStringT<60>()));
}

// Creates the parent folders first, because an output stream does not make them. A failed opening
// also leaves the stream in a failed state, so the one test after the write covers both cases.
void WriteFile(const fs::path& path, const std::string& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!file)
        throw std::runtime_error("cannot write " + path.string());
}

std::string ReadFile(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw std::runtime_error("cannot read " + path.string());
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void LoadXml(MXmlItem& item, const fs::path& path)
{
    item.Load(Text(path.string()));
}

std::string Replace(std::string text, const std::string& what, const std::string& with)
{
    // The search resumes after the inserted text, so a replacement that contains the searched text
    // is not replaced again. The searched text must not be empty: it would be found at every
    // position and the loop would not end.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

//==================================================================================================
// Made files: digests, ZIP archives, pictures

std::string MD5Hex(const char* data, size_t size)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(data, size, digest, &length, EVP_md5(), nullptr);
    std::string hex;
    char pair[3];
    for (unsigned int i = 0; i < length; ++i)
    {
        // Two digits per byte keep leading zeros, so an MD5 digest is 32 characters long; the
        // third char of the buffer holds the terminator.
        std::snprintf(pair, sizeof pair, "%02x", digest[i]);
        hex += pair;
    }
    return hex;
}

/** The MD5 list of a file: a title, the size, the block size, then one digest per MiB. */
std::string MakeMD5List(const std::string& bytes)
{
    constexpr size_t Block = 1048576;
    std::string list = "MD5LIST\n" + std::to_string(bytes.size()) + "\nBLOCKS " + std::to_string(Block) + "\n";
    // The last block may be short: 2500000 bytes give three digests, the third over the remaining
    // 402848 bytes. Empty input gives the three heading lines and no digest.
    for (size_t at = 0; at < bytes.size(); at += Block)
        list += MD5Hex(bytes.data() + at, std::min(Block, bytes.size() - at)) + "\n";
    return list;
}

// Appends the lowest bytes first whatever the machine's own byte order: 0x21 in 2 bytes becomes 21
// 00. The count must be at most 4, because a shift by 32 is undefined for this type.
void PutLE(std::string& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

/** A ZIP archive of stored (uncompressed) entries, in the given order. */
std::string MakeZip(const std::vector<std::pair<std::string, std::string>>& entries)
{
    // Local headers and data go straight to out, while the central directory grows in its own
    // string and is appended at the end, once every offset is known. Sizes and offsets are written
    // in 32 bits and the entry count in 16, which limits what may be passed in.
    std::string out;
    std::string directory;
    for (const auto& [name, data] : entries)
    {
        const uint32_t crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
        // Must be read before the header is appended: the directory record points at the start of
        // the entry's local header.
        const uint32_t offset = static_cast<uint32_t>(out.size());
        PutLE(out, 0x04034b50, 4);
        PutLE(out, 20, 2);
        PutLE(out, 0, 2);
        PutLE(out, 0, 2);
        PutLE(out, 0, 2);
        PutLE(out, 0x21, 2); // 1980-01-01
        PutLE(out, crc, 4);
        // The packed and unpacked sizes are the same number because the data is stored as it is.
        PutLE(out, static_cast<uint32_t>(data.size()), 4);
        PutLE(out, static_cast<uint32_t>(data.size()), 4);
        PutLE(out, static_cast<uint32_t>(name.size()), 2);
        PutLE(out, 0, 2);
        out += name + data;
        // The directory record repeats the checksum, sizes and name of the local header; the two
        // must agree, so a change to one set of fields belongs in the other too.
        PutLE(directory, 0x02014b50, 4);
        PutLE(directory, 20, 2);
        PutLE(directory, 20, 2);
        PutLE(directory, 0, 2);
        PutLE(directory, 0, 2);
        PutLE(directory, 0, 2);
        PutLE(directory, 0x21, 2);
        PutLE(directory, crc, 4);
        PutLE(directory, static_cast<uint32_t>(data.size()), 4);
        PutLE(directory, static_cast<uint32_t>(data.size()), 4);
        PutLE(directory, static_cast<uint32_t>(name.size()), 2);
        PutLE(directory, 0, 2);
        PutLE(directory, 0, 2);
        PutLE(directory, 0, 2);
        PutLE(directory, 0, 2);
        PutLE(directory, 0, 4);
        PutLE(directory, offset, 4);
        directory += name;
    }
    // The directory's start is the size of out before the directory is appended; the closing
    // record needs both this position and the directory's length.
    const uint32_t start = static_cast<uint32_t>(out.size());
    out += directory;
    PutLE(out, 0x06054b50, 4);
    PutLE(out, 0, 2);
    PutLE(out, 0, 2);
    PutLE(out, static_cast<uint32_t>(entries.size()), 2);
    PutLE(out, static_cast<uint32_t>(entries.size()), 2);
    PutLE(out, static_cast<uint32_t>(directory.size()), 4);
    PutLE(out, start, 4);
    PutLE(out, 0, 2);
    return out;
}

/** Bytes that look random and are the same on every run (a 64-bit linear congruential sequence). */
std::string GeneratedBytes(size_t count, uint64_t seed)
{
    std::string bytes(count, '\0');
    uint64_t state = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    for (size_t i = 0; i < count; ++i)
    {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        // Takes the top byte of the state, since the low bits of a sequence modulo 2^64 repeat
        // after short periods.
        bytes[i] = static_cast<char>(state >> 56);
    }
    return bytes;
}

// The 32-bit FNV-1a hash. It chooses the picture colours and seeds the generated package bytes, so
// changing it changes both. Reading the characters as unsigned keeps bytes above 127 from being
// sign-extended.
uint32_t NameHash(const std::string& name)
{
    uint32_t hash = 2166136261u;
    for (unsigned char c : name)
        hash = (hash ^ c) * 16777619u;
    return hash;
}

/** A tile picture for the plugin: a gradient in a colour of its own, at double density. */
void WritePicture(const fs::path& path, const std::string& name)
{
    const uint32_t hash = NameHash(name);
    MBitmap bitmap;
    bitmap.Create(MVector2DT<int>(360, 200));
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 360; ++x)
        {
            // The shade falls from 255 in the top row to 156 in the last one (255 - 199 / 2). A
            // channel of 200 thus becomes 200·255 >> 8 = 199 at the top and 121 at the bottom.
            const int shade = 255 - y / 2;
            bitmap.Pixel(x, y) = MColor(static_cast<uint8_t>(((hash & 0xFF) * shade) >> 8), static_cast<uint8_t>((((hash >> 8) & 0xFF) * shade) >> 8),
                                        static_cast<uint8_t>((((hash >> 16) & 0xFF) * shade) >> 8), 255);
        }
    fs::create_directories(path.parent_path());
    bitmap.SavePNG(Text(path.string()));
}

/** The installer's icon as an uncompressed 32-bit TGA image, top row first. */
std::string MakeIcon(int size)
{
    // The 18-byte header starts as zeros and just the fields that differ are set: image type,
    // width and height with the low byte first, 32 bits per pixel, and a descriptor for 8 alpha
    // bits with the top row first.
    std::string tga(18, '\0');
    tga[2] = 2;
    tga[12] = static_cast<char>(size & 0xFF);
    tga[13] = static_cast<char>(size >> 8);
    tga[14] = static_cast<char>(size & 0xFF);
    tga[15] = static_cast<char>(size >> 8);
    tga[16] = 32;
    tga[17] = 0x28;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
        {
            // Doubled coordinates measured from the centre avoid halves: at size 88, x runs from
            // -87 to 87. The test below then describes a circle whose diameter is the full size,
            // transparent outside.
            const int dx = 2 * x - size + 1;
            const int dy = 2 * y - size + 1;
            const bool inside = dx * dx + dy * dy < size * size;
            tga += static_cast<char>(inside ? 200 : 0);               // blue
            tga += static_cast<char>(inside ? 120 + y * 100 / size : 0); // green
            tga += static_cast<char>(inside ? 40 : 0);                // red
            tga += static_cast<char>(inside ? 255 : 0);               // alpha
        }
    return tga;
}

//==================================================================================================
// Packages

/** Resolves each "file" element of a package to the bytes made for it. */
class ContentResolver : public MLargeResourceLibrary::MItemResolver
{
public:
    // Looks the element up by address and returns null when Prepare recorded nothing for it, as
    // for a file with op="delete". Each call allocates a new stream, rewound to its first byte,
    // and nothing in this class deletes it.
    MStream* IsFile(const MStringT<60>&, MXmlItem& element) override
    {
        const auto found = Contents.find(&element);
        if (found == Contents.end())
            return nullptr;
        auto* stream = new MMemoryStream();
        stream->Write(found->second.data(), static_cast<long long>(found->second.size()));
        stream->Seek(0, MStream::SeekFromStart);
        return stream;
    }

    // The keys are addresses inside the prepared tree, so that tree must neither be copied nor
    // lose elements between Prepare and Compile.
    std::map<const MXmlItem*, std::string> Contents;
};

/** The most files one element with "count" stands for. */
constexpr int MaximalFileCount = 100000;

/**
 * Replaces each child with a "count" by that many copies of it, in its place, "{n}" in their
 * names and texts numbering them from 1.
 */
void ExpandCountedFiles(MXmlItem& element)
{
    // Most of the work is skipped when no child has a count: the children then stay in place and
    // are not copied.
    bool counted = false;
    for (MXmlItem* child = element.GetFirstChild(); child && !counted; child = child->GetNext())
        counted = !Attribute(*child, "count").empty();
    if (!counted)
        return;
    std::vector<MXmlItem*> children;
    for (MXmlItem* child = element.GetFirstChild(); child; child = child->GetNext())
    {
        const std::string count = Attribute(*child, "count");
        // An uncounted child gets 0 here and is still copied once by the loop below, which keeps
        // its place among the expanded ones. A count that is not a number makes std::stoi throw.
        const int copies = count.empty() ? 0 : std::stoi(count);
        if (!count.empty() && (copies < 1 || copies > MaximalFileCount))
            throw std::invalid_argument("a count is 1 to " + std::to_string(MaximalFileCount) + ", not " + count);
        for (int n = 1; n <= std::max(copies, 1); ++n)
        {
            auto* copy = new MXmlItem();
            *copy = *child;
            if (!count.empty())
            {
                copy->DeleteAttribute(MStringT<60>("count"));
                // With count="3", the name "f{n}.txt" becomes f1.txt, f2.txt and f3.txt. Other
                // attributes, "bytes" and "zip" among them, are copied without numbering.
                for (const char* key : {"name", "text"})
                    if (!Attribute(*copy, key).empty())
                        copy->SetAttribute(MStringT<60>(key), MVariant(Text(Replace(Attribute(*copy, key), "{n}", std::to_string(n)))));
            }
            children.push_back(copy);
        }
    }
    // The old children are deleted after the last copy is made, because each copy is taken from
    // one of them.
    element.DeleteAllSubItems();
    for (MXmlItem* child : children)
        element.AppendChild(child);
}

/**
 * Keeps the parts of a template that exist in `version` (and with `manyFiles` those of that
 * variant), works out the contents of its files and puts the version's release time (`released`)
 * where a "time" says "{time}".
 */
void Prepare(MXmlItem& element, const std::string& name, const std::string& version, const std::string& released, bool manyFiles,
             ContentResolver& resolver)
{
    // Expansion comes first, so that every copy is visited below as an element of its own and gets
    // its own entry in the resolver.
    ExpandCountedFiles(element);
    for (MXmlItem* child = element.GetFirstChild(); child;)
    {
        // Read before the child can be deleted, as Delete would leave no way to reach the next
        // one.
        MXmlItem* next = child->GetNext();
        const std::string since = Attribute(*child, "since");
        const std::string until = Attribute(*child, "until");
        const std::string variant = Attribute(*child, "variant");
        const MStringT<60> current = Text(version);
        // A part with since="1.1" and until="1.2" is left out of 1.0 and 1.3. A variant other than
        // "many-files" is dropped even with manyFiles. Dropped parts are deleted before Prepare
        // descends into them, so the resolver holds no address of a deleted element.
        if ((!since.empty() && MIsNewerVersion(Text(since), current)) || (!until.empty() && MIsNewerVersion(current, Text(until))) ||
            (!variant.empty() && !(variant == "many-files" && manyFiles)))
            child->Delete();
        else
            Prepare(*child, name, version, released, manyFiles, resolver);
        child = next;
    }
    // These attributes steer the generator and are removed to keep them out of the compiled
    // definition. On the root element they are removed without being evaluated, since the checks
    // above look at children.
    element.DeleteAttribute(MStringT<60>("since"));
    element.DeleteAttribute(MStringT<60>("until"));
    element.DeleteAttribute(MStringT<60>("variant"));
    // The whole value must be "{time}"; unlike "{version}" and "{name}", it is not replaced inside
    // a longer text.
    if (Attribute(element, "time") == "{time}")
        element.SetAttribute(MStringT<60>("time"), MVariant(Text(released)));
    if (!(element.GetName() == MStringT<60>("file")))
        return;
    std::string content;
    const std::string text = Attribute(element, "text");
    const std::string bytes = Attribute(element, "bytes");
    const std::string zip = Attribute(element, "zip");
    // "bytes" wins over "zip", and "zip" over "text"; a file with none of them is empty. The seed
    // comes from name and version, so a rerun gives the same bytes, and two such files in one
    // package version start with the same bytes.
    if (!bytes.empty())
        content = GeneratedBytes(std::stoull(bytes), NameHash(name + version));
    else if (!zip.empty())
    {
        std::vector<std::pair<std::string, std::string>> entries;
        size_t start = 0;
        // Splits "a.txt=One {version};b.txt=Two" at semicolons, then at the first equals sign of
        // each piece. Later equals signs belong to the contents, which cannot hold a semicolon.
        // Pieces without an equals sign, such as the empty one after a trailing semicolon, are
        // skipped.
        while (start <= zip.size())
        {
            const size_t end = std::min(zip.find(';', start), zip.size());
            const std::string entry = zip.substr(start, end - start);
            const size_t equals = entry.find('=');
            if (equals != std::string::npos)
                entries.emplace_back(entry.substr(0, equals), Replace(Replace(entry.substr(equals + 1), "{version}", version), "{name}", name));
            start = end + 1;
        }
        content = MakeZip(entries);
    }
    else
        content = Replace(Replace(text, "{version}", version), "{name}", name);
    // The recipe is removed once its result is in content, so the package carries the made file
    // and not the way it was made.
    for (const char* generatorOnly : {"text", "bytes", "zip"})
        element.DeleteAttribute(MStringT<60>(generatorOnly));
    if (!(element.GetAttribute(MStringT<60>("op"), MStringT<60>()) == MStringT<60>("delete")))
        resolver.Contents[&element] = content;
}

/** A package file: the component prepared for the version, compiled as a large resource library. */
std::string CompilePackage(const MXmlItem& component, const std::string& name, const std::string& version, const std::string& released,
                           bool manyFiles, const fs::path& work)
{
    // Prepare deletes and rewrites elements, so it works on a copy: Server compiles the same
    // template again for the next version.
    MXmlItem definition;
    definition = component;
    ContentResolver resolver;
    Prepare(definition, name, version, released, manyFiles, resolver);
    const fs::path file = work / (name + "_" + version + ".pkgm");
    {
        // The inner block ends the stream's life before the file is read back and removed.
        MFileStream stream(Text(file.string()), MFileStream::FlagWrite | MFileStream::FlagCreate);
        MProgressWindowOrBar progress;
        MLargeResourceLibrary::Compile(Text(work.string()), definition, stream, resolver, progress,
                                       MLargeResourceLibrary::FlagDefinitionCompressed | MLargeResourceLibrary::FlagSequential, 80);
        stream.Close();
    }
    std::string bytes = ReadFile(file);
    fs::remove(file);
    return bytes;
}

/** The versions every state's database names for each package, with the release time of each. */
std::map<std::string, std::map<std::string, std::string>> CollectVersions(const std::vector<fs::path>& databases)
{
    // Merges the databases into one map, so a version named by several is built once. emplace
    // keeps the first time found, which means an earlier database in the list decides the release
    // time.
    std::map<std::string, std::map<std::string, std::string>> versions;
    for (const fs::path& path : databases)
    {
        MXmlItem database;
        LoadXml(database, path);
        MXmlItem::IteratorName package;
        package.Reset(&database, MStringT<60>("packages"));
        while (++package)
        {
            MXmlItem::Iterator version;
            version.Reset(package.Get(), true);
            while (++version)
                versions[Attribute(*package.Get(), "name")].emplace(Attribute(*version.Get(), "version"), Attribute(*version.Get(), "time"));
        }
    }
    return versions;
}

//==================================================================================================
// Commands

int Server(const fs::path& source, const fs::path& out, int state, bool manyFiles)
{
    // Runs in a fixed order: the package files are compiled first, because the database written
    // afterwards states their sizes. Both states' packages are made whatever the state; the state
    // chooses which database is published.
    MXmlItem definition;
    LoadXml(definition, source / "definition.xml");
    const fs::path catalogue = out / "downloads" / "kestowe";
    fs::create_directories(catalogue);
    definition.SaveMBX(Text((catalogue / "KWInstallerDefinition.mbx").string()), true);
    definition.SaveXML(Text((catalogue / "KWInstallerDefinition.install").string()), false);
    // Overwriting lets the command run again into an existing tree; without the option the copy
    // would fail on the second run.
    fs::copy_file(source / "versions.xml", catalogue / "KWSTOWBAYDATABASE.xml", fs::copy_options::overwrite_existing);
    WriteFile(out / "KWPKG" / "ConnectionTest.pkgm", "Kestowe connection test\n");

    // Package paths by name, from the definition's "files" elements.
    std::map<std::string, std::string> paths;
    MXmlItem::IteratorName files;
    files.Reset(&definition, MStringT<60>("files"));
    while (++files)
    {
        const std::string path = Attribute(*files.Get(), "path");
        // Turns a path into the name the databases use: "KWPKG/Fonts" gives "Fonts", and a deeper
        // "KWPKG/A/B" gives "A_B".
        std::string name = Replace(path, "KWPKG/", "");
        name = Replace(name, "/", "_");
        paths[name] = path;
    }
    MXmlItem templates;
    LoadXml(templates, source / "packages.xml");
    const fs::path work = out / ".work";
    fs::create_directories(work);
    // Keyed by name, a newline and version; the loop that fills in the database must build the key
    // in the same way. The newline keeps the two parts from running together.
    std::map<std::string, std::string> sizes;
    for (const auto& [name, versions] : CollectVersions({source / "database.xml", source / "database-2.xml"}))
    {
        MXmlItem* package = templates.GetExistingSubItem(MStringT<60>("package"), MStringT<60>("name"), MVariant(Text(name)));
        // The path is checked with count because paths[name] below would insert an empty path for
        // an unknown name, and the package would land directly in the output folder.
        if (!package || !package->GetFirstChild() || !paths.count(name))
            throw std::runtime_error("no package template or path for " + name);
        for (const auto& [version, released] : versions)
        {
            const std::string bytes = CompilePackage(*package->GetFirstChild(), name, version, released, manyFiles, work);
            const fs::path file = out / paths[name] / (name + "_" + version + ".pkgm");
            WriteFile(file, bytes);
            WriteFile(file.string() + ".md5", MakeMD5List(bytes));
            sizes[name + "\n" + version] = std::to_string(bytes.size());
        }
    }
    fs::remove_all(work);

    // The database of the state, with the sizes of the files just made.
    MXmlItem database;
    // Both candidate files went through CollectVersions above, so each version listed here has a
    // size in the map.
    LoadXml(database, source / (state == 2 ? "database-2.xml" : "database.xml"));
    MXmlItem::IteratorName package;
    package.Reset(&database, MStringT<60>("packages"));
    while (++package)
    {
        MXmlItem::Iterator version;
        version.Reset(package.Get(), true);
        while (++version)
            version->SetAttribute(MStringT<60>("size"),
                                  MVariant(Text(sizes[Attribute(*package.Get(), "name") + "\n" + Attribute(*version.Get(), "version")])));
    }
    database.SaveXML(Text((catalogue / "KWINSTALLERDATABASE.xml").string()), false);

    MXmlItem::IteratorName category;
    category.Reset(&definition, MStringT<60>("category"));
    while (++category)
    {
        MXmlItem::IteratorName item;
        // The item iterator is reset for each category, so pictures are made for the items found
        // inside categories, named exactly like the item.
        item.Reset(category.Get(), MStringT<60>("item"));
        while (++item)
        {
            const std::string name = Attribute(*item.Get(), "name");
            WritePicture(out / "kestowe" / "pluginpictures" / (name + ".png"), name);
        }
    }
    // The installer's self-update takes from an archive only the package named after it.
    const std::string installer = "Kestowe_03_00_setupmac";
    WriteFile(out / "kestowe" / (installer + ".zip"), MakeZip({{installer + ".pkg", "Kestowe 03.00 demo installer package\n"}}));
    WriteFile(out / "kestowe" / "Kestowe_03_00_setup.exe", "MZ Kestowe 03.00 demo installer for the other platform\n");
    return 0;
}

int Shipped(const fs::path& source, const fs::path& out)
{
    fs::create_directories(out);
    MXmlItem definition;
    LoadXml(definition, source / "definition.xml");
    // Saved from the same source and with the same arguments as the server's copy, so a shipped
    // definition matches the one offered for download.
    definition.SaveMBX(Text((out / "KWInstallerDefinition.mbx").string()), true);
    WriteFile(out / "ico.tga", MakeIcon(88));
    return 0;
}

int Icon(int size, const fs::path& out)
{
    if (size < 16 || size > 1024)
        throw std::invalid_argument("the icon's size is 16 to 1024 pixels");
    // Starts from the TGA image instead of drawing again, so the PNG and the shipped "ico.tga"
    // show the same picture.
    const std::string tga = MakeIcon(size);
    MBitmap bitmap;
    bitmap.Create(MVector2DT<int>(size, size));
    // Skips the 18-byte header. The pixel pointer then moves 4 bytes per step through rows stored
    // top first, in the order of the two loops, and blue and red change places on the way to
    // MColor.
    const auto* pixel = reinterpret_cast<const uint8_t*>(tga.data()) + 18;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x, pixel += 4)
            bitmap.Pixel(x, y) = MColor(pixel[2], pixel[1], pixel[0], pixel[3]);
    // A bare file name has an empty parent path, for which there is no folder to create.
    if (out.has_parent_path())
        fs::create_directories(out.parent_path());
    bitmap.SavePNG(Text(out.string()));
    return 0;
}

int Catalogue(int plugins, const fs::path& out)
{
    fs::create_directories(out);
    const std::string text = MDemoCatalogue::MakeDefinition(plugins);
    WriteFile(out / "definition.xml", text);
    MXmlItem definition;
    // The MBX file is made from the text in memory, the same text just written as XML, so the two
    // forms describe the same plugins. The stream is rewound because writing leaves its position
    // at the end.
    MMemoryStream stream;
    stream.Write(text.data(), static_cast<long long>(text.size()));
    stream.Seek(0, MStream::SeekFromStart);
    definition.LoadXML(stream);
    definition.SaveMBX(Text((out / "KWInstallerDefinition.mbx").string()), true);
    WriteFile(out / "KWINSTALLERDATABASE.xml", MDemoCatalogue::MakeDatabase(plugins));
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    // Drops the program's own name, so arguments[0] is the command and the paths follow it.
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    try
    {
        if (arguments.size() >= 3 && arguments[0] == "server")
        {
            int state = 1;
            bool manyFiles = false;
            for (size_t at = 3; at < arguments.size(); ++at)
            {
                // "--state" as the last argument has no value to take, so it falls through to the
                // error below. The increment consumes the value, and a repeated option overrides
                // the earlier one.
                if (arguments[at] == "--state" && at + 1 < arguments.size())
                    state = std::stoi(arguments[++at]);
                else if (arguments[at] == "--many-files")
                    manyFiles = true;
                else
                    throw std::invalid_argument("server takes SOURCE, OUT, --state and --many-files");
            }
            if (state != 1 && state != 2)
                throw std::invalid_argument("the state is 1 or 2");
            return Server(arguments[1], arguments[2], state, manyFiles);
        }
        if (arguments.size() == 3 && arguments[0] == "shipped")
            return Shipped(arguments[1], arguments[2]);
        if (arguments.size() == 3 && arguments[0] == "catalogue")
            return Catalogue(std::stoi(arguments[1]), arguments[2]);
        // std::stoi throws for text that is not a number, which ends in the standard exception
        // handler with the usage text.
        if (arguments.size() == 3 && arguments[0] == "icon")
            return Icon(std::stoi(arguments[1]), arguments[2]);
        std::fputs(Usage, stderr);
        return 2;
    }
    catch (MException& exception)
    {
        std::fprintf(stderr, "kestowe-demo: %s\n", exception.GetMessage().GetSTDString().c_str());
    }
    catch (std::exception& exception)
    {
        std::fprintf(stderr, "kestowe-demo: %s\n%s", exception.what(), Usage);
    }
    // Reached after either handler: 1 means a command failed, 2 that none matched, 0 that it
    // finished.
    return 1;
}
