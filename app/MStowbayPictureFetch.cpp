#include "app/MStowbayPictureFetch.h"

#include "app/MStowbayEngine.h"
#include "kernel/MBuffer.h"
#include "kernel/MDamagedFile.h"
#include "kernel/MException.h"
#include "kernel/MFile.h"
#include "kernel/MMemoryStream.h"
#include "kernel/MStringFormatter.h"
#include "kernel/MXmlItem.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace
{
const char* const MissingRoot = "PluginPicturesMissing";

/** True when DownloadFile's error text says that the server does not have the file (404 or 410). */
bool IsMissingOnServer(const MStringT<60>& error)
{
    for (int status : {404, 410})
        if (error == MStringT<60>(MStringT<60>::Format("The server returned HTTP error {0}.").arg(status)))
            return true;
    return false;
}

MStringT<60> FromUtf8(const std::string& text)
{
    MBuffer bytes;
    bytes.Attach(text.data(), static_cast<int64_t>(text.size()));
    MStringT<60> result;
    result.SetUTF8(bytes);
    return result;
}
} // namespace

MStowbayPictureFetch::MStowbayPictureFetch(MStowbayEngine& engine, std::vector<MRequest> requests, const MStringT<60>& missingFile,
                                           const MStringT<60>& version, std::set<std::string> missing)
    : Engine(engine), Requests(std::move(requests)), MissingFile(missingFile), Version(version), Missing(std::move(missing))
{
    if (Requests.empty())
    {
        FetchingEnded = true;
        return;
    }
    // Decoding is most of the work once the pictures are on the loopback or a fast line; each
    // file is its own, so they are decoded side by side.
    const size_t decoders = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 8);
    try
    {
        Fetcher = std::thread([this] { Fetch(); });
        for (size_t i = 0; i < std::min(decoders, Requests.size()); ++i)
            Decoders.emplace_back([this] { Decode(); });
    }
    catch (std::system_error&)
    {
        // Without a fetching thread nothing arrives (the next start tries again); with fewer
        // decoders those running decode every file.
        if (!Fetcher.joinable())
        {
            const std::lock_guard<std::mutex> locker(Lock);
            FetchingEnded = true;
        }
        Changed.notify_all();
    }
}

MStowbayPictureFetch::~MStowbayPictureFetch()
{
    {
        const std::lock_guard<std::mutex> locker(Lock);
        Stopping = true;
    }
    Changed.notify_all();
    Wait();
}

std::vector<MStowbayPictureFetch::MArrival> MStowbayPictureFetch::TakeArrivals()
{
    std::vector<MArrival> arrived;
    std::exception_ptr failure;
    {
        const std::lock_guard<std::mutex> locker(Lock);
        arrived.swap(Arrivals);
        std::swap(failure, Failure);
    }
    if (failure)
        std::rethrow_exception(failure);
    return arrived;
}

void MStowbayPictureFetch::Wait()
{
    if (Fetcher.joinable())
        Fetcher.join();
    for (std::thread& decoder : Decoders)
        if (decoder.joinable())
            decoder.join();
}

void MStowbayPictureFetch::Fail(std::exception_ptr failure)
{
    const std::lock_guard<std::mutex> locker(Lock);
    if (!Failure)
        Failure = failure;
}

