// The tiles' pictures against nginx on the loopback address (tests/net's fixtures): fetched once
// when missing, never when cached or in a silent run, and only under names that are one plain
// file name in "PluginPictures".

#include "StowbayWindowSupport.h"

#include "../common/GoldenImage.h"
#include "../common/MScopedEnvironment.h"
#include "../net/MNetTestEnvironment.h"

#include "mwindows/controls/MStatic.h"

#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace AppTest;
namespace fs = std::filesystem;

namespace
{
// Each test builds a controller from a catalogue, waits with FinishPictureFetch where requests are
// expected, and compares the requests in nginx's access log, the files on disk and the pictures
// held by the plugin items. The fixture starts a server for each test and points the application
// at it before a controller is built. A later program start is played by resetting Controller,
// opening the log again and building once more over the same settings folder, while the access log
// keeps growing.
const char* const PicturesCatalogue = "<Definition><category name=\"Effects\" columns=\"3\"><item name=\"Alpha\"/><item name=\"Beta\"/>"
                              "<item name=\"Cached\"/><item name=\"Big one\"/><item name=\"../Escape\"/><item name=\"..\"/>"
                              "</category></Definition>";

class StowbayPicturesTest : public StowbayWindowFixture
{
protected:
    // The base class goes first, because Folder is used below.
    void SetUp() override
    {
        StowbayWindowFixture::SetUp();
        ServerFolder = MNetTest::MakeTempFolder("kestowe-pictures-");
        const std::string pictures = ServerFolder + "/files/kestowe/pluginpictures";
        fs::create_directories(pictures);
        // Served: Alpha and "Big one", and an "Escape" where a name leaving the folder would find it.
        for (const char* name : {"/Alpha.png", "/Big one.png", "/../Escape.png"})
            SavePicture(pictures + name);
        Nginx = std::make_unique<MNetTest::MNginxServer>(ServerFolder + "/nginx", ServerFolder + "/files", *MNetTest::Net().Certificates);
        // These two variables last only until SetUp returns, so ConfigureServers has to read them
        // within this scope.
        MScopedEnvironment server("KESTOWE_SERVER", Nginx->Url("/files").c_str());
        MScopedEnvironment certificates("KESTOWE_CA_FILE", MNetTest::Net().Certificates->CA.c_str());
        ConfigureServers();
        fs::create_directories(Folder + "/PluginPictures");
        // Cached.png lies in the settings folder and not on the server, so a needless fetch of it
        // would show up in the access log.
        SavePicture(Folder + "/PluginPictures/Cached.png");
    }
    // The server is stopped before its folder is removed. A test may have stopped it already, in
    // which case the reset does nothing. Removal takes an error code, so a failure there does not
    // throw.
    void TearDown() override
    {
        StowbayWindowFixture::TearDown();
        MHTTPStream::SetAdditionalCertificates(std::string());
        Nginx.reset();
        std::error_code ignored;
        fs::remove_all(ServerFolder, ignored);
    }

    /** A 20 x 12 picture, shown at half that size. */
    static void SavePicture(const std::string& path)
    {
        MBitmap picture(MVector2DT<int>(20, 12));
        ASSERT_TRUE(GoldenImage::SavePng(picture, path)) << path;
    }

    /** The picture requests so far, one line each. */
    std::multiset<std::string> Requests() const
    {
        // A multiset keeps repeated requests, which a set would hide, and sorts them, so the order
        // of arrival does not matter. The log covers the whole test, including earlier
        // controllers. Nginx must still be there, as its log path is read through it.
        std::multiset<std::string> requests;
        const std::string log = MNetTest::ReadText(Nginx->AccessLog);
        const std::string prefix = "GET /files/kestowe/pluginpictures/";
        // The name runs from the prefix to the next space: "GET
        // /files/kestowe/pluginpictures/Big%20one.png HTTP/1.1" gives "Big%20one.png", still in
        // its encoded form.
        for (size_t at = log.find(prefix); at != std::string::npos; at = log.find(prefix, at + 1))
            requests.insert(log.substr(at + prefix.size(), log.find(' ', at + prefix.size()) - at - prefix.size()));
        return requests;
    }

    // The folder must exist, since directory_iterator throws for a missing one.
    std::set<std::string> Files(const std::string& folder) const
    {
        std::set<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder))
            names.insert(entry.path().filename().string());
        return names;
    }

    std::string ServerFolder;
    std::unique_ptr<MNetTest::MNginxServer> Nginx;
};
} // namespace

