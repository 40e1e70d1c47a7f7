// kestowe-lib: compiles a folder into a large resource library, lists one, or extracts one.
// Used to author test and demonstration packages.

#include "kernel/MException.h"
#include "kernel/MFile.h"
#include "kernel/MFileStream.h"
#include "kernel/MKernelServices.h"
#include "kernel/MLargeResourceLibrary.h"
#include "kernel/MProgressWindowOrBar.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;

const char* const Usage =
    "usage: kestowe-lib compile DIR OUT [--codec zstd|none] [--sequential] [--scramble] [--quality N]\n"
    "       kestowe-lib list LIB\n"
    "       kestowe-lib extract LIB DIR\n";

// Converts UTF-8 text for the kernel calls. The byte count comes from the string's own size, so
// the conversion does not depend on a terminating zero.
MStringT<60> Text(const std::string& utf8)
{
    MBuffer bytes;
    bytes.Attach(utf8.data(), static_cast<int64_t>(utf8.size()));
    MStringT<60> text;
    text.SetUTF8(bytes);
    return text;
}

// Reading and writing attributes both build their keys here, so List looks up the path under the
// same key that DescribeFolder stored it with.
MStringAndHashT<24> Key(const char* name)
{
    return MStringAndHashT<24>(MStringT<60>(name));
}

/** "dir" and "file" elements for every folder and regular file below `folder`, sorted by path. */
void DescribeFolder(const std::string& folder, MXmlItem& definition)
{
    // The iterator promises no order, so the paths are collected first and then sorted; the same
    // folder then always gives the same item order. Paths compare part by part, which puts a
    // folder directly before its contents: "a", "a/b", "a-b".
    std::vector<fs::path> entries;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        entries.push_back(entry.path());
    std::sort(entries.begin(), entries.end());
    for (const fs::path& entry : entries)
    {
        // Links are not followed here: a link counts as neither kind, even when it points to a
        // regular file, and is skipped below.
        const fs::file_status status = fs::symlink_status(entry);
        const char* kind = fs::is_directory(status) ? MLargeResourceLibrary::DirItemName
                           : fs::is_regular_file(status) ? MLargeResourceLibrary::FileItemName
                                                         : nullptr;
        if (!kind)
        {
            // A skipped entry is only reported. Compilation goes on and can still return 0.
            std::fprintf(stderr, "kestowe-lib: skipping %s (neither a folder nor a regular file)\n", entry.c_str());
            continue;
        }
        MXmlItem* item = definition.AddSubItem(MStringT<60>(kind));
        // The stored path is relative to the folder, so the library does not depend on where the
        // folder lay: for folder "pkg", "pkg/img/a.tga" becomes "img/a.tga".
        item->SetAttribute(Key(MLargeResourceLibrary::AttributePath), MVariant(Text(fs::relative(entry, folder).string())));
    }
}

