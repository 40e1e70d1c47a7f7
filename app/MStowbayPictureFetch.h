#pragma once

// The tile pictures that the settings folder lacks, fetched from the download server while the
// window is already up, and the record of the pictures the server does not have.

#include "graphics/MBitmap.h"
#include "kernel/MString.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

class MStowbayEngine;

/**
 * Fetches tile pictures on threads of its own: one thread asks the server for them one after the
 * other, so that they all travel over that thread's one connection, and writes each into the
 * picture folder; other threads decode each file that arrived. A picture the server does not
 * have (status 404 or 410) is remembered in the file of missing pictures under the catalogue's
 * version, so that a later start with the same catalogue does not ask for it again. A request
 * that fails otherwise (no connection, another status, a file that cannot be written, an answer
 * that is no picture) is remembered nowhere: the next start asks again.
 *
 * Created, read and destroyed on one thread (the GUI thread). Not copyable.
 */
class MStowbayPictureFetch
{
public:
    /** One picture to fetch: the plugin's name, its file in the picture folder, its address below `Server`. */
    struct MRequest
    {
        MStringT<60> Name;
        MStringT<60> Path;
        MStringT<60> Address;
    };

    /** A picture fetched and decoded (double density, its scaled copy kept) for request number Request. */
    struct MArrival
    {
        size_t Request = 0;
        MBitmap Picture;
    };

    /**
     * Starts fetching `requests` through the engine's DownloadFile (the engine must outlive this
     * object). New misses are added to `missing` (the names remembered for `version`) and written
     * to `missingFile` when the fetching ends; with an empty version nothing is remembered.
     */
    MStowbayPictureFetch(MStowbayEngine& engine, std::vector<MRequest> requests, const MStringT<60>& missingFile,
                         const MStringT<60>& version, std::set<std::string> missing);

    /**
     * Stops after the request under way (which may take as long as its time-outs) and the
     * decodings under way, and waits for the threads. Files fetched and not yet decoded stay for
     * the next start.
     */
    ~MStowbayPictureFetch();

    MStowbayPictureFetch(const MStowbayPictureFetch&) = delete;
    MStowbayPictureFetch& operator=(const MStowbayPictureFetch&) = delete;

    /**
     * The pictures that arrived since the last call, in no particular order. Rethrows an
     * exception other than MException that ended a thread's work.
     */
    std::vector<MArrival> TakeArrivals();

    /** Waits until every request has been fetched and decoded, or has failed. */
    void Wait();

    //==============================================================================================
    // The file of missing pictures: <PluginPicturesMissing catalogue="…"><picture name="…"/>…

    /**
     * The names the file remembers for `version`: none when the file is missing or damaged (a
     * damaged one is kept aside, MDamagedFile), when it was written for another version, or when
     * `version` is empty.
     */
    static std::set<std::string> ReadMissing(const MStringT<60>& file, const MStringT<60>& version);

    /** Writes the file in one step: the version and each name. Throws MException when it cannot be written. */
    static void WriteMissing(const MStringT<60>& file, const MStringT<60>& version, const std::set<std::string>& names);

private:
    /** The fetching thread's loop over the requests. */
    void Fetch();
    /** A decoding thread's loop over the files fetched. */
    void Decode();
    /** Records what ended a thread's work, for TakeArrivals. */
    void Fail(std::exception_ptr failure);

    MStowbayEngine& Engine;
    const std::vector<MRequest> Requests;
    const MStringT<60> MissingFile;
    const MStringT<60> Version;
    /** The remembered misses; the fetching thread's alone once it runs. */
    std::set<std::string> Missing;

    /** Guards everything below. */
    std::mutex Lock;
    std::condition_variable Changed;
    /** Requests whose file was written and waits for a decoder. */
    std::deque<size_t> Fetched;
    /** Set when the fetching thread has gone through every request (or stopped). */
    bool FetchingEnded = false;
    /** Set by the destructor: no new request or decoding starts. */
    bool Stopping = false;
    std::vector<MArrival> Arrivals;
    std::exception_ptr Failure;

    std::thread Fetcher;
    std::vector<std::thread> Decoders;
};
