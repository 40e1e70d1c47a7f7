#include "kernel/MHTTPStream.h"

#include "kernel/MAccount.h"
#include "kernel/MDateTime.h"
#include "kernel/MDigestStream.h"
#include "kernel/MException.h"
#include "kernel/MFile.h"
#include "kernel/MFileStream.h"
#include "kernel/MFileSystemRoot.h"
#include "kernel/MProgressWindowOrBar.h"
#include "kernel/MLocale.h"
#include "kernel/MMemoryStream.h"
#include "kernel/MPathFormat.h"
#include "kernel/MSharedLibrary.h"
#include "kernel/MStringCompare.h"
#include "kernel/MStringFormatter.h"
#include "kernel/MStringList.h"
#include "kernel/MSystemPath.h"
#include "kernel/MXmlItem.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>
#include <sys/socket.h>
#include <system_error>
#include <thread>
#include <type_traits>
#include <unistd.h>
#include <vector>

static_assert(std::is_same_v<curl_off_t, long>, "the progress callback takes the library's byte counts as long");

//==================================================================================================
// The libcurl functions of the requests. The library is opened at the first request, so that a
// run that makes none (one that prints its usage) loads neither it nor the thirty libraries it is
// linked with (TLS, HTTP/2, SSH, LDAP, Kerberos and theirs), and leaves the TLS library's
// configuration unread.

#define KESTOWE_CURL_FUNCTIONS(X)                                                                                                           \
    X(curl_, easy_cleanup)                                                                                                                  \
    X(curl_, easy_init)                                                                                                                     \
    X(curl_, easy_perform)                                                                                                                  \
    X(curl_, easy_strerror)                                                                                                                 \
    X(curl_, free)                                                                                                                          \
    X(curl_, global_init)                                                                                                                   \
    X(curl_, share_cleanup)                                                                                                                 \
    X(curl_, share_init)                                                                                                                    \
    X(curl_, slist_append)                                                                                                                  \
    X(curl_, slist_free_all)                                                                                                                \
    X(curl_, url)                                                                                                                           \
    X(curl_, url_cleanup)                                                                                                                   \
    X(curl_, url_get)                                                                                                                       \
    X(curl_, url_set)                                                                                                                       \
    X(curl_, version_info)
// Those that take a variable list of arguments, to which no entry point converts (easy_setopt,
// easy_getinfo, share_setopt), are called through the templates of MCurl below, with one argument
// after the option.

/** The libcurl entry points: MCurl::easy_init is curl_easy_init. Any thread. */
namespace MCurl
{
KESTOWE_LIBRARY_FUNCTIONS(KESTOWE_CURL_FUNCTIONS, KESTOWE_SONAME_CURL)

/** The library's function `name`, of type TFunction, found on its own and kept in `slot` as every entry point's is. */
template <class TFunction>
TFunction FindFunction(std::atomic<void*>& slot, const char* name)
{
    return reinterpret_cast<TFunction>(
        MSharedLibrary::LookUpOnce(slot, [name] { return MSharedLibrary::Find(OpenedLibrary().Handle, OpenedLibrary().File, name); }));
}

template <class TValue>
CURLcode easy_setopt(CURL* handle, CURLoption option, TValue value)
{
    static std::atomic<void*> address;
    const auto function = FindFunction<decltype(&::curl_easy_setopt)>(address, "curl_easy_setopt");
    return function(handle, option, value);
}

template <class TTarget>
CURLcode easy_getinfo(CURL* handle, CURLINFO info, TTarget* target)
{
    static std::atomic<void*> address;
    const auto function = FindFunction<decltype(&::curl_easy_getinfo)>(address, "curl_easy_getinfo");
    return function(handle, info, target);
}

template <class TValue>
CURLSHcode share_setopt(CURLSH* share, CURLSHoption option, TValue value)
{
    static std::atomic<void*> address;
    const auto function = FindFunction<decltype(&::curl_share_setopt)>(address, "curl_share_setopt");
    return function(share, option, value);
}
} // namespace MCurl

namespace
{
/**
 * MD5 of the company's certificate bundle as shipped. The bundle lies in a folder other programs
 * may write to, so only this exact file is trusted; anything else falls back to the system bundle.
 */
constexpr const char* CompanyBundleDigest = "4F0A1C6E2B9D83D57E1A6C0F3B2D9E81";

std::mutex& DigestLock()
{
    static std::mutex lock;
    return lock;
}

MStringT<60>& ExpectedDigestOverride()
{
    static MStringT<60> digest;
    return digest;
}

MStringT<60> GetExpectedDigest()
{
    const std::lock_guard<std::mutex> locker(DigestLock());
    const MStringT<60>& digest = ExpectedDigestOverride();
    return digest.IsEmpty() ? MStringT<60>(CompanyBundleDigest) : digest;
}

std::mutex& CertificatesLock()
{
    static std::mutex lock;
    return lock;
}

/** The PEM text of SetAdditionalCertificates; empty when none is set. */
std::string& AdditionalCertificates()
{
    static std::string pem;
    return pem;
}

/** The bytes of a native file; empty when it cannot be read. */
std::string ReadNativeFile(const std::string& path)
{
    std::string bytes;
    if (FILE* file = std::fopen(path.c_str(), "rb"))
    {
        char piece[65536];
        size_t got;
        while ((got = std::fread(piece, 1, sizeof piece, file)) > 0)
            bytes.append(piece, got);
        std::fclose(file);
    }
    return bytes;
}

CURL* Curl(void* handle)
{
    return static_cast<CURL*>(handle);
}

/** The MD5 of the bytes as 32 upper-case hexadecimal digits; `digest` is reset first. */
MStringT<60> DigestOf(MMD5Stream& digest, const uint8_t* data, size_t length)
{
    digest.Reset();
    digest.Write(data, static_cast<long long>(length));
    digest.Finalize();
    MMemoryStream hash;
    digest.WriteHash(hash);
    return hash.GetHexaString(1);
}

/** Widens bytes to characters (bytes above 127 become U+0080..U+00FF), cut at the first zero byte. */
MStringT<60> WidenBytes(const uint8_t* data, long long length)
{
    const void* zero = length > 0 ? std::memchr(data, 0, static_cast<size_t>(length)) : nullptr;
    if (zero)
        length = static_cast<const uint8_t*>(zero) - data;
    if (length <= 0)
        return MStringT<60>();
    return MStringT<60>(reinterpret_cast<const char*>(data), static_cast<int>(std::min<long long>(length, INT_MAX)));
}

/** Scheme, host and port of a URL, for telling whether a redirect leaves the origin. */
struct MOrigin
{
    std::string Scheme;
    std::string Host;
    std::string Port;

    /** False when the URL does not parse. */
    bool Parse(const char* url)
    {
        CURLU* parts = MCurl::url();
        if (!parts)
            return false;
        bool parsed = MCurl::url_set(parts, CURLUPART_URL, url, 0) == CURLUE_OK;
        parsed = parsed && Read(parts, CURLUPART_SCHEME, 0, Scheme) && Read(parts, CURLUPART_HOST, 0, Host) &&
                 Read(parts, CURLUPART_PORT, CURLU_DEFAULT_PORT, Port);
        MCurl::url_cleanup(parts);
        std::transform(Scheme.begin(), Scheme.end(), Scheme.begin(), [](unsigned char c) { return std::tolower(c); });
        std::transform(Host.begin(), Host.end(), Host.begin(), [](unsigned char c) { return std::tolower(c); });
        return parsed;
    }