void MStowbayPictureFetch::Fetch()
{
    bool learned = false;
    try
    {
        for (size_t i = 0; i < Requests.size(); ++i)
        {
            {
                const std::lock_guard<std::mutex> locker(Lock);
                if (Stopping)
                    break;
            }
            const MRequest& request = Requests[i];
            MMemoryStream data;
            const MStringT<60> error = Engine.DownloadFile(request.Address, data, 1, nullptr, -1, -1, MStowbayEngine::MaximalPictureDownload);
            if (!error.IsEmpty())
            {
                if (IsMissingOnServer(error) && !Version.IsEmpty())
                    learned = Missing.insert(request.Name.GetSTDString()).second || learned;
                continue;
            }
            try
            {
                MFile::WriteInOneStep(request.Path, data.GetData(), data.GetSize());
            }
            catch (MException&)
            {
                // Not kept this time; the next start asks again.
                continue;
            }
            {
                const std::lock_guard<std::mutex> locker(Lock);
                Fetched.push_back(i);
            }
            Changed.notify_one();
        }
        if (learned)
        {
            try
            {
                WriteMissing(MissingFile, Version, Missing);
            }
            catch (MException& exception)
            {
                WriteToLog(MStringT<60>("The missing tile pictures cannot be remembered: ") << exception.GetMessage());
            }
        }
    }
    catch (...)
    {
        Fail(std::current_exception());
    }
    {
        const std::lock_guard<std::mutex> locker(Lock);
        FetchingEnded = true;
    }
    Changed.notify_all();
}

void MStowbayPictureFetch::Decode()
{
    for (;;)
    {
        size_t index = 0;
        {
            std::unique_lock<std::mutex> locker(Lock);
            Changed.wait(locker, [this] { return Stopping || FetchingEnded || !Fetched.empty(); });
            if (Stopping || Fetched.empty())
                return;
            index = Fetched.front();
            Fetched.pop_front();
        }
        const MRequest& request = Requests[index];
        try
        {
            MArrival arrival;
            arrival.Request = index;
            arrival.Picture.Load(request.Path);
            arrival.Picture.PixelScale = 2;
            // Every repaint shows the picture at the same reduced size: the drawer keeps that copy.
            arrival.Picture.Flags |= MBaseBitmap::KeepScaledCopy;
            const std::lock_guard<std::mutex> locker(Lock);
            Arrivals.push_back(std::move(arrival));
        }
        catch (MException&)
        {
            // What arrived is no picture: it goes, so that the next start asks again.
            try
            {
                MFile::Delete(request.Path);
            }
            catch (MException&)
            {
                // The next start finds a file that is no picture and deletes it then.
            }
        }
        catch (...)
        {
            Fail(std::current_exception());
            return;
        }
    }
}

//==================================================================================================
// The file of missing pictures

std::set<std::string> MStowbayPictureFetch::ReadMissing(const MStringT<60>& file, const MStringT<60>& version)
{
    std::set<std::string> names;
    if (version.IsEmpty())
        return names;
    // A damaged file remembers nothing: each picture is asked for once more, and the file kept
    // aside leaves its name free for the next list.
    MXmlItem tree;
    MStringT<60> warning;
    const MDamagedFile::Result result = MDamagedFile::Load(tree, file, MDamagedFile::Links::Refused, MStringT<60>(MissingRoot),
                                                           "file of missing pictures", "each picture is asked for once more", warning);
    if (result == MDamagedFile::Result::Damaged)
        WriteErrorToLog(warning);
    if (result != MDamagedFile::Result::Loaded || tree.GetAttribute("catalogue", MStringT<60>()) != version)
        return names;
    MXmlItem::IteratorName picture;
    picture.Reset(&tree, MStringT<60>("picture"));
    while (++picture)
        if (picture->HasAttribute("name"))
            names.insert(picture->GetAttribute("name", MStringT<60>()).GetSTDString());
    return names;
}

void MStowbayPictureFetch::WriteMissing(const MStringT<60>& file, const MStringT<60>& version, const std::set<std::string>& names)
{
    MXmlItem tree{MStringT<60>(MissingRoot)};
    tree.SetAttribute("catalogue", MVariant(version));
    for (const std::string& name : names)
        tree.AddSubItem(MStringT<60>("picture"))->SetAttribute("name", MVariant(FromUtf8(name)));
    MStowbayEngine::SaveSettingsFile(tree, file, "file of missing pictures", MFile::InOneStep(MDurability::WrittenBack, MDamagedFile::Links::Refused));
}
