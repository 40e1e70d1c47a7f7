#pragma once

// The system's only HTTP(S) client: one request per object over libcurl's easy interface, with
// answers kept in memory or, for packages, a resumable file download checked block by block
// against a list of MD5 digests.

#include "kernel/MKernelForward.h"
#include "kernel/MList.h"
#include "kernel/MLock.h"
#include "kernel/MString.h"
#include "kernel/MStringList.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

/** A TCP port number. */
using MPORT = uint16_t;

/**
 * One HTTP(S) request. Every transport setting is fixed in the constructor so that all requests
 * of the system behave alike: IPv4 only, TLS 1.2 or later over a verified certificate chain
 * (certificate and host verification are always on), HTTP/1.1 raised to 2 or 3 when the library offers
 * it, https only (also for redirects), a total time-out of 600 s, a connect time-out of 30 s and
 * an abort below 100 bytes per second for 30 s.
 *
 * Calling order: construct; one InitGET or InitPOST; optionally AddHeader, SetStallTimeout,
 * SetTotalTimeout, LogStream; Process; then ReadLine, ReadAllLines or CopyTo (answers kept in
 * memory only); destroy. Failures throw MException with code 513.
 *
 * Requests made on one thread share that thread's connections: a connection stays open after its
 * request (keep-alive) and carries the thread's next request to the same server with the same
 * settings; it closes when the server closes it or the thread ends.
 *
 * Not copyable. Used by one thread at a time; the callbacks run on the thread that calls Process.
 * A file download checks and writes its full blocks on threads of its own while the next ones
 * arrive; Process starts them and joins them before it returns. The only state shared with other
 * threads of the caller is the MDownloadProgress record.
 */
class MHTTPStream
{
public:
    //==============================================================================================
    // Progress record of a file download

    /**
     * The status of the running package or add-on download, shared between the download thread
     * (which writes it from the progress callback) and the GUI thread (which reads Text and
     * Progress and sets Abort). Every field after Lock is guarded by Lock. A new record holds
     * zeros, false and empty texts.
     */
    struct MDownloadProgress
    {
        /** Guards every other field. */
        MLock Lock;
        /** The status line of the running download, rewritten at every report (at most once per MiB). */
        MStringT<60> Text;
        /** 0..1, or within [RangeMin, RangeMax] when UseRange is set. */
        double Progress = 0;
        /** Bytes of the file present before this transfer (its start offset). */
        double Offset = 0;
        /** Bytes received by this transfer at the last report. */
        int64_t LastReported = 0;
        /** Full size of the file in bytes. */
        double Total = 0;
        /** One-shot abort request: the next progress report clears it and stops the transfer. */
        bool Abort = false;
        /** Bytes received by this transfer so far. */
        int64_t Received = 0;
        /** The package or add-on name shown in Text. */
        MStringT<60> Name;
        /** Maps Progress into [RangeMin, RangeMax]; also says "package" instead of "addon" in Text. */
        bool UseRange = false;
        float RangeMin = 0;
        float RangeMax = 0;
    };

    //==============================================================================================
    // Life cycle

    /**
     * Creates the transfer handle and sets every fixed option, starting with the certificate
     * bundle; the first object of the process opens the HTTP library. Throws MException "Failed
     * to initialize libcurl" (513) when the handle cannot be created, and "The library {0} could
     * not be loaded: {1}" when the library cannot be opened.
     */
    MHTTPStream();

    /** Releases the handle and the header list; flushes and closes an open download file. */
    ~MHTTPStream();

    MHTTPStream(const MHTTPStream&) = delete;
    MHTTPStream& operator=(const MHTTPStream&) = delete;

    /**
     * The HTTP library's process-wide set-up, done once per process (later calls do nothing; any
     * thread may call it). The constructor calls it: the library is opened, and set up, at the
     * process's first request. Throws MException when the library cannot be opened.
     */
    static void GlobalInitialize();

    /**
     * Certificates (PEM text, one or more) that requests made afterwards trust beside the bundle
     * they choose, for a server signed by a private CA; empty text trusts the chosen bundle alone
     * again. Certificate and host verification stay on. Any thread; set before the requests that
     * need it.
     */
    static void SetAdditionalCertificates(const std::string& pem);

    //==============================================================================================
    // Requests