// The catalogue's names cover the cases: Alpha and "Big one" are served, Beta is not, Cached is
// already on disk, and "../Escape" and ".." would lead out of the picture folder.
TEST_F(StowbayPicturesTest, MissingPicturesAreFetchedOnceUnderTheirEncodedNames)
{
    Stowbay& controller = Build(PicturesCatalogue);
    controller.FinishPictureFetch();
    EXPECT_EQ(Requests(), (std::multiset<std::string>{"Alpha.png", "Beta.png", "Big%20one.png"}))
        << "one request per missing picture, none for the cached one or a name that is no file name";
    // On disk "Big one.png" has its plain space; the encoding belongs to the request alone.
    EXPECT_EQ(Files(Folder + "/PluginPictures"), (std::set<std::string>{"Alpha.png", "Big one.png", "Cached.png"}))
        << "what did not load as a picture is deleted";
    // "PluginPictures/../Escape.png" would end up here, directly in the settings folder; the next
    // check looks one level higher.
    EXPECT_EQ(Files(Folder).count("Escape.png"), 0u);
    EXPECT_FALSE(fs::exists(Folder + "/../Escape.png"));
    // Size is in pixels of the file; the pixel scale of 2 does not halve it.
    EXPECT_EQ(Plugin("Alpha").Picture.Size, MVector2DT<int>(20, 12));
    EXPECT_EQ(Plugin("Alpha").Picture.PixelScale, 2) << "a picture is a double-density image";
    EXPECT_EQ(Plugin("Cached").Picture.Size, MVector2DT<int>(20, 12));
    EXPECT_TRUE(Plugin("Beta").Picture.IsEmpty());
    EXPECT_TRUE(Plugin("../Escape").Picture.IsEmpty());
    EXPECT_NE(LogText().find("The plugin name ../Escape cannot name a picture file; the tile shows none."), std::string::npos);
    EXPECT_NE(LogText().find("The plugin name .. cannot name a picture file; the tile shows none."), std::string::npos);
    // A refused name costs the plugin its picture, not its place in the list.
    EXPECT_EQ(controller.PluginItems.Count, 6);
}

TEST_F(StowbayPicturesTest, APictureTheServerLacksIsAskedForOncePerCatalogue)
{
    Build(PicturesCatalogue).FinishPictureFetch();
    const std::multiset<std::string> first{"Alpha.png", "Beta.png", "Big%20one.png"};
    EXPECT_EQ(Requests(), first);

    // The next start with the same catalogue remembers that the server has no Beta.
    Controller.reset();
    OpenApplicationLog(true);
    Build(PicturesCatalogue).FinishPictureFetch();
    // The log still holds the first start's requests, so an equal result means the second start
    // sent none.
    EXPECT_EQ(Requests(), first);
    EXPECT_TRUE(Plugin("Beta").Picture.IsEmpty());
    // This picture now comes from the file the first start stored.
    EXPECT_EQ(Plugin("Alpha").Picture.Size, MVector2DT<int>(20, 12));

    // Another catalogue asks again, once, also for its new plugin the server lacks.
    std::string changed = PicturesCatalogue;
    // Gamma goes in before the end of the one category, which makes the catalogue text differ. The
    // server has no picture for it.
    changed.insert(changed.find("</category>"), "<item name=\"Gamma\"/>");
    Controller.reset();
    OpenApplicationLog(true);
    Build(changed).FinishPictureFetch();
    Controller.reset();
    OpenApplicationLog(true);
    Build(changed).FinishPictureFetch();
    // The first start asked for three. The changed catalogue adds Beta a second time and Gamma
    // once, five in all, and its repeated start adds none. Alpha and "Big one" are on disk by
    // then.
    EXPECT_EQ(Requests(), (std::multiset<std::string>{"Alpha.png", "Beta.png", "Beta.png", "Big%20one.png", "Gamma.png"}));
}

TEST_F(StowbayPicturesTest, TheMissingPicturesOfAStartShareOneConnection)
{
    // Served and unserved ones mixed: a 404 leaves the connection open for the next request.
    std::string catalogue = "<Definition><category name=\"Effects\" columns=\"3\">";
    for (int i = 0; i < 40; ++i)
    {
        const std::string name = "Plugin" + std::to_string(i);
        catalogue += "<item name=\"" + name + "\"/>";
        // The even numbers are served, so 20 requests succeed and 20 get a 404, in turn.
        if (i % 2 == 0)
            SavePicture(ServerFolder + "/files/kestowe/pluginpictures/" + name + ".png");
    }
    catalogue += "</category></Definition>";
    Build(catalogue).FinishPictureFetch();
    EXPECT_EQ(Requests().size(), 40u);
    std::string pictureLines;
    // Keeps the picture requests alone, so that other requests to the same server cannot add to
    // the connection count.
    std::istringstream log(MNetTest::ReadText(Nginx->AccessLog));
    for (std::string line; std::getline(log, line);)
        if (line.find("/kestowe/pluginpictures/") != std::string::npos)
            pictureLines += line + "\n";
    EXPECT_EQ(MNetTest::ConnectionsOf(pictureLines).size(), 1u) << pictureLines;
    EXPECT_EQ(Plugin("Plugin0").Picture.Size, MVector2DT<int>(20, 12));
}

TEST_F(StowbayPicturesTest, AFailedFetchIsNotTakenForAMissingPicture)
{
    // The server cannot be reached: nothing is remembered, and the next start asks again.
    Nginx.reset();
    Build(PicturesCatalogue).FinishPictureFetch();
    EXPECT_TRUE(Plugin("Alpha").Picture.IsEmpty());
    // The file would record pictures as missing on the server. Written after a failed connection,
    // it would keep the next start from asking for Alpha, which the server does have.
    EXPECT_FALSE(fs::exists(Folder + "/PluginPicturesMissing.xml"));
}

