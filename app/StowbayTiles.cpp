// The plugin tiles: one per plugin, grouped under category headers in grids, with the plugin's
// picture, title, status line and web button; the selection count, the search and the three
// selection buttons.

#include "app/Stowbay.h"

#include "app/MStowbayPictureFetch.h"
#include "app/MStowbayPluginItem.h"
#include "kernel/MException.h"
#include "kernel/MFile.h"
#include "kernel/MFileStream.h"
#include "kernel/MMemoryStream.h"
#include "kernel/MPathFormat.h"
#include "kernel/MStringCompare.h"
#include "kernel/MStringFormatter.h"
#include "mwindows/controls/MButton.h"
#include "mwindows/controls/MEdit.h"
#include "mwindows/controls/MPanel.h"
#include "mwindows/controls/MStatic.h"
#include "mwindows/core/MContent.h"
#include "mwindows/layouts/MLayoutCorner.h"
#include "mwindows/layouts/MLayoutGrid.h"
#include "mwindows/layouts/MLayoutLimits.h"
#include "mwindows/layouts/MLayoutSide.h"
#include "mwindows/styles/MWindows.h"
#include "platform/MWindowSystem.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <exception>
#include <map>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

const char* const Stowbay::PluginWebSite = "https://www.brenmoor.com/";