    /**
     * Prepares a GET whose answer is kept in memory. With a progress display (not owned; it must
     * outlive Process) the transfer reports its fraction to it; the display's cancel exception
     * ends the transfer and reaches the caller of Process.
     */
    void InitGET(const MStringT<60>& url, MProgressWindowOrBar* progress);

    /**
     * Prepares a GET into the file at `path` that continues at `startOffset` (0 or a multiple of
     * BlockSize, at most the file's size) and checks every 1 MiB block against `md5List` (one
     * hexadecimal digest per block of the whole file, copied) before writing it. Bytes behind the
     * start offset are cut off, since nothing vouches for them. The file is written in place, not
     * in one step, so that a later transfer can continue it. With offset 0 a new file takes the
     * place of the file or link at the name (never followed; a folder there is refused), its folder
     * created when missing. `progress` (not owned, may be null) receives
     * the status and may abort the transfer. Throws "Failed to open file <path> for writing." (513)
     * when the file cannot be opened or positioned, or when this object already has a file.
     */
    void InitGET(const MStringT<60>& url, const MStringT<60>& path, unsigned long startOffset, const MStringList& md5List,
                 MDownloadProgress* progress);

    /**
     * Prepares a POST of the form fields (name=value pairs joined by '&', values percent-encoded
     * with GetHTTPString; null: an empty body) to "https://<host>:443<path>"; a scheme in front of
     * the host is dropped. The answer is kept in memory. `port` is accepted and not used: every
     * POST goes to port 443. A redirect is followed only to the same scheme, host and port, so the
     * body never reaches another host; a redirect elsewhere ends the request with its 3xx status.
     */
    void InitPOST(const MStringT<60>& host, const MStringT<60>& path, MList<MAttribute, 0>* fields, MPORT port);

    /** Adds the request header line "<name>: <value>" (lines added before Process take part). */
    void AddHeader(const MStringT<60>& name, const MStringT<60>& value);

    /** The transfer is abandoned when it stays below 100 bytes per second for `seconds` (default 30). */
    void SetStallTimeout(long seconds);

    /** The total time limit of the transfer in seconds; 0 means none (default 600). */
    void SetTotalTimeout(long seconds);

    /**
     * The most bytes an answer kept in memory may have; 0 (the default) means no bound. The
     * transfer of a larger answer ends as soon as its bytes pass the bound, and Process throws
     * "The file \"<URL>\" is larger than the <bytes> bytes expected of it." (513).
     */
    void SetMaximalAnswerSize(long long bytes);

    /**
     * Hands the answer's bytes to `write` as they arrive, instead of keeping them, and lets
     * `progress` end the transfer, both called with `client` (not owned; it must outlive Process)
     * on the thread that calls Process, as the HTTP library calls its write and progress
     * callbacks: `write(bytes, 1, count, client)` returns the bytes it took, fewer end the transfer
     * (Process throws the library's own text); `progress(client, expected, received, 0, 0)`, at
     * least once a second, returns non-zero to end it (Process throws "Current download has been
     * aborted."). Call after InitPOST or the memory form of InitGET.
     */
    void SetAnswerCallbacks(size_t (*write)(char* bytes, size_t size, size_t count, void* client),
                            int (*progress)(void* client, long expected, long received, long toSend, long sent), void* client);

    /**
     * Runs the transfer. `maxRedirects` above 1 limits the redirects followed; 1 or less leaves
     * the library's default. A failure to resolve, to connect or a time-out (stall included) is
     * retried once after 100 ms (a file download resumes behind its verified blocks); when the
     * retry fails too the result is false with ResponseCode 0. Returns true exactly when
     * ResponseCode lies in 200..299.
     *
     * Throws MException (513): "cURL not initialized" without a handle; "The server returned HTTP
     * error <status>." for a status of 400 or more; "Current download has been aborted." (or an
     * empty message while the record's Progress is 0) for an abort request; for a file download
     * "MD5 mismatch detected, retrying." for a full block that does not match, "MD5 mismatch
     * detected after retries." when the last block does not match or the transfer ended before
     * every block of the list arrived, and "Server refused partial download (Range Error).
     * Temporary file deleted, restarting from scratch." (the file is deleted) when the server
     * ignores the requested range; the library's own text for other failures. A file download
     * that returns true has every block of the list verified and written, and nothing else.
     */
    bool Process(int maxRedirects);

    //==============================================================================================
    // Answers kept in memory

