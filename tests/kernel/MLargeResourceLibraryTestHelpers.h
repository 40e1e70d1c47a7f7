#pragma once

// Helpers shared by the large resource library tests: names and texts, reproducible file
// contents, a definition that lists a folder, and a progress window that records what it is told.

#include "kernel/MBuffer.h"
#include "kernel/MLargeResourceLibrary.h"
#include "kernel/MProgressWindowOrBar.h"
#include "kernel/MXmlItem.h"

#include "../common/MScratchFolder.h"

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace MLargeResourceLibraryTest
{
inline MStringAndHashT<24> Key(const char* name)
{
    return MStringAndHashT<24>(MStringT<60>(name));
}

/** The library path of a native path. */
inline MStringT<60> Text(const std::string& native)
{
    return MScratchFolder::Library(native);
}

/** A text the library holds (an item's path in its directory), from its UTF-8. */
inline MStringT<60> ItemText(const std::string& utf8)
{
    MBuffer bytes;
    bytes.Attach(utf8.data(), static_cast<int64_t>(utf8.size()));
    MStringT<60> text;
    text.SetUTF8(bytes);
    return text;
}

inline std::string RandomBytes(size_t size, unsigned seed)
{
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    // Half random, half repetitive, so that compression has something to do.
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i % 4096 < 2048 ? generator() : i / 7);
    return bytes;
}

/** "dir" and "file" elements for every folder and file below `folder`, sorted, relative paths. */
inline void DescribeTree(const std::string& folder, MXmlItem& definition)
{
    namespace fs = std::filesystem;
    std::vector<fs::path> entries;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        entries.push_back(entry.path());
    std::sort(entries.begin(), entries.end());
    for (const fs::path& entry : entries)
    {
        MXmlItem* item = definition.AddSubItem(MStringT<60>(fs::is_directory(entry) ? "dir" : "file"));
        item->SetAttribute(Key("path"), MVariant(Text(fs::relative(entry, folder).string())));
    }
}

/** A progress window of two bars; the second counts the tasks of a parallel compilation. */
class FakeWindow : public MProgressWindowService
{
public:
    void Set(double value, int, char) override { Value = value; }
    void Increase(double amount, int bar, char) override { (bar == 0 ? Value : Tasks) += amount; }
    void SetText(const MStringT<60>& text, int, char) override { Texts.push_back(text.GetSTDString()); }
    void SetAll(const MStringT<60>&, char, double minimum, double maximum, double value, int) override
    {
        Minimum = minimum;
        Maximum = maximum;
        Value = value;
    }
    int GetBarCount() const override { return 2; }

    double Minimum = -1, Maximum = -1, Value = -1, Tasks = 0;
    std::vector<std::string> Texts;
};
} // namespace MLargeResourceLibraryTest