namespace
{
bool SameText(const MStringT<60>& a, const char* b)
{
    return CompareStrings(a, 0, MStringT<60>(b), 0, INT_MAX) == 0;
}

/**
 * Whether a plugin name can be one file name in the picture folder: not empty, not "." or "..",
 * no folder separator and no control character. Any other name gets no picture.
 */
bool IsPictureName(const std::string& name)
{
    if (name.empty() || name.size() > 200 || name == "." || name == "..")
        return false;
    return std::none_of(name.begin(), name.end(), [](char byte) {
        const auto c = static_cast<unsigned char>(byte);
        return c < 0x20 || c == 0x7f || c == '/' || c == '\\';
    });
}

/** ASCII letters folded to lower case, every other byte as it is. */
std::string FoldAsciiLetters(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

void SetTileIndex(MControl& control, int index)
{
    control.Tags.SetPointer(0, reinterpret_cast<void*>(static_cast<intptr_t>(index)));
}

void OnTileToggled(MContainerColored&, char)
{
    Stowbay::UpdatePluginCountStatic();
}

/** A child of the tile that the pointer passes through to the tile. */
template <class T>
T* TileChild(int index, T* control)
{
    SetTileIndex(*control, index);
    control->Flags.MouseTransparent = true;
    return control;
}

const char* const TileHelp =
    "Click a plugin to select or deselect it for installation. The line at the bottom of the tile shows whether the plugin is "
    "installed, and which version. To learn more about the plugin, click the <img icon=www> button to visit its web page."
    "<p>By right-clicking the plugin you can select any of its previously released versions, which the plugin then keeps "
    "until you switch it back to 'Latest'. The same menu lets you reinstall the plugin, which is useful if some of its files "
    "were deleted or damaged.";
} // namespace

//==================================================================================================
// Building

void Stowbay::BeginCategory(MXmlItem& category, int)
{
    // A silent run shows no window: its plugins are items without tiles, as the engine's are.
    if (SilentInstall)
        return;
    const MStringT<60> name = category.GetExistingAttribute("name").GetString();
    const int columns = category.GetExistingAttribute("columns").GetInt32();
    auto* header = new MStatic(*TileArea, MStringT<60>(), MContent(name, MSet<char>(0x18)));
    header->SetFont(MStdFont::Large3);
    CategoryHeaders.Add(header);
    (new MLayoutTop(*TileArea))->Add(*header);
    CategoryGrid = new MLayoutGrid(*TileArea, std::clamp(columns, 1, MLayoutLimits::MaxGridColumns));
}

MContainerColored* Stowbay::CreatePluginTile(MPluginItem& plugin, int index)
{
    if (SilentInstall)
        return nullptr;
    const MStringT<60> displayName = plugin.DefinitionItem.GetAttribute("namevisual", plugin.Name);
    auto* tile = new MContainerColored(*TileArea, displayName);
    if (CategoryGrid)
        CategoryGrid->Add(*tile);
    SetTileIndex(*tile, index);
    tile->MinimalClientSize.X = 210;
    ShowTileSelected(*tile, false);
    tile->SetHelpMessage(MStringT<60>(TileHelp));
    tile->ToggleCallback = OnTileToggled;
    tile->ClickCallback = ShowInfoAboutIncompatibilityStatic;
    tile->Text = plugin.Name;
    tile->Flags.ShowPressed = true;
    tile->OnRightClick.Add(this, &Stowbay::OnPluginContextMenu);

    const std::string page = SameText(plugin.Name, "Glimmer") ? std::string("Glimmerfold") : plugin.Name.GetSTDString();
    plugin.WebPage = MStringT<60>(PluginWebSite) << MStringT<60>(MFile::PercentEncode(page).c_str());

    new MLayoutOccupyBorder(*tile, 8, 8, 8, 8);
    auto* picture = TileChild(index, new MStatic(*tile, MStringT<60>(), MContent()));
    picture->LayoutPlacement = MAlignment::CenterTop;
    LoadPluginPicture(plugin, *picture);
    (new MLayoutTop(*tile))->Add(*picture);

    MContent titleContent;
    titleContent.Change().SetSTML(
        MStringT<60>::Format("<center><l1>{0}</l1><spacer><spacer><i>{1}</i>").arg(displayName).arg(GetTileLabelMarkup(plugin)));
    auto* title = TileChild(index, new MStatic(*tile, MStringT<60>(), titleContent));
    title->LayoutPlacement = MAlignment::CenterCenter;
    (new MLayoutTop(*tile))->Add(*title);

    auto* statusRow = new MLayoutTop(*tile);
    plugin.StatusLabel = TileChild(index, new MStatic(*tile, MStringT<60>(), MContent("", MSet<char>(0x18))));
    plugin.StatusLabel->LayoutRatio.X = 100;
    statusRow->Add(*plugin.StatusLabel);
    auto* www = new MButton(*tile, MStringT<60>("www"), MContent(MStdIcon::WWW));
    SetTileIndex(*www, index);
    www->LayoutRatio.X = 0;
    www->OnClick.Add(this, &Stowbay::OnExecutePluginWWW);
    statusRow->Add(*www);
    return tile;
}

MStringT<60> Stowbay::GetTileLabelMarkup(const MPluginItem& plugin)
{
    const MStringT<60> postfix = plugin.DefinitionItem.GetAttribute("postfix", MStringT<60>());
    if (SameText(postfix, "(new)"))
        return MStringT<60>("<cgreen>") << postfix << "</cgreen>";
    if (SameText(postfix, "(alpha)") || SameText(postfix, "(beta)"))
        return MStringT<60>("<cblue>") << postfix << "</cblue>";
    if (plugin.Free || SameText(plugin.Category, "Free effects"))
        return MStringT<60>("<cred>FREE</cred>");
    return postfix;
}

void Stowbay::LoadPluginPicture(MPluginItem& plugin, MStatic& shown)
{
    if (!IsPictureName(plugin.Name.GetSTDString()))
    {
        WriteToLog(MStringT<60>("The plugin name ") << plugin.Name << " cannot name a picture file; the tile shows none.");
        return;
    }
    PendingPictures.push_back(MPendingPicture{&plugin, &shown});
}

void Stowbay::LoadPluginPictures()
{
    std::vector<MPendingPicture> pending;
    pending.swap(PendingPictures);
    if (pending.empty())
        return;

    // One job per picture file, decoded into the first plugin of that name; a plugin listed
    // twice gets a copy.
    struct MJob
    {
        MStringT<60> Name;
        MStringT<60> Path;
        bool Cached = false;
        bool Decoded = false;
        std::vector<MPendingPicture> Tiles;
        std::exception_ptr Failure;
    };
    const MStringT<60> folder = GetSettingsFile(MStringT<60>("PluginPictures"));
    std::vector<MJob> jobs;
    std::map<std::string, size_t> jobOfName;
    for (const MPendingPicture& tile : pending)
    {
        const std::string name = tile.Plugin->Name.GetSTDString();
        const auto [at, added] = jobOfName.emplace(name, jobs.size());
        if (added)
        {
            MJob& job = jobs.emplace_back();
            job.Name = tile.Plugin->Name;
            job.Path = MPathFormat<0>::AppendPath(folder, MStringT<60>(tile.Plugin->Name) << ".png");
            job.Cached = MFile::Exists(job.Path);
        }
        jobs[at->second].Tiles.push_back(tile);
    }

    // The cached pictures are decoded before the window shows, several at once (each is its own):
    // one worker per processor, each taking the next job, every job done by one worker only.
    std::atomic<size_t> next{0};
    const auto work = [&] {
        for (size_t i = next.fetch_add(1); i < jobs.size(); i = next.fetch_add(1))
        {
            MJob& job = jobs[i];
            if (!job.Cached)
                continue;
            MBitmap& picture = job.Tiles.front().Plugin->Picture;
            try
            {
                picture.Load(job.Path);
                picture.PixelScale = 2;
                // Every repaint shows the picture at the same reduced size: the drawer keeps that copy.
                picture.Flags |= MBaseBitmap::KeepScaledCopy;
                job.Decoded = true;
            }
            catch (MException&)
            {
                picture.Clear();
            }
            catch (...)
            {
                picture.Clear();
                job.Failure = std::current_exception();
            }
        }
    };
    const size_t workers = std::min<size_t>({jobs.size(), std::max(1U, std::thread::hardware_concurrency()), 16});
    std::vector<std::thread> threads;
    try
    {
        for (size_t i = 1; i < workers; ++i)
            threads.emplace_back(work);
    }
    catch (std::system_error&)
    {
        // Fewer threads than asked for: those running, this one included, do all the jobs.
    }
    work();
    for (std::thread& thread : threads)
        thread.join();

    // The missing ones are fetched while the window is up, except those the server did not have
    // for this catalogue.
    const MStringT<60> missingFile = GetSettingsFile(MStringT<60>("PluginPicturesMissing.xml"));
    std::set<std::string> missing = MStowbayPictureFetch::ReadMissing(missingFile, CatalogueVersion);
    std::vector<MStowbayPictureFetch::MRequest> requests;
    for (MJob& job : jobs)
    {
        if (job.Failure)
            std::rethrow_exception(job.Failure);
        if (job.Decoded)
        {
            ShowPicture(job.Tiles);
            continue;
        }
        if (job.Cached)
        {
            // A file that is no picture goes, so that the next start fetches it again.
            try
            {
                MFile::Delete(job.Path);
            }
            catch (MException&)
            {
                // The next start tries the picture again either way.
            }
            continue;
        }
        if (missing.count(job.Name.GetSTDString()))
            continue;
        MStringT<60> address("/kestowe/pluginpictures/");
        address << MStringT<60>(MFile::PercentEncode(job.Name.GetSTDString()).c_str()) << ".png";
        requests.push_back(MStowbayPictureFetch::MRequest{job.Name, job.Path, address});
        FetchedPictureTiles.push_back(std::move(job.Tiles));
    }
    if (requests.empty())
        return;
    try
    {
        MFile::CreatePath(folder);
    }
    catch (MException&)
    {
        // Without the folder no fetched picture can be kept; the fetches fail one by one.
    }
    PictureFetch = std::make_unique<MStowbayPictureFetch>(*this, std::move(requests), missingFile, CatalogueVersion, std::move(missing));
}

void Stowbay::ShowPicture(const std::vector<MPendingPicture>& tiles)
{
    const MBitmap& picture = tiles.front().Plugin->Picture;
    for (const MPendingPicture& tile : tiles)
    {
        if (&tile.Plugin->Picture != &picture)
            tile.Plugin->Picture = picture;
        tile.Shown->SetContentUnsafe(MContent(tile.Plugin->Picture));
    }
}

void Stowbay::ShowFetchedPictures()
{
    if (!PictureFetch)
        return;
    std::vector<MStowbayPictureFetch::MArrival> arrivals = PictureFetch->TakeArrivals();
    if (arrivals.empty())
        return;
    for (MStowbayPictureFetch::MArrival& arrival : arrivals)
    {
        const std::vector<MPendingPicture>& tiles = FetchedPictureTiles[arrival.Request];
        tiles.front().Plugin->Picture = std::move(arrival.Picture);
        ShowPicture(tiles);
    }
    // A tile grows by its picture: the window is laid out and painted again, once for all that arrived.
    Initialize();
    Invalidate();
}

void Stowbay::FinishPictureFetch()
{
    if (!PictureFetch)
        return;
    PictureFetch->Wait();
    ShowFetchedPictures();
}

//==================================================================================================
// Selection and search

void Stowbay::UpdatePluginCount()
{
    int count = 0;
    for (const MPluginItem* plugin : PluginItems)
        if (plugin->Tile && plugin->Tile->Selected)
            ++count;
    SelectedPluginCount = count;
    if (!PluginCountLabel)
        return;
    MContent content(MStringT<60>::Format("{0}").arg(count), MSet<char>(0x19));
    content.Change().Alignment = MAlignment::CenterCenter;
    PluginCountLabel->SetContent(content);
}

void Stowbay::UpdatePluginCountStatic()
{
    if (StowbayStaticPtr)
        StowbayStaticPtr->UpdatePluginCount();
}

void Stowbay::UpdatePluginsBySearch()
{
    const std::string text = SearchEdit ? FoldAsciiLetters(SearchEdit->GetText().GetSTDString()) : std::string();
    if (text.empty())
    {
        // Clearing the search shows everything again, the headers too: a header the last search
        // hid would leave its category's tiles under the header of the category before it.
        for (MPluginItem* plugin : PluginItems)
            if (plugin->Tile)
                plugin->Tile->SetVisible(true);
        for (MStatic* header : CategoryHeaders)
            header->SetVisible(true);
    }
    else
    {
        MStatic* last = CategoryHeaders.Count > 0 ? CategoryHeaders[CategoryHeaders.Count - 1] : nullptr;
        for (MStatic* header : CategoryHeaders)
            if (header != last)
                header->SetVisible(false);
        for (MPluginItem* plugin : PluginItems)
        {
            if (!plugin->Tile)
                continue;
            const bool match = FoldAsciiLetters(plugin->Name.GetSTDString()).find(text) != std::string::npos;
            plugin->Tile->SetVisible(match);
            if (match && plugin->CategoryIndex >= 0 && plugin->CategoryIndex < CategoryHeaders.Count)
                CategoryHeaders[plugin->CategoryIndex]->SetVisible(true);
            // Shown means visible with its parents and laid out with a positive size (IsVisible).
            if (plugin->Hidden && last && !plugin->Tile->IsVisible())
                last->SetVisible(false);
        }
    }
    Initialize();
}

void Stowbay::OnSearchPlugins(MOnNotifyParams&)
{
    UpdatePluginsBySearch();
}

void Stowbay::OnClearSearchPlugins(MOnNotifyParams&)
{
    if (SearchEdit)
        SearchEdit->SetText(MStringT<60>());
    UpdatePluginsBySearch();
}

void Stowbay::OnSelectAllBundles(MOnNotifyParams&)
{
    constexpr int gesture = MSystemEventFlags::Command | MSystemEventFlags::Option | MSystemEventFlags::Shift;
    MWindowSystem* system = MWindows::Instance ? MWindows::Instance->GetWindowSystem() : nullptr;
    if (system && (system->GetButtons() & gesture) == gesture)
    {
        for (MPluginItem* plugin : PluginItems)
            if (plugin->Tile && plugin->Hidden && plugin->Tile->IsEnabled())
                plugin->Tile->SetVisible(true);
        if (CategoryHeaders.Count > 0)
            CategoryHeaders[CategoryHeaders.Count - 1]->SetVisible(true);
    }
    else
    {
        for (MPluginItem* plugin : PluginItems)
            if (plugin->Tile && plugin->Tile->IsEnabled() && plugin->Tile->IsVisible() && (!OfflineMode || plugin->OfflineData))
                ShowTileSelected(*plugin->Tile, true);
        // One count for the whole action: the count of a callback per tile, without its cost.
        UpdatePluginCount();
    }
    Initialize();
}

void Stowbay::OnSelectNoneBundles(MOnNotifyParams&)
{
    for (MPluginItem* plugin : PluginItems)
        if (plugin->Tile && plugin->Tile->IsEnabled())
            ShowTileSelected(*plugin->Tile, false);
    UpdatePluginCount();
    Initialize();
}

void Stowbay::OnSelectFreePlugins(MOnNotifyParams&)
{
    for (MPluginItem* plugin : PluginItems)
        if (plugin->Tile && plugin->Free && plugin->Tile->IsEnabled())
            ShowTileSelected(*plugin->Tile, true);
    UpdatePluginCount();
    Initialize();
}

//==================================================================================================
// Web page and context menu

Stowbay::MPluginItem* Stowbay::GetPluginOfControl(const MControl* control) const
{
    if (!control)
        return nullptr;
    const auto index = reinterpret_cast<intptr_t>(control->Tags.GetPointer(0));
    return index >= 0 && index < PluginItems.Count ? PluginItems[static_cast<int>(index)] : nullptr;
}

void Stowbay::OnExecutePluginWWW(MOnNotifyParams& params)
{
    MPluginItem* plugin = GetPluginOfControl(params.GetControl());
    // The page is always an https address, so only a missing opener keeps it shut.
    if (!plugin || MFile::ExecuteWWW(plugin->WebPage))
        return;
    const MStringT<60> message = MStringT<60>::Format("The web page {0} cannot be opened: the program xdg-open, which hands it to the web "
                                                      "browser, could not be started. Install it (the package xdg-utils) or open the page "
                                                      "in a browser yourself.")
                                     .arg(plugin->WebPage);
    WriteErrorToLog(message);
    ShowMessage(MStowbayMessage::Error, message);
}

void Stowbay::OnPluginContextMenu(MOnClickParams& params)
{
    if (MPluginItem* plugin = GetPluginOfControl(params.GetControl()))
        ShowPluginContextMenu(*plugin);
}
