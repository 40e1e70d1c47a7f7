// The tile pictures fetched while the window is up, against an engine whose downloads answer from
// a table: what arrives, what is remembered as missing on the server, and the file that keeps it.

#include "app/MStowbayPictureFetch.h"

#include "AppTestSupport.h"

#include "../common/GoldenImage.h"

#include "kernel/MMemoryStream.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

using namespace AppTest;
namespace fs = std::filesystem;

namespace
{
/** An engine whose downloads answer from Answers (address → bytes); others get Errors' text, else a 404. */
class MTableEngine : public MStowbayEngine
{
public:
    // An empty return text means success. Bytes reach data only on that path, so a caller can tell
    // a served picture from a failure by the text alone. The lookup needs the exact address that
    // Request builds.
    MStringT<60> DownloadFile(MStringT<60> path, MMemoryStream& data, char, MProgressWindowOrBar*, long long, long long, long long) override
    {
        // Asked grows under the lock, so overlapping downloads cannot damage the list. The test
        // reads it without the lock, after the fetch has been destroyed.
        const std::lock_guard<std::mutex> locker(Lock);
        Asked.push_back(Std(path));
        if (const auto answer = Answers.find(Std(path)); answer != Answers.end())
        {
            data.Write(answer->second.data(), static_cast<long long>(answer->second.size()));
            return MStringT<60>();
        }
        if (const auto error = Errors.find(Std(path)); error != Errors.end())
            return Text(error->second);
        // "Lacking" stands in neither table and ends here, as a picture the server does not have.
        return MStringT<60>("The server returned HTTP error 404.");
    }

    std::map<std::string, std::string> Answers;
    std::map<std::string, std::string> Errors;
    std::vector<std::string> Asked;
    std::mutex Lock;
};

MStowbayPictureFetch::MRequest Request(const std::string& folder, const std::string& name)
{
    // With name "Alpha" the address becomes "/kestowe/pluginpictures/Alpha.png", which must match
    // a key of the engine's tables letter for letter.
    return {Text(name), Text(folder + "/" + name + ".png"), Text("/kestowe/pluginpictures/" + name + ".png")};
}
} // namespace

TEST(MStowbayPictureFetch, PicturesArriveDecodedAndOnlyWhatTheServerLacksIsRemembered)
{
    const std::string settings = PrepareSettingsFolder();
    const std::string folder = settings + "/PluginPictures";
    fs::create_directories(folder);
    const std::string missingFile = settings + "/PluginPicturesMissing.xml";
    MBitmap served(MVector2DT<int>(14, 6));
    ASSERT_TRUE(GoldenImage::SavePng(served, settings + "/served.png"));

    MTableEngine engine;
    engine.Answers["/kestowe/pluginpictures/Alpha.png"] = ReadFile(settings + "/served.png");
    // This download succeeds but its bytes do not decode, so it must yield no arrival, no file and
    // no entry among the missing.
    engine.Answers["/kestowe/pluginpictures/Broken.png"] = "no picture";
    // Of the three errors only 410 says that the picture is gone for good. No response and 503 may
    // pass, so those names must stay out of the missing file.
    engine.Errors["/kestowe/pluginpictures/Offline.png"] = "Cannot download the file. No response from the server, please check your internet connection.";
    engine.Errors["/kestowe/pluginpictures/Failing.png"] = "The server returned HTTP error 503.";
    engine.Errors["/kestowe/pluginpictures/Gone.png"] = "The server returned HTTP error 410.";
    const std::vector<std::string> names = {"Alpha", "Broken", "Offline", "Failing", "Gone", "Lacking"};
    std::vector<MStowbayPictureFetch::MRequest> requests;
    for (const std::string& name : names)
        requests.push_back(Request(folder, name));

    std::vector<MStowbayPictureFetch::MArrival> arrivals;
    {
        // "Earlier" is handed in as already missing and is not requested. It must still be in the
        // file afterwards, beside the newly found names.
        MStowbayPictureFetch fetch(engine, requests, Text(missingFile), MStringT<60>("v1"), {"Earlier"});
        // Arrivals are taken only after the wait, as a download still under way would be absent
        // from them.
        fetch.Wait();
        arrivals = fetch.TakeArrivals();
    }
    ASSERT_EQ(arrivals.size(), 1u);
    // Request is the index into the requests passed in, and "Alpha" is the first.
    EXPECT_EQ(arrivals[0].Request, 0u);
    EXPECT_EQ(arrivals[0].Picture.Size, MVector2DT<int>(14, 6));
    EXPECT_EQ(arrivals[0].Picture.PixelScale, 2);
    EXPECT_TRUE(fs::exists(folder + "/Alpha.png"));
    EXPECT_FALSE(fs::exists(folder + "/Broken.png")) << "what is no picture goes, so that the next start asks again";
    // Six names give six downloads, so a failed one is not tried again within the same fetch.
    EXPECT_EQ(engine.Asked.size(), names.size());
    EXPECT_EQ(MStowbayPictureFetch::ReadMissing(Text(missingFile), MStringT<60>("v1")), (std::set<std::string>{"Earlier", "Gone", "Lacking"}));
}

TEST(MStowbayPictureFetch, TheFileOfMissingPicturesLoadsBackForItsCatalogueOnly)
{
    const std::string file = PrepareSettingsFolder() + "/PluginPicturesMissing.xml";
    const MStringT<60> version("0123456789ABCDEF0123456789ABCDEFFEDCBA9876543210FEDCBA9876543210");
    EXPECT_TRUE(MStowbayPictureFetch::ReadMissing(Text(file), version).empty()) << "no file";
    // The names hold XML's special characters, two and three byte UTF-8 characters and outer
    // spaces, all of which must survive writing and reading unchanged.
    const std::set<std::string> names = {"Alpha", "Big one", "Quotes \"&<'>", "Caf\xC3\xA9 \xE2\x82\xAC", " padded "};
    MStowbayPictureFetch::WriteMissing(Text(file), version, names);
    EXPECT_EQ(MStowbayPictureFetch::ReadMissing(Text(file), version), names);

    struct Case
    {
        const char* Edge;
        std::string Contents;
        MStringT<60> Version;
    };
    // Kept in memory because each case below overwrites the file.
    const std::string written = ReadFile(file);
    // The first two cases leave the file whole and ask for another version or an empty one. The
    // rest ask for the right version and spoil the contents. Each must read as an empty set, even
    // the well-formed document that names "Alpha" but no version.
    const Case cases[] = {
        {"another catalogue", written, MStringT<60>("another")},
        {"no catalogue", written, MStringT<60>()},
        {"cut off", written.substr(0, written.size() / 2), version},
        {"not XML", "PluginPicturesMissing", version},
        {"no version written", "<PluginPicturesMissing><picture name=\"Alpha\"/></PluginPicturesMissing>", version},
    };
    for (const Case& test : cases)
    {
        WriteFile(file, test.Contents);
        EXPECT_TRUE(MStowbayPictureFetch::ReadMissing(Text(file), test.Version).empty()) << test.Edge;
    }
}