    bool operator==(const MOrigin&) const = default;

private:
    static bool Read(CURLU* parts, CURLUPart part, unsigned flags, std::string& target)
    {
        char* text = nullptr;
        if (MCurl::url_get(parts, part, &text, flags) != CURLUE_OK || !text)
            return false;
        target = text;
        MCurl::free(text);
        return true;
    }
};

/** What Process tells apart in the library's results. */
bool IsRetriedFailure(int result)
{
    return result == CURLE_COULDNT_RESOLVE_HOST || result == CURLE_COULDNT_CONNECT || result == CURLE_OPERATION_TIMEDOUT;
}

/**
 * Why the transfer of `handle` ended with `result`, in the library's words: the text of its error
 * buffer (`details`; the result code's description when it is empty), the system's reason when
 * a connection could not be made (a refusal says only "Couldn't connect to server" otherwise),
 * and the address the last redirect pointed to when redirects ended the transfer.
 */
MStringT<60> DescribeFailure(CURL* handle, int result, const char* details)
{
    std::string text = details[0] != 0 ? details : MCurl::easy_strerror(static_cast<CURLcode>(result));
    long systemError = 0;
    if (result == CURLE_COULDNT_CONNECT && MCurl::easy_getinfo(handle, CURLINFO_OS_ERRNO, &systemError) == CURLE_OK && systemError != 0)
    {
        const std::string reason = std::generic_category().message(static_cast<int>(systemError));
        if (text.find(reason) == std::string::npos)
            text += " (" + reason + ")";
    }
    // A redirect the library refused to follow leaves its target as the effective address; one
    // past the limit leaves the next hop as the redirect address.
    long status = 0;
    MCurl::easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    char* location = nullptr;
    if ((result == CURLE_UNSUPPORTED_PROTOCOL || result == CURLE_TOO_MANY_REDIRECTS) && status >= 300 && status <= 399 &&
        ((MCurl::easy_getinfo(handle, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location) ||
         (MCurl::easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &location) == CURLE_OK && location)))
        text += std::string("; the server redirected to \"") + location + "\"";
    return MStringT<60>(text.c_str());
}

/**
 * The connections and TLS sessions of one thread's requests, kept open after each request so that
 * the thread's next request to the same server goes over the connection it already has. One per
 * thread: the library cannot share a connection cache between threads that run transfers at the
 * same time, and one thread's transfers never overlap, so the cache needs no lock. A connection
 * is reused only for a request with the same transport settings (certificate store and
 * verification included), as the library checks before it reuses one.
 */
class MConnectionCache
{
public:
    MConnectionCache() : Share(MCurl::share_init())
    {
        if (!Share)
            return;
        MCurl::share_setopt(Share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
        MCurl::share_setopt(Share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }
    ~MConnectionCache()
    {
        if (Share)
            MCurl::share_cleanup(Share);
    }
    MConnectionCache(const MConnectionCache&) = delete;
    MConnectionCache& operator=(const MConnectionCache&) = delete;

    /** Null when the library could not make one: each request then has connections of its own. */
    CURLSH* Get() const noexcept { return Share; }

private:
    CURLSH* Share;
};

/** The calling thread's connection cache, made at its first request and closed when the thread ends. */
CURLSH* ThreadConnectionCache()
{
    thread_local MConnectionCache cache;
    return cache.Get();
}

/** Lends the calling thread's connection cache to a handle for the transfers of one Process. */
class MConnectionCacheLoan
{
public:
    explicit MConnectionCacheLoan(CURL* handle) : Handle(handle) { MCurl::easy_setopt(Handle, CURLOPT_SHARE, ThreadConnectionCache()); }
    ~MConnectionCacheLoan() { MCurl::easy_setopt(Handle, CURLOPT_SHARE, static_cast<CURLSH*>(nullptr)); }
    MConnectionCacheLoan(const MConnectionCacheLoan&) = delete;
    MConnectionCacheLoan& operator=(const MConnectionCacheLoan&) = delete;

private:
    CURL* Handle;
};

/** The option number of the keep-alive probe count, which older libraries lack (they refuse it). */
constexpr CURLoption KeepAliveProbeCount =
#if LIBCURL_VERSION_NUM >= 0x080900
    CURLOPT_TCP_KEEPCNT;
#else
    static_cast<CURLoption>(CURLOPTTYPE_LONG + 326);
#endif

/**
 * The library's sockets, made close-on-exec as they are made: a connection to the server is
 * never held by a program that another thread of the process starts meanwhile.
 */
curl_socket_t OpenSocket(void*, curlsocktype, curl_sockaddr* address)
{
    return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}
} // namespace

//==================================================================================================
// Transfer state and callbacks

struct MHTTPStream::MTransfer
{
    explicit MTransfer(MHTTPStream& stream) : Stream(stream) {}

    /** The stream whose transfer this is (its handle, URL and log). */
    MHTTPStream& Stream;
    /** The request header lines: the two fixed ones, then those of AddHeader. */
    curl_slist* Headers = nullptr;
    /** Every line added by AddHeader, kept for the object's lifetime. */
    std::vector<std::string> HeaderTexts;
    /** Where the answer goes: &FileOutput or MemoryAnswer. */
    MStream* Output = nullptr;
    /** The download file of InitGET into a file. */
    MFileStream FileOutput;
    /** Set when opening, positioning or writing FileOutput failed. */
    bool FileOutputFailed = false;
    /** The answer kept in memory (made anew by InitPOST and the memory form of InitGET). */
    std::unique_ptr<MMemoryStream> MemoryAnswer;
    /** The bound of MemoryAnswer's size; 0: none. */
    long long MaximalAnswerSize = 0;
    /** Path of the download file; empty for answers kept in memory. */
    MStringT<60> FilePath;
    /** Position in MemoryAnswer of the next ReadLine. */
    long long ReadPosition = 0;
    /** Size of a verified block: 1 MiB. */
    const uint32_t BlockSize = 0x100000;
    /** One hexadecimal MD5 digest per block of the whole file. */
    MStringList MD5List;
    /** The company name at construction. */
    MStringT<60> Company;
    /** The library's own words for the last failed transfer (CURLOPT_ERRORBUFFER); empty when it had none. */
    std::array<char, CURL_ERROR_SIZE> ErrorText{};
    /** Where ProgressCallback reports: a display (memory answers) or a record (downloads); may be null. */
    MProgressWindowOrBar* ProgressDisplay = nullptr;
    MDownloadProgress* ProgressRecord = nullptr;
    /** Host and path of a POST. */
    MStringT<60> Host;
    MStringT<60> Path;
    /** The POST body. */
    MMemoryStream PostBody;
    /** The exception a callback caught (it must not pass through the HTTP library). */
    std::exception_ptr PendingException;
    /** True for a POST: redirects are followed by Perform, never by the library. */
    bool IsPost = false;
    /** The redirect limit of the running Process (0: the library's default). */
    int RedirectLimit = 0;

