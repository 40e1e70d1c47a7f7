#pragma once

// A scratch folder for tests that touch the file system: a fresh folder in the temporary folder
// (TMPDIR, else /tmp) holding "root" (KESTOWE_ROOT), "home" (HOME) and "tmp" (TMPDIR), all three set
// for the scratch folder's lifetime and restored afterwards. The system folder table is worked out
// again after each change.

#include "kernel/MFileSystemRoot.h"
#include "kernel/MString.h"
#include "kernel/MSystemPath.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

class MScratchFolder
{
public:
    MScratchFolder()
    {
        Save("KESTOWE_ROOT", SavedRoot, HadRoot);
        Save("HOME", SavedHome, HadHome);
        Save("TMPDIR", SavedTemp, HadTemp);
        const char* temporary = std::getenv("TMPDIR");
        std::string pattern = std::string(temporary && temporary[0] == '/' ? temporary : "/tmp") + "/" + NamePrefix + "XXXXXX";
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        Base = pattern;
        for (const char* folder : {"/root", "/home", "/tmp"})
            std::filesystem::create_directories(Base + folder);
        // Root's own and written by nobody else, whatever the umask: a base the permission
        // repair acts in when the tests run as root.
        std::filesystem::permissions(Base + "/root", std::filesystem::perms(0755));
        setenv("KESTOWE_ROOT", (Base + "/root").c_str(), 1);
        setenv("HOME", (Base + "/home").c_str(), 1);
        setenv("TMPDIR", (Base + "/tmp").c_str(), 1);
        MFile::SystemPath::ForgetForTesting();
    }

    ~MScratchFolder()
    {
        Restore("KESTOWE_ROOT", SavedRoot, HadRoot);
        Restore("HOME", SavedHome, HadHome);
        Restore("TMPDIR", SavedTemp, HadTemp);
        MFile::SystemPath::ForgetForTesting();
        std::error_code ignored;
        std::filesystem::permissions(Base, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(Base, ignored);
    }

    MScratchFolder(const MScratchFolder&) = delete;
    MScratchFolder& operator=(const MScratchFolder&) = delete;

    /** A native path below the scratch folder's home. */
    std::string Home(const std::string& tail = "") const { return Base + "/home" + (tail.empty() ? "" : "/" + tail); }

    /** A native path below the root folder. */
    std::string Root(const std::string& tail = "") const { return Base + "/root" + (tail.empty() ? "" : "/" + tail); }

    /** A native path below the temporary folder (TMPDIR). */
    std::string Temp(const std::string& tail = "") const { return Base + "/tmp" + (tail.empty() ? "" : "/" + tail); }

    /** The library path of a native path, read as the library reads what the system gives. */
    static MStringT<60> Library(const std::string& native) { return MFileSystemRoot::FromNative(native.c_str()); }

    static void Write(const std::string& native, const std::string& content)
    {
        std::filesystem::create_directories(std::filesystem::path(native).parent_path());
        std::ofstream(native, std::ios::binary) << content;
    }

    static std::string Read(const std::string& native)
    {
        std::ifstream stream(native, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
    }

    std::string Base;

    /** What the name of every scratch folder's base begins with; mkdtemp gives it six more characters. */
    static constexpr const char* NamePrefix = "kestowe-scratch-";

    /**
     * The base of the outermost scratch folder that the absolute `path` lies in (or is), which
     * holds a test process's scratch folders and those of the test processes it starts; empty when
     * `path` lies in none.
     */
    static std::string OutermostOf(const std::string& path)
    {
        const std::string prefix = NamePrefix;
        std::filesystem::path base;
        for (const std::filesystem::path& part : std::filesystem::path(path).lexically_normal())
        {
            base /= part;
            const std::string name = part.string();
            if (name.size() == prefix.size() + 6 && name.starts_with(prefix))
                return base.string();
        }
        return std::string();
    }

private:
    static void Save(const char* name, std::string& value, bool& had)
    {
        const char* current = std::getenv(name);
        had = current != nullptr;
        value = current ? current : "";
    }

    static void Restore(const char* name, const std::string& value, bool had)
    {
        if (had)
            setenv(name, value.c_str(), 1);
        else
            unsetenv(name);
    }

    std::string SavedRoot;
    std::string SavedHome;
    std::string SavedTemp;
    bool HadRoot = false;
    bool HadHome = false;
    bool HadTemp = false;
};