TEST_F(StowbayPicturesTest, ASilentRunNeitherFetchesNorLoadsPictures)
{
    // Removed first, so that finding the folder after Build would mean the silent run had created
    // it.
    fs::remove_all(Folder + "/PluginPictures");
    // Has to be set before Build, which is where the work on the pictures starts.
    SilentInstall = true;
    Stowbay& controller = Build(PicturesCatalogue);
    EXPECT_TRUE(Requests().empty());
    EXPECT_FALSE(fs::exists(Folder + "/PluginPictures"));
    for (MStowbayEngine::MPluginItem* plugin : controller.PluginItems)
        EXPECT_TRUE(plugin->Picture.IsEmpty());
}

TEST_F(StowbayPicturesTest, EveryTileShowsItsOwnPictureAndABrokenOneShowsNone)
{
    // More pictures than processors, each of its own width, so that one shown in the wrong tile
    // or left undecoded stands out.
    std::string catalogue = "<Definition><category name=\"Effects\" columns=\"4\">";
    for (int i = 0; i < 40; ++i)
    {
        const std::string name = "Cached " + std::to_string(i);
        catalogue += "<item name=\"" + name + "\"/>";
        // "Cached 7" is 17 pixels wide and "Cached 39" is 49, so a width tells which file a
        // picture came from.
        MBitmap picture(MVector2DT<int>(10 + i, 12));
        ASSERT_TRUE(GoldenImage::SavePng(picture, Folder + "/PluginPictures/" + name + ".png"));
    }
    // The name fits a catalogue entry, but the content is text that cannot be decoded as a PNG.
    WriteFile(Folder + "/PluginPictures/Broken.png", "no picture");
    catalogue += "<item name=\"Broken\"/></category></Definition>";
    // There is no wait for a fetch here: the cached pictures have to be in place when Build
    // returns.
    Stowbay& controller = Build(catalogue);

    // Collects the bitmaps shown by the tile's static controls, leaving out other children and
    // content without a bitmap, so an empty result means the tile shows no picture.
    const auto shown = [](MStowbayEngine::MPluginItem& plugin) {
        std::vector<const MBaseBitmap*> images;
        for (MControl* child : plugin.Tile->SubControls)
            if (auto* content = dynamic_cast<MStatic*>(child); content && content->GetContentRef().Data().ImageKind == MContentData::ImageBitmap &&
                                                                 content->GetContentRef().Data().Image.Pointer)
                images.push_back(content->GetContentRef().Data().Image.Pointer);
        return images;
    };
    ASSERT_EQ(controller.PluginItems.Count, 41);
    for (int i = 0; i < 40; ++i)
    {
        MStowbayEngine::MPluginItem& plugin = Plugin(("Cached " + std::to_string(i)).c_str());
        EXPECT_EQ(plugin.Picture.Size, MVector2DT<int>(10 + i, 12)) << i;
        EXPECT_EQ(plugin.Picture.PixelScale, 2) << i;
        // Compares addresses: the tile has to show exactly one image, and it must be the plugin's
        // own Picture object, not an equal copy or another plugin's.
        EXPECT_EQ(shown(plugin), std::vector<const MBaseBitmap*>{&plugin.Picture}) << i;
    }
    EXPECT_TRUE(Plugin("Broken").Picture.IsEmpty());
    EXPECT_TRUE(shown(Plugin("Broken")).empty());
    EXPECT_FALSE(fs::exists(Folder + "/PluginPictures/Broken.png")) << "the next start fetches it again";
}

TEST_F(StowbayPicturesTest, APluginListedTwiceIsFetchedOnceAndShownInBothTiles)
{
    // The same name in two categories makes two plugin items, which share one file name and so one
    // request.
    Stowbay& controller = Build("<Definition><category name=\"Effects\" columns=\"3\"><item name=\"Alpha\"/></category>"
                                "<category name=\"Favourites\" columns=\"3\"><item name=\"Alpha\"/></category></Definition>");
    controller.FinishPictureFetch();
    ASSERT_EQ(controller.PluginItems.Count, 2);
    EXPECT_EQ(Requests(), (std::multiset<std::string>{"Alpha.png"}));
    // Each item has a Picture of its own, so the single download has to reach both, with size and
    // pixel scale, and each tile has to point to its own item's picture.
    for (MStowbayEngine::MPluginItem* plugin : controller.PluginItems)
    {
        EXPECT_EQ(plugin->Picture.Size, MVector2DT<int>(20, 12));
        EXPECT_EQ(plugin->Picture.PixelScale, 2);
        bool shown = false;
        for (MControl* child : plugin->Tile->SubControls)
            if (auto* content = dynamic_cast<MStatic*>(child))
                shown = shown || content->GetContentRef().Data().Image.Pointer == &plugin->Picture;
        EXPECT_TRUE(shown);
    }
}