    //==============================================================================================
    // The block pipeline of a file download: while the library's thread receives the next blocks,
    // checker threads compute the digests of the full ones (blocks are independent, so several
    // at once) and the writer thread writes the verified ones in order, so that decryption,
    // hashing and the file write overlap. Full blocks move by swapping vectors whose capacity is
    // reserved once, so no block allocates. Block n of the transfer lies in Slots[n % Slots.size()]:
    // Queued counts the blocks handed over, Taken those a checker took, Written those written
    // (Written <= Taken <= Queued, Queued - Written <= Slots.size()); Verified marks the slots
    // whose block matched. A stage owns the slot it works on. Lock guards all of these, Stopping,
    // RunningCheckers, BadBlock and Failure; Queued and FirstBlock change only on the receiving
    // thread, which may read them unlocked.

    std::array<std::vector<uint8_t>, 8> Slots;
    std::array<bool, 8> Verified{};
    uint64_t Queued = 0;
    uint64_t Taken = 0;
    uint64_t Written = 0;
    /** The list index of the transfer's first block. */
    uint64_t FirstBlock = 0;
    /** The first block of the transfer that did not match (none: the largest value). */
    uint64_t BadBlock = UINT64_MAX;
    std::mutex Lock;
    std::condition_variable Changed;
    /** Set when the running transfer ends: the stages finish the blocks handed to them and stop. */
    bool Stopping = false;
    /** The checkers not yet stopped; at 0 the writer stops at the first block not verified. */
    int RunningCheckers = 0;
    /**
     * The first failure of a stage (mismatch, write error): the checkers take no more blocks, the
     * blocks verified before a mismatch are still written, nothing behind it is.
     */
    std::exception_ptr Failure;
    /** Mirrors Failure being set, read by the receiving side without the lock. */
    std::atomic<bool> Failed{false};
    /** The digest of the last, shorter block (the caller of Process, after the pipeline stopped). */
    MMD5Stream BlockDigest;
    std::array<std::thread, 2> Checkers;
    std::thread Writer;

    //==============================================================================================
    // Callbacks of the HTTP library (`client` and `context` are this transfer; no exception
    // leaves them)

    /** Appends size × count bytes to Output; returns size × count. */
    static size_t WriteCallback(char* data, size_t size, size_t count, void* client);

    /**
     * Gathers the bytes into blocks of BlockSize and hands each full one to the pipeline; once a
     * stage has failed the transfer is stopped (a short count) and Process raises the failure
     * ("MD5 mismatch detected, retrying." for a block that does not match).
     */
    static size_t WriteCallbackMD5(char* data, size_t size, size_t count, void* client);

    /**
     * The progress report of the transfer: drives the display or rewrites the progress record.
     * Returns 1 to stop the transfer (abort request, or an exception of the display that Process
     * raises afterwards), else 0.
     */
    static int ProgressCallback(void* context, long expectedTotal, long received, long uploadTotal, long uploaded);

    /** Reports progress to `display` or `record` (the other null) through ProgressCallback. */
    void ReportProgressTo(MProgressWindowOrBar* display, MDownloadProgress* record);

    //==============================================================================================
    // Running the transfer

    /**
     * Runs the transfer once, following a POST's same-origin redirects by hand. A file download's
     * pipeline runs only during it: every received full block is checked and written, or the
     * failure stored in PendingException, when it returns.
     */
    int Perform();

    /** Prepares the output for another run of the transfer (the retry). */
    void Rewind();

    /** Flushes and closes the download file; a failure only marks the stream as failed. */
    void CloseFileOutput() noexcept;

    /** Raises the exception a callback stored, after closing the download file. */
    void RaisePending();

    /** After a successful transfer: the last block, then the check that every listed block arrived. */
    void CompleteFile();

    //==============================================================================================
    // The verified download

    /** True when `block`'s MD5 equals entry `index` of MD5List (letter case ignored); false beyond the list. */
    bool VerifyChunk(MMD5Stream& digest, unsigned long index, const std::vector<uint8_t>& block) const;

    /**
     * Starts the checkers and the writer for a file download's transfer (nothing when it is not
     * one, or they run already). Called when the first full block is handed over: a file of less
     * than a block (a small package) is checked and written at the end without them.
     */
    void StartPipeline();

    /** A checker's loop: verifies queued blocks until Stopping and none is left, or a stage failed. */
    void RunChecker();

    /** The writer's loop: writes the verified blocks in order until no more can be verified. */
    void RunWriter();

    /**
     * The bytes of the file in whole blocks so far: those verified and those handed to the
     * pipeline, which either pass their check or end the transfer. The receiving thread only
     * (which alone changes Queued and FirstBlock); the file's verified size otherwise.
     */
    uint64_t WholeBlocksReceived() const;

    /** Records the first failure of a stage; Lock held. */
    void Fail(std::exception_ptr failure);

    /**
     * Hands the full PendingBlock to the checkers and takes an empty vector in its place, waiting
     * while every slot is taken. False when a stage has failed (the block is dropped).
     */
    bool QueueBlock();

    /**
     * Lets the stages finish the blocks handed to them and joins them; a failure becomes
     * PendingException (it concerns earlier bytes than whatever ended the transfer). Nothing when
     * no pipeline runs.
     */
    void StopPipeline() noexcept;

    /**
     * Verifies and writes the last, shorter block after a successful transfer; throws "MD5
     * mismatch detected after retries." (513) when it does not match, writing nothing.
     */
    void FlushRemainingBuffer();
};

//==================================================================================================
// Life cycle

void MHTTPStream::GlobalInitialize()
{
    static std::once_flag once;
    std::call_once(once, [] { MCurl::global_init(CURL_GLOBAL_ALL); });
}

MHTTPStream::MHTTPStream() : Transfer(std::make_unique<MTransfer>(*this))
{
    GlobalInitialize();
    CURL* handle = MCurl::easy_init();
    if (!handle)
        throw MException::NetworkFailure("Failed to initialize libcurl");
    Handle = handle;

    SetupCurlCert();

    MCurl::easy_setopt(handle, CURLOPT_IPRESOLVE, long(CURL_IPRESOLVE_V4));
    MCurl::easy_setopt(handle, CURLOPT_OPENSOCKETFUNCTION, &OpenSocket);
    const curl_version_info_data* version = MCurl::version_info(CURLVERSION_NOW);
    long httpVersion = CURL_HTTP_VERSION_1_1;
    if (version && (version->features & CURL_VERSION_HTTP2))
        httpVersion = CURL_HTTP_VERSION_2_0;
    if (version && (version->features & CURL_VERSION_HTTP3))
        httpVersion = CURL_HTTP_VERSION_3;
    MCurl::easy_setopt(handle, CURLOPT_HTTP_VERSION, httpVersion);
    MCurl::easy_setopt(handle, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
    // Both only matter to TLS back ends other than OpenSSL (Schannel, Secure Transport).
    MCurl::easy_setopt(handle, CURLOPT_SSL_OPTIONS, long(CURLSSLOPT_NO_REVOKE | CURLSSLOPT_NATIVE_CA));

    MStringT<60> agent = Transfer->Company;
    agent << " plugin manager.";
    MCurl::easy_setopt(handle, CURLOPT_USERAGENT, agent.GetSTDString().c_str());

    Transfer->Headers = MCurl::slist_append(Transfer->Headers, "Accept: */*");
    Transfer->Headers = MCurl::slist_append(Transfer->Headers, "Accept-Language: en-US,en;q=0.9");
    MCurl::easy_setopt(handle, CURLOPT_HTTPHEADER, Transfer->Headers);
    MCurl::easy_setopt(handle, CURLOPT_FAILONERROR, 1L);

    // Only https, also where a redirect leads: a package must never arrive over plain HTTP.
    MCurl::easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https");
    MCurl::easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    MCurl::easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    MCurl::easy_setopt(handle, CURLOPT_POSTREDIR, long(CURL_REDIR_POST_ALL));
    // The request's own address is nobody else's business.
    MCurl::easy_setopt(handle, CURLOPT_AUTOREFERER, 0L);

    MCurl::easy_setopt(handle, CURLOPT_TIMEOUT, 600L);
    MCurl::easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, 30L);
    MCurl::easy_setopt(handle, CURLOPT_FORBID_REUSE, 0L);
    MCurl::easy_setopt(handle, CURLOPT_DNS_CACHE_TIMEOUT, 0L);
    MCurl::easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "identity");
    MCurl::easy_setopt(handle, CURLOPT_TCP_KEEPIDLE, 60L);
    MCurl::easy_setopt(handle, CURLOPT_TCP_KEEPALIVE, 1L);
    MCurl::easy_setopt(handle, CURLOPT_TCP_KEEPINTVL, 30L);
    MCurl::easy_setopt(handle, KeepAliveProbeCount, 3L);
    MCurl::easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 100L);
    MCurl::easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, 30L);
    MCurl::easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    MCurl::easy_setopt(handle, CURLOPT_ERRORBUFFER, Transfer->ErrorText.data());
}

