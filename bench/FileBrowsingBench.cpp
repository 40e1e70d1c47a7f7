#include "graphics/MFont.h"
#include "kernel/MFileSystemRoot.h"
#include "kernel/MGlobals.h"
#include "kernel/MMemoryStream.h"
#include "kernel/MResourceLibrary.h"
#include "kernel/MXmlItem.h"
#include "mwindows/controls/MDirectoryTreeDynamic.h"
#include "mwindows/controls/MFileListBox.h"
#include "mwindows/styles/MTexturedStyle.h"
#include "mwindows/styles/MWindows.h"

#include "../tests/mwindows/support/MTestGUI.h"
#include "BuiltInStyleBench.h"
#include "MBuiltInResources.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>

//==============================================================================
// Folder browsing at scale, each beside `ls -f | wc -l` (one getdents pass over the same folder,
// with a process started for it) in the same run:
// - opening a folder of 30,000 sub-folders in a directory tree: listing, a node per sub-folder,
//   the natural sort; then the same with icons and settings, where every child also climbs its
//   folders for a ".directoryicon" and looks for its ".dirsettings" (one in 100 has one);
// - listing a folder of 50,000 files in a file list of the package built into the program
//   ("Charcoal"), in a window of the GUI's headless window system: the listing through the
//   filter, an entry per file, the sort and the list's Actualise (every row measured with the
//   package's font); then the same with file icons.
// The folders are made once in the scratch TMPDIR that bench.sh provides.
//==============================================================================

namespace
{
constexpr int FolderCount = 30000;
constexpr int FileCount = 50000;

std::string Scrambled(int index)
{
    return std::to_string((static_cast<unsigned>(index) * 2654435761u) % 1000003u);
}

struct Folders
{
    Folders()
    {
        const char* temporary = std::getenv("TMPDIR");
        Base = std::string(temporary != nullptr && temporary[0] == '/' ? temporary : "/tmp") + "/filebrowsing";
        std::filesystem::create_directories(Base + "/folders");
        std::filesystem::create_directories(Base + "/files");
        for (int i = 0; i < FolderCount; ++i)
        {
            const std::string folder = Base + "/folders/Kit " + Scrambled(i);
            mkdir(folder.c_str(), 0700);
            if (i % 100 == 0)
                std::ofstream(folder + "/.dirsettings") << "<dir priority=\"" << (i % 3) - 1 << "\"/>";
        }
        for (int i = 0; i < FileCount; ++i)
            std::ofstream(Base + "/files/Take " + Scrambled(i) + (i % 2 == 0 ? ".wav" : ".aif"));
    }

    std::string Base;
};

Folders& GetFolders()
{
    static Folders folders;
    return folders;
}

void CountWithLs(benchmark::State& state, const std::string& folder, int expected)
{
    const std::string command = "ls -f '" + folder + "' | wc -l";
    for (auto _ : state)
    {
        FILE* pipe = popen(command.c_str(), "r");
        int count = 0;
        if (pipe == nullptr || std::fscanf(pipe, "%d", &count) != 1)
            state.SkipWithError("ls failed");
        if (pipe != nullptr)
            pclose(pipe);
        // "." and ".." are listed too.
        if (count < expected + 2)
            state.SkipWithError("ls listed too little");
    }
    state.SetItemsProcessed(state.iterations() * expected);
}

void OpenTreeFolder(benchmark::State& state, char iconsAndSettings)
{
    const MStringT<60> folder = MFileSystemRoot::FromNative((GetFolders().Base + "/folders").c_str());
    for (auto _ : state)
    {
        MDirectoryTreeDynamic root(folder, 0, iconsAndSettings, 0);
        root.SetOpen(true);
        if (root.GetChildren().Count != FolderCount)
            state.SkipWithError("the folder was not read whole");
    }
    state.SetItemsProcessed(state.iterations() * FolderCount);
}

void LsFolders(benchmark::State& state)
{
    CountWithLs(state, GetFolders().Base + "/folders", FolderCount);
}

void TreeOpensFolder(benchmark::State& state)
{
    OpenTreeFolder(state, 0);
}

void TreeOpensFolderWithIconsAndSettings(benchmark::State& state)
{
    OpenTreeFolder(state, 1);
}

void LsFiles(benchmark::State& state)
{
    CountWithLs(state, GetFolders().Base + "/files", FileCount);
}

/** A 400 x 600 window in the package's style, not shown yet. */
struct CharcoalWindow
{
    CharcoalWindow() : Window(Gui.MakeWindow("w", MVector2DT<int>(400, 600)))
    {
        Gui.System->Logging = false;
        Gui.Style.Logging = false;
        Window.Style = &Charcoal.Style;
    }

    PackageFontsOnly Fonts;
    BuiltInStyle Charcoal;
    // Its windows go before the style they paint with.
    MTestGUI Gui;
    MControl& Window;
};

void ListFiles(benchmark::State& state, char icons)
{
    const MStringT<60> folder = MFileSystemRoot::FromNative((GetFolders().Base + "/files").c_str());
    CharcoalWindow charcoal;
    auto* list = new MFileListBox(charcoal.Window, "files", 0, icons);
    charcoal.Window.SetClientLayout(list);
    charcoal.Gui.Show(charcoal.Window);
    for (auto _ : state)
    {
        list->SetPath(folder, &MFileFilter::Audio);
        if (list->GetCount() != FileCount)
            state.SkipWithError("the folder was not listed whole");
    }
    state.SetItemsProcessed(state.iterations() * FileCount);
}

void FileListShowsFolder(benchmark::State& state)
{
    ListFiles(state, 0);
}

void FileListShowsFolderWithIcons(benchmark::State& state)
{
    ListFiles(state, 1);
}
} // namespace

BENCHMARK(LsFolders)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(TreeOpensFolder)->Unit(benchmark::kMillisecond);
BENCHMARK(TreeOpensFolderWithIconsAndSettings)->Unit(benchmark::kMillisecond);
BENCHMARK(LsFiles)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(FileListShowsFolder)->Unit(benchmark::kMillisecond);
BENCHMARK(FileListShowsFolderWithIcons)->Unit(benchmark::kMillisecond);
