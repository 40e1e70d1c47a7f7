#pragma once
// Small helpers shared by the fuzz targets (fuzz/<Name>Fuzz.cpp).

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

/**
 * Ends the run as a crash when a property the target checks does not hold, so that libFuzzer
 * saves the input. Use it for invariants (round trips, sizes), not for input errors: those
 * throw MException, which the target catches.
 */
inline void FuzzRequire(bool condition, const char* what)
{
    if (!condition)
    {
        std::fprintf(stderr, "fuzz property violated: %s\n", what);
        std::abort();
    }
}

/**
 * Points HOME, KESTOWE_ROOT and TMPDIR at empty folders of a fresh scratch folder for the rest of
 * the process, removed when it ends: a target that starts the GUI neither reads the developer's
 * settings (which would change what it tries) nor writes to his folders. Call it first thing in
 * LLVMFuzzerInitialize, before anything asks for a system folder.
 */
inline void FuzzUseScratchFolders()
{
    struct Scratch
    {
        Scratch()
        {
            const char* temporary = std::getenv("TMPDIR");
            std::string pattern = std::string(temporary && temporary[0] == '/' ? temporary : "/tmp") + "/kestowe-fuzz-XXXXXX";
            if (!mkdtemp(pattern.data()))
                throw std::runtime_error("FuzzUseScratchFolders: mkdtemp failed");
            Base = pattern;
            for (const char* folder : {"home", "root", "tmp"})
                std::filesystem::create_directory(Base + "/" + folder);
            setenv("HOME", (Base + "/home").c_str(), 1);
            setenv("KESTOWE_ROOT", (Base + "/root").c_str(), 1);
            setenv("TMPDIR", (Base + "/tmp").c_str(), 1);
        }
        ~Scratch()
        {
            std::error_code ignored;
            std::filesystem::remove_all(Base, ignored);
        }
        std::string Base;
    };
    static Scratch scratch;
}