void MHTTPStream::SetupCurlCert()
{
    Transfer->Company = MCompany;
    MStringT<60> folder("/Library/Application Support/");
    if (CompareStrings(Transfer->Company, 0, MStringT<60>("Orvalis"), 0, INT_MAX) == 0 ||
        CompareStrings(Transfer->Company, 0, MStringT<60>("Tarnwick"), 0, INT_MAX) == 0)
        folder << Transfer->Company;
    else
        folder << "Brenmoor";
    const MStringT<60> companyBundle = MPathFormat<0>::AppendPath(folder, "cacert.pem");
    const MStringT<60> systemBundle("/etc/ssl/cert.pem");

    // The bundles are the machine's: they are read with the process's own rights, whatever
    // account the thread acts for (a run as root in a user's home), and handed to the library as
    // bytes, which it would otherwise open with the rights of the thread that connects.
    const MActingAs acting(MAccount::GetProcess());
    bool useCompany = false;
    try
    {
        useCompany = MFile::IsFile(companyBundle) && MMD5Stream::SameDigest(MMD5Stream::GenerateMD5(companyBundle), GetExpectedDigest());
    }
    catch (MException&)
    {
        useCompany = false; // an unreadable company bundle is as good as none: the system bundle serves
    }

    const MStringT<60>& chosen = useCompany ? companyBundle : systemBundle;
    TLSAvailable = useCompany || MFile::IsFile(systemBundle);
    std::string store = TLSAvailable ? ReadNativeFile(MFileSystemRoot::GetNativePath(chosen)) : std::string();
    {
        const std::lock_guard<std::mutex> locker(CertificatesLock());
        if (!AdditionalCertificates().empty())
        {
            // The library takes one store: the chosen bundle and the added certificates go in together.
            store += "\n";
            store += AdditionalCertificates();
            TLSAvailable = true;
        }
    }
    if (TLSAvailable)
    {
        curl_blob blob{store.data(), store.size(), CURL_BLOB_COPY};
        MCurl::easy_setopt(Curl(Handle), CURLOPT_CAINFO_BLOB, &blob);
    }
    // Without either bundle the HTTP library keeps its own default store; verification stays on.
    MCurl::easy_setopt(Curl(Handle), CURLOPT_SSL_VERIFYHOST, 2L);
    MCurl::easy_setopt(Curl(Handle), CURLOPT_SSL_VERIFYPEER, 1L);
}

MHTTPStream::~MHTTPStream()
{
    if (Handle)
        MCurl::easy_cleanup(Curl(Handle));
    Handle = nullptr;
    if (Transfer->Headers)
        MCurl::slist_free_all(Transfer->Headers);
    Transfer->Headers = nullptr;
    Transfer->CloseFileOutput();
}

//==================================================================================================
// Requests

void MHTTPStream::InitGET(const MStringT<60>& url, MProgressWindowOrBar* progress)
{
    ResponseCode = -1;
    Transfer->PostBody.Clear();
    URL = url;
    Transfer->FilePath.Clear();
    Transfer->MemoryAnswer = std::make_unique<MMemoryStream>();
    Transfer->Output = Transfer->MemoryAnswer.get();
    Transfer->ReadPosition = 0;
    if (progress)
        Transfer->ReportProgressTo(progress, nullptr);
    MCurl::easy_setopt(Curl(Handle), CURLOPT_URL, url.GetSTDString().c_str());
    MCurl::easy_setopt(Curl(Handle), CURLOPT_WRITEFUNCTION, &MTransfer::WriteCallback);
    MCurl::easy_setopt(Curl(Handle), CURLOPT_WRITEDATA, Transfer.get());
}

void MHTTPStream::InitGET(const MStringT<60>& url, const MStringT<60>& path, unsigned long startOffset, const MStringList& md5List,
                          MDownloadProgress* progress)
{
    Transfer->MD5List = md5List;
    VerifiedSize.store(startOffset);
    URL = url;
    Transfer->FilePath = path;
    PendingBlock.clear();
    PendingBlock.reserve(Transfer->BlockSize);
    for (std::vector<uint8_t>& slot : Transfer->Slots)
    {
        slot.clear();
        slot.reserve(Transfer->BlockSize);
    }
    MCurl::easy_setopt(Curl(Handle), CURLOPT_BUFFERSIZE, 100000L);

    // A second file on one object, or a file that cannot be opened and positioned, is refused.
    bool opened = !Transfer->FileOutput.IsOpen() && !path.IsEmpty();
    if (opened && startOffset > 0)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        try
        {
            Transfer->FileOutput.Open(path, MFileStream::FlagRead | MFileStream::FlagWrite);
            // Only the verified front of the file is kept: older bytes behind it would otherwise
            // survive behind a shorter new end.
            if (Transfer->FileOutput.GetSize() < static_cast<long long>(startOffset))
                opened = false;
            else
            {
                Transfer->FileOutput.Seek(static_cast<long long>(startOffset), MStream::SeekFromStart);
                Transfer->FileOutput.Truncate();
            }
        }
        catch (MException&)
        {
            opened = false;
        }
        MCurl::easy_setopt(Curl(Handle), CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(startOffset));
    }
    else if (opened)
    {
        try
        {
            MFile::CreatePath(MPathFormat<0>::ExtractPath(MPathFormat<0>::GetCorrectPath(path)));
        }
        catch (MException&)
        {
            // The open below reports a folder that could not be made.
        }
        try
        {
            // A download is continued in place from run to run (its verified front stays where
            // it is), so it is no file written in one step: one that starts from nothing takes
            // the place of the file or link at its name, and a folder there is refused.
            Transfer->FileOutput.Recreate(path, MFileStream::FlagWrite);
        }
        catch (MException&)
        {
            opened = false;
        }
    }
    if (!opened)
    {
        Transfer->FileOutputFailed = true;
        if (Transfer->FileOutput.IsOpen() && Transfer->FileOutput.GetFileName() == MPathFormat<0>::GetCorrectPath(path))
            Transfer->FileOutput.Close();
        MStringT<60> message("Failed to open file ");
        message << path << " for writing.";
        throw MException::NetworkFailure(message);
    }
    Transfer->FileOutputFailed = false;
    Transfer->Output = &Transfer->FileOutput;

    if (progress)
    {
        Transfer->ReportProgressTo(nullptr, progress);
        MCurl::easy_setopt(Curl(Handle), CURLOPT_BUFFERSIZE, 0x20000L);
    }
    MCurl::easy_setopt(Curl(Handle), CURLOPT_URL, url.GetSTDString().c_str());
    MCurl::easy_setopt(Curl(Handle), CURLOPT_WRITEFUNCTION, &MTransfer::WriteCallbackMD5);
    MCurl::easy_setopt(Curl(Handle), CURLOPT_WRITEDATA, Transfer.get());
}