    /**
     * The next line of the answer: the bytes up to the next line feed (a carriage return before it
     * stays), each widened to one character and cut at the first zero byte. Empty at the end.
     */
    MStringT<60> ReadLine();

    /** The whole answer, each byte widened to one character, cut at the first zero byte. */
    MStringT<60> ReadAllLines() const;

    /** Replaces the target's content by the answer's bytes (read position 0). `limit` is not applied. */
    void CopyTo(MMemoryStream& target, long long limit) const;

    //==============================================================================================
    // Helpers

    /**
     * Splits a URL: the scheme and "://" are dropped, the first '/' starts the path ("/" when there
     * is none); the digits after a ':' in the host give the port (0, or none: 443).
     */
    static void ParseURL(MStringT<60> url, MStringT<60>& host, MStringT<60>& path, MPORT& port);

    /**
     * Percent-encodes every character that is not an ASCII letter or digit: characters up to
     * U+00FF as "%" and two upper-case hexadecimal digits of their code, others as their UTF-8
     * bytes encoded the same way.
     */
    static MStringT<60> GetHTTPString(MStringT<60> text);

    /**
     * Writes "<local date> <local time> <text>" as one line to LogStream (nothing when it is null
     * or closed) and flushes it. Never throws: a failure writes "Exception in WriteToLog! " and
     * the message instead.
     */
    void WriteToLog(MStringT<60> text);

    //==============================================================================================
    /**
     * What the progress callback writes into the record of a file download, the record's lock
     * held by the caller: the bytes received and, at most once per MiB and only with a speed above
     * 0, the progress and the status text, which it returns (empty when it made none). `speed` is
     * the average in MiB per second, `expectedTotal` and `received` count this transfer's bytes,
     * `verified` the bytes of the file in whole blocks received so far (verified, or handed to
     * the check, which ends the transfer when one fails).
     */
    static MStringT<60> ReportDownloadProgress(MDownloadProgress& record, double speed, long expectedTotal, long received,
                                               uint64_t verified);

    // State that callers read or set

    /** The transfer handle of the HTTP library (never null after construction). */
    void* Handle = nullptr;
    /** Set when the retried transfer still could not resolve the host name. */
    bool HostNotResolved = false;
    /** True when the certificate bundle chosen at construction exists. */
    bool TLSAvailable = false;
    /** Where WriteToLog writes (not owned, may be null); callers set it after InitGET or InitPOST. */
    MStream* LogStream = nullptr;
    /** The complete URL of the request. */
    MStringT<60> URL;
    /** HTTP status of the last transfer; -1 after Init…, 0 when the retried transfer failed. */
    int32_t ResponseCode = -1;
    /**
     * Why the last Process failed in the HTTP library's own words when the library itself failed
     * (no connection, time-out, TLS, protocol, redirects: the retried failures that return false
     * and "the library's own text" failures), more precise than the result code's description the
     * exception carries: "Failed to connect to 127.0.0.1 port 1 after 0 ms: Couldn't connect to
     * server (Connection refused)", "SSL certificate problem: unable to get local issuer
     * certificate", "Could not resolve host: …", with the address a refused redirect pointed to.
     * Empty after any other end of Process (success, an HTTP error status, an abort, a failed
     * check of the answer or the file) and before the first.
     */
    MStringT<60> FailureReason;
    /** Bytes at the front of the download file verified and written; grows by whole verified pieces. */
    std::atomic<uint64_t> VerifiedSize{0};
    /** Received bytes not yet handed to the block check; less than one block between callbacks, empty after success. */
    std::vector<uint8_t> PendingBlock;

private:
    /**
     * The transfer's own state (header list, answer, download file and its block check, progress
     * targets, the exception a callback caught) and the HTTP library's callbacks; MHTTPStream.cpp.
     */
    struct MTransfer;

    /** Chooses the certificate bundle (company bundle when its digest matches, else the system one). */
    void SetupCurlCert();

    std::unique_ptr<MTransfer> Transfer;
};

//==================================================================================================
// Test seam

/** Lets tests replace the digest that the company certificate bundle must have. */
namespace MHTTPCertificateSeam
{
/**
 * Sets the expected digest (32 hexadecimal digits) of the company bundle for objects created
 * afterwards; an empty text restores the compiled-in digest. Returns the previous setting.
 */
MStringT<60> SetExpectedDigest(const MStringT<60>& digest);
} // namespace MHTTPCertificateSeam