// Takes the words after "compile": two positional ones, then options in any order. Bad input is
// reported by throwing, which main turns into an exit code.
int Compile(const std::vector<std::string>& arguments)
{
    if (arguments.size() < 2)
        throw std::invalid_argument("compile needs DIR and OUT");
    const std::string folder = arguments[0];
    const std::string output = arguments[1];
    // Data and definition both start out compressed. The codec "none" clears the data flag alone,
    // so the definition stays compressed.
    int flags = MLargeResourceLibrary::FlagDataCompressed | MLargeResourceLibrary::FlagDefinitionCompressed;
    int quality = 80;
    for (size_t i = 2; i < arguments.size(); ++i)
    {
        const std::string& option = arguments[i];
        if (option == "--sequential")
            flags |= MLargeResourceLibrary::FlagSequential;
        else if (option == "--scramble")
            flags |= MLargeResourceLibrary::FlagScrambled;
        else if (option == "--codec" && i + 1 < arguments.size())
        {
            // The condition has checked that a value follows, and ++i consumes it so that the loop
            // does not take it for an option. A trailing --codec without a value ends up in the
            // unknown-option error instead.
            const std::string codec = arguments[++i];
            if (codec == "none")
                flags &= ~MLargeResourceLibrary::FlagDataCompressed;
            else if (codec != "zstd")
                throw std::invalid_argument("unknown codec " + codec + " (zstd or none)");
        }
        else if (option == "--quality" && i + 1 < arguments.size())
            quality = std::stoi(arguments[++i]);
        else
            throw std::invalid_argument("unknown option " + option);
    }
    // Checked before the output is opened, so a mistyped folder leaves an existing library
    // untouched.
    if (!fs::is_directory(folder))
        throw std::invalid_argument(folder + " is not a folder");
    MXmlItem definition(MStringT<60>("Package"));
    DescribeFolder(folder, definition);
    // In one step: a failed compilation leaves no file that could be taken for a library, and
    // the library it was to replace stays.
    MFile::WriteInOneStep(Text(output), MFile::InOneStep(), [&](MFileStream& stream) {
        MLargeResourceLibrary::MItemResolver resolver;
        MProgressWindowOrBar progress;
        MLargeResourceLibrary::Compile(Text(folder), definition, stream, resolver, progress, flags, quality);
    });
    return 0;
}

int List(const std::string& path)
{
    MLargeResourceLibrary library;
    library.Load(Text(path));
    std::printf("flags 0x%02X\n", library.GetFlags());
    MXmlItem::Iterator item;
    // The library is itself the root item of the walk. The loop advances before it reads, so the
    // body runs only after a successful step.
    item.Reset(&library, true);
    while (++item)
    {
        const std::string name = item->GetName().GetSTDString();
        const std::string itemPath = item->GetAttribute(Key(MLargeResourceLibrary::AttributePath), MStringT<60>()).GetSTDString();
        // Prints size, start and path, for example "file 120 4096 img/a.tga". A missing size or
        // start is printed as 0, and items with other names are passed over silently.
        if (item->GetName() == MLargeResourceLibrary::FileItemName)
            std::printf("file %lld %lld %s\n", static_cast<long long>(MVariant(item->GetAttribute(Key(MLargeResourceLibrary::AttributeFileSize), MStringT<60>("0"))).GetInt64()),
                        static_cast<long long>(MVariant(item->GetAttribute(Key(MLargeResourceLibrary::AttributeFileStart), MStringT<60>("0"))).GetInt64()), itemPath.c_str());
        else if (item->GetName() == MLargeResourceLibrary::DirItemName)
            std::printf("dir %s\n", itemPath.c_str());
    }
    return 0;
}

int Extract(const std::string& path, const std::string& folder)
{
    MLargeResourceLibrary library;
    library.Load(Text(path));
    MProgressWindowOrBar progress;
    // The target is made absolute against the current directory first: "out" run from "/tmp"
    // becomes "/tmp/out".
    library.ExtractFiles(Text(fs::absolute(folder).string()), progress, nullptr, nullptr, 0);
    return 0;
}
} // namespace

// Exit codes: 0 for success, 1 for a kernel exception, 2 for wrong usage or a standard exception.
// The last group includes file system errors and a --quality value that is not a number.
int main(int argc, char** argv)
{
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    try
    {
        if (arguments.size() >= 3 && arguments[0] == "compile")
            return Compile(std::vector<std::string>(arguments.begin() + 1, arguments.end()));
        if (arguments.size() == 2 && arguments[0] == "list")
            return List(arguments[1]);
        if (arguments.size() == 3 && arguments[0] == "extract")
            return Extract(arguments[1], arguments[2]);
        std::fputs(Usage, stderr);
        return 2;
    }
    catch (MException& exception)
    {
        // Only the message is printed, without the usage text, and control falls through to the
        // final return 1.
        std::fprintf(stderr, "kestowe-lib: %s\n", exception.GetMessage().GetSTDString().c_str());
    }
    catch (std::exception& exception)
    {
        std::fprintf(stderr, "kestowe-lib: %s\n%s", exception.what(), Usage);
        return 2;
    }
    return 1;
}