void MHTTPStream::InitPOST(const MStringT<60>& host, const MStringT<60>& path, MList<MAttribute, 0>* fields, MPORT port)
{
    (void)port; // every POST goes to port 443
    ResponseCode = -1;
    Transfer->Host = host;
    const int scheme = Transfer->Host.SearchCST(MStringT<60>("//"), 0);
    if (scheme > 0)
        Transfer->Host.Delete(0, scheme + 2);
    Transfer->Path = path;
    Transfer->FilePath.Clear();
    Transfer->MemoryAnswer = std::make_unique<MMemoryStream>();
    Transfer->Output = Transfer->MemoryAnswer.get();
    Transfer->ReadPosition = 0;
    Transfer->IsPost = true;

    URL = MStringT<60>::Format("https://{0}:{1}{2}").arg(Transfer->Host).arg(443).arg(Transfer->Path);
    MCurl::easy_setopt(Curl(Handle), CURLOPT_URL, URL.GetSTDString().c_str());
    MCurl::easy_setopt(Curl(Handle), CURLOPT_POST, 1L);

    Transfer->PostBody.Clear();
    if (fields)
    {
        MStringT<60> body;
        for (int i = 0; i < fields->Count; ++i)
        {
            const MAttribute& field = *(*fields)[i];
            if (i > 0)
                body << "&";
            body << field.GetName().GetString() << "=" << GetHTTPString(field.Value.GetString());
        }
        const MBuffer bytes = body.GetUTF8(0);
        Transfer->PostBody.Write(bytes.GetData(), bytes.GetSize());
    }
    Transfer->PostBody.Seek(0, MStream::SeekFromStart);
    const std::string text(reinterpret_cast<const char*>(Transfer->PostBody.GetData()),
                           static_cast<size_t>(Transfer->PostBody.GetSize()));
    MCurl::easy_setopt(Curl(Handle), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(text.size()));
    MCurl::easy_setopt(Curl(Handle), CURLOPT_COPYPOSTFIELDS, text.c_str());
    // The library must not carry the body to wherever a redirect points; Perform decides.
    MCurl::easy_setopt(Curl(Handle), CURLOPT_FOLLOWLOCATION, 0L);
    MCurl::easy_setopt(Curl(Handle), CURLOPT_WRITEFUNCTION, &MTransfer::WriteCallback);
    MCurl::easy_setopt(Curl(Handle), CURLOPT_WRITEDATA, Transfer.get());
}

void MHTTPStream::AddHeader(const MStringT<60>& name, const MStringT<60>& value)
{
    const MStringT<60> line = MStringT<60>::Format("{0}: {1}").arg(name).arg(value);
    Transfer->HeaderTexts.push_back(line.GetSTDString());
    Transfer->Headers = MCurl::slist_append(Transfer->Headers, Transfer->HeaderTexts.back().c_str());
}

void MHTTPStream::SetStallTimeout(long seconds)
{
    MCurl::easy_setopt(Curl(Handle), CURLOPT_LOW_SPEED_TIME, seconds);
}

void MHTTPStream::SetTotalTimeout(long seconds)
{
    MCurl::easy_setopt(Curl(Handle), CURLOPT_TIMEOUT, seconds);
}

void MHTTPStream::SetMaximalAnswerSize(long long bytes)
{
    Transfer->MaximalAnswerSize = std::max(bytes, 0LL);
}

void MHTTPStream::SetAnswerCallbacks(size_t (*write)(char* bytes, size_t size, size_t count, void* client),
                                     int (*progress)(void* client, long expected, long received, long toSend, long sent), void* client)
{
    MCurl::easy_setopt(Curl(Handle), CURLOPT_WRITEFUNCTION, write);
    MCurl::easy_setopt(Curl(Handle), CURLOPT_WRITEDATA, client);
    MCurl::easy_setopt(Curl(Handle), CURLOPT_NOPROGRESS, 0L);
    MCurl::easy_setopt(Curl(Handle), CURLOPT_XFERINFOFUNCTION, progress);
    MCurl::easy_setopt(Curl(Handle), CURLOPT_XFERINFODATA, client);
}

//==================================================================================================
// Transfer

int MHTTPStream::MTransfer::Perform()
{
    CURLcode result = MCurl::easy_perform(Curl(Stream.Handle));
    StopPipeline();
    if (!IsPost)
        return result;
    // A POST follows redirects here, and only within its origin, so that its body (which may
    // hold the user's data) never reaches another host. A redirect elsewhere ends the request
    // with its 3xx status.
    MOrigin origin;
    if (!origin.Parse(Stream.URL.GetSTDString().c_str()))
        return result;
    const int limit = RedirectLimit > 0 ? RedirectLimit : 30;
    for (int hops = 0; result == CURLE_OK && !PendingException; ++hops)
    {
        long status = 0;
        MCurl::easy_getinfo(Curl(Stream.Handle), CURLINFO_RESPONSE_CODE, &status);
        char* location = nullptr;
        MCurl::easy_getinfo(Curl(Stream.Handle), CURLINFO_REDIRECT_URL, &location);
        if (status < 300 || status > 399 || !location)
            break;
        MOrigin target;
        if (!target.Parse(location) || !(target == origin))
            break;
        if (hops >= limit)
            return CURLE_TOO_MANY_REDIRECTS;
        const std::string next = location;
        MCurl::easy_setopt(Curl(Stream.Handle), CURLOPT_URL, next.c_str());
        if (MemoryAnswer)
            MemoryAnswer->Clear();
        result = MCurl::easy_perform(Curl(Stream.Handle));
    }
    return result;
}

void MHTTPStream::MTransfer::Rewind()
{
    if (Output == &FileOutput)
    {
        Stream.PendingBlock.clear();
        FileOutputFailed = !FileOutput.IsOpen();
        const uint64_t verified = Stream.VerifiedSize.load();
        try
        {
            FileOutput.Seek(static_cast<long long>(verified), MStream::SeekFromStart);
        }
        catch (MException&)
        {
            FileOutputFailed = true;
        }
        MCurl::easy_setopt(Curl(Stream.Handle), CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(verified));
    }
    else if (MemoryAnswer)
    {
        MemoryAnswer->Clear();
    }
    if (IsPost)
        MCurl::easy_setopt(Curl(Stream.Handle), CURLOPT_URL, Stream.URL.GetSTDString().c_str());
}

