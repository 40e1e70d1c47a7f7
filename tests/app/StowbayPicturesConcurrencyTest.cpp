// The tiles' pictures are fetched and decoded on several threads at once: every one arrives
// in its own plugin, each missing one is asked for once, and the threads share nothing else.

#include "StowbayWindowSupport.h"

#include "../common/GoldenImage.h"
#include "../common/MScopedEnvironment.h"
#include "../net/MNetTestEnvironment.h"

#include <filesystem>
#include <string>

using namespace AppTest;
namespace fs = std::filesystem;

namespace
{
class StowbayPicturesConcurrency : public StowbayWindowFixture
{
};
} // namespace

TEST_F(StowbayPicturesConcurrency, ManyPicturesFetchedAndDecodedAtOnceEachReachItsPlugin)
{
    const std::string served = MNetTest::MakeTempFolder("kestowe-pictures-");
    fs::create_directories(served + "/files/kestowe/pluginpictures");
    fs::create_directories(Folder + "/PluginPictures");
    std::string catalogue = "<Definition><category name=\"Effects\" columns=\"4\">";
    constexpr int Plugins = 48;
    for (int i = 0; i < Plugins; ++i)
    {
        const std::string name = "Plugin" + std::to_string(i);
        catalogue += "<item name=\"" + name + "\"/>";
        // Every other picture is cached, the rest only on the server; each of its own width.
        const std::string path = i % 2 ? Folder + "/PluginPictures/" + name + ".png" : served + "/files/kestowe/pluginpictures/" + name + ".png";
        MBitmap picture(MVector2DT<int>(8 + i, 6));
        ASSERT_TRUE(GoldenImage::SavePng(picture, path));
    }
    catalogue += "</category></Definition>";
    MNetTest::MNginxServer nginx(served + "/nginx", served + "/files", *MNetTest::Net().Certificates);
    MScopedEnvironment server("KESTOWE_SERVER", nginx.Url("/files").c_str());
    MScopedEnvironment certificates("KESTOWE_CA_FILE", MNetTest::Net().Certificates->CA.c_str());
    ConfigureServers();

    Stowbay& controller = Build(catalogue);
    controller.FinishPictureFetch();
    ASSERT_EQ(controller.PluginItems.Count, Plugins);
    for (int i = 0; i < Plugins; ++i)
        EXPECT_EQ(controller.PluginItems[i]->Picture.Size, MVector2DT<int>(8 + i, 6)) << i;
    const std::string log = MNetTest::ReadText(nginx.AccessLog);
    size_t requests = 0;
    for (size_t at = log.find("GET /files/kestowe/pluginpictures/"); at != std::string::npos; at = log.find("GET /files/kestowe/pluginpictures/", at + 1))
        ++requests;
    EXPECT_EQ(requests, static_cast<size_t>(Plugins / 2));

    Controller.reset();
    MHTTPStream::SetAdditionalCertificates(std::string());
    std::error_code ignored;
    fs::remove_all(served, ignored);
}
