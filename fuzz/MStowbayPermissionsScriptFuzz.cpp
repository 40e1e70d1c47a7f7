// Fuzzes the plugin names of the catalogue on their way into the repair script that root runs:
// the input is split at zero bytes into names (the first byte chooses the owner flags), and the
// script is written. No name may leave its quotes: with every single-quoted word and every "\'"
// taken out, each line must read as a line of the script for the plain name "A". The digest
// handed back must be that of the file.
#include "StowbayFuzzSupport.h"

#include "app/MStowbayPermissions.h"
#include "kernel/MDigestStream.h"
#include "kernel/MFileSystemRoot.h"

#include <set>
#include <sstream>
#include <string>

namespace
{
/** The line without its single-quoted words and escaped quotes: what the shell reads as code. */
std::string Unquoted(const std::string& line)
{
    std::string code;
    for (size_t i = 0; i < line.size(); ++i)
    {
        if (line[i] == '\'')
        {
            const size_t end = line.find('\'', i + 1);
            FuzzRequire(end != std::string::npos, "a single quote is left open");
            // Words joined by an escaped quote ('Jo'\''s') are one word.
            if (code.size() < 2 || code.compare(code.size() - 2, 2, "''") != 0)
                code += "''";
            i = end;
        }
        else if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == '\'')
            ++i;
        else
            code += line[i];
    }
    return code;
}

std::string ReadScript(const MStringT<60>& path)
{
    return FuzzReadFile(MFileSystemRoot::GetNativePath(path));
}

/** The code lines of every script for the plain name "A", per owner flag pair. */
std::set<std::string> Allowed[2][2];
const MStringT<60> Group("sudo");
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    UseScratchSettingsFolder();
    MStringList plain;
    plain.Add(MStringT<60>("A"));
    for (int owned : {0, 1})
        for (int repair : {0, 1})
        {
            MStringT<60> md5;
            std::istringstream lines(ReadScript(WritePermissionsScript(plain, static_cast<char>(owned), static_cast<char>(repair), md5, Group)));
            for (std::string line; std::getline(lines, line);)
                Allowed[owned][repair].insert(Unquoted(line));
        }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const int owned = data[0] & 1;
    const int repair = (data[0] >> 1) & 1;
    MStringList names;
    std::string name;
    for (size_t i = 1; i <= size; ++i)
    {
        if (i == size || data[i] == 0)
        {
            names.Add(MFileSystemRoot::FromNative(name.c_str()));
            name.clear();
        }
        else
            name += static_cast<char>(data[i]);
    }

    MStringT<60> md5;
    const MStringT<60> path = WritePermissionsScript(names, static_cast<char>(owned), static_cast<char>(repair), md5, Group);
    const std::string text = ReadScript(path);
    FuzzRequire(text.size() >= 6 && text.compare(text.size() - 6, 6, "exit 0") == 0, "the script does not end in \"exit 0\"");
    FuzzRequire(MMD5Stream::GenerateMD5(path).GetSTDString() == md5.GetSTDString(), "the digest is not that of the file");
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        FuzzRequire(Allowed[owned][repair].count(Unquoted(line)) == 1, "a name reached the script outside its quotes");
    return 0;
}
