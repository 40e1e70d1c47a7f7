#pragma once

// Fixtures of the preset tests: a scratch folder with the per-user and computer-wide data roots,
// a preset object that records what it is given, a clipboard in memory, trees written as text,
// and the C library's jrand48, whose draws the process-wide generator must repeat.

#include "kernel/MBuffer.h"
#include "kernel/MFileSystemRoot.h"
#include "kernel/MMemoryStream.h"
#include "kernel/MRand.h"
#include "kernel/MSystemPath.h"
#include "kernel/MXmlItem.h"
#include "mwindows/core/MControl.h"
#include "mwindows/core/MPresetBase.h"
#include "mwindows/presets/MPresetManager.h"

#include "../../common/MScratchFolder.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace PresetTest
{
/** A scratch HOME, KESTOWE_ROOT and TMPDIR with the company's data roots. */
class Folders : public MScratchFolder
{
public:
    /** The per-user data root (native path). */
    std::string User(const std::string& tail = "") const
    {
        return Home("Library/Application Support/Brenmoor") + (tail.empty() ? "" : "/" + tail);
    }
    /** The computer-wide data root (native path). */
    std::string Global(const std::string& tail = "") const
    {
        return Root("Library/Application Support/Brenmoor") + (tail.empty() ? "" : "/" + tail);
    }
    static MStringT<60> Lib(const std::string& native) { return Library(native); }
};

/** A tree parsed from text XML. */
inline std::unique_ptr<MXmlItem> Parse(const std::string& xml)
{
    auto tree = std::make_unique<MXmlItem>();
    MMemoryStream stream;
    stream.Write(xml.data(), static_cast<long long>(xml.size()));
    stream.Seek(0, MStream::SeekFromStart);
    tree->LoadXML(stream);
    return tree;
}

/** The bytes of a tree's MBX. */
inline std::string Mbx(const MXmlItem& tree)
{
    MMemoryStream stream;
    tree.SaveMBX(stream, false);
    return std::string(reinterpret_cast<const char*>(stream.GetData()), static_cast<size_t>(stream.GetSize()));
}

/** Compact text XML of a tree (without declaration), to compare trees in one string. */
inline std::string Text(const MXmlItem& tree)
{
    MMemoryStream stream;
    tree.SaveXML(stream, false, true);
    std::string text(reinterpret_cast<const char*>(stream.GetData()), static_cast<size_t>(stream.GetSize()));
    const size_t declaration = text.find("?>");
    if (declaration != std::string::npos)
        text.erase(0, declaration + 2);
    // The compact form still breaks lines between elements; the tests' values hold none.
    std::erase_if(text, [](char c) { return c == '\n' || c == '\r'; });
    return text;
}

inline std::string Attr(MXmlItem& element, const char* name)
{
    return element.GetAttribute(MStringAndHashT<24>(MStringT<60>(name)), MStringT<60>("<none>")).GetSTDString();
}

/** The names of the presets of a flat list, joined by "|". */
inline std::string Names(MPointerList<MXmlItem>& list)
{
    std::string names;
    for (int i = 0; i < list.Count; ++i)
        names += (i ? "|" : "") + Attr(*list[i], "name");
    return names;
}

/** Runs a shell command (test tools only, on scratch paths) and returns its standard output. */
inline std::string Shell(const std::string& command, int* status = nullptr)
{
    std::string output;
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        throw std::runtime_error("popen failed");
    char buffer[4096];
    while (size_t count = std::fread(buffer, 1, sizeof buffer, pipe))
        output.append(buffer, count);
    const int result = pclose(pipe);
    if (status)
        *status = result;
    return output;
}

inline std::int64_t ModifiedNanoseconds(const std::string& native)
{
    struct stat info;
    if (::stat(native.c_str(), &info) != 0)
        return -1;
    return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
}

inline bool Exists(const std::string& native)
{
    struct stat info;
    return ::lstat(native.c_str(), &info) == 0;
}

/** A preset object that writes one value and records every set of settings it is given. */
class FakePresetObject : public MPresetBase
{
public:
    /** What SavePreset writes: the attribute "value" of the child "state". */
    std::string Value = "v0";
    /** LoadPreset's answer. */
    bool Accept = true;
    /** LoadPreset throws this message when not empty. */
    std::string Throw;
    /** Copies of the settings LoadPreset was given. */
    std::vector<std::unique_ptr<MXmlItem>> Loaded;
    /** Whether each of them carried the preset mark. */
    std::vector<bool> Marked;
    int Randomized = 0;
    int Saved = 0;
    /** SavePreset asks for name and information first, as controls do. */
    bool AskName = false;

    bool SavePreset(MXmlItem& preset, int index, MControl& control, bool silent, const MStringT<60>& name) override
    {
        if (AskName && !MPresetBase::SavePreset(preset, index, control, silent, name))
            return false;
        ++Saved;
        preset.GetSubItem(MStringT<60>("state"))->SetAttribute("value", MVariant(MStringT<60>(Value.c_str())));
        return true;
    }
    bool LoadPreset(MXmlItem& settings, MControl*) override
    {
        if (!Throw.empty())
            throw MException::General(MStringT<60>(Throw.c_str()));
        auto copy = std::make_unique<MXmlItem>();
        *copy = settings;
        Loaded.push_back(std::move(copy));
        Marked.push_back((settings.GetTreeFlags() & 1) != 0);
        return Accept;
    }
    void RandomizeUsingPresets() override { ++Randomized; }

    /** The "value" of the state of the last settings loaded. */
    std::string LastValue() const
    {
        if (Loaded.empty())
            return "<nothing>";
        MXmlItem* state = Loaded.back()->GetExistingSubItem(MStringT<60>("state"));
        return state ? Attr(*state, "value") : "<no state>";
    }
    /** The "name" of the last settings loaded. */
    std::string LastName() const { return Loaded.empty() ? "<nothing>" : Attr(*Loaded.back(), "name"); }
};

/** A clipboard in memory, registered while it lives. */
class FakeClipboard final : public MPresetClipboard
{
public:
    FakeClipboard() : Previous(MPresetClipboard::Set(this)) {}
    ~FakeClipboard() override { MPresetClipboard::Set(Previous); }
    void SetText(const MStringT<60>& text) override { Text = text; }
    MStringT<60> GetText() override { return Text; }

    MStringT<60> Text;

private:
    MPresetClipboard* Previous;
};

/** The C library's generator, seeded with the state the process-wide generator is given. */
class Jrand48
{
public:
    explicit Jrand48(std::uint64_t state)
    {
        State[0] = static_cast<unsigned short>(state);
        State[1] = static_cast<unsigned short>(state >> 16);
        State[2] = static_cast<unsigned short>(state >> 32);
    }
    /** The next draw as the unsigned 32-bit number the library's generator yields. */
    std::uint32_t Next() { return static_cast<std::uint32_t>(jrand48(State)); }

private:
    unsigned short State[3];
};

/** Sets the process-wide generator's state for the scope and puts the old one back afterwards. */
class SeededGenerator
{
public:
    explicit SeededGenerator(std::uint64_t state) : Saved(MRand::Global.GetState()) { MRand::Global.SetState(state); }
    ~SeededGenerator() { MRand::Global.SetState(Saved); }
    SeededGenerator(const SeededGenerator&) = delete;
    SeededGenerator& operator=(const SeededGenerator&) = delete;

private:
    std::uint64_t Saved;
};
} // namespace PresetTest
