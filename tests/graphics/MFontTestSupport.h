#pragma once

// Shared set-up of the font tests: the FreeType library for the test's lifetime, a scratch root
// and home folder (KESTOWE_ROOT, HOME) so that font folders and cache files never touch the
// machine's, no Linux font folders unless a test names them, and the DejaVu fixture files.

#include "../common/MScratchFolder.h"

#include "graphics/MFont.h"
#include "graphics/MFontProcessor.h"
#include "kernel/MException.h"
#include "kernel/MString.h"
#include "kernel/MSystemPath.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>

/** The fixture font files (copies of DejaVu Sans, regular, bold and oblique). */
namespace MFontFixture
{
inline std::string Regular() { return KESTOWE_TEST_DATA "/fonts/DejaVuSans.ttf"; }
inline std::string Bold() { return KESTOWE_TEST_DATA "/fonts/DejaVuSans-Bold.ttf"; }
inline std::string Oblique() { return KESTOWE_TEST_DATA "/fonts/DejaVuSans-Oblique.ttf"; }

inline MStringT<60> Text(const std::string& text) { return MStringT<60>(text.c_str()); }

inline std::string ReadFile(const std::string& path)
{
    std::ifstream stream(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

/** Runs `work` and returns the message of the MException it throws ("" when none). */
template <class Work>
std::string MessageOf(Work&& work)
{
    try
    {
        work();
    }
    catch (MException& exception)
    {
        return exception.GetMessage().GetSTDString();
    }
    return std::string();
}
} // namespace MFontFixture

/**
 * Init/Close around each test, scratch KESTOWE_ROOT and HOME, an empty Linux folder list, and a
 * clean system-font state; everything is restored afterwards.
 */
class MFontTestBase : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Scratch.emplace();
        SavedLinuxFolders = MFont::LinuxFontFolders;
        MFont::LinuxFontFolders = MStringList();
        MFont::Init();
        MFont::SystemFontsScanned = 0;
        MFont::SystemFonts.clear();
    }

    void TearDown() override
    {
        MFont::Close();
        MFont::LinuxFontFolders = SavedLinuxFolders;
        Scratch.reset();
    }

    std::string Root(const std::string& tail = "") const { return Scratch->Root(tail); }
    std::string Home(const std::string& tail = "") const { return Scratch->Home(tail); }

    /** "/Library/Fonts" of the scratch root. */
    std::string LibraryFonts(const std::string& tail = "") const { return Root("Library/Fonts") + (tail.empty() ? "" : "/" + tail); }

    /** The per-user data folder holding the cache files. */
    std::string UserData(const std::string& tail = "") const
    {
        return Home("Library/Application Support/Brenmoor") + (tail.empty() ? "" : "/" + tail);
    }

    static void CopyFile(const std::string& from, const std::string& to)
    {
        std::filesystem::create_directories(std::filesystem::path(to).parent_path());
        std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
    }

    static void WriteFile(const std::string& path, const std::string& content) { MScratchFolder::Write(path, content); }

private:
    std::optional<MScratchFolder> Scratch;
    MStringList SavedLinuxFolders;
};