void MHTTPStream::MTransfer::CloseFileOutput() noexcept
{
    // The file stream writes straight through to the system, so nothing is left in the process to
    // flush; closing hands the file to the system's cache. Forcing it onto the disk here would
    // cost more than the transfer, and the download engine checks the file again before using it.
    // The writer thread writes the file, so the pipeline stops first.
    StopPipeline();
    FileOutput.Close();
}

void MHTTPStream::MTransfer::RaisePending()
{
    CloseFileOutput();
    std::exception_ptr pending = PendingException;
    PendingException = nullptr;
    std::rethrow_exception(pending);
}

void MHTTPStream::MTransfer::CompleteFile()
{
    if (Output != &FileOutput)
        return;
    FlushRemainingBuffer();
    // The list names every block of the file: a transfer that ended early (on a block boundary,
    // so no partial block showed it) has not brought the whole file.
    const uint64_t verified = Stream.VerifiedSize.load();
    const uint64_t blocks = (verified + BlockSize - 1) / BlockSize;
    if (blocks != static_cast<uint64_t>(MD5List.Count))
        throw MException::NetworkFailure("MD5 mismatch detected after retries.");
}

bool MHTTPStream::Process(int maxRedirects)
{
    if (!Handle)
        throw MException::NetworkFailure("cURL not initialized");
    // The handle holds the thread's cache only while it runs here, so an object made on one
    // thread and run on another never touches a cache that another thread is using.
    const MConnectionCacheLoan connections(Curl(Handle));
    MCurl::easy_setopt(Curl(Handle), CURLOPT_HTTPHEADER, Transfer->Headers);
    Transfer->RedirectLimit = 0;
    if (maxRedirects > 1)
    {
        MCurl::easy_setopt(Curl(Handle), CURLOPT_MAXREDIRS, long(maxRedirects));
        Transfer->RedirectLimit = maxRedirects;
    }

    FailureReason.Clear();
    int result = Transfer->Perform();
    long status = 0;
    MCurl::easy_getinfo(Curl(Handle), CURLINFO_RESPONSE_CODE, &status);
    ResponseCode = static_cast<int32_t>(status);
    if (Transfer->PendingException)
        Transfer->RaisePending();

    try
    {
        if (result == CURLE_OK)
        {
            Transfer->CompleteFile();
        }
        else if (IsRetriedFailure(result))
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            Transfer->Rewind();
            result = Transfer->Perform();
            if (Transfer->PendingException)
                Transfer->RaisePending();
            if (result == CURLE_OK)
            {
                MCurl::easy_getinfo(Curl(Handle), CURLINFO_RESPONSE_CODE, &status);
                ResponseCode = static_cast<int32_t>(status);
                Transfer->CompleteFile();
            }
            else
            {
                if (result == CURLE_COULDNT_RESOLVE_HOST)
                    HostNotResolved = true;
                ResponseCode = 0;
                FailureReason = DescribeFailure(Curl(Handle), result, Transfer->ErrorText.data());
            }
        }
        else if (result == CURLE_RANGE_ERROR)
        {
            Transfer->CloseFileOutput();
            if (!Transfer->FilePath.IsEmpty())
            {
                try
                {
                    if (MFile::Exists(Transfer->FilePath))
                        MFile::Delete(Transfer->FilePath);
                }
                catch (MException&)
                {
                    // The next attempt replaces the file anyway.
                }
            }
            throw MException::NetworkFailure(
                "Server refused partial download (Range Error). Temporary file deleted, restarting from scratch.");
        }
        else if (result == CURLE_ABORTED_BY_CALLBACK)
        {
            bool silent = false;
            if (MDownloadProgress* record = Transfer->ProgressRecord)
            {
                MLockerT<1> locker(record->Lock);
                silent = record->Progress == 0;
            }
            throw MException::NetworkFailure(silent ? MStringT<60>()
                                                    : MStringT<60>("Current download has been aborted."));
        }
        else if (result == CURLE_HTTP_RETURNED_ERROR)
        {
            throw MException::NetworkFailure(
                MStringT<60>::Format("The server returned HTTP error {0}.").arg(ResponseCode));
        }
        else
        {
            FailureReason = DescribeFailure(Curl(Handle), result, Transfer->ErrorText.data());
            throw MException::NetworkFailure(MStringT<60>(MCurl::easy_strerror(static_cast<CURLcode>(result))));
        }
    }
    catch (...)
    {
        Transfer->CloseFileOutput();
        throw;
    }
    Transfer->CloseFileOutput();
    return ResponseCode >= 200 && ResponseCode <= 299;
}

//==================================================================================================
// Answers kept in memory

MStringT<60> MHTTPStream::ReadLine()
{
    if (!Transfer->MemoryAnswer)
        return MStringT<60>();
    const uint8_t* data = Transfer->MemoryAnswer->GetData();
    const long long size = Transfer->MemoryAnswer->GetSize();
    if (Transfer->ReadPosition >= size)
        return MStringT<60>();
    const uint8_t* start = data + Transfer->ReadPosition;
    const void* feed = std::memchr(start, '\n', static_cast<size_t>(size - Transfer->ReadPosition));
    const long long length = feed ? static_cast<const uint8_t*>(feed) - start : size - Transfer->ReadPosition;
    Transfer->ReadPosition += length + (feed ? 1 : 0);
    return WidenBytes(start, length);
}

MStringT<60> MHTTPStream::ReadAllLines() const
{
    if (!Transfer->MemoryAnswer)
        return MStringT<60>();
    return WidenBytes(Transfer->MemoryAnswer->GetData(), Transfer->MemoryAnswer->GetSize());
}

void MHTTPStream::CopyTo(MMemoryStream& target, long long limit) const
{
    (void)limit; // callers pass the largest value; the whole answer is copied
    target.Clear();
    if (Transfer->MemoryAnswer && Transfer->MemoryAnswer->GetSize() > 0)
        target.Write(Transfer->MemoryAnswer->GetData(), Transfer->MemoryAnswer->GetSize());
    target.Seek(0, MStream::SeekFromStart);
}

//==================================================================================================
// Helpers

void MHTTPStream::ParseURL(MStringT<60> url, MStringT<60>& host, MStringT<60>& path, MPORT& port)
{
    const int scheme = url.SearchCST(MStringT<60>("://"), 0);
    if (scheme >= 0)
        url.Delete(0, scheme + 3);
    int slash = -1;
    for (int i = 0; i < url.GetLength(); ++i)
        if (url.GetAt(i) == '/')
        {
            slash = i;
            break;
        }
    if (slash >= 0)
    {
        host = url.GetSubString(0, slash);
        path = url.GetSubString(slash, url.GetLength() - slash);
    }
    else
    {
        host = url;
        path = "/";
    }
    port = 443;
    for (int i = 0; i < host.GetLength(); ++i)
    {
        if (host.GetAt(i) != ':')
            continue;
        int j = i + 1;
        bool negative = false;
        if (j < host.GetLength() && host.GetAt(j) == '-')
        {
            negative = true;
            ++j;
        }
        uint32_t value = 0;
        for (; j < host.GetLength() && host.GetAt(j).Code >= '0' && host.GetAt(j).Code <= '9'; ++j)
            value = value * 10 + static_cast<uint32_t>(host.GetAt(j).Code - '0');
        const MPORT number = static_cast<MPORT>(negative ? 0u - value : value);
        port = number == 0 ? MPORT(443) : number;
        host.SetLength(i);
        break;
    }
}

MStringT<60> MHTTPStream::GetHTTPString(MStringT<60> text)
{
    static constexpr char HexDigits[] = "0123456789ABCDEF";
    MStringT<60> result;
    const auto appendByte = [&](unsigned byte) {
        const char escaped[4] = {'%', HexDigits[(byte >> 4) & 15], HexDigits[byte & 15], 0};
        result << escaped;
    };
    const int length = text.GetLength();
    for (int i = 0; i < length; ++i)
    {
        const char16_t c = text.GetAt(i).Code;
        if ((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'))
            result << MChar(c);
        else if (c <= 0xFF)
            appendByte(c);
        else
        {
            // Beyond Latin-1 the character goes as its UTF-8 bytes (a surrogate pair as one character).
            int count = 1;
            if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length && text.GetAt(i + 1).Code >= 0xDC00 && text.GetAt(i + 1).Code <= 0xDFFF)
                count = 2;
            const MBuffer bytes = text.GetSubString(i, count).GetUTF8(0);
            for (int64_t b = 0; b < bytes.GetSize(); ++b)
                appendByte(static_cast<const uint8_t*>(bytes.GetData())[b]);
            i += count - 1;
        }
    }
    return result;
}

void MHTTPStream::WriteToLog(MStringT<60> text)
{
    if (!LogStream || !LogStream->IsOpen())
        return;
    try
    {
        MStringT<60> line = MDateTime::GetCurrent().GetString();
        line << " " << text;
        LogStream->WriteLine(line, false);
        LogStream->Flush();
    }
    catch (MException& exception)
    {
        try
        {
            LogStream->Flush();
            MStringT<60> line("Exception in WriteToLog! ");
            line << exception.GetMessage();
            LogStream->WriteLine(line, false);
            LogStream->Flush();
        }
        catch (MException&)
        {
            // The log itself is broken; there is nowhere left to report it.
        }
    }
}

//==================================================================================================
// Callbacks

void MHTTPStream::MTransfer::ReportProgressTo(MProgressWindowOrBar* display, MDownloadProgress* record)
{
    ProgressDisplay = display;
    ProgressRecord = record;
    MCurl::easy_setopt(Curl(Stream.Handle), CURLOPT_NOPROGRESS, 0L);
    MCurl::easy_setopt(Curl(Stream.Handle), CURLOPT_XFERINFOFUNCTION, &MTransfer::ProgressCallback);
    MCurl::easy_setopt(Curl(Stream.Handle), CURLOPT_XFERINFODATA, this);
}

size_t MHTTPStream::MTransfer::WriteCallback(char* data, size_t size, size_t count, void* client)
{
    const size_t total = size * count;
    MTransfer* transfer = static_cast<MTransfer*>(client);
    if (!transfer || !transfer->Output)
        return total;
    try
    {
        const long long bound = transfer->MaximalAnswerSize;
        if (bound > 0 && transfer->Output == transfer->MemoryAnswer.get() && transfer->Output->GetSize() + static_cast<long long>(total) > bound)
            throw MException::NetworkFailure(MStringT<60>::Format("The file \"{0}\" is larger than the {1} bytes expected of it.")
                                                 .arg(transfer->Stream.URL)
                                                 .arg(bound));
        transfer->Output->Write(data, static_cast<long long>(total));
    }
    catch (...)
    {
        transfer->PendingException = std::current_exception();
        return 0;
    }
    return total;
}

void MHTTPStream::MTransfer::StartPipeline()
{
    if (Output != &FileOutput || Writer.joinable())
        return;
    Queued = Taken = Written = 0;
    Verified.fill(false);
    FirstBlock = Stream.VerifiedSize.load() / BlockSize;
    BadBlock = UINT64_MAX;
    Stopping = false;
    Failure = nullptr;
    Failed = false;
    try
    {
        for (std::thread& checker : Checkers)
        {
            {
                const std::lock_guard<std::mutex> locker(Lock);
                ++RunningCheckers;
            }
            try
            {
                checker = std::thread([this] { RunChecker(); });
            }
            catch (...)
            {
                const std::lock_guard<std::mutex> locker(Lock);
                --RunningCheckers;
                throw;
            }
        }
        Writer = std::thread([this] { RunWriter(); });
    }
    catch (std::system_error&)
    {
        StopPipeline();
        PendingException = nullptr;
        throw MException::NetworkFailure("The download cannot start its block check.");
    }
}

uint64_t MHTTPStream::MTransfer::WholeBlocksReceived() const
{
    if (!Writer.joinable())
        return Stream.VerifiedSize.load();
    return (FirstBlock + Queued) * BlockSize;
}

void MHTTPStream::MTransfer::Fail(std::exception_ptr failure)
{
    if (!Failure)
        Failure = failure;
    Failed = true;
}

void MHTTPStream::MTransfer::RunChecker()
{
    std::unique_lock<std::mutex> locker(Lock);
    try
    {
        MMD5Stream digest;
        for (;;)
        {
            Changed.wait(locker, [this] { return Taken < Queued || Stopping || Failure; });
            // Blocks are taken in order, so after a failure every block before it is taken already.
            if (Failure || Taken == Queued)
                break;
            const uint64_t block = Taken++;
            // No other stage touches the slot until it is marked verified, so it is read unlocked.
            locker.unlock();
            const bool matches = VerifyChunk(digest, static_cast<unsigned long>(FirstBlock + block), Slots[block % Slots.size()]);
            locker.lock();
            if (matches)
                Verified[block % Slots.size()] = true;
            else
            {
                BadBlock = std::min(BadBlock, block);
                Fail(std::make_exception_ptr(MException::NetworkFailure("MD5 mismatch detected, retrying.")));
            }
            Changed.notify_all();
        }
    }
    catch (...)
    {
        if (!locker.owns_lock())
            locker.lock();
        Fail(std::current_exception());
    }
    --RunningCheckers;
    Changed.notify_all();
}

void MHTTPStream::MTransfer::RunWriter()
{
    std::unique_lock<std::mutex> locker(Lock);
    for (;;)
    {
        Changed.wait(locker, [this] { return Verified[Written % Slots.size()] || Written == BadBlock || RunningCheckers == 0; });
        if (!Verified[Written % Slots.size()])
            break;
        std::vector<uint8_t>& block = Slots[Written % Slots.size()];
        locker.unlock();
        std::exception_ptr failure;
        try
        {
            FileOutput.Write(block.data(), static_cast<long long>(block.size()));
            Stream.VerifiedSize.fetch_add(block.size());
        }
        catch (...)
        {
            failure = std::current_exception();
        }
        block.clear();
        locker.lock();
        Verified[Written % Slots.size()] = false;
        if (failure)
        {
            Fail(failure);
            break;
        }
        ++Written;
        Changed.notify_all();
    }
    Changed.notify_all();
}

bool MHTTPStream::MTransfer::QueueBlock()
{
    StartPipeline();
    std::unique_lock<std::mutex> locker(Lock);
    Changed.wait(locker, [this] { return Queued - Written < Slots.size() || Failure; });
    if (Failure)
        return false;
    // The swap hands the full block over and brings back an emptied one of the same capacity.
    std::vector<uint8_t>& slot = Slots[Queued % Slots.size()];
    slot.clear();
    Stream.PendingBlock.swap(slot);
    ++Queued;
    Changed.notify_all();
    return true;
}

void MHTTPStream::MTransfer::StopPipeline() noexcept
{
    {
        const std::lock_guard<std::mutex> locker(Lock);
        Stopping = true;
    }
    Changed.notify_all();
    for (std::thread& checker : Checkers)
        if (checker.joinable())
            checker.join();
    if (Writer.joinable())
        Writer.join();
    if (Failure)
        PendingException = Failure;
    Failure = nullptr;
    Failed = false;
}

size_t MHTTPStream::MTransfer::WriteCallbackMD5(char* data, size_t size, size_t count, void* client)
{
    const size_t total = size * count;
    MTransfer* transfer = static_cast<MTransfer*>(client);
    if (!transfer)
        return total;
    try
    {
        if (transfer->FileOutputFailed || !transfer->FileOutput.IsOpen())
        {
            MStringT<60> message("Failed to open file ");
            message << transfer->FilePath << " for writing.";
            throw MException::NetworkFailure(message);
        }
        // A failed stage stops the transfer; its exception comes from StopPipeline.
        if (transfer->Failed.load())
            return 0;
        size_t used = 0;
        while (used < total)
        {
            // Blocks are filled to exactly BlockSize and handed on at once, so a delivery never
            // has to be shifted inside PendingBlock.
            std::vector<uint8_t>& pending = transfer->Stream.PendingBlock;
            // A block is filled whole: the pages of a new one come in one request, not a fault each.
            if (pending.empty())
                MPrepareForWriting(pending.data(), pending.capacity());
            const size_t room = transfer->BlockSize - pending.size();
            const size_t take = std::min(room, total - used);
            // Bytes of the block's own type, so that the copy is one memmove rather than a loop.
            const auto* bytes = reinterpret_cast<const uint8_t*>(data) + used;
            pending.insert(pending.end(), bytes, bytes + take);
            used += take;
            if (pending.size() == transfer->BlockSize && !transfer->QueueBlock())
                return 0;
        }
    }
    catch (...)
    {
        transfer->PendingException = std::current_exception();
        return 0;
    }
    return total;
}

bool MHTTPStream::MTransfer::VerifyChunk(MMD5Stream& digest, unsigned long index, const std::vector<uint8_t>& block) const
{
    if (index >= static_cast<unsigned long>(MD5List.Count))
        return false;
    return MMD5Stream::SameDigest(DigestOf(digest, block.data(), block.size()), MD5List[static_cast<int>(index)]);
}

void MHTTPStream::MTransfer::FlushRemainingBuffer()
{
    if (Stream.PendingBlock.empty())
        return;
    const unsigned long index = static_cast<unsigned long>(Stream.VerifiedSize.load() / BlockSize);
    if (!VerifyChunk(BlockDigest, index, Stream.PendingBlock))
        throw MException::NetworkFailure("MD5 mismatch detected after retries.");
    Output->Write(Stream.PendingBlock.data(), static_cast<long long>(Stream.PendingBlock.size()));
    Stream.VerifiedSize.fetch_add(Stream.PendingBlock.size());
    Stream.PendingBlock.clear();
}

MStringT<60> MHTTPStream::ReportDownloadProgress(MDownloadProgress& record, double speed, long expectedTotal, long received,
                                                 uint64_t verified)
{
    double fraction = expectedTotal < 1025 ? 0.0 : double(received) / double(expectedTotal);
    record.Received = received;
    if (received < record.LastReported + 1048576)
        return MStringT<60>();
    record.LastReported = received;
    if (record.Offset > 0)
        fraction = (record.Offset + double(received)) / record.Total;
    if (speed <= 0)
        return MStringT<60>();

    const double missing = std::floor((record.Total - double(verified)) / 1048576.0);
    const int32_t remaining = static_cast<int32_t>(std::lround(missing / speed));
    const MStringT<60> remainingText = MLocale().SecondsToStringLong(remaining);

    if (record.UseRange)
    {
        // A total the server did not announce counts as reached.
        const float ratio = expectedTotal > 0 ? float(received) / float(expectedTotal) : 1.0f;
        float value = record.RangeMin + (record.RangeMax - record.RangeMin) * ratio;
        value = std::min(value, record.RangeMax);
        value = std::max(value, record.RangeMin);
        record.Progress = value;
    }
    else
    {
        record.Progress = std::clamp(fraction, 0.0, 1.0);
    }
    record.Text = MStringT<60>::Format("Downloading {0} {1} ... {2.2} MB/s, downloaded {3.1} MB, remaining {4}")
                      .arg(MStringT<60>::FromStaticText(record.UseRange ? "package" : "addon"))
                      .arg(record.Name)
                      .arg(speed)
                      .arg(static_cast<long long>(verified / 1048576))
                      .arg(remainingText);
    return record.Text;
}

int MHTTPStream::MTransfer::ProgressCallback(void* context, long expectedTotal, long received, long uploadTotal,
                                             long uploaded)
{
    (void)uploadTotal;
    (void)uploaded;
    MTransfer* transfer = static_cast<MTransfer*>(context);
    if (!transfer)
        return 0;
    try
    {
        double fraction = expectedTotal < 1025 ? 0.0 : double(received) / double(expectedTotal);
        if (MProgressWindowOrBar* display = transfer->ProgressDisplay)
        {
            if (display->Window)
                display->Window->Set(fraction, 0, false);
            if (display->Bar)
                display->Bar->SetValue(fraction, false);
            return 0;
        }
        MDownloadProgress* record = transfer->ProgressRecord;
        if (!record)
            return 0;

        curl_off_t bytesPerSecond = 0;
        MCurl::easy_getinfo(Curl(transfer->Stream.Handle), CURLINFO_SPEED_DOWNLOAD_T, &bytesPerSecond);
        const double speed = double(bytesPerSecond) / 1048576.0;

        MLockerT<1> locker(record->Lock);
        if (record->Abort)
        {
            record->Abort = false;
            return 1;
        }
        const MStringT<60> text =
            ReportDownloadProgress(*record, speed, expectedTotal, received, transfer->WholeBlocksReceived());
        if (!text.IsEmpty())
            transfer->Stream.WriteToLog(text);
        return 0;
    }
    catch (...)
    {
        transfer->PendingException = std::current_exception();
        return 1;
    }
}

//==================================================================================================
// Test seam

void MHTTPStream::SetAdditionalCertificates(const std::string& pem)
{
    const std::lock_guard<std::mutex> locker(CertificatesLock());
    AdditionalCertificates() = pem;
}

MStringT<60> MHTTPCertificateSeam::SetExpectedDigest(const MStringT<60>& digest)
{
    const std::lock_guard<std::mutex> locker(DigestLock());
    MStringT<60> previous = ExpectedDigestOverride();
    ExpectedDigestOverride() = digest;
    return previous;
}
